// Per-thread message queues. A thread's queue is made by its first call of a
// queue function or its first window (as Windows makes it on the first call
// into USER); posting to a thread without one fails. The queues live under
// the wait lock, so that MsgWaitForMultipleObjects can wait on objects and
// messages at once. A message sent to a window of another thread waits in
// that thread's queue until the thread looks at its messages; the sender
// serves the messages sent to it meanwhile, so two threads sending to each
// other don't deadlock. A queue goes with its thread, and so do the thread's
// windows and timers.
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "plat/clock.h"
#include "plat/error.h"
#include "plat/gdi.h"
#include "plat/handles.h"
#include "plat/threads.h"
#include "plat/window.h"
#include "windows.h"

namespace {

constexpr size_t kQueueLimit = 10000;    // Windows' default posted-message quota
constexpr uint64_t kHungAfterMs = 5000;  // a thread that hasn't looked at its queue for this long is hung

enum class SentKind { Send, Notify };

// A message sent from another thread.
struct Sent {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  SentKind kind = SentKind::Send;
  DWORD senderPid = 0;
  DWORD senderTid = 0;
  LRESULT result = 0;
  bool done = false;     // answered, or the receiver has gone; under WaitLock()
  bool replied = false;  // ReplyMessage answered it; the receiving thread only
  bool failed = false;   // another process couldn't be reached; `error` says why
  DWORD error = 0;
  std::function<void()> task;  // run on the thread in place of a message
};

struct Timer {
  HWND window;  // null: a thread timer
  UINT_PTR id;
  UINT interval;
  uint64_t due;  // on the machine's clock
  TIMERPROC proc;
  bool signalled = false;  // a wait has woken for it since it fell due
};

struct Queue {
  std::deque<MSG> posted;
  std::deque<MSG> input;  // mouse and keyboard messages routed to this thread
  std::deque<std::shared_ptr<Sent>> incoming;
  std::vector<Timer> timers;
  bool quit = false;  // PostQuitMessage was called
  int quitCode = 0;
  DWORD changed = 0;  // QS_* kinds that arrived since the thread last looked
  bool waiting = false;
  uint64_t lastLook = 0;  // steady milliseconds
  DWORD tid = 0;
};

uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues() {
  static auto* q = new std::unordered_map<DWORD, std::shared_ptr<Queue>>;
  return *q;
}

void EndQueue(DWORD tid);

// Takes the thread's queue and windows away when the thread ends.
struct QueueOwner {
  DWORD tid = 0;
  std::shared_ptr<Queue> queue;
  ~QueueOwner() {
    if (tid) EndQueue(tid);
  }
};
thread_local QueueOwner t_owner;
// The messages from other threads being served, innermost last.
thread_local std::vector<std::shared_ptr<Sent>> t_serving;
thread_local LONG t_messageTime = 0;
thread_local POINT t_messagePos{0, 0};

// The calling thread's queue, made on first use; WaitLock() held.
Queue& OwnQueueLocked() {
  if (!t_owner.queue) {
    DWORD tid = GetCurrentThreadId();
    auto& slot = Queues()[tid];
    if (!slot) slot = std::make_shared<Queue>();
    slot->tid = tid;
    t_owner.tid = tid;
    t_owner.queue = slot;
  }
  return *t_owner.queue;
}

std::shared_ptr<Queue> OwnQueue() {
  std::lock_guard<std::mutex> guard(plat::WaitLock());
  OwnQueueLocked();
  return t_owner.queue;
}

Queue* QueueOfLocked(DWORD tid) {
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second.get();
}

void EndQueue(DWORD tid) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    auto it = Queues().find(tid);
    if (it != Queues().end()) {
      // Whoever still waits for an answer from this thread gets 0.
      for (auto& sent : it->second->incoming) sent->done = true;
      Queues().erase(it);
    }
  }
  plat::NotifyWaiters();
  plat::user::ForgetThreadWindows(tid);
}

void WakeForClock() { plat::NotifyWaiters(); }

// Whether a message passes GetMessage's window filter.
bool ForWindow(HWND hwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
  return hwnd == filter || (hwnd && IsChild(filter, hwnd));
}

