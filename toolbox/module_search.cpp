#include "toolbox/module_search.h"

#include <vector>

namespace OstraToolbox {

ModuleSearch::~ModuleSearch() {
  // The selected module was never loaded by us.
  SetModule(nullptr);
}

HMODULE ModuleSearch::Load(const wchar_t*) {
  if (m_built) return nullptr;
  m_built = true;
  m_modules.clear();
  if (Bindings::EnumProcessModules.IsAvailable()) {
    using Fn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
    auto enumerate = Bindings::EnumProcessModules.As<Fn>();
    std::vector<HMODULE> buffer(64);
    for (;;) {
      DWORD offered = static_cast<DWORD>(buffer.size() * sizeof(HMODULE));
      DWORD needed = 0;
      if (!enumerate(GetCurrentProcess(), buffer.data(), offered, &needed)) break;
      if (needed <= offered) {
        m_modules.insert(buffer.begin(), buffer.begin() + needed / sizeof(HMODULE));
        break;
      }
      buffer.resize((needed + sizeof(HMODULE) - 1) / sizeof(HMODULE));
    }
    return nullptr;
  }
  // Without psapi: walk the address space upwards from the program's image.
  const char* address = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
  MEMORY_BASIC_INFORMATION info{};
  while (address && VirtualQuery(address, &info, sizeof info) != 0) {
    if (info.BaseAddress == info.AllocationBase && info.State == MEM_COMMIT) {
      wchar_t name[16];
      if (GetModuleFileNameW(static_cast<HMODULE>(info.BaseAddress), name, 16) != 0)
        m_modules.insert(static_cast<HMODULE>(info.BaseAddress));
    }
    if (info.RegionSize == 0) break;
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return nullptr;
}

bool ModuleSearch::FindNextModuleExporting(const char* name) {
  Load(nullptr);
  HMODULE selected = GetModule();
  // With a selection, the modules above it; without one, every module,
  // the lowest included.
  auto it = selected ? m_modules.upper_bound(selected) : m_modules.begin();
  for (; it != m_modules.end(); ++it) {
    if (GetProcAddress(*it, name)) {
      SetModule(*it);
      return true;
    }
  }
  return false;
}

}  // namespace OstraToolbox
