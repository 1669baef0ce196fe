// Every feature of the distribution, nested as the merged package's Feature
// table nests them, then a hidden placeholder per installed product whose
// registered dependencies the distribution must honour.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/feature.h"
#include "model/feature_query_cache.h"
#include "model/services.h"

class CFeatureTree {
 public:
  explicit CFeatureTree(model::IDistribution* distribution = nullptr) : m_distribution(distribution) {}
  virtual ~CFeatureTree();
  CFeatureTree(const CFeatureTree&) = delete;
  CFeatureTree& operator=(const CFeatureTree&) = delete;
  void SetDistribution(model::IDistribution* distribution) { m_distribution = distribution; }

  // Builds the tree from the session's database; called once.
  void Populate(MsiSession* session);

  CFeature* GetRoot() const { return m_root; }
  CFeature* GetNextSibling(const CFeature* feature) const { return feature ? feature->GetNextSibling() : nullptr; }
  CFeature* GetFirstChild(const CFeature* feature) const { return feature ? feature->GetFirstChild() : nullptr; }
  // Depth-first over the whole tree; null gives the root.
  CFeature* GetNextFeature(const CFeature* feature) const { return feature ? feature->GetNextInTree() : m_root; }
  // Never null: ObjectNotFound for a key no feature has.
  CFeature* FindFeature(const wchar_t* key);
  CFeature* FindFeatureByOriginalKey(const wchar_t* originalKey, const wchar_t* productCode) const;
  bool HasChangedFeatures() const;
  // The change of one component for the distribution's costing, asked of
  // the first feature; in an empty tree no feature changes it.
  void ComputeFeatureCosts(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* component, const wchar_t* condition,
                           int attributes, int& installedState, int& requestedState, CFeature** feature,
                           bool keepEvent) {
    if (!m_root) return NoFeature(installedState, requestedState, feature);
    m_root->ComputeCosts(database, component, condition, attributes, installedState, requestedState, feature,
                         keepEvent);
  }
  void GetComponentStates(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* component, int& installedState,
                          int& requestedState, CFeature** feature, bool keepEvent) {
    if (!m_root) return NoFeature(installedState, requestedState, feature);
    m_root->GetComponentStates(database, component, installedState, requestedState, feature, keepEvent);
  }
  size_t GetFeatureCount() const { return m_features.size(); }
  // Each row of the Feature table as Populate read it (key, parent), in the
  // table's order; false before the whole table was read.
  template <typename Take>
  bool ForEachFeatureRow(Take take) const {
    if (!m_rowsRead) return false;
    for (const Row& row : m_rows) take(row.key, row.parent);
    return true;
  }
  FeatureQueryCache& GetQueryCache() { return m_queryCache; }

 private:
  static void NoFeature(int& installedState, int& requestedState, CFeature** feature) {
    installedState = INSTALLSTATE_ABSENT;
    requestedState = -1;
    if (feature) *feature = nullptr;
  }
  struct Row {
    std::wstring key, parent, title, description, directory;
    int display = 0, level = 0, attributes = 0;
  };
  void PrepareViews(const MsiSmartPtr<MsiDatabase>& database);
  void BuildFromFeatureTable(MsiSession* session, CFeature* parent, const std::wstring& parentKey);
  void AddInstalledPartFeatures(MsiSession* session);
  CFeature* NewFeature();

  CFeature* m_root = nullptr;
  std::map<std::wstring, CFeature*> m_keys;
  bool m_hasTransitive = false, m_transitiveHasConditions = false, m_hasTransitiveAttributes = false,
       m_hasFeatureProduct = false, m_hasFakeFeature = false;
  std::vector<std::unique_ptr<CFeature>> m_features;
  FeatureQueryCache m_queryCache;
  model::IDistribution* m_distribution;

  // Each optional table read once, keyed by feature (the first row of a key).
  std::map<std::wstring, std::vector<const Row*>> m_children;
  std::vector<Row> m_rows;
  bool m_rowsRead = false;
  std::map<std::wstring, std::wstring> m_featureProducts;
  std::map<std::wstring, std::pair<int, std::wstring>> m_transitives;
  std::map<std::wstring, int> m_transitiveAttributes;
  std::map<std::wstring, bool> m_fakeType1, m_withComponents;
};
