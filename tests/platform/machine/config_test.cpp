#include <gtest/gtest.h>

#include <filesystem>

#include "plat/machine.h"
#include "support/machine_test.h"

namespace {

class MachineConfigTest : public tests::MachineTest {};

TEST_F(MachineConfigTest, DefaultMachineHasItsLayout) {
  EXPECT_EQ(plat::MachineRoot(), Root());
  for (const char* folder : {"drive_c/Windows/System32", "drive_c/Windows/SysWOW64", "drive_c/Windows/Temp",
                             "drive_c/Program Files", "drive_c/Program Files (x86)", "drive_c/ProgramData",
                             "drive_c/Users/User/AppData/Local/Temp", "drive_c/Users/User/AppData/Roaming",
                             "drive_c/Users/Public", "registry", "installer"})
    EXPECT_TRUE(std::filesystem::is_directory(MachinePath(folder))) << folder;
  const plat::MachineConfig& m = plat::Machine();
  EXPECT_EQ(m.majorVersion, 10u);
  EXPECT_TRUE(m.is64Bit);
  EXPECT_TRUE(m.isAdmin && m.isElevated);
  EXPECT_EQ(m.ansiCodePage, 1252u);
  ASSERT_EQ(m.drives.size(), 2u);
  EXPECT_EQ(m.drives[0].letter, L'C');
  EXPECT_EQ(m.drives[0].folder, Root() + "/drive_c");
  EXPECT_EQ(m.drives[1].letter, L'Z');
  EXPECT_EQ(m.drives[1].folder, "/");
  EXPECT_TRUE(m.raw.empty());
}

TEST_F(MachineConfigTest, ThirtyTwoBitMachineHasNoWowFolders) {
  SetMachineIni("[Windows]\nArchitecture = x86\n[User]\nName = Anna\n");
  plat::MachineRoot();
  EXPECT_FALSE(MachineFileExists("drive_c/Program Files (x86)"));
  EXPECT_FALSE(MachineFileExists("drive_c/Windows/SysWOW64"));
  EXPECT_TRUE(MachineFileExists("drive_c/Users/Anna/AppData/Local/Temp"));
}

TEST_F(MachineConfigTest, IniValuesReachTheConfiguration) {
  // UTF-8 with a byte-order mark, names in mixed case, comments and quotes.
  SetMachineIni(
      "\xEF\xBB\xBF; a Windows 7 SP1 machine\n"
      "[windows]\r\n"
      "VERSION = 6.1.7601\r\n"
      "servicepack = 1\n"
      "ProductType = server\n"
      "SuiteMask = 0x110\n"
      "Architecture = x86\n"
      "Custom = kept\n"
      "[User]\n"
      "Name = J\xC3\xBCrgen\n"
      "Organization = \"  Acme Ltd  \"\n"
      "ComputerName = BUILD7\n"
      "Domain = CORP\n"
      "Admin = yes\n"
      "Elevated = off\n"
      "[Locale]\n"
      "UserLocale = 1031\n"
      "SystemLocale = 0x411\n"
      "UserUILanguage = 1031\n"
      "AnsiCodePage = 932\n"
      "OemCodePage = 932\n"
      "[Session]\n"
      "Remote = true\n"
      "Connected = 0\n"
      "[Drives]\n"
      "D = media/disc1, cdrom, DISC1, 1234-ABCD, 0, 700000000\n"
      "e: = /srv/data, remote, Data, 0xCAFE0001, , , SMB\n"
      "C = , fixed, System, 0BAD-F00D, 5000000000\n"
      "[Shares]\n"
      "\\\\fileserver\\dist = shares/dist\n"
      "Other/Pub = /srv/pub\n");
  const plat::MachineConfig& m = plat::Machine();
  EXPECT_EQ(m.majorVersion, 6u);
  EXPECT_EQ(m.minorVersion, 1u);
  EXPECT_EQ(m.buildNumber, 7601u);
  EXPECT_EQ(m.servicePackMajor, 1);
  EXPECT_EQ(m.csdVersion, L"Service Pack 1");
  EXPECT_EQ(m.productType, 3);
  EXPECT_EQ(m.suiteMask, 0x110);
  EXPECT_FALSE(m.is64Bit);
  EXPECT_EQ(m.userName, L"J\u00fcrgen");
  EXPECT_EQ(m.organization, L"  Acme Ltd  ");
  EXPECT_EQ(m.computerName, L"BUILD7");
  EXPECT_EQ(m.domain, L"CORP");
  EXPECT_TRUE(m.isAdmin);
  EXPECT_FALSE(m.isElevated);
  EXPECT_EQ(m.userLocale, 1031u);
  EXPECT_EQ(m.systemLocale, 0x411u);
  EXPECT_EQ(m.userUiLanguage, 1031);
  EXPECT_EQ(m.systemUiLanguage, 1033);
  EXPECT_EQ(m.ansiCodePage, 932u);
  EXPECT_EQ(m.oemCodePage, 932u);
  EXPECT_TRUE(m.remoteSession);
  EXPECT_FALSE(m.connected);

  ASSERT_EQ(m.drives.size(), 4u);
  const plat::DriveInfo& c = m.drives[0];
  EXPECT_EQ(c.folder, Root() + "/drive_c");
  EXPECT_EQ(c.label, L"System");
  EXPECT_EQ(c.serial, 0x0BADF00Du);
  EXPECT_EQ(c.freeBytes, 5000000000);
  const plat::DriveInfo& d = m.drives[1];
  EXPECT_EQ(d.letter, L'D');
  EXPECT_EQ(d.folder, Root() + "/media/disc1");
  EXPECT_EQ(d.type, 5u);
  EXPECT_EQ(d.label, L"DISC1");
  EXPECT_EQ(d.serial, 0x1234ABCDu);
  EXPECT_EQ(d.freeBytes, 0);
  EXPECT_EQ(d.totalBytes, 700000000);
  EXPECT_EQ(d.fileSystem, L"CDFS");
  EXPECT_TRUE(MachineFileExists("media/disc1"));
  const plat::DriveInfo& e = m.drives[2];
  EXPECT_EQ(e.letter, L'E');
  EXPECT_EQ(e.folder, "/srv/data");
  EXPECT_EQ(e.type, 4u);
  EXPECT_EQ(e.serial, 0xCAFE0001u);
  EXPECT_EQ(e.freeBytes, -1);
  EXPECT_EQ(e.fileSystem, L"SMB");
  EXPECT_EQ(m.drives[3].letter, L'Z');

  ASSERT_EQ(m.shares.size(), 2u);
  EXPECT_EQ(m.shares[0].server, L"fileserver");
  EXPECT_EQ(m.shares[0].share, L"dist");
  EXPECT_EQ(m.shares[0].folder, Root() + "/shares/dist");
  EXPECT_EQ(m.shares[1].server, L"Other");
  EXPECT_EQ(m.shares[1].folder, "/srv/pub");

  EXPECT_EQ(m.raw.at(L"WINDOWS\\CUSTOM"), L"kept");
  EXPECT_EQ(plat::MachineValue(L"Windows", L"custom"), L"kept");
  EXPECT_EQ(plat::MachineValue(L"Windows", L"Missing", L"fallback"), L"fallback");
  EXPECT_TRUE(MachineFileExists("drive_c/Users/J\xC3\xBCrgen/AppData/Roaming"));
}

TEST_F(MachineConfigTest, Utf16IniAndFirstKeyWins) {
  std::wstring text = L"[User]\r\nName=\u5c71\u7530\r\nName=Second\r\n";
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  SetMachineIni(bytes);
  EXPECT_EQ(plat::Machine().userName, L"\u5c71\u7530");
}

int g_resets = 0;
void CountReset() { ++g_resets; }

TEST_F(MachineConfigTest, ResetRereadsAndTellsSubscribers) {
  plat::OnMachineReset(CountReset);
  plat::OnMachineReset(CountReset);  // registered once
  EXPECT_EQ(plat::Machine().computerName, L"SETUP-PC");
  const int before = g_resets;
  SetMachineIni("[User]\nComputerName = OTHER\n");
  EXPECT_EQ(g_resets, before + 1);
  EXPECT_EQ(plat::Machine().computerName, L"OTHER");
}

}  // namespace
