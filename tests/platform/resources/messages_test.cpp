// FormatMessage and message boxes.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "plat/msgbox.h"
#include "plat/pathmap.h"
#include "plat/res.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

std::wstring FromVaList(DWORD flags, const wchar_t* tmpl, ...) {
  va_list args;
  va_start(args, tmpl);
  wchar_t buf[256];
  DWORD n = FormatMessageW(flags | FORMAT_MESSAGE_FROM_STRING, tmpl, 0, 0, buf, 256, &args);
  va_end(args);
  return n ? std::wstring(buf, n) : L"<" + std::to_wstring(GetLastError()) + L">";
}

std::wstring FromArray(DWORD flags, const wchar_t* tmpl, const std::vector<DWORD_PTR>& args) {
  wchar_t buf[256];
  DWORD n = FormatMessageW(flags | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, tmpl, 0, 0, buf,
                           256, args.empty() ? nullptr : reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args.data())));
  return n ? std::wstring(buf, n) : L"<" + std::to_wstring(GetLastError()) + L">";
}

std::wstring System(DWORD code, DWORD language, DWORD extraFlags = 0) {
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | extraFlags, nullptr, code,
                           language, buf, 512, nullptr);
  return n ? std::wstring(buf, n) : L"<" + std::to_wstring(GetLastError()) + L">";
}

DWORD_PTR Arg(const wchar_t* s) { return reinterpret_cast<DWORD_PTR>(s); }

class FormatMessageTest : public tests::MachineTest {};

TEST_F(FormatMessageTest, InsertsAndEscapes) {
  struct Case {
    const wchar_t* tmpl;
    std::vector<DWORD_PTR> args;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"%1 and %2", {Arg(L"one"), Arg(L"two")}, L"one and two"},
      {L"%2 before %1", {Arg(L"one"), Arg(L"two")}, L"two before one"},
      {L"%1!d! files", {static_cast<DWORD_PTR>(-5)}, L"-5 files"},
      {L"%1!u!|%1!x!|%1!X!|%1!04d!", {255}, L"255|ff|FF|0255"},
      {L"[%1!-6s!][%1!6s!]", {Arg(L"ab")}, L"[ab    ][    ab]"},
      {L"%1!hs!", {reinterpret_cast<DWORD_PTR>("narrow")}, L"narrow"},
      {L"%1!*d!", {5, 42}, L"   42"},
      {L"Overall Progress: %1%% Complete", {Arg(L"40")}, L"Overall Progress: 40% Complete"},
      {L"line%nnext", {}, L"line\r\nnext"},
      {L"cut here%0 and not this", {}, L"cut here"},
      {L"a%tb%rc%.%!% d", {}, L"a\tb\rc.! d"},
      {L"The %1 File Linked to Missing Export %2 : %3", {Arg(L"setup.exe"), Arg(L"x.dll"), Arg(L"F")},
       L"The setup.exe File Linked to Missing Export x.dll : F"},
      {L"%10 is ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, Arg(L"X")}, L"X is ten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(FromArray(0, c.tmpl, c.args), c.expected);
  }
  // The same through a va_list: integers and strings of both widths.
  EXPECT_EQ(FromVaList(0, L"%1!d!/%2/%3!I64u!/%4!hs!", -7, L"w", 1ULL << 40, "n"),
            L"-7/w/1099511627776/n");
}

TEST_F(FormatMessageTest, IgnoreInsertsAndMissingArguments) {
  EXPECT_EQ(FromArray(FORMAT_MESSAGE_IGNORE_INSERTS, L"%1 stays, %2!d! too%n", {}), L"%1 stays, %2!d! too\r\n");
  EXPECT_EQ(FromArray(0, L"needs %1", {}), L"<87>");
  EXPECT_EQ(FromArray(0, L"bad %1!q! directive", {1}), L"<87>");
  wchar_t small[4];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"too long", 0, 0, small, 4, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, nullptr, 0, 0, small, 4, nullptr), 0u);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"x", 0, 0, nullptr, 4, nullptr), 0u);
}

