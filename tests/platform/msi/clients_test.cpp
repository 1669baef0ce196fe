// A component's clients enumerated by index, with each client's key path,
// while the records change between the calls: in this thread, in another
// one and in another process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/registry.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

constexpr UINT kOk = ERROR_SUCCESS;
const wchar_t kComponent[] = L"{5A1B2C3D-0000-4000-8000-0000000005C0}";
const wchar_t kMachineKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\"
    L"D3C2B1A500000004080000000000500C";

// Client n's product code and the registry's packed form of it.
std::wstring Product(int n) { return L"{5A1B2C3D-0000-4000-8000-00000000060" + std::to_wstring(n) + L"}"; }
std::wstring Packed(int n) { return L"D3C2B1A50000000408000000000060" + std::to_wstring(n) + L"0"; }

class MsiClientsTest : public tests::MachineTest {
 protected:
  void TearDown() override {
    plat::ClearRegistryHooks();
    MachineTest::TearDown();
  }
  static void Record(int n, const std::wstring& path) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, Packed(n).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static void Forget(int n) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(k, Packed(n).c_str()), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // Every client from index 0 on, as "product path state", and how the
  // enumeration ended.
  static std::vector<std::wstring> Clients(UINT* end = nullptr) {
    std::vector<std::wstring> out;
    wchar_t product[39];
    UINT r;
    for (DWORD i = 0; (r = MsiEnumClientsW(kComponent, i, product)) == kOk; ++i) {
      wchar_t path[MAX_PATH] = L"";
      DWORD chars = MAX_PATH;
      INSTALLSTATE state = MsiGetComponentPathW(product, kComponent, path, &chars);
      out.push_back(std::wstring(product) + L" " + path + L" " + std::to_wstring(state));
    }
    if (end) *end = r;
    return out;
  }
  static std::wstring Client(int n, const std::wstring& path, INSTALLSTATE state) {
    return Product(n) + L" " + path + L" " + std::to_wstring(state);
  }
};

TEST_F(MsiClientsTest, EachRestartSeesTheRecordsAsTheyStand) {
  WriteMachineFile("drive_c/Parts/zero.txt", "0");
  const std::wstring zero = L"C:\\Parts\\zero.txt", gone = L"C:\\Parts\\gone.txt";
  for (int n : {0, 1, 2}) Record(n, n == 0 ? zero : gone);
  UINT end = 0;
  EXPECT_EQ(Clients(&end),
            (std::vector<std::wstring>{Client(0, zero, INSTALLSTATE_LOCAL), Client(1, gone, INSTALLSTATE_ABSENT),
                                       Client(2, gone, INSTALLSTATE_ABSENT)}));
  EXPECT_EQ(end, static_cast<UINT>(ERROR_NO_MORE_ITEMS));
  // Asked twice, the same answers.
  EXPECT_EQ(Clients().size(), 3u);

  // This thread's writes: one client gone, one new, one path moved.
  Forget(1);
  Record(3, zero);
  Record(0, gone);
  EXPECT_EQ(Clients(),
            (std::vector<std::wstring>{Client(0, gone, INSTALLSTATE_ABSENT), Client(2, gone, INSTALLSTATE_ABSENT),
                                       Client(3, zero, INSTALLSTATE_LOCAL)}));

  // Another thread's, between two calls of one enumeration.
  wchar_t product[39];
  ASSERT_EQ(MsiEnumClientsW(kComponent, 0, product), kOk);
  std::thread([] { Forget(0); }).join();
  EXPECT_EQ(Clients(),
            (std::vector<std::wstring>{Client(2, gone, INSTALLSTATE_ABSENT), Client(3, zero, INSTALLSTATE_LOCAL)}));

  // Another process's.
  const std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" +
                          plat::ToUtf8(kMachineKey) + "]\r\n\"" + plat::ToUtf8(Packed(4)) +
                          "\"=\"C:\\\\Parts\\\\zero.txt\"\r\n\"" + plat::ToUtf8(Packed(2)) + "\"=-\r\n";
  WriteMachineFile("clients.reg", reg);
  auto child = tests::RunChild(SETUP_REG_PATH, {"import", MachinePath("clients.reg")});
  ASSERT_EQ(child.status, 0) << child.output;
  EXPECT_EQ(Clients(),
            (std::vector<std::wstring>{Client(3, zero, INSTALLSTATE_LOCAL), Client(4, zero, INSTALLSTATE_LOCAL)}));
  MSIINSTALLCONTEXT context = MSIINSTALLCONTEXT_NONE;
  ASSERT_EQ(MsiEnumClientsExW(kComponent, nullptr, MSIINSTALLCONTEXT_ALL, 1, product, &context, nullptr, nullptr), kOk);
  EXPECT_EQ(product, Product(4));
  EXPECT_EQ(context, MSIINSTALLCONTEXT_MACHINE);
  wchar_t path[MAX_PATH];
  DWORD chars = MAX_PATH;
  EXPECT_EQ(MsiGetComponentPathExW(Product(4).c_str(), kComponent, nullptr, MSIINSTALLCONTEXT_MACHINE, path, &chars),
            INSTALLSTATE_LOCAL);
  EXPECT_EQ(
      MsiGetComponentPathExW(Product(4).c_str(), kComponent, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, path, &chars),
      INSTALLSTATE_UNKNOWN);

  // A key that can't be read, then none at all.
  plat::DenyRegistryKey(HKEY_LOCAL_MACHINE, kMachineKey);
  EXPECT_EQ(MsiEnumClientsW(kComponent, 0, product), static_cast<UINT>(ERROR_UNKNOWN_COMPONENT));
  plat::ClearRegistryHooks();
  EXPECT_EQ(Clients().size(), 2u);
  HKEY userData = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData", 0,
                          KEY_ALL_ACCESS | KEY_WOW64_64KEY, &userData),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(userData, nullptr), ERROR_SUCCESS);
  RegCloseKey(userData);
  EXPECT_EQ(Clients(&end).size(), 0u);
  EXPECT_EQ(end, static_cast<UINT>(ERROR_UNKNOWN_COMPONENT));
  EXPECT_EQ(MsiGetComponentPathW(Product(3).c_str(), kComponent, path, &chars), INSTALLSTATE_UNKNOWN);
}

}  // namespace
