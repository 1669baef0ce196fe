// Window positions, the z-order, show states and placement, activation,
// flashing, dialog units and the screen.
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "internal.h"
#include "plat/error.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/window.h"
#include "win/paint.h"

namespace plat::user {
namespace {

// Moves, shows, hides, minimises, maximises and activates windows by editing their records on the
// shared desktop and sending the messages that go with each change. ShowState turns a show command
// into a target rectangle, flags and a change of the style bits, and Move carries that out, as it
// does for SetWindowPos. Activate swaps the foreground handle and tells both sides, and it and
// Move call each other with arguments that stop the circle. Records are looked up within short
// Desktop blocks that end before messages from Move, ShowState or Activate go out; after a message
// the record is looked up anew, since a handler may have changed or destroyed the window. The
// exported functions at the end are mostly thin entries into these.
constexpr int kMinimizedWidth = 160;
constexpr int kMinimizedHeight = 28;
constexpr LONG kMinimizedPosition = -32000;
// The two bits are cleared together before one of them is set, so a change of state leaves at most
// one.
constexpr uint32_t kStateBits = WS_MINIMIZE | WS_MAXIMIZE;

bool Minimized(const WindowRecord& r) { return (r.style & WS_MINIMIZE) != 0; }
bool Maximized(const WindowRecord& r) { return (r.style & WS_MAXIMIZE) != 0; }
bool Visible(const WindowRecord& r) { return (r.style & WS_VISIBLE) != 0; }

// Normal rectangles of top-level windows are kept in work-area coordinates,
// as Windows keeps them.
POINT WorkspaceOffset(const WindowRecord& r) {
  // Child windows and tool windows use no offset. For the others it is the work area's corner:
  // with a work area starting at 0, 30, a normal rectangle with its top at 100 on the screen is
  // reported by GetWindowPlacement as 70. The record's normal rectangle itself has the coordinates
  // of rect, and the placement calls convert it.
  if (!IsTopLevel(r) || (r.exStyle & WS_EX_TOOLWINDOW)) return POINT{0, 0};
  const RECT& work = plat::Machine().workArea;
  return POINT{work.left, work.top};
}

RECT Shifted(RECT rect, LONG dx, LONG dy) {
  return RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

RECT MinimizedRect(const WindowRecord& r) {
  POINT at = r.minPosition;
  // A position of -1, -1 stands for none chosen, and the window is parked far off the screen, at
  // -32000, -32000 to -31840, -31972. One coordinate of -1 alone is taken as a real position.
  if (at.x == -1 && at.y == -1) at = POINT{kMinimizedPosition, kMinimizedPosition};
  return RECT{at.x, at.y, at.x + kMinimizedWidth, at.y + kMinimizedHeight};
}

// Copies handles in the order Children gives them, so that Move can compare the order before and
// after Reorder and tell whether the request changed anything.
std::vector<uint32_t> SiblingOrder(Desktop& d, uint32_t parent) {
  std::vector<uint32_t> out;
  for (WindowRecord* r : d.Children(parent)) out.push_back(r->handle);
  return out;
}

// Puts the window into the z-order of its siblings.
void Reorder(Desktop& d, WindowRecord& r, HWND after) {
  // The topmost status is given, and dropped after an ordinary window, for top-level windows; a
  // child put at HWND_TOPMOST merely goes to the top of its siblings.
  const bool topLevel = IsTopLevel(r);
  if (after == HWND_TOP) {
    r.z = d.NextZ();
  } else if (after == HWND_TOPMOST) {
    if (topLevel) r.exStyle |= WS_EX_TOPMOST;
    r.z = d.NextZ();
  } else if (after == HWND_NOTOPMOST) {
    // A window that isn't topmost keeps its place here; it isn't raised.
    if (r.exStyle & WS_EX_TOPMOST) {
      r.exStyle &= ~static_cast<uint32_t>(WS_EX_TOPMOST);
      r.z = d.NextZ();
    }
  } else if (after == HWND_BOTTOM) {
    r.exStyle &= ~static_cast<uint32_t>(WS_EX_TOPMOST);
    // The search starts from the window's own number, so one that is lowest already just gets a
    // lower one. The order stays the same, and Move then reports no z-order change.
    int64_t lowest = r.z;
    for (WindowRecord* s : d.Children(r.parent)) lowest = std::min(lowest, s->z);
    r.z = lowest - 1;
  } else {
    WindowRecord* a = d.Find(after);
    // An unknown window, the window itself or one with another parent leaves order and style as
    // they were, without an error; Move goes on with the rest of the request.
    if (!a || a == &r || a->parent != r.parent) return;
    const bool aTopmost = (a->exStyle & WS_EX_TOPMOST) != 0;
    if (topLevel && aTopmost && !(r.exStyle & WS_EX_TOPMOST)) {
      // Below a topmost window only topmost windows stand: this one goes
      // to the top of the others.
      r.z = d.NextZ();
      return;
    }
    // A topmost window put after another window loses its topmost status.
    if (topLevel && !aTopmost) r.exStyle &= ~static_cast<uint32_t>(WS_EX_TOPMOST);
    std::vector<WindowRecord*> order = d.Children(r.parent);
    // The window is taken out before it is put back, or it would stand in the list twice. With A,
    // B, C from the top and C put after A, the list becomes A, B and then A, C, B.
    order.erase(std::remove(order.begin(), order.end(), &r), order.end());
    order.insert(std::find(order.begin(), order.end(), a) + 1, &r);
    // Numbers are dealt from the bottom up, so the front window gets the last one, as HWND_TOP
    // would. For A, C, B the calls to NextZ go to B, then C, then A.
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->z = d.NextZ();
  }
}

// The show commands: visible or not, the state to take, whether the window
// is activated and whether another window is.
struct ShowRequest {
  bool visible;
  // Keep leaves the minimised and maximised bits alone, so a command can change visibility without
  // touching the state.
  enum State { Keep, Normal, Minimized, Maximized } state;
  bool activate;
  bool activateOther;
};

// An unknown command returns false and leaves out unset, so callers must check the result first.
// SW_SHOWMINIMIZED and SW_MINIMIZE take the same state but differ in activation: the first
// activates the window, the second passes activation on to another.
bool RequestFor(int command, ShowRequest& out) {
  switch (command) {
    case SW_HIDE: out = {false, ShowRequest::Keep, false, true}; return true;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: out = {true, ShowRequest::Normal, true, false}; return true;
    case SW_SHOWMINIMIZED: out = {true, ShowRequest::Minimized, true, false}; return true;
    case SW_MINIMIZE:
    case SW_FORCEMINIMIZE: out = {true, ShowRequest::Minimized, false, true}; return true;
    case SW_SHOWMINNOACTIVE: out = {true, ShowRequest::Minimized, false, false}; return true;
    case SW_SHOWMAXIMIZED: out = {true, ShowRequest::Maximized, true, false}; return true;
    case SW_SHOWNOACTIVATE: out = {true, ShowRequest::Normal, false, false}; return true;
    case SW_SHOW: out = {true, ShowRequest::Keep, true, false}; return true;
    case SW_SHOWNA: out = {true, ShowRequest::Keep, false, false}; return true;
    default: return false;
  }
}

// The window's rectangle on the screen, or its client area at 0, 0.
BOOL RectOf(HWND window, LPRECT rect, bool client) {
  if (!rect) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  *rect = client ? RECT{0, 0, r->client.right - r->client.left, r->client.bottom - r->client.top} : ScreenRect(d, *r);
  return TRUE;
}

// Moves a point by the window's client origin on the screen, forth or back.
BOOL ShiftByWindow(HWND window, LPPOINT point, LONG direction) {
  if (!point) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  POINT origin = ClientOrigin(d, *r);
  // The direction is 1 or -1. With the client origin at 100, 50, the client point 10, 5 becomes
  // 110, 55 on the screen, and -1 takes it back.
  point->x += direction * origin.x;
  point->y += direction * origin.y;
  return TRUE;
}

// The owned windows of a top-level window, hidden as their owner is
// minimised and shown again as it comes back: DefWindowProc does the work.
void ShowOwnedPopups(HWND owner, bool show) {
  // The windows are gathered first and told after the Desktop block ends, so no record pointer is
  // held while their handlers run. The shared pointers keep the Window objects alive even if one
  // handler destroys another popup.
  std::vector<std::shared_ptr<Window>> popups;
  {
    Desktop d;
    for (WindowRecord* r : d.Children(Desktop::DesktopHandle())) {
      // Hiding picks popups that are visible now; showing picks those marked as hidden by their
      // owner, so a popup that was hidden for its own reasons stays hidden.
      if (r->owner != ToHandle(owner) || (show ? !r->hiddenByOwner : !Visible(*r))) continue;
      if (auto w = Local(ToHwnd(r->handle))) popups.push_back(w);
    }
  }
  for (auto& w : popups) Send(w, WM_SHOWWINDOW, show ? TRUE : FALSE, show ? SW_PARENTOPENING : SW_PARENTCLOSING);
}

// WM_ACTIVATEAPP to each top-level window of a thread of this process.
void ActivateApp(DWORD tid, bool active, DWORD otherTid) {
  for (auto& w : LocalTopLevels())
    if (w->tid == tid) SendNotify(w, WM_ACTIVATEAPP, active ? TRUE : FALSE, static_cast<LPARAM>(otherTid));
}

}  // namespace

// The record is looked up three times: before WM_WINDOWPOSCHANGING, after it and after
// WM_NCCALCSIZE. If the window is gone at a later look, the call fails, though the change function
// and any reordering may already have taken effect.
bool Move(HWND window, WINDOWPOS wp, const std::function<void(WindowRecord&)>& change) {
  auto local = Local(window);
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
    if (IsRoot(*r)) return plat::Fail(ERROR_ACCESS_DENIED, false);
    // The show-state bits change before the window hears of the move.
    if (change) change(*r);
    // Showing a visible window or hiding a hidden one is no change.
    wp.flags &= ~static_cast<UINT>(Visible(*r) ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  }
  // The handler gets a pointer to wp and may alter position, size, order or flags. That is why the
  // flags are copied and compared with the current rectangle after this call.
  if (local && !(wp.flags & SWP_NOSENDCHANGING)) Send(local, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));

