// Locale information, names, date and time pictures, comparison.
#include <gtest/gtest.h>

#include <string>

#include "support/machine_test.h"
#include "windows.h"

namespace {

std::wstring Info(LCID lcid, DWORD type) {
  wchar_t buf[128];
  int n = GetLocaleInfoW(lcid, type, buf, 128);
  return n ? std::wstring(buf) : L"<" + std::to_wstring(GetLastError()) + L">";
}

class LocaleTest : public tests::MachineTest {};

TEST_F(LocaleTest, InformationTable) {
  struct Case {
    LCID lcid;
    const wchar_t* ansi;
    const wchar_t* oem;
    const wchar_t* language;
    const wchar_t* country;
    const wchar_t* iso639;
    const wchar_t* iso3166;
    const wchar_t* name;
  };
  const Case cases[] = {
      {1025, L"1256", L"720", L"Arabic", L"Saudi Arabia", L"ar", L"SA", L"ar-SA"},
      {1028, L"950", L"950", L"Chinese (Traditional)", L"Taiwan", L"zh", L"TW", L"zh-TW"},
      {1029, L"1250", L"852", L"Czech", L"Czech Republic", L"cs", L"CZ", L"cs-CZ"},
      {1030, L"1252", L"850", L"Danish", L"Denmark", L"da", L"DK", L"da-DK"},
      {1031, L"1252", L"850", L"German", L"Germany", L"de", L"DE", L"de-DE"},
      {1032, L"1253", L"737", L"Greek", L"Greece", L"el", L"GR", L"el-GR"},
      {1033, L"1252", L"437", L"English", L"United States", L"en", L"US", L"en-US"},
      {1035, L"1252", L"850", L"Finnish", L"Finland", L"fi", L"FI", L"fi-FI"},
      {1036, L"1252", L"850", L"French", L"France", L"fr", L"FR", L"fr-FR"},
      {1037, L"1255", L"862", L"Hebrew", L"Israel", L"he", L"IL", L"he-IL"},
      {1038, L"1250", L"852", L"Hungarian", L"Hungary", L"hu", L"HU", L"hu-HU"},
      {1040, L"1252", L"850", L"Italian", L"Italy", L"it", L"IT", L"it-IT"},
      {1041, L"932", L"932", L"Japanese", L"Japan", L"ja", L"JP", L"ja-JP"},
      {1042, L"949", L"949", L"Korean", L"Korea", L"ko", L"KR", L"ko-KR"},
      {1043, L"1252", L"850", L"Dutch", L"Netherlands", L"nl", L"NL", L"nl-NL"},
      {1044, L"1252", L"850", L"Norwegian Bokm\u00e5l", L"Norway", L"nb", L"NO", L"nb-NO"},
      {1045, L"1250", L"852", L"Polish", L"Poland", L"pl", L"PL", L"pl-PL"},
      {1046, L"1252", L"850", L"Portuguese", L"Brazil", L"pt", L"BR", L"pt-BR"},
      {1049, L"1251", L"866", L"Russian", L"Russia", L"ru", L"RU", L"ru-RU"},
      {1053, L"1252", L"850", L"Swedish", L"Sweden", L"sv", L"SE", L"sv-SE"},
      {1055, L"1254", L"857", L"Turkish", L"Turkey", L"tr", L"TR", L"tr-TR"},
      {2052, L"936", L"936", L"Chinese (Simplified)", L"China", L"zh", L"CN", L"zh-CN"},
      {2057, L"1252", L"850", L"English", L"United Kingdom", L"en", L"GB", L"en-GB"},
      {2070, L"1252", L"850", L"Portuguese", L"Portugal", L"pt", L"PT", L"pt-PT"},
      {3082, L"1252", L"850", L"Spanish", L"Spain", L"es", L"ES", L"es-ES"},
      {2055, L"1252", L"850", L"German", L"Switzerland", L"de", L"CH", L"de-CH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lcid);
    EXPECT_EQ(Info(c.lcid, LOCALE_IDEFAULTANSICODEPAGE), c.ansi);
    EXPECT_EQ(Info(c.lcid, LOCALE_IDEFAULTCODEPAGE), c.oem);
    EXPECT_EQ(Info(c.lcid, LOCALE_SENGLANGUAGE), c.language);
    EXPECT_EQ(Info(c.lcid, LOCALE_SENGCOUNTRY), c.country);
    EXPECT_EQ(Info(c.lcid, LOCALE_SISO639LANGNAME), c.iso639);
    EXPECT_EQ(Info(c.lcid, LOCALE_SISO3166CTRYNAME), c.iso3166);
    EXPECT_EQ(Info(c.lcid, LOCALE_SNAME), c.name);
    EXPECT_NE(Info(c.lcid, LOCALE_SNATIVELANGNAME)[0], L'<');
    EXPECT_NE(Info(c.lcid, LOCALE_SLANGUAGE)[0], L'<');
    // The neutral form shares the code pages of its default locale only
    // when that default is this locale's language.
    LCID neutral = PRIMARYLANGID(c.lcid);
    EXPECT_NE(Info(neutral, LOCALE_IDEFAULTANSICODEPAGE)[0], L'<');
  }
  EXPECT_EQ(Info(1031, LOCALE_ILANGUAGE), L"0407");
  EXPECT_EQ(Info(1031, LOCALE_SNATIVELANGNAME), L"Deutsch");
  EXPECT_EQ(Info(1033, LOCALE_SLANGUAGE), L"English (United States)");
  EXPECT_EQ(Info(7, LOCALE_SNAME), L"de");
  EXPECT_EQ(Info(7, LOCALE_SENGLANGUAGE), L"German");
  EXPECT_EQ(Info(4, LOCALE_IDEFAULTANSICODEPAGE), L"936");
  EXPECT_EQ(Info(0x1234, LOCALE_SNAME), L"<87>");
  EXPECT_EQ(Info(1033, 0x7777), L"<1004>");
}

TEST_F(LocaleTest, SizeProtocolAndNumbers) {
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGCOUNTRY, nullptr, 0), 14);
  wchar_t buf[14];
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGCOUNTRY, buf, 13), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGCOUNTRY, buf, 14), 14);
  EXPECT_STREQ(buf, L"United States");
  EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGCOUNTRY, nullptr, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  DWORD cp = 0;
  int n = GetLocaleInfoW(1049, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&cp),
                         sizeof(cp) / sizeof(WCHAR));
  EXPECT_EQ(n, static_cast<int>(sizeof(cp) / sizeof(WCHAR)));
  EXPECT_EQ(cp, 1251u);
  EXPECT_EQ(GetLocaleInfoW(1049, LOCALE_SNAME | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&cp), 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

  char narrow[32];
  EXPECT_EQ(GetLocaleInfoA(1036, LOCALE_SNATIVELANGNAME, narrow, 32), 9);
  EXPECT_STREQ(narrow, "fran\xE7" "ais");
  wchar_t ex[16];
  EXPECT_GT(GetLocaleInfoEx(L"!x-sys-default-locale", LOCALE_IDEFAULTANSICODEPAGE, ex, 10), 0);
  EXPECT_STREQ(ex, L"1252");
  EXPECT_GT(GetLocaleInfoEx(L"JA-jp", LOCALE_IDEFAULTANSICODEPAGE, ex, 10), 0);
  EXPECT_STREQ(ex, L"932");
}

