// A part and its population from the merged package.
#include "model/part.h"

#include "model/feature.h"
#include "model/feature_query_cache.h"
#include "model/feature_subset.h"
#include "model/internal.h"
#include "registry/product_info.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"
#include "toolbox/version_number.h"

using namespace ZQInstallerError;

namespace model {

// Loads one product from the merged package database into a CPart and answers questions about it.
// Populate reads the summary row for the product code, then properties, labels, member codes and
// cache data, and builds the related lists last. PopulateKwemBaseProviderPart fills a smaller set
// of fields from the baseline table instead. One of them must succeed before the rest is used,
// because property lookups need m_distribution. Action questions recompute m_actionState from the
// features on each call unless it is forced, whereas OS exclusivity is worked out once and kept.
MsiSmartPtr<MsiRecord> Parameters(std::initializer_list<std::wstring> values) {
  MsiSmartPtr<MsiRecord> record = MsiRecord::Create(static_cast<unsigned>(values.size()));
  unsigned field = 1;
  for (const auto& value : values) record->SetString(field++, value.c_str());
  return record;
}

std::set<LANGID> ParseLanguageList(const std::wstring& text, const wchar_t* separators) {
  std::set<LANGID> languages;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find_first_of(separators, start);
    // For the last item end is npos, and the huge count makes substr take the rest of the text.
    const std::wstring item = text.substr(start, end - start);
    // Empty items are skipped, so "1033,,1031" cut at commas gives two ids and no 0. An item that
    // does not start with a number does become 0.
    if (!item.empty()) languages.insert(static_cast<LANGID>(wcstol(item.c_str(), nullptr, 10)));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return languages;
}

void LogLine(unsigned level, const std::wstring& text) { config::Log(level, text + L"\r\n"); }

void ProgressLine(const wchar_t* what, const wchar_t* method, const std::wstring& name) {
  // Two per feature: without a log the time stamps would be formatted for nothing.
  if (!IsApplicationLogOpen()) return;
  LogLine(kLogInfo, std::wstring(L"***Progress Info*** ") + what + L" " + method + L" for " + name + L". " +
                        OstraToolbox::GetCurrentTimeString());
}

}  // namespace model

using model::Parameter;

namespace {

// A decimal text as an integer; an empty text is 0.
int Decimal(const std::wstring& text) { return static_cast<int>(wcstol(text.c_str(), nullptr, 10)); }

}  // namespace

