// Custom actions. Libraries (a shared object from the Binary table or an
// installed file) are loaded through the module loader and called with a
// session handle; programs are started with CreateProcessW. Deferred actions
// run in the installation's place in the sequence, since this engine carries
// out its script as it goes; their rollback and commit actions go to the
// installation's journal. No script host exists here: script actions fail.
#include "customaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "messages.h"
#include "plat/pathmap.h"
#include "plat/registry.h"
#include "plat/strconv.h"
#include "win/core.h"
#include "win/file.h"
#include "win/message.h"
#include "win/module.h"
#include "win/process.h"
#include "win/sync.h"

namespace plat::msi {

// Started asynchronously: waited for at the installation's end.
struct PendingProgram {
  std::wstring action, location, command;
  HANDLE process = nullptr;
};

// What a session's custom actions leave for later: from InstallInitialize,
// the script's rollback and commit; at any time, programs to wait for.
struct CustomActionScript {
  ScheduleFn rollback, commit;
  bool open = false;  // between InstallInitialize and InstallFinalize
  std::vector<PendingProgram> pending;
  std::vector<std::string> leftovers;  // temporary programs still running
  ~CustomActionScript() {
    for (auto& p : pending)
      if (p.process) CloseHandle(p.process);
  }
};

namespace {

constexpr int kContinue = 0x40;
constexpr int kAsync = 0x80;
constexpr int kRollback = 0x100;
constexpr int kCommit = 0x200;
constexpr int kInScript = 0x400;
constexpr int kHideTarget = 0x2000;

// One call of a library or program, everything resolved when scheduled.
struct Call {
  std::wstring action;
  int type = 0;
  std::wstring source;  // Binary key, or the resolved file, folder or program path
  std::wstring target;  // formatted
  bool fromBinary = false;
};

int Base(int type) { return type & 7; }
int SourceKind(int type) { return type & 0x30; }

// Writes a Binary table stream to a fresh file in the temporary folder, as
// Windows does before it runs it. Empty when there is no such stream.
std::wstring ExtractBinary(Database& db, const std::wstring& key, std::string& linux) {
  Field name;
  name.type = Field::Type::String;
  name.text = key;
  std::vector<std::vector<Field>> rows;
  if (!TableExists(db, L"Binary") ||
      RunStatement(db, L"SELECT `Data` FROM `Binary` WHERE `Name`=?", {name}, &rows) != ERROR_SUCCESS || rows.empty() ||
      rows[0].empty() || rows[0][0].bytes.empty())
    return L"";
  wchar_t temp[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, temp)) return L"";
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    wchar_t file[32];
    swprintf(file, 32, L"MSI%04X.tmp", static_cast<unsigned>(rd()) & 0xffff);
    std::wstring path = std::wstring(temp) + (temp[wcslen(temp) - 1] == L'\\' ? L"" : L"\\") + file;
    if (!plat::MapPath(path, linux)) return L"";
    // Windows runs any program file; Linux wants the execute bit.
    int fd = ::open(linux.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return L"";
    }
    const std::string& bytes = rows[0][0].bytes;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      ::unlink(linux.c_str());
      return L"";
    }
    return path;
  }
  return L"";
}

// The result of a library call as Windows reads it.
UINT LibraryResult(UINT r, bool deferred) {
  switch (r) {
    case ERROR_SUCCESS:
    case ERROR_FUNCTION_NOT_CALLED:
      return ERROR_SUCCESS;
    case ERROR_INSTALL_USEREXIT:
      return ERROR_INSTALL_USEREXIT;
    case ERROR_NO_MORE_ITEMS:
      return deferred ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
    default:
      return ERROR_INSTALL_FAILURE;
  }
}

using EntryPoint = UINT(WINAPI*)(MSIHANDLE);

