// The example's life on one machine: installed again, upgraded, and a part
// that needs a restart.
#include "example_fixture.h"
#include "plat/process.h"

namespace {

using namespace e2e;

// The machine without what every run adds on purpose: the logs, the
// outside programs' records, the program's compatibility mark.
tests::MachineState Lasting(const tests::MachineState& state) {
  tests::MachineState lasting;
  for (const auto& [path, value] : state) {
    if (path.rfind("drive_c/ProgramData/Tervain/Installation Logs", 0) == 0 || path.rfind("drive_c/standins", 0) == 0 ||
        path.rfind("drive_c/setup", 0) == 0 || path.rfind("drive_c/upgrade", 0) == 0 ||
        path.find("\\AppCompatFlags\\Compatibility Assistant\\Persisted|") != std::string::npos)
      continue;
    lasting[path] = value;
  }
  return lasting;
}

std::string Records() {
  const tests::ChildResult records = tests::RunChild(SETUP_INSTREG_TOOL, {});
  EXPECT_EQ(records.status, 0) << records.output;
  return records.output;
}

// The same version installed again changes nothing: every part already has
// what it asks for, so none is handed to the engine. With /reinstall each
// part's installed features are installed again, which puts back what was
// lost, and again nothing is added.
TEST_F(ExampleTest, InstallingTheSameVersionAgain) {
  SetupRun run = RunSetup(L"/q /acceptlicenses yes");
  ASSERT_EQ(run.exitCode, 0u) << run.log << run.output;
  const tests::MachineState installed = Lasting(tests::MachineSnapshot(Root()));
  const std::string records = Records();

  DeleteFileW(L"C:\\setup.log");
  run = RunSetup(L"/q /acceptlicenses yes");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  EXPECT_TRUE(LinesWith(run.log, "--- Installing Part").empty()) << run.log;
  EXPECT_EQ(LinesWith(run.log, "Logging final part install order:").size(), 1u) << run.log;
  EXPECT_NE(run.log.find("Returning 0"), std::string::npos) << run.log;
  tests::ExpectSameMachine(installed, Lasting(tests::MachineSnapshot(Root())), "second install");
  EXPECT_EQ(Records(), records);

  // A file and a value lost, then the reinstall.
  ASSERT_TRUE(DeleteFileW(L"C:\\Program Files (x86)\\Tervain\\Quillmap Studio\\Docs\\guide.txt"));
  HKEY engine = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tervain\\Quillmap Survey Engine", 0,
                          KEY_SET_VALUE | KEY_WOW64_64KEY, &engine),
            0);
  EXPECT_EQ(RegDeleteValueW(engine, L"Path"), 0);
  RegCloseKey(engine);
  DeleteFileW(L"C:\\setup.log");
  run = RunSetup(L"/q /acceptlicenses yes /reinstall");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  EXPECT_EQ(LinesWith(run.log, "--- Installing Part").size(), 3u) << run.log;
  for (const char* line : {"REINSTALL: REINSTALL=\"QMProgram,QMSamples,QMGuide\"",
                           "REINSTALL: REINSTALL=\"QMSurveyEngine\"", "REINSTALL: REINSTALL=\"QMTerrainBase\""})
    EXPECT_EQ(LinesWith(run.log, line).size(), 1u) << line << "\n" << run.log;
  EXPECT_TRUE(LinesWith(run.log, "ADDLOCAL: ADDLOCAL").empty()) << run.log;
  // The parts' products are known now: before each is installed, the
  // source list gets the distribution's disk prompt, for a later repair.
  tests::MachineState reinstalled = Lasting(tests::MachineSnapshot(Root()));
  int prompts = 0;
  for (auto it = reinstalled.begin(); it != reinstalled.end();) {
    const bool prompt = it->first.find("\\SourceList\\Media|DiskPrompt") != std::string::npos;
    if (prompt && !installed.count(it->first)) {
      ++prompts;
      it = reinstalled.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(prompts, 3);
  // The guide and the engine's folder are back; nothing else changed.
  tests::ExpectSameMachine(installed, reinstalled, "reinstall");
  EXPECT_EQ(Records(), records);
  for (const wchar_t* product : {kCore, kEngine, kTerrain})
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
}

// The value under which setup is started again after a restart.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kResumeValue[] = L"ZQDistributionInstaller-60B6187A-C64A-461F-8F09-E52C45027818";

// The survey engine's install asks for a restart: under /r the run ends
// with 3010 and Windows is left alone.
TEST_F(ExampleTest, APartNeedingARestartUnderSlashR) {
  WriteMachineFile("installer/faults.ini", "qmsurvey64.msi = InstallValidate, 3010\n");
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes /r");
  EXPECT_EQ(run.exitCode, 3010u) << run.log << run.output;
  EXPECT_EQ(LinesWith(run.log, "Part returned 3010").size(), 1u) << run.log;
  EXPECT_NE(run.log.find("Returning 3010"), std::string::npos) << run.log;
  EXPECT_FALSE(plat::PendingRestart().has_value());
  for (const wchar_t* product : {kCore, kEngine, kTerrain})
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
}

// Without /r the distribution's policy (Reboot=Normal) restarts Windows at
// the end: the run ends with 1641 and the machine records the restart. The
// restart starts what was scheduled to resume; setup takes its resume
// value away as it starts, and finds the installation complete.
TEST_F(ExampleTest, APartNeedingARestartRestartsTheMachineAndTheRunResumes) {
  WriteMachineFile("installer/faults.ini", "qmsurvey64.msi = InstallValidate, 3010\n");
  SetupRun run = RunSetup(L"/q /acceptlicenses yes");
  EXPECT_EQ(run.exitCode, 1641u) << run.log << run.output;
  EXPECT_EQ(LinesWith(run.log, "Part returned 3010").size(), 1u) << run.log;
  EXPECT_EQ(LinesWith(run.log, "Restarting Windows.").size(), 1u) << run.log;
  EXPECT_NE(run.log.find("Returning 1641"), std::string::npos) << run.log;
  const std::optional<plat::PendingRestartInfo> pending = plat::PendingRestart();
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->restart);
  EXPECT_EQ(pending->function, L"ExitWindowsEx");
  for (const wchar_t* product : {kCore, kEngine, kTerrain})
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
  std::remove(MachinePath("installer/faults.ini").c_str());

  // The resume value, as setup writes it for itself: the program in quotes
  // and its arguments, in the 32-bit view of the machine's Run key.
  const std::wstring program = plat::WindowsPathFromLinux(Volume(1) + "/setup.exe");
  const std::wstring resume = L"\"" + program + L"\" /q /acceptlicenses yes /log C:\\resume.log";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                            nullptr),
            0);
  EXPECT_EQ(RegSetValueExW(key, kResumeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(resume.c_str()),
                           static_cast<DWORD>((resume.size() + 1) * sizeof(wchar_t))),
            0);
  RegCloseKey(key);

  const tests::ChildResult restart = tests::RunChild(SETUP_RESTART_TOOL, {});
  EXPECT_EQ(restart.status, 0) << restart.output;
  EXPECT_NE(restart.output.find("pending restart from ExitWindowsEx"), std::string::npos) << restart.output;
  EXPECT_FALSE(plat::PendingRestart().has_value());

  // The resumed run is started, not waited for: its log's last line and
  // the single-instance lock it lets go of say it ended.
  std::string log;
  for (int wait = 0; wait < 1200 && log.find("Returning ") == std::string::npos; ++wait) {
    Sleep(100);
    if (MachineFileExists("drive_c/resume.log")) log = tests::ReadUtf16File(MachinePath("drive_c/resume.log"));
  }
  HANDLE lock = OpenMutexW(SYNCHRONIZE, FALSE, L"_ZQOstraInstallerMutex");
  if (lock) {
    const DWORD waited = WaitForSingleObject(lock, 60000);
    EXPECT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << waited;
    ReleaseMutex(lock);
    CloseHandle(lock);
  }
  EXPECT_NE(log.find("Called with command-line: /q /acceptlicenses yes /log C:\\resume.log"), std::string::npos) << log;
  EXPECT_TRUE(LinesWith(log, "--- Installing Part").empty()) << log;
  EXPECT_NE(log.find("Returning 0"), std::string::npos) << log;
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6432KEY, kRunKey, kResumeValue), L"(none)");
  EXPECT_FALSE(plat::PendingRestart().has_value());
  for (const wchar_t* product : {kCore, kEngine, kTerrain})
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
  EXPECT_TRUE(MachineFileExists("drive_c/Program Files/Tervain/Quillmap Survey Engine/qmsurvey64.txt"));
}

