// The distribution the application's tests run on: the configuration's
// page fixture (setup.ini with every page section, its resource module and
// cabinets) in C:\dist of a fresh machine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/machine_test.h"
#include "windows.h"

namespace tests {

class DistributionTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    for (const char* name :
         {"pages1033.dll", "graphics.cab", "merged.cab", "readme.rtf", "licence.txt", "tools.txt", "ZQPie.exe"})
      WriteMachineFile(std::string("drive_c/dist/") + name, FixtureFile(name));
    WriteSetupIni("");
  }
  static std::string FixtureFile(const std::string& name) {
    return ReadFile(std::string(CONFIG_FIXTURE_DIR) + "/pages/" + name);
  }
  // The fixture's setup.ini with more text after it.
  void WriteSetupIni(const std::string& extra) const {
    WriteMachineFile("drive_c/dist/setup.ini", FixtureFile("pages.ini") + "\n" + extra);
  }
};

// Runs the program while this thread dispatches its messages, calling
// `eachRound` with the child's process id every 50 ms, until the child ends
// (at most five minutes). Its exit code.
inline DWORD RunPumping(const std::wstring& program, std::wstring commandLine,
                        const std::function<void(DWORD process)>& eachRound = {}) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  EXPECT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  for (int round = 0; round < 6000; ++round) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 50, QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (woke == WAIT_OBJECT_0) break;
    if (eachRound) eachRound(process.dwProcessId);
  }
  DWORD code = 0xDEADBEEF;
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_OBJECT_0) << "the program did not end";
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

}  // namespace tests
