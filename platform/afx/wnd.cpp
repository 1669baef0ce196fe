// CCmdTarget and CWnd: the handle map, the window procedure, message-map
// dispatch, reflection and the modal loop.
#include <cstdio>
#include <cwchar>

#include "afx/afxcmn.h"
#include "afx/afxwin.h"
#include "state.h"

namespace afx_detail {

// Turns window messages into calls on C++ objects. AfxWndProc finds the object for a handle, or
// binds the one waiting in the thread's state, records the message there and calls WindowProc.
// That tries the message maps and otherwise falls back to the procedure the window had before, or
// to the system's default. Commands and notifications from controls are offered to the control's
// own object first and then to the receiving window. The state is thread_local, so a creation hook
// or current message set on one thread is not seen on another.
ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

// Pointers to temporary objects got from FromHandle must not be used after this. Permanent objects
// stay.
void DeleteTempMaps() {
  CWnd::DeleteTempMap();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
  CMenu::DeleteTempMap();
  CImageList::DeleteTempMap();
}

namespace {

// The message being handled, restored when its handling ends (messages nest).
class CurrentMessage {
 public:
  // The old message is copied in the initializer, before the body overwrites it. If a handler
  // sends another message, the inner object's destructor brings the outer one back, and a later
  // Default() still passes on the right one.
  CurrentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) : saved_(State().lastSentMsg) {
    MSG& m = State().lastSentMsg;
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
  }
  ~CurrentMessage() { State().lastSentMsg = saved_; }
  CurrentMessage(const CurrentMessage&) = delete;
  CurrentMessage& operator=(const CurrentMessage&) = delete;

 private:
  MSG saved_;
};

// Binds the window to the object waiting for its creation, if any.
CWnd* BindCreating(HWND window) {
  CWnd* wnd = State().wndInit;
  if (!wnd || wnd->m_hWnd) return nullptr;
  // The slot is emptied before anything else happens, so a child window created while this one
  // handles its first messages doesn't bind to the same object.
  State().wndInit = nullptr;
  wnd->Attach(window);
  return wnd;
}

// Messages whose answer a dialog procedure returns itself.
bool DialogReturnsDirectly(UINT message) {
  return message == WM_INITDIALOG || message == WM_COMPAREITEM || message == WM_VKEYTOITEM ||
         message == WM_CHARTOITEM || message == WM_QUERYDRAGICON ||
         (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

}  // namespace
}  // namespace afx_detail

using afx_detail::State;
using afx_detail::Windows;

// ---------------------------------------------------------------------------
// Command targets.

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // A null function ends a table and a null base pointer ends the chain. Both loops in
  // AfxFindMessageEntry rely on these ends.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the most derived table first and then its bases, and the first match wins, so an entry
// in a derived class hides the base's entry for the same message, code and id.
const AFX_MSGMAP_ENTRY* AFXAPI AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      // A registered message gets its number at run time, so the entry points to a variable. Zero
      // there means it has no number yet and must match nothing.
      bool sameMessage = e->pRegistered ? (*e->pRegistered != 0 && *e->pRegistered == message) : e->nMessage == message;
      if (sameMessage && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::DispatchMessageEntry(UINT message, UINT code, UINT id, AFX_MSGCALL& call) {
  const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(GetMessageMap(), message, code, id);
  // The search is not resumed when the found function returns FALSE: the message then counts as
  // unhandled, even if a base table has a matching entry too.
  return entry && entry->pfn(this, call);
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO*) {
  // nCode carries two values: the notification code in the low word and the message in the high
  // word. A plain command leaves the high word 0, which is read as WM_COMMAND. A notify code of -2
  // arrives here as 0xFFFE, since 16 bits are kept.
  UINT message = HIWORD(static_cast<UINT>(nCode));
  if (message == 0) message = WM_COMMAND;
  const UINT code = LOWORD(static_cast<UINT>(nCode));
  const MSG& current = State().lastSentMsg;
  AFX_MSGCALL call{current.message, current.wParam, current.lParam, nID, code, pExtra, 0};
  return DispatchMessageEntry(message, code, nID, call);
}

// ---------------------------------------------------------------------------
// The window procedure.

LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only permanent objects receive messages. A temporary one from FromHandle is a mere view of the
  // handle.
  CWnd* wnd = CWnd::FromHandlePermanent(window);
  if (!wnd) wnd = afx_detail::BindCreating(window);
  if (!wnd) return ::DefWindowProcW(window, message, wParam, lParam);
  afx_detail::CurrentMessage current(window, message, wParam, lParam);
  return wnd->WindowProc(message, wParam, lParam);
}

INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWnd::FromHandlePermanent(window)) return FALSE;  // came through AfxWndProc: default processing
  // The dialog's first message to its procedure: the object takes the
  // window over, and this message goes through its WindowProc here, the
  // default processing included (which comes back here and is declined).
  CWnd* wnd = afx_detail::BindCreating(window);
  if (!wnd) return FALSE;
  // Stores the dialog's own procedure in m_pfnSuper before WindowProc runs, as the default
  // processing goes through that pointer. Later messages enter at AfxWndProc.
  wnd->SubclassProcedure();
  afx_detail::CurrentMessage current(window, message, wParam, lParam);
  LRESULT result = wnd->WindowProc(message, wParam, lParam);
  // For these messages the dialog manager takes the returned value itself as the answer. Others
  // are answered through DWLP_MSGRESULT, with TRUE meaning that the message was handled.
  if (afx_detail::DialogReturnsDirectly(message)) return static_cast<INT_PTR>(result);
  // The handler may have destroyed the window, and the object with it, so just the handle is used
  // from here on.
  if (::IsWindow(window)) ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

