#include "fileops_fixture.h"
#include "toolbox/temp_files.h"
#include "windows.h"

namespace fileops_tests {
namespace {

using namespace OstraToolbox;

class TempFilesTest : public FileOpsTest {};

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

TEST_F(TempFilesTest, TemporaryFileIsCreatedOnceAndDeletedAtTheEnd) {
  std::wstring name;
  {
    TemporaryFile never;
    EXPECT_TRUE(never.IsEmpty());
    TemporaryFile file;
    file.Create();
    name = file.GetPath();
    EXPECT_TRUE(Exists(name.c_str()));
    std::wstring base = name.substr(name.rfind(L'\\') + 1);
    EXPECT_EQ(base.substr(0, 3), L"zqi");
    EXPECT_EQ(_wcsicmp(base.substr(base.size() - 4).c_str(), L".TMP"), 0);
    file.Create();
    EXPECT_EQ(name, file.GetPath());
  }
  EXPECT_FALSE(Exists(name.c_str()));
}

TEST_F(TempFilesTest, UniqueTempFoldersAreNewEachTime) {
  StrictPath first, second;
  CreateUniqueTempDirectory(L"Tmp", first);
  CreateUniqueTempDirectory(L"Tmp", second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.IsFolder());
  for (const StrictPath* p : {&first, &second}) {
    std::wstring text = p->GetPath();
    EXPECT_NE(text.find(L"\\Tmp" + std::to_wstring(GetCurrentProcessId()) + L"-"), std::wstring::npos);
    EXPECT_TRUE(GetFileAttributesW(text.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  }
}

TEST_F(TempFilesTest, SharedFolderFromTheRegistry) {
  StrictPath out(L"C:\\before", StrictPath::kFolder);
  GetZQSharedDir(out, false);
  EXPECT_STREQ(out.GetPath(), L"C:\\before\\");
  EXPECT_EQ(Raised([&] { GetZQSharedDir(out, true); }), kErrorWindows);

  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Common\\Installer", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t value[] = L"C:\\Shared";
  RegSetValueExW(key, L"ZQSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
  GetZQSharedDir(out, true);
  EXPECT_STREQ(out.GetPath(), L"C:\\Shared\\");
  // A value without its terminator is read whole and safely.
  std::wstring longer(300, L'x');
  RegSetValueExW(key, L"ZQSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(longer.data()),
                 static_cast<DWORD>(longer.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  EXPECT_EQ(Raised([&] { GetZQSharedDir(out, true); }), kErrorWindows);
  EXPECT_STREQ(out.GetPath(), L"C:\\Shared\\");
}

TEST_F(TempFilesTest, ValidateDirectoryPath) {
  WriteMachineFile("drive_c/Program Files/X/f", "");
  WriteMachineFile("drive_c/data/file", "");
  const struct {
    const wchar_t* path;
    DWORD result;
    const wchar_t* message;
  } cases[] = {
      {L"C:\\Program Files\\X", 0, L""},
      {L"", 13, L""},
      {L"C:\\data\\con", 267, L"The folder path 'con' contains words that are not valid in folder paths. "},
      {L"C:\\data\\aux.txt", 267, L"The folder path 'aux.txt' contains words that are not valid in folder paths. "},
      {L"C:\\a|b", 267, L"The folder path 'a|b' contains an invalid character. "},
      {L"C:\\data\\file\\x", 267, L"The path C:\\data\\file is not valid.  Please specify a valid path."},
      {L"data\\x", 123, L"The path data\\x is not valid.  Please specify a valid path."},
      {L"Q:\\x", 15, L"The path Q:\\ is not valid.  Please specify a valid path."},
      {L"C:\\not\\there", 3, L"The path C:\\not\\there is not valid.  Please specify a valid path."},
  };
  for (const auto& c : cases) {
    std::wstring message;
    EXPECT_EQ(ValidateDirectoryPath(c.path, message), c.result) << c.path;
    // Trailing blanks of the texts are not what is checked here.
    while (!message.empty() && message.back() == L' ') message.pop_back();
    std::wstring expected = c.message;
    while (!expected.empty() && expected.back() == L' ') expected.pop_back();
    EXPECT_EQ(message, expected) << c.path;
  }
  std::wstring message;
  EXPECT_EQ(ValidateDirectoryPath((L"C:\\" + std::wstring(300, L'a')).c_str(), message), 267u);
}

TEST_F(TempFilesTest, SetPermissionsOnAMissingPath) {
  EXPECT_FALSE(SetPermissions(L"C:\\missing"));
  EXPECT_NE(Log().find("SetPermissions: File not found for setting permissions: C:\\missing"), std::string::npos);
}

}  // namespace
}  // namespace fileops_tests
