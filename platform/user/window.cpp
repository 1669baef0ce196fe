// Window classes, creation and destruction, the default window procedure,
// window values and text, the window tree and its enumeration.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <unordered_map>

#include "internal.h"
#include "plat/casefold.h"
#include "plat/controls.h"
#include "plat/error.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "plat/window.h"

namespace plat::user {
namespace {

// Creates, finds, changes and destroys windows, each of which has two halves: a WindowRecord
// reached through a Desktop object, which other processes' windows have too, and a Window in this
// process's Registry with the procedure, the text and the extra bytes. Functions work on either
// half in a short block and leave it before they call a window procedure. Afterwards they look the
// handle up again, since the procedure may have destroyed the window. CreateWindowExW builds both
// halves and then sends the creation messages, DestroyWindow takes them down in stages, and
// messages a procedure passes on end in DefWindowProcW.
constexpr ATOM kDialogAtom = 0x8002;
constexpr int kDialogExtra = 6 * sizeof(LONG_PTR);  // the dialog manager's words

// The lock guards the maps and also the changeable fields of each Window, such as proc, text,
// icons and extra. It is not recursive and must not be held while a window procedure runs, because
// nearly any call made there comes back through Local.
struct Registry {
  std::mutex lock;
  std::unordered_map<uint32_t, std::shared_ptr<Window>> windows;
  std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // by upper-case name
  // Holds the same objects as classes, so a class has to be entered in and removed from both maps
  // together.
  std::map<ATOM, std::shared_ptr<WindowClass>> atoms;
  // Only counts up: the atom of an unregistered class is not given out again.
  ATOM nextAtom = 0xC000;
};

void ForgetEverything();

Registry& Reg() {
  // Set up once, on first use, together with the reset hook. The object is never deleted, so it
  // can still be used while the process shuts down.
  static auto* r = [] {
    plat::OnMachineReset(&ForgetEverything);
    return new Registry;
  }();
  return *r;
}

void ForgetEverything() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  r.windows.clear();
  // Classes survive the reset, but their windows are gone. Without a zero count they could no
  // longer be unregistered.
  for (auto& [name, cls] : r.classes) cls->windows = 0;
}

// The system classes, made on first use; the registry's lock held.
void EnsureSystemClassesLocked(Registry& r) {
  // The dialog class is entered first and so marks the whole job as done; later calls stop here.
  if (r.atoms.count(kDialogAtom)) return;
  auto dialog = std::make_shared<WindowClass>();
  dialog->name = L"#32770";
  dialog->atom = kDialogAtom;
  dialog->system = true;
  dialog->info.cbSize = sizeof(WNDCLASSEXW);
  dialog->info.style = CS_SAVEBITS | CS_DBLCLKS;
  dialog->info.lpfnWndProc = &DefDlgProcW;
  dialog->info.cbWndExtra = kDialogExtra;
  r.classes[plat::Upcase(dialog->name)] = dialog;
  r.atoms[kDialogAtom] = dialog;
  // The controls library's classes first; a stand-in of the same name is left out.
  std::vector<BuiltInClass> builtIn;
  for (const plat::controls::ControlClass& c : plat::controls::ControlClasses())
    builtIn.push_back({c.name, c.proc, c.style, c.windowExtra});
  for (const BuiltInClass& b : BuiltInControlClasses()) builtIn.push_back(b);
  for (const BuiltInClass& b : builtIn) {
    // The first class of a name wins, which makes the order in which builtIn was filled matter.
    if (r.classes.count(plat::Upcase(b.name))) continue;
    auto cls = std::make_shared<WindowClass>();
    cls->name = b.name;
    cls->atom = r.nextAtom++;
    cls->system = true;
    cls->info.cbSize = sizeof(WNDCLASSEXW);
    cls->info.style = b.style;
    cls->info.lpfnWndProc = b.proc;
    cls->info.cbWndExtra = b.windowExtra;
    r.classes[plat::Upcase(cls->name)] = cls;
    r.atoms[cls->atom] = cls;
  }
}

// Every lookup passes here, so the system classes are in place before any name or atom is searched
// for. The caller holds the registry's lock.
std::shared_ptr<WindowClass> FindClassLocked(Registry& r, LPCWSTR name) {
  EnsureSystemClassesLocked(r);
  if (!name) return nullptr;
  // A value that fits in 16 bits is an atom and not a pointer, and must not be read as text.
  if (IS_INTRESOURCE(name)) {
    auto it = r.atoms.find(static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)));
    return it == r.atoms.end() ? nullptr : it->second;
  }
  auto it = r.classes.find(plat::Upcase(name));
  return it == r.classes.end() ? nullptr : it->second;
}

// A class name for comparison: atoms become the name they stand for.
std::wstring ClassKey(LPCWSTR name) {
  if (!name) return L"";
  if (!IS_INTRESOURCE(name)) return plat::Upcase(name);
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  auto cls = FindClassLocked(r, name);
  // An unknown atom becomes its number as text, so 0xC123 gives "#49443". Lookup takes the
  // registry's lock, so callers must not hold it.
  return cls ? plat::Upcase(cls->name) : L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name));
}

bool SameText(const std::wstring& a, LPCWSTR b) { return plat::Upcase(a) == plat::Upcase(b); }

void CopyText(const std::wstring& text, LPWSTR out, int size, int& copied) {
  copied = 0;
  if (!out || size <= 0) return;
  // Leaves room for the terminator: "hello" into a buffer of 4 copies "hel" and reports 3. A
  // missing or empty buffer is left untouched and reports 0.
  copied = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
  std::wmemcpy(out, text.data(), static_cast<size_t>(copied));
  out[copied] = 0;
}

