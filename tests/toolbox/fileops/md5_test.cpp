#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "toolbox/md5.h"

namespace {

using namespace OstraToolbox;

std::wstring Hex(const std::string& data, size_t chunk) {
  Md5Context md5;
  for (size_t at = 0; at < data.size(); at += chunk) md5.Update(data.data() + at, std::min(chunk, data.size() - at));
  Md5Digest digest;
  md5.Final(digest);
  std::wstring hex;
  Md5ToHex(digest, hex);
  return hex;
}

TEST(Md5, MatchesTheRfc1321Vectors) {
  const struct {
    const char* text;
    const wchar_t* hex;
  } vectors[] = {
      {"", L"d41d8cd98f00b204e9800998ecf8427e"},
      {"a", L"0cc175b9c0f1b6a831c399e269772661"},
      {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       L"57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) {
    // Whole, and fed in uneven pieces across block edges.
    EXPECT_EQ(Hex(v.text, 1 << 20), v.hex) << v.text;
    EXPECT_EQ(Hex(v.text, 7), v.hex) << v.text;
  }
}

TEST(Md5, Base64IsTheStandardEncoding) {
  Md5Context md5;
  Md5Digest digest;
  md5.Final(digest);
  std::wstring text = L"stale";
  Md5ToBase64(digest, text);
  // RFC 4648 Base64 of d41d8cd98f00b204e9800998ecf8427e.
  EXPECT_EQ(text, L"1B2M2Y8AsgTpgAmY7PhCfg==");
  Md5Context abc;
  abc.Update("abc", 3);
  abc.Final(digest);
  Md5ToBase64(digest, text);
  EXPECT_EQ(text, L"kAFQmDzST7DWlj99KOF/cg==");
}

}  // namespace
