// Named sets of one part's features, and the feature sets a dependency asks
// for: any one of several subsets.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/services.h"
#include "msi/msi_object.h"

class CFeature;
class CPart;

using FeatureAttributeMap = std::map<CFeature*, unsigned>;

class CFeatureSubset {
 public:
  CFeatureSubset(const wchar_t* subsetName, const wchar_t* featureSubset, CPart* part);
  const std::wstring& GetSubsetName() const { return m_subsetName; }
  const std::wstring& GetFeatureSubset() const { return m_featureSubset; }
  CPart* GetPart() const { return m_part; }
  // Null until resolved, and for a subset whose resolving failed.
  const FeatureAttributeMap* GetResolved() const { return m_resolved.get(); }
  FeatureAttributeMap::const_iterator begin() const { return m_resolved->begin(); }
  FeatureAttributeMap::const_iterator end() const { return m_resolved->end(); }

 private:
  friend class CFeatureSubsetTable;
  std::unique_ptr<std::map<std::wstring, unsigned>> m_pending;
  std::wstring m_subsetName, m_featureSubset;
  std::unique_ptr<FeatureAttributeMap> m_resolved;
  CPart* m_part;
};

// One subset's resolved features and the dependency's flags (4: an installed
// product related to the needed part already matches; 8: the row's
// Attributes carry 0x4).
struct CFeatureSubsetDependency {
  FeatureAttributeMap features;
  unsigned flags = 0;
};

// Any one of these subsets.
class CFeatureSubsetOr {
 public:
  CFeatureSubsetOr() = default;
  explicit CFeatureSubsetOr(const CFeatureSubsetDependency& dependency) : m_dependencies{dependency} {}
  virtual ~CFeatureSubsetOr() = default;
  void Append(const CFeatureSubsetDependency& dependency) { m_dependencies.push_back(dependency); }
  const std::vector<CFeatureSubsetDependency>& GetDependencies() const { return m_dependencies; }

 private:
  std::vector<CFeatureSubsetDependency> m_dependencies;
};

class CFeatureSubsetTable {
 public:
  struct Problem {
    std::wstring subsetName, feature;
    CPart* part;
  };

  CFeatureSubsetTable() = default;
  virtual ~CFeatureSubsetTable() = default;

  // The subsets the merged package defines; a ProductCode that no part of
  // the distribution has fails with ObjectNotFound.
  void Load(const MsiSmartPtr<MsiDatabase>& database, model::IDistribution& distribution);
  // Resolves every subset (each part gets one of the empty name holding all
  // its features); true when no feature was missing.
  bool Resolve(model::IDistribution& distribution, std::vector<Problem>& problems);
  // UninitializedObject before a resolve without problems, ObjectNotFound
  // for an unknown name.
  const FeatureAttributeMap& GetSubset(CPart* part, const wchar_t* subsetName) const;
  bool IsResolved() const { return m_resolved; }
  size_t GetCount() const { return m_subsets.size(); }

 private:
  using Key = std::pair<std::wstring, std::wstring>;  // ProductCode, SubsetName
  std::map<Key, std::unique_ptr<CFeatureSubset>> m_subsets;
  bool m_resolved = false;
};
