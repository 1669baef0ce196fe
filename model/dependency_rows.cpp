#include "model/dependency_rows.h"

#include "model/feature_tree.h"
#include "model/internal.h"
#include "registry/part_info.h"
#include "toolbox/version_number.h"

namespace {

std::wstring Text(const wchar_t* text) { return text ? text : L""; }

}  // namespace

CZqDependencyRow::CZqDependencyRow(const wchar_t* upgradeCode, const wchar_t* featureSubset,
                                   const MsiSmartPtr<MsiDatabase>&, const wchar_t* versionMin,
                                   const wchar_t* versionMax, const wchar_t* languages, DWORD attributes,
                                   const wchar_t* feature, CPart* part, const wchar_t* condition)
    : m_upgradeCode(Text(upgradeCode)),
      m_featureSubset(Text(featureSubset)),
      m_versionMin(Text(versionMin)),
      m_versionMax(Text(versionMax)),
      m_languages(Text(languages)),
      m_attributes(attributes),
      m_feature(Text(feature)),
      m_part(part),
      m_condition(Text(condition)) {}

bool CZqDependencyRow::Matches(const wchar_t* upgradeCode, const wchar_t* version, LANGID language) const {
  if (m_upgradeCode != Text(upgradeCode)) return false;
  const ULONGLONG maximum = m_versionMax.empty() ? ~0ULL : ParseVersionString(m_versionMax.c_str());
  if (!model::InVersionRange(ParseVersionString(version), ParseVersionString(m_versionMin.c_str()), maximum,
                             (m_attributes & kDependencyMinInclusive) != 0,
                             (m_attributes & kDependencyMaxInclusive) != 0))
    return false;
  // An empty list admits every language, or with 0x400 none.
  const bool listed = m_languages.empty() || model::ParseLanguageList(m_languages, L" ,\t").count(language) != 0;
  return listed != ((m_attributes & kDependencyLanguagesExclude) != 0);
}

bool CZqDependencyRow::MatchesPart(const CPart& part) const {
  return Matches(part.GetUpgradeCode().c_str(), part.GetProductVersion().c_str(), part.GetLanguage());
}

bool CZqDependencyRow::MatchesProduct(CPart::RelatedPart& product, const wchar_t* subsetName) const {
  const LANGID language = static_cast<LANGID>(wcstol(product.language.c_str(), nullptr, 10));
  if (!Matches(m_upgradeCode.c_str(), product.version.c_str(), language)) return false;
  return !subsetName || !*subsetName || product.HasFeatureSubset(subsetName);
}

Zq3rdPartyDependencyRow::Zq3rdPartyDependencyRow(const wchar_t* feature, const wchar_t* satisfiedCondition,
                                                 int attributes, const wchar_t* name, const wchar_t* versionMin,
                                                 const wchar_t* info, CPart* part, model::IDistribution* distribution)
    : m_featureKey(Text(feature)),
      m_satisfiedCondition(Text(satisfiedCondition)),
      m_name(Text(name)),
      m_versionMin(Text(versionMin)),
      m_info(Text(info)),
      m_attributes(attributes),
      m_part(part),
      m_distribution(distribution) {
  m_feature = distribution->GetFeatureTree().FindFeature(m_featureKey.c_str());
}

void Zq3rdPartyDependencyRow::EvaluateCondition(MsiSession& session) {
  try {
    m_conditionResult = session.EvaluateCondition(m_satisfiedCondition.c_str()) == 0 ? 0 : 1;
  } catch (const MsiInstallerError&) {
    m_conditionResult = -1;
  }
}

CZqMissingSoftDependencyRow::CZqMissingSoftDependencyRow(
    const wchar_t* productCode, const wchar_t* dependencyUpgradeCode, const wchar_t* dependencyProductCode,
    const wchar_t* dependencyName, const wchar_t* dependencyVersionMin, const wchar_t* dependencyVersionMax,
    const wchar_t* infoCode, int attributes, const MsiSmartPtr<MsiDatabase>&)
    : m_productCode(Text(productCode)),
      m_dependencyUpgradeCode(Text(dependencyUpgradeCode)),
      m_dependencyProductCode(Text(dependencyProductCode)),
      m_dependencyName(Text(dependencyName)),
      m_dependencyVersionMin(Text(dependencyVersionMin)),
      m_dependencyVersionMax(Text(dependencyVersionMax)),
      m_infoCode(Text(infoCode)),
      m_attributes(attributes) {}

bool CZqMissingSoftDependencyRow::IsSatisfied() {
  if (m_computed) return m_satisfied;
  m_satisfied = false;
  ZQPartInfoList* parts = ZQPartInfoList::Instance();
  for (int i = 0; i < parts->GetCount() && !m_satisfied; ++i) {
    ZQPartInfo* installed = parts->At(i);
    if (!installed || _wcsicmp(installed->GetUpgradeCode(), m_dependencyUpgradeCode.c_str()) != 0) continue;
    const OstraToolbox::VersionNumber version(installed->GetProductVersion());
    if (version.GetPacked() == 0) continue;
    m_satisfied = version.IsInRange(m_dependencyVersionMin.c_str(), m_dependencyVersionMax.c_str(),
                                    static_cast<DWORD>(m_attributes));
  }
  m_computed = true;
  return m_satisfied;
}
