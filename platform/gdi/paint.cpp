// Window painting: one surface per top-level window that it and its
// children draw into, window DCs over it clipped as the window's styles
// ask, update regions (which reach the children as Windows' rules say),
// the WM_PAINT the queue hands out when it has nothing else, and what
// moving and scrolling leave to paint again.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "internal.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/window.h"

namespace {

using namespace plat::gdi;

struct PaintState {
  Region update;  // client coordinates
  bool erase = false;
  bool internal = false;  // RDW_INTERNALPAINT: a WM_PAINT even without an update region
  DWORD tid = 0;
  bool Due() const { return internal || !update.rects.empty(); }
};

// The painting lock is a leaf: nothing else is locked or called while it
// is held.
struct Painting {
  std::mutex lock;
  std::map<HWND, PaintState> windows;
  std::map<HWND, std::shared_ptr<Surface>> surfaces;  // by top-level window
  std::shared_ptr<Surface> screen;
};

Painting& State() {
  static Painting* p = new Painting;
  return *p;
}

HWND Root(HWND window) {
  HWND root = GetAncestor(window, GA_ROOT);
  return root ? root : window;
}

// The surface of a window's top-level window, remade when its size changed
// (what was drawn is kept where it still fits).
std::shared_ptr<Surface> SurfaceOf(HWND root) {
  RECT r;
  if (!GetWindowRect(root, &r)) return nullptr;
  int w = std::max<int>(1, r.right - r.left), h = std::max<int>(1, r.bottom - r.top);
  auto& p = State();
  std::lock_guard<std::mutex> guard(p.lock);
  auto& s = p.surfaces[root];
  if (!s || s->width != w || s->height != h) {
    auto fresh = Surface::Create(w, h, false);
    if (!fresh) return nullptr;
    for (int y = 0; s && y < std::min(h, s->height); ++y) std::copy_n(s->Row(y), std::min(w, s->width), fresh->Row(y));
    s = fresh;
  }
  return s;
}

RECT ClientRect(HWND window) {
  RECT r{0, 0, 0, 0};
  GetClientRect(window, &r);
  return r;
}

Region Shifted(Region r, POINT by) {
  r.Offset(by.x, by.y);
  return r;
}

// What of a window may be drawn, in screen coordinates.
Region VisibleScreen(HWND window, bool whole) {
  RECT bounds;
  std::vector<RECT> excluded;
  if (!plat::GetPaintClip(window, whole, bounds, excluded)) return {};
  // One combination takes them all: Combine reads its operands band by
  // band, so their rectangles may overlap.
  Region covered;
  covered.rects = std::move(excluded);
  return Region::Combine(Region::FromRect(bounds), covered, RGN_DIFF);
}

// A DC over a window's client area, or over all of it (`whole`: GetWindowDC).
HDC MakeWindowDc(HWND window, bool whole = false) {
  auto d = NewDc();
  d->memory = false;
  if (!window) {
    auto& p = State();
    const auto& m = plat::Machine();
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.screen) p.screen = Surface::Create(m.screenWidth, m.screenHeight, false);
    d->surface = p.screen;
    return static_cast<HDC>(Insert(d));
  }
  plat::PaintGeometry g;
  if (!plat::GetPaintGeometry(window, g)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND root = Root(window);
  d->surface = SurfaceOf(root);
  if (!d->surface) return nullptr;
  RECT rootRect;
  GetWindowRect(root, &rootRect);
  POINT at = whole ? POINT{g.windowRect.left, g.windowRect.top} : POINT{g.clientRect.left, g.clientRect.top};
  d->origin = {at.x - rootRect.left, at.y - rootRect.top};
  d->visible = Shifted(VisibleScreen(window, whole), {-at.x, -at.y});
  return static_cast<HDC>(Insert(d));
}

bool OwnedByThisThread(HWND window) {
  return IsWindow(window) && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// Which children an invalidation or validation reaches: none, those of a
// parent without WS_CLIPCHILDREN (and so on down), or all.
enum class Reach { None, Unclipped, All };

Reach ReachOf(UINT flags) {
  return (flags & RDW_ALLCHILDREN) ? Reach::All : (flags & RDW_NOCHILDREN) ? Reach::None : Reach::Unclipped;
}

// Adds to (or takes from) the update regions of a window and the children
// it reaches; `area` in screen coordinates. The threads that got paint due
// are collected, to be told once the lock is let go.
void ChangeUpdate(const plat::PaintGeometry& g, const Region& area, bool add, bool erase, Reach reach,
                  std::set<DWORD>& woken) {
  if (add && !g.visible) return;  // a hidden window has nothing to paint
  Region mine =
      Shifted(Region::Combine(area, Region::FromRect(g.clientRect), RGN_AND), {-g.clientRect.left, -g.clientRect.top});
  if (!mine.rects.empty()) {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    if (add) {
      auto& s = p.windows[g.window];
      s.update = Region::Combine(s.update, mine, RGN_OR);
      s.erase = s.erase || erase;
      s.tid = g.tid;
      woken.insert(g.tid);
    } else if (auto it = p.windows.find(g.window); it != p.windows.end()) {
      it->second.update = Region::Combine(it->second.update, mine, RGN_DIFF);
      if (!it->second.Due()) p.windows.erase(it);
    }
  }
  if (reach == Reach::None || (reach == Reach::Unclipped && (g.style & WS_CLIPCHILDREN))) return;
  for (const plat::PaintGeometry& c : plat::PaintChildren(g.window)) {
    Region part = Region::Combine(area, Region::FromRect(c.windowRect), RGN_AND);
    if (!part.rects.empty()) ChangeUpdate(c, part, add, erase, reach, woken);
  }
}

// `area` in the window's client coordinates; null: all of it.
bool Update(HWND window, const Region* area, bool add, bool erase, Reach reach) {
  plat::PaintGeometry g;
  if (!plat::GetPaintGeometry(window, g)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Region client = Region::FromRect(ClientRect(window));
  Region screen =
      Shifted(area ? Region::Combine(client, *area, RGN_AND) : client, {g.clientRect.left, g.clientRect.top});
  std::set<DWORD> woken;
  ChangeUpdate(g, screen, add, erase, reach, woken);
  for (DWORD tid : woken)
    if (tid) plat::NotePaintPending(tid);
  return true;
}

// The window's own update region, in client coordinates.
PaintState StateOf(HWND window) {
  auto& p = State();
  std::lock_guard<std::mutex> guard(p.lock);
  auto it = p.windows.find(window);
  return it == p.windows.end() ? PaintState{} : it->second;
}

// The window's own class: a class registered without an instance is the
// program's, and a null instance would ask for the system's classes.
bool ClassOf(HWND window, WNDCLASSEXW& wc) {
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wchar_t name[256];
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  if (!instance) instance = GetModuleHandleW(nullptr);
  return GetClassNameW(window, name, 256) && GetClassInfoExW(instance, name, &wc);
}

// RDW_INTERNALPAINT and RDW_NOINTERNALPAINT: a WM_PAINT is due (or no
// longer) whatever the update region holds.
void SetInternalPaint(HWND window, bool on) {
  plat::PaintGeometry g;
  if (!plat::GetPaintGeometry(window, g) || (on && !g.visible)) return;
  {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    if (on) {
      auto& s = p.windows[window];
      s.internal = true;
      s.tid = g.tid;
    } else if (auto it = p.windows.find(window); it != p.windows.end()) {
      it->second.internal = false;
      if (!it->second.Due()) p.windows.erase(it);
    }
  }
  if (on && g.tid) plat::NotePaintPending(g.tid);
}

bool IsAncestor(HWND ancestor, HWND window) { return ancestor == window || IsChild(ancestor, window); }

// Of windows due to paint, those with no due ancestor: parents paint before
// their children, so that a parent's erasing never covers a child's picture.
std::vector<HWND> ParentsFirst(std::vector<HWND> due) {
  std::vector<HWND> out;
  while (!due.empty()) {
    auto first = std::find_if(due.begin(), due.end(), [&](HWND w) {
      return std::none_of(due.begin(), due.end(), [&](HWND a) { return a != w && IsChild(a, w); });
    });
    if (first == due.end()) first = due.begin();
    out.push_back(*first);
    due.erase(first);
  }
  return out;
}

// Moves the pixels of a root surface: `from` (root surface coordinates) by
// (dx, dy), written only inside `into`.
void MovePixels(HWND window, const RECT& from, int dx, int dy, const Region& into) {
  HWND root = Root(window);
  auto s = SurfaceOf(root);
  if (!s) return;
  // The source as it was, copied first: the two areas may overlap.
  RECT src{0, 0, s->width, s->height};
  if (!IntersectRect(&src, &src, &from)) return;
  const int w = src.right - src.left;
  std::vector<uint32_t> before(size_t(w) * (src.bottom - src.top));
  for (int y = src.top; y < src.bottom; ++y)
    std::copy_n(s->Row(y) + src.left, w, before.data() + size_t(y - src.top) * w);
  Region target = Region::Combine(Shifted(Region::FromRect(src), {dx, dy}), into, RGN_AND);
  target = Region::Combine(target, Region::FromRect({0, 0, s->width, s->height}), RGN_AND);
  for (const RECT& r : target.rects)
    for (int y = r.top; y < r.bottom; ++y)
      std::copy_n(before.data() + size_t(y - dy - src.top) * w + (r.left - dx - src.left), r.right - r.left,
                  s->Row(y) + r.left);
}

// What a scroll of `src` by (dx, dy) leaves to paint inside `clip`: where
// the scrolled area was or went, less what the moved pixels cover.
Region Uncovered(const RECT& src, int dx, int dy, const Region& clip, const Region& covered) {
  Region reached = Region::Combine(Region::FromRect(src), Shifted(Region::FromRect(src), {dx, dy}), RGN_OR);
  return Region::Combine(Region::Combine(reached, clip, RGN_AND), covered, RGN_DIFF);
}

POINT RootOrigin(HWND window) {
  RECT r{0, 0, 0, 0};
  GetWindowRect(Root(window), &r);
  return {r.left, r.top};
}

// Sends WM_ERASEBKGND when the update region still asks for it.
void EraseIfPending(HWND window) {
  if (!StateOf(window).erase) return;
  HDC dc = MakeWindowDc(window);
  if (!dc) return;
  if (auto d = LookupDc(dc)) d->state.clip = StateOf(window).update;
  if (SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)) {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.windows.find(window);
    if (it != p.windows.end()) it->second.erase = false;
  }
  ReleaseDC(window, dc);
}

}  // namespace

namespace plat {

bool HasPendingPaint(DWORD tid) {
  auto& p = State();
  std::lock_guard<std::mutex> guard(p.lock);
  for (const auto& [w, s] : p.windows)
    if (s.tid == tid && s.Due()) return true;
  return false;
}

bool PendingPaint(HWND filter, UINT low, UINT high, MSG* out, bool remove) {
  if (!(low == 0 && high == 0) && (WM_PAINT < low || WM_PAINT > high)) return false;
  const DWORD self = GetCurrentThreadId();
  std::vector<HWND> candidates;
  {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    for (const auto& [w, s] : p.windows)
      if (s.tid == self && s.Due()) candidates.push_back(w);
  }
  std::vector<HWND> due, gone;
  for (HWND w : candidates) {
    if (!IsWindow(w) || GetWindowThreadProcessId(w, nullptr) != self)
      gone.push_back(w);
    else if ((!filter || IsAncestor(filter, w)) && IsWindowVisible(w))
      due.push_back(w);
  }
  if (!gone.empty()) {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    for (HWND w : gone) p.windows.erase(w);  // windows that have gone
  }
  if (due.empty()) return false;
  HWND found = ParentsFirst(due).front();
  // WM_PAINT stays until the window validates itself: removing it changes nothing.
  (void)remove;
  if (out) *out = MSG{found, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
  return true;
}

bool DefaultPaint(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    *result = 0;
    return true;
  }
  if (message == WM_ERASEBKGND) {
    WNDCLASSEXW wc{};
    if (!ClassOf(window, wc) || !wc.hbrBackground) {
      *result = 0;
      return true;
    }
    RECT r = ClientRect(window);
    FillRect(reinterpret_cast<HDC>(wParam), &r, wc.hbrBackground);
    *result = 1;
    return true;
  }
  return false;
}

bool WriteWindowPng(HWND window, const std::string& path) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  HDC dc = GetDC(Root(window));
  bool ok = dc && WriteDcPng(dc, path);
  if (dc) ReleaseDC(Root(window), dc);
  return ok;
}

void InvalidateAfterMove(HWND window, const RECT& oldWindow, const RECT& oldClient, UINT flags) {
  plat::PaintGeometry g;
  if (!GetPaintGeometry(window, g)) return;
  const bool child = (g.style & WS_CHILD) != 0;
  HWND parent = child ? GetAncestor(window, GA_PARENT) : nullptr;
  plat::PaintGeometry pg;
  const bool hasParent = parent && GetPaintGeometry(parent, pg);
  auto invalidateParent = [&](const Region& screen) {
    if (!hasParent || screen.rects.empty()) return;
    Region area = Shifted(screen, {-pg.clientRect.left, -pg.clientRect.top});
    // Every window under the uncovered area paints it again.
    Update(parent, &area, true, true, Reach::All);
  };
  if (flags & SWP_HIDEWINDOW) {
    Update(window, nullptr, false, false, Reach::All);  // nothing of it is seen any more
    {
      auto& p = State();
      std::lock_guard<std::mutex> guard(p.lock);
      p.windows.erase(window);
    }
    if (!(flags & SWP_NOREDRAW)) invalidateParent(Region::FromRect(oldWindow));
    return;
  }
  if (!g.visible || (flags & SWP_NOREDRAW)) return;
  if (flags & SWP_SHOWWINDOW) {
    Update(window, nullptr, true, true, Reach::All);
    return;
  }
  const bool moved = oldWindow.left != g.windowRect.left || oldWindow.top != g.windowRect.top;
  const bool sized = oldWindow.right - oldWindow.left != g.windowRect.right - g.windowRect.left ||
                     oldWindow.bottom - oldWindow.top != g.windowRect.bottom - g.windowRect.top;
  if (!moved && !sized && !(flags & SWP_FRAMECHANGED)) return;
  // The parent paints what the window no longer covers.
  invalidateParent(Region::Combine(Region::FromRect(oldWindow), Region::FromRect(g.windowRect), RGN_DIFF));
  // What the window keeps of its picture: on a child moved with its bits,
  // the pixels go along; a top-level window's own surface stays as it was.
  Region kept = Region::FromRect(oldClient);  // screen coordinates, as it was
  if (child && moved) {
    if (!(flags & SWP_NOCOPYBITS)) {
      POINT root = RootOrigin(window);
      RECT from = oldWindow;
      RECT clip = hasParent ? pg.clientRect : g.windowRect;
      IntersectRect(&from, &from, &clip);
      OffsetRect(&from, -root.x, -root.y);
      Region into = Shifted(VisibleScreen(window, true), {-root.x, -root.y});
      MovePixels(window, from, g.windowRect.left - oldWindow.left, g.windowRect.top - oldWindow.top, into);
      kept = Shifted(Region::Combine(kept, Region::FromRect(clip), RGN_AND),
                     {g.windowRect.left - oldWindow.left, g.windowRect.top - oldWindow.top});
    } else {
      kept = Region{};
    }
  } else if (moved) {
    // A top-level window's picture moves with it.
    kept.Offset(g.windowRect.left - oldWindow.left, g.windowRect.top - oldWindow.top);
  }
  // A class that asks for it is painted whole when its width or height changes.
  WNDCLASSEXW wc{};
  const UINT classStyle = ClassOf(window, wc) ? wc.style : 0;
  const bool widthChanged = oldClient.right - oldClient.left != g.clientRect.right - g.clientRect.left;
  const bool heightChanged = oldClient.bottom - oldClient.top != g.clientRect.bottom - g.clientRect.top;
  const bool clientMoved = oldClient.left - oldWindow.left != g.clientRect.left - g.windowRect.left ||
                           oldClient.top - oldWindow.top != g.clientRect.top - g.windowRect.top;
  if ((widthChanged && (classStyle & CS_HREDRAW)) || (heightChanged && (classStyle & CS_VREDRAW)) || clientMoved)
    kept = Region{};
  Region exposed = Region::Combine(Region::FromRect(g.clientRect), kept, RGN_DIFF);
  if (!exposed.rects.empty()) {
    Region area = Shifted(exposed, {-g.clientRect.left, -g.clientRect.top});
    Update(window, &area, true, true, Reach::Unclipped);
  }
  // The frame follows the new size at once.
  if (sized || (flags & SWP_FRAMECHANGED)) PaintNonClient(window);
}

}  // namespace plat

