#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "windows.h"

namespace {

TEST(Scan, ConversionsFollowWindowsRules) {
  int i = 0;
  unsigned x = 0;
  wchar_t word[16] = {};
  EXPECT_EQ(swscanf(L"  42 abc 0x1F", L"%d %s %x", &i, word, &x), 3);
  EXPECT_EQ(i, 42);
  EXPECT_STREQ(word, L"abc");
  EXPECT_EQ(x, 0x1Fu);

  uint64_t big = 0;
  EXPECT_EQ(swscanf(L"18446744073709551615", L"%I64u", &big), 1);
  EXPECT_EQ(big, UINT64_MAX);

  // "l" is 32 bits, and a value too large for it wraps.
  uint32_t dw[2] = {0, 0};
  EXPECT_EQ(swscanf(L"4000000000 4294967297", L"%lu %lu", &dw[0], &dw[1]), 2);
  EXPECT_EQ(dw[0], 4000000000u);
  EXPECT_EQ(dw[1], 1u);
  EXPECT_EQ(swscanf(L"-5", L"%u", &x), 1);
  EXPECT_EQ(x, 4294967291u);

  // %s is wide in a wide format; %hs and %S store narrow text; %c is wide.
  char narrow[8] = {};
  char upper[8] = {};
  wchar_t wc = 0;
  char nc = 0;
  EXPECT_EQ(swscanf(L"one two xy", L"%hs %S %c%hc", narrow, upper, &wc, &nc), 4);
  EXPECT_STREQ(narrow, "one");
  EXPECT_STREQ(upper, "two");
  EXPECT_EQ(wc, L'x');
  EXPECT_EQ(nc, 'y');

  wchar_t key[16] = {};
  wchar_t value[16] = {};
  EXPECT_EQ(swscanf(L"name=Some Value,rest", L"%[a-z]=%[^,]", key, value), 2);
  EXPECT_STREQ(key, L"name");
  EXPECT_STREQ(value, L"Some Value");

  float f = 0;
  double d = 0;
  EXPECT_EQ(swscanf(L"3.5 -2.25e1", L"%f %lf", &f, &d), 2);
  EXPECT_EQ(f, 3.5f);
  EXPECT_EQ(d, -22.5);
}

TEST(Scan, CountsAndEndOfInput) {
  int i = 0;
  EXPECT_EQ(swscanf(L"", L"%d", &i), EOF);
  EXPECT_EQ(swscanf(L"   ", L"%d", &i), EOF);
  EXPECT_EQ(swscanf(L"abc", L"%d", &i), 0);
  EXPECT_EQ(swscanf(L"12abc", L"%d", &i), 1);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(swscanf(L"7", L"%d %d", &i, &i), 1);
  EXPECT_EQ(swscanf(nullptr, L"%d", &i), -1);

  // Suppressed fields are read but not counted; %n gives the position.
  int end = -1;
  EXPECT_EQ(swscanf(L"[12:34:56] Title", L"%*[^0-9]%*d%*[^0-9]%*d%*[^0-9]%*d%*1s%n", &end), 0);
  EXPECT_EQ(end, 10);
}

}  // namespace
