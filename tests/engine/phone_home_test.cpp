// The update-notification check over stand-in notification libraries whose
// answers a script in the machine folder gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support_test.h"

namespace tests {
namespace {

constexpr char kLibFolder[] = "drive_c/Program Files (x86)/Tervain/Updates";
constexpr char kCoreFolder[] = "drive_c/Program Files/Tervain/Notifications";
// The same folder as kCoreFolder, spelled as the bootstrap reports it; change both together, or
// the script names a folder without a library.
constexpr char kCoreWindows[] = "C:\\Program Files\\Tervain\\Notifications";

class PhoneHomeTest : public EngineSupportTest {
 protected:
  void SetUp() override {
    EngineSupportTest::SetUp();
    Distribution("[PhoneHome]\nLibPath=C:\\Program Files (x86)\\Tervain\\Updates\n");
    Library(ALERTUPDATES_STANDIN, kLibFolder, "alertupdates.dll");
    Library(ALERTCORE_STANDIN, kLibFolder, "alertcore.dll");
    Library(nullptr, kLibFolder, "ZeqifSystemUtility.dll");
    // alertcore.dll stands in both folders: this copy serves the path the bootstrap reports, the
    // other one the configured LibPath when no bootstrap loads.
    Library(ALERTCORE_STANDIN, kCoreFolder, "alertcore.dll");
  }
  // A library in a folder that only its owner (the administrator running
  // the tests) can write; an empty file without `built`.
  void Library(const char* built, const std::string& folder, const char* name) const {
    WriteMachineFile(folder + "/" + name, built ? ReadFile(built) : "");
    // Takes write access from group and others on the parents too: drive_c, then drive_c/Program
    // Files, and so on. The loop ends at the last slash, so the folder itself needs its own chmod
    // below.
    for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at + 1))
      chmod(MachinePath(folder.substr(0, at)).c_str(), 0755);
    chmod(MachinePath(folder).c_str(), 0755);
    chmod(MachinePath(folder + "/" + name).c_str(), 0644);
  }
  // Puts a usable updates.path ahead of the given lines, so a test that needs another path writes
  // phonehome.script itself.
  void Script(const std::string& lines) const {
    WriteMachineFile("phonehome.script", std::string("updates.path=") + kCoreWindows + "\n" + lines);
  }
  // Empty when no library recorded a call, which lets a test search for a name and expect npos
  // without checking for the file first.
  std::string Calls() const { return MachineFileExists("phonehome.calls") ? ReadMachineFile("phonehome.calls") : ""; }
  // The page messages the child printed, in order ("32 0;30 0;31 0").
  static std::string PageMessages(const std::string& out) {
    std::string messages;
    // Skips the five characters of "PAGE " and copies up to the line end, so "PAGE 32 0\nPAGE 31
    // 0\n" gives "32 0;31 0".
    for (size_t at = out.find("PAGE "); at != std::string::npos; at = out.find("PAGE ", at + 1))
      messages += (messages.empty() ? "" : ";") + out.substr(at + 5, out.find('\n', at) - at - 5);
    return messages;
  }
};

