// The machine's locales and code pages, and locale information.
#include <cstdio>
#include <string>

#include "ansi.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "table.h"
#include "win/core.h"
#include "win/locale.h"

namespace plat::locale {
namespace {

std::wstring Hex4(DWORD v) {
  wchar_t buf[16];
  std::swprintf(buf, 16, L"%04X", static_cast<unsigned>(v & 0xFFFF));
  return buf;
}

// The text of an information type, or false (ERROR_INVALID_FLAGS) for a
// type the table doesn't answer. `number` is set for the numeric types.
bool Info(const Resolved& loc, DWORD type, std::wstring& text, DWORD& number, bool& numeric) {
  const Row& r = *loc.row;
  numeric = false;
  auto num = [&](DWORD v, bool hex) {
    numeric = true;
    number = v;
    text = hex ? Hex4(v) : std::to_wstring(v);
    return true;
  };
  std::wstring display = r.displayName ? r.displayName
                                       : std::wstring(r.englishLanguage) + L" (" + r.englishCountry + L")";
  switch (type) {
    case LOCALE_ILANGUAGE:
    case LOCALE_IDEFAULTLANGUAGE:
      return num(loc.lcid, true);
    case LOCALE_SLOCALIZEDDISPLAYNAME:
    case LOCALE_SENGLISHDISPLAYNAME:
      // The user interface speaks English, so the localized name is the
      // English one.
      text = loc.neutral ? std::wstring(r.englishLanguage) : display;
      return true;
    case LOCALE_SNATIVEDISPLAYNAME:
      text = loc.neutral ? std::wstring(r.nativeLanguage)
                         : std::wstring(r.nativeLanguage) + L" (" + r.nativeCountry + L")";
      return true;
    case LOCALE_SENGLISHLANGUAGENAME:
    case LOCALE_SLOCALIZEDLANGUAGENAME:
      text = r.englishLanguage;
      return true;
    case LOCALE_SNATIVELANGUAGENAME:
      text = r.nativeLanguage;
      return true;
    case LOCALE_SENGLISHCOUNTRYNAME:
    case LOCALE_SLOCALIZEDCOUNTRYNAME:
      text = r.englishCountry;
      return true;
    case LOCALE_SNATIVECOUNTRYNAME:
      text = r.nativeCountry;
      return true;
    case LOCALE_SABBREVLANGNAME: {
      // ISO language in upper case plus the country's first letter (ENU, DEU).
      std::wstring s = r.iso639;
      for (auto& c : s) c = static_cast<wchar_t>(c >= L'a' && c <= L'z' ? c - 32 : c);
      s.push_back(r.iso3166[0] ? r.iso3166[0] : L'X');
      text = s;
      return true;
    }
    case LOCALE_SABBREVCTRYNAME: {
      text = r.iso3166;
      return true;
    }
    case LOCALE_SISO639LANGNAME:
      text = r.iso639;
      return true;
    case LOCALE_SISO3166CTRYNAME:
      text = r.iso3166;
      return true;
    case LOCALE_SNAME:
      text = loc.neutral ? loc.neutralName : r.name;
      return true;
    case LOCALE_SPARENT:
      text = loc.neutral || !*r.name ? L"" : r.iso639;
      return true;
    case LOCALE_IDEFAULTANSICODEPAGE:
      return num(r.ansiCodePage, false);
    case LOCALE_IDEFAULTCODEPAGE:
      return num(r.oemCodePage, false);
    case LOCALE_IDEFAULTMACCODEPAGE:
      return num(r.macCodePage, false);
    case LOCALE_IMEASURE:
      return num(static_cast<DWORD>(r.measure), false);
    case LOCALE_SDECIMAL:
      text = r.decimal;
      return true;
    case LOCALE_STHOUSAND:
      text = r.thousand;
      return true;
    case LOCALE_SLIST:
      text = r.list;
      return true;
    case LOCALE_SGROUPING:
      text = L"3;0";
      return true;
    case LOCALE_SSHORTDATE:
      text = r.shortDate;
      return true;
    case LOCALE_SLONGDATE:
      text = r.longDate;
      return true;
    case LOCALE_STIMEFORMAT:
      text = r.timeFormat;
      return true;
    case LOCALE_SSHORTTIME:
      text = r.shortTime;
      return true;
    case LOCALE_S1159:
      text = r.am;
      return true;
    case LOCALE_S2359:
      text = r.pm;
      return true;
    case LOCALE_SDATE: {
      // The first separator of the short date.
      text = L"/";
      for (const wchar_t* p = r.shortDate; *p; ++p)
        if (*p != L'd' && *p != L'M' && *p != L'y') {
          text = std::wstring(1, *p);
          break;
        }
      return true;
    }
    case LOCALE_STIME: {
      text = L":";
      for (const wchar_t* p = r.timeFormat; *p; ++p)
        if (*p == L':' || *p == L'.') {
          text = std::wstring(1, *p);
          break;
        }
      return true;
    }
    default:
      break;
  }
  if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7) {
    text = DayName(r.names, static_cast<int>(type - LOCALE_SDAYNAME1), false);
    return true;
  }
  if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7) {
    text = DayName(r.names, static_cast<int>(type - LOCALE_SABBREVDAYNAME1), true);
    return true;
  }
  if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12) {
    text = MonthName(r.names, static_cast<int>(type - LOCALE_SMONTHNAME1), false);
    return true;
  }
  if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12) {
    text = MonthName(r.names, static_cast<int>(type - LOCALE_SABBREVMONTHNAME1), true);
    return true;
  }
  return Fail(ERROR_INVALID_FLAGS, false);
}

