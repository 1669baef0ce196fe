// The module loader: built-in modules, Linux shared objects, data-file
// modules and the program itself.
//
// An HMODULE is the address a module lives at, as on Windows: for the
// program and shared objects the lowest address of their mapping (so that
// VirtualQuery's allocation base and GetModuleHandleExW agree), for a
// built-in module the address of its record, for a data-file module the
// address of its record tagged with 1 (or 2 for an image-resource mapping).
// Records live until their last FreeLibrary.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "internal.h"
#include "plat/casefold.h"
#include "plat/error.h"
#include "plat/modules.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "win/core.h"
#include "win/module.h"

namespace plat::mod {
namespace {

// ---- The path the program was started as ----

struct StartInfo {
  std::string argv0;
  std::string cwd;
};

StartInfo& Start() {
  static StartInfo info;
  return info;
}

// Runs from .init_array, which glibc calls with the program's arguments:
// the start directory is only known this early.
void CaptureStart(int argc, char** argv, char**) {
  StartInfo& info = Start();
  if (argc > 0 && argv && argv[0]) info.argv0 = argv[0];
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) info.cwd = buf;
}
__attribute__((section(".init_array"), used)) void (*const g_captureStart)(int, char**, char**) = CaptureStart;

std::string ComputeProgramPath() {
  namespace fs = std::filesystem;
  StartInfo info = Start();
  if (info.argv0.empty()) {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::getline(cmdline, info.argv0, '\0');
  }
  if (info.cwd.empty()) {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) info.cwd = buf;
  }
  if (info.argv0.find('/') != std::string::npos) {
    fs::path p(info.argv0);
    if (p.is_relative()) p = fs::path(info.cwd) / p;
    return p.lexically_normal().string();
  }
  // Started through PATH: the first executable of that name.
  if (!info.argv0.empty()) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t pos = 0;
    while (pos <= dirs.size()) {
      size_t end = dirs.find(':', pos);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(pos, end - pos);
      if (dir.empty()) dir = ".";
      fs::path candidate = fs::path(dir) / info.argv0;
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        if (candidate.is_relative()) candidate = fs::path(info.cwd) / candidate;
        return candidate.lexically_normal().string();
      }
      pos = end + 1;
    }
  }
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

const std::string& ProgramLinuxPath() {
  static const std::string path = ComputeProgramPath();
  return path;
}

// ---- Names ----

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return plat::UpcaseChar(x) == plat::UpcaseChar(y);
         });
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasPath(std::wstring_view name) {
  return name.find_first_of(L"\\/") != std::wstring_view::npos || (name.size() >= 2 && name[1] == L':');
}

std::wstring_view LastElement(std::wstring_view path) {
  size_t pos = path.find_last_of(L"\\/");
  return pos == std::wstring_view::npos ? path : path.substr(pos + 1);
}

// The key modules are matched by: the file name, folded, without ".dll".
std::wstring MatchKey(std::wstring_view name) {
  std::wstring key(LastElement(name));
  while (!key.empty() && (key.back() == L'.' || key.back() == L' ')) key.pop_back();
  key = plat::Upcase(key);
  if (key.size() > 4 && key.ends_with(L".DLL")) key.resize(key.size() - 4);
  return key;
}

// "foo" means "foo.dll"; "foo." means a file without extension.
std::wstring WithDefaultExtension(std::wstring_view name) {
  std::wstring out(name);
  std::wstring_view last = LastElement(name);
  if (!last.empty() && last.back() == L'.') {
    out.pop_back();
  } else if (last.find(L'.') == std::wstring_view::npos) {
    out += L".dll";
  }
  return out;
}

std::wstring ParentFolder(std::wstring_view path) {
  size_t pos = path.find_last_of(L"\\/");
  return pos == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, pos));
}

// ---- The module table ----