bool IsLocalRecord(const WindowRecord& r) { return r.pid == SelfPid(); }


// The top-level window a window belongs to (the root itself for a root).
WindowRecord* RootOf(Desktop& d, WindowRecord* r) {
  while (!IsRoot(*r) && !IsTopLevel(*r)) {
    WindowRecord* up = d.Find(r->parent);
    // A parent that can't be found ends the climb at the last window reached.
    if (!up) break;
    r = up;
  }
  return r;
}

// Drops the local part of a window and frees its record.
void Release(HWND window) {
  // Declared outside the block so that, if this is the last reference, the Window is destroyed
  // after the lock is released.
  std::shared_ptr<Window> w;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.windows.find(ToHandle(window));
    if (it != r.windows.end()) {
      w = it->second;
      r.windows.erase(it);
      // Balances the count made in CreateWindowExW; UnregisterClassW refuses a class while it is
      // above 0.
      if (w->cls) --w->cls->windows;
    }
  }
  {
    Desktop d;
    if (WindowRecord* rec = d.Find(window)) d.Free(rec);
  }
  DropPosted(window);
}

// The window and its descendants, parents before children.
void CollectTree(Desktop& d, uint32_t handle, std::vector<uint32_t>& out) {
  // The window itself is always at index 0. EnumChildWindows skips it, and DestroyWindow walks the
  // list forwards and then backwards.
  out.push_back(handle);
  for (WindowRecord* child : d.Children(handle)) CollectTree(d, child->handle, out);
}

// Values kept by the process only.
bool LocalValue(HWND window, int index, LONG_PTR* get, const LONG_PTR* set, size_t width) {
  // Reads the old value and stores the new one under a single lock, so no other change can slip in
  // between. A null set only reads.
  auto w = Local(window);
  if (!w) return plat::Fail(NotLocalError(window), false);
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      if (set) w->proc = reinterpret_cast<WNDPROC>(*set);
      break;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      if (set) w->instance = reinterpret_cast<HINSTANCE>(*set);
      break;
    case GWLP_USERDATA:
      old = w->userData;
      if (set) w->userData = *set;
      break;
    default: {
      // The whole value must lie within the extra bytes: with 8 of them, index 4 is good for a
      // LONG but not for a LONG_PTR. Negative indexes not handled above fail here as well.
      if (index < 0 || static_cast<size_t>(index) + width > w->extra.size())
        return plat::Fail(ERROR_INVALID_INDEX, false);
      // Copied with memcpy because the index may be any byte offset, aligned or not.
      unsigned char* at = w->extra.data() + index;
      if (width == sizeof(LONG_PTR)) {
        std::memcpy(&old, at, width);
        if (set) std::memcpy(at, set, width);
      } else {
        // A 32-bit value is read and written without touching the four bytes after it, and its
        // sign is carried into the wider result.
        LONG v32 = 0;
        std::memcpy(&v32, at, sizeof v32);
        old = v32;
        if (set) {
          v32 = static_cast<LONG>(*set);
          std::memcpy(at, &v32, sizeof v32);
        }
      }
    }
  }
  *get = old;
  return true;
}

// A new style of a window: a window of this process hears of it before
// and after (and may change it on the way); the desktop's can't change.
LONG_PTR SetStyle(HWND window, int index, LONG_PTR value) {
  STYLESTRUCT change{};
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (IsRoot(*r)) return plat::Fail(ERROR_ACCESS_DENIED, 0);
    change.styleOld = index == GWL_STYLE ? r->style : r->exStyle;
  }
  change.styleNew = static_cast<DWORD>(value);
  // A window of another process has no local half: its style still changes, but without messages.
  auto local = Local(window);
  if (local) Send(local, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
  {
    // Looked up again, since the handler of WM_STYLECHANGING may have destroyed the window.
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (index == GWL_STYLE) {
      r->style = change.styleNew;
    } else {
      // The extended style passes through FixStyles, and the result also goes back into change, so
      // that WM_STYLECHANGED reports what was really stored.
      uint32_t style = r->style, exStyle = change.styleNew;
      FixStyles(style, exStyle);
      r->exStyle = change.styleNew = exStyle;
    }
  }
  if (local) Send(local, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
  return static_cast<LONG_PTR>(static_cast<int32_t>(change.styleOld));
}

// A new owner of a top-level window (always a top-level window itself;
// the desktop is none), or a new parent of a child.
LONG_PTR SetParentValue(HWND window, LONG_PTR value) {
  HWND target = reinterpret_cast<HWND>(value);
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (IsRoot(*r)) return plat::Fail(ERROR_ACCESS_DENIED, 0);
    // The style decides what the value means: an owner without WS_CHILD, a parent with it.
    if (!(r->style & WS_CHILD)) {
      uint32_t old = r->owner, owner = 0;
      if (target) {
        WindowRecord* o = d.Find(target);
        if (!o) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
        o = RootOf(d, o);
        // Giving the desktop as owner leaves 0, the same as giving no owner.
        if (!IsRoot(*o)) owner = o->handle;
      }
      // No window may come to own itself.
      for (WindowRecord* o = owner ? d.Find(owner) : nullptr; o; o = o->owner ? d.Find(o->owner) : nullptr)
        if (o == r) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
      // Reached only when the chain above the new owner doesn't lead back here. If A owns B,
      // making B the owner of A climbs from B to A and is refused.
      r->owner = owner;
      return static_cast<LONG_PTR>(old);
    }
  }
  HWND old = SetParent(window, target);
  // The desktop is reported as null, as when the value is read.
  return reinterpret_cast<LONG_PTR>(old == GetDesktopWindow() ? nullptr : old);
}

