// The list view and its header through their messages and a person's
// clicks and keys.
#include <gtest/gtest.h>

#include <string>

#include "support/scenario.h"
#include "support/scenario_views.h"
#include "views_fixture.h"
#include "windows.h"

namespace tests {
namespace {

// Each test builds one list in the fixture's parent window, acts on it through messages or
// simulated input, and checks both its state and what the parent was told. Notes and Codes read
// the notifications recorded since the last Clear, and answer_ decides what the parent replies, so
// a test sets it just before the action and resets it when later steps need plain replies. The
// helpers work on list_, so MakeList has to come first. After simulated input the queue is pumped
// before anything is checked.
class ListViewTest : public ViewsTest {
 protected:
  HWND MakeList(DWORD style = LVS_REPORT | LVS_SHOWSELALWAYS) {
    list_ = Make(WC_LISTVIEWW, style, 10, 10, 400, 200);
    return list_;
  }
  // Returns void because ASSERT_EQ needs that; a failure here does not stop the test that called
  // it.
  void AddColumn(int index, const wchar_t* title, int cx = 80) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    // The structure also serves for reading, so its text pointer is not const; inserting only
    // reads from it.
    c.pszText = const_cast<LPWSTR>(title);
    c.cx = cx;
    ASSERT_EQ(ListView_InsertColumn(list_, index, &c), index);
  }
  // Returns the index the item really got, which differs from the one asked for when that is past
  // the end or the list sorts.
  int AddItem(int index, const wchar_t* text, LPARAM data = 0) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = index;
    it.pszText = const_cast<LPWSTR>(text);
    it.lParam = data;
    return ListView_InsertItem(list_, &it);
  }
  // Text past 63 characters is cut, and an item without text gives an empty string.
  std::wstring Text(int index, int sub = 0) {
    wchar_t buffer[64] = {};
    ListView_GetItemText(list_, index, sub, buffer, 64);
    return buffer;
  }
  // Joined with single spaces, so the result is clear only for texts without spaces of their own.
  std::wstring All() {
    std::wstring out;
    for (int i = 0; i < ListView_GetItemCount(list_); ++i) out += (i ? L" " : L"") + Text(i);
    return out;
  }
  POINT Middle(int index) {
    RECT r{};
    r.left = LVIR_LABEL;
    EXPECT_TRUE(ListView_GetItemRect(list_, index, &r, LVIR_LABEL));
    // Four pixels into the label rather than its centre, which still hits the text when it is
    // short.
    return POINT{r.left + 4, (r.top + r.bottom) / 2};
  }
  // The bare width of the text in the list's font, without the cell's margins.
  int Width(const wchar_t* text) { return ListView_GetStringWidth(list_, text); }

  HWND list_ = nullptr;
};

