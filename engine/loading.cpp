// Loading the distribution from the configuration: the root, the
// registration record, the Windows Installer settings, the costing method,
// the parts, patches and volumes; and the collections' lookups.
#include <algorithm>
#include <cwchar>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"
#include "toolbox/file_primitives.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"
#include "toolbox/version_number.h"

namespace {

// Builds the distribution's in-memory model and its registration record from a parsed
// configuration. PopulateFromIniInfo drives the load in a fixed order: root path, registration
// object, Windows Installer settings, parts, patches and last the volumes, whose labels may come
// from the parts. AddPart and AddPatch both read the merged session's database, keep the object
// they make and enter it in the registration. The lookups at the end work on these collections;
// some throw when nothing is found, while the one by upgrade code returns null.
constexpr const char* kSource = "Distribution";
constexpr const wchar_t* kLookupFailed = L"%1 object lookup by %2 failed to find object %3";

// "Error: Exception in function <function>", then what the caller adds.
void LogException(const wchar_t* function, const std::wstring& detail = L"") {
  engine::LogLine(config::kLogError, std::wstring(L"Error: Exception in function ") + function + detail);
}

// Sixteen characters are enough for the ten digits of the largest 32-bit value and the terminator.
std::wstring Decimal(unsigned value) {
  wchar_t text[16];
  swprintf(text, 16, L"%u", value);
  return text;
}

}  // namespace

// The label comes from the distribution section if it has one for this number, otherwise from the
// first part on that volume that can supply one. With neither, construction throws and the load
// fails. The section is kept by address, so it must outlive the volume.
DistributionVolume::DistributionVolume(unsigned number, const CDistribution& distribution,
                                       const CConfigInfo::DistributionInfo& section)
    : m_number(number), m_section(&section) {
  if (section.GetVolumeLabel(static_cast<int>(number), m_label)) return;
  for (size_t i = 0; i < distribution.GetPartCount(); ++i) {
    const CPart* part = distribution.GetPart(i);
    if (static_cast<unsigned>(part->GetPartInfo()->GetVolume()) == number && part->GetVolumeLabel(m_label)) return;
  }
  throw ZQInstallerError::ValueOutOfRange(kSource, __LINE__, L"Volume Number", static_cast<long>(number), nullptr);
}

