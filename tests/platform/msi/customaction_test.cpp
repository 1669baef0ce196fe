#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "app/utf16_file.h"
#include "support/child.h"
#include "support/machine_snapshot.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

const wchar_t kProduct[] = L"{5A1B2C3D-0000-4000-8000-000000000031}";
const char kProg[] = "drive_c/Program Files/CA/prog.exe";

struct Seen {
  std::vector<std::pair<UINT, std::wstring>> messages;  // errors and fatal exits
};

int WINAPI Record(LPVOID context, UINT type, LPCWSTR message) {
  UINT kind = type & 0xff000000;
  if (kind == INSTALLMESSAGE_ERROR || kind == INSTALLMESSAGE_FATALEXIT)
    static_cast<Seen*>(context)->messages.emplace_back(kind, message ? message : L"");
  return kind == INSTALLMESSAGE_ERROR ? IDOK : 0;
}

class MsiCustomActionTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    WriteMachineFile("drive_c/pkg/ca.msi", tests::ReadFile(std::string(CA_FIXTURE_DIR) + "/ca.msi"));
    log_ = Root() + "/ca.log";
    setenv("CA_LOG", log_.c_str(), 1);
    MsiSetExternalUIW(Record, INSTALLLOGMODE_ERROR | INSTALLLOGMODE_FATALEXIT, &seen_);
  }
  void TearDown() override {
    MsiSetExternalUIW(nullptr, 0, nullptr);
    unsetenv("CA_LOG");
    tests::MachineTest::TearDown();
  }
  // The lines the package's library and program wrote since the last call,
  // a working folder shown only where it is the installed one.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    std::istringstream in(tests::ReadFile(log_));
    std::string line;
    while (std::getline(in, line)) {
      size_t cwd = line.find(" cwd=");
      if (cwd != std::string::npos) {
        bool installed = line.compare(line.size() - 16, 16, "Program Files/CA") == 0;
        line = line.substr(0, cwd) + (installed ? " cwd=CA" : "");
      }
      out.push_back(line);
    }
    unlink(log_.c_str());
    return out;
  }
  // Files in the machine's temporary folder.
  int TempFiles() {
    wchar_t temp[MAX_PATH] = {};
    std::string dir;
    if (!GetTempPathW(MAX_PATH, temp) || !plat::MapPath(temp, dir)) return -1;
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }
  Seen seen_;
  std::string log_;
};

const std::string kP = "product={5A1B2C3D-0000-4000-8000-000000000031} sid=yes";
const std::string kDir = "C:\\Program Files\\CA\\";
// A line of the library for an immediate action.
std::string Immediate(const char* entry) {
  return std::string(entry) + " data= " + kP + " dir=" + kDir + " mode=immediate";
}

