// Standard handles and anonymous pipes: descriptor-backed objects that
// ReadFile and WriteFile work on.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "plat/error.h"
#include "plat/handles.h"
#include "win/process.h"

namespace {

using plat::Fail;

// Descriptor 0, 1 or 2 as the program found it; never closed by us.
class StdObject : public plat::FdObject {
 public:
  StdObject(int fd, plat::ObjectKind kind) : fd_(fd), kind_(kind) {}
  int Fd() const override { return fd_; }
  plat::ObjectKind Kind() const override { return kind_; }

 private:
  int fd_;
  plat::ObjectKind kind_;
};

class PipeObject : public plat::FdObject {
 public:
  explicit PipeObject(int fd) : fd_(fd) {}
  ~PipeObject() override { close(fd_); }
  int Fd() const override { return fd_; }
  plat::ObjectKind Kind() const override { return plat::ObjectKind::Pipe; }

 private:
  int fd_;
};

struct StdHandles {
  std::mutex lock;
  bool made[3] = {false, false, false};
  HANDLE handles[3] = {nullptr, nullptr, nullptr};
};

StdHandles& Std() {
  static auto* s = new StdHandles;
  return *s;
}

int StdIndex(DWORD which) {
  if (which == STD_INPUT_HANDLE) return 0;
  if (which == STD_OUTPUT_HANDLE) return 1;
  if (which == STD_ERROR_HANDLE) return 2;
  return -1;
}

HANDLE MakeStdHandle(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;  // no such standard handle
  plat::ObjectKind kind = plat::ObjectKind::Console;
  if (isatty(fd))
    kind = plat::ObjectKind::Console;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    kind = plat::ObjectKind::Pipe;
  else if (S_ISREG(st.st_mode))
    kind = plat::ObjectKind::File;
  return plat::InsertHandle(std::make_shared<StdObject>(fd, kind), true);
}

}  // namespace

extern "C" HANDLE WINAPI GetStdHandle(DWORD which) {
  int index = StdIndex(which);
  if (index < 0) return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  auto& s = Std();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.made[index]) {
    s.handles[index] = MakeStdHandle(index);
    s.made[index] = true;
  }
  return s.handles[index];
}

extern "C" BOOL WINAPI SetStdHandle(DWORD which, HANDLE handle) {
  int index = StdIndex(which);
  if (index < 0) return Fail(ERROR_INVALID_HANDLE, FALSE);
  auto& s = Std();
  std::lock_guard<std::mutex> guard(s.lock);
  s.handles[index] = handle;
  s.made[index] = true;
  return TRUE;
}

extern "C" BOOL WINAPI CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes,
                                  DWORD size) {
  (void)size;  // the kernel's pipe size is the buffer
  if (!readPipe || !writePipe) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return plat::SetLastErrorFromErrno(errno), FALSE;
  bool inherit = attributes && attributes->bInheritHandle;
  *readPipe = plat::InsertHandle(std::make_shared<PipeObject>(fds[0]), inherit);
  *writePipe = plat::InsertHandle(std::make_shared<PipeObject>(fds[1]), inherit);
  return TRUE;
}

extern "C" BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                                     LPDWORD totalBytesAvail, LPDWORD bytesLeftThisMessage) {
  auto obj = plat::LookupHandleAs<plat::FdObject>(pipe);
  if (!obj) return FALSE;
  int fd = obj->Fd();
  struct stat st;
  if (fstat(fd, &st) != 0) return plat::SetLastErrorFromErrno(errno), FALSE;
  if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  int avail = 0;
  if (ioctl(fd, FIONREAD, &avail) != 0) return plat::SetLastErrorFromErrno(errno), FALSE;
  if (avail == 0) {
    // Empty and no writer left: the pipe has ended.
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) && !(p.revents & POLLIN))
      return Fail(ERROR_BROKEN_PIPE, FALSE);
  }
  DWORD copied = 0;
  if (buffer && bufferSize && avail > 0) {
    size_t want = std::min<size_t>(bufferSize, static_cast<size_t>(avail));
    if (S_ISSOCK(st.st_mode)) {
      ssize_t n = recv(fd, buffer, want, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) copied = static_cast<DWORD>(n);
    } else {
      // A pipe can't be read without consuming; tee copies its head into a
      // scratch pipe that we read instead.
      int scratch[2];
      if (pipe2(scratch, O_CLOEXEC | O_NONBLOCK) != 0) return plat::SetLastErrorFromErrno(errno), FALSE;
      ssize_t teed = tee(fd, scratch[1], want, SPLICE_F_NONBLOCK);
      if (teed > 0) {
        ssize_t n = read(scratch[0], buffer, static_cast<size_t>(teed));
        if (n > 0) copied = static_cast<DWORD>(n);
      }
      close(scratch[0]);
      close(scratch[1]);
    }
  }
  if (bytesRead) *bytesRead = copied;
  if (totalBytesAvail) *totalBytesAvail = static_cast<DWORD>(avail);
  if (bytesLeftThisMessage) *bytesLeftThisMessage = 0;
  return TRUE;
}
