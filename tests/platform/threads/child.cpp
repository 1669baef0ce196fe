// A second process for the named-object tests:
//   plat_threads_child hold-and-die <mutex>   takes the mutex and ends without releasing it
//   plat_threads_child try-mutex <mutex>      exit 0 owned, 1 time-out, 2 abandoned, 3 failure
//   plat_threads_child set-event <event>      sets an existing event
#include <unistd.h>

#include <cstring>
#include <string>

#include "windows.h"

int main(int argc, char** argv) {
  if (argc != 3) return 3;
  std::string command = argv[1];
  std::wstring name(argv[2], argv[2] + std::strlen(argv[2]));
  if (command == "hold-and-die") {
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!m || WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 3;
    _exit(0);
  }
  if (command == "try-mutex") {
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!m) return 3;
    DWORD r = WaitForSingleObject(m, 0);
    return r == WAIT_OBJECT_0 ? 0 : r == WAIT_TIMEOUT ? 1 : r == WAIT_ABANDONED_0 ? 2 : 3;
  }
  if (command == "set-event") {
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!e || !SetEvent(e)) return 3;
    CloseHandle(e);
    return 0;
  }
  return 3;
}
