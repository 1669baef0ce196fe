// The machine's checks: the late-bound system functions, the configured
// Windows versions, the Starter edition, the installer library, the dialog
// font.
#include "app/os_checks.h"

#include <cwchar>

#include "app/installer_app.h"
#include "app/seh.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"
#include "toolbox/version_number.h"

namespace {

constexpr unsigned kLogInfo = 16;
constexpr wchar_t kNotMet[] = L"OS requirement not met";
constexpr wchar_t kInstallerClass[] = L"CLSID\\{000C1090-0000-0000-C000-000000000046}\\InprocServer32";
constexpr DWORD kProductStarter = 11;

// The library is released again at once, so the probe keeps no reference to it. A library that
// can't be loaded and one that lacks the function both give false.
bool Exports(const wchar_t* library, const char* function) {
  HMODULE module = LoadLibraryW(library);
  if (!module) return false;
  const bool found = GetProcAddress(module, function) != nullptr;
  FreeLibrary(module);
  return found;
}

// The file and line recorded are those of this helper, whoever calls it, so the detail text is
// what tells one failed requirement from another.
[[noreturn]] void ThrowMissingOSReq(const CStringW& text, const CStringW& detail) {
  throw ZQInstallerError::MissingOSReq(__FILE__, __LINE__, text.GetString(), detail.GetString(), L"%2");
}

// The format must hold exactly one integer conversion, because the number is the only argument
// passed.
CStringW Formatted(const wchar_t* format, DWORD number) {
  CStringW text;
  text.Format(format, number);
  return text;
}

}  // namespace

