// Our own printf engine with the Windows run-time's reading of the directives.
// glibc's wide printf reads %s as a narrow string, so nothing wide is handed
// to it; only the digits of a floating-point number come from snprintf.
#include "plat/format.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "win/crt.h"

namespace plat {
namespace {

enum class Size { kNone, kChar, kShort, kLong, kLongLong, kInt32, kPtr, kLongDouble, kWide };

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  Size size = Size::kNone;
};

// The "C" locale, so that the decimal point is always '.'.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

template <typename C>
void AppendRepeat(std::basic_string<C>& out, C c, size_t n) {
  out.append(n, c);
}

// Writes prefix (sign, 0x) and body justified in the field; zeros go between
// the prefix and the body when zero padding applies.
template <typename C, typename Body>
void EmitField(std::basic_string<C>& out, const std::string& prefix, const Body& body, size_t bodyLen,
               const Spec& spec, bool zeroPad) {
  size_t len = prefix.size() + bodyLen;
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > len ? spec.width - len : 0;
  if (!spec.left && !zeroPad) AppendRepeat(out, static_cast<C>(' '), pad);
  for (char p : prefix) out += static_cast<C>(static_cast<unsigned char>(p));
  if (!spec.left && zeroPad) AppendRepeat(out, static_cast<C>('0'), pad);
  body(out);
  if (spec.left) AppendRepeat(out, static_cast<C>(' '), pad);
}

template <typename C>
void EmitAscii(std::basic_string<C>& out, const std::string& prefix, const std::string& body, const Spec& spec,
               bool zeroPad) {
  EmitField(
      out, prefix,
      [&](std::basic_string<C>& o) {
        for (char b : body) o += static_cast<C>(static_cast<unsigned char>(b));
      },
      body.size(), spec, zeroPad);
}

std::string Digits(uint64_t value, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[72];
  int n = 0;
  do {
    buf[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  std::string s;
  while (n > 0) s += buf[--n];
  return s;
}

template <typename S>
size_t BoundedLength(const S* s, int precision) {
  size_t n = 0;
  if (precision < 0) {
    while (s[n] != 0) ++n;
  } else {
    while (n < static_cast<size_t>(precision) && s[n] != 0) ++n;
  }
  return n;
}

// Copies a string argument into the output type. Narrow to wide maps each
// byte to the character of the same value; wide to narrow fails above U+00FF.
// The 0 flag pads strings with zeros too, as the Windows run-time does.
template <typename C, typename S>
bool EmitString(std::basic_string<C>& out, const S* s, size_t n, const Spec& spec) {
  if constexpr (sizeof(C) == 1 && sizeof(S) != 1) {
    for (size_t i = 0; i < n; ++i)
      if (static_cast<uint32_t>(s[i]) > 0xFF) return false;
  }
  EmitField(
      out, std::string(),
      [&](std::basic_string<C>& o) {
        for (size_t i = 0; i < n; ++i) {
          if constexpr (sizeof(S) == 1)
            o += static_cast<C>(static_cast<unsigned char>(s[i]));
          else
            o += static_cast<C>(s[i]);
        }
      },
      n, spec, spec.zero && !spec.left);
  return true;
}

std::string FloatText(double value, char conv, const Spec& spec) {
  bool upper = conv == 'E' || conv == 'F' || conv == 'G' || conv == 'A';
  if (std::isnan(value) || std::isinf(value)) {
    std::string body;
    bool neg = std::signbit(value);
    if (std::isinf(value)) {
      body = "inf";
    } else {
      // The indeterminate value (0/0 and its kin) is a negative quiet NaN
      // with no payload; the run-time names it apart.
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      body = (bits == 0xFFF8000000000000ull) ? "nan(ind)" : "nan";
    }
    if (upper)
      for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return (neg ? "-" : spec.plus ? "+" : spec.space ? " " : "") + body;
  }
  std::string f = "%";
  if (spec.plus) f += '+';
  if (spec.space) f += ' ';
  if (spec.alt) f += '#';
  int precision = spec.precision;
  if (precision < 0 && (conv == 'a' || conv == 'A')) precision = 13;
  if (precision >= 0) f += ".*";
  f += conv;
  locale_t old = uselocale(CLocale());
  int n = precision >= 0 ? std::snprintf(nullptr, 0, f.c_str(), precision, value)
                         : std::snprintf(nullptr, 0, f.c_str(), value);
  std::string s(n > 0 ? n : 0, '\0');
  if (n > 0) {
    if (precision >= 0)
      std::snprintf(s.data(), n + 1, f.c_str(), precision, value);
    else
      std::snprintf(s.data(), n + 1, f.c_str(), value);
  }
  uselocale(old);
  return s;
}

template <typename C>
int FormatImpl(std::basic_string<C>& out, const C* fmt, va_list args) {
  out.clear();
  if (fmt == nullptr) {
    errno = EINVAL;
    return -1;
  }
  auto fail = [&](int err) {
    out.clear();
    errno = err;
    return -1;
  };
  const C* p = fmt;
  while (*p != 0) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += *p++;
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == '-')
        spec.left = true;
      else if (*p == '+')
        spec.plus = true;
      else if (*p == ' ')
        spec.space = true;
      else if (*p == '#')
        spec.alt = true;
      else if (*p == '0')
        spec.zero = true;
      else
        break;
    }
    if (*p == '*') {
      int w = va_arg(args, int);
      if (w < 0) {
        spec.left = true;
        w = w == INT_MIN ? INT_MAX : -w;
      }
      spec.width = w;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        if (spec.width > (INT_MAX - 9) / 10) return fail(EINVAL);
        spec.width = spec.width * 10 + (*p++ - '0');
      }
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int pr = va_arg(args, int);
        spec.precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        spec.precision = 0;
        while (*p >= '0' && *p <= '9') {
          if (spec.precision > (INT_MAX - 9) / 10) return fail(EINVAL);
          spec.precision = spec.precision * 10 + (*p++ - '0');
        }
      }
    }
    switch (*p) {
      case 'h':
        ++p;
        if (*p == 'h') {
          spec.size = Size::kChar;
          ++p;
        } else {
          spec.size = Size::kShort;
        }
        break;
      case 'l':
        ++p;
        if (*p == 'l') {
          spec.size = Size::kLongLong;
          ++p;
        } else {
          spec.size = Size::kLong;
        }
        break;
      case 'w':
        spec.size = Size::kWide;
        ++p;
        break;
      case 'L':
        spec.size = Size::kLongDouble;
        ++p;
        break;
      case 'j':
      case 'z':
      case 't':
        spec.size = Size::kPtr;
        ++p;
        break;
      case 'I':
        ++p;
        if (p[0] == '6' && p[1] == '4') {
          spec.size = Size::kLongLong;
          p += 2;
        } else if (p[0] == '3' && p[1] == '2') {
          spec.size = Size::kInt32;
          p += 2;
        } else {
          spec.size = Size::kPtr;
        }
        break;
      default:
        break;
    }
    C conv = *p;
    if (conv == 0) return fail(EINVAL);
    ++p;
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        bool isSigned = conv == 'd' || conv == 'i';
        uint64_t mag = 0;
        bool neg = false;
        switch (spec.size) {
          case Size::kChar: {
            int v = va_arg(args, int);
            if (isSigned) {
              int64_t s = static_cast<signed char>(v);
              neg = s < 0;
              mag = neg ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
            } else {
              mag = static_cast<unsigned char>(v);
            }
            break;
          }
          case Size::kShort: {
            int v = va_arg(args, int);
            if (isSigned) {
              int64_t s = static_cast<short>(v);
              neg = s < 0;
              mag = neg ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
            } else {
              mag = static_cast<unsigned short>(v);
            }
            break;
          }
          case Size::kLongLong:
          case Size::kPtr:
          case Size::kLongDouble: {
            uint64_t v = va_arg(args, unsigned long long);
            if (isSigned && static_cast<int64_t>(v) < 0) {
              neg = true;
              mag = 0 - v;
            } else {
              mag = v;
            }
            break;
          }
          default: {
            // No prefix, l, w and I32: 32 bits.
            unsigned v = va_arg(args, unsigned);
            if (isSigned && static_cast<int32_t>(v) < 0) {
              neg = true;
              mag = 0 - static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
            } else {
              mag = v;
            }
            break;
          }
        }
        unsigned base = (conv == 'o') ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
        std::string digits = Digits(mag, base, conv == 'X');
        if (spec.precision == 0 && mag == 0) digits.clear();
        if (spec.precision > 0 && static_cast<size_t>(spec.precision) > digits.size())
          digits.insert(0, spec.precision - digits.size(), '0');
        std::string prefix;
        if (isSigned) prefix = neg ? "-" : spec.plus ? "+" : spec.space ? " " : "";
        if (spec.alt && conv == 'o' && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
        if (spec.alt && base == 16 && mag != 0) prefix += conv == 'X' ? "0X" : "0x";
        EmitAscii(out, prefix, digits, spec, spec.zero && !spec.left && spec.precision < 0);
        break;
      }
      case 'p': {
        void* v = va_arg(args, void*);
        std::string digits = Digits(reinterpret_cast<uintptr_t>(v), 16, true);
        digits.insert(0, 2 * sizeof(void*) - digits.size(), '0');
        EmitAscii(out, std::string(), digits, spec, false);
        break;
      }
      case 'c':
      case 'C': {
        int v = va_arg(args, int);
        // Which kind of character the argument is: the format's own kind for
        // %c, the other one for %C, narrow for h and wide for l and w.
        bool argWide = (conv == 'c') == (sizeof(C) != 1);
        if (spec.size == Size::kShort) argWide = false;
        if (spec.size == Size::kLong || spec.size == Size::kWide) argWide = true;
        if (argWide) {
          wchar_t ch = static_cast<wchar_t>(v);
          if (!EmitString(out, &ch, 1, spec)) return fail(EILSEQ);
        } else {
          char ch = static_cast<char>(v);
          EmitString(out, &ch, 1, spec);
        }
        break;
      }
      case 's':
      case 'S': {
        bool argWide = (conv == 's') == (sizeof(C) != 1);
        if (spec.size == Size::kShort) argWide = false;
        if (spec.size == Size::kLong || spec.size == Size::kWide) argWide = true;
        if (argWide) {
          const wchar_t* s = va_arg(args, const wchar_t*);
          if (s == nullptr) s = L"(null)";
          if (!EmitString(out, s, BoundedLength(s, spec.precision), spec)) return fail(EILSEQ);
        } else {
          const char* s = va_arg(args, const char*);
          if (s == nullptr) s = "(null)";
          EmitString(out, s, BoundedLength(s, spec.precision), spec);
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        // long double is double on Windows.
        double v = va_arg(args, double);
        std::string text = FloatText(v, static_cast<char>(conv), spec);
        bool finite = std::isfinite(v);
        // The sign (or the space for it) stays ahead of any zero padding.
        std::string prefix;
        if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
          prefix = text.substr(0, 1);
          text.erase(0, 1);
        }
        if (finite && text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
          prefix += text.substr(0, 2);
          text.erase(0, 2);
        }
        EmitAscii(out, prefix, text, spec, finite && spec.zero && !spec.left);
        break;
      }
      case 'n':
        // Writing through a pointer from the format is refused, as the
        // Windows run-time does by default.
        return fail(EINVAL);
      default:
        return fail(EINVAL);
    }
  }
  if (out.size() > static_cast<size_t>(INT_MAX)) return fail(ERANGE);
  return static_cast<int>(out.size());
}

}  // namespace

