// A program with one visible top-level window, for tests that look at the
// windows of another process. Arguments: the window's title, the name of an
// event to set once the window is there, and the name of an event that ends
// the program (at the latest after a minute); a fourth argument "abandon"
// ends it without destroying its window, as a crash would.
#include <unistd.h>

#include <cstring>
#include <string>

#include "plat/strconv.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::wstring title = plat::FromUtf8(argv[1]);
  std::wstring ready = plat::FromUtf8(argv[2]);
  std::wstring done = plat::FromUtf8(argv[3]);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &DefWindowProcW;
  wc.lpszClassName = L"TestChildWindow";
  if (!RegisterClassExW(&wc)) return 3;
  HWND window = CreateWindowExW(0, L"TestChildWindow", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 120,
                                400, 300, nullptr, nullptr, nullptr, nullptr);
  if (!window) return 4;
  HANDLE readyEvent = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
  HANDLE doneEvent = CreateEventW(nullptr, TRUE, FALSE, done.c_str());
  SetEvent(readyEvent);
  // Keep serving the queue while waiting, as a program with windows does.
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    DWORD r = MsgWaitForMultipleObjects(1, &doneEvent, FALSE, 1000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  if (argc > 4 && std::strcmp(argv[4], "abandon") == 0) _exit(0);
  DestroyWindow(window);
  CloseHandle(readyEvent);
  CloseHandle(doneEvent);
  return 0;
}
