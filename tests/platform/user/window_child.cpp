// A program with one visible top-level window, for tests that look at the
// windows of another process. Arguments: the window's title, the name of an
// event to set once the window is there, and the name of an event that ends
// the program (at the latest after a minute); a fourth argument "abandon"
// ends it without destroying its window, as a crash would; "serve" makes it
// answer the messages of the cross-process tests (see ChildProc), with the
// number of a registered message as its title, and shows a thread message
// WM_USER+16 in its title.
#include <unistd.h>

#include <cstring>
#include <string>

#include "plat/strconv.h"
#include "plat/window.h"
#include "windows.h"

namespace {

UINT g_registered = 0;

LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_USER + 1:
      return static_cast<LRESULT>(wParam * 2);
    case WM_USER + 2:
      SetWindowTextW(window, (L"posted " + std::to_wstring(wParam)).c_str());
      return 0;
    case WM_USER + 3: {
      // Who sent it, as the receiver sees it.
      DWORD pid = 0;
      plat::GetMessageSender(&pid, nullptr);
      return InSendMessageEx(nullptr) == ISMEX_SEND ? static_cast<LRESULT>(pid) : 0;
    }
    case WM_USER + 4:  // back to the sender's window while the sender waits
      return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 1, static_cast<WPARAM>(lParam), 0);
    case WM_COPYDATA: {
      auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      SetWindowTextW(window,
                     std::wstring(static_cast<const wchar_t*>(copy->lpData), copy->cbData / sizeof(wchar_t)).c_str());
      return static_cast<LRESULT>(copy->cbData + copy->dwData);
    }
    default:
      if (g_registered && message == g_registered) {
        SetWindowTextW(window, (L"broadcast " + std::to_wstring(wParam)).c_str());
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::wstring title = plat::FromUtf8(argv[1]);
  std::wstring ready = plat::FromUtf8(argv[2]);
  std::wstring done = plat::FromUtf8(argv[3]);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  const bool serve = argc > 4 && std::strcmp(argv[4], "serve") == 0;
  wc.lpfnWndProc = serve ? &ChildProc : &DefWindowProcW;
  wc.lpszClassName = L"TestChildWindow";
  if (!RegisterClassExW(&wc)) return 3;
  HWND window = CreateWindowExW(0, L"TestChildWindow", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 120, 400,
                                300, nullptr, nullptr, nullptr, nullptr);
  if (!window) return 4;
  HANDLE readyEvent = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
  HANDLE doneEvent = CreateEventW(nullptr, TRUE, FALSE, done.c_str());
  if (serve) {
    g_registered = RegisterWindowMessageW(L"SetupTestMessage");
    SetWindowTextW(window, std::to_wstring(g_registered).c_str());
  }
  SetEvent(readyEvent);
  // Keep serving the queue while waiting, as a program with windows does.
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    DWORD r = MsgWaitForMultipleObjects(1, &doneEvent, FALSE, 1000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A thread message from another process shows in the title.
      if (serve && !msg.hwnd && msg.message == WM_USER + 16)
        SetWindowTextW(window, (L"thread " + std::to_wstring(msg.wParam)).c_str());
      DispatchMessageW(&msg);
    }
  }
  if (argc > 4 && std::strcmp(argv[4], "abandon") == 0) _exit(0);
  DestroyWindow(window);
  CloseHandle(readyEvent);
  CloseHandle(doneEvent);
  return 0;
}
