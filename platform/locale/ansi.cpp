#include "ansi.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "plat/machine.h"

namespace plat::ansi {
namespace {

std::string IconvName(UINT cp) {
  switch (cp) {
    case 65001:
      return "UTF-8";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    case 1200:
      return "UTF-16LE";
    default:
      return "CP" + std::to_string(cp);
  }
}

// Converts with iconv; an unconvertible unit is replaced and skipped.
std::string Convert(const char* in, size_t inBytes, const std::string& from, const std::string& to, size_t unit,
                    std::string_view replacement) {
  std::string out;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Unknown code page: keep 7-bit text, replace the rest.
    return {};
  }
  char* src = const_cast<char*>(in);
  size_t left = inBytes;
  char buffer[1024];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: replace one unit and go on.
      out.append(replacement);
      size_t skip = left < unit ? left : unit;
      src += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buffer;
  size_t room = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buffer, static_cast<size_t>(dst - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace

UINT Resolve(UINT codePage) {
  if (codePage == 0 || codePage == 3) return Machine().ansiCodePage;  // CP_ACP, CP_THREAD_ACP
  if (codePage == 1) return Machine().oemCodePage;                   // CP_OEMCP
  return codePage;
}

std::string FromWide(std::wstring_view text, UINT codePage) {
  UINT cp = Resolve(codePage);
  std::string out = Convert(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t), "WCHAR_T",
                            IconvName(cp), sizeof(wchar_t), "?");
  if (out.empty() && !text.empty()) {
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

std::wstring ToWide(std::string_view text, UINT codePage) {
  UINT cp = Resolve(codePage);
  std::string bytes = Convert(text.data(), text.size(), IconvName(cp), "WCHAR_T", 1, std::string_view("\xFD\xFF\0\0", 4));
  std::wstring out;
  if (bytes.empty() && !text.empty()) {
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'\xFFFD');
    return out;
  }
  out.resize(bytes.size() / sizeof(wchar_t));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(wchar_t));
  return out;
}

}  // namespace plat::ansi
