// Menus: menu objects, the system menu and the modal loop of a tracked popup.
#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "plat/window.h"
#include "windows.h"

namespace plat::user {
namespace {

// Keeps menus as lists of items in one table keyed by handle, and runs the modal loops that let
// the user pick from a popup or a menu bar. The exported functions look up and edit that table
// under a single lock. Tracking works on a copy of the items instead, so no lock is held while the
// owner window is sent messages. A menu bar is laid out afresh from the window's menu whenever it
// is painted, hit-tested or opened, and its loop opens one popup after another as the user moves
// along it. Choosing an item ends the loop with its id, which goes back to the caller or is posted
// as WM_COMMAND once the closing notifications are sent.
struct Item {
  UINT type = MFT_STRING;  // MFT_STRING, MFT_SEPARATOR, MFT_OWNERDRAW
  UINT state = 0;          // MFS_GRAYED, MFS_CHECKED, MFS_DEFAULT
  UINT id = 0;
  HMENU sub = nullptr;
  std::wstring text;
  ULONG_PTR data = 0;
};

// Submenus are held by handle, not by value, so a menu's items can outlive the submenu they name;
// each use looks the handle up again.
struct Menu {
  bool popup = false;
  std::vector<Item> items;
};

// MakeMenu adds 4 before handing a handle out, so the first one is 0x7C000004. Handles must fit in
// 32 bits, because GetMenu reads them back through a uint32_t.
constexpr uintptr_t kMenuBase = 0x7C000000;

// All of it is guarded by `lock`, which is not recursive: code that holds it must not call the
// exported menu functions, since they take it themselves.
struct Menus {
  std::mutex lock;
  std::unordered_map<uintptr_t, Menu> menus;
  std::unordered_map<HWND, HMENU> system;  // each window's system menu
  uintptr_t next = kMenuBase;
  // The popup being tracked, for GetMenuItemRect.
  HMENU tracked = nullptr;
  HWND trackedWindow = nullptr;
  // Indexed by item position, like the item list of the tracked popup; empty while none is up.
  std::vector<RECT> trackedRects;  // in the popup's client area
};

// Allocated once and not freed, so menu calls made while static objects are being destroyed still
// find the table.
Menus& M() {
  static auto* m = new Menus;
  return *m;
}

// The caller holds the lock and must not use the pointer after letting go of it, or after the menu
// is erased. An unknown, null or destroyed handle gives null.
Menu* FindLocked(HMENU menu) {
  auto it = M().menus.find(reinterpret_cast<uintptr_t>(menu));
  return it == M().menus.end() ? nullptr : &it->second;
}

// The counter only moves forward, so a destroyed menu's handle isn't handed to the next menu, and
// a stale one is simply not found.
HMENU MakeMenu(bool popup) {
  std::lock_guard<std::mutex> guard(M().lock);
  uintptr_t h = (M().next += 4);
  M().menus[h].popup = popup;
  return reinterpret_cast<HMENU>(h);
}

// The item named by command (searching submenus) or by position; the lock held.
Item* ItemLocked(HMENU menu, UINT item, bool byPosition, Menu** owner = nullptr, int* index = nullptr) {
  Menu* m = FindLocked(menu);
  if (!m) return nullptr;
  // A position counts in this menu alone and never descends into submenus.
  if (byPosition) {
    if (item >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = static_cast<int>(item);
    return &m->items[item];
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    // Items that open a submenu and separators can't be found by command, only by position. The
    // search goes depth first in item order, so of two items with the same id the earlier one
    // wins.
    if (!it.sub && it.id == item && it.type != MFT_SEPARATOR) {
      if (owner) *owner = m;
      if (index) *index = static_cast<int>(i);
      return &it;
    }
    // The recursion passes `owner` and `index` on, so they name the submenu that directly holds
    // the item and its place there, not the menu the search began in.
    if (it.sub)
      if (Item* inner = ItemLocked(it.sub, item, false, owner, index)) return inner;
  }
  return nullptr;
}

// An item from the flags of AppendMenuW and ModifyMenuW.
bool ItemFromFlags(UINT flags, UINT_PTR idOrSub, LPCWSTR text, Item& out) {
  // Refused before `out` is touched; the error is set here, so callers just return their own
  // failure value.
  if (flags & MF_BITMAP) return plat::Fail(ERROR_NOT_SUPPORTED, false);
  out = Item{};
  // The separator flag wins over owner-draw, and without either the item is text.
  out.type = (flags & MF_SEPARATOR) ? MFT_SEPARATOR : (flags & MF_OWNERDRAW) ? MFT_OWNERDRAW : MFT_STRING;
  out.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  // The same argument is a submenu's handle or a command id depending on MF_POPUP, so an item made
  // here has one or the other and the unused field stays zero.
  if (flags & MF_POPUP)
    out.sub = reinterpret_cast<HMENU>(idOrSub);
  else
    out.id = static_cast<UINT>(idOrSub);
  // For an owner-drawn item the text argument is the owner's own value: it is stored as it is,
  // handed back in WM_MEASUREITEM and WM_DRAWITEM, and not read as a string.
  if (out.type == MFT_OWNERDRAW)
    out.data = reinterpret_cast<ULONG_PTR>(text);
  else if (out.type == MFT_STRING && text)
    out.text = text;
  return true;
}

void DestroyLocked(HMENU menu) {
  Menu* m = FindLocked(menu);
  if (!m) return;
  // The submenu handles are gathered first because the erase frees the item list. Erasing before
  // the recursion also ends it if a submenu is shared or leads back here: the second visit finds
  // no menu and returns.
  std::vector<HMENU> subs;
  for (const Item& it : m->items)
    if (it.sub) subs.push_back(it.sub);
  M().menus.erase(reinterpret_cast<uintptr_t>(menu));
  for (HMENU s : subs) DestroyLocked(s);
}

// Call it without the lock, which CreatePopupMenu and AppendMenuW each take.
HMENU DefaultSystemMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, SC_RESTORE, L"&Restore");
  AppendMenuW(menu, MF_STRING, SC_MOVE, L"&Move");
  AppendMenuW(menu, MF_STRING, SC_SIZE, L"&Size");
  AppendMenuW(menu, MF_STRING, SC_MINIMIZE, L"Mi&nimize");
  AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, L"Ma&ximize");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
  return menu;
}

