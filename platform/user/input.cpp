// Mouse and keyboard input: the system input queue fed by SendInput, hit
// testing, capture, cursors, key states, characters from keys and
// accelerator tables. Events are routed as they come, on the thread that
// calls SendInput; the messages they make wait in the input of the window's
// thread.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "windows.h"

namespace plat::user {
namespace {

constexpr int kDoubleClickDistance = 4;

struct InputState {
  std::mutex lock;
  POINT cursor{0, 0};
  BYTE keys[256] = {};  // the async state: 0x80 down, 0x01 toggled
  HWND capture = nullptr;
  DWORD captureTid = 0;
  HCURSOR cursorShape = nullptr;
  UINT doubleClickTime = 500;
  // The last button press, for double clicks.
  HWND lastDownWindow = nullptr;
  UINT lastDownMessage = 0;
  DWORD lastDownTime = 0;
  POINT lastDownPoint{0, 0};
};

InputState& State() {
  static auto* s = new InputState;
  return *s;
}

// The key state of the calling thread, as of the input messages it has taken.
thread_local BYTE t_keys[256] = {};
thread_local bool t_altAlone = false;
// Posted for F1 by TranslateMessage; DefWindowProcW turns it into WM_HELP.
constexpr UINT kKeyF1 = 0x004D;  // Alt is down and no other key came since

// ---------------------------------------------------------------------------
// The keyboard layout (US English).

struct Key {
  BYTE vk;
  BYTE scan;
  wchar_t plain;
  wchar_t shifted;
};

const std::vector<Key>& Layout() {
  static const std::vector<Key> keys = [] {
    std::vector<Key> k = {
        {VK_ESCAPE, 1, 27, 27},
        {VK_BACK, 14, 8, 8},
        {VK_TAB, 15, '\t', '\t'},
        {VK_RETURN, 28, '\r', '\r'},
        {VK_CONTROL, 29, 0, 0},
        {VK_SHIFT, 42, 0, 0},
        {VK_MENU, 56, 0, 0},
        {VK_SPACE, 57, ' ', ' '},
        {VK_CAPITAL, 58, 0, 0},
        {VK_OEM_MINUS, 12, '-', '_'},
        {VK_OEM_PLUS, 13, '=', '+'},
        {VK_OEM_4, 26, '[', '{'},
        {VK_OEM_6, 27, ']', '}'},
        {VK_OEM_1, 39, ';', ':'},
        {VK_OEM_7, 40, '\'', '"'},
        {VK_OEM_3, 41, '`', '~'},
        {VK_OEM_5, 43, '\\', '|'},
        {VK_OEM_COMMA, 51, ',', '<'},
        {VK_OEM_PERIOD, 52, '.', '>'},
        {VK_OEM_2, 53, '/', '?'},
        {VK_MULTIPLY, 55, '*', '*'},
        {VK_NUMLOCK, 69, 0, 0},
        {VK_HOME, 71, 0, 0},
        {VK_UP, 72, 0, 0},
        {VK_PRIOR, 73, 0, 0},
        {VK_SUBTRACT, 74, '-', '-'},
        {VK_LEFT, 75, 0, 0},
        {VK_RIGHT, 77, 0, 0},
        {VK_ADD, 78, '+', '+'},
        {VK_END, 79, 0, 0},
        {VK_DOWN, 80, 0, 0},
        {VK_NEXT, 81, 0, 0},
        {VK_INSERT, 82, 0, 0},
        {VK_DELETE, 83, 0, 0},
        {VK_DECIMAL, 83, '.', '.'},
        {VK_DIVIDE, 53, '/', '/'},
        {0x7A, 87, 0, 0},
        {VK_F12, 88, 0, 0},
    };
    const char* shiftedDigits = ")!@#$%^&*(";
    for (int d = 0; d <= 9; ++d)
      k.push_back({static_cast<BYTE>('0' + d), static_cast<BYTE>(d == 0 ? 11 : d + 1), static_cast<wchar_t>('0' + d),
                   static_cast<wchar_t>(shiftedDigits[d])});
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const BYTE firstScan[] = {16, 30, 44};
    for (int row = 0; row < 3; ++row)
      for (const char* c = rows[row]; *c; ++c)
        k.push_back({static_cast<BYTE>(*c), static_cast<BYTE>(firstScan[row] + (c - rows[row])),
                     static_cast<wchar_t>(*c - 'A' + 'a'), static_cast<wchar_t>(*c)});
    for (int f = 0; f < 10; ++f) k.push_back({static_cast<BYTE>(VK_F1 + f), static_cast<BYTE>(59 + f), 0, 0});
    const BYTE padScans[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
    for (int d = 0; d <= 9; ++d)
      k.push_back({static_cast<BYTE>(VK_NUMPAD0 + d), padScans[d], static_cast<wchar_t>('0' + d),
                   static_cast<wchar_t>('0' + d)});
    return k;
  }();
  return keys;
}

const Key* KeyOf(UINT vk) {
  for (const Key& k : Layout())
    if (k.vk == vk) return &k;
  return nullptr;
}

bool Down(const BYTE* keys, int vk) { return (keys[vk] & 0x80) != 0; }

// The character a key gives with the thread's shift state, or 0.
wchar_t CharOf(UINT vk, LPARAM lParam) {
  if (vk == VK_PACKET) return static_cast<wchar_t>(HIWORD(lParam));
  const Key* k = KeyOf(vk);
  if (!k) return 0;
  const bool shift = Down(t_keys, VK_SHIFT), ctrl = Down(t_keys, VK_CONTROL), alt = Down(t_keys, VK_MENU);
  if (ctrl && alt) return 0;
  const bool letter = vk >= 'A' && vk <= 'Z';
  if (ctrl) {
    if (letter) return static_cast<wchar_t>(vk - 'A' + 1);
    if (vk == VK_RETURN) return '\n';
    if (vk == VK_BACK) return 127;
    return vk == VK_ESCAPE || vk == VK_SPACE ? k->plain : 0;
  }
  bool upper = shift;
  if (letter && (t_keys[VK_CAPITAL] & 1)) upper = !upper;
  return upper ? k->shifted : k->plain;
}

// ---------------------------------------------------------------------------
// Hit testing.

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

LONG StyleOf(HWND window) { return GetWindowLongW(window, GWL_STYLE); }

// The deepest visible window under a screen point, going down from `top`
// while the children are enabled.
HWND Deepest(HWND top, POINT screen) {
  HWND at = top;
  for (;;) {
    HWND next = nullptr;
    for (HWND child = GetWindow(at, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      RECT r;
      if (!(StyleOf(child) & WS_VISIBLE) || !GetWindowRect(child, &r) || !Contains(r, screen)) continue;
      next = child;
      break;
    }
    if (!next || (StyleOf(next) & WS_DISABLED)) return at;
    at = next;
  }
}

HWND TopLevelAt(POINT screen) {
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    RECT r;
    if ((StyleOf(w) & WS_VISIBLE) && GetWindowRect(w, &r) && Contains(r, screen)) return w;
  }
  return nullptr;
}

LPARAM PointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

DWORD ThreadOfLocal(HWND window) {
  auto w = Local(window);
  return w ? w->tid : 0;
}

// ---------------------------------------------------------------------------
// Routing.

WPARAM MouseKeys(const BYTE* keys) {
  WPARAM mk = 0;
  if (Down(keys, VK_LBUTTON)) mk |= MK_LBUTTON;
  if (Down(keys, VK_RBUTTON)) mk |= MK_RBUTTON;
  if (Down(keys, VK_MBUTTON)) mk |= MK_MBUTTON;
  if (Down(keys, VK_SHIFT)) mk |= MK_SHIFT;
  if (Down(keys, VK_CONTROL)) mk |= MK_CONTROL;
  return mk;
}

bool IsButtonDown(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

void RouteMouse(UINT message, WORD wheel = 0) {
  InputState& s = State();
  POINT pt;
  HWND capture;
  BYTE keys[256];
  {
    std::lock_guard<std::mutex> guard(s.lock);
    pt = s.cursor;
    capture = s.capture && IsWindow(s.capture) ? s.capture : nullptr;
    std::memcpy(keys, s.keys, sizeof keys);
  }
  const DWORD time = GetTickCount();
  if (message == WM_MOUSEWHEEL) {
    // The wheel turns for the focus window of the foreground window's thread.
    HWND fg = GetForegroundWindow();
    DWORD tid = fg ? ThreadOfLocal(fg) : 0;
    if (!tid) return;
    HWND to = FocusOf(tid);
    if (!to) to = fg;
    PostInput(tid, MSG{to, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(keys), wheel), PointParam(pt), time, pt});
    return;
  }
  HWND window;
  LRESULT hit = HTCLIENT;
  if (capture) {
    window = capture;
  } else {
    HWND top = TopLevelAt(pt);
    if (!top || !Local(top)) return;  // nothing there, or another process's window
    if (StyleOf(top) & WS_DISABLED) return;
    window = Deepest(top, pt);
    for (;;) {
      hit = SendMessageW(window, WM_NCHITTEST, 0, PointParam(pt));
      if (hit != HTTRANSPARENT) break;
      HWND parent = (StyleOf(window) & WS_CHILD) ? GetParent(window) : nullptr;
      if (!parent) return;
      window = parent;
    }
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(static_cast<WORD>(hit), message));
    if (IsButtonDown(message)) {
      HWND root = GetAncestor(window, GA_ROOT);
      if (root && GetForegroundWindow() != root) {
        LRESULT how = SendMessageW(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                                   MAKELPARAM(static_cast<WORD>(hit), message));
        if (how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT) Activate(root, true);
        if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT) return;
      }
    }
  }
  if (!IsWindow(window)) return;
  // A second press of the same button soon and near enough is a double click.
  if (IsButtonDown(message)) {
    auto w = Local(window);
    bool wants = w && w->cls && (w->cls->info.style & CS_DBLCLKS);
    std::lock_guard<std::mutex> guard(s.lock);
    bool again = s.lastDownWindow == window && s.lastDownMessage == message &&
                 time - s.lastDownTime <= s.doubleClickTime &&
                 std::abs(pt.x - s.lastDownPoint.x) <= kDoubleClickDistance / 2 &&
                 std::abs(pt.y - s.lastDownPoint.y) <= kDoubleClickDistance / 2;
    if (again && (wants || hit != HTCLIENT)) {
      message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
      s.lastDownWindow = nullptr;
    } else {
      s.lastDownWindow = window;
      s.lastDownMessage = message;
      s.lastDownTime = time;
      s.lastDownPoint = pt;
    }
  }
  MSG m{window, message, MouseKeys(keys), 0, time, pt};
  if (hit == HTCLIENT) {
    POINT client = pt;
    ScreenToClient(window, &client);
    m.lParam = PointParam(client);
  } else {
    m.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    m.wParam = static_cast<WPARAM>(hit);
    m.lParam = PointParam(pt);
  }
  if (DWORD tid = ThreadOfLocal(window)) PostInput(tid, m);
}

// The generic key for the left and right ones.
UINT Generic(UINT vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return vk;
  }
}