TEST_F(FormatMessageTest, SystemMessagesByLanguage) {
  EXPECT_EQ(System(5, 0), L"Access is denied.\r\n");
  EXPECT_EQ(System(2, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), L"The system cannot find the file specified.\r\n");
  EXPECT_EQ(System(5, 1031), L"Zugriff verweigert.\r\n");
  EXPECT_EQ(System(5, 1036), L"Acc\u00e8s refus\u00e9.\r\n");
  EXPECT_EQ(System(5, 1041), L"<1815>");
  EXPECT_EQ(System(0x12345, 0), L"<317>");
  EXPECT_EQ(System(1603, 0), L"Fatal error during installation.\r\n");
  EXPECT_EQ(System(3010, 0).substr(0, 37), L"The requested operation is successful");
  // Every code the installer reports has a text.
  for (DWORD code : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 14u, 32u, 80u, 87u, 110u, 112u, 122u, 123u, 183u, 1223u, 1602u,
                     1603u, 1605u, 1618u, 1619u, 1620u, 1638u, 1641u, 3010u}) {
    for (DWORD lang : {1033u, 1031u, 1036u}) {
      std::wstring text = System(code, lang);
      EXPECT_NE(text[0], L'<') << code << " " << lang;
      EXPECT_EQ(text.substr(text.size() - 2), L"\r\n") << code;
    }
  }
  // The default language follows the user interface.
  SetMachineIni("[Locale]\nUserUILanguage=1036\n");
  EXPECT_EQ(System(5, 0), L"Acc\u00e8s refus\u00e9.\r\n");
  // A maximum width turns the template's own line breaks into blanks.
  SetMachineIni("");
  EXPECT_EQ(System(5, 0, FORMAT_MESSAGE_MAX_WIDTH_MASK), L"Access is denied. ");
}

TEST_F(FormatMessageTest, LineWidth) {
  std::wstring text = FromArray(10, L"aaaa bbbb cccc dddddddddddd e%nf", {});
  EXPECT_EQ(text, L"aaaa bbbb\r\ncccc\r\ndddddddddddd\r\ne\r\nf");
}

TEST_F(FormatMessageTest, AllocateBuffer) {
  LPWSTR out = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 8, 0,
                           reinterpret_cast<LPWSTR>(&out), 0, nullptr);
  ASSERT_GT(n, 0u);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::wstring(out), L"Not enough memory resources are available to process this command.\r\n");
  EXPECT_GE(LocalSize(out), (n + 1) * sizeof(wchar_t));
  EXPECT_EQ(LocalFree(out), nullptr);
  // A block that isn't one comes back.
  int local = 0;
  EXPECT_EQ(LocalFree(&local), &local);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  LPSTR narrow = nullptr;
  DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>("caf\xE9")};
  n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                     "[%1]", 0, 0, reinterpret_cast<LPSTR>(&narrow), 0, reinterpret_cast<va_list*>(args));
  ASSERT_EQ(n, 6u);
  EXPECT_STREQ(narrow, "[caf\xE9]");  // code page 1252 in and out
  LocalFree(narrow);

  HGLOBAL g = GlobalAlloc(GHND, 16);
  ASSERT_NE(g, nullptr);
  auto* p = static_cast<uint8_t*>(GlobalLock(g));
  EXPECT_EQ(p[15], 0);
  EXPECT_FALSE(GlobalUnlock(g));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(GlobalFree(g), nullptr);
}

