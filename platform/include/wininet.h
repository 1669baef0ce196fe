// The WinINet connection check: answered from the machine's connection
// state; only http and https URLs with a host count, and no request leaves
// the machine.
#pragma once

#include "windows.h"

#define FLAG_ICC_FORCE_CONNECTION 0x1
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L

extern "C" {
BOOL WINAPI InternetCheckConnectionW(LPCWSTR url, DWORD flags, DWORD reserved);
}
