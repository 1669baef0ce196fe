// The Reg* functions over the store.
//
// HKEY_CLASSES_ROOT is a merged view of HKLM\SOFTWARE\Classes and
// HKCU\Software\Classes: a key exists when either side has it, subkeys are
// the union of both sides, a value is read from the user's side first; values
// are written to the machine's side when that side has the key, and new keys
// are created there (on the user's side only below a key the machine lacks).
//
// A 32-bit process on 64-bit Windows sees HKLM\SOFTWARE\X as
// HKLM\SOFTWARE\WOW6432Node\X unless it asks for KEY_WOW64_64KEY. Only
// SOFTWARE\Classes is shared between the views (the installer's classes
// keys are among the shared ones); HKEY_CURRENT_USER is never redirected.
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "hooks.h"
#include "plat/handles.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/strconv.h"
#include "registry_internal.h"
#include "store.h"
#include "win/core.h"
#include "win/env.h"

namespace plat::reg {
namespace {

// Counted in UTF-16 units through Units16, not in wchar_t, so a character outside the BMP counts
// as two whatever the width of wchar_t.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

enum class Root { Machine, Users, Classes };

// Names a key by its store ids, not by a path. Either side may be kNoKey in the Classes root, so
// code that uses id must be ready for only alt to be there; Load makes sure that a successful
// result has at least one of them.
struct KeyRef {
  Root root = Root::Machine;
  int64_t id = kNoKey;   // the key; for Classes the user's side
  int64_t alt = kNoKey;  // Classes: the machine's side
  int depth = 2;         // Machine: 0 the root, 1 SOFTWARE, 2 anything else
  // The default is what the predefined keys grant. The open and create functions overwrite it with
  // the rights asked for before the handle is made.
  REGSAM access = KEY_ALL_ACCESS;
  // Lets RegDeleteKeyExW refuse to delete a root through its own handle. Resolve clears it, as its
  // result is an ordinary key.
  bool predefined = false;
  uint64_t epoch = 0;  // handles of another machine's store name no key here
};

// What a non-predefined HKEY points to. The reference is const: when a side of a merged key has
// died, Load drops it from the caller's copy and leaves the handle as it was.
class KeyObject : public KernelObject {
 public:
  explicit KeyObject(const KeyRef& r) : ref(r) {}
  ObjectKind Kind() const override { return ObjectKind::Other; }
  const KeyRef ref;
  // Used only inside a store transaction, which holds the store's lock.
  EnumCursor subKeys, values;
};

// The WOW64 bits pick a view of the tree and grant nothing, so they are masked out before the
// rights are kept in a handle. Generic rights are widened to the registry's own, because later
// checks test only specific bits: GENERIC_READ gains KEY_READ and so passes a test for
// KEY_QUERY_VALUE.
REGSAM MapAccess(REGSAM sam) {
  REGSAM r = sam & ~static_cast<REGSAM>(KEY_WOW64_RES);
  if (r & MAXIMUM_ALLOWED) r |= KEY_ALL_ACCESS;
  if (r & GENERIC_READ) r |= KEY_READ;
  if (r & GENERIC_WRITE) r |= KEY_WRITE;
  if (r & GENERIC_EXECUTE) r |= KEY_EXECUTE;
  if (r & GENERIC_ALL) r |= KEY_ALL_ACCESS;
  return r;
}

// The predefined handles are sign-extended 32-bit constants, so in a 64-bit process the range
// starts at 0xFFFFFFFF80000000. The range is wider than the set of roots that Load knows; a value
// inside it that matches none of them gets ERROR_INVALID_HANDLE there.
bool IsPredefined(HKEY h) {
  auto v = reinterpret_cast<uintptr_t>(h);
  uintptr_t base = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000)));
  return v >= base && v <= base + 0x60;
}

// The registry functions report errors by return value, so the thread's last error is put back
// after the lookup.
std::shared_ptr<KeyObject> FindObject(HKEY h) {
  if (!h) return nullptr;
  DWORD saved = ::GetLastError();
  auto obj = LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(h));
  ::SetLastError(saved);
  return obj;
}

