#include <unistd.h>

#include <set>

#include "fileops_fixture.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_search.h"
#include "windows.h"

namespace fileops_tests {
namespace {

using namespace OstraToolbox;

class FileOpsOpsTest : public FileOpsTest {};

TEST_F(FileOpsOpsTest, SearchYieldsFullPathsAndSkipsDotFolders) {
  WriteMachineFile("drive_c/s/a.txt", "a");
  WriteMachineFile("drive_c/s/b.txt", "b");
  WriteMachineFile("drive_c/s/sub/x", "x");
  WriteMachineFile("drive_c/s/.svn/entries", "x");
  for (DWORD flags : {0u, 1u}) {
    FileSearch search(L"C:\\s", L"*");
    std::set<std::wstring> found;
    while (search.Find(flags)) {
      found.insert(search.currentPath.GetPath());
      EXPECT_EQ(search.IsFile(), found.count(L"C:\\s\\sub\\") == 0 || search.IsDirectory() == false);
    }
    std::set<std::wstring> expected = {L"C:\\s\\a.txt", L"C:\\s\\b.txt"};
    if (flags == 0) expected.insert(L"C:\\s\\sub\\");
    EXPECT_EQ(found, expected) << flags;
    EXPECT_FALSE(search.Find(flags));
  }
}

TEST_F(FileOpsOpsTest, SearchOfFilesOnlyAmongFoldersFailsThenRefusesToGoOn) {
  WriteMachineFile("drive_c/d/one/x", "x");
  WriteMachineFile("drive_c/d/two/x", "x");
  FileSearch quiet(L"C:\\d", L"*");
  EXPECT_FALSE(quiet.Find(FileSearch::kFilesOnly));
  EXPECT_EQ(Raised([&] { quiet.Find(FileSearch::kFilesOnly); }), kErrorBadCall);
  FileSearch loud(L"C:\\d", L"*");
  EXPECT_EQ(Raised([&] { loud.Find(FileSearch::kFilesOnly | FileSearch::kRaiseOnFailure); }), kErrorNotFound);
  FileSearch missing(L"C:\\nothing", L"*");
  EXPECT_EQ(Raised([&] { missing.Find(FileSearch::kRaiseOnFailure); }), kErrorWindows);
}

TEST_F(FileOpsOpsTest, SizesAndTheirLimits) {
  EXPECT_EQ(ConvertFileSizeBytesToMB(1572864, false), 1u);
  EXPECT_EQ(ConvertFileSizeBytesToMB(1572864, true), 2u);
  EXPECT_EQ(ConvertFileSizeMBToBytes(3), 3u * 1048576u);
  EXPECT_EQ(Raised([] { ConvertFileSizeBytesToMB(1ull << 52, false); }), kErrorInternal);

  WriteMachineFile("drive_c/sz/ten.bin", "0123456789");
  EXPECT_EQ(GetFileSize(StrictPath(L"C:\\sz\\ten.bin"), 4), 4u);
  EXPECT_NE(Log().find("returning incorrect file size because size exceeds specified limit"), std::string::npos);
  EXPECT_EQ(GetFileSize(StrictPath(L"C:\\sz\\ten.bin"), 100), 10u);

  WriteMachineFile("drive_c/sz/d/five", "12345");
  WriteMachineFile("drive_c/sz/d/deep/seven", "1234567");
  EXPECT_EQ(GetDirectorySizeRecursive(StrictPath(L"C:\\sz\\d", StrictPath::kFolder), 10), 10u);
  EXPECT_EQ(GetDirectorySize(StrictPath(L"C:\\sz\\d", StrictPath::kFolder), 100), 12u);
  // The operation's report (code -12) stands over the -41 of the refusal.
  EXPECT_EQ(Raised([] { GetDirectorySize(StrictPath(L"C:\\sz\\ten.bin", StrictPath::kFolder), 100); }),
            kErrorWindows);
  EXPECT_NE(Log().find("C:\\sz\\ten.bin\\ is not a directory. It is a file."), std::string::npos);
}

TEST_F(FileOpsOpsTest, CopyOverAReadOnlyTargetLeavesOnlyArchive) {
  WriteMachineFile("drive_c/c/src.txt", "new");
  WriteMachineFile("drive_c/c/dst.txt", "old");
  SetFileAttributesW(L"C:\\c\\dst.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  CopyFileIgnoreAttribs(StrictPath(L"C:\\c\\src.txt"), StrictPath(L"C:\\c\\dst.txt"), false);
  EXPECT_EQ(ReadMachineFile("drive_c/c/dst.txt"), "new");
  EXPECT_EQ(GetFileAttributesW(L"C:\\c\\dst.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(Raised([] { CopyFileIgnoreAttribs(StrictPath(L"C:\\c\\none.txt"), StrictPath(L"C:\\c\\x.txt"), false); }),
            kErrorWindows);
}

TEST_F(FileOpsOpsTest, RollbackRemovesOnlyWhatTheOperationsCreated) {
  WriteMachineFile("drive_c/r/src.txt", "new");
  WriteMachineFile("drive_c/r/kept.txt", "precious");
  {
    FileSystemRollback rollback;
    CreateDirectoryRecurse(StrictPath(L"C:\\r\\a\\b", StrictPath::kFolder), nullptr, &rollback);
    CopyFileIgnoreAttribs(StrictPath(L"C:\\r\\src.txt"), StrictPath(L"C:\\r\\a\\b\\made.txt"), false, &rollback);
    CopyFileIgnoreAttribs(StrictPath(L"C:\\r\\src.txt"), StrictPath(L"C:\\r\\kept.txt"), false, &rollback);
    EXPECT_TRUE(MachineFileExists("drive_c/r/a/b/made.txt"));
  }
  EXPECT_FALSE(MachineFileExists("drive_c/r/a"));
  // A file that was there before is never deleted by the rollback.
  EXPECT_TRUE(MachineFileExists("drive_c/r/kept.txt"));
}

TEST_F(FileOpsOpsTest, CreateDirectoryRecurse) {
  WriteMachineFile("drive_c/m/a/x", "x");
  CreateDirectoryRecurse(StrictPath(L"C:\\m\\a\\b\\c", StrictPath::kFolder));
  EXPECT_EQ(GetFileAttributesW(L"C:\\m\\a\\b\\c") & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(Raised([] { CreateDirectoryRecurse(StrictPath(L"C:\\m\\a", StrictPath::kFolder)); }), 0);
  EXPECT_EQ(Raised([] { CreateDirectoryRecurse(StrictPath(L"rel\\x", StrictPath::kFolder)); }), kErrorWindows);
  EXPECT_NE(Log().find("Non-absolute path 'rel\\x\\'"), std::string::npos);
  // A file in the way fails at once instead of being waited for.
  EXPECT_EQ(Raised([] { CreateDirectoryRecurse(StrictPath(L"C:\\m\\a\\x\\y", StrictPath::kFolder)); }), kErrorWindows);
  EXPECT_EQ(clock.Pauses(), 0);
}

TEST_F(FileOpsOpsTest, EraseTakesDotFoldersReadOnlyFilesAndLinksButNotWhatLinksPointAt) {
  WriteMachineFile("drive_c/e/a.txt", "a");
  WriteMachineFile("drive_c/e/sub/.git/config", "c");
  WriteMachineFile("drive_c/e/sub/ro", "r");
  SetFileAttributesW(L"C:\\e\\sub\\ro", FILE_ATTRIBUTE_READONLY);
  WriteMachineFile("drive_c/outside/keep.txt", "k");
  ASSERT_EQ(symlink(MachinePath("drive_c/outside").c_str(), MachinePath("drive_c/e/sub/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(MachinePath("drive_c/outside/keep.txt").c_str(), MachinePath("drive_c/e/filelink").c_str()), 0);

  EraseDirectoryContents(StrictPath(L"C:\\e\\sub", StrictPath::kFolder), false);
  EXPECT_TRUE(MachineFileExists("drive_c/e/sub"));
  EXPECT_FALSE(MachineFileExists("drive_c/e/sub/.git"));
  EraseDirectoryContents(StrictPath(L"C:\\e", StrictPath::kFolder), true);
  EXPECT_FALSE(MachineFileExists("drive_c/e"));
  EXPECT_EQ(ReadMachineFile("drive_c/outside/keep.txt"), "k");
  EXPECT_EQ(clock.Pauses(), 0);
  EraseDirectoryContents(StrictPath(L"C:\\e", StrictPath::kFolder), true);
}

}  // namespace
}  // namespace fileops_tests
