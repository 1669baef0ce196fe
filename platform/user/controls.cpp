// A minimal EDIT class: only the message protocol the dialog manager
// relies on (dialog codes, selection and typing at the end of the text).
// The full control replaces it.
#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal.h"
#include "windows.h"

namespace plat::user {
namespace {

struct ControlState {
  int selStart = 0, selEnd = 0;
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

void Notify(HWND w, WORD code) {
  if (HWND parent = GetParent(w))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), code), reinterpret_cast<LPARAM>(w));
}

LRESULT CALLBACK EditProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      LONG style = GetWindowLongW(w, GWL_STYLE);
      auto* msg = reinterpret_cast<const MSG*>(lParam);
      if ((style & ES_MULTILINE) && (style & ES_WANTRETURN) && msg && msg->message == WM_KEYDOWN &&
          msg->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case EM_SETSEL: {
      ControlState s = Get(w);
      int length = GetWindowTextLengthW(w);
      int from = static_cast<int>(wParam), to = static_cast<int>(lParam);
      if (from < 0) from = to = length;
      if (to < 0 || to > length) to = length;
      s.selStart = std::min(from, to);
      s.selEnd = std::max(from, to);
      Put(w, s);
      return 0;
    }
    case WM_CHAR: {
      if (wParam < 0x20 && wParam != 8 && wParam != '\r') return 0;
      if (wParam == '\r' && !(GetWindowLongW(w, GWL_STYLE) & ES_MULTILINE)) return 0;
      wchar_t buffer[1024] = {};
      GetWindowTextW(w, buffer, 1024);
      std::wstring text = buffer;
      ControlState s = Get(w);
      int from = std::min<int>(s.selStart, static_cast<int>(text.size()));
      int to = std::min<int>(s.selEnd, static_cast<int>(text.size()));
      if (from == to) from = to = static_cast<int>(text.size());  // typing at the end
      if (wParam == 8) {
        if (from == to && from > 0) --from;
        text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
      } else {
        text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), 1, static_cast<wchar_t>(wParam));
        ++from;
      }
      s.selStart = s.selEnd = from;
      Put(w, s);
      SetWindowTextW(w, text.c_str());
      Notify(w, 0x0300);  // EN_CHANGE
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(w);
      return 0;
    case WM_NCDESTROY:
      Forget(w);
      break;
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

std::vector<BuiltInClass> BuiltInControlClasses() {
  return {{L"Edit", &EditProc, CS_DBLCLKS}};
}

}  // namespace plat::user
