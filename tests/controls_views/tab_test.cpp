// The tab control through its messages and a person's clicks and keys.
#include <gtest/gtest.h>

#include "support/scenario.h"
#include "views_fixture.h"
#include "windows.h"

namespace tests {
namespace {

// Checks a three-tab control: which tab is selected, where tabs and the display area lie, what is
// painted, and how bad indexes are answered. SetUp() inserts the same three tabs before each test
// and then calls Clear(), so the notifications of creation and insertion are not counted. Tests
// act by message or by simulated click and key, run PumpUntilIdle() after simulated input, and
// compare the selection with the notifications read through Codes() and Notes(). While answer_ is
// set it is the parent's reply.
class TabTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    tab_ = Make(WC_TABCONTROLW, WS_TABSTOP, 10, 10, 360, 240);
    for (const wchar_t* text : {L"Licence", L"Readme", L"Third-party notices"}) {
      TCITEMW it{};
      it.mask = TCIF_TEXT | TCIF_PARAM;
      it.pszText = const_cast<LPWSTR>(text);
      // The count is read before the insertion, so the tabs get 100, 101 and 102. The deletion
      // test uses 102 to recognise the third tab after its index has changed.
      it.lParam = TabCtrl_GetItemCount(tab_) + 100;
      TabCtrl_InsertItem(tab_, TabCtrl_GetItemCount(tab_), &it);
    }
    Clear();
  }
  POINT Centre(int index) {
    RECT r{};
    EXPECT_TRUE(TabCtrl_GetItemRect(tab_, index, &r));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  HWND tab_ = nullptr;
};

TEST_F(TabTest, AdjustedRectangleGoesBothWays) {
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 0);  // the first tab is selected on insertion
  RECT window{0, 0, 360, 240};
  RECT display = window;
  // FALSE turns a window rectangle into the display area inside it; TRUE below does the reverse,
  // and must restore exactly the same numbers.
  TabCtrl_AdjustRect(tab_, FALSE, &display);
  RECT tab{};
  ASSERT_TRUE(TabCtrl_GetItemRect(tab_, 2, &tab));
  EXPECT_GT(display.top, tab.bottom);  // below the tabs
  EXPECT_GT(display.left, 0);
  EXPECT_LT(display.right, 360);
  EXPECT_LT(display.bottom, 240);
  RECT back = display;
  TabCtrl_AdjustRect(tab_, TRUE, &back);
  EXPECT_TRUE(EqualRect(&back, &window));
  // Tabs sit side by side, each as wide as its text needs.
  RECT t0{}, t1{};
  TabCtrl_GetItemRect(tab_, 0, &t0);
  TabCtrl_GetItemRect(tab_, 1, &t1);
  EXPECT_EQ(t1.left, t0.right);
  EXPECT_GT(tab.right - tab.left, t1.right - t1.left);  // the longest title
}

TEST_F(TabTest, ClicksAndKeysChangeTheSelectionUnlessRefused) {
  Click(tab_, Centre(1));
  PumpUntilIdle();
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 1);
  // The control had no focus, so gaining it comes first. The parent is asked before the change and
  // told after it, and the click is reported last.
  EXPECT_EQ(Codes(), (std::vector<UINT>{NM_SETFOCUS, TCN_SELCHANGING, TCN_SELCHANGE, NM_CLICK}));
  // The parent refuses the change.
  Clear();
  // A nonzero reply to TCN_SELCHANGING refuses the change; other notifications still get 0.
  answer_ = [](NMHDR* h) -> LRESULT { return h->code == TCN_SELCHANGING; };
  AdvanceClock(1000);
  Click(tab_, Centre(2));
  PumpUntilIdle();
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 1);
  EXPECT_TRUE(Notes(TCN_SELCHANGE).empty());
  answer_ = nullptr;
  // Arrows and Ctrl+Tab.
  Press(VK_RIGHT);
  PumpUntilIdle();
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 2);
  Press(VK_RIGHT);  // already the last
  PumpUntilIdle();
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 2);
  // Sent straight to the control, so the selection has moved by the time the call returns and no
  // pump is needed.
  SendMessageW(tab_, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 1);
  Clear();
  Press(VK_TAB, {VK_CONTROL});
  PumpUntilIdle();
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 2);
  Press(VK_TAB, {VK_CONTROL});
  PumpUntilIdle();
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 0);  // round to the first
  EXPECT_EQ(Notes(TCN_SELCHANGE).size(), 2u);
  // TCM_SETCURSEL says nothing.
  Clear();
  // The return value is the index selected before, here 0.
  EXPECT_EQ(TabCtrl_SetCurSel(tab_, 2), 0);
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 2);
  EXPECT_TRUE(Codes().empty());
  TCHITTESTINFO hit{};
  hit.pt = Centre(1);
  EXPECT_EQ(TabCtrl_HitTest(tab_, &hit), 1);
  EXPECT_EQ(hit.flags, UINT(TCHT_ONITEMLABEL));
  hit.pt = POINT{300, 150};
  EXPECT_EQ(TabCtrl_HitTest(tab_, &hit), -1);
  EXPECT_EQ(hit.flags, UINT(TCHT_NOWHERE));
}