extern "C" {

HDC WINAPI GetDC(HWND window) { return MakeWindowDc(window); }
HDC WINAPI GetWindowDC(HWND window) { return MakeWindowDc(window, window != nullptr); }

int WINAPI ReleaseDC(HWND window, HDC dc) {
  auto d = LookupDc(dc);
  if (!d || d->memory) return 0;
  Remove(dc);
  return 1;
}

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HDC dc = MakeWindowDc(window);
  if (!dc) return nullptr;
  PaintState state;
  {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.windows.find(window);
    if (it != p.windows.end()) {
      state = it->second;
      p.windows.erase(it);  // validated
    }
  }
  auto d = LookupDc(dc);
  // Drawing is clipped to what was invalid.
  d->state.clip = state.update;
  bool erased = true;
  if (!state.update.rects.empty()) plat::PaintNonClient(window);
  if (state.erase && !state.update.rects.empty())
    erased = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
  *paint = PAINTSTRUCT{dc, !erased, state.update.Box(), FALSE, FALSE, {}};
  return dc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  ReleaseDC(window, paint->hdc);
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (!window) {
    SetLastError(ERROR_NOT_SUPPORTED);  // invalidating every window at once is not built
    return FALSE;
  }
  Region area = rect ? Region::FromRect(*rect) : Region{};
  return Update(window, rect ? &area : nullptr, true, erase != FALSE, Reach::Unclipped) ? TRUE : FALSE;
}

