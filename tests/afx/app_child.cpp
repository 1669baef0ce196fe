// A program written against the class layer, run by the tests as a child
// process: its application object parses the command line, makes a
// modeless main dialog and starts a worker that posts to the main window
// and shows a message box owned by it. With /loop the dialog's own modal
// loop runs inside InitInstance (which then fails, so ExitInstance ends the
// program); with /run InitInstance succeeds and the application's message
// loop runs until the main window goes. Every step is a line on standard
// output; the exit code is ExitInstance's.
#include <cstdio>

#include "afx/afxwin.h"
#include "plat/msgbox.h"

namespace {

constexpr UINT kPosted = WM_APP + 1;
constexpr UINT kWorkerDone = WM_APP + 2;

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

UINT WorkerProc(LPVOID);

// Set once the main window has handled the worker's first message, so
// that the lines of the two threads come in one order.
HANDLE g_postedHandled = CreateEventW(nullptr, TRUE, FALSE, nullptr);

class CMainDialog : public CDialog {
 public:
  CMainDialog() = default;
  bool loopMode = false;
  CWinThread* worker = nullptr;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    Say("main: OnInitDialog");
    return TRUE;
  }
  afx_msg LRESULT OnPosted(WPARAM wParam, LPARAM) {
    Say("main: posted from the worker %d", static_cast<int>(wParam));
    SetEvent(g_postedHandled);
    return 0;
  }
  afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM) {
    Say("main: the worker's box was answered %d", static_cast<int>(wParam));
    if (loopMode)
      EndModalLoop(0x4567);
    else
      DestroyWindow();
    return 0;
  }
  afx_msg void OnDestroy() {
    Say("main: OnDestroy");
    CDialog::OnDestroy();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainDialog, CDialog)
  ON_MESSAGE(kPosted, &CMainDialog::OnPosted)
  ON_MESSAGE(kWorkerDone, &CMainDialog::OnWorkerDone)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

class CCommandLine : public CCommandLineInfo {
 public:
  void ParseParam(const wchar_t* param, BOOL flag, BOOL last) override {
    Say("ParseParam \"%s\" flag=%d last=%d", Narrow(param).c_str(), flag, last);
    if (flag && CStringW(param) == L"loop") loop = true;
  }
  bool loop = false;
};

class CSampleApp : public CWinApp {
 public:
  CSampleApp() = default;

  BOOL InitInstance() override {
    Say("InitInstance: %s", Narrow(m_pszAppName).c_str());
    CCommandLine line;
    ParseCommandLine(line);
    dialog_.loopMode = line.loop;
    if (!dialog_.Create(200)) {
      Say("the main dialog could not be made");
      return FALSE;
    }
    m_pMainWnd = &dialog_;
    // The worker is started suspended so that the program can wait for it.
    dialog_.worker = AfxBeginThread(&WorkerProc, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    dialog_.worker->m_bAutoDelete = FALSE;
    dialog_.worker->ResumeThread();
    if (!line.loop) return TRUE;
    int result = dialog_.RunModalLoop();
    Say("RunModalLoop returned 0x%x", result);
    exitCode_ = result;
    dialog_.DestroyWindow();
    return FALSE;
  }

  BOOL OnIdle(LONG count) override {
    if (count == 0) idleSeen_ = true;
    return CWinApp::OnIdle(count);
  }

  int ExitInstance() override {
    int quit = CWinApp::ExitInstance();
    // The loop of /loop ends without a WM_QUIT: no quit code to show.
    if (dialog_.loopMode)
      Say("ExitInstance");
    else
      Say("ExitInstance: the quit code %d; idle processing ran: %s", quit, idleSeen_ ? "yes" : "no");
    if (CWinThread* worker = dialog_.worker) {
      WaitForSingleObject(worker->m_hThread, INFINITE);
      DWORD code = 0;
      GetExitCodeThread(worker->m_hThread, &code);
      Say("the worker ended with %lu", static_cast<unsigned long>(code));
      delete worker;
      dialog_.worker = nullptr;
    }
    return exitCode_ ? exitCode_ : 0x1234;
  }

 private:
  CMainDialog dialog_;
  int exitCode_ = 0;
  bool idleSeen_ = false;
};

CSampleApp theApp;

UINT WorkerProc(LPVOID) {
  CWnd* main = AfxGetMainWnd();
  const HWND mainWindow = theApp.m_pMainWnd->m_hWnd;
  Say("worker: its main window is the application's: %s, through its own object: %s",
      main && main->m_hWnd == mainWindow ? "yes" : "no", main != theApp.m_pMainWnd ? "yes" : "no");
  main->PostMessage(kPosted, 7);
  WaitForSingleObject(g_postedHandled, INFINITE);
  plat::SetMessageBoxPerson([mainWindow](HWND box, const plat::ShownMessageBox& shown) {
    Say("worker: the box \"%s\" is owned by the main window: %s; the main window is disabled: %s",
        Narrow(shown.caption.c_str()).c_str(), GetWindow(box, GW_OWNER) == mainWindow ? "yes" : "no",
        IsWindowEnabled(mainWindow) ? "no" : "yes");
    return IDOK;
  });
  int answer = AfxMessageBox(L"The worker is done.", MB_OKCANCEL);
  plat::SetMessageBoxPerson({});
  main->PostMessage(kWorkerDone, static_cast<WPARAM>(answer));
  return 77;
}

}  // namespace

int main() { return AfxWinMain(); }