// The first listed language is held as the fallback while the list is searched for a match. For
// "x;1033,7" and user language 2055 (primary 7, sublanguage 2), 1033 is held first, then 7 matches
// as the neutral form and is returned.
LANGID ChoosePartLanguage(const std::wstring& productLanguage, LANGID userLanguage) {
  const size_t semicolon = productLanguage.find(L';');
  if (semicolon == std::wstring::npos) return 0;
  LANGID chosen = 0;
  bool first = true;
  size_t start = semicolon + 1;
  for (;;) {
    const size_t comma = productLanguage.find(L',', start);
    // A list with nothing after the semicolon reads as language 0, which ends the search and is
    // returned.
    const LANGID language = static_cast<LANGID>(Decimal(productLanguage.substr(start, comma - start)));
    if (first) chosen = language;
    first = false;
    if (language == userLanguage || language == 0 ||
        (SUBLANGID(language) == 0 && PRIMARYLANGID(language) == PRIMARYLANGID(userLanguage))) {
      chosen = language;
      break;
    }
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return chosen;
}

void WriteInstallStateName(std::wostream& out, int state) {
  out << (state == 1 ? L"Advertised Feature or Removed Component" : GetInstallStateName(state));
}

CPart::CPart() = default;
// Defaulted here rather than in the class body, because the unique_ptr members need the nested
// list classes to be complete types when they delete them.
CPart::~CPart() = default;

std::wstring CPart::Uniquified(const wchar_t* name) const {
  // With the uniquifier "KVX100", "ZQARPVISIBLE" becomes "ZQARPVISIBLE.KVX100"; with "1" or none
  // the plain name is looked up.
  if (m_uniquifier.empty() || m_uniquifier == L"1") return name;
  return std::wstring(name) + L"." + m_uniquifier;
}

std::wstring CPart::Property(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* name) const {
  return m_distribution->GetQueryCache().GetProperty(database, name);
}

// The order matters: the user is told first, then the application is put into its aborting state,
// and the throw ends the load. Callers rely on this not returning.
void CPart::AbortLoading(const std::wstring& message) const {
  MessageBoxW(nullptr, message.c_str(), L"Distribution Error", MB_OK);
  model::Application().AbortLoading(ERROR_INSTALL_USEREXIT);
  throw OperationAborted(__FILE__, __LINE__, message.c_str(), L"%1");
}

// A product that the product info list already knows keeps its recorded visibility, whatever the
// package says. m_productCode must be set before this call, since the lookup goes by it.
void CPart::ReadArpVisible(const std::wstring& value) {
  if (ZQProductInfo* product = ZQProductInfoList::Instance()->FindProductContainingPart(m_productCode.c_str())) {
    m_arpVisible = product->GetVisible() != 0;
    return;
  }
  // A missing value means visible; only a text that reads as 0 hides the product.
  m_arpVisible = value.empty() || Decimal(value) != 0;
}

// Returns false after the identifying fields are already stored, so a part without a summary row
// is left half filled and its lists stay unbuilt.
bool CPart::Populate(const MsiSmartPtr<MsiDatabase>& database, model::IDistribution* distribution,
                     CConfigInfo::PartInfo* info) {
  FeatureQueryCache& cache = distribution->GetQueryCache();
  if (cache.GetProperty(database, L"VornBuilderVersion").empty())
    AbortLoading(
        L"Initialization aborted. The distribution was created with an old ZQUniquifier version, and is not "
        L"compatible with this version of OstraInstaller.");
  // Stored before any other reading, because Property and ReadPartCacheData reach the query cache
  // through m_distribution.
  m_distribution = distribution;
  m_partInfo = info;
  m_productCode = info->GetProductCode();
  m_productId = info->GetProductId();

  // The cost columns are optional in the merged package; naming them when they do not exist would
  // make the whole query fail.
  const bool withCosts = cache.HasComponentCost(database);
  const CConfigInfo* config = info->GetOwner();
  // The update columns are asked for only when the configuration names a phone-home library path.
  const bool withUpdates = config && config->m_phoneHome && !config->m_phoneHome->GetLibPath().empty();
  CStringW query;
  query.Format(
      L"SELECT PackageCode, ProductLanguage, ProductVersion, ProductName, UpgradeCode, Uniquifier, MSISize "
      L"%s%sFROM ZQSummaryProduct WHERE ProductCode = ?",
      withCosts ? L", RollBackCostIn4KB, NumberFiles " : L"",
      withUpdates ? L", ZQUpdateProductCode, ZQUpdateProductVersion " : L"");
  MsiSmartPtr<MsiView> view;
  try {
    view = cache.GetSummaryProductQuery(database, query);
    view->Execute(Parameter(m_productCode));
  } catch (const MsiInstallerError&) {
    CStringW debug;
    debug.Format(
        L"ProductCode = \"%s\": Unexpected error while accessing the ZQComponentCost Table.\nTry deleting the "
        L"ZQComponentCost Table from merged.bin",
        m_productCode.c_str());
    throw ZQSystemInfoFailure(__FILE__, __LINE__, debug);
  }
  MsiSmartPtr<MsiRecord> row = view->Fetch();
  if (!row) return false;
  // Fields are read by position, so the reads must follow the column order of the SELECT,
  // including its optional groups. The update product code is field 10 when the cost columns are
  // present and field 8 when they are not.
  unsigned field = 1;
  m_packageCode = row->GetStringValue(field++).c_str();
  const std::wstring productLanguage = row->GetStringValue(field++).c_str();
  m_productVersion = row->GetStringValue(field++).c_str();
  m_productName = row->GetStringValue(field++).c_str();
  m_upgradeCode = row->GetStringValue(field++).c_str();
  m_uniquifier = row->GetStringValue(field++).c_str();
  m_msiSize = row->GetIntegerOrDefault(field++, 0);
  if (withCosts) {
    m_rollBackCostIn4KB = row->GetIntegerOrDefault(field++, 0);
    m_numberFiles = row->GetIntegerOrDefault(field++, 0);
  }
  if (withUpdates) {
    m_updateProductCode = row->GetStringValue(field++).c_str();
    m_updateProductVersion = row->GetStringValue(field++).c_str();
  }
  row = MsiSmartPtr<MsiRecord>();
  model::ProgressLine(L"Entering", L"CPart::Populate", m_productName);

  m_language = ChoosePartLanguage(productLanguage, GetUserDefaultUILanguage());
  // This and the following lookups build their names from m_uniquifier, so they must come after
  // the summary row has been read.
  ReadArpVisible(Property(database, Uniquified(L"ZQARPVISIBLE").c_str()));
  const std::wstring thirdParty = Property(database, Uniquified(L"ZQ3rdPartyInstaller").c_str());
  // AddFeature tests this flag, so features have to be added after population for the one-feature
  // limit to hold.
  m_thirdParty = !thirdParty.empty() && Decimal(thirdParty) != 0;
  m_kvx100Uniquifier = m_uniquifier == L"KVX100";
  const std::wstring skip = Property(database, Uniquified(L"ZQSkip271DepCode").c_str());
  m_skip271DependencyCode = !skip.empty() && Decimal(skip) != 0;

  // A missing optional table means no labels.
  if (database->TableExists(L"ZQMediaProduct")) {
    // Labels keep the order in which they are fetched: GetVolumeLabel returns the first, and
    // UpdateVolumeCache numbers them from 1.
    MsiSmartPtr<MsiView> media = cache.GetMediaProductQuery(database);
    media->Execute(Parameter(m_productCode));
    while (MsiSmartPtr<MsiRecord> label = media->Fetch()) m_volumeLabels.emplace_back(label->GetStringValue(1).c_str());
  }
  if (cache.HasProductPartProduct(database) && !cache.IsProductPartProductEmpty(database)) {
    MsiSmartPtr<MsiView> members = cache.GetProductPartProductQuery(database);
    members->Execute(Parameter(m_productCode));
    while (MsiSmartPtr<MsiRecord> member = members->Fetch()) {
      // Created with the first row, so a null pointer, not an empty vector, tells that the part
      // has no members.
      if (!m_memberCodes) m_memberCodes = std::make_unique<std::vector<std::wstring>>();
      m_memberCodes->emplace_back(member->GetStringValue(1).c_str());
    }
  }
  // Must follow the member query above: without member codes it returns at once.
  ReadPartCacheData(database);
  BuildRelatedLists(database);
  model::ProgressLine(L"Exiting", L"CPart::Populate", m_productName);
  return true;
}

// Cache data is read only for a part with member codes, and only when both cache tables have rows.
// On an early return the cache name, flags and file list keep their empty defaults.
void CPart::ReadPartCacheData(const MsiSmartPtr<MsiDatabase>& database) {
  FeatureQueryCache& cache = m_distribution->GetQueryCache();
  if (!m_memberCodes || m_memberCodes->empty() || !cache.HasPartFileRows(database) ||
      !cache.HasPartCacheInfoRows(database))
    return;
  // The cache tables are keyed by the product id from the section info, unlike the summary, media
  // and member queries, which bind the product code.
  MsiSmartPtr<MsiView> info = cache.GetPartCacheInfoQuery(database);
  info->Execute(Parameter(m_productId));
  MsiSmartPtr<MsiRecord> row = info->Fetch();
  if (!row) return;
  m_cacheName.Assign(row->GetStringValue(1).c_str(), 0);
  const MfcZarithString relative = row->GetStringValue(2);
  if (relative.c_str()[0]) {
    std::wstring climb;
    // Adds one "..\" for each step up until nothing is left, so a relative path "A\B" gives
    // "..\..\", the way back from that folder.
    for (OstraToolbox::StrictPath rest(relative.c_str(), 0); !rest.IsEmpty(); rest.GetParentDirectory())
      climb += L"..\\";
    m_coreClimbPath.Assign(climb.c_str(), OstraToolbox::StrictPath::kFolder);
  }
  const int attributes = row->GetIntegerOrDefault(3, 0);
  // Splits the low three bits into flags: a value of 5 sets flags 0 and 2 and leaves flag 1 clear.
  for (int bit = 0; bit < 3; ++bit) m_cacheAttributes[bit] = (attributes & (1 << bit)) != 0;
  row = MsiSmartPtr<MsiRecord>();
  // With flag 2 set the file rows are not read and m_partFiles stays empty.
  if (m_cacheAttributes[2]) return;

  MsiSmartPtr<MsiView> files;
  {
    // Opened only to count the table's columns: with fewer than five, the query that names the
    // attributes column cannot be used. The inner scope releases this view before the file query
    // runs.
    MsiSmartPtr<MsiView> all = database->OpenView(L"SELECT * FROM ZQPartFile");
    const unsigned columns = all->GetColumnNames()->GetFieldCount();
    files = columns < 5 ? cache.GetPartFileQuery(database) : cache.GetPartFileQueryWithAttributes(database);
  }
  files->Execute(Parameter(m_productId));
  while (MsiSmartPtr<MsiRecord> file = files->Fetch()) {
    PartFile part;
    part.path.Assign(file->GetStringValue(1).c_str(), 0);
    part.size = static_cast<DWORD>(file->GetIntegerOrDefault(2, 0));
    // Rows from the query without attributes have no third field, and their attributes count as 0.
    part.attributes = file->GetFieldCount() >= 3 ? static_cast<DWORD>(file->GetIntegerOrDefault(3, 0)) : 0;
    m_partFiles.push_back(std::move(part));
  }
}

// Fields this table does not supply, such as the product id, uniquifier, sizes and third-party
// flag, keep their defaults, so the part counts as an ordinary one without costs.
bool CPart::PopulateKwemBaseProviderPart(const MsiSmartPtr<MsiDatabase>& database, model::IDistribution* distribution,
                                         CConfigInfo::KwemBaselinePartInfo* info) {
  if (!database->TableExists(L"ZQKwemBaselineSummaryProduct"))
    AbortLoading(
        L"Installation aborted. This distribution was built with an old version of OstraBuilder, and it is not "
        L"compatible with this version of the OstraInstaller (missing KWEM Baseline Summary table).");
  // The UpgradeCode comes from setup.ini: bound, never pasted into the text.
  MsiSmartPtr<MsiView> view = database->OpenView(
      L"SELECT ProductCode, UpgradeCode, ProductName, ProductVersion, ZQArpVisible, PackageCode, Template, "
      L"VolumeLabel FROM ZQKwemBaselineSummaryProduct WHERE UpgradeCode = ?");
  view->Execute(Parameter(info->upgradeCode));
  MsiSmartPtr<MsiRecord> row;
  // One upgrade code may have rows for several versions. The loop stops at the first whose parsed
  // version equals the one in the section info; when none does, the last Fetch leaves row null and
  // the check below aborts.
  while ((row = view->Fetch()))
    if (ParseVersionString(row->GetStringValue(4).c_str()) == info->m_productVersion) break;
  if (!row) {
    CStringW message;
    message.Format(
        L"Installation aborted. Baseline provider section in setup.ini file contains incorrect information about "
        L"provider with UpgradeCode %s",
        info->upgradeCode.c_str());
    AbortLoading(message.GetString());
  }
  m_distribution = distribution;
  m_partInfo = info;
  m_productCode = row->GetStringValue(1).c_str();
  m_upgradeCode = row->GetStringValue(2).c_str();
  m_productName = row->GetStringValue(3).c_str();
  m_productVersion = row->GetStringValue(4).c_str();
  const std::wstring arpVisible = row->GetStringValue(5).c_str();
  m_packageCode = row->GetStringValue(6).c_str();
  m_language = ChoosePartLanguage(row->GetStringValue(7).c_str(), GetUserDefaultUILanguage());
  // Exactly one label is stored even when the column is empty, so GetVolumeLabel then succeeds
  // with an empty text.
  m_volumeLabels.assign(1, row->GetStringValue(8).c_str());
  row = MsiSmartPtr<MsiRecord>();
  BuildRelatedLists(database);
  ReadArpVisible(arpVisible);
  return true;
}

void CPart::AddFeature(CFeature* feature) {
  m_features.push_back(feature);
  if (m_thirdParty && m_features.size() > 1)
    throw Mult3rdPartyFeatures(__FILE__, __LINE__, m_productName.c_str(), m_productCode.c_str(), nullptr);
}

// Results are stored in this part even when the rows belong to another subject. The value 0 means
// not computed yet, 1 no exclusivity, 2 and 3 the two kinds. Starting at 1 makes a null subject or
// a missing table a finished answer that is not looked up again.
void CPart::ComputeOsExclusivity(const CPart* subject) {
  m_osExclusivity = 1;
  if (!subject) return;
  MsiSmartPtr<MsiDatabase> database = m_distribution->GetMergedDatabase();
  if (!database->TableExists(L"ZQPropertyProduct")) return;
  // The ProductCode is bound: it comes from setup.ini.
  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT `Property_` FROM `ZQPropertyProduct` WHERE `ProductCode`=?");
  view->Execute(Parameter(subject->m_productCode));
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring name = row->GetStringValue(1).c_str();
    // Matching by prefix also accepts names that carry a ".uniquifier" suffix.
    auto starts = [&](const wchar_t* prefix) { return name.rfind(prefix, 0) == 0; };
    // Any non-empty value counts as set, even "0".
    const bool set = !Property(database, name.c_str()).empty();
    if (starts(L"ZQPROD32BITOSEXC") && set) m_osExclusivity = 2;
    if (starts(L"ZQPROD64BITOSEXC") && set) m_osExclusivity = 3;
    if (starts(L"ZQHIDEFROMSUMMARYDIALOG") && set) m_hideFromSummary = true;
  }
}