// The upper-cased letter after the first single '&', or 0 without one. A doubled '&' is a literal
// character and is skipped as a pair: "Fish && &Chips" gives C. An '&' at the very end has no
// letter after it and doesn't count.
wchar_t MnemonicOf(const std::wstring& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(std::towupper(text[i + 1]));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Tracking a popup.

struct Tracking {
  // Track fills the first four fields by position, so their order matters.
  HMENU menu;
  HWND owner;
  HWND popup = nullptr;
  UINT flags;
  // A copy taken when the popup opens; `rects` runs parallel to it, and `hot` indexes both.
  std::vector<Item> items;
  std::vector<RECT> rects;  // in the popup's client area
  int hot = -1;
  UINT chosen = 0;
  bool done = false;
  int barIndex = -1;                    // the menu bar item it drops from, or -1
  int step = 0;                         // from a bar: how far Left, Right or the mouse moved along it
  std::function<int(POINT)> barItemAt;  // the bar item under a screen point, or -1
};

// Items that fail this can still be highlighted; Choose ignores them, so the menu stays up.
bool Choosable(const Item& it) { return it.type != MFT_SEPARATOR && !it.sub && !(it.state & MFS_GRAYED); }

// Only owner-drawn items send WM_DRAWITEM. The selected state comes from t.hot, so a caller must
// set that before it draws.
void Draw(Tracking& t, int index, UINT action) {
  const Item& it = t.items[static_cast<size_t>(index)];
  if (it.type != MFT_OWNERDRAW) return;
  UINT state = (index == t.hot ? ODS_SELECTED : 0) | ((it.state & MFS_GRAYED) ? ODS_GRAYED : 0) |
               ((it.state & MFS_CHECKED) ? ODS_CHECKED : 0);
  DRAWITEMSTRUCT dis{
      ODT_MENU, 0, it.id, action, state, reinterpret_cast<HWND>(t.menu), nullptr, t.rects[static_cast<size_t>(index)],
      it.data};
  SendMessageW(t.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
}

void Select(Tracking& t, int index) {
  if (index == t.hot) return;
  int old = t.hot;
  // Changed before either item is drawn, so the old one is drawn without ODS_SELECTED and the new
  // one with it.
  t.hot = index;
  if (old >= 0) Draw(t, old, ODA_SELECT);
  if (index < 0) return;
  Draw(t, index, ODA_SELECT);
  if (t.flags & TPM_NONOTIFY) return;
  const Item& it = t.items[static_cast<size_t>(index)];
  UINT flags = MF_HILITE | (it.state & (MFS_GRAYED | MFS_CHECKED)) | (it.sub ? MF_POPUP : 0) |
               (it.type == MFT_OWNERDRAW ? MF_OWNERDRAW : 0) | (it.type == MFT_SEPARATOR ? MF_SEPARATOR : 0);
  // WM_MENUSELECT names an item that opens a submenu by its position and any other by its id.
  WORD idOrIndex = static_cast<WORD>(it.sub ? static_cast<UINT>(index) : it.id);
  SendMessageW(t.owner, WM_MENUSELECT, MAKEWPARAM(idOrIndex, flags), reinterpret_cast<LPARAM>(t.menu));
}

// Takes -1 for no item, so callers can pass ItemAt's result or t.hot unchecked.
void Choose(Tracking& t, int index) {
  if (index < 0 || !Choosable(t.items[static_cast<size_t>(index)])) return;
  t.chosen = t.items[static_cast<size_t>(index)].id;
  t.done = true;
}

// Left and top edges are inside, right and bottom outside, so a point on the border of two items
// belongs to the lower one. The margin round the items gives -1.
int ItemAt(const Tracking& t, POINT client) {
  for (size_t i = 0; i < t.rects.size(); ++i) {
    const RECT& r = t.rects[i];
    if (client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

// A key while the menu is up.
void Key(Tracking& t, UINT vk) {
  const int n = static_cast<int>(t.items.size());
  switch (vk) {
    case VK_DOWN:
    case VK_UP: {
      int step = vk == VK_DOWN ? 1 : -1;
      for (int k = 1; k <= n; ++k) {
        // Wraps round the list, with n * 2 added to keep the remainder from going negative. Of 4
        // items with 3 highlighted, Down gives (3 + 1 + 8) % 4 = 0; with 0 highlighted, Up gives
        // (0 - 1 + 8) % 4 = 3. With nothing highlighted, the starting points -1 and 0 make Down
        // land on the first item and Up on the last. Separators are passed over by trying the next
        // k.
        int i = ((t.hot < 0 ? (step > 0 ? -1 : 0) : t.hot) + step * k + n * 2) % n;
        if (t.items[static_cast<size_t>(i)].type != MFT_SEPARATOR) {
          Select(t, i);
          break;
        }
      }
      return;
    }
    case VK_RETURN:
      Choose(t, t.hot);
      return;
    case VK_LEFT:
    case VK_RIGHT:
      // Only a popup dropped from a bar has neighbours. It closes with nothing chosen, and the
      // step tells TrackBar which popup to open next.
      if (t.barIndex >= 0) {
        t.step = vk == VK_LEFT ? -1 : 1;
        t.done = true;
      }
      return;
    case VK_ESCAPE:
    case VK_MENU:
      t.done = true;
      return;
    default:
      break;
  }
  wchar_t ch = static_cast<wchar_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR));
  if (!ch) return;
  for (int i = 0; i < n; ++i) {
    const Item& it = t.items[static_cast<size_t>(i)];
    // The first text item with this letter takes the key. If it is greyed, Choose does nothing, so
    // it is highlighted and the menu stays open.
    if (it.type == MFT_STRING && MnemonicOf(it.text) == static_cast<wchar_t>(std::towupper(ch))) {
      Select(t, i);
      Choose(t, i);
      return;
    }
  }
  // Owner-drawn items have no text: the owner says which one the key means.
  LRESULT r = SendMessageW(t.owner, WM_MENUCHAR, MAKEWPARAM(ch, MF_POPUP), reinterpret_cast<LPARAM>(t.menu));
  // The reply holds the item's position in its low word and the action in its high word:
  // 0x00020001 highlights and chooses the item at position 1. A position past the end is ignored.
  int index = LOWORD(r);
  if (HIWORD(r) == 2 && index < n) {  // MNC_EXECUTE
    Select(t, index);
    Choose(t, index);
  } else if (HIWORD(r) == 3 && index < n) {  // MNC_SELECT
    Select(t, index);
  }
}

// True claims the message for the menu, false leaves it to the modal loop. Key releases and
// characters are claimed without effect because the key press has already done the work.
bool Filter(Tracking& t, const MSG& m) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      Key(t, static_cast<UINT>(m.wParam));
      return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      return true;
    default:
      break;
  }
  if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST) return false;
  if (m.hwnd != t.popup) return true;  // mouse input elsewhere is the menu's while it is up
  // The words are read as signed, because captured mouse input can lie left of or above the popup:
  // 0xFFFB is -5, not 65531.
  POINT p{static_cast<SHORT>(LOWORD(m.lParam)), static_cast<SHORT>(HIWORD(m.lParam))};
  if (m.message == WM_MOUSEMOVE && t.barItemAt) {
    // The mouse on another item of the bar opens that item's menu instead.
    POINT screen = p;
    ClientToScreen(t.popup, &screen);
    int other = t.barItemAt(screen);
    if (other >= 0 && other != t.barIndex) {
      // The distance along the bar, which TrackBar adds to its own index: from item 1 to item 3
      // the step is 2, from 3 back to 0 it is -3.
      t.step = other - t.barIndex;
      t.done = true;
      return true;
    }
  }
  int at = ItemAt(t, p);
  const bool right = (t.flags & TPM_RIGHTBUTTON) != 0;
  switch (m.message) {
    case WM_MOUSEMOVE:
      Select(t, at);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // The capture set in Track brings presses outside the popup here with the popup as their
      // window. Presses on an item do nothing yet, since the choice is made on release.
      if (at < 0) t.done = true;  // a click outside closes the menu
      break;
    case WM_LBUTTONUP:
      // A release away from the items gives -1 and is ignored, so letting go of the button that
      // opened the menu doesn't close it.
      Choose(t, at);
      break;
    case WM_RBUTTONUP:
      if (right) Choose(t, at);
      break;
    default:
      break;
  }
  return true;
}