TEST_F(LocaleTest, MachineDefaultsAndNames) {
  EXPECT_EQ(GetUserDefaultLCID(), 1033u);
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  SetMachineIni(
      "[Locale]\nUserLocale=1031\nSystemLocale=1049\nUserUILanguage=1036\nSystemUILanguage=1033\n"
      "AnsiCodePage=1251\nOemCodePage=866\n");
  EXPECT_EQ(GetUserDefaultLangID(), 1031);
  EXPECT_EQ(GetUserDefaultLCID(), 1031u);
  EXPECT_EQ(GetSystemDefaultLCID(), 1049u);
  EXPECT_EQ(GetSystemDefaultLangID(), 1049);
  EXPECT_EQ(GetUserDefaultUILanguage(), 1036);
  EXPECT_EQ(GetSystemDefaultUILanguage(), 1033);
  EXPECT_EQ(GetACP(), 1251u);
  EXPECT_EQ(GetOEMCP(), 866u);
  EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SNAME), L"de-DE");
  EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE), L"1251");
  EXPECT_EQ(ConvertDefaultLocale(LOCALE_USER_DEFAULT), 1031u);
  EXPECT_EQ(ConvertDefaultLocale(LOCALE_SYSTEM_DEFAULT), 1049u);
  EXPECT_EQ(ConvertDefaultLocale(9), 1033u);
  EXPECT_EQ(ConvertDefaultLocale(2057), 2057u);
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  EXPECT_EQ(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 6);
  EXPECT_STREQ(name, L"de-DE");

  EXPECT_EQ(LCIDToLocaleName(2052, name, LOCALE_NAME_MAX_LENGTH, 0), 6);
  EXPECT_STREQ(name, L"zh-CN");
  EXPECT_EQ(LCIDToLocaleName(7, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES), 3);
  EXPECT_STREQ(name, L"de");
  EXPECT_EQ(LCIDToLocaleName(1033, nullptr, 0, 0), 6);
  EXPECT_EQ(LCIDToLocaleName(0x4444, name, LOCALE_NAME_MAX_LENGTH, 0), 0);
  EXPECT_EQ(LocaleNameToLCID(L"pt-PT", 0), 2070u);
  EXPECT_EQ(LocaleNameToLCID(L"fr", 0), 1036u);
  EXPECT_EQ(LocaleNameToLCID(L"fr", LOCALE_ALLOW_NEUTRAL_NAMES), 12u);
  EXPECT_EQ(LocaleNameToLCID(L"xx-YY", 0), 0u);
  EXPECT_TRUE(IsValidLocale(1042, LCID_SUPPORTED));
  EXPECT_FALSE(IsValidLocale(0x4444, LCID_INSTALLED));
}

