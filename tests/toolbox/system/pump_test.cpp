#include <gtest/gtest.h>

#include <thread>

#include "toolbox/os_services.h"

namespace {

TEST(PumpMessages, DispatchesUntilTheHandleIsSignalled) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // our queue exists
  DWORD self = GetCurrentThreadId();
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      PostThreadMessageW(self, WM_USER, i, 0);
      Sleep(5);
    }
    SetEvent(done);
  });
  OstraToolbox::PumpMessagesUntilSignaled(done);
  other.join();
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  // Whatever came before the signal was taken off the queue.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  CloseHandle(done);
}

}  // namespace
