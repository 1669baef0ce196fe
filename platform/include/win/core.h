// Last error and handles.
#pragma once

#include "win/types.h"
#include "win/winerror.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
#define HANDLE_FLAG_INHERIT 0x00000001
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002

extern "C" {
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);
BOOL WINAPI CloseHandle(HANDLE h);
BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                            DWORD access, BOOL inherit, DWORD options);
BOOL WINAPI GetHandleInformation(HANDLE h, LPDWORD flags);
BOOL WINAPI SetHandleInformation(HANDLE h, DWORD mask, DWORD flags);
}
