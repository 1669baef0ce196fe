// The machine's identity: version, processor, names, session, connection.
#include <unistd.h>

#include <cstdlib>
#include <cwctype>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "win/process.h"
#include "win/sysinfo.h"
#include "wininet.h"

namespace {

using plat::Fail;

void CopyText(const std::wstring& text, WCHAR* out, size_t capacity) {
  size_t n = std::min(text.size(), capacity - 1);
  std::wmemcpy(out, text.data(), n);
  out[n] = L'\0';
}

void CopyText(const std::wstring& text, CHAR* out, size_t capacity) {
  std::string narrow = plat::ToUtf8(text);
  size_t n = std::min(narrow.size(), capacity - 1);
  std::memcpy(out, narrow.data(), n);
  out[n] = '\0';
}

DWORD PlatformId();

template <typename Info, typename InfoEx>
BOOL FillVersion(Info* info) {
  if (!info) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (info->dwOSVersionInfoSize != sizeof(Info) && info->dwOSVersionInfoSize != sizeof(InfoEx))
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  const auto& m = plat::Machine();
  info->dwMajorVersion = m.majorVersion;
  info->dwMinorVersion = m.minorVersion;
  info->dwBuildNumber = m.buildNumber;
  // [Windows] PlatformId: 0 Win32s, 1 Windows 9x, 2 NT (the default).
  info->dwPlatformId = PlatformId();
  CopyText(m.csdVersion, info->szCSDVersion, 128);
  if (info->dwOSVersionInfoSize == sizeof(InfoEx)) {
    auto* ex = reinterpret_cast<InfoEx*>(info);
    ex->wServicePackMajor = m.servicePackMajor;
    ex->wServicePackMinor = m.servicePackMinor;
    ex->wSuiteMask = m.suiteMask;
    ex->wProductType = m.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

bool Compare(ULONGLONG actual, ULONGLONG wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    default: return false;
  }
}

bool AcceptsEqual(BYTE condition) {
  return condition == VER_EQUAL || condition == VER_GREATER_EQUAL || condition == VER_LESS_EQUAL;
}

BYTE ConditionOf(DWORDLONG mask, DWORD typeBit) {
  int index = __builtin_ctz(typeBit);
  return static_cast<BYTE>((mask >> (index * 3)) & 7);
}

// The answer to the capacity convention of the name functions: the size
// (with terminator) when it does not fit, the length when it does.
BOOL ReturnName(const std::wstring& name, LPWSTR buffer, LPDWORD size, DWORD tooSmallError, bool countTerminator) {
  if (!size) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    return Fail(tooSmallError, FALSE);
  }
  std::wmemcpy(buffer, name.c_str(), needed);
  *size = countTerminator ? needed : needed - 1;
  return TRUE;
}

std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

DWORD NumberValue(const std::wstring& section, const std::wstring& key, DWORD fallback) {
  std::wstring text = plat::MachineValue(section, key);
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  unsigned long v = std::wcstoul(text.c_str(), &end, 0);
  return end && *end == L'\0' ? static_cast<DWORD>(v) : fallback;
}

DWORD PlatformId() { return NumberValue(L"Windows", L"PlatformId", VER_PLATFORM_WIN32_NT); }

DWORD ConsoleSession() { return plat::Machine().majorVersion >= 6 ? 1 : 0; }

DWORD CurrentSession() {
  // A remote session is never the console session.
  return plat::Machine().remoteSession ? ConsoleSession() + 1 : ConsoleSession();
}

DWORD ProductInfo() {
  const auto& m = plat::Machine();
  return NumberValue(L"Windows", L"ProductInfo",
                     m.productType == VER_NT_WORKSTATION ? PRODUCT_PROFESSIONAL : PRODUCT_STANDARD_SERVER);
}

void FillSystemInfo(LPSYSTEM_INFO info, bool native) {
  const auto& m = plat::Machine();
  bool wide = native && m.is64Bit;
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = wide ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
  long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(wide ? 0x7FFFFFFEFFFFull : (m.is64Bit ? 0xFFFEFFFFull : 0x7FFEFFFFull));
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  DWORD count = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  if (!wide && count > 32) count = 32;  // a 32-bit process sees at most 32
  info->dwNumberOfProcessors = count;
  info->dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
  info->dwProcessorType = wide ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
  info->wProcessorRevision = 0;
}

}  // namespace

extern "C" BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) { return FillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW>(info); }

extern "C" BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) { return FillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA>(info); }

extern "C" NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (!info) return static_cast<NTSTATUS>(0xC000000D);  // STATUS_INVALID_PARAMETER
  DWORD saved = GetLastError();
  BOOL ok = GetVersionExW(info);
  SetLastError(saved);
  return ok ? 0 : static_cast<NTSTATUS>(0xC000000D);
}

