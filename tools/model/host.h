// The package model's distribution for programs without the engine (this
// tool, the tests, the benchmark): the configuration's parts created and
// populated from the merged package, on the volume the caller names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/feature_query_cache.h"
#include "model/part.h"
#include "tools/config/host.h"

namespace model {

class HostDistribution : public IDistribution {
 public:
  // One package section and what became of it.
  struct Entry {
    CConfigInfo::PartInfo* info = nullptr;
    std::unique_ptr<CPart> part;  // null when dropped or failed
    bool dropped = false;         // no ZQSummaryProduct row
    std::wstring error;           // the report of a failed population
  };

  explicit HostDistribution(CConfigInfo& configuration) : m_config(configuration) {}

  // Creates and populates a part per package section and baseline
  // provider; a failure of one part is kept with it and the next goes on.
  void Load();
  const std::vector<Entry>& GetEntries() const { return m_entries; }
  void SetCurrentVolume(int volume) { m_volume = volume; }

  FeatureQueryCache& GetQueryCache() override { return m_cache; }
  MsiSmartPtr<MsiDatabase> GetMergedDatabase() override;
  int GetCurrentVolume() const override { return m_volume; }
  CStringW GetCurrentRootPath() override;
  bool IsKvxBuilt() override;
  size_t GetPartCount() const override { return m_parts.size(); }
  CPart* GetPart(size_t index) const override { return index < m_parts.size() ? m_parts[index] : nullptr; }

 private:
  CConfigInfo& m_config;
  FeatureQueryCache m_cache;
  std::vector<Entry> m_entries;
  std::vector<CPart*> m_parts;
  int m_volume = 1;
  int m_kvxBuilt = -1;
};

// The text of an installer error as the tool prints it: "Error N: text",
// then the debug text on a line of its own when there is one.
std::wstring DescribeError(ZQInstallerError::IInstallerError& error);
// The toolbox's last error report the same way.
std::wstring DescribeToolboxError();

}  // namespace model
