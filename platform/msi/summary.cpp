// Summary information of a database or of a file by path.
#include <libmsi.h>
#include <sys/stat.h>

#include <set>

#include "msi_libmsi.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"

namespace plat::msi {
namespace {

class SummaryInfo : public MsiObject {
 public:
  ~SummaryInfo() override {
    std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
    if (info) g_object_unref(info);
  }
  ObjectKind Kind() const override { return ObjectKind::SummaryInfo; }

  LibmsiSummaryInfo* info = nullptr;
  std::shared_ptr<Database> database;  // the caller's, or one opened from the path
  bool ownDatabase = false;
  UINT updateCount = 0;
  std::set<UINT> changed;
};

// The value type each property must have.
UINT TypeOfProperty(UINT pid) {
  switch (pid) {
    case PID_CODEPAGE: return VT_I2;
    case PID_PAGECOUNT: case PID_WORDCOUNT: case PID_CHARCOUNT: case PID_SECURITY: return VT_I4;
    case PID_EDITTIME: case PID_LASTPRINTED: case PID_CREATE_DTM: case PID_LASTSAVE_DTM: return VT_FILETIME;
    case PID_THUMBNAIL: return VT_EMPTY;
    default: return pid >= PID_TITLE && pid <= PID_APPNAME ? VT_LPSTR : VT_EMPTY;
  }
}

}  // namespace
}  // namespace plat::msi

using namespace plat::msi;

