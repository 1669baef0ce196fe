// The distribution engine and the package model as setup reaches them: the
// engine's CDistribution and .NET step behind the shell's interface, the
// application's answers to the engine and the model. What the engine does
// not build yet still fails through the shell's stand-in.
#include "app/distribution_link.h"

#include <memory>

#include "app/installer_app.h"
#include "engine/distribution.h"
#include "engine/dotnet_install.h"
#include "model/services.h"

namespace {

CVornInstallerApp& App() { return *CVornInstallerApp::Instance(); }

class CEngineApplication : public engine::IEngineApplication {
 public:
  bool IsCostOstraGiven() const override { return App().m_cmdLine.m_costOstra; }
  bool IsCostMsiGiven() const override { return App().m_cmdLine.m_costMsi; }
  bool IsCostLogEnabled() const override { return App().IsCostLogEnabled(); }
  CStringW GetLogFileName() const override { return App().GetLogFileName(); }
  DWORD GetMsiLogMode() const override { return App().GetMsiLogMode(); }
  DWORD GetLogFileOptions() const override { return App().GetLogFileOptions(); }
};

class CModelApplication : public model::IApplication {
 public:
  explicit CModelApplication(CDistribution& distribution) : m_distribution(distribution) {}
  void AbortLoading(int exitCode) override {
    App().SetExitCode(exitCode);
    m_distribution.Abort();
  }
  bool IsReinstallRequested() const override { return App().m_cmdLine.m_reinstall; }
  model::IDistribution* GetDistribution() const override { return &m_distribution; }
  int GetInstallLevel() const override { return App().GetInstallLevel(); }
  void GetSpecFileFeatureState(const wchar_t* key, int& state, bool& disallowAbsent) const override {
    App().m_specFile.GetFeatureState(key ? key : L"", state, disallowAbsent);
  }
  bool IsSpecFileGenerationMode() const override { return App().m_cmdLine.IsSpecFileGenerationMode(); }
  bool StartsAtFeatureTree() const override { return App().m_cmdLine.m_startAtTree; }
  bool IsLinkingDisabled() const override { return App().m_cmdLine.m_noLinking; }
  void SetDetailedLogDirectoryFeatureItem(const wchar_t* feature, const wchar_t* directory,
                                          const wchar_t* path) override {
    App().SetDetailedLogDirectoryFeatureItem(feature, directory, path);
  }
  int GetUILevel() const override { return static_cast<int>(App().m_cmdLine.m_uiLevel); }
  bool IsPathsValidateRequested() const override { return App().m_cmdLine.m_validatePathDirTable; }
  void SetDetailedLogMSIItem(const wchar_t* package, const wchar_t* result) override {
    App().SetDetailedLogMSIItem(package, result);
  }

 private:
  CDistribution& m_distribution;
};

class CDistributionLink : public IDistributionEngine {
 public:
  CDistributionLink()
      : m_distribution(m_engineApplication), m_modelApplication(m_distribution), m_unbuilt(NewUnbuiltEngine()) {
    model::RegisterApplication(&m_modelApplication);
  }
  ~CDistributionLink() override {
    if (&model::Application() == &m_modelApplication) model::RegisterApplication(nullptr);
  }

  void Attach(CConfigInfo* configuration) override { m_unbuilt->Attach(configuration); }
  CStringW GetCurrentRootPath() override { return m_distribution.GetCurrentRootPath(); }
  void SetProperty(const wchar_t* name, const wchar_t* value) override { m_distribution.SetProperty(name, value); }
  CStringW GetGraphicsFolder() override { return m_distribution.GetGraphicsFolder(); }
  void SetGraphicsFolder(const wchar_t* folder) override { m_distribution.SetGraphicsFolder(folder); }
  void SetLicenseTypesAbsent(bool absent) override { m_distribution.SetLicenseTypesAbsent(absent); }
  int GetPathsDefinitionAttributes(const wchar_t* property) override {
    return m_distribution.GetPathsDefinitionAttributes(property);
  }

  void PopulateFromIniInfo(CConfigInfo& configuration, LoadProgressCallback progress, void* context) override {
    m_distribution.PopulateFromIniInfo(configuration, progress, context);
  }
  bool IsAborted() override { return m_distribution.IsAborted(); }
  void Abort() override { m_distribution.Abort(); }
  bool FindFeature(const std::wstring& name, std::wstring& directory) override {
    return m_distribution.FindFeatureDirectory(name.c_str(), directory);
  }
  void SetFeatureDirectory(const std::wstring& name, const std::wstring& path) override {
    m_distribution.SetFeatureDirectory(name.c_str(), path.c_str());
  }
  // The caller sets the target itself once the folder passed.
  bool ValidateDirectory(const std::wstring& property, const std::wstring& path, std::wstring& message) override {
    CStringW text;
    const bool valid = m_distribution.ValidateDirectory(property.c_str(), path.c_str(), text, false);
    message = text.GetString();
    return valid;
  }
  void SetTargetPath(const std::wstring& property, const std::wstring& path) override {
    m_distribution.SetTargetPath(property.c_str(), path.c_str());
  }
  int DoDotNetPreInstalls(CConfigInfo& configuration) override {
    CommandLineDotNetHost host(App().m_cmdLine, App().m_rebootNeeded);
    CDotNetRuntimeInstall install(*configuration.m_dotNet, host);
    return install.DoPreInstalls();
  }

  // Not built by the engine yet.
  void Initialize(LoadProgressCallback progress, void* context) override { m_unbuilt->Initialize(progress, context); }
  void SetInstallLevel(int level) override { m_unbuilt->SetInstallLevel(level); }
  void FindBrokenDependencies() override { m_unbuilt->FindBrokenDependencies(); }
  bool CheckDiskSpace() override { return m_unbuilt->CheckDiskSpace(); }
  int GetExtraFeatureInfo() override { return m_unbuilt->GetExtraFeatureInfo(); }
  void CheckForUpdates(bool runLibrary, bool& fatal, bool& critical) override {
    m_unbuilt->CheckForUpdates(runLibrary, fatal, critical);
  }
  void WarnNewerVersionInstalled() override { m_unbuilt->WarnNewerVersionInstalled(); }
  void CheckPatchRequirements() override { m_unbuilt->CheckPatchRequirements(); }
  int Install() override { return m_unbuilt->Install(); }
  int CustomExecute(int phase) override { return m_unbuilt->CustomExecute(phase); }

 private:
  CEngineApplication m_engineApplication;
  CDistribution m_distribution;
  CModelApplication m_modelApplication;
  std::unique_ptr<IDistributionEngine> m_unbuilt;
};

}  // namespace

IDistributionEngine* NewDistributionLink() { return new CDistributionLink; }