const MSG* AFXAPI AfxGetCurrentMessage() { return &State().lastSentMsg; }

// The returned text lives in a per-thread string that the next call on this thread overwrites.
// Callers that need it longer must copy it.
LPCWSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  // One class per combination, named after it.
  thread_local CStringW name;
  name.Format(L"Afx:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor), static_cast<void*>(background),
              static_cast<void*>(icon));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExW(AfxGetInstanceHandle(), name, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    // Another thread can register the same name between the query and this call. That class has
    // the same settings, so the error is accepted.
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  }
  return name;
}

// ---------------------------------------------------------------------------
// The handle map.

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::~CWnd() {
  // wndTop leaves here, because HWND_TOP is a null handle.
  if (!m_hWnd) return;
  // The place holders and temporaries never own a window.
  if (this == &wndBottom || this == &wndTopMost || this == &wndNoTopMost) return;
  // Messages sent while the window is destroyed here reach CWnd's own virtual functions, because
  // the derived part of the object is already gone. A class that needs its handlers at that point
  // has to destroy the window earlier.
  if (FromHandlePermanent(m_hWnd) == this) {
    HWND window = m_hWnd;
    if (::IsWindow(window)) {
      ::DestroyWindow(window);
      // If the window's procedure isn't the layer's, OnNcDestroy didn't run and the map still
      // holds this object. The entry has to go, or a later lookup would return a dead pointer.
      if (m_hWnd == window) Detach();
    } else {
      Detach();
    }
  }
  m_hWnd = nullptr;
}

CWnd* PASCAL CWnd::FromHandle(HWND window) { return Windows().FromHandle(window); }

CWnd* PASCAL CWnd::FromHandlePermanent(HWND window) { return window ? Windows().FromHandlePermanent(window) : nullptr; }

void PASCAL CWnd::DeleteTempMap() { Windows().DeleteTemp(); }

// Links handle and object but leaves the window's procedure alone. Messages reach the object only
// if that procedure is AfxWndProc already; SubclassWindow takes care of the rest.
BOOL CWnd::Attach(HWND window) {
  if (!window || m_hWnd) return FALSE;
  m_hWnd = window;
  Windows().SetPermanent(window, this);
  return TRUE;
}

HWND CWnd::Detach() {
  HWND window = m_hWnd;
  // The entry is removed only if it names this object, so a temporary for the same handle can't
  // unregister the permanent one.
  if (window && FromHandlePermanent(window) == this) Windows().RemoveHandle(window);
  m_hWnd = nullptr;
  return window;
}

