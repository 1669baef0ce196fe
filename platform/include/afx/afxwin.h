// The class layer over the window system: command targets and message
// maps, windows (CWnd), threads and the application (CWinThread, CWinApp),
// the command line (CCommandLineInfo), dialogs with data exchange
// (CDialog, CDataExchange, DDX_), the basic controls (CButton, CStatic,
// CEdit), menus (CMenu) and the drawing wrappers (afx/afxgdi.h).
//
// A CWnd is bound to its window through the creating thread's handle map:
// windows it creates (Create, CreateEx, dialogs) and windows it subclasses
// run their messages through AfxWndProc, then WindowProc, the message map
// and DefWindowProc (the window's original procedure). A window of another
// class than the layer's own is subclassed right after CreateWindowExW
// returns, so its WM_NCCREATE and WM_CREATE reach only its own procedure.
//
// The program's entry: the program defines its one application object (a
// global of a CWinApp class) and its main calls AfxWinMain, which runs
// InitInstance, then Run (the message loop) or, when InitInstance fails,
// ExitInstance, and answers the exit code:
//
//   CMyApp theApp;
//   int main() { return AfxWinMain(); }
#pragma once

#include "win/button.h"

#include <cstdarg>

#include "afx/afx.h"
#include "afx/afxgdi.h"
#include "afx/atltypes.h"
#include "afx/handlemap.h"
#include "afx/msgmap.h"
#include "win/commctrl.h"
#include "windows.h"

#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif
#ifndef WM_ICONERASEBKGND
#define WM_ICONERASEBKGND 0x0027
#endif
#ifndef WM_PALETTECHANGED
#define WM_PALETTECHANGED 0x0311
#endif
#ifndef WM_QUERYNEWPALETTE
#define WM_QUERYNEWPALETTE 0x030F
#endif
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// The layer's own messages.
#define WM_IDLEUPDATECMDUI 0x0363
#define WM_KICKIDLE 0x036A

// RunModalLoop flags.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004

// Command routing codes.
#define CN_COMMAND 0

#ifndef HELP_CONTEXT
#define HELP_CONTEXT 0x0001
#endif

// The resource id of the application's title string.
#define AFX_IDS_APP_TITLE 0xE000

class CWnd;
class CMenu;
class CDataExchange;
class CWinThread;
class CWinApp;
struct CCreateContext;

// A WM_NOTIFY on its way to an ON_NOTIFY handler.
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};
// A WM_CTLCOLOR* on its way back to the control (ON_WM_CTLCOLOR_REFLECT).
struct AFX_CTLCOLOR {
  HWND hWnd;
  HDC hDC;
  UINT nCtlType;
};

// ---------------------------------------------------------------------------
// Command targets.

struct AFX_CMDHANDLERINFO;

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  CCmdTarget() = default;
  // A command (nCode CN_COMMAND or a control's notification code), a
  // notification (MAKELONG(code, WM_NOTIFY), pExtra an AFX_NOTIFY) or a
  // reflected one (MAKELONG(code, WM_REFLECT_BASE + WM_COMMAND/WM_NOTIFY)),
  // routed through the message map; false when no entry takes it.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // Calls the handler of the first entry for the message in the map chain.
  BOOL DispatchMessageEntry(UINT message, UINT code, UINT id, AFX_MSGCALL& call);
};

