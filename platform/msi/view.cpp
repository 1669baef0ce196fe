// Views: SQL statements on a database, their rows, column information and
// MsiViewModify, which libmsi lacks. The engine reads each statement far
// enough to steer around libmsi's faults and to answer keyed lookups from
// its own index.
#include <libmsi.h>

#include <algorithm>

#include "msi_libmsi.h"
#include "plat/strconv.h"

namespace plat::msi {
namespace {

struct Token {
  enum Type { Ident, Quoted, String, Number, Param, Punct, End } type;
  std::wstring text;
  size_t pos;
};

std::vector<Token> Tokenize(const std::wstring& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    wchar_t c = s[i];
    if (std::iswspace(c)) {
      ++i;
    } else if (c == L'`' || c == L'\'') {
      size_t close = s.find(c, i + 1);
      if (close == std::wstring::npos) close = s.size();
      out.push_back({c == L'`' ? Token::Quoted : Token::String, s.substr(i + 1, close - i - 1), i});
      i = close + 1;
    } else if (std::iswalpha(c) || c == L'_') {
      size_t j = i;
      while (j < s.size() && (std::iswalnum(s[j]) || s[j] == L'_')) ++j;
      out.push_back({Token::Ident, s.substr(i, j - i), i});
      i = j;
    } else if (std::iswdigit(c)) {
      size_t j = i;
      while (j < s.size() && std::iswdigit(s[j])) ++j;
      out.push_back({Token::Number, s.substr(i, j - i), i});
      i = j;
    } else if (c == L'?') {
      out.push_back({Token::Param, L"?", i++});
    } else {
      size_t n = (i + 1 < s.size() && ((c == L'<' && (s[i + 1] == L'>' || s[i + 1] == L'=')) ||
                                       (c == L'>' && s[i + 1] == L'=')))
                     ? 2
                     : 1;
      out.push_back({Token::Punct, s.substr(i, n), i});
      i += n;
    }
  }
  out.push_back({Token::End, L"", s.size()});
  return out;
}

bool IsWord(const Token& t, const wchar_t* word) { return t.type == Token::Ident && EqualsNoCase(t.text, word); }
bool IsName(const Token& t) { return t.type == Token::Ident || t.type == Token::Quoted; }
bool IsPunct(const Token& t, const wchar_t* p) { return t.type == Token::Punct && t.text == p; }

// What the engine needs to know of a statement.
struct Statement {
  enum Kind { Select, Insert, Update, Delete, Other } kind = Other;
  std::wstring table;  // the one table of a SELECT without joins, or of a change
  // SELECT: plain column list (or *) and "WHERE col = value" alone.
  bool plainColumns = false;
  bool selectAll = false;
  std::vector<std::wstring> columns;
  bool keyed = false;
  std::wstring keyColumn;
  Token keyValue{Token::End, L"", 0};
  bool keyNegative = false;
  // UPDATE: SET assignments and the "?" among them.
  size_t setCount = 0, setParams = 0;
  // DELETE: where the WHERE clause starts in the text (npos: none).
  size_t wherePos = std::wstring::npos;
  // INSERT: columns and values as written.
  std::vector<Token> values;
  bool temporary = false;
  size_t paramCount = 0;  // "?" markers in the whole statement
};

Statement Analyze(const std::wstring& sql) {
  Statement st;
  std::vector<Token> t = Tokenize(sql);
  for (const Token& token : t) st.paramCount += token.type == Token::Param;
  size_t i = 0;
  if (IsWord(t[0], L"SELECT")) {
    st.kind = Statement::Select;
    i = 1;
    bool plain = true;
    if (IsWord(t[i], L"DISTINCT")) plain = false, ++i;
    while (t[i].type != Token::End && !IsWord(t[i], L"FROM")) {
      if (IsPunct(t[i], L"*")) {
        st.selectAll = true;
      } else if (IsName(t[i]) && (IsPunct(t[i + 1], L",") || IsWord(t[i + 1], L"FROM"))) {
        st.columns.push_back(t[i].text);
      } else if (!IsPunct(t[i], L",")) {
        plain = false;
      }
      ++i;
    }
    if (!IsWord(t[i], L"FROM")) return st;
    ++i;
    if (IsName(t[i]) && (t[i + 1].type == Token::End || IsWord(t[i + 1], L"WHERE") || IsWord(t[i + 1], L"ORDER")))
      st.table = t[i].text;
    if (st.table.empty()) return st;
    st.plainColumns = plain && (st.selectAll != !st.columns.empty());
    ++i;
    if (IsWord(t[i], L"WHERE") && IsName(t[i + 1]) && IsPunct(t[i + 2], L"=")) {
      size_t v = i + 3;
      bool negative = false;
      if (IsPunct(t[v], L"-") && t[v + 1].type == Token::Number) negative = true, ++v;
      if ((t[v].type == Token::Param || t[v].type == Token::String || t[v].type == Token::Number) &&
          t[v + 1].type == Token::End) {
        st.keyed = true;
        st.keyColumn = t[i + 1].text;
        st.keyValue = t[v];
        st.keyNegative = negative;
      }
    }
  } else if (IsWord(t[0], L"UPDATE")) {
    st.kind = Statement::Update;
    if (IsName(t[1])) st.table = t[1].text;
    i = 2;
    if (!IsWord(t[i], L"SET")) return st;
    ++i;
    st.setCount = 1;
    for (; t[i].type != Token::End && !IsWord(t[i], L"WHERE"); ++i) {
      if (IsPunct(t[i], L",")) ++st.setCount;
      if (t[i].type == Token::Param) ++st.setParams;
    }
  } else if (IsWord(t[0], L"DELETE") && IsWord(t[1], L"FROM") && IsName(t[2])) {
    st.kind = Statement::Delete;
    st.table = t[2].text;
    if (IsWord(t[3], L"WHERE")) st.wherePos = t[3].pos;
    else if (t[3].type != Token::End) st.kind = Statement::Other;
  } else if (IsWord(t[0], L"INSERT") && IsWord(t[1], L"INTO") && IsName(t[2]) && IsPunct(t[3], L"(")) {
    st.kind = Statement::Insert;
    st.table = t[2].text;
    for (i = 4; IsName(t[i]); i += 2) {
      st.columns.push_back(t[i].text);
      if (!IsPunct(t[i + 1], L",")) {
        ++i;
        break;
      }
    }
    if (!IsPunct(t[i], L")") || !IsWord(t[i + 1], L"VALUES") || !IsPunct(t[i + 2], L"(")) return st;
    for (i += 3; t[i].type != Token::End && !IsPunct(t[i], L")"); ++i) {
      if (IsPunct(t[i], L",")) continue;
      Token v = t[i];
      if (IsPunct(v, L"-") && t[i + 1].type == Token::Number) v = t[++i], v.text = L"-" + v.text;
      st.values.push_back(v);
    }
    st.temporary = IsPunct(t[i], L")") && IsWord(t[i + 1], L"TEMPORARY");
  }
  return st;
}

bool ParseInt(const std::wstring& text, int& value) {
  if (text.empty()) return false;
  long long v = 0;
  size_t i = text[0] == L'-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!std::iswdigit(text[i])) return false;
    v = v * 10 + (text[i] - L'0');
    if (v > 0x80000000LL) return false;
  }
  if (text[0] == L'-') v = -v;
  if (v > 0x7fffffffLL || v <= -0x80000000LL) return false;
  value = static_cast<int>(v);
  return true;
}

