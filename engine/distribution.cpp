/*
 * Gives the rest of the program its access to the merged package: properties, target folders,
 * feature states and table rows all go through GetMergedSession, which throws until the
 * configuration and its merged package are in place. On top of that sit flags read once and
 * cached, lookups of properties tied to a product, the walk over other vendors' dependencies, and
 * the certificate settings kept in the registry. Certificate texts load on first request, with
 * m_certValueName doubling as the mark that they are loaded. An event shared by Abort and
 * IsAborted carries cancellation.
 */
#include "engine/distribution.h"

#include <cwchar>

#include "engine/errors.h"
#include "engine/internal.h"
#include "logging/autoplay.h"
#include "model/feature_rows.h"
#include "toolbox/app_utils.h"
#include "toolbox/file_primitives.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"

namespace engine {

void LogLine(unsigned level, const std::wstring& text) { WriteApplicationLog(level, 0, (text + L"\r\n").c_str()); }

void ProgressLine(const wchar_t* text) {
  LogLine(config::kLogInfo, std::wstring(L"***Progress Info*** ") + text + L" " + OstraToolbox::GetCurrentTimeString());
}

CStringW LoadText(UINT id) {
  std::wstring text;
  CConfigInfo::LoadResourceString(CurrentResourceModule(), id, text);
  return text.c_str();
}

// A one-field record for the question mark of a query. Null becomes an empty string, so binding
// always has a value.
MsiSmartPtr<MsiRecord> Parameter(const wchar_t* value) {
  MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
  record->SetString(1, value ? value : L"");
  return record;
}

}  // namespace engine

namespace {

constexpr const wchar_t* kInstallerKey = L"SOFTWARE\\Tervain\\Common\\Installer";

// A tri-state cache: -1 until read, then 0 or 1 for good.
bool Cached(int& cache, bool (*read)(CDistribution&), CDistribution& distribution) {
  // If the read throws, for instance because no session exists yet, the cache stays at -1 and the
  // next call tries again. Once stored, the flag no longer follows changes to the property.
  if (cache < 0) cache = read(distribution) ? 1 : 0;
  return cache == 1;
}

}  // namespace

