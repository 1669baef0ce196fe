#include "toolbox/module_handle.h"

#include "toolbox/dynamic_lib.h"

namespace OstraToolbox {

namespace {
// An address inside this module.
const int g_moduleMarker = 0;
}  // namespace

HMODULE GetCurrentModuleHandle() {
  const void* marker = &g_moduleMarker;
  if (Bindings::GetModuleHandleEx.IsAvailable()) {
    HMODULE module = nullptr;
    using Fn = BOOL(WINAPI*)(DWORD, LPCWSTR, HMODULE*);
    if (Bindings::GetModuleHandleEx.As<Fn>()(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(marker), &module) &&
        module)
      return module;
  }
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(marker, &info, sizeof info) == 0) return nullptr;
  return static_cast<HMODULE>(info.AllocationBase);
}

}  // namespace OstraToolbox