// ---------------------------------------------------------------------------
// Windows.

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)

 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  // A place holder standing for a special handle (wndTop and its kin).
  explicit CWnd(HWND placeHolder) : m_hWnd(placeHolder) {}
  // Destroys the window when it is still attached.
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  bool operator==(const CWnd& other) const { return m_hWnd == other.m_hWnd; }

  // The handle map of the calling thread.
  static CWnd* PASCAL FromHandle(HWND window);
  static CWnd* PASCAL FromHandlePermanent(HWND window);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HWND window);
  HWND Detach();
  // Binds the object to a window made elsewhere (a dialog's control) and
  // routes its messages through the message map.
  BOOL SubclassWindow(HWND window);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Creation with the layer's window class when className is null.
  virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      CCreateContext* context = nullptr);
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                UINT id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  virtual void PreSubclassWindow() {}
  // After WM_NCDESTROY, once the object is detached: a heap-allocated
  // window class can delete itself here.
  virtual void PostNcDestroy() {}

  // Message processing.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A message a child sent its parent, back at the child's object first
  // (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM, ...): true when a
  // reflected entry took it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Offers the message being handled to the permanent object of the child.
  static BOOL PASCAL ReflectLastMsg(HWND child, LRESULT* result = nullptr);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // From the message's window up to `stop`, each object's PreTranslateMessage.
  static BOOL PASCAL WalkPreTranslateTree(HWND stop, MSG* msg);
  BOOL PreTranslateInput(MSG* msg);
  BOOL IsDialogMessage(MSG* msg) { return ::IsDialogMessageW(m_hWnd, msg); }
  // The default processing of the message being handled.
  LRESULT Default();

  // Data exchange: DoDataExchange with the direction asked for; false
  // when a validation failed (the focus is then on the failed control).
  virtual void DoDataExchange(CDataExchange* dx) {}
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // A modal loop over the thread's queue, until EndModalLoop.
  int RunModalLoop(DWORD flags = 0);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int result);

  // Messages.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);

  // Text.
  void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
  int GetWindowText(LPWSTR text, int maxCount) const { return ::GetWindowTextW(m_hWnd, text, maxCount); }
  void GetWindowText(CStringW& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  void SetFont(CFont* font, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
  }
  CFont* GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  HICON GetIcon(BOOL big) const {
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL));
  }

  // Dialog items.
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  void GetDlgItem(int id, HWND* window) const { *window = ::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, id)); }
  void SetDlgItemText(int id, LPCWSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
  int GetDlgItemText(int id, LPWSTR text, int maxCount) const {
    return static_cast<int>(::GetDlgItemTextW(m_hWnd, id, text, maxCount));
  }
  int GetDlgItemText(int id, CStringW& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
  }
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendDlgItemMessageW(m_hWnd, id, message, wParam, lParam);
  }
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
  }
  CWnd* GetNextDlgGroupItem(CWnd* control, BOOL previous = FALSE) const {
    return FromHandle(::GetNextDlgGroupItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
  }

  // Styles.
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);

  // Position and size.
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
  void ScreenToClient(LPRECT rect) const;
  void MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const;
  void MapWindowPoints(CWnd* to, LPRECT rect) const { MapWindowPoints(to, reinterpret_cast<LPPOINT>(rect), 2); }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  // Centres the window over its owner (a child over its parent), or over
  // the work area when the owner is hidden or minimised; kept inside the
  // work area.
  void CenterWindow(CWnd* alternateOwner = nullptr);
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
  BOOL IsChild(const CWnd* window) const { return window && ::IsChild(m_hWnd, window->m_hWnd); }
  void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* PASCAL GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  static CWnd* PASCAL GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
  BOOL FlashWindow(BOOL invert) { return ::FlashWindow(m_hWnd, invert); }

  // Focus and capture.
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* PASCAL GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* PASCAL GetCapture() { return FromHandle(::GetCapture()); }

  // Timers.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

  // Painting.
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
  void InvalidateRgn(CRgn* region, BOOL erase = TRUE) {
    ::InvalidateRgn(m_hWnd, region ? HRGN(*region) : nullptr, erase);
  }
  void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(LPCRECT update = nullptr, CRgn* region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, update, region ? HRGN(*region) : nullptr, flags);
  }
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw); }
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
  int ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }
  CDC* BeginPaint(LPPAINTSTRUCT paint) { return CDC::FromHandle(::BeginPaint(m_hWnd, paint)); }
  void EndPaint(LPPAINTSTRUCT paint) { ::EndPaint(m_hWnd, paint); }

  // The tree.
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr)); }
  // The window set with SetOwner, else the parent (the owner of a top-level window).
  CWnd* GetOwner() const { return m_hWndOwner ? FromHandle(m_hWndOwner) : GetParent(); }
  void SetOwner(CWnd* owner) { m_hWndOwner = owner ? owner->m_hWnd : nullptr; }
  CWnd* GetTopLevelParent() const;
  CWnd* GetWindow(UINT command) const { return FromHandle(::GetWindow(m_hWnd, command)); }
  CWnd* GetDescendantWindow(int id, BOOL onlyPermanent = FALSE) const;
  CMenu* GetSystemMenu(BOOL revert) const;
  static CWnd* PASCAL FindWindow(LPCWSTR className, LPCWSTR windowName) {
    return FromHandle(::FindWindowW(className, windowName));
  }
  // The window a message box or dialog of this thread is owned by: the
  // top-level window of `parent`, else of the thread's main window.
  static CWnd* PASCAL GetSafeOwner(CWnd* parent = nullptr, HWND* top = nullptr);
  static HWND PASCAL GetSafeOwner_(HWND parent, HWND* top);

  int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK);

  // SetWindowPos's place holders (HWND_TOP and its kin).
  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

  // Handlers of the window messages, each answering the default processing.
 protected:
  afx_msg int OnCreate(LPCREATESTRUCTW cs) { return static_cast<int>(Default()); }
  afx_msg void OnDestroy() { Default(); }
  afx_msg void OnNcDestroy();
  afx_msg void OnMove(int x, int y) { Default(); }
  afx_msg void OnSize(UINT type, int cx, int cy) { Default(); }
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized) { Default(); }
  afx_msg void OnActivateApp(BOOL active, DWORD threadId) { Default(); }
  afx_msg void OnSetFocus(CWnd* oldWnd) { Default(); }
  afx_msg void OnKillFocus(CWnd* newWnd) { Default(); }
  afx_msg void OnEnable(BOOL enable) { Default(); }
  afx_msg void OnPaint() { Default(); }
  afx_msg void OnClose() { Default(); }
  afx_msg BOOL OnEraseBkgnd(CDC* dc) { return static_cast<BOOL>(Default()); }
  afx_msg void OnIconEraseBkgnd(CDC* dc) { Default(); }
  afx_msg void OnShowWindow(BOOL show, UINT status) { Default(); }
  // Offers the colour message to the control first (ON_WM_CTLCOLOR_REFLECT).
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message) { return static_cast<BOOL>(Default()); }
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info) { Default(); }
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT item);
  afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
  afx_msg UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags) { Default(); }
  afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags) { Default(); }
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags) { Default(); }
  afx_msg void OnSysKeyDown(UINT ch, UINT repeat, UINT flags) { Default(); }
  afx_msg void OnTimer(UINT_PTR id) { Default(); }
  afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) { Default(); }
  afx_msg void OnMouseMove(UINT flags, CPoint point) { Default(); }
  afx_msg void OnLButtonDown(UINT flags, CPoint point) { Default(); }
  afx_msg void OnLButtonUp(UINT flags, CPoint point) { Default(); }
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point) { Default(); }
  afx_msg void OnRButtonDown(UINT flags, CPoint point) { Default(); }
  afx_msg void OnRButtonUp(UINT flags, CPoint point) { Default(); }
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point) { return static_cast<BOOL>(Default()); }
  afx_msg void OnContextMenu(CWnd* window, CPoint point) { Default(); }
  afx_msg void OnSysCommand(UINT id, LPARAM lParam) { Default(); }
  afx_msg BOOL OnQueryNewPalette() { return static_cast<BOOL>(Default()); }
  afx_msg void OnPaletteChanged(CWnd* focusWnd) { Default(); }
  afx_msg BOOL OnDeviceChange(UINT eventType, DWORD_PTR data) { return static_cast<BOOL>(Default()); }
  afx_msg void OnCancelMode() { Default(); }
  afx_msg void OnCaptureChanged(CWnd* window) { Default(); }
  afx_msg LRESULT OnNcHitTest(CPoint point) { return Default(); }
  afx_msg void OnWindowPosChanging(WINDOWPOS* pos) { Default(); }
  afx_msg void OnWindowPosChanged(WINDOWPOS* pos) { Default(); }
  afx_msg BOOL OnCopyData(CWnd* window, COPYDATASTRUCT* data) { return static_cast<BOOL>(Default()); }
  afx_msg void OnSettingChange(UINT flags, LPCWSTR section) { Default(); }
  afx_msg void OnParentNotify(UINT message, LPARAM lParam);

  // The window's procedure before the layer's (DefWindowProc calls it).
  WNDPROC m_pfnSuper = nullptr;
  HWND m_hWndOwner = nullptr;
  int m_nModalResult = 0;
  DWORD m_nFlags = 0;

  DECLARE_MESSAGE_MAP()

  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
  friend class CDialog;

 public:
  // Binds this object to a window being created on this thread by the
  // layer (the next window AfxWndProc or AfxDlgProc sees).
  void HookWindowCreate();
  static void PASCAL UnhookWindowCreate();
  // Takes over the window's procedure (keeping the old one for DefWindowProc).
  void SubclassProcedure();
};

