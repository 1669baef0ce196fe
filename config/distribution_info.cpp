// The distribution record: the language and its resource modules, then the
// distribution's identity, media, limits and folders; and the linked
// distributions.
#include "config/config_info.h"
#include "config/internal.h"
#include "toolbox/app_utils.h"
#include "toolbox/locale.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"
#include "toolbox/version_number.h"

using namespace ZQInstallerError;
using config::IsCabinet;
using config::IsDriveOrUnc;
using config::PathExists;

namespace {

constexpr const wchar_t* kLocalization = L"Localization";

// Lets ReadLocalization tell apart languages that share a primary language but not a script, such
// as Simplified and Traditional Chinese with code pages 936 and 950.
UINT CodePage(LANGID language) { return OstraToolbox::GetCodePageForLangIdOrSystem(language); }

// The search goes on behind the inserted value, so a mark inside the value is not replaced again
// and the loop ends even when the value contains the mark itself.
void ReplaceAll(std::wstring& text, const wchar_t* mark, const std::wstring& value) {
  const size_t length = wcslen(mark);
  for (size_t at = 0; (at = text.find(mark, at)) != std::wstring::npos; at += value.size())
    text.replace(at, length, value);
}

// Builds the key name shown in error messages, the number padded to four digits: language 9 gives
// "CustomRes0009", 1033 gives "CustomRes1033".
std::wstring PerLanguageKey(const wchar_t* prefix, LANGID language) {
  wchar_t key[40];
  _snwprintf(key, 40, L"%s%04d", prefix, static_cast<int>(language));
  return key;
}

// Tuples "major,minor,build,sp major,sp minor" compared in that order.
bool OsVersionBelow(const std::wstring& a, const std::wstring& b) {
  ULONGLONG a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  OstraToolbox::ParseOsVersionString(a.c_str(), &a1, &a2);
  OstraToolbox::ParseOsVersionString(b.c_str(), &b1, &b2);
  // The second number counts only when the first ones are equal, so the two together order like
  // one long number.
  return a1 < b1 || (a1 == b1 && a2 < b2);
}

}  // namespace

CConfigInfo::DistributionInfo::~DistributionInfo() { FreeResourceModules(); }

// The standard module may be the program itself, whose handle from GetModuleHandleW carries no
// reference of its own; only a module loaded here is freed. Clearing the handles makes a second
// call, such as the destructor's after an explicit one, do nothing.
void CConfigInfo::DistributionInfo::FreeResourceModules() {
  if (customModule) FreeLibrary(customModule);
  if (standardModule && m_ownsStandardModule) FreeLibrary(standardModule);
  customModule = nullptr;
  standardModule = nullptr;
  m_ownsStandardModule = false;
}

// The order matters: ReadDistribution takes the title and the media texts from the modules that
// ReadLocalization loads.
void CConfigInfo::DistributionInfo::Load(IniErrorList& errors) {
  ReadLocalization(errors);
  ReadDistribution(errors);
}

