// The installed relatives of a part: its upgrade rules, the installed
// products of its family, the products its install removes, the patches on
// its product, and the modes they give.
#include <algorithm>

#include "model/feature.h"
#include "model/feature_query_cache.h"
#include "model/feature_subset.h"
#include "model/internal.h"
#include "model/part.h"
#include "registry/part_info.h"
#include "registry/product_info.h"
#include "toolbox/os_services.h"
#include "toolbox/system_errors.h"
#include "toolbox/version_number.h"

namespace {

// Finds which installed products relate to a part and what installing the part would mean for
// them. BuildRelatedLists drives the work: the upgrade rules are read first, then used to list the
// products of the part's own family and, for other upgrade codes, the package codes that would be
// removed. The patches on the part's product follow, and UpgradeModes condenses the family and the
// patches into version, language and upgrade modes. These modes answer whether the install is
// allowed and whether it is an upgrade. Versions are compared in packed numeric form, not as text.
ULONGLONG Packed(const std::wstring& version) { return ParseVersionString(version.c_str()); }
// Parsing stops at the first character that is not a digit, so "1033,1031" gives 1033 and text
// without a number gives 0.
LANGID Language(const std::wstring& text) { return static_cast<LANGID>(wcstol(text.c_str(), nullptr, 10)); }

std::wstring ProductInfo(const wchar_t* product, const wchar_t* property) {
  MfcZarithString value;
  MsiInstaller::GetInstance()->GetProductInfo(product, property, value);
  return value.c_str();
}

// VersionString, else the numeric Version as major.minor.build.
std::wstring InstalledVersion(const wchar_t* product) {
  // Only an unknown property leads to the numeric fallback. Other errors pass on, so the callers
  // skip this product instead of working with a made-up version.
  try {
    return ProductInfo(product, L"VersionString");
  } catch (const MsiInstallerError& e) {
    if (e.GetErrorCode() != ERROR_UNKNOWN_PROPERTY) throw;
  }
  // The number holds major in the top 8 bits, minor in the next 8 and build in the low 16:
  // 16908291 is 0x01020003 and becomes "1.2.3".
  const unsigned long packed = wcstoul(ProductInfo(product, L"Version").c_str(), nullptr, 10);
  return std::to_wstring(packed >> 24) + L"." + std::to_wstring((packed >> 16) & 0xFF) + L"." +
         std::to_wstring(packed & 0xFFFF);
}

// Calls visit for every installed product related to the upgrade code that
// is not in a bad configuration.
template <typename Visit>
void ForEachRelatedProduct(const std::wstring& upgradeCode, Visit visit) {
  SmartPtr<MsiInstaller> installer = MsiInstaller::GetInstance();
  MfcZarithString product;
  // The index also rises for skipped products, because Windows Installer expects it to grow by one
  // with each call.
  for (int index = 0; installer->EnumRelatedProducts(upgradeCode.c_str(), index, product); ++index) {
    if (installer->QueryProductState(product.c_str()) == INSTALLSTATE_BADCONFIG) continue;
    visit(std::wstring(product.c_str()));
  }
}

// Called from catch-all handlers just before they rethrow, so that the log names the product or
// patch being handled when the enumeration broke off.
void LogFailure(const wchar_t* function, const wchar_t* what, const std::wstring& code, const std::wstring& part) {
  CStringW text;
  text.Format(L"Error: Exception in function %s. %s=\"%s\", CPart ProductCode=\"%s\"", function, what, code.c_str(),
              part.c_str());
  model::LogLine(model::kLogError, text.GetString());
}

}  // namespace

bool CPart::UpgradeTable::Row::IsVersionInRange(const wchar_t* version) const {
  return model::InVersionRange(ParseVersionString(version), minimum, maximum, minimumInclusive, maximumInclusive);
}

// An empty list accepts every language, whatever the exclusive flag says. Otherwise the flag
// inverts the lookup: with 1033 and 1031 listed, 1033 passes a normal row and fails an exclusive
// one, while 1036 does the opposite.
bool CPart::UpgradeTable::Row::IsLanguageIncluded(LANGID language) const {
  if (languages.empty()) return true;
  return (languages.count(language) != 0) != languagesExclusive;
}

