#include "toolbox/path_utils.h"

#include <cwctype>
#include <string>
#include <vector>

#include "toolbox/app_utils.h"
#include "toolbox/locale.h"
#include "toolbox/system_errors.h"

namespace {

// Message ids of the destination-folder check.
const UINT kPathTooLong = 51320;
const UINT kPathNotValid = 51801;
const UINT kReservedWord = 51323;
const UINT kInvalidCharacter = 51324;
const UINT kNotInSystemCodePage = 11013;

// The program's text of the id with %1 and %2 filled: from the current
// resource module (a language module) when it holds the id.
CStringW LoadMessage(UINT id, const wchar_t* first, const wchar_t* second = L"") {
  CStringW format;
  HMODULE module = CurrentResourceModule();
  if (!(module && format.LoadString(module, id)) && !format.LoadString(id)) return CStringW();
  DWORD_PTR args[2] = {reinterpret_cast<DWORD_PTR>(first ? first : L""),
                       reinterpret_cast<DWORD_PTR>(second ? second : L"")};
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           format.GetString(), 0, 0, reinterpret_cast<LPWSTR>(&text), 0,
                           reinterpret_cast<va_list*>(args));
  CStringW message = n && text ? CStringW(text, static_cast<int>(n)) : format;
  if (text) LocalFree(text);
  return message;
}

[[noreturn]] void Refuse(DWORD code, UINT id, const wchar_t* first, const wchar_t* second = L"") {
  throw WindowsError(code, LoadMessage(id, first, second));
}

bool IsReservedDeviceName(const CStringW& name) {
  static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"CLOCK$", L"NUL"};
  for (const wchar_t* reserved : kNames)
    if (name.CompareNoCase(reserved) == 0) return true;
  if (name.GetLength() == 4 && name[3] >= L'1' && name[3] <= L'9') {
    CStringW stem = name.Left(3);
    return stem.CompareNoCase(L"COM") == 0 || stem.CompareNoCase(L"LPT") == 0;
  }
  return false;
}

// The path in the code page, sized by a first call: a double-byte page may
// need more bytes than the path has characters.
bool ConvertsWithoutLoss(const CStringW& path, UINT codePage) {
  int size = WideCharToMultiByte(codePage, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  std::vector<char> bytes(static_cast<size_t>(size));
  if (WideCharToMultiByte(codePage, 0, path, -1, bytes.data(), size, nullptr, nullptr) <= 0) return false;
  return std::string(bytes.data()).find('?') == std::string::npos;
}

}  // namespace

void ValidateInstallPath(const wchar_t* text) {
  if (!text || !text[0]) return;
  CStringW path(text);
  if (path.GetLength() > MAX_PATH) Refuse(ERROR_DIRECTORY, kPathTooLong, path);

  CStringW root;
  if (path.GetLength() >= 2 && path[1] == L':') {
    root = path.Left(3);
  } else {
    if (path.GetLength() < 2 || path[0] != L'\\' || path[1] != L'\\')
      Refuse(ERROR_INVALID_NAME, kPathNotValid, path);
    int server = path.Find(L'\\', 2);
    int share = server < 0 ? -1 : path.Find(L'\\', server + 1);
    root = share < 0 ? path : path.Left(share + 1);
  }
  AddTrailingBackslash(root);

  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)) {
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DATA) error = ERROR_INVALID_DRIVE;
    Refuse(error, kPathNotValid, root);
  }

  // Element by element from the last; what is left shrinks towards the root.
  CStringW left = path;
  RemoveTrailingBackslash(left);
  CStringW rootStem = root;
  RemoveTrailingBackslash(rootStem);
  while (left.GetLength() > rootStem.GetLength()) {
    int slash = left.ReverseFind(L'\\');
    if (slash < 0) break;
    CStringW element = left.Mid(slash + 1);
    int dot = element.ReverseFind(L'.');
    if (IsReservedDeviceName(dot < 0 ? element : element.Left(dot))) Refuse(ERROR_DIRECTORY, kReservedWord, element);
    DWORD attributes = GetFileAttributesW(left);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      Refuse(ERROR_DIRECTORY, kPathNotValid, left);
    if (element.FindOneOf(L"/:*?\"<>|") >= 0) Refuse(ERROR_DIRECTORY, kInvalidCharacter, element);
    for (int i = 0; i < element.GetLength(); ++i)
      if (element[i] < 32) Refuse(ERROR_DIRECTORY, kInvalidCharacter, element);
    left = left.Left(slash);
  }

  if (!ConvertsWithoutLoss(path, OstraToolbox::GetCodePageForLocale(GetSystemDefaultLCID()))) {
    std::wstring language;
    OstraToolbox::GetLanguageDisplayName(GetUserDefaultLangID(), language);
    Refuse(ERROR_DIRECTORY, kNotInSystemCodePage, path, language.c_str());
  }

  if (!IsDirectoryAccessible(path)) Refuse(ERROR_PATH_NOT_FOUND, kPathNotValid, path);
}

