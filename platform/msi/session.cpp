#include "session.h"

#include <cwchar>

#include "plat/machine.h"
#include "properties.h"
#include "win/core.h"
#include "win/env.h"
#include "win/file.h"
#include "win/shell.h"

namespace plat::msi {

std::shared_ptr<Session> GetSession(MSIHANDLE handle) { return LookupAs<Session>(handle); }

std::wstring FieldString(const Field& f) {
  switch (f.type) {
    case Field::Type::Integer: return std::to_wstring(f.integer);
    case Field::Type::String: return f.text;
    default: return std::wstring();
  }
}

bool TableExists(Database& db, const std::wstring& table) {
  Field name;
  name.type = Field::Type::String;
  name.text = table;
  std::vector<std::vector<Field>> found;
  return RunStatement(db, L"SELECT `Name` FROM `_Tables` WHERE `Name`=?", {name}, &found) == ERROR_SUCCESS &&
         !found.empty();
}

std::vector<std::vector<Field>> ReadTable(Database& db, const std::wstring& sql) {
  std::vector<std::vector<Field>> rows;
  // An absent table is asked about first: libmsi warns on stderr for a
  // query on one.
  size_t from = sql.find(L"FROM `");
  if (from != std::wstring::npos) {
    size_t start = from + 6, end = sql.find(L'`', start);
    if (!TableExists(db, sql.substr(start, end - start))) return rows;
  }
  if (RunStatement(db, sql, {}, &rows) != ERROR_SUCCESS) rows.clear();
  return rows;
}

namespace {

UINT OpenSession(std::shared_ptr<Database> db, const std::wstring& package, MSIHANDLE* install) {
  auto s = std::make_shared<Session>();
  s->db = std::move(db);
  s->package = package;
  SetStartupProperties(*s);
  for (auto& row : ReadTable(*s->db, L"SELECT `Property`,`Value` FROM `Property`"))
    if (row.size() == 2) s->SetProperty(FieldString(row[0]), FieldString(row[1]));
  if (!package.empty() && package[0] != L'#') {
    s->SetProperty(L"OriginalDatabase", package);
    s->SetProperty(L"DATABASE", package);
    size_t slash = package.find_last_of(L"\\/");
    if (slash != std::wstring::npos) s->SetProperty(L"SourceDir", package.substr(0, slash + 1));
  }
  std::wstring productCode = s->Property(L"ProductCode");
  if (!productCode.empty() && StoredStates(productCode).installed) s->SetProperty(L"Installed", L"1");
  SetContextProperties(*s);
  *install = InsertHandle(std::move(s));
  return ERROR_SUCCESS;
}

bool IsDigits(const std::wstring& t) {
  if (t.empty()) return false;
  for (wchar_t c : t)
    if (c < L'0' || c > L'9') return false;
  return true;
}

std::wstring Environment(const std::wstring& name) {
  DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) return std::wstring();
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name.c_str(), value.data(), n);
  value.resize(n);
  return value;
}

// Formatted text. Brackets are matched first: a "[" without its "]" leaves
// the rest as written. A reference's inside is formatted first, so "[[1]]"
// reads field 1 as a name. Without a session only field references resolve;
// everything else stays as written. Groups in braces keep their text without
// the braces when every reference in them has a value, and vanish whole when
// one is empty; "{{...}}" is left for the message handler (log-only text).
class Formatter {
 public:
  Formatter(Session* s, const Record* r) : m_session(s), m_record(r) {}

  std::wstring Run(const std::wstring& text) {
    Scope scope;
    return Parse(text, 0, text.size(), scope);
  }

  // A field's text in a session: its references resolve, but not fields'.
  std::wstring RunAsFieldText(const std::wstring& text) {
    m_inField = true;
    std::wstring out = Run(text);
    m_inField = false;
    return out;
  }

 private:
  struct Scope {
    int references = 0;
    bool emptyReference = false;
    bool unresolved = false;  // a reference kept as written
  };

  // End of the reference opened at t[open]: the index of its "]", or npos.
  // A backslash right after a "[" takes the next character literally.
  static size_t CloseOfBracket(const std::wstring& t, size_t open, size_t end) {
    int depth = 0;
    for (size_t i = open; i < end; ++i) {
      if (t[i] == L'[') {
        ++depth;
        if (i + 2 < end && t[i + 1] == L'\\') i += 2;
      } else if (t[i] == L']' && --depth == 0) {
        return i;
      }
    }
    return std::wstring::npos;
  }