// Gathers the files per language, settles on one language and hands over to ChooseLanguage to load
// its resources. The entries come in key order, not file order, so no key may depend on another
// having been seen.
void CConfigInfo::DistributionInfo::ReadLocalization(IniErrorList& errors) {
  IniKeyValueMap section;
  m_owner->ReadSection(kLocalization, section, false);
  LangIdMap<std::wstring> standardRes, customRes, transforms;
  // English always takes the program's own resources.
  standardRes.Insert(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"");
  LANGID wanted = 0;
  for (const auto& [key, value] : section) {
    if (_wcsicmp(key.c_str(), L"Languages") == 0) {
      std::vector<std::wstring> pieces;
      SplitString(value, L',', pieces);
      for (const auto& piece : pieces) languages.push_back(ParseLangId(piece.c_str()));
    } else if (_wcsicmp(key.c_str(), L"ForceLanguage") == 0) {
      forced = true;
      // The number is only noted here, since the language list may not have been read yet.
      wanted = ParseLangId(value.c_str());
    } else if (!ReadLangIdValue(L"StandardRes", key, value, standardRes) &&
               !ReadLangIdValue(L"StandardLangXfm", key, value, transforms)) {
      ReadLangIdValue(L"CustomRes", key, value, customRes);
    }
  }
  // Without a list nothing is loaded and both modules stay null, which ReadDistribution has to
  // cope with. The return also protects ChooseLanguage, which takes languages[0].
  if (languages.empty()) {
    errors.Add(2, kLocalization, L"Languages", nullptr);
    return;
  }
  // ForceLanguage in the file comes first, then the command line, then the user interface
  // language. A language from the command line counts as forced too, so it must be matched
  // exactly.
  if (!forced) {
    wanted = m_owner->CommandLine().GetLanguage();
    if (wanted)
      forced = true;
    else
      wanted = OstraToolbox::GetSupportedUILanguage();
  }
  // The scores are 4 for the wanted language, 3 for its neutral form, 2 for the first other
  // sublanguage and 1 for the first of the list. With 1031 wanted and the list 1033, 2055, 7, the
  // choice moves from 1033 (1) to 2055 (2) to 7 (3), given one code page for the German ones.
  int score = 0;
  for (LANGID language : languages) {
    if (score >= 4) break;
    if (language == wanted) {
      chosenLanguage = language, score = 4;
    } else if (score < 3 && PRIMARYLANGID(language) == PRIMARYLANGID(wanted) &&
               CodePage(language) == CodePage(wanted)) {
      if (SUBLANGID(language) == 0)
        chosenLanguage = language, score = 3;
      else if (score < 2)
        chosenLanguage = language, score = 2;
    } else if (score == 0) {
      chosenLanguage = language, score = 1;
    }
  }
  // A forced language that is not in the list is an error, but the best match remains chosen and
  // loading goes on. The message shows the file's value, or the number when the language came from
  // the command line.
  if (forced && score != 4) {
    std::wstring value;
    m_owner->GetIniString(kLocalization, L"ForceLanguage", value, nullptr, nullptr);
    errors.Add(6, kLocalization, L"ForceLanguage", value.empty() ? std::to_wstring(wanted).c_str() : value.c_str());
  }
  config::IApplicationServices& application = m_owner->Application();
  application.SetInstallerLanguage(OstraToolbox::GetSupportedUILanguage());
  ChooseLanguage(errors, standardRes, customRes, transforms);
}

// Sets `file` before loading, so the caller's member names the file even when this throws. For a
// cabinet it stays the cabinet's path, not that of the library unpacked from it.
HMODULE CConfigInfo::DistributionInfo::LoadLanguageModule(const std::wstring& value, const wchar_t* debugText,
                                                          std::wstring& file) {
  file = m_owner->BehindRoot(value);
  file = m_owner->Application().CopyIfOnRemovableMedia(file.c_str()).GetString();
  HMODULE module = nullptr;
  try {
    LoadResourceModule(file, module, IsCabinet(file), file);
  } catch (const WindowsError& e) {
    // Adds the file and the caller's text to the bare system error, so the message tells which of
    // the two resource files failed.
    throw InvalidResourceModule(__FILE__, __LINE__, file.c_str(), e, debugText);
  }
  return module;
}

// Needs a non-empty language list and chosenLanguage already set. Gaps are reported for each
// listed language, not just the chosen one, so an incomplete configuration shows up whatever
// language the machine uses.
void CConfigInfo::DistributionInfo::ChooseLanguage(IniErrorList& errors, const LangIdMap<std::wstring>& standardRes,
                                                   const LangIdMap<std::wstring>& customRes,
                                                   const LangIdMap<std::wstring>& transforms) {
  config::IApplicationServices& application = m_owner->Application();
  const LANGID fallback = languages[0];
  for (LANGID language : languages)
    if (!customRes.count(language))
      errors.Add(2, kLocalization, PerLanguageKey(L"CustomRes", language).c_str(), nullptr);
  // With no CustomRes entry at all the module stays null; the loop above has then reported each
  // language.
  if (!customRes.empty())
    customModule = LoadLanguageModule(LangIdMap<std::wstring>::Find(chosenLanguage, customRes, fallback),
                                      L"Unable to load the custom resource file %1 because %2", customModuleFile);

  // English languages may lack an entry, because ReadLocalization put in an empty one for US
  // English.
  for (LANGID language : languages)
    if (!standardRes.count(language) && PRIMARYLANGID(language) != LANG_ENGLISH)
      errors.Add(2, kLocalization, PerLanguageKey(L"StandardRes", language).c_str(), nullptr);
  const std::wstring& standardFile = LangIdMap<std::wstring>::Find(chosenLanguage, standardRes, fallback);
  // An empty file name means the program's own resources. That handle is not owned and is not
  // passed to SetResourceModule.
  if (standardFile.empty()) {
    standardModule = GetModuleHandleW(nullptr);
  } else {
    standardModule = LoadLanguageModule(
        standardFile, L"Unable to load the localized standard resource file %1 because %2", standardModuleFile);
    m_ownsStandardModule = true;
    application.SetResourceModule(standardModule);
  }
  application.CreateDialogFont(chosenLanguage);

  if (transforms.empty()) return;
  // The map came in by const reference, so the empty entry for neutral English goes into a copy.
  LangIdMap<std::wstring> withNeutral = transforms;
  withNeutral.Insert(MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL), L"");
  const std::wstring& list = LangIdMap<std::wstring>::Find(chosenLanguage, withNeutral, fallback);
  std::vector<std::wstring> files;
  SplitString(list, L';', files);
  // The list is rebuilt with full paths and the same ";" separator. A missing file is reported and
  // still joined to the list under its full path.
  for (const auto& entry : files) {
    std::wstring file = m_owner->BehindRoot(entry);
    if (!PathExists(file))
      errors.Add(4, kLocalization, L"StandardLangXfm", file.c_str());
    else
      file = application.CopyIfOnRemovableMedia(file.c_str()).GetString();
    if (!standardTransforms.empty()) standardTransforms += L';';
    standardTransforms += file;
  }
}

