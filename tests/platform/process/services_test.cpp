// The service control manager over stand-in services scripted in
// machine.ini: opening, starting through pending states, stopping with
// scripted refusals, and the rights and errors of Windows.
#include <gtest/gtest.h>

#include "plat/clock.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

class ServicesTest : public tests::MachineTest {
 protected:
  SC_HANDLE Open(const wchar_t* name, DWORD access) {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    EXPECT_NE(manager_, nullptr);
    return OpenServiceW(manager_, name, access);
  }
  void TearDown() override {
    if (manager_) CloseServiceHandle(manager_);
    MachineTest::TearDown();
  }
  SC_HANDLE manager_ = nullptr;
};

TEST_F(ServicesTest, AStartWalksTheScriptedStatusesThenRuns) {
  SetMachineIni("[Clock]\nVirtual=1\nStart=1000\n[Service MSIServer]\nStartStatus=2/5000/0,2/200000/1,4/0/0\n");
  SC_HANDLE service = Open(L"MSIServer", SERVICE_START | SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  struct Step {
    DWORD state, waitHint, checkPoint;
  } steps[] = {{2, 5000, 0}, {2, 200000, 1}, {4, 0, 0}, {4, 0, 0}};
  for (const Step& s : steps) {
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, s.state);
    EXPECT_EQ(status.dwWaitHint, s.waitHint);
    EXPECT_EQ(status.dwCheckPoint, s.checkPoint);
    plat::AdvanceClock(1000);
  }
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  EXPECT_TRUE(MachineFileExists("services/MSIServer"));
  // Every call with the tick count it came at.
  EXPECT_EQ(ReadMachineFile("services/MSIServer.log"),
            "1000 QueryServiceStatus 1 0 0\n1000 StartService 0\n1000 QueryServiceStatus 2 5000 0\n"
            "2000 QueryServiceStatus 2 200000 1\n3000 QueryServiceStatus 4 0 0\n4000 QueryServiceStatus 4 0 0\n"
            "5000 StartService 1056\n");
  CloseServiceHandle(service);
}

TEST_F(ServicesTest, StopsAnswerAsScriptedThenStop) {
  SetMachineIni("[Service MSIServer]\nStopAnswers=1061/2,1061/4,ok\n");
  SC_HANDLE service = Open(L"MSIServer", SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  SERVICE_STATUS status{};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_FALSE(MachineFileExists("services/MSIServer"));
  // Without a script a stopped service is not active.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
  CloseServiceHandle(service);
}

TEST_F(ServicesTest, RightsNamesAndFailures) {
  SetMachineIni("[User]\nAdmin=0\n[Service MSIServer]\nStartError=1058\n");
  EXPECT_EQ(Open(L"MSIServer", SERVICE_STOP), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE query = OpenServiceW(manager_, L"msiserver", SERVICE_QUERY_STATUS);
  ASSERT_NE(query, nullptr);
  EXPECT_FALSE(StartServiceW(query, 0, nullptr));  // opened without the right to start
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(query);
  EXPECT_EQ(OpenServiceW(manager_, L"NoSuchService", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_EQ(OpenServiceW(manager_, L"..\\MSIServer", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(OpenSCManagerW(L"\\\\OTHER-PC", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));

  // A service the registry names exists; its scripted start error is given.
  SetMachineIni("[Service Stand]\nStartError=1058\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Stand", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  CloseServiceHandle(manager_);
  SC_HANDLE stand = Open(L"Stand", SERVICE_START);
  ASSERT_NE(stand, nullptr);
  EXPECT_FALSE(StartServiceW(stand, 0, nullptr));
  EXPECT_EQ(GetLastError(), 1058u);
  CloseServiceHandle(stand);
  EXPECT_FALSE(CloseServiceHandle(stand));
}

}  // namespace
