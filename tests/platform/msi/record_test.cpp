#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "plat/msi_engine.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

std::wstring Format(MSIHANDLE r) {
  wchar_t empty[1] = {0};
  DWORD n = 0;
  UINT rc = MsiFormatRecordW(0, r, empty, &n);
  EXPECT_TRUE(rc == ERROR_MORE_DATA || rc == ERROR_SUCCESS);
  std::wstring out(n + 1, L'\0');
  DWORD room = n + 1;
  EXPECT_EQ(MsiFormatRecordW(0, r, out.data(), &room), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(room, n);
  out.resize(room);
  return out;
}

TEST(MsiRecord, FieldsIntegersAndStrings) {
  MSIHANDLE r = MsiCreateRecord(3);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(MsiRecordGetFieldCount(r), 3u);
  EXPECT_EQ(MsiRecordGetInteger(r, 1), MSI_NULL_INTEGER);
  EXPECT_TRUE(MsiRecordIsNull(r, 1));
  EXPECT_EQ(MsiRecordSetInteger(r, 1, 42), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(MsiRecordSetStringW(r, 2, L"17"), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(MsiRecordGetInteger(r, 2), 17);  // text that is a number reads as one
  EXPECT_EQ(MsiRecordSetStringW(r, 3, L"hello"), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(MsiRecordGetInteger(r, 3), MSI_NULL_INTEGER);
  EXPECT_EQ(MsiRecordSetInteger(r, 4, 1), static_cast<UINT>(ERROR_INVALID_PARAMETER));

  // The size protocol: the length without the terminator, 234 when short.
  wchar_t buf[4];
  DWORD n = 4;
  EXPECT_EQ(MsiRecordGetStringW(r, 3, buf, &n), static_cast<UINT>(ERROR_MORE_DATA));
  EXPECT_EQ(n, 5u);
  EXPECT_STREQ(buf, L"hel");
  wchar_t big[16];
  n = 16;
  EXPECT_EQ(MsiRecordGetStringW(r, 1, big, &n), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_STREQ(big, L"42");
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(MsiRecordDataSize(r, 1), sizeof(int));
  EXPECT_EQ(MsiRecordSetStringW(r, 3, nullptr), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_TRUE(MsiRecordIsNull(r, 3));

  EXPECT_EQ(MsiCloseHandle(r), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(MsiRecordGetFieldCount(r), static_cast<UINT>(-1));
  EXPECT_EQ(MsiRecordSetInteger(r, 1, 1), static_cast<UINT>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(MsiCloseHandle(r), static_cast<UINT>(ERROR_INVALID_HANDLE));
}

TEST(MsiRecord, FormatWithoutSession) {
  MSIHANDLE r = MsiCreateRecord(3);
  MsiRecordSetStringW(r, 0, L"File [1] of [2] ([3]) [Prop] [\\[]");
  MsiRecordSetStringW(r, 1, L"a.txt");
  MsiRecordSetInteger(r, 2, 7);
  EXPECT_EQ(Format(r), L"File a.txt of 7 () [Prop] [");
  MsiRecordSetStringW(r, 0, nullptr);
  EXPECT_EQ(Format(r), L"1: a.txt 2: 7 3:  ");
  MsiCloseHandle(r);
}

class MsiStreams : public tests::MachineTest {};

TEST_F(MsiStreams, StreamFieldsReadInChunks) {
  WriteMachineFile("drive_c/data.bin", std::string("0123456789"));
  MSIHANDLE r = MsiCreateRecord(1);
  ASSERT_EQ(MsiRecordSetStreamW(r, 1, L"C:\\data.bin"), static_cast<UINT>(ERROR_SUCCESS));
  DWORD size = 0;
  ASSERT_EQ(MsiRecordReadStream(r, 1, nullptr, &size), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(size, 10u);
  char chunk[4];
  std::string all;
  for (;;) {
    DWORD n = sizeof chunk;
    ASSERT_EQ(MsiRecordReadStream(r, 1, chunk, &n), static_cast<UINT>(ERROR_SUCCESS));
    all.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  EXPECT_EQ(all, "0123456789");
  EXPECT_EQ(MsiRecordSetStreamW(r, 1, L"C:\\missing.bin"), static_cast<UINT>(ERROR_BAD_PATHNAME));
  wchar_t buf[8];
  DWORD n = 8;
  EXPECT_EQ(MsiRecordGetStringW(r, 1, buf, &n), static_cast<UINT>(ERROR_INVALID_DATATYPE));
  MsiCloseHandle(r);
}

TEST(MsiRecord, LastErrorRecordIsPerThreadAndTakenOnce) {
  EXPECT_EQ(MsiGetLastErrorRecord(), 0u);
  plat::msi::SetLastErrorRecord(2259, {L"Property", L"insert"});
  std::thread other([] { EXPECT_EQ(MsiGetLastErrorRecord(), 0u); });
  other.join();
  MSIHANDLE e = MsiGetLastErrorRecord();
  ASSERT_NE(e, 0u);
  EXPECT_EQ(MsiRecordGetInteger(e, 1), 2259);
  EXPECT_EQ(Format(e), L"1: 2259 2: Property 3: insert ");
  EXPECT_EQ(MsiGetLastErrorRecord(), 0u);
  MsiCloseHandle(e);
}

}  // namespace
