// The maker's dependency tables of the merged package, read into the
// distribution: products the features need, other vendors' software, soft
// dependencies, and the pages hidden under a condition.
#include <cwchar>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"

namespace {

// The dependency rows of a kind (ZQPartDependency, ZQ3rdPartyDependency)
// joined with ZQDependency and the features' products in ZQFeatureProduct.
// The platform engine's join of the three tables grows with the square of
// their sizes (300 dependencies of a 5,000-feature package: 170 ms, four
// times as long at each doubling), so each table is read once and the rows
// are matched here, in the order the join gives: ZQDependency's rows, then
// the kind's rows of each, then the feature's products.
struct DependencyJoin {
  MsiSmartPtr<MsiRecord> dependency;  // Feature_, Dependency_, Condition
  MsiSmartPtr<MsiRecord> kindRow;     // the kind's row, its Dependency first
  // One join object carries one product code, so a feature listed under several products reaches
  // the callback once for each of them.
  std::wstring productCode;
};

// Calls `each` once per match and acts as an inner join: a ZQDependency row lacking a partner in
// either other table yields no call. `kindQuery` must select the kind's Dependency column first,
// because that column is the key of the lookup.
template <typename Each>
void JoinDependencies(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* kindQuery, Each each) {
  // Neither hash map is iterated, so its unspecified order never reaches the result. The vectors
  // keep rows with the same key in the order they were fetched.
  std::unordered_map<std::wstring, std::vector<MsiSmartPtr<MsiRecord>>> kindRows;
  // OpenView takes a format string, so the query goes in as an argument and a percent sign in it
  // would not be read as a format specifier.
  MsiSmartPtr<MsiView> kind = database->OpenView(L"%s", kindQuery);
  kind->Execute();
  while (MsiSmartPtr<MsiRecord> row = kind->Fetch()) kindRows[row->GetStringValue(1).c_str()].push_back(row);

  std::unordered_map<std::wstring, std::vector<std::wstring>> products;
  MsiSmartPtr<MsiView> featureProducts =
      database->OpenView(L"SELECT `Feature_`, `ProductCode` FROM `ZQFeatureProduct`");
  featureProducts->Execute();
  while (MsiSmartPtr<MsiRecord> row = featureProducts->Fetch())
    products[row->GetStringValue(1).c_str()].push_back(row->GetStringValue(2).c_str());

  MsiSmartPtr<MsiView> dependencies =
      database->OpenView(L"SELECT `Feature_`, `Dependency_`, `Condition` FROM `ZQDependency`");
  dependencies->Execute();
  while (MsiSmartPtr<MsiRecord> dependency = dependencies->Fetch()) {
    const auto rows = kindRows.find(dependency->GetStringValue(2).c_str());
    // Both kinds share ZQDependency, so a miss here is normal: the key may belong to the other
    // kind's table, which is joined by a separate call. Using find rather than operator[] keeps
    // misses from adding empty entries.
    if (rows == kindRows.end()) continue;
    const auto codes = products.find(dependency->GetStringValue(1).c_str());
    if (codes == products.end()) continue;
    // A dependency with 2 kind rows, whose feature belongs to 3 products, gives 6 calls: the 3
    // products for the first kind row, then the same 3 for the second.
    for (const MsiSmartPtr<MsiRecord>& row : rows->second)
      for (const std::wstring& code : codes->second) each(DependencyJoin{dependency, row, code});
  }
}

// The pages a ZQHideDialog row can name (exact names), by page number.
struct HiddenPage {
  const wchar_t* name;
  int page;
};
constexpr HiddenPage kHiddenPages[] = {
    {L"UserInfo", 2}, {L"FeatureInfo1", 4}, {L"SingleDirectory", 5}, {L"InstallationType", 6}, {L"FeatureTree", 7},
    {L"License", 10}, {L"License2", 11},    {L"ZQCertificate", 13},  {L"ConfirmStart", 15},
};

// The comparison is case-sensitive, so "License" gives 10 while "license" gives 0. No page in the
// table has number 0, which leaves it free to mean an unknown name.
int HiddenPageNumber(const wchar_t* name) {
  for (const HiddenPage& page : kHiddenPages)
    if (wcscmp(page.name, name) == 0) return page.page;
  return 0;
}

}  // namespace

