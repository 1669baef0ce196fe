// What the package model needs of the subsystems above it: the application
// object (its command line and the end of the loading) and the distribution
// that owns the parts. The application and the distribution engine fill
// them; until the shell registers its application, a default one serves
// the tools and tests.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "afx/cstring.h"
#include "msi/msi_object.h"
#include "windows.h"

class CConfigInfo;
class CFeature;
class CFeatureTree;
class CPart;
class CPatch;
class CZqDependencyRow;
class FeatureQueryCache;

namespace model {

class IDistribution;

// MsiEnumComponentCostsW as bound by name.
using EnumComponentCostsFunction = UINT(WINAPI*)(MSIHANDLE, LPCWSTR, DWORD, INSTALLSTATE, LPWSTR, LPDWORD, LPINT,
                                                 LPINT);

// The space a choice of features needs, per drive ("C:\\"), in bytes; a
// drive freed counts negative.
class DriveCostTable {
 public:
  struct Drive {
    std::wstring name;
    long long required = 0;
    // Free bytes for the user; all bits set when Windows could not tell.
    unsigned long long available = ~0ULL;
    unsigned long clusterSize = 4096;
    // Unknown free space, or a need of nothing or less (a drive that only
    // loses files), always fits.
    bool HasEnoughSpace() const {
      return available == ~0ULL || required <= 0 || static_cast<unsigned long long>(required) <= available;
    }
  };
  void ResetCosts() {
    for (Drive& drive : m_drives) drive.required = 0;
  }
  // Drive names compare without regard to case.
  void Add(const wchar_t* drive, long long bytes);
  const std::vector<Drive>& GetDrives() const { return m_drives; }
  // The drive's entry; null when the table has none.
  Drive* Find(const wchar_t* drive);
  Drive& Insert(const wchar_t* drive);

 private:
  std::vector<Drive> m_drives;
};

class IApplication {
 public:
  virtual ~IApplication() = default;
  // Ends the distribution's loading with the exit code (the load thread then
  // throws OperationAborted).
  virtual void AbortLoading(int exitCode) = 0;
  // The command line's reinstall option.
  virtual bool IsReinstallRequested() const = 0;
  // The distribution being installed; null before there is one.
  virtual IDistribution* GetDistribution() const = 0;
  // The application's install level.
  virtual int GetInstallLevel() const = 0;
  // The spec file's state of a feature (-1 when it is not listed) and
  // whether it lists the feature as one that must not be absent.
  virtual void GetSpecFileFeatureState(const wchar_t* key, int& state, bool& disallowAbsent) const = 0;
  virtual bool IsSpecFileGenerationMode() const = 0;
  // The command line starts at the feature tree (/tree), or disables
  // distribution linking (/k:n).
  virtual bool StartsAtFeatureTree() const = 0;
  virtual bool IsLinkingDisabled() const = 0;
  // The installation details log's record of a feature's changed directory.
  virtual void SetDetailedLogDirectoryFeatureItem(const wchar_t* feature, const wchar_t* directory,
                                                  const wchar_t* path) = 0;

  // Installing parts and patches.
  // The user-interface level (0: no wizard, no message boxes).
  virtual int GetUILevel() const { return 4; }
  // The command line's /zqpathsValidateDirTable.
  virtual bool IsPathsValidateRequested() const { return false; }
  // The installation details log's record of one installed package.
  virtual void SetDetailedLogMSIItem(const wchar_t* /*package*/, const wchar_t* /*result*/) {}
};

// The application until the shell registers its own: it keeps the exit code
// of an aborted loading and has no reinstall option.
class DefaultApplication : public IApplication {
 public:
  struct DirectoryChange {
    std::wstring feature, directory, path;
  };
  void AbortLoading(int code) override {
    aborted = true;
    exitCode = code;
  }
  bool IsReinstallRequested() const override { return reinstall; }
  IDistribution* GetDistribution() const override { return distribution; }
  int GetInstallLevel() const override { return installLevel; }
  void GetSpecFileFeatureState(const wchar_t*, int& state, bool& disallowAbsent) const override {
    state = -1;
    disallowAbsent = false;
  }
  bool IsSpecFileGenerationMode() const override { return generatingSpecFile; }
  bool StartsAtFeatureTree() const override { return false; }
  bool IsLinkingDisabled() const override { return false; }
  void SetDetailedLogDirectoryFeatureItem(const wchar_t* feature, const wchar_t* directory,
                                          const wchar_t* path) override {
    directoryChanges.push_back({feature, directory, path});
  }

  int GetUILevel() const override { return uiLevel; }
  bool IsPathsValidateRequested() const override { return pathsValidate; }
  void SetDetailedLogMSIItem(const wchar_t* package, const wchar_t* result) override {
    msiItems.push_back({package, result});
  }