TEST_F(LocaleTest, CharsetOfCodePages) {
  struct Case {
    DWORD flags;
    UINT source;
    UINT charset;
    UINT codePage;
  };
  const Case cases[] = {
      {TCI_SRCCODEPAGE, 1252, ANSI_CHARSET, 1252}, {TCI_SRCCODEPAGE, 1251, RUSSIAN_CHARSET, 1251},
      {TCI_SRCCODEPAGE, 932, SHIFTJIS_CHARSET, 932}, {TCI_SRCCODEPAGE, 936, GB2312_CHARSET, 936},
      {TCI_SRCCHARSET, HANGEUL_CHARSET, HANGEUL_CHARSET, 949}, {TCI_SRCCHARSET, GREEK_CHARSET, GREEK_CHARSET, 1253},
  };
  for (const auto& c : cases) {
    CHARSETINFO info {};
    ASSERT_TRUE(TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(c.source)), &info, c.flags))
        << c.source;
    EXPECT_EQ(info.ciCharset, c.charset);
    EXPECT_EQ(info.ciACP, c.codePage);
    EXPECT_NE(info.fs.fsCsb[0], 0u);
  }
  CHARSETINFO info {};
  EXPECT_FALSE(TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(12345)), &info, TCI_SRCCODEPAGE));
  EXPECT_FALSE(TranslateCharsetInfo(nullptr, nullptr, TCI_SRCCODEPAGE));
}

std::wstring Date(LCID lcid, DWORD flags, const SYSTEMTIME& st, const wchar_t* format) {
  wchar_t buf[80];
  int n = GetDateFormatW(lcid, flags, &st, format, buf, 80);
  return n ? std::wstring(buf) : L"<" + std::to_wstring(GetLastError()) + L">";
}