// The probes stop at the first function that is missing. The Windows version is read only after
// that and can't change the answer: it just selects the wording of the message box.
bool CheckMinimumOS() {
  if (Exports(L"shlwapi.dll", "PathIsUNCW") && Exports(L"oleacc.dll", "CreateStdAccessibleObject") &&
      Exports(L"comctl32.dll", "InitCommonControlsEx"))
    return true;
  static const wchar_t kMinimum[] =
      L"This computer does not meet the minimum operating system requirements for this product.  Consult the "
      L"documentation for operating system requirements.";
  const wchar_t* text =
      L"Unable to determine operating system version. This computer does not have Microsoft Internet Explorer 4.0 "
      L"or higher. Consult the documentation for operating system requirements.";
  // Declared outside the branch that fills it because text points into its buffer until the
  // message box has closed.
  CStringW nt;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  OSVERSIONINFOA narrow{};
  narrow.dwOSVersionInfoSize = sizeof narrow;
  // 99 matches none of the platform ids tested below, so when both version calls fail the "unable
  // to determine" text stays in place.
  DWORD platform = 99;
  if (GetVersionExW(&version))
    platform = version.dwPlatformId;
  else if (GetVersionExA(&narrow))
    platform = narrow.dwPlatformId;
  if (platform == VER_PLATFORM_WIN32s || platform == VER_PLATFORM_WIN32_WINDOWS) {
    text = kMinimum;
  } else if (platform == VER_PLATFORM_WIN32_NT) {
    nt = CStringW(kMinimum) +
         L"  If the documentation states that this product supports Windows NT 4.0, then please install Windows NT "
         L"Service Pack 6 or higher and restart the installer.";
    text = nt.GetString();
  }
  MessageBoxW(nullptr, text, L"setup.exe", MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  return false;
}

// The product keys whose version subkeys the maker's installers read as
// the highest installed version: the maker's own, and three other vendors'
// keys the maker's products share version subkeys with.
const wchar_t* const kVersionKeys[] = {
    L"SOFTWARE\\Tervain\\Common\\Installer\\Products",
    L"SOFTWARE\\Tervain\\Common\\Installer\\Distributions",
    L"SOFTWARE\\Tervain\\Common\\Installer\\Parts",
    L"SOFTWARE\\Tervain\\Common\\Installer\\Suites",
    L"SOFTWARE\\Tervain\\Common\\Installer\\ProductCache",
    L"SOFTWARE\\Tervain\\Common\\Installer\\DistributionCache",
    L"SOFTWARE\\Tervain\\Common\\Installer\\Dependencies",
    L"SOFTWARE\\Tervain\\Common\\Installer\\CustomExecutes",
    L"SOFTWARE\\Tervain\\Common\\Installer\\Upgrades",
    L"SOFTWARE\\Tervain\\Common\\KVX",
    L"SOFTWARE\\Tervain\\Common\\Runtime Engine",
    L"SOFTWARE\\Tervain\\Common\\Shared Components",
    L"SOFTWARE\\Tervain\\Common\\Drivers",
    L"SOFTWARE\\Tervain\\Common\\Services",
    L"SOFTWARE\\Tervain\\Common\\Update Service",
    L"SOFTWARE\\Tervain\\Common\\Web Server",
    L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP",
    L"SOFTWARE\\Microsoft\\VisualStudio",
    L"SOFTWARE\\Microsoft\\DevDiv\\vc\\Servicing",
};

// Every offending subkey of every listed product key is collected first, so that a single message
// box shows them all.
bool CheckVersionKeyLengths() {
  // The setting is text of at most 256 bytes.
  wchar_t disabled[129] = {};
  // The size is given in bytes and leaves the last character of the array as a terminator. A
  // longer value, or one that isn't a string, makes the call fail, and the check then runs as if
  // nothing were set.
  DWORD bytes = 128 * sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Common\\Installer",
                   L"DisableValidationForZQPathsHighestVersionReader", RRF_RT_REG_SZ, nullptr, disabled,
                   &bytes) == ERROR_SUCCESS &&
      std::wcscmp(disabled, L"1") == 0)
    return true;
  CStringW lines;
  for (const wchar_t* path : kVersionKeys) {
    HKEY key = nullptr;
    // A key that isn't there, or can't be opened, has nothing to list and is passed over.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS) continue;
    for (DWORD index = 0;; ++index) {
      wchar_t name[257] = {};
      // The call overwrites this with the length of the name it found, so the full capacity must
      // be set again for each subkey.
      DWORD length = 256;
      if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      unsigned a = 0, b = 0, c = 0, d = 0;
      const bool version = swscanf(name, L"%u.%u.%u.%u", &a, &b, &c, &d) == 4;
      if (version && (a | b | c | d) != 0 && length % 8 == 0) lines += CStringW(L"\t") + path + L"\\" + name + L"\n";
    }
    RegCloseKey(key);
  }
  if (lines.IsEmpty()) return true;
  CStringW text;
  text.Format(
      L"The installation has detected a version number(s) whose length is a multiple of 8 at the following "
      L"registry keys. Please consult with the OstraInstaller group for more information.\n\n%s",
      lines.GetString());
  MessageBoxW(nullptr, text.GetString(), L"Fatal Error!", MB_ICONSTOP);
  return false;
}

// Fields missing at the end of the limit stay 0, because swscanf stops at the first one it can't
// read: "6,1" is compared as 6,1,0,0,0. Both versions go through the same packing into two 64-bit
// numbers, so they can be compared as numbers.
bool CompareOSVersion(const wchar_t* limit, const OSVERSIONINFOEXW& running, bool asMinimum) {
  unsigned long major = 0, minor = 0, build = 0;
  unsigned short spMajor = 0, spMinor = 0;
  swscanf(limit, L"%lu,%lu,%lu,%hu,%hu", &major, &minor, &build, &spMajor, &spMinor);
  ULONGLONG limitFirst = 0, limitSecond = 0, runningFirst = 0, runningSecond = 0;
  OstraToolbox::PackOsVersion(major, minor, build, spMajor, spMinor, &limitFirst, &limitSecond);
  OstraToolbox::PackOsVersion(running.dwMajorVersion, running.dwMinorVersion, running.dwBuildNumber,
                              running.wServicePackMajor, running.wServicePackMinor, &runningFirst, &runningSecond);
  // The second number decides only when the first ones are equal. An equal version is neither
  // below nor above, so it passes as a minimum and as a maximum.
  const bool below = runningFirst < limitFirst || (runningFirst == limitFirst && runningSecond < limitSecond);
  const bool above = runningFirst > limitFirst || (runningFirst == limitFirst && runningSecond > limitSecond);
  return asMinimum ? !below : !above;
}