// On success `module` is a handle the caller must free. With isCabinet set, `file` is what gets
// unpacked and `cabinet` supplies the library's name.
void CConfigInfo::DistributionInfo::LoadResourceModule(const std::wstring& file, HMODULE& module, bool isCabinet,
                                                       const std::wstring& cabinet) {
  std::wstring dll = file;
  if (isCabinet) {
    config::Log(config::kLogInfo, L"Decompressing " + file + L" " + OstraToolbox::GetCurrentTimeString() + L"\r\n");
    config::IApplicationServices& application = m_owner->Application();
    CStringW folder = application.CreateTempDirectory();
    if (!ExtractFromCabinet(file.c_str(), folder.GetString()))
      throw OperationAborted(__FILE__, __LINE__, L"Decompressing a cab file failed", L"Initialization aborted.");
    // The library is named after the cabinet, so it stays in the folder.
    std::wstring name = cabinet.substr(cabinet.find_last_of(L"\\:") + 1);
    // Swaps the extension, so "D:\res\german.cab" leads to "german.dll". The name must end in a
    // dot and three letters, as the last four characters are replaced unseen.
    name.replace(name.size() - 4, 4, L".dll");
    AddTrailingBackslash(folder);
    dll = std::wstring(folder.GetString()) + name;
    application.AddTempFile(dll.c_str());
  }
  // The distribution's resource files are read as data, never run.
  module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    // Taken before the text is built, as the allocations there could change the thread's last
    // error.
    const DWORD error = GetLastError();
    const std::wstring context = L"while attempting to load the resource DLL " + dll;
    throw WindowsError(error, context.c_str());
  }
}

// Serves both label sections. With namedKeys the entries go to mediaLabels, and "Prompt" and
// "Default" have their own meaning; without it they go to volumeLabels, and those two words are
// errors like any other key that is not a number.
void CConfigInfo::DistributionInfo::ReadMediaLabels(const wchar_t* section, bool namedKeys, IniErrorList& errors) {
  IniKeyValueMap entries;
  m_owner->ReadSection(section, entries, false);
  for (const auto& [key, value] : entries) {
    std::wstring text = value;
    // Without a custom module (no language list) there are no string ids.
    if (const long id = wcstol(value.c_str(), nullptr, 10); id != 0 && customModule)
      LoadResourceString(customModule, static_cast<UINT>(id), text);
    // A key is a volume number: "2=Tools" under [Disk Labels] sets mediaLabels[2]. Zero is
    // refused, because wcstol also returns it for a text without digits.
    const long volume = wcstol(key.c_str(), nullptr, 10);
    if (namedKeys && _wcsicmp(key.c_str(), L"Prompt") == 0)
      mediaPrompt = text;
    else if (namedKeys && _wcsicmp(key.c_str(), L"Default") == 0)
      defaultMediaLabel = text;
    else if (volume != 0)
      (namedKeys ? mediaLabels : volumeLabels)[static_cast<int>(volume)] = text;
    else
      errors.Add(1, section, key.c_str(), nullptr);
  }
}