void CPart::IsOsExcluded(int kind, bool& excluded, bool& hide) {
  excluded = hide = false;
  const bool wow64 = OstraToolbox::IsWow64();
  // A kind can exclude only on the other Windows: kind 2 matters when this 32-bit process runs on
  // 64-bit Windows, kind 3 when it does not. In the remaining cases both outputs stay false and no
  // query runs.
  if ((kind == 2 && !wow64) || (kind == 3 && wow64) || (kind != 2 && kind != 3)) return;
  if (m_osExclusivity == 0) ComputeOsExclusivity(this);
  excluded = kind == m_osExclusivity;
  hide = m_hideFromSummary;
}

void CPart::IsCorePartOsExcluded(int kind, bool& excluded, bool& hide) {
  excluded = hide = false;
  const bool wow64 = OstraToolbox::IsWow64();
  if ((kind == 2 && !wow64) || (kind == 3 && wow64) || (kind != 2 && kind != 3)) return;
  if (m_osExclusivity == 0) ComputeOsExclusivity(m_corePart);
  excluded = kind == m_osExclusivity;
  hide = m_hideFromSummary;
}

CPart::RelatedPartList& CPart::GetRelatedParts() const {
  if (!m_relatedParts) throw UninitializedObject(__FILE__, __LINE__, typeid(CPart), L"m_relatedParts", nullptr);
  return *m_relatedParts;
}

