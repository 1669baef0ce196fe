// The one distribution being installed in a run: its parts and patches, the
// feature tree of the merged package, the registration record, the volumes
// and the settings the engine, the wizard and the package model share.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "afx/cstring.h"
#include "config/config_info.h"
#include "engine/init_host.h"
#include "engine/costing.h"
#include "engine/disk_space.h"
#include "engine/install_driver.h"
#include "engine/linked_prompt.h"
#include "engine/custom_execute.h"
#include "engine/msi_release.h"
#include "engine/phone_home.h"
#include "engine/volumes.h"
#include "logging/fast_startup.h"
#include "model/broken_dependency.h"
#include "model/dependency_rows.h"
#include "model/feature_subset.h"
#include "model/feature_tree.h"
#include "model/part.h"
#include "model/patch.h"
#include "model/services.h"
#include "msi/msi_object.h"
#include "registry/distribution_info.h"
#include "toolbox/cpath.h"
#include "windows.h"

class CDistribution;

namespace engine {

// What the engine needs of the application object beside what the package
// model asks of it (model::IApplication, the user-interface level among it):
// the costing switches of the command line and the Windows Installer log.
class IEngineApplication {
 public:
  virtual ~IEngineApplication() = default;
  virtual bool IsCostOstraGiven() const = 0;  // /cost:ostra
  virtual bool IsCostMsiGiven() const = 0;    // /cost:msi
  virtual bool IsCostLogEnabled() const = 0;
  virtual CStringW GetLogFileName() const = 0;
  virtual DWORD GetMsiLogMode() const = 0;
  // Bit 0 append, bit 1 flush every line.
  virtual DWORD GetLogFileOptions() const = 0;
};

// The application for programs without the shell (tools, tests): plain values.
struct DefaultEngineApplication : IEngineApplication {
  bool IsCostOstraGiven() const override { return costOstra; }
  bool IsCostMsiGiven() const override { return costMsi; }
  bool IsCostLogEnabled() const override { return costLog; }
  CStringW GetLogFileName() const override { return logFile; }
  DWORD GetMsiLogMode() const override { return msiLogMode; }
  DWORD GetLogFileOptions() const override { return logFileOptions; }

  bool costOstra = false, costMsi = false, costLog = false;
  CStringW logFile;
  DWORD msiLogMode = 0, logFileOptions = 0;
};

// The load-progress callback: (context, kind); loading reports kind 1, one step.
using ProgressCallback = void (*)(void* context, int kind);

}  // namespace engine

// One volume of the distribution and its media label.
class DistributionVolume {
 public:
  // ValueOutOfRange "Volume Number" when neither the configuration nor a part
  // on that volume gives a label.
  DistributionVolume(unsigned number, const CDistribution& distribution, const CConfigInfo::DistributionInfo& section);

  unsigned GetNumber() const { return m_number; }
  const std::wstring& GetLabel() const { return m_label; }
  const CConfigInfo::DistributionInfo& GetDistributionInfo() const { return *m_section; }

 private:
  unsigned m_number;
  std::wstring m_label;
  const CConfigInfo::DistributionInfo* m_section;
};

class CDistribution : public model::IDistribution, public config::IDistributionServices {
 public:
  // Certificate texts by index (GetCertificateString).
  enum CertificateString {
    kCertValueName = 0,
    kCertInstallProperty = 1,
    kCertIncludedProperty = 2,
    kCertOemTitle = 3,
    kCertExplanation = 4
  };

  explicit CDistribution(engine::IEngineApplication& application);
  ~CDistribution() override;
  CDistribution(const CDistribution&) = delete;
  CDistribution& operator=(const CDistribution&) = delete;

  // Loading: the root, the registration record, the Windows Installer log and
  // interface, the costing method, the parts, patches and volumes.
  void PopulateFromIniInfo(CConfigInfo& configuration, engine::ProgressCallback callback, void* context);

