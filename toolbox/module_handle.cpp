#include "toolbox/module_handle.h"

namespace OstraToolbox {

namespace {
// An address inside this module.
const int g_moduleMarker = 0;
}  // namespace

HMODULE GetCurrentModuleHandle() {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&g_moduleMarker), &module) &&
      module)
    return module;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(&g_moduleMarker, &info, sizeof info) == 0) return nullptr;
  return static_cast<HMODULE>(info.AllocationBase);
}

}  // namespace OstraToolbox