bool GetVolumePath(const wchar_t* path, CStringW& volume) {
  int length = path ? static_cast<int>(wcslen(path)) : 0;
  if (length < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (IsWindows2000OrLater()) {
    if (HMODULE kernel = LoadLibraryW(L"kernel32.dll")) {
      using VolumePathName = BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
      auto query = reinterpret_cast<VolumePathName>(GetProcAddress(kernel, "GetVolumePathNameW"));
      if (query) {
        DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr) + 1;
        BOOL ok = query(path, volume.GetBuffer(static_cast<int>(size)), size);
        DWORD error = GetLastError();
        volume.ReleaseBuffer(ok ? -1 : 0);
        FreeLibrary(kernel);
        if (!ok) {
          SetLastError(error);
          return false;
        }
        AddTrailingBackslash(volume);
        return true;
      }
      FreeLibrary(kernel);
    }
  }
  if (path[1] == L':') {
    volume = CStringW(path, 2) + L'\\';
    return true;
  }
  if (path[0] == L'\\' && path[1] == L'\\') {
    if (length < 3) return false;
    const wchar_t* server = wcschr(path + 2, L'\\');
    if (!server) return false;
    const wchar_t* share = wcschr(server + 1, L'\\');
    volume = share ? CStringW(path, static_cast<int>(share - path)) : CStringW(path);
    volume += L'\\';
    return true;
  }
  return false;
}

namespace {

// The whole value, however long; false when the variable is not set.
bool ReadEnvironmentValue(const CStringW& name, CStringW& value) {
  DWORD room = MAX_PATH;
  for (;;) {
    DWORD n = GetEnvironmentVariableW(name, value.GetBuffer(static_cast<int>(room)), room);
    if (n == 0) {
      value.ReleaseBuffer(0);
      return false;
    }
    if (n < room) {
      value.ReleaseBuffer(static_cast<int>(n));
      return true;
    }
    value.ReleaseBuffer(0);
    room = n;  // the size needed, terminator included
  }
}

}  // namespace

void ExpandEnvironmentReferences(CStringW& text) {
  int from = 0;
  for (;;) {
    int open = text.Find(L'%', from);
    if (open < 0) return;
    int close = text.Find(L'%', open + 1);
    if (close < 0) return;
    CStringW value;
    if (ReadEnvironmentValue(text.Mid(open + 1, close - open - 1), value)) {
      text = text.Left(open) + value + text.Mid(close + 1);
      from = open + value.GetLength();
    } else {
      from = close;
    }
  }
}

void AddTrailingBackslash(CStringW& text) {
  if (!text.IsEmpty() && text[text.GetLength() - 1] != L'\\') text += L'\\';
}

void RemoveTrailingBackslash(CStringW& text) {
  if (!text.IsEmpty() && text[text.GetLength() - 1] == L'\\') text.Truncate(text.GetLength() - 1);
}

void RemoveLeadingBackslash(CStringW& text) {
  if (!text.IsEmpty() && text[0] == L'\\') text.Delete(0);
}

bool ContainsNoLowercase(const wchar_t* text) {
  for (const wchar_t* p = text; p && *p; ++p)
    if (std::iswlower(static_cast<wint_t>(*p))) return false;
  return true;
}

bool IsAllUppercase(const wchar_t* text) {
  for (const wchar_t* p = text; p && *p; ++p)
    if (std::iswalpha(static_cast<wint_t>(*p)) && !std::iswupper(static_cast<wint_t>(*p))) return false;
  return true;
}

int FindGuidSuffix(const wchar_t* name) {
  if (!name) return -1;
  CStringW whole(name);
  int dot = whole.ReverseFind(L'.');
  int position = dot < 0 ? 0 : dot + 1;
  CStringW suffix = whole.Mid(position).Left(36);
  suffix.MakeUpper();
  unsigned a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  if (swscanf(suffix, L"%8x_%4x_%4x_%4x_%4x%8x", &a, &b, &c, &d, &e, &f) != 6) return -1;
  CStringW guid;
  guid.Format(L"%08X_%04X_%04X_%04X_%04X%08X", a, b, c, d, e, f);
  return suffix.Find(guid) >= 0 ? position : -1;
}
