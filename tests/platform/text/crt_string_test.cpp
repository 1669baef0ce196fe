#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "windows.h"

namespace {

TEST(CrtString, NumbersToText) {
  wchar_t buf[72];
  struct Case {
    std::wstring got;
    const wchar_t* want;
  };
  const Case cases[] = {
      {_itow(-255, buf, 10), L"-255"},
      {_itow(-255, buf, 16), L"ffffff01"},  // other radixes show the bits
      {_ltow(-1, buf, 2), L"11111111111111111111111111111111"},
      {_ultow(4000000000u, buf, 10), L"4000000000"},
      {_i64tow(INT64_MIN, buf, 10), L"-9223372036854775808"},
      {_ui64tow(UINT64_MAX, buf, 36), L"3w5e11264sgsf"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  char nb[16];
  EXPECT_STREQ(_itoa(42, nb, 8), "52");

  wchar_t small[4];
  EXPECT_EQ(_itow_s(-123, small, 4, 10), ERANGE);
  EXPECT_EQ(small[0], L'\0');
  EXPECT_EQ(_itow_s(-12, small, 10), 0);
  EXPECT_STREQ(small, L"-12");
  EXPECT_EQ(_ui64tow_s(1000, small, 4, 10), ERANGE);
  EXPECT_EQ(_ui64tow_s(999, small, 4, 10), 0);
  EXPECT_EQ(_itow_s(1, small, 4, 1), EINVAL);
}

TEST(CrtString, TextToNumbers) {
  EXPECT_EQ(_wtoi(L"  -12abc"), -12);
  EXPECT_EQ(_wtoi(L"99999999999"), INT_MAX);
  EXPECT_EQ(_wtol(L"-99999999999"), INT_MIN);
  EXPECT_EQ(_wtoi(nullptr), 0);
  EXPECT_EQ(_wtoi64(L"9223372036854775807"), INT64_MAX);
  wchar_t* end = nullptr;
  const wchar_t* text = L"0x1Fz";
  EXPECT_EQ(_wcstoui64(text, &end, 16), 0x1Fu);
  EXPECT_EQ(end, text + 4);
  EXPECT_EQ(_wcstoi64(L"-42", nullptr, 10), -42);
}

TEST(CrtString, BoundedCopiesEmptyTheTargetOnFailure) {
  wchar_t buf[4] = L"zz";
  EXPECT_EQ(wcscpy_s(buf, 4, L"abcd"), ERANGE);
  EXPECT_EQ(buf[0], L'\0');
  EXPECT_EQ(wcscpy_s(buf, L"abc"), 0);
  EXPECT_STREQ(buf, L"abc");
  EXPECT_EQ(wcscpy_s(buf, 4, nullptr), EINVAL);
  EXPECT_EQ(buf[0], L'\0');

  EXPECT_EQ(wcsncpy_s(buf, 4, L"abcdef", 2), 0);
  EXPECT_STREQ(buf, L"ab");
  EXPECT_EQ(wcsncpy_s(buf, 4, L"abcdef", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buf, L"abc");
  EXPECT_EQ(wcsncpy_s(buf, 4, L"abcdef", 5), ERANGE);

  wcscpy_s(buf, L"a");
  EXPECT_EQ(wcscat_s(buf, 4, L"bc"), 0);
  EXPECT_STREQ(buf, L"abc");
  EXPECT_EQ(wcscat_s(buf, 4, L"d"), ERANGE);
  EXPECT_EQ(buf[0], L'\0');
  wcscpy_s(buf, L"a");
  EXPECT_EQ(wcsncat_s(buf, 4, L"bcdef", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buf, L"abc");

  char nb[4];
  EXPECT_EQ(strcpy_s(nb, "abcd"), ERANGE);
  EXPECT_EQ(strcpy_s(nb, "ab"), 0);
  EXPECT_EQ(strcat_s(nb, "c"), 0);
  EXPECT_STREQ(nb, "abc");
  EXPECT_EQ(strncpy_s(nb, sizeof nb, "xyz", 1), 0);
  EXPECT_STREQ(nb, "x");
}

TEST(CrtString, CaseAndInPlaceHelpers) {
  wchar_t text[] = L"Mixed \u00e9";
  EXPECT_STREQ(_wcsupr(text), L"MIXED \u00e9");  // the "C" locale: ASCII only
  EXPECT_STREQ(_wcslwr(text), L"mixed \u00e9");
  EXPECT_EQ(_wcsupr_s(text, 3), EINVAL);  // not terminated within the size
  wchar_t ok[] = L"ab";
  EXPECT_EQ(_wcsupr_s(ok), 0);
  EXPECT_STREQ(ok, L"AB");
  EXPECT_STREQ(_wcsrev(ok), L"BA");
  EXPECT_STREQ(_wcsnset(ok, L'x', 1), L"xA");
  EXPECT_STREQ(_wcsset(ok, L'y'), L"yy");
  wchar_t* copy = _wcsdup(L"dup");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, L"dup");
  std::free(copy);
  EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

}  // namespace
