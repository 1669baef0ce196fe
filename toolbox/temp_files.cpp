#include "toolbox/temp_files.h"

#include <cwchar>
#include <cwctype>
#include <mutex>
#include <random>

#include "logging/errors.h"
#include "logging/output.h"
#include "logging/string_block.h"
#include "toolbox/dynamic_lib.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_primitives.h"
#include "toolbox/locale.h"
#include "toolbox/module_handle.h"
#include "toolbox/registry_wrappers.h"
#include "toolbox/retry_ops.h"
#include "toolbox/text_conversion.h"

namespace OstraToolbox {

// ---- Temporary file ----

TemporaryFile::~TemporaryFile() {
  if (IsEmpty()) return;
  if (!DeleteFileW(GetPath()))
    AddMessageToDebugLog(L"Could not delete the temporary file %s: error %lu", GetPath(),
                         static_cast<unsigned long>(GetLastError()));
  Clear();
}

TemporaryFile& TemporaryFile::Create() {
  if (!IsEmpty()) return *this;
  wchar_t folder[MAX_PATH] = {};
  if (GetTempPathW(MAX_PATH, folder) == 0) ReportLastWindowsError(L"GetTempPath");
  wchar_t name[MAX_PATH] = {};
  if (GetTempFileNameW(folder, L"zqi", 0, name) == 0) ReportLastWindowsError(L"GetTempFileName");
  Assign(name, 0);
  return *this;
}

TemporaryFile& TemporaryFile::CopyFrom(const StrictPath& source) {
  Create();
  if (!OstraCopyFile(source.GetPath(), GetPath(), false)) ReportLastWindowsError(L"OstraCopyFile");
  SetFileAttributesW(GetPath(), FILE_ATTRIBUTE_NORMAL);
  return *this;
}

// ---- Unique temporary folder ----

namespace {

// Names must not be guessable from the process id alone.
unsigned DrawNumber() {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  return generator() & 0x7FFFFFFFu;
}

}  // namespace

void CreateUniqueTempDirectory(const wchar_t* prefix, StrictPath& out) {
  StrictPath folder(StrictPath::kFolder);
  {
    StrictPathBuffer buffer(folder, StrictPath::kFolder);
    if (GetTempPathW(static_cast<DWORD>(StrictPathBuffer::Capacity()), buffer.Get()) == 0) buffer.Get()[0] = L'\0';
  }
  if (folder.IsEmpty()) ReportLastWindowsError(L"GetTempPath");
  CreateDirectoryRecurse(folder);
  for (int attempt = 0;; ++attempt) {
    std::wstring name = std::wstring(prefix ? prefix : L"") +
                        FormatString(L"%d-%d", static_cast<int>(GetCurrentProcessId()), static_cast<int>(DrawNumber()));
    out = folder;
    out.Append(name.c_str(), StrictPath::kFolder);
    // Created here and now, or not at all: a folder someone else made is
    // never taken over.
    if (CreateDirectoryW(out.GetPath(), nullptr)) return;
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS || attempt >= 100) {
      SetLastError(error);
      ReportLastWindowsError(L"CreateDirectory");
    }
  }
}

// ---- Shared folder ----

void GetZQSharedDir(StrictPath& out, bool raiseOnFailure) {
  ScopedErrorReport report(kKindError, kErrorWindows, FormatResourceString(9139), FormatResourceString(9304),
                           FormatString(L"OstraToolbox: Unable to get ZQ Shared dir.", L"OstraToolbox::GetZQSharedDir"));
  HKEY key = nullptr;
  LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Common\\Installer", 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) {
    out.ChangeAttributes(StrictPath::kFolder, StrictPath::kKindMask);
    if (raiseOnFailure) RaiseWindowsError(static_cast<DWORD>(opened), L"RegOpenKeyEx");
    return;
  }
  LSTATUS result;
  std::wstring text;
  {
    RegistryValue value(key, L"ZQSHAREDDIR");
    result = value.GetResult();
    if (result == ERROR_SUCCESS) text = value.GetString();
  }
  // The value holds a folder path that fits a strict path.
  if (result == ERROR_SUCCESS && text.size() >= StrictPath::kCapacity) result = ERROR_MORE_DATA;
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || text.empty()) {
    out.ChangeAttributes(StrictPath::kFolder, StrictPath::kKindMask);
    if (raiseOnFailure) RaiseWindowsError(static_cast<DWORD>(result), L"RegQueryValueEx");
    return;
  }
  out.Assign(text.c_str(), StrictPath::kFolder);
}

