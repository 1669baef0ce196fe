// The configuration object and its stages.
#include "config/config_info.h"

#include <algorithm>

#include "config/internal.h"
#include "toolbox/app_utils.h"
#include "toolbox/locale.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"

using namespace ZQInstallerError;

namespace config {

void Log(unsigned level, const std::wstring& text) { WriteApplicationLog(level, 0, text.c_str()); }

}  // namespace config

namespace {

template <typename T>
T& Require(T* service, const wchar_t* member) {
  if (!service)
    throw UninitializedObject(__FILE__, __LINE__, typeid(T), member,
                              L"The application has not registered the %2 of the configuration.");
  return *service;
}

void ProgressLine(const wchar_t* what) {
  config::Log(config::kLogInfo, std::wstring(L"***Progress Info*** ") + what + L": CConfigInfo::Populate. " +
                                    OstraToolbox::GetCurrentTimeString() + L"\r\n");
}

}  // namespace

HMODULE CConfigInfo::InfoBase::GetResourceModule() const {
  return m_owner->m_distribution ? m_owner->m_distribution->customModule : nullptr;
}

CConfigInfo::CConfigInfo(const config::Services& services) : m_services(services) {}

CConfigInfo::~CConfigInfo() = default;

config::IApplicationServices& CConfigInfo::Application() const {
  return Require(m_services.application, L"application services");
}
config::IDistributionServices& CConfigInfo::Distribution() const {
  return Require(m_services.distribution, L"distribution");
}
const config::ICommandLineValues& CConfigInfo::CommandLine() const {
  return Require(m_services.commandLine, L"command line");
}

void CConfigInfo::OpenIniFile(const wchar_t* root, const wchar_t* ini) {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring programPath = module, programFolder, programName;
  const size_t slash = programPath.rfind(L'\\');
  if (slash != std::wstring::npos) {
    programFolder = programPath.substr(0, slash + 1);
    programName = programPath.substr(slash + 1);
  } else {
    programName = programPath;
    CPath current;
    current.SetToCurrentDirectory();
    programFolder = current.GetPath();
  }
  const size_t dot = programName.rfind(L'.');
  const std::wstring defaultIni = (dot == std::wstring::npos ? programName : programName.substr(0, dot)) + L".ini";
  const std::wstring rootText = root ? root : programFolder.c_str();
  const std::wstring iniText = ini ? ini : defaultIni.c_str();

  const UINT systemPage = OstraToolbox::GetCodePageForLocale(GetSystemDefaultLCID());
  if (OstraToolbox::HasUnmappableCharacters(rootText.c_str(), systemPage)) {
    std::wstring debug, language;
    LoadResourceString(CurrentResourceModule(), 3, debug);
    OstraToolbox::GetLanguageDisplayName(GetSystemDefaultLangID(), language);
    const std::pair<const wchar_t*, const std::wstring*> inserts[] = {{L"%1", &rootText}, {L"%2", &language}};
    for (const auto& [mark, value] : inserts)
      if (size_t at = debug.find(mark); at != std::wstring::npos) debug.replace(at, 2, *value);
    throw NoIniFile(__FILE__, __LINE__, rootText.c_str(), debug.c_str());
  }

  m_rootFolder = rootText.c_str();
  CStringW folder = m_rootFolder.GetPathString();
  RemoveTrailingBackslash(folder);
  if (folder.GetLength() == 2 && folder[1] == L':') folder += L'\\';
  m_rootFolder = folder.GetString();
  // A relative INI path is read from the root: a root that cannot be made
  // the current directory would read another folder's file.
  if (!SetCurrentDirectoryW(folder.GetString()))
    throw NoIniFile(__FILE__, __LINE__, folder.GetString(), L"The installer folder %1 cannot be opened.");
  AddTrailingBackslash(folder);
  m_rootFolder = folder.GetString();
  // Windows would cut the name to 259 characters and read another file.
  if (iniText.size() >= MAX_PATH)
    throw NoIniFile(__FILE__, __LINE__, iniText.c_str(), L"The path of file %1 is too long.");
  m_iniFile.Load(iniText);
  m_sectionIndex.clear();
  for (const auto& section : m_iniFile.GetSections())
    m_sectionIndex.emplace(config::FoldedName(section.name), &section);
}

const OstraToolbox::IniTextSection* CConfigInfo::FindSection(const wchar_t* name) const {
  auto found = m_sectionIndex.find(config::FoldedName(name));
  return found == m_sectionIndex.end() ? nullptr : found->second;
}

void CConfigInfo::RequireIniFile() const {
  if (!m_iniFile.IsLoaded())
    throw NoIniFile(__FILE__, __LINE__, m_iniFile.GetFileName().c_str(), L"File %1 not found.");
}

void CConfigInfo::PrePopulateInfo() {
  RequireIniFile();
  IniErrorList errors;
  m_debug = std::make_unique<DebugInfo>(this);
  m_debug->Load(errors);
  if (!errors.empty()) throw IniFileErrors(__FILE__, __LINE__, errors, nullptr);
  m_prePopulated = true;
}

void CConfigInfo::LoadLanguageResource() {
  RequireIniFile();
  IniErrorList errors;
  m_distribution = std::make_unique<DistributionInfo>(this);
  m_distribution->Load(errors);
  m_languageResourceLoaded = true;
  if (!errors.empty()) throw IniFileErrors(__FILE__, __LINE__, errors, nullptr);
}

