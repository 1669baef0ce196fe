// CDialog and the dialog data exchange.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "afx/afxwin.h"
#include "state.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_pParentWnd(parent) {
  m_nIDHelp = templateId;
}

CDialog::CDialog(LPCWSTR templateName, CWnd* parent) : m_pParentWnd(parent) {
  if (IS_INTRESOURCE(templateName)) {
    m_lpszTemplateName = templateName;
  } else {
    m_templateName = templateName;
    m_lpszTemplateName = m_templateName;
  }
}

CDialog::~CDialog() {
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

namespace {

const DLGTEMPLATE* LoadTemplate(HINSTANCE instance, LPCWSTR name) {
  if (!name) return nullptr;
  HRSRC found = ::FindResourceW(instance, name, RT_DIALOG);
  if (!found) return nullptr;
  return static_cast<const DLGTEMPLATE*>(::LockResource(::LoadResource(instance, found)));
}

// The style and position a template gives (DLGTEMPLATE or DLGTEMPLATEEX).
struct TemplateHeader {
  DWORD style;
  short x;
  short y;
};

TemplateHeader HeaderOf(const DLGTEMPLATE* t) {
  const auto* words = reinterpret_cast<const WORD*>(t);
  TemplateHeader h{};
  auto dword = [](const WORD* w) { return static_cast<DWORD>(w[0]) | (static_cast<DWORD>(w[1]) << 16); };
  if (words[0] == 1 && words[1] == 0xFFFF) {
    // dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y
    h.style = dword(words + 6);
    h.x = static_cast<short>(words[9]);
    h.y = static_cast<short>(words[10]);
  } else {
    h.style = dword(words);
    h.x = static_cast<short>(words[5]);
    h.y = static_cast<short>(words[6]);
  }
  return h;
}

}  // namespace

BOOL CDialog::Create(LPCWSTR templateName, CWnd* parent) {
  if (IS_INTRESOURCE(templateName)) {
    m_lpszTemplateName = templateName;
  } else {
    m_templateName = templateName;
    m_lpszTemplateName = m_templateName;
  }
  if (IS_INTRESOURCE(templateName) && m_nIDHelp == 0) m_nIDHelp = LOWORD(reinterpret_cast<UINT_PTR>(templateName));
  const DLGTEMPLATE* dialogTemplate = LoadTemplate(AfxGetResourceHandle(), m_lpszTemplateName);
  if (!dialogTemplate) return FALSE;
  return CreateIndirect(dialogTemplate, parent);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEW(templateId), parent); }

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void* dialogInit) {
  if (!dialogTemplate) return FALSE;
  // Without a parent, the thread's main window owns it.
  if (!parent) parent = AfxGetMainWnd();
  m_lpDialogInit = dialogInit;
  return CreateDlgIndirect(dialogTemplate, parent, AfxGetResourceHandle());
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void* dialogInit) {
  m_lpDialogTemplate = dialogTemplate;
  m_lpszTemplateName = nullptr;
  m_pParentWnd = parent;
  m_lpDialogInit = dialogInit;
  return dialogTemplate != nullptr;
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, HINSTANCE instance) {
  if (m_hWnd) return FALSE;
  m_lpCreatedFrom = dialogTemplate;
  HWND owner = parent ? parent->m_hWnd : nullptr;
  HookWindowCreate();
  HWND window = ::CreateDialogIndirectParamW(instance, dialogTemplate, owner, &AfxDlgProc, 0);
  UnhookWindowCreate();
  if (!window) {
    if (m_hWnd) Detach();
    return FALSE;
  }
  return m_hWnd == window;
}

