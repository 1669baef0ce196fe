// Getting the parts ready for the part loop, on a real merged package: the
// baseline providers chosen, the folders and properties each part's command
// line gets, the upgrade-manager post-processor around a part as a real
// child program, the import properties and the extra feature information.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "config/page_config.h"
#include "engine_fixture.h"
#include "win/msi.h"

namespace {

// Ends in a slash because callers append a bare file name such as "Core.msi". ENGINE_FIXTURE_DIR
// must expand to a string literal, since the two are joined as adjacent literals.
constexpr char kPrepDir[] = ENGINE_FIXTURE_DIR "/install_prep/";
// ImportTest writes and reads this path under HKEY_LOCAL_MACHINE, so its setup and its check look
// at the same key.
constexpr wchar_t kRunOnceKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// `code` is three digits: they complete the nine already written to the twelve of a GUID's last
// group. `upgrade` is a whole GUID with its closing brace, and `keys` must end in a newline,
// because the line added after it only makes the blank line between sections.
std::string Section(const std::string& name, const std::string& code, const std::string& upgrade,
                    const std::string& keys) {
  return "[" + name + "]\nPath=parts\\" + name + ".msi\nProductCode={E1A00000-0000-4000-8000-000000000" + code +
         "}\nVolume=1\nUpgradeCode=" + upgrade + "\nProductVersion=1.0.0\n" + keys + "\n";
}

class InstallPrepTest : public tests::EngineFixture {
 protected:
  // All three merged packages are copied, so Load can choose one by name alone. The base fixture
  // comes first because WriteMachineFile writes into the machine folder of the current test.
  void SetUp() override {
    EngineFixture::SetUp();
    for (const char* file : {"prep.msi", "fatal.msi", "kvx.msi"})
      WriteMachineFile(std::string("dist/") + file, tests::ReadFile(std::string(kPrepDir) + file));
  }
  // The host goes first, while the fixture below it is still up. Table tests call TearDown and
  // SetUp themselves between cases; the last SetUp is then balanced by the TearDown that
  // GoogleTest runs.
  void TearDown() override {
    host_.reset();
    EngineFixture::TearDown();
  }

  // The three parts, the five baseline providers (without the core's
  // upgrade code when `withCore` is false) and `extra`.
  void Load(const std::string& extra = "", bool withCore = true, const std::string& merged = "prep.msi") {
    // Callers add the last four digits and the brace. The final digit matters for BaseDev: its
    // upgrade code ends in 00DF and Dev's product code in 00D1, so with the last digit cut both
    // end in 00D. The other providers' codes, such as 010F, match no part that way.
    const std::string base = "{E1A00000-0000-4000-8000-00000000";
    std::string ini =
        "[Parts]\nCore=1\nDev=2\nPlain=3\n\n" + PrepPart("Core", "C1") + PrepPart("Dev", "D1") +
        PrepPart("Plain", "E1") +
        "[KwemBaseProviders]\nBaseVer=1\nBaseRange=1\nBaseSecond=1\nBaseNewer=1\nBaseDev=1\n\n" +
        Section("BaseVer", "101", base + "010F}",
                "Versions=v10,v3.0;vBuild-2024.01.15-long-name-x\nDriverProperty=DRIVERVER\n") +
        Section("BaseRange", "201", base + "020F}", "DriverProperty=RANGEVER\nVersionMin=1.0\nVersionMax=2.0\n") +
        Section("BaseSecond", "301", base + "030F}",
                "Versions=v1\nDriverProperty=NOVALUE\nSecondaryDriverProperty=SECVER\nSecondaryVersionMin=5.0\n"
                "SecondaryVersionMax=6.0\n") +
        Section("BaseNewer", "401", base + "040F}", "Versions=vyes\nDriverProperty=ALWAYS\n") +
        Section("BaseDev", "501", base + "00DF}", "Versions=vyes\nDriverProperty=ALWAYS\n") + extra;
    // Without KWEMCORE nothing marks a part as the core, and the first baseline case expects no
    // provider to join even though Core itself installs.
    if (withCore) ini += "[UpgradeCodes]\nKWEMCORE=" + base + "00CF}\n\n";
    WriteIni(ini, merged);
    host_ = std::make_unique<engine::EngineHost>();
    // The report is added to the test's output and the exception goes on, so a test doesn't
    // continue with a distribution that is only partly loaded.
    try {
      host_->Load(Root().c_str(), nullptr);
    } catch (ZQInstallerError::IInstallerError& e) {
      ADD_FAILURE() << plat::ToUtf8(e.GetReport());
      throw;
    }
    // The distribution gets the addresses of fixture members. A test may therefore still fill
    // `init_` or `install_` after Load, but must change them in place.
    D().SetInitHost(&init_);
    D().SetInstallHost(&install_);
  }
  // Unlike Section, this writes no upgrade code and no version. `code` has two digits here, after
  // ten fixed ones, which again makes twelve.
  static std::string PrepPart(const std::string& name, const std::string& code) {
    return "[" + name + "]\nPath=parts\\" + name + ".msi\nProductCode={E1A00000-0000-4000-8000-0000000000" + code +
           "}\nVolume=1\n\n";
  }
  // Folders resolved as the costing walk leaves them.
  void Cost() {
    // The tree is filled from the same session that the costing actions run in, and before them.
    MsiSmartPtr<MsiSession> session = D().GetMergedSession();
    D().GetFeatureTree().Populate(session.get());
    // Windows Installer needs this order: CostInitialize starts costing, and CostFinalize resolves
    // the target folders, which GetTargetPath is asked for later.
    for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session->DoAction(action);
  }
  // Returns null for an unknown section. Callers use the result unchecked, so the name must be one
  // that Load wrote or that preparation has added.
  CPart* Named(const char* section) {
    for (size_t i = 0; i < D().GetPartCount(); ++i)
      if (D().GetPart(i)->GetPartInfo()->GetName() == plat::FromUtf8(section)) return D().GetPart(i);
    return nullptr;
  }
  // Keeps the list's order, so comparing the result checks the order of installation as well as
  // the choice of parts. An empty list gives an empty string.
  static std::string Names(const std::vector<CPart*>& parts) {
    std::string out;
    for (CPart* part : parts) out += (out.empty() ? "" : " ") + plat::ToUtf8(part->GetPartInfo()->GetName());
    return out;
  }
  // Installs through the Windows Installer API, so later product lookups find a real registration.
  // The ASSERT leaves only this helper: after a failure the calling test still goes on.
  void Install(const char* package) {
    WriteMachineFile(std::string("drive_c/pkg/") + package + ".msi",
                     tests::ReadFile(std::string(kPrepDir) + package + ".msi"));
    const std::wstring path = L"C:\\pkg\\" + plat::FromUtf8(package) + L".msi";
    ASSERT_EQ(MsiInstallProductW(path.c_str(), L""), static_cast<UINT>(ERROR_SUCCESS)) << package;
  }
  CDistribution& D() { return host_->distribution; }