void CDistribution::PopulateFromIniInfo(CConfigInfo& configuration, engine::ProgressCallback callback, void* context) {
  try {
    // Only the address is kept: the caller's configuration must live as long as this object uses
    // it.
    m_config = &configuration;
    if (callback) callback(context, 1);

    m_rootPath = configuration.m_rootFolder.GetPath();
    // The prefix test for the program path below depends on this backslash. With it, "C:\Setup\"
    // does not match "C:\Setup2\a.exe", and what is left after the root has no leading backslash.
    AddTrailingBackslash(m_rootPath);

    CConfigInfo::DistributionInfo& distribution = *configuration.m_distribution;
    if (!distribution.commonProductsDir.IsEmpty()) {
      OstraToolbox::StrictPath folder(GetCurrentRootPath().GetString(), 16);
      folder.Append(distribution.commonProductsDir.GetPath(), 16);
      if (!OstraToolbox::DirectoryExists(folder.GetPath())) {
        Abort();
        CStringW message;
        message.Format(engine::LoadText(24), folder.GetPath());
        // An unattended run has no one to press OK: the log says it instead.
        if (model::Application().GetUILevel() == 0)
          engine::LogLine(config::kLogError, message.GetString());
        else
          MessageBoxW(nullptr, message, L"Initialization aborted.", MB_ICONERROR | MB_OK);
        throw ZQInstallerError::OperationAborted(kSource, __LINE__, message, L"Initialization aborted.");
      }
    }

    // Must come before the parts are added, since AddPart and AddPatch read the merged session's
    // database.
    if (OstraToolbox::IsWow64()) configuration.m_merged->ConvertTo64bitMSI();

    engine::ProgressLine(L"Start: Creating the ZQDistributionInfo object.");
    m_registration = std::make_unique<ZQDistributionInfo>();
    engine::ProgressLine(L"End: Creating the ZQDistributionInfo object.");

    engine::ProgressLine(L"Start: Calling ZQDistributionInfo methods.");
    m_registration->SetDistributionGUID(distribution.guid.c_str());
    m_registration->SetDistPackageGUID(distribution.packageGuid.c_str());
    std::wstring languages;
    // A forced language is registered alone; otherwise the whole list is joined with commas, so
    // 1033 and 1031 become "1033,1031".
    if (distribution.forced) {
      languages = Decimal(distribution.chosenLanguage);
    } else {
      for (LANGID language : distribution.languages) {
        if (!languages.empty()) languages += L",";
        languages += Decimal(language);
      }
    }
    m_registration->SetDistributionLanguage(languages.c_str());
    wchar_t version[20] = {};
    FormatVersionString(distribution.version, 4, version, 20);
    m_registration->SetDistributionVersion(version);
    m_registration->SetDistRoot(1, distribution.GetDistributionRoot(m_rootPath).c_str());
    // One character more than the size passed on, and zeroed, so the text stays terminated even
    // when a long path is cut off.
    wchar_t program[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const size_t rootLength = static_cast<size_t>(m_rootPath.GetLength());
    const bool underRoot = rootLength && _wcsnicmp(program, m_rootPath, rootLength) == 0;
    // Stored relative to the root when the program lies below it: root "D:\" has length 3, so
    // "D:\setup.exe" is recorded as "setup.exe". A program run from elsewhere keeps its full path.
    m_registration->SetExePath(underRoot ? program + rootLength : program);
    m_registration->SetTitle(distribution.title.c_str());
    engine::ProgressLine(L"End: Calling ZQDistributionInfo methods.");

    const CStringW logFile = m_application.GetLogFileName();
    // The added 1 is INSTALLLOGATTRIBUTES_APPEND: Windows Installer then adds to the log file this
    // process already writes instead of overwriting it.
    if (m_application.IsCostLogEnabled() && !logFile.IsEmpty())
      MsiEnableLogW(m_application.GetMsiLogMode(), logFile, m_application.GetLogFileOptions() | 1);
    // Windows Installer shows no windows of its own from here on.
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);

    CStringW validate;
    const bool validateSet = GetProperty(L"DOINSTALLVALIDATE", validate);
    // Only whether DOINSTALLVALIDATE is set counts here, not its value. Set, it selects MSI
    // costing unless the Ostra option was given; unset, MSI costing needs the MSI option. With
    // both options given, the property therefore decides: set means no switch, unset means MSI
    // costing.
    if ((validateSet && !m_application.IsCostOstraGiven()) || (!validateSet && m_application.IsCostMsiGiven()))
      UseMsiCosting(true);

    int highestVolume = 0;
    engine::ProgressLine(L"Start: Creating CPart objects.");
    for (size_t i = 0; CConfigInfo::PartInfo* info = configuration.GetPartInfo(i); ++i) {
      // Asked before each part, so an abort takes effect after the current part at the latest and
      // not at the end of the list.
      if (IsAborted())
        throw ZQInstallerError::OperationAborted(kSource, __LINE__, L"CDistribution::PopulateFromIniInfo",
                                                 L"Initialization aborted.");
      AddPart(info, false);
      // Ticks on indexes 0, 10, 20 and so on: 25 parts give three ticks.
      if (callback && i % 10 == 0) callback(context, 1);
      highestVolume = std::max(highestVolume, info->GetVolume());
    }
    engine::ProgressLine(L"End: Creating CPart objects.");

    for (size_t i = 0; CConfigInfo::PatchInfo* info = configuration.GetPatchInfo(i); ++i) {
      AddPatch(info);
      // A patch may lie on a volume beyond those of the parts, so it can raise the count too.
      highestVolume = std::max(highestVolume, info->volume);
    }

    // Runs after all parts are in, because the volume constructor searches them for labels.
    // Numbers run from 1 without gaps: with parts on volumes 1 and 3 only, volume 2 is still
    // created and needs a label in the distribution section, or the load fails. Without any
    // positive volume number the loop creates none.
    for (int number = 1; number <= highestVolume; ++number)
      m_volumes.emplace_back(static_cast<unsigned>(number), *this, distribution);
  } catch (...) {
    LogException(L"CDistribution::PopulateFromIniInfo");
    throw;
  }
}