// A filter of GetMessage and PeekMessage that names no window.
bool BadFilter(HWND filter) { return filter && filter != reinterpret_cast<HWND>(-1) && !IsWindow(filter); }

bool InRange(UINT message, UINT low, UINT high) {
  if (low == 0 && high == 0) return true;
  return message >= low && message <= high;
}

DWORD KindOfInput(UINT message) {
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return QS_KEY;
  if (message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE) return QS_MOUSEMOVE;
  return QS_MOUSEBUTTON;
}

// The timer due first, or null; WaitLock() held.
Timer* DueTimerLocked(Queue& q, uint64_t now, HWND filter = nullptr, UINT low = 0, UINT high = 0) {
  Timer* first = nullptr;
  for (auto& t : q.timers)
    if (t.due <= now && ForWindow(t.window, filter) && InRange(WM_TIMER, low, high) && (!first || t.due < first->due))
      first = &t;
  return first;
}

// Marks timers newly due as seen by a wait; whether there was one.
bool NewlyDueTimerLocked(Queue& q, uint64_t now) {
  bool any = false;
  for (auto& t : q.timers)
    if (t.due <= now && !t.signalled) t.signalled = any = true;
  return any;
}

// The kinds of messages waiting; WaitLock() held.
DWORD StatusLocked(Queue& q, uint64_t now) {
  DWORD status = 0;
  if (!q.posted.empty() || q.quit) status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (const MSG& m : q.input) status |= KindOfInput(m.message);
  if (!q.incoming.empty()) status |= QS_SENDMESSAGE;
  if (DueTimerLocked(q, now)) status |= QS_TIMER;
  // The painting lock is taken under this one, never the other way round.
  if (plat::HasPendingPaint(q.tid)) status |= QS_PAINT;
  return status;
}

// Answers the messages other threads sent to the calling thread's windows.
void ServeIncoming() {
  for (;;) {
    std::shared_ptr<Sent> sent;
    {
      std::lock_guard<std::mutex> guard(plat::WaitLock());
      Queue& q = OwnQueueLocked();
      if (q.incoming.empty()) return;
      sent = q.incoming.front();
      q.incoming.pop_front();
    }
    struct Answer {
      std::shared_ptr<Sent> sent;
      LRESULT result = 0;
      ~Answer() {
        t_serving.pop_back();
        if (sent->kind != SentKind::Send || sent->replied) return;
        {
          std::lock_guard<std::mutex> guard(plat::WaitLock());
          sent->result = result;
          sent->done = true;
        }
        plat::NotifyWaiters();
      }
    };
    t_serving.push_back(sent);
    Answer answer{sent};
    if (sent->task) {
      sent->task();
      continue;
    }
    auto w = plat::user::Local(sent->window);
    if (w && w->tid == GetCurrentThreadId())
      answer.result = plat::user::CallProc(w, sent->message, sent->wParam, sent->lParam);
  }
}

// Takes (or copies) the first message in range of the kinds asked for;
// WaitLock() held.
bool TakeLocked(Queue& q, MSG* out, HWND filter, UINT low, UINT high, bool remove, DWORD kinds) {
  q.changed = 0;
  q.lastLook = SteadyMs();
  auto take = [&](std::deque<MSG>& from) {
    for (auto it = from.begin(); it != from.end(); ++it) {
      if (!InRange(it->message, low, high) || !ForWindow(it->hwnd, filter)) continue;
      *out = *it;
      if (remove) from.erase(it);
      return true;
    }
    return false;
  };
  if ((kinds & QS_POSTMESSAGE) && take(q.posted)) return true;
  if ((kinds & QS_INPUT) && take(q.input)) {
    if (remove) plat::user::NoteInputTaken(*out);
    return true;
  }
  // The quit request comes after every posted message, whatever the filter.
  if ((kinds & QS_POSTMESSAGE) && q.quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), plat::user::CursorPos()};
    if (remove) q.quit = false;
    return true;
  }
  if (kinds & QS_TIMER) {
    uint64_t now = plat::ClockNow();
    if (Timer* t = DueTimerLocked(q, now, filter, low, high)) {
      *out = MSG{t->window,
                 WM_TIMER,
                 t->id,
                 reinterpret_cast<LPARAM>(t->proc),
                 static_cast<DWORD>(now),
                 plat::user::CursorPos()};
      if (remove) {
        t->due = now + t->interval;
        t->signalled = false;
      }
      return true;
    }
  }
  return false;
}

