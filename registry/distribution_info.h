// Distribution registrations (which distribution installed which parts and
// patches, and where its volumes lay) and suite registrations (sets of
// distributions on common volumes), with the purge of stale ones.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

class ZQDistPartInfo {
 public:
  ZQDistPartInfo() = default;
  ZQDistPartInfo(const wchar_t* keyName, const wchar_t* packageCode, const wchar_t* partRelativePath,
                 const wchar_t* productLanguage, const wchar_t* productVersion, int partOfVisibleProduct, int volume);
  void SetPartOfVisibleProduct(int value) { m_partOfVisibleProduct = value; }
  void Clear() { *this = ZQDistPartInfo(); }
  void ReadFromRegistry(HKEY distributionKey, const wchar_t* keyName);
  void WriteToRegistry(const wchar_t* pathPrefix, HKEY distributionKey) const;

  const wchar_t* GetKeyName() const { return m_keyName.c_str(); }
  const wchar_t* GetPackageCode() const { return m_packageCode.c_str(); }
  int GetPartOfVisibleProduct() const { return m_partOfVisibleProduct; }
  const wchar_t* GetPartRelativePath() const { return m_partRelativePath.c_str(); }
  const wchar_t* GetProductLanguage() const { return m_productLanguage.c_str(); }
  const wchar_t* GetProductVersion() const { return m_productVersion.c_str(); }
  int GetVolume() const { return m_volume; }

 private:
  std::wstring m_keyName, m_packageCode;
  int m_partOfVisibleProduct = 0;
  std::wstring m_partRelativePath, m_productLanguage, m_productVersion;
  int m_volume = 0;
};

class ZQDistPatchInfo {
 public:
  ZQDistPatchInfo() = default;
  ZQDistPatchInfo(const wchar_t* keyName, const wchar_t* productId, const wchar_t* productCode,
                  const wchar_t* patchVersion, const wchar_t* patchCode, const wchar_t* type,
                  const wchar_t* patchRelativePath, int targetCount, const wchar_t* const* targets, int volume);
  void SetPatchTargets(int count, const wchar_t* const* targets);
  void Clear() { *this = ZQDistPatchInfo(); }
  void ReadFromRegistry(HKEY patchesKey, const wchar_t* keyName);
  void WriteToRegistry(const wchar_t* pathPrefix, HKEY patchesKey) const;
  // The targets joined in order without separator, and split again.
  std::wstring JoinPatchTargets() const;
  static std::vector<std::wstring> SplitPatchTargets(const wchar_t* joined);

  const wchar_t* GetKeyName() const { return m_keyName.c_str(); }
  const wchar_t* GetProductId() const { return m_productId.c_str(); }
  const wchar_t* GetProductCode() const { return m_productCode.c_str(); }
  const wchar_t* GetPatchVersion() const { return m_patchVersion.c_str(); }
  const wchar_t* GetPatchCode() const { return m_patchCode.c_str(); }
  const wchar_t* GetType() const { return m_type.c_str(); }
  const wchar_t* GetPatchRelativePath() const { return m_patchRelativePath.c_str(); }
  const std::vector<std::wstring>& GetPatchTargets() const { return m_targets; }
  int GetVolume() const { return m_volume; }

 private:
  std::wstring m_keyName, m_productId, m_productCode, m_patchVersion, m_patchCode, m_type, m_patchRelativePath;
  std::vector<std::wstring> m_targets;
  int m_volume = 0;
};

class ZQDistributionInfo {
 public:
  // Volume numbers above this are not read: they come from data.
  static constexpr int kMaxVolume = 255;

  ZQDistributionInfo() = default;
  // Reads listKey\keyName.
  ZQDistributionInfo(HKEY listKey, const wchar_t* keyName);

  void SetDistributionGUID(const wchar_t* text) { m_guid = text ? text : L""; }
  void SetDistPackageGUID(const wchar_t* text) { m_packageGuid = text ? text : L""; }
  void SetDistributionLanguage(const wchar_t* text) { m_language = text ? text : L""; }
  void SetDistributionVersion(const wchar_t* text) { m_version = text ? text : L""; }
  void SetExePath(const wchar_t* text) { m_exePath = text ? text : L""; }
  void SetTitle(const wchar_t* text) { m_title = text ? text : L""; }
  void SetBuiltByKVX(bool value) { m_builtByKvx = value; }
  void SetBuiltByOEM(bool value) { m_builtByOem = value; }
  // The first root recorded for a volume stays.
  void SetDistRoot(int volume, const wchar_t* folder) { m_roots.emplace(volume, folder ? folder : L""); }
  // A volume found in another folder: its root is that folder from now on.
  void ReplaceDistRoot(int volume, const wchar_t* folder) { m_roots[volume] = folder ? folder : L""; }
  void AddPart(const ZQDistPartInfo& part) { m_parts.push_back(part); }
  void AddPatch(const ZQDistPatchInfo& patch) { m_patches.push_back(patch); }

