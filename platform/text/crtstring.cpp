// The Windows run-time's string, case and number functions, in its "C"
// locale: letters are the ASCII ones, long is 32 bits.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>

#include "win/crt.h"

namespace {

template <typename C>
C AsciiLower(C c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<C>(c + ('a' - 'A')) : c;
}

template <typename C>
C AsciiUpper(C c) {
  return (c >= 'a' && c <= 'z') ? static_cast<C>(c - ('a' - 'A')) : c;
}

// Compares lower-cased characters, as the run-time does, so '_' sorts
// before the letters.
template <typename C>
int CompareNoCase(const C* a, const C* b, size_t count) {
  if (a == nullptr || b == nullptr) {
    errno = EINVAL;
    return _NLSCMPERROR;
  }
  using U = std::make_unsigned_t<C>;
  for (size_t i = 0; i < count; ++i) {
    int ca = static_cast<int>(static_cast<U>(AsciiLower(a[i])));
    int cb = static_cast<int>(static_cast<U>(AsciiLower(b[i])));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) break;
  }
  return 0;
}

template <typename C>
size_t BoundedLen(const C* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

template <typename C>
void Digits(uint64_t value, bool negative, C* buffer, int radix) {
  char tmp[72];
  int n = 0;
  do {
    unsigned d = static_cast<unsigned>(value % static_cast<unsigned>(radix));
    tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= static_cast<unsigned>(radix);
  } while (value != 0);
  size_t i = 0;
  if (negative) buffer[i++] = '-';
  while (n > 0) buffer[i++] = static_cast<C>(tmp[--n]);
  buffer[i] = 0;
}

// A sign only for radix 10; other radixes show the value's bits unsigned.
template <typename C, typename S, typename U>
C* SignedToText(S value, C* buffer, int radix) {
  if (buffer == nullptr || radix < 2 || radix > 36) {
    errno = EINVAL;
    if (buffer != nullptr) buffer[0] = 0;
    return buffer;
  }
  if constexpr (std::is_signed_v<S>) {
    if (radix == 10 && value < 0) {
      Digits(0 - static_cast<uint64_t>(static_cast<int64_t>(value)), true, buffer, radix);
      return buffer;
    }
  }
  Digits(static_cast<uint64_t>(static_cast<U>(value)), false, buffer, radix);
  return buffer;
}

size_t TextLength(uint64_t value, bool negative, int radix) {
  size_t n = negative ? 1 : 0;
  do {
    ++n;
    value /= static_cast<unsigned>(radix);
  } while (value != 0);
  return n;
}

template <typename C>
errno_t CopyS(C* dest, size_t size, const C* src, size_t count) {
  if (dest == nullptr || size == 0) {
    // Nothing to copy into nothing is no error.
    if (dest == nullptr && size == 0 && count == 0) return 0;
    return errno = EINVAL;
  }
  if (src == nullptr) {
    dest[0] = 0;
    if (count == 0) return 0;
    return errno = EINVAL;
  }
  bool truncate = count == _TRUNCATE;
  size_t n = BoundedLen(src, truncate ? size : count);
  if (n >= size) {
    if (truncate) {
      std::memcpy(dest, src, (size - 1) * sizeof(C));
      dest[size - 1] = 0;
      return STRUNCATE;
    }
    dest[0] = 0;
    return errno = ERANGE;
  }
  std::memcpy(dest, src, n * sizeof(C));
  dest[n] = 0;
  return 0;
}

template <typename C>
errno_t CatS(C* dest, size_t size, const C* src, size_t count) {
  if (dest == nullptr || size == 0) {
    if (dest == nullptr && size == 0 && count == 0) return 0;
    return errno = EINVAL;
  }
  size_t have = BoundedLen(dest, size);
  if (have == size) {
    // The destination is not terminated within its size.
    dest[0] = 0;
    return errno = EINVAL;
  }
  if (src == nullptr) {
    if (count == 0) return 0;
    dest[0] = 0;
    return errno = EINVAL;
  }
  bool truncate = count == _TRUNCATE;
  size_t room = size - have;  // including the terminator
  size_t n = BoundedLen(src, truncate ? room : count);
  if (n >= room) {
    if (truncate) {
      std::memcpy(dest + have, src, (room - 1) * sizeof(C));
      dest[size - 1] = 0;
      return STRUNCATE;
    }
    dest[0] = 0;
    return errno = ERANGE;
  }
  std::memcpy(dest + have, src, n * sizeof(C));
  dest[have + n] = 0;
  return 0;
}

// The whole-string forms: a null source empties the target and is refused.
template <typename C, typename Op>
errno_t WholeS(Op op, C* dest, size_t size, const C* src) {
  if (dest != nullptr && size != 0 && src == nullptr) {
    dest[0] = 0;
    return errno = EINVAL;
  }
  return op(dest, size, src, SIZE_MAX - 1);
}

template <typename C>
errno_t CaseS(C* text, size_t size, bool upper) {
  if (text == nullptr) return errno = EINVAL;
  size_t n = BoundedLen(text, size);
  if (n == size) {
    if (size != 0) text[0] = 0;
    return errno = EINVAL;
  }
  for (size_t i = 0; i < n; ++i) text[i] = upper ? AsciiUpper(text[i]) : AsciiLower(text[i]);
  return 0;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  if (v < lo) {
    errno = ERANGE;
    return lo;
  }
  if (v > hi) {
    errno = ERANGE;
    return hi;
  }
  return v;
}

}  // namespace

extern "C" {

int _wcsicmp(const wchar_t* a, const wchar_t* b) { return CompareNoCase(a, b, SIZE_MAX); }
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) { return CompareNoCase(a, b, count); }
int _stricmp(const char* a, const char* b) { return CompareNoCase(a, b, SIZE_MAX); }
int _strnicmp(const char* a, const char* b, size_t count) { return CompareNoCase(a, b, count); }