std::wstring KeyText(const Field& f) {
  return f.type == Field::Type::Integer ? std::to_wstring(f.integer) : f.text;
}

}  // namespace

class View : public MsiObject {
 public:
  ~View() override {
    std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
    if (query) {
      libmsi_query_close(query, nullptr);
      g_object_unref(query);
    }
  }
  ObjectKind Kind() const override { return ObjectKind::View; }

  std::shared_ptr<Database> database;
  std::wstring text;
  Statement statement;
  LibmsiQuery* query = nullptr;
  std::vector<std::wstring> names, types;
  bool executed = false;
  bool fromIndex = false;  // rows below came from the engine's index
  std::vector<std::vector<Field>> rows;
  size_t next = 0;
};

namespace {

// The table read whole, for keyed lookups; rebuilt after any change.
TableCache* CachedTable(Database& db, const std::wstring& table) {
  TableCache& cache = db.caches[table];
  if (cache.generation == db.generation) return &cache;
  cache = TableCache();
  GError* error = nullptr;
  LibmsiQuery* q = libmsi_query_new(db.db, plat::ToUtf8(L"SELECT * FROM " + Quote(table)).c_str(), &error);
  g_clear_error(&error);
  if (!q) {
    db.caches.erase(table);
    return nullptr;
  }
  bool ok = libmsi_query_execute(q, nullptr, &error);
  g_clear_error(&error);
  LibmsiRecord* info = ok ? libmsi_query_get_column_info(q, LIBMSI_COL_INFO_NAMES, nullptr) : nullptr;
  cache.names = RecordStrings(info);
  if (info) g_object_unref(info);
  info = ok ? libmsi_query_get_column_info(q, LIBMSI_COL_INFO_TYPES, nullptr) : nullptr;
  cache.types = RecordStrings(info);
  if (info) g_object_unref(info);
  bool streams = std::any_of(cache.types.begin(), cache.types.end(),
                             [](const std::wstring& t) { return ClassOfType(t) == ColumnClass::Stream; });
  if (ok && !streams) {
    while (LibmsiRecord* r = libmsi_query_fetch(q, &error)) {
      cache.rows.push_back(FromLibmsi(r, cache.types));
      g_object_unref(r);
    }
    if (error) ok = false;
    g_clear_error(&error);
  }
  libmsi_query_close(q, nullptr);
  g_object_unref(q);
  if (!ok || streams) {
    db.caches.erase(table);
    return nullptr;
  }
  ++db.tableLoads;
  cache.generation = db.generation;
  return &cache;
}

// Answers "SELECT cols FROM t WHERE col = value" from the index; false when
// the statement or its value is not one the index answers exactly as
// libmsi would.
bool ExecuteFromIndex(View& view, const Record* params) {
  const Statement& st = view.statement;
  if (st.kind != Statement::Select || !st.keyed || !st.plainColumns) return false;
  Database& db = *view.database;
  TableCache* cache = CachedTable(db, st.table);
  if (!cache) return false;
  auto column = std::find(cache->names.begin(), cache->names.end(), st.keyColumn);
  if (column == cache->names.end()) return false;
  size_t keyIndex = static_cast<size_t>(column - cache->names.begin());
  bool integer = ClassOfType(cache->types[keyIndex]) == ColumnClass::Integer;
  std::wstring key;
  if (st.keyValue.type == Token::Param) {
    if (!params || params->fields.size() < 2) return false;
    const Field& f = params->fields[1];
    if (f.type != (integer ? Field::Type::Integer : Field::Type::String)) return false;
    key = KeyText(f);
  } else if (st.keyValue.type == Token::String) {
    if (integer || st.keyValue.text.empty()) return false;
    key = st.keyValue.text;
  } else {
    int v;
    if (!integer || !ParseInt((st.keyNegative ? L"-" : L"") + st.keyValue.text, v)) return false;
    key = std::to_wstring(v);
  }
  std::vector<size_t> projection;
  if (st.selectAll) {
    for (size_t i = 0; i < cache->names.size(); ++i) projection.push_back(i);
  } else {
    for (const std::wstring& c : st.columns) {
      auto it = std::find(cache->names.begin(), cache->names.end(), c);
      if (it == cache->names.end()) return false;
      projection.push_back(static_cast<size_t>(it - cache->names.begin()));
    }
  }
  auto& index = cache->indexes[keyIndex];
  if (index.empty() && !cache->rows.empty()) {
    for (size_t r = 0; r < cache->rows.size(); ++r) {
      const Field& f = cache->rows[r][keyIndex];
      if (f.type != Field::Type::Null) index.emplace(KeyText(f), r);
    }
  }
  std::vector<size_t> hits;
  auto range = index.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) hits.push_back(it->second);
  std::sort(hits.begin(), hits.end());  // table order, as a scan gives
  view.rows.clear();
  for (size_t r : hits) {
    std::vector<Field> row;
    for (size_t c : projection) row.push_back(cache->rows[r][c]);
    view.rows.push_back(std::move(row));
  }
  view.fromIndex = true;
  return true;
}

