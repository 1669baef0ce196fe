// Summary information streams: typed access by property number, and the
// package, transform and patch texts built on it.
#pragma once

#include <string>

#include "msi/msi_object.h"

// Platform mask bits of templates.
enum MsiPlatform : unsigned { kPlatformIntel = 1, kPlatformAlpha = 2, kPlatformX64 = 4, kPlatformIntel64 = 8 };

class MsiSummaryInfo : public IMsiObject {
 public:
  MsiSummaryInfo(MSIHANDLE handle, UINT updateCount) : m_handle(handle), m_updateCount(updateCount) {}
  ~MsiSummaryInfo() override;
  MSIHANDLE GetHandle() const override { return m_handle; }
  IZarithStringW& Describe(IZarithStringW& out) const override;
  UINT GetUpdateCount() const { return m_updateCount; }

  int GetIntegerProperty(UINT pid) const;
  FILETIME GetFileTimeProperty(UINT pid) const;
  IZarithStringW& GetStringProperty(UINT pid, IZarithStringW& value) const;
  std::wstring GetString(UINT pid) const;
  void SetStringProperty(UINT pid, const wchar_t* value);
  void SetShortProperty(UINT pid, int value);
  void SetIntegerProperty(UINT pid, int value);
  void SetFileTimeProperty(UINT pid, const FILETIME& value);
  void Persist();
  // Every property of another file's stream into this one (not persisted).
  void CopyFromFile(const wchar_t* path);

  int GetCodepage() const { return GetIntegerProperty(PID_CODEPAGE); }
  void SetCodepage(int codepage) { SetShortProperty(PID_CODEPAGE, codepage); }
  IZarithStringW& GetTitle(IZarithStringW& v) const { return GetStringProperty(PID_TITLE, v); }
  void SetTitle(const wchar_t* v) { SetStringProperty(PID_TITLE, v); }
  IZarithStringW& GetSubject(IZarithStringW& v) const { return GetStringProperty(PID_SUBJECT, v); }
  void SetSubject(const wchar_t* v) { SetStringProperty(PID_SUBJECT, v); }
  IZarithStringW& GetAuthor(IZarithStringW& v) const { return GetStringProperty(PID_AUTHOR, v); }
  void SetAuthor(const wchar_t* v) { SetStringProperty(PID_AUTHOR, v); }
  IZarithStringW& GetKeywords(IZarithStringW& v) const { return GetStringProperty(PID_KEYWORDS, v); }
  void SetKeywords(const wchar_t* v) { SetStringProperty(PID_KEYWORDS, v); }
  IZarithStringW& GetComments(IZarithStringW& v) const { return GetStringProperty(PID_COMMENTS, v); }
  void SetComments(const wchar_t* v) { SetStringProperty(PID_COMMENTS, v); }
  void ClearTemplate() { SetStringProperty(PID_TEMPLATE, L""); }
  IZarithStringW& GetRevisionNumber(IZarithStringW& v) const { return GetStringProperty(PID_REVNUMBER, v); }
  // The last save time, or the create time when it is zero.
  FILETIME GetLastSaveTime() const;
  int GetSchema() const { return GetIntegerProperty(PID_PAGECOUNT); }
  void SetSchema(int v) { SetIntegerProperty(PID_PAGECOUNT, v); }
  int GetWordCount() const { return GetIntegerProperty(PID_WORDCOUNT); }
  void SetWordCount(int v) { SetIntegerProperty(PID_WORDCOUNT, v); }
  bool IsShortNames() const { return (GetWordCount() & 1) != 0; }
  bool IsLongNames() const { return !IsShortNames(); }
  void SetShortNames() { SetWordCount(GetWordCount() | 1); }
  void SetLongNames() { SetWordCount(GetWordCount() & ~1); }
  bool IsCompressed() const { return (GetWordCount() & 2) != 0; }
  bool IsUncompressed() const { return !IsCompressed(); }
  void SetCompressed() { SetWordCount(GetWordCount() | 2); }
  void SetUncompressed() { SetWordCount(GetWordCount() & ~2); }
  unsigned GetValidationFlags() const { return static_cast<unsigned>(GetIntegerProperty(PID_CHARCOUNT)) >> 16; }
  bool HasValidationFlags(unsigned mask) const { return (GetValidationFlags() & mask) != 0; }
  void AddValidationFlags(unsigned mask);
  void RemoveValidationFlags(unsigned mask);
  unsigned GetErrorConditionFlags() const { return static_cast<unsigned>(GetIntegerProperty(PID_CHARCOUNT)) & 0xffff; }
  bool HasErrorConditionFlags(unsigned mask) const { return (GetErrorConditionFlags() & mask) != 0; }
  void AddErrorConditionFlags(unsigned mask);
  void RemoveErrorConditionFlags(unsigned mask);
  IZarithStringW& GetAppName(IZarithStringW& v) const { return GetStringProperty(PID_APPNAME, v); }
  void SetAppName(const wchar_t* v) { SetStringProperty(PID_APPNAME, v); }
  int GetSecurity() const { return GetIntegerProperty(PID_SECURITY); }
  void SetSecurity(int v) { SetIntegerProperty(PID_SECURITY, v); }

