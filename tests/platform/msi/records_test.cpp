// The engine's records of installed products, read back through the
// registry, the query calls and setup-reg.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "plat/pathmap.h"
#include "plat/registry.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_snapshot.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

constexpr UINT kOk = ERROR_SUCCESS;
const wchar_t kA[] = L"{5A1B2C3D-0000-4000-8000-0000000005A0}";
const wchar_t kB[] = L"{5A1B2C3D-0000-4000-8000-0000000005B0}";
const wchar_t kPackedA[] = L"D3C2B1A500000004080000000000500A";
const wchar_t kPackedB[] = L"D3C2B1A500000004080000000000500B";
const wchar_t kShared[] = L"{5A1B2C3D-0000-4000-8000-0000000005C0}";
const wchar_t kPackedShared[] = L"D3C2B1A500000004080000000000500C";
const char kSharedFile[] = "drive_c/Program Files/Shared Parts/shared.txt";
const wchar_t kSharedPath[] = L"C:\\Program Files\\Shared Parts\\shared.txt";
const wchar_t kUserData[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";
const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Fixture(const std::string& name) { return std::string(MSI_FIXTURE_DIR) + "/" + name; }

// Value text of the registry, or "<absent>".
std::wstring Reg(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view = KEY_WOW64_64KEY) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &k) != 0) return L"<absent>";
  BYTE data[4096] = {};
  DWORD size = sizeof data - 2, type = 0;
  LSTATUS r = RegQueryValueExW(k, name, nullptr, &type, data, &size);
  RegCloseKey(k);
  if (r != 0) return L"<absent>";
  if (type == REG_DWORD) return L"#" + std::to_wstring(*reinterpret_cast<DWORD*>(data));
  return reinterpret_cast<wchar_t*>(data);
}

class MsiRecordsTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    for (const char* name : {"shareA.msi", "shareB.msi", "two.msi", "twoext.msi", "two3.msi"})
      WriteMachineFile(std::string("drive_c/pkg/") + name, tests::ReadFile(Fixture(name)));
  }
  void TearDown() override {
    MsiSetExternalUIW(nullptr, 0, nullptr);
    tests::MachineTest::TearDown();
  }
  // The whole machine: its files and its registry.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> out;
    out["HKLM"] = plat::ToUtf8(plat::ExportRegText(HKEY_LOCAL_MACHINE, L""));
    out["HKU"] = plat::ToUtf8(plat::ExportRegText(HKEY_USERS, L""));
    tests::ListFiles(Root(), "", out);
    return out;
  }
  void ExpectSame(const std::map<std::string, std::string>& before, const std::string& what) {
    auto after = Snapshot();
    for (auto& [k, v] : after)
      if (!before.count(k) || before.at(k) != v) ADD_FAILURE() << what << " changed " << k << "\n" << v;
    for (auto& [k, v] : before)
      if (!after.count(k)) ADD_FAILURE() << what << " took away " << k;
  }
  std::wstring Info(const wchar_t* product, const wchar_t* property) {
    wchar_t buf[512] = {};
    DWORD n = 512;
    UINT r = MsiGetProductInfoW(product, property, buf, &n);
    return r == kOk ? std::wstring(buf, n) : L"<" + std::to_wstring(r) + L">";
  }
  std::wstring SharedDllCount() {
    return Reg(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", kSharedPath);
  }
};

TEST_F(MsiRecordsTest, SharedComponentStaysWhileAnotherClientRemains) {
  auto before = Snapshot();
  // Either product may go first; one per machine, one per user.
  for (bool aFirst : {true, false}) {
    ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L"ALLUSERS=1"), kOk);
    ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareB.msi", L""), kOk);
    EXPECT_EQ(SharedDllCount(), L"#2");
    std::vector<std::wstring> clients;
    wchar_t code[39];
    for (DWORD i = 0; MsiEnumClientsW(kShared, i, code) == kOk; ++i) clients.push_back(code);
    EXPECT_EQ(clients.size(), 2u);

    const wchar_t* first = aFirst ? kA : kB;
    const wchar_t* second = aFirst ? kB : kA;
    ASSERT_EQ(MsiConfigureProductW(first, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), kOk);
    EXPECT_EQ(ReadMachineFile(kSharedFile), "shared library\n");
    EXPECT_EQ(Reg(HKEY_LOCAL_MACHINE, L"Software\\Tervain\\Shared", L"Library"), L"C:\\Program Files\\Shared Parts\\");
    EXPECT_FALSE(
        MachineFileExists(aFirst ? "drive_c/Program Files/Shared Parts/A" : "drive_c/Program Files/Shared Parts/B"));
    EXPECT_EQ(SharedDllCount(), L"#1");
    ASSERT_EQ(MsiEnumClientsW(kShared, 0, code), kOk);
    EXPECT_STREQ(code, second);
    EXPECT_EQ(MsiEnumClientsW(kShared, 1, code), static_cast<UINT>(ERROR_NO_MORE_ITEMS));

    ASSERT_EQ(MsiConfigureProductW(second, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), kOk);
    ExpectSame(before, aFirst ? "A then B" : "B then A");
  }
}