int FormatW(std::wstring& out, const wchar_t* format, va_list args) { return FormatImpl(out, format, args); }

int FormatA(std::string& out, const char* format, va_list args) { return FormatImpl(out, format, args); }

}  // namespace plat

namespace {

// The counted forms: -1 when cut, no terminator then.
template <typename C>
int CountedPrint(C* buffer, size_t count, const C* format, va_list args) {
  if (format == nullptr || (buffer == nullptr && count != 0)) {
    errno = EINVAL;
    return -1;
  }
  std::basic_string<C> text;
  int n = plat::FormatImpl(text, format, args);
  if (n < 0) return -1;
  if (buffer == nullptr) return n;  // the length query
  size_t len = text.size();
  if (len > count) {
    std::memcpy(buffer, text.data(), count * sizeof(C));
    return -1;
  }
  std::memcpy(buffer, text.data(), len * sizeof(C));
  if (len < count) buffer[len] = 0;
  return n;
}

// The _s forms: an empty buffer and -1 (ERANGE) when the text does not fit.
template <typename C>
int SecurePrint(C* buffer, size_t size, const C* format, va_list args) {
  if (buffer == nullptr || size == 0 || format == nullptr) {
    if (buffer != nullptr && size != 0) buffer[0] = 0;
    errno = EINVAL;
    return -1;
  }
  std::basic_string<C> text;
  int n = plat::FormatImpl(text, format, args);
  if (n < 0) {
    buffer[0] = 0;
    return -1;
  }
  if (text.size() >= size) {
    buffer[0] = 0;
    errno = ERANGE;
    return -1;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(C));
  buffer[text.size()] = 0;
  return n;
}

// The unbounded legacy form.
template <typename C>
int UnboundedPrint(C* buffer, const C* format, va_list args) {
  if (buffer == nullptr || format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::basic_string<C> text;
  int n = plat::FormatImpl(text, format, args);
  if (n < 0) return -1;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(C));
  return n;
}

template <typename C>
int CountOnly(const C* format, va_list args) {
  std::basic_string<C> text;
  return plat::FormatImpl(text, format, args);
}

}  // namespace

