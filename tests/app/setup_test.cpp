// setup itself on a distribution folder: the start-up's order, the
// machine's checks and their reports, the log, the system-wide logs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "app/installer_app.h"
#include "app/os_checks.h"
#include "dist_fixture.h"
#include "setup_run.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/machine_test.h"
#include "support/windows_child.h"
#include "toolbox/app_errors.h"
#include "utf16_file.h"
#include "windows.h"

namespace {

using tests::SetupRun;

class SetupTest : public tests::DistributionTest {
 protected:
  void SetUp() override {
    DistributionTest::SetUp();
    // The distribution GUID in this file is the one the details log is later searched for.
    WriteMachineFile("drive_c/dist/zqdist.id", tests::kPagesIdFile);
  }

  // setup with the arguments on the distribution (its setup.ini given the
  // extra text), logging to C:\setup.log.
  SetupRun RunSetup(const std::wstring& arguments, const std::string& extraIni = "", bool closeWindows = false) {
    WriteSetupIni(extraIni);
    const std::wstring program = plat::WindowsPathFromLinux(SETUP_PROGRAM);
    // A run that shows windows would wait for a person, so it needs the path that closes them. The
    // other runs get 60 seconds here instead of the helper's default of 120.
    if (closeWindows) return RunClosingWindows(L"\"" + program + L"\" /root C:\\dist /log C:\\setup.log " + arguments);
    return tests::RunSetupProgram(L"/root C:\\dist /log C:\\setup.log " + arguments, MachinePath("drive_c/setup.log"),
                                  60000);
  }

