// Messages between the processes of one machine folder. A process with a
// message queue listens on a Unix socket, <machine>/objects/msg/<pid>; a
// message for one of its windows or threads is one request on a connection
// of its own, handled on a thread of the receiver that hands it to the
// window's thread. Only
// numbers cross: a system message whose parameters are pointers is refused,
// except WM_COPYDATA, whose data is copied. Registered message names are
// kept in <machine>/objects/messages, one a line, under a file lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal.h"
#include "plat/casefold.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "windows.h"

namespace plat::user {
namespace {

struct Request {
  uint32_t kind;  // RemoteKind
  uint32_t window;
  uint32_t message;
  uint32_t senderTid;
  uint64_t wParam;
  int64_t lParam;
  int32_t senderPid;
  uint32_t dataSize;  // WM_COPYDATA's bytes that follow
  uint64_t dataTag;   // WM_COPYDATA's dwData
};

struct Reply {
  uint32_t ok;
  uint32_t error;
  int64_t result;
};

constexpr uint32_t kMaxCopyData = 64u << 20;

std::string SocketFolder() { return plat::MachineRoot() + "/objects/msg"; }
std::string SocketPath(int32_t pid) { return SocketFolder() + "/" + std::to_string(pid); }

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Serve(int fd) {
  Request q{};
  Reply r{0, ERROR_INVALID_WINDOW_HANDLE, 0};
  std::vector<char> data;
  if (!ReadAll(fd, &q, sizeof q) || q.dataSize > kMaxCopyData) {
    ::close(fd);
    return;
  }
  data.resize(q.dataSize);
  if (q.dataSize && !ReadAll(fd, data.data(), data.size())) {
    ::close(fd);
    return;
  }
  // The sender is who the kernel says is at the other end, not what it wrote;
  // only the machine's own user may talk to its windows.
  ucred peer{};
  socklen_t peerSize = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return;
  }
  q.senderPid = peer.pid;
  HWND window = ToHwnd(q.window);
  if (q.kind == static_cast<uint32_t>(RemoteKind::PostThread)) {
    // `window` carries the thread id.
    if (PostToThread(q.window, q.message, static_cast<WPARAM>(q.wParam), static_cast<LPARAM>(q.lParam))) {
      r.ok = 1;
      r.error = 0;
    } else {
      r.error = GetLastError();
    }
  } else if (auto w = Local(window)) {
    COPYDATASTRUCT copy{static_cast<ULONG_PTR>(q.dataTag), q.dataSize, data.empty() ? nullptr : data.data()};
    LPARAM lParam = q.message == WM_COPYDATA ? reinterpret_cast<LPARAM>(&copy) : static_cast<LPARAM>(q.lParam);
    LRESULT result = 0;
    if (DeliverFromProcess(static_cast<RemoteKind>(q.kind), w, q.message, static_cast<WPARAM>(q.wParam), lParam,
                           static_cast<DWORD>(q.senderPid), q.senderTid, &result)) {
      r.ok = 1;
      r.error = 0;
      r.result = result;
    } else {
      r.error = GetLastError();
    }
  }
  WriteAll(fd, &r, sizeof r);
  ::close(fd);
}

// The listening socket of this process for its machine folder.
struct Listener {
  std::mutex lock;
  std::string root;  // the machine folder it listens in
  int fd = -1;
};

Listener& TheListener() {
  static auto* l = new Listener;
  return *l;
}

void AcceptLoop(int fd) {
  for (;;) {
    int conn = ::accept(fd, nullptr, nullptr);
    if (conn < 0) {
      if (errno == EINTR) continue;
      return;  // closed: the machine was reset
    }
    std::thread(&Serve, conn).detach();
  }
}

void StopListening() {
  Listener& l = TheListener();
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.fd >= 0) {
    ::shutdown(l.fd, SHUT_RDWR);
    ::close(l.fd);
    ::unlink(SocketPath(SelfPid()).c_str());
  }
  l.fd = -1;
  l.root.clear();
}

}  // namespace

void EnsureListening() {
  static const bool hooked = [] {
    plat::OnMachineReset(&StopListening);
    return true;
  }();
  (void)hooked;
  Listener& l = TheListener();
  const std::string& root = plat::MachineRoot();
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.fd >= 0 && l.root == root) return;
  ::mkdir((root + "/objects").c_str(), 0700);
  ::mkdir(SocketFolder().c_str(), 0700);
  std::string path = SocketPath(SelfPid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return;  // a machine folder too deep for a socket
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(path.c_str());  // left by an earlier process with our id
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return;
  }
  l.fd = fd;
  l.root = root;
  std::thread(&AcceptLoop, fd).detach();
}