LRESULT CALLBACK PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A click on the popup must not activate it, so the owner stays the active window while its menu
  // is up.
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakePopup(int x, int y, int width, int height) {
  // The static makes the class registration happen once, at the first popup.
  static const ATOM cls = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_SAVEBITS | CS_DBLCLKS;
    wc.lpfnWndProc = &PopupProc;
    wc.lpszClassName = L"#32768";
    return RegisterClassExW(&wc);
  }();
  (void)cls;
  HWND popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"#32768", L"", WS_POPUP | WS_BORDER, x, y, width,
                               height, nullptr, nullptr, nullptr, nullptr);
  // Shown without activation, for the same reason as in PopupProc.
  if (popup) SetWindowPos(popup, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  return popup;
}

// Runs a popup; from a menu bar (barIndex >= 0) the bar's loop sends the
// loop's own messages and *step says how far Left, Right or the mouse went.
UINT Track(HMENU menu, UINT flags, int x, int y, HWND owner, int barIndex = -1, int* step = nullptr,
           std::function<int(POINT)> barItemAt = {}) {
  Tracking t{menu, owner, nullptr, flags};
  t.barIndex = barIndex;
  t.barItemAt = std::move(barItemAt);
  const bool notify = !(flags & TPM_NONOTIFY);
  const bool ownLoop = barIndex < 0;
  // The owner hears of the popup before its items are copied below, so changes it makes to the
  // menu while handling WM_INITMENUPOPUP are shown.
  if (notify) {
    if (ownLoop) SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 MAKELPARAM(static_cast<WORD>(ownLoop ? 0 : barIndex), FALSE));
  }
  {
    // The lock covers the copy alone: the messages sent from here on may make the owner call menu
    // functions, which take it. A menu destroyed in the meantime leaves the list empty.
    std::lock_guard<std::mutex> guard(M().lock);
    Menu* m = FindLocked(menu);
    if (m) t.items = m->items;
  }
  // Each item's size: owner-drawn ones are measured by the owner.
  int width = 0, top = 3;
  std::vector<std::pair<int, int>> sizes;
  for (const Item& it : t.items) {
    // Text items are sized by estimate, 7 pixels a character plus 40: "Open" is 4 * 7 + 40 = 68
    // wide. For an owner-drawn item these numbers are replaced by the owner's answer.
    int w = static_cast<int>(it.text.size()) * 7 + 40, h = it.type == MFT_SEPARATOR ? 9 : 19;
    if (it.type == MFT_OWNERDRAW) {
      MEASUREITEMSTRUCT mis{ODT_MENU, 0, it.id, 0, 0, it.data};
      SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
      w = static_cast<int>(mis.itemWidth);
      h = static_cast<int>(mis.itemHeight);
    }
    sizes.emplace_back(w, h);
    width = std::max(width, w);
  }
  // A second pass, because each rectangle is as wide as the widest item. Inside a 3 pixel margin,
  // heights 19, 9 and 19 give tops 3, 22 and 31 and a popup 53 high.
  for (const auto& [w, h] : sizes) {
    t.rects.push_back(RECT{3, top, 3 + width, top + h});
    top += h;
  }
  const int popupW = width + 6, popupH = top + 3;
  // x and y name the edge or centre that the flags choose. With a popup 74 wide and x = 200, right
  // alignment starts it at 126 and centring at 163; with neither flag x is the left edge.
  if (flags & TPM_RIGHTALIGN)
    x -= popupW;
  else if (flags & TPM_CENTERALIGN)
    x -= popupW / 2;
  if (flags & TPM_BOTTOMALIGN)
    y -= popupH;
  else if (flags & TPM_VCENTERALIGN)
    y -= popupH / 2;
  t.popup = MakePopup(x, y, popupW, popupH);
  {
    std::lock_guard<std::mutex> guard(M().lock);
    // Published before the first drawing, so an owner can already call GetMenuItemRect while
    // handling WM_DRAWITEM.
    M().tracked = menu;
    M().trackedWindow = t.popup;
    M().trackedRects = t.rects;
  }
  for (size_t i = 0; i < t.items.size(); ++i) Draw(t, static_cast<int>(i), ODA_DRAWENTIRE);
  // With the capture, mouse input outside the popup reaches Filter too, which is how a click
  // elsewhere closes the menu.
  if (t.popup) SetCapture(t.popup);

  ModalLoopSpec spec;
  // Both callbacks refer to `t` on this stack frame, so they are good only until ModalLoop
  // returns.
  spec.done = [&t] { return t.done; };
  spec.filter = [&t](MSG& m) { return Filter(t, m); };
  spec.idleOwner = owner;
  spec.idleKind = MSGF_MENU;
  spec.idleWindow = t.popup;
  ModalLoop(spec);

  // Only if the popup still has it: another window may have taken the capture while the loop ran.
  if (GetCapture() == t.popup) ReleaseCapture();
  {
    std::lock_guard<std::mutex> guard(M().lock);
    // Cleared before the window is destroyed, so GetMenuItemRect doesn't convert coordinates with
    // a window that is gone.
    M().tracked = nullptr;
    M().trackedWindow = nullptr;
    M().trackedRects.clear();
  }
  if (t.popup) DestroyWindow(t.popup);
  if (notify) {
    SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    if (ownLoop) {
      // Flags of 0xFFFF with no menu tell the owner that the menu has closed. For a popup from a
      // bar, TrackBar sends this and WM_EXITMENULOOP once, after the last popup.
      SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
      SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    }
  }
  if (step) *step = t.step;
  return t.chosen;
}