// The key behind a handle, checked to be alive.
DWORD Load(const Txn& t, HKEY h, KeyRef* ref, std::shared_ptr<KeyObject>* object = nullptr) {
  // Predefined handles have no KeyObject, so *object is left untouched and the caller's pointer
  // stays null. Their ids are taken from the store's well-known keys on each call, where 0 stands
  // for a key that does not exist.
  if (IsPredefined(h)) {
    const WellKnown& k = t.known();
    *ref = {};
    ref->predefined = true;
    if (h == HKEY_LOCAL_MACHINE) {
      ref->id = kMachineId;
      ref->depth = 0;
    } else if (h == HKEY_USERS) {
      ref->root = Root::Users;
      ref->id = kUsersId;
    } else if (h == HKEY_CURRENT_USER) {
      ref->root = Root::Users;
      // The current user's hive is just a key under the users root, which keeps it out of the
      // SOFTWARE redirection in Resolve.
      ref->id = k.user ? k.user : kNoKey;
    } else if (h == HKEY_CLASSES_ROOT) {
      ref->root = Root::Classes;
      ref->id = k.userClasses ? k.userClasses : kNoKey;
      ref->alt = k.machineClasses ? k.machineClasses : kNoKey;
    } else if (h == HKEY_CURRENT_CONFIG) {
      // Keeps the default root Machine with depth 2, so paths below it are walked plainly, with no
      // redirection.
      ref->id = k.config ? k.config : kNoKey;
    } else {
      return ERROR_INVALID_HANDLE;
    }
    // For the classes root one side is enough; the others have no alt, so a missing id alone ends
    // here.
    if (ref->id == kNoKey && ref->alt == kNoKey) return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
  }
  auto obj = FindObject(h);
  if (!obj) return ERROR_INVALID_HANDLE;
  *ref = obj->ref;
  // Must come before the KeyAlive checks: ids are only meaningful within one store, and an old id
  // could name an unrelated key in the present one.
  if (ref->epoch != t.epoch()) return ERROR_KEY_DELETED;
  if (object) *object = obj;
  // Stands when neither side is left. A merged key counts as alive while one of its sides is, and
  // a side found deleted is reset to kNoKey so that callers skip it.
  DWORD r = ERROR_KEY_DELETED;
  if (ref->id != kNoKey) {
    r = KeyAlive(ref->id);
    if (r == ERROR_KEY_DELETED) ref->id = kNoKey;
  }
  // Reached when the user's side is absent or failed, so the machine's side decides the result. In
  // the other branch the user's side has already succeeded and the machine's side is only dropped
  // if dead.
  if (ref->alt != kNoKey && r != ERROR_SUCCESS) {
    r = KeyAlive(ref->alt);
    if (r == ERROR_KEY_DELETED) ref->alt = kNoKey;
  } else if (ref->alt != kNoKey && KeyAlive(ref->alt) == ERROR_KEY_DELETED) {
    ref->alt = kNoKey;
  }
  return r;
}

HKEY Insert(const KeyRef& ref) { return reinterpret_cast<HKEY>(InsertHandle(std::make_shared<KeyObject>(ref))); }

