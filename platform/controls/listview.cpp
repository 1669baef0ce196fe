// SysListView32: items with sub-items shown as a report under a header,
// as a list in columns, or as a grid of small or large icons. Items are
// addressed by index; each also has an identity that survives the parent
// inserting or deleting items while a notification runs.
#include <memory>
#include <unordered_set>
#include <vector>

#include "common_internal.h"
#include "plat/controls.h"

namespace plat::controls {
namespace {

// Holds the items, columns and view state of one list view and answers its messages from them, all
// entering at Dispatch. Geometry is not stored: BoxOf derives it from the view style, the scroll
// position and the font, and painting, hit testing and rectangle queries share it. Most changes
// notify the parent in the middle, and it may insert, delete or destroy meanwhile; methods
// therefore hold an item's id across the call, look the index up again with IndexOf and test gone.
// State changes from keys and mouse go through SetState. Column widths live here and are mirrored
// to a header child, which reports drags back.
constexpr int kCellMargin = 6;      // text inside a cell, each side
constexpr int kIconMargin = 2;      // before an image
constexpr int kIconCellWidth = 75;  // a cell of the icon view
// SetState drops mask bits outside this set.
constexpr UINT kStateBits = LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED | LVIS_GLOW | LVIS_ACTIVATING |
                            LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK;

struct Cell {
  std::wstring text;
  // The text is then empty and CellText asks the parent each time it is needed.
  bool callback = false;
};

struct Item {
  // Grows when a sub-item is first set, so a row may have fewer cells than there are columns.
  // Insert makes cell 0, which other code relies on.
  std::vector<Cell> cells;  // by sub-item number; 0 is the label
  int image = 0;
  UINT state = 0;
  LPARAM lParam = 0;
  int indent = 0;
  // Numbered from 1 upwards, which leaves 0 free to mean "no item" in dragId_ and editingId_.
  unsigned id = 0;
};

struct Column {
  int fmt = LVCFMT_LEFT;
  int cx = 0;
  std::wstring text;
  // The cell this column shows. It can differ from the column's position, so the two must not be
  // mixed up.
  int subItem = 0;
  int image = -1;
  // Kept for the caller and returned to it; columns are laid out by their position in the vector.
  int order = 0;
};

class ListView : public ControlBase {
 public:
  explicit ListView(HWND w) { window = w; }
  // The image lists go with the control unless they are shared, as on
  // Windows; the check box images are always the control's own.
  ~ListView() {
    // ownState_ is passed over here and freed on its own below, since state_ may be the same list
    // and would be destroyed twice.
    if (!shareLists_)
      for (HIMAGELIST list : {normal_, small_, state_})
        if (list && list != ownState_) ImageList_Destroy(list);
    // Also right when the parent has put another list in state_: the check box images are still
    // held here.
    if (ownState_) ImageList_Destroy(ownState_);
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) { return Dispatch(message, wParam, lParam); }

 private:
  LONG style() const { return GetWindowLongW(window, GWL_STYLE); }
  // Read from the window style each time, so a style change takes effect without a copy to update.
  int View() const { return style() & LVS_TYPEMASK; }
  int Count() const { return static_cast<int>(items_.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  Item& At(int i) { return items_[static_cast<size_t>(i)]; }

  // The index of an item known by its identity, or -1 once it is gone.
  int IndexOf(unsigned id, int hint) const {
    // The hint is where the item was last seen. It is right unless the list changed, which avoids
    // the search in the usual case; a hint of -1 forces it.
    if (hint >= 0 && hint < Count() && items_[static_cast<size_t>(hint)].id == id) return hint;
    for (int i = 0; i < Count(); ++i)
      if (items_[static_cast<size_t>(i)].id == id) return i;
    return -1;
  }

  void Redraw() { InvalidateRect(window, nullptr, TRUE); }

  RECT Client() const {
    RECT r{};
    GetClientRect(window, &r);
    return r;
  }

  // ---- Text --------------------------------------------------------------

  std::wstring CellText(int index, int sub) {
    if (!Valid(index) || sub < 0) return {};
    Item& it = At(index);
    // A sub-item that was never set has no cell and reads as empty text.
    const Cell* cell = sub < static_cast<int>(it.cells.size()) ? &it.cells[static_cast<size_t>(sub)] : nullptr;
    if (!cell || !cell->callback) return cell ? cell->text : std::wstring();
    // Zeroed, so a parent that does not answer yields an empty string. It may also point pszText
    // at its own string, of which at most 260 characters are read.
    wchar_t buffer[260] = {};
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT;
    di.item.iItem = index;
    di.item.iSubItem = sub;
    di.item.lParam = it.lParam;
    di.item.pszText = buffer;
    di.item.cchTextMax = 260;
    Notify(window, LVN_GETDISPINFOW, &di.hdr);
    // The parent has just run, so the item may be gone. The reference to it is not used from here
    // on, and callers have to check their own index again.
    if (gone || !di.item.pszText) return {};
    return std::wstring(di.item.pszText, wcsnlen(di.item.pszText, 260));
  }

  static void SetCell(Item& it, int sub, LPCWSTR text) {
    // Setting sub-item 3 on a row with only a label makes 4 cells, two of them empty.
    if (static_cast<int>(it.cells.size()) <= sub) it.cells.resize(static_cast<size_t>(sub) + 1);
    Cell& c = it.cells[static_cast<size_t>(sub)];
    // The callback marker is a pointer value, not a string, and must be recognised before anything
    // reads through it.
    c.callback = text == LPSTR_TEXTCALLBACKW;
    c.text = c.callback ? std::wstring() : TextOf(text);
  }

  // ---- Notifications -----------------------------------------------------

  LRESULT NotifyItem(UINT code, int index, int sub = 0, UINT newState = 0, UINT oldState = 0, UINT changed = 0,
                     POINT pt = {0, 0}) {
    NMLISTVIEW nm{};
    nm.iItem = index;
    nm.iSubItem = sub;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.ptAction = pt;
    // Index -1, used for notifications about the whole list or a column, gives 0 here.
    nm.lParam = Valid(index) ? At(index).lParam : 0;
    return Notify(window, code, &nm.hdr);
  }

  LRESULT Activate(UINT code, int index, int sub, POINT pt) {
    // Mouse notifications use this larger structure, which adds the modifier keys. An index of -1
    // stands for a press on empty space.
    NMITEMACTIVATE nm{};
    nm.iItem = index;
    nm.iSubItem = sub;
    nm.ptAction = pt;
    nm.lParam = Valid(index) ? At(index).lParam : 0;
    nm.uKeyFlags = (KeyDown(VK_SHIFT) ? 0x0004u : 0u) | (KeyDown(VK_CONTROL) ? 0x0001u : 0u);
    return Notify(window, code, &nm.hdr);
  }

  // ---- State and selection ----------------------------------------------

  // Sets state bits of one item with LVN_ITEMCHANGING (which may refuse)
  // and LVN_ITEMCHANGED; keeps one focused item, and one selected item
  // under LVS_SINGLESEL.
  bool SetState(int index, UINT state, UINT mask) {
    mask &= kStateBits;
    if (!Valid(index)) return false;
    unsigned id = At(index).id;
    // Under single selection the others are deselected first. If the parent refuses to let one go,
    // the new selection fails as well, so two are not left selected.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (style() & LVS_SINGLESEL)) {
      for (int i = 0; i < Count(); ++i)
        if (i != index && (At(i).state & LVIS_SELECTED) && !SetState(i, 0, LVIS_SELECTED)) return false;
      // The notifications for the other items may have moved this one.
      index = IndexOf(id, index);
      if (index < 0 || gone) return false;
    }
    // The same for the focus, of which there is one in the list.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
      for (int i = 0; i < Count(); ++i)
        if (i != index && (At(i).state & LVIS_FOCUSED)) SetState(i, 0, LVIS_FOCUSED);
      index = IndexOf(id, index);
      if (index < 0 || gone) return false;
    }
    UINT old = At(index).state;
    // Bits outside the mask stay. A focused item given SELECTED with mask SELECTED ends up with
    // both.
    UINT now = (old & ~mask) | (state & mask);
    // No change means success without any notification.
    if (now == old) return true;
    // A nonzero answer is a refusal, and nothing has been changed yet.
    if (NotifyItem(LVN_ITEMCHANGING, index, 0, now, old, LVIF_STATE)) return false;
    index = IndexOf(id, index);
    if (index < 0 || gone) return false;
    // Worked out afresh, because the parent may have changed this item's state while it was asked.
    old = At(index).state;
    now = (old & ~mask) | (state & mask);
    At(index).state = now;
    // The item selected last becomes the anchor for a later Shift selection. MoveTo saves the mark
    // where this must not happen.
    if (now & LVIS_SELECTED && !(old & LVIS_SELECTED)) mark_ = index;
    Redraw();
    NotifyItem(LVN_ITEMCHANGED, index, 0, now, old, LVIF_STATE);
    return true;
  }

  bool SetAllStates(UINT state, UINT mask) {
    bool all = true;
    // The ids are collected up front: items deleted by the parent on the way are passed over, and
    // items it adds are left alone.
    std::vector<unsigned> ids;
    for (const Item& it : items_) ids.push_back(it.id);
    for (size_t k = 0; k < ids.size() && !gone; ++k) {
      int i = IndexOf(ids[k], static_cast<int>(k));
      // Focus is taken out of the mask because one item at most can have it. A single refusal
      // makes the result false, but the rest are still tried.
      if (i >= 0 && !SetState(i, state, mask & ~LVIS_FOCUSED)) all = false;
    }
    return all;
  }

