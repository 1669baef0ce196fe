#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "plat/machine.h"
#include "plat/strconv.h"

namespace plat::machine_internal {
namespace {

locale_t UpcaseLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

std::string IconvName(UINT codePage) {
  switch (codePage) {
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 936: return "GBK";
    case 950: return "BIG5";
    default: return "CP" + std::to_string(codePage);
  }
}

}  // namespace

wchar_t Upper(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  locale_t loc = UpcaseLocale();
  if (!loc) return c;
  return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc));
}

std::wstring Upper(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = Upper(c);
  return out;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::mutex& EnvLock() {
  static std::mutex m;
  return m;
}

std::string GetEnvLocked(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string AnsiFromWide(std::wstring_view text) {
  const UINT cp = Machine().ansiCodePage;
  if (cp == 65001) return ToUtf8(text);
  std::string out;
  iconv_t cd = iconv_open(IconvName(cp).c_str(), "WCHAR_T");
  for (wchar_t c : text) {
    if (c < 0x80 || cd == reinterpret_cast<iconv_t>(-1)) {
      out += c < 0x80 ? static_cast<char>(c) : '?';
      continue;
    }
    char in[sizeof(wchar_t)];
    std::memcpy(in, &c, sizeof c);
    char buf[8];
    char* ip = in;
    char* op = buf;
    size_t il = sizeof in, ol = sizeof buf;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      out += '?';
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      out.append(buf, op);
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return out;
}

std::wstring WideFromAnsi(std::string_view text) {
  const UINT cp = Machine().ansiCodePage;
  if (cp == 65001) return FromUtf8(text);
  std::wstring out;
  iconv_t cd = iconv_open("WCHAR_T", IconvName(cp).c_str());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || cd == reinterpret_cast<iconv_t>(-1)) {
      out += b < 0x80 ? static_cast<wchar_t>(b) : L'?';
      ++i;
      continue;
    }
    // Lead bytes of double-byte code pages take the next byte along.
    bool done = false;
    for (size_t len = 1; len <= 2 && i + len <= text.size() && !done; ++len) {
      char in[2];
      std::memcpy(in, text.data() + i, len);
      wchar_t w = 0;
      char* ip = in;
      char* op = reinterpret_cast<char*>(&w);
      size_t il = len, ol = sizeof w;
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 && ol == 0) {
        out += w;
        i += len;
        done = true;
      }
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (!done) {
      out += L'?';
      ++i;
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return out;
}

}  // namespace plat::machine_internal