  // Parts and patches.
  void AddPart(CConfigInfo::PartInfo* info, bool baselineProvider);
  void AddPatch(CConfigInfo::PatchInfo* info);
  CPart* FindPartByProductCode(const wchar_t* productCode) const override;
  CPatch* FindPatchByProductIdAndCode(const wchar_t* productId, const wchar_t* productCode) const;
  // The value goes on the part's own install command line.
  void SetPartProperty(const wchar_t* productCode, const wchar_t* name, const wchar_t* value);
  CPart* FindPartByUpgradeCode(const wchar_t* upgradeCode, size_t index) const override;
  size_t GetPatchCount() const override { return m_patches.size(); }
  CPatch* GetPatch(size_t index) const override { return index < m_patches.size() ? m_patches[index].get() : nullptr; }
  size_t GetBrokenDependencyCount() const { return m_brokenDependencies.size(); }
  // ValueOutOfRange "BrokenDependency Index" at or beyond the count.
  CBrokenDependency& GetBrokenDependency(size_t index);
  std::vector<CBrokenDependency>& GetBrokenDependencies() { return m_brokenDependencies; }
  const std::vector<DistributionVolume>& GetVolumes() const { return m_volumes; }
  CStringW GetCurrentRootPath() override;
  CStringW GetSystemVolumePath();
  const ZQDistributionInfo* GetRegistration() const { return m_registration.get(); }

  // Session and properties, all on the merged package's session.
  MsiSmartPtr<MsiSession> GetMergedSession() const;
  bool GetProperty(const wchar_t* name, CStringW& value) const;
  bool GetTargetPath(const wchar_t* directory, CStringW& path) const;
  void SetProperty(const wchar_t* name, const wchar_t* value) override;
  void SetTargetPath(const wchar_t* directory, const wchar_t* path);
  void SetInstallLevel(int level, bool keepStates, bool sessionAlreadySet);
  int GetInstallLevel() const override { return m_installLevel; }
  void RequestUpdateService();
  bool IsUpdateServiceRequested() const { return m_updateServiceRequested; }
  void ApplyFeatureStatesToSession();
  int GetPathsDefinitionAttributes(const wchar_t* property) override;

  // Cached flags: each reads its property once.
  bool IsKvxBuilt() override;
  bool IsOemBuilt();
  bool IsRunningInSuite() override;
  bool IsPmDetected64();
  const CStringW& GetSuiteVersion() const { return m_suiteVersion; }

  // Per-product properties of ZQPropertyProduct, of the part or of its core
  // part (none without one): the OS exclusivity (1 none, 2 32-bit, 3
  // 64-bit) and the hide-from-summary flag; the value of the first property
  // named prefix + "." + suffix that is not empty.
  void ApplyPropertyProductFlags(const CPart& part, bool useCorePart, int& exclusivity, bool& hideFromSummary);
  bool FindProductPropertyValue(const CPart& part, bool useCorePart, const wchar_t* prefix,
                                std::wstring& value) override;
  static bool IsPackageManagerName(const wchar_t* text);

  // Feature display and lookup.
  bool IsFeatureDisplayed(const CFeature& feature, int* display) override;
  bool IsFeatureDisabledByKvx(const CFeature& feature) override;
  CFeature* FindFeature(const wchar_t* key);

  // Certificate settings.
  bool LoadCertificateSettings();
  UINT GetCertificateTitleId();
  bool GetCertificateString(int which, CStringW& text);
  // Reads or writes the AlwaysTrust value; false when the registry refused.
  bool AccessAlwaysTrustSetting(bool read, CStringW& text);

  // The other vendors' products the features need, and the products parts
  // can use when installed (filled with the dependency information).
  std::vector<Zq3rdPartyDependencyRow>& GetThirdPartyDependencyRows() { return m_thirdPartyRows; }
  std::vector<CZqMissingSoftDependencyRow>& GetMissingSoftDependencyRows() { return m_missingSoftRows; }
  // Walks the other vendors' rows of features being installed: 1 all met,
  // -1 some not known, 0 when an unmet one was logged (and the walk ended);
  // `requiredMissing` tells whether that one was required.
  int LogUnsatisfiedDependencies(bool& requiredMissing);

  // Abort and events.
  void Abort();
  bool IsAborted() const;
  HANDLE GetReplyEvent() const { return m_replyEvent; }

