// What installing one part of the distribution would break: the installed
// products whose registered dependencies it no longer meets, each with the
// parts of the distribution that would upgrade that product and so repair it.
#pragma once

#include <cstddef>
#include <vector>

#include "model/services.h"

class CPart;
class ZQPartInfo;

class CBrokenDependency {
 public:
  struct Entry {
    ZQPartInfo* product = nullptr;  // the installed dependent, not owned
    std::vector<CPart*> repairingParts;
  };

  explicit CBrokenDependency(CPart* part) : m_part(part) {}
  virtual ~CBrokenDependency() = default;
  CBrokenDependency(const CBrokenDependency&) = default;
  CBrokenDependency& operator=(const CBrokenDependency&) = default;

  // Appends an entry for the installed product with the distribution's parts
  // of its UpgradeCode that keep it among their installed related products,
  // in part order; answers the number of entries.
  size_t AddDependentProduct(ZQPartInfo* product, model::IDistribution& distribution);

  CPart* GetPart() const { return m_part; }
  size_t GetEntryCount() const { return m_entries.size(); }
  ZQPartInfo* GetEntryProduct(size_t index) const { return m_entries.at(index).product; }
  size_t GetRepairingPartCount(size_t index) const { return m_entries.at(index).repairingParts.size(); }
  CPart* GetRepairingPart(size_t index, size_t part) const { return m_entries.at(index).repairingParts.at(part); }
  // One of the entry's repairing parts is being installed (asked afresh).
  bool IsEntryRepaired(size_t index) const;
  bool IsRepaired() const;
  bool CanBeRepaired() const;

  // The names the wizard uses.
  ZQPartInfo* GetDependent(size_t index) const { return GetEntryProduct(index); }
  size_t GetUpgradingPartCount(size_t index) const { return GetRepairingPartCount(index); }
  CPart* GetUpgradingPart(size_t index, size_t part) const { return GetRepairingPart(index, part); }
  bool IsDependentUpgraded(size_t index) const { return IsEntryRepaired(index); }

 private:
  CPart* m_part;
  std::vector<Entry> m_entries;
};
