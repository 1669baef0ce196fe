#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "plat/pathmap.h"
#include "plat/process.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_snapshot.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

constexpr UINT kOk = ERROR_SUCCESS;
const wchar_t kProduct[] = L"{5A1B2C3D-0000-4000-8000-000000000016}";
const wchar_t kCore[] = L"{5A1B2C3D-0000-4000-8000-0000000000C1}";
const char kCoreFile[] = "drive_c/Program Files/Two Features/core.txt";
const char kToolFile[] = "drive_c/Program Files/Two Features/tools/tool.txt";

std::string Fixture(const std::string& name) { return std::string(MSI_FIXTURE_DIR) + "/" + name; }

std::wstring RegString(const wchar_t* key, const wchar_t* name) {
  wchar_t buf[256] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buf, &size) != 0)
    return L"<absent>";
  return buf;
}

class MsiInstallTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    // A machine has its package cache before any install.
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    WriteMachineFile("drive_c/pkg/two.msi", tests::ReadFile(Fixture("two.msi")));
  }
  std::map<std::string, std::string> Snapshot() { return tests::MachineSnapshot(Root()); }
  UINT Install(const wchar_t* cmd = L"") { return MsiInstallProductW(L"C:\\pkg\\two.msi", cmd); }
};

TEST_F(MsiInstallTest, InstallsFilesRegistryAndProduct) {
  ASSERT_EQ(Install(L"GREETING=first  GREETING=\"say \"\"hi\"\" now\""), kOk);
  EXPECT_EQ(ReadMachineFile(kCoreFile), "core file\n");
  EXPECT_EQ(ReadMachineFile(kToolFile), "tool file\n");
  EXPECT_EQ(RegString(L"Software\\Tervain\\Two", L"Version"), L"2.0.0");
  EXPECT_EQ(RegString(L"Software\\Tervain\\Two", L"Greeting"), L"say \"hi\" now");
  EXPECT_EQ(RegString(L"Software\\Tervain\\Two\\Tools", L"Path"), L"C:\\Program Files\\Two Features\\tools\\");
  DWORD count = 0, size = sizeof count;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Tervain\\Two", L"Count",
                         RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &count, &size),
            0);
  EXPECT_EQ(count, 7u);

  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(MsiQueryFeatureStateW(kProduct, L"Main"), INSTALLSTATE_LOCAL);
  EXPECT_EQ(MsiQueryFeatureStateW(kProduct, L"Extras"), INSTALLSTATE_LOCAL);
  wchar_t path[MAX_PATH];
  DWORD n = MAX_PATH;
  EXPECT_EQ(MsiGetComponentPathW(kProduct, kCore, path, &n), INSTALLSTATE_LOCAL);
  EXPECT_STREQ(path, L"C:\\Program Files\\Two Features\\core.txt");
  n = MAX_PATH;
  ASSERT_EQ(MsiGetProductInfoW(kProduct, L"LocalPackage", path, &n), kOk);
  EXPECT_EQ(std::wstring(path).rfind(L"C:\\Windows\\Installer\\", 0), 0u);
  std::string cached;
  ASSERT_TRUE(plat::MapPath(path, cached));
  EXPECT_EQ(tests::ReadFile(cached), tests::ReadFile(Fixture("two.msi")));
}

TEST_F(MsiInstallTest, CabinetBesideThePackageAndAddLocal) {
  WriteMachineFile("drive_c/pkg/twoext.msi", tests::ReadFile(Fixture("twoext.msi")));
  WriteMachineFile("drive_c/pkg/twoext.cab", tests::ReadFile(Fixture("twoext.cab")));
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\twoext.msi", L"ADDLOCAL=Main"), kOk);
  EXPECT_EQ(ReadMachineFile(kCoreFile), "core file\n");
  EXPECT_FALSE(MachineFileExists(kToolFile));
  EXPECT_EQ(RegString(L"Software\\Tervain\\Two\\Tools", L"Path"), L"<absent>");
  EXPECT_EQ(MsiQueryFeatureStateW(kProduct, L"Main"), INSTALLSTATE_LOCAL);
  EXPECT_EQ(MsiQueryFeatureStateW(kProduct, L"Extras"), INSTALLSTATE_ABSENT);
}

