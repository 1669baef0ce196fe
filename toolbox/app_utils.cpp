#include "toolbox/app_utils.h"

#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "msi/cab_decompressor.h"
#include "toolbox/locale.h"
#include "toolbox/os_services.h"
#include "toolbox/reboot_restart.h"

namespace {

std::mutex g_hooksLock;
ApplicationHooks g_hooks;

ApplicationHooks Hooks() {
  std::lock_guard<std::mutex> lock(g_hooksLock);
  return g_hooks;
}

const wchar_t kResumeValueName[] = L"ZQDistributionInstaller-60B6187A-C64A-461F-8F09-E52C45027818";

bool GetVersionInfo(OSVERSIONINFOEXW& info) {
  info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  return GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)) != FALSE;
}

CStringW LocaleText(LCID locale, DWORD type) {
  int n = GetLocaleInfoW(locale, type, nullptr, 0);
  if (n <= 0) return CStringW();
  CStringW text;
  wchar_t* buffer = text.GetBuffer(n);
  n = GetLocaleInfoW(locale, type, buffer, n);
  text.ReleaseBuffer(n > 0 ? n - 1 : 0);
  return text;
}

bool IsAbsoluteText(const wchar_t* text) {
  return text[0] && text[1] &&
         ((text[1] == L':' && (text[2] == L'\\' || text[2] == L'/')) ||
          ((text[0] == L'\\' || text[0] == L'/') && (text[1] == L'\\' || text[1] == L'/')));
}

// The root of an absolute folder text: "X:" or "\\server\share".
CStringW RootOf(const CStringW& folder) {
  if (folder.GetLength() >= 2 && folder[1] == L':') return folder.Left(2);
  auto isSlash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  int i = 2, separators = 0;
  for (; i < folder.GetLength(); ++i)
    if (isSlash(folder[i]) && ++separators == 2) break;
  return folder.Left(i);
}

}  // namespace

void RegisterApplicationHooks(const ApplicationHooks& hooks) {
  std::lock_guard<std::mutex> lock(g_hooksLock);
  g_hooks = hooks;
}

void WriteApplicationLog(unsigned level, unsigned width, const wchar_t* text) {
  ApplicationHooks hooks = Hooks();
  if (hooks.writeLog) hooks.writeLog(level, width, text ? text : L"");
}

bool IsApplicationLogOpen() {
  ApplicationHooks hooks = Hooks();
  if (!hooks.writeLog) return false;
  return !hooks.logOpen || hooks.logOpen();
}

