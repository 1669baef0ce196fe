// MsiDatabase: opening, queries and the SQL helpers the program shares.
//
// MSI SQL has no escaping. Values from outside go in as "?" parameters;
// table and column names are refused when they hold a quote or back-quote.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "msi/msi_api.h"
#include "msi/msi_object.h"
#include "msi/summary_info.h"
#include "msi/table_information.h"
#include "toolbox/system_errors.h"

namespace {

bool IsSafeIdentifier(const wchar_t* name) {
  if (!name || !*name) return false;
  for (const wchar_t* p = name; *p; ++p)
    if (*p == L'\'' || *p == L'`') return false;
  return true;
}

void CheckIdentifier(const wchar_t* name) {
  if (!IsSafeIdentifier(name)) ThrowMsiError(ERROR_INVALID_PARAMETER, nullptr);
}

MsiSmartPtr<MsiRecord> StringParameters(std::initializer_list<const wchar_t*> values) {
  MsiSmartPtr<MsiRecord> r = MsiRecord::Create(static_cast<unsigned>(values.size()));
  unsigned i = 1;
  for (const wchar_t* v : values) r->SetString(i++, v);
  return r;
}

// The folder (with its backslash) and the file name of a path.
void SplitPath(const wchar_t* path, std::wstring& folder, std::wstring& file) {
  std::wstring p = path ? path : L"";
  size_t slash = p.rfind(L'\\');
  if (slash == std::wstring::npos) {
    wchar_t current[MAX_PATH] = {0};
    DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    folder.assign(current, n < MAX_PATH ? n : 0);
    file = p;
  } else {
    folder = p.substr(0, slash + 1);
    file = p.substr(slash + 1);
  }
}

// A temporary file "ncp..." in the system temporary folder, deleted when the
// object goes.
class CodepageFile {
 public:
  CodepageFile() {
    wchar_t folder[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH) throw WindowsError(GetLastError(), L"Unable to get temporary folder");
    wchar_t name[MAX_PATH];
    if (!GetTempFileNameW(folder, L"ncp", 0, name)) throw WindowsError(GetLastError(), L"Unable to create temporary file");
    m_path = name;
  }
  ~CodepageFile() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    DeleteFileW(m_path.c_str());
  }
  HANDLE Open(DWORD access, DWORD disposition, DWORD attributes) {
    m_handle = CreateFileW(m_path.c_str(), access, 0, nullptr, disposition, attributes, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE) throw WindowsError(GetLastError(), L"Unable to open temporary file");
    return m_handle;
  }
  void Close() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_path;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

void AppendTypeText(CStringW& sql, const wchar_t* code) {
  if (!code || !*code) return;
  wchar_t letter = code[0];
  const wchar_t* digits = code + 1;
  int size = static_cast<int>(wcstol(digits, nullptr, 10));
  switch (towlower(letter)) {
    case L's': case L'l': case L'g':
      if (size != 0) {
        sql += L"CHAR(";
        sql += digits;
        sql += L")";
      } else {
        sql += L"LONGCHAR";
      }
      break;
    case L'i': case L'j': sql += size == 2 ? L"SHORT" : L"LONG"; break;
    case L'v': sql += L"OBJECT"; break;
    default: return;
  }
  if (iswlower(letter)) sql += L" NOT NULL";
  if (letter == L'g' || letter == L'j' || letter == L'G' || letter == L'J') sql += L" TEMPORARY";
  if (letter == L'l' || letter == L'L') sql += L" LOCALIZABLE";
}

}  // namespace

MsiSmartPtr<MsiDatabase> MsiDatabase::Open(const wchar_t* path, int persistMode) {
  MsiSmartPtr<MsiDatabase> db(new MsiDatabase(0, nullptr));
  MSIHANDLE handle = 0;
  CheckMsiResult(MsiApi::OpenDatabase(path, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(persistMode)), &handle),
                 db.get());
  db->m_handle = handle;
  db->m_path.assign(path);
  return db;
}

MsiSmartPtr<MsiView> MsiDatabase::OpenView(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    MsiSmartPtr<MsiView> view = OpenViewV(format, args);
    va_end(args);
    return view;
  } catch (...) {
    va_end(args);
    throw;
  }
}

MsiSmartPtr<MsiView> MsiDatabase::OpenViewV(const wchar_t* format, va_list args) {
  CharPtrZarithString query;
  query.FormatV(format, args);
  MSIHANDLE handle = 0;
  UINT r = MsiApi::DatabaseOpenView(m_handle, query.c_str(), &handle);
  MsiSmartPtr<MsiView> view(new MsiView(handle, MsiSmartPtr<MsiDatabase>(this), query.c_str()));
  CheckMsiResult(r, view.get());
  return view;
}

bool MsiDatabase::TableExists(const wchar_t* table) {
  MsiSmartPtr<MsiView> view = OpenView(L"SELECT `Name` FROM `_Tables` WHERE `Name`=?");
  view->Execute(StringParameters({table}));
  return static_cast<bool>(view->Fetch());
}

