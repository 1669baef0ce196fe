// The progress bar: its 16- and 32-bit ranges, positions and steps, the
// wrap of PBM_STEPIT, its colours, orientations and marquee, and the
// common controls' start-up and module.
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "fixture.h"

namespace {

using controls_test::ControlsTest;

class ProgressTest : public ControlsTest {
 protected:
  HWND Bar(DWORD style = 0, RECT at = RECT{10, 10, 210, 30}) { return Make(PROGRESS_CLASSW, L"", style, at, 1); }
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(bar_, message, wParam, lParam);
  }
  PBRANGE Range() {
    PBRANGE r{-1, -1};
    Send(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  HWND bar_ = nullptr;
};

TEST_F(ProgressTest, SixteenAndThirtyTwoBitRanges) {
  bar_ = Bar();
  EXPECT_EQ(Range().iLow, 0);
  EXPECT_EQ(Range().iHigh, 100);
  struct Step {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;  // the previous range, 16 bits each
    int low, high;
  } steps[] = {
      {PBM_SETRANGE, 0, MAKELPARAM(10, 500), MAKELONG(0, 100), 10, 500},
      {PBM_SETRANGE, 0, MAKELPARAM(0, 65535), MAKELONG(10, 500), 0, 65535},  // the bounds are unsigned
      {PBM_SETRANGE32, 0, 3000000, MAKELONG(0, 65535), 0, 3000000},
      {PBM_SETRANGE32, WPARAM(-5), 70000, MAKELONG(0, LOWORD(3000000)), -5, 70000},  // low words only
      {PBM_SETRANGE32, WPARAM(INT_MIN), INT_MAX, MAKELONG(LOWORD(-5), LOWORD(70000)), INT_MIN, INT_MAX},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(static_cast<DWORD>(Send(s.message, s.wParam, s.lParam)), static_cast<DWORD>(s.result)) << s.lParam;
    EXPECT_EQ(Range().iLow, s.low);
    EXPECT_EQ(Range().iHigh, s.high);
    EXPECT_EQ(Send(PBM_GETRANGE, TRUE, 0), s.low);  // no structure: the bound asked for only
    EXPECT_EQ(Send(PBM_GETRANGE, FALSE, 0), s.high);
  }
  // Positions stay in the range, whatever they are asked to be.
  Send(PBM_SETRANGE32, 0, 3000000);
  EXPECT_EQ(Send(PBM_SETPOS, 2000000), 10);  // taken into the range 10 to 500 before
  EXPECT_EQ(Send(PBM_GETPOS), 2000000);
  EXPECT_EQ(Send(PBM_SETPOS, WPARAM(-7)), 2000000);
  EXPECT_EQ(Send(PBM_GETPOS), 0);
  EXPECT_EQ(Send(PBM_DELTAPOS, 2999999), 0);
  EXPECT_EQ(Send(PBM_DELTAPOS, INT_MAX), 2999999);  // no overflow past the end
  EXPECT_EQ(Send(PBM_GETPOS), 3000000);
  Send(PBM_SETRANGE, 0, MAKELPARAM(0, 1000));  // a smaller range takes the position in
  EXPECT_EQ(Send(PBM_GETPOS), 1000);
  // A range given the wrong way round or empty keeps the position within
  // it, and painting it is harmless.
  Send(PBM_SETRANGE32, 50, 10);
  EXPECT_EQ(Send(PBM_GETPOS), 50);
  Send(PBM_SETRANGE32, 7, 7);
  EXPECT_EQ(Send(PBM_SETPOS, 100), 7);
  EXPECT_EQ(Send(PBM_GETPOS), 7);
  tests::PumpUntilIdle();
}

// PBM_STEPIT moves by the step and returns the old position; past the
// upper bound it starts again from the lower one.
TEST_F(ProgressTest, StepsWrapPastTheUpperBound) {
  bar_ = Bar();
  EXPECT_EQ(Send(PBM_SETSTEP, 30), 10);  // the previous step
  EXPECT_EQ(Send(PBM_GETSTEP), 30);
  struct Case {
    int low, high, step, start;
    std::vector<int> positions;
  } cases[] = {
      {0, 100, 30, 0, {30, 60, 90, 0, 30}},
      {0, 100, 50, 0, {50, 100, 0}},  // reaching the bound is no wrap
      {20, 1000000, 400000, 20, {400020, 800020, 20}},
      {0, 100, -40, 100, {60, 20, 100}},  // stepping back wraps the other way
  };
  for (const Case& c : cases) {
    Send(PBM_SETRANGE32, WPARAM(c.low), c.high);
    Send(PBM_SETSTEP, WPARAM(c.step));
    Send(PBM_SETPOS, WPARAM(c.start));
    int previous = c.start;
    for (int expected : c.positions) {
      EXPECT_EQ(Send(PBM_STEPIT), previous);
      EXPECT_EQ(Send(PBM_GETPOS), expected) << c.step;
      previous = expected;
    }
  }
}

TEST_F(ProgressTest, TheFilledPartInItsColours) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE), highlight = GetSysColor(COLOR_HIGHLIGHT);
  // Inside a one-pixel edge: 198 pixels across, 18 up.
  bar_ = Bar(PBS_SMOOTH);
  Send(PBM_SETPOS, 50);
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(bar_, POINT{1, 10}), highlight);
  EXPECT_EQ(tests::PixelAt(bar_, POINT{98, 10}), highlight);
  EXPECT_EQ(tests::PixelAt(bar_, POINT{101, 10}), face);
  EXPECT_EQ(static_cast<COLORREF>(Send(PBM_SETBARCOLOR, 0, RGB(0, 200, 0))), CLR_DEFAULT);
  EXPECT_EQ(static_cast<COLORREF>(Send(PBM_SETBKCOLOR, 0, RGB(10, 10, 10))), CLR_DEFAULT);
  EXPECT_EQ(static_cast<COLORREF>(Send(PBM_GETBARCOLOR)), RGB(0, 200, 0));
  Send(PBM_SETPOS, 25);  // going back, the rest is the background again
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(bar_, POINT{40, 10}), RGB(0, 200, 0));
  EXPECT_EQ(tests::PixelAt(bar_, POINT{60, 10}), RGB(10, 10, 10));
  EXPECT_EQ(tests::PixelAt(bar_, POINT{150, 10}), RGB(10, 10, 10));
  DestroyWindow(bar_);

  // Upright, it fills from the bottom.
  bar_ = Bar(PBS_VERTICAL | PBS_SMOOTH, RECT{250, 10, 270, 110});
  Send(PBM_SETPOS, 30);
  tests::PumpUntilIdle();
  EXPECT_EQ(tests::PixelAt(bar_, POINT{10, 95}), highlight);
  EXPECT_EQ(tests::PixelAt(bar_, POINT{10, 60}), face);
  DestroyWindow(bar_);

  // In blocks, with gaps between them.
  bar_ = Bar();
  Send(PBM_SETPOS, 100);
  tests::PumpUntilIdle();
  int filled = tests::InkIn(bar_, RECT{1, 10, 199, 11}, face);
  EXPECT_GT(filled, 150);
  EXPECT_LT(filled, 198);
}