  RECT oldRect, oldClient, newRect, newClient, oldScreen, oldScreenClient;
  bool topLevel, child;
  UINT flags = wp.flags;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
    // These are copies, taken before anything moves: the old rectangles are needed later for
    // WM_NCCALCSIZE, for the size and move flags and for repainting.
    oldRect = newRect = r->rect;
    oldClient = r->client;
    oldScreen = ScreenRect(d, *r);
    POINT origin = ClientOrigin(d, *r);
    oldScreenClient = RECT{origin.x, origin.y, origin.x + (oldClient.right - oldClient.left),
                           origin.y + (oldClient.bottom - oldClient.top)};
    LONG width = oldRect.right - oldRect.left, height = oldRect.bottom - oldRect.top;
    // What the request leaves as it is is no change.
    if (!(flags & SWP_NOMOVE) && wp.x == oldRect.left && wp.y == oldRect.top) flags |= SWP_NOMOVE;
    // Negative sizes count as zero, so a width of -5 asked of a window of width 0 is no change.
    if (!(flags & SWP_NOSIZE) && std::max(wp.cx, 0) == width && std::max(wp.cy, 0) == height) flags |= SWP_NOSIZE;
    if (!(flags & SWP_NOMOVE)) newRect = RECT{wp.x, wp.y, wp.x + width, wp.y + height};
    // The size is applied to the corner already moved. A window at 0, 0 of 100 by 50, sent to 10,
    // 20 with size 200 by 80, ends at 10, 20, 210, 100.
    if (!(flags & SWP_NOSIZE))
      newRect = RECT{newRect.left, newRect.top, newRect.left + std::max(wp.cx, 0), newRect.top + std::max(wp.cy, 0)};
    if (!(flags & SWP_NOZORDER)) {
      std::vector<uint32_t> before = SiblingOrder(d, r->parent);
      uint32_t exStyle = r->exStyle;
      Reorder(d, *r, wp.hwndInsertAfter);
      // The extended style is compared too, because a window can gain or lose its topmost status
      // while the order of its siblings stays the same, and that counts as a change.
      if (before == SiblingOrder(d, r->parent) && exStyle == r->exStyle) flags |= SWP_NOZORDER;
    }
    // This client area stands when WM_NCCALCSIZE isn't sent, either because the window has no
    // local object or because its geometry is unchanged.
    newClient = ClientFor(*r, newRect);
    topLevel = IsTopLevel(*r);
    child = (r->style & WS_CHILD) != 0;
  }
  // SWP_FRAMECHANGED counts as geometry even when the rectangle is the same, so the client area is
  // worked out again after a change of style.
  const bool geometry = !(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE) || (flags & SWP_FRAMECHANGED);
  const bool changed = geometry || !(flags & SWP_NOZORDER) || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW));
  // Values the caller passed along with SWP_NOMOVE or SWP_NOSIZE are replaced by the real ones, so
  // the handlers of the next messages can read wp without checking those flags.
  wp.x = newRect.left;
  wp.y = newRect.top;
  wp.cx = newRect.right - newRect.left;
  wp.cy = newRect.bottom - newRect.top;
  if (geometry && local) {
    NCCALCSIZE_PARAMS params{{newRect, oldRect, oldClient}, &wp};
    Send(local, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    // The first rectangle goes in as the new window rectangle and comes back as the client area
    // the window chose.
    newClient = params.rgrc[0];
  }
  bool visible;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
    r->rect = newRect;
    r->client = newClient;
    // The normal rectangle follows the window in its normal state alone. The change function has
    // set the state bits by now, so moving to a minimised or maximised rectangle doesn't overwrite
    // the one to restore.
    if (!Minimized(*r) && !Maximized(*r)) r->normal = r->rect;
    if (flags & SWP_SHOWWINDOW) r->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) r->style &= ~static_cast<uint32_t>(WS_VISIBLE);
    visible = Visible(*r);
  }
  if (changed && local) {
    // The flags tell the window which of WM_SIZE and WM_MOVE would be needless. They are worked
    // out from the client area WM_NCCALCSIZE returned, which can keep its size though the window's
    // own size changed.
    if (newClient.right - newClient.left == oldClient.right - oldClient.left &&
        newClient.bottom - newClient.top == oldClient.bottom - oldClient.top)
      flags |= SWP_NOCLIENTSIZE;
    if (newClient.left == oldClient.left && newClient.top == oldClient.top) flags |= SWP_NOCLIENTMOVE;
    wp.flags = flags;
    Send(local, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  }
  // What comes into view, in the parent and in the window, is painted again.
  if (changed) plat::InvalidateAfterMove(window, oldScreen, oldScreenClient, flags);
  // A window hidden this way stays active, as on Windows.
  if (!(flags & SWP_NOACTIVATE)) {
    // This runs even if nothing else changed. The false keeps Activate from calling Move again, as
    // the z-order was dealt with above; a child gets WM_CHILDACTIVATE and the foreground stays as
    // it is.
    if (topLevel && visible) Activate(window, false);
    else if (child && local) Send(local, WM_CHILDACTIVATE, 0, 0);
  }
  return true;
}