// ---- Rights ----

namespace {

// The security functions of advapi32, bound at run time.
struct Trustee {
  void* multipleTrustee;
  int multipleTrusteeOperation;
  int form;  // 1: by name
  int type;  // 5: well-known group
  const wchar_t* name;
};
struct ExplicitAccess {
  DWORD permissions;
  int mode;  // 1: grant
  DWORD inheritance;
  Trustee trustee;
};

constexpr int kFileObject = 1;
constexpr DWORD kDaclInformation = 0x4;
constexpr DWORD kUnprotectedDacl = 0x20000000;
constexpr DWORD kReadAndExecute = 0x1200A9;
constexpr DWORD kInheritToAll = 0x1 | 0x2;  // objects and containers

DynamicLib advapi32(L"advapi32.dll");
DynamicSdkFunc<DWORD> GetNamedSecurityInfo(&advapi32, "GetNamedSecurityInfo");
DynamicSdkFunc<DWORD> SetEntriesInAcl(&advapi32, "SetEntriesInAcl");
DynamicSdkFunc<DWORD> SetNamedSecurityInfo(&advapi32, "SetNamedSecurityInfo");

DWORD GrantReadAndExecute(const wchar_t* path) {
  if (!GetNamedSecurityInfo.IsAvailable() || !SetEntriesInAcl.IsAvailable() || !SetNamedSecurityInfo.IsAvailable())
    return ERROR_PROC_NOT_FOUND;
  void* oldAcl = nullptr;
  void* descriptor = nullptr;
  DWORD error = GetNamedSecurityInfo.As<DWORD(WINAPI*)(LPCWSTR, int, DWORD, void**, void**, void**, void**, void**)>()(
      path, kFileObject, kDaclInformation, nullptr, nullptr, &oldAcl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return error;
  ExplicitAccess access{kReadAndExecute, 1, kInheritToAll,
                        {nullptr, 0, 1, 5, L"NT AUTHORITY\\Authenticated Users"}};
  void* newAcl = nullptr;
  error = SetEntriesInAcl.As<DWORD(WINAPI*)(ULONG, ExplicitAccess*, void*, void**)>()(1, &access, oldAcl, &newAcl);
  if (error == ERROR_SUCCESS) {
    error = SetNamedSecurityInfo.As<DWORD(WINAPI*)(LPWSTR, int, DWORD, void*, void*, void*, void*)>()(
        const_cast<LPWSTR>(path), kFileObject, kDaclInformation | kUnprotectedDacl, nullptr, nullptr, newAcl,
        nullptr);
    LocalFree(newAcl);
  }
  LocalFree(descriptor);
  return error;
}

}  // namespace

bool SetPermissions(std::wstring path) {
  DWORD error = ERROR_SUCCESS;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = GetLastError();
  } else {
    try {
      error = GrantReadAndExecute(path.c_str());
    } catch (...) {
      HandleCurrentException();
      error = ERROR_PROC_NOT_FOUND;
    }
  }
  if (error == ERROR_SUCCESS) return true;
  if (error == ERROR_FILE_NOT_FOUND)
    AddMessageToDebugLog(L"SetPermissions: File not found for setting permissions: %s", path.c_str());
  else
    AddMessageToDebugLog(L"SetPermissions: Unknown error setting file permissions: %s, ERROR CODE %d", path.c_str(),
                         static_cast<int>(error));
  return false;
}

// ---- Folder check ----