// Reading is tolerant: no table means no rules, a failing row is dropped, and a failing query
// keeps the rows read before it. A row is added only after its last field is read, so no
// half-filled rule gets in.
CPart::UpgradeTable::UpgradeTable(const CPart& part, const MsiSmartPtr<MsiDatabase>& database) : m_part(part) {
  if (!database->TableExists(L"ZQUpgradeProduct")) return;
  try {
    MsiSmartPtr<MsiView> view = part.m_distribution->GetQueryCache().GetUpgradeProductQuery(database);
    view->Execute(model::Parameter(part.m_productCode));
    while (MsiSmartPtr<MsiRecord> record = view->Fetch()) {
      try {
        const std::wstring remove = record->GetStringValue(7).c_str();
        // Rules that remove just some features are passed over; an empty value counts as removing
        // everything, as in the standard Upgrade table.
        if (!remove.empty() && _wcsnicmp(remove.c_str(), L"ALL", 3) != 0) continue;
        const int attributes = record->GetIntegerOrDefault(5, 0);
        // Detect-only rows take no part in the upgrade unless they prevent the install.
        if ((attributes & 0x2) && record->GetIntegerOrDefault(8, 0) == 0) continue;
        Row row;
        row.upgradeCode = record->GetStringValue(1).c_str();
        row.minimum = ParseVersionString(record->GetStringValue(2).c_str());
        const MfcZarithString maximum = record->GetStringValue(3);
        // An empty maximum keeps the initial value of the row instead of the result of parsing an
        // empty string.
        if (maximum.c_str()[0]) row.maximum = ParseVersionString(maximum.c_str());
        // These bits follow the Attributes column of the standard Upgrade table: 0x100 includes
        // the minimum, 0x200 includes the maximum and 0x400 turns the language list into
        // exclusions.
        row.minimumInclusive = (attributes & 0x100) != 0;
        row.maximumInclusive = (attributes & 0x200) != 0;
        row.languagesExclusive = (attributes & 0x400) != 0;
        row.languages = model::ParseLanguageList(record->GetStringValue(4).c_str(), L" \t;");
        // Splits the rules by use: rows of the part's own upgrade code decide whether a relative
        // is exclusive, the others name products to remove.
        row.ownFamily = row.upgradeCode == part.m_upgradeCode;
        m_rows.push_back(std::move(row));
      } catch (const MsiInstallerError&) {
        // this row only
      }
    }
  } catch (const MsiInstallerError&) {
    // the rows read so far
  }
}

// For the same product code the rules are not consulted: the product is related unless both
// version and language equal the part's own. So the same version in another language still counts.
// For other codes one row of the own family must match version and language together.
bool CPart::UpgradeTable::IsRelated(const wchar_t* productCode, const wchar_t* version, LANGID language) const {
  if (m_part.m_productCode == productCode)
    return !(ParseVersionString(version) == Packed(m_part.m_productVersion) && language == m_part.m_language);
  return std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& row) {
    return row.ownFamily && row.IsVersionInRange(version) && row.IsLanguageIncluded(language);
  });
}

// A property that cannot be read throws out of the constructor, and RelatedPartList then leaves
// this product out. Language and version have to be read before the last line, which passes them
// to the rules.
CPart::RelatedPart::RelatedPart(const CPart& part, const wchar_t* code, const UpgradeTable& table)
    : productCode(code), upgradeCode(part.m_upgradeCode), m_part(part) {
  productName = ProductInfo(code, L"ProductName");
  packageCode = ProductInfo(code, L"PackageCode");
  language = ProductInfo(code, L"Language");
  version = InstalledVersion(code);
  exclusive = table.IsRelated(code, version.c_str(), Language(language));
}

// Searches once and keeps the answer; without a distribution it is no. The product must agree in
// all six properties with one part. The version is compared as text here, so "1.0" and "1.0.0"
// differ.
bool CPart::RelatedPart::IsInDistribution() {
  if (m_inDistribution < 0) {
    m_inDistribution = 0;
    model::IDistribution* distribution = m_part.m_distribution;
    for (size_t i = 0; distribution && i < distribution->GetPartCount(); ++i) {
      const CPart* other = distribution->GetPart(i);
      if (other && other->m_upgradeCode == upgradeCode && other->m_productCode == productCode &&
          other->m_packageCode == packageCode && other->m_productVersion == version &&
          other->m_language == Language(language) && other->m_productName == productName) {
        m_inDistribution = 1;
        break;
      }
    }
  }
  return m_inDistribution == 1;
}

