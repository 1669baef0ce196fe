// SysTreeView32: a tree of items with text, images, overlays and state
// images, laid out in rows of one height. The rows shown are the items
// whose ancestors are all expanded; they are listed again only when the
// tree's shape changes and something needs them, so that inserting or
// expanding many items costs nothing per item.
//
// Items removed while a notification runs are freed only when the
// control's outermost message returns, so that no handle held on the way
// down points at freed memory; every handle a caller passes is looked up
// before use.
#include <memory>
#include <unordered_set>
#include <vector>

#include "common_internal.h"
#include "plat/controls.h"

namespace plat::controls {
namespace {

// Keeps a hierarchy of linked nodes, shows it as scrollable rows, and turns messages, keys and
// mouse input into expanding, selecting, editing and sorting. Dispatch routes each message;
// changes to the tree set dirty_, and Layout then flattens the open items into rows_, from which
// painting, hit testing and scrolling work. Item handles are node addresses that Find checks
// against live_. Notifications can re-enter the control, delete items or destroy the window, which
// is why `gone` and a node's `dead` flag are tested after such calls. Unlink moves removed nodes
// to graveyard_, which Handle empties at depth 1.
constexpr int kDefaultIndent = 19;
constexpr int kMinIndent = 5;
constexpr int kLabelPad = 2;  // each side of the text
constexpr int kImageGap = 3;  // after the normal image

// One item. Siblings form a doubly linked list whose ends the parent holds in `first` and `last`.
// The links are plain pointers, so freeing is up to FreeAll or the graveyard.
struct Node {
  Node* parent = nullptr;
  Node* first = nullptr;
  Node* last = nullptr;
  Node* next = nullptr;
  Node* prev = nullptr;
  std::wstring text;
  // When set, `text` is empty and the parent is asked for the text as it is needed.
  bool textCallback = false;
  int image = 0;
  int selectedImage = 0;
  int children = I_CHILDRENAUTO;  // what the caller said; auto counts real children
  UINT state = 0;
  LPARAM lParam = 0;
  // The root keeps -1, so top-level items come out as level 0.
  int level = -1;
  int row = -1;
  unsigned gen = 0;  // the layout in which `row` was set
  int width = -1;    // of the text, measured when first needed
  // Set by Unlink. The memory stays readable until the graveyard is emptied, so code further up
  // the stack can test this flag.
  bool dead = false;
};

HTREEITEM ItemOf(Node* n) { return reinterpret_cast<HTREEITEM>(n); }

class TreeView : public ControlBase {
 public:
  explicit TreeView(HWND w) { window = w; }
  ~TreeView() {
    // Frees what is left without notifying; root_ is a member, so the walk starts at its first
    // child.
    FreeAll(root_.first);
    // Only the check box list made by the control is destroyed; a list set by a caller stays the
    // caller's.
    if (ownState_ && state_) ImageList_Destroy(state_);
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = Dispatch(message, wParam, lParam);
    // In a nested message the depth is greater, and callers further up may still hold pointers to
    // removed nodes, so nothing is freed then.
    if (depth == 1) graveyard_.clear();
    return result;
  }

 private:
  // ---- Items -----------------------------------------------------------

  LONG Style() const { return GetWindowLongW(window, GWL_STYLE); }

  // A caller's handle: the node, or null when it names no live item.
  Node* Find(HTREEITEM h) {
    auto* n = reinterpret_cast<Node*>(h);
    // The address is looked up as a plain value and not followed until it is known to be a live
    // item.
    if (!n || !live_.count(n)) return nullptr;
    return n;
  }
  // A caller's parent: TVI_ROOT and null are the root.
  Node* FindParent(HTREEITEM h) { return (!h || h == TVI_ROOT) ? &root_ : Find(h); }

  // Recursion goes down the levels and the loop along siblings, so stack use grows with depth and
  // not with the number of items. `next` is read before its node is deleted.
  void FreeAll(Node* n) {
    while (n) {
      Node* next = n->next;
      FreeAll(n->first);
      delete n;
      n = next;
    }
  }

  // A node counts as its own descendant, so Delete also notices when the selected item itself is
  // the target.
  static bool IsDescendant(const Node* n, const Node* of) {
    for (; n; n = n->parent)
      if (n == of) return true;
    return false;
  }

  // The index sits in bits 12 to 15: a state of 0x2000 gives 2.
  int StateIndex(const Node* n) const { return static_cast<int>((n->state & TVIS_STATEIMAGEMASK) >> 12); }

  // Real children settle the matter. Otherwise a callback item asks the parent, and a stored count
  // must be positive; I_CHILDRENAUTO is negative and so means none here. The question may delete
  // the item, so callers that go on using it test `dead`.
  bool HasChildren(Node* n) {
    if (n->first) return true;
    if (n->children == I_CHILDRENCALLBACK) {
      NMTVDISPINFOW di{};
      di.item.mask = TVIF_CHILDREN;
      di.item.hItem = ItemOf(n);
      di.item.lParam = n->lParam;
      di.item.state = n->state;
      Notify(window, TVN_GETDISPINFOW, &di.hdr);
      return di.item.cChildren != 0;
    }
    return n->children > 0;
  }

  // Marks the rows stale without listing them again. This happens even while drawing is off, so
  // the next Layout still sees the change.
  void Changed() {
    dirty_ = true;
    Redraw();
  }
  void Redraw() {
    if (redraw_) InvalidateRect(window, nullptr, TRUE);
  }

  // The short description put into notifications. A null node gives an all-zero item, which tells
  // the parent there was no old or no new selection.
  TVITEMW Brief(Node* n) const {
    TVITEMW it{};
    if (!n) return it;
    it.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    it.hItem = ItemOf(n);
    it.state = n->state;
    it.stateMask = 0xFFFF;
    it.lParam = n->lParam;
    return it;
  }

  LRESULT Insert(const TVINSERTSTRUCTW* is) {
    if (!is) return 0;
    Node* parent = FindParent(is->hParent);
    if (!parent) return 0;
    // The unique_ptr frees the node on the early return below; release() comes once nothing can
    // refuse the insertion.
    auto n = std::make_unique<Node>();
    const TVITEMW& it = is->item;
    if (it.mask & TVIF_TEXT) SetText(n.get(), it.pszText);
    if (it.mask & TVIF_IMAGE) n->image = it.iImage;
    if (it.mask & TVIF_SELECTEDIMAGE) n->selectedImage = it.iSelectedImage;
    if (it.mask & TVIF_CHILDREN) n->children = it.cChildren;
    if (it.mask & TVIF_PARAM) n->lParam = it.lParam;
    // Selection and drop marks are stripped because Select and SelectItem set them together with
    // caret_ and drop_.
    if (it.mask & TVIF_STATE) n->state = it.state & it.stateMask & ~(TVIS_SELECTED | TVIS_FOCUSED | TVIS_DROPHILITED);
    // State image 1 is the starting state of an item in a check box tree; an index given by the
    // caller is kept.
    if ((Style() & TVS_CHECKBOXES) && !(n->state & TVIS_STATEIMAGEMASK)) n->state |= INDEXTOSTATEIMAGEMASK(1);
    n->parent = parent;
    n->level = parent->level + 1;

    Node* after = nullptr;  // insert after this sibling; null for first
    HTREEITEM where = is->hInsertAfter;
    if (where == TVI_FIRST) {
      after = nullptr;
    } else if (where == TVI_SORT) {
      after = nullptr;
      // Stops at the first sibling that sorts after the new text, so C goes between B and D, and
      // an equal text goes after those already there. Items with callback text are passed over
      // without comparing.
      for (Node* c = parent->first; c; c = c->next) {
        if (!n->textCallback && !c->textCallback && CompareNoCase(c->text, n->text) > 0) break;
        after = c;
      }
    } else if (where == TVI_LAST || !where) {
      after = parent->last;
    } else {
      Node* sibling = Find(where);
      if (!sibling) return 0;
      // A sibling from another parent gives no usable position, so the item goes last under the
      // parent that was asked for.
      after = sibling->parent == parent ? sibling : parent->last;
    }
    Node* raw = n.release();
    // The new node takes its own links first, since the old `next` of `after` is lost once that is
    // overwritten.
    raw->prev = after;
    raw->next = after ? after->next : parent->first;
    if (raw->next)
      raw->next->prev = raw;
    else
      parent->last = raw;
    if (after)
      after->next = raw;
    else
      parent->first = raw;
    // From here on Find accepts the handle.
    live_.insert(raw);
    // A new item changes the rows only where it can be seen.
    bool shown = true;
    // One collapsed ancestor at any height hides the item. Even then a repaint is asked for,
    // because the parent may now need a button.
    for (Node* a = parent; a != &root_; a = a->parent)
      if (!(a->state & TVIS_EXPANDED)) shown = false;
    if (shown)
      Changed();
    else
      Redraw();
    return reinterpret_cast<LRESULT>(raw);
  }