// The result says whether the window was visible before, so FALSE can mean success on a hidden
// window as well as failure. With keepHidden the state changes but visibility and activation
// don't.
BOOL ShowState(HWND window, int command, bool keepHidden) {
  ShowRequest req;
  if (!RequestFor(command, req)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  bool wasVisible, wasMinimized, topLevel, child, hiddenParent, active;
  ShowRequest::State state = req.state;
  RECT normal, minimized;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (IsRoot(*r)) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
    wasVisible = Visible(*r);
    wasMinimized = Minimized(*r);
    topLevel = IsTopLevel(*r);
    child = (r->style & WS_CHILD) != 0;
    active = d.Foreground() == r->handle;
    WindowRecord* p = topLevel ? nullptr : d.Find(r->parent);
    hiddenParent = false;
    // The walk goes up to the top-level window and stops at the first hidden ancestor. The
    // window's own bit doesn't count here.
    for (; p && !hiddenParent; p = IsTopLevel(*p) ? nullptr : d.Find(p->parent)) hiddenParent = !Visible(*p);
    // A minimised window that was maximised comes back maximised.
    if (state == ShowRequest::Normal && Minimized(*r) && r->restoreToMaximized) state = ShowRequest::Maximized;
    // A state the window is in is no change.
    if ((state == ShowRequest::Normal && !(r->style & kStateBits)) ||
        (state == ShowRequest::Minimized && Minimized(*r)) || (state == ShowRequest::Maximized && Maximized(*r)))
      state = ShowRequest::Keep;
    // Both rectangles are copied now because the record can't be relied on after the messages
    // below.
    normal = r->normal;
    minimized = MinimizedRect(*r);
  }
  // State may have been turned into Keep above, in which case this request has nothing left to do
  // and the call returns below.
  if (keepHidden) req = {wasVisible, state, false, false};
  const bool showChange = req.visible != wasVisible;
  auto local = Local(window);
  if (state == ShowRequest::Keep && !showChange) {
    // Showing an inactive visible window activates it; nothing else to do.
    if (req.visible && req.activate && topLevel && !active) Activate(window, true);
    return wasVisible ? TRUE : FALSE;
  }
  if (state == ShowRequest::Keep && hiddenParent) {
    // Nobody sees a child of a hidden window appear: only the bit changes.
    if (local) Send(local, WM_SHOWWINDOW, req.visible ? TRUE : FALSE, 0);
    Desktop d;
    if (WindowRecord* r = d.Find(window)) r->style = req.visible ? r->style | WS_VISIBLE : r->style & ~WS_VISIBLE;
    return wasVisible ? TRUE : FALSE;
  }
  // A minimised window is asked before it is restored.
  if (wasMinimized && state != ShowRequest::Keep && local && !Send(local, WM_QUERYOPEN, 0, 0))
    return wasVisible ? TRUE : FALSE;
  // Popups are hidden while their owner still has its old state, and shown again at the end, once
  // the owner is restored.
  if (topLevel && state == ShowRequest::Minimized) ShowOwnedPopups(window, false);
  if (showChange && local) Send(local, WM_SHOWWINDOW, req.visible ? TRUE : FALSE, 0);

  // With state Keep the target stays empty, which does no harm because SWP_NOSIZE and SWP_NOMOVE
  // make Move ignore it.
  RECT target{};
  UINT flags = SWP_NOSIZE | SWP_NOMOVE;
  if (state != ShowRequest::Keep) {
    // SWP_FRAMECHANGED makes Move ask for the client area again even if the target equals the
    // present rectangle. SWP_STATECHANGED marks the move as a change of state; SetWindowPos strips
    // it from its callers' flags.
    flags = SWP_FRAMECHANGED | SWP_NOCOPYBITS | SWP_STATECHANGED;
    if (state == ShowRequest::Normal) target = normal;
    if (state == ShowRequest::Minimized) target = minimized;
    if (state == ShowRequest::Maximized) {
      MINMAXINFO info = MinMaxInfoOf(window);
      // Position and size become edges: position -8, -8 with size 1936 by 1056 gives -8, -8, 1928,
      // 1048.
      target = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + info.ptMaxSize.x,
                    info.ptMaxPosition.y + info.ptMaxSize.y};
    }
  }
  if (showChange) flags |= req.visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
  // For a window being hidden this is true if it was active, which leaves SWP_NOACTIVATE out of
  // the flags its handlers see. Move still doesn't activate it, since it is no longer visible by
  // then.
  const bool activate = req.visible ? req.activate && !child : active && !child;
  // The window is raised just when it is shown and activated; otherwise it keeps its place among
  // its siblings.
  if (!activate || !req.visible) flags |= SWP_NOZORDER;
  if (!activate) flags |= SWP_NOACTIVATE;
  auto change = [&](WindowRecord& r) {
    if (state == ShowRequest::Keep) return;
    uint32_t bits = state == ShowRequest::Minimized ? WS_MINIMIZE : state == ShowRequest::Maximized ? WS_MAXIMIZE : 0;
    // The old state must be read before the style is overwritten below. A maximised window that is
    // minimised is marked here, and a later restore takes it back to maximised.
    if ((bits & WS_MINIMIZE) && !Minimized(r)) {
      r.restoreToMaximized = Maximized(r) ? 1 : 0;
      r.minPosition = POINT{target.left, target.top};
    }
    if (bits & WS_MAXIMIZE) {
      // The maximised position is kept relative to the work area: with the work area's top at 30,
      // a target top of 30 is stored as 0.
      POINT offset = WorkspaceOffset(r);
      r.maxPosition = POINT{target.left - offset.x, target.top - offset.y};
    }
    r.style = (r.style & ~kStateBits) | bits;
  };
  if (!Move(window,
            WINDOWPOS{window, HWND_TOP, target.left, target.top, target.right - target.left,
                      target.bottom - target.top, flags},
            change))
    return FALSE;
  // The forced form also ends hidden: Move leaves the window minimised, and the visible bit is
  // then cleared without further messages.
  if (command == SW_FORCEMINIMIZE) {
    Desktop d;
    if (WindowRecord* r = d.Find(window)) r->style &= ~static_cast<uint32_t>(WS_VISIBLE);
  }
  // This comes after Move, so the window already has its new state when a successor is sought.
  if (req.activateOther) ActivateOther(window);
  if (topLevel && wasMinimized && state != ShowRequest::Keep && state != ShowRequest::Minimized)
    ShowOwnedPopups(window, true);
  // The first showing sends the size and position creation left unsent.
  if (local && local->sizeMovePending && IsWindowVisible(window)) SendSizeAndMove(local);
  return wasVisible ? TRUE : FALSE;
}

