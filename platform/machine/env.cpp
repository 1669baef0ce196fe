// The process environment, with the machine's Windows variables seeded.
#include "win/env.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "win/core.h"

extern char** environ;

namespace mi = plat::machine_internal;

namespace {

struct Saved {
  std::string name;
  bool had;
  std::string original;
};

// Guarded by EnvLock().
bool g_seeded = false;
std::vector<Saved>* g_saved = nullptr;

// The environ entry whose name matches without regard to case (an exact
// match first). Caller holds EnvLock().
bool FindLocked(std::wstring_view name, std::string& actualName, std::string& value) {
  const std::string exact = plat::ToUtf8(name);
  if (const char* v = std::getenv(exact.c_str())) {
    actualName = exact;
    value = v;
    return true;
  }
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || eq == *e) continue;
    std::string n(*e, static_cast<size_t>(eq - *e));
    if (mi::EqualNoCase(plat::FromUtf8(n), name)) {
      actualName = n;
      value = eq + 1;
      return true;
    }
  }
  return false;
}

bool IsWindowsPath(const std::string& v) {
  if (v.size() >= 2 && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':') return v.size() == 2 || v[2] == '\\';
  return v.size() >= 2 && v[0] == '\\' && v[1] == '\\';
}

struct Seed {
  const char* name;
  std::wstring value;
  bool path;
};

std::vector<Seed> MachineVariables() {
  const plat::MachineConfig& m = plat::Machine();
  const std::wstring user = L"C:\\Users\\" + m.userName;
  const std::wstring pf = L"C:\\Program Files", pf86 = L"C:\\Program Files (x86)";
  const std::wstring temp = user + L"\\AppData\\Local\\Temp";
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // A local account's domain is the computer itself.
  std::wstring userDomain = m.domain;
  if (userDomain.empty() || mi::EqualNoCase(userDomain, L"WORKGROUP")) userDomain = m.computerName;
  std::vector<Seed> v = {
      {"ALLUSERSPROFILE", L"C:\\ProgramData", true},
      {"APPDATA", user + L"\\AppData\\Roaming", true},
      {"CommonProgramFiles", (m.is64Bit ? pf86 : pf) + L"\\Common Files", true},
      {"COMPUTERNAME", m.computerName, false},
      {"ComSpec", L"C:\\Windows\\system32\\cmd.exe", true},
      {"LOCALAPPDATA", user + L"\\AppData\\Local", true},
      {"NUMBER_OF_PROCESSORS", std::to_wstring(cpus > 0 ? cpus : 1), false},
      {"OS", L"Windows_NT", false},
      {"PATHEXT", L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC", false},
      {"PROCESSOR_ARCHITECTURE", L"x86", false},
      {"ProgramData", L"C:\\ProgramData", true},
      {"ProgramFiles", m.is64Bit ? pf86 : pf, true},
      {"PUBLIC", L"C:\\Users\\Public", true},
      {"SystemDrive", L"C:", true},
      {"SystemRoot", L"C:\\Windows", true},
      {"TEMP", temp, true},
      {"TMP", temp, true},
      {"USERDOMAIN", userDomain, false},
      {"USERNAME", m.userName, false},
      {"USERPROFILE", user, true},
      {"windir", L"C:\\Windows", true},
  };
  if (m.is64Bit) {
    // What a 32-bit process sees on 64-bit Windows.
    v.push_back({"CommonProgramFiles(x86)", pf86 + L"\\Common Files", true});
    v.push_back({"CommonProgramW6432", pf + L"\\Common Files", true});
    v.push_back({"PROCESSOR_ARCHITEW6432", L"AMD64", false});
    v.push_back({"ProgramFiles(x86)", pf86, true});
    v.push_back({"ProgramW6432", pf, true});
  }
  return v;
}

void Remember(const std::string& name) {
  if (!g_saved) g_saved = new std::vector<Saved>;
  for (const auto& s : *g_saved)
    if (s.name == name) return;
  const char* v = std::getenv(name.c_str());
  g_saved->push_back({name, v != nullptr, v ? std::string(v) : std::string()});
}

void EnsureSeeded() {
  {
    std::lock_guard<std::mutex> guard(mi::EnvLock());
    if (g_seeded) return;
  }
  const std::vector<Seed> seeds = MachineVariables();
  std::lock_guard<std::mutex> guard(mi::EnvLock());
  if (g_seeded) return;
  for (const auto& s : seeds) {
    const std::string value = plat::ToUtf8(s.value);
    std::string actual, current;
    if (FindLocked(plat::FromUtf8(s.name), actual, current)) {
      // USERNAME is the Linux user's name when Linux set it.
      const bool keep = s.path ? IsWindowsPath(current) : (std::strcmp(s.name, "USERNAME") != 0 && !current.empty());
      if (keep || current == value) continue;
      Remember(actual);
      unsetenv(actual.c_str());
    }
    Remember(s.name);
    setenv(s.name, value.c_str(), 1);
  }
  g_seeded = true;
}

bool ValidName(LPCWSTR name) { return name && *name && !std::wcschr(name, L'='); }

// Value of a variable, seeding first. Returns false when it is not set.
bool Lookup(std::wstring_view name, std::wstring& value) {
  EnsureSeeded();
  std::lock_guard<std::mutex> guard(mi::EnvLock());
  std::string actual, v;
  if (!FindLocked(name, actual, v)) return false;
  value = plat::FromUtf8(v);
  return true;
}

template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& s, Char* buffer, DWORD size) {
  if (!buffer || size < s.size() + 1) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(s.size());
}