  const wchar_t* GetDistributionGUID() const { return m_guid.c_str(); }
  const wchar_t* GetDistPackageGUID() const { return m_packageGuid.c_str(); }
  const wchar_t* GetDistributionLanguage() const { return m_language.c_str(); }
  const wchar_t* GetDistributionVersion() const { return m_version.c_str(); }
  const wchar_t* GetExePath() const { return m_exePath.c_str(); }
  const wchar_t* GetTitle() const { return m_title.c_str(); }
  bool GetBuiltByKVX() const { return m_builtByKvx; }
  bool GetBuiltByOEM() const { return m_builtByOem; }
  bool GetPatchesRemoved() const { return m_patchesRemoved; }
  const std::map<int, std::wstring>& GetDistRoots() const { return m_roots; }
  int GetPartCount() const { return static_cast<int>(m_parts.size()); }
  int GetPatchCount() const { return static_cast<int>(m_patches.size()); }
  const ZQDistPartInfo& GetPart(int index) const;
  const ZQDistPatchInfo& GetPatch(int index) const;

  // The registry key's name; empty when an identity field is missing or a
  // field would put a backslash or control character into it.
  std::wstring GetKeyName() const;
  void WriteToRegistry() const;
  void DeleteFromRegistry() const;
  // Deletes the registration when nothing of it is installed any more; true
  // when it did.
  bool RemoveIfStale() const;

 private:
  std::wstring m_guid, m_packageGuid, m_language, m_version, m_exePath, m_title;
  std::vector<ZQDistPartInfo> m_parts;
  std::vector<ZQDistPatchInfo> m_patches;
  std::map<int, std::wstring> m_roots;
  bool m_builtByKvx = false, m_builtByOem = false, m_patchesRemoved = false;
  std::wstring m_readKeyName;  // the key it was read from, which the purge deletes
};

class ZQDistributionInfoList {
 public:
  static ZQDistributionInfoList* Instance();
  // Deletes the list and its records; the next Instance reads the registry again.
  static void Destroy();

  int GetCount() const { return static_cast<int>(m_records.size()); }
  ZQDistributionInfo* At(int index) const;
  ZQDistributionInfo* FindByPackageGUID(const wchar_t* text) const;
  void PurgeStale();

  ZQDistributionInfoList();
  ZQDistributionInfoList(const ZQDistributionInfoList&) = delete;
  ZQDistributionInfoList& operator=(const ZQDistributionInfoList&) = delete;

 private:
  std::vector<std::unique_ptr<ZQDistributionInfo>> m_records;
};

class ZQSuiteVolumeInfo {
 public:
  ZQSuiteVolumeInfo() = default;
  ZQSuiteVolumeInfo(DWORD index, const wchar_t* path, const wchar_t* guid, const wchar_t* label,
                    const wchar_t* diskPrompt, DWORD type);
  DWORD index = 0;
  std::wstring path, guid, label, diskPrompt;
  DWORD type = 0;
};

class ZQSuiteDistributionInfo {
 public:
  ZQSuiteDistributionInfo() = default;
  ZQSuiteDistributionInfo(HKEY distributionsKey, const wchar_t* keyName);
  void SetSuiteVolume(DWORD distVolume, DWORD suiteVolume);
  void SetRelPath(DWORD distVolume, const wchar_t* path);

  std::wstring keyName, guid, packageGuid, language, version;
  std::vector<DWORD> suiteVolumes;     // by distribution volume - 1
  std::vector<std::wstring> relPaths;  // by distribution volume - 1
};

class ZQSuiteInfo {
 public:
  static constexpr DWORD kMaxVolume = 255;

  ZQSuiteInfo() = default;
  ZQSuiteInfo(HKEY suitesKey, const wchar_t* keyName);

  std::wstring readKeyName;
  std::wstring suiteGuid, suitePackageGuid, suiteVersion;
  std::vector<ZQSuiteVolumeInfo> volumes;  // position i - 1 holds volume i
  std::vector<ZQSuiteDistributionInfo> distributions;

  const ZQSuiteVolumeInfo& GetVolume(unsigned index) const;
  void SetVolume(unsigned index, const ZQSuiteVolumeInfo& volume);
  void WriteToRegistry() const;
  void DeleteFromRegistry() const;
  // Deletes the suite when no member distribution is registered; true when it did.
  bool RemoveIfOrphaned() const;
};

class ZQSuiteInfoList {
 public:
  static ZQSuiteInfoList* Instance();
  unsigned GetCount() const { return static_cast<unsigned>(m_records.size()); }
  ZQSuiteInfo* At(unsigned index) const;
  ZQSuiteInfo* FindByPackageGUID(const wchar_t* text) const;
  void Add(const ZQSuiteInfo& suite) { m_records.push_back(std::make_unique<ZQSuiteInfo>(suite)); }
  void Purge();

  ZQSuiteInfoList();
  ZQSuiteInfoList(const ZQSuiteInfoList&) = delete;
  ZQSuiteInfoList& operator=(const ZQSuiteInfoList&) = delete;

 private:
  std::vector<std::unique_ptr<ZQSuiteInfo>> m_records;
};

// The clean-up at the end of an installation: reads the distributions
// afresh and removes the stale ones, then purges product caches and suites.
// What it removed or kept, and why, goes to the debug log and to notes.
void PurgeStaleRegistrations(std::vector<std::wstring>* notes = nullptr);
