// The C run-time's wide file functions.
#include <cerrno>
#include <cstdio>

#include "support/machine_test.h"
#include "windows.h"

namespace {

class CrtFilesTest : public tests::MachineTest {};

TEST_F(CrtFilesTest, StreamsRoundTripThroughWindowsPaths) {
  FILE* f = _wfopen(L"C:\\Data\\Out.txt", L"wb");
  EXPECT_EQ(f, nullptr);  // the folder is missing
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(_wmkdir(L"C:\\Data"), 0);
  EXPECT_EQ(_wmkdir(L"C:\\data"), -1);
  EXPECT_EQ(errno, EEXIST);

  f = _wfopen(L"C:\\Data\\Out.txt", L"wb");
  ASSERT_NE(f, nullptr);
  std::fputs("line one\n", f);
  std::fclose(f);
  f = _wfopen(L"c:\\data\\out.txt", L"ab");
  ASSERT_NE(f, nullptr);
  std::fputs("line two\n", f);
  std::fclose(f);
  EXPECT_EQ(ReadMachineFile("drive_c/Data/Out.txt"), "line one\nline two\n");

  FILE* in = nullptr;
  ASSERT_EQ(_wfopen_s(&in, L"C:\\Data\\out.TXT", L"rb"), 0);
  char buf[64] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, in), 18u);
  std::fclose(in);
  EXPECT_EQ(_wfopen(L"C:\\Data\\out.txt", L"q"), nullptr);
  EXPECT_EQ(errno, EINVAL);

  struct _stat64 st;
  ASSERT_EQ(_wstat64(L"C:\\Data\\Out.txt", &st), 0);
  EXPECT_EQ(st.st_size, 18);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFREG);
  EXPECT_EQ(st.st_dev, 2u);
  EXPECT_GT(st.st_mtime, 0);
  ASSERT_EQ(_wstat64(L"C:\\Data", &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
  EXPECT_EQ(_wstat64(L"C:\\Data\\none", &st), -1);
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(_waccess(L"C:\\Data\\Out.txt", 6), 0);
  ASSERT_EQ(_wchmod(L"C:\\Data\\Out.txt", _S_IREAD), 0);
  EXPECT_EQ(_waccess(L"C:\\Data\\Out.txt", 2), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_wremove(L"C:\\Data\\Out.txt"), -1);
  EXPECT_EQ(errno, EACCES);
  ASSERT_EQ(_wchmod(L"C:\\Data\\Out.txt", _S_IREAD | _S_IWRITE), 0);

  ASSERT_EQ(_wrename(L"C:\\Data\\Out.txt", L"C:\\Data\\Renamed.txt"), 0);
  EXPECT_EQ(_wunlink(L"C:\\Data\\Renamed.txt"), 0);
  EXPECT_EQ(_wunlink(L"C:\\Data\\Renamed.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_wrmdir(L"C:\\Data"), 0);
}

TEST_F(CrtFilesTest, SharedOpenFlagsAreEnforced) {
  WriteMachineFile("drive_c/log.txt", "x");
  FILE* writer = _wfsopen(L"C:\\log.txt", L"ab", _SH_DENYWR);
  ASSERT_NE(writer, nullptr);
  FILE* reader = _wfsopen(L"C:\\log.txt", L"rb", _SH_DENYNO);
  ASSERT_NE(reader, nullptr);  // reads are shared, and it lets the writer write
  std::fclose(reader);
  EXPECT_EQ(_wfsopen(L"C:\\log.txt", L"ab", _SH_DENYNO), nullptr);  // writes are not shared
  EXPECT_EQ(errno, EACCES);
  HANDLE h = CreateFileW(L"C:\\log.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);  // it would deny the writer's writing
  std::fclose(writer);
  FILE* exclusive = _wfsopen(L"C:\\log.txt", L"rb", _SH_DENYRW);
  ASSERT_NE(exclusive, nullptr);
  EXPECT_EQ(_wfsopen(L"C:\\log.txt", L"rb", _SH_DENYNO), nullptr);
  std::fclose(exclusive);
}

}  // namespace
