// The initialisation after loading: thirteen steps with their progress
// lines and an abort check after each; the properties, the detailed log,
// the core parts, the licences, the caching mode and the feature states.
#include <cwchar>
#include <string>

#include "config/page_config.h"
#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"
#include "logging/disable_rules.h"
#include "logging/settings_file.h"
#include "toolbox/app_errors.h"
#include "toolbox/digest.h"
#include "toolbox/ini_file.h"
#include "toolbox/os_services.h"

namespace {

constexpr int kFastStartupPage = 14;
constexpr int kLicensePage = 10, kOtherLicensePage = 11;
constexpr int kInsertTemporary = 7;  // MSIMODIFY_INSERT_TEMPORARY

// Properties that SetPropertyValues makes sure are listed in ZQPathsRequested.
const wchar_t* const kRequestedPaths[] = {L"ZQPRODUCTCACHEDIR", L"ZQPUBAPPDATADIR", L"GXDETECTED",    L"GXDETECTED64",
                                          L"PALLUMDETECTED",    L"DORVDETECTED",    L"ZQPMDETECTED64"};

void LogException(const wchar_t* function) {
  engine::LogLine(config::kLogError, std::wstring(L"Error: Exception in function ") + function);
}

// Logged as information and not as an error, because the callers swallow the exception and the
// initialisation goes on.
void LogSystemWideFailure(const wchar_t* function) {
  engine::LogLine(config::kLogInfo, std::wstring(L"Error: System Wide Logging Exception in ") + function);
}

struct Step {
  const wchar_t* name;
  void (CDistribution::*run)();
};

// Run from top to bottom, and the order matters. UpdateSystemWideLoggingInInitialization reads
// properties that SetPropertyValues may just have set from the configuration or the command line,
// and ProcessMiscellaneousTasks comes last because it logs the feature states the earlier steps
// leave behind.
const Step kSteps[] = {
    {L"StartMSIService", &CDistribution::StartMSIService},
    {L"SetPropertyValues", &CDistribution::SetPropertyValues},
    {L"UpdateSystemWideLoggingInInitialization", &CDistribution::UpdateSystemWideLoggingInInitialization},
    {L"ResolveCoreParts", &CDistribution::ResolveCoreParts},
    {L"RunCostingActions", &CDistribution::RunCostingActions},
    {L"ValidateZQPathDirAndSysFolderProps", &CDistribution::ValidateZQPathDirAndSysFolderProps},
    {L"ValidateFeatureTree", &CDistribution::ValidateFeatureTree},
    {L"PopulateZqDependencyInfo", &CDistribution::PopulateZqDependencyInfo},
    {L"PopulateZqMissingSoftDependencyInfo", &CDistribution::PopulateZqMissingSoftDependencyInfo},
    {L"SetInitialInstallLevel", &CDistribution::SetInitialInstallLevel},
    {L"ResolveDependencies", &CDistribution::ResolveDependencies},
    {L"FindBrokenDependencies", &CDistribution::FindBrokenDependencies},
    {L"ProcessMiscellaneousTasks", &CDistribution::ProcessMiscellaneousTasks},
};

// The costing step is logged as a method entered and left.
void StepLine(const wchar_t* step, bool end) {
  // Compared with the name in kSteps, so a rename there has to be made here too, or the costing
  // step falls back to the "Start: Calling method" form.
  const bool costing = wcscmp(step, L"RunCostingActions") == 0;
  std::wstring text = costing ? (end ? L"Exiting method " : L"Entering method ")
                              : (end ? L"End: Calling method " : L"Start: Calling method ");
  text += step;
  text += L".";
  engine::ProgressLine(text.c_str());
}

// The numbers are the Windows Installer's INSTALLSTATE values. Others, such as
// INSTALLSTATE_UNKNOWN (-1), give an empty text.
const wchar_t* FeatureStateName(int state) {
  switch (state) {
    case 1: return L"removed";
    case 2: return L"absent";
    case 3: return L"local";
    case 4: return L"source";
    case 5: return L"default";
    default: return L"";
  }
}

// Null when the configuration lacks the page or the page is not a licence dialog; AssignEulas
// allows for both.
CConfigInfo::LicenseDialogInfo* LicensePage(CConfigInfo& configuration, int page) {
  CConfigInfo::DialogInfo* info = nullptr;
  if (!configuration.GetDialogInfo(page, info)) return nullptr;
  return dynamic_cast<CConfigInfo::LicenseDialogInfo*>(info);
}

}  // namespace

