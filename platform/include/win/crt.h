// The Microsoft forms of the C run-time string and formatting functions.
//
// Formats follow the Windows run-time, not glibc: in a wide format %s, %ls
// and %ws are wide strings and %hs and %S narrow ones; in a narrow format %s
// and %hs are narrow and %ls, %ws and %S wide. "l" is 32 bits (long is 32-bit
// on Windows); I64, ll, I, z, j and t are 64 bits. %p prints the pointer as
// 16 upper-case hex digits. %n is refused: the call fails with -1 (EINVAL).
// Narrow text inside a wide format and back follows the "C" locale of the
// Windows run-time: a byte is the character of the same value, and a wide
// character above U+00FF can't be written narrow (the call fails, EILSEQ).
//
// swprintf and swscanf are macros for our own versions, since glibc's read
// %s the other way.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "win/types.h"

typedef int errno_t;

#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#ifndef _NLSCMPERROR
#define _NLSCMPERROR 2147483647
#endif

extern "C" {

// Formatting. The plain counted forms return -1 when the text is cut and then
// write no terminator; with a null buffer and a count of 0 they return the
// length the text needs. The _s forms empty the buffer and return -1 (ERANGE)
// when it is too small.
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int vswprintf_s(wchar_t* buffer, size_t sizeInWords, const wchar_t* format, va_list args);
int swprintf_s(wchar_t* buffer, size_t sizeInWords, const wchar_t* format, ...);
int _vswprintf(wchar_t* buffer, const wchar_t* format, va_list args);
int _swprintf(wchar_t* buffer, const wchar_t* format, ...);
int _vscwprintf(const wchar_t* format, va_list args);
int _scwprintf(const wchar_t* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int vsprintf_s(char* buffer, size_t sizeInBytes, const char* format, va_list args);
int sprintf_s(char* buffer, size_t sizeInBytes, const char* format, ...);
int _vscprintf(const char* format, va_list args);
int _scprintf(const char* format, ...);

// Scanning with the Windows rules (see swscanf below).
int plat_vswscanf(const wchar_t* input, const wchar_t* format, va_list args);
int plat_swscanf(const wchar_t* input, const wchar_t* format, ...);

// Comparison and case ("C" locale: ASCII letters only). A null argument
// gives _NLSCMPERROR and EINVAL.
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
wchar_t* _wcsupr(wchar_t* text);
wchar_t* _wcslwr(wchar_t* text);
errno_t _wcsupr_s(wchar_t* text, size_t sizeInWords);
errno_t _wcslwr_s(wchar_t* text, size_t sizeInWords);

// Numbers. int and long are 32 bits, as on Windows; the text forms saturate
// on overflow (ERANGE).
int _wtoi(const wchar_t* text);
LONG _wtol(const wchar_t* text);
int64_t _wtoi64(const wchar_t* text);
uint64_t _wcstoui64(const wchar_t* text, wchar_t** end, int base);
int64_t _wcstoi64(const wchar_t* text, wchar_t** end, int base);
wchar_t* _itow(int value, wchar_t* buffer, int radix);
wchar_t* _ltow(LONG value, wchar_t* buffer, int radix);
wchar_t* _ultow(ULONG value, wchar_t* buffer, int radix);
wchar_t* _i64tow(int64_t value, wchar_t* buffer, int radix);
wchar_t* _ui64tow(uint64_t value, wchar_t* buffer, int radix);
char* _itoa(int value, char* buffer, int radix);
errno_t _itow_s(int value, wchar_t* buffer, size_t sizeInWords, int radix);
errno_t _ui64tow_s(uint64_t value, wchar_t* buffer, size_t sizeInWords, int radix);

// Bounded copies. On failure the destination (when there is one) is emptied.
errno_t wcscpy_s(wchar_t* dest, size_t sizeInWords, const wchar_t* src);
errno_t wcsncpy_s(wchar_t* dest, size_t sizeInWords, const wchar_t* src, size_t count);
errno_t wcscat_s(wchar_t* dest, size_t sizeInWords, const wchar_t* src);
errno_t wcsncat_s(wchar_t* dest, size_t sizeInWords, const wchar_t* src, size_t count);
errno_t strcpy_s(char* dest, size_t sizeInBytes, const char* src);
errno_t strncpy_s(char* dest, size_t sizeInBytes, const char* src, size_t count);
errno_t strcat_s(char* dest, size_t sizeInBytes, const char* src);

// Other string helpers. _wcsdup's copy is released with free().
wchar_t* _wcsdup(const wchar_t* text);
wchar_t* _wcsrev(wchar_t* text);
wchar_t* _wcsset(wchar_t* text, wchar_t c);
wchar_t* _wcsnset(wchar_t* text, wchar_t c, size_t count);

}  // extern "C"

// The legacy two-argument swprintf and the counted one (-1 when the text is
// cut; the buffer is then terminated at its last element).
int plat_swprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int plat_swprintf(wchar_t* buffer, const wchar_t* format, ...);

#undef swprintf
#define swprintf plat_swprintf
#undef swscanf
#define swscanf plat_swscanf
#ifndef _stprintf
#define _stprintf _swprintf
#endif

namespace std {
using ::plat_swprintf;
using ::plat_swscanf;
}  // namespace std

// The C++ forms that take the buffer's size from an array.
template <size_t N>
inline int swprintf_s(wchar_t (&buffer)[N], const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vswprintf_s(buffer, N, format, args);
  va_end(args);
  return r;
}
template <size_t N>
inline int sprintf_s(char (&buffer)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vsprintf_s(buffer, N, format, args);
  va_end(args);
  return r;
}
template <size_t N>
inline errno_t wcscpy_s(wchar_t (&dest)[N], const wchar_t* src) {
  return wcscpy_s(dest, N, src);
}
template <size_t N>
inline errno_t wcsncpy_s(wchar_t (&dest)[N], const wchar_t* src, size_t count) {
  return wcsncpy_s(dest, N, src, count);
}
template <size_t N>
inline errno_t wcscat_s(wchar_t (&dest)[N], const wchar_t* src) {
  return wcscat_s(dest, N, src);
}
template <size_t N>
inline errno_t wcsncat_s(wchar_t (&dest)[N], const wchar_t* src, size_t count) {
  return wcsncat_s(dest, N, src, count);
}
template <size_t N>
inline errno_t strcpy_s(char (&dest)[N], const char* src) {
  return strcpy_s(dest, N, src);
}
template <size_t N>
inline errno_t strcat_s(char (&dest)[N], const char* src) {
  return strcat_s(dest, N, src);
}
template <size_t N>
inline errno_t _itow_s(int value, wchar_t (&buffer)[N], int radix) {
  return _itow_s(value, buffer, N, radix);
}
template <size_t N>
inline errno_t _wcsupr_s(wchar_t (&text)[N]) {
  return _wcsupr_s(text, N);
}
template <size_t N>
inline errno_t _wcslwr_s(wchar_t (&text)[N]) {
  return _wcslwr_s(text, N);
}