  // Both hosts are declared before `host_` and so are destroyed after it, which keeps the pointers
  // handed over in Load valid for as long as the distribution exists.
  engine::DefaultInitHost init_;
  engine::DefaultInstallHost install_;
  std::unique_ptr<engine::EngineHost> host_;
};

// ---- Baseline providers ----

TEST_F(InstallPrepTest, BaselineProvidersJoinOnlyForAnInstallingCoreAndAMatchingDriverValue) {
  // `values` are session properties set just before preparation, and `list` is the expected result
  // in order. The expected providers come sorted by name, not in the order of the ini, where
  // BaseVer stands first.
  struct Case {
    const char* name;
    bool withCore;
    std::vector<const char*> installing;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> values;
    const char* list;
  } cases[] = {
      {"no core upgrade code", false, {"Core", "Plain"}, {{L"ALWAYS", L"yes"}, {L"RANGEVER", L"1.0"}}, "Core Plain"},
      {"core without an action", true, {"Dev"}, {{L"ALWAYS", L"yes"}}, "Dev"},
      // BaseDev's cut code is Dev's; BaseNewer's family has 9.0 installed.
      {"every kind matches",
       true,
       {"Core"},
       {{L"DRIVERVER", L"3.0"}, {L"RANGEVER", L"1.0"}, {L"SECVER", L"5.5"}, {L"ALWAYS", L"yes"}},
       "Core BaseDev BaseRange BaseSecond BaseVer"},
      {"the cut code's part installs", true, {"Core", "Dev"}, {{L"ALWAYS", L"yes"}}, "Core Dev"},
      // Whole tokens, the whole value.
      {"v1 is not v10", true, {"Core"}, {{L"DRIVERVER", L"1"}}, "Core"},
      {"v10", true, {"Core"}, {{L"DRIVERVER", L"10"}}, "Core BaseVer"},
      {"3 is not v3.0", true, {"Core"}, {{L"DRIVERVER", L"3"}}, "Core"},
      {"a long value read whole", true, {"Core"}, {{L"DRIVERVER", L"Build-2024.01.15-long-name-x"}}, "Core BaseVer"},
      {"its first 24 characters", true, {"Core"}, {{L"DRIVERVER", L"Build-2024.01.15-long-na"}}, "Core"},
      {"range minimum", true, {"Core"}, {{L"RANGEVER", L"1.0"}}, "Core BaseRange"},
      {"range inside", true, {"Core"}, {{L"RANGEVER", L"1.9.9"}}, "Core BaseRange"},
      {"range maximum", true, {"Core"}, {{L"RANGEVER", L"2.0"}}, "Core"},
      {"below the range", true, {"Core"}, {{L"RANGEVER", L"0.9"}}, "Core"},
      {"secondary only", true, {"Core"}, {{L"SECVER", L"5.0"}}, "Core BaseSecond"},
      {"secondary maximum", true, {"Core"}, {{L"SECVER", L"6.0"}}, "Core"},
  };
  // Each case starts on a fresh machine folder, because the installed product, the added providers
  // and the properties of one case would change the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Without this product BaseNewer would join wherever ALWAYS is "yes", since its only version
    // entry is "vyes". The case where every kind matches shows it staying out.
    Install("newer_base");
    Load("", c.withCore);
    Cost();
    for (const char* name : c.installing) Named(name)->ForceInstall();
    // A version entry is the property's value with a "v" in front. "10" gives "v10" and matches
    // BaseVer, while "3" gives "v3" and doesn't match "v3.0".
    for (const auto& [name, value] : c.values) D().SetProperty(name, value);
    // Preparation adds the chosen providers to the distribution, so the growth from here is the
    // number that joined. Where every kind matches, five parts are listed and one was forced by
    // the test, which leaves four.
    const size_t before = D().GetPartCount();
    std::vector<CPart*> list;
    // A Windows Installer error fails this case only; the remaining ones still run.
    try {
      D().PreparePartsForInstall(list);
    } catch (const MsiInstallerError& e) {
      ADD_FAILURE() << "Windows Installer error " << e.GetErrorCode();
      continue;
    }
    EXPECT_EQ(Names(list), c.list);
    EXPECT_EQ(D().GetPartsToInstall(), static_cast<int>(list.size()));
    EXPECT_EQ(D().GetPatchesToInstall(), 0);
    // The providers are parts of the distribution now, forced to install.
    EXPECT_EQ(D().GetPartCount() - before, list.size() - c.installing.size());
    // Parts the test forced itself are passed over, since their state would say nothing about
    // preparation.
    for (CPart* part : list) {
      if (!part->GetPartInfo()->IsBaselinePart()) continue;
      EXPECT_EQ(part->GetActionState(), CPart::kActionForced);
    }
  }
}

