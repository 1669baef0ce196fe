// The install driver on a distribution of three real parts over two
// volumes: a pending restart, the page's answers to a failure (retry, go
// on, stop), a user exit, the guard around Windows Installer's interface
// level and the merge of result codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/install_driver.h"
#include "engine_fixture.h"
#include "win/msi.h"

namespace {

// Product codes of the three parts. The tests look up the installed state by them, independently
// of what the driver reports.
constexpr const wchar_t* kAlpha = L"{D0000000-0000-4000-8000-0000000000A1}";
constexpr const wchar_t* kBeta = L"{D0000000-0000-4000-8000-0000000000B1}";
constexpr const wchar_t* kGamma = L"{D0000000-0000-4000-8000-0000000000C1}";

// Only the default state counts as installed. A product that is unknown, absent or merely
// advertised gives another state and so reads as false.
bool Installed(const wchar_t* productCode) { return MsiQueryProductStateW(productCode) == INSTALLSTATE_DEFAULT; }

// The progress page's window: answers WM_USER+3 from a script, WM_USER+8
// with 1, and records both. `beforeAnswer` runs before each WM_USER+3 answer.
struct Page : engine::IInstallPage {
  // The window procedure captures nothing, so it can serve as a plain function pointer and finds
  // its Page through the window's user data. Messages sent while the window is being created
  // arrive before that pointer is set, which is why both branches test `page` first and otherwise
  // fall through to the default procedure.
  Page() {
    WNDCLASSW type = {};
    type.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
      Page* page = reinterpret_cast<Page*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (page && message == engine::kInstallFailedMessage) {
        auto* info = reinterpret_cast<engine::InstallFailureInfo*>(l);
        // The result code travels in WPARAM and the failure details in LPARAM, so a failed Gamma
        // is recorded as "failed Gamma 1603".
        page->seen.push_back(L"failed " + std::wstring(info->name) + L" " + std::to_wstring(static_cast<int>(w)));
        // This runs before the answer is returned, while the driver still waits in the message. A
        // test can thus change the machine between a failure and the retry.
        if (page->beforeAnswer) page->beforeAnswer();
        // Answers are used up front to back; once the script is empty, further failures are
        // answered with 1.
        const int answer = page->answers.empty() ? 1 : page->answers.front();
        if (!page->answers.empty()) page->answers.erase(page->answers.begin());
        return answer;
      }
      if (page && message == engine::kUserExitMessage) {
        page->seen.push_back(L"exit " + std::wstring(reinterpret_cast<const wchar_t*>(l)));
        return 1;
      }
      return DefWindowProcW(window, message, w, l);
    };
    type.lpszClassName = L"DriverTestPage";
    // Later Pages register the same class again. That call fails and its result is ignored, which
    // does no harm because the procedure of the first registration holds no state of a particular
    // Page.
    RegisterClassW(&type);
    window = CreateWindowExW(0, L"DriverTestPage", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // The messages that destruction sends still reach the procedure, and they find the members alive
  // because this body runs before the members are destroyed.
  ~Page() override { DestroyWindow(window); }
  HWND GetWindow() const override { return window; }
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  int GetEndCheckboxState() const override { return -1; }

  HWND window = nullptr;
  std::vector<int> answers;
  // One line per recorded message, in order of arrival: "failed <name> <code>" or "exit <name>".
  std::vector<std::wstring> seen;
  std::function<void()> beforeAnswer;
};

class DriverTest : public tests::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    namespace fs = std::filesystem;
    fs::create_directories(MachinePath("media"));
    // Both volumes are copied side by side under media, though only the path of Vol1 is given to
    // Load below.
    for (const char* volume : {"Vol1", "Vol2"})
      fs::copy(fs::path(ENGINE_FIXTURE_DIR) / "driver" / volume, MachinePath(std::string("media/") + volume),
               fs::copy_options::recursive);
    host = std::make_unique<engine::EngineHost>();
    host->engineApplication.logFile = L"C:\\driver.log";
    host->distribution.SetInstallHost(&install);
    try {
      host->Load(plat::WindowsPathFromLinux(MachinePath("media/Vol1")).c_str(), nullptr);
      host->distribution.Initialize(nullptr, nullptr);
    } catch (ZQInstallerError::IInstallerError& error) {
      // FAIL leaves SetUp at once and shows the engine's own report instead of an unexplained
      // exception.
      FAIL() << plat::ToUtf8(error.GetReport());
    }
  }
  void TearDown() override {
    // The distribution has to go before the base class tears down the machine it was loaded from.
    host.reset();
    EngineFixture::TearDown();
  }
  CDistribution& D() { return host->distribution; }
  // The file is rewritten as a whole, so an empty string removes earlier faults. A line names a
  // package, an action and the code to fail with.
  void Faults(const std::string& lines) { WriteMachineFile("installer/faults.ini", lines); }
  int InstallWithPage(Page& page) { return D().Install(&page, nullptr, 0, nullptr); }

  // The distribution works with a pointer to this object. Declaring it before `host` means it is
  // destroyed after it, even if TearDown did not run.
  engine::DefaultInstallHost install;
  std::unique_ptr<engine::EngineHost> host;
};

TEST_F(DriverTest, APendingRestartMakesASuccessfulRun3010) {
  // The three packages succeed, so the flag on the host is what turns the result from 0 into 3010.
  install.rebootNeeded = true;
  EXPECT_EQ(D().Install(), 3010);
  for (const wchar_t* product : {kAlpha, kBeta, kGamma}) EXPECT_TRUE(Installed(product));
  // The host gets the final code as text, and it must agree with the number that Install returns.
  EXPECT_EQ(install.returnCode, L"3010");
  EXPECT_TRUE(install.endTimeSet);
  // After a complete run the volume stays at the last one used, while the current part is reset to
  // null.
  EXPECT_EQ(D().GetCurrentVolume(), 2);
  EXPECT_EQ(D().GetCurrentPart(), nullptr);
}

