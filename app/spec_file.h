// The spec file: answers read at start-up that let a run go without asking
// (feature states, pages left out, directories, user information, a few
// page settings), and in generation mode the file the wizard's pages write
// the user's answers into. Faults of every phase are collected and thrown
// together as one SpecFileErrors.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/config_info.h"
#include "toolbox/ini_error_list.h"

// What applying the file needs of the distribution and the application.
class ISpecFileHost {
 public:
  virtual ~ISpecFileHost() = default;
  virtual CConfigInfo& GetConfiguration() = 0;
  // False when the feature tree holds no such feature; else `directory` is
  // the feature's own directory property (empty when it has none).
  virtual bool FindFeature(const std::wstring& name, std::wstring& directory) = 0;
  virtual void SetFeatureDirectory(const std::wstring& name, const std::wstring& path) = 0;
  // False with a message when the folder can't be the directory's target.
  virtual bool ValidateDirectory(const std::wstring& property, const std::wstring& path, std::wstring& message) = 0;
  virtual void SetTargetPath(const std::wstring& property, const std::wstring& path) = 0;
  // The directory recorded for the system-wide details log.
  virtual void RecordDirectory(const std::wstring& property, const std::wstring& path) = 0;
};

class CSpecFileProcessor {
 public:
  CSpecFileProcessor() = default;
  virtual ~CSpecFileProcessor() = default;
  CSpecFileProcessor(const CSpecFileProcessor&) = delete;
  CSpecFileProcessor& operator=(const CSpecFileProcessor&) = delete;

  // Reads [Features], [DisableDialogs], [FeatureDisallowAbsent], [Settings]
  // and [InstallationType]; the last two change the page configurations at
  // once. Nothing with an empty path. Faults are collected, not thrown.
  void LoadSpecFileInfo(const wchar_t* path, CConfigInfo& configuration);
  // Checks the feature names and applies [Directories], [UserInfo] and
  // [PhoneHome]; throws SpecFileErrors with every fault since start-up.
  void ApplySpecFile(ISpecFileHost* host);

  bool IsDialogDisabled(int state) const;
  void DisableDialog(int state) { m_disabledDialogs.push_back(state); }
  // -1 when the feature is not listed; a disallow-absent feature is Local.
  void GetFeatureState(const std::wstring& name, int& state, bool& disallowAbsent) const;
  std::wstring GetPhoneHomeSetting() const { return m_phoneHomeVisible; }
  std::wstring GetPhoneHomeDefaultState() const { return m_phoneHomeDefaultState; }

  // One section of the spec file; false when it has none. A key that comes
  // again keeps its first value and is a fault.
  bool ReadSection(const wchar_t* section, IniKeyValueMap& map);
  // The install state a [Features] value names; -2 for none.
  static int ParseFeatureState(const std::wstring& text);

  // Generation mode: the output file with its byte-order mark and header.
  void CreateOutputSpecFile(const wchar_t* path);
  void WriteValue(const wchar_t* section, const wchar_t* key, const wchar_t* value);
  void ClearSection(const wchar_t* section);
  // Throws SpecFileErrors when a fault was collected.
  void ThrowIfErrors();

  const IniErrorList& GetErrors() const { return m_errors; }
  const std::wstring& GetPath() const { return m_path; }

  std::wstring m_userName;
  std::wstring m_company;

 private:
  void LoadFeatures();
  void LoadDisabledDialogs();
  void LoadDisallowAbsent();
  void LoadSettings(CConfigInfo& configuration);
  void LoadInstallationType(CConfigInfo& configuration);
  void CheckFeatureNames();
  void ApplyDirectories();
  void ApplyUserInfo();
  void ApplyPhoneHome();
  // A write of generation mode that failed adds {8, output path}.
  void CheckWrite(BOOL written, const wchar_t* section);

  std::map<std::wstring, int> m_featureStates;
  std::wstring m_path;
  IniErrorList m_errors;
  ISpecFileHost* m_host = nullptr;
  std::vector<int> m_disabledDialogs;
  std::vector<std::wstring> m_disallowAbsent;
  std::wstring m_phoneHomeVisible;
  std::wstring m_phoneHomeDefaultState;
  std::wstring m_outputPath;
};
