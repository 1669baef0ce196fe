#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/filetime.h"
#include "windows.h"

namespace {

ULONGLONG Ticks(const FILETIME& ft) { return plat::FileTimeTicks(ft); }

TEST(MachineTime, SystemTimeAndFileTimeRoundTrip) {
  struct Case {
    SYSTEMTIME st;  // wDayOfWeek is what FileTimeToSystemTime gives
    ULONGLONG ticks;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, plat::kFileTimeUnixEpoch},
      {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ULL},
      {{2024, 12, 2, 31, 12, 34, 56, 789}, 133801220967890000ULL},
      {{30827, 12, 5, 31, 23, 59, 59, 999}, 0},  // the last day Windows accepts
  };
  for (const auto& c : cases) {
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
    if (c.ticks || c.st.wYear == 1601) {
      EXPECT_EQ(Ticks(ft), c.ticks) << c.st.wYear;
    }
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(std::memcmp(&back, &c.st, sizeof back), 0) << c.st.wYear << " day of week " << back.wDayOfWeek;
  }
  FILETIME a = plat::FileTimeFromTicks(5), b = plat::FileTimeFromTicks(0x100000000ULL);
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(MachineTime, InvalidTimesAreRefused) {
  const SYSTEMTIME bad[] = {
      {2023, 13, 0, 1, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0},
      {2023, 1, 0, 1, 24, 0, 0, 0}, {2023, 1, 0, 1, 0, 60, 0, 0}, {2023, 1, 0, 1, 0, 0, 0, 1000},
      {2023, 0, 0, 1, 0, 0, 0, 0},  {2023, 4, 0, 31, 0, 0, 0, 0},
  };
  for (const auto& st : bad) {
    FILETIME ft;
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  FILETIME huge = plat::FileTimeFromTicks(0x8000000000000000ULL);
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
  EXPECT_FALSE(SystemTimeToFileTime(nullptr, &huge));
}

TEST(MachineTime, TimespecConversions) {
  struct Case {
    timespec ts;
    ULONGLONG ticks;
  } cases[] = {
      {{0, 0}, plat::kFileTimeUnixEpoch},
      {{1, 500}, plat::kFileTimeUnixEpoch + 10000005},
      {{-1, 500000000}, plat::kFileTimeUnixEpoch - 5000000},
      {{-11644473600LL, 0}, 0},
  };
  for (const auto& c : cases) {
    FILETIME ft = plat::FileTimeFromTimespec(c.ts);
    EXPECT_EQ(Ticks(ft), c.ticks);
    timespec back = plat::TimespecFromFileTime(ft);
    EXPECT_EQ(back.tv_sec, c.ts.tv_sec);
    EXPECT_EQ(back.tv_nsec, c.ts.tv_nsec / 100 * 100);
  }
  EXPECT_EQ(Ticks(plat::FileTimeFromTimespec({-11644473601LL, 0})), 0u);  // before 1601
}

// Runs a test body under a Linux time zone, put back afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(MachineTime, LocalTimeFollowsTheLinuxTimeZone) {
  TimeZone tz("XYZ-3");  // three hours east of UTC, no daylight time
  FILETIME utc = plat::FileTimeFromTicks(plat::kFileTimeUnixEpoch), local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(Ticks(local) - Ticks(utc), 3ULL * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));
  TIME_ZONE_INFORMATION tzi;
  EXPECT_EQ(GetTimeZoneInformation(&tzi), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
  EXPECT_EQ(tzi.Bias, -180);
  EXPECT_STREQ(tzi.StandardName, L"XYZ");
}

TEST(MachineTime, TimeZoneRulesFromDaylightTime) {
  TimeZone tz("EST5EDT,M3.2.0,M11.1.0");
  TIME_ZONE_INFORMATION tzi;
  DWORD id = GetTimeZoneInformation(&tzi);
  EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
  EXPECT_EQ(tzi.Bias, 300);
  EXPECT_EQ(tzi.StandardBias, 0);
  EXPECT_EQ(tzi.DaylightBias, -60);
  EXPECT_STREQ(tzi.StandardName, L"EST");
  EXPECT_STREQ(tzi.DaylightName, L"EDT");
  // Second Sunday of March and first Sunday of November, at 2:00 local time.
  EXPECT_EQ(tzi.DaylightDate.wMonth, 3);
  EXPECT_EQ(tzi.DaylightDate.wDay, 2);
  EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0);
  EXPECT_EQ(tzi.DaylightDate.wHour, 2);
  EXPECT_EQ(tzi.StandardDate.wMonth, 11);
  EXPECT_EQ(tzi.StandardDate.wDay, 1);
  EXPECT_EQ(tzi.StandardDate.wDayOfWeek, 0);
  EXPECT_EQ(tzi.StandardDate.wHour, 2);
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}

TEST(MachineTime, MulDivRoundsAndOverflows) {
  struct Case {
    int a, b, c, result;
  } cases[] = {
      {10, 20, 3, 67},         {1, 1, 2, 1},          {3, 1, 2, 2},           {7, 1, 2, 4},
      {-7, 1, 2, -4},          {-1, 1, 2, -1},        {1, -1, 2, -1},         {-1, -1, 2, 1},
      {3, 1, -2, -2},          {1, 1, 3, 0},          {2, 1, 3, 1},           {5, 0, 3, 0},
      {100, 1000, 96, 1042},   {1, 1, 0, -1},         {INT_MAX, 2, 1, -1},    {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MIN, 1, 1, INT_MIN}, {INT_MIN, -1, 1, -1}, {INT_MAX, INT_MAX, 2, -1}, {65536, 65536, 65536, 65536},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

TEST(MachineTime, CountersAndSleep) {
  LARGE_INTEGER f, c1, c2;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 10000000);
  ASSERT_TRUE(QueryPerformanceCounter(&c1));
  const ULONGLONG t1 = GetTickCount64();
  Sleep(0);
  EXPECT_EQ(SleepEx(1, TRUE), 0u);
  ASSERT_TRUE(QueryPerformanceCounter(&c2));
  EXPECT_GE(c2.QuadPart, c1.QuadPart);
  EXPECT_GE(GetTickCount64(), t1);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  SYSTEMTIME st;
  GetSystemTime(&st);
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  GetLocalTime(&st);
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
}

}  // namespace