// Missing or bad entries are collected in `errors` and reading continues, so one run can report
// them all together.
void CConfigInfo::DistributionInfo::ReadDistribution(IniErrorList& errors) {
  CConfigInfo& config = *m_owner;
  std::wstring text;
  config.GetIniString(L"Settings", L"Reboot", text, L"Normal", nullptr);
  if (_wcsicmp(text.c_str(), L"Normal") == 0)
    rebootMode = 0;
  else if (_wcsicmp(text.c_str(), L"Suppress") == 0)
    rebootMode = 1;
  else if (_wcsicmp(text.c_str(), L"Force") == 0)
    rebootMode = 2;
  else
    errors.Add(1, L"Settings", L"Reboot", text.c_str());
  int number = 0;
  config.GetIniInt(L"Settings", L"IsBeta", number, 0, nullptr);
  isBeta = number != 0;
  config.GetIniInt(L"Settings", L"IsOEM", number, 0, nullptr);
  isOem = number != 0;

  if (!config.GetIniString(L"Distribution", L"Title", title, nullptr, customModule))
    errors.Add(2, L"Distribution", L"Title", nullptr);
  if (!config.GetIniString(L"Distribution", L"GUID", guid, nullptr, nullptr))
    errors.Add(2, L"Distribution", L"GUID", nullptr);
  config.GetIniString(L"Distribution", L"PackageGUID", packageGuid, nullptr, nullptr);
  if (!config.GetIniString(L"Distribution", L"Version", text, nullptr, nullptr))
    errors.Add(2, L"Distribution", L"Version", nullptr);
  version = ParseVersionString(text.c_str());
  config.GetIniString(L"Distribution", L"IDPath", idPath, L"zqdist.id", nullptr);
  config.GetIniInt(L"Distribution", L"Has64bitPart", number, 0, nullptr);
  has64bitPart = number != 0;

  // The modules are null when the language list was missing; the program's own resources then
  // supply the texts.
  const HMODULE standard = standardModule ? standardModule : GetModuleHandleW(nullptr);
  // The built-in texts go in first, so that "Prompt" and "Default" under [Disk Labels] can replace
  // them.
  LoadResourceString(standard, 264, mediaPrompt);
  LoadResourceString(standard, 265, defaultMediaLabel);
  ReadMediaLabels(L"Disk Labels", true, errors);
  ReadMediaLabels(L"Volume Labels", false, errors);

  config.GetIniInt(L"InstallLevels", L"Default", defaultInstallLevel, 10, nullptr);

  if (!config.GetIniString(L"Utilities", L"UpgradeManagerPostProcessor", text, nullptr, nullptr)) {
    errors.Add(2, L"Utilities", L"UpgradeManagerPostProcessor", nullptr);
  } else {
    // The member first gets the path behind the root and is replaced by what
    // CopyIfOnRemovableMedia returns if the file is there. The error quotes the file's own text,
    // which is easier to find in setup.ini.
    postProcessorPath = config.BehindRoot(text);
    if (!PathExists(postProcessorPath))
      errors.Add(4, L"Utilities", L"UpgradeManagerPostProcessor", text.c_str());
    else
      postProcessorPath = config.Application().CopyIfOnRemovableMedia(postProcessorPath.c_str()).GetString();
  }

  IniKeyValueMap os;
  // An absent section and a section without VersionNTMin differ: the first sets the minimum to
  // zeros, the second leaves it empty, and GetOSVersionLimits treats the two differently.
  if (config.ReadSection(L"OS", os, false) > 0) {
    config.GetIniString(L"OS", L"Version9XMin", os9xMin, nullptr, nullptr);
    config.GetIniString(L"OS", L"Version9XMax", os9xMax, nullptr, nullptr);
    config.GetIniString(L"OS", L"VersionNTMin", osNtMin, nullptr, nullptr);
    config.GetIniString(L"OS", L"VersionNTMax", osNtMax, nullptr, nullptr);
    config.GetIniInt(L"OS", L"AllowWindowsStarter", number, 0, nullptr);
    allowWindowsStarter = number != 0;
  } else {
    os9xMin = L"0,0,0";
    osNtMin = L"0,0,0,0,0";
  }

  config.ReadSection(L"MergedProperties", mergedProperties, false);

  if (config.GetIniString(L"Deduping", L"CommonProductsDir", text, nullptr, nullptr))
    commonProductsDir.Assign(text.c_str(), OstraToolbox::StrictPath::kFolder);
  if (config.GetIniString(L"MSIEngineDetection", L"MSIEngine45RootPath", text, nullptr, nullptr)) {
    msiEngine45Root.Assign(text.c_str(), OstraToolbox::StrictPath::kFolder);
    // A relative path is resolved here, once; the common products folder above stays as it was
    // given.
    msiEngine45Root.MakeAbsolute(OstraToolbox::StrictPath::kFolder);
  }
}