// Looks for a message as PeekMessage does; `flags` is PeekMessage's.
bool Look(MSG* out, HWND filter, UINT low, UINT high, UINT flags) {
  DWORD kinds = flags >> 16;
  if (!kinds) kinds = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
  if (kinds & QS_SENDMESSAGE) ServeIncoming();
  bool found;
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    found = TakeLocked(OwnQueueLocked(), out, filter, low, high, (flags & PM_REMOVE) != 0, kinds);
  }
  if (found) {
    t_messageTime = static_cast<LONG>(out->time);
    t_messagePos = out->pt;
  }
  return found;
}

// Parameters of system messages that are pointers into the sender's memory.
bool PointerParams(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_SETTINGCHANGE:
    case WM_DEVMODECHANGE:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_COPYDATA:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_NCCREATE:
    case WM_NCCALCSIZE:
    case WM_NEXTMENU:
    case WM_SIZING:
    case WM_MOVING:
    case WM_MDICREATE:
      return true;
    case WM_GETDLGCODE:
      return lParam != 0;
    case WM_DEVICECHANGE:
      return (wParam & 0x8000) && lParam != 0;  // the DBT_ events with a header
    default:
      return false;
  }
}

// Messages a broadcast takes: system messages and registered ones.
bool Broadcastable(UINT message) { return message < WM_USER || message >= 0xC000; }

bool Post(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    Queue* q = QueueOfLocked(threadId);
    if (!q) return plat::Fail(ERROR_INVALID_THREAD_ID, false);
    if (q->posted.size() >= kQueueLimit) return plat::Fail(ERROR_NOT_ENOUGH_QUOTA, false);
    q->posted.push_back(MSG{window, message, wParam, lParam, GetTickCount(), plat::user::CursorPos()});
    q->changed |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  }
  plat::NotifyWaiters();
  return true;
}

// Queues a message for another thread: one to be answered or a notification.
std::shared_ptr<Sent> Enqueue(DWORD tid, HWND window, UINT message, WPARAM wParam, LPARAM lParam, SentKind kind,
                              DWORD senderPid = 0, DWORD senderTid = 0) {
  auto sent = std::make_shared<Sent>(Sent{window, message, wParam, lParam, kind});
  sent->senderPid = senderPid ? senderPid : static_cast<DWORD>(plat::user::SelfPid());
  sent->senderTid = senderTid ? senderTid : GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    OwnQueueLocked();
    Queue* q = QueueOfLocked(tid);
    if (!q) return nullptr;  // the thread has ended
    q->incoming.push_back(sent);
    q->changed |= QS_SENDMESSAGE;
  }
  plat::NotifyWaiters();
  return sent;
}

// Waits for the answer to a message sent to another thread; false on time-out
// (or when the receiver is hung and `abortIfHung`).
bool AwaitAnswer(const std::shared_ptr<Sent>& sent, DWORD tid, DWORD timeout, bool block, bool abortIfHung,
                 LRESULT* result) {
  std::shared_ptr<Queue> own = OwnQueue();
  const uint64_t start = plat::ClockNow();
  for (;;) {
    DWORD left = INFINITE;
    if (timeout != INFINITE) {
      uint64_t spent = plat::ClockNow() - start;
      left = spent >= timeout ? 0 : static_cast<DWORD>(timeout - spent);
    }
    bool hung = false;
    plat::WaitForObjects(0, nullptr, false, left, [&] {
      if (sent->done) return true;
      if (abortIfHung) {
        Queue* q = QueueOfLocked(tid);
        if (q && !q->waiting && SteadyMs() - q->lastLook > kHungAfterMs) return hung = true;
      }
      return !block && !own->incoming.empty();
    });
    {
      std::lock_guard<std::mutex> guard(plat::WaitLock());
      if (sent->done) {
        *result = sent->result;
        return true;
      }
    }
    if (hung) return plat::Fail(ERROR_TIMEOUT, false);
    if (left == 0) return plat::Fail(ERROR_TIMEOUT, false);
    if (!block) ServeIncoming();
  }
}