TEST_F(ListViewTest, AutoSizesColumnsToTheirTexts) {
  MakeList();
  AddColumn(0, L"Name");
  AddColumn(1, L"Size");
  AddColumn(2, L"A rather long column title");
  AddItem(0, L"short");
  AddItem(1, L"a much longer file name.txt");
  ListView_SetItemText(list_, 0, 1, L"12 KB");
  ListView_SetItemText(list_, 1, 1, L"1,234,567 KB");
  ListView_SetItemText(list_, 0, 2, L"x");

  // Fits the column to its widest item text; the title does not count.
  ASSERT_TRUE(ListView_SetColumnWidth(list_, 0, LVSCW_AUTOSIZE));
  ASSERT_TRUE(ListView_SetColumnWidth(list_, 1, LVSCW_AUTOSIZE));
  // Kept for the checks further down, which expect later sizing to leave these two widths alone.
  int name = ListView_GetColumnWidth(list_, 0), size = ListView_GetColumnWidth(list_, 1);
  int longest = Width(L"a much longer file name.txt");
  EXPECT_GE(name, longest);
  // The margin is allowed up to 24 pixels, so the test does not depend on its exact size.
  EXPECT_LE(name, longest + 24);
  EXPECT_GE(size, Width(L"1,234,567 KB"));
  EXPECT_LE(size, Width(L"1,234,567 KB") + 24);
  // Every text shows whole in its cell.
  for (int i = 0; i < 2; ++i) {
    RECT cell{};
    ListView_GetSubItemRect(list_, i, 1, LVIR_BOUNDS, &cell);
    EXPECT_GE(cell.right - cell.left, Width(Text(i, 1).c_str()));
  }
  // Sized to the texts alone, the long title would be cut; with the header
  // it is not, and as the last column it fills the rest of the view.
  ASSERT_TRUE(ListView_SetColumnWidth(list_, 2, LVSCW_AUTOSIZE));
  // The only text in this column is "x", so the fit is much narrower than the title.
  EXPECT_LT(ListView_GetColumnWidth(list_, 2), Width(L"A rather long column title"));
  ASSERT_TRUE(ListView_SetColumnWidth(list_, 2, LVSCW_AUTOSIZE_USEHEADER));
  int title = ListView_GetColumnWidth(list_, 2);
  EXPECT_GE(title, Width(L"A rather long column title"));
  // The list was made 400 wide, and the three columns together must reach that.
  EXPECT_GE(name + size + title, 400);
  ASSERT_TRUE(ListView_SetColumnWidth(list_, 0, LVSCW_AUTOSIZE_USEHEADER));  // not last: just fits
  // "Name" is shorter than the longest item text, so counting the title changes nothing.
  EXPECT_EQ(ListView_GetColumnWidth(list_, 0), name);
  // The header shows the same widths.
  HWND header = ListView_GetHeader(list_);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(Header_GetItemCount(header), 3);
  HDITEMW hd{};
  hd.mask = HDI_WIDTH;
  ASSERT_TRUE(Header_GetItem(header, 1, &hd));
  // The header and the list must agree, whichever of them is asked.
  EXPECT_EQ(hd.cxy, size);
}

TEST_F(ListViewTest, ItemsAndSubItemsWithTheirNotifications) {
  MakeList();
  AddColumn(0, L"Name");
  AddColumn(1, L"Kind");
  EXPECT_EQ(AddItem(0, L"one", 1), 0);
  EXPECT_EQ(AddItem(5, L"three", 3), 1);  // past the end: appended
  // Goes in before "three", which moves from 1 to 2.
  EXPECT_EQ(AddItem(1, L"two", 2), 1);
  EXPECT_EQ(All(), L"one two three");
  auto inserted = Notes(LVN_INSERTITEM);
  ASSERT_EQ(inserted.size(), 3u);
  // The third notification carries the index the item was given. The second insert asked for 5 and
  // got 1, so the asked and the real index can differ.
  EXPECT_EQ(inserted[2].item, 1);
  EXPECT_TRUE(ListView_SetItemText(list_, 1, 1, L"second"));
  EXPECT_EQ(Text(1, 1), L"second");
  LVITEMW it{};
  it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  it.iItem = 2;
  wchar_t buffer[4];
  it.pszText = buffer;
  // Counts the terminator, so three characters of "three" fit.
  it.cchTextMax = 4;
  // Only the state bits named here are filled in.
  it.stateMask = 0xFFFF;
  ASSERT_TRUE(ListView_GetItem(list_, &it));
  EXPECT_STREQ(buffer, L"thr");
  EXPECT_EQ(it.lParam, 3);
  // Callback text comes from the parent.
  LVITEMW cb{};
  cb.mask = LVIF_TEXT;
  cb.iItem = 0;
  // Stores no text: the list asks the parent with LVN_GETDISPINFOW whenever it needs this item's
  // text.
  cb.pszText = LPSTR_TEXTCALLBACKW;
  ASSERT_TRUE(ListView_SetItem(list_, &cb));
  answer_ = [](NMHDR* h) -> LRESULT {
    if (h->code == LVN_GETDISPINFOW) {
      auto* di = reinterpret_cast<NMLVDISPINFOW*>(h);
      // Copies into the buffer the list supplied and keeps within the size it gave.
      lstrcpynW(di->item.pszText, L"asked", di->item.cchTextMax);
    }
    return 0;
  };
  EXPECT_EQ(Text(0), L"asked");
  // State bits in the callback mask are the parent's too.
  EXPECT_TRUE(SendMessageW(list_, LVM_SETCALLBACKMASK, LVIS_CUT, 0));
  answer_ = [](NMHDR* h) -> LRESULT {
    if (h->code == LVN_GETDISPINFOW) {
      auto* di = reinterpret_cast<NMLVDISPINFOW*>(h);
      // The same notification also asks for text, so the state is filled in only when it is
      // wanted.
      if (di->item.mask & LVIF_STATE) di->item.state = LVIS_CUT;
    }
    return 0;
  };
  // The cut bit comes from the parent and the selected bit from the list's own store, where item 1
  // is not selected.
  EXPECT_EQ(ListView_GetItemState(list_, 1, LVIS_CUT | LVIS_SELECTED), UINT(LVIS_CUT));
  // From here the parent replies 0, which lets the deletions below be told item by item.
  answer_ = nullptr;

  Clear();
  EXPECT_TRUE(ListView_DeleteItem(list_, 1));
  ASSERT_EQ(Notes(LVN_DELETEITEM).size(), 1u);
  // The item's data travels with the notification, so a parent can release what it points to. Item
  // 1 was "two", with data 2.
  EXPECT_EQ(Notes(LVN_DELETEITEM)[0].lParam, 2);
  // Deleting all: each item is told unless the parent says not to.
  Clear();
  EXPECT_TRUE(ListView_DeleteAllItems(list_));
  // The parent replied 0 to the first notification, so each of the two items left is then told.
  EXPECT_EQ(Codes(), (std::vector<UINT>{LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM}));
  AddItem(0, L"a");
  AddItem(1, L"b");
  Clear();
  // A nonzero reply turns off the notification for each item; the items are deleted all the same.
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == LVN_DELETEALLITEMS; };
  EXPECT_TRUE(ListView_DeleteAllItems(list_));
  EXPECT_EQ(Codes(), (std::vector<UINT>{LVN_DELETEALLITEMS}));
  EXPECT_EQ(ListView_GetItemCount(list_), 0);
}