  // A person in front of the wizard run: every window the program shows is
  // closed, until the program ends.
  SetupRun RunClosingWindows(const std::wstring& commandLine) {
    const std::wstring program = plat::WindowsPathFromLinux(SETUP_PROGRAM);
    SetupRun run;
    run.exitCode = static_cast<int>(tests::RunPumping(program, commandLine, [](DWORD process) {
      struct Search {
        DWORD process;
        std::vector<HWND> windows;
      } search{process, {}};
      // EnumWindows takes a plain function pointer, so the lambda can't capture anything; the
      // process to match and the list to fill travel through the LPARAM.
      EnumWindows(
          [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // Only visible windows of the child are kept, so windows of other programs and the
            // child's hidden helper windows get no close message.
            if (owner == s->process && IsWindowVisible(window)) s->windows.push_back(window);
            // TRUE continues the enumeration; FALSE would end it at the first window.
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&search));
      // Posting returns at once, while sending would block this process until the child had
      // handled the message. A window that has gone since the enumeration only makes the post
      // fail.
      for (HWND window : search.windows) PostMessageW(window, WM_CLOSE, 0, 0);
    }));
    // The log is read only when there is one, and output stays empty on this path, so tests that
    // close windows can judge only the exit code and the log.
    if (MachineFileExists("drive_c/setup.log")) run.log = tests::ReadUtf16File(MachinePath("drive_c/setup.log"));
    return run;
  }
};

constexpr wchar_t kQuiet[] = L"/q /acceptlicenses yes";

TEST_F(SetupTest, TheMachinesChecksEndTheRunWithTheirReports) {
  // The limits are compared from the major version down, then minor, build and service pack, and
  // an equal version passes: 5.1.2600 with service pack 3 meets 5,1,2600,3,0, while 6.1.7601 falls
  // short of 6,2,0,0,0. A refusal's exit code is minus its error number; 12009 is also the number
  // MissingOSReq carries in the library check further down.
  const struct {
    const char* name;
    const char* machine;
    const char* ini;
    int exitCode;
    const char* report;  // the report's line in the log; null: no check refused
  } cases[] = {
      {"XP Starter refused", "[Windows]\nVersion=5.1.2600\nServicePack=3\nProductInfo=11\n", "", -12009,
       "ERROR! This product does not support Windows Starter Edition.  Consult the documentation for operating "
       "system requirements."},
      {"XP Starter allowed", "[Windows]\nVersion=5.1.2600\nServicePack=3\nProductInfo=11\n",
       "[OS]\nVersionNTMin=5,1,2600,3,0\nAllowWindowsStarter=1\n", 0, nullptr},
      {"Windows 7 Starter is not asked about", "[Windows]\nVersion=6.1.7601\nServicePack=1\nProductInfo=11\n",
       "[OS]\nVersionNTMin=6,1,7601,1,0\n", 0, nullptr},
      {"a minimum of -1 refuses every version", "", "[OS]\nVersionNTMin=-1\nOSErrorMessage=307\n", -12009,
       "ERROR! Every feature."},
      {"below the configured minimum", "[Windows]\nVersion=6.1.7601\nServicePack=1\n", "[OS]\nVersionNTMin=6,2,0,0,0\n",
       -12009, "ERROR! This installation requires"},
      {"above the configured maximum", "", "[OS]\nVersionNTMin=6,1,0,0,0\nVersionNTMax=6,3,9600,0,0\n", -12009,
       "ERROR! This computer does not meet the minimum/maximum"},
      {"a plain user", "[User]\nAdmin=0\n", "", -12004,
       "ERROR! You must have administrative privileges to run this installation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for an empty text too, which puts the default machine back: the row with a maximum needs
    // the default version, since the 6.1.7601 of the row before it would lie below 6,3,9600.
    SetMachineIni(c.machine);
    // The helper reads whatever log file exists, so a report left by the row before could be taken
    // for this one's.
    DeleteFileW(L"C:\\setup.log");
    const SetupRun run = RunSetup(kQuiet, c.ini);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.log << run.output;
    if (c.report) {
      EXPECT_NE(run.log.find(c.report), std::string::npos) << run.log;
    } else {
      EXPECT_EQ(run.log.find("Starter Edition"), std::string::npos) << run.log;
    }
    // The run goes through the load to the install (of no parts).
    if (c.exitCode == 0) {
      EXPECT_NE(run.log.find("***Progress Info*** Exiting CDistribution::Initialize. "), std::string::npos) << run.log;
    }
  }
}

TEST_F(SetupTest, TheLogTellsTheStartTheChecksAndTheEnd) {
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes /prop ZQMODE=full");
  EXPECT_EQ(run.exitCode, 0);
  std::istringstream in(run.log);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // The indexing below needs these lines; the assertion ends the test before a short log is read
  // past its end.
  ASSERT_GE(lines.size(), 4u) << run.log;
  // A find result of 0 means the line starts with this text; what follows it on the line is left
  // open.
  EXPECT_EQ(lines[0].find("OstraInstaller: Started OstraInstaller version 1.0.0.0: "), 0u) << lines[0];
  // Splitting at the line feed leaves the carriage return on the line, so the exact comparison has
  // to include it, after the blank that ends the logged command line.
  EXPECT_EQ(lines[1],
            "OstraInstaller: Called with command-line: /root C:\\dist /log C:\\setup.log /q /acceptlicenses yes "
            "/prop ZQMODE=full \r");
  EXPECT_NE(run.log.find("***Progress Info*** Start: InitializeSystemWideLog. "), std::string::npos);
  EXPECT_NE(run.log.find("***Progress Info*** End: InitializeSystemWideLog. "), std::string::npos);
  EXPECT_EQ(run.log.find("System Wide Logging Exception"), std::string::npos) << run.log;
  EXPECT_EQ(lines.back().find("OstraInstaller: OstraInstaller exiting "), 0u) << lines.back();
  EXPECT_NE(lines.back().find(". Returning 0"), std::string::npos) << lines.back();
}

// The thirteen initialisation steps, each started and ended in order, the
// costing as a method entered and left.
TEST_F(SetupTest, TheLoadLogsEveryInitializationStep) {
  const SetupRun run = RunSetup(L"/qn /acceptlicenses yes");
  const char* steps[] = {"StartMSIService",
                         "SetPropertyValues",
                         "UpdateSystemWideLoggingInInitialization",
                         "ResolveCoreParts",
                         "RunCostingActions",
                         "ValidateZQPathDirAndSysFolderProps",
                         "ValidateFeatureTree",
                         "PopulateZqDependencyInfo",
                         "PopulateZqMissingSoftDependencyInfo",
                         "SetInitialInstallLevel",
                         "ResolveDependencies",
                         "FindBrokenDependencies",
                         "ProcessMiscellaneousTasks"};
  // The whole sequence as one list of 28 entries: the load's entry and exit around a pair for each
  // of the 13 steps. One comparison at the end then covers missing, repeated and misplaced lines
  // together.
  std::vector<std::string> expected{"Entering CDistribution::Initialize."};
  for (const std::string step : steps) {
    const bool costing = step == "RunCostingActions";
    expected.push_back((costing ? "Entering method " : "Start: Calling method ") + step + ".");
    expected.push_back((costing ? "Exiting method " : "End: Calling method ") + step + ".");
  }
  expected.push_back("Exiting CDistribution::Initialize.");
  std::vector<std::string> found;
  std::istringstream in(run.log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("***Progress Info*** ");
    if (at == std::string::npos) continue;
    // 20 is the length of the marker including its trailing blank, so the text starts at the
    // step's own words.
    const std::string text = line.substr(at + 20);
    // Other progress lines in the log match no entry and are passed over. A step logged twice is
    // added twice, which makes the lists differ.
    for (const std::string& e : expected)
      if (text.compare(0, e.size() + 1, e + " ") == 0) found.push_back(e);
  }
  EXPECT_EQ(found, expected) << run.log;
}

TEST_F(SetupTest, TheSystemWideLogsGetTheEventAndTheStartTime) {
  const std::string folder = "drive_c/ProgramData/Tervain/Installation Logs";
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "/tree" : "install");
    // Both runs use the same machine and the same summary file, and the plain install goes first,
    // so the /tree run is looked for in a file that already has a record.
    RunSetup(tree ? L"/q /acceptlicenses yes /tree" : kQuiet);
    const std::string summary = tests::ReadUtf16File(MachinePath(folder + "/InstallationSummaryLog.xml"));
    EXPECT_NE(summary.find(tree ? "eventType=\"modify\"" : "eventType=\"install\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("returnCode=\"0\""), std::string::npos) << summary;
  }
  // The details log of a run holds its start time and the distribution.
  WIN32_FIND_DATAW found{};
  // The file's name is not known in advance, so it is found by pattern. The first match will do,
  // because both runs were made on the same distribution.
  HANDLE search = FindFirstFileW(L"C:\\ProgramData\\Tervain\\Installation Logs\\Details\\* - *.xml", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  const std::string details = tests::ReadUtf16File(MachinePath(folder + "/Details/" + plat::ToUtf8(found.cFileName)));
  EXPECT_NE(details.find("start"), std::string::npos) << details;
  EXPECT_NE(details.find("{D15C0000-0000-4000-8000-000000000001}"), std::string::npos) << details;
}

TEST_F(SetupTest, GeneratingASpecFileRecordsNothingMachineWide) {
  // Without /q the wizard comes up, so its windows have to be closed for the run to end.
  const SetupRun run = RunSetup(L"/generatespecfile C:\\out\\answers.ini", "", true);
  // Shows that the program really started; otherwise the missing folder below would prove nothing.
  EXPECT_NE(run.log.find("Started OstraInstaller"), std::string::npos) << run.log;
  EXPECT_FALSE(MachineFileExists("drive_c/ProgramData/Tervain/Installation Logs"));
}

// The .NET prerequisites run before the load: a result other than 0 is the
// program's exit code.
class DotNetSetupTest : public SetupTest {
 protected:
  // The same file that DotNet40Path names relative to the distribution folder; the two have to
  // change together.
  static constexpr char kInstaller[] = "drive_c/dist/DotNet Setup/dotNetFx4.exe";
  // The text ends with a line break, so a test can append another section directly.
  static std::string WantDotNet4(const char* version) {
    return std::string("[DotNetPreinstall]\nDotNet40Preinstall=1\nDotNet40Version=") + version +
           "\nDotNet40ProductCode={F5B09CFD-F0B2-36AF-8DF4-1DF6B63FC7B4}\n"
           "DotNet40Path=DotNet Setup\\dotNetFx4.exe\n";
  }
  void InstallerAnswers(int exitCode) const {
    WriteMachineFile(kInstaller, tests::ReadFile(PROGRAM_STANDIN));
    // The copied program needs execute permission, or it couldn't be started.
    chmod(MachinePath(kInstaller).c_str(), 0755);
    WriteMachineFile("drive_c/standins/dotNetFx4.exit", std::to_string(exitCode));
  }
  std::string InstallerCalls() const {
    // A missing log reads as empty text, so an empty result means the installer was not called.
    return MachineFileExists("drive_c/standins/dotNetFx4.log") ? ReadMachineFile("drive_c/standins/dotNetFx4.log") : "";
  }
};

TEST_F(DotNetSetupTest, TheInstallersResultEndsTheRun) {
  // A restart the distribution suppresses: the run ends with -13010.
  InstallerAnswers(3010);
  SetupRun run = RunSetup(kQuiet, WantDotNet4("4.6.1055.0") + "[Settings]\nReboot=Suppress\n");
  // The installer's 3010 comes back as 3010 plus 10000, negated.
  EXPECT_EQ(run.exitCode, -13010) << run.log << run.output;
  // Comparing the whole log, not just a part of it, also shows that the installer was called
  // exactly once.
  EXPECT_EQ(InstallerCalls(), "\"C:\\dist\\DotNet Setup\\dotNetFx4.exe\" /norestart /lcid 1033 /q\n");
  EXPECT_NE(run.log.find("Returning -13010"), std::string::npos) << run.log;

  // Linked into a custom suite, a missing .NET is not installed: 1602.
  DeleteFileW(L"C:\\standins\\dotNetFx4.log");
  run = RunSetup(L"/linkedcustom /acceptlicenses yes", WantDotNet4("4.5.51209.34209"));
  // This 1602 is reported as it is, neither negated nor moved by 10000, because no installer ran
  // to give a result.
  EXPECT_EQ(run.exitCode, 1602) << run.log << run.output;
  EXPECT_EQ(InstallerCalls(), "");
}

TEST_F(DotNetSetupTest, TheSystemsFeatureToolsFailureEndsTheRun) {
  // .NET 3.5 through the system's feature tool in System32: on 64-bit
  // Windows the 32-bit program reaches it through Sysnative.
  for (const char* machine : {"[Windows]\nArchitecture=x86\n", ""}) {
    SCOPED_TRACE(machine);
    SetMachineIni(machine);
    // Written through its Linux path, so the file lands in the real System32 for both
    // architectures and no redirection of 32-bit programs applies to it.
    WriteMachineFile("drive_c/Windows/System32/dism.exe", tests::ReadFile(PROGRAM_STANDIN));
    chmod(MachinePath("drive_c/Windows/System32/dism.exe").c_str(), 0755);
    WriteMachineFile("drive_c/standins/dism.exit", "5");
    // Removed for each row, so that finding the log afterwards proves this row's run reached the
    // tool.
    DeleteFileW(L"C:\\standins\\dism.log");
    const SetupRun run = RunSetup(kQuiet, "[DotNetPreinstall]\nDotNet35Preinstall=1\n");
    // The tool's own result of 5 does not appear in the exit code; both architectures end with the
    // same fixed number.
    EXPECT_EQ(run.exitCode, -21603) << run.log << run.output;
    EXPECT_TRUE(MachineFileExists("drive_c/standins/dism.log"));
  }
}

TEST_F(DotNetSetupTest, AnInstalledReleaseLetsTheRunGoOn) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1, release = 394802;
  // Install says that the framework is there and Release which one it is; together they have to
  // satisfy the version wanted below.
  RegSetValueExW(key, L"Install", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegSetValueExW(key, L"Release", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&release), sizeof release);
  RegCloseKey(key);
  // Had the installer been called after all, it would fail and end the run, so a wrong decision
  // shows in the exit code as well as in the call log.
  InstallerAnswers(1603);
  const SetupRun run = RunSetup(kQuiet, WantDotNet4("4.6.1590.0"));
  EXPECT_EQ(InstallerCalls(), "");
  // The run went on past the step: what ends it now comes later.
  EXPECT_EQ(run.log.find(".NET 4.0 EXE"), std::string::npos) << run.log;
  // These are the ends the .NET steps can give. The test accepts any other exit code, because
  // later steps decide it.
  for (int dotNetResult : {1602, -11603, -11641, -13010, -21603}) EXPECT_NE(run.exitCode, dotNetResult) << run.log;
}