bool IsWindowsNT() {
  OSVERSIONINFOEXW info;
  return GetVersionInfo(info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool IsWindows2000OrLater() {
  OSVERSIONINFOEXW info;
  return GetVersionInfo(info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion > 4;
}

bool IsWindowsXPOrVista() {
  OSVERSIONINFOEXW info;
  if (!GetVersionInfo(info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
  if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1) return true;
  bool workstation = info.wProductType == VER_NT_WORKSTATION;
  if (info.dwMajorVersion == 5 && info.dwMinorVersion == 2 && workstation) {
    // The native architecture: a 32-bit process is told x86 by GetSystemInfo.
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    return system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  }
  return info.dwMajorVersion == 6 && info.dwMinorVersion == 0 && workstation;
}

HRESULT InitializeCom(void* reserved, DWORD concurrency) {
  // Kept loaded: COM stays initialised for the rest of the process.
  HMODULE ole = LoadLibraryW(L"ole32.dll");
  if (!ole) return E_FAIL;
  using InitEx = HRESULT(WINAPI*)(LPVOID, DWORD);
  using Init = HRESULT(WINAPI*)(LPVOID);
  if (auto initEx = reinterpret_cast<InitEx>(GetProcAddress(ole, "CoInitializeEx")))
    return initEx(reserved, IsWindowsNT() ? concurrency : COINIT_APARTMENTTHREADED);
  if (auto init = reinterpret_cast<Init>(GetProcAddress(ole, "CoInitialize"))) return init(reserved);
  return E_FAIL;
}

bool RebootSystem(UINT flags) {
  try {
    return OstraToolbox::ShutdownSystem(flags, true);
  } catch (...) {
    return false;
  }
}

CStringW GetCrtLocaleName(LCID locale) {
  CStringW name;
  name.Format(L"%s_%s.%04d", LocaleText(locale, LOCALE_SENGLANGUAGE).GetString(),
              LocaleText(locale, LOCALE_SENGCOUNTRY).GetString(),
              static_cast<int>(OstraToolbox::GetCodePageForLocale(locale)));
  return name;
}

bool FileExists(const wchar_t* path) {
  if (!path) return false;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool IsDirectoryAccessible(const wchar_t* path) {
  if (!path || !path[0]) return false;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Listing the folder needs the access that entering it needs.
  CStringW pattern(path);
  if (pattern[pattern.GetLength() - 1] != L'\\' && pattern[pattern.GetLength() - 1] != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    return true;
  }
  return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_NO_MORE_FILES;
}

CurrentDirectoryRestorer::CurrentDirectoryRestorer() {
  wchar_t* buffer = m_saved.GetBuffer(MAX_PATH);
  DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
  m_saved.ReleaseBuffer(n <= MAX_PATH ? static_cast<int>(n) : 0);
}

CurrentDirectoryRestorer::~CurrentDirectoryRestorer() {
  if (!m_saved.IsEmpty()) SetCurrentDirectoryW(m_saved);
}

CStringW MakeAbsolutePath(const wchar_t* baseFolder, const wchar_t* relativePath) {
  if (!baseFolder || !relativePath) return CStringW();
  // Joined as text, then normalised: a fully qualified text does not
  // depend on the current directory, so nothing is switched.
  CStringW joined;
  CStringW base(baseFolder);
  if (IsAbsoluteText(relativePath)) {
    joined = relativePath;
  } else if (relativePath[0] == L'\\' || relativePath[0] == L'/') {
    joined = RootOf(base) + relativePath;
  } else if (relativePath[0] && relativePath[1] == L':') {
    // Drive-relative: against the base when it is on that drive.
    if (base.GetLength() >= 2 && base[1] == L':' && std::towupper(static_cast<wint_t>(base[0])) == std::towupper(static_cast<wint_t>(relativePath[0])))
      joined = base + L'\\' + (relativePath + 2);
    else
      joined = relativePath;
  } else {
    joined = base;
    if (!joined.IsEmpty() && joined[joined.GetLength() - 1] != L'\\' && joined[joined.GetLength() - 1] != L'/')
      joined += L'\\';
    joined += relativePath;
  }
  wchar_t buffer[MAX_PATH];
  DWORD n = GetFullPathNameW(joined, MAX_PATH, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH) return CStringW();
  return CStringW(buffer, static_cast<int>(n));
}

bool ExtractFromCabinet(const wchar_t* cabinet, const wchar_t* folder) {
  if (!cabinet || !folder) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  CMsiDecompressor decompressor(nullptr);
  if (!decompressor.Create()) return false;
  bool ok = decompressor.Extract(cabinet, folder);
  decompressor.Destroy();
  return ok;
}

HWND GetTopLevelParent(HWND window) {
  for (HWND parent = window ? GetParent(window) : nullptr; parent; parent = GetParent(parent)) window = parent;
  return window;
}

void FlashTaskbarWindow(HWND window, UINT count) {
  if (HMODULE user = LoadLibraryW(L"user32.dll")) {
    using FlashEx = BOOL(WINAPI*)(PFLASHWINFO);
    auto flashEx = reinterpret_cast<FlashEx>(GetProcAddress(user, "FlashWindowEx"));
    if (flashEx) {
      FLASHWINFO info{sizeof(FLASHWINFO), window, FLASHW_ALL, count, 0};
      flashEx(&info);
    }
    FreeLibrary(user);
    if (flashEx) return;
  }
  FlashWindow(window, TRUE);
}

bool PixelsToDialogUnits(HWND window, RECT* rect) {
  if (!rect) return false;
  RECT units{0, 0, 1000, 1000};
  if (!MapDialogRect(window, &units)) return false;
  int width = units.right - units.left;
  int height = units.bottom - units.top;
  if (width <= 0 || height <= 0) return false;
  rect->left = MulDiv(rect->left, 1000, width);
  rect->right = MulDiv(rect->right, 1000, width);
  rect->top = MulDiv(rect->top, 1000, height);
  rect->bottom = MulDiv(rect->bottom, 1000, height);
  return true;
}

void WindowPlacementSaver::Save(HWND window, HWND target) {
  m_window = window;
  m_target = target;
  m_placement = WINDOWPLACEMENT{};
  m_placement.length = sizeof(WINDOWPLACEMENT);
  GetWindowPlacement(window, &m_placement);
  m_flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW;
  if (window != GetTopLevelParent(GetForegroundWindow())) m_flags |= SWP_NOACTIVATE;
  // The first visible window above, other than the target; a topmost window
  // ends the walk even when it is hidden or the target.
  m_insertAfter = nullptr;
  for (HWND above = GetWindow(window, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
    if (!IsWindow(above)) continue;
    bool usable = above != target && IsWindowVisible(above);
    if (usable || (GetWindowLongW(above, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
      m_insertAfter = above;
      break;
    }
  }
}

void WindowPlacementSaver::Restore(bool show) {
  if (!m_target) return;
  SetWindowPos(m_target, m_insertAfter, 0, 0, 0, 0, m_flags);
  WINDOWPLACEMENT placement = m_placement;
  // The recorded position with the target's own size.
  WINDOWPLACEMENT own{};
  own.length = sizeof(WINDOWPLACEMENT);
  if (GetWindowPlacement(m_target, &own)) {
    const RECT& mine = own.rcNormalPosition;
    RECT& at = placement.rcNormalPosition;
    at.right = at.left + (mine.right - mine.left);
    at.bottom = at.top + (mine.bottom - mine.top);
  }
  if (show) {
    // Shown again without activating it; a normal window is reported as
    // SW_SHOWNORMAL, which would activate it.
    switch (placement.showCmd) {
      case SW_HIDE: placement.showCmd = SW_SHOWNOACTIVATE; break;
      case SW_SHOWMINIMIZED: placement.showCmd = SW_SHOWMINNOACTIVE; break;
      case SW_SHOWNORMAL: placement.showCmd = SW_SHOWNOACTIVATE; break;
      case SW_SHOW: placement.showCmd = SW_SHOWNA; break;
      default: break;
    }
  } else {
    placement.showCmd = SW_HIDE;
  }
  SetWindowPlacement(m_target, &placement);
  if (!(m_flags & SWP_NOACTIVATE)) SetForegroundWindow(m_target);
}

HGLOBAL LoadResourceFromModule(HMODULE module, UINT id) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  return resource ? LoadResource(module, resource) : nullptr;
}

HMODULE CurrentResourceModule() {
  ApplicationHooks hooks = Hooks();
  HMODULE module = hooks.resourceModule ? hooks.resourceModule() : nullptr;
  return module ? module : GetModuleHandleW(nullptr);
}

HGLOBAL LoadAppResource(const wchar_t* name) {
  HMODULE module = CurrentResourceModule();
  HRSRC resource = FindResourceW(module, name, RT_DIALOG);
  return resource ? LoadResource(module, resource) : nullptr;
}

void PreloadImagePages(void*) {}

DWORD RemoveResumeAfterRebootValue() {
  std::wstring message;
  DWORD result = RebootRestartScheduler::DeleteRestartKey(kResumeValueName, message);
  if (!message.empty()) WriteApplicationLog(result != ERROR_SUCCESS ? 2 : 16, 0, message.c_str());
  return result;
}

bool GetCommandLineProperty(const wchar_t* name, CStringW& value) {
  value.Empty();
  if (!name || !name[0]) return false;
  ApplicationHooks hooks = Hooks();
  CStringW key(name);
  for (auto source : {hooks.commandLineProperties, hooks.mergedProperties}) {
    const PropertyMap* properties = source ? source() : nullptr;
    if (!properties) continue;
    auto it = properties->find(key);
    if (it != properties->end()) {
      value = it->second;
      return true;
    }
  }
  return false;
}

unsigned long long AdjustCostForClusterSize(unsigned long long cost, unsigned long long clusterSize,
                                            unsigned long long fileCount) {
  unsigned long long bytes = cost * 4096ULL;
  if (clusterSize > 4096) bytes += fileCount * (clusterSize - 4096);
  return bytes;
}
