// Part preparation before the part loop: which parts install, the baseline
// providers the configuration-explorer core needs, and the merged session's
// folders and properties handed to every part's own command line.
#include <cwctype>

#include "config/page_config.h"
#include "engine/distribution.h"
#include "engine/internal.h"
#include "toolbox/path_utils.h"
#include "toolbox/version_number.h"

namespace {

bool IsVersionTokenChar(wchar_t c) { return iswalnum(c) || c == L'.' || c == L'_' || c == L'-'; }

// "v" + value as a whole token of the list: "v1" is not in "v10", and "3"
// does not name "v3.0".
bool ListsVersion(const std::wstring& versions, const std::wstring& value) {
  const std::wstring token = L"v" + value;
  for (size_t at = versions.find(token); at != std::wstring::npos; at = versions.find(token, at + 1)) {
    const size_t end = at + token.size();
    if ((at == 0 || !IsVersionTokenChar(versions[at - 1])) &&
        (end == versions.size() || !IsVersionTokenChar(versions[end])))
      return true;
  }
  return false;
}

// Minimum inclusive, maximum exclusive; 0 is a bound not given.
bool InRange(const std::wstring& value, ULONGLONG minimum, ULONGLONG maximum) {
  if (value.empty() || (minimum == 0 && maximum == 0)) return false;
  const ULONGLONG version = ParseVersionString(value.c_str());
  return (minimum == 0 || version >= minimum) && (maximum == 0 || version < maximum);
}

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const size_t n = wcslen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

void CDistribution::PreparePartsForInstall(std::vector<CPart*>& list) {
  CConfigInfo& configuration = GetConfiguration();
  MsiSmartPtr<MsiSession> session = GetMergedSession();
  m_partsToInstall = 0;
  for (const auto& part : m_parts)
    if (part->HasAction()) list.push_back(part.get());

  // Baseline providers, only for a core part that installs; without the
  // core's upgrade code no part is the core.
  const std::wstring& coreCode = configuration.m_kwemCoreUpgradeCode;
  CPart* core = coreCode.empty() ? nullptr : FindPartByUpgradeCode(coreCode.c_str(), 0);
  if (core && core->HasAction()) {
    std::vector<CConfigInfo::KwemBaselinePartInfo*> matching;
    for (size_t index = 0; index < configuration.GetKwemBaselinePartCount(); ++index) {
      CConfigInfo::KwemBaselinePartInfo* section = configuration.GetKwemBaselinePart(index);
      const std::wstring family = section->upgradeCode.substr(0, coreCode.size());
      bool installing = false;
      for (size_t i = 0; CPart* part = FindPartByUpgradeCode(family.c_str(), i); ++i)
        if ((installing = part->HasAction())) break;
      if (installing || section->IsNewerVersionInstalled()) continue;
      // Read whole: a cut value could name another provider's version.
      const std::wstring value = session->GetProperty(section->driverProperty.c_str()).c_str();
      const std::wstring secondary = section->secondaryDriverProperty.empty()
                                         ? std::wstring()
                                         : session->GetProperty(section->secondaryDriverProperty.c_str()).c_str();
      if ((!section->versions.empty() && !value.empty() && ListsVersion(section->versions, value)) ||
          InRange(value, section->versionMin, section->versionMax) ||
          InRange(secondary, section->secondaryVersionMin, section->secondaryVersionMax))
        matching.push_back(section);
    }
    for (CConfigInfo::KwemBaselinePartInfo* section : matching) {
      const size_t before = m_parts.size();
      AddPart(section, true);
      // A part that does not populate is not added: the last part is then
      // another one, and it stays as it is.
      if (m_parts.size() == before) continue;
      m_parts.back()->ForceInstall();
      list.push_back(m_parts.back().get());
    }
  }
  m_partsToInstall = static_cast<int>(list.size());

  CPart::ValueMaps values;
  MsiSmartPtr<MsiDatabase> database = session->GetActiveDatabase();
  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT Directory FROM Directory");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring name = row->GetStringValue(1).c_str();
    if (IsAllUppercase(name.c_str()) && FindGuidSuffix(name.c_str()) == -1)
      values.first.emplace(name, session->GetTargetPath(name.c_str()).c_str());
  }

  CPart::ValueMap& properties = values.second;
  auto insert = [&](const std::wstring& name) {
    if (!name.empty() && !properties.count(name)) properties.emplace(name, session->GetProperty(name.c_str()).c_str());
  };
  view = database->OpenView(L"SELECT Property FROM Property");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring name = row->GetStringValue(1).c_str();
    if (EndsWith(name, L"INCLUDED") || EndsWith(name, L"DETECTED") || EndsWith(name, L"DETECTED64")) insert(name);
  }
  CConfigInfo::DialogInfo* page = nullptr;
  const auto* userInfo =
      configuration.GetDialogInfo(2, page) ? dynamic_cast<CConfigInfo::UserInfoDialogInfo*>(page) : nullptr;
  // Without the page's record, its defaults.
  insert(userInfo ? userInfo->companyProperty : L"COMPANYNAME");
  insert(userInfo ? userInfo->userProperty : L"USERNAME");
  if (configuration.m_distribution)
    for (const auto& entry : configuration.m_distribution->mergedProperties) insert(entry.first);
  for (const auto& entry : m_initHost->GetCommandLineProperties()) insert(entry.first.GetString());

  for (CPart* part : list) part->CollectInstallSettings(*session, values);
  if (m_patchesToInstall < 0) CheckPatchRequirements();
}
