#include "logging/autoplay.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "logging/errors.h"

extern "C" const CLSID CLSID_AutoPlaySuppressor = {
    0xCF42CB5F, 0xB750, 0x4E6D, {0xAD, 0xE6, 0xD2, 0x73, 0x76, 0xCF, 0x37, 0xDF}};
extern "C" const IID IID_IAutoPlaySuppressor = {
    0xD908E8B7, 0x137A, 0x4030, {0x96, 0xB2, 0x5D, 0x0C, 0x6A, 0x42, 0x53, 0xD4}};

namespace OstraAutoPlay {

namespace {

enum VistaAutoPlayThreadState : int {
  VistaAutoPlayThreadState_NotStarted = 0,
  VistaAutoPlayThreadState_Running = 1,
  VistaAutoPlayThreadState_Error = 3,
};

enum : UINT { kBeginMessage = 1024, kEndMessage = 1025, kQuitMessage = 1026 };

// How long a start may take before it counts as failed: the process-wide
// lock is held meanwhile, so a hanging object creation must not hold it for
// ever.
constexpr DWORD kReadyTimeoutMs = 30000;
constexpr DWORD kStopTimeoutMs = 4000;

// What one start of the thread shares with it. The thread holds its own
// reference, so a thread that outlives Shutdown still has its event.
// Requests travel as thread messages; a quit asked for before the thread's
// queue exists is kept in a flag the thread reads once its queue is there.
struct ThreadContext {
  HANDLE readyEvent = nullptr;
  std::atomic<int> state{VistaAutoPlayThreadState_NotStarted};
  std::atomic<DWORD> threadId{0};
  std::atomic<bool> quit{false};

  ~ThreadContext() {
    if (readyEvent) CloseHandle(readyEvent);
  }
  void Post(UINT message) {
    if (message == kQuitMessage) quit = true;
    if (DWORD id = threadId.load()) PostThreadMessageW(id, message, 0, 0);
  }
};

struct Suppressor {
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  int state = VistaAutoPlayThreadState_NotStarted;
  int requestCount = 0;
  std::shared_ptr<ThreadContext> context;
};

std::mutex g_lock;
Suppressor* g_suppressor = nullptr;

void Log(const wchar_t* text) {
  try {
    OstraToolbox::AddMessageToDebugLog(L"%s", text);
  } catch (...) {
    OstraToolbox::HandleCurrentException();
  }
}

DWORD WINAPI AutoPlayThread(LPVOID parameter) {
  std::shared_ptr<ThreadContext> context(std::move(*static_cast<std::shared_ptr<ThreadContext>*>(parameter)));
  delete static_cast<std::shared_ptr<ThreadContext>*>(parameter);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  context->threadId = GetCurrentThreadId();
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    context->state = VistaAutoPlayThreadState_Error;
    SetEvent(context->readyEvent);
    return 3;
  }
  IAutoPlaySuppressor* object = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AutoPlaySuppressor, nullptr, CLSCTX_LOCAL_SERVER, IID_IAutoPlaySuppressor,
                              reinterpret_cast<void**>(&object))) ||
      !object) {
    CoUninitialize();
    context->state = VistaAutoPlayThreadState_Error;
    SetEvent(context->readyEvent);
    return 3;
  }
  context->state = VistaAutoPlayThreadState_Running;
  SetEvent(context->readyEvent);
  DWORD exitCode = 1;
  // A quit asked for before our queue existed goes behind what came since.
  if (context->quit) PostThreadMessageW(GetCurrentThreadId(), kQuitMessage, 0, 0);
  for (bool running = true; running;) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    switch (msg.message) {
      case kBeginMessage: object->BeginSuppression(); break;
      case kEndMessage: object->EndSuppression(); break;
      case kQuitMessage:
        exitCode = 2;
        running = false;
        break;
      default: break;
    }
  }
  object->Release();
  CoUninitialize();
  return exitCode;
}

// Lets go of the thread of an earlier start: one that is still up (its start
// timed out) is asked to quit.
void ReleaseThread(Suppressor& s) {
  if (s.context && s.context->state == VistaAutoPlayThreadState_Running) s.context->Post(kQuitMessage);
  if (s.thread) CloseHandle(s.thread);
  s.thread = nullptr;
  s.threadId = 0;
  s.context.reset();
}

void CreateAutoPlayThread(Suppressor& s) {
  ReleaseThread(s);
  s.requestCount = 0;
  auto context = std::make_shared<ThreadContext>();
  context->readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!context->readyEvent) {
    s.state = VistaAutoPlayThreadState_Error;
    Log(L"Aborting call to CreateAutoPlayThread. VistaAutoPlayThreadState_Error");
    return;
  }
  Log(L"Creating Autoplay thread...");
  auto* parameter = new std::shared_ptr<ThreadContext>(context);
  s.thread = CreateThread(nullptr, 0, AutoPlayThread, parameter, 0, &s.threadId);
  if (!s.thread) {
    delete parameter;
    s.state = VistaAutoPlayThreadState_Error;
    return;
  }
  s.context = context;
  if (WaitForSingleObject(context->readyEvent, kReadyTimeoutMs) != WAIT_OBJECT_0) {
    // Given up: should the object still come, the thread quits at once.
    context->Post(kQuitMessage);
    s.state = VistaAutoPlayThreadState_Error;
    Log(L"The Autoplay thread did not start in time.");
    return;
  }
  s.state = context->state.load();
}

void BeginRequest(Suppressor& s) {
  if (!s.thread || s.state != VistaAutoPlayThreadState_Running) return;
  if (s.requestCount == 0) {
    Log(L"Sending message to begin AutoPlay supression!");
    s.context->Post(kBeginMessage);
  }
  ++s.requestCount;
}

// An end without a begin leaves the count at 0.
void EndRequest(Suppressor& s) {
  if (!s.thread || s.state != VistaAutoPlayThreadState_Running || s.requestCount <= 0) return;
  if (--s.requestCount == 0) s.context->Post(kEndMessage);
}

}  // namespace

void BeginSuppression() {
  std::lock_guard<std::mutex> guard(g_lock);
  try {
    if (!g_suppressor) {
      Log(L"Initializing OstraAutoPlay instance");
      g_suppressor = new Suppressor();
      CreateAutoPlayThread(*g_suppressor);
    } else if (g_suppressor->state != VistaAutoPlayThreadState_Running) {
      CreateAutoPlayThread(*g_suppressor);
    }
    BeginRequest(*g_suppressor);
  } catch (...) {
    OstraToolbox::HandleCurrentException();
  }
}

void EndSuppression() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_suppressor) EndRequest(*g_suppressor);
}

void Shutdown() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_suppressor) return;
  Suppressor* s = g_suppressor;
  g_suppressor = nullptr;
  if (s->thread) {
    s->context->Post(kQuitMessage);
    // A thread that does not end in time keeps its own reference to what it
    // uses and is left to the process end.
    WaitForSingleObject(s->thread, kStopTimeoutMs);
    CloseHandle(s->thread);
    s->thread = nullptr;
  }
  delete s;
}

}  // namespace OstraAutoPlay
