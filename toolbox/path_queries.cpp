#include "toolbox/path_queries.h"

#include <cwchar>
#include <cwctype>

#include "logging/errors.h"
#include "toolbox/dynamic_lib.h"
#include "toolbox/error_context.h"
#include "toolbox/file_primitives.h"

namespace OstraToolbox {

namespace {

const wchar_t kNullArgument[] = L"             Input path %s is NULL";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The dot that starts the extension of the last element, or null: a dot in
// a folder name earlier in the path is no extension.
const wchar_t* FindExtensionDot(const wchar_t* text) {
  const wchar_t* dot = nullptr;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p == L'.')
      dot = p;
    else if (IsSeparator(*p))
      dot = nullptr;
  }
  return dot;
}

const wchar_t* SkipDot(const wchar_t* extension) { return extension[0] == L'.' ? extension + 1 : extension; }

}  // namespace

// ---- Queries of the strict path ----

bool StrictPath::IsAbsolute() const {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::IsAbsolute");
  if (Bindings::PathIsRelative.IsAvailable())
    return Bindings::PathIsRelative.As<BOOL(WINAPI*)(LPCWSTR)>()(m_path) == 0;
  if (!m_path[0]) return false;
  return (m_path[0] == L'\\' && m_path[1] == L'\\') || m_path[1] == L':';
}

bool StrictPath::IsDriveLetter() const {
  ErrorContextScope guard(kErrorInFunctionNarrow, "OstraToolbox::StrictPath::IsDriveLetter");
  return m_path[0] && std::iswalpha(static_cast<wint_t>(m_path[0])) && m_path[1] == L':';
}

bool StrictPath::GetLocalDeviceName(std::wstring& out) const {
  ErrorContextScope guard(kErrorInFunctionNarrow, "OstraToolbox::StrictPath::GetLocalDeviceName");
  if (!IsDriveLetter()) return false;
  out.assign(m_path, 2);
  return true;
}

void StrictPath::GetVolume(bool useSystem) {
  static const wchar_t kName[] = L"OstraToolbox::StrictPath::GetVolume";
  if (!IsAbsolute()) {
    ReportError(kErrorInternal, L"OstraToolbox: Non-absolute path '%s' passed to %s", m_path, kName);
    return;
  }
  if (useSystem && Bindings::GetVolumePathName.IsAvailable()) {
    wchar_t volume[MAX_PATH] = {};
    if (!Bindings::GetVolumePathName.As<BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD)>()(m_path, volume, MAX_PATH)) {
      ReportLastWindowsError(L"GetVolumePathName");
      return;
    }
    Assign(volume, kFolder);
    return;
  }
  if (m_path[0] && m_path[1] == L':') {
    if (std::wcslen(m_path) > 3) m_path[3] = L'\0';
    return;
  }
  if (m_path[0] == L'\\' && m_path[1] == L'\\') {
    wchar_t* server = std::wcschr(m_path + 2, L'\\');
    wchar_t* share = server ? std::wcschr(server + 1, L'\\') : nullptr;
    if (share) {
      share[1] = L'\0';
      return;
    }
  }
  ReportError(kErrorInternal, L"OstraToolbox: Invalid path '%s' passed to %s", m_path, kName);
}

bool StrictPath::HasFileExtension(const wchar_t* extension) const {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::HasFileExtension");
  if (IsFolder()) {
    ReportError(kErrorInternal, L"             Cannot change extension of directory: %s", m_path);
    return false;
  }
  if (!extension) {
    ReportError(kErrorInternal, kNullArgument, L"extension");
    return false;
  }
  const wchar_t* dot = FindExtensionDot(m_path);
  return _wcsicmp(dot ? dot + 1 : L"", SkipDot(extension)) == 0;
}

void StrictPath::ChangeFileExtension(const wchar_t* extension) {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::ChangeFileExtension");
  if (IsFolder()) {
    ReportError(kErrorInternal, L"             Cannot change extension of directory: %s", m_path);
    return;
  }
  if (!extension) {
    ReportError(kErrorInternal, kNullArgument, L"extension");
    return;
  }
  extension = SkipDot(extension);
  const wchar_t* dot = FindExtensionDot(m_path);
  std::wstring result = dot ? std::wstring(m_path, dot - m_path + 1) : std::wstring(m_path) + L'.';
  result += extension;
  // An extension is part of the last element: a separator in it would move
  // the path elsewhere.
  if (std::wcspbrk(extension, L"\\/:")) {
    InputError(FormatResourceString(kIdInvalidCharacters, result.c_str()),
              FormatString(L"Invalid file extension '%s' for: %s", extension, m_path));
    return;
  }
  if (result.size() > kCapacity - 1) {
    InputError(FormatResourceString(kIdTooLong, result.c_str()),
              FormatString(L"Path too long: current length is %d; extension length is %d; MAX_PATH is %d",
                           static_cast<int>(std::wcslen(m_path)), static_cast<int>(std::wcslen(extension)),
                           static_cast<int>(kCapacity)));
    return;
  }
  std::wmemcpy(m_path, result.c_str(), result.size() + 1);
  Validate();
}