TEST_F(MsiRecordsTest, ProductsAreRecordedWhereWindowsKeepsThem) {
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L"ALLUSERS=1"), kOk);
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareB.msi", L""), kOk);
  const std::wstring user = plat::CurrentUserSid();
  std::wstring products = L"Software\\Classes\\Installer\\Products\\";
  std::wstring machine = std::wstring(kUserData) + L"S-1-5-18\\";
  struct Case {
    HKEY root;
    std::wstring key;
    const wchar_t* name;
    std::wstring value;  // "*" for any value present
  } cases[] = {
      {HKEY_LOCAL_MACHINE, products + kPackedA, L"ProductName", L"Share A"},
      {HKEY_LOCAL_MACHINE, products + kPackedA, L"Assignment", L"#1"},
      {HKEY_LOCAL_MACHINE, products + kPackedA, L"Version", L"#" + std::to_wstring(1 << 24 | 2 << 16 | 3)},
      {HKEY_LOCAL_MACHINE, products + kPackedA + L"\\SourceList", L"PackageName", L"shareA.msi"},
      {HKEY_LOCAL_MACHINE, products + kPackedA + L"\\SourceList\\Net", L"1", L"C:\\pkg\\"},
      {HKEY_LOCAL_MACHINE, L"Software\\Classes\\Installer\\Features\\" + std::wstring(kPackedA), L"Main", L""},
      {HKEY_LOCAL_MACHINE, L"Software\\Classes\\Installer\\UpgradeCodes\\D3C2B1A50000000408000000000050FA", kPackedA,
       L""},
      {HKEY_LOCAL_MACHINE, machine + L"Products\\" + kPackedA + L"\\InstallProperties", L"LocalPackage", L"*"},
      {HKEY_LOCAL_MACHINE, machine + L"Components\\" + kPackedShared, kPackedA, kSharedPath},
      {HKEY_LOCAL_MACHINE, products + kPackedB, L"ProductName", L"<absent>"},
      // The per-user product: its advertised keys under the user, its data
      // under the user's SID.
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\Installer\\Products\\" + std::wstring(kPackedB), L"Assignment", L"#0"},
      {HKEY_LOCAL_MACHINE, kUserData + user + L"\\Products\\" + kPackedB + L"\\InstallProperties", L"DisplayName",
       L"Share B"},
      {HKEY_LOCAL_MACHINE, kUserData + user + L"\\Components\\" + kPackedShared, kPackedB, kSharedPath},
      {HKEY_CURRENT_USER, kUninstall + std::wstring(kB), L"UninstallString", L"MsiExec.exe /I" + std::wstring(kB)},
      // Where the installer's own readers look for the media source list.
      {HKEY_CLASSES_ROOT, L"Installer\\Products\\" + std::wstring(kPackedA) + L"\\SourceList\\Media", L"1", L";"},
      {HKEY_CURRENT_USER,
       L"Software\\Microsoft\\Installer\\Products\\" + std::wstring(kPackedB) + L"\\SourceList\\Media", L"1", L";"},
  };
  for (auto& c : cases) {
    std::wstring got = Reg(c.root, c.key, c.name);
    if (c.value == L"*") {
      EXPECT_NE(got, L"<absent>") << plat::ToUtf8(c.key);
    } else {
      EXPECT_EQ(got, c.value) << plat::ToUtf8(c.key) << " " << plat::ToUtf8(c.name);
    }
  }

  // The uninstall entry of the per-machine product, in the package's view.
  wchar_t date[16];
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  swprintf(date, 16, L"%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  std::wstring entry = kUninstall + std::wstring(kA);
  std::map<std::wstring, std::wstring> arp = {
      {L"DisplayName", L"Share A"},
      {L"DisplayVersion", L"1.2.3"},
      {L"Publisher", L"Tervain"},
      {L"InstallSource", L"C:\\pkg\\"},
      {L"InstallLocation", L""},
      {L"InstallDate", date},
      {L"HelpLink", L"https://help.example/share"},
      {L"URLInfoAbout", L"https://www.example/share"},
      {L"Contact", L"Support"},
      {L"UninstallString", L"MsiExec.exe /X" + std::wstring(kA)},  // no change dialog: removal
      {L"ModifyPath", L"MsiExec.exe /I" + std::wstring(kA)},
      {L"NoModify", L"#1"},
      {L"NoRepair", L"<absent>"},
      {L"EstimatedSize", L"#1"},  // two small files of 512 bytes each, rounded
      {L"WindowsInstaller", L"#1"},
      {L"Language", L"#1033"},
      {L"VersionMajor", L"#1"},
      {L"VersionMinor", L"#2"},
  };
  for (auto& [name, value] : arp) EXPECT_EQ(Reg(HKEY_LOCAL_MACHINE, entry, name.c_str()), value) << plat::ToUtf8(name);
  EXPECT_EQ(Reg(HKEY_LOCAL_MACHINE, entry, L"DisplayName", KEY_WOW64_32KEY), L"<absent>");

  // setup-reg shows it to people.
  auto dump =
      tests::RunChild(SETUP_REG_PATH, {"export", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"});
  EXPECT_EQ(dump.status, 0) << dump.output;
  EXPECT_NE(dump.output.find("\\Uninstall\\" + plat::ToUtf8(kA) + "]"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("\"DisplayName\"=\"Share A\""), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("\"WindowsInstaller\"=dword:00000001"), std::string::npos) << dump.output;
}

TEST_F(MsiRecordsTest, ProductInfoByContext) {
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L"ALLUSERS=1"), kOk);
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareB.msi", L""), kOk);
  MSIHANDLE summary = 0;
  ASSERT_EQ(MsiGetSummaryInformationW(0, L"C:\\pkg\\shareA.msi", 0, &summary), kOk);
  wchar_t packageCode[64];
  DWORD n = 64;
  UINT type = 0;
  INT number = 0;
  FILETIME ft{};
  ASSERT_EQ(MsiSummaryInfoGetPropertyW(summary, PID_REVNUMBER, &type, &number, &ft, packageCode, &n), kOk);
  MsiCloseHandle(summary);

  std::map<std::wstring, std::wstring> a = {
      {L"ProductName", L"Share A"},
      {L"InstalledProductName", L"Share A"},
      {L"VersionString", L"1.2.3"},
      {L"Version", std::to_wstring(1 << 24 | 2 << 16 | 3)},
      {L"VersionMajor", L"1"},
      {L"VersionMinor", L"2"},
      {L"Publisher", L"Tervain"},
      {L"Language", L"1033"},
      {L"PackageCode", packageCode},
      {L"PackageName", L"shareA.msi"},
      {L"AssignmentType", L"1"},
      {L"InstanceType", L"0"},
      {L"HelpLink", L"https://help.example/share"},
      {L"URLInfoAbout", L"https://www.example/share"},
      {L"InstallSource", L"C:\\pkg\\"},
      {L"InstallLocation", L""},
      {L"LastUsedSource", L"C:\\pkg\\"},
      {L"LastUsedType", L"n"},
      {L"RegOwner", L"User"},
      {L"RegCompany", L""},
      {L"State", L"<1608>"},
      {L"NoSuchProperty", L"<1608>"},
  };
  for (auto& [property, value] : a) EXPECT_EQ(Info(kA, property.c_str()), value) << plat::ToUtf8(property);
  EXPECT_EQ(Info(kB, L"AssignmentType"), L"0");
  std::wstring local = Info(kA, L"LocalPackage");
  EXPECT_EQ(local.rfind(L"C:\\Windows\\Installer\\", 0), 0u);
  std::string cached;
  ASSERT_TRUE(plat::MapPath(local, cached));
  EXPECT_EQ(tests::ReadFile(cached), tests::ReadFile(Fixture("shareA.msi")));
  EXPECT_EQ(Info(kA, L"InstallDate").size(), 8u);

  // The extended call answers in the product's own context only.
  struct Case {
    const wchar_t* product;
    const wchar_t* sid;
    MSIINSTALLCONTEXT context;
    UINT result;
    const wchar_t* state;
  } cases[] = {
      {kA, nullptr, MSIINSTALLCONTEXT_MACHINE, kOk, L"5"},
      {kA, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, ERROR_UNKNOWN_PRODUCT, L""},
      {kB, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, kOk, L"5"},
      {kB, nullptr, MSIINSTALLCONTEXT_MACHINE, ERROR_UNKNOWN_PRODUCT, L""},
      {kA, L"S-1-5-18", MSIINSTALLCONTEXT_MACHINE, ERROR_INVALID_PARAMETER, L""},
  };
  for (auto& c : cases) {
    wchar_t buf[16] = {};
    n = 16;
    EXPECT_EQ(MsiGetProductInfoExW(c.product, c.sid, c.context, L"State", buf, &n), c.result)
        << plat::ToUtf8(c.product) << " " << c.context;
    if (c.result == kOk) {
      EXPECT_STREQ(buf, c.state);
    }
  }
  wchar_t sid[128];
  n = 128;
  wchar_t code[39];
  MSIINSTALLCONTEXT context = MSIINSTALLCONTEXT_NONE;
  ASSERT_EQ(MsiEnumProductsExW(nullptr, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, 0, code, &context, sid, &n), kOk);
  EXPECT_STREQ(code, kB);
  EXPECT_EQ(context, MSIINSTALLCONTEXT_USERUNMANAGED);
  EXPECT_EQ(std::wstring(sid), plat::CurrentUserSid());
  EXPECT_EQ(MsiEnumProductsExW(nullptr, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, 1, code, &context, sid, &n),
            static_cast<UINT>(ERROR_NO_MORE_ITEMS));
  n = 128;
  ASSERT_EQ(MsiEnumProductsExW(kA, nullptr, MSIINSTALLCONTEXT_ALL, 0, code, &context, sid, &n), kOk);
  EXPECT_EQ(context, MSIINSTALLCONTEXT_MACHINE);
  EXPECT_EQ(n, 0u);
  std::vector<std::wstring> all;
  for (DWORD i = 0; MsiEnumProductsW(i, code) == kOk; ++i) all.push_back(code);
  EXPECT_EQ(all, (std::vector<std::wstring>{kB, kA}));
  std::vector<std::wstring> components;
  for (DWORD i = 0; MsiEnumComponentsW(i, code) == kOk; ++i) components.push_back(code);
  EXPECT_EQ(components.size(), 5u);  // shared, two own, settings, data
}

TEST_F(MsiRecordsTest, ContextFollowsAllUsersPrivilegeAndPerUserChoice) {
  struct Case {
    const char* admin;
    const wchar_t* cmd;
    MSIINSTALLCONTEXT context;
  } cases[] = {
      {"yes", L"", MSIINSTALLCONTEXT_USERUNMANAGED},
      {"yes", L"ALLUSERS=1", MSIINSTALLCONTEXT_MACHINE},
      {"yes", L"ALLUSERS=2", MSIINSTALLCONTEXT_MACHINE},
      {"yes", L"ALLUSERS=2 MSIINSTALLPERUSER=1", MSIINSTALLCONTEXT_USERUNMANAGED},
      {"no", L"ALLUSERS=2", MSIINSTALLCONTEXT_USERUNMANAGED},
  };
  for (auto& c : cases) {
    SetMachineIni(std::string("[User]\nAdmin = ") + c.admin + "\n");
    ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", c.cmd), kOk) << plat::ToUtf8(c.cmd);
    wchar_t code[39];
    MSIINSTALLCONTEXT context = MSIINSTALLCONTEXT_NONE;
    ASSERT_EQ(MsiEnumProductsExW(kA, nullptr, MSIINSTALLCONTEXT_ALL, 0, code, &context, nullptr, nullptr), kOk);
    EXPECT_EQ(context, c.context) << plat::ToUtf8(c.cmd) << " admin " << c.admin;
    // Maintenance stays in the context of the installation.
    ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L"REMOVE=ALL"), kOk) << plat::ToUtf8(c.cmd);
    EXPECT_EQ(MsiQueryProductStateW(kA), INSTALLSTATE_UNKNOWN);
  }
}

