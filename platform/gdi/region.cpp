// Regions as bands of rectangles, the rectangle helpers, and clipping.
#include <algorithm>

#include "internal.h"

namespace plat::gdi {

namespace {

using Spans = std::vector<std::pair<LONG, LONG>>;

// The x-intervals of a region between two y values lying inside one of its bands.
Spans SpansAt(const Region& r, LONG y0, LONG y1) {
  // Combine cuts the y axis at every top and bottom of both operands, so a rectangle either covers
  // the whole slice y0..y1 or misses it. With slices cut more coarsely, a rectangle covering part
  // of one would be left out here.
  Spans s;
  for (const RECT& rc : r.rects)
    if (rc.top <= y0 && rc.bottom >= y1) s.push_back({rc.left, rc.right});
  return s;
}

// Half-open test: the left edge belongs to the interval and the right edge does not, so two
// intervals that touch do not share a point.
bool Inside(const Spans& s, LONG x) {
  for (auto& [a, b] : s)
    if (x >= a && x < b) return true;
  return false;
}

// Cuts the x axis at every edge of both operands. Between two neighbouring cuts neither operand
// changes, so testing the left end decides for the whole piece. For a = [0,10), b = [5,15) and
// RGN_XOR the cuts are 0, 5, 10, 15; the middle piece lies in both and drops out, leaving [0,5)
// and [10,15).
Spans CombineSpans(const Spans& a, const Spans& b, int mode) {
  std::vector<LONG> xs;
  for (auto& [l, r] : a) xs.push_back(l), xs.push_back(r);
  for (auto& [l, r] : b) xs.push_back(l), xs.push_back(r);
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  Spans out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    bool ia = Inside(a, xs[i]), ib = Inside(b, xs[i]), in = false;
    switch (mode) {
      case RGN_AND:
        in = ia && ib;
        break;
      case RGN_OR:
        in = ia || ib;
        break;
      case RGN_XOR:
        in = ia != ib;
        break;
      case RGN_DIFF:
        in = ia && !ib;
        break;
      // A mode outside the four above yields the first operand; the exported functions reject such
      // modes before they get here.
      default:
        in = ia;
        break;
    }
    if (!in) continue;
    // Joins a piece to the one it touches, so the output is sorted, disjoint and has no two
    // touching intervals. Combine relies on this form when it compares one band with the next.
    if (!out.empty() && out.back().second == xs[i])
      out.back().second = xs[i + 1];
    else
      out.push_back({xs[i], xs[i + 1]});
  }
  return out;
}

}  // namespace

// A rectangle without area gives a region with no rectangles, which is how emptiness is
// represented throughout; reversed edges are not swapped here.
Region Region::FromRect(const RECT& r) {
  Region region;
  if (r.right > r.left && r.bottom > r.top) region.rects.push_back(r);
  return region;
}

// Works slice by slice from top to bottom: the edges of both operands cut the y axis, CombineSpans
// settles the x-intervals of a slice, and the result is written as one band. The operands are read
// only and the result is a new region, so a caller may assign it back over either of them.
Region Region::Combine(const Region& a, const Region& b, int mode) {
  std::vector<LONG> ys;
  for (const RECT& r : a.rects) ys.push_back(r.top), ys.push_back(r.bottom);
  for (const RECT& r : b.rects) ys.push_back(r.top), ys.push_back(r.bottom);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  Spans previous;
  LONG previousBottom = 0;
  // Index in out.rects of the first rectangle of the latest band, so that growing a band touches
  // its own rectangles and no earlier ones.
  size_t bandStart = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    Spans s = CombineSpans(SpansAt(a, ys[i], ys[i + 1]), SpansAt(b, ys[i], ys[i + 1]), mode);
    // An empty slice is a gap. Forgetting the previous spans keeps the band below from being taken
    // as a continuation of the one above.
    if (s.empty()) {
      previous.clear();
      continue;
    }
    if (s == previous && previousBottom == ys[i]) {
      // The same intervals as the band above: grow it.
      for (size_t k = bandStart; k < out.rects.size(); ++k) out.rects[k].bottom = ys[i + 1];
    } else {
      bandStart = out.rects.size();
      for (auto& [l, r] : s) out.rects.push_back({l, ys[i], r, ys[i + 1]});
    }
    previous = std::move(s);
    previousBottom = ys[i + 1];
  }
  return out;
}

