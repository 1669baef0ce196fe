// The load of the distribution and its progress: on the load thread in the
// wizard run, posting progress to the welcome page or a master installer's
// window, while the user-interface thread only pumps messages.
#include <map>
#include <mutex>
#include <sstream>

#include "app/installer_app.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"
#include "win/com.h"

namespace {

constexpr unsigned kLogInfo = 16;
constexpr DWORD kLoadAborted = 995;
constexpr int kUserExit = 1602;
constexpr UINT kRange = WM_USER + 11;
constexpr UINT kStep = WM_USER + 13;
constexpr UINT kStepSize = WM_USER + 14;
constexpr UINT kDone = WM_USER + 15;
constexpr UINT kCancelLoad = WM_USER + 16;
// The share of the progress range that timer steps may fill before the range has to grow.
constexpr int kTimerStepLimit = 350;
constexpr UINT kTimerPeriod = 500;

// Timer identifier to application object; one entry at most.
std::mutex g_timerLock;
std::map<UINT_PTR, CVornInstallerApp*>& Timers() {
  static std::map<UINT_PTR, CVornInstallerApp*> timers;
  return timers;
}

// Returns 0 for no timer, which SetTimer never gives as a valid identifier. It takes g_timerLock
// itself, and a std::mutex can't be locked twice by one thread, so call it without the lock.
UINT_PTR TimerOf(CVornInstallerApp* app) {
  std::lock_guard<std::mutex> lock(g_timerLock);
  for (const auto& [id, owner] : Timers())
    if (owner == app) return id;
  return 0;
}

}  // namespace

DWORD WINAPI CVornInstallerApp::LoadThread(void* context) {
  auto* app = static_cast<CVornInstallerApp*>(context);
  app->GetLog(kLogInfo, 0) << L"***Progress Info*** Entering CVornInstallerApp::LoadThread. "
                           << OstraToolbox::GetCurrentTimeString();
  // A silent load runs on the caller's thread and leaves that thread's COM state alone. On the
  // worker each way out below calls CoUninitialize to match.
  if (app->m_loadOnWorker) InitializeCom(nullptr, COINIT_MULTITHREADED);
  DWORD result = 0;
  try {
    app->LoadPackage();
  } catch (ZQInstallerError::OperationAborted& error) {
    // A cancel, or a step that gave up (a cabinet that would not unpack):
    // the log says which.
    std::wostringstream what;
    error.GetArgument(1, what);
    app->GetLog(2, 0) << L"Loading aborted (" << what.str() << L"): " << error.GetReport();
    result = kLoadAborted;
  } catch (...) {
    // Other errors leave the thread body, so the timer and COM are put in order before the
    // rethrow.
    app->EnableLoadProgressTimer(false);
    if (app->m_loadOnWorker) CoUninitialize();
    throw;
  }
  if (app->m_loadOnWorker) CoUninitialize();
  app->GetLog(kLogInfo, 0) << L"***Progress Info*** Exiting CVornInstallerApp::LoadThread. "
                           << OstraToolbox::GetCurrentTimeString();
  return result;
}

void CVornInstallerApp::LoadPackage() {
  CConfigInfo& config = GetConfiguration();
  // Comes before progress type 0, which sizes the range by the number of parts in the
  // configuration.
  config.Populate();
  LoadProgress(this, 0);
  IDistributionEngine& engine = GetDistribution();
  engine.PopulateFromIniInfo(config, &CVornInstallerApp::LoadProgress, this);
  engine.Initialize(&CVornInstallerApp::LoadProgress, this);
  // Applied once the engine is initialised, because the spec file looks up features and sets
  // directories there.
  m_specFile.ApplySpecFile(this);
  // An engine that stopped on request may return normally; the throw turns that into the 995
  // result of LoadThread.
  if (engine.IsAborted())
    throw ZQInstallerError::OperationAborted(__FILE__, __LINE__, L"CVornInstallerApp::LoadPackage",
                                             L"Initialization aborted.");
}