CPart::RemovingPartList& CPart::GetRemovingParts() const {
  if (!m_removingParts) throw UninitializedObject(__FILE__, __LINE__, typeid(CPart), L"m_removingParts", nullptr);
  return *m_removingParts;
}

CPart::InstalledPatchList& CPart::GetInstalledPatches() const {
  if (!m_installedPatchList)
    throw UninitializedObject(__FILE__, __LINE__, typeid(CPart), L"m_installedPatchList", nullptr);
  return *m_installedPatchList;
}

CPart::UpgradeModes& CPart::GetUpgradeModes() const {
  if (!m_upgradeModes) throw UninitializedObject(__FILE__, __LINE__, typeid(CPart), L"m_upgradeModes", nullptr);
  return *m_upgradeModes;
}

bool CPart::IsRemovingProduct(const wchar_t* packageCode) const { return GetRemovingParts().Contains(packageCode); }

bool CPart::GetVolumeLabel(std::wstring& label) const {
  if (m_volumeLabels.empty()) return false;
  label = m_volumeLabels.front();
  return true;
}

bool CPart::HasFeature(const wchar_t* key) const {
  const std::wstring wanted = key ? key : L"";
  const size_t dot = wanted.rfind(L'.');
  // Only the last suffix is dropped: "A.b.c" is looked up as itself and as "A.b", not as "A". A
  // null key is treated as an empty one.
  const std::wstring base = dot == std::wstring::npos ? wanted : wanted.substr(0, dot);
  for (CFeature* feature : m_features)
    if (feature->GetKey() == wanted || feature->GetKey() == base) return true;
  return false;
}

