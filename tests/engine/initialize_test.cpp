// The initialisation after loading: the Windows Installer service started
// on old systems (polled on the virtual clock), the properties, the caching
// mode, the licences and the step sequence with its lines and abort check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <sstream>
#include <thread>

#include "engine/errors.h"
#include "engine_fixture.h"
#include "logging/settings_file.h"
#include "logging/summary_log.h"
#include "plat/clock.h"

namespace {

namespace zq = ZQInstallerError;

// An old system whose clock moves only when a test advances it. Tests append further sections to
// this text, so it has to end with a line break.
constexpr char kXp[] = "[Windows]\nVersion=5.1.2600\nArchitecture=x86\n[Clock]\nVirtual=1\nStart=1000\n";

class InitializeTest : public tests::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // These packages lie beside the merged ones in the distribution folder; a test picks one
    // through the second argument of WriteIni.
    for (const char* file : {"init.msi", "init_nodir.msi"})
      WriteMachineFile(std::string("dist/") + file, tests::ReadFile(std::string(ENGINE_FIXTURE_DIR) + "/init/" + file));
  }

  // The tick counts of the service's status queries.
  std::vector<unsigned long> QueryTicks() const {
    std::vector<unsigned long> ticks;
    // A service that was never touched has no log, which counts as no queries.
    if (!MachineFileExists("services/MSIServer.log")) return ticks;
    std::istringstream log(ReadMachineFile("services/MSIServer.log"));
    std::string line;
    while (std::getline(log, line))
      if (line.find(" QueryServiceStatus") != std::string::npos) ticks.push_back(std::stoul(line));
    // Each log line starts with its tick count, and the conversion stops at the first character
    // that is not a digit.
    return ticks;
  }

  // StartMSIService on a worker while this thread moves the virtual clock a
  // second at a time, each time once the worker has had time to sleep.
  std::exception_ptr StartServiceOnVirtualClock(CDistribution& distribution) {
    // The flag tells the clock loop to stop. `error` needs no lock, because it is read only after
    // the join.
    std::atomic<bool> done = false;
    std::exception_ptr error;
    std::thread worker([&] {
      try {
        distribution.StartMSIService();
      } catch (...) {
        // An exception that left the thread function would end the whole process, so it is carried
        // over to the calling thread.
        error = std::current_exception();
      }
      done = true;
    });
    // At most 200 virtual seconds pass, far more than the longest wait scripted in these tests.
    for (int round = 0; round < 200 && !done; ++round) {
      // Counted before the clock moves, so that a query caused by this step can be told from
      // earlier ones.
      size_t seen = QueryTicks().size();
      // Time in which the worker can reach its sleep. If the clock moved earlier, the worker would
      // start sleeping from the later tick and the measured gaps would be wrong.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      plat::AdvanceClock(1000);
      // Waits up to about 200 ms for the worker to wake and query again. When it sleeps for 10000
      // ms, nine rounds out of ten wake nobody and run through this wait in full.
      for (int wait = 0; wait < 100 && !done && QueryTicks().size() == seen; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    // Null when the start succeeded.
    return error;
  }

  // The distances between neighbouring ticks, one fewer than there are ticks; none or a single
  // tick gives an empty list.
  static std::vector<unsigned long> Gaps(const std::vector<unsigned long>& ticks) {
    std::vector<unsigned long> gaps;
    for (size_t i = 1; i < ticks.size(); ++i) gaps.push_back(ticks[i] - ticks[i - 1]);
    return gaps;
  }

  static std::wstring Property(CDistribution& d, const wchar_t* name) {
    CStringW value;
    d.GetProperty(name, value);
    return value.GetString();
  }
};

TEST_F(InitializeTest, OnWindowsXpTheServiceIsPolledByItsWaitHint) {
  // A tenth of the hint, at least a second and at most ten; a check point
  // that grows starts the timing again.
  SetMachineIni(std::string(kXp) + "[Service MSIServer]\nStartStatus=2/5000/0,2/5000/1,2/200000/2,2/200000/3,4/0/0\n");
  engine::EngineHost host;
  EXPECT_FALSE(StartServiceOnVirtualClock(host.distribution));
  // A tenth of 5000 is 500, raised to 1000; a tenth of 200000 is 20000, cut to 10000. Five
  // statuses give four gaps.
  EXPECT_EQ(Gaps(QueryTicks()), (std::vector<unsigned long>{1000, 1000, 10000, 10000}));
  EXPECT_TRUE(MachineFileExists("services/MSIServer"));
}

TEST_F(InitializeTest, AServiceThatStaysPendingIsGivenUpAfterItsWaitHint) {
  // Ten equal entries whose check point never grows, more than the wait uses up, so that giving up
  // is what ends the polling.
  std::string pending = "2/5000/0";
  for (int i = 0; i < 9; ++i) pending += ",2/5000/0";
  SetMachineIni(std::string(kXp) + "[Service MSIServer]\nStartStatus=" + pending + "\n");
  engine::EngineHost host;
  std::exception_ptr error = StartServiceOnVirtualClock(host.distribution);
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (zq::MSIServiceStartError& e) {
    EXPECT_EQ(e.GetErrorCode(), 12011);
  }
  // Polls a second apart until more than 5000 ms passed without progress.
  EXPECT_EQ(Gaps(QueryTicks()), std::vector<unsigned long>(6, 1000));
}

TEST_F(InitializeTest, TheServiceIsLeftAloneFromWindows6AndForUsers) {
  // The first case keeps the default system. The second is old enough, but its user is neither an
  // administrator nor elevated. Only the third attempts the start, which is refused with 1058.
  struct Case {
    std::string ini;
    bool called;
  } cases[] = {
      {"[Service MSIServer]\nStartStatus=2/5000/0\n", false},
      {std::string(kXp) + "[User]\nAdmin=0\nElevated=0\n[Service MSIServer]\nStartStatus=2/5000/0\n", false},
      {std::string(kXp) + "[Service MSIServer]\nStartError=1058\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    SetMachineIni(c.ini);
    engine::EngineHost host;
    if (!c.called) {
      host.distribution.StartMSIService();
      // The log would exist after any contact with the service, so its absence shows more than a
      // missing error would.
      EXPECT_FALSE(MachineFileExists("services/MSIServer.log"));
      continue;
    }
    try {
      // This can run without the worker thread, because a refused start throws before anything is
      // waited for.
      host.distribution.StartMSIService();
      ADD_FAILURE() << "a refused start passed";
    } catch (zq::MSIServiceStartError& e) {
      EXPECT_NE(std::wstring(e.GetReport()).find(L"The Windows Installer Service could not be accessed."),
                std::wstring::npos)
          << e.GetReport();
    }
  }
}

TEST_F(InitializeTest, CommandLinePropertiesOverrideTheConfiguration) {
  WriteIni("[MergedProperties]\nCOLOUR=red\nSIZE=big\n\n[Parts]\nOne=1\n\n" + Part("One", "A1"), "init.msi");
  engine::EngineHost host;
  host.Load(Root().c_str(), nullptr);
  engine::DefaultInitHost init;
  // COLOUR is in both places, so its value shows which one wins. SIZE is only in the configuration
  // and shows that the rest is kept.
  init.properties[L"COLOUR"] = L"blue";
  host.distribution.SetInitHost(&init);
  host.distribution.SetPropertyValues();
  EXPECT_EQ(Property(host.distribution, L"COLOUR"), L"blue");
  EXPECT_EQ(Property(host.distribution, L"SIZE"), L"big");
}

TEST_F(InitializeTest, RequestedPathsGetTemporaryRowsOnlyWithBothTables) {
  for (const char* package : {"init.msi", "init_nodir.msi"}) {
    SCOPED_TRACE(package);
    WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"), package);
    engine::EngineHost host;
    host.Load(Root().c_str(), nullptr);
    host.distribution.SetPropertyValues();
    // The rows are read back from the opened merged database, where SetPropertyValues has put
    // them.
    MsiSmartPtr<MsiView> view = host.distribution.GetMergedDatabase()->OpenView(
        L"SELECT `Property_` FROM `ZQPathsRequested`");
    view->Execute();
    std::vector<std::wstring> rows;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch()) rows.push_back(row->GetStringValue(1).c_str());
    // A query without an ordering promises no order, so the rows are sorted before they are
    // compared with a sorted list.
    std::sort(rows.begin(), rows.end());
    if (std::string(package) == "init.msi")
      EXPECT_EQ(rows, (std::vector<std::wstring>{L"DORVDETECTED", L"GXDETECTED", L"GXDETECTED64", L"PALLUMDETECTED",
                                                 L"ZQPMDETECTED64", L"ZQPRODUCTCACHEDIR", L"ZQPUBAPPDATADIR"}));
    else
      EXPECT_EQ(rows, std::vector<std::wstring>{L"ZQPUBAPPDATADIR"});
  }
}

TEST_F(InitializeTest, TheCachingModeByOptionStoredValueAndDevelopmentEnvironment) {
  std::wstring common;
  ASSERT_TRUE(OstraToolbox::logfiles::GetCommonAppDataFolder(common));
  const std::string settings = "drive_c/ProgramData/Zeqif/OstraInstaller/settings.xml";
  struct Case {
    // `forced` at -1 leaves the decision to the option and the stored value. 0 gives mode 0 even
    // where the option enables caching, and 1 gives mode 2 even where 0 is stored.
    int option, forced;
    const char* stored;  // the settings file's value before, null for none
    bool environment;    // a development environment detected
    int mode;
    const char* after;  // the value stored after
  } cases[] = {
      {engine::IInitHost::kInstallCacheOnce, -1, "3", false, 2, "3"},
      {engine::IInitHost::kInstallCacheDisable, -1, nullptr, false, 0, "3"},
      {engine::IInitHost::kInstallCacheDisable, -1, "2", true, 1, "3"},
      {engine::IInitHost::kInstallCacheEnable, 0, nullptr, false, 0, "2"},
      {engine::IInitHost::kInstallCacheNone, -1, nullptr, false, 0, nullptr},
      {engine::IInitHost::kInstallCacheNone, -1, "2", false, 2, "2"},
      {engine::IInitHost::kInstallCacheNone, 1, "0", false, 2, "0"},
  };
  WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"), "init.msi");
  engine::EngineHost host;
  host.Load(Root().c_str(), nullptr);
  engine::DefaultInitHost init;
  host.distribution.SetInitHost(&init);
  // The settings file is looked for below this property's folder, so it has to be set before the
  // mode is determined.
  host.distribution.SetProperty(L"ZQPUBAPPDATADIR", common.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << " " << c.forced << " " << (c.stored ? c.stored : "-"));
    // Removes the file of the previous case; otherwise a case with nothing stored would read the
    // old value.
    unlink(MachinePath(settings).c_str());
    if (c.stored)
      WriteMachineFile(settings, std::string("<OstraInstallerSettings><cacheProductsAtInstall>") + c.stored +
                                     "</cacheProductsAtInstall></OstraInstallerSettings>");
    // All cases share one host, so the property is set each time. An empty value counts as no
    // environment and undoes an earlier "yes".
    host.distribution.SetProperty(L"GXDETECTED", c.environment ? L"yes" : L"");
    init.installCache = c.option;
    init.cacheProductInstallers = c.forced;
    host.distribution.DetermineProductCacheMode();
    EXPECT_EQ(host.distribution.GetProductCacheMode(), c.mode);
    if (!c.after) {
      // Without an option and a stored value, merely determining the mode must not create the
      // file.
      EXPECT_FALSE(MachineFileExists(settings));
      continue;
    }
    ASSERT_TRUE(MachineFileExists(settings));
    // A new settings object is opened, so the check does not rely on values held by the
    // distribution.
    EXPECT_EQ(OstraInstallerSettings(common.c_str()).GetCacheProductsAtInstall(), atoi(c.after));
  }
}

}  // namespace