// Codes, language and version come from the part, so it must run after population; path and volume
// come from the configuration entry.
void CDistribution::RecordPart(const CPart& part, CConfigInfo::PartInfo& info) {
  const std::wstring language = Decimal(part.GetLanguage());
  m_registration->AddPart(ZQDistPartInfo(part.GetProductCode().c_str(), part.GetPackageCode().c_str(),
                                         info.GetPath().c_str(), language.c_str(), part.GetProductVersion().c_str(), 0,
                                         info.GetVolume()));
}

// With baselineProvider true, info must really point to a KwemBaselinePartInfo, as the static_cast
// below does not check it. The registration object must already exist, which PopulateFromIniInfo
// sees to before its first call.
void CDistribution::AddPart(CConfigInfo::PartInfo* info, bool baselineProvider) {
  try {
    if (!m_registration)
      throw ZQInstallerError::PriorOperationRequired(kSource, __LINE__, L"CDistribution::PopulateFromIniFile",
                                                     L"CDistribution::AddPart", L"%1 must be called before calling %2");
    MsiSmartPtr<MsiDatabase> database = GetMergedSession()->GetActiveDatabase();
    // The parts' logged command lines mask these when they install, after
    // the package is closed: read them while it is open, so that the first
    // install does not open the whole package again for one value.
    GetQueryCache().GetProperty(database, L"MsiHiddenProperties");
    auto part = std::make_unique<CPart>();
    const bool populated = baselineProvider ? part->PopulateKwemBaseProviderPart(
                                                  database, this, static_cast<CConfigInfo::KwemBaselinePartInfo*>(info))
                                            : part->Populate(database, this, info);
    // The registration gets the entry whatever population reported.
    RecordPart(*part, *info);
    // The part is destroyed on this return: it stays in the registration but is in none of the
    // lists, so the lookups do not find it.
    if (!populated) return;
    // Taken before the move empties the unique_ptr. m_parts owns the part and both indexes hold
    // bare pointers to it, so a part removed from m_parts must leave them as well.
    CPart* kept = part.get();
    m_parts.push_back(std::move(part));
    m_partsByProductCode.emplace(kept->GetProductCode(), kept);
    // Several parts may share an upgrade code; they are kept in the order they were added, which
    // is the order FindPartByUpgradeCode counts in.
    m_partsByUpgradeCode[kept->GetUpgradeCode()].push_back(kept);
  } catch (...) {
    LogException(L"CDistribution::AddPart", L". ProductCode=" + (info ? info->GetProductCode() : L""));
    throw;
  }
}

void CDistribution::AddPatch(CConfigInfo::PatchInfo* info) {
  // Holds pointers into the strings of info->patchTargets, not copies, so those strings must stay
  // unchanged until the registration call below has returned.
  std::vector<const wchar_t*> targets;
  try {
    MsiSmartPtr<MsiDatabase> database = GetMergedSession()->GetActiveDatabase();
    auto patch = std::make_unique<CPatch>();
    patch->Populate(database, this, info);
    CPatch* kept = patch.get();
    m_patches.push_back(std::move(patch));
    for (const std::wstring& target : info->patchTargets) targets.push_back(target.c_str());
    m_registration->AddPatch(ZQDistPatchInfo(info->name.c_str(), info->productId.c_str(), info->productCode.c_str(),
                                             kept->GetPatchVersion().c_str(), info->patchCode.c_str(),
                                             info->type.c_str(), info->path.c_str(), static_cast<int>(targets.size()),
                                             targets.data(), info->volume));
  } catch (...) {
    // The handler also runs when info is null, hence the test before the product code is read.
    LogException(L"CDistribution::AddPatch", L". ProductCode=" + (info ? info->productCode : L""));
    throw;
  }
}

