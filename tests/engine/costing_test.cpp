// The costing walk over a real merged package in the platform's installer
// session: which actions run, what a failing action does, the properties
// set before costing, the distribution's launch conditions, the component
// cost table and the disk costing, and the connection check.
#include <gtest/gtest.h>

#include <memory>

#include "engine/errors.h"
#include "engine_fixture.h"
#include "wininet.h"

namespace {

// The application's answers, recorded.
struct TestHost : engine::ICostingHost {
  bool IsDialogDisplayed(int page) const override { return page == 7 && treeShown; }
  HWND GetTopWindow() const override { return nullptr; }
  bool IsCacheFileRequested() const override { return cacheFile; }
  void AddCacheFileFeatureInfo(const wchar_t* header, const wchar_t* source, const wchar_t* text) override {
    cacheEntries.push_back(std::wstring(header) + L"|" + source + L"|" + text);
  }
  int ShowMessage(HWND, const wchar_t* text, const wchar_t* caption, UINT) override {
    shown.push_back(std::wstring(caption) + L"|" + text);
    return answer;
  }
  bool treeShown = false, cacheFile = false;
  int answer = IDOK;
  std::vector<std::wstring> shown, cacheEntries;
};

bool g_connected = false;
std::wstring g_checkedUrl;
bool StubConnection(const engine::ConnectionCheckSettings& settings) {
  g_checkedUrl = settings.url;
  return g_connected;
}

class CostingTest : public tests::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    for (const char* file : {"costing.msi", "twocolumn.msi"})
      WriteMachineFile(std::string("dist/") + file,
                       tests::ReadFile(std::string(ENGINE_FIXTURE_DIR) + "/costing/" + file));
    g_connected = false;
    g_checkedUrl.clear();
  }
  void TearDown() override {
    host_.reset();
    EngineFixture::TearDown();
  }
  // Loads the package at a user-interface level; `settings` goes into setup.ini.
  void Load(const std::string& merged = "costing.msi", int uiLevel = 0, const std::string& settings = "") {
    WriteIni("[Parts]\n\n" + settings, merged);
    host_ = std::make_unique<engine::EngineHost>();
    host_->modelApplication.uiLevel = uiLevel;
    host_->modelApplication.installLevel = 7;
    host_->engineApplication.costMsi = msiCosting_;
    try {
      host_->Load(Root().c_str(), nullptr);
    } catch (ZQInstallerError::IInstallerError& e) {
      ADD_FAILURE() << plat::ToUtf8(e.GetReport());
      throw;
    }
    D().SetCostingHost(&testHost_);
    D().SetConnectionCheck(StubConnection);
  }
  CDistribution& D() { return host_->distribution; }
  std::wstring Property(const wchar_t* name) { return D().GetMergedSession()->GetProperty(name).c_str(); }
  void Set(const wchar_t* name, const wchar_t* value) { D().GetMergedSession()->SetProperty(name, value); }
  static bool Ran(const std::wstring& action) { return LogCount(L"Start: Calling action " + action + L". ") == 1; }

  std::unique_ptr<engine::EngineHost> host_;
  TestHost testHost_;
  bool msiCosting_ = false;
};

