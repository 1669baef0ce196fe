// The raster: pixels, lines, shapes, fills and blits with Windows' pixel
// rules. Shapes exclude their right and bottom edge, lines their end point;
// ROP codes are truth tables applied bit by bit.
#include <algorithm>
#include <cmath>

#include "internal.h"

namespace plat::gdi {

// Works on whole words, 32 independent bit positions at once. The listed codes are shortcuts for
// what the loop at the end would give, so a new case must agree with its truth table.
uint32_t Rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  switch (rop) {
    case 0x00:
      return 0;
    case 0xFF:
      return ~0u;
    case 0xCC:
      return s;
    case 0xF0:
      return p;
    case 0xAA:
      return d;
    case 0x55:
      return ~d;
    case 0x33:
      return ~s;
    case 0x66:
      return s ^ d;
    case 0x88:
      return s & d;
    case 0xEE:
      return s | d;
    case 0x5A:
      return p ^ d;
    case 0x44:
      return s & ~d;
    case 0x11:
      return ~(s | d);
    case 0xC0:
      return p & s;
    case 0xBB:
      return ~s | d;
    case 0xB8:
      return (p & ~s) | (s & d);
    case 0xE2:
      return (d & ~s) | (s & p);
    default:
      break;
  }
  // Bit i of the code is the result for pattern bit i&4, source i&2 and destination i&1.
  uint32_t r = 0;
  // Each set bit of the code adds one product term. For 0xA0, bits 5 and 7 are set: (p & ~s & d) |
  // (p & s & d), which is p & d.
  for (int i = 0; i < 8; ++i)
    if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

// Widens a pen and destination mode to a ternary code that ignores the source. R2_COPYPEN is 13,
// so the table is 12 (binary 1100): set where the pen is 1, giving 0xF0. R2_XORPEN is 7, table 6,
// giving 0x5A.
uint8_t Rop2ToRop3(int rop2) {
  // The ROP2 table (code - 1) has bit (pen << 1 | destination).
  int table = rop2 - 1;
  uint8_t rop = 0;
  // Bit 1 of i, the source, is not looked at, so both of its values get the same result bit.
  for (int i = 0; i < 8; ++i) {
    int pen = (i >> 2) & 1, dst = i & 1;
    if ((table >> (pen << 1 | dst)) & 1) rop |= uint8_t(1 << i);
  }
  return rop;
}

// Finds the pixels [x0, x1) of row y inside a rectangle whose corners are quarter ellipses of
// diameters ew and eh. Zero diameters give a plain rectangle, diameters as large as the rectangle
// a full ellipse. On false the outputs may be unset, so callers must not read them.
bool RoundSpan(const RECT& r, int ew, int eh, int y, int& x0, int& x1) {
  if (r.right <= r.left || r.bottom <= r.top || y < r.top || y >= r.bottom) return false;
  ew = std::min<int>(ew, r.right - r.left);
  eh = std::min<int>(eh, r.bottom - r.top);
  double left = r.left, right = r.right;
  if (ew > 0 && eh > 0) {
    // Rows are measured at their centre, y + 0.5. dy is how far that centre lies inside the top or
    // bottom corner zone; it stays 0 between them, where the row has its full width.
    double rx = ew / 2.0, ry = eh / 2.0, yc = y + 0.5, dy = 0;
    if (yc < r.top + ry)
      dy = r.top + ry - yc;
    else if (yc > r.bottom - ry)
      dy = yc - (r.bottom - ry);
    if (dy > 0) {
      // The ellipse equation solved for x. In a 4 by 4 circle at 0, row 0 has dy 1.5 and dx about
      // 1.32, so the edges are 0.68 and 3.32 and the span is [1, 3); row 1 comes out as [0, 4).
      double t = 1 - (dy / ry) * (dy / ry);
      if (t < 0) return false;
      double dx = rx * std::sqrt(t);
      left = r.left + rx - dx;
      right = r.right - rx + dx;
    }
  }
  // ceil(v - 0.5) is the first pixel whose centre is at or right of v. Used for both ends, it lets
  // shapes that share an edge meet without a gap or a doubled pixel.
  x0 = int(std::ceil(left - 0.5));
  x1 = int(std::ceil(right - 0.5));
  return x1 > x0;
}

namespace {

// The pattern matters if the half of the table for pattern 1 (high nibble) differs from the half
// for pattern 0. 0xF0 differs; 0xCC has C in both and does not.
bool UsesPattern(uint8_t rop) { return ((rop >> 4) ^ rop) & 0x0F; }
// The same test for the source: bits 2, 3, 6 and 7 against 0, 1, 4 and 5. 0xCC depends on it, 0x55
// does not.
bool UsesSource(uint8_t rop) { return ((rop >> 2) ^ rop) & 0x33; }

// Writes one pixel of a combined value: monochrome surfaces keep a bit,
// colour surfaces lose the alpha byte except in plain copies.
inline uint32_t Store(bool mono, uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  // Any nonzero pattern or source counts as a 1 and is spread over the word, while the destination
  // is read by its low bit. The result is then brought back to one of the two stored values.
  if (mono) {
    uint32_t r = Rop3(rop, p ? ~0u : 0, s ? ~0u : 0, (d & 1) ? ~0u : 0);
    return (r & 1) ? kMonoWhite : 0;
  }
  uint32_t r = Rop3(rop, p, s, d);
  // Keeping the top byte in a source copy lets per-pixel alpha survive a blit from one surface to
  // another.
  return rop == 0xCC ? r : r & 0x00FFFFFF;
}

// A brush resolved for one DC: what pixel it gives at a device point.
struct Pattern {
  // Set for a missing or null brush. Callers test it before drawing with a code that uses the
  // pattern, because At does not look at it.
  bool none = false;
  bool solid = true;
  uint32_t color = 0;
  int hatch = -1;
  uint32_t background = 0;
  bool transparentBackground = false;
  const Surface* tile = nullptr;
  uint32_t tileZero = 0, tileOne = 0;  // a monochrome tile's colours
  POINT org{0, 0};