TEST_F(MsiInstallTest, BadInputChangesNothing) {
  WriteMachineFile("drive_c/pkg/corrupt.msi", "not a package at all");
  WriteMachineFile("drive_c/pkg/twobad.msi", tests::ReadFile(Fixture("twobad/twobad.msi")));
  WriteMachineFile("drive_c/pkg/twoext.cab", tests::ReadFile(Fixture("twobad/twoext.cab")));
  auto before = Snapshot();
  struct Case {
    const wchar_t* package;
    const wchar_t* cmd;
    UINT result;
  } cases[] = {
      {L"C:\\pkg\\corrupt.msi", L"", ERROR_INSTALL_PACKAGE_INVALID},
      {L"C:\\pkg\\missing.msi", L"", ERROR_INSTALL_PACKAGE_OPEN_FAILED},
      {L"C:\\pkg\\two.msi", L"GREETING", ERROR_INVALID_COMMAND_LINE},
      {L"C:\\pkg\\two.msi", L"GREETING=\"open", ERROR_INVALID_COMMAND_LINE},
      {L"C:\\pkg\\twobad.msi", L"", ERROR_INSTALL_FAILURE},  // a member named with a folder
  };
  for (auto& c : cases) {
    EXPECT_EQ(MsiInstallProductW(c.package, c.cmd), c.result) << plat::ToUtf8(c.package);
    auto after = Snapshot();
    for (auto& [k, v] : after)
      if (!before.count(k) || before[k] != v) ADD_FAILURE() << "changed: " << k << " by " << plat::ToUtf8(c.package);
    for (auto& [k, v] : before)
      if (!after.count(k)) ADD_FAILURE() << "gone: " << k << " by " << plat::ToUtf8(c.package);
  }
  EXPECT_EQ(MsiInstallProductW(nullptr, L""), static_cast<UINT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_UNKNOWN);
}

TEST_F(MsiInstallTest, AnotherInstallationRunningGives1618) {
  std::atomic<int> stage{0};
  std::thread holder([&] {
    HANDLE m = CreateMutexW(nullptr, TRUE, L"Global\\_MSIExecute");
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    ReleaseMutex(m);
    CloseHandle(m);
  });
  while (stage != 1) std::this_thread::yield();
  EXPECT_EQ(Install(), static_cast<UINT>(ERROR_INSTALL_ALREADY_RUNNING));
  stage = 2;
  holder.join();
  EXPECT_FALSE(MachineFileExists(kCoreFile));
  EXPECT_EQ(Install(), kOk);
}

void ExpectSame(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                const std::string& what) {
  tests::ExpectSameMachine(before, after, what);
}

TEST_F(MsiInstallTest, RemovalLeavesTheMachineAsBefore) {
  // A value of its key that the product did not write stays.
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tervain", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &k, nullptr),
            0);
  RegSetValueExW(k, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 2 * sizeof(wchar_t));
  RegCloseKey(k);
  auto before = Snapshot();
  ASSERT_EQ(Install(L"GREETING=hello"), kOk);
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", L"REMOVE=ALL"), kOk);
  ExpectSame(before, Snapshot(), "REMOVE=ALL");
  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_UNKNOWN);

  ASSERT_EQ(Install(L"ADDLOCAL=ALL"), kOk);
  ASSERT_EQ(MsiConfigureProductExW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""), kOk);
  ExpectSame(before, Snapshot(), "MsiConfigureProductExW");
  EXPECT_EQ(MsiConfigureProductExW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
            static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
}

TEST_F(MsiInstallTest, RemovingOneFeatureKeepsTheOther) {
  ASSERT_EQ(Install(), kOk);
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", L"REMOVE=Extras"), kOk);
  EXPECT_TRUE(MachineFileExists(kCoreFile));
  EXPECT_FALSE(MachineFileExists(kToolFile));
  EXPECT_FALSE(MachineFileExists("drive_c/Program Files/Two Features/tools"));
  EXPECT_EQ(RegString(L"Software\\Tervain\\Two\\Tools", L"Path"), L"<absent>");
  EXPECT_EQ(RegString(L"Software\\Tervain\\Two", L"Version"), L"2.0.0");
  EXPECT_EQ(MsiQueryFeatureStateW(kProduct, L"Extras"), INSTALLSTATE_ABSENT);
  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_DEFAULT);
}

