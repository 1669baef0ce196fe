// msi.dll, loaded on first use and bound by ordinal (by name where the
// library has no fixed ordinal). A library or function that cannot be bound
// raises WindowsError 126 or 127.
#pragma once

#include "windows.h"

namespace MsiApi {

UINT CloseHandle(MSIHANDLE handle) noexcept;  // never raises: result ignored
MSIHANDLE CreateRecord(UINT fieldCount);
UINT DatabaseApplyTransform(MSIHANDLE database, LPCWSTR path, int errorConditions);
UINT DatabaseExport(MSIHANDLE database, LPCWSTR table, LPCWSTR folder, LPCWSTR fileName);
UINT DatabaseGetPrimaryKeys(MSIHANDLE database, LPCWSTR table, MSIHANDLE* record);
UINT DatabaseImport(MSIHANDLE database, LPCWSTR folder, LPCWSTR fileName);
UINT DatabaseOpenView(MSIHANDLE database, LPCWSTR query, MSIHANDLE* view);
UINT DatabaseCommit(MSIHANDLE database);
MSIHANDLE GetLastErrorRecord() noexcept;  // 0 when msi.dll cannot be bound
UINT GetSummaryInformation(MSIHANDLE database, LPCWSTR path, UINT updateCount, MSIHANDLE* summary);
UINT OpenDatabase(LPCWSTR path, LPCWSTR persist, MSIHANDLE* database);
UINT RecordGetFieldCount(MSIHANDLE record);
int RecordGetInteger(MSIHANDLE record, UINT field);
UINT RecordGetString(MSIHANDLE record, UINT field, LPWSTR buffer, LPDWORD chars);
UINT RecordReadStream(MSIHANDLE record, UINT field, char* buffer, LPDWORD bytes);
UINT RecordSetInteger(MSIHANDLE record, UINT field, int value);
UINT RecordSetStream(MSIHANDLE record, UINT field, LPCWSTR path);
UINT RecordSetString(MSIHANDLE record, UINT field, LPCWSTR value);
UINT SummaryInfoGetProperty(MSIHANDLE summary, UINT property, PUINT type, LPINT value, FILETIME* time, LPWSTR buffer,
                            LPDWORD chars);
UINT SummaryInfoPersist(MSIHANDLE summary);
UINT SummaryInfoSetProperty(MSIHANDLE summary, UINT property, UINT type, INT value, FILETIME* time, LPCWSTR text);
UINT ViewClose(MSIHANDLE view) noexcept;  // never raises: used while closing
UINT ViewExecute(MSIHANDLE view, MSIHANDLE parameters);
UINT ViewFetch(MSIHANDLE view, MSIHANDLE* record);
UINT ViewModify(MSIHANDLE view, int mode, MSIHANDLE record);
UINT ViewGetColumnInfo(MSIHANDLE view, int kind, MSIHANDLE* record);
UINT FormatRecord(MSIHANDLE install, MSIHANDLE record, LPWSTR buffer, LPDWORD chars);

// Sessions.
UINT OpenPackage(LPCWSTR path, MSIHANDLE* install);
MSIHANDLE GetActiveDatabase(MSIHANDLE install);
UINT GetProperty(MSIHANDLE install, LPCWSTR name, LPWSTR buffer, LPDWORD chars);
UINT SetProperty(MSIHANDLE install, LPCWSTR name, LPCWSTR value);
UINT GetTargetPath(MSIHANDLE install, LPCWSTR folder, LPWSTR buffer, LPDWORD chars);
UINT SetTargetPath(MSIHANDLE install, LPCWSTR folder, LPCWSTR path);
UINT SetInstallLevel(MSIHANDLE install, int level);
UINT SetFeatureState(MSIHANDLE install, LPCWSTR feature, int state);
UINT GetFeatureValidStates(MSIHANDLE install, LPCWSTR feature, LPDWORD states);
UINT DoAction(MSIHANDLE install, LPCWSTR action);
int EvaluateCondition(MSIHANDLE install, LPCWSTR condition);
int ProcessMessage(MSIHANDLE install, int type, MSIHANDLE record);

// Installed products.
int QueryProductState(LPCWSTR product);
UINT GetProductInfo(LPCWSTR product, LPCWSTR property, LPWSTR buffer, LPDWORD chars);
UINT EnumRelatedProducts(LPCWSTR upgradeCode, DWORD reserved, DWORD index, LPWSTR product);
UINT EnumPatches(LPCWSTR product, DWORD index, LPWSTR patch, LPWSTR transforms, LPDWORD transformsChars);

// Frees the library when `name` is exactly the name it is bound under
// ("msi.dll") and resets every bound function, so that the next call binds
// again; true when nothing of it stays loaded by the binding. False for any
// other name.
bool UnloadLibrary(const char* name);

}  // namespace MsiApi