// CWnd::m_nFlags.
#define WF_MODALLOOP 0x0001
#define WF_CONTINUEMODAL 0x0002

// The procedure of the layer's windows and of subclassed ones.
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The message being handled on the calling thread (for Default).
const MSG* AFXAPI AfxGetCurrentMessage();
// Registers (once) and answers the layer's window class.
LPCWSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                   HICON icon = nullptr);

// ---------------------------------------------------------------------------
// Threads and the application.

typedef UINT (*AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)

 public:
  CWinThread();
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  ~CWinThread() override;

  // Starts the thread (suspended with CREATE_SUSPENDED); its queue exists
  // when this returns.
  BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
  operator HANDLE() const { return m_hThread; }
  int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
  BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
  DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
  }

  virtual BOOL InitInstance() { return FALSE; }
  // The message loop: PreTranslateMessage, then translation and dispatch;
  // OnIdle whenever the queue runs dry. Ends at WM_QUIT with ExitInstance.
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL PumpMessage();
  // lCount 0: idle update of the main window; from 1: the thread's
  // temporary handle objects are freed. True asks for more idle calls.
  virtual BOOL OnIdle(LONG count);
  virtual BOOL IsIdleMessage(MSG* msg);
  // The thread's exit code: by default the WM_QUIT's.
  virtual int ExitInstance();
  virtual CWnd* GetMainWnd();
  // Deletes the object when m_bAutoDelete.
  virtual void Delete();

  CWnd* m_pMainWnd = nullptr;
  CWnd* m_pActiveWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  MSG m_msgCur{};
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;

 protected:
  // A thread message (no window) to the thread's message map (ON_THREAD_MESSAGE).
  BOOL DispatchThreadMessageEx(MSG* msg);
  POINT m_ptCursorLast{-1, -1};
  UINT m_nMsgLast = 0;

  DECLARE_MESSAGE_MAP()

  friend DWORD WINAPI AfxThreadEntry(LPVOID);
};