// The installer library's check, in this process: its library is the
// system's; the registration names another file.
class MsiDllTest : public tests::MachineTest {
 protected:
  void Register(const wchar_t* path) {
    HKEY key = nullptr;
    // The 64-bit view is named outright, so the entry lands there whatever the bitness of this
    // process; the read-back in the mismatch test names the same view.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{000C1090-0000-0000-C000-000000000046}\\InprocServer32", 0,
                              nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value(path);
    // The null name addresses the key's default value, where a COM server's library path is kept.
    // The size counts bytes and includes the terminator: the 16 characters of E:\media\msi.dll are
    // stored as 17.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Argument 1 and 2 of what the check throws; empty when it passes.
  std::pair<std::wstring, std::wstring> Check() {
    CVornInstallerApp app;
    try {
      app.CheckMsiDll();
    } catch (ZQInstallerError::MissingOSReq& e) {
      EXPECT_EQ(e.GetErrorCode(), 12009);
      std::wostringstream text, detail;
      e.GetArgument(1, text);
      e.GetArgument(2, detail);
      return {text.str(), detail.str()};
    }
    return {};
  }
};

TEST_F(MsiDllTest, TheRegisteredLibraryPasses) {
  // A new machine registers the system's library.
  EXPECT_EQ(Check(), (std::pair<std::wstring, std::wstring>{}));
  Register(L"c:\\windows\\system32\\MSI.DLL");  // the same file, in other letters
  EXPECT_EQ(Check(), (std::pair<std::wstring, std::wstring>{}));
}

TEST_F(MsiDllTest, AMismatchIsRefusedForEveryUser) {
  Register(L"E:\\media\\msi.dll");
  const std::wstring mismatch =
      L"LoadLibrary msi.dll does not match CoCreate msi.dll.\nLoadLibrary='C:\\Windows\\System32\\msi.dll'\n"
      L"CoCreate='E:\\media\\msi.dll'";
  SetMachineIni("[User]\nAdmin=0\n");
  auto [text, detail] = Check();
  EXPECT_EQ(text,
            L"The Windows Installer engine is corrupt. Running this installation from the Administrator's account may "
            L"solve this problem.");
  // For a plain user the detail may hold more than the mismatch, so it is only searched; for an
  // administrator below it must be exactly this text.
  EXPECT_NE(detail.find(mismatch), std::wstring::npos) << detail;

  // An administrator is refused too: the registration is left as it was,
  // nothing is registered.
  SetMachineIni("[User]\nAdmin=1\n");
  std::tie(text, detail) = Check();
  EXPECT_EQ(text.find(L"The Windows Installer engine is corrupt. To attempt to resolve this issue"), 0u) << text;
  EXPECT_EQ(detail, mismatch);
  wchar_t registered[MAX_PATH] = {};
  DWORD size = sizeof registered;
  // Read back from the registry, so a check that repaired the entry on its own would be noticed
  // here.
  EXPECT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"CLSID\\{000C1090-0000-0000-C000-000000000046}\\InprocServer32", nullptr,
                         RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, registered, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(registered, L"E:\\media\\msi.dll");
}

TEST_F(MsiDllTest, AMissingRegistrationIsRefused) {
  // Removes the class key with everything under it, so the check fails at opening the key, before
  // there is a path to compare. Error 2 is Windows' file-not-found code.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{000C1090-0000-0000-C000-000000000046}"), ERROR_SUCCESS);
  auto [text, detail] = Check();
  EXPECT_EQ(detail.rfind(L"Failed to open CLSID key for WindowsInstaller::Installer: error 2", 0), 0u) << detail;
}

TEST(AppDecisions, TheRestartFollowsTheCommandLineThenTheResult) {
  CVornInstallerApp app;
  // A restart without force needs both the flag and a run that didn't fail: 3010 counts as success
  // and restarts, 1603 does not. In the last two rows only ignoreNoRestart differs, and it alone
  // turns the answer round.
  const struct {
    int option;  // 0 none, 1 /r or /r:n, 2 /r:f
    bool needed;
    int exitCode;
    bool ignoreNoRestart;
    bool restart;
  } cases[] = {
      {2, false, 1603, false, true},  // a forced restart even after a failure
      {0, true, 1603, false, false},  // needed, but the run failed
      {0, true, 3010, false, true},  {0, false, 0, false, false}, {1, true, 0, false, false},  // /r:n wins
      {1, true, 0, true, true},  // unless told to ignore it
  };
  for (const auto& c : cases) {
    // Each row sets all three inputs, so the single app object carries nothing over from the row
    // before.
    app.m_cmdLine.m_restartOption = c.option;
    app.m_rebootNeeded = c.needed;
    app.SetExitCode(c.exitCode);
    EXPECT_EQ(app.ShouldReboot(true, c.ignoreNoRestart), c.restart)
        << c.option << " " << c.needed << " " << c.exitCode << " " << c.ignoreNoRestart;
  }
}

TEST(AppDecisions, TheInstallerLogModeComesFromTheLettersAfterTheFirst) {
  CVornInstallerApp app;
  // Each letter adds its Windows Installer log mode bit, whatever its case: i, o, a and r give
  // 0x10 + 0x80 + 0x100 + 0x200 = 0x390. No letters or a star give 0x1FDF, and x, y and z add
  // nothing. The signs + and ! don't touch the mode but go to the options as 1 and 2, together 3.
  const struct {
    const wchar_t* flags;
    DWORD mode;
    DWORD options;
  } cases[] = {
      {L"l", 0x1FDF, 0},    {L"l*v", 0x1FDF, 0},  {L"lmew", 0x7, 0},
      {L"lIOAR", 0x390, 0}, {L"l+!pc", 0xC00, 3}, {L"lxyz", 0, 0},
  };
  for (const auto& c : cases) {
    app.m_cmdLine.m_logFlags = c.flags;
    EXPECT_EQ(app.GetMsiLogMode(), c.mode) << plat::ToUtf8(c.flags);
    EXPECT_EQ(app.GetLogFileOptions(), c.options) << plat::ToUtf8(c.flags);
  }
}

class VersionKeyTest : public tests::MachineTest {
 protected:
  void Subkey(const wchar_t* path) {
    HKEY key = nullptr;
    // Creating a key also creates its missing parents, and only the key's name matters to the
    // check, so no value is written.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(VersionKeyTest, AVersionNameOfEightCharactersStopsTheInstall) {
  Subkey(L"SOFTWARE\\Tervain\\Common\\Installer\\Products\\1.2.3.4");
  Subkey(L"SOFTWARE\\Tervain\\Common\\Installer\\Products\\0.0.0.00");  // the zero version is not one
  Subkey(L"SOFTWARE\\Tervain\\Common\\Installer\\Products\\Studio12");  // not a version
  // Two of these names have eight characters as well, so passing here shows that length alone
  // doesn't stop the install.
  EXPECT_TRUE(CheckVersionKeyLengths());
  Subkey(L"SOFTWARE\\Tervain\\Common\\Installer\\Products\\1.2.3.40");
  EXPECT_FALSE(CheckVersionKeyLengths());
  // The machine-wide setting turns the check off.
  HKEY key = nullptr;
  // Opening is enough, because this key was created as a parent of the product keys above.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Common\\Installer", 0, KEY_WRITE, &key),
            ERROR_SUCCESS);
  const wchar_t one[] = L"1";
  ASSERT_EQ(RegSetValueExW(key, L"DisableValidationForZQPathsHighestVersionReader", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(one), sizeof one),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The name of eight characters is still there, so only the setting can have changed the answer.
  EXPECT_TRUE(CheckVersionKeyLengths());
}

}  // namespace
