// Threads over pthreads: thread objects, ExitThread, suspension before start,
// thread locale and priority, and thread-local storage.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/threads.h"
#include "win/core.h"

namespace plat::threads {
namespace {

// Thrown by ExitThread in a thread we started; only the starter catches it.
struct ThreadExitUnwind {
  DWORD code;
};

class ThreadObject : public SyncObject {
 public:
  explicit ThreadObject(bool ours) : ours(ours) {}
  ObjectKind Kind() const override { return ObjectKind::Thread; }
  bool IsSignaledFor(DWORD) const override { return done; }
  Take TryTake(DWORD, uint64_t) override { return done ? Take::Yes : Take::No; }
  void Untake(DWORD, Take) override {}

  const bool ours;
  // Under WaitLock().
  DWORD id = 0;
  bool started = false;
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
  int priority = THREAD_PRIORITY_NORMAL;
  LCID locale = 0;  // 0: the machine's user locale
};

void FinishThread(DWORD code);

struct ThreadState {
  std::shared_ptr<ThreadObject> self;
  std::vector<std::shared_ptr<MutexBase>> owned;
  std::vector<std::pair<uint32_t, void*>> tls;  // generation, value
  ~ThreadState() {
    // A thread the layer did not start ends here (the main thread at exit).
    if (self || !owned.empty()) FinishThread(0);
  }
};

thread_local ThreadState t_state;
thread_local DWORD t_tid = 0;

std::shared_ptr<ThreadObject> Self() {
  if (!t_state.self) {
    auto obj = std::make_shared<ThreadObject>(false);
    std::lock_guard<std::mutex> guard(WaitLock());
    obj->id = CurrentTid();
    obj->started = true;
    t_state.self = obj;
  }
  return t_state.self;
}

void FinishThread(DWORD code) {
  auto owned = std::move(t_state.owned);
  t_state.owned.clear();
  DWORD tid = CurrentTid();
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    for (auto& m : owned) m->AbandonBy(tid);
    if (auto& self = t_state.self; self && !self->done) {
      self->done = true;
      self->exitCode = code;
    }
  }
  NotifyWaiters();
  owned.clear();  // a shared mutex unmaps outside the wait lock
}

std::shared_ptr<KernelObject> ResolveCurrentThread() { return Self(); }

struct StartBlock {
  std::shared_ptr<ThreadObject> object;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

void* ThreadStarter(void* arg) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
  t_state.self = block->object;
  auto& self = *block->object;
  {
    std::unique_lock<std::mutex> lock(WaitLock());
    self.id = CurrentTid();
  }
  NotifyWaiters();
  {
    std::unique_lock<std::mutex> lock(WaitLock());
    while (self.suspendCount > 0) WaitForNotify(lock, nullptr);
  }
  DWORD code;
  try {
    code = block->start(block->parameter);
  } catch (const ThreadExitUnwind& e) {
    code = e.code;
  }
  block.reset();
  FinishThread(code);
  return nullptr;
}

std::shared_ptr<ThreadObject> ThreadFromHandle(HANDLE h) {
  EnsureThreadsInit();
  return LookupHandleAs<ThreadObject>(h);
}

constexpr DWORD kTlsSlots = 1088;  // as many as Windows offers
struct TlsTable {
  std::mutex lock;
  bool used[kTlsSlots] = {};
  std::atomic<uint32_t> generation[kTlsSlots] = {};
};
TlsTable& Tls() {
  static TlsTable* table = new TlsTable;
  return *table;
}

}  // namespace

DWORD CurrentTid() {
  if (t_tid == 0) t_tid = static_cast<DWORD>(syscall(SYS_gettid));
  return t_tid;
}

void EnsureThreadsInit() {
  static std::once_flag once;
  std::call_once(once, [] { SetPseudoHandleResolvers(nullptr, &ResolveCurrentThread); });
}

void NoteOwned(const std::shared_ptr<MutexBase>& mutex) { t_state.owned.push_back(mutex); }

void NoteReleased(const MutexBase* mutex) {
  auto& owned = t_state.owned;
  for (size_t i = owned.size(); i-- > 0;) {
    if (owned[i].get() == mutex) {
      owned.erase(owned.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

}  // namespace plat::threads

namespace plat {
std::shared_ptr<KernelObject> CurrentThreadObject() {
  threads::EnsureThreadsInit();
  return threads::Self();
}
}  // namespace plat

using namespace plat;
using namespace plat::threads;

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                      LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                      LPDWORD threadId) {
  EnsureThreadsInit();
  if (!start) return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  auto object = std::make_shared<ThreadObject>(true);
  // Only a thread that has not been let go can be suspended.
  if (flags & CREATE_SUSPENDED)
    object->suspendCount = 1;
  else
    object->started = true;
  auto* block = new StartBlock{object, start, parameter};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // A stack smaller than Linux's default would only invite overflows.
  size_t defaultSize = 0;
  pthread_attr_getstacksize(&attr, &defaultSize);
  if (stackSize > defaultSize) pthread_attr_setstacksize(&attr, stackSize);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &ThreadStarter, block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete block;
    return Fail(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : Win32FromErrno(rc), HANDLE(nullptr));
  }
  DWORD id;
  {
    std::unique_lock<std::mutex> lock(WaitLock());
    while (object->id == 0) WaitForNotify(lock, nullptr);
    id = object->id;
  }
  if (threadId) *threadId = id;
  return InsertHandle(object, attributes && attributes->bInheritHandle);
}

extern "C" void WINAPI ExitThread(DWORD exitCode) {
  EnsureThreadsInit();
  auto self = Self();
  if (self->ours) throw ThreadExitUnwind{exitCode};
  FinishThread(exitCode);
  pthread_exit(nullptr);
}

extern "C" uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(WINAPI* start)(void*),
                                    void* argument, unsigned flags, unsigned* threadId) {
  if (!start) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD id = 0;
  // unsigned and DWORD are the same width, so the routine types agree.
  HANDLE h = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize,
                          reinterpret_cast<LPTHREAD_START_ROUTINE>(start), argument, flags, &id);
  if (!h) {
    errno = EAGAIN;
    return 0;
  }
  if (threadId) *threadId = id;
  return reinterpret_cast<uintptr_t>(h);
}

