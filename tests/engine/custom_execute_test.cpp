// Custom executables run as real child programs on the test's machine: the
// list's order, the phases, the duplicates, the package manager's exit codes,
// the entries of a failed part, the cache file, quoting and escaping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "config/page_config.h"
#include "engine_fixture.h"

namespace {

constexpr wchar_t kTools[] = L"C:\\Program Files\\Custom Tools\\";
constexpr char kToolsFolder[] = "drive_c/Program Files/Custom Tools/";

class CustomExecuteTest : public tests::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    WriteMachineFile("dist/custom.msi", tests::ReadFile(std::string(ENGINE_FIXTURE_DIR) + "/custom.msi"));
    for (const std::string& program :
         {std::string(kToolsFolder) + "rec.exe", std::string(kToolsFolder) + "slow.exe", std::string("dist/pm.exe")}) {
      WriteMachineFile(program, tests::ReadFile(CUSTOM_CHILD));
      chmod(MachinePath(program).c_str(), 0755);
    }
    Load("");
  }
  // setup.ini with `extra` sections; with an [EndDialog] section, the end
  // page's configuration as the wizard reads it.
  void Load(const std::string& extra) {
    host_.reset();
    WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1") + extra, "custom.msi");
    host_ = std::make_unique<engine::EngineHost>();
    host_->Load(Root().c_str(), nullptr);
    if (extra.find("[EndDialog]") != std::string::npos) {
      auto end = std::make_unique<CConfigInfo::EndDialogInfo>(&host_->configuration, L"End");
      IniErrorList errors;
      end->Load(errors);
      host_->configuration.m_dialogs.resize(18);
      host_->configuration.m_dialogs[17] = std::move(end);
    }
    app_ = engine::DefaultCustomExecuteHost();
    D().SetCustomExecuteHost(&app_);
    D().SetProperty(L"TOOLS", kTools);
  }
  void TearDown() override {
    host_.reset();
    EngineFixture::TearDown();
  }
  CDistribution& D() { return host_->distribution; }

  void Populate(const wchar_t* testCase) {
    D().SetProperty(L"CASE", testCase);
    D().PopulateCustomExecuteList();
  }
  // The entries' names in list order.
  std::string Names() {
    std::string out;
    for (const auto& entry : D().GetCustomExecuteList()) out += (out.empty() ? "" : " ") + plat::ToUtf8(entry.name);
    return out;
  }
  // The last word of every recorded command line, in order.
  std::string Calls() const {
    if (!MachineFileExists("drive_c/standins/calls.log")) return "";
    std::istringstream lines(ReadMachineFile("drive_c/standins/calls.log"));
    std::string out, line;
    while (std::getline(lines, line)) out += (out.empty() ? "" : " ") + line.substr(line.find_last_of(' ') + 1);
    return out;
  }
  std::string RawCalls() const {
    return MachineFileExists("drive_c/standins/calls.log") ? ReadMachineFile("drive_c/standins/calls.log") : "";
  }
  // Waits (bounded) for an asynchronous program's line.
  void AwaitCall(const std::string& word) const {
    for (int i = 0; i < 200 && (" " + Calls() + " ").find(" " + word + " ") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  engine::DefaultCustomExecuteHost app_;
  std::unique_ptr<engine::EngineHost> host_;
};

TEST_F(CustomExecuteTest, PhasesRunTheirOwnEntriesAndOnlySilentOnesWithoutAPage) {
  Populate(L"phases");
  // The row with an empty condition is made in every case.
  EXPECT_EQ(Names(), "Empty P2 P0 P1 P1async P2loud P0async P1linked");
  EXPECT_EQ(tests::EngineFixture::LogCount(L"CustomExecute Empty condition \"\" evaluates to TRUE"), 1u);

  EXPECT_EQ(D().CustomExecute(0, nullptr), 0);
  AwaitCall("p0async");
  EXPECT_EQ(Calls(), "p0 p0async");
  EXPECT_EQ(D().CustomExecute(1, nullptr), 0);  // never the asynchronous one
  EXPECT_EQ(Calls(), "p0 p0async p1 p1linked");
  EXPECT_EQ(D().CustomExecute(2, nullptr), 0);  // not the entries that need a page
  EXPECT_EQ(Calls(), "p0 p0async p1 p1linked p2");
  EXPECT_EQ(LogCount(L"--- Starting launching pre-install executes: "), 1u);
  EXPECT_EQ(LogCount(L"--- Finished launching post-endDialog executes: "), 1u);
  EXPECT_EQ(LogCount(L"CustomExecute: Successfully returned. Action: P1."), 1u);
  ASSERT_EQ(app_.detailedLog.size(), 5u);
  EXPECT_EQ(app_.detailedLog[0],
            (std::vector<std::wstring>{L"P0", L"C:\\Program Files\\Custom Tools\\rec.exe p0", L"0"}));
}

TEST_F(CustomExecuteTest, LinkedLevelsDropPhaseOneEntriesUnlessTheyAsk) {
  host_->modelApplication.uiLevel = 8;
  Populate(L"phases");
  EXPECT_EQ(Names(), "Empty P2 P0 P2loud P0async P1linked");
}

TEST_F(CustomExecuteTest, SpecialIdentifiersChooseThePlaceInTheList) {
  Populate(L"order");
  EXPECT_EQ(Names(), "Pm PmEx Signing Empty Plain1 Plain2 Update");
  EXPECT_EQ(D().CustomExecute(0, nullptr), 0);
  EXPECT_EQ(Calls(), "pm pmex signing plain1 plain2 update");
  // The package manager lies in the distribution's root folder.
  EXPECT_EQ(RawCalls().substr(0, RawCalls().find('\n')), "\"" + plat::ToUtf8(Root()) + "\\pm.exe\" pm");
  EXPECT_EQ(LogCount(L"Trelvin returned successfully without an error."), 2u);
}

TEST_F(CustomExecuteTest, AnIdenticalCommandRunsOncePerPhase) {
  Populate(L"dups");
  D().CustomExecute(0, nullptr);
  D().CustomExecute(2, nullptr);
  // Dup2 repeats Dup1; Mark2 repeats Mark1 once the restart marker is empty.
  EXPECT_EQ(Calls(), "dup dup r=");
}

TEST_F(CustomExecuteTest, PackageManagerExitCodes) {
  struct Case {
    const char* exitCode;
    int result;
    bool restart;
    const char* calls;
  } cases[] = {
      {"0", 0, false, "/install skipreboot"},
      // A 32-bit code Linux could not carry in an exit status.
      {"-125071", 0, true, "/install onlyreboot"},
      {"5", 5, false, "/install skipreboot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    TearDown();
    SetUp();
    WriteMachineFile("drive_c/standins/pm.exit", c.exitCode);
    Populate(L"pm");
    EXPECT_EQ(D().CustomExecute(0, nullptr), c.result);
    EXPECT_EQ(app_.rebootNeeded, c.restart);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(LogCount(c.restart ? L"CustomExecute: Skipping because of attribute 128. Name: SkipReboot"
                                 : L"CustomExecute: Skipping because of attribute 256. Name: OnlyReboot"),
              1u);
  }
  EXPECT_EQ(LogCount(L"Error! Trelvin returned an error code 5"), 1u);
}

TEST_F(CustomExecuteTest, AFailedPartsEntriesAreSwitchedOff) {
  Populate(L"part");
  D().RemoveCustomExecutesOfPart(L"{E0000000-0000-4000-8000-0000000000A1}");
  EXPECT_EQ(LogCount(L"Removing Custom Execute PartA because the part it originates from failed to install."), 1u);
  EXPECT_EQ(D().CustomExecute(0, nullptr), 0);
  EXPECT_EQ(Calls(), "partb nopart");
  EXPECT_EQ(Names(), "Empty PartA PartB NoPart");  // still listed
}

TEST_F(CustomExecuteTest, CacheModeWritesPhaseTwoInsteadOfRunning) {
  Populate(L"phases");
  app_.cacheMode = true;
  D().CustomExecute(2, nullptr);
  EXPECT_EQ(Calls(), "");
  ASSERT_EQ(app_.cacheEntries.size(), 3u);
  EXPECT_EQ(app_.cacheWrites, 1);
  const auto& loud = app_.cacheEntries[2];
  EXPECT_EQ(loud.element, L"customExecute");
  EXPECT_EQ(loud.text, L"C:\\Program Files\\Custom Tools\\rec.exe p2loud");
  EXPECT_EQ(loud.attributes,
            (std::map<CStringW, CStringW>{{L"name", L"P2loud"}, {L"ignoreError", L"true"}, {L"hasNoUI", L"true"}}));
  EXPECT_EQ(app_.cacheEntries[1].attributes.at(L"silentMode"), L"true");
  // Phase 0 still runs.
  D().CustomExecute(0, nullptr);
  AwaitCall("p0async");
  EXPECT_EQ(Calls(), "p0 p0async");
}

TEST_F(CustomExecuteTest, ProgramQuotedValuesEscapedSecretsMasked) {
  D().SetProperty(L"VAL", L"x\\\" /evil");
  D().SetProperty(L"MsiHiddenProperties", L"OTHER;VAL");
  Populate(L"quote");
  // A condition the session can't read makes no entry and ends nothing.
  EXPECT_EQ(Names(), "Empty Quote Missing");
  EXPECT_EQ(LogCount(L"CustomExecute Bad condition \"CASE=\"quote\" AND ((\" cannot be evaluated"), 1u);
  EXPECT_EQ(LogCount(L"CustomExecute Bad condition \"CASE=\"quote\" AND ((\" evaluates to FALSE"), 1u);

  EXPECT_EQ(D().CustomExecute(0, nullptr), 0);
  // The program in quotes (never C:\Program.exe); the value stays one argument.
  EXPECT_EQ(RawCalls(), "\"C:\\Program Files\\Custom Tools\\rec.exe\" \"x\\\\\\\" /evil\" tail\n");
  EXPECT_EQ(LogCount(L"CmdLineFormatted: \"C:\\Program Files\\Custom Tools\\rec.exe\" \"*****\" tail."), 1u);
  EXPECT_EQ(LogCount(L"/evil"), 0u);
  // A program that is not there: logged, the phase goes on.
  EXPECT_EQ(LogCount(L"CustomExecute: Error 2: Failed to perform action Missing."), 1u);
  ASSERT_EQ(app_.detailedLog.size(), 2u);
  EXPECT_EQ(app_.detailedLog[0][1], L"C:\\Program Files\\Custom Tools\\rec.exe \"*****\" tail");
  EXPECT_EQ(app_.detailedLog[1][2], L"2");
}

TEST_F(CustomExecuteTest, AHungProgramIsWaitedForOnlySoLong) {
  WriteMachineFile("drive_c/standins/slow.sleep", "1500");
  Populate(L"slow");
  D().SetCustomExecuteTimeout(200);
  EXPECT_EQ(D().CustomExecute(0, nullptr), static_cast<int>(ERROR_TIMEOUT));
  EXPECT_EQ(LogCount(L"CustomExecute: Timed out waiting. Action: Slow."), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
}

// A page's window that records what it is sent and posted.
struct RecordingPage : engine::ICustomExecutePage {
  RecordingPage() {
    WNDCLASSW type = {};
    type.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
      if (message == WM_USER + 24) Seen().push_back(L"start " + std::wstring(reinterpret_cast<const wchar_t*>(l)));
      if (message == WM_USER + 25) Seen().push_back(L"end");
      if (message == WM_APP) Seen().push_back(L"posted");
      return DefWindowProcW(window, message, w, l);
    };
    type.lpszClassName = L"CustomExecutePage";
    RegisterClassW(&type);
    window = CreateWindowExW(0, L"CustomExecutePage", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Seen().clear();
  }
  ~RecordingPage() override { DestroyWindow(window); }
  HWND GetWindow() const override { return window; }
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  int GetEndCheckboxState() const override { return checkbox; }
  static std::vector<std::wstring>& Seen() {
    static std::vector<std::wstring> seen;
    return seen;
  }
  HWND window = nullptr;
  int checkbox = 1;
};

TEST_F(CustomExecuteTest, EndPageEntriesWithTheCheckBoxAndThePublishedFallback) {
  Load(
      "[EndDialog]\nEndExecute=ce_second,ce_pub,ce_none\nCheckboxText=100;LaunchExe,ce_launch\n"
      "CheckboxStateProp=ZQLAUNCH\n\n");
  Populate(L"end");
  // The check box's program comes first; its row's phase-0 bit gives way.
  EXPECT_EQ(Names(), "Launch Second Published Empty");
  const auto& launch = D().GetCustomExecuteList().front();
  EXPECT_EQ(launch.phase, 2);
  EXPECT_EQ(launch.checkState, 1);
  EXPECT_EQ(launch.cmdLineFormatted, L"C:\\Program Files\\Custom Tools\\rec.exe launch ZQENDDLGCHECKBOXSTATE");

  // Phase 1 tells the page about each program, and the page's thread goes
  // on handling its messages while a program runs.
  RecordingPage page;
  WriteMachineFile("drive_c/standins/rec.sleep", "400");
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PostMessageW(page.window, WM_APP, 0, 0);
  });
  EXPECT_EQ(D().CustomExecute(1, &page), 0);
  poster.join();
  EXPECT_EQ(RecordingPage::Seen(), (std::vector<std::wstring>{L"start Second", L"posted", L"end"}));
  std::remove(MachinePath("drive_c/standins/rec.sleep").c_str());

  // With a page the entries that need one run; the box's state is put in.
  D().CustomExecute(2, &page);
  EXPECT_EQ(Calls(), "second 1 published empty");
  EXPECT_NE(RawCalls().find("rec.exe\" launch 1\n"), std::string::npos);
  // Unticked, the box's program stays out.
  D().GetCustomExecuteList().front().checkState = 2;
  D().CustomExecute(2, &page);
  EXPECT_EQ(Calls(), "second 1 published empty published empty");
}

TEST_F(CustomExecuteTest, TheEndPagesQuestionsAboutTheList) {
  Load("[EndDialog]\nEndExecute=ce_second\nCheckboxText=100;LaunchExe,ce_launch\n\n");
  Populate(L"end");  // Launch (ticked, phase 2), Second (phase 1), Empty (phase 2)
  EXPECT_TRUE(D().HasCheckBoxCustomExecutes());
  EXPECT_EQ(D().CountPreEndDialogCustomExecutes(), 1);
  EXPECT_EQ(D().CountPostEndDialogCustomExecutes(false), 2);
  EXPECT_TRUE(D().HasPostEndDialogCustomExecuteWithoutCheckBox());
  D().UncheckFirstCheckedCustomExecute();
  EXPECT_EQ(D().GetCustomExecuteList().front().checkState, 2);
  EXPECT_EQ(D().CountPostEndDialogCustomExecutes(false), 1);
  EXPECT_EQ(D().CountPostEndDialogCustomExecutes(true), 2);
  D().UncheckFirstCheckedCustomExecute();  // none left ticked: nothing changes
  EXPECT_EQ(D().CountPostEndDialogCustomExecutes(true), 2);
  EXPECT_TRUE(D().HasCheckBoxCustomExecutes());
  // An entry without a window of its own is no reason to stay on the page.
  D().GetCustomExecuteList().back().hasNoUI = true;
  EXPECT_FALSE(D().HasPostEndDialogCustomExecuteWithoutCheckBox());
}

TEST_F(CustomExecuteTest, AnUntickedDefaultLeavesTheBoxsProgramOut) {
  Load("[EndDialog]\nCheckboxText=100;LaunchExe,ce_launch\nCheckboxDefaultState=0\n\n");
  Populate(L"end");
  EXPECT_EQ(D().GetCustomExecuteList().front().checkState, 2);
  RecordingPage page;
  D().CustomExecute(2, &page);
  EXPECT_EQ(Calls(), "empty");
}

}  // namespace
