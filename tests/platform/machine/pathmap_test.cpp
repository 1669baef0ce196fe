#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

class MachinePathMap : public tests::MachineTest {
 protected:
  // The Linux path a Windows path maps to, or "error <code>".
  std::string Map(const std::wstring& windows) {
    std::string linux;
    SetLastError(0);
    if (!plat::MapPath(windows, linux)) return "error " + std::to_string(GetLastError());
    return linux;
  }
  std::string In(const std::string& relative) { return Root() + "/" + relative; }
};

TEST_F(MachinePathMap, ElementsAreFoundWithoutRegardToCase) {
  WriteMachineFile("drive_c/Program Files/a.txt", "x");
  WriteMachineFile("drive_c/Users/Public/\xC3\x84rger.txt", "x");
  EXPECT_EQ(Map(L"C:\\Program Files\\A.TXT"), In("drive_c/Program Files/a.txt"));
  EXPECT_EQ(Map(L"c:/PROGRAM FILES/a.Txt"), In("drive_c/Program Files/a.txt"));
  EXPECT_EQ(Map(L"C:\\users\\PUBLIC\\\u00e4RGER.TXT"), In("drive_c/Users/Public/\xC3\x84rger.txt"));
  // What does not exist keeps the case it was given, below the part that does.
  EXPECT_EQ(Map(L"C:\\PROGRAM FILES\\New Folder\\Sub\\File.TXT"), In("drive_c/Program Files/New Folder/Sub/File.TXT"));
}

TEST_F(MachinePathMap, ExactCaseWinsOverOtherCaseVariants) {
  WriteMachineFile("drive_c/Dir/Readme.txt", "1");
  WriteMachineFile("drive_c/Dir/README.TXT", "2");
  EXPECT_EQ(Map(L"C:\\Dir\\Readme.txt"), In("drive_c/Dir/Readme.txt"));
  EXPECT_EQ(Map(L"C:\\Dir\\README.TXT"), In("drive_c/Dir/README.TXT"));
  // Neither exact: the first in byte order.
  EXPECT_EQ(Map(L"C:\\dir\\readme.TXT"), In("drive_c/Dir/README.TXT"));
}