  bool aborted = false;
  int exitCode = 0;
  bool reinstall = false;
  int uiLevel = 4;
  bool pathsValidate = false;
  std::vector<std::pair<std::wstring, std::wstring>> msiItems;
  IDistribution* distribution = nullptr;
  int installLevel = 1;
  bool generatingSpecFile = false;
  std::vector<DirectoryChange> directoryChanges;
};

// The registered application, else the process's default one.
IApplication& Application();
// Null brings the default back.
void RegisterApplication(IApplication* application);

// The distribution as the parts see it.
class IDistribution {
 public:
  virtual ~IDistribution() = default;
  // The package-table cache of the distribution's feature tree.
  virtual FeatureQueryCache& GetQueryCache() = 0;
  // The merged package database.
  virtual MsiSmartPtr<MsiDatabase> GetMergedDatabase() = 0;
  // The number of the volume in place, from 1.
  virtual int GetCurrentVolume() const = 0;
  // The root folder of the volume in place.
  virtual CStringW GetCurrentRootPath() = 0;
  // The merged session's ZQKVXBUILTDIST is not empty.
  virtual bool IsKvxBuilt() = 0;
  // The parts in load order.
  virtual size_t GetPartCount() const = 0;
  virtual CPart* GetPart(size_t index) const = 0;
  // The part with exactly this ProductCode; ObjectNotFound when none has it.
  virtual CPart* FindPartByProductCode(const wchar_t* productCode) const;
  // The index-th part with exactly this UpgradeCode; null when there is none.
  virtual CPart* FindPartByUpgradeCode(const wchar_t* upgradeCode, size_t index) const;
  // The merged session's ZQRUNNINGINOSTRASUITE is not empty.
  virtual bool IsRunningInSuite() = 0;
  // The install level the distribution last set.
  virtual int GetInstallLevel() const = 0;
  // Windows Installer costing on (else the maker's component costs).
  virtual bool UsesMsiCosting() const = 0;
  // The configuration (its linked distributions).
  virtual CConfigInfo& GetConfiguration() = 0;
  virtual CFeatureTree& GetFeatureTree() = 0;
  // The needed products of the maker, the installed dependents' first.
  virtual std::vector<CZqDependencyRow>& GetDependencyRows() = 0;
  // Whether the feature (and each ancestor) is displayed by its Condition
  // and ZQFeatureDisplay rows; `display`, when given, gets the value found.
  virtual bool IsFeatureDisplayed(const CFeature& feature, int* display) = 0;
  // A Condition row of the feature naming ZQKVX_DISABLED_THIS_FEATURE is
  // true (distributions the maker's framework built only).
  virtual bool IsFeatureDisabledByKvx(const CFeature& feature) = 0;

  // Installing parts and patches.
  // The values every part's install passes on as standard properties.
  struct InstallValues {
    std::wstring title;  // the distribution title
    LANGID language = 0;
    std::wstring rootFolder;  // with a trailing backslash
    std::wstring kvxBuilt, oemBuilt;
    bool updateServiceRequested = false;
    std::wstring installerVersionNumeric;
    std::wstring certificateProperty = L"ZQINSTALLCERTIFICATE";
    std::wstring certificateValue;
    bool oemBuiltDistribution = false;
  };
  // By default what the configuration says; the engine adds the rest.
  virtual InstallValues GetInstallValues();
  // The patches in load order.
  virtual size_t GetPatchCount() const { return 0; }
  virtual CPatch* GetPatch(size_t /*index*/) const { return nullptr; }
  // The patch (it searches the patch list) with this ProductCode and this
  // ProductId, else one without ProductId; ObjectNotFound when none has them.
  virtual CPatch* FindPartByProductIdAndCode(const wchar_t* productId, const wchar_t* productCode) const;
  // 0 caching off; 1 and 3 by the part's cache attribute; others by its files.
  virtual int GetProductCacheMode() const { return 0; }
  // The value of the first ZQPropertyProduct property of the part (or of its
  // core part; without one, none) named prefix + "." + suffix whose value is
  // not empty; false when none is.
  virtual bool FindProductPropertyValue(const CPart& part, bool useCorePart, const wchar_t* prefix,
                                        std::wstring& value);
  // The part being installed, for a progress page's status line (number
  // from 1); nothing without a page.
  virtual void ShowPartProgress(const CPart& /*part*/) {}
  // The drive table the wizard shows; null when the distribution keeps none.
  virtual DriveCostTable* GetDriveCostTable() { return nullptr; }
  // With Windows Installer costing on, adds the component's costs in the
  // requested state, per drive, through the feature's session; otherwise
  // nothing.
  virtual void AddComponentCostsToDrives(DriveCostTable& table, const wchar_t* component, int requestedState,
                                         int installedState, CFeature* feature, int reserved,
                                         EnumComponentCostsFunction function);
};

}  // namespace model
