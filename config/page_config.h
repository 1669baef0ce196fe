// The configurations of the wizard pages read from setup.ini, their
// factories, and the end page's controls.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config_info.h"
#include "config/lang_id_map.h"

class CLinkedDistribution;

// ---------------------------------------------------------------------------
// The end page's controls.

class CtrlInfo {
 public:
  CtrlInfo() = default;
  CtrlInfo(const CtrlInfo&) = default;
  CtrlInfo& operator=(const CtrlInfo&) = default;
  virtual ~CtrlInfo() = default;
  // The control as a child of the parent, in pixels of the parent.
  virtual HWND Create(const RECT& rect, HWND parent, DWORD style) = 0;

  // Reads "content[;rect][;rest]": false for an empty value. `rest` gets
  // what follows the content and the rectangle.
  bool Parse(CConfigInfo& config, const std::wstring& value, std::wstring& rest);

  std::wstring text;
  std::wstring filePath;  // the temporary copy of the source file
  bool loaded = false;
  DWORD styleAdd = 0, styleRemove = 0, exStyleAdd = 0, exStyleRemove = 0;
  bool defaultLayout = true;  // no rectangle was given
  RECT rect{};                // dialog units
};

class TextCtrlInfo : public CtrlInfo {
 public:
  HWND Create(const RECT& rect, HWND parent, DWORD style) override;
};

class RTFTextCtrlInfo : public TextCtrlInfo {
 public:
  HWND Create(const RECT& rect, HWND parent, DWORD style) override;
};

class ButtonInfo : public CtrlInfo {
 public:
  enum Action { kNone = -1, kLaunchUrl = 0, kLaunchExe = 1 };
  HWND Create(const RECT& rect, HWND parent, DWORD style) override;
  // The button rules: value, then ";LaunchURL,target" or ";LaunchExe,target".
  // False when the button is to be dropped.
  bool ParseButton(CConfigInfo& config, const std::wstring& value);

  int action = kNone;
  std::wstring target;
};

class CheckboxInfo : public ButtonInfo {
 public:
  HWND Create(const RECT& rect, HWND parent, DWORD style) override;
  bool defaultState = true;
  std::wstring stateProperty;
};

// ---------------------------------------------------------------------------
// Page configurations.

class CConfigInfo::WelcomeDialogInfo : public CConfigInfo::DialogInfo {
 public:
  using DialogInfo::DialogInfo;
  void Load(IniErrorList& errors) override;
  RECT progressRect{};
  COLORREF progressColour = 0;
  COLORREF progressTextColour = 0;
  bool autoAdvance = false;
  bool launchWarningsDisabled = false;  // set only by the spec file
};

class CConfigInfo::LicenseTypeInfo : public CConfigInfo::InfoBase {
 public:
  LicenseTypeInfo(CConfigInfo* owner, std::wstring section) : InfoBase(owner), section(std::move(section)) {}
  void Load(IniErrorList& errors) override;
  std::wstring section;
  bool shownAlone = false;
  bool isThirdParty = true;
};

class CConfigInfo::LicenseInfo {
 public:
  LicenseInfo(CConfigInfo* owner, std::wstring name, std::unique_ptr<LicenseTypeInfo> type)
      : name(std::move(name)), type(std::move(type)), m_owner(owner) {}
  // For the licence language: /eulaLang, else the user's UI language,
  // falling back to the distribution's first language.
  std::wstring GetTextFile() const;
  std::wstring GetLocalizedText() const;
  bool IsThirdParty() const { return type->isThirdParty; }
  LANGID GetLicenseLanguage() const;

  LangIdMap<std::wstring> textFiles;
  LangIdMap<std::wstring> displayTexts;
  std::wstring name;
  std::unique_ptr<LicenseTypeInfo> type;

 private:
  CConfigInfo* m_owner;
};

class CConfigInfo::LicenseDialogInfo : public CConfigInfo::DialogInfo {
 public:
  using DialogInfo::DialogInfo;
  void Load(IniErrorList& errors) override;
  const std::vector<std::unique_ptr<LicenseInfo>>& GetLicenses() const { return m_licenses; }
  const std::vector<std::unique_ptr<LicenseInfo>>& GetStandaloneLicenses() const { return m_standalone; }
  std::wstring FindLicenseFile(const std::wstring& name) const;
  bool IsSingleLicense() const { return m_single; }
  bool IsLicenseRequiredTextDisabled() const { return m_requiredTextDisabled; }

 private:
  std::vector<std::unique_ptr<LicenseInfo>> m_licenses, m_standalone;
  bool m_single = false;
  bool m_requiredTextDisabled = false;
};