  // Colours are resolved here once, against the DC's state at this moment and its surface's
  // format; later changes to the DC do not reach an existing Pattern.
  Pattern(const Dc& dc, const Brush* brush) {
    bool mono = dc.surface && dc.surface->mono;
    auto pixel = [&](COLORREF c) { return mono ? MonoOf(c) : ToPixel(c); };
    if (!brush || brush->style == BS_NULL) {
      none = true;
      return;
    }
    org = dc.state.brushOrg;
    // The DC's own brush colour wins over a system colour, and that over the colour stored in the
    // brush. The first two are looked up at draw time, so a change shows without a new brush.
    COLORREF c = brush->dcBrush         ? dc.state.dcBrushColor
                 : brush->sysColor >= 0 ? SysColor(brush->sysColor)
                                        : brush->color;
    color = pixel(c);
    if (brush->style == BS_HATCHED) {
      solid = false;
      hatch = brush->hatch;
      background = pixel(dc.state.bkColor);
      transparentBackground = dc.state.bkMode == TRANSPARENT;
    } else if (brush->style == BS_PATTERN && brush->pattern) {
      solid = false;
      // A borrowed pointer: the brush has to outlive this Pattern.
      tile = brush->pattern.get();
      // A monochrome pattern draws its 0 bits in the text colour, its 1 bits in the background colour.
      tileZero = pixel(dc.state.textColor);
      tileOne = pixel(dc.state.bkColor);
    }
  }

  // The pattern pixel at a device point; false where a hatch leaves the background alone.
  bool At(int x, int y, uint32_t& out) const {
    if (solid) {
      out = color;
      return true;
    }
    // % keeps the sign of its left side, so 8 is added before a second %: one pixel left of the
    // origin gives -1, then 7. The pattern thus runs on unbroken across the brush origin.
    int px = ((x - org.x) % 8 + 8) % 8, py = ((y - org.y) % 8 + 8) % 8;
    if (tile) {
      int tx = ((x - org.x) % tile->width + tile->width) % tile->width;
      int ty = ((y - org.y) % tile->height + tile->height) % tile->height;
      uint32_t v = tile->Row(ty)[tx];
      out = tile->mono ? ((v & 1) ? tileOne : tileZero) : v & 0x00FFFFFF;
      return true;
    }
    bool line = false;
    // Lines within an 8 by 8 cell. With y growing downwards, px == py falls to the right and px +
    // py == 7 rises to the right.
    switch (hatch) {
      case HS_HORIZONTAL:
        line = py == 4;
        break;
      case HS_VERTICAL:
        line = px == 4;
        break;
      case HS_FDIAGONAL:
        line = px == py;
        break;
      case HS_BDIAGONAL:
        line = px + py == 7;
        break;
      case HS_CROSS:
        line = px == 4 || py == 4;
        break;
      case HS_DIAGCROSS:
        line = px == py || px + py == 7;
        break;
    }
    if (line) {
      out = color;
      return true;
    }
    // The output is written even when the answer is false, so the return value decides whether to
    // draw.
    out = background;
    return !transparentBackground;
  }
};

// Calls f(row, deviceX0, deviceX1) for every visible piece of a horizontal
// run [x0, x1) of device row y; row points at device x = 0 of that row.
template <typename F>
void ForSpan(const Dc& dc, const std::vector<RECT>& rects, int y, int x0, int x1, F&& f) {
  // The rectangles must not overlap: a code such as XOR would hit a shared pixel twice and undo
  // itself.
  for (const RECT& r : rects) {
    if (y < r.top || y >= r.bottom) continue;
    int a = std::max<int>(x0, r.left), b = std::min<int>(x1, r.right);
    if (a >= b) continue;
    // Adding the DC's origin turns device coordinates into surface ones. Moving the pointer by
    // origin.x lets f index the row with device x directly.
    f(dc.surface->Row(y + dc.origin.y) + dc.origin.x, a, b);
  }
}

// Intersects a device rectangle with the drawable ones and combines the pattern into what is left.
// Empty or inverted areas fall out at the left >= right test, so callers may pass them.
void FillRects(Dc& dc, const std::vector<RECT>& drawable, RECT area, const Pattern& pat, uint8_t rop) {
  // A missing brush stops the fill only where the code needs a pattern; this is what lets the
  // invert calls pass no brush with 0x55.
  if (!dc.surface || (pat.none && UsesPattern(rop))) return;
  bool mono = dc.surface->mono;
  for (const RECT& v : drawable) {
    int left = std::max(area.left, v.left), right = std::min(area.right, v.right);
    int top = std::max(area.top, v.top), bottom = std::min(area.bottom, v.bottom);
    if (left >= right || top >= bottom) continue;
    for (int y = top; y < bottom; ++y) {
      uint32_t* row = dc.surface->Row(y + dc.origin.y) + dc.origin.x;
      // A solid pattern copy does not depend on the old pixels, so the row is filled without
      // reading them.
      if (pat.solid && rop == 0xF0) {
        std::fill(row + left, row + right, pat.color);
        continue;
      }
      for (int x = left; x < right; ++x) {
        uint32_t p = 0;
        // A transparent hatch gap leaves the pixel as it was, whatever the code.
        if (UsesPattern(rop) && !pat.At(x, y, p)) continue;
        row[x] = Store(mono, rop, p, 0, row[x]);
      }
    }
  }
}

// Draws pixels and spans for one call, clipped and combined by the DC's ROP2 mode. The drawable
// rectangles and the mode are captured on construction, so a Painter should not be kept across
// changes to the DC. Check Ready before drawing or asking for a pixel value, since those read the
// surface.
class Painter {
 public:
  explicit Painter(Dc& dc) : dc_(dc), rects_(dc.Drawable()), rop_(Rop2ToRop3(dc.state.rop2)) {}

  bool Ready() const { return dc_.surface != nullptr; }
  const std::vector<RECT>& Rects() const { return rects_; }