struct Module {
  Kind kind = Kind::Program;
  uintptr_t handle = 0;
  std::wstring key;
  std::wstring displayName;  // a built-in module's name as registered
  std::wstring windowsPath;
  std::string linuxPath;
  uintptr_t base = 0;
  size_t size = 0;
  uintptr_t entry = 0;
  void* dl = nullptr;    // our dlopen reference; null for objects we did not load
  long refs = 1;
  bool pinned = false;   // never unloaded
  uint64_t order = 0;
  std::vector<BuiltinExport> exports;
  std::vector<uint8_t> resources;
  bool resourcesRead = false;
};

struct State {
  std::recursive_mutex mu;
  std::map<uintptr_t, std::unique_ptr<Module>> modules;
  uint64_t nextOrder = 1;
  bool hasDllDirectory = false;
  std::wstring dllDirectory;
  DWORD defaultDirs = 0;
  std::map<uintptr_t, std::wstring> userDirs;
  uintptr_t nextCookie = 1;
  std::set<std::pair<std::wstring, std::string>> hidden;
  std::set<std::wstring> failing;
  const uint8_t* programResources = nullptr;
  size_t programResourcesSize = 0;
};

// Never destroyed: modules stay loaded until the process ends.
State& S() {
  static State* state = new State;
  return *state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

void EnsureBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterBuiltinExports(); });
}

// Brings the records of ELF objects in line with what the dynamic linker
// has mapped. The list is taken before our lock, never under it.
void Refresh() {
  std::vector<ElfObject> objects = ListElfObjects();
  State& s = S();
  Lock lock(s.mu);
  std::set<uintptr_t> present;
  for (auto& obj : objects) {
    present.insert(obj.base);
    auto it = s.modules.find(obj.base);
    if (it != s.modules.end()) {
      it->second->size = obj.size;
      continue;
    }
    auto rec = std::make_unique<Module>();
    rec->kind = obj.isProgram ? Kind::Program : Kind::SharedObject;
    rec->handle = obj.base;
    rec->base = obj.base;
    rec->size = obj.size;
    rec->linuxPath = obj.isProgram ? ProgramLinuxPath() : obj.path;
    rec->windowsPath = plat::WindowsPathFromLinux(rec->linuxPath);
    rec->key = MatchKey(rec->windowsPath);
    rec->pinned = true;
    rec->order = obj.isProgram ? 0 : s.nextOrder++;
    if (obj.isProgram) rec->entry = getauxval(AT_ENTRY);
    s.modules.emplace(obj.base, std::move(rec));
  }
  for (auto it = s.modules.begin(); it != s.modules.end();) {
    Module& m = *it->second;
    bool elf = m.kind == Kind::Program || m.kind == Kind::SharedObject;
    if (elf && !m.dl && !present.count(m.base))
      it = s.modules.erase(it);
    else
      ++it;
  }
}

Module* ProgramLocked() {
  for (auto& [h, m] : S().modules)
    if (m->kind == Kind::Program) return m.get();
  return nullptr;
}

Module* ByHandleLocked(HMODULE module) {
  if (!module) return ProgramLocked();
  auto it = S().modules.find(reinterpret_cast<uintptr_t>(module));
  return it == S().modules.end() ? nullptr : it->second.get();
}

// A handle we have no record of may be an object mapped since the last
// look at the dynamic linker's list.
void RefreshUnlessKnown(HMODULE module) {
  {
    State& s = S();
    Lock lock(s.mu);
    if (ByHandleLocked(module)) return;
  }
  Refresh();
}

Module* BuiltinByKeyLocked(const std::wstring& key) {
  for (auto& [h, m] : S().modules)
    if (m->kind == Kind::Builtin && m->key == key) return m.get();
  return nullptr;
}

bool IsSystemFolder(std::wstring_view folder) {
  return EqualsNoCase(folder, L"C:\\Windows\\System32") || EqualsNoCase(folder, L"C:\\Windows\\SysWOW64");
}

