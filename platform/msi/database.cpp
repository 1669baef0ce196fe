// Databases: opening, commit, export and import, transforms, primary keys.
// libmsi does the storage; the engine keeps it to the calls that are safe.
#include <fcntl.h>
#include <iconv.h>
#include <libmsi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "msi_libmsi.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"

namespace plat::msi {

std::recursive_mutex& LibmsiLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

Database::~Database() {
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  if (db) g_object_unref(db);
}

UINT ResultFromGError(GError** error, UINT fallback) {
  if (!error || !*error) return fallback;
  UINT result = fallback;
  if ((*error)->domain == LIBMSI_RESULT_ERROR) {
    switch ((*error)->code) {
      case LIBMSI_RESULT_ACCESS_DENIED: result = ERROR_ACCESS_DENIED; break;
      case LIBMSI_RESULT_INVALID_HANDLE: result = ERROR_INVALID_HANDLE; break;
      case LIBMSI_RESULT_NOT_ENOUGH_MEMORY: result = ERROR_NOT_ENOUGH_MEMORY; break;
      case LIBMSI_RESULT_INVALID_DATA: result = ERROR_INVALID_DATA; break;
      case LIBMSI_RESULT_OUTOFMEMORY: result = ERROR_OUTOFMEMORY; break;
      case LIBMSI_RESULT_INVALID_PARAMETER: result = ERROR_INVALID_PARAMETER; break;
      case LIBMSI_RESULT_OPEN_FAILED: result = ERROR_OPEN_FAILED; break;
      case LIBMSI_RESULT_CALL_NOT_IMPLEMENTED: result = ERROR_CALL_NOT_IMPLEMENTED; break;
      case LIBMSI_RESULT_MORE_DATA: result = ERROR_MORE_DATA; break;
      case LIBMSI_RESULT_NOT_FOUND: result = ERROR_NOT_FOUND; break;
      case LIBMSI_RESULT_UNKNOWN_PROPERTY: result = ERROR_UNKNOWN_PROPERTY; break;
      case LIBMSI_RESULT_BAD_QUERY_SYNTAX: result = ERROR_BAD_QUERY_SYNTAX; break;
      case LIBMSI_RESULT_INVALID_FIELD: result = ERROR_INVALID_FIELD; break;
      case LIBMSI_RESULT_FUNCTION_FAILED: result = ERROR_FUNCTION_FAILED; break;
      case LIBMSI_RESULT_INVALID_TABLE: result = ERROR_INVALID_TABLE; break;
      case LIBMSI_RESULT_DATATYPE_MISMATCH: result = ERROR_DATATYPE_MISMATCH; break;
      case LIBMSI_RESULT_INVALID_DATATYPE: result = ERROR_INVALID_DATATYPE; break;
      default: break;
    }
  }
  g_clear_error(error);
  return result;
}

ColumnClass ClassOfType(const std::wstring& type) {
  wchar_t c = type.empty() ? L's' : static_cast<wchar_t>(towlower(type[0]));
  if (c == L'i' || c == L'j') return ColumnClass::Integer;
  if (c == L'v') return ColumnClass::Stream;
  return ColumnClass::String;
}

std::vector<std::wstring> RecordStrings(LibmsiRecord* record) {
  std::vector<std::wstring> out;
  if (!record) return out;
  guint n = libmsi_record_get_field_count(record);
  for (guint i = 1; i <= n; ++i) {
    gchar* s = libmsi_record_get_string(record, i);
    out.push_back(s ? plat::FromUtf8(s) : std::wstring());
    g_free(s);
  }
  return out;
}

LibmsiRecord* ToLibmsi(const std::vector<Field>& params) {
  LibmsiRecord* r = libmsi_record_new(static_cast<guint>(params.size()));
  for (size_t i = 0; i < params.size(); ++i) {
    const Field& f = params[i];
    guint n = static_cast<guint>(i + 1);
    switch (f.type) {
      case Field::Type::Integer: libmsi_record_set_int(r, n, f.integer); break;
      case Field::Type::String: libmsi_record_set_string(r, n, plat::ToUtf8(f.text).c_str()); break;
      case Field::Type::Stream: {
        gpointer copy = g_memdup2(f.bytes.data(), f.bytes.size());
        GInputStream* in = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(f.bytes.size()), g_free);
        libmsi_record_set_stream(r, n, in, f.bytes.size(), nullptr, nullptr);
        g_object_unref(in);
        break;
      }
      case Field::Type::Null: break;
    }
  }
  return r;
}