class CCommandLineInfo : public CObject {
 public:
  CCommandLineInfo() = default;
  ~CCommandLineInfo() override = default;
  // Called by CWinApp::ParseCommandLine once per argument: flag when it
  // began with '/' or '-' (removed), last for the final one.
  virtual void ParseParam(const wchar_t* param, BOOL flag, BOOL last);

  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  int m_nShellCommand = FileNew;
  CStringW m_strFileName;
  CStringW m_strPrinterName;
  CStringW m_strDriverName;
  CStringW m_strPortName;

 protected:
  void ParseParamFlag(const wchar_t* param);
  void ParseParamNotFlag(const wchar_t* param);
  void ParseLast(BOOL last);
};

// Splits a command line as the C run-time gives a program its arguments
// and hands each argument after the program name to info.ParseParam.
void AFXAPI AfxParseCommandLine(CCommandLineInfo& info, LPCWSTR commandLine);

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)

 public:
  // The one application object of the process (AfxGetApp).
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitApplication() { return TRUE; }
  BOOL InitInstance() override { return TRUE; }
  int Run() override;
  int ExitInstance() override;
  BOOL OnIdle(LONG count) override;
  // The process's command line, argument by argument.
  void ParseCommandLine(CCommandLineInfo& info);
  virtual int DoMessageBox(LPCWSTR prompt, UINT type, UINT helpId);
  // Help isn't built: says so on standard error.
  virtual void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT);

  HICON LoadIcon(UINT id) const { return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }
  HICON LoadIcon(LPCWSTR name) const { return ::LoadIconW(AfxGetResourceHandle(), name); }
  HICON LoadStandardIcon(LPCWSTR name) const { return ::LoadIconW(nullptr, name); }
  HCURSOR LoadCursor(UINT id) const { return ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }
  HCURSOR LoadStandardCursor(LPCWSTR name) const { return ::LoadCursorW(nullptr, name); }

  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWDEFAULT;
  LPCWSTR m_pszAppName = nullptr;
  LPCWSTR m_pszExeName = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  CStringW m_appName;
  CStringW m_exeName;
  CStringW m_cmdLine;
  friend BOOL AFXAPI AfxWinInit(HINSTANCE, HINSTANCE, LPWSTR, int);
};

CWinApp* AFXAPI AfxGetApp();
CWinThread* AFXAPI AfxGetThread();
CWnd* AFXAPI AfxGetMainWnd();
const wchar_t* AFXAPI AfxGetAppName();

// Sets up the application object (instance, command line, names). Null
// arguments take the process's own.
BOOL AFXAPI AfxWinInit(HINSTANCE instance, HINSTANCE prev, LPWSTR cmdLine, int cmdShow);
// The process entry: the application object's InitInstance, then Run or
// ExitInstance; the exit code. -1 when the program has no application object.
int AFXAPI AfxWinMain(HINSTANCE instance = nullptr, HINSTANCE prev = nullptr, LPWSTR cmdLine = nullptr,
                      int cmdShow = SW_SHOWDEFAULT);

// A worker running proc(param), or a user-interface thread of a class made
// with DECLARE_DYNCREATE running InitInstance, Run and ExitInstance. The
// thread knows the application's main window as its own (AfxGetMainWnd).
CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                                  UINT stackSize = 0, DWORD createFlags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
CWinThread* AFXAPI AfxBeginThread(const CRuntimeClass* threadClass, int priority = THREAD_PRIORITY_NORMAL,
                                  UINT stackSize = 0, DWORD createFlags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
// Ends the calling thread of the layer (from inside its thread function).
[[noreturn]] void AFXAPI AfxEndThread(UINT exitCode, BOOL deleteThread = TRUE);
// One message of the calling thread's queue through PreTranslateMessage; false at WM_QUIT.
BOOL AFXAPI AfxPumpMessage();
BOOL AFXAPI AfxPreTranslateMessage(MSG* msg);
void AFXAPI AfxPostQuitMessage(int exitCode);

// A message box owned by the main window's top-level window, titled with
// the application's name; the answer.
int AFXAPI AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AFXAPI AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));

#include "afx/afxctl.h"
#include "afx/afxdlg.h"
#include "afx/afxthunks.h"