// A miss keeps an index of the folder; whoever changes the folder, and
// however, the next lookup sees the change.
TEST_F(MachinePathMap, CaseInsensitiveLookupsFollowEveryChangeToTheFolder) {
  WriteMachineFile("drive_c/Dir/One.txt", "1");
  EXPECT_EQ(Map(L"C:\\Dir\\one.TXT"), In("drive_c/Dir/One.txt"));
  EXPECT_EQ(Map(L"C:\\Dir\\two.txt"), In("drive_c/Dir/two.txt"));  // a miss: as given

  // Behind the layer's back, in this process: created, renamed, deleted.
  WriteMachineFile("drive_c/Dir/Two.txt", "2");
  EXPECT_EQ(Map(L"C:\\Dir\\TWO.TXT"), In("drive_c/Dir/Two.txt"));
  ASSERT_EQ(rename(In("drive_c/Dir/One.txt").c_str(), In("drive_c/Dir/Uno.txt").c_str()), 0);
  EXPECT_EQ(Map(L"C:\\Dir\\one.txt"), In("drive_c/Dir/one.txt"));
  EXPECT_EQ(Map(L"C:\\Dir\\UNO.txt"), In("drive_c/Dir/Uno.txt"));
  ASSERT_EQ(unlink(In("drive_c/Dir/Two.txt").c_str()), 0);
  EXPECT_EQ(Map(L"C:\\Dir\\two.TXT"), In("drive_c/Dir/two.TXT"));
  // A variant that sorts first takes over; when it goes, the other is back.
  WriteMachineFile("drive_c/Dir/UNO.TXT", "3");
  EXPECT_EQ(Map(L"C:\\Dir\\uno.txt"), In("drive_c/Dir/UNO.TXT"));
  ASSERT_EQ(unlink(In("drive_c/Dir/UNO.TXT").c_str()), 0);
  EXPECT_EQ(Map(L"C:\\Dir\\uno.txt"), In("drive_c/Dir/Uno.txt"));

  // By another process.
  auto child = tests::RunChild("/bin/sh", {"-c", "echo x > \"$0/drive_c/Dir/Three.txt\"", Root()});
  ASSERT_EQ(child.status, 0) << child.output;
  EXPECT_EQ(Map(L"C:\\Dir\\THREE.txt"), In("drive_c/Dir/Three.txt"));

  // The folder replaced under its name by another one.
  ASSERT_EQ(rename(In("drive_c/Dir").c_str(), In("drive_c/Old").c_str()), 0);
  WriteMachineFile("drive_c/Dir/Four.txt", "4");
  EXPECT_EQ(Map(L"C:\\Dir\\three.txt"), In("drive_c/Dir/three.txt"));
  EXPECT_EQ(Map(L"C:\\Dir\\FOUR.TXT"), In("drive_c/Dir/Four.txt"));

  // A forked child keeps lookups of its own, and the parent's stay right.
  const pid_t pid = fork();
  if (pid == 0) {
    WriteMachineFile("drive_c/Dir/Five.txt", "5");
    std::string linux;
    _exit(plat::MapPath(L"C:\\Dir\\five.TXT", linux) && linux == In("drive_c/Dir/Five.txt") ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Map(L"C:\\Dir\\FIVE.txt"), In("drive_c/Dir/Five.txt"));
}

// The lookups for a name about to be made, and as written, answer as the
// full lookup does wherever they answer.
TEST_F(MachinePathMap, CreateAndAsWrittenLookupsAgreeWithTheFullOne) {
  WriteMachineFile("drive_c/Dir/Readme.txt", "1");
  WriteMachineFile("drive_c/Dir/README.TXT", "2");
  WriteMachineFile("drive_c/Dir/Sub/file.txt", "3");
  const wchar_t* const cases[] = {L"C:\\Dir\\Readme.txt", L"C:\\Dir\\readme.TXT", L"C:\\dir\\README.TXT",
                                  L"C:\\Dir\\new.txt",    L"C:\\DIR\\SUB\\FILE.TXT", L"C:\\Dir\\sub",
                                  L"C:\\No\\Such\\x.txt", L"C:\\Dir"};
  for (const wchar_t* c : cases) {
    std::string full, forCreate, asWritten;
    ASSERT_TRUE(plat::MapPath(c, full));
    ASSERT_TRUE(plat::MapPathForCreate(c, forCreate));
    EXPECT_EQ(forCreate, full) << plat::ToUtf8(c);
    ASSERT_TRUE(plat::MapPathAsWritten(c, asWritten));
    struct stat st;
    if (lstat(asWritten.c_str(), &st) == 0) {
      EXPECT_EQ(asWritten, full) << plat::ToUtf8(c);
    }
  }
}

// A plain drive path is mapped as written at once; everything that needs
// normalising or refusing still is.
TEST_F(MachinePathMap, AsWrittenMapsPlainPathsAndNormalisesTheRest) {
  struct Case {
    const wchar_t* windows;
    std::string expected;  // relative to the machine root, or "error <code>"
  } const cases[] = {
      {L"C:\\Dir\\Sub\\File.TXT", "drive_c/Dir/Sub/File.TXT"},
      {L"c:\\Users\\\u00c4rger.txt", "drive_c/Users/\xC3\x84rger.txt"},
      {L"C:\\Dir\\name. .\\x", "drive_c/Dir/name/x"},
      {L"C:\\Dir\\.\\a\\..\\b", "drive_c/Dir/b"},
      {L"C:\\Dir\\\\b\\", "drive_c/Dir/b"},
      {L"C:/Dir/b", "drive_c/Dir/b"},
      {L"C:\\Dir\\NUL.txt", "error 123"},
      {L"C:\\Dir\\a?b", "error 123"},
      {L"Q:\\x", "error 3"},
  };
  for (const auto& c : cases) {
    std::string linux;
    SetLastError(0);
    const std::string got =
        plat::MapPathAsWritten(c.windows, linux) ? linux : "error " + std::to_string(GetLastError());
    EXPECT_EQ(got, c.expected.rfind("error", 0) == 0 ? c.expected : In(c.expected)) << plat::ToUtf8(c.windows);
  }
  std::string linux;
  EXPECT_FALSE(plat::MapPathAsWritten(L"C:\\" + std::wstring(260, L'a'), linux));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(MachinePathMap, NormalisesDotsSpacesAndSeparators) {
  struct Case {
    std::wstring windows;
    std::string relative;
  } cases[] = {
      {L"C:\\Windows\\..\\..\\..\\Windows", "drive_c/Windows"},
      {L"C:\\..", "drive_c"},
      {L"C:\\Windows\\System32\\..\\.\\Temp", "drive_c/Windows/Temp"},
      {L"C:\\Windows.. \\Temp. . ", "drive_c/Windows/Temp"},
      {L"C:/Windows//System32/", "drive_c/Windows/System32"},
      {L"\\\\?\\C:\\windows\\system32", "drive_c/Windows/System32"},
      {L"\\\\?\\C:\\Windows.", "drive_c/Windows."},  // taken as written
      {L"\\\\?\\C:\\nul", "drive_c/nul"},
  };
  for (const auto& c : cases) EXPECT_EQ(Map(c.windows), In(c.relative)) << plat::ToUtf8(c.windows);
}

TEST_F(MachinePathMap, DrivesSharesAndLinuxPaths) {
  SetMachineIni(
      "[Drives]\nD = media/disc1, cdrom\n"
      "[Shares]\n\\\\FileServer\\Dist = shares/dist\n");
  WriteMachineFile("media/disc1/Setup.ini", "");
  EXPECT_EQ(Map(L"d:\\setup.INI"), In("media/disc1/Setup.ini"));
  EXPECT_EQ(Map(L"\\\\fileserver\\DIST\\a\\b.txt"), In("shares/dist/a/b.txt"));
  EXPECT_EQ(Map(L"//fileserver/dist/../../x"), In("shares/dist/x"));
  EXPECT_EQ(Map(L"\\\\?\\UNC\\fileserver\\dist\\x"), In("shares/dist/x"));
  EXPECT_EQ(Map(L"\\\\fileserver\\other\\x"), "error 67");  // ERROR_BAD_NET_NAME
  EXPECT_EQ(Map(L"\\\\nosuch\\dist\\x"), "error 53");       // ERROR_BAD_NETPATH
  EXPECT_EQ(Map(L"\\\\fileserver"), "error 53");
  EXPECT_EQ(Map(L"Q:\\x"), "error 3");
  EXPECT_EQ(Map(L"Z:\\usr\\..\\etc"), "/etc");
  EXPECT_EQ(Map(L"/usr/lib"), "/usr/lib");
  // A Linux path into the machine is reached through its drive.
  EXPECT_EQ(Map(plat::FromUtf8(Root() + "/drive_c/windows")), In("drive_c/Windows"));
}

TEST_F(MachinePathMap, RefusesInvalidNamesAndOverlongPaths) {
  const std::wstring deep = L"C:\\" + std::wstring(100, L'a') + L"\\" + std::wstring(100, L'b') + L"\\";
  struct Case {
    std::wstring windows;
    DWORD error;  // 0: maps
  } cases[] = {
      {L"C:\\CON", ERROR_INVALID_NAME},
      {L"C:\\dir\\nul.txt", ERROR_INVALID_NAME},
      {L"C:\\Com1 .log", ERROR_INVALID_NAME},
      {L"C:\\lpt9\\x", ERROR_INVALID_NAME},
      {L"C:\\COM10", 0},
      {L"C:\\console", 0},
      {L"C:\\a<b", ERROR_INVALID_NAME},
      {L"C:\\a|b\\c", ERROR_INVALID_NAME},
      {L"C:\\a\"b", ERROR_INVALID_NAME},
      {L"C:\\file.txt:stream", ERROR_INVALID_NAME},
      {L"C:\\wild*.txt", ERROR_INVALID_NAME},
      {L"C:\\tab\there", ERROR_INVALID_NAME},
      {L"\\\\.\\C:", ERROR_INVALID_NAME},
      {L"\\\\?\\C:\\a\\..\\b", ERROR_INVALID_NAME},
      {L"\\\\?\\C:\\a<b", ERROR_INVALID_NAME},
      {L"", ERROR_INVALID_PARAMETER},
      {deep + std::wstring(259 - deep.size(), L'c'), 0},  // 259 characters
      {deep + std::wstring(260 - deep.size(), L'c'), ERROR_FILENAME_EXCED_RANGE},
      {L"\\\\?\\" + deep + deep.substr(3) + L"x", 0},
      {L"\\\\?\\C:\\" + std::wstring(256, L'x'), ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    std::string linux;
    SetLastError(0);
    EXPECT_EQ(plat::MapPath(c.windows, linux), c.error == 0) << plat::ToUtf8(c.windows);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.windows);
    }
  }
}

TEST_F(MachinePathMap, LinuxPathsBackToWindows) {
  SetMachineIni(
      "[Drives]\nD = media/disc1\n"
      "[Shares]\n\\\\FileServer\\Dist = shares/dist\n");
  struct Case {
    std::string linux;
    std::wstring windows;
  } cases[] = {
      {In("drive_c"), L"C:\\"},
      {In("drive_c/Windows/System32"), L"C:\\Windows\\System32"},
      {In("drive_c/x/../Windows/"), L"C:\\Windows"},
      {In("media/disc1/setup.ini"), L"D:\\setup.ini"},
      {In("shares/dist/a"), L"\\\\FileServer\\Dist\\a"},
      {In("drive_cx"), plat::FromUtf8("Z:" + In("drive_cx"))},
      {"/", L"Z:\\"},
      {"/usr/lib", L"Z:\\usr\\lib"},
  };
  for (auto c : cases) {
    if (c.windows.compare(0, 2, L"Z:") == 0)
      for (auto& ch : c.windows)
        if (ch == L'/') ch = L'\\';
    EXPECT_EQ(plat::WindowsPathFromLinux(c.linux), c.windows) << c.linux;
  }
}

TEST(MachineNames, DeviceAndInvalidElements) {
  for (const wchar_t* n : {L"CON", L"prn", L"Aux.txt", L"NUL ", L"nul .tar.gz", L"COM1", L"lpt5.log", L"CONIN$"})
    EXPECT_TRUE(plat::IsDeviceName(n)) << plat::ToUtf8(n);
  for (const wchar_t* n : {L"CONX", L"COM0", L"COM10", L"LPT", L"x.con", L"nul_", L""})
    EXPECT_FALSE(plat::IsDeviceName(n)) << plat::ToUtf8(n);
  EXPECT_TRUE(plat::IsInvalidElement(L"a?b"));
  EXPECT_TRUE(plat::IsInvalidElement(std::wstring(L"a\x01")));
  EXPECT_FALSE(plat::IsInvalidElement(L"Program Files (x86)"));
  EXPECT_FALSE(plat::IsInvalidElement(L"\u65e5\u672c.txt"));
}

}  // namespace
