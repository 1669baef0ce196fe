/*
 * Checks the wide string class where its buffer handling matters most: sharing and separating
 * copies, writing through a raw pointer, formatting, and appending or assigning from its own text.
 * Each test builds its own strings, so they can run in any order. Wrong lengths are expected to
 * arrive as exceptions thrown by pointer, which a small helper catches and deletes.
 */
#include "afx/cstring.h"

#include <gtest/gtest.h>

namespace {

template <typename F>
void ExpectInvalidArg(F&& f) {
  try {
    f();
    ADD_FAILURE() << "no invalid-argument error";
  } catch (CInvalidArgException* e) {
    e->Delete();
  }
}

TEST(CStringW, CopiesShareUntilOneWrites) {
  CStringW a(L"hello");
  CStringW b(a);
  EXPECT_TRUE(a.SharesBufferWith(b));
  EXPECT_EQ(a.GetRefCount(), 2);
  // Writing gives b a buffer of its own first, so a keeps its text and its count falls from 2 to
  // 1.
  b.SetAt(0, L'J');
  EXPECT_FALSE(a.SharesBufferWith(b));
  EXPECT_STREQ(a, L"hello");
  EXPECT_STREQ(b, L"Jello");
  EXPECT_EQ(a.GetRefCount(), 1);
}

TEST(CStringW, GetBufferAndReleaseBuffer) {
  CStringW s;
  wchar_t* p = s.GetBuffer(10);
  EXPECT_GE(s.GetAllocLength(), 10);
  wcscpy(p, L"abc");
  // Without a length the text is measured up to its terminator, which wcscpy has written.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 3);
  p = s.GetBuffer(20);
  p[5] = 0;
  s.ReleaseBuffer(2);
  EXPECT_STREQ(s, L"ab");
  // A length beyond the room or below -1 is the class library's invalid argument.
  ExpectInvalidArg([&] {
    s.GetBuffer(4);
    s.ReleaseBuffer(s.GetAllocLength() + 1);
  });
  ExpectInvalidArg([&] { s.ReleaseBuffer(-2); });
}

TEST(CStringW, FormatUsesMicrosoftRules) {
  CStringW s;
  s.Format(L"%s|%hs|%I64u|%d", L"wide", "narrow", 12345678901234ULL, -7);
  EXPECT_STREQ(s, L"wide|narrow|12345678901234|-7");
  s.AppendFormat(L"+%04X", 255u);
  EXPECT_STREQ(s, L"wide|narrow|12345678901234|-7+00FF");
  std::wstring big(1000, L'x');
  s.Format(L"%s", big.c_str());
  EXPECT_EQ(s.GetLength(), 1000);
}

TEST(CStringW, AppendingItselfIsSafe) {
  CStringW s(L"abc");
  // Each round doubles the length, so six give 3 * 64 = 192. The source is the very buffer being
  // grown.
  for (int i = 0; i < 6; ++i) s += s;
  EXPECT_EQ(s.GetLength(), 3 * 64);
  s.SetString(s.GetString() + 1, 2);
  EXPECT_STREQ(s, L"bc");
}

TEST(CStringW, EditingOperations) {
  CStringW s(L"  Alpha,Beta;;Gamma  ");
  s.Trim();
  EXPECT_STREQ(s, L"Alpha,Beta;;Gamma");
  int pos = 0;
  std::vector<std::wstring> tokens;
  // A position of -1 ends the loop. Runs of separators are skipped, so ";;" gives no empty token.
  for (CStringW t = s.Tokenize(L",;", pos); pos != -1; t = s.Tokenize(L",;", pos)) tokens.push_back(t.GetString());
  EXPECT_EQ(tokens, (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
  EXPECT_EQ(s.Replace(L";;", L"-"), 1);
  EXPECT_STREQ(s, L"Alpha,Beta-Gamma");
  EXPECT_STREQ(s.Mid(6, 4), L"Beta");
  EXPECT_STREQ(s.Right(5), L"Gamma");
  EXPECT_EQ(s.ReverseFind(L'a'), 15);
  EXPECT_EQ(CStringW(L"abc").CompareNoCase(L"ABD"), -1);
  s.MakeUpper();
  EXPECT_STREQ(s, L"ALPHA,BETA-GAMMA");
}

}  // namespace