TEST_F(MsiCustomActionTest, EachTypeRunsAndAnswersAsWindowsReadsIt) {
  struct Case {
    const char* name;
    const wchar_t* cmd;
    UINT result;
    std::vector<std::string> calls;
    const wchar_t* error;  // a text the error message carries, or null for none
    bool installed;
  } cases[] = {
      {"libraries, in the package and installed",
       L"CASE=dll",
       ERROR_SUCCESS,
       {Immediate("record"), Immediate("record")},
       nullptr,
       true},
      {"library fails", L"CASE=dllfail", ERROR_INSTALL_FAILURE, {Immediate("fail")}, nullptr, false},
      {"failure ignored", L"CASE=dllignore", ERROR_SUCCESS, {Immediate("fail")}, nullptr, true},
      {"skip the rest", L"CASE=skip", ERROR_SUCCESS, {Immediate("skip")}, nullptr, false},
      {"user exit", L"CASE=userexit", ERROR_INSTALL_USEREXIT, {Immediate("userexit")}, nullptr, false},
      {"not called", L"CASE=notcalled", ERROR_SUCCESS, {Immediate("notcalled")}, nullptr, true},
      {"another code", L"CASE=other", ERROR_INSTALL_FAILURE, {Immediate("other")}, nullptr, false},
      {"no such entry", L"CASE=noentry", ERROR_INSTALL_FAILURE, {}, L"Error 1723. ", false},
      {"programs",
       L"CASE=exe",
       ERROR_SUCCESS,
       {"program [one] [two words] [1.0.0]", "program [installed] [1.0.0]", "program [byprop]",
        "program [indir] cwd=CA"},
       nullptr,
       true},
      {"program fails", L"CASE=exefail", ERROR_INSTALL_FAILURE, {"program [exit=3]"}, L"Error 1722. ", false},
      {"program failure ignored", L"CASE=exeignore", ERROR_SUCCESS, {"program [exit=4]"}, nullptr, true},
      // An asynchronous program's result is read at the end.
      {"asynchronous program fails",
       L"CASE=async",
       ERROR_INSTALL_FAILURE,
       {"program [exit=5]"},
       L"Error 1722. ",
       false},
      {"error text", L"CASE=error", ERROR_INSTALL_FAILURE, {}, L"Stopped by Custom Actions.", false},
      {"error number",
       L"CASE=errornumber",
       ERROR_INSTALL_FAILURE,
       {},
       L"Error 25000. The package stops: Custom Actions.",
       false},
      {"VBScript", L"CASE=vbscript", ERROR_INSTALL_FAILURE, {}, L"Error 2738. ", false},
      {"JScript", L"CASE=jscript", ERROR_INSTALL_FAILURE, {}, L"Error 2739. ", false},
      {"deferred outside the script", L"CASE=early", ERROR_INSTALL_FAILURE, {}, L"Error 2762. ", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.messages.clear();
    EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\ca.msi", c.cmd), c.result);
    EXPECT_EQ(Calls(), c.calls);
    std::vector<std::wstring> errors, fatal;
    for (auto& [kind, text] : seen_.messages) (kind == INSTALLMESSAGE_ERROR ? errors : fatal).push_back(text);
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.error), std::wstring::npos) << plat::ToUtf8(errors[0]);
    } else {
      EXPECT_TRUE(errors.empty()) << plat::ToUtf8(errors[0]);
    }
    // A failure ends with 1603's fatal exit; a cancel does not.
    if (c.result == ERROR_INSTALL_FAILURE) {
      ASSERT_EQ(fatal.size(), 1u);
      EXPECT_EQ(fatal[0], L"Error 1603. Fatal error during installation.");
    } else {
      EXPECT_TRUE(fatal.empty());
    }
    EXPECT_EQ(MsiQueryProductStateW(kProduct), c.installed ? INSTALLSTATE_DEFAULT : INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MachineFileExists(kProg), c.installed);
    EXPECT_EQ(TempFiles(), 0) << "the Binary table's programs and libraries are taken away";
    if (c.installed) {
      ASSERT_EQ(MsiConfigureProductW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), ERROR_SUCCESS);
      EXPECT_TRUE(Calls().empty());
    }
  }
}

// A program started without waiting: the installation goes on at once.
TEST_F(MsiCustomActionTest, ProgramStartedWithoutWaiting) {
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\ca.msi", L"CASE=nowait"), ERROR_SUCCESS);
  std::vector<std::string> calls;
  for (int i = 0; i < 200 && calls.empty(); ++i) {
    usleep(50000);
    calls = Calls();
  }
  EXPECT_EQ(calls, std::vector<std::string>{"program [nowait]"});
  ASSERT_EQ(MsiConfigureProductW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), ERROR_SUCCESS);
}

