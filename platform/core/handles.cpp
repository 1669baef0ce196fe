#include "plat/handles.h"

#include <atomic>
#include <vector>

#include "plat/error.h"
#include "win/core.h"

namespace plat {
namespace {

struct Slot {
  std::shared_ptr<KernelObject> object;
  DWORD flags = 0;
};

struct HandleTable {
  std::mutex lock;
  std::vector<Slot> slots;  // slot i is handle (i + 1) * 4
  std::vector<size_t> free;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives until exit, used by static destructors too
  return *table;
}

std::atomic<PseudoResolver> g_processResolver{nullptr};
std::atomic<PseudoResolver> g_threadResolver{nullptr};

bool IndexOf(HANDLE h, size_t& index) {
  auto v = reinterpret_cast<uintptr_t>(h);
  if (v == 0 || (v & 3) != 0) return false;
  index = v / 4 - 1;
  return true;
}

std::mutex& WaitMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::condition_variable& WaitCond() {
  static std::condition_variable* c = new std::condition_variable;
  return *c;
}

}  // namespace

void SetInvalidHandleError() { ::SetLastError(ERROR_INVALID_HANDLE); }

std::mutex& WaitLock() { return WaitMutex(); }

void NotifyWaiters() {
  // Taking the lock orders the notification after any state change made
  // under it, so no waiter misses it.
  { std::lock_guard<std::mutex> guard(WaitMutex()); }
  WaitCond().notify_all();
}

void WaitForNotify(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* deadline) {
  if (deadline)
    WaitCond().wait_until(lock, *deadline);
  else
    WaitCond().wait(lock);
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object, bool inheritable) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  size_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = t.slots.size();
    t.slots.emplace_back();
  }
  t.slots[index].object = std::move(object);
  t.slots[index].flags = inheritable ? HANDLE_FLAG_INHERIT : 0;
  return reinterpret_cast<HANDLE>((index + 1) * 4);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  if (h == CurrentProcessPseudoHandle()) {
    if (auto r = g_processResolver.load()) return r();
  } else if (h == CurrentThreadPseudoHandle()) {
    if (auto r = g_threadResolver.load()) return r();
  }
  size_t index;
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!IndexOf(h, index) || index >= t.slots.size() || !t.slots[index].object) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return t.slots[index].object;
}

bool IsHandleInheritable(HANDLE h) {
  size_t index;
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!IndexOf(h, index) || index >= t.slots.size() || !t.slots[index].object) return false;
  return (t.slots[index].flags & HANDLE_FLAG_INHERIT) != 0;
}

void ForEachHandle(const std::function<void(HANDLE, const std::shared_ptr<KernelObject>&, bool)>& f) {
  std::vector<std::pair<HANDLE, Slot>> copy;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (size_t i = 0; i < t.slots.size(); ++i)
      if (t.slots[i].object) copy.emplace_back(reinterpret_cast<HANDLE>((i + 1) * 4), t.slots[i]);
  }
  for (auto& [h, slot] : copy) f(h, slot.object, (slot.flags & HANDLE_FLAG_INHERIT) != 0);
}

void SetPseudoHandleResolvers(PseudoResolver process, PseudoResolver thread) {
  // The process and thread areas each register their own; a null argument
  // keeps what the other registered.
  if (process) g_processResolver = process;
  if (thread) g_threadResolver = thread;
}

}  // namespace plat

using namespace plat;

extern "C" BOOL WINAPI CloseHandle(HANDLE h) {
  if (h == CurrentProcessPseudoHandle() || h == CurrentThreadPseudoHandle()) return TRUE;
  size_t index;
  std::shared_ptr<KernelObject> object;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!IndexOf(h, index) || index >= t.slots.size() || !t.slots[index].object)
      return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (t.slots[index].flags & HANDLE_FLAG_PROTECT_FROM_CLOSE) return Fail(ERROR_INVALID_HANDLE, FALSE);
    object = std::move(t.slots[index].object);
    t.slots[index].flags = 0;
    t.free.push_back(index);
  }
  object->OnHandleClosed();
  return TRUE;  // the object itself goes when its last reference does, outside the table lock
}

extern "C" BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                       DWORD access, BOOL inherit, DWORD options) {
  (void)access;
  if (sourceProcess != CurrentProcessPseudoHandle() || targetProcess != CurrentProcessPseudoHandle()) {
    // Only the current process is reachable: another process's handles are
    // not in this table.
    auto sp = LookupHandle(sourceProcess);
    auto tp = LookupHandle(targetProcess);
    if (!sp || !tp || sp != tp) return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  auto object = LookupHandle(source);
  if (!object) return FALSE;
  if (target) *target = InsertHandle(object, inherit != FALSE);
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  return TRUE;
}

extern "C" BOOL WINAPI GetHandleInformation(HANDLE h, LPDWORD flags) {
  size_t index;
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!IndexOf(h, index) || index >= t.slots.size() || !t.slots[index].object)
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!flags) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *flags = t.slots[index].flags;
  return TRUE;
}

extern "C" BOOL WINAPI SetHandleInformation(HANDLE h, DWORD mask, DWORD flags) {
  size_t index;
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!IndexOf(h, index) || index >= t.slots.size() || !t.slots[index].object)
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  t.slots[index].flags = (t.slots[index].flags & ~mask) | (flags & mask);
  return TRUE;
}