// Sends to another process's window: the connection is made on a thread of
// its own while the caller waits as for any send, serving its own messages.
bool SendToProcess(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout,
                   LRESULT* result) {
  using plat::user::RemoteKind;
  auto sent = std::make_shared<Sent>(Sent{window, message, wParam, lParam, SentKind::Send});
  // WM_COPYDATA's data is taken now: the caller may stop waiting before it is sent.
  auto copy = std::make_shared<std::vector<char>>();
  auto header = std::make_shared<COPYDATASTRUCT>();
  if (message == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || (cds->cbData && !cds->lpData)) return plat::Fail(ERROR_INVALID_PARAMETER, false);
    copy->assign(static_cast<const char*>(cds->lpData), static_cast<const char*>(cds->lpData) + cds->cbData);
    *header = COPYDATASTRUCT{cds->dwData, cds->cbData, copy->data()};
    lParam = reinterpret_cast<LPARAM>(header.get());
  }
  std::thread([sent, copy, header, window, message, wParam, lParam] {
    LRESULT r = 0;
    bool ok = plat::user::RemoteCall(RemoteKind::Send, window, message, wParam, lParam, &r);
    DWORD error = ok ? 0 : GetLastError();
    {
      std::lock_guard<std::mutex> guard(plat::WaitLock());
      sent->result = r;
      sent->failed = !ok;
      sent->error = error;
      sent->done = true;
    }
    plat::NotifyWaiters();
  }).detach();
  if (!AwaitAnswer(sent, 0, timeout, (flags & SMTO_BLOCK) != 0, false, result)) return false;
  bool failed;
  DWORD error;
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    failed = sent->failed;
    error = sent->error;
  }
  return failed ? plat::Fail(error, false) : true;
}

// Sends with SendMessageTimeout's rules; false when no answer came.
bool SendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result) {
  *result = 0;
  auto w = plat::user::Local(window);
  if (!w) {
    if (plat::user::NotLocalError(window) != ERROR_ACCESS_DENIED) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
    return SendToProcess(window, message, wParam, lParam, flags, timeout, result);
  }
  if (w->tid == GetCurrentThreadId()) {
    *result = plat::user::CallProc(w, message, wParam, lParam);
    return true;
  }
  auto sent = Enqueue(w->tid, window, message, wParam, lParam, SentKind::Send);
  if (!sent) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
  return AwaitAnswer(sent, w->tid, timeout, (flags & SMTO_BLOCK) != 0, (flags & SMTO_ABORTIFHUNG) != 0, result);
}

}  // namespace