  void SetText(Node* n, LPCWSTR text) {
    // The marker is recognised by its pointer value and is not read as text.
    n->textCallback = text == LPSTR_TEXTCALLBACKW;
    n->text = n->textCallback ? std::wstring() : TextOf(text);
    // The cached width belonged to the old text; TextWidth measures again when it sees -1.
    n->width = -1;
  }

  // The text shown for an item, asked of the parent for callback items.
  std::wstring TextFor(Node* n) {
    if (!n->textCallback) return n->text;
    // The parent may fill this buffer or point pszText at a string of its own, so the result is
    // read through pszText.
    wchar_t buffer[260] = {};
    NMTVDISPINFOW di{};
    di.item.mask = TVIF_TEXT;
    di.item.hItem = ItemOf(n);
    di.item.state = n->state;
    di.item.lParam = n->lParam;
    di.item.pszText = buffer;
    di.item.cchTextMax = 260;
    Notify(window, TVN_GETDISPINFOW, &di.hdr);
    if (n->dead || !di.item.pszText) return {};
    // The length is capped at 260, so an unterminated buffer is not read past its end.
    std::wstring text(di.item.pszText, wcsnlen(di.item.pszText, 260));
    // The parent asks for its answer to be stored, so later calls return it without a
    // notification.
    if (di.item.mask & TVIF_DI_SETITEM) {
      n->text = text;
      n->textCallback = false;
    }
    return text;
  }

  // Deletes an item and everything below it, children first, with one
  // TVN_DELETEITEMW each. The root deletes every item.
  bool Delete(Node* target) {
    bool all = target == &root_;
    Node* heir = nullptr;  // the item selected when the selection goes
    // The heir is picked before deletion, while the links still exist: next sibling, then
    // previous, then parent. Deleting B from A, B, C chooses C; deleting an only child chooses its
    // parent.
    if (caret_ && IsDescendant(caret_, target) && !all)
      heir = target->next               ? target->next
             : target->prev             ? target->prev
             : target->parent != &root_ ? target->parent
                                        : nullptr;
    if (all) {
      DeleteChildren(&root_);
    } else {
      DeleteNode(target);
    }
    if (gone) return true;
    // The parent may have selected something else or deleted the heir while being notified, so
    // both are tested before selecting.
    if (heir && !caret_ && !heir->dead) Select(heir, TVC_UNKNOWN);
    Changed();
    return true;
  }

  // False when the node was already on its way out.
  bool DeleteNode(Node* n) {
    // A parent that deletes the same item again while handling its TVN_DELETEITEMW is stopped
    // here; otherwise the item would be notified and unlinked twice.
    if (n->dead || dying_.count(n)) return false;
    dying_.insert(n);
    DeleteChildren(n);
    NMTREEVIEWW nm{};
    nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    nm.itemOld.hItem = ItemOf(n);
    nm.itemOld.lParam = n->lParam;
    // The item is still live and linked during the notification, so the parent can query it by
    // handle.
    Notify(window, TVN_DELETEITEMW, &nm.hdr);
    dying_.erase(n);
    DeleteChildren(n);  // those the parent added while being told
    Unlink(n);
    return true;
  }

  // Every child not already being deleted further up.
  void DeleteChildren(Node* n) {
    // The search restarts from the first child on each turn, because the notifications may have
    // added, removed or moved siblings. Children in dying_ belong to a call further up, and
    // picking them again would loop without end.
    for (;;) {
      Node* c = n->first;
      while (c && dying_.count(c)) c = c->next;
      if (!c) return;
      DeleteNode(c);
    }
  }

  // Takes one node out of its sibling list and clears the pointers that name it. Its own children
  // must be gone already, which DeleteNode sees to.
  void Unlink(Node* n) {
    Node* parent = n->parent;
    if (n->prev)
      n->prev->next = n->next;
    else
      parent->first = n->next;
    if (n->next)
      n->next->prev = n->prev;
    else
      parent->last = n->prev;
    n->next = n->prev = nullptr;
    n->dead = true;
    live_.erase(n);
    if (caret_ == n) caret_ = nullptr;
    if (drop_ == n) drop_ = nullptr;
    if (editing_ == n) {
      // Cleared before Cancel, so that code reached while the editor closes finds no item to write
      // to.
      editing_ = nullptr;
      editor_.Cancel();
    }
    if (dragging_ == n) dragging_ = nullptr;
    // Ownership passes to the graveyard; the node keeps its parent link and its `dead` mark until
    // then.
    graveyard_.emplace_back(n);
    dirty_ = true;
  }

  // ---- Getting and setting ---------------------------------------------

  BOOL GetItem(TVITEMW* it) {
    if (!it) return FALSE;
    Node* n = Find(it->hItem);
    if (!n) return FALSE;
    UINT mask = it->mask;
    // What the parent supplies: callback text, images and children.
    NMTVDISPINFOW di{};
    // This mask gathers what the item cannot answer itself. If it stays zero, no notification is
    // sent.
    if ((mask & TVIF_TEXT) && n->textCallback) di.item.mask |= TVIF_TEXT;
    if ((mask & TVIF_IMAGE) && n->image == I_IMAGECALLBACK) di.item.mask |= TVIF_IMAGE;
    if ((mask & TVIF_SELECTEDIMAGE) && n->selectedImage == I_IMAGECALLBACK) di.item.mask |= TVIF_SELECTEDIMAGE;
    if ((mask & TVIF_CHILDREN) && n->children == I_CHILDRENCALLBACK) di.item.mask |= TVIF_CHILDREN;
    if (mask & TVIF_TEXT) {
      if (n->textCallback) {
        di.item.pszText = it->pszText;
        di.item.cchTextMax = it->cchTextMax;
        // The parent writes straight into the caller's buffer; emptying it first means that no
        // answer reads as an empty string.
        if (di.item.pszText && di.item.cchTextMax > 0) di.item.pszText[0] = L'\0';
      } else {
        CopyOut(n->text, it->pszText, it->cchTextMax);
      }
    }
    if (di.item.mask) {
      di.item.hItem = ItemOf(n);
      di.item.state = n->state;
      di.item.lParam = n->lParam;
      Notify(window, TVN_GETDISPINFOW, &di.hdr);
      if (n->dead) return FALSE;
      // The parent may point at text of its own instead of filling ours.
      if ((di.item.mask & TVIF_TEXT) && di.item.pszText && di.item.pszText != it->pszText)
        CopyOut(di.item.pszText, it->pszText, it->cchTextMax);
      // Here the answers replace the callback markers in the node, so the next query is met from
      // stored values.
      if (di.item.mask & TVIF_DI_SETITEM) {
        if ((di.item.mask & TVIF_TEXT) && it->pszText) SetText(n, it->pszText);
        if (di.item.mask & TVIF_IMAGE) n->image = di.item.iImage;
        if (di.item.mask & TVIF_SELECTEDIMAGE) n->selectedImage = di.item.iSelectedImage;
        if (di.item.mask & TVIF_CHILDREN) n->children = di.item.cChildren;
      }
    }
    if (mask & TVIF_IMAGE) it->iImage = (di.item.mask & TVIF_IMAGE) ? di.item.iImage : n->image;
    if (mask & TVIF_SELECTEDIMAGE)
      it->iSelectedImage = (di.item.mask & TVIF_SELECTEDIMAGE) ? di.item.iSelectedImage : n->selectedImage;
    // For an automatic count the caller gets 1 or 0, depending on whether there are real children,
    // not the number of them.
    if (mask & TVIF_CHILDREN) {
      if (di.item.mask & TVIF_CHILDREN)
        it->cChildren = di.item.cChildren;
      else
        it->cChildren = n->children == I_CHILDRENAUTO ? (n->first ? 1 : 0) : n->children;
    }
    if (mask & TVIF_STATE) it->state = n->state & it->stateMask;
    if (mask & TVIF_PARAM) it->lParam = n->lParam;
    return TRUE;
  }

