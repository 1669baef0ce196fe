#include "store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <map>

#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/strconv.h"

namespace plat::reg {
namespace {

locale_t FoldLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

struct Store {
  sqlite3* db = nullptr;
  bool readOnly = false;
  bool is64 = true;
  WellKnown known;
  uint64_t localCommits = 0;  // our own writes (data_version counts the others')
  std::map<const char*, sqlite3_stmt*> stmts;  // keyed by the literal's address
};

std::mutex g_lock;
Store* g_store = nullptr;
uint64_t g_epoch = 1;  // which store handles were opened in
std::once_flag g_resetHook;

DWORD FromSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return ERROR_BADDB;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Statement wrapper: reset and unbound when it goes out of scope.
class Stmt {
 public:
  explicit Stmt(const char* sql) {
    auto& cache = g_store->stmts;
    auto it = cache.find(sql);
    if (it != cache.end()) {
      s_ = it->second;
    } else {
      rc_ = sqlite3_prepare_v3(g_store->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
      if (rc_ != SQLITE_OK) {
        s_ = nullptr;
        return;
      }
      cache.emplace(sql, s_);
    }
  }
  ~Stmt() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return s_ != nullptr; }
  DWORD error() const { return FromSqlite(rc_ == SQLITE_OK ? SQLITE_ERROR : rc_); }
  Stmt& Int(int i, int64_t v) {
    if (s_) sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& Text(int i, const std::string& v) {
    if (s_) sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Blob(int i, const void* p, size_t n) {
    if (s_) sqlite3_bind_blob(s_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    if (!s_) return rc_ == SQLITE_OK ? SQLITE_ERROR : rc_;
    rc_ = sqlite3_step(s_);
    return rc_;
  }
  DWORD Exec() {
    int rc = Step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : FromSqlite(rc);
  }
  int64_t ColInt(int c) const { return sqlite3_column_int64(s_, c); }
  std::wstring ColText(int c) const {
    const unsigned char* t = sqlite3_column_text(s_, c);
    int n = sqlite3_column_bytes(s_, c);
    return t ? FromUtf8(std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(n))) : std::wstring();
  }
  std::string ColUtf8(int c) const {
    const unsigned char* t = sqlite3_column_text(s_, c);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, c))) : "";
  }
  std::string ColBlob(int c) const {
    const void* p = sqlite3_column_blob(s_, c);
    int n = sqlite3_column_bytes(s_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

DWORD ExecSql(const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(g_store->db, sql, nullptr, nullptr, &msg);
  sqlite3_free(msg);
  return FromSqlite(rc);
}

void CloseLocked() {
  if (!g_store) return;
  for (auto& [sql, s] : g_store->stmts) sqlite3_finalize(s);
  sqlite3_close_v2(g_store->db);
  delete g_store;
  g_store = nullptr;
}

// The owner's write bit decides, as for files: tests run as root, who could
// write anyway.
bool Writable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT;
  return (st.st_mode & S_IWUSR) != 0 && access(path.c_str(), W_OK) == 0;
}

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " written INTEGER NOT NULL,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " seq INTEGER NOT NULL,"
    " PRIMARY KEY(key, folded)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, seq);";

DWORD Ensure(int64_t parent, const wchar_t* name, int64_t* id, bool create) {
  DWORD r = FindChild(parent, name, id);
  if (r == ERROR_FILE_NOT_FOUND && create) r = CreateChild(parent, name, id);
  if (r != ERROR_SUCCESS) *id = 0;
  return r;
}

// The standard keys; created when the store is writable.
DWORD SetUpKeys(Store* s) {
  bool w = !s->readOnly;
  DWORD r = ERROR_SUCCESS;
  if (w) {
    Stmt roots("INSERT OR IGNORE INTO keys(id, parent, name, folded, written) VALUES"
               " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', ?1),"
               " (2, 0, 'HKEY_USERS', 'HKEY_USERS', ?1)");
    r = roots.Int(1, NowTicks()).Exec();
    if (r != ERROR_SUCCESS) return r;
  }
  WellKnown& k = s->known;
  int64_t tmp = 0, system = 0, ccs = 0, hwp = 0, userSoftware = 0;
  Ensure(kMachineId, L"SOFTWARE", &k.software, w);
  if (k.software) {
    Ensure(k.software, L"Classes", &k.machineClasses, w);
    if (s->is64) Ensure(k.software, L"WOW6432Node", &k.wow, w);
    Ensure(k.software, L"Microsoft", &tmp, w);
  }
  Ensure(kMachineId, L"SYSTEM", &system, w);
  if (system) Ensure(system, L"CurrentControlSet", &ccs, w);
  if (ccs) Ensure(ccs, L"Hardware Profiles", &hwp, w);
  if (hwp) Ensure(hwp, L"Current", &k.config, w);
  Ensure(kUsersId, L".DEFAULT", &tmp, w);
  Ensure(kUsersId, CurrentUserSid().c_str(), &k.user, w);
  if (k.user) Ensure(k.user, L"Software", &userSoftware, w);
  if (userSoftware) Ensure(userSoftware, L"Classes", &k.userClasses, w);
  return ERROR_SUCCESS;
}

// What Windows itself registers and programs check for, written once into a
// new machine's registry (a test may change or delete it later): the COM
// server of Windows Installer, in the system folder.
DWORD SeedNewMachine(Store* s) {
  int64_t key = s->known.machineClasses;
  for (const wchar_t* name : {L"CLSID", L"{000C1090-0000-0000-C000-000000000046}", L"InprocServer32"}) {
    if (!key) return ERROR_SUCCESS;
    DWORD r = Ensure(key, name, &key, true);
    if (r != ERROR_SUCCESS) return r;
  }
  static const wchar_t kServer[] = L"C:\\Windows\\System32\\msi.dll";
  std::u16string data(kServer, kServer + std::wcslen(kServer) + 1);
  return SetValue(key, L"", REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                  static_cast<DWORD>(data.size() * sizeof(char16_t)));
}

DWORD OpenLocked() {
  if (g_store) return ERROR_SUCCESS;
  std::call_once(g_resetHook, [] { plat::OnMachineReset(&CloseStore); });
  std::string dir = MachineRoot() + "/registry";
  std::string path = dir + "/registry.db";
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  bool readOnly = !Writable(dir) || (exists && !Writable(path));
  if (!readOnly) {
    std::filesystem::create_directories(dir, ec);
    if (ec) readOnly = true;
  }
  if (readOnly && !exists) return ERROR_ACCESS_DENIED;

  auto* s = new Store;
  s->readOnly = readOnly;
  s->is64 = Machine().is64Bit;
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI |
              (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  int rc = sqlite3_open_v2(path.c_str(), &s->db, flags, nullptr);
  if (rc == SQLITE_OK && readOnly) {
    // A read-only folder can't take the WAL index; the data can't change
    // under us there, so read it as immutable when the normal way fails.
    rc = sqlite3_exec(s->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(s->db);
      s->db = nullptr;
      std::string uri = "file:";
      for (unsigned char c : path) {
        if (c == '?' || c == '#' || c == '%' || c < 0x20) {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%%%02X", c);
          uri += hex;
        } else {
          uri += static_cast<char>(c);
        }
      }
      uri += "?immutable=1";
      rc = sqlite3_open_v2(uri.c_str(), &s->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    }
  }
  if (rc != SQLITE_OK) {
    DWORD err = FromSqlite(rc);
    sqlite3_close_v2(s->db);
    delete s;
    return err;
  }
  g_store = s;
  sqlite3_busy_timeout(s->db, 10000);
  DWORD r = ERROR_SUCCESS;
  if (!readOnly) {
    r = ExecSql("PRAGMA journal_mode=WAL");
    if (r == ERROR_SUCCESS) r = ExecSql("PRAGMA synchronous=NORMAL");
    if (r == ERROR_SUCCESS) r = ExecSql("BEGIN IMMEDIATE");
    if (r == ERROR_SUCCESS) {
      r = ExecSql(kSchema);
      if (r == ERROR_SUCCESS) r = SetUpKeys(s);
      if (r == ERROR_SUCCESS && !exists) r = SeedNewMachine(s);
      if (r == ERROR_SUCCESS) r = ExecSql("COMMIT");
      if (r != ERROR_SUCCESS) ExecSql("ROLLBACK");
    }
  } else {
    r = ExecSql("BEGIN");
    if (r == ERROR_SUCCESS) {
      r = SetUpKeys(s);
      ExecSql("COMMIT");
    }
  }
  if (r != ERROR_SUCCESS) {
    CloseLocked();
    return r;
  }
  return ERROR_SUCCESS;
}

// Changes whenever this or another connection commits.
uint64_t Generation() {
  Stmt s("PRAGMA data_version");
  uint64_t v = s.Step() == SQLITE_ROW ? static_cast<uint64_t>(s.ColInt(0)) : 0;
  return (v << 32) + g_store->localCommits;
}

}  // namespace

std::string Fold(std::wstring_view name) {
  std::wstring up(name);
  locale_t loc = FoldLocale();
  for (auto& c : up) c = loc ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc)) : std::towupper(c);
  return ToUtf8(up);
}

size_t Units16(std::wstring_view name) {
  size_t n = 0;
  for (wchar_t c : name) n += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
  return n;
}

int64_t NowTicks() {
  using namespace std::chrono;
  int64_t since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return since1970 + 116444736000000000LL;
}

void CloseStore() {
  std::lock_guard<std::mutex> guard(g_lock);
  CloseLocked();
  g_epoch++;
}

uint64_t Txn::epoch() const { return g_epoch; }
uint64_t Txn::generation() const { return Generation(); }

Txn::Txn(bool write) : lock_(g_lock), write_(write) {
  status_ = OpenLocked();
  if (status_ != ERROR_SUCCESS) return;
  if (write && g_store->readOnly) {
    status_ = ERROR_ACCESS_DENIED;
    return;
  }
  Stmt begin(write ? "BEGIN IMMEDIATE" : "BEGIN");
  status_ = begin.Exec();
  open_ = status_ == ERROR_SUCCESS;
}

Txn::~Txn() {
  if (open_) {
    Stmt rollback("ROLLBACK");
    rollback.Exec();
  }
}

DWORD Txn::Commit() {
  if (!open_) return status_;
  Stmt commit("COMMIT");
  DWORD r = commit.Exec();
  if (r == ERROR_SUCCESS) {
    open_ = false;
    if (write_) g_store->localCommits++;
  }
  return r;
}

const WellKnown& Txn::known() const { return g_store->known; }
bool Txn::is64() const { return g_store->is64; }

DWORD FindChild(int64_t parent, std::wstring_view name, int64_t* id) {
  Stmt s("SELECT id FROM keys WHERE parent=?1 AND folded=?2");
  s.Int(1, parent).Text(2, Fold(name));
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    *id = s.ColInt(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(rc);
}

DWORD CreateChild(int64_t parent, std::wstring_view name, int64_t* id) {
  int64_t now = NowTicks();
  Stmt s("INSERT INTO keys(parent, name, folded, written) VALUES(?1, ?2, ?3, ?4)");
  DWORD r = s.Int(1, parent).Text(2, ToUtf8(name)).Text(3, Fold(name)).Int(4, now).Exec();
  if (r != ERROR_SUCCESS) return r;
  *id = sqlite3_last_insert_rowid(g_store->db);
  return Touch(parent);
}

DWORD KeyAlive(int64_t id) {
  Stmt s("SELECT 1 FROM keys WHERE id=?1");
  int rc = s.Int(1, id).Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : FromSqlite(rc);
}

DWORD ParentOf(int64_t id, int64_t* parent, std::wstring* name) {
  Stmt s("SELECT parent, name FROM keys WHERE id=?1");
  int rc = s.Int(1, id).Step();
  if (rc == SQLITE_ROW) {
    *parent = s.ColInt(0);
    *name = s.ColText(1);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : FromSqlite(rc);
}

DWORD Touch(int64_t id) {
  Stmt s("UPDATE keys SET written=?2 WHERE id=?1");
  return s.Int(1, id).Int(2, NowTicks()).Exec();
}

DWORD GetValue(int64_t key, std::wstring_view name, ValueRow* row) {
  Stmt s("SELECT name, type, data FROM vals WHERE key=?1 AND folded=?2");
  int rc = s.Int(1, key).Text(2, Fold(name)).Step();
  if (rc == SQLITE_ROW) {
    row->name = s.ColText(0);
    row->type = static_cast<DWORD>(s.ColInt(1));
    row->data = s.ColBlob(2);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(rc);
}

DWORD SetValue(int64_t key, std::wstring_view name, DWORD type, const BYTE* data, DWORD size) {
  std::string folded = Fold(name);
  // An existing value keeps its place in the enumeration order.
  Stmt up("UPDATE vals SET name=?3, type=?4, data=?5 WHERE key=?1 AND folded=?2");
  DWORD r = up.Int(1, key).Text(2, folded).Text(3, ToUtf8(name)).Int(4, type).Blob(5, data, size).Exec();
  if (r != ERROR_SUCCESS) return r;
  if (sqlite3_changes(g_store->db) == 0) {
    Stmt ins("INSERT INTO vals(key, name, folded, type, data, seq)"
             " VALUES(?1, ?3, ?2, ?4, ?5, (SELECT IFNULL(MAX(seq), 0) + 1 FROM vals WHERE key=?1))");
    r = ins.Int(1, key).Text(2, folded).Text(3, ToUtf8(name)).Int(4, type).Blob(5, data, size).Exec();
    if (r != ERROR_SUCCESS) return r;
  }
  return Touch(key);
}

DWORD DeleteValue(int64_t key, std::wstring_view name) {
  Stmt s("DELETE FROM vals WHERE key=?1 AND folded=?2");
  DWORD r = s.Int(1, key).Text(2, Fold(name)).Exec();
  if (r != ERROR_SUCCESS) return r;
  if (sqlite3_changes(g_store->db) == 0) return ERROR_FILE_NOT_FOUND;
  return Touch(key);
}

bool HasChildren(int64_t id, DWORD* err) {
  Stmt s("SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
  int rc = s.Int(1, id).Step();
  *err = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
  return rc == SQLITE_ROW;
}

DWORD DeleteKey(int64_t id) {
  int64_t parent = 0;
  std::wstring name;
  DWORD r = ParentOf(id, &parent, &name);
  if (r != ERROR_SUCCESS) return r;
  Stmt v("DELETE FROM vals WHERE key=?1");
  r = v.Int(1, id).Exec();
  if (r != ERROR_SUCCESS) return r;
  Stmt k("DELETE FROM keys WHERE id=?1");
  r = k.Int(1, id).Exec();
  if (r != ERROR_SUCCESS) return r;
  return Touch(parent);
}

DWORD DeleteTree(int64_t id, bool includeSelf) {
  Stmt v("WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id)"
         " DELETE FROM vals WHERE key IN t");
  DWORD r = v.Int(1, id).Exec();
  if (r != ERROR_SUCCESS) return r;
  int64_t parent = 0;
  std::wstring name;
  if (includeSelf) {
    r = ParentOf(id, &parent, &name);
    if (r != ERROR_SUCCESS) return r;
  }
  Stmt k("WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id)"
         " DELETE FROM keys WHERE id IN (SELECT id FROM t WHERE ?2 OR id<>?1)");
  r = k.Int(1, id).Int(2, includeSelf ? 1 : 0).Exec();
  if (r != ERROR_SUCCESS) return r;
  return Touch(includeSelf ? parent : id);
}

DWORD ChildAt(int64_t a, int64_t b, DWORD index, KeyRow* row, EnumCursor* cursor) {
  int rc;
  if (b == kNoKey || b == a) {
    uint64_t gen = cursor ? Generation() : 0;
    bool seek = cursor && cursor->valid && cursor->generation == gen &&
                (index == cursor->index + 1 || index == cursor->index);
    const char* sql = !seek ? "SELECT id, name, written, folded FROM keys WHERE parent=?1 ORDER BY folded LIMIT 1 OFFSET ?2"
                      : index == cursor->index
                          ? "SELECT id, name, written, folded FROM keys WHERE parent=?1 AND folded>=?3 ORDER BY folded LIMIT 1"
                          : "SELECT id, name, written, folded FROM keys WHERE parent=?1 AND folded>?3 ORDER BY folded LIMIT 1";
    Stmt s(sql);
    s.Int(1, a);
    if (seek) s.Text(3, cursor->folded);
    else s.Int(2, index);
    rc = s.Step();
    if (rc == SQLITE_ROW) {
      row->id = s.ColInt(0);
      row->name = s.ColText(1);
      row->written = s.ColInt(2);
      if (cursor) {
        cursor->valid = true;
        cursor->generation = gen;
        cursor->index = index;
        cursor->folded = s.ColUtf8(3);
      }
      return ERROR_SUCCESS;
    }
  } else {
    Stmt s("SELECT MIN(id), name, MAX(written) FROM keys WHERE parent IN (?1, ?2)"
           " GROUP BY folded ORDER BY folded LIMIT 1 OFFSET ?3");
    rc = s.Int(1, a).Int(2, b).Int(3, index).Step();
    if (rc == SQLITE_ROW) {
      row->id = s.ColInt(0);
      row->name = s.ColText(1);
      row->written = s.ColInt(2);
      return ERROR_SUCCESS;
    }
  }
  return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : FromSqlite(rc);
}

DWORD Children(int64_t id, std::vector<KeyRow>* rows) {
  Stmt s("SELECT id, name, written FROM keys WHERE parent=?1 ORDER BY folded");
  s.Int(1, id);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) rows->push_back({s.ColInt(0), s.ColText(1), s.ColInt(2)});
  return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

DWORD ValueAt(int64_t a, int64_t b, DWORD index, ValueRow* row, EnumCursor* cursor) {
  int rc;
  if (b == kNoKey || b == a) {
    uint64_t gen = cursor ? Generation() : 0;
    bool seek = cursor && cursor->valid && cursor->generation == gen &&
                (index == cursor->index + 1 || index == cursor->index);
    Stmt s(!seek ? "SELECT name, type, data, seq FROM vals WHERE key=?1 ORDER BY seq LIMIT 1 OFFSET ?2"
                 : "SELECT name, type, data, seq FROM vals WHERE key=?1 AND seq>=?3 ORDER BY seq LIMIT 1");
    s.Int(1, a);
    if (seek) s.Int(3, index == cursor->index ? cursor->seq : cursor->seq + 1);
    else s.Int(2, index);
    rc = s.Step();
    if (rc == SQLITE_ROW) {
      *row = {s.ColText(0), static_cast<DWORD>(s.ColInt(1)), s.ColBlob(2)};
      if (cursor) {
        cursor->valid = true;
        cursor->generation = gen;
        cursor->index = index;
        cursor->seq = s.ColInt(3);
      }
      return ERROR_SUCCESS;
    }
  } else {
    Stmt s("SELECT name, type, data FROM ("
           " SELECT name, type, data, 0 AS side, seq FROM vals WHERE key=?1"
           " UNION ALL SELECT name, type, data, 1 AS side, seq FROM vals WHERE key=?2"
           "  AND folded NOT IN (SELECT folded FROM vals WHERE key=?1))"
           " ORDER BY side, seq LIMIT 1 OFFSET ?3");
    rc = s.Int(1, a).Int(2, b).Int(3, index).Step();
    if (rc == SQLITE_ROW) {
      *row = {s.ColText(0), static_cast<DWORD>(s.ColInt(1)), s.ColBlob(2)};
      return ERROR_SUCCESS;
    }
  }
  return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : FromSqlite(rc);
}

DWORD Values(int64_t id, std::vector<ValueRow>* rows) {
  Stmt s("SELECT name, type, data FROM vals WHERE key=?1 ORDER BY seq");
  s.Int(1, id);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) rows->push_back({s.ColText(0), static_cast<DWORD>(s.ColInt(1)), s.ColBlob(2)});
  return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

DWORD Info(int64_t a, int64_t b, KeyInfo* info) {
  *info = {};
  {
    Stmt s("SELECT name FROM keys WHERE parent IN (?1, ?2) GROUP BY folded");
    s.Int(1, a).Int(2, b);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      info->subKeys++;
      info->maxSubKeyLen = std::max<DWORD>(info->maxSubKeyLen, static_cast<DWORD>(Units16(s.ColText(0))));
    }
    if (rc != SQLITE_DONE) return FromSqlite(rc);
  }
  {
    // Text is counted in the caller's WCHARs.
    Stmt s("SELECT name, CASE WHEN type IN (1, 2, 7) THEN (length(data) + 1) / 2 * ?3 ELSE length(data) END"
           " FROM vals WHERE key=?1"
           " UNION ALL SELECT name, CASE WHEN type IN (1, 2, 7) THEN (length(data) + 1) / 2 * ?3 ELSE length(data) END"
           " FROM vals WHERE key=?2"
           "  AND folded NOT IN (SELECT folded FROM vals WHERE key=?1)");
    s.Int(1, a).Int(2, b == a ? kNoKey : b).Int(3, sizeof(wchar_t));
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      info->values++;
      info->maxValueNameLen = std::max<DWORD>(info->maxValueNameLen, static_cast<DWORD>(Units16(s.ColText(0))));
      info->maxValueLen = std::max<DWORD>(info->maxValueLen, static_cast<DWORD>(s.ColInt(1)));
    }
    if (rc != SQLITE_DONE) return FromSqlite(rc);
  }
  Stmt w("SELECT MAX(written) FROM keys WHERE id IN (?1, ?2)");
  if (w.Int(1, a).Int(2, b).Step() == SQLITE_ROW) info->written = w.ColInt(0);
  return ERROR_SUCCESS;
}

DWORD RootKeyId(const Txn& t, HKEY root, int64_t* id) {
  const WellKnown& k = t.known();
  if (root == HKEY_LOCAL_MACHINE) *id = kMachineId;
  else if (root == HKEY_USERS) *id = kUsersId;
  else if (root == HKEY_CURRENT_USER) *id = k.user;
  else if (root == HKEY_CLASSES_ROOT) *id = k.machineClasses;
  else if (root == HKEY_CURRENT_CONFIG) *id = k.config;
  else return ERROR_INVALID_HANDLE;
  return *id ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

bool TreeHoldsWellKnown(const Txn& t, int64_t id, bool includeSelf) {
  const WellKnown& k = t.known();
  if (id == kMachineId || id == kUsersId) return true;  // the well-known keys lie below
  for (int64_t w : {k.software, k.wow, k.machineClasses, k.user, k.userClasses, k.config}) {
    if (w <= 0) continue;
    if (w == id) {
      if (includeSelf) return true;
      continue;
    }
    for (int64_t cur = w; cur > 0;) {
      int64_t parent = 0;
      std::wstring name;
      if (ParentOf(cur, &parent, &name) != ERROR_SUCCESS) break;
      if (parent == id) return true;
      cur = parent;
    }
  }
  return false;
}

DWORD PathOf(int64_t id, std::wstring* path) {
  std::vector<std::wstring> parts;
  while (id != 0) {
    std::wstring name;
    int64_t parent = 0;
    DWORD r = ParentOf(id, &parent, &name);
    if (r != ERROR_SUCCESS) return r;
    parts.push_back(std::move(name));
    id = parent;
  }
  path->clear();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path->empty()) path->push_back(L'\\');
    path->append(*it);
  }
  return ERROR_SUCCESS;
}

DWORD FoldedPathOf(int64_t id, std::string* path) {
  std::wstring p;
  DWORD r = PathOf(id, &p);
  if (r == ERROR_SUCCESS) *path = Fold(p);
  return r;
}

}  // namespace plat::reg