// Scans all rectangles, since left and right extremes can sit in any band. An empty region gives a
// zero rectangle instead of reading front() of an empty vector.
RECT Region::Box() const {
  if (rects.empty()) return {0, 0, 0, 0};
  RECT box = rects.front();
  for (const RECT& r : rects) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

// Moving everything by the same amount keeps the order of the bands, so no new combination is
// needed.
void Region::Offset(int dx, int dy) {
  for (RECT& r : rects) r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
}

bool Region::Contains(int x, int y) const {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

Region Dc::ToDeviceRegion(const Region& logical) const {
  Region mapped;
  for (const RECT& r : logical.rects) mapped.rects.push_back(ToDeviceRect(r));
  if (state.mapMode == MM_TEXT) return mapped;  // moved, still in bands
  // A flipped axis reverses the bands: one combination puts them in order
  // again (Combine reads its operands band by band, in any order).
  return Region::Combine(Region{}, mapped, RGN_OR);
}

// The result is a list of disjoint rectangles, because it is either one rectangle or the output of
// Combine. DrawRun depends on this: a pixel covered twice would have its glyph colour mixed in
// twice. Without a surface the list is empty.
std::vector<RECT> Dc::Drawable() const {
  if (!surface) return {};
  // The surface in device coordinates, then the window's visible part, then the clip.
  Region area = Region::FromRect({-origin.x, -origin.y, surface->width - origin.x, surface->height - origin.y});
  if (visible) area = Region::Combine(area, *visible, RGN_AND);
  if (state.clip) area = Region::Combine(area, *state.clip, RGN_AND);
  return std::move(area.rects);
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

std::shared_ptr<RegionObject> LookupRegion(HRGN region) { return LookupAs<RegionObject>(region, Kind::Region); }

// The whole drawing area of a DC in device coordinates, as the clip is
// combined with when there is none yet.
Region WholeArea(const Dc& d) {
  // The same rectangle Drawable starts from: surface pixel 0 has device coordinate -origin, so a
  // surface 100 wide with origin.x 10 spans -10 to 90.
  if (!d.surface) return {};
  Region r =
      Region::FromRect({-d.origin.x, -d.origin.y, d.surface->width - d.origin.x, d.surface->height - d.origin.y});
  return r;
}

// Clip functions report the kind of what can really be drawn on, with surface, visible part and
// clip intersected, and not the kind of the clip alone.
int ClipKind(const Dc& d) {
  Region r;
  r.rects = d.Drawable();
  return r.Kind();
}

// Expects a region in device coordinates and a mode already checked. A DC without a clip counts as
// clipped to its whole area, which gives RGN_DIFF something to cut from. The result is stored even
// when empty: an empty clip blocks all drawing, while an absent one allows it.
int CombineClip(HDC dc, const Region& with, int mode) {
  auto d = LookupDc(dc);
  if (!d) return ERROR;
  Region current = d->state.clip ? *d->state.clip : WholeArea(*d);
  d->state.clip = Region::Combine(current, with, mode);
  return ClipKind(*d);
}

}  // namespace

extern "C" {

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT dest, const RECT* src) {
  if (!dest || !src) return FALSE;
  *dest = *src;
  return TRUE;
}

// Negative amounts shrink the rectangle. Nothing stops the edges from crossing; IsRectEmpty then
// reports the result as empty.
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx, rect->right += dx, rect->top -= dy, rect->bottom += dy;
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx, rect->right += dx, rect->top += dy, rect->bottom += dy;
  return TRUE;
}

// A null pointer counts as empty, and so do reversed edges, not just equal ones.
BOOL WINAPI IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL WINAPI PtInRect(const RECT* rect, POINT point) {
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

BOOL WINAPI IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  // Built in a local first, so dest may be the same rectangle as a or b; TextRun calls it that
  // way. Rectangles that merely touch have no common area and give FALSE with a zeroed dest.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dest);
    return FALSE;
  }
  *dest = r;
  return TRUE;
}

BOOL WINAPI UnionRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  if (IsRectEmpty(a) && IsRectEmpty(b)) {
    SetRectEmpty(dest);
    return FALSE;
  }
  // An empty operand is ignored instead of being joined, since its stray coordinates would
  // otherwise stretch the result.
  if (IsRectEmpty(a))
    *dest = *b;
  else if (IsRectEmpty(b))
    *dest = *a;
  else
    *dest = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
             std::max(a->bottom, b->bottom)};
  return TRUE;
}