TEST_F(PhoneHomeTest, NotificationsAreGroupedOnceAndACriticalWarningStopsASilentRun) {
  // Fields are product, id, severity, title and link. Groups run from the gravest down, so
  // severity 3 lands in group 0 and severity 0 in group 3. Of these six notices, the second falls
  // to its repeated id, the third to its repeated title and the last to its severity, which leaves
  // 101, 104 and 103 and groups=0,1,1,1.
  Script(
      "notice=P1|101|2|Critical one|https://example.com/101\n"
      "notice=P2|101|2|Critical one|\n"  // the same id for another product
      "notice=P2|102|1|CRITICAL one|\n"  // the same title in other case
      "notice=P2|103|0|An alert|\n"
      "notice=DIST|104|1|A warning|https://example.com/104\n"
      "notice=DIST|105|7|Of no severity|\n");
  std::string out = Run("phonehome", {"--product", "P1/1.0", "--product", "P2/2.0", "/q"});
  EXPECT_EQ(Result(out), "-1 status=0 found=1 critical=1 fatal=0 allowed=0 groups=0,1,1,1") << out;
  EXPECT_NE(out.find("LOG 4| Notification Update feature (PhoneHome) check completed successfully. 3 notifications "
                     "found. "),
            std::string::npos);
  // The log goes by severity, not by script order: 104 precedes 103 though it comes later in the
  // script. A notice without a link gets no "For more information" line.
  EXPECT_NE(out.find("LOG 4| \nCRITICAL WARNING: Critical one\nBody of 101\nFor more information, visit: "
                     "https://example.com/101\n\nWarning: A warning\nBody of 104\nFor more information, visit: "
                     "https://example.com/104\n\nAlert: An alert\nBody of 103\n\n"),
            std::string::npos)
      << out;
  const std::string calls = Calls();
  // What the libraries were told: the silent option 4, the products in
  // order, the distribution with its version and languages.
  EXPECT_NE(calls.find("alertupdates WsOpen2 Zeqif 0.0.0.0 OSTRAINSTALLER 0.0.0.0 1033 4\n"), std::string::npos)
      << calls;
  EXPECT_NE(calls.find("alertcore WsPhoneHomeOpen2 Zeqif 0.0.0.0 {D15C0000-0000-4000-8000-000000000001} 101 "
                       "OSTRAINSTALLER 0.0.0.0 1033 4\n"),
            std::string::npos);
  // One search string across two lines, so it also proves the order and that no other call comes
  // between them.
  EXPECT_NE(calls.find("SetInstallingProduct P1 1.0\nalertcore SetInstallingProduct P2 2.0\n"), std::string::npos);
  EXPECT_NE(calls.find("SetInstallingDistribution {D15C0000-0000-4000-8000-000000000001} 2.1.0.5 1033\n"),
            std::string::npos);
  EXPECT_NE(calls.find("alertupdates WsClose 7\n"), std::string::npos);
  EXPECT_NE(calls.find("alertcore WsPhoneHomeClose 42\n"), std::string::npos);

  // Confirmed on the command line, the run goes on.
  out = Run("phonehome", {"--product", "P1/1.0", "/q", "/confirmCriticalWarnings"});
  // The script still holds the critical notice; the confirmation switch is what turns -1 into 0.
  // The rest of the line is not compared.
  EXPECT_EQ(Result(out).substr(0, 2), "0 ") << out;
}

TEST_F(PhoneHomeTest, AFatalConditionStopsEvenAConfirmedRun) {
  Script("notice=DIST|9|3|Cannot go on|\n");
  const std::string out = Run("phonehome", {"/q", "/confirmCriticalWarnings"});
  // Severity 3 counts as fatal and not as critical, so confirming critical warnings has no effect
  // on it.
  EXPECT_EQ(Result(out), "-1 status=0 found=1 critical=0 fatal=1 allowed=0 groups=1,0,0,0");
  EXPECT_NE(out.find("FATAL CONDITION - INSTALLATION CANNOT CONTINUE: Cannot go on\n"), std::string::npos);

  // Nothing found: one line, and the wizard's option 0.
  TearDown();
  SetUp();
  Script("");
  const std::string none = Run("phonehome", {"--page"});
  EXPECT_EQ(Result(none), "0 status=0 found=0 critical=0 fatal=0 allowed=0 groups=0,0,0,0");
  EXPECT_NE(none.find("check completed successfully. No new notifications found. "), std::string::npos);
  EXPECT_EQ(PageMessages(none), "32 0;30 0;31 0");
  EXPECT_NE(Calls().find(" 1033 0\n"), std::string::npos);
}