// A null window means that no window is in the foreground afterwards. An unknown window or the
// root changes nothing.
void Activate(HWND window, bool bringToTop) {
  uint32_t old = 0, now = ToHandle(window);
  DWORD oldTid = 0, newTid = 0;
  bool oldMinimized = false, newMinimized = false;
  {
    Desktop d;
    WindowRecord* r = window ? d.Find(window) : nullptr;
    if (window && (!r || IsRoot(*r))) return;
    old = d.Foreground();
    // The foreground handle changes before any message goes out, so a handler that asks for the
    // foreground window gets the new one.
    d.Foreground() = now;
    if (WindowRecord* o = old ? d.Find(old) : nullptr) {
      // A window of another process counts as thread 0. Switching from it to thread 7 here sends
      // WM_ACTIVATEAPP to thread 7 alone, with 0 as the other thread.
      oldTid = o->pid == SelfPid() ? o->tid : 0;
      oldMinimized = Minimized(*o);
    }
    if (r) {
      newTid = r->pid == SelfPid() ? r->tid : 0;
      newMinimized = Minimized(*r);
    }
  }
  // The window coming to the front (even when it is active already), then
  // the one going is told, then the applications if the thread changes,
  // then the one coming.
  if (window && bringToTop)
    Move(window, WINDOWPOS{window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE});
  if (old == now) return;
  // Windows of another thread hear of it without the caller waiting.
  if (auto w = old ? Local(ToHwnd(old)) : nullptr) {
    SendNotify(w, WM_NCACTIVATE, FALSE, 0);
    SendNotify(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldMinimized ? 1 : 0), static_cast<LPARAM>(now));
  }
  if (oldTid != newTid) {
    if (oldTid) ActivateApp(oldTid, false, newTid);
    if (newTid) ActivateApp(newTid, true, oldTid);
  }
  if (auto w = now ? Local(window) : nullptr) {
    SendNotify(w, WM_NCACTIVATE, TRUE, 0);
    // The low word says how the window is activated, the high word whether it is minimised, and
    // the last parameter names the window that lost activation, or 0.
    SendNotify(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, newMinimized ? 1 : 0), static_cast<LPARAM>(old));
  }
}