// ---------------------------------------------------------------------------
// Menu bars: a row of the non-client area under the caption.

// The font of menu bars, as the caption's.
HFONT MenuFont() {
  // A new font on each call, which the caller deletes after selecting it out of its DC. The
  // negative height asks for 12 units of character height, not of cell height.
  LOGFONTW face{};
  face.lfHeight = -12;
  face.lfWeight = FW_NORMAL;
  wcscpy(face.lfFaceName, L"Segoe UI");
  return CreateFontIndirectW(&face);
}

// The text as it appears, for measuring: "&File" becomes "File" and "R&&D" becomes "R&D". An '&'
// at the end stays.
std::wstring WithoutPrefix(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// A snapshot by BarOf, with `rects` parallel to `items`. Window coordinates start at the window's
// top left corner, not at its client area's.
struct Bar {
  HMENU menu = nullptr;
  std::vector<Item> items;
  RECT row{};               // in window coordinates
  std::vector<RECT> rects;  // each item's, in window coordinates
};

// The menu bar of a top-level window and its layout; false without one.
bool BarOf(HWND window, Bar& bar) {
  bar.menu = GetMenu(window);
  if (!bar.menu) return false;
  {
    std::lock_guard<std::mutex> guard(M().lock);
    Menu* m = FindLocked(bar.menu);
    if (!m) return false;
    bar.items = m->items;
  }
  RECT at;
  if (!GetWindowRect(window, &at)) return false;
  const RECT f = FrameOf(static_cast<uint32_t>(GetWindowLongW(window, GWL_STYLE)),
                         static_cast<uint32_t>(GetWindowLongW(window, GWL_EXSTYLE)), false);
  const int height = GetSystemMetrics(SM_CYMENU);
  // The maximum keeps the row from turning inside out when the window is narrower than its frame.
  // With a frame 8 wide on both sides, a 400 wide window gets a row from 8 to 392.
  bar.row = RECT{f.left, f.top, std::max<LONG>(f.left, at.right - at.left - f.right), f.top + height};
  // A memory DC just for measuring, in the font PaintMenuBar draws with, so that painted items and
  // hit areas agree.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = MenuFont();
  HGDIOBJ old = SelectObject(dc, font);
  int x = bar.row.left;
  for (const Item& it : bar.items) {
    SIZE size{};
    std::wstring text = WithoutPrefix(it.text);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // 16 pixels are added to the text, 8 on each side once it is centred: text 30 wide makes an
    // item 46 wide.
    int width = it.type == MFT_SEPARATOR ? 8 : static_cast<int>(size.cx) + 16;
    bar.rects.push_back(RECT{x, bar.row.top, x + width, bar.row.bottom});
    x += width;
  }
  // The font must be out of the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return true;
}

// The bar item at a screen point, or -1.
int BarItemAt(HWND window, const Bar& bar, POINT screen) {
  RECT at;
  GetWindowRect(window, &at);
  // Brought to the window coordinates of the rectangles: with the window at (100, 50), the screen
  // point (130, 85) is (30, 35).
  POINT p{screen.x - at.left, screen.y - at.top};
  for (size_t i = 0; i < bar.rects.size(); ++i) {
    const RECT& r = bar.rects[i];
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

// Has its own lock, apart from the menu table's. A window without an entry has no highlighted
// item, which HotOf reports as -1.
struct BarHot {
  std::mutex lock;
  std::unordered_map<HWND, int> hot;  // the highlighted item of a bar whose menu loop runs
};
BarHot& Hot() {
  static auto* h = new BarHot;
  return *h;
}

int HotOf(HWND window) {
  std::lock_guard<std::mutex> guard(Hot().lock);
  auto it = Hot().hot.find(window);
  return it == Hot().hot.end() ? -1 : it->second;
}

// A negative index removes the highlight. The inner block lets go of the lock before painting,
// because PaintMenuBar takes it again through HotOf.
void SetHot(HWND window, int index) {
  {
    std::lock_guard<std::mutex> guard(Hot().lock);
    if (index < 0)
      Hot().hot.erase(window);
    else
      Hot().hot[window] = index;
  }
  if (IsWindowVisible(window)) plat::PaintNonClient(window);
}

// The menu loop of a menu bar: `index` highlighted, its popup open when `open`.
UINT TrackBar(HWND window, const Bar& bar, int index, bool open) {
  const int n = static_cast<int>(bar.items.size());
  // An empty bar or an index outside it returns before any message is sent, so the owner sees no
  // loop begin without an end.
  if (n == 0 || index < 0 || index >= n) return 0;
  SendMessageW(window, WM_ENTERMENULOOP, FALSE, 0);
  SendMessageW(window, WM_INITMENU, reinterpret_cast<WPARAM>(bar.menu), 0);
  int hot = -1;
  // Moves the highlight on screen and tells the window about it. `i` must be a valid index;
  // callers wrap or check it first.
  auto highlight = [&](int i) {
    hot = i;
    SetHot(window, i);
    const Item& it = bar.items[static_cast<size_t>(i)];
    UINT flags = MF_HILITE | (it.state & (MFS_GRAYED | MFS_CHECKED)) | (it.sub ? MF_POPUP : 0);
    WORD idOrIndex = static_cast<WORD>(it.sub ? static_cast<UINT>(i) : it.id);
    SendMessageW(window, WM_MENUSELECT, MAKEWPARAM(idOrIndex, flags), reinterpret_cast<LPARAM>(bar.menu));
  };
  auto mnemonic = [&](wchar_t ch) {
    for (int i = 0; i < n; ++i)
      if (bar.items[static_cast<size_t>(i)].type == MFT_STRING &&
          MnemonicOf(bar.items[static_cast<size_t>(i)].text) == static_cast<wchar_t>(std::towupper(ch)))
        return i;
    return -1;
  };
  highlight(index);
  UINT chosen = 0;
  bool done = false;
  // Alternates between two states: with `open` set it runs the popup of the item at `hot`,
  // otherwise a loop in which the bar alone is highlighted. The two hand over to each other by
  // changing `open` and `hot`.
  while (!done) {
    if (open) {
      const Item& it = bar.items[static_cast<size_t>(hot)];
      // A greyed item opens nothing; the loop falls back to the bar with the item still
      // highlighted.
      if (it.state & MFS_GRAYED) {
        open = false;
        continue;
      }
      // An item without a submenu is a command in its own right, so opening it chooses it. A
      // separator chooses nothing.
      if (!it.sub) {
        chosen = it.type == MFT_SEPARATOR ? 0 : it.id;
        break;
      }
      RECT at;
      GetWindowRect(window, &at);
      const RECT& r = bar.rects[static_cast<size_t>(hot)];
      int step = 0;
      // The popup's corner is the item's lower left one in screen coordinates: a window at (100,
      // 50) and an item with left 8 and bottom 50 give (108, 100). Passing `hot` as the bar index
      // makes Track report steps and leave the loop's messages to this function.
      chosen = Track(it.sub, TPM_LEFTALIGN | TPM_TOPALIGN, at.left + r.left, at.top + r.bottom, window, hot, &step,
                     [&](POINT screen) { return BarItemAt(window, bar, screen); });
      if (chosen || !step) break;  // chosen, or closed by Esc or a click elsewhere
      // Wraps at both ends: from item 0 of 4, a step of -1 gives (0 - 1 + 4) % 4 = 3. `open` is
      // still set, so the new item's popup opens at once.
      highlight((hot + step + n) % n);
      continue;
    }
    // The bar alone is highlighted: the keyboard moves along it.
    ModalLoopSpec spec;
    // Setting `open` ends only this inner loop; the outer one then opens the popup.
    spec.done = [&] { return done || open; };
    spec.filter = [&](MSG& m) {
      switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
          UINT vk = static_cast<UINT>(m.wParam);
          if (vk == VK_LEFT || vk == VK_RIGHT) {
            highlight((hot + (vk == VK_LEFT ? -1 : 1) + n) % n);
          } else if (vk == VK_DOWN || vk == VK_UP || vk == VK_RETURN) {
            open = true;
          } else if (vk == VK_ESCAPE || vk == VK_MENU) {
            done = true;
          } else if (wchar_t ch = static_cast<wchar_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR))) {
            int i = mnemonic(ch);
            if (i >= 0) highlight(i), open = true;
          }
          return true;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR:
          return true;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN: {
          // The cursor is asked for its position because client and non-client button messages
          // carry their points in different coordinates.
          POINT p;
          GetCursorPos(&p);
          int i = BarItemAt(window, bar, p);
          if (i >= 0)
            highlight(i), open = true;
          else
            done = true;
          return true;
        }
        default:
          return false;
      }
    };
    spec.idleOwner = window;
    spec.idleKind = MSGF_MENU;
    if (!ModalLoop(spec)) break;  // WM_QUIT
  }
  // Every way out of the loop comes through here, so the highlight goes and the closing messages
  // are sent whether or not something was chosen.
  SetHot(window, -1);
  SendMessageW(window, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  SendMessageW(window, WM_EXITMENULOOP, FALSE, 0);
  // Posted, not sent, so the command is handled after the menu loop has finished.
  if (chosen) PostMessageW(window, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen;
}

// Destroys the window's own system menu with its submenus, so the next GetSystemMenu builds a
// default one. Does nothing if the window has none, and takes the lock itself.
void ForgetSystemMenu(HWND window) {
  std::lock_guard<std::mutex> guard(M().lock);
  auto it = M().system.find(window);
  if (it == M().system.end()) return;
  DestroyLocked(it->second);
  M().system.erase(it);
}

}  // namespace

// True for the whole row, including the empty part right of the last item, where BarItemAt gives
// -1.
bool InMenuBar(HWND window, POINT screen) {
  Bar bar;
  if (!BarOf(window, bar)) return false;
  RECT at;
  GetWindowRect(window, &at);
  POINT p{screen.x - at.left, screen.y - at.top};
  return p.x >= bar.row.left && p.x < bar.row.right && p.y >= bar.row.top && p.y < bar.row.bottom;
}

// `dc` must have its origin at the window's corner, as the layout is in window coordinates.
void PaintMenuBar(HWND window, HDC dc) {
  Bar bar;
  if (!BarOf(window, bar)) return;
  FillRect(dc, &bar.row, GetSysColorBrush(COLOR_MENU));
  const int hot = HotOf(window);
  HFONT font = MenuFont();
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < bar.items.size(); ++i) {
    const Item& it = bar.items[i];
    if (it.type == MFT_SEPARATOR) continue;
    RECT r = bar.rects[i];
    const bool lit = static_cast<int>(i) == hot;
    if (lit) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    // Grey wins over the highlight colour, so a greyed item still looks greyed while lit.
    SetTextColor(dc, GetSysColor((it.state & MFS_GRAYED) ? COLOR_GRAYTEXT
                                 : lit                   ? COLOR_HIGHLIGHTTEXT
                                                         : COLOR_MENUTEXT));
    // Takes the text with its '&' marks, which DrawTextW itself turns into underlines.
    DrawTextW(dc, it.text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  SelectObject(dc, old);
  DeleteObject(font);
}

// Returns when the menu loop is over. A click in the empty part of the row starts no loop.
void MenuBarByMouse(HWND window, POINT screen) {
  Bar bar;
  if (!BarOf(window, bar)) return;
  int i = BarItemAt(window, bar, screen);
  if (i >= 0) TrackBar(window, bar, i, true);
}

void MenuBarByKey(HWND window, wchar_t ch) {
  Bar bar;
  if (!BarOf(window, bar) || bar.items.empty()) return;
  if (!ch) {
    TrackBar(window, bar, 0, false);  // Alt alone: the first item highlighted
    return;
  }
  // The first text item with the letter opens; if none has it, nothing happens.
  for (size_t i = 0; i < bar.items.size(); ++i)
    if (bar.items[i].type == MFT_STRING && MnemonicOf(bar.items[i].text) == static_cast<wchar_t>(std::towupper(ch))) {
      TrackBar(window, bar, static_cast<int>(i), true);
      return;
    }
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

HMENU WINAPI CreateMenu() { return MakeMenu(false); }
HMENU WINAPI CreatePopupMenu() { return MakeMenu(true); }

BOOL WINAPI DestroyMenu(HMENU menu) {
  std::lock_guard<std::mutex> guard(M().lock);
  // Checked under the same lock as the destruction, so no other thread can remove the menu in
  // between. Submenus go with it, and their handles stop being valid too.
  if (!FindLocked(menu)) return plat::Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  DestroyLocked(menu);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU menu) {
  std::lock_guard<std::mutex> guard(M().lock);
  return FindLocked(menu) ? TRUE : FALSE;
}

BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text) {
  Item item;
  // The item is built before the lock is taken, and a refusal has already set its error.
  if (!ItemFromFlags(flags, idOrSubMenu, text, item)) return FALSE;
  std::lock_guard<std::mutex> guard(M().lock);
  Menu* m = FindLocked(menu);
  if (!m) return plat::Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  m->items.push_back(std::move(item));
  return TRUE;
}

BOOL WINAPI ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text) {
  Item item;
  // MF_BYPOSITION says how to find the item, not what it becomes, so it is taken out before the
  // flags are read.
  if (!ItemFromFlags(flags & ~static_cast<UINT>(MF_BYPOSITION), idOrSubMenu, text, item)) return FALSE;
  std::lock_guard<std::mutex> guard(M().lock);
  // Looked up separately so that a bad menu and a missing item give different errors.
  if (!FindLocked(menu)) return plat::Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  Item* at = ItemLocked(menu, position, (flags & MF_BYPOSITION) != 0);
  if (!at) return plat::Fail(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
  *at = std::move(item);
  return TRUE;
}

BOOL WINAPI InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if ((info->fMask & MIIM_BITMAP) || ((info->fMask & (MIIM_TYPE | MIIM_FTYPE)) && (info->fType & MFT_BITMAP)))
    return plat::Fail(ERROR_NOT_SUPPORTED, FALSE);
  Item it;
  // MFT_STRING is zero, so a type with neither of these two bits is a text item.
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) it.type = info->fType & (MFT_SEPARATOR | MFT_OWNERDRAW);
  if (info->fMask & MIIM_STATE) it.state = info->fState & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT);
  if (info->fMask & MIIM_ID) it.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) it.sub = info->hSubMenu;
  if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
  // Text comes with MIIM_STRING, or with the older MIIM_TYPE if the item is a text one. A null
  // pointer leaves it empty.
  if (((info->fMask & MIIM_STRING) || ((info->fMask & MIIM_TYPE) && it.type == MFT_STRING)) && info->dwTypeData)
    it.text = info->dwTypeData;
  std::lock_guard<std::mutex> guard(M().lock);
  Menu* m = FindLocked(menu);
  if (!m) return plat::Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  size_t at = m->items.size();
  if (byPosition) {
    // A position past the end appends: 99 in a menu of 3 items inserts at 3.
    at = std::min<size_t>(item, m->items.size());
  } else {
    Menu* holder = nullptr;
    int index = 0;
    // The search also enters submenus, but an index found there counts in another list, so it is
    // used only if this menu holds the item itself. Otherwise the new item goes to the end.
    if (ItemLocked(menu, item, false, &holder, &index) && holder == m) at = static_cast<size_t>(index);
  }
  m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  return TRUE;
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  std::lock_guard<std::mutex> guard(M().lock);
  Item* it = ItemLocked(menu, item, (enable & MF_BYPOSITION) != 0);
  if (!it) return -1;
  UINT old = it->state & MFS_GRAYED;
  // MFS_GRAYED covers both the grey and the disabled bit, so the old pair is cleared and the new
  // one put in; MF_ENABLED is zero and leaves both clear. The result is the earlier state, or -1
  // without such an item.
  it->state = (it->state & ~static_cast<UINT>(MFS_GRAYED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard<std::mutex> guard(M().lock);
  Item* it = ItemLocked(menu, item, (check & MF_BYPOSITION) != 0);
  if (!it) return static_cast<DWORD>(-1);
  DWORD old = it->state & MF_CHECKED;
  // Only the check bit changes, and the other bits of `check` have no effect on the state. The
  // result is the earlier bit, MF_CHECKED or 0.
  it->state = (it->state & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
  return old;
}

int WINAPI GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::mutex> guard(M().lock);
  Menu* m = FindLocked(menu);
  return m ? static_cast<int>(m->items.size()) : plat::Fail(ERROR_INVALID_MENU_HANDLE, -1);
}

UINT WINAPI GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::mutex> guard(M().lock);
  // A negative position is refused before the cast would turn it into a huge one.
  Item* it = position < 0 ? nullptr : ItemLocked(menu, static_cast<UINT>(position), true);
  if (!it) return static_cast<UINT>(-1);
  // -1 also stands for an item that opens a submenu, which has no command of its own.
  return it->sub ? static_cast<UINT>(-1) : it->id;
}