  // The install counters the progress page shows (the install driver sets them).
  CPart* GetCurrentPart() const { return m_currentPart; }
  void SetCurrentPart(CPart* part) { m_currentPart = part; }
  CPatch* GetCurrentPatch() const { return m_currentPatch; }
  void SetCurrentPatch(CPatch* patch) { m_currentPatch = patch; }
  int GetPartsToInstall() const { return m_partsToInstall; }
  void SetPartsToInstall(int count) { m_partsToInstall = count; }
  int GetPatchesToInstall() const { return m_patchesToInstall; }
  void SetPatchesToInstall(int count) { m_patchesToInstall = count; }
  int GetItemIndex() const { return m_itemIndex; }
  void SetItemIndex(int index) { m_itemIndex = index; }

  // Other accessors.
  OstraToolbox::OstraWinFastStartup& GetWinFastStartup() { return m_fastStartup; }
  void UseMsiCosting(bool on) { m_msiCosting = on; }
  bool UsesMsiCosting() const override { return m_msiCosting; }
  void AddLicenseChecksum(const wchar_t* name, const wchar_t* checksum);
  const std::map<CStringW, CStringW>& GetLicenseChecksums() const { return m_licenseChecksums; }
  void GetHideDialogCondition(int page, CStringW& text) const;
  std::map<int, CStringW>& GetHideConditions() { return m_hideConditions; }

  // What the package model and the configuration read.
  FeatureQueryCache& GetQueryCache() override { return m_featureTree.GetQueryCache(); }
  MsiSmartPtr<MsiDatabase> GetMergedDatabase() override;
  int GetCurrentVolume() const override { return static_cast<int>(m_currentVolume); }
  size_t GetPartCount() const override { return m_parts.size(); }
  CPart* GetPart(size_t index) const override { return index < m_parts.size() ? m_parts[index].get() : nullptr; }
  CConfigInfo& GetConfiguration() override;
  CFeatureTree& GetFeatureTree() override { return m_featureTree; }
  std::vector<CZqDependencyRow>& GetDependencyRows() override { return m_dependencyRows; }
  CFeatureSubsetTable& GetFeatureSubsets() { return m_featureSubsets; }
  CStringW GetGraphicsFolder() override { return m_graphicsFolder.GetPath(); }
  void SetGraphicsFolder(const wchar_t* folder) override;
  void SetLicenseTypesAbsent(bool absent) override { m_licensesNotTiedToParts = absent; }
  bool AreLicensesNotTiedToParts() const { return m_licensesNotTiedToParts; }

  // The update-notification check and its state, owned by the distribution.
  CPhoneHomeCheck& GetPhoneHomeCheck() { return m_phoneHome; }
  NoticeGroups PhoneHome(const PhoneHomeRequest& request, HWND page) {
    return m_phoneHome.PhoneHome(request, page);
  }
  void CancelPhoneHomeCheck() { m_phoneHome.CancelPhoneHomeCheck(); }
  static void LogPhoneHomeResults(const NoticeGroups& groups) { CPhoneHomeCheck::LogPhoneHomeResults(groups); }
  static void ShowPhoneHomeResults(const NoticeGroups& groups, HWND control) {
    CPhoneHomeCheck::ShowPhoneHomeResults(groups, control);
  }
  // Before child installers run: the installer library and, below Windows
  // 6.0, the installer service are let go.
  static void ReleaseMsiForChildInstall() { engine::ReleaseMsiForChildInstall(); }

