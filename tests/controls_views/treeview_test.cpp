// The tree view through its messages and a person's clicks and keys.
#include <gtest/gtest.h>

#include <string>

#include "support/scenario.h"
#include "support/scenario_views.h"
#include "views_fixture.h"
#include "windows.h"

namespace tests {
namespace {

// Drives a tree view through messages and simulated input, and checks what it stores, selects,
// lays out, paints and tells its parent. Each test creates its own tree with MakeTree(), fills it,
// mostly with Add(), acts on it, and reads back the control's state together with the recorded
// notifications. Codes() gives their order, Notes() picks those of one code with their details,
// and Clear() starts a new count. answer_ is the parent's reply, and tests swap it midway to
// refuse or accept. Results of simulated input are read after PumpUntilIdle(); messages sent
// directly have taken effect when the call returns.
constexpr UINT kF2 = 0x71;  // VK_F2

// There is no SetUp() here because tests need different styles. MakeTree() has to come first in a
// test, since the other helpers send their messages to tree_.
class TreeViewTest : public ViewsTest {
 protected:
  HWND MakeTree(DWORD style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS) {
    // The layout and hit tests count on this size: 300 is the expected row width and 200 decides
    // how many rows fit.
    tree_ = Make(WC_TREEVIEWW, style, 10, 10, 300, 200);
    return tree_;
  }
  // Returns null when the tree refuses the insertion, for example for an unknown parent or
  // position. The data value comes back as lParam in notifications, which lets a test name an item
  // even after it has been deleted.
  HTREEITEM Add(HTREEITEM parent, const wchar_t* text, HTREEITEM after = TVI_LAST, LPARAM data = 0) {
    TVINSERTSTRUCTW is{};
    is.hParent = parent;
    is.hInsertAfter = after;
    is.item.mask = TVIF_TEXT | TVIF_PARAM;
    is.item.pszText = const_cast<LPWSTR>(text);
    is.item.lParam = data;
    return TreeView_InsertItem(tree_, &is);
  }
  std::wstring Text(HTREEITEM item) {
    wchar_t buffer[64] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buffer;
    it.cchTextMax = 64;
    // The marker lets a test show that a handle no longer names an item, which an empty string
    // could not tell from an empty text.
    if (!TreeView_GetItem(tree_, &it)) return L"<fail>";
    return buffer;
  }
  // The texts of an item's children, joined by spaces.
  std::wstring Children(HTREEITEM parent) {
    std::wstring out;
    // Takes the first child and then follows the siblings, so the result shows their order.
    // Grandchildren are not visited, and an item without children gives an empty string.
    for (HTREEITEM c = TreeView_GetChild(tree_, parent); c; c = TreeView_GetNextSibling(tree_, c))
      out += (out.empty() ? L"" : L" ") + Text(c);
    return out;
  }
  // A point in the middle of a part of an item's row.
  POINT LabelPoint(HTREEITEM item) {
    RECT r;
    // TRUE asks for the rectangle of the text alone, so the point lies on the label and not on the
    // button, the images or the space to the right.
    EXPECT_TRUE(TreeView_GetItemRect(tree_, item, &r, TRUE));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  HWND tree_ = nullptr;
};

// Three levels: A (A1 (A1a), A2), B, C; built with every insert position.
struct ThreeLevels {
  HTREEITEM a, a1, a1a, a2, b, c;
};

TEST_F(TreeViewTest, InsertsAtEveryPositionAndWalksWithEveryCode) {
  MakeTree();
  ThreeLevels t{};
  t.b = Add(TVI_ROOT, L"B");
  // A null parent means the root, just as TVI_ROOT does. TVI_FIRST puts A ahead of B, which was
  // there already.
  t.a = Add(nullptr, L"A", TVI_FIRST);
  t.c = Add(TVI_ROOT, L"C", t.b);  // after a handle
  t.a2 = Add(t.a, L"A2");
  // A2 is already in place, so only sorting can bring A1 in front of it.
  t.a1 = Add(t.a, L"A1", TVI_SORT);
  t.a1a = Add(t.a1, L"A1a");
  ASSERT_TRUE(t.a && t.a1 && t.a1a && t.a2 && t.b && t.c);
  EXPECT_EQ(Children(TVI_ROOT), L"A B C");
  EXPECT_EQ(Children(t.a), L"A1 A2");
  EXPECT_EQ(TreeView_GetCount(tree_), 6u);
  HTREEITEM z = Add(TVI_ROOT, L"AA", TVI_SORT);
  EXPECT_EQ(Children(TVI_ROOT), L"A AA B C");
  // Removed again so that the walks below see just the six items of the structure.
  EXPECT_TRUE(TreeView_DeleteItem(tree_, z));

  // Each row gives a walk code, the item to start from and the item expected. Everything is still
  // collapsed, so the next visible item after A is B and not A1. Nothing has been selected or
  // marked as a drop target, so those two codes give null.
  struct Case {
    UINT code;
    HTREEITEM from;
    HTREEITEM want;
  } cases[] = {
      {TVGN_ROOT, nullptr, t.a},         {TVGN_NEXT, t.a, t.b},
      {TVGN_NEXT, t.c, nullptr},         {TVGN_PREVIOUS, t.b, t.a},
      {TVGN_PREVIOUS, t.a, nullptr},     {TVGN_PARENT, t.a1a, t.a1},
      {TVGN_PARENT, t.a, nullptr},       {TVGN_CHILD, t.a, t.a1},
      {TVGN_CHILD, nullptr, t.a},        {TVGN_CHILD, t.b, nullptr},
      {TVGN_FIRSTVISIBLE, nullptr, t.a}, {TVGN_NEXTVISIBLE, t.a, t.b},
      {TVGN_NEXTVISIBLE, t.a1, nullptr},  // hidden under a collapsed item
      {TVGN_PREVIOUSVISIBLE, t.b, t.a},  {TVGN_LASTVISIBLE, nullptr, t.c},
      {TVGN_CARET, nullptr, nullptr},    {TVGN_DROPHILITE, nullptr, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(TreeView_GetNextItem(tree_, c.from, c.code), c.want) << "code " << c.code;

  // Expanded, the children are rows of their own.
  EXPECT_TRUE(TreeView_Expand(tree_, t.a, TVE_EXPAND));
  EXPECT_TRUE(TreeView_Expand(tree_, t.a1, TVE_EXPAND));
  // With A and A1 open the rows read A, A1, A1a, A2, B. The checks follow that order down through
  // the levels and then back up from B.
  EXPECT_EQ(TreeView_GetNextVisible(tree_, t.a), t.a1);
  EXPECT_EQ(TreeView_GetNextVisible(tree_, t.a1), t.a1a);
  EXPECT_EQ(TreeView_GetNextVisible(tree_, t.a1a), t.a2);
  EXPECT_EQ(TreeView_GetPrevVisible(tree_, t.b), t.a2);
  EXPECT_TRUE(TreeView_SelectDropTarget(tree_, t.a2));
  EXPECT_EQ(TreeView_GetDropHilight(tree_), t.a2);
  EXPECT_EQ(TreeView_GetItemState(tree_, t.a2, TVIS_DROPHILITED), UINT(TVIS_DROPHILITED));

  // Row rectangles follow the layout: one item height apart, children
  // indented by one indent.
  RECT ra, ra1, line;
  ASSERT_TRUE(TreeView_GetItemRect(tree_, t.a, &ra, TRUE));
  ASSERT_TRUE(TreeView_GetItemRect(tree_, t.a1, &ra1, TRUE));
  ASSERT_TRUE(TreeView_GetItemRect(tree_, t.a1, &line, FALSE));
  int height = TreeView_GetItemHeight(tree_);
  // A1 is the row directly under A, so their tops differ by exactly one item height.
  EXPECT_EQ(ra1.top - ra.top, height);
  EXPECT_EQ(ra1.left - ra.left, int(TreeView_GetIndent(tree_)));
  EXPECT_EQ(line.left, 0);
  EXPECT_EQ(line.right, 300 - 0);  // the whole client width (no border)
  // The integer division drops a last row that fits only in part.
  EXPECT_EQ(TreeView_GetVisibleCount(tree_), UINT(200 / height));
  TreeView_SetIndent(tree_, 30);
  EXPECT_EQ(TreeView_GetIndent(tree_), 30u);
  TreeView_SetItemHeight(tree_, 25);  // rounded down to even
  EXPECT_EQ(TreeView_GetItemHeight(tree_), 24);
  ASSERT_TRUE(TreeView_GetItemRect(tree_, t.a1, &ra1, TRUE));
  // A is row 0 and A1 is row 1, so its top is 1 * 24.
  EXPECT_EQ(ra1.top, 24);
  EXPECT_EQ(ra1.left, 30 * 2 + 2 * 0);  // level 1 plus the root lines column
}

TEST_F(TreeViewTest, ExpandNotifiesOnceByMessageAndAlwaysForAPerson) {
  MakeTree();
  HTREEITEM a = Add(TVI_ROOT, L"A");
  HTREEITEM a1 = Add(a, L"A1");
  HTREEITEM lone = Add(TVI_ROOT, L"Lone");
  Clear();
  // The parent says no the first time.
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == TVN_ITEMEXPANDINGW; };
  // The refused request returns FALSE and leaves the item collapsed, without the once flag that
  // would silence later messages.
  EXPECT_FALSE(TreeView_Expand(tree_, a, TVE_EXPAND));
  EXPECT_EQ(TreeView_GetItemState(tree_, a, TVIS_EXPANDED), 0u);
  answer_ = nullptr;
  EXPECT_TRUE(TreeView_Expand(tree_, a, TVE_EXPAND));
  EXPECT_EQ(TreeView_GetItemState(tree_, a, TVIS_EXPANDED | TVIS_EXPANDEDONCE),
            UINT(TVIS_EXPANDED | TVIS_EXPANDEDONCE));
  // The first entry belongs to the refused attempt, which never got as far as TVN_ITEMEXPANDEDW.
  // The other two are the accepted one.
  std::vector<UINT> want{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW};
  EXPECT_EQ(Codes(), want);
  EXPECT_EQ(Notes(TVN_ITEMEXPANDEDW)[0].newItem, a);
  EXPECT_EQ(Notes(TVN_ITEMEXPANDEDW)[0].action, UINT(TVE_EXPAND));
  // Expanded once: messages no longer notify.
  Clear();
  // A is open, so the toggle closes it. TVIS_EXPANDEDONCE is still set, and that is what keeps
  // this message quiet.
  EXPECT_TRUE(TreeView_Expand(tree_, a, TVE_TOGGLE));
  EXPECT_EQ(TreeView_GetItemState(tree_, a, TVIS_EXPANDED), 0u);
  EXPECT_TRUE(Codes().empty());
  // Nothing to expand.
  EXPECT_FALSE(TreeView_Expand(tree_, lone, TVE_EXPAND));
  EXPECT_FALSE(TreeView_Expand(tree_, nullptr, TVE_EXPAND));
  // A click on the button expands with notifications.
  POINT p = LabelPoint(a);
  RECT r;
  TreeView_GetItemRect(tree_, a, &r, TRUE);
  TVHITTESTINFO hit{};
  // The middle of the first indent column, where TVS_LINESATROOT puts the button of a root item.
  // Only the height is taken from the label point.
  hit.pt = POINT{int(TreeView_GetIndent(tree_)) / 2, p.y};
  // Asserted before clicking, so a layout change shows up here and not as a puzzling failure to
  // expand.
  ASSERT_EQ(TreeView_HitTest(tree_, &hit), a);
  ASSERT_EQ(hit.flags, UINT(TVHT_ONITEMBUTTON));
  Click(tree_, hit.pt);
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetItemState(tree_, a, TVIS_EXPANDED), UINT(TVIS_EXPANDED));
  // The toggle by message added nothing since the last Clear(), so this one comes from the click,
  // sent although the item had been expanded once before.
  EXPECT_EQ(Notes(TVN_ITEMEXPANDEDW).size(), 1u);
  // Collapse reset drops the children and the once flag.
  EXPECT_TRUE(TreeView_Expand(tree_, a, TVE_COLLAPSE | TVE_COLLAPSERESET));
  EXPECT_EQ(TreeView_GetChild(tree_, a), nullptr);
  // A1 was deleted by the reset, so its old handle is refused.
  EXPECT_EQ(Text(a1), L"<fail>");
  EXPECT_EQ(TreeView_GetItemState(tree_, a, TVIS_EXPANDEDONCE), 0u);
}

TEST_F(TreeViewTest, SelectionChangesTellTheParentWhichMayRefuse) {
  MakeTree();
  // The values 11, 12 and 13 tell the items apart in the notifications.
  HTREEITEM a = Add(TVI_ROOT, L"A", TVI_LAST, 11);
  HTREEITEM a1 = Add(a, L"A1", TVI_LAST, 12);
  HTREEITEM b = Add(TVI_ROOT, L"B", TVI_LAST, 13);
  Clear();
  EXPECT_TRUE(TreeView_SelectItem(tree_, a1));  // expands A to show it
  EXPECT_EQ(TreeView_GetSelection(tree_), a1);
  EXPECT_EQ(TreeView_GetItemState(tree_, a, TVIS_EXPANDED), UINT(TVIS_EXPANDED));
  auto changing = Notes(TVN_SELCHANGINGW), changed = Notes(TVN_SELCHANGEDW);
  ASSERT_EQ(changing.size(), 1u);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changing[0].oldItem, nullptr);
  EXPECT_EQ(changing[0].newItem, a1);
  // 12 is the value given to A1, so the notification carries the data of the newly selected item.
  // The action is TVC_UNKNOWN because neither mouse nor keyboard caused the change.
  EXPECT_EQ(changed[0].lParam, 12);
  EXPECT_EQ(changed[0].action, UINT(TVC_UNKNOWN));
  EXPECT_EQ(TreeView_GetItemState(tree_, a1, TVIS_SELECTED), UINT(TVIS_SELECTED));

