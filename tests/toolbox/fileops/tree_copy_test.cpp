#include <unistd.h>

#include <string>

#include "fileops_fixture.h"
#include "toolbox/file_ops.h"
#include "toolbox/strict_path.h"
#include "toolbox/tree_copy.h"
#include "windows.h"

namespace fileops_tests {
namespace {

using namespace OstraToolbox;

class TreeCopyTest : public FileOpsTest {
 protected:
  void SetWriteTime(const wchar_t* path, ULONGLONG ticks) {
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    OstraToolbox::SetFileTime(StrictPath(path), nullptr, nullptr, &time);
  }
};

constexpr ULONGLONG kOld = 130000000000000000ull, kNew = 131000000000000000ull;

TEST_F(TreeCopyTest, MirrorCopySkipsUpToDateTargetsAndDeletesStaleOnes) {
  WriteMachineFile("drive_c/src/a.txt", "source a");
  WriteMachineFile("drive_c/src/b.txt", "source b");
  WriteMachineFile("drive_c/src/c.log", "not matched");
  WriteMachineFile("drive_c/dst/a.txt", "newer a");
  WriteMachineFile("drive_c/dst/old.txt", "stale");
  WriteMachineFile("drive_c/dst/keep.log", "other pattern");
  SetWriteTime(L"C:\\src\\a.txt", kOld);
  SetWriteTime(L"C:\\dst\\a.txt", kNew);
  CopyFiles(L"C:\\src\\*.txt", L"C:\\dst", nullptr, kCopySkipUpToDate | kCopyMirror);
  EXPECT_EQ(ReadMachineFile("drive_c/dst/a.txt"), "newer a");
  EXPECT_EQ(ReadMachineFile("drive_c/dst/b.txt"), "source b");
  EXPECT_FALSE(MachineFileExists("drive_c/dst/old.txt"));
  EXPECT_FALSE(MachineFileExists("drive_c/dst/c.log"));
  EXPECT_TRUE(MachineFileExists("drive_c/dst/keep.log"));
  EXPECT_NE(Log().find("Skipping copying file C:\\src\\a.txt."), std::string::npos);

  // An older target is overwritten.
  SetWriteTime(L"C:\\dst\\a.txt", kOld - 1);
  CopyFiles(L"C:\\src\\a.txt", L"C:\\dst", nullptr, kCopySkipUpToDate);
  EXPECT_EQ(ReadMachineFile("drive_c/dst/a.txt"), "source a");
}

TEST_F(TreeCopyTest, MirrorFromAMissingSourceFolderDeletesNothing) {
  WriteMachineFile("drive_c/dst/a.txt", "a");
  CopyFiles(L"D:\\media\\*.*", L"C:\\dst", nullptr, kCopyMirror | kCopyRecurse);
  CopyFiles(L"C:\\gone\\*.*", L"C:\\dst", nullptr, kCopyMirror);
  EXPECT_EQ(ReadMachineFile("drive_c/dst/a.txt"), "a");
  EXPECT_EQ(Raised([] { CopyFiles(L"C:\\gone\\*.*", L"C:\\dst", nullptr, kCopyMirror | kCopyStrict | kCopyRecurse); }),
            kErrorNotFound);
  EXPECT_EQ(ReadMachineFile("drive_c/dst/a.txt"), "a");
}

TEST_F(TreeCopyTest, StrictCopyWithoutAMatchRaises) {
  WriteMachineFile("drive_c/src/a.txt", "a");
  EXPECT_EQ(Raised([] { CopyFiles(L"C:\\src\\*.doc", L"C:\\dst", nullptr, kCopyStrict); }), kErrorWindows);
  EXPECT_EQ(Raised([] { CopyFiles(L"C:\\src\\*.doc", L"C:\\dst", nullptr, kCopyStrict | kCopyRecurse); }),
            kErrorNotFound);
}

TEST_F(TreeCopyTest, ANewNameWithRecursionNamesEveryCopy) {
  WriteMachineFile("drive_c/src/a.txt", "a");
  WriteMachineFile("drive_c/src/sub/b.txt", "b");
  CopyFiles(L"C:\\src\\*", L"C:\\dst", L"renamed.txt", kCopyRecurse);
  EXPECT_EQ(ReadMachineFile("drive_c/dst/renamed.txt"), "a");
  EXPECT_EQ(ReadMachineFile("drive_c/dst/sub/renamed.txt"), "b");
}

// Folders are entered only where their names match the pattern too, each
// after the files of its parent.
TEST_F(TreeCopyTest, ARecursiveCopyEntersOnlyFoldersThatMatchThePattern) {
  WriteMachineFile("drive_c/src/a.txt", "a");
  WriteMachineFile("drive_c/src/b.log", "b");
  WriteMachineFile("drive_c/src/notes.txt/c.txt", "c");
  WriteMachineFile("drive_c/src/notes.txt/d.log", "d");
  WriteMachineFile("drive_c/src/notes.txt/deeper.txt/e.txt", "e");
  WriteMachineFile("drive_c/src/other/f.txt", "f");
  WriteMachineFile("drive_c/dst/stale.txt", "stale");
  CopyFiles(L"C:\\src\\*.txt", L"C:\\dst", nullptr, kCopyRecurse | kCopyMirror);
  EXPECT_EQ(ReadMachineFile("drive_c/dst/a.txt"), "a");
  EXPECT_EQ(ReadMachineFile("drive_c/dst/notes.txt/c.txt"), "c");
  EXPECT_EQ(ReadMachineFile("drive_c/dst/notes.txt/deeper.txt/e.txt"), "e");
  EXPECT_FALSE(MachineFileExists("drive_c/dst/b.log"));
  EXPECT_FALSE(MachineFileExists("drive_c/dst/notes.txt/d.log"));
  EXPECT_FALSE(MachineFileExists("drive_c/dst/other"));
  EXPECT_FALSE(MachineFileExists("drive_c/dst/stale.txt"));
}

TEST_F(TreeCopyTest, EveryCopyIsPlainArchiveWhateverItsSourceCarries) {
  WriteMachineFile("drive_c/src/plain.txt", "plain");
  WriteMachineFile("drive_c/src/ro.txt", "read-only");
  WriteMachineFile("drive_c/src/sub/hidden.txt", "hidden");
  ASSERT_TRUE(SetFileAttributesW(L"C:\\src\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(L"C:\\src\\sub\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  for (const wchar_t* target : {L"C:\\fresh", L"C:\\again"}) {
    if (std::wstring(target) == L"C:\\again") {
      WriteMachineFile("drive_c/again/ro.txt", "older");  // into a folder that was there
      ASSERT_TRUE(SetFileAttributesW(L"C:\\again\\ro.txt", FILE_ATTRIBUTE_HIDDEN));
    }
    CopyFiles(L"C:\\src\\*.*", target, nullptr, kCopyRecurse);
    for (const wchar_t* name : {L"\\plain.txt", L"\\ro.txt", L"\\sub\\hidden.txt"})
      EXPECT_EQ(GetFileAttributesW((std::wstring(target) + name).c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE))
          << target << name;
  }
  EXPECT_EQ(ReadMachineFile("drive_c/again/ro.txt"), "read-only");
}

TEST_F(TreeCopyTest, MoveDirectoryTakesTheWholeTreeAndLeavesLinkTargetsAlone) {
  WriteMachineFile("drive_c/tree/README", "no extension");
  WriteMachineFile("drive_c/tree/a.txt", "a");
  WriteMachineFile("drive_c/tree/ro.dat", "read-only");
  SetFileAttributesW(L"C:\\tree\\ro.dat", FILE_ATTRIBUTE_READONLY);
  WriteMachineFile("drive_c/tree/.hidden/inner/Makefile", "dot folder");
  WriteMachineFile("drive_c/tree/bin/tool", "tool");
  WriteMachineFile("drive_c/outside/data.txt", "outside");
  ASSERT_EQ(symlink(MachinePath("drive_c/outside/data.txt").c_str(), MachinePath("drive_c/tree/bin/link").c_str()), 0);
  ASSERT_EQ(symlink(MachinePath("drive_c/outside").c_str(), MachinePath("drive_c/tree/outlink").c_str()), 0);

  MoveDirectory(L"C:\\tree", L"C:\\moved");

  EXPECT_FALSE(MachineFileExists("drive_c/tree"));
  EXPECT_EQ(ReadMachineFile("drive_c/moved/README"), "no extension");
  EXPECT_EQ(ReadMachineFile("drive_c/moved/a.txt"), "a");
  EXPECT_EQ(ReadMachineFile("drive_c/moved/ro.dat"), "read-only");
  EXPECT_EQ(ReadMachineFile("drive_c/moved/.hidden/inner/Makefile"), "dot folder");
  EXPECT_EQ(ReadMachineFile("drive_c/moved/bin/tool"), "tool");
  EXPECT_EQ(ReadMachineFile("drive_c/moved/bin/link"), "outside");
  EXPECT_EQ(ReadMachineFile("drive_c/outside/data.txt"), "outside");
  EXPECT_EQ(clock.Pauses(), 0);
}

TEST_F(TreeCopyTest, MoveOntoAnExistingFileFailsBeforeTheSourceIsErased) {
  WriteMachineFile("drive_c/tree/a.txt", "a");
  WriteMachineFile("drive_c/moved/a.txt", "there");
  EXPECT_EQ(Raised([] { MoveDirectory(L"C:\\tree", L"C:\\moved"); }), kErrorWindows);
  EXPECT_EQ(ReadMachineFile("drive_c/tree/a.txt"), "a");
  EXPECT_EQ(ReadMachineFile("drive_c/moved/a.txt"), "there");
}

}  // namespace
}  // namespace fileops_tests
