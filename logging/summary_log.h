// The machine-wide record of installations: this run's entry in the
// installation summary log and its own details log.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "logging/xml_file.h"
#include "toolbox/strict_path.h"
#include "windows.h"

class SystemWideLog {
 public:
  SystemWideLog();
  ~SystemWideLog();
  SystemWideLog(const SystemWideLog&) = delete;
  SystemWideLog& operator=(const SystemWideLog&) = delete;

  // ---- Summary log ----
  // False when the log can't be used in this run (nothing is logged then).
  bool OpenSummaryLog();
  void SetInstallEventAttribute(const wchar_t* name, const wchar_t* value);
  void SetInstallEventItemValue(const wchar_t* name, const wchar_t* value);

  // ---- Details log ----
  bool OpenDetailsLog();
  void SetDetailsItemValue(const wchar_t* name, const wchar_t* value);
  void SetDetailsTimeStamp(const wchar_t* name, const wchar_t* value);
  void AddDistributionIdentity(const wchar_t* distributionGuid, const wchar_t* distPackageGuid,
                               const wchar_t* distributionVersion, const wchar_t* distributionType,
                               const wchar_t* distributionLanguage, const wchar_t* volume, const wchar_t* exePath,
                               const wchar_t* updateInfoFile);
  void AddDirectory(const wchar_t* name, const wchar_t* path);
  void AddDirectoryFeature(const wchar_t* featureKey, const wchar_t* directory, const wchar_t* path);
  void AddFeature(const wchar_t* name, const wchar_t* key, const wchar_t* oldState, const wchar_t* newState);
  void AddMsi(const wchar_t* name, const wchar_t* returnCode);
  void AddCustomExecute(const wchar_t* name, const wchar_t* commandLine, const wchar_t* returnCode);
  // A secret (a hidden property's value): every occurrence of it in a command
  // line written to the machine-wide log reads "**********" instead.
  void AddHiddenValue(const wchar_t* value);

  // Around a child installer: both files are dropped and read again after.
  void Unload();
  void Reload();

  const OstraToolbox::StrictPath& GetSummaryPath() const { return m_summaryPath; }
  const OstraToolbox::StrictPath& GetDetailsPath() const { return m_detailsPath; }
  const std::wstring& GetTimeStamp() const { return m_timeStamp; }

  // "<number> - <name>.xml" for a local time: years since 1900 * 10^9 + day
  // of the year * 10^6 + hour * 10^4 + minute * 100 + second.
  static std::wstring BuildDetailsFileName(const SYSTEMTIME& localTime, const std::wstring& name);

 private:
  void FindInstallEvent(OstraToolbox::XmlFileItem& event);
  void SaveDetails();
  // Features and part results come in runs (thousands of features, one result
  // per part), and each save writes the whole file: they are saved with the
  // next other change, when the log is let go, or once kDetailsSaveInterval
  // has passed since the last save.
  void SaveDetailsSoon();
  // Writes changes still waiting; a failure is reported, not raised.
  void SavePendingDetails() noexcept;
  void FindOrAddDetailsChild(const wchar_t* name, OstraToolbox::XmlFileItem& item);

  std::unique_ptr<OstraToolbox::XmlFile> m_summary;
  std::wstring m_timeStamp;
  // Entries of other runs with the same time stamp that stood before ours.
  int m_sameSecondEntries = 0;
  std::wstring m_eventType;
  std::unique_ptr<OstraToolbox::XmlFile> m_details;
  OstraToolbox::StrictPath m_summaryPath;
  OstraToolbox::StrictPath m_detailsPath;
  // A bare file name, bad characters repaired.
  OstraToolbox::StrictPath m_distributionName;
  std::vector<std::wstring> m_hiddenValues;
  static constexpr ULONGLONG kDetailsSaveInterval = 1000;  // ms
  bool m_detailsPending = false;
  ULONGLONG m_lastDetailsSave = 0;
  // The feature keys this document holds, when it was built in this run (a
  // reloaded document is searched instead); a new key is appended unsearched.
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
  };
  std::set<std::wstring, NoCase> m_featureKeys;
  bool m_featureKeysKnown = false;
};

namespace OstraToolbox::logfiles {

// Shared by the summary, details and settings files.
bool GetCommonAppDataFolder(std::wstring& folder);  // ends with a backslash
std::wstring CurrentTimeText();                     // GetCurrentTimeString, copied

}  // namespace OstraToolbox::logfiles
