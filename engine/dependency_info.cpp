// The maker's dependency tables of the merged package, read into the
// distribution: products the features need, other vendors' software, soft
// dependencies, and the pages hidden under a condition.
#include <cwchar>
#include <string>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"

namespace {

constexpr const wchar_t* kPartDependencyQuery =
    L"SELECT ZQDependency.Feature_, ZQPartDependency.UpgradeCode, ZQPartDependency.ZQFeatureSubset, "
    L"ZQPartDependency.VersionMin, ZQPartDependency.VersionMax, ZQPartDependency.Languages, "
    L"ZQPartDependency.Attributes, ZQFeatureProduct.ProductCode, ZQDependency.Condition FROM ZQDependency, "
    L"ZQPartDependency, ZQFeatureProduct WHERE ZQPartDependency.Dependency=ZQDependency.Dependency_ AND "
    L"ZQDependency.Feature_=ZQFeatureProduct.Feature_ ";

constexpr const wchar_t* kThirdPartyQuery =
    L"SELECT ZQDependency.Feature_, ZQ3rdPartyDependency.SatisfiedCondition, ZQ3rdPartyDependency.Attributes, "
    L"ZQ3rdPartyDependency.Name, ZQ3rdPartyDependency.VersionMin, ZQ3rdPartyDependency.Info, "
    L"ZQFeatureProduct.ProductCode FROM ZQDependency, ZQ3rdPartyDependency, ZQFeatureProduct WHERE "
    L"ZQDependency.Dependency_=ZQ3rdPartyDependency.Dependency AND ZQDependency.Feature_=ZQFeatureProduct.Feature_ ";

// The pages a ZQHideDialog row can name (exact names), by page number.
struct HiddenPage {
  const wchar_t* name;
  int page;
};
constexpr HiddenPage kHiddenPages[] = {
    {L"UserInfo", 2}, {L"FeatureInfo1", 4}, {L"SingleDirectory", 5}, {L"InstallationType", 6}, {L"FeatureTree", 7},
    {L"License", 10}, {L"License2", 11},    {L"ZQCertificate", 13},  {L"ConfirmStart", 15},
};

int HiddenPageNumber(const wchar_t* name) {
  for (const HiddenPage& page : kHiddenPages)
    if (wcscmp(page.name, name) == 0) return page.page;
  return 0;
}

}  // namespace

void CDistribution::PopulateZqDependencyInfo() {
  MsiSmartPtr<MsiDatabase> database = GetMergedSession()->GetActiveDatabase();
  m_featureSubsets.Load(database, *this);
  if (!database->TableExists(L"ZQDependency") || !database->TableExists(L"ZQFeatureProduct")) return;

  if (database->TableExists(L"ZQPartDependency")) {
    MsiSmartPtr<MsiView> view = database->OpenView(L"%s", kPartDependencyQuery);
    view->Execute();
    while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
      const std::wstring feature = row->GetStringValue(1).c_str(), upgradeCode = row->GetStringValue(2).c_str(),
                         subset = row->GetStringValue(3).c_str(), versionMin = row->GetStringValue(4).c_str(),
                         versionMax = row->GetStringValue(5).c_str(), languages = row->GetStringValue(6).c_str();
      const DWORD attributes = static_cast<DWORD>(row->GetInteger(7));
      CPart* part = FindPartByProductCode(row->GetStringValue(8).c_str());
      const std::wstring condition = row->GetStringValue(9).c_str();
      m_dependencyRows.emplace_back(upgradeCode.c_str(), subset.c_str(), database, versionMin.c_str(),
                                    versionMax.c_str(), languages.c_str(), attributes, feature.c_str(), part,
                                    condition.c_str());
    }
  }

  if (database->TableExists(L"ZQ3rdPartyDependency")) {
    MsiSmartPtr<MsiView> view = database->OpenView(L"%s", kThirdPartyQuery);
    view->Execute();
    while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
      const std::wstring feature = row->GetStringValue(1).c_str(), condition = row->GetStringValue(2).c_str();
      const int attributes = row->GetInteger(3);
      const std::wstring name = row->GetStringValue(4).c_str(), versionMin = row->GetStringValue(5).c_str(),
                         info = row->GetStringValue(6).c_str();
      CPart* part = FindPartByProductCode(row->GetStringValue(7).c_str());
      m_thirdPartyRows.emplace_back(feature.c_str(), condition.c_str(), attributes, name.c_str(), versionMin.c_str(),
                                    info.c_str(), part, this);
    }
  }
}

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
    m_hideConditions.emplace(HiddenPageNumber(dialog.c_str()), row->GetStringValue(2).c_str());
  }
}