wchar_t* _wcsupr(wchar_t* text) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  for (wchar_t* p = text; *p != 0; ++p) *p = AsciiUpper(*p);
  return text;
}

wchar_t* _wcslwr(wchar_t* text) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  for (wchar_t* p = text; *p != 0; ++p) *p = AsciiLower(*p);
  return text;
}

errno_t _wcsupr_s(wchar_t* text, size_t sizeInWords) { return CaseS(text, sizeInWords, true); }
errno_t _wcslwr_s(wchar_t* text, size_t sizeInWords) { return CaseS(text, sizeInWords, false); }

int64_t _wcstoi64(const wchar_t* text, wchar_t** end, int base) {
  if (text == nullptr || base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    if (end != nullptr) *end = const_cast<wchar_t*>(text);
    return 0;
  }
  return std::wcstoll(text, end, base);
}

uint64_t _wcstoui64(const wchar_t* text, wchar_t** end, int base) {
  if (text == nullptr || base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    if (end != nullptr) *end = const_cast<wchar_t*>(text);
    return 0;
  }
  return std::wcstoull(text, end, base);
}

int64_t _wtoi64(const wchar_t* text) {
  if (text == nullptr) {
    errno = EINVAL;
    return 0;
  }
  return std::wcstoll(text, nullptr, 10);
}

int _wtoi(const wchar_t* text) {
  if (text == nullptr) {
    errno = EINVAL;
    return 0;
  }
  return static_cast<int>(Clamp(std::wcstoll(text, nullptr, 10), INT_MIN, INT_MAX));
}

LONG _wtol(const wchar_t* text) { return _wtoi(text); }

wchar_t* _itow(int value, wchar_t* buffer, int radix) {
  return SignedToText<wchar_t, int, unsigned>(value, buffer, radix);
}
wchar_t* _ltow(LONG value, wchar_t* buffer, int radix) {
  return SignedToText<wchar_t, LONG, ULONG>(value, buffer, radix);
}
wchar_t* _ultow(ULONG value, wchar_t* buffer, int radix) {
  return SignedToText<wchar_t, uint64_t, uint64_t>(value, buffer, radix);
}
wchar_t* _i64tow(int64_t value, wchar_t* buffer, int radix) {
  return SignedToText<wchar_t, int64_t, uint64_t>(value, buffer, radix);
}
wchar_t* _ui64tow(uint64_t value, wchar_t* buffer, int radix) {
  return SignedToText<wchar_t, uint64_t, uint64_t>(value, buffer, radix);
}
char* _itoa(int value, char* buffer, int radix) { return SignedToText<char, int, unsigned>(value, buffer, radix); }

errno_t _itow_s(int value, wchar_t* buffer, size_t sizeInWords, int radix) {
  if (buffer == nullptr || sizeInWords == 0) return errno = EINVAL;
  buffer[0] = 0;
  if (radix < 2 || radix > 36) return errno = EINVAL;
  bool negative = radix == 10 && value < 0;
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                          : static_cast<uint64_t>(static_cast<unsigned>(value));
  if (TextLength(mag, negative, radix) >= sizeInWords) return errno = ERANGE;
  Digits(mag, negative, buffer, radix);
  return 0;
}

errno_t _ui64tow_s(uint64_t value, wchar_t* buffer, size_t sizeInWords, int radix) {
  if (buffer == nullptr || sizeInWords == 0) return errno = EINVAL;
  buffer[0] = 0;
  if (radix < 2 || radix > 36) return errno = EINVAL;
  if (TextLength(value, false, radix) >= sizeInWords) return errno = ERANGE;
  Digits(value, false, buffer, radix);
  return 0;
}

errno_t wcscpy_s(wchar_t* dest, size_t sizeInWords, const wchar_t* src) {
  return WholeS(CopyS<wchar_t>, dest, sizeInWords, src);
}
errno_t wcsncpy_s(wchar_t* dest, size_t sizeInWords, const wchar_t* src, size_t count) {
  return CopyS(dest, sizeInWords, src, count);
}
errno_t wcscat_s(wchar_t* dest, size_t sizeInWords, const wchar_t* src) {
  return WholeS(CatS<wchar_t>, dest, sizeInWords, src);
}
errno_t wcsncat_s(wchar_t* dest, size_t sizeInWords, const wchar_t* src, size_t count) {
  return CatS(dest, sizeInWords, src, count);
}
errno_t strcpy_s(char* dest, size_t sizeInBytes, const char* src) {
  return WholeS(CopyS<char>, dest, sizeInBytes, src);
}
errno_t strncpy_s(char* dest, size_t sizeInBytes, const char* src, size_t count) {
  return CopyS(dest, sizeInBytes, src, count);
}
errno_t strcat_s(char* dest, size_t sizeInBytes, const char* src) { return WholeS(CatS<char>, dest, sizeInBytes, src); }

wchar_t* _wcsdup(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::wcslen(text) + 1;
  auto* copy = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)));
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::wmemcpy(copy, text, n);
  return copy;
}

wchar_t* _wcsrev(wchar_t* text) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  size_t n = std::wcslen(text);
  for (size_t i = 0; i < n / 2; ++i) std::swap(text[i], text[n - 1 - i]);
  return text;
}

wchar_t* _wcsset(wchar_t* text, wchar_t c) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  for (wchar_t* p = text; *p != 0; ++p) *p = c;
  return text;
}

wchar_t* _wcsnset(wchar_t* text, wchar_t c, size_t count) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  for (size_t i = 0; i < count && text[i] != 0; ++i) text[i] = c;
  return text;
}

}  // extern "C"