void StrictPath::RemoveFileExtension() {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::RemoveFileExtension");
  if (IsFolder()) {
    ReportError(kErrorInternal, L"             Cannot remove file extension of a directory: %s", m_path);
    return;
  }
  if (wchar_t* dot = const_cast<wchar_t*>(FindExtensionDot(m_path))) {
    *dot = L'\0';
    Validate();
  }
}

void StrictPath::GetFileExtension(std::wstring& out) const {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::GetFileExtension");
  if (IsFolder()) {
    ReportError(kErrorInternal, L"             Cannot get file extension of a directory: %s", m_path);
    return;
  }
  const wchar_t* dot = FindExtensionDot(m_path);
  out = dot ? dot + 1 : L"";
}

void StrictPath::RemoveTrailingBackslash(std::wstring& out) const {
  ErrorContextScope guard(kErrorInFunctionNarrow, "OstraToolbox::StrictPath::RemoveTrailingBackslash");
  if (!m_path[0]) return;
  wchar_t text[kCapacity];
  std::wmemcpy(text, m_path, std::wcslen(m_path) + 1);
  if (Bindings::PathRemoveBackslash.IsAvailable()) {
    Bindings::PathRemoveBackslash.As<LPWSTR(WINAPI*)(LPWSTR)>()(text);
  } else {
    size_t length = std::wcslen(text);
    if (text[length - 1] == L'\\' && length - 1 != 2) text[length - 1] = L'\0';
  }
  out = text;
}

void StrictPath::MakeAbsolute(DWORD attributes) {
  if (IsAbsolute()) return;
  StrictPath current;
  current.SetToCurrentDirectory();
  MakeAbsoluteFrom(current, attributes);
}

void StrictPath::MakeAbsoluteFrom(const StrictPath& base, DWORD attributes) {
  if (IsAbsolute()) return;
  StrictPath relative(*this);
  Assign(base.m_path, attributes);
  *this += relative;
}

void StrictPath::SetToCurrentDirectory() {
  StrictPathBuffer buffer(*this, kFolder);
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.Capacity()), buffer.Get());
  if (n == 0 || n >= buffer.Capacity()) {
    buffer.Get()[0] = L'\0';
    if (n == 0)
      ReportLastWindowsError(L"GetCurrentDirectory");
    else
      RaiseWindowsError(ERROR_FILENAME_EXCED_RANGE, L"GetCurrentDirectory");
  }
}

void StrictPath::GetCommonParent(const StrictPath& other, StrictPath& out) const {
  out.Clear();
  const wchar_t* a = m_path;
  const wchar_t* b = other.m_path;
  size_t startA = 0, startB = 0;
  const bool unc = a[0] == L'\\' && a[1] == L'\\';
  if (unc && !(b[0] == L'\\' && b[1] == L'\\')) return;
  // The first element of a UNC path is "\\server".
  size_t searchA = unc ? 2 : 0, searchB = unc ? 2 : 0;
  size_t common = 0;
  for (;;) {
    const wchar_t* endA = std::wcschr(a + searchA, L'\\');
    const wchar_t* endB = std::wcschr(b + searchB, L'\\');
    if (!endA || !endB) break;
    size_t lengthA = endA - (a + startA), lengthB = endB - (b + startB);
    if (lengthA != lengthB || _wcsnicmp(a + startA, b + startB, lengthA) != 0) break;
    common = endA - a + 1;
    startA = searchA = common;
    startB = searchB = endB - b + 1;
  }
  if (common == 0) return;
  std::wmemcpy(out.m_path, a, common);
  out.m_path[common] = L'\0';
  out.ReleaseBuffer(kFolder);
}

void StrictPath::GetNameInParent(StrictPath& out) const {
  out.Clear();
  StrictPath parent(*this);
  parent.GetParentDirectory();
  GetRelativePath(parent, out);
}

// ---- Free functions ----

void StripToFileName(wchar_t* buffer) {
  if (!buffer || !buffer[0]) return;
  const wchar_t* cut = std::wcsrchr(buffer, L'\\');
  if (!cut) cut = std::wcsrchr(buffer, L':');
  if (cut) std::wmemmove(buffer, cut + 1, std::wcslen(cut + 1) + 1);
}

void StripToExtension(wchar_t* buffer) {
  if (!buffer || !buffer[0]) return;
  const wchar_t* dot = FindExtensionDot(buffer);
  if (dot)
    std::wmemmove(buffer, dot + 1, std::wcslen(dot + 1) + 1);
  else
    buffer[0] = L'\0';
}