void CWnd::SubclassProcedure() {
  WNDPROC old =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // Storing AfxWndProc as the former procedure would make DefWindowProc call back into it without
  // end.
  if (old != &AfxWndProc) m_pfnSuper = old;
}

BOOL CWnd::SubclassWindow(HWND window) {
  if (!::IsWindow(window) || !Attach(window)) return FALSE;
  // Runs with m_hWnd set, but before messages are routed to the object.
  PreSubclassWindow();
  SubclassProcedure();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (!m_hWnd) return nullptr;
  if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// There is one slot per thread, so the hook must be set right before the creating call and cleared
// right after it.
void CWnd::HookWindowCreate() { State().wndInit = this; }

void PASCAL CWnd::UnhookWindowCreate() { State().wndInit = nullptr; }

// ---------------------------------------------------------------------------
// Creation and destruction.

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!cs.lpszClass) {
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)),
                                       reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
  }
  return cs.lpszClass != nullptr;
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  CCreateContext*) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
  // Edges become sizes: left 10 and right 110 give width 100. The id travels in the menu argument,
  // which the system reads as the control id for a child window.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  if (m_hWnd) return FALSE;
  CREATESTRUCTW cs{};
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = windowName;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = idOrMenu;
  cs.hInstance = AfxGetInstanceHandle();
  cs.lpCreateParams = param;
  if (!PreCreateWindow(cs)) {
    // No window means no WM_NCDESTROY, so the final notice is given by hand. An override may
    // delete the object there, hence the immediate return.
    PostNcDestroy();
    return FALSE;
  }
  HookWindowCreate();
  HWND window = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // BindCreating empties the slot when it binds, so a slot that still holds this object means that
  // no message came through the layer. It has to be read before UnhookWindowCreate clears it in
  // either case.
  const bool bound = State().wndInit != this;
  UnhookWindowCreate();
  if (!window) {
    // A window that went during its own creation was detached already.
    if (bound && m_hWnd) Detach();
    return FALSE;
  }
  // A window of another class than the layer's: taken over now.
  if (!bound && !m_hWnd) {
    // WM_CREATE and the other creation messages have already gone to the class's own procedure, so
    // the object's handlers don't see them.
    Attach(window);
    SubclassProcedure();
  }
  return m_hWnd == window;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND window = m_hWnd;
  // Asked beforehand, because OnNcDestroy takes the entry out of the map during the call.
  const bool permanent = FromHandlePermanent(window) == this;
  BOOL result = ::DestroyWindow(window);
  // A window that was never subclassed (attached only) is detached here.
  if (permanent && m_hWnd == window) Detach();
  return result;
}

void CWnd::OnNcDestroy() {
  // The thread's main window going ends the thread's loop.
  if (CWinThread* thread = AfxGetThread()) {
    if (thread->m_pMainWnd == this) {
      AfxPostQuitMessage(0);
      thread->m_pMainWnd = nullptr;
    }
    if (thread->m_pActiveWnd == this) thread->m_pActiveWnd = nullptr;
  }
  // The former procedure is put back only if AfxWndProc was still the outermost one. Otherwise the
  // write would cut out a procedure that somebody installed on top.
  WNDPROC ours = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC));
  // Default needs both m_hWnd and m_pfnSuper, so it comes before they are cleared. PostNcDestroy
  // comes last, since an override may delete the object.
  Default();
  if (m_pfnSuper && ours == &AfxWndProc)
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  Detach();
  PostNcDestroy();
}

// ---------------------------------------------------------------------------
// Message processing.

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  // Passes on the message as it was received. A handler that changes its own parameters and wants
  // the change to count must call DefWindowProc itself.
  const MSG& m = State().lastSentMsg;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

