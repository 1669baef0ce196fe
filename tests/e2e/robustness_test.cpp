// The example distribution against what goes wrong around an install: a
// second setup while one runs, a setup killed half way, hostile cabinets,
// spec files and setup.ini values; and the machine-wide logs of a full
// install checked against their schemas.
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <functional>

#include "cab_writer.h"
#include "example_fixture.h"

namespace {

using namespace e2e;

constexpr char kLogFolder[] = "drive_c/ProgramData/Tervain/Installation Logs";

class RobustnessTest : public ExampleTest {
 protected:
  // A setup of the first volume started and left running, logging to `log`.
  PROCESS_INFORMATION StartSetup(const std::wstring& arguments, const wchar_t* log) const {
    const std::wstring program = plat::WindowsPathFromLinux(Volume(1) + "/setup.exe");
    std::wstring line = L"\"" + program + L"\" /log " + log + L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    return pi;
  }

  static DWORD Finish(PROCESS_INFORMATION& pi) {
    DWORD code = 0xDEADBEEF;
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 240000), WAIT_OBJECT_0);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  // The outside program `name` holds the next run that starts it until
  // Release; Reached says whether the run got there (false when it ended
  // first).
  void Hold(const std::string& name) const { WriteMachineFile("drive_c/standins/" + name + ".hold", ""); }
  void Release(const std::string& name) const {
    std::filesystem::remove(MachinePath("drive_c/standins/" + name + ".hold"));
  }
  bool Reached(const std::string& name, HANDLE process) const {
    const std::string log = "drive_c/standins/" + name + ".log";
    // Its line whole: the program writes nothing more while held.
    while (!MachineFileExists(log) || ReadMachineFile(log).empty() || ReadMachineFile(log).back() != '\n')
      if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) return false;
    return true;
  }

  // Every file of the machine named `name`.
  std::vector<std::string> FilesNamed(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
      if (entry.path().filename() == name) found.push_back(entry.path().string());
    return found;
  }

  // What a complete install of the example leaves: the three products with
  // their files, and the installation registry's records of them.
  void ExpectCompleteInstall() const {
    for (const wchar_t* product : {kCore, kEngine, kTerrain})
      EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
    for (const char* file : {"Program Files (x86)/Tervain/Quillmap Studio/bin/quillmap.txt",
                             "Program Files (x86)/Tervain/Quillmap Studio/Docs/guide.txt",
                             "Program Files/Tervain/Quillmap Survey Engine/qmsurvey64.txt",
                             "ProgramData/Tervain/Quillmap Terrain/base.qmt"})
      EXPECT_TRUE(MachineFileExists(std::string("drive_c/") + file)) << file;
    const tests::ChildResult records = tests::RunChild(SETUP_INSTREG_TOOL, {});
    ASSERT_EQ(records.status, 0) << records.output;
    const std::vector<std::string> parts = LinesWith(records.output, "  part[");
    for (const wchar_t* product : {kCore, kEngine, kTerrain}) {
      size_t listed = 0;
      for (const std::string& line : parts) listed += line.find(plat::ToUtf8(product)) != std::string::npos;
      EXPECT_EQ(listed, 1u) << plat::ToUtf8(product) << "\n" << records.output;
    }
  }

  // Nothing of the example installed, and no trace of a part's files.
  void ExpectNothingInstalled() const {
    for (const wchar_t* product : {kCore, kEngine, kTerrain})
      EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_UNKNOWN) << plat::ToUtf8(product);
    EXPECT_FALSE(MachineFileExists("drive_c/Program Files (x86)/Tervain"));
    EXPECT_FALSE(MachineFileExists("drive_c/Program Files/Tervain"));
    EXPECT_FALSE(MachineFileExists("drive_c/ProgramData/Tervain/Quillmap Terrain"));
  }

  // A setup killed while the outside program `name` runs, then a new run;
  // `killedCode` is the result the killed run had recorded. `halfWay`
  // looks at the machine the killed run left.
  void KillAtThenRunAgain(const std::string& name, const char* killedCode,
                          const std::function<void()>& halfWay = [] {}) {
    Hold(name);
    PROCESS_INFORMATION first = StartSetup(L"/q /acceptlicenses yes", L"C:\\killed.log");
    ASSERT_TRUE(Reached(name, first.hProcess)) << ReadMachineFile("drive_c/killed.log");
    ASSERT_TRUE(TerminateProcess(first.hProcess, 1));
    EXPECT_EQ(Finish(first), 1u);
    halfWay();
    Release(name);

    const SetupRun run = RunSetup(L"/q /acceptlicenses yes");
    EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
    ExpectCompleteInstall();
    // The killed run's summary entry keeps what it had recorded; the new
    // one ends with its result.
    const std::string summary =
        tests::ReadUtf16File(MachinePath(std::string(kLogFolder) + "/InstallationSummaryLog.xml"));
    const std::vector<std::string> events = LinesWith(summary, "<installEvent");
    ASSERT_EQ(events.size(), 2u) << summary;
    EXPECT_NE(events[0].find(std::string("returnCode=\"") + killedCode + "\""), std::string::npos) << summary;
    EXPECT_NE(events[1].find("returnCode=\"0\""), std::string::npos) << summary;
  }
};

