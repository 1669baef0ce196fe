/*
 * Remembers what has been read from an installer database so that repeated questions about
 * features don't run the same queries again. Table checks are kept as flags, parameterized queries
 * as opened views, and two small tables, property values and installed feature states in memory,
 * each filled on first use. Stored answers don't record which database they came from, so one
 * object has to serve one database. Callers ask the table checks first, then use the matching
 * query, since a view can't be opened on a missing table.
 */
#include "model/feature_query_cache.h"

#include "msi/table_information.h"

// Runs compute once and then repeats its answer, false included. The flag is set after the value,
// so a failed attempt is tried again on the next call.
template <typename Compute>
bool FeatureQueryCache::Cached(Answer& answer, Compute compute) {
  if (!answer.computed) {
    answer.value = compute();  // a throw leaves it not computed
    answer.computed = true;
  }
  return answer.value;
}

// Same idea with one int: negative is unknown, 0 no, 1 yes. A throw in compute leaves it negative.
template <typename Compute>
bool FeatureQueryCache::CachedRows(int& answer, Compute compute) {
  if (answer < 0) answer = compute() ? 1 : 0;
  return answer == 1;
}

// Covers the five tables joined by GetLinkedDistQuery and GetLinkedDistMenuQuery, so a true answer
// means both can be opened. Existence is tested before emptiness, and ZQFakeFeatureLinkDist alone
// must also have rows.
bool FeatureQueryCache::HasLinkedDistFakeFeatureTables(const MsiSmartPtr<MsiDatabase>& database) {
  return Cached(m_linkedDistFakeFeature, [&] {
    return database->TableExists(L"ZQFakeFeature") && database->TableExists(L"ZQFakeFeatureLinkDist") &&
           !database->IsTableEmpty(L"ZQFakeFeatureLinkDist") && database->TableExists(L"ZQFakeFeatureMenuItem") &&
           database->TableExists(L"ZQFakeFeatureMenu") && database->TableExists(L"ZQFakeFeatureMenuMenuItem");
  });
}

bool FeatureQueryCache::HasDisableDirectoryBrowse(const MsiSmartPtr<MsiDatabase>& database) {
  return Cached(m_disableDirectoryBrowse, [&] { return database->TableExists(L"ZQDisableDirectoryBrowse"); });
}

bool FeatureQueryCache::HasConditionTable(const MsiSmartPtr<MsiDatabase>& database) {
  return Cached(m_condition, [&] { return database->TableExists(L"Condition"); });
}

bool FeatureQueryCache::HasFeatureDisplay(const MsiSmartPtr<MsiDatabase>& database) {
  return Cached(m_featureDisplay, [&] { return database->TableExists(L"ZQFeatureDisplay"); });
}

bool FeatureQueryCache::HasComponentCost(const MsiSmartPtr<MsiDatabase>& database) {
  return Cached(m_componentCost, [&] { return database->TableExists(L"ZQComponentCost"); });
}

bool FeatureQueryCache::HasProductPartProduct(const MsiSmartPtr<MsiDatabase>& database) {
  return Cached(m_productPartProduct, [&] { return database->TableExists(L"ZQProductPartProduct"); });
}

// Makes no existence check itself; ask HasProductPartProduct first.
bool FeatureQueryCache::IsProductPartProductEmpty(const MsiSmartPtr<MsiDatabase>& database) {
  return Cached(m_productPartProductEmpty, [&] { return database->IsTableEmpty(L"ZQProductPartProduct"); });
}

bool FeatureQueryCache::HasPartFileRows(const MsiSmartPtr<MsiDatabase>& database) {
  return CachedRows(m_partFileRows,
                    [&] { return database->TableExists(L"ZQPartFile") && !database->IsTableEmpty(L"ZQPartFile"); });
}

bool FeatureQueryCache::HasPartCacheInfoRows(const MsiSmartPtr<MsiDatabase>& database) {
  return CachedRows(m_partCacheInfoRows, [&] {
    return database->TableExists(L"ZQPartCacheInfo") && !database->IsTableEmpty(L"ZQPartCacheInfo");
  });
}

