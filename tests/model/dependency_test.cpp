// Dependency rows: matching a needed product of the maker, and soft
// dependencies satisfied by the installation registry's installed parts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/dependency_rows.h"
#include "model_fixture.h"
#include "tools/model/host.h"

namespace {

const wchar_t* const kUpgrade = L"{5A700000-0000-4000-8000-00000000DEPF}";

TEST(DependencyRow, MatchesBoundsLanguagesAndUpgradeCode) {
  struct Case {
    const wchar_t *min, *max, *languages;
    DWORD attributes;
    const wchar_t *upgrade, *version;
    LANGID language;
    bool expected;
  } cases[] = {
      // VersionMin is strict unless 0x100.
      {L"1.0", L"", L"", 0, kUpgrade, L"1.0.0.0", 1033, false},
      {L"1.0", L"", L"", 0x100, kUpgrade, L"1.0.0.0", 1033, true},
      // VersionMax is strict unless 0x200.
      {L"1.0", L"2.0", L"", 0, kUpgrade, L"2.0", 1033, false},
      {L"1.0", L"2.0", L"", 0x200, kUpgrade, L"2.0", 1033, true},
      {L"1.0", L"2.0", L"", 0, kUpgrade, L"1.9.65535", 1033, true},
      // No VersionMax: no upper bound, the largest version included with 0x200.
      {L"1.0", L"", L"", 0, kUpgrade, L"65535.65535.65535.65534", 1033, true},
      {L"1.0", L"", L"", 0x200, kUpgrade, L"65535.65535.65535.65535", 1033, true},
      {L"1.0", L"", L"", 0, kUpgrade, L"65535.65535.65535.65535", 1033, false},
      // Comma and blank between the languages; 0x400 turns the list round.
      {L"", L"", L"1033, 1041", 0, kUpgrade, L"1.0", 1041, true},
      {L"", L"", L"1033, 1041", 0, kUpgrade, L"1.0", 1031, false},
      {L"", L"", L"1033,\t1041", 0x400, kUpgrade, L"1.0", 1041, false},
      {L"", L"", L"1033 1041", 0x400, kUpgrade, L"1.0", 1031, true},
      {L"", L"", L"", 0, kUpgrade, L"1.0", 1031, true},
      {L"", L"", L"", 0x400, kUpgrade, L"1.0", 1031, false},
      // Two separators make no language 0.
      {L"", L"", L"1033, 1041", 0, kUpgrade, L"1.0", 0, false},
      // The upgrade code compares exactly.
      {L"", L"", L"", 0, L"{5a700000-0000-4000-8000-00000000depf}", L"1.0", 1033, false},
  };
  for (const auto& c : cases) {
    CZqDependencyRow row(kUpgrade, L"", MsiSmartPtr<MsiDatabase>(), c.min, c.max, c.languages, c.attributes, L"Feature",
                         nullptr, L"1");
    EXPECT_EQ(row.Matches(c.upgrade, c.version, c.language), c.expected)
        << plat::ToUtf8(c.min) << " " << plat::ToUtf8(c.max) << " [" << plat::ToUtf8(c.languages) << "] "
        << c.attributes << " " << plat::ToUtf8(c.version) << " " << c.language;
  }
}

class SoftDependencyTest : public tests::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Installed parts: one of version 0, then one of 2.5, of the needed family
    // in another letter case.
    ImportText(
        L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Parts\\{5A700000-0000-4000-8000-"
        L"00000000DE01}]\r\n\"ProductVersion\"=\"0.0\"\r\n\"UpgradeCode\"=\"{5a700000-0000-4000-8000-00000000depf}"
        L"\"\r\n"
        L"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Parts\\{5A700000-0000-4000-8000-"
        L"00000000DE02}]\r\n\"ProductVersion\"=\"2.5\"\r\n\"UpgradeCode\"=\"{5a700000-0000-4000-8000-00000000depf}"
        L"\"\r\n");
  }
  static bool Satisfied(const wchar_t* upgrade, const wchar_t* min, const wchar_t* max, int attributes) {
    CZqMissingSoftDependencyRow row(L"{5A700000-0000-4000-8000-0000000000A1}", upgrade, L"", L"Needed", min, max, L"",
                                    attributes, MsiSmartPtr<MsiDatabase>());
    return row.IsSatisfied();
  }
};