TEST_F(MsiRecordsTest, KeyPathsInWindowsForm) {
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L"ALLUSERS=1"), kOk);
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareB.msi", L"ALLUSERS=1"), kOk);
  struct Case {
    const wchar_t* product;
    const wchar_t* component;
    const wchar_t* path;
  } cases[] = {
      {kA, kShared, kSharedPath},
      {kA, L"{5A1B2C3D-0000-4000-8000-0000000005C3}", L"22:\\Software\\Tervain\\Share A\\Mode"},
      {kB, L"{5A1B2C3D-0000-4000-8000-0000000005C4}", L"C:\\Program Files\\Shared Parts\\B\\data\\"},
  };
  for (auto& c : cases) {
    wchar_t buf[MAX_PATH];
    DWORD n = MAX_PATH;
    EXPECT_EQ(MsiGetComponentPathW(c.product, c.component, buf, &n), INSTALLSTATE_LOCAL) << plat::ToUtf8(c.path);
    EXPECT_STREQ(buf, c.path);
    n = MAX_PATH;
    EXPECT_EQ(MsiLocateComponentW(c.component, buf, &n), INSTALLSTATE_LOCAL) << plat::ToUtf8(c.path);
    EXPECT_STREQ(buf, c.path);
  }
  // A key path taken away: the component is absent.
  ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tervain\\Share A", KEY_WOW64_64KEY, 0), 0);
  wchar_t buf[MAX_PATH];
  DWORD n = MAX_PATH;
  EXPECT_EQ(MsiLocateComponentW(L"{5A1B2C3D-0000-4000-8000-0000000005C3}", buf, &n), INSTALLSTATE_ABSENT);
  n = 4;
  EXPECT_EQ(MsiGetComponentPathW(kA, kShared, buf, &n), INSTALLSTATE_MOREDATA);
  n = MAX_PATH;
  EXPECT_EQ(MsiGetComponentPathW(kB, L"{5A1B2C3D-0000-4000-8000-0000000005C3}", buf, &n), INSTALLSTATE_UNKNOWN);
}