BOOL WINAPI InvalidateRgn(HWND window, HRGN region, BOOL erase) {
  if (!region) return InvalidateRect(window, nullptr, erase);
  auto r = LookupAs<RegionObject>(region, Kind::Region);
  if (!r) return FALSE;
  return Update(window, &r->region, true, erase != FALSE, Reach::Unclipped) ? TRUE : FALSE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT* rect) {
  Region area = rect ? Region::FromRect(*rect) : Region{};
  return Update(window, rect ? &area : nullptr, false, false, Reach::None) ? TRUE : FALSE;
}

BOOL WINAPI ValidateRgn(HWND window, HRGN region) {
  if (!region) return ValidateRect(window, nullptr);
  auto r = LookupAs<RegionObject>(region, Kind::Region);
  if (!r) return FALSE;
  return Update(window, &r->region, false, false, Reach::None) ? TRUE : FALSE;
}

BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT box = StateOf(window).update.Box();
  if (rect) *rect = box;
  if (erase && !IsRectEmpty(&box)) EraseIfPending(window);
  return !IsRectEmpty(&box);
}

int WINAPI GetUpdateRgn(HWND window, HRGN region, BOOL erase) {
  auto r = LookupAs<RegionObject>(region, Kind::Region);
  if (!r) return ERROR;
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return ERROR;
  }
  r->region = StateOf(window).update;
  if (erase && !r->region.rects.empty()) EraseIfPending(window);
  return r->region.Kind();
}