LONG_PTR WindowValue(HWND window, int index, const LONG_PTR* set, size_t width) {
  switch (index) {
    case GWL_STYLE:
    case GWL_EXSTYLE:
    case GWLP_ID:
    case GWLP_HWNDPARENT: {
      // These two leave before a Desktop is opened below, because they send messages or move
      // windows.
      if (set && (index == GWL_STYLE || index == GWL_EXSTYLE)) return SetStyle(window, index, *set);
      if (set && index == GWLP_HWNDPARENT) return SetParentValue(window, *set);
      Desktop d;
      WindowRecord* r = d.Find(window);
      if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
      if (index == GWLP_HWNDPARENT) {
        uint32_t up = (r->style & WS_CHILD) ? r->parent : r->owner;
        return static_cast<LONG_PTR>(up == Desktop::DesktopHandle() ? 0 : up);
      }
      uint32_t* field = index == GWL_STYLE ? &r->style : index == GWL_EXSTYLE ? &r->exStyle : &r->id;
      // Widened through a signed 32-bit value, so a style with WS_POPUP, the top bit, comes back
      // negative.
      LONG_PTR old = static_cast<LONG_PTR>(static_cast<int32_t>(*field));
      // Styles and the parent have been dealt with above, so the id is the only value written
      // here.
      if (set) {
        if (IsRoot(*r)) return plat::Fail(ERROR_ACCESS_DENIED, 0);
        *field = static_cast<uint32_t>(*set);
      }
      return old;
    }
    default: {
      LONG_PTR old = 0;
      // A failure and a stored 0 both return 0; only the last error tells them apart.
      return LocalValue(window, index, &old, set, width) ? old : 0;
    }
  }
}

// Tells the parents of a child being created or destroyed, up the chain,
// unless a window on the way asked not to.
void NotifyParents(HWND window, UINT event) {
  // The chain is collected first and the messages are sent after the Desktop is gone, so a handler
  // may change the tree without upsetting the walk.
  std::vector<HWND> parents;
  WPARAM wParam = 0;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return;
    wParam = MAKEWPARAM(event, r->id);
    // The test is on the lower window of each pair: WS_EX_NOPARENTNOTIFY on the child stops
    // everything, on its parent it stops only the steps above that parent.
    for (WindowRecord* cur = r; (cur->style & WS_CHILD) && !(cur->exStyle & WS_EX_NOPARENTNOTIFY);) {
      WindowRecord* p = d.Find(cur->parent);
      if (!p || IsRoot(*p)) break;
      parents.push_back(ToHwnd(p->handle));
      cur = p;
    }
  }
  for (HWND p : parents)
    if (auto w = Local(p)) Send(w, WM_PARENTNOTIFY, wParam, reinterpret_cast<LPARAM>(window));
}

}  // namespace

void SendSizeAndMove(const std::shared_ptr<Window>& w) {
  RECT client;
  WPARAM kind;
  {
    Desktop d;
    WindowRecord* r = d.Find(w->handle);
    if (!r) return;
    client = r->client;
    kind = SizeKind(r->style);
  }
  // Cleared before the messages, so a handler that shows or sizes the window doesn't find them
  // still owed.
  w->sizeMovePending = false;
  Send(w, WM_SIZE, kind, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  Send(w, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
}

// The shared pointer keeps the Window alive through a call even if a handler destroys it; the
// handle may still be dead by then. Takes the registry's lock, so it must not be called with that
// lock held.
std::shared_ptr<Window> Local(HWND window) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.windows.find(ToHandle(window));
  return it == r.windows.end() ? nullptr : it->second;
}

DWORD NotLocalError(HWND window) {
  Desktop d;
  return d.Find(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
}

std::vector<std::shared_ptr<Window>> LocalTopLevels() {
  std::vector<std::shared_ptr<Window>> out;
  Desktop d;
  // Local takes the registry's lock while the Desktop is open. Nothing in this file opens a
  // Desktop with that lock held, and new code should keep to the same order.
  for (WindowRecord* r : d.Children(Desktop::DesktopHandle()))
    if (IsLocalRecord(*r))
      if (auto w = Local(ToHwnd(r->handle))) out.push_back(w);
  return out;
}

LRESULT CallProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    // Copied under the lock and called without it. A procedure that replaces itself on the way
    // takes effect from the next message.
    proc = w->proc;
  }
  return proc ? proc(w->handle, message, wParam, lParam) : DefWindowProcW(w->handle, message, wParam, lParam);
}

void ForgetThreadWindows(DWORD tid) {
  // Handles are gathered first because Release takes the same lock and erases from the map being
  // walked. The windows get no WM_DESTROY or WM_NCDESTROY here.
  std::vector<HWND> mine;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& [handle, w] : r.windows)
      if (w->tid == tid) mine.push_back(w->handle);
  }
  for (HWND window : mine) Release(window);
}

}  // namespace plat::user

namespace plat {

bool SetDialogBaseUnits(HWND window, int x, int y) {
  auto w = user::Local(window);
  // Zero and below are refused because GetDialogBaseUnitsOf reads them as units that were never
  // set.
  if (!w || x <= 0 || y <= 0) return plat::Fail(ERROR_INVALID_PARAMETER, false);
  std::lock_guard<std::mutex> guard(user::Reg().lock);
  w->dialogBaseX = x;
  w->dialogBaseY = y;
  return true;
}

bool GetDialogBaseUnitsOf(HWND window, int* x, int* y) {
  auto w = user::Local(window);
  if (!w) return false;
  std::lock_guard<std::mutex> guard(user::Reg().lock);
  if (w->dialogBaseX <= 0) return false;
  *x = w->dialogBaseX;
  *y = w->dialogBaseY;
  return true;
}

}  // namespace plat

