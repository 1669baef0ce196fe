// Events, mutexes and semaphores: the unnamed ones live in this process, the
// named ones in the machine folder (named.cpp).
#include <mutex>

#include "internal.h"
#include "plat/error.h"
#include "win/core.h"

namespace plat::threads {
void EventBase::ArmPulse(bool manual) {
  pulseTicket_ = CurrentWaitTicket();
  pulseTokens_ = manual ? -1 : 1;
}

bool EventBase::TakePulse(uint64_t ticket) {
  if (pulseTokens_ == 0 || ticket == 0 || ticket > pulseTicket_) return false;
  if (pulseTokens_ > 0) --pulseTokens_;
  return true;
}

namespace {

class LocalEvent : public EventBase {
 public:
  LocalEvent(bool manual, bool initial) : manual_(manual), signaled_(initial) {}

  bool IsSignaledFor(DWORD) const override { return signaled_; }
  Take TryTake(DWORD, uint64_t ticket) override {
    if (signaled_) {
      if (!manual_) signaled_ = false;
      return Take::Yes;
    }
    return TakePulse(ticket) ? Take::Yes : Take::No;
  }
  void Untake(DWORD, Take) override {
    if (!manual_) signaled_ = true;
  }
  void Set() override {
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      signaled_ = true;
    }
    NotifyWaiters();
  }
  void Reset() override {
    std::lock_guard<std::mutex> guard(WaitLock());
    signaled_ = false;
  }
  void Pulse() override {
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      signaled_ = false;
      ArmPulse(manual_);
    }
    NotifyWaiters();
  }

 private:
  const bool manual_;
  bool signaled_;
};

class LocalMutex : public MutexBase {
 public:
  bool IsSignaledFor(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
  Take TryTake(DWORD threadId, uint64_t) override {
    if (owner_ == threadId) {
      ++count_;
      return Take::Yes;
    }
    if (owner_ != 0) return Take::No;
    owner_ = threadId;
    count_ = 1;
    NoteOwned(std::static_pointer_cast<MutexBase>(shared_from_this()));
    if (abandoned_) {
      abandoned_ = false;
      return Take::Abandoned;
    }
    return Take::Yes;
  }
  void Untake(DWORD threadId, Take how) override {
    if (owner_ != threadId) return;
    if (--count_ == 0) {
      owner_ = 0;
      abandoned_ = how == Take::Abandoned;
      NoteReleased(this);
    }
  }
  void AbandonBy(DWORD threadId) override {
    if (owner_ != threadId) return;
    owner_ = 0;
    count_ = 0;
    abandoned_ = true;
  }
  bool Release(DWORD threadId) override {
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      if (owner_ != threadId) return Fail(ERROR_NOT_OWNER, false);
      if (--count_ != 0) return true;
      owner_ = 0;
      NoteReleased(this);
    }
    NotifyWaiters();
    return true;
  }

 private:
  DWORD owner_ = 0;
  DWORD count_ = 0;
  bool abandoned_ = false;
};

class LocalSemaphore : public SemaphoreBase {
 public:
  LocalSemaphore(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}
  bool IsSignaledFor(DWORD) const override { return count_ > 0; }
  Take TryTake(DWORD, uint64_t) override {
    if (count_ == 0) return Take::No;
    --count_;
    return Take::Yes;
  }
  void Untake(DWORD, Take) override { ++count_; }
  bool Release(LONG count, LONG* previous) override {
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      if (count > max_ - count_) return Fail(ERROR_TOO_MANY_POSTS, false);
      if (previous) *previous = count_;
      count_ += count;
    }
    NotifyWaiters();
    return true;
  }

 private:
  LONG count_;
  const LONG max_;
};

bool Inherit(LPSECURITY_ATTRIBUTES attributes) { return attributes && attributes->bInheritHandle; }

bool IsNamed(LPCWSTR name) { return name && *name; }

