// Critical sections, slim reader/writer locks and one-time initialisation.
#include <sched.h>
#include <time.h>

#include <mutex>
#include <new>

#include "internal.h"
#include "plat/error.h"
#include "win/core.h"

namespace {

static_assert(sizeof(std::mutex) <= sizeof(CRITICAL_SECTION::Opaque), "critical section storage too small");
static_assert(alignof(std::mutex) <= 16, "critical section storage misaligned");

std::mutex* LockOf(LPCRITICAL_SECTION section) { return std::launder(reinterpret_cast<std::mutex*>(section->Opaque)); }

// The owner is read by other threads to see whether they own the section.
HANDLE Owner(LPCRITICAL_SECTION section) { return __atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED); }
void SetOwner(LPCRITICAL_SECTION section, HANDLE owner) {
  __atomic_store_n(&section->OwningThread, owner, __ATOMIC_RELAXED);
}
HANDLE Me() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(plat::threads::CurrentTid())); }

void InitSection(LPCRITICAL_SECTION section, DWORD spinCount) {
  std::memset(static_cast<void*>(section), 0, sizeof(CRITICAL_SECTION));
  new (section->Opaque) std::mutex;
  section->LockCount = -1;
  section->SpinCount = spinCount & 0x00FFFFFF;
}

// Waits for a contended word: a few yields, then short sleeps.
void Backoff(int& round) {
  if (++round < 64) {
    sched_yield();
    return;
  }
  timespec ts{0, 50 * 1000};
  nanosleep(&ts, nullptr);
}

constexpr uintptr_t kExclusive = ~uintptr_t(0);

uintptr_t Load(PVOID* p) { return reinterpret_cast<uintptr_t>(__atomic_load_n(p, __ATOMIC_ACQUIRE)); }
bool Swap(PVOID* p, uintptr_t expected, uintptr_t desired) {
  PVOID e = reinterpret_cast<PVOID>(expected);
  return __atomic_compare_exchange_n(p, &e, reinterpret_cast<PVOID>(desired), false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

bool TryExclusive(PSRWLOCK lock) { return Swap(&lock->Ptr, 0, kExclusive); }
bool TryShared(PSRWLOCK lock) {
  uintptr_t v = Load(&lock->Ptr);
  return v != kExclusive && v + 1 != kExclusive && Swap(&lock->Ptr, v, v + 1);
}

}  // namespace

extern "C" void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (section) InitSection(section, 0);
}

extern "C" BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  if (!section) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  InitSection(section, spinCount);
  return TRUE;
}

extern "C" BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spinCount, DWORD) {
  return InitializeCriticalSectionAndSpinCount(section, spinCount);
}

extern "C" void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  HANDLE me = Me();
  if (Owner(section) == me) {
    ++section->RecursionCount;
    return;
  }
  LockOf(section)->lock();
  SetOwner(section, me);
  section->RecursionCount = 1;
}

extern "C" BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return FALSE;
  HANDLE me = Me();
  if (Owner(section) == me) {
    ++section->RecursionCount;
    return TRUE;
  }
  if (!LockOf(section)->try_lock()) return FALSE;
  SetOwner(section, me);
  section->RecursionCount = 1;
  return TRUE;
}

extern "C" void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // Leaving a section the thread does not own is ignored.
  if (!section || Owner(section) != Me()) return;
  if (--section->RecursionCount > 0) return;
  section->RecursionCount = 0;
  SetOwner(section, nullptr);
  LockOf(section)->unlock();
}

extern "C" void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  LockOf(section)->~mutex();
  std::memset(static_cast<void*>(section), 0, sizeof(CRITICAL_SECTION));
}

// SRW lock word: 0 free, all ones held exclusively, else the reader count.
extern "C" void WINAPI InitializeSRWLock(PSRWLOCK lock) {
  if (lock) __atomic_store_n(&lock->Ptr, nullptr, __ATOMIC_RELEASE);
}

extern "C" void WINAPI AcquireSRWLockExclusive(PSRWLOCK lock) {
  if (!lock) return;
  for (int round = 0; !TryExclusive(lock);) Backoff(round);
}

extern "C" void WINAPI AcquireSRWLockShared(PSRWLOCK lock) {
  if (!lock) return;
  for (int round = 0; !TryShared(lock);) Backoff(round);
}

extern "C" BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK lock) { return lock && TryExclusive(lock); }

extern "C" BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK lock) {
  if (!lock) return FALSE;
  for (;;) {
    uintptr_t v = Load(&lock->Ptr);
    if (v == kExclusive) return FALSE;
    if (Swap(&lock->Ptr, v, v + 1)) return TRUE;
  }
}

extern "C" void WINAPI ReleaseSRWLockExclusive(PSRWLOCK lock) {
  if (lock) __atomic_store_n(&lock->Ptr, nullptr, __ATOMIC_RELEASE);
}

extern "C" void WINAPI ReleaseSRWLockShared(PSRWLOCK lock) {
  if (!lock) return;
  for (;;) {
    uintptr_t v = Load(&lock->Ptr);
    if (v == 0 || v == kExclusive) return;
    if (Swap(&lock->Ptr, v, v - 1)) return;
  }
}

// INIT_ONCE word: 0 not run, 1 running, else the context with bit 1 set.
extern "C" void WINAPI InitOnceInitialize(PINIT_ONCE initOnce) {
  if (initOnce) __atomic_store_n(&initOnce->Ptr, nullptr, __ATOMIC_RELEASE);
}

extern "C" BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN function, PVOID parameter,
                                           LPVOID* context) {
  if (!initOnce || !function) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  for (int round = 0;;) {
    uintptr_t v = Load(&initOnce->Ptr);
    if ((v & 3) == 2) {
      if (context) *context = reinterpret_cast<LPVOID>(v & ~uintptr_t(3));
      return TRUE;
    }
    if (v == 0 && Swap(&initOnce->Ptr, 0, 1)) {
      PVOID result = nullptr;
      if (!function(initOnce, parameter, &result)) {
        __atomic_store_n(&initOnce->Ptr, nullptr, __ATOMIC_RELEASE);
        return FALSE;
      }
      uintptr_t done = (reinterpret_cast<uintptr_t>(result) & ~uintptr_t(3)) | 2;
      __atomic_store_n(&initOnce->Ptr, reinterpret_cast<PVOID>(done), __ATOMIC_RELEASE);
      if (context) *context = reinterpret_cast<LPVOID>(done & ~uintptr_t(3));
      return TRUE;
    }
    Backoff(round);
  }
}