// The registry record of the part, if there is one, has the last word and is asked on each call.
// Without one, the names are read from the package that Windows Installer keeps for the product.
bool CPart::RelatedPart::HasFeatureSubset(const wchar_t* name) {
  if (ZQPartInfo* installed = ZQPartInfoList::Instance()->FindByProductCode(productCode.c_str()))
    return installed->HasFeatureSubset(name);
  // The set is created before anything is read, so a failure leaves it empty or partly filled and
  // the package is not opened again on the next call.
  if (!m_featureSubsets) {
    m_featureSubsets = std::make_unique<std::set<std::wstring>>();
    try {
      const std::wstring package = ProductInfo(productCode.c_str(), L"LocalPackage");
      if (!package.empty()) {
        MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(package.c_str(), 0);
        if (database->TableExists(L"ZQFeatureSubset")) {
          // When the product table exists, names come from its SubsetName column through a join;
          // otherwise the FeatureSubset keys themselves serve as names. Both queries return the
          // name in column 1.
          MsiSmartPtr<MsiView> view =
              database->TableExists(L"ZQFeatureSubsetProduct")
                  ? database->OpenView(
                        L"SELECT ZQFeatureSubsetProduct.SubsetName FROM ZQFeatureSubset, ZQFeatureSubsetProduct WHERE "
                        L"ZQFeatureSubset.FeatureSubset=ZQFeatureSubsetProduct.FeatureSubset")
                  : database->OpenView(L"SELECT FeatureSubset FROM ZQFeatureSubset");
          view->Execute();
          while (MsiSmartPtr<MsiRecord> row = view->Fetch()) m_featureSubsets->insert(row->GetStringValue(1).c_str());
        }
      }
    } catch (const MsiInstallerError&) {
      // the names read so far
    }
  }
  return m_featureSubsets->count(name ? name : L"") != 0;
}

// Loads the part codes of the registered product that contains this installed one, once. No such
// product leaves the set empty, so the answer is no for each code. A null code is looked up as
// empty text.
bool CPart::RelatedPart::IsSiblingPart(const wchar_t* partCode) {
  if (!m_siblingParts) {
    m_siblingParts = std::make_unique<std::set<std::wstring>>();
    if (ZQProductInfo* product = ZQProductInfoList::Instance()->FindProductContainingPart(productCode.c_str()))
      for (size_t i = 0; i < product->GetPartCodeCount(); ++i) m_siblingParts->insert(product->GetPartCode(i));
  }
  return m_siblingParts->count(partCode ? partCode : L"") != 0;
}

// An installer error on one product costs only that product. Failures of the enumeration itself,
// and exceptions of other types, are logged with the last code seen and passed on, so no
// incomplete list is used.
CPart::RelatedPartList::RelatedPartList(const CPart& part, const UpgradeTable& table) {
  std::wstring current;
  try {
    ForEachRelatedProduct(part.m_upgradeCode, [&](const std::wstring& code) {
      current = code;
      try {
        m_parts.push_back(std::make_unique<RelatedPart>(part, code.c_str(), table));
      } catch (const MsiInstallerError&) {
        // this product only
      }
    });
  } catch (...) {
    LogFailure(L"CPart::RelatedPartList::RelatedPartList", L"Related ProductCode", current, part.m_productCode);
    throw;
  }
}

// Walks the rules of other upgrade codes and keeps the package codes of products that match both
// language and version of the rule. A product matched by two rules is entered twice, which does
// not change the answer of Contains.
CPart::RemovingPartList::RemovingPartList(const CPart& part, const UpgradeTable& table) {
  std::wstring current;
  try {
    for (const UpgradeTable::Row& row : table.GetRows()) {
      if (row.ownFamily) continue;
      ForEachRelatedProduct(row.upgradeCode, [&](const std::wstring& code) {
        current = code;
        try {
          const LANGID language = Language(ProductInfo(code.c_str(), L"Language"));
          const std::wstring version = InstalledVersion(code.c_str());
          if (row.IsLanguageIncluded(language) && row.IsVersionInRange(version.c_str()))
            m_packageCodes.push_back(ProductInfo(code.c_str(), L"PackageCode"));
        } catch (const MsiInstallerError&) {
          // this product only
        }
      });
    }
  } catch (...) {
    LogFailure(L"CPart::RemovingPartList::RemovingPartList", L"Removing ProductCode", current, part.m_productCode);
    throw;
  }
}

// Package codes are compared without regard to case; null is treated as empty text.
bool CPart::RemovingPartList::Contains(const wchar_t* packageCode) const {
  return std::any_of(m_packageCodes.begin(), m_packageCodes.end(), [&](const std::wstring& code) {
    return _wcsicmp(code.c_str(), packageCode ? packageCode : L"") == 0;
  });
}