  // A one-pixel span, so that clipping stays in ForSpan. The source is passed as 0 because codes
  // made from a ROP2 mode ignore it.
  void Plot(int x, int y, uint32_t pixel) {
    ForSpan(dc_, rects_, y, x, x + 1,
            [&](uint32_t* row, int a, int) { row[a] = Store(Mono(), rop_, pixel, 0, row[a]); });
  }
  void Span(int y, int x0, int x1, uint32_t pixel) {
    ForSpan(dc_, rects_, y, x0, x1, [&](uint32_t* row, int a, int b) {
      for (int x = a; x < b; ++x) row[x] = Store(Mono(), rop_, pixel, 0, row[x]);
    });
  }
  // Like Span, but asks the pattern at every pixel and skips hatch gaps; p is read just when At
  // has set it.
  void BrushSpan(int y, int x0, int x1, const Pattern& pat) {
    if (pat.none) return;
    ForSpan(dc_, rects_, y, x0, x1, [&](uint32_t* row, int a, int b) {
      for (int x = a; x < b; ++x) {
        uint32_t p;
        if (pat.At(x, y, p)) row[x] = Store(Mono(), rop_, p, 0, row[x]);
      }
    });
  }
  uint32_t PenPixel() const { return Pixel(dc_.PenColor()); }
  // Must match the value format that Store and the surface use, hence the split by surface kind.
  uint32_t Pixel(COLORREF c) const { return Mono() ? MonoOf(c) : ToPixel(c); }
  bool Mono() const { return dc_.surface->mono; }

  // A line from a to b, b excluded, in the pen's style; `phase` carries a
  // styled pen's pattern from one segment to the next.
  void Line(POINT a, POINT b, int& phase) {
    // Steps along the longer axis and plots one position per step. A dash style takes precedence
    // over the width, so styled lines are one pixel wide.
    const Pen& pen = *dc_.state.pen;
    if (pen.style == PS_NULL) return;
    uint32_t color = PenPixel(), back = Pixel(dc_.state.bkColor);
    bool opaqueGaps = dc_.state.bkMode == OPAQUE;
    // Run lengths in pixels, drawn and skipped in turn, starting with a drawn one. Even indexes
    // are therefore marks and odd ones gaps, and the count of parts has to be even.
    static const int kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6}, kDashDotDot[] = {9, 3, 3, 3, 3, 3};
    const int* style = nullptr;
    int parts = 0;
    switch (pen.style) {
      case PS_DASH:
        style = kDash, parts = 2;
        break;
      case PS_DOT:
        style = kDot, parts = 2;
        break;
      case PS_DASHDOT:
        style = kDashDot, parts = 4;
        break;
      case PS_DASHDOTDOT:
        style = kDashDotDot, parts = 6;
        break;
    }
    int period = 0;
    for (int i = 0; i < parts; ++i) period += style[i];
    int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int steps = std::max(dx, dy);
    // Bresenham's error term, started at half the longer axis to centre the steps. From (0,0) to
    // (4,2) it starts at 2 and plots (0,0), (1,0), (2,1) and (3,1), stopping before (4,2).
    int err = (dx > dy ? dx : -dy) / 2;
    int x = a.x, y = a.y;
    for (int i = 0; i < steps; ++i) {
      if (style) {
        // Walks the runs until the phase falls inside one. For dash-dot, phase 16 leaves 7 after
        // the 9 and 1 after the 6, so k is 2: inside the short mark.
        int at = phase % period, k = 0;
        while (at >= style[k]) at -= style[k++];
        bool on = k % 2 == 0;
        if (on)
          Plot(x, y, color);
        else if (opaqueGaps)
          Plot(x, y, back);
        // Counted for gaps and clipped pixels too, so the dashes do not shift when part of the
        // line is hidden.
        ++phase;
      } else if (pen.width > 1) {
        Dot(x, y, pen.width, color);
      } else {
        Plot(x, y, color);
      }
      // Both tests use the error from before either step. Testing the changed value would spoil
      // the diagonal moves, where x and y advance together.
      int e2 = err;
      if (e2 > -dx) err -= dy, x += sx;
      if (e2 < dy) err += dx, y += sy;
    }
    // The loop stops short of b, so the wide pen gets its last disc here. A line of no length
    // draws nothing at all.
    if (!style && pen.width > 1 && steps > 0) Dot(b.x, b.y, pen.width, color);  // the round cap
  }

 private:
  void Dot(int cx, int cy, int width, uint32_t color) {
    // A box exactly `width` pixels across around the centre, with the odd pixel of an even width
    // to the right and below: width 3 covers cx - 1 to cx + 1, width 4 covers cx - 1 to cx + 2.
    RECT r{cx - (width - 1) / 2, cy - (width - 1) / 2, cx + width / 2 + 1, cy + width / 2 + 1};
    for (int y = r.top; y < r.bottom; ++y) {
      int x0, x1;
      if (RoundSpan(r, width, width, y, x0, x1)) Span(y, x0, x1, color);
    }
  }