TEST_F(MsiRecordsTest, AnotherPackageOfAnInstalledProductGives1638) {
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", L""), kOk);
  std::wstring code = Info(L"{5A1B2C3D-0000-4000-8000-000000000016}", L"PackageCode");
  auto installed = Snapshot();
  WriteMachineFile("drive_c/pkg/twoext.cab", tests::ReadFile(Fixture("twoext.cab")));
  installed = Snapshot();
  for (const wchar_t* cmd : {L"", L"REMOVE=ALL", L"REINSTALL=ALL"}) {
    EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\twoext.msi", cmd), static_cast<UINT>(ERROR_PRODUCT_VERSION));
    ExpectSame(installed, "refused package");
  }
  // A package recached on purpose replaces the cached one.
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\twoext.msi", L"REINSTALL=ALL REINSTALLMODE=vomus"), kOk);
  EXPECT_NE(Info(L"{5A1B2C3D-0000-4000-8000-000000000016}", L"PackageCode"), code);
  std::string cached;
  ASSERT_TRUE(plat::MapPath(Info(L"{5A1B2C3D-0000-4000-8000-000000000016}", L"LocalPackage"), cached));
  EXPECT_EQ(tests::ReadFile(cached), tests::ReadFile(Fixture("twoext.msi")));
}