using namespace plat::user;
using plat::Fail;

extern "C" {

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  // The extra sizes are signed, and a negative cbWndExtra would turn into a huge allocation when a
  // window is made.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbClsExtra < 0)
    return Fail(ERROR_INVALID_PARAMETER, static_cast<ATOM>(0));
  if (IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  EnsureSystemClassesLocked(r);
  std::wstring key = plat::Upcase(wc->lpszClassName);
  // Names are compared in upper case and without regard to the instance, so a class can't take the
  // name of a system class either.
  if (r.classes.count(key)) return Fail(ERROR_CLASS_ALREADY_EXISTS, ATOM{0});
  if (r.nextAtom == 0xFFFF) return Fail(ERROR_NOT_ENOUGH_MEMORY, ATOM{0});
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->atom = r.nextAtom++;
  cls->info = *wc;
  // The name lives on in cls->name, and GetClassInfoExW fills the pointer in again for its caller.
  cls->info.lpszClassName = nullptr;  // the caller's text may go away
  cls->info.lpszMenuName = nullptr;
  r.classes[key] = cls;
  r.atoms[cls->atom] = cls;
  return cls->atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                 wc->hInstance, wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName,
                 wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  auto cls = FindClassLocked(r, className);
  // An unknown name, an unknown atom and a system class all give the same error.
  if (!cls || cls->system) return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  if (cls->windows > 0) return Fail(ERROR_CLASS_HAS_WINDOWS, FALSE);
  r.classes.erase(plat::Upcase(cls->name));
  r.atoms.erase(cls->atom);
  return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW wc) {
  if (!wc) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  auto cls = FindClassLocked(r, className);
  // A null instance asks for the system's classes only.
  if (!cls || (!instance && !cls->system)) return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  *wc = cls->info;
  wc->cbSize = sizeof(WNDCLASSEXW);
  // The stored pointer is null, so the caller gets back the name it passed in, or the atom if it
  // asked by atom.
  wc->lpszClassName = IS_INTRESOURCE(className) ? MAKEINTATOM(cls->atom) : className;
  return cls->atom;
}

int WINAPI GetClassNameW(HWND window, LPWSTR name, int size) {
  std::wstring cls;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    // The name is kept in the record, so this works for windows of other processes as well.
    cls = ClassNameOf(*r);
  }
  if (!name || size <= 0) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  int copied;
  CopyText(cls, name, size, copied);
  return copied;
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  EnsureQueue();
  std::shared_ptr<WindowClass> cls;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    cls = FindClassLocked(r, className);
  }
  if (!cls) return Fail(ERROR_CANNOT_FIND_WND_CLASS, HWND{nullptr});
  const bool child = (style & WS_CHILD) != 0;
  // A child's "menu" is its id; a top-level window's must be a menu.
  if (!child && menu && !IsMenu(menu)) return Fail(ERROR_INVALID_MENU_HANDLE, HWND{nullptr});
  const bool popup = (style & WS_POPUP) != 0;
  const auto& machine = plat::Machine();
  // The window starts hidden and in its normal state whatever was asked for. The three bits taken
  // out are acted on at the end, once the procedure has accepted the window.
  uint32_t fixedStyle = style & ~static_cast<uint32_t>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE), fixedEx = exStyle;
  FixStyles(fixedStyle, fixedEx);

  HWND window;
  {
    Desktop d;
    uint32_t parentHandle = Desktop::DesktopHandle(), ownerHandle = 0;
    if (parent == HWND_MESSAGE) {
      parentHandle = Desktop::MessageRootHandle();
    } else if (parent) {
      WindowRecord* p = d.Find(parent);
      if (!p) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
      if (child) {
        parentHandle = p->handle;
      } else {
        // The owner of a top-level window is always a top-level window; the
        // desktop owns nothing.
        p = RootOf(d, p);
        if (p->handle == Desktop::MessageRootHandle()) parentHandle = p->handle;
        else if (!IsRoot(*p)) ownerHandle = p->handle;
      }
    } else if (child) {
      // A child must have a parent, as there is no default one to give it.
      return Fail(ERROR_TLW_WITH_WSCHILD, HWND{nullptr});
    }
    if (x == CW_USEDEFAULT) {
      if (child || popup) {
        x = y = 0;
      } else {
        // Cascade new windows down the work area.
        int step = 26 * static_cast<int>(d.Children(Desktop::DesktopHandle()).size() % 8);
        x = machine.workArea.left + step;
        y = machine.workArea.top + step;
      }
    }
    // A default width sets the height too and ignores the one passed in; a work area of 1920 by
    // 1040 gives 1440 by 780. A default x does the same to y.
    if (width == CW_USEDEFAULT) {
      if (child || popup) {
        width = height = 0;
      } else {
        width = (machine.workArea.right - machine.workArea.left) * 3 / 4;
        height = (machine.workArea.bottom - machine.workArea.top) * 3 / 4;
      }
    }
    WindowRecord* rec = d.Allocate(parentHandle);
    if (!rec) return Fail(ERROR_NOT_ENOUGH_MEMORY, HWND{nullptr});
    rec->pid = SelfPid();
    rec->tid = GetCurrentThreadId();
    rec->owner = ownerHandle;
    rec->style = fixedStyle;
    rec->exStyle = fixedEx;
    // Negative sizes count as 0, so the rectangle is never inverted.
    rec->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    rec->normal = rec->rect;
    rec->minPosition = POINT{-1, -1};
    rec->maxPosition = POINT{-1, -1};
    // New children go to the bottom of their siblings, other windows on top
    // (so that a dialog's controls keep the template's order).
    rec->z = d.NextZ();
    // One below the lowest sibling: with siblings at 5 and 7 the new child gets 4.
    if (!IsTopLevel(*rec))
      for (WindowRecord* sibling : d.Children(parentHandle))
        if (sibling != rec) rec->z = std::min(rec->z, sibling->z - 1);
    rec->id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(menu));
    rec->client = ClientFor(*rec, rec->rect);
    SetClassName(*rec, cls->name);
    // Only the handle leaves this block; the record has to be found again each time.
    window = ToHwnd(rec->handle);
  }
  auto w = std::make_shared<Window>();
  w->handle = window;
  w->tid = GetCurrentThreadId();
  w->cls = cls;
  // Each window has its own copy, so replacing it with GWLP_WNDPROC leaves the class and its other
  // windows as they are.
  w->proc = cls->info.lpfnWndProc;
  w->instance = instance;
  w->extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
  if (cls->atom == kDialogAtom) {
    LONG units = GetDialogBaseUnits();
    w->dialogBaseX = LOWORD(units);
    w->dialogBaseY = HIWORD(units);
  }
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    // Must come before the first message: the default procedure finds the text and the icons
    // through Local.
    r.windows[ToHandle(window)] = w;
    ++cls->windows;
  }

  // A window that can be sized is asked for its sizes first, and kept to them.
  if (TakesMinMaxInfo(fixedStyle)) {
    KeepToTrackingSize(MinMaxInfoOf(window), width, height);
    Desktop d;
    if (WindowRecord* rec = d.Find(window)) {
      rec->rect = rec->normal = RECT{x, y, x + width, y + height};
      rec->client = ClientFor(*rec, rec->rect);
    }
  }
  // The creation messages see the style as the caller asked for it, though the record doesn't have
  // these three bits yet.
  const auto createStyle = static_cast<LONG>(fixedStyle | (style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE)));
  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, createStyle, windowName, className, fixedEx};
  // A refusal at this stage sends WM_NCDESTROY alone, without WM_DESTROY, since WM_CREATE was
  // never sent.
  if (!CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    CallProc(w, WM_NCDESTROY, 0, 0);
    Release(window);
    return nullptr;
  }
  // The client area, in the parent's client coordinates as every rectangle.
  RECT client;
  {
    Desktop d;
    WindowRecord* rec = d.Find(window);
    // The procedure may have destroyed the window and still returned TRUE.
    if (!rec) return nullptr;
    client = rec->rect;
  }
  // With wParam FALSE, lParam is a plain RECT: it goes in as the window's rectangle and comes back
  // as the client area.
  CallProc(w, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  {
    Desktop d;
    if (WindowRecord* rec = d.Find(window)) rec->client = client;
  }
  // By now the window counts as created, so a refusal goes through the full DestroyWindow.
  if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  if (!IsWindow(window)) return nullptr;
  // A child hears of its size at once; a top-level window when first shown.
  if (child) SendSizeAndMove(w);
  else w->sizeMovePending = true;
  // If both bits are given, maximising wins.
  if (style & (WS_MAXIMIZE | WS_MINIMIZE))
    ShowState(window, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOWMINNOACTIVE, true);
  if (child) NotifyParents(window, WM_CREATE);
  if (!IsWindow(window)) return nullptr;
  // Showing comes last, so the window is complete, with its parents notified, before it is seen.
  if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
  return window;
}

