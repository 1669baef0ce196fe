// The standard scroll bars of windows (WS_VSCROLL, WS_HSCROLL): their range,
// page and position, showing and enabling them, the room they take from
// the client area, and the clicks on their arrows, track and thumb, which
// become WM_VSCROLL and WM_HSCROLL through a tracking loop of their own.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>

#include "internal.h"
#include "plat/error.h"
#include "plat/window.h"

namespace plat::user {

// Keeps the state of each window's two bars behind Window::scroll and turns it into geometry,
// drawing and scroll messages. The exported functions change that state under g_lock, and let go
// of it before they touch the style or repaint, because both lead back into code that takes the
// lock again. Whether a bar is shown is not stored here but read from the window's style. Drawing
// and mouse tracking work on copies from Snapshot and share LayoutOf, so a click is tested against
// the same arrows and thumb that are drawn. Tracking reports positions to the window procedure but
// leaves pos to whoever handles the message.
struct ScrollBar {
  int min = 0;
  int max = 100;
  // 0 means no page was given: the thumb then has the system's fixed size and every position up to
  // max can be reached.
  UINT page = 0;
  // Each setter puts this through ClampPos after its changes, so it stays between min and TopPos.
  int pos = 0;
  // Counts only while tracking is true; the thumb is then drawn here and not at pos.
  int trackPos = 0;
  bool tracking = false;
  UINT disabled = ESB_ENABLE_BOTH;  // ESB_DISABLE_LTUP and ESB_DISABLE_RTDN
};

// Both arrays are indexed by SB_HORZ (0) and SB_VERT (1). Once made is set nothing clears it, so a
// bar that is hidden later can still be read.
struct ScrollBars {
  bool made[2] = {false, false};  // SB_HORZ, SB_VERT: has the window had this bar
  ScrollBar bar[2];
};

namespace {

// Guards the ScrollBars of all windows. It is not recursive: holding it across Redraw or ShowBars
// would deadlock, as painting takes it in Snapshot and a style change sends messages whose handler
// may call GetScrollInfo.
std::mutex g_lock;
// The least length of a proportional thumb, so that a tiny page in a huge range leaves something
// to grab.
constexpr int kMinThumb = 8;

uint32_t StyleBit(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// The window's scroll bar state, made on first use; the lock held.
ScrollBars& BarsOf(Window& w) {
  if (!w.scroll) w.scroll = std::make_shared<ScrollBars>();
  return *w.scroll;
}

// A bar that is there to be read: shown now, or set before.
ScrollBar* Existing(Window& w, int bar, uint32_t style) {
  ScrollBars& bars = BarsOf(w);
  if (!(style & StyleBit(bar)) && !bars.made[bar]) return nullptr;
  // Seeing the bar shown is enough to mark it, so its values outlive a later removal of the style
  // bit.
  bars.made[bar] = true;
  return &bars.bar[bar];
}

// The highest position the page allows.
int64_t TopPos(const ScrollBar& b) {
  // With 0 to 100 and a page of 10 the top is 100 - 9 = 91, where the last page just reaches max;
  // a page of 0 or 1 gives 100. The sums are in 64 bits because max - min can pass the int range.
  // The outer max keeps the result at or above min, which std::clamp in ClampPos relies on.
  return std::max<int64_t>(b.min, static_cast<int64_t>(b.max) - std::max<int64_t>(static_cast<int64_t>(b.page) - 1, 0));
}
int ClampPos(const ScrollBar& b, int64_t pos) { return static_cast<int>(std::clamp<int64_t>(pos, b.min, TopPos(b))); }

// Whether there is anything to scroll: otherwise the bar is hidden or disabled.
bool Scrolls(const ScrollBar& b) {
  if (b.max <= b.min) return false;
  // The range 0 to 9 holds ten positions: a page of 10 shows them all (9 >= 10 fails), a page of 9
  // leaves one step.
  return b.page == 0 || static_cast<int64_t>(b.max) - b.min >= static_cast<int64_t>(b.page);
}

// Shows or hides the bars of `mask` (WS_VSCROLL | WS_HSCROLL); the frame is
// worked out again so that the client area gives or takes their room.
void ShowBars(HWND window, uint32_t mask, bool show) {
  LONG style = GetWindowLongW(window, GWL_STYLE);
  LONG fresh = show ? (style | static_cast<LONG>(mask)) : (style & ~static_cast<LONG>(mask));
  // A style that already fits ends here, with no style messages and no new frame.
  if (fresh == style) return;
  SetWindowLongW(window, GWL_STYLE, fresh);
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window of this process a scroll call names, with the error set when
// there is none; SB_CTL needs a scroll bar control, which is not built.
std::shared_ptr<Window> Target(HWND window, int bar) {
  auto w = Local(window);
  // The error tells a window of another process (access denied) from a handle that names no
  // window.
  if (!w) return Fail(NotLocalError(window), std::shared_ptr<Window>{});
  if (bar != SB_HORZ && bar != SB_VERT) return Fail(ERROR_INVALID_PARAMETER, std::shared_ptr<Window>{});
  return w;
}

uint32_t StyleOf(HWND window) { return static_cast<uint32_t>(GetWindowLongW(window, GWL_STYLE)); }

// A SCROLLINFO of a size Windows knows (with or without the track
// position) and with no unknown mask bits.
bool Valid(const SCROLLINFO* info) {
  // The shorter size is the structure without its last int, nTrackPos; GetScrollInfo checks the
  // size again before it writes that field.
  return info && (info->cbSize == sizeof(SCROLLINFO) || info->cbSize == sizeof(SCROLLINFO) - sizeof(int)) &&
         !(info->fMask & ~static_cast<UINT>(SIF_ALL | SIF_DISABLENOSCROLL));
}

// ---------------------------------------------------------------------------
// Geometry, in screen coordinates.

enum class Part { None, LineUp, PageUp, Thumb, PageDown, LineDown };

// Everything but rect is an offset from the bar's start, so the same numbers serve for hit tests
// on the screen and for drawing in the window's DC.
struct Layout {
  RECT rect;  // the whole bar
  bool vertical;
  int length;          // along the bar
  int arrow;           // each arrow's length
  int thumbStart = 0;  // from the bar's start; 0 and 0: no thumb
  int thumbLength = 0;
};

// The client area has already given up the bars' room, so each bar lies just outside its right or
// bottom edge and is as long as that edge. False means the bar is not shown or there is no client
// area to measure.
bool BarRect(HWND window, int bar, RECT& out) {
  uint32_t style = StyleOf(window);
  if (!(style & StyleBit(bar))) return false;
  RECT client;
  if (!GetClientRect(window, &client)) return false;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  OffsetRect(&client, origin.x, origin.y);
  if (bar == SB_VERT)
    out = RECT{client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom};
  else
    out = RECT{client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  return true;
}

Layout LayoutOf(const RECT& rect, int bar, const ScrollBar& b) {
  Layout l{rect, bar == SB_VERT, 0, 0};
  l.length = l.vertical ? rect.bottom - rect.top : rect.right - rect.left;
  // A bar too short for both arrows splits its length between them: 20 pixels with 17-pixel arrows
  // gives two of 10 and no track.
  l.arrow = std::min(GetSystemMetrics(l.vertical ? SM_CYVSCROLL : SM_CXHSCROLL), l.length / 2);
  const int track = l.length - 2 * l.arrow;
  const int64_t steps = TopPos(b) - b.min;
  // Without a thumb, a click on the track is Part::None. The test on steps also protects the
  // division below.
  if (!Scrolls(b) || b.disabled == ESB_DISABLE_BOTH || steps <= 0) return l;
  int thumb = GetSystemMetrics(l.vertical ? SM_CYVTHUMB : SM_CXHTHUMB);
  // The thumb is to the track as the page is to the range: a 100-pixel track with a page of 10 in
  // 0 to 99 gives 10 pixels.
  if (b.page)
    thumb = std::max<int>(
        kMinThumb, static_cast<int>(static_cast<int64_t>(track) * b.page / (static_cast<int64_t>(b.max) - b.min + 1)));
  if (thumb > track) return l;
  const int at = b.tracking ? b.trackPos : b.pos;
  l.thumbLength = thumb;
  // Scales the position to the room the thumb can move in. With an arrow of 17, a track of 100, a
  // thumb of 10 and 90 steps, position 45 starts at 17 + 45 * 90 / 90 = 62, and the last position
  // puts the thumb's end exactly at the lower arrow.
  l.thumbStart = l.arrow + static_cast<int>((static_cast<int64_t>(at) - b.min) * (track - thumb) / steps);
  return l;
}

int Along(const Layout& l, POINT screen) { return l.vertical ? screen.y - l.rect.top : screen.x - l.rect.left; }

Part PartAt(const Layout& l, POINT screen) {
  if (!PtInRect(&l.rect, screen)) return Part::None;
  int at = Along(l, screen);
  if (at < l.arrow) return Part::LineUp;
  if (at >= l.length - l.arrow) return Part::LineDown;
  // Must come before the thumb tests: with thumbStart and thumbLength at 0 the whole track would
  // read as PageDown.
  if (!l.thumbLength) return Part::None;
  if (at < l.thumbStart) return Part::PageUp;
  if (at >= l.thumbStart + l.thumbLength) return Part::PageDown;
  return Part::Thumb;
}

// The position a thumb dragged to `along` (its grab point's place) stands for.
int DraggedPos(const Layout& l, const ScrollBar& b, int thumbAt) {
  const int room = l.length - 2 * l.arrow - l.thumbLength;
  // The thumb fills the track, so dragging changes nothing; this also keeps the clamp's bounds in
  // order and the divisor above 0.
  if (room <= 0) return b.pos;
  const int64_t steps = TopPos(b) - b.min;
  int64_t offset = std::clamp(thumbAt - l.arrow, 0, room);
  // The reverse of the scaling in LayoutOf, with half the divisor added to round to the nearest
  // position: 10 pixels of 60 over 100 steps is (1000 + 30) / 60 = 17.
  return ClampPos(b, b.min + (offset * steps + room / 2) / room);
}

// Copies the state out under the lock, so that callers can draw or send messages without holding
// it.
bool Snapshot(HWND window, int bar, ScrollBar& out) {
  auto w = Local(window);
  if (!w) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  ScrollBar* b = Existing(*w, bar, StyleOf(window));
  if (!b) return false;
  out = *b;
  return true;
}

void Redraw(HWND window);

void SetTracking(HWND window, int bar, bool tracking, int trackPos) {
  auto w = Local(window);
  if (!w) return;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    ScrollBar& b = BarsOf(*w).bar[bar];
    b.tracking = tracking;
    b.trackPos = trackPos;
  }
  // Outside the block above, since painting takes g_lock again through Snapshot.
  Redraw(window);
}

bool IsButtonUp(UINT message) { return message == WM_LBUTTONUP || message == WM_NCLBUTTONUP; }
bool IsMove(UINT message) { return message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE; }
bool IsMouse(UINT message) {
  return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCRBUTTONDBLCLK);
}

// Draws one bar at `r` (the window DC's coordinates): its arrows, its
// track and its thumb.
void DrawBar(HDC dc, const RECT& r, int bar, const ScrollBar& b) {
  const Layout l = LayoutOf(r, bar, b);
  const bool off = !Scrolls(b) || b.disabled == ESB_DISABLE_BOTH;
  // A span along the bar, from its start.
  auto span = [&](int from, int to) {
    return l.vertical ? RECT{r.left, r.top + from, r.right, r.top + to}
                      : RECT{r.left + from, r.top, r.left + to, r.bottom};
  };
  RECT first = span(0, l.arrow), last = span(l.length - l.arrow, l.length), track = span(l.arrow, l.length - l.arrow);
  DrawFrameControl(
      dc, &first, DFC_SCROLL,
      (l.vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | ((off || (b.disabled & ESB_DISABLE_LTUP)) ? DFCS_INACTIVE : 0));
  DrawFrameControl(dc, &last, DFC_SCROLL,
                   (l.vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) |
                       ((off || (b.disabled & ESB_DISABLE_RTDN)) ? DFCS_INACTIVE : 0));
  // Short bars have arrows that meet in the middle and leave no track to fill.
  if (track.right > track.left && track.bottom > track.top) FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
  if (l.thumbLength) {
    RECT thumb = span(l.thumbStart, l.thumbStart + l.thumbLength);
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
}

void Redraw(HWND window) {
  // Repaints the whole non-client area, frame included, as the bars are drawn only as part of it.
  if (IsWindowVisible(window)) plat::PaintNonClient(window);
}

}  // namespace

RECT WithoutScrollBars(uint32_t style, RECT client) {
  // Stops at the left edge: a client area 10 wide that loses 17 becomes empty, not inverted.
  if (style & WS_VSCROLL) client.right = std::max(client.left, client.right - GetSystemMetrics(SM_CXVSCROLL));
  if (style & WS_HSCROLL) client.bottom = std::max(client.top, client.bottom - GetSystemMetrics(SM_CYHSCROLL));
  return client;
}

LRESULT ScrollBarHit(HWND window, POINT screen) {
  for (int bar : {SB_VERT, SB_HORZ}) {
    RECT r;
    if (BarRect(window, bar, r) && PtInRect(&r, screen)) return bar == SB_VERT ? HTVSCROLL : HTHSCROLL;
  }
  return HTNOWHERE;
}

// Runs the whole press, from the click to the release, before it returns. The state and the layout
// are taken once at the start, so the entire drag is measured against the same geometry.
void TrackScrollBar(HWND window, WPARAM hit, POINT screen) {
  const int bar = hit == HTVSCROLL ? SB_VERT : SB_HORZ;
  const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  ScrollBar b;
  RECT rect;
  if (!Snapshot(window, bar, b) || !BarRect(window, bar, rect)) return;
  Layout l = LayoutOf(rect, bar, b);
  const Part part = PartAt(l, screen);
  if (part == Part::None) return;
  if ((part == Part::LineUp && (b.disabled & ESB_DISABLE_LTUP)) ||
      (part == Part::LineDown && (b.disabled & ESB_DISABLE_RTDN)))
    return;
  // Only the low 16 bits of the position fit in the message: 70000 arrives as 4464. A handler gets
  // the full value from GetScrollInfo with SIF_TRACKPOS.
  auto scroll = [&](WORD code, int pos) { SendMessageW(window, message, MAKEWPARAM(code, static_cast<WORD>(pos)), 0); };
  // How far into the thumb the mouse took hold. Subtracting it on each move keeps the thumb from
  // jumping to the pointer; it has meaning only for Part::Thumb.
  const int grab = Along(l, screen) - l.thumbStart;
  int trackPos = b.pos;
  switch (part) {
    case Part::LineUp:
      scroll(SB_LINEUP, 0);
      break;
    case Part::LineDown:
      scroll(SB_LINEDOWN, 0);
      break;
    case Part::PageUp:
      scroll(SB_PAGEUP, 0);
      break;
    case Part::PageDown:
      scroll(SB_PAGEDOWN, 0);
      break;
    default:
      // Only the thumb gets here, as Part::None has returned above. Starting trackPos at pos means
      // a click without a move reports the position unchanged.
      SetTracking(window, bar, true, trackPos);
      break;
  }
  // Held until the button comes up: the thumb follows the mouse.
  SetCapture(window);
  bool done = false;
  ModalLoopSpec spec;
  // Any of the scroll messages may make the handler destroy the window, which must end the loop
  // too.
  spec.done = [&] { return done || !IsWindow(window); };
  spec.filter = [&](MSG& msg) {
    if (!IsMouse(msg.message)) return false;
    if (part == Part::Thumb && IsMove(msg.message)) {
      int pos = DraggedPos(l, b, Along(l, msg.pt) - grab);
      // Several pixels can stand for one position; the handler hears only of real changes.
      if (pos != trackPos) {
        trackPos = pos;
        // Before the message, so that a handler asking for SIF_TRACKPOS already gets the new
        // position.
        SetTracking(window, bar, true, trackPos);
        scroll(SB_THUMBTRACK, trackPos);
      }
    }
    if (IsButtonUp(msg.message)) done = true;
    return true;  // the mouse is the bar's while it is held
  };
  // Nothing left to take while the button is up: it was let go elsewhere.
  spec.onIdle = [&] {
    // The sign bit of the result is set while the button is down, so zero or more means it is up.
    if (GetAsyncKeyState(VK_LBUTTON) >= 0) done = true;
  };
  ModalLoop(spec);
  if (!IsWindow(window)) return;
  // A handler may have given the capture to another window, which must keep it.
  if (GetCapture() == window) ReleaseCapture();
  if (part == Part::Thumb) {
    // Sent while tracking is still on, so the handler can read the full track position. Tracking
    // ends after it, and the thumb is then drawn at whatever pos the handler has set.
    scroll(SB_THUMBPOSITION, trackPos);
    SetTracking(window, bar, false, trackPos);
  }
  scroll(SB_ENDSCROLL, 0);
}

}  // namespace plat::user

namespace plat {

void PaintNonClient(HWND window) {
  using namespace plat::user;
  if (!Local(window)) return;
  HDC dc = GetWindowDC(window);
  if (!dc) return;
  // The frame goes first, and the bars are then drawn over it.
  PaintFrame(window, dc);
  if (!(StyleOf(window) & (WS_VSCROLL | WS_HSCROLL))) {
    ReleaseDC(window, dc);
    return;
  }
  RECT at;
  GetWindowRect(window, &at);
  RECT rects[2] = {};
  bool shown[2] = {};
  for (int bar : {SB_HORZ, SB_VERT}) {
    ScrollBar b;
    if (!BarRect(window, bar, rects[bar]) || !Snapshot(window, bar, b)) continue;
    shown[bar] = true;
    // BarRect answers in screen coordinates, but a window DC starts at the window's own top left
    // corner.
    OffsetRect(&rects[bar], -at.left, -at.top);
    DrawBar(dc, rects[bar], bar, b);
  }
  // The corner between two bars.
  if (shown[SB_HORZ] && shown[SB_VERT]) {
    RECT corner{rects[SB_VERT].left, rects[SB_HORZ].top, rects[SB_VERT].right, rects[SB_HORZ].bottom};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
  ReleaseDC(window, dc);
}

}  // namespace plat

using namespace plat::user;

extern "C" {

int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
  auto w = Target(window, bar);
  if (!w) return 0;
  if (!Valid(info)) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
  // Checked before anything is stored, so a refused call leaves the bar as it was. The difference
  // is taken in 64 bits: -1 to INT_MAX would overflow an int.
  if ((info->fMask & SIF_RANGE) && static_cast<int64_t>(info->nMax) - info->nMin > INT_MAX)
    return plat::Fail(ERROR_INVALID_SCROLLBAR_RANGE, 0);
  bool scrolls, visible = (StyleOf(window) & StyleBit(bar)) != 0;
  int pos;
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    ScrollBars& bars = BarsOf(*w);
    bars.made[bar] = true;
    ScrollBar& b = bars.bar[bar];
    if (info->fMask & SIF_RANGE) {
      b.min = info->nMin;
      // A maximum below the minimum becomes an empty range at the minimum.
      b.max = std::max(info->nMin, info->nMax);
    }
    // Range, page and position are settled in this order because each limits the next. A new range
    // alone can cut the old page and move the position: a page of 50 becomes 10 when the range
    // shrinks to 0 to 9.
    const int64_t span = static_cast<int64_t>(b.max) - b.min + 1;
    if (info->fMask & SIF_PAGE)
      b.page = static_cast<UINT>(std::min<int64_t>(info->nPage, span));
    else
      b.page = static_cast<UINT>(std::min<int64_t>(b.page, span));
    b.pos = ClampPos(b, (info->fMask & SIF_POS) ? info->nPos : b.pos);
    pos = b.pos;
    scrolls = Scrolls(b);
    wasDisabled = b.disabled == ESB_DISABLE_BOTH;
    // With SIF_DISABLENOSCROLL a bar with nothing to scroll stays, disabled.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
      if (info->fMask & SIF_DISABLENOSCROLL)
        b.disabled = scrolls ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
      else if (scrolls && wasDisabled)
        b.disabled = ESB_ENABLE_BOTH;
    }
  }
  // A call that sets only the position never shows, hides, enables or disables the bar.
  if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
    if (info->fMask & SIF_DISABLENOSCROLL) {
      if (!visible) ShowBars(window, StyleBit(bar), true);
    } else if (scrolls != visible) {
      ShowBars(window, StyleBit(bar), scrolls);
    }
  }
  if (redraw) Redraw(window);
  return pos;
}

BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
  auto w = Target(window, bar);
  if (!w) return FALSE;
  if (!Valid(info) || !(info->fMask & SIF_ALL)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(g_lock);
  ScrollBar* b = Existing(*w, bar, StyleOf(window));
  if (!b) return plat::Fail(ERROR_NO_SCROLLBARS, FALSE);
  // Only the fields asked for are written; the others keep what the caller had in them.
  if (info->fMask & SIF_RANGE) info->nMin = b->min, info->nMax = b->max;
  if (info->fMask & SIF_PAGE) info->nPage = b->page;
  if (info->fMask & SIF_POS) info->nPos = b->pos;
  // The short structure ends before nTrackPos, and writing it would go past the caller's memory.
  if ((info->fMask & SIF_TRACKPOS) && info->cbSize == sizeof(SCROLLINFO))
    info->nTrackPos = b->tracking ? b->trackPos : b->pos;
  return TRUE;
}

int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
  auto w = Target(window, bar);
  if (!w) return 0;
  int old;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    ScrollBar* b = Existing(*w, bar, StyleOf(window));
    if (!b) return plat::Fail(ERROR_NO_SCROLLBARS, 0);
    old = b->pos;
    // trackPos is left alone, so during a drag the thumb stays with the mouse whatever the handler
    // sets here.
    b->pos = ClampPos(*b, pos);
  }
  if (redraw) Redraw(window);
  return old;
}