  Dc& dc_;
  std::vector<RECT> rects_;
  uint8_t rop_;
};

// A pen outline and brush inside of a rounded shape: the outline is what
// lies in the outer shape but not in the shape shrunk by the pen width.
BOOL Shape(HDC dc, int left, int top, int right, int bottom, int ew, int eh) {
  // Serves rectangles, rounded rectangles and ellipses. ew and eh are the corner diameters; a
  // negative ew asks for an ellipse, whose diameters are taken from the device rectangle below.
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  Painter painter(*d);
  if (!painter.Ready()) return TRUE;
  RECT r = d->ToDeviceRect({left, top, right, bottom});
  const Pen& pen = *d->state.pen;
  Pattern brush(*d, d->state.brush.get());
  bool ellipse = ew < 0;
  if (pen.style == PS_NULL) {
    // Without a pen the shape is one pixel smaller.
    r.right -= 1, r.bottom -= 1;
    // Measured after the shrink, so that the ellipse fills the smaller box exactly.
    if (ellipse) ew = r.right - r.left, eh = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y) {
      int x0, x1;
      if (RoundSpan(r, ew, eh, y, x0, x1)) painter.BrushSpan(y, x0, x1, brush);
    }
    return TRUE;
  }
  int w = pen.width;
  RECT outer = r;
  // A wide pen straddles the edge, so the outer shape grows by about half its width; an
  // inside-frame pen stays within the rectangle. With width 3, a square 0 to 10 gets an outer edge
  // of -1 to 11 and an inner one of 2 to 8.
  if (pen.style != PS_INSIDEFRAME && w > 1) {
    outer = {r.left - (w - 1) / 2, r.top - (w - 1) / 2, r.right + w / 2, r.bottom + w / 2};
  }
  if (ellipse) ew = outer.right - outer.left, eh = outer.bottom - outer.top;
  RECT inner{outer.left + w, outer.top + w, outer.right - w, outer.bottom - w};
  // The inner corners lose the pen width on both sides, which keeps the outline even round the
  // curve. At zero they become square.
  int iew = std::max(ew - 2 * w, 0), ieh = std::max(eh - 2 * w, 0);
  bool styled = pen.style >= PS_DASH && pen.style <= PS_DASHDOTDOT;
  uint32_t color = painter.PenPixel();
  for (int y = outer.top; y < outer.bottom; ++y) {
    int o0, o1, i0 = 0, i1 = 0;
    if (!RoundSpan(outer, ew, eh, y, o0, o1)) continue;
    // False in the bands above and below the inner shape, and throughout when the pen fills the
    // whole shape; the full outer span is then outline.
    bool hasInner = RoundSpan(inner, iew, ieh, y, i0, i1);
    if (hasInner) painter.BrushSpan(y, i0, i1, brush);
    // Dashed outlines are drawn after the fill, so just the inside is painted in this loop.
    if (styled) continue;
    if (!hasInner) {
      painter.Span(y, o0, o1, color);
    } else {
      // The brush span and these two pieces do not overlap, so a mode such as XOR touches a pixel
      // once.
      painter.Span(y, o0, i0, color);
      painter.Span(y, i1, o1, color);
    }
  }
  if (styled) {
    // A styled outline follows the edge as lines do (rectangles only).
    int phase = 0;
    // Corner pixels, not edges: the right and bottom edges are exclusive, hence the - 1.
    POINT pts[5] = {
        {r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}, {r.left, r.top}};
    // Since a line omits its end point, the corner is drawn by the next side, and the shared phase
    // carries the dashes round it.
    for (int i = 0; i < 4; ++i) painter.Line(pts[i], pts[i + 1], phase);
  }
  return TRUE;
}

}  // namespace

// Takes device coordinates. The brush may be null if the code does not use the pattern.
void FillDevice(Dc& dc, RECT r, const Brush* brush, uint8_t rop) {
  if (!dc.surface) return;
  Pattern pat(dc, brush);
  FillRects(dc, dc.Drawable(), r, pat, rop);
}

void FillRegionDevice(Dc& dc, const Region& region, const Brush* brush, uint8_t rop) {
  if (!dc.surface) return;
  Pattern pat(dc, brush);
  // Worked out once for all the region's rectangles, like the pattern.
  auto drawable = dc.Drawable();
  for (const RECT& r : region.rects) FillRects(dc, drawable, r, pat, rop);
}

void FillColor(Dc& dc, RECT r, COLORREF color) {
  Brush brush;
  brush.color = color;
  FillDevice(dc, r, &brush, 0xF0);
}

// Uses the colour passed in rather than the pen's, but still applies the DC's ROP2 mode through
// Painter.
void PenSpan(Dc& dc, int y, int x0, int x1, COLORREF color) {
  Painter painter(dc);
  if (painter.Ready()) painter.Span(y, x0, x1, painter.Pixel(color));
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// Source pixels for a blit: a DC's surface seen from its device coordinates,
// copied first when it is also the destination.
struct Source {
  const Surface* surface = nullptr;
  // Owns the snapshot that `surface` then points to, keeping it alive for the length of the blit.
  std::shared_ptr<Surface> copy;
  POINT origin{0, 0};
  uint32_t bkPixel = 0;  // the source DC's background colour, for colour to monochrome

  // Takes source device coordinates and answers false outside the surface; the blit then leaves
  // the destination pixel unchanged.
  bool Get(int x, int y, uint32_t& out) const {
    x += origin.x, y += origin.y;
    if (x < 0 || y < 0 || x >= surface->width || y >= surface->height) return false;
    out = surface->Row(y)[x];
    return true;
  }
};

// Rop combines by one code, Mask picks one of two codes per pixel, Transparent skips a key colour
// and Alpha mixes source and destination.
enum class BlitKind { Rop, Mask, Transparent, Alpha };

// The mask is borrowed, so the caller must hold its bitmap until Blit returns.
struct BlitArgs {
  BlitKind kind = BlitKind::Rop;
  // Transparent and alpha blits leave this default, which needs no pattern, so the brush plays no
  // part in them.
  DWORD rop = SRCCOPY;
  const Surface* mask = nullptr;
  POINT maskAt{0, 0};
  // In surface pixel format with a clear top byte, as the comparison in Blit masks the source that
  // way.
  uint32_t transparent = 0;
  BLENDFUNCTION blend{};
};

// Averages, ANDs or ORs the source pixels of one destination pixel's box.
bool Sample(const Source& src, int mode, int x0, int x1, int y0, int y1, uint32_t& out) {
  // One source pixel is enough when the mode drops the others or the box holds no more than one.
  if (mode == COLORONCOLOR || (x1 - x0 <= 1 && y1 - y0 <= 1)) return src.Get(x0, y0, out);
  // The neutral start for each: all ones for AND, zero for OR.
  uint32_t acc = mode == BLACKONWHITE ? ~0u : 0;
  uint32_t sum[4] = {0, 0, 0, 0};
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint32_t v;
      // One box pixel outside the source gives up the whole destination pixel instead of averaging
      // a partial box.
      if (!src.Get(x, y, v)) return false;
      if (mode == BLACKONWHITE)
        acc &= v;
      else if (mode == WHITEONBLACK)
        acc |= v;
      else {
        for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xFF;
        ++n;
      }
    }
  if (mode == HALFTONE) {
    acc = 0;
    // Adding n / 2 rounds the mean to nearest, channel by channel: 10 and 13 sum to 23, and (23 +
    // 1) / 2 is 12.
    for (int c = 0; c < 4; ++c) acc |= ((sum[c] + n / 2) / n) << (8 * c);
  }
  out = acc;
  return true;
}