  // Writes the fields named in the mask without sending notifications, even where the expanded bit
  // changes.
  BOOL SetItem(const TVITEMW* it) {
    if (!it) return FALSE;
    Node* n = Find(it->hItem);
    if (!n) return FALSE;
    if (it->mask & TVIF_TEXT) SetText(n, it->pszText);
    if (it->mask & TVIF_IMAGE) n->image = it->iImage;
    if (it->mask & TVIF_SELECTEDIMAGE) n->selectedImage = it->iSelectedImage;
    if (it->mask & TVIF_CHILDREN) n->children = it->cChildren;
    if (it->mask & TVIF_PARAM) n->lParam = it->lParam;
    if (it->mask & TVIF_STATE) {
      UINT mask = it->stateMask;
      UINT before = n->state;
      if (mask & TVIS_SELECTED) {
        // The caret is moved by TVM_SELECTITEM; this only marks the item.
        mask &= ~TVIS_SELECTED;
        n->state = (n->state & ~TVIS_SELECTED) | (it->state & TVIS_SELECTED);
      }
      // The selected bit has been taken out of the mask above, so this leaves it alone and merges
      // the rest.
      n->state = (n->state & ~mask) | (it->state & mask);
      // The exclusive or leaves the bits that really changed. Expanding alters the list of rows,
      // while bold alters just the width of the text.
      if ((before ^ n->state) & TVIS_EXPANDED) dirty_ = true;
      if ((before ^ n->state) & TVIS_BOLD) n->width = -1;
    }
    Redraw();
    return TRUE;
  }

  // ---- Expanding and selecting -----------------------------------------

  BOOL Expand(Node* n, UINT code, bool byMessage) {
    if (!n || n == &root_) return FALSE;
    // TVE_TOGGLE is both the mask and the value 3, made of collapse (1) and expand (2). Masking
    // leaves the wanted operation, and 3 is then resolved from the present state.
    UINT op = code & TVE_TOGGLE;
    bool expanded = (n->state & TVIS_EXPANDED) != 0;
    if (op == TVE_TOGGLE) op = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    if (op == 0) return FALSE;
    // This may ask the parent, which may delete the item; hence the next test.
    if (!HasChildren(n)) return FALSE;
    if (n->dead) return FALSE;
    if (op == TVE_EXPAND && expanded) return TRUE;
    // A reset goes on even when the item is already collapsed, because its children must still be
    // deleted.
    if (op == TVE_COLLAPSE && !expanded && !(code & TVE_COLLAPSERESET)) return TRUE;
    // A message expands an item with notifications only until it has been
    // expanded once; a person's expansion always notifies.
    bool notify = !byMessage || !(n->state & TVIS_EXPANDEDONCE);
    NMTREEVIEWW nm{};
    // The parent is given the resolved operation: toggling an expanded item reports TVE_COLLAPSE.
    // Other flags are passed along.
    nm.action = op | (code & ~TVE_TOGGLE);
    if (notify) {
      nm.itemNew = Brief(n);
      // A nonzero answer refuses, and the state has not been touched yet.
      if (Notify(window, TVN_ITEMEXPANDINGW, &nm.hdr)) return FALSE;
      if (gone || n->dead) return FALSE;
    }
    if (op == TVE_EXPAND) {
      n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
      n->state &= ~TVIS_EXPANDED;
      // A selection inside the branch moves up to the collapsing item, so that the caret is not
      // left on a hidden row.
      if (caret_ && caret_ != n && IsDescendant(caret_, n)) Select(n, TVC_UNKNOWN);
      if (gone || n->dead) return FALSE;
      if (code & TVE_COLLAPSERESET) {
        // Deleting comes after the selection has moved. With the once-expanded mark cleared, the
        // next expansion by message notifies again, so a parent can fill the branch anew.
        DeleteChildren(n);
        n->state &= ~TVIS_EXPANDEDONCE;
      }
    }
    Changed();
    if (notify) {
      // Described afresh, so that the parent sees the state after the change.
      nm.itemNew = Brief(n);
      Notify(window, TVN_ITEMEXPANDEDW, &nm.hdr);
    }
    return TRUE;
  }

  // Moves the caret to an item, or to none when it is null. Choosing the current item again just
  // scrolls it into view, with no notifications.
  BOOL Select(Node* n, UINT action) {
    if (n == caret_) {
      if (n) EnsureVisible(n);
      return TRUE;
    }
    NMTREEVIEWW nm{};
    nm.action = action;
    nm.itemOld = Brief(caret_);
    nm.itemNew = Brief(n);
    if (Notify(window, TVN_SELCHANGINGW, &nm.hdr)) return FALSE;
    if (gone || (n && n->dead)) return FALSE;
    // Read after the notification, since the parent may have moved or deleted the selected item
    // while handling it.
    Node* old = caret_;
    if (old) old->state &= ~TVIS_SELECTED;
    caret_ = n;
    if (n) {
      n->state |= TVIS_SELECTED;
      EnsureVisible(n);
      // Scrolling into view may expand ancestors, and that notifies the parent too.
      if (gone || n->dead) return FALSE;
    }
    Redraw();
    // The old item may have been deleted by now, but its node can still be read until the
    // outermost message returns.
    nm.itemOld = Brief(old);
    nm.itemNew = Brief(caret_);
    Notify(window, TVN_SELCHANGEDW, &nm.hdr);
    return TRUE;
  }

  BOOL SelectItem(UINT code, HTREEITEM h) {
    Node* n = h ? Find(h) : nullptr;
    // A null handle clears the selection or drop mark, while a stale one fails and changes
    // nothing.
    if (h && !n) return FALSE;
    switch (code & 0xFF) {
      case TVGN_CARET:
        return Select(n, TVC_UNKNOWN);
      case TVGN_DROPHILITE:
        // The old mark goes before the new one is set, so choosing the same item twice leaves it
        // marked.
        if (drop_) drop_->state &= ~TVIS_DROPHILITED;
        drop_ = n;
        if (n) n->state |= TVIS_DROPHILITED;
        Redraw();
        return TRUE;
      case TVGN_FIRSTVISIBLE:
        // The item is brought into the list of rows first, then scrolled to the top. Near the end
        // ScrollTo may stop short of that.
        if (!n) return FALSE;
        EnsureVisible(n);
        Layout();
        if (!Shown(n)) return FALSE;
        ScrollTo(n->row);
        return TRUE;
      default:
        return FALSE;
    }
  }

  BOOL EnsureVisible(Node* n) {
    if (!n) return FALSE;
    // Collected from the item upwards and opened in reverse, so that outer items are expanded
    // before the ones inside them.
    std::vector<Node*> up;
    for (Node* a = n->parent; a && a != &root_; a = a->parent)
      if (!(a->state & TVIS_EXPANDED)) up.push_back(a);
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
      if (!Expand(*it, TVE_EXPAND, true)) (*it)->state |= TVIS_EXPANDED;  // shown even if it has no say
      if (gone || n->dead) return FALSE;
    }
    Layout();
    // At least one row is assumed, so the arithmetic holds in a window lower than a row.
    int page = std::max(1, FullRows());
    // Scrolls no further than needed. With top 0 and a page of 10, row 14 asks for 14 - 10 + 1 =
    // 5, which makes it the last full row.
    if (n->row < top_)
      ScrollTo(n->row);
    else if (n->row >= top_ + page)
      ScrollTo(n->row - page + 1);
    return TRUE;
  }