namespace plat::user {

void EnsureQueue() {
  OwnQueue();
  EnsureListening();
}

bool CarriesPointer(UINT message, WPARAM wParam, LPARAM lParam) { return PointerParams(message, wParam, lParam); }

LRESULT SendElsewhere(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  SendWithin(window, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
  return result;
}

bool PostToThread(DWORD tid, UINT message, WPARAM wParam, LPARAM lParam) {
  return Post(tid, nullptr, message, wParam, lParam);
}

bool DeliverFromProcess(RemoteKind kind, const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam,
                        DWORD senderPid, DWORD senderTid, LRESULT* result) {
  *result = 0;
  switch (kind) {
    case RemoteKind::Post:
      return Post(w->tid, w->handle, message, wParam, lParam);
    case RemoteKind::Notify:
      return Enqueue(w->tid, w->handle, message, wParam, lParam, SentKind::Notify, senderPid, senderTid) != nullptr ||
             plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
    case RemoteKind::PostThread:
      return false;  // handled before a window is looked up
    case RemoteKind::Send: {
      auto sent = Enqueue(w->tid, w->handle, message, wParam, lParam, SentKind::Send, senderPid, senderTid);
      if (!sent) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
      return AwaitAnswer(sent, w->tid, INFINITE, true, false, result);
    }
  }
  return false;
}

LRESULT Send(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (w->tid == GetCurrentThreadId()) return CallProc(w, message, wParam, lParam);
  auto sent = Enqueue(w->tid, w->handle, message, wParam, lParam, SentKind::Send);
  LRESULT result = 0;
  if (sent) AwaitAnswer(sent, w->tid, INFINITE, false, false, &result);
  return result;
}

void SendNotify(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (w->tid == GetCurrentThreadId()) {
    CallProc(w, message, wParam, lParam);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    auto it = Queues().find(w->tid);
    if (it == Queues().end()) return;  // the thread has ended
    it->second->incoming.push_back(std::make_shared<Sent>(Sent{w->handle, message, wParam, lParam}));
  }
  plat::NotifyWaiters();
}

bool RunOnThread(DWORD tid, std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    auto it = Queues().find(tid);
    if (it == Queues().end()) return false;
    auto sent = std::make_shared<Sent>(Sent{nullptr, 0, 0, 0});
    sent->task = std::move(task);
    it->second->incoming.push_back(sent);
  }
  plat::NotifyWaiters();
  return true;
}

void DropPosted(HWND window) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    // A WM_QUIT posted to the window stays: the loop still has to end.
    auto gone = [window](const MSG& m) { return m.hwnd == window && m.message != WM_QUIT; };
    for (auto& [tid, q] : Queues()) {
      std::erase_if(q->posted, gone);
      std::erase_if(q->input, gone);
      std::erase_if(q->timers, [window](const Timer& t) { return t.window == window; });
    }
  }
}

bool PostInput(DWORD tid, const MSG& message) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    Queue* q = QueueOfLocked(tid);
    if (!q) return false;
    // Moves of the mouse to one window are merged, as Windows does.
    if (message.message == WM_MOUSEMOVE && !q->input.empty() && q->input.back().message == WM_MOUSEMOVE &&
        q->input.back().hwnd == message.hwnd)
      q->input.back() = message;
    else
      q->input.push_back(message);
    q->changed |= KindOfInput(message.message);
  }
  plat::NotifyWaiters();
  return true;
}

bool ModalLoop(const ModalLoopSpec& spec) {
  bool idle = false;
  for (;;) {
    if (spec.done && spec.done()) return true;
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if ((spec.idleOwner || spec.onIdle) && !idle) {
        idle = true;
        if (spec.idleOwner)
          SendMessageW(spec.idleOwner, WM_ENTERIDLE, spec.idleKind, reinterpret_cast<LPARAM>(spec.idleWindow));
        if (spec.onIdle) spec.onIdle();
        continue;
      }
      if (spec.done && spec.done()) return true;
      WaitMessage();
      idle = false;
      continue;
    }
    idle = false;
    if (msg.message == WM_QUIT) {
      // The loops outside this one end too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (spec.filter && spec.filter(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace plat::user

namespace plat {

bool GetMessageSender(DWORD* processId, DWORD* threadId) {
  if (t_serving.empty()) return false;
  if (processId) *processId = t_serving.back()->senderPid;
  if (threadId) *threadId = t_serving.back()->senderTid;
  return true;
}

bool RunModalLoop(const std::function<bool()>& done, HWND idleOwner) {
  user::ModalLoopSpec spec;
  spec.done = done;
  spec.idleOwner = idleOwner;
  return user::ModalLoop(spec);
}

void NotePaintPending(DWORD tid) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    Queue* q = QueueOfLocked(tid);
    if (!q) return;
    q->changed |= QS_PAINT;
  }
  plat::NotifyWaiters();
}

}  // namespace plat

