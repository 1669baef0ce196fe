// Shared between the files of the thread area.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "plat/handles.h"
#include "win/sync.h"

namespace plat::threads {

enum class Take { No, Yes, Abandoned };

// Our own waitable objects. The wait loop takes them one by one under
// WaitLock() and, when a wait-all fails on a later object, gives back what it
// took, so that a wait-all acquires all objects at once or none.
class SyncObject : public Waitable {
 public:
  // Under WaitLock(): takes the object for the calling thread if it is
  // signalled. `ticket` orders this wait against PulseEvent.
  virtual Take TryTake(DWORD threadId, uint64_t ticket) = 0;
  // Under WaitLock(): gives back what TryTake took.
  virtual void Untake(DWORD threadId, Take how) = 0;

  bool Acquire(DWORD threadId) override { return TryTake(threadId, 0) == Take::Abandoned; }
};

// Mutexes, local or shared: the thread that ends while owning one abandons it.
class MutexBase : public SyncObject {
 public:
  ObjectKind Kind() const override { return ObjectKind::Mutex; }
  // Under WaitLock(), on the owning thread as it ends.
  virtual void AbandonBy(DWORD threadId) = 0;
  // Releases one level of ownership; false with ERROR_NOT_OWNER when the
  // thread does not own it.
  virtual bool Release(DWORD threadId) = 0;
};

class EventBase : public SyncObject {
 public:
  ObjectKind Kind() const override { return ObjectKind::Event; }
  virtual void Set() = 0;
  virtual void Reset() = 0;
  virtual void Pulse() = 0;

 protected:
  // A pulse releases the waits that began before it: all of them for a
  // manual-reset event, one for an auto-reset event. Both under WaitLock().
  void ArmPulse(bool manual);
  bool TakePulse(uint64_t ticket);

 private:
  uint64_t pulseTicket_ = 0;
  int pulseTokens_ = 0;  // -1: every earlier wait
};

class SemaphoreBase : public SyncObject {
 public:
  ObjectKind Kind() const override { return ObjectKind::Semaphore; }
  // Adds to the count; false with ERROR_TOO_MANY_POSTS beyond the maximum.
  virtual bool Release(LONG count, LONG* previous) = 0;
};

// The calling thread's cached Linux thread id.
DWORD CurrentTid();
// Registers the pseudo-handle resolver; called by every entry point that
// may meet the thread pseudo handle.
void EnsureThreadsInit();
// The calling thread's list of owned mutexes, kept alive while owned (a
// shared mutex's lock must stay mapped while a thread holds it).
void NoteOwned(const std::shared_ptr<MutexBase>& mutex);
void NoteReleased(const MutexBase* mutex);

// A new wait's ticket; PulseEvent releases only waits that began before it.
uint64_t NextWaitTicket();
uint64_t CurrentWaitTicket();

// Named objects shared through the machine folder.
enum class NamedKind : uint32_t { Event = 1, Mutex = 2, Semaphore = 3 };
struct NamedInit {
  bool manualReset = false;
  bool initialState = false;
  LONG initialCount = 0;
  LONG maximumCount = 0;
};
// Creates (create = true) or opens a named object. Sets `existed`; on
// failure returns null with the last error set.
std::shared_ptr<SyncObject> OpenNamed(NamedKind kind, const wchar_t* name, bool create, const NamedInit& init,
                                      bool& existed);

}  // namespace plat::threads
