// Last error and handles.
#pragma once

#include "win/types.h"
#include "win/winerror.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
#define HANDLE_FLAG_INHERIT 0x00000001
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000

extern "C" {
// The error mode decides which system message boxes appear; none ever does
// here. It is kept per thread, so that guards on two threads restoring their
// modes out of order can't mix them up.
UINT WINAPI SetErrorMode(UINT mode);
UINT WINAPI GetErrorMode();
BOOL WINAPI SetThreadErrorMode(DWORD mode, LPDWORD oldMode);
DWORD WINAPI GetThreadErrorMode();
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);
BOOL WINAPI CloseHandle(HANDLE h);
BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                            DWORD access, BOOL inherit, DWORD options);
BOOL WINAPI GetHandleInformation(HANDLE h, LPDWORD flags);
BOOL WINAPI SetHandleInformation(HANDLE h, DWORD mask, DWORD flags);
}
