// What the distribution's features need of other products: a needed product
// of the maker, and a product that a product can use when it is present.
#pragma once

#include <string>

#include "model/part.h"
#include "msi/msi_object.h"
#include "windows.h"

// Attributes of a dependency row.
enum : DWORD {
  kDependencyMinInclusive = 0x100,
  kDependencyMaxInclusive = 0x200,
  kDependencyLanguagesExclude = 0x400,
  kDependencyPassedToSubset = 0x4,
};

// One needed product of the maker.
class CZqDependencyRow {
 public:
  // The database is accepted and not used.
  CZqDependencyRow(const wchar_t* upgradeCode, const wchar_t* featureSubset, const MsiSmartPtr<MsiDatabase>& database,
                   const wchar_t* versionMin, const wchar_t* versionMax, const wchar_t* languages, DWORD attributes,
                   const wchar_t* feature, CPart* part, const wchar_t* condition);
  virtual ~CZqDependencyRow() = default;
  CZqDependencyRow(const CZqDependencyRow&) = default;
  CZqDependencyRow& operator=(const CZqDependencyRow&) = default;

  // The upgrade code exactly, the version within the bounds, the language
  // admitted (or, with 0x400, refused) by the list.
  bool Matches(const wchar_t* upgradeCode, const wchar_t* version, LANGID language) const;
  bool MatchesPart(const CPart& part) const;
  // A related installed product of the row's UpgradeCode; a subset name
  // asks that its local package defines that subset too.
  bool MatchesProduct(CPart::RelatedPart& product, const wchar_t* subsetName) const;

  const std::wstring& GetUpgradeCode() const { return m_upgradeCode; }
  const std::wstring& GetFeatureSubset() const { return m_featureSubset; }
  const std::wstring& GetVersionMin() const { return m_versionMin; }
  const std::wstring& GetVersionMax() const { return m_versionMax; }
  const std::wstring& GetLanguages() const { return m_languages; }
  DWORD GetAttributes() const { return m_attributes; }
  const std::wstring& GetFeature() const { return m_feature; }
  CPart* GetPart() const { return m_part; }
  const std::wstring& GetCondition() const { return m_condition; }

 private:
  std::wstring m_upgradeCode, m_featureSubset, m_versionMin, m_versionMax, m_languages;
  DWORD m_attributes = 0;
  std::wstring m_feature;
  CPart* m_part = nullptr;
  std::wstring m_condition;
};

class CFeature;

// One needed product of another vendor, recognised by a condition.
class Zq3rdPartyDependencyRow {
 public:
  // Looks the feature up in the distribution's tree (ObjectNotFound).
  Zq3rdPartyDependencyRow(const wchar_t* feature, const wchar_t* satisfiedCondition, int attributes,
                          const wchar_t* name, const wchar_t* versionMin, const wchar_t* info, CPart* part,
                          model::IDistribution* distribution);
  // 0 false, 1 true or no condition, -1 when Windows Installer fails; kept.
  void EvaluateCondition(MsiSession& session);
  int GetConditionResult() const { return m_conditionResult; }

  const std::wstring& GetFeatureKey() const { return m_featureKey; }
  const std::wstring& GetSatisfiedCondition() const { return m_satisfiedCondition; }
  const std::wstring& GetName() const { return m_name; }
  const std::wstring& GetVersionMin() const { return m_versionMin; }
  const std::wstring& GetInfo() const { return m_info; }
  int GetAttributes() const { return m_attributes; }
  CPart* GetPart() const { return m_part; }
  CFeature* GetFeature() const { return m_feature; }
  model::IDistribution* GetDistribution() const { return m_distribution; }

 private:
  std::wstring m_featureKey, m_satisfiedCondition, m_name, m_versionMin, m_info;
  int m_attributes = 0;
  CPart* m_part = nullptr;
  model::IDistribution* m_distribution = nullptr;
  CFeature* m_feature = nullptr;
  int m_conditionResult = -1;
};

// A product that a product can use when it is installed.
class CZqMissingSoftDependencyRow {
 public:
  // The texts in the table's column order; the database is not used.
  CZqMissingSoftDependencyRow(const wchar_t* productCode, const wchar_t* dependencyUpgradeCode,
                              const wchar_t* dependencyProductCode, const wchar_t* dependencyName,
                              const wchar_t* dependencyVersionMin, const wchar_t* dependencyVersionMax,
                              const wchar_t* infoCode, int attributes, const MsiSmartPtr<MsiDatabase>& database);
  virtual ~CZqMissingSoftDependencyRow() = default;

  // An installed part of the installation registry with the UpgradeCode
  // (letter case aside) and a version within the bounds; asked once.
  bool IsSatisfied();

  const std::wstring& GetProductCode() const { return m_productCode; }
  const std::wstring& GetDependencyUpgradeCode() const { return m_dependencyUpgradeCode; }
  const std::wstring& GetDependencyProductCode() const { return m_dependencyProductCode; }
  const std::wstring& GetDependencyName() const { return m_dependencyName; }
  const std::wstring& GetDependencyVersionMin() const { return m_dependencyVersionMin; }
  const std::wstring& GetDependencyversionMax() const { return m_dependencyVersionMax; }
  const std::wstring& GetInfocode() const { return m_infoCode; }
  int GetAttributes() const { return m_attributes; }

 private:
  std::wstring m_productCode, m_dependencyUpgradeCode, m_dependencyProductCode, m_dependencyName,
      m_dependencyVersionMin, m_dependencyVersionMax, m_infoCode;
  int m_attributes = 0;
  bool m_satisfied = false;
  bool m_computed = false;
};