void ActivateOther(HWND window) {
  uint32_t next = 0;
  {
    Desktop d;
    // If the foreground has already passed to another window, that choice is left alone.
    if (d.Foreground() != ToHandle(window)) return;
    WindowRecord* r = d.Find(window);
    WindowRecord* owner = r && r->owner ? d.Find(r->owner) : nullptr;
    // A visible, enabled owner comes first, so closing a dialog returns to the window it belongs
    // to. Otherwise the first visible top-level window that isn't minimised is taken, in the order
    // of Children.
    if (owner && Visible(*owner) && !(owner->style & WS_DISABLED)) {
      next = owner->handle;
    } else {
      for (WindowRecord* each : d.Children(Desktop::DesktopHandle())) {
        if (each->handle == ToHandle(window) || !Visible(*each) || Minimized(*each)) continue;
        next = each->handle;
        break;
      }
    }
  }
  // If none was found, next is still 0 and the desktop is left without a foreground window.
  Activate(ToHwnd(next), false);
}

}  // namespace plat::user

namespace plat {

bool GetFlashState(HWND window, UINT* count, DWORD* flags) {
  user::Desktop d;
  user::WindowRecord* r = d.Find(window);
  if (!r) return false;
  if (count) *count = r->flashCount;
  if (flags) *flags = r->flashFlags;
  return true;
}

}  // namespace plat