HMENU WINAPI GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::mutex> guard(M().lock);
  Item* it = position < 0 ? nullptr : ItemLocked(menu, static_cast<UINT>(position), true);
  // Null both for a missing item and for one without a submenu.
  return it ? it->sub : nullptr;
}

UINT WINAPI GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::mutex> guard(M().lock);
  Item* it = ItemLocked(menu, item, (flags & MF_BYPOSITION) != 0);
  if (!it) return static_cast<UINT>(-1);
  // MF_POPUP can show up only when asked by position, as the search by command passes over items
  // with submenus.
  return it->state | (it->type & (MFT_SEPARATOR | MFT_OWNERDRAW)) | (it->sub ? MF_POPUP : 0);
}

BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(M().lock);
  if (!FindLocked(menu)) return plat::Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  Item* it = ItemLocked(menu, item, byPosition != FALSE);
  if (!it) return plat::Fail(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it->type;
  if (info->fMask & MIIM_STATE) info->fState = it->state;
  if (info->fMask & MIIM_ID) info->wID = it->id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it->sub;
  if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (info->dwTypeData && info->cch > 0) {
      // One place is kept for the terminator, and `cch` then returns the full length: "Close" into
      // a buffer of 4 gives "Clo" and 5. A caller can therefore pass no buffer first, then come
      // back with one of cch + 1 characters.
      size_t n = std::min<size_t>(it->text.size(), info->cch - 1);
      std::copy_n(it->text.begin(), n, info->dwTypeData);
      info->dwTypeData[n] = 0;
    }
    info->cch = static_cast<UINT>(it->text.size());
  }
  return TRUE;
}