TEST_F(ListViewTest, SelectionTellsTheParentWhichMayRefuse) {
  MakeList();
  AddColumn(0, L"Name", 200);
  // The data is 10 more than the index, so a check of lParam cannot pass by mistaking one for the
  // other.
  for (int i = 0; i < 5; ++i) AddItem(i, (L"item " + std::to_wstring(i)).c_str(), 10 + i);
  // Drops the notes from the inserts, so only the selection is counted.
  Clear();
  EXPECT_TRUE(ListView_SetItemState(list_, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
  auto changing = Notes(LVN_ITEMCHANGING), changed = Notes(LVN_ITEMCHANGED);
  // Two bits set in one call make one notification, not two.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].item, 1);
  EXPECT_EQ(changed[0].newState, UINT(LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(changed[0].oldState, 0u);
  EXPECT_EQ(changed[0].lParam, 11);
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), 1);
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), 1);
  // The search starts after the given item, so item 1 does not find itself; -1 starts it before
  // the first.
  EXPECT_EQ(ListView_GetNextItem(list_, 1, LVNI_SELECTED), -1);
  EXPECT_EQ(ListView_GetNextItem(list_, 1, LVNI_ALL), 2);
  EXPECT_EQ(ListView_GetNextItem(list_, 1, LVNI_BELOW), 2);
  EXPECT_EQ(ListView_GetNextItem(list_, 1, LVNI_ABOVE), 0);

  // Refused: the state stays.
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == LVN_ITEMCHANGING; };
  // A nonzero reply to LVN_ITEMCHANGING stops the change before it is stored, and the call reports
  // failure.
  EXPECT_FALSE(ListView_SetItemState(list_, 3, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(ListView_GetItemState(list_, 3, LVIS_SELECTED), 0u);
  answer_ = nullptr;
  // A click selects only the item clicked; Ctrl adds; Shift takes a range.
  Click(list_, Middle(3));
  PumpUntilIdle();
  EXPECT_EQ(ListView_GetSelectedCount(list_), 1u);
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), 3);
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), 3);
  EXPECT_FALSE(Notes(NM_CLICK).empty());
  AdvanceClock(1000);
  // Extends from item 3, the one clicked, down to item 4, so two are selected.
  Press(VK_DOWN, {VK_SHIFT});
  PumpUntilIdle();
  EXPECT_EQ(ListView_GetSelectedCount(list_), 2u);
  // Without Shift the range is given up, and only the first item stays selected.
  Press(VK_HOME);
  PumpUntilIdle();
  EXPECT_EQ(ListView_GetSelectedCount(list_), 1u);
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), 0);
  EXPECT_FALSE(Notes(LVN_KEYDOWN).empty());
  // A click where there is no item takes the selection away.
  Click(list_, POINT{390, 190});
  PumpUntilIdle();
  // The point is right of the 200-pixel column and below the five rows, so it belongs to no item.
  EXPECT_EQ(ListView_GetSelectedCount(list_), 0u);
  // All at once with -1.
  EXPECT_TRUE(ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(ListView_GetSelectedCount(list_), 5u);
}