  // ---- Custom executables ----
  // Built once by the install driver after part preparation.
  void PopulateCustomExecuteList();
  // The condition test and the command's formatting in the merged session;
  // `conditionTrue` false means no entry. `logged` gets the command line with
  // hidden properties masked.
  void PrepareCustomExecuteCommand(const wchar_t* name, std::wstring& commandLine, bool& conditionTrue,
                                   const wchar_t* condition, std::wstring* logged = nullptr);
  std::wstring GetCustomExecuteProductCode(MsiDatabase& database, const wchar_t* executable);
  void GetOstraCustomExecuteCommand(const wchar_t* executable, std::wstring& commandLine, bool& found,
                                    std::wstring* logged = nullptr);
  // Runs one phase (0, 1 or 2); 0 or the exit code of a failed
  // package-manager run.
  int CustomExecute(int phase, engine::ICustomExecutePage* page);
  void RemoveCustomExecutesOfPart(const wchar_t* productCode);
  std::list<engine::CustomExecuteEntry>& GetCustomExecuteList() { return m_customExecutes; }
  // The application's side of a phase run; null restores the plain one.
  void SetCustomExecuteHost(engine::ICustomExecuteHost* host) { m_customHost = host ? host : &m_defaultCustomHost; }
  // How long a synchronous program is waited for (milliseconds).
  void SetCustomExecuteTimeout(DWORD milliseconds) { m_customExecuteTimeout = milliseconds; }
  // What the end pages ask of the list.
  bool HasCheckBoxCustomExecutes() const;
  // Entries of the phase whose box is not unticked, or all with `includeUnchecked`.
  int CountCustomExecutes(int phase, bool includeUnchecked) const;
  int CountPreEndDialogCustomExecutes() const { return CountCustomExecutes(1, false); }
  int CountPostEndDialogCustomExecutes(bool includeUnchecked) const { return CountCustomExecutes(2, includeUnchecked); }
  bool HasPostEndDialogCustomExecuteWithoutCheckBox() const;
  void UncheckFirstCheckedCustomExecute();