// Gamma installs first; its failure is put to the page.
TEST_F(DriverTest, ThePagesAnswerToAFailureRetriesGoesOnOrStops) {
  // Because Gamma comes first, Alpha's state shows whether the run went on after the failure. A
  // successful retry must give 0, so the 1603 of the first attempt may not stay in the merged
  // result; going on or stopping both keep 1603.
  const struct Case {
    const char* name;
    std::vector<int> answers;
    bool clearFaultBeforeAnswer;  // the retry then succeeds
    int result;
    bool alphaInstalled;
  } cases[] = {
      {"retry, then success leaves no trace", {engine::kAnswerRetry}, true, 0, true},
      {"ok goes on", {engine::kAnswerOk}, false, 1603, true},
      {"cancel stops", {IDCANCEL}, false, 1603, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh machine, since the previous one leaves products and faults behind.
    // Tearing down first keeps the calls paired with the SetUp before the test body and the
    // TearDown after it.
    TearDown();
    SetUp();
    Faults("gamma.msi = InstallFiles, 1603\n");
    Page page;
    page.answers = c.answers;
    if (c.clearFaultBeforeAnswer) page.beforeAnswer = [this] { Faults(""); };
    EXPECT_EQ(InstallWithPage(page), c.result);
    ASSERT_FALSE(page.seen.empty());
    EXPECT_EQ(page.seen[0], L"failed Gamma 1603");
    // The page is asked once per case: the retry succeeds, and neither going on nor stopping leads
    // to a second question.
    EXPECT_EQ(page.seen.size(), 1u);
    EXPECT_EQ(Installed(kGamma), c.result == 0);
    EXPECT_EQ(Installed(kAlpha), c.alphaInstalled);
  }
}

TEST_F(DriverTest, AUserExitAsksThePageStopsAndDropsTheCustomExecutes) {
  // The parts run in the order Gamma, Alpha, Beta. A user exit in the middle one therefore shows
  // both sides: Gamma stays installed and Beta is never reached.
  Faults("alpha.msi = InstallFiles, 1602\n");
  Page page;
  EXPECT_EQ(InstallWithPage(page), 1602);
  // 1602 arrives as the exit message alone; no failure message is sent for it.
  EXPECT_EQ(page.seen, std::vector<std::wstring>{L"exit Alpha"});
  EXPECT_TRUE(Installed(kGamma));
  EXPECT_FALSE(Installed(kBeta));
  EXPECT_TRUE(D().GetCustomExecuteList().empty());
}

TEST(MsiUiLevelGuardTest, SetsTheLevelAndHandlerForOnePackageAndPutsThemBack) {
  auto handler = [](LPVOID, UINT, LPCWSTR) -> int { return 0; };
  // The level starts at full, so that modes 0, 1 and 2 make a visible change that the guard has to
  // undo.
  const INSTALLUILEVEL before = MsiSetInternalUI(INSTALLUILEVEL_FULL, nullptr);
  const struct {
    int mode;
    INSTALLUILEVEL during;
    bool external;
  } cases[] = {{0, INSTALLUILEVEL_NONE, false},
               {1, INSTALLUILEVEL_BASIC, false},
               {2, INSTALLUILEVEL_NONE, true},
               {7, INSTALLUILEVEL_FULL, false}};
  // Mode 2 is the one case with an external handler, and it silences the internal interface at the
  // same time. Mode 7 keeps the full level.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    engine::InstallUiContext context{handler, 0x7FDF, nullptr, nullptr};
    {
      engine::MsiUiLevelGuard guard(c.mode, &context);
      // Passing the no-change level only reads the current one.
      const INSTALLUILEVEL now = MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr);
      // The low four bits hold the level itself; the mask drops modifier flags that may be
      // combined with it.
      EXPECT_EQ(now & 0xF, c.during);
      // There is no plain query for the handler: this call returns the current one and removes it.
      // It is put back below so that the guard ends in the state it set up.
      const INSTALLUI_HANDLERW current = MsiSetExternalUIW(nullptr, 0, nullptr);
      EXPECT_EQ(current != nullptr, c.external);
      if (current) MsiSetExternalUIW(current, 0x7FDF, nullptr);
    }
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr) & 0xF, INSTALLUILEVEL_FULL);
    EXPECT_EQ(MsiSetExternalUIW(nullptr, 0, nullptr), nullptr);
  }
  // The level belongs to the whole process, so later tests would otherwise inherit the full one.
  MsiSetInternalUI(before, nullptr);
}

TEST(MergeResultCodeTest, KeepsTheMoreSevereCode) {
  // Severity does not follow the numbers: 1641 outranks 3010, 1602 outranks both, 1603 outranks
  // 1602, and -1 outranks 1603. Several pairs have the weaker code first and others the stronger,
  // so neither "first wins" nor "last wins" would pass.
  const struct {
    int first, second, merged;
  } cases[] = {{0, 3010, 3010}, {3010, 0, 3010},   {1641, 3010, 1641}, {3010, 1602, 1602},
               {1602, 1641, 1602}, {1603, 1618, 1603}, {1602, 1603, 1603}, {-1, 1603, -1}};
  for (const auto& c : cases) {
    // Starting from 0 means that the first merge must also replace plain success with the given
    // code.
    int accumulated = 0;
    engine::MergeResultCode(&accumulated, c.first);
    engine::MergeResultCode(&accumulated, c.second);
    EXPECT_EQ(accumulated, c.merged) << c.first << " then " << c.second;
  }
}

}  // namespace
