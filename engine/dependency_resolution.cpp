// The dependency rows turned into the features' own dependencies, with one
// report of every inconsistency, and the installed products an upgrade by
// this distribution would break.
#include <cwchar>
#include <typeinfo>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"
#include "registry/system_info.h"

namespace {

// Stands in for the product code when a dependency row has no part; the product name is then left
// empty.
constexpr const wchar_t* kUnknownProduct = L"<Unknown>";

// The exception carries the type of the missing object as text, so the kinds are told apart by
// comparing display names. ResolveDependencies uses this to choose the wording of its report.
bool IsObjectOf(const ZQInstallerError::ObjectNotFound& error, const std::type_info& type) {
  return error.Arg<1>().value == ZQInstallerError::TypeDisplayName(type);
}

bool AllowsInstall(const CPart& part) { return part.GetUpgradeModes().AllowsInstall(); }

// The texts that name a row's own part in the report.
void NameOf(const CPart* part, CStringW& name, CStringW& productCode) {
  name = part ? part->GetProductName().c_str() : L"";
  productCode = part ? part->GetProductCode().c_str() : kUnknownProduct;
}

// The caller has already counted the problem and passes its number. Brackets show whether each
// version bound is included: a minimum 1.0 that is included and a maximum 2.0 that is not print as
// "[1.0,2.0)".
void AppendMissingPart(CStringW& report, int number, const CZqDependencyRow& row) {
  CStringW name, productCode;
  NameOf(row.GetPart(), name, productCode);
  const DWORD attributes = row.GetAttributes();
  CStringW languages = L"any language";
  // An empty list keeps "any language". With the list "1033" the text becomes "language in
  // {1033}", or "language not in {1033}" when the exclude bit is set.
  if (!row.GetLanguages().empty())
    languages.Format(L"language %sin {%s}", (attributes & kDependencyLanguagesExclude) ? L"not " : L"",
                     row.GetLanguages().c_str());
  CStringW entry;
  entry.Format(
      L"%i. Product %s (%s) depends on\n    product with upgrade code %s,\n    version %c%s,%s%c, %s\n    which is "
      L"not in the distribution.\n\n",
      number, name.GetString(), productCode.GetString(), row.GetUpgradeCode().c_str(),
      (attributes & kDependencyMinInclusive) ? L'[' : L'(', row.GetVersionMin().c_str(), row.GetVersionMax().c_str(),
      (attributes & kDependencyMaxInclusive) ? L']' : L')', languages.GetString());
  report += entry;
}

}  // namespace

// Spec file generation prepares the tree from its root and applies no install level. Otherwise the
// level set here is applied again by ResolveDependencies, once the features have their
// dependencies.
void CDistribution::SetInitialInstallLevel() {
  if (model::Application().IsSpecFileGenerationMode()) {
    if (CFeature* root = m_featureTree.GetRoot()) root->PrepareForSpecFileGeneration();
    return;
  }
  SetInstallLevel(model::Application().GetInstallLevel(), true, false);
}

