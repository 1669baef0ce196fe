// Minimal BUTTON and STATIC classes: only the message protocol the dialog
// manager and message boxes rely on (dialog codes, checks and clicks). The
// full controls replace them; the edit control is the controls library's.
#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal.h"
#include "windows.h"

namespace plat::user {
namespace {

struct ControlState {
  UINT check = BST_UNCHECKED;
  bool pressed = false;
};

std::mutex g_lock;
std::unordered_map<HWND, ControlState>& States() {
  static auto* s = new std::unordered_map<HWND, ControlState>;
  return *s;
}

ControlState Get(HWND w) {
  std::lock_guard<std::mutex> guard(g_lock);
  return States()[w];
}
void Put(HWND w, const ControlState& s) {
  std::lock_guard<std::mutex> guard(g_lock);
  States()[w] = s;
}
void Forget(HWND w) {
  std::lock_guard<std::mutex> guard(g_lock);
  States().erase(w);
}

LONG Kind(HWND w) { return GetWindowLongW(w, GWL_STYLE) & 0x0F; }

void Notify(HWND w, WORD code) {
  if (HWND parent = GetParent(w))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), code), reinterpret_cast<LPARAM>(w));
}

void Click(HWND w) {
  switch (Kind(w)) {
    case BS_AUTOCHECKBOX: {
      ControlState s = Get(w);
      s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      Put(w, s);
      break;
    }
    case BS_AUTORADIOBUTTON: {
      // Checked, and the others of its group unchecked.
      HWND parent = GetParent(w);
      for (HWND at = GetNextDlgGroupItem(parent, w, FALSE); at && at != w; at = GetNextDlgGroupItem(parent, at, FALSE))
        if (Kind(at) == BS_AUTORADIOBUTTON) SendMessageW(at, BM_SETCHECK, BST_UNCHECKED, 0);
      SendMessageW(w, BM_SETCHECK, BST_CHECKED, 0);
      break;
    }
    default:
      break;
  }
  Notify(w, BN_CLICKED);
}

LRESULT CALLBACK ButtonProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE:
      switch (Kind(w)) {
        case BS_PUSHBUTTON:
          return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON:
          return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
          return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
          return DLGC_STATIC;
        default:
          return DLGC_BUTTON;
      }
    case BM_GETCHECK:
      return Get(w).check;
    case BM_SETCHECK: {
      ControlState s = Get(w);
      s.check = static_cast<UINT>(wParam);
      Put(w, s);
      return 0;
    }
    case BM_GETSTATE: {
      ControlState s = Get(w);
      return s.check | (s.pressed ? 0x0004 : 0) | (GetFocus() == w ? 0x0008 : 0);
    }
    case BM_SETSTYLE: {
      LONG style = GetWindowLongW(w, GWL_STYLE);
      SetWindowLongW(w, GWL_STYLE, (style & ~0xFFFFL) | static_cast<LONG>(LOWORD(wParam)));
      return 0;
    }
    case BM_CLICK:
      if (IsWindowEnabled(w)) Click(w);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      SetCapture(w);
      ControlState s = Get(w);
      s.pressed = true;
      Put(w, s);
      return 0;
    }
    case WM_LBUTTONUP: {
      ControlState s = Get(w);
      bool was = s.pressed;
      s.pressed = false;
      Put(w, s);
      if (GetCapture() == w) ReleaseCapture();
      RECT r;
      GetClientRect(w, &r);
      POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      if (was && p.x >= 0 && p.y >= 0 && p.x < r.right && p.y < r.bottom) Click(w);
      return 0;
    }
    case WM_KEYUP:
      if (wParam == VK_SPACE) Click(w);
      return 0;
    case WM_NCDESTROY:
      Forget(w);
      break;
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

LRESULT CALLBACK StaticProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // A label lets clicks through to what is behind it unless it notifies.
      if (!(GetWindowLongW(w, GWL_STYLE) & SS_NOTIFY)) return HTTRANSPARENT;
      break;
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

std::vector<BuiltInClass> BuiltInControlClasses() {
  return {{L"Button", &ButtonProc, CS_DBLCLKS}, {L"Static", &StaticProc, 0}};
}

}  // namespace plat::user