  // The parent refuses: nothing moves, and a click is refused the same way.
  Clear();
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == TVN_SELCHANGINGW; };
  EXPECT_FALSE(TreeView_SelectItem(tree_, b));
  Click(tree_, LabelPoint(b));
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree_), a1);
  // One question comes from the message and one from the click, in that order, so index 1 is the
  // mouse's.
  EXPECT_EQ(Notes(TVN_SELCHANGINGW).size(), 2u);
  EXPECT_EQ(Notes(TVN_SELCHANGINGW)[1].action, UINT(TVC_BYMOUSE));
  EXPECT_TRUE(Notes(TVN_SELCHANGEDW).empty());
  // Refusing the selection does not suppress the report of the click itself.
  EXPECT_EQ(Notes(NM_CLICK).size(), 1u);
  // Accepted, by mouse then by keyboard.
  answer_ = nullptr;
  Clear();
  AdvanceClock(1000);  // not a double click
  Click(tree_, LabelPoint(b));
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree_), b);
  ASSERT_EQ(Notes(TVN_SELCHANGEDW).size(), 1u);
  EXPECT_EQ(Notes(TVN_SELCHANGEDW)[0].oldItem, a1);
  EXPECT_EQ(Notes(TVN_SELCHANGEDW)[0].action, UINT(TVC_BYMOUSE));
  EXPECT_EQ(GetFocus(), tree_);
  // A is still expanded, so the row above B is A2's place if A had one; here it is A1, the last
  // child.
  Press(VK_UP);
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree_), a1);
  // The mouse's change is still recorded from before, so the last entry is the keyboard's.
  EXPECT_EQ(Notes(TVN_SELCHANGEDW).back().action, UINT(TVC_BYKEYBOARD));
  EXPECT_EQ(Notes(TVN_KEYDOWN).size(), 1u);
  // Selecting the selected item again says nothing; null clears.
  Clear();
  // Selecting what is already selected counts as success, though nothing changes and the parent is
  // not asked.
  EXPECT_TRUE(TreeView_SelectItem(tree_, a1));
  EXPECT_TRUE(Codes().empty());
  EXPECT_TRUE(TreeView_SelectItem(tree_, nullptr));
  EXPECT_EQ(TreeView_GetSelection(tree_), nullptr);
}

