#include <sys/stat.h>

#include <string>

#include "plat/pending.h"
#include "plat/process.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "win/process.h"
#include "win/registry.h"

namespace {

const wchar_t* kRunOnce = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RestartTest : public tests::MachineTest {
 protected:
  void SetCommand(HKEY root, const wchar_t* path, REGSAM view, const wchar_t* name, const std::wstring& command) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>((command.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  bool HasValue(HKEY root, const wchar_t* path, REGSAM view, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
    bool there = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return there;
  }
};

TEST_F(RestartTest, RunsRunOnceEntriesOnceAndKeepsRunEntries) {
  WriteMachineFile("drive_c/tools/note.exe", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$SETUP_MACHINE/log.txt\"\n");
  chmod(MachinePath("drive_c/tools/note.exe").c_str(), 0755);
  SetCommand(HKEY_LOCAL_MACHINE, kRunOnce, KEY_WOW64_64KEY, L"Resume", L"C:\\tools\\note.exe machine");
  SetCommand(HKEY_LOCAL_MACHINE, kRunOnce, 0, L"Resume32", L"C:\\tools\\note.exe wow64");  // the 32-bit view
  SetCommand(HKEY_CURRENT_USER, kRunOnce, 0, L"!Later", L"%SystemDrive%\\tools\\note.exe user");
  SetCommand(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"Agent", L"C:\\tools\\missing-agent.exe");

  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
  CloseHandle(token);
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0x80040002));

  auto result = tests::RunChild(MACHINE_RESTART_PATH, {});
  // The Run entry's program is missing: reported, the rest still done.
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(ReadMachineFile("log.txt"), "machine\nwow64\nuser\n") << result.output;
  EXPECT_FALSE(plat::PendingRestart());
  EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, kRunOnce, KEY_WOW64_64KEY, L"Resume"));
  EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, kRunOnce, 0, L"Resume32"));
  EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, kRunOnce, 0, L"!Later"));
  EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"Agent"));

  // A second restart runs nothing again.
  result = tests::RunChild(MACHINE_RESTART_PATH, {});
  EXPECT_EQ(ReadMachineFile("log.txt"), "machine\nwow64\nuser\n") << result.output;
}

TEST_F(RestartTest, CarriesOutTheDelayedMovesInOrder) {
  WriteMachineFile("drive_c/app/new.dll", "new");
  WriteMachineFile("drive_c/app/lib.dll", "old");
  WriteMachineFile("drive_c/app/stale.tmp", "x");
  ASSERT_TRUE(plat::RecordPendingMove(L"C:\\app\\new.dll", L"C:\\app\\lib.dll"));
  ASSERT_TRUE(plat::RecordPendingMove(L"C:\\app\\stale.tmp", L""));
  auto result = tests::RunChild(MACHINE_RESTART_PATH, {});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(ReadMachineFile("drive_c/app/lib.dll"), "new");
  EXPECT_FALSE(MachineFileExists("drive_c/app/new.dll"));
  EXPECT_FALSE(MachineFileExists("drive_c/app/stale.tmp"));
  EXPECT_TRUE(plat::ReadPendingMoves().empty());
}

}  // namespace
