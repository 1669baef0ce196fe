// A window's menu bar: its room in the non-client area, and its menus opened
// by the mouse, by Alt and a mnemonic, and by Alt alone and the arrows.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "windows.h"

namespace {

std::vector<std::string>* g_log = nullptr;
std::deque<std::function<void()>>* g_steps = nullptr;

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto log = [](const std::string& s) {
    if (g_log) g_log->push_back(s);
  };
  switch (message) {
    case WM_INITMENU:
      log("init menu");
      return 0;
    case WM_INITMENUPOPUP:
      log("init popup " + std::to_string(LOWORD(lParam)));
      return 0;
    case WM_MENUSELECT:
      if (HIWORD(wParam) == 0xFFFF)
        log("menu closed");
      else
        log("select " + std::to_string(LOWORD(wParam)) + ((HIWORD(wParam) & MF_POPUP) ? " popup" : ""));
      return 0;
    case WM_COMMAND:
      log("command " + std::to_string(LOWORD(wParam)));
      return 0;
    case WM_ENTERIDLE:
      if (wParam == MSGF_MENU && g_steps && !g_steps->empty()) {
        auto step = std::move(g_steps->front());
        g_steps->pop_front();
        step();
        PostMessageW(window, WM_NULL, 0, 0);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

class MenuBarTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_log = &log_;
    g_steps = &steps_;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &FrameProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = L"MenuBarFrame";
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, L"MenuBarFrame", L"Sample", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300,
                              nullptr, nullptr, nullptr, nullptr);
    bar_ = CreateMenu();
    file_ = CreatePopupMenu();
    AppendMenuW(file_, MF_STRING, 101, L"&New");
    AppendMenuW(file_, MF_STRING, 102, L"&Open...");
    AppendMenuW(file_, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file_, MF_STRING, 103, L"E&xit");
    help_ = CreatePopupMenu();
    AppendMenuW(help_, MF_STRING, 201, L"&About");
    AppendMenuW(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(file_), L"&File");
    AppendMenuW(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(help_), L"&Help");
    SetForegroundWindow(window_);
  }
  void TearDown() override {
    DestroyWindow(window_);
    DestroyMenu(bar_);
    tests::PumpUntilIdle();
    g_log = nullptr;
    g_steps = nullptr;
    MachineTest::TearDown();
  }
  // A point of the bar, in the window's client coordinates (the bar lies just above them).
  POINT OnBar(int x) const { return POINT{x, -GetSystemMetrics(SM_CYMENU) / 2}; }

  HWND window_;
  HMENU bar_, file_, help_;
  std::vector<std::string> log_;
  std::deque<std::function<void()>> steps_;
};

TEST_F(MenuBarTest, TheBarTakesItsRowFromTheClientArea) {
  RECT before, after, outer;
  GetClientRect(window_, &before);
  EXPECT_EQ(GetMenu(window_), nullptr);
  ASSERT_TRUE(SetMenu(window_, bar_));
  EXPECT_EQ(GetMenu(window_), bar_);
  GetClientRect(window_, &after);
  EXPECT_EQ(after.bottom, before.bottom - GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(after.right, before.right);
  // AdjustWindowRectEx with a menu gives back the window's size.
  GetWindowRect(window_, &outer);
  RECT adjusted = after;
  AdjustWindowRectEx(&adjusted, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), TRUE,
                     static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
  EXPECT_EQ(adjusted.right - adjusted.left, outer.right - outer.left);
  EXPECT_EQ(adjusted.bottom - adjusted.top, outer.bottom - outer.top);
  // The bar is hit as the menu; a child has no menu bar.
  POINT p = OnBar(10);
  ClientToScreen(window_, &p);
  EXPECT_EQ(SendMessageW(window_, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTMENU);
  HWND child =
      CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window_, nullptr, nullptr, nullptr);
  EXPECT_FALSE(SetMenu(child, bar_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CHILD_WINDOW_MENU));
  EXPECT_FALSE(SetMenu(window_, reinterpret_cast<HMENU>(0x1234)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  // Taken away, the client area gets its row back.
  ASSERT_TRUE(SetMenu(window_, nullptr));
  GetClientRect(window_, &after);
  EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(MenuBarTest, AClickOnTheBarOpensItsMenuAndTheChoiceIsACommand) {
  ASSERT_TRUE(SetMenu(window_, bar_));
  tests::PumpUntilIdle();
  steps_ = {[this] {
    EXPECT_TRUE(plat::WriteWindowPng(window_, std::string(SETUP_SNAPSHOT_DIR) + "/user_menu_bar.png"));
    EXPECT_TRUE(tests::ChooseMenuItem(file_, 1));
  }};
  tests::Click(window_, OnBar(15));
  tests::PumpUntilIdle();
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(log_, (std::vector<std::string>{"init menu", "select 0 popup", "init popup 0", "select 102", "menu closed",
                                            "command 102"}));

  // With a menu open, the mouse going along the bar opens the next one.
  log_.clear();
  steps_ = {[this] {
              POINT help = OnBar(60);
              ClientToScreen(window_, &help);
              tests::MoveMouseTo(help);
            },
            [this] { EXPECT_TRUE(tests::ChooseMenuItem(help_, 0)); }};
  tests::Click(window_, OnBar(15));
  tests::PumpUntilIdle();
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(log_, (std::vector<std::string>{"init menu", "select 0 popup", "init popup 0", "select 1 popup",
                                            "init popup 1", "select 201", "menu closed", "command 201"}));
}

TEST_F(MenuBarTest, AltAndAMnemonicOpenTheMenuAndTheKeysChoose) {
  ASSERT_TRUE(SetMenu(window_, bar_));
  tests::PumpUntilIdle();
  steps_ = {[] { tests::Press(VK_DOWN); }, [] { tests::Press(VK_RETURN); }};
  tests::Press('H', {VK_MENU});
  tests::PumpUntilIdle();
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(log_, (std::vector<std::string>{"init menu", "select 1 popup", "init popup 1", "select 201", "menu closed",
                                            "command 201"}));

  // Alt alone highlights the bar; the arrows walk it and open a menu, Right
  // goes on to the next menu, Esc closes without a command.
  log_.clear();
  steps_ = {[] { tests::Press(VK_RIGHT); }, [] { tests::Press(VK_LEFT); }, [] { tests::Press(VK_DOWN); },
            [] { tests::Press(VK_RIGHT); }, [] { tests::Press(VK_ESCAPE); }};
  tests::Press(VK_MENU);
  tests::PumpUntilIdle();
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(log_, (std::vector<std::string>{"init menu", "select 0 popup", "select 1 popup", "select 0 popup",
                                            "init popup 0", "select 1 popup", "init popup 1", "menu closed"}));
  // A mnemonic the bar doesn't have opens nothing.
  log_.clear();
  tests::Press('Q', {VK_MENU});
  tests::PumpUntilIdle();
  EXPECT_TRUE(log_.empty());
}

}  // namespace
