// What the application shell asks of the distribution engine and the
// wizard, the subsystems above it: the program registers the real ones at
// start-up. Until a piece is built, its stand-in fails with
// UninitializedObject naming what is missing, never with an empty answer.
#pragma once

#include <string>

#include "config/config_info.h"
#include "windows.h"

// The load's progress callback: the context is the application object.
using LoadProgressCallback = void (*)(void* context, int type);

class IDistributionEngine : public config::IDistributionServices {
 public:
  // The run's configuration, before its first stage.
  virtual void Attach(CConfigInfo* configuration) = 0;
  // The distribution read from the configuration, its parts created.
  virtual void PopulateFromIniInfo(CConfigInfo& configuration, LoadProgressCallback progress, void* context) = 0;
  // The initialisation steps with costing and dependency resolution.
  virtual void Initialize(LoadProgressCallback progress, void* context) = 0;
  virtual bool IsAborted() = 0;
  // Sets the abort event the engine's steps test.
  virtual void Abort() = 0;
  // The feature tree: false when it holds no such feature; else the
  // feature's own directory property (empty when none).
  virtual bool FindFeature(const std::wstring& name, std::wstring& directory) = 0;
  virtual void SetFeatureDirectory(const std::wstring& name, const std::wstring& path) = 0;
  virtual bool ValidateDirectory(const std::wstring& property, const std::wstring& path, std::wstring& message) = 0;
  virtual void SetTargetPath(const std::wstring& property, const std::wstring& path) = 0;
  // The .NET prerequisites of the configuration; non-zero ends the run.
  virtual int DoDotNetPreInstalls(CConfigInfo& configuration) = 0;
  // The silent run after the load.
  virtual void SetInstallLevel(int level) = 0;
  virtual void FindBrokenDependencies() = 0;
  // False when the parts do not fit on their disks (no dialog).
  virtual bool CheckDiskSpace() = 0;
  // Non-zero when a fatal extra-feature condition applies.
  virtual int GetExtraFeatureInfo() = 0;
  // The update-notification check: the service asked, the notification
  // library run when `runLibrary`, its results logged; what it found.
  virtual void CheckForUpdates(bool runLibrary, bool& fatal, bool& criticalWarning) = 0;
  virtual void WarnNewerVersionInstalled() = 0;
  virtual void CheckPatchRequirements() = 0;
  // The installation; its result code.
  virtual int Install() = 0;
  // The custom executables of a phase (1 before, 2 after the end page).
  virtual int CustomExecute(int phase) = 0;
};

// The wizard's frame.
class IWizardFrame {
 public:
  virtual ~IWizardFrame() = default;
  // Creates the frame's window (template 132, no parent); false with the
  // last error set when it can't.
  virtual bool Create() = 0;
  virtual HWND GetWindow() const = 0;
  virtual void SetStartPage(int state) = 0;
  // The welcome page's window when the frame starts there, else null.
  virtual HWND GetWelcomePage() const = 0;
  virtual BOOL PreTranslateMessage(MSG* message) = 0;
  virtual void ShowFirstPage() = 0;
  // The frame's modal loop; its result is the run's result.
  virtual int RunModalLoop() = 0;
};

class IWizardFactory {
 public:
  virtual ~IWizardFactory() = default;
  virtual IWizardFrame* CreateFrame() = 0;
};

// The engine and the wizard the program runs with; the program registers
// them before start-up. Without one, start-up uses a stand-in that fails
// clearly where the piece is needed.
struct ShellLinks {
  IDistributionEngine* (*newEngine)() = nullptr;
  IWizardFactory* wizard = nullptr;
};
void RegisterShellLinks(const ShellLinks& links);
const ShellLinks& GetShellLinks();
// The stand-ins: every operation throws UninitializedObject naming itself.
IDistributionEngine* NewUnbuiltEngine();
IWizardFactory& UnbuiltWizard();
