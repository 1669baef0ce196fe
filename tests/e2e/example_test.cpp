// The example distribution end to end: the tools read it as the program
// will, and setup installs it silently into a fresh machine, as the
// README's main command does.
#include "example_fixture.h"

namespace {

using namespace e2e;

TEST_F(ExampleTest, TheEngineLoadsItsPartsUpdateAndVolumes) {
  const tests::ChildResult dump = tests::RunChild(SETUP_ENGINE_TOOL, {"--dump", Volume(1)});
  ASSERT_EQ(dump.status, 0) << dump.output;
  for (const char* line : {"Part 0: Core {5E1A0000-2027-4000-8000-000000000C01} volume 1",
                           "Part 1: Engine {5E1A0000-2027-4000-8000-000000000E01} volume 1",
                           "Part 2: Terrain {5E1A0000-2027-4000-8000-000000000D01} volume 2",
                           "Patch 0: CoreUpdate QMSTUDIO, {5E1A0000-2027-4000-8000-000000000C01} volume 1",
                           "Volume 1: QUILLMAP_DISC1", "Volume 2: QUILLMAP_DISC2", "\"PatchVersion\"=\"4.2.1\""})
    EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
  EXPECT_EQ(dump.output.find("Error"), std::string::npos) << dump.output;
}

// Both languages find their modules and texts; the German run takes the
// installer's own texts from the German standard module.
TEST_F(ExampleTest, EachLanguageHasItsModulesAndTexts) {
  const struct {
    const char* language;
    const char* custom;
    const char* standard;  // null: the program's own texts
    const char* prompt;
    const char* linked;
  } cases[] = {
      {"1033", "res\\quillmap1033.dll", nullptr, "Prompt 1: Insert the disc labelled Quillmap Studio Disc 1 to go on.",
       "Quillmap Atlas Library"},
      {"1031", "res\\quillmap1031.dll", "res\\standard1031.dll",
       "Prompt 1: Legen Sie den Datenträger Quillmap Studio Datenträger 1 ein, um fortzufahren.",
       "Quillmap Atlas-Bibliothek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const tests::ChildResult config = tests::RunChild(SETUP_CONFIG_TOOL, {"--lang", c.language, Volume(1)});
    ASSERT_EQ(config.status, 0) << config.output;
    const std::vector<std::string> custom = LinesWith(config.output, "Custom resource module: ");
    ASSERT_EQ(custom.size(), 1u) << config.output;
    EXPECT_NE(custom[0].find(c.custom), std::string::npos) << custom[0];
    const std::vector<std::string> standard = LinesWith(config.output, "Standard resource module: ");
    if (c.standard) {
      ASSERT_EQ(standard.size(), 1u) << config.output;
      EXPECT_NE(standard[0].find(c.standard), std::string::npos) << standard[0];
    }
    EXPECT_NE(config.output.find(c.prompt), std::string::npos) << config.output;
    EXPECT_NE(config.output.find(std::string("Linked distribution: ") + c.linked), std::string::npos) << config.output;
  }
}

// A setup.ini that is missing, empty or not text at all ends the run with
// the configuration's error, in the log, before anything is installed, and
// nothing is written beside the program.
TEST_F(ExampleTest, AFaultySetupIniEndsTheRunBeforeAnyInstall) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
  const struct {
    const char* name;
    bool present;
    std::string ini;
    int exitCode;
    const char* report;  // the log's error
  } cases[] = {
      {"missing", false, "", -11005, "ERROR! Fatal Error. Unable to find initialization file."},
      {"empty", true, "", -11006, "ERROR! Developer Error. The following errors were found in your ini file:"},
      {"binary", true, binary, -11006, "ERROR! Developer Error. The following errors were found in your ini file:"},
  };
  const std::string before = DistributionListing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(L"C:\\dist\\setup.ini");
    DeleteFileW(L"C:\\setup.log");
    CreateDirectoryW(L"C:\\dist", nullptr);
    if (c.present) WriteMachineFile("drive_c/dist/setup.ini", c.ini);
    const SetupRun run = RunSetup(L"/q /acceptlicenses yes /root C:\\dist");
    EXPECT_EQ(static_cast<int>(run.exitCode), c.exitCode) << run.log << run.output;
    EXPECT_NE(run.log.find(c.report), std::string::npos) << run.log;
    EXPECT_FALSE(MachineFileExists("drive_c/Program Files (x86)/Tervain"));
    EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_UNKNOWN);
  }
  EXPECT_EQ(DistributionListing(), before);
}

