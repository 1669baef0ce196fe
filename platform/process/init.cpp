// Start-up of every program on the platform: takes what a platform parent
// handed down (the Windows command line, the exit-code descriptor) out of the
// environment, and registers the current-process pseudo handle.
//
// The library's CMake forces this object into every program that links it,
// since a program may use nothing else of the area and still owe its parent
// its full exit code.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "plat/machine.h"
#include "plat/process.h"

extern "C" {
// Referenced by the link options of plat_process.
extern const int plat_process_init_anchor;
const int plat_process_init_anchor = 1;
}

namespace plat::process {

// The command line a platform parent passed (UTF-8), or null.
const char* g_inheritedCommandLine = nullptr;
pid_t g_creator = 0;

namespace {

std::atomic<int> g_exitFd{-1};
std::atomic<bool> g_exitRecorded{false};

void OnExit(int status, void*) {
  WriteExitRecord(static_cast<DWORD>(status));
  WriteExitCodeToParent(static_cast<DWORD>(status));
}

std::shared_ptr<KernelObject> ResolveCurrentProcess() { return CurrentProcessObject(); }

__attribute__((constructor(105))) void InitProcessArea() {
  // A write to a pipe nobody reads fails with an error, as on Windows,
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  if (const char* line = std::getenv(kCommandLineVariable)) {
    g_inheritedCommandLine = strdup(line);
    unsetenv(kCommandLineVariable);
  }
  if (const char* fdText = std::getenv(kExitFdVariable)) {
    char* end = nullptr;
    errno = 0;
    long fd = std::strtol(fdText, &end, 10);
    if (errno == 0 && end != fdText && *end == '\0' && fd > 2 && fd < 1 << 20 &&
        fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
      // Our own children get descriptors of their own, not this one.
      fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
      g_exitFd.store(static_cast<int>(fd));
    }
    unsetenv(kExitFdVariable);
  }
  if (const char* creator = std::getenv(kCreatorVariable)) {
    g_creator = static_cast<pid_t>(std::strtol(creator, nullptr, 10));
    unsetenv(kCreatorVariable);
  }
  on_exit(&OnExit, nullptr);
  SetPseudoHandleResolvers(&ResolveCurrentProcess, nullptr);
}

}  // namespace
}  // namespace plat::process

namespace plat {

namespace {

void WriteCode(int fd, DWORD code) {
  unsigned char bytes[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                            static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
  ssize_t n;
  do {
    n = write(fd, bytes, sizeof bytes);
  } while (n < 0 && errno == EINTR);
  close(fd);
}

}  // namespace

void WriteExitRecord(DWORD code) {
  if (!process::g_exitRecorded.exchange(true)) {
    char record[4096];
    const std::string& root = MachineRoot();
    if (std::snprintf(record, sizeof record, "%s/processes/%d.exit", root.c_str(), static_cast<int>(getpid())) <
        static_cast<int>(sizeof record)) {
      int fd = open(record, O_WRONLY | O_CLOEXEC);
      if (fd >= 0) WriteCode(fd, code);
    }
  }
}

void WriteExitCodeToParent(DWORD code) {
  int fd = process::g_exitFd.exchange(-1);
  if (fd >= 0) WriteCode(fd, code);
}

}  // namespace plat
