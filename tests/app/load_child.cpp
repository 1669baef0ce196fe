// setup's start-up and load around stand-ins for the distribution engine
// and the wizard's frame, which are not built yet: the engine reports its
// progress as the real one does (a step per tenth package, a step per
// initialisation step, the timer in between); with LOAD_SCENARIO=wait its
// initialisation runs until it is aborted, then still uses the
// configuration for a while, as a slow step would.
#include <memory>
#include <string>

#include "app/installer_app.h"
#include "tools/config/pages.h"
#include "windows.h"

namespace {

std::wstring Scenario() {
  wchar_t value[64] = {};
  DWORD n = GetEnvironmentVariableW(L"LOAD_SCENARIO", value, 64);
  return n && n < 64 ? std::wstring(value) : std::wstring();
}

// Runs this thread's messages (the load thread's timer among them) for a time.
void PumpFor(DWORD milliseconds) {
  const DWORD end = GetTickCount() + milliseconds;
  while (static_cast<int>(end - GetTickCount()) > 0) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
}

class StandInEngine : public IDistributionEngine {
 public:
  StandInEngine() : m_services(NewUnbuiltEngine()) {}
  void Attach(CConfigInfo* configuration) override {
    m_config = configuration;
    m_services->Attach(configuration);
  }
  CStringW GetCurrentRootPath() override { return m_services->GetCurrentRootPath(); }
  void SetProperty(const wchar_t* name, const wchar_t* value) override { m_services->SetProperty(name, value); }
  CStringW GetGraphicsFolder() override { return m_services->GetGraphicsFolder(); }
  void SetGraphicsFolder(const wchar_t* folder) override { m_services->SetGraphicsFolder(folder); }
  void SetLicenseTypesAbsent(bool absent) override { m_services->SetLicenseTypesAbsent(absent); }
  int GetPathsDefinitionAttributes(const wchar_t*) override { return 0; }

  void PopulateFromIniInfo(CConfigInfo& configuration, LoadProgressCallback progress, void* context) override {
    for (size_t i = 0; i < configuration.m_parts.size(); ++i)
      if (i % 10 == 0) progress(context, 1);
  }
  void Initialize(LoadProgressCallback progress, void* context) override {
    progress(context, 4);
    if (Scenario() == L"wait") {
      while (!m_aborted) PumpFor(20);
      // A step that ends after the abort still reads the configuration.
      Sleep(300);
      volatile size_t parts = m_config->m_parts.size();
      (void)parts;
      return;
    }
    for (int step = 0; step < 13; ++step) {
      progress(context, 1);
      if (step == 6) PumpFor(1200);  // two or three timer ticks
    }
    progress(context, 3);
  }
  bool IsAborted() override { return m_aborted; }
  void Abort() override { m_aborted = true; }
  bool FindFeature(const std::wstring&, std::wstring&) override { return false; }
  void SetFeatureDirectory(const std::wstring&, const std::wstring&) override {}
  bool ValidateDirectory(const std::wstring&, const std::wstring&, std::wstring&) override { return true; }
  void SetTargetPath(const std::wstring&, const std::wstring&) override {}
  int DoDotNetPreInstalls(CConfigInfo&) override { return 0; }
  void SetInstallLevel(int) override {}
  void FindBrokenDependencies() override {}
  bool CheckDiskSpace() override { return true; }
  int GetExtraFeatureInfo() override { return 0; }
  void CheckForUpdates(bool, bool& fatal, bool& critical) override { fatal = critical = false; }
  void WarnNewerVersionInstalled() override {}
  void CheckPatchRequirements() override {}
  int Install() override { return 0; }
  int CustomExecute(int) override { return 0; }

 private:
  std::unique_ptr<IDistributionEngine> m_services;
  CConfigInfo* m_config = nullptr;
  volatile bool m_aborted = false;
};

class StandInFrame : public IWizardFrame {
 public:
  ~StandInFrame() override {
    if (m_window) DestroyWindow(m_window);
  }
  bool Create() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LoadChildFrame";
    RegisterClassW(&wc);
    m_window = CreateWindowExW(0, L"LoadChildFrame", L"Frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    return m_window != nullptr;
  }
  HWND GetWindow() const override { return m_window; }
  void SetStartPage(int) override {}
  HWND GetWelcomePage() const override { return nullptr; }
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  void ShowFirstPage() override {}
  int RunModalLoop() override { return 0; }

 private:
  HWND m_window = nullptr;
};

class StandInWizard : public IWizardFactory {
 public:
  IWizardFrame* CreateFrame() override { return new StandInFrame; }
};

IDistributionEngine* NewStandInEngine() { return new StandInEngine; }

CVornInstallerApp theApp;

}  // namespace

int main() {
  config::RegisterWizardPageConfigs();
  static StandInWizard wizard;
  ShellLinks links;
  links.newEngine = &NewStandInEngine;
  links.wizard = &wizard;
  RegisterShellLinks(links);
  return AfxWinMain();
}