// The README's main command: a silent install of the whole example, then
// what is in the machine.
TEST_F(ExampleTest, ASilentInstallPutsEveryPartInTheMachine) {
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;

  // The text log's first and last lines.
  const std::vector<std::string> lines = LinesWith(run.log, "OstraInstaller: ");
  ASSERT_FALSE(lines.empty()) << run.log;
  EXPECT_NE(lines.front().find("Started OstraInstaller"), std::string::npos) << lines.front();
  EXPECT_NE(lines.back().find("Returning 0"), std::string::npos) << lines.back();

  // Every part's files and folders: the 32-bit studio, the 64-bit engine,
  // the terrain data from the second volume, without the coastlines that
  // the default level leaves out.
  for (const char* file :
       {"Program Files (x86)/Tervain/Quillmap Studio/bin/quillmap.txt",
        "Program Files (x86)/Tervain/Quillmap Studio/bin/quillmap.ini",
        "Program Files (x86)/Tervain/Quillmap Studio/Samples/harbour.qmp",
        "Program Files (x86)/Tervain/Quillmap Studio/Docs/guide.txt",
        "Program Files/Tervain/Quillmap Survey Engine/qmsurvey64.txt", "ProgramData/Tervain/Quillmap Terrain/base.qmt"})
    EXPECT_TRUE(MachineFileExists(std::string("drive_c/") + file)) << file;
  EXPECT_FALSE(MachineFileExists("drive_c/ProgramData/Tervain/Quillmap Terrain/HighRes/coast.qmt"));
  EXPECT_EQ(ReadMachineFile("drive_c/ProgramData/Tervain/Quillmap Terrain/base.qmt"),
            tests::ReadFile(std::string(SETUP_SOURCE_DIR) + "/examples/parts/files/base.qmt"));

  // Their registry values, each in its view; the edition is the
  // distribution's merged property, passed on the part's command line.
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6432KEY, L"Software\\Tervain\\Quillmap Studio\\4.2", L"InstallDir"),
            L"C:\\Program Files (x86)\\Tervain\\Quillmap Studio\\");
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6432KEY, L"Software\\Tervain\\Quillmap Studio\\4.2", L"Version"), L"4.2.0");
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6432KEY, L"Software\\Tervain\\Quillmap Studio\\4.2\\Terrain", L"DataPath"),
            L"C:\\ProgramData\\Tervain\\Quillmap Terrain\\");
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6464KEY, L"Software\\Tervain\\Quillmap Survey Engine", L"Path"),
            L"C:\\Program Files\\Tervain\\Quillmap Survey Engine\\");

  // The product store: the three products, their features, the update.
  for (const wchar_t* product : {kCore, kEngine, kTerrain})
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
  EXPECT_EQ(MsiQueryFeatureStateW(kCore, L"QMGuide"), INSTALLSTATE_LOCAL);
  EXPECT_NE(MsiQueryFeatureStateW(kTerrain, L"QMTerrainHighRes"), INSTALLSTATE_LOCAL);
  // The Atlas Library's level is above the default: its distribution is
  // not run.
  EXPECT_EQ(MsiQueryProductStateW(kAtlas), INSTALLSTATE_UNKNOWN);
  wchar_t patch[39] = {}, transforms[64] = {};
  DWORD size = 64;
  ASSERT_EQ(MsiEnumPatchesW(kCore, 0, patch, transforms, &size), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_STREQ(patch, kCoreUpdate);

  // The installation registry: the parts and the distribution, whose
  // second volume was found beside the first.
  const tests::ChildResult records = tests::RunChild(SETUP_INSTREG_TOOL, {});
  ASSERT_EQ(records.status, 0) << records.output;
  const std::vector<std::string> parts = LinesWith(records.output, "  part[");
  for (const wchar_t* product : {kCore, kEngine, kTerrain}) {
    bool listed = false;
    for (const std::string& line : parts) listed = listed || line.find(plat::ToUtf8(product)) != std::string::npos;
    EXPECT_TRUE(listed) << plat::ToUtf8(product) << "\n" << records.output;
  }
  EXPECT_EQ(LinesWith(records.output, "DistRoot 2: ").size(), 1u) << records.output;
  EXPECT_NE(records.output.find("\\examples\\dist\\Vol2\\\""), std::string::npos) << records.output;

  // The outside programs: the .NET installer before everything, the package
  // tool before the parts, the welcome program after them.
  EXPECT_NE(ReadMachineFile("drive_c/standins/dotNetFx461.log").find("/norestart /lcid 1033 /q"), std::string::npos);
  EXPECT_NE(ReadMachineFile("drive_c/standins/QuillmapPackages.log").find(" /register Quillmap-4.2"),
            std::string::npos);
  EXPECT_NE(ReadMachineFile("drive_c/standins/QuillmapWelcome.log").find(" /firstrun /edition=Professional"),
            std::string::npos);

  // The machine-wide summary log records the installation and its result.
  const std::string summary =
      tests::ReadUtf16File(MachinePath("drive_c/ProgramData/Tervain/Installation Logs/InstallationSummaryLog.xml"));
  EXPECT_NE(summary.find("eventType=\"install\""), std::string::npos) << summary;
  EXPECT_NE(summary.find("returnCode=\"0\""), std::string::npos) << summary;
}