// The callback receives progress amounts, not totals: 4 at the start, 1 for each of the thirteen
// steps and 3 at the end, 20 for a complete run. Changing the number of steps changes that sum.
void CDistribution::Initialize(engine::ProgressCallback callback, void* context) {
  try {
    engine::ProgressLine(L"Entering CDistribution::Initialize.");
    const std::wstring specFile = m_initHost->GetSpecFileToGenerate();
    if (!specFile.empty()) {
      wchar_t name[MAX_PATH] = {};
      // The zeroed buffer and the limit of MAX_PATH - 1 keep the copy terminated; a longer path is
      // cut at 259 characters.
      wcsncpy(name, specFile.c_str(), MAX_PATH - 1);
      m_initHost->CreateOutputSpecFile(name);
    }
    if (callback) callback(context, 4);

    for (const Step& step : kSteps) {
      StepLine(step.name, false);
      (this->*step.run)();
      if (callback) callback(context, 1);
      // Checked after the callback, so an abort requested there takes effect before the next step
      // starts. The aborted step gets no end line in the log.
      if (IsAborted())
        throw ZQInstallerError::OperationAborted(__FILE__, __LINE__, L"CDistribution::Initialize",
                                                 L"Initialization aborted.");
      StepLine(step.name, true);
    }

    // Stays true unless the configuration has the fast-startup page and its checkbox default says
    // otherwise.
    bool defaultState = true;
    CConfigInfo::DialogInfo* page = nullptr;
    if (m_config && m_config->GetDialogInfo(kFastStartupPage, page))
      if (auto* fastStartup = dynamic_cast<CConfigInfo::WinFastStartupDialogInfo*>(page))
        defaultState = fastStartup->checkboxDefaultState;
    m_fastStartup.Initialize(m_initHost->IsFastStartupPageShown(), defaultState, IsRunningInSuite());
    if (callback) callback(context, 3);

    engine::ProgressLine(L"Exiting CDistribution::Initialize.");
    m_initHost->SetDetailedLogInitializationEndTime(OstraToolbox::GetCurrentTimeString());
  } catch (...) {
    // Leaves a trace in the log, then passes the same exception on to the caller.
    LogException(L"CDistribution::Initialize");
    throw;
  }
}