// Commands and notifications take their own routes, and the rest is looked up in the message map.
// When nothing handles the message, *result keeps its old value.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  BOOL handled = FALSE;
  if (message == WM_COMMAND) {
    handled = OnCommand(wParam, lParam);
    if (handled) r = 1;
  } else if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    handled = header && header->hwndFrom && OnNotify(wParam, lParam, &r);
  } else {
    AFX_MSGCALL call{message, wParam, lParam, 0, 0, nullptr, 0};
    UINT entryMessage = message;
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
      entryMessage = WM_CTLCOLOR;
      // One WM_CTLCOLOR entry serves the whole range, and the control type becomes the distance
      // from its start: WM_CTLCOLORSTATIC, 0x138, less 0x132 gives 6.
      call.nCode = message - WM_CTLCOLORMSGBOX;
    }
    handled = DispatchMessageEntry(entryMessage, 0, 0, call);
    r = call.result;
  }
  if (handled && result) *result = r;
  return handled;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  const int code = HIWORD(wParam);
  if (control) {
    // The control's own object first (ON_CONTROL_REFLECT).
    if (ReflectLastMsg(control)) return TRUE;
    // A control without an id can be served by reflection alone.
    if (id == 0) return FALSE;
    return OnCmdMsg(id, code, nullptr, nullptr);
  }
  // A menu or accelerator command.
  if (id == 0) return FALSE;
  // An accelerator has 1 in the high word of wParam and a menu has 0. Passing CN_COMMAND for both
  // lets them find the same entry.
  return OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
}

// Expects a header with a sender window, which OnWndMsg has checked before calling.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (ReflectLastMsg(header->hwndFrom, result)) return TRUE;
  AFX_NOTIFY notify{result, header};
  return OnCmdMsg(static_cast<UINT>(header->idFrom), static_cast<int>(MAKELONG(header->code, WM_NOTIFY)), &notify,
                  nullptr);
}

BOOL PASCAL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
  CWnd* wnd = FromHandlePermanent(child);
  if (!wnd) return FALSE;
  // Takes the message from the thread's state and not from arguments, so this works only while the
  // message to reflect is being handled. A child without a permanent object reports FALSE.
  const MSG m = State().lastSentMsg;
  return wnd->OnChildNotify(m.message, m.wParam, m.lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_COMMAND: {
      const int code = HIWORD(wParam);
      // Adding WM_REFLECT_BASE keeps a control's own notifications apart from those it receives
      // from its children. The id is 0 because the control itself is the target, so the reflecting
      // entries must cover id 0.
      if (!OnCmdMsg(0, static_cast<int>(MAKELONG(code, WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr)) return FALSE;
      if (result) *result = 1;
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      LRESULT ignored = 0;
      // A caller may pass no result, but the handler still gets a place to write to.
      AFX_NOTIFY notify{result ? result : &ignored, header};
      return OnCmdMsg(0, static_cast<int>(MAKELONG(header->code, WM_REFLECT_BASE + WM_NOTIFY)), &notify, nullptr);
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      // With the plain number CWnd's own WM_DRAWITEM or WM_MEASUREITEM entry would match, and the
      // control would treat its own item as a child's. The shifted number is also what reflecting
      // entries are listed under.
      return OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, result);
    default:
      break;
  }
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    // This structure lives on the stack, so a handler must not keep the pointer it gets in lParam.
    AFX_CTLCOLOR ctl{m_hWnd, reinterpret_cast<HDC>(wParam), message - WM_CTLCOLORMSGBOX};
    AFX_MSGCALL call{WM_REFLECT_BASE + WM_CTLCOLOR, 0, reinterpret_cast<LPARAM>(&ctl), 0, 0, nullptr, 0};
    if (!DispatchMessageEntry(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, call)) return FALSE;
    if (result) *result = call.result;
    return TRUE;
  }
  return FALSE;
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* control, UINT) {
  LRESULT result = 0;
  // The reflected handler's result is the brush, and the parent's default colours are not asked
  // for.
  if (control && ReflectLastMsg(control->m_hWnd, &result)) return reinterpret_cast<HBRUSH>(result);
  return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT item) {
  if (item && item->CtlType == ODT_MENU) {
    // For a menu item hwndItem holds the menu's handle instead of a window's.
    if (CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(item->hwndItem))) {
      menu->DrawItem(item);
      return;
    }
  } else if (item && ReflectLastMsg(item->hwndItem)) {
    return;
  }
  Default();
}