CDistribution::CDistribution(engine::IEngineApplication& application)
    : m_application(application), m_featureTree(this) {
  // Manual reset: once set, the abort event stays set, so every later check and every waiting
  // thread sees it.
  m_abortEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Automatic reset: one signal releases one wait and is then used up, so an old reply does not
  // answer the next question.
  m_replyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CDistribution::~CDistribution() {
  // m_parts owns the parts while both maps hold bare pointers to them, so the maps are emptied
  // together with it.
  m_parts.clear();
  m_partsByProductCode.clear();
  m_partsByUpgradeCode.clear();
  if (m_abortEvent) CloseHandle(m_abortEvent);
  if (m_replyEvent) CloseHandle(m_replyEvent);
  // In a suite the suite's own installer owns the AutoPlay suppression.
  // Only what the run already learnt counts: a package that never opened
  // is not opened again while the program ends.
  if (m_inSuite != 1) OstraAutoPlay::Shutdown();
  m_registration.reset();
}

// ---- Session and properties ----

CConfigInfo& CDistribution::GetConfiguration() {
  if (!m_config)
    throw ZQInstallerError::PriorOperationRequired("Distribution", __LINE__, L"CDistribution::PopulateFromIniInfo",
                                                   L"CDistribution::GetConfiguration",
                                                   L"%1 must be called before calling %2");
  return *m_config;
}

// Every session, property and database access in this file depends on this check and passes its
// exception on to the caller.
MsiSmartPtr<MsiSession> CDistribution::GetMergedSession() const {
  if (!m_config || !m_config->m_merged)
    throw ZQInstallerError::PriorOperationRequired("Distribution", __LINE__, L"CDistribution::PopulateFromIniInfo",
                                                   L"CDistribution::GetMergedSession",
                                                   L"%1 must be called before calling %2");
  return m_config->m_merged->GetSession();
}

MsiSmartPtr<MsiDatabase> CDistribution::GetMergedDatabase() {
  // The session first: it carries the language transform and merged properties.
  return GetMergedSession()->GetActiveDatabase();
}

// False means empty as well as undefined, since Windows Installer does not tell the two apart. The
// value is overwritten in either case.
bool CDistribution::GetProperty(const wchar_t* name, CStringW& value) const {
  value = GetMergedSession()->GetProperty(name).c_str();
  return !value.IsEmpty();
}

bool CDistribution::GetTargetPath(const wchar_t* directory, CStringW& path) const {
  path = GetMergedSession()->GetTargetPath(directory).c_str();
  return !path.IsEmpty();
}

void CDistribution::SetProperty(const wchar_t* name, const wchar_t* value) {
  GetMergedSession()->SetProperty(name, value);
}

void CDistribution::SetTargetPath(const wchar_t* directory, const wchar_t* path) {
  GetMergedSession()->SetTargetPath(directory, path);
}

// Applies a level to the feature tree only when needed: the level is new, a feature has changed
// since, or it was never applied. With `keepStates` the level is recorded but the features stay as
// they are. After a new level 100 with `keepStates`, m_levelApplied is false, so a later call with
// 100 and without `keepStates` still applies it.
void CDistribution::SetInstallLevel(int level, bool keepStates, bool sessionAlreadySet) {
  // `sessionAlreadySet` skips only the session's side; the recorded level and the tree are still
  // brought up to date.
  if (!sessionAlreadySet) {
    MsiSmartPtr<MsiSession> session = GetMergedSession();
    session->SetProperty(L"INSTALLLEVEL", level);
    session->SetInstallLevel(level);
  }
  if (level != m_installLevel || m_featureTree.HasChangedFeatures()) m_levelApplied = false;
  m_installLevel = level;
  if (keepStates || m_levelApplied) return;
  if (CFeature* root = m_featureTree.GetRoot()) root->ApplyInstallLevel(level);
  m_levelApplied = true;
}

void CDistribution::RequestUpdateService() {
  SetProperty(L"UPDATESERVICEREQUESTED", L"1");
  m_updateServiceRequested = true;
}

void CDistribution::ApplyFeatureStatesToSession() {
  MsiSmartPtr<MsiSession> session = GetMergedSession();
  // Null asks for the first feature and a null answer ends the walk. Only MsiInstallerError is
  // swallowed for a feature; any other exception ends the walk and reaches the caller.
  for (CFeature* f = m_featureTree.GetNextFeature(nullptr); f; f = m_featureTree.GetNextFeature(f)) {
    try {
      session->SetFeatureState(f->GetKey().c_str(), f->GetActionState());
    } catch (const MsiInstallerError&) {
      // One feature the session refuses does not stop the others.
    }
  }
}

// Returns 0 without the table or a row for the property, 2 when the row's Attributes has the bit
// of value 2, otherwise 1. Attributes 6 gives 2, while 5 or an empty field gives 1.
int CDistribution::GetPathsDefinitionAttributes(const wchar_t* property) {
  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  if (!database->TableExists(L"ZQPathsDefinition")) return 0;
  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT `Attributes` FROM `ZQPathsDefinition` WHERE `Property` = ?");
  view->Execute(engine::Parameter(property));
  MsiSmartPtr<MsiRecord> row = view->Fetch();
  if (!row) return 0;
  return (row->GetIntegerOrDefault(1, 0) & 2) ? 2 : 1;
}

// ---- Cached flags ----

bool CDistribution::IsKvxBuilt() {
  // Any text at all counts as true, even "0"; only an empty or undefined property is false.
  return Cached(
      m_kvxBuilt,
      [](CDistribution& d) {
        CStringW value;
        return d.GetProperty(L"ZQKVXBUILTDIST", value);
      },
      *this);
}

bool CDistribution::IsOemBuilt() {
  return Cached(
      m_oemBuilt,
      [](CDistribution& d) {
        CStringW value;
        return d.GetProperty(L"ZQOEMBUILTDIST", value);
      },
      *this);
}

bool CDistribution::IsRunningInSuite() {
  return Cached(
      m_inSuite,
      [](CDistribution& d) {
        CStringW value;
        const bool inSuite = d.GetProperty(L"ZQRUNNINGINOSTRASUITE", value);
        // Reading the flag also fills the suite version, so GetSuiteVersion is empty until this
        // method has run once. The lookup's result is ignored because the version may be missing.
        d.GetProperty(L"ZQOSTRASUITEVERSION", d.m_suiteVersion);
        return inSuite;
      },
      *this);
}

bool CDistribution::IsPmDetected64() {
  return Cached(
      m_pmDetected64,
      [](CDistribution& d) {
        CStringW value;
        d.GetProperty(L"ZQPMDETECTED64", value);
        // Unlike the other flags this one needs the exact text YES in capitals; any other value is
        // false.
        return value == L"YES";
      },
      *this);
}

// ---- Per-product properties ----

MsiSmartPtr<MsiView> CDistribution::ProductProperties(const CPart* part, MsiSmartPtr<MsiDatabase>& database) {
  // Without a part, such as when a part has no core part, or without the table, the view is null
  // and callers treat that as no properties. `database` is handed back because the callers read
  // the property values from the same object.
  if (!part) return MsiSmartPtr<MsiView>();
  database = GetMergedDatabase();
  if (!database->TableExists(L"ZQPropertyProduct")) return MsiSmartPtr<MsiView>();
  // The ProductCode comes from setup.ini: bound, never pasted into the query.
  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT `Property_` FROM `ZQPropertyProduct` WHERE `ProductCode`=?");
  view->Execute(engine::Parameter(part->GetProductCode().c_str()));
  return view;
}

void CDistribution::ApplyPropertyProductFlags(const CPart& part, bool useCorePart, int& exclusivity,
                                              bool& hideFromSummary) {
  // Both outputs get their defaults before the lookup, so they are valid even when there is no
  // view.
  exclusivity = 1;
  hideFromSummary = false;
  MsiSmartPtr<MsiDatabase> database;
  MsiSmartPtr<MsiView> view = ProductProperties(useCorePart ? part.GetCorePart() : &part, database);
  if (!view) return;
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring name = row->GetStringValue(1).c_str();
    // A property that is listed but empty has no effect.
    if (database->GetPropertyValue(name.c_str()).c_str()[0] == 0) continue;
    // Names are matched by their beginning, so any suffix is accepted. If a product lists both a
    // 32-bit and a 64-bit property with values, the row fetched last decides.
    if (name.rfind(L"ZQPROD32BITOSEXC", 0) == 0)
      exclusivity = 2;
    else if (name.rfind(L"ZQPROD64BITOSEXC", 0) == 0)
      exclusivity = 3;
    else if (name.rfind(L"ZQHIDEFROMSUMMARYDIALOG", 0) == 0)
      hideFromSummary = true;
  }
}

