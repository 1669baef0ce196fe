#include "table.h"

#include <cwctype>

#include "plat/machine.h"
#include "win/locale.h"

namespace plat::locale {
namespace {

// English, German and French day and month names; other locales use the
// English ones.
const wchar_t* const kDays[3][7] = {
    {L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday", L"Sunday"},
    {L"Montag", L"Dienstag", L"Mittwoch", L"Donnerstag", L"Freitag", L"Samstag", L"Sonntag"},
    {L"lundi", L"mardi", L"mercredi", L"jeudi", L"vendredi", L"samedi", L"dimanche"},
};
const wchar_t* const kDaysShort[3][7] = {
    {L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", L"Sun"},
    {L"Mo", L"Di", L"Mi", L"Do", L"Fr", L"Sa", L"So"},
    {L"lun.", L"mar.", L"mer.", L"jeu.", L"ven.", L"sam.", L"dim."},
};
const wchar_t* const kMonths[3][12] = {
    {L"January", L"February", L"March", L"April", L"May", L"June", L"July", L"August", L"September", L"October",
     L"November", L"December"},
    {L"Januar", L"Februar", L"M\u00e4rz", L"April", L"Mai", L"Juni", L"Juli", L"August", L"September", L"Oktober",
     L"November", L"Dezember"},
    {L"janvier", L"f\u00e9vrier", L"mars", L"avril", L"mai", L"juin", L"juillet", L"ao\u00fbt", L"septembre",
     L"octobre", L"novembre", L"d\u00e9cembre"},
};
const wchar_t* const kMonthsShort[3][12] = {
    {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"},
    {L"Jan", L"Feb", L"Mrz", L"Apr", L"Mai", L"Jun", L"Jul", L"Aug", L"Sep", L"Okt", L"Nov", L"Dez"},
    {L"janv.", L"f\u00e9vr.", L"mars", L"avr.", L"mai", L"juin", L"juil.", L"ao\u00fbt", L"sept.", L"oct.",
     L"nov.", L"d\u00e9c."},
};

// clang-format off
const Row kRows[] = {
  {1025, L"ar-SA", L"ar", L"SA", L"Arabic", L"Saudi Arabia", L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629",
   L"\u0627\u0644\u0645\u0645\u0644\u0643\u0629 \u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u0627\u0644\u0633\u0639\u0648\u062f\u064a\u0629",
   nullptr, 1256, 720, 10004, L"dd/MM/yyyy", L"dd/MMMM/yyyy", L"hh:mm:ss tt", L"hh:mm tt", L"\u0635", L"\u0645", 0, L".", L",", L";", 0},
  {1028, L"zh-TW", L"zh", L"TW", L"Chinese (Traditional)", L"Taiwan", L"\u4e2d\u6587(\u7e41\u9ad4)", L"\u53f0\u7063",
   L"Chinese (Traditional, Taiwan)", 950, 950, 10002, L"yyyy/M/d", L"yyyy'\u5e74'M'\u6708'd'\u65e5'", L"tt hh:mm:ss", L"tt hh:mm",
   L"\u4e0a\u5348", L"\u4e0b\u5348", 0, L".", L",", L",", 0},
  {1029, L"cs-CZ", L"cs", L"CZ", L"Czech", L"Czech Republic", L"\u010de\u0161tina", L"\u010cesk\u00e1 republika", nullptr,
   1250, 852, 10029, L"dd.MM.yyyy", L"dddd d. MMMM yyyy", L"H:mm:ss", L"H:mm", L"dop.", L"odp.", 0, L",", L"\u00a0", L";", 0},
  {1030, L"da-DK", L"da", L"DK", L"Danish", L"Denmark", L"dansk", L"Danmark", nullptr, 1252, 850, 10000,
   L"dd-MM-yyyy", L"d. MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 0, L",", L".", L";", 0},
  {1031, L"de-DE", L"de", L"DE", L"German", L"Germany", L"Deutsch", L"Deutschland", nullptr, 1252, 850, 10000,
   L"dd.MM.yyyy", L"dddd, d. MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 1, L",", L".", L";", 0},
  {1032, L"el-GR", L"el", L"GR", L"Greek", L"Greece", L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", L"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1",
   nullptr, 1253, 737, 10006, L"d/M/yyyy", L"dddd, d MMMM yyyy", L"h:mm:ss tt", L"h:mm tt", L"\u03c0\u03bc", L"\u03bc\u03bc", 0,
   L",", L".", L";", 0},
  {1033, L"en-US", L"en", L"US", L"English", L"United States", L"English", L"United States", nullptr, 1252, 437, 10000,
   L"M/d/yyyy", L"dddd, MMMM d, yyyy", L"h:mm:ss tt", L"h:mm tt", L"AM", L"PM", 0, L".", L",", L",", 1},
  {1035, L"fi-FI", L"fi", L"FI", L"Finnish", L"Finland", L"suomi", L"Suomi", nullptr, 1252, 850, 10000,
   L"d.M.yyyy", L"d. MMMM yyyy", L"H.mm.ss", L"H.mm", L"ap.", L"ip.", 0, L",", L"\u00a0", L";", 0},
  {1036, L"fr-FR", L"fr", L"FR", L"French", L"France", L"fran\u00e7ais", L"France", nullptr, 1252, 850, 10000,
   L"dd/MM/yyyy", L"dddd d MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 2, L",", L"\u00a0", L";", 0},
  {1037, L"he-IL", L"he", L"IL", L"Hebrew", L"Israel", L"\u05e2\u05d1\u05e8\u05d9\u05ea", L"\u05d9\u05e9\u05e8\u05d0\u05dc", nullptr,
   1255, 862, 10005, L"dd/MM/yyyy", L"dddd dd MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"AM", L"PM", 0, L".", L",", L",", 0},
  {1038, L"hu-HU", L"hu", L"HU", L"Hungarian", L"Hungary", L"magyar", L"Magyarorsz\u00e1g", nullptr, 1250, 852, 10029,
   L"yyyy. MM. dd.", L"yyyy. MMMM d.", L"H:mm:ss", L"H:mm", L"de.", L"du.", 0, L",", L"\u00a0", L";", 0},
  {1040, L"it-IT", L"it", L"IT", L"Italian", L"Italy", L"italiano", L"Italia", nullptr, 1252, 850, 10000,
   L"dd/MM/yyyy", L"dddd d MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 0, L",", L".", L";", 0},
  {1041, L"ja-JP", L"ja", L"JP", L"Japanese", L"Japan", L"\u65e5\u672c\u8a9e", L"\u65e5\u672c", nullptr, 932, 932, 10001,
   L"yyyy/MM/dd", L"yyyy'\u5e74'M'\u6708'd'\u65e5'", L"H:mm:ss", L"H:mm", L"\u5348\u524d", L"\u5348\u5f8c", 0, L".", L",", L",", 0},
  {1042, L"ko-KR", L"ko", L"KR", L"Korean", L"Korea", L"\ud55c\uad6d\uc5b4", L"\ub300\ud55c\ubbfc\uad6d", nullptr, 949, 949, 10003,
   L"yyyy-MM-dd", L"yyyy'\ub144' M'\uc6d4' d'\uc77c'", L"tt h:mm:ss", L"tt h:mm", L"\uc624\uc804", L"\uc624\ud6c4", 0, L".", L",", L",", 0},
  {1043, L"nl-NL", L"nl", L"NL", L"Dutch", L"Netherlands", L"Nederlands", L"Nederland", nullptr, 1252, 850, 10000,
   L"d-M-yyyy", L"dddd d MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 0, L",", L".", L";", 0},
  {1044, L"nb-NO", L"nb", L"NO", L"Norwegian Bokm\u00e5l", L"Norway", L"norsk bokm\u00e5l", L"Norge", nullptr, 1252, 850, 10000,
   L"dd.MM.yyyy", L"d. MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 0, L",", L"\u00a0", L";", 0},
  {1045, L"pl-PL", L"pl", L"PL", L"Polish", L"Poland", L"polski", L"Polska", nullptr, 1250, 852, 10029,
   L"dd.MM.yyyy", L"d MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 0, L",", L"\u00a0", L";", 0},
  {1046, L"pt-BR", L"pt", L"BR", L"Portuguese", L"Brazil", L"portugu\u00eas", L"Brasil", L"Portuguese (Brazil)", 1252, 850, 10000,
   L"dd/MM/yyyy", L"dddd, d' de 'MMMM' de 'yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 0, L",", L".", L";", 0},
  {1049, L"ru-RU", L"ru", L"RU", L"Russian", L"Russia", L"\u0440\u0443\u0441\u0441\u043a\u0438\u0439", L"\u0420\u043e\u0441\u0441\u0438\u044f",
   nullptr, 1251, 866, 10007, L"dd.MM.yyyy", L"d MMMM yyyy", L"H:mm:ss", L"H:mm", L"", L"", 0, L",", L"\u00a0", L";", 0},
  {1053, L"sv-SE", L"sv", L"SE", L"Swedish", L"Sweden", L"svenska", L"Sverige", nullptr, 1252, 850, 10000,
   L"yyyy-MM-dd", L"'den 'd MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 0, L",", L"\u00a0", L";", 0},
  {1055, L"tr-TR", L"tr", L"TR", L"Turkish", L"Turkey", L"T\u00fcrk\u00e7e", L"T\u00fcrkiye", nullptr, 1254, 857, 10081,
   L"dd.MM.yyyy", L"dd MMMM yyyy dddd", L"HH:mm:ss", L"HH:mm", L"\u00d6\u00d6", L"\u00d6S", 0, L",", L".", L";", 0},
  {2052, L"zh-CN", L"zh", L"CN", L"Chinese (Simplified)", L"China", L"\u4e2d\u6587(\u7b80\u4f53)", L"\u4e2d\u56fd",
   L"Chinese (Simplified, China)", 936, 936, 10008, L"yyyy/M/d", L"yyyy'\u5e74'M'\u6708'd'\u65e5'", L"H:mm:ss", L"H:mm",
   L"\u4e0a\u5348", L"\u4e0b\u5348", 0, L".", L",", L",", 0},
  {2055, L"de-CH", L"de", L"CH", L"German", L"Switzerland", L"Deutsch", L"Schweiz", nullptr, 1252, 850, 10000,
   L"dd.MM.yyyy", L"dddd, d. MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 1, L".", L"'", L";", 0},
  {2057, L"en-GB", L"en", L"GB", L"English", L"United Kingdom", L"English", L"United Kingdom", nullptr, 1252, 850, 10000,
   L"dd/MM/yyyy", L"dd MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"AM", L"PM", 0, L".", L",", L",", 0},
  {2070, L"pt-PT", L"pt", L"PT", L"Portuguese", L"Portugal", L"portugu\u00eas", L"Portugal", L"Portuguese (Portugal)", 1252, 850, 10000,
   L"dd/MM/yyyy", L"dddd, d' de 'MMMM' de 'yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 0, L",", L"\u00a0", L";", 0},
  {3076, L"zh-HK", L"zh", L"HK", L"Chinese (Traditional)", L"Hong Kong SAR", L"\u4e2d\u6587(\u7e41\u9ad4)", L"\u9999\u6e2f\u7279\u5225\u884c\u653f\u5340",
   L"Chinese (Traditional, Hong Kong SAR)", 950, 950, 10002, L"d/M/yyyy", L"yyyy'\u5e74'M'\u6708'd'\u65e5'", L"H:mm:ss", L"H:mm",
   L"\u4e0a\u5348", L"\u4e0b\u5348", 0, L".", L",", L",", 0},
  {3079, L"de-AT", L"de", L"AT", L"German", L"Austria", L"Deutsch", L"\u00d6sterreich", nullptr, 1252, 850, 10000,
   L"dd.MM.yyyy", L"dddd, d. MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 1, L",", L"\u00a0", L";", 0},
  {3081, L"en-AU", L"en", L"AU", L"English", L"Australia", L"English", L"Australia", nullptr, 1252, 850, 10000,
   L"d/MM/yyyy", L"dddd, d MMMM yyyy", L"h:mm:ss tt", L"h:mm tt", L"AM", L"PM", 0, L".", L",", L",", 0},
  {3082, L"es-ES", L"es", L"ES", L"Spanish", L"Spain", L"espa\u00f1ol", L"Espa\u00f1a", nullptr, 1252, 850, 10000,
   L"dd/MM/yyyy", L"dddd, d' de 'MMMM' de 'yyyy", L"H:mm:ss", L"H:mm", L"", L"", 0, L",", L".", L";", 0},
  {3084, L"fr-CA", L"fr", L"CA", L"French", L"Canada", L"fran\u00e7ais", L"Canada", nullptr, 1252, 850, 10000,
   L"yyyy-MM-dd", L"d MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 2, L",", L"\u00a0", L";", 0},
  {4100, L"zh-SG", L"zh", L"SG", L"Chinese (Simplified)", L"Singapore", L"\u4e2d\u6587(\u7b80\u4f53)", L"\u65b0\u52a0\u5761",
   L"Chinese (Simplified, Singapore)", 936, 936, 10008, L"d/M/yyyy", L"yyyy'\u5e74'M'\u6708'd'\u65e5'", L"tt h:mm:ss", L"tt h:mm",
   L"\u4e0a\u5348", L"\u4e0b\u5348", 0, L".", L",", L",", 0},
  {4105, L"en-CA", L"en", L"CA", L"English", L"Canada", L"English", L"Canada", nullptr, 1252, 850, 10000,
   L"yyyy-MM-dd", L"MMMM d, yyyy", L"h:mm:ss tt", L"h:mm tt", L"a.m.", L"p.m.", 0, L".", L",", L",", 0},
  {4108, L"fr-CH", L"fr", L"CH", L"French", L"Switzerland", L"fran\u00e7ais", L"Suisse", nullptr, 1252, 850, 10000,
   L"dd.MM.yyyy", L"dddd, d MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"", L"", 2, L".", L"'", L";", 0},
  {5124, L"zh-MO", L"zh", L"MO", L"Chinese (Traditional)", L"Macao SAR", L"\u4e2d\u6587(\u7e41\u9ad4)", L"\u6fb3\u9580\u7279\u5225\u884c\u653f\u5340",
   L"Chinese (Traditional, Macao SAR)", 950, 950, 10002, L"d/M/yyyy", L"yyyy'\u5e74'M'\u6708'd'\u65e5'", L"H:mm:ss", L"H:mm",
   L"\u4e0a\u5348", L"\u4e0b\u5348", 0, L".", L",", L",", 0},
};

const Row kInvariant = {0x007F, L"", L"iv", L"IV", L"Invariant Language", L"Invariant Country", L"Invariant Language",
   L"Invariant Country", L"Invariant Language (Invariant Country)", 1252, 437, 10000, L"MM/dd/yyyy",
   L"dddd, dd MMMM yyyy", L"HH:mm:ss", L"HH:mm", L"AM", L"PM", 0, L".", L",", L",", 0};
// clang-format on

struct Neutral {
  WORD primary;
  const wchar_t* name;
  LCID defaultLcid;
};
const Neutral kNeutrals[] = {
    {0x01, L"ar", 1025}, {0x04, L"zh-Hans", 2052}, {0x05, L"cs", 1029}, {0x06, L"da", 1030}, {0x07, L"de", 1031},
    {0x08, L"el", 1032}, {0x09, L"en", 1033},      {0x0A, L"es", 3082}, {0x0B, L"fi", 1035}, {0x0C, L"fr", 1036},
    {0x0D, L"he", 1037}, {0x0E, L"hu", 1038},      {0x10, L"it", 1040}, {0x11, L"ja", 1041}, {0x12, L"ko", 1042},
    {0x13, L"nl", 1043}, {0x14, L"no", 1044},      {0x15, L"pl", 1045}, {0x16, L"pt", 1046}, {0x19, L"ru", 1049},
    {0x1D, L"sv", 1053}, {0x1F, L"tr", 1055},
};

const Row* RowOf(LCID lcid) {
  for (const auto& r : kRows)
    if (r.lcid == lcid) return &r;
  return nullptr;
}

bool SameName(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b) {
    wchar_t x = *a == L'_' ? L'-' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*a)));
    wchar_t y = *b == L'_' ? L'-' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*b)));
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

bool Resolve(LCID lcid, Resolved& out) {
  out = Resolved{};
  LANGID lang = LANGIDFROMLCID(lcid);
  if (lcid == LOCALE_USER_DEFAULT || lcid == 0 || lcid == LOCALE_CUSTOM_DEFAULT) {
    lang = LANGIDFROMLCID(Machine().userLocale);
  } else if (lcid == LOCALE_SYSTEM_DEFAULT) {
    lang = LANGIDFROMLCID(Machine().systemLocale);
  }
  if (lang == 0x007F) {
    out.row = &kInvariant;
    out.lcid = 0x007F;
    return true;
  }
  if (const Row* r = RowOf(lang)) {
    out.row = r;
    out.lcid = lang;
    return true;
  }
  if (SUBLANGID(lang) == SUBLANG_NEUTRAL) {
    for (const auto& n : kNeutrals) {
      if (n.primary != lang) continue;
      out.row = RowOf(n.defaultLcid);
      out.neutral = true;
      out.lcid = lang;
      out.neutralName = n.name;
      return out.row != nullptr;
    }
  }
  return false;
}

bool ResolveName(const wchar_t* name, Resolved& out) {
  out = Resolved{};
  if (!name) return false;
  if (!*name) {
    out.row = &kInvariant;
    out.lcid = 0x007F;
    return true;
  }
  for (const auto& r : kRows) {
    if (SameName(r.name, name)) {
      out.row = &r;
      out.lcid = r.lcid;
      return true;
    }
  }
  for (const auto& n : kNeutrals) {
    if (SameName(n.name, name)) {
      out.row = RowOf(n.defaultLcid);
      out.neutral = true;
      out.lcid = n.primary;
      out.neutralName = n.name;
      return out.row != nullptr;
    }
  }
  return false;
}

const wchar_t* DayName(int names, int monday0, bool abbreviated) {
  if (names < 0 || names > 2) names = 0;
  return abbreviated ? kDaysShort[names][monday0] : kDays[names][monday0];
}

const wchar_t* MonthName(int names, int january0, bool abbreviated) {
  if (names < 0 || names > 2) names = 0;
  return abbreviated ? kMonthsShort[names][january0] : kMonths[names][january0];
}

}  // namespace plat::locale