// The wide form with the Win32 size protocol.
int LocaleInfo(const Resolved& loc, DWORD type, LPWSTR data, int size) {
  if (size < 0 || (size > 0 && !data)) return Fail(ERROR_INVALID_PARAMETER, 0);
  bool returnNumber = (type & LOCALE_RETURN_NUMBER) != 0;
  DWORD base = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  std::wstring text;
  DWORD number = 0;
  bool numeric = false;
  if (!Info(loc, base, text, number, numeric)) return 0;
  if (returnNumber) {
    if (!numeric) return Fail(ERROR_INVALID_FLAGS, 0);
    constexpr int kChars = static_cast<int>(sizeof(DWORD) / sizeof(WCHAR));
    if (size == 0) return kChars;
    if (size < kChars) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(data, &number, sizeof number);
    return kChars;
  }
  int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  text.copy(data, text.size());
  data[text.size()] = 0;
  return needed;
}

bool ResolveOrFail(LCID lcid, Resolved& loc) {
  if (!Resolve(lcid, loc)) return Fail(ERROR_INVALID_PARAMETER, false);
  return true;
}

int CopyName(const std::wstring& name, LPWSTR out, int size) {
  if (size < 0 || (size > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER, 0);
  int needed = static_cast<int>(name.size()) + 1;
  if (size == 0) return needed;
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  name.copy(out, name.size());
  out[name.size()] = 0;
  return needed;
}

struct CharsetRow {
  UINT charset;
  UINT codePage;
  int bit;  // code-page bit of FONTSIGNATURE.fsCsb[0]
};
const CharsetRow kCharsets[] = {
    {ANSI_CHARSET, 1252, 0},       {EASTEUROPE_CHARSET, 1250, 1}, {RUSSIAN_CHARSET, 1251, 2},
    {GREEK_CHARSET, 1253, 3},      {TURKISH_CHARSET, 1254, 4},    {HEBREW_CHARSET, 1255, 5},
    {ARABIC_CHARSET, 1256, 6},     {BALTIC_CHARSET, 1257, 7},     {VIETNAMESE_CHARSET, 1258, 8},
    {THAI_CHARSET, 874, 16},       {SHIFTJIS_CHARSET, 932, 17},   {GB2312_CHARSET, 936, 18},
    {HANGEUL_CHARSET, 949, 19},    {CHINESEBIG5_CHARSET, 950, 20}, {JOHAB_CHARSET, 1361, 21},
    {SYMBOL_CHARSET, 42, 31},
};

}  // namespace
}  // namespace plat::locale