BOOL WINAPI GetMenuItemRect(HWND, HMENU menu, UINT item, LPRECT rect) {
  if (!rect) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  HWND popup;
  RECT r;
  {
    std::lock_guard<std::mutex> guard(M().lock);
    // Only the popup now being tracked has rectangles; any other menu fails here.
    if (M().tracked != menu || item >= M().trackedRects.size()) return FALSE;
    popup = M().trackedWindow;
    r = M().trackedRects[item];
  }
  // Worked out on copies, after the lock is released.
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ClientToScreen(popup, &a);
  ClientToScreen(popup, &b);
  *rect = RECT{a.x, a.y, b.x, b.y};
  return TRUE;
}

HMENU WINAPI GetSystemMenu(HWND window, BOOL revert) {
  if (!IsWindow(window)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, HMENU{nullptr});
  if (revert) {
    // Reverting only drops the menu and returns null; the default is made again when the menu is
    // next asked for.
    ForgetSystemMenu(window);
    return nullptr;
  }
  HMENU menu;
  {
    std::lock_guard<std::mutex> guard(M().lock);
    auto it = M().system.find(window);
    menu = it == M().system.end() ? nullptr : it->second;
  }
  if (!menu) {
    // Built with the lock free, since the functions that make it take the lock themselves.
    menu = DefaultSystemMenu();
    std::lock_guard<std::mutex> guard(M().lock);
    M().system[window] = menu;
  }
  // Greyed as the window's styles and state say.
  LONG style = GetWindowLongW(window, GWL_STYLE);
  const bool zoomed = IsZoomed(window), iconic = IsIconic(window);
  // Set again on each call, so the menu matches the window as it is now. A maximised window with
  // all the usual boxes can be restored or minimised, while Move, Size and Maximize are grey.
  EnableMenuItem(menu, SC_RESTORE, (zoomed || iconic) ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(menu, SC_MOVE, zoomed ? MF_GRAYED : MF_ENABLED);
  EnableMenuItem(menu, SC_SIZE, (style & WS_THICKFRAME) && !zoomed && !iconic ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(menu, SC_MINIMIZE, (style & WS_MINIMIZEBOX) && !iconic ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(menu, SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) && !zoomed ? MF_ENABLED : MF_GRAYED);
  return menu;
}

BOOL WINAPI SetMenu(HWND window, HMENU menu) {
  if (!IsWindow(window)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) return plat::Fail(ERROR_CHILD_WINDOW_MENU, FALSE);
  if (menu && !IsMenu(menu)) return plat::Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  // A top-level window keeps its menu where a child keeps its id; the client area makes room for it.
  SetLastError(0);
  // The call returns the earlier value, which is also 0 when the window had no menu. Only the last
  // error, cleared just before, tells that from a failure.
  if (!SetWindowLongPtrW(window, GWLP_ID, static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu))) && GetLastError())
    return FALSE;
  // Moves and resizes nothing; SWP_FRAMECHANGED has the client area worked out again, so the bar
  // gains or loses its row.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

HMENU WINAPI GetMenu(HWND window) {
  if (!IsWindow(window)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, HMENU{nullptr});
  if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) return nullptr;
  HMENU menu =
      reinterpret_cast<HMENU>(static_cast<uintptr_t>(static_cast<uint32_t>(GetWindowLongPtrW(window, GWLP_ID))));
  // The slot is only a number and may name a menu that has since been destroyed, so it is checked
  // against the table before it is given out.
  return IsMenu(menu) ? menu : nullptr;
}

BOOL WINAPI DrawMenuBar(HWND window) {
  if (!IsWindow(window)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // A hidden window succeeds without painting.
  if (IsWindowVisible(window)) plat::PaintNonClient(window);
  return TRUE;
}

BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  if (!IsMenu(menu)) return plat::Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  auto w = Local(owner);
  if (!w) return plat::Fail(NotLocalError(owner), FALSE);
  // The modal loop runs on the calling thread, so the owner must be a window of that same thread.
  if (w->tid != GetCurrentThreadId()) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  UINT chosen = Track(menu, flags, x, y, owner);
  // With TPM_RETURNCMD the id is the result and no WM_COMMAND is posted; 0 means the menu was
  // closed without a choice.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (!chosen) return FALSE;
  PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

}  // extern "C"
