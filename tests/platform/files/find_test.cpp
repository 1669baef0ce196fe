// FindFirstFileW and FindNextFileW: Windows wildcard rules and errors.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "support/machine_test.h"
#include "windows.h"

namespace {

class FindTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    for (const char* name : {"noext", "abc", "a.txt", "B.TXT", "a.b.txt", "ab.txtx", "x.t"})
      WriteMachineFile(std::string("drive_c/list/") + name, "12");
    WriteMachineFile("drive_c/list/sub/inner.txt", "");
  }

  // Names found, or the error of FindFirstFileW as "#<code>".
  static std::set<std::string> Find(const wchar_t* pattern) {
    std::set<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return {"#" + std::to_string(GetLastError())};
    do {
      std::string name;
      for (const wchar_t* p = data.cFileName; *p; ++p) name += static_cast<char>(*p);
      EXPECT_EQ(data.cAlternateFileName[0], 0);
      names.insert(name);
    } while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
};

using Names = std::set<std::string>;

TEST_F(FindTest, WildcardsFollowWindowsRules) {
  struct Case {
    const wchar_t* pattern;
    Names expected;
  } cases[] = {
      {L"C:\\list\\*", {".", "..", "noext", "abc", "a.txt", "B.TXT", "a.b.txt", "ab.txtx", "x.t", "sub"}},
      {L"C:\\list\\*.*", {".", "..", "noext", "abc", "a.txt", "B.TXT", "a.b.txt", "ab.txtx", "x.t", "sub"}},
      {L"C:\\list\\*.txt", {"a.txt", "B.TXT", "a.b.txt"}},
      {L"C:\\list\\*.", {".", "..", "noext", "abc", "sub"}},
      {L"C:\\list\\???", {"abc", "sub"}},  // ? never matches a dot
      {L"C:\\list\\x.???", {"x.t"}},
      {L"C:\\list\\a?c", {"abc"}},
      {L"C:\\list\\?.txt", {"a.txt", "B.TXT"}},
      {L"C:\\list\\a*.t*", {"a.txt", "a.b.txt", "ab.txtx"}},
      {L"C:\\list\\A.TXT", {"a.txt"}},  // no wildcard: the name as stored
      {L"C:\\list\\zz*", {"#2"}},
      {L"C:\\list\\missing.txt", {"#2"}},
      {L"C:\\nolist\\*", {"#3"}},
      {L"C:\\nolist\\x.txt", {"#3"}},
      {L"C:\\list\\", {"#2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.pattern, c.pattern + wcslen(c.pattern)));
    EXPECT_EQ(Find(c.pattern), c.expected);
  }
}

TEST_F(FindTest, EntriesCarryAttributesSizesAndTimes) {
  ASSERT_TRUE(SetFileAttributesW(L"C:\\list\\abc", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(symlink("a.txt", MachinePath("drive_c/list/link").c_str()), 0);
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(L"C:\\list\\*", FindExInfoBasic, &data, FindExSearchLimitToDirectories, nullptr, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::map<std::wstring, WIN32_FIND_DATAW> byName;
  do byName[data.cFileName] = data;
  while (FindNextFileW(h, &data));
  FindClose(h);
  EXPECT_EQ(byName[L"."].dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(byName[L"sub"].dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(byName[L"abc"].dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(byName[L"abc"].nFileSizeLow, 2u);
  EXPECT_NE(byName[L"abc"].ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_TRUE(byName[L"link"].dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(byName[L"link"].dwReserved0, static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK));
}

TEST_F(FindTest, DriveRootHasNoDotEntries) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(L"C:\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  bool sawDot = false, sawList = false;
  do {
    sawDot |= data.cFileName[0] == L'.';
    sawList |= std::wstring(data.cFileName) == L"list";
  } while (FindNextFileW(h, &data));
  FindClose(h);
  EXPECT_FALSE(sawDot);
  EXPECT_TRUE(sawList);
}

}  // namespace
