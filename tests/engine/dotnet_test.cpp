// The .NET prerequisites at start-up, with stand-ins for the .NET
// installer and the system's feature tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "config/config_info.h"
#include "engine/dotnet_install.h"
#include "support_test.h"
#include "toolbox/app_errors.h"
#include "windows.h"

namespace tests {

// Puts a program from the build into the test machine. Copying the contents through ReadFile and
// WriteMachineFile doesn't carry the file mode over, so it is made executable here; otherwise the
// step couldn't start it.
void EngineSupportTest::Install(const char* built, const std::string& relative) const {
  WriteMachineFile(relative, ReadFile(built));
  chmod(MachinePath(relative).c_str(), 0755);
}

namespace {

// The folder name contains a space on purpose: the command line expected below is right only if
// the path is quoted.
constexpr char kInstaller[] = "drive_c/dist/DotNet Setup/dotNetFx4.exe";
constexpr char kDism[] = "drive_c/Windows/System32/dism.exe";

class DotNetTest : public EngineSupportTest {
 protected:
  // .NET 4 of the version wanted, its installer answering `exitCode`.
  void WantDotNet4(const char* version, int exitCode, const std::string& settings = "") {
    // Extra settings go before the section written here, so they must be whole sections ending in
    // a newline. The installer's path is relative to the distribution's folder.
    Distribution(settings + "[DotNetPreinstall]\nDotNet40Preinstall=1\nDotNet40Version=" + version +
                 "\nDotNet40ProductCode={F5B09CFD-F0B2-36AF-8DF4-1DF6B63FC7B4}\n"
                 "DotNet40Path=DotNet Setup\\dotNetFx4.exe\n");
    Install(PROGRAM_STANDIN, kInstaller);
    WriteMachineFile("drive_c/standins/dotNetFx4.exit", std::to_string(exitCode));
  }
  // Writes the two values by which .NET 4 setup marks itself installed. They stay in the machine's
  // registry, so a case that needs another release starts from a new machine.
  void InstalledRelease(DWORD release) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExW(key, L"Install", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegSetValueExW(key, L"Release", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&release), sizeof release);
    RegCloseKey(key);
  }
  // A missing log means the installer was never started and gives the same empty text as an
  // emptied one.
  std::string InstallerCalls() const {
    return MachineFileExists("drive_c/standins/dotNetFx4.log") ? ReadMachineFile("drive_c/standins/dotNetFx4.log") : "";
  }
};

TEST_F(DotNetTest, InstalledReleaseDecidesWhetherTheInstallerRuns) {
  struct Case {
    const char* version;
    DWORD release;
    bool runs;
  } cases[] = {
      {"4.6.1590.0", 394802, false}, {"4.6.1590.0", 394801, true}, {"4.5.51209.34209", 379893, false},
      {"4.5.1.0", 378674, true},     {"4.0.30319.1", 1, false},    {"4.5.0.0", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.release));
    // Renews the machine for each case, so neither the registry nor the log of the previous one
    // shows through. gtest's own SetUp and TearDown pair with the first and last of these calls.
    TearDown();
    SetUp();
    WantDotNet4(c.version, 0);
    if (c.release) InstalledRelease(c.release);
    const std::string out = Run("dotnet", {"/q"});
    // The result is 0 whether the installer ran and succeeded or wasn't needed; only its log tells
    // the two apart.
    EXPECT_EQ(Result(out), "0 restart=0");
    EXPECT_EQ(!InstallerCalls().empty(), c.runs);
  }
}

TEST_F(DotNetTest, TheInstallerRunsQuotedAndARebootItNeedsIsNotSuppressedSilently) {
  // 3010 is Windows Installer's code for success with a restart needed. With restarts suppressed
  // the step returns -13010, that is -(10000 + 3010), instead of plain success.
  WantDotNet4("4.6.1055.0", 3010, "[Settings]\nReboot=Suppress\n");
  const std::string out = Run("dotnet", {"/q"});
  EXPECT_EQ(Result(out), "-13010 restart=0");
  EXPECT_EQ(InstallerCalls(), "\"C:\\dist\\DotNet Setup\\dotNetFx4.exe\" /norestart /lcid 1033 /q\n");
  EXPECT_NE(out.find("About to run .NET 4.0 EXE: \"C:\\dist\\DotNet Setup\\dotNetFx4.exe\" /norestart /lcid 1033 /q"),
            std::string::npos);
  EXPECT_NE(out.find("passed the suppress reboot flag"), std::string::npos);

  // /qb is the passive install, and /r:n suppresses as the setting does.
  TearDown();
  SetUp();
  // 1641 says a restart has been started, yet under suppression it gives the same -13010 as 3010
  // does.
  WantDotNet4("4.6.1055.0", 1641);
  EXPECT_EQ(Result(Run("dotnet", {"/qb", "/r:n"})), "-13010 restart=0");
  EXPECT_EQ(InstallerCalls(), "\"C:\\dist\\DotNet Setup\\dotNetFx4.exe\" /norestart /lcid 1033 /passive\n");
}