// Unlike the drawing structure, this one carries neither a menu nor a window handle. A menu
// therefore has to be found by its item id and a control by its control id.
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT item) {
  if (item && item->CtlType == ODT_MENU) {
    // The menu whose item it is: one of this thread's attached menus.
    if (CMenu* menu = CMenu::FindItemMenu(item->itemID)) {
      menu->MeasureItem(item);
      return;
    }
  } else if (item && ReflectLastMsg(::GetDlgItem(m_hWnd, static_cast<int>(item->CtlID)))) {
    return;
  }
  Default();
}

void CWnd::OnParentNotify(UINT message, LPARAM lParam) {
  // For the mouse events lParam holds a position, not a window. ReflectChildNotify has no case for
  // WM_PARENTNOTIFY, so a child can claim it only by overriding OnChildNotify.
  if ((message == WM_CREATE || message == WM_DESTROY) && ReflectLastMsg(reinterpret_cast<HWND>(lParam))) return;
  Default();
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL PASCAL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  // Goes from the message's window outward, and stop itself still gets its turn. GetParent returns
  // the owner of a popup, so with a null stop the walk can pass from a dialog to its owner.
  for (HWND window = msg->hwnd; window; window = ::GetParent(window)) {
    if (CWnd* wnd = FromHandlePermanent(window))
      if (wnd->PreTranslateMessage(msg)) return TRUE;
    if (window == stop) break;
  }
  return FALSE;
}

BOOL CWnd::PreTranslateInput(MSG* msg) {
  const bool key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
  const bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST;
  if (!key && !mouse) return FALSE;
  // IsDialogMessage dispatches what it accepts, so after TRUE the message must not be dispatched
  // again.
  return IsDialogMessage(msg);
}

// ---------------------------------------------------------------------------
// Data exchange and the modal loop.

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  // The user exception has to be caught first. It is a CException as well and would otherwise be
  // printed as an error after the user was already told.
  try {
    DoDataExchange(&dx);
  } catch (CUserException* e) {
    // A validation failed; the user was told.
    e->Delete();
    return FALSE;
  } catch (CException* e) {
    wchar_t text[256];
    if (!e->GetErrorMessage(text, 256)) std::wcscpy(text, L"the exchange failed");
    std::fprintf(stderr, "UpdateData: %ls\n", text);
    e->Delete();
    return FALSE;
  }
  return TRUE;
}

// Alternates between idle work while the queue is empty and pumping while it isn't, until
// EndModalLoop clears WF_CONTINUEMODAL. Returns the result given there, or -1 if WM_QUIT ended the
// loop.
int CWnd::RunModalLoop(DWORD flags) {
  bool idle = true;
  LONG idleCount = 0;
  bool showOnIdle = (flags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
  HWND parent = ::GetParent(m_hWnd);
  m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
  MSG msg;
  for (;;) {
    if (!ContinueModal()) break;
    // The peek leaves the message in the queue, as AfxPumpMessage fetches it later. Once idle is
    // false the loop falls through to the pump, which waits.
    while (idle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (showOnIdle) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showOnIdle = false;
      }
      // The parent hears of it once per idle period, while idleCount is still 0.
      if (!(flags & MLF_NOIDLEMSG) && parent && idleCount == 0)
        ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
      // A nonzero answer to WM_KICKIDLE asks for another round. With answers 1, 1, 0 the handler
      // is called with counts 0, 1 and 2, and then idling stops.
      if ((flags & MLF_NOKICKIDLE) || !SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++)) idle = false;
      if (!ContinueModal()) goto done;
    }
    do {
      if (!AfxPumpMessage()) {
        // WM_QUIT ends every loop: posted again for the one outside.
        AfxPostQuitMessage(static_cast<int>(AfxGetThread() ? AfxGetThread()->m_msgCur.wParam : 0));
        m_nFlags &= ~static_cast<DWORD>(WF_MODALLOOP | WF_CONTINUEMODAL);
        return -1;
      }
      // A key press can arrive before the first idle moment, and the window must be visible by
      // then. msg is the copy left by the peek, while the pumped message is in m_msgCur.
      if (showOnIdle && (msg.message == WM_SYSKEYDOWN || msg.message == WM_KEYDOWN)) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showOnIdle = false;
      }
      // Tested after each pumped message, so a handler that ends the loop doesn't have to wait for
      // the queue to empty.
      if (!ContinueModal()) goto done;
      const MSG* current = AfxGetThread() ? &AfxGetThread()->m_msgCur : nullptr;
      // Messages that IsIdleMessage turns down don't start a new idle period.
      if (!current || AfxGetThread()->IsIdleMessage(const_cast<MSG*>(current))) {
        idle = true;
        idleCount = 0;
      }
    } while (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  }