TEST_F(MsiRecordsTest, AnEarlierProductsRestartIsKept) {
  // RemoveExistingProducts: the older product's removal asks for a restart.
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", L""), kOk);
  WriteMachineFile("installer/faults.ini", "two.msi = InstallFinalize, 3010\n");
  EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\two3.msi", L""), static_cast<UINT>(ERROR_SUCCESS_REBOOT_REQUIRED));
  EXPECT_EQ(MsiQueryProductStateW(L"{5A1B2C3D-0000-4000-8000-000000000016}"), INSTALLSTATE_UNKNOWN);

  // A patch of two products, the first of which asks for a restart.
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L""), kOk);
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareB.msi", L""), kOk);
  MSIHANDLE db = 0, summary = 0;
  ASSERT_EQ(MsiOpenDatabaseW(L"C:\\pkg\\fix.msp", MSIDBOPEN_CREATE, &db), kOk);
  ASSERT_EQ(MsiGetSummaryInformationW(db, nullptr, 3, &summary), kOk);
  std::wstring targets = std::wstring(kA) + L";" + kB;
  MsiSummaryInfoSetPropertyW(summary, PID_REVNUMBER, 30, 0, nullptr, L"{5A1B2C3D-0000-4000-8000-0000000005D0}");
  MsiSummaryInfoSetPropertyW(summary, PID_TEMPLATE, 30, 0, nullptr, targets.c_str());
  MsiSummaryInfoSetPropertyW(summary, PID_LASTAUTHOR, 30, 0, nullptr, L":fix");
  ASSERT_EQ(MsiSummaryInfoPersist(summary), kOk);
  MsiCloseHandle(summary);
  ASSERT_EQ(MsiDatabaseCommit(db), kOk);
  MsiCloseHandle(db);
  WriteMachineFile("installer/faults.ini", "sharea.msi = InstallFinalize, 3010\n");
  EXPECT_EQ(MsiApplyPatchW(L"C:\\pkg\\fix.msp", nullptr, INSTALLTYPE_DEFAULT, L""),
            static_cast<UINT>(ERROR_SUCCESS_REBOOT_REQUIRED));
  wchar_t code[39], transforms[16];
  DWORD n = 16;
  ASSERT_EQ(MsiEnumPatchesW(kB, 0, code, transforms, &n), kOk);
  EXPECT_STREQ(code, L"{5A1B2C3D-0000-4000-8000-0000000005D0}");
}