// A cancelled install, 1602, is passed on unchanged. Any other failure, such as 5, becomes -11603,
// that is -(10000 + 1603), with the installer's own code kept only in the log. A restart that goes
// ahead gives -11641 in the same way.
TEST_F(DotNetTest, InstallerResultsBecomeTheStepsResult) {
  struct Case {
    int exitCode;
    const char* args;
    const char* result;
    const char* logged;
  } cases[] = {
      {1602, "/q", "1602 restart=0", "The installation of Microsoft .NET Framework 4.6.1 was cancelled."},
      {5, "/q", "-11603 restart=0", "Microsoft .NET Framework 4.6.1 (DN 5)."},
      // No suppression in a silent run: the machine restarts (recorded).
      {3010, "/q", "-11641 restart=0", "About to schedule reboot, then exit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    TearDown();
    SetUp();
    WantDotNet4("4.6.1055.0", c.exitCode);
    const std::string out = Run("dotnet", {c.args});
    EXPECT_EQ(Result(out), c.result);
    EXPECT_NE(out.find(c.logged), std::string::npos) << out;
  }
  // Looks at the machine of the last case only, so the case with exit code 3010 must stay at the
  // end of the table.
  EXPECT_TRUE(MachineFileExists("pending-restart"));
}

TEST_F(DotNetTest, ALinkedInstallerNeverStartsTheDotNetInstaller) {
  WantDotNet4("4.5.51209.34209", 0);
  const std::string out = Run("dotnet", {"/linkedcustom"});
  EXPECT_EQ(Result(out), "1602 restart=0");
  EXPECT_EQ(InstallerCalls(), "");
  // Shown, with the distribution's title as caption.
  EXPECT_NE(out.find("MessageBox: Sample Studio: This installer requires the Microsoft .NET Framework 4.5.2, but it "
                     "cannot be installed at this time because the original installer is still running."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Then run the Sample Studio installer again."), std::string::npos);
}

TEST_F(DotNetTest, OnWindowsXpTheRebootIsPutOffToTheEnd) {
  // The machine is described before the step runs, as the Windows version decides which path the
  // step takes.
  SetMachineIni("[Windows]\nVersion=5.1.2600\nServicePack=3\nArchitecture=x86\n");
  WantDotNet4("4.0.30319.1", 3010);
  // The imaging component is missing at first.
  std::string out = Run("dotnet", {"/q"});
  EXPECT_EQ(Result(out), "-11603 restart=0");
  EXPECT_NE(out.find("Windows Imaging Component (WIC)"), std::string::npos);
  EXPECT_EQ(InstallerCalls(), "");

  // An empty file is enough, since only its presence matters here.
  WriteMachineFile("drive_c/Windows/System32/Windowscodecs.dll", "");
  out = Run("dotnet", {"/q"});
  // The same 3010 now gives success with the restart flag set: the restart is left to the end of
  // the whole installation, so no pending restart may exist yet.
  EXPECT_EQ(Result(out), "0 restart=1");
  EXPECT_NE(out.find("so the reboot will be deferred until the end."), std::string::npos);
  EXPECT_FALSE(MachineFileExists("pending-restart"));

  // 4.5 and later are left to the launch conditions there.
  WantDotNet4("4.6.1590.0", 0);
  // Empties the log left by the run before, which would otherwise look like a new start of the
  // installer.
  WriteMachineFile("drive_c/standins/dotNetFx4.log", "");
  out = Run("dotnet", {"/q"});
  EXPECT_EQ(Result(out), "0 restart=0");
  EXPECT_EQ(InstallerCalls(), "");
}

TEST_F(DotNetTest, OnWindows7TheCertificateToolRunsFirst) {
  SetMachineIni("[Windows]\nVersion=6.1.7601\n");
  WantDotNet4("4.6.1055.0", 0);
  // A missing certificate tool is only logged, and the .NET installer runs all the same.
  std::string out = Run("dotnet", {"/q"});
  EXPECT_EQ(Result(out), "0 restart=0");
  EXPECT_NE(out.find("Skipping installing ZQInstallCertificate.exe because it is not present at C:\\dist\\DotNet "
                     "Setup. It may mean"),
            std::string::npos)
      << out;

  Install(PROGRAM_STANDIN, "drive_c/dist/DotNet Setup/ZQInstallCertificate.exe");
  WriteMachineFile("drive_c/standins/ZQInstallCertificate.exit", "5");  // not looked at
  // The tool now answers 5 and the step still succeeds: its exit code has no part in the result.
  out = Run("dotnet", {"/q"});
  EXPECT_EQ(Result(out), "0 restart=0");
  EXPECT_EQ(ReadMachineFile("drive_c/standins/ZQInstallCertificate.log"),
            "\"C:\\dist\\DotNet Setup\\ZQInstallCertificate.exe\" -all\n");

  // An installer that is not there: the start failure's code.
  std::remove(MachinePath(kInstaller).c_str());
  // The result is the same as for an installer that ran and failed. The log tells them apart: "CP
  // 2" carries the start error, file not found, where "DN 5" carries an exit code.
  out = Run("dotnet", {"/q"});
  EXPECT_EQ(Result(out), "-11603 restart=0");
  EXPECT_NE(out.find("Microsoft .NET Framework 4.6.1 (CP 2)."), std::string::npos) << out;
}

// A failure here is -21603, that is -(20000 + 1603), so it can be told from the -11603 of .NET 4.
// An exit code of 3010 counts as plain success without a restart flag. On Windows 7 the tool isn't
// started at all, so the 5 prepared for it has no effect.
TEST_F(DotNetTest, DotNet35IsEnabledThroughTheFeatureTool) {
  struct Case {
    const char* machine;
    int exitCode;
    const char* result;
    bool runs;
  } cases[] = {
      // 32-bit Windows: the tool in System32 (under WOW64 the step names
      // Sysnative, an alias the platform's file system does not have).
      {"[Windows]\nArchitecture=x86\n", 5, "-21603 restart=0", true},
      {"[Windows]\nArchitecture=x86\n", 3010, "0 restart=0", true},
      {"[Windows]\nVersion=6.1.7601\nArchitecture=x86\n", 5, "0 restart=0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    TearDown();
    SetUp();
    SetMachineIni(c.machine);
    Distribution("[DotNetPreinstall]\nDotNet35Preinstall=1\n");
    Install(PROGRAM_STANDIN, kDism);
    WriteMachineFile("drive_c/standins/dism.exit", std::to_string(c.exitCode));
    const std::string out = Run("dotnet", {"/q"});
    EXPECT_EQ(Result(out), c.result) << out;
    const std::string calls =
        MachineFileExists("drive_c/standins/dism.log") ? ReadMachineFile("drive_c/standins/dism.log") : "";
    EXPECT_EQ(!calls.empty(), c.runs);
    if (c.runs) {
      // Only the arguments are searched for; how the tool's own path is written isn't fixed by
      // this test.
      EXPECT_NE(calls.find(" /online /enable-feature /featurename:NetFX3 /NoRestart"), std::string::npos);
    }
    // A failure names the tool's exit code.
    if (c.exitCode == 5 && c.runs) {
      EXPECT_NE(out.find("Microsoft .NET Framework 3.5 (DN 5)."), std::string::npos);
    }
  }
}

TEST_F(DotNetTest, AtTheWizardLevelTheUserIsAskedFirst) {
  WantDotNet4("4.6.1055.0", 3010);
  // The prompt answered Cancel: nothing runs.
  std::string out = Run("dotnet", {"--answers", "2"});
  EXPECT_EQ(Result(out), "1602 restart=0");
  EXPECT_NE(out.find("MessageBox: Sample Studio: Microsoft .NET Framework 4.6.1 is required"), std::string::npos);
  EXPECT_EQ(InstallerCalls(), "");

  // OK, then Cancel at the reboot question: no restart, the step says one
  // is needed. The full wizard shows the installer's own window.
  out = Run("dotnet", {"--answers", "1,2"});
  EXPECT_EQ(Result(out), "-13010 restart=0");
  EXPECT_EQ(InstallerCalls(), "\"C:\\dist\\DotNet Setup\\dotNetFx4.exe\" /norestart /lcid 1033\n");
  EXPECT_NE(out.find("User told us not to reboot"), std::string::npos);
  EXPECT_FALSE(MachineFileExists("pending-restart"));
}

TEST(DotNetLevels, AnUnsupportedLevelIsRefused) {
  // The least a host must provide. Its own level, 4, differs from every level tried, so the number
  // in the error must come from the argument.
  struct NoHost : IDotNetInstallHost {
    DWORD GetUserInterfaceLevel() const override { return 4; }
    bool IsSpecFileGenerationMode() const override { return false; }
    int GetRestartOption() const override { return 0; }
    bool IsSuiteLinkedDistribution() override { return false; }
    void SetRestartFlag() override {}
  } host;
  CConfigInfo::DotNetPreinstall record(nullptr);
  CDotNetRuntimeInstall install(record, host);
  for (int level : {2, 8, -1}) {
    try {
      install.InstallDotNet40(level);
      // Notes the failure and carries on, so the remaining levels are tried as well.
      ADD_FAILURE() << level;
    } catch (ZQInstallerError::ValueOutOfRange& e) {
      std::wostringstream arg;
      // Argument 2 holds the rejected value as text, also for the negative level.
      e.GetArgument(2, arg);
      EXPECT_EQ(arg.str(), std::to_wstring(level));
    }
  }
}

}  // namespace
}  // namespace tests