// The running version with its service pack: from the extended structure,
// else from the first run of digits of the service-pack text.
static bool RunningVersion(OSVERSIONINFOEXW& info) {
  info = {};
  info.dwOSVersionInfoSize = sizeof info;
  // Systems that don't know the extended structure refuse its size, and the plain structure is
  // tried next. The caller can rely on the service-pack field in both cases.
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return true;
  OSVERSIONINFOW plain{};
  plain.dwOSVersionInfoSize = sizeof plain;
  if (!GetVersionExW(&plain)) return false;
  info.dwMajorVersion = plain.dwMajorVersion;
  info.dwMinorVersion = plain.dwMinorVersion;
  info.dwBuildNumber = plain.dwBuildNumber;
  info.dwPlatformId = plain.dwPlatformId;
  // For "Service Pack 3" the scan stops at the 3. An empty text, as on a system without a service
  // pack, leaves digits at the terminator, and wcstoul then gives 0.
  const wchar_t* digits = plain.szCSDVersion;
  while (*digits && !(*digits >= L'0' && *digits <= L'9')) ++digits;
  info.wServicePackMajor = static_cast<WORD>(std::wcstoul(digits, nullptr, 10));
  return true;
}

// A version that can't be read counts as unsupported. The configured limits apply to the NT
// platform only; the two older platforms are refused outright.
bool CVornInstallerApp::IsOSVersionSupported() {
  OSVERSIONINFOEXW running{};
  if (!RunningVersion(running)) return false;
  if (running.dwPlatformId == VER_PLATFORM_WIN32s || running.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return false;
  if (running.dwPlatformId == VER_PLATFORM_WIN32_NT) return CheckOSVersionLimits(running);
  return true;
}

// An empty limit sets no bound on its side, and both bounds are inclusive. With minimum
// "6,0,0,0,0" and no maximum, every version from 6.0 on passes.
bool CVornInstallerApp::CheckOSVersionLimits(const OSVERSIONINFOEXW& running) {
  const CConfigInfo::DistributionInfo& distribution = *GetConfiguration().m_distribution;
  std::wstring minimum, maximum;
  distribution.GetOSVersionLimits(true, minimum, maximum);
  // "-1" as configured refuses every version, before the configuration's
  // floor of the minimum makes it a version.
  if (distribution.osNtMin == L"-1") return false;
  // "-1" is a marker and not a version, so it is tested as text before the number comparison could
  // parse it.
  if (!minimum.empty() && (minimum == L"-1" || !CompareOSVersion(minimum.c_str(), running, true))) return false;
  if (!maximum.empty() && !CompareOSVersion(maximum.c_str(), running, false)) return false;
  return true;
}

// Returns normally when the system will do and throws MissingOSReq otherwise. A refused version is
// explained with the distribution's own text, a refused Starter edition with string 283.
void CVornInstallerApp::CheckOSRequirements() {
  if (!IsOSVersionSupported()) {
    std::wstring text;
    GetConfiguration().m_distribution->GetOSErrorMessage(text);
    ThrowMissingOSReq(text.c_str(), kNotMet);
  }
  if (IsWindowsXPOrVista() && !DoWindowsStarterCheck()) ThrowMissingOSReq(LoadProgramString(283), kNotMet);
}

// True means that the installation may go on, not that the edition was found. A distribution that
// allows Starter gets its answer before anything is queried or logged.
bool CVornInstallerApp::DoWindowsStarterCheck() {
  if (GetConfiguration().m_distribution->allowWindowsStarter) return true;
  GetLog(kLogInfo, 0) << L"***Progress Info*** Start: CVornInstallerApp::DoWindowsStarterCheck. "
                      << OstraToolbox::GetCurrentTimeString();
  bool starter = false;
  using ProductInfo = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
  // GetProductInfo exists only from Windows Vista on, so it is looked up at run time; a direct
  // import would keep the program from starting on XP. kernel32 is loaded in every process, so no
  // reference is taken and none has to be released.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto productInfo = kernel ? reinterpret_cast<ProductInfo>(GetProcAddress(kernel, "GetProductInfo")) : nullptr;
  if (productInfo) {
    DWORD type = 0;
    if (productInfo(6, 0, 0, 0, &type)) {
      GetLog(kLogInfo, 0) << L"Win32 GetProductInfo() returned: " << type;
      starter = type == kProductStarter;
    } else {
      // starter stays false on this path, so a query that fails lets the installation go on.
      GetLog(kLogInfo, 0) << L"Win32 GetProductInfo() failed with error: " << GetLastError();
    }
  } else {
    // Without GetProductInfo the system is older than Vista, and the system metric is what tells
    // the Starter edition.
    starter = GetSystemMetrics(SM_STARTER) != 0;
  }
  GetLog(kLogInfo, 0) << L"***Progress Info*** End: CVornInstallerApp::DoWindowsStarterCheck. "
                      << OstraToolbox::GetCurrentTimeString();
  return !starter;
}

// Checks that the msi.dll loaded by path is the same file that COM would load for the Windows
// Installer class. Each failure inside the try block leaves as MissingOSReq and passes through the
// one handler that releases the library.
void CVornInstallerApp::CheckMsiDll() {
  const CStringW corrupt = LoadProgramString(281);
  // The engine comes from the system folder by its full path: a library of
  // that name beside the program or in the current folder is never loaded.
  wchar_t system[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  CStringW libraryPath = CStringW(length && length < MAX_PATH ? system : L"C:\\Windows\\System32") + L"\\msi.dll";
  HMODULE msi = LoadLibraryW(libraryPath.GetString());
  // Thrown before the try block, because there is no module to release yet. This failure therefore
  // shows string 281 to every user, administrator or not.
  if (!msi) ThrowMissingOSReq(corrupt, Formatted(L"Failed to load msi.dll: error %d", GetLastError()));
  try {
    wchar_t loaded[MAX_PATH + 1] = {};
    GetModuleFileNameW(msi, loaded, MAX_PATH);
    HKEY key = nullptr;
    // A 32-bit program on 64-bit Windows would otherwise be given the 32-bit view of the class
    // registration.
    const REGSAM view = OstraToolbox::IsWow64() ? KEY_WOW64_64KEY : 0;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, kInstallerClass, 0, KEY_READ | view, &key);
    if (status != ERROR_SUCCESS)
      ThrowMissingOSReq(corrupt,
                        Formatted(L"Failed to open CLSID key for WindowsInstaller::Installer: error %d", status));
    wchar_t registered[MAX_PATH + 1] = {};
    // One character less than the array holds, so the zeroed last one ends the text even if the
    // stored value has no terminator. A longer path makes the query fail and is reported as a read
    // error.
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    DWORD type = 0;
    status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(registered), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
      ThrowMissingOSReq(
          corrupt,
          Formatted(L"Failed to read InprocServer32 default vaule for WindowsInstaller::Installer: error %d", status));
    // File names on Windows ignore case, so paths that differ only in case count as the same
    // library.
    if (_wcsicmp(loaded, registered) != 0) {
      CStringW detail;
      detail.Format(L"LoadLibrary msi.dll does not match CoCreate msi.dll.\nLoadLibrary='%s'\nCoCreate='%s'", loaded,
                    registered);
      ThrowMissingOSReq(corrupt, detail);
    }
    FreeLibrary(msi);
  } catch (ZQInstallerError::MissingOSReq& error) {
    FreeLibrary(msi);
    // A mismatch is not repaired here: registering whatever library was
    // loaded would make unchecked code the machine's installer. An
    // administrator gets the engine's own advice (string 281).
    if (OstraToolbox::IsUserAdmin()) throw;
    // Other users get string 282 in place of 281, with the whole report of the first error as the
    // detail, so the cause isn't lost.
    ThrowMissingOSReq(LoadProgramString(282), error.GetReport());
  }
}

// Windows loads a program's pages from its file on demand. If the disc or share went away during
// the installation, a page not yet read could no longer be fetched, so on these drive types the
// pages are touched early. NT systems return before any of this.
void CVornInstallerApp::PreloadImageIfRemovable() {
  if (IsWindowsNT()) return;
  wchar_t program[MAX_PATH + 1] = {};
  if (!GetModuleFileNameW(nullptr, program, MAX_PATH)) return;
  CStringW volume;
  GetVolumePath(program, volume);
  const UINT type = GetDriveTypeW(volume.GetString());
  if (type == DRIVE_REMOVABLE || type == DRIVE_REMOTE || type == DRIVE_CDROM)
    PreloadImagePages(GetModuleHandleW(nullptr));
}

// Takes face and size from dialog template 233 and the character set from the language, so that
// text in that language can be drawn. Without a usable template the font is 8-point MS Sans Serif.
// The previous font is deleted here, so nothing may go on using it after the call.
void CVornInstallerApp::CreateDialogFont(LANGID language) {
  CStringW face = L"MS Sans Serif";
  int points = 8;
  if (HGLOBAL resource = LoadAppResource(MAKEINTRESOURCEW(233))) {
    // DLGTEMPLATEEX: after the fixed part, the menu, class and caption
    // (each 0, 0xFFFF + id or a string), then the point size, weight,
    // italic, charset and the face.
    const auto* words = static_cast<const WORD*>(LockResource(resource));
    // A version word of 1 followed by 0xFFFF marks the extended template; a plain DLGTEMPLATE has
    // other offsets and keeps the defaults.
    if (words && words[0] == 1 && words[1] == 0xFFFF) {
      const DWORD style = *reinterpret_cast<const DWORD*>(words + 6);
      const WORD* p = words + 13;
      // An empty field is a single zero word, which the inner loop steps over as an empty string.
      // After three rounds p stands at the point size, wherever the strings ended.
      for (int field = 0; field < 3; ++field) {
        if (*p == 0xFFFF)
          p += 2;
        else
          while (*p++) {
          }
      }
      if (style & DS_SETFONT) {
        // The size is one word, the weight a second, and italic and charset share the third, so
        // the face name starts three words on.
        points = *p;
        p += 3;
        face = reinterpret_cast<const wchar_t*>(p);
      }
    }
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  LOGFONTW font{};
  // A negative height asks for the character height without internal leading, which is what a
  // point size means. 8 points at 96 dpi give -11, as 768 / 72 is rounded.
  font.lfHeight = -MulDiv(points, dpi, 72);
  font.lfWeight = FW_NORMAL;
  wchar_t codePage[16] = {};
  if (GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, codePage, 16)) {
    CHARSETINFO charset{};
    // With TCI_SRCCODEPAGE the first argument is the code page number itself, cast to a pointer,
    // and not an address. Code page 932 gives the Japanese character set; if the lookup fails, the
    // field stays 0.
    if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<ULONG_PTR>(std::wcstoul(codePage, nullptr, 10))),
                             &charset, TCI_SRCCODEPAGE))
      font.lfCharSet = static_cast<BYTE>(charset.ciCharset);
  }
  // Copying one character less than the field holds keeps the zero at its end, so a long face name
  // is cut but still terminated.
  wcsncpy(font.lfFaceName, face.GetString(), LF_FACESIZE - 1);
  HFONT made = CreateFontIndirectW(&font);
  // The stock font belongs to the system and is kept out of DeleteObject. It also stands in when
  // no font could be made, so m_dialogFont is set after every call.
  if (m_dialogFont && m_dialogFont != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(m_dialogFont);
  m_dialogFont = made ? made : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}
