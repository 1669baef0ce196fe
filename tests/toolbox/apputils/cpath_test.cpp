#include <gtest/gtest.h>

#include "support/machine_test.h"
#include "toolbox/cpath.h"
#include "windows.h"

namespace {

class CPathTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    WriteMachineFile("drive_c/work/keep.txt", "x");
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\work"));
  }
};

TEST_F(CPathTest, RelativeTextsResolveAgainstTheCurrentDirectoryWhenSet) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"sub\\file.txt", L"C:\\work\\sub\\file.txt"},
      {L"\\sub", L"C:\\work\\sub"},
      {L"a\\b.txt", L"C:\\work\\a\\b.txt"},
      {L"..\\up", L"C:\\work\\..\\up"},
      {L"D:\\other", L"D:\\other"},
      {L"C:", L"C:"},
      {L"\\\\server\\share\\x", L"\\\\server\\share\\x"},
  };
  for (const Case& c : cases) {
    CPath path(c.text);
    EXPECT_STREQ(c.expected, path.GetPath()) << c.text;
  }

  // Set while C:\work was current: a later change does not move it.
  CPath early(L"file");
  WriteMachineFile("drive_c/elsewhere/keep.txt", "x");
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\elsewhere"));
  CPath copy(early);
  EXPECT_STREQ(L"C:\\work\\file", copy.GetPath());
  CPath empty;
  CPath emptyCopy(empty);
  EXPECT_STREQ(L"", emptyCopy.GetPath());
}

TEST_F(CPathTest, AppendAddsOneBackslashAndReplacesByRootedTexts) {
  CPath path(L"C:\\work\\");
  path.Append(L"file");
  EXPECT_STREQ(L"C:\\work\\file", path.GetPath());
  path.Append(L"\\\\next");
  EXPECT_STREQ(L"\\\\next", path.GetPath());

  CPath fresh;
  fresh.Append(L"\\x");
  EXPECT_STREQ(L"C:\\work\\x", fresh.GetPath());
}

TEST_F(CPathTest, PartsAndComparison) {
  struct Case {
    const wchar_t* path;
    const wchar_t* directory;
    const wchar_t* name;
    const wchar_t* extension;
  } cases[] = {
      {L"C:\\work\\a.tar.gz", L"C:\\work", L"a.tar.gz", L"gz"},
      {L"C:\\work\\name.", L"C:\\work", L"name.", L""},
      {L"C:\\work\\", L"C:\\work", L"", L""},
      {L"C:nothing", L"", L"", L""},
  };
  for (const Case& c : cases) {
    CPath path(c.path);
    EXPECT_STREQ(c.directory, path.GetDirectory().GetString()) << c.path;
    EXPECT_STREQ(c.name, path.GetFileName().GetString()) << c.path;
    EXPECT_STREQ(c.extension, path.GetExtension().GetString()) << c.path;
  }

  CPath work(L"C:\\Work");
  EXPECT_TRUE(work == L"c:\\work");
  EXPECT_TRUE(work != L"c:\\work2");
  bool threw = false;
  try {
    (void)(work == nullptr);
  } catch (CException* e) {
    threw = true;
    e->Delete();
  }
  EXPECT_TRUE(threw);
}

}  // namespace
