// Languages, code pages, conversions, message templates, lines of a
// code-page file and the small system queries.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "logging/output.h"
#include "logging/string_block.h"
#include "support/machine_test.h"
#include "system_support.h"
#include "toolbox/locale.h"
#include "toolbox/text_conversion.h"
#include "windows.h"

namespace {

class TextTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    tests::system::EnsureKernel32Exports();
  }
};

TEST_F(TextTest, LanguagesAndTheirTexts) {
  EXPECT_EQ(OstraToolbox::AddDefaultSublanguage(9), 1033);
  EXPECT_EQ(OstraToolbox::AddDefaultSublanguage(1033), 1033);
  EXPECT_EQ(OstraToolbox::AddDefaultSublanguage(0), 1024);

  wchar_t stop[2] = {L'x', L'x'};
  OstraToolbox::GetLanguageFullStop(2052, stop);
  EXPECT_STREQ(stop, L"\u3002");
  OstraToolbox::GetLanguageFullStop(1041, stop);
  EXPECT_STREQ(stop, L"");

  struct Case {
    LANGID language;
    WORD toolboxLanguage;
    const wchar_t* name;
  } cases[] = {
      {7, 9, L"German"},     {1031, 9, L"German"},         {2055, 9, L""},
      {1053, 1033, L"Swedish"}, {1025, 1031, L"Arabisch"}, {2052, 1036, L"Chinois simplifi\u00e9"},
      {1041, 1041, L"\u65E5\u672C\u8A9E"},
  };
  WORD saved = OstraToolbox::GetLanguageId();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    OstraToolbox::SetLanguageId(c.toolboxLanguage);
    std::wstring name = L"stale";
    OstraToolbox::GetLanguageDisplayName(c.language, name);
    EXPECT_EQ(name, c.name);
  }
  OstraToolbox::SetLanguageId(saved);

  // Texts that share a string block with a translated name still read.
  for (WORD language : {1031, 1036, 1041, 1042, 2052}) {
    std::wstring text;
    OstraToolbox::LoadResourceString(GetModuleHandleW(nullptr), 9143, text, language, false, nullptr);
    EXPECT_EQ(text, L"Invalid path.") << language;
  }
}

TEST_F(TextTest, UserLanguagesAndCodePages) {
  struct Case {
    const char* locale;
    LANGID user;
    LANGID supported;
  } cases[] = {{"1028", 1028, 1033}, {"3076", 3076, 1033}, {"2052", 2052, 2052}, {"1041", 1041, 1041},
               // A custom locale whose name can't be read stays the custom value.
               {"0x0C00", 0x0C00, 0x0C00}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    SetMachineIni(std::string("[Locale]\nUserLocale = ") + c.locale + "\n");
    EXPECT_EQ(OstraToolbox::GetUserLanguageId(), c.user);
    EXPECT_EQ(OstraToolbox::GetSupportedUILanguage(), c.supported);
  }
  EXPECT_EQ(OstraToolbox::GetCodePageForLangId(1041), 932u);
  EXPECT_EQ(OstraToolbox::GetCodePageForLocale(MAKELCID(1049, SORT_DEFAULT)), 1251u);
  EXPECT_EQ(OstraToolbox::GetCodePageForLanguage(1042), 949u);
  EXPECT_EQ(OstraToolbox::GetCodePageForLangId(0x3FF), 0u);
  SetMachineIni("[Locale]\nSystemLocale = 1049\n");
  EXPECT_EQ(OstraToolbox::GetCodePageForLangIdOrSystem(0x3FF), 1251u);
  // No locale text to read: a failure, not a stale number.
  EXPECT_THROW(OstraToolbox::GetCodePageForLanguage(0x3FF), OstraToolbox::OstraOutput::PrivateException);
}

TEST_F(TextTest, ChooserScores) {
  auto& chooser = OstraToolbox::ResourceLanguageChooser::GetInstance();
  std::vector<WORD> languages = {1036, 1031};
  ASSERT_TRUE(chooser.Init(1, nullptr, 1036, 1252, &languages));
  EXPECT_EQ(chooser.Score(1031, 2055), 3);
  EXPECT_EQ(chooser.Score(7, 2055), 4);
  EXPECT_EQ(chooser.Score(2055, 2055), 5);
  EXPECT_EQ(chooser.Score(1036, 2055), 2);
  EXPECT_EQ(chooser.Score(1049, 2055), 1);
  // For an English user the default language scores best.
  EXPECT_EQ(chooser.GetChosenLanguage(), 1036);
  std::vector<WORD> none;
  EXPECT_FALSE(chooser.Init(1, nullptr, 1033, 1252, &none));
}

