#include "msi/table_information.h"

#include <string>

#include "toolbox/system_errors.h"

namespace {

void CheckIdentifier(const wchar_t* name) {
  bool ok = name && *name;
  for (const wchar_t* p = name; ok && *p; ++p) ok = *p != L'\'' && *p != L'`';
  if (!ok) ThrowMsiError(ERROR_INVALID_PARAMETER, nullptr);
}

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A new GUID in upper case, without braces, "_" for "-".
std::wstring NewIdentifier() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) ThrowMsiError(ERROR_FUNCTION_FAILED, nullptr);
  wchar_t text[40] = {0};
  StringFromGUID2(guid, text, 40);
  std::wstring id(text + 1, 36);
  for (wchar_t& c : id) {
    if (c == L'-') c = L'_';
    c = static_cast<wchar_t>(towupper(c));
  }
  return id;
}

}  // namespace

MsiTableInformation::MsiTableInformation(MsiSmartPtr<MsiDatabase> database, const wchar_t* table) {
  if (!database) ThrowMsiError(ERROR_INVALID_PARAMETER, this);
  if (!database->TableExists(table)) ThrowMsiError(ERROR_INVALID_TABLE, this);
  m_tableName.assign(table);
  CheckIdentifier(table);
  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT * FROM `%s`", table);
  view->Execute();
  MsiSmartPtr<MsiRecord> names = view->GetColumnNames();
  MsiSmartPtr<MsiRecord> types = view->GetColumnTypes();
  m_columnCount = names->GetFieldCount();
  for (unsigned int i = 1; i <= m_columnCount; ++i) {
    CharPtrZarithString name, type;
    names->GetString(i, name);
    types->GetString(i, type);
    m_columnsByName.emplace(name, i);  // a repeated name keeps its first number
    m_namesByColumn.emplace(i, name);
    m_typesByColumn.emplace(i, type);
  }
  m_uniqueCounter = 1;
}

MsiTableInformation::~MsiTableInformation() {
  m_columnsByName.clear();
  m_namesByColumn.clear();
  m_typesByColumn.clear();
}

IZarithStringW& MsiTableInformation::Describe(IZarithStringW& out) const {
  out.Format(L"MsiTableInformation Object for table %s", m_tableName.c_str());
  return out;
}

const wchar_t* MsiTableInformation::GetColumnName(unsigned int column) const {
  auto it = m_namesByColumn.find(column);
  if (it == m_namesByColumn.end()) ThrowMsiError(ERROR_INVALID_PARAMETER, this);
  return it->second.c_str();
}

const wchar_t* MsiTableInformation::GetColumnType(unsigned int column) const {
  auto it = m_typesByColumn.find(column);
  if (it == m_typesByColumn.end()) ThrowMsiError(ERROR_INVALID_PARAMETER, this);
  return it->second.c_str();
}

unsigned int MsiTableInformation::GetColumnIndex(const wchar_t* name) const {
  auto it = m_columnsByName.find(CharPtrZarithString(name ? name : L""));
  if (it == m_columnsByName.end()) ThrowMsiError(ERROR_INVALID_PARAMETER, this);
  return it->second;
}

bool MsiTableInformation::HasColumn(const wchar_t* name) const {
  return m_columnsByName.count(CharPtrZarithString(name ? name : L"")) != 0;
}

const wchar_t* MsiTableInformation::GetUniqueKeyValue(MsiSmartPtr<MsiDatabase> database, const wchar_t* column,
                                                      const wchar_t* base) {
  m_lastUniqueValue.assign(base ? base : L"");
  if (m_lastUniqueValue.empty()) {
    m_lastUniqueValue.assign(NewIdentifier().c_str());
    return m_lastUniqueValue.c_str();
  }
  CheckIdentifier(column);
  CheckIdentifier(m_tableName.c_str());
  // The candidate goes in as a parameter, the names back-quoted.
  MsiSmartPtr<MsiRecord> candidate = MsiRecord::Create(1);
  for (;;) {
    MsiSmartPtr<MsiView> view =
        database->OpenView(L"SELECT `%s` FROM `%s` WHERE `%s` = ?", column, m_tableName.c_str(), column);
    candidate->SetString(1, m_lastUniqueValue.c_str());
    view->Execute(candidate);
    if (!view->Fetch()) break;
    ++m_uniqueCounter;
    m_lastUniqueValue.Format(L"%s%d", base, m_uniqueCounter);
  }
  return m_lastUniqueValue.c_str();
}

void MsiTableInformation::MakeValidIdentifier(CharPtrZarithString& text) {
  const wchar_t* s = text.c_str();
  if (!(s[0] == L'_' || IsAsciiLetter(s[0]))) {
    CharPtrZarithString prefixed;
    prefixed.Format(L"_%s", s);
    text.assign(prefixed);
  }
  int n = text.length();
  wchar_t* p = text.GetBuffer(n + 1);
  for (int i = 1; i < n; ++i) {
    wchar_t c = p[i];
    if (!(c == L'_' || c == L'.' || (c >= L'0' && c <= L'9') || IsAsciiLetter(c))) p[i] = L'_';
  }
  text.ReleaseBuffer(n);
}
