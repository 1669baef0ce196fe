// The system colours, and what user draws of its own: edges, focus
// rectangles and frame controls, in one plain modern style.
#include <algorithm>
#include <array>
#include <mutex>

#include "internal.h"
#include "plat/gdi.h"

namespace plat::gdi {

namespace {

// Keeps the table of system colours and draws edges, focus rectangles and frame controls from it.
// The drawing calls turn the caller's rectangle into device coordinates; edges, buttons, captions
// and arrows are then all built from Fill, which looks its colour up anew each time. DrawFocusRect
// instead inverts pixels on the surface itself. The colours and their cached brushes sit behind
// one lock that is not recursive, so code holding it must not call SysColor. GetNonClientMetrics
// reports the frame's fonts and sizes.
constexpr int kSysColors = COLOR_MENUBAR + 1;

// The lock guards both arrays. Each is indexed by the COLOR_ constants, so the order of the
// initial colours must follow their values.
struct SysColors {
  std::mutex lock;
  std::array<COLORREF, kSysColors> colors{
      RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
      RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
      RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
      RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(51, 153, 255),
      RGB(240, 240, 240)};
  // Null until GetSysColorBrush is first asked for that index.
  std::array<HBRUSH, kSysColors> brushes{};
};

// Created on first use and never deleted, so it can still be used while static objects are
// destroyed at exit.
SysColors& Sys() {
  static SysColors* sys = new SysColors;
  return *sys;
}

}  // namespace

// The index is not checked here: callers must keep it from 0 to kSysColors - 1, as GetSysColor
// does for outside values.
COLORREF SysColor(int index) {
  auto& s = Sys();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.colors[size_t(index)];
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// Right and bottom are exclusive, so a one-pixel line runs from n to n + 1.
void Fill(Dc& d, LONG left, LONG top, LONG right, LONG bottom, int sysColor) {
  FillColor(d, {left, top, right, bottom}, SysColor(sysColor));
}

// One border line around `r` (device coordinates): top and left in one
// colour, bottom and right in another; the second colour owns the corners
// it shares with the first.
void Border(Dc& d, RECT& r, UINT flags, int topLeft, int bottomRight) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  // With all four sides on a 10 by 10 rectangle, the top line covers x 0 to 8 and the right line
  // takes x 9 for the full height.
  LONG rightCut = (flags & BF_RIGHT) ? 1 : 0, bottomCut = (flags & BF_BOTTOM) ? 1 : 0;
  if (flags & BF_TOP) Fill(d, r.left, r.top, r.right - rightCut, r.top + 1, topLeft);
  if (flags & BF_LEFT) Fill(d, r.left, r.top, r.left + 1, r.bottom - bottomCut, topLeft);
  if (flags & BF_BOTTOM) Fill(d, r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
  if (flags & BF_RIGHT) Fill(d, r.right - 1, r.top, r.right, r.bottom, bottomRight);
  // The rectangle shrinks only on the sides drawn, so a second call draws just inside the first.
  if (flags & BF_LEFT) ++r.left;
  if (flags & BF_TOP) ++r.top;
  if (flags & BF_RIGHT) --r.right;
  if (flags & BF_BOTTOM) --r.bottom;
}

// Draws the outer line, then the inner one, then the middle. `r` is left as the interior, which
// DrawEdge hands back and the controls centre their glyphs in.
bool Edge(Dc& d, RECT& r, UINT edge, UINT flags) {
  bool soft = flags & BF_SOFT;
  auto outer = [&](int& tl, int& br) {
    // Mono comes before flat, and both before raised or sunken. The comma makes the lambda return
    // true after setting both colours.
    if (flags & BF_MONO) return tl = br = COLOR_WINDOWFRAME, true;
    if (flags & BF_FLAT) return tl = br = COLOR_BTNSHADOW, true;
    if (edge & BDR_RAISEDOUTER) return tl = soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT, br = COLOR_3DDKSHADOW, true;
    if (edge & BDR_SUNKENOUTER) return tl = soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW, br = COLOR_BTNHIGHLIGHT, true;
    return false;
  };
  auto inner = [&](int& tl, int& br) {
    if (flags & BF_MONO) return tl = br = COLOR_WINDOW, true;
    if (flags & BF_FLAT) return tl = br = COLOR_BTNFACE, true;
    if (edge & BDR_RAISEDINNER) return tl = soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT, br = COLOR_BTNSHADOW, true;
    if (edge & BDR_SUNKENINNER) return tl = soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW, br = COLOR_3DLIGHT, true;
    return false;
  };
  int tl, br;
  // Even flat and mono edges draw a line only if `edge` names that ring.
  if ((edge & BDR_OUTER) && outer(tl, br)) Border(d, r, flags, tl, br);
  if ((edge & BDR_INNER) && inner(tl, br)) Border(d, r, flags, tl, br);
  if (flags & BF_MIDDLE) Fill(d, r.left, r.top, r.right, r.bottom, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
  return true;
}

// A glyph of 1-pixel runs: rows of text where '#' is drawn, centred in r.
void Glyph(Dc& d, const RECT& r, const char* const* rows, int count, int sysColor) {
  // The first row sets the width, so the other rows must be at least as long; `count` must not
  // exceed the rows given.
  int width = int(std::strlen(rows[0]));
  int x0 = r.left + (r.right - r.left - width) / 2, y0 = r.top + (r.bottom - r.top - count) / 2;
  for (int y = 0; y < count; ++y)
    for (int x = 0; x < width; ++x)
      if (rows[y][x] == '#') Fill(d, x0 + x, y0 + y, x0 + x + 1, y0 + y + 1, sysColor);
}

void Triangle(Dc& d, const RECT& r, int direction, int sysColor) {
  // A quarter of the shorter side, but at least 2: a 17-pixel square gives 4 rows of 1, 3, 5 and 7
  // pixels.
  int side = std::max<int>(2, int(std::min(r.right - r.left, r.bottom - r.top)) / 4);
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  for (int i = 0; i < side; ++i) {
    int half = side - 1 - i;  // the row nearest the point is one pixel
    switch (direction) {
      case DFCS_SCROLLUP:
        // Up and left arrows start at their point and widen with `i`; down and right ones start
        // wide and narrow with `half`.
        Fill(d, cx - (i), cy - side / 2 + i, cx + i + 1, cy - side / 2 + i + 1, sysColor);
        break;
      case DFCS_SCROLLDOWN:
      case DFCS_SCROLLCOMBOBOX:
        Fill(d, cx - half, cy - side / 2 + i, cx + half + 1, cy - side / 2 + i + 1, sysColor);
        break;
      case DFCS_SCROLLLEFT:
        Fill(d, cx - side / 2 + i, cy - i, cx - side / 2 + i + 1, cy + i + 1, sysColor);
        break;
      case DFCS_SCROLLRIGHT:
        Fill(d, cx - side / 2 + i, cy - half, cx - side / 2 + i + 1, cy + half + 1, sysColor);
        break;
    }
  }
}

// `r` is a copy, so the shrinking done by Edge does not reach the caller.
bool Button(Dc& d, RECT r, UINT state) {
  UINT kind = state & 0xFF;
  bool inactive = state & DFCS_INACTIVE;
  if (kind & DFCS_BUTTONPUSH) {
    // A checked push button looks the same as a pressed one.
    UINT edge = (state & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED;
    Edge(d, r, edge, BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0) | ((state & DFCS_MONO) ? BF_MONO : 0));
    return true;
  }
  // Check boxes and radio buttons are squares centred in the rectangle.
  int side = int(std::min(r.right - r.left, r.bottom - r.top));
  RECT box{r.left + (r.right - r.left - side) / 2, r.top + (r.bottom - r.top - side) / 2, 0, 0};
  box.right = box.left + side, box.bottom = box.top + side;
  // Both a disabled and a pressed box lose the window-coloured inside.
  int face = inactive || (state & DFCS_PUSHED) ? COLOR_BTNFACE : COLOR_WINDOW;
  int mark = inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
  if (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK)) {
    RECT inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    // The dot is about the middle third: a side of 13 leaves 4 pixels on each edge and a dot 5
    // wide.
    RECT dot{box.left + side / 3, box.top + side / 3, box.right - side / 3, box.bottom - side / 3};
    for (int y = box.top; y < box.bottom; ++y) {
      int o0, o1, i0, i1;
      // Circles are drawn one row at a time, and rows the circle does not reach are skipped.
      if (!RoundSpan(box, side, side, y, o0, o1)) continue;
      // The mask form is a solid disc, without ring, face or dot.
      if (kind & DFCS_BUTTONRADIOMASK) {
        Fill(d, o0, y, o1, y + 1, COLOR_WINDOWTEXT);
        continue;
      }
      // Where the inner circle has a span, the ring is what lies on either side of it; on the
      // other rows the whole span is ring.
      if (RoundSpan(inner, side - 2, side - 2, y, i0, i1)) {
        Fill(d, o0, y, i0, y + 1, COLOR_BTNSHADOW);
        Fill(d, i1, y, o1, y + 1, COLOR_BTNSHADOW);
        Fill(d, i0, y, i1, y + 1, face);
      } else {
        Fill(d, o0, y, o1, y + 1, COLOR_BTNSHADOW);
      }
      int s = dot.right - dot.left;
      // Drawn after the face so that it lies on top; i0 and i1 are free to be reused by now.
      if ((state & DFCS_CHECKED) && RoundSpan(dot, s, s, y, i0, i1)) Fill(d, i0, y, i1, y + 1, mark);
    }
    return true;
  }
  // A check box: a one-pixel frame and the mark.
  Fill(d, box.left, box.top, box.right, box.bottom, COLOR_BTNSHADOW);
  Fill(d, box.left + 1, box.top + 1, box.right - 1, box.bottom - 1, face);
  if (state & DFCS_CHECKED) {
    static const char* const kCheck[] = {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."};
    // A checked three-state box has a grey mark even when it is active.
    Glyph(d, box, kCheck, 7, (kind & DFCS_BUTTON3STATE) ? COLOR_GRAYTEXT : mark);
  }
  return true;
}

bool Caption(Dc& d, RECT r, UINT state) {
  // The face is drawn before the kind is known, so an unknown kind returns false with the button
  // already painted.
  Edge(d, r, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
  int color = (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT;
  switch (state & 0xFF) {
    case DFCS_CAPTIONCLOSE: {
      static const char* const k[] = {"##....##", ".##..##.", "..####..", "...##...",
                                      "..####..", ".##..##.", "##....##"};
      Glyph(d, r, k, 7, color);
      return true;
    }
    case DFCS_CAPTIONMIN: {
      static const char* const k[] = {"........", "........", "........", "........",
                                      "........", "######..", "######.."};
      Glyph(d, r, k, 7, color);
      return true;
    }
    case DFCS_CAPTIONMAX: {
      static const char* const k[] = {"#########", "#########", "#.......#", "#.......#",
                                      "#.......#", "#.......#", "#########"};
      Glyph(d, r, k, 7, color);
      return true;
    }
    case DFCS_CAPTIONRESTORE: {
      static const char* const k[] = {"..######", "..######", "..#....#", "######.#",
                                      "######.#", "#....###", "#....#..", "######.."};
      // This glyph has eight rows, where the other caption glyphs have seven.
      Glyph(d, r, k, 8, color);
      return true;
    }
    case DFCS_CAPTIONHELP: {
      static const char* const k[] = {"..####..", ".##..##.", ".....##.", "....##..",
                                      "...##...", "........", "...##..."};
      Glyph(d, r, k, 7, color);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

namespace plat {

bool GetNonClientMetrics(NONCLIENTMETRICSW* m) {
  // Two sizes are accepted: the full structure, and the one without the padded border width at its
  // end.
  constexpr UINT kWithPadding = sizeof(NONCLIENTMETRICSW), kWithout = kWithPadding - sizeof(int);
  if (!m || (m->cbSize != kWithPadding && m->cbSize != kWithout)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const UINT size = m->cbSize;
  // Only the bytes the caller declared are cleared, and the size is put back because the clearing
  // wipes it.
  std::memset(static_cast<void*>(m), 0, size);
  m->cbSize = size;
  // Nine points of the frame's face at the machine's DPI, for every text of the frame.
  LOGFONTW face{};
  // A negative height asks for the character height rather than the cell height. At 96 DPI, nine
  // points are 9 * 96 / 72 = 12, so -12.
  face.lfHeight = -MulDiv(9, MachineDpi(), 72);
  face.lfWeight = FW_NORMAL;
  face.lfCharSet = DEFAULT_CHARSET;
  face.lfQuality = DEFAULT_QUALITY;
  wcscpy(face.lfFaceName, L"Segoe UI");
  // The system metrics count a pixel of border with the caption and the menu.
  m->iBorderWidth = GetSystemMetrics(SM_CXBORDER);
  m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
  m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
  m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
  m->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
  m->lfCaptionFont = face;
  m->iSmCaptionWidth = GetSystemMetrics(SM_CYSMCAPTION) - 1;
  m->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 1;
  m->lfSmCaptionFont = face;
  m->iMenuWidth = GetSystemMetrics(SM_CYMENU) - 1;
  m->iMenuHeight = GetSystemMetrics(SM_CYMENU) - 1;
  m->lfMenuFont = face;
  m->lfStatusFont = face;
  m->lfMessageFont = face;
  // The shorter structure has no room for this field, so writing it would run past the caller's
  // memory.
  if (size == kWithPadding) m->iPaddedBorderWidth = GetSystemMetrics(SM_CXPADDEDBORDER);
  return true;
}

}  // namespace plat

extern "C" {

DWORD WINAPI GetSysColor(int index) {
  // An index out of range gives 0, the same value as black, and sets no error.
  if (index < 0 || index >= kSysColors) return 0;
  return SysColor(index);
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColors) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& s = Sys();
  // Held across the check and the creation, so two threads asking at once get the same brush.
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.brushes[size_t(index)]) {
    auto b = std::make_shared<Brush>();
    // The brush is given the index and no colour value here.
    b->sysColor = index;
    b->stock = true;
    s.brushes[size_t(index)] = static_cast<HBRUSH>(Insert(b));
  }
  return s.brushes[size_t(index)];
}

BOOL WINAPI SetSysColors(int count, const INT* indexes, const COLORREF* colors) {
  if (count < 0 || (count && (!indexes || !colors))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = Sys();
  std::lock_guard<std::mutex> guard(s.lock);
  // Indexes out of range are skipped and the call still succeeds; if one is listed twice, the
  // later colour stays. The top byte of each colour is dropped.
  for (int i = 0; i < count; ++i)
    if (indexes[i] >= 0 && indexes[i] < kSysColors) s.colors[size_t(indexes[i])] = colors[i] & 0xFFFFFF;
  return TRUE;
}

BOOL WINAPI DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  // Refused before anything is drawn, so the rectangle and the surface stay as they were.
  if (flags & BF_DIAGONAL) {
    SetLastError(ERROR_NOT_SUPPORTED);  // diagonal edges are not drawn
    return FALSE;
  }
  RECT r = d->ToDeviceRect(*rect);
  Edge(*d, r, edge, flags);
  // Only with this flag does the caller's rectangle change, to the interior in logical
  // coordinates.
  if (flags & BF_ADJUST) {
    *rect = d->ToLogicalRect(r);
  }
  return TRUE;
}

BOOL WINAPI DrawFocusRect(HDC dc, const RECT* rect) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  // Without a surface there is nothing to invert, which counts as success.
  if (!d->surface) return TRUE;
  RECT r = d->ToDeviceRect(*rect);
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  // Every other pixel of the outline is inverted, so drawing it twice takes it away.
  Region ring = Region::Combine(Region::FromRect(r),
                                Region::FromRect({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}), RGN_DIFF);
  Region area;
  // Pixels are written directly below, so the ring must first be cut to what the DC may draw on.
  area.rects = d->Drawable();
  ring = Region::Combine(ring, area, RGN_AND);
  // A colour surface keeps its top byte; on a mono one the flip swaps black and white.
  uint32_t flip = d->surface->mono ? kMonoWhite : 0x00FFFFFF;
  for (const RECT& piece : ring.rects)
    for (LONG y = piece.top; y < piece.bottom; ++y) {
      // The ring is in the DC's device coordinates; the origin moves it to its place on the
      // surface.
      uint32_t* row = d->surface->Row(y + d->origin.y) + d->origin.x;
      // The pattern follows x + y and not the start of a piece, so it runs on unbroken where
      // clipping splits the ring.
      for (LONG x = piece.left; x < piece.right; ++x)
        if (((x + y) & 1) == 0) row[x] ^= flip;
    }
  return TRUE;
}

BOOL WINAPI DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  RECT r = d->ToDeviceRect(*rect);
  bool done = false;
  switch (type) {
    case DFC_BUTTON:
      done = Button(*d, r, state);
      break;
    case DFC_CAPTION:
      done = Caption(*d, r, state);
      break;
    case DFC_SCROLL: {
      UINT kind = state & 0xFF;
      // Other kinds leave `done` false before anything is drawn and end in the error below.
      if (kind > DFCS_SCROLLRIGHT && kind != DFCS_SCROLLCOMBOBOX) break;
      RECT inner = r;
      Edge(*d, inner, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED,
           BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0));
      // Edge has shrunk `inner` to the inside of the border, so the arrow is sized and centred
      // within that.
      Triangle(*d, inner, int(kind), (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
      done = true;
      break;
    }
    default:
      break;
  }
  if (!done) {
    SetLastError(ERROR_NOT_SUPPORTED);  // menu glyphs and size grips are not drawn
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