class MarqueeTest : public ProgressTest {
 protected:
  const char* MachineIni() const override { return "[Clock]\nVirtual=1\n"; }
};

TEST_F(MarqueeTest, TheMarqueeRunsOnATimer) {
  bar_ = Bar(PBS_MARQUEE);
  // Where the moving segment is along the middle row, and how long.
  auto segment = [&] {
    int first = -1, length = 0;
    for (int x = 1; x < 199; ++x)
      if (tests::PixelAt(bar_, POINT{x, 10}) == GetSysColor(COLOR_HIGHLIGHT)) {
        if (first < 0) first = x;
        ++length;
      }
    return std::pair<int, int>{first, length};
  };
  EXPECT_TRUE(Send(PBM_SETMARQUEE, TRUE, 50));
  tests::AdvanceClock(200);
  auto first = segment();
  tests::AdvanceClock(200);
  auto later = segment();
  EXPECT_GT(later.first + later.second, first.first + first.second);  // its front moved on
  EXPECT_GT(later.second, 0);
  EXPECT_LE(later.second, 40);  // a fifth of the bar
  tests::AdvanceClock(600);
  auto further = segment();
  EXPECT_GT(further.first, later.first);  // wholly inside now, and on its way
  EXPECT_FALSE(Send(PBM_SETMARQUEE, FALSE, 0));
  tests::AdvanceClock(200);
  auto stopped = segment();
  tests::AdvanceClock(500);
  EXPECT_EQ(segment(), stopped);
}

TEST_F(ProgressTest, TheCommonControlsModule) {
  InitCommonControls();
  INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS};
  EXPECT_TRUE(InitCommonControlsEx(&init));
  init.dwICC = ICC_PROGRESS_CLASS | ICC_HOTKEY_CLASS;  // a class that is not built
  EXPECT_FALSE(InitCommonControlsEx(&init));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
  INITCOMMONCONTROLSEX wrong{sizeof wrong + 4, ICC_PROGRESS_CLASS};
  EXPECT_FALSE(InitCommonControlsEx(&wrong));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));

  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto initEx = reinterpret_cast<InitEx>(GetProcAddress(comctl, "InitCommonControlsEx"));
  ASSERT_NE(initEx, nullptr);
  init.dwICC = ICC_PROGRESS_CLASS;
  EXPECT_TRUE(initEx(&init));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(comctl, MAKEINTRESOURCEA(17))),
            reinterpret_cast<void*>(&InitCommonControls));
  EXPECT_EQ(GetProcAddress(comctl, "InitCommonControlsExtra"), nullptr);
  FreeLibrary(comctl);
}

}  // namespace
