// The linked installs run for real, in processes of their own on the test's
// machine folder.
//   engine_linked_master master <root> [--mode N] [--ui N] [--log FILE]
//       [--prop NAME=VALUE]... [--licence NAME:SUM]... [--cancel]
//       [--stranger PROGRAM] [--skip INDEX] [--refuse]
//     loads the distribution at <root> and installs its linked
//     distributions in mode N (2: with a window on this thread that plays
//     the progress page and the frame: it answers the medium prompt,
//     keeps the last "ZQInstallerSpawn" values for WM_USER+22 and prints
//     every message it is sent). --cancel: the handler answers IDCANCEL
//     once the child says it is ready; --stranger: that program, started
//     by this one, announces itself before the install; --refuse: the page
//     refuses every medium.
//     Prints "LOG <level>| <text>", "PAGE <n> <wParam> <text>" and at the
//     end "result=N unloads=U reloads=R fatal=E,E,".
//   Copied into a child distribution as its setup.exe, the same program
//   is the child: it does what script.txt beside it says ("exit N",
//   "respawn": a successor of the same program announces itself, then this
//   one exits 263211; "cancel": waits for the master's cancel message and
//   ends with 1602), after writing seen.txt: its command line and the
//   properties it reads from it.
//   engine_linked_master successor /masterHwnd H: announces itself to H,
//     waits until it is opened, ends with 3010 ("stranger": waits to be
//     ended).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "engine/linked_prompt.h"
#include "engine/volumes.h"
#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/process.h"
#include "plat/strconv.h"
#include "toolbox/app_utils.h"
#include "tools/engine/host.h"
#include "windows.h"

namespace {

constexpr const wchar_t* kAnnounced = L"LinkedSpawnAnnounced";
constexpr const wchar_t* kChildReady = L"LinkedChildReady";

void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return path;
}

HWND MasterWindowOf(const std::vector<std::wstring>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (_wcsicmp(args[i].c_str(), L"/masterHwnd") == 0)
      return reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(args[i + 1].c_str(), nullptr, 16)));
  return nullptr;
}

// ---- The successor and the child ----

int RunSuccessor(const std::vector<std::wstring>& args, bool stranger) {
  HWND master = MasterWindowOf(args);
  const UINT spawn = RegisterWindowMessageW(L"ZQInstallerSpawn");
  SendMessageW(master, spawn, GetCurrentThreadId(), GetCurrentProcessId());
  HANDLE announced = CreateEventW(nullptr, TRUE, FALSE, kAnnounced);
  SetEvent(announced);
  // A stranger stays until the master that started it ends it.
  if (stranger) Sleep(60000);
  // Until the master has opened this process (its record exists).
  const std::string record = plat::MachineRoot() + "/processes/" + std::to_string(GetCurrentProcessId()) + ".exit";
  for (int i = 0; i < 3000 && !std::ifstream(record); ++i) Sleep(10);
  CloseHandle(announced);
  ExitProcess(3010);
}

int RunChild() {
  const std::wstring self = ProgramPath();
  const std::wstring folder = self.substr(0, self.find_last_of(L'\\') + 1);
  const std::vector<std::wstring> args = plat::SplitProgramArguments(GetCommandLineW());
  CVornCmdLine parsed;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    const bool option = !a.empty() && (a[0] == L'/' || a[0] == L'-');
    parsed.ParseParam(option ? a.c_str() + 1 : a.c_str(), option, i + 1 == args.size());
  }
  std::string seen = "CMDLINE " + plat::ToUtf8(GetCommandLineW()) + "\n";
  for (const auto& [name, value] : parsed.m_properties)
    seen += "PROP " + plat::ToUtf8(name.GetString()) + "=" + plat::ToUtf8(value.GetString()) + "\n";
  seen += std::string("ERROR ") + (parsed.m_error ? "1" : "0") + "\n";
  HANDLE out = CreateFileW((folder + L"seen.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(out, seen.data(), static_cast<DWORD>(seen.size()), &written, nullptr);
  CloseHandle(out);

  std::string script;
  std::string scriptPath;
  if (plat::MapPath(folder + L"script.txt", scriptPath)) {
    std::ifstream in(scriptPath);
    std::getline(in, script);
  }
  if (script.rfind("exit ", 0) == 0) ExitProcess(static_cast<UINT>(std::strtoul(script.c_str() + 5, nullptr, 10)));
  if (script == "respawn") {
    HANDLE announced = CreateEventW(nullptr, TRUE, FALSE, kAnnounced);
    wchar_t line[512];
    swprintf(line, std::size(line), L"\"%ls\" successor /masterHwnd %lx", self.c_str(),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(MasterWindowOf(args))));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      ExitProcess(99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    WaitForSingleObject(announced, 30000);
    ExitProcess(263211);
  }
  if (script == "cancel") {
    // A window, as a loading child has its frame: messages from other
    // processes reach the thread then.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LinkedChildFrame";
    RegisterClassW(&wc);
    CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kChildReady);
    SetEvent(ready);
    const DWORD until = GetTickCount() + 30000;
    while (GetTickCount() < until) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_USER + 16) ExitProcess(1602);
    }
    ExitProcess(98);
  }
  ExitProcess(97);
}