TEST_F(MsiInstallTest, RepairRestoresWhatIsMissing) {
  ASSERT_EQ(Install(), kOk);
  // The original package is gone: a repair works from the cached one.
  ASSERT_EQ(unlink(MachinePath("drive_c/pkg/two.msi").c_str()), 0);
  ASSERT_EQ(unlink(MachinePath(kToolFile).c_str()), 0);
  WriteMachineFile(kCoreFile, "changed by the user\n");
  ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tervain\\Two\\Tools", KEY_WOW64_64KEY, 0), 0);
  ASSERT_EQ(MsiReinstallProductW(kProduct, REINSTALLMODE_FILEMISSING | REINSTALLMODE_MACHINEDATA), kOk);
  EXPECT_EQ(ReadMachineFile(kToolFile), "tool file\n");
  EXPECT_EQ(ReadMachineFile(kCoreFile), "changed by the user\n");  // present files stay in this mode
  EXPECT_EQ(RegString(L"Software\\Tervain\\Two\\Tools", L"Path"), L"C:\\Program Files\\Two Features\\tools\\");
  ASSERT_EQ(MsiReinstallProductW(kProduct, REINSTALLMODE_FILEREPLACE), kOk);
  EXPECT_EQ(ReadMachineFile(kCoreFile), "core file\n");
  EXPECT_EQ(MsiReinstallProductW(L"{00000000-0000-0000-0000-000000000000}", REINSTALLMODE_FILEMISSING),
            static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
}

// Each call a program makes is recorded with what it was given and what it
// got, for tests that check the command lines a program built.
TEST_F(MsiInstallTest, CallsAreRecordedWithTheirCommandLines) {
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", L"ADDLOCAL=ALL TARGETDIR=\"C:\\A B\""), kOk);
  ASSERT_EQ(MsiReinstallProductW(kProduct, REINSTALLMODE_FILEMISSING | REINSTALLMODE_MACHINEDATA), kOk);
  // A failed call is recorded too; a tab is written so that lines stay whole.
  EXPECT_EQ(MsiConfigureProductExW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L"REBOOT=R\tX"), 1639u);
  const std::string product = plat::ToUtf8(kProduct);
  EXPECT_EQ(ReadMachineFile("msi-calls.log"),
            "MsiInstallProductW\tC:\\pkg\\two.msi\tADDLOCAL=ALL TARGETDIR=\"C:\\A B\"\t0\n"
            "MsiReinstallProductW\t" +
                product +
                "\tpm\t0\n"
                "MsiConfigureProductExW\t" +
                product + "\tREBOOT=R\\tX\t1639\n");
  struct stat st {};
  ASSERT_EQ(stat(MachinePath("msi-calls.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MsiInstallTest, InjectedFailureRollsBack) {
  auto before = Snapshot();
  struct Case {
    const char* fault;
    UINT result;
    bool installed;
  } cases[] = {
      {"two.msi = InstallFinalize, 1603", ERROR_INSTALL_FAILURE, false},
      {"TWO.MSI = WriteRegistryValues, 1627", 1627, false},
      {"two.msi = InstallFinalize, 3010", ERROR_SUCCESS_REBOOT_REQUIRED, true},
      {"two.msi = InstallFinalize, 1641", ERROR_SUCCESS_REBOOT_INITIATED, true},
      {"other.msi = InstallFinalize, 1603", kOk, true},
  };
  for (auto& c : cases) {
    WriteMachineFile("installer/faults.ini", std::string("; test faults\n") + c.fault + "\n");
    auto withFault = Snapshot();
    EXPECT_EQ(Install(), c.result) << c.fault;
    // Only a restart the package started is left for the machine to carry out.
    EXPECT_EQ(plat::PendingRestart().has_value(), c.result == ERROR_SUCCESS_REBOOT_INITIATED) << c.fault;
    plat::ClearPendingRestart();
    EXPECT_EQ(MachineFileExists(kCoreFile), c.installed) << c.fault;
    if (!c.installed) ExpectSame(withFault, Snapshot(), c.fault);
    unlink(MachinePath("installer/faults.ini").c_str());
    if (c.installed) {
      ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", L"REMOVE=ALL"), kOk);
    }
    ExpectSame(before, Snapshot(), c.fault);
  }
  // A removal that fails at its end leaves the product whole.
  ASSERT_EQ(Install(), kOk);
  auto installed = Snapshot();
  WriteMachineFile("installer/faults.ini", "two.msi = InstallFinalize, 1603\n");
  EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\two.msi", L"REMOVE=ALL"), static_cast<UINT>(ERROR_INSTALL_FAILURE));
  unlink(MachinePath("installer/faults.ini").c_str());
  ExpectSame(installed, Snapshot(), "failed removal");
}

// The external handler's view of an installation.
struct Seen {
  std::vector<std::pair<UINT, std::wstring>> messages;
  UINT cancelOn = 0;  // answer IDCANCEL to the first message of this type
};

int WINAPI Record(LPVOID context, UINT type, LPCWSTR message) {
  auto* seen = static_cast<Seen*>(context);
  seen->messages.emplace_back(type & 0xff000000, message ? message : L"");
  if (seen->cancelOn && (type & 0xff000000) == seen->cancelOn) {
    seen->cancelOn = 0;
    return IDCANCEL;
  }
  return 0;
}

class MsiHandlerTest : public MsiInstallTest {
 protected:
  void TearDown() override {
    MsiSetExternalUIW(nullptr, 0, nullptr);
    MsiInstallTest::TearDown();
  }
  Seen seen_;
};

TEST_F(MsiHandlerTest, CancelFromTheHandlerRollsBack) {
  auto before = Snapshot();
  for (UINT type : {INSTALLMESSAGE_ACTIONSTART, INSTALLMESSAGE_ACTIONDATA, INSTALLMESSAGE_PROGRESS}) {
    seen_ = Seen();
    seen_.cancelOn = type;
    MsiSetExternalUIW(Record, INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_PROGRESS, &seen_);
    EXPECT_EQ(Install(), static_cast<UINT>(ERROR_INSTALL_USEREXIT)) << type;
    ExpectSame(before, Snapshot(), "cancel");
  }
}

int WINAPI Nested(LPVOID context, UINT type, LPCWSTR) {
  auto* result = static_cast<UINT*>(context);
  if ((type & 0xff000000) == INSTALLMESSAGE_INSTALLSTART) *result = MsiInstallProductW(L"C:\\pkg\\two.msi", L"");
  return 0;
}

TEST_F(MsiHandlerTest, InstallFromTheHandlerGives1618) {
  UINT nested = 0;
  MsiSetExternalUIW(Nested, INSTALLLOGMODE_INSTALLSTART, &nested);
  EXPECT_EQ(Install(), kOk);
  EXPECT_EQ(nested, static_cast<UINT>(ERROR_INSTALL_ALREADY_RUNNING));
}

TEST_F(MsiHandlerTest, MessagesInOrderWithProgressThatAddsUp) {
  MsiSetExternalUIW(Record,
                    INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_PROGRESS |
                        INSTALLLOGMODE_INSTALLSTART | INSTALLLOGMODE_INSTALLEND,
                    &seen_);
  ASSERT_EQ(MsiEnableLogW(INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_INFO, L"C:\\install.log", 0), kOk);
  ASSERT_EQ(Install(), kOk);
  MsiEnableLogW(0, nullptr, 0);
  auto& m = seen_.messages;
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m.front().first, static_cast<UINT>(INSTALLMESSAGE_INSTALLSTART));
  EXPECT_EQ(m.back().first, static_cast<UINT>(INSTALLMESSAGE_INSTALLEND));
  EXPECT_NE(m.back().second.find(L"3: 0"), std::wstring::npos);

  std::vector<std::wstring> actions;
  long long total = -1, done = 0;
  int resets = 0;
  std::wstring lastAction;
  std::vector<std::wstring> fileData;
  for (auto& [type, text] : m) {
    if (type == INSTALLMESSAGE_ACTIONSTART) {
      // "Action hh:mm:ss: Name. Description"
      size_t colon = text.find(L": ", 7);
      ASSERT_EQ(text.rfind(L"Action ", 0), 0u) << plat::ToUtf8(text);
      lastAction = text.substr(colon + 2, text.find(L'.', colon) - colon - 2);
      actions.push_back(lastAction);
    } else if (type == INSTALLMESSAGE_PROGRESS) {
      long long f1 = -1, f2 = -1;
      ASSERT_EQ(swscanf(text.c_str(), L"1: %lld 2: %lld", &f1, &f2), 2) << plat::ToUtf8(text);
      if (f1 == 0) {
        ++resets;
        total = f2;
      } else if (f1 == 2) {
        EXPECT_GE(total, 0) << "progress before the master reset";
        done += f2;
      }
    } else if (type == INSTALLMESSAGE_ACTIONDATA && lastAction == L"InstallFiles") {
      fileData.push_back(text);
    }
  }
  std::vector<std::wstring> expected = {
      L"ValidateProductID", L"CostInitialize",      L"FileCost",          L"CostFinalize",         L"InstallValidate",
      L"InstallInitialize", L"ProcessComponents",   L"UnpublishFeatures", L"RemoveRegistryValues", L"RemoveFiles",
      L"InstallFiles",      L"WriteRegistryValues", L"RegisterUser",      L"RegisterProduct",      L"PublishFeatures",
      L"PublishProduct",    L"InstallFinalize"};
  EXPECT_EQ(actions, expected);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(total, 10 + 10 + 4);  // two files of 10 bytes, four registry values
  EXPECT_EQ(done, total);
  ASSERT_EQ(fileData.size(), 2u);
  EXPECT_EQ(fileData[0], L"File: core.txt,  Directory: C:\\Program Files\\Two Features\\,  Size: 10");
  std::string log = ReadMachineFile("drive_c/install.log");
  EXPECT_NE(log.find(plat::ToUtf16LeBytes(L"Action ended")), std::string::npos);
}

TEST_F(MsiInstallTest, MajorUpgradeRemovesTheOlderProduct) {
  const wchar_t newer[] = L"{5A1B2C3D-0000-4000-8000-000000000017}";
  WriteMachineFile("drive_c/pkg/two3.msi", tests::ReadFile(Fixture("two3.msi")));
  ASSERT_EQ(Install(L"ADDLOCAL=Main"), kOk);
  auto older = Snapshot();
  // An upgrade that fails at its end leaves the older product as it was.
  WriteMachineFile("installer/faults.ini", "two3.msi = InstallFinalize, 1603\n");
  EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\two3.msi", L""), static_cast<UINT>(ERROR_INSTALL_FAILURE));
  unlink(MachinePath("installer/faults.ini").c_str());
  ExpectSame(older, Snapshot(), "failed upgrade");

  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\two3.msi", L""), kOk);
  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_UNKNOWN);
  EXPECT_EQ(MsiQueryProductStateW(newer), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(ReadMachineFile(kCoreFile), "core file\n");
  EXPECT_EQ(ReadMachineFile(kToolFile), "tool file\n");
  EXPECT_EQ(RegString(L"Software\\Tervain\\Two", L"Version"), L"3.0.0");
  wchar_t code[39];
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{5A1B2C3D-0000-4000-8000-0000000000FF}", 0, 0, code), kOk);
  EXPECT_STREQ(code, newer);
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{5A1B2C3D-0000-4000-8000-0000000000FF}", 0, 1, code),
            static_cast<UINT>(ERROR_NO_MORE_ITEMS));
}