std::vector<Field> ParamFields(const Record* params) {
  if (!params) return {};
  return std::vector<Field>(params->fields.begin() + 1, params->fields.end());
}

// A DELETE that matches several rows deletes the wrong ones in libmsi: the
// engine finds the rows' keys and deletes them one at a time.
UINT ExecuteDelete(View& view, const Record* params) {
  Database& db = *view.database;
  const Statement& st = view.statement;
  std::vector<std::wstring> keys = PrimaryKeys(db, st.table);
  if (keys.empty()) return ERROR_INVALID_TABLE;
  if (!IsSafeName(st.table)) return ERROR_INVALID_DATA;
  for (const std::wstring& k : keys)
    if (!IsSafeName(k)) return ERROR_INVALID_DATA;
  std::wstring keyList;
  for (size_t i = 0; i < keys.size(); ++i) keyList += (i ? L"," : L"") + Quote(keys[i]);
  std::wstring where = st.wherePos == std::wstring::npos ? L"" : L" " + view.text.substr(st.wherePos);
  std::vector<std::vector<Field>> found;
  UINT r = RunStatement(db, L"SELECT " + keyList + L" FROM " + Quote(st.table) + where, ParamFields(params), &found);
  if (r != ERROR_SUCCESS) return r;
  std::wstring one = L"DELETE FROM " + Quote(st.table) + L" WHERE " + KeyCondition(keys);
  for (const auto& row : found) {
    r = RunStatement(db, one, row);
    if (r != ERROR_SUCCESS) return r;
  }
  ++db.generation;
  return ERROR_SUCCESS;
}