 protected:
  MSIHANDLE m_handle;
  UINT m_updateCount;
};

class MsiDatabaseSummaryInfo : public MsiSummaryInfo {
 public:
  MsiDatabaseSummaryInfo(MSIHANDLE handle, UINT updateCount, const MsiSmartPtr<MsiDatabase>& database,
                         const wchar_t* path);
  static MsiSmartPtr<MsiDatabaseSummaryInfo> Open(const wchar_t* path, UINT updateCount = 0);
  IZarithStringW& Describe(IZarithStringW& out) const override;

  unsigned GetPlatforms() const;
  void SetPlatforms(unsigned mask);
  unsigned GetLanguageCount() const;
  // 65535 when the template has no ";"; an index past the list raises 87.
  unsigned short GetLanguage(unsigned index) const;
  bool HasLanguage(unsigned short language) const;
  unsigned AddLanguage(unsigned short language);
  bool RemoveLanguage(unsigned short language);
  void ClearLanguages();
  IZarithStringW& GetPackageCode(IZarithStringW& code) const;
  bool GetPackageCode(GUID& code) const;
  void SetPackageCode(const GUID& code);
  bool SetPackageCode(const wchar_t* code);
  void NewPackageCode();

 private:
  MsiSmartPtr<MsiDatabase> m_database;
  CharPtrZarithString m_path;
};

class MsiTransformSummaryInfo : public MsiSummaryInfo {
 public:
  MsiTransformSummaryInfo(MSIHANDLE handle, UINT updateCount, const wchar_t* path);
  static MsiSmartPtr<MsiTransformSummaryInfo> Open(const wchar_t* path, UINT updateCount = 0);
  IZarithStringW& Describe(IZarithStringW& out) const override;

  unsigned GetTargetPlatforms() const;
  unsigned GetUpgradePlatforms() const;
  void SetTargetPlatforms(unsigned mask);
  void SetUpgradePlatforms(unsigned mask);
  unsigned short GetTargetLanguage() const;
  unsigned short GetUpgradeLanguage() const;
  void SetTargetLanguage(unsigned short language);
  void SetUpgradeLanguage(unsigned short language);
  IZarithStringW& GetTargetProductCode(IZarithStringW& v) const;
  IZarithStringW& GetTargetVersion(IZarithStringW& v) const;
  IZarithStringW& GetUpgradeProductCode(IZarithStringW& v) const;
  IZarithStringW& GetUpgradeVersion(IZarithStringW& v) const;
  IZarithStringW& GetUpgradeCode(IZarithStringW& v) const;
  void SetTargetProductCode(const wchar_t* v);
  void SetTargetVersion(const wchar_t* v);
  void SetUpgradeProductCode(const wchar_t* v);
  void SetUpgradeVersion(const wchar_t* v);
  void SetUpgradeCode(const wchar_t* v);

 private:
  IZarithStringW& GetRevisionField(int index, IZarithStringW& v) const;
  void SetRevisionField(int index, const wchar_t* v);
  CharPtrZarithString m_path;
};

class MsiPatchSummaryInfo : public MsiSummaryInfo {
 public:
  MsiPatchSummaryInfo(MSIHANDLE handle, UINT updateCount, const wchar_t* path);
  static MsiSmartPtr<MsiPatchSummaryInfo> Open(const wchar_t* path, UINT updateCount = 0);
  IZarithStringW& Describe(IZarithStringW& out) const override;

  unsigned GetTargetProductCount() const;
  bool GetTargetProductCode(unsigned index, IZarithStringW& code) const;
  bool GetTargetProductCode(unsigned index, GUID& code) const;
  unsigned AddTargetProductCode(const wchar_t* code);
  unsigned AddTargetProductCode(const GUID& code);
  IZarithStringW& GetPatchCode(IZarithStringW& code) const;
  bool GetPatchCode(GUID& code) const;
  void SetPatchCode(const GUID& code);
  bool SetPatchCode(const wchar_t* code);
  void NewPatchCode();
  unsigned GetObsoletedPatchCount() const;
  bool GetObsoletedPatchCode(unsigned index, IZarithStringW& code) const;
  bool GetObsoletedPatchCode(unsigned index, GUID& code) const;
  unsigned AddObsoletedPatch(const wchar_t* code);
  unsigned AddObsoletedPatch(const GUID& code);
  void RemoveObsoletedPatches();

 private:
  CharPtrZarithString m_path;
};

// Template texts, shared with the tests.
namespace MsiTemplate {
unsigned PlatformMask(const std::wstring& text);
std::wstring PlatformNames(unsigned mask);
}  // namespace MsiTemplate