TEST_F(TreeViewTest, KeyboardWalksTheRows) {
  MakeTree();
  HTREEITEM a = Add(TVI_ROOT, L"A");
  HTREEITEM a1 = Add(a, L"A1");
  HTREEITEM a2 = Add(a, L"A2");
  HTREEITEM b = Add(TVI_ROOT, L"B");
  TreeView_SelectItem(tree_, a);
  SetFocus(tree_);
  // The steps form one chain: each starts from the selection and expansion left by the one before,
  // so they cannot be reordered. The first Right opens A and the second enters it at A1. Left on
  // A2 climbs to A, and another Left closes it. Page Down and Page Up reach the last and first row
  // because all four rows fit in the view.
  struct Step {
    UINT vk;
    HTREEITEM selected;
    bool aExpanded;
  } steps[] = {
      {VK_RIGHT, a, true}, {VK_RIGHT, a1, true}, {VK_DOWN, a2, true},     {VK_LEFT, a, true},
      {VK_LEFT, a, false}, {VK_END, b, false},   {VK_HOME, a, false},     {VK_ADD, a, true},
      {VK_NEXT, b, true},  {VK_PRIOR, a, true},  {VK_SUBTRACT, a, false},
  };
  for (const Step& s : steps) {
    Press(s.vk);
    PumpUntilIdle();
    EXPECT_EQ(TreeView_GetSelection(tree_), s.selected) << "key " << s.vk;
    EXPECT_EQ(TreeView_GetItemState(tree_, a, TVIS_EXPANDED) != 0, s.aExpanded) << "key " << s.vk;
  }
  // The keypad's '*' expands the selected item's whole subtree.
  HTREEITEM deep = Add(a2, L"A2a");
  Add(deep, L"A2a1");
  Press(VK_MULTIPLY);
  PumpUntilIdle();
  // A1 is left out because it has no children to show. A2 and its child each have one, so the
  // expansion has to go through every level.
  for (HTREEITEM item : {a, a2, deep})
    EXPECT_NE(TreeView_GetItemState(tree_, item, TVIS_EXPANDED), 0u) << "item " << item;
  EXPECT_EQ(TreeView_GetItemState(tree_, b, TVIS_EXPANDED), 0u);
}