// A call read back from a rollback script has no database: its program
// or library is a file by then.
UINT CallLibrary(Session& s, Database* db, const Call& c, bool deferred) {
  std::string temp;
  std::wstring library = !c.fromBinary ? c.source : db ? ExtractBinary(*db, c.source, temp) : L"";
  std::wstring shown = c.fromBinary ? c.source : library;
  UINT result = ERROR_INSTALL_FAILURE;
  HMODULE module = library.empty() ? nullptr : LoadLibraryW(library.c_str());
  auto entry = module ? reinterpret_cast<EntryPoint>(GetProcAddress(module, plat::ToUtf8(c.target).c_str())) : nullptr;
  if (!entry) {
    PostError(s, INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR, 1723, {c.action, c.target, shown});
  } else {
    // The handle does not own the session: the caller keeps it alive.
    MSIHANDLE handle = InsertHandle(std::shared_ptr<Session>(std::shared_ptr<Session>(), &s));
    result = LibraryResult(entry(handle), deferred);
    MsiCloseHandle(handle);
  }
  if (module) FreeLibrary(module);
  if (!temp.empty()) ::unlink(temp.c_str());
  return (c.type & kContinue) && result != ERROR_INSTALL_USEREXIT ? ERROR_SUCCESS : result;
}

// Windows runs any program file; the files this engine installs carry no
// Linux execute bit, so a program of the package's own gets one.
void MakeRunnable(const std::wstring& program) {
  std::string linux;
  struct stat st {};
  if (program.empty() || !plat::MapPath(program, linux) || ::stat(linux.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  if (!(st.st_mode & S_IXUSR)) ::chmod(linux.c_str(), st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
}

// The program a command line starts with, quoted or not.
std::wstring FirstToken(const std::wstring& command) {
  if (!command.empty() && command[0] == L'"') return command.substr(1, command.find(L'"', 1) - 1);
  return command.substr(0, command.find_first_of(L" \t"));
}

UINT RunProgram(Session& s, Database* db, const Call& c, CustomActionScript* script) {
  std::string temp;
  std::wstring program, command, directory;
  switch (SourceKind(c.type)) {
    case 0x00:
      if (db) program = ExtractBinary(*db, c.source, temp);
      break;
    case 0x20:
      directory = c.source;
      break;  // the target is the whole command line
    default:
      program = c.source;
      break;
  }
  if (SourceKind(c.type) == 0x20) {
    command = c.target;
  } else if (!program.empty()) {
    command = L"\"" + program + L"\"" + (c.target.empty() ? L"" : L" " + c.target);
  }
  std::wstring location = SourceKind(c.type) == 0x00 ? c.source : SourceKind(c.type) == 0x20 ? directory : program;
  std::wstring shownCommand = (c.type & kHideTarget) ? std::wstring() : command;
  bool ignore = (c.type & kContinue) != 0;
  auto failed = [&](int error) {
    if (!temp.empty()) ::unlink(temp.c_str());
    PostError(s, INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR, error, {c.action, location, shownCommand});
    return ERROR_INSTALL_FAILURE;
  };
  if (command.empty()) return ignore ? ERROR_SUCCESS : failed(1721);
  if (temp.empty()) MakeRunnable(SourceKind(c.type) == 0x20 ? FirstToken(command) : program);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(0);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &si, &pi)) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return ignore ? ERROR_SUCCESS : failed(1721);
  }
  CloseHandle(pi.hThread);
  if (c.type & kAsync) {
    if (!temp.empty() && script) script->leftovers.push_back(temp);
    if (ignore || !script) {
      CloseHandle(pi.hProcess);  // nobody waits for it
    } else {
      script->pending.push_back({c.action, location, shownCommand, pi.hProcess});
    }
    return ERROR_SUCCESS;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (!temp.empty()) ::unlink(temp.c_str());
  if (code != 0 && !ignore) return failed(1722);
  return ERROR_SUCCESS;
}

CustomActionScript& ScriptOf(Session& s) {
  if (!s.script) s.script = std::make_shared<CustomActionScript>();
  return *s.script;
}

UINT Execute(Session& s, Database* db, const Call& c, bool deferred) {
  if (Base(c.type) == 1) return CallLibrary(s, db, c, deferred);
  return RunProgram(s, db, c,
                    s.scriptMode == MSIRUNMODE_ROLLBACK || s.scriptMode == MSIRUNMODE_COMMIT ? nullptr : &ScriptOf(s));
}

// The session a deferred action sees: its CustomActionData, the product
// code and the user's SID, nothing else.
std::shared_ptr<Session> DeferredSession(Session& s, const std::wstring& action, int type) {
  auto d = std::make_shared<Session>();
  d->scriptMode = (type & kRollback) ? MSIRUNMODE_ROLLBACK
                  : (type & kCommit) ? MSIRUNMODE_COMMIT
                                     : MSIRUNMODE_SCHEDULED;
  d->db = s.db;
  d->package = s.package;
  d->SetProperty(L"CustomActionData", s.Property(action));
  d->SetProperty(L"ProductCode", s.Property(L"ProductCode"));
  d->SetProperty(L"UserSID", s.Property(L"UserSID"));
  d->script = s.script;
  return d;
}

// A rollback action goes into the script with what it needs once this
// session is gone: a program or library of the Binary table is copied out
// for it (the copy goes when the installation ends), and its session's
// three properties. The script is the installation's own file, readable by
// nobody else: a hidden target stays out of the log, not out of the script.
void ScheduleRollback(Session& s, Session& deferred, Call c, Step later) {
  if (c.fromBinary) {
    std::string copy;
    std::wstring path = ExtractBinary(*s.db, c.source, copy);
    if (!path.empty()) {
      s.script->rollback(step::Unlink(copy));  // after the action has run
      s.script->commit(step::Unlink(copy));
      c.source = path;
      c.fromBinary = false;
      c.type = (c.type & ~0x30) | 0x10;
    }
  }
  later.fields = {plat::ToUtf8(c.action),
                  std::to_string(c.type),
                  plat::ToUtf8(c.source),
                  plat::ToUtf8(c.target),
                  plat::ToUtf8(deferred.Property(L"CustomActionData")),
                  plat::ToUtf8(deferred.Property(L"ProductCode")),
                  plat::ToUtf8(deferred.Property(L"UserSID"))};
  s.script->rollback(std::move(later));
}

struct Row {
  int type = 0;
  std::wstring source, target;
};

bool ReadRow(Session& s, const std::wstring& action, Row& row) {
  Field name;
  name.type = Field::Type::String;
  name.text = action;
  std::vector<std::vector<Field>> rows;
  if (!TableExists(*s.db, L"CustomAction") ||
      RunStatement(*s.db, L"SELECT `Type`,`Source`,`Target` FROM `CustomAction` WHERE `Action`=?", {name}, &rows) !=
          ERROR_SUCCESS ||
      rows.empty() || rows[0].size() != 3)
    return false;
  row.type = rows[0][0].type == Field::Type::Integer ? rows[0][0].integer : 0;
  row.source = FieldString(rows[0][1]);
  row.target = FieldString(rows[0][2]);
  return true;
}

// A message record of plain text, for a type 19 action's own words.
void PostText(const std::wstring& text) { SendMessageText(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR, text); }

}  // namespace