std::vector<Field> FromLibmsi(LibmsiRecord* record, const std::vector<std::wstring>& types) {
  guint n = libmsi_record_get_field_count(record);
  std::vector<Field> out(n);
  for (guint i = 1; i <= n; ++i) {
    Field& f = out[i - 1];
    if (libmsi_record_is_null(record, i)) continue;
    ColumnClass c = i - 1 < types.size() ? ClassOfType(types[i - 1]) : ColumnClass::String;
    if (c == ColumnClass::Integer) {
      f.type = Field::Type::Integer;
      f.integer = libmsi_record_get_int(record, i);
    } else if (c == ColumnClass::Stream) {
      GInputStream* in = libmsi_record_get_stream(record, i);
      f.type = Field::Type::Stream;
      if (in) {
        char buf[65536];
        gssize got;
        while ((got = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
          f.bytes.append(buf, static_cast<size_t>(got));
        g_object_unref(in);
      }
    } else {
      gchar* s = libmsi_record_get_string(record, i);
      if (s && *s) {
        f.type = Field::Type::String;
        f.text = plat::FromUtf8(s);
      }
      g_free(s);
    }
  }
  return out;
}

bool IsReadStatement(const std::wstring& sql) {
  size_t i = sql.find_first_not_of(L" \t\r\n");
  return i != std::wstring::npos && sql.size() - i >= 6 && EqualsNoCase(sql.substr(i, 6), L"SELECT");
}

UINT RunStatement(Database& db, const std::wstring& sql, const std::vector<Field>& params,
                  std::vector<std::vector<Field>>* rows) {
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  GError* error = nullptr;
  LibmsiQuery* q = libmsi_query_new(db.db, plat::ToUtf8(sql).c_str(), &error);
  if (!q) return ResultFromGError(&error, ERROR_BAD_QUERY_SYNTAX);
  LibmsiRecord* p = params.empty() ? nullptr : ToLibmsi(params);
  bool ok = libmsi_query_execute(q, p, &error);
  if (p) g_object_unref(p);
  UINT result = ERROR_SUCCESS;
  if (!ok) {
    result = ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  } else if (rows) {
    LibmsiRecord* info = libmsi_query_get_column_info(q, LIBMSI_COL_INFO_TYPES, nullptr);
    std::vector<std::wstring> types = RecordStrings(info);
    if (info) g_object_unref(info);
    while (LibmsiRecord* r = libmsi_query_fetch(q, &error)) {
      rows->push_back(FromLibmsi(r, types));
      g_object_unref(r);
    }
    if (error) result = ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  }
  libmsi_query_close(q, nullptr);
  g_object_unref(q);
  if (!IsReadStatement(sql)) ++db.generation;
  return result;
}

std::vector<std::wstring> PrimaryKeys(Database& db, const std::wstring& table) {
  // libmsi's own primary-key call hands back an uninitialised pointer: the
  // keys are read from the column catalogue, where they carry the key bit.
  Field name;
  name.type = Field::Type::String;
  name.text = table;
  std::vector<std::vector<Field>> columns;
  if (RunStatement(db, L"SELECT `Number`,`Name`,`Type` FROM `_Columns` WHERE `Table`=?", {name}, &columns) !=
      ERROR_SUCCESS)
    return {};
  std::map<int, std::wstring> keys;
  for (const auto& c : columns)
    if (c.size() == 3 && (c[2].integer & 0x2000)) keys[c[0].integer] = c[1].text;
  std::vector<std::wstring> out;
  for (auto& [number, key] : keys) out.push_back(key);
  return out;
}

bool IsSafeName(const std::wstring& name) {
  return !name.empty() && name.find_first_of(L"`'") == std::wstring::npos;
}

std::wstring Quote(const std::wstring& name) { return L"`" + name + L"`"; }

std::wstring KeyCondition(const std::vector<std::wstring>& keys) {
  std::wstring where;
  for (size_t i = 0; i < keys.size(); ++i) where += (i ? L" AND " : L"") + Quote(keys[i]) + L"=?";
  return where;
}

uint64_t TableLoadsForTesting(MSIHANDLE database) {
  auto db = LookupAs<Database>(database);
  return db ? db->tableLoads : 0;
}

namespace {

// Temporary rows in a persistent table scramble that table when libmsi
// commits: they are taken out before and put back after.
void SetAsideTemporaryRows(Database& db, std::vector<TemporaryRow>& aside) {
  for (TemporaryRow& row : db.temporaryRows) {
    std::vector<Field> keyValues;
    for (const std::wstring& k : row.keys) {
      size_t i = 0;
      while (i < row.columns.size() && row.columns[i] != k) ++i;
      keyValues.push_back(i < row.values.size() ? row.values[i] : Field());
    }
    std::wstring columns;
    for (size_t i = 0; i < row.columns.size(); ++i) columns += (i ? L"," : L"") + Quote(row.columns[i]);
    std::vector<std::vector<Field>> current;
    RunStatement(db, L"SELECT " + columns + L" FROM " + Quote(row.table) + L" WHERE " + KeyCondition(row.keys),
                 keyValues, &current);
    if (current.empty()) continue;  // deleted since
    row.values = current[0];
    if (RunStatement(db, L"DELETE FROM " + Quote(row.table) + L" WHERE " + KeyCondition(row.keys), keyValues) ==
        ERROR_SUCCESS)
      aside.push_back(row);
  }
  db.temporaryRows.clear();
}

void PutBackTemporaryRows(Database& db, std::vector<TemporaryRow>& aside) {
  for (TemporaryRow& row : aside) {
    std::wstring columns, marks;
    for (size_t i = 0; i < row.columns.size(); ++i) {
      columns += (i ? L"," : L"") + Quote(row.columns[i]);
      marks += i ? L",?" : L"?";
    }
    if (RunStatement(db, L"INSERT INTO " + Quote(row.table) + L" (" + columns + L") VALUES (" + marks + L") TEMPORARY",
                     row.values) == ERROR_SUCCESS)
      db.temporaryRows.push_back(std::move(row));
  }
}

// The database code page, from libmsi's export of _ForceCodepage.
int DatabaseCodepage(Database& db) {
  FILE* f = std::tmpfile();
  if (!f) return -1;
  GError* error = nullptr;
  int cp = -1;
  if (libmsi_database_export(db.db, "_ForceCodepage", fileno(f), &error)) {
    char buf[64] = {0};
    std::rewind(f);
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    buf[n] = 0;
    if (std::sscanf(buf, "\r\n\r\n%d\t_ForceCodepage", &cp) != 1) cp = -1;
  }
  g_clear_error(&error);
  std::fclose(f);
  return cp;
}

// libmsi loses, or crashes on, a string its code page can't hold when it
// commits: every persistent string is checked first.
bool StringsFitCodepage(Database& db) {
  int cp = DatabaseCodepage(db);
  if (cp == 65001 || cp < 0) return true;
  std::string name = "CP" + std::to_string(cp == 0 ? 1252 : cp);
  iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return true;
  auto fits = [&](const std::wstring& text) {
    std::string in = ToUtf8(text);
    char* src = in.data();
    size_t left = in.size();
    std::string out(in.size() * 4 + 4, '\0');
    char* dst = out.data();
    size_t room = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1);
  };
  bool ok = true;
  std::vector<std::vector<Field>> tables;
  RunStatement(db, L"SELECT `Name` FROM `_Tables`", {}, &tables);
  for (const auto& t : tables) {
    if (t.empty() || t[0].type != Field::Type::String) continue;
    GError* error = nullptr;
    bool persistent = libmsi_database_is_table_persistent(db.db, ToUtf8(t[0].text).c_str(), &error);
    g_clear_error(&error);
    if (!persistent) continue;
    std::vector<std::vector<Field>> rows;
    RunStatement(db, L"SELECT * FROM " + Quote(t[0].text), {}, &rows);
    for (const auto& row : rows)
      for (const Field& f : row)
        if (ok && f.type == Field::Type::String && !fits(f.text)) ok = false;
  }
  iconv_close(cd);
  return ok;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// folder + file name as one Windows path.
std::wstring JoinPath(LPCWSTR folder, LPCWSTR file) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + file;
}

}  // namespace

}  // namespace plat::msi