extern "C" void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto t = ThreadFromHandle(thread);
  if (!t) return FALSE;
  if (!exitCode) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(WaitLock());
  *exitCode = t->done ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

extern "C" DWORD WINAPI ResumeThread(HANDLE thread) {
  auto t = ThreadFromHandle(thread);
  if (!t) return static_cast<DWORD>(-1);
  DWORD previous;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    previous = t->suspendCount;
    if (t->suspendCount > 0 && --t->suspendCount == 0) t->started = true;
  }
  if (previous == 1) NotifyWaiters();
  return previous;
}

extern "C" DWORD WINAPI SuspendThread(HANDLE thread) {
  auto t = ThreadFromHandle(thread);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard<std::mutex> guard(WaitLock());
  // A running pthread can't be stopped from outside safely.
  if (t->started || t->done) return Fail(ERROR_NOT_SUPPORTED, static_cast<DWORD>(-1));
  if (t->suspendCount >= MAXIMUM_SUSPEND_COUNT) return Fail(ERROR_SIGNAL_REFUSED, static_cast<DWORD>(-1));
  return t->suspendCount++;
}

extern "C" HANDLE WINAPI GetCurrentThread() {
  EnsureThreadsInit();
  return CurrentThreadPseudoHandle();
}

extern "C" DWORD WINAPI GetCurrentThreadId() { return CurrentTid(); }

extern "C" DWORD WINAPI GetThreadId(HANDLE thread) {
  auto t = ThreadFromHandle(thread);
  if (!t) return 0;
  std::lock_guard<std::mutex> guard(WaitLock());
  return t->id;
}

extern "C" DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

extern "C" BOOL WINAPI SwitchToThread() {
  sched_yield();
  return TRUE;
}

extern "C" LCID WINAPI GetThreadLocale() {
  auto self = Self();
  LCID locale;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    locale = self->locale;
  }
  return locale ? locale : Machine().userLocale;
}

extern "C" BOOL WINAPI SetThreadLocale(LCID locale) {
  if (locale == LOCALE_USER_DEFAULT) locale = Machine().userLocale;
  if (locale == LOCALE_SYSTEM_DEFAULT) locale = Machine().systemLocale;
  // A language and a sort id; neutral languages name no locale.
  if (PRIMARYLANGID(LANGIDFROMLCID(locale)) == LANG_NEUTRAL || (locale >> 20) != 0)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto self = Self();
  std::lock_guard<std::mutex> guard(WaitLock());
  self->locale = locale;
  return TRUE;
}

extern "C" int WINAPI GetThreadPriority(HANDLE thread) {
  auto t = ThreadFromHandle(thread);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> guard(WaitLock());
  return t->priority;
}

extern "C" BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  auto t = ThreadFromHandle(thread);
  if (!t) return FALSE;
  bool valid = (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
               priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
  if (!valid) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(WaitLock());
  t->priority = priority;
  return TRUE;
}

// TLS: a slot's generation changes when it is freed, so values stored under
// an earlier allocation read as null in every thread, as on Windows.
extern "C" DWORD WINAPI TlsAlloc() {
  auto& tls = Tls();
  std::lock_guard<std::mutex> guard(tls.lock);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (!tls.used[i]) {
      tls.used[i] = true;
      return i;
    }
  }
  return Fail(ERROR_NO_MORE_ITEMS, TLS_OUT_OF_INDEXES);
}

extern "C" BOOL WINAPI TlsFree(DWORD index) {
  auto& tls = Tls();
  std::lock_guard<std::mutex> guard(tls.lock);
  if (index >= kTlsSlots || !tls.used[index]) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  tls.used[index] = false;
  tls.generation[index].fetch_add(1);
  return TRUE;
}

extern "C" LPVOID WINAPI TlsGetValue(DWORD index) {
  if (index >= kTlsSlots) return Fail(ERROR_INVALID_PARAMETER, LPVOID(nullptr));
  auto& slots = t_state.tls;
  SetLastError(ERROR_SUCCESS);
  if (index >= slots.size()) return nullptr;
  if (slots[index].first != Tls().generation[index].load()) return nullptr;
  return slots[index].second;
}

extern "C" BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) {
  if (index >= kTlsSlots) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto& tls = Tls();
  uint32_t generation;
  {
    std::lock_guard<std::mutex> guard(tls.lock);
    if (!tls.used[index]) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    generation = tls.generation[index].load();
  }
  auto& slots = t_state.tls;
  if (index >= slots.size()) slots.resize(index + 1, {0, nullptr});
  slots[index] = {generation, value};
  return TRUE;
}
