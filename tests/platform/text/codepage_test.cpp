#include <cstring>
#include <string>

#include "support/machine_test.h"
#include "windows.h"

namespace {

class CodePage : public tests::MachineTest {};

std::string ToBytes(UINT cp, const std::wstring& text, BOOL* used = nullptr, const char* def = nullptr) {
  int n = WideCharToMultiByte(cp, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, def, used);
  std::string out(n, '\0');
  if (n > 0) WideCharToMultiByte(cp, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, def, used);
  return out;
}

std::wstring FromBytes(UINT cp, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  if (n > 0) n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  out.resize(n > 0 ? n : 0);
  return out;
}

TEST_F(CodePage, ShiftJisRoundTripAndDefaultCharacter) {
  const std::wstring text = L"\u65e5\u672c\u8a9e \uff76\uff80\uff76\uff85 abc";
  BOOL used = TRUE;
  std::string bytes = ToBytes(932, text, &used);
  EXPECT_FALSE(used);
  EXPECT_EQ(bytes.substr(0, 2), "\x93\xfa");         // 日
  EXPECT_EQ(bytes.substr(7, 4), "\xb6\xc0\xb6\xc5");  // half-width katakana, one byte each
  EXPECT_EQ(FromBytes(932, bytes), text);

  // A character 932 does not hold becomes the default character.
  EXPECT_EQ(ToBytes(932, L"a\u00e9b", &used), "a?b");
  EXPECT_TRUE(used);
  EXPECT_EQ(ToBytes(932, L"a\u00e9b", &used, "*"), "a*b");
  EXPECT_TRUE(used);
  // Above U+FFFF Windows sees two units, each unmappable.
  EXPECT_EQ(ToBytes(932, L"\U0001F600", &used), "??");
  EXPECT_EQ(ToBytes(1252, L"\u65e5", &used), "?");
  EXPECT_TRUE(used);
}

TEST_F(CodePage, WindowsLatinSpecialRange) {
  EXPECT_EQ(FromBytes(1252, "\x80\x81\x9f\xe9"), L"\u20ac\u0081\u0178\u00e9");
  EXPECT_EQ(ToBytes(1252, L"\u20ac\u0081\u0178\u00e9"), "\x80\x81\x9f\xe9");
  EXPECT_EQ(FromBytes(28591, "\x80"), L"\u0080");
  EXPECT_EQ(FromBytes(437, "\x82"), L"\u00e9");
  EXPECT_EQ(FromBytes(1251, "\xc0"), L"\u0410");
}

TEST_F(CodePage, AnsiCodePageComesFromTheMachine) {
  EXPECT_EQ(FromBytes(CP_ACP, "\x80"), L"\u20ac");  // default machine: 1252
  EXPECT_EQ(FromBytes(CP_OEMCP, "\x82"), L"\u00e9");  // 437
  SetMachineIni("[Locale]\nAnsiCodePage=932\n");
  EXPECT_EQ(FromBytes(CP_ACP, "\x93\xfa"), L"\u65e5");
  EXPECT_EQ(FromBytes(CP_THREAD_ACP, "\x93\xfa"), L"\u65e5");
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
}

TEST_F(CodePage, LengthQueriesAndSmallBuffers) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa9llo", -1, nullptr, 0), 6);  // terminator counted
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa9llo", 6, nullptr, 0), 5);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"h\u00e9llo", -1, nullptr, 0, nullptr, nullptr), 7);
  // A character above U+FFFF asks for two UTF-16 units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xf0\x9f\x98\x80", 4, nullptr, 0), 2);

  wchar_t wide[3];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "hello", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char bytes[3];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, L"hello", -1, bytes, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  wchar_t full[6];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "hello", -1, full, 6), 6);
  EXPECT_STREQ(full, L"hello");
}

TEST_F(CodePage, InvalidInputWithErrInvalidChars) {
  struct Case {
    UINT cp;
    std::string bytes;
    std::wstring lenient;  // without the flag
  };
  const Case cases[] = {
      {CP_UTF8, "a\xc3(", L"a\ufffd("},
      {CP_UTF8, "\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},  // an encoded surrogate
      {CP_UTF8, "\xe2\x82", L"\ufffd"},                    // cut short
      {932, "a\x81", L"a\u30fb"},                          // lead byte at the end
      {932, "\x81 b", L"\u30fb b"},                        // lead byte without a trail byte
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(FromBytes(c.cp, c.bytes), c.lenient);
  }
  // A lone surrogate in wide text.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b'};
  char out[16];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, 16, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(out, 5), "a\xef\xbf\xbd" "b");
}