BOOL WINAPI UpdateWindow(HWND window) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // WM_PAINT goes straight to the window and its children with an update
  // region, parents first.
  std::vector<HWND> due;
  {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    for (auto& [w, s] : p.windows)
      if (s.Due() && s.tid == GetCurrentThreadId()) due.push_back(w);
  }
  due.erase(std::remove_if(due.begin(), due.end(), [&](HWND w) { return !IsWindow(w) || !IsAncestor(window, w); }),
            due.end());
  for (HWND w : ParentsFirst(due))
    if (OwnedByThisThread(w) && StateOf(w).Due()) SendMessageW(w, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI RedrawWindow(HWND window, const RECT* update, HRGN region, UINT flags) {
  if (!window) {
    SetLastError(ERROR_NOT_SUPPORTED);  // the desktop is not redrawn
    return FALSE;
  }
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::optional<Region> area;
  if (region) {
    auto r = LookupAs<RegionObject>(region, Kind::Region);
    if (!r) return FALSE;
    area = r->region;
  } else if (update) {
    area = Region::FromRect(*update);
  }
  const Reach reach = ReachOf(flags);
  if (flags & RDW_INVALIDATE) Update(window, area ? &*area : nullptr, true, (flags & RDW_ERASE) != 0, reach);
  if (flags & RDW_VALIDATE) Update(window, area ? &*area : nullptr, false, false, reach);
  if (flags & (RDW_INTERNALPAINT | RDW_NOINTERNALPAINT)) SetInternalPaint(window, (flags & RDW_INTERNALPAINT) != 0);
  if ((flags & RDW_FRAME) && (flags & RDW_INVALIDATE) && IsWindowVisible(window)) plat::PaintNonClient(window);
  if (flags & RDW_UPDATENOW) {
    UpdateWindow(window);
  } else if (flags & RDW_ERASENOW) {
    EraseIfPending(window);
  }
  return TRUE;
}

int WINAPI ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                          LPRECT updateRect, UINT flags) {
  std::shared_ptr<RegionObject> out;
  if (update && !(out = LookupAs<RegionObject>(update, Kind::Region))) return ERROR;
  plat::PaintGeometry g;
  if (!plat::GetPaintGeometry(window, g)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return ERROR;
  }
  RECT client = ClientRect(window), src = client, bounds = client;
  if (scroll) IntersectRect(&src, &client, scroll);
  if (clip) IntersectRect(&bounds, &client, clip);
  // Client coordinates from here on.
  Region visible = Shifted(VisibleScreen(window, false), {-g.clientRect.left, -g.clientRect.top});
  Region clipArea = Region::FromRect(bounds);
  Region moved = Shifted(Region::Combine(Region::FromRect(src), visible, RGN_AND), {dx, dy});
  Region valid = Region::Combine(moved, clipArea, RGN_AND);
  if (dx || dy) {
    POINT root = RootOrigin(window);
    RECT from = src;
    OffsetRect(&from, g.clientRect.left - root.x, g.clientRect.top - root.y);
    MovePixels(
        window, from, dx, dy,
        Shifted(Region::Combine(valid, visible, RGN_AND), {g.clientRect.left - root.x, g.clientRect.top - root.y}));
  }
  // What was invalid inside the scrolled area moves with it.
  {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.windows.find(window);
    if (it != p.windows.end()) {
      Region inside = Region::Combine(it->second.update, Region::FromRect(src), RGN_AND);
      Region rest = Region::Combine(it->second.update, inside, RGN_DIFF);
      Region carried = Region::Combine(Shifted(inside, {dx, dy}), clipArea, RGN_AND);
      it->second.update = Region::Combine(rest, carried, RGN_OR);
    }
  }
  Region uncovered = Uncovered(src, dx, dy, clipArea, valid);
  if ((flags & SW_SCROLLCHILDREN) && (dx || dy)) {
    for (const plat::PaintGeometry& c : plat::PaintChildren(window)) {
      RECT at = c.windowRect, hit;
      OffsetRect(&at, -g.clientRect.left, -g.clientRect.top);
      if (scroll && !IntersectRect(&hit, &at, &src)) continue;
      // The pixels went along with the scroll.
      SetWindowPos(c.window, nullptr, at.left + dx, at.top + dy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOCOPYBITS);
      OffsetRect(&at, dx, dy);
      Region lost = Region::Combine(Region::FromRect(at), valid, RGN_DIFF);
      if (!lost.rects.empty()) InvalidateRect(c.window, nullptr, TRUE);
    }
  }
  if (flags & (SW_INVALIDATE | SW_ERASE))
    Update(window, &uncovered, true, (flags & SW_ERASE) != 0,
           (flags & SW_SCROLLCHILDREN) ? Reach::All : Reach::Unclipped);
  if (out) out->region = uncovered;
  if (updateRect) *updateRect = uncovered.Box();
  return uncovered.Kind();
}