// Works in stages: resolve the subsets, attach each applicable row to its feature, then throw one
// report if anything was inconsistent. The install level and the third-party conditions are
// handled only when there were no problems.
void CDistribution::ResolveDependencies() {
  const bool generating = model::Application().IsSpecFileGenerationMode();
  CStringW report;
  int problems = 0;

  std::vector<CFeatureSubsetTable::Problem> undefined;
  m_featureSubsets.Resolve(*this, undefined);
  for (const CFeatureSubsetTable::Problem& problem : undefined) {
    CStringW entry;
    entry.Format(
        L"%i. In product \"%s\" feature \"%s\" is referenced in subset \"%s\"\n    but is not defined in the "
        L"feature table.\n\n",
        ++problems, problem.part ? problem.part->GetProductName().c_str() : L"", problem.feature.c_str(),
        problem.subsetName.c_str());
    report += entry;
  }

  // The rows look up subsets, so they are examined only when all subsets resolved. One report
  // therefore lists either undefined subset features or faulty rows, never both.
  if (problems == 0) {
    MsiSmartPtr<MsiSession> session = GetMergedSession();
    for (const CZqDependencyRow& row : m_dependencyRows) {
      // Taken as written: the rows' conditions are about the machine, not the tree.
      const int condition = session->EvaluateCondition(row.GetCondition().c_str());
      // Windows Installer gives 1 for a true condition and 2 for an empty one; false (0) and
      // invalid (3) skip the row. A spec file must not depend on the machine generating it, so in
      // that mode only rows without a condition count.
      if (generating ? !row.GetCondition().empty() : (condition != 1 && condition != 2)) continue;
      // Declared outside the try block because the handler needs both: whether the feature is a
      // placeholder, and which target was being examined when a lookup threw.
      bool placeholder = false;
      CPart* examined = nullptr;
      try {
        CFeature* feature = m_featureTree.FindFeature(row.GetFeature().c_str());
        if (feature->GetPart() && !AllowsInstall(*feature->GetPart())) continue;
        placeholder = feature->IsFakeFeature(CFeature::kInstalledProduct);
        bool found = false;
        // The index walks through the parts sharing the upgrade code until null is returned: with
        // two such parts, 0 and 1 give them and 2 ends the loop. It does not stop at a match, so
        // every matching part gets its dependency.
        for (size_t index = 0; CPart* target = FindPartByUpgradeCode(row.GetUpgradeCode().c_str(), index); ++index) {
          if (!row.MatchesPart(*target)) continue;
          examined = target;
          unsigned flags = 0;
          CPart::RelatedPartList& related = target->GetRelatedParts();
          for (size_t i = 0; i < related.GetCount(); ++i) {
            CPart::RelatedPart& product = related.GetAt(i);
            // Bit 4 records that a related product outside the distribution also meets the row,
            // subset included. With the pass-to-subset attribute adding bit 8 below, both together
            // give 12.
            if (!product.IsInDistribution() && row.MatchesProduct(product, row.GetFeatureSubset().c_str())) flags |= 4;
          }
          const FeatureAttributeMap& subset = m_featureSubsets.GetSubset(target, row.GetFeatureSubset().c_str());
          if (row.GetAttributes() & kDependencyPassedToSubset) flags |= 8;
          feature->AddSubsetDependency(subset, flags);
          found = true;
        }
        // A placeholder for an installed product may lack its target without this being a problem
        // of the distribution.
        if (!found && !placeholder) AppendMissingPart(report, ++problems, row);
      } catch (const ZQInstallerError::ObjectNotFound& error) {
        CStringW name, productCode, entry;
        NameOf(row.GetPart(), name, productCode);
        if (IsObjectOf(error, typeid(CFeature))) {
          entry.Format(L"%i. Feature %s listed in ZQDependency table,\n    but not in Feature table of %s\n(%s)\n\n",
                       ++problems, row.GetFeature().c_str(), name.GetString(), productCode.GetString());
        } else if (IsObjectOf(error, typeid(CFeatureSubset))) {
          // Placeholders are excused here too, and without an examined part there is no product to
          // name in the entry.
          if (placeholder || !examined) continue;
          entry.Format(L"%i. FeatureSubset %s in %s (%s)\n    requested by %s (%s) but is not defined.\n\n", ++problems,
                       row.GetFeatureSubset().c_str(), examined->GetProductName().c_str(),
                       examined->GetProductCode().c_str(), name.GetString(), productCode.GetString());
        } else {
          // Other missing objects are not table inconsistencies this report can describe, so the
          // original exception goes on to the caller.
          throw;
        }
        report += entry;
      }
    }
  }

  // Thrown only after the rows have been gone through, so the reader gets every problem found at
  // once. Dependencies already added to features are not taken back.
  if (problems != 0) throw ZQInstallerError::InvalidDependencies("Distribution", __LINE__, report.GetString(), nullptr);

  if (!generating) SetInstallLevel(model::Application().GetInstallLevel(), false, false);
  MsiSmartPtr<MsiSession> session = GetMergedSession();
  for (Zq3rdPartyDependencyRow& row : m_thirdPartyRows) row.EvaluateCondition(*session);
}