INT_PTR CDialog::DoModal() {
  const DLGTEMPLATE* dialogTemplate = m_lpDialogTemplate;
  if (m_lpszTemplateName) dialogTemplate = LoadTemplate(AfxGetResourceHandle(), m_lpszTemplateName);
  if (!dialogTemplate) return -1;
  // The owner: the parent given, else the thread's main window (a top-level one).
  HWND owner = CWnd::GetSafeOwner_(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, nullptr);
  bool enableOwner = false;
  if (owner && owner != ::GetDesktopWindow() && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    enableOwner = true;
  }
  m_nModalResult = -1;
  m_nFlags |= WF_CONTINUEMODAL;
  try {
    if (CreateDlgIndirect(dialogTemplate, FromHandle(owner), AfxGetResourceHandle())) {
      if (m_nFlags & WF_CONTINUEMODAL) {
        DWORD flags = MLF_SHOWONIDLE;
        if (GetStyle() & DS_NOIDLEMSG) flags |= MLF_NOIDLEMSG;
        RunModalLoop(flags);
      }
      if (m_hWnd)
        SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
  } catch (...) {
    m_nFlags &= ~static_cast<DWORD>(WF_CONTINUEMODAL | WF_MODALLOOP);
    if (enableOwner) ::EnableWindow(owner, TRUE);
    if (m_hWnd) DestroyWindow();
    throw;
  }
  m_nFlags &= ~static_cast<DWORD>(WF_CONTINUEMODAL);
  // The owner comes back before the dialog goes, so that it takes the activation.
  if (enableOwner) ::EnableWindow(owner, TRUE);
  if (owner && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
  if (m_hWnd) DestroyWindow();
  return m_nModalResult;
}

void CDialog::EndDialog(int result) {
  if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(result);
  ::EndDialog(m_hWnd, result);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

LRESULT CDialog::HandleSetFont(WPARAM wParam, LPARAM) {
  OnSetFont(CFont::FromHandle(reinterpret_cast<HFONT>(wParam)));
  return Default();
}

BOOL CDialog::OnInitDialog() {
  // The controls get their values; a failed exchange leaves them as they are.
  UpdateData(FALSE);
  if (CheckAutoCenter()) CenterWindow();
  return TRUE;
}

BOOL CDialog::CheckAutoCenter() {
  if (!m_lpCreatedFrom) return FALSE;
  TemplateHeader h = HeaderOf(m_lpCreatedFrom);
  if (h.style & (WS_CHILD | DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) return FALSE;
  return h.x == 0 && h.y == 0;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd) return FALSE;
  return PreTranslateInput(msg);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
  ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
  ON_MESSAGE(WM_SETFONT, &CDialog::HandleSetFont)
END_MESSAGE_MAP()

// ---------------------------------------------------------------------------
// Data exchange.

HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!control) {
    std::fprintf(stderr, "DDX: the dialog has no control %d\n", id);
    AfxThrowNotSupportedException();
  }
  m_hWndLastControl = control;
  m_bEditLastControl = FALSE;
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND control = PrepareCtrl(id);
  m_bEditLastControl = TRUE;
  return control;
}

void CDataExchange::Fail() {
  if (!m_bSaveAndValidate) AfxThrowUserException();
  if (m_hWndLastControl) {
    if (m_bEditLastControl) {
      ::SetFocus(m_hWndLastControl);
      ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    } else {
      ::SetFocus(m_hWndLastControl);
    }
  }
  AfxThrowUserException();
}

void AFXAPI DDX_Text(CDataExchange* dx, int id, CStringW& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate)
    CWnd::FromHandle(control)->GetWindowText(value);
  else
    ::SetWindowTextW(control, value);
}

namespace {

// A whole decimal number of the type's range, blanks around it allowed.
bool ParseNumber(const CStringW& text, bool isSigned, long long* out) {
  CStringW t(text);
  t.Trim();
  if (t.IsEmpty()) return false;
  const wchar_t* s = t;
  wchar_t* end = nullptr;
  errno = 0;
  long long v = std::wcstoll(s, &end, 10);
  if (errno || *end || end == s) return false;
  if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX)) return false;
  *out = v;
  return true;
}

template <typename Int>
void ExchangeNumber(CDataExchange* dx, int id, Int& value, bool isSigned) {
  HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    CStringW text;
    CWnd::FromHandle(control)->GetWindowText(text);
    long long v = 0;
    if (!ParseNumber(text, isSigned, &v)) {
      AfxMessageBox(isSigned ? L"Please enter an integer." : L"Please enter a positive integer.",
                    MB_OK | MB_ICONEXCLAMATION);
      dx->Fail();
    }
    value = static_cast<Int>(v);
  } else {
    CStringW text;
    text.Format(isSigned ? L"%d" : L"%u", value);
    ::SetWindowTextW(control, text);
  }
}

}  // namespace

void AFXAPI DDX_Text(CDataExchange* dx, int id, int& value) { ExchangeNumber(dx, id, value, true); }

void AFXAPI DDX_Text(CDataExchange* dx, int id, UINT& value) { ExchangeNumber(dx, id, value, false); }

void AFXAPI DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
  else
    ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void AFXAPI DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = -1;
  // The group: from its first button to the next one with WS_GROUP.
  int index = 0;
  for (HWND button = control; button; button = ::GetWindow(button, GW_HWNDNEXT)) {
    if (button != control && (::GetWindowLongW(button, GWL_STYLE) & WS_GROUP)) break;
    if (::SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
      if (dx->m_bSaveAndValidate) {
        if (::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
      } else {
        ::SendMessageW(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      ++index;
    }
  }
}

void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd) return;
  HWND window = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(window)) AfxThrowNotSupportedException();
}

void AFXAPI DDV_MaxChars(CDataExchange* dx, const CStringW& value, int maxChars) {
  if (dx->m_bSaveAndValidate && value.GetLength() > maxChars) {
    CStringW text;
    text.Format(L"Enter no more than %d characters.", maxChars);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
  } else if (!dx->m_bSaveAndValidate && dx->m_hWndLastControl && dx->m_bEditLastControl) {
    ::SendMessageW(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
  }
}
