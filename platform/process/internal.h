// Shared inside the process area only.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "plat/handles.h"
#include "win/types.h"

namespace plat::process {

// A process: a child we started, or this process itself.
class ProcessObject : public Waitable {
 public:
  ProcessObject(pid_t pid, bool current) : pid_(pid), current_(current) {}
  ObjectKind Kind() const override { return ObjectKind::Process; }
  bool IsSignaledFor(DWORD) const override { return exited_; }

  pid_t Pid() const { return pid_; }
  bool IsCurrent() const { return current_; }
  // Under WaitLock().
  bool Exited() const { return exited_; }
  DWORD ExitCode() const { return exited_ ? exitCode_ : 259; }

  // Waits for the child in its own thread; takes the exit-code pipe.
  void StartReaper(int exitPipe);
  // Another process of the machine opened by id: watched through its pidfd
  // (or by polling without one); its exit code from its record file.
  void StartWatcher(int pidfd, std::string record);
  // Kills the child with the code given; false when it has already ended.
  bool Terminate(DWORD code);
  // The program's Linux path, and the process that started it (0 unknown).
  const std::string& Image() const { return image_; }
  void SetImage(std::string image) { image_ = std::move(image); }
  pid_t Creator() const { return creator_; }
  void SetCreator(pid_t creator) { creator_ = creator; }
  // Started with CREATE_NEW_PROCESS_GROUP: its pid is its group's id.
  bool LeadsGroup() const { return leadsGroup_; }
  void SetLeadsGroup(bool leads) { leadsGroup_ = leads; }

 private:
  void Reap(int exitPipe);

  const pid_t pid_;
  const bool current_;
  std::string image_;
  pid_t creator_ = 0;
  bool leadsGroup_ = false;
  bool exited_ = false;     // under WaitLock()
  DWORD exitCode_ = 259;    // under WaitLock()
  std::mutex killLock_;     // orders kill() before the child's pid is released
  bool released_ = false;   // under killLock_: the pid was reaped
  bool terminated_ = false;  // under killLock_
  DWORD terminateCode_ = 0;  // under killLock_
};

// The child thread's handle: signalled with its process.
class ChildThreadObject : public Waitable {
 public:
  explicit ChildThreadObject(std::shared_ptr<ProcessObject> process) : process_(std::move(process)) {}
  ObjectKind Kind() const override { return ObjectKind::Thread; }
  bool IsSignaledFor(DWORD tid) const override { return process_->IsSignaledFor(tid); }
  const std::shared_ptr<ProcessObject>& Process() const { return process_; }

 private:
  std::shared_ptr<ProcessObject> process_;
};

std::shared_ptr<ProcessObject> CurrentProcess();
// The process that started this one, when a platform parent did (else 0).
extern pid_t g_creator;
// A child we started and that still has a handle or is still running.
std::shared_ptr<ProcessObject> FindChild(pid_t pid);

// Whether the process token holds SeShutdownPrivilege enabled.
bool ShutdownPrivilegeEnabled();

// Windows path of this program's folder (no trailing backslash).
std::wstring ProgramFolder();
// Windows path of this program.
std::wstring ProgramPath();

}  // namespace plat::process