TEST_F(ListViewTest, SingleSelectionKeepsOneItem) {
  MakeList(LVS_REPORT | LVS_SINGLESEL);
  AddColumn(0, L"Name", 200);
  AddItem(0, L"a");
  AddItem(1, L"b");
  ListView_SetItemState(list_, 0, LVIS_SELECTED, LVIS_SELECTED);
  // Leaves only the notes of the second selection to count.
  Clear();
  ListView_SetItemState(list_, 1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(ListView_GetSelectedCount(list_), 1u);
  auto changed = Notes(LVN_ITEMCHANGED);
  // One call, two changes: item 0 loses the selection, then item 1 gains it. Between them the
  // parent sees nothing selected.
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].item, 0);  // the old one goes first
  EXPECT_EQ(changed[1].item, 1);
}

TEST_F(ListViewTest, SortsOnInsertAndByCallback) {
  // With this style the list finds the place by text and ignores the index asked for, be it 0 or
  // 99.
  MakeList(LVS_REPORT | LVS_SORTASCENDING);
  AddColumn(0, L"Name");
  AddItem(0, L"pear", 3);
  AddItem(0, L"Apple", 1);
  AddItem(0, L"fig", 2);
  AddItem(99, L"banana", 4);
  EXPECT_EQ(All(), L"Apple banana fig pear");
  // The callback is given the items' data, not their indexes. Taking a from b puts the largest
  // first: 4, 3, 2, 1, which is banana, pear, fig, Apple.
  EXPECT_TRUE(ListView_SortItems(
      list_, [](LPARAM a, LPARAM b, LPARAM) -> int { return int(b - a); }, 0));
  EXPECT_EQ(All(), L"banana pear fig Apple");
  // Without a compare function the sort is refused.
  EXPECT_FALSE(ListView_SortItems(list_, nullptr, 0));
}

TEST_F(ListViewTest, FindsByTextPrefixAndData) {
  // List view needs no columns, so items can be added at once.
  MakeList(LVS_LIST);
  // Added at the current count, so each goes to the end and its data is its index plus 1.
  for (auto [text, data] : {std::pair{L"Alpha", 1}, {L"beta", 2}, {L"Alphabet", 3}, {L"gamma", 4}})
    AddItem(ListView_GetItemCount(list_), text, data);
  // The search begins after start, so 0 finds "Alphabet" at 2 and -1 includes the first item. From
  // 2 a further match is found only with LVFI_WRAP, which comes round to 0. A start of 99, past
  // the end, searches from the beginning. LVFI_STRING alone wants the whole text, in either case
  // of letters, and an empty string matches nothing.
  struct Case {
    int start;
    UINT flags;
    const wchar_t* text;
    LPARAM data;
    int want;
  } cases[] = {
      {-1, LVFI_STRING, L"BETA", 0, 1}, {-1, LVFI_STRING, L"alph", 0, -1}, {-1, LVFI_PARTIAL, L"alph", 0, 0},
      {0, LVFI_PARTIAL, L"alph", 0, 2}, {2, LVFI_PARTIAL, L"alph", 0, -1}, {2, LVFI_PARTIAL | LVFI_WRAP, L"alph", 0, 0},
      {-1, LVFI_PARAM, nullptr, 4, 3},  {-1, LVFI_PARAM, nullptr, 9, -1},  {99, LVFI_STRING, L"gamma", 0, 3},
      {-1, LVFI_STRING, L"", 0, -1},
  };
  for (const Case& c : cases) {
    LVFINDINFOW find{};
    find.flags = c.flags;
    find.psz = c.text;
    find.lParam = c.data;
    EXPECT_EQ(ListView_FindItem(list_, c.start, &find), c.want) << c.start << " " << c.flags;
  }
  // A null record finds nothing.
  EXPECT_EQ(ListView_FindItem(list_, -1, nullptr), -1);
}

