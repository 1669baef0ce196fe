// The distribution engine and the package model as setup reaches them: the
// engine's CDistribution and .NET step behind the shell's interface, the
// application's answers to the engine and the model.
#include "app/distribution_link.h"

#include <memory>
#include <vector>

#include "app/fatal_error.h"
#include "app/installer_app.h"
#include "app/os_checks.h"
#include "engine/distribution.h"
#include "engine/dotnet_install.h"
#include "model/services.h"

namespace {

// Looked up again at each call, so the adapters below hold no pointer to the application. The
// instance has to exist before any of them is asked something, because the result is dereferenced
// at once.
CVornInstallerApp& App() { return *CVornInstallerApp::Instance(); }

// Nothing is cached here: each answer is read from the application when the engine asks, so a
// setting changed after the link was built is still seen.
class CEngineApplication : public engine::IEngineApplication {
 public:
  bool IsCostOstraGiven() const override { return App().m_cmdLine.m_costOstra; }
  bool IsCostMsiGiven() const override { return App().m_cmdLine.m_costMsi; }
  bool IsCostLogEnabled() const override { return App().IsCostLogEnabled(); }
  CStringW GetLogFileName() const override { return App().GetLogFileName(); }
  DWORD GetMsiLogMode() const override { return App().GetMsiLogMode(); }
  DWORD GetLogFileOptions() const override { return App().GetLogFileOptions(); }
};

// The command line's volume folders, read when a volume is changed.
class CMediaOptions : public engine::IMediaOptions {
 public:
  // The engine counts volumes in unsigned and the command line in int, hence the cast. The path
  // comes back through the reference and the result is passed on unchanged.
  bool GetVolumePath(unsigned number, CStringW& path) const override {
    return App().m_cmdLine.GetVolumePath(static_cast<int>(number), path);
  }
  CStringW GetDiskPromptDir() const override { return App().m_cmdLine.m_diskPromptDir; }
};

// Serves the engine's initialisation in both directions: the getters hand it command-line choices,
// while the setters carry what it found out into the detailed log and the spec file. Like the
// other hosts it has no state of its own.
class CInitHost : public engine::IInitHost {
 public:
  const PropertyMap& GetCommandLineProperties() const override { return App().m_cmdLine.m_properties; }
  bool GetDisabledEulaChecksum(const wchar_t* name, CStringW& value) const override {
    return App().m_cmdLine.GetDisabledEulaChecksum(name, value);
  }
  int GetInstallCacheOption() const override { return App().m_cmdLine.m_installerCacheMode; }
  int GetCacheProductInstallers() const override { return App().m_cmdLine.m_cacheProductInstallers; }
  bool IsCostLogGiven() const override { return App().m_cmdLine.m_costLog; }
  // Empty stands for no generation. The stored file name is withheld unless the mode is on, so a
  // caller can test the string alone and need not ask for the mode as well.
  std::wstring GetSpecFileToGenerate() const override {
    const CVornCmdLine& line = App().m_cmdLine;
    return line.IsSpecFileGenerationMode() ? line.m_generatedSpecFile.GetString() : L"";
  }
  void CreateOutputSpecFile(const wchar_t* path) override { App().m_specFile.CreateOutputSpecFile(path); }
  void ThrowSpecFileErrors() override { App().m_specFile.ThrowIfErrors(); }
  bool IsFastStartupPageShown() const override { return App().IsDialogDisplayed(14, false, false); }
  void SetDetailedLogPathItemValue() override { App().SetDetailedLogPathItemValue(); }
  void SetDetailedLogDistTypeItemValue(const wchar_t* value) override { App().SetDetailedLogDistTypeItemValue(value); }
  void SetDetailedLogLaunchedByItemValue(const wchar_t* value) override {
    App().SetDetailedLogLaunchedByItemValue(value);
  }
  void SetDetailedLogFeatureItem(const wchar_t* key, const wchar_t* title, const wchar_t* currentState,
                                 const wchar_t* actionState) override {
    App().SetDetailedLogFeatureItem(key, title, currentState, actionState);
  }
  void SetDetailedLogInitializationEndTime(const wchar_t* time) override {
    App().SetDetailedLogInitializationEndTime(time);
  }
};

// The model finds this object through model::RegisterApplication, not through the engine. It is
// the one adapter that needs the distribution itself, to abort it and to hand it to the model.
class CModelApplication : public model::IApplication {
 public:
  explicit CModelApplication(CDistribution& distribution) : m_distribution(distribution) {}
  // The exit code is recorded before the abort is raised, so code that reacts to the abort already
  // finds the right code. In the other order a step could notice the abort while the old exit code
  // still stands.
  void AbortLoading(int exitCode) override {
    App().SetExitCode(exitCode);
    m_distribution.Abort();
  }
  bool IsReinstallRequested() const override { return App().m_cmdLine.m_reinstall; }
  model::IDistribution* GetDistribution() const override { return &m_distribution; }
  int GetInstallLevel() const override { return App().GetInstallLevel(); }
  // A null key is looked up as the empty string, so the spec file is handed a real string in every
  // case. Both results come back through the references.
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
  // Borrowed from the link that owns both objects. It is bound in the constructor, so the
  // distribution has to be built before this adapter and destroyed after it.
  CDistribution& m_distribution;
};

// The application's side of the custom executables.
class CCustomExecuteHost : public engine::ICustomExecuteHost {
 public:
  bool IsCacheModeRequested() const override { return App().m_cmdLine.m_cacheSkipsCustomExecutes; }
  bool ShouldReboot(bool onlyOnSuccess, bool ignoreNoRestart) const override {
    return App().ShouldReboot(onlyOnSuccess, ignoreNoRestart);
  }
  // This is the same application flag that CInstallHost reads and sets, so a reboot asked for by a
  // custom executable is also seen by the install driver. Neither host clears it.
  void SetRebootNeeded() override { App().m_rebootNeeded = true; }
  void AddCacheFileEntry(const wchar_t* element, const std::map<CStringW, CStringW>& attributes,
                         const wchar_t* text) override {
    App().AddCacheFileEntry(element, attributes, text);
  }
  void WriteCacheFile() override { App().WriteCacheFile(); }
  void SetDetailedLogCustomExecuteItem(const wchar_t* name, const wchar_t* commandLine,
                                       const wchar_t* result) override {
    App().SetDetailedLogCustomExecuteItem(name, commandLine, result);
  }
  HWND GetMainWindow() const override { return App().GetMainWindow(); }
};

// The application's side of the install driver and the linked installs.
class CInstallHost : public engine::IInstallHost {
 public:
  bool IsRebootNeeded() const override { return App().m_rebootNeeded; }
  void SetRebootNeeded() override { App().m_rebootNeeded = true; }
  bool ShouldReboot(bool onlyOnSuccess, bool ignoreNoRestart) const override {
    return App().ShouldReboot(onlyOnSuccess, ignoreNoRestart);
  }
  DWORD GetRegisterDistributionFlags() const override { return App().m_cmdLine.m_registerDistribution; }
  // The leading :: is needed. Without it the name would resolve to this member, which would then
  // call itself without end.
  bool CheckVersionKeyLengths() override { return ::CheckVersionKeyLengths(); }
  // One code goes to two places, the summary log's install event and the detailed log. Keep both
  // calls together or the two logs will disagree about the outcome.
  void SetInstallReturnCode(const wchar_t* code) override {
    App().SetSummaryLogInstallEventAttrReturnValue(code);
    App().SetDetailedLogReturnCodeItemValue(code);
  }
  void SetDetailedLogEndTime(const wchar_t* time) override { App().SetDetailedLogEndTime(time); }
  CStringW GetLogFlags() const override { return App().GetLogFlags(); }
  CStringW CopyIfOnRemovableMedia(const wchar_t* path) override { return App().CopyIfOnRemovableMedia(path); }
  void UnloadSystemWideLogging() override { App().UnloadSystemWideLogging(); }
  void ReloadSystemWideLogging() override { App().ReloadSystemWideLogging(); }
  CStringW GetTitle() const override { return App().GetTitle(); }
  // Returns when the user closes the dialog, since ShowErrorDialog runs it modally. The user
  // interface level is not tested on this path, so the choice to show a dialog at all rests with
  // the caller.
  void ShowFatalError(HWND owner, ZQInstallerError::VornInstallerError& error) override {
    ShowErrorDialog(owner, App().GetTitle(), error);
  }
  void ReleaseSingleInstance() override { App().ReleaseSingleInstance(); }
};

// Owns the distribution together with all the adapters it calls back through, so one object has
// the whole lifetime in hand. Most methods only forward and turn std::wstring into the plain
// pointers the engine takes; those with more to do are explained below.
class CDistributionLink : public IDistributionEngine {
 public:
  // Members are built in the order of their declaration, not of this list. The engine application
  // exists before the distribution takes it, and the distribution before the model's adapter binds
  // to it.
  CDistributionLink()
      : m_distribution(m_engineApplication), m_modelApplication(m_distribution) {
    // The registration is process-wide: building a second link redirects the model to that one.
    model::RegisterApplication(&m_modelApplication);
    // The distribution is handed addresses of its sibling members here. They stay valid as long as
    // this object does, and all four are in place before a caller can start a load.
    m_distribution.SetMediaOptions(&m_mediaOptions);
    m_distribution.SetCustomExecuteHost(&m_customExecuteHost);
    m_distribution.SetInitHost(&m_initHost);
    m_distribution.SetInstallHost(&m_installHost);
  }
  ~CDistributionLink() override {
    // Clears the registration only while it is still this link's own. With links A and B built in
    // that order, destroying A leaves B registered; an unconditional reset would cut the model off
    // from B. It runs before the members go, so the model is not left with a dead adapter.
    if (&model::Application() == &m_modelApplication) model::RegisterApplication(nullptr);
  }