TEST_F(TextTest, ConversionsNameTheirCodePage) {
  char* narrow = reinterpret_cast<char*>(1);
  OstraToolbox::WideToMultiByteAlloc(nullptr, &narrow, 932);
  EXPECT_EQ(narrow, nullptr);
  OstraToolbox::WideToMultiByteAlloc(L"\u65E5\u672C", &narrow, 932);
  EXPECT_STREQ(narrow, "\x93\xfa\x96\x7b");
  delete[] narrow;
  OstraToolbox::ScopedBuffer wide("\x93\xfa\x96\x7b", 932);
  EXPECT_STREQ(wide.Get(), L"\u65E5\u672C");
  EXPECT_EQ(OstraToolbox::ScopedBuffer(nullptr, 932).Get(), nullptr);

  std::string bytes = "x";
  OstraToolbox::WideToMultiByteString(L"caf\u00e9", bytes, 1252);
  EXPECT_EQ(bytes, "caf\xe9");
  std::wstring text = L"x";
  OstraToolbox::MultiByteToWideString("", text, 1252);
  EXPECT_EQ(text, L"");
  text = L"x";
  OstraToolbox::MultiByteToWideString(nullptr, text, 1252);
  EXPECT_EQ(text, L"");
  EXPECT_THROW(OstraToolbox::MultiByteToWideString("a", text, 12345), OstraToolbox::OstraOutput::PrivateException);

  struct Case {
    std::wstring text;
    UINT codePage;
    bool unmappable;
  } cases[] = {
      {L"C:\\Program Files\\App", 1252, false},
      {L"C:\\\u65E5\u672C", 1252, true},
      {L"C:\\\u65E5\u672C", 932, false},
      {L"what?", 1252, true},
      // Longer than 260 bytes in a double-byte page.
      {std::wstring(300, L'\u65E5'), 932, false},
      {std::wstring(300, L'\u65E5') + L"\u00e9", 932, true},
  };
  for (const auto& c : cases) EXPECT_EQ(OstraToolbox::HasUnmappableCharacters(c.text.c_str(), c.codePage), c.unmappable);
  EXPECT_FALSE(OstraToolbox::HasUnmappableCharacters(nullptr, 1252));
}

int FormatV(std::wstring& out, const wchar_t* tmpl, int count, ...) {
  va_list args;
  va_start(args, count);
  int result = OstraToolbox::FormatMessageString(out, tmpl, count, args);
  va_end(args);
  return result;
}

TEST_F(TextTest, MessageTemplatesReadOnlyWhatWasGiven) {
  std::wstring out;
  EXPECT_EQ(OstraToolbox::FormatMessageString(out, L"%1 of %2!d!", L"3", 5), 6);
  EXPECT_EQ(out, L"3 of 5");
  EXPECT_EQ(FormatV(out, L"%1 of %2!d!", 2, L"3", 5), 6);
  EXPECT_EQ(out, L"3 of 5");
  const std::wstring longText(300, L'y');
  EXPECT_EQ(OstraToolbox::FormatMessageString(out, L"[%1]", longText.c_str()), 302);
  EXPECT_EQ(out, L"[" + longText + L"]");
  EXPECT_EQ(OstraToolbox::FormatMessageString(out, L"100%% done"), 9);

  // Inserts beyond the arguments, or of another kind than given, are refused.
  const int refused = -static_cast<int>(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(OstraToolbox::FormatMessageString(out, L"%1 and %3", L"a", L"b"), refused);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(OstraToolbox::FormatMessageString(out, L"%1", 5), refused);
  EXPECT_EQ(OstraToolbox::FormatMessageString(out, L"%1!d!", L"5"), refused);
  EXPECT_EQ(OstraToolbox::FormatMessageString(out, L"%1!*d!", 5), refused);
  EXPECT_EQ(FormatV(out, L"%1 %2", 1, L"a"), refused);
}

TEST_F(TextTest, LinesOfACodePageFileReadBackWhole) {
  SetMachineIni("[Locale]\nAnsiCodePage = 932\n");
  // The lead byte of the double-byte character is the last byte of the first read.
  std::string content = std::string(254, 'a') + "\x93\xfa" + "\r\n" + "ab\r\n" + "\r\n" +
                        std::string(1000, 'z') + "\n" + "\x96\x7b" + "cd";
  WriteMachineFile("drive_c/lines.txt", content);
  OstraToolbox::ScopedFilePtr file;
  ASSERT_TRUE(file.Open(L"C:\\lines.txt"));
  std::wstring line;
  const std::wstring expected[] = {std::wstring(254, L'a') + L"\u65E5", L"ab", L"", std::wstring(1000, L'z'),
                                   L"\u672Ccd"};
  for (const auto& want : expected) {
    ASSERT_TRUE(OstraToolbox::ReadLine(file, line));
    EXPECT_EQ(line, want);
  }
  EXPECT_FALSE(OstraToolbox::ReadLine(file, line));
  EXPECT_TRUE(line.empty());
}

TEST_F(TextTest, InternetExplorerVersion) {
  const wchar_t* path = L"SOFTWARE\\Microsoft\\Internet Explorer";
  EXPECT_EQ(OstraToolbox::GetIEVersion(), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), 0);
  auto set = [&](const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  };
  set(L"Version", L"8.0.6001.18702");
  EXPECT_EQ(OstraToolbox::GetIEVersion(), 8);
  // Internet Explorer 10 and 11 name their version in svcVersion.
  set(L"Version", L"9.11.9600.17843");
  set(L"svcVersion", L"11.0.9600.17843");
  EXPECT_EQ(OstraToolbox::GetIEVersion(), 11);
  RegCloseKey(key);
}

TEST_F(TextTest, WindowsInstallerPackageFitsTheWindows) {
  struct Case {
    const char* ini;
    const wchar_t* name;
  } cases[] = {
      {"[Windows]\nVersion = 5.1.2600\nArchitecture = x86\n", L"WindowsXP-KB942288-v3-x86.exe"},
      {"[Windows]\nVersion = 5.2.3790\nArchitecture = x86\n", L"WindowsServer2003-KB942288-v4-x86.exe"},
      {"[Windows]\nVersion = 6.0.6002\nArchitecture = x64\n", L"Windows6.0-KB942288-v2-x64.msu"},
      {"[Windows]\nVersion = 6.1.7601\nArchitecture = x86\n", L"Windows6.0-KB942288-v2-x86.msu"},
      {"[Windows]\nVersion = 10.0.19045\nArchitecture = x64\n", L"unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    SetMachineIni(c.ini);
    std::wstring name = L"unchanged";
    OstraToolbox::GetWindowsInstaller45PackageName(name);
    EXPECT_EQ(name, c.name);
  }
}

}  // namespace
