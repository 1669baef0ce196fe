#include <gtest/gtest.h>

#include "plat/strconv.h"

TEST(StrConv, RoundTripsThroughUtf8AndUtf16) {
  const std::wstring text = L"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600 end";
  EXPECT_EQ(plat::FromUtf8(plat::ToUtf8(text)), text);
  EXPECT_EQ(plat::FromUtf16(plat::ToUtf16(text)), text);
  EXPECT_EQ(plat::FromUtf16LeBytes(plat::ToUtf16LeBytes(text)), text);
  EXPECT_EQ(plat::Utf16Length(text), text.size() + 1);  // the emoji takes a surrogate pair
}

TEST(StrConv, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"a\xff" "b", L"a\ufffd" L"b"},
      {"\xc0\xaf", L"\ufffd\ufffd"},          // overlong slash
      {"\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},  // encoded surrogate
      {"\xe6\x97", L"\ufffd\ufffd"},          // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FromUtf8(c.in), c.out);
}