  // Initialisation: the thirteen steps after loading and the steps of its
  // own; the detailed log's feature items for the install driver.
  // Without a host, plain values (DefaultInitHost) answer.
  void SetInitHost(engine::IInitHost* host) { m_initHost = host ? host : &m_defaultInitHost; }
  // OperationAborted when the abort event is set after a step.
  void Initialize(engine::ProgressCallback callback, void* context);
  // Below Windows 6.0, for an administrator: the installer service started.
  void StartMSIService();
  void SetPropertyValues();
  // Errors are logged, never passed on.
  void UpdateSystemWideLoggingInInitialization();
  void UpdateSystemWideLoggingWithFeatures();
  // MultipleCoreParts listing every part claimed twice.
  void ResolveCoreParts();
  void ProcessMiscellaneousTasks();
  void AssignEulas();
  void DetermineProductCacheMode();
  bool IsClientAdeDetected();
  void LogFeatureStates();
  // 0 no caching, 1 caching (automatic, a development environment found),
  // 2 caching asked for.
  int GetProductCacheMode() const override { return m_productCacheMode; }
  // Validation of the merged package: folders the package needs and the
  // feature tree (initialisation), and a folder chosen for one of its
  // directories against its restriction tables.
  // Ends the load on a fault (message box unless silent, exit code 1602);
  // nothing in a spec-file generation run; never raises.
  void ValidateZQPathDirAndSysFolderProps();
  // InvalidFeatureTree listing every feature whose parent is missing.
  void ValidateFeatureTree();
  // A spec file's directories: false when the tree holds no such feature,
  // else its own directory property (empty when none); a feature's folder
  // (ObjectNotFound for a key the tree doesn't hold).
  bool FindFeatureDirectory(const wchar_t* key, std::wstring& directory);
  void SetFeatureDirectory(const wchar_t* key, const wchar_t* path);
  // True when `folder` may be used for `directory`; false with `message` set.
  // With `setTarget` the directory's target folder is set on success.
  bool ValidateDirectory(const wchar_t* directory, const wchar_t* folder, CStringW& message, bool setTarget);
  // Conditions, requirement checks and dependencies.
  // A condition with the tree's feature states put in ("&Feature" the
  // action state, "!Feature" the installed state), evaluated in the merged
  // session: 0 false, 1 true, 2 empty. MsiInstallerError when malformed.
  int EvaluateCondition(const wchar_t* condition);
  // The text EvaluateCondition hands to the session.
  std::wstring SubstituteFeatureStates(const wchar_t* condition);
  // Counts the patches to install; MissingPatchReq for a required one that
  // does not apply.
  void CheckPatchRequirements();
  // Logs a warning for each part whose newer installed version has broken
  // dependents.
  void WarnNewerVersionInstalled();
  // The address the newer-version warning sends the user to with its info code.
  void SetInfocodePageAddress(const wchar_t* address) { m_infocodePage = address ? address : L""; }
  // The end of a spec-file generation run: the faults collected while the
  // file was written are raised, else the user is told it is complete.
  void FinishSpecFileGeneration();
  // Initialisation steps: the dependency tables, the missing soft
  // dependencies, the hide conditions (part of the miscellaneous tasks).
  void PopulateZqDependencyInfo();
  void PopulateZqMissingSoftDependencyInfo();
  void ReadHideDialogConditions();
  // Initialisation steps: the run's install level, then the features'
  // dependencies (InvalidDependencies with the whole report).
  void SetInitialInstallLevel();
  void ResolveDependencies();
  // The installed products this distribution would break; recomputed from
  // scratch on every call.
  void FindBrokenDependencies();
  // A part of the distribution replaces that installed product.
  bool IsUpgradedByDistribution(const ZQPartInfo& record) const;
  // Costing and launch conditions: the costing walk of initialisation with
  // the properties set before it, the distribution's launch conditions, the
  // component costs of its own costing and the disk costing of a pass.
  // OperationAborted when cancelled, LaunchConditionFailed from the
  // distribution's launch conditions.
  void RunCostingActions();
  void SetPreCostingProperties();
  void EvaluateDistributionLaunchConditions();
  // OperationAborted when the user cancels at the warning.
  void ShowLaunchConditionWarning(const wchar_t* text);
  void FeatureTreePopulate();
  void LoadComponentCostTableIfNeeded();
  void LoadComponentCostTable();
  // Fills the drive table for the features' requested states: 0, or 112
  // when a drive (the system drive among them) lacks space.
  int ComputeComponentCosts(model::DriveCostTable& drives);
  // The ZQComponentCost entry of a component not handed out in this pass.
  bool TakeComponentCostEntry(const wchar_t* component, int64_t& fileCostsIn4KB, int& regCosts, int& numFiles,
                              CStringW& directory);
  void ResetCostEntryFlags() { m_componentCosts.ResetFlags(); }
  const engine::ComponentCostTable& GetComponentCostTable() const { return m_componentCosts; }
  // Null brings the default host back.
  void SetCostingHost(engine::ICostingHost* host) { m_costingHost = host; }
  // The check before costing; null is the real one.
  void SetConnectionCheck(bool (*check)(const engine::ConnectionCheckSettings&)) { m_connectionCheck = check; }
  const CStringW& GetInstallerVersionNumeric() const { return m_installerVersion; }
  const CStringW& GetKvxValue() const { return m_kvxValue; }
  const CStringW& GetOemValue() const { return m_oemValue; }
  // The walk's own steps.
  void RefreshFeatureValidStates();
  void ReportActionError(const std::wstring& action, int code);
  engine::ICostingHost& CostingHost() const;

  // Volumes and disk space.
  // Makes volume `number` current: 0 found, 1602 the user cancelled the
  // prompt, 1603 no one to ask (`abort` then set).
  int ChangeVolume(unsigned number, bool* abort, HWND window);
  void SetMediaOptions(const engine::IMediaOptions* options) { m_mediaOptions = options; }
  // 1 when the chosen features fit on their drives, else 0; kept for the
  // install driver. Without a page, or in a run without a user interface,
  // no dialog: a shortage fails and is logged.
  int CheckDiskSpace(engine::IDiskSpacePage* page);
  int GetDiskCheckResult() const { return m_diskCheck; }
  // The table's entry for a volume root, made with the drive's free space
  // and cluster size when new: 0, or the Windows error of reading the free
  // space.
  int GetDriveEntry(model::DriveCostTable& table, const wchar_t* root, model::DriveCostTable::Drive** entry);
  // Adds (or, for a component being removed, takes away) the component's
  // costs per drive: 0, ERROR_DISK_FULL when a drive lacks space after the
  // addition, or a Windows Installer error.
  int AddComponentCostsToDrives(model::DriveCostTable& table, const wchar_t* component, int actionState,
                                int installedState, CFeature* feature, bool includeTemporary,
                                model::EnumComponentCostsFunction function);
  // The package model's form: `includeTemporary` passed as a number.
  void AddComponentCostsToDrives(model::DriveCostTable& table, const wchar_t* component, int requestedState,
                                 int installedState, CFeature* feature, int includeTemporary,
                                 model::EnumComponentCostsFunction function) override;

