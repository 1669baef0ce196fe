// The wait loop behind WaitForSingleObject and WaitForMultipleObjects.
//
// Every round runs under WaitLock(): objects whose state lives in this
// process change under that lock and call NotifyWaiters(), so a waiter sleeps
// on the shared condition until told. Objects whose state can change in
// another process (IsShared) are polled while they are in the wait set.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "internal.h"
#include "plat/clock.h"
#include "plat/error.h"
#include "plat/threads.h"
#include "win/core.h"

namespace plat::threads {
namespace {

std::atomic<uint64_t> g_ticket{0};
constexpr auto kPollInterval = std::chrono::milliseconds(2);

struct Entry {
  std::shared_ptr<Waitable> object;
  SyncObject* sync;  // null for other areas' objects (processes)
};

// One round; WAIT_TIMEOUT when nothing satisfied the wait.
DWORD TryOnce(std::vector<Entry>& entries, bool waitAll, DWORD tid, uint64_t ticket) {
  if (!waitAll) {
    for (size_t i = 0; i < entries.size(); ++i) {
      auto& e = entries[i];
      Take t = Take::No;
      if (e.sync) {
        t = e.sync->TryTake(tid, ticket);
      } else if (e.object->IsSignaledFor(tid)) {
        t = e.object->Acquire(tid) ? Take::Abandoned : Take::Yes;
      }
      if (t == Take::Yes) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      if (t == Take::Abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    }
    return WAIT_TIMEOUT;
  }
  // Objects that can't give back what they took are only checked first;
  // ours are taken in order and given back when a later one is not ready.
  for (auto& e : entries)
    if (!e.sync && !e.object->IsSignaledFor(tid)) return WAIT_TIMEOUT;
  std::vector<Take> taken(entries.size(), Take::No);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].sync) continue;
    taken[i] = entries[i].sync->TryTake(tid, ticket);
    if (taken[i] == Take::No) {
      for (size_t j = i; j-- > 0;)
        if (entries[j].sync) entries[j].sync->Untake(tid, taken[j]);
      return WAIT_TIMEOUT;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].sync) taken[i] = entries[i].object->Acquire(tid) ? Take::Abandoned : Take::Yes;
  for (size_t i = 0; i < entries.size(); ++i)
    if (taken[i] == Take::Abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
  return WAIT_OBJECT_0;
}

}  // namespace

uint64_t NextWaitTicket() { return ++g_ticket; }
uint64_t CurrentWaitTicket() { return g_ticket.load(); }

}  // namespace plat::threads

namespace plat {

DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                     const std::function<bool()>& extra) {
  using namespace threads;
  EnsureThreadsInit();
  if ((count == 0 && !extra) || count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles))
    return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  std::vector<Entry> entries;
  entries.reserve(count);
  bool anyShared = false;
  for (DWORD i = 0; i < count; ++i) {
    auto object = LookupHandle(handles[i]);
    if (!object) return WAIT_FAILED;
    auto waitable = std::dynamic_pointer_cast<Waitable>(object);
    if (!waitable) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    if (waitAll) {
      for (auto& e : entries)
        if (e.object == waitable) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    }
    anyShared = anyShared || waitable->IsShared();
    auto* sync = dynamic_cast<SyncObject*>(waitable.get());
    entries.push_back({std::move(waitable), sync});
  }

  const DWORD tid = CurrentTid();
  const uint64_t ticket = NextWaitTicket();
  const bool infinite = milliseconds == INFINITE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);
  // On a virtual clock a time-out ends only when the clock is advanced past it.
  const bool onVirtual = !infinite && ClockIsVirtual();
  const uint64_t virtualDeadline = onVirtual ? ClockNow() + milliseconds : 0;
  if (onVirtual) {
    static const bool hooked = [] {
      OnClockAdvanced(&NotifyWaiters);
      return true;
    }();
    (void)hooked;
  }
  DWORD result;
  {
    std::unique_lock<std::mutex> lock(WaitLock());
    for (;;) {
      result = TryOnce(entries, waitAll, tid, ticket);
      if (result != WAIT_TIMEOUT) break;
      if (extra && extra()) {
        result = WAIT_OBJECT_0 + count;
        break;
      }
      auto now = std::chrono::steady_clock::now();
      if (onVirtual) {
        if (ClockNow() >= virtualDeadline) break;
        auto wake = now + kPollInterval;
        WaitForNotify(lock, anyShared ? &wake : nullptr);
        continue;
      }
      if (!infinite && now >= deadline) break;
      if (anyShared) {
        auto wake = now + kPollInterval;
        if (!infinite) wake = std::min(wake, deadline);
        WaitForNotify(lock, &wake);
      } else {
        WaitForNotify(lock, infinite ? nullptr : &deadline);
      }
    }
  }
  return result;
}

}  // namespace plat

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return plat::WaitForObjects(1, &handle, false, milliseconds);
}

extern "C" DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
  return plat::WaitForObjects(1, &handle, false, milliseconds);
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                               DWORD milliseconds) {
  return plat::WaitForObjects(count, handles, waitAll != FALSE, milliseconds);
}

extern "C" DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                 DWORD milliseconds, BOOL) {
  return plat::WaitForObjects(count, handles, waitAll != FALSE, milliseconds);
}