extern "C" ULONGLONG WINAPI VerSetConditionMask(ULONGLONG mask, DWORD typeMask, BYTE condition) {
  // Three bits per type, in the order of the type bits; the lowest type bit
  // given is the one set.
  if (typeMask == 0) return mask;
  int index = __builtin_ctz(typeMask);
  if (index > 7) return mask;
  mask &= ~(ULONGLONG{7} << (index * 3));
  mask |= ULONGLONG{static_cast<ULONGLONG>(condition & 7)} << (index * 3);
  return mask;
}

extern "C" BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
  if (!info || typeMask == 0 || conditionMask == 0) return Fail(ERROR_BAD_ARGUMENTS, FALSE);
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1)
    if ((typeMask & bit) && ConditionOf(conditionMask, bit) == 0) return Fail(ERROR_BAD_ARGUMENTS, FALSE);
  const auto& m = plat::Machine();
  bool ok = true;

  // Major, minor and the service pack compare as one version, most
  // significant first: a lower part decides only when the higher ones are
  // equal, each with its own condition.
  struct Part {
    DWORD bit;
    ULONGLONG actual, wanted;
  } parts[] = {
      {VER_MAJORVERSION, m.majorVersion, info->dwMajorVersion},
      {VER_MINORVERSION, m.minorVersion, info->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, m.servicePackMajor, info->wServicePackMajor},
      {VER_SERVICEPACKMINOR, m.servicePackMinor, info->wServicePackMinor},
  };
  BYTE lastCondition = 0;
  bool decided = false;
  for (const auto& part : parts) {
    if (!(typeMask & part.bit)) continue;
    BYTE condition = ConditionOf(conditionMask, part.bit);
    lastCondition = condition;
    if (part.actual != part.wanted) {
      ok = Compare(part.actual, part.wanted, condition);
      decided = true;
      break;
    }
  }
  if (!decided && lastCondition) ok = AcceptsEqual(lastCondition);

  if (ok && (typeMask & VER_BUILDNUMBER))
    ok = Compare(m.buildNumber, info->dwBuildNumber, ConditionOf(conditionMask, VER_BUILDNUMBER));
  if (ok && (typeMask & VER_PLATFORMID))
    ok = Compare(PlatformId(), info->dwPlatformId, ConditionOf(conditionMask, VER_PLATFORMID));
  if (ok && (typeMask & VER_PRODUCT_TYPE))
    ok = Compare(m.productType, info->wProductType, ConditionOf(conditionMask, VER_PRODUCT_TYPE));
  if (ok && (typeMask & VER_SUITENAME)) {
    BYTE condition = ConditionOf(conditionMask, VER_SUITENAME);
    WORD wanted = info->wSuiteMask;
    if (condition == VER_AND)
      ok = (m.suiteMask & wanted) == wanted;
    else if (condition == VER_OR)
      ok = (m.suiteMask & wanted) != 0;
    else
      ok = Compare(m.suiteMask, wanted, condition);
  }
  if (!ok) return Fail(ERROR_OLD_WIN_VERSION, FALSE);
  return TRUE;
}

extern "C" BOOL WINAPI GetProductInfo(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor,
                                      PDWORD productType) {
  (void)osMajor;
  (void)osMinor;
  (void)spMajor;
  (void)spMinor;
  if (!productType) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *productType = ProductInfo();
  return TRUE;
}

extern "C" void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
  if (info) FillSystemInfo(info, false);
}

extern "C" void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) {
  if (info) FillSystemInfo(info, true);
}

extern "C" BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64) {
  auto obj = plat::LookupHandle(process);
  if (!obj) return FALSE;
  if (!std::dynamic_pointer_cast<plat::process::ProcessObject>(obj)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!wow64) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Every program on the platform is a 32-bit one.
  *wow64 = plat::Machine().is64Bit ? TRUE : FALSE;
  return TRUE;
}

extern "C" BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  return ReturnName(Upper(plat::Machine().computerName), buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

extern "C" BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, LPDWORD size) {
  const auto& m = plat::Machine();
  std::wstring host = m.computerName;
  std::wstring domain = plat::MachineValue(L"User", L"DnsDomain");
  std::wstring name;
  switch (format) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS: name = Upper(host); break;
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalDnsHostname: name = host; break;
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain: name = domain; break;
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified: name = domain.empty() ? host : host + L"." + domain; break;
    default: return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  return ReturnName(name, buffer, size, ERROR_MORE_DATA, false);
}