inline uint32_t Blend(uint32_t s, uint32_t d, const BLENDFUNCTION& bf) {
  uint32_t sca = bf.SourceConstantAlpha, out = 0;
  // Division by 255 rounded to nearest, so full opacity returns the channel unchanged.
  auto div255 = [](uint32_t v) { return (v + 127) / 255; };
  if (bf.AlphaFormat & AC_SRC_ALPHA) {
    // Premultiplied source: result = source * sca + destination * (1 - source alpha * sca).
    uint32_t sa = div255((s >> 24) * sca);
    for (int c = 0; c < 4; ++c) {
      uint32_t sc = (s >> (8 * c)) & 0xFF, dc = (d >> (8 * c)) & 0xFF;
      // Clamped because a source channel larger than its alpha could push the sum over 255 and
      // carry into the next channel. With source alpha 128 and constant 255, channel 100 over 200
      // gives 100 + 100 = 200.
      out |= std::min<uint32_t>(255, div255(sc * sca) + div255(dc * (255 - sa))) << (8 * c);
    }
  } else {
    for (int c = 0; c < 4; ++c) {
      uint32_t sc = (s >> (8 * c)) & 0xFF, dc = (d >> (8 * c)) & 0xFF;
      // The weights add up to 255, so no clamp is needed. Source 200 over 100 with constant alpha
      // 128 gives (25600 + 12700 + 127) / 255 = 150.
      out |= div255(sc * sca + dc * (255 - sca)) << (8 * c);
    }
  }
  return out;
}

// Whether a same-size copy covers whole rows of two surfaces laid out alike
// (top-down, the same width), so that the rows run on in memory.
bool FullRows(const Dc& d, const Surface& src, int left, int right, int top, int bottom, int shiftX, int shiftY,
              POINT srcOrigin) {
  const Surface& dst = *d.surface;
  // Requiring the stride to equal width * 4 rules out padding and negative, bottom-up strides;
  // either would break a single copy across rows.
  if (dst.width != src.width || dst.stride != src.stride || dst.stride != ptrdiff_t(dst.width) * 4) return false;
  if (left + d.origin.x != 0 || right + d.origin.x != dst.width) return false;
  if (shiftX + srcOrigin.x != d.origin.x) return false;  // the source row starts at x = 0 too
  int srcTop = top + shiftY + srcOrigin.y, srcBottom = bottom + shiftY + srcOrigin.y;
  // All source rows must exist, as the block copy has no clipping of its own. top < bottom keeps
  // its size from going negative.
  return srcTop >= 0 && srcBottom <= src.height && top < bottom;
}