// A loaded module by name (GetModuleHandleW's rules); data files never match.
Module* ByNameLocked(std::wstring_view name) {
  State& s = S();
  std::wstring withExt = WithDefaultExtension(name);
  if (!HasPath(name)) {
    std::wstring key = MatchKey(withExt);
    if (Module* b = BuiltinByKeyLocked(key)) return b;
    // Of several loaded modules with the name, the first loaded.
    Module* first = nullptr;
    for (auto& [h, m] : s.modules)
      if (m->kind != Kind::DataFile && m->kind != Kind::Builtin && m->key == key && (!first || m->order < first->order))
        first = m.get();
    return first;
  }
  // A path as given, then with the default extension.
  for (const std::wstring& candidate : {std::wstring(name), withExt}) {
    std::wstring full;
    if (!plat::FullWindowsPath(candidate, full)) return nullptr;
    if (IsSystemFolder(ParentFolder(full)))
      if (Module* b = BuiltinByKeyLocked(MatchKey(full))) return b;
    std::string linux;
    bool mapped = plat::MapPath(full, linux);
    for (auto& [h, m] : s.modules) {
      if (m->kind == Kind::DataFile || m->kind == Kind::Builtin) continue;
      if (EqualsNoCase(m->windowsPath, full) || (mapped && m->linuxPath == linux)) return m.get();
    }
  }
  return nullptr;
}

bool IsHiddenLocked(const Module& m, const char* exportName) {
  if (!exportName) return false;
  return S().hidden.count({m.key, std::string(exportName)}) != 0;
}

// ---- Finding a module's file ----

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TryWindowsCandidate(const std::wstring& folder, const std::wstring& name, std::string& found) {
  if (folder.empty()) return false;
  std::wstring path = folder;
  if (!IsSeparator(path.back())) path += L'\\';
  path += name;
  std::string linux;
  if (!plat::MapPath(path, linux) || !IsRegularFile(linux)) return false;
  found = linux;
  return true;
}

bool SearchPathVariable(const std::wstring& name, std::string& found) {
  const char* value = std::getenv("PATH");
  if (!value) return false;
  std::wstring path = plat::FromUtf8(value);
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find(L';', pos);
    if (end == std::wstring::npos) end = path.size();
    std::wstring element = path.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty()) continue;
    if (element[0] == L'/') {
      // A Linux-form search path: its own separator, no mapping.
      size_t p = 0;
      while (p <= element.size()) {
        size_t e = element.find(L':', p);
        if (e == std::wstring::npos) e = element.size();
        std::wstring dir = element.substr(p, e - p);
        p = e + 1;
        if (dir.empty()) continue;
        std::string candidate = plat::ToUtf8(dir) + "/" + plat::ToUtf8(name);
        if (IsRegularFile(candidate)) {
          found = candidate;
          return true;
        }
      }
    } else if (TryWindowsCandidate(element, name, found)) {
      return true;
    }
  }
  return false;
}

constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                               LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS |
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;

// The search for a bare name, in Windows order. Returns the Linux path.
bool SearchModule(const std::wstring& name, DWORD flags, std::string& found) {
  std::wstring programFolder = ParentFolder(plat::WindowsPathFromLinux(ProgramLinuxPath()));
  bool hasDllDirectory;
  std::wstring dllDirectory;
  DWORD defaults;
  std::vector<std::wstring> userDirs;
  {
    State& s = S();
    Lock lock(s.mu);
    hasDllDirectory = s.hasDllDirectory;
    dllDirectory = s.dllDirectory;
    defaults = s.defaultDirs;
    for (auto& [cookie, dir] : s.userDirs) userDirs.push_back(dir);
  }
  const std::wstring system32 = L"C:\\Windows\\System32";
  DWORD search = flags & kSearchFlags;
  if (search == 0) search = defaults;
  if (search != 0) {
    if (search & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)
      search |= LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
    if ((search & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) && TryWindowsCandidate(programFolder, name, found)) return true;
    if (search & LOAD_LIBRARY_SEARCH_USER_DIRS) {
      for (auto& dir : userDirs)
        if (TryWindowsCandidate(dir, name, found)) return true;
      if (hasDllDirectory && TryWindowsCandidate(dllDirectory, name, found)) return true;
    }
    return (search & LOAD_LIBRARY_SEARCH_SYSTEM32) && TryWindowsCandidate(system32, name, found);
  }
  if (TryWindowsCandidate(programFolder, name, found)) return true;
  if (hasDllDirectory && TryWindowsCandidate(dllDirectory, name, found)) return true;
  if (TryWindowsCandidate(system32, name, found)) return true;
  if (TryWindowsCandidate(L"C:\\Windows\\System", name, found)) return true;
  if (TryWindowsCandidate(L"C:\\Windows", name, found)) return true;
  // SetDllDirectoryW takes the current directory out of the search.
  if (!hasDllDirectory) {
    std::string linux;
    if (plat::MapPath(name, linux) && IsRegularFile(linux)) {
      found = linux;
      return true;
    }
  }
  return SearchPathVariable(name, found);
}

