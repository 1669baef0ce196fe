#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "fileops_fixture.h"
#include "support/child.h"
#include "windows.h"

namespace fileops_tests {
namespace {

class RetryOpsTest : public FileOpsTest {};

TEST_F(RetryOpsTest, DeletesAFileOnceAnotherProcessLetsGo) {
  WriteMachineFile("drive_c/held.txt", "x");
  std::string opened = MachinePath("opened"), release = MachinePath("release");
  tests::ChildResult result;
  std::thread child(
      [&] { result = tests::RunChild(tests::ChildPath("fileops_holder"), {"C:\\held.txt", opened, release}); });
  struct stat st;
  for (int i = 0; i < 3000 && stat(opened.c_str(), &st) != 0; ++i) usleep(1000);
  // The holder lets go during the third pause.
  clock.OnPause([&](int pause) {
    if (pause == 3) {
      tests::WriteFile(release, "");
      child.join();
    }
  });
  bool deleted = OstraDeleteFile(L"C:\\held.txt");
  if (child.joinable()) child.join();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(MachineFileExists("drive_c/held.txt"));
  std::string log = Log();
  EXPECT_EQ(Count(log, "DELETE FILE ATTEMPT FAILED"), 3u);
  EXPECT_EQ(Count(log, "GetLastError() returns: 32\n"), 3u);
  EXPECT_NE(log.find("Number of delete attempts: 0\n"), std::string::npos);
  EXPECT_NE(log.find("Number of delete attempts: 2\n"), std::string::npos);
}

TEST_F(RetryOpsTest, AMissingFileGivesOneLineAndFalse) {
  EXPECT_FALSE(OstraDeleteFile(L"C:\\missing.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::string log = Log();
  EXPECT_EQ(Count(log, "DELETE FILE"), 1u);
  EXPECT_NE(log.find("DELETE FILE ATTEMPT FAILED: \n\tTimeout value: 60.000000 seconds\n\tNumber of delete attempts: "
                     "0\n\tTarget file: C:\\missing.txt\n\tGetLastError() returns: 2\n"),
            std::string::npos);
  EXPECT_EQ(clock.Pauses(), 0);
}

TEST_F(RetryOpsTest, AFolderThatIsNotEmptyEndsWithTheTimeOutLine) {
  WriteMachineFile("drive_c/full/a.txt", "a");
  EXPECT_FALSE(OstraRemoveDirectory(L"C:\\full"));
  std::string log = Log();
  // 50 ms pauses pass 30 whole seconds at the 620th.
  EXPECT_EQ(Count(log, "REMOVE DIRECTORY ATTEMPT FAILED"), 620u);
  std::string timeout =
      "REMOVE DIRECTORY FAILED: TIMEOUT REACHED!!!\n\tTimeout value: 30.000000 seconds\n\tNumber of removal attempts: "
      "620\n\tTarget directory: C:\\full\n\tGetLastError() returns: 145\n";
  ASSERT_GE(log.size(), timeout.size());
  EXPECT_EQ(log.substr(log.size() - timeout.size()), timeout);
}

TEST_F(RetryOpsTest, AFileThatStaysLockedEndsByExhaustionBeforeItsTimeLimit) {
  WriteMachineFile("drive_c/locked.txt", "x");
  HANDLE h = CreateFileW(L"C:\\locked.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(OstraDeleteFile(L"C:\\locked.txt"));
  CloseHandle(h);
  std::string log = Log();
  EXPECT_EQ(Count(log, "DELETE FILE ATTEMPT FAILED"), 1001u);
  EXPECT_NE(log.find("Number of delete attempts: 1000\n"), std::string::npos);
  EXPECT_NE(log.find("DELETE FILE FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\n\tNumber of delete attempts: "
                     "1001\n\tTarget file: C:\\locked.txt\n\tGetLastError() returns: 32\n"),
            std::string::npos);
  EXPECT_EQ(log.find("TIMEOUT"), std::string::npos);
}

TEST_F(RetryOpsTest, CopyOntoAReadOnlyTargetSucceedsOnTheSecondAttempt) {
  WriteMachineFile("drive_c/src.txt", "new");
  WriteMachineFile("drive_c/dst.txt", "old");
  ASSERT_TRUE(SetFileAttributesW(L"C:\\dst.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(OstraCopyFile(L"C:\\src.txt", L"C:\\dst.txt", false));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadMachineFile("drive_c/dst.txt"), "new");
  std::string log = Log();
  EXPECT_EQ(Count(log, "OstraCopyFileEx COPY FAILED....\n"), 1u);
  EXPECT_NE(log.find("Number of copy attempts: 0\n\tSource file: C:\\src.txt\n\tTarget file: "
                     "C:\\dst.txt\n\tGetLastError() returns: 5\n"),
            std::string::npos);
  EXPECT_EQ(clock.Pauses(), 1);
}

TEST_F(RetryOpsTest, ErrorsOutsideTheRetriedSetEndAtOnce) {
  WriteMachineFile("drive_c/src.txt", "new");
  WriteMachineFile("drive_c/dst.txt", "old");
  WriteMachineFile("drive_c/afile", "");
  struct Case {
    std::function<bool()> call;
    DWORD error;
  } cases[] = {
      {[] { return OstraCopyFile(L"C:\\src.txt", L"C:\\dst.txt", true); }, ERROR_FILE_EXISTS},
      // A file in the way of a folder does not go away by waiting.
      {[] { return OstraCreateDirectory(L"C:\\afile", nullptr); }, ERROR_ALREADY_EXISTS},
      {[] { return OstraRemoveDirectory(L"C:\\nofolder"); }, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(clock.Pauses(), 0);
  EXPECT_EQ(ReadMachineFile("drive_c/dst.txt"), "old");
}

TEST_F(RetryOpsTest, CreatingAnExistingFolderSucceedsAtOnce) {
  WriteMachineFile("drive_c/there/a.txt", "a");
  EXPECT_TRUE(OstraCreateDirectory(L"C:\\there", nullptr));
  EXPECT_TRUE(OstraCreateDirectory(L"C:\\new", nullptr));
  EXPECT_EQ(clock.Pauses(), 0);
  EXPECT_NE(Log().find("OstraCreateDirectory is trying to create C:\\new"), std::string::npos);
}

TEST(CopyProgress, Percentages) {
  EXPECT_EQ(OstraToolbox::CopyProgressPercentage(0, 0), 100);
  EXPECT_EQ(OstraToolbox::CopyProgressPercentage(200, 50), 25);
  EXPECT_EQ(OstraToolbox::CopyProgressPercentage(0x100000000ull * 4, 0x100000000ull), 25);
}

}  // namespace
}  // namespace fileops_tests