extern "C" BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size) {
  return ReturnName(plat::Machine().userName, buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

extern "C" DWORD WINAPI WNetGetUserW(LPCWSTR name, LPWSTR userName, LPDWORD length) {
  if (!length) return ERROR_INVALID_PARAMETER;
  // Only the default user: no drive or share is connected under another name.
  if (name && *name) return ERROR_NOT_CONNECTED;
  std::wstring user = plat::MachineValue(L"Session", L"NetworkUser", plat::Machine().userName);
  auto needed = static_cast<DWORD>(user.size() + 1);
  if (!userName || *length < needed) {
    *length = needed;
    return ERROR_MORE_DATA;
  }
  std::wmemcpy(userName, user.c_str(), needed);
  return WN_SUCCESS;
}

extern "C" int WINAPI GetSystemMetrics(int index) {
  // One monitor at 96 dots per inch with Windows 10's frame sizes. A
  // thick frame is the sizing frame and the padding around it; a maximised
  // window covers the work area with its frame outside it.
  const auto& m = plat::Machine();
  constexpr int kSizeFrame = 4, kPadding = 4, kCaption = 23;
  const int workWidth = m.workArea.right - m.workArea.left, workHeight = m.workArea.bottom - m.workArea.top;
  switch (index) {
    case SM_REMOTESESSION: return m.remoteSession ? 1 : 0;
    case SM_STARTER: return ProductInfo() == PRODUCT_STARTER ? 1 : 0;
    case SM_CXSCREEN: return m.screenWidth;
    case SM_CYSCREEN: return m.screenHeight;
    case SM_CXFULLSCREEN: return workWidth;
    case SM_CYFULLSCREEN: return workHeight - kCaption;
    case SM_CXMAXIMIZED: return workWidth + 2 * (kSizeFrame + kPadding);
    case SM_CYMAXIMIZED: return workHeight + 2 * (kSizeFrame + kPadding);
    case SM_CXMAXTRACK: return m.screenWidth + 2 * (kSizeFrame + kPadding);
    case SM_CYMAXTRACK: return m.screenHeight + 2 * (kSizeFrame + kPadding);
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 28;
    case SM_CYCAPTION:
    case SM_CYSMCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return kSizeFrame;
    case SM_CXPADDEDBORDER: return kPadding;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CYMENU: return 20;
    case SM_CXSIZE: return 36;
    case SM_CYSIZE: return 22;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 136;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 39;
    case SM_CMONITORS: return 1;
    default: return 0;
  }
}

extern "C" BOOL WINAPI ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
  if (!sessionId) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  bool known = processId == static_cast<DWORD>(getpid()) ||
               plat::process::FindChild(static_cast<pid_t>(processId)) != nullptr;
  if (!known) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *sessionId = CurrentSession();
  return TRUE;
}

extern "C" DWORD WINAPI WTSGetActiveConsoleSessionId() { return ConsoleSession(); }

extern "C" BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                                   LPWSTR* buffer, DWORD* bytesReturned) {
  if (server != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!buffer || !bytesReturned) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (sessionId != WTS_CURRENT_SESSION && sessionId != CurrentSession()) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  const auto& m = plat::Machine();
  auto give = [&](const void* data, size_t bytes) {
    auto* block = static_cast<unsigned char*>(std::calloc(1, bytes + sizeof(WCHAR)));
    if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    std::memcpy(block, data, bytes);
    *buffer = reinterpret_cast<LPWSTR>(block);
    *bytesReturned = static_cast<DWORD>(bytes);
    return TRUE;
  };
  auto giveText = [&](const std::wstring& text) { return give(text.c_str(), (text.size() + 1) * sizeof(WCHAR)); };
  switch (infoClass) {
    case WTSUserName: return giveText(plat::MachineValue(L"Session", L"LogonUser", m.userName));
    case WTSDomainName: return giveText(Upper(m.computerName));
    case WTSWinStationName: return giveText(m.remoteSession ? L"RDP-Tcp#0" : L"Console");
    case WTSSessionId: {
      DWORD id = CurrentSession();
      return give(&id, sizeof id);
    }
    case WTSClientProtocolType: {
      USHORT type = m.remoteSession ? WTS_PROTOCOL_TYPE_RDP : WTS_PROTOCOL_TYPE_CONSOLE;
      return give(&type, sizeof type);
    }
    default: return Fail(ERROR_NOT_SUPPORTED, FALSE);
  }
}

extern "C" void WINAPI WTSFreeMemory(PVOID memory) { std::free(memory); }

extern "C" BOOL WINAPI InternetGetConnectedState(LPDWORD flags, DWORD reserved) {
  (void)reserved;
  bool connected = plat::Machine().connected;
  if (flags) *flags = connected ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : 0;
  return connected ? TRUE : FALSE;
}

extern "C" BOOL WINAPI InternetCheckConnectionW(LPCWSTR url, DWORD flags, DWORD reserved) {
  (void)flags;
  (void)reserved;
  if (!url) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::wstring text = url;
  size_t host = 0;
  for (const wchar_t* scheme : {L"http://", L"https://"})
    if (text.size() > wcslen(scheme) && _wcsnicmp(text.c_str(), scheme, wcslen(scheme)) == 0) host = wcslen(scheme);
  if (!host || text[host] == L'/') return Fail(ERROR_INTERNET_INVALID_URL, FALSE);
  if (!plat::Machine().connected) return Fail(ERROR_INTERNET_CANNOT_CONNECT, FALSE);
  return TRUE;
}
