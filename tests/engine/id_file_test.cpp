// The ID file reader: what it stores and the exact fault report of what is
// missing; and the engine's errors' messages.
#include "engine/id_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/machine_test.h"
#include "toolbox/app_errors.h"

namespace {

using IdFileTest = tests::MachineTest;

// The numbered fault lines of what Read throws; "" when it throws nothing.
std::wstring Faults(CIdFile& file, const wchar_t* path) {
  // Only the ini fault report is caught. An error of another kind leaves this helper and fails the
  // test that called it.
  try {
    file.Read(path);
  } catch (ZQInstallerError::IniFileErrors& e) {
    EXPECT_EQ(e.GetErrorCode(), 11006);
    std::wostringstream out;
    // Argument 1 is the list of faults alone, without the sentences that GetDescription puts
    // around it.
    e.GetArgument(1, out);
    return out.str();
  }
  return L"";
}

TEST_F(IdFileTest, ReadsTheVolumeIdAndReportsWhatIsMissing) {
  const std::string all =
      "[Volume Id]\nExePath=\\setup.exe\nDistributionGUID={D15C0000-0000-4000-8000-000000000001}\n"
      "DistributionVersion=2.1.0.5\nVolume=1\nDistributionType=Full\nDistributionLanguage=1033\n"
      "UpdateInfoFile=update.xml\nDistPackageGUID={PKG}\n";
  // The keys that appear only in the complete text, such as DistributionType, are optional: the
  // shorter cases lack them and report nothing. A missing section gives a single fault instead of
  // one for each key in it, and a missing file reads just like a missing section.
  struct Case {
    const char* name;
    std::string text;  // null: no file
    // Decides only whether a missing ExePath is a fault; the key is read either way, as the last
    // part of this test shows.
    bool exePathRequired;
    const wchar_t* faults;
  } cases[] = {
      {"complete", all, true, L""},
      {"other letter case", "[VOLUME ID]\nexepath=x.exe\ndistributionguid={G}\nDISTRIBUTIONVERSION=1.0.0.0\nvolume=2\n",
       true, L""},
      {"no ExePath, not required", "[Volume Id]\nDistributionGUID={G}\nDistributionVersion=1.0.0.0\nVolume=1\n", false,
       L""},
      {"no ExePath, required", "[Volume Id]\nDistributionGUID={G}\nDistributionVersion=1.0.0.0\nVolume=1\n", true,
       L"1. Missing Key: [Volume Id] ExePath\r\n"},
      {"two keys", "[Volume Id]\nDistributionGUID={G}\nVolume=3\n", true,
       L"1. Missing Key: [Volume Id] ExePath\r\n2. Missing Key: [Volume Id] DistributionVersion\r\n"},
      {"no section", "[Other]\nVolume=1\n", true, L"1. Missing Section: [Volume Id]\r\n"},
      {"no file", "", true, L"1. Missing Section: [Volume Id]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name decides whether a file is written. The file of the previous case is still on
    // disk, so the case without a file has to read a different path, one that is never created.
    const bool write = std::string(c.name) != "no file";
    if (write) WriteMachineFile("drive_c/dist/zqdist.id", c.text);
    // A new reader for each case keeps values of an earlier read from hiding a missing key.
    CIdFile file(c.exePathRequired);
    EXPECT_EQ(Faults(file, write ? L"C:\\dist\\zqdist.id" : L"C:\\dist\\none.id"), c.faults);
  }
  WriteMachineFile("drive_c/dist/zqdist.id", "[Volume Id]\nDistributionGUID={G}\nVolume=3\n");
  // ExePath and DistributionVersion are missing here, so the read throws. The helper swallows the
  // error and its text is not needed; what counts is the state the reader is left in.
  CIdFile partial(true);
  Faults(partial, L"C:\\dist\\zqdist.id");
  // What was there is kept, though the read failed.
  EXPECT_STREQ(partial.m_distributionGuid.GetString(), L"{G}");
  EXPECT_STREQ(partial.m_volume.GetString(), L"3");
  WriteMachineFile("drive_c/dist/zqdist.id", all);
  // With ExePath not required, the value must still be stored when the key is present.
  CIdFile file(false);
  file.Read(L"C:\\dist\\zqdist.id");
  EXPECT_STREQ(file.m_exePath.GetString(), L"\\setup.exe");
  EXPECT_STREQ(file.m_distributionVersion.GetString(), L"2.1.0.5");
  EXPECT_STREQ(file.m_distributionType.GetString(), L"Full");
  EXPECT_STREQ(file.m_distributionLanguage.GetString(), L"1033");
  EXPECT_STREQ(file.m_updateInfoFile.GetString(), L"update.xml");
  EXPECT_STREQ(file.m_distPackageGuid.GetString(), L"{PKG}");
}

TEST_F(IdFileTest, TheReportNamesTheIdFileAsItsSource) {
  CIdFile file(true);
  try {
    file.Read(L"C:\\nowhere\\zqdist.id");
    // Without this line the test would pass if Read threw nothing, since the checks are all in the
    // handler.
    FAIL() << "no error";
  } catch (ZQInstallerError::IniFileErrors& e) {
    // Each fault line ends with its own carriage return and line feed, and the surrounding text
    // adds another line feed, hence the mixed sequence before "Correct".
    EXPECT_EQ(e.GetDescription(), std::wstring(L"Developer Error. The following errors were found in your ini file:\n"
                                               L"1. Missing Section: [Volume Id]\r\n\nCorrect the ini file and try "
                                               L"again."));
    // The source of the fault appears in the debug message, not in the description, which is
    // compared in full above.
    EXPECT_NE(std::wstring(e.GetDebugMessage()).find(L"Found while attemping to read the volume id file."),
              std::wstring::npos);
  }
}

// A missing patch requirement has a text of its own: the number it shares
// with the .NET Framework 4 prompt must not report it as that prompt.
TEST(EngineErrors, MissingPatchRequirementHasItsOwnText) {
  // The state is passed as the number 2 and must appear in the text by name, as Absent.
  ZQInstallerError::MissingPatchReq error(__FILE__, __LINE__, L"Sample Studio", 2, nullptr);
  EXPECT_EQ(error.GetErrorCode(), 12012);
  EXPECT_EQ(std::wstring(error.GetDescription()),
            L"A required patch cannot be installed: Sample Studio is in the state Absent.");
  // This error has four arguments. Number 3 is the code in decimal, and number 5 is the first one
  // past the end.
  ZQInstallerError::ServiceControlError service(__FILE__, __LINE__, L"MSIServer", L"ControlService", 1061,
                                                L"The service cannot accept control messages at this time.", nullptr);
  std::wostringstream code, none;
  EXPECT_TRUE(service.GetArgument(3, code));
  EXPECT_EQ(code.str(), L"1061");
  EXPECT_FALSE(service.GetArgument(5, none));
  EXPECT_EQ(none.str(), L"<Invalid argument number!>");
}

}  // namespace
