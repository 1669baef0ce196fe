#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "plat/format.h"
#include "windows.h"

namespace {

std::wstring W(const wchar_t* format, ...) {
  wchar_t buf[256];
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buf, 256, format, args);
  va_end(args);
  return n < 0 ? L"<fail>" : std::wstring(buf, n);
}

std::string A(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(buf, 256, format, args);
  va_end(args);
  return n < 0 ? "<fail>" : std::string(buf, n);
}

TEST(Format, WideDirectivesHaveWindowsMeaning) {
  struct Case {
    std::wstring got;
    const wchar_t* want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {W(L"%s|%hs|%S|%ls|%ws", L"wide", "narrow", "upper-S", L"ls", L"ws"), L"wide|narrow|upper-S|ls|ws"},
      {W(L"%I64u|%I64d|%llu", UINT64_MAX, INT64_MIN, 12345678901ull),
       L"18446744073709551615|-9223372036854775808|12345678901"},
      {W(L"%lu|%ld|%lx|%I32d", 4000000000u, -1, 0xFFFFFFFFu, -7), L"4000000000|-1|ffffffff|-7"},
      {W(L"%d %i %u", -42, 7, 3000000000u), L"-42 7 3000000000"},
      {W(L"%5.2f|%-8s|%08X", 3.14159, L"ab", 0xBEEFu), L" 3.14|ab      |0000BEEF"},
      {W(L"%#x %#X %#o %+d % d %x", 255, 255, 8, 5, 5, 0), L"0xff 0XFF 010 +5  5 0"},
      {W(L"%c%hc%C%lc%wc", L'W', 'n', 'N', L'l', L'w'), L"WnNlw"},
      {W(L"%p", reinterpret_cast<void*>(0x1234)), L"0000000000001234"},
      {W(L"%.3s|%*d|%-*d|%.*d", L"abcdef", 4, 7, 3, 1, 3, 5), L"abc|   7|1  |005"},
      {W(L"%hd|%hu|%hhd", 70000, 70000, 300), L"4464|4464|44"},
      {W(L"%zu|%Iu|%jd", size_t{1} << 40, size_t{5}, intmax_t{-3}), L"1099511627776|5|-3"},
      {W(L"%e|%g|%E|%G", 12345.678, 0.0001, 1.5, 1e-10), L"1.234568e+04|0.0001|1.500000E+00|1E-10"},
      {W(L"%a|%.1f|%010.3f|%+.0f", 1.0, 0.05, -2.5, 2.0), L"0x1.0000000000000p+0|0.1|-00002.500|+2"},
      {W(L"%f|%f|%F|%f", INFINITY, nan, -INFINITY, -nan), L"inf|nan|-INF|-nan(ind)"},
      {W(L"%s|%hs", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)), L"(null)|(null)"},
      {W(L"100%% %05s %-3c|", L"ab", L'x'), L"100% 000ab x  |"},
      {W(L"%s", L"\U0001F600\u00e9"), L"\U0001F600\u00e9"},
      {W(L"%hs", "\xe9"), L"\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, NarrowDirectivesHaveWindowsMeaning) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {A("%s|%hs|%S|%ls|%ws", "n", "hs", L"S", L"ls", L"ws"), "n|hs|S|ls|ws"},
      {A("%I64u|%lu|%5.2f|%-8s|%08X", 18446744073709551615ull, 4000000000u, 2.718, "ab", 0xC0DEu),
       "18446744073709551615|4000000000| 2.72|ab      |0000C0DE"},
      {A("%c%hc%C%lc", 'a', 'b', L'c', L'd'), "abcd"},
      {A("%d|%p", -5, static_cast<void*>(nullptr)), "-5|0000000000000000"},
      // A wide character above U+00FF has no narrow form in the "C" locale.
      {A("%ls", L"\u263a"), "<fail>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, CountedFormsReturnMinusOneWhenCutWithoutTerminator) {
  wchar_t buf[8];
  std::wmemset(buf, L'#', 8);
  EXPECT_EQ(_snwprintf(buf, 5, L"%s", L"abcdef"), -1);
  EXPECT_EQ(std::wstring(buf, 6), L"abcde#");

  std::wmemset(buf, L'#', 8);
  EXPECT_EQ(_snwprintf(buf, 3, L"%d", 123), 3);  // exactly full: no terminator
  EXPECT_EQ(std::wstring(buf, 4), L"123#");

  EXPECT_EQ(_snwprintf(buf, 8, L"%d", 12), 2);
  EXPECT_STREQ(buf, L"12");
  EXPECT_EQ(_snwprintf(nullptr, 0, L"%d", 12345), 5);

  char nb[4];
  std::memset(nb, '#', 4);
  EXPECT_EQ(_snprintf(nb, 3, "%s", "abcd"), -1);
  EXPECT_EQ(std::string(nb, 4), "abc#");
  EXPECT_EQ(_scwprintf(L"%s-%d", L"abc", 42), 6);
  EXPECT_EQ(_scprintf("%s-%d", "abc", 42), 6);
}

TEST(Format, SecureFormsEmptyTheBufferWhenTooSmall) {
  wchar_t buf[4] = L"zzz";
  errno = 0;
  EXPECT_EQ(swprintf_s(buf, 4, L"%s", L"abcd"), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(buf[0], L'\0');
  EXPECT_EQ(swprintf_s(buf, L"%s", L"abc"), 3);  // size from the array
  EXPECT_STREQ(buf, L"abc");

  char nb[4];
  EXPECT_EQ(sprintf_s(nb, sizeof nb, "%d", 12345), -1);
  EXPECT_EQ(nb[0], '\0');
  EXPECT_EQ(sprintf_s(nb, "%d", 123), 3);
  EXPECT_STREQ(nb, "123");

  // The standard counted swprintf terminates what it cut.
  EXPECT_EQ(swprintf(buf, 4, L"%s", L"abcdef"), -1);
  EXPECT_STREQ(buf, L"abc");
  wchar_t big[32];
  EXPECT_EQ(_swprintf(big, L"%s=%hs", L"k", "v"), 3);
  EXPECT_STREQ(big, L"k=v");
  EXPECT_EQ(_stprintf(big, L"%u", 7u), 1);
}

TEST(Format, BadFormatsAndPercentNAreRefused) {
  wchar_t buf[16];
  int n = 0;
  for (const wchar_t* f : {L"abc%n", L"%y", L"50%", L"%5"}) {
    errno = 0;
    EXPECT_EQ(_snwprintf(buf, 16, f, &n), -1) << f;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(n, 0);
  EXPECT_EQ(_snwprintf(buf, 16, nullptr), -1);
  EXPECT_EQ(swprintf_s(nullptr, 16, L"x"), -1);
}

int Engine(std::wstring& out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = plat::FormatW(out, format, args);
  va_end(args);
  return n;
}

TEST(Format, EngineReplacesTheText) {
  std::wstring out = L"old";
  EXPECT_EQ(Engine(out, L"%s %d", L"new", 5), 5);
  EXPECT_EQ(out, L"new 5");
  EXPECT_EQ(Engine(out, L"%q"), -1);
  EXPECT_TRUE(out.empty());
  std::wstring longer(1000, L'x');
  EXPECT_EQ(Engine(out, L"%s", longer.c_str()), 1000);
}

}  // namespace