TEST_F(ListViewTest, TypingSelectsByPrefix) {
  MakeList(LVS_LIST);
  for (const wchar_t* text : {L"Program Files", L"ProgramData", L"Public", L"Users", L"pagefile"})
    AddItem(ListView_GetItemCount(list_), text);
  // Typed keys go to the window with the focus.
  SetFocus(list_);
  Type(L"pu");
  PumpUntilIdle();
  // The two letters are taken together as "pu", which passes over both "Program" names and finds
  // "Public".
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), 2);
  // A long enough pause ends the prefix, so the next letter starts a new one.
  AdvanceClock(2000);
  Type(L"p");  // anew: the next item with p
  PumpUntilIdle();
  // The search goes on from "Public" at 2, passes "Users" and stops at "pagefile".
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), 4);
  Type(L"p");  // the same letter again: on to the next
  PumpUntilIdle();
  // No text starts with "pp". A repeated letter steps to the next match instead, here round the
  // end to "Program Files".
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), 0);
  EXPECT_EQ(ListView_GetSelectedCount(list_), 1u);
}

TEST_F(ListViewTest, IndexesOutOfRangeFail) {
  MakeList();
  AddColumn(0, L"Name");
  AddItem(0, L"only");
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  // Both the source of text for the inserts and the target of the reads; a failed read must leave
  // it as it is.
  wchar_t buffer[8] = L"keep";
  it.pszText = buffer;
  it.cchTextMax = 8;
  RECT r{};
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH;
  // The calls run while the table is being built. A braced list is evaluated from left to right,
  // so each row can set the shared "it" just before its call, and a field keeps its value until a
  // later row changes it. Moving a row can therefore change what another one tests.
  struct Case {
    const char* what;
    // LRESULT is wide enough for flags, indexes and window handles alike.
    LRESULT got, want;
  } cases[] = {
      {"get item -1", (it.iItem = -1, ListView_GetItem(list_, &it)), FALSE},
      {"get item 1", (it.iItem = 1, ListView_GetItem(list_, &it)), FALSE},
      {"get sub-item -1", (it.iItem = 0, it.iSubItem = -1, ListView_GetItem(list_, &it)), FALSE},
      {"set item 7", (it.iItem = 7, it.iSubItem = 0, ListView_SetItem(list_, &it)), FALSE},
      {"insert sub-item", (it.iItem = 0, it.iSubItem = 1, ListView_InsertItem(list_, &it)), -1},
      {"insert -5", (it.iItem = -5, it.iSubItem = 0, ListView_InsertItem(list_, &it)), -1},
      {"insert null", SendMessageW(list_, LVM_INSERTITEMW, 0, 0), -1},
      {"delete 3", ListView_DeleteItem(list_, 3), FALSE},
      {"delete -1", ListView_DeleteItem(list_, -1), FALSE},
      {"text of 4", ListView_GetItemText(list_, 4, 0, buffer, 8), 0},
      {"set text of 4", ListView_SetItemText(list_, 4, 0, L"x"), FALSE},
      {"set text of column 9", ListView_SetItemText(list_, 0, 9, L"x"), FALSE},
      {"column 3", ListView_GetColumn(list_, 3, &col), FALSE},
      {"width of column 3", ListView_GetColumnWidth(list_, 3), 0},
      {"size column 3", ListView_SetColumnWidth(list_, 3, LVSCW_AUTOSIZE), FALSE},
      {"size column -2", ListView_SetColumnWidth(list_, 0, -7), FALSE},
      {"delete column 2", ListView_DeleteColumn(list_, 2), FALSE},
      {"rect of 2", ListView_GetItemRect(list_, 2, &r, LVIR_BOUNDS), FALSE},
      {"rect code 9", ListView_GetItemRect(list_, 0, &r, 9), FALSE},
      {"show 5", ListView_EnsureVisible(list_, 5, FALSE), FALSE},
      {"state of 5", ListView_SetItemState(list_, 5, LVIS_SELECTED, LVIS_SELECTED), FALSE},
      {"state of 5 read", ListView_GetItemState(list_, 5, 0xFFFF), 0},
      {"next from 9", ListView_GetNextItem(list_, 9, LVNI_ALL), -1},
      {"edit 4", reinterpret_cast<LRESULT>(ListView_EditLabel(list_, 4)), 0},
      {"image list 7", reinterpret_cast<LRESULT>(ListView_SetImageList(list_, nullptr, 7)), 0},
      {"hit test null", SendMessageW(list_, LVM_HITTEST, 0, 0), -1},
  };
  // The results are compared only after all the calls have been made, so one mismatch does not
  // hide the others.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_STREQ(buffer, L"keep");
  // None of the failed inserts and deletes may have touched the one real item.
  EXPECT_EQ(ListView_GetItemCount(list_), 1);
}

