// FILETIME (100-nanosecond intervals since 1601-01-01 UTC) and Linux times.
#pragma once

#include <time.h>

#include "win/types.h"

namespace plat {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ULL;

inline ULONGLONG FileTimeTicks(const FILETIME& ft) {
  return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME FileTimeFromTicks(ULONGLONG ticks) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = DWORD(ticks >> 32);
  return ft;
}
// Times before 1601 become 0.
FILETIME FileTimeFromTimespec(const timespec& ts);
// Times past what time_t holds are clamped.
timespec TimespecFromFileTime(const FILETIME& ft);

}  // namespace plat
