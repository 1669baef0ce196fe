// Windows Installer: handles, records, databases, views, summary information.
#pragma once

#include "win/types.h"
#include "win/winerror.h"
#if __has_include("win/com.h")
#include "win/com.h"
#endif

typedef DWORD MSIHANDLE;

#define MSI_NULL_INTEGER ((int)0x80000000)

// Persistence modes of MsiOpenDatabaseW; any other value is an output path.
#define MSIDBOPEN_READONLY ((LPCWSTR)0)
#define MSIDBOPEN_TRANSACT ((LPCWSTR)1)
#define MSIDBOPEN_DIRECT ((LPCWSTR)2)
#define MSIDBOPEN_CREATE ((LPCWSTR)3)
#define MSIDBOPEN_CREATEDIRECT ((LPCWSTR)4)
#define MSIDBOPEN_PATCHFILE (32 / sizeof(*MSIDBOPEN_READONLY))

typedef enum tagMSIDBSTATE { MSIDBSTATE_ERROR = -1, MSIDBSTATE_READ = 0, MSIDBSTATE_WRITE = 1 } MSIDBSTATE;

typedef enum tagMSIMODIFY {
  MSIMODIFY_SEEK = -1,
  MSIMODIFY_REFRESH = 0,
  MSIMODIFY_INSERT = 1,
  MSIMODIFY_UPDATE = 2,
  MSIMODIFY_ASSIGN = 3,
  MSIMODIFY_REPLACE = 4,
  MSIMODIFY_MERGE = 5,
  MSIMODIFY_DELETE = 6,
  MSIMODIFY_INSERT_TEMPORARY = 7,
  MSIMODIFY_VALIDATE = 8,
  MSIMODIFY_VALIDATE_NEW = 9,
  MSIMODIFY_VALIDATE_FIELD = 10,
  MSIMODIFY_VALIDATE_DELETE = 11,
} MSIMODIFY;

typedef enum tagMSICOLINFO { MSICOLINFO_NAMES = 0, MSICOLINFO_TYPES = 1 } MSICOLINFO;

// Error conditions a transform may meet without failing.
#define MSITRANSFORM_ERROR_ADDEXISTINGROW 0x00000001
#define MSITRANSFORM_ERROR_DELMISSINGROW 0x00000002
#define MSITRANSFORM_ERROR_ADDEXISTINGTABLE 0x00000004
#define MSITRANSFORM_ERROR_DELMISSINGTABLE 0x00000008
#define MSITRANSFORM_ERROR_UPDATEMISSINGROW 0x00000010
#define MSITRANSFORM_ERROR_CHANGECODEPAGE 0x00000020
#define MSITRANSFORM_ERROR_VIEWTRANSFORM 0x00000100

// Summary information property ids and value types.
#ifndef PID_CODEPAGE
#define PID_CODEPAGE 1
#endif
#define PID_TITLE 2
#define PID_SUBJECT 3
#define PID_AUTHOR 4
#define PID_KEYWORDS 5
#define PID_COMMENTS 6
#define PID_TEMPLATE 7
#define PID_LASTAUTHOR 8
#define PID_REVNUMBER 9
#define PID_EDITTIME 10
#define PID_LASTPRINTED 11
#define PID_CREATE_DTM 12
#define PID_LASTSAVE_DTM 13
#define PID_PAGECOUNT 14
#define PID_WORDCOUNT 15
#define PID_CHARCOUNT 16
#define PID_THUMBNAIL 17
#define PID_APPNAME 18
#define PID_SECURITY 19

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

UINT WINAPI MsiOpenDatabaseW(LPCWSTR databasePath, LPCWSTR persist, MSIHANDLE* database);
UINT WINAPI MsiDatabaseCommit(MSIHANDLE database);
MSIDBSTATE WINAPI MsiGetDatabaseState(MSIHANDLE database);
UINT WINAPI MsiDatabaseOpenViewW(MSIHANDLE database, LPCWSTR query, MSIHANDLE* view);
UINT WINAPI MsiDatabaseGetPrimaryKeysW(MSIHANDLE database, LPCWSTR table, MSIHANDLE* record);
UINT WINAPI MsiDatabaseExportW(MSIHANDLE database, LPCWSTR table, LPCWSTR folder, LPCWSTR fileName);
UINT WINAPI MsiDatabaseImportW(MSIHANDLE database, LPCWSTR folder, LPCWSTR fileName);
UINT WINAPI MsiDatabaseApplyTransformW(MSIHANDLE database, LPCWSTR transformFile, int errorConditions);

UINT WINAPI MsiViewExecute(MSIHANDLE view, MSIHANDLE parameters);
UINT WINAPI MsiViewFetch(MSIHANDLE view, MSIHANDLE* record);
UINT WINAPI MsiViewClose(MSIHANDLE view);
UINT WINAPI MsiViewModify(MSIHANDLE view, MSIMODIFY mode, MSIHANDLE record);
UINT WINAPI MsiViewGetColumnInfo(MSIHANDLE view, MSICOLINFO kind, MSIHANDLE* record);

UINT WINAPI MsiGetSummaryInformationW(MSIHANDLE database, LPCWSTR databasePath, UINT updateCount, MSIHANDLE* summaryInfo);
UINT WINAPI MsiSummaryInfoGetPropertyCount(MSIHANDLE summaryInfo, PUINT count);
UINT WINAPI MsiSummaryInfoGetPropertyW(MSIHANDLE summaryInfo, UINT property, PUINT dataType, LPINT intValue,
                                       FILETIME* timeValue, LPWSTR buffer, LPDWORD chars);
UINT WINAPI MsiSummaryInfoSetPropertyW(MSIHANDLE summaryInfo, UINT property, UINT dataType, INT intValue,
                                       FILETIME* timeValue, LPCWSTR text);
UINT WINAPI MsiSummaryInfoPersist(MSIHANDLE summaryInfo);
}
