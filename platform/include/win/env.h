// The process environment.
//
// Names are case-insensitive, as on Windows. The machine's Windows variables
// (SystemRoot, TEMP, USERPROFILE, ProgramFiles, ...) are seeded into the
// process environment at first use, in Windows form, so that child processes
// inherit them; a path variable already holding a Windows path (set by a
// parent on this platform) is kept. Values live in the Linux environment as
// UTF-8. Time functions come with this header (win/time.h).
#pragma once

#include "win/time.h"
#include "win/types.h"
#include "win/winerror.h"

// Also declared by win/text.h; a repeated typedef of the same type is fine.
typedef WCHAR* LPWCH;

extern "C" {
// Sizes in characters: the length without the terminator when the value
// fits, the size needed with it when not; 0 with ERROR_ENVVAR_NOT_FOUND for
// a missing variable (0 with ERROR_SUCCESS for an empty value).
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// A null value deletes the variable.
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// %NAME% references replaced; unknown names stay as written, percent signs
// included. Returns the size of the result with its terminator.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
// "NAME=value\0...\0\0", sorted by name without regard to case.
LPWCH WINAPI GetEnvironmentStringsW();
BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv);
}

#define GetEnvironmentVariable GetEnvironmentVariableW
#define SetEnvironmentVariable SetEnvironmentVariableW
#define ExpandEnvironmentStrings ExpandEnvironmentStringsW
#define GetEnvironmentStrings GetEnvironmentStringsW
#define FreeEnvironmentStrings FreeEnvironmentStringsW