// A message table with two blocks, written into a data-only module.
std::vector<uint8_t> MessageTable() {
  std::vector<uint8_t> out;
  auto dword = [&](DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto entry = [&](const std::u16string& text) {
    size_t bytes = (text.size() + 1) * 2;
    bytes = (bytes + 3) & ~size_t{3};
    out.push_back(static_cast<uint8_t>((bytes + 4) & 0xFF));
    out.push_back(static_cast<uint8_t>((bytes + 4) >> 8));
    out.push_back(1);
    out.push_back(0);
    size_t start = out.size();
    for (char16_t c : text) {
      out.push_back(static_cast<uint8_t>(c & 0xFF));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
    while (out.size() - start < bytes) out.push_back(0);
  };
  dword(2);
  dword(1);
  dword(2);
  dword(28);
  dword(0x100);
  dword(0x100);
  size_t third = out.size();
  dword(0);
  entry(u"First %1\r\n");
  entry(u"Second\r\n");
  DWORD offset = static_cast<DWORD>(out.size());
  std::memcpy(out.data() + third, &offset, 4);
  entry(u"Far away\r\n");
  return out;
}

TEST_F(FormatMessageTest, FromModuleMessageTable) {
  HANDLE h = BeginUpdateResourceW(L"C:\\msgs.res", TRUE);
  ASSERT_EQ(h, nullptr);  // no such file yet
  WriteMachineFile("drive_c/msgs.res", "");
  h = BeginUpdateResourceW(L"C:\\msgs.res", TRUE);
  ASSERT_NE(h, nullptr);
  auto table = MessageTable();
  ASSERT_TRUE(UpdateResourceW(h, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), 1033, table.data(),
                              static_cast<DWORD>(table.size())));
  ASSERT_TRUE(EndUpdateResourceW(h, FALSE));
  HMODULE m = LoadLibraryExW(L"C:\\msgs.res", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  wchar_t buf[64];
  DWORD_PTR args[] = {Arg(L"arg")};
  DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  ASSERT_GT(FormatMessageW(flags, m, 1, 0, buf, 64, reinterpret_cast<va_list*>(args)), 0u);
  EXPECT_STREQ(buf, L"First arg\r\n");
  ASSERT_GT(FormatMessageW(flags, m, 2, 1033, buf, 64, nullptr), 0u);
  EXPECT_STREQ(buf, L"Second\r\n");
  ASSERT_GT(FormatMessageW(flags, m, 0x100, 0, buf, 64, nullptr), 0u);
  EXPECT_STREQ(buf, L"Far away\r\n");
  EXPECT_EQ(FormatMessageW(flags, m, 3, 0, buf, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(FormatMessageW(flags, m, 1, 1031, buf, 64, reinterpret_cast<va_list*>(args)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  // With the system as a fallback, a code the module lacks comes from there.
  ASSERT_GT(FormatMessageW(flags | FORMAT_MESSAGE_FROM_SYSTEM, m, 5, 0, buf, 64, nullptr), 0u);
  EXPECT_STREQ(buf, L"Access is denied.\r\n");
  FreeLibrary(m);
}

class MessageBoxTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    tests::MachineTest::SetUp();
    plat::ScriptMessageBoxAnswers({});
    plat::TakeShownMessageBoxes();
  }
};

TEST_F(MessageBoxTest, DefaultButtonAnswers) {
  struct Case {
    UINT type;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONEXCLAMATION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY},  // no fourth button: the first
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", c.type), c.answer) << c.type;
}

TEST_F(MessageBoxTest, ScriptedAnswersThenDefaults) {
  plat::ScriptMessageBoxAnswers({IDNO, IDCANCEL});
  EXPECT_EQ(MessageBoxW(nullptr, L"Continue?", L"setup.exe", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxExW(nullptr, L"Again?", L"setup.exe", MB_YESNOCANCEL, 0), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "caf\xE9", "Fatal Error!", MB_YESNO | MB_ICONSTOP), IDYES);
  auto shown = plat::TakeShownMessageBoxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].caption, L"setup.exe");
  EXPECT_EQ(shown[0].text, L"Continue?");
  EXPECT_EQ(shown[2].text, L"caf\u00e9");
  EXPECT_EQ(shown[2].answer, IDYES);
  EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());
}

}  // namespace