// ---- The values every part gets ----

TEST_F(InstallPrepTest, FoldersAndPropertiesReachEveryPartsCommandLineQuotedAndMasked) {
  // This section supplies names, not values. MERGEDONLY is "ini" here but is expected to reach the
  // parts empty, because a part is given what the session holds.
  Load("[MergedProperties]\nSHARED=from the ini\nMERGEDONLY=ini\n\n");
  // The user-information page's settings: another user property, no company one.
  auto page = std::make_unique<CConfigInfo::UserInfoDialogInfo>(&host_->configuration, L"UserInfo");
  // Naming ZQUSER takes the place of USERNAME, and an empty company property means none is passed
  // on. That is why both standard names are checked as absent below.
  page->userProperty = L"ZQUSER";
  page->companyProperty = L"";
  // Slot 1 has to exist before the assignment. The page's fields are filled in first, because
  // `page` is empty once it has been moved.
  host_->configuration.m_dialogs.resize(2);
  host_->configuration.m_dialogs[1] = std::move(page);
  // The command line also counts for its names only: PROPONLY is "cmd" here and "session" in the
  // session, and the parts are expected to get "session".
  init_.properties[L"SHARED"] = L"from the command line";
  init_.properties[L"PROPONLY"] = L"cmd";
  Cost();
  Named("Core")->ForceInstall();
  Named("Plain")->ForceInstall();
  D().SetProperty(L"ZQUSER", L"Sam \"the\" man");
  // Set on purpose, so that its absence from the parts comes from the page's empty company
  // property and not from a missing value.
  D().SetProperty(L"COMPANYNAME", L"not asked for");
  D().SetProperty(L"SHARED", L"from the session");
  D().SetProperty(L"PROPONLY", L"session");
  std::vector<CPart*> list;
  D().PreparePartsForInstall(list);
  ASSERT_EQ(Names(list), "Core Plain");

  // These paths exist only because Cost has run. They are read from the distribution, so the test
  // depends on no fixed folder.
  CStringW installDir, tools;
  ASSERT_TRUE(D().GetTargetPath(L"INSTALLDIR", installDir));
  ASSERT_TRUE(D().GetTargetPath(L"TOOLS2DIR", tools));
  for (CPart* part : list) {
    SCOPED_TRACE(plat::ToUtf8(part->GetProductName()));
    // All upper case, digits allowed; no lower case, no GUID suffix.
    std::map<std::wstring, std::wstring> directories = part->GetDirectoryValues();
    // TARGETDIR is taken out of a copy, so the part itself is unchanged and the comparison holds
    // whether or not it was passed.
    directories.erase(L"TARGETDIR");
    // The whole map is compared, so one folder too many fails just as a missing one does.
    EXPECT_EQ(directories, (std::map<std::wstring, std::wstring>{{L"INSTALLDIR", installDir.GetString()},
                                                                 {L"TOOLS2DIR", tools.GetString()}}));
    const auto& properties = part->GetPropertyValues();
    for (const wchar_t* name : {L"EXTRAINCLUDED", L"EXTRADETECTED", L"EXTRADETECTED64", L"HIDDENDETECTED"})
      EXPECT_EQ(properties.count(name), 1u) << plat::ToUtf8(name);
    // ExtraDetected differs from EXTRADETECTED in case only. Windows Installer treats property
    // names as case-sensitive, and only names without lower-case letters are public and can be set
    // on a command line.
    for (const wchar_t* name : {L"ExtraDetected", L"INCLUDEDNOT", L"COMPANYNAME", L"USERNAME"})
      EXPECT_EQ(properties.count(name), 0u) << plat::ToUtf8(name);
    // Named in setup.ini and on the command line: once, the session's value.
    EXPECT_EQ(properties.at(L"SHARED"), L"from the session");
    EXPECT_EQ(properties.at(L"MERGEDONLY"), L"");
    EXPECT_EQ(properties.at(L"PROPONLY"), L"session");

    // The argument selects masking: false gives the line meant for the installer, true the one
    // meant for the log. The trailing space in the searched texts checks that each entry is kept
    // apart from the next.
    const CPart::MsiCommandLine line = part->BuildMsiCommandLine(false);
    EXPECT_NE(line.directories.find(L"INSTALLDIR=\"" + std::wstring(installDir.GetString()) + L"\" "),
              std::wstring::npos)
        << plat::ToUtf8(line.directories);
    // A quote in a value is doubled, so the value stays one property.
    EXPECT_NE(line.properties.find(L"ZQUSER=\"Sam \"\"the\"\" man\" "), std::wstring::npos)
        << plat::ToUtf8(line.properties);
    EXPECT_NE(line.properties.find(L"HIDDENDETECTED=\"top secret\" "), std::wstring::npos);
    // Hidden values become five stars whatever their length, and the plain text must not turn up
    // anywhere else in the properties either.
    const CPart::MsiCommandLine logged = part->BuildMsiCommandLine(true);
    EXPECT_NE(logged.properties.find(L"HIDDENDETECTED=\"*****\" "), std::wstring::npos);
    EXPECT_EQ(logged.properties.find(L"top secret"), std::wstring::npos);
  }
}

