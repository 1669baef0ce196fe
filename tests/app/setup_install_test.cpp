// setup /qn installing a distribution of three parts over two volumes: the
// install order, the parts really in the machine, the merged result codes
// (the machine's installer fault seam gives the parts their results) and a
// missing second volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/machine_test.h"
#include "setup_run.h"
#include "win/msi.h"
#include "windows.h"

namespace {

// Installs a distribution from two copied media folders by running the real setup program, then
// judges the run by its exit code, its log and what the machine holds afterwards. Whatever shapes
// a run, such as installer faults, a removed volume or a small drive, has to be in place before
// RunSetup starts the program. Installed then asks Windows Installer for a product's state by the
// codes below, which have to match those in the fixture's packages, while FileInstalled looks for
// the part's file on disk.
constexpr const wchar_t* kAlpha = L"{D0000000-0000-4000-8000-0000000000A1}";
constexpr const wchar_t* kBeta = L"{D0000000-0000-4000-8000-0000000000B1}";
constexpr const wchar_t* kGamma = L"{D0000000-0000-4000-8000-0000000000C1}";

using tests::SetupRun;

class SetupInstallTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    namespace fs = std::filesystem;
    const fs::path fixture = std::string(DRIVER_FIXTURE_DIR);
    // Copying a folder creates only the last folder of its target path, so the parent has to exist
    // first.
    fs::create_directories(MachinePath("drive_c/media"));
    // Without the recursive option only the files directly in each volume would be copied, and the
    // packages under parts would be left out.
    for (const char* volume : {"Vol1", "Vol2"})
      fs::copy(fixture / volume, MachinePath(std::string("drive_c/media/") + volume), fs::copy_options::recursive);
  }

  SetupRun RunSetup(const std::wstring& arguments = L"/qn /acceptlicenses yes") {
    return tests::RunSetupProgram(L"/root C:\\media\\Vol1 /log C:\\setup.log " + arguments,
                                  MachinePath("drive_c/setup.log"));
  }
  void Faults(const std::string& lines) { WriteMachineFile("installer/faults.ini", lines); }
  static bool Installed(const wchar_t* productCode) {
    // INSTALLSTATE_DEFAULT means really installed; a product that is only advertised has another
    // state and counts as not installed.
    return MsiQueryProductStateW(productCode) == INSTALLSTATE_DEFAULT;
  }
  bool FileInstalled(const std::string& partName) const {
    // Both program folders are tried, so the answer doesn't depend on whether a part installs as
    // 32-bit or 64-bit.
    for (const char* folder : {"drive_c/Program Files (x86)", "drive_c/Program Files"})
      if (MachineFileExists(std::string(folder) + "/Driver " + partName + "/readme.txt")) return true;
    return false;
  }
};

