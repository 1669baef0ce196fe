// Runs one of the engine's start-up or child-install steps in a process of
// its own, on the machine folder of the test that starts it:
//   engine_support_child dotnet <root> [setup options]
//       the .NET prerequisites of the distribution at <root>
//   engine_support_child phonehome <root> [--product CODE/VERSION]... [--page]
//                        [--cancel] [setup options]
//       the update-notification check, with a page window that records what
//       it is sent (--page), cancelled at the libraries' first poll
//       (--cancel); then the decision of a run without wizard pages
// Any command: --answers N,N,... answers the next message boxes.
//   engine_support_child release [--use-msi]
//       the Windows Installer release before child installers, after a call
//       into msi.dll (--use-msi)
// It prints "LOG <level>| <text>" for each application log write, "PAGE
// <message - WM_USER> <lParam>" for each page message, and "result=..." at
// the end; the platform prints each message box.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "config/config_info.h"
#include "engine/dotnet_install.h"
#include "engine/msi_release.h"
#include "engine/phone_home.h"
#include "msi/msi_api.h"
#include "plat/msgbox.h"
#include "plat/strconv.h"
#include "toolbox/app_utils.h"
#include "toolbox/installer_error.h"
#include "tools/config/host.h"
#include "windows.h"

namespace {

CVornCmdLine g_commandLine;

void PrintLog(unsigned level, unsigned, const wchar_t* text) {
  std::printf("LOG %u| %s", level, plat::ToUtf8(text).c_str());
  std::fflush(stdout);
}
const PropertyMap* Properties() { return &g_commandLine.m_properties; }

// "2,1": the next message boxes answered Cancel, then OK.
void ScriptAnswers(const std::wstring& list) {
  std::vector<int> answers;
  for (size_t at = 0; at < list.size();) {
    answers.push_back(static_cast<int>(wcstol(list.c_str() + at, nullptr, 10)));
    const size_t comma = list.find(L',', at);
    at = comma == std::wstring::npos ? list.size() : comma + 1;
  }
  plat::ScriptMessageBoxAnswers(answers);
}

void ParseSetupOptions(const std::vector<std::wstring>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    const bool option = !a.empty() && (a[0] == L'/' || a[0] == L'-');
    g_commandLine.ParseParam(option ? a.c_str() + 1 : a.c_str(), option, i + 1 == args.size());
  }
}

// The configuration's stages up to the pages' (none here).
void LoadConfiguration(config::Host& host, const std::wstring& root) {
  host.commandLine.root = root;
  CConfigInfo& c = host.configuration;
  c.OpenIniFile(root.c_str(), L"setup.ini");
  c.PrePopulateInfo();
  c.LoadLanguageResource();
  c.PopulateDotNetInfo();
}

int RunDotNet(const std::wstring& root) {
  config::Host host;
  LoadConfiguration(host, root);
  bool restart = false;
  CommandLineDotNetHost dotNetHost(g_commandLine, restart);
  CDotNetRuntimeInstall install(*host.configuration.m_dotNet, dotNetHost);
  const int result = install.DoPreInstalls();
  std::printf("result=%d restart=%d\n", result, restart ? 1 : 0);
  return 0;
}

struct PhoneHomeRun {
  CPhoneHomeCheck check;
  PhoneHomeRequest request;
  HWND page = nullptr;
  NoticeGroups groups;
};

