// Process objects: the children we start and this process itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/process.h"
#include "win/process.h"

namespace plat::process {
namespace {

std::mutex& ChildrenLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<pid_t, std::weak_ptr<ProcessObject>>& Children() {
  static auto* c = new std::map<pid_t, std::weak_ptr<ProcessObject>>;
  return *c;
}

}  // namespace

std::shared_ptr<ProcessObject> CurrentProcess() {
  // Created once; a forked child of ours would need its own, but programs on
  // the platform only fork to exec.
  static auto* self = new std::shared_ptr<ProcessObject>(std::make_shared<ProcessObject>(getpid(), true));
  return *self;
}

std::shared_ptr<ProcessObject> FindChild(pid_t pid) {
  std::lock_guard<std::mutex> guard(ChildrenLock());
  auto it = Children().find(pid);
  if (it == Children().end()) return nullptr;
  return it->second.lock();
}

void ProcessObject::StartReaper(int exitPipe) {
  {
    std::lock_guard<std::mutex> guard(ChildrenLock());
    auto& children = Children();
    for (auto it = children.begin(); it != children.end();) it = it->second.expired() ? children.erase(it) : std::next(it);
    children[pid_] = std::static_pointer_cast<ProcessObject>(shared_from_this());
  }
  auto self = std::static_pointer_cast<ProcessObject>(shared_from_this());
  std::thread([self, exitPipe] { self->Reap(exitPipe); }).detach();
}

void ProcessObject::Reap(int exitPipe) {
  // Wait without reaping, so that the pid stays ours until the state is set
  // and TerminateProcess can never signal a stranger.
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (rc < 0 && errno == EINTR);

  uint32_t full = 0;
  bool haveFull = false;
  if (exitPipe >= 0) {
    unsigned char bytes[4];
    ssize_t n;
    do {
      n = read(exitPipe, bytes, sizeof bytes);
    } while (n < 0 && errno == EINTR);
    if (n == 4) {
      full = bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
      haveFull = true;
    }
    close(exitPipe);
  }

  {
    std::lock_guard<std::mutex> kill(killLock_);
    DWORD code;
    if (rc < 0) {
      // Reaped elsewhere (SIGCHLD ignored): only the child's own word is left.
      code = haveFull ? full : 0;
    } else if (info.si_code == CLD_EXITED) {
      auto status = static_cast<uint32_t>(info.si_status) & 0xff;
      code = haveFull && (full & 0xff) == status ? full : status;
    } else if (terminated_ && info.si_status == SIGKILL) {
      code = terminateCode_;
    } else {
      code = ExitCodeForSignal(info.si_status);
    }
    {
      std::lock_guard<std::mutex> wait(WaitLock());
      exited_ = true;
      exitCode_ = code;
    }
    if (rc == 0) {
      int status;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    released_ = true;
  }
  NotifyWaiters();
  std::lock_guard<std::mutex> guard(ChildrenLock());
  auto it = Children().find(pid_);
  // Keep the entry while handles are open (OpenProcess by id still works).
  if (it != Children().end() && it->second.expired()) Children().erase(it);
}

void ProcessObject::StartWatcher(int pidfd, std::string record) {
  auto self = std::static_pointer_cast<ProcessObject>(shared_from_this());
  std::thread([self, pidfd, record] {
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      close(pidfd);
    } else {
      // Without pidfds: until the id is gone or only a zombie is left.
      for (;;) {
        std::ifstream stat("/proc/" + std::to_string(self->pid_) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t paren = text.rfind(')');
        if (!stat || paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // The process wrote its code when it ended through its platform layer;
    // one killed from outside left nothing.
    DWORD code = 1;
    unsigned char bytes[4];
    std::ifstream in(record, std::ios::binary);
    if (in.read(reinterpret_cast<char*>(bytes), 4))
      code = bytes[0] | (DWORD{bytes[1]} << 8) | (DWORD{bytes[2]} << 16) | (DWORD{bytes[3]} << 24);
    in.close();
    unlink(record.c_str());
    {
      std::lock_guard<std::mutex> wait(WaitLock());
      self->exited_ = true;
      self->exitCode_ = code;
    }
    plat::NotifyWaiters();
  }).detach();
}

bool ProcessObject::Terminate(DWORD code) {
  std::lock_guard<std::mutex> guard(killLock_);
  if (released_) return false;
  {
    std::lock_guard<std::mutex> wait(WaitLock());
    if (exited_) return false;
  }
  terminated_ = true;
  terminateCode_ = code;
  kill(pid_, SIGKILL);
  return true;
}

}  // namespace plat::process

namespace plat {

std::shared_ptr<KernelObject> CurrentProcessObject() { return process::CurrentProcess(); }

DWORD ExitCodeForSignal(int signal) {
  switch (signal) {
    case SIGSEGV: return STATUS_ACCESS_VIOLATION;
    case SIGBUS: return STATUS_IN_PAGE_ERROR;
    case SIGILL: return STATUS_ILLEGAL_INSTRUCTION;
    case SIGFPE: return STATUS_INTEGER_DIVIDE_BY_ZERO;
    case SIGTRAP: return STATUS_BREAKPOINT;
    case SIGABRT: return 3;  // what abort() leaves on Windows
    case SIGINT: return STATUS_CONTROL_C_EXIT;
    default: return 1;  // killed from outside, as by TerminateProcess(h, 1)
  }
}

}  // namespace plat

using plat::Fail;
using plat::process::ProcessObject;

namespace {

std::shared_ptr<ProcessObject> ProcessFromHandle(HANDLE h) {
  auto obj = plat::LookupHandle(h);
  if (!obj) return nullptr;
  auto process = std::dynamic_pointer_cast<ProcessObject>(obj);
  if (!process) plat::SetInvalidHandleError();
  return process;
}

}  // namespace

extern "C" BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto p = ProcessFromHandle(process);
  if (!p) return FALSE;
  if (!exitCode) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(plat::WaitLock());
  *exitCode = p->ExitCode();
  return TRUE;
}

extern "C" BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
  auto p = ProcessFromHandle(process);
  if (!p) return FALSE;
  if (p->IsCurrent()) {
    plat::WriteExitRecord(exitCode);
    plat::WriteExitCodeToParent(exitCode);
    _exit(static_cast<int>(exitCode & 0xff));
  }
  if (!p->Terminate(exitCode)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  return TRUE;
}

namespace {

// A variable of a process's initial environment ("" when absent).
std::string InitialVariable(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string prefix = name + "=";
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  return std::string();
}

// Another running process of this machine folder, watched to its end.
std::shared_ptr<ProcessObject> OpenOtherProcess(pid_t pid) {
  if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) return nullptr;
  const char* ours = std::getenv("SETUP_MACHINE");
  if (InitialVariable(pid, "SETUP_MACHINE") != (ours ? ours : "")) return nullptr;
  // The record first, so that an end after the check still leaves its code.
  const std::string folder = plat::MachineRoot() + "/processes";
  mkdir(folder.c_str(), 0777);
  const std::string record = folder + "/" + std::to_string(pid) + ".exit";
  int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  close(fd);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0 && errno == ESRCH) {
    unlink(record.c_str());
    return nullptr;
  }
  auto p = std::make_shared<ProcessObject>(pid, false);
  char link[4096];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link, sizeof link - 1);
  if (n > 0) p->SetImage(std::string(link, static_cast<size_t>(n)));
  p->SetCreator(static_cast<pid_t>(std::strtol(InitialVariable(pid, plat::kCreatorVariable).c_str(), nullptr, 10)));
  p->StartWatcher(pidfd, record);
  return p;
}

}  // namespace