TEST_F(TreeViewTest, TypingSelectsTheNextRowByPrefix) {
  MakeTree();
  HTREEITEM docs = Add(TVI_ROOT, L"Documents");
  HTREEITEM dl = Add(TVI_ROOT, L"Downloads");
  Add(TVI_ROOT, L"Music");
  HTREEITEM hidden = Add(dl, L"Drivers");  // under a collapsed item: not a row
  SetFocus(tree_);
  // Both Documents and Downloads begin with these letters, whatever their case, and the first row
  // wins.
  Type(L"do");
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree_), docs);
  // Typed without a pause, so it extends the prefix to "dow", which only Downloads matches.
  Type(L"w");
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree_), dl);
  // Long enough for the typed prefix to lapse; the next letter starts a new search and does not
  // make "dowd".
  AdvanceClock(2000);
  Type(L"d");
  PumpUntilIdle();
  // The search begins after the selected Downloads, passes Music and comes round to Documents.
  EXPECT_EQ(TreeView_GetSelection(tree_), docs);  // round past the end, not into Drivers
  EXPECT_NE(TreeView_GetSelection(tree_), hidden);
}

TEST_F(TreeViewTest, DeletesChildrenFirstWithOneNotificationEach) {
  MakeTree();
  // The numbers identify the items in the deletion order checked below.
  HTREEITEM a = Add(TVI_ROOT, L"A", TVI_LAST, 1);
  HTREEITEM a1 = Add(a, L"A1", TVI_LAST, 2);
  Add(a1, L"A1a", TVI_LAST, 3);
  Add(a, L"A2", TVI_LAST, 4);
  HTREEITEM b = Add(TVI_ROOT, L"B", TVI_LAST, 5);
  Add(b, L"B1", TVI_LAST, 6);
  // The selection is put inside the subtree about to go, so that the tree has to find it a new
  // place.
  TreeView_SelectItem(tree_, a1);
  Clear();
  EXPECT_TRUE(TreeView_DeleteItem(tree_, a));
  std::vector<LPARAM> order;
  for (const Note& n : Notes(TVN_DELETEITEMW)) order.push_back(n.lParam);
  // A1a, A1, A2, A: siblings go in their order, each after its own children, and the deleted item
  // itself comes last.
  EXPECT_EQ(order, (std::vector<LPARAM>{3, 2, 4, 1}));
  // The selection went with A: the next item takes it.
  EXPECT_EQ(TreeView_GetSelection(tree_), b);
  // B and B1 are left.
  EXPECT_EQ(TreeView_GetCount(tree_), 2u);
  EXPECT_FALSE(TreeView_DeleteItem(tree_, a));  // a stale handle
  Clear();
  EXPECT_TRUE(TreeView_DeleteAllItems(tree_));
  order.clear();
  for (const Note& n : Notes(TVN_DELETEITEMW)) order.push_back(n.lParam);
  // B1 before B: deleting everything follows the same order, children first.
  EXPECT_EQ(order, (std::vector<LPARAM>{6, 5}));
  EXPECT_EQ(TreeView_GetCount(tree_), 0u);
  EXPECT_EQ(TreeView_GetRoot(tree_), nullptr);
}

