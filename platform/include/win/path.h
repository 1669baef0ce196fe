// Full, long and short path names and the current directory.
//
// The current directory is the process's own Windows path (one for the whole
// process, not one per drive); it starts as the Linux working directory seen
// through WindowsPathFromLinux and never changes the Linux one. Volumes keep
// no 8.3 names, so GetShortPathNameW gives the long names, as Windows does
// on volumes without short names.
#pragma once

#include "win/types.h"
#include "win/winerror.h"

extern "C" {
// Buffer sizes are in characters: on success the length without the
// terminator, when the buffer is too small the size needed with it.
DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);
DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
}

#define GetFullPathName GetFullPathNameW
#define GetLongPathName GetLongPathNameW
#define GetShortPathName GetShortPathNameW
#define GetCurrentDirectory GetCurrentDirectoryW
#define SetCurrentDirectory SetCurrentDirectoryW