// A patch package: a database whose summary names the patch and its target.
void MakePatch(const wchar_t* path, const wchar_t* code, const wchar_t* targets, const wchar_t* transforms) {
  MSIHANDLE db = 0, summary = 0;
  ASSERT_EQ(MsiOpenDatabaseW(path, MSIDBOPEN_CREATE, &db), kOk);
  ASSERT_EQ(MsiGetSummaryInformationW(db, nullptr, 3, &summary), kOk);
  EXPECT_EQ(MsiSummaryInfoSetPropertyW(summary, PID_REVNUMBER, 30, 0, nullptr, code), kOk);
  EXPECT_EQ(MsiSummaryInfoSetPropertyW(summary, PID_TEMPLATE, 30, 0, nullptr, targets), kOk);
  EXPECT_EQ(MsiSummaryInfoSetPropertyW(summary, PID_LASTAUTHOR, 30, 0, nullptr, transforms), kOk);
  EXPECT_EQ(MsiSummaryInfoPersist(summary), kOk);
  MsiCloseHandle(summary);
  EXPECT_EQ(MsiDatabaseCommit(db), kOk);
  MsiCloseHandle(db);
}

TEST_F(MsiInstallTest, AppliedPatchIsListed) {
  const wchar_t patchCode[] = L"{5A1B2C3D-0000-4000-8000-0000000000A1}";
  std::wstring targets = std::wstring(L"{00000000-1111-2222-3333-444444444444};") + kProduct;
  MakePatch(L"C:\\pkg\\fix.msp", patchCode, targets.c_str(), L":fix;:#fix");
  WriteMachineFile("drive_c/pkg/junk.msp", "no patch");
  auto before = Snapshot();
  EXPECT_EQ(MsiApplyPatchW(L"C:\\pkg\\fix.msp", nullptr, INSTALLTYPE_DEFAULT, L""),
            static_cast<UINT>(ERROR_PATCH_TARGET_NOT_FOUND));
  ASSERT_EQ(Install(), kOk);
  EXPECT_EQ(MsiApplyPatchW(L"C:\\pkg\\junk.msp", nullptr, INSTALLTYPE_DEFAULT, L""),
            static_cast<UINT>(ERROR_PATCH_PACKAGE_INVALID));
  EXPECT_EQ(MsiApplyPatchW(L"C:\\pkg\\none.msp", nullptr, INSTALLTYPE_DEFAULT, L""),
            static_cast<UINT>(ERROR_PATCH_PACKAGE_OPEN_FAILED));
  for (int round = 0; round < 2; ++round)  // applying it again lists it once
    ASSERT_EQ(MsiApplyPatchW(L"C:\\pkg\\fix.msp", L"C:\\pkg\\two.msi", INSTALLTYPE_DEFAULT, nullptr), kOk);
  wchar_t code[39], transforms[64];
  DWORD n = 64;
  ASSERT_EQ(MsiEnumPatchesW(kProduct, 0, code, transforms, &n), kOk);
  EXPECT_STREQ(code, patchCode);
  EXPECT_STREQ(transforms, L":fix;:#fix");
  n = 64;
  EXPECT_EQ(MsiEnumPatchesW(kProduct, 1, code, transforms, &n), static_cast<UINT>(ERROR_NO_MORE_ITEMS));
  wchar_t local[MAX_PATH];
  n = MAX_PATH;
  ASSERT_EQ(MsiGetPatchInfoW(patchCode, L"LocalPackage", local, &n), kOk);
  std::string cached;
  ASSERT_TRUE(plat::MapPath(local, cached));
  EXPECT_EQ(tests::ReadFile(cached), ReadMachineFile("drive_c/pkg/fix.msp"));
  // The product's removal takes its patches with it.
  ASSERT_EQ(MsiConfigureProductW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), kOk);
  ExpectSame(before, Snapshot(), "removal of a patched product");
}

}  // namespace