  static size_t CloseOfBrace(const std::wstring& t, size_t open, size_t end) {
    int depth = 0;
    for (size_t i = open; i < end; ++i) {
      if (t[i] == L'{')
        ++depth;
      else if (t[i] == L'}' && --depth == 0)
        return i;
    }
    return std::wstring::npos;
  }

  std::wstring Parse(const std::wstring& t, size_t pos, size_t end, Scope& scope) {
    std::wstring out;
    while (pos < end) {
      wchar_t c = t[pos];
      if (c == L'[') {
        size_t close = CloseOfBracket(t, pos, end);
        if (close == std::wstring::npos) {
          out.append(t, pos, end - pos);
          return out;
        }
        out += Reference(t, pos + 1, close, scope);
        pos = close + 1;
        continue;
      }
      if (c == L'{') {
        size_t close = CloseOfBrace(t, pos, end);
        if (close == std::wstring::npos) {
          out += c;
          ++pos;
          continue;
        }
        out += Group(t, pos + 1, close, scope);
        pos = close + 1;
        continue;
      }
      out += c;
      ++pos;
    }
    return out;
  }

  std::wstring Group(const std::wstring& t, size_t begin, size_t end, Scope& outer) {
    if (begin == end) return std::wstring();
    if (m_depth >= kMaxDepth) return t.substr(begin - 1, end - begin + 2);
    ++m_depth;
    std::wstring text = GroupText(t, begin, end, outer);
    --m_depth;
    return text;
  }

  std::wstring GroupText(const std::wstring& t, size_t begin, size_t end, Scope& outer) {
    if (t[begin] == L'{' && t[end - 1] == L'}' && CloseOfBrace(t, begin, end) == end - 1) {
      // "{{...}}": log-only text, kept with its braces.
      Scope inner;
      std::wstring text = Parse(t, begin + 1, end - 1, inner);
      outer.references += inner.references;
      return L"{{" + text + L"}}";
    }
    Scope inner;
    std::wstring text = Parse(t, begin, end, inner);
    if (inner.references == 0 || inner.unresolved) return L"{" + text + L"}";
    if (inner.emptyReference) return std::wstring();
    ++outer.references;
    return text;
  }

  std::wstring Reference(const std::wstring& t, size_t begin, size_t end, Scope& scope) {
    auto written = [&] { return t.substr(begin - 1, end - begin + 2); };
    if (begin == end) return written();  // "[]"
    if (t[begin] == L'\\') {
      // "[\x]": x alone, only in a session.
      if (!m_session) {
        scope.unresolved = true;
        return written();
      }
      ++scope.references;
      return begin + 1 < end ? std::wstring(1, t[begin + 1]) : std::wstring();
    }
    // Nesting past any real use stays as written rather than exhaust the stack.
    if (m_depth >= kMaxDepth) {
      scope.unresolved = true;
      return written();
    }
    ++m_depth;
    Scope inner;
    std::wstring key = Parse(t, begin, end, inner);
    --m_depth;
    std::wstring value;
    if (!Resolve(key, value)) {
      scope.unresolved = true;
      return L"[" + key + L"]";
    }
    ++scope.references;
    if (value.empty()) scope.emptyReference = true;
    return value;
  }

  // False when the reference stays as written.
  bool Resolve(const std::wstring& key, std::wstring& value) {
    if (IsDigits(key)) {
      if (m_inField) return false;
      size_t n = std::wcstoul(key.c_str(), nullptr, 10);
      if (!m_record || n >= m_record->fields.size()) return true;
      value = FieldString(m_record->fields[n]);
      if (m_session && value.find(L'[') != std::wstring::npos)
        value = Formatter(m_session, nullptr).RunAsFieldText(value);
      return true;
    }
    if (!m_session) return false;
    if (key == L"~") {
      value.assign(1, L'\0');
      return true;
    }
    const std::wstring name = key.substr(1);
    switch (key[0]) {
      case L'%': value = Environment(name); break;
      case L'#': value = FilePath(*m_session, name, false); break;
      case L'!': value = FilePath(*m_session, name, true); break;
      case L'$': value = ComponentDirectory(*m_session, name); break;
      default: value = m_session->Property(key); break;
    }
    return true;
  }

