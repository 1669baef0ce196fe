// Internals of the Windows Installer engine shared by its parts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "win/msi.h"

namespace plat::msi {

enum class ObjectKind { Record, Database, View, Session, SummaryInfo };


class MsiObject {
 public:
  virtual ~MsiObject() = default;
  virtual ObjectKind Kind() const = 0;
};

// One field of a record.
struct Field {
  enum class Type { Null, Integer, String, Stream } type = Type::Null;
  int integer = 0;
  std::wstring text;
  std::string bytes;       // stream data
  size_t streamPos = 0;    // read position of a stream
};

class Record : public MsiObject {
 public:
  explicit Record(UINT fieldCount) : fields(fieldCount + 1) {}
  ObjectKind Kind() const override { return ObjectKind::Record; }
  std::vector<Field> fields;  // field 0 is the template
};

MSIHANDLE InsertHandle(std::shared_ptr<MsiObject> object);
std::shared_ptr<MsiObject> LookupHandle(MSIHANDLE handle);
template <typename T>
std::shared_ptr<T> LookupAs(MSIHANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Records a failure for the calling thread's MsiGetLastErrorRecord: an error
// number with its arguments, as Windows Installer keeps them.
void SetLastErrorRecord(int error, const std::vector<std::wstring>& args = {});
void ClearLastErrorRecord();

// Formats a record without a session: [n] fields, [\x] escapes; a null
// template gives "1: a 2: b ".
std::wstring FormatRecordText(const Record& record);

// Copies text into a caller's buffer by the Windows Installer size protocol:
// chars in is the room; out is the length without terminator. A short
// buffer gets what fits (terminated) and ERROR_MORE_DATA.
UINT CopyOut(const std::wstring& text, LPWSTR buffer, LPDWORD chars);

// ---- Databases, over libmsi ----

// libmsi is not thread-safe: every call into it, and every release of one of
// its objects, happens under this one lock.
std::recursive_mutex& LibmsiLock();

// A table read whole into the engine, with an index per column that was
// looked up by equality. libmsi answers a keyed lookup by scanning the table.
struct TableCache {
  uint64_t generation = 0;
  std::vector<std::wstring> names;
  std::vector<std::wstring> types;
  std::vector<std::vector<Field>> rows;
  std::map<size_t, std::unordered_multimap<std::wstring, size_t>> indexes;  // column -> value -> row
};

// A temporary row held in a persistent table; kept aside across a commit.
struct TemporaryRow {
  std::wstring table;
  std::vector<std::wstring> keys;     // primary key columns
  std::vector<std::wstring> columns;  // the row's columns as inserted
  std::vector<Field> values;
};

class Database : public MsiObject {
 public:
  ~Database() override;
  ObjectKind Kind() const override { return ObjectKind::Database; }

  struct _LibmsiDatabase* db = nullptr;
  std::wstring path;  // as given, for error records
  bool readOnly = true;
  uint64_t generation = 1;  // grows with every change made through the engine
  std::vector<TemporaryRow> temporaryRows;
  std::map<std::wstring, TableCache> caches;
  uint64_t tableLoads = 0;  // how often a table was read whole into a cache
};

// Runs a statement on a database under the lock, binding fields as "?"
// parameters; rows, when wanted, come back as engine fields by column type.
UINT RunStatement(Database& db, const std::wstring& sql, const std::vector<Field>& params,
                  std::vector<std::vector<Field>>* rows = nullptr);

// The Windows Installer result for a libmsi error (consumes it).
UINT ResultFromGError(struct _GError** error, UINT fallback);

// Statistics for tests of the index: tables read whole for this handle.
uint64_t TableLoadsForTesting(MSIHANDLE database);

}  // namespace plat::msi