// ---- Loading ----

enum class FileType { Unreadable, Resources, Elf, Other };

constexpr uint8_t kEmptyResourceHeader[32] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
                                              0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};

FileType Classify(const std::string& path, int& err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return FileType::Unreadable;
  }
  uint8_t head[32] = {};
  size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got == sizeof head && std::equal(std::begin(head), std::end(head), std::begin(kEmptyResourceHeader)))
    return FileType::Resources;
  if (got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return FileType::Elf;
  return FileType::Other;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool IsProgramFile(const std::string& path) {
  struct stat a {}, b {};
  return stat(path.c_str(), &a) == 0 && stat("/proc/self/exe", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

HMODULE LoadDataFile(const std::string& linux, FileType type, bool imageResource) {
  auto rec = std::make_unique<Module>();
  rec->kind = Kind::DataFile;
  rec->linuxPath = linux;
  rec->windowsPath = plat::WindowsPathFromLinux(linux);
  rec->key = MatchKey(rec->windowsPath);
  rec->resourcesRead = true;
  if (type == FileType::Resources) {
    if (!ReadWholeFile(linux, rec->resources)) return plat::Fail<HMODULE>(ERROR_READ_FAULT, nullptr);
  } else {
    bool isElf = false;
    ReadElfSection(linux, ".res", rec->resources, isElf);
  }
  State& s = S();
  Lock lock(s.mu);
  // The program's own resources are linked in as data, not as a section.
  if (rec->resources.empty() && s.programResources && IsProgramFile(linux))
    rec->resources.assign(s.programResources, s.programResources + s.programResourcesSize);
  rec->handle = reinterpret_cast<uintptr_t>(rec.get()) + (imageResource ? 2 : 1);
  rec->order = s.nextOrder++;
  uintptr_t handle = rec->handle;
  s.modules.emplace(handle, std::move(rec));
  return reinterpret_cast<HMODULE>(handle);
}

HMODULE LoadSharedObject(const std::string& linux) {
  dlerror();
  void* dl = dlopen(linux.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    std::string text = why ? why : "";
    // A missing import is 127 on Windows, a missing dependency 126.
    if (text.find("undefined symbol") != std::string::npos) return plat::Fail<HMODULE>(ERROR_PROC_NOT_FOUND, nullptr);
    if (text.find("cannot open shared object") != std::string::npos)
      return plat::Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
    return plat::Fail<HMODULE>(ERROR_BAD_EXE_FORMAT, nullptr);
  }
  link_map* lm = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) {
    dlclose(dl);
    return plat::Fail<HMODULE>(ERROR_BAD_EXE_FORMAT, nullptr);
  }
  auto inside = reinterpret_cast<uintptr_t>(lm->l_ld);
  Refresh();
  void* extra = nullptr;
  HMODULE result = nullptr;
  {
    State& s = S();
    Lock lock(s.mu);
    for (auto& [h, m] : s.modules) {
      if (m->kind != Kind::SharedObject || inside < m->base || inside >= m->base + m->size) continue;
      if (m->dl) {
        ++m->refs;
        extra = dl;
      } else {
        // Ours from now on: counted, unloaded by the last FreeLibrary.
        m->dl = dl;
        m->refs = 1;
        m->pinned = false;
      }
      result = reinterpret_cast<HMODULE>(m->handle);
      break;
    }
  }
  if (!result) extra = dl;
  if (extra) dlclose(extra);
  if (!result) ::SetLastError(ERROR_MOD_NOT_FOUND);
  return result;
}

constexpr DWORD kKnownLoadFlags = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH |
                                  LOAD_IGNORE_CODE_AUTHZ_LEVEL | LOAD_LIBRARY_AS_IMAGE_RESOURCE |
                                  LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_REQUIRE_SIGNED_TARGET |
                                  kSearchFlags | LOAD_LIBRARY_SAFE_CURRENT_DIRS;

HMODULE Load(LPCWSTR fileName, HANDLE file, DWORD flags) {
  if (!fileName || file || (flags & ~kKnownLoadFlags) ||
      ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) && (flags & kSearchFlags)))
    return plat::Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
  std::wstring_view name(fileName);
  if (name.empty()) return plat::Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  EnsureBuiltins();
  const bool asData = flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                               LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  // Only a bare name gets the default extension.
  std::wstring withExt = HasPath(name) ? std::wstring(name) : WithDefaultExtension(name);
  {
    State& s = S();
    Lock lock(s.mu);
    if (s.failing.count(MatchKey(WithDefaultExtension(name)))) return plat::Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  }
  if (!asData) {
    Refresh();
    State& s = S();
    Lock lock(s.mu);
    Module* m = nullptr;
    if (!HasPath(name)) {
      m = ByNameLocked(name);
    } else {
      std::wstring full;
      if (plat::FullWindowsPath(withExt, full) && IsSystemFolder(ParentFolder(full)))
        m = BuiltinByKeyLocked(MatchKey(full));
    }
    if (m) {
      if (m->dl) ++m->refs;
      return reinterpret_cast<HMODULE>(m->handle);
    }
  }
  std::string linux;
  if (HasPath(name)) {
    std::wstring full;
    if (!plat::FullWindowsPath(withExt, full)) return nullptr;
    if (!plat::MapPath(full, linux)) return nullptr;
    if (!IsRegularFile(linux)) return plat::Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  } else if (!SearchModule(withExt, flags, linux)) {
    return plat::Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  }
  int err = 0;
  FileType type = Classify(linux, err);
  if (type == FileType::Unreadable) {
    plat::SetLastErrorFromErrno(err);
    return nullptr;
  }
  if (type == FileType::Other || (!asData && type == FileType::Resources))
    return plat::Fail<HMODULE>(ERROR_BAD_EXE_FORMAT, nullptr);
  if (asData) return LoadDataFile(linux, type, flags & LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  return LoadSharedObject(linux);
}

bool ParseGetHandleFlags(DWORD flags) {
  constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (flags & ~known) return false;
  return !((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT));
}

Module* ByAddressLocked(uintptr_t address) {
  for (auto& [h, m] : S().modules) {
    switch (m->kind) {
      case Kind::Program:
      case Kind::SharedObject:
        if (address >= m->base && address < m->base + m->size) return m.get();
        break;
      case Kind::Builtin:
        if (address >= m->handle && address < m->handle + sizeof(Module)) return m.get();
        break;
      case Kind::DataFile: break;
    }
  }
  return nullptr;
}

DWORD CopyName(const std::wstring& text, LPWSTR buffer, DWORD size) {
  if (size == 0) return plat::Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
  if (!buffer) return plat::Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  if (text.size() >= size) {
    std::copy_n(text.begin(), size - 1, buffer);
    buffer[size - 1] = L'\0';
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = L'\0';
  return static_cast<DWORD>(text.size());
}

}  // namespace

std::vector<ModuleInfo> SnapshotModules() {
  EnsureBuiltins();
  Refresh();
  State& s = S();
  Lock lock(s.mu);
  std::vector<std::pair<uint64_t, ModuleInfo>> list;
  for (auto& [h, m] : s.modules) {
    if (m->kind == Kind::DataFile) continue;
    ModuleInfo info;
    DescribeModule(reinterpret_cast<HMODULE>(m->handle), info);
    list.emplace_back(m->order, std::move(info));
  }
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<ModuleInfo> out;
  for (auto& [order, info] : list) out.push_back(std::move(info));
  return out;
}

bool DescribeModule(HMODULE module, ModuleInfo& info) {
  EnsureBuiltins();
  RefreshUnlessKnown(module);
  State& s = S();
  Lock lock(s.mu);
  Module* m = ByHandleLocked(module);
  if (!m) return plat::Fail(ERROR_MOD_NOT_FOUND, false);
  info.handle = reinterpret_cast<HMODULE>(m->handle);
  info.kind = m->kind;
  info.windowsPath = m->kind == Kind::DataFile ? std::wstring() : m->windowsPath;
  info.baseName = m->kind == Kind::Builtin ? m->displayName : std::wstring(LastElement(m->windowsPath));
  info.base = m->kind == Kind::Builtin ? m->handle : m->base;
  info.size = m->size;
  info.entry = reinterpret_cast<void*>(m->entry);
  return true;
}

}  // namespace plat::mod

