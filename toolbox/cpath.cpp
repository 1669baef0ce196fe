#include "toolbox/cpath.h"

#include <vector>

bool CPath::IsDriveOrRootPath(const wchar_t* text) {
  if (!text || !text[0] || !text[1]) return false;
  // A single leading backslash is relative to the current directory here,
  // and "a\b" is plainly relative: only a drive or a UNC name counts.
  return text[1] == L':' || (text[0] == L'\\' && text[1] == L'\\');
}

void CPath::SetPath(const wchar_t* text) {
  if (IsDriveOrRootPath(text)) {
    m_path = text;
    return;
  }
  SetToCurrentDirectory();
  Append(text);
}

void CPath::Append(const wchar_t* text) {
  if (IsDriveOrRootPath(text)) {
    SetPath(text);
    return;
  }
  if (m_path.IsEmpty()) SetToCurrentDirectory();
  if (m_path.IsEmpty() || m_path[m_path.GetLength() - 1] != L'\\') m_path += L'\\';
  if (text) m_path += text[0] == L'\\' ? text + 1 : text;
}

void CPath::SetToCurrentDirectory() {
  // Sized from the answer, so that a deep current directory is read whole.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) {
      m_path.Empty();
      return;
    }
    if (n < buffer.size()) {
      m_path.SetString(buffer.data(), static_cast<int>(n));
      return;
    }
    buffer.resize(n + 1);
  }
}

CStringW CPath::GetDirectory() const {
  int slash = m_path.ReverseFind(L'\\');
  return slash < 0 ? CStringW() : m_path.Left(slash);
}

CStringW CPath::GetFileName() const {
  int slash = m_path.ReverseFind(L'\\');
  return slash < 0 ? CStringW() : m_path.Mid(slash + 1);
}

CStringW CPath::GetExtension() const {
  int dot = m_path.ReverseFind(L'.');
  return dot < 0 ? CStringW() : m_path.Mid(dot + 1);
}

bool CPath::operator==(const wchar_t* text) const {
  if (!text) AtlThrow(E_FAIL);
  return m_path.CompareNoCase(text) == 0;
}
