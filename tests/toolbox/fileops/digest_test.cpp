#include "fileops_fixture.h"
#include "toolbox/digest.h"
#include "windows.h"

namespace fileops_tests {
namespace {

using namespace OstraToolbox;

class DigestTest : public FileOpsTest {};

TEST_F(DigestTest, FileDigestsInBothTexts) {
  WriteMachineFile("drive_c/d/empty", "");
  WriteMachineFile("drive_c/d/abc", "abc");
  EXPECT_EQ(FileMd5Base64(StrictPath(L"C:\\d\\empty")), L"1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(FileMd5Base64(StrictPath(L"C:\\d\\abc")), L"kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(FileMd5Hex(StrictPath(L"C:\\d\\abc")).text, L"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(CompareWithFileMd5Base64(L"kAFQmDzST7DWlj99KOF/cg==", StrictPath(L"C:\\d\\abc")), 0);
  EXPECT_EQ(CompareWithFileMd5Base64(L"kAFQmDzST7DWlj99KOF/cg==", StrictPath(L"C:\\d\\missing")), -1);
  EXPECT_EQ(CompareWithFileMd5Base64(L"", StrictPath(L"C:\\d\\abc")), -1);
  FileMd5Hex upper(StrictPath(L"C:\\d\\missing"));
  upper.text = L"900150983CD24FB0D6963F7D28E17F72";
  EXPECT_EQ(CompareWithFileMd5Hex(upper, StrictPath(L"C:\\d\\abc")), 0);
  std::wstring untouched = L"x";
  EXPECT_FALSE(GetFileMd5Base64(StrictPath(L"C:\\d\\missing"), untouched));
  EXPECT_EQ(untouched, L"x");
  Md5Digest digest;
  EXPECT_EQ(Raised([&] { ComputeFileMd5(StrictPath(L"C:\\d\\missing"), digest); }), kErrorCRuntime);
}

TEST_F(DigestTest, ProgressIsReportedAndCanCancel) {
  WriteMachineFile("drive_c/d/big", std::string(3000 * 1024, 'z'));
  struct Progress : IChecksumProgress {
    std::vector<int> seen;
    bool cancelAt2000 = false;
    void OnProgress(int percent, bool* cancel) override {
      seen.push_back(percent);
      if (cancelAt2000 && seen.size() == 2) *cancel = true;
    }
  } progress;
  Md5Digest digest;
  EXPECT_TRUE(ComputeFileMd5WithProgress(StrictPath(L"C:\\d\\big"), digest, &progress));
  EXPECT_EQ(progress.seen, (std::vector<int>{0, 33, 66}));
  progress.seen.clear();
  progress.cancelAt2000 = true;
  EXPECT_FALSE(ComputeFileMd5WithProgress(StrictPath(L"C:\\d\\big"), digest, &progress));
  EXPECT_EQ(progress.seen.size(), 2u);
}

TEST_F(DigestTest, ChecksumFilesAnswerTheFirstValidEntry) {
  WriteMachineFile("drive_c/sums.xml",
                   "<?xml version=\"1.0\"?>\n<FCIV>\n"
                   "<FILE_ENTRY><name>C:\\d\\bad|name</name><MD5>bad</MD5></FILE_ENTRY>\n"
                   "<FILE_ENTRY><name>c:\\D\\a.txt</name><MD5>first==</MD5></FILE_ENTRY>\n"
                   "<FILE_ENTRY><name>C:\\d\\a.txt</name><MD5>second==</MD5></FILE_ENTRY>\n"
                   "<FILE_ENTRY><name>C:\\d\\nomd5</name></FILE_ENTRY>\n"
                   "</FCIV>\n");
  ChecksumXml xml(StrictPath(L"C:\\sums.xml"));
  std::wstring md5;
  // The entry whose name is no valid path is passed over.
  EXPECT_TRUE(xml.GetStoredChecksum(StrictPath(L"C:\\d\\a.txt"), md5));
  EXPECT_EQ(md5, L"first==");
  EXPECT_EQ(xml.CompareWithStored(StrictPath(L"C:\\d\\a.txt"), L"first=="), 0);
  EXPECT_NE(xml.CompareWithStored(StrictPath(L"C:\\d\\a.txt"), L"second=="), 0);
  EXPECT_EQ(xml.CompareWithStored(StrictPath(L"C:\\d\\a.txt"), L""), -1);
  EXPECT_TRUE(xml.GetStoredChecksum(StrictPath(L"C:\\d\\nomd5"), md5));
  EXPECT_EQ(md5, L"");
  EXPECT_EQ(xml.CompareWithStored(StrictPath(L"C:\\d\\other"), L"x"), -1);

  WriteMachineFile("drive_c/other.xml", "<OTHER><FILE_ENTRY><name>C:\\d\\a.txt</name></FILE_ENTRY></OTHER>");
  ChecksumXml other(StrictPath(L"C:\\other.xml"));
  md5 = L"kept";
  EXPECT_FALSE(other.GetStoredChecksum(StrictPath(L"C:\\d\\a.txt"), md5));
  EXPECT_EQ(md5, L"kept");
  WriteMachineFile("drive_c/broken.xml", "<FCIV><FILE_ENTRY>");
  EXPECT_FALSE(ChecksumXml(StrictPath(L"C:\\broken.xml")).GetStoredChecksum(StrictPath(L"C:\\d\\a.txt"), md5));
  EXPECT_FALSE(ChecksumXml(StrictPath(L"C:\\none.xml")).GetStoredChecksum(StrictPath(L"C:\\d\\a.txt"), md5));
}

TEST_F(DigestTest, AModuleWithoutVersionResourceIsZeros) {
  EXPECT_EQ(GetModuleVersionString(nullptr), L"0.0.0.0");
}

}  // namespace
}  // namespace fileops_tests
