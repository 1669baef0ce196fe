#include "toolbox/file_primitives.h"

#include <cwchar>
#include <cwctype>

#include "logging/errors.h"

namespace OstraToolbox {

CriticalErrorModeGuard::CriticalErrorModeGuard() : m_previous(SetErrorMode(SEM_FAILCRITICALERRORS)) {}

CriticalErrorModeGuard::~CriticalErrorModeGuard() { SetErrorMode(m_previous); }

UINT CriticalErrorModeGuard::CurrentMode() { return GetErrorMode(); }

bool ScopedFilePtr::Open(const wchar_t* path) {
  if (m_file) fclose(m_file);
  m_file = path ? _wfopen(path, L"rb") : nullptr;
  return m_file != nullptr;
}

namespace {
DWORD Attributes(const wchar_t* path) {
  if (!path || !PathFileExistsW(path)) return INVALID_FILE_ATTRIBUTES;
  CriticalErrorModeGuard guard;
  return GetFileAttributesW(path);
}
}  // namespace

bool FileExists(const wchar_t* path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const wchar_t* path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void AppendLastSlash(wchar_t* buffer) {
  if (!buffer) {
    ReportError(kErrorInternal, L"OstraToolbox: Passed NULL string to %s", L"OstraToolbox::AppendLastSlash");
    return;
  }
  size_t length = std::wcslen(buffer);
  if (length == 0 || buffer[length - 1] == L'\\') return;
  buffer[length] = L'\\';
  buffer[length + 1] = L'\0';
}

wchar_t* RemoveLastSlash(wchar_t* buffer) {
  if (!buffer) {
    ReportError(kErrorInternal, L"OstraToolbox: Passed NULL string to %s", L"OstraToolbox::RemoveLastSlash");
    return nullptr;
  }
  wchar_t* last = std::wcsrchr(buffer, L'\\');
  size_t length = std::wcslen(buffer);
  if (length > 0 && buffer[length - 1] == L'\\') buffer[length - 1] = L'\0';
  return last;
}

void GetParentDirectoryInPlace(wchar_t* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  RemoveLastSlash(buffer);
  size_t length = std::wcslen(buffer);
  if (length == 0) {
    if (capacity > 3) std::wcscpy(buffer, L"..\\");
    return;
  }
  if (length >= 2 && buffer[length - 1] == L'.' && buffer[length - 2] == L'.') {
    if (length + 4 < capacity) std::wcscat(buffer, L"\\..\\");
    return;
  }
  wchar_t* start = buffer;
  if (buffer[0] == L'\\' && buffer[1] == L'\\') {
    start = std::wcschr(buffer + 2, L'\\');
    if (!start) {
      buffer[0] = L'\0';
      return;
    }
    ++start;
  }
  wchar_t* last = std::wcsrchr(start, L'\\');
  if (!last) {
    // \\server\share has no parent; a bare name neither.
    buffer[0] = L'\0';
    return;
  }
  last[1] = L'\0';
}

// The bytes the text takes in memory with its terminator: what the
// platform's Reg* functions take as the size of string data (they store it
// as UTF-16 themselves).
DWORD GetWideStringByteSize(const wchar_t* text) {
  if (!text) return 0;
  return static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
}

void MakeUpperInPlace(std::wstring& text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
}

void ReleaseStringBuffer(std::string& text, int length) {
  size_t capacity = text.size();
  size_t newLength;
  if (length == -1) {
    size_t nul = text.find('\0');
    newLength = nul == std::string::npos ? (capacity ? capacity - 1 : 0) : nul;
  } else {
    newLength = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), capacity);
  }
  text.resize(newLength);
}

}  // namespace OstraToolbox