// An unattended install into a folder of one's own with a choice of
// features, a second run that adds a feature, and the removal, which
// leaves the machine as it was but for the logs.
TEST_F(ExampleTest, ASpecFileInstallAModifyAndTheRemoval) {
  const tests::MachineState before = tests::MachineSnapshot(Root());

  SetupRun run = RunSetup(L"/q /acceptlicenses yes \"" + SpecFile("custom.ini") + L"\"");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  EXPECT_TRUE(MachineFileExists("drive_c/Maps/Quillmap Studio/bin/quillmap.txt"));
  EXPECT_TRUE(MachineFileExists("drive_c/ProgramData/Tervain/Quillmap Terrain/HighRes/coast.qmt"));
  EXPECT_FALSE(MachineFileExists("drive_c/Maps/Quillmap Studio/Docs/guide.txt"));
  EXPECT_FALSE(MachineFileExists("drive_c/Program Files (x86)/Tervain/Quillmap Studio"));
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6432KEY, L"Software\\Tervain\\Quillmap Studio\\4.2", L"InstallDir"),
            L"C:\\Maps\\Quillmap Studio\\");

  // The guide added; what is installed stays where it is.
  WriteMachineFile("drive_c/specs/guide.ini", "[Features]\nQMGuide=Local\n");
  run = RunSetup(L"/q /acceptlicenses yes C:\\specs\\guide.ini");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  EXPECT_TRUE(MachineFileExists("drive_c/Maps/Quillmap Studio/Docs/guide.txt"));
  EXPECT_TRUE(MachineFileExists("drive_c/Maps/Quillmap Studio/bin/quillmap.txt"));
  EXPECT_EQ(MsiQueryFeatureStateW(kCore, L"QMGuide"), INSTALLSTATE_LOCAL);

  run = RunSetup(L"/q /acceptlicenses yes \"" + SpecFile("remove.ini") + L"\"");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  for (const wchar_t* product : {kCore, kEngine, kTerrain})
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_UNKNOWN) << plat::ToUtf8(product);
  const tests::MachineState after = tests::MachineSnapshot(Root());
  // Files and values are compared; folders and keys may be left empty, as
  // Windows leaves them. What the runs leave on purpose: their logs, the
  // outside programs' records, the spec file written above and the
  // program's compatibility mark.
  const auto marker = [](const std::string& path) {
    return path.back() == '/' || (path.rfind("reg:", 0) == 0 && path.find('|') == std::string::npos);
  };
  const auto kept = [](const std::string& path) {
    return path.rfind("drive_c/ProgramData/Tervain/Installation Logs", 0) == 0 ||
           path.rfind("drive_c/standins", 0) == 0 || path.rfind("drive_c/specs", 0) == 0 ||
           path == "drive_c/setup.log" ||
           path.find("\\AppCompatFlags\\Compatibility Assistant\\Persisted|") != std::string::npos;
  };
  tests::MachineState contentBefore;
  for (const auto& [path, value] : before)
    if (!marker(path)) contentBefore[path] = value;
  tests::MachineState contentAfter;
  for (const auto& [path, value] : after)
    if (!marker(path) && (contentBefore.count(path) || !kept(path))) contentAfter[path] = value;
  tests::ExpectSameMachine(contentBefore, contentAfter, "install, modify and removal");
}

// The terrain data and the survey engine need the studio's program (its
// "Program" subset, version 4.0 or later): asking for the terrain data
// alone installs the program too, and nothing of the engine.
TEST_F(ExampleTest, TheTerrainDataBringsTheProgramItNeeds) {
  WriteMachineFile("drive_c/specs/terrain.ini",
                   "[Features]\nQMProgram=Absent\nQMSamples=Absent\nQMGuide=Absent\nQMSurveyEngine=Absent\n"
                   "QMTerrainBase=Local\n");
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes C:\\specs\\terrain.ini");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  EXPECT_EQ(MsiQueryFeatureStateW(kTerrain, L"QMTerrainBase"), INSTALLSTATE_LOCAL);
  EXPECT_EQ(MsiQueryFeatureStateW(kCore, L"QMProgram"), INSTALLSTATE_LOCAL);
  EXPECT_NE(MsiQueryFeatureStateW(kCore, L"QMGuide"), INSTALLSTATE_LOCAL);
  EXPECT_EQ(MsiQueryProductStateW(kEngine), INSTALLSTATE_UNKNOWN);
  EXPECT_TRUE(MachineFileExists("drive_c/Program Files (x86)/Tervain/Quillmap Studio/bin/quillmap.txt"));
}