// Both values must match exactly, case included, and null is treated as empty text. The first
// match in loading order is returned; a miss throws, so callers never get null.
CPatch* CDistribution::FindPatchByProductIdAndCode(const wchar_t* productId, const wchar_t* productCode) const {
  const std::wstring id = productId ? productId : L"", code = productCode ? productCode : L"";
  for (const auto& patch : m_patches)
    if (patch->GetPatchInfo()->productId == id && patch->GetPatchInfo()->productCode == code) return patch.get();
  throw ZQInstallerError::ObjectNotFound(kSource, __LINE__, typeid(CPatch), L"ProductId, ProductCode",
                                         (id + L", " + code).c_str(), kLookupFailed);
}

CPart* CDistribution::FindPartByProductCode(const wchar_t* productCode) const {
  const std::wstring code = productCode ? productCode : L"";
  auto found = m_partsByProductCode.find(code);
  if (found == m_partsByProductCode.end())
    throw ZQInstallerError::ObjectNotFound(kSource, __LINE__, typeid(CPart), L"ProductCode", code.c_str(),
                                           kLookupFailed);
  return found->second;
}

// An unknown product code throws from the lookup, before any property is touched.
void CDistribution::SetPartProperty(const wchar_t* productCode, const wchar_t* name, const wchar_t* value) {
  FindPartByProductCode(productCode)->SetProperty(name, value);
}

// Returns null both for an unknown code and for an index past the last part, so a caller can count
// up from 0 until null to visit every part with that code.
CPart* CDistribution::FindPartByUpgradeCode(const wchar_t* upgradeCode, size_t index) const {
  auto found = m_partsByUpgradeCode.find(upgradeCode ? upgradeCode : L"");
  if (found == m_partsByUpgradeCode.end() || index >= found->second.size()) return nullptr;
  return found->second[index];
}

CBrokenDependency& CDistribution::GetBrokenDependency(size_t index) {
  if (index >= m_brokenDependencies.size())
    throw ZQInstallerError::ValueOutOfRange(kSource, __LINE__, L"BrokenDependency Index", static_cast<long>(index),
                                            nullptr);
  return m_brokenDependencies[index];
}

// Usable as soon as the root is stored, early in PopulateFromIniInfo, which calls it itself for
// the common products folder. The path returned ends in a backslash.
CStringW CDistribution::GetCurrentRootPath() {
  if (m_rootPath.IsEmpty())
    throw ZQInstallerError::PriorOperationRequired(kSource, __LINE__, L"CDistribution::PopulateFromIniFile",
                                                   L"CDistribution::GetCurrentRootPath",
                                                   L"%1 must be called before calling %2");
  return m_rootPath;
}

CStringW CDistribution::GetSystemVolumePath() {
  if (!m_systemVolume.IsEmpty()) return m_systemVolume;
  // The first call returns the size with the terminator, the second the length without it: for
  // "C:\Windows" 11, then 10. The resize thus drops the terminator from the string.
  const UINT length = GetWindowsDirectoryW(nullptr, 0);
  std::wstring windows(length, L'\0');
  windows.resize(GetWindowsDirectoryW(windows.data(), length));
  CStringW volume;
  if (GetVolumePath(windows.c_str(), volume)) {
    AddTrailingBackslash(volume);
    // Cached only on success. After a failure the member stays empty, the caller gets an empty
    // path and the next call tries again.
    m_systemVolume = volume;
  }
  return m_systemVolume;
}