// The handle of a named object, with ERROR_ALREADY_EXISTS when it was there
// before, else a cleared last error.
HANDLE NamedHandle(const std::shared_ptr<SyncObject>& object, bool existed, bool inherit) {
  if (!object) return nullptr;
  HANDLE h = InsertHandle(object, inherit);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE MakeEvent(LPSECURITY_ATTRIBUTES attributes, bool manual, bool initial, LPCWSTR name) {
  EnsureThreadsInit();
  if (!IsNamed(name)) {
    HANDLE h = InsertHandle(std::make_shared<LocalEvent>(manual, initial), Inherit(attributes));
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  NamedInit init;
  init.manualReset = manual;
  init.initialState = initial;
  bool existed = false;
  auto object = OpenNamed(NamedKind::Event, name, true, init, existed);
  return NamedHandle(object, existed, Inherit(attributes));
}

HANDLE MakeMutex(LPSECURITY_ATTRIBUTES attributes, bool owned, LPCWSTR name) {
  EnsureThreadsInit();
  std::shared_ptr<SyncObject> object;
  bool existed = false;
  if (!IsNamed(name)) {
    object = std::make_shared<LocalMutex>();
  } else {
    object = OpenNamed(NamedKind::Mutex, name, true, NamedInit{}, existed);
    if (!object) return nullptr;
  }
  // Ownership at creation only for the creator; an existing mutex is
  // opened as it is.
  if (owned && !existed) {
    std::lock_guard<std::mutex> guard(WaitLock());
    object->TryTake(CurrentTid(), 0);
  }
  return NamedHandle(object, existed, Inherit(attributes));
}

HANDLE OpenExisting(NamedKind kind, BOOL inherit, LPCWSTR name) {
  EnsureThreadsInit();
  if (!name) return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  if (!*name) return Fail(ERROR_FILE_NOT_FOUND, HANDLE(nullptr));
  bool existed = false;
  auto object = OpenNamed(kind, name, false, NamedInit{}, existed);
  if (!object) return nullptr;
  HANDLE h = InsertHandle(object, inherit != FALSE);
  SetLastError(ERROR_SUCCESS);
  return h;
}

template <typename T>
std::shared_ptr<T> ObjectAs(HANDLE h) {
  EnsureThreadsInit();
  return LookupHandleAs<T>(h);
}

}  // namespace
}  // namespace plat::threads

using namespace plat;
using namespace plat::threads;

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                      LPCWSTR name) {
  return MakeEvent(attributes, manualReset != FALSE, initialState != FALSE, name);
}

extern "C" HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD) {
  if (flags & ~DWORD(CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET))
    return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  return MakeEvent(attributes, flags & CREATE_EVENT_MANUAL_RESET, flags & CREATE_EVENT_INITIAL_SET, name);
}

extern "C" HANDLE WINAPI OpenEventW(DWORD, BOOL inherit, LPCWSTR name) {
  return OpenExisting(NamedKind::Event, inherit, name);
}

extern "C" BOOL WINAPI SetEvent(HANDLE event) {
  auto e = ObjectAs<EventBase>(event);
  if (!e) return FALSE;
  e->Set();
  return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE event) {
  auto e = ObjectAs<EventBase>(event);
  if (!e) return FALSE;
  e->Reset();
  return TRUE;
}

extern "C" BOOL WINAPI PulseEvent(HANDLE event) {
  auto e = ObjectAs<EventBase>(event);
  if (!e) return FALSE;
  e->Pulse();
  return TRUE;
}

extern "C" HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  return MakeMutex(attributes, initialOwner != FALSE, name);
}

extern "C" HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD) {
  if (flags & ~DWORD(CREATE_MUTEX_INITIAL_OWNER)) return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  return MakeMutex(attributes, flags & CREATE_MUTEX_INITIAL_OWNER, name);
}

extern "C" HANDLE WINAPI OpenMutexW(DWORD, BOOL inherit, LPCWSTR name) {
  return OpenExisting(NamedKind::Mutex, inherit, name);
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  auto m = ObjectAs<MutexBase>(mutex);
  if (!m) return FALSE;
  return m->Release(CurrentTid()) ? TRUE : FALSE;
}

extern "C" HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                                          LPCWSTR name) {
  EnsureThreadsInit();
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
    return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  if (!IsNamed(name)) {
    HANDLE h = InsertHandle(std::make_shared<LocalSemaphore>(initialCount, maximumCount), Inherit(attributes));
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  NamedInit init;
  init.initialCount = initialCount;
  init.maximumCount = maximumCount;
  bool existed = false;
  auto object = OpenNamed(NamedKind::Semaphore, name, true, init, existed);
  return NamedHandle(object, existed, Inherit(attributes));
}

extern "C" HANDLE WINAPI OpenSemaphoreW(DWORD, BOOL inherit, LPCWSTR name) {
  return OpenExisting(NamedKind::Semaphore, inherit, name);
}

extern "C" BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  auto s = ObjectAs<SemaphoreBase>(semaphore);
  if (!s) return FALSE;
  if (releaseCount <= 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return s->Release(releaseCount, previousCount) ? TRUE : FALSE;
}