bool CDistribution::FindProductPropertyValue(const CPart& part, bool useCorePart, const wchar_t* prefix,
                                             std::wstring& value) {
  MsiSmartPtr<MsiDatabase> database;
  MsiSmartPtr<MsiView> view = ProductProperties(useCorePart ? part.GetCorePart() : &part, database);
  if (!view) return false;
  // The dot belongs to the match: prefix "ABC" finds "ABC.1" but neither "ABC" nor "ABCD.1".
  const std::wstring wanted = std::wstring(prefix) + L".";
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring name = row->GetStringValue(1).c_str();
    if (name.rfind(wanted, 0) != 0) continue;
    const std::wstring found = database->GetPropertyValue(name.c_str()).c_str();
    // An empty property does not end the search; a later row with the same prefix may still supply
    // the value. When none does, `value` is left untouched.
    if (found.empty()) continue;
    value = found;
    return true;
  }
  return false;
}

bool CDistribution::IsPackageManagerName(const wchar_t* text) {
  return text && (wcscmp(text, L"ZQPackageManager") == 0 || wcscmp(text, L"ZQPackageManagerEx") == 0);
}

// ---- Features ----

bool CDistribution::IsFeatureDisplayed(const CFeature& feature, int* display) {
  return model::IsFeatureDisplayedByRows(GetMergedDatabase(), GetQueryCache(), feature, display);
}