TEST_F(CostingTest, WalkRunsTheSequenceUpToInstallValidate) {
  Load();
  Set(L"ZQWARN", L"1");
  D().RunCostingActions();

  // The package's own launch conditions (a false one) are not run; the
  // distribution's are evaluated in their place.
  EXPECT_FALSE(Ran(L"LaunchConditions"));
  EXPECT_EQ(LogCount(L"WARNING! Warning row text"), 1u);
  EXPECT_TRUE(Ran(L"SetEarly"));
  EXPECT_EQ(Property(L"EARLYSET"), L"Costing Merged");
  // A null Sequence is skipped; a false condition keeps an action out.
  EXPECT_EQ(LogCount(L"NullSeq"), 0u);
  EXPECT_EQ(Property(L"NULLRAN"), L"");
  EXPECT_FALSE(Ran(L"SkipMe"));
  // The script action can't run here: logged, and costing goes on.
  EXPECT_EQ(LogCount(L"Action BrokenScript failed with error code 1603.\n\nThe installer will continue normally"), 1u);
  EXPECT_TRUE(Ran(L"CostFinalize"));
  // The distribution's own costing: InstallValidate is not run, and no
  // action after it either.
  EXPECT_FALSE(Ran(L"InstallValidate"));
  EXPECT_FALSE(Ran(L"SetLate"));
  EXPECT_FALSE(Ran(L"InstallInitialize"));
  EXPECT_EQ(Property(L"LATERAN"), L"");

  // CostFinalize resolved the folders.
  CStringW folder;
  ASSERT_TRUE(D().GetTargetPath(L"INSTALLDIR", folder));
  EXPECT_NE(folder.Find(L"\\Costing App\\"), -1) << folder.GetString();
  // The feature tree was built at CostInitialize, the cost table after it.
  EXPECT_EQ(LogCount(L"At the beginning of the CDistribution::FeatureTreePopulate."), 1u);
  EXPECT_NE(D().GetFeatureTree().GetRoot(), nullptr);
  EXPECT_EQ(D().GetComponentCostTable().GetCount(), 1u);  // Ghost has no Component row
  int64_t files = 0;
  int registry = -1, count = -1;
  CStringW directory;
  ASSERT_TRUE(D().TakeComponentCostEntry(L"Core", files, registry, count, directory));
  EXPECT_EQ(files, 25);
  EXPECT_EQ(registry, 3);
  EXPECT_EQ(count, 0);  // null counts as 0
  EXPECT_EQ(directory, L"INSTALLDIR");
  EXPECT_FALSE(D().TakeComponentCostEntry(L"Core", files, registry, count, directory));  // once per pass
  D().ResetCostEntryFlags();
  EXPECT_TRUE(D().TakeComponentCostEntry(L"Core", files, registry, count, directory));
  EXPECT_FALSE(D().UsesMsiCosting());
  // The run's install level replaces the costing's 32767.
  EXPECT_EQ(Property(L"INSTALLLEVEL"), L"7");
}

TEST_F(CostingTest, MsiCostingRunsInstallValidateAndStops) {
  msiCosting_ = true;
  Load();
  D().RunCostingActions();
  EXPECT_TRUE(Ran(L"InstallValidate"));
  EXPECT_FALSE(Ran(L"SetLate"));
  EXPECT_EQ(D().GetComponentCostTable().GetCount(), 0u);
}

TEST_F(CostingTest, WithoutCostTableMsiCostingIsSwitchedOn) {
  Load("twocolumn.msi");
  D().RunCostingActions();
  EXPECT_EQ(LogCount(L"ZQComponentCost Table does not exist.  Will run MSI costing instead. "), 1u);
  EXPECT_TRUE(D().UsesMsiCosting());
  // The walk keeps the method it started with.
  EXPECT_FALSE(Ran(L"InstallValidate"));
}

TEST_F(CostingTest, SpecFileGenerationBuildsTheTreeOnly) {
  Load();
  host_->modelApplication.generatingSpecFile = true;
  Set(L"ZQERR", L"1");
  D().RunCostingActions();  // no launch condition evaluated
  EXPECT_NE(D().GetFeatureTree().GetRoot(), nullptr);
  EXPECT_EQ(LogCount(L"Start: Calling action "), 0u);
  EXPECT_EQ(D().ComputeComponentCosts(*std::make_unique<model::DriveCostTable>()), 0);
}

TEST_F(CostingTest, CancelStopsBetweenActions) {
  Load();
  D().Abort();
  try {
    D().RunCostingActions();
    FAIL() << "no abort";
  } catch (engine::OperationAborted& e) {
    EXPECT_NE(std::wstring(e.GetDebugMessage()).find(L"Costing aborted."), std::wstring::npos) << e.GetDebugMessage();
  }
  EXPECT_EQ(LogCount(L"Start: Calling action "), 0u);
}

