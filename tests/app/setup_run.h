// The setup program run as a user would run it, in the test's machine: its
// whole exit code, what it printed and the log its /log option named.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plat/pathmap.h"
#include "support/windows_child.h"
#include "utf16_file.h"

namespace tests {

// The ID file of the configuration's page fixture (C:\dist).
inline constexpr char kPagesIdFile[] =
    "[Volume Id]\nExePath=\\setup.exe\nDistributionGUID={D15C0000-0000-4000-8000-000000000001}\n"
    "DistributionVersion=2.1.0.5\nVolume=1\nDistributionType=Full\nDistributionLanguage=1033\n";

struct SetupRun {
  int exitCode = 0;
  std::string output;
  std::string log;
};

// setup with `arguments` after its quoted program; `logFile` is the Linux
// path of the log the arguments name (read back when it exists).
inline SetupRun RunSetupProgram(const std::wstring& arguments, const std::string& logFile, DWORD timeout = 120000) {
  const std::wstring program = plat::WindowsPathFromLinux(SETUP_PROGRAM);
  WindowsChildResult child =
      RunWindowsChild(L"\"" + program + L"\" " + arguments, nullptr, nullptr, 0, program.c_str(), timeout);
  EXPECT_TRUE(child.started);
  SetupRun run{static_cast<int>(child.exitCode), child.output, ""};
  if (std::filesystem::exists(logFile)) run.log = ReadUtf16File(logFile);
  return run;
}

}  // namespace tests
