// The registry store: one SQLite database in the machine folder, one
// connection per process, every operation inside one transaction.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win/registry.h"

namespace plat::reg {

// Fixed ids of the two real roots; HKEY_CURRENT_USER, HKEY_CLASSES_ROOT and
// HKEY_CURRENT_CONFIG are keys below them.
constexpr int64_t kMachineId = 1;
constexpr int64_t kUsersId = 2;
// A key id that names no key (for the absent side of a merged view).
constexpr int64_t kNoKey = -1;

// Windows upper-casing of a name, as UTF-8: the lookup form.
std::string Fold(std::wstring_view name);
// Length of a name in UTF-16 code units.
size_t Units16(std::wstring_view name);

struct WellKnown {
  int64_t software = 0;      // HKLM\SOFTWARE
  int64_t wow = 0;           // HKLM\SOFTWARE\WOW6432Node (64-bit machines)
  int64_t machineClasses = 0;
  int64_t user = 0;          // HKU\<sid>
  int64_t userClasses = 0;   // HKU\<sid>\Software\Classes
  int64_t config = 0;        // HKLM\SYSTEM\CurrentControlSet\Hardware Profiles\Current
};

struct KeyRow {
  int64_t id = 0;
  std::wstring name;
  int64_t written = 0;  // FILETIME ticks
};

struct ValueRow {
  std::wstring name;
  DWORD type = 0;
  std::string data;
};

// One transaction on the process's connection; holds the process lock.
// status() is ERROR_SUCCESS when the transaction began.
class Txn {
 public:
  explicit Txn(bool write);
  ~Txn();
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  DWORD status() const { return status_; }
  DWORD Commit();
  const WellKnown& known() const;
  bool is64() const;
  // Changes when the store is closed for another machine folder.
  uint64_t epoch() const;
  // Changes whenever this process or another commits (within one epoch).
  uint64_t generation() const;

 private:
  std::unique_lock<std::mutex> lock_;
  DWORD status_ = ERROR_SUCCESS;
  bool open_ = false;
  bool write_ = false;
};

// Everything below runs inside a Txn and returns a Win32 code.
DWORD FindChild(int64_t parent, std::wstring_view name, int64_t* id);  // ERROR_FILE_NOT_FOUND when absent
DWORD CreateChild(int64_t parent, std::wstring_view name, int64_t* id);
DWORD KeyAlive(int64_t id);  // ERROR_KEY_DELETED when gone
DWORD ParentOf(int64_t id, int64_t* parent, std::wstring* name);
DWORD Touch(int64_t id);
DWORD GetValue(int64_t key, std::wstring_view name, ValueRow* row);  // ERROR_FILE_NOT_FOUND when absent
DWORD SetValue(int64_t key, std::wstring_view name, DWORD type, const BYTE* data, DWORD size);
DWORD DeleteValue(int64_t key, std::wstring_view name);
bool HasChildren(int64_t id, DWORD* err);
DWORD DeleteKey(int64_t id);                  // the key and its values (no children expected)
DWORD DeleteTree(int64_t id, bool includeSelf);
// Where the last enumeration of a handle stood, so that the next index
// seeks instead of counting from the start. Valid while nothing changed.
struct EnumCursor {
  bool valid = false;
  uint64_t generation = 0;
  DWORD index = 0;
  int64_t seq = 0;     // values
  std::string folded;  // subkeys
};

// Subkeys of one or two keys merged, in folded order, duplicates once.
DWORD ChildAt(int64_t a, int64_t b, DWORD index, KeyRow* row, EnumCursor* cursor = nullptr);  // ERROR_NO_MORE_ITEMS past the end
DWORD Children(int64_t id, std::vector<KeyRow>* rows);
// Values in creation order; with b, b's values that a lacks follow a's.
DWORD ValueAt(int64_t a, int64_t b, DWORD index, ValueRow* row, EnumCursor* cursor = nullptr);
DWORD Values(int64_t id, std::vector<ValueRow>* rows);
struct KeyInfo {
  DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
  int64_t written = 0;
};
DWORD Info(int64_t a, int64_t b, KeyInfo* info);

// The real key a predefined root names for literal paths (.reg files):
// HKEY_CLASSES_ROOT is the machine's classes. ERROR_INVALID_HANDLE for others.
DWORD RootKeyId(const Txn& t, HKEY root, int64_t* id);
// Full folded path of a key ("HKEY_LOCAL_MACHINE\\SOFTWARE\\X"), for the hooks.
DWORD FoldedPathOf(int64_t id, std::string* path);
// Full path of a key as written.
DWORD PathOf(int64_t id, std::wstring* path);

// Whether deleting the tree at id (with or without the key itself) would
// take a key the store relies on (the roots, SOFTWARE, the classes keys, the
// user's key, WOW6432Node).
bool TreeHoldsWellKnown(const Txn& t, int64_t id, bool includeSelf);

// Now as FILETIME ticks.
int64_t NowTicks();
// Closes the connection (the next transaction opens the current machine's).
void CloseStore();

}  // namespace plat::reg
