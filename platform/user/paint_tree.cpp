// What painting needs to know of the window tree, read in one look at the
// desktop: where a window and its children are on the screen, whether they
// are shown, and what of a window its siblings and children keep it from
// drawing.
#include "internal.h"
#include "plat/window.h"

namespace plat::user {
namespace {

bool Shown(Desktop& d, const WindowRecord& r) {
  for (const WindowRecord* cur = &r; cur;) {
    if (!(cur->style & WS_VISIBLE)) return false;
    if (IsTopLevel(*cur) || IsRoot(*cur)) return true;
    cur = d.Find(cur->parent);
  }
  return false;
}

plat::PaintGeometry GeometryOf(Desktop& d, const WindowRecord& r) {
  plat::PaintGeometry g;
  g.window = ToHwnd(r.handle);
  g.style = r.style;
  g.tid = r.pid == SelfPid() ? r.tid : 0;
  g.visible = Shown(d, r);
  g.windowRect = ScreenRect(d, r);
  POINT origin = ClientOrigin(d, r);
  g.clientRect = RECT{origin.x, origin.y, origin.x + (r.client.right - r.client.left),
                      origin.y + (r.client.bottom - r.client.top)};
  return g;
}

}  // namespace
}  // namespace plat::user

namespace plat {

using namespace plat::user;

bool GetPaintGeometry(HWND window, PaintGeometry& out) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r || IsRoot(*r)) return false;
  out = GeometryOf(d, *r);
  return true;
}

std::vector<PaintGeometry> PaintChildren(HWND window) {
  std::vector<PaintGeometry> out;
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return out;
  for (WindowRecord* c : d.Children(r->handle)) out.push_back(GeometryOf(d, *c));
  return out;
}

bool GetPaintClip(HWND window, bool whole, RECT& bounds, std::vector<RECT>& excluded) {
  excluded.clear();
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r || IsRoot(*r)) return false;
  PaintGeometry g = GeometryOf(d, *r);
  bounds = whole ? g.windowRect : g.clientRect;
  // Each ancestor's client area bounds what a child shows; siblings above
  // a window that clips its siblings cover it.
  for (WindowRecord* cur = r; !IsTopLevel(*cur);) {
    WindowRecord* parent = d.Find(cur->parent);
    if (!parent || IsRoot(*parent)) break;
    PaintGeometry pg = GeometryOf(d, *parent);
    IntersectRect(&bounds, &bounds, &pg.clientRect);
    if (cur->style & WS_CLIPSIBLINGS)
      for (WindowRecord* s : d.Children(parent->handle)) {
        if (s == cur) break;
        if (s->style & WS_VISIBLE) excluded.push_back(ScreenRect(d, *s));
      }
    cur = parent;
  }
  if (r->style & WS_CLIPCHILDREN)
    for (WindowRecord* c : d.Children(r->handle))
      if (c->style & WS_VISIBLE) excluded.push_back(ScreenRect(d, *c));
  return true;
}

}  // namespace plat