TEST_F(TreeViewTest, HitTestsFindEachPartAndAStateClickTogglesTheCheck) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES);
  HIMAGELIST images = SolidImages({RGB(255, 0, 0), RGB(0, 0, 255)});
  // The tree uses this list but does not own it, so the test destroys it at the end.
  TreeView_SetImageList(tree_, images, TVSIL_NORMAL);
  ASSERT_NE(TreeView_GetImageList(tree_, TVSIL_STATE), nullptr);  // made for the check boxes
  HTREEITEM a = Add(TVI_ROOT, L"Alpha");
  Add(a, L"Child");
  EXPECT_EQ(TreeView_GetCheckState(tree_, a), 0u);  // unchecked
  RECT label;
  ASSERT_TRUE(TreeView_GetItemRect(tree_, a, &label, TRUE));
  // The row is laid out as one indent for the button, 16 pixels of state image, 16 of image, a gap
  // of 3 and then the label. The points below take the middle of each part: indent / 2, indent + 8
  // and indent + 24.
  int indent = int(TreeView_GetIndent(tree_));
  int y = (label.top + label.bottom) / 2;
  // Left to right: indent/button column, state image, image, label, right.
  struct Case {
    POINT pt;
    UINT flags;
    // Whether the hit returns the item. The space right of the label still belongs to its row,
    // while the empty area below the only row and points outside the 300 by 200 client area give
    // null.
    bool item;
  } cases[] = {
      {{indent / 2, y}, TVHT_ONITEMBUTTON, true},
      {{indent + 8, y}, TVHT_ONITEMSTATEICON, true},
      {{indent + 16 + 8, y}, TVHT_ONITEMICON, true},
      {{(label.left + label.right) / 2, y}, TVHT_ONITEMLABEL, true},
      {{label.right + 10, y}, TVHT_ONITEMRIGHT, true},
      {{20, 150}, TVHT_NOWHERE, false},
      {{20, -5}, TVHT_ABOVE, false},
      {{20, 500}, TVHT_BELOW, false},
      {{-3, 5}, TVHT_TOLEFT, false},
      {{400, 5}, TVHT_TORIGHT, false},
  };
  for (const Case& c : cases) {
    TVHITTESTINFO hit{};
    hit.pt = c.pt;
    HTREEITEM got = TreeView_HitTest(tree_, &hit);
    EXPECT_EQ(hit.flags, c.flags) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(got, c.item ? a : nullptr) << c.pt.x << "," << c.pt.y;
  }
  EXPECT_EQ(label.left, indent + 16 + 16 + 3);

  // A click on the check box: NM_CLICK first, then the change, which the
  // parent may refuse.
  Clear();
  Click(tree_, POINT{indent + 8, y});
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetCheckState(tree_, a), 1u);
  // The focus comes first because the tree did not have it before this click.
  std::vector<UINT> want{NM_SETFOCUS, NM_CLICK, TVN_ITEMCHANGINGW, TVN_ITEMCHANGEDW};
  EXPECT_EQ(Codes(), want);
  // State image 1 is the empty box and 2 the checked one, so image 2 corresponds to a check state
  // of 1.
  EXPECT_EQ(Notes(TVN_ITEMCHANGEDW)[0].newState & TVIS_STATEIMAGEMASK, UINT(INDEXTOSTATEIMAGEMASK(2)));
  EXPECT_EQ(TreeView_GetSelection(tree_), nullptr);  // the check box does not select
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == TVN_ITEMCHANGINGW; };
  Click(tree_, POINT{indent + 8, y});
  PumpUntilIdle();
  // The parent refused the second toggle, so the box keeps its check.
  EXPECT_EQ(TreeView_GetCheckState(tree_, a), 1u);
  answer_ = nullptr;
  // Space toggles the selected item's box.
  TreeView_SelectItem(tree_, a);
  Press(VK_SPACE);
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetCheckState(tree_, a), 0u);
  EXPECT_TRUE(TreeView_SetCheckState(tree_, a, TRUE));
  EXPECT_EQ(TreeView_GetCheckState(tree_, a), 1u);
  // The tree goes before the image list it draws from.
  DestroyWindow(tree_);
  ImageList_Destroy(images);
}

TEST_F(TreeViewTest, ItemsKeepWhatTheyAreGivenAndAskForCallbacks) {
  MakeTree();
  TVINSERTSTRUCTW is{};
  is.hParent = TVI_ROOT;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN | TVIF_PARAM;
  // Neither the text nor the child count is stored; the tree has to ask the parent whenever one of
  // them is wanted.
  is.item.pszText = LPSTR_TEXTCALLBACKW;
  is.item.iImage = 3;
  is.item.iSelectedImage = 4;
  // TVIS_SELECTED is included on purpose, to show below that an insertion does not select.
  is.item.state = TVIS_BOLD | INDEXTOOVERLAYMASK(1) | TVIS_SELECTED;
  is.item.stateMask = 0xFFFF;
  is.item.cChildren = I_CHILDRENCALLBACK;
  is.item.lParam = 77;
  HTREEITEM item = TreeView_InsertItem(tree_, &is);
  ASSERT_NE(item, nullptr);
  int asked = 0;
  answer_ = [&](NMHDR* h) -> LRESULT {
    if (h->code != TVN_GETDISPINFOW) return 0;
    auto* di = reinterpret_cast<NMTVDISPINFOW*>(h);
    ++asked;
    // The text is copied into the buffer the notification supplies, within the size it states.
    if (di->item.mask & TVIF_TEXT) lstrcpynW(di->item.pszText, L"Called back", di->item.cchTextMax);
    if (di->item.mask & TVIF_CHILDREN) di->item.cChildren = 1;
    return 0;
  };
  wchar_t buffer[8] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN | TVIF_PARAM;
  it.hItem = item;
  it.pszText = buffer;
  it.cchTextMax = 8;  // cut to fit
  it.stateMask = 0xFFFF;
  ASSERT_TRUE(TreeView_GetItem(tree_, &it));
  // Text and child count are asked for in a single notification, not in two.
  EXPECT_EQ(asked, 1);
  // Seven characters and the terminator fill the buffer of eight, so the text ends after the
  // space.
  EXPECT_STREQ(buffer, L"Called ");
  EXPECT_EQ(it.iImage, 3);
  EXPECT_EQ(it.iSelectedImage, 4);
  EXPECT_EQ(it.cChildren, 1);
  EXPECT_EQ(it.lParam, 77);
  EXPECT_EQ(it.state, UINT(TVIS_BOLD | INDEXTOOVERLAYMASK(1)));  // selection is not set by an insert
  // Set: plain text now, a state image, no overlay.
  EXPECT_TRUE(TreeView_SetItemState(tree_, item, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK | TVIS_OVERLAYMASK));
  TVITEMW set{};
  set.mask = TVIF_TEXT;
  set.hItem = item;
  set.pszText = const_cast<LPWSTR>(L"Plain");
  EXPECT_TRUE(TreeView_SetItem(tree_, &set));
  EXPECT_EQ(TreeView_GetItemState(tree_, item, 0xFFFF), UINT(TVIS_BOLD | INDEXTOSTATEIMAGEMASK(2)));
  // The reply refers to the local counter, so it is dropped before the test ends. It also means
  // the text read next can only come from the item itself.
  answer_ = nullptr;
  EXPECT_EQ(Text(item), L"Plain");
}

