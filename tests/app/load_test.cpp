// The load driven by a master installer's window in this process: the
// linked installer posts its frame, the range, the step size, the steps and
// the end; the master can cancel the load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dist_fixture.h"
#include "plat/pathmap.h"
#include "support/child.h"
#include "utf16_file.h"
#include "windows.h"

namespace {

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Posted> g_posted;
bool g_cancel = false;

LRESULT CALLBACK MasterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER + 10 && message <= WM_USER + 15) {
    g_posted.push_back({message, wParam, lParam});
    // The master cancels once the load has begun.
    if (g_cancel && message == WM_USER + 11) {
      const HWND frame = reinterpret_cast<HWND>(g_posted.front().lParam);
      const DWORD thread = GetWindowThreadProcessId(frame, nullptr);
      EXPECT_TRUE(PostThreadMessageW(thread, WM_USER + 16, 0, 0));
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class LoadTest : public tests::DistributionTest {
 protected:
  void SetUp() override {
    DistributionTest::SetUp();
    g_posted.clear();
    g_cancel = false;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &MasterProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MasterInstaller";
    RegisterClassW(&wc);
    master_ = CreateWindowExW(0, L"MasterInstaller", L"Master", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(master_);
  }
  void TearDown() override {
    DestroyWindow(master_);
    DistributionTest::TearDown();
  }

  // The linked installer on the distribution, this window its master; this
  // thread pumps its messages until the installer ends. Its exit code.
  int RunLinked(const wchar_t* scenario) {
    SetEnvironmentVariableW(L"LOAD_SCENARIO", scenario);
    wchar_t handle[32];
    swprintf(handle, 32, L"%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(master_)));
    const std::wstring program = plat::WindowsPathFromLinux(tests::ChildPath("app_load_child.exe"));
    std::wstring commandLine =
        L"\"" + program + L"\" /root C:\\dist /ini setup.ini /log C:\\setup.log /masterhWnd " + handle;
    const int code = static_cast<int>(tests::RunPumping(program, commandLine));
    log_ = MachineFileExists("drive_c/setup.log") ? tests::ReadUtf16File(MachinePath("drive_c/setup.log")) : "";
    return code;
  }

  HWND master_ = nullptr;
  std::string log_;
};

TEST_F(LoadTest, TheMasterSeesTheFrameTheRangeTheStepsAndTheEnd) {
  EXPECT_EQ(RunLinked(L"steps"), 0) << log_;
  ASSERT_GE(g_posted.size(), 4u) << log_;
  const Posted& frame = g_posted.front();
  EXPECT_EQ(frame.message, WM_USER + 10u);
  EXPECT_EQ(frame.wParam, 0u);
  EXPECT_NE(frame.lParam, 0);
  // No part in setup.ini: 353 + 0 / 10.
  EXPECT_EQ(g_posted[1].message, WM_USER + 11u);
  EXPECT_EQ(g_posted[1].lParam, 353);
  EXPECT_EQ(g_posted[2].message, WM_USER + 14u);
  EXPECT_EQ(g_posted[2].wParam, 1u);
  const Posted& done = g_posted.back();
  EXPECT_EQ(done.message, WM_USER + 15u);
  EXPECT_EQ(done.lParam, frame.lParam);
  // A step per initialisation step, and the timer's 350 (what its ticks did
  // not post, the end posts at once).
  size_t steps = 0;
  for (size_t i = 3; i + 1 < g_posted.size(); ++i) {
    EXPECT_EQ(g_posted[i].message, WM_USER + 13u) << i;
    ++steps;
  }
  EXPECT_EQ(steps, 13u + 350u);
  EXPECT_NE(log_.find("***Progress Info*** Exiting CVornInstallerApp::LoadThread."), std::string::npos) << log_;
}

TEST_F(LoadTest, CancellingFromTheMasterEndsTheRunAfterTheLoadThread) {
  g_cancel = true;
  EXPECT_EQ(RunLinked(L"wait"), 1602) << log_;
  // The load thread ended before the program did.
  const size_t loadEnd = log_.find("***Progress Info*** Exiting CVornInstallerApp::LoadThread.");
  const size_t exit = log_.find("OstraInstaller exiting ");
  ASSERT_NE(loadEnd, std::string::npos) << log_;
  ASSERT_NE(exit, std::string::npos) << log_;
  EXPECT_LT(loadEnd, exit);
  EXPECT_NE(log_.find("Returning 1602"), std::string::npos) << log_;
  for (const Posted& posted : g_posted) EXPECT_NE(posted.message, WM_USER + 15u);  // the load never ended
}

}  // namespace
