// Files through the Win32 functions: sharing, dispositions, attributes,
// copying, moving and replacing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "plat/pending.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

class FilesTest : public tests::MachineTest {
 protected:
  static HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  }
  static std::string ReadAll(HANDLE h) {
    std::string out;
    char buf[256];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
  }
};

TEST_F(FilesTest, MixedCaseWindowsPathOpensExistingFile) {
  WriteMachineFile("drive_c/Program Files/a.txt", "hello");
  HANDLE h = Open(L"C:\\Program Files\\A.TXT", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  EXPECT_EQ(ReadAll(h), "hello");
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FilesTest, DispositionsSetWindowsErrors) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    const char* contentAfter;  // null: no file
  } cases[] = {
      {CREATE_NEW, false, true, 0, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, 0, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, 0, "old"},
      {OPEN_ALWAYS, false, true, 0, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    std::error_code ec;
    std::remove(MachinePath("drive_c/d.txt").c_str());
    if (c.exists) WriteMachineFile("drive_c/d.txt", "old");
    SetLastError(12345);
    HANDLE h = Open(L"C:\\d.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(MachineFileExists("drive_c/d.txt"), c.contentAfter != nullptr);
    if (c.contentAfter) {
      EXPECT_EQ(ReadMachineFile("drive_c/d.txt"), c.contentAfter);
    }
  }
  EXPECT_EQ(Open(L"C:\\no such folder\\d.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(L"C:\\d.txt", GENERIC_READ, 0, 9), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FilesTest, ShareModesConflictWithinOneProcess) {
  struct Case {
    DWORD access1, share1, access2, share2;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // second denies the first's write
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, FILE_SHARE_READ, DELETE, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, DELETE, FILE_SHARE_READ, true},
      {DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      // Opens for attributes only are never refused and refuse nothing.
      {GENERIC_READ, 0, FILE_READ_ATTRIBUTES, 0, true},
      {FILE_READ_ATTRIBUTES, 0, GENERIC_READ | GENERIC_WRITE, 0, true},
  };
  WriteMachineFile("drive_c/s.txt", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/"
                                    << c.share2);
    HANDLE first = Open(L"C:\\s.txt", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE second = Open(L"c:\\S.TXT", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    } else {
      CloseHandle(second);
    }
    CloseHandle(first);
  }
  // Once closed, nothing is left behind.
  HANDLE h = Open(L"C:\\s.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(FilesTest, RacingExclusiveOpensNeverBothSucceed) {
  WriteMachineFile("drive_c/race.txt", "x");
  std::atomic<int> holders{0}, successes{0}, overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        HANDLE h = Open(L"C:\\race.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) continue;
        if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
        successes.fetch_add(1);
        holders.fetch_sub(1);
        CloseHandle(h);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(successes.load(), 0);
}

TEST_F(FilesTest, FileHeldByChildWithoutShareDeleteCannotBeDeletedOrMoved) {
  WriteMachineFile("drive_c/held.txt", "data");
  const std::string opened = MachinePath("opened"), release = MachinePath("release");
  auto child = std::async(std::launch::async, [&] {
    return tests::RunChild(tests::ChildPath("files_share_child"),
                           {"C:\\held.txt", std::to_string(FILE_SHARE_READ), opened, release});
  });
  struct stat st;
  for (int i = 0; i < 1000 && stat(opened.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(stat(opened.c_str(), &st), 0) << "the child did not open the file";

  EXPECT_FALSE(DeleteFileW(L"C:\\held.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileW(L"C:\\held.txt", L"C:\\moved.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Open(L"C:\\held.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(MachineFileExists("drive_c/held.txt"));

  tests::WriteFile(release, "");
  auto result = child.get();
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(DeleteFileW(L"C:\\held.txt")) << GetLastError();
  EXPECT_FALSE(MachineFileExists("drive_c/held.txt"));
}

TEST_F(FilesTest, SharesOutliveAParentHandleInAChildAndDieWithTheirProcess) {
  WriteMachineFile("drive_c/passed.txt", "data");
  // A handle a child inherits keeps its share mode after the parent closes it.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(L"C:\\passed.txt", GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  wchar_t commandLine[] = L"sleep 1";
  ASSERT_TRUE(CreateProcessW(L"Z:\\bin\\sleep", commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  CloseHandle(h);
  EXPECT_FALSE(DeleteFileW(L"C:\\passed.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Open(L"C:\\passed.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  HANDLE writer = Open(L"C:\\passed.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(writer);

  // A process killed while it holds a file leaves no share behind.
  const std::string opened = MachinePath("opened"), release = MachinePath("release");
  auto child = tests::StartChild(tests::ChildPath("files_share_child"), {"C:\\passed.txt", "0", opened, release});
  ASSERT_GT(child.pid, 0);
  struct stat st;
  for (int i = 0; i < 1000 && stat(opened.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(stat(opened.c_str(), &st), 0) << "the child did not open the file";
  EXPECT_EQ(Open(L"C:\\passed.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  kill(child.pid, SIGKILL);
  tests::WaitChild(child);
  HANDLE after = Open(L"C:\\passed.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(after, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(after);
  EXPECT_TRUE(DeleteFileW(L"C:\\passed.txt")) << GetLastError();
}

TEST_F(FilesTest, ReadOnlyAttributeIsEnforced) {
  WriteMachineFile("drive_c/ro.txt", "keep");
  WriteMachineFile("drive_c/other.txt", "other");
  ASSERT_TRUE(SetFileAttributesW(L"C:\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(L"C:\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  EXPECT_EQ(Open(L"C:\\ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(L"C:\\ro.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileExW(L"C:\\other.txt", L"C:\\ro.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CopyFileW(L"C:\\other.txt", L"C:\\ro.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadMachineFile("drive_c/ro.txt"), "keep");
  HANDLE reader = Open(L"C:\\ro.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);

  ASSERT_TRUE(SetFileAttributesW(L"C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(L"C:\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(L"C:\\ro.txt"));
  // A file nobody set attributes on looks like a new Windows file.
  EXPECT_EQ(GetFileAttributesW(L"C:\\other.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(FilesTest, AttributeQueriesTellMissingFileFromMissingFolder) {
  WriteMachineFile("drive_c/dir/f.txt", "12345");
  EXPECT_EQ(GetFileAttributesW(L"C:\\dir"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(L"C:\\dir\\missing.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(L"C:\\nodir\\missing.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(L"C:\\dir\\f.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
}

TEST_F(FilesTest, FoldersCreateAndRemoveWithWindowsErrors) {
  EXPECT_TRUE(CreateDirectoryW(L"C:\\New", nullptr));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\new", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\missing\\child", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  WriteMachineFile("drive_c/New/f.txt", "");
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\New"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(DeleteFileW(L"C:\\New"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // A folder opens only with backup semantics.
  EXPECT_EQ(Open(L"C:\\New", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE dir = Open(L"C:\\New", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(dir, INVALID_HANDLE_VALUE) << GetLastError();
  FILETIME written{};
  EXPECT_TRUE(GetFileTime(dir, nullptr, nullptr, &written));
  CloseHandle(dir);
  // Held open without delete sharing, an empty folder stays.
  ASSERT_TRUE(CreateDirectoryW(L"C:\\Held", nullptr));
  dir = Open(L"C:\\Held", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(dir, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\Held"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(dir);
  EXPECT_TRUE(RemoveDirectoryW(L"C:\\Held"));

  EXPECT_TRUE(DeleteFileW(L"C:\\New\\f.txt"));
  EXPECT_TRUE(RemoveDirectoryW(L"C:\\NEW"));
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\NEW"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, PointerSizeAndEndOfFile) {
  HANDLE h = Open(L"C:\\p.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "6789");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);  // end of file: success with nothing read
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  LARGE_INTEGER to, at;
  to.QuadPart = 3;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
  EXPECT_EQ(at.QuadPart, 3);
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 3);
  EXPECT_TRUE(FlushFileBuffers(h));
  FILETIME past;
  past.dwHighDateTime = 0x01D00000;  // 2014
  past.dwLowDateTime = 0;
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &past));
  FILETIME got{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
  EXPECT_EQ(got.dwHighDateTime, past.dwHighDateTime);
  EXPECT_EQ(got.dwLowDateTime, past.dwLowDateTime);
  OVERLAPPED at1{};
  at1.Offset = 1;
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, &at1));
  EXPECT_EQ(std::string(buf, n), "12");
  at1.Offset = 10;
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, &at1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(info.nFileSizeLow, 3u);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  CloseHandle(h);
  EXPECT_EQ(ReadMachineFile("drive_c/p.bin"), "012");
}

TEST_F(FilesTest, BadHandlesAndPathsFailWithoutCrashing) {
  DWORD n = 0;
  char buf[4];
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buf, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE h = Open(L"C:\\h.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_UNKNOWN));

  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(L"C:\\*", &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReadFile(find, buf, 4, &n, nullptr));  // a find handle is no file
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE file = Open(L"C:\\h.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(FindNextFileW(file, &fd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindClose(file));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(FindClose(find));

  EXPECT_EQ(Open(nullptr, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Open(L"", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  std::wstring longPath = L"C:\\" + std::wstring(40000, L'a');
  EXPECT_EQ(Open(longPath.c_str(), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_FALSE(DeleteFileW(nullptr));
  for (const wchar_t* bad : {L"C:\\a<b.txt", L"C:\\dir\\COM1", L"C:\\aux.txt"}) {
    EXPECT_EQ(GetFileAttributesW(bad), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_FALSE(DeleteFileW(bad));
  }
  // NUL is the null device, wherever it is named.
  HANDLE nul = Open(L"C:\\dir\\nul.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(nul), static_cast<DWORD>(FILE_TYPE_CHAR));
  EXPECT_TRUE(WriteFile(nul, "x", 1, &n, nullptr));
  CloseHandle(nul);
}

TEST_F(FilesTest, HandleFunctionsWorkOnPipes) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  EXPECT_EQ(GetFileType(readEnd), static_cast<DWORD>(FILE_TYPE_PIPE));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(writeEnd, "ping", 4, &n, nullptr));
  EXPECT_TRUE(FlushFileBuffers(writeEnd));
  char buf[16];
  ASSERT_TRUE(ReadFile(readEnd, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "ping");
  CloseHandle(writeEnd);
  EXPECT_FALSE(ReadFile(readEnd, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(readEnd);

  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  CloseHandle(readEnd);
  EXPECT_FALSE(WriteFile(writeEnd, "x", 1, &n, nullptr));  // no reader: an error, not a signal
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  CloseHandle(writeEnd);
}

TEST_F(FilesTest, DeleteOnCloseAndInheritableHandles) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(L"C:\\tmp.bin", GENERIC_WRITE, 0, &sa, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(h, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, static_cast<DWORD>(HANDLE_FLAG_INHERIT));
  EXPECT_TRUE(MachineFileExists("drive_c/tmp.bin"));
  CloseHandle(h);
  EXPECT_FALSE(MachineFileExists("drive_c/tmp.bin"));
}

DWORD CALLBACK CountingProgress(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                DWORD reason, HANDLE src, HANDLE dst, LPVOID data) {
  auto* calls = static_cast<std::vector<std::pair<DWORD, LONGLONG>>*>(data);
  calls->push_back({reason, done.QuadPart});
  EXPECT_EQ(total.QuadPart, 3 * 1024 * 1024);
  EXPECT_EQ(GetFileType(src), static_cast<DWORD>(FILE_TYPE_DISK));
  EXPECT_EQ(GetFileType(dst), static_cast<DWORD>(FILE_TYPE_DISK));
  return PROGRESS_CONTINUE;
}

struct CancelAfter {
  int chunks;
  DWORD result;
  BOOL* flag;
};

DWORD CALLBACK CancellingProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD reason,
                                  HANDLE, HANDLE, LPVOID data) {
  auto* c = static_cast<CancelAfter*>(data);
  if (reason == CALLBACK_CHUNK_FINISHED && --c->chunks == 0) {
    if (c->flag) {
      *c->flag = TRUE;
      return PROGRESS_CONTINUE;
    }
    return c->result;
  }
  return PROGRESS_CONTINUE;
}

TEST_F(FilesTest, CopyFileExReportsProgressAndCopiesTimesAndAttributes) {
  std::string big(3 * 1024 * 1024, 'z');
  WriteMachineFile("drive_c/big.bin", big);
  ASSERT_TRUE(SetFileAttributesW(L"C:\\big.bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(GetFileAttributesExW(L"C:\\big.bin", GetFileExInfoStandard, &before));

  std::vector<std::pair<DWORD, LONGLONG>> calls;
  ASSERT_TRUE(CopyFileExW(L"C:\\big.bin", L"C:\\copy.bin", CountingProgress, &calls, nullptr, 0)) << GetLastError();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().first, static_cast<DWORD>(CALLBACK_STREAM_SWITCH));
  EXPECT_EQ(calls.back(), std::make_pair(static_cast<DWORD>(CALLBACK_CHUNK_FINISHED), static_cast<LONGLONG>(3 * 1024 * 1024)));
  EXPECT_EQ(ReadMachineFile("drive_c/copy.bin"), big);
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_TRUE(GetFileAttributesExW(L"C:\\copy.bin", GetFileExInfoStandard, &after));
  EXPECT_EQ(after.dwFileAttributes, before.dwFileAttributes);
  EXPECT_EQ(after.ftLastWriteTime.dwLowDateTime, before.ftLastWriteTime.dwLowDateTime);
  EXPECT_EQ(after.ftLastWriteTime.dwHighDateTime, before.ftLastWriteTime.dwHighDateTime);

  EXPECT_FALSE(CopyFileExW(L"C:\\big.bin", L"C:\\copy.bin", nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(CopyFileW(L"C:\\missing.bin", L"C:\\x.bin", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, CancelledCopyLeavesNoTarget) {
  WriteMachineFile("drive_c/big.bin", std::string(3 * 1024 * 1024, 'q'));
  BOOL flag = FALSE;
  struct Case {
    const char* name;
    CancelAfter cancel;
  } cases[] = {
      {"progress cancel", {1, PROGRESS_CANCEL, nullptr}},
      {"progress stop", {2, PROGRESS_STOP, nullptr}},
      {"cancel flag", {1, PROGRESS_CONTINUE, &flag}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    flag = FALSE;
    EXPECT_FALSE(CopyFileExW(L"C:\\big.bin", L"C:\\part.bin", CancellingProgress, &c.cancel, &flag, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUEST_ABORTED));
    EXPECT_FALSE(MachineFileExists("drive_c/part.bin"));
  }
  flag = TRUE;
  EXPECT_FALSE(CopyFileExW(L"C:\\big.bin", L"C:\\part.bin", nullptr, nullptr, &flag, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUEST_ABORTED));
  EXPECT_FALSE(MachineFileExists("drive_c/part.bin"));
}

TEST_F(FilesTest, MoveFileExRenamesReplacesAndChangesCase) {
  WriteMachineFile("drive_c/a.txt", "a");
  WriteMachineFile("drive_c/b.txt", "b");
  EXPECT_FALSE(MoveFileExW(L"C:\\a.txt", L"C:\\b.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(L"C:\\a.txt", L"C:\\b.txt", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadMachineFile("drive_c/b.txt"), "a");
  EXPECT_FALSE(MachineFileExists("drive_c/a.txt"));
  EXPECT_TRUE(MoveFileW(L"C:\\b.txt", L"C:\\B.TXT"));
  EXPECT_TRUE(MachineFileExists("drive_c/B.TXT"));
  EXPECT_FALSE(MachineFileExists("drive_c/b.txt"));
  EXPECT_FALSE(MoveFileW(L"C:\\gone.txt", L"C:\\x.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, MoveAcrossDevicesCopiesOnlyWhenAllowed) {
  char tmpl[] = "/dev/shm/files-test-XXXXXX";
  if (!mkdtemp(tmpl)) GTEST_SKIP() << "no second file system";
  const std::string other = tmpl;
  SetMachineIni("[Drives]\nR=" + other + ",ramdisk\n");
  WriteMachineFile("drive_c/far.txt", "far away");
  EXPECT_FALSE(MoveFileExW(L"C:\\far.txt", L"R:\\far.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(MoveFileExW(L"C:\\far.txt", L"R:\\far.txt", MOVEFILE_COPY_ALLOWED)) << GetLastError();
  EXPECT_FALSE(MachineFileExists("drive_c/far.txt"));
  EXPECT_EQ(tests::ReadFile(other + "/far.txt"), "far away");
  EXPECT_EQ(GetDriveTypeW(L"R:\\"), static_cast<UINT>(DRIVE_RAMDISK));
  std::remove((other + "/far.txt").c_str());
  rmdir(other.c_str());
}

TEST_F(FilesTest, DelayedMoveIsRecordedAndNothingMoves) {
  WriteMachineFile("drive_c/later.txt", "still here");
  ASSERT_TRUE(MoveFileExW(L"C:\\later.txt", L"C:\\Dest\\new.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(L"c:\\later.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(ReadMachineFile("drive_c/later.txt"), "still here");
  auto moves = plat::ReadPendingMoves();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].source, L"C:\\later.txt");
  EXPECT_EQ(moves[0].destination, L"C:\\Dest\\new.txt");
  EXPECT_EQ(moves[1].destination, L"");
  EXPECT_FALSE(MoveFileExW(L"C:\\later.txt", L"C:\\x", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  plat::ClearPendingMoves();
  EXPECT_TRUE(plat::ReadPendingMoves().empty());

  SetMachineIni("[User]\nElevated=0\n");
  EXPECT_FALSE(MoveFileExW(L"C:\\later.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, ReplaceFileKeepsBackupAndReportsItsErrors) {
  WriteMachineFile("drive_c/target.txt", "old");
  WriteMachineFile("drive_c/new.txt", "new");
  ASSERT_TRUE(SetFileAttributesW(L"C:\\target.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(ReplaceFileW(L"C:\\target.txt", L"C:\\new.txt", L"C:\\target.bak", 0, nullptr, nullptr))
      << GetLastError();
  EXPECT_EQ(ReadMachineFile("drive_c/target.txt"), "new");
  EXPECT_EQ(ReadMachineFile("drive_c/target.bak"), "old");
  EXPECT_FALSE(MachineFileExists("drive_c/new.txt"));
  EXPECT_EQ(GetFileAttributesW(L"C:\\target.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

  // The replaced file held open without delete sharing can't be removed.
  WriteMachineFile("drive_c/new.txt", "newer");
  HANDLE held = CreateFileW(L"C:\\target.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReplaceFileW(L"C:\\target.txt", L"C:\\new.txt", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNABLE_TO_REMOVE_REPLACED));
  CloseHandle(held);
  // The replacement held that way can't be moved.
  held = CreateFileW(L"C:\\new.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(ReplaceFileW(L"C:\\target.txt", L"C:\\new.txt", L"C:\\target.bak", 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNABLE_TO_MOVE_REPLACEMENT));
  CloseHandle(held);
  EXPECT_EQ(ReadMachineFile("drive_c/target.txt"), "new");
  // With the backup's folder missing, the replaced file stays where it was.
  EXPECT_FALSE(ReplaceFileW(L"C:\\target.txt", L"C:\\new.txt", L"C:\\nowhere\\t.bak", 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNABLE_TO_REMOVE_REPLACED));
  EXPECT_EQ(ReadMachineFile("drive_c/target.txt"), "new");
}

}  // namespace