// ---- The master ----

struct Options {
  std::wstring root;
  int mode = 0;
  int ui = 0;
  std::wstring log;
  std::vector<std::pair<std::wstring, std::wstring>> properties, licences;
  bool cancel = false;
  bool refuse = false;
  std::wstring stranger;
  std::vector<size_t> skipped;
};

struct Page : engine::IInstallPage {
  HWND GetWindow() const override { return window; }
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  int GetEndCheckboxState() const override { return -1; }
  HWND window = nullptr;
};

UINT g_spawnMessage = 0;
DWORD g_spawnThread = 0, g_spawnProcess = 0;
bool g_refuse = false;

void PrintPage(UINT message, WPARAM wParam, const std::string& text) {
  Print("PAGE " + std::to_string(message - WM_USER) + " " + std::to_string(wParam) + " " + text + "\n");
}

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_spawnMessage && message == g_spawnMessage) {
    g_spawnThread = static_cast<DWORD>(wParam);
    g_spawnProcess = static_cast<DWORD>(lParam);
    Print("SPAWN\n");
    return 0;
  }
  switch (message) {
    case engine::kMediaPromptMessage: {
      auto* prompt = reinterpret_cast<engine::ILinkedPrompt*>(wParam);
      auto* request = reinterpret_cast<engine::MediaRequest*>(lParam);
      const bool valid = !g_refuse && prompt->IsCurrentLocationValid();
      PrintPage(message, 0, (valid ? "valid " : "refused ") + plat::ToUtf8(prompt->GetLocation().GetString()));
      request->answer = valid ? engine::kMediaAccepted : engine::kMediaCancelled;
      SetEvent(request->replyEvent);
      return 0;
    }
    case engine::kLinkedBeginMessage:
      PrintPage(message, wParam, plat::ToUtf8(reinterpret_cast<const wchar_t*>(lParam)));
      return 0;
    case engine::kLinkedEndMessage:
    case engine::kUserExitMessage:
      PrintPage(message, wParam, "");
      return message == engine::kUserExitMessage ? 1 : 0;
    case engine::kLinkedRespawnMessage:
      *reinterpret_cast<DWORD*>(wParam) = g_spawnThread;
      *reinterpret_cast<DWORD*>(lParam) = g_spawnProcess;
      PrintPage(message, 0, std::to_string(g_spawnProcess != 0));
      return g_spawnProcess;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

int WINAPI Handler(LPVOID context, UINT, LPCWSTR) {
  const auto* options = static_cast<const Options*>(context);
  if (!options->cancel) return 0;
  HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, kChildReady);
  const bool cancel = ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
  if (ready) CloseHandle(ready);
  return cancel ? IDCANCEL : 0;
}

void LogHook(unsigned level, unsigned, const wchar_t* text) {
  Print("LOG " + std::to_string(level) + "| " + plat::ToUtf8(text));
}