TEST_F(CostingTest, PreCostingProperties) {
  SetMachineIni("[Session]\nConnected=yes\n");
  Load("costing.msi", 0, "[Settings]\nConnectionCheckURL=https://probe.example/\n");
  g_connected = true;
  D().SetPreCostingProperties();
  EXPECT_EQ(g_checkedUrl, L"https://probe.example/");
  for (const auto& [name, value] :
       std::vector<std::pair<const wchar_t*, const wchar_t*>>{{L"ZQTHISDISTRIBUTIONDETECTED", L"NO"},
                                                             {L"ZQTHISDISTRIBUTIONSAMEVERSIONDETECTED", L"NO"},
                                                             {L"INSTALLLEVEL", L"32767"},
                                                             {L"ZQOSTRALANGID", L"1033"},
                                                             {L"ZQRUNNINGINMERGED", L"1"},
                                                             {L"ZQRUNNINGINSILENTMODE", L"1"},
                                                             {L"ZQOSTRADISTTITLE", L"Engine Sample"},
                                                             {L"ZQINTERNETCONNECTEDTOMICROSOFT", L"YES"},
                                                             {L"ZQRUNNINGINMAINTENANCEMODE", L""}})
    EXPECT_EQ(Property(name), value) << name;
  EXPECT_EQ(Property(L"ZQOSTRADISTROOT"), Root() + L"\\");
  EXPECT_NE(Property(L"ZQOSTRAINIPATH").find(L"setup.ini"), std::wstring::npos);
  EXPECT_EQ(Property(L"ZQOSTRAINSTALLERVERSIONNUMERIC"), D().GetInstallerVersionNumeric().GetString());
  EXPECT_FALSE(D().GetInstallerVersionNumeric().IsEmpty());
  for (const wchar_t* line : {L"zqdist.id: Version = 2.1.0.5", L"zqdist.id: DistributionGUID = {E0000000",
                              L"zqdist.id: BuiltByKVX = 0", L"ZQ Property: ZQOSTRALANGID = 1033",
                              L"MSI Property: VersionNT = ", L"MSI Property: TerminalServer = "})
    EXPECT_EQ(LogCount(line), 1u) << line;
}

class ConnectionCheckTest : public tests::MachineTest {};