// The upgrade distribution's survey engine: 4.3, of the engine's family.
constexpr wchar_t kEngine43[] = L"{5E1A0000-2027-4000-8000-000000000E02}";
constexpr wchar_t kEngineFamily[] = L"{5E1A0000-2027-4000-8000-000000000E0F}";

class UpgradeTest : public ExampleTest {
 protected:
  // The upgrade distribution's own setup.exe, logging to C:\upgrade.log.
  SetupRun NewerSetup(const std::wstring& arguments) const {
    return RunDistribution(std::string(EXAMPLE_UPGRADE_DIST_DIR) + "/Vol1/setup.exe", "upgrade.log", arguments);
  }
};

// What belongs to the studio and the terrain data, in the machine and its
// product store: files, values, and the store's records of their products.
tests::MachineState StudioAndTerrain(const tests::MachineState& state) {
  tests::MachineState kept;
  for (const auto& [path, value] : state) {
    // The distributions' records are the distributions' own: each build
    // registers itself with its parts.
    if (path.find("\\Installer\\Distributions\\") != std::string::npos) continue;
    const bool engine = path.find("Survey Engine") != std::string::npos ||
                        path.find("000000000E0") != std::string::npos || path.find("0000000000E0") != std::string::npos;
    const bool theirs = path.find("Quillmap Studio") != std::string::npos ||
                        path.find("Quillmap Terrain") != std::string::npos || path.find("C01") != std::string::npos ||
                        path.find("D01") != std::string::npos || path.find("C010") != std::string::npos ||
                        path.find("D010") != std::string::npos;
    if (theirs && !engine) kept[path] = value;
  }
  return kept;
}