namespace {

// Answers the engine's questions: each message type gets the answers listed
// in turn (the last one again once they run out); before answering, an
// action may fix the machine.
struct Answers {
  std::map<UINT, std::vector<int>> byType;
  std::map<UINT, std::function<void()>> before;
  std::vector<std::pair<UINT, std::wstring>> asked;  // full type, text
};

int WINAPI Answer(LPVOID context, UINT type, LPCWSTR message) {
  auto* a = static_cast<Answers*>(context);
  UINT kind = type & 0xff000000;
  auto it = a->byType.find(kind);
  if (it == a->byType.end()) return 0;
  a->asked.emplace_back(type, message ? message : L"");
  if (auto fix = a->before.find(kind); fix != a->before.end() && fix->second) {
    fix->second();
    fix->second = nullptr;
  }
  int answer = it->second.front();
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  return answer;
}

class MsiQuestionTest : public MsiInstallTest {
 protected:
  void TearDown() override {
    MsiSetExternalUIW(nullptr, 0, nullptr);
    MsiInstallTest::TearDown();
  }
  void Listen(Answers& a) {
    MsiSetExternalUIW(Answer, INSTALLLOGMODE_ERROR | INSTALLLOGMODE_FILESINUSE | INSTALLLOGMODE_RESOLVESOURCE, &a);
  }
  size_t Count(const Answers& a, UINT kind) {
    size_t n = 0;
    for (auto& [type, text] : a.asked) n += (type & 0xff000000) == kind;
    return n;
  }
};

// A child process that holds a machine file open with no sharing.
class Holder {
 public:
  Holder(const std::string& root, const std::string& windowsPath)
      : opened_(root + "/held"), release_(root + "/release") {
    unlink(opened_.c_str());
    unlink(release_.c_str());
    thread_ = std::thread([this, windowsPath] {
      result_ = tests::RunChild(tests::ChildPath("msi_hold_child"), {windowsPath, opened_, release_});
    });
    struct stat st {};
    for (int i = 0; i < 3000 && stat(opened_.c_str(), &st) != 0; ++i) usleep(10000);
  }
  ~Holder() { Release(); }
  bool Holding() const {
    struct stat st {};
    return stat(opened_.c_str(), &st) == 0;
  }
  void Release() {
    if (!thread_.joinable()) return;
    if (FILE* f = fopen(release_.c_str(), "w")) fclose(f);
    thread_.join();
  }

