// The example's life on one machine: installed again, upgraded, and a part
// that needs a restart.
#include "example_fixture.h"

namespace {

using namespace e2e;

// The machine without what every run adds on purpose: the logs, the
// outside programs' records, the program's compatibility mark.
tests::MachineState Lasting(const tests::MachineState& state) {
  tests::MachineState lasting;
  for (const auto& [path, value] : state) {
    if (path.rfind("drive_c/ProgramData/Tervain/Installation Logs", 0) == 0 ||
        path.rfind("drive_c/standins", 0) == 0 || path.rfind("drive_c/setup", 0) == 0 ||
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
  SetupRun run = Setup(L"/q /acceptlicenses yes");
  ASSERT_EQ(run.exitCode, 0u) << run.log << run.output;
  const tests::MachineState installed = Lasting(tests::MachineSnapshot(Root()));
  const std::string records = Records();

  DeleteFileW(L"C:\\setup.log");
  run = Setup(L"/q /acceptlicenses yes");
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
  run = Setup(L"/q /acceptlicenses yes /reinstall");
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
  tests::ExpectSameMachine(installed, reinstalled, "reinstall");
  EXPECT_EQ(Records(), records);
  for (const wchar_t* product : {kCore, kEngine, kTerrain})
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
}

}  // namespace
