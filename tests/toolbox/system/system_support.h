// Helpers shared by the system tests.
#pragma once

#include "plat/modules.h"
#include "windows.h"

namespace tests::system {

// The toolbox looks these up in kernel32 by name; adds those the built-in
// module does not export yet.
inline void EnsureKernel32Exports() {
  struct Wanted {
    const char* name;
    void* address;
  } wanted[] = {
      {"IsWow64Process", reinterpret_cast<void*>(&IsWow64Process)},
      {"GetUserDefaultLocaleName", reinterpret_cast<void*>(&GetUserDefaultLocaleName)},
      {"GetLocaleInfoEx", reinterpret_cast<void*>(&GetLocaleInfoEx)},
  };
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  for (const auto& w : wanted)
    if (!kernel || !GetProcAddress(kernel, w.name))
      plat::RegisterBuiltinModule(L"kernel32.dll", {plat::BuiltinExport{w.name, 0, w.address}});
}

}  // namespace tests::system