CPart::InstalledPatchList::InstalledPatchList(const CPart& part) {
  SmartPtr<MsiInstaller> installer = MsiInstaller::GetInstance();
  MfcZarithString patch;
  try {
    for (int index = 0; installer->EnumPatches(part.m_productCode.c_str(), index, patch); ++index) {
      wchar_t local[MAX_PATH] = {};
      // The call overwrites this with the length of the path, so it must be set to the buffer size
      // again for each patch.
      DWORD chars = MAX_PATH;
      // Unlike the product lists, one unreadable patch gives up the whole list: the exception is
      // logged below and leaves BuildRelatedLists as well.
      CheckMsiResult(MsiGetPatchInfoW(patch.c_str(), L"LocalPackage", local, &chars), installer.get());
      m_patches.push_back({patch.c_str(), local});
    }
  } catch (...) {
    LogFailure(L"CPart::InstalledPatchList::InstalledPatchList", L"Related PatchCode", patch.c_str(),
               part.m_productCode);
    throw;
  }
}

// Rates each related product on three scales and carries the results over the loop. Take a part at
// 2.0 and an exclusive relative at 1.5 with other product and package codes: u is 2, the language
// step is skipped and x is 1, a major upgrade.
CPart::UpgradeModes::UpgradeModes(const CPart& part, const RelatedPartList& related,
                                  const InstalledPatchList& patches) {
  // Any patch on the product sets the override, which later lets a higher installed version pass,
  // since patches can raise the version above that of the package.
  m_override = patches.IsEmpty() ? 0 : 1;
  const ULONGLONG own = Packed(part.m_productVersion);
  const bool kvx = part.m_distribution && part.m_distribution->IsKvxBuilt();
  for (size_t i = 0; i < related.GetCount(); ++i) {
    RelatedPart& r = related.GetAt(i);
    const bool sameCode = r.productCode == part.m_productCode;
    const bool samePackage = r.packageCode == part.m_packageCode;
    const ULONGLONG version = Packed(r.version);
    // The scale is 1 and 2 for a lower version, 3 for the same and 4 and 5 for a higher one; in
    // each pair the larger number means exclusive.
    int u = 3;
    if (version < own) {
      u = r.exclusive ? 2 : 1;
    } else if (version > own) {
      u = r.exclusive ? 5 : 4;
    }
    if (u == 2 || u == 5) m_kept.push_back(&r);
    // The same package at the same version sets the mode to 3 outright, even if an earlier product
    // had raised it to 5; a later product can raise it again. The result therefore depends on the
    // order of the list.
    if (samePackage && u == 3)
      m_versionMode = 3;
    else
      m_versionMode = std::max(m_versionMode, u);
    int g = 0;
    // Language counts only for the same product code or the same version. The second test reads
    // the version mode just updated above, so this step must stay after it.
    if ((samePackage && u == 3) || (m_versionMode == 3 && u == 3) || sameCode) {
      if (Language(r.language) == part.m_language) {
        g = 1;
      } else if (r.exclusive) {
        g = 3;
        m_kept.push_back(&r);
      } else {
        g = 2;
      }
      m_languageMode = std::max(m_languageMode, g);
    }
    // Minus one means this product has no say, as with the same code in a different package and
    // another language. Because the highest value wins, 5, the package code conflict, overrides
    // all else. For the same code and language, an equal version is a reinstall (2), a lower one a
    // minor upgrade (3), and a higher one a reinstall only if patches are present, otherwise 0.
    int x = -1;
    if (samePackage && (!sameCode || g >= 2))
      x = 5;
    else if (!sameCode)
      x = kvx && u == 3 ? 4 : 1;
    else if (g == 1)
      x = u == 3 ? 2 : u < 3 ? 3 : (m_override == 1 ? 2 : 0);
    m_upgradeMode = std::max(m_upgradeMode, x);
  }
}

// Three things block the install: a package code conflict, a higher exclusive version without
// patches to explain it, and the same version in an exclusive other language.
bool CPart::UpgradeModes::AllowsInstall() const {
  if (m_upgradeMode == 5) return false;
  if (m_versionMode >= 5 && m_override != 1) return false;
  return !(m_versionMode == 3 && m_languageMode == 3);
}

// A lower exclusive version or mode 4 counts as an upgrade; a minor upgrade alone does not, and a
// package code conflict rules it out.
bool CPart::UpgradeModes::IsUpgrade() const { return m_upgradeMode != 5 && (m_versionMode == 2 || m_upgradeMode == 4); }

