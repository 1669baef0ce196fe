// setup on a distribution whose merged package has launch conditions of its
// own and of the distribution: a failing error row ends the silent run with
// its text as the fatal report; a failing warning row is only logged.
#include <gtest/gtest.h>

#include <string>

#include "dist_fixture.h"
#include "setup_run.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "windows.h"

namespace {

// The merged package's texts.
constexpr char kOldSystem[] = "Sample Studio needs [ProductName] 2.0 or later on this computer.";
constexpr char kNoShared[] = "The studio's shared folder is missing.";
constexpr char kOldTools[] = "The tools found are old; the studio installs its own.";
constexpr char kPackagesOwn[] = "The package's own launch condition stopped the run.";

class SetupLaunchTest : public tests::DistributionTest {
 protected:
  void SetUp() override {
    DistributionTest::SetUp();
    WriteMachineFile("drive_c/dist/zqdist.id", tests::kPagesIdFile);
    WriteMachineFile("drive_c/dist/merged.cab", tests::ReadFile(LAUNCH_FIXTURE_DIR "/merged.cab"));
  }

  // setup /qn with the properties.
  tests::SetupRun RunSetup(const std::wstring& properties) {
    DeleteFileW(L"C:\\setup.log");
    std::wstring arguments = L"/root C:\\dist /log C:\\setup.log /qn /acceptlicenses yes";
    if (!properties.empty()) arguments += L" /prop " + properties;
    return tests::RunSetupProgram(arguments, MachinePath("drive_c/setup.log"), 60000);
  }
};

TEST_F(SetupLaunchTest, AFailedErrorRowEndsTheRunWithItsTextAndAWarningRowIsOnlyLogged) {
  const struct {
    const wchar_t* properties;
    const char* error;    // the fatal report's text; null: the load goes on
    const char* warning;  // the warning line's text; null: none
  } cases[] = {
      {L"", nullptr, nullptr},
      {L"ZQOLDSYSTEM=1", kOldSystem, nullptr},  // Type 0
      {L"ZQNOSHARED=1", kNoShared, nullptr},    // Type 256
      {L"ZQOLDTOOLS=1", nullptr, kOldTools},    // Type 257
      // The error rows come first: the run ends before the warnings.
      {L"ZQOLDTOOLS=1,ZQNOSHARED=1", kNoShared, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.properties));
    const tests::SetupRun run = RunSetup(c.properties);
    const std::string& log = run.log;
    // Windows Installer's own conditions are not evaluated.
    EXPECT_EQ(log.find(kPackagesOwn), std::string::npos) << log;
    // A warning at /qn is a log line and nothing more.
    const size_t warning = c.warning ? log.find(std::string("WARNING! ") + c.warning + "\r\n") : std::string::npos;
    EXPECT_EQ(warning == std::string::npos, c.warning == nullptr) << log;
    EXPECT_EQ(log.find("WARNING! "), warning) << log;
    for (const char* text : {kOldSystem, kNoShared})
      EXPECT_EQ(log.find(std::string("ERROR! ") + text) != std::string::npos, c.error == text) << log;
    const bool initialized = log.find("***Progress Info*** Exiting CDistribution::Initialize. ") != std::string::npos;
    if (!c.error) {
      EXPECT_TRUE(initialized) << log;
      EXPECT_NE(run.exitCode, -12010) << log << run.output;
      continue;
    }
    // The silent run's catch layer reports the launch-condition error (12010
    // "%2"): the text as stored, without the installer's formatting, and
    // minus its number as the exit code.
    EXPECT_EQ(run.exitCode, -12010) << log << run.output;
    EXPECT_FALSE(initialized) << log;
    EXPECT_NE(log.find("***Progress Info*** Entering method RunCostingActions. "), std::string::npos) << log;
    EXPECT_EQ(log.find("***Progress Info*** Exiting method RunCostingActions. "), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("ERROR! ") + c.error + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(". Returning -12010"), std::string::npos) << log;
  }
}

}  // namespace
