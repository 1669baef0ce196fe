// The lists of the file dialog: the folder view over a list view, and a
// plain list of rows with one selected, chosen by the mouse, the arrow keys
// or typing the start of a row.
#include <algorithm>

#include "dialogs.h"
#include "plat/casefold.h"
#include "plat/controls.h"

namespace plat::controls {
namespace {

// Two window classes answer the same kList messages, so a dialog can drive either: one draws its
// rows itself, the other fills itself with a list view child and translates. Each keeps its state
// behind the first window word, made at WM_NCCREATE and freed at WM_NCDESTROY. In the drawn list,
// mouse, keys and typing all end in Select, which clamps, scrolls, repaints and tells the parent
// of a real change. Changes made by the dialog itself are not reported back: Select gets notify
// false, and the folder view raises its quiet flag.
struct List {
  std::vector<ListItem> items;
  int selected = -1;
  int top = 0;  // the first row in view
  HFONT font = nullptr;
  int rowHeight = 16;
  std::wstring typed;  // what was typed to find a row
  LONG typedAt = 0;    // when the last key of it came
};

// Null before WM_NCCREATE and after WM_NCDESTROY; ListProc hands such messages to the default
// procedure.
List* Of(HWND w) { return reinterpret_cast<List*>(GetWindowLongPtrW(w, 0)); }

// Counts whole rows, at least one: 100 pixels with rows of 16 give 6. MeasureRows keeps rowHeight
// at 1 or more, so the division holds.
int RowsInView(HWND w, const List& l) {
  RECT r;
  GetClientRect(w, &r);
  return std::max(1, static_cast<int>(r.bottom - r.top) / l.rowHeight);
}

void MeasureRows(HWND w, List& l) {
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, l.font ? static_cast<HGDIOBJ>(l.font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  RECT r;
  // A font of height 13 gives rows of 15. In a client area 12 high the row shrinks to 12, and in
  // an empty one it is 1, never 0.
  GetClientRect(w, &r);
  // A list as tall as one row shows one.
  l.rowHeight = std::max<int>(1, std::min<int>(tm.tmHeight + 2, std::max<LONG>(r.bottom, 1)));
}

void Select(HWND w, List& l, int index, bool notify) {
  int count = static_cast<int>(l.items.size());
  // -1 means no selection and is the only value for an empty list. With 5 rows, 9 becomes 4.
  index = count ? std::clamp(index, -1, count - 1) : -1;
  bool changed = index != l.selected;
  l.selected = index;
  if (index >= 0) {
    if (index < l.top) l.top = index;
    // Scrolls only as far as needed: with 6 rows in view from the top, choosing row 8 makes row 3
    // the first.
    if (index >= l.top + RowsInView(w, l)) l.top = index - RowsInView(w, l) + 1;
  }
  InvalidateRect(w, nullptr, TRUE);
  if (changed && notify) NotifyParent(w, kListSelChange);
}

int RowAt(const List& l, LPARAM lParam) {
  // With top 3 and rows of 16, y 40 is row 5. The word is read as signed, because y can be
  // negative while the mouse is captured.
  int row = l.top + static_cast<SHORT>(HIWORD(lParam)) / l.rowHeight;
  return row < static_cast<int>(l.items.size()) ? row : -1;
}

void Paint(HWND w, const List& l) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(w, &client);
  // The whole background is filled here because WM_ERASEBKGND is answered without erasing.
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ old = SelectObject(dc, l.font ? static_cast<HGDIOBJ>(l.font) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  // One row more than fits whole, so a row cut off by the bottom edge is drawn too.
  int last = std::min<int>(static_cast<int>(l.items.size()), l.top + RowsInView(w, l) + 1);
  for (int i = l.top; i < last; ++i) {
    const ListItem& item = l.items[static_cast<size_t>(i)];
    RECT row{client.left, (i - l.top) * l.rowHeight, client.right, (i - l.top + 1) * l.rowHeight};
    int x = 4;
    SIZE extent{};
    GetTextExtentPoint32W(dc, item.name.c_str(), static_cast<int>(item.name.size()), &extent);
    bool selected = i == l.selected;
    if (selected) {
      FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    TextOutW(dc, x, static_cast<int>(row.top) + (l.rowHeight - extent.cy) / 2, item.name.c_str(),
             static_cast<int>(item.name.size()));
  }
  SelectObject(dc, old);
  EndPaint(w, &ps);
}

LRESULT CALLBACK ListProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  List* l = Of(w);
  if (message == WM_NCCREATE) {
    l = new List;
    SetWindowLongPtrW(w, 0, reinterpret_cast<LONG_PTR>(l));
    return DefWindowProcW(w, message, wParam, lParam);
  }
  // Windows sends some messages, WM_GETMINMAXINFO among them, before WM_NCCREATE, when there is no
  // state yet.
  if (!l) return DefWindowProcW(w, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
    case WM_SIZE:
      MeasureRows(w, *l);
      return 0;
    case WM_NCDESTROY:
      delete l;
      // The word is cleared so that a later message finds null and not the freed state.
      SetWindowLongPtrW(w, 0, 0);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_SETFONT:
      l->font = reinterpret_cast<HFONT>(wParam);
      MeasureRows(w, *l);
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(l->font);
    case WM_GETDLGCODE:
      // Inside a dialog, arrows and characters would otherwise go to dialog navigation and never
      // reach the list.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(w, *l);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != w) SetFocus(w);
      if (int row = RowAt(*l, lParam); row >= 0) Select(w, *l, row, true);
      return 0;
    case WM_KEYDOWN: {
      int page = RowsInView(w, *l), count = static_cast<int>(l->items.size());
      // May be -1. Up and Down then both lead to row 0, as the result is held at 0 or raised from
      // -1 by one.
      int to = l->selected;
      switch (wParam) {
        case VK_UP:
          to = std::max(0, to - 1);
          break;
        case VK_DOWN:
          to = std::min(count - 1, to + 1);
          break;
        case VK_PRIOR:
          to = std::max(0, to - page);
          break;
        case VK_NEXT:
          to = std::min(count - 1, to + page);
          break;
        case VK_HOME:
          to = 0;
          break;
        case VK_END:
          to = count - 1;
          break;
        default:
          return 0;
      }
      // In an empty list Down and End work out -1, and there is nothing to select anyway.
      if (count) Select(w, *l, to, true);
      return 0;
    }
    case WM_CHAR: {
      // Typing finds the first row that starts with what was typed within a second.
      auto c = static_cast<wchar_t>(wParam);
      // Control characters such as Backspace and Enter also arrive as WM_CHAR and must not enter
      // the search text.
      if (c < 0x20) return 0;
      LONG now = GetMessageTime();
      // Message times are in milliseconds. "r" then "e" within a second looks for "re"; after a
      // longer pause it looks for "e" alone.
      if (now - l->typedAt > 1000) l->typed.clear();
      l->typedAt = now;
      l->typed += c;
      // Both sides are upper-cased, so case does not matter. A name shorter than the typed text
      // compares unequal and is passed over.
      std::wstring want = plat::Upcase(l->typed);
      for (size_t i = 0; i < l->items.size(); ++i)
        if (plat::Upcase(l->items[i].name).compare(0, want.size(), want) == 0) {
          Select(w, *l, static_cast<int>(i), true);
          break;
        }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      int rows = static_cast<int>(l->items.size());
      // A full notch of 120 moves 3 rows: from top 10, wheeling up gives 7. A part of 40 moves one
      // row.
      l->top = std::clamp(l->top - 3 * static_cast<SHORT>(HIWORD(wParam)) / 120, 0, std::max(0, rows - 1));
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    }
    case kListSetItems:
      // The rows are copied, so the caller may drop its vector after the call. A null pointer
      // empties the list.
      l->items = lParam ? *reinterpret_cast<const std::vector<ListItem>*>(lParam) : std::vector<ListItem>{};
      l->selected = -1;
      l->top = 0;
      l->typed.clear();
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case kListGetSel:
      return l->selected;
    case kListSetSel:
      Select(w, *l, static_cast<int>(wParam), false);
      return 0;
    case kListGetItem: {
      // As an unsigned number a negative index becomes huge, so one comparison catches both ends.
      auto index = static_cast<size_t>(wParam);
      if (index >= l->items.size() || !lParam) return FALSE;
      *reinterpret_cast<ListItem*>(lParam) = l->items[index];
      return TRUE;
    }
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

// The folder view: a SysListView32 in list view filling it, as the shell's
// folder view holds one, answering the list messages above for its dialog.
// Each row's item data says whether it is a folder.
struct FolderView {
  HWND list = nullptr;
  // Works because the list view notifies synchronously, while the call that changes it is still
  // running.
  bool quiet = false;  // the dialog changes the rows: no notifications
};

LRESULT CALLBACK FolderViewProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* v = StateOf<FolderView>(w);
  if (message == WM_NCCREATE) {
    MakeState<FolderView>(w);
    return DefWindowProcW(w, message, wParam, lParam);
  }
  if (!v) return DefWindowProcW(w, message, wParam, lParam);
  switch (message) {
    case WM_CREATE: {
      RECT r;
      GetClientRect(w, &r);
      v->list = CreateWindowExW(0, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_LIST | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0,
                                r.right, r.bottom, w, reinterpret_cast<HMENU>(1), nullptr, nullptr);
      return v->list ? 0 : -1;
    }
    case WM_NCDESTROY:
      FreeState<FolderView>(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_SIZE:
      MoveWindow(v->list, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_SETFONT:
    case WM_GETFONT:
      // The child owns the font; this window keeps none.
      return SendMessageW(v->list, message, wParam, lParam);
    case WM_SETFOCUS:
      // Keys are meant for the child, so the focus is passed straight on.
      SetFocus(v->list);
      return 0;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (!hdr || hdr->hwndFrom != v->list || v->quiet) return 0;
      if (hdr->code == LVN_ITEMCHANGED) {
        const auto* n = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Only a row becoming selected counts. Moving from one row to another also deselects the
        // first, and that is not reported.
        if ((n->uChanged & LVIF_STATE) && (n->uNewState & LVIS_SELECTED) && !(n->uOldState & LVIS_SELECTED))
          NotifyParent(w, kListSelChange);
      } else if (hdr->code == NM_DBLCLK) {
        // A double click on empty space with nothing selected opens nothing.
        if (ListView_GetNextItem(v->list, -1, LVNI_SELECTED) >= 0) NotifyParent(w, kListOpen);
      } else if (hdr->code == LVN_KEYDOWN) {
        WORD key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
        if (key == VK_BACK) NotifyParent(w, kListBack);
      }
      return 0;
    }
    case kListSetItems: {
      v->quiet = true;
      ListView_DeleteAllItems(v->list);
      if (const auto* items = reinterpret_cast<const std::vector<ListItem>*>(lParam)) {
        for (size_t i = 0; i < items->size(); ++i) {
          LVITEMW item{};
          item.mask = LVIF_TEXT | LVIF_PARAM;
          item.iItem = static_cast<int>(i);
          // LVITEMW has a non-const pointer because the same structure is used for reading;
          // insertion only reads the text.
          item.pszText = const_cast<LPWSTR>((*items)[i].name.c_str());
          // The folder flag travels as item data and is read back by kListGetItem.
          item.lParam = (*items)[i].folder;
          ListView_InsertItem(v->list, &item);
        }
      }
      v->quiet = false;
      return 0;
    }
    case kListGetSel:
      return ListView_GetNextItem(v->list, -1, LVNI_SELECTED);
    case kListSetSel: {
      v->quiet = true;
      int at = static_cast<int>(wParam);
      // Index -1 addresses every item, so the old selection goes first and a wParam of -1 leaves
      // none.
      ListView_SetItemState(v->list, -1, 0, LVIS_SELECTED);
      // The focus moves along with it, so that the arrow keys start from this row.
      if (at >= 0) ListView_SetItemState(v->list, at, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      v->quiet = false;
      return 0;
    }
    case kListGetItem: {
      auto* out = reinterpret_cast<ListItem*>(lParam);
      // A name longer than the buffer comes back cut to fit.
      wchar_t text[MAX_PATH] = {};
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = static_cast<int>(wParam);
      item.pszText = text;
      item.cchTextMax = MAX_PATH;
      if (!out || !ListView_GetItem(v->list, &item)) return FALSE;
      out->name = text;
      out->folder = item.lParam != 0;
      return TRUE;
    }
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

std::vector<ControlClass> ListClasses() {
  // Each class reserves one pointer of window extra, where its procedure keeps the state.
  return {{L"SHELLDLL_DefView", &FolderViewProc, 0, sizeof(void*)}, {L"SetupList", &ListProc, 0, sizeof(void*)}};
}

}  // namespace plat::controls