// Pumps this thread's messages until the handle is signalled.
void PumpUntil(HANDLE handle) {
  for (;;) {
    if (MsgWaitForMultipleObjects(1, &handle, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) return;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

HANDLE StartStranger(const Options& options, HWND window) {
  HANDLE announced = CreateEventW(nullptr, TRUE, FALSE, kAnnounced);
  wchar_t line[1024];
  swprintf(line, std::size(line), L"\"%ls\" stranger /masterHwnd %lx", options.stranger.c_str(),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    Print("stranger not started\n");
    return nullptr;
  }
  CloseHandle(process.hThread);
  PumpUntil(announced);
  ResetEvent(announced);
  CloseHandle(announced);
  return process.hProcess;
}

int RunMaster(const Options& options) {
  ApplicationHooks hooks;
  hooks.writeLog = &LogHook;
  RegisterApplicationHooks(hooks);
  int result = 0;
  engine::DefaultInstallHost installHost;
  {
    engine::EngineHost host;
    host.modelApplication.uiLevel = options.ui;
    host.engineApplication.logFile = options.log.c_str();
    try {
      host.Load(options.root.c_str(), nullptr);
    } catch (ZQInstallerError::IInstallerError& e) {
      Print("load failed: " + plat::ToUtf8(e.GetDescription()) + "\n");
      return 1;
    }
    CDistribution& distribution = host.distribution;
    distribution.SetInstallHost(&installHost);
    for (const auto& [name, value] : options.properties)
      distribution.GetLinkedInstallerProperties()[name.c_str()] = value.c_str();
    for (const auto& [name, sum] : options.licences) distribution.AddLicenseChecksum(name.c_str(), sum.c_str());
    for (size_t index : options.skipped)
      host.configuration.m_linkedDistributions->GetLinkedDistribution(index).install = 0;

    Page page;
    engine::InstallUiContext context;
    context.handler = &Handler;
    context.handlerContext = const_cast<Options*>(&options);
    if (options.mode != 0) {
      g_spawnMessage = RegisterWindowMessageW(L"ZQInstallerSpawn");
      WNDCLASSW wc{};
      wc.lpfnWndProc = PageProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"LinkedProgressPage";
      RegisterClassW(&wc);
      page.window = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    wc.hInstance, nullptr);
      context.page = &page;
      HANDLE stranger = options.stranger.empty() ? nullptr : StartStranger(options, page.window);
      struct Run {
        CDistribution* distribution;
        int mode;
        engine::InstallUiContext* context;
        int result = 0;
      } run{&distribution, options.mode, &context};
      HANDLE thread = CreateThread(
          nullptr, 0,
          [](void* p) -> DWORD {
            auto* r = static_cast<Run*>(p);
            r->result = r->distribution->InstallLinkedDistributions(r->mode, r->context);
            return 0;
          },
          &run, 0, nullptr);
      PumpUntil(thread);
      CloseHandle(thread);
      if (stranger) {
        TerminateProcess(stranger, 1);
        CloseHandle(stranger);
      }
      DestroyWindow(page.window);
      result = run.result;
    } else {
      result = distribution.InstallLinkedDistributions(0, nullptr);
    }
  }
  std::string fatal;
  for (int code : installHost.fatalErrors) fatal += std::to_string(code) + ",";
  Print("result=" + std::to_string(result) + " unloads=" + std::to_string(installHost.unloads) +
        " reloads=" + std::to_string(installHost.reloads) + " fatal=" + fatal + "\n");
  RegisterApplicationHooks(ApplicationHooks());
  return 0;
}

std::pair<std::wstring, std::wstring> Split(const std::wstring& text, wchar_t at) {
  const size_t i = text.find(at);
  return {text.substr(0, i), i == std::wstring::npos ? L"" : text.substr(i + 1)};
}

}  // namespace

int main() {
  const std::vector<std::wstring> args = plat::SplitProgramArguments(GetCommandLineW());
  if (args.size() >= 2 && (args[1] == L"successor" || args[1] == L"stranger"))
    return RunSuccessor(args, args[1] == L"stranger");
  if (args.size() < 3 || args[1] != L"master") return RunChild();
  Options options;
  options.root = args[2];
  for (size_t i = 3; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    const std::wstring next = i + 1 < args.size() ? args[i + 1] : L"";
    if (a == L"--mode")
      options.mode = std::stoi(next), ++i;
    else if (a == L"--ui")
      options.ui = std::stoi(next), ++i;
    else if (a == L"--log")
      options.log = next, ++i;
    else if (a == L"--prop")
      options.properties.push_back(Split(next, L'=')), ++i;
    else if (a == L"--licence")
      options.licences.push_back(Split(next, L':')), ++i;
    else if (a == L"--stranger")
      options.stranger = next, ++i;
    else if (a == L"--skip")
      options.skipped.push_back(std::stoul(next)), ++i;
    else if (a == L"--cancel")
      options.cancel = true;
    else if (a == L"--refuse")
      options.refuse = true;
  }
  g_refuse = options.refuse;
  return RunMaster(options);
}
