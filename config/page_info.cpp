// The pages' own settings: welcome, licences, user information, the
// destination folders, fast start-up and the installation types.
#include <cwctype>

#include "config/internal.h"
#include "config/page_config.h"
#include "toolbox/locale.h"
#include "toolbox/os_services.h"

using namespace ZQInstallerError;

namespace {

std::wstring LeftTrimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  return first == std::wstring::npos ? std::wstring() : text.substr(first);
}

// A decimal number after the prefix, as the LANGID of a keyed value.
LANGID LangIdAfter(const std::wstring& key, size_t prefix) { return ParseLangId(key.c_str() + prefix); }

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------

void CConfigInfo::WelcomeDialogInfo::Load(IniErrorList& errors) {
  DialogInfo::Load(errors);
  const HMODULE module = GetResourceModule();
  const wchar_t* strings = L"Strings";
  struct Text {
    const wchar_t* key;
    RECT rect;
    bool title;
  } texts[] = {
      {L"WelcomeTitle", {60, 92, 320, 120}, true},
      {L"WelcomeText", {60, 120, 320, 215}, false},
      {L"CopyrightText", {60, 215, 320, 225}, false},
  };
  for (const Text& t : texts) {
    std::wstring text;
    RECT rect = t.rect;
    COLORREF colour = RGB(0, 0, 0);
    try {
      ReadText(strings, t.key, module, text, &rect, &colour);
    } catch (const ResourceNotFound&) {
      errors.Add(5, strings, t.key, nullptr);
      continue;
    }
    if (t.title) {
      LOGFONTW mask{}, font{};
      mask.lfHeight = 1;
      mask.lfWeight = 1;
      HDC screen = GetDC(nullptr);
      font.lfHeight = -MulDiv(12, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
      if (screen) ReleaseDC(nullptr, screen);
      font.lfWeight = 800;
      AddText(text, rect, &mask, &font, 0, nullptr);
    } else {
      AddText(text, rect, nullptr, nullptr, 0, &colour);
    }
  }
  progressTextColour = GetSysColor(COLOR_WINDOWTEXT);
  std::wstring value;
  if (m_owner->GetIniString(strings, L"ProgressTextColor", value, L"", nullptr))
    ParseRgb(value.c_str(), progressTextColour);
  int l = 0, t = 0, r = 0, b = 0, red = 0, green = 0, blue = 0;
  m_owner->GetIniInt(L"InitProgress", L"left", l, 0, nullptr);
  m_owner->GetIniInt(L"InitProgress", L"top", t, 0, nullptr);
  m_owner->GetIniInt(L"InitProgress", L"right", r, 0, nullptr);
  m_owner->GetIniInt(L"InitProgress", L"bottom", b, 0, nullptr);
  m_owner->GetIniInt(L"InitProgress", L"red", red, 0, nullptr);
  m_owner->GetIniInt(L"InitProgress", L"green", green, 0, nullptr);
  m_owner->GetIniInt(L"InitProgress", L"blue", blue, 0, nullptr);
  progressRect = RECT{l, t, r, b};
  progressColour = RGB(red, green, blue);
  int advance = 0;
  m_owner->GetIniInt(L"Settings", L"WelcomeAutoAdvance", advance, 0, nullptr);
  autoAdvance = advance != 0;
}

// ---------------------------------------------------------------------------

void CConfigInfo::LicenseTypeInfo::Load(IniErrorList& errors) {
  int alone = 0;
  m_owner->GetIniInt(section.c_str(), L"IsDisplayedAlone", alone, 0, nullptr);
  shownAlone = alone != 0;
  int third = 1;
  std::wstring raw;
  const bool present = m_owner->GetIniString(section.c_str(), L"IsThirdParty", raw, nullptr, nullptr);
  if (!m_owner->GetIniInt(section.c_str(), L"IsThirdParty", third, 1, nullptr) && present)
    errors.Add(6, section.c_str(), L"IsThirdParty", nullptr);
  isThirdParty = third != 0;
}

LANGID CConfigInfo::LicenseInfo::GetLicenseLanguage() const {
  const LANGID eula = m_owner->GetServices().commandLine ? m_owner->CommandLine().GetEulaLanguage() : 0;
  return eula ? eula : OstraToolbox::GetSupportedUILanguage();
}

std::wstring CConfigInfo::LicenseInfo::GetTextFile() const {
  if (textFiles.empty()) return std::wstring();
  const LANGID fallback = m_owner->m_distribution ? m_owner->m_distribution->GetLanguage(0) : 0;
  return LangIdMap<std::wstring>::Find(GetLicenseLanguage(), textFiles, fallback);
}

std::wstring CConfigInfo::LicenseInfo::GetLocalizedText() const {
  if (displayTexts.empty()) return std::wstring();
  const LANGID fallback = m_owner->m_distribution ? m_owner->m_distribution->GetLanguage(0) : 0;
  return LangIdMap<std::wstring>::Find(GetLicenseLanguage(), displayTexts, fallback);
}

void CConfigInfo::LicenseDialogInfo::Load(IniErrorList& errors) {
  DialogInfo::Load(errors);
  if (!m_enabled) return;
  int disable = 0;
  m_owner->GetIniInt(L"Settings", L"DisableLicenseRequiredByText", disable, 0, nullptr);
  m_requiredTextDisabled = disable != 0;
  m_single = m_name.empty() || !(m_name.back() >= L'1' && m_name.back() <= L'9');

  IniKeyValueMap files, types;
  std::vector<std::wstring> fileKeys, fileValues;
  m_owner->ReadSection(L"Files", files, false, &fileKeys, &fileValues);
  m_owner->ReadSection(L"LicenseTypes", types, false);
  if (types.empty()) m_owner->Distribution().SetLicenseTypesAbsent(true);

  const size_t digit = m_name.find_first_of(L"0123456789");
  const std::wstring stem = m_name.substr(0, digit);
  std::wstring prefix;
  bool any = false;
  for (int n = m_single ? 1 : 2;; ++n) {
    prefix = (m_single ? m_name : stem + std::to_wstring(n)) + L"TextFile";
    wchar_t typeKey[32];
    swprintf(typeKey, 32, L"LicenseType%d", n);
    auto type = types.find(typeKey);
    const std::wstring typeSection = type == types.end() ? std::wstring() : type->second;
    auto licence = std::make_unique<LicenseInfo>(m_owner, typeSection, nullptr);
    bool found = false;
    for (size_t i = 0; i < fileKeys.size(); ++i) {
      const std::wstring& key = fileKeys[i];
      if (!StartsWithNoCase(key, prefix)) continue;
      const LANGID language = LangIdAfter(key, prefix.size());
      const std::wstring& value = fileValues[i];
      const size_t semicolon = value.find(L';');
      const std::wstring display = semicolon == std::wstring::npos ? std::wstring() : value.substr(0, semicolon);
      const std::wstring file = LeftTrimmed(semicolon == std::wstring::npos ? value : value.substr(semicolon + 1));
      const std::wstring full = m_owner->BehindRoot(file);
      if (!config::PathExists(full)) errors.Add(4, L"Files", key.c_str(), full.c_str());
      licence->textFiles.Insert(language, full);
      licence->displayTexts.Insert(language, display);
      found = true;
    }
    if (found) {
      any = true;
      licence->type = std::make_unique<LicenseTypeInfo>(m_owner, typeSection);
      licence->type->Load(errors);
      (licence->type->shownAlone ? m_standalone : m_licenses).push_back(std::move(licence));
    }
    if (m_single || !found) break;
  }
  if (!any) errors.Add(2, L"Files", prefix.c_str(), nullptr);
}

std::wstring CConfigInfo::LicenseDialogInfo::FindLicenseFile(const std::wstring& name) const {
  for (const auto* list : {&m_licenses, &m_standalone})
    for (const auto& licence : *list)
      if (licence->name == name) return licence->GetTextFile();
  return std::wstring();
}

// ---------------------------------------------------------------------------

void CConfigInfo::UserInfoDialogInfo::Load(IniErrorList& errors) {
  DialogInfo::Load(errors);
  // Read whether or not the page is on; its faults count only when it is.
  const wchar_t* section = L"UserInfoDialog";
  struct Property {
    const wchar_t* key;
    const wchar_t* fallback;
    std::wstring* out;
  } properties[] = {{L"RegUserProp", L"USERNAME", &userProperty},
                    {L"RegCompanyProp", L"COMPANYNAME", &companyProperty}};
  for (const Property& p : properties) {
    if (!m_owner->GetIniString(section, p.key, *p.out, p.fallback, nullptr) && m_enabled)
      errors.Add(2, section, p.key, nullptr);
  }
  m_owner->GetIniString(section, L"User", userText, L"", nullptr);
  m_owner->GetIniString(section, L"Company", companyText, L"", nullptr);
  ReadText(section, L"ExtraText", GetResourceModule(), extraText, &extraRect);
}

// ---------------------------------------------------------------------------

void CConfigInfo::SingleDirectoryDialogInfo::Load(IniErrorList& errors) {
  DialogInfo::Load(errors);
  if (!m_enabled) return;
  const wchar_t* section = L"SingleDirectoryDialog";
  const HMODULE module = GetResourceModule();
  auto label = [&](int n) {
    wchar_t key[32];
    swprintf(key, 32, L"Dir%dEditLabel", n);
    std::wstring text;
    try {
      if (m_owner->GetIniString(section, key, text, L"", module)) return text;
    } catch (const ResourceNotFound&) {
      errors.Add(5, section, key, nullptr);
    }
    const HMODULE standard = m_owner->m_distribution && m_owner->m_distribution->standardModule
                                 ? m_owner->m_distribution->standardModule
                                 : GetModuleHandleW(nullptr);
    LoadResourceString(standard, 280, text);
    return text;
  };
  for (int n = 1;; ++n) {
    wchar_t key[16];
    swprintf(key, 16, L"Dir%d", n);
    std::wstring property;
    if (!m_owner->GetIniString(section, key, property, L"", nullptr)) {
      if (n == 1) m_directories.emplace_back(L"ZQDIR", label(1));
      break;
    }
    m_directories.emplace_back(property, label(n));
    if (n > 6) errors.Add(1, section, key, property.c_str());
  }
  struct Text {
    const wchar_t* key;
    RECT rect;
    bool blue;
  } texts[] = {{L"DirText1", {40, 68, 307, 107}, false}, {L"DirText2", {40, 115, 307, 154}, true}};
  for (const Text& t : texts) {
    std::wstring text;
    RECT rect = t.rect;
    try {
      ReadText(section, t.key, module, text, &rect);
    } catch (const ResourceNotFound&) {
      errors.Add(5, section, t.key, nullptr);
      continue;
    }
    if (text.empty()) continue;
    const COLORREF navy = RGB(0, 0, 128);
    AddText(text, rect, nullptr, nullptr, 0, t.blue ? &navy : nullptr);
    m_textRect = rect;
  }
}

void CConfigInfo::SingleDirectoryDialogInfo::GetDirectory(size_t index, std::wstring& property,
                                                          std::wstring& label) const {
  if (index >= m_directories.size()) return;
  property = m_directories[index].first;
  label = m_directories[index].second;
}

void CConfigInfo::SingleDirectoryDialogInfo::RemoveUnusedDirectories() {
  if (OstraToolbox::IsWow64()) return;
  config::IDistributionServices& distribution = m_owner->Distribution();
  std::erase_if(m_directories,
                [&](const auto& d) { return distribution.GetPathsDefinitionAttributes(d.first.c_str()) == 2; });
}

// ---------------------------------------------------------------------------

void CConfigInfo::WinFastStartupDialogInfo::Load(IniErrorList& errors) {
  DialogInfo::Load(errors);
  if (!m_enabled) return;
  int state = 1;
  m_owner->GetIniInt(L"WinFastStartupDialog", L"CheckboxDefaultState", state, 1, nullptr);
  checkboxDefaultState = state != 0;
}

// ---------------------------------------------------------------------------

void CConfigInfo::InstallTypeDialogInfo::Load(IniErrorList& errors) {
  DialogInfo::Load(errors);
  if (!m_enabled) return;
  const wchar_t* list = L"Installation Types";
  const OstraToolbox::IniTextSection* types = m_owner->FindSection(list);
  if (!types) {
    errors.Add(3, list, nullptr, nullptr);
    return;
  }
  const HMODULE module = GetResourceModule();
  for (const auto& [name, unused] : types->GetItems()) {
    (void)unused;
    InstallationType type;
    type.name = name;
    const OstraToolbox::IniTextSection* own = m_owner->FindSection(name.c_str());
    if (!own) {
      errors.Add(3, name.c_str(), nullptr, nullptr);
      m_types.push_back(std::move(type));
      continue;
    }
    for (const auto& [key, value] : own->GetItems()) {
      if (key == L"Label") {
        m_owner->GetIniString(name.c_str(), L"Label", type.label, L"", module);
      } else if (key == L"Text") {
        m_owner->GetIniString(name.c_str(), L"Text", type.text, L"", module);
      } else if (key == L"Icon") {
        if (_wcsicmp(value.c_str(), L"Custom") == 0)
          type.icon = ResourceIdOrName(503);
        else if (_wcsicmp(value.c_str(), L"Typical") == 0)
          type.icon = ResourceIdOrName(237);
        else if (_wcsicmp(value.c_str(), L"Complete") == 0)
          type.icon = ResourceIdOrName(236);
        else
          errors.Add(6, list, L"Icon", value.c_str());
      } else if (key == L"Level") {
        m_owner->GetIniInt(name.c_str(), L"Level", type.level, 0, nullptr);
      } else if (key == L"Custom") {
        int custom = 0;
        m_owner->GetIniInt(name.c_str(), L"Custom", custom, 0, nullptr);
        type.custom = custom != 0;
      } else {
        try {
          CLinkedDistribution& linked = m_owner->m_linkedDistributions->GetLinkedDistributionByKey(key.c_str());
          type.linkedLevels[&linked] = static_cast<int>(wcstol(value.c_str(), nullptr, 10));
        } catch (const ObjectNotFound&) {
          errors.Add(1, name.c_str(), key.c_str(), nullptr);
        }
      }
    }
    m_types.push_back(std::move(type));
  }
}

const InstallationType& CConfigInfo::InstallTypeDialogInfo::GetInstallationType(size_t index) const {
  if (index >= m_types.size())
    throw ObjectNotFound(__FILE__, __LINE__, typeid(InstallationType), L"InstallationType", L"index",
                         L"No %2 matching '%3'");
  return m_types[index];
}

bool CConfigInfo::InstallTypeDialogInfo::SetDefaultType(const std::wstring& name) {
  for (size_t i = 0; i < m_types.size(); ++i)
    if (m_types[i].name == name) {
      m_defaultIndex = static_cast<int>(i);
      return true;
    }
  return false;
}
