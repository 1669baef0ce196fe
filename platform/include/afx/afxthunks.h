// The message-map entries and the thunks that call their handlers
// (included by afx/afxwin.h). Each ON_ macro names the handler's type; a
// handler of another type fails to compile at the entry.
#pragma once

namespace afx_detail {

// Unpacks x from the low word and y from the high word. The point is in client units for mouse
// moves and buttons, but in screen units for the wheel, the context menu and hit tests.
inline CPoint PointOf(LPARAM lParam) { return CPoint(lParam); }
// For messages that carry the window in wParam. The handle may be 0, for instance when no window
// had the focus before, and goes to FromHandle unchecked.
inline CWnd* WndOf(WPARAM w) { return CWnd::FromHandle(reinterpret_cast<HWND>(w)); }
// The same for messages that carry the window in lParam, such as WM_ACTIVATE and
// WM_CAPTURECHANGED. Choosing the wrong one of the two compiles but reads the wrong value.
inline CWnd* WndOfL(LPARAM l) { return CWnd::FromHandle(reinterpret_cast<HWND>(l)); }
// The DC belongs to the sender of the message, so a handler uses it only during the call and
// doesn't delete it.
inline CDC* DcOf(WPARAM w) { return CDC::FromHandle(reinterpret_cast<HDC>(w)); }
// The cast is unchecked: pExtra must point to an AFX_NOTIFY, so only the thunks of notification
// entries may use this.
inline AFX_NOTIFY* NotifyOf(AFX_MSGCALL& m) { return static_cast<AFX_NOTIFY*>(m.pExtra); }

// Plain messages.
AFX_DEFINE_THUNK(v_v, void (T::*pf)(), (self->*pf)(); return TRUE;)
AFX_DEFINE_THUNK(b_v, BOOL (T::*pf)(), m.result = (self->*pf)(); return TRUE;)
AFX_DEFINE_THUNK(u_v, UINT (T::*pf)(), m.result = static_cast<LRESULT>((self->*pf)()); return TRUE;)
AFX_DEFINE_THUNK(h_v, HCURSOR (T::*pf)(), m.result = reinterpret_cast<LRESULT>((self->*pf)()); return TRUE;)
AFX_DEFINE_THUNK(i_create, int (T::*pf)(LPCREATESTRUCTW),
                 m.result = (self->*pf)(reinterpret_cast<LPCREATESTRUCTW>(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_move, void (T::*pf)(int, int),
                 (self->*pf)(static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam)));
                 return TRUE;)
AFX_DEFINE_THUNK(v_size, void (T::*pf)(UINT, int, int),
                 (self->*pf)(static_cast<UINT>(m.wParam), static_cast<short>(LOWORD(m.lParam)),
                             static_cast<short>(HIWORD(m.lParam)));
                 return TRUE;)
AFX_DEFINE_THUNK(v_activate, void (T::*pf)(UINT, CWnd*, BOOL),
                 (self->*pf)(LOWORD(m.wParam), WndOfL(m.lParam), HIWORD(m.wParam) != 0);
                 return TRUE;)
AFX_DEFINE_THUNK(v_activateapp, void (T::*pf)(BOOL, DWORD),
                 (self->*pf)(static_cast<BOOL>(m.wParam), static_cast<DWORD>(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_wnd, void (T::*pf)(CWnd*), (self->*pf)(WndOf(m.wParam)); return TRUE;)
AFX_DEFINE_THUNK(v_wndl, void (T::*pf)(CWnd*), (self->*pf)(WndOfL(m.lParam)); return TRUE;)
AFX_DEFINE_THUNK(v_b, void (T::*pf)(BOOL), (self->*pf)(static_cast<BOOL>(m.wParam)); return TRUE;)
AFX_DEFINE_THUNK(b_dc, BOOL (T::*pf)(CDC*), m.result = (self->*pf)(DcOf(m.wParam)); return TRUE;)
AFX_DEFINE_THUNK(v_dc, void (T::*pf)(CDC*), (self->*pf)(DcOf(m.wParam)); return TRUE;)
AFX_DEFINE_THUNK(v_show, void (T::*pf)(BOOL, UINT),
                 (self->*pf)(static_cast<BOOL>(m.wParam), static_cast<UINT>(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(h_ctlcolor, HBRUSH (T::*pf)(CDC*, CWnd*, UINT),
                 m.result = reinterpret_cast<LRESULT>((self->*pf)(DcOf(m.wParam), WndOfL(m.lParam), m.nCode));
                 return TRUE;)
AFX_DEFINE_THUNK(b_setcursor, BOOL (T::*pf)(CWnd*, UINT, UINT),
                 m.result = (self->*pf)(WndOf(m.wParam), LOWORD(m.lParam), HIWORD(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_minmax, void (T::*pf)(MINMAXINFO*), (self->*pf)(reinterpret_cast<MINMAXINFO*>(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_drawitem, void (T::*pf)(int, LPDRAWITEMSTRUCT),
                 (self->*pf)(static_cast<int>(m.wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(m.lParam));
                 m.result = TRUE; return TRUE;)
AFX_DEFINE_THUNK(v_measureitem, void (T::*pf)(int, LPMEASUREITEMSTRUCT),
                 (self->*pf)(static_cast<int>(m.wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(m.lParam));
                 m.result = TRUE; return TRUE;)
AFX_DEFINE_THUNK(v_key, void (T::*pf)(UINT, UINT, UINT),
                 (self->*pf)(static_cast<UINT>(m.wParam), LOWORD(m.lParam), HIWORD(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_timer, void (T::*pf)(UINT_PTR), (self->*pf)(static_cast<UINT_PTR>(m.wParam)); return TRUE;)
AFX_DEFINE_THUNK(v_initmenupopup, void (T::*pf)(CMenu*, UINT, BOOL),
                 (self->*pf)(CMenu::FromHandle(reinterpret_cast<HMENU>(m.wParam)), LOWORD(m.lParam),
                             HIWORD(m.lParam) != 0);
                 return TRUE;)
AFX_DEFINE_THUNK(v_mouse, void (T::*pf)(UINT, CPoint), (self->*pf)(static_cast<UINT>(m.wParam), PointOf(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(b_wheel, BOOL (T::*pf)(UINT, short, CPoint),
                 m.result = (self->*pf)(LOWORD(m.wParam), static_cast<short>(HIWORD(m.wParam)), PointOf(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_contextmenu, void (T::*pf)(CWnd*, CPoint), (self->*pf)(WndOf(m.wParam), PointOf(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_syscommand, void (T::*pf)(UINT, LPARAM), (self->*pf)(static_cast<UINT>(m.wParam), m.lParam);
                 return TRUE;)
AFX_DEFINE_THUNK(b_devicechange, BOOL (T::*pf)(UINT, DWORD_PTR),
                 m.result = (self->*pf)(static_cast<UINT>(m.wParam), static_cast<DWORD_PTR>(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(l_point, LRESULT (T::*pf)(CPoint), m.result = (self->*pf)(PointOf(m.lParam)); return TRUE;)
AFX_DEFINE_THUNK(v_windowpos, void (T::*pf)(WINDOWPOS*), (self->*pf)(reinterpret_cast<WINDOWPOS*>(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(b_copydata, BOOL (T::*pf)(CWnd*, COPYDATASTRUCT*),
                 m.result = (self->*pf)(WndOf(m.wParam), reinterpret_cast<COPYDATASTRUCT*>(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_settingchange, void (T::*pf)(UINT, LPCWSTR),
                 (self->*pf)(static_cast<UINT>(m.wParam), reinterpret_cast<LPCWSTR>(m.lParam));
                 return TRUE;)
AFX_DEFINE_THUNK(v_parentnotify, void (T::*pf)(UINT, LPARAM), (self->*pf)(LOWORD(m.wParam), m.lParam); return TRUE;)
AFX_DEFINE_THUNK(l_wl, LRESULT (T::*pf)(WPARAM, LPARAM), m.result = (self->*pf)(m.wParam, m.lParam); return TRUE;)
AFX_DEFINE_THUNK(v_wl, void (T::*pf)(WPARAM, LPARAM), (self->*pf)(m.wParam, m.lParam); return TRUE;)

// Commands and notifications.
AFX_DEFINE_THUNK(v_cmd, void (T::*pf)(), (self->*pf)(); return TRUE;)
AFX_DEFINE_THUNK(b_cmd_ex, BOOL (T::*pf)(UINT), return (self->*pf)(m.nID);)
AFX_DEFINE_THUNK(v_cmd_range, void (T::*pf)(UINT), (self->*pf)(m.nID); return TRUE;)
AFX_DEFINE_THUNK(v_notify, void (T::*pf)(NMHDR*, LRESULT*), (self->*pf)(NotifyOf(m)->pNMHDR, NotifyOf(m)->pResult);
                 return TRUE;)
AFX_DEFINE_THUNK(b_notify_ex, BOOL (T::*pf)(UINT, NMHDR*, LRESULT*),
                 return (self->*pf)(m.nID, NotifyOf(m)->pNMHDR, NotifyOf(m)->pResult);)
AFX_DEFINE_THUNK(v_notify_range, void (T::*pf)(UINT, NMHDR*, LRESULT*),
                 (self->*pf)(m.nID, NotifyOf(m)->pNMHDR, NotifyOf(m)->pResult);
                 return TRUE;)
AFX_DEFINE_THUNK(b_notify_reflect_ex, BOOL (T::*pf)(NMHDR*, LRESULT*),
                 return (self->*pf)(NotifyOf(m)->pNMHDR, NotifyOf(m)->pResult);)
AFX_DEFINE_THUNK(b_cmd_reflect_ex, BOOL (T::*pf)(), return (self->*pf)();)
// A reflected colour message: no brush leaves it to the parent.
AFX_DEFINE_THUNK(h_ctlcolor_reflect, HBRUSH (T::*pf)(CDC*, UINT), auto* ctl = reinterpret_cast<AFX_CTLCOLOR*>(m.lParam);
                 HBRUSH brush = (self->*pf)(CDC::FromHandle(ctl->hDC), ctl->nCtlType);
                 m.result = reinterpret_cast<LRESULT>(brush); return brush != nullptr;)

}  // namespace afx_detail

// Window messages.
#define AFX_ON_MSG(message, thunk, handler) AFX_MSG_ENTRY(message, 0, 0, 0, nullptr, thunk, handler)
// The handler's name is fixed by the macro, while the thunk fixes its signature. OnCreate's int
// becomes the message result: 0 lets creation go on and -1 makes it fail.
#define ON_WM_CREATE() AFX_ON_MSG(WM_CREATE, i_create, &ThisClass::OnCreate)
// The v_v thunk reports the message as handled and leaves the result untouched, so default
// processing happens only if the handler asks for it.
#define ON_WM_DESTROY() AFX_ON_MSG(WM_DESTROY, v_v, &ThisClass::OnDestroy)
#define ON_WM_NCDESTROY() AFX_ON_MSG(WM_NCDESTROY, v_v, &ThisClass::OnNcDestroy)
// Both halves are cast to short to keep negative positions: a low word of 0xFFF6 arrives as -10,
// as happens on a monitor left of the primary one.
#define ON_WM_MOVE() AFX_ON_MSG(WM_MOVE, v_move, &ThisClass::OnMove)
// The first argument is the SIZE_ kind. Minimising sends a width and height of 0, which layout
// code must withstand.
#define ON_WM_SIZE() AFX_ON_MSG(WM_SIZE, v_size, &ThisClass::OnSize)
// wParam is split in two: 0x00010000 gives state 0 (WA_INACTIVE) and a minimised flag of TRUE.
#define ON_WM_ACTIVATE() AFX_ON_MSG(WM_ACTIVATE, v_activate, &ThisClass::OnActivate)
#define ON_WM_ACTIVATEAPP() AFX_ON_MSG(WM_ACTIVATEAPP, v_activateapp, &ThisClass::OnActivateApp)
// The argument is the window losing the focus, while for OnKillFocus below it is the one gaining
// it.
#define ON_WM_SETFOCUS() AFX_ON_MSG(WM_SETFOCUS, v_wnd, &ThisClass::OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ON_MSG(WM_KILLFOCUS, v_wnd, &ThisClass::OnKillFocus)
#define ON_WM_ENABLE() AFX_ON_MSG(WM_ENABLE, v_b, &ThisClass::OnEnable)
// The handler must validate the area, normally by making a CPaintDC; otherwise Windows keeps
// sending WM_PAINT.
#define ON_WM_PAINT() AFX_ON_MSG(WM_PAINT, v_v, &ThisClass::OnPaint)
// Since the entry counts as handled, the window stays open unless the handler destroys it or calls
// the default. That is how a close is refused.
#define ON_WM_CLOSE() AFX_ON_MSG(WM_CLOSE, v_v, &ThisClass::OnClose)
// The handler's BOOL is the result: nonzero says the background is done, and zero leaves the erase
// flag set for BeginPaint to report.
#define ON_WM_ERASEBKGND() AFX_ON_MSG(WM_ERASEBKGND, b_dc, &ThisClass::OnEraseBkgnd)
#define ON_WM_ICONERASEBKGND() AFX_ON_MSG(WM_ICONERASEBKGND, v_dc, &ThisClass::OnIconEraseBkgnd)
// The second argument is 0 when ShowWindow caused the message, else an SW_ reason such as
// SW_PARENTCLOSING.
#define ON_WM_SHOWWINDOW() AFX_ON_MSG(WM_SHOWWINDOW, v_show, &ThisClass::OnShowWindow)
// Every WM_CTLCOLOR* message, with its CTLCOLOR_ kind.
#define ON_WM_CTLCOLOR() AFX_ON_MSG(WM_CTLCOLOR, h_ctlcolor, &ThisClass::OnCtlColor)
// lParam is split into hit-test code and mouse message: 0x02010001 gives HTCLIENT and
// WM_LBUTTONDOWN. Returning TRUE keeps the cursor that the handler set.
#define ON_WM_SETCURSOR() AFX_ON_MSG(WM_SETCURSOR, b_setcursor, &ThisClass::OnSetCursor)
// The handler edits the structure in place, so the void thunk has no result to pass on.
#define ON_WM_GETMINMAXINFO() AFX_ON_MSG(WM_GETMINMAXINFO, v_minmax, &ThisClass::OnGetMinMaxInfo)
// The thunk sets the result to TRUE itself. The first argument is the control's id, or 0 when a
// menu sent the message.
#define ON_WM_DRAWITEM() AFX_ON_MSG(WM_DRAWITEM, v_drawitem, &ThisClass::OnDrawItem)
// The answer travels in the structure's itemWidth and itemHeight; the thunk sets the result to
// TRUE.
#define ON_WM_MEASUREITEM() AFX_ON_MSG(WM_MEASUREITEM, v_measureitem, &ThisClass::OnMeasureItem)
#define ON_WM_QUERYDRAGICON() AFX_ON_MSG(WM_QUERYDRAGICON, h_v, &ThisClass::OnQueryDragIcon)
// The result is a set of DLGC_ flags telling the dialog manager which keys the control wants for
// itself.
#define ON_WM_GETDLGCODE() AFX_ON_MSG(WM_GETDLGCODE, u_v, &ThisClass::OnGetDlgCode)
// The arguments are key, repeat count and flags. An lParam of 0x401E0001 gives count 1 and flags
// 0x401E: scan code 0x1E, with 0x4000 saying that the key was already down.
#define ON_WM_KEYDOWN() AFX_ON_MSG(WM_KEYDOWN, v_key, &ThisClass::OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_MSG(WM_KEYUP, v_key, &ThisClass::OnKeyUp)
// Shares the key thunk, but the first argument is a character here, not a virtual-key code.
#define ON_WM_CHAR() AFX_ON_MSG(WM_CHAR, v_key, &ThisClass::OnChar)
// Handling it without the default call disables system keys such as Alt+F4.
#define ON_WM_SYSKEYDOWN() AFX_ON_MSG(WM_SYSKEYDOWN, v_key, &ThisClass::OnSysKeyDown)
// Passes only the timer's id, so a handler serving several timers must compare it.
#define ON_WM_TIMER() AFX_ON_MSG(WM_TIMER, v_timer, &ThisClass::OnTimer)
// The low word is the submenu's position and the high word tells whether it is the window menu.
// The CMenu may be a temporary, so don't keep it.
#define ON_WM_INITMENUPOPUP() AFX_ON_MSG(WM_INITMENUPOPUP, v_initmenupopup, &ThisClass::OnInitMenuPopup)
// The first argument is a set of MK_ flags, to be tested with & and not compared whole.
#define ON_WM_MOUSEMOVE() AFX_ON_MSG(WM_MOUSEMOVE, v_mouse, &ThisClass::OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_ON_MSG(WM_LBUTTONDOWN, v_mouse, &ThisClass::OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_MSG(WM_LBUTTONUP, v_mouse, &ThisClass::OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ON_MSG(WM_LBUTTONDBLCLK, v_mouse, &ThisClass::OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ON_MSG(WM_RBUTTONDOWN, v_mouse, &ThisClass::OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ON_MSG(WM_RBUTTONUP, v_mouse, &ThisClass::OnRButtonUp)
// The rotation is cast to short to keep its sign: a wParam of 0xFF880000 gives -120, one notch
// towards the user.
#define ON_WM_MOUSEWHEEL() AFX_ON_MSG(WM_MOUSEWHEEL, b_wheel, &ThisClass::OnMouseWheel)
// A menu asked for from the keyboard arrives with the point -1, -1, so the handler must choose a
// place itself.
#define ON_WM_CONTEXTMENU() AFX_ON_MSG(WM_CONTEXTMENU, v_contextmenu, &ThisClass::OnContextMenu)
// Windows uses the low four bits of the command itself, so mask them before comparing: 0xF012 &
// 0xFFF0 is 0xF010, SC_MOVE.
#define ON_WM_SYSCOMMAND() AFX_ON_MSG(WM_SYSCOMMAND, v_syscommand, &ThisClass::OnSysCommand)
#define ON_WM_QUERYNEWPALETTE() AFX_ON_MSG(WM_QUERYNEWPALETTE, b_v, &ThisClass::OnQueryNewPalette)
// The argument is the window that caused the change. A handler that realizes its palette must
// first check that this isn't its own window, or it sets off the message again.
#define ON_WM_PALETTECHANGED() AFX_ON_MSG(WM_PALETTECHANGED, v_wnd, &ThisClass::OnPaletteChanged)
// The data stays pointer-sized as DWORD_PTR, because for several events it is the address of a
// structure.
#define ON_WM_DEVICECHANGE() AFX_ON_MSG(WM_DEVICECHANGE, b_devicechange, &ThisClass::OnDeviceChange)
#define ON_WM_CANCELMODE() AFX_ON_MSG(WM_CANCELMODE, v_v, &ThisClass::OnCancelMode)
// Uses the lParam variant of the window thunk, since the window gaining the capture is sent there.
#define ON_WM_CAPTURECHANGED() AFX_ON_MSG(WM_CAPTURECHANGED, v_wndl, &ThisClass::OnCaptureChanged)
// The handler returns an HT code as its LRESULT. Its point is in screen units, so convert before
// comparing with client rectangles.
#define ON_WM_NCHITTEST() AFX_ON_MSG(WM_NCHITTEST, l_point, &ThisClass::OnNcHitTest)
// Changes made to the WINDOWPOS here alter the coming move or resize; in WM_WINDOWPOSCHANGED it
// only reports what was done.
#define ON_WM_WINDOWPOSCHANGING() AFX_ON_MSG(WM_WINDOWPOSCHANGING, v_windowpos, &ThisClass::OnWindowPosChanging)
// The default processing of this message sends WM_SIZE and WM_MOVE, so a handler that skips it
// stops both.
#define ON_WM_WINDOWPOSCHANGED() AFX_ON_MSG(WM_WINDOWPOSCHANGED, v_windowpos, &ThisClass::OnWindowPosChanged)
// The data belongs to the sender and is valid only during the call; copy what must be kept.
#define ON_WM_COPYDATA() AFX_ON_MSG(WM_COPYDATA, b_copydata, &ThisClass::OnCopyData)
// The string may be null, so test it before comparing.
#define ON_WM_SETTINGCHANGE() AFX_ON_MSG(WM_SETTINGCHANGE, v_settingchange, &ThisClass::OnSettingChange)
// Only the low word, the event, is passed as the first argument; the child id in the high word is
// dropped.
#define ON_WM_PARENTNOTIFY() AFX_ON_MSG(WM_PARENTNOTIFY, v_parentnotify, &ThisClass::OnParentNotify)

// Any message: LRESULT handler(WPARAM, LPARAM).
#define ON_MESSAGE(message, handler) AFX_ON_MSG(message, l_wl, handler)
// A registered message; `variable` holds its number (RegisterWindowMessageW).
#define ON_REGISTERED_MESSAGE(variable, handler) \
  AFX_MSG_ENTRY(AFX_REGISTERED_MESSAGE, 0, 0, 0, &(variable), l_wl, handler)
// A message posted to a thread (CWinThread classes): void handler(WPARAM, LPARAM).
#define ON_THREAD_MESSAGE(message, handler) AFX_ON_MSG(message, v_wl, handler)
// The entry holds the variable's address, since the number is known only at run time. The variable
// must therefore live as long as the map. A void handler suits posted messages, which return no
// result.
#define ON_REGISTERED_THREAD_MESSAGE(variable, handler) \
  AFX_MSG_ENTRY(AFX_REGISTERED_MESSAGE, 0, 0, 0, &(variable), v_wl, handler)

// Commands (menus, accelerators, buttons) and control notifications.
#define ON_COMMAND(id, handler) AFX_MSG_ENTRY(WM_COMMAND, CN_COMMAND, id, id, nullptr, v_cmd, handler)
// The handler gets the id, and its BOOL is what the thunk returns: FALSE reports the command as
// not handled, where ON_COMMAND reports TRUE whatever happens.
#define ON_COMMAND_EX(id, handler) AFX_MSG_ENTRY(WM_COMMAND, CN_COMMAND, id, id, nullptr, b_cmd_ex, handler)
// Both ends belong to the range, just as ON_COMMAND gives one id as both ends. The handler gets
// the id and can derive an index, such as 103 - 100 = 3.
#define ON_COMMAND_RANGE(id, lastId, handler) \
  AFX_MSG_ENTRY(WM_COMMAND, CN_COMMAND, id, lastId, nullptr, v_cmd_range, handler)
// The same void thunk as for ON_COMMAND, with the notification code in place of CN_COMMAND. The
// handler isn't told which control sent it.
#define ON_CONTROL(code, id, handler) AFX_MSG_ENTRY(WM_COMMAND, code, id, id, nullptr, v_cmd, handler)
// Use this when one handler serves several controls, since its thunk passes the id.
#define ON_CONTROL_RANGE(code, id, lastId, handler) \
  AFX_MSG_ENTRY(WM_COMMAND, code, id, lastId, nullptr, v_cmd_range, handler)
#define ON_BN_CLICKED(id, handler) ON_CONTROL(BN_CLICKED, id, handler)
#define ON_BN_DOUBLECLICKED(id, handler) ON_CONTROL(BN_DOUBLECLICKED, id, handler)
// Buttons send their focus notifications only with the BS_NOTIFY style.
#define ON_BN_SETFOCUS(id, handler) ON_CONTROL(BN_SETFOCUS, id, handler)
#define ON_BN_KILLFOCUS(id, handler) ON_CONTROL(BN_KILLFOCUS, id, handler)
// Sent after the changed text is drawn, and EN_UPDATE before it. Both can also follow a change
// made by code, so a handler that sets the text can be entered again.
#define ON_EN_CHANGE(id, handler) ON_CONTROL(EN_CHANGE, id, handler)
#define ON_EN_UPDATE(id, handler) ON_CONTROL(EN_UPDATE, id, handler)
#define ON_EN_SETFOCUS(id, handler) ON_CONTROL(EN_SETFOCUS, id, handler)
#define ON_EN_KILLFOCUS(id, handler) ON_CONTROL(EN_KILLFOCUS, id, handler)
// Sent when typed or pasted text was cut at the limit, not when SetWindowText sets the text.
#define ON_EN_MAXTEXT(id, handler) ON_CONTROL(EN_MAXTEXT, id, handler)
// A static control sends its click notifications only with the SS_NOTIFY style.
#define ON_STN_CLICKED(id, handler) ON_CONTROL(STN_CLICKED, id, handler)
#define ON_STN_DBLCLK(id, handler) ON_CONTROL(STN_DBLCLK, id, handler)
// WM_NOTIFY: void handler(NMHDR*, LRESULT*).
#define ON_NOTIFY(code, id, handler) AFX_MSG_ENTRY(WM_NOTIFY, code, id, id, nullptr, v_notify, handler)
// The handler also gets the id, and returning FALSE reports the notification as not handled,
// whatever it wrote to the LRESULT.
#define ON_NOTIFY_EX(code, id, handler) AFX_MSG_ENTRY(WM_NOTIFY, code, id, id, nullptr, b_notify_ex, handler)
#define ON_NOTIFY_RANGE(code, id, lastId, handler) \
  AFX_MSG_ENTRY(WM_NOTIFY, code, id, lastId, nullptr, v_notify_range, handler)
// Needs no thunk of its own, because the one for ON_NOTIFY_EX already passes the id.
#define ON_NOTIFY_EX_RANGE(code, id, lastId, handler) \
  AFX_MSG_ENTRY(WM_NOTIFY, code, id, lastId, nullptr, b_notify_ex, handler)

// Reflected back to the control that sent them.
#define ON_NOTIFY_REFLECT(code, handler) \
  AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, nullptr, v_notify, handler)
// The added base keeps reflected notifications apart from those the control receives from its own
// children. The ids are 0, as the control itself is the sender. Returning FALSE reports the
// notification as not handled by the control.
#define ON_NOTIFY_REFLECT_EX(code, handler) \
  AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, nullptr, b_notify_reflect_ex, handler)
// The handler takes no arguments and the thunk returns TRUE, so choose the EX form below when the
// control may decline the notification.
#define ON_CONTROL_REFLECT(code, handler) \
  AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, nullptr, v_cmd, handler)
#define ON_CONTROL_REFLECT_EX(code, handler) \
  AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, nullptr, b_cmd_reflect_ex, handler)
// HBRUSH CtlColor(CDC*, UINT): a brush paints the control; none lets the parent choose.
#define ON_WM_CTLCOLOR_REFLECT() \
  AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, nullptr, h_ctlcolor_reflect, &ThisClass::CtlColor)
