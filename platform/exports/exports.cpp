// The export tables of the built-in modules: one function per module, its
// exports grouped by the area that implements them.
#include "plat/modules.h"
#include "win/core.h"
#include "win/module.h"

#define EXPORT(fn) plat::BuiltinExport{#fn, 0, reinterpret_cast<void*>(&fn)}
#define EXPORT_ORDINAL(fn, ordinal) plat::BuiltinExport{#fn, ordinal, reinterpret_cast<void*>(&fn)}

namespace {

void Kernel32() {
  plat::RegisterBuiltinModule(L"kernel32.dll", {
      // core
      EXPORT(GetLastError),
      EXPORT(SetLastError),
      EXPORT(CloseHandle),
      // modules
      EXPORT(LoadLibraryW),
      EXPORT(LoadLibraryA),
      EXPORT(LoadLibraryExW),
      EXPORT(LoadLibraryExA),
      EXPORT(GetProcAddress),
      EXPORT(FreeLibrary),
      EXPORT(GetModuleHandleW),
      EXPORT(GetModuleHandleA),
      EXPORT(GetModuleHandleExW),
      EXPORT(GetModuleFileNameW),
      EXPORT(GetModuleFileNameA),
      EXPORT(SetDllDirectoryW),
      EXPORT(SetDefaultDllDirectories),
      EXPORT(AddDllDirectory),
      EXPORT(RemoveDllDirectory),
      EXPORT(VirtualQuery),
      EXPORT(K32EnumProcessModules),
      EXPORT(K32GetModuleFileNameExW),
      EXPORT(K32GetModuleBaseNameW),
      EXPORT(K32GetModuleInformation),
  });
}

void Psapi() {
  plat::RegisterBuiltinModule(L"psapi.dll", {
      EXPORT(EnumProcessModules),
      EXPORT(GetModuleFileNameExW),
      EXPORT(GetModuleFileNameExA),
      EXPORT(GetModuleBaseNameW),
      EXPORT(GetModuleBaseNameA),
      EXPORT(GetModuleInformation),
  });
}

}  // namespace

namespace plat {

void RegisterBuiltinExports() {
  Kernel32();
  Psapi();
}

}  // namespace plat