int WINAPI SwapPackage(LPVOID context, UINT type, LPCWSTR message) {
  // As the records are written, the package's path turns into a folder:
  // reading it for the cache fails.
  auto* root = static_cast<std::string*>(context);
  if ((type & 0xff000000) == INSTALLMESSAGE_ACTIONSTART && message && wcsstr(message, L"RegisterProduct")) {
    std::string path = *root + "/drive_c/pkg/two.msi";
    rename(path.c_str(), (path + ".away").c_str());
    mkdir(path.c_str(), 0755);
  }
  return 0;
}

TEST_F(MsiRecordsTest, PackagesThatCannotBeReadFail) {
  auto before = Snapshot();
  // A folder given as the package.
  EXPECT_EQ(MsiInstallProductW(L"C:\\pkg", L""), static_cast<UINT>(ERROR_INSTALL_PACKAGE_OPEN_FAILED));
  EXPECT_EQ(MsiVerifyPackageW(L"C:\\pkg"), static_cast<UINT>(ERROR_INSTALL_PACKAGE_OPEN_FAILED));
  // A read error while the package is copied into the cache.
  std::string root = Root();
  MsiSetExternalUIW(SwapPackage, INSTALLLOGMODE_ACTIONSTART, &root);
  EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", L""), static_cast<UINT>(ERROR_INSTALL_FAILURE));
  MsiSetExternalUIW(nullptr, 0, nullptr);
  rmdir(MachinePath("drive_c/pkg/two.msi").c_str());
  rename(MachinePath("drive_c/pkg/two.msi.away").c_str(), MachinePath("drive_c/pkg/two.msi").c_str());
  ExpectSame(before, "unreadable package");
}

TEST_F(MsiRecordsTest, NoValueCanAddARecord) {
  // A value shaped like a record of a line-based store stays one value.
  std::wstring location = L"C:\\Apps\n[{99999999-8888-7777-6666-555555555555}]\nProductName = Fake\n";
  std::wstring cmd = L"ARPINSTALLLOCATION=\"" + location + L"\"";
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", cmd.c_str()), kOk);
  wchar_t code[39];
  std::vector<std::wstring> products;
  for (DWORD i = 0; MsiEnumProductsW(i, code) == kOk; ++i) products.push_back(code);
  EXPECT_EQ(products, (std::vector<std::wstring>{L"{5A1B2C3D-0000-4000-8000-000000000016}"}));
  EXPECT_EQ(Info(L"{5A1B2C3D-0000-4000-8000-000000000016}", L"InstallLocation"), location);
  EXPECT_EQ(MsiQueryProductStateW(L"{99999999-8888-7777-6666-555555555555}"), INSTALLSTATE_UNKNOWN);
}