TEST_F(ListViewTest, HeaderClicksAndLayout) {
  MakeList();
  AddColumn(0, L"Name", 120);
  AddColumn(1, L"Size", 90);
  AddItem(0, L"row");
  HWND header = ListView_GetHeader(list_);
  RECT item{};
  ASSERT_TRUE(Header_GetItemRect(header, 1, &item));
  EXPECT_EQ(item.left, 120);
  // The first column's 120 and the second's 90.
  EXPECT_EQ(item.right, 210);
  // 160 lies between 120 and 210, well away from both dividers.
  Click(header, POINT{160, item.bottom / 2});
  PumpUntilIdle();
  auto clicks = Notes(LVN_COLUMNCLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].action, 1u);  // iSubItem
  // A column click belongs to no item; the column is in iSubItem.
  EXPECT_EQ(clicks[0].item, -1);
  // The header's own protocol.
  RECT area{0, 0, 300, 200};
  // The header fills this with the place it would take at the top of the area, and moves the
  // area's top down by its height. It is only asked here and is not moved.
  WINDOWPOS pos{};
  HDLAYOUT layout{&area, &pos};
  ASSERT_TRUE(Header_Layout(header, &layout));
  EXPECT_EQ(pos.cx, 300);
  EXPECT_GT(pos.cy, 10);
  EXPECT_EQ(area.top, pos.cy);
  HDHITTESTINFO hit{};
  // One pixel left of the boundary at 120, which counts as the divider of column 0.
  hit.pt = POINT{119, 5};
  EXPECT_EQ(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  EXPECT_EQ(hit.flags, UINT(HHT_ONDIVIDER));
  // The middle of the same column, far from any divider.
  hit.pt = POINT{60, 5};
  SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  EXPECT_EQ(hit.flags, UINT(HHT_ONHEADER));
  HDITEMW hd{};
  hd.mask = HDI_TEXT;
  wchar_t text[16];
  hd.pszText = text;
  hd.cchTextMax = 16;
  ASSERT_TRUE(Header_GetItem(header, 0, &hd));
  EXPECT_STREQ(text, L"Name");
  EXPECT_FALSE(Header_GetItem(header, 5, &hd));
  EXPECT_FALSE(Header_DeleteItem(header, -1));
  // The rows start below the header.
  RECT row{};
  ListView_GetItemRect(list_, 0, &row, LVIR_BOUNDS);
  // The height from the layout above is also where the list starts its first row.
  EXPECT_EQ(row.top, pos.cy);
  // In report view a row is as wide as its columns together, 120 and 90, not as the view.
  EXPECT_EQ(row.right - row.left, 210);
  // Without a header the rows start at the top.
  SetWindowLongW(list_, GWL_STYLE, GetWindowLongW(list_, GWL_STYLE) | LVS_NOCOLUMNHEADER);
  ListView_GetItemRect(list_, 0, &row, LVIR_BOUNDS);
  EXPECT_EQ(row.top, 0);
  EXPECT_FALSE(IsWindowVisible(header));
}