namespace {

// The context is the vector that was handed to Initialize together with this function; it has to
// outlive that call.
void RecordKind(void* context, int kind) { static_cast<std::vector<int>*>(context)->push_back(kind); }

TEST_F(InitializeTest, EveryStepReportsProgressAndAnAbortEndsTheSequenceAfterTheStep) {
  WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"), "init.msi");
  {
    engine::EngineHost host;
    host.Load(Root().c_str(), nullptr);
    std::vector<int> kinds;
    host.distribution.Initialize(&RecordKind, &kinds);
    // Kind 4 comes once at the start, then kind 1 once for each of the thirteen steps, and kind 3
    // once at the end. Adding or removing a step changes the 13.
    std::vector<int> expected{4};
    expected.insert(expected.end(), 13, 1);
    expected.push_back(3);
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(LogCount(L"***Progress Info*** Exiting CDistribution::Initialize. "), 1u);
  }
  // The counts below cover all lines collected in this test, so those of the complete first run
  // have to go.
  Lines().clear();
  engine::EngineHost host;
  host.Load(Root().c_str(), nullptr);
  // The request comes before Initialize starts and must not be reset by it. It is noticed only
  // after the first step has run.
  host.distribution.Abort();
  std::vector<int> kinds;
  try {
    host.distribution.Initialize(&RecordKind, &kinds);
    ADD_FAILURE() << "an abort passed";
  } catch (zq::OperationAborted& e) {
    EXPECT_EQ(std::wstring(e.GetDebugMessage()), L"Initialization aborted.");
  }
  // The running step ends and reports its progress; its end line is not written.
  EXPECT_EQ(kinds, (std::vector<int>{4, 1}));
  EXPECT_EQ(LogCount(L"Start: Calling method StartMSIService. "), 1u);
  // The abort check sits between the step's progress report and its end line, so the start line is
  // written and the end line is not.
  EXPECT_EQ(LogCount(L"End: Calling method StartMSIService."), 0u);
  // The next step must not have begun.
  EXPECT_EQ(LogCount(L"SetPropertyValues"), 0u);
  EXPECT_EQ(LogCount(L"Error: Exception in function CDistribution::Initialize"), 1u);
}

TEST_F(InitializeTest, LicencesAreTiedToTheirPartsUnlessSilentOrUntied) {
  struct Case {
    const char* package;
    int uiLevel;
    bool disabledOnCommandLine;
    size_t attached;
    bool untied;
  } cases[] = {
      {"merged.msi", 4, false, 0, true},
      {"init.msi", 0, false, 0, false},
      {"init.msi", 32, false, 0, false},
      {"init.msi", 2, false, 2, false},
      // A /disableEULAs value alone does not detach: the licence needs a text
      // file whose checksum the distribution lists.
      {"init.msi", 4, true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.package << " level " << c.uiLevel);
    WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"), c.package);
    engine::EngineHost host;
    // The interface level belongs to the host, not to setup.ini, and is set here before loading.
    host.modelApplication.uiLevel = c.uiLevel;
    host.Load(Root().c_str(), nullptr);
    engine::DefaultInitHost init;
    if (c.disabledOnCommandLine) init.disabledEulas[L"Main"] = L"0123456789abcdef";
    host.distribution.SetInitHost(&init);
    // Levels 0 and 32 attach no licence, while 2 and 4 attach both. The package without the tie
    // attaches none at any rate at level 4.
    host.distribution.AssignEulas();
    // The product code that Part builds from the ending "A1".
    CPart* part = host.distribution.FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000A1}");
    EXPECT_EQ(part->GetLicenses().size(), c.attached);
    if (c.attached == 2) {
      EXPECT_EQ(part->GetLicenses(), (std::vector<std::wstring>{L"Main", L"Tools"}));
    }
    // Checked apart from the count, because zero licences has two causes: a silent run also
    // attaches none, yet does not report them as untied.
    EXPECT_EQ(host.distribution.AreLicensesNotTiedToParts(), c.untied);
  }
}

}  // namespace
