// Internals of the Windows Installer engine shared by its parts.
#pragma once

#include <memory>
#include <string>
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

}  // namespace plat::msi