extern "C" UINT WINAPI MsiGetSummaryInformationW(MSIHANDLE database, LPCWSTR databasePath, UINT updateCount,
                                                  MSIHANDLE* summaryInfo) {
  if (!summaryInfo) return ERROR_INVALID_PARAMETER;
  *summaryInfo = 0;
  auto si = std::make_shared<SummaryInfo>();
  if (database) {
    si->database = LookupAs<Database>(database);
    if (!si->database) return ERROR_INVALID_HANDLE;
  } else {
    if (!databasePath || !*databasePath) return ERROR_INVALID_PARAMETER;
    MSIHANDLE h = 0;
    UINT r = MsiOpenDatabaseW(databasePath, updateCount ? MSIDBOPEN_TRANSACT : MSIDBOPEN_READONLY, &h);
    if (r != ERROR_SUCCESS) return r;
    si->database = LookupAs<Database>(h);
    MsiCloseHandle(h);
    si->ownDatabase = true;
  }
  si->updateCount = updateCount;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  GError* error = nullptr;
  si->info = libmsi_summary_info_new(si->database->db, updateCount, &error);
  if (!si->info) return ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  *summaryInfo = InsertHandle(si);
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiSummaryInfoGetPropertyCount(MSIHANDLE summaryInfo, PUINT count) {
  auto si = LookupAs<SummaryInfo>(summaryInfo);
  if (!si) return ERROR_INVALID_HANDLE;
  if (!count) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  UINT n = 0;
  for (UINT pid = 1; pid <= PID_SECURITY; ++pid)
    if (libmsi_summary_info_get_property_type(si->info, static_cast<LibmsiProperty>(pid), nullptr) !=
        LIBMSI_PROPERTY_TYPE_EMPTY)
      ++n;
  *count = n;
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiSummaryInfoGetPropertyW(MSIHANDLE summaryInfo, UINT property, PUINT dataType,
                                                   LPINT intValue, FILETIME* timeValue, LPWSTR buffer,
                                                   LPDWORD chars) {
  auto si = LookupAs<SummaryInfo>(summaryInfo);
  if (!si) return ERROR_INVALID_HANDLE;
  if (property > PID_SECURITY) return ERROR_UNKNOWN_PROPERTY;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  GError* error = nullptr;
  auto pid = static_cast<LibmsiProperty>(property);
  // libmsi hands back garbage for a string that was never set: the type
  // decides first.
  LibmsiPropertyType type = libmsi_summary_info_get_property_type(si->info, pid, &error);
  g_clear_error(&error);
  switch (type) {
    case LIBMSI_PROPERTY_TYPE_INT: {
      if (dataType) *dataType = property == PID_CODEPAGE ? VT_I2 : VT_I4;
      int v = libmsi_summary_info_get_int(si->info, pid, &error);
      if (error) return ResultFromGError(&error, ERROR_FUNCTION_FAILED);
      if (intValue) *intValue = v;
      return ERROR_SUCCESS;
    }
    case LIBMSI_PROPERTY_TYPE_FILETIME: {
      if (dataType) *dataType = VT_FILETIME;
      guint64 v = libmsi_summary_info_get_filetime(si->info, pid, &error);
      if (error) return ResultFromGError(&error, ERROR_FUNCTION_FAILED);
      if (timeValue) {
        timeValue->dwLowDateTime = static_cast<DWORD>(v);
        timeValue->dwHighDateTime = static_cast<DWORD>(v >> 32);
      }
      return ERROR_SUCCESS;
    }
    case LIBMSI_PROPERTY_TYPE_STRING: {
      if (dataType) *dataType = VT_LPSTR;
      const gchar* s = libmsi_summary_info_get_string(si->info, pid, &error);
      if (error) return ResultFromGError(&error, ERROR_FUNCTION_FAILED);
      return CopyOut(s ? plat::FromUtf8(s) : std::wstring(), buffer, chars);
    }
    default:
      if (dataType) *dataType = VT_EMPTY;
      if (chars) {
        if (buffer && *chars) *buffer = 0;
        *chars = 0;
      }
      return ERROR_SUCCESS;
  }
}

extern "C" UINT WINAPI MsiSummaryInfoSetPropertyW(MSIHANDLE summaryInfo, UINT property, UINT dataType, INT intValue,
                                                   FILETIME* timeValue, LPCWSTR text) {
  auto si = LookupAs<SummaryInfo>(summaryInfo);
  if (!si) return ERROR_INVALID_HANDLE;
  if (property == 0 || property > PID_SECURITY) return ERROR_UNKNOWN_PROPERTY;
  UINT type = TypeOfProperty(property);
  if (type == VT_EMPTY || dataType != type) return ERROR_DATATYPE_MISMATCH;
  if (type == VT_LPSTR && !text) return ERROR_INVALID_PARAMETER;
  if (type == VT_FILETIME && !timeValue) return ERROR_INVALID_PARAMETER;
  // The update count bounds how many properties one handle may change.
  if (!si->changed.count(property) && si->changed.size() >= si->updateCount) return ERROR_FUNCTION_FAILED;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  GError* error = nullptr;
  auto pid = static_cast<LibmsiProperty>(property);
  bool ok;
  if (type == VT_LPSTR)
    ok = libmsi_summary_info_set_string(si->info, pid, plat::ToUtf8(text).c_str(), &error);
  else if (type == VT_FILETIME)
    ok = libmsi_summary_info_set_filetime(
        si->info, pid, (static_cast<guint64>(timeValue->dwHighDateTime) << 32) | timeValue->dwLowDateTime, &error);
  else
    ok = libmsi_summary_info_set_int(si->info, pid, type == VT_I2 ? static_cast<short>(intValue) : intValue, &error);
  if (!ok) return ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  si->changed.insert(property);
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiSummaryInfoPersist(MSIHANDLE summaryInfo) {
  auto si = LookupAs<SummaryInfo>(summaryInfo);
  if (!si) return ERROR_INVALID_HANDLE;
  if (si->updateCount == 0 || si->database->readOnly) return ERROR_FUNCTION_FAILED;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  GError* error = nullptr;
  if (!libmsi_summary_info_persist(si->info, &error)) return ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  if (si->ownDatabase && !libmsi_database_commit(si->database->db, &error))
    return ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  return ERROR_SUCCESS;
}
