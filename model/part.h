// One installable product of the distribution: what the merged package says
// of it, the installed products related to it, the modes that decide how it
// installs, its package path and volumes.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/config_info.h"
#include "model/services.h"
#include "msi/msi_object.h"
#include "toolbox/strict_path.h"
#include "windows.h"

class CFeature;
class CFeatureSubset;

class CPart {
 public:
  class UpgradeTable;
  class RelatedPart;
  class RelatedPartList;
  class RemovingPartList;
  class InstalledPatchList;
  class UpgradeModes;

  struct PartFile {
    OstraToolbox::StrictPath path;  // relative to the core part's folder
    DWORD size = 0;
    DWORD attributes = 0;
  };

  // Action states.
  enum { kActionNotComputed = 0, kActionRemoveOnly = 1, kActionNone = 2, kActionInstall = 3, kActionForced = 4 };

  CPart();
  virtual ~CPart();
  CPart(const CPart&) = delete;
  CPart& operator=(const CPart&) = delete;

  // Fills the part for an ordinary package section; false when
  // ZQSummaryProduct has no row for its ProductCode.
  bool Populate(const MsiSmartPtr<MsiDatabase>& database, model::IDistribution* distribution,
                CConfigInfo::PartInfo* info);
  // Fills the part for a baseline-provider section.
  bool PopulateKwemBaseProviderPart(const MsiSmartPtr<MsiDatabase>& database, model::IDistribution* distribution,
                                    CConfigInfo::KwemBaselinePartInfo* info);

  // A second feature of a 3rd party part throws Mult3rdPartyFeatures.
  void AddFeature(CFeature* feature);
  const std::vector<CFeature*>& GetFeatures() const { return m_features; }
  // A feature with the key, or for a dotted key with its base.
  bool HasFeature(const wchar_t* key) const;
  bool HasVisibleFeature() const;
  void AddFeatureSubset(CFeatureSubset* subset) { m_featureSubsets.push_back(subset); }
  const std::vector<CFeatureSubset*>& GetFeatureSubsets() const { return m_featureSubsets; }
  // A subset of exactly this name, or of the name with its last ".suffix"
  // taken away ("Core.ab" for a subset "Core").
  bool HasFeatureSubset(const wchar_t* name) const;
  // Requests Local for the features of the subset an installed product
  // depends on and keeps the user from removing them.
  void EnableFeatureForInstalledDependents(const wchar_t* subsetName, const wchar_t* dependent);

  // The action state from the features' states (a forced state stays).
  void UpdateActionState();
  bool IsBeingInstalled();
  bool IsRemovalOnly();
  bool HasAction();
  bool IsUpgrading();

  // OS exclusivity of the part itself, or of its core part (kind 2: 32-bit
  // Windows only, kind 3: 64-bit Windows only).
  void IsOsExcluded(int kind, bool& excluded, bool& hide);
  void IsCorePartOsExcluded(int kind, bool& excluded, bool& hide);

  // The lists built by population; UninitializedObject before.
  RelatedPartList& GetRelatedParts() const;
  RemovingPartList& GetRemovingParts() const;
  InstalledPatchList& GetInstalledPatches() const;
  UpgradeModes& GetUpgradeModes() const;
  // The removing list holds the PackageCode (case-insensitive).
  bool IsRemovingProduct(const wchar_t* packageCode) const;

  // The first volume label; false when there is none.
  bool GetVolumeLabel(std::wstring& label) const;
  // The full path of the package; IncorrectVolume when another volume is in place.
  std::wstring GetPackagePath() const;
  // Writes the volume labels into Windows Installer's media source list of
  // the product; registry failures are only logged.
  void UpdateVolumeCache(const wchar_t* diskPrompt) const;

