// Messages between two processes of one machine.
#include <gtest/gtest.h>

#include <string>

#include "plat/pathmap.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

LRESULT CALLBACK DoublingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1) return static_cast<LRESULT>(wParam * 2);
  return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring TitleOf(HWND window) {
  wchar_t text[64] = {};
  GetWindowTextW(window, text, 64);
  return text;
}

// Waits (a few seconds at most) for a window's title to become `want`.
bool TitleBecomes(HWND window, const std::wstring& want) {
  for (int i = 0; i < 500 && TitleOf(window) != want; ++i) Sleep(10);
  return TitleOf(window) == want;
}

using MessagesBetweenProcesses = tests::MachineTest;

TEST_F(MessagesBetweenProcesses, PostedSentAndCopiedMessagesCrossNumbersOnly) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &DoublingProc;
  wc.lpszClassName = L"IpcParent";
  RegisterClassExW(&wc);
  HWND mine = CreateWindowExW(0, L"IpcParent", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(mine, nullptr);

  std::string child = tests::ChildPath("plat_window_child.exe");
  std::wstring line = L"\"" + plat::WindowsPathFromLinux(child) + L"\" serving ipc-ready ipc-done serve";
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"ipc-ready");
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, L"ipc-done");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  HWND theirs = FindWindowW(L"TestChildWindow", nullptr);
  ASSERT_NE(theirs, nullptr);

  // One number per name for the machine, whatever the case.
  UINT registered = RegisterWindowMessageW(L"setuptestmessage");
  EXPECT_GE(registered, 0xC000u);
  EXPECT_EQ(TitleOf(theirs), std::to_wstring(registered));
  EXPECT_NE(RegisterWindowMessageW(L"AnotherMessage"), registered);
  EXPECT_EQ(RegisterWindowMessageW(L"SetupTestMessage"), registered);

  // Sent: the sender waits for the answer, and the receiver knows who sent it.
  EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 21, 0), 42);
  EXPECT_EQ(static_cast<DWORD>(SendMessageW(theirs, WM_USER + 3, 0, 0)), GetCurrentProcessId());
  // The receiver sends back to this window while this thread waits for it.
  EXPECT_EQ(SendMessageW(theirs, WM_USER + 4, reinterpret_cast<WPARAM>(mine), 50), 100);
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(theirs, WM_USER + 1, 4, 0, SMTO_NORMAL, 10000, &result));
  EXPECT_EQ(result, 8u);
  // Posted, and broadcast with the registered number.
  EXPECT_TRUE(PostMessageW(theirs, WM_USER + 2, 7, 0));
  EXPECT_TRUE(TitleBecomes(theirs, L"posted 7"));
  EXPECT_TRUE(PostMessageW(HWND_BROADCAST, registered, 3, 0));
  EXPECT_TRUE(TitleBecomes(theirs, L"broadcast 3"));
  DWORD recipients = BSM_APPLICATIONS;
  EXPECT_GT(BroadcastSystemMessageW(BSF_IGNORECURRENTTASK, &recipients, registered, 4, 0), 0);
  EXPECT_EQ(TitleOf(theirs), L"broadcast 4");  // sent: handled before the call returns
  EXPECT_EQ(BroadcastSystemMessageW(BSF_POSTMESSAGE, &recipients, WM_USER + 2, 5, 0), 0);  // private
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Sent to HWND_BROADCAST: every top-level window of the machine has it before the call returns.
  EXPECT_EQ(SendMessageW(HWND_BROADCAST, registered, 6, 0), 0);
  EXPECT_EQ(TitleOf(theirs), L"broadcast 6");
  result = 1;
  EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, registered, 7, 0, SMTO_ABORTIFHUNG, 10000, &result));
  EXPECT_EQ(TitleOf(theirs), L"broadcast 7");
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(SendNotifyMessageW(HWND_BROADCAST, registered, 8, 0));
  EXPECT_TRUE(TitleBecomes(theirs, L"broadcast 8"));
  // A pointer broadcast stays in this process.
  SendMessageW(HWND_BROADCAST, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"everyone"));
  EXPECT_EQ(TitleOf(mine), L"everyone");
  EXPECT_EQ(TitleOf(theirs), L"broadcast 8");
  // Thread messages reach a thread of the other process by its id.
  DWORD theirPid = 0;
  const DWORD theirThread = GetWindowThreadProcessId(theirs, &theirPid);
  EXPECT_TRUE(PostThreadMessageW(theirThread, WM_USER + 16, 9, 0));
  EXPECT_TRUE(TitleBecomes(theirs, L"thread 9"));
  EXPECT_FALSE(PostThreadMessageW(theirThread, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_USER + 16, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  // WM_COPYDATA's data is copied across.
  std::wstring hello = L"hello";
  COPYDATASTRUCT copy{5, static_cast<DWORD>(hello.size() * sizeof(wchar_t)), hello.data()};
  EXPECT_EQ(SendMessageW(theirs, WM_COPYDATA, reinterpret_cast<WPARAM>(mine), reinterpret_cast<LPARAM>(&copy)),
            static_cast<LRESULT>(5 + hello.size() * sizeof(wchar_t)));
  EXPECT_EQ(TitleOf(theirs), L"hello");
  // A pointer doesn't cross.
  SetLastError(0);
  EXPECT_EQ(SendMessageW(theirs, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(TitleOf(theirs), L"hello");

  // Once the process has died, its window takes nothing.
  SetEvent(done);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 1, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessageW(theirs, WM_USER + 2, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  DestroyWindow(mine);
  for (HANDLE h : {pi.hProcess, pi.hThread, ready, done}) CloseHandle(h);
}

}  // namespace
