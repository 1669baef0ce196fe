// An installation's undo journal. Each step a rollback would take is also
// appended to the installation's rollback script in C:\Config.Msi as it is
// noted, so that an installation whose process dies half way is rolled back
// by the next installation on the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win/registry.h"

namespace plat::msi {

// One thing a rollback (or a commit) does, in a form the script holds.
struct Step {
  enum class Kind : uint8_t {
    Rmdir = 1,    // a Linux folder, when empty
    Mkdir,        // a Linux folder
    Unlink,       // a Linux file
    Rename,       // a Linux file put back from where it was moved
    DeleteKey,    // a registry key, when it has no subkeys
    CreateKey,    // a registry key
    PutValue,     // a registry value as it was
    DropValue,    // a registry value that was not there
    RunAction,    // a rollback custom action
  };
  Kind kind = Kind::Unlink;
  std::vector<std::string> fields;  // bytes, by kind
  // What the running installation does in its place (a custom action in
  // its own session); a script read back runs the fields.
  std::function<void()> live;
};

namespace step {
Step Rmdir(const std::string& path);
Step Mkdir(const std::string& path);
Step Unlink(const std::string& path);
Step Rename(const std::string& from, const std::string& to);
Step DeleteKey(HKEY root, REGSAM view, const std::wstring& key);
Step CreateKey(HKEY root, REGSAM view, const std::wstring& key);
Step PutValue(HKEY root, REGSAM view, const std::wstring& key, const std::wstring& name, DWORD type,
              const std::string& data);
Step DropValue(HKEY root, REGSAM view, const std::wstring& key, const std::wstring& name);
}  // namespace step

using NoteFn = std::function<void(Step)>;

// Opens a key, creating each missing key of its path from the top; each key
// made is noted, so that a rollback removes exactly the keys made.
bool CreateKeyNoted(const NoteFn& note, HKEY root, REGSAM view, const std::wstring& path, HKEY* out);
// Notes a value of an open key as it is now, for a rollback to put back (or
// take out when it is not there).
void NoteValue(const NoteFn& note, HKEY open, HKEY root, REGSAM view, const std::wstring& path,
               const std::wstring& name);

// What a failed or cancelled installation undoes, newest first; what a
// finished one throws away (its backups).
class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // A journal dropped without an end leaves its script for the next
  // installation.
  ~Journal();

  // The script's file, and the product it is of; nothing is written before
  // the first step.
  void Record(std::string path, const std::wstring& productCode, const std::wstring& productName);
  void Undo(Step s);
  void OnCommit(Step s);
  // The script goes first: a commit interrupted half way is not undone.
  void Commit();
  void Rollback();

 private:
  void Append(const Step& s);
  void Discard();

  std::vector<Step> undo_;
  std::vector<Step> commit_;
  std::string path_;
  std::string header_;
  int fd_ = -1;
  bool failed_ = false;
};

// The Linux path of the folder of scripts and backups (empty when the
// machine has no drive C).
std::string ConfigMsi();

// Rolls back every script left by an installation that did not end (call
// with the machine's execute lock held); each is reported through `report`
// with its product's name and code.
void RollBackUnfinished(const std::function<void(const std::wstring& name, const std::wstring& code)>& report);

}  // namespace plat::msi