TEST_F(MsiCustomActionTest, DeferredRollbackAndCommitActions) {
  const std::string doIt = "record data=do " + kDir + " " + kP + " dir= mode=scheduled";
  const std::string failed = "fail data= " + kP + " dir= mode=scheduled";
  const std::string undo = "record data=undo " + kDir + " " + kP + " dir= mode=rollback";
  const std::string commit = "record data=commit Custom Actions " + kP + " dir= mode=commit";
  struct Case {
    const char* name;
    const wchar_t* cmd;
    UINT result;
    std::vector<std::string> calls;
  } cases[] = {
      // The deferred session sees its data, the product and the user, not
      // the folder properties; commit actions run at the end.
      {"success", L"CASE=deferred", ERROR_SUCCESS, {doIt, commit}},
      // Rollback actions run newest first, while the installed program is
      // still there.
      {"deferred failure",
       L"CASE=deferred FAILDEFERRED=1",
       ERROR_INSTALL_FAILURE,
       {doIt, failed, "program [rollback]", undo}},
      {"immediate failure after the script",
       L"CASE=deferred FAILLATE=1",
       ERROR_INSTALL_FAILURE,
       {doIt, Immediate("fail"), "program [rollback]", undo}},
      {"rollback disabled", L"CASE=deferred FAILDEFERRED=1 DISABLEROLLBACK=1", ERROR_INSTALL_FAILURE, {doIt, failed}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\ca.msi", c.cmd), c.result);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(MachineFileExists(kProg), c.result == ERROR_SUCCESS);
    if (c.result == ERROR_SUCCESS) {
      ASSERT_EQ(MsiConfigureProductW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), ERROR_SUCCESS);
    }
  }
}

// An installation whose process dies inside its script leaves the script
// behind; the next installation on the machine rolls it back before its
// own work, rollback actions included (a library of the Binary table and
// the installed program), and the machine is as it was. A record cut off
// by the death is left out; the others still run.
TEST_F(MsiCustomActionTest, AnInstallationThatDiedIsRolledBackByTheNextOne) {
  const std::string hold = Root() + "/hold";
  const std::string undo = "record data=undo " + kDir + " " + kP + " dir= mode=rollback";
  WriteMachineFile("drive_c/Windows/Temp/.keep", "");
  const tests::MachineState before = tests::MachineSnapshot(Root());
  struct Case {
    const char* name;
    off_t cut;  // bytes taken off the script's end
    std::vector<std::string> rollback;
  } cases[] = {
      {"whole script", 0, {"program [rollback]", undo}},
      {"last record cut off", 3, {undo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteMachineFile("hold", "");
    tests::StartedChild child = tests::StartChild(tests::ChildPath("msi_install_child"),
                                                  {"C:\\pkg\\ca.msi", "CASE=deferred HOLD=\"" + hold + "\""});
    ASSERT_GT(child.pid, 0);
    const std::string held = "program [hold=" + hold + "] cwd=";
    for (int i = 0; i < 6000 && tests::ReadFile(log_).find(held) == std::string::npos; ++i) usleep(10000);
    kill(child.pid, SIGKILL);
    unlink(hold.c_str());  // the program, left running, ends
    std::string output;
    tests::WaitChild(child, &output);
    ASSERT_EQ(Calls(), (std::vector<std::string>{"record data=do " + kDir + " " + kP + " dir= mode=scheduled",
                                                 "program [hold=" + hold + "]"}))
        << output;
    // Half installed: the program is there, and the script beside the backups.
    EXPECT_TRUE(MachineFileExists(kProg));
    std::vector<std::string> scripts;
    if (DIR* d = opendir(MachinePath("drive_c/Config.Msi").c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).find(".rbs") != std::string::npos)
          scripts.push_back(MachinePath("drive_c/Config.Msi/") + e->d_name);
      closedir(d);
    }
    ASSERT_EQ(scripts.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(scripts[0].c_str(), &st), 0);
    ASSERT_EQ(truncate(scripts[0].c_str(), st.st_size - c.cut), 0);

    // The next installation fails at once, of its own: only the rollback of
    // the one before it changes the machine.
    MsiEnableLogW(INSTALLLOGMODE_INFO, L"C:\\next.log", 0);
    EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\ca.msi", L"CASE=error"), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    MsiEnableLogW(0, nullptr, 0);
    EXPECT_EQ(Calls(), c.rollback);
    const std::string log = tests::ReadUtf16File(MachinePath("drive_c/next.log"));
    EXPECT_NE(log.find("An installation of Custom Actions ({5A1B2C3D-0000-4000-8000-000000000031}) did not "
                       "finish: it has been rolled back."),
              std::string::npos)
        << log;
    unlink(MachinePath("drive_c/next.log").c_str());
    tests::ExpectSameMachine(before, tests::MachineSnapshot(Root()), "rolled back");
    EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_UNKNOWN);
  }
}

}  // namespace