extern "C" {

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  return CountedPrint(buffer, count, format, args);
}

int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = CountedPrint(buffer, count, format, args);
  va_end(args);
  return r;
}

int vswprintf_s(wchar_t* buffer, size_t sizeInWords, const wchar_t* format, va_list args) {
  return SecurePrint(buffer, sizeInWords, format, args);
}

int swprintf_s(wchar_t* buffer, size_t sizeInWords, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = SecurePrint(buffer, sizeInWords, format, args);
  va_end(args);
  return r;
}

int _vswprintf(wchar_t* buffer, const wchar_t* format, va_list args) { return UnboundedPrint(buffer, format, args); }

int _swprintf(wchar_t* buffer, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = UnboundedPrint(buffer, format, args);
  va_end(args);
  return r;
}

int _vscwprintf(const wchar_t* format, va_list args) { return CountOnly(format, args); }

int _scwprintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = CountOnly(format, args);
  va_end(args);
  return r;
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return CountedPrint(buffer, count, format, args);
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = CountedPrint(buffer, count, format, args);
  va_end(args);
  return r;
}

int vsprintf_s(char* buffer, size_t sizeInBytes, const char* format, va_list args) {
  return SecurePrint(buffer, sizeInBytes, format, args);
}

int sprintf_s(char* buffer, size_t sizeInBytes, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = SecurePrint(buffer, sizeInBytes, format, args);
  va_end(args);
  return r;
}

int _vscprintf(const char* format, va_list args) { return CountOnly(format, args); }

int _scprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = CountOnly(format, args);
  va_end(args);
  return r;
}

}  // extern "C"

int plat_swprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  if (buffer == nullptr || count == 0 || format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  va_list args;
  va_start(args, format);
  std::wstring text;
  int n = plat::FormatW(text, format, args);
  va_end(args);
  if (n < 0) {
    buffer[0] = 0;
    return -1;
  }
  if (text.size() >= count) {
    std::wmemcpy(buffer, text.data(), count - 1);
    buffer[count - 1] = 0;
    errno = ERANGE;
    return -1;
  }
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return n;
}

int plat_swprintf(wchar_t* buffer, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = UnboundedPrint(buffer, format, args);
  va_end(args);
  return r;
}
