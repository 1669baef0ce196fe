// The locale table the locale functions answer from.
#pragma once

#include "win/types.h"

namespace plat::locale {

struct Row {
  LCID lcid;
  const wchar_t* name;           // LOCALE_SNAME
  const wchar_t* iso639;
  const wchar_t* iso3166;
  const wchar_t* englishLanguage;
  const wchar_t* englishCountry;
  const wchar_t* nativeLanguage;
  const wchar_t* nativeCountry;
  const wchar_t* displayName;    // English display name; null: "language (country)"
  UINT ansiCodePage;
  UINT oemCodePage;
  UINT macCodePage;
  const wchar_t* shortDate;
  const wchar_t* longDate;
  const wchar_t* timeFormat;
  const wchar_t* shortTime;
  const wchar_t* am;
  const wchar_t* pm;
  int names;                     // day and month names: 0 English, 1 German, 2 French
  const wchar_t* decimal;
  const wchar_t* thousand;
  const wchar_t* list;
  int measure;                   // 0 metric, 1 U.S.
};

// A resolved locale: the row of its data and, for a neutral locale, the
// neutral name and id.
struct Resolved {
  const Row* row = nullptr;
  bool neutral = false;
  LCID lcid = 0;
  const wchar_t* neutralName = nullptr;
};

// Resolves the default-locale pseudo ids and sort ids; false for a locale
// the table doesn't know.
bool Resolve(LCID lcid, Resolved& out);
// By name ("de-DE", "de"), without regard to case.
bool ResolveName(const wchar_t* name, Resolved& out);

// Day names Monday..Sunday and month names January..December.
const wchar_t* DayName(int names, int monday0, bool abbreviated);
const wchar_t* MonthName(int names, int january0, bool abbreviated);

}  // namespace plat::locale
