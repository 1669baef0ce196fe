#include "support/windows_child.h"

#include <gtest/gtest.h>

namespace tests {

WindowsChildResult RunWindowsChild(const std::wstring& commandLine, const wchar_t* directory, void* environment,
                                   DWORD flags, const wchar_t* application, DWORD timeout) {
  WindowsChildResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine;
  r.started = CreateProcessW(application, line.data(), nullptr, nullptr, TRUE, flags, environment, directory, &si, &pi);
  r.error = GetLastError();
  CloseHandle(writeEnd);
  if (r.started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) r.output.append(buffer, got);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, timeout), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &r.exitCode));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return r;
}

}  // namespace tests