bool CDistribution::IsFeatureDisabledByKvx(const CFeature& feature) {
  // The flag comes first, so packages not built that way skip the row queries altogether.
  if (!IsKvxBuilt()) return false;
  MsiSmartPtr<MsiSession> session = GetMergedSession();
  return model::IsFeatureDisabledByKvxRows(GetMergedDatabase(), GetQueryCache(), *session, feature);
}

// Turns the tree's ObjectNotFound into null for callers that expect a key may be missing. Other
// exceptions still pass through.
CFeature* CDistribution::FindFeature(const wchar_t* key) {
  try {
    return m_featureTree.FindFeature(key);
  } catch (const ZQInstallerError::ObjectNotFound&) {
    return nullptr;
  }
}

// A result of -1 survives later rows that are met, but an unmet row replaces it and ends the walk.
// Condition results 1, -1, 1 return -1; results -1, 0 return 0. `requiredMissing` speaks only for
// the row the walk ended on.
int CDistribution::LogUnsatisfiedDependencies(bool& requiredMissing) {
  requiredMissing = false;
  int result = 1;
  for (auto row = m_thirdPartyRows.begin(); row != m_thirdPartyRows.end() && result != 0; ++row) {
    // Windows Installer numbers absent as 2, local as 3 and source as 4, so this skips rows
    // without a feature and features that are being removed, only advertised or have no valid
    // action.
    if (!row->GetFeature() || row->GetFeature()->GetActionState() <= INSTALLSTATE_ABSENT) continue;
    if (row->GetConditionResult() == -1) {
      result = -1;
      continue;
    }
    if (row->GetConditionResult() != 0) continue;
    // The bit of value 4 marks a dependency as optional, which turns the logged error into a
    // warning.
    const bool optional = (row->GetAttributes() & 4) != 0;
    if (!optional) requiredMissing = true;
    const std::wstring text = std::wstring(optional ? L"Warning: Unsatisfied Optional Dependency: "
                                                    : L"Error: Unsatisfied Required Dependency: ") +
                              L"\r\n" + row->GetName() + L"\r\n" + row->GetInfo() + L"\r\n";
    WriteApplicationLog(optional ? 4 : config::kLogError, 80, text.c_str());
    result = 0;
  }
  return result;
}

// ---- Certificate settings ----

bool CDistribution::LoadCertificateSettings() {
  CStringW owner;
  // ZQCERTIFICATEINCLUDED wins over the OEM property. Its value matters only by not being empty,
  // as the owner is then fixed to ZQ; the OEM property's value is itself the owner's name.
  if (GetProperty(L"ZQCERTIFICATEINCLUDED", owner)) {
    owner = L"ZQ";
    m_certIncludedProperty = L"ZQCERTIFICATEINCLUDED";
  } else {
    GetProperty(L"OEMCERTIFICATEINCLUDED", owner);
    m_certIncludedProperty = L"OEMCERTIFICATEINCLUDED";
  }
  // m_certValueName is still empty here, so the next request looks the properties up again.
  if (owner.IsEmpty()) return false;
  // An OEM value of "Acme" gives the registry value name "AlwaysTrustAcme".
  m_certValueName = L"AlwaysTrust" + owner;
  if (owner == L"ZQ") {
    m_certInstallProperty = L"ZQINSTALLCERTIFICATE";
    m_certExplanation = engine::LoadText(199);
    m_certTitleId = 198;
    return true;
  }
  m_certInstallProperty = L"OEMINSTALLCERTIFICATE";
  m_certTitleId = 5014;
  CStringW company;
  if (!GetProperty(L"OEMCOMPANYNAME", company)) company = owner;
  // Texts 5017 and 5016 serve as format patterns with the company name as their only argument, so
  // a changed or translated text must keep to one string placeholder.
  m_certOemTitle.Format(engine::LoadText(5017), company.GetString());
  m_certExplanation.Format(engine::LoadText(5016), company.GetString());
  return true;
}