extern "C" HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) {
  (void)desiredAccess;
  std::shared_ptr<ProcessObject> p;
  if (processId != 0 && static_cast<pid_t>(processId) == getpid())
    p = plat::process::CurrentProcess();
  else if (processId != 0)
    p = plat::process::FindChild(static_cast<pid_t>(processId));
  if (!p && processId != 0) p = OpenOtherProcess(static_cast<pid_t>(processId));
  if (!p) return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  return plat::InsertHandle(p, inheritHandle != FALSE);
}

extern "C" BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, PDWORD size) {
  if (flags != 0 || !name || !size) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::wstring path;
  if (process == plat::CurrentProcessPseudoHandle()) {
    path = plat::process::ProgramPath();
  } else {
    auto p = ProcessFromHandle(process);
    if (!p) return FALSE;
    if (p->IsCurrent()) {
      path = plat::process::ProgramPath();
    } else {
      if (p->Image().empty()) return Fail(ERROR_ACCESS_DENIED, FALSE);
      path = plat::WindowsPathFromLinux(p->Image());
    }
  }
  if (path.size() >= *size) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::copy(path.begin(), path.end(), name);
  name[path.size()] = 0;
  *size = static_cast<DWORD>(path.size());
  return TRUE;
}

extern "C" NTSTATUS WINAPI NtQueryInformationProcess(HANDLE process, PROCESSINFOCLASS infoClass, PVOID info,
                                                     ULONG length, PULONG returned) {
  constexpr NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
  constexpr NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
  constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
  if (infoClass != ProcessBasicInformation) return kInvalidInfoClass;
  if (!info || length < sizeof(PROCESS_BASIC_INFORMATION)) return kLengthMismatch;
  std::shared_ptr<ProcessObject> p =
      process == plat::CurrentProcessPseudoHandle() ? plat::process::CurrentProcess() : ProcessFromHandle(process);
  if (!p) return kInvalidHandle;
  auto* out = static_cast<PROCESS_BASIC_INFORMATION*>(info);
  *out = PROCESS_BASIC_INFORMATION{};
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    out->ExitStatus = static_cast<NTSTATUS>(p->ExitCode());
  }
  out->UniqueProcessId = static_cast<ULONG_PTR>(p->Pid());
  out->InheritedFromUniqueProcessId =
      static_cast<ULONG_PTR>(p->IsCurrent() ? plat::process::g_creator : p->Creator());
  if (returned) *returned = sizeof(PROCESS_BASIC_INFORMATION);
  return 0;
}

extern "C" DWORD WINAPI GetProcessId(HANDLE process) {
  auto p = ProcessFromHandle(process);
  if (!p) return 0;
  return static_cast<DWORD>(p->Pid());
}

extern "C" HANDLE WINAPI GetCurrentProcess() { return plat::CurrentProcessPseudoHandle(); }

extern "C" void WINAPI ExitProcess(UINT exitCode) {
  // exit() runs the on_exit hook that hands the whole code to a platform parent.
  std::exit(static_cast<int>(exitCode));
}

extern "C" DWORD WINAPI WaitForInputIdle(HANDLE process, DWORD milliseconds) {
  (void)milliseconds;
  // No child has a message queue we could watch: it counts as idle at once.
  if (!ProcessFromHandle(process)) return 0xFFFFFFFF;  // WAIT_FAILED
  return 0;
}
