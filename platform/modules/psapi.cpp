// The psapi module listing, for the current process.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "plat/error.h"
#include "plat/handles.h"
#include "win/core.h"
#include "win/module.h"

using namespace plat::mod;

namespace {

// Only the current process can be listed; another process's modules are
// out of reach of this layer.
bool CheckProcess(HANDLE process) {
  if (process == plat::CurrentProcessPseudoHandle()) return true;
  auto object = plat::LookupHandle(process);
  if (!object || object->Kind() != plat::ObjectKind::Process) return plat::Fail(ERROR_INVALID_HANDLE, false);
  return plat::Fail(ERROR_ACCESS_DENIED, false);
}

// psapi truncates to the buffer, terminated, and returns what it copied.
template <typename Char>
DWORD CopyTruncated(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (size == 0) return plat::Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
  if (!buffer) return plat::Fail<DWORD>(ERROR_NOACCESS, 0);
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = Char(0);
  return static_cast<DWORD>(n);
}

bool Describe(HANDLE process, HMODULE module, ModuleInfo& info) {
  if (!CheckProcess(process) || !DescribeModule(module, info)) return false;
  if (info.kind == Kind::DataFile) return plat::Fail(ERROR_MOD_NOT_FOUND, false);
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed) {
  if (!CheckProcess(process)) return FALSE;
  if (!needed || (!modules && cb != 0)) return plat::Fail(ERROR_NOACCESS, FALSE);
  std::vector<ModuleInfo> list = SnapshotModules();
  size_t room = cb / sizeof(HMODULE);
  for (size_t i = 0; i < list.size() && i < room; ++i) modules[i] = list[i].handle;
  *needed = static_cast<DWORD>(list.size() * sizeof(HMODULE));
  return TRUE;
}

DWORD WINAPI GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
  ModuleInfo info;
  if (!Describe(process, module, info)) return 0;
  return CopyTruncated(info.windowsPath, fileName, size);
}

DWORD WINAPI GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size) {
  ModuleInfo info;
  if (!Describe(process, module, info)) return 0;
  return CopyTruncated(WideToAnsi(info.windowsPath), fileName, size);
}

DWORD WINAPI GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) {
  ModuleInfo info;
  if (!Describe(process, module, info)) return 0;
  return CopyTruncated(info.baseName, baseName, size);
}

DWORD WINAPI GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size) {
  ModuleInfo info;
  if (!Describe(process, module, info)) return 0;
  return CopyTruncated(WideToAnsi(info.baseName), baseName, size);
}

BOOL WINAPI GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD cb) {
  ModuleInfo m;
  if (!Describe(process, module, m)) return FALSE;
  if (!info || cb < sizeof(MODULEINFO)) return plat::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  info->lpBaseOfDll = reinterpret_cast<LPVOID>(m.base);
  info->SizeOfImage = static_cast<DWORD>(m.size);
  info->EntryPoint = m.entry;
  return TRUE;
}

BOOL WINAPI K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed) {
  return EnumProcessModules(process, modules, cb, needed);
}

DWORD WINAPI K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
  return GetModuleFileNameExW(process, module, fileName, size);
}

DWORD WINAPI K32GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) {
  return GetModuleBaseNameW(process, module, baseName, size);
}

BOOL WINAPI K32GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD cb) {
  return GetModuleInformation(process, module, info, cb);
}

}  // extern "C"