using namespace plat::mod;

namespace plat {

namespace {
std::mutex g_unloadLock;
std::vector<void (*)(HMODULE)>& UnloadCallbacks() {
  static auto* v = new std::vector<void (*)(HMODULE)>;
  return *v;
}
}  // namespace

void OnModuleUnloaded(void (*callback)(HMODULE module)) {
  std::lock_guard<std::mutex> guard(g_unloadLock);
  UnloadCallbacks().push_back(callback);
}

void NotifyModuleUnloaded(HMODULE module) {
  std::vector<void (*)(HMODULE)> callbacks;
  {
    std::lock_guard<std::mutex> guard(g_unloadLock);
    callbacks = UnloadCallbacks();
  }
  for (auto cb : callbacks) cb(module);
}

void RegisterBuiltinModule(const wchar_t* moduleName, const std::vector<BuiltinExport>& exports) {
  if (!moduleName || !*moduleName) return;
  State& s = S();
  Lock lock(s.mu);
  std::wstring key = MatchKey(WithDefaultExtension(moduleName));
  Module* m = BuiltinByKeyLocked(key);
  if (!m) {
    auto rec = std::make_unique<Module>();
    rec->kind = Kind::Builtin;
    rec->handle = reinterpret_cast<uintptr_t>(rec.get());
    rec->key = key;
    rec->displayName = WithDefaultExtension(moduleName);
    rec->windowsPath = L"C:\\Windows\\System32\\" + rec->displayName;
    rec->pinned = true;
    rec->order = s.nextOrder++;
    m = rec.get();
    s.modules.emplace(rec->handle, std::move(rec));
  }
  m->exports.insert(m->exports.end(), exports.begin(), exports.end());
}

void RegisterBuiltinModuleResources(const wchar_t* moduleName, std::vector<uint8_t> resources) {
  State& s = S();
  Lock lock(s.mu);
  if (Module* m = BuiltinByKeyLocked(MatchKey(WithDefaultExtension(moduleName)))) {
    m->resources = std::move(resources);
    m->resourcesRead = true;
  }
}

std::span<const uint8_t> ModuleResourceData(HMODULE module) {
  EnsureBuiltins();
  RefreshUnlessKnown(module);
  State& s = S();
  Lock lock(s.mu);
  Module* m = ByHandleLocked(module);
  if (!m) {
    // The program's own resources are there before anything is listed.
    if (!module && s.programResources) return {s.programResources, s.programResourcesSize};
    return {};
  }
  if (m->kind == Kind::Program && s.programResources) return {s.programResources, s.programResourcesSize};
  if (m->kind == Kind::Builtin) return {m->resources.data(), m->resources.size()};
  if (!m->resourcesRead) {
    bool isElf = false;
    ReadElfSection(m->linuxPath, ".res", m->resources, isElf);
    m->resourcesRead = true;
  }
  return {m->resources.data(), m->resources.size()};
}

void RegisterProgramResources(const uint8_t* data, size_t size) {
  State& s = S();
  Lock lock(s.mu);
  s.programResources = data;
  s.programResourcesSize = data ? size : 0;
}

bool IsDataFileModule(HMODULE module) {
  if (!module) return false;
  State& s = S();
  Lock lock(s.mu);
  Module* m = ByHandleLocked(module);
  return m && m->kind == Kind::DataFile;
}

void HideExport(const wchar_t* moduleName, const char* exportName) {
  if (!moduleName || !exportName) return;
  State& s = S();
  Lock lock(s.mu);
  s.hidden.insert({MatchKey(WithDefaultExtension(moduleName)), exportName});
}

void FailModuleLoad(const wchar_t* moduleName) {
  if (!moduleName) return;
  State& s = S();
  Lock lock(s.mu);
  s.failing.insert(MatchKey(WithDefaultExtension(moduleName)));
}

void ClearModuleHooks() {
  State& s = S();
  Lock lock(s.mu);
  s.hidden.clear();
  s.failing.clear();
}

bool ModuleExports(HMODULE module, std::vector<ModuleExport>& exports) {
  exports.clear();
  EnsureBuiltins();
  Refresh();
  uintptr_t base = 0;
  std::wstring key;
  {
    State& s = S();
    Lock lock(s.mu);
    Module* m = ByHandleLocked(module);
    if (!m) return plat::Fail(ERROR_MOD_NOT_FOUND, false);
    if (m->kind == Kind::DataFile) return true;
    if (m->kind == Kind::Builtin) {
      for (auto& e : m->exports)
        if (!IsHiddenLocked(*m, e.name)) exports.push_back({e.name ? e.name : "", e.ordinal, e.address});
      return true;
    }
    base = m->base;
    key = m->key;
  }
  std::vector<ElfSymbol> symbols;
  if (!ElfSymbols(base, symbols)) return plat::Fail(ERROR_MOD_NOT_FOUND, false);
  State& s = S();
  Lock lock(s.mu);
  for (auto& sym : symbols)
    if (sym.isFunction && !s.hidden.count({key, sym.name})) exports.push_back({sym.name, 0, sym.address});
  return true;
}

}  // namespace plat

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) { return Load(fileName, file, flags); }

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) { return Load(fileName, nullptr, 0); }

HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags) {
  if (!fileName) return plat::Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
  std::wstring wide = AnsiToWide(fileName);
  return Load(wide.c_str(), file, flags);
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) { return LoadLibraryExA(fileName, nullptr, 0); }

BOOL WINAPI FreeLibrary(HMODULE module) {
  EnsureBuiltins();
  void* unload = nullptr;
  bool gone = false;
  if (module) RefreshUnlessKnown(module);
  {
    State& s = S();
    Lock lock(s.mu);
    Module* m = module ? ByHandleLocked(module) : nullptr;
    if (!m) return plat::Fail(ERROR_MOD_NOT_FOUND, FALSE);
    if (m->kind == Kind::DataFile) {
      s.modules.erase(m->handle);
      gone = true;
    } else if (m->dl && !m->pinned && --m->refs == 0) {
      unload = m->dl;
      s.modules.erase(m->handle);
      gone = true;
    }
  }
  // Outside our lock: the object's destructors may call back into us.
  if (unload) dlclose(unload);
  if (gone) plat::NotifyModuleUnloaded(module);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  EnsureBuiltins();
  uintptr_t base = 0;
  std::wstring key;
  const bool byOrdinal = IS_INTRESOURCE(procName);
  RefreshUnlessKnown(module);
  {
    State& s = S();
    Lock lock(s.mu);
    Module* m = ByHandleLocked(module);
    if (!m || m->kind == Kind::DataFile) return plat::Fail<FARPROC>(ERROR_MOD_NOT_FOUND, nullptr);
    if (byOrdinal && LOWORD(procName) == 0) return plat::Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
    if (m->kind == Kind::Builtin) {
      for (auto& e : m->exports) {
        bool match = byOrdinal ? e.ordinal == LOWORD(procName) : (e.name && std::strcmp(e.name, procName) == 0);
        if (!match) continue;
        if (IsHiddenLocked(*m, e.name) || !e.address) break;
        return reinterpret_cast<FARPROC>(e.address);
      }
      return plat::Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
    }
    // Shared objects have no ordinals.
    if (byOrdinal || IsHiddenLocked(*m, procName)) return plat::Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
    base = m->base;
    key = m->key;
  }
  std::vector<ElfSymbol> symbols;
  ElfSymbols(base, symbols, procName);
  for (auto& sym : symbols)
    if (sym.name == procName) return reinterpret_cast<FARPROC>(sym.address);
  return plat::Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  EnsureBuiltins();
  Refresh();
  State& s = S();
  Lock lock(s.mu);
  Module* m = moduleName ? ByNameLocked(moduleName) : ProgramLocked();
  if (!m) return plat::Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  return reinterpret_cast<HMODULE>(m->handle);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (!moduleName) return GetModuleHandleW(nullptr);
  std::wstring wide = AnsiToWide(moduleName);
  return GetModuleHandleW(wide.c_str());
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  if (!module) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  *module = nullptr;
  if (!ParseGetHandleFlags(flags)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  EnsureBuiltins();
  Refresh();
  State& s = S();
  Lock lock(s.mu);
  Module* m = nullptr;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    if (!moduleName) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
    m = ByAddressLocked(reinterpret_cast<uintptr_t>(moduleName));
  } else {
    m = moduleName ? ByNameLocked(moduleName) : ProgramLocked();
  }
  if (!m) return plat::Fail(ERROR_MOD_NOT_FOUND, FALSE);
  if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN)
    m->pinned = true;
  else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && m->dl)
    ++m->refs;
  *module = reinterpret_cast<HMODULE>(m->handle);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  ModuleInfo info;
  if (!DescribeModule(module, info)) return 0;
  if (info.kind == Kind::DataFile) return plat::Fail<DWORD>(ERROR_MOD_NOT_FOUND, 0);
  return CopyName(info.windowsPath, fileName, size);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  ModuleInfo info;
  if (!DescribeModule(module, info)) return 0;
  if (info.kind == Kind::DataFile) return plat::Fail<DWORD>(ERROR_MOD_NOT_FOUND, 0);
  std::string text = WideToAnsi(info.windowsPath);
  if (size == 0) return plat::Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
  if (!fileName) return plat::Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  if (text.size() >= size) {
    std::memcpy(fileName, text.data(), size - 1);
    fileName[size - 1] = '\0';
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

BOOL WINAPI SetDllDirectoryW(LPCWSTR pathName) {
  State& s = S();
  Lock lock(s.mu);
  s.hasDllDirectory = pathName != nullptr;
  s.dllDirectory = pathName ? pathName : L"";
  return TRUE;
}

BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags) {
  constexpr DWORD allowed = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                            LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  if (directoryFlags == 0 || (directoryFlags & ~allowed)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  State& s = S();
  Lock lock(s.mu);
  s.defaultDirs = directoryFlags;
  return TRUE;
}

DLL_DIRECTORY_COOKIE WINAPI AddDllDirectory(PCWSTR newDirectory) {
  // Only fully qualified paths: a drive root or a UNC path.
  if (!newDirectory) return plat::Fail<DLL_DIRECTORY_COOKIE>(ERROR_INVALID_PARAMETER, nullptr);
  std::wstring_view dir(newDirectory);
  bool drive = dir.size() >= 3 && ((dir[0] >= L'A' && dir[0] <= L'Z') || (dir[0] >= L'a' && dir[0] <= L'z')) && dir[1] == L':' && IsSeparator(dir[2]);
  bool unc = dir.size() >= 3 && IsSeparator(dir[0]) && IsSeparator(dir[1]);
  if (!drive && !unc) return plat::Fail<DLL_DIRECTORY_COOKIE>(ERROR_INVALID_PARAMETER, nullptr);
  State& s = S();
  Lock lock(s.mu);
  uintptr_t cookie = s.nextCookie++;
  s.userDirs.emplace(cookie, std::wstring(dir));
  return reinterpret_cast<DLL_DIRECTORY_COOKIE>(cookie);
}

BOOL WINAPI RemoveDllDirectory(DLL_DIRECTORY_COOKIE cookie) {
  State& s = S();
  Lock lock(s.mu);
  if (s.userDirs.erase(reinterpret_cast<uintptr_t>(cookie)) == 0) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  return TRUE;
}

}  // extern "C"