  model::IDistribution* GetDistribution() const { return m_distribution; }
  CConfigInfo::PartInfo* GetPartInfo() const { return m_partInfo; }
  const std::wstring& GetProductName() const { return m_productName; }
  const std::wstring& GetProductCode() const { return m_productCode; }
  const std::wstring& GetProductId() const { return m_productId; }
  const std::wstring& GetUpgradeCode() const { return m_upgradeCode; }
  const std::wstring& GetPackageCode() const { return m_packageCode; }
  const std::wstring& GetProductVersion() const { return m_productVersion; }
  const std::wstring& GetUniquifier() const { return m_uniquifier; }
  // The licences the licence pages show for this product, in table order.
  std::vector<std::wstring>& GetLicenses() { return m_licenses; }
  LANGID GetLanguage() const { return m_language; }
  int GetMSISize() const { return m_msiSize; }
  int GetRollBackCostIn4KB() const { return m_rollBackCostIn4KB; }
  int GetNumberFiles() const { return m_numberFiles; }
  const std::wstring& GetZQUpdateProductCode() const { return m_updateProductCode; }
  const std::wstring& GetZQUpdateProductVersion() const { return m_updateProductVersion; }
  bool IsArpVisible() const { return m_arpVisible; }
  bool IsThirdParty() const { return m_thirdParty; }
  bool HasKvx100Uniquifier() const { return m_kvx100Uniquifier; }
  bool SkipsDependencyCode271() const { return m_skip271DependencyCode; }
  // Null once core parts are resolved.
  const std::vector<std::wstring>* GetMemberCodes() const { return m_memberCodes.get(); }
  CPart* GetCorePart() const { return m_corePart; }
  void SetCorePart(CPart* core) { m_corePart = core; }
  const std::vector<PartFile>& GetPartFiles() const { return m_partFiles; }
  const OstraToolbox::StrictPath& GetCacheName() const { return m_cacheName; }
  const OstraToolbox::StrictPath& GetCoreClimbPath() const { return m_coreClimbPath; }
  bool GetCacheAttribute(int bit) const { return bit >= 0 && bit < 3 && m_cacheAttributes[bit]; }
  const std::vector<std::wstring>& GetVolumeLabels() const { return m_volumeLabels; }
  int GetSameProductState() const { return m_sameProductState; }
  int GetLowerProductState() const { return m_lowerProductState; }
  int GetResultCode() const { return m_resultCode; }
  void SetResultCode(int code) { m_resultCode = code; }
  int GetActionState() const { return m_actionState; }
  void ForceInstall() { m_actionState = kActionForced; }

  // ---- Installing: core parts, command line, install order, product cache ----
  // Name to value, ordered by name; the first writer of a name wins.
  using ValueMap = std::map<std::wstring, std::wstring>;
  // The distribution's directory values, then its property values.
  using ValueMaps = std::pair<ValueMap, ValueMap>;

  struct ThirdPartyCommand {
    std::wstring title;
    std::wstring msiPath;  // formatted in the merged session
    std::wstring command;  // formatted in the merged session
    bool runsPackage = false;
    bool ignoreExitCode = false;
    int order = 0;  // -1 favour first, 1 favour last
    bool restartExitCode = false;
    int state = 0;
  };

  // The Windows Installer command line in its pieces.
  struct MsiCommandLine {
    std::wstring addLocal, addSource, advertise, remove, reinstall, directories, properties, reinstallMode;
    std::wstring Text() const;
  };

  // Claims the parts of the member codes; a part claimed twice gets a
  // conflict text in the report. The member codes are dropped.
  void ResolveCoreParts(model::IDistribution* distribution, std::vector<CStringW>& report);
  const std::vector<CPart*>& GetMemberParts() const { return m_memberParts; }

  // Once per part before the part loop: a 3rd party part's commands, else
  // its directory and property values.
  void CollectInstallSettings(MsiSession& mergedSession, const ValueMaps& distributionValues);
  void CollectDirectoriesAndProperties(MsiSession& mergedSession, const ValueMaps& distributionValues);
  void CollectThirdPartyCommands(MsiSession& mergedSession);
  // A name already present keeps its value.
  void SetProperty(const wchar_t* name, const wchar_t* value);
  const ValueMap& GetDirectoryValues() const { return m_directoryValues; }
  const ValueMap& GetPropertyValues() const { return m_propertyValues; }
  const std::vector<ThirdPartyCommand>& GetThirdPartyCommands() const { return m_thirdPartyCommands; }
  // In place of the collected commands (for a caller that chooses them).
  void ReplaceThirdPartyCommands(std::vector<ThirdPartyCommand> commands) {
    m_thirdPartyCommands = std::move(commands);
  }

  // Installs the part; a Windows Installer result (or the 3rd party
  // installer's exit code, and then `ranExecutable` is set).
  int Install(model::IDistribution* distribution, bool& ranExecutable);
  int InstallMsi(model::IDistribution* distribution);
  int InstallThirdParty(model::IDistribution* distribution, bool& ranExecutable);
  void AddStandardProperties(ValueMap& properties);
  void BuildTransformsProperty(std::wstring& text, const std::wstring& transformsValue);
  // The command line from the features' action states and the values; the
  // standard properties join the property values. Masked: hidden and secret
  // values shown as "*****", for the log.
  MsiCommandLine BuildMsiCommandLine(bool masked);
  // The part's features in the order of the tree (one walk for all parts).
  const std::vector<CFeature*>& GetFeaturesInTreeOrder();

