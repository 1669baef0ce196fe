#include "msi/msi_api.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "toolbox/system_errors.h"

namespace {

// The name the library is bound under, compared byte for byte on unload.
constexpr char kLibraryName[] = "msi.dll";

std::atomic<HMODULE> g_module{nullptr};
std::mutex g_lock;
// Raised by an unload: every bound function binds again on its next use.
std::atomic<unsigned> g_generation{0};

HMODULE Library() {
  HMODULE m = g_module.load(std::memory_order_acquire);
  if (m) return m;
  std::lock_guard<std::mutex> guard(g_lock);
  m = g_module.load(std::memory_order_relaxed);
  if (!m) {
    m = LoadLibraryW(L"msi.dll");
    if (!m) throw WindowsError(ERROR_MOD_NOT_FOUND, L"Unable to load msi.dll");
    g_module.store(m, std::memory_order_release);
  }
  return m;
}

// One function of msi.dll, looked up once.
template <typename Fn>
class Bound {
 public:
  Bound(WORD ordinal, const char* name) : m_ordinal(ordinal), m_name(name) {}
  Fn Get() {
    void* p = m_address.load(std::memory_order_acquire);
    const unsigned generation = g_generation.load(std::memory_order_acquire);
    if (!p || m_generation.load(std::memory_order_relaxed) != generation) {
      LPCSTR key = m_ordinal ? reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(m_ordinal)) : m_name;
      p = reinterpret_cast<void*>(GetProcAddress(Library(), key));
      if (!p) throw WindowsError(ERROR_PROC_NOT_FOUND, L"Unable to bind a function of msi.dll");
      m_generation.store(generation, std::memory_order_relaxed);
      m_address.store(p, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(p);
  }

 private:
  WORD m_ordinal;
  const char* m_name;
  std::atomic<void*> m_address{nullptr};
  std::atomic<unsigned> m_generation{0};
};

#define BIND(fn, ordinal)                                    \
  static Bound<decltype(&::fn)> bound(ordinal, #fn);         \
  return bound.Get()

}  // namespace

namespace MsiApi {

UINT CloseHandle(MSIHANDLE handle) noexcept {
  // Without the library loaded the handle went with its unload (a child
  // installer's turn); loading it again would give one that never knew the
  // handle, and while the program ends may reach a module table already gone.
  if (!g_module.load(std::memory_order_acquire)) return ERROR_INVALID_HANDLE;
  try {
    static Bound<decltype(&::MsiCloseHandle)> bound(8, "MsiCloseHandle");
    return bound.Get()(handle);
  } catch (...) {
    return ERROR_INVALID_HANDLE;
  }
}
MSIHANDLE CreateRecord(UINT fieldCount) { BIND(MsiCreateRecord, 17)(fieldCount); }
UINT DatabaseApplyTransform(MSIHANDLE database, LPCWSTR path, int errorConditions) {
  BIND(MsiDatabaseApplyTransformW, 19)(database, path, errorConditions);
}
UINT DatabaseExport(MSIHANDLE database, LPCWSTR table, LPCWSTR folder, LPCWSTR fileName) {
  BIND(MsiDatabaseExportW, 22)(database, table, folder, fileName);
}
UINT DatabaseGetPrimaryKeys(MSIHANDLE database, LPCWSTR table, MSIHANDLE* record) {
  BIND(MsiDatabaseGetPrimaryKeysW, 26)(database, table, record);
}
UINT DatabaseImport(MSIHANDLE database, LPCWSTR folder, LPCWSTR fileName) {
  BIND(MsiDatabaseImportW, 28)(database, folder, fileName);
}
UINT DatabaseOpenView(MSIHANDLE database, LPCWSTR query, MSIHANDLE* view) {
  BIND(MsiDatabaseOpenViewW, 32)(database, query, view);
}
UINT DatabaseCommit(MSIHANDLE database) { BIND(MsiDatabaseCommit, 0)(database); }
MSIHANDLE GetLastErrorRecord() noexcept {
  try {
    static Bound<decltype(&::MsiGetLastErrorRecord)> bound(48, "MsiGetLastErrorRecord");
    return bound.Get()();
  } catch (...) {
    return 0;
  }
}
UINT GetSummaryInformation(MSIHANDLE database, LPCWSTR path, UINT updateCount, MSIHANDLE* summary) {
  BIND(MsiGetSummaryInformationW, 78)(database, path, updateCount, summary);
}
UINT OpenDatabase(LPCWSTR path, LPCWSTR persist, MSIHANDLE* database) {
  BIND(MsiOpenDatabaseW, 92)(path, persist, database);
}
UINT RecordGetFieldCount(MSIHANDLE record) { BIND(MsiRecordGetFieldCount, 115)(record); }
int RecordGetInteger(MSIHANDLE record, UINT field) { BIND(MsiRecordGetInteger, 116)(record, field); }
UINT RecordGetString(MSIHANDLE record, UINT field, LPWSTR buffer, LPDWORD chars) {
  BIND(MsiRecordGetStringW, 118)(record, field, buffer, chars);
}
UINT RecordReadStream(MSIHANDLE record, UINT field, char* buffer, LPDWORD bytes) {
  BIND(MsiRecordReadStream, 120)(record, field, buffer, bytes);
}
UINT RecordSetInteger(MSIHANDLE record, UINT field, int value) { BIND(MsiRecordSetInteger, 121)(record, field, value); }
UINT RecordSetStream(MSIHANDLE record, UINT field, LPCWSTR path) { BIND(MsiRecordSetStreamW, 123)(record, field, path); }
UINT RecordSetString(MSIHANDLE record, UINT field, LPCWSTR value) {
  BIND(MsiRecordSetStringW, 125)(record, field, value);
}
UINT SummaryInfoGetProperty(MSIHANDLE summary, UINT property, PUINT type, LPINT value, FILETIME* time, LPWSTR buffer,
                            LPDWORD chars) {
  BIND(MsiSummaryInfoGetPropertyW, 150)(summary, property, type, value, time, buffer, chars);
}
UINT SummaryInfoPersist(MSIHANDLE summary) { BIND(MsiSummaryInfoPersist, 151)(summary); }
UINT SummaryInfoSetProperty(MSIHANDLE summary, UINT property, UINT type, INT value, FILETIME* time, LPCWSTR text) {
  BIND(MsiSummaryInfoSetPropertyW, 153)(summary, property, type, value, time, text);
}
UINT ViewClose(MSIHANDLE view) noexcept {
  try {
    static Bound<decltype(&::MsiViewClose)> bound(158, "MsiViewClose");
    return bound.Get()(view);
  } catch (...) {
    return ERROR_INVALID_HANDLE;
  }
}
UINT ViewExecute(MSIHANDLE view, MSIHANDLE parameters) { BIND(MsiViewExecute, 159)(view, parameters); }
UINT ViewFetch(MSIHANDLE view, MSIHANDLE* record) { BIND(MsiViewFetch, 160)(view, record); }
UINT ViewModify(MSIHANDLE view, int mode, MSIHANDLE record) {
  BIND(MsiViewModify, 163)(view, static_cast<MSIMODIFY>(mode), record);
}
UINT ViewGetColumnInfo(MSIHANDLE view, int kind, MSIHANDLE* record) {
  BIND(MsiViewGetColumnInfo, 166)(view, static_cast<MSICOLINFO>(kind), record);
}
UINT FormatRecord(MSIHANDLE install, MSIHANDLE record, LPWSTR buffer, LPDWORD chars) {
  BIND(MsiFormatRecordW, 171)(install, record, buffer, chars);
}

UINT OpenPackage(LPCWSTR path, MSIHANDLE* install) { BIND(MsiOpenPackageW, 94)(path, install); }
MSIHANDLE GetActiveDatabase(MSIHANDLE install) { BIND(MsiGetActiveDatabase, 49)(install); }
UINT GetProperty(MSIHANDLE install, LPCWSTR name, LPWSTR buffer, LPDWORD chars) {
  BIND(MsiGetPropertyW, 74)(install, name, buffer, chars);
}
UINT SetProperty(MSIHANDLE install, LPCWSTR name, LPCWSTR value) { BIND(MsiSetPropertyW, 145)(install, name, value); }
UINT GetTargetPath(MSIHANDLE install, LPCWSTR folder, LPWSTR buffer, LPDWORD chars) {
  BIND(MsiGetTargetPathW, 80)(install, folder, buffer, chars);
}
UINT SetTargetPath(MSIHANDLE install, LPCWSTR folder, LPCWSTR path) {
  BIND(MsiSetTargetPathW, 147)(install, folder, path);
}
UINT SetInstallLevel(MSIHANDLE install, int level) { BIND(MsiSetInstallLevel, 140)(install, level); }
UINT SetFeatureState(MSIHANDLE install, LPCWSTR feature, int state) {
  BIND(MsiSetFeatureStateW, 139)(install, feature, static_cast<INSTALLSTATE>(state));
}
UINT GetFeatureValidStates(MSIHANDLE install, LPCWSTR feature, LPDWORD states) {
  BIND(MsiGetFeatureValidStatesW, 62)(install, feature, states);
}
UINT DoAction(MSIHANDLE install, LPCWSTR action) { BIND(MsiDoActionW, 34)(install, action); }
int EvaluateCondition(MSIHANDLE install, LPCWSTR condition) { BIND(MsiEvaluateConditionW, 47)(install, condition); }
int ProcessMessage(MSIHANDLE install, int type, MSIHANDLE record) {
  BIND(MsiProcessMessage, 103)(install, static_cast<INSTALLMESSAGE>(type), record);
}
int QueryProductState(LPCWSTR product) { BIND(MsiQueryProductStateW, 113)(product); }
UINT GetProductInfo(LPCWSTR product, LPCWSTR property, LPWSTR buffer, LPDWORD chars) {
  BIND(MsiGetProductInfoW, 70)(product, property, buffer, chars);
}
UINT EnumRelatedProducts(LPCWSTR upgradeCode, DWORD reserved, DWORD index, LPWSTR product) {
  BIND(MsiEnumRelatedProductsW, 205)(upgradeCode, reserved, index, product);
}
UINT EnumPatches(LPCWSTR product, DWORD index, LPWSTR patch, LPWSTR transforms, LPDWORD transformsChars) {
  BIND(MsiEnumPatchesW, 181)(product, index, patch, transforms, transformsChars);
}

bool UnloadLibrary(const char* name) {
  if (!name || std::strcmp(name, kLibraryName) != 0) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  HMODULE m = g_module.exchange(nullptr, std::memory_order_acq_rel);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  return !m || FreeLibrary(m);
}

}  // namespace MsiApi
