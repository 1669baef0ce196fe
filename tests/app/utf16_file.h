// Files the shell writes as UTF-16LE (its log), read back as UTF-8 text.
#pragma once

#include <string>

#include "plat/strconv.h"
#include "support/machine_test.h"

namespace tests {

inline std::string ReadUtf16File(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::wstring text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(
        static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  return plat::ToUtf8(text);
}

}  // namespace tests