std::wstring Time(LCID lcid, DWORD flags, const SYSTEMTIME& st, const wchar_t* format) {
  wchar_t buf[80];
  int n = GetTimeFormatW(lcid, flags, &st, format, buf, 80);
  return n ? std::wstring(buf) : L"<" + std::to_wstring(GetLastError()) + L">";
}

TEST_F(LocaleTest, DateAndTimePictures) {
  SYSTEMTIME st {};
  st.wYear = 2024;
  st.wMonth = 3;
  st.wDay = 5;
  st.wHour = 13;
  st.wMinute = 7;
  st.wSecond = 9;
  EXPECT_EQ(Date(1033, 0, st, nullptr), L"3/5/2024");
  EXPECT_EQ(Date(1031, DATE_SHORTDATE, st, nullptr), L"05.03.2024");
  EXPECT_EQ(Date(1041, 0, st, nullptr), L"2024/03/05");
  EXPECT_EQ(Date(1033, DATE_LONGDATE, st, nullptr), L"Tuesday, March 5, 2024");
  EXPECT_EQ(Date(1031, DATE_LONGDATE, st, nullptr), L"Dienstag, 5. M\u00e4rz 2024");
  EXPECT_EQ(Date(1033, 0, st, L"yyyy'-'MM'-'dd"), L"2024-03-05");
  EXPECT_EQ(Date(1033, 0, st, L"ddd d MMM yy 'o''clock'"), L"Tue 5 Mar 24 o'clock");
  EXPECT_EQ(Date(1033, DATE_SHORTDATE, st, L"yyyy"), L"<1004>");
  SYSTEMTIME bad = st;
  bad.wMonth = 2;
  bad.wDay = 30;
  EXPECT_EQ(Date(1033, 0, bad, nullptr), L"<87>");

  EXPECT_EQ(Time(1033, 0, st, nullptr), L"1:07:09 PM");
  EXPECT_EQ(Time(1031, 0, st, nullptr), L"13:07:09");
  EXPECT_EQ(Time(1033, 0, st, L"HH':'mm':'ss"), L"13:07:09");
  EXPECT_EQ(Time(1033, TIME_NOSECONDS, st, nullptr), L"1:07 PM");
  EXPECT_EQ(Time(1033, TIME_FORCE24HOURFORMAT, st, nullptr), L"13:07:09");
  EXPECT_EQ(Time(1033, TIME_NOMINUTESORSECONDS | TIME_NOTIMEMARKER, st, nullptr), L"1");

  EXPECT_EQ(GetDateFormatW(1033, 0, &st, nullptr, nullptr, 0), 9);
  wchar_t small[4];
  EXPECT_EQ(GetDateFormatW(1033, 0, &st, nullptr, small, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, nullptr, 0), 0);  // today
}

TEST_F(LocaleTest, CompareStrings) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    DWORD flags;
    int expected;
  };
  const Case cases[] = {
      {L"abc", L"abc", 0, CSTR_EQUAL},
      {L"abc", L"ABC", NORM_IGNORECASE, CSTR_EQUAL},
      {L"abc", L"ABC", 0, CSTR_LESS_THAN},
      {L"a", L"B", 0, CSTR_LESS_THAN},
      {L"B", L"a", NORM_IGNORECASE, CSTR_GREATER_THAN},
      {L"ab", L"abc", 0, CSTR_LESS_THAN},
      {L"\u00e4rger", L"\u00c4RGER", NORM_IGNORECASE, CSTR_EQUAL},
      {L"\u0434\u043e\u043c", L"\u0414\u041e\u041c", NORM_IGNORECASE, CSTR_EQUAL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareStringW(1033, c.flags, c.a, -1, c.b, -1), c.expected) << c.a << " " << c.b;
  EXPECT_EQ(CompareStringW(1033, 0, L"abcX", 3, L"abcY", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringEx(L"de-DE", NORM_IGNORECASE, L"x", -1, L"X", -1, nullptr, nullptr, 0), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(1033, 0, nullptr, -1, L"a", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CompareStringW(1033, 0x40000000 >> 1, L"a", -1, L"a", -1), 0);
}

}  // namespace