BOOL Blit(HDC dest, int x, int y, int width, int height, HDC srcDc, int srcX, int srcY, int srcWidth, int srcHeight,
          const BlitArgs& args) {
  auto d = LookupDc(dest);
  if (!d) return FALSE;
  // Bits 16 to 23 hold the code, bits 24 to 31 the second one that masked blits use where the mask
  // is 0. SRCCOPY, 0x00CC0020, gives 0xCC.
  uint8_t rop = uint8_t(args.rop >> 16);
  uint8_t backRop = uint8_t(args.rop >> 24);
  bool needSource =
      args.kind != BlitKind::Rop || UsesSource(rop) || (args.kind == BlitKind::Mask && UsesSource(backRop));
  std::shared_ptr<Dc> s;
  Source src;
  if (needSource) {
    s = LookupDc(srcDc);
    if (!s) return FALSE;
    if (!s->surface) return FALSE;
    // Both corners are converted, so scaling and mirroring by the source DC end up in a signed
    // size.
    POINT so = s->ToDevice(srcX, srcY), se = s->ToDevice(srcX + srcWidth, srcY + srcHeight);
    srcX = so.x, srcY = so.y;
    srcWidth = se.x - so.x, srcHeight = se.y - so.y;
    src.surface = s->surface.get();
    src.origin = s->origin;
    src.bkPixel = ToPixel(s->state.bkColor);
    if (s->surface == d->surface) {
      // Overlapping blits read the surface as it was before.
      src.copy = std::make_shared<Surface>(*s->surface);
      // The copied struct still has the old base address. It is moved to the same byte offset in
      // the copy's own storage; otherwise reads would go on seeing pixels already overwritten.
      src.copy->base = reinterpret_cast<uint8_t*>(src.copy->storage.data()) +
                       (s->surface->base - reinterpret_cast<uint8_t*>(s->surface->storage.data()));
      src.surface = src.copy.get();
    }
  }
  if (!d->surface) return TRUE;
  POINT o = d->ToDevice(x, y), e = d->ToDevice(x + width, y + height);
  width = e.x - o.x, height = e.y - o.y;
  // An empty blit succeeds without drawing. Leaving here also keeps dw and dh from being zero
  // divisors below.
  if (width == 0 || height == 0 || (needSource && (srcWidth == 0 || srcHeight == 0))) return TRUE;
  // Mirroring depends on the signs differing: when both sizes are negative, the two reversals
  // cancel out.
  bool flipX = (width < 0) != (srcWidth < 0), flipY = (height < 0) != (srcHeight < 0);
  int dw = std::abs(width), dh = std::abs(height), sw = std::abs(srcWidth), sh = std::abs(srcHeight);
  // A negative size runs from the point back: [x + width, x).
  int dx0 = width < 0 ? o.x + width : o.x, dy0 = height < 0 ? o.y + height : o.y;
  int sx0 = srcWidth < 0 ? srcX + srcWidth : srcX, sy0 = srcHeight < 0 ? srcY + srcHeight : srcY;

  bool mono = d->surface->mono;
  Pattern pat(*d, d->state.brush.get());
  bool usesPattern = UsesPattern(rop) || (args.kind == BlitKind::Mask && UsesPattern(backRop));
  if (usesPattern && pat.none && args.kind == BlitKind::Rop) return TRUE;
  uint32_t textPixel = mono ? MonoOf(d->state.textColor) : ToPixel(d->state.textColor);
  uint32_t bkPixel = mono ? MonoOf(d->state.bkColor) : ToPixel(d->state.bkColor);
  int mode = d->state.stretchMode;
  // Averaging would mix the key colour into its neighbours, so these kinds take single source
  // pixels.
  if (args.kind == BlitKind::Transparent || args.kind == BlitKind::Alpha) mode = COLORONCOLOR;

  // Plain same-size copies between colour surfaces run a row at a time.
  // Same-size colour blits without a pattern run a row at a time (plain
  // copies by memcpy).
  bool rowWise = args.kind == BlitKind::Rop && !UsesPattern(rop) && needSource && dw == sw && dh == sh && !flipX &&
                 !flipY && !mono && !src.surface->mono;
  bool plainCopy = rowWise && rop == 0xCC;
  for (const RECT& v : d->Drawable()) {
    int left = std::max<int>(dx0, v.left), right = std::min<int>(dx0 + dw, v.right);
    int top = std::max<int>(dy0, v.top), bottom = std::min<int>(dy0 + dh, v.bottom);
    if (rowWise && left >= right) continue;
    // Tried per visible rectangle. Source and destination memory are distinct even within one
    // surface, thanks to the snapshot, so memcpy is allowed here and in the row copy.
    if (plainCopy && FullRows(*d, *src.surface, left, right, top, bottom, sx0 - dx0, sy0 - dy0, src.origin)) {
      // Whole rows of the same width one after the other: one copy for the block.
      std::memcpy(d->surface->Row(top + d->origin.y), src.surface->Row(top + sy0 - dy0 + src.origin.y),
                  size_t(bottom - top) * size_t(d->surface->stride));
      continue;
    }
    for (int py = top; py < bottom; ++py) {
      int iy = py - dy0;
      if (flipY) iy = dh - 1 - iy;
      // Maps a destination row to its source rows, in 64 bits so that the product cannot overflow.
      // Shrinking 4 rows to 2 gives [0, 2) and [2, 4). Enlarging 2 to 4 gives an empty range for
      // row 0, which the next line widens to one row.
      int sy = sy0 + int(int64_t(iy) * sh / dh), syEnd = sy0 + int(int64_t(iy + 1) * sh / dh);
      if (syEnd <= sy) syEnd = sy + 1;
      uint32_t* row = d->surface->Row(py + d->origin.y) + d->origin.x;
      if (rowWise) {
        int sy2 = sy + src.origin.y;
        if (sy2 < 0 || sy2 >= src.surface->height) continue;
        // Clips to the source's width in destination coordinates. With dx0 10 and a source
        // starting at -3 in a surface 5 wide, a is 13 and b is 18: exactly its five pixels.
        int a = std::max(left, dx0 - (sx0 + src.origin.x));
        int b = std::min(right, dx0 + (src.surface->width - (sx0 + src.origin.x)));
        if (a >= b) continue;
        // Shifted so that one x indexes both `in` and `row`.
        const uint32_t* in = src.surface->Row(sy2) + (sx0 + src.origin.x - dx0);
        // Must give what Store gives for a colour surface: the top byte is cleared except in a
        // copy. The default passes 0 as pattern, since codes that use one do not get here.
        switch (rop) {
          case 0xCC:
            std::memcpy(row + a, in + a, size_t(b - a) * 4);
            break;
          case 0x66:
            for (int x = a; x < b; ++x) row[x] = (row[x] ^ in[x]) & 0x00FFFFFF;
            break;
          case 0x88:
            for (int x = a; x < b; ++x) row[x] = (row[x] & in[x]) & 0x00FFFFFF;
            break;
          case 0xEE:
            for (int x = a; x < b; ++x) row[x] = (row[x] | in[x]) & 0x00FFFFFF;
            break;
          default:
            for (int x = a; x < b; ++x) row[x] = Rop3(rop, 0, in[x], row[x]) & 0x00FFFFFF;
            break;
        }
        continue;
      }
      // The general path: sample the source box, apply key or alpha, convert between monochrome
      // and colour, choose the code, then combine.
      for (int px = left; px < right; ++px) {
        int ix = px - dx0;
        if (flipX) ix = dw - 1 - ix;
        int sx = sx0 + int(int64_t(ix) * sw / dw), sxEnd = sx0 + int(int64_t(ix + 1) * sw / dw);
        if (sxEnd <= sx) sxEnd = sx + 1;
        uint32_t sp = 0;
        if (needSource) {
          if (!Sample(src, mode, sx, sxEnd, sy, syEnd, sp)) continue;
          if (args.kind == BlitKind::Transparent) {
            // Compared before any conversion, and without the top byte, so a source's alpha does
            // not hide a match.
            if ((sp & 0x00FFFFFF) == args.transparent) continue;
          } else if (args.kind == BlitKind::Alpha) {
            // Stored directly: Store would clear the blended alpha byte.
            row[px] = Blend(sp, row[px], args.blend);
            continue;
          }
          // Between monochrome and colour: 1 bits are the background colour.
          if (src.surface->mono && !mono)
            sp = (sp & 1) ? bkPixel : textPixel;
          else if (!src.surface->mono && mono)
            sp = (sp & 0x00FFFFFF) == src.bkPixel ? kMonoWhite : 0;
        }
        uint8_t r = rop;
        if (args.kind == BlitKind::Mask && args.mask) {
          // The mask follows the destination offset, unscaled. Points outside it count as 0 and
          // take the background code.
          int mx = args.maskAt.x + (px - dx0), my = args.maskAt.y + (py - dy0);
          bool fore =
              mx >= 0 && my >= 0 && mx < args.mask->width && my < args.mask->height && (args.mask->Row(my)[mx] & 1);
          r = fore ? rop : backRop;
        }
        if (args.kind == BlitKind::Transparent) r = 0xCC;
        uint32_t pp = 0;
        if (UsesPattern(r) && !pat.At(px, py, pp)) continue;
        row[px] = Store(mono, r, pp, sp, row[px]);
      }
    }
  }
  return TRUE;
}

}  // namespace