using namespace plat::msi;

extern "C" UINT WINAPI MsiOpenDatabaseW(LPCWSTR databasePath, LPCWSTR persist, MSIHANDLE* database) {
  if (!databasePath || !*databasePath || !database) return ERROR_INVALID_PARAMETER;
  *database = 0;
  uintptr_t mode = reinterpret_cast<uintptr_t>(persist);
  std::string linux, output;
  if (!plat::MapPath(databasePath, linux)) return ERROR_OPEN_FAILED;
  guint flags;
  bool create = false;
  bool readOnly = false;
  if (mode <= 0xffff) {
    mode &= ~static_cast<uintptr_t>(MSIDBOPEN_PATCHFILE);
    switch (mode) {
      case 0: flags = LIBMSI_DB_FLAGS_READONLY; readOnly = true; break;
      // libmsi without flags deletes an existing file when released: direct
      // opens are transacted.
      case 1: case 2: flags = LIBMSI_DB_FLAGS_TRANSACT; break;
      case 3: case 4: flags = LIBMSI_DB_FLAGS_CREATE | LIBMSI_DB_FLAGS_TRANSACT; create = true; break;
      default: return ERROR_INVALID_PARAMETER;
    }
  } else {
    // An output path: read this file, write the other on commit.
    if (!plat::MapPath(persist, output)) return ERROR_OPEN_FAILED;
    flags = LIBMSI_DB_FLAGS_TRANSACT;
  }
  // libmsi reports a failed open as null without an error.
  if (!create && !FileExists(linux)) return ERROR_OPEN_FAILED;
  auto db = std::make_shared<Database>();
  {
    std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
    GError* error = nullptr;
    db->db = libmsi_database_new(linux.c_str(), flags, output.empty() ? nullptr : output.c_str(), &error);
    g_clear_error(&error);
  }
  if (!db->db) return create ? ERROR_CREATE_FAILED : ERROR_OPEN_FAILED;
  db->path = databasePath;
  db->readOnly = readOnly;
  *database = InsertHandle(db);
  return ERROR_SUCCESS;
}