bool MsiDatabase::IsTableEmpty(const wchar_t* table) {
  CheckIdentifier(table);
  MsiSmartPtr<MsiView> view = OpenView(L"SELECT * FROM `%s`", table);
  view->Execute();
  return !view->Fetch();
}

IZarithStringW& MsiDatabase::GetPropertyValue(const wchar_t* name, IZarithStringW& value) {
  value.assign(L"");
  MsiSmartPtr<MsiView> view = OpenView(L"SELECT `Value` FROM `Property` WHERE `Property`=?");
  view->Execute(StringParameters({name}));
  if (MsiSmartPtr<MsiRecord> row = view->Fetch()) row->GetString(1, value);
  return value;
}

MfcZarithString MsiDatabase::GetPropertyValue(const wchar_t* name) {
  MfcZarithString value;
  GetPropertyValue(name, value);
  return value;
}

IZarithStringW& MsiDatabase::FormatErrorRecord(const MsiSmartPtr<MsiRecord>& record, IZarithStringW& text) {
  if (!record) ThrowMsiError(ERROR_INVALID_PARAMETER, this);
  int error = record->GetInteger(1);
  CharPtrZarithString message;
  try {
    MsiSmartPtr<MsiView> view = OpenView(L"SELECT `Message` FROM `Error` WHERE `Error`=%d", error);
    view->Execute();
    if (MsiSmartPtr<MsiRecord> row = view->Fetch()) row->GetString(1, message);
  } catch (const MsiInstallerError&) {
    message.assign(L"");  // no Error table: an empty template
  }
  record->SetString(0, message.c_str());
  return record->Format(text);
}

MfcZarithString MsiDatabase::FormatErrorRecord(const MsiSmartPtr<MsiRecord>& record) {
  MfcZarithString text;
  FormatErrorRecord(record, text);
  return text;
}

CStringW MsiDatabase::BuildCreateTableQuery(const wchar_t* table, const MsiColumnDescriptor* columns, int count,
                                            bool hold, bool quoteColumns) {
  CheckIdentifier(table);
  int n = 0;
  while (count < 0 ? columns[n].name != nullptr : n < count) ++n;
  CStringW sql = L"CREATE TABLE ";
  sql += table;
  sql += L" (";
  for (int i = 0; i < n; ++i) {
    CheckIdentifier(columns[i].name);
    if (i) sql += L", ";
    if (quoteColumns) sql += L"`";
    sql += columns[i].name;
    if (quoteColumns) sql += L"`";
    sql += L" ";
    AppendTypeText(sql, columns[i].type);
  }
  bool first = true;
  for (int i = 0; i < n; ++i) {
    if (!columns[i].isKey) continue;
    sql += first ? L" PRIMARY KEY " : L", ";
    first = false;
    sql += L"`";
    sql += columns[i].name;
    sql += L"`";
  }
  sql += L")";
  if (hold) sql += L" HOLD";
  return sql;
}

void MsiDatabase::CreateTable(const wchar_t* table, const MsiColumnDescriptor* columns, int count, bool hold) {
  CStringW sql = BuildCreateTableQuery(table, columns, count, hold);
  OpenView(L"%s", sql.GetString())->Execute();
}

void MsiDatabase::ApplyTransform(const wchar_t* path, int errorConditions) {
  CheckMsiResult(MsiApi::DatabaseApplyTransform(m_handle, path, errorConditions), this);
}

void MsiDatabase::Commit() { CheckMsiResult(MsiApi::DatabaseCommit(m_handle), this); }

void MsiDatabase::ExportTable(const wchar_t* table, const wchar_t* filePath) {
  std::wstring folder, file;
  SplitPath(filePath, folder, file);
  CheckMsiResult(MsiApi::DatabaseExport(m_handle, table, folder.c_str(), file.c_str()), this);
}

void MsiDatabase::ImportTable(const wchar_t* filePath) {
  std::wstring folder, file;
  SplitPath(filePath, folder, file);
  CheckMsiResult(MsiApi::DatabaseImport(m_handle, folder.c_str(), file.c_str()), this);
}

