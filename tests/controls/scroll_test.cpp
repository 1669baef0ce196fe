// The standard scroll bars of windows: their values, the room they take,
// showing and enabling them, and the messages clicks and drags on them send.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"

namespace {

using controls_test::ControlsTest;
using controls_test::Heard;

class ScrollTest : public ControlsTest {
 protected:
  SCROLLINFO Info(HWND w, int bar) {
    SCROLLINFO si{sizeof si, SIF_ALL, -1, -1, 99, -1, -1};
    EXPECT_TRUE(GetScrollInfo(w, bar, &si));
    return si;
  }
  // The parent's scroll messages, in order.
  std::vector<Heard> Scrolls() {
    std::vector<Heard> out;
    for (const Heard& h : heard_)
      if (h.message != WM_COMMAND) out.push_back(h);
    return out;
  }
  // A screen point of the parent's vertical bar, `along` pixels from its top.
  POINT OnVertical(int along) {
    RECT client;
    GetClientRect(parent_, &client);
    POINT p{client.right + 8, along};
    ClientToScreen(parent_, &p);
    return p;
  }
};

const int kBar = 17;  // Windows 10's width at 96 dots per inch

TEST_F(ScrollTest, ValuesAreKeptWithinTheRangeAndPage) {
  SetWindowLongW(parent_, GWL_STYLE, GetWindowLongW(parent_, GWL_STYLE) | WS_VSCROLL);
  SetWindowPos(parent_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  RECT client;
  GetClientRect(parent_, &client);
  EXPECT_EQ(client.right, 400 - kBar);
  EXPECT_EQ(client.bottom, 300);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), kBar);
  // A shown bar starts at 0 to 100.
  SCROLLINFO si = Info(parent_, SB_VERT);
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 100);
  EXPECT_EQ(si.nPage, 0u);
  EXPECT_EQ(si.nPos, 0);

  struct Case {
    UINT mask;
    int min, max;
    UINT page;
    int pos;
    int result;  // the position SetScrollInfo returns
    UINT gotPage;
  } cases[] = {
      {SIF_ALL, 0, 99, 10, 50, 50, 10},
      {SIF_POS, 0, 0, 0, 95, 90, 10},         // the page's end stays inside the range
      {SIF_POS, 0, 0, 0, -3, 0, 10},
      {SIF_PAGE, 0, 0, 500, 0, 0, 100},        // a page no larger than the range
      {SIF_RANGE | SIF_POS, 10, 20, 0, 15, 10, 11},  // the page shrinks with the range
      {SIF_RANGE, 30, 5, 0, 0, 30, 1},         // a range the wrong way round is empty
  };
  for (const Case& c : cases) {
    SCROLLINFO set{sizeof set, c.mask, c.min, c.max, c.page, c.pos, 0};
    EXPECT_EQ(SetScrollInfo(parent_, SB_VERT, &set, TRUE), c.result) << c.mask << " " << c.pos;
    EXPECT_EQ(Info(parent_, SB_VERT).nPage, c.gotPage);
  }
  // The position and range helpers.
  SetScrollRange(parent_, SB_VERT, 0, 200, TRUE);
  EXPECT_EQ(SetScrollPos(parent_, SB_VERT, 150, TRUE), 30);
  EXPECT_EQ(GetScrollPos(parent_, SB_VERT), 150);
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(parent_, SB_VERT, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 200);
  EXPECT_EQ(SetScrollPos(parent_, SB_VERT, 1000, TRUE), 150);
  EXPECT_EQ(GetScrollPos(parent_, SB_VERT), 200);

  // What fails.
  EXPECT_FALSE(SetScrollRange(parent_, SB_VERT, -2000000000, 2000000000, TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SCROLLBAR_RANGE));
  SCROLLINFO bad{sizeof bad + 1, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_FALSE(GetScrollInfo(parent_, SB_VERT, &bad));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  SCROLLINFO none{sizeof none, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_FALSE(GetScrollInfo(parent_, SB_HORZ, &none));  // never had one
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SCROLLBARS));
  EXPECT_FALSE(GetScrollInfo(parent_, SB_CTL, &none));  // no scroll bar control
  EXPECT_FALSE(GetScrollInfo(parent_, 7, &none));
  EXPECT_EQ(GetScrollPos(parent_, SB_HORZ), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SCROLLBARS));
  EXPECT_TRUE(GetScrollRange(parent_, SB_HORZ, &lo, &hi));
  EXPECT_EQ(hi, 0);
  EXPECT_FALSE(SetScrollInfo(reinterpret_cast<HWND>(0x7777), SB_VERT, &none, TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

// A bar comes when there is something to scroll and goes when there is
// not, unless it is to stay disabled; the client area follows.
TEST_F(ScrollTest, BarsComeAndGoWithWhatThereIsToScroll) {
  auto width = [&] {
    RECT r;
    GetClientRect(parent_, &r);
    return r.right;
  };
  auto height = [&] {
    RECT r;
    GetClientRect(parent_, &r);
    return r.bottom;
  };
  EXPECT_EQ(width(), 400);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 999, 300, 0, 0};
  SetScrollInfo(parent_, SB_VERT, &si, TRUE);
  EXPECT_EQ(GetWindowLongW(parent_, GWL_STYLE) & WS_VSCROLL, WS_VSCROLL);
  EXPECT_EQ(width(), 400 - kBar);
  si.nPage = 1000;  // all of it fits: the bar goes
  SetScrollInfo(parent_, SB_VERT, &si, TRUE);
  EXPECT_EQ(GetWindowLongW(parent_, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_EQ(width(), 400);
  si.fMask |= SIF_DISABLENOSCROLL;  // stays, disabled
  SetScrollInfo(parent_, SB_VERT, &si, TRUE);
  EXPECT_EQ(width(), 400 - kBar);
  // ShowScrollBar and EnableScrollBar.
  EXPECT_TRUE(ShowScrollBar(parent_, SB_BOTH, TRUE));
  EXPECT_EQ(height(), 300 - kBar);
  EXPECT_TRUE(ShowScrollBar(parent_, SB_HORZ, FALSE));
  EXPECT_EQ(height(), 300);
  EXPECT_FALSE(ShowScrollBar(parent_, 9, TRUE));
  EXPECT_TRUE(EnableScrollBar(parent_, SB_VERT, ESB_ENABLE_BOTH));
  EXPECT_FALSE(EnableScrollBar(parent_, SB_VERT, ESB_ENABLE_BOTH));  // already so
  EXPECT_FALSE(EnableScrollBar(parent_, SB_VERT, 0x40));
  // A child's client area shrinks the same way.
  HWND child = Make(L"ControlsTestParent", L"", WS_VSCROLL | WS_HSCROLL, RECT{0, 0, 100, 80}, 5);
  RECT r;
  GetClientRect(child, &r);
  EXPECT_EQ(r.right, 100 - kBar);
  EXPECT_EQ(r.bottom, 80 - kBar);
}

// Clicks on the arrows and the track, and a drag of the thumb, as a
// person makes them.
TEST_F(ScrollTest, ClicksAndDragsSendScrollMessages) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 25, 0, 0};
  SetScrollInfo(parent_, SB_VERT, &si, TRUE);
  // The track is 300 - 2 x 17 = 266 pixels; the thumb a quarter of it, at the top.
  const std::vector<Heard> none;
  struct Click {
    int along;
    std::vector<Heard> heard;
  } clicks[] = {
      {5, {{WM_VSCROLL, 0, SB_LINEUP, 0}, {WM_VSCROLL, 0, SB_ENDSCROLL, 0}}},
      {295, {{WM_VSCROLL, 0, SB_LINEDOWN, 0}, {WM_VSCROLL, 0, SB_ENDSCROLL, 0}}},
      {200, {{WM_VSCROLL, 0, SB_PAGEDOWN, 0}, {WM_VSCROLL, 0, SB_ENDSCROLL, 0}}},
  };
  for (const Click& c : clicks) {
    heard_.clear();
    tests::Drag(OnVertical(c.along), OnVertical(c.along));
    tests::PumpUntilIdle();
    EXPECT_EQ(Scrolls(), c.heard) << c.along;
  }
  EXPECT_EQ(GetCapture(), nullptr);
  // Above the thumb once it has moved down.
  SetScrollPos(parent_, SB_VERT, 50, TRUE);
  heard_.clear();
  tests::Drag(OnVertical(30), OnVertical(30));
  tests::PumpUntilIdle();
  EXPECT_EQ(Scrolls(), (std::vector<Heard>{{WM_VSCROLL, 0, SB_PAGEUP, 0}, {WM_VSCROLL, 0, SB_ENDSCROLL, 0}}));

  // The thumb, at 50 of 0 to 75, spans 17 + 133 to 17 + 133 + 66; dragged
  // to the end it tracks to 75 and ends there.
  heard_.clear();
  tests::Drag(OnVertical(17 + 133 + 10), OnVertical(299));
  tests::PumpUntilIdle();
  std::vector<Heard> got = Scrolls();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front().code, SB_THUMBTRACK);
  EXPECT_GT(got.front().pos, 50);
  EXPECT_EQ(got[got.size() - 3], (Heard{WM_VSCROLL, 0, SB_THUMBTRACK, 75}));
  EXPECT_EQ(got[got.size() - 2], (Heard{WM_VSCROLL, 0, SB_THUMBPOSITION, 75}));
  EXPECT_EQ(got.back(), (Heard{WM_VSCROLL, 0, SB_ENDSCROLL, 0}));
  // The bar's own position waits for the window to set it.
  EXPECT_EQ(GetScrollPos(parent_, SB_VERT), 50);

  // A disabled arrow does nothing; the other still works.
  EnableScrollBar(parent_, SB_VERT, ESB_DISABLE_UP);
  heard_.clear();
  tests::Drag(OnVertical(5), OnVertical(5));
  tests::PumpUntilIdle();
  EXPECT_EQ(Scrolls(), none);
  tests::Drag(OnVertical(295), OnVertical(295));
  tests::PumpUntilIdle();
  EXPECT_EQ(Scrolls().size(), 2u);
}

TEST_F(ScrollTest, AHorizontalBarSendsHorizontalMessages) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 9, 0, 0, 0};
  SetScrollInfo(parent_, SB_HORZ, &si, TRUE);
  RECT client;
  GetClientRect(parent_, &client);
  EXPECT_EQ(client.bottom, 300 - kBar);
  POINT right{client.right - 5, client.bottom + 8};
  ClientToScreen(parent_, &right);
  tests::Drag(right, right);
  tests::PumpUntilIdle();
  EXPECT_EQ(Scrolls(), (std::vector<Heard>{{WM_HSCROLL, 0, SB_LINERIGHT, 0}, {WM_HSCROLL, 0, SB_ENDSCROLL, 0}}));
}

}  // namespace