// The core part installed for real with what preparation handed it: the
// values arrive whole, and the logged command line hides the hidden one.
TEST_F(InstallPrepTest, APreparedPartInstallsWithItsValuesWhole) {
  // Core's Path in the ini is parts\Core.msi below the distribution, so a real package must stand
  // there before Install runs.
  WriteMachineFile("dist/parts/Core.msi", tests::ReadFile(std::string(kPrepDir) + "Core.msi"));
  Load();
  // Takes the place of Cost and ForceInstall: features get their states from the default install
  // level, as in a normal run.
  D().Initialize(nullptr, nullptr);
  D().SetProperty(L"USERNAME", L"Sam \"the\" man");
  // The quote inside the value makes quoting and masking meet in one property.
  D().SetProperty(L"HIDDENDETECTED", L"top \" secret");
  std::vector<CPart*> list;
  D().PreparePartsForInstall(list);
  CPart* core = Named("Core");
  CStringW folder;
  ASSERT_TRUE(D().GetTargetPath(L"INSTALLDIR", folder));
  bool ranExecutable = false;
  // Asserted, because the registry values read below are written by this installation.
  ASSERT_EQ(core->Install(&D(), ranExecutable), 0);

  // A missing key or value gives an empty string, which then shows up as an ordinary mismatch with
  // the expected text.
  auto value = [](const wchar_t* name) {
    HKEY key = nullptr;
    std::wstring text;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tervain\\PrepPart", 0, KEY_READ, &key) != ERROR_SUCCESS)
      return text;
    // Zeroed so that the text ends properly even if the stored data has no terminator. The size
    // passed to the query is in bytes, and a value longer than the buffer makes it fail and reads
    // as empty.
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS)
      text = buffer;
    RegCloseKey(key);
    return text;
  };
  EXPECT_EQ(value(L"User"), L"Sam \"the\" man");
  EXPECT_EQ(value(L"Hidden"), L"top \" secret");
  EXPECT_EQ(value(L"Folder"), folder.GetString());
  EXPECT_EQ(LogCount(L"HIDDENDETECTED=\"*****\""), 1u);
  EXPECT_EQ(LogCount(L"top \" secret"), 0u);
  EXPECT_EQ(LogCount(L"USERNAME=\"Sam \"\"the\"\" man\""), 1u);
}