// A second setup while the first waits in its package tool: it ends with
// the single-instance code and changes nothing; the first then completes.
TEST_F(RobustnessTest, ASecondSetupDuringAnInstallEndsWithTheSingleInstanceCode) {
  Hold("QuillmapPackages");
  PROCESS_INFORMATION first = StartSetup(L"/q /acceptlicenses yes", L"C:\\first.log");
  ASSERT_TRUE(Reached("QuillmapPackages", first.hProcess)) << ReadMachineFile("drive_c/first.log");

  const tests::MachineState before = tests::MachineSnapshot(Root());
  const SetupRun second = RunSetup(L"/q /acceptlicenses yes");
  EXPECT_EQ(static_cast<int>(second.exitCode), -12003) << second.log << second.output;
  EXPECT_NE(second.log.find("Returning -12003"), std::string::npos) << second.log;
  tests::MachineState after = tests::MachineSnapshot(Root());
  after.erase("drive_c/setup.log");
  tests::ExpectSameMachine(before, after, "second setup");

  Release("QuillmapPackages");
  EXPECT_EQ(Finish(first), 0u) << ReadMachineFile("drive_c/first.log");
  ExpectCompleteInstall();
}

// Killed before any part is installed (its summary entry still "-1"), and
// killed after the parts, in the welcome program that follows them: either
// way the single-instance lock dies with it, and the next run leaves the
// machine as a clean install does, each part recorded once.
TEST_F(RobustnessTest, ASetupKilledBeforeThePartsIsFollowedByACleanInstall) {
  KillAtThenRunAgain("QuillmapPackages", "-1");
}

TEST_F(RobustnessTest, ASetupKilledAfterThePartsIsFollowedByACompleteInstall) {
  KillAtThenRunAgain("QuillmapWelcome", "0");
}

// Killed inside a part's own installation, while the survey engine's
// registration tool runs: the engine is half installed and its rollback
// script left behind. The next run's first installation rolls it back
// (the tool is asked to take its registration back) before it goes on,
// and the run installs everything whole.
TEST_F(RobustnessTest, ASetupKilledInsideAPartIsRolledBackByTheNextRun) {
  const std::string engineFile = "drive_c/Program Files/Tervain/Quillmap Survey Engine/qmsurvey64.txt";
  KillAtThenRunAgain("QuillmapSurveyRegister", "-1", [&] {
    EXPECT_TRUE(MachineFileExists(engineFile));
    EXPECT_NE(MsiQueryProductStateW(kEngine), INSTALLSTATE_DEFAULT);
    EXPECT_TRUE(MachineFileExists("drive_c/Config.Msi"));
  });
  EXPECT_FALSE(MachineFileExists("drive_c/Config.Msi"));
  const std::vector<std::string> calls =
      LinesWith(ReadMachineFile("drive_c/standins/QuillmapSurveyRegister.log"), "QuillmapSurveyRegister.exe");
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_NE(calls[i].find(i == 1 ? "\" /unregister" : "\" /register"), std::string::npos) << calls[i];
}