 private:
  std::string opened_, release_;
  std::thread thread_;
  tests::ChildResult result_;
};

TEST_F(MsiQuestionTest, FileHeldByAnotherProcess) {
  struct Case {
    const char* name;
    std::vector<int> filesInUse, errors;
    bool releaseFirst;
    UINT result;
  } cases[] = {
      {"retry after the holder let go", {IDRETRY}, {IDCANCEL}, true, kOk},
      {"cancel the files-in-use request", {IDCANCEL}, {IDCANCEL}, false, ERROR_INSTALL_USEREXIT},
      {"ignore, then cancel the error", {IDIGNORE}, {IDCANCEL}, false, ERROR_INSTALL_USEREXIT},
      {"ignore, then no answer to the error", {IDIGNORE}, {0}, false, ERROR_INSTALL_FAILURE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Install(), kOk);
    WriteMachineFile(kCoreFile, "changed");
    {
      Holder holder(Root(), "C:\\Program Files\\Two Features\\core.txt");
      ASSERT_TRUE(holder.Holding());
      Answers a;
      a.byType[INSTALLMESSAGE_FILESINUSE] = c.filesInUse;
      a.byType[INSTALLMESSAGE_ERROR] = c.errors;
      if (c.releaseFirst) a.before[INSTALLMESSAGE_FILESINUSE] = [&holder] { holder.Release(); };
      Listen(a);
      EXPECT_EQ(MsiReinstallProductW(kProduct, REINSTALLMODE_FILEREPLACE), c.result);
      MsiSetExternalUIW(nullptr, 0, nullptr);
      ASSERT_GE(Count(a, INSTALLMESSAGE_FILESINUSE), 1u);
      // The request names the process holding the file.
      EXPECT_NE(a.asked.front().second.find(L"msi_hold_child"), std::wstring::npos) << a.asked.front().second;
      if (c.filesInUse[0] == IDIGNORE) {
        ASSERT_EQ(Count(a, INSTALLMESSAGE_ERROR), 1u);
        EXPECT_EQ(a.asked.back().first & 0xf, static_cast<UINT>(MB_RETRYCANCEL));
        EXPECT_NE(a.asked.back().second.find(L"1306"), std::wstring::npos);
      }
    }
    EXPECT_EQ(ReadMachineFile(kCoreFile), c.result == kOk ? "core file\n" : "changed");
    ASSERT_EQ(MsiConfigureProductW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), kOk);
  }
}