class CConfigInfo::UserInfoDialogInfo : public CConfigInfo::DialogInfo {
 public:
  using DialogInfo::DialogInfo;
  void Load(IniErrorList& errors) override;
  std::wstring userProperty = L"USERNAME", companyProperty = L"COMPANYNAME";
  std::wstring userText, companyText;
  std::wstring extraText;
  RECT extraRect{};
};

class CConfigInfo::SingleDirectoryDialogInfo : public CConfigInfo::DialogInfo {
 public:
  using DialogInfo::DialogInfo;
  void Load(IniErrorList& errors) override;
  size_t GetDirectoryCount() const { return m_directories.size(); }
  // Leaves both untouched when the index is out of range.
  void GetDirectory(size_t index, std::wstring& property, std::wstring& label) const;
  // On 32-bit Windows, drops the directories meant for 64-bit parts only.
  void RemoveUnusedDirectories();
  const RECT& GetTextRect() const { return m_textRect; }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> m_directories;
  RECT m_textRect{};
};

class CConfigInfo::WinFastStartupDialogInfo : public CConfigInfo::DialogInfo {
 public:
  using DialogInfo::DialogInfo;
  void Load(IniErrorList& errors) override;
  bool checkboxDefaultState = true;
};

struct InstallationType {
  std::wstring name;  // the key in [Installation Types] and its own section
  std::wstring label;
  std::wstring text;
  ResourceIdOrName icon;  // id 0: none
  int level = 0;
  bool custom = false;
  std::map<CLinkedDistribution*, int> linkedLevels;
};

class CConfigInfo::InstallTypeDialogInfo : public CConfigInfo::DialogInfo {
 public:
  using DialogInfo::DialogInfo;
  void Load(IniErrorList& errors) override;
  size_t GetInstallationTypeCount() const { return m_types.size(); }
  const InstallationType& GetInstallationType(size_t index) const;
  // The first type of exactly that name becomes the default.
  bool SetDefaultType(const std::wstring& name);
  int GetDefaultIndex() const { return m_defaultIndex; }
  bool hide = false;

 private:
  std::vector<InstallationType> m_types;
  int m_defaultIndex = -1;
};

class CConfigInfo::EndDialogInfo : public CConfigInfo::DialogInfo {
 public:
  using DialogInfo::DialogInfo;
  void Load(IniErrorList& errors) override;
  bool GetButton(size_t index, ButtonInfo& button) const;
  size_t GetButtonCount() const { return m_buttons.size(); }
  // The check box of the run's language (the first listed as fallback).
  bool GetCheckboxInfo(CheckboxInfo& checkbox) const;
  void SetCheckboxDefaultState(bool state);
  const LangIdMap<CheckboxInfo>& GetCheckboxes() const { return m_checkboxes; }
  TextCtrlInfo* GetReadme() const { return m_readme.get(); }
  const std::list<std::wstring>& GetEndExecute() const { return m_endExecute; }
  const std::wstring& GetErrorExitText() const { return m_errorExit; }
  const std::wstring& GetUserExitText() const { return m_userExit; }

 private:
  void ReadReadme();
  void ReadButtons();
  void ReadCheckboxes();
  std::unique_ptr<TextCtrlInfo> m_readme;
  std::list<std::wstring> m_endExecute;
  std::vector<ButtonInfo> m_buttons;
  LangIdMap<CheckboxInfo> m_checkboxes;
  std::wstring m_errorExit, m_userExit;
};

// ---------------------------------------------------------------------------
// Factories, one per kind of page configuration.

template <class Info>
class PageConfigFactory : public CConfigInfo::IDialogConfigFactory {
 public:
  CConfigInfo::DialogInfo* Create(CConfigInfo* owner, const wchar_t* pageName) const override {
    return new Info(owner, pageName);
  }
};

class CConfigInfo::WelcomeDialogInfoFactory : public PageConfigFactory<WelcomeDialogInfo> {};
class CConfigInfo::UserInfoDialogInfoFactory : public PageConfigFactory<UserInfoDialogInfo> {};
class CConfigInfo::SingleDirectoryDialogInfoFactory : public PageConfigFactory<SingleDirectoryDialogInfo> {};
class CConfigInfo::InstallTypeDialogInfoFactory : public PageConfigFactory<InstallTypeDialogInfo> {};
class CConfigInfo::LicenseDialogInfoFactory : public PageConfigFactory<LicenseDialogInfo> {};
class CConfigInfo::WinFastStartupDialogInfoFactory : public PageConfigFactory<WinFastStartupDialogInfo> {};
class CConfigInfo::EndDialogInfoFactory : public PageConfigFactory<EndDialogInfo> {};