// The label is completed first, then the prompt. With the title "Suite", volume 2, the label
// "[Title] disk [DiskNumber]" and the prompt "Insert [DiskLabel]", the result is "Insert Suite
// disk 2". A volume without a label of its own uses the default label.
std::wstring CConfigInfo::DistributionInfo::GetDiskPrompt(int volume) const {
  auto found = mediaLabels.find(volume);
  std::wstring label = found != mediaLabels.end() ? found->second : defaultMediaLabel;
  const std::wstring number = std::to_wstring(volume);
  ReplaceAll(label, L"[Title]", title);
  ReplaceAll(label, L"[DiskNumber]", number);
  std::wstring prompt = mediaPrompt;
  ReplaceAll(prompt, L"[Title]", title);
  ReplaceAll(prompt, L"[DiskNumber]", number);
  // Comes last, so marks within the label have already been filled in and the inserted text is not
  // searched again.
  ReplaceAll(prompt, L"[DiskLabel]", label);
  return prompt;
}

// Unlike GetDiskPrompt there is no default here: for an unknown volume `label` keeps its value and
// the result is false.
bool CConfigInfo::DistributionInfo::GetVolumeLabel(int volume, std::wstring& label) const {
  auto found = volumeLabels.find(volume);
  if (found == volumeLabels.end()) return false;
  label = found->second;
  return true;
}

std::wstring CConfigInfo::DistributionInfo::GetIdFilePath() const {
  return MakeAbsolutePath(m_owner->m_rootFolder.GetPath(), idPath.c_str()).GetString();
}

// The root is the folder of the id file, which need not be the base folder: "D:\" with the id path
// "data\zqdist.id" gives "D:\data\". The trailing backslash is kept. A null baseFolder means the
// root folder of this run.
std::wstring CConfigInfo::DistributionInfo::GetDistributionRoot(const wchar_t* baseFolder) const {
  std::wstring path =
      MakeAbsolutePath(baseFolder ? baseFolder : m_owner->m_rootFolder.GetPath(), idPath.c_str()).GetString();
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(0, slash + 1);
}

// An empty maximum means there is no upper limit; GetOSErrorMessage relies on that.
void CConfigInfo::DistributionInfo::GetOSVersionLimits(bool isNT, std::wstring& minimum, std::wstring& maximum) const {
  if (!isNT) {
    minimum = L"-1";
    maximum = os9xMax;
    return;
  }
  // An empty minimum becomes 6,1,7601,1,0, while the zeros set for an absent [OS] section are
  // raised by the next line to 5,1,2600,3,0. That second value is the floor for whatever setup.ini
  // asks.
  minimum = osNtMin.empty() ? L"6,1,7601,1,0" : osNtMin;
  if (OsVersionBelow(minimum, L"5,1,2600,3,0")) minimum = L"5,1,2600,3,0";
  maximum = osNtMax;
}

// The distribution's own message wins when OSErrorMessage gives a non-zero string id of the custom
// module. Otherwise the text depends on the limits.
void CConfigInfo::DistributionInfo::GetOSErrorMessage(std::wstring& text) const {
  int id = 0;
  if (m_owner->GetIniInt(L"OS", L"OSErrorMessage", id, 0, nullptr) && id != 0) {
    LoadResourceString(customModule, static_cast<UINT>(id), text);
    return;
  }
  const HMODULE standard = standardModule ? standardModule : GetModuleHandleW(nullptr);
  std::wstring minimum, maximum;
  GetOSVersionLimits(true, minimum, maximum);
  // With only a lower limit the message can name the Windows version needed; with an upper limit
  // too, one name would not describe the range and the general text is used.
  if (maximum.empty() && minimum != L"-1") {
    LoadResourceString(standard, 323, text);
    ReplaceAll(text, L"%1", OstraToolbox::GetWindowsDisplayName(minimum.c_str(), chosenLanguage));
    return;
  }
  LoadResourceString(standard, 234, text);
}

// Keeps the path of the temporary copy, not the path given.
void CLinkedDistribution::SetSpecFile(const wchar_t* path) {
  specFile = m_application.CreateTempCopy(path).GetString();
}