TEST_F(TreeViewTest, HostileHandlesAndIndexesFailWithoutHarm) {
  MakeTree();
  HTREEITEM a = Add(TVI_ROOT, L"A");
  // A value the tree never gave out. The calls below have to recognise that it is no item of
  // theirs and report failure.
  auto bogus = reinterpret_cast<HTREEITEM>(static_cast<uintptr_t>(0x12345678));
  TVITEMW it{};
  it.mask = TVIF_TEXT | TVIF_STATE;
  it.hItem = bogus;
  EXPECT_FALSE(TreeView_GetItem(tree_, &it));
  EXPECT_FALSE(TreeView_SetItem(tree_, &it));
  it.hItem = nullptr;
  EXPECT_FALSE(TreeView_GetItem(tree_, &it));
  EXPECT_EQ(SendMessageW(tree_, TVM_GETITEMW, 0, 0), 0);
  EXPECT_EQ(SendMessageW(tree_, TVM_INSERTITEMW, 0, 0), 0);
  // A wrong parent and a wrong insert position each make the insertion fail, and the final count
  // shows that no item slipped in.
  EXPECT_EQ(Add(bogus, L"x"), nullptr);
  EXPECT_EQ(Add(TVI_ROOT, L"x", bogus), nullptr);
  EXPECT_FALSE(TreeView_DeleteItem(tree_, bogus));
  EXPECT_EQ(TreeView_GetNextItem(tree_, bogus, TVGN_NEXT), nullptr);
  EXPECT_EQ(TreeView_GetNextItem(tree_, nullptr, TVGN_NEXT), nullptr);
  // Here the handle is good and only the code is unknown.
  EXPECT_EQ(TreeView_GetNextItem(tree_, a, 0x77), nullptr);
  EXPECT_FALSE(TreeView_Select(tree_, bogus, TVGN_CARET));
  EXPECT_FALSE(TreeView_Select(tree_, a, 0x55));
  EXPECT_FALSE(TreeView_Expand(tree_, bogus, TVE_EXPAND));
  EXPECT_FALSE(TreeView_EnsureVisible(tree_, bogus));
  RECT r;
  EXPECT_FALSE(TreeView_GetItemRect(tree_, bogus, &r, TRUE));
  EXPECT_EQ(SendMessageW(tree_, TVM_GETITEMRECT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(tree_, TVM_HITTEST, 0, 0), 0);
  EXPECT_EQ(TreeView_SetImageList(tree_, nullptr, 7), nullptr);
  EXPECT_EQ(TreeView_GetItemState(tree_, bogus, 0xFFFF), 0u);
  EXPECT_FALSE(TreeView_SortChildren(tree_, bogus, FALSE));
  EXPECT_EQ(TreeView_EditLabel(tree_, bogus), nullptr);
  // After all the failed calls the single real item is still there.
  EXPECT_EQ(TreeView_GetCount(tree_), 1u);
}

TEST_F(TreeViewTest, TheParentMayDeleteAndDestroyWhileBeingTold) {
  MakeTree();
  HTREEITEM a = Add(TVI_ROOT, L"A");
  HTREEITEM b = Add(TVI_ROOT, L"B");
  Add(TVI_ROOT, L"C");
  // Told of the new selection, the parent deletes it.
  answer_ = [&](NMHDR* h) -> LRESULT {
    if (h->code == TVN_SELCHANGEDW) {
      // Cleared first so that this reply deletes once only. Whatever the deletion itself sends to
      // the parent gets no second deletion, and B survives to take the selection.
      answer_ = nullptr;
      TreeView_DeleteItem(tree_, reinterpret_cast<NMTREEVIEWW*>(h)->itemNew.hItem);
    }
    return 0;
  };
  // The call still reports success, although the item it selected is gone by the time it returns.
  EXPECT_TRUE(TreeView_SelectItem(tree_, a));
  EXPECT_EQ(TreeView_GetRoot(tree_), b);
  EXPECT_EQ(TreeView_GetSelection(tree_), b);  // the next item took the selection
  // Told of one deletion, the parent deletes everything.
  answer_ = [&](NMHDR* h) -> LRESULT {
    if (h->code == TVN_DELETEITEMW) {
      // Deleting everything sends the same notification again for other items; with the reply
      // cleared, those do not start another round.
      answer_ = nullptr;
      TreeView_DeleteAllItems(tree_);
    }
    return 0;
  };
  EXPECT_TRUE(TreeView_DeleteItem(tree_, b));
  // C went too, in the deletion nested inside B's own.
  EXPECT_EQ(TreeView_GetCount(tree_), 0u);
  // Told of a selection change, the parent destroys the control.
  HTREEITEM d = Add(TVI_ROOT, L"D");
  answer_ = [&](NMHDR* h) -> LRESULT {
    // This is asked before the selection changes, so the window disappears while the select
    // message is still being handled.
    if (h->code == TVN_SELCHANGINGW) {
      answer_ = nullptr;
      DestroyWindow(tree_);
    }
    return 0;
  };
  // The result is not checked; what matters is that the call returns and the window is gone.
  TreeView_SelectItem(tree_, d);
  EXPECT_FALSE(IsWindow(tree_));
}

TEST_F(TreeViewTest, CustomDrawIsAskedAtEachStage) {
  MakeTree();
  Add(TVI_ROOT, L"A");
  Add(TVI_ROOT, L"B");
  std::vector<DWORD> stages;
  answer_ = [&](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW) return 0;
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(h);
    stages.push_back(cd->nmcd.dwDrawStage);
    // The reply to the first stage decides what follows: one flag asks for a call for each item,
    // the other for a final call after painting. Without them only CDDS_PREPAINT would be
    // recorded.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      cd->clrText = RGB(0, 128, 0);
      cd->clrTextBk = RGB(255, 255, 0);
      // Asks for the call after this item as well, which gives each item its pair of stages.
      return CDRF_NOTIFYPOSTPAINT;
    }
    return CDRF_DODEFAULT;
  };
  InvalidateRect(tree_, nullptr, TRUE);
  // Paints at once, so the list of stages is complete when this returns.
  UpdateWindow(tree_);
  // The outer pair encloses one inner pair for each of the two items.
  std::vector<DWORD> want{CDDS_PREPAINT,     CDDS_ITEMPREPAINT,  CDDS_ITEMPOSTPAINT,
                          CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT, CDDS_POSTPAINT};
  EXPECT_EQ(stages, want);
  // The parent's colours are used: the label's background is yellow.
  HTREEITEM a = TreeView_GetRoot(tree_);
  RECT r;
  TreeView_GetItemRect(tree_, a, &r, TRUE);
  HDC dc = GetDC(tree_);
  // One pixel in from the label's corner, where the background is expected and not the text.
  EXPECT_EQ(GetPixel(dc, r.left + 1, r.top + 1), RGB(255, 255, 0));
  ReleaseDC(tree_, dc);
  // The reply refers to the local list of stages, so it must not outlive this test.
  answer_ = nullptr;
}

