#include <string>
#include <vector>

#include "plat/process.h"
#include "support/machine_test.h"
#include "win/process.h"
#include "win/sysinfo.h"

namespace {

class TokenTest : public tests::MachineTest {
 protected:
  HANDLE OpenToken(DWORD access) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
    return token;
  }
  static PSID Administrators() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &sid));
    return sid;
  }
  // The attributes of the Administrators group in the token, or -1 when absent.
  long AdminGroupAttributes(HANDLE token) {
    DWORD needed = 0;
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<unsigned char> buf(needed);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buf.data(), needed, &needed));
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buf.data());
    PSID admins = Administrators();
    long found = -1;
    for (DWORD i = 0; i < groups->GroupCount; ++i)
      if (EqualSid(groups->Groups[i].Sid, admins)) found = static_cast<long>(groups->Groups[i].Attributes);
    FreeSid(admins);
    return found;
  }
};

TEST_F(TokenTest, AdministratorsByMachine) {
  struct Case {
    const char* ini;
    bool member;      // CheckTokenMembership / IsUserAnAdmin
    long groupState;  // the group's attributes: -1 absent, else enabled or deny-only
    DWORD elevated;
    TOKEN_ELEVATION_TYPE type;
  } cases[] = {
      {"", true, SE_GROUP_ENABLED, 1, TokenElevationTypeFull},
      {"[User]\nAdmin=yes\nElevated=no\n", false, SE_GROUP_USE_FOR_DENY_ONLY, 0, TokenElevationTypeLimited},
      {"[User]\nAdmin=no\nElevated=no\n", false, -1, 0, TokenElevationTypeDefault},
  };
  for (const auto& c : cases) {
    SetMachineIni(c.ini);
    PSID admins = Administrators();
    BOOL member = 2;
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    EXPECT_EQ(member != FALSE, c.member) << c.ini;
    EXPECT_EQ(IsUserAnAdmin() != FALSE, c.member) << c.ini;
    FreeSid(admins);

    HANDLE token = OpenToken(TOKEN_QUERY);
    long attributes = AdminGroupAttributes(token);
    if (c.groupState < 0) {
      EXPECT_EQ(attributes, -1) << c.ini;
    } else {
      EXPECT_TRUE(attributes >= 0 && (attributes & c.groupState)) << c.ini;
    }
    TOKEN_ELEVATION elevation{};
    DWORD len = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &len));
    EXPECT_EQ(elevation.TokenIsElevated, c.elevated) << c.ini;
    TOKEN_ELEVATION_TYPE type{};
    ASSERT_TRUE(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &len));
    EXPECT_EQ(type, c.type) << c.ini;
    CloseHandle(token);
  }
}

TEST_F(TokenTest, BeforeVistaAnAdministratorIsAlwaysFull) {
  SetMachineIni("[Windows]\nVersion=5.1.2600\n[User]\nAdmin=yes\nElevated=no\n");
  EXPECT_TRUE(IsUserAnAdmin());
  HANDLE token = OpenToken(TOKEN_QUERY);
  TOKEN_ELEVATION elevation{};
  DWORD len = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &len));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(token);
}

TEST_F(TokenTest, TokensAndSidsRefuseBadUse) {
  HANDLE thread = nullptr;
  EXPECT_FALSE(OpenThreadToken(plat::CurrentThreadPseudoHandle(), TOKEN_QUERY, TRUE, &thread));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));

  HANDLE noQuery = OpenToken(TOKEN_ADJUST_PRIVILEGES);
  DWORD len;
  TOKEN_ELEVATION elevation;
  EXPECT_FALSE(GetTokenInformation(noQuery, TokenElevation, &elevation, sizeof elevation, &len));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(noQuery);

  HANDLE token = OpenToken(TOKEN_QUERY);
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  std::vector<unsigned char> buf(needed);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf.data(), needed, &needed));
  PSID user = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
  EXPECT_TRUE(IsValidSid(user));
  PSID admins = Administrators();
  EXPECT_FALSE(EqualSid(user, admins));
  EXPECT_TRUE(EqualSid(admins, admins));
  BOOL member;
  // Only an impersonation token can be asked; ours are primary tokens.
  EXPECT_FALSE(CheckTokenMembership(token, admins, &member));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN));
  FreeSid(admins);
  CloseHandle(token);

  EXPECT_FALSE(GetTokenInformation(reinterpret_cast<HANDLE>(0x7ff0), TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE out;
  EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x7ff0), TOKEN_QUERY, &out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

bool Enable(HANDLE token, const wchar_t* name) {
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid)) return false;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  SetLastError(0xFFFF);
  return AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

TEST_F(TokenTest, PrivilegesHeldDependOnElevation) {
  LUID luid{};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"seshutdownprivilege", &luid));
  EXPECT_EQ(luid.LowPart, 19u);
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));

  SetMachineIni("[User]\nAdmin=no\n");
  HANDLE token = OpenToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
  EXPECT_TRUE(Enable(token, SE_SHUTDOWN_NAME));  // every user holds it, disabled
  EXPECT_FALSE(Enable(token, SE_BACKUP_NAME));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
  CloseHandle(token);

  SetMachineIni("");
  token = OpenToken(TOKEN_ADJUST_PRIVILEGES);
  EXPECT_TRUE(Enable(token, SE_BACKUP_NAME));
  CloseHandle(token);
  token = OpenToken(TOKEN_QUERY);
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(token);
}

TEST_F(TokenTest, RestartIsRecordedInTheMachineAndNeverDone) {
  EXPECT_FALSE(plat::PendingRestart());
  EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0x80040002));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));

  HANDLE token = OpenToken(TOKEN_ADJUST_PRIVILEGES);
  ASSERT_TRUE(Enable(token, SE_SHUTDOWN_NAME));
  CloseHandle(token);
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
                                            SHTDN_REASON_MINOR_INSTALLATION));
  auto pending = plat::PendingRestart();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->function, L"ExitWindowsEx");
  EXPECT_EQ(pending->flags, static_cast<DWORD>(EWX_REBOOT));
  EXPECT_EQ(pending->reason, 0x80040002u);
  EXPECT_TRUE(pending->restart);
  EXPECT_TRUE(MachineFileExists("pending-restart"));
  plat::ClearPendingRestart();
  EXPECT_FALSE(plat::PendingRestart());

  ASSERT_TRUE(InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, TRUE, 0x80040002));
  pending = plat::PendingRestart();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->function, L"InitiateSystemShutdownExW");
  EXPECT_TRUE(pending->restart);
  EXPECT_EQ(InitiateShutdownW(nullptr, nullptr, 0, SHUTDOWN_POWEROFF, 0), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(plat::PendingRestart()->restart);

  WCHAR other[] = L"\\\\ELSEWHERE";
  EXPECT_FALSE(InitiateSystemShutdownExW(other, nullptr, 0, FALSE, TRUE, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
}

}  // namespace