// Splits a subkey path. Trailing backslashes are ignored; an empty element
// is a bad path for creation and an absent key for opening.
DWORD Split(LPCWSTR sub, bool create, std::vector<std::wstring>* parts) {
  // A null or empty path, or one of backslashes alone, gives no parts and succeeds. Callers read
  // empty parts as the base key itself.
  parts->clear();
  if (!sub) return ERROR_SUCCESS;
  std::wstring_view s(sub);
  while (!s.empty() && s.back() == L'\\') s.remove_suffix(1);
  if (s.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  DWORD bad = ERROR_SUCCESS;
  while (true) {
    size_t end = s.find(L'\\', start);
    std::wstring_view part = s.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
    // The loop goes on after an empty element so that an overlong name further on still wins with
    // ERROR_INVALID_PARAMETER. "A\B\" gives A and B, while "A\\B" with two separators in the
    // middle gives A, an empty part and B, and returns the bad-path code.
    if (part.empty()) bad = create ? ERROR_BAD_PATHNAME : ERROR_FILE_NOT_FOUND;
    if (Units16(part) > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    parts->emplace_back(part);
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  return bad;
}

// On a 64-bit store the 32-bit view is the default, so KEY_WOW64_32KEY needs no test of its own.
// On a 32-bit store there is nothing to redirect.
bool View32(const Txn& t, REGSAM sam) { return t.is64() && !(sam & KEY_WOW64_64KEY); }

// Applied to the key that a path finally resolved to, so redirection and the merged view are
// already settled. Without active hooks the path is not even built, which spares a lookup on each
// open.
DWORD CheckDeniedId(int64_t id) {
  if (!HooksActive() || id == kNoKey) return ERROR_SUCCESS;
  std::string path;
  DWORD r = FoldedPathOf(id, &path);
  return r == ERROR_SUCCESS ? CheckDenied(path) : r;
}

// The counterpart of CheckDeniedId for changes to an existing key. Callers run it before they
// touch the store, and a key that is not there passes.
DWORD CheckWriteId(int64_t id) {
  if (!HooksActive() || id == kNoKey) return ERROR_SUCCESS;
  std::string path;
  DWORD r = FoldedPathOf(id, &path);
  return r == ERROR_SUCCESS ? CheckWrite(path) : r;
}

// One step down; creates the child when asked (after the write hooks).
DWORD Step(int64_t cur, const std::wstring& name, bool create, REGSAM baseAccess, int64_t* next, bool* created) {
  DWORD r = FindChild(cur, name, next);
  if (r != ERROR_FILE_NOT_FOUND || !create) return r;
  // The right is that of the handle the path started from; keys found or made along the way are
  // not checked for rights of their own.
  if (!(baseAccess & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  if (HooksActive()) {
    std::string path;
    r = FoldedPathOf(cur, &path);
    if (r != ERROR_SUCCESS) return r;
    // The new key has no id yet, so its path is the parent's folded path plus the folded name. The
    // flag is true only for the first key made in a call: creating A\B\C where A exists passes
    // true for B and false for C.
    r = CheckWrite(path + "\\" + Fold(name), !*created);
    if (r != ERROR_SUCCESS) return r;
  }
  r = CreateChild(cur, name, next);
  if (r == ERROR_SUCCESS) *created = true;
  return r;
}

// Follows parts from index first, one Step each, and writes *out only when every step succeeded.
// Resolve relies on this when one side of a merged key has no such path. With no parts left the
// result is the starting key.
DWORD Walk(int64_t from, const std::vector<std::wstring>& parts, size_t first, bool create, REGSAM baseAccess,
           int64_t* out, bool* created) {
  int64_t cur = from;
  for (size_t i = first; i < parts.size(); ++i) {
    DWORD r = Step(cur, parts[i], create, baseAccess, &cur, created);
    if (r != ERROR_SUCCESS) return r;
  }
  *out = cur;
  return ERROR_SUCCESS;
}

// The key at base\parts as the process sees it in the view `sam` asks for.
DWORD Resolve(const Txn& t, const KeyRef& base, const std::vector<std::wstring>& parts, REGSAM sam, bool create,
              KeyRef* out, bool* created) {
  *created = false;
  *out = base;
  out->predefined = false;
  out->epoch = t.epoch();
  // An empty path is the base key itself, with no check of the hooks and no redirection to another
  // view.
  if (parts.empty()) return ERROR_SUCCESS;
  if (base.root == Root::Classes) {
    int64_t user = kNoKey, machine = kNoKey;
    // Both sides are searched with create off even when the caller wants creation, so an existing
    // key on either side is found before a new one is made on the other.
    DWORD ru = base.id == kNoKey ? ERROR_FILE_NOT_FOUND : Walk(base.id, parts, 0, false, base.access, &user, created);
    DWORD rm =
        base.alt == kNoKey ? ERROR_FILE_NOT_FOUND : Walk(base.alt, parts, 0, false, base.access, &machine, created);
    // Not finding the path on one side is normal. Any other error ends the call, as the key could
    // otherwise look as if it existed on one side only.
    if (ru != ERROR_SUCCESS && ru != ERROR_FILE_NOT_FOUND) return ru;
    if (rm != ERROR_SUCCESS && rm != ERROR_FILE_NOT_FOUND) return rm;
    if (ru == ERROR_FILE_NOT_FOUND) user = kNoKey;
    if (rm == ERROR_FILE_NOT_FOUND) machine = kNoKey;
    if (user == kNoKey && machine == kNoKey) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      // The side is chosen by whether the base has a machine side, not by how far the path exists
      // there. With both sides present, a new A\B goes to the machine's side even if the user's
      // side already has A.
      bool onMachine = base.alt != kNoKey;
      DWORD r =
          Walk(onMachine ? base.alt : base.id, parts, 0, true, base.access, onMachine ? &machine : &user, created);
      if (r != ERROR_SUCCESS) return r;
    }
    out->id = user;
    out->alt = machine;
    // The merged key is refused if the hooks deny either side of it; CheckDeniedId lets an absent
    // side pass.
    DWORD r = CheckDeniedId(user);
    return r == ERROR_SUCCESS ? CheckDeniedId(machine) : r;
  }
  DWORD r;
  if (base.root == Root::Machine && base.depth < 2) {
    // Near the top of HKLM the view decides where SOFTWARE leads.
    bool redirect = View32(t, sam);
    const WellKnown& k = t.known();
    int64_t cur = base.id;
    int depth = base.depth;
    size_t i = 0;
    // A handle opened on SOFTWARE in the 32-bit view holds the id of WOW6432Node. Starting again
    // from the real SOFTWARE lets the path below reach the shared Classes key, or the 64-bit view
    // when this call asks for it.
    if (depth == 1 && base.id != k.software) cur = k.software;  // re-enter from the real SOFTWARE
    if (depth == 0) {
      // The first element is taken alone, because only its id tells whether the path enters
      // SOFTWARE. Comparing ids rather than names also leaves case out of the matter.
      r = Step(kMachineId, parts[0], create, base.access, &cur, created);
      if (r != ERROR_SUCCESS) return r;
      depth = cur == k.software ? 1 : 2;
      i = 1;
      // In the 32-bit view SOFTWARE\Foo continues at WOW6432Node\Foo and SOFTWARE alone yields the
      // node itself. SOFTWARE\Classes stays on the shared key, and SOFTWARE\WOW6432Node\Foo is
      // walked as written, as redirecting it would look for a second node inside the first.
      if (depth == 1 && redirect && k.wow &&
          (parts.size() == 1 || (Fold(parts[1]) != "CLASSES" && Fold(parts[1]) != "WOW6432NODE")))
        cur = k.wow;
    } else if (redirect && k.wow) {
      std::string first = Fold(parts[0]);
      // The base is SOFTWARE as this view sees it, so an explicit node name is consumed (i = 1)
      // instead of being searched for inside the node.
      if (first == "WOW6432NODE") {
        cur = k.wow;
        i = 1;
      } else if (first != "CLASSES") {
        cur = k.wow;
      }
    }
    // Elements that remain lead below SOFTWARE, where redirection no longer applies. If none
    // remain, the depth stays 1 and a later open through the resulting handle chooses its view
    // afresh.
    if (i < parts.size()) depth = 2;
    r = Walk(cur, parts, i, create, base.access, &cur, created);
    if (r != ERROR_SUCCESS) return r;
    out->id = cur;
    out->depth = depth;
  } else {
    r = Walk(base.id, parts, 0, create, base.access, &out->id, created);
    if (r != ERROR_SUCCESS) return r;
    out->depth = 2;
  }
  return CheckDeniedId(out->id);
}

// These types are converted between wchar_t and UTF-16LE; values of the other types are kept and
// returned byte for byte.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Callers hand text values over in WCHARs; the store keeps the UTF-16LE
// bytes Windows keeps. Sizes the caller sees are in WCHAR bytes.
std::string ToStored(DWORD type, const BYTE* data, DWORD size) {
  if (!size) return {};
  if (!IsText(type)) return std::string(reinterpret_cast<const char*>(data), size);
  // Rounds down to whole characters: with a 4-byte wchar_t, 10 bytes of text give two characters
  // and the last 2 bytes are dropped. The copy through memcpy also means the caller's buffer need
  // not be aligned.
  std::wstring w(size / sizeof(wchar_t), L'\0');
  std::memcpy(w.data(), data, w.size() * sizeof(wchar_t));
  return plat::ToUtf16LeBytes(w);
}

std::wstring StoredText(const std::string& data) {
  std::wstring w = plat::FromUtf16LeBytes(data);
  // Stored text can have an odd number of bytes. The last one becomes a character of its own with
  // a zero upper part, so it is not lost on reading.
  if (data.size() % 2) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(data.back())));
  return w;
}

std::string WideBytes(const std::wstring& w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

std::string FromStored(DWORD type, std::string data) { return IsText(type) ? WideBytes(StoredText(data)) : data; }

// The side of a merged key that writes go to.
int64_t WriteSide(const KeyRef& r) { return r.alt != kNoKey ? r.alt : r.id; }

// Only a missing value falls through to the machine's side; any other error on the user's side is
// returned as it is.
DWORD ReadValue(const KeyRef& ref, std::wstring_view name, ValueRow* row) {
  DWORD r = ERROR_FILE_NOT_FOUND;
  if (ref.id != kNoKey) r = GetValue(ref.id, name, row);
  if (r == ERROR_FILE_NOT_FOUND && ref.alt != kNoKey) r = GetValue(ref.alt, name, row);
  return r;
}

// Commits only when the work before it succeeded, so a failure part of the way leaves the
// transaction uncommitted and its error goes to the caller.
DWORD Commit(Txn& t, DWORD r) {
  if (r != ERROR_SUCCESS) return r;
  return t.Commit();
}

// The buffer must hold name.size() + 1 characters; the enumeration functions check this before
// they call.
void PutName(const std::wstring& name, LPWSTR buf) {
  std::memcpy(buf, name.data(), name.size() * sizeof(wchar_t));
  buf[name.size()] = L'\0';
}

// The path is split before the transaction starts, so a malformed path never takes the store's
// lock. The reference it yields still carries the base handle's access.
DWORD OpenSub(HKEY hKey, LPCWSTR sub, REGSAM sam, KeyRef* ref) {
  std::vector<std::wstring> parts;
  DWORD r = Split(sub, false, &parts);
  if (r != ERROR_SUCCESS) return r;
  Txn t(false);
  if (t.status() != ERROR_SUCCESS) return t.status();
  KeyRef base;
  r = Load(t, hKey, &base);
  if (r != ERROR_SUCCESS) return r;
  bool created = false;
  return Resolve(t, base, parts, sam, false, ref, &created);
}

}  // namespace

// REG_EXPAND_SZ reads expand through the environment functions.
std::wstring ExpandFromEnvironment(std::wstring_view text) {
  std::wstring src(text);
  std::wstring out(src.size() + 64, L'\0');
  // ExpandEnvironmentStringsW returns the size needed, terminator included. If the result did not
  // fit, the buffer grows to that size and the call is repeated, as the environment may have
  // changed in between. After four tries, or on failure, the text is returned unexpanded.
  for (int tries = 0; tries < 4; ++tries) {
    DWORD n = ExpandEnvironmentStringsW(src.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return src;
    if (n <= out.size()) {
      // n counts the terminating NUL, which the returned string must not contain.
      out.resize(n - 1);
      return out;
    }
    out.assign(n, L'\0');
  }
  return src;
}

}  // namespace plat::reg

using namespace plat::reg;

namespace {

// Runs `read` (KeyRef, KeyObject* or null) in a read transaction of its own,
// on the key of a handle that grants `access`.
template <typename Read>
DWORD ReadKey(HKEY hKey, REGSAM access, Read read) {
  // The transaction lives until read returns, which is what makes it lawful for the callback to
  // use the object's cursors. The shared pointer keeps the object alive even if another thread
  // closes the handle meanwhile.
  Txn t(false);
  if (t.status() != ERROR_SUCCESS) return t.status();
  KeyRef ref;
  std::shared_ptr<KeyObject> obj;
  DWORD r = Load(t, hKey, &ref, &obj);
  if (r != ERROR_SUCCESS) return r;
  // Passes when one of the bits in access is granted, so callers hand over a single right.
  if (!(ref.access & access)) return ERROR_ACCESS_DENIED;
  return read(ref, obj.get());
}

// One row of an enumeration; the handle's cursor makes the next index cheap.
template <typename Row>
DWORD EnumRow(HKEY hKey, REGSAM access, EnumCursor KeyObject::*cursorOf,
              DWORD (*at)(int64_t, int64_t, DWORD, Row*, EnumCursor*), DWORD index, Row* row) {
  return ReadKey(hKey, access, [&](const KeyRef& ref, KeyObject* obj) {
    EnumCursor* cursor = obj ? &(obj->*cursorOf) : nullptr;
    // The row functions take a first and a second key. If the user's side is gone, the machine's
    // side moves up to first place, so the first id is a real one. Predefined handles have no
    // cursor and pass null.
    return ref.id == kNoKey ? at(ref.alt, kNoKey, index, row, cursor) : at(ref.id, ref.alt, index, row, cursor);
  });
}

}  // namespace

extern "C" {

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if ((samDesired & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  // The merged root is handed back as the predefined handle itself, without a look at the store.
  if ((!lpSubKey || !*lpSubKey) && hKey == HKEY_CLASSES_ROOT) {
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  KeyRef ref;
  DWORD r = OpenSub(hKey, lpSubKey, samDesired, &ref);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  // Set after Resolve, which copied the base's rights: the new handle grants what this call asked
  // for, not what its parent had.
  ref.access = MapAccess(samDesired);
  *phkResult = Insert(ref);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult) {
  return RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  // The caller gets the same handle back, not a second one, so for a non-predefined key one
  // RegCloseKey ends both uses. Load is run only to report a dead or invalid handle.
  if (!lpSubKey || !*lpSubKey) {
    KeyRef ref;
    Txn t(false);
    if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
    DWORD r = Load(t, hKey, &ref);
    if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
  if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if ((samDesired & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> parts;
  DWORD r = Split(lpSubKey, true, &parts);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  KeyRef ref;
  bool created = false;
  // Most creations find the key: look first without taking the write lock.
  {
    Txn t(false);
    if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
    KeyRef base;
    r = Load(t, hKey, &base);
    if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
    r = Resolve(t, base, parts, samDesired, false, &ref, &created);
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return static_cast<LSTATUS>(r);
  }
  // The base is loaded and the path resolved again from the start, since another writer may have
  // changed the tree between the two transactions. If the key has appeared by then, created stays
  // false and the disposition says it was opened.
  if (r == ERROR_FILE_NOT_FOUND) {
    Txn t(true);
    if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
    KeyRef base;
    r = Load(t, hKey, &base);
    if (r == ERROR_SUCCESS) r = Resolve(t, base, parts, samDesired, true, &ref, &created);
    // The handle is made only after this succeeds, so it never refers to a key whose creation was
    // not committed.
    r = Commit(t, r);
    if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  }
  ref.access = MapAccess(samDesired);
  *phkResult = Insert(ref);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) return RegOpenKeyW(hKey, lpSubKey, phkResult);
  return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, MAXIMUM_ALLOWED, nullptr, phkResult, nullptr);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  // Looks the handle up as a registry key first, so that a handle of another kind is refused and
  // not closed here.
  if (!FindObject(hKey)) return ERROR_INVALID_HANDLE;
  DWORD saved = GetLastError();
  BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(hKey));
  SetLastError(saved);
  return ok ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Only checks that the handle is valid and its key alive; there is nothing to write out, as each
// change is committed by the call that made it.
LSTATUS WINAPI RegFlushKey(HKEY hKey) {
  Txn t(false);
  if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
  KeyRef ref;
  return static_cast<LSTATUS>(Load(t, hKey, &ref));
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  ValueRow row;
  // A non-zero result is the error itself, since ERROR_SUCCESS is 0. The row is filled inside the
  // transaction and converted after it has ended, which keeps the lock short.
  if (DWORD r = ReadKey(hKey, KEY_QUERY_VALUE, [&](const KeyRef& ref, KeyObject*) {
        return ReadValue(ref, lpValueName ? lpValueName : L"", &row);
      }))
    return static_cast<LSTATUS>(r);
  row.data = FromStored(row.type, std::move(row.data));
  DWORD size = static_cast<DWORD>(row.data.size());
  if (lpType) *lpType = row.type;
  if (!lpcbData) return ERROR_SUCCESS;
  // With a buffer that is too small the type and the needed size are still reported and the data
  // is left alone. A null lpData skips this test, so the call then serves as a size query.
  if (lpData && *lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (lpData && size) std::memcpy(lpData, row.data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  // A null name means the key's default value, which is stored under the empty name.
  std::wstring_view name = lpValueName ? lpValueName : L"";
  if (Units16(name) > kMaxValueName) return ERROR_INVALID_PARAMETER;
  Txn t(true);
  if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
  KeyRef ref;
  DWORD r = Load(t, hKey, &ref);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  int64_t key = WriteSide(ref);
  r = CheckWriteId(key);
  if (r == ERROR_SUCCESS) {
    // The size stored can differ from cbData: with a 4-byte wchar_t, "ab" and its terminator
    // arrive as 12 bytes and are kept as 6.
    std::string stored = ToStored(dwType, lpData, cbData);
    r = SetValue(key, name, dwType, reinterpret_cast<const BYTE*>(stored.data()), static_cast<DWORD>(stored.size()));
  }
  return static_cast<LSTATUS>(Commit(t, r));
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::wstring_view name = lpValueName ? lpValueName : L"";
  Txn t(true);
  if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
  KeyRef ref;
  DWORD r = Load(t, hKey, &ref);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Through the merged classes view the value goes from both sides.
  DWORD result = ERROR_FILE_NOT_FOUND;
  // An early return on error leaves the transaction uncommitted, so a deletion already made on the
  // user's side does not stand alone. If neither side has the value, the result stays
  // ERROR_FILE_NOT_FOUND.
  for (int64_t key : {ref.id, ref.alt}) {
    if (key == kNoKey) continue;
    ValueRow row;
    r = GetValue(key, name, &row);
    if (r == ERROR_FILE_NOT_FOUND) continue;
    if (r == ERROR_SUCCESS) r = CheckWriteId(key);
    if (r == ERROR_SUCCESS) r = DeleteValue(key, name);
    if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
    result = ERROR_SUCCESS;
  }
  return static_cast<LSTATUS>(Commit(t, result));
}

LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                            LPDWORD pcbData) {
  // Expansion turns REG_EXPAND_SZ into REG_SZ, so asking for the former by name makes sense only
  // with RRF_NOEXPAND; a request for any type is exempt. The two view flags exclude each other.
  if (!(dwFlags & RRF_RT_ANY) || (pvData && !pcbData) ||
      ((dwFlags & RRF_RT_ANY) != RRF_RT_ANY && (dwFlags & RRF_RT_REG_EXPAND_SZ) && !(dwFlags & RRF_NOEXPAND)) ||
      (dwFlags & RRF_WOW64_MASK) == RRF_WOW64_MASK)
    return ERROR_INVALID_PARAMETER;
  // Read before *pcbData is overwritten with the needed size, because fail must clear just the
  // bytes the caller really supplied.
  DWORD given = pcbData ? *pcbData : 0;
  auto fail = [&](DWORD code) {
    if ((dwFlags & RRF_ZEROONFAILURE) && pvData && given) std::memset(pvData, 0, given);
    return static_cast<LSTATUS>(code);
  };
  REGSAM view = (dwFlags & RRF_SUBKEY_WOW6464KEY)   ? KEY_WOW64_64KEY
                : (dwFlags & RRF_SUBKEY_WOW6432KEY) ? KEY_WOW64_32KEY
                                                    : 0;
  ValueRow row;
  {
    std::vector<std::wstring> parts;
    DWORD r = Split(lpSubKey, false, &parts);
    if (r != ERROR_SUCCESS) return fail(r);
    Txn t(false);
    if (t.status() != ERROR_SUCCESS) return fail(t.status());
    KeyRef base, ref;
    r = Load(t, hkey, &base);
    bool created = false;
    if (r == ERROR_SUCCESS) r = Resolve(t, base, parts, view, false, &ref, &created);
    // Only with an empty subkey is the value read through the caller's own handle, so only then
    // must that handle grant the right to query.
    if (r == ERROR_SUCCESS && parts.empty() && !(ref.access & KEY_QUERY_VALUE)) r = ERROR_ACCESS_DENIED;
    if (r == ERROR_SUCCESS) r = ReadValue(ref, lpValue ? lpValue : L"", &row);
    if (r != ERROR_SUCCESS) return fail(r);
  }
  DWORD type = row.type;
  std::string data = std::move(row.data);
  std::wstring text;
  if (IsText(type)) {
    text = StoredText(data);
    if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
      // Expands the text up to its first NUL, or all of it when there is none. The type changes to
      // REG_SZ before the filter below, so RRF_RT_REG_SZ also accepts expandable strings.
      text = ExpandFromEnvironment(text.substr(0, text.find(L'\0')));
      text.push_back(L'\0');
      type = REG_SZ;
    }
  }
  DWORD bit = 0;
  switch (type) {
    case REG_NONE:
      bit = RRF_RT_REG_NONE;
      break;
    case REG_SZ:
      bit = RRF_RT_REG_SZ;
      break;
    case REG_EXPAND_SZ:
      bit = RRF_RT_REG_EXPAND_SZ;
      break;
    case REG_BINARY:
      bit = RRF_RT_REG_BINARY;
      break;
    case REG_DWORD:
      bit = RRF_RT_REG_DWORD;
      break;
    case REG_MULTI_SZ:
      bit = RRF_RT_REG_MULTI_SZ;
      break;
    case REG_QWORD:
      bit = RRF_RT_REG_QWORD;
      break;
    default:
      // A type without a flag of its own needs every bit of RRF_RT_ANY, so it passes only when the
      // caller accepts any type.
      bit = RRF_RT_ANY;
      break;
  }
  DWORD rt = dwFlags & RRF_RT_ANY;
  if ((rt & bit) != bit) return fail(ERROR_UNSUPPORTED_TYPE);
  if (type == REG_DWORD && data.size() != 4) return fail(ERROR_DATATYPE_MISMATCH);
  if (type == REG_QWORD && data.size() != 8) return fail(ERROR_DATATYPE_MISMATCH);
  // RRF_RT_DWORD and RRF_RT_QWORD include the binary flag, so binary data gets through the type
  // filter for them. With RRF_RT_DWORD, 4 bytes pass and 5 give ERROR_DATATYPE_MISMATCH.
  if (type == REG_BINARY && (rt == RRF_RT_DWORD || rt == RRF_RT_QWORD || rt == (RRF_RT_DWORD | RRF_RT_QWORD))) {
    // Binary data passes as a number only when it has a number's size.
    bool fits = ((rt & RRF_RT_REG_DWORD) && data.size() == 4) || ((rt & RRF_RT_REG_QWORD) && data.size() == 8);
    if (!fits) return fail(ERROR_DATATYPE_MISMATCH);
  }
  if (IsText(type)) {
    // Text always comes back terminated (a list by two NULs).
    if (text.empty() || text.back() != L'\0') text.push_back(L'\0');
    // A list holding "a" and one NUL gets a second one. An empty list gained one NUL on the line
    // above and gets another here, so it comes back as two.
    if (type == REG_MULTI_SZ && (text.size() < 2 || text[text.size() - 2] != L'\0')) text.push_back(L'\0');
    data = WideBytes(text);
  }
  DWORD size = static_cast<DWORD>(data.size());
  if (pdwType) *pdwType = type;
  if (!pcbData) return ERROR_SUCCESS;
  // The size is written before fail runs, so the caller learns what it needs even when
  // RRF_ZEROONFAILURE clears the buffer.
  if (pvData && given < size) {
    *pcbData = size;
    return fail(ERROR_MORE_DATA);
  }
  if (pvData && size) std::memcpy(pvData, data.data(), size);
  *pcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  KeyRow row;
  if (DWORD r = EnumRow(hKey, KEY_ENUMERATE_SUB_KEYS, &KeyObject::subKeys, ChildAt, dwIndex, &row))
    return static_cast<LSTATUS>(r);
  // Room for the terminator is required: a name of 3 characters needs a buffer of 4. On success
  // *lpcchName becomes 3, without the terminator; on ERROR_MORE_DATA it is left as it was.
  if (row.name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  PutName(row.name, lpName);
  *lpcchName = static_cast<DWORD>(row.name.size());
  // Class names are not kept (RegCreateKeyExW ignores the one it is given), so an empty one is
  // reported.
  if (lpClass) {
    if (*lpcchClass) lpClass[0] = L'\0';
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) {
    // A FILETIME is one 64-bit count in two halves. The cast to unsigned before the shift keeps
    // the sign bit from spreading.
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(row.written);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(row.written) >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  ValueRow row;
  if (DWORD r = EnumRow(hKey, KEY_QUERY_VALUE, &KeyObject::values, ValueAt, dwIndex, &row))
    return static_cast<LSTATUS>(r);
  if (row.name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
  PutName(row.name, lpValueName);
  *lpcchValueName = static_cast<DWORD>(row.name.size());
  if (lpType) *lpType = row.type;
  // By now the name, its length and the type are filled in, so they are valid for the caller even
  // when the data buffer proves too small.
  row.data = FromStored(row.type, std::move(row.data));
  DWORD size = static_cast<DWORD>(row.data.size());
  if (!lpcbData) return ERROR_SUCCESS;
  if (lpData && *lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (lpData && size) std::memcpy(lpData, row.data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                PFILETIME lpftLastWriteTime) {
  if (lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  KeyInfo info;
  if (DWORD r = ReadKey(hKey, KEY_QUERY_VALUE, [&](const KeyRef& ref, KeyObject*) {
        // As in EnumRow, a lone machine side moves into first place; with both sides present the
        // figures are asked for the merged key.
        return ref.id == kNoKey ? Info(ref.alt, kNoKey, &info) : Info(ref.id, ref.alt, &info);
      }))
    return static_cast<LSTATUS>(r);
  if (lpClass) {
    if (*lpcchClass) lpClass[0] = L'\0';
  }
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = info.subKeys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.maxSubKeyLen;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = info.values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.maxValueNameLen;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = info.maxValueLen;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(info.written);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(info.written) >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  if ((samDesired & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> parts;
  DWORD r = Split(lpSubKey, false, &parts);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  Txn t(true);
  if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
  KeyRef base, target;
  r = Load(t, hKey, &base);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  // An empty path means the handle's own key, so the handle itself must grant DELETE. A root
  // cannot be removed this way.
  if (parts.empty()) {
    if (base.predefined || !(base.access & DELETE)) return ERROR_ACCESS_DENIED;
    target = base;
  } else {
    bool created = false;
    r = Resolve(t, base, parts, samDesired, false, &target, &created);
    if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  }
  // Only one side of a merged key is deleted. If the machine's side goes and the user's side has
  // the key too, it still exists in the merged view.
  int64_t id = WriteSide(target);
  // A key with subkeys, or one the store itself depends on, is refused. HasChildren also gets r
  // for an error of its own, which is why the next steps test r first.
  if (HasChildren(id, &r) || TreeHoldsWellKnown(t, id, true)) return ERROR_ACCESS_DENIED;
  if (r == ERROR_SUCCESS) r = CheckWriteId(id);
  if (r == ERROR_SUCCESS) r = DeleteKey(id);
  return static_cast<LSTATUS>(Commit(t, r));
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return RegDeleteKeyExW(hKey, lpSubKey, 0, 0); }

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  std::vector<std::wstring> parts;
  DWORD r = Split(lpSubKey, false, &parts);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  Txn t(true);
  if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
  KeyRef base, target;
  r = Load(t, hKey, &base);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  // With a subkey the named key goes along with its contents; without one only the contents of
  // hKey go and the key stays.
  bool self = !parts.empty();
  if (!self) {
    // All three rights are needed, hence the comparison with the full mask and not a test for one
    // of the bits.
    const REGSAM need = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    if ((base.access & need) != need) return ERROR_ACCESS_DENIED;
    target = base;
  } else {
    bool created = false;
    r = Resolve(t, base, parts, 0, false, &target, &created);
    if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  }
  // Unlike RegDeleteKeyExW this clears both sides of a merged key. They share one transaction, so
  // an error on the second side returns before the commit and the first is not removed alone.
  for (int64_t id : {target.id, target.alt}) {
    if (id == kNoKey) continue;
    if (TreeHoldsWellKnown(t, id, self)) return ERROR_ACCESS_DENIED;
    r = CheckWriteId(id);
    if (r == ERROR_SUCCESS) r = DeleteTree(id, self);
    if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  }
  return static_cast<LSTATUS>(Commit(t, ERROR_SUCCESS));
}

}  // extern "C"

namespace plat {

// Gives a number that stays the same while nothing a reader could see has changed, so callers can
// compare it with one they kept. Each call takes the store's lock first and the mutex second. The
// mutex guards the state shared by all threads.
uint64_t RegistryChangeCount() {
  static std::mutex lock;
  static std::tuple<uint64_t, uint64_t, uint64_t> seen;
  static uint64_t count = 1;
  Txn t(false);
  std::lock_guard<std::mutex> guard(lock);
  // A store that can't be read answers a new number each time: nothing
  // read from it is kept.
  if (t.status() != ERROR_SUCCESS) return ++count;
  auto now = std::make_tuple(t.epoch(), t.generation(), ReadHooksGeneration());
  // Tests for any difference, not for growth, since another store (a new epoch) may have a lower
  // generation than the last one.
  if (now != seen) {
    seen = now;
    ++count;
  }
  return count;
}

// Reads all values of a key in one transaction, so the list is a consistent picture. The output is
// cleared first and filled only at the end, so it is empty after any error.
LSTATUS ReadRegValues(HKEY root, const std::wstring& subkey, REGSAM view, std::vector<RegValue>* values) {
  values->clear();
  if ((view & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> parts;
  DWORD r = Split(subkey.c_str(), false, &parts);
  if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  std::vector<ValueRow> rows;
  {
    Txn t(false);
    if (t.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(t.status());
    KeyRef base, ref;
    bool created = false;
    r = Load(t, root, &base);
    if (r == ERROR_SUCCESS) r = Resolve(t, base, parts, view, false, &ref, &created);
    if (r == ERROR_SUCCESS && parts.empty() && !(ref.access & KEY_QUERY_VALUE)) r = ERROR_ACCESS_DENIED;
    // Success means at least one side exists. If just one does, its values are fetched in a single
    // call and no merging is needed.
    if (r == ERROR_SUCCESS && (ref.id == kNoKey || ref.alt == kNoKey)) {
      r = Values(ref.id == kNoKey ? ref.alt : ref.id, &rows);
    } else if (r == ERROR_SUCCESS) {
      // A merged classes key: the enumeration's own order.
      for (DWORD i = 0;; ++i) {
        ValueRow row;
        r = ValueAt(ref.id, ref.alt, i, &row);
        if (r != ERROR_SUCCESS) break;
        rows.push_back(std::move(row));
      }
      if (r == ERROR_NO_MORE_ITEMS) r = ERROR_SUCCESS;
    }
    if (r != ERROR_SUCCESS) return static_cast<LSTATUS>(r);
  }
  // Conversion happens after the transaction has closed, so the store is not held during it. Text
  // comes out in wchar_t bytes, as RegQueryValueExW gives it, with no terminator added.
  for (auto& row : rows) {
    std::string data = FromStored(row.type, std::move(row.data));
    values->push_back({std::move(row.name), row.type, std::vector<BYTE>(data.begin(), data.end())});
  }
  return ERROR_SUCCESS;
}

}  // namespace plat