  // ---- Layout ----------------------------------------------------------

  int ItemHeight() {
    if (itemHeight_ > 0) return itemHeight_;
    int h = text_.Height() + 3;
    h = std::max<int>(h, ImageSize(normal_).cy);
    h = std::max<int>(h, ImageSize(state_).cy);
    // FullRows and HitTest divide by this height, so it must not be zero.
    return std::max(1, h);
  }

  RECT Client() const {
    RECT r{};
    GetClientRect(window, &r);
    return r;
  }
  // A row cut off at the bottom does not count: 100 pixels with rows of 19 hold 5.
  int FullRows() { return std::max(0, static_cast<int>(Client().bottom) / ItemHeight()); }

  // Rebuilds rows_ in the order the items are seen, a parent before its children, and does nothing
  // while the list is current. Pointers taken from rows_ before a rebuild may no longer match
  // their row.
  void Layout() {
    if (!dirty_) return;
    dirty_ = false;
    // A new number makes all older `row` values stale at once, without a visit to the hidden
    // nodes.
    ++gen_;
    rows_.clear();
    Node* n = root_.first;
    while (n) {
      n->row = static_cast<int>(rows_.size());
      n->gen = gen_;
      rows_.push_back(n);
      if (n->first && (n->state & TVIS_EXPANDED)) {
        n = n->first;
        continue;
      }
      // At the end of a sibling list the walk climbs to the nearest ancestor with a next sibling;
      // reaching the root ends it.
      while (n && !n->next) {
        n = n->parent;
        if (n == &root_) n = nullptr;
      }
      if (n) n = n->next;
    }
    // The list may have become shorter than the old scroll position, so that is clamped again.
    ScrollTo(top_);
  }

  // `row` can be trusted only if it was set in the latest layout and nothing has changed since.
  bool Shown(const Node* n) const { return n && n->gen == gen_ && !dirty_; }

  void ScrollTo(int row) {
    int count = static_cast<int>(rows_.size());
    int page = FullRows();
    // The last page stays full where it can: with 30 rows and a page of 10, the top lies between 0
    // and 20.
    int top = std::clamp(row, 0, std::max(0, count - std::max(1, page)));
    if (top != top_) {
      top_ = top;
      Redraw();
    }
    // Done even when the top stays put, because the number of rows or the page size may have
    // changed.
    ShowScroll(window, SB_VERT, count, page, top_);
  }

  // Horizontal positions in client pixels, already shifted by the horizontal scroll. A part that
  // is absent has no width, so two neighbouring values are equal.
  struct Parts {
    int button;  // left of the indent column holding the button
    int state;   // the state image
    int image;   // the normal image
    int label;   // the label's left and right
    int labelEnd;
    int top;  // of the row
  };

  // Top-level items get a column for lines or buttons only if the style asks for one at the root
  // and has something to put in it.
  bool RootLines(LONG style) const { return (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS)); }

  int TextWidth(Node* n) {
    // Callback text is asked for and measured on each call, since the parent may answer
    // differently; stored text is measured once and cached.
    if (n->textCallback) return text_.Width(TextFor(n), n->state & TVIS_BOLD);
    if (n->width < 0) n->width = text_.Width(n->text, n->state & TVIS_BOLD);
    return n->width;
  }

  // Where an item's pieces are; the layout must be current.
  Parts PartsOf(Node* n, LONG style) {
    Parts p{};
    // At level 1 with root lines and an indent of 19, the column is 2, the button starts at 19 and
    // the state image at 38. With a 16 pixel image and no state image, the label starts at 38 + 16
    // + 3 = 57, and text 40 wide ends it at 101.
    int column = n->level + (RootLines(style) ? 1 : 0);
    p.state = column * indent_ - hpos_;
    p.button = p.state - indent_;
    p.image = p.state + (state_ && StateIndex(n) > 0 ? ImageSize(state_).cx : 0);
    p.label = p.image + (normal_ ? ImageSize(normal_).cx + kImageGap : 0);
    p.labelEnd = p.label + TextWidth(n) + 2 * kLabelPad;
    p.top = (n->row - top_) * ItemHeight();
    return p;
  }

  BOOL ItemRect(RECT* rc, bool labelOnly) {
    if (!rc) return FALSE;
    // The caller passes the item handle in the first bytes of the rectangle that receives the
    // answer. It is copied out before the rectangle is overwritten.
    HTREEITEM h;
    std::memcpy(&h, rc, sizeof h);
    Node* n = Find(h);
    if (!n) return FALSE;
    Layout();
    if (!Shown(n)) return FALSE;
    Parts p = PartsOf(n, Style());
    // Measuring callback text may have let the parent delete the item; the caller's rectangle is
    // then left as it was.
    if (n->dead) return FALSE;
    int height = ItemHeight();
    if (labelOnly)
      *rc = RECT{p.label, p.top, p.labelEnd, p.top + height};
    else
      *rc = RECT{0, p.top, Client().right, p.top + height};
    return TRUE;
  }

  Node* HitTest(POINT pt, UINT* flags) {
    RECT client = Client();
    UINT f = 0;
    if (pt.y < 0) f |= TVHT_ABOVE;
    if (pt.y >= client.bottom) f |= TVHT_BELOW;
    if (pt.x < 0) f |= TVHT_TOLEFT;
    if (pt.x >= client.right) f |= TVHT_TORIGHT;
    Node* hit = nullptr;
    // A point outside the client area gets direction flags, which may combine, and no item.
    if (!f) {
      Layout();
      // With top 5 and rows of 19, a point at y = 40 is in row 5 + 2 = 7.
      int row = top_ + pt.y / ItemHeight();
      if (row >= static_cast<int>(rows_.size())) {
        f = TVHT_NOWHERE;
      } else {
        hit = rows_[static_cast<size_t>(row)];
        LONG style = Style();
        Parts p = PartsOf(hit, style);
        // The edges are compared from left to right, so a part without width is passed over.
        if (pt.x < p.button)
          f = TVHT_ONITEMINDENT;
        else if (pt.x < p.state)
          f = (style & TVS_HASBUTTONS) && (hit->level > 0 || RootLines(style)) && HasChildren(hit) ? TVHT_ONITEMBUTTON
                                                                                                   : TVHT_ONITEMINDENT;
        else if (pt.x < p.image)
          f = TVHT_ONITEMSTATEICON;
        else if (pt.x < p.label)
          f = TVHT_ONITEMICON;
        else if (pt.x < p.labelEnd)
          f = TVHT_ONITEMLABEL;
        else
          f = TVHT_ONITEMRIGHT;
        // Asking for text or children may have deleted the item that was hit.
        if (hit->dead) hit = nullptr;
      }
    }
    if (flags) *flags = f;
    return hit;
  }

  // ---- Navigation ------------------------------------------------------