BOOL WINAPI ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip) {
  UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0u : UINT(SW_SCROLLCHILDREN));
  return ScrollWindowEx(window, dx, dy, scroll, clip, nullptr, nullptr, flags) != ERROR;
}

BOOL WINAPI ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  std::shared_ptr<RegionObject> out;
  if (update && !(out = LookupAs<RegionObject>(update, Kind::Region))) return FALSE;
  // Logical coordinates: the whole drawable area when no rectangle is given.
  Region drawable;
  drawable.rects = d->Drawable();
  RECT box = drawable.Box();
  POINT a{box.left, box.top}, b{box.right, box.bottom};
  POINT pts[2] = {a, b};
  DPtoLP(dc, pts, 2);
  RECT whole{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y), std::max(pts[0].x, pts[1].x),
             std::max(pts[0].y, pts[1].y)};
  RECT src = scroll ? *scroll : whole, bounds = clip ? *clip : whole;
  int saved = SaveDC(dc);
  IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
  BitBlt(dc, src.left + dx, src.top + dy, src.right - src.left, src.bottom - src.top, dc, src.left, src.top, SRCCOPY);
  RestoreDC(dc, saved);
  Region clipArea = Region::FromRect(bounds);
  Region moved = Region::Combine(Shifted(Region::FromRect(src), {dx, dy}), clipArea, RGN_AND);
  Region uncovered = Uncovered(src, dx, dy, clipArea, moved);
  if (out) out->region = uncovered;
  if (updateRect) *updateRect = uncovered.Box();
  return TRUE;
}

}  // extern "C"
