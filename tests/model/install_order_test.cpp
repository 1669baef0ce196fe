// The install order of the model distribution's parts, populated in this
// process: one category for all, then volume, kind and section name.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "tools/model/host.h"

namespace {

class InstallOrderTest : public tests::ModelTest {
 protected:
  void TearDown() override {
    parts_.reset();
    host_.configuration.ReleaseResources();
    ModelTest::TearDown();
  }
  config::Host host_;
  std::unique_ptr<model::HostDistribution> parts_;
};

TEST_F(InstallOrderTest, VolumeKindAndSectionNameDecideWithinACategory) {
  CConfigInfo& config = host_.configuration;
  config::RunAllStages(config, plat::WindowsPathFromLinux(Distribution()).c_str(), L"setup.ini");
  parts_ = std::make_unique<model::HostDistribution>(config);
  parts_->Load();
  std::vector<CStringW> report;
  std::vector<CPart*> order;
  for (size_t i = 0; i < parts_->GetPartCount(); ++i) {
    parts_->GetPart(i)->ResolveCoreParts(parts_.get(), report);
    order.push_back(parts_->GetPart(i));
  }
  // Reversed first: the sort, not the load order, decides.
  std::reverse(order.begin(), order.end());
  model::SortInInstallOrder(order);
  std::vector<std::string> names;
  for (CPart* part : order)
    names.push_back(plat::ToUtf8(part->GetPartInfo()->GetName()) + ":" + std::to_string(part->GetOrderCategory()));
  // Uniq is on volume 2; Base is a baseline provider on volume 1.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha:7", "Beta:7", "Delta:7", "Epsilon:7", "Gamma:7", "Lingo:7",
                                             "Neutral:7", "Plain:7", "Zeta:7", "Base:7", "Uniq:7"}));
}

}  // namespace