TEST_F(SetupInstallTest, ThreePartsInstallInCategoryVolumeAndNameOrder) {
  const SetupRun run = RunSetup();
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // Gamma's category (MSIEngine) comes first; then volume 1 before volume 2.
  const size_t heading = run.log.find("Logging final part install order:");
  const size_t gamma = run.log.find("Vol: 1 Path: parts\\gamma.msi");
  const size_t alpha = run.log.find("Vol: 1 Path: parts\\alpha.msi");
  const size_t beta = run.log.find("Vol: 2 Path: parts\\beta.msi");
  // The positions must be known to exist before they are compared: npos is the largest size_t, so
  // a missing beta line would still pass as coming after alpha.
  ASSERT_NE(heading, std::string::npos) << run.log;
  ASSERT_NE(gamma, std::string::npos) << run.log;
  ASSERT_NE(alpha, std::string::npos) << run.log;
  ASSERT_NE(beta, std::string::npos) << run.log;
  // By name alone gamma would come last, so its place ahead of alpha on the same volume shows that
  // the category is compared before the name.
  EXPECT_LT(heading, gamma);
  EXPECT_LT(gamma, alpha);
  EXPECT_LT(alpha, beta);
  for (const wchar_t* product : {kAlpha, kBeta, kGamma}) EXPECT_TRUE(Installed(product)) << plat::ToUtf8(product);
  for (const char* name : {"Alpha", "Beta", "Gamma"}) EXPECT_TRUE(FileInstalled(name)) << name;
  EXPECT_NE(run.log.find("The Zeqi product caching root dir is: "), std::string::npos);
  // With a log, each feature's and part's progress lines are in it.
  for (const char* line : {"***Progress Info*** Entering CFeature::Populate for AlphaMain. ",
                           "***Progress Info*** Exiting CFeature::Populate for GammaMain. ",
                           "***Progress Info*** Exiting CPart::Populate for "})
    EXPECT_NE(run.log.find(line), std::string::npos) << line;
  // The machine-wide details log lists each feature by its key.
  std::string details;
  for (const auto& entry : std::filesystem::directory_iterator(
           MachinePath("drive_c/ProgramData/Tervain/Installation Logs/Details")))
    details += tests::ReadUtf16File(entry.path().string());
  for (const char* key : {"AlphaMain", "BetaMain", "GammaMain"})
    EXPECT_NE(details.find(std::string("key=\"") + key + "\""), std::string::npos) << key << "\n" << details;
  EXPECT_NE(run.log.find(". Returning 0"), std::string::npos) << run.log;
}

TEST_F(SetupInstallTest, ResultsMergeBySeverity) {
  // Alpha's result arrives after gamma's, so keeping the latest would give 1618 in the first row
  // and 3010 in the third; 1603 and 1641 are expected instead. Only the user exit keeps beta from
  // being installed.
  const struct Case {
    const char* name;
    const char* faults;  // gamma installs first, then alpha, then beta
    int exitCode;
    bool betaInstalled;
  } cases[] = {
      {"a failure outranks a later one", "gamma.msi = InstallFiles, 1603\nalpha.msi = InstallFiles, 1618\n", 1603, true},
      {"a user exit outranks a restart and stops", "gamma.msi = InstallFinalize, 3010\nalpha.msi = InstallFiles, 1602\n",
       1602, false},
      {"a restart initiated outranks one required", "gamma.msi = InstallFinalize, 1641\nalpha.msi = InstallFinalize, 3010\n",
       1641, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row, or the products of the row before would still be installed. The
    // test framework's own SetUp and TearDown surround the loop, so the calls stay paired.
    TearDown();
    SetUp();
    Faults(c.faults);
    const SetupRun run = RunSetup();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
    EXPECT_EQ(Installed(kBeta), c.betaInstalled);
  }
}

TEST_F(SetupInstallTest, AMissingSecondVolumeFailsTheSilentRun) {
  std::filesystem::remove_all(MachinePath("drive_c/media/Vol2"));
  const SetupRun run = RunSetup();
  EXPECT_EQ(run.exitCode, 1603) << run.log;
  EXPECT_NE(run.log.find("Volume 2 (DRIVER_TWO) was found in none of its usual folders"), std::string::npos) << run.log;
  // The parts of volume 1 come first in the install order and stay installed when the later volume
  // can't be found.
  EXPECT_TRUE(Installed(kGamma));
  EXPECT_TRUE(Installed(kAlpha));
  EXPECT_FALSE(Installed(kBeta));
}

// The merged package's costs (100 MB) don't fit: the silent run fails before
// anything installs, and no dialog waits for a person (the run ends).
TEST_F(SetupInstallTest, TooLittleDiskSpaceFailsTheSilentRunWithoutADialog) {
  SetMachineIni("[Drives]\nC=,fixed,System,0BAD-F00D,1000000\n");
  const SetupRun run = RunSetup();
  EXPECT_EQ(run.exitCode, 1603) << run.log;
  EXPECT_NE(run.log.find("Installation failed due to a disk cost failure"), std::string::npos) << run.log;
  for (const wchar_t* product : {kAlpha, kBeta, kGamma}) EXPECT_FALSE(Installed(product));
}

}  // namespace