// A hostile setup.ini, a key name of 70,000 characters in [Parts]: the
// configuration reports the section it names as missing, in the log, and
// nothing is installed.
TEST_F(ExampleTest, AnOversizedKeyIsReportedAsTheConfigurationsError) {
  CopyVolume(1, "drive_c/dist");
  std::string ini = ReadMachineFile("drive_c/dist/setup.ini");
  ini.replace(ini.find("[Parts]\n"), 8, "[Parts]\n" + std::string(70000, 'A') + "=1\n");
  WriteMachineFile("drive_c/dist/setup.ini", ini);
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes /root C:\\dist");
  EXPECT_EQ(static_cast<int>(run.exitCode), -11006) << run.output;
  EXPECT_NE(run.log.find("1. Missing Section: [AAAAAAAA"), std::string::npos);
  EXPECT_NE(run.log.find("Returning -11006"), std::string::npos);
  EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_UNKNOWN);
}

// A merged package whose cabinet is cut short: the load ends with the
// extraction's error in the log, a Windows Installer code, and nothing is
// installed.
TEST_F(ExampleTest, ATruncatedMergedPackageEndsTheLoadWithItsError) {
  CopyVolume(1, "drive_c/dist");
  const std::string cabinet = ReadMachineFile("drive_c/dist/merged.cab");
  WriteMachineFile("drive_c/dist/merged.cab", cabinet.substr(0, cabinet.size() / 2));
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes /root C:\\dist");
  EXPECT_EQ(run.exitCode, 1603u) << run.output;
  EXPECT_NE(run.log.find("Decompressing a cab file failed"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Returning 1603"), std::string::npos) << run.log;
  EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_UNKNOWN);
}

// The Atlas Library chosen: the master runs its distribution as a silent
// child after the parts, hands it the studio's edition, and merges its
// result.
TEST_F(ExampleTest, TheLinkedAtlasLibraryRunsAfterTheParts) {
  WriteMachineFile("drive_c/specs/atlas.ini", "[Features]\nQMAtlas=Local\n");
  const SetupRun run = RunSetup(L"/q /acceptlicenses yes C:\\specs\\atlas.ini");
  EXPECT_EQ(run.exitCode, 0u) << run.log << run.output;
  EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(MsiQueryProductStateW(kAtlas), INSTALLSTATE_DEFAULT);
  EXPECT_TRUE(MachineFileExists("drive_c/Program Files (x86)/Tervain/Quillmap Atlas/world.qma"));
  EXPECT_EQ(RegText(RRF_SUBKEY_WOW6432KEY, L"Software\\Tervain\\Quillmap Studio\\4.2\\Atlas", L"Edition"),
            L"Professional");
  // The child writes into the master's log.
  EXPECT_EQ(LinesWith(run.log, "Started OstraInstaller").size(), 2u) << run.log;
}

// The second volume absent at /qn: the parts of the first are installed
// whole, the terrain data not at all, and the run ends with 1603; with the
// volume beside the first, the next run installs what was missing.
TEST_F(ExampleTest, AMissingSecondVolumeFailsTheRunAndTheNextRunCompletesIt) {
  CopyVolume(1, "drive_c/media/Vol1");
  SetupRun run = RunSetup(L"/qn /acceptlicenses yes /root C:\\media\\Vol1");
  EXPECT_EQ(run.exitCode, 1603u) << run.output;
  EXPECT_NE(run.log.find("Returning 1603"), std::string::npos);
  EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(MsiQueryProductStateW(kEngine), INSTALLSTATE_DEFAULT);
  EXPECT_TRUE(MachineFileExists("drive_c/Program Files (x86)/Tervain/Quillmap Studio/Docs/guide.txt"));
  EXPECT_TRUE(MachineFileExists("drive_c/Program Files/Tervain/Quillmap Survey Engine/qmsurvey64.txt"));
  EXPECT_EQ(MsiQueryProductStateW(kTerrain), INSTALLSTATE_UNKNOWN);
  EXPECT_FALSE(MachineFileExists("drive_c/ProgramData/Tervain/Quillmap Terrain"));

  CopyVolume(2, "drive_c/media/Vol2");
  run = RunSetup(L"/qn /acceptlicenses yes /root C:\\media\\Vol1");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(MsiQueryProductStateW(kTerrain), INSTALLSTATE_DEFAULT);
  EXPECT_TRUE(MachineFileExists("drive_c/ProgramData/Tervain/Quillmap Terrain/base.qmt"));
  EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_DEFAULT);
}

}  // namespace
