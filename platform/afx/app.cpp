// Threads, the application object, the command line, the process entry
// and message boxes.
#include <cstdio>
#include <vector>

#include "afx/afxwin.h"
#include "plat/process.h"
#include "state.h"

using afx_detail::State;

namespace {

CWinApp* g_app = nullptr;
HINSTANCE g_instance = nullptr;
HINSTANCE g_resources = nullptr;

}  // namespace

HINSTANCE AFXAPI AfxGetInstanceHandle() {
  if (!g_instance) g_instance = ::GetModuleHandleW(nullptr);
  return g_instance;
}

HINSTANCE AFXAPI AfxGetResourceHandle() { return g_resources ? g_resources : AfxGetInstanceHandle(); }

void AFXAPI AfxSetResourceHandle(HINSTANCE resources) { g_resources = resources; }

CWinApp* AFXAPI AfxGetApp() { return g_app; }

CWinThread* AFXAPI AfxGetThread() { return State().thread; }

CWnd* AFXAPI AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

const wchar_t* AFXAPI AfxGetAppName() { return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : L""; }

void AFXAPI AfxPostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

BOOL AFXAPI AfxPreTranslateMessage(MSG* msg) {
  if (CWinThread* thread = AfxGetThread()) return thread->PreTranslateMessage(msg);
  // No thread object: the windows' own PreTranslateMessage, then nothing.
  return CWnd::WalkPreTranslateTree(nullptr, msg);
}

BOOL AFXAPI AfxPumpMessage() {
  CWinThread* thread = AfxGetThread();
  if (thread) return thread->PumpMessage();
  MSG msg;
  if (!::GetMessageW(&msg, nullptr, 0, 0)) return FALSE;
  if (msg.message != WM_KICKIDLE && !AfxPreTranslateMessage(&msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Threads.

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}

CWinThread::~CWinThread() {
  // The application's handle is the thread pseudo handle: never closed.
  if (m_hThread && m_hThread != ::GetCurrentThread()) ::CloseHandle(m_hThread);
  if (State().thread == this) State().thread = nullptr;
}

namespace {

struct StartInfo {
  CWinThread* thread;
  HANDLE started;
};

}  // namespace

DWORD WINAPI AfxThreadEntry(LPVOID param) {
  auto* start = static_cast<StartInfo*>(param);
  CWinThread* thread = start->thread;
  HANDLE started = start->started;
  delete start;
  State().thread = thread;
  // The application's main window is this thread's too, through an
  // object of its own map.
  CWnd threadWnd;
  CWinApp* app = AfxGetApp();
  if (app && !thread->m_pMainWnd && app->m_pMainWnd && app->m_pMainWnd->m_hWnd) {
    threadWnd.Attach(app->m_pMainWnd->m_hWnd);
    thread->m_pMainWnd = &threadWnd;
  }
  // The queue exists before the starter goes on (PostThreadMessage).
  MSG msg;
  ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  if (started) ::SetEvent(started);
  UINT code;
  if (thread->m_pfnThreadProc) {
    code = thread->m_pfnThreadProc(thread->m_pThreadParams);
  } else if (!thread->InitInstance()) {
    code = static_cast<UINT>(thread->ExitInstance());
  } else {
    code = static_cast<UINT>(thread->Run());
  }
  if (thread->m_pMainWnd == &threadWnd) thread->m_pMainWnd = nullptr;
  threadWnd.Detach();
  afx_detail::DeleteTempMaps();
  State().thread = nullptr;
  thread->Delete();
  return code;
}

namespace {

bool StartThread(CWinThread* thread, DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES security, int priority) {
  // A thread asked for suspended doesn't start before ResumeThread (its
  // queue comes with its start).
  const bool suspended = (createFlags & CREATE_SUSPENDED) != 0;
  HANDLE started = suspended ? nullptr : ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!suspended && !started) return false;
  auto* start = new StartInfo{thread, started};
  thread->m_hThread =
      ::CreateThread(security, stackSize, &AfxThreadEntry, start, CREATE_SUSPENDED, &thread->m_nThreadID);
  if (!thread->m_hThread) {
    delete start;
    if (started) ::CloseHandle(started);
    return false;
  }
  if (priority != THREAD_PRIORITY_NORMAL) ::SetThreadPriority(thread->m_hThread, priority);
  if (!suspended) {
    // An auto-deleting thread may be gone once it has started.
    HANDLE handle = thread->m_hThread;
    ::ResumeThread(handle);
    ::WaitForSingleObject(started, INFINITE);
    ::CloseHandle(started);
  }
  return true;
}

}  // namespace

BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
  return StartThread(this, createFlags, stackSize, security, THREAD_PRIORITY_NORMAL);
}