  // ---- Install driver ----
  // Mode 2 (the progress page with its Windows Installer handler), mode 1
  // (a page, Windows Installer's basic interface), mode 0 (silent, no
  // window). Each returns the install's result code.
  int Install(engine::IInstallPage* page, INSTALLUI_HANDLERW handler, DWORD messageFilter, void* handlerContext);
  int Install(engine::IInstallPage* page);
  int Install();
  int DoInstall(int mode, engine::InstallUiContext* context);
  // The applicable patches; their merged result (0 when none).
  int InstallPatches(bool* abort, int mode, engine::InstallUiContext* context);
  // The application's side of the install; null restores the plain one.
  void SetInstallHost(engine::IInstallHost* host) { m_installHost = host ? host : &m_defaultInstallHost; }
  engine::IInstallHost& InstallHost() const { return *m_installHost; }
  // The values handed to every linked installer, filled by the driver.
  std::map<CStringW, CStringW>& GetLinkedInstallerProperties() { return m_linkedProperties; }
  // The progress page of modes 1 and 2 (null otherwise).
  engine::IInstallPage* GetProgressPage() const { return m_progressPage; }

  // ---- Part preparation ----
  // The parts with an action, then the baseline providers the
  // configuration-explorer core needs; each part gets the directory and
  // property values of the merged session.
  void PreparePartsForInstall(std::vector<CPart*>& list);

  // ---- The tool around each part and the import properties ----
  // Below Windows 7: the distribution's upgrade-manager post-processor
  // with /undo before a part and /qnm or /q after it.
  void RunZqPie(bool prePart, CPart* part);
  void DefineKVXKWEMImportProperties();
  void PreprocessKVXKWEMImport();
  int GetOnlyDevPartsState() const { return m_onlyDevParts; }
  // How long the tool is waited for (milliseconds) before the part goes on.
  void SetZqPieTimeout(DWORD milliseconds) { m_zqPieTimeout = milliseconds; }

  // ---- Extra feature information ----
  struct ExtraFeatureInfoRecord {
    int attributes = 0;
    CStringW condition, header, info;
  };
  using ExtraFeatureInfoMap = std::multimap<CFeature*, ExtraFeatureInfoRecord>;
  // Page 0 (silent run), 4 or 8 (the feature-information pages): the
  // number of fatal messages; the messages go into `out` when given.
  int GetExtraFeatureInfo(int page, ExtraFeatureInfoMap* out);

  // ---- Linked distributions ----
  // The children the user chose, each started as its own installer and
  // waited for; their merged result (0 when none ran).
  int InstallLinkedDistributions(int mode, engine::InstallUiContext* context);
  // What a linked installer's command line takes of the application.
  engine::IEngineApplication& GetEngineApplication() const { return m_application; }

 private:
  void RecordPart(const CPart& part, CConfigInfo::PartInfo& info);
  // The view of the product's property names; null without a product or table.
  MsiSmartPtr<MsiView> ProductProperties(const CPart* part, MsiSmartPtr<MsiDatabase>& database);