// The newer build of the distribution over the example: its survey engine
// 4.3 replaces 4.2 (a new product of the same family, which the package's
// upgrade rule removes), bringing its new file; the studio and the terrain
// data, the same in both builds, are left as they are.
TEST_F(UpgradeTest, TheNewerBuildReplacesTheSurveyEngineAlone) {
  SetupRun run = RunSetup(L"/q /acceptlicenses yes");
  ASSERT_EQ(run.exitCode, 0u) << run.log << run.output;
  const tests::MachineState before = StudioAndTerrain(Lasting(tests::MachineSnapshot(Root())));
  ASSERT_FALSE(before.empty());

  run = NewerSetup(L"/q /acceptlicenses yes");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  EXPECT_NE(run.log.find("Returning 0"), std::string::npos) << run.log;
  const std::vector<std::string> installing = LinesWith(run.log, "--- Installing Part");
  ASSERT_EQ(installing.size(), 1u) << run.log;
  EXPECT_NE(installing[0].find("Tervain Quillmap Survey Engine (x64)"), std::string::npos) << installing[0];
  EXPECT_EQ(LinesWith(run.log, "ADDLOCAL: ADDLOCAL=\"QMSurveyEngine\"").size(), 1u) << run.log;

  // The product store: 4.3 in place of 4.2, the only one of its family.
  EXPECT_EQ(MsiQueryProductStateW(kEngine), INSTALLSTATE_UNKNOWN);
  EXPECT_EQ(MsiQueryProductStateW(kEngine43), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(MsiQueryFeatureStateW(kEngine43, L"QMSurveyEngine"), INSTALLSTATE_LOCAL);
  wchar_t related[39] = {};
  ASSERT_EQ(MsiEnumRelatedProductsW(kEngineFamily, 0, 0, related), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_STREQ(related, kEngine43);
  EXPECT_EQ(MsiEnumRelatedProductsW(kEngineFamily, 0, 1, related), static_cast<UINT>(ERROR_NO_MORE_ITEMS));
  wchar_t version[32] = {};
  DWORD size = 32;
  ASSERT_EQ(MsiGetProductInfoW(kEngine43, L"VersionString", version, &size), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_STREQ(version, L"4.3.0");

  // Its files and values: the newer ones, and the new file.
  const std::string engine = "drive_c/Program Files/Tervain/Quillmap Survey Engine/";
  EXPECT_EQ(ReadMachineFile(engine + "qmsurvey64.txt"),
            tests::ReadFile(std::string(SETUP_SOURCE_DIR) + "/examples/upgrade/files/qmsurvey64.txt"));
  EXPECT_TRUE(MachineFileExists(engine + "projections.qms"));
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6464KEY, L"Software\\Tervain\\Quillmap Survey Engine", L"Projections"),
            L"C:\\Program Files\\Tervain\\Quillmap Survey Engine\\projections.qms");
  DWORD threads = 0;
  size = sizeof threads;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Tervain\\Quillmap Survey Engine", L"Threads",
                         RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &threads, &size),
            0);
  EXPECT_EQ(threads, 16u);
  // The installation registry's records of the parts: 4.3's, no longer 4.2's.
  EXPECT_EQ(
      RegText(RRF_SUBKEY_WOW6432KEY,
              L"Software\\Tervain\\Common\\Installer\\Parts\\{5E1A0000-2027-4000-8000-000000000E01}", L"ProductName"),
      L"(none)");
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6432KEY,
                    L"Software\\Tervain\\Common\\Installer\\Parts\\{5E1A0000-2027-4000-8000-000000000E02}",
                    L"ProductVersion"),
            L"4.3.0");
  // The studio's product lists 4.3 among its parts, and the newer build is
  // registered beside the first.
  const std::string records = Records();
  EXPECT_EQ(LinesWith(records, "-> part[2] {5E1A0000-2027-4000-8000-000000000E02}").size(), 1u) << records;
  EXPECT_TRUE(LinesWith(records, "{5E1A0000-2027-4000-8000-000000000E01} -> part[").empty()) << records;
  EXPECT_EQ(LinesWith(records, "DistributionVersion: \"4.3.0.1\"").size(), 1u) << records;

  // The studio and the terrain data are untouched.
  for (const wchar_t* product : {kCore, kTerrain})
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
  tests::ExpectSameMachine(before, StudioAndTerrain(Lasting(tests::MachineSnapshot(Root()))), "upgrade");
}

}  // namespace
