// The package model's distribution for programs without the engine (this
// tool, the tests, the benchmark): the configuration's parts created and
// populated from the merged package, on the volume the caller names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/dependency_rows.h"
#include "model/feature_subset.h"
#include "model/feature_tree.h"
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

  // Registers an application of its own whose distribution it is.
  explicit HostDistribution(CConfigInfo& configuration);
  ~HostDistribution() override;

  // Creates and populates a part per package section and baseline
  // provider; a failure of one part is kept with it and the next goes on.
  void Load();
  // Builds the feature tree from the merged session, then loads and
  // resolves the feature subsets.
  void LoadFeatures();
  const std::vector<Entry>& GetEntries() const { return m_entries; }
  void SetCurrentVolume(int volume) { m_volume = volume; }
  void SetMsiCosting(bool on) { m_msiCosting = on; }
  model::DefaultApplication& GetApplication() { return m_application; }
  CFeatureSubsetTable& GetSubsets() { return m_subsets; }
  const std::vector<CFeatureSubsetTable::Problem>& GetSubsetProblems() const { return m_problems; }

  FeatureQueryCache& GetQueryCache() override { return m_tree.GetQueryCache(); }
  MsiSmartPtr<MsiDatabase> GetMergedDatabase() override;
  int GetCurrentVolume() const override { return m_volume; }
  CStringW GetCurrentRootPath() override;
  bool IsKvxBuilt() override;
  size_t GetPartCount() const override { return m_parts.size(); }
  CPart* GetPart(size_t index) const override { return index < m_parts.size() ? m_parts[index] : nullptr; }
  bool IsRunningInSuite() override;
  int GetInstallLevel() const override { return m_config.m_distribution->defaultInstallLevel; }
  bool UsesMsiCosting() const override { return m_msiCosting; }
  CConfigInfo& GetConfiguration() override { return m_config; }
  CFeatureTree& GetFeatureTree() override { return m_tree; }
  std::vector<CZqDependencyRow>& GetDependencyRows() override { return m_dependencyRows; }
  bool IsFeatureDisplayed(const CFeature& feature, int* display) override;
  bool IsFeatureDisabledByKvx(const CFeature& feature) override;
  DriveCostTable* GetDriveCostTable() override { return &m_drives; }

 private:
  CConfigInfo& m_config;
  model::DefaultApplication m_application;
  CFeatureTree m_tree;
  std::vector<CZqDependencyRow> m_dependencyRows;
  CFeatureSubsetTable m_subsets;
  std::vector<CFeatureSubsetTable::Problem> m_problems;
  DriveCostTable m_drives;
  bool m_msiCosting = false;
  int m_inSuite = -1;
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
// A log hook for the tools: each line as "log LEVEL: text" on the standard
// output, its line end dropped.
void PrintLogLine(unsigned level, unsigned, const wchar_t* text);

}  // namespace model