bool IsPersistent(Database& db, const std::wstring& table) {
  GError* error = nullptr;
  bool persistent = libmsi_database_is_table_persistent(db.db, plat::ToUtf8(table).c_str(), &error);
  g_clear_error(&error);
  return persistent;
}

void TrackTemporaryRow(Database& db, const std::wstring& table, const std::vector<std::wstring>& columns,
                       std::vector<Field> values) {
  if (!IsPersistent(db, table)) return;
  TemporaryRow row;
  row.table = table;
  row.keys = PrimaryKeys(db, table);
  row.columns = columns;
  row.values = std::move(values);
  for (const std::wstring& k : row.keys)
    if (std::find(columns.begin(), columns.end(), k) == columns.end()) return;
  db.temporaryRows.push_back(std::move(row));
}

// The values of "INSERT ... VALUES (...)" with its "?" filled in.
std::vector<Field> InsertValues(const Statement& st, const Record* params) {
  std::vector<Field> values;
  size_t next = 1;
  for (const Token& v : st.values) {
    Field f;
    if (v.type == Token::Param) {
      if (params && next < params->fields.size()) f = params->fields[next];
      ++next;
    } else if (v.type == Token::String) {
      if (!v.text.empty()) f.type = Field::Type::String, f.text = v.text;
    } else if (v.type == Token::Number) {
      int n;
      if (ParseInt(v.text, n)) f.type = Field::Type::Integer, f.integer = n;
    }
    values.push_back(std::move(f));
  }
  return values;
}