void BeginScript(Session& s, ScheduleFn rollback, ScheduleFn commit) {
  CustomActionScript& script = ScriptOf(s);
  script.rollback = std::move(rollback);
  script.commit = std::move(commit);
  script.open = true;
}

void CloseScript(Session& s) {
  if (s.script) s.script->open = false;
}

UINT FinishCustomActions(Session& s) {
  if (!s.script) return ERROR_SUCCESS;
  UINT result = ERROR_SUCCESS;
  for (auto& p : s.script->pending) {
    WaitForSingleObject(p.process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(p.process, &code);
    CloseHandle(p.process);
    p.process = nullptr;
    if (code != 0 && result == ERROR_SUCCESS) {
      PostError(s, INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR, 1722, {p.action, p.location, p.command});
      result = ERROR_INSTALL_FAILURE;
    }
  }
  for (auto& f : s.script->leftovers) ::unlink(f.c_str());
  s.script.reset();
  return result;
}

void RunRecordedAction(const std::vector<std::string>& fields) {
  if (fields.size() != 7) return;
  Call c;
  c.action = plat::FromUtf8(fields[0]);
  c.type = std::atoi(fields[1].c_str());
  c.source = plat::FromUtf8(fields[2]);
  c.target = plat::FromUtf8(fields[3]);
  c.fromBinary = SourceKind(c.type) == 0x00;
  auto d = std::make_shared<Session>();
  std::lock_guard<std::recursive_mutex> guard(d->lock);
  d->scriptMode = MSIRUNMODE_ROLLBACK;
  d->SetProperty(L"CustomActionData", plat::FromUtf8(fields[4]));
  d->SetProperty(L"ProductCode", plat::FromUtf8(fields[5]));
  d->SetProperty(L"UserSID", plat::FromUtf8(fields[6]));
  Execute(*d, nullptr, c, true);
}

UINT RunCustomAction(Session& s, const std::wstring& action) {
  Row row;
  if (!ReadRow(s, action, row)) return ERROR_FUNCTION_NOT_CALLED;
  const int type = row.type;
  const bool ignore = (type & kContinue) != 0;
  const std::wstring target = FormatText(s, row.target);
  switch (type & 0x3f) {
    case 51:  // a property
      s.SetProperty(row.source, target);
      return ERROR_SUCCESS;
    case 35:  // a folder
      return SetDirectoryTarget(s, row.source, target);
    case 19: {  // the package's error text, or an Error table number; the installation ends
      bool number = !target.empty() && target.find_first_not_of(L"0123456789") == std::wstring::npos;
      if (number)
        PostError(s, INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR, std::stoi(target), {});
      else
        PostText(target);
      return ERROR_INSTALL_FAILURE;
    }
    default:
      break;
  }
  switch (Base(type)) {
    case 5:  // JScript
    case 6:  // VBScript
      PostError(s, INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR, Base(type) == 6 ? 2738 : 2739, {action});
      return ERROR_INSTALL_FAILURE;
    case 1:
      if (SourceKind(type) != 0x00 && SourceKind(type) != 0x10) break;
      [[fallthrough]];
    case 2: {
      Call c;
      c.action = action;
      c.type = type;
      c.target = target;
      c.fromBinary = SourceKind(type) == 0x00;
      switch (SourceKind(type)) {
        case 0x00:
          c.source = row.source;
          break;
        case 0x10:
          c.source = FilePath(s, row.source, false);
          break;
        case 0x20:
          ResolvedTarget(s, row.source, c.source);
          break;
        default:
          c.source = s.Property(row.source);
          break;
      }
      if (!(type & kInScript)) return Execute(s, s.db.get(), c, false);
      if (!s.script || !s.script->open) {
        PostError(s, INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR, 2762, {action});
        return ignore ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
      }
      std::shared_ptr<Session> deferred = DeferredSession(s, action, type);
      if (type & (kRollback | kCommit)) {
        // Kept for the journal: the database and the call, not this session.
        if ((type & kRollback) && !(type & kCommit) && s.Property(L"DISABLEROLLBACK") == L"1") return ERROR_SUCCESS;
        auto db = s.db;
        Step later;
        later.kind = Step::Kind::RunAction;
        later.live = [deferred, db, c] { Execute(*deferred, db.get(), c, true); };
        if (type & kCommit) {
          s.script->commit(std::move(later));
          return ERROR_SUCCESS;
        }
        ScheduleRollback(s, *deferred, c, std::move(later));
        return ERROR_SUCCESS;
      }
      return Execute(*deferred, s.db.get(), c, true);
    }
    default:
      break;
  }
  // Nested installations and types Windows does not define.
  SendMessageText(INSTALLMESSAGE_INFO,
                  L"Custom action " + action + L" of type " + std::to_wstring(type) + L" is not supported here.");
  return ignore ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

}  // namespace plat::msi

using namespace plat::msi;

// The modes a custom action asks about; the others are never so here.
extern "C" BOOL WINAPI MsiGetMode(MSIHANDLE install, MSIRUNMODE mode) {
  auto s = GetSession(install);
  if (!s) return FALSE;
  std::lock_guard<std::recursive_mutex> guard(s->lock);
  switch (mode) {
    case MSIRUNMODE_SCHEDULED:
    case MSIRUNMODE_ROLLBACK:
    case MSIRUNMODE_COMMIT:
      return s->scriptMode == mode;
    case MSIRUNMODE_MAINTENANCE:
      return !s->Property(L"Installed").empty();
    case MSIRUNMODE_ROLLBACKENABLED:
      return s->scriptMode == 0 && s->Property(L"DISABLEROLLBACK") != L"1";
    default:
      return FALSE;
  }
}