  // Install order.
  void ResolveOrderCategory();
  int GetOrderCategory() const { return m_orderCategory; }
  bool HasThirdPartyOrder(bool favourFirst) const;
  bool IsFavourFirst() const { return HasThirdPartyOrder(true); }
  bool IsFavourLast() const { return HasThirdPartyOrder(false); }

  // Product cache.
  bool NeedsCaching() const;
  // Bytes, whole clusters per file; a cluster size of 0 counts as 1.
  ULONGLONG GetCacheSize(DWORD clusterSize) const;
  // Copies the part files below the product folder and registers the
  // cache; false when a file was refused or its source is missing (each is
  // logged).
  bool CacheFiles(const wchar_t* cacheRoot);
  // ---- end of the installing block ----

 private:
  std::vector<std::wstring> m_licenses;
  // The property name with ".uniquifier" unless the uniquifier is empty or "1".
  std::wstring Uniquified(const wchar_t* name) const;
  std::wstring Property(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* name) const;
  void ReadArpVisible(const std::wstring& value);
  void ReadPartCacheData(const MsiSmartPtr<MsiDatabase>& database);
  // The related, removing and patch lists, the two product states and the modes.
  void BuildRelatedLists(const MsiSmartPtr<MsiDatabase>& database);
  void ComputeOsExclusivity(const CPart* subject);
  [[noreturn]] void AbortLoading(const std::wstring& message) const;

  model::IDistribution* m_distribution = nullptr;
  CConfigInfo::PartInfo* m_partInfo = nullptr;
  std::wstring m_productName, m_productCode, m_productId, m_upgradeCode, m_packageCode;
  int m_msiSize = 0;
  int m_rollBackCostIn4KB = 0;
  int m_numberFiles = 0;
  std::wstring m_productVersion;
  std::wstring m_uniquifier;
  LANGID m_language = 0;
  std::wstring m_updateProductCode, m_updateProductVersion;
  std::unique_ptr<RelatedPartList> m_relatedParts;
  std::unique_ptr<RemovingPartList> m_removingParts;
  std::unique_ptr<UpgradeModes> m_upgradeModes;
  std::unique_ptr<InstalledPatchList> m_installedPatchList;
  std::vector<CFeature*> m_features;
  std::vector<CFeatureSubset*> m_featureSubsets;
  std::unique_ptr<std::vector<std::wstring>> m_memberCodes;
  std::vector<CPart*> m_memberParts;
  CPart* m_corePart = nullptr;
  bool m_thirdParty = false;
  bool m_kvx100Uniquifier = false;
  bool m_arpVisible = false;
  bool m_skip271DependencyCode = false;
  int m_osExclusivity = 0;
  bool m_hideFromSummary = false;
  std::vector<PartFile> m_partFiles;
  OstraToolbox::StrictPath m_cacheName;
  bool m_cacheAttributes[3] = {};
  OstraToolbox::StrictPath m_coreClimbPath;
  std::vector<std::wstring> m_volumeLabels;
  int m_sameProductState = -1;
  int m_lowerProductState = -1;
  int m_resultCode = 13;
  int m_actionState = kActionNotComputed;

  // ---- Installing block ----
  bool IsSecretProperty(const std::wstring& name);
  int RunThirdPartyExecutable(const std::wstring& folder, const ThirdPartyCommand& command, int& result);
  ValueMap m_directoryValues, m_propertyValues;
  std::vector<ThirdPartyCommand> m_thirdPartyCommands;
  int m_orderCategory = 7;
  std::vector<CFeature*> m_treeOrderFeatures;
  bool m_treeOrderKnown = false;
  // The ZQDirectoryProduct (0) and ZQPropertyProduct (1) names of the part.
  const std::vector<std::wstring>& GetProductRowNames(bool directories);
  std::vector<std::wstring> m_productRowNames[2];
  bool m_productRowsKnown[2] = {};
  std::unique_ptr<std::set<std::wstring>> m_hiddenProperties;
};

namespace model {

// ---- Installing block ----
// The upgrade code of the maker's add-or-remove-programs entry product.
extern const wchar_t* const kArpEntryUpgradeCode;
// a installs before b: category, volume, ordinary before baseline provider,
// section name.
bool InstallsBefore(const CPart* a, const CPart* b);
// Resolves each part's category and sorts stably.
void SortInInstallOrder(std::vector<CPart*>& parts);
// How long a 3rd party installer may run before it is stopped and fails.
void SetThirdPartyTimeLimit(DWORD milliseconds);
DWORD GetThirdPartyTimeLimit();
// Names whose values logs never show (PASSWORD, SECRET, PIDKEY, SERIAL in
// any case), whatever the package says.
bool IsSecretPropertyName(const std::wstring& name);

}  // namespace model