// The position in the table is the mode number assigned by the constructor, so the two must change
// together. Numbers outside the table give empty text. The same holds for the two methods that
// follow.
const wchar_t* CPart::UpgradeModes::LanguageModeName(int mode) {
  static const wchar_t* const names[] = {L"No other language", L"Same language installed",
                                         L"Other language(s) installed (non-exclusive)",
                                         L"Other language(s) installed (exclusive)"};
  return mode >= 0 && mode < 4 ? names[mode] : L"";
}

const wchar_t* CPart::UpgradeModes::VersionModeName(int mode) {
  static const wchar_t* const names[] = {
      L"No other verison",       L"Lower version installed (non-exclusive)",  L"Lower version installed (exclusive)",
      L"Same version installed", L"Higher version installed (non-exclusive)", L"Higher version installed (exclusive)"};
  return mode >= 0 && mode < 6 ? names[mode] : L"";
}

const wchar_t* CPart::UpgradeModes::UpgradeModeName(int mode) {
  static const wchar_t* const names[] = {
      L"Fresh Install", L"Major Upgrade",        L"Reinstall",
      L"Minor Upgrade", L"KVX Dev Part Upgrade", L"Differing parts have identical package codes!"};
  return mode >= 0 && mode < 6 ? names[mode] : L"";
}

// The order matters: both product lists need the rules, and the modes need the related products
// and the patches. The rules live only for this call, while UpgradeModes keeps pointers to related
// parts and so has to be rebuilt whenever that list is.
void CPart::BuildRelatedLists(const MsiSmartPtr<MsiDatabase>& database) {
  UpgradeTable table(*this, database);
  m_relatedParts = std::make_unique<RelatedPartList>(*this, table);
  m_removingParts = std::make_unique<RemovingPartList>(*this, table);
  m_installedPatchList = std::make_unique<InstalledPatchList>(*this);

  const ULONGLONG own = Packed(m_productVersion);
  bool same = false, lower = false;
  for (size_t i = 0; i < m_relatedParts->GetCount(); ++i) {
    const RelatedPart& r = m_relatedParts->GetAt(i);
    if (r.productCode != m_productCode || Language(r.language) != m_language) continue;
    const ULONGLONG version = Packed(r.version);
    // A higher version on a patched product counts as the same one, as the patches may have raised
    // it: own 1.3 with 1.3.1 installed is the same product if patches exist, and neither same nor
    // lower if not.
    if (version == own || (version > own && !m_installedPatchList->IsEmpty())) same = true;
    if (version < own) lower = true;
  }
  // At most one of the two states is filled, and the same version takes precedence over a lower
  // one. Minus one, also the value of INSTALLSTATE_UNKNOWN, stands for no match.
  m_sameProductState = m_lowerProductState = -1;
  if (same)
    m_sameProductState = MsiInstaller::GetInstance()->QueryProductState(m_productCode.c_str());
  else if (lower)
    m_lowerProductState = MsiInstaller::GetInstance()->QueryProductState(m_productCode.c_str());
  m_upgradeModes = std::make_unique<UpgradeModes>(*this, *m_relatedParts, *m_installedPatchList);
}

// Turns on the features of the named subset that installed products still depend on. Subsets not
// yet resolved are passed over, and a null name is treated as the unnamed subset.
void CPart::EnableFeatureForInstalledDependents(const wchar_t* subsetName, const wchar_t* dependent) {
  const std::wstring name = subsetName ? subsetName : L"";
  // Only all three together skip: an unnamed subset of a part with several
  // subsets under the old dependency code.
  if (name.empty() && m_featureSubsets.size() >= 2 && m_skip271DependencyCode) return;
  for (CFeatureSubset* subset : m_featureSubsets) {
    if (subset->GetSubsetName() != name || !subset->GetResolved()) continue;
    for (const auto& [feature, attributes] : *subset->GetResolved()) {
      const int action = feature->GetActionState();
      // Features already set to local or default are left as they are, with neither a new request
      // nor the lock below.
      if (action == INSTALLSTATE_LOCAL || action == INSTALLSTATE_DEFAULT) continue;
      model::LogLine(model::kLogInfo, L"Enabling feature " + feature->GetKey() +
                                          L" in order not to break dependencies from installed " +
                                          (dependent ? dependent : L"") +
                                          L". This feature cannot be disabled via drop-down menu." +
                                          OstraToolbox::GetCurrentTimeString());
      // The request makes the feature local now; the call after it keeps the user from deselecting
      // it later, which would break the installed dependent.
      feature->RequestState(INSTALLSTATE_LOCAL, false);
      feature->DisallowAbsent();
    }
  }
}
