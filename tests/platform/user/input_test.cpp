// Mouse and keyboard input through SendInput, as a person gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/machine_test.h"
#include "support/scenario.h"
#include "windows.h"

namespace {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen>* g_seen = nullptr;
LRESULT g_mouseActivate = MA_ACTIVATE;

bool Recorded(UINT m) {
  return m == WM_NCHITTEST || m == WM_SETCURSOR || m == WM_MOUSEACTIVATE || m == WM_SETFOCUS || m == WM_KILLFOCUS ||
         m == WM_CAPTURECHANGED || m == WM_COMMAND || m == WM_CLOSE || (m >= WM_KEYFIRST && m <= WM_KEYLAST) ||
         (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && m != WM_MOUSEMOVE) ||
         (m >= WM_NCLBUTTONDOWN && m <= WM_NCRBUTTONDBLCLK);
}

LRESULT CALLBACK InputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_seen && Recorded(message)) g_seen->push_back({window, message, wParam, lParam});
  if (message == WM_MOUSEACTIVATE && !(GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) return g_mouseActivate;
  if (message == WM_KEYDOWN && wParam == 'H') {
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);  // the state as the key came
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class InputTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetMachineIni("[Clock]\nVirtual=1\n");  // clicks are double clicks only when the test says so
    g_seen = &seen_;
    g_mouseActivate = MA_ACTIVATE;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &InputProc;
    wc.style = CS_DBLCLKS;
    wc.hCursor = LoadCursorW(nullptr, IDC_WAIT);
    wc.lpszClassName = L"InputWindow";
    RegisterClassExW(&wc);
    wc.style = 0;
    wc.hCursor = nullptr;
    wc.lpszClassName = L"PlainInputWindow";
    RegisterClassExW(&wc);
    top_ = CreateWindowExW(0, L"InputWindow", L"top", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
    a_ = CreateWindowExW(0, L"InputWindow", L"a", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top_,
                         reinterpret_cast<HMENU>(1), nullptr, nullptr);
    b_ = CreateWindowExW(0, L"PlainInputWindow", L"b", WS_CHILD | WS_VISIBLE | WS_DISABLED, 10, 40, 50, 20, top_,
                         reinterpret_cast<HMENU>(2), nullptr, nullptr);
    tests::PumpUntilIdle();
    seen_.clear();
  }
  void TearDown() override {
    ReleaseCapture();
    DestroyWindow(top_);
    tests::PumpUntilIdle();
    g_seen = nullptr;
    MachineTest::TearDown();
  }
  std::vector<Seen> Only(std::initializer_list<UINT> messages) const {
    std::vector<Seen> out;
    for (const Seen& s : seen_)
      if (std::find(messages.begin(), messages.end(), s.message) != messages.end()) out.push_back(s);
    return out;
  }
  HWND top_, a_, b_;
  std::vector<Seen> seen_;
};

TEST_F(InputTest, AClickIsHitTestedActivatesAndReachesTheEnabledWindowUnderIt) {
  HWND other = CreateWindowExW(0, L"InputWindow", L"other", WS_POPUP | WS_VISIBLE, 600, 600, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(GetForegroundWindow(), top_);
  tests::Click(a_, POINT{5, 6});
  tests::PumpUntilIdle();
  EXPECT_EQ(GetForegroundWindow(), top_);
  const LPARAM client = MAKELPARAM(5, 6), screen = MAKELPARAM(115, 116);
  std::vector<Seen> want = {
      // The popup's showing activated it, and activation gives the focus.
      {top_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(other), 0},
      {other, WM_SETFOCUS, reinterpret_cast<WPARAM>(top_), 0},
      {a_, WM_NCHITTEST, 0, screen},  // the move
      {a_, WM_SETCURSOR, reinterpret_cast<WPARAM>(a_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
      {top_, WM_SETCURSOR, reinterpret_cast<WPARAM>(a_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
      {a_, WM_NCHITTEST, 0, screen},  // the press
      {a_, WM_SETCURSOR, reinterpret_cast<WPARAM>(a_), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
      {top_, WM_SETCURSOR, reinterpret_cast<WPARAM>(a_), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
      {a_, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top_), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
      {top_, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top_), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
      {other, WM_KILLFOCUS, reinterpret_cast<WPARAM>(top_), 0},  // the click activates top_
      {top_, WM_SETFOCUS, reinterpret_cast<WPARAM>(other), 0},
      {a_, WM_NCHITTEST, 0, screen},  // the release
      {a_, WM_SETCURSOR, reinterpret_cast<WPARAM>(a_), MAKELPARAM(HTCLIENT, WM_LBUTTONUP)},
      {top_, WM_SETCURSOR, reinterpret_cast<WPARAM>(a_), MAKELPARAM(HTCLIENT, WM_LBUTTONUP)},
      {a_, WM_LBUTTONDOWN, MK_LBUTTON, client},
      {a_, WM_LBUTTONUP, 0, client},
  };
  EXPECT_EQ(seen_, want);
  // The class cursor of the window under the mouse is the current one.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));

  // A second press soon after is a double click for a class that asks for them.
  tests::AdvanceClock(GetDoubleClickTime() + 1);
  seen_.clear();
  tests::DoubleClick(a_, POINT{5, 6});
  tests::PumpUntilIdle();
  auto buttons = Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK});
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[2].message, static_cast<UINT>(WM_LBUTTONDBLCLK));

  // A disabled child's clicks go to its parent; a disabled window gets none.
  seen_.clear();
  tests::Click(b_, POINT{1, 2});
  tests::PumpUntilIdle();
  buttons = Only({WM_LBUTTONDOWN, WM_LBUTTONUP});
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0], (Seen{top_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(11, 42)}));
  EnableWindow(top_, FALSE);
  seen_.clear();
  tests::Click(a_);
  tests::PumpUntilIdle();
  EXPECT_TRUE(seen_.empty());
  EnableWindow(top_, TRUE);

  // A window that eats the activating click gets activated but not the click.
  SetForegroundWindow(other);
  g_mouseActivate = MA_ACTIVATEANDEAT;
  seen_.clear();
  tests::Click(top_, POINT{200, 150});
  tests::PumpUntilIdle();
  EXPECT_EQ(GetForegroundWindow(), top_);
  buttons = Only({WM_LBUTTONDOWN, WM_LBUTTONUP});
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].message, static_cast<UINT>(WM_LBUTTONUP));
  DestroyWindow(other);
}

