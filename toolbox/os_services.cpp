#include "toolbox/os_services.h"

#include <atomic>
#include <iterator>
#include <cwchar>
#include <memory>
#include <new>

#include "logging/errors.h"
#include "plat/machine.h"

namespace OstraToolbox {

namespace {

constexpr DWORD kShutdownReason =
    SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION;

// -1 until computed. Whichever thread computes first stores the same value.
std::atomic<int> g_windowsVersion{-1};
std::atomic<int> g_wow64{-1};

// Only a test switches machines under a running process: forget the answers then.
const bool g_forgetOnMachineReset = [] {
  plat::OnMachineReset([] {
    g_windowsVersion.store(-1);
    g_wow64.store(-1);
  });
  return true;
}();

struct TokenCloser {
  HANDLE token = nullptr;
  ~TokenCloser() {
    if (token) CloseHandle(token);
  }
};

// The thread's token, or the process's when the thread has none.
bool OpenCallerToken(DWORD access, HANDLE* token) {
  if (OpenThreadToken(GetCurrentThread(), access, FALSE, token)) return true;
  if (GetLastError() != ERROR_NO_TOKEN) return false;
  return OpenProcessToken(GetCurrentProcess(), access, token) != FALSE;
}

const wchar_t* const kOrderCategories[] = {L"ZQARP",    L"OEMARP",           L"KVX", L"DotNetEngine",
                                           L"MSIEngine", L"VS2005",          L"LegacyFavorFirst",
                                           L"",          L"LegacyFavorLast", L"Patch"};
constexpr int kDefaultOrderCategory = 7;

struct CategoryRank {
  const wchar_t* name;
  int rank;
};
constexpr CategoryRank kProductCategories[] = {
    {L"ADE", 1000},     {L"Application", 2000}, {L"Module", 3000},     {L"Toolkit", 4000},
    {L"Driver", 5000},  {L"Run-Time", 6000},    {L"Utility", 7000},    {L"API", 8000},
    {L"Firmware", 9000}, {L"Reference", 10000}, {L"Other", 11000},     {L"KVX", 12000},
};

constexpr const wchar_t* kDayNames[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
constexpr const wchar_t* kMonthNames[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                          L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

}  // namespace

int GetWindowsVersion() {
  int cached = g_windowsVersion.load(std::memory_order_acquire);
  if (cached >= 0) return cached;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  int version = 0;
  if (GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT)
    version = static_cast<int>(info.dwMajorVersion * 100 + info.dwMinorVersion);
  g_windowsVersion.store(version, std::memory_order_release);
  return version;
}

bool IsWow64() {
  int cached = g_wow64.load(std::memory_order_acquire);
  if (cached >= 0) return cached != 0;
  using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  BOOL wow64 = FALSE;
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  auto fn = kernel ? reinterpret_cast<Fn>(GetProcAddress(kernel, "IsWow64Process")) : nullptr;
  if (!fn || !fn(GetCurrentProcess(), &wow64)) wow64 = FALSE;
  g_wow64.store(wow64 ? 1 : 0, std::memory_order_release);
  return wow64 != FALSE;
}

bool IsUserAdmin() {
  TokenCloser closer;
  if (!OpenCallerToken(TOKEN_QUERY, &closer.token)) return false;
  DWORD size = 0;
  if (GetTokenInformation(closer.token, TokenGroups, nullptr, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer || !GetTokenInformation(closer.token, TokenGroups, buffer.get(), size, &size)) return false;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators))
    return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.get());
  bool admin = false;
  for (DWORD i = 0; i < groups->GroupCount && !admin; ++i) {
    const SID_AND_ATTRIBUTES& group = groups->Groups[i];
    if (!EqualSid(group.Sid, administrators)) continue;
    admin = (group.Attributes & SE_GROUP_ENABLED) != 0 && (group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
  }
  FreeSid(administrators);
  return admin;
}

bool IsProcessElevated() {
  TokenCloser closer;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &closer.token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(closer.token, TokenElevation, &elevation, sizeof elevation, &size)) return false;
  return elevation.TokenIsElevated != 0;
}

bool SetPrivilege(HANDLE token, const wchar_t* privilege, bool enable) {
  LUID luid{};
  if (!LookupPrivilegeValueW(nullptr, privilege, &luid)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid = luid;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  SetLastError(ERROR_SUCCESS);
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr)) return false;
  return GetLastError() == ERROR_SUCCESS;
}