// A failure while reading the columns reaches the first caller, but later calls return false
// without trying again.
bool FeatureQueryCache::IsSummaryPatchKeyedByProductId(const MsiSmartPtr<MsiDatabase>& database) {
  if (m_summaryPatchKeyedByProductId < 0) {
    // 0 first: a table without ProductId fails below and stays "no".
    m_summaryPatchKeyedByProductId = 0;
    if (database->TableExists(L"ZQSummaryPatch")) {
      MsiTableInformation info(database, L"ZQSummaryPatch");
      // Both columns must exist and ProductCode must not come first: indexes of 1 for ProductId
      // and 2 for ProductCode give yes, while ProductCode at 1 gives no.
      if (info.GetColumnIndex(L"ProductCode") > 1 && info.GetColumnIndex(L"ProductId") > 0)
        m_summaryPatchKeyedByProductId = 1;
    }
  }
  return m_summaryPatchKeyedByProductId == 1;
}

// Opens the view on first use and hands the same one to later callers, not yet executed. The
// caller supplies the value for the ? and should finish fetching before the view is executed
// again.
MsiSmartPtr<MsiView> FeatureQueryCache::Prepared(MsiSmartPtr<MsiView>& slot, const MsiSmartPtr<MsiDatabase>& database,
                                                 const wchar_t* query) {
  // The query goes in as an argument to "%s", so a percent sign inside it isn't taken as a format
  // code.
  if (!slot) slot = database->OpenView(L"%s", query);
  return slot;
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetConditionQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_conditionView, database, L"SELECT Condition, Level FROM Condition WHERE Feature_=?");
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetFeatureDisplayQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_featureDisplayView, database,
                  L"SELECT Condition, Display, Attributes FROM ZQFeatureDisplay WHERE Feature_=?");
}

// The query text counts on the first call; after that the stored view is returned whatever text is
// passed.
MsiSmartPtr<MsiView> FeatureQueryCache::GetSummaryProductQuery(const MsiSmartPtr<MsiDatabase>& database,
                                                               const wchar_t* query) {
  return Prepared(m_summaryProductView, database, query);
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetMediaProductQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_mediaProductView, database, L"SELECT VolumeLabel FROM ZQMediaProduct WHERE ProductCode = ?");
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetProductPartProductQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_productPartProductView, database,
                  L"SELECT PartProductCode_ FROM ZQProductPartProduct WHERE ProductCode=?");
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetUpgradeProductQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_upgradeProductView, database,
                  L"SELECT  UpgradeCode_, VersionMin_, VersionMax_, Language_, Attributes_, ActionProperty, Remove, "
                  L"PreventsInstall FROM ZQUpgradeProduct WHERE ProductCode=?");
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetPartFileQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_partFileView, database, L"SELECT  FilePath, FileSize FROM ZQPartFile WHERE ProductId=?");
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetPartFileQueryWithAttributes(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_partFileView, database,
                  L"SELECT  FilePath, FileSize, Attributes FROM ZQPartFile WHERE ProductId=?");
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetPartCacheInfoQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_partCacheInfoView, database,
                  L"SELECT  ProductCacheName, CorePartRelativePath, Attributes FROM ZQPartCacheInfo WHERE ProductId=?");
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetLinkedDistQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_linkedDistView, database,
                  L"SELECT ZQFakeFeatureLinkDist.Menu_, ZQFakeFeatureLinkDist.LinkedDistribution FROM ZQFakeFeature, "
                  L"ZQFakeFeatureLinkDist WHERE ZQFakeFeature.Feature_=? AND ZQFakeFeature.Type=2 AND "
                  L"ZQFakeFeature.Reference_=ZQFakeFeatureLinkDist.Reference");
}

MsiSmartPtr<MsiView> FeatureQueryCache::GetLinkedDistMenuQuery(const MsiSmartPtr<MsiDatabase>& database) {
  return Prepared(m_linkedDistMenuView, database,
                  L"SELECT ZQFakeFeatureMenuItem.Title, ZQFakeFeatureMenuItem.Type, ZQFakeFeatureMenuItem.Level, "
                  L"ZQFakeFeatureMenu.DefaultMenuItem_, ZQFakeFeatureMenuItem.MenuItem FROM ZQFakeFeatureMenu, "
                  L"ZQFakeFeatureMenuItem, ZQFakeFeatureMenuMenuItem WHERE ZQFakeFeatureMenu.Menu=? AND "
                  L"ZQFakeFeatureMenu.Menu=ZQFakeFeatureMenuMenuItem.Menu_ AND "
                  L"ZQFakeFeatureMenuMenuItem.MenuItem_=ZQFakeFeatureMenuItem.MenuItem ORDER BY "
                  L"`ZQFakeFeatureMenuItem`.`Order`");
}

