// The application shell as a program: the start-up steps of the shell
// around a stand-in for what the package model and the distribution engine
// will do (APP_SCENARIO names it), then the exit routine. Prints what the
// tests check (message boxes shown, paths made, the fatal-error dialog as a
// person saw it) on standard output.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "app/catch_layer.h"
#include "app/delay_load.h"
#include "app/installer_app.h"
#include "app/seh.h"
#include "app/vorn_thread.h"
#include "plat/modules.h"
#include "plat/msgbox.h"
#include "plat/strconv.h"
#include "toolbox/app_errors.h"
#include "toolbox/system_errors.h"
#include "win/seh.h"
#include "windows.h"

namespace {

using namespace ZQInstallerError;

void Print(const std::wstring& text) {
  std::fputs(plat::ToUtf8(text).c_str(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

std::wstring Env(const wchar_t* name) {
  wchar_t value[4096] = {};
  DWORD n = GetEnvironmentVariableW(name, value, 4096);
  return n && n < 4096 ? std::wstring(value) : std::wstring();
}

std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\n')
      out += L"\\n";
    else if (c == L'\r')
      out += L"\\r";
    else
      out += c;
  }
  return out;
}

// A person in front of the fatal-error dialog: tells what it shows and
// presses OK.
LRESULT CALLBACK PersonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX) {
    HWND dialog = reinterpret_cast<HWND>(lParam);
    wchar_t caption[256] = {};
    GetWindowTextW(dialog, caption, 256);
    HWND details = GetDlgItem(dialog, 1068);
    Print(L"DIALOG " + std::wstring(caption) + L" details=" +
          (details && IsWindowVisible(details) ? L"shown" : L"hidden"));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakePerson() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &PersonProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"AppChildPerson";
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"AppChildPerson", L"Frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

struct Unknown {};

// What a worker of the engine may let escape.
DWORD WINAPI RaiseKind(void* context) {
  const std::wstring kind = static_cast<const wchar_t*>(context);
  if (kind == L"user") throw NoAdminPriv(__FILE__, __LINE__, L"not an administrator");
  if (kind == L"vorn") throw OperationAborted(__FILE__, __LINE__, L"CVornInstallerApp::LoadPackage", L"aborted");
  if (kind == L"windows") throw WindowsError(ERROR_ACCESS_DENIED, L"C:\\locked");
  if (kind == L"msi") throw MsiInstallerError(1603, nullptr);
  if (kind == L"nodll") {
    static CDelayLoadedProc proc("zqmissing.dll", "ZQStart");
    proc.Get();
  }
  if (kind == L"noproc") {
    static CDelayLoadedProc proc("kernel32.dll", "ZQNoSuchFunction");
    proc.Get();
  }
  if (kind == L"av") {
    const ULONG_PTR parameters[2] = {1, 0x10};
    RaiseException(STATUS_ACCESS_VIOLATION, 0, 2, parameters);
  }
  if (kind == L"badalloc") throw std::bad_alloc();
  if (kind == L"runtime") throw std::runtime_error("the engine gave up");
  if (kind == L"unknown") throw Unknown{};
  if (kind == L"fault") {
    // A real processor fault: the signal handler reports it.
    volatile uintptr_t address = 16;  // unknown to the compiler
    volatile int* nowhere = reinterpret_cast<volatile int*>(address);
    return static_cast<DWORD>(*nowhere);
  }
  return 0;
}

// Temporary folders with a tree inside, a copy, and a file held open while
// the program exits.
HANDLE MakeTemporaryThings(CVornInstallerApp& app) {
  CStringW first = app.CreateTempDirectory();
  CStringW second = app.CreateTempDirectory();
  CreateDirectoryW((first + L"sub").GetString(), nullptr);
  CreateDirectoryW((first + L"sub\\deeper").GetString(), nullptr);
  for (const CStringW& file :
       {first + L"a.txt", first + L"sub\\b.txt", first + L"sub\\deeper\\c.txt", second + L"held.txt"}) {
    HANDLE h = CreateFileW(file.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
  }
  app.AddTempFilesInFolder(first.GetString());
  const std::wstring source = Env(L"APP_COPY_SOURCE");
  CStringW copy = app.CreateTempCopy(source.c_str());
  Print(L"FOLDER " + std::wstring(first.GetString()));
  Print(L"FOLDER " + std::wstring(second.GetString()));
  Print(L"COPY " + std::wstring(copy.GetString()));
  // Held without sharing: it can't be deleted at exit.
  return CreateFileW((second + L"held.txt").GetString(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

void WriteCache(CVornInstallerApp& app) {
  app.AddCacheFileEntry(L"installSummary", {{L"title", L"Core <Tools>"}, {L"indentation", L"1"}}, L"R&D \"kit\"");
  app.AddCacheFileEntry(L"customExecute",
                        {{L"name", L"Register"},
                         {L"checkState", L"1"},
                         {L"silentMode", L"0"},
                         {L"synchronous", L"1"},
                         {L"ignoreError", L"0"},
                         {L"hasNoUI", L"1"},
                         {L"runInLinked", L"0"},
                         {L"specialIdentifier", L"it's"}},
                        L"C:\\Tools\\reg.exe /s");
  app.AddCacheFileEntry(L"installSummary", {{L"title", L"Samples"}, {L"indentation", L"2"}}, L"&lt;none&gt;");
  app.WriteCacheFile();
}

void RunScenario(CVornInstallerApp& app, const std::wstring& scenario) {
  if (scenario == L"hold") {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"AppTestHolderReady");
    if (ready) SetEvent(ready);
    for (;;) Sleep(1000);
  }
  if (scenario.rfind(L"worker:", 0) == 0) {
    static std::wstring kind;
    kind = scenario.substr(7);
    CVornWorkerThread* worker =
        StartWorkerThread(&RaiseKind, kind.data(), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
    worker->m_bAutoDelete = FALSE;
    worker->ResumeThread();
    HANDLE thread = worker->m_hThread;
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    delete worker;
    app.SetExitCode(static_cast<int>(code));
    return;
  }
  if (scenario == L"temp") {
    static HANDLE held = MakeTemporaryThings(app);
    (void)held;
  } else if (scenario == L"cache") {
    WriteCache(app);
  }
  app.SetExitCode(0);
}

// The shell's start-up, cut down to what is built: the parts of the
// configuration, the log and the load are stand-ins.
class CShellChildApp : public CVornInstallerApp {
 public:
  BOOL DoInitInstance() override {
    _set_se_translator(&SEH_Exception::Translator);
    // A system without the image-help library.
    if (!Env(L"APP_HIDE_IMAGEHLP").empty()) plat::HideExport(L"IMAGEHLP.DLL", "StackWalk");
    SetUnhandledExceptionFilter(&ReportUnhandledException);
    SetTitle(L"Tervain Studio 2017");
    ParseCommandLine(m_cmdLine);
    if (!CheckCommandLine()) return FALSE;
    if (GetUserInterfaceLevel() != 0) SetMainWindow(MakePerson());
    if (!m_cmdLine.m_masterWindow) GrabSingleInstanceMutex();
    if (!m_cmdLine.m_logFile.IsEmpty()) OpenLog(m_cmdLine.m_logFile.GetString(), m_cmdLine.m_logFlags.Find(L'+') >= 0);
    if (!CheckSpecFile()) return FALSE;
    RunScenario(*this, Env(L"APP_SCENARIO"));
    return FALSE;
  }

  int DoExitInstance() override {
    for (const plat::ShownMessageBox& box : plat::TakeShownMessageBoxes()) {
      wchar_t type[16];
      _snwprintf(type, 16, L"%X", box.type);
      Print(L"BOX " + std::wstring(type) + L" " + box.caption + L"|" + Escaped(box.text));
    }
    return CVornInstallerApp::DoExitInstance();
  }
};

CShellChildApp theApp;

}  // namespace

int main() { return AfxWinMain(); }
