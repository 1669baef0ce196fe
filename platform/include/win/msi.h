// Windows Installer: handles, records and the functions of the engine.
#pragma once

#include "win/types.h"
#include "win/winerror.h"

typedef DWORD MSIHANDLE;

#define MSI_NULL_INTEGER ((int)0x80000000)

extern "C" {
UINT WINAPI MsiCloseHandle(MSIHANDLE handle);
UINT WINAPI MsiCloseAllHandles();

MSIHANDLE WINAPI MsiCreateRecord(UINT fieldCount);
UINT WINAPI MsiRecordGetFieldCount(MSIHANDLE record);
BOOL WINAPI MsiRecordIsNull(MSIHANDLE record, UINT field);
UINT WINAPI MsiRecordDataSize(MSIHANDLE record, UINT field);
int WINAPI MsiRecordGetInteger(MSIHANDLE record, UINT field);
UINT WINAPI MsiRecordSetInteger(MSIHANDLE record, UINT field, int value);
UINT WINAPI MsiRecordGetStringW(MSIHANDLE record, UINT field, LPWSTR buffer, LPDWORD chars);
UINT WINAPI MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value);
UINT WINAPI MsiRecordReadStream(MSIHANDLE record, UINT field, char* buffer, LPDWORD bytes);
UINT WINAPI MsiRecordSetStreamW(MSIHANDLE record, UINT field, LPCWSTR filePath);
UINT WINAPI MsiRecordClearData(MSIHANDLE record);

// The calling thread's record of the last failure (0 when none); taking it
// clears it.
MSIHANDLE WINAPI MsiGetLastErrorRecord();
UINT WINAPI MsiFormatRecordW(MSIHANDLE install, MSIHANDLE record, LPWSTR buffer, LPDWORD chars);
}