DWORD WINAPI CheckThread(void* context) {
  auto* run = static_cast<PhoneHomeRun*>(context);
  run->groups = run->check.PhoneHome(run->request, run->page);
  return 0;
}

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= kPhoneHomeStatusMessage && message <= kPhoneHomeErrorTextMessage) {
    if (message == kPhoneHomeErrorTextMessage) {
      BSTR text = reinterpret_cast<BSTR>(lParam);
      std::printf("PAGE %u %s\n", message - WM_USER, plat::ToUtf8(text ? text : L"").c_str());
      SysFreeString(text);
    } else {
      std::printf("PAGE %u %ld\n", message - WM_USER, static_cast<long>(lParam));
    }
    std::fflush(stdout);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool LibraryHasPolled() {
  const char* root = std::getenv("SETUP_MACHINE");
  std::ifstream in(std::string(root ? root : ".") + "/phonehome.calls");
  for (std::string line; std::getline(in, line);)
    if (line.find(" WsCheckPhoneHomeUpdate") != std::string::npos ||
        line.find(" CheckGetNotifications") != std::string::npos)
      return true;
  return false;
}

int RunPhoneHome(const std::wstring& root, const std::vector<std::wstring>& products, bool withPage, bool cancel) {
  config::Host host;
  LoadConfiguration(host, root);
  host.configuration.PopulateDialogInfo();
  PhoneHomeRun run;
  run.request = MakePhoneHomeRequest(host.configuration, {}, g_commandLine.m_uiLevel, true);
  for (const std::wstring& p : products) {
    const size_t slash = p.find(L'/');
    run.request.products.push_back({p.substr(0, slash), slash == std::wstring::npos ? L"" : p.substr(slash + 1)});
  }
  if (withPage) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PageProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NotificationPage";
    RegisterClassW(&wc);
    run.page =
        CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  }
  HANDLE thread = CreateThread(nullptr, 0, &CheckThread, &run, 0, nullptr);
  bool cancelled = false;
  for (;;) {
    const DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, 20, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (cancel && !cancelled && LibraryHasPolled()) {
      run.check.CancelPhoneHomeCheck();
      cancelled = true;
    }
  }
  CloseHandle(thread);
  CPhoneHomeCheck::LogPhoneHomeResults(run.groups);
  const bool goOn = run.check.AllowsSilentInstall(g_commandLine.m_confirmCriticalWarnings);
  std::printf("result=%d status=%d found=%d critical=%d fatal=%d allowed=%d groups=%zu,%zu,%zu,%zu\n", goOn ? 0 : -1,
              run.check.GetStatus(), run.check.AreNotificationsFound(), run.check.IsCriticalPresent(),
              run.check.IsFatalPresent(), run.check.IsCheckAllowed(), run.groups[0].size(), run.groups[1].size(),
              run.groups[2].size(), run.groups[3].size());
  return 0;
}

int RunRelease(bool useMsi) {
  if (useMsi) MsiApi::CloseHandle(MsiApi::CreateRecord(1));
  std::string result = "0";
  try {
    engine::ReleaseMsiForChildInstall();
  } catch (ZQInstallerError::IInstallerError& e) {
    result = std::to_string(e.GetErrorCode()) + " " + plat::ToUtf8(e.GetDescription());
  }
  // The binding comes back on the next call.
  if (useMsi) std::printf("rebound=%d\n", MsiApi::CreateRecord(1) != 0 ? 1 : 0);
  std::printf("result=%s\n", result.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  std::vector<std::wstring> rest;
  for (int i = 2; i < argc; ++i) rest.push_back(plat::FromUtf8(argv[i]));

  ApplicationHooks hooks;
  hooks.writeLog = &PrintLog;
  hooks.commandLineProperties = &Properties;
  RegisterApplicationHooks(hooks);
  try {
    if (mode == "release") return RunRelease(!rest.empty() && rest[0] == L"--use-msi");
    if (rest.empty()) return 2;
    const std::wstring root = rest[0];
    std::vector<std::wstring> products, options;
    bool page = false, cancel = false;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == L"--product" && i + 1 < rest.size())
        products.push_back(rest[++i]);
      else if (rest[i] == L"--page")
        page = true;
      else if (rest[i] == L"--cancel")
        cancel = true;
      else if (rest[i] == L"--answers" && i + 1 < rest.size())
        ScriptAnswers(rest[++i]);
      else
        options.push_back(rest[i]);
    }
    ParseSetupOptions(options);
    if (mode == "dotnet") return RunDotNet(root);
    if (mode == "phonehome") return RunPhoneHome(root, products, page, cancel);
  } catch (ZQInstallerError::IInstallerError& e) {
    std::printf("error=%d %s\n", e.GetErrorCode(), plat::ToUtf8(e.GetReport()).c_str());
    return 1;
  }
  return 2;
}
