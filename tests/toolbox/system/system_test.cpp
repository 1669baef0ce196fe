// Operating-system services, rights, shutdown, the resume-after-restart
// value and the registry wrappers, on machines that differ in machine.ini.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "logging/output.h"
#include "plat/modules.h"
#include "plat/process.h"
#include "support/machine_test.h"
#include "system_support.h"
#include "toolbox/locale.h"
#include "toolbox/os_services.h"
#include "toolbox/reboot_restart.h"
#include "toolbox/registry_wrappers.h"
#include "toolbox/version_number.h"
#include "windows.h"

namespace {

constexpr const char* kWindows7GermanX64 =
    "[Windows]\nVersion = 6.1.7601\nServicePack = 1.0\nArchitecture = x64\n"
    "[Locale]\nUserLocale = 1031\nSystemLocale = 1031\nUserUILanguage = 1031\nSystemUILanguage = 1031\n";
constexpr const char* kWindows10EnglishX64 =
    "[Windows]\nVersion = 10.0.19045\nArchitecture = x64\n"
    "[Locale]\nUserLocale = 1033\nSystemLocale = 1033\nUserUILanguage = 1033\n";
constexpr const char* kWindows7X86 = "[Windows]\nVersion = 6.1.7601\nServicePack = 1.0\nArchitecture = x86\n";
constexpr const char* kVistaX86 = "[Windows]\nVersion = 6.0.6002\nServicePack = 2.0\nArchitecture = x86\n";

class SystemTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    tests::system::EnsureKernel32Exports();
  }
};

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// A string value read in the view and key the test names.
LSTATUS ReadString(HKEY root, const wchar_t* path, REGSAM view, const wchar_t* name, std::wstring& value) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | view, &key);
  if (status != ERROR_SUCCESS) return status;
  status = OstraRegQueryValueEx(key, name, value);
  RegCloseKey(key);
  return status;
}

