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
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  if (mode == "sleep") {
    for (;;) pause();
  }
  return 2;
}