TEST_F(PhoneHomeTest, ACancelDuringAPollCancelsAndClosesTheLibrarysOperation) {
  // The child cancels once it sees a poll in phonehome.calls, so the polling has to last until
  // then for the cancel to meet a running check.
  Script("core.polls=-1\n");
  std::string out = Run("phonehome", {"--product", "P1/1.0", "--page", "--cancel"});
  // A cancelled check does not stop the run, and it leaves allowed=1, where a completed one leaves
  // 0.
  EXPECT_EQ(Result(out), "0 status=1 found=0 critical=0 fatal=0 allowed=1 groups=0,0,0,0") << out;
  std::string calls = Calls();
  // The close must directly follow the cancel, and no message counts may be asked for afterwards.
  const size_t cancel = calls.find("alertcore CancelGetNotifications\nalertcore WsPhoneHomeClose 42\n");
  EXPECT_NE(cancel, std::string::npos) << calls;
  EXPECT_EQ(calls.find("GetProductMessageCount"), std::string::npos);
  // No message 30, which carries the status code: a cancelled check reports no status to the page.
  EXPECT_EQ(PageMessages(out), "32 0;31 0");
  EXPECT_NE(out.find("Notification Update check cancelled. "), std::string::npos);

  // While the bootstrap polls: no call of the notification library at all.
  TearDown();
  SetUp();
  Script("updates.polls=-1\n");
  out = Run("phonehome", {"--page", "--cancel"});
  calls = Calls();
  EXPECT_NE(calls.find("alertupdates WsCancelPhoneHomeUpdate\nalertupdates WsClose 7\n"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("alertcore"), std::string::npos);
  EXPECT_EQ(PageMessages(out), "32 0;31 0");
}

TEST_F(PhoneHomeTest, FailuresReachThePageAndTheLogAndTheSessionIsClosed) {
  // Bootstrap and notification library each fail once at the ping and once by status. The scripted
  // code comes back as the value of page message 30, and the library that failed must still be
  // closed.
  struct Case {
    const char* script;
    const char* page;
    const char* logged;
    const char* closed;  // the close call the failure still makes
  } cases[] = {
      {"updates.ping=3\n", "32 0;30 3;31 0", "BootStrapper error 3 on PingServer. Notification check cancelled.",
       "alertupdates WsClose 7"},
      {"updates.status=6\n", "32 0;30 6;31 0", "BootStrapper error 6. Notification check cancelled.",
       "alertupdates WsClose 7"},
      {"core.ping=3\n", "32 0;30 3;31 0", "PhoneHome error 3 on PingServer. Notification check cancelled.",
       "alertcore WsPhoneHomeClose 42"},
      {"core.status=4\n", "32 0;30 4;31 0", "An error occurred on the notification server.",
       "alertcore WsPhoneHomeClose 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // TearDown comes first because gtest has already called SetUp; the last SetUp is matched by
    // gtest's own TearDown.
    TearDown();
    SetUp();
    Script(c.script);
    const std::string out = Run("phonehome", {"--page"});
    EXPECT_EQ(PageMessages(out), c.page) << out;
    EXPECT_NE(out.find(c.logged), std::string::npos) << out;
    EXPECT_NE(Calls().find(c.closed), std::string::npos) << Calls();
    // A failed check never holds up the installation in these cases.
    EXPECT_EQ(Result(out).substr(0, 2), "0 ");
  }
}

TEST_F(PhoneHomeTest, TheBootstrapsFolderAndErrorText) {
  // Without a folder, message 31 precedes the error, the reverse of the refused folder's order.
  // Error text travels in message 33 and replaces message 30.
  struct Case {
    const char* script;
    const char* page;
    const char* logged;
  } cases[] = {
      // No folder and no text: the page shows its error view (4).
      {"updates.path=\n", "32 0;31 0;30 4", "BootStrapper error message: \n"},
      {"updates.path=\nupdates.error=Update service unavailable\n", "32 0;31 0;33 Update service unavailable",
       "BootStrapper error message: Update service unavailable\n"},
      // A folder that anyone may write is never loaded from.
      {"updates.path=C:\\Users\\Public\n", "32 0;30 5;31 0", "failed to load dll. Disabling feature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TearDown();
    SetUp();
    // A loadable library really stands there, so the refusal cannot come from a missing file. It
    // bypasses Library, which would remove the write access of others.
    WriteMachineFile("drive_c/Users/Public/alertcore.dll", ReadFile(ALERTCORE_STANDIN));
    WriteMachineFile("phonehome.script", c.script);
    const std::string out = Run("phonehome", {"--page"});
    EXPECT_EQ(PageMessages(out), c.page) << out;
    EXPECT_NE(out.find(c.logged), std::string::npos) << out;
    EXPECT_EQ(Calls().find("alertcore "), std::string::npos);
  }
}

TEST_F(PhoneHomeTest, WithoutABootstrapTheConfiguredFolderServes) {
  // An alertupdates.dll that does not load.
  Library(nullptr, kLibFolder, "alertupdates.dll");
  // The script still names kCoreFolder, but with no bootstrap to report it, the copy in LibPath
  // answers. A single alert, severity 0, lets the silent run go on.
  Script("notice=DIST|1|0|Hello|\n");
  const std::string out = Run("phonehome", {"/q"});
  EXPECT_EQ(Result(out), "0 status=0 found=1 critical=0 fatal=0 allowed=0 groups=0,0,0,1") << out;
  EXPECT_EQ(Calls().find("alertupdates"), std::string::npos);
}

}  // namespace
}  // namespace tests