void RouteKey(const KEYBDINPUT& ki) {
  InputState& s = State();
  const bool up = (ki.dwFlags & KEYEVENTF_KEYUP) != 0;
  UINT vk = ki.wVk;
  WORD scan = ki.wScan;
  if (ki.dwFlags & KEYEVENTF_UNICODE) {
    vk = VK_PACKET;
  } else {
    if (ki.dwFlags & KEYEVENTF_SCANCODE)
      vk = MapVirtualKeyW(scan, MAPVK_VSC_TO_VK);
    else if (!scan)
      scan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  }
  const bool extended = (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) || vk == VK_RSHIFT || vk == VK_RCONTROL || vk == VK_RMENU;
  vk = Generic(vk);
  if (vk == 0 || vk > 0xFF) return;
  bool wasDown, alt, ctrl;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    wasDown = Down(s.keys, static_cast<int>(vk));
    if (up) {
      s.keys[vk] &= static_cast<BYTE>(~0x80);
    } else {
      if (!wasDown) s.keys[vk] ^= 0x01;
      s.keys[vk] |= 0x80;
    }
    alt = Down(s.keys, VK_MENU) || (up && vk == VK_MENU);
    ctrl = Down(s.keys, VK_CONTROL);
  }
  HWND fg = GetForegroundWindow();
  DWORD tid = fg ? ThreadOfLocal(fg) : 0;
  if (!tid) return;  // no foreground window, or another process's
  HWND to = FocusOf(tid);
  // Alt without Ctrl, and F10, make system keys; so does any key when
  // nothing has the focus (it goes to the active window).
  bool sys = (alt && !ctrl) || vk == VK_F10;
  if (!to) {
    to = fg;
    sys = true;
  }
  if (StyleOf(to) & WS_DISABLED) return;
  UINT message = sys ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
  LPARAM lParam = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16) | (extended ? 1L << 24 : 0) |
                  (alt && !ctrl && sys ? 1L << 29 : 0) | (wasDown || up ? 1L << 30 : 0) | (up ? 1L << 31 : 0);
  if (vk == VK_PACKET) lParam = 1 | (static_cast<LPARAM>(scan) << 16) | (up ? 3L << 30 : 0);
  POINT pt = CursorPos();
  PostInput(tid, MSG{to, message, vk, lParam, GetTickCount(), pt});
}

