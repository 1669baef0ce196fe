// Window painting: one surface per top-level window that it and its
// children draw into, window DCs over it, update regions, and the WM_PAINT
// the queue hands out when it has nothing else.
#include <algorithm>
#include <map>
#include <mutex>

#include "internal.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/window.h"

namespace {

using namespace plat::gdi;

struct PaintState {
  Region update;  // client coordinates
  bool erase = false;
};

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
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND root = Root(window);
  d->surface = SurfaceOf(root);
  if (!d->surface) return nullptr;
  RECT rootRect;
  GetWindowRect(root, &rootRect);
  POINT at{0, 0};
  ClientToScreen(window, &at);
  RECT visible = ClientRect(window);
  if (whole) {
    RECT windowRect;
    GetWindowRect(window, &windowRect);
    at = POINT{windowRect.left, windowRect.top};
    visible = RECT{0, 0, windowRect.right - windowRect.left, windowRect.bottom - windowRect.top};
  }
  d->origin = {at.x - rootRect.left, at.y - rootRect.top};
  d->visible = Region::FromRect(visible);
  return static_cast<HDC>(Insert(d));
}

bool OwnedByThisThread(HWND window) {
  return IsWindow(window) && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

void Invalidate(HWND window, const Region& area, bool erase) {
  auto& p = State();
  std::lock_guard<std::mutex> guard(p.lock);
  auto& s = p.windows[window];
  s.update = Region::Combine(s.update, area, RGN_OR);
  s.erase = s.erase || erase;
}

void Validate(HWND window, const Region* area) {
  auto& p = State();
  std::lock_guard<std::mutex> guard(p.lock);
  auto it = p.windows.find(window);
  if (it == p.windows.end()) return;
  if (area)
    it->second.update = Region::Combine(it->second.update, *area, RGN_DIFF);
  else
    it->second.update = Region{};
  if (it->second.update.rects.empty()) p.windows.erase(it);
}

Region ClientArea(HWND window, const RECT* rect) {
  Region all = Region::FromRect(ClientRect(window));
  return rect ? Region::Combine(all, Region::FromRect(*rect), RGN_AND) : all;
}

bool IsAncestor(HWND ancestor, HWND window) { return ancestor == window || IsChild(ancestor, window); }

}  // namespace

namespace plat {

bool PendingPaint(HWND filter, UINT low, UINT high, MSG* out, bool remove) {
  if (!(low == 0 && high == 0) && (WM_PAINT < low || WM_PAINT > high)) return false;
  HWND found = nullptr;
  {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    for (auto it = p.windows.begin(); it != p.windows.end();) {
      if (!IsWindow(it->first)) {
        it = p.windows.erase(it);  // a window that has gone
        continue;
      }
      if (!it->second.update.rects.empty() && GetWindowThreadProcessId(it->first, nullptr) == GetCurrentThreadId() &&
          (!filter || IsAncestor(filter, it->first)) && IsWindowVisible(it->first)) {
        found = it->first;
        break;
      }
      ++it;
    }
  }
  if (!found) return false;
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
    wc.cbSize = sizeof wc;
    wchar_t name[256];
    // The window's own class: a class registered without an instance is the
    // program's, and a null instance would ask for the system's classes.
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
    if (!instance) instance = GetModuleHandleW(nullptr);
    if (!GetClassNameW(window, name, 256) || !GetClassInfoExW(instance, name, &wc) || !wc.hbrBackground) {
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
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Region area = ClientArea(window, rect);
  if (!area.rects.empty()) Invalidate(window, area, erase);
  return TRUE;
}

BOOL WINAPI InvalidateRgn(HWND window, HRGN region, BOOL erase) {
  if (!region) return InvalidateRect(window, nullptr, erase);
  auto r = LookupAs<RegionObject>(region, Kind::Region);
  if (!r) return FALSE;
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Region area = Region::Combine(ClientArea(window, nullptr), r->region, RGN_AND);
  if (!area.rects.empty()) Invalidate(window, area, erase);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT* rect) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (rect) {
    Region area = Region::FromRect(*rect);
    Validate(window, &area);
  } else {
    Validate(window, nullptr);
  }
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT box{0, 0, 0, 0};
  bool pendingErase = false;
  {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.windows.find(window);
    if (it != p.windows.end()) box = it->second.update.Box(), pendingErase = it->second.erase;
  }
  if (rect) *rect = box;
  if (erase && pendingErase && !IsRectEmpty(&box)) {
    HDC dc = MakeWindowDc(window);
    if (dc) {
      if (SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)) {
        auto& p = State();
        std::lock_guard<std::mutex> guard(p.lock);
        auto it = p.windows.find(window);
        if (it != p.windows.end()) it->second.erase = false;
      }
      ReleaseDC(window, dc);
    }
  }
  return !IsRectEmpty(&box);
}

BOOL WINAPI UpdateWindow(HWND window) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // WM_PAINT goes straight to the window (and its children) with an update region.
  std::vector<HWND> due;
  {
    auto& p = State();
    std::lock_guard<std::mutex> guard(p.lock);
    for (auto& [w, s] : p.windows)
      if (!s.update.rects.empty() && IsWindow(w) && IsAncestor(window, w)) due.push_back(w);
  }
  for (HWND w : due)
    if (OwnedByThisThread(w)) SendMessageW(w, WM_PAINT, 0, 0);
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
  Region area = ClientArea(window, update);
  if (region) {
    auto r = LookupAs<RegionObject>(region, Kind::Region);
    if (!r) return FALSE;
    area = Region::Combine(ClientArea(window, nullptr), r->region, RGN_AND);
  }
  std::vector<HWND> targets{window};
  if (flags & RDW_ALLCHILDREN)
    EnumChildWindows(
        window,
        [](HWND child, LPARAM param) {
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&targets));
  for (HWND w : targets) {
    Region a = w == window ? area : ClientArea(w, nullptr);
    if (flags & RDW_INVALIDATE) Invalidate(w, a, flags & RDW_ERASE);
    if (flags & RDW_VALIDATE) Validate(w, &a);
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(window);
  return TRUE;
}

}  // extern "C"