TEST_F(TreeViewTest, SortsAndEditsLabels) {
  MakeTree(TVS_HASBUTTONS | TVS_EDITLABELS);
  Add(TVI_ROOT, L"pear", TVI_LAST, 3);
  HTREEITEM apple = Add(TVI_ROOT, L"Apple", TVI_LAST, 1);
  Add(TVI_ROOT, L"fig", TVI_LAST, 2);
  EXPECT_TRUE(TreeView_SortChildren(tree_, TVI_ROOT, FALSE));
  EXPECT_EQ(Children(TVI_ROOT), L"Apple fig pear");
  TVSORTCB sort{};
  sort.hParent = TVI_ROOT;
  // Subtracting the first value from the second sorts downwards by data: 3, 2, 1 gives pear, fig,
  // Apple. Having no captures, the lambda converts to the plain function pointer the structure
  // needs.
  sort.lpfnCompare = [](LPARAM a, LPARAM b, LPARAM) -> int { return int(b - a); };
  EXPECT_TRUE(TreeView_SortChildrenCB(tree_, &sort, FALSE));
  EXPECT_EQ(Children(TVI_ROOT), L"pear fig Apple");

  // Nonzero accepts the text at the end of an edit, while at its beginning nonzero would refuse.
  // Answering only the end code therefore lets the edit both start and be kept.
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == TVN_ENDLABELEDITW; };  // keep the new text
  HWND edit = TreeView_EditLabel(tree_, apple);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(TreeView_GetEditControl(tree_), edit);
  SetWindowTextW(edit, L"Quince");
  // FALSE means do not cancel, so the parent is asked and its reply stores the text.
  EXPECT_TRUE(TreeView_EndEditLabelNow(tree_, FALSE));
  EXPECT_EQ(Text(apple), L"Quince");
  EXPECT_EQ(TreeView_GetEditControl(tree_), nullptr);
  EXPECT_EQ(Notes(TVN_BEGINLABELEDITW).size(), 1u);
  // Cancelled: the text stays.
  edit = TreeView_EditLabel(tree_, apple);
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, L"Nope");
  // TRUE cancels. The reply that keeps new text is still set, yet it does not save this one.
  EXPECT_TRUE(TreeView_EndEditLabelNow(tree_, TRUE));
  EXPECT_EQ(Text(apple), L"Quince");
  // A person: F2 on the selected item, types a name over the old, Enter.
  TreeView_SelectItem(tree_, apple);
  SetFocus(tree_);
  Press(kF2);
  PumpUntilIdle();
  ASSERT_NE(TreeView_GetEditControl(tree_), nullptr);
  EXPECT_EQ(GetFocus(), TreeView_GetEditControl(tree_));
  // The old name is replaced as a whole, not added to, as the result "Lime" shows.
  Type(L"Lime");
  Press(VK_RETURN);
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetEditControl(tree_), nullptr);
  EXPECT_EQ(Text(apple), L"Lime");
  // Escape leaves the text as it was.
  Press(kF2);
  PumpUntilIdle();
  Type(L"Plum");
  Press(VK_ESCAPE);
  PumpUntilIdle();
  EXPECT_EQ(Text(apple), L"Lime");
  // The parent may refuse to begin.
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == TVN_BEGINLABELEDITW; };
  // The same nonzero reply, given at the beginning, stops the edit, so no edit window is returned.
  EXPECT_EQ(TreeView_EditLabel(tree_, apple), nullptr);
  answer_ = nullptr;
}

