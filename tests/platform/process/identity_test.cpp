#include <cstdlib>
#include <string>

#include "support/machine_test.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/sysinfo.h"

namespace {

class IdentityTest : public tests::MachineTest {};

TEST_F(IdentityTest, VersionComesFromTheMachine) {
  SetMachineIni("[Windows]\nVersion=6.1.7601\nServicePack=1.0\nProductType=Server\n");
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwBuildNumber, 7601u);
  EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_STREQ(ex.szCSDVersion, L"Service Pack 1");
  EXPECT_EQ(ex.wServicePackMajor, 1);
  EXPECT_EQ(ex.wProductType, VER_NT_SERVER);

  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_STREQ(a.szCSDVersion, "Service Pack 1");
  RTL_OSVERSIONINFOW rtl{};
  rtl.dwOSVersionInfoSize = sizeof rtl;
  EXPECT_EQ(RtlGetVersion(&rtl), 0);
  EXPECT_EQ(rtl.dwMinorVersion, 1u);

  OSVERSIONINFOW wrong{};
  wrong.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExW(&wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

struct VerifyCase {
  DWORD major, minor;
  WORD sp;
  BYTE condition;
  bool withSp;
  bool expected;
};

TEST_F(IdentityTest, VerifyVersionInfoComparesMajorMinorAndServicePackInOrder) {
  SetMachineIni("[Windows]\nVersion=6.1.7601\nServicePack=1\n");
  const VerifyCase cases[] = {
      {6, 1, 0, VER_GREATER_EQUAL, true, true},   // 6.1 SP1 >= 6.1 SP0
      {6, 1, 1, VER_GREATER_EQUAL, true, true},
      {6, 1, 2, VER_GREATER_EQUAL, true, false},
      {6, 0, 9, VER_GREATER_EQUAL, true, true},   // the minor decides before the service pack
      {5, 9, 0, VER_GREATER_EQUAL, false, true},  // the major decides before the minor
      {6, 2, 0, VER_GREATER_EQUAL, false, false},
      {10, 0, 0, VER_GREATER_EQUAL, false, false},
      {6, 1, 0, VER_EQUAL, false, true},
      {6, 0, 0, VER_EQUAL, false, false},
      {6, 1, 0, VER_GREATER, false, false},
      {6, 0, 0, VER_GREATER, false, true},
      {6, 2, 0, VER_LESS, false, true},
      {6, 1, 0, VER_LESS, false, false},
      {6, 1, 1, VER_LESS_EQUAL, true, true},
      {6, 1, 0, VER_LESS_EQUAL, true, false},
  };
  for (const auto& c : cases) {
    OSVERSIONINFOEXW want{};
    want.dwOSVersionInfoSize = sizeof want;
    want.dwMajorVersion = c.major;
    want.dwMinorVersion = c.minor;
    want.wServicePackMajor = c.sp;
    DWORD types = VER_MAJORVERSION | VER_MINORVERSION | (c.withSp ? VER_SERVICEPACKMAJOR : 0);
    DWORDLONG mask = 0;
    VER_SET_CONDITION(mask, VER_MAJORVERSION, c.condition);
    VER_SET_CONDITION(mask, VER_MINORVERSION, c.condition);
    if (c.withSp) VER_SET_CONDITION(mask, VER_SERVICEPACKMAJOR, c.condition);
    SetLastError(0);
    BOOL ok = VerifyVersionInfoW(&want, types, mask);
    EXPECT_EQ(ok != FALSE, c.expected) << c.major << "." << c.minor << " sp" << c.sp << " cond " << int(c.condition);
    if (!ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
    }
  }
}

TEST_F(IdentityTest, VerifyVersionInfoSuiteProductAndBadArguments) {
  SetMachineIni("[Windows]\nVersion=10.0.19045\nProductType=Workstation\nSuiteMask=0x110\n");
  OSVERSIONINFOEXW want{};
  want.dwOSVersionInfoSize = sizeof want;
  want.wSuiteMask = VER_SUITE_TERMINAL | VER_SUITE_SINGLEUSERTS;
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND)));
  want.wSuiteMask = VER_SUITE_TERMINAL | VER_SUITE_DATACENTER;
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND)));
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_OR)));
  want.wProductType = VER_NT_WORKSTATION;
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_PRODUCT_TYPE, VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL)));
  want.dwBuildNumber = 19000;
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER)));

  EXPECT_FALSE(VerifyVersionInfoW(&want, 0, VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
  // A type without a condition.
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_BUILDNUMBER,
                                  VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
}

TEST_F(IdentityTest, ProcessorViewsOfA32BitProgram) {
  for (bool is64 : {true, false}) {
    SetMachineIni(is64 ? "[Windows]\nArchitecture=x64\n" : "[Windows]\nArchitecture=x86\n");
    SYSTEM_INFO si{}, native{};
    GetSystemInfo(&si);
    GetNativeSystemInfo(&native);
    EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(native.wProcessorArchitecture, is64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_GT(si.dwPageSize, 0u);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    BOOL wow = 2;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
    EXPECT_EQ(wow, is64 ? TRUE : FALSE);
  }
  BOOL wow;
  EXPECT_FALSE(IsWow64Process(reinterpret_cast<HANDLE>(0x7ff0), &wow));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(IdentityTest, NamesWithTheirBufferConventions) {
  SetMachineIni("[User]\nName=Ada Lovelace\nComputerName=build-box\n");
  WCHAR buf[64];
  DWORD size = 3;
  EXPECT_FALSE(GetUserNameW(buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 13u);  // with the terminator
  size = 64;
  ASSERT_TRUE(GetUserNameW(buf, &size));
  EXPECT_STREQ(buf, L"Ada Lovelace");
  EXPECT_EQ(size, 13u);  // GetUserName counts the terminator on success too

  size = 2;
  EXPECT_FALSE(GetComputerNameW(buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 10u);
  size = 64;
  ASSERT_TRUE(GetComputerNameW(buf, &size));
  EXPECT_STREQ(buf, L"BUILD-BOX");
  EXPECT_EQ(size, 9u);
  size = 64;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, buf, &size));
  EXPECT_STREQ(buf, L"build-box");

  size = 64;
  EXPECT_EQ(WNetGetUserW(nullptr, buf, &size), static_cast<DWORD>(WN_SUCCESS));
  EXPECT_STREQ(buf, L"Ada Lovelace");
  size = 1;
  EXPECT_EQ(WNetGetUserW(nullptr, buf, &size), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 13u);
}

TEST_F(IdentityTest, SessionsAndConnection) {
  SetMachineIni("[Session]\nRemote=yes\nConnected=no\nLogonUser=other\n");
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 1);
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_NE(session, WTSGetActiveConsoleSessionId());
  LPWSTR text = nullptr;
  DWORD bytes = 0;
  ASSERT_TRUE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName, &text, &bytes));
  EXPECT_STREQ(text, L"other");
  EXPECT_EQ(bytes, 6 * sizeof(WCHAR));
  WTSFreeMemory(text);
  DWORD flags = 0xFF;
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));

  SetMachineIni("");
  EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_EQ(session, WTSGetActiveConsoleSessionId());
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
  EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
  DWORD product = 0;
  ASSERT_TRUE(GetProductInfo(6, 0, 0, 0, &product));
  EXPECT_NE(product, static_cast<DWORD>(PRODUCT_STARTER));
  EXPECT_EQ(GetSystemMetrics(SM_STARTER), 0);
}

}  // namespace