TEST_F(MsiQuestionTest, FileThatCannotBeWritten) {
  // A file where the tools folder belongs: nothing can be written inside.
  const std::string blocker = "drive_c/Program Files/Two Features/tools";
  struct Case {
    const char* name;
    int answer;
    UINT result;
    bool core, tool;
  } cases[] = {
      {"ignore", IDIGNORE, kOk, true, false},
      {"retry once the way is clear", IDRETRY, kOk, true, true},
      {"abort", IDABORT, ERROR_INSTALL_FAILURE, false, false},
      {"cancel", IDCANCEL, ERROR_INSTALL_USEREXIT, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteMachineFile(blocker, "in the way");
    auto before = Snapshot();
    Answers a;
    a.byType[INSTALLMESSAGE_ERROR] = {c.answer};
    if (c.answer == IDRETRY) a.before[INSTALLMESSAGE_ERROR] = [&] { unlink((Root() + "/" + blocker).c_str()); };
    Listen(a);
    EXPECT_EQ(Install(), c.result);
    MsiSetExternalUIW(nullptr, 0, nullptr);
    ASSERT_EQ(a.asked.size(), 1u);
    EXPECT_EQ(a.asked[0].first & 0xff00000f, static_cast<UINT>(INSTALLMESSAGE_ERROR | MB_ABORTRETRYIGNORE));
    EXPECT_NE(a.asked[0].second.find(L"Error 1310."), std::wstring::npos) << a.asked[0].second;
    EXPECT_NE(a.asked[0].second.find(L"tool.txt"), std::wstring::npos);
    struct stat st {};
    EXPECT_EQ(stat((Root() + "/" + kCoreFile).c_str(), &st) == 0, c.core);
    EXPECT_EQ(stat((Root() + "/" + kToolFile).c_str(), &st) == 0, c.tool);
    if (c.result != kOk) {
      ExpectSame(before, Snapshot(), c.name);
    } else {
      ASSERT_EQ(MsiConfigureProductW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), kOk);
    }
    unlink((Root() + "/" + blocker).c_str());
  }
}