using namespace plat::user;
using plat::Fail;

extern "C" {

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) { return RectOf(window, rect, false); }

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) { return RectOf(window, rect, true); }

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) { return ShiftByWindow(window, point, 1); }

BOOL WINAPI ScreenToClient(HWND window, LPPOINT point) { return ShiftByWindow(window, point, -1); }

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  // Only the flags a caller may pass.
  flags &= ~static_cast<UINT>(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE | SWP_STATECHANGED);
  if (flags & SWP_ASYNCWINDOWPOS) {
    // Another thread's window moves when that thread gets to it; the caller
    // doesn't wait.
    flags &= ~static_cast<UINT>(SWP_ASYNCWINDOWPOS);
    auto w = Local(window);
    // The queued call is made with SWP_ASYNCWINDOWPOS removed, so it moves the window directly.
    // TRUE then says that the call was handed over, not that the move succeeded. The caller's own
    // windows, and those without a local object, are moved at once below.
    if (w && w->tid != GetCurrentThreadId())
      return RunOnThread(w->tid, [=] { SetWindowPos(window, insertAfter, x, y, width, height, flags); }) ? TRUE
                                                                                                         : FALSE;
  }
  return Move(window, WINDOWPOS{window, insertAfter, x, y, width, height, flags}) ? TRUE : FALSE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  // The null insertAfter has no effect, since SWP_NOZORDER makes Move skip the reordering.
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL WINAPI BringWindowToTop(HWND window) {
  // SWP_NOACTIVATE is left out on purpose of the flags, so a visible top-level window is activated
  // as well as raised.
  return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI ShowWindow(HWND window, int command) { return ShowState(window, command, false); }

BOOL WINAPI ShowWindowAsync(HWND window, int command) {
  auto w = Local(window);
  if (!w || w->tid == GetCurrentThreadId()) return ShowWindow(window, command);
  ShowRequest req;
  // The command is checked before it is queued, because the later call can't report an error to
  // this caller. The result then tells whether it was queued, not whether the window was visible.
  if (!RequestFor(command, req)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return RunOnThread(w->tid, [=] { ShowWindow(window, command); }) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND window) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  // The visible bit must be set on the window and each ancestor up to its top-level window. A
  // parent that can't be found makes the answer FALSE.
  while (r) {
    if (!Visible(*r)) return FALSE;
    if (IsTopLevel(*r) || IsRoot(*r)) return TRUE;
    r = d.Find(r->parent);
  }
  return FALSE;
}

BOOL WINAPI IsIconic(HWND window) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  return r && Minimized(*r) ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND window) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  return r && Maximized(*r) ? TRUE : FALSE;
}