extern "C" {

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (plat::user::CarriesPointer(message, wParam, lParam)) return plat::Fail(ERROR_MESSAGE_SYNC_ONLY, FALSE);
  if (Post(threadId, nullptr, message, wParam, lParam)) return TRUE;
  // Not a thread of this process with a queue: perhaps one of another.
  if (GetLastError() != ERROR_INVALID_THREAD_ID) return FALSE;
  return plat::user::RemotePostThread(threadId, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (plat::user::CarriesPointer(message, wParam, lParam)) return plat::Fail(ERROR_MESSAGE_SYNC_ONLY, FALSE);
  if (!window) {
    plat::user::EnsureQueue();
    return Post(GetCurrentThreadId(), nullptr, message, wParam, lParam) ? TRUE : FALSE;
  }
  LRESULT ignored;
  if (window == HWND_BROADCAST) {
    if (Broadcastable(message)) {
      for (auto& w : plat::user::LocalTopLevels()) Post(w->tid, w->handle, message, wParam, lParam);
      for (HWND other : plat::user::OtherProcessesTopLevels())
        plat::user::RemoteCall(plat::user::RemoteKind::Post, other, message, wParam, lParam, &ignored);
    }
    return TRUE;
  }
  if (auto w = plat::user::Local(window)) return Post(w->tid, window, message, wParam, lParam) ? TRUE : FALSE;
  if (plat::user::NotLocalError(window) != ERROR_ACCESS_DENIED) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return plat::user::RemoteCall(plat::user::RemoteKind::Post, window, message, wParam, lParam, &ignored) ? TRUE : FALSE;
}

void WINAPI PostQuitMessage(int exitCode) {
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    Queue& q = OwnQueueLocked();
    q.quit = true;
    q.quitCode = exitCode;
    q.changed |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  }
  plat::NotifyWaiters();
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) return plat::Fail(ERROR_NOACCESS, FALSE);
  if (BadFilter(window)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (Look(msg, window, filterMin, filterMax, removeMsg)) return TRUE;
  if ((removeMsg >> 16) && !((removeMsg >> 16) & QS_PAINT)) return FALSE;  // PM_QS_* without PM_QS_PAINT
  return plat::PendingPaint(window, filterMin, filterMax, msg, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (!msg) return plat::Fail(ERROR_NOACCESS, -1);
  if (BadFilter(window)) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, -1);
  for (;;) {
    if (Look(msg, window, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    if (plat::PendingPaint(window, filterMin, filterMax, msg, true)) return TRUE;
    WaitMessage();
  }
}

BOOL WINAPI WaitMessage() {
  DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
  return r == WAIT_FAILED ? FALSE : TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (!msg) return plat::Fail(ERROR_INVALID_PARAMETER, LRESULT{0});
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure this thread gave SetTimer is called.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool known = false;
    {
      std::lock_guard<std::mutex> guard(plat::WaitLock());
      for (const Timer& t : OwnQueueLocked().timers) known = known || (t.proc == proc && t.window == msg->hwnd);
    }
    if (!known) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(GetTickCount()));
    return 0;
  }
  // Thread messages have no window procedure to go to.
  if (!msg->hwnd) return 0;
  auto w = plat::user::Local(msg->hwnd);
  if (!w) return plat::Fail(plat::user::NotLocalError(msg->hwnd), LRESULT{0});
  if (w->tid != GetCurrentThreadId()) return plat::Fail(ERROR_MESSAGE_SYNC_ONLY, LRESULT{0});
  return plat::user::CallProc(w, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI InSendMessage() { return t_serving.empty() ? FALSE : TRUE; }

DWORD WINAPI InSendMessageEx(LPVOID) {
  if (t_serving.empty()) return ISMEX_NOSEND;
  const Sent& s = *t_serving.back();
  DWORD r = s.kind == SentKind::Notify ? ISMEX_NOTIFY : ISMEX_SEND;
  if (s.replied) r |= ISMEX_REPLIED;
  return r;
}

BOOL WINAPI ReplyMessage(LRESULT result) {
  if (t_serving.empty()) return FALSE;
  Sent& s = *t_serving.back();
  if (s.kind != SentKind::Send || s.replied) return FALSE;
  s.replied = true;
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    s.result = result;
    s.done = true;
  }
  plat::NotifyWaiters();
  return TRUE;
}

LRESULT WINAPI SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                                   DWORD_PTR* result) {
  LRESULT r = 0;
  if (window == HWND_BROADCAST) {
    if (Broadcastable(message)) {
      // The time-out holds for each window in turn, as on Windows.
      for (auto& w : plat::user::LocalTopLevels()) SendWithin(w->handle, message, wParam, lParam, flags, timeout, &r);
      if (!plat::user::CarriesPointer(message, wParam, lParam))
        for (HWND other : plat::user::OtherProcessesTopLevels())
          SendWithin(other, message, wParam, lParam, flags, timeout, &r);
    }
    if (result) *result = 0;
    return TRUE;
  }
  bool ok = SendWithin(window, message, wParam, lParam, flags, timeout, &r);
  if (result) *result = static_cast<DWORD_PTR>(r);
  return ok ? TRUE : FALSE;
}