bool ShutdownSystem(UINT flags, bool rethrow) {
  try {
    TokenCloser closer;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES, TRUE, &closer.token)) {
      DWORD error = GetLastError();
      if (error != ERROR_NO_TOKEN) RaiseWindowsError(error, L"OpenThreadToken");
      if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &closer.token))
        ReportLastWindowsError(L"OpenProcessToken");
    }
    if (!SetPrivilege(closer.token, SE_SHUTDOWN_NAME, true)) ReportLastWindowsError(L"SetPrivilege");

    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) &&
        version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.wProductType == VER_NT_SERVER &&
        version.dwMajorVersion > 5) {
      // On a terminal server a user logged on under another name than the
      // network user can't end the session's Windows with ExitWindowsEx.
      wchar_t networkUser[260] = {};
      DWORD length = 260;
      LPWSTR sessionUser = nullptr;
      DWORD bytes = 0;
      bool differ = false;
      if (WNetGetUserW(nullptr, networkUser, &length) == WN_SUCCESS &&
          WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName, &sessionUser,
                                      &bytes)) {
        differ = sessionUser && std::wcscmp(networkUser, sessionUser) != 0;
      }
      if (sessionUser) WTSFreeMemory(sessionUser);
      if (differ) {
        if (!InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, flags == EWX_REBOOT ? TRUE : FALSE,
                                       kShutdownReason))
          ReportLastWindowsError(L"InitiateSystemShutdownEx");
        return true;
      }
    }
    if (!ExitWindowsEx(flags, kShutdownReason)) ReportLastWindowsError(L"ExitWindowsEx");
    return true;
  } catch (...) {
    if (rethrow) throw;
    HandleCurrentException();
    return false;
  }
}

void SetCompatibilityAssistantFlag(int mode) {
  if (mode != 0 && mode != 1) return;
  if (GetWindowsVersion() < (mode == 0 ? 601 : 600)) return;
  wchar_t program[261] = {};
  DWORD length = GetModuleFileNameW(nullptr, program, 261);
  if (length == 0 || length >= 261) return;
  HKEY user = nullptr;
  if (RegOpenCurrentUser(KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &user) != ERROR_SUCCESS) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(user,
                      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
                      L"Assistant\\Persisted",
                      0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    DWORD value = mode == 0 ? 1 : 32;
    RegSetValueExW(key, program, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  RegCloseKey(user);
}

const wchar_t* GetCurrentTimeString() {
  thread_local wchar_t text[26];
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (now.wDayOfWeek > 6 || now.wMonth < 1 || now.wMonth > 12) return nullptr;
  int n = std::swprintf(text, 26, L"%ls %ls %02u %02u:%02u:%02u %04u", kDayNames[now.wDayOfWeek],
                        kMonthNames[now.wMonth - 1], static_cast<unsigned>(now.wDay), static_cast<unsigned>(now.wHour),
                        static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond),
                        static_cast<unsigned>(now.wYear));
  return n == 24 ? text : nullptr;
}

int GetProductOrderCategory(const wchar_t* category) {
  const wchar_t* name = category ? category : L"";
  for (int i = 0; i < static_cast<int>(std::size(kOrderCategories)); ++i)
    if (_wcsicmp(name, kOrderCategories[i]) == 0) return i;
  return kDefaultOrderCategory;
}

int GetProductCategoryRank(const wchar_t* category) {
  if (!category) return 0;
  for (const auto& row : kProductCategories)
    if (_wcsicmp(category, row.name) == 0) return row.rank;
  return 0;
}

bool IsProductCategory(const wchar_t* category) { return GetProductCategoryRank(category) != 0; }

void PumpMessagesUntilSignaled(HANDLE handle) {
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0 + 1) return;
  }
}

}  // namespace OstraToolbox