// The stand-in answers from the machine and never from the network.
TEST_F(ConnectionCheckTest, FollowsTheMachinesConnection) {
  engine::ConnectionCheckSettings settings;
  settings.url = L"http://probe.example/";
  SetMachineIni("[Session]\nConnected=no\n");
  EXPECT_FALSE(engine::CheckInternetConnection(settings));
  SetMachineIni("[Session]\nConnected=yes\n");
  EXPECT_TRUE(engine::CheckInternetConnection(settings));
  settings.url.clear();
  EXPECT_FALSE(engine::CheckInternetConnection(settings));
  EXPECT_FALSE(InternetCheckConnectionW(L"ftp://host/", FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
  EXPECT_FALSE(InternetCheckConnectionW(L"http:///", FLAG_ICC_FORCE_CONNECTION, 0));
}

// ---- Launch conditions ----

std::wstring Launch(CDistribution& distribution) {
  try {
    distribution.EvaluateDistributionLaunchConditions();
    return L"passed";
  } catch (engine::LaunchConditionFailed& e) {
    return std::wstring(L"12010:") + e.GetDescription();
  } catch (const engine::OperationAborted&) {
    return L"aborted";
  }
}

TEST_F(CostingTest, ErrorRowsFailWithTheirDescription) {
  struct Case {
    const wchar_t* property;
    std::wstring expected;
  };
  for (const Case& c : {Case{nullptr, L"passed"}, Case{L"ZQERR", L"12010:Error row text"},
                        Case{L"ZQERR256", L"12010:Second error text"},
                        // Without a Windows Installer 4.5 folder: an ordinary row.
                        Case{L"ZQ45", L"12010:[StringMSIEngine45Required]"}}) {
    SCOPED_TRACE(c.property ? c.property : L"none");
    Load();
    if (c.property) Set(c.property, L"1");
    EXPECT_EQ(Launch(D()), c.expected);
    EXPECT_TRUE(testHost_.shown.empty());
    host_.reset();
  }
}

TEST_F(CostingTest, TwoColumnTableTreatsEveryRowAsAnError) {
  Load("twocolumn.msi", 4);
  Set(L"ZQWARN", L"1");
  EXPECT_EQ(Launch(D()), L"12010:Two-column row text");
  EXPECT_EQ(LogCount(L"WARNING! "), 0u);
}

TEST_F(CostingTest, WarningRows) {
  // Silent: only the log line.
  Load();
  Set(L"ZQWARN", L"1");
  EXPECT_EQ(Launch(D()), L"passed");
  EXPECT_EQ(LogCount(L"4 WARNING! Warning row text"), 1u);
  EXPECT_TRUE(testHost_.shown.empty());
  host_.reset();

  // With a user interface: the warning is asked; Cancel ends the load.
  testHost_.answer = IDCANCEL;
  Load("costing.msi", 4);
  Set(L"ZQWARN", L"1");
  EXPECT_EQ(Launch(D()), L"aborted");
  ASSERT_EQ(testHost_.shown.size(), 1u);
  EXPECT_EQ(testHost_.shown[0], L"Warning|Warning row text");
  EXPECT_TRUE(host_->modelApplication.aborted);
  EXPECT_EQ(host_->modelApplication.exitCode, 1602);
  host_.reset();

  testHost_.answer = IDOK;
  testHost_.shown.clear();
  Load("costing.msi", 4);
  Set(L"ZQWARN", L"1");
  EXPECT_EQ(Launch(D()), L"passed");
  EXPECT_EQ(testHost_.shown.size(), 1u);
  EXPECT_FALSE(host_->modelApplication.aborted);
}

TEST_F(CostingTest, WindowsInstaller45Row) {
  WriteMachineFile("dist/msi45/.keep", "");
  const std::string settings = "[MSIEngineDetection]\nMSIEngine45RootPath=" +
                               plat::ToUtf8(plat::WindowsPathFromLinux(MachinePath("dist/msi45"))) + "\n";
  // Silent: the failure carries the text naming the package, the load is aborted.
  Load("costing.msi", 0, settings);
  Set(L"ZQ45", L"1");
  const std::wstring silent = Launch(D());
  EXPECT_EQ(silent.rfind(L"12010:This product requires Microsoft Windows Installer 4.5.", 0), 0u) << silent;
  EXPECT_NE(silent.find(L"msi45"), std::wstring::npos) << silent;
  EXPECT_TRUE(D().IsAborted());
  host_.reset();

  // With a user interface: a message box captioned with the title, then the end.
  Load("costing.msi", 4, settings);
  Set(L"ZQ45", L"1");
  EXPECT_EQ(Launch(D()), L"aborted");
  ASSERT_EQ(testHost_.shown.size(), 1u);
  EXPECT_EQ(testHost_.shown[0].rfind(L"Engine Sample|This product requires", 0), 0u) << testHost_.shown[0];
  EXPECT_EQ(host_->modelApplication.exitCode, 1602);
}

// ---- Disk costing ----

TEST_F(CostingTest, ComponentCostsAgainstTheSystemDrive) {
  SetMachineIni("[Drives]\nC=,fixed,System,0BAD-F00D,5000000000\n");
  Load();
  D().RunCostingActions();
  model::DriveCostTable drives;
  EXPECT_EQ(D().ComputeComponentCosts(drives), 0);
  ASSERT_FALSE(drives.GetDrives().empty());
  EXPECT_EQ(_wcsicmp(drives.GetDrives()[0].name.c_str(), L"C:\\"), 0);

  // More than 4 GB beyond the free space is short, never wrapped.
  drives.Add(L"C:\\", 5000000000LL + (5LL << 30));
  EXPECT_EQ(D().ComputeComponentCosts(drives), ERROR_DISK_FULL);
  // Space freed beyond zero stays negative and short of nothing.
  model::DriveCostTable freed;
  freed.Add(L"C:\\", -(6LL << 30));
  EXPECT_EQ(D().ComputeComponentCosts(freed), 0);
}

}  // namespace