// Each key of [Linked Distributions] names a further section that describes one distribution; the
// value beside the key is not used.
void CConfigInfo::LinkedDistributionInfo::Load(IniErrorList& errors) {
  CConfigInfo& config = *m_owner;
  IniKeyValueMap entries;
  // Checked only when there are entries, so a package without linked distributions also runs
  // without administrative rights.
  if (config.ReadSection(L"Linked Distributions", entries, true) > 0 && !OstraToolbox::IsUserAdmin())
    throw NoAdminPriv(__FILE__, __LINE__, L"Linked distributions need administrative privileges.");
  const HMODULE custom = GetResourceModule();
  for (const auto& entry : entries) {
    const wchar_t* section = entry.first.c_str();
    auto linked = std::make_unique<CLinkedDistribution>(config.Application());
    // Title and GUID are required. Without either, the entry is reported and left out, and the
    // loop goes on with the next one.
    if (!config.GetIniString(section, L"Title", linked->title, nullptr, custom)) {
      errors.Add(2, section, L"Title", nullptr);
      continue;
    }
    if (!config.GetIniString(section, L"GUID", linked->guid, nullptr, nullptr)) {
      errors.Add(2, section, L"GUID", nullptr);
      continue;
    }
    config.GetIniString(section, L"CDPrompt", linked->mediaPrompt, nullptr, custom);
    config.GetIniString(section, L"CDPromptTitle", linked->promptTitle, nullptr, custom);
    config.GetIniString(section, L"LeftButtonText", linked->leftButtonText, nullptr, custom);
    config.GetIniString(section, L"RightButtonText", linked->rightButtonText, nullptr, custom);
    config.GetIniString(section, L"IDFile", linked->idFile, L"zqdist.id", nullptr);
    std::wstring text;
    config.GetIniString(section, L"VersionMin", text, nullptr, nullptr);
    linked->versionMin = ParseVersionString(text.c_str());
    config.GetIniString(section, L"VersionMax", text, nullptr, nullptr);
    linked->versionMax = ParseVersionString(text.c_str());
    // Path wins over VolumeLabel. A path is made absolute against the root folder and noted in
    // pathGiven; a label only gives a relative folder beside it.
    if (config.GetIniString(section, L"Path", text, nullptr, nullptr)) {
      linked->folder = MakeAbsolutePath(config.m_rootFolder.GetPath(), text.c_str()).GetString();
      linked->pathGiven = true;
    } else if (config.GetIniString(section, L"VolumeLabel", text, nullptr, nullptr)) {
      // One backslash is dropped at each end, so "\Tools\" becomes "..\Tools". Emptiness is tested
      // twice because a lone "\" is used up by the first step.
      if (!text.empty() && text.front() == L'\\') text.erase(0, 1);
      if (!text.empty() && text.back() == L'\\') text.pop_back();
      linked->folder = L"..\\" + text;
    }
    if (config.GetIniString(section, L"SpecFile", text, nullptr, nullptr)) {
      const std::wstring spec = config.BehindRoot(text);
      if (PathExists(spec))
        linked->SetSpecFile(spec.c_str());
      else
        errors.Add(4, section, L"SpecFile", text.c_str());
    }
    // The property names go to one list for the whole record, not to the single distribution.
    if (config.GetIniString(section, L"Properties", text, nullptr, nullptr)) SplitString(text, L',', m_properties);
    // Stored last, so an entry skipped above never appears in the map or in GetCount.
    m_distributions[entry.first] = std::move(linked);
  }
}

// The index follows the ordinal order of the keys, not the order in setup.ini, and runs from 0 to
// GetCount() - 1. The reference stays valid as long as this record does not drop the entry.
CLinkedDistribution& CConfigInfo::LinkedDistributionInfo::GetLinkedDistribution(size_t index) {
  if (index >= m_distributions.size())
    throw ObjectNotFound(__FILE__, __LINE__, typeid(CLinkedDistribution), L"index", std::to_wstring(index).c_str(),
                         nullptr);
  return *std::next(m_distributions.begin(), static_cast<long>(index))->second;
}

// The key must not be null and must match exactly, case included, whereas section names in
// setup.ini are found without regard to case.
CLinkedDistribution& CConfigInfo::LinkedDistributionInfo::GetLinkedDistributionByKey(const wchar_t* key) {
  auto found = m_distributions.find(key);
  if (found == m_distributions.end())
    throw ObjectNotFound(__FILE__, __LINE__, typeid(CLinkedDistribution), L".ini key", key, L"No %2 matching '%3'");
  return *found->second;
}