TEST_F(TreeViewTest, ScrollsToShowItemsAndKeepsTheFirstVisible) {
  MakeTree(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | WS_VSCROLL);
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 50; ++i) items.push_back(Add(TVI_ROOT, (L"item " + std::to_wstring(i)).c_str()));
  int page = int(TreeView_GetVisibleCount(tree_));
  // The index arithmetic below needs a view that is smaller than the 50 items, or nothing would
  // scroll.
  ASSERT_GT(page, 3);
  ASSERT_LT(page, 50);
  EXPECT_EQ(TreeView_GetFirstVisible(tree_), items[0]);
  EXPECT_TRUE(TreeView_EnsureVisible(tree_, items[30]));
  // The view moves only as far as it must, which leaves item 30 on the bottom row. If 10 rows
  // fitted, the first would be 30 - 10 + 1 = 21.
  EXPECT_EQ(TreeView_GetFirstVisible(tree_), items[30 - page + 1]);
  RECT r;
  ASSERT_TRUE(TreeView_GetItemRect(tree_, items[30], &r, FALSE));
  EXPECT_EQ(r.top, (page - 1) * TreeView_GetItemHeight(tree_));
  ASSERT_TRUE(TreeView_GetItemRect(tree_, items[0], &r, FALSE));
  EXPECT_LT(r.top, 0);  // above the view, still laid out
  EXPECT_TRUE(TreeView_SelectSetFirstVisible(tree_, items[10]));
  EXPECT_EQ(TreeView_GetFirstVisible(tree_), items[10]);
  // The scroll bar shows the same.
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(tree_, SB_VERT, &si));
  EXPECT_EQ(si.nMin, 0);
  // The bar counts items, not pixels: 49 is the last index, the page is the number of whole rows
  // and the position is the index of the first visible item.
  EXPECT_EQ(si.nMax, 49);
  EXPECT_EQ(si.nPage, UINT(page));
  EXPECT_EQ(si.nPos, 10);
  // Near the end the view stops with the last item at the bottom.
  EXPECT_TRUE(TreeView_SelectSetFirstVisible(tree_, items[49]));
  // Asking for item 49 at the top would leave blank rows, so the first visible item can be no
  // later than 50 - page.
  EXPECT_EQ(TreeView_GetFirstVisible(tree_), items[50 - page]);
  SendMessageW(tree_, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(TreeView_GetFirstVisible(tree_), items[0]);
  SendMessageW(tree_, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(TreeView_GetFirstVisible(tree_), items[1]);
  SendMessageW(tree_, WM_VSCROLL, SB_PAGEDOWN, 0);
  // A page down moves by the full number of visible rows, from item 1 to item 1 + page.
  EXPECT_EQ(TreeView_GetFirstVisible(tree_), items[1 + page]);
  // The keyboard scrolls with the selection.
  TreeView_SelectItem(tree_, items[0]);
  SetFocus(tree_);
  Press(VK_END);
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetSelection(tree_), items[49]);
  EXPECT_EQ(TreeView_GetFirstVisible(tree_), items[50 - page]);
  TVHITTESTINFO hit{};
  // Two pixels from the top lies in the first visible row, so the hit must take the scrolling into
  // account.
  hit.pt = POINT{30, 2};
  EXPECT_EQ(TreeView_HitTest(tree_, &hit), items[50 - page]);
}

TEST_F(TreeViewTest, RightClicksAndDragsTellTheParent) {
  MakeTree();
  HTREEITEM a = Add(TVI_ROOT, L"Alpha");
  HTREEITEM b = Add(TVI_ROOT, L"Beta");
  RightClick(tree_, LabelPoint(a));
  PumpUntilIdle();
  EXPECT_EQ(Notes(NM_RCLICK).size(), 1u);
  // A drag from an item's label: TVN_BEGINDRAGW with the item, no click.
  Clear();
  POINT from = LabelPoint(b);
  // The distance has to be more than a slight movement during a click, or the tree would not take
  // it for a drag.
  Drag(tree_, from, POINT{from.x + 30, from.y + 20});
  PumpUntilIdle();
  auto drags = Notes(TVN_BEGINDRAGW);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].newItem, b);
  EXPECT_TRUE(Notes(NM_CLICK).empty());
  // Not with TVS_DISABLEDRAGDROP.
  SetWindowLongW(tree_, GWL_STYLE, GetWindowLongW(tree_, GWL_STYLE) | TVS_DISABLEDRAGDROP);
  Clear();
  // Keeps the next press from being paired with the earlier one as a double click.
  AdvanceClock(1000);
  Drag(tree_, from, POINT{from.x + 30, from.y + 20});
  PumpUntilIdle();
  EXPECT_TRUE(Notes(TVN_BEGINDRAGW).empty());
  // A double click on a label toggles the item.
  Add(a, L"Child");
  AdvanceClock(1000);
  Clear();
  DoubleClick(tree_, LabelPoint(a));
  PumpUntilIdle();
  EXPECT_EQ(TreeView_GetItemState(tree_, a, TVIS_EXPANDED), UINT(TVIS_EXPANDED));
  EXPECT_EQ(Notes(NM_DBLCLK).size(), 1u);
}

}  // namespace
}  // namespace tests