// Sets properties in layers, a later one overwriting an earlier one of the same name: each part's
// own, the merged ones, then the command line's. Registry values for the logging rules come last
// but only fill gaps.
void CDistribution::SetPropertyValues() {
  CConfigInfo& configuration = GetConfiguration();
  for (const auto& part : m_parts) {
    CConfigInfo::PartInfo* info = configuration.FindPartInfo(part->GetPartInfo()->GetName().c_str());
    // A part the configuration does not describe is passed over and gets no properties from it.
    if (!info) continue;
    for (const auto& [name, value] : info->GetProperties())
      SetPartProperty(part->GetProductCode().c_str(), name.c_str(), value.c_str());
  }
  for (const auto& [name, value] : configuration.m_distribution->mergedProperties)
    SetProperty(name.c_str(), value.c_str());
  // After the configuration's: the command line's values win.
  for (const auto& [name, value] : m_initHost->GetCommandLineProperties()) SetProperty(name, value);

  for (const OstraToolbox::DisableRule& rule : OstraToolbox::DisableRule::GetBuiltInRules()) {
    if (!rule.IsRegistryReadWriteEnabled()) continue;
    const std::wstring property = rule.GetPropertyName();
    CStringW current;
    GetProperty(property.c_str(), current);
    // A value already set by the configuration or the command line wins; the registry is asked
    // only when the property is still empty.
    if (!current.IsEmpty()) continue;
    const std::wstring stored = rule.ReadRegistryValue();
    if (!stored.empty()) SetProperty(property.c_str(), stored.c_str());
  }

  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  if (!database->TableExists(L"ZQPathsRequested") || !database->TableExists(L"ZQPathsDir")) return;
  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT `Property_` FROM `ZQPathsRequested` WHERE `Property_`=?");
  for (const wchar_t* name : kRequestedPaths) {
    MsiSmartPtr<MsiRecord> parameter = engine::Parameter(name);
    view->Execute(parameter);
    // The view is executed anew for each name, and only a name it does not find is inserted, so no
    // row is doubled. Temporary rows are not persisted in the database.
    if (!view->Fetch()) view->Modify(kInsertTemporary, parameter);
  }
}

void CDistribution::UpdateSystemWideLoggingInInitialization() {
  try {
    m_initHost->SetDetailedLogPathItemValue();
    CStringW value;
    const wchar_t* type = L"ZQ";
    // The comma runs GetProperty first and then tests what it stored in value. The order of the
    // tests is the precedence: with both properties set the type is KVX, with neither it stays ZQ.
    if (GetProperty(L"ZQKVXBUILTDIST", value), !value.IsEmpty())
      type = L"KVX";
    else if (GetProperty(L"ZQOEMBUILTDIST", value), !value.IsEmpty())
      type = L"OEM";
    m_initHost->SetDetailedLogDistTypeItemValue(type);
    const wchar_t* launchedBy = L"User";
    // Maintenance mode is tested first, so it wins when the suite's property is set as well.
    if (GetProperty(L"ZQRUNNINGINMAINTENANCEMODE", value), !value.IsEmpty())
      launchedBy = L"OstraUninstaller";
    else if (GetProperty(L"ZQRUNNINGINOSTRASUITE", value), !value.IsEmpty())
      launchedBy = L"OstraSuite";
    m_initHost->SetDetailedLogLaunchedByItemValue(launchedBy);
  } catch (...) {
    // A failure in the detailed log must not stop the initialisation, so nothing is rethrown here.
    LogSystemWideFailure(L"CDistribution::UpdateSystemWideLoggingInInitialization");
  }
}

void CDistribution::UpdateSystemWideLoggingWithFeatures() {
  try {
    for (CFeature* feature = m_featureTree.GetNextFeature(nullptr); feature;
         feature = m_featureTree.GetNextFeature(feature)) {
      if (feature->IsFakeFeature(3) || feature->IsFakeFeature(2)) continue;
      const int current = feature->GetCurrentState(), action = feature->GetActionState();
      // Only features about to change are written. One that is local now and has the action absent
      // gives "local" and "absent"; local with the action local is left out.
      if (current == action) continue;
      m_initHost->SetDetailedLogFeatureItem(feature->GetKey().c_str(), feature->GetTitle().c_str(),
                                            FeatureStateName(current), FeatureStateName(action));
    }
  } catch (...) {
    LogSystemWideFailure(L"CDistribution::UpdateSystemWideLoggingWithFeatures");
  }
}

// Conflicts of all parts and patches are gathered in one list before anything is thrown, so a
// single error names them together.
void CDistribution::ResolveCoreParts() {
  std::vector<CStringW> conflicts;
  for (const auto& part : m_parts) part->ResolveCoreParts(this, conflicts);
  for (const auto& patch : m_patches) patch->ResolveCoreParts(this, conflicts);
  if (!conflicts.empty()) throw ZQInstallerError::MultipleCoreParts(__FILE__, __LINE__, conflicts, nullptr);
}