int CWinThread::Run() {
  bool idle = true;
  LONG idleCount = 0;
  for (;;) {
    while (idle && !::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        idleCount = 0;
      }
    } while (::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (m_msgCur.message != WM_KICKIDLE && !AfxPreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  if (!msg->hwnd && DispatchThreadMessageEx(msg)) return TRUE;
  CWnd* main = AfxGetMainWnd();
  HWND mainWindow = main ? main->m_hWnd : nullptr;
  if (CWnd::WalkPreTranslateTree(mainWindow, msg)) return TRUE;
  // A modeless window outside the main window: the main window's turn last.
  if (main && msg->hwnd) {
    CWnd* top = CWnd::FromHandle(msg->hwnd)->GetTopLevelParent();
    if (!top || top->m_hWnd != mainWindow) return main->PreTranslateMessage(msg);
  }
  return FALSE;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* msg) {
  AFX_MSGCALL call{msg->message, msg->wParam, msg->lParam, 0, 0, nullptr, 0};
  return DispatchMessageEntry(msg->message, 0, 0, call);
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count <= 0) {
    // The idle update of the main window and its descendants.
    CWnd* main = GetMainWnd();
    if (main && main->m_hWnd && main->IsWindowVisible()) {
      main->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
      main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    }
    return TRUE;
  }
  afx_detail::DeleteTempMaps();
  return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  // Moving the mouse without moving it, painting and the caret's timer
  // don't restart idle processing.
  if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
    if (m_nMsgLast == msg->message && m_ptCursorLast.x == msg->pt.x && m_ptCursorLast.y == msg->pt.y) return FALSE;
    m_ptCursorLast = msg->pt;
    m_nMsgLast = msg->message;
    return TRUE;
  }
  return msg->message != WM_PAINT && msg->message != 0x0118;
}

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

CWnd* CWinThread::GetMainWnd() {
  if (m_pActiveWnd) return m_pActiveWnd;
  return m_pMainWnd;
}

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

const AFX_MSGMAP* CWinThread::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CWinThread::GetMessageMap() const { return GetThisMessageMap(); }

namespace {

CWinThread* Begin(CWinThread* thread, int priority, UINT stackSize, DWORD createFlags, LPSECURITY_ATTRIBUTES security) {
  if (!StartThread(thread, createFlags, stackSize, security, priority)) {
    thread->Delete();
    return nullptr;
  }
  return thread;
}

}  // namespace

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                                  LPSECURITY_ATTRIBUTES security) {
  if (!proc) AfxThrowInvalidArgException();
  return Begin(new CWinThread(proc, param), priority, stackSize, createFlags, security);
}

CWinThread* AFXAPI AfxBeginThread(const CRuntimeClass* threadClass, int priority, UINT stackSize, DWORD createFlags,
                                  LPSECURITY_ATTRIBUTES security) {
  if (!threadClass || !threadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) AfxThrowInvalidArgException();
  CObject* object = threadClass->CreateObject();
  if (!object) AfxThrowInvalidArgException();
  return Begin(static_cast<CWinThread*>(object), priority, stackSize, createFlags, security);
}

void AFXAPI AfxEndThread(UINT exitCode, BOOL deleteThread) {
  CWinThread* thread = AfxGetThread();
  afx_detail::DeleteTempMaps();
  State().thread = nullptr;
  if (thread && deleteThread) thread->Delete();
  ::ExitThread(exitCode);
}

// ---------------------------------------------------------------------------
// The command line.

void CCommandLineInfo::ParseParam(const wchar_t* param, BOOL flag, BOOL last) {
  if (flag)
    ParseParamFlag(param);
  else
    ParseParamNotFlag(param);
  ParseLast(last);
}

void CCommandLineInfo::ParseParamFlag(const wchar_t* param) {
  CStringW p(param);
  if (p.CompareNoCase(L"pt") == 0) {
    m_nShellCommand = FilePrintTo;
  } else if (p.CompareNoCase(L"p") == 0) {
    m_nShellCommand = FilePrint;
  } else if (p.CompareNoCase(L"Register") == 0 || p.CompareNoCase(L"Regserver") == 0) {
    m_nShellCommand = AppRegister;
  } else if (p.CompareNoCase(L"Unregister") == 0 || p.CompareNoCase(L"Unregserver") == 0) {
    m_nShellCommand = AppUnregister;
  } else if (p.CompareNoCase(L"dde") == 0) {
    m_nShellCommand = FileDDE;
  } else if (p.CompareNoCase(L"Embedding") == 0) {
    m_bRunEmbedded = TRUE;
    m_bShowSplash = FALSE;
  } else if (p.CompareNoCase(L"Automation") == 0) {
    m_bRunAutomated = TRUE;
    m_bShowSplash = FALSE;
  }
}

void CCommandLineInfo::ParseParamNotFlag(const wchar_t* param) {
  if (m_strFileName.IsEmpty())
    m_strFileName = param;
  else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty())
    m_strPrinterName = param;
  else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty())
    m_strDriverName = param;
  else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty())
    m_strPortName = param;
}

