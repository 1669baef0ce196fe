#include <gtest/gtest.h>

#include "logging/errors.h"
#include "logging/output.h"
#include "logging/string_block.h"
#include "support/machine_test.h"
#include "toolbox/dynamic_lib.h"
#include "toolbox/file_primitives.h"
#include "toolbox/module_handle.h"
#include "windows.h"

using namespace OstraToolbox;

namespace {

TEST(StringBlocks, ReadsEntriesOfTheRightBlockAndLanguage) {
  HMODULE module = GetCurrentModuleHandle();
  EXPECT_EQ(module, GetModuleHandleW(nullptr));
  StringBlock* block = LoadStringBlock(module, 9102 / 16 + 1, 9, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->blockId, 569);
  EXPECT_EQ(block->language, 1033);
  UINT size = 0;
  EXPECT_EQ(GetString(block, 14, nullptr, &size), 21u);
  wchar_t buffer[21];
  EXPECT_EQ(GetString(block, 14, buffer, &size), 0u);
  EXPECT_STREQ(buffer, L"How to use this file");
  DeleteStringBlock(block);

  bool found = true;
  UINT room = 0;
  LoadStringFromResource(module, 30000, nullptr, &room, 9, true, &found);
  EXPECT_FALSE(found);
  std::wstring text;
  LoadResourceString(module, 9014, text, 7, false, &found);
  EXPECT_EQ(text, L"Weitere Details:");
  EXPECT_EQ(FormatResourceString(0, L"x"), L"x");
  EXPECT_EQ(FormatResourceString(9016, L"C:\\a"), L"Unable to write to file \"C:\\a\".");
}

TEST(FilePrimitives, PathEditsAndSizes) {
  struct Case {
    const wchar_t* in;
    const wchar_t* parent;
  } cases[] = {{L"C:\\a\\b", L"C:\\a\\"},         {L"C:\\a", L"C:\\"},
               {L"file.txt", L""},                {L"\\\\server\\share", L""},
               {L"\\\\server\\share\\dir", L"\\\\server\\share\\"}, {L"..", L"..\\..\\"},
               {L"", L"..\\"}};
  for (const Case& c : cases) {
    wchar_t buffer[MAX_PATH];
    wcscpy(buffer, c.in);
    GetParentDirectoryInPlace(buffer, MAX_PATH);
    EXPECT_STREQ(buffer, c.parent) << c.in;
  }
  wchar_t path[MAX_PATH] = L"C:\\a\\\\";
  RemoveLastSlash(path);
  EXPECT_STREQ(path, L"C:\\a\\");
  AppendLastSlash(path);
  EXPECT_STREQ(path, L"C:\\a\\");
  EXPECT_EQ(GetWideStringByteSize(L""), sizeof(wchar_t));
  EXPECT_EQ(GetWideStringByteSize(L"ab\U0001F600"), 4 * sizeof(wchar_t));
  EXPECT_EQ(GetWideStringByteSize(nullptr), 0u);
  int code = 0;
  try {
    AppendLastSlash(nullptr);
  } catch (...) {
    code = HandleCurrentException();
  }
  EXPECT_EQ(code, kErrorInternal);
  struct TypeCase {
    const wchar_t* text;
    UINT type;
  } types[] = {{L"", 3}, {L"/x", 8}, {L"?", 4}, {L"\t", 0}, {L"a", 3}, {L" ", 1}};
  for (const TypeCase& t : types) EXPECT_EQ(GetPathCharType(t.text), t.type) << int(t.text[0]);
}

class FileExistence : public tests::MachineTest {};

TEST_F(FileExistence, FilesAndFolders) {
  WriteMachineFile("drive_c/dir/file.txt", "x");
  EXPECT_TRUE(FileExists(L"C:\\dir\\file.txt"));
  EXPECT_FALSE(FileExists(L"C:\\dir"));
  EXPECT_TRUE(DirectoryExists(L"C:\\dir"));
  EXPECT_FALSE(DirectoryExists(L"C:\\dir\\file.txt"));
  EXPECT_FALSE(FileExists(L"C:\\nothing"));
  {
    CriticalErrorModeGuard guard;
    EXPECT_EQ(CriticalErrorModeGuard::CurrentMode(), UINT(SEM_FAILCRITICALERRORS));
  }
  EXPECT_EQ(CriticalErrorModeGuard::CurrentMode(), 0u);
}

class StringUpdates : public tests::MachineTest {};

TEST_F(StringUpdates, RewritesOneStringOfAModuleFile) {
  WriteMachineFile("drive_c/lang/strings.res", tests::ReadFile(LOGGING_TOOLBOX_RES));
  const wchar_t* module = L"C:\\lang\\strings.res";
  std::wstring before;
  bool found = false;
  LoadStringFromModuleFile(module, 9016, before, 1033, false, &found);
  ASSERT_TRUE(found);
  UpdateResourceString(module, 9016, L"Cannot write \"%1\".", 1033, true);
  std::wstring after;
  LoadStringFromModuleFile(module, 9016, after, 1033, false, &found);
  EXPECT_EQ(after, L"Cannot write \"%1\".");
  // The other strings of the block stay.
  std::wstring neighbour;
  LoadStringFromModuleFile(module, 9014, neighbour, 1033, false, &found);
  EXPECT_TRUE(found);
  EXPECT_FALSE(neighbour.empty());

  // A read-only module file is refused, and stays as it was.
  ASSERT_TRUE(SetFileAttributesW(module, FILE_ATTRIBUTE_READONLY));
  std::string bytes = ReadMachineFile("drive_c/lang/strings.res");
  bool raised = false;
  try {
    UpdateResourceString(module, 9016, L"changed", 1033, false);
  } catch (const OstraOutput::PrivateException&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadMachineFile("drive_c/lang/strings.res"), bytes);
}

}  // namespace
