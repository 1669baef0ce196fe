// setup /qn on broken or hostile input: each run ends with a clear error in
// its log and the error's code, writes nothing outside the machine folder
// and leaves nothing half installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cab_writer.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/machine_test.h"
#include "setup_run.h"
#include "win/msi.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kProducts[] = {L"{D0000000-0000-4000-8000-0000000000A1}",
                                        L"{D0000000-0000-4000-8000-0000000000B1}",
                                        L"{D0000000-0000-4000-8000-0000000000C1}"};

class SetupBadInputTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The machine lives in its own folder inside `outside_`, so anything
    // written beside it shows.
    outside_ = tests::MakeTemporaryFolder("setup-outside-");
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    fs::create_directories(MachinePath("drive_c/media"));
    for (const char* volume : {"Vol1", "Vol2"})
      fs::copy(fs::path(DRIVER_FIXTURE_DIR) / volume, MachinePath(std::string("drive_c/media/") + volume),
               fs::copy_options::recursive);
    ini_ = ReadMachineFile("drive_c/media/Vol1/setup.ini");
  }
  void TearDown() override {
    tests::RemoveFolder(outside_);
    MachineTest::TearDown();
  }

  // The run's log; `installs` says the parts that do install are checked
  // elsewhere (none may by default).
  std::string Run(const std::wstring& extra, int expectedCode, bool installs = false) {
    const tests::SetupRun run = tests::RunSetupProgram(
        L"/root C:\\media\\Vol1 /log C:\\setup.log /qn /acceptlicenses yes " + extra, MachinePath("drive_c/setup.log"));
    EXPECT_EQ(run.exitCode, expectedCode) << run.output;
    const std::string& log = run.log;
    EXPECT_NE(log.find(". Returning " + std::to_string(expectedCode)), std::string::npos) << log;
    if (!installs) {
      for (const wchar_t* product : kProducts)
        EXPECT_NE(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT) << plat::ToUtf8(product);
    }
    EXPECT_TRUE(fs::is_empty(outside_)) << "something was written outside the machine";
    return log;
  }
  void WriteIni(const std::string& text) { WriteMachineFile("drive_c/media/Vol1/setup.ini", text); }
  std::string Replaced(const std::string& from, const std::string& to) const {
    std::string text = ini_;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  std::string outside_;
  std::string ini_;
};

TEST_F(SetupBadInputTest, ABrokenSetupIniEndsWithItsError) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
  const struct Case {
    const char* name;
    const char* content;  // null: no file
    size_t size;
    int code;
    const char* error;
  } cases[] = {
      {"missing", nullptr, 0, -11005, "File setup.ini not found."},
      {"empty", "", 0, -11006, "The following errors were found in your ini file"},
      {"binary", binary.data(), binary.size(), -11006, "The following errors were found in your ini file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(MachinePath("drive_c/setup.log"));
    if (c.content)
      WriteIni(std::string(c.content, c.size));
    else
      fs::remove(MachinePath("drive_c/media/Vol1/setup.ini"));
    const std::string log = Run(L"", c.code);
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
  }
}

// Values meant to escape: a package path climbing out of the distribution
// (that part fails as missing, the others install), printf directives, and
// a /prop value with a quote and a switch, which reaches the parts whole.
TEST_F(SetupBadInputTest, HostileValuesStayValues) {
  WriteIni(Replaced("Path=parts\\alpha.msi", "Path=..\\..\\..\\..\\..\\..\\..\\..\\outside\\alpha.msi") +
           "\n[Strings]\nWelcomeTitle=%s%s%s%n%x\n");
  const std::string log = Run(L"/prop ZQPARTNOTE=\"a\\\" /x y\"", ERROR_FILE_NOT_FOUND, true);
  EXPECT_NE(log.find("Error: Missing installation files:"), std::string::npos) << log;
  EXPECT_NE(log.find("outside\\alpha.msi"), std::string::npos) << log;
  EXPECT_NE(MsiQueryProductStateW(kProducts[0]), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(MsiQueryProductStateW(kProducts[2]), INSTALLSTATE_DEFAULT);
  wchar_t note[64] = {};
  DWORD size = sizeof note;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Tervain\\DriverFixture\\Gamma", L"Note",
                         RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, note, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(note, L"a\" /x y");
}

TEST_F(SetupBadInputTest, ATruncatedMergedPackageIsReported) {
  const std::string merged = ReadMachineFile("drive_c/media/Vol1/merged.msi");
  WriteMachineFile("drive_c/media/Vol1/merged.msi", merged.substr(0, 2000));
  const std::string log = Run(L"", -11002);
  EXPECT_NE(log.find("Fatal Error.  Failed to open handle for"), std::string::npos) << log;
}

// The merged package in a cabinet beside a member whose name leaves the
// extraction folder: that member is refused and lands nowhere.
TEST_F(SetupBadInputTest, ACabinetMemberLeavingItsFolderIsRefused) {
  const std::string merged = ReadMachineFile("drive_c/media/Vol1/merged.msi");
  const std::string absolute = plat::ToUtf8(plat::WindowsPathFromLinux(outside_)) + "\\escaped.txt";
  WriteMachineFile("drive_c/media/Vol1/merged.cab",
                   cabfix::Single({{"..\\..\\..\\..\\..\\..\\..\\..\\..\\escaped.txt", "out"},
                                   {absolute, "out"},
                                   {"merged.bin", merged}}));
  WriteIni(Replaced("Path=merged.msi", "Path=merged.cab"));
  const std::string log = Run(L"", 1603);
  for (const auto& entry : fs::recursive_directory_iterator(Root()))
    EXPECT_NE(entry.path().filename(), "escaped.txt") << entry.path();
}

}  // namespace