// ---- The post-processor around a part ----

class ZqPieTest : public InstallPrepTest {
 protected:
  // The tool is started as a real child process, so the file needs its execute permission as well
  // as its content.
  void Tool(const std::string& content, const std::string& at = "dist/tools/ZQPie.exe") {
    WriteMachineFile(at, content);
    chmod(MachinePath(at).c_str(), 0755);
  }
  std::string Calls() const {
    return MachineFileExists("drive_c/standins/ZQPie.log") ? ReadMachineFile("drive_c/standins/ZQPie.log") : "";
  }
  std::string ToolPath() { return plat::ToUtf8(Root()) + "\\tools\\ZQPie.exe"; }
};

// Expected calls in order: /undo before Core, then /qnm after it because its product is not
// installed, and /q after Plain, whose product is. The log therefore has one start and finish for
// the pre-part and two for the post-part.
TEST_F(ZqPieTest, BeforeWindows7TheToolUndoesBeforeAndRedoesAfterEachPart) {
  SetMachineIni("[Windows]\nVersion=6.0.6002\n");
  // Gives the Plain part an installed product, the only difference between the two calls made
  // after a part below.
  Install("plain");
  Tool(tests::ReadFile(PROGRAM_STANDIN));
  Load();
  D().RunZqPie(true, Named("Core"));
  D().RunZqPie(false, Named("Core"));   // not installed: -1
  D().RunZqPie(false, Named("Plain"));  // installed: 5
  const std::string tool = "\"" + ToolPath() + "\"";
  EXPECT_EQ(Calls(), tool + " /undo\n" + tool + " /qnm\n" + tool + " /q\n");
  EXPECT_EQ(LogCount(L"16 --- Starting ZQPie pre-part: "), 1u);
  EXPECT_EQ(LogCount(L"4112 Command: " + plat::FromUtf8(tool) + L" /undo"), 1u);
  EXPECT_EQ(LogCount(L"16 --- Finished ZQPie pre-part: "), 1u);
  EXPECT_EQ(LogCount(L"16 --- Starting ZQPie post-part: "), 2u);
  EXPECT_EQ(LogCount(L"4112 Command: " + plat::FromUtf8(tool) + L" /qnm"), 1u);
  EXPECT_EQ(LogCount(L"16 --- Finished ZQPie post-part: "), 2u);
  EXPECT_EQ(LogCount(L"skipping"), 0u);
}

TEST_F(ZqPieTest, OnWindows7NothingStarts) {
  // Windows 7 is version 6.1, so this is the lowest version on which the tool is left out. A
  // runnable tool is put in place all the same, so an empty call log shows a decision and not a
  // missing file.
  SetMachineIni("[Windows]\nVersion=6.1.7601\n");
  Tool(tests::ReadFile(PROGRAM_STANDIN));
  Load();
  D().RunZqPie(true, Named("Core"));
  D().RunZqPie(false, Named("Core"));
  EXPECT_EQ(Calls(), "");
  // One line for each call, before and after the part alike.
  EXPECT_EQ(LogCount(L"16 --- ZQPie not needed on Windows 7 or higher - skipping: "), 2u);
  EXPECT_EQ(LogCount(L"Command: "), 0u);
  EXPECT_EQ(LogCount(L"Starting ZQPie"), 0u);
}

TEST_F(ZqPieTest, AToolThatCannotStartOrDoesNotEndIsLoggedAndTheInstallGoesOn) {
  SetMachineIni("[Windows]\nVersion=6.0.6002\n");
  Load();  // the fixture's tool is an empty file
  D().RunZqPie(true, Named("Core"));
  EXPECT_EQ(LogCount(L"16 --- ZQPie pre-part failed: "), 1u);
  EXPECT_EQ(LogCount(L"Finished ZQPie pre-part"), 0u);

  // Sleeps far longer than the timeout set next, so the wait has to run out.
  Tool("#!/bin/sh\nsleep 20\n");
  // In milliseconds: 1000 appears in the message as 1 second. Unlike a tool that can't start, one
  // that runs out of time still gets its "Finished" line.
  D().SetZqPieTimeout(1000);
  D().RunZqPie(false, Named("Core"));
  EXPECT_EQ(LogCount(L"2 --- ZQPie post-part did not end within 1 seconds; continuing: "), 1u);
  EXPECT_EQ(LogCount(L"16 --- Finished ZQPie post-part: "), 1u);
}