  // A person's choice: only `index` selected, and focused.
  void SelectOnly(int index) {
    if (!Valid(index)) return;
    unsigned id = At(index).id;
    for (int i = 0; i < Count() && !gone; ++i)
      if (At(i).id != id && (At(i).state & LVIS_SELECTED)) SetState(i, 0, LVIS_SELECTED);
    index = IndexOf(id, index);
    if (index >= 0 && !gone) SetState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

  void SelectRange(int from, int to) {
    if (!Valid(from) || !Valid(to)) return;
    // Either end may be the anchor: from 5 to 2 selects 2 to 5, and everything outside is
    // deselected.
    int lo = std::min(from, to), hi = std::max(from, to);
    std::vector<unsigned> ids;
    for (const Item& it : items_) ids.push_back(it.id);
    // Here i is the position an item had at the start, which decides whether it is in the range;
    // at is where it stands now.
    for (int i = 0; i < static_cast<int>(ids.size()) && !gone; ++i) {
      int at = IndexOf(ids[static_cast<size_t>(i)], i);
      if (at >= 0) SetState(at, i >= lo && i <= hi ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
  }

  // An item's state bits; those in the callback mask are the parent's.
  UINT StateOf(int index, UINT mask) {
    UINT state = At(index).state & mask;
    // The bits both wanted and held by the parent. With none, the parent is not asked at all.
    UINT asked = callbackMask_ & mask;
    if (!asked) return state;
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_STATE;
    di.item.iItem = index;
    di.item.stateMask = asked;
    di.item.lParam = At(index).lParam;
    Notify(window, LVN_GETDISPINFOW, &di.hdr);
    return (state & ~asked) | (di.item.state & asked);
  }

  int Focused() const {
    for (int i = 0; i < Count(); ++i)
      if (items_[static_cast<size_t>(i)].state & LVIS_FOCUSED) return i;
    return -1;
  }

  int NextItem(int start, UINT flags) {
    // An item must have each of these bits; with no bit given, any item matches.
    UINT want = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
    auto matches = [&](int i) { return (At(i).state & want) == want; };
    int step = 1;
    if (flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT)) {
      if (!Valid(start)) return -1;
      int across = Across();
      bool rows = View() == LVS_REPORT || View() == LVS_LIST;
      if (flags & LVNI_ABOVE) step = rows && View() == LVS_REPORT ? -1 : rows ? -1 : -across;
      if (flags & LVNI_BELOW) step = rows ? 1 : across;
      // In list view a step sideways is a whole column of items. A report has nothing to the side,
      // so the step is 0 and the search fails.
      if (flags & LVNI_TOLEFT) step = View() == LVS_LIST ? -PerColumn() : View() == LVS_REPORT ? 0 : -1;
      if (flags & LVNI_TORIGHT) step = View() == LVS_LIST ? PerColumn() : View() == LVS_REPORT ? 0 : 1;
      if (step == 0) return -1;
      // From item 3 with 10 in a column, going right tries 13, 23 and so on.
      for (int i = start + step; Valid(i); i += step)
        if (matches(i)) return i;
      return -1;
    }
    // The start itself is not examined, and -1 begins at item 0.
    for (int i = start < 0 ? 0 : start + 1; i < Count(); ++i)
      if (matches(i)) return i;
    return -1;
  }

  // ---- Items ---------------------------------------------------------------

  int Insert(const LVITEMW* in) {
    // A sub-item cannot be inserted, only set on an item that exists.
    if (!in || in->iSubItem != 0 || in->iItem < 0) return -1;
    Item it;
    it.id = ++lastId_;
    it.cells.resize(1);
    if (in->mask & LVIF_TEXT) SetCell(it, 0, in->pszText);
    if (in->mask & LVIF_IMAGE) it.image = in->iImage;
    if (in->mask & LVIF_PARAM) it.lParam = in->lParam;
    if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
    // Selection and focus are held back here and applied at the end through SetState, so that the
    // parent hears of them and the rules for single items hold.
    if (in->mask & LVIF_STATE) it.state = in->state & in->stateMask & ~(LVIS_FOCUSED | LVIS_SELECTED);
    // State image 1 is what a row starts with when check boxes are on.
    if ((extended_ & LVS_EX_CHECKBOXES) && !(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
    int index = std::min(in->iItem, Count());
    LONG s = style();
    // A sort style overrides the index asked for. A label the parent supplies cannot be compared
    // here, so such an item stays at the requested place.
    if ((s & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && !it.cells[0].callback) {
      bool down = s & LVS_SORTDESCENDING;
      index = 0;
      while (index < Count()) {
        const Cell& c = At(index).cells[0];
        int order = c.callback ? 1 : CompareNoCase(c.text, it.cells[0].text);
        // The new item goes after equal ones: inserting b into a, b, c ascending yields index 2.
        if (down ? order < 0 : order > 0) break;
        ++index;
      }
    }
    items_.insert(items_.begin() + index, std::move(it));
    // The mark is an index, so it moves along with the items behind the insertion point.
    if (mark_ >= index) ++mark_;
    Redraw();
    UpdateScroll();
    // Copied because the parent may insert further items during the notification, which advances
    // lastId_.
    unsigned id = lastId_;
    NotifyItem(LVN_INSERTITEM, index);
    if (gone) return -1;
    // Selection and focus asked for at insertion go through the usual path.
    if (in->mask & LVIF_STATE && (in->stateMask & in->state & (LVIS_FOCUSED | LVIS_SELECTED))) {
      int at = IndexOf(id, index);
      if (at >= 0) SetState(at, in->state, in->stateMask & (LVIS_FOCUSED | LVIS_SELECTED));
    }
    // The place where the item is now, or -1 when the parent has already removed it.
    return IndexOf(id, index);
  }

  bool DeleteItem(int index) {
    if (!Valid(index)) return false;
    unsigned id = At(index).id;
    // Sent while the item is still in the list, so the parent can read its data and free what
    // hangs off it.
    NotifyItem(LVN_DELETEITEM, index);
    if (gone) return true;
    index = IndexOf(id, index);
    if (index < 0) return true;  // the parent deleted it itself
    items_.erase(items_.begin() + index);
    // The mark follows its item: lost with it, or one lower when an earlier item goes.
    if (mark_ == index)
      mark_ = -1;
    else if (mark_ > index)
      --mark_;
    // The edit is dropped without LVN_ENDLABELEDIT, as there is no item left to rename.
    if (editingId_ == id) CancelEdit();
    Redraw();
    UpdateScroll();
    return true;
  }

  bool DeleteAll() {
    // The parent may ask not to be told of each item.
    bool each = !NotifyItem(LVN_DELETEALLITEMS, -1);
    if (gone) return true;
    if (each) {
      // Each item once, in order; those the parent adds meanwhile too.
      std::unordered_set<unsigned> told;
      // Passes repeat until one finds no item not yet told. If the parent deletes item 0 when told
      // of it, the next item slides into its place and this pass steps over it; the following pass
      // catches it.
      for (bool more = true; more && !gone;) {
        more = false;
        for (int i = 0; i < Count() && !gone; ++i) {
          if (!told.insert(At(i).id).second) continue;
          more = true;
          NotifyItem(LVN_DELETEITEM, i);
        }
      }
      if (gone) return true;
    }
    items_.clear();
    mark_ = -1;
    top_ = 0;
    // A label edit may still be open on one of the items just cleared.
    CancelEdit();
    Redraw();
    UpdateScroll();
    return true;
  }

  BOOL GetItem(LVITEMW* out) {
    if (!out || !Valid(out->iItem) || out->iSubItem < 0) return FALSE;
    if (out->mask & LVIF_TEXT) {
      std::wstring text = CellText(out->iItem, out->iSubItem);
      // The caller's index is checked once more, because getting the text may have run the
      // parent's code.
      if (gone || !Valid(out->iItem)) return FALSE;
      CopyOut(text, out->pszText, out->cchTextMax);
    }
    // Image, data, indent and state belong to the whole item, so these fields are left untouched
    // for a sub-item.
    if (out->iSubItem == 0) {
      Item& same = At(out->iItem);
      if (out->mask & LVIF_IMAGE) out->iImage = same.image;
      if (out->mask & LVIF_PARAM) out->lParam = same.lParam;
      if (out->mask & LVIF_INDENT) out->iIndent = same.indent;
      // Comes last because it may call the parent, after which the reference above could be stale.
      if (out->mask & LVIF_STATE) out->state = StateOf(out->iItem, out->stateMask);
    }
    return TRUE;
  }

  BOOL SetItem(const LVITEMW* in) {
    if (!in || !Valid(in->iItem) || in->iSubItem < 0) return FALSE;
    int index = in->iItem;
    if (in->iSubItem > 0) {
      // Sub-items hold nothing but text; a request without it succeeds and does nothing.
      if (!(in->mask & LVIF_TEXT)) return TRUE;
      // The number needs a column that shows it or must lie below the number of columns. With
      // columns for sub-items 0 and 5, number 5 is taken and 3 is refused.
      if (!ColumnOfSubItem(in->iSubItem) && in->iSubItem >= static_cast<int>(columns_.size())) return FALSE;
      SetCell(At(index), in->iSubItem, in->pszText);
      Redraw();
      return TRUE;
    }
    UINT changed = in->mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT);
    if (changed) {
      unsigned id = At(index).id;
      // The parent may refuse the whole change before any field is touched.
      if (NotifyItem(LVN_ITEMCHANGING, index, 0, 0, 0, changed)) return FALSE;
      index = IndexOf(id, index);
      if (index < 0 || gone) return FALSE;
      Item& it = At(index);
      if (in->mask & LVIF_TEXT) SetCell(it, 0, in->pszText);
      if (in->mask & LVIF_IMAGE) it.image = in->iImage;
      if (in->mask & LVIF_PARAM) it.lParam = in->lParam;
      if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
      Redraw();
      NotifyItem(LVN_ITEMCHANGED, index, 0, 0, 0, changed);
      index = IndexOf(id, index);
      if (index < 0 || gone) return FALSE;
    }
    // State is handled apart with notifications of its own, so a call that sets both text and
    // state informs the parent twice.
    if (in->mask & LVIF_STATE) return SetState(index, in->state, in->stateMask);
    return TRUE;
  }

  int Find(int start, const LVFINDINFOW* find) {
    if (!find || Count() == 0) return -1;
    // The search begins after the start item: -1 gives 0, 4 gives 5. A start past the end also
    // begins at 0.
    int from = start < 0 || start >= Count() ? 0 : start + 1;
    if (from >= Count() && !(find->flags & LVFI_WRAP)) return -1;
    std::wstring want = (find->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) ? TextOf(find->psz) : L"";
    bool prefix = find->flags & (LVFI_PARTIAL | LVFI_SUBSTRING);
    // At most one round. With 10 items, a start of 7 and wrapping, the order is 8, 9, then 0 to 7.
    for (int k = 0; k < Count(); ++k) {
      int i = from + k;
      if (i >= Count()) {
        if (!(find->flags & LVFI_WRAP)) break;
        i -= Count();
      }
      // Looking for item data takes precedence, and any text given is then ignored.
      if (find->flags & LVFI_PARAM) {
        if (At(i).lParam == find->lParam) return i;
        continue;
      }
      if (!(find->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING))) continue;
      std::wstring text = CellText(i, 0);
      if (gone) return -1;
      // For a prefix search the label is cut to the length sought and then compared whole.
      if (prefix) text = text.substr(0, want.size());
      if (CompareNoCase(text, want) == 0) return i;
    }
    return -1;
  }

  bool Sort(PFNLVCOMPARE compare, LPARAM data) {
    if (!compare) return false;
    // The callback must not change the list; it sorts a copy.
    std::vector<Item> sorted = items_;
    // Items that compare equal keep their order. The callback sees only the item data, not the
    // indexes.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Item& a, const Item& b) { return compare(a.lParam, b.lParam, data) < 0; });
    if (gone) return false;
    items_ = std::move(sorted);
    // The mark was an index into the old order and says nothing about the new one.
    mark_ = -1;
    Redraw();
    return true;
  }

  // ---- Columns -----------------------------------------------------------

  const Column* ColumnOfSubItem(int sub) const {
    for (const Column& c : columns_)
      if (c.subItem == sub) return &c;
    return nullptr;
  }

  int InsertColumn(int index, const LVCOLUMNW* in) {
    if (!in || index < 0) return -1;
    // A position past the end appends the column.
    index = std::min(index, static_cast<int>(columns_.size()));
    Column c;
    if (in->mask & LVCF_FMT) c.fmt = in->fmt;
    if (in->mask & LVCF_WIDTH) c.cx = std::max(0, in->cx);
    if (in->mask & LVCF_TEXT) c.text = TextOf(in->pszText);
    if (in->mask & LVCF_IMAGE) c.image = in->iImage;
    c.order = index;
    // With a sub-item given, the cells stay as they are and the column just shows that one.
    if (in->mask & LVCF_SUBITEM) {
      c.subItem = in->iSubItem;
    } else {
      // Sub-items at and right of the new column move one along.
      c.subItem = index;
      // With sub-items 0, 1 and 2, a new column at 1 takes number 1 and the others become 2 and 3.
      for (Column& other : columns_)
        if (other.subItem >= index) ++other.subItem;
      // A blank cell is put in so the texts stay under their columns. Rows too short to have a
      // cell there need nothing.
      for (Item& it : items_)
        if (index < static_cast<int>(it.cells.size()) && index > 0) it.cells.insert(it.cells.begin() + index, Cell{});
    }
    if (index == 0) c.fmt &= ~LVCFMT_JUSTIFYMASK;  // the first column is always left-aligned
    columns_.insert(columns_.begin() + index, c);
    if (header_) {
      HDITEMW hd{};
      hd.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
      hd.cxy = c.cx;
      // Points into the stored column, which outlives the call; SendMessageW returns only after
      // the header has dealt with it.
      hd.pszText = columns_[static_cast<size_t>(index)].text.data();
      hd.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
      SendMessageW(header_, HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd));
    }
    Redraw();
    return index;
  }

  bool ValidColumn(int index) const { return index >= 0 && index < static_cast<int>(columns_.size()); }

  BOOL GetColumn(int index, LVCOLUMNW* out) {
    if (!out || !ValidColumn(index)) return FALSE;
    const Column& c = columns_[static_cast<size_t>(index)];
    if (out->mask & LVCF_FMT) out->fmt = c.fmt;
    if (out->mask & LVCF_WIDTH) out->cx = c.cx;
    if (out->mask & LVCF_TEXT) CopyOut(c.text, out->pszText, out->cchTextMax);
    if (out->mask & LVCF_SUBITEM) out->iSubItem = c.subItem;
    if (out->mask & LVCF_IMAGE) out->iImage = c.image;
    if (out->mask & LVCF_ORDER) out->iOrder = c.order;
    return TRUE;
  }

  BOOL SetColumn(int index, const LVCOLUMNW* in) {
    if (!in || !ValidColumn(index)) return FALSE;
    Column& c = columns_[static_cast<size_t>(index)];
    // The first column stays left-aligned here too, whatever the caller asks.
    if (in->mask & LVCF_FMT) c.fmt = index == 0 ? in->fmt & ~LVCFMT_JUSTIFYMASK : in->fmt;
    if (in->mask & LVCF_WIDTH) c.cx = std::max(0, in->cx);
    if (in->mask & LVCF_TEXT) c.text = TextOf(in->pszText);
    if (in->mask & LVCF_SUBITEM) c.subItem = in->iSubItem;
    if (in->mask & LVCF_IMAGE) c.image = in->iImage;
    if (in->mask & LVCF_ORDER) c.order = in->iOrder;
    SyncHeader(index);
    Redraw();
    return TRUE;
  }

  void SyncHeader(int index) {
    if (!header_ || !ValidColumn(index)) return;
    Column& c = columns_[static_cast<size_t>(index)];
    HDITEMW hd{};
    hd.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    hd.cxy = c.cx;
    hd.pszText = c.text.data();
    hd.fmt = (c.fmt & LVCFMT_JUSTIFYMASK) | HDF_STRING;
    // The header reports this change back with HDN_ITEMCHANGED. The flag keeps OnHeaderNotify from
    // treating it as a drag by the user.
    syncing_ = true;
    SendMessageW(header_, HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd));
    syncing_ = false;
  }

  BOOL DeleteColumn(int index) {
    if (!ValidColumn(index)) return FALSE;
    // Read before the column is erased, as its cells have to be found by sub-item afterwards.
    int sub = columns_[static_cast<size_t>(index)].subItem;
    columns_.erase(columns_.begin() + index);
    // The cell is blanked and not removed, so the other columns keep their sub-item numbers. The
    // label, sub-item 0, is kept.
    for (Item& it : items_)
      if (sub > 0 && sub < static_cast<int>(it.cells.size())) it.cells[static_cast<size_t>(sub)] = Cell{};
    if (header_) SendMessageW(header_, HDM_DELETEITEM, static_cast<WPARAM>(index), 0);
    Redraw();
    return TRUE;
  }

  // The width that shows every text of a column (and with `header` its
  // title too); the last column then fills what is left of the view.
  int AutoWidth(int index, bool header) {
    const Column& c = columns_[static_cast<size_t>(index)];
    int sub = c.subItem;
    int widest = 0;
    for (int i = 0; i < Count() && !gone; ++i) {
      int w = text_.Width(CellText(i, sub)) + 2 * kCellMargin;
      // The label also needs room for its indent and images, with half a margin taken off. Text 50
      // wide with an offset of 2 gives 62 + 2 - 6 + 3 = 61.
      if (sub == 0) w += LabelOffset(At(i)) - kCellMargin + kCellMargin / 2;
      widest = std::max(widest, w);
    }
    if (header) {
      widest = std::max(widest, text_.Width(c.text) + 2 * kCellMargin + 6);
      // In a view 400 wide whose other columns take 250, the last one becomes at least 150.
      if (index == static_cast<int>(columns_.size()) - 1) {
        int left = 0;
        for (int k = 0; k < index; ++k) left += columns_[static_cast<size_t>(k)].cx;
        widest = std::max<int>(widest, Client().right - left);
      }
    }
    return widest;
  }

  BOOL SetColumnWidth(int index, int cx) {
    if (View() == LVS_LIST) {
      // A list view has a single width shared by its columns, and index 0 addresses it.
      if (index != 0) return FALSE;
      // Any negative value asks for a fit to the longest label.
      listWidth_ = cx < 0 ? ListCellWidth(true) : cx;
      Redraw();
      return TRUE;
    }
    if (View() != LVS_REPORT || !ValidColumn(index)) return FALSE;
    if (cx == LVSCW_AUTOSIZE)
      cx = AutoWidth(index, false);
    else if (cx == LVSCW_AUTOSIZE_USEHEADER)
      cx = AutoWidth(index, true);
    else if (cx < 0)
      return FALSE;
    // Measuring the texts may have run the parent's code, so the column is checked again before it
    // is written.
    if (gone || !ValidColumn(index)) return FALSE;
    columns_[static_cast<size_t>(index)].cx = cx;
    SyncHeader(index);
    Redraw();
    return TRUE;
  }

  int GetColumnWidth(int index) {
    if (View() == LVS_LIST) return index == 0 ? ListCellWidth(false) : 0;
    if (View() != LVS_REPORT || !ValidColumn(index)) return 0;
    return columns_[static_cast<size_t>(index)].cx;
  }

  // ---- Layout --------------------------------------------------------------

  int HeaderHeight() {
    // Nothing is reserved when the header is hidden, so rows begin at the top edge.
    if (!header_ || View() != LVS_REPORT || !IsWindowVisible(header_)) return 0;
    RECT r{};
    GetWindowRect(header_, &r);
    return r.bottom - r.top;
  }

  int RowHeight() {
    // The tallest of text and images sets the row: text 13 and images 16 high give max(17, 17) =
    // 17.
    int h = text_.Height() + 4;
    h = std::max<int>(h, ImageSize(small_).cy + 1);
    h = std::max<int>(h, ImageSize(state_).cy + 1);
    return h;
  }

  SIZE IconCell() {
    SIZE icon = ImageSize(normal_);
    // Without an image list a space of 32 by 32 is kept, so the labels stand where they would with
    // icons.
    if (!normal_) icon = SIZE{32, 32};
    // Leaves two lines of text below the icon. An icon of 32 and a text height of 13 make a cell
    // 75 wide and 68 high.
    return SIZE{std::max<int>(kIconCellWidth, icon.cx + 8), icon.cy + 2 * text_.Height() + 10};
  }

  // Where the label starts in the first cell of a row: after the indent,
  // the state image and the small image.
  int LabelOffset(const Item& it) {
    // One level of indent is as wide as a small image. Indent 2 with images of 16 starts at 2 + 32
    // = 34, before the images themselves are added.
    int x = kIconMargin + it.indent * std::max<int>(1, ImageSize(small_).cx);
    if (state_) x += ImageSize(state_).cx;
    if (small_) x += ImageSize(small_).cx;
    return x;
  }

  int ListCellWidth(bool fit) {
    // A width set by the caller holds unless a fit is asked for. Otherwise each label is measured
    // on each call, which may ask the parent for texts.
    if (listWidth_ > 0 && !fit) return listWidth_;
    int widest = 0;
    for (int i = 0; i < Count() && !gone; ++i)
      widest = std::max(widest, LabelOffset(At(i)) + text_.Width(CellText(i, 0)) + 2 * kCellMargin);
    return std::max(widest, 8 * text_.AverageWidth());
  }

  // At least 1 even in a window lower than a row, since callers divide by it.
  int PerColumn() { return std::max(1, static_cast<int>(Client().bottom) / RowHeight()); }

  // Items per grid row in the icon views.
  int Across() {
    int cell = View() == LVS_ICON ? IconCell().cx : SmallCellWidth();
    // Both the cell and the result are held at 1 or more, so that callers can divide by it.
    return std::max(1, static_cast<int>(Client().right) / std::max(1, cell));
  }

  int SmallCellWidth() { return std::max(ListCellWidth(true), 8 * text_.AverageWidth()); }

  int RowsShown() {
    // Counts only lines that fit whole below the header. In list view the unit is a column, and at
    // least one is reported.
    int height = static_cast<int>(Client().bottom) - HeaderHeight();
    switch (View()) {
      case LVS_REPORT:
      case LVS_SMALLICON:
        return std::max(0, height / RowHeight());
      case LVS_ICON:
        return std::max(0, height / IconCell().cy);
      default:
        return std::max(1, static_cast<int>(Client().right) / std::max(1, ListCellWidth(false)));
    }
  }

  // How many scroll steps the whole view has: rows, grid rows or columns.
  int Lines() {
    // Rounds up, so a part-filled line counts: 25 items with 10 to a column make 3.
    switch (View()) {
      case LVS_REPORT:
        return Count();
      case LVS_LIST:
        return (Count() + PerColumn() - 1) / PerColumn();
      default:
        return (Count() + Across() - 1) / Across();
    }
  }

  void ScrollTo(int line) {
    // The last line stops at the bottom edge: 50 lines with 12 shown allow a top of 38 at most.
    int top = std::clamp(line, 0, std::max(0, Lines() - std::max(1, RowsShown())));
    if (top != top_) {
      top_ = top;
      Redraw();
    }
    // Needed even when the top stays, because a resize or a new font changes how many lines are
    // shown.
    UpdateScroll();
  }

  void UpdateScroll() {
    if (View() == LVS_LIST)
      ShowScroll(window, SB_HORZ, Lines(), RowsShown(), top_);
    else
      ShowScroll(window, SB_VERT, Lines(), RowsShown(), top_);
  }

  int TotalWidth() const {
    int w = 0;
    for (const Column& c : columns_) w += c.cx;
    return w;
  }

  // The rectangles of an item: its bounds, its image (with the state
  // image) and its label.
  struct Box {
    // In client coordinates, with scrolling already taken off, so they can lie outside the window.
    RECT bounds, icon, label, state;
  };

  Box BoxOf(int index) {
    Box b{};
    Item& it = At(index);
    int row = RowHeight();
    int view = View();
    if (view == LVS_ICON) {
      SIZE cell = IconCell();
      SIZE icon = normal_ ? ImageSize(normal_) : SIZE{32, 32};
      int across = Across();
      // With 3 across, item 7 is in column 1 of grid row 2; with top_ at 1 it is drawn one cell
      // down.
      int x = (index % across) * cell.cx;
      int y = (index / across - top_) * cell.cy;
      b.bounds = RECT{x, y, x + cell.cx, y + cell.cy};
      int ix = x + (cell.cx - icon.cx) / 2;
      b.icon = RECT{ix, y + 2, ix + icon.cx, y + 2 + icon.cy};
      // An empty rectangle at the icon's left edge, which HitTest takes to mean there is no state
      // image.
      b.state = RECT{ix, y + 2, ix, y + 2};
      if (state_) {
        SIZE s = ImageSize(state_);
        // Hangs to the left of the icon, level with its lower edge.
        b.state = RECT{ix - s.cx, b.icon.bottom - s.cy, ix, b.icon.bottom};
      }
      // A long label is held inside its cell and gets an ellipsis when painted.
      int width = std::min<int>(text_.Width(CellText(index, 0)) + 4, cell.cx - 2);
      int lx = x + (cell.cx - width) / 2;
      b.label = RECT{lx, b.icon.bottom + 2, lx + width, b.icon.bottom + 4 + text_.Height()};
      return b;
    }
    int x = 0, y = 0, width = 0;
    if (view == LVS_REPORT) {
      x = -hpos_;
      y = HeaderHeight() + (index - top_) * row;
      width = columns_.empty() ? 0 : columns_[0].cx;
    } else if (view == LVS_LIST) {
      int per = PerColumn();
      width = ListCellWidth(false);
      // With 10 to a column and top_ at 1, item 23 is in the second column shown, fourth row.
      x = (index / per - top_) * width;
      y = (index % per) * row;
    } else {
      int across = Across();
      width = SmallCellWidth();
      x = (index % across) * width;
      y = (index / across - top_) * row;
    }
    int at = x + kIconMargin + it.indent * std::max<int>(1, ImageSize(small_).cx);
    // Without an image list the rectangle has no width, and the next part starts right where it
    // stands.
    b.state = RECT{at, y, at + (state_ ? ImageSize(state_).cx : 0), y + row};
    at = b.state.right;
    b.icon = RECT{at, y, at + (small_ ? ImageSize(small_).cx : 0), y + row};
    int labelRight = x + width;
    // Outside the report a label is only as wide as its text, so a click beside it hits nothing.
    if (view != LVS_REPORT)
      labelRight = std::min(labelRight, b.icon.right + text_.Width(CellText(index, 0)) + 2 * kCellMargin);
    // The label never ends before it starts, even when the images are wider than the column.
    b.label = RECT{b.icon.right, y, std::max(b.icon.right, labelRight), y + row};
    // In a report the row covers the columns together, not just the label's.
    b.bounds = RECT{x, y, view == LVS_REPORT ? x + TotalWidth() : b.label.right, y + row};
    return b;
  }

  BOOL ItemRect(int index, RECT* rc) {
    if (!rc || !Valid(index)) return FALSE;
    // On entry the left field carries the part that is wanted, so it is read before the rectangle
    // is overwritten.
    int code = rc->left;
    Box b = BoxOf(index);
    switch (code) {
      case LVIR_BOUNDS:
        *rc = b.bounds;
        break;
      case LVIR_ICON:
        *rc = b.icon;
        break;
      case LVIR_LABEL:
        *rc = b.label;
        break;
      case LVIR_SELECTBOUNDS:
        *rc = (extended_ & LVS_EX_FULLROWSELECT) && View() == LVS_REPORT ? b.bounds : b.icon;
        // Without full row selection the highlight spans icon and label, which may not touch in
        // icon view.
        if (!((extended_ & LVS_EX_FULLROWSELECT) && View() == LVS_REPORT)) UnionRect(rc, &b.icon, &b.label);
        break;
      default:
        return FALSE;
    }
    return TRUE;
  }

  // Index and column must both be valid. Positions add up from the row's left edge, which already
  // includes the horizontal scroll.
  RECT SubItemRect(int index, int column) {
    Box b = BoxOf(index);
    int x = b.bounds.left;
    for (int k = 0; k < column; ++k) x += columns_[static_cast<size_t>(k)].cx;
    return RECT{x, b.bounds.top, x + columns_[static_cast<size_t>(column)].cx, b.bounds.bottom};
  }

  // The item under a point (or -1) with LVHT_* flags and the column.
  int HitTest(POINT pt, UINT* flags, int* column) {
    RECT client = Client();
    UINT f = 0;
    // The header's strip counts as above the items.
    if (pt.y < HeaderHeight()) f |= LVHT_ABOVE;
    if (pt.y >= client.bottom) f |= LVHT_BELOW;
    if (pt.x < 0) f |= LVHT_TOLEFT;
    if (pt.x >= client.right) f |= LVHT_TORIGHT;
    int hit = -1, col = -1;
    if (!f) {
      f = LVHT_NOWHERE;
      int first = 0, last = Count();
      if (View() == LVS_REPORT) {
        // Rows have equal heights, so the row is worked out directly: header 20, rows of 17, top 5
        // and y 60 give 5 + 40 / 17 = 7. The other views test item after item.
        int row = top_ + (pt.y - HeaderHeight()) / RowHeight();
        first = row;
        last = std::min(Count(), row + 1);
      }
      for (int i = std::max(0, first); i < last && hit < 0; ++i) {
        Box b = BoxOf(i);
        if (gone) return -1;
        bool full = (extended_ & LVS_EX_FULLROWSELECT) && View() == LVS_REPORT;
        // The width test leaves out views and lists without state images.
        if (Inside(b.state, pt) && b.state.right > b.state.left) {
          f = LVHT_ONITEMSTATEICON;
        } else if (Inside(b.icon, pt)) {
          f = LVHT_ONITEMICON;
        } else if (Inside(b.label, pt) || (full && Inside(b.bounds, pt))) {
          f = LVHT_ONITEMLABEL;
        } else {
          continue;
        }
        hit = i;
      }
      // The column is found for an existing row even if no part of its item was hit, so a point
      // over another column can still be told apart.
      if (View() == LVS_REPORT && first >= 0 && first < Count()) {
        int x = -hpos_;
        for (int k = 0; k < static_cast<int>(columns_.size()); ++k) {
          int right = x + columns_[static_cast<size_t>(k)].cx;
          if (pt.x >= x && pt.x < right) col = k;
          x = right;
        }
      }
    }
    if (flags) *flags = f;
    // A hit outside the report has no column and reports 0; without a hit it may stay -1.
    if (column) *column = hit >= 0 ? std::max(0, col) : col;
    return hit;
  }

  BOOL EnsureVisible(int index) {
    if (!Valid(index)) return FALSE;
    // Scrolling counts in lines, so the index is first turned into a row, column or grid row.
    int line = View() == LVS_REPORT ? index : View() == LVS_LIST ? index / PerColumn() : index / Across();
    int shown = std::max(1, RowsShown());
    if (line < top_)
      ScrollTo(line);
    else if (line >= top_ + shown)
      ScrollTo(line - shown + 1);
    return TRUE;
  }

  int TopIndex() {
    switch (View()) {
      case LVS_REPORT:
        return Count() ? std::min(top_, Count() - 1) : 0;
      case LVS_LIST:
        // top_ counts columns here: a top of 2 with 10 items each makes item 20 the first.
        return Count() ? std::min(top_ * PerColumn(), Count() - 1) : 0;
      default:
        return 0;
    }
  }

  int CountPerPage() {
    switch (View()) {
      case LVS_REPORT:
        return RowsShown();
      case LVS_LIST:
        return PerColumn() * RowsShown();
      default:
        return Count();
    }
  }

  void LayoutHeader() {
    if (!header_) return;
    bool show = View() == LVS_REPORT && !(style() & LVS_NOCOLUMNHEADER);
    RECT client = Client();
    WINDOWPOS pos{};
    HDLAYOUT layout{&client, &pos};
    // The header works out its own height and fills pos with a strip along the top.
    SendMessageW(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    // Shifted left by the scroll and widened by as much, so its right end still meets the edge: a
    // scroll of 30 in a view of 200 gives x -30 and width 230.
    SetWindowPos(header_, nullptr, pos.x - hpos_, pos.y, pos.cx + hpos_, pos.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  }

  // ---- Input -----------------------------------------------------------------

  void OnKey(WPARAM vk) {
    NMLVKEYDOWN kd{};
    kd.wVKey = static_cast<WORD>(vk);
    Notify(window, LVN_KEYDOWN, &kd.hdr);
    // The parent was told of the key first and may have destroyed or emptied the list.
    if (gone || Count() == 0) return;
    int at = Focused();
    int target = at;
    int view = View();
    // The icon views give their whole count as a page, so there a page key moves by one grid row
    // instead.
    int page = std::max(1, CountPerPage() == Count() && view != LVS_REPORT ? Across() : CountPerPage());
    int vertical = view == LVS_ICON || view == LVS_SMALLICON ? Across() : 1;
    // 0 in a report, where Left and Right scroll the columns instead of moving the focus.
    int horizontal = view == LVS_LIST ? PerColumn() : view == LVS_REPORT ? 0 : 1;
    switch (vk) {
      case VK_UP:
        target = at < 0 ? 0 : at - vertical;
        break;
      case VK_DOWN:
        target = at < 0 ? 0 : at + vertical;
        break;
      case VK_LEFT:
        if (!horizontal) {
          hpos_ = std::max(0, hpos_ - text_.AverageWidth());
          LayoutHeader();
          Redraw();
          return;
        }
        target = at < 0 ? 0 : at - horizontal;
        break;
      case VK_RIGHT:
        if (!horizontal) {
          // Stops once the last column's right edge is in view, or at 0 when the columns fit.
          hpos_ = std::min(std::max(0, TotalWidth() - static_cast<int>(Client().right)), hpos_ + text_.AverageWidth());
          LayoutHeader();
          Redraw();
          return;
        }
        target = at < 0 ? 0 : at + horizontal;
        break;
      case VK_HOME:
        target = 0;
        break;
      case VK_END:
        target = Count() - 1;
        break;
      case VK_PRIOR:
        target = at < 0 ? 0 : at - page;
        break;
      case VK_NEXT:
        target = at < 0 ? 0 : at + page;
        break;
      case VK_SPACE:
        if (at < 0) return;
        // With check boxes, Space ticks the focused item and leaves the selection alone; Ctrl
        // brings back the toggling of the selection.
        if ((extended_ & LVS_EX_CHECKBOXES) && !KeyDown(VK_CONTROL)) {
          ToggleCheck(at);
        } else if (KeyDown(VK_CONTROL)) {
          SetState(at, At(at).state ^ LVIS_SELECTED, LVIS_SELECTED);
        } else {
          SetState(at, LVIS_SELECTED, LVIS_SELECTED);
        }
        return;
      case VK_F2:
        if (at >= 0 && (style() & LVS_EDITLABELS)) EditLabel(at);
        return;
      case VK_RETURN:
        if (at >= 0) NotifyItem(LVN_ITEMACTIVATE, at);
        return;
      default:
        return;
    }
    // Steps past either end stop at the first or last item.
    target = std::clamp(target, 0, Count() - 1);
    MoveTo(target, KeyDown(VK_SHIFT), KeyDown(VK_CONTROL));
  }

  // Focus moves to `target`; without Ctrl the selection follows it (from
  // the selection mark to it with Shift).
  void MoveTo(int target, bool shift, bool control) {
    // Each branch below notifies the parent, so the target is found again by its id before it is
    // scrolled into view.
    unsigned id = At(target).id;
    if (control) {
      SetState(target, LVIS_FOCUSED, LVIS_FOCUSED);
    } else if (shift && !(style() & LVS_SINGLESEL) && Valid(mark_)) {
      // SelectRange moves the mark with each item it selects, so the anchor is put back
      // afterwards. With the anchor at 3, Shift to 6 selects 3 to 6, and Shift to 4 then selects 3
      // and 4.
      int mark = mark_;
      SelectRange(mark, target);
      mark_ = mark;
      int at = IndexOf(id, target);
      if (at >= 0) SetState(at, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
      SelectOnly(target);
    }
    int at = IndexOf(id, target);
    if (at >= 0 && !gone) EnsureVisible(at);
  }

  void Search(wchar_t c) {
    bool fresh = false;
    std::wstring prefix = search_.Feed(c, static_cast<DWORD>(GetMessageTime()), &fresh);
    int count = Count();
    if (!count) return;
    int at = Focused();
    // When Feed reports a fresh search it starts after the focused item, so that typing can move
    // on from it. Otherwise it starts at the focused item, which may still match the longer
    // prefix.
    int start = at < 0 ? 0 : at + (fresh ? 1 : 0);
    for (int k = 0; k < count && !gone; ++k) {
      int i = (start + k) % count;
      // Asking for texts may have let the parent remove items since the count was taken.
      if (i >= Count()) return;
      if (IncrementalSearch::Matches(CellText(i, 0), prefix)) {
        MoveTo(i, false, false);
        return;
      }
    }
  }

  void ToggleCheck(int index) {
    UINT state = At(index).state;
    // The state image number sits from bit 12 upwards. 2 becomes 1 and any other number becomes 2;
    // SetState still lets the parent refuse.
    UINT next = ((state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? 1 : 2;
    SetState(index, INDEXTOSTATEIMAGEMASK(next), LVIS_STATEIMAGEMASK);
  }

  void ButtonDown(POINT pt, bool twice, bool right) {
    // A press elsewhere ends a label edit and offers its text to the parent, before the focus and
    // the selection change.
    if (editor_.Active()) editor_.Finish(false);
    if (gone) return;
    if (GetFocus() != window) SetFocus(window);
    if (gone) return;
    UINT flags = 0;
    int column = -1;
    int hit = HitTest(pt, &flags, &column);
    pressed_ = hit;
    pressedColumn_ = column;
    if (hit < 0) {
      // A left press on empty space clears the selection, unless Ctrl or Shift shows that it is
      // being built up.
      if (!KeyDown(VK_CONTROL) && !KeyDown(VK_SHIFT) && !right) SetAllStates(0, LVIS_SELECTED);
      return;
    }
    if ((flags & LVHT_ONITEMSTATEICON) && (extended_ & LVS_EX_CHECKBOXES) && !right) {
      // The first press of a double click has already toggled the box; doing it again would undo
      // that.
      if (!twice) ToggleCheck(hit);
      return;
    }
    if (right) {
      // An item that is already selected keeps the whole selection, so a context menu can apply to
      // several.
      if (!(At(hit).state & LVIS_SELECTED)) SelectOnly(hit);
      return;
    }
    // Remembered by id, as the selection changes below may move the item before the drag starts.
    dragId_ = At(hit).id;
    dragFrom_ = pt;
    if (KeyDown(VK_CONTROL) && !(style() & LVS_SINGLESEL)) {
      SetState(hit, (At(hit).state ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else {
      MoveTo(hit, KeyDown(VK_SHIFT), false);
    }
    if (twice && !gone) {
      // The release that follows a double click then names no item.
      pressed_ = -1;
      int index = Valid(hit) ? hit : -1;
      // A nonzero answer to the double click means the parent has dealt with it, and the
      // activation is not sent.
      if (!Activate(NM_DBLCLK, index, std::max(0, column), pt) && !gone && index >= 0)
        NotifyItem(LVN_ITEMACTIVATE, index);
    }
  }

  // Moved far enough with the button held over an item: the parent is
  // told a drag begins, and the press is no click.
  void MouseMove(POINT pt, WPARAM keys) {
    if (!dragId_ || !(keys & MK_LBUTTON)) return;
    // Small movements in both directions still count as a click.
    if (std::abs(pt.x - dragFrom_.x) <= kDragSlop && std::abs(pt.y - dragFrom_.y) <= kDragSlop) return;
    // Clearing the id lets one press start one drag at most.
    int index = IndexOf(std::exchange(dragId_, 0u), pressed_);
    pressed_ = -1;
    dragged_ = true;
    // Gives the point of the press and not the current one, so the parent knows where on the item
    // it was grabbed.
    if (index >= 0) NotifyItem(LVN_BEGINDRAG, index, 0, 0, 0, 0, dragFrom_);
  }

  void ButtonUp(POINT pt, bool right) {
    dragId_ = 0;
    // The left release after a drag is the end of the drag and sends no click.
    if (std::exchange(dragged_, false) && !right) return;
    int hit = pressed_;
    pressed_ = -1;
    if (gone) return;
    if (right) {
      // A nonzero answer keeps the context menu from being asked for.
      if (Activate(NM_RCLICK, hit, std::max(0, pressedColumn_), pt) || gone) return;
      POINT screen = pt;
      ClientToScreen(window, &screen);
      // The position is in screen coordinates, as this message wants. The control does not handle
      // it, so the default procedure passes it to the parent.
      SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(screen.x, screen.y));
      return;
    }
    Activate(NM_CLICK, hit, std::max(0, pressedColumn_), pt);
  }

  // ---- Label editing ---------------------------------------------------------

  HWND EditLabel(int index) {
    if (editor_.Active()) editor_.Finish(false);
    // An index of -1 has the sole effect of ending an edit in progress.
    if (index == -1 || gone || !Valid(index)) return nullptr;
    unsigned id = At(index).id;
    EnsureVisible(index);
    std::wstring text = CellText(index, 0);
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    di.item.iItem = index;
    di.item.pszText = text.data();
    di.item.lParam = At(index).lParam;
    di.item.state = At(index).state;
    // The parent can refuse the edit, and it may also have moved or deleted the item, so the index
    // is looked up again.
    if (Notify(window, LVN_BEGINLABELEDITW, &di.hdr) || gone) return nullptr;
    index = IndexOf(id, index);
    if (index < 0) return nullptr;
    Box b = BoxOf(index);
    RECT r = b.label;
    // Leaves 40 pixels beyond the text for typing.
    r.right = std::max<LONG>(r.right, r.left + text_.Width(text) + 40);
    editingId_ = id;
    return editor_.Begin(window, text, r, text_.Font(), &EndEdit);
  }

  static void EndEdit(HWND control, bool cancel) {
    // A plain function without an object, so it finds the control through its window word, which
    // holds the pointer.
    auto* self = reinterpret_cast<ListView*>(GetWindowLongPtrW(control, 0));
    if (self) self->FinishEdit(cancel);
  }

  void CancelEdit() {
    // Forgets the item and closes the editor without telling the parent; FinishEdit does the
    // telling.
    editingId_ = 0;
    editor_.Cancel();
  }

  void FinishEdit(bool cancel) {
    if (!editor_.Active()) return;
    // Text and id are taken first, since CancelEdit clears them.
    std::wstring text = editor_.Text();
    unsigned id = editingId_;
    // Closed before the parent is told, so that an edit finished again from its handler finds
    // nothing active.
    CancelEdit();
    int index = IndexOf(id, -1);
    if (index < 0) return;
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT | LVIF_PARAM;
    di.item.iItem = index;
    // A null text is how the parent learns that the edit was cancelled.
    di.item.pszText = cancel ? nullptr : text.data();
    di.item.cchTextMax = static_cast<int>(text.size()) + 1;
    di.item.lParam = At(index).lParam;
    LRESULT keep = Notify(window, LVN_ENDLABELEDITW, &di.hdr);
    index = IndexOf(id, index);
    // The new label is stored only when the parent answers nonzero; otherwise the old one stays.
    if (!cancel && keep && !gone && index >= 0) {
      SetCell(At(index), 0, text.c_str());
      Redraw();
    }
  }

  // ---- Painting --------------------------------------------------------------

  COLORREF Back() const { return bk_ == CLR_NONE ? GetSysColor(COLOR_WINDOW) : bk_; }

  void DrawImages(HDC dc, int index, const Box& b, bool large) {
    Item& it = At(index);
    int state = static_cast<int>((it.state & LVIS_STATEIMAGEMASK) >> 12);
    // State image 0 means none, so the list's first image is not drawn from here.
    if (state_ && state > 0) {
      SIZE s = ImageSize(state_);
      ImageList_Draw(state_, state, dc, b.state.left, b.state.top + (b.state.bottom - b.state.top - s.cy) / 2,
                     ILD_TRANSPARENT);
    }
    HIMAGELIST list = large ? normal_ : small_;
    if (list && it.image >= 0) {
      SIZE s = ImageSize(list);
      UINT overlay = INDEXTOOVERLAYMASK((it.state & LVIS_OVERLAYMASK) >> 8);
      // The selection tints the image only while the control has the focus.
      UINT blend = (it.state & LVIS_SELECTED) && GetFocus() == window ? ILD_SELECTED : 0;
      ImageList_Draw(list, it.image, dc, b.icon.left, b.icon.top + (b.icon.bottom - b.icon.top - s.cy) / 2,
                     ILD_TRANSPARENT | overlay | blend);
    }
  }

  void PaintItem(HDC dc, int index, CustomDraw<NMLVCUSTOMDRAW>& cd, const RECT& client) {
    Box b = BoxOf(index);
    // Items out of sight are passed over before the parent is asked for text or colours.
    if (b.bounds.bottom <= HeaderHeight() || b.bounds.top >= client.bottom) return;
    if (b.bounds.right <= 0 || b.bounds.left >= client.right) return;
    // The parent may change the list while asked for text or colours:
    // painting this item stops when it does.
    const unsigned version = version_;
    // version_ goes up with each message to the control, so even a plain query sent from the
    // parent's handler stops this item.
    auto changed = [&] { return gone || version != version_; };
    const Item& it = At(index);
    // Copied now, because the reference may be stale once the parent has been asked.
    const UINT state = it.state;
    const LPARAM param = it.lParam;
    bool focused = GetFocus() == window;
    // Without the focus a selection shows only under LVS_SHOWSELALWAYS, and then in button
    // colours.
    bool selected = (state & LVIS_SELECTED) && (focused || (style() & LVS_SHOWSELALWAYS));
    COLORREF fore = text_color_ == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : text_color_;
    COLORREF back = textBk_ == CLR_NONE ? Back() : textBk_;
    if (selected || (state & LVIS_DROPHILITED)) {
      fore = GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
      back = GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    }
    NMLVCUSTOMDRAW nm{};
    DWORD answer = 0;
    SelectObject(dc, text_.Font());
    if (cd.WantItems()) {
      nm.nmcd.hdc = dc;
      nm.nmcd.rc = b.bounds;
      nm.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index);
      nm.nmcd.uItemState =
          ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
      nm.nmcd.lItemlParam = param;
      nm.clrText = fore;
      nm.clrTextBk = back;
      answer = cd.Item(nm, CDDS_ITEMPREPAINT);
      if (changed() || (answer & CDRF_SKIPDEFAULT)) return;
      // The parent may have changed the colours in the structure it was given.
      fore = nm.clrText;
      back = nm.clrTextBk;
      // The font is set again unless the parent says it selected one of its own.
      if (!(answer & CDRF_NEWFONT)) SelectObject(dc, text_.Font());
    }
    SetBkMode(dc, TRANSPARENT);
    int view = View();
    bool full = (extended_ & LVS_EX_FULLROWSELECT) && view == LVS_REPORT;
    if (view == LVS_ICON) {
      DrawImages(dc, index, b, true);
      std::wstring text = CellText(index, 0);
      if (changed()) return;
      // Paint has already filled the background, so only a different colour needs filling.
      if (back != Back()) FillColor(dc, b.label, back);
      SetTextColor(dc, fore);
      RECT r = b.label;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      if ((state & LVIS_FOCUSED) && focused) DrawFocusRect(dc, &b.label);
    } else {
      // The label's own highlight covers its text, or the whole row.
      std::wstring label = CellText(index, 0);
      if (changed()) return;
      RECT mark = b.label;
      if (full) {
        mark = b.label;
        // Full row selection carries the highlight from the label to the end of the last column.
        mark.right = b.bounds.right;
      } else {
        mark.right = std::min<LONG>(b.label.right, b.label.left + text_.Width(label) + 2 * kCellMargin);
      }
      if (back != Back()) FillColor(dc, mark, back);
      DrawImages(dc, index, b, false);
      int columns = view == LVS_REPORT ? static_cast<int>(columns_.size()) : 1;
      // A report without columns still runs once and draws the label.
      for (int k = 0; k < std::max(1, columns) && !changed(); ++k) {
        int sub = view == LVS_REPORT && !columns_.empty() ? columns_[static_cast<size_t>(k)].subItem : 0;
        RECT cell = view == LVS_REPORT && !columns_.empty() ? SubItemRect(index, k) : b.label;
        // The first cell's text starts after the indent and the images, not at the column's edge.
        if (k == 0) cell.left = b.label.left;
        if (cell.left >= client.right) break;
        // The label was fetched above; taking it again would ask the parent twice for one paint.
        std::wstring text = sub == 0 ? label : CellText(index, sub);
        if (changed()) return;
        // Cells outside the highlight keep the ordinary text colour.
        bool lit = k == 0 || full;
        SetTextColor(dc, lit ? fore : (text_color_ == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : text_color_));
        int fmt = view == LVS_REPORT && !columns_.empty() ? columns_[static_cast<size_t>(k)].fmt : LVCFMT_LEFT;
        UINT align = (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                     : (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                   : DT_LEFT;
        RECT r{cell.left + kCellMargin, cell.top, cell.right - kCellMargin, cell.bottom};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                  align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      }
      if ((extended_ & LVS_EX_GRIDLINES) && view == LVS_REPORT) {
        // Lines take the last pixel of the row and of each column. They come after the texts and
        // so lie on top of the highlight.
        RECT line{b.bounds.left, b.bounds.bottom - 1, b.bounds.right, b.bounds.bottom};
        FillColor(dc, line, GetSysColor(COLOR_BTNFACE));
        int x = b.bounds.left;
        for (const Column& c : columns_) {
          x += c.cx;
          RECT v{x - 1, b.bounds.top, x, b.bounds.bottom};
          FillColor(dc, v, GetSysColor(COLOR_BTNFACE));
        }
      }
      if ((state & LVIS_FOCUSED) && focused) DrawFocusRect(dc, &mark);
    }
    if (answer & CDRF_NOTIFYPOSTPAINT) cd.Item(nm, CDDS_ITEMPOSTPAINT);
  }

  void Paint(HDC dc) {
    RECT client = Client();
    FillColor(dc, client, Back());
    CustomDraw<NMLVCUSTOMDRAW> cd(window, dc, client);
    // The parent may have painted the whole control itself.
    if (gone || cd.Skip()) return;
    HGDIOBJ oldFont = SelectObject(dc, text_.Font());
    int first = 0, last = Count();
    if (View() == LVS_REPORT) {
      first = top_;
      // Two rows more than fit whole, to cover the one cut off at the bottom: a top of 5 with 10
      // shown goes through row 16.
      last = std::min(Count(), top_ + RowsShown() + 2);
    } else if (View() == LVS_LIST) {
      // The upper bound stays at the last item; PaintItem passes over those beyond the edge.
      first = top_ * PerColumn();
    } else {
      first = top_ * Across();
    }
    unsigned version = version_;
    for (int i = std::max(0, first); i < last && i < Count() && !gone; ++i) {
      PaintItem(dc, i, cd, client);
      // The control was sent a message while painting, so the remaining indexes may no longer fit
      // the list.
      if (version != version_) break;
    }
    if (!gone) cd.End(dc, client);
    SelectObject(dc, oldFont);
  }

  // ---- Messages --------------------------------------------------------------

  LRESULT OnCreate(const CREATESTRUCTW* cs) {
    if (cs && (cs->style & LVS_OWNERDATA)) {
      SetLastError(ERROR_NOT_SUPPORTED);  // virtual lists are not built
      // -1 makes the creation of the window fail.
      return -1;
    }
    shareLists_ = cs && (cs->style & LVS_SHAREIMAGELISTS);
    // Without HDS_BUTTONS the header sends no item clicks, so no column click reaches the parent.
    DWORD headerStyle = WS_CHILD | HDS_HORZ | ((cs && (cs->style & LVS_NOSORTHEADER)) ? 0 : HDS_BUTTONS);
    header_ = CreateWindowExW(0, WC_HEADERW, L"", headerStyle, 0, 0, 0, 0, window, nullptr, nullptr, nullptr);
    LayoutHeader();
    return 0;
  }

  LRESULT OnHeaderNotify(NMHDR* hdr, WPARAM wParam) {
    auto* nm = reinterpret_cast<NMHEADERW*>(hdr);
    switch (hdr->code) {
      case HDN_ITEMCLICKW:
        // There is no item, hence -1; the column's position travels in the sub-item field.
        NotifyItem(LVN_COLUMNCLICK, -1, nm->iItem);
        return 0;
      case HDN_DIVIDERDBLCLICKW:
        if (ValidColumn(nm->iItem)) SetColumnWidth(nm->iItem, LVSCW_AUTOSIZE);
        return 0;
      case HDN_ITEMCHANGEDW:
        // Takes over the width while the user drags a divider. Changes sent by SyncHeader are
        // already stored here.
        if (!syncing_ && ValidColumn(nm->iItem) && nm->pitem && (nm->pitem->mask & HDI_WIDTH)) {
          columns_[static_cast<size_t>(nm->iItem)].cx = nm->pitem->cxy;
          Redraw();
        }
        break;
      default:
        break;
    }
    // The rest reaches the parent, which may refuse what the user started.
    HWND parent = GetParent(window);
    // The parent's answer is returned to the header, which reads nonzero as a refusal.
    return parent ? SendMessageW(parent, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(hdr)) : 0;
  }

  HIMAGELIST* ListSlot(WPARAM which) {
    return which == LVSIL_NORMAL ? &normal_ : which == LVSIL_SMALL ? &small_ : which == LVSIL_STATE ? &state_ : nullptr;
  }

  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    // Raised before anything else, so painting that is still under way notices each message that
    // comes in.
    ++version_;
    if (LRESULT painted; PaintsItself(*this, message, wParam, painted, [this](HDC dc) { Paint(dc); }))
      return painted;
    switch (message) {
      case WM_CREATE:
        return OnCreate(reinterpret_cast<const CREATESTRUCTW*>(lParam));
      case WM_DESTROY:
        CancelEdit();
        // Done while the window still exists, so the parent is told of its items and can free
        // their data.
        DeleteAll();
        return 0;
      case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr && hdr->hwndFrom == header_) return OnHeaderNotify(hdr, wParam);
        return 0;
      }
      case WM_STYLECHANGED:
        LayoutHeader();
        // Goes to the same line again so that it is clamped to the new view and the scroll bars
        // are refreshed.
        ScrollTo(top_);
        Redraw();
        return 0;
      case WM_SIZE:
        LayoutHeader();
        ScrollTo(top_);
        return 0;
      case WM_SETFONT:
        text_.Select(reinterpret_cast<HFONT>(wParam));
        // The header takes the same font first, because LayoutHeader then asks it for its new
        // height.
        if (header_) SendMessageW(header_, WM_SETFONT, wParam, lParam);
        LayoutHeader();
        Redraw();
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(text_.Chosen());
      case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_SETFOCUS:
        Redraw();
        NotifyCode(window, NM_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        Redraw();
        NotifyCode(window, NM_KILLFOCUS);
        return 0;
      case WM_KEYDOWN:
        OnKey(wParam);
        return 0;
      case WM_CHAR:
        // Leaves out control characters and the space, which OnKey uses for checking and
        // selecting.
        if (wParam > 0x20) Search(static_cast<wchar_t>(wParam));
        return 0;
      case WM_LBUTTONDOWN:
        ButtonDown(PointOf(lParam), false, false);
        return 0;
      case WM_LBUTTONDBLCLK:
        ButtonDown(PointOf(lParam), true, false);
        return 0;
      case WM_LBUTTONUP:
        ButtonUp(PointOf(lParam), false);
        return 0;
      case WM_MOUSEMOVE:
        MouseMove(PointOf(lParam), wParam);
        return 0;
      case WM_RBUTTONDOWN:
        ButtonDown(PointOf(lParam), false, true);
        return 0;
      case WM_RBUTTONUP:
        ButtonUp(PointOf(lParam), true);
        return 0;
      case WM_VSCROLL:
        if (View() != LVS_LIST) ScrollTo(ScrollTarget(wParam, top_, Lines(), RowsShown()));
        return 0;
      case WM_HSCROLL:
        if (View() == LVS_LIST) {
          ScrollTo(ScrollTarget(wParam, top_, Lines(), RowsShown()));
        } else {
          int step = text_.AverageWidth();
          int total = std::max(0, TotalWidth() - static_cast<int>(Client().right));
          // The bar counts in average characters: with a step of 6, an offset of 24 is position 4.
          // The result is turned back into pixels and held within the columns.
          hpos_ = std::clamp(ScrollTarget(wParam, hpos_ / std::max(1, step), total / std::max(1, step) + 1, 1) * step,
                             0, total);
          LayoutHeader();
          Redraw();
        }
        return 0;
      case WM_MOUSEWHEEL:
        // A full notch moves three lines, up for a positive turn.
        ScrollTo(top_ - static_cast<SHORT>(HIWORD(wParam)) * 3 / WHEEL_DELTA);
        return 0;

      case LVM_GETBKCOLOR:
        return static_cast<LRESULT>(Back());
      case LVM_SETBKCOLOR:
        bk_ = static_cast<COLORREF>(lParam);
        Redraw();
        return TRUE;
      case LVM_GETTEXTCOLOR:
        return static_cast<LRESULT>(text_color_ == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : text_color_);
      case LVM_SETTEXTCOLOR:
        text_color_ = static_cast<COLORREF>(lParam);
        Redraw();
        return TRUE;
      case LVM_GETTEXTBKCOLOR:
        return static_cast<LRESULT>(textBk_ == CLR_NONE ? Back() : textBk_);
      case LVM_SETTEXTBKCOLOR:
        textBk_ = static_cast<COLORREF>(lParam);
        Redraw();
        return TRUE;
      case LVM_GETIMAGELIST:
        return ListSlot(wParam) ? reinterpret_cast<LRESULT>(*ListSlot(wParam)) : 0;
      case LVM_SETIMAGELIST: {
        HIMAGELIST* slot = ListSlot(wParam);
        if (!slot) return 0;
        HIMAGELIST old = std::exchange(*slot, reinterpret_cast<HIMAGELIST>(lParam));
        // Handing it out would invite the caller to destroy a list that the destructor frees.
        if (old == ownState_) old = nullptr;  // the check box images stay the control's
        Redraw();
        return reinterpret_cast<LRESULT>(old);
      }
      case LVM_GETITEMCOUNT:
        return Count();
      case LVM_SETITEMCOUNT:
        // Only a hint to set memory aside, capped at 1 << 24; the number of items does not change.
        items_.reserve(static_cast<size_t>(std::max<WPARAM>(0, std::min<WPARAM>(wParam, 1u << 24))));
        return TRUE;
      case LVM_GETITEMW:
        return GetItem(reinterpret_cast<LVITEMW*>(lParam));
      case LVM_SETITEMW:
        return SetItem(reinterpret_cast<const LVITEMW*>(lParam));
      case LVM_INSERTITEMW:
        return Insert(reinterpret_cast<const LVITEMW*>(lParam));
      case LVM_DELETEITEM:
        return DeleteItem(static_cast<int>(wParam));
      case LVM_DELETEALLITEMS:
        return DeleteAll();
      case LVM_GETCALLBACKMASK:
        return static_cast<LRESULT>(callbackMask_);
      case LVM_SETCALLBACKMASK:
        callbackMask_ = static_cast<UINT>(wParam);
        return TRUE;
      case LVM_GETNEXTITEM:
        return NextItem(static_cast<int>(wParam), static_cast<UINT>(lParam));
      case LVM_FINDITEMW:
        return Find(static_cast<int>(wParam), reinterpret_cast<const LVFINDINFOW*>(lParam));
      case LVM_GETITEMRECT:
        return ItemRect(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
      case LVM_GETSUBITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        int index = static_cast<int>(wParam);
        if (!rc || !Valid(index) || View() != LVS_REPORT) return FALSE;
        // On entry the top field carries the column and the left field the part wanted. Column 0
        // goes to ItemRect, which reads the latter.
        int column = rc->top;
        if (column == 0) return ItemRect(index, rc);
        if (!ValidColumn(column)) return FALSE;
        *rc = SubItemRect(index, column);
        return TRUE;
      }
      case LVM_HITTEST:
      case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return -1;
        int column = -1;
        info->iItem = HitTest(info->pt, &info->flags, &column);
        // A plain hit test leaves the caller's sub-item field as it was.
        if (message == LVM_SUBITEMHITTEST) info->iSubItem = column;
        return info->iItem;
      }
      case LVM_ENSUREVISIBLE:
        return EnsureVisible(static_cast<int>(wParam));
      case LVM_SCROLL:
        // The distance comes in pixels and is turned into whole lines; a remainder is dropped.
        if (View() == LVS_REPORT) ScrollTo(top_ + static_cast<int>(lParam) / RowHeight());
        if (View() == LVS_LIST) ScrollTo(top_ + static_cast<int>(wParam) / std::max(1, ListCellWidth(false)));
        return TRUE;
      case LVM_REDRAWITEMS:
      case LVM_UPDATE:
      case LVM_ARRANGE:
        Redraw();
        return TRUE;
      case LVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(editor_.Edit());
      case LVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(EditLabel(static_cast<int>(wParam)));
      case LVM_GETCOLUMNW:
        return GetColumn(static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam));
      case LVM_SETCOLUMNW:
        return SetColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
      case LVM_INSERTCOLUMNW:
        return InsertColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
      case LVM_DELETECOLUMN:
        return DeleteColumn(static_cast<int>(wParam));
      case LVM_GETCOLUMNWIDTH:
        return GetColumnWidth(static_cast<int>(wParam));
      case LVM_SETCOLUMNWIDTH:
        // Read as a signed 16-bit number, so that the negative autosize values survive.
        return SetColumnWidth(static_cast<int>(wParam), static_cast<int>(static_cast<SHORT>(LOWORD(lParam))));
      case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(header_);
      case LVM_GETTOPINDEX:
        return TopIndex();
      case LVM_GETCOUNTPERPAGE:
        return CountPerPage();
      case LVM_GETORIGIN:
        return FALSE;  // the report and list views have no origin; icons are not placed freely
      case LVM_SETITEMSTATE: {
        auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in) return FALSE;
        int index = static_cast<int>(wParam);
        // Index -1 applies the change to the whole list.
        if (index == -1) return SetAllStates(in->state, in->stateMask);
        return SetState(index, in->state, in->stateMask);
      }
      case LVM_GETITEMSTATE: {
        int index = static_cast<int>(wParam);
        return Valid(index) ? static_cast<LRESULT>(StateOf(index, static_cast<UINT>(lParam))) : 0;
      }
      case LVM_GETITEMTEXTW: {
        auto* io = reinterpret_cast<LVITEMW*>(lParam);
        int index = static_cast<int>(wParam);
        if (!io || !Valid(index) || io->iSubItem < 0) return 0;
        std::wstring text = CellText(index, io->iSubItem);
        return CopyOut(text, io->pszText, io->cchTextMax);
      }
      case LVM_SETITEMTEXTW: {
        auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in) return FALSE;
        // A copy, so that the caller's structure stays as it was while the index comes from wParam
        // and the mask is narrowed to text.
        LVITEMW it = *in;
        it.mask = LVIF_TEXT;
        it.iItem = static_cast<int>(wParam);
        return SetItem(&it);
      }
      case LVM_SORTITEMS:
        return Sort(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam));
      case LVM_GETSELECTEDCOUNT: {
        int n = 0;
        for (const Item& it : items_) n += (it.state & LVIS_SELECTED) ? 1 : 0;
        return n;
      }
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A mask of 0 means that each style bit is replaced.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        DWORD old = extended_;
        extended_ = (extended_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Only when the style is switched on: images are made if no state list is set, and rows
        // without a state image get number 1. The bits are written directly, without
        // notifications.
        if ((extended_ & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
          if (!state_) state_ = ownState_ = MakeCheckBoxImages(16);
          for (Item& it : items_)
            if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
        }
        Redraw();
        return static_cast<LRESULT>(old);
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return static_cast<LRESULT>(extended_);
      case LVM_GETSTRINGWIDTHW:
        return lParam ? text_.Width(reinterpret_cast<LPCWSTR>(lParam)) : 0;
      case LVM_GETSELECTIONMARK:
        return mark_;
      case LVM_SETSELECTIONMARK:
        return std::exchange(mark_, static_cast<int>(lParam));
      case LVM_GETVIEW:
        return View();
      case LVM_SETVIEW:
        if (wParam > LV_VIEW_LIST) return -1;
        // Changing the style makes Windows send WM_STYLECHANGED, whose handler lays out the header
        // and clamps the scroll position.
        SetWindowLongW(window, GWL_STYLE, (style() & ~LVS_TYPEMASK) | static_cast<LONG>(wParam));
        return 1;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  std::vector<Item> items_;
  std::vector<Column> columns_;
  unsigned lastId_ = 0;
  // Counts messages, not changes; painting compares it before and after calling the parent.
  unsigned version_ = 0;
  HWND header_ = nullptr;
  HIMAGELIST normal_ = nullptr, small_ = nullptr, state_ = nullptr;
  HIMAGELIST ownState_ = nullptr;
  bool shareLists_ = false;
  DWORD extended_ = 0;
  UINT callbackMask_ = 0;
  // The first line shown: a row, a grid row, or a column in list view.
  int top_ = 0;
  // How far a report is scrolled sideways, in pixels.
  int hpos_ = 0;
  // The index a Shift selection extends from, -1 for none. Insertion and deletion shift it.
  int mark_ = -1;
  // The column width set for list view; 0 means it is fitted to the labels.
  int listWidth_ = 0;
  int pressed_ = -1;
  int pressedColumn_ = -1;
  bool syncing_ = false;
  unsigned editingId_ = 0;
  // The item under a press that may still turn into a drag, 0 when there is none.
  unsigned dragId_ = 0;
  POINT dragFrom_{0, 0};
  bool dragged_ = false;
  COLORREF bk_ = CLR_NONE, text_color_ = CLR_NONE, textBk_ = CLR_NONE;
  TextMeasure text_;
  LabelEditor editor_;
  IncrementalSearch search_;
};

}  // namespace

ControlClass ListViewClass() {
  // Needs double clicks from Windows, repaints whole when resized, and keeps the object's pointer
  // in the window extra, where EndEdit reads it.
  return {WC_LISTVIEWW, &ControlProc<ListView>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, static_cast<int>(sizeof(void*))};
}

}  // namespace plat::controls