TEST_F(ListViewTest, RowsScrollAndHitTest) {
  MakeList();
  AddColumn(0, L"Name", 150);
  AddColumn(1, L"Size", 100);
  HIMAGELIST small = SolidImages({RGB(255, 0, 0)});
  // The list owns the image list from here on, so the test must not destroy it.
  ListView_SetImageList(list_, small, LVSIL_SMALL);
  for (int i = 0; i < 40; ++i) AddItem(i, (L"file " + std::to_wstring(i)).c_str());
  // The number of whole rows that fit; bounded loosely because it depends on the font's height.
  int perPage = ListView_GetCountPerPage(list_);
  EXPECT_GT(perPage, 5);
  EXPECT_LT(perPage, 40);
  EXPECT_EQ(ListView_GetTopIndex(list_), 0);
  EXPECT_TRUE(ListView_EnsureVisible(list_, 30, FALSE));
  // Scrolls only as far as needed, so item 30 becomes the last whole row. With 10 rows to a page
  // the top one would be 21.
  EXPECT_EQ(ListView_GetTopIndex(list_), 30 - perPage + 1);
  RECT icon{}, label{};
  ListView_GetItemRect(list_, 30, &icon, LVIR_ICON);
  ListView_GetItemRect(list_, 30, &label, LVIR_LABEL);
  // The width of one small image.
  EXPECT_EQ(icon.right - icon.left, 16);
  EXPECT_EQ(label.left, icon.right);
  // The point at x 200 is inside column 1, which runs from 150 to 250, but off the first column's
  // label. So no item is hit, yet the sub-item is still given. At y 5 the header is hit, and y 500
  // is below the 200-pixel control.
  struct Case {
    POINT pt;
    UINT flags;
    int item;
    int sub;
  } cases[] = {
      {{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2}, LVHT_ONITEMICON, 30, 0},
      {{label.left + 10, label.top + 2}, LVHT_ONITEMLABEL, 30, 0},
      {{200, label.top + 2}, LVHT_NOWHERE, -1, 1},
      {{10, 5}, LVHT_ABOVE, -1, -1},  // on the header
      {{10, 500}, LVHT_BELOW, -1, -1},
  };
  for (const Case& c : cases) {
    LVHITTESTINFO hit{};
    hit.pt = c.pt;
    EXPECT_EQ(ListView_SubItemHitTest(list_, &hit), c.item) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(hit.flags, c.flags) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(hit.iSubItem, c.sub) << c.pt.x << "," << c.pt.y;
  }
  // Full-row selection makes the whole row the item's.
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT);
  LVHITTESTINFO hit{};
  hit.pt = POINT{200, label.top + 2};
  // The same point that hit nothing in the table above.
  EXPECT_EQ(ListView_SubItemHitTest(list_, &hit), 30);
  EXPECT_EQ(hit.iSubItem, 1);
  // The other views lay the same items out differently.
  ListView_SetView(list_, LV_VIEW_LIST);
  RECT r1{}, r2{};
  // Scrolled back, as the view was showing the items around 30.
  ListView_EnsureVisible(list_, 0, FALSE);
  ListView_GetItemRect(list_, 0, &r1, LVIR_BOUNDS);
  ListView_GetItemRect(list_, 1, &r2, LVIR_BOUNDS);
  // List view stacks the items downwards.
  EXPECT_EQ(r2.top, r1.bottom);
  EXPECT_GT(ListView_GetColumnWidth(list_, 0), 0);
  // The report columns do not count in list view; only index 0 has a width, that of the list's own
  // columns.
  EXPECT_EQ(ListView_GetColumnWidth(list_, 1), 0);
  ListView_SetView(list_, LV_VIEW_ICON);
  ListView_GetItemRect(list_, 0, &r1, LVIR_BOUNDS);
  ListView_GetItemRect(list_, 1, &r2, LVIR_BOUNDS);
  EXPECT_EQ(r2.top, r1.top);
  // Icon view fills a row from left to right before it starts another.
  EXPECT_EQ(r2.left, r1.right);
  // In icon view this is the number of all items, not of those that fit.
  EXPECT_EQ(ListView_GetCountPerPage(list_), 40);
  DestroyWindow(list_);  // destroys the small image list with it, as on Windows
}

TEST_F(ListViewTest, EditsLabelsAndSurvivesAParentThatDeletes) {
  MakeList(LVS_REPORT | LVS_EDITLABELS);
  AddColumn(0, L"Name", 150);
  AddItem(0, L"old");
  AddItem(1, L"other");
  // A nonzero reply accepts the new text; with 0 the list would keep "old".
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == LVN_ENDLABELEDITW; };
  HWND edit = ListView_EditLabel(list_, 0);
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, L"new");
  SetFocus(list_);  // losing the focus ends the edit, keeping the text
  EXPECT_EQ(Text(0), L"new");
  // The edit box is gone once the edit has ended.
  EXPECT_EQ(ListView_GetEditControl(list_), nullptr);
  // Told of a change, the parent deletes the item; told of another, it
  // destroys the control.
  answer_ = [&](NMHDR* h) -> LRESULT {
    if (h->code == LVN_ITEMCHANGED) {
      // Cleared before the item is deleted, so a notification raised by the deletion cannot come
      // back in here.
      answer_ = nullptr;
      ListView_DeleteItem(list_, reinterpret_cast<NMLISTVIEW*>(h)->iItem);
    }
    return 0;
  };
  // The item is deleted while this call is still running, so the list must not use it after the
  // parent returns.
  ListView_SetItemState(list_, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(All(), L"other");
  answer_ = [&](NMHDR* h) -> LRESULT {
    // Sent before the state is stored, so the window is destroyed in the middle of its own change.
    if (h->code == LVN_ITEMCHANGING) {
      answer_ = nullptr;
      DestroyWindow(list_);
    }
    return 0;
  };
  ListView_SetItemState(list_, 0, LVIS_SELECTED, LVIS_SELECTED);
  // The call above must return although its window is gone. Only the handle's value is left in
  // list_, good for nothing but this check.
  EXPECT_FALSE(IsWindow(list_));
}

