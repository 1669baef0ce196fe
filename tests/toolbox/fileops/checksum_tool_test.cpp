#include "fileops_fixture.h"
#include "toolbox/checksum_tool.h"
#include "toolbox/digest.h"
#include "windows.h"

namespace fileops_tests {
namespace {

using namespace OstraToolbox;

class ChecksumToolTest : public FileOpsTest {
 protected:
  // Folders the runner left in the temporary folder.
  int TempLeftovers() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((std::wstring(temp) + L"ZQOstraMD5*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(h, &data));
    FindClose(h);
    return n;
  }
};

TEST_F(ChecksumToolTest, GeneratesVerifiesAndUpdates) {
  WriteMachineFile("drive_c/data/a.txt", "abc");
  WriteMachineFile("drive_c/data/sub/b.bin", "payload");
  OstraChecksum tool;
  StrictPath folder(L"C:\\data", StrictPath::kFolder), sums(L"C:\\sums\\data.xml");
  tool.GenerateChecksumFile(folder, sums);
  EXPECT_EQ(TempLeftovers(), 0);
  ChecksumXml xml(sums);
  std::wstring md5;
  ASSERT_TRUE(xml.GetStoredChecksum(StrictPath(L"C:\\data\\a.txt"), md5));
  EXPECT_EQ(md5, L"kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_TRUE(xml.GetStoredChecksum(StrictPath(L"C:\\data\\sub\\b.bin"), md5));
  EXPECT_TRUE(tool.VerifyChecksum(folder, sums));
  EXPECT_NE(Log().find("Calling \"" + std::string(tool.GetToolPath().GetPath(), tool.GetToolPath().GetPath() +
                                                                                    wcslen(tool.GetToolPath().GetPath())) +
                       "\" -v -startDir \"C:\\data\" -xmlPath \"C:\\sums\\data.xml\""),
            std::string::npos);

  WriteMachineFile("drive_c/data/a.txt", "changed");
  EXPECT_FALSE(tool.VerifyChecksum(folder, sums));
  EXPECT_TRUE(tool.UpdateChecksum(StrictPath(L"C:\\data\\a.txt"), folder, sums));
  EXPECT_TRUE(tool.VerifyChecksum(folder, sums));
  EXPECT_EQ(Raised([&] { tool.VerifyChecksum(folder, StrictPath(L"C:\\sums\\none.xml")); }), kErrorNotFound);
  EXPECT_EQ(Raised([&] { tool.UpdateChecksum(StrictPath(L"C:\\data\\none"), folder, sums); }), kErrorNotFound);
}

TEST_F(ChecksumToolTest, AFailedGenerationKeepsTheOldChecksumFile) {
  WriteMachineFile("drive_c/data/a.txt", "abc");
  WriteMachineFile("drive_c/data/zqfciv-fail", "");
  WriteMachineFile("drive_c/sums/data.xml", "old");
  OstraChecksum tool;
  EXPECT_EQ(Raised([&] {
              tool.GenerateChecksumFile(StrictPath(L"C:\\data", StrictPath::kFolder), StrictPath(L"C:\\sums\\data.xml"));
            }),
            kErrorToolLibrary);
  EXPECT_EQ(ReadMachineFile("drive_c/sums/data.xml"), "old");
  EXPECT_EQ(TempLeftovers(), 0);
  EXPECT_EQ(Raised([&] {
              tool.GenerateChecksumFile(StrictPath(L"C:\\nodata", StrictPath::kFolder), StrictPath(L"C:\\s.xml"));
            }),
            kErrorNotFound);
}

TEST_F(ChecksumToolTest, ADriveRootStaysTheRoot) {
  EXPECT_EQ(QuotePathArgument(L"C:\\"), L"\"C:\\\\\"");
  EXPECT_EQ(QuotePathArgument(L"C:\\a b"), L"\"C:\\a b\"");
  WriteMachineFile("drive_c/data/a.txt", "abc");
  OstraChecksum tool;
  tool.GenerateChecksumFile(StrictPath(L"C:\\", StrictPath::kFolder), StrictPath(L"C:\\sums.xml"));
  std::wstring md5;
  EXPECT_TRUE(ChecksumXml(StrictPath(L"C:\\sums.xml")).GetStoredChecksum(StrictPath(L"C:\\data\\a.txt"), md5));
}

}  // namespace
}  // namespace fileops_tests
