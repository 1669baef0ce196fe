// The shell as a real process: the usage box, the single-instance lock, the
// catch layer's exit codes and reports, the exit routine and the cache file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "plat/pathmap.h"
#include "plat/pending.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "support/windows_child.h"
#include "utf16_file.h"
#include "windows.h"

namespace {

struct Outcome {
  // Starts as a value no test expects, so an Outcome that was never filled in can't pass for the
  // success code 0.
  DWORD exitCode = 0xDEADBEEF;
  std::string out;
};

// The child's path is known as a Linux path, but a command line needs it in Windows form.
std::wstring ChildWindowsPath() { return plat::WindowsPathFromLinux(tests::ChildPath("app_shell_child.exe")); }

// Each test starts app_shell_child.exe as a process of its own and judges it by its exit code, the
// tagged lines it prints (BOX, DIALOG, FOLDER, COPY) and the files it leaves on the test machine.
// Settings that aren't arguments reach the child through environment variables, so whatever a test
// sets in its own environment also holds for the children it starts later.
class ShellTest : public tests::MachineTest {
 protected:
  // Runs the shell with the arguments and a scenario; waits at most a minute.
  Outcome Run(const std::wstring& arguments, const std::wstring& scenario = L"",
              const std::wstring& program = ChildWindowsPath()) {
    // A null value deletes the variable. Without that, a scenario from an earlier run, such as
    // "hold", would still be set for a child that should have none.
    SetEnvironmentVariableW(L"APP_SCENARIO", scenario.empty() ? nullptr : scenario.c_str());
    tests::WindowsChildResult run =
        tests::RunWindowsChild(L"\"" + program + L"\" " + arguments, nullptr, nullptr, 0, nullptr, 60000);
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
    // can't be used in a function that returns an Outcome.
    EXPECT_TRUE(run.started);
    return Outcome{run.exitCode, run.output};
  }