done:
  m_nFlags &= ~static_cast<DWORD>(WF_MODALLOOP);
  return m_nModalResult;
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

void CWnd::EndModalLoop(int result) {
  // Doesn't leave the loop itself: the handler that called it finishes first. The result is stored
  // before the flag is cleared, and a second call replaces the result without posting again.
  m_nModalResult = result;
  if (m_nFlags & WF_CONTINUEMODAL) {
    m_nFlags &= ~static_cast<DWORD>(WF_CONTINUEMODAL);
    // Wakes the loop if it waits.
    PostMessage(WM_NULL);
  }
}

// ---------------------------------------------------------------------------
// Wrappers.

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    ::SendMessageW(child, message, wParam, lParam);
    // Looking for a child first avoids fetching an object for a window that has nothing below it.
    if (deep && ::GetWindow(child, GW_CHILD))
      FromHandle(child)->SendMessageToDescendants(message, wParam, lParam, TRUE);
  }
}

void CWnd::GetWindowText(CStringW& text) const {
  int length = GetWindowTextLength();
  ::GetWindowTextW(m_hWnd, text.GetBufferSetLength(length), length + 1);
  // GetWindowTextLength may report more than is copied, so the final length is taken from the
  // terminator.
  text.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int id, CStringW& text) const {
  // Emptied first, so a missing control gives an empty text and 0 and not what was there before.
  text.Empty();
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (!control) return 0;
  FromHandle(control)->GetWindowText(text);
  return text.GetLength();
}