TEST_F(MsiQuestionTest, MissingSourceAsksToResolveIt) {
  WriteMachineFile("drive_c/pkg/twoext.msi", tests::ReadFile(Fixture("twoext.msi")));
  auto before = Snapshot();
  Answers a;
  a.byType[INSTALLMESSAGE_RESOLVESOURCE] = {0};
  Listen(a);
  EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\twoext.msi", L""), static_cast<UINT>(ERROR_INSTALL_SOURCE_ABSENT));
  ASSERT_EQ(Count(a, INSTALLMESSAGE_RESOLVESOURCE), 1u);
  EXPECT_NE(a.asked[0].second.find(L"twoext.cab"), std::wstring::npos) << a.asked[0].second;
  ExpectSame(before, Snapshot(), "unresolved source");

  // The handler puts the cabinet back and retries.
  Answers back;
  back.byType[INSTALLMESSAGE_RESOLVESOURCE] = {IDRETRY};
  back.before[INSTALLMESSAGE_RESOLVESOURCE] = [&] {
    WriteMachineFile("drive_c/pkg/twoext.cab", tests::ReadFile(Fixture("twoext.cab")));
  };
  Listen(back);
  EXPECT_EQ(MsiInstallProductW(L"C:\\pkg\\twoext.msi", L""), kOk);
  EXPECT_EQ(Count(back, INSTALLMESSAGE_RESOLVESOURCE), 1u);
  EXPECT_EQ(ReadMachineFile(kCoreFile), "core file\n");
}

}  // namespace

namespace {

class MsiReinstallModeTest : public MsiInstallTest {};

TEST_F(MsiReinstallModeTest, VersionsDecideWhichFilesAreCopied) {
  const wchar_t kVersioned[] = L"{5A1B2C3D-0000-4000-8000-000000000018}";
  const std::string lib = "drive_c/Program Files/Versioned/lib.dll";
  for (int v : {1, 2}) {
    std::string name = "ver" + std::to_string(v) + ".msi";
    WriteMachineFile("drive_c/pkg/" + name, tests::ReadFile(Fixture(name)));
  }
  struct Case {
    int installed, package;
    const wchar_t* mode;
    bool copied;
  } cases[] = {
      {1, 2, L"vp", false},  // only missing files
      {1, 2, L"vo", true},    {2, 1, L"vo", false}, {2, 2, L"vo", false}, {2, 2, L"ve", true},
      {2, 1, L"ve", false},   {2, 1, L"vd", true},  {2, 2, L"vd", false}, {2, 1, L"va", true},
      {2, 2, L"vamus", true}, {1, 1, L"vc", false},  // an intact versioned file
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.installed) + " then " + std::to_string(c.package) + " " + plat::ToUtf8(c.mode));
    std::wstring first = L"C:\\pkg\\ver" + std::to_wstring(c.installed) + L".msi";
    std::wstring second = L"C:\\pkg\\ver" + std::to_wstring(c.package) + L".msi";
    ASSERT_EQ(MsiInstallProductW(first.c_str(), L""), kOk);
    struct stat before {
    }, after{};
    ASSERT_EQ(stat((Root() + "/" + lib).c_str(), &before), 0);
    std::wstring cmd = std::wstring(L"REINSTALL=ALL REINSTALLMODE=") + c.mode;
    EXPECT_EQ(MsiInstallProductW(second.c_str(), cmd.c_str()), kOk);
    ASSERT_EQ(stat((Root() + "/" + lib).c_str(), &after), 0);
    // A copied file is a new file in place of the old one.
    EXPECT_EQ(after.st_ino != before.st_ino, c.copied);
    int expected = c.copied ? c.package : c.installed;
    EXPECT_EQ(ReadMachineFile(lib), tests::ReadFile(Fixture("ver/lib" + std::to_string(expected) + ".res")));
    ASSERT_EQ(MsiConfigureProductW(kVersioned, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), kOk);
  }
}

}  // namespace