// A cabinet whose member leaves the extraction folder, by climbing out or
// by a drive of its own, pointing at a folder outside the machine: the run
// ends with the extraction's error, nothing is installed and nothing lands
// outside the folder. The merged package is extracted by the load, which
// ends with 1603; the graphics by the start-up, whose error ends the run
// with its own code.
TEST_F(RobustnessTest, ACabinetMemberThatLeavesItsFolderEndsTheRun) {
  const std::filesystem::path outside =
      std::filesystem::path(Root()).parent_path() / (std::filesystem::path(Root()).filename().string() + "-outside");
  std::filesystem::create_directories(outside);
  const std::string away = plat::ToUtf8(plat::WindowsPathFromLinux(outside.string())) + "\\escape.txt";
  ASSERT_EQ(away.rfind("Z:\\", 0), 0u) << away;
  const char* graphics = "[Graphics]\nCabPath=graphics.cab\nTopBar=banner.bmp\n";
  const char* merged_report = "Decompressing a cab file failed";
  const char* graphics_report = "Decompressing C:\\dist\\graphics.cab";
  const struct {
    const char* cabinet;
    const char* ini;  // added to setup.ini
    std::string member;
    int exitCode;
    std::vector<std::string> report;  // the log's lines, in order
  } cases[] = {
      {"merged.cab", "", "..\\..\\escape.txt", 1603, {merged_report, "Returning 1603"}},
      {"merged.cab", "", away, 1603, {merged_report, "Returning 1603"}},
      {"graphics.cab",
       graphics,
       "..\\..\\escape.txt",
       -10004,
       {graphics_report, "ERROR! Fatal Error. Operation aborted.", "Initialization aborted.", "Returning -10004"}},
      {"graphics.cab",
       graphics,
       away,
       -10004,
       {graphics_report, "ERROR! Fatal Error. Operation aborted.", "Initialization aborted.", "Returning -10004"}},
  };
  CopyVolume(1, "drive_c/dist");
  const std::string ini = ReadMachineFile("drive_c/dist/setup.ini"),
                    merged = ReadMachineFile("drive_c/dist/merged.cab");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member + " in " + c.cabinet);
    WriteMachineFile("drive_c/dist/setup.ini", ini + c.ini);
    WriteMachineFile("drive_c/dist/merged.cab", merged);
    WriteMachineFile(std::string("drive_c/dist/") + c.cabinet,
                     cabfix::Single({{c.member, "not for here"}, {"merged.bin", "nor this"}}));
    const SetupRun run = RunSetup(L"/q /acceptlicenses yes /root C:\\dist");
    EXPECT_EQ(static_cast<int>(run.exitCode), c.exitCode) << run.log << run.output;
    size_t at = 0;
    for (const std::string& line : c.report) {
      at = run.log.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << run.log;
    }
    ExpectNothingInstalled();
    EXPECT_EQ(FilesNamed("escape.txt"), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(outside));
  }
  std::filesystem::remove_all(outside);
}

