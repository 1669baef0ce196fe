// Broken-dependency records and the features' view of them.
#include "model/broken_dependency.h"

#include <algorithm>

#include "model/feature.h"
#include "model/part.h"
#include "registry/part_info.h"

size_t CBrokenDependency::AddDependentProduct(ZQPartInfo* product, model::IDistribution& distribution) {
  Entry entry;
  entry.product = product;
  const std::wstring upgradeCode = product->GetUpgradeCode();
  const std::wstring productCode = product->GetProductCode();
  for (size_t k = 0;; ++k) {
    CPart* part = distribution.FindPartByUpgradeCode(upgradeCode.c_str(), k);
    if (!part) break;
    const CPart::UpgradeModes& modes = part->GetUpgradeModes();
    for (size_t i = 0; i < modes.GetCount(); ++i)
      if (modes.GetAt(i)->productCode == productCode) {
        entry.repairingParts.push_back(part);
        break;
      }
  }
  m_entries.push_back(std::move(entry));
  return m_entries.size();
}

bool CBrokenDependency::IsEntryRepaired(size_t index) const {
  const std::vector<CPart*>& parts = m_entries.at(index).repairingParts;
  return std::any_of(parts.begin(), parts.end(), [](CPart* part) { return part->IsBeingInstalled(); });
}

bool CBrokenDependency::IsRepaired() const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (!IsEntryRepaired(i)) return false;
  return true;
}

bool CBrokenDependency::CanBeRepaired() const {
  return std::all_of(m_entries.begin(), m_entries.end(),
                     [](const Entry& entry) { return !entry.repairingParts.empty(); });
}

size_t CFeature::AddBrokenDependency(CBrokenDependency* record) {
  m_brokenDependencies.push_back(record);
  return m_brokenDependencies.size();
}

CBrokenDependency* CFeature::GetBrokenDependency(size_t index) const { return m_brokenDependencies.at(index); }

int CFeature::CountUnsatisfiedBrokenDependencies() {
  if (GetActionState() == INSTALLSTATE_ABSENT) return 0;
  return static_cast<int>(std::count_if(m_brokenDependencies.begin(), m_brokenDependencies.end(),
                                        [](CBrokenDependency* record) { return !record->IsRepaired(); }));
}

bool CFeature::CanRepairBrokenDependencies() const {
  return std::all_of(m_brokenDependencies.begin(), m_brokenDependencies.end(),
                     [](CBrokenDependency* record) { return record->CanBeRepaired(); });
}