  Node* NextItem(UINT code, HTREEITEM h) {
    Node* n = nullptr;
    // These codes work without a starting item. For the others a handle that names no live item
    // ends the call, so `n` can be used below without a test.
    if (code != TVGN_ROOT && code != TVGN_CARET && code != TVGN_DROPHILITE && code != TVGN_FIRSTVISIBLE &&
        code != TVGN_LASTVISIBLE && !(code == TVGN_CHILD && (!h || h == TVI_ROOT))) {
      n = Find(h);
      if (!n) return nullptr;
    }
    switch (code) {
      case TVGN_ROOT:
        return root_.first;
      case TVGN_NEXT:
        return n->next;
      case TVGN_PREVIOUS:
        return n->prev;
      case TVGN_PARENT:
        return n->parent == &root_ ? nullptr : n->parent;
      case TVGN_CHILD:
        // `n` is null here when the caller gave the root, whose first child is then the answer.
        return n ? n->first : root_.first;
      case TVGN_CARET:
        return caret_;
      case TVGN_DROPHILITE:
        return drop_;
      default:
        break;
    }
    // The remaining codes depend on the order of the rows, so the list must be current.
    Layout();
    if (rows_.empty()) return nullptr;
    switch (code) {
      case TVGN_FIRSTVISIBLE:
        return rows_[static_cast<size_t>(top_)];
      case TVGN_LASTVISIBLE:
        // The last row of the whole list, which may lie below the window.
        return rows_.back();
      case TVGN_NEXTVISIBLE:
        return Shown(n) && n->row + 1 < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(n->row + 1)]
                                                                       : nullptr;
      case TVGN_PREVIOUSVISIBLE:
        return Shown(n) && n->row > 0 ? rows_[static_cast<size_t>(n->row - 1)] : nullptr;
      default:
        return nullptr;
    }
  }

  void OnKey(WPARAM vk) {
    NMTVKEYDOWN kd{};
    kd.wVKey = static_cast<WORD>(vk);
    // The parent hears of the key before the rows are read, because it may change the tree in
    // reply.
    Notify(window, TVN_KEYDOWN, &kd.hdr);
    if (gone) return;
    Layout();
    if (rows_.empty()) return;
    // A caret on a hidden item counts as none, and row -1 then stands for it.
    Node* at = caret_ && Shown(caret_) ? caret_ : nullptr;
    int row = at ? at->row : -1;
    int last = static_cast<int>(rows_.size()) - 1;
    int page = std::max(1, FullRows());
    // Clamping lets the cases below ask for rows past either end.
    auto go = [&](int r) { Select(rows_[static_cast<size_t>(std::clamp(r, 0, last))], TVC_BYKEYBOARD); };
    switch (vk) {
      case VK_UP:
        go(row < 0 ? 0 : row - 1);
        break;
      case VK_DOWN:
        // Without a caret this is -1 + 1 = 0, the first row.
        go(row + 1);
        break;
      case VK_HOME:
        go(0);
        break;
      case VK_END:
        go(last);
        break;
      case VK_PRIOR:
        // A page less one, so that one row stays in view as a guide: with a page of 10, row 20
        // goes to 11. A page of one row still moves by one.
        go(row < 0 ? 0 : row - (page > 1 ? page - 1 : 1));
        break;
      case VK_NEXT:
        go(row < 0 ? 0 : row + (page > 1 ? page - 1 : 1));
        break;
      case VK_LEFT:
        if (!at) break;
        // The first press closes an open item, the next goes to its parent. Right mirrors this by
        // opening first and then entering.
        if (at->state & TVIS_EXPANDED && at->first)
          Expand(at, TVE_COLLAPSE, false);
        else if (at->parent != &root_)
          Select(at->parent, TVC_BYKEYBOARD);
        break;
      case VK_RIGHT:
        if (!at) break;
        if (!(at->state & TVIS_EXPANDED) && HasChildren(at))
          Expand(at, TVE_EXPAND, false);
        else if (at->first)
          Select(at->first, TVC_BYKEYBOARD);
        break;
      case VK_ADD:
        if (at) Expand(at, TVE_EXPAND, false);
        break;
      case VK_SUBTRACT:
        if (at) Expand(at, TVE_COLLAPSE, false);
        break;
      case VK_MULTIPLY:
        if (at) ExpandAll(at);
        break;
      case VK_SPACE:
        if (at && (Style() & TVS_CHECKBOXES)) ToggleCheck(at);
        break;
      case VK_F2:
        if (at && (Style() & TVS_EDITLABELS)) EditLabel(at);
        break;
      default:
        break;
    }
  }

  void Search(wchar_t c) {
    bool fresh = false;
    std::wstring prefix = search_.Feed(c, static_cast<DWORD>(GetMessageTime()), &fresh);
    Layout();
    int count = static_cast<int>(rows_.size());
    if (!count) return;
    // A fresh search starts after the caret, so the same letter moves on to the next match; a
    // longer prefix tests the current item first, which may still fit.
    int start = caret_ && Shown(caret_) ? caret_->row + (fresh ? 1 : 0) : 0;
    // Wraps round the end and looks at each row once at most.
    for (int k = 0; k < count; ++k) {
      Node* n = rows_[static_cast<size_t>((start + k) % count)];
      std::wstring text = TextFor(n);
      // Asking for callback text may have changed the tree, and then rows_ can no longer be used.
      if (gone || dirty_) return;
      if (IncrementalSearch::Matches(text, prefix)) {
        Select(n, TVC_BYKEYBOARD);
        return;
      }
    }
  }

  // The keypad's '*': the item and every item below it, depth first, with
  // the notifications of each expansion (a parent may delete items meanwhile).
  void ExpandAll(Node* n) {
    // An explicit stack in place of recursion. The child pushed last is taken first, so siblings
    // are handled from the bottom up.
    std::vector<Node*> pending{n};
    while (!pending.empty() && !gone) {
      Node* at = pending.back();
      pending.pop_back();
      // Deleted nodes may still be on the stack; their memory lasts until the outermost message
      // returns.
      if (at->dead) continue;
      Expand(at, TVE_EXPAND, false);
      // Children are read after the expansion, so those the parent adds while being notified are
      // included.
      for (Node* c = at->first; c; c = c->next) pending.push_back(c);
    }
  }

  // The next state image of a check box: 1 and 2 swap; a longer list of
  // state images is gone through in turn.
  void ToggleCheck(Node* n) {
    // Image 0 stands for no state and is not counted. Without a list, two states are assumed.
    int count = state_ ? ImageList_GetImageCount(state_) - 1 : 2;
    if (count < 1) return;
    int index = StateIndex(n);
    // With two states 1 gives 2, 2 gives 1, and an item with no state image gets 1. With three,
    // the order is 1, 2, 3, 1.
    int next = index % count + 1;
    NMTVITEMCHANGE change{};
    change.uChanged = TVIF_STATE;
    change.hItem = ItemOf(n);
    change.uStateOld = n->state;
    change.uStateNew = (n->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(static_cast<UINT>(next));
    change.lParam = n->lParam;
    // A nonzero answer keeps the old state, which has not been changed yet.
    if (Notify(window, TVN_ITEMCHANGINGW, &change.hdr)) return;
    if (gone || n->dead) return;
    n->state = change.uStateNew;
    Redraw();
    Notify(window, TVN_ITEMCHANGEDW, &change.hdr);
  }

  // ---- Mouse -----------------------------------------------------------

  void ButtonDown(POINT pt, bool twice) {
    // A press elsewhere accepts the label being edited. This and the focus change below both
    // notify, so `gone` is tested after each.
    if (editor_.Active()) editor_.Finish(false);
    if (gone) return;
    if (GetFocus() != window) SetFocus(window);
    if (gone) return;
    UINT flags = 0;
    Node* n = HitTest(pt, &flags);
    // Kept for ButtonUp, which decides whether press and release make a click. The flags are kept
    // even when no item was hit.
    pressed_ = n;
    pressedFlags_ = flags;
    if (!n) return;
    LONG style = Style();
    // Pressing the button opens or closes the item without selecting it.
    if (flags & TVHT_ONITEMBUTTON) {
      Expand(n, TVE_TOGGLE, false);
      return;
    }
    bool onItem = (flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON)) ||
                  ((style & TVS_FULLROWSELECT) && (flags & (TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT)));
    // With check boxes a press on the state image does not select; ButtonUp toggles it on release.
    if (flags & TVHT_ONITEMSTATEICON) onItem = !(style & TVS_CHECKBOXES);
    if (!onItem) return;
    if (!(style & TVS_DISABLEDRAGDROP)) {
      // Set before Select, whose notifications may delete the item; Unlink then clears this
      // pointer.
      dragging_ = n;
      dragFrom_ = pt;
    }
    Select(n, TVC_BYMOUSE);
    if (twice && !gone && !n->dead) {
      // Forgetting the press keeps the release after a double click from reporting another click.
      pressed_ = nullptr;
      if (!NotifyCode(window, NM_DBLCLK) && !gone && !n->dead) Expand(n, TVE_TOGGLE, false);
    }
  }

  // Moved far enough with the button held over an item: the parent is
  // told a drag begins, and the press is no click.
  void MouseMove(POINT pt, WPARAM keys) {
    Node* n = dragging_;
    if (!n || !(keys & MK_LBUTTON)) return;
    // The pointer must go further than kDragSlop along one axis; a smaller shake still counts as a
    // click.
    if (std::abs(pt.x - dragFrom_.x) <= kDragSlop && std::abs(pt.y - dragFrom_.y) <= kDragSlop) return;
    // Cleared before notifying, so one press begins one drag.
    dragging_ = nullptr;
    pressed_ = nullptr;
    if (n->dead) return;
    NMTREEVIEWW nm{};
    nm.itemNew = Brief(n);
    // The parent gets the point where the button went down, not where the pointer is now.
    nm.ptDrag = dragFrom_;
    Notify(window, TVN_BEGINDRAGW, &nm.hdr);
  }

  void ButtonUp(POINT pt) {
    dragging_ = nullptr;
    Node* n = pressed_;
    UINT flags = pressedFlags_;
    pressed_ = nullptr;
    if (!n || n->dead) {
      // A press on the empty area below the items is still reported as a click.
      if (flags & TVHT_NOWHERE) NotifyCode(window, NM_CLICK);
      return;
    }
    UINT upFlags = 0;
    Node* up = HitTest(pt, &upFlags);
    if (gone) return;
    LRESULT handled = NotifyCode(window, NM_CLICK);
    if (gone || handled || n->dead) return;
    // Press and release must both be on the state image of the same item, so sliding off it
    // cancels the toggle.
    if (up == n && (flags & upFlags & TVHT_ONITEMSTATEICON) && (Style() & TVS_CHECKBOXES)) ToggleCheck(n);
  }

  void RightClick(POINT pt) {
    // A nonzero answer means the parent has dealt with the click, and no context menu is asked
    // for.
    if (NotifyCode(window, NM_RCLICK) || gone) return;
    POINT screen = pt;
    // WM_CONTEXTMENU carries screen coordinates.
    ClientToScreen(window, &screen);
    SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(screen.x, screen.y));
  }

  // ---- Label editing ---------------------------------------------------

  HWND EditLabel(Node* n) {
    if (!n) return nullptr;
    // An edit already open is finished first, which notifies the parent and may delete the item
    // about to be edited.
    if (editor_.Active()) editor_.Finish(false);
    if (gone || n->dead) return nullptr;
    EnsureVisible(n);
    if (gone || n->dead) return nullptr;
    NMTVDISPINFOW di{};
    di.item = Brief(n);
    std::wstring text = TextFor(n);
    di.item.mask |= TVIF_TEXT;
    di.item.pszText = text.data();
    if (Notify(window, TVN_BEGINLABELEDITW, &di.hdr) || gone || n->dead) return nullptr;
    // The notifications above may have changed the tree, so the rows are brought up to date before
    // the box is placed.
    Layout();
    Parts p = PartsOf(n, Style());
    // Leaves room to type: 20 pixels past the label, and at least 60 in all. A label from 57 to
    // 101 gives a right edge of max(121, 117) = 121.
    RECT r{p.label, p.top, std::max(p.labelEnd + 20, p.label + 60), p.top + ItemHeight()};
    editing_ = n;
    return editor_.Begin(window, text, r, text_.Font(), &EndEdit);
  }

  // The editor calls back with the window alone, so the object is fetched from the window's own
  // storage.
  static void EndEdit(HWND control, bool cancel) {
    auto* self = reinterpret_cast<TreeView*>(GetWindowLongPtrW(control, 0));
    if (self) self->FinishEdit(cancel);
  }

  BOOL FinishEdit(bool cancel) {
    if (!editor_.Active()) return FALSE;
    Node* n = editing_;
    // The text is copied out before the editor closes, and the editor is closed before the parent
    // is told.
    std::wstring text = editor_.Text();
    editing_ = nullptr;
    editor_.Cancel();
    if (!n || n->dead) return TRUE;
    NMTVDISPINFOW di{};
    di.item = Brief(n);
    di.item.mask |= TVIF_TEXT;
    // A null text tells the parent that the edit was cancelled.
    di.item.pszText = cancel ? nullptr : text.data();
    di.item.cchTextMax = static_cast<int>(text.size()) + 1;
    LRESULT keep = Notify(window, TVN_ENDLABELEDITW, &di.hdr);
    // The new text is stored only if the parent answers nonzero and both item and control are
    // still there.
    if (!cancel && keep && !gone && !n->dead) {
      SetText(n, text.c_str());
      Redraw();
    }
    return TRUE;
  }

  // ---- Sorting ---------------------------------------------------------

  template <class Less>
  void SortChildren(Node* parent, bool recurse, Less less) {
    std::vector<Node*> kids;
    for (Node* c = parent->first; c; c = c->next) kids.push_back(c);
    // The sort is stable, so items that compare equal keep their order.
    std::stable_sort(kids.begin(), kids.end(), less);
    parent->first = kids.empty() ? nullptr : kids.front();
    parent->last = kids.empty() ? nullptr : kids.back();
    // The same nodes are linked again in their new order; handles stay valid because no node is
    // moved or copied.
    for (size_t i = 0; i < kids.size(); ++i) {
      kids[i]->prev = i ? kids[i - 1] : nullptr;
      kids[i]->next = i + 1 < kids.size() ? kids[i + 1] : nullptr;
    }
    if (recurse)
      for (Node* c : kids) SortChildren(c, true, less);
    Changed();
  }

  // ---- Painting --------------------------------------------------------

  COLORREF Background() const { return bk_ == CLR_NONE ? GetSysColor(COLOR_WINDOW) : bk_; }
  // The system colour is read on each call, so a change of the system's colours shows at the next
  // paint.
  COLORREF Foreground() const { return text_color_ == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : text_color_; }
  COLORREF LineColor() const { return line_ == CLR_DEFAULT ? GetSysColor(COLOR_GRAYTEXT) : line_; }

  static void Dots(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
    // Every other pixel, on a grid fixed to the window so rows line up.
    if (x0 == x1) {
      // Starts where x + y is even: at x = 9 a line from 19 starts at 19, one from 20 at 21. Dots
      // of neighbouring rows therefore join without a gap or a doubled pixel.
      for (int y = y0 + ((y0 + x0) & 1); y < y1; y += 2) SetPixelV(dc, x0, y, color);
    } else {
      for (int x = x0 + ((x0 + y0) & 1); x < x1; x += 2) SetPixelV(dc, x, y0, color);
    }
  }

  void PaintRow(HDC dc, Node* n, LONG style, CustomDraw<NMTVCUSTOMDRAW>* cd, const RECT& client) {
    int height = ItemHeight();
    Parts p = PartsOf(n, style);
    RECT row{0, p.top, client.right, p.top + height};
    bool focused = GetFocus() == window;
    // Without the focus the selection shows only with TVS_SHOWSELALWAYS, and then in grey; a drop
    // target is marked in any case.
    bool selected = (n == caret_ && (focused || (style & TVS_SHOWSELALWAYS))) || (n->state & TVIS_DROPHILITED);
    COLORREF fore = Foreground(), back = Background();
    if (selected) {
      bool strong = focused || (n->state & TVIS_DROPHILITED);
      fore = GetSysColor(strong ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
      back = GetSysColor(strong ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    }
    HFONT font = (n->state & TVIS_BOLD) ? text_.Bold() : text_.Font();
    SelectObject(dc, font);
    NMTVCUSTOMDRAW nm{};
    DWORD answer = 0;
    if (cd && cd->WantItems()) {
      nm.nmcd.hdc = dc;
      nm.nmcd.rc = row;
      nm.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(n);
      nm.nmcd.uItemState = (n == caret_ ? CDIS_SELECTED : 0) | (n == caret_ && focused ? CDIS_FOCUS : 0);
      nm.nmcd.lItemlParam = n->lParam;
      nm.clrText = fore;
      nm.clrTextBk = back;
      nm.iLevel = n->level;
      answer = cd->Item(nm, CDDS_ITEMPREPAINT);
      // A parent that changed the tree has made the positions in `p` stale, so the row is given up
      // and Paint asks for another pass.
      if (gone || n->dead || dirty_) return;
      if (answer & CDRF_SKIPDEFAULT) return;
      fore = nm.clrText;
      back = nm.clrTextBk;
      // Unless the parent says it chose a font, the item's own is selected again in case the DC
      // was left with another.
      if (!(answer & CDRF_NEWFONT)) SelectObject(dc, font);
    }
    int mid = p.top + height / 2;
    // Lines: from each open ancestor down, and from the item to its parent.
    if (style & TVS_HASLINES) {
      COLORREF lc = LineColor();
      // Without root lines a top-level item has no column, so lines start at level 1.
      int firstColumn = RootLines(style) ? 0 : 1;
      int x = p.button + indent_ / 2;
      if (n->level >= firstColumn) {
        Dots(dc, x, mid, p.state, mid, lc);
        // The very first top-level item has nothing above it, so its line begins at the middle of
        // the row.
        bool above = n->prev || n->parent != &root_;
        // The line runs through the row if a sibling follows; for the last one it stops at the
        // middle, making a corner.
        Dots(dc, x, above ? p.top : mid, x, n->next ? p.top + height : mid + 1, lc);
      }
      int ax = x;
      // Moves one column left per ancestor. An ancestor that is the last of its siblings has no
      // line to carry on, so its column stays empty.
      for (Node* a = n->parent; a && a != &root_ && a->level >= firstColumn; a = a->parent) {
        ax -= indent_;
        if (a->next) Dots(dc, ax, p.top, ax, p.top + height, lc);
      }
    }
    // The button.
    if ((style & TVS_HASBUTTONS) && (n->level > 0 || RootLines(style)) && HasChildren(n)) {
      if (n->dead) return;
      int cx = p.button + indent_ / 2;
      // A box of 9 by 9 pixels around the centre; the right and bottom edges are exclusive.
      RECT box{cx - 4, mid - 4, cx + 5, mid + 5};
      FillColor(dc, box, GetSysColor(COLOR_WINDOW));
      HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_GRAYTEXT));
      FrameRect(dc, &box, frame);
      DeleteObject(frame);
      RECT minus{cx - 2, mid, cx + 3, mid + 1};
      FillColor(dc, minus, GetSysColor(COLOR_WINDOWTEXT));
      if (!(n->state & TVIS_EXPANDED)) {
        RECT plus{cx, mid - 2, cx + 1, mid + 3};
        FillColor(dc, plus, GetSysColor(COLOR_WINDOWTEXT));
      }
    }
    // The state image, then the image with its overlay.
    if (state_ && StateIndex(n) > 0) {
      SIZE s = ImageSize(state_);
      ImageList_Draw(state_, StateIndex(n), dc, p.state, p.top + (height - s.cy) / 2, ILD_TRANSPARENT);
    }
    if (normal_) {
      TVITEMW it{};
      it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
      it.hItem = ItemOf(n);
      // Goes through GetItem so that callback images are asked of the parent, which may delete the
      // item.
      GetItem(&it);
      if (gone || n->dead) return;
      int image = n == caret_ ? it.iSelectedImage : it.iImage;
      SIZE s = ImageSize(normal_);
      // The overlay index is held in bits 8 to 11 of the state.
      UINT overlay = INDEXTOOVERLAYMASK((n->state & TVIS_OVERLAYMASK) >> 8);
      if (image >= 0)
        ImageList_Draw(normal_, image, dc, p.image, p.top + (height - s.cy) / 2, ILD_TRANSPARENT | overlay);
    }
    // The label.
    std::wstring text = TextFor(n);
    if (gone || n->dead) return;
    RECT label{p.label, p.top, p.labelEnd, p.top + height};
    if (style & TVS_FULLROWSELECT) label.right = client.right;
    // Paint has already filled the window with the plain background, so the label is filled only
    // when its colour differs.
    if (back != Background() || (answer && nm.clrTextBk != Background())) FillColor(dc, label, back);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, fore);
    RECT textRect{p.label + kLabelPad, p.top, label.right, p.top + height};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (n == caret_ && focused) DrawFocusRect(dc, &label);
    // A nonzero answer can come only from `cd`, so the pointer is not null here.
    if (answer & CDRF_NOTIFYPOSTPAINT) cd->Item(nm, CDDS_ITEMPOSTPAINT);
  }

  void Paint(HDC dc) {
    Layout();
    RECT client = Client();
    FillColor(dc, client, Background());
    CustomDraw<NMTVCUSTOMDRAW> cd(window, dc, client);
    if (gone || cd.Skip()) return;
    LONG style = Style();
    HGDIOBJ oldFont = SelectObject(dc, text_.Font());
    int height = ItemHeight();
    // A nested layout leaves dirty_ clear but rebuilds rows_, and the changed number is what
    // reveals it.
    unsigned gen = gen_;
    // Goes on while a row begins inside the window, so one cut off at the bottom is drawn too.
    for (int row = top_; row < static_cast<int>(rows_.size()) && (row - top_) * height < client.bottom; ++row) {
      PaintRow(dc, rows_[static_cast<size_t>(row)], style, &cd, client);
      // The parent changed the tree while told of an item: paint again.
      if (gone || dirty_ || gen != gen_) {
        if (!gone) Redraw();
        break;
      }
    }
    if (!gone) cd.End(dc, client);
    SelectObject(dc, oldFont);
  }

  // ---- Messages --------------------------------------------------------

  void OnCreate(const CREATESTRUCTW* cs) {
    if (cs && (cs->style & TVS_CHECKBOXES)) UseCheckBoxes();
  }

  void UseCheckBoxes() {
    // A state list already in place is kept, whether a caller set it or the control made it.
    if (state_) return;
    state_ = MakeCheckBoxImages(16);
    ownState_ = true;
    // Items that have no state image start at 1; those with an index keep it.
    for (Node* n : live_)
      if (!(n->state & TVIS_STATEIMAGEMASK)) n->state |= INDEXTOSTATEIMAGEMASK(1);
    Changed();
  }

  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT painted; PaintsItself(*this, message, wParam, painted, [this](HDC dc) { Paint(dc); }))
      return painted;
    switch (message) {
      case WM_CREATE:
        OnCreate(reinterpret_cast<const CREATESTRUCTW*>(lParam));
        return 0;
      case WM_DESTROY:
        editor_.Cancel();
        // Each item gets its TVN_DELETEITEMW here, while the window still exists, so the parent
        // can free what lParam refers to.
        Delete(&root_);
        return 0;
      case WM_STYLECHANGED:
        if (wParam == static_cast<WPARAM>(GWL_STYLE) && (Style() & TVS_CHECKBOXES)) UseCheckBoxes();
        Changed();
        return 0;
      case WM_SETFONT:
        text_.Select(reinterpret_cast<HFONT>(wParam));
        // The cached widths were measured in the old font.
        for (Node* n : live_) n->width = -1;
        Changed();
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(text_.Chosen());
      case WM_SETREDRAW:
        redraw_ = wParam != 0;
        // Turning drawing on again repaints once for all that changed while it was off.
        if (redraw_) Redraw();
        return 0;
      case WM_SIZE:
        // A new size changes the page, and the next Layout then clamps the scroll position and
        // updates the scroll bar.
        Changed();
        return 0;
      case WM_GETDLGCODE:
        // Characters are wanted for Search, arrows for moving the caret.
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
        // Control characters such as Enter and Backspace are no part of a search.
        if (wParam >= 0x20) Search(static_cast<wchar_t>(wParam));
        return 0;
      case WM_LBUTTONDOWN:
        ButtonDown(PointOf(lParam), false);
        return 0;
      case WM_LBUTTONDBLCLK:
        ButtonDown(PointOf(lParam), true);
        return 0;
      case WM_LBUTTONUP:
        ButtonUp(PointOf(lParam));
        return 0;
      case WM_MOUSEMOVE:
        MouseMove(PointOf(lParam), wParam);
        return 0;
      case WM_RBUTTONDOWN:
        if (GetFocus() != window) SetFocus(window);
        return 0;
      case WM_RBUTTONUP:
        RightClick(PointOf(lParam));
        return 0;
      case WM_VSCROLL:
        Layout();
        ScrollTo(ScrollTarget(wParam, top_, static_cast<int>(rows_.size()), FullRows()));
        return 0;
      case WM_HSCROLL: {
        int step = text_.AverageWidth();
        // Works in steps of one average character: 24 pixels with a step of 8 is position 3. The
        // lower bound of 1 avoids a division by zero.
        int pos = ScrollTarget(wParam, hpos_ / std::max(1, step), 1 << 12, 8) * step;
        if (pos != hpos_) {
          hpos_ = pos;
          Redraw();
        }
        return 0;
      }
      case WM_MOUSEWHEEL: {
        Layout();
        // Turning the wheel up gives a positive delta and must lower the top row: one notch is
        // -120 * 3 / 120 = -3 rows.
        int lines = -static_cast<SHORT>(HIWORD(wParam)) * 3 / WHEEL_DELTA;
        ScrollTo(top_ + lines);
        return 0;
      }

      case TVM_INSERTITEMW:
        return Insert(reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
      case TVM_DELETEITEM: {
        auto h = reinterpret_cast<HTREEITEM>(lParam);
        // TVI_ROOT and null both name the root here, so either one deletes all items.
        Node* n = FindParent(h);
        return n ? Delete(n) : FALSE;
      }
      case TVM_EXPAND:
        return Expand(Find(reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam), true);
      case TVM_GETITEMRECT:
        return ItemRect(reinterpret_cast<RECT*>(lParam), wParam != 0);
      case TVM_GETCOUNT:
        return static_cast<LRESULT>(live_.size());
      case TVM_GETINDENT:
        return indent_;
      case TVM_SETINDENT:
        indent_ = std::max(kMinIndent, static_cast<int>(wParam));
        Changed();
        return 0;
      case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? state_ : wParam == TVSIL_NORMAL ? normal_ : nullptr);
      case TVM_SETIMAGELIST: {
        auto list = reinterpret_cast<HIMAGELIST>(lParam);
        HIMAGELIST old;
        if (wParam == TVSIL_NORMAL) {
          old = std::exchange(normal_, list);
        } else if (wParam == TVSIL_STATE) {
          old = std::exchange(state_, list);
          // The caller must not receive a handle to a destroyed list, so it gets null in place of
          // the control's own.
          if (ownState_ && old) {
            ImageList_Destroy(old);
            old = nullptr;
          }
          ownState_ = false;
        } else {
          return 0;
        }
        for (Node* n : live_) n->width = -1;
        Changed();
        return reinterpret_cast<LRESULT>(old);
      }
      case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(NextItem(static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam)));
      case TVM_SELECTITEM:
        return SelectItem(static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
      case TVM_GETITEMW:
        return GetItem(reinterpret_cast<TVITEMW*>(lParam));
      case TVM_SETITEMW:
        return SetItem(reinterpret_cast<const TVITEMW*>(lParam));
      case TVM_GETITEMSTATE: {
        Node* n = Find(reinterpret_cast<HTREEITEM>(wParam));
        return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lParam)) : 0;
      }
      case TVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(EditLabel(Find(reinterpret_cast<HTREEITEM>(lParam))));
      case TVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(editor_.Edit());
      case TVM_ENDEDITLABELNOW:
        return FinishEdit(wParam != 0);
      case TVM_GETVISIBLECOUNT:
        return FullRows();
      case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info) return 0;
        info->hItem = ItemOf(HitTest(info->pt, &info->flags));
        return reinterpret_cast<LRESULT>(info->hItem);
      }
      case TVM_SORTCHILDREN: {
        Node* n = FindParent(reinterpret_cast<HTREEITEM>(lParam));
        if (!n) return FALSE;
        // Items with callback text take part with an empty string, since the parent is not asked
        // while sorting.
        SortChildren(n, wParam != 0, [](Node* a, Node* b) { return CompareNoCase(a->text, b->text) < 0; });
        return TRUE;
      }
      case TVM_SORTCHILDRENCB: {
        auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
        Node* n = sort && sort->lpfnCompare ? FindParent(sort->hParent) : nullptr;
        if (!n) return FALSE;
        // The caller's structure is captured by pointer, which holds because the sort ends before
        // this message returns.
        SortChildren(n, wParam != 0,
                     [sort](Node* a, Node* b) { return sort->lpfnCompare(a->lParam, b->lParam, sort->lParam) < 0; });
        return TRUE;
      }
      case TVM_ENSUREVISIBLE:
        return EnsureVisible(Find(reinterpret_cast<HTREEITEM>(lParam)));
      case TVM_SETITEMHEIGHT: {
        int old = ItemHeight();
        int h = static_cast<int>(wParam);
        // Both values return to the measured height; 0xFFFF is -1 cut to 16 bits.
        if (h == -1 || h == 0xFFFF) {
          itemHeight_ = -1;
        } else if (h > 0) {
          // Heights are rounded down to even, 19 to 18, unless the style allows odd ones. A
          // request for 1 becomes 0 and is lifted back to 1.
          if (!(Style() & TVS_NONEVENHEIGHT)) h &= ~1;
          itemHeight_ = std::max(1, h);
        }
        Changed();
        return old;
      }
      case TVM_GETITEMHEIGHT:
        return ItemHeight();
      case TVM_SETBKCOLOR:
        Redraw();
        return static_cast<LRESULT>(std::exchange(bk_, static_cast<COLORREF>(lParam)));
      case TVM_GETBKCOLOR:
        return static_cast<LRESULT>(bk_ == CLR_NONE ? static_cast<COLORREF>(-1) : bk_);
      case TVM_SETTEXTCOLOR:
        Redraw();
        return static_cast<LRESULT>(std::exchange(text_color_, static_cast<COLORREF>(lParam)));
      case TVM_GETTEXTCOLOR:
        return static_cast<LRESULT>(text_color_ == CLR_NONE ? static_cast<COLORREF>(-1) : text_color_);
      case TVM_SETLINECOLOR:
        Redraw();
        return static_cast<LRESULT>(std::exchange(line_, static_cast<COLORREF>(lParam)));
      case TVM_GETLINECOLOR:
        return static_cast<LRESULT>(line_);
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // Parent of the top-level items. It is not in live_, so Find cannot return it; FindParent gives
  // it out.
  Node root_;
  // The nodes whose handles are valid; its size is also the item count.
  std::unordered_set<Node*> live_;
  // Items whose deletion has begun but which are still linked.
  std::unordered_set<Node*> dying_;
  std::vector<std::unique_ptr<Node>> graveyard_;
  // The open items from top to bottom, as of the last Layout; valid while dirty_ is false.
  std::vector<Node*> rows_;
  bool dirty_ = true;
  unsigned gen_ = 0;
  int top_ = 0;
  int hpos_ = 0;
  Node* caret_ = nullptr;
  Node* drop_ = nullptr;
  Node* pressed_ = nullptr;
  UINT pressedFlags_ = 0;
  Node* editing_ = nullptr;
  Node* dragging_ = nullptr;
  POINT dragFrom_{0, 0};
  HIMAGELIST normal_ = nullptr;
  HIMAGELIST state_ = nullptr;
  // True while state_ is the list made by UseCheckBoxes and must be destroyed here.
  bool ownState_ = false;
  int indent_ = kDefaultIndent;
  // Not above zero means the height is worked out from font and images.
  int itemHeight_ = -1;
  COLORREF bk_ = CLR_NONE;
  COLORREF text_color_ = CLR_NONE;
  COLORREF line_ = CLR_DEFAULT;
  bool redraw_ = true;
  TextMeasure text_;
  LabelEditor editor_;
  IncrementalSearch search_;
};

}  // namespace

// The extra window bytes hold the object pointer that EndEdit reads at offset 0. CS_DBLCLKS is
// needed for the double click messages that expand items.
ControlClass TreeViewClass() {
  return {WC_TREEVIEWW, &ControlProc<TreeView>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, static_cast<int>(sizeof(void*))};
}

}  // namespace plat::controls
