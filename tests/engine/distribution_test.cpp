// The distribution object's readers over the merged session: cached flags,
// certificate settings and the AlwaysTrust value, per-product properties,
// paths definitions and feature display.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/errors.h"
#include "engine_fixture.h"
#include "plat/registry.h"

namespace {

// Loads an engine over a distribution with the single part "One" and lets each test change the
// merged session's properties afterwards. A getter that caches its answer must therefore not be
// called before the property it reads has been set.
class DistributionTest : public tests::EngineFixture {
 protected:
  // The settings are written before Load, which reads the distribution. The part listed there is
  // the one the tests fetch as GetPart(0).
  void SetUp() override {
    EngineFixture::SetUp();
    WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"));
    host_ = std::make_unique<engine::EngineHost>();
    host_->Load(Root().c_str(), nullptr);
  }
  // The engine goes before the base fixture takes its machine down. Left to the member's own
  // destructor, it would outlive that machine.
  void TearDown() override {
    host_.reset();
    EngineFixture::TearDown();
  }
  CDistribution& D() { return host_->distribution; }
  void Set(const wchar_t* name, const wchar_t* value) { D().GetMergedSession()->SetProperty(name, value); }

  std::unique_ptr<engine::EngineHost> host_;
};

// The comparison is exact: "yes" counts as false. The later "YES" would be true if the property
// were read again, so the second false can come only from the cache.
TEST_F(DistributionTest, CachedFlagsReadTheirPropertyOnce) {
  Set(L"ZQPMDETECTED64", L"yes");
  EXPECT_FALSE(D().IsPmDetected64());
  Set(L"ZQPMDETECTED64", L"YES");
  EXPECT_FALSE(D().IsPmDetected64());  // the first answer stays
  // An empty first answer is cached as well.
  EXPECT_FALSE(D().IsKvxBuilt());
  Set(L"ZQKVXBUILTDIST", L"1");
  EXPECT_FALSE(D().IsKvxBuilt());
  // This flag hasn't been asked for yet, so the value set now is the one its first read finds and
  // keeps.
  Set(L"ZQOEMBUILTDIST", L"1");
  EXPECT_TRUE(D().IsOemBuilt());
  Set(L"ZQRUNNINGINOSTRASUITE", L"1");
  Set(L"ZQOSTRASUITEVERSION", L"7.2");
  EXPECT_TRUE(D().IsRunningInSuite());
  EXPECT_EQ(D().GetSuiteVersion(), L"7.2");
}

// With neither certificate property set, every id from 0 to 4 is refused and the caller's text is
// left as it was.
TEST_F(DistributionTest, NoCertificateGivesNoStrings) {
  CStringW text = L"untouched";
  for (int which = 0; which < 5; ++which) {
    EXPECT_FALSE(D().GetCertificateString(which, text));
    EXPECT_EQ(text, L"untouched");
  }
  // Even a write is refused, as there is no certificate to give the registry value its name.
  EXPECT_FALSE(D().AccessAlwaysTrustSetting(false, text));
}

// The property's value, "Acme", is the owner's name here and not a mere flag. It is built into the
// registry value name, giving "AlwaysTrust" and "Acme" as "AlwaysTrustAcme", and into the title
// and explanation.
TEST_F(DistributionTest, OemCertificateWithoutCompanyUsesTheOwner) {
  Set(L"OEMCERTIFICATEINCLUDED", L"Acme");
  CStringW text;
  const std::pair<int, const wchar_t*> expected[] = {
      {CDistribution::kCertValueName, L"AlwaysTrustAcme"},
      {CDistribution::kCertInstallProperty, L"OEMINSTALLCERTIFICATE"},
      {CDistribution::kCertIncludedProperty, L"OEMCERTIFICATEINCLUDED"},
      {CDistribution::kCertOemTitle, L"Always trust software from Acme."},
  };
  for (const auto& [which, value] : expected) {
    ASSERT_TRUE(D().GetCertificateString(which, text));
    EXPECT_EQ(text, value);
  }
  ASSERT_TRUE(D().GetCertificateString(CDistribution::kCertExplanation, text));
  // Searching backwards from position 0 can match only at the start, so this checks the opening of
  // the explanation and leaves the rest of its wording free.
  EXPECT_EQ(std::wstring(text).rfind(L"This installer includes driver software signed by Acme. Leave", 0), 0u);
  EXPECT_EQ(D().GetCertificateTitleId(), 5014u);
}

// The first argument chooses the direction: false writes the text to the registry, true reads it
// back. The raw registry calls in between check the stored form independently of the engine's own
// reader.
TEST_F(DistributionTest, AlwaysTrustRoundTripsInTheRegistry) {
  Set(L"ZQCERTIFICATEINCLUDED", L"1");
  EXPECT_EQ(D().GetCertificateTitleId(), 198u);
  CStringW text = L"1";
  ASSERT_TRUE(D().AccessAlwaysTrustSetting(false, text));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Common\\Installer", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, bytes = 0;
  // Asked without a data buffer, the call reports just the type and the size. Two UTF-16
  // characters of two bytes each make the 4 bytes expected.
  ASSERT_EQ(RegQueryValueExW(key, L"AlwaysTrustZQ", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, 4u);  // "1" and its terminator
  // Starting from other text shows that the read really replaces what the caller passed in.
  CStringW read = L"stale";
  ASSERT_TRUE(D().AccessAlwaysTrustSetting(true, read));
  EXPECT_EQ(read, L"1");
  // Writing nothing deletes the value; reading it then gives nothing.
  CStringW empty;
  ASSERT_TRUE(D().AccessAlwaysTrustSetting(false, empty));
  // The key handle opened earlier stays valid when the value goes; only the value is missing, not
  // the key.
  EXPECT_EQ(RegQueryValueExW(key, L"AlwaysTrustZQ", nullptr, &type, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // A failed read empties the text, unlike GetCertificateString, which leaves it untouched.
  // Callers can't rely on their old text surviving.
  read = L"stale";
  EXPECT_FALSE(D().AccessAlwaysTrustSetting(true, read));
  EXPECT_TRUE(read.IsEmpty());
}

// A refused write is reported, never taken for success.
TEST_F(DistributionTest, AlwaysTrustWriteFailuresAreReported) {
  Set(L"ZQCERTIFICATEINCLUDED", L"1");
  CStringW text = L"1";
  // The hook names the WOW6432Node path because on 64-bit Windows a 32-bit process's writes under
  // HKEY_LOCAL_MACHINE\SOFTWARE land there.
  plat::FailRegistryWritesUnder(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Tervain");
  EXPECT_FALSE(D().AccessAlwaysTrustSetting(false, text));
  plat::ClearRegistryHooks();
  // The same write succeeds once the hook is gone, so the hook alone caused the failure. It also
  // leaves a value in place for the refused deletion that follows.
  ASSERT_TRUE(D().AccessAlwaysTrustSetting(false, text));
  plat::DenyRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer");
  CStringW empty;
  EXPECT_FALSE(D().AccessAlwaysTrustSetting(false, empty));
  // The hooks are set outside the fixture's own members, so the test clears them itself before it
  // ends.
  plat::ClearRegistryHooks();
}

// Property names are matched as the prefix, a dot and then a suffix. The outputs start from values
// the calls must change, or from a marker that must survive a miss.
TEST_F(DistributionTest, PerProductPropertiesMatchByPrefix) {
  const CPart& part = *D().GetPart(0);
  int exclusivity = 0;
  bool hide = false;
  // ZQPROD64BITOSEXC.x gives 3; XZQPROD32BITOSEXC only contains the prefix.
  D().ApplyPropertyProductFlags(part, false, exclusivity, hide);
  EXPECT_EQ(exclusivity, 3);
  EXPECT_TRUE(hide);
  std::wstring value = L"none";
  ASSERT_TRUE(D().FindProductPropertyValue(part, false, L"ZQPRODUCTORDERCATEGORY", value));
  EXPECT_EQ(value, L"KVX");  // ".b", not the "c" straight after the prefix
  value = L"none";
  // "ZQPROD64BIT" begins the name of a property that is present, but no dot follows it there, so
  // it doesn't match and the output keeps "none".
  EXPECT_FALSE(D().FindProductPropertyValue(part, false, L"ZQPROD64BIT", value));
  EXPECT_EQ(value, L"none");
  // A part without a core part has nothing when the core part is asked.
  EXPECT_FALSE(D().FindProductPropertyValue(part, true, L"ZQPRODUCTORDERCATEGORY", value));
  // The outputs are reset even when nothing is found: the 3 and true left by the first call become
  // 1 and false. Callers needn't clear them first.
  D().ApplyPropertyProductFlags(part, true, exclusivity, hide);
  EXPECT_EQ(exclusivity, 1);
  EXPECT_FALSE(hide);
  // Text after the name is accepted, as "Ex" is here, but the case must agree.
  EXPECT_TRUE(CDistribution::IsPackageManagerName(L"ZQPackageManagerEx"));
  EXPECT_FALSE(CDistribution::IsPackageManagerName(L"zqpackagemanager"));
}

// A directory without a row gives 0, so callers can't tell it from a row whose attributes are 0.
TEST_F(DistributionTest, PathsDefinitionAttributes) {
  EXPECT_EQ(D().GetPathsDefinitionAttributes(L"INSTALLDIR"), 2);
  EXPECT_EQ(D().GetPathsDefinitionAttributes(L"DATADIR"), 1);
  EXPECT_EQ(D().GetPathsDefinitionAttributes(L"OTHER"), 0);
  // Pasted into the query this would match every row.
  EXPECT_EQ(D().GetPathsDefinitionAttributes(L"X' OR ''='"), 0);
}

TEST_F(DistributionTest, FeatureDisplayFollowsRowsAndAncestors) {
  D().GetFeatureTree().Populate(D().GetMergedSession().get());
  struct Case {
    const wchar_t* key;
    bool displayed;
    int display;  // -1: not stored
  } cases[] = {
      {L"Main", true, 1},   {L"Off", true, 4},     // Level 0 with a Condition row of Level 2
      {L"Shown", true, 6},                         // Display 0: ZQFeatureDisplay gives 6
      {L"Bare", false, -1},                        // Display 0 and no ZQFeatureDisplay row
      {L"Dark", false, -1}, {L"Under", false, 2},  // its own rows pass, its parent's do not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.key));
    CFeature* feature = D().FindFeature(c.key);
    ASSERT_NE(feature, nullptr);
    // Set back to -1 for each feature, so a display number left over from the case before can't
    // pass for a stored one. "Under" shows that the number may be stored although the answer is
    // false: callers must go by the return value.
    int display = -1;
    EXPECT_EQ(D().IsFeatureDisplayed(*feature, &display), c.displayed);
    EXPECT_EQ(display, c.display);
  }
  EXPECT_EQ(D().FindFeature(L"Nowhere"), nullptr);
}

// The level goes to the session unless the caller set it there already.
TEST_F(DistributionTest, InstallLevelReachesTheSession) {
  // The second argument keeps the feature states as they are, and the third says the session
  // already has the level. Here the 5 reaches both the distribution and the session.
  D().SetInstallLevel(5, true, false);
  EXPECT_EQ(D().GetInstallLevel(), 5);
  CStringW level;
  ASSERT_TRUE(D().GetProperty(L"INSTALLLEVEL", level));
  EXPECT_EQ(level, L"5");
  // With the third argument true the distribution moves to 7 while the session's property stays at
  // 5; keeping the two in step is then up to the caller.
  D().SetInstallLevel(7, true, true);
  EXPECT_EQ(D().GetInstallLevel(), 7);
  ASSERT_TRUE(D().GetProperty(L"INSTALLLEVEL", level));
  EXPECT_EQ(level, L"5");
}

// Only rows of features being installed count; an unknown one goes on, an
// unmet one is logged and ends the walk.
TEST_F(DistributionTest, UnsatisfiedDependenciesOfFeaturesBeingInstalled) {
  MsiSmartPtr<MsiSession> session = D().GetMergedSession();
  D().GetFeatureTree().Populate(session.get());
  CFeature* main = D().FindFeature(L"Main");
  // Main gets a committed request and so counts as being installed. Without it the walk would pass
  // over the rows added for Main below.
  main->SetRequest(INSTALLSTATE_LOCAL, CFeature::kUserPriority, true);
  main->CommitRequests();
  ASSERT_EQ(main->GetActionState(), INSTALLSTATE_LOCAL);
  auto& rows = D().GetThirdPartyDependencyRows();
  // Adds a row and evaluates its condition against the session at once. A row put in with
  // emplace_back alone keeps the unevaluated state.
  auto add = [&](const wchar_t* feature, const wchar_t* condition, int attributes, const wchar_t* name) {
    rows.emplace_back(feature, condition, attributes, name, L"1.0", L"See the vendor.", nullptr, &D());
    rows.back().EvaluateCondition(*session);
  };
  // Starts true so that the first walk, which finds everything met, has to clear it.
  bool required = true;
  add(L"Main", L"1", 0, L"Met");
  EXPECT_EQ(D().LogUnsatisfiedDependencies(required), 1);
  EXPECT_FALSE(required);
  add(L"Bare", L"0", 0, L"Not installed anyway");                            // Bare stays absent
  rows.emplace_back(L"Main", L"1", 0, L"Unknown", L"", L"", nullptr, &D());  // never evaluated: -1
  // The result is 1 when all counted rows are met, -1 when one is unknown and none unmet, and 0
  // when one is unmet. The false condition on Bare doesn't turn this into 0.
  EXPECT_EQ(D().LogUnsatisfiedDependencies(required), -1);
  add(L"Main", L"0", 4, L"Optional Viewer");
  add(L"Main", L"0", 0, L"Required Runtime");
  // The walk goes past the unknown row and stops at "Optional Viewer", whose attributes of 4 make
  // it optional. "Required Runtime" comes later and isn't reached, so it isn't logged and
  // `required` ends false.
  EXPECT_EQ(D().LogUnsatisfiedDependencies(required), 0);
  EXPECT_FALSE(required);
  EXPECT_EQ(LogCount(L"Warning: Unsatisfied Optional Dependency: \r\nOptional Viewer\r\nSee the vendor."), 1u);
  EXPECT_EQ(LogCount(L"Required Runtime"), 0u);
  // The second row from the end is "Optional Viewer". With it gone, the walk reaches the required
  // row, logs it as an error and sets `required`.
  rows.erase(rows.end() - 2);
  EXPECT_EQ(D().LogUnsatisfiedDependencies(required), 0);
  EXPECT_TRUE(required);
  EXPECT_EQ(LogCount(L"Error: Unsatisfied Required Dependency: \r\nRequired Runtime"), 1u);
}

// The level reaches the feature states unless the caller keeps them; once
// features changed, the tree says so and the same level is applied again.
TEST_F(DistributionTest, InstallLevelReachesTheFeatureStates) {
  MsiSmartPtr<MsiSession> session = D().GetMergedSession();
  D().GetFeatureTree().Populate(session.get());
  CFeature* main = D().FindFeature(L"Main");
  // With the second argument true only the number changes, so Main stays absent although level 3
  // would select it.
  D().SetInstallLevel(3, true, false);
  EXPECT_EQ(main->GetActionState(), INSTALLSTATE_ABSENT);
  D().SetInstallLevel(3, false, false);
  EXPECT_EQ(main->GetActionState(), INSTALLSTATE_LOCAL);
  EXPECT_TRUE(D().GetFeatureTree().HasChangedFeatures());
  // Takes Main's state back without touching the level. The next call passes the same 3, so a
  // shortcut for an unchanged level would leave Main absent if it ignored the tree's change flag.
  main->ResetRequestState();
  D().SetInstallLevel(3, false, false);
  EXPECT_EQ(main->GetActionState(), INSTALLSTATE_LOCAL);
}

TEST_F(DistributionTest, FeatureStatesReachTheSession) {
  MsiSmartPtr<MsiSession> session = D().GetMergedSession();
  D().GetFeatureTree().Populate(session.get());
  // Windows Installer can report feature states only after costing, and these three actions must
  // run in this order.
  for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session->DoAction(action);
  D().SetInstallLevel(3, false, false);
  INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
  ASSERT_EQ(MsiGetFeatureStateW(session->GetHandle(), L"Main", &installed, &action), ERROR_SUCCESS);
  EXPECT_EQ(action, INSTALLSTATE_LOCAL);
  // The tree's state, not the session's level, is what the session gets.
  D().FindFeature(L"Main")->ResetRequestState();
  // Main is absent in the tree by now while the session still has it as local; this call carries
  // the tree's state over.
  D().ApplyFeatureStatesToSession();
  ASSERT_EQ(MsiGetFeatureStateW(session->GetHandle(), L"Main", &installed, &action), ERROR_SUCCESS);
  EXPECT_EQ(action, INSTALLSTATE_ABSENT);
}

TEST_F(DistributionTest, BrokenDependenciesByIndex) {
  // One entry makes 0 the only valid index, so 1, equal to the size, is the nearest value that
  // must be refused.
  D().GetBrokenDependencies().emplace_back(D().GetPart(0));
  EXPECT_EQ(D().GetBrokenDependency(0).GetPart(), D().GetPart(0));
  // The error's second argument is checked too, as it carries the rejected index.
  try {
    D().GetBrokenDependency(1);
    FAIL() << "no error";
  } catch (ZQInstallerError::ValueOutOfRange& e) {
    std::wostringstream name, value;
    e.GetArgument(1, name);
    e.GetArgument(2, value);
    EXPECT_EQ(name.str(), L"BrokenDependency Index");
    EXPECT_EQ(value.str(), L"1");
  }
}

TEST_F(DistributionTest, SmallAccessors) {
  D().AddLicenseChecksum(L"EULA", L"abc");
  // A second checksum for the same license is ignored; the first one stays.
  D().AddLicenseChecksum(L"EULA", L"def");
  EXPECT_EQ(D().GetLicenseChecksums().at(L"EULA"), L"abc");
  D().GetHideConditions()[3] = L"Installed";
  CStringW condition = L"old";
  // A dialog number with no condition empties the caller's text instead of leaving "old" in it.
  D().GetHideDialogCondition(4, condition);
  EXPECT_TRUE(condition.IsEmpty());
  D().GetHideDialogCondition(3, condition);
  EXPECT_EQ(condition, L"Installed");
  D().RequestUpdateService();
  CStringW value;
  EXPECT_TRUE(D().GetProperty(L"UPDATESERVICEREQUESTED", value));
  EXPECT_EQ(value, L"1");
  EXPECT_FALSE(D().IsAborted());
  D().Abort();
  EXPECT_TRUE(D().IsAborted());
  EXPECT_EQ(std::wstring(D().GetSystemVolumePath()), L"C:\\");
}

}  // namespace
