/*
 * Builds the named feature subsets of the parts in two steps. Load joins the two subset tables and
 * collects, for each pair of product code and subset name, the feature keys as plain text. Resolve
 * then turns those keys into CFeature pointers through the distribution's feature tree, so the
 * tree has to be populated first, and hands each finished subset to its part. GetSubset gives out
 * the finished maps and throws until a Resolve has run without adding a problem. The table owns
 * the subsets; the parts receive plain pointers to them.
 */
#include "model/feature_subset.h"

#include "model/feature.h"
#include "model/feature_tree.h"
#include "model/part.h"
#include "toolbox/app_errors.h"

using namespace ZQInstallerError;

// The pending map starts empty but not null: a non-null map marks a subset that Resolve has yet to
// handle.
CFeatureSubset::CFeatureSubset(const wchar_t* subsetName, const wchar_t* featureSubset, CPart* part)
    : m_pending(std::make_unique<std::map<std::wstring, unsigned>>()),
      m_subsetName(subsetName ? subsetName : L""),
      m_featureSubset(featureSubset ? featureSubset : L""),
      m_part(part) {}

void CFeatureSubsetTable::Load(const MsiSmartPtr<MsiDatabase>& database, model::IDistribution& distribution) {
  // With either table missing nothing is loaded, yet Resolve still gives each part its subset of
  // the empty name.
  if (!database->TableExists(L"ZQFeatureSubsetProduct") || !database->TableExists(L"ZQFeatureSubsetFeature")) return;
  // The Attributes column is optional, so the column count decides whether the join selects it as
  // fifth field; without it the attributes are 0.
  const bool withAttributes =
      database->OpenView(L"SELECT * FROM %s", L"ZQFeatureSubsetFeature")->GetColumnNames()->GetFieldCount() >= 3;
  MsiSmartPtr<MsiView> view = database->OpenView(
      L"SELECT ZQFeatureSubsetProduct.FeatureSubset, ZQFeatureSubsetProduct.SubsetName, "
      L"ZQFeatureSubsetFeature.Feature_, ZQFeatureSubsetProduct.ProductCode%s FROM ZQFeatureSubsetProduct, "
      L"ZQFeatureSubsetFeature WHERE ZQFeatureSubsetProduct.FeatureSubset=ZQFeatureSubsetFeature.FeatureSubset_ "
      L"ORDER BY ZQFeatureSubsetProduct.FeatureSubset",
      withAttributes ? L", ZQFeatureSubsetFeature.Attributes" : L"");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring featureSubset = row->GetStringValue(1).c_str();
    const std::wstring subsetName = row->GetStringValue(2).c_str();
    const std::wstring feature = row->GetStringValue(3).c_str();
    const std::wstring productCode = row->GetStringValue(4).c_str();
    const unsigned attributes = withAttributes ? static_cast<unsigned>(row->GetIntegerOrDefault(5, 0)) : 0;
    CPart* part = distribution.FindPartByProductCode(productCode.c_str());
    // The first row of a pair creates the subset and later rows add features to it. Rows that
    // share product and subset name but differ in FeatureSubset therefore end up in one subset,
    // which keeps the first row's FeatureSubset.
    std::unique_ptr<CFeatureSubset>& subset = m_subsets[{part->GetProductCode(), subsetName}];
    if (!subset) subset = std::make_unique<CFeatureSubset>(subsetName.c_str(), featureSubset.c_str(), part);
    // A feature listed twice keeps the attributes of its first row. A subset that was already
    // resolved has no pending map and takes no more features.
    if (subset->m_pending) subset->m_pending->emplace(feature, attributes);
  }
}

bool CFeatureSubsetTable::Resolve(model::IDistribution& distribution, std::vector<Problem>& problems) {
  for (size_t i = 0; i < distribution.GetPartCount(); ++i) {
    CPart* part = distribution.GetPart(i);
    std::unique_ptr<CFeatureSubset>& subset = m_subsets[{part->GetProductCode(), L""}];
    if (!subset) subset = std::make_unique<CFeatureSubset>(L"", L"", part);
  }
  const size_t before = problems.size();
  CFeatureTree& tree = distribution.GetFeatureTree();
  for (auto& [key, subset] : m_subsets) {
    // Handled by an earlier call, whether it succeeded or failed; it is not tried again.
    if (!subset->m_pending) continue;
    auto resolved = std::make_unique<FeatureAttributeMap>();
    bool failed = false;
    // The empty name stands for all features of the part with attributes 0, so pending keys under
    // that name are not looked at.
    if (subset->m_subsetName.empty()) {
      for (CFeature* feature : subset->m_part->GetFeatures()) resolved->emplace(feature, 0);
    } else {
      for (const auto& [featureKey, attributes] : *subset->m_pending) {
        // Caught for each key, so that one pass reports all missing features and not just the
        // first.
        try {
          resolved->emplace(tree.FindFeature(featureKey.c_str()), attributes);
        } catch (const ObjectNotFound&) {
          problems.push_back({subset->m_subsetName, featureKey, subset->m_part});
          failed = true;
        }
      }
    }
    // Dropped on failure too. A failed subset keeps a null map, and its part is not given the
    // subset.
    subset->m_pending.reset();
    if (failed) continue;
    subset->m_resolved = std::move(resolved);
    subset->m_part->AddFeatureSubset(subset.get());
  }
  // Compared with the count at entry because the caller's list may already hold problems: 2 before
  // and 2 after is a success.
  m_resolved = problems.size() == before;
  return m_resolved;
}

const FeatureAttributeMap& CFeatureSubsetTable::GetSubset(CPart* part, const wchar_t* subsetName) const {
  if (!m_resolved)
    throw UninitializedObject(__FILE__, __LINE__, typeid(CFeatureSubsetTable), L"this",
                              L"Object '%2' of type %1 has not been initialized.");
  const std::wstring name = subsetName ? subsetName : L"";
  // A null part is looked up under an empty product code, and a null name asks for the subset with
  // all features of the part.
  auto subset = m_subsets.find({part ? part->GetProductCode() : L"", name});
  if (subset == m_subsets.end())
    throw ObjectNotFound(__FILE__, __LINE__, typeid(CFeatureSubset), L"Subset Name", name.c_str(),
                         L"%1 object lookup by %2 failed to find object %3");
  if (!subset->second->m_resolved)
    throw UninitializedObject(__FILE__, __LINE__, typeid(CFeatureSubset), L"m_pObject",
                              L"Resolve must be called before GetSubset is available.");
  return *subset->second->m_resolved;
}