extern "C" {

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto d = LookupDc(dc);
  if (!d) return CLR_INVALID;
  if (!d->surface) return CLR_INVALID;
  POINT p = d->ToDevice(x, y);
  Region r;
  r.rects = d->Drawable();
  // Clipped-out pixels are reported as CLR_INVALID, which SetPixelV turns into FALSE.
  if (!r.Contains(p.x, p.y)) return CLR_INVALID;
  uint32_t v = d->surface->mono ? MonoOf(color) : ToPixel(color);
  d->surface->Row(p.y + d->origin.y)[p.x + d->origin.x] = v;
  // The colour actually stored, which on a monochrome surface can differ from the one asked for.
  return ToColor(v);
}

BOOL WINAPI SetPixelV(HDC dc, int x, int y, COLORREF color) { return SetPixel(dc, x, y, color) != CLR_INVALID; }

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
  auto d = LookupDc(dc);
  if (!d || !d->surface) return CLR_INVALID;
  POINT p = d->ToDevice(x, y);
  Region r;
  r.rects = d->Drawable();
  if (!r.Contains(p.x, p.y)) return CLR_INVALID;
  // The top byte is cleared so that stored alpha does not end up in the COLORREF.
  return ToColor(d->surface->Row(p.y + d->origin.y)[p.x + d->origin.x] & 0x00FFFFFF);
}

BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT old) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  if (old) *old = d->state.position;
  // Kept in logical coordinates and converted when LineTo draws, so a mapping changed in between
  // applies to the start point as well.
  d->state.position = {x, y};
  return TRUE;
}

BOOL WINAPI GetCurrentPositionEx(HDC dc, LPPOINT point) {
  auto d = LookupDc(dc);
  if (!d || !point) return FALSE;
  *point = d->state.position;
  return TRUE;
}

BOOL WINAPI LineTo(HDC dc, int x, int y) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  Painter painter(*d);
  if (painter.Ready()) {
    // The dash pattern starts afresh with each LineTo, unlike in Polyline, where it runs on
    // through the segments.
    int phase = 0;
    painter.Line(d->ToDevice(d->state.position.x, d->state.position.y), d->ToDevice(x, y), phase);
  }
  // The position moves even when there is no surface to draw on.
  d->state.position = {x, y};
  return TRUE;
}

BOOL WINAPI Polyline(HDC dc, const POINT* points, int count) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Painter painter(*d);
  if (!painter.Ready()) return TRUE;
  int phase = 0;
  // Joints are drawn once, by the segment that starts there. The current position is neither used
  // nor changed.
  for (int i = 0; i + 1 < count; ++i)
    painter.Line(d->ToDevice(points[i].x, points[i].y), d->ToDevice(points[i + 1].x, points[i + 1].y), phase);
  return TRUE;
}

BOOL WINAPI Polygon(HDC dc, const POINT* points, int count) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Painter painter(*d);
  if (!painter.Ready()) return TRUE;
  std::vector<POINT> pts;
  for (int i = 0; i < count; ++i) pts.push_back(d->ToDevice(points[i].x, points[i].y));
  // The inside: pixel centres by the fill mode's rule.
  Pattern brush(*d, d->state.brush.get());
  LONG top = pts[0].y, bottom = pts[0].y;
  for (auto& p : pts) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  for (int y = top; y < bottom; ++y) {
    double yc = y + 0.5;
    std::vector<std::pair<double, int>> crossings;
    for (size_t i = 0; i < pts.size(); ++i) {
      POINT a = pts[i], b = pts[(i + 1) % pts.size()];
      // An edge counts if its ends lie on different sides of the row's centre. Vertices are whole
      // numbers and the centre is at a half, so a vertex is never hit and level edges never count.
      if ((a.y <= yc) == (b.y <= yc)) continue;
      double xc = a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y);
      // The sign records whether the edge runs down or up, for the winding rule.
      crossings.push_back({xc, b.y > a.y ? 1 : -1});
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].second;
      // For two nested squares drawn the same way round, the winding in the three gaps is 1, 2, 1
      // and all are filled; the alternate rule fills gaps 0 and 2 and leaves a hole.
      bool inside = d->state.polyFillMode == WINDING ? winding != 0 : i % 2 == 0;
      if (!inside) continue;
      // The same centre rule as in RoundSpan: crossings at 2.0 and 5.25 fill pixels 2 to 4.
      int x0 = int(std::ceil(crossings[i].first - 0.5)), x1 = int(std::ceil(crossings[i + 1].first - 0.5));
      painter.BrushSpan(y, x0, x1, brush);
    }
  }
  int phase = 0;
  // Drawn after the fill so that the pen lies on top. The modulo adds the closing side from the
  // last point to the first.
  for (size_t i = 0; i < pts.size(); ++i) painter.Line(pts[i], pts[(i + 1) % pts.size()], phase);
  return TRUE;
}

BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom) {
  return Shape(dc, left, top, right, bottom, 0, 0);
}

BOOL WINAPI RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  // Negative sizes are raised to 0 because Shape would read them as a request for an ellipse.
  return Shape(dc, left, top, right, bottom, std::max(width, 0), std::max(height, 0));
}

BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom) {
  return Shape(dc, left, top, right, bottom, -1, -1);
}

