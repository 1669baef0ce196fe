// The sample application as a real child process: its application
// object's InitInstance, loop and ExitInstance, a worker thread, and the
// exit code handed to the parent whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "plat/handles.h"
#include "plat/pathmap.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "support/windows_child.h"
#include "windows.h"

namespace {

// The exit code is kept as a full DWORD. The tests expect 0x4567 and 0x1234, which need more than
// the eight bits of an ordinary Unix exit status; cut to those, 0x4567 would read 0x67.
struct Outcome {
  DWORD exitCode = 0;
  std::string out;
};

// The program's path is quoted so that a blank in it can't split it into arguments. A failed start
// is recorded as a test failure, but the outcome is still returned.
Outcome RunSample(const std::wstring& arguments) {
  const std::wstring line =
      L"\"" + plat::WindowsPathFromLinux(tests::ChildPath("afx_app_child.exe")) + L"\" " + arguments;
  tests::WindowsChildResult run = tests::RunWindowsChild(line);
  EXPECT_TRUE(run.started);
  return Outcome{run.exitCode, run.output};
}

// The lines of the output that the program said itself (not the log of its boxes).
std::string Said(const std::string& out) {
  std::string kept;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // the loop stops.
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    // Searching backwards from position 0 can match only at the start, so a line that mentions the
    // prefix further on is kept.
    if (line.rfind("MessageBox:", 0) != 0) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

class SampleApplication : public tests::MachineTest {};

TEST_F(SampleApplication, ModelessMainDialogDrivenByItsModalLoop) {
  Outcome r = RunSample(L"/loop extra");
  EXPECT_EQ(r.exitCode, 0x4567u) << r.out;
  // One comparison of the whole text fixes the order of the lines of both threads, not just their
  // presence.
  EXPECT_EQ(Said(r.out),
            "InitInstance: Afx Sample\n"
            "ParseParam \"loop\" flag=1 last=0\n"
            "ParseParam \"extra\" flag=0 last=1\n"
            "main: OnInitDialog\n"
            "worker: its main window is the application's: yes, through its own object: yes\n"
            "main: posted from the worker 7\n"
            "worker: the box \"Afx Sample\" is owned by the main window: yes; the main window is disabled: yes\n"
            "main: the worker's box was answered 1\n"
            "RunModalLoop returned 0x4567\n"
            "main: OnDestroy\n"
            "ExitInstance\n"
            "the worker ended with 77\n");
  // Said drops the log of boxes, so the box's text is looked for in the raw output.
  EXPECT_NE(r.out.find("MessageBox: Afx Sample: The worker is done."), std::string::npos) << r.out;
}

TEST_F(SampleApplication, MessageLoopRunsUntilTheMainWindowGoes) {
  Outcome r = RunSample(L"-run");
  EXPECT_EQ(r.exitCode, 0x1234u) << r.out;
  // The quit code printed is 0 while the process ends with 0x1234, so the two must not be taken
  // for the same value.
  EXPECT_EQ(Said(r.out),
            "InitInstance: Afx Sample\n"
            "ParseParam \"run\" flag=1 last=1\n"
            "main: OnInitDialog\n"
            "worker: its main window is the application's: yes, through its own object: yes\n"
            "main: posted from the worker 7\n"
            "worker: the box \"Afx Sample\" is owned by the main window: yes; the main window is disabled: yes\n"
            "main: the worker's box was answered 1\n"
            "main: OnDestroy\n"
            "ExitInstance: the quit code 0; idle processing ran: yes\n"
            "the worker ended with 77\n");
}

}  // namespace
