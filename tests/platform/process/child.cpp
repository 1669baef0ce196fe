// A program on the platform that tests start with CreateProcessW.
//   child exit N          returns N from main
//   child exitprocess N   ExitProcess(N)
//   child args            prints each argument as [arg] on its own line
//   child cmdline         prints GetCommandLineW
//   child print TEXT      writes TEXT to standard output and "err" to standard error
//   child cat             copies standard input to standard output
//   child env NAME        prints NAME=value or NAME unset
//   child cwd             prints SETUP_CWD and the Linux current directory
//   child sleep           sleeps until killed
//   child spawn PATH N    starts "child waitfile PATH N", writes its id to
//                         PATH.id and returns 0
//   child waitfile PATH N waits until the Windows file PATH exists, then
//                         ExitProcess(N)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/process.h"
#include "plat/strconv.h"
#include "win/process.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "exit" && argc > 2) return static_cast<int>(std::strtoul(argv[2], nullptr, 0));
  if (mode == "exitprocess" && argc > 2) ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)));
  if (mode == "args") {
    for (int i = 0; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (mode == "cmdline") {
    std::printf("%s\n", plat::ToUtf8(GetCommandLineW()).c_str());
    return 0;
  }
  if (mode == "print" && argc > 2) {
    std::fputs(argv[2], stdout);
    std::fflush(stdout);
    std::fputs("err", stderr);
    return 0;
  }
  if (mode == "cat") {
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0) fwrite(buf, 1, static_cast<size_t>(n), stdout);
    return 0;
  }
  if (mode == "env" && argc > 2) {
    const char* v = std::getenv(argv[2]);
    if (v)
      std::printf("%s=%s\n", argv[2], v);
    else
      std::printf("%s unset\n", argv[2]);
    return 0;
  }
  if (mode == "cwd") {
    const char* v = std::getenv("SETUP_CWD");
    char buf[4096];
    std::printf("%s\n%s\n", v ? v : "", getcwd(buf, sizeof buf) ? buf : "");
    wchar_t windows[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, windows);
    std::printf("%s\n", n ? plat::ToUtf8(windows).c_str() : "failed");
    return 0;
  }
  if (mode == "spawn" && argc > 3) {
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring line = plat::BuildCommandLine({self, L"waitfile", plat::FromUtf8(argv[2]), plat::FromUtf8(argv[3])});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::string id = std::to_string(pi.dwProcessId);
    HANDLE file = CreateFileW((plat::FromUtf8(argv[2]) + L".id").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
  }
  if (mode == "waitfile" && argc > 3) {
    const std::wstring path = plat::FromUtf8(argv[2]);
    for (int i = 0; i < 6000 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    ExitProcess(static_cast<UINT>(std::strtoul(argv[3], nullptr, 0)));
  }
  if (mode == "sleep") {
    for (;;) pause();
  }
  return 2;
}