BOOL WINAPI GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  POINT offset = WorkspaceOffset(*r);
  // The flag is reported just for a minimised window, since the mark can remain in the record
  // after the window was restored.
  placement->flags = Minimized(*r) && r->restoreToMaximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = Maximized(*r) ? SW_SHOWMAXIMIZED : Minimized(*r) ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  placement->ptMinPosition = r->minPosition;
  placement->ptMaxPosition = r->maxPosition;
  placement->rcNormalPosition = Shifted(r->normal, -offset.x, -offset.y);
  return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  ShowRequest req;
  if (!RequestFor(static_cast<int>(placement->showCmd), req)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  RECT normal;
  bool normalState;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (IsRoot(*r)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    POINT offset = WorkspaceOffset(*r);
    normal = Shifted(placement->rcNormalPosition, offset.x, offset.y);
    // Stored even if the window is minimised or maximised now: it doesn't move then, but uses this
    // rectangle when it returns to its normal state.
    r->normal = normal;
    if (placement->flags & WPF_SETMINPOSITION) r->minPosition = placement->ptMinPosition;
    r->maxPosition = placement->ptMaxPosition;
    if (req.state == ShowRequest::Minimized) r->restoreToMaximized = (placement->flags & WPF_RESTORETOMAXIMIZED) ? 1 : 0;
    normalState = !Minimized(*r) && !Maximized(*r);
  }
  // A window in its normal state moves to the new normal rectangle at once.
  if (normalState && !Move(window, WINDOWPOS{window, nullptr, normal.left, normal.top, normal.right - normal.left,
                                             normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE}))
    return FALSE;
  if (placement->showCmd == SW_HIDE && !IsWindowVisible(window)) return TRUE;
  ShowWindow(window, static_cast<int>(placement->showCmd));
  // ShowWindow's result is the earlier visibility, so it can't serve as a sign of success here.
  return TRUE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  bool wasDisabled, changed;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (IsRoot(*r)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    wasDisabled = (r->style & WS_DISABLED) != 0;
    // Both values equal means a change: a disabled window being enabled gives true and true, an
    // enabled one being disabled gives false and false. When they differ, the window is already as
    // asked and gets no message.
    changed = wasDisabled == (enable != FALSE);
    if (enable) r->style &= ~static_cast<uint32_t>(WS_DISABLED);
    else r->style |= WS_DISABLED;
  }
  // The disabled bit is already set at this point, and the Desktop block has ended.
  if (changed && !enable) DropFocusWithin(window);
  if (changed)
    if (auto local = Local(window)) {
      // A window being disabled leaves whatever mode it was in first.
      if (!enable) Send(local, WM_CANCELMODE, 0, 0);
      Send(local, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
  return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  return r && !(r->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND WINAPI GetForegroundWindow() {
  Desktop d;
  return ToHwnd(d.Foreground());
}

BOOL WINAPI SetForegroundWindow(HWND window) {
  // A child stands for its top-level window, which is the one that comes to the front.
  HWND root = GetAncestor(window, GA_ROOT);
  if (!root) return FALSE;
  Activate(root, true);
  return TRUE;
}

// Only the foreground thread has an active window: the foreground window.
HWND WINAPI GetActiveWindow() {
  Desktop d;
  WindowRecord* r = d.Find(d.Foreground());
  return r && r->tid == GetCurrentThreadId() ? ToHwnd(r->handle) : nullptr;
}

HWND WINAPI SetActiveWindow(HWND window) {
  if (!window) {
    // The thread gives up its active window.
    HWND previous = GetActiveWindow();
    if (previous) Activate(nullptr, false);
    return previous;
  }
  HWND root = GetAncestor(window, GA_ROOT);
  if (!root) return nullptr;
  DWORD pid = 0;
  // A thread can activate just its own windows this way; SetForegroundWindow has no such check.
  if (GetWindowThreadProcessId(root, &pid) != GetCurrentThreadId()) return Fail(ERROR_ACCESS_DENIED, HWND{nullptr});
  HWND previous = GetActiveWindow();
  Activate(root, true);
  return previous;
}

BOOL WINAPI FlashWindow(HWND window, BOOL) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Flashing is kept as a count that GetFlashState hands out. The result tells whether the window
  // is in the foreground, and the second argument plays no part.
  ++r->flashCount;
  return d.Foreground() == r->handle ? TRUE : FALSE;
}

BOOL WINAPI FlashWindowEx(PFLASHWINFO info) {
  if (!info || info->cbSize != sizeof(FLASHWINFO)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Desktop d;
  WindowRecord* r = d.Find(info->hwnd);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  r->flashFlags = info->dwFlags;
  // Counts add up until a stop: 2 flashes recorded and 3 more asked for give 5, and FLASHW_STOP
  // sets the count to 0.
  r->flashCount = info->dwFlags == FLASHW_STOP ? 0 : r->flashCount + info->uCount;
  return d.Foreground() == r->handle ? TRUE : FALSE;
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  int x, y;
  if (!plat::GetDialogBaseUnitsOf(dialog, &x, &y))
    return Fail(IsWindow(dialog) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height.
  // With a base of 8 by 16, a right edge of 50 becomes 100 and a bottom of 14 becomes 28. MulDiv
  // rounds to the nearest pixel, so 5 units at a base width of 7 give 9, not 8.
  rect->left = MulDiv(rect->left, x, 4);
  rect->right = MulDiv(rect->right, x, 4);
  rect->top = MulDiv(rect->top, y, 8);
  rect->bottom = MulDiv(rect->bottom, y, 8);
  return TRUE;
}

// The system font's average character: 8 by 16 pixels.
LONG WINAPI GetDialogBaseUnits() { return MAKELONG(8, 16); }

// Two actions are answered, both reading settings; others fail with ERROR_INVALID_PARAMETER. The
// second and last arguments are ignored.
BOOL WINAPI SystemParametersInfoW(UINT action, UINT, PVOID value, UINT) {
  switch (action) {
    case SPI_GETWORKAREA:
      if (!value) return Fail(ERROR_INVALID_PARAMETER, FALSE);
      *static_cast<RECT*>(value) = plat::Machine().workArea;
      return TRUE;
    case SPI_GETNONCLIENTMETRICS:
      return plat::GetNonClientMetrics(static_cast<NONCLIENTMETRICSW*>(value)) ? TRUE : FALSE;
    default: return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
}

}  // extern "C"