extern "C" MSIDBSTATE WINAPI MsiGetDatabaseState(MSIHANDLE database) {
  auto db = LookupAs<Database>(database);
  if (!db) return MSIDBSTATE_ERROR;
  return db->readOnly ? MSIDBSTATE_READ : MSIDBSTATE_WRITE;
}

extern "C" UINT WINAPI MsiDatabaseCommit(MSIHANDLE database) {
  auto db = LookupAs<Database>(database);
  if (!db) return ERROR_INVALID_HANDLE;
  if (db->readOnly) return ERROR_SUCCESS;  // nothing can have changed on disk
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  std::vector<TemporaryRow> aside;
  SetAsideTemporaryRows(*db, aside);
  GError* error = nullptr;
  UINT result = ERROR_FUNCTION_FAILED;
  if (StringsFitCodepage(*db))
    result = libmsi_database_commit(db->db, &error) ? ERROR_SUCCESS : ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  PutBackTemporaryRows(*db, aside);
  ++db->generation;
  return result;
}

extern "C" UINT WINAPI MsiDatabaseGetPrimaryKeysW(MSIHANDLE database, LPCWSTR table, MSIHANDLE* record) {
  if (!table || !record) return ERROR_INVALID_PARAMETER;
  *record = 0;
  auto db = LookupAs<Database>(database);
  if (!db) return ERROR_INVALID_HANDLE;
  if (!IsSafeName(table)) return ERROR_INVALID_TABLE;
  std::vector<std::wstring> keys = PrimaryKeys(*db, table);
  if (keys.empty()) return ERROR_INVALID_TABLE;
  auto out = std::make_shared<Record>(static_cast<UINT>(keys.size()));
  out->fields[0].type = Field::Type::String;
  out->fields[0].text = table;
  for (size_t i = 0; i < keys.size(); ++i) {
    out->fields[i + 1].type = Field::Type::String;
    out->fields[i + 1].text = keys[i];
  }
  *record = InsertHandle(out);
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiDatabaseExportW(MSIHANDLE database, LPCWSTR table, LPCWSTR folder, LPCWSTR fileName) {
  if (!table || !folder || !fileName || !*fileName) return ERROR_INVALID_PARAMETER;
  auto db = LookupAs<Database>(database);
  if (!db) return ERROR_INVALID_HANDLE;
  // libmsi pastes the name into its own SQL.
  if (!IsSafeName(table)) return ERROR_INVALID_TABLE;
  std::string linux;
  if (!plat::MapPath(JoinPath(folder, fileName), linux)) return ERROR_BAD_PATHNAME;
  int fd = ::open(linux.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) return ERROR_BAD_PATHNAME;
  UINT result;
  {
    std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
    GError* error = nullptr;
    result = libmsi_database_export(db->db, plat::ToUtf8(table).c_str(), fd, &error)
                 ? ERROR_SUCCESS
                 : ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  }
  // libmsi ends the code-page file with a NUL byte that the format lacks.
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (result == ERROR_SUCCESS && size > 0) {
    char last = 1;
    if (::pread(fd, &last, 1, size - 1) == 1 && last == 0 && ::ftruncate(fd, size - 1) != 0) result = ERROR_WRITE_FAULT;
  }
  ::close(fd);
  if (result != ERROR_SUCCESS) ::unlink(linux.c_str());
  return result;
}

extern "C" UINT WINAPI MsiDatabaseImportW(MSIHANDLE database, LPCWSTR folder, LPCWSTR fileName) {
  if (!folder || !fileName || !*fileName) return ERROR_INVALID_PARAMETER;
  auto db = LookupAs<Database>(database);
  if (!db) return ERROR_INVALID_HANDLE;
  std::string linux;
  if (!plat::MapPath(JoinPath(folder, fileName), linux) || !FileExists(linux)) return ERROR_BAD_PATHNAME;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  GError* error = nullptr;
  UINT result = libmsi_database_import(db->db, linux.c_str(), &error) ? ERROR_SUCCESS
                                                                       : ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  ++db->generation;
  return result;
}

extern "C" UINT WINAPI MsiDatabaseApplyTransformW(MSIHANDLE database, LPCWSTR transformFile, int errorConditions) {
  if (!transformFile) return ERROR_INVALID_PARAMETER;
  auto db = LookupAs<Database>(database);
  if (!db) return ERROR_INVALID_HANDLE;
  std::string linux;
  if (!plat::MapPath(transformFile, linux) || !FileExists(linux)) return ERROR_OPEN_FAILED;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  GError* error = nullptr;
  // libmsi applies a transform leniently, as if every error condition were
  // suppressed; a file that is no transform fails.
  (void)errorConditions;
  UINT result = libmsi_database_apply_transform(db->db, linux.c_str(), &error)
                    ? ERROR_SUCCESS
                    : ResultFromGError(&error, ERROR_INSTALL_TRANSFORM_FAILURE);
  ++db->generation;
  return result;
}
