#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/machine_test.h"
#include "windows.h"

namespace {

// Windows named in these tests are looked up on the desktop of a machine.
using MessageQueue = tests::MachineTest;

TEST_F(MessageQueue, ThreadMessagesInOrderThenQuit) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> workerId{0};
  std::vector<WPARAM> seen;
  WPARAM quitCode = 0;
  std::thread worker([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    workerId = GetCurrentThreadId();
    SetEvent(ready);
    BOOL r;
    while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0) seen.push_back(msg.wParam);
    EXPECT_EQ(r, FALSE);
    quitCode = msg.wParam;
  });
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  for (WPARAM i = 1; i <= 3; ++i) EXPECT_TRUE(PostThreadMessageW(workerId, WM_USER, i, 0));
  EXPECT_TRUE(PostThreadMessageW(workerId, WM_QUIT, 9, 0));
  worker.join();
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3}));
  EXPECT_EQ(quitCode, 9u);
  CloseHandle(ready);
}

TEST_F(MessageQueue, PostingNeedsAQueueAndFiltersWork) {
  EXPECT_FALSE(PostThreadMessageW(0x7fffffff, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // makes our queue, empty
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 11, 0));
  ASSERT_TRUE(PostMessageW(nullptr, WM_APP, 22, 0));
  // A filter skips what is outside it; PM_NOREMOVE leaves the message there.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 22u);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
}

TEST_F(MessageQueue, MsgWaitWakesForObjectsOrNewMessages) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));

  DWORD self = GetCurrentThreadId();
  std::thread poster([self] {
    Sleep(20);
    PostThreadMessageW(self, WM_USER, 7, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  // Seen once: a message already waited for doesn't wake the next wait,
  // unless any waiting input is asked for.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);

  SetEvent(event);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  PostQuitMessage(3);
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  CloseHandle(event);
}

}  // namespace