UINT ExecuteView(View& view, const Record* params) {
  Database& db = *view.database;
  const Statement& st = view.statement;
  view.rows.clear();
  view.next = 0;
  view.fromIndex = false;
  if (view.executed) libmsi_query_close(view.query, nullptr);
  view.executed = false;
  if (ExecuteFromIndex(view, params)) {
    view.executed = true;
    return ERROR_SUCCESS;
  }
  if (st.kind == Statement::Delete) return ExecuteDelete(view, params);
  std::vector<Field> fields = ParamFields(params);
  // libmsi reads past the record for a "?" it lacks: missing values are null.
  if (fields.size() < st.paramCount) fields.resize(st.paramCount);
  if (st.kind == Statement::Update && st.setCount > st.setParams && st.paramCount > st.setParams) {
    // libmsi numbers the "?" of WHERE after every SET column, literal ones
    // too: pad the record so each value lands where libmsi looks.
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(st.setParams), st.setCount - st.setParams, Field());
  }
  GError* error = nullptr;
  LibmsiRecord* p = fields.empty() ? nullptr : ToLibmsi(fields);
  bool ok = libmsi_query_execute(view.query, p, &error);
  if (p) g_object_unref(p);
  if (st.kind != Statement::Select) ++db.generation;
  if (!ok) return ResultFromGError(&error, ERROR_FUNCTION_FAILED);
  if (st.kind == Statement::Insert && st.temporary && st.columns.size() == st.values.size())
    TrackTemporaryRow(db, st.table, st.columns, InsertValues(st, params));
  view.executed = true;
  return ERROR_SUCCESS;
}

void SetModifyError(const Database& db, const std::wstring& table) {
  // "Database: [2] Table(s) Update failed"
  SetLastErrorRecord(2259, {db.path, table});
}