BOOL WINAPI DestroyWindow(HWND window) {
  auto w = Local(window);
  if (!w) {
    Desktop d;
    WindowRecord* r = d.Find(window);
    return Fail(!r ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED, FALSE);
  }
  // Only the thread that created a window may destroy it, even within the same process.
  if (w->tid != GetCurrentThreadId()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // A handler that calls DestroyWindow again for the same window, for instance from WM_DESTROY,
  // must not start a second round.
  if (w->destroying) return TRUE;
  w->destroying = true;

  // Sent while the window and its record still exist, so parents can look at it.
  NotifyParents(window, WM_DESTROY);
  if (IsWindowVisible(window)) {
    Send(w, WM_SHOWWINDOW, FALSE, 0);
    Move(window, WINDOWPOS{window, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE});
  }
  ActivateOther(window);

  // Owned windows go first; those of other threads or processes lose their owner.
  std::vector<HWND> owned;
  {
    Desktop d;
    for (WindowRecord* r : d.Children(Desktop::DesktopHandle())) {
      // Children of the desktop are searched because owned windows are top-level: ownership is not
      // part of the parent tree. Clearing the owner of the ones left standing keeps them from
      // naming a freed record.
      if (r->owner != ToHandle(window)) continue;
      if (IsLocalRecord(*r) && r->tid == w->tid) owned.push_back(ToHwnd(r->handle));
      else r->owner = 0;
    }
  }
  for (HWND o : owned) DestroyWindow(o);

  std::vector<uint32_t> tree;
  {
    Desktop d;
    // Collected only now, as the handlers called above may have added or removed children.
    CollectTree(d, ToHandle(window), tree);
  }
  for (uint32_t h : tree) {
    if (auto each = Local(ToHwnd(h))) {
      // Marks descendants too, so a handler that destroys its own child at this point gets TRUE
      // and nothing is torn down twice.
      each->destroying = true;
      Send(each, WM_DESTROY, 0, 0);
    }
  }
  // Children before parents, and each record is freed straight after its WM_NCDESTROY. A parent
  // therefore still exists when its children receive their last message.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    if (auto each = Local(ToHwnd(*it))) Send(each, WM_NCDESTROY, 0, 0);
    Release(ToHwnd(*it));
  }
  return TRUE;
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Painting messages are offered to DefaultPaint first; the switch sees only what it leaves.
  if (LRESULT painted; plat::DefaultPaint(window, message, wParam, lParam, &painted)) return painted;
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // Calls this function directly, so the window procedure gets no WM_SETTEXT for its first
      // title. A name that is a resource number is skipped, as it can't be read as text.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(cs->lpszName));
      return TRUE;
    }
    case WM_SETTEXT: {
      auto w = Local(window);
      if (!w) return FALSE;
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      std::wstring value = text ? text : L"";
      {
        std::lock_guard<std::mutex> guard(Reg().lock);
        // The text is kept twice: here for WM_GETTEXT, and in the record, where GetWindowTextW
        // finds it for another process's window.
        w->text = value;
      }
      Desktop d;
      if (WindowRecord* r = d.Find(window)) SetText(*r, value);
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      auto w = Local(window);
      if (!w) return 0;
      std::wstring text;
      {
        std::lock_guard<std::mutex> guard(Reg().lock);
        text = w->text;
      }
      if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      int copied;
      CopyText(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam), copied);
      return copied;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_NCCALCSIZE: {
      if (!lParam) return 0;
      // Either way the rectangle is changed in place; with wParam TRUE it is the first of the
      // three in the structure.
      RECT* rect = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      Desktop d;
      if (WindowRecord* r = d.Find(window)) *rect = ClientFor(*r, *rect);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // A window that can be sized is kept to its tracking sizes.
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp || (wp->flags & SWP_NOSIZE)) return 0;
      LONG style = GetWindowLongW(window, GWL_STYLE);
      if (!TakesMinMaxInfo(static_cast<uint32_t>(style)) || (style & (WS_MINIMIZE | WS_MAXIMIZE))) return 0;
      // Corrects cx and cy in the caller's structure, which is how the limit reaches the move in
      // progress.
      KeepToTrackingSize(MinMaxInfoOf(window), wp->cx, wp->cy);
      return 0;
    }
    // WM_MOVE and WM_SIZE are made here, so a procedure that keeps this message to itself gets
    // neither.
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      auto w = Local(window);
      if (!wp || !w) return 0;
      RECT client{};
      LONG style = 0;
      {
        Desktop d;
        WindowRecord* r = d.Find(window);
        if (!r) return 0;
        client = r->client;
        style = static_cast<LONG>(r->style);
      }
      if (!(wp->flags & SWP_NOCLIENTMOVE)) Send(w, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
      // A change of state sends WM_SIZE even when the client area stays the same, because its
      // wParam tells the new state.
      if (!(wp->flags & SWP_NOCLIENTSIZE) || (wp->flags & SWP_STATECHANGED))
        Send(w, WM_SIZE, SizeKind(static_cast<uint32_t>(style)),
             MAKELPARAM(client.right - client.left, client.bottom - client.top));
      // The messages owed since creation have now been sent, or were replaced by these.
      if (!(wp->flags & SWP_NOCLIENTMOVE) || !(wp->flags & SWP_NOCLIENTSIZE)) w->sizeMovePending = false;
      return 0;
    }
    case WM_SHOWWINDOW: {
      // An owned window hides while its owner is minimised and comes back
      // with it.
      if (lParam != SW_PARENTCLOSING && lParam != SW_PARENTOPENING) return 0;
      bool hide = !wParam, act = false;
      {
        Desktop d;
        WindowRecord* r = d.Find(window);
        if (!r || IsRoot(*r) || !(r->style & WS_POPUP)) return 0;
        // Only popups that were visible are marked, so one that was already hidden stays hidden
        // when the owner comes back.
        if (hide && (r->style & WS_VISIBLE)) {
          act = true;
          r->hiddenByOwner = 1;
        }
        if (!hide && r->hiddenByOwner) {
          act = true;
          r->hiddenByOwner = 0;
        }
      }
      if (act)
        Move(window, WINDOWPOS{window, nullptr, 0, 0, 0, 0,
                               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                                   static_cast<UINT>(hide ? SWP_HIDEWINDOW : SWP_SHOWWINDOW)});
      return 0;
    }
    case WM_NCACTIVATE:
    case WM_QUERYOPEN:
      return TRUE;
    case WM_ACTIVATE:
      // A nonzero high word means the window is minimised, and it then doesn't take the focus.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) TakeFocusOnActivate(window);
      return 0;
    case WM_SETREDRAW: {
      // Redrawing off is a window marked hidden without any sequence.
      Desktop d;
      WindowRecord* r = d.Find(window);
      if (r && !IsRoot(*r)) r->style = wParam ? r->style | WS_VISIBLE : r->style & ~static_cast<uint32_t>(WS_VISIBLE);
      return 0;
    }
    case WM_SETICON:
    case WM_GETICON: {
      auto w = Local(window);
      if (!w) return 0;
      std::lock_guard<std::mutex> guard(Reg().lock);
      if (message == WM_GETICON) {
        // Prefers the small icon and falls back to the big one.
        if (wParam == ICON_SMALL2) return reinterpret_cast<LRESULT>(w->icons[0] ? w->icons[0] : w->icons[1]);
        return wParam <= ICON_BIG ? reinterpret_cast<LRESULT>(w->icons[wParam]) : 0;
      }
      // wParam is the index into icons, so anything above ICON_BIG would reach past the array.
      if (wParam > ICON_BIG) return 0;
      HICON old = w->icons[wParam];
      w->icons[wParam] = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    default: {
      bool handled;
      LRESULT r = DefInputProc(window, message, wParam, lParam, &handled);
      return handled ? r : 0;
    }
  }
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == HWND_BROADCAST) {
    // The list holds its own references, so windows that appear or go while handlers run don't
    // disturb the loop.
    for (auto& w : LocalTopLevels()) Send(w, message, wParam, lParam);
    // Other processes' windows take what crosses: numbers only.
    if (!CarriesPointer(message, wParam, lParam))
      for (HWND other : OtherProcessesTopLevels()) SendElsewhere(other, message, wParam, lParam);
    return 0;
  }
  if (auto w = Local(window)) return Send(w, message, wParam, lParam);
  return SendElsewhere(window, message, wParam, lParam);
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) { return WindowValue(window, index, nullptr, sizeof(LONG_PTR)); }

LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  return WindowValue(window, index, &value, sizeof(LONG_PTR));
}

LONG WINAPI GetWindowLongW(HWND window, int index) {
  // Asks for 4 bytes only, so it can read the last LONG of the extra bytes; pointer values are cut
  // to 32 bits.
  return static_cast<LONG>(WindowValue(window, index, nullptr, sizeof(LONG)));
}

LONG WINAPI SetWindowLongW(HWND window, int index, LONG value) {
  LONG_PTR v = value;
  return static_cast<LONG>(WindowValue(window, index, &v, sizeof(LONG)));
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int size) {
  // Emptied first, so the caller has a terminated string even when the call fails.
  if (text && size > 0) *text = 0;
  if (auto w = Local(window)) {
    if (!text || size <= 0) return 0;
    // A window of this process is asked through its procedure, which may make up its own text. For
    // other processes the stored copy is read below without sending anything.
    return static_cast<int>(Send(w, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
  }
  std::wstring value;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    value = TextOf(*r);
  }
  int copied;
  CopyText(value, text, size, copied);
  return copied;
}

int WINAPI GetWindowTextLengthW(HWND window) {
  if (auto w = Local(window)) return static_cast<int>(Send(w, WM_GETTEXTLENGTH, 0, 0));
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  return static_cast<int>(r->textLength);
}

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
  if (auto w = Local(window)) return Send(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
  return Fail(NotLocalError(window), FALSE);
}

int WINAPI GetDlgCtrlID(HWND window) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  // For a top-level window the id field holds its menu value, so 0 is returned instead.
  return (r->style & WS_CHILD) ? static_cast<int>(r->id) : 0;
}

