// swscanf with the Windows run-time's rules: %s, %c and %[ store wide text in
// a wide format (narrow with h or %S/%C), "l" integers are 32 bits, I64 and
// ll 64 bits, integers that overflow wrap, %n stores the characters read.
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "win/crt.h"

namespace {

enum class Size { kNone, kChar, kShort, kLong, kLongLong, kInt32, kPtr, kLongDouble, kWide };

bool IsSpace(wchar_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

int DigitValue(wchar_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// A scan set from the format ("%[abc]", "%[^0-9]"); p points after '['.
struct ScanSet {
  bool negate = false;
  std::wstring items;  // pairs of (low, high)
  bool Contains(wchar_t c) const {
    bool found = false;
    for (size_t i = 0; i + 1 < items.size(); i += 2)
      if (c >= items[i] && c <= items[i + 1]) found = true;
    return found != negate;
  }
};

const wchar_t* ParseScanSet(const wchar_t* p, ScanSet& set) {
  if (*p == '^') {
    set.negate = true;
    ++p;
  }
  bool first = true;
  while (*p != 0 && (*p != ']' || first)) {
    wchar_t lo = *p++;
    wchar_t hi = lo;
    if (*p == '-' && p[1] != ']' && p[1] != 0) {
      hi = p[1];
      p += 2;
      if (hi < lo) std::swap(lo, hi);
    }
    set.items += lo;
    set.items += hi;
    first = false;
  }
  return *p == ']' ? p + 1 : nullptr;
}

}  // namespace

extern "C" int plat_vswscanf(const wchar_t* input, const wchar_t* format, va_list args) {
  if (input == nullptr || format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const wchar_t* in = input;
  size_t pos = 0;
  int assigned = 0;
  int conversions = 0;
  // Input ran out before a conversion completed: EOF when none had.
  auto inputFailure = [&]() { return conversions == 0 ? -1 : assigned; };

  const wchar_t* p = format;
  while (*p != 0) {
    if (IsSpace(*p)) {
      while (IsSpace(*p)) ++p;
      while (IsSpace(in[pos])) ++pos;
      continue;
    }
    if (*p != '%') {
      if (in[pos] == 0) return inputFailure();
      if (in[pos] != *p) return assigned;
      ++pos;
      ++p;
      continue;
    }
    ++p;
    if (*p == '%') {
      while (IsSpace(in[pos])) ++pos;
      if (in[pos] == 0) return inputFailure();
      if (in[pos] != '%') return assigned;
      ++pos;
      ++p;
      continue;
    }
    bool suppress = false;
    if (*p == '*') {
      suppress = true;
      ++p;
    }
    size_t width = 0;
    while (*p >= '0' && *p <= '9') {
      if (width < 100000000) width = width * 10 + (*p - '0');
      ++p;
    }
    Size size = Size::kNone;
    switch (*p) {
      case 'h':
        ++p;
        if (*p == 'h') {
          size = Size::kChar;
          ++p;
        } else {
          size = Size::kShort;
        }
        break;
      case 'l':
        ++p;
        if (*p == 'l') {
          size = Size::kLongLong;
          ++p;
        } else {
          size = Size::kLong;
        }
        break;
      case 'w':
        size = Size::kWide;
        ++p;
        break;
      case 'L':
        size = Size::kLongDouble;
        ++p;
        break;
      case 'j':
      case 'z':
      case 't':
        size = Size::kPtr;
        ++p;
        break;
      case 'I':
        ++p;
        if (p[0] == '6' && p[1] == '4') {
          size = Size::kLongLong;
          p += 2;
        } else if (p[0] == '3' && p[1] == '2') {
          size = Size::kInt32;
          p += 2;
        } else {
          size = Size::kPtr;
        }
        break;
      default:
        break;
    }
    wchar_t conv = *p;
    if (conv == 0) return assigned;
    ++p;
    size_t limit = width == 0 ? SIZE_MAX : width;

    if (conv == 'n') {
      if (!suppress) {
        switch (size) {
          case Size::kChar:
            *va_arg(args, signed char*) = static_cast<signed char>(pos);
            break;
          case Size::kShort:
            *va_arg(args, short*) = static_cast<short>(pos);
            break;
          case Size::kLongLong:
          case Size::kPtr:
            *va_arg(args, int64_t*) = static_cast<int64_t>(pos);
            break;
          default:
            *va_arg(args, int32_t*) = static_cast<int32_t>(pos);
            break;
        }
      }
      continue;
    }

    if (conv != 'c' && conv != 'C' && conv != '[') {
      while (IsSpace(in[pos])) ++pos;
    }
    if (in[pos] == 0) return inputFailure();

    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'p': {
        size_t start = pos;
        size_t used = 0;
        bool neg = false;
        if ((in[pos] == '-' || in[pos] == '+') && used < limit) {
          neg = in[pos] == '-';
          ++pos;
          ++used;
        }
        unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : conv == 'i' ? 0 : 10;
        bool digits = false;
        if ((base == 0 || base == 16) && in[pos] == '0' && used < limit) {
          // A leading 0 is a digit in its own right; 0x starts hex digits.
          ++pos;
          ++used;
          digits = true;
          if ((in[pos] == 'x' || in[pos] == 'X') && used < limit) {
            ++pos;
            ++used;
            base = 16;
          } else if (base == 0) {
            base = 8;
          }
        }
        if (base == 0) base = 10;
        uint64_t value = 0;
        while (in[pos] != 0 && used < limit && DigitValue(in[pos]) < static_cast<int>(base)) {
          value = value * base + static_cast<unsigned>(DigitValue(in[pos]));
          ++pos;
          ++used;
          digits = true;
        }
        if (!digits) {
          pos = start;
          return assigned;
        }
        if (neg) value = 0 - value;
        ++conversions;
        if (suppress) break;
        if (conv == 'p') {
          *va_arg(args, void**) = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
        } else {
          switch (size) {
            case Size::kChar:
              *va_arg(args, unsigned char*) = static_cast<unsigned char>(value);
              break;
            case Size::kShort:
              *va_arg(args, unsigned short*) = static_cast<unsigned short>(value);
              break;
            case Size::kLongLong:
            case Size::kPtr:
            case Size::kLongDouble:
              *va_arg(args, uint64_t*) = value;
              break;
            default:
              *va_arg(args, uint32_t*) = static_cast<uint32_t>(value);
              break;
          }
        }
        ++assigned;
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
        std::string text;
        size_t used = 0;
        auto take = [&]() {
          text += static_cast<char>(in[pos]);
          ++pos;
          ++used;
        };
        if ((in[pos] == '-' || in[pos] == '+') && used < limit) take();
        auto lower = [&](size_t at) { return in[at] >= 'A' && in[at] <= 'Z' ? in[at] + 32 : in[at]; };
        if (lower(pos) == 'i' || lower(pos) == 'n') {
          const char* word = lower(pos) == 'i' ? "infinity" : "nan";
          size_t k = 0;
          while (word[k] != 0 && used < limit && static_cast<wchar_t>(lower(pos)) == static_cast<wchar_t>(word[k])) {
            take();
            ++k;
          }
          bool ok = (word[0] == 'i') ? (k == 3 || k == 8) : k == 3;
          if (!ok) return assigned;
        } else {
          bool digits = false;
          while (used < limit && in[pos] >= '0' && in[pos] <= '9') {
            take();
            digits = true;
          }
          if (used < limit && in[pos] == '.') {
            take();
            while (used < limit && in[pos] >= '0' && in[pos] <= '9') {
              take();
              digits = true;
            }
          }
          if (!digits) return assigned;
          if (used < limit && (in[pos] == 'e' || in[pos] == 'E')) {
            size_t mark = pos;
            std::string keep = text;
            size_t keepUsed = used;
            take();
            if (used < limit && (in[pos] == '-' || in[pos] == '+')) take();
            bool expDigits = false;
            while (used < limit && in[pos] >= '0' && in[pos] <= '9') {
              take();
              expDigits = true;
            }
            if (!expDigits) {
              pos = mark;
              text = keep;
              used = keepUsed;
            }
          }
        }
        double value = strtod_l(text.c_str(), nullptr, CLocale());
        ++conversions;
        if (suppress) break;
        if (size == Size::kLong || size == Size::kLongDouble || size == Size::kLongLong)
          *va_arg(args, double*) = value;
        else
          *va_arg(args, float*) = static_cast<float>(value);
        ++assigned;
        break;
      }
      case 'c':
      case 'C':
      case 's':
      case 'S':
      case '[': {
        bool wideArg = conv != 'C' && conv != 'S';
        if (size == Size::kShort) wideArg = false;
        if (size == Size::kLong || size == Size::kWide) wideArg = true;
        ScanSet set;
        if (conv == '[') {
          p = ParseScanSet(p, set);
          if (p == nullptr) return assigned;
        }
        bool isChar = conv == 'c' || conv == 'C';
        if (isChar && width == 0) limit = 1;
        wchar_t* wout = nullptr;
        char* nout = nullptr;
        if (!suppress) {
          if (wideArg)
            wout = va_arg(args, wchar_t*);
          else
            nout = va_arg(args, char*);
        }
        size_t n = 0;
        while (n < limit && in[pos] != 0) {
          wchar_t c = in[pos];
          if (conv == 's' || conv == 'S') {
            if (IsSpace(c)) break;
          } else if (conv == '[') {
            if (!set.Contains(c)) break;
          }
          if (nout != nullptr) {
            // Narrow storage holds a character up to U+00FF only.
            if (static_cast<uint32_t>(c) > 0xFF) return assigned;
            nout[n] = static_cast<char>(c);
          } else if (wout != nullptr) {
            wout[n] = c;
          }
          ++n;
          ++pos;
        }
        if (isChar && n < limit) return inputFailure();
        if (n == 0) return assigned;
        if (!isChar) {
          if (nout != nullptr) nout[n] = 0;
          if (wout != nullptr) wout[n] = 0;
        }
        ++conversions;
        if (!suppress) ++assigned;
        break;
      }
      default:
        return assigned;
    }
  }
  return assigned;
}

extern "C" int plat_swscanf(const wchar_t* input, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = plat_vswscanf(input, format, args);
  va_end(args);
  return r;
}