// The driver runs the tool around each of the three parts of its fixture
// distribution, and nothing of it on Windows 7.
TEST_F(ZqPieTest, TheInstallDriverRunsTheToolAroundEveryPartBeforeWindows7) {
  // The same distribution is installed on both sides of the version limit, each time on a fresh
  // machine folder.
  for (const char* machine : {"[Windows]\nVersion=6.0.6002\n", "[Windows]\nVersion=6.1.7601\n"}) {
    SCOPED_TRACE(machine);
    TearDown();
    SetUp();
    SetMachineIni(machine);
    namespace fs = std::filesystem;
    // Copied after SetUp, because each round works on a new machine folder.
    fs::copy(fs::path(ENGINE_FIXTURE_DIR) / "driver", MachinePath("media"), fs::copy_options::recursive);
    Tool(tests::ReadFile(PROGRAM_STANDIN), "media/Vol1/tools/ZQPie.exe");
    // A host of its own in place of `host_`, since this distribution isn't the one Load writes. It
    // is destroyed at the end of each round, before the next TearDown.
    engine::EngineHost host;
    host.distribution.SetInstallHost(&install_);
    host.Load(plat::WindowsPathFromLinux(MachinePath("media/Vol1")).c_str(), nullptr);
    host.distribution.Initialize(nullptr, nullptr);
    EXPECT_EQ(host.distribution.Install(), 0);
    const std::string tool =
        "\"" + plat::ToUtf8(plat::WindowsPathFromLinux(MachinePath("media/Vol1"))) + "\\tools\\ZQPie.exe\"";
    // Before Windows 7 this makes six lines, /undo and /qnm for each of the three parts; otherwise
    // it stays empty.
    std::string expected;
    if (std::string(machine).find("6.0") != std::string::npos)
      for (int part = 0; part < 3; ++part) expected += tool + " /undo\n" + tool + " /qnm\n";
    EXPECT_EQ(Calls(), expected);
    // Expected on both machines: leaving out the tool must not leave out a part.
    EXPECT_EQ(LogCount(L"--- Installing Part "), 3u);
  }
}

// ---- Import properties ----