TEST_F(InputTest, HitTestingAndCapture) {
  struct Case {
    POINT screen;
    HWND want;
  } cases[] = {
      {{115, 115}, a_},
      {{115, 145}, top_} /* the disabled child */,
      {{300, 250}, top_},
      {{50, 50}, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowFromPoint(c.screen), c.want) << c.screen.x << "," << c.screen.y;
  EXPECT_EQ(ChildWindowFromPointEx(top_, POINT{15, 45}, CWP_ALL), b_);
  EXPECT_EQ(ChildWindowFromPointEx(top_, POINT{15, 45}, CWP_SKIPDISABLED), top_);
  EXPECT_EQ(ChildWindowFromPoint(top_, POINT{-5, 5}), nullptr);
  ShowWindow(a_, SW_HIDE);
  EXPECT_EQ(ChildWindowFromPointEx(top_, POINT{15, 15}, CWP_SKIPINVISIBLE), top_);
  EXPECT_EQ(ChildWindowFromPointEx(top_, POINT{15, 15}, CWP_ALL), a_);
  ShowWindow(a_, SW_SHOW);

  // With the capture, the mouse outside still goes to the window, in its coordinates.
  EXPECT_EQ(SetCapture(a_), nullptr);
  EXPECT_EQ(GetCapture(), a_);
  tests::MoveMouseTo(POINT{50, 60});
  INPUT down{};
  down.type = INPUT_MOUSE;
  down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  EXPECT_EQ(SendInput(1, &down, sizeof down), 1u);
  tests::PumpUntilIdle();
  EXPECT_EQ(Only({WM_LBUTTONDOWN}), (std::vector<Seen>{{a_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-60, -50)}}));
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), static_cast<SHORT>(0x8000));
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  seen_.clear();
  EXPECT_EQ(SetCapture(top_), a_);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(Only({WM_CAPTURECHANGED}), (std::vector<Seen>{{a_, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(top_)},
                                                          {top_, WM_CAPTURECHANGED, 0, 0}}));
  EXPECT_EQ(GetCapture(), nullptr);
  down.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &down, sizeof down);
  tests::PumpUntilIdle();
  EXPECT_EQ(SendInput(1, &down, 3), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(InputTest, KeysGoToTheFocusAndBecomeCharacters) {
  SetForegroundWindow(top_);
  // Activation gave top_ the focus.
  EXPECT_EQ(SetFocus(a_), top_);
  EXPECT_EQ(SetFocus(b_), a_);
  EXPECT_EQ(seen_, (std::vector<Seen>{{top_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(a_), 0},
                                      {a_, WM_SETFOCUS, reinterpret_cast<WPARAM>(top_), 0},
                                      {a_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(b_), 0},
                                      {b_, WM_SETFOCUS, reinterpret_cast<WPARAM>(a_), 0}}));
  SetFocus(a_);
  EXPECT_EQ(GetFocus(), a_);
  seen_.clear();
  tests::Type(L"Hi!");
  tests::PumpUntilIdle();
  std::wstring typed;
  for (const Seen& s : Only({WM_CHAR})) {
    EXPECT_EQ(s.window, a_);
    typed += static_cast<wchar_t>(s.wParam);
  }
  EXPECT_EQ(typed, L"Hi!");
  EXPECT_EQ(Only({WM_KEYDOWN}).front().lParam, MAKELPARAM(1, 42));  // Shift's scan code, first press
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);

  // Alt makes system keys and characters (the mnemonics).
  seen_.clear();
  tests::Press('F', {VK_MENU});
  tests::PumpUntilIdle();
  auto sys = Only({WM_SYSKEYDOWN, WM_SYSCHAR});
  ASSERT_EQ(sys.size(), 3u);
  EXPECT_EQ(sys[1].message, static_cast<UINT>(WM_SYSKEYDOWN));
  EXPECT_EQ(sys[1].wParam, static_cast<WPARAM>('F'));
  EXPECT_NE(sys[1].lParam & (1L << 29), 0);
  EXPECT_EQ(sys[2], (Seen{a_, WM_SYSCHAR, 'f', sys[1].lParam}));

  // Disabled, the focus window loses the focus; keys then go to the active window as system keys.
  seen_.clear();
  EnableWindow(a_, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(Only({WM_KILLFOCUS}).size(), 1u);
  tests::Press(VK_RETURN);
  tests::PumpUntilIdle();
  auto keys = Only({WM_SYSKEYDOWN, WM_SYSKEYUP, WM_KEYDOWN});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].window, top_);
  EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_SYSKEYDOWN));
  // Alt+F4 closes the window.
  seen_.clear();
  tests::Press(VK_F4, {VK_MENU});
  tests::PumpUntilIdle();
  EXPECT_EQ(Only({WM_CLOSE}).size(), 1u);
  EXPECT_FALSE(IsWindow(top_));
}