// Returns 0 when the package includes no certificate.
UINT CDistribution::GetCertificateTitleId() {
  if (m_certValueName.IsEmpty()) LoadCertificateSettings();
  return m_certTitleId;
}

// False means only that no certificate is included. An unknown index returns true and leaves
// `text` as it was, and the OEM title is empty for a ZQ certificate because only the OEM branch
// fills it.
bool CDistribution::GetCertificateString(int which, CStringW& text) {
  if (m_certValueName.IsEmpty() && !LoadCertificateSettings()) return false;
  switch (which) {
    case kCertValueName:
      text = m_certValueName;
      break;
    case kCertInstallProperty:
      text = m_certInstallProperty;
      break;
    case kCertIncludedProperty:
      text = m_certIncludedProperty;
      break;
    case kCertOemTitle:
      text = m_certOemTitle;
      break;
    case kCertExplanation:
      text = m_certExplanation;
      break;
    default:
      break;
  }
  return true;
}

// When reading, `text` receives the value and is emptied first; when writing, it supplies the
// value, and an empty text deletes it. Without certificate settings the call returns false before
// touching the registry or `text`.
bool CDistribution::AccessAlwaysTrustSetting(bool read, CStringW& text) {
  CStringW valueName;
  if (!GetCertificateString(kCertValueName, valueName)) return false;
  HKEY key = nullptr;
  if (read) {
    text.Empty();
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // 2048 bytes of UTF-16 text; one more character keeps it terminated.
    wchar_t buffer[1025] = {};
    DWORD type = 0, bytes = 2048;
    // A value longer than 2048 bytes makes the query fail, so it is reported as unreadable rather
    // than cut short.
    const LONG result = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    // An expandable string is accepted too, but its environment variables are returned as written,
    // not filled in.
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    text = buffer;
    return true;
  }
  // Creates the key when it is missing. Writing under HKEY_LOCAL_MACHINE normally needs
  // administrator rights, so a refusal here is an ordinary outcome.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstallerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  LONG result;
  if (!text.IsEmpty()) {
    // Counted in UTF-16 units, the terminator included.
    const DWORD bytes = static_cast<DWORD>((text.GetLength() + 1) * 2);
    result = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()), bytes);
  } else {
    result = RegDeleteValueW(key, valueName);
    // A value that is already gone is what the caller wanted, so clearing the setting twice
    // succeeds both times.
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

// ---- Abort and other accessors ----

void CDistribution::Abort() { SetEvent(m_abortEvent); }

// A timeout of zero only looks at the event and never blocks, and looking does not clear it, so
// this can be asked as often as needed.
bool CDistribution::IsAborted() const { return WaitForSingleObject(m_abortEvent, 0) == WAIT_OBJECT_0; }

void CDistribution::AddLicenseChecksum(const wchar_t* name, const wchar_t* checksum) {
  // The first checksum stored for a name stays; emplace ignores later ones for the same name.
  m_licenseChecksums.emplace(name ? name : L"", checksum ? checksum : L"");
}

void CDistribution::GetHideDialogCondition(int page, CStringW& text) const {
  // Emptied first, so a page without a condition yields an empty text instead of the caller's old
  // one.
  text.Empty();
  if (auto found = m_hideConditions.find(page); found != m_hideConditions.end()) text = found->second;
}

void CDistribution::SetGraphicsFolder(const wchar_t* folder) { m_graphicsFolder.SetPath(folder ? folder : L""); }
