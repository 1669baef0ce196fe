// What the action families of an installation share: the installation's
// state, its undo journal, its messages and the machine changes that note
// their undo.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "journal.h"
#include "records.h"
#include "session.h"
#include "win/core.h"
#include "win/registry.h"

namespace plat::msi {


namespace exec {

constexpr int kIdCancel = 2;

using rec::CopyLinuxFile;
using rec::LinuxExists;
using rec::SplitList;
using rec::Upper;

inline int IntOf(const Field& f, int fallback = 0) { return f.type == Field::Type::Integer ? f.integer : fallback; }

inline bool IsOn(int state) {
  return state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE || state == INSTALLSTATE_ADVERTISED;
}

struct PlannedFile {
  std::wstring key;
  std::wstring name;       // long name
  std::wstring directory;  // Windows, with trailing backslash
  std::string linuxDir;
  std::string linuxPath;
  int64_t size = 0;
  bool done = false;
};

struct Installer {
  std::shared_ptr<Session> s;
  std::wstring packageName;  // file name of the original package, for the fault seam
  Journal own;
  Journal* journal = &own;                   // a removal inside an upgrade writes to the upgrade's
  std::set<std::wstring> systemDirectories;  // directory keys the machine gives
  std::set<std::wstring> reinstallFeatures;
  bool reinstallAll = false;
  std::wstring reinstallMode;
  std::set<size_t> installComponents, removeComponents;
  bool planned = false;
  int64_t total = 0, done = 0;
  int progressShift = 0;  // ticks are bytes scaled down so that the total fits a record field
  bool cancelled = false;
  bool refused = false;
  UINT restart = ERROR_SUCCESS;
  bool faulted = false;  // the result came from the fault seam
  std::string backupDir;
  // Cabinet extraction.
  std::map<std::wstring, PlannedFile*> wanted;
  PlannedFile* current = nullptr;
  std::map<std::string, std::string> memoryCabinets;
  std::vector<PlannedFile> files;
  UINT copyError = ERROR_SUCCESS;
  std::set<std::string> notedFiles;  // files whose first state the journal holds
};

// ---- the sequence (sequence.cpp) ----

using ActionHandler = UINT (*)(Installer&, const std::wstring&);
// Every standard action of an execute sequence and what this engine does
// for it.
const std::map<std::wstring, ActionHandler>& StandardActions();
UINT RemoveExistingProducts(Installer& in);

// ---- messages (sequence.cpp) ----

int Send(Installer& in, UINT type, const Record& r, bool formatted = true);
Record MakeRecord(std::initializer_list<std::wstring> texts);
Record NumberRecord(std::initializer_list<long long> values);
void Progress(Installer& in, int64_t ticks);
// ACTIONDATA for the running action: the record's fields by the action's
// template.
void ActionData(Installer& in, std::initializer_list<std::wstring> fields);
// An error of the Error table (or the engine's own text) with its buttons;
// the handler's answer comes back. A cancel marks the installation
// cancelled; an abort fails it.
int ErrorMessage(Installer& in, int number, UINT buttons, std::initializer_list<std::wstring> args);

// ---- machine changes with their undo (journal.cpp) ----

std::string BackupPath(Installer& in);
// The installation's rollback script.
std::string ScriptPath(Installer& in);
// Notes a step in the installation's journal.
NoteFn Noter(Installer& in);
// Creates a folder and the missing ones above it; a rollback removes them.
bool MakeFolders(Installer& in, const std::string& path);
// Moves a file aside; a rollback moves it back, a commit deletes it.
bool SetAside(Installer& in, const std::string& path);
// A file about to be changed in place: a rollback puts it back as it was
// (or takes it out when it wasn't there).
bool NoteFile(Installer& in, const std::string& path);
// Takes out an empty folder; a rollback makes it again.
bool RemoveFolder(Installer& in, const std::string& path);

// ---- the product records (sequence.cpp, over publish.cpp) ----

UINT Records(Installer& in, const std::wstring& action);

// ---- registry (registry.cpp) ----

struct RegistryRow {
  HKEY root = nullptr;
  REGSAM view = 0;
  std::wstring key, name, value;
  bool hasName = false, hasValue = false;
};
std::vector<RegistryRow> RegistryRows(Installer& in, const std::set<size_t>& components);
UINT WriteRegistryValues(Installer& in);
// A value the registration families write, or take out on removal.
struct RegValue {
  HKEY root = nullptr;
  REGSAM view = 0;
  std::wstring key, name;
  DWORD type = REG_SZ;
  std::string data;
};
std::string WideBytes(const std::wstring& text);
RegValue StringValue(HKEY root, REGSAM view, const std::wstring& key, const std::wstring& name,
                     const std::wstring& text, DWORD type = REG_SZ);
// Each value set, noted for a rollback, with the keys it needs.
bool WriteValues(Installer& in, const std::vector<RegValue>& values);
// Each value taken out, and the keys left empty by it.
void RemoveValues(Installer& in, const std::vector<RegValue>& values);
// Every value of a key and the keys below it.
std::vector<RegValue> KeyTree(HKEY root, REGSAM view, const std::wstring& path);
// HKEY_LOCAL_MACHINE for a per-machine installation, else HKEY_CURRENT_USER.
HKEY MachineOrUser(Installer& in);
// The rows of a table whose component (in that column) is one of these.
std::vector<std::vector<Field>> ComponentRows(Installer& in, const std::wstring& sql, size_t componentColumn,
                                              const std::set<size_t>& components);
UINT RemoveRegistryValues(Installer& in);

// ---- files (files.cpp) ----

extern Installer* g_installer;  // the running installation (one at a time under the lock)
std::vector<std::pair<std::wstring, FileEntry>> FilesOf(Installer& in, const std::set<size_t>& components);
bool SafeName(const std::wstring& name);
UINT InstallFiles(Installer& in);
UINT RemoveFiles(Installer& in);
// The component's key file, or its folder when its key path is no file.
std::wstring KeyFilePath(Installer& in, const std::wstring& component);

// ---- folders (folders.cpp) ----

// Folders of components, empty after a removal, go too (not the machine's
// own folders).
void RemoveEmptyFolders(Installer& in, std::wstring directory);
UINT CreateFolders(Installer& in);
UINT RemoveFolders(Installer& in);
// A folder a directory key or a property names, with a trailing backslash
// (empty when neither gives one).
std::wstring FolderOf(Session& s, const std::wstring& name);

// ---- the file tables (filetables.cpp) ----

// The RemoveFile table's files (or its folders) for the components
// installed or removed.
UINT RemoveFileRows(Installer& in, bool installing, bool folders);
UINT MoveFiles(Installer& in);
UINT DuplicateFiles(Installer& in);
UINT RemoveDuplicateFiles(Installer& in);

// ---- the other families, one file each ----

UINT WriteIniValues(Installer& in);  // inifiles.cpp
UINT RemoveIniValues(Installer& in);
UINT WriteEnvironmentStrings(Installer& in);  // environment.cpp
UINT RemoveEnvironmentStrings(Installer& in);
UINT CreateShortcuts(Installer& in);  // shortcuts.cpp
UINT RemoveShortcuts(Installer& in);
// The icon cache made to hold exactly the icons what stays installed uses.
UINT SyncIcons(Installer& in);
// The icons the Class and ProgId rows of these components use (classes.cpp).
void ClassIcons(Installer& in, const std::set<size_t>& components, std::set<std::wstring>& icons);
UINT RegisterClassInfo(Installer& in);  // classes.cpp
UINT UnregisterClassInfo(Installer& in);
UINT RegisterProgIdInfo(Installer& in);
UINT UnregisterProgIdInfo(Installer& in);
UINT RegisterExtensionInfo(Installer& in);
UINT UnregisterExtensionInfo(Installer& in);
UINT RegisterMIMEInfo(Installer& in);
UINT UnregisterMIMEInfo(Installer& in);
UINT RegisterTypeLibraries(Installer& in);
UINT UnregisterTypeLibraries(Installer& in);
UINT InstallServices(Installer& in);  // services.cpp
UINT DeleteServices(Installer& in);
UINT StartServices(Installer& in);
UINT StopServices(Installer& in);
UINT SelfRegModules(Installer& in);  // selfreg.cpp
UINT SelfUnregModules(Installer& in);

// ---- searches and conditions (search.cpp) ----

struct UpgradeRow {
  std::wstring code, min, max, property;
  int attributes = 0;
};
std::vector<UpgradeRow> UpgradeRows(Session& s);
// The message of a standard action that has work to do and isn't built.
std::wstring NotBuiltText(const std::wstring& action);
// The rows a statement with one string parameter selects (none on an error).
std::vector<std::vector<Field>> RowsWhere(Session& s, const std::wstring& sql, const std::wstring& key);
// The file version in a file's resources, when it has one (files.cpp).
bool FileVersionOnDisk(const std::wstring& path, uint64_t& version);
// "a.b.c.d" as one number; false for anything else (files.cpp).
bool ParseVersion(const std::wstring& text, uint64_t& version);

}  // namespace exec
}  // namespace plat::msi
