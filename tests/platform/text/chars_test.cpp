#include <gtest/gtest.h>

#include <string>

#include "plat/casefold.h"
#include "windows.h"

namespace {

LPWSTR AsChar(wchar_t c) { return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c)); }

TEST(Chars, CharUpperTakesACharacterOrAString) {
  EXPECT_EQ(CharUpperW(AsChar(L'a')), AsChar(L'A'));
  EXPECT_EQ(CharUpperW(AsChar(L'\u00e9')), AsChar(L'\u00c9'));
  EXPECT_EQ(CharLowerW(AsChar(L'Z')), AsChar(L'z'));

  wchar_t text[] = L"abc \u00e9\u00ff\u03c3 stra\u00dfe 1_";
  EXPECT_EQ(CharUpperW(text), text);
  EXPECT_STREQ(text, L"ABC \u00c9\u0178\u03a3 STRA\u00dfE 1_");  // simple mapping: sharp s stays
  EXPECT_EQ(CharLowerBuffW(text, 3), 3u);
  EXPECT_STREQ(text, L"abc \u00c9\u0178\u03a3 STRA\u00dfE 1_");

  EXPECT_EQ(plat::Upcase(L"k\u00e9y\U0001F600"), L"K\u00c9Y\U0001F600");
  EXPECT_EQ(plat::UpcaseChar(L'\u0131'), L'I');
}

TEST(Chars, CaseInsensitiveOrders) {
  // The run-time folds ASCII to lower case only: '_' sorts before letters.
  EXPECT_EQ(_wcsicmp(L"Setup.EXE", L"setup.exe"), 0);
  EXPECT_LT(_wcsicmp(L"a_b", L"AAB"), 0);
  EXPECT_LT(_wcsicmp(L"apple", L"Banana"), 0);
  EXPECT_GT(_wcsicmp(L"abc", L"AB"), 0);
  EXPECT_NE(_wcsicmp(L"\u00e9", L"\u00c9"), 0);
  EXPECT_EQ(_wcsnicmp(L"ABCx", L"abcy", 3), 0);
  EXPECT_EQ(_wcsicmp(nullptr, L"a"), _NLSCMPERROR);
  EXPECT_EQ(_stricmp("HeLLo", "hello"), 0);
  EXPECT_LT(_strnicmp("a_", "AB", 2), 0);

  // The Win32 forms fold every letter.
  EXPECT_EQ(lstrcmpiW(L"\u00e9t\u00e9", L"\u00c9T\u00c9"), 0);
  EXPECT_LT(lstrcmpiW(L"a_b", L"AAB"), 0);
  EXPECT_GT(lstrcmpW(L"b", L"a"), 0);
  EXPECT_LT(lstrcmpW(L"a", L"B"), 0);  // letters before case
  EXPECT_LT(lstrcmpW(L"abc", L"aBc"), 0);
  EXPECT_EQ(lstrcmpW(L"abc", L"abc"), 0);
  EXPECT_EQ(CompareStringOrdinal(L"abc", -1, L"ABC", -1, TRUE), CSTR_EQUAL);
  EXPECT_EQ(CompareStringOrdinal(L"abc", -1, L"ABC", -1, FALSE), CSTR_GREATER_THAN);
  EXPECT_EQ(CompareStringOrdinal(L"abX", 2, L"ab", -1, FALSE), CSTR_EQUAL);
  // Ordinal order is UTF-16 order: a character above U+FFFF sorts below U+FFFD.
  EXPECT_EQ(CompareStringOrdinal(L"\U00010000", -1, L"\ufffd", -1, FALSE), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringOrdinal(nullptr, -1, L"a", -1, FALSE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Chars, ClassesAndLstrFunctions) {
  EXPECT_TRUE(IsCharAlphaW(L'\u00e9'));
  EXPECT_FALSE(IsCharAlphaW(L'1'));
  EXPECT_TRUE(IsCharAlphaNumericW(L'1'));
  EXPECT_TRUE(IsCharUpperW(L'\u00c9'));
  EXPECT_TRUE(IsCharLowerW(L'a'));
  EXPECT_FALSE(IsCharLowerW(L'A'));

  wchar_t buf[8];
  EXPECT_EQ(lstrcpynW(buf, L"abcdefgh", 4), buf);
  EXPECT_STREQ(buf, L"abc");
  EXPECT_EQ(lstrcatW(buf, L"de"), buf);
  EXPECT_STREQ(buf, L"abcde");
  EXPECT_EQ(lstrlenW(buf), 5);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA("abc"), 3);
  EXPECT_EQ(lstrcpyW(nullptr, L"x"), nullptr);

  const wchar_t* s = L"ab";
  EXPECT_EQ(CharNextW(s), s + 1);
  EXPECT_EQ(CharNextW(s + 2), s + 2);
  EXPECT_EQ(CharPrevW(s, s + 2), s + 1);
  EXPECT_EQ(CharPrevW(s, s), s);
}

}  // namespace