HWND WINAPI GetDesktopWindow() { return ToHwnd(Desktop::DesktopHandle()); }

HWND WINAPI SetParent(HWND window, HWND parent) {
  uint32_t old, target;
  bool visible;
  RECT rect;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    if (IsRoot(*r)) return Fail(ERROR_ACCESS_DENIED, HWND{nullptr});
    // 0 here means an ordinary parent that still has to be looked up.
    target = !parent ? Desktop::DesktopHandle() : parent == HWND_MESSAGE ? Desktop::MessageRootHandle() : 0;
    if (!target) {
      WindowRecord* p = d.Find(parent);
      if (!p) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
      // A window can't go under itself or one of its own children.
      for (WindowRecord* up = p; up && !IsRoot(*up); up = d.Find(up->parent))
        if (up == r) return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
      target = p->handle;
    }
    old = r->parent;
    visible = (r->style & WS_VISIBLE) != 0;
    rect = r->rect;
  }
  // Hidden from the old parent, shown on top of the new one's children at
  // the same place in its client area.
  const UINT quiet = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  if (visible) Move(window, WINDOWPOS{window, nullptr, 0, 0, 0, 0, quiet | SWP_HIDEWINDOW});
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    // Hiding runs handlers, and one of them may have destroyed the window.
    if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    d.Reparent(r, target);
  }
  // Left and top are used again as plain numbers, now counted from the new parent's client area.
  Move(window, WINDOWPOS{window, HWND_TOP, rect.left, rect.top, 0, 0,
                         SWP_NOSIZE | SWP_NOACTIVATE | static_cast<UINT>(visible ? SWP_SHOWWINDOW : 0)});
  return ToHwnd(old);
}

BOOL WINAPI IsWindow(HWND window) {
  Desktop d;
  return d.Find(window) ? TRUE : FALSE;
}

BOOL WINAPI IsChild(HWND parent, HWND window) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  // Stops at the first window without WS_CHILD, so owners don't count as parents; a window is not
  // its own child.
  while (r && (r->style & WS_CHILD)) {
    if (r->parent == ToHandle(parent)) return TRUE;
    r = d.Find(r->parent);
  }
  return FALSE;
}

HWND WINAPI GetParent(HWND window) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
  if (r->style & WS_CHILD) return ToHwnd(r->parent);
  // An owned window without WS_POPUP gives null, with no error set; GW_OWNER finds its owner.
  if ((r->style & WS_POPUP) && r->owner) return ToHwnd(r->owner);
  return nullptr;
}