// Languages of a package template ("platform;1033,1031"): the first that
// equals the user's, or is the neutral form of the user's primary language,
// or is 0; else the first. 0 without a ";".
LANGID ChoosePartLanguage(const std::wstring& productLanguage, LANGID userLanguage);

// The 32-character form of a braced GUID under Windows Installer's Products keys.
// False (and empty) for a text that is not a braced GUID.
bool PackGuid(const wchar_t* productCode, std::wstring& packed);

// The install-state names the package model writes ("Advertised Feature or
// Removed Component" for 1).
void WriteInstallStateName(std::wostream& out, int state);

// The upgrade rules of a part, read while it populates.
class CPart::UpgradeTable {
 public:
  struct Row {
    ULONGLONG minimum = 0;
    ULONGLONG maximum = ~0ULL;
    bool minimumInclusive = false;
    bool maximumInclusive = false;
    std::set<LANGID> languages;
    bool languagesExclusive = false;
    bool ownFamily = false;
    std::wstring upgradeCode;

    bool IsVersionInRange(const wchar_t* version) const;
    bool IsLanguageIncluded(LANGID language) const;
  };

  UpgradeTable(const CPart& part, const MsiSmartPtr<MsiDatabase>& database);
  bool IsRelated(const wchar_t* productCode, const wchar_t* version, LANGID language) const;
  const std::vector<Row>& GetRows() const { return m_rows; }

 private:
  const CPart& m_part;
  std::vector<Row> m_rows;
};

class CPart::RelatedPart {
 public:
  RelatedPart(const CPart& part, const wchar_t* productCode, const UpgradeTable& table);
  virtual ~RelatedPart() = default;

  // Some part of the distribution is this very product.
  bool IsInDistribution();
  // A feature subset of the installed product.
  bool HasFeatureSubset(const wchar_t* name);
  // A part code of the installed product that lists this product.
  bool IsSiblingPart(const wchar_t* partCode);

  std::wstring productName, productCode, packageCode, upgradeCode, version, language;
  bool exclusive = false;

 private:
  const CPart& m_part;
  int m_inDistribution = -1;
  std::unique_ptr<std::set<std::wstring>> m_featureSubsets;
  std::unique_ptr<std::set<std::wstring>> m_siblingParts;
};

class CPart::RelatedPartList {
 public:
  RelatedPartList(const CPart& part, const UpgradeTable& table);
  virtual ~RelatedPartList() = default;
  template <typename Predicate>
  RelatedPart* FindFirst(Predicate predicate) const {
    for (const auto& related : m_parts)
      if (predicate(*related)) return related.get();
    return nullptr;
  }
  size_t GetCount() const { return m_parts.size(); }
  RelatedPart& GetAt(size_t index) const { return *m_parts[index]; }

 private:
  std::vector<std::unique_ptr<RelatedPart>> m_parts;
};

class CPart::RemovingPartList {
 public:
  RemovingPartList(const CPart& part, const UpgradeTable& table);
  virtual ~RemovingPartList() = default;
  bool Contains(const wchar_t* packageCode) const;
  const std::vector<std::wstring>& GetPackageCodes() const { return m_packageCodes; }

 private:
  std::vector<std::wstring> m_packageCodes;
};

class CPart::InstalledPatchList {
 public:
  struct InstalledPatch {
    std::wstring patchCode, localPackage;
  };
  explicit InstalledPatchList(const CPart& part);
  virtual ~InstalledPatchList() = default;
  bool IsEmpty() const { return m_patches.empty(); }
  const std::vector<InstalledPatch>& GetPatches() const { return m_patches; }

 private:
  std::vector<InstalledPatch> m_patches;
};

class CPart::UpgradeModes {
 public:
  UpgradeModes(const CPart& part, const RelatedPartList& related, const InstalledPatchList& patches);

  size_t GetCount() const { return m_kept.size(); }
  RelatedPart* GetAt(size_t index) const { return m_kept[index]; }
  bool AllowsInstall() const;
  bool IsUpgrade() const;

  int GetLanguageMode() const { return m_languageMode; }
  int GetVersionMode() const { return m_versionMode; }
  int GetUpgradeMode() const { return m_upgradeMode; }
  int GetOverride() const { return m_override; }
  static const wchar_t* LanguageModeName(int mode);
  static const wchar_t* VersionModeName(int mode);
  static const wchar_t* UpgradeModeName(int mode);

 private:
  std::vector<RelatedPart*> m_kept;
  int m_languageMode = 0;
  int m_versionMode = 0;
  int m_upgradeMode = 0;
  int m_override = 0;
};
