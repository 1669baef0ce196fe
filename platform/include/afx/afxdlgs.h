// The common-dialog wrappers: CFileDialog over GetOpenFileNameW and
// GetSaveFileNameW.
#pragma once

#include "afx/afxwin.h"
#include "win/commdlg.h"

class CFileDialog : public CDialog {
  DECLARE_DYNAMIC(CFileDialog)

 public:
  // The filter in the class library's form: pairs separated by '|', e.g.
  // "Text files (*.txt)|*.txt|All files (*.*)|*.*||".
  explicit CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt = nullptr, LPCWSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                       CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);

  // IDOK with a name chosen, IDCANCEL when cancelled or when the dialog
  // failed (CommDlgExtendedError says which).
  INT_PTR DoModal() override;

  CStringW GetPathName() const { return CStringW(m_ofn.lpstrFile); }
  CStringW GetFileName() const;
  CStringW GetFileExt() const;
  CStringW GetFileTitle() const;
  CStringW GetFolderPath() const;
  BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }
  OPENFILENAMEW& GetOFN() { return m_ofn; }

  OPENFILENAMEW m_ofn{};

 protected:
  BOOL m_bOpenFileDialog;

 private:
  CStringW m_filter;
  CStringW m_defaultExt;
  wchar_t m_fileName[MAX_PATH] = {};
  wchar_t m_fileTitle[MAX_PATH] = {};
};