void CConfigInfo::PopulateDotNetInfo() {
  RequireIniFile();
  IniErrorList errors;
  m_dotNet = std::make_unique<DotNetPreinstall>(this);
  m_dotNet->Load(errors);
  if (!errors.empty()) throw IniFileErrors(__FILE__, __LINE__, errors, nullptr);
}

void CConfigInfo::PopulateDialogInfo() {
  IniErrorList errors;
  m_linkedDistributions = std::make_unique<LinkedDistributionInfo>(this);
  m_linkedDistributions->Load(errors);
  const config::IPageRegistry& pages = Require(m_services.pages, L"page registry");
  m_dialogs.clear();
  m_dialogs.resize(18);
  for (int state = pages.GetNextDialogState(0); state != 0; state = pages.GetNextDialogState(state)) {
    if (state < 1 || state > 18)
      throw ValueOutOfRange(__FILE__, __LINE__, L"page number", state, L"No wizard page has the number %2.");
    m_dialogs[static_cast<size_t>(state - 1)].reset(pages.CreateDialogConfig(state, this));
    DialogInfo* page = m_dialogs[static_cast<size_t>(state - 1)].get();
    if (!page) continue;
    // Pages share sections ([Graphics], the licence pages' [Files]): a
    // fault found again by a later page is reported once.
    IniErrorList own;
    page->Load(own);
    for (const IniError& fault : own) {
      const bool seen =
          std::any_of(errors.begin(), errors.end(), [&](const IniError& e) { return e.GetLine() == fault.GetLine(); });
      if (!seen) errors.push_back(fault);
    }
  }
  m_phoneHome = std::make_unique<PhoneHomeInfo>(this);
  m_phoneHome->Load(errors);
  if (!errors.empty()) throw IniFileErrors(__FILE__, __LINE__, errors, nullptr);
}

void CConfigInfo::Populate() {
  ProgressLine(L"Start");
  const wchar_t* missing = !m_prePopulated             ? L"CConfigInfo::PrePopulateInfo"
                           : !m_dotNet                 ? L"CConfigInfo::PopulateDotNetInfo"
                           : !m_languageResourceLoaded ? L"CConfigInfo::LoadLanguageResource"
                                                       : nullptr;
  if (missing)
    throw PriorOperationRequired(__FILE__, __LINE__, missing, L"CConfigInfo::Populate",
                                 L"%1 must be called before calling %2");
  RequireIniFile();
  IniErrorList errors;
  m_merged = std::make_unique<PartInfo>(this, L"Merged");
  m_merged->Load(errors);
  std::wstring missingFiles;
  if (!m_merged->VerifyFilesExist(missingFiles))
    throw MissingFileError(__FILE__, __LINE__, missingFiles.c_str(), nullptr);
  ReadParts(errors);
  ReadKwemBaselineParts(errors);
  ReadPatches(errors);
  if (!errors.empty()) throw IniFileErrors(__FILE__, __LINE__, errors, nullptr);
  m_populated = true;
  ProgressLine(L"End");
}

void CConfigInfo::ReleaseResources() {
  if (m_distribution) m_distribution->FreeResourceModules();
  if (m_merged) m_merged->CloseSession();
}

bool CConfigInfo::GetDialogInfo(int state, DialogInfo*& info) const {
  if (state < 1 || static_cast<size_t>(state - 1) >= m_dialogs.size()) return false;
  info = m_dialogs[static_cast<size_t>(state - 1)].get();
  return true;
}

bool CConfigInfo::IsDialogEnabled(int state) const {
  DialogInfo* info = nullptr;
  return GetDialogInfo(state, info) && info && info->IsEnabled();
}

CConfigInfo::PartInfo* CConfigInfo::FindPartInfo(const wchar_t* name) const {
  for (const auto& part : m_parts)
    if (part->GetName() == name) return part.get();
  return nullptr;
}

std::wstring CConfigInfo::BehindRoot(const std::wstring& path) const {
  return config::BehindFolder(m_rootFolder.GetPath(), path);
}

int CConfigInfo::ReadParts(IniErrorList& errors) {
  IniKeyValueMap parts;
  if (ReadSection(L"Parts", parts, false) == 0 && !HasSection(L"Parts")) {
    errors.Add(3, L"Parts", nullptr, nullptr);
    return 0;
  }
  for (const auto& [key, value] : parts) {
    if (_wcsicmp(key.c_str(), L"Merged") == 0) {
      errors.Add(1, L"Parts", key.c_str(), L"Merged");
      continue;
    }
    m_parts.push_back(std::make_unique<PartInfo>(this, key.c_str()));
    m_parts.back()->Load(errors);
  }
  return static_cast<int>(m_parts.size());
}

int CConfigInfo::ReadKwemBaselineParts(IniErrorList& errors) {
  GetIniString(L"UpgradeCodes", L"KWEMCORE", m_kwemCoreUpgradeCode, nullptr, nullptr);
  IniKeyValueMap providers;
  ReadSection(L"KwemBaseProviders", providers, true);
  for (const auto& entry : providers) {
    m_baselineParts.push_back(std::make_unique<KwemBaselinePartInfo>(this, entry.first.c_str()));
    m_baselineParts.back()->Load(errors);
  }
  return static_cast<int>(m_baselineParts.size());
}

int CConfigInfo::ReadPatches(IniErrorList& errors) {
  IniKeyValueMap patches;
  ReadSection(L"Patches", patches, false);
  for (const auto& entry : patches) {
    m_patches.push_back(std::make_unique<PatchInfo>(this, entry.first.c_str()));
    m_patches.back()->Load(errors);
  }
  return static_cast<int>(m_patches.size());
}