void CVornInstallerApp::LoadProgress(void* context, int type) {
  auto* app = static_cast<CVornInstallerApp*>(context);
  if (!app || !app->m_progressTarget) return;
  const HWND target = app->m_progressTarget;
  switch (type) {
    case 0: {
      app->m_rangeParameter = 0;
      const size_t packages = app->m_config ? app->m_config->m_parts.size() : 0;
      // With 40 parts the range is 353 + 4 = 357: 350 steps for the timer and 7 for the steps of
      // type 1.
      app->m_range = static_cast<LPARAM>(353 + packages / 10);
      PostMessageW(target, kRange, app->m_rangeParameter, app->m_range);
      PostMessageW(target, kStepSize, 1, 0);
      break;
    }
    case 1:
      PostMessageW(target, kStep, 0, 0);
      break;
    case 2:
      // Past 350 timer steps the range grows by one with each step (step 351 makes 357 into 358),
      // so a slow load never fills the bar by time alone.
      if (++app->m_timerSteps > kTimerStepLimit) PostMessageW(target, kRange, app->m_rangeParameter, ++app->m_range);
      PostMessageW(target, kStep, 0, 0);
      break;
    case 3:
      // Makes up the timer steps not yet shown: after 120 of them, 230 are posted at once. Past
      // the limit none are.
      for (; app->m_timerSteps < kTimerStepLimit; ++app->m_timerSteps) PostMessageW(target, kStep, 0, 0);
      app->EnableLoadProgressTimer(false);
      break;
    case 4:
      app->m_timerTicks = 0;
      app->m_timerSteps = 0;
      app->EnableLoadProgressTimer(true);
      break;
    case 5: {
      const HWND main = app->GetMainWindow();
      PostMessageW(target, kDone, 0, reinterpret_cast<LPARAM>(main));
      break;
    }
    default:
      break;
  }
}

void CVornInstallerApp::EnableLoadProgressTimer(bool on) {
  const UINT_PTR id = TimerOf(this);
  if (on) {
    if (id) return;
    // Without a window the system picks the identifier. The callback runs on this same thread as
    // it dispatches messages, so it can't come before the entry is in the map.
    const UINT_PTR made = SetTimer(nullptr, 0, kTimerPeriod, &CVornInstallerApp::LoadProgressTimerProc);
    if (!made) return;
    std::lock_guard<std::mutex> lock(g_timerLock);
    Timers()[made] = this;
  } else if (id) {
    KillTimer(nullptr, id);
    std::lock_guard<std::mutex> lock(g_timerLock);
    Timers().erase(id);
  }
}

void CALLBACK CVornInstallerApp::LoadProgressTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  CVornInstallerApp* app = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_timerLock);
    auto it = Timers().find(id);
    // KillTimer does not remove a WM_TIMER already queued, so a late tick may find no entry and is
    // dropped.
    if (it == Timers().end()) return;
    app = it->second;
  }
  const int ticks = ++app->m_timerTicks;
  const double t = ticks;
  // Progress slows with time: tick 1 gives 500 / 100.02, cut to 4 steps, tick 80 gives 500 / 200,
  // cut to 2. From tick 161 on the quotient is below 1 and the minimum of one step applies.
  int steps = static_cast<int>(500.0 / (t * t / 64.0 + 100.0));
  if (steps == 0) steps = 1;
  for (int i = 0; i < steps; ++i) LoadProgress(app, 2);
}

DWORD CVornInstallerApp::WaitPumpingMessages(const HANDLE* handles, DWORD count, int& out) {
  out = 0;
  for (;;) {
    MSG message{};
    // The queue is emptied before each wait, since MsgWaitForMultipleObjects does not wake for
    // messages that were already seen but left there.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == kCancelLoad || message.message == WM_QUIT) {
        AbortLoading();
        // AbortLoading sets m_exitCode to 1602 in both cases; only `out` carries the code of
        // WM_QUIT.
        out = message.message == WM_QUIT ? static_cast<int>(message.wParam) : kUserExit;
        return count;
      }
      if (m_frame && m_frame->PreTranslateMessage(&message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const DWORD result = MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_ALLINPUT);
    // WAIT_OBJECT_0 + count means new messages, so the loop goes round. Anything else, WAIT_FAILED
    // included, is the caller's to judge.
    if (result != WAIT_OBJECT_0 + count) return result;
  }
}

void CVornInstallerApp::AbortLoading() {
  // A wait of zero only asks whether the thread still runs. With no thread, or one that has ended,
  // just the exit code changes and the lock stays until exit.
  if (m_loadThread && WaitForSingleObject(m_loadThread->m_hThread, 0) == WAIT_TIMEOUT) {
    GetDistribution().Abort();
    // The load thread works on the configuration and the distribution that
    // the exit destroys, and another installer must not start beside it:
    // the lock goes only once the thread has ended.
    JoinLoadThread();
    ReleaseSingleInstance();
  }
  m_exitCode = kUserExit;
}

void CVornInstallerApp::JoinLoadThread() {
  if (!m_loadThread) return;
  const HANDLE handle = m_loadThread->m_hThread;
  // Messages sent to this thread's windows are answered while waiting, so a
  // load that asks this thread something can still finish.
  while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG message{};
    // The peek delivers sent messages as a side effect, while posted ones stay queued for the
    // normal loop.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  delete m_loadThread;
  // Nulled so that a second call, or the destructor after an abort, finds nothing to wait for.
  m_loadThread = nullptr;
}
