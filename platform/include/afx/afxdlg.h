// Dialogs and dialog data exchange (included by afx/afxwin.h).
//
// A dialog is created from its template by the dialog manager (modeless,
// CreateDialogIndirectParamW) and bound to its object on the first message
// the dialog procedure sees; DoModal runs it in the layer's modal loop
// (RunModalLoop) with the owner disabled, as the class library does.
#pragma once

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  // The window's own Create stays callable beside the control's.
  using CWnd::Create;
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCWSTR templateName, CWnd* parent = nullptr);
  ~CDialog() override;

  // Modeless, from the resource handle's module; without a parent the
  // window is owned by the thread's main window. False when the template
  // is missing or the dialog can't be made.
  virtual BOOL Create(LPCWSTR templateName, CWnd* parent = nullptr);
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent = nullptr, void* dialogInit = nullptr);
  // A modal run from a template in memory (kept by the caller).
  BOOL InitModalIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent = nullptr, void* dialogInit = nullptr);

  // The modal run; the value given to EndDialog, or -1 when the template is
  // missing or the dialog can't be made.
  virtual INT_PTR DoModal();

  virtual BOOL OnInitDialog();
  virtual void OnSetFont(CFont* font) {}
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);

  void NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
  void PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
  void GotoDlgCtrl(CWnd* control) {
    if (control) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
  }
  void SetDefID(UINT id) { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }
  DWORD GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }
  void MapDialogRect(LPRECT rect) const { ::MapDialogRect(m_hWnd, rect); }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // Whether OnInitDialog should centre the window: the template names no
  // position and no centring of its own.
  BOOL CheckAutoCenter();
  BOOL CreateDlgIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, HINSTANCE instance);
  afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT HandleSetFont(WPARAM wParam, LPARAM lParam);

  LPCWSTR m_lpszTemplateName = nullptr;
  LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
  void* m_lpDialogInit = nullptr;
  CWnd* m_pParentWnd = nullptr;
  UINT m_nIDHelp = 0;

  DECLARE_MESSAGE_MAP()

 private:
  LPCDLGTEMPLATE m_lpCreatedFrom = nullptr;
  CStringW m_templateName;
};

// The direction and the current control of one UpdateData.
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  // The control of the id, remembered as the one that failed if
  // validation fails next.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // A failed validation: the focus goes to the last prepared control and
  // the exchange ends with CUserException.
  [[noreturn]] void Fail();

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND m_hWndLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;
};

// The exchanges: from the control into the member when saving, else the other way.
void AFXAPI DDX_Text(CDataExchange* dx, int id, CStringW& value);
// A number: when saving, text that is no number fails the exchange with a
// message box ("Please enter an integer.").
void AFXAPI DDX_Text(CDataExchange* dx, int id, int& value);
void AFXAPI DDX_Text(CDataExchange* dx, int id, UINT& value);
// A check box's state (BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE).
void AFXAPI DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of the group that starts at id (-1 none).
void AFXAPI DDX_Radio(CDataExchange* dx, int id, int& value);
// Subclasses the control of the id into `control` (once).
void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control);
// The text may not be longer than maxChars (limits the edit control too).
void AFXAPI DDV_MaxChars(CDataExchange* dx, const CStringW& value, int maxChars);