// Tells whether one of the distribution's parts with the record's upgrade code lists exactly this
// product code among its related products.
bool CDistribution::IsUpgradedByDistribution(const ZQPartInfo& record) const {
  for (size_t index = 0; CPart* part = FindPartByUpgradeCode(record.GetUpgradeCode(), index); ++index) {
    CPart::RelatedPartList& related = part->GetRelatedParts();
    for (size_t i = 0; i < related.GetCount(); ++i)
      if (related.GetAt(i).productCode == record.GetProductCode()) return true;
  }
  return false;
}

void CDistribution::FindBrokenDependencies() {
  // Each call starts afresh: the installation type page and the silent run
  // call again after a level change, and old records would be counted twice.
  for (CFeature* feature = m_featureTree.GetNextFeature(nullptr); feature;
       feature = m_featureTree.GetNextFeature(feature))
    feature->ClearBrokenDependencies();
  // Cleared after the features have dropped their pointers, since those point at records inside
  // this list.
  m_brokenDependencies.clear();

  std::vector<CBrokenDependency> records;
  ZQPartInfoList* installed = ZQSystemInfo::GetPartInfoList();
  for (const auto& part : m_parts) {
    if (!AllowsInstall(*part)) continue;
    // One record gathers all the dependents a part would break; it is kept below only if it has at
    // least one entry.
    CBrokenDependency record(part.get());
    CPart::RelatedPartList& related = part->GetRelatedParts();
    for (size_t i = 0; i < related.GetCount(); ++i) {
      const std::wstring& productCode = related.GetAt(i).productCode;
      ZQPartInfo* info = installed->FindByProductCode(productCode.c_str());
      if (!info || productCode != info->GetProductCode()) continue;
      for (size_t d = 0; d < info->GetDependentCount(); ++d) {
        // Dependents and targets are parallel lists: index d in both describes the same
        // dependency.
        ZQPartInfo* dependent = info->GetDependentPart(d);
        ZQDependencyTargetInfo* target = info->GetDependentTarget(d);
        if (!dependent || !target) continue;
        // Only a feature installed to run locally counts; if it is absent, advertised or run from
        // source, the dependency is passed over.
        if (MsiQueryFeatureStateW(dependent->GetProductCode(), target->GetFeature()) != INSTALLSTATE_LOCAL) continue;
        // A dependent that this distribution upgrades as well does not stay behind in its old
        // version, so it is not reported as broken.
        if (IsUpgradedByDistribution(*dependent)) continue;
        // The new part still serves the dependent if its upgrade code, version and language match
        // and it has the wanted subset. Failing either test leads to the record below.
        if (target->Matches(part->GetUpgradeCode().c_str(), part->GetProductVersion().c_str(), part->GetLanguage()) &&
            part->HasFeatureSubset(target->GetFeatureSubset())) {
          // The subset's features are enabled only if the dependency's condition holds and the
          // part is being installed. The dependency counts as unbroken either way.
          if (target->GetConditionEval() && part->IsBeingInstalled()) {
            CStringW reason;
            reason.Format(L"feature %s in product %s (ProductCode=%s)", target->GetFeature(),
                          dependent->GetProductName(), dependent->GetProductCode());
            part->EnableFeatureForInstalledDependents(target->GetFeatureSubset(), reason);
          }
          continue;
        }
        record.AddDependentProduct(dependent, *this);
      }
    }
    if (record.GetEntryCount() != 0) records.push_back(std::move(record));
  }

  // The features point into the list: it is filled whole before they are linked.
  m_brokenDependencies = std::move(records);
  for (CBrokenDependency& record : m_brokenDependencies)
    for (CFeature* feature : record.GetPart()->GetFeatures()) feature->AddBrokenDependency(&record);
}