TEST_F(InputTest, AcceleratorsFromResourcesSendCommands) {
  HACCEL table = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  ASSERT_NE(table, nullptr) << GetLastError();
  SetForegroundWindow(top_);
  // An earlier Alt+F4 may have closed its window before Alt came up: this thread lets it go now.
  tests::Press(VK_MENU);
  tests::PumpUntilIdle();
  SetFocus(a_);
  struct Case {
    UINT vk;
    std::initializer_list<UINT> held;
    WPARAM command;  // 0: none
  } cases[] = {
      {'S', {VK_CONTROL}, 101},
      {VK_F1 + 4, {}, 102},
      {'S', {VK_CONTROL, VK_SHIFT}, 103},
      {VK_OEM_2, {VK_SHIFT}, 104} /* '?' as a character */,
      {'S', {}, 0},
  };
  for (const Case& c : cases) {
    seen_.clear();
    tests::Press(c.vk, c.held);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (TranslateAcceleratorW(top_, table, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    auto commands = Only({WM_COMMAND});
    if (!c.command) {
      EXPECT_TRUE(commands.empty());
      continue;
    }
    ASSERT_EQ(commands.size(), 1u) << c.command;
    EXPECT_EQ(commands[0], (Seen{top_, WM_COMMAND, MAKEWPARAM(c.command, 1), 0}));
  }
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  MSG msg{};
  EXPECT_EQ(TranslateAcceleratorW(top_, table, &msg), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
}

TEST_F(InputTest, AModulesCursorIsLoadedFromItsResourcesAndShownOverItsWindows) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  HCURSOR pointer = LoadCursorW(self, MAKEINTRESOURCEW(20));
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(LoadCursorW(self, MAKEINTRESOURCEW(20)), pointer);  // loaded once
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(pointer, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 3u);
  EXPECT_EQ(info.yHotspot, 5u);
  BITMAP mask{};
  ASSERT_NE(GetObjectW(info.hbmMask, sizeof mask, &mask), 0);
  EXPECT_EQ(mask.bmWidth, 32);
  DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  // A missing one, by id or by name, fails as Windows does.
  EXPECT_EQ(LoadCursorW(self, MAKEINTRESOURCEW(21)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadCursorW(self, L"NOSUCHCURSOR"), nullptr);
  HCURSOR named = LoadCursorW(self, L"pointer");  // names are found without regard to case
  ASSERT_NE(named, nullptr);
  ICONINFO namedInfo{};
  ASSERT_TRUE(GetIconInfo(named, &namedInfo));
  EXPECT_EQ(namedInfo.yHotspot, 5u);
  DeleteObject(namedInfo.hbmMask);
  if (namedInfo.hbmColor) DeleteObject(namedInfo.hbmColor);

  // The class cursor is what the mouse shows over the window.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &DefWindowProcW;
  wc.hCursor = pointer;
  wc.lpszClassName = L"PointerWindow";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, L"PointerWindow", L"", WS_POPUP | WS_VISIBLE, 500, 100, 50, 50, nullptr, nullptr, nullptr,
                           nullptr);
  tests::MoveMouseTo(POINT{520, 120});
  tests::PumpUntilIdle();
  EXPECT_EQ(GetCursor(), pointer);
  tests::Click(a_);
  tests::PumpUntilIdle();
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  DestroyWindow(w);
}

}  // namespace