void CDistribution::ProcessMiscellaneousTasks() {
  ReadHideDialogConditions();
  AssignEulas();
  DetermineProductCacheMode();
  LogFeatureStates();
}

// Ties each licence to the part or patch it belongs to, leaving out those the command line
// disabled with a matching checksum. Either page pointer may be null.
void CDistribution::AssignEulas() {
  CConfigInfo& configuration = GetConfiguration();
  const CConfigInfo::LicenseDialogInfo* pages[] = {LicensePage(configuration, kLicensePage),
                                                   LicensePage(configuration, kOtherLicensePage)};
  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  if (!database->TableExists(L"ZQEULAProduct")) {
    // Set before the user interface level is looked at, so the flag is right for silent runs too.
    m_licensesNotTiedToParts = true;
    return;
  }
  const int uiLevel = model::Application().GetUILevel();
  // At these levels no licence is added to a part or patch.
  if (uiLevel == 0 || uiLevel == 1 || uiLevel == 32) return;

  // The checksum file is named in the id file and looked for in the same folder. If anything fails
  // on the way, the pointer stays null and the lambda below then disables no licence.
  std::unique_ptr<OstraToolbox::ChecksumXml> checksums;
  try {
    const std::wstring idFile = configuration.m_distribution->GetIdFilePath();
    OstraToolbox::IniFile file(idFile.c_str());
    OstraToolbox::IniFile::Section section;
    file.GetSection(L"Volume Id", section);
    std::wstring name;
    section.GetValue(L"MD5ChecksumFile", name);
    OstraToolbox::StrictPath path(idFile.c_str());
    path.GetParentDirectory();
    path.Append(name.c_str(), 0);
    checksums = std::make_unique<OstraToolbox::ChecksumXml>(path);
  } catch (...) {
    checksums.reset();
  }

  // True when the command line disabled the licence with the checksum its
  // text file has in the distribution's checksum file.
  const CStringW root = GetCurrentRootPath();
  auto disabled = [&](const std::wstring& licence) {
    CStringW expected;
    if (!m_initHost->GetDisabledEulaChecksum(licence.c_str(), expected)) return false;
    std::wstring textFile;
    // The first page that knows a file for the licence supplies it; the second is asked only while
    // the name is still empty.
    for (const auto* page : pages)
      if (page && textFile.empty()) textFile = page->FindLicenseFile(licence);
    if (textFile.empty() || !checksums) return false;
    const size_t rootLength = static_cast<size_t>(root.GetLength());
    if (rootLength && _wcsnicmp(textFile.c_str(), root, rootLength) == 0) textFile.erase(0, rootLength);
    return checksums->CompareWithStored(OstraToolbox::StrictPath(textFile.c_str()), expected.GetString()) == 0;
  };

  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT `Eula`, `ProductCode` FROM `ZQEULAProduct`");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring licence = row->GetStringValue(1).c_str();
    const std::wstring productCode = row->GetStringValue(2).c_str();
    if (!disabled(licence)) FindPartByProductCode(productCode.c_str())->GetLicenses().push_back(licence);
  }
  // The patches' table is optional; without it only the parts have received licences.
  if (!database->TableExists(L"ZQEULAPatch")) return;
  view = database->OpenView(L"SELECT `Eula`, `ProductId`, `ProductCode` FROM `ZQEULAPatch`");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring licence = row->GetStringValue(1).c_str();
    const std::wstring productId = row->GetStringValue(2).c_str();
    const std::wstring productCode = row->GetStringValue(3).c_str();
    if (!disabled(licence))
      FindPatchByProductIdAndCode(productId.c_str(), productCode.c_str())->GetLicenses().push_back(licence);
  }
}

