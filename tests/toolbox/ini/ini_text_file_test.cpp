// The INI text file: a whole file read once through the engine, as UTF-16.
#include "support/machine_test.h"
#include "toolbox/ini_text_file.h"

namespace {

using OstraToolbox::IniException2;
using OstraToolbox::IniTextFile;

class IniTextFileTest : public tests::MachineTest {
 protected:
  static constexpr const wchar_t* kPath = L"C:\\dist\\setup.ini";
  void Write(const std::string& bytes) { WriteMachineFile("drive_c/dist/setup.ini", bytes); }
};

TEST_F(IniTextFileTest, ReadsSectionsAndItemsInFileOrder) {
  Write("[Startup]\r\nKey=\r\nQuoted=\"a b\"\r\nPath Line0001=C:\\a\r\nPath Line0002=\\b\r\n[Other]\r\nx=1\r\n");
  IniTextFile file(kPath);
  ASSERT_TRUE(file.IsLoaded());
  EXPECT_EQ(file.GetFileName(), kPath);
  auto& section = file.GetSection(L"STARTUP");
  EXPECT_EQ(section.name, L"Startup");
  EXPECT_EQ(section.GetItemValue(L"key"), L"");
  EXPECT_EQ(section.GetItemValue(L"Quoted"), L"a b");
  EXPECT_EQ(section.GetItemValue(L"path"), L"C:\\a\\b");
  ASSERT_EQ(section.GetItems().size(), 3u);
  EXPECT_EQ(section.GetItems()[2].first, L"Path");
  EXPECT_THROW(section.GetItemValue(L"none"), IniException2);
  EXPECT_THROW(file.GetSection(L"none"), IniException2);
  EXPECT_TRUE(file.HasSection(L"other"));
  EXPECT_FALSE(file.HasSection(L"none"));
  ASSERT_EQ(file.GetSections().size(), 2u);
}

TEST_F(IniTextFileTest, JoinedNameSharedWithAnotherItemTakesTheFirstValue) {
  Write("[S]\r\nk=first\r\nk Line0001=sec\r\nk Line0002=ond\r\n");
  IniTextFile file(kPath);
  const auto& items = file.GetSection(L"S").GetItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].second, L"first");
  EXPECT_EQ(items[1].second, L"first");
}

TEST_F(IniTextFileTest, TextComesThroughTheAnsiCodePageOrUtf8WithItsMark) {
  Write("[S]\r\nk=\x80\xE9\r\n");
  IniTextFile file(kPath);
  EXPECT_EQ(file.GetSection(L"S").GetItemValue(L"k"), L"\u20ac\u00e9");
  SetMachineIni("[Locale]\nAnsiCodePage=932\n");
  Write("[S]\r\nk=\x93\xFA\r\n");
  ASSERT_TRUE(file.Load(kPath));
  EXPECT_EQ(file.GetSection(L"s").GetItemValue(L"K"), L"\u65e5");
  // A UTF-8 byte-order mark makes the file UTF-8.
  Write("\xEF\xBB\xBF[S\xC3\xA9]\r\nk=\xE6\x97\xA5\r\n");
  ASSERT_TRUE(file.Load(kPath));
  EXPECT_EQ(file.GetSection(L"S\u00e9").GetItemValue(L"k"), L"\u65e5");
}

TEST_F(IniTextFileTest, UnreadableFilesLeaveItEmptyAndNotLoaded) {
  Write("[S]\r\nk=v\r\n");
  IniTextFile file(kPath);
  ASSERT_TRUE(file.IsLoaded());
  WriteMachineFile("drive_c/dist/wide.ini", std::string("\xFF\xFE[\0S\0]\0", 8));
  EXPECT_FALSE(file.Load(L"C:\\dist\\wide.ini"));
  EXPECT_FALSE(file.IsLoaded());
  EXPECT_EQ(file.GetFileName(), L"C:\\dist\\wide.ini");
  EXPECT_FALSE(file.HasSection(L"S"));
  EXPECT_FALSE(file.Load(L"C:\\dist\\missing.ini"));
  EXPECT_EQ(file.GetFileName(), L"C:\\dist\\missing.ini");
  EXPECT_TRUE(file.GetSections().empty());
}

}  // namespace