TEST_F(SoftDependencyTest, InstalledPartsSatisfyIgnoringCase) {
  struct Case {
    const wchar_t *upgrade, *min, *max;
    int attributes;
    bool expected;
  } cases[] = {
      {kUpgrade, L"", L"", 0, true},            // any version but 0
      {kUpgrade, L"2.0", L"", 0, true},         // no upper bound
      {kUpgrade, L"2.5", L"", 0, false},        // strict lower bound
      {kUpgrade, L"2.5", L"", 0x100, true},     // inclusive
      {kUpgrade, L"1.0", L"2.5", 0, false},     // strict upper bound
      {kUpgrade, L"1.0", L"2.5", 0x200, true},  // inclusive
      {kUpgrade, L"", L"0.1", 0, false},        // version 0 never counts
      {L"{5A700000-0000-4000-8000-00000000FFFF}", L"", L"", 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Satisfied(c.upgrade, c.min, c.max, c.attributes), c.expected)
        << plat::ToUtf8(c.upgrade) << " " << plat::ToUtf8(c.min) << " " << plat::ToUtf8(c.max) << " " << c.attributes;
}

TEST_F(SoftDependencyTest, TheAnswerIsKeptForTheRun) {
  CZqMissingSoftDependencyRow row(L"", kUpgrade, L"", L"", L"", L"", L"", 0, MsiSmartPtr<MsiDatabase>());
  EXPECT_TRUE(row.IsSatisfied());
  ImportText(L"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Parts]\r\n");
  ZQSystemInfo::DestroyListsForTesting();
  EXPECT_TRUE(row.IsSatisfied());
  CZqMissingSoftDependencyRow fresh(L"", kUpgrade, L"", L"", L"", L"", L"", 0, MsiSmartPtr<MsiDatabase>());
  EXPECT_FALSE(fresh.IsSatisfied());
}

// A part populated in this process, and its installed relative.
class InstalledProductTest : public tests::ModelTest {
 protected:
  void Load() {
    CConfigInfo& config = host_.configuration;
    const std::wstring root = plat::WindowsPathFromLinux(Distribution());
    config::RunAllStages(config, root.c_str(), L"setup.ini");
    parts_ = std::make_unique<model::HostDistribution>(config);
    parts_->Load();
  }
  CPart& Part(const wchar_t* name) {
    for (const auto& entry : parts_->GetEntries())
      if (entry.info->GetName() == name && entry.part) return *entry.part;
    throw std::runtime_error("no such part");
  }
  void TearDown() override {
    parts_.reset();
    host_.configuration.ReleaseResources();
    ModelTest::TearDown();
  }
  config::Host host_;
  std::unique_ptr<model::HostDistribution> parts_;
};

TEST_F(InstalledProductTest, RowsMatchPartsAndRelatedProducts) {
  Install("AlphaOld");
  Load();
  CPart& alpha = Part(L"Alpha");
  const wchar_t* family = L"{5A700000-0000-4000-8000-0000000000AF}";
  CZqDependencyRow row(family, L"", MsiSmartPtr<MsiDatabase>(), L"1.0", L"", L"1033", 0x100, L"Main", &alpha, L"1");
  EXPECT_TRUE(row.MatchesPart(alpha));  // 1.1.0, 1033
  ASSERT_EQ(alpha.GetRelatedParts().GetCount(), 1u);
  CPart::RelatedPart& installed = alpha.GetRelatedParts().GetAt(0);
  EXPECT_TRUE(row.MatchesProduct(installed, L""));  // 1.0.0 with the inclusive bound
  // The installed package defines no feature subsets.
  EXPECT_FALSE(row.MatchesProduct(installed, L"Core"));
  CZqDependencyRow strict(family, L"", MsiSmartPtr<MsiDatabase>(), L"1.0", L"", L"", 0, L"Main", &alpha, L"1");
  EXPECT_FALSE(strict.MatchesProduct(installed, L""));
  EXPECT_TRUE(strict.MatchesPart(alpha));
}

TEST_F(InstalledProductTest, ThirdPartyRowsLookTheirFeatureUpAndKeepTheCondition) {
  Load();
  parts_->LoadFeatures();
  MsiSession& session = *host_.configuration.m_merged->GetSession();
  struct Case {
    const wchar_t* condition;
    int expected;
  } cases[] = {{L"VersionNT", 1}, {L"NOT VersionNT", 0}, {L"", 1}, {L"VersionNT >", -1}};
  for (const auto& c : cases) {
    Zq3rdPartyDependencyRow row(L"Zed", c.condition, 0, L"Runtime", L"1.0", L"", &Part(L"Zeta"), parts_.get());
    EXPECT_EQ(row.GetFeature()->GetKey(), L"Zed");
    EXPECT_EQ(row.GetConditionResult(), -1);
    row.EvaluateCondition(session);
    EXPECT_EQ(row.GetConditionResult(), c.expected) << plat::ToUtf8(c.condition);
  }
  try {
    Zq3rdPartyDependencyRow row(L"NoSuchFeature", L"", 0, L"", L"", L"", nullptr, parts_.get());
    FAIL() << "no error";
  } catch (ZQInstallerError::IInstallerError& e) {
    EXPECT_EQ(e.GetErrorCode(), 10002);
  }
}

}  // namespace

namespace {

// What the merged package's own rows say of a feature, as the distribution
// answers it: displayed when it and every ancestor have a display value.
TEST_F(InstalledProductTest, FeaturesDisplayedByTheirRows) {
  Load();
  parts_->LoadFeatures();
  CFeatureTree& tree = parts_->GetFeatureTree();
  struct Case {
    const wchar_t* key;
    bool displayed;
    int display;
  } cases[] = {{L"Main", true, 1}, {L"Zed", true, 2}, {L"Beta", false, -1}, {L"Vendor", false, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.key));
    CFeature* feature = tree.FindFeature(c.key);
    ASSERT_NE(feature, nullptr);
    int display = -1;
    EXPECT_EQ(feature->IsDisplayedByTables(&display), c.displayed);
    if (c.displayed) {
      EXPECT_EQ(display, c.display);
    }
    // Not built by the maker's framework: no KVX rule applies.
    EXPECT_FALSE(feature->IsDisabledByKvx());
  }
}

}  // namespace