// Returns null for a feature without a row, while a row with an empty condition gives a pointer to
// an empty string. The pointer leads into the cached map, so it must not outlive it.
const std::wstring* FeatureQueryCache::FindDisableDirectoryBrowseCondition(const MsiSmartPtr<MsiDatabase>& database,
                                                                           const std::wstring& feature) {
  if (!m_browseConditions) {
    auto conditions = std::make_unique<std::map<std::wstring, std::wstring>>();
    MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT Feature_, Condition FROM ZQDisableDirectoryBrowse");
    view->Execute();
    // For a feature listed twice, emplace keeps the first condition.
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
      conditions->emplace(row->GetStringValue(1).c_str(), row->GetStringValue(2).c_str());
    // Stored after the last row is read, so a failure midway leaves no half-filled map and the
    // next call starts over.
    m_browseConditions = std::move(conditions);
  }
  auto hit = m_browseConditions->find(feature);
  return hit == m_browseConditions->end() ? nullptr : &hit->second;
}

// Loads all the features with Type=2 in one scan, the same filter GetLinkedDistQuery applies, so
// asking about many features costs one query.
bool FeatureQueryCache::IsLinkedDistFeature(const MsiSmartPtr<MsiDatabase>& database, const std::wstring& feature) {
  if (!m_linkedDistFeatures) {
    auto features = std::make_unique<std::set<std::wstring>>();
    MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT Feature_ FROM ZQFakeFeature WHERE Type=2");
    view->Execute();
    while (MsiSmartPtr<MsiRecord> row = view->Fetch()) features->insert(row->GetStringValue(1).c_str());
    m_linkedDistFeatures = std::move(features);
  }
  return m_linkedDistFeatures->count(feature) != 0;
}

// Fetches again when a different session is passed. The session is compared by address and must
// not be null when a fetch is needed.
MsiSmartPtr<MsiDatabase> FeatureQueryCache::GetSessionDatabase(MsiSession* session) {
  if (!m_sessionDatabase || m_session != session) {
    m_sessionDatabase = session->GetActiveDatabase();
    m_session = session;
  }
  return m_sessionDatabase;
}

// Empty values are stored too, so they aren't looked up twice. A property changed in the database
// after its first read keeps its old value here.
std::wstring FeatureQueryCache::GetProperty(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* name) {
  const std::wstring key = name ? name : L"";
  if (auto hit = m_properties.find(key); hit != m_properties.end()) return hit->second;
  // The layer binds the name as a parameter: names come from ZQPropertyProduct rows too.
  std::wstring value = database->GetPropertyValue(key.c_str()).c_str();
  m_properties.emplace(key, value);
  return value;
}

// Looks just at values GetProperty has already read. Null means not read yet, not that the
// property is missing.
const std::wstring* FeatureQueryCache::FindProperty(const wchar_t* name) const {
  const auto hit = m_properties.find(name ? name : L"");
  return hit == m_properties.end() ? nullptr : &hit->second;
}

// Stores whatever Windows Installer returns, error states such as -1 included, so a state changed
// by a later installation isn't noticed. m_stateQueries counts the real calls: asking twice for
// the same pair adds 1.
int FeatureQueryCache::GetInstalledFeatureState(const wchar_t* productCode, const wchar_t* feature) {
  std::pair<std::wstring, std::wstring> key(productCode ? productCode : L"", feature ? feature : L"");
  if (auto hit = m_installedStates.find(key); hit != m_installedStates.end()) return hit->second;
  const int state = MsiQueryFeatureStateW(key.first.c_str(), key.second.c_str());
  ++m_stateQueries;
  // The key is moved last because the query above still reads its strings.
  m_installedStates.emplace(std::move(key), state);
  return state;
}