class ImportTest : public InstallPrepTest {
 protected:
  // Plants the RunOnce value that the import step may delete. Without it, a value found missing
  // afterwards would prove nothing.
  void SetUp() override {
    InstallPrepTest::SetUp();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring command = L"C:\\import.exe";
    // The registry wants the size in bytes with the terminator included: 13 characters and one
    // more, times the size of a wchar_t.
    RegSetValueExW(key, L"ZQImport", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // A missing key counts as a missing value. The query passes no buffers because only the value's
  // existence matters.
  static bool RunOnceValueExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const bool exists = RegQueryValueExW(key, L"ZQImport", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return exists;
  }
  // An unset property reads as an empty string, which is what the cases with state -1 expect.
  std::wstring OnlyDevParts() { return D().GetMergedSession()->GetProperty(L"ZQKVXONLYDEVPARTINSTALLING").c_str(); }
};

TEST_F(ImportTest, TheRunOnceImportIsDroppedOnlyWhenOnlyDevelopmentPartsInstallWithoutARestart) {
  // `state` is -1 when the definition step stops early, 1 when only development parts install and
  // 0 when another part does too; `property` is the same answer as text, empty for -1. The value
  // is dropped only for state 1 with no restart pending.
  struct Case {
    const char* name;
    const char* merged;
    const wchar_t* runOnce;
    bool suite;
    std::vector<const char*> installing;
    bool restartBefore;
    int state;
    const wchar_t* property;
    bool restartAfter;
    bool valueKept;
  } cases[] = {
      {"not built by KVX", "prep.msi", L"ZQImport", false, {"Dev"}, false, -1, L"", false, true},
      {"no RunOnce name", "kvx.msi", L"", false, {"Dev"}, false, -1, L"", false, true},
      {"inside a suite", "kvx.msi", L"ZQImport", true, {"Dev"}, false, -1, L"", true, true},
      {"only development parts", "kvx.msi", L"ZQImport", false, {"Dev"}, false, 1, L"1", false, false},
      {"an ordinary part too", "kvx.msi", L"ZQImport", false, {"Dev", "Plain"}, false, 0, L"0", true, true},
      {"a restart pending", "kvx.msi", L"ZQImport", false, {"Dev"}, true, 1, L"1", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Load("", true, c.merged);
    // TearDown doesn't touch this member, so a restart asked for in one case would carry over to
    // the next. It is assigned in place because the distribution already holds its address.
    install_ = engine::DefaultInstallHost();
    install_.rebootNeeded = c.restartBefore;
    D().SetProperty(L"ZQKVXKWEMPCIMPORT_RUNONCENAME.KVX100", c.runOnce);
    if (c.suite) D().SetProperty(L"ZQRUNNINGINOSTRASUITE", L"1");
    for (const char* name : c.installing) Named(name)->ForceInstall();
    // Must run before the preprocessing below, which acts on the state decided here.
    D().DefineKVXKWEMImportProperties();
    EXPECT_EQ(D().GetOnlyDevPartsState(), c.state);
    EXPECT_EQ(OnlyDevParts(), c.property);
    // At this point only the suite case has asked for a restart by itself. The case with an
    // ordinary part asks for one later, in the preprocessing step, so its flag is still false
    // here.
    EXPECT_EQ(install_.rebootNeeded, c.restartBefore || c.suite);
    D().PreprocessKVXKWEMImport();
    EXPECT_EQ(install_.rebootNeeded, c.restartAfter);
    EXPECT_EQ(RunOnceValueExists(), c.valueKept);
    // Expected whenever a name is set and the package is the KVX one, the suite case included.
    // Making a std::string of one side compares the text; two char pointers would be compared by
    // address.
    EXPECT_EQ(LogCount(L"***DefineKVXKWEMImportProperties*** ZQKVXKWEMPCIMPORT_RUNONCENAME property is defined. "
                       L"Proceed with the rest of the function. ZQImport "),
              *c.runOnce && c.merged == std::string("kvx.msi") ? 1u : 0u);
    EXPECT_EQ(LogCount(L"Launched by OstraSuite. Schedule reboot and return right away."), c.suite ? 1u : 0u);
    EXPECT_EQ(LogCount(L"***PreprocessKVXKWEMImport*** Deleted RunOnce Name: ZQImport"), c.valueKept ? 0u : 1u);
    // Covers the two cases that reach a decision and still keep the value: the ordinary part, with
    // state 0, and the pending restart, with state 1.
    EXPECT_EQ(LogCount(L"***PreprocessKVXKWEMImport*** Reboot is pending or ZQKVXONLYDEVPARTINSTALLING==0."),
              c.state != -1 && c.valueKept ? 1u : 0u);
  }
}

// ---- Extra feature information ----

class ExtraInfoTest : public InstallPrepTest {
 protected:
  // Every feature is newly installed at the default level.
  void Initialize(const std::string& merged = "prep.msi") {
    // The ini is the same for each merged package; only the database behind it changes.
    Load("", true, merged);
    D().Initialize(nullptr, nullptr);
  }
  // "feature|attributes|header|info" of each message, in the map's order.
  static std::string Messages(const CDistribution::ExtraFeatureInfoMap& map) {
    std::string out;
    for (const auto& [feature, record] : map)
      out += plat::ToUtf8(feature->GetKey()) + "|" + std::to_string(record.attributes) + "|" +
             plat::ToUtf8(record.header.GetString()) + "|" + plat::ToUtf8(record.info.GetString()) + "\n";
    return out;
  }
  // Puts the lines in a fixed order, so a check on several messages doesn't depend on how the map
  // orders its features.
  static std::string Sorted(std::string text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }
};

TEST_F(ExtraInfoTest, EachPageGetsItsRowsAndTheMissingProductsOfFeaturesBeingInstalled) {
  Initialize();
  CDistribution::ExtraFeatureInfoMap silent, first, second;
  // The result counts fatal messages only. Of the six listed, those with attributes 3 and 1 are
  // logged as fatal, which gives 2; those with 0 and 2 are logged as information.
  EXPECT_EQ(D().GetExtraFeatureInfo(0, &silent), 2);
  EXPECT_EQ(Sorted(Messages(silent)),
            "DevF|2|First page|Shown on page four\n"
            "DevF|3|Fatal first|Never on page four\n"
            "Main|0|Plain note|About main\n"
            "PlainF|0|Viewer version 2.0 will enhance this installation|Get the viewer.\n"
            "PlainF|1|Tool is required for this installation|Get the tool.\n"
            "PlainF|2|Second page|Shown on page eight\n");
  EXPECT_EQ(LogCount(L"16 Fatal Error!! Header: \"Fatal first\" Info: \"Never on page four\" Condition: \"\" Feature: "
                     L"\"DevF\""),
            1u);
  EXPECT_EQ(LogCount(L"16 Info/Warning: Header: \"Second page\" Info: \"Shown on page eight\" Condition: \"1\" "
                     L"Feature: \"PlainF\""),
            1u);
  EXPECT_EQ(LogCount(L"16 Fatal Error!! \"Tool is required for this installation\" Get the tool. "), 1u);
  EXPECT_EQ(LogCount(L"16 Info/Warning: \"Viewer version 2.0 will enhance this installation\" Get the viewer. "), 1u);
  // An unreadable condition is logged and the row left out; a row of a
  // feature the tree doesn't hold is left out silently.
  EXPECT_EQ(LogCount(L"4098 Invalid condition on ExtraFeatureInfo for feature Main"), 1u);
  EXPECT_EQ(LogCount(L"Ghost"), 0u);

  // Page 4: shown-first rows that are not fatal, not those kept for page 8,
  // and no dependency messages.
  Lines().clear();
  EXPECT_EQ(D().GetExtraFeatureInfo(4, &first), 0);
  // Page 0 came first and had already returned this row, so reading page 0 doesn't mark a row as
  // shown. The calls have to stay in this order, since page 8 depends on what page 4 returned.
  EXPECT_EQ(Messages(first), "DevF|2|First page|Shown on page four\n");
  EXPECT_EQ(LogCount(L"Invalid condition"), 0u);
  EXPECT_EQ(LogCount(L"will enhance"), 0u);

  // Page 8: what page 4 showed is not shown again.
  EXPECT_EQ(D().GetExtraFeatureInfo(8, &second), 2);
  // The six messages of page 0 without "First page". Both fatal ones are still among them, so the
  // count is 2 again.
  EXPECT_EQ(Sorted(Messages(second)),
            "DevF|3|Fatal first|Never on page four\n"
            "Main|0|Plain note|About main\n"
            "PlainF|0|Viewer version 2.0 will enhance this installation|Get the viewer.\n"
            "PlainF|1|Tool is required for this installation|Get the tool.\n"
            "PlainF|2|Second page|Shown on page eight\n");

  // A met condition makes its row count; without a map only the count.
  D().SetProperty(L"ZQFATAL", L"1");
  // The two fatal messages from before and the "Stop" row, whose condition the property now meets.
  EXPECT_EQ(D().GetExtraFeatureInfo(0, nullptr), 3);
  EXPECT_EQ(LogCount(L"16 Fatal Error!! Header: \"Stop\" Info: \"A fatal row\" Condition: \"ZQFATAL=\"1\"\" Feature: "
                     L"\"Main\""),
            1u);
}

TEST_F(ExtraInfoTest, AFeatureNotNewlyInstalledHasNoMessagesWithoutACondition) {
  Initialize();
  // Nothing installs: page 8's rows without a condition and the
  // dependencies no longer apply; page 0 still shows them.
  D().SetInstallLevel(0, false, false);
  // Confirms the starting point: if a feature were still being installed, the results below would
  // have another cause. The walk starts at null and ends when null comes back.
  for (CFeature* feature = D().GetFeatureTree().GetNextFeature(nullptr); feature;
       feature = D().GetFeatureTree().GetNextFeature(feature))
    ASSERT_EQ(feature->GetActionState(), INSTALLSTATE_ABSENT) << plat::ToUtf8(feature->GetKey());
  CDistribution::ExtraFeatureInfoMap second;
  EXPECT_EQ(D().GetExtraFeatureInfo(8, &second), 0);
  // This row stays because it has a condition, "1", and that condition is met.
  EXPECT_EQ(Messages(second), "PlainF|2|Second page|Shown on page eight\n");
  // The required tool no longer counts, because its feature isn't being installed.
  EXPECT_EQ(D().GetExtraFeatureInfo(0, nullptr), 1);  // Fatal first
}

TEST_F(ExtraInfoTest, AWindowsInstallerErrorEndsTheReadingWithTheCountSoFar) {
  Initialize();
  // The pages' column is missing: the query fails, what the map held stays.
  MsiSmartPtr<MsiView> view = D().GetMergedDatabase()->OpenView(L"DROP TABLE `ZQExtraFeatureInfo`");
  view->Execute();
  // The new table has no rows and lacks only what a numbered page needs to read, so page 0 can
  // still query it.
  D().GetMergedDatabase()
      ->OpenView(
          L"CREATE TABLE `ZQExtraFeatureInfo` (`Feature_` CHAR(38) NOT NULL, `Header` CHAR(64) NOT NULL, `Condition` "
          L"CHAR(255), `Attributes` INT, `Info` CHAR(255) PRIMARY KEY `Feature_`, `Header`)")
      ->Execute();
  CDistribution::ExtraFeatureInfoMap second;
  CFeature* main = D().FindFeature(L"Main");
  // An entry from before the call, to show that a failed reading neither clears nor changes the
  // caller's map.
  second.emplace(main, CDistribution::ExtraFeatureInfoRecord{0, L"", L"Kept", L""});
  // The error stays inside the call. No row had been read when the query failed, so the count so
  // far is 0.
  EXPECT_EQ(D().GetExtraFeatureInfo(8, &second), 0);
  EXPECT_EQ(Messages(second), "Main|0|Kept|\n");
  // The dependency messages come after the rows, so the failed query keeps them from being
  // reached.
  EXPECT_EQ(LogCount(L"will enhance"), 0u);
  // Page 0 reads no such column: the empty table, then the dependencies.
  EXPECT_EQ(D().GetExtraFeatureInfo(0, nullptr), 1);
}

}  // namespace