void SetButton(int vk, bool down) {
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (down)
    s.keys[vk] |= 0x80;
  else
    s.keys[vk] &= static_cast<BYTE>(~0x80);
}

void MoveCursor(LONG x, LONG y) {
  const auto& m = plat::Machine();
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.cursor.x = std::clamp<LONG>(x, 0, m.screenWidth - 1);
  s.cursor.y = std::clamp<LONG>(y, 0, m.screenHeight - 1);
}

// ---------------------------------------------------------------------------
// Cursors and accelerators.

constexpr uintptr_t kCursorBase = 0x7E000000;  // system cursors are handles made of their ids

bool SystemCursorId(LPCWSTR name) {
  static const WORD ids[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                             32644, 32645, 32646, 32648, 32649, 32650, 32651};
  if (!IS_INTRESOURCE(name)) return false;
  WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

HCURSOR CursorOf(LPCWSTR id) { return reinterpret_cast<HCURSOR>(kCursorBase + reinterpret_cast<uintptr_t>(id)); }

struct AccelTables {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::vector<ACCEL>> tables;
  uintptr_t next = 0x1000;
};
AccelTables& Accels() {
  static auto* a = new AccelTables;
  return *a;
}

HACCEL MakeTable(std::vector<ACCEL> entries) {
  AccelTables& a = Accels();
  std::lock_guard<std::mutex> guard(a.lock);
  uintptr_t h = (a.next += 4);
  a.tables[h] = std::move(entries);
  return reinterpret_cast<HACCEL>(h);
}

}  // namespace