  // The distribution takes its configuration when it loads.
  void Attach(CConfigInfo*) override {}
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
  // Unlike the model's AbortLoading, this leaves the application's exit code as it is; a caller
  // that wants a particular code has to set it.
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
    // Copied whether or not the folder passed, so the caller's old text is replaced either way.
    // The returned flag tells success from failure, not an empty message.
    message = text.GetString();
    return valid;
  }
  void SetTargetPath(const std::wstring& property, const std::wstring& path) override {
    m_distribution.SetTargetPath(property.c_str(), path.c_str());
  }
  // The host and the installer live for this one call. The configuration's m_dotNet is
  // dereferenced without a test, so it must be set before this step; the result goes back
  // unchanged, and non-zero ends the run.
  int DoDotNetPreInstalls(CConfigInfo& configuration) override {
    CommandLineDotNetHost host(App().m_cmdLine, App().m_rebootNeeded);
    CDotNetRuntimeInstall install(*configuration.m_dotNet, host);
    return install.DoPreInstalls();
  }

  void Initialize(LoadProgressCallback progress, void* context) override {
    m_distribution.Initialize(progress, context);
  }
  void SetInstallLevel(int level) override { m_distribution.SetInstallLevel(level, false, false); }
  // The service is asked first in every case, while the library runs only on request. The two
  // outputs are set on both paths, so the caller need not initialise them.
  void CheckForUpdates(bool runLibrary, bool& fatal, bool& critical) override {
    m_distribution.RequestUpdateService();
    if (runLibrary) {
      // The pointers are borrowed from the distribution and used only to build the request; the
      // vector deletes nothing.
      std::vector<CPart*> parts;
      for (size_t i = 0; i < m_distribution.GetPartCount(); ++i) parts.push_back(m_distribution.GetPart(i));
      // A distribution inside a suite is announced only when the suite links it.
      const bool announce = !m_distribution.IsRunningInSuite() || App().m_cmdLine.IsSuiteLinkedDistribution();
      const PhoneHomeRequest request = MakePhoneHomeRequest(
          m_distribution.GetConfiguration(), parts, static_cast<DWORD>(App().m_cmdLine.m_uiLevel), announce);
      CDistribution::LogPhoneHomeResults(m_distribution.PhoneHome(request, nullptr));
    }
    // Taken from the distribution's own check rather than from what PhoneHome returned. With
    // runLibrary false, the flags therefore show whatever that check already holds.
    fatal = m_distribution.GetPhoneHomeCheck().IsFatalPresent();
    critical = m_distribution.GetPhoneHomeCheck().IsCriticalPresent();
  }
  // The engine answers with a number and the shell wants a yes or no: any non-zero value becomes
  // true, and 0 is the answer for parts that do not fit.
  bool CheckDiskSpace() override { return m_distribution.CheckDiskSpace(nullptr) != 0; }
  void FindBrokenDependencies() override { m_distribution.FindBrokenDependencies(); }
  // Not built by the engine yet.
  int GetExtraFeatureInfo() override { return m_distribution.GetExtraFeatureInfo(0, nullptr); }
  void WarnNewerVersionInstalled() override { m_distribution.WarnNewerVersionInstalled(); }
  void CheckPatchRequirements() override { m_distribution.CheckPatchRequirements(); }
  int Install() override { return m_distribution.Install(); }
  int CustomExecute(int phase) override { return m_distribution.CustomExecute(phase, nullptr); }

 private:
  // The order of these members matters. They are destroyed from the bottom up: first the model's
  // adapter, which refers to the distribution, then the distribution, then the hosts it was given.
  // Moving the distribution above the hosts would let them die while it still holds their
  // addresses.
  CEngineApplication m_engineApplication;
  CMediaOptions m_mediaOptions;
  CCustomExecuteHost m_customExecuteHost;
  CInitHost m_initHost;
  CInstallHost m_installHost;
  CDistribution m_distribution;
  CModelApplication m_modelApplication;
};

}  // namespace

// The caller owns the result. The signature fits ShellLinks::newEngine, so the function itself can
// be registered. Calling it also registers the model's application, so it does more than allocate.
IDistributionEngine* NewDistributionLink() { return new CDistributionLink; }