  engine::IEngineApplication& m_application;
  CConfigInfo* m_config = nullptr;
  std::vector<std::unique_ptr<CPart>> m_parts;
  std::map<std::wstring, CPart*> m_partsByProductCode;
  std::map<std::wstring, std::vector<CPart*>> m_partsByUpgradeCode;
  std::vector<std::unique_ptr<CPatch>> m_patches;
  CFeatureTree m_featureTree;
  std::vector<CZqDependencyRow> m_dependencyRows;
  CFeatureSubsetTable m_featureSubsets;
  std::vector<Zq3rdPartyDependencyRow> m_thirdPartyRows;
  std::vector<CZqMissingSoftDependencyRow> m_missingSoftRows;
  CPart* m_currentPart = nullptr;
  CPatch* m_currentPatch = nullptr;
  int m_partsToInstall = -1;
  int m_patchesToInstall = -1;
  int m_itemIndex = 0;
  int m_installLevel = 3;
  bool m_levelApplied = false;
  CStringW m_rootPath;
  unsigned m_currentVolume = 1;
  bool m_msiCosting = false;
  std::vector<CBrokenDependency> m_brokenDependencies;
  std::unique_ptr<ZQDistributionInfo> m_registration;
  HANDLE m_abortEvent = nullptr;
  std::vector<DistributionVolume> m_volumes;
  int m_kvxBuilt = -1, m_oemBuilt = -1, m_inSuite = -1, m_pmDetected64 = -1;
  CStringW m_suiteVersion;
  CStringW m_certValueName;
  UINT m_certTitleId = 0;
  CStringW m_certInstallProperty, m_certIncludedProperty, m_certOemTitle, m_certExplanation;
  OstraToolbox::OstraWinFastStartup m_fastStartup;
  std::map<int, CStringW> m_hideConditions;
  CStringW m_systemVolume;
  CPath m_graphicsFolder;
  bool m_licensesNotTiedToParts = false;
  std::map<CStringW, CStringW> m_licenseChecksums;
  bool m_updateServiceRequested = false;
  HANDLE m_replyEvent = nullptr;
  CPhoneHomeCheck m_phoneHome;
  // Custom executables.
  std::list<engine::CustomExecuteEntry> m_customExecutes;
  bool m_featureStatesPushed = false;
  engine::DefaultCustomExecuteHost m_defaultCustomHost;
  engine::ICustomExecuteHost* m_customHost = &m_defaultCustomHost;
  DWORD m_customExecuteTimeout = 2 * 60 * 60 * 1000;
  // 0 false, 1 true, 2 no condition, 3 not evaluable.
  int CustomExecuteCondition(const wchar_t* condition);
  void PushFeatureStatesOnce();
  // Formats in the merged session; plain property references are filled
  // with escaped values (and masked in `logged` when hidden).
  std::wstring FormatCommandLine(const std::wstring& text, std::wstring* logged);

  // Conditions, requirement checks and dependencies.
  std::wstring m_infocodePage = L"www.tervain.com/support";
  // Initialisation.
  engine::DefaultInitHost m_defaultInitHost;
  engine::IInitHost* m_initHost = &m_defaultInitHost;
  int m_productCacheMode = 0;

  // Costing and launch conditions.
  engine::ComponentCostTable m_componentCosts;
  engine::ICostingHost* m_costingHost = nullptr;
  bool (*m_connectionCheck)(const engine::ConnectionCheckSettings&) = nullptr;
  CStringW m_installerVersion, m_kvxValue, m_oemValue;

  // Volumes and disk space.
  const engine::IMediaOptions* m_mediaOptions = nullptr;
  // A prompt the page may still answer after the wait ended without it.
  std::unique_ptr<engine::IVolumePrompt> m_pendingPrompt;
  std::unique_ptr<engine::MediaRequest> m_pendingRequest;
  // 1 once a disk check passed.
  int m_diskCheck = 0;
  // Install driver.
  engine::DefaultInstallHost m_defaultInstallHost;
  engine::IInstallHost* m_installHost = &m_defaultInstallHost;
  std::map<CStringW, CStringW> m_linkedProperties;
  engine::IInstallPage* m_progressPage = nullptr;
  // -1 undecided, 1 only development-environment parts install, 0 not.
  int m_onlyDevParts = -1;
  CStringW m_runOnceName;
  DWORD m_zqPieTimeout = 30 * 60 * 1000;
  // Linked distributions: a prompt the page may still answer after the wait
  // ended without it.
  std::unique_ptr<engine::ILinkedPrompt> m_pendingLinkedPrompt;
  std::unique_ptr<engine::MediaRequest> m_pendingLinkedRequest;
};