// Sorted "NAME=value" entries as wide text.
std::vector<std::wstring> SortedEntries() {
  EnsureSeeded();
  std::vector<std::wstring> entries;
  {
    std::lock_guard<std::mutex> guard(mi::EnvLock());
    for (char** e = environ; e && *e; ++e) entries.push_back(plat::FromUtf8(*e));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    std::wstring na = mi::Upper(a.substr(0, a.find(L'='))), nb = mi::Upper(b.substr(0, b.find(L'=')));
    return na < nb;
  });
  return entries;
}

}  // namespace

namespace plat {

std::vector<std::string> EnvironmentSnapshot() {
  EnsureSeeded();
  std::vector<std::string> entries;
  std::lock_guard<std::mutex> guard(machine_internal::EnvLock());
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

namespace machine_internal {

void ForgetEnvironment() {
  std::lock_guard<std::mutex> guard(EnvLock());
  if (g_saved) {
    for (auto it = g_saved->rbegin(); it != g_saved->rend(); ++it) {
      if (it->had)
        setenv(it->name.c_str(), it->original.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
    g_saved->clear();
  }
  g_seeded = false;
}

}  // namespace machine_internal
}  // namespace plat

extern "C" {

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  std::wstring value;
  if (!lpName || !*lpName || !Lookup(lpName, value)) return plat::Fail(ERROR_ENVVAR_NOT_FOUND, DWORD(0));
  if (value.empty()) {
    if (lpBuffer && nSize) *lpBuffer = 0;
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  return CopyOut(value, lpBuffer, nSize);
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  std::wstring value;
  if (!lpName || !*lpName || !Lookup(mi::WideFromAnsi(lpName), value))
    return plat::Fail(ERROR_ENVVAR_NOT_FOUND, DWORD(0));
  if (value.empty()) {
    if (lpBuffer && nSize) *lpBuffer = 0;
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  return CopyOut(mi::AnsiFromWide(value), lpBuffer, nSize);
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  if (!ValidName(lpName)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  EnsureSeeded();
  std::lock_guard<std::mutex> guard(mi::EnvLock());
  std::string actual, current;
  if (!lpValue) {
    while (FindLocked(lpName, actual, current)) unsetenv(actual.c_str());
    return TRUE;
  }
  // An existing variable keeps the case of its name.
  if (!FindLocked(lpName, actual, current)) actual = plat::ToUtf8(lpName);
  if (setenv(actual.c_str(), plat::ToUtf8(lpValue).c_str(), 1) != 0) return plat::Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc) return plat::Fail(ERROR_INVALID_PARAMETER, DWORD(0));
  const std::wstring_view src(lpSrc);
  std::wstring out;
  size_t i = 0;
  while (i < src.size()) {
    if (src[i] != L'%') {
      out += src[i++];
      continue;
    }
    size_t close = src.find(L'%', i + 1);
    if (close == std::wstring_view::npos) {
      out.append(src.substr(i));
      break;
    }
    std::wstring value;
    std::wstring_view name = src.substr(i + 1, close - i - 1);
    if (!name.empty() && Lookup(name, value)) {
      out += value;
      i = close + 1;
    } else {
      // Not a variable: the text stays, and the closing '%' may open the
      // next reference.
      out.append(src.substr(i, close - i));
      i = close;
      if (close + 1 >= src.size() || src.find(L'%', close + 1) == std::wstring_view::npos) {
        out.append(src.substr(close));
        break;
      }
    }
  }
  const DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (lpDst && nSize >= needed) std::memcpy(lpDst, out.c_str(), needed * sizeof(wchar_t));
  return needed;
}

LPWCH WINAPI GetEnvironmentStringsW() {
  std::vector<std::wstring> entries = SortedEntries();
  size_t total = 1;
  for (const auto& e : entries) total += e.size() + 1;
  if (entries.empty()) total = 2;
  auto* block = new (std::nothrow) wchar_t[total];
  if (!block) return plat::Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<LPWCH>(nullptr));
  wchar_t* p = block;
  for (const auto& e : entries) {
    std::memcpy(p, e.c_str(), (e.size() + 1) * sizeof(wchar_t));
    p += e.size() + 1;
  }
  *p = 0;
  if (entries.empty()) p[1] = 0;
  return block;
}

BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv) {
  delete[] penv;
  return TRUE;
}

}  // extern "C"