POINT CursorPos() {
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.cursor;
}

void NoteInputTaken(const MSG& m) {
  auto set = [](UINT vk, bool down) {
    if (down) {
      if (!(t_keys[vk] & 0x80)) t_keys[vk] ^= 0x01;
      t_keys[vk] |= 0x80;
    } else {
      t_keys[vk] &= static_cast<BYTE>(~0x80);
    }
  };
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      set(static_cast<UINT>(m.wParam & 0xFF), true);
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      set(static_cast<UINT>(m.wParam & 0xFF), false);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      set(VK_LBUTTON, true);
      break;
    case WM_LBUTTONUP:
      set(VK_LBUTTON, false);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      set(VK_RBUTTON, true);
      break;
    case WM_RBUTTONUP:
      set(VK_RBUTTON, false);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      set(VK_MBUTTON, true);
      break;
    case WM_MBUTTONUP:
      set(VK_MBUTTON, false);
      break;
    default:
      break;
  }
}

LRESULT DefInputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  const bool child = (StyleOf(window) & WS_CHILD) != 0;
  switch (message) {
    case WM_NCHITTEST: {
      RECT r;
      POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      if (!GetWindowRect(window, &r) || !Contains(r, p)) return HTNOWHERE;
      if (!child && InMenuBar(window, p)) return HTMENU;
      LRESULT bar = ScrollBarHit(window, p);
      return bar != HTNOWHERE ? bar : HTCLIENT;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTVSCROLL || wParam == HTHSCROLL)
        TrackScrollBar(window, wParam, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
      if (wParam == HTMENU) SendMessageW(window, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
      return 0;
    case WM_SETCURSOR: {
      // The parent decides first; then the class cursor in the client area.
      if (child)
        if (HWND parent = GetParent(window); parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT) {
        auto w = Local(window);
        if (w && w->cls && w->cls->info.hCursor) {
          SetCursor(w->cls->info.hCursor);
          return TRUE;
        }
        return FALSE;
      }
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      return FALSE;
    }
    case WM_MOUSEACTIVATE:
      if (child)
        if (HWND parent = GetParent(window))
          if (LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
      return MA_ACTIVATE;
    case WM_MOUSEWHEEL:
      if (child)
        if (HWND parent = GetParent(window)) return SendMessageW(parent, WM_MOUSEWHEEL, wParam, lParam);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt pressed and let go with no other key opens the menu bar.
      t_altAlone = wParam == VK_MENU;
      if (wParam == VK_F4 && (lParam & (1L << 29)))
        SendMessageW(GetAncestor(window, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_KEYDOWN:
      t_altAlone = false;
      *handled = false;
      return 0;
    case WM_SYSKEYUP:
    case WM_KEYUP:
      if (wParam == VK_MENU && t_altAlone) {
        t_altAlone = false;
        SendMessageW(GetAncestor(window, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
      }
      *handled = false;
      return 0;
    case kKeyF1: {
      HELPINFO info{};
      info.cbSize = sizeof info;
      info.iContextType = HELPINFO_WINDOW;
      info.iCtrlId = GetDlgCtrlID(window);
      info.hItemHandle = window;
      info.MousePos = CursorPos();
      SendMessageW(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      return 0;
    }
    case WM_HELP:
      // Help not taken goes to the parent of a child, or the owner of a top-level window.
      if (HWND up = child ? GetParent(window) : GetWindow(window, GW_OWNER))
        return SendMessageW(up, WM_HELP, wParam, lParam);
      return 0;
    case WM_SYSCHAR:
      // Alt and a letter: the menu bar's item with that mnemonic.
      if (lParam & (1L << 29))
        SendMessageW(GetAncestor(window, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageW(window, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(window, SW_MAXIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          return 0;
        case SC_MOUSEMENU:
          MenuBarByMouse(window, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
          return 0;
        case SC_KEYMENU:
          MenuBarByKey(window, static_cast<wchar_t>(lParam));
          return 0;
        default:
          *handled = false;
          return 0;
      }
    default:
      *handled = false;
      return 0;
  }
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

UINT WINAPI SendInput(UINT count, LPINPUT inputs, int size) {
  if (!inputs || size != static_cast<int>(sizeof(INPUT))) return plat::Fail(ERROR_INVALID_PARAMETER, 0u);
  static const struct {
    DWORD flag;
    int vk;
    UINT message;
    bool down;
  } kButtons[] = {
      {MOUSEEVENTF_LEFTDOWN, VK_LBUTTON, WM_LBUTTONDOWN, true},
      {MOUSEEVENTF_LEFTUP, VK_LBUTTON, WM_LBUTTONUP, false},
      {MOUSEEVENTF_RIGHTDOWN, VK_RBUTTON, WM_RBUTTONDOWN, true},
      {MOUSEEVENTF_RIGHTUP, VK_RBUTTON, WM_RBUTTONUP, false},
      {MOUSEEVENTF_MIDDLEDOWN, VK_MBUTTON, WM_MBUTTONDOWN, true},
      {MOUSEEVENTF_MIDDLEUP, VK_MBUTTON, WM_MBUTTONUP, false},
  };
  const auto& machine = plat::Machine();
  for (UINT i = 0; i < count; ++i) {
    const INPUT& in = inputs[i];
    if (in.type == INPUT_KEYBOARD) {
      RouteKey(in.ki);
    } else if (in.type == INPUT_MOUSE) {
      const MOUSEINPUT& mi = in.mi;
      if (mi.dwFlags & MOUSEEVENTF_MOVE) {
        POINT now = CursorPos();
        if (mi.dwFlags & MOUSEEVENTF_ABSOLUTE)
          MoveCursor(static_cast<LONG>(static_cast<int64_t>(mi.dx) * machine.screenWidth / 65536),
                     static_cast<LONG>(static_cast<int64_t>(mi.dy) * machine.screenHeight / 65536));
        else
          MoveCursor(now.x + mi.dx, now.y + mi.dy);
        RouteMouse(WM_MOUSEMOVE);
      }
      for (const auto& b : kButtons) {
        if (!(mi.dwFlags & b.flag)) continue;
        SetButton(b.vk, b.down);
        RouteMouse(b.message);
      }
      if (mi.dwFlags & MOUSEEVENTF_WHEEL) RouteMouse(WM_MOUSEWHEEL, static_cast<WORD>(mi.mouseData));
    } else {
      return plat::Fail(ERROR_INVALID_PARAMETER, i);
    }
  }
  return count;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (!point) return plat::Fail(ERROR_NOACCESS, FALSE);
  *point = CursorPos();
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  MoveCursor(x, y);
  RouteMouse(WM_MOUSEMOVE);
  return TRUE;
}

HWND WINAPI WindowFromPoint(POINT point) {
  HWND top = TopLevelAt(point);
  return top ? Deepest(top, point) : nullptr;
}

HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
  RECT client;
  if (!GetClientRect(parent, &client)) return nullptr;
  if (!Contains(client, point)) return nullptr;
  POINT screen = point;
  ClientToScreen(parent, &screen);
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    LONG style = StyleOf(child);
    if ((flags & CWP_SKIPINVISIBLE) && !(style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) continue;
    RECT r;
    if (GetWindowRect(child, &r) && Contains(r, screen)) return child;
  }
  return parent;
}

HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }

HWND WINAPI SetCapture(HWND window) {
  auto w = Local(window);
  if (!w) return plat::Fail(NotLocalError(window), HWND{nullptr});
  if (w->tid != GetCurrentThreadId()) return plat::Fail(ERROR_ACCESS_DENIED, HWND{nullptr});
  InputState& s = State();
  HWND old;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    old = s.capture;
    s.capture = window;
    s.captureTid = w->tid;
  }
  if (old && old != window && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  return old && IsWindow(old) ? old : nullptr;
}

BOOL WINAPI ReleaseCapture() {
  InputState& s = State();
  HWND old;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    old = s.capture;
    s.capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture() {
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.captureTid == GetCurrentThreadId() ? s.capture : nullptr;
}

UINT WINAPI GetDoubleClickTime() {
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.doubleClickTime;
}

BOOL WINAPI SetDoubleClickTime(UINT milliseconds) {
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.doubleClickTime = milliseconds ? std::min(milliseconds, 5000u) : 500u;
  return TRUE;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // A module's cursor is its RT_GROUP_CURSOR image at the default size, loaded once.
  if (instance) {
    if (!name) return plat::Fail(ERROR_INVALID_PARAMETER, HCURSOR{nullptr});
    return static_cast<HCURSOR>(LoadImageW(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  }
  if (!SystemCursorId(name)) return plat::Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HCURSOR{nullptr});
  return CursorOf(name);
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  HCURSOR old = s.cursorShape;
  s.cursorShape = cursor;
  return old;
}

HCURSOR WINAPI GetCursor() {
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.cursorShape;
}

SHORT WINAPI GetKeyState(int key) {
  if (key < 0 || key > 0xFF) return 0;
  BYTE b = t_keys[key];
  return static_cast<SHORT>(((b & 0x80) ? 0xFF80 : 0) | (b & 1));
}

SHORT WINAPI GetAsyncKeyState(int key) {
  if (key < 0 || key > 0xFF) return 0;
  InputState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<SHORT>((s.keys[Generic(static_cast<UINT>(key))] & 0x80) ? 0x8000 : 0);
}

SHORT WINAPI VkKeyScanW(WCHAR ch) {
  if (ch >= 1 && ch <= 26) return static_cast<SHORT>(0x200 | ('A' + ch - 1));  // Ctrl and a letter
  for (const Key& k : Layout()) {
    if (k.vk >= VK_NUMPAD0 && k.vk <= VK_DIVIDE) continue;  // the main keys first
    if (k.plain && k.plain == ch) return static_cast<SHORT>(k.vk);
    if (k.shifted && k.shifted == ch) return static_cast<SHORT>(0x100 | k.vk);
  }
  return -1;
}

UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType) {
  switch (mapType) {
    case MAPVK_VK_TO_VSC:
      if (const Key* k = KeyOf(Generic(code))) return k->scan;
      return 0;
    case MAPVK_VSC_TO_VK:
      for (const Key& k : Layout())
        if (k.scan == code && !(k.vk >= VK_NUMPAD0 && k.vk <= VK_DIVIDE)) return k.vk;
      return 0;
    case MAPVK_VK_TO_CHAR:
      if (const Key* k = KeyOf(code)) return code >= 'A' && code <= 'Z' ? code : k->plain;
      return 0;
    default:
      return plat::Fail(ERROR_INVALID_PARAMETER, 0u);
  }
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      wchar_t ch = CharOf(static_cast<UINT>(msg->wParam), msg->lParam);
      if (ch) PostMessageW(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
      // F1 alone asks for help, whatever the focus window does with its keys.
      if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1 && GetKeyState(VK_SHIFT) >= 0 &&
          GetKeyState(VK_CONTROL) >= 0)
        PostMessageW(msg->hwnd, kKeyF1, 0, 0);
      return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return TRUE;
    default:
      return FALSE;
  }
}

HACCEL WINAPI CreateAcceleratorTableW(LPACCEL entries, int count) {
  if (!entries || count <= 0) return plat::Fail(ERROR_INVALID_PARAMETER, HACCEL{nullptr});
  return MakeTable(std::vector<ACCEL>(entries, entries + count));
}

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  HRSRC found = FindResourceW(instance, name, RT_ACCELERATOR);
  if (!found) return nullptr;
  HGLOBAL data = LoadResource(instance, found);
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(data));
  DWORD size = SizeofResource(instance, found);
  if (!bytes) return nullptr;
  // Eight bytes an entry: flags, key, command, padding; the last one's flags have 0x80.
  std::vector<ACCEL> entries;
  for (DWORD at = 0; at + 8 <= size; at += 8) {
    WORD flags, key, cmd;
    std::memcpy(&flags, bytes + at, 2);
    std::memcpy(&key, bytes + at + 2, 2);
    std::memcpy(&cmd, bytes + at + 4, 2);
    entries.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), key, cmd});
    if (flags & 0x80) break;
  }
  if (entries.empty()) return plat::Fail(ERROR_RESOURCE_DATA_NOT_FOUND, HACCEL{nullptr});
  return MakeTable(std::move(entries));
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL table) {
  AccelTables& a = Accels();
  std::lock_guard<std::mutex> guard(a.lock);
  return a.tables.erase(reinterpret_cast<uintptr_t>(table)) ? TRUE : FALSE;
}

int WINAPI TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg) {
  if (!msg) return 0;
  std::vector<ACCEL> entries;
  {
    AccelTables& a = Accels();
    std::lock_guard<std::mutex> guard(a.lock);
    auto it = a.tables.find(reinterpret_cast<uintptr_t>(table));
    if (it == a.tables.end()) return plat::Fail(ERROR_INVALID_ACCEL_HANDLE, 0);
    entries = it->second;
  }
  if (!IsWindow(window)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  const UINT m = msg->message;
  const bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
  const bool chr = m == WM_CHAR || m == WM_SYSCHAR;
  if (!key && !chr) return 0;
  BYTE held = 0;
  if (GetKeyState(VK_SHIFT) < 0) held |= FSHIFT;
  if (GetKeyState(VK_CONTROL) < 0) held |= FCONTROL;
  if (GetKeyState(VK_MENU) < 0) held |= FALT;
  for (const ACCEL& e : entries) {
    bool match;
    if (e.fVirt & FVIRTKEY) {
      match = key && e.key == msg->wParam && (e.fVirt & (FSHIFT | FCONTROL | FALT)) == held;
    } else {
      match = chr && e.key == msg->wParam && ((e.fVirt & FALT) != 0) == ((held & FALT) != 0);
    }
    if (!match) continue;
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(e.cmd, 1), 0);
    return 1;
  }
  return 0;
}

}  // extern "C"