BOOL WINAPI SubtractRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  // Taking [0,0,4,10] from [0,0,10,10] leaves the single rectangle [4,0,10,10]. Cutting a hole
  // such as [2,2,4,4] leaves four pieces, so the first rectangle is returned whole.
  Region r = Region::Combine(Region::FromRect(*a), Region::FromRect(*b), RGN_DIFF);
  // Only a rectangle can be the answer; anything else leaves the first one.
  *dest = r.rects.size() == 1 ? r.rects[0] : r.rects.empty() ? RECT{0, 0, 0, 0} : *a;
  return !IsRectEmpty(dest);
}

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  // The corners may come in either order and are sorted before FromRect, which would drop a
  // reversed rectangle. Equal edges still produce a valid handle, to an empty region.
  auto r = std::make_shared<RegionObject>();
  r->region =
      Region::FromRect({std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return static_cast<HRGN>(Insert(r));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL WINAPI SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  auto r = LookupRegion(region);
  if (!r) return FALSE;
  r->region =
      Region::FromRect({std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return TRUE;
}

int WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  auto d = LookupRegion(dest);
  // The destination must be an existing region too, so it is looked up first. RGN_COPY does not
  // look at src2, which is why that handle is checked after the copy case.
  auto a = d ? LookupRegion(src1) : nullptr;
  if (!a) return ERROR;
  if (mode == RGN_COPY) {
    d->region = a->region;
    return d->region.Kind();
  }
  auto b = LookupRegion(src2);
  if (!b) return ERROR;
  if (mode < RGN_AND || mode > RGN_DIFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  // dest may be the same handle as a source, because Combine finishes its new region before the
  // assignment replaces the old one.
  d->region = Region::Combine(a->region, b->region, mode);
  return d->region.Kind();
}

int WINAPI OffsetRgn(HRGN region, int x, int y) {
  auto r = LookupRegion(region);
  if (!r) return ERROR;
  r->region.Offset(x, y);
  return r->region.Kind();
}

int WINAPI GetRgnBox(HRGN region, LPRECT rect) {
  auto r = LookupRegion(region);
  if (!r || !rect) return ERROR;
  *rect = r->region.Box();
  return r->region.Kind();
}

BOOL WINAPI PtInRegion(HRGN region, int x, int y) {
  auto r = LookupRegion(region);
  return r && r->region.Contains(x, y);
}

BOOL WINAPI RectInRegion(HRGN region, const RECT* rect) {
  auto r = LookupRegion(region);
  if (!r || !rect) return FALSE;
  // They overlap if the intersection has at least one rectangle; a rectangle without area
  // therefore gives FALSE.
  return !Region::Combine(r->region, Region::FromRect(*rect), RGN_AND).rects.empty();
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  auto ra = LookupRegion(a), rb = ra ? LookupRegion(b) : nullptr;
  if (!rb) return ERROR;
  // Equal regions have nothing in their exclusive-or. This compares the area covered and does not
  // depend on how it is split into rectangles.
  return Region::Combine(ra->region, rb->region, RGN_XOR).rects.empty();
}

int WINAPI SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

int WINAPI ExtSelectClipRgn(HDC dc, HRGN region, int mode) {
  auto d = LookupDc(dc);
  if (!d) return ERROR;
  // A null region is accepted with RGN_COPY alone, where it removes the clip altogether; the other
  // modes need a second operand.
  if (!region) {
    if (mode != RGN_COPY) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
    }
    d->state.clip.reset();
    return ClipKind(*d);
  }
  auto r = LookupRegion(region);
  if (!r) return ERROR;
  if (mode == RGN_COPY) {
    // The clip is a copy of the region, so later changes to the region object do not reach the DC.
    d->state.clip = r->region;
    return ClipKind(*d);
  }
  if (mode < RGN_AND || mode > RGN_DIFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  return CombineClip(dc, r->region, mode);
}

int WINAPI IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  auto d = LookupDc(dc);
  if (!d) return ERROR;
  // The clip is kept in device coordinates, so the logical rectangle is converted before it is
  // combined.
  return CombineClip(dc, Region::FromRect(d->ToDeviceRect({left, top, right, bottom})), RGN_AND);
}

int WINAPI ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  auto d = LookupDc(dc);
  if (!d) return ERROR;
  return CombineClip(dc, Region::FromRect(d->ToDeviceRect({left, top, right, bottom})), RGN_DIFF);
}

int WINAPI OffsetClipRgn(HDC dc, int x, int y) {
  auto d = LookupDc(dc);
  if (!d) return ERROR;
  // Without a clip there is nothing to move, and the DC stays unclipped.
  if (d->state.clip) d->state.clip->Offset(x, y);
  return ClipKind(*d);
}

int WINAPI GetClipBox(HDC dc, LPRECT rect) {
  auto d = LookupDc(dc);
  if (!d || !rect) return ERROR;
  // Wraps the rectangles from Drawable in a Region just to borrow Box and Kind, so the answer
  // includes the surface bounds and visible part, not the clip alone.
  Region r;
  r.rects = d->Drawable();
  // Back to logical coordinates.
  *rect = d->ToLogicalRect(r.Box());
  return r.Kind();
}

int WINAPI GetClipRgn(HDC dc, HRGN region) {
  auto d = LookupDc(dc);
  auto r = d ? LookupRegion(region) : nullptr;
  // Three results: -1 for a bad handle, 0 for no clip, with the caller's region left as it was,
  // and 1 after the clip has been copied into it.
  if (!r) return -1;
  if (!d->state.clip) return 0;
  r->region = *d->state.clip;
  return 1;
}

BOOL WINAPI PtVisible(HDC dc, int x, int y) {
  auto d = LookupDc(dc);
  if (!d) return -1;
  // Drawable answers in device coordinates, so the logical point has to be mapped before the test.
  POINT p = d->ToDevice(x, y);
  Region r;
  r.rects = d->Drawable();
  return r.Contains(p.x, p.y);
}

BOOL WINAPI RectVisible(HDC dc, const RECT* rect) {
  auto d = LookupDc(dc);
  if (!d || !rect) return FALSE;
  Region r;
  r.rects = d->Drawable();
  return !Region::Combine(r, Region::FromRect(d->ToDeviceRect(*rect)), RGN_AND).rects.empty();
}

}  // extern "C"
