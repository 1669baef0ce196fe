#include "plat/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/handles.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "support/windows_child.h"
#include "win/process.h"
#include "win/sync.h"

namespace {

// Waits for a process handle (at most a minute, so that a fault shows as a
// failure rather than a hang).
bool WaitSignalled(HANDLE h) { return WaitForSingleObject(h, 60000) == WAIT_OBJECT_0; }

DWORD ExitCodeAfterWait(HANDLE h) {
  EXPECT_TRUE(WaitSignalled(h));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  return code;
}

int FdOf(HANDLE h) { return plat::LookupHandleAs<plat::FdObject>(h)->Fd(); }

std::string ReadAll(HANDLE h) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(FdOf(h), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::wstring ChildWindowsPath() { return plat::WindowsPathFromLinux(tests::ChildPath("plat_process_child.exe")); }

struct Outcome {
  BOOL started = FALSE;
  DWORD error = 0;
  DWORD exitCode = 0;
  std::string out;
};

Outcome RunCaptured(const std::wstring& commandLine, const wchar_t* directory = nullptr, void* environment = nullptr,
                    DWORD flags = 0, const wchar_t* application = nullptr) {
  tests::WindowsChildResult run = tests::RunWindowsChild(commandLine, directory, environment, flags, application);
  return Outcome{run.started, run.error, run.exitCode, run.output};
}

std::wstring ChildLine(const std::vector<std::wstring>& rest) {
  std::vector<std::wstring> args{ChildWindowsPath()};
  args.insert(args.end(), rest.begin(), rest.end());
  return plat::BuildCommandLine(args);
}

class ProcessTest : public tests::MachineTest {
 protected:
  // A shell script in the machine, executable, at a path under drive_c.
  void WriteScript(const std::string& relative, const std::string& body) {
    WriteMachineFile(relative, "#!/bin/sh\n" + body + "\n");
    chmod(MachinePath(relative).c_str(), 0755);
  }
};

TEST_F(ProcessTest, ExitCodesArriveWhole) {
  struct Case {
    std::vector<std::wstring> args;
    DWORD code;
  } cases[] = {
      {{L"exit", L"3010"}, 3010},
      {{L"exit", L"0"}, 0},
      {{L"exitprocess", L"0xC0000005"}, 0xC0000005},
      {{L"exitprocess", L"1603"}, 1603},
      {{L"exit", L"0x80070005"}, 0x80070005},
  };
  for (const auto& c : cases) {
    Outcome r = RunCaptured(ChildLine(c.args));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, c.code) << plat::ToUtf8(c.args[1]);
  }
}

TEST_F(ProcessTest, AProgramThatUsesNothingOfThePlatformStillHandsOverItsCode) {
  std::wstring line = plat::WindowsPathFromLinux(tests::ChildPath("plat_process_bare_child.exe"));
  EXPECT_EQ(RunCaptured(line).exitCode, 0xC0000409u);
}

TEST_F(ProcessTest, LinuxProgramsGiveTheirStatusAndSignalsTheirExceptionCode) {
  WriteScript("drive_c/tools/seven.exe", "exit 7");
  WriteScript("drive_c/tools/segv.exe", "kill -SEGV $$");
  EXPECT_EQ(RunCaptured(L"C:\\tools\\seven.exe").exitCode, 7u);
  EXPECT_EQ(RunCaptured(L"C:\\tools\\segv.exe").exitCode, STATUS_ACCESS_VIOLATION);
}

TEST_F(ProcessTest, ChildReceivesExactlyTheArgumentsMeant) {
  const std::vector<std::vector<std::wstring>> cases = {
      {L"C:\\Program Files\\App\\file.txt", L"/q"},
      {L"say \"hi\"", L"\"", L"", L"a\\\"b"},
      {L"C:\\trailing\\", L"\\\\server\\share\\", L"x y\\"},
      {L"ünïcødé ✓"},
  };
  for (const auto& rest : cases) {
    std::vector<std::wstring> childArgs{L"args"};
    childArgs.insert(childArgs.end(), rest.begin(), rest.end());
    std::wstring line = ChildLine(childArgs);
    Outcome r = RunCaptured(line);
    ASSERT_TRUE(r.started) << r.error;
    std::string expected = "[" + plat::ToUtf8(ChildWindowsPath()) + "]\n";
    for (const auto& a : childArgs) expected += "[" + plat::ToUtf8(a) + "]\n";
    EXPECT_EQ(r.out, expected) << plat::ToUtf8(line);
  }
  // A line as a person types it, and the child's GetCommandLineW sees it unchanged.
  std::wstring typed = L"\"" + ChildWindowsPath() + L"\" args /dir=\"C:\\Program Files\\\\\" \"a \"\"q\"\"\"";
  Outcome r = RunCaptured(typed);
  EXPECT_EQ(r.out, "[" + plat::ToUtf8(ChildWindowsPath()) + "]\n[args]\n[/dir=C:\\Program Files\\]\n[a \"q\"]\n");
  // The child's argv comes from its C run-time's split, where two quotes
  // keep the quoted part going (CommandLineToArgvW would end it).
  std::wstring pair = L"\"" + ChildWindowsPath() + L"\" args \"a\"\"b c\"";
  EXPECT_EQ(RunCaptured(pair).out, "[" + plat::ToUtf8(ChildWindowsPath()) + "]\n[args]\n[a\"b c]\n");
  std::wstring asked = L"\"" + ChildWindowsPath() + L"\"  cmdline   \"x  y\"";
  EXPECT_EQ(RunCaptured(asked).out, plat::ToUtf8(asked) + "\n");
}

TEST_F(ProcessTest, StandardHandlesThroughPipes) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &sa, 0));
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, &sa, 0));
  ASSERT_TRUE(CreatePipe(&errRead, &errWrite, &sa, 0));
  ASSERT_EQ(write(FdOf(inWrite), "piped text", 10), 10);
  CloseHandle(inWrite);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  std::wstring line = ChildLine({L"cat"});
  ASSERT_TRUE(
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  EXPECT_EQ(ExitCodeAfterWait(pi.hProcess), 0u);

  // Everything is in the pipe now: peek shows it without taking it.
  char peek[5] = {};
  DWORD got = 0, avail = 0;
  ASSERT_TRUE(PeekNamedPipe(outRead, peek, 4, &got, &avail, nullptr));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(avail, 10u);
  EXPECT_STREQ(peek, "pipe");
  EXPECT_EQ(ReadAll(outRead), "piped text");
  // Drained, with no writer left: the pipe has ended.
  EXPECT_FALSE(PeekNamedPipe(outRead, nullptr, 0, nullptr, &avail, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(ReadAll(errRead), "");

  HANDLE handles[] = {pi.hProcess, pi.hThread, outRead, errRead};
  for (HANDLE h : handles) CloseHandle(h);
}

TEST_F(ProcessTest, StandardErrorGoesWhereAsked) {
  Outcome r = RunCaptured(ChildLine({L"print", L"out"}));
  EXPECT_EQ(r.out, "outerr");
}

TEST_F(ProcessTest, OnlyInheritableHandlesReachTheChildAndOnlyWhenAsked) {
  for (BOOL inherit : {TRUE, FALSE}) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
    WriteScript("drive_c/tools/fd.exe",
                "{ echo through >&" + std::to_string(FdOf(writeEnd)) + "; } 2>/dev/null; exit 0");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"C:\\tools\\fd.exe";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(writeEnd);
    EXPECT_EQ(ExitCodeAfterWait(pi.hProcess), 0u);
    EXPECT_EQ(ReadAll(readEnd), inherit ? "through\n" : "");
    CloseHandle(readEnd);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
}

TEST_F(ProcessTest, FindsTheProgramAsWindowsDoes) {
  WriteScript("drive_c/Windows/System32/tool.exe", "printf 'tool'; printf ' [%s]' \"$@\"");
  WriteScript("drive_c/Program Files/My App/run.exe", "printf 'run'; printf ' [%s]' \"$@\"");
  WriteScript("drive_c/Work/local.exe", "echo local");
  WriteScript("drive_c/Work/script.sh", "echo sh");
  // ".exe" appended, found in System32.
  EXPECT_EQ(RunCaptured(L"tool a").out, "tool [a]");
  // Unquoted blanks: tried at each blank until a program is found; the
  // child still splits its line as it was given.
  EXPECT_EQ(RunCaptured(L"C:\\Program Files\\My App\\run x y").out, "run [Files\\My] [App\\run] [x] [y]");
  // Relative names are looked for in the current directory.
  // The child's directory is not searched: only the parent's.
  Outcome elsewhere = RunCaptured(L"script.sh", L"C:\\Work");
  EXPECT_FALSE(elsewhere.started);
  EXPECT_EQ(elsewhere.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RunCaptured(L"C:\\Work\\script.sh").out, "sh\n");
  // The application name is used as given, with no search and no extension added.
  EXPECT_EQ(RunCaptured(L"anything at all", nullptr, nullptr, 0, L"C:\\Work\\local.exe").out, "local\n");
}

TEST_F(ProcessTest, FailuresHaveTheirWindowsCodes) {
  WriteMachineFile("drive_c/tools/readme.exe", "not a program\n");
  WriteMachineFile("drive_c/tools/folder.exe/x", "");
  struct Case {
    const wchar_t* application;
    const wchar_t* line;
    DWORD error;
  } cases[] = {
      {nullptr, L"C:\\tools\\missing.exe", ERROR_FILE_NOT_FOUND},
      {nullptr, L"nosuchprogram-anywhere", ERROR_FILE_NOT_FOUND},
      {nullptr, L"C:\\no\\such\\folder\\x.exe", ERROR_PATH_NOT_FOUND},
      {nullptr, L"C:\\tools\\readme.exe", ERROR_BAD_EXE_FORMAT},
      {L"C:\\tools\\folder.exe", L"folder", ERROR_ACCESS_DENIED},
      {L"C:\\tools\\missing.exe", L"missing", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    Outcome r = RunCaptured(c.line, nullptr, nullptr, 0, c.application);
    EXPECT_FALSE(r.started) << plat::ToUtf8(c.line);
    EXPECT_EQ(r.error, c.error) << plat::ToUtf8(c.line);
  }
  Outcome r = RunCaptured(ChildLine({L"exit", L"0"}), L"C:\\no\\such\\dir");
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_DIRECTORY));

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  SetLastError(0);
  EXPECT_FALSE(CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessTest, CurrentDirectoryAndEnvironmentReachTheChild) {
  WriteMachineFile("drive_c/Work/Sub/.keep", "");
  Outcome r = RunCaptured(ChildLine({L"cwd"}), L"c:\\work\\sub\\");
  char real[PATH_MAX];
  ASSERT_NE(realpath(MachinePath("drive_c/Work/Sub").c_str(), real), nullptr);
  // The folder as given (Windows keeps its case), without the final backslash,
  // and the child's own GetCurrentDirectoryW answers it.
  EXPECT_EQ(r.out, "c:\\work\\sub\n" + std::string(real) + "\nc:\\work\\sub\n");

  std::wstring block = L"FIRST=one";
  block += L'\0';
  block += L"SECOND=two words";
  block += L'\0';
  block += L'\0';
  EXPECT_EQ(RunCaptured(ChildLine({L"env", L"SECOND"}), nullptr, block.data(), CREATE_UNICODE_ENVIRONMENT).out,
            "SECOND=two words\n");
  EXPECT_EQ(RunCaptured(ChildLine({L"env", L"HOME"}), nullptr, block.data(), CREATE_UNICODE_ENVIRONMENT).out,
            "HOME unset\n");
  // What the parent handed down is taken out of the child's environment.
  EXPECT_EQ(RunCaptured(ChildLine({L"env", L"SETUP_CMDLINE"})).out, "SETUP_CMDLINE unset\n");
  EXPECT_EQ(RunCaptured(ChildLine({L"env", L"SETUP_EXIT_FD"})).out, "SETUP_EXIT_FD unset\n");
  setenv("PROCESS_TEST_INHERITED", "yes", 1);
  EXPECT_EQ(RunCaptured(ChildLine({L"env", L"PROCESS_TEST_INHERITED"})).out, "PROCESS_TEST_INHERITED=yes\n");
  unsetenv("PROCESS_TEST_INHERITED");
}

TEST_F(ProcessTest, TerminateOpenAndIds) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = ChildLine({L"sleep"});
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, INFINITE), 0u);

  HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pi.dwProcessId);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(GetProcessId(opened), pi.dwProcessId);

  ASSERT_TRUE(TerminateProcess(pi.hProcess, 0xDEAD));
  EXPECT_EQ(ExitCodeAfterWait(opened), 0xDEADu);
  EXPECT_TRUE(WaitSignalled(pi.hThread));
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  for (HANDLE h : {opened, pi.hProcess, pi.hThread}) CloseHandle(h);

  // This process: the pseudo handle, its id, and no exit code yet.
  ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
  HANDLE self = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  CloseHandle(self);

  SetLastError(0);
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0x7FFFFFF0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A process this one did not start (its child's child): opened by id,
// waited for, its full exit code, its creator and its program known.
TEST_F(ProcessTest, AnotherProcessOfTheMachineOpenedById) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = ChildLine({L"spawn", L"C:\\go", L"70000"});
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(ExitCodeAfterWait(pi.hProcess), 0u);
  const DWORD childId = pi.dwProcessId;
  for (HANDLE h : {pi.hProcess, pi.hThread}) CloseHandle(h);
  const DWORD id = static_cast<DWORD>(std::strtoul(ReadMachineFile("drive_c/go.id").c_str(), nullptr, 10));
  ASSERT_NE(id, 0u);
  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(GetProcessId(opened), id);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

  PROCESS_BASIC_INFORMATION info{};
  ULONG length = 0;
  ASSERT_EQ(NtQueryInformationProcess(opened, ProcessBasicInformation, &info, sizeof info, &length), 0);
  EXPECT_EQ(info.UniqueProcessId, id);
  // Still the child that started it, though that child has ended.
  EXPECT_EQ(info.InheritedFromUniqueProcessId, childId);
  wchar_t image[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  ASSERT_TRUE(QueryFullProcessImageNameW(opened, 0, image, &size));
  EXPECT_EQ(std::wstring(image, size), ChildWindowsPath());

  WriteMachineFile("drive_c/go", "");
  EXPECT_EQ(ExitCodeAfterWait(opened), 70000u);
  CloseHandle(opened);

  // A child's creator is this process.
  line = ChildLine({L"exit", L"0"});
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(NtQueryInformationProcess(pi.hProcess, ProcessBasicInformation, &info, sizeof info, &length), 0);
  EXPECT_EQ(info.InheritedFromUniqueProcessId, GetCurrentProcessId());
  size = MAX_PATH * 4;
  ASSERT_TRUE(QueryFullProcessImageNameW(pi.hProcess, 0, image, &size));
  EXPECT_EQ(std::wstring(image, size), ChildWindowsPath());
  ExitCodeAfterWait(pi.hProcess);
  for (HANDLE h : {pi.hProcess, pi.hThread}) CloseHandle(h);
}

TEST_F(ProcessTest, WrongHandlesAreRefused) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  DWORD code;
  EXPECT_FALSE(GetExitCodeProcess(r, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(TerminateProcess(reinterpret_cast<HANDLE>(0x7ff0), 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(r);
  CloseHandle(w);
  EXPECT_FALSE(PeekNamedPipe(r, nullptr, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CreatePipe(nullptr, &w, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessTest, StandardHandlesOfThisProcess) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FdOf(out), 1);
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out);
  EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, w));
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), w);
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, out));
  CloseHandle(r);
  CloseHandle(w);
}

TEST_F(ProcessTest, ShellExecuteOpensPrograms) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  std::wstring file = ChildWindowsPath();
  info.lpFile = file.c_str();
  info.lpParameters = L"exit 1641";
  info.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(ExitCodeAfterWait(info.hProcess), 1641u);
  CloseHandle(info.hProcess);

  WriteMachineFile("drive_c/docs/readme.txt", "text");
  EXPECT_EQ(reinterpret_cast<INT_PTR>(
                ShellExecuteW(nullptr, L"open", L"C:\\docs\\readme.txt", nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(
                ShellExecuteW(nullptr, nullptr, L"C:\\docs\\missing.exe", nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_FNF);
  EXPECT_GT(reinterpret_cast<INT_PTR>(
                ShellExecuteW(nullptr, L"open", L"https://example.com/help", nullptr, nullptr, SW_SHOWNORMAL)),
            32);
}

}  // namespace