HWND WINAPI GetAncestor(HWND window, UINT flags) {
  if (flags == GA_ROOTOWNER) {
    // Up through parents and owners; a chain is never longer than the desktop.
    HWND root = GetAncestor(window, GA_ROOT);
    for (uint32_t steps = 0; root && steps < kSlots; ++steps) {
      HWND up = GetParent(root);
      if (!up) break;
      root = GetAncestor(up, GA_ROOT);
    }
    return root;
  }
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
  if (IsRoot(*r)) return nullptr;
  switch (flags) {
    case GA_PARENT: return ToHwnd(r->parent);
    case GA_ROOT:
      while (!IsTopLevel(*r)) {
        WindowRecord* p = d.Find(r->parent);
        if (!p) break;
        r = p;
      }
      return ToHwnd(r->handle);
    default: return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
  }
}

HWND WINAPI GetWindow(HWND window, UINT command) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
  switch (command) {
    case GW_OWNER: return ToHwnd(r->owner);
    case GW_CHILD: {
      auto children = d.Children(r->handle);
      return children.empty() ? nullptr : ToHwnd(children.front()->handle);
    }
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      // The desktop has no siblings.
      if (r->handle == Desktop::DesktopHandle()) return nullptr;
      auto siblings = d.Children(r->parent);
      if (siblings.empty()) return nullptr;
      if (command == GW_HWNDFIRST) return ToHwnd(siblings.front()->handle);
      if (command == GW_HWNDLAST) return ToHwnd(siblings.back()->handle);
      auto it = std::find(siblings.begin(), siblings.end(), r);
      if (it == siblings.end()) return nullptr;
      if (command == GW_HWNDNEXT) return ++it == siblings.end() ? nullptr : ToHwnd((*it)->handle);
      return it == siblings.begin() ? nullptr : ToHwnd((*--it)->handle);
    }
    case GW_ENABLEDPOPUP: return nullptr;
    default: return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
  }
}

HWND WINAPI GetTopWindow(HWND window) { return GetWindow(window ? window : GetDesktopWindow(), GW_CHILD); }

BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM param) {
  if (!callback) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<uint32_t> handles;
  {
    Desktop d;
    for (WindowRecord* r : d.Children(Desktop::DesktopHandle())) handles.push_back(r->handle);
  }
  // Works from a copy of the handles, so the callback may create or destroy windows; those gone
  // since are skipped. Returns FALSE as soon as the callback does.
  for (uint32_t h : handles)
    if (IsWindow(ToHwnd(h)) && !callback(ToHwnd(h), param)) return FALSE;
  return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param) {
  if (!parent) return EnumWindows(callback, param);
  if (!callback) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<uint32_t> tree;
  {
    Desktop d;
    if (!d.Find(parent)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    CollectTree(d, ToHandle(parent), tree);
  }
  // Starts at 1 because CollectTree puts the parent itself first.
  for (size_t i = 1; i < tree.size(); ++i)
    if (IsWindow(ToHwnd(tree[i])) && !callback(ToHwnd(tree[i]), param)) return FALSE;
  return TRUE;
}

BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM param) {
  if (!callback) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<uint32_t> handles;
  {
    Desktop d;
    for (WindowRecord* r : d.Children(Desktop::DesktopHandle()))
      if (r->tid == threadId) handles.push_back(r->handle);
  }
  // A thread without top-level windows also gives FALSE, just like a callback that stopped the
  // walk.
  if (handles.empty()) return FALSE;
  for (uint32_t h : handles)
    if (IsWindow(ToHwnd(h)) && !callback(ToHwnd(h), param)) return FALSE;
  return TRUE;
}

HWND WINAPI FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  std::wstring wanted = ClassKey(className);
  Desktop d;
  uint32_t p = !parent ? Desktop::DesktopHandle()
               : parent == HWND_MESSAGE ? Desktop::MessageRootHandle()
                                        : ToHandle(parent);
  if (parent && parent != HWND_MESSAGE && !d.Find(parent)) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
  auto children = d.Children(p);
  auto it = children.begin();
  if (childAfter) {
    // The window to start after must be a direct child of the parent, or the search fails. Passing
    // the last match back in finds the next one.
    it = std::find_if(children.begin(), children.end(),
                      [&](const WindowRecord* r) { return r->handle == ToHandle(childAfter); });
    if (it == children.end()) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    ++it;
  }
  for (; it != children.end(); ++it) {
    // A null class or title matches everything. Both are compared without regard to case, and the
    // title comes from the record, so no window is sent a message.
    if (className && plat::Upcase(ClassNameOf(**it)) != wanted) continue;
    if (windowName && !SameText(TextOf(**it), windowName)) continue;
    return ToHwnd((*it)->handle);
  }
  return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  return FindWindowExW(nullptr, nullptr, className, windowName);
}

DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  Desktop d;
  WindowRecord* r = d.Find(window);
  if (!r) return Fail(ERROR_INVALID_WINDOW_HANDLE, DWORD{0});
  if (processId) *processId = static_cast<DWORD>(r->pid);
  return r->tid;
}

}  // extern "C"

namespace plat {

bool AnnounceVolumeChange(wchar_t drive, bool arrived) {
  wchar_t letter = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(drive)));
  if (letter < L'A' || letter > L'Z') return plat::Fail(ERROR_INVALID_PARAMETER, false);
  // One bit stands for each drive, from A at bit 0: drive C gives 1 << 2 = 4.
  DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << (letter - L'A'), 0};
  // Only top-level windows of this process are told.
  for (auto& w : user::LocalTopLevels())
    user::Send(w, WM_DEVICECHANGE, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
               reinterpret_cast<LPARAM>(&volume));
  return true;
}

}  // namespace plat
