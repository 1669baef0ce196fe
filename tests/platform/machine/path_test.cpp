#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

class MachinePath : public tests::MachineTest {
 protected:
  std::wstring Full(const std::wstring& in) {
    wchar_t buf[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(in.c_str(), MAX_PATH * 2, buf, nullptr);
    return n ? std::wstring(buf, n) : L"error " + std::to_wstring(GetLastError());
  }
  std::wstring Long(const std::wstring& in) {
    wchar_t buf[MAX_PATH];
    SetLastError(0);
    DWORD n = GetLongPathNameW(in.c_str(), buf, MAX_PATH);
    return n ? std::wstring(buf, n) : L"error " + std::to_wstring(GetLastError());
  }
  std::wstring Current() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
    return std::wstring(buf, n);
  }
};

TEST_F(MachinePath, FullPathNames) {
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Windows\\System32"));
  struct Case {
    std::wstring in, out;
  } cases[] = {
      {L"file.txt", L"C:\\Windows\\System32\\file.txt"},
      {L"..\\a\\.\\b.", L"C:\\Windows\\a\\b"},
      {L"\\x\\y", L"C:\\x\\y"},
      {L"C:", L"C:\\Windows\\System32"},
      {L"c:sub", L"C:\\Windows\\System32\\sub"},
      {L"D:sub", L"D:\\sub"},
      {L"c:/a//b/", L"c:\\a\\b\\"},
      {L"C:\\a\\..\\..\\..", L"C:\\"},
      {L"C:\\a \\b. . ", L"C:\\a\\b"},
      {L"a<b", L"C:\\Windows\\System32\\a<b"},  // names are not checked here
      {L"\\\\srv\\share\\a\\..\\..\\b", L"\\\\srv\\share\\b"},
      {L"\\\\srv\\share", L"\\\\srv\\share"},
      {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
      {L"C:\\dir\\nul.txt", L"\\\\.\\nul"},
      {L"CON", L"\\\\.\\CON"},
      {L"/usr/./lib", L"Z:\\usr\\lib"},
  };
  for (const auto& c : cases) EXPECT_EQ(Full(c.in), c.out) << plat::ToUtf8(c.in);
  EXPECT_EQ(Full(L""), L"error 87");
}

TEST_F(MachinePath, FullPathNameBufferAndFilePart) {
  wchar_t buf[16];
  LPWSTR part = nullptr;
  EXPECT_EQ(GetFullPathNameW(L"C:\\abc\\d.txt", 12, buf, &part), 13u);  // too small: size with terminator
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(GetFullPathNameW(L"C:\\abc\\d.txt", 13, buf, &part), 12u);
  EXPECT_STREQ(buf, L"C:\\abc\\d.txt");
  EXPECT_EQ(part, buf + 7);
  EXPECT_EQ(GetFullPathNameW(L"C:\\abc\\", 16, buf, &part), 7u);
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(GetFullPathNameW(L"C:\\abc", 0, nullptr, nullptr), 7u);
  SetLastError(0);
  EXPECT_EQ(GetFullPathNameW(nullptr, 16, buf, &part), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MachinePath, LongAndShortNamesGiveTheCaseOnDisk) {
  WriteMachineFile("drive_c/Program Files/MyApp/Data.BIN", "x");
  EXPECT_EQ(Long(L"c:\\PROGRAM FILES\\myapp\\data.bin"), L"c:\\Program Files\\MyApp\\Data.BIN");
  EXPECT_EQ(Long(L"C:/program files/MYAPP/"), L"C:/Program Files/MyApp/");
  EXPECT_EQ(Long(L"C:\\program files\\missing\\data.bin"), L"error 2");
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Program Files"));
  EXPECT_EQ(Long(L"myapp\\.\\DATA.bin"), L"MyApp\\.\\Data.BIN");
  wchar_t buf[MAX_PATH];
  EXPECT_EQ(GetShortPathNameW(L"MYAPP", buf, MAX_PATH), 5u);
  EXPECT_STREQ(buf, L"MyApp");
  EXPECT_EQ(GetShortPathNameW(L"MYAPP", buf, 5), 6u);
  EXPECT_EQ(GetLongPathNameW(nullptr, buf, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MachinePath, CurrentDirectoryIsTheProcesssOwn) {
  char linuxBefore[PATH_MAX];
  ASSERT_NE(getcwd(linuxBefore, sizeof linuxBefore), nullptr);
  // By default the Linux working directory, seen as a Windows path.
  EXPECT_EQ(Current(), plat::WindowsPathFromLinux(linuxBefore));

  ASSERT_TRUE(SetCurrentDirectoryW(L"c:\\windows\\"));
  EXPECT_EQ(Current(), L"c:\\windows");
  ASSERT_TRUE(SetCurrentDirectoryW(L"System32"));
  EXPECT_EQ(Current(), L"c:\\windows\\System32");
  ASSERT_TRUE(SetCurrentDirectoryW(L"\\"));
  EXPECT_EQ(Current(), L"c:\\");
  char linuxAfter[PATH_MAX];
  ASSERT_NE(getcwd(linuxAfter, sizeof linuxAfter), nullptr);
  EXPECT_STREQ(linuxAfter, linuxBefore);

  WriteMachineFile("drive_c/file.txt", "x");
  struct Case {
    const wchar_t* path;
    DWORD error;
  } failures[] = {
      {L"C:\\nosuch", ERROR_FILE_NOT_FOUND},
      {L"C:\\nosuch\\deeper", ERROR_PATH_NOT_FOUND},
      {L"C:\\file.txt", ERROR_DIRECTORY},
      {L"C:\\a<b", ERROR_INVALID_NAME},
      {L"Q:\\", ERROR_PATH_NOT_FOUND},
      {L"", ERROR_INVALID_PARAMETER},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& f : failures) {
    SetLastError(0);
    EXPECT_FALSE(SetCurrentDirectoryW(f.path));
    EXPECT_EQ(GetLastError(), f.error) << (f.path ? plat::ToUtf8(f.path) : "null");
  }
  EXPECT_EQ(Current(), L"c:\\");

  // Up to MAX_PATH - 2 characters, as the final backslash must fit too.
  std::wstring deep = L"C:";
  std::string linuxDeep = "drive_c";
  while (deep.size() < 250) {
    deep += L"\\" + std::wstring(9, L'd');
    linuxDeep += "/" + std::string(9, 'd');
  }
  deep += L"\\" + std::wstring(258 - deep.size() - 1, L'e');
  linuxDeep += "/" + std::string(deep.size() - deep.rfind(L'\\') - 1, 'e');
  ASSERT_EQ(deep.size(), 258u);
  WriteMachineFile(linuxDeep + "/f", "x");
  EXPECT_TRUE(SetCurrentDirectoryW(deep.c_str()));
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 259u);
  WriteMachineFile(linuxDeep + "x/f", "x");
  EXPECT_FALSE(SetCurrentDirectoryW((deep + L"x").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

  char ansi[MAX_PATH];
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Windows"));
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, ansi), 10u);
  EXPECT_STREQ(ansi, "C:\\Windows");

  // A reset forgets it.
  plat::ResetMachineState();
  EXPECT_EQ(Current(), plat::WindowsPathFromLinux(linuxBefore));
}

}  // namespace
