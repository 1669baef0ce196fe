#include <gtest/gtest.h>

#include <string>

#include "toolbox/zarith_string.h"

namespace {

long Refs(const IZarithStringW& s) { return s.GetConstCOWHandle().Get()->GetRefCount(); }

template <typename S>
class ZarithStringKinds : public ::testing::Test {};
using Kinds = ::testing::Types<MfcZarithString, CharPtrZarithString>;
TYPED_TEST_SUITE(ZarithStringKinds, Kinds);

TYPED_TEST(ZarithStringKinds, CopyOnWrite) {
  TypeParam a(L"original");
  TypeParam b(a);
  EXPECT_EQ(Refs(a), 2);
  b.append(L"!");
  EXPECT_STREQ(a.c_str(), L"original");
  EXPECT_STREQ(b.c_str(), L"original!");
  EXPECT_EQ(Refs(a), 1);
  // A part never shares.
  TypeParam part(a, 1, 3);
  EXPECT_EQ(Refs(a), 1);
  EXPECT_STREQ(part.c_str(), L"rig");
}

TYPED_TEST(ZarithStringKinds, AssignRanges) {
  TypeParam s;
  EXPECT_STREQ(s.c_str(), L"");  // never null
  EXPECT_EQ(s.assign(L"abc", 3, -1), 0);
  EXPECT_STREQ(s.c_str(), L"");
  EXPECT_THROW(s.assign(L"abc", 4, -1), ZarithOutOfRange);
  s.assign(L"keep");
  EXPECT_THROW(s.append(L"abc", 1, 5), ZarithOutOfRange);
  EXPECT_STREQ(s.c_str(), L"keep");
  EXPECT_EQ(s.append(L"abcdef", 2, 2), 6);
  EXPECT_STREQ(s.c_str(), L"keepcd");
  s.assign(L'z', 3);
  EXPECT_STREQ(s.c_str(), L"zzz");
}

TYPED_TEST(ZarithStringKinds, FormatGrowsByTheHint) {
  TypeParam s(L"old contents");
  std::wstring s63(63, L'a'), s64(64, L'b'), s200(200, L'c');
  EXPECT_EQ(s.Format(L"%s", s63.c_str()), 63);
  EXPECT_EQ(std::wstring(s.c_str()), s63);
  EXPECT_EQ(s.Format(L"%s", s64.c_str()), 64);
  EXPECT_EQ(std::wstring(s.c_str()), s64);
  EXPECT_EQ(s.Format(L"%d-%s", 5, s200.c_str()), 202);
  EXPECT_EQ(std::wstring(s.c_str()), L"5-" + s200);
  EXPECT_EQ(s.Format(L"%hs %I64u", "n", 18446744073709551615ULL), 22);
  EXPECT_STREQ(s.c_str(), L"n 18446744073709551615");
}

TYPED_TEST(ZarithStringKinds, AppendingItselfIsSafe) {
  TypeParam s(L"ab");
  for (int i = 0; i < 5; ++i) s.append(s);
  EXPECT_EQ(s.length(), 64);
  s.assign(s.c_str() + 60, 0, -1);
  EXPECT_STREQ(s.c_str(), L"abab");
}

TEST(ZarithString, MixedKinds) {
  MfcZarithString mfc(L"from mfc");
  CharPtrZarithString raw(L"raw");
  // Assigning into a string that holds a buffer of the other kind copies.
  raw.assign(mfc);
  EXPECT_STREQ(raw.c_str(), L"from mfc");
  EXPECT_EQ(Refs(mfc), 1);
  EXPECT_NE(raw.GetConstCOWHandle().Get(), mfc.GetConstCOWHandle().Get());
  // Constructing from a whole string shares its buffer whatever its kind.
  CharPtrZarithString shared(mfc);
  EXPECT_EQ(shared.GetConstCOWHandle().Get(), mfc.GetConstCOWHandle().Get());
  EXPECT_EQ(Refs(mfc), 2);
  EXPECT_THROW(raw.GetCOWHandle().Assign(mfc.GetConstCOWHandle()), ZarithMismatchedCOWs);
}

TEST(ZarithString, FactoriesMakeTheSameKind) {
  MfcZarithString mfc(L"hello world");
  std::unique_ptr<IZarithStringW> part(mfc.CreateFromString(mfc, 6, -1));
  EXPECT_STREQ(part->c_str(), L"world");
  std::unique_ptr<IZarithStringW> filled(mfc.CreateFilled(L'x', 4));
  EXPECT_STREQ(filled->c_str(), L"xxxx");
  EXPECT_NE(dynamic_cast<MfcZarithStringCOW*>(filled->GetConstCOWHandle().Get()), nullptr);
}

}  // namespace