UINT Modify(View& view, int mode, Record& record) {
  Database& db = *view.database;
  const Statement& st = view.statement;
  if (st.kind != Statement::Select || st.table.empty() || view.names.empty()) return ERROR_FUNCTION_FAILED;
  if (mode == MSIMODIFY_VALIDATE || mode == MSIMODIFY_VALIDATE_NEW || mode == MSIMODIFY_VALIDATE_FIELD ||
      mode == MSIMODIFY_VALIDATE_DELETE)
    return ERROR_CALL_NOT_IMPLEMENTED;
  if (mode < MSIMODIFY_SEEK || mode > MSIMODIFY_VALIDATE_DELETE) return ERROR_INVALID_PARAMETER;
  bool reading = mode == MSIMODIFY_SEEK || mode == MSIMODIFY_REFRESH;
  if (db.readOnly && !reading && mode != MSIMODIFY_INSERT_TEMPORARY) return ERROR_ACCESS_DENIED;

  const std::vector<std::wstring>& columns = view.names;
  std::vector<Field> values(columns.size());
  for (size_t i = 0; i < columns.size() && i + 1 < record.fields.size(); ++i) values[i] = record.fields[i + 1];
  std::vector<std::wstring> keys = PrimaryKeys(db, st.table);
  if (keys.empty()) return ERROR_INVALID_TABLE;
  // The statements below quote the database's own names; a name that a
  // quote could break out of is refused.
  if (!IsSafeName(st.table)) return ERROR_INVALID_DATA;
  for (const std::wstring& c : columns)
    if (!IsSafeName(c)) return ERROR_INVALID_DATA;
  std::vector<Field> keyValues;
  std::vector<bool> isKey(columns.size(), false);
  for (const std::wstring& k : keys) {
    auto it = std::find(columns.begin(), columns.end(), k);
    if (it == columns.end()) return ERROR_FUNCTION_FAILED;  // every key must be in the view
    size_t i = static_cast<size_t>(it - columns.begin());
    isKey[i] = true;
    keyValues.push_back(values[i]);
  }
  std::wstring table = Quote(st.table);
  std::wstring where = L" WHERE " + KeyCondition(keys);
  std::wstring columnList;
  for (size_t i = 0; i < columns.size(); ++i) columnList += (i ? L"," : L"") + Quote(columns[i]);

  std::vector<std::vector<Field>> existing;
  UINT r = RunStatement(db, L"SELECT " + columnList + L" FROM " + table + where, keyValues, &existing);
  if (r != ERROR_SUCCESS) return r;
  bool exists = !existing.empty();

  auto insert = [&](bool temporary) -> UINT {
    std::wstring marks;
    for (size_t i = 0; i < columns.size(); ++i) marks += i ? L",?" : L"?";
    UINT res = RunStatement(db, L"INSERT INTO " + table + L" (" + columnList + L") VALUES (" + marks + L")" +
                                    (temporary ? L" TEMPORARY" : L""),
                            values);
    if (res != ERROR_SUCCESS) {
      SetModifyError(db, st.table);
      return ERROR_FUNCTION_FAILED;
    }
    if (temporary) TrackTemporaryRow(db, st.table, columns, values);
    return ERROR_SUCCESS;
  };
  auto update = [&]() -> UINT {
    std::wstring set;
    std::vector<Field> bound;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (isKey[i]) continue;
      set += (set.empty() ? L"" : L", ") + Quote(columns[i]) + L"=?";
      bound.push_back(values[i]);
    }
    if (set.empty()) return ERROR_SUCCESS;
    bound.insert(bound.end(), keyValues.begin(), keyValues.end());
    UINT res = RunStatement(db, L"UPDATE " + table + L" SET " + set + where, bound);
    return res == ERROR_SUCCESS ? res : ERROR_FUNCTION_FAILED;
  };

  switch (mode) {
    case MSIMODIFY_SEEK:
    case MSIMODIFY_REFRESH:
      if (!exists) return ERROR_FUNCTION_FAILED;
      for (size_t i = 0; i < columns.size() && i + 1 < record.fields.size(); ++i) record.fields[i + 1] = existing[0][i];
      return ERROR_SUCCESS;
    case MSIMODIFY_INSERT:
    case MSIMODIFY_INSERT_TEMPORARY:
      if (exists) {
        SetModifyError(db, st.table);
        return ERROR_FUNCTION_FAILED;
      }
      return insert(mode == MSIMODIFY_INSERT_TEMPORARY);
    case MSIMODIFY_UPDATE:
      return exists ? update() : ERROR_FUNCTION_FAILED;
    case MSIMODIFY_ASSIGN:
    case MSIMODIFY_REPLACE:
      return exists ? update() : insert(false);
    case MSIMODIFY_MERGE:
      if (!exists) return insert(false);
      for (size_t i = 0; i < columns.size(); ++i)
        if (KeyText(existing[0][i]) != KeyText(values[i]) || existing[0][i].bytes != values[i].bytes)
          return ERROR_FUNCTION_FAILED;
      return ERROR_SUCCESS;
    case MSIMODIFY_DELETE:
      if (!exists) return ERROR_FUNCTION_FAILED;
      return RunStatement(db, L"DELETE FROM " + table + where, keyValues) == ERROR_SUCCESS ? ERROR_SUCCESS
                                                                                            : ERROR_FUNCTION_FAILED;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// The first table the statement names that the database lacks.
std::wstring UnknownTable(Database& db, const std::wstring& sql) {
  std::vector<Token> t = Tokenize(sql);
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (!(IsWord(t[i], L"FROM") || IsWord(t[i], L"INTO") || (i == 0 && IsWord(t[i], L"UPDATE")))) continue;
    for (size_t j = i + 1; IsName(t[j]); j += 2) {
      if (t[j].text.rfind(L"_", 0) == 0) break;  // system tables are not listed
      std::vector<std::vector<Field>> rows;
      Field name;
      name.type = Field::Type::String;
      name.text = t[j].text;
      RunStatement(db, L"SELECT `Name` FROM `_Tables` WHERE `Name`=?", {name}, &rows);
      if (rows.empty()) return t[j].text;
      if (!IsPunct(t[j + 1], L",")) break;
    }
  }
  return std::wstring();
}

}  // namespace

}  // namespace plat::msi

using namespace plat::msi;