TEST_F(MsiRecordsTest, ARecordThatCannotBeWrittenRollsBack) {
  const std::wstring entry = std::wstring(kUninstall) + kA;
  const std::wstring userData = std::wstring(kUserData) + L"S-1-5-18";
  // Installing: the machine as before.
  auto before = Snapshot();
  for (const std::wstring& key : {entry, userData}) {
    plat::FailRegistryWritesUnder(HKEY_LOCAL_MACHINE, key);
    EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L"ALLUSERS=1"), static_cast<UINT>(ERROR_INSTALL_FAILURE))
        << plat::ToUtf8(key);
    plat::ClearRegistryHooks();
    ExpectSame(before, "failed install");
  }
  // Removing: the product as it was.
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L"ALLUSERS=1"), kOk);
  auto installed = Snapshot();
  for (const std::wstring& key : {entry, userData}) {
    plat::FailRegistryWritesUnder(HKEY_LOCAL_MACHINE, key);
    EXPECT_EQ(MsiConfigureProductW(kA, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              static_cast<UINT>(ERROR_INSTALL_FAILURE))
        << plat::ToUtf8(key);
    plat::ClearRegistryHooks();
    ExpectSame(installed, "failed removal");
  }
}

}  // namespace

TEST_F(MsiRecordsTest, AnUpgradeRemovesAPerUserProductInItsOwnContext) {
  // Both versions let the user choose; the older was installed per user,
  // which its cached package no longer says (ALLUSERS=2 and privileged is
  // per machine).
  for (const char* name : {"two2c.msi", "two3c.msi"})
    WriteMachineFile(std::string("drive_c/pkg/") + name, tests::ReadFile(std::string(VARIANT_DIR) + "/" + name));
  const wchar_t kOld[] = L"{5A1B2C3D-0000-4000-8000-000000000016}", kNew[] = L"{5A1B2C3D-0000-4000-8000-000000000017}";
  auto before = Snapshot();
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two2c.msi", L"MSIINSTALLPERUSER=1"), kOk);
  EXPECT_EQ(Reg(HKEY_CURRENT_USER, L"Software\\Tervain\\Two", L"Who", 0), L"2.0.0");
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two3c.msi", L"MSIINSTALLPERUSER=1"), kOk);
  // The older product's rows left the user's hive; the newer one's are there.
  EXPECT_EQ(Reg(HKEY_CURRENT_USER, L"Software\\Tervain\\Two", L"Who", 0), L"3.0.0");
  EXPECT_EQ(MsiQueryProductStateW(kOld), INSTALLSTATE_UNKNOWN);
  wchar_t code[39];
  MSIINSTALLCONTEXT context = MSIINSTALLCONTEXT_NONE;
  ASSERT_EQ(MsiEnumProductsExW(nullptr, nullptr, MSIINSTALLCONTEXT_ALL, 0, code, &context, nullptr, nullptr), kOk);
  EXPECT_STREQ(code, kNew);
  EXPECT_EQ(context, MSIINSTALLCONTEXT_USERUNMANAGED);
  EXPECT_EQ(MsiEnumProductsExW(nullptr, nullptr, MSIINSTALLCONTEXT_ALL, 1, code, &context, nullptr, nullptr),
            static_cast<UINT>(ERROR_NO_MORE_ITEMS));
  ASSERT_EQ(MsiConfigureProductW(kNew, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), kOk);
  ExpectSame(before, "upgrade and removal");
}