using namespace plat;
using namespace plat::locale;

extern "C" {

LANGID WINAPI GetUserDefaultLangID() { return LANGIDFROMLCID(Machine().userLocale); }
LCID WINAPI GetUserDefaultLCID() { return Machine().userLocale; }
LANGID WINAPI GetUserDefaultUILanguage() { return Machine().userUiLanguage; }
LANGID WINAPI GetSystemDefaultLangID() { return LANGIDFROMLCID(Machine().systemLocale); }
LCID WINAPI GetSystemDefaultLCID() { return Machine().systemLocale; }
LANGID WINAPI GetSystemDefaultUILanguage() { return Machine().systemUiLanguage; }
UINT WINAPI GetACP() { return Machine().ansiCodePage; }
UINT WINAPI GetOEMCP() { return Machine().oemCodePage; }

int WINAPI GetUserDefaultLocaleName(LPWSTR name, int size) {
  // A custom user locale has no row of ours: its name comes from the machine.
  const LANGID custom = LANGIDFROMLCID(Machine().userLocale);
  if (custom == 0x0C00 || custom == 0x1000) {
    std::wstring customName = MachineValue(L"Locale", L"UserLocaleName");
    if (!customName.empty()) return CopyName(customName, name, size);
  }
  Resolved loc;
  if (!ResolveOrFail(LOCALE_USER_DEFAULT, loc)) return 0;
  return CopyName(loc.row->name, name, size);
}

int WINAPI GetSystemDefaultLocaleName(LPWSTR name, int size) {
  Resolved loc;
  if (!ResolveOrFail(LOCALE_SYSTEM_DEFAULT, loc)) return 0;
  return CopyName(loc.row->name, name, size);
}

int WINAPI GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size) {
  Resolved loc;
  if (!ResolveOrFail(locale, loc)) return 0;
  return LocaleInfo(loc, type, data, size);
}

int WINAPI GetLocaleInfoEx(LPCWSTR localeName, DWORD type, LPWSTR data, int size) {
  Resolved loc;
  bool ok;
  if (!localeName)
    ok = Resolve(LOCALE_USER_DEFAULT, loc);
  else if (std::wcscmp(localeName, LOCALE_NAME_SYSTEM_DEFAULT) == 0)
    ok = Resolve(LOCALE_SYSTEM_DEFAULT, loc);
  else
    ok = ResolveName(localeName, loc);
  if (!ok) return Fail(ERROR_INVALID_PARAMETER, 0);
  return LocaleInfo(loc, type, data, size);
}

int WINAPI GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size) {
  Resolved loc;
  if (!ResolveOrFail(locale, loc)) return 0;
  if (size < 0 || (size > 0 && !data)) return Fail(ERROR_INVALID_PARAMETER, 0);
  if (type & LOCALE_RETURN_NUMBER) {
    DWORD number = 0;
    wchar_t buffer[sizeof(DWORD) / sizeof(WCHAR) + 1];
    if (!LocaleInfo(loc, type, buffer, static_cast<int>(sizeof(DWORD) / sizeof(WCHAR)))) return 0;
    std::memcpy(&number, buffer, sizeof number);
    constexpr int kBytes = static_cast<int>(sizeof(DWORD));
    if (size == 0) return kBytes;
    if (size < kBytes) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(data, &number, sizeof number);
    return kBytes;
  }
  int chars = LocaleInfo(loc, type, nullptr, 0);
  if (!chars) return 0;
  std::wstring text(static_cast<size_t>(chars), L'\0');
  LocaleInfo(loc, type, text.data(), chars);
  text.resize(static_cast<size_t>(chars - 1));
  UINT cp = (type & LOCALE_USE_CP_ACP) ? CP_ACP : loc.row->ansiCodePage;
  std::string narrow = ansi::FromWide(text, cp);
  int needed = static_cast<int>(narrow.size()) + 1;
  if (size == 0) return needed;
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  narrow.copy(data, narrow.size());
  data[narrow.size()] = 0;
  return needed;
}

