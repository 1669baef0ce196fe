#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/machine_test.h"
#include "toolbox/os_services.h"

namespace {

using PumpMessages = tests::MachineTest;

std::vector<WPARAM>* g_dispatched = nullptr;
std::atomic<int> g_count{0};

LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    g_dispatched->push_back(wParam);
    ++g_count;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(PumpMessages, DispatchesUntilTheHandleIsSignalled) {
  std::vector<WPARAM> dispatched;
  g_dispatched = &dispatched;
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = Record;
  windowClass.lpszClassName = L"PumpTestWindow";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateWindowExW(0, L"PumpTestWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_count = 0;
  // Each message is posted once the one before it was dispatched, so the
  // pump has seen all three when the signal comes.
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      PostMessageW(window, WM_USER, i, 0);
      while (g_count.load() <= i) Sleep(1);
    }
    SetEvent(done);
  });
  OstraToolbox::PumpMessagesUntilSignaled(done);
  other.join();
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  // Whatever came before the signal reached the window, in order.
  EXPECT_EQ(dispatched, (std::vector<WPARAM>{0, 1, 2}));
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(window);
  CloseHandle(done);
  g_dispatched = nullptr;
}

}  // namespace