TEST_F(MsiRecordsTest, ComponentsAndClientsByContext) {
  // A per machine, B per user: their shared component has a client in each.
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareA.msi", L"ALLUSERS=1"), kOk);
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\shareB.msi", L""), kOk);
  const std::wstring user = plat::CurrentUserSid();
  struct Client {
    std::wstring product;
    MSIINSTALLCONTEXT context;
    std::wstring sid;
  };
  auto clients = [&](DWORD contexts, LPCWSTR sid) {
    std::vector<Client> out;
    wchar_t code[39], sidBuf[128];
    MSIINSTALLCONTEXT context = MSIINSTALLCONTEXT_NONE;
    for (DWORD i = 0;; ++i) {
      DWORD n = 128;
      UINT r = MsiEnumClientsExW(kShared, sid, contexts, i, code, &context, sidBuf, &n);
      if (r != kOk) {
        EXPECT_EQ(r, static_cast<UINT>(ERROR_NO_MORE_ITEMS));
        break;
      }
      out.push_back({code, context, sidBuf});
    }
    return out;
  };
  auto all = clients(MSIINSTALLCONTEXT_ALL, nullptr);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].product, kB);
  EXPECT_EQ(all[0].context, MSIINSTALLCONTEXT_USERUNMANAGED);
  EXPECT_EQ(all[0].sid, user);
  EXPECT_EQ(all[1].product, kA);
  EXPECT_EQ(all[1].context, MSIINSTALLCONTEXT_MACHINE);
  EXPECT_EQ(all[1].sid, L"");
  EXPECT_EQ(clients(MSIINSTALLCONTEXT_MACHINE, nullptr).size(), 1u);
  EXPECT_EQ(clients(MSIINSTALLCONTEXT_USERUNMANAGED, L"s-1-1-0").size(), 1u);
  wchar_t code[39];
  EXPECT_EQ(MsiEnumClientsExW(kShared, L"S-1-5-21-1-2-3-4", MSIINSTALLCONTEXT_ALL, 0, code, nullptr, nullptr, nullptr),
            static_cast<UINT>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(MsiEnumClientsExW(kShared, user.c_str(), MSIINSTALLCONTEXT_MACHINE, 0, code, nullptr, nullptr, nullptr),
            static_cast<UINT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MsiEnumClientsExW(L"{5A1B2C3D-0000-4000-8000-0000000005CF}", nullptr, MSIINSTALLCONTEXT_ALL, 0, code,
                              nullptr, nullptr, nullptr),
            static_cast<UINT>(ERROR_UNKNOWN_COMPONENT));

  // The key path of each product's client, only in its own context.
  wchar_t path[MAX_PATH];
  DWORD n = MAX_PATH;
  EXPECT_EQ(MsiGetComponentPathExW(kA, kShared, nullptr, MSIINSTALLCONTEXT_MACHINE, path, &n), INSTALLSTATE_LOCAL);
  EXPECT_STREQ(path, kSharedPath);
  n = MAX_PATH;
  EXPECT_EQ(MsiGetComponentPathExW(kA, kShared, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, path, &n),
            INSTALLSTATE_UNKNOWN);
  n = MAX_PATH;
  EXPECT_EQ(MsiGetComponentPathExW(kB, kShared, user.c_str(), MSIINSTALLCONTEXT_USERUNMANAGED, path, &n),
            INSTALLSTATE_LOCAL);
  n = 3;
  EXPECT_EQ(MsiGetComponentPathExW(kB, kShared, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, path, &n),
            INSTALLSTATE_MOREDATA);

  // The components of each context: the shared one in both.
  auto components = [&](DWORD contexts) {
    std::vector<std::wstring> out;
    wchar_t component[39];
    MSIINSTALLCONTEXT context = MSIINSTALLCONTEXT_NONE;
    for (DWORD i = 0; MsiEnumComponentsExW(nullptr, contexts, i, component, &context, nullptr, nullptr) == kOk; ++i)
      out.push_back(component);
    return out;
  };
  auto machine = components(MSIINSTALLCONTEXT_MACHINE), user_ = components(MSIINSTALLCONTEXT_USERUNMANAGED);
  auto has = [](const std::vector<std::wstring>& list, const wchar_t* c) {
    return std::find(list.begin(), list.end(), c) != list.end();
  };
  EXPECT_TRUE(has(machine, kShared));
  EXPECT_TRUE(has(user_, kShared));
  EXPECT_TRUE(has(machine, L"{5A1B2C3D-0000-4000-8000-0000000005C3}"));
  EXPECT_FALSE(has(user_, L"{5A1B2C3D-0000-4000-8000-0000000005C3}"));
  EXPECT_EQ(components(MSIINSTALLCONTEXT_ALL).size(), machine.size() + user_.size());
}
