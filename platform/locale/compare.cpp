// String comparison by the locale's sort (CompareStringW). The order is that
// of the characters folded to upper case, with lower case before upper case
// as the tie-break when case counts.
#include <cwctype>

#include "plat/error.h"
#include "table.h"
#include "win/core.h"
#include "win/locale.h"

namespace plat::locale {
namespace {

wchar_t Fold(wchar_t c) {
  if (c < 0x80) return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<wchar_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? c : static_cast<wchar_t>(c - 1);
    return (c & 1) ? static_cast<wchar_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<wchar_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<wchar_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<wchar_t>(c - 80);
  return c;
}

bool IsLower(wchar_t c) { return Fold(c) != c; }

size_t Length(LPCWSTR s, int count) {
  if (count >= 0) return static_cast<size_t>(count);
  return std::wcslen(s);
}

int Compare(DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength) {
  if (!a || !b || aLength < -1 || bLength < -1) return Fail(ERROR_INVALID_PARAMETER, 0);
  const DWORD known = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | NORM_IGNOREKANATYPE |
                      NORM_IGNOREWIDTH | LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC |
                      NORM_LINGUISTIC_CASING | SORT_STRINGSORT | SORT_DIGITSASNUMBERS | LOCALE_USE_CP_ACP;
  if (flags & ~known) return Fail(ERROR_INVALID_FLAGS, 0);
  size_t na = Length(a, aLength), nb = Length(b, bLength);
  bool ignoreCase = (flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)) != 0;
  bool ignoreSymbols = (flags & NORM_IGNORESYMBOLS) != 0;
  size_t i = 0, j = 0;
  int caseTie = 0;
  while (true) {
    if (ignoreSymbols) {
      while (i < na && (std::iswpunct(static_cast<wint_t>(a[i])) || std::iswspace(static_cast<wint_t>(a[i])))) ++i;
      while (j < nb && (std::iswpunct(static_cast<wint_t>(b[j])) || std::iswspace(static_cast<wint_t>(b[j])))) ++j;
    }
    if (i >= na || j >= nb) break;
    wchar_t x = a[i], y = b[j];
    wchar_t fx = Fold(x), fy = Fold(y);
    if (fx != fy) return fx < fy ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    if (!caseTie && x != y && !ignoreCase) caseTie = IsLower(x) ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    ++i;
    ++j;
  }
  if (i < na) return CSTR_GREATER_THAN;
  if (j < nb) return CSTR_LESS_THAN;
  return caseTie ? caseTie : CSTR_EQUAL;
}

}  // namespace
}  // namespace plat::locale

using namespace plat;
using namespace plat::locale;

extern "C" {

int WINAPI CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength) {
  Resolved loc;
  if (!Resolve(locale, loc)) return Fail(ERROR_INVALID_PARAMETER, 0);
  return Compare(flags, a, aLength, b, bLength);
}

int WINAPI CompareStringEx(LPCWSTR localeName, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength,
                           LPVOID, LPVOID reserved, LPARAM param) {
  if (reserved || param) return Fail(ERROR_INVALID_PARAMETER, 0);
  Resolved loc;
  bool ok = !localeName ? Resolve(LOCALE_USER_DEFAULT, loc)
            : std::wcscmp(localeName, LOCALE_NAME_SYSTEM_DEFAULT) == 0 ? Resolve(LOCALE_SYSTEM_DEFAULT, loc)
                                                                       : ResolveName(localeName, loc);
  if (!ok) return Fail(ERROR_INVALID_PARAMETER, 0);
  return Compare(flags, a, aLength, b, bLength);
}

}  // extern "C"
