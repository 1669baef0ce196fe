// The kernel-object handle table shared by every platform area.
//
// A HANDLE is an index into one process-wide table (a multiple of 4, as on
// Windows). Each entry holds a reference to a KernelObject; closing the last
// handle of an object releases it. Areas derive their objects (files,
// events, threads, processes, ...) from KernelObject, and waitable ones from
// Waitable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "win/types.h"

namespace plat {

enum class ObjectKind {
  File,
  Pipe,
  Console,
  FindFile,
  Event,
  Mutex,
  Semaphore,
  Thread,
  Process,
  Token,
  Timer,
  FileMapping,
  Update,  // resource update handle
  Other,
};

class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  virtual ~KernelObject() = default;
  virtual ObjectKind Kind() const = 0;
  // Called when a handle to the object is closed (the object may live on
  // through other handles or references).
  virtual void OnHandleClosed() {}
};

// An object that WaitForSingleObject and WaitForMultipleObjects can wait on.
// Its state is read and changed under WaitLock(); whoever changes it calls
// NotifyWaiters() afterwards.
class Waitable : public KernelObject {
 public:
  // Whether a wait by the given thread would be satisfied now.
  virtual bool IsSignaledFor(DWORD threadId) const = 0;
  // Takes the signal once a wait is satisfied (auto-reset event, semaphore
  // count, mutex ownership). Returns true when the wait ended by abandonment.
  virtual bool Acquire(DWORD threadId) { return false; }
  // Objects whose state can change in another process are polled by waits.
  virtual bool IsShared() const { return false; }
};

// An object backed by a Linux file descriptor (files, pipes, the console).
// ReadFile, WriteFile and FlushFileBuffers work on any of them; the object
// owns the descriptor.
class FdObject : public KernelObject {
 public:
  virtual int Fd() const = 0;
  // The descriptor is about to be shared with a child process.
  virtual void BeforeSharing() {}
};

std::mutex& WaitLock();
void NotifyWaiters();
// Waits on the waiter condition until notified or until the deadline.
// The lock must be WaitLock().
void WaitForNotify(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* deadline);

// Inserts an object and returns its new handle.
void SetInvalidHandleError();

HANDLE InsertHandle(std::shared_ptr<KernelObject> object, bool inheritable = false);
// The object behind a handle, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
  auto obj = LookupHandle(h);
  auto typed = std::dynamic_pointer_cast<T>(obj);
  if (!typed) {
    SetInvalidHandleError();
  }
  return typed;
}
bool IsHandleInheritable(HANDLE h);
// Every live handle with its object (for handle inheritance by children).
void ForEachHandle(const std::function<void(HANDLE, const std::shared_ptr<KernelObject>&, bool inheritable)>& f);

// Pseudo handles of the current process and thread.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

// Resolvers for the pseudo handles, registered by the thread and process
// areas so that LookupHandle can answer them; a null argument leaves that
// resolver as it was.
using PseudoResolver = std::shared_ptr<KernelObject> (*)();
void SetPseudoHandleResolvers(PseudoResolver process, PseudoResolver thread);

}  // namespace plat
