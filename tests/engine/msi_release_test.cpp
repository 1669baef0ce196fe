// The Windows Installer release before child installers: the library let go
// and the stand-in MSIServer service stopped, with the stop's retries.
#include <gtest/gtest.h>

#include "msi/msi_api.h"
#include "support_test.h"

namespace tests {
namespace {

constexpr char kXp[] = "[Windows]\nVersion=5.1.2600\nArchitecture=x86\n";

class MsiReleaseTest : public EngineSupportTest {
 protected:
  void RunningService() const { WriteMachineFile("services/MSIServer", "running\n"); }
  // The service's record of stop requests, one answer each.
  std::vector<std::string> StopCalls() const {
    std::vector<std::string> calls;
    if (!MachineFileExists("services/MSIServer.log")) return calls;
    const std::string log = ReadMachineFile("services/MSIServer.log");
    for (size_t at = log.find("ControlService STOP "); at != std::string::npos;
         at = log.find("ControlService STOP ", at + 1))
      calls.push_back(log.substr(at + 20, log.find('\n', at) - at - 20));
    return calls;
  }
};

TEST_F(MsiReleaseTest, FromWindows6NothingIsReleased) {
  RunningService();
  const std::string out = Run("release", {"--use-msi"});
  EXPECT_EQ(Result(out), "0");
  EXPECT_TRUE(StopCalls().empty());
  EXPECT_TRUE(MachineFileExists("services/MSIServer"));
}

TEST_F(MsiReleaseTest, OnWindowsXpTheLibraryIsUnloadedAndTheServiceStopped) {
  SetMachineIni(kXp);
  RunningService();
  const std::string out = Run("release", {"--use-msi"});
  EXPECT_EQ(Result(out), "0");
  EXPECT_NE(out.find("rebound=1"), std::string::npos) << out;
  EXPECT_EQ(StopCalls(), std::vector<std::string>{"0"});
  EXPECT_FALSE(MachineFileExists("services/MSIServer"));

  // Never loaded: only the service is stopped (here: it is not running).
  EXPECT_EQ(Result(Run("release")), "0");
  EXPECT_EQ(StopCalls(), (std::vector<std::string>{"0", "1062", "1062"}));
}

TEST_F(MsiReleaseTest, WithoutAdministratorRightsTheServiceIsLeftAlone) {
  SetMachineIni(std::string(kXp) + "[User]\nAdmin=0\nElevated=0\n");
  RunningService();
  const std::string out = Run("release", {"--use-msi"});
  EXPECT_EQ(Result(out), "0");
  EXPECT_NE(out.find("rebound=1"), std::string::npos);
  EXPECT_TRUE(StopCalls().empty());
  EXPECT_TRUE(MachineFileExists("services/MSIServer"));
}

TEST_F(MsiReleaseTest, StopAnswersAreRetriedByTheirKind) {
  struct Case {
    const char* answers;
    const char* result;  // the start of the result line
    std::vector<std::string> calls;
    bool loggedFailure;
  } cases[] = {
      // Start pending: asked again while it lasts.
      {"1061/2,1061/2,ok", "0", {"1061", "1061", "0"}, false},
      // Stop pending, a time-out, an invalid control, not active: once more.
      {"1061/3,ok", "0", {"1061", "0"}, false},
      {"1061/3,1061/3,ok", "0", {"1061", "1061"}, true},
      {"1053,1052,ok", "0", {"1053", "1052"}, true},
      {"1062,ok", "0", {"1062", "0"}, false},
      // Running, paused or stopped, and any other error: refused at once.
      {"1061/4,ok", "12006 The MSIServer service failed to shutdown.\nReason: ", {"1061"}, false},
      {"1061/7", "12006 ", {"1061"}, false},
      {"5,ok", "12006 ", {"5"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    TearDown();
    SetUp();
    SetMachineIni(std::string(kXp) + "[Service MSIServer]\nStopAnswers=" + c.answers + "\n");
    RunningService();
    const std::string out = Run("release");
    EXPECT_EQ(Result(out).rfind(c.result, 0), 0u) << out;
    EXPECT_EQ(StopCalls(), c.calls);
    // A second failure is reported, never passed off as a stop.
    EXPECT_EQ(out.find("The MSIServer service did not stop") != std::string::npos, c.loggedFailure) << out;
  }
}

TEST_F(MsiReleaseTest, TheRefusalCarriesTheSystemsText) {
  SetMachineIni(std::string(kXp) + "[Service MSIServer]\nStopAnswers=1061/4\n");
  RunningService();
  const std::string out = Run("release");
  const std::string result = Result(out);
  const std::string reason = "Reason: ";
  const size_t at = result.find(reason);
  ASSERT_NE(at, std::string::npos) << out;
  // %4 is the system's message for 1061, not the number.
  EXPECT_GT(result.find('\n', at) - at - reason.size(), 10u) << result;
  EXPECT_EQ(result.find("1061"), std::string::npos);
}

TEST(MsiUnload, TheLibraryIsUnloadedOnlyByTheNameItIsBoundUnder) {
  const MSIHANDLE first = MsiApi::CreateRecord(1);
  ASSERT_NE(first, 0u);
  MsiApi::CloseHandle(first);
  // Compared byte for byte, as the late-binding helper does.
  EXPECT_FALSE(MsiApi::UnloadLibrary("MSI.DLL"));
  EXPECT_FALSE(MsiApi::UnloadLibrary("C:\\Windows\\System32\\msi.dll"));
  EXPECT_FALSE(MsiApi::UnloadLibrary(nullptr));
  EXPECT_TRUE(MsiApi::UnloadLibrary("msi.dll"));
  EXPECT_TRUE(MsiApi::UnloadLibrary("msi.dll"));  // nothing left to free
  const MSIHANDLE record = MsiApi::CreateRecord(2);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(MsiApi::RecordGetFieldCount(record), 2u);
  MsiApi::CloseHandle(record);
}

}  // namespace
}  // namespace tests