  // This is the Linux path, used to read and remove the log. The child's /log argument needs it
  // passed through WindowsPathFromLinux first.
  std::string LogPath() const { return MachinePath("drive_c/setup.log"); }
  std::string ReadLog() const { return tests::ReadUtf16File(LogPath()); }
};

// Exit codes come back unsigned: -12003 arrives as 4294955293. The cast lets tests compare with
// the negative number, and failures print it that way too.
int Signed(DWORD code) { return static_cast<int>(code); }

// The child escapes line breaks inside box texts, so one box is one line and counting the lines
// that start with "BOX " counts the boxes.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// A request for help also ends with 1639, ERROR_INVALID_COMMAND_LINE, the same code as a bad
// command line. Only the icon and the text of the box tell the two apart.
TEST_F(ShellTest, HelpShowsTheUsageWithTheQuestionIcon) {
  Outcome r = Run(L"/?");
  EXPECT_EQ(r.exitCode, 1639u);
  auto boxes = LinesStartingWith(r.out, "BOX ");
  ASSERT_EQ(boxes.size(), 1u) << r.out;
  // MB_ICONQUESTION | MB_SETFOREGROUND, captioned "Software Installer".
  EXPECT_EQ(
      boxes[0].rfind("BOX 10020 Software Installer|Command-line usage:\\napp_shell_child [Specfile] [/q[b|f]]", 0), 0u)
      << boxes[0];
  EXPECT_NE(boxes[0].find("\\n/?, /h - Display this help\\n"), std::string::npos);
}

// A quiet run still shows this box, as the refusal comes from the command-line check, before any
// scenario runs.
TEST_F(ShellTest, QuietWithoutALicenceAnswerIsAnInvalidCommandLine) {
  Outcome r = Run(L"/q");
  EXPECT_EQ(r.exitCode, 1639u);
  auto boxes = LinesStartingWith(r.out, "BOX ");
  ASSERT_EQ(boxes.size(), 1u) << r.out;
  // MB_ICONEXCLAMATION | MB_SETFOREGROUND.
  EXPECT_EQ(boxes[0].rfind("BOX 10030 Software Installer|Invalid command line parameters.\\r\\nCommand-line usage:", 0),
            0u)
      << boxes[0];
}

// 1602 is ERROR_INSTALL_USEREXIT. The command line itself is valid here, so no usage box may
// appear.
TEST_F(ShellTest, RefusedLicencesInAQuietRunEndWithUserExit) {
  Outcome r = Run(L"/q /acceptlicenses no");
  EXPECT_EQ(r.exitCode, 1602u);
  EXPECT_TRUE(LinesStartingWith(r.out, "BOX ").empty());
}

TEST_F(ShellTest, ASpecFileThatIsMissingOrTooLongEndsTheRun) {
  // The first 259 characters name a file that exists: a cut name would take it.
  const std::wstring cut = L"C:\\" + std::wstring(127, L'a') + L"\\" + std::wstring(128, L'a');
  // 3 + 127 + 1 + 128 = 259 characters, which with the closing null exactly fill a MAX_PATH buffer
  // of 260. The check keeps the lengths right if the name is edited.
  ASSERT_EQ(cut.size(), 259u);
  WriteMachineFile("drive_c/" + std::string(127, 'a') + "/" + std::string(128, 'a'), "[Features]\n");
  WriteMachineFile("drive_c/spec.ini", "[Features]\n");
  // The control case: the same arguments with a spec file that exists succeed, so the failures
  // below come from the name alone.
  EXPECT_EQ(Run(L"/q /acceptlicenses yes C:\\spec.ini").exitCode, 0u);
  // The second name has 271 characters. If it were cut to 259 it would open the file written
  // above, and the run would end with 0 instead of -1.
  for (const std::wstring& name : {std::wstring(L"C:\\missing.ini"), cut + L"bbbbbbbb.ini"}) {
    Outcome r = Run(L"/q /acceptlicenses yes " + name);
    EXPECT_EQ(Signed(r.exitCode), -1);
    auto boxes = LinesStartingWith(r.out, "BOX ");
    ASSERT_EQ(boxes.size(), 1u) << r.out;
    EXPECT_EQ(boxes[0], "BOX 0 Error|The spec file specified in the command line argument does not exist. \\n" +
                            plat::ToUtf8(name));
  }
}

TEST_F(ShellTest, ASecondInstallerIsRefusedAndAKilledHolderLetsTheNextOneRun) {
  // Created before the holder starts, because the child only opens the event and goes on silently
  // if it isn't there; the wait below would then time out.
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, L"AppTestHolderReady");
  // Set by hand, and the process started by hand, because Run waits for its child to end and a
  // holding child never does.
  SetEnvironmentVariableW(L"APP_SCENARIO", L"hold");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION holder{};
  // CreateProcessW may write to its command line, so it gets a modifiable string and not a
  // literal.
  std::wstring line = L"\"" + ChildWindowsPath() + L"\" /q /acceptlicenses yes";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &holder));
  // The child signals from its scenario, which runs after it has asked for the single-instance
  // lock. Once this wait ends, the next process can't win the race for the lock.
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);

  // With a window: the user-error report shows no Details button. (The lock
  // is taken before the log is opened, so the report is the dialog alone.)
  Outcome second = Run(L"");
  // Without /q the child makes a window whose procedure prints the DIALOG line and presses OK, so
  // the error dialog can't block the run.
  EXPECT_EQ(Signed(second.exitCode), -12003);
  EXPECT_NE(second.out.find("DIALOG Tervain Studio 2017 details=hidden"), std::string::npos) << second.out;
  EXPECT_EQ(Signed(Run(L"/q /acceptlicenses yes").exitCode), -12003);

  // The holder dies without releasing the lock: the next one takes it over.
  ASSERT_TRUE(TerminateProcess(holder.hProcess, 9));
  // TerminateProcess returns before the process is necessarily gone, and the lock is free only
  // once it is.
  WaitForSingleObject(holder.hProcess, 60000);
  CloseHandle(holder.hProcess);
  CloseHandle(holder.hThread);
  EXPECT_EQ(Run(L"/q /acceptlicenses yes").exitCode, 0u);
  CloseHandle(ready);
}