bool CPart::HasVisibleFeature() const {
  for (CFeature* feature : m_features)
    if (!feature->IsHidden(false)) return true;
  return false;
}

bool CPart::HasFeatureSubset(const wchar_t* name) const {
  const std::wstring wanted = name ? name : L"";
  const size_t dot = wanted.rfind(L'.');
  // The search starts at index 1, so a name whose only dot comes first, such as ".ab", has no base
  // and must match whole.
  const bool dotted = wanted.find(L'.', 1) != std::wstring::npos && dot != std::wstring::npos;
  for (CFeatureSubset* subset : m_featureSubsets) {
    if (subset->GetSubsetName() == wanted) return true;
    if (dotted && subset->GetSubsetName() + wanted.substr(dot) == wanted) return true;
  }
  return false;
}

// Install outranks removal, which outranks none: one installing feature settles the state and ends
// the loop, while a removal found earlier can still be raised by a later feature.
void CPart::UpdateActionState() {
  if (m_actionState == kActionForced) return;
  m_actionState = kActionNone;
  // When the upgrade modes forbid installing, the features are not consulted and even requested
  // removals leave the state at none.
  if (m_upgradeModes && !m_upgradeModes->AllowsInstall()) return;
  const bool reinstall =
      model::Application().IsReinstallRequested() || (m_upgradeModes && m_upgradeModes->GetUpgradeMode() == 3);
  for (CFeature* feature : m_features) {
    if (m_actionState == kActionInstall) break;
    // Windows Installer treats a feature of install level 0 as disabled, so its states say nothing
    // about the part.
    if (feature->GetLevel() == 0) continue;
    const int action = feature->GetActionState();
    const int current = feature->GetCurrentState();
    const bool installs =
        action == INSTALLSTATE_LOCAL || action == INSTALLSTATE_SOURCE || action == INSTALLSTATE_DEFAULT;
    if (action != current) {
      if (installs || action == INSTALLSTATE_ADVERTISED)
        m_actionState = kActionInstall;
      else if (action == INSTALLSTATE_ABSENT && m_actionState == kActionNone &&
               !feature->IsFakeFeature(CFeature::kThirdParty))
        m_actionState = kActionRemoveOnly;
    } else if (reinstall && installs) {
      // Nothing changes for this feature, but a reinstall still has to run over it. An unchanged
      // advertised or absent feature does not trigger one.
      m_actionState = kActionInstall;
    }
  }
}

// Recomputing first keeps the answer in step with feature states changed since the last call,
// which is why this and its sister questions are not const.
bool CPart::IsBeingInstalled() {
  UpdateActionState();
  return m_actionState == kActionInstall || m_actionState == kActionForced;
}

bool CPart::IsRemovalOnly() {
  UpdateActionState();
  return m_actionState == kActionRemoveOnly;
}

bool CPart::HasAction() {
  UpdateActionState();
  // The not-computed state cannot be met here, since the update leaves at least none behind.
  return m_actionState != kActionNone;
}

// A part without upgrade modes, one not populated yet, is reported as not upgrading even when its
// install is forced.
bool CPart::IsUpgrading() { return IsBeingInstalled() && m_upgradeModes && m_upgradeModes->IsUpgrade(); }
