// The ANSI forms of the module functions use the machine's ANSI code page.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "internal.h"
#include "plat/machine.h"

namespace plat::mod {
namespace {

std::string CodePageName() {
  UINT cp = plat::Machine().ansiCodePage;
  return cp == 65001 ? std::string("UTF-8") : "CP" + std::to_string(cp);
}

// Converts with iconv; a character the target can't hold becomes the
// replacement given, as Windows' default character does.
std::string Convert(const char* to, const char* from, const char* data, size_t size, const std::string& replacement,
                    size_t unit) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out;
  char buf[256];
  char* in = const_cast<char*>(data);
  size_t left = size;
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t rc = iconv(cd, &in, &left, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // Unconvertible or cut short: replace one input unit and go on.
      out += replacement;
      size_t skip = std::min(unit, left);
      in += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string WideToAnsi(std::wstring_view text) {
  return Convert(CodePageName().c_str(), "WCHAR_T", reinterpret_cast<const char*>(text.data()),
                 text.size() * sizeof(wchar_t), "?", sizeof(wchar_t));
}

std::wstring AnsiToWide(std::string_view text) {
  wchar_t replacement = 0xFFFD;
  std::string bytes = Convert("WCHAR_T", CodePageName().c_str(), text.data(), text.size(),
                              std::string(reinterpret_cast<const char*>(&replacement), sizeof replacement), 1);
  std::wstring out(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(wchar_t));
  return out;
}

}  // namespace plat::mod