TEST_F(SystemTest, MachinesGiveTheirVersionLanguageAndNames) {
  struct Case {
    const char* ini;
    int version;
    bool wow64;
    LANGID userLanguage;
    WORD chosenLanguage;
    const wchar_t* versionText;
    const wchar_t* windowsName;
    const wchar_t* languageName;
  } cases[] = {
      {kWindows7GermanX64, 601, true, 1031, 1031, L"6,1,7601,1,0", L"Windows 7 mit Service Pack 1", L"Deutsch"},
      {kWindows10EnglishX64, 1000, true, 1033, 1033, L"10,0,19045,0,0", L"Windows 10", L"English"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    SetMachineIni(c.ini);
    EXPECT_EQ(OstraToolbox::GetWindowsVersion(), c.version);
    EXPECT_EQ(OstraToolbox::IsWow64(), c.wow64);
    EXPECT_EQ(OstraToolbox::GetUserLanguageId(), c.userLanguage);
    EXPECT_EQ(OstraToolbox::GetSupportedUILanguage(), c.userLanguage);

    // The languages of the block that holds the Windows 7 names.
    auto& chooser = OstraToolbox::ResourceLanguageChooser::GetInstance();
    ASSERT_TRUE(chooser.Init(9408 / 16 + 1, GetModuleHandleW(nullptr), 1033, 1252));
    EXPECT_EQ(chooser.GetLanguages().size(), 6u);
    EXPECT_EQ(chooser.GetChosenLanguage(), c.chosenLanguage);
    EXPECT_EQ(chooser.GetCodePage(), 1252u);

    EXPECT_EQ(OstraToolbox::GetWindowsDisplayName(c.versionText, chooser.GetChosenLanguage()), c.windowsName);
    WORD saved = OstraToolbox::GetLanguageId();
    OstraToolbox::SetLanguageId(chooser.GetChosenLanguage());
    std::wstring name;
    OstraToolbox::GetLanguageDisplayName(chooser.GetChosenLanguage(), name);
    OstraToolbox::SetLanguageId(saved);
    EXPECT_EQ(name, c.languageName);
  }
  SetMachineIni(kWindows7X86);
  EXPECT_FALSE(OstraToolbox::IsWow64());
}

TEST_F(SystemTest, RightsOfUsersAndAdministrators) {
  struct Case {
    const char* ini;
    bool admin;
    bool elevated;
    bool debugPrivilege;
  } cases[] = {
      {"[User]\nAdmin = no\nElevated = no\n", false, false, false},
      // User Account Control leaves the group for deny only: no right to use.
      {"[User]\nAdmin = yes\nElevated = no\n", false, false, false},
      {"[User]\nAdmin = yes\nElevated = yes\n", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    SetMachineIni(c.ini);
    EXPECT_EQ(OstraToolbox::IsUserAdmin(), c.admin);
    EXPECT_EQ(OstraToolbox::IsProcessElevated(), c.elevated);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    EXPECT_EQ(OstraToolbox::SetPrivilege(token, SE_DEBUG_NAME, true), c.debugPrivilege);
    EXPECT_TRUE(OstraToolbox::SetPrivilege(token, SE_SHUTDOWN_NAME, true));
    EXPECT_FALSE(OstraToolbox::SetPrivilege(token, L"SeNoSuchPrivilege", true));
    CloseHandle(token);
  }
}

TEST_F(SystemTest, ShutdownIsRecordedAndTheHostRuns) {
  struct Case {
    const char* ini;
    const wchar_t* function;
  } cases[] = {
      {"[User]\nAdmin = no\nElevated = no\n", L"ExitWindowsEx"},
      {"[Windows]\nVersion = 6.1.7601\nProductType = server\n[Session]\nNetworkUser = Admin\nLogonUser = Guest\n",
       L"InitiateSystemShutdownExW"},
      {"[Windows]\nVersion = 6.1.7601\nProductType = server\n[Session]\nNetworkUser = Same\nLogonUser = Same\n",
       L"ExitWindowsEx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    SetMachineIni(c.ini);
    plat::ClearPendingRestart();
    ASSERT_TRUE(OstraToolbox::ShutdownSystem(EWX_REBOOT, false));
    auto pending = plat::PendingRestart();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->function, c.function);
    EXPECT_TRUE(pending->restart);
    EXPECT_EQ(pending->reason, 0x80040002u);
  }
  // A restart that can't be recorded fails: false, or the error when asked for.
  plat::ClearPendingRestart();
  WriteMachineFile("pending-restart/blocked", "");
  EXPECT_FALSE(OstraToolbox::ShutdownSystem(EWX_REBOOT, false));
  EXPECT_THROW(OstraToolbox::ShutdownSystem(EWX_REBOOT, true), OstraToolbox::OstraOutput::PrivateException);
}

TEST_F(SystemTest, ResumeValueLandsInTheKeyOfEachWindows) {
  const wchar_t* name = L"ZQDistributionInstaller-60B6187A-C64A-461F-8F09-E52C45027818";
  const wchar_t* run = L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct Case {
    const char* ini;
    const wchar_t* key;  // in the 64-bit view
  } cases[] = {
      {kWindows7X86, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
      {kWindows7GermanX64, run},
      {kWindows10EnglishX64, run},
      {kVistaX86, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
  };
  const std::wstring quoted = L"\"" + ProgramPath() + L"\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    SetMachineIni(c.ini);
    std::wstring message, data;
    ASSERT_EQ(RebootRestartScheduler::SetRestartKey(name, L"/q PIDKEY=\"12 34\" /r \t\r\n", message), 0u);
    ASSERT_EQ(ReadString(HKEY_LOCAL_MACHINE, c.key, KEY_WOW64_64KEY, name, data), ERROR_SUCCESS);
    EXPECT_EQ(data, quoted + L" /q PIDKEY=\"12 34\" /r");
    // The log line keeps the property's name only.
    EXPECT_EQ(message, L"Wrote Run registry value to resume after reboot: " + quoted + L" /q PIDKEY=***** /r");

    ASSERT_EQ(RebootRestartScheduler::SetRestartKey(name, nullptr, message), 0u);
    ASSERT_EQ(ReadString(HKEY_LOCAL_MACHINE, c.key, KEY_WOW64_64KEY, name, data), ERROR_SUCCESS);
    EXPECT_EQ(data, quoted);

    EXPECT_EQ(RebootRestartScheduler::DeleteRestartKey(name, message), 0u);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, c.key, KEY_WOW64_64KEY, name, data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RebootRestartScheduler::DeleteRestartKey(name, message), 2u);
    EXPECT_TRUE(message.empty());
  }
  std::wstring message;
  EXPECT_EQ(RebootRestartScheduler::SetRestartKey(L"", L"/q", message), 87u);
  EXPECT_EQ(message, L"ERROR: RebootRestartScheduler::SetRestartKey, runRegValueName cannot be null or empty!");
  EXPECT_EQ(RebootRestartScheduler::DeleteRestartKey(nullptr, message), 13u);
}

TEST_F(SystemTest, CompatibilityAssistantValueFollowsTheVersion) {
  const wchar_t* path =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
  struct Case {
    const char* ini;
    int mode;
    LSTATUS status;
    DWORD value;
  } cases[] = {
      {kVistaX86, 0, ERROR_FILE_NOT_FOUND, 0},
      {kVistaX86, 1, ERROR_SUCCESS, 32},
      {kWindows7X86, 0, ERROR_SUCCESS, 1},
      {kWindows7X86, 2, ERROR_FILE_NOT_FOUND, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SetMachineIni(c.ini);
    RegDeleteTreeW(HKEY_CURRENT_USER, path);
    OstraToolbox::SetCompatibilityAssistantFlag(c.mode);
    HKEY key = nullptr;
    DWORD value = 0;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_SUCCESS) {
      status = OstraRegQueryValueEx(key, ProgramPath().c_str(), &value);
      RegCloseKey(key);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(SystemTest, TimeStringHasTheFixedForm) {
  const wchar_t* first = OstraToolbox::GetCurrentTimeString();
  ASSERT_NE(first, nullptr);
  std::wstring copy = first;
  EXPECT_TRUE(std::regex_match(copy, std::wregex(L"(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                                 L"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                 L"[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
      << copy;
  EXPECT_EQ(OstraToolbox::GetCurrentTimeString(), first);
}

TEST_F(SystemTest, InstallOrderAndProductCategories) {
  struct Case {
    const wchar_t* name;
    int order;
    int rank;
  } cases[] = {
      {L"patch", 9, 0}, {L"zqarp", 0, 0},   {L"", 7, 0},          {L"Unknown", 7, 0},
      {L"KVX", 2, 12000}, {L"driver", 7, 5000}, {L"LegacyFavorLast", 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    EXPECT_EQ(OstraToolbox::GetProductOrderCategory(c.name), c.order);
    EXPECT_EQ(OstraToolbox::GetProductCategoryRank(c.name), c.rank);
    EXPECT_EQ(OstraToolbox::IsProductCategory(c.name), c.rank != 0);
  }
  EXPECT_EQ(OstraToolbox::GetProductOrderCategory(nullptr), 7);
}

// ---- Registry wrappers ----

class RegistryWrapperTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    ASSERT_EQ(OstraRegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Test", 0, KEY_ALL_ACCESS, nullptr, &key_), 0);
  }
  void TearDown() override {
    RegCloseKey(key_);
    tests::MachineTest::TearDown();
  }
  HKEY key_ = nullptr;
};

TEST_F(RegistryWrapperTest, StringsGrowAndTypesAreChecked) {
  std::wstring longText(300, L'x');
  longText += L"end";
  ASSERT_EQ(OstraRegSetValueEx(key_, L"Long", longText.c_str()), 0);
  ASSERT_EQ(OstraRegSetValueEx(key_, L"Number", DWORD{42}), 0);
  // Stored without its terminator.
  const std::wstring bare = L"abc";
  ASSERT_EQ(RegSetValueExW(key_, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare.data()),
                           static_cast<DWORD>(bare.size() * sizeof(WCHAR))),
            0);

  std::wstring text;
  EXPECT_EQ(OstraRegQueryValueEx(key_, L"Long", text), 0);
  EXPECT_EQ(text, longText);
  OstraToolbox::RegistryValue value(key_, L"Long");
  EXPECT_EQ(value.GetResult(), 0);
  EXPECT_EQ(std::wstring(value.GetString()), longText);
  EXPECT_EQ(value.GetStringLength(), longText.size());

  OstraToolbox::RegistryValue unterminated(key_, L"Bare");
  EXPECT_EQ(std::wstring(unterminated.GetString()), L"abc");
  EXPECT_EQ(unterminated.GetStringLength(), 3u);

  DWORD number = 0;
  EXPECT_EQ(OstraRegQueryValueEx(key_, L"Number", &number), 0);
  EXPECT_EQ(number, 42u);
  EXPECT_EQ(OstraToolbox::RegistryValue(key_, L"Number").GetDword(), 42u);
  EXPECT_EQ(OstraRegQueryValueEx(key_, L"Number", text), ERROR_INVALID_DATA);
  EXPECT_EQ(OstraRegQueryValueEx(key_, L"Long", &number), ERROR_INVALID_DATA);

  OstraToolbox::RegistryValue missing(key_, L"Missing");
  EXPECT_EQ(missing.GetResult(), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(missing.GetString(), L"");
  EXPECT_EQ(missing.GetDword(), 0u);
  EXPECT_EQ(OstraRegDeleteValue(key_, L"Number"), 0);
  EXPECT_EQ(OstraRegDeleteValue(key_, L"Number"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryWrapperTest, LongSubkeyNamesAreEnumerated) {
  const std::wstring longName(200, L'k');
  HKEY sub = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(OstraRegCreateKeyEx(key_, longName.c_str(), 0, KEY_READ, nullptr, &sub, &disposition), 0);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(sub);
  std::wstring name;
  EXPECT_EQ(OstraRegEnumKeyEx(key_, 0, name), 0);
  EXPECT_EQ(name, longName);
  EXPECT_EQ(OstraRegEnumKeyEx(key_, 1, name), ERROR_NO_MORE_ITEMS);
}

TEST_F(SystemTest, CustomUserLocalesByTheirNames) {
  struct {
    const char* name;
    LANGID language;
    LANGID supported;
  } cases[] = {{"zh-SG", 4100, 1033}, {"de-CH", 1031, 1031}, {"pt-BR", 1033, 1033}};
  for (const auto& c : cases) {
    SetMachineIni(std::string("[Locale]\nUserLocale = 0x0C00\nUserLocaleName = ") + c.name + "\n");
    EXPECT_EQ(OstraToolbox::GetUserLanguageId(), c.language) << c.name;
    EXPECT_EQ(OstraToolbox::GetSupportedUILanguage(), c.supported) << c.name;
  }
}

}  // namespace
