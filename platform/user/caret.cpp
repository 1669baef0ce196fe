// The caret: one per thread, owned by the window that created it. It does
// not blink; its owner draws it while it is shown (plat::VisibleCaret), and
// every change repaints the places it leaves and takes.
#include "plat/caret.h"
#include "plat/error.h"
#include "windows.h"

namespace {

struct Caret {
  HWND owner = nullptr;
  POINT at{0, 0};
  SIZE size{0, 0};
  int hidden = 1;  // created hidden: ShowCaret once shows it
};

thread_local Caret t_caret;
UINT g_blinkTime = 530;

RECT RectOf(const Caret& c) { return RECT{c.at.x, c.at.y, c.at.x + c.size.cx, c.at.y + c.size.cy}; }

void Repaint(const Caret& c) {
  if (c.owner && IsWindow(c.owner)) {
    RECT r = RectOf(c);
    InvalidateRect(c.owner, &r, FALSE);
  }
}

}  // namespace

namespace plat {

bool VisibleCaret(HWND window, RECT* rect) {
  const Caret& c = t_caret;
  if (!window || c.owner != window || c.hidden > 0) return false;
  if (rect) *rect = RectOf(c);
  return true;
}

}  // namespace plat

extern "C" {

BOOL WINAPI CreateCaret(HWND window, HBITMAP bitmap, int width, int height) {
  if (!IsWindow(window)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  DWORD tid = GetWindowThreadProcessId(window, nullptr);
  if (tid != GetCurrentThreadId()) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  DestroyCaret();
  // A bitmap gives the caret its size; width or height 0 is the border's.
  if (bitmap && bitmap != reinterpret_cast<HBITMAP>(1)) {
    BITMAP b{};
    if (GetObjectW(bitmap, sizeof b, &b)) width = b.bmWidth, height = b.bmHeight;
  }
  if (width <= 0) width = GetSystemMetrics(SM_CXBORDER);
  if (height <= 0) height = GetSystemMetrics(SM_CYBORDER);
  t_caret = Caret{window, {0, 0}, {width, height}, 1};
  return TRUE;
}

BOOL WINAPI DestroyCaret() {
  if (!t_caret.owner) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  Caret old = t_caret;
  t_caret = Caret{};
  if (old.hidden <= 0) Repaint(old);
  return TRUE;
}

BOOL WINAPI ShowCaret(HWND window) {
  Caret& c = t_caret;
  if (!c.owner || (window && window != c.owner)) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (c.hidden > 0 && --c.hidden == 0) Repaint(c);
  return TRUE;
}

BOOL WINAPI HideCaret(HWND window) {
  Caret& c = t_caret;
  if (!c.owner || (window && window != c.owner)) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (c.hidden++ == 0) Repaint(c);
  return TRUE;
}

BOOL WINAPI SetCaretPos(int x, int y) {
  Caret& c = t_caret;
  if (!c.owner) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (c.at.x == x && c.at.y == y) return TRUE;
  if (c.hidden <= 0) Repaint(c);
  c.at = POINT{x, y};
  if (c.hidden <= 0) Repaint(c);
  return TRUE;
}

BOOL WINAPI GetCaretPos(LPPOINT point) {
  if (!point) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!t_caret.owner) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  *point = t_caret.at;
  return TRUE;
}

UINT WINAPI GetCaretBlinkTime() { return g_blinkTime; }

BOOL WINAPI SetCaretBlinkTime(UINT milliseconds) {
  g_blinkTime = milliseconds;
  return TRUE;
}

}  // extern "C"