TEST_F(TabTest, PrintsItsClientAreaIntoAGivenContext) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 360, 240);
  HGDIOBJ old = SelectObject(dc, bm);
  RECT all{0, 0, 360, 240};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  // Black first, so that the button face colour found below can only come from the control's own
  // printing.
  FillRect(dc, &all, black);
  DeleteObject(black);
  SendMessageW(tab_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  RECT display = all;
  TabCtrl_AdjustRect(tab_, FALSE, &display);
  EXPECT_EQ(GetPixel(dc, display.left + 10, display.top + 10), GetSysColor(COLOR_BTNFACE));
  // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
  // first.
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(TabTest, IndexesOutOfRangeFail) {
  TCITEMW it{};
  it.mask = TCIF_TEXT | TCIF_PARAM;
  wchar_t text[8] = L"keep";
  it.pszText = text;
  it.cchTextMax = 8;
  RECT r{};
  struct Case {
    const char* what;
    LRESULT got, want;
  } cases[] = {
      {"get 3", TabCtrl_GetItem(tab_, 3, &it), FALSE},
      {"get -1", TabCtrl_GetItem(tab_, -1, &it), FALSE},
      {"set 3", TabCtrl_SetItem(tab_, 3, &it), FALSE},
      {"insert -1", TabCtrl_InsertItem(tab_, -1, &it), -1},
      {"insert null", SendMessageW(tab_, TCM_INSERTITEMW, 0, 0), -1},
      {"delete 3", TabCtrl_DeleteItem(tab_, 3), FALSE},
      {"rect 3", TabCtrl_GetItemRect(tab_, 3, &r), FALSE},
      {"rect null", SendMessageW(tab_, TCM_GETITEMRECT, 0, 0), FALSE},
      {"select 3", TabCtrl_SetCurSel(tab_, 3), -1},
      {"select -1", TabCtrl_SetCurSel(tab_, -1), -1},
      {"hit null", SendMessageW(tab_, TCM_HITTEST, 0, 0), -1},
  };
  // The calls already ran, in order, while the table was being initialised; this loop only
  // compares results.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_STREQ(text, L"keep");
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 0);
  // Deleting: the selection follows its tab, and goes with it.
  TabCtrl_SetCurSel(tab_, 2);
  EXPECT_TRUE(TabCtrl_DeleteItem(tab_, 0));
  // The selected third tab moved from index 2 to 1 when the first was deleted.
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 1);
  ASSERT_TRUE(TabCtrl_GetItem(tab_, 1, &it));
  // Eight characters include the terminator, so seven of the title fit.
  EXPECT_STREQ(text, L"Third-p");
  EXPECT_EQ(it.lParam, 102);
  EXPECT_TRUE(TabCtrl_DeleteItem(tab_, 1));
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), -1);
  EXPECT_TRUE(TabCtrl_DeleteAllItems(tab_));
  EXPECT_EQ(TabCtrl_GetItemCount(tab_), 0);
}

}  // namespace
}  // namespace tests