extern "C" UINT WINAPI MsiDatabaseOpenViewW(MSIHANDLE database, LPCWSTR query, MSIHANDLE* view) {
  if (!query || !view) return ERROR_INVALID_PARAMETER;
  *view = 0;
  if (!*query) return ERROR_BAD_QUERY_SYNTAX;
  auto db = LookupAs<Database>(database);
  if (!db) return ERROR_INVALID_HANDLE;
  auto v = std::make_shared<View>();
  v->database = db;
  v->text = query;
  v->statement = Analyze(v->text);
  {
    std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
    GError* error = nullptr;
    v->query = libmsi_query_new(db->db, plat::ToUtf8(v->text).c_str(), &error);
    if (!v->query) {
      UINT r = ResultFromGError(&error, ERROR_BAD_QUERY_SYNTAX);
      std::wstring unknown = UnknownTable(*db, v->text);
      if (!unknown.empty())
        SetLastErrorRecord(2228, {db->path, unknown, v->text});  // "Unknown table '[3]' in SQL query: [4]"
      else
        SetLastErrorRecord(2232, {db->path, L"", v->text});  // "Unexpected token '[3]' in SQL query: [4]"
      return r;
    }
    if (v->statement.kind == Statement::Select) {
      LibmsiRecord* info = libmsi_query_get_column_info(v->query, LIBMSI_COL_INFO_NAMES, nullptr);
      v->names = RecordStrings(info);
      if (info) g_object_unref(info);
      info = libmsi_query_get_column_info(v->query, LIBMSI_COL_INFO_TYPES, nullptr);
      v->types = RecordStrings(info);
      if (info) g_object_unref(info);
    }
  }
  *view = InsertHandle(v);
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiViewExecute(MSIHANDLE view, MSIHANDLE parameters) {
  auto v = LookupAs<View>(view);
  if (!v) return ERROR_INVALID_HANDLE;
  std::shared_ptr<Record> params;
  if (parameters) {
    params = LookupAs<Record>(parameters);
    if (!params) return ERROR_INVALID_HANDLE;
  }
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  return ExecuteView(*v, params.get());
}

extern "C" UINT WINAPI MsiViewFetch(MSIHANDLE view, MSIHANDLE* record) {
  if (!record) return ERROR_INVALID_PARAMETER;
  *record = 0;
  auto v = LookupAs<View>(view);
  if (!v) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  // Only an executed SELECT has rows; libmsi would hand out garbage.
  if (!v->executed || v->statement.kind != Statement::Select) return ERROR_FUNCTION_FAILED;
  std::vector<Field> fields;
  if (v->fromIndex) {
    if (v->next >= v->rows.size()) return ERROR_NO_MORE_ITEMS;
    fields = v->rows[v->next++];
  } else {
    GError* error = nullptr;
    LibmsiRecord* r = libmsi_query_fetch(v->query, &error);
    if (!r) return error ? ResultFromGError(&error, ERROR_FUNCTION_FAILED) : ERROR_NO_MORE_ITEMS;
    fields = FromLibmsi(r, v->types);
    g_object_unref(r);
  }
  auto out = std::make_shared<Record>(static_cast<UINT>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) out->fields[i + 1] = std::move(fields[i]);
  *record = InsertHandle(out);
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiViewClose(MSIHANDLE view) {
  auto v = LookupAs<View>(view);
  if (!v) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  if (v->executed && !v->fromIndex) libmsi_query_close(v->query, nullptr);
  v->executed = false;
  v->fromIndex = false;
  v->rows.clear();
  v->next = 0;
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiViewGetColumnInfo(MSIHANDLE view, MSICOLINFO kind, MSIHANDLE* record) {
  if (!record) return ERROR_INVALID_PARAMETER;
  *record = 0;
  auto v = LookupAs<View>(view);
  if (!v) return ERROR_INVALID_HANDLE;
  if (kind != MSICOLINFO_NAMES && kind != MSICOLINFO_TYPES) return ERROR_INVALID_PARAMETER;
  if (v->statement.kind != Statement::Select) return ERROR_FUNCTION_FAILED;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  const std::vector<std::wstring>& src = kind == MSICOLINFO_NAMES ? v->names : v->types;
  auto out = std::make_shared<Record>(static_cast<UINT>(src.size()));
  for (size_t i = 0; i < src.size(); ++i) {
    out->fields[i + 1].type = Field::Type::String;
    out->fields[i + 1].text = src[i];
  }
  *record = InsertHandle(out);
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiViewModify(MSIHANDLE view, MSIMODIFY mode, MSIHANDLE record) {
  auto v = LookupAs<View>(view);
  if (!v) return ERROR_INVALID_HANDLE;
  auto r = LookupAs<Record>(record);
  if (!r) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::recursive_mutex> guard(LibmsiLock());
  UINT result = Modify(*v, static_cast<int>(mode), *r);
  if (mode != MSIMODIFY_SEEK && mode != MSIMODIFY_REFRESH) ++v->database->generation;
  return result;
}
