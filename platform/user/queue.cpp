// Per-thread message queues. A thread's queue is made by its first call of a
// queue function (as Windows makes it on the first call into USER); posting
// to a thread without one fails. The queues live under the wait lock, so
// that MsgWaitForMultipleObjects can wait on objects and messages at once.
#include <deque>
#include <memory>
#include <unordered_map>

#include "plat/error.h"
#include "plat/handles.h"
#include "plat/threads.h"
#include "windows.h"

namespace {

constexpr size_t kQueueLimit = 10000;  // Windows' default posted-message quota

struct Queue {
  std::deque<MSG> messages;
  bool quit = false;       // PostQuitMessage was called
  int quitCode = 0;
  bool fresh = false;      // a message arrived since the last look
};

std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues() {
  static auto* q = new std::unordered_map<DWORD, std::shared_ptr<Queue>>;
  return *q;
}

// The calling thread's queue, made on first use; WaitLock() held.
Queue& OwnQueueLocked() {
  auto& slot = Queues()[GetCurrentThreadId()];
  if (!slot) slot = std::make_shared<Queue>();
  return *slot;
}

bool InRange(UINT message, UINT low, UINT high) {
  if (low == 0 && high == 0) return true;
  return message >= low && message <= high;
}

// Takes (or copies) the first message in range; WaitLock() held.
bool TakeLocked(Queue& q, MSG* out, UINT low, UINT high, bool remove) {
  q.fresh = false;
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!InRange(it->message, low, high)) continue;
    if (out) *out = *it;
    if (remove) q.messages.erase(it);
    return true;
  }
  // The quit request comes after every posted message.
  if (q.quit && InRange(WM_QUIT, low, high)) {
    if (out) *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {0, 0}};
    if (remove) q.quit = false;
    return true;
  }
  return false;
}

bool Post(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    auto it = Queues().find(threadId);
    if (it == Queues().end()) return plat::Fail(ERROR_INVALID_THREAD_ID, false);
    Queue& q = *it->second;
    if (q.messages.size() >= kQueueLimit) return plat::Fail(ERROR_NOT_ENOUGH_QUOTA, false);
    q.messages.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}});
    q.fresh = true;
  }
  plat::NotifyWaiters();
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return Post(threadId, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without windows, only the null window (the calling thread) is there.
  if (window) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    OwnQueueLocked();
  }
  return Post(GetCurrentThreadId(), message, wParam, lParam) ? TRUE : FALSE;
}

void WINAPI PostQuitMessage(int exitCode) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    Queue& q = OwnQueueLocked();
    q.quit = true;
    q.quitCode = exitCode;
    q.fresh = true;
  }
  plat::NotifyWaiters();
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (window && window != reinterpret_cast<HWND>(-1)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  std::lock_guard<std::mutex> guard(plat::WaitLock());
  return TakeLocked(OwnQueueLocked(), msg, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (!msg) return plat::Fail(ERROR_NOACCESS, -1);
  if (window && window != reinterpret_cast<HWND>(-1)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, -1);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(plat::WaitLock());
      if (TakeLocked(OwnQueueLocked(), msg, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    WaitMessage();
  }
}

BOOL WINAPI WaitMessage() {
  DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
  return r == WAIT_FAILED ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }  // no keyboard input to translate

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  // Thread messages have no window procedure to go to.
  if (msg && msg->hwnd) plat::Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  return 0;
}

DWORD WINAPI GetQueueStatus(UINT flags) {
  std::lock_guard<std::mutex> guard(plat::WaitLock());
  Queue& q = OwnQueueLocked();
  DWORD status = (!q.messages.empty() || q.quit) ? QS_POSTMESSAGE : 0;
  DWORD fresh = q.fresh ? status : 0;
  q.fresh = false;
  return ((fresh & flags) << 16) | (status & flags);
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                         DWORD flags) {
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    OwnQueueLocked();
    queue = Queues()[GetCurrentThreadId()];
  }
  const bool posted = (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0;
  const bool anyAvailable = (flags & MWMO_INPUTAVAILABLE) != 0;
  // Called under the wait lock by the wait loop.
  auto messages = [queue, posted, anyAvailable] {
    if (!posted) return false;
    bool waiting = !queue->messages.empty() || queue->quit;
    return anyAvailable ? waiting : (waiting && queue->fresh);
  };
  DWORD r = plat::WaitForObjects(count, handles, (flags & MWMO_WAITALL) != 0, milliseconds, messages);
  if (r == WAIT_OBJECT_0 + count) {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    queue->fresh = false;
  }
  return r;
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                       DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

}  // extern "C"