TEST_F(CodePage, ParameterAndFlagErrors) {
  wchar_t w[8];
  char b[8];
  BOOL used;
  // Every failure returns 0 with its own last error.
  auto check = [](int r, DWORD want) {
    EXPECT_EQ(r, 0);
    EXPECT_EQ(GetLastError(), want);
  };
  check(WideCharToMultiByte(CP_UTF8, 0, L"x", -1, b, 8, "?", nullptr), ERROR_INVALID_PARAMETER);
  check(WideCharToMultiByte(CP_UTF8, 0, L"x", -1, b, 8, nullptr, &used), ERROR_INVALID_PARAMETER);
  check(WideCharToMultiByte(CP_UTF7, 0, L"x", -1, b, 8, nullptr, &used), ERROR_INVALID_PARAMETER);
  check(WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, L"x", -1, b, 8, nullptr, nullptr), ERROR_INVALID_FLAGS);
  check(WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, L"x", -1, b, 8, nullptr, nullptr), ERROR_INVALID_FLAGS);
  check(WideCharToMultiByte(1252, 0, nullptr, -1, b, 8, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  check(WideCharToMultiByte(1252, 0, L"x", 0, b, 8, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  check(WideCharToMultiByte(12345, 0, L"x", -1, b, 8, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  check(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "x", -1, w, 8), ERROR_INVALID_FLAGS);
  check(MultiByteToWideChar(CP_UTF7, MB_ERR_INVALID_CHARS, "x", -1, w, 8), ERROR_INVALID_FLAGS);
  check(MultiByteToWideChar(1252, MB_PRECOMPOSED | MB_COMPOSITE, "x", -1, w, 8), ERROR_INVALID_FLAGS);
  check(MultiByteToWideChar(1252, 0x1000, "x", -1, w, 8), ERROR_INVALID_FLAGS);
  check(MultiByteToWideChar(1252, 0, "x", -1, nullptr, 8), ERROR_INVALID_PARAMETER);
  check(MultiByteToWideChar(1252, 0, "x", -2, w, 8), ERROR_INVALID_PARAMETER);
  check(MultiByteToWideChar(99999, 0, "x", -1, w, 8), ERROR_INVALID_PARAMETER);
}

TEST_F(CodePage, CodePageInformation) {
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(932, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
  EXPECT_EQ(info.DefaultChar[0], '?');
  const BYTE leads[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  EXPECT_EQ(std::memcmp(info.LeadByte, leads, sizeof leads), 0);
  ASSERT_TRUE(GetCPInfo(1252, &info));
  EXPECT_EQ(info.MaxCharSize, 1u);
  EXPECT_EQ(info.LeadByte[0], 0);
  ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
  EXPECT_EQ(info.MaxCharSize, 4u);
  EXPECT_FALSE(GetCPInfo(4242, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  for (UINT cp : {437u, 850u, 874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u,
                  1258u, 28591u, 65000u, 65001u})
    EXPECT_TRUE(IsValidCodePage(cp)) << cp;
  EXPECT_FALSE(IsValidCodePage(4242));

  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x81));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 'A'));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA1));  // half-width katakana
  EXPECT_TRUE(IsDBCSLeadByteEx(936, 0xB0));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
  const char sjis[] = "\x93\xfa" "a";
  EXPECT_EQ(CharNextExA(932, sjis, 0), sjis + 2);
  EXPECT_EQ(CharNextExA(1252, sjis, 0), sjis + 1);
  EXPECT_EQ(CharNextExA(932, sjis + 3, 0), sjis + 3);
}

TEST_F(CodePage, EastAsianPagesAndUtf7) {
  EXPECT_EQ(FromBytes(936, "\xc4\xe3\xba\xc3"), L"\u4f60\u597d");
  EXPECT_EQ(FromBytes(949, "\xc7\xd1"), L"\ud55c");
  EXPECT_EQ(FromBytes(950, "\xa4\xa4"), L"\u4e2d");
  EXPECT_EQ(ToBytes(936, L"\u4f60\u597d"), "\xc4\xe3\xba\xc3");
  const std::wstring text = L"Hi Mom -\u263a-!";
  EXPECT_EQ(FromBytes(CP_UTF7, ToBytes(CP_UTF7, text)), text);
  EXPECT_EQ(FromBytes(CP_UTF8, ToBytes(CP_UTF8, L"\U0001F600x")), L"\U0001F600x");
}

}  // namespace