int WINAPI LCIDToLocaleName(LCID locale, LPWSTR name, int size, DWORD flags) {
  Resolved loc;
  if (!ResolveOrFail(locale, loc)) return 0;
  if (loc.neutral && !(flags & LOCALE_ALLOW_NEUTRAL_NAMES)) {
    // Without the flag a neutral id names its default locale.
    return CopyName(loc.row->name, name, size);
  }
  return CopyName(loc.neutral ? loc.neutralName : loc.row->name, name, size);
}

LCID WINAPI LocaleNameToLCID(LPCWSTR name, DWORD flags) {
  Resolved loc;
  if (!name) return GetUserDefaultLCID();
  if (std::wcscmp(name, LOCALE_NAME_SYSTEM_DEFAULT) == 0) return GetSystemDefaultLCID();
  if (!ResolveName(name, loc)) return Fail<LCID>(ERROR_INVALID_PARAMETER, 0);
  if (loc.neutral && !(flags & LOCALE_ALLOW_NEUTRAL_NAMES)) return loc.row->lcid;
  return loc.lcid;
}

BOOL WINAPI IsValidLocale(LCID locale, DWORD flags) {
  if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED) return FALSE;
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == 0) return FALSE;
  Resolved loc;
  return Resolve(locale, loc) ? TRUE : FALSE;
}

LCID WINAPI ConvertDefaultLocale(LCID locale) {
  if (locale == LOCALE_SYSTEM_DEFAULT) return GetSystemDefaultLCID();
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_NEUTRAL) return GetUserDefaultLCID();
  LANGID lang = LANGIDFROMLCID(locale);
  if (SUBLANGID(lang) == SUBLANG_NEUTRAL && PRIMARYLANGID(lang) != LANG_NEUTRAL) {
    Resolved loc;
    if (Resolve(lang, loc) && loc.neutral) return MAKELCID(loc.row->lcid, (locale >> 16) & 0xF);
  }
  return locale;
}

BOOL WINAPI TranslateCharsetInfo(DWORD* source, LPCHARSETINFO info, DWORD flags) {
  if (!info) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const CharsetRow* found = nullptr;
  switch (flags) {
    case TCI_SRCCHARSET: {
      UINT v = static_cast<UINT>(reinterpret_cast<UINT_PTR>(source));
      for (const auto& c : kCharsets)
        if (c.charset == v) found = &c;
      break;
    }
    case TCI_SRCCODEPAGE: {
      UINT v = static_cast<UINT>(reinterpret_cast<UINT_PTR>(source));
      for (const auto& c : kCharsets)
        if (c.codePage == v) found = &c;
      break;
    }
    case TCI_SRCFONTSIG: {
      if (!source) return Fail(ERROR_INVALID_PARAMETER, FALSE);
      DWORD bits = source[0];
      for (const auto& c : kCharsets)
        if (bits & (1u << c.bit)) {
          found = &c;
          break;
        }
      break;
    }
    case TCI_SRCLOCALE: {
      Resolved loc;
      if (Resolve(static_cast<LCID>(reinterpret_cast<UINT_PTR>(source)), loc))
        for (const auto& c : kCharsets)
          if (c.codePage == loc.row->ansiCodePage) found = &c;
      break;
    }
    default:
      return Fail(ERROR_INVALID_FLAGS, FALSE);
  }
  if (!found) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::memset(info, 0, sizeof *info);
  info->ciCharset = found->charset;
  info->ciACP = found->codePage;
  info->fs.fsCsb[0] = 1u << found->bit;
  return TRUE;
}

}  // extern "C"