namespace {

// One request to a process and its reply; `absent` is the error when the
// process doesn't listen (gone, or never had a queue).
bool Exchange(int32_t pid, const Request& q, const COPYDATASTRUCT* copy, DWORD absent, LRESULT* result) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = SocketPath(pid);
  if (path.size() >= sizeof addr.sun_path) return plat::Fail(absent, false);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return plat::Fail(ERROR_NOT_ENOUGH_MEMORY, false);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return plat::Fail(absent, false);
  }
  Reply r{};
  bool sent = WriteAll(fd, &q, sizeof q) && (!copy || !copy->cbData || WriteAll(fd, copy->lpData, copy->cbData));
  bool answered = sent && ReadAll(fd, &r, sizeof r);
  ::close(fd);
  if (!answered) return plat::Fail(absent, false);
  if (!r.ok) return plat::Fail(r.error, false);
  *result = static_cast<LRESULT>(r.result);
  return true;
}

}  // namespace

bool RemoteCall(RemoteKind kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  int32_t pid;
  {
    Desktop d;
    WindowRecord* r = d.Find(window);
    if (!r) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
    pid = r->pid;
  }
  // Only numbers cross; WM_COPYDATA's data is copied.
  const COPYDATASTRUCT* copy = nullptr;
  if (message == WM_COPYDATA) {
    copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!copy || (copy->cbData && !copy->lpData) || copy->cbData > kMaxCopyData)
      return plat::Fail(ERROR_INVALID_PARAMETER, false);
  } else if (CarriesPointer(message, wParam, lParam)) {
    return plat::Fail(ERROR_ACCESS_DENIED, false);
  }
  Request q{static_cast<uint32_t>(kind),
            ToHandle(window),
            message,
            GetCurrentThreadId(),
            wParam,
            copy ? 0 : static_cast<int64_t>(lParam),
            SelfPid(),
            copy ? copy->cbData : 0,
            copy ? static_cast<uint64_t>(copy->dwData) : 0};
  return Exchange(pid, q, copy, ERROR_INVALID_WINDOW_HANDLE, result);
}

bool RemotePostThread(DWORD tid, UINT message, WPARAM wParam, LPARAM lParam) {
  // The process a thread id belongs to, as the kernel tells it.
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  int32_t pid = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Tgid:", 0) == 0) pid = std::atoi(line.c_str() + 5);
  if (pid <= 0 || pid == SelfPid()) return plat::Fail(ERROR_INVALID_THREAD_ID, false);
  Request q{static_cast<uint32_t>(RemoteKind::PostThread),
            tid,
            message,
            GetCurrentThreadId(),
            wParam,
            static_cast<int64_t>(lParam),
            SelfPid(),
            0,
            0};
  LRESULT ignored = 0;
  return Exchange(pid, q, nullptr, ERROR_INVALID_THREAD_ID, &ignored);
}

std::vector<HWND> OtherProcessesTopLevels() {
  std::vector<HWND> out;
  Desktop d;
  for (WindowRecord* r : d.Children(Desktop::DesktopHandle()))
    if (r->pid != SelfPid()) out.push_back(ToHwnd(r->handle));
  return out;
}

}  // namespace plat::user

extern "C" UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) return plat::Fail(ERROR_INVALID_PARAMETER, 0u);
  std::string folder = plat::MachineRoot() + "/objects";
  ::mkdir(folder.c_str(), 0700);
  int fd = ::open((folder + "/messages").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return plat::Fail(ERROR_ACCESS_DENIED, 0u);
  ::flock(fd, LOCK_EX);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
  // Names compare without case; the line number gives the message.
  std::wstring wanted = plat::Upcase(name);
  UINT index = 0;
  bool found = false;
  for (size_t start = 0; start < all.size(); ++index) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    if (plat::Upcase(plat::FromUtf8(all.substr(start, end - start))) == wanted) {
      found = true;
      break;
    }
    start = end + 1;
  }
  UINT result = 0;
  if (found) {
    result = 0xC000 + index;
  } else if (index < 0x3FFF) {
    std::string line = plat::ToUtf8(name) + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) result = 0xC000 + index;
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return result ? result : plat::Fail(ERROR_NOT_ENOUGH_MEMORY, 0u);
}