TEST_F(ListViewTest, APersonResizesColumnsChecksAndActivatesItems) {
  MakeList();
  AddColumn(0, L"Name", 120);
  AddColumn(1, L"Size", 90);
  AddItem(0, L"alpha");
  AddItem(1, L"beta");
  // Dragging the header's first divider makes the first column wider.
  HWND header = ListView_GetHeader(list_);
  RECT item{};
  Header_GetItemRect(header, 0, &item);
  int y = item.bottom / 2;
  // Grabs the divider one pixel inside the boundary at 120 and moves it 40 to the right, which
  // makes the width 160.
  Drag(header, POINT{119, y}, POINT{159, y});
  PumpUntilIdle();
  EXPECT_EQ(ListView_GetColumnWidth(list_, 0), 160);
  RECT cell{};
  ListView_GetSubItemRect(list_, 0, 1, LVIR_BOUNDS, &cell);
  // The second column moves along with the first one's new edge.
  EXPECT_EQ(cell.left, 160);
  // Check boxes: a click on the box toggles the state image.
  ListView_SetExtendedListViewStyle(list_, LVS_EX_CHECKBOXES);
  EXPECT_EQ(ListView_GetCheckState(list_, 0), 0u);
  RECT box{};
  ListView_GetItemRect(list_, 0, &box, LVIR_BOUNDS);
  LVHITTESTINFO hit{};
  // Two pixels of margin and half of a 16-pixel box.
  hit.pt = POINT{box.left + 2 + 8, (box.top + box.bottom) / 2};
  ASSERT_EQ(ListView_HitTest(list_, &hit), 0);
  // Makes sure that the point is on the box, or the click below would test something else.
  ASSERT_EQ(hit.flags, UINT(LVHT_ONITEMSTATEICON));
  // Time passes between the clicks, so that two separate ones are not taken for a double click.
  AdvanceClock(1000);
  Click(list_, hit.pt);
  PumpUntilIdle();
  EXPECT_EQ(ListView_GetCheckState(list_, 0), 1u);
  // A double click activates the item; a right click tells the parent.
  Clear();
  AdvanceClock(1000);
  DoubleClick(list_, Middle(1));
  PumpUntilIdle();
  ASSERT_EQ(Notes(LVN_ITEMACTIVATE).size(), 1u);
  EXPECT_EQ(Notes(LVN_ITEMACTIVATE)[0].item, 1);
  // The parent gets the plain double click as well as the activation.
  EXPECT_EQ(Notes(NM_DBLCLK).size(), 1u);
  AdvanceClock(1000);
  RightClick(list_, Middle(0));
  PumpUntilIdle();
  EXPECT_EQ(Notes(NM_RCLICK).size(), 1u);
  // A right click also selects the item under it.
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), 0);
  // A drag from an item.
  Clear();
  AdvanceClock(1000);
  POINT from = Middle(1);
  // Far enough to count as a drag and not as an unsteady click.
  Drag(list_, from, POINT{from.x + 40, from.y + 30});
  PumpUntilIdle();
  ASSERT_EQ(Notes(LVN_BEGINDRAG).size(), 1u);
  EXPECT_EQ(Notes(LVN_BEGINDRAG)[0].item, 1);
  // The press became a drag, so it must not be told as a click too.
  EXPECT_TRUE(Notes(NM_CLICK).empty());
}

}  // namespace
}  // namespace tests
