#include "logging/dotnet.h"

#include "toolbox/file_primitives.h"
#include "toolbox/os_services.h"
#include "toolbox/registry_wrappers.h"
#include "windows.h"

namespace OstraToolbox {

namespace {

constexpr wchar_t kNetFx4Key[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";

// A REG_DWORD value of the key; false when the key, the value or its type
// is not there.
bool ReadDword(const wchar_t* key, const wchar_t* name, DWORD& value) {
  HKEY handle = nullptr;
  if (OstraRegOpenKeyEx(HKEY_LOCAL_MACHINE, key, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  bool ok = OstraRegQueryValueEx(handle, name, &value) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return ok;
}

bool IsNetFx4ReleaseAtLeast(DWORD minimum) {
  DWORD release = 0;
  return IsNetFxKeyInstalled(kNetFx4Key) && ReadDword(kNetFx4Key, L"Release", release) && release >= minimum;
}

}  // namespace

bool IsNetFxKeyInstalled(const wchar_t* key) {
  DWORD install = 0;
  return key && ReadDword(key, L"Install", install) && install == 1;
}

bool IsNetFx20Installed() { return IsNetFxKeyInstalled(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727"); }
bool IsNetFx35Installed() { return IsNetFxKeyInstalled(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5"); }
bool IsNetFx4FullInstalled() { return IsNetFxKeyInstalled(kNetFx4Key); }
bool IsNetFx4ReleaseAtLeast378675() { return IsNetFx4ReleaseAtLeast(378675); }
bool IsNetFx4ReleaseAtLeast379893() { return IsNetFx4ReleaseAtLeast(379893); }
bool IsNetFx4ReleaseAtLeast394254() { return IsNetFx4ReleaseAtLeast(394254); }
bool IsNetFx4ReleaseAtLeast394802() { return IsNetFx4ReleaseAtLeast(394802); }

bool IsWindowsCodecsInstalled() {
  try {
    if (GetWindowsVersion() >= 600) return true;
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    std::wstring path(folder, n);
    if (path.back() != L'\\') path += L'\\';
    path += L"Windowscodecs.dll";
    return path.size() < MAX_PATH && FileExists(path.c_str());
  } catch (...) {
    return false;
  }
}

std::wstring EnableNetFx3Feature() {
  wchar_t folder[MAX_PATH];
  UINT n = 0;
  std::wstring path;
  if (IsWow64()) {
    // A 32-bit process reaches the native System32 only through Sysnative.
    n = GetWindowsDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    path.assign(folder, n);
    if (path.back() != L'\\') path += L'\\';
    path += L"Sysnative";
  } else {
    n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    path.assign(folder, n);
  }
  if (path.back() != L'\\') path += L'\\';
  path += L"dism.exe";
  // No application name is passed: a program path with a blank must be
  // quoted, or the system would try the shorter paths first.
  if (path.find(L' ') != std::wstring::npos) path = L"\"" + path + L"\"";
  return path + L" /online /enable-feature /featurename:NetFX3 /NoRestart";
}

}  // namespace OstraToolbox