namespace {
BOOL ModifyStyleOf(HWND window, int index, DWORD remove, DWORD add, UINT flags) {
  DWORD style = static_cast<DWORD>(::GetWindowLongW(window, index));
  // A bit named in both masks ends up set: style 5 with remove 4 and add 6 gives 7.
  DWORD next = (style & ~remove) | add;
  // FALSE says that nothing had to change, and the window isn't repositioned or redrawn.
  if (style == next) return FALSE;
  ::SetWindowLongW(window, index, static_cast<LONG>(next));
  if (flags)
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  return ModifyStyleOf(m_hWnd, GWL_STYLE, remove, add, flags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  return ModifyStyleOf(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

// A RECT is laid out as two points, left/top and right/bottom, so both corners can be converted in
// place.
void CWnd::ClientToScreen(LPRECT rect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::ScreenToClient(LPRECT rect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const {
  for (UINT i = 0; i < count; ++i) {
    ::ClientToScreen(m_hWnd, &points[i]);
    // Without a target the points stay in screen coordinates. With client origins at (100, 50) and
    // (30, 20), the point (5, 5) becomes (105, 55) and then (75, 35).
    if (to) ::ScreenToClient(to->m_hWnd, &points[i]);
  }
}

// A child is placed in its parent's client coordinates and other windows in screen coordinates.
// Both area, the limits, and over, the rectangle to centre on, must be in that same system.
void CWnd::CenterWindow(CWnd* alternateOwner) {
  const DWORD style = GetStyle();
  HWND center = alternateOwner ? alternateOwner->m_hWnd : nullptr;
  if (!center) center = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  CRect dialog;
  GetWindowRect(&dialog);
  CRect area, over;
  if (!(style & WS_CHILD)) {
    // A hidden or minimized owner has no useful place on the screen, so the work area takes over.
    if (center && (!::IsWindowVisible(center) || ::IsIconic(center))) center = nullptr;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    if (center)
      ::GetWindowRect(center, &over);
    else
      over = area;
  } else {
    HWND parent = ::GetParent(m_hWnd);
    ::GetClientRect(parent, &area);
    if (center && center != parent) {
      ::GetClientRect(center, &over);
      ::ClientToScreen(center, reinterpret_cast<LPPOINT>(&over.left));
      ::ClientToScreen(center, reinterpret_cast<LPPOINT>(&over.right));
      ::ScreenToClient(parent, reinterpret_cast<LPPOINT>(&over.left));
      ::ScreenToClient(parent, reinterpret_cast<LPPOINT>(&over.right));
    } else {
      over = area;
    }
  }
  int left = (over.left + over.right) / 2 - dialog.Width() / 2;
  int top = (over.top + over.bottom) / 2 - dialog.Height() / 2;
  // The right edge is corrected before the left, so an oversized window keeps its left edge in
  // view. In an area from 0 to 200 a width of 300 starts at -50, moves to -100 and ends at 0. The
  // vertical pair works alike.
  if (left + dialog.Width() > area.right) left = area.right - dialog.Width();
  if (left < area.left) left = area.left;
  if (top + dialog.Height() > area.bottom) top = area.bottom - dialog.Height();
  if (top < area.top) top = area.top;
  SetWindowPos(nullptr, left, top, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CWnd* CWnd::GetTopLevelParent() const {
  HWND window = m_hWnd;
  while (window && (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) window = ::GetParent(window);
  return FromHandle(window);
}

// Searches depth first and returns the first match. With onlyPermanent, a window that has the id
// but no permanent object is passed over, and the search goes on below it.
CWnd* CWnd::GetDescendantWindow(int id, BOOL onlyPermanent) const {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetDlgCtrlID(child) == id) {
      CWnd* wnd = onlyPermanent ? FromHandlePermanent(child) : FromHandle(child);
      if (wnd) return wnd;
    }
    if (CWnd* found = FromHandle(child)->GetDescendantWindow(id, onlyPermanent)) return found;
  }
  return nullptr;
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }

HWND PASCAL CWnd::GetSafeOwner_(HWND parent, HWND* top) {
  HWND window = parent;
  if (!window) {
    CWnd* main = AfxGetMainWnd();
    window = main ? main->m_hWnd : nullptr;
  }
  // A popup can't be owned by a child window.
  while (window && (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) window = ::GetParent(window);
  HWND topWindow = window;
  // GetParent also returns the owner of a popup, so this climbs through owners up to the outermost
  // window.
  for (HWND w = window; w; w = ::GetParent(w)) topWindow = w;
  if (top) {
    // A window that this call disables is handed back in *top, and the caller has to enable it
    // again afterwards. Null means there is nothing to undo. Callers passing no top, such as
    // CFileDialog::DoModal, get the owner alone and nothing is disabled.
    if (topWindow && ::IsWindowEnabled(topWindow) && topWindow != window) {
      *top = topWindow;
      ::EnableWindow(topWindow, FALSE);
    } else {
      *top = nullptr;
    }
  }
  return window;
}

CWnd* PASCAL CWnd::GetSafeOwner(CWnd* parent, HWND* top) {
  return FromHandle(GetSafeOwner_(parent ? parent->m_hWnd : nullptr, top));
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
  return ::MessageBoxW(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// These entries are reached last, after the tables of derived classes. A derived WM_NCDESTROY
// handler hides the one here and must call CWnd::OnNcDestroy, or the detaching and PostNcDestroy
// in it are skipped.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_CTLCOLOR()
  ON_WM_DRAWITEM()
  ON_WM_MEASUREITEM()
  ON_WM_NCDESTROY()
  ON_WM_PARENTNOTIFY()
END_MESSAGE_MAP()
