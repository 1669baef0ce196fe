// Date and time pictures (GetDateFormatW, GetTimeFormatW).
#include <ctime>
#include <string>

#include "plat/error.h"
#include "table.h"
#include "win/core.h"
#include "win/locale.h"

namespace plat::locale {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 0 Sunday .. 6 Saturday, as SYSTEMTIME counts.
int DayOfWeek(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

SYSTEMTIME Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  SYSTEMTIME st {};
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  return st;
}

std::wstring Number(int v, int digits) {
  std::wstring s = std::to_wstring(v);
  while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), L'0');
  return s;
}

// Walks a picture: quoted text is literal ('' is a quote), runs of the
// picture letters are handed to `field`.
template <typename F>
std::wstring Expand(const std::wstring& picture, const wchar_t* letters, F&& field) {
  std::wstring out;
  for (size_t i = 0; i < picture.size();) {
    wchar_t c = picture[i];
    if (c == L'\'') {
      ++i;
      while (i < picture.size()) {
        if (picture[i] == L'\'') {
          if (i + 1 < picture.size() && picture[i + 1] == L'\'') {
            out.push_back(L'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out.push_back(picture[i++]);
      }
      continue;
    }
    if (std::wcschr(letters, c)) {
      size_t j = i;
      while (j < picture.size() && picture[j] == c) ++j;
      out += field(c, static_cast<int>(j - i));
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

int Output(const std::wstring& text, LPWSTR out, int size) {
  int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  text.copy(out, text.size());
  out[text.size()] = 0;
  return needed;
}

// Drops the seconds (or minutes and seconds) from a time picture together
// with the separator in front of them.
std::wstring Without(const std::wstring& picture, const wchar_t* letters) {
  std::wstring out;
  bool inQuote = false;
  size_t lastField = 0;  // end of the last kept picture letter in out
  for (size_t i = 0; i < picture.size(); ++i) {
    wchar_t c = picture[i];
    if (c == L'\'') inQuote = !inQuote;
    if (!inQuote && std::wcschr(letters, c)) {
      out.resize(lastField);
      while (i + 1 < picture.size() && picture[i + 1] == c) ++i;
      continue;
    }
    out.push_back(c);
    if (!inQuote && std::wcschr(L"hHmst", c)) lastField = out.size();
  }
  return out;
}

}  // namespace
}  // namespace plat::locale

using namespace plat;
using namespace plat::locale;

extern "C" {

int WINAPI GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int size) {
  if (size < 0 || (size > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER, 0);
  Resolved loc;
  if (!Resolve(locale, loc)) return Fail(ERROR_INVALID_PARAMETER, 0);
  DWORD shapes = flags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
  if (flags & ~(DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH | DATE_USE_ALT_CALENDAR | LOCALE_NOUSEROVERRIDE))
    return Fail(ERROR_INVALID_FLAGS, 0);
  if (format && shapes) return Fail(ERROR_INVALID_FLAGS, 0);
  if (shapes & (shapes - 1)) return Fail(ERROR_INVALID_FLAGS, 0);
  SYSTEMTIME st = date ? *date : Now();
  if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth) ||
      st.wYear < 1601 || st.wYear > 30827)
    return Fail(ERROR_INVALID_PARAMETER, 0);
  const Row& r = *loc.row;
  std::wstring picture;
  if (format)
    picture = format;
  else if (shapes == DATE_LONGDATE)
    picture = r.longDate;
  else if (shapes == DATE_YEARMONTH)
    picture = std::wstring(L"MMMM yyyy");
  else
    picture = r.shortDate;
  int dow = DayOfWeek(st.wYear, st.wMonth, st.wDay);  // 0 Sunday
  int monday0 = (dow + 6) % 7;
  std::wstring text = Expand(picture, L"dMyg", [&](wchar_t c, int n) -> std::wstring {
    switch (c) {
      case L'd':
        if (n == 1) return Number(st.wDay, 1);
        if (n == 2) return Number(st.wDay, 2);
        return DayName(r.names, monday0, n == 3);
      case L'M':
        if (n == 1) return Number(st.wMonth, 1);
        if (n == 2) return Number(st.wMonth, 2);
        return MonthName(r.names, st.wMonth - 1, n == 3);
      case L'y':
        if (n == 1) return Number(st.wYear % 100, 1);
        if (n == 2) return Number(st.wYear % 100, 2);
        return Number(st.wYear, 4);
      default:
        return L"A.D.";
    }
  });
  return Output(text, out, size);
}

int WINAPI GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int size) {
  if (size < 0 || (size > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER, 0);
  Resolved loc;
  if (!Resolve(locale, loc)) return Fail(ERROR_INVALID_PARAMETER, 0);
  if (flags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT |
                LOCALE_NOUSEROVERRIDE))
    return Fail(ERROR_INVALID_FLAGS, 0);
  if (format && (flags & LOCALE_NOUSEROVERRIDE)) return Fail(ERROR_INVALID_FLAGS, 0);
  SYSTEMTIME st = time ? *time : Now();
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
    return Fail(ERROR_INVALID_PARAMETER, 0);
  const Row& r = *loc.row;
  std::wstring picture = format ? format : r.timeFormat;
  if (flags & TIME_NOMINUTESORSECONDS)
    picture = Without(picture, L"ms");
  else if (flags & TIME_NOSECONDS)
    picture = Without(picture, L"s");
  bool force24 = (flags & TIME_FORCE24HOURFORMAT) != 0;
  if ((flags & TIME_NOTIMEMARKER) || force24) picture = Without(picture, L"t");
  std::wstring text = Expand(picture, L"hHmst", [&](wchar_t c, int n) -> std::wstring {
    switch (c) {
      case L'h': {
        if (force24) return Number(st.wHour, n >= 2 ? 2 : 1);
        int h = st.wHour % 12;
        if (h == 0) h = 12;
        return Number(h, n >= 2 ? 2 : 1);
      }
      case L'H':
        return Number(st.wHour, n >= 2 ? 2 : 1);
      case L'm':
        return Number(st.wMinute, n >= 2 ? 2 : 1);
      case L's':
        return Number(st.wSecond, n >= 2 ? 2 : 1);
      default: {
        if ((flags & TIME_NOTIMEMARKER) || force24) return L"";
        std::wstring marker = st.wHour < 12 ? r.am : r.pm;
        return n == 1 ? marker.substr(0, 1) : marker;
      }
    }
  });
  return Output(text, out, size);
}

}  // extern "C"
