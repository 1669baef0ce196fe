// Character classes, case mapping and the lstr* functions. Case follows the
// simple one-to-one Unicode mapping, taken from the C.UTF-8 locale so that
// the host's own locale never changes it.
#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "plat/casefold.h"
#include "win/core.h"
#include "win/text.h"

namespace plat {
namespace {

locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_ALL_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

struct CaseTables {
  std::unique_ptr<char16_t[]> upper{new char16_t[0x10000]};
  std::unique_ptr<char16_t[]> lower{new char16_t[0x10000]};
  CaseTables() {
    locale_t loc = Utf8Locale();
    for (uint32_t c = 0; c < 0x10000; ++c) {
      wint_t u = c;
      wint_t l = c;
      if (loc != static_cast<locale_t>(nullptr) && (c < 0xD800 || c > 0xDFFF)) {
        u = towupper_l(c, loc);
        l = towlower_l(c, loc);
      } else if (c < 0x80) {
        u = (c >= 'a' && c <= 'z') ? c - 32 : c;
        l = (c >= 'A' && c <= 'Z') ? c + 32 : c;
      }
      // A mapping that leaves the plane is no simple mapping.
      upper[c] = static_cast<char16_t>(u < 0x10000 ? u : c);
      lower[c] = static_cast<char16_t>(l < 0x10000 ? l : c);
    }
  }
};

const CaseTables& Tables() {
  static const CaseTables tables;
  return tables;
}

}  // namespace

wchar_t UpcaseChar(wchar_t c) {
  uint32_t u = static_cast<uint32_t>(c);
  return u < 0x10000 ? static_cast<wchar_t>(Tables().upper[u]) : c;
}

wchar_t DowncaseChar(wchar_t c) {
  uint32_t u = static_cast<uint32_t>(c);
  return u < 0x10000 ? static_cast<wchar_t>(Tables().lower[u]) : c;
}

std::wstring Upcase(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = UpcaseChar(c);
  return out;
}

}  // namespace plat

namespace {

bool IsSingleChar(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

// Ordinal comparison in UTF-16 code-unit order, which differs from code-point
// order for characters above U+FFFF against U+E000..U+FFFF.
struct Units {
  const wchar_t* s;
  size_t n;
  size_t i = 0;
  int pendingLow = -1;
  // Next UTF-16 unit, or -1 at the end.
  int Next(bool fold) {
    if (pendingLow >= 0) {
      int u = pendingLow;
      pendingLow = -1;
      return u;
    }
    if (i >= n) return -1;
    uint32_t c = static_cast<uint32_t>(s[i++]);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      pendingLow = static_cast<int>(0xDC00 + (c & 0x3FF));
      return static_cast<int>(0xD800 + (c >> 10));
    }
    if (fold) c = static_cast<uint32_t>(plat::UpcaseChar(static_cast<wchar_t>(c)));
    return static_cast<int>(c & 0xFFFF);
  }
};

int OrdinalCompare(const wchar_t* a, size_t na, const wchar_t* b, size_t nb, bool fold) {
  Units ua{a, na};
  Units ub{b, nb};
  for (;;) {
    int x = ua.Next(fold);
    int y = ub.Next(fold);
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

size_t Length(const wchar_t* s) { return std::wcslen(s); }

}  // namespace

extern "C" {

LPWSTR WINAPI CharUpperW(LPWSTR lpsz) {
  if (IsSingleChar(lpsz))
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(
        static_cast<uint32_t>(plat::UpcaseChar(static_cast<wchar_t>(reinterpret_cast<uintptr_t>(lpsz))))));
  for (wchar_t* p = lpsz; *p != 0; ++p) *p = plat::UpcaseChar(*p);
  return lpsz;
}

LPWSTR WINAPI CharLowerW(LPWSTR lpsz) {
  if (IsSingleChar(lpsz))
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(
        static_cast<uint32_t>(plat::DowncaseChar(static_cast<wchar_t>(reinterpret_cast<uintptr_t>(lpsz))))));
  for (wchar_t* p = lpsz; *p != 0; ++p) *p = plat::DowncaseChar(*p);
  return lpsz;
}

DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (lpsz == nullptr) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = plat::UpcaseChar(lpsz[i]);
  return cchLength;
}

DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (lpsz == nullptr) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = plat::DowncaseChar(lpsz[i]);
  return cchLength;
}

LPWSTR WINAPI CharNextW(LPCWSTR lpsz) {
  if (lpsz == nullptr) return nullptr;
  return const_cast<LPWSTR>(*lpsz != 0 ? lpsz + 1 : lpsz);
}

LPWSTR WINAPI CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent) {
  if (lpszCurrent == nullptr) return const_cast<LPWSTR>(lpszStart);
  if (lpszStart == nullptr || lpszCurrent <= lpszStart) return const_cast<LPWSTR>(lpszCurrent);
  return const_cast<LPWSTR>(lpszCurrent - 1);
}

BOOL WINAPI IsCharAlphaW(WCHAR ch) { return iswalpha_l(static_cast<wint_t>(ch), plat::Utf8Locale()) ? TRUE : FALSE; }

BOOL WINAPI IsCharAlphaNumericW(WCHAR ch) {
  return iswalnum_l(static_cast<wint_t>(ch), plat::Utf8Locale()) ? TRUE : FALSE;
}

BOOL WINAPI IsCharUpperW(WCHAR ch) { return iswupper_l(static_cast<wint_t>(ch), plat::Utf8Locale()) ? TRUE : FALSE; }

BOOL WINAPI IsCharLowerW(WCHAR ch) { return iswlower_l(static_cast<wint_t>(ch), plat::Utf8Locale()) ? TRUE : FALSE; }

// Without the linguistic tables the case-blind order folds to lower case, so
// that punctuation such as '_' sorts ahead of the letters, as it does there.
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : a == nullptr ? -1 : 1;
  for (size_t i = 0;; ++i) {
    uint32_t x = static_cast<uint32_t>(plat::DowncaseChar(plat::UpcaseChar(a[i])));
    uint32_t y = static_cast<uint32_t>(plat::DowncaseChar(plat::UpcaseChar(b[i])));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// The linguistic order in its simplest form: letters first compare without
// case ("a" < "B"), and only texts equal that way by case, lower first.
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
  int r = lstrcmpiW(a, b);
  if (r != 0 || a == nullptr || b == nullptr) return r;
  for (size_t i = 0; a[i] != 0; ++i) {
    if (a[i] == b[i]) continue;
    bool aLower = iswlower_l(static_cast<wint_t>(a[i]), plat::Utf8Locale()) != 0;
    bool bLower = iswlower_l(static_cast<wint_t>(b[i]), plat::Utf8Locale()) != 0;
    if (aLower != bLower) return aLower ? -1 : 1;
    return static_cast<uint32_t>(a[i]) < static_cast<uint32_t>(b[i]) ? -1 : 1;
  }
  return 0;
}

int WINAPI lstrlenW(LPCWSTR s) { return s == nullptr ? 0 : static_cast<int>(Length(s)); }

int WINAPI lstrlenA(LPCSTR s) { return s == nullptr ? 0 : static_cast<int>(std::strlen(s)); }

LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  std::wmemmove(dst, src, Length(src) + 1);
  return dst;
}

LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLength) {
  if (dst == nullptr || src == nullptr) return nullptr;
  if (maxLength <= 0) return dst;
  size_t n = 0;
  while (n + 1 < static_cast<size_t>(maxLength) && src[n] != 0) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
  return dst;
}

LPWSTR WINAPI lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  std::wmemmove(dst + Length(dst), src, Length(src) + 1);
  return dst;
}

int WINAPI CompareStringOrdinal(LPCWCH s1, int n1, LPCWCH s2, int n2, BOOL ignoreCase) {
  if (s1 == nullptr || s2 == nullptr || n1 < -1 || n2 < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t l1 = n1 == -1 ? Length(s1) : static_cast<size_t>(n1);
  size_t l2 = n2 == -1 ? Length(s2) : static_cast<size_t>(n2);
  int r = OrdinalCompare(s1, l1, s2, l2, ignoreCase != FALSE);
  return r < 0 ? CSTR_LESS_THAN : r == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

}  // extern "C"
