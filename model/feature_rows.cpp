// What a feature's own rows of the merged package say of it: whether the
// Condition and ZQFeatureDisplay tables display it, and whether a KVX rule
// disables it. The distribution answers these through them.
#include "model/feature_rows.h"

#include "model/feature.h"
#include "model/feature_query_cache.h"
#include "model/internal.h"
#include "model/services.h"

namespace model {

// The recursion passes null for `display`, so the caller gets the value of the feature it asked
// about and not that of an ancestor.
bool IsFeatureDisplayedByRows(const MsiSmartPtr<MsiDatabase>& database, FeatureQueryCache& cache,
                              const CFeature& feature, int* display) {
  // Any row with a Level above 0 is enough here; its condition text is not evaluated. A feature
  // whose level is not 0 skips the query.
  if (feature.GetLevel() == 0) {
    if (!cache.HasConditionTable(database)) return false;
    MsiSmartPtr<MsiView> rows =
        database->OpenView(L"SELECT `Level` FROM `Condition` WHERE `Level` > 0 AND `Feature_` = ?");
    rows->Execute(Parameter(feature.GetKey()));
    if (!rows->Fetch()) return false;
  }
  int value = feature.GetDisplay();
  // A Display of 0 falls back to the ZQFeatureDisplay row: 0 with a row of 5 gives 5, while a
  // feature with its own 3 keeps 3 and needs no row.
  if (value == 0) {
    if (!cache.HasFeatureDisplay(database)) return false;
    MsiSmartPtr<MsiView> rows =
        database->OpenView(L"SELECT `Display` FROM `ZQFeatureDisplay` WHERE `Display` > 0 AND `Feature_` = ?");
    rows->Execute(Parameter(feature.GetKey()));
    MsiSmartPtr<MsiRecord> row = rows->Fetch();
    if (!row) return false;
    value = row->GetInteger(1);
  }
  // Written before the ancestors are asked, so `display` can be set even though the answer turns
  // out false.
  if (display) *display = value;
  // Displayed only when every ancestor is.
  return feature.GetParent() ? IsFeatureDisplayedByRows(database, cache, *feature.GetParent(), nullptr) : true;
}

bool IsFeatureDisabledByKvxRows(const MsiSmartPtr<MsiDatabase>& database, FeatureQueryCache& cache, MsiSession& session,
                                const CFeature& feature) {
  if (!cache.HasConditionTable(database)) return false;
  MsiSmartPtr<MsiView> rows = database->OpenView(L"SELECT `Condition` FROM `Condition` WHERE `Feature_` = ?");
  rows->Execute(Parameter(feature.GetKey()));
  // A feature may have several Condition rows, and one match settles it. The text search comes
  // first, so conditions that do not name the property are not evaluated. Just a result of 1
  // counts as holding.
  while (MsiSmartPtr<MsiRecord> row = rows->Fetch()) {
    const std::wstring condition = row->GetStringValue(1).c_str();
    if (condition.find(L"ZQKVX_DISABLED_THIS_FEATURE") != std::wstring::npos &&
        session.EvaluateCondition(condition.c_str()) == 1)
      return true;
  }
  return false;
}

}  // namespace model

// Without a distribution the answer is false and `display` is left untouched.
bool CFeature::IsDisplayedByTables(int* display) const {
  model::IDistribution* distribution = model::Application().GetDistribution();
  return distribution && distribution->IsFeatureDisplayed(*this, display);
}

bool CFeature::IsDisabledByKvx() const {
  model::IDistribution* distribution = model::Application().GetDistribution();
  return distribution && distribution->IsFeatureDisabledByKvx(*this);
}
