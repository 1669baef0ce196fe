#include "toolbox/strict_path.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "logging/errors.h"
#include "toolbox/dynamic_lib.h"
#include "toolbox/error_context.h"
#include "toolbox/file_primitives.h"

namespace OstraToolbox {

namespace {

constexpr size_t kMaxLength = StrictPath::kCapacity - 1;  // 259
constexpr DWORD kLowWord = 0xFFFF;

const wchar_t kConstructorName[] = L"OstraToolbox::StrictPath::StrictPath";
const wchar_t kNullInput[] = L"             Input path %s is NULL";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool BeginsWithDotDot(const wchar_t* text) {
  return text[0] == L'.' && text[1] == L'.' && IsSeparator(text[2]);
}

std::wstring Detail(UINT id, const wchar_t* text) { return FormatResourceString(id, text); }

}  // namespace

// ---- Construction ----

StrictPath::StrictPath() : StrictPath(DWORD(0)) {}

StrictPath::StrictPath(DWORD attributes) : m_attributes(attributes) {
  ErrorContextScope guard(kErrorInFunction, kConstructorName);
  m_path[0] = L'\0';
  Validate();
}

StrictPath::StrictPath(const wchar_t* path, DWORD attributes) : m_attributes(attributes) {
  ErrorContextScope guard(kErrorInFunction, kConstructorName);
  m_path[0] = L'\0';
  if (!InputCheck(path, L"strPath")) return;
  CopyText(path);
  if (Validate()) Normalize();
}

StrictPath::StrictPath(const StrictPath& other, DWORD attributes) : m_attributes(attributes) {
  ErrorContextScope guard(kErrorInFunction, kConstructorName);
  CopyText(other.m_path);
  Validate();
}

StrictPath::StrictPath(const StrictPath& other) : m_attributes(other.m_attributes) { CopyText(other.m_path); }

StrictPath::~StrictPath() = default;

void StrictPath::CopyText(const wchar_t* text) {
  size_t n = 0;
  for (; n < kMaxLength && text[n]; ++n) m_path[n] = text[n];
  m_path[n] = L'\0';
}

// ---- Operations ----

void StrictPath::Assign(const wchar_t* path, DWORD attributes) {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::Assign");
  if (!InputCheck(path, L"strPath")) return;
  CopyText(path);
  m_attributes = (attributes & ~kOptionsMask) | (m_attributes & kOptionsMask);
  if (Validate()) Normalize();
}

StrictPath& StrictPath::operator=(const StrictPath& other) {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::operator =");
  if (this == &other) return *this;
  CopyText(other.m_path);
  // The object keeps its own options; the copied text was checked under the
  // other's attributes, so it is checked again whenever they differ.
  DWORD before = m_attributes;
  ChangeAttributes(other.m_attributes & kLowWord, ~kOptionsMask);
  if (m_attributes == before && m_attributes != other.m_attributes) Validate();
  return *this;
}

void StrictPath::ChangeAttributes(DWORD value, DWORD mask) {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::ChangeAttributes");
  value &= mask;
  if ((m_attributes & mask) == value) return;
  m_attributes = value | (m_attributes & ~mask);
  Validate();
}

StrictPath& StrictPath::operator+=(const StrictPath& other) {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::operator +=");
  AppendStep(other.m_path, other.m_attributes & kLowWord);
  return *this;
}

StrictPath StrictPath::operator+(const StrictPath& other) const {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::operator +");
  StrictPath result(*this);
  result += other;
  return result;
}

bool StrictPath::operator==(const StrictPath& other) const { return Compare(other) == 0; }
bool StrictPath::operator!=(const StrictPath& other) const { return Compare(other) != 0; }
bool StrictPath::operator<(const StrictPath& other) const { return Compare(other) < 0; }
bool StrictPath::operator>(const StrictPath& other) const { return Compare(other) > 0; }
bool StrictPath::operator<=(const StrictPath& other) const { return Compare(other) < 1; }
bool StrictPath::operator>=(const StrictPath& other) const { return Compare(other) >= 0; }

void StrictPath::Append(const wchar_t* path, DWORD attributes) {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::Append");
  if (!InputCheck(path, L"pathToAppend")) return;
  if (AppendStep(path, attributes)) Normalize();
}

void StrictPath::Clear() { m_path[0] = L'\0'; }

bool StrictPath::IsEmpty() const { return m_path[0] == L'\0'; }

int StrictPath::Compare(const StrictPath& other) const {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::Compare");
  int mine = static_cast<int>(m_attributes & 0xFF), theirs = static_cast<int>(other.m_attributes & 0xFF);
  if (mine != theirs) return mine - theirs;
  return _wcsicmp(m_path, other.m_path);
}

void StrictPath::GetParentDirectory() {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::GetParentDirectory");
  if (m_attributes & kP4) {
    ReportError(kErrorInternal, L"             StrictPath does not support getting parent directory of P4 paths %s",
                m_path);
    return;
  }
  GetParentDirectoryInPlace(m_path, kCapacity);
  ChangeAttributes(kFolder, kKindMask);
}

void StrictPath::GetRelativePath(const StrictPath& base, StrictPath& out) const {
  out.Clear();
  size_t baseLength = std::wcslen(base.m_path);
  // The base is a prefix only where it ends at an element boundary.
  if (_wcsnicmp(m_path, base.m_path, baseLength) == 0) {
    const wchar_t* rest = m_path + baseLength;
    bool boundary = baseLength == 0 || IsSeparator(base.m_path[baseLength - 1]) || base.m_path[baseLength - 1] == L':' ||
                    *rest == L'\0' || IsSeparator(*rest);
    if (boundary) {
      if (baseLength > 0 && !IsSeparator(base.m_path[baseLength - 1]) && IsSeparator(*rest)) ++rest;
      out.Assign(rest, m_attributes & kLowWord);
      return;
    }
  }
  StrictPath parent(base);
  parent.GetParentDirectory();
  // Climbing only helps while it shortens the base: the parent of a relative
  // climb ("..\") is a longer one and would never end.
  if (parent.IsEmpty() || std::wcslen(parent.m_path) >= baseLength) return;
  StrictPath relative(out.m_attributes & kLowWord);
  GetRelativePath(parent, relative);
  out.Assign(L"..\\", kFolder);
  out += relative;
}

void StrictPath::GetFileName() {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::GetFileName");
  const wchar_t* cut = std::wcsrchr(m_path, L'\\');
  if (!cut) cut = std::wcsrchr(m_path, L':');
  if (cut) std::wmemmove(m_path, cut + 1, std::wcslen(cut + 1) + 1);
  ChangeAttributes(kFileName, kKindMask);
}

void StrictPath::ReleaseBuffer(DWORD attributes) {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::StrictPath::ReleaseBuffer");
  m_path[kMaxLength] = L'\0';
  m_attributes = (attributes & ~kOptionsMask) | (m_attributes & kOptionsMask);
  if (Validate()) Normalize();
}

StrictPathBuffer::~StrictPathBuffer() noexcept(false) {
  if (std::uncaught_exceptions() > m_uncaught) {
    try {
      m_path.ReleaseBuffer(m_attributes);
    } catch (...) {
    }
    return;
  }
  m_path.ReleaseBuffer(m_attributes);
}

// ---- Checks ----

bool StrictPath::InputError(const std::wstring& detail, const std::wstring& debugText) const {
  RaiseErrorWithDetails(kErrorInvalidPath, FormatResourceString(kIdInvalidPath), detail, debugText);
  return false;
}

bool StrictPath::PathError(const std::wstring& detail, const std::wstring& debugText) {
  RaiseErrorWithDetails(kErrorInvalidPath, FormatResourceString(kIdInvalidPath), detail, debugText);
  m_path[0] = L'\0';
  return false;
}

bool StrictPath::InputCheck(const wchar_t* text, const wchar_t* parameterName) const {
  if (!text) {
    ReportError(kErrorInternal, kNullInput, parameterName);
    return false;
  }
  if (!(m_attributes & kTruncate) && std::wcslen(text) > kMaxLength)
    return InputError(Detail(kIdTooLong, text),
                      FormatString(L"Input path %s is longer than MAX_PATH: %s", parameterName, text));
  if (!(m_attributes & kP4) && text[0] == L'\\' && text[1] != L'\\')
    return InputError(
        Detail(kIdLeadingBackslash, text),
        FormatString(L"Input path %s has a leading backslash; leading backslashes are not supported: %s",
                     parameterName, text));
  return true;
}

bool StrictPath::Validate() {
  if (m_attributes & kP4) return true;
  size_t length = std::wcslen(m_path);
  if ((m_attributes & kMustBeAbsolute) && length && !IsAbsolute())
    return PathError(Detail(kIdMustBeAbsolute, m_path), FormatString(L"Invalid path - must be absolute: %s", m_path));
  if (!(m_attributes & kMustBeAbsolute) && (m_attributes & kMustBeRelative) && length && IsAbsolute())
    return PathError(Detail(kIdMustBeRelative, m_path), FormatString(L"Invalid path - must be relative: %s", m_path));

  const DWORD kind = m_attributes & kKindMask;
  const bool repair = (m_attributes & kRepair) != 0;
  bool endsWithSeparator = false;
  // The binding is asked once per pass, not once per character.
  using CharType = UINT(WINAPI*)(WCHAR);
  CharType charType = Bindings::PathGetCharType.IsAvailable() ? Bindings::PathGetCharType.As<CharType>() : nullptr;
  for (size_t i = 0; i < length; ++i) {
    UINT type = charType ? charType(m_path[i]) : GetPathCharType(m_path + i);
    bool acceptedSeparator = false;
    if (type == 0) {
      if (!repair)
        return PathError(Detail(kIdInvalidCharacters, m_path),
                         FormatString(L"Path has invalid character at index %d: %s", static_cast<int>(i), m_path));
      m_path[i] = L'_';
    } else if (type == 4) {
      if (!(m_attributes & kWildcards)) {
        if (!repair)
          return PathError(
              Detail(kIdInvalidCharacters, m_path),
              FormatString(L"Invalid path - wild character at index %d not allowed: %s", static_cast<int>(i), m_path));
        m_path[i] = L'_';
      }
    } else if (type == 8) {
      // In a bare file name every separator is misplaced; elsewhere only a
      // colon that does not follow a drive letter.
      if (kind == kFileName || (m_path[i] == L':' && i != 1)) {
        if (!repair)
          return PathError(Detail(kIdInvalidCharacters, m_path),
                           FormatString(L"Path has invalid character at index %d: %s", static_cast<int>(i), m_path));
        m_path[i] = L'-';
      } else {
        acceptedSeparator = true;
      }
    }
    endsWithSeparator = acceptedSeparator;
  }
  if (endsWithSeparator && !(m_attributes & kFolder)) {
    if (!repair)
      return PathError(Detail(kIdTrailingBackslash, m_path),
                       FormatString(L"Path has a trailing backslash but is not a directory: %s", m_path));
    m_path[length - 1] = L'-';
  }
  // A drive letter is checked wherever a colon follows the first character:
  // the system's relative-path test may not count "1:" as a drive.
  if (length >= 2 && m_path[1] == L':') {
    if (!std::iswalpha(static_cast<wint_t>(m_path[0])))
      return PathError(Detail(kIdBadDriveLetter, m_path), FormatString(L"Path has an invalid drive letter: %s", m_path));
    if (m_path[2] != L'\\' && m_path[2] != L'\0')
      return PathError(Detail(kIdNoBackslashAfterDrive, m_path),
                       FormatString(L"Path is missing a backslash after the drive letter: %s", m_path));
  }
  if (kind == kFolder && length < kMaxLength) PathAddBackslashInPlace(m_path);
  return true;
}

// Puts the text into its normal form element by element: runs of separators
// become one backslash, "." elements go, and ".." takes away the element
// before it. Names ending in a dot keep their separator. An absolute path
// never climbs above its root (drive root or \\server\share); a relative
// path keeps the ".." it cannot resolve. A last element without a separator
// after it is kept as it is.
bool StrictPath::Normalize() {
  if (m_attributes & kP4) return true;
  const wchar_t* in = m_path;
  const size_t length = std::wcslen(in);
  wchar_t out[kCapacity];
  size_t o = 0, i = 0;
  bool absolute = false;
  size_t pinned = 0;  // root elements that ".." may not take away
  if (length > 3 && in[0] == L'\\' && in[1] == L'\\' && !IsSeparator(in[2])) {
    out[o++] = L'\\';
    out[o++] = L'\\';
    i = 2;
    absolute = true;
    pinned = 2;
  } else if (length >= 2 && in[1] == L':') {
    out[o++] = in[0];
    out[o++] = L':';
    i = 2;
    if (IsSeparator(in[i])) {
      out[o++] = L'\\';
      absolute = true;
    }
  }
  size_t starts[kCapacity / 2 + 1];
  size_t count = 0;
  while (i < length) {
    while (i < length && IsSeparator(in[i])) ++i;
    if (i >= length) break;
    size_t end = i;
    while (end < length && !IsSeparator(in[end])) ++end;
    const size_t size = end - i;
    const bool followed = end < length;
    if (followed && size == 1 && in[i] == L'.') {
      i = end;
      continue;
    }
    if (followed && size == 2 && in[i] == L'.' && in[i + 1] == L'.') {
      // A kept ".." is the element before only as "..\" at the end.
      bool previousIsClimb = count > 0 && starts[count - 1] + 3 == o && out[starts[count - 1]] == L'.' &&
                             out[starts[count - 1] + 1] == L'.';
      if (count > pinned && !previousIsClimb) {
        o = starts[--count];
        i = end;
        continue;
      }
      if (absolute) {
        std::wstring text(in, length);
        return PathError(Detail(kIdAboveRoot, text.c_str()), FormatString(L"Path leads above its root: %s", text.c_str()));
      }
    }
    starts[count++] = o;
    std::wmemcpy(out + o, in + i, size);
    o += size;
    if (followed) out[o++] = L'\\';
    i = end;
  }
  out[o] = L'\0';
  std::wmemcpy(m_path, out, o + 1);
  return true;
}

bool StrictPath::IsAbsoluteRoot() const {
  bool drive = m_path[0] && m_path[1] == L':';
  bool unc = m_path[0] == L'\\' && m_path[1] == L'\\';
  if (!drive && !unc) return false;
  wchar_t parent[kCapacity];
  std::wmemcpy(parent, m_path, std::wcslen(m_path) + 1);
  GetParentDirectoryInPlace(parent, kCapacity);
  return parent[0] == L'\0';
}

bool StrictPath::AppendStep(const wchar_t* text, DWORD appendedAttributes) {
  ErrorContextScope guard(L"             Cannot append '%s' with '%s'", static_cast<const wchar_t*>(m_path), text);
  if ((m_attributes | appendedAttributes) & kP4) {
    ReportError(kErrorInternal, L"             StrictPath does not support appending with/to P4 paths.");
    return false;
  }
  if (!(m_attributes & kFolder)) {
    ReportError(kErrorInternal, L"             First path does not have directory attribute");
    return false;
  }
  if (!text[0]) return true;
  const wchar_t* rest = text;
  if (!BeginsWithDotDot(m_path) && rest[0] == L'.') {
    while (BeginsWithDotDot(rest)) {
      if (IsAbsoluteRoot()) {
        std::wstring joined = std::wstring(m_path) + text;
        return PathError(Detail(kIdAboveRoot, joined.c_str()),
                         FormatString(L"Path leads above its root: %s", joined.c_str()));
      }
      GetParentDirectory();
      rest += 3;
    }
  }
  const size_t current = std::wcslen(m_path);
  size_t appended = std::wcslen(rest);
  const bool appendedFolder = (appendedAttributes & kFolder) != 0;
  auto tooLong = [&] {
    return FormatString(L"Path too long: current length is %d; append length is %d; MAX_PATH is %d",
                        static_cast<int>(current), static_cast<int>(appended), static_cast<int>(kCapacity));
  };
  if (current == kMaxLength ||
      (current == kMaxLength - 1 && appendedFolder && appended > 0 && rest[appended - 1] != L'\\'))
    return PathError(Detail(kIdTooLong, text), tooLong());
  if (current + appended > kMaxLength - 1) {
    if (!(m_attributes & kTruncate))
      return PathError(FormatResourceString(kIdAppendTooLong, text, m_path), tooLong());
    appended = (appendedFolder ? kMaxLength - 1 : kMaxLength) - current;
  }
  std::wmemcpy(m_path + current, rest, appended);
  m_path[current + appended] = L'\0';
  DWORD added = (appendedAttributes & kFileName) ? 0 : appendedAttributes;
  m_attributes = (m_attributes & ~kKindMask) | added;
  return Validate();
}

// ---- Joining a folder and a relative path ----

void AppendPath(wchar_t* fullPath, const wchar_t* pathToAppend) {
  ErrorContextScope guard(kErrorInFunction, L"OstraToolbox::AppendPath");
  if (!fullPath) {
    ReportError(kErrorInternal, L"             Parameter fullPath is NULL");
    return;
  }
  if (!pathToAppend) {
    ReportError(kErrorInternal, L"             Parameter pathToAppend is NULL");
    return;
  }
  if (!pathToAppend[0]) return;
  // Resolved as the full-path function would with the folder as the working
  // directory, without changing the process's one working directory.
  std::wstring folder(fullPath, wcsnlen(fullPath, MAX_PATH));
  const wchar_t* p = pathToAppend;
  std::wstring joined;
  auto join = [](std::wstring base, const wchar_t* more) {
    if (!base.empty() && !IsSeparator(base.back())) base += L'\\';
    return base + more;
  };
  if ((IsSeparator(p[0]) && IsSeparator(p[1])) || (p[0] && p[1] == L':' && IsSeparator(p[2]))) {
    joined = p;
  } else if (IsSeparator(p[0])) {
    // Rooted: the folder's drive or share.
    std::wstring root;
    if (folder.size() >= 2 && folder[1] == L':') {
      root = folder.substr(0, 2);
    } else if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
      size_t server = folder.find_first_of(L"\\/", 2);
      size_t share = server == std::wstring::npos ? server : folder.find_first_of(L"\\/", server + 1);
      root = share == std::wstring::npos ? folder : folder.substr(0, share);
    }
    joined = root + p;
  } else if (p[0] && p[1] == L':') {
    // Drive-relative: the folder when it is on that drive, else its root.
    bool sameDrive = folder.size() >= 2 && folder[1] == L':' && std::towupper(folder[0]) == std::towupper(p[0]);
    joined = sameDrive ? join(folder, p + 2) : std::wstring(p, 2) + L"\\" + (p + 2);
  } else {
    joined = join(folder, p);
  }
  wchar_t result[MAX_PATH];
  DWORD n = GetFullPathNameW(joined.c_str(), MAX_PATH, result, nullptr);
  if (n == 0 || n >= MAX_PATH) {
    RaiseCRuntimeErrorCode(L"_tfullpath", n == 0 ? EINVAL : ERANGE);
    return;
  }
  std::wmemcpy(fullPath, result, n + 1);
}

}  // namespace OstraToolbox
