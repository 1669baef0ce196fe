#include <gtest/gtest.h>

#include <string>

#include "plat/modules.h"
#include "support/machine_test.h"
#include "toolbox/locale.h"
#include "toolbox/path_utils.h"
#include "toolbox/system_errors.h"
#include "windows.h"

namespace {

class PathUtilsTest : public tests::MachineTest {
 protected:
  void TearDown() override {
    plat::ClearModuleHooks();
    MachineTest::TearDown();
  }
};

std::wstring EnglishName() {
  std::wstring name;
  OstraToolbox::GetLanguageDisplayName(GetUserDefaultLangID(), name);
  return name;
}

TEST_F(PathUtilsTest, InstallPathChecksGiveCodesAndMessages) {
  WriteMachineFile("drive_c/Program Files/app/keep.txt", "x");
  WriteMachineFile("drive_c/data/file.txt", "x");
  const std::wstring longPath = L"C:\\" + std::wstring(258, L'a');
  const std::wstring japanese = L"C:\\data\\\x65E5\x672C";

  struct Case {
    std::wstring path;
    DWORD code;  // 0: accepted
    std::wstring message;
  } cases[] = {
      {L"C:\\Program Files\\app", 0, L""},
      {L"C:\\Program Files\\app\\", 0, L""},
      {L"C:\\Program Files\\Con\\x", 267, L"The folder path 'Con' contains words that are not valid in folder paths. "},
      {L"C:\\data\\lpt1.txt", 267, L"The folder path 'lpt1.txt' contains words that are not valid in folder paths. "},
      {L"C:\\data\\Con\\a<b", 267, L"The folder path 'a<b' contains an invalid character. "},
      {L"C:\\a<b", 267, L"The folder path 'a<b' contains an invalid character. "},
      {L"C:\\a\x01" L"b", 267, L"The folder path 'a\x01" L"b' contains an invalid character. "},
      {longPath, 267, L"The specified path is too long: '" + longPath + L"' "},
      {L"D:\\anything", 15, L"The path D:\\ is not valid.  Please specify a valid path."},
      {L"C:\\data\\file.txt\\sub", 267, L"The path C:\\data\\file.txt is not valid.  Please specify a valid path."},
      {L"relative\\folder", 123, L"The path relative\\folder is not valid.  Please specify a valid path."},
      // A missing folder passes the element checks but is no folder to enter.
      {L"C:\\missing\\deeper", 3, L"The path C:\\missing\\deeper is not valid.  Please specify a valid path."},
      {japanese, 267,
       L"The folder path '" + japanese + L"' contains invalid characters for the system language (" + EnglishName() +
           L")."},
  };
  ASSERT_EQ(259u, longPath.size() - 2);
  for (const Case& c : cases) {
    try {
      ValidateInstallPath(c.path.c_str());
      EXPECT_EQ(0u, c.code) << "accepted: " << std::string(c.path.begin(), c.path.end());
    } catch (const WindowsError& e) {
      EXPECT_EQ(c.code, e.GetErrorCode()) << std::string(c.path.begin(), c.path.end());
      EXPECT_EQ(c.message, std::wstring(e.GetContext()));
    }
  }
  EXPECT_FALSE(EnglishName().empty());
  EXPECT_NO_THROW(ValidateInstallPath(nullptr));
  EXPECT_NO_THROW(ValidateInstallPath(L""));
}

TEST_F(PathUtilsTest, DoubleByteCodePageHoldsPathsLongerInBytesThanInCharacters) {
  SetMachineIni("[Locale]\nUserLocale = 1041\nSystemLocale = 1041\nUserUILanguage = 1041\n");
  // 153 characters, over 300 bytes in code page 932.
  const std::wstring element(75, L'\x65E5');
  const std::wstring path = L"C:\\" + element + L"\\" + element;
  ASSERT_TRUE(CreateDirectoryW((L"C:\\" + element).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  EXPECT_NO_THROW(ValidateInstallPath(path.c_str()));

  const std::wstring accented = L"C:\\caf\x00E9";
  try {
    ValidateInstallPath(accented.c_str());
    ADD_FAILURE() << "accepted";
  } catch (const WindowsError& e) {
    EXPECT_EQ(267u, e.GetErrorCode());
    EXPECT_EQ(L"The folder path '" + accented + L"' contains invalid characters for the system language (" +
                  EnglishName() + L").",
              std::wstring(e.GetContext()));
  }
}

TEST_F(PathUtilsTest, VolumeRootsWithAndWithoutTheSystemFunction) {
  CStringW volume;
  EXPECT_FALSE(GetVolumePath(L"C", volume));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  ASSERT_TRUE(GetVolumePath(L"C:\\Program Files\\x", volume));
  EXPECT_STREQ(L"C:\\", volume.GetString());

  plat::HideExport(L"kernel32.dll", "GetVolumePathNameW");
  struct Case {
    const wchar_t* path;
    const wchar_t* root;  // null: not found
  } cases[] = {
      {L"\\\\server\\share\\dir", L"\\\\server\\share\\"},
      {L"\\\\server\\share", L"\\\\server\\share\\"},
      {L"\\\\server", nullptr},
      {L"E:\\deep\\x", L"E:\\"},
      {L"a\\b", nullptr},
      {L"relative", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.root != nullptr, GetVolumePath(c.path, volume)) << c.path;
    if (c.root) {
      EXPECT_STREQ(c.root, volume.GetString()) << c.path;
    }
  }
}

TEST_F(PathUtilsTest, EnvironmentReferencesExpandWhole) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZQTEMP", L"C:\\tmp"));
  const std::wstring longValue(300, L'v');
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZQLONG", longValue.c_str()));
  struct Case {
    const wchar_t* text;
    std::wstring expected;
  } cases[] = {
      {L"%ZQTEMP%\\%NOSUCH%\\x", L"C:\\tmp\\%NOSUCH%\\x"},
      {L"%NOSUCH%ZQTEMP%", L"%NOSUCHC:\\tmp"},
      {L"%ZQTEMP%%ZQTEMP%", L"C:\\tmp" L"C:\\tmp"},
      {L"x%ZQLONG%y", L"x" + longValue + L"y"},
      {L"50% done", L"50% done"},
  };
  for (const Case& c : cases) {
    CStringW text(c.text);
    ExpandEnvironmentReferences(text);
    EXPECT_EQ(c.expected, std::wstring(text.GetString())) << c.text;
  }
  SetEnvironmentVariableW(L"ZQTEMP", nullptr);
  SetEnvironmentVariableW(L"ZQLONG", nullptr);
}

TEST_F(PathUtilsTest, TextHelpers) {
  CStringW text;
  AddTrailingBackslash(text);
  EXPECT_TRUE(text.IsEmpty());
  text = L"\\C:\\x";
  AddTrailingBackslash(text);
  AddTrailingBackslash(text);
  EXPECT_STREQ(L"\\C:\\x\\", text.GetString());
  RemoveTrailingBackslash(text);
  RemoveLeadingBackslash(text);
  EXPECT_STREQ(L"C:\\x", text.GetString());

  EXPECT_TRUE(ContainsNoLowercase(L"ABC_1"));
  EXPECT_FALSE(ContainsNoLowercase(L"ABc"));
  EXPECT_TRUE(IsAllUppercase(L"A-B 9"));
  EXPECT_FALSE(IsAllUppercase(L"Ab"));

  struct Case {
    const wchar_t* name;
    int position;
  } cases[] = {
      {L"Setup.60B6187A_C64A_461F_8F09_E52C45027818", 6},
      {L"Setup.60b6187a_c64a_461f_8f09_e52c45027818", 6},
      {L"60B6187A_C64A_461F_8F09_E52C45027818", 0},
      {L"a.b.60B6187A_C64A_461F_8F09_E52C45027818", 4},
      {L"Setup.60B6187A-C64A-461F-8F09-E52C45027818", -1},
      {L"Setup.exe", -1},
      {L"Setup.60B6187A_C64A_461F_8F09_E52C4502781", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.position, FindGuidSuffix(c.name)) << c.name;
}

}  // namespace
