#include "toolbox/dynamic_lib.h"

#include <cstring>
#include <cwchar>

#include "logging/errors.h"

namespace OstraToolbox {

namespace {

// Copies at most capacity - 1 characters and terminates.
template <typename Char>
bool CopyBounded(Char* target, size_t capacity, const Char* source) {
  size_t n = 0;
  for (; source[n]; ++n)
    if (n + 1 >= capacity) {
      target[0] = Char(0);
      return false;
    }
  std::memcpy(target, source, (n + 1) * sizeof(Char));
  return true;
}

}  // namespace

// ---- DynamicLib ----

DynamicLib::DynamicLib(const wchar_t* fileName) {
  m_name[0] = L'\0';
  if (fileName) CopyBounded(m_name, MAX_PATH, fileName);
}

DynamicLib::~DynamicLib() {
  if (HMODULE module = m_module.load()) FreeLibrary(module);
}

HMODULE DynamicLib::Load(const wchar_t* folder) {
  if (HMODULE module = m_module.load(std::memory_order_acquire)) return module;
  wchar_t path[MAX_PATH];
  HMODULE loaded = nullptr;
  if (folder) {
    // The folder and the name joined by one backslash.
    size_t length = std::wcslen(folder);
    bool slash = length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/');
    if (length + (slash ? 0 : 1) + std::wcslen(m_name) < MAX_PATH) {
      std::wcscpy(path, folder);
      if (!slash && length > 0) std::wcscat(path, L"\\");
      std::wcscat(path, m_name);
      loaded = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
      CopyBounded(path, MAX_PATH, folder);
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
    }
  } else {
    std::wcscpy(path, m_name);
    loaded = LoadLibraryW(m_name);
  }
  if (!loaded) {
    ReportError(kErrorWindows, L"OstraToolbox: Dynamic library %s was not loaded.", path);
    return nullptr;
  }
  // Two first loads may race: the first stored handle wins and the other
  // reference is given back.
  HMODULE expected = nullptr;
  if (!m_module.compare_exchange_strong(expected, loaded, std::memory_order_acq_rel)) {
    FreeLibrary(loaded);
    return expected;
  }
  return loaded;
}

HMODULE DynamicLib::GetModule() const { return m_module.load(std::memory_order_acquire); }

void DynamicLib::SetModule(HMODULE module) { m_module.store(module, std::memory_order_release); }

// ---- Lookup ----

uintptr_t GetDynamicProcAddress(DynamicLib& library, const char* name, bool required) {
  // A module search selects its module without loading: ask the library
  // for its module after Load.
  library.Load(nullptr);
  if (HMODULE module = library.GetModule()) {
    if (FARPROC address = GetProcAddress(module, name)) return reinterpret_cast<uintptr_t>(address);
  }
  static const wchar_t kMissing[] = L"OstraToolbox: Dynamic library function %hs was not loaded from library %s.";
  if (required)
    ReportError(kErrorWindows, kMissing, name, library.GetName());
  else
    AddMessageToDebugLog(kMissing, name, library.GetName());
  return kMissingFunction;
}

// ---- DynamicFuncBase ----

DynamicFuncBase::DynamicFuncBase(DynamicLib* library, const char* name) : m_library(library) {
  m_name[0] = '\0';
  if (name) SetName(name);
}

void DynamicFuncBase::SetName(const char* name) {
  ScopedCriticalSection guard(m_lock);
  if (!CopyBounded(m_name, MAX_PATH, name))
    ReportError(kErrorBadCall, L"OstraToolbox: Function name %hs is too long.", name);
}

bool DynamicFuncBase::IsAvailable() {
  if (m_address.load(std::memory_order_acquire) == 0) {
    ScopedCriticalSection guard(m_lock);
    if (m_address.load(std::memory_order_relaxed) == 0)
      m_address.store(GetDynamicProcAddress(*m_library, m_name, false), std::memory_order_release);
  }
  return m_address.load(std::memory_order_acquire) != kMissingFunction;
}

uintptr_t DynamicFuncBase::Get() {
  uintptr_t address = m_address.load(std::memory_order_acquire);
  if (address != 0 && address != kMissingFunction) return address;
  ScopedCriticalSection guard(m_lock);
  address = m_address.load(std::memory_order_relaxed);
  if (address == 0 || address == kMissingFunction) {
    address = GetDynamicProcAddress(*m_library, m_name, true);
    m_address.store(address, std::memory_order_release);
  }
  return address;
}

// ---- The process-wide bindings, in the order they must be created ----

namespace Bindings {
DynamicLib kernel32(L"kernel32.dll");
DynamicLib shlwapi(L"shlwapi.dll");
DynamicLib psapi(L"psapi.dll");
DynamicFunc<int> EnumProcessModules(&psapi, "EnumProcessModules");
DynamicFunc<int> SetDefaultDllDirectories(&kernel32, "SetDefaultDllDirectories");
DynamicSdkFunc<int> CopyFileEx(&kernel32, "CopyFileEx");
DynamicSdkFunc<int> MoveFileWithProgress(&kernel32, "MoveFileWithProgress");
DynamicSdkFunc<wchar_t*> PathAddBackslash(&shlwapi, "PathAddBackslash");
DynamicSdkFunc<int> GetVolumePathName(&kernel32, "GetVolumePathName");
DynamicSdkFunc<int> PathIsRelative(&shlwapi, "PathIsRelative");
DynamicSdkFunc<wchar_t*> PathRemoveBackslash(&shlwapi, "PathRemoveBackslash");
DynamicSdkFunc<long> UrlEscape(&shlwapi, "UrlEscape");
DynamicSdkFunc<int> PathIsUNC(&shlwapi, "PathIsUNC");
DynamicSdkFunc<int> GetModuleHandleEx(&kernel32, "GetModuleHandleEx");
DynamicSdkFunc<unsigned int> PathGetCharType(&shlwapi, "PathGetCharType");
DynamicLib version(L"version.dll");
DynamicSdkFunc<unsigned long> GetFileVersionInfoSize(&version, "GetFileVersionInfoSize");
DynamicSdkFunc<int> GetFileVersionInfo(&version, "GetFileVersionInfo");
DynamicSdkFunc<int> VerQueryValue(&version, "VerQueryValue");
}  // namespace Bindings

// ---- Operations whose point is a binding with a fallback ----

bool LockDownDefaultDllDirectories() {
  static const wchar_t kName[] = L"OstraToolbox::LockDownDefaultDllDirectories";
  if (!Bindings::SetDefaultDllDirectories.IsAvailable()) {
    AddMessageToDebugLog(
        L"OstraToolbox: %s could not change default DLL directories because SetDefaultDllDirectories() not "
        L"available on this system - skipping",
        kName);
    return false;
  }
  using Fn = BOOL(WINAPI*)(DWORD);
  if (Bindings::SetDefaultDllDirectories.As<Fn>()(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS))
    return true;
  AddMessageToDebugLog(L"OstraToolbox: %s failed to set default DLL directories. Last error %lx", kName,
                       static_cast<unsigned long>(GetLastError()));
  return false;
}

void PathAddBackslashInPlace(wchar_t* path) {
  if (!path || !path[0]) return;
  if (Bindings::PathAddBackslash.IsAvailable()) {
    Bindings::PathAddBackslash.As<LPWSTR(WINAPI*)(LPWSTR)>()(path);
    return;
  }
  // The buffer holds MAX_PATH characters with the terminator.
  size_t length = std::wcslen(path);
  if (path[length - 1] != L'\\' && length + 1 < MAX_PATH) {
    path[length] = L'\\';
    path[length + 1] = L'\0';
  }
}

bool IsUncPath(const wchar_t* path) {
  if (!path) return false;
  if (Bindings::PathIsUNC.IsAvailable()) return Bindings::PathIsUNC.As<BOOL(WINAPI*)(LPCWSTR)>()(path) == 1;
  return path[0] == L'\\' && path[1] == L'\\' && std::wcschr(path + 2, L'\\') != nullptr;
}

UINT GetPathCharType(const wchar_t* path) {
  if (!path || !path[0]) return 3;
  if (Bindings::PathGetCharType.IsAvailable())
    return Bindings::PathGetCharType.As<UINT(WINAPI*)(WCHAR)>()(path[0]);
  wchar_t c = path[0];
  if (c < 0x20 || c == L'"' || c == L'<' || c == L'>' || c == L'|') return 0;
  if (c == L' ' || c == L',' || c == L';') return 1;
  if (c == L'*' || c == L'?') return 4;
  if (c == L':' || c == L'\\' || c == L'/') return 8;
  return 3;
}

}  // namespace OstraToolbox