// A spec file with a section and keys nobody knows: the keys are the spec
// file's errors, named in the log, and nothing is installed; the section is
// not read at all. A folder too long for Windows passes the package's
// restrictions, so the studio's part fails whole on it, naming it in the
// log, and the parts that don't use it are installed.
TEST_F(RobustnessTest, ASpecFileWithUnknownKeysOrOverlongFolders) {
  WriteMachineFile("drive_c/specs/unknown.ini",
                   "[Nowhere]\nAnything=1\n[Settings]\nWelcomeAutoAdvance=1\nTurboMode=1\n[UserInfo]\nName=Ann\n"
                   "Shoe=42\n");
  SetupRun run = RunSetup(L"/q /acceptlicenses yes C:\\specs\\unknown.ini");
  EXPECT_EQ(static_cast<int>(run.exitCode), -12002) << run.log << run.output;
  EXPECT_NE(run.log.find("Errors in the specfile:"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("1. Bad Key: [Settings] TurboMode"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("2. Bad Key: [UserInfo] Shoe"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("Nowhere"), std::string::npos) << run.log;
  ExpectNothingInstalled();

  for (const size_t length : {300u, 33000u}) {
    SCOPED_TRACE(length);
    std::string folder = "C:\\Long";
    while (folder.size() < length) folder += "\\" + std::string(60, 'd');
    WriteMachineFile("drive_c/specs/long.ini", "[Directories]\n<RootDirectory1>=" + folder + "\n");
    run = RunSetup(L"/q /acceptlicenses yes C:\\specs\\long.ini");
    EXPECT_EQ(run.exitCode, 1603u) << run.output;
    EXPECT_NE(run.log.find("Error 1310. Error writing to file: C:\\Long\\dddd"), std::string::npos) << run.output;
    EXPECT_NE(run.log.find("Returning 1603"), std::string::npos);
    EXPECT_FALSE(MachineFileExists("drive_c/Long"));
    EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_UNKNOWN);
    EXPECT_FALSE(MachineFileExists("drive_c/Program Files (x86)/Tervain/Quillmap Studio"));
    EXPECT_EQ(RegText(RRF_SUBKEY_WOW6432KEY, L"Software\\Tervain\\Quillmap Studio\\4.2", L"InstallDir"), L"(none)");
    EXPECT_EQ(MsiQueryProductStateW(kEngine), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(kTerrain), INSTALLSTATE_DEFAULT);
  }
}

// Format directives in a merged property and a climbing path in a part's
// property reach the part, and the welcome program, as the text they are.
TEST_F(RobustnessTest, HostileSetupIniValuesReachThePartsAsValues) {
  const std::string edition = "%s%n%x%%d%1!s!", channel = "..\\..\\..\\..\\..\\etc\\passwd";
  CopyVolume(1, "drive_c/media/Vol1");
  CopyVolume(2, "drive_c/media/Vol2");
  std::string ini = ReadMachineFile("drive_c/media/Vol1/setup.ini");
  ini.replace(ini.find("QMEDITION=Professional"), 22, "QMEDITION=" + edition);
  ini.replace(ini.find("QMCHANNEL=Example"), 17, "QMCHANNEL=" + channel);
  WriteMachineFile("drive_c/media/Vol1/setup.ini", ini);
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes /root C:\\media\\Vol1");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  // The update applied after the part writes the package's default edition
  // again (the package keeps no property of its install), so the part's own
  // write is looked for in the log.
  EXPECT_NE(run.log.find("Key: Software\\Tervain\\Quillmap Studio\\4.2, Name: Edition, Value: " + edition + "\r\n"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("Property(S): QMCHANNEL = " + channel + "\r\n"), std::string::npos) << run.log;
  EXPECT_NE(ReadMachineFile("drive_c/standins/QuillmapWelcome.log").find(" /edition=" + edition + "\n"),
            std::string::npos)
      << ReadMachineFile("drive_c/standins/QuillmapWelcome.log");
  EXPECT_EQ(FilesNamed("passwd"), std::vector<std::string>{});
  ExpectCompleteInstall();
}

// Xerces' messages for one document checked against one schema.
class SchemaErrors : public xercesc::HandlerBase {
 public:
  std::string text;
  void error(const xercesc::SAXParseException& e) override { Add(e); }
  void fatalError(const xercesc::SAXParseException& e) override { Add(e); }

 private:
  void Add(const xercesc::SAXParseException& e) {
    char* message = xercesc::XMLString::transcode(e.getMessage());
    text += "line " + std::to_string(e.getLineNumber()) + ": " + message + "\n";
    xercesc::XMLString::release(&message);
  }
};

// "" when the file is valid, else the validator's messages.
std::string Validate(const std::string& file, const std::string& schema) {
  xercesc::XMLPlatformUtils::Initialize();
  std::string errors;
  {
    xercesc::XercesDOMParser parser;
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Always);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setValidationSchemaFullChecking(true);
    parser.setExternalNoNamespaceSchemaLocation(schema.c_str());
    SchemaErrors handler;
    parser.setErrorHandler(&handler);
    parser.parse(file.c_str());
    errors = handler.text;
  }
  xercesc::XMLPlatformUtils::Terminate();
  return errors;
}

// The summary and details logs of a full silent install and of a modify
// run meet their schemas; the schemas refuse a log that breaks them.
TEST_F(RobustnessTest, TheInstallationLogsMeetTheirSchemas) {
  EXPECT_EQ(RunSetup(L"/q /acceptlicenses yes").exitCode, 0u);
  WriteMachineFile("drive_c/specs/guide.ini", "[Features]\nQMGuide=Absent\n");
  EXPECT_EQ(RunSetup(L"/q /acceptlicenses yes C:\\specs\\guide.ini").exitCode, 0u);

  const std::string schemas = std::string(SETUP_SOURCE_DIR) + "/tests/e2e/schemas/";
  const std::string summary = MachinePath(std::string(kLogFolder) + "/InstallationSummaryLog.xml");
  EXPECT_EQ(Validate(summary, schemas + "summary_log.xsd"), "");
  size_t details = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MachinePath(std::string(kLogFolder) + "/Details"))) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(Validate(entry.path().string(), schemas + "details_log.xsd"), "");
    const std::string text = tests::ReadUtf16File(entry.path().string());
    EXPECT_NE(text.find("<MSI name=\"quillmap.msi\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<feature key=\"QMGuide\" name=\"User's guide\">"), std::string::npos) << text;
    ++details;
  }
  EXPECT_EQ(details, 2u);

  // The same summary with a result that is no number.
  std::string broken = tests::ReadUtf16File(summary);
  broken.replace(broken.find("returnCode=\"0\""), 14, "returnCode=\"zero\"");
  if (const size_t at = broken.find("UTF-16"); at != std::string::npos && at < 100) broken.replace(at, 6, "UTF-8");
  WriteMachineFile("drive_c/broken.xml", broken);
  const std::string refused = Validate(MachinePath("drive_c/broken.xml"), schemas + "summary_log.xsd");
  EXPECT_NE(refused.find("'zero'"), std::string::npos) << refused;
}

}  // namespace