namespace {

const wchar_t* const kReservedNames[] = {L"CON",  L"PRN",  L"AUX",  L"CLOCK$", L"NUL",  L"COM1", L"COM2", L"COM3",
                                         L"COM4", L"COM5", L"COM6", L"COM7",   L"COM8", L"COM9", L"LPT1", L"LPT2",
                                         L"LPT3", L"LPT4", L"LPT5", L"LPT6",   L"LPT7", L"LPT8", L"LPT9"};

template <typename... Args>
void Message(std::wstring& out, UINT id, Args... args) {
  std::wstring tmpl;
  LoadResourceString(GetCurrentModuleHandle(), id, tmpl, GetLanguageId(), true, nullptr);
  if (FormatMessageString(out, tmpl.c_str(), args...) < 0) out = tmpl;
}

bool IsReserved(const std::wstring& element) {
  std::wstring stem = element.substr(0, element.rfind(L'.'));
  for (const wchar_t* name : kReservedNames)
    if (_wcsicmp(stem.c_str(), name) == 0) return true;
  return false;
}

bool HasRefusedCharacter(const std::wstring& element) {
  for (wchar_t c : element)
    if (c < 32 || std::wcschr(L"/:*?\"<>|", c)) return true;
  return false;
}

void CutTrailingBackslash(std::wstring& text) {
  if (!text.empty() && text.back() == L'\\') text.pop_back();
}

}  // namespace

DWORD ValidateDirectoryPath(const wchar_t* path, std::wstring& message) {
  if (!path || !*path) return ERROR_INVALID_DATA;
  const std::wstring whole = path;
  if (whole.size() > MAX_PATH) {
    Message(message, 9503, path);
    return ERROR_DIRECTORY;
  }
  std::wstring root;
  if (whole.size() >= 2 && whole[1] == L':') {
    root = whole.substr(0, 3);
    if (root.size() < 3 || root[2] != L'\\') root = whole.substr(0, 2) + L"\\";
  } else if (whole.compare(0, 2, L"\\\\") == 0) {
    size_t server = whole.find(L'\\', 2);
    size_t share = server == std::wstring::npos ? server : whole.find(L'\\', server + 1);
    root = share == std::wstring::npos ? whole : whole.substr(0, share + 1);
    if (root.back() != L'\\') root += L'\\';
  } else {
    Message(message, 9504, path);
    return ERROR_INVALID_NAME;
  }
  DWORD maxComponent = 0, flags = 0;
  {
    CriticalErrorModeGuard mode;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &maxComponent, &flags, nullptr, 0)) {
      DWORD error = GetLastError();
      if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DATA) error = ERROR_INVALID_DRIVE;
      Message(message, 9504, root.c_str());
      return error;
    }
  }
  std::wstring current = whole;
  CutTrailingBackslash(current);
  CutTrailingBackslash(root);
  while (_wcsicmp(current.c_str(), root.c_str()) != 0) {
    size_t slash = current.rfind(L'\\');
    std::wstring element = slash == std::wstring::npos ? current : current.substr(slash + 1);
    if (IsReserved(element)) {
      Message(message, 9505, element.c_str());
      return ERROR_DIRECTORY;
    }
    DWORD attributes = GetFileAttributesW(current.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Message(message, 9504, current.c_str());
      return ERROR_DIRECTORY;
    }
    if (HasRefusedCharacter(element)) {
      Message(message, 9506, element.c_str());
      return ERROR_DIRECTORY;
    }
    if (slash == std::wstring::npos) break;
    current.erase(slash);
  }
  UINT codePage = GetCodePageForLocale(GetSystemDefaultLCID());
  if (HasUnmappableCharacters(path, codePage)) {
    std::wstring language;
    GetLanguageDisplayName(LANGIDFROMLCID(GetUserDefaultLCID()), language);
    Message(message, 9507, path, language.c_str());
    return ERROR_DIRECTORY;
  }
  if (DirectoryExists(path)) return ERROR_SUCCESS;
  Message(message, 9504, path);
  return ERROR_PATH_NOT_FOUND;
}

}  // namespace OstraToolbox