int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = LookupDc(dc);
  auto b = d ? LookupBrush(brush) : nullptr;
  if (!b || !rect) return FALSE;
  // 0xF0 copies the brush whatever the DC's ROP2 mode is; PaintRgn is the call that honours the
  // mode.
  FillDevice(*d, d->ToDeviceRect(*rect), b.get(), 0xF0);
  return TRUE;
}

int WINAPI FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = LookupDc(dc);
  auto b = d ? LookupBrush(brush) : nullptr;
  if (!b || !rect) return FALSE;
  RECT r = d->ToDeviceRect(*rect);
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  // Four strips one pixel thick. The sides leave out the corner rows, and the checks avoid a
  // second strip on the same pixels when the rectangle is one pixel high or wide.
  FillDevice(*d, {r.left, r.top, r.right, r.top + 1}, b.get(), 0xF0);
  if (r.bottom - r.top > 1) FillDevice(*d, {r.left, r.bottom - 1, r.right, r.bottom}, b.get(), 0xF0);
  FillDevice(*d, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, b.get(), 0xF0);
  if (r.right - r.left > 1) FillDevice(*d, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, b.get(), 0xF0);
  return TRUE;
}

BOOL WINAPI InvertRect(HDC dc, const RECT* rect) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  // 0x55 inverts the destination and uses no pattern, so no brush is needed.
  FillDevice(*d, d->ToDeviceRect(*rect), nullptr, 0x55);
  return TRUE;
}

BOOL WINAPI FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  auto d = LookupDc(dc);
  auto r = d ? LookupAs<RegionObject>(region, Kind::Region) : nullptr;
  auto b = r ? LookupBrush(brush) : nullptr;
  if (!b) return FALSE;
  Region area = d->ToDeviceRegion(r->region);
  FillRegionDevice(*d, area, b.get(), 0xF0);
  return TRUE;
}

BOOL WINAPI PaintRgn(HDC dc, HRGN region) {
  auto d = LookupDc(dc);
  auto r = d ? LookupAs<RegionObject>(region, Kind::Region) : nullptr;
  if (!r) return FALSE;
  Region area = d->ToDeviceRegion(r->region);
  // Uses the DC's selected brush and its drawing mode, where FillRgn takes a given brush and
  // simply copies it.
  FillRegionDevice(*d, area, d->state.brush.get(), Rop2ToRop3(d->state.rop2));
  return TRUE;
}

BOOL WINAPI InvertRgn(HDC dc, HRGN region) {
  auto d = LookupDc(dc);
  auto r = d ? LookupAs<RegionObject>(region, Kind::Region) : nullptr;
  if (!r) return FALSE;
  Region area = d->ToDeviceRegion(r->region);
  FillRegionDevice(*d, area, nullptr, 0x55);
  return TRUE;
}

BOOL WINAPI FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height) {
  auto d = LookupDc(dc);
  auto r = d ? LookupAs<RegionObject>(region, Kind::Region) : nullptr;
  auto b = r ? LookupBrush(brush) : nullptr;
  if (!b) return FALSE;
  // The frame: the region less the region eroded by the frame's width and height.
  Region inner = r->region;
  // A point stays in `inner` only if the points one width to either side and one height above and
  // below are in the region too. A 10 by 10 square with width 2 and height 1 keeps x 2 to 8 and y
  // 1 to 9.
  for (auto [dx, dy] : {std::pair{width, 0}, {-width, 0}, {0, height}, {0, -height}}) {
    Region shifted = r->region;
    shifted.Offset(dx, dy);
    inner = Region::Combine(inner, shifted, RGN_AND);
  }
  // Width and height are logical units, so the frame is built first and converted to device
  // coordinates afterwards.
  Region frame = d->ToDeviceRegion(Region::Combine(r->region, inner, RGN_DIFF));
  FillRegionDevice(*d, frame, b.get(), 0xF0);
  return TRUE;
}

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  uint8_t code = uint8_t(rop >> 16);
  // There is no source DC here, so codes that depend on one are refused.
  if (UsesSource(code)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FillDevice(*d, d->ToDeviceRect({x, y, x + width, y + height}), d->state.brush.get(), code);
  return TRUE;
}

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  BlitArgs args;
  args.rop = rop;
  // The source size equals the destination size, so in matching mappings nothing is stretched.
  return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, args);
}

BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                       int srcHeight, DWORD rop) {
  BlitArgs args;
  args.rop = rop;
  return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, args);
}

BOOL WINAPI MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, HBITMAP mask, int maskX,
                    int maskY, DWORD rop) {
  BlitArgs args;
  args.rop = rop;
  if (!mask) {
    // Without a mask this is a plain blit by the foreground code, and the background code in the
    // top byte is dropped.
    args.rop = (rop & 0x00FFFFFF);
    return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, args);
  }
  // m keeps the bitmap alive while args.mask points into it.
  auto m = LookupBitmap(mask);
  if (!m) return FALSE;
  if (!m->surface->mono) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  args.kind = BlitKind::Mask;
  args.mask = m->surface.get();
  args.maskAt = {maskX, maskY};
  return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, args);
}

BOOL WINAPI TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                           int srcHeight, UINT transparent) {
  // Mirroring is refused here, while StretchBlt passes negative sizes on to Blit.
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BlitArgs args;
  args.kind = BlitKind::Transparent;
  args.transparent = ToPixel(transparent & 0xFFFFFF);
  return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, args);
}

BOOL WINAPI AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                       int srcHeight, BLENDFUNCTION blend) {
  auto s = LookupDc(src);
  if (!s || !LookupDc(dest)) return FALSE;
  // The source rectangle must lie inside the source surface.
  POINT so = s->ToDevice(srcX, srcY);
  // From device to surface coordinates, so that the bounds below can be compared with the
  // surface's size.
  so.x += s->origin.x, so.y += s->origin.y;
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0 || blend.BlendOp != AC_SRC_OVER || !s->surface ||
      so.x < 0 || so.y < 0 || so.x + srcWidth > s->surface->width || so.y + srcHeight > s->surface->height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BlitArgs args;
  args.kind = BlitKind::Alpha;
  args.blend = blend;
  return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, args);
}

}  // extern "C"
