// Temporary files, volumes, drives and system folders against machine.ini.
#include <set>

#include "support/machine_test.h"
#include "windows.h"

namespace {

class VolumeTest : public tests::MachineTest {};

TEST_F(VolumeTest, TempPathAndTempFileNames) {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  EXPECT_EQ(temp[n - 1], L'\\');
  EXPECT_EQ(GetTempPathW(2, temp), n + 1);  // too small: the size needed
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", L"c:\\Other\\."));
  wchar_t other[MAX_PATH];
  ASSERT_EQ(GetTempPathW(MAX_PATH, other), 9u);
  EXPECT_EQ(std::wstring(other), L"c:\\Other\\");
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", nullptr));

  wchar_t name[MAX_PATH];
  UINT u = GetTempFileNameW(temp, L"zqiXYZ", 0, name);
  ASSERT_NE(u, 0u) << GetLastError();
  std::wstring made(name);
  EXPECT_EQ(made.rfind(std::wstring(temp) + L"zqi", 0), 0u);
  EXPECT_EQ(made.substr(made.size() - 4), L".tmp");
  EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // created, empty
  UINT u2 = GetTempFileNameW(temp, L"zqi", 0, name);
  EXPECT_NE(u2, u);

  EXPECT_EQ(GetTempFileNameW(L"C:\\", L"ab", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::wstring(name), L"C:\\ab1A2B.tmp");
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // only named
  EXPECT_EQ(GetTempFileNameW(L"C:\\missing\\", L"ab", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  std::wstring tooLong(MAX_PATH - 10, L'a');
  EXPECT_EQ(GetTempFileNameW(tooLong.c_str(), L"ab", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

TEST_F(VolumeTest, DrivesFromMachineIni) {
  WriteMachineFile("media/readme.txt", "");
  WriteMachineFile("shared/x", "");
  SetMachineIni(
      "[Drives]\n"
      "D=media,cdrom,SETUP_DISC,0x1234ABCD,1000000,2000000,CDFS\n"
      "[Shares]\n"
      "\\\\server\\dist=shared\n");

  EXPECT_EQ(GetDriveTypeW(L"C:\\"), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeW(L"d:\\"), static_cast<UINT>(DRIVE_CDROM));
  EXPECT_EQ(GetDriveTypeW(L"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  EXPECT_EQ(GetDriveTypeW(L"\\\\server\\dist\\"), static_cast<UINT>(DRIVE_REMOTE));
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 25));
  wchar_t drives[32];
  ASSERT_EQ(GetLogicalDriveStringsW(32, drives), 12u);
  EXPECT_EQ(std::wstring(drives, 12), std::wstring(L"C:\\\0D:\\\0Z:\\\0", 12));
  EXPECT_EQ(GetLogicalDriveStringsW(4, drives), 13u);

  wchar_t label[32], fs[16];
  DWORD serial = 0, maxName = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(L"D:\\", label, 32, &serial, &maxName, &flags, fs, 16)) << GetLastError();
  EXPECT_EQ(std::wstring(label), L"SETUP_DISC");
  EXPECT_EQ(serial, 0x1234ABCDu);
  EXPECT_EQ(std::wstring(fs), L"CDFS");
  EXPECT_EQ(maxName, 255u);
  EXPECT_TRUE(flags & FILE_READ_ONLY_VOLUME);
  ASSERT_TRUE(GetVolumeInformationW(L"C:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, 16));
  EXPECT_EQ(std::wstring(fs), L"NTFS");
  EXPECT_FALSE(GetVolumeInformationW(L"C:\\Windows\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_ROOT));
  EXPECT_FALSE(GetVolumeInformationW(L"Q:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  ULARGE_INTEGER avail, total, totalFree;
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"D:\\", &avail, &total, &totalFree));
  EXPECT_EQ(avail.QuadPart, 1000000u);
  EXPECT_EQ(totalFree.QuadPart, 1000000u);
  EXPECT_EQ(total.QuadPart, 2000000u);
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\Windows", &avail, &total, nullptr));  // the real file system's
  EXPECT_GT(total.QuadPart, 0u);
  DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceW(L"D:\\", &spc, &bps, &freeClusters, &clusters));
  EXPECT_EQ(spc * bps, 4096u);
  EXPECT_EQ(freeClusters, 1000000u / 4096);

  wchar_t root[MAX_PATH];
  ASSERT_TRUE(GetVolumePathNameW(L"D:\\sub\\file.txt", root, MAX_PATH));
  EXPECT_EQ(std::wstring(root), L"D:\\");
  ASSERT_TRUE(GetVolumePathNameW(L"\\\\server\\dist\\a\\b", root, MAX_PATH));
  EXPECT_EQ(std::wstring(root), L"\\\\server\\dist\\");
  EXPECT_FALSE(GetVolumePathNameW(L"C:\\x", root, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(VolumeTest, SystemFoldersAndSysnative) {
  wchar_t buf[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), 10u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Windows");
  EXPECT_EQ(GetWindowsDirectoryW(buf, 5), 11u);
  EXPECT_EQ(GetSystemWindowsDirectoryW(buf, MAX_PATH), 10u);
  EXPECT_EQ(GetSystemDirectoryW(buf, MAX_PATH), 19u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Windows\\System32");
  ASSERT_GT(GetSystemWow64DirectoryW(buf, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(buf), L"C:\\Windows\\SysWOW64");

  WriteMachineFile("drive_c/Windows/System32/dism.exe", "tool");
  EXPECT_NE(GetFileAttributesW(L"C:\\Windows\\Sysnative\\dism.exe"), INVALID_FILE_ATTRIBUTES);

  SetMachineIni("[Windows]\nArchitecture=x86\n");
  EXPECT_EQ(GetSystemWow64DirectoryW(buf, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(GetFileAttributesW(L"C:\\Windows\\Sysnative\\dism.exe"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