// Only collects rows; ResolveDependencies later matches them against the feature tree and
// evaluates their conditions. Rows are appended without clearing the lists first, so a second call
// would add them again.
void CDistribution::PopulateZqDependencyInfo() {
  MsiSmartPtr<MsiDatabase> database = GetMergedSession()->GetActiveDatabase();
  // Loaded before the early return below, because ResolveDependencies resolves the subsets even
  // when the package has no dependency tables.
  m_featureSubsets.Load(database, *this);
  // The join reads both tables for either kind, so without one of them there is nothing to match
  // and opening its query would fail.
  if (!database->TableExists(L"ZQDependency") || !database->TableExists(L"ZQFeatureProduct")) return;

  if (database->TableExists(L"ZQPartDependency")) {
    JoinDependencies(database,
                     L"SELECT `Dependency`, `UpgradeCode`, `ZQFeatureSubset`, `VersionMin`, `VersionMax`, `Languages`, "
                     L"`Attributes` FROM `ZQPartDependency`",
                     [&](const DependencyJoin& join) {
                       // The column numbers below follow the SELECT list above: 1 is the join key,
                       // 2 the upgrade code, and so on up to 7 for the attributes. Changing the
                       // list means renumbering these reads.
                       const MsiRecord& row = *join.kindRow;
                       const std::wstring feature = join.dependency->GetStringValue(1).c_str(),
                                          upgradeCode = row.GetStringValue(2).c_str(),
                                          subset = row.GetStringValue(3).c_str(),
                                          versionMin = row.GetStringValue(4).c_str(),
                                          versionMax = row.GetStringValue(5).c_str(),
                                          languages = row.GetStringValue(6).c_str();
                       const DWORD attributes = static_cast<DWORD>(row.GetInteger(7));
                       // This is the part that has the dependency, not the one it needs. The
                       // target is searched for later by upgrade code, and the report copes with a
                       // null part here.
                       CPart* part = FindPartByProductCode(join.productCode.c_str());
                       const std::wstring condition = join.dependency->GetStringValue(3).c_str();
                       m_dependencyRows.emplace_back(upgradeCode.c_str(), subset.c_str(), database, versionMin.c_str(),
                                                     versionMax.c_str(), languages.c_str(), attributes, feature.c_str(),
                                                     part, condition.c_str());
                     });
  }

  if (database->TableExists(L"ZQ3rdPartyDependency")) {
    // Here the condition comes from the kind's own SatisfiedCondition column. The Condition column
    // of ZQDependency is fetched by the join but not used for these rows.
    JoinDependencies(database,
                     L"SELECT `Dependency`, `SatisfiedCondition`, `Attributes`, `Name`, `VersionMin`, `Info` FROM "
                     L"`ZQ3rdPartyDependency`",
                     [&](const DependencyJoin& join) {
                       const MsiRecord& row = *join.kindRow;
                       const std::wstring feature = join.dependency->GetStringValue(1).c_str(),
                                          condition = row.GetStringValue(2).c_str();
                       const int attributes = row.GetInteger(3);
                       const std::wstring name = row.GetStringValue(4).c_str(),
                                          versionMin = row.GetStringValue(5).c_str(),
                                          info = row.GetStringValue(6).c_str();
                       CPart* part = FindPartByProductCode(join.productCode.c_str());
                       m_thirdPartyRows.emplace_back(feature.c_str(), condition.c_str(), attributes, name.c_str(),
                                                     versionMin.c_str(), info.c_str(), part, this);
                     });
  }
}

// These rows name their products directly, so no join with the features is needed and the table is
// read even if ZQDependency is absent.
void CDistribution::PopulateZqMissingSoftDependencyInfo() {
  MsiSmartPtr<MsiDatabase> database = GetMergedSession()->GetActiveDatabase();
  if (!database->TableExists(L"ZQMissingSoftDependency")) return;
  MsiSmartPtr<MsiView> view =
      database->OpenView(L"SELECT %s, %s, %s, %s, %s, %s, %s, %s FROM %s", L"ProductCode", L"DependencyUpgradeCode",
                         L"DependencyProductCode", L"DependencyName", L"DependencyVersionMin", L"DependencyversionMax",
                         L"Infocode", L"Attributes", L"ZQMissingSoftDependency");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    std::wstring texts[7];
    // The array counts from 0 and record columns from 1: texts[0] takes column 1 and texts[6]
    // column 7. Column 8, the attributes, is read as an integer instead.
    for (unsigned i = 0; i < 7; ++i) texts[i] = row->GetStringValue(i + 1);
    m_missingSoftRows.emplace_back(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
                                   texts[4].c_str(), texts[5].c_str(), texts[6].c_str(), row->GetInteger(8), database);
  }
}

void CDistribution::ReadHideDialogConditions() {
  MsiSmartPtr<MsiDatabase> database = GetMergedSession()->GetActiveDatabase();
  // Without the wizard's pages there is nothing to hide.
  const int level = model::Application().GetUILevel();
  if (level == 0 || level == 1 || level == 32) return;
  if (!database->TableExists(L"ZQHideDialog")) return;
  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT `Dialog`, `Condition` FROM `ZQHideDialog`");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring dialog = row->GetStringValue(1).c_str();
    // The condition is stored as text and not evaluated here. A dialog name missing from
    // kHiddenPages is entered under page 0, which matches none of the listed pages.
    m_hideConditions.emplace(HiddenPageNumber(dialog.c_str()), row->GetStringValue(2).c_str());
  }
}