// The exception is raised in a worker thread. The child takes that thread's exit code as its own,
// so each row checks both the code chosen for an exception type and the text logged for it.
TEST_F(ShellTest, EachKindOfErrorInAWorkerEndsTheProcessWithItsCode) {
  struct Row {
    // Appended to "worker:" to form the scenario; it must be a name that RaiseKind knows, or the
    // worker just returns 0.
    const wchar_t* kind;
    int code;
    const char* logged;  // the "ERROR! " line
  };
  // Errors that carry a system code keep it: ERROR_ACCESS_DENIED gives 5, the MSI error 1603, a
  // missing DLL 126 and a missing procedure 127. The access violation's 0xC0000005 reads as
  // -1073741819 when signed. "runtime" and "unknown" share -1, so only the log line separates
  // them.
  const Row rows[] = {
      {L"user", -12004, "ERROR! You must have administrative privileges to run this installation."},
      {L"vorn", -10004, "ERROR! "},
      {L"windows", 5, "ERROR! Fatal Error. Unhandled Windows Error."},
      {L"msi", 1603, "ERROR! Fatal Error. Unhandled MSI Error."},
      {L"nodll", 126, "ERROR! Unable to find required dll zqmissing.dll."},
      {L"noproc", 127, "ERROR! Unable to load procedure <Unknown> from module kernel32.dll."},
      {L"av", -1073741819, "ERROR! An unknown error has occurred. Please contact your software vendor."},
      {L"badalloc", 8, "ERROR! Not enough memory resources are available to process this command."},
      {L"runtime", -1, "ERROR! the engine gave up"},
      {L"unknown", -1, "ERROR! Unknown Error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(plat::ToUtf8(row.kind));
    // Starts every row with no log, so that a line left by the row before can't satisfy this row's
    // search.
    std::remove(LogPath().c_str());
    Outcome r = Run(L"/q /acceptlicenses yes /log " + plat::WindowsPathFromLinux(LogPath()),
                    std::wstring(L"worker:") + row.kind);
    EXPECT_EQ(Signed(r.exitCode), row.code) << r.out;
    EXPECT_NE(ReadLog().find(row.logged), std::string::npos) << ReadLog();
  }
}

// The lines of a report, from "Exception Report:" on, without the log's
// prefixes.
std::vector<std::string> ReportLines(const std::string& log) {
  // Stays empty when the log holds no report; the callers' size checks then fail before any line
  // is indexed.
  std::vector<std::string> lines;
  const size_t start = log.find("Exception Report:");
  if (start == std::string::npos) return lines;
  std::istringstream in(log.substr(start));
  for (std::string line; std::getline(in, line) && lines.size() < 80;) {
    const size_t at = line.find("OstraInstaller: ");
    // "OstraInstaller: " is 16 characters long. Whatever precedes it on the line is dropped with
    // it, and a line without the prefix is kept as it is.
    if (at != std::string::npos) line = line.substr(at + 16);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The pattern has to cover the whole line, so one without ".*" tolerates no extra text. RE belongs
// to googletest's internal namespace and may change with an update of the library.
bool Matches(const std::string& line, const std::string& pattern) {
  return testing::internal::RE::FullMatch(line, testing::internal::RE(pattern.c_str()));
}

// The frame lines after the header: with their symbols, or without.
std::vector<std::string> FrameLines(const std::vector<std::string>& lines) {
  std::vector<std::string> frames;
  auto header = std::find(lines.begin(), lines.end(), "Address  Frame    LogicalAddr    Module    SymbolName + Offset");
  if (header == lines.end()) return frames;
  // Stops at the first line that doesn't have the shape of a frame, so text that follows the stack
  // trace isn't counted.
  for (auto it = header + 1;
       it != lines.end() && Matches(*it, "[0-9A-F]{8,16} [0-9A-F]{8,16} 000[1-9]:[0-9A-F]{8,} .*"); ++it)
    frames.push_back(*it);
  return frames;
}

TEST_F(ShellTest, TheAccessViolationReportStartsWithTheCodeTheAddressAndTheRegisters) {
  Outcome r = Run(L"/q /acceptlicenses yes /log " + plat::WindowsPathFromLinux(LogPath()), L"worker:av");
  EXPECT_EQ(r.exitCode, 0xC0000005u);
  const std::string log = ReadLog();
  // The message: the program's sentence, then the system's text filled in.
  EXPECT_NE(log.find("ERROR! An unknown error has occurred. Please contact your software vendor."), std::string::npos);
  // RaiseKind passes {1, 0x10} with the exception: 1 marks a write, hence "written", and 0x10 is
  // the address shown.
  EXPECT_NE(log.find("referenced memory at 0x0000000000000010. The memory could not be written."), std::string::npos)
      << log;
  EXPECT_NE(log.find("OstraInstaller: Structured Exception number 0xC0000005\r\nOstraInstaller: \r\nOstraInstaller: "
                     "Exception Report:"),
            std::string::npos)
      << log;
  const std::vector<std::string> lines = ReportLines(log);
  const char* const layout[] = {
      "Exception Report:",
      "Exception code: C0000005 \\(ACCESS_VIOLATION\\)",
      "Fault address:  [0-9A-F]{8,16} 000[1-9]:[0-9A-F]{8,} .*app_shell_child\\.exe",
      "",
      "Registers:",
      "EAX:[0-9A-F]{8,16}",
      "EBX:[0-9A-F]{8,16}",
      "ECX:[0-9A-F]{8,16}",
      "EDX:[0-9A-F]{8,16}",
      "ESI:[0-9A-F]{8,16}",
      "EDI:[0-9A-F]{8,16}",
      "CS:EIP:0033[0-9A-F]{8,16}",
      "SS:ESP:002B[0-9A-F]{8,16} EBP:[0-9A-F]{8,16}",
      "DS:[0-9A-F]{4} ES:[0-9A-F]{4} FS:[0-9A-F]{4} GS:[0-9A-F]{4}",
      "Flags:[0-9A-F]{8}",
      "",
      "Stack Trace",
      "Address  Frame    LogicalAddr    Module    SymbolName \\+ Offset",
  };
  // Strictly more lines than the layout has: this keeps lines[i] in range below and leaves at
  // least one line after the column header.
  ASSERT_GT(lines.size(), std::size(layout)) << log;
  for (size_t i = 0; i < std::size(layout); ++i) EXPECT_TRUE(Matches(lines[i], layout[i])) << i << ": " << lines[i];
  // The raising function first, named, then those that called it (kept by
  // the raise, as the C++ exception unwound them before the report).
  const std::vector<std::string> frames = FrameLines(lines);
  ASSERT_GE(frames.size(), 4u) << log;
  EXPECT_TRUE(Matches(frames[0], ".*app_shell_child\\.exe .*RaiseKind\\(void\\*\\) \\+ [0-9]+")) << frames[0];
  EXPECT_TRUE(Matches(frames[1], ".* CVornWorkerThread::DoInitInstance\\(\\) \\+ [0-9]+")) << frames[1];
}

TEST_F(ShellTest, WithoutTheImageHelpLibraryTheFramesHaveNoNames) {
  // Makes the child hide the StackWalk export of IMAGEHLP.DLL before anything is raised.
  SetEnvironmentVariableW(L"APP_HIDE_IMAGEHLP", L"1");
  Outcome r = Run(L"/q /acceptlicenses yes /log " + plat::WindowsPathFromLinux(LogPath()), L"worker:av");
  // Removed at once, or children started later from this process would lose their symbol names
  // too.
  SetEnvironmentVariableW(L"APP_HIDE_IMAGEHLP", nullptr);
  EXPECT_EQ(r.exitCode, 0xC0000005u);
  const std::vector<std::string> frames = FrameLines(ReportLines(ReadLog()));
  ASSERT_GE(frames.size(), 4u) << ReadLog();
  for (const std::string& frame : frames) EXPECT_EQ(frame.find(" + "), std::string::npos) << frame;
  // The whole line must end with the module name and one space, so nothing may stand in the symbol
  // column.
  EXPECT_TRUE(Matches(frames[0], ".*app_shell_child\\.exe ")) << frames[0];
}

TEST_F(ShellTest, ARealFaultIsReportedAndEndsWithItsCode) {
  // Unlike "av", which raises the code by hand, this reads through a pointer to address 16. The
  // report therefore says "read", with the same address 0x10.
  Outcome r = Run(L"/q /acceptlicenses yes /log " + plat::WindowsPathFromLinux(LogPath()), L"worker:fault");
  EXPECT_EQ(r.exitCode, 0xC0000005u) << r.out;
  const std::string log = ReadLog();
  EXPECT_NE(log.find("The instruction at 0x"), std::string::npos) << log;
  EXPECT_NE(log.find("referenced memory at 0x0000000000000010. The memory could not be read."), std::string::npos);
  EXPECT_NE(log.find("Exception code: C0000005 (ACCESS_VIOLATION)"), std::string::npos);
}

TEST_F(ShellTest, ExitRemovesTheTemporaryThingsAndRecordsWhatItCannot) {
  tests::WriteFile(MachinePath("drive_c/source.txt"), "copied");
  SetEnvironmentVariableW(L"APP_COPY_SOURCE", L"C:\\source.txt");
  // Created here so that the event outlives the child and its state can still be checked after the
  // exit. It resets itself when a wait succeeds.
  HANDLE exitEvent = CreateEventW(nullptr, FALSE, FALSE, L"_ZQOstraInstallerExitEvent");
  Outcome r = Run(L"/q /acceptlicenses yes", L"temp");
  EXPECT_EQ(r.exitCode, 0u) << r.out;
  auto folders = LinesStartingWith(r.out, "FOLDER ");
  auto copies = LinesStartingWith(r.out, "COPY ");
  ASSERT_EQ(folders.size(), 2u) << r.out;
  ASSERT_EQ(copies.size(), 1u) << r.out;
  // Takes the Windows path after the first space of a printed line and maps it to the Linux path
  // that stat needs.
  auto linux = [](const std::string& line) {
    std::string path;
    const std::string windows = line.substr(line.find(' ') + 1);
    plat::MapPathAsWritten(plat::FromUtf8(windows), path);
    return path;
  };
  struct stat st {};
  EXPECT_NE(folders[0], folders[1]);
  EXPECT_NE(stat(linux(folders[0]).c_str(), &st), 0) << "the tree went";
  EXPECT_NE(stat(linux(copies[0]).c_str(), &st), 0) << "the copy went";
  // The held file stays, with its folder, both recorded for the restart in
  // that order.
  const std::string second = linux(folders[1]);
  EXPECT_EQ(stat((second + "/held.txt").c_str(), &st), 0);
  auto moves = plat::ReadPendingMoves();
  // The file has to come before its folder, since a folder can be removed only once it is empty.
  ASSERT_EQ(moves.size(), 2u);
  // Skips the 7 characters of "FOLDER ". The path ends with a backslash, which is why held.txt is
  // appended without one.
  const std::wstring secondWindows = plat::FromUtf8(folders[1].substr(7));
  EXPECT_EQ(moves[0].source, secondWindows + L"held.txt");
  // Compared without the last character, so the folder matches whether or not it was recorded with
  // its closing backslash.
  EXPECT_EQ(moves[1].source.substr(0, secondWindows.size() - 1), secondWindows.substr(0, secondWindows.size() - 1));
  // An empty destination stands for deletion at the restart, not for a move.
  EXPECT_TRUE(moves[0].destination.empty() && moves[1].destination.empty());
  // The exit event was set once.
  EXPECT_EQ(WaitForSingleObject(exitEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(exitEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(exitEvent);
}

TEST_F(ShellTest, DelexeRemovesTheProgramAtTheNextRestart) {
  const std::string program = MachinePath("drive_c/dist/setup.exe");
  // Works on a copy, because the program named here is deleted and the other tests still need the
  // built child.
  tests::WriteFile(program, tests::ReadFile(tests::ChildPath("app_shell_child.exe")));
  chmod(program.c_str(), 0755);
  Outcome r = Run(L"/q /acceptlicenses yes /delexe", L"", L"C:\\dist\\setup.exe");
  EXPECT_EQ(r.exitCode, 0u) << r.out;
  struct stat st {};
  EXPECT_EQ(stat(program.c_str(), &st), 0) << "still there after the run";
  auto moves = plat::ReadPendingMoves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(plat::ToUtf8(moves[0].source), "C:\\dist\\setup.exe");
  // Carries out the recorded moves as a restart of the machine would.
  EXPECT_EQ(tests::RunChild(MACHINE_RESTART_PATH, {}).status, 0);
  EXPECT_NE(stat(program.c_str(), &st), 0) << "gone after the restart";
}

TEST_F(ShellTest, TheCacheFileIsTheGoldenUtf16Document) {
  const std::string out = MachinePath("drive_c/out.xml");
  Outcome r = Run(L"/q /acceptlicenses yes /cache:fx C:\\out.xml", L"cache");
  EXPECT_EQ(r.exitCode, 0u) << r.out;
  // The golden document is kept as UTF-8 text with LF line ends.
  std::string golden = tests::ReadFile(APP_FIXTURE_DIR "/cache_golden.xml");
  std::string expected = "\xFF\xFE";
  // Widens each byte to a UTF-16LE unit and puts a CR before each LF: "A\n" becomes 41 00 0D 00 0A
  // 00. This holds only while the golden file is plain ASCII. The explicit length 2 keeps the null
  // byte, which would otherwise end the string.
  for (char c : golden) {
    if (c == '\n') expected += std::string("\r\0", 2);
    expected += std::string(1, c) + std::string(1, '\0');
  }
  EXPECT_EQ(tests::ReadFile(out), expected);
}

TEST_F(ShellTest, ACacheFileThatCannotBeCreatedIsAWindowsError) {
  // The missing folders aren't created for a cache file. The failure arises in the main thread,
  // not in a worker, and its system code still becomes the exit code.
  Outcome r = Run(L"/q /acceptlicenses yes /cache C:\\no\\such\\folder\\out.xml", L"cache");
  EXPECT_EQ(r.exitCode, 3u) << r.out;  // ERROR_PATH_NOT_FOUND
}

}  // namespace
