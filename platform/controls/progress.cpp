// The progress bar (msctls_progress32): a range, a position and a step, in
// blocks or smooth, across or up, and the marquee that runs on a timer.
#include <algorithm>
#include <cstdint>

#include "internal.h"
#include "plat/controls.h"

namespace plat::controls {
namespace {

// Keeps a progress bar's numbers in a per-window state and redraws the bar when they change.
// ProgressProc creates that state at WM_NCCREATE, and the PBM_ messages then read or write it.
// Position changes run through MoveTo and range changes through SetRange, so the position is
// clamped before it is stored. Both invalidate the window, and Paint later turns position and
// range into pixels. The marquee is separate: its timer advances an offset that Paint maps to a
// moving segment.
constexpr UINT_PTR kMarqueeTimer = 1;
constexpr UINT kMarqueeDefaultMs = 30;

struct ProgressState {
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;
  COLORREF bar = CLR_DEFAULT;
  COLORREF background = CLR_DEFAULT;
  UINT state = PBST_NORMAL;
  bool marquee = false;
  int marqueeAt = 0;  // the marquee segment's start, in pixels along the bar
};

ProgressState* State(HWND w) { return StateOf<ProgressState>(w); }
LONG Style(HWND w) { return GetWindowLongW(w, GWL_STYLE); }

// Sorts the two bounds first, because a range may be set reversed and std::clamp needs its lower
// bound first: with 100 to 0, a position of 150 becomes 100. The 64-bit parameter lets callers
// pass sums that would overflow an int.
int Clamp(const ProgressState& s, int64_t pos) {
  int64_t lo = std::min(s.low, s.high), hi = std::max(s.low, s.high);
  return static_cast<int>(std::clamp<int64_t>(pos, lo, hi));
}

// Moves the position; the old one is returned.
int MoveTo(HWND w, ProgressState& s, int64_t pos) {
  int old = s.pos;
  s.pos = Clamp(s, pos);
  // An unchanged position costs no repaint, which avoids flicker when a program keeps sending the
  // same value.
  if (s.pos != old) InvalidateRect(w, nullptr, TRUE);
  return old;
}

// The previous range as 16-bit values, low in the low word.
LRESULT SetRange(HWND w, ProgressState& s, int low, int high) {
  // Taken before the fields are overwritten. Only the low 16 bits of each bound survive, so an old
  // upper bound of 70000 is reported as 4464.
  LRESULT old = MAKELONG(static_cast<WORD>(s.low), static_cast<WORD>(s.high));
  s.low = low;
  s.high = high;
  // Must follow both assignments, since Clamp reads the new bounds from the state.
  s.pos = Clamp(s, s.pos);
  InvalidateRect(w, nullptr, TRUE);
  return old;
}

// A colour set by message wins over the state; the error and paused colours show only while the
// bar colour is CLR_DEFAULT.
COLORREF BarColor(const ProgressState& s) {
  if (s.bar != CLR_DEFAULT) return s.bar;
  if (s.state == PBST_ERROR) return RGB(218, 38, 38);
  if (s.state == PBST_PAUSED) return RGB(218, 203, 38);
  return GetSysColor(COLOR_HIGHLIGHT);
}

COLORREF BackColor(const ProgressState& s) {
  return s.background != CLR_DEFAULT ? s.background : GetSysColor(COLOR_BTNFACE);
}

void FillColor(HDC dc, RECT r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A span [from, to) along the bar, as a rectangle of the inner area.
RECT Span(const RECT& inner, bool vertical, int from, int to) {
  // A vertical bar grows upward, so offsets count from the bottom edge: with bottom at 99, the
  // span 0 to 10 covers y 89 to 99.
  if (vertical) return RECT{inner.left, inner.bottom - to, inner.right, inner.bottom - from};
  return RECT{inner.left + from, inner.top, inner.left + to, inner.bottom};
}

void Paint(HWND w, HDC dc) {
  ProgressState* s = State(w);
  LONG style = Style(w);
  RECT inner;
  GetClientRect(w, &inner);
  // BF_ADJUST shrinks the rectangle by the edge just drawn, so what follows is measured inside the
  // border.
  DrawEdge(dc, &inner, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const bool vertical = (style & PBS_VERTICAL) != 0;
  const int extent = vertical ? inner.bottom - inner.top : inner.right - inner.left;
  if (extent <= 0) return;
  const COLORREF color = BarColor(*s);
  // Needs both the style and PBM_SETMARQUEE; with either one lacking, the ordinary bar is drawn.
  if ((style & PBS_MARQUEE) && s->marquee) {
    int length = std::max(1, extent / 5);
    // The segment enters from before the start and leaves past the end. With an extent of 100 its
    // length is 20 and the cycle 120: offset 0 gives -20, clipped to nothing, offset 4 shows
    // pixels 0 to 4, and offset 116 shows 96 to 100.
    int from = s->marqueeAt % (extent + length) - length;
    RECT part = Span(inner, vertical, std::max(0, from), std::min(extent, from + length));
    if (!IsRectEmpty(&part)) FillColor(dc, part, color);
    return;
  }
  const int64_t range = static_cast<int64_t>(s->high) - s->low;
  // Guards the division below against an empty range.
  if (range <= 0) return;
  // Multiplies before dividing, in 64 bits, to keep precision without overflow: position 33 of 0
  // to 100 over 98 pixels gives 3234 / 100, so 32.
  const int filled = static_cast<int>((static_cast<int64_t>(s->pos) - s->low) * extent / range);
  if (filled <= 0) return;
  if (style & PBS_SMOOTH) {
    FillColor(dc, Span(inner, vertical, 0, filled), color);
    return;
  }
  // Blocks two thirds as long as the bar is thick, two pixels apart.
  const int thickness = vertical ? inner.right - inner.left : inner.bottom - inner.top;
  // A thickness of 15 gives blocks of 10 starting at 0, 12 and 24; with 30 pixels filled, the last
  // is cut to 24 to 30. The minimum of 2 keeps blocks visible on a very thin bar.
  const int block = std::max(2, thickness * 2 / 3);
  for (int at = 0; at < filled; at += block + 2)
    FillColor(dc, Span(inner, vertical, at, std::min(filled, at + block)), color);
}

LRESULT CALLBACK ProgressProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    MakeState<ProgressState>(w);
    return DefWindowProcW(w, message, wParam, lParam);
  }
  ProgressState* s = State(w);
  if (!s) return DefWindowProcW(w, message, wParam, lParam);
  if (PaintMessage(w, message, wParam, lParam, &Paint)) return 0;
  switch (message) {
    case WM_NCDESTROY:
      // The timer is stopped before the state its ticks use is released.
      KillTimer(w, kMarqueeTimer);
      FreeState<ProgressState>(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(w, &client);
      FillColor(reinterpret_cast<HDC>(wParam), client, BackColor(*s));
      return 1;
    }
    case WM_TIMER:
      if (wParam != kMarqueeTimer) break;
      // The mask keeps the offset non-negative and below 2^30, so the addition cannot overflow and
      // the remainder taken in Paint stays valid.
      s->marqueeAt = (s->marqueeAt + 4) & 0x3FFFFFFF;
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case PBM_SETRANGE:
      return SetRange(w, *s, LOWORD(lParam), HIWORD(lParam));
    case PBM_SETRANGE32:
      return SetRange(w, *s, static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE: {
      if (auto* range = reinterpret_cast<PPBRANGE>(lParam)) *range = PBRANGE{s->low, s->high};
      return wParam ? s->low : s->high;
    }
    case PBM_SETPOS:
      return MoveTo(w, *s, static_cast<int>(wParam));
    case PBM_DELTAPOS:
      // The cast to int restores the sign of a negative delta, and the 64-bit sum is clamped by
      // MoveTo.
      return MoveTo(w, *s, static_cast<int64_t>(s->pos) + static_cast<int>(wParam));
    case PBM_GETPOS:
      return s->pos;
    case PBM_SETSTEP: {
      int old = s->step;
      s->step = static_cast<int>(wParam);
      return old;
    }
    case PBM_GETSTEP:
      return s->step;
    case PBM_STEPIT: {
      // Past the upper bound the bar starts over from the lower one (and
      // past the lower, stepping back, from the upper).
      int64_t next = static_cast<int64_t>(s->pos) + s->step;
      // Landing exactly on a bound is allowed: with 0 to 100 and a step of 10, 90 goes to 100 and
      // the next step to 0, while 95 goes straight to 0.
      int lo = std::min(s->low, s->high), hi = std::max(s->low, s->high);
      if (next > hi)
        next = lo;
      else if (next < lo)
        next = hi;
      return MoveTo(w, *s, next);
    }
    case PBM_SETBARCOLOR: {
      COLORREF old = s->bar;
      s->bar = static_cast<COLORREF>(lParam);
      InvalidateRect(w, nullptr, TRUE);
      return static_cast<LRESULT>(old);
    }
    case PBM_GETBARCOLOR:
      return static_cast<LRESULT>(s->bar);
    case PBM_SETBKCOLOR: {
      COLORREF old = s->background;
      s->background = static_cast<COLORREF>(lParam);
      InvalidateRect(w, nullptr, TRUE);
      return static_cast<LRESULT>(old);
    }
    case PBM_GETBKCOLOR:
      return static_cast<LRESULT>(s->background);
    case PBM_SETSTATE: {
      // A refused state returns 0, which is not a valid state, so callers can tell it from a
      // previous one.
      if (wParam < PBST_NORMAL || wParam > PBST_PAUSED) return 0;
      UINT old = s->state;
      s->state = static_cast<UINT>(wParam);
      InvalidateRect(w, nullptr, TRUE);
      return old;
    }
    case PBM_GETSTATE:
      return s->state;
    case PBM_SETMARQUEE:
      s->marquee = wParam != 0;
      // Setting the timer again under the same id replaces it, so a repeated message only changes
      // the interval. The offset is not reset, so a restarted marquee resumes where it stopped.
      if (s->marquee)
        SetTimer(w, kMarqueeTimer, lParam > 0 ? static_cast<UINT>(lParam) : kMarqueeDefaultMs, nullptr);
      else
        KillTimer(w, kMarqueeTimer);
      InvalidateRect(w, nullptr, TRUE);
      return s->marquee;
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

// The bar is laid out over the whole window: a new size repaints it whole.
ControlClass ProgressClass() { return {PROGRESS_CLASSW, &ProgressProc, CS_HREDRAW | CS_VREDRAW, kStateExtra}; }

}  // namespace plat::controls
