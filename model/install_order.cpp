// The order parts install in: category, volume, kind, section name.
#include <algorithm>

#include "model/install_internal.h"
#include "model/part.h"
#include "toolbox/os_services.h"

namespace model {

// The maker's add-or-remove-programs entry product; a constant of its
// distributions.
const wchar_t* const kArpEntryUpgradeCode = L"{5A7A4B00-0000-4000-8000-0000000A4B00}";

// Each key decides only when the ones before it tie, and parts equal in all four give false both
// ways, which std::stable_sort requires of its comparison.
bool InstallsBefore(const CPart* a, const CPart* b) {
  if (a->GetOrderCategory() != b->GetOrderCategory()) return a->GetOrderCategory() < b->GetOrderCategory();
  const CConfigInfo::PartInfo* ia = a->GetPartInfo();
  const CConfigInfo::PartInfo* ib = b->GetPartInfo();
  // A part without section info counts as volume 1, ordinary, with an empty name.
  const int va = ia ? ia->GetVolume() : 1, vb = ib ? ib->GetVolume() : 1;
  if (va != vb) return va < vb;
  const bool baselineA = ia && ia->IsBaselinePart(), baselineB = ib && ib->IsBaselinePart();
  if (baselineA != baselineB) return !baselineA;
  static const std::wstring none;
  return (ia ? ia->GetName() : none) < (ib ? ib->GetName() : none);
}

void SortInInstallOrder(std::vector<CPart*>& parts) {
  // Categories must be resolved before sorting: the comparison reads only the stored
  // m_orderCategory, which is 7 until then.
  for (CPart* part : parts) part->ResolveOrderCategory();
  std::stable_sort(parts.begin(), parts.end(), InstallsBefore);
}

}  // namespace model

bool CPart::HasThirdPartyOrder(bool favourFirst) const {
  if (!m_thirdParty) return false;
  const int wanted = favourFirst ? -1 : 1;
  return std::any_of(m_thirdPartyCommands.begin(), m_thirdPartyCommands.end(),
                     [&](const ThirdPartyCommand& c) { return c.order == wanted; });
}

// Sources are tried in turn, each only while the category is still empty: the product's own
// property, the third-party command order, then the upgrade code.
void CPart::ResolveOrderCategory() {
  std::wstring category;
  m_distribution->FindProductPropertyValue(*this, true, L"ZQPRODUCTORDERCATEGORY", category);
  if (category.empty() && m_thirdParty) {
    // With commands of order -1 and 1 in the same part, favour first wins.
    if (IsFavourFirst())
      category = L"LegacyFavorFirst";
    else if (IsFavourLast())
      category = L"LegacyFavorLast";
  }
  if (category.empty() && m_upgradeCode == model::kArpEntryUpgradeCode) category = L"ZQARP";
  m_orderCategory = OstraToolbox::GetProductOrderCategory(category.c_str());
}