void CCommandLineInfo::ParseLast(BOOL last) {
  if (last && m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
}

void AFXAPI AfxParseCommandLine(CCommandLineInfo& info, LPCWSTR commandLine) {
  std::vector<std::wstring> args = plat::SplitProgramArguments(commandLine ? commandLine : L"");
  for (size_t i = 1; i < args.size(); ++i) {
    const wchar_t* param = args[i].c_str();
    BOOL flag = FALSE;
    if (param[0] == L'-' || param[0] == L'/') {
      flag = TRUE;
      ++param;
    }
    info.ParseParam(param, flag, i + 1 == args.size());
  }
}

// ---------------------------------------------------------------------------
// The application.

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp(LPCWSTR appName) {
  if (appName) {
    m_appName = appName;
    m_pszAppName = m_appName;
  }
  // The one application object; its thread is the process's first.
  g_app = this;
  State().thread = this;
  m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
  m_hThread = nullptr;
}

BOOL AFXAPI AfxWinInit(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int cmdShow) {
  CWinApp* app = AfxGetApp();
  if (!app) return FALSE;
  g_instance = instance ? instance : ::GetModuleHandleW(nullptr);
  app->m_hInstance = g_instance;
  app->m_hThread = ::GetCurrentThread();
  app->m_nThreadID = ::GetCurrentThreadId();
  State().thread = app;
  if (!cmdLine) {
    // The command line after the program's name.
    std::wstring line = ::GetCommandLineW();
    size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
      i = line.find(L'"', 1);
      i = i == std::wstring::npos ? line.size() : i + 1;
    } else {
      while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    }
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    app->m_cmdLine = line.c_str() + i;
  } else {
    app->m_cmdLine = cmdLine;
  }
  app->m_lpCmdLine = const_cast<LPWSTR>(app->m_cmdLine.GetString());
  app->m_nCmdShow = cmdShow;
  // The program's name without its folder and extension.
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  CStringW exe(path);
  exe = exe.Mid(exe.ReverseFind(L'\\') + 1);
  if (int dot = exe.ReverseFind(L'.'); dot > 0) exe = exe.Left(dot);
  app->m_exeName = exe;
  app->m_pszExeName = app->m_exeName;
  if (!app->m_pszAppName) {
    CStringW title;
    app->m_appName = title.LoadString(AFX_IDS_APP_TITLE) ? title : exe;
    app->m_pszAppName = app->m_appName;
  }
  return TRUE;
}

int AFXAPI AfxWinMain(HINSTANCE instance, HINSTANCE prev, LPWSTR cmdLine, int cmdShow) {
  CWinApp* app = AfxGetApp();
  if (!app) {
    std::fputs("AfxWinMain: the program has no application object\n", stderr);
    return -1;
  }
  int code = -1;
  if (AfxWinInit(instance, prev, cmdLine, cmdShow) && app->InitApplication()) {
    if (!app->InitInstance()) {
      if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
      code = app->ExitInstance();
    } else {
      code = app->Run();
    }
  }
  afx_detail::DeleteTempMaps();
  return code;
}

int CWinApp::Run() {
  // Without a main window nothing would end the loop.
  if (!m_pMainWnd) AfxPostQuitMessage(0);
  return CWinThread::Run();
}

int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinApp::OnIdle(LONG count) { return CWinThread::OnIdle(count); }

void CWinApp::ParseCommandLine(CCommandLineInfo& info) { AfxParseCommandLine(info, ::GetCommandLineW()); }

void CWinApp::WinHelp(DWORD_PTR data, UINT command) {
  std::fprintf(stderr, "WinHelp: help is not available (command %u, data %lu)\n", command,
               static_cast<unsigned long>(data));
}

int CWinApp::DoMessageBox(LPCWSTR prompt, UINT type, UINT) {
  HWND top = nullptr;
  HWND owner = CWnd::GetSafeOwner_(nullptr, &top);
  if ((type & MB_ICONMASK) == 0) {
    switch (type & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        type |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNO:
      case MB_YESNOCANCEL:
        type |= MB_ICONQUESTION;
        break;
      default:
        break;
    }
  }
  int result = ::MessageBoxW(owner, prompt, AfxGetAppName(), type);
  if (top) ::EnableWindow(top, TRUE);
  return result;
}

const AFX_MSGMAP* CWinApp::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {&CWinThread::GetThisMessageMap, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CWinApp::GetMessageMap() const { return GetThisMessageMap(); }

// ---------------------------------------------------------------------------
// Message boxes.

int AFXAPI AfxMessageBox(LPCWSTR text, UINT type, UINT helpId) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, helpId);
  HWND owner = CWnd::GetSafeOwner_(nullptr, nullptr);
  return ::MessageBoxW(owner, text, L"", type);
}

int AFXAPI AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
  CStringW text;
  if (!text.LoadString(AfxGetResourceHandle(), promptId)) return 0;
  return AfxMessageBox(text, type, helpId == static_cast<UINT>(-1) ? promptId : helpId);
}
