// The questions features, parts and patches ask the merged package again
// and again, each answered once and kept for the distribution's lifetime:
// whether the maker's optional tables exist or hold rows, one prepared view
// per per-row query, Property values and installed feature states.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "msi/msi_object.h"

class FeatureQueryCache {
 public:
  FeatureQueryCache() = default;
  FeatureQueryCache(const FeatureQueryCache&) = delete;
  FeatureQueryCache& operator=(const FeatureQueryCache&) = delete;

  // Presence tests, computed on the first call and answered from then on.
  bool HasLinkedDistFakeFeatureTables(const MsiSmartPtr<MsiDatabase>& database);
  bool HasDisableDirectoryBrowse(const MsiSmartPtr<MsiDatabase>& database);
  bool HasConditionTable(const MsiSmartPtr<MsiDatabase>& database);
  bool HasFeatureDisplay(const MsiSmartPtr<MsiDatabase>& database);
  bool HasComponentCost(const MsiSmartPtr<MsiDatabase>& database);
  bool HasProductPartProduct(const MsiSmartPtr<MsiDatabase>& database);
  // Asked only once the table is known to exist.
  bool IsProductPartProductEmpty(const MsiSmartPtr<MsiDatabase>& database);
  bool HasPartFileRows(const MsiSmartPtr<MsiDatabase>& database);
  bool HasPartCacheInfoRows(const MsiSmartPtr<MsiDatabase>& database);
  bool IsSummaryPatchKeyedByProductId(const MsiSmartPtr<MsiDatabase>& database);

  // Prepared views, each opened once; every "?" is bound by the record the
  // caller executes it with. A view is shared: finish fetching one execution
  // before the next one.
  MsiSmartPtr<MsiView> GetConditionQuery(const MsiSmartPtr<MsiDatabase>& database);
  MsiSmartPtr<MsiView> GetFeatureDisplayQuery(const MsiSmartPtr<MsiDatabase>& database);
  // The slot keeps the first text it was given.
  MsiSmartPtr<MsiView> GetSummaryProductQuery(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* query);
  MsiSmartPtr<MsiView> GetMediaProductQuery(const MsiSmartPtr<MsiDatabase>& database);
  MsiSmartPtr<MsiView> GetProductPartProductQuery(const MsiSmartPtr<MsiDatabase>& database);
  MsiSmartPtr<MsiView> GetUpgradeProductQuery(const MsiSmartPtr<MsiDatabase>& database);
  // The two forms share one slot: whichever is asked first serves both.
  MsiSmartPtr<MsiView> GetPartFileQuery(const MsiSmartPtr<MsiDatabase>& database);
  MsiSmartPtr<MsiView> GetPartFileQueryWithAttributes(const MsiSmartPtr<MsiDatabase>& database);
  MsiSmartPtr<MsiView> GetPartCacheInfoQuery(const MsiSmartPtr<MsiDatabase>& database);
  // The per-feature queries of the fake features and the directory-browse
  // rule, prepared once as the others are: a tree of thousands of features
  // would otherwise parse them once per feature.
  MsiSmartPtr<MsiView> GetLinkedDistQuery(const MsiSmartPtr<MsiDatabase>& database);
  MsiSmartPtr<MsiView> GetLinkedDistMenuQuery(const MsiSmartPtr<MsiDatabase>& database);
  // The first ZQDisableDirectoryBrowse condition of a feature, null when it
  // has none; and whether ZQFakeFeature makes it a linked distribution. Each
  // table is read once into an index: a keyed query per feature would scan
  // the table once per feature.
  const std::wstring* FindDisableDirectoryBrowseCondition(const MsiSmartPtr<MsiDatabase>& database,
                                                          const std::wstring& feature);
  bool IsLinkedDistFeature(const MsiSmartPtr<MsiDatabase>& database, const std::wstring& feature);
  // The session's database, one handle for every feature.
  MsiSmartPtr<MsiDatabase> GetSessionDatabase(MsiSession* session);

  // The Property table's value, empty when there is no row (kept too).
  std::wstring GetProperty(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* name);
  // The value if it was read already, else null.
  const std::wstring* FindProperty(const wchar_t* name) const;
  // The installed state of a feature of an installed product; product code
  // and feature compare exactly.
  int GetInstalledFeatureState(const wchar_t* productCode, const wchar_t* feature);

  // How many times Windows Installer was asked for a feature state.
  size_t GetInstalledStateQueryCount() const { return m_stateQueries; }

 private:
  struct Answer {
    bool value = false;
    bool computed = false;
  };
  template <typename Compute>
  bool Cached(Answer& answer, Compute compute);
  template <typename Compute>
  bool CachedRows(int& answer, Compute compute);
  static MsiSmartPtr<MsiView> Prepared(MsiSmartPtr<MsiView>& slot, const MsiSmartPtr<MsiDatabase>& database,
                                       const wchar_t* query);

  Answer m_linkedDistFakeFeature, m_disableDirectoryBrowse, m_condition, m_featureDisplay, m_componentCost,
      m_productPartProduct, m_productPartProductEmpty;
  int m_partFileRows = -1, m_partCacheInfoRows = -1;
  int m_summaryPatchKeyedByProductId = -1;

  MsiSmartPtr<MsiView> m_conditionView, m_featureDisplayView, m_summaryProductView, m_mediaProductView,
      m_productPartProductView, m_upgradeProductView, m_partFileView, m_partCacheInfoView, m_linkedDistView,
      m_linkedDistMenuView;
  std::unique_ptr<std::map<std::wstring, std::wstring>> m_browseConditions;
  std::unique_ptr<std::set<std::wstring>> m_linkedDistFeatures;
  MsiSession* m_session = nullptr;
  MsiSmartPtr<MsiDatabase> m_sessionDatabase;

  // Keyed by (product code, feature): features ask per feature and per
  // dependency target, so a scan would grow with the square of the tree.
  std::map<std::pair<std::wstring, std::wstring>, int> m_installedStates;
  std::map<std::wstring, std::wstring> m_properties;
  size_t m_stateQueries = 0;
};
