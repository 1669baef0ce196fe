// setup /q on a distribution folder past the load: the fatal conditions of
// the extra feature information and a critical update notification each
// end the silent run before anything installs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "dist_fixture.h"
#include "setup_run.h"
#include "plat/pathmap.h"

namespace {

using tests::SetupRun;

class SetupExtraInfoTest : public tests::DistributionTest {
 protected:
  void SetUp() override {
    DistributionTest::SetUp();
    WriteMachineFile("drive_c/dist/zqdist.id", tests::kPagesIdFile);
  }
  // The page fixture's setup.ini, its merged package replaced by `merged`
  // (with the three parts its tables name), then `extra`.
  void WriteIni(const std::string& merged, const std::string& extra) const {
    std::string ini = FixtureFile("pages.ini");
    if (!merged.empty()) {
      WriteMachineFile("drive_c/dist/" + merged, tests::ReadFile(std::string(PREP_FIXTURE_DIR) + "/" + merged));
      ini.replace(ini.find("Path=merged.cab"), 15, "Path=" + merged);
      std::string parts = "[Parts]\nCore=1\nDev=1\nPlain=1\n\n";
      for (const auto& [name, code] : {std::pair{"Core", "C1"}, {"Dev", "D1"}, {"Plain", "E1"}})
        parts += std::string("[") + name + "]\nPath=" + name + ".msi\nProductCode={E1A00000-0000-4000-8000-0000000000" +
                 code + "}\nVolume=1\n\n";
      ini.replace(ini.find("[Parts]\n"), 8, parts);
    }
    WriteMachineFile("drive_c/dist/setup.ini", ini + "\n" + extra);
  }
  SetupRun RunSetup(const std::wstring& arguments) {
    return tests::RunSetupProgram(L"/root C:\\dist /log C:\\setup.log " + arguments, MachinePath("drive_c/setup.log"),
                                  60000);
  }
};

TEST_F(SetupExtraInfoTest, AFatalRowEndsTheSilentRunBeforeTheInstall) {
  WriteIni("fatal.msi", "");
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes");
  // The run ends with the installer's fatal code, the abort reported.
  EXPECT_EQ(run.exitCode, 1603) << run.log;
  EXPECT_NE(run.log.find("ERROR! Fatal Error. Operation aborted."), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Fatal Error!! Header: \"Stop\" Info: \"A fatal row\""), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Installation failed due to fatal errors or unsatisfied 3rd Party Dependencies"),
            std::string::npos)
      << run.log;
}

// The maker's notification libraries, stand-ins in a folder only the
// administrator can write.
class SetupNotificationTest : public SetupExtraInfoTest {
 protected:
  void Library(const char* built, const char* name) const {
    const std::string folder = "drive_c/Program Files (x86)/Tervain/Updates";
    WriteMachineFile(folder + "/" + name, built ? tests::ReadFile(built) : "");
    for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at + 1))
      chmod(MachinePath(folder.substr(0, at)).c_str(), 0755);
    chmod(MachinePath(folder).c_str(), 0755);
    chmod(MachinePath(folder + "/" + name).c_str(), 0644);
  }
};

TEST_F(SetupNotificationTest, ACriticalNotificationEndsAnUnconfirmedSilentRunWithMinusOne) {
  Library(ALERTUPDATES_STANDIN, "alertupdates.dll");
  Library(ALERTCORE_STANDIN, "alertcore.dll");
  Library(nullptr, "ZeqifSystemUtility.dll");
  WriteMachineFile("phonehome.script",
                   "updates.path=C:\\Program Files (x86)\\Tervain\\Updates\n"
                   "notice=DIST|101|2|Critical one|\n");
  WriteIni("", "[PhoneHome]\nLibPath=C:\\Program Files (x86)\\Tervain\\Updates\nDefaultState=1\n");
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes");
  EXPECT_EQ(run.exitCode, -1) << run.log;
  EXPECT_NE(run.log.find("CRITICAL WARNING: Critical one"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Critical Warning detected. Exiting installer. To override this behavior, re-run the "
                         "installer with /confirmCriticalWarnings in the command line."),
            std::string::npos)
      << run.log;

  // Confirmed, the run goes past the check.
  DeleteFileW(L"C:\\setup.log");
  const SetupRun confirmed = RunSetup(L"/q /acceptlicenses yes /confirmCriticalWarnings");
  EXPECT_NE(confirmed.exitCode, -1) << confirmed.log;
  EXPECT_NE(confirmed.log.find("Critical Warning detected and overridden by /confirmCriticalWarnings command line."),
            std::string::npos)
      << confirmed.log;
}

}  // namespace