  static constexpr int kMaxDepth = 64;

  Session* m_session;
  const Record* m_record;
  bool m_inField = false;
  int m_depth = 0;
};

}  // namespace

std::wstring FormatWithSession(Session* s, const Record& record) {
  const Field& tmpl = record.fields[0];
  if (tmpl.type == Field::Type::Null || (tmpl.type == Field::Type::String && tmpl.text.empty())) {
    // No template: every field as "n: value ", its references resolved in
    // a session.
    std::wstring out;
    for (size_t i = 1; i < record.fields.size(); ++i) {
      std::wstring value = FieldString(record.fields[i]);
      if (s && value.find(L'[') != std::wstring::npos) value = Formatter(s, nullptr).RunAsFieldText(value);
      out += std::to_wstring(i) + L": " + value + L' ';
    }
    return out;
  }
  return Formatter(s, &record).Run(FieldString(tmpl));
}

std::wstring FormatRecordText(const Record& record) { return FormatWithSession(nullptr, record); }

std::wstring FormatText(Session& s, const std::wstring& text) { return Formatter(&s, nullptr).Run(text); }

}  // namespace plat::msi

using namespace plat::msi;

extern "C" UINT WINAPI MsiOpenPackageW(LPCWSTR packagePath, MSIHANDLE* install) {
  if (!packagePath || !install) return ERROR_INVALID_PARAMETER;
  *install = 0;
  std::wstring path = packagePath;
  if (path.size() > 1 && path[0] == L'#') {
    // "#n": a session on a database handle already open.
    wchar_t* end = nullptr;
    unsigned long handle = std::wcstoul(path.c_str() + 1, &end, 10);
    if (!end || *end) return ERROR_INVALID_HANDLE;
    auto db = LookupAs<Database>(static_cast<MSIHANDLE>(handle));
    if (!db) return ERROR_INVALID_HANDLE;
    return OpenSession(std::move(db), path, install);
  }
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  MSIHANDLE h = 0;
  UINT r = MsiOpenDatabaseW(packagePath, MSIDBOPEN_READONLY, &h);
  if (r != ERROR_SUCCESS) return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  auto db = LookupAs<Database>(h);
  MsiCloseHandle(h);
  if (!db) return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  return OpenSession(std::move(db), path, install);
}

extern "C" MSIHANDLE WINAPI MsiGetActiveDatabase(MSIHANDLE install) {
  auto s = GetSession(install);
  // A rollback action read back from a script has no database.
  if (!s || !s->db) return 0;
  return InsertHandle(s->db);
}

extern "C" UINT WINAPI MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR buffer, LPDWORD chars) {
  if (!name) return ERROR_INVALID_PARAMETER;
  if (buffer && !chars) return ERROR_INVALID_PARAMETER;
  auto s = GetSession(install);
  if (!s) return ERROR_INVALID_HANDLE;
  std::wstring value;
  {
    std::lock_guard<std::recursive_mutex> guard(s->lock);
    value = s->Property(name);
  }
  return CopyOut(value, buffer, chars);
}

extern "C" UINT WINAPI MsiSetPropertyW(MSIHANDLE install, LPCWSTR name, LPCWSTR value) {
  if (!name || !*name) return ERROR_INVALID_PARAMETER;
  auto s = GetSession(install);
  if (!s) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::recursive_mutex> guard(s->lock);
  s->SetProperty(name, value ? value : L"");
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiFormatRecordW(MSIHANDLE install, MSIHANDLE record, LPWSTR buffer, LPDWORD chars) {
  std::shared_ptr<Session> s;
  if (install != 0) {
    s = GetSession(install);
    if (!s) return ERROR_INVALID_HANDLE;
  }
  auto r = LookupAs<Record>(record);
  if (!r) return ERROR_INVALID_HANDLE;
  if (buffer && !chars) return ERROR_INVALID_PARAMETER;
  std::wstring text;
  if (s) {
    std::lock_guard<std::recursive_mutex> guard(s->lock);
    text = FormatWithSession(s.get(), *r);
  } else {
    text = FormatRecordText(*r);
  }
  return CopyOut(text, buffer, chars);
}
