// The common-dialog wrappers.
#include <cwchar>

#include "afx/afxdlgs.h"

// Fills an OPENFILENAMEW structure in the constructor, lets DoModal hand it to the system's open
// or save dialog, and then answers questions about the path that came back. The structure points
// into the object's own buffers, so the dialog writes the chosen path straight into m_fileName.
// The getters cut their answers out of that text and don't look at the disk.
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                         CWnd* parent, DWORD size, BOOL)
    : m_bOpenFileDialog(openFileDialog) {
  m_pParentWnd = parent;
  m_ofn.lStructSize = size ? size : static_cast<DWORD>(sizeof m_ofn);
  m_ofn.Flags = flags | OFN_EXPLORER;
  m_ofn.hInstance = AfxGetResourceHandle();
  m_ofn.lpstrFile = m_fileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrFileTitle = m_fileTitle;
  m_ofn.nMaxFileTitle = MAX_PATH;
  if (fileName) std::wcsncpy(m_fileName, fileName, MAX_PATH - 1);
  if (defaultExt) {
    m_defaultExt = defaultExt;
    m_ofn.lpstrDefExt = m_defaultExt;
  }
  if (filter) {
    // The dialog wants NUL between the parts and two at the end.
    m_filter = filter;
    const int length = m_filter.GetLength();
    wchar_t* p = m_filter.GetBuffer(length + 2);
    for (int i = 0; i < length; ++i)
      if (p[i] == L'|') p[i] = 0;
    p[length] = p[length + 1] = 0;
    // The length counts one of the two closing NULs and the string's own terminator serves as the
    // other.
    m_filter.ReleaseBufferSetLength(length + 1);
    m_ofn.lpstrFilter = m_filter;
  }
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = CWnd::GetSafeOwner_(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, nullptr);
  BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
  return chosen ? IDOK : IDCANCEL;
}

CStringW CFileDialog::GetFileName() const {
  CStringW path(m_ofn.lpstrFile);
  // Without a backslash ReverseFind gives -1, so Mid(0) keeps the whole text.
  return path.Mid(path.ReverseFind(L'\\') + 1);
}

CStringW CFileDialog::GetFileExt() const {
  CStringW name = GetFileName();
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? CStringW() : name.Mid(dot + 1);
}

CStringW CFileDialog::GetFileTitle() const {
  CStringW name = GetFileName();
  // The last dot counts: "notes.tar.gz" has the title "notes.tar" and the extension "gz".
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? name : name.Left(dot);
}

CStringW CFileDialog::GetFolderPath() const {
  CStringW path(m_ofn.lpstrFile);
  int slash = path.ReverseFind(L'\\');
  return slash < 0 ? CStringW() : path.Left(slash);
}