void UrlEscapeFunc(wchar_t* buffer) {
  if (!buffer) {
    ReportError(kErrorInternal, L"OstraToolbox: Passed NULL string to %s", L"UrlEscapeFunc");
    return;
  }
  const size_t length = wcsnlen(buffer, MAX_PATH);
  if (length >= MAX_PATH) {
    RaiseWindowsError(ERROR_INSUFFICIENT_BUFFER, L"UrlEscapeFunc");
    return;
  }
  const bool unc = IsUncPath(buffer);
  if (!unc && Bindings::UrlEscape.IsAvailable()) {
    wchar_t escaped[MAX_PATH];
    DWORD size = MAX_PATH;
    HRESULT result = Bindings::UrlEscape.As<HRESULT(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD, DWORD)>()(buffer, escaped, &size, 0);
    if (FAILED(result)) {
      RaiseWindowsError(static_cast<DWORD>(result), L"UrlEscapeFunc");
      return;
    }
    std::wmemcpy(buffer, escaped, wcsnlen(escaped, MAX_PATH - 1));
    buffer[wcsnlen(escaped, MAX_PATH - 1)] = L'\0';
    return;
  }
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring out;
  auto percent = [&out](unsigned byte) {
    out += L'%';
    out += kHex[(byte >> 4) & 15];
    out += kHex[byte & 15];
  };
  for (size_t i = 0; i < length; ++i) {
    wchar_t c = buffer[i];
    if (c == L'\\') {
      out += unc && i < 2 ? L'\\' : L'/';
    } else if (std::iswalnum(static_cast<wint_t>(c)) || c == L'.' || c == L'/' || c == L':' || c == L'_' ||
               (unc && !std::iswspace(static_cast<wint_t>(c)))) {
      out += c;
    } else if (static_cast<unsigned>(c) <= 0xFF) {
      percent(static_cast<unsigned>(c));
    } else {
      // Beyond Latin-1: each byte of the character's UTF-8 form.
      unsigned code = static_cast<unsigned>(c);
      if (code < 0x800) {
        percent(0xC0 | (code >> 6));
      } else if (code < 0x10000) {
        percent(0xE0 | (code >> 12));
        percent(0x80 | ((code >> 6) & 0x3F));
      } else {
        percent(0xF0 | (code >> 18));
        percent(0x80 | ((code >> 12) & 0x3F));
        percent(0x80 | ((code >> 6) & 0x3F));
      }
      percent(0x80 | (code & 0x3F));
    }
  }
  if (out.size() > MAX_PATH - 1) {
    RaiseWindowsError(ERROR_INSUFFICIENT_BUFFER, L"UrlEscapeFunc");
    return;
  }
  std::wmemcpy(buffer, out.c_str(), out.size() + 1);
}

bool IsGuidString(const wchar_t* text) {
  if (!text || std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return false;
  unsigned int fields[6];
  if (swscanf(text, L"{%8x-%4x-%4x-%4x-%4x%8x}", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
              &fields[5]) != 6)
    return false;
  for (const wchar_t* p = text; *p; ++p)
    if (static_cast<wint_t>(std::towupper(static_cast<wint_t>(*p))) != static_cast<wint_t>(*p)) return false;
  return true;
}

std::wstring GetFileSystemName(const wchar_t* rootPath) {
  wchar_t name[MAX_PATH + 1] = {};
  if (GetVolumeInformationW(rootPath, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) return name;
  try {
    ReportLastWindowsError(L"GetVolumeInformation");
  } catch (...) {
    HandleCurrentException();
  }
  return std::wstring();
}

void GetZeqifDirectory(StrictPath& out) {
  out.Clear();
  wchar_t program[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  // Climbs from the program's file until a folder of that name; false when
  // the climb reaches a root first.
  auto climbTo = [&](const wchar_t* name) {
    out.Assign(program, StrictPath::kFolder);
    for (size_t step = 0; step < StrictPath::kCapacity; ++step) {
      out.GetParentDirectory();
      std::wstring text;
      out.RemoveTrailingBackslash(text);
      size_t cut = text.rfind(L'\\');
      std::wstring last = cut == std::wstring::npos ? text : text.substr(cut + 1);
      if (last.empty()) return false;
      if (_wcsicmp(last.c_str(), name) == 0) return true;
    }
    return false;
  };
  if (climbTo(L"Zeqif")) return;
  // A tree that has no "src" folder gives nothing, never a folder relative
  // to whatever the working directory is.
  if (!climbTo(L"src")) {
    out.Clear();
    return;
  }
  out.GetParentDirectory();
  out.Append(L"export\\daily\\Zeqif", StrictPath::kFolder);
  if (!DirectoryExists(out.GetPath())) out.Clear();
}

void TrimRight(std::wstring& text, const wchar_t* characters) {
  const wchar_t* set = characters ? characters : L" \t\r\n";
  while (!text.empty() && text.back() != L'\0' && std::wcschr(set, text.back())) text.pop_back();
}

void AppendBackslash(std::wstring& text) {
  if (!text.empty() && text.back() != L'\\') text += L'\\';
}

}  // namespace OstraToolbox
