// Kernel waits on a virtual clock: their time-outs end when the clock is
// advanced past them, never by real time passing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "plat/clock.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

class VirtualClockWait : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    SetMachineIni("[Clock]\nVirtual=1\n");
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    CloseHandle(event_);
    MachineTest::TearDown();
  }
  HANDLE event_ = nullptr;
};

struct TimedWait {
  const char* name;
  std::function<DWORD(HANDLE)> wait;  // a 50 ms wait on the event
};

TEST_F(VirtualClockWait, TimeOutsEndOnlyWhenTheClockPassesThem) {
  ASSERT_TRUE(plat::ClockIsVirtual());
  const TimedWait waits[] = {
      {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 50); }},
      {"WaitForMultipleObjects", [](HANDLE h) { return WaitForMultipleObjects(1, &h, TRUE, 50); }},
      {"MsgWaitForMultipleObjects", [](HANDLE h) { return MsgWaitForMultipleObjects(1, &h, FALSE, 50, QS_ALLINPUT); }},
      {"MsgWaitForMultipleObjects without objects",
       [](HANDLE) { return MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT); }},
      {"Sleep",
       [](HANDLE) {
         Sleep(50);
         return static_cast<DWORD>(WAIT_TIMEOUT);
       }},
  };
  for (const TimedWait& w : waits) {
    SCOPED_TRACE(w.name);
    std::atomic<DWORD> result{WAIT_FAILED};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      result = w.wait(event_);
      done = true;
    });
    // Real time well past the time-out changes nothing; 49 ms of the clock neither.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(plat::AdvanceClock(49));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    ASSERT_TRUE(plat::AdvanceClock(1));
    waiter.join();
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // A zero time-out still answers at once, and an object signalled in time wins.
  EXPECT_EQ(WaitForSingleObject(event_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(event_, 15000); });
  ASSERT_TRUE(plat::AdvanceClock(14999));
  SetEvent(event_);
  waiter.join();
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(VirtualClockWait, SendTimeOutsRunOnTheClock) {
  // A receiver that never looks at its queue: the send gives up once the clock passes its time-out.
  std::atomic<HWND> window{nullptr};
  std::thread receiver([&] {
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    WaitForSingleObject(event_, INFINITE);
    DestroyWindow(window);
  });
  while (!window) std::this_thread::yield();
  std::atomic<bool> done{false};
  std::atomic<BOOL> sent{TRUE};
  std::thread sender([&] {
    DWORD_PTR answer = 0;
    sent = SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_NORMAL, 200, &answer) != 0;
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(done);
  ASSERT_TRUE(plat::AdvanceClock(200));
  sender.join();
  EXPECT_FALSE(sent);
  SetEvent(event_);
  receiver.join();
}

}  // namespace