int MsiDatabase::GetCodepage() {
  CodepageFile temp;
  ExportTable(L"_ForceCodepage", temp.Path().c_str());
  HANDLE h = temp.Open(GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  char buf[51] = {0};
  DWORD got = 0;
  if (!ReadFile(h, buf, 50, &got, nullptr)) throw WindowsError(GetLastError(), L"Failed to read temporary file");
  buf[got] = 0;
  int codepage = 0;
  if (std::sscanf(buf, "\r\n\r\n%d\t_ForceCodepage\r\n", &codepage) != 1)
    throw WindowsError(0, L"Unexpected idt file format while reading codepage");
  return codepage;
}

void MsiDatabase::SetCodepage(int codepage) {
  CodepageFile temp;
  HANDLE h = temp.Open(GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "\r\n\r\n%d\t_ForceCodepage\r\n", codepage);
  DWORD written = 0;
  if (!WriteFile(h, buf, static_cast<DWORD>(n), &written, nullptr) || written != static_cast<DWORD>(n))
    throw WindowsError(GetLastError(), L"Failed to write temporary file");
  temp.Close();
  ImportTable(temp.Path().c_str());
}

MsiSmartPtr<MsiDatabaseSummaryInfo> MsiDatabase::GetSummaryInformation(UINT updateCount) {
  MSIHANDLE handle = 0;
  UINT r = MsiApi::GetSummaryInformation(m_handle, nullptr, updateCount, &handle);
  MsiSmartPtr<MsiDatabaseSummaryInfo> info(
      new MsiDatabaseSummaryInfo(handle, updateCount, MsiSmartPtr<MsiDatabase>(this), m_path.c_str()));
  CheckMsiResult(r, info.get());
  return info;
}

void MsiDatabase::SetProperty(const wchar_t* name, const wchar_t* value) {
  MsiSmartPtr<MsiView> view = OpenView(L"SELECT `Property`,`Value` FROM `Property`");
  view->Execute();
  view->Modify(MSIMODIFY_ASSIGN, StringParameters({name, value}));
}

void MsiDatabase::SetProperty(const wchar_t* name, int value) {
  SetProperty(name, std::to_wstring(value).c_str());
}

bool MsiDatabase::ReadStream(const wchar_t* table, const wchar_t* name, const wchar_t* filePath) {
  CheckIdentifier(table);
  MsiSmartPtr<MsiView> view = OpenView(L"SELECT `Data` FROM `%s` WHERE `Name`=?", table);
  view->Execute(StringParameters({name}));
  MsiSmartPtr<MsiRecord> row = view->Fetch();
  if (!row) return false;
  HANDLE file = CreateFileW(filePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw WindowsError(GetLastError(), filePath);
  try {
    char chunk[1024];
    for (;;) {
      DWORD n = sizeof chunk;
      bool last = row->ReadStreamChunk(1, chunk, n);
      DWORD written = 0;
      if (n && (!WriteFile(file, chunk, n, &written, nullptr) || written != n))
        throw WindowsError(GetLastError(), filePath);
      if (last) break;
    }
  } catch (...) {
    CloseHandle(file);
    DeleteFileW(filePath);
    throw;
  }
  CloseHandle(file);
  return true;
}

void MsiDatabase::WriteStream(const wchar_t* table, const wchar_t* name, const wchar_t* filePath) {
  CheckIdentifier(table);
  MsiSmartPtr<MsiView> view = OpenView(L"SELECT `Name`, `Data` FROM `%s`", table);
  view->Execute();
  MsiSmartPtr<MsiRecord> row = MsiRecord::Create(2);
  row->SetString(1, name);
  row->SetStream(2, filePath);
  view->Modify(MSIMODIFY_ASSIGN, row);
}

int MsiDatabase::GetPrimaryKeys(const wchar_t* table, IZarithStringW& keys) {
  MSIHANDLE handle = 0;
  CheckMsiResult(MsiApi::DatabaseGetPrimaryKeys(m_handle, table, &handle), this);
  MsiSmartPtr<MsiRecord> record(new MsiRecord(handle));
  unsigned count = record->GetFieldCount();
  CStringW text;
  for (unsigned i = 1; i <= count; ++i) {
    if (i > 1) text += L", ";
    text += L"`";
    text += record->GetStringValue(i).c_str();
    text += L"`";
  }
  keys.assign(text.GetString());
  return static_cast<int>(count);
}

void MsiDatabase::CopyTable(const MsiSmartPtr<MsiDatabase>& source, const wchar_t* table) {
  CheckIdentifier(table);
  if (!TableExists(table)) {
    MsiTableInformation info(source, table);
    MsiSmartPtr<MsiRecord> keys;
    MSIHANDLE handle = 0;
    CheckMsiResult(MsiApi::DatabaseGetPrimaryKeys(source->GetHandle(), table, &handle), source.get());
    keys = MsiSmartPtr<MsiRecord>(new MsiRecord(handle));
    std::vector<MfcZarithString> names, types;
    std::vector<MsiColumnDescriptor> columns;
    for (unsigned i = 1; i <= info.m_columnCount; ++i) {
      names.emplace_back(info.GetColumnName(i));
      types.emplace_back(info.GetColumnType(i));
    }
    for (unsigned i = 0; i < info.m_columnCount; ++i) {
      bool isKey = false;
      for (unsigned k = 1; k <= keys->GetFieldCount(); ++k)
        if (wcscmp(keys->GetStringValue(k).c_str(), names[i].c_str()) == 0) isKey = true;
      columns.push_back({names[i].c_str(), types[i].c_str(), isKey});
    }
    CStringW sql = BuildCreateTableQuery(table, columns.data(), static_cast<int>(columns.size()), false, true);
    OpenView(L"%s", sql.GetString())->Execute();
  }
  MsiSmartPtr<MsiView> from = source->OpenView(L"SELECT * FROM `%s`", table);
  from->Execute();
  MsiSmartPtr<MsiView> to = OpenView(L"SELECT * FROM `%s`", table);
  to->Execute();
  while (MsiSmartPtr<MsiRecord> row = from->Fetch()) to->Modify(MSIMODIFY_INSERT, row, true);
}