int WINAPI GetScrollPos(HWND window, int bar) {
  auto w = Target(window, bar);
  if (!w) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  ScrollBar* b = Existing(*w, bar, StyleOf(window));
  if (!b) return plat::Fail(ERROR_NO_SCROLLBARS, 0);
  return b->pos;
}

BOOL WINAPI SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw) {
  if (static_cast<int64_t>(maxPos) - minPos > INT_MAX) return plat::Fail(ERROR_INVALID_SCROLLBAR_RANGE, FALSE);
  SCROLLINFO info{sizeof info, SIF_RANGE, minPos, maxPos, 0, 0, 0};
  // SetScrollInfo returns a position, and 0 is a valid one, so the last error is the only sign of
  // failure. An error left from an earlier call must be cleared first.
  SetLastError(ERROR_SUCCESS);
  SetScrollInfo(window, bar, &info, redraw);
  return GetLastError() == ERROR_SUCCESS;
}

BOOL WINAPI GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos) {
  if (!minPos || !maxPos) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto w = Target(window, bar);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> guard(g_lock);
  // A window without the bar answers an empty range.
  ScrollBar* b = Existing(*w, bar, StyleOf(window));
  *minPos = b ? b->min : 0;
  *maxPos = b ? b->max : 0;
  return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND window, int bar, BOOL show) {
  auto w = Local(window);
  if (!w) return plat::Fail(NotLocalError(window), FALSE);
  uint32_t mask = bar == SB_BOTH   ? (WS_VSCROLL | WS_HSCROLL)
                  : bar == SB_VERT ? WS_VSCROLL
                  : bar == SB_HORZ ? WS_HSCROLL
                                   : 0;
  if (!mask) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  {
    // Marked even when the call hides the bar, so that its range and position can be read and set
    // afterwards.
    std::lock_guard<std::mutex> guard(g_lock);
    ScrollBars& bars = BarsOf(*w);
    if (mask & WS_HSCROLL) bars.made[SB_HORZ] = true;
    if (mask & WS_VSCROLL) bars.made[SB_VERT] = true;
  }
  // Both bits go in one style change, so SB_BOTH works the frame out once.
  ShowBars(window, mask, show != FALSE);
  return TRUE;
}

BOOL WINAPI EnableScrollBar(HWND window, UINT bars, UINT arrows) {
  auto w = Local(window);
  if (!w) return plat::Fail(NotLocalError(window), FALSE);
  if (bars != SB_HORZ && bars != SB_VERT && bars != SB_BOTH) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (arrows & ~static_cast<UINT>(ESB_DISABLE_BOTH)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    ScrollBars& all = BarsOf(*w);
    for (int bar : {SB_HORZ, SB_VERT}) {
      if (bars != SB_BOTH && static_cast<int>(bars) != bar) continue;
      all.made[bar] = true;
      // Compared before the new value is stored; one differing bar is enough to repaint and return
      // TRUE.
      changed = changed || all.bar[bar].disabled != arrows;
      all.bar[bar].disabled = arrows;
    }
  }
  if (changed) Redraw(window);
  // FALSE when the arrows were already so.
  return changed ? TRUE : FALSE;
}

}  // extern "C"