BOOL WINAPI SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto notify = [&](const std::shared_ptr<plat::user::Window>& w) {
    if (w->tid == GetCurrentThreadId()) {
      plat::user::CallProc(w, message, wParam, lParam);
      return true;
    }
    if (plat::user::CarriesPointer(message, wParam, lParam)) return plat::Fail(ERROR_MESSAGE_SYNC_ONLY, false);
    return Enqueue(w->tid, w->handle, message, wParam, lParam, SentKind::Notify) != nullptr ||
           plat::Fail(ERROR_INVALID_WINDOW_HANDLE, false);
  };
  if (window == HWND_BROADCAST) {
    if (plat::user::CarriesPointer(message, wParam, lParam)) return plat::Fail(ERROR_MESSAGE_SYNC_ONLY, FALSE);
    if (Broadcastable(message)) {
      for (auto& w : plat::user::LocalTopLevels()) notify(w);
      LRESULT ignored;
      for (HWND other : plat::user::OtherProcessesTopLevels())
        plat::user::RemoteCall(plat::user::RemoteKind::Notify, other, message, wParam, lParam, &ignored);
    }
    return TRUE;
  }
  auto w = plat::user::Local(window);
  if (!w) {
    if (plat::user::NotLocalError(window) != ERROR_ACCESS_DENIED) return plat::Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (plat::user::CarriesPointer(message, wParam, lParam)) return plat::Fail(ERROR_MESSAGE_SYNC_ONLY, FALSE);
    LRESULT ignored;
    return plat::user::RemoteCall(plat::user::RemoteKind::Notify, window, message, wParam, lParam, &ignored) ? TRUE
                                                                                                             : FALSE;
  }
  return notify(w) ? TRUE : FALSE;
}

long WINAPI BroadcastSystemMessageW(DWORD flags, LPDWORD recipients, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!Broadcastable(message)) return plat::Fail(ERROR_INVALID_PARAMETER, 0L);
  if (plat::user::CarriesPointer(message, wParam, lParam))
    return plat::Fail((flags & BSF_POSTMESSAGE) ? ERROR_MESSAGE_SYNC_ONLY : ERROR_ACCESS_DENIED, 0L);
  if (recipients) *recipients = BSM_APPLICATIONS;  // every recipient here is an application
  std::vector<HWND> targets;
  if (!(flags & BSF_IGNORECURRENTTASK))
    for (auto& w : plat::user::LocalTopLevels()) targets.push_back(w->handle);
  for (HWND other : plat::user::OtherProcessesTopLevels()) targets.push_back(other);
  for (HWND target : targets) {
    if (flags & BSF_POSTMESSAGE) {
      PostMessageW(target, message, wParam, lParam);
      continue;
    }
    LRESULT r = 0;
    UINT smto = (flags & BSF_NOHANG) ? SMTO_ABORTIFHUNG : SMTO_NORMAL;
    if (!SendWithin(target, message, wParam, lParam, smto, INFINITE, &r)) continue;  // gone meanwhile
    if ((flags & BSF_QUERY) && r == BROADCAST_QUERY_DENY) return 0;
  }
  return 1;
}

LONG WINAPI GetMessageTime() { return t_messageTime; }

DWORD WINAPI GetMessagePos() {
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(t_messagePos.x), static_cast<WORD>(t_messagePos.y)));
}