// Works out the mode in three stages: the /installCache option or else the stored setting, then
// the replacement of 3, then the override by /cacheProductInstallers.
void CDistribution::DetermineProductCacheMode() {
  CStringW folder;
  GetProperty(L"ZQPUBAPPDATADIR", folder);
  OstraInstallerSettings settings(folder);
  int mode = 0;
  switch (m_initHost->GetInstallCacheOption()) {
    case engine::IInitHost::kInstallCacheEnable:
      // Enable and disable are also stored and so become the setting that later runs read; the
      // once option below uses 2 for this run without storing it.
      mode = 2;
      settings.SetCacheProductsAtInstall(2);
      break;
    case engine::IInitHost::kInstallCacheDisable:
      mode = 3;
      settings.SetCacheProductsAtInstall(3);
      break;
    case engine::IInitHost::kInstallCacheOnce:
      mode = 2;
      break;
    default:
      mode = settings.GetCacheProductsAtInstall();
      break;
  }
  // Mode 3 never reaches m_productCacheMode. With /installCache disable, 3 is stored, but the run
  // uses 1 if a client ADE is detected and 0 if not.
  if (mode == 3) mode = IsClientAdeDetected() ? 1 : 0;
  // Applied last, so it beats both the option and the stored setting; -1 leaves the mode as it is.
  // The stored setting is not touched.
  const int forced = m_initHost->GetCacheProductInstallers();
  if (forced == 1)
    mode = 2;
  else if (forced == 0)
    mode = 0;
  m_productCacheMode = mode;
}

// Asks three sources in turn and stops at the first that says yes: the property, the registry,
// then the detection properties.
bool CDistribution::IsClientAdeDetected() {
  CStringW value;
  GetProperty(L"ZQKvxClientADE", value);
  // "0" counts as no answer, not as a refusal: the search goes on with the registry.
  if (!value.IsEmpty() && value != L"0") return true;

  HKEY environments = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Common\\Installer\\KVX\\ClientADEs", 0, KEY_READ,
                    &environments) == ERROR_SUCCESS) {
    bool found = false;
    wchar_t name[256] = {};
    DWORD length = 256;
    HKEY first = nullptr;
    // Only the first subkey, index 0, is examined.
    if (RegEnumKeyExW(environments, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        RegOpenKeyExW(environments, name, 0, KEY_READ, &first) == ERROR_SUCCESS) {
      DWORD type = 0;
      // Asks for the type alone, without a data buffer: a ProductCode of type REG_SZ is enough,
      // whatever its text.
      found = RegQueryValueExW(first, L"ProductCode", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
              type == REG_SZ;
      RegCloseKey(first);
    }
    // Closed before the result is acted on, so both ways out release the key.
    RegCloseKey(environments);
    if (found) return true;
  }

  for (const wchar_t* property : {L"GXDETECTED", L"GXDETECTED64", L"DORVDETECTED", L"PALLUMDETECTED"}) {
    GetProperty(property, value);
    if (value.CompareNoCase(L"YES") == 0) return true;
  }
  return false;
}

void CDistribution::LogFeatureStates() {
  // Without /costlog the walk over the feature tree is skipped altogether.
  if (!m_initHost->IsCostLogGiven()) return;
  auto line = [](const std::wstring& text) { engine::LogLine(config::kLogInfo, text); };
  line(std::wstring(L"***Start: Feature States*** ") + OstraToolbox::GetCurrentTimeString());
  for (CFeature* feature = m_featureTree.GetNextFeature(nullptr); feature;
       feature = m_featureTree.GetNextFeature(feature)) {
    line(feature->GetKey());
    line(std::wstring(L"\t\t\tCurrent State: ") + ZQInstallerError::GetInstallStateName(feature->GetCurrentState()));
    line(std::wstring(L"\t\t\tAction State: ") + ZQInstallerError::GetInstallStateName(feature->GetActionState()));
  }
  line(std::wstring(L"***End: Feature States*** ") + OstraToolbox::GetCurrentTimeString());
}