DWORD WINAPI GetQueueStatus(UINT flags) {
  std::lock_guard<std::mutex> guard(plat::WaitLock());
  Queue& q = OwnQueueLocked();
  uint64_t now = plat::ClockNow();
  if (NewlyDueTimerLocked(q, now)) q.changed |= QS_TIMER;
  DWORD status = StatusLocked(q, now) & flags;
  DWORD changed = q.changed & status;
  q.changed = 0;
  // What is in the queue in the high word, what arrived since the last look in the low one.
  return (status << 16) | changed;
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                         DWORD flags) {
  static const bool hooked = [] {
    plat::OnClockAdvanced(&WakeForClock);
    return true;
  }();
  (void)hooked;
  std::shared_ptr<Queue> queue = OwnQueue();
  const bool anyAvailable = (flags & MWMO_INPUTAVAILABLE) != 0;
  const DWORD mask = wakeMask & QS_ALLINPUT;
  // Called under the wait lock by the wait loop.
  auto messages = [queue, mask, anyAvailable] {
    uint64_t now = plat::ClockNow();
    if ((mask & QS_TIMER) && NewlyDueTimerLocked(*queue, now)) queue->changed |= QS_TIMER;
    DWORD status = StatusLocked(*queue, now);
    // A message sent to the thread wakes it whenever it is there: the look
    // before this wait may have missed it.
    if ((mask & QS_SENDMESSAGE) && !queue->incoming.empty()) return true;
    return ((anyAvailable ? status : (status & queue->changed)) & mask) != 0;
  };
  const uint64_t start = plat::ClockNow();
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    queue->waiting = true;
  }
  DWORD r;
  for (;;) {
    // On the real clock the wait ends when the next timer falls due.
    DWORD slice = milliseconds;
    if (milliseconds != INFINITE) {
      uint64_t spent = plat::ClockNow() - start;
      slice = spent >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - spent);
    }
    bool sliced = false;
    if ((mask & QS_TIMER) && !plat::ClockIsVirtual()) {
      std::lock_guard<std::mutex> guard(plat::WaitLock());
      uint64_t now = plat::ClockNow(), next = UINT64_MAX;
      for (const Timer& t : queue->timers) next = std::min(next, t.due);
      if (next != UINT64_MAX) {
        DWORD untilDue = next <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(next - now, 0x7FFFFFFF));
        if (untilDue < slice) slice = untilDue, sliced = true;
      }
    }
    r = plat::WaitForObjects(count, handles, (flags & MWMO_WAITALL) != 0, slice, messages);
    if (r == WAIT_TIMEOUT && sliced) continue;
    break;
  }
  {
    std::lock_guard<std::mutex> guard(plat::WaitLock());
    queue->waiting = false;
    queue->lastLook = SteadyMs();
    if (r == WAIT_OBJECT_0 + count) queue->changed = 0;
  }
  return r;
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                       DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  static UINT_PTR nextThreadTimer = 0x7FFE;
  if (window) {
    auto w = plat::user::Local(window);
    if (!w) return plat::Fail(plat::user::NotLocalError(window), UINT_PTR{0});
    if (w->tid != GetCurrentThreadId()) return plat::Fail(ERROR_ACCESS_DENIED, UINT_PTR{0});
  }
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::lock_guard<std::mutex> guard(plat::WaitLock());
  Queue& q = OwnQueueLocked();
  uint64_t due = plat::ClockNow() + elapse;
  // The same window and id (or thread timer id) replaces the timer.
  for (Timer& t : q.timers) {
    if (t.window == window && t.id == id && (window || id)) {
      t.interval = elapse;
      t.due = due;
      t.proc = proc;
      t.signalled = false;
      return window ? (id ? id : 1) : id;
    }
  }
  if (!window) {
    do id = ++nextThreadTimer;
    while (std::any_of(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return !t.window && t.id == id; }));
  }
  q.timers.push_back(Timer{window, id, elapse, due, proc});
  return window ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
  std::lock_guard<std::mutex> guard(plat::WaitLock());
  Queue& q = OwnQueueLocked();
  auto it =
      std::find_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == q.timers.end()) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  q.timers.erase(it);
  return TRUE;
}

}  // extern "C"
