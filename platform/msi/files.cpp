// Files of an installation's components: copied out of the package's
// cabinets (embedded or beside the package), replaced by the repair rules,
// waited for while another process holds them, and removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "execute.h"
#include "plat/error.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "win/crt.h"
#include "win/fdi.h"
#include "win/file.h"
#include "win/message.h"
#include "win/resource.h"

namespace plat::msi::exec {

std::vector<std::pair<std::wstring, int>> Holders(const std::string& path) {
  std::vector<std::pair<std::wstring, int>> out;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end || pid == ::getpid()) continue;
    std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;
    bool holds = false;
    while (dirent* f = ::readdir(fds)) {
      struct stat st {};
      if (f->d_name[0] == '.' || ::stat((fdDir + "/" + f->d_name).c_str(), &st) != 0) continue;
      if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    if (!holds) continue;
    char exe[4096];
    ssize_t n = ::readlink((std::string("/proc/") + e->d_name + "/exe").c_str(), exe, sizeof exe - 1);
    std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(e->d_name);
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    out.emplace_back(plat::FromUtf8(name), static_cast<int>(pid));
  }
  ::closedir(proc);
  return out;
}

// Whether another process holds a file so that it can't be replaced.
bool InUse(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// A target held open: the files-in-use request (each holder's name and id),
// then the error with Retry and Cancel. True when the file may be written.
bool WaitForFile(Installer& in, const std::wstring& path, const std::string& linuxPath) {
  while (InUse(path)) {
    auto holders = Holders(linuxPath);
    Record r(static_cast<UINT>(holders.size() * 2));
    size_t i = 1;
    for (auto& [name, pid] : holders) {
      r.fields[i].type = Field::Type::String;
      r.fields[i].text = name;
      r.fields[i + 1].type = Field::Type::Integer;
      r.fields[i + 1].integer = pid;
      i += 2;
    }
    int answer = Send(in, INSTALLMESSAGE_FILESINUSE, r, false);
    if (in.cancelled) return false;
    if (answer == IDRETRY) continue;
    if (!InUse(path)) return true;
    answer = ErrorMessage(in, 1306, MB_RETRYCANCEL, {path});
    if (answer != IDRETRY) {
      in.copyError = ERROR_INSTALL_FAILURE;
      return false;
    }
  }
  return true;
}

// ---- files ----

std::vector<std::pair<std::wstring, FileEntry>> FilesOf(Installer& in, const std::set<size_t>& components) {
  std::vector<std::pair<std::wstring, FileEntry>> out;
  for (auto& [key, f] : in.s->files) {
    auto c = in.s->componentIndex.find(f.component);
    if (c != in.s->componentIndex.end() && components.count(c->second)) out.emplace_back(key, f);
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first < b.first; });
  return out;
}

bool SafeName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

// "a.b.c.d" of the File table as one number; language lists and companion
// file keys are no versions.
bool ParseVersion(const std::wstring& text, uint64_t& version) {
  if (text.empty() || !std::iswdigit(text[0])) return false;
  uint64_t parts[4] = {0, 0, 0, 0};
  size_t n = 0, i = 0;
  while (n < 4) {
    if (i >= text.size() || !std::iswdigit(text[i])) return false;
    uint64_t v = 0;
    while (i < text.size() && std::iswdigit(text[i])) {
      v = v * 10 + static_cast<uint64_t>(text[i] - L'0');
      if (v > 65535) return false;
      ++i;
    }
    parts[n++] = v;
    if (i == text.size()) break;
    if (text[i] != L'.') return false;
    ++i;
  }
  if (i != text.size()) return false;
  version = parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
  return true;
}

// The file version in a file's resources, when it has one.
bool FileVersionOnDisk(const std::wstring& path, uint64_t& version) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return false;
  version = static_cast<uint64_t>(info->dwFileVersionMS) << 32 | info->dwFileVersionLS;
  return true;
}

// Whether a repair copies a file that is there, by the REINSTALLMODE
// letters: a always; o, e and d by the versions of the file in place and of
// the File table (a versioned file replaces an unversioned one, never the
// other way round); c and d, for unversioned files, when the size is not
// the File table's.
bool ReplaceExisting(Installer& in, const PlannedFile& f) {
  const std::wstring m = Upper(in.reinstallMode);
  auto has = [&](wchar_t c) { return m.find(c) != std::wstring::npos; };
  if (has(L'A')) return true;
  Field key;
  key.type = Field::Type::String;
  key.text = f.key;
  std::vector<std::vector<Field>> rows;
  std::wstring tableVersion;
  if (RunStatement(*in.s->db, L"SELECT `Version` FROM `File` WHERE `File`=?", {key}, &rows) == ERROR_SUCCESS &&
      !rows.empty() && !rows[0].empty())
    tableVersion = FieldString(rows[0][0]);
  uint64_t incoming = 0, present = 0;
  auto sizeDiffers = [&] {
    struct stat st {};
    return ::stat(f.linuxPath.c_str(), &st) != 0 || st.st_size != f.size;
  };
  if (!ParseVersion(tableVersion, incoming)) return (has(L'C') || has(L'D')) && sizeDiffers();
  if (!FileVersionOnDisk(f.directory + f.name, present)) return has(L'O') || has(L'E') || has(L'D');
  return (has(L'O') && present < incoming) || (has(L'E') && present <= incoming) || (has(L'D') && present != incoming);
}

// FDI client: cabinets in memory (embedded streams) or on disk; members
// written straight to their targets.
struct CabHandle {
  int fd = -1;
  const std::string* memory = nullptr;
  size_t pos = 0;
};
Installer* g_installer = nullptr;  // the running installation (one at a time under the lock)
DWORD g_writeError = 0;  // the system error of the last failed member write

FNALLOC(CabAlloc) { return std::malloc(cb); }
FNFREE(CabFree) { std::free(pv); }
FNOPEN(CabOpen) {
  (void)pmode;
  auto* h = new CabHandle;
  std::string name = pszFile;
  auto it = g_installer->memoryCabinets.find(name);
  if (it != g_installer->memoryCabinets.end()) {
    h->memory = &it->second;
    return reinterpret_cast<INT_PTR>(h);
  }
  if (oflag & (_O_WRONLY | _O_RDWR | _O_CREAT)) {
    delete h;
    return -1;
  }
  h->fd = ::open(pszFile, O_RDONLY | O_CLOEXEC);
  if (h->fd < 0) {
    delete h;
    return -1;
  }
  return reinterpret_cast<INT_PTR>(h);
}
FNREAD(CabRead) {
  auto* h = reinterpret_cast<CabHandle*>(hf);
  if (h->memory) {
    size_t n = std::min<size_t>(cb, h->memory->size() - std::min(h->pos, h->memory->size()));
    std::memcpy(pv, h->memory->data() + h->pos, n);
    h->pos += n;
    return static_cast<UINT>(n);
  }
  ssize_t n = ::read(h->fd, pv, cb);
  return n < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(n);
}
FNWRITE(CabWrite) {
  auto* h = reinterpret_cast<CabHandle*>(hf);
  if (h->memory || h->fd < 0) return static_cast<UINT>(-1);
  const char* p = static_cast<const char*>(pv);
  UINT left = cb;
  while (left) {
    ssize_t n = ::write(h->fd, p, left);
    if (n <= 0) {
      g_writeError = n < 0 ? plat::Win32FromErrno(errno) : ERROR_DISK_FULL;
      return static_cast<UINT>(-1);
    }
    p += n;
    left -= static_cast<UINT>(n);
  }
  return cb;
}
FNCLOSE(CabClose) {
  auto* h = reinterpret_cast<CabHandle*>(hf);
  int r = h->fd >= 0 ? ::close(h->fd) : 0;
  delete h;
  return r;
}
FNSEEK(CabSeek) {
  auto* h = reinterpret_cast<CabHandle*>(hf);
  if (h->memory) {
    long base = seektype == SEEK_SET   ? 0
                : seektype == SEEK_CUR ? static_cast<long>(h->pos)
                                       : static_cast<long>(h->memory->size());
    long to = base + dist;
    if (to < 0) return -1;
    h->pos = static_cast<size_t>(to);
    return to;
  }
  return static_cast<long>(::lseek(h->fd, dist, seektype));
}

FNFDINOTIFY(CabNotify) {
  Installer& in = *g_installer;
  switch (fdint) {
    case fdintCOPY_FILE: {
      if (in.cancelled) return -1;
      std::wstring member = plat::FromUtf8(pfdin->psz1 ? pfdin->psz1 : "");
      if (!SafeName(member)) {
        // A member named with a path could land outside its folder.
        in.refused = true;
        return -1;
      }
      auto it = in.wanted.find(member);
      if (it == in.wanted.end() || it->second->done) return 0;
      PlannedFile& f = *it->second;
      std::wstring windowsPath = f.directory + f.name;
      int fd = -1;
      for (;;) {
        if (LinuxExists(f.linuxPath) && !WaitForFile(in, windowsPath, f.linuxPath)) return -1;
        if (MakeFolders(in, f.linuxDir) && (!LinuxExists(f.linuxPath) || SetAside(in, f.linuxPath)))
          fd = ::open(f.linuxPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) break;
        int answer =
            ErrorMessage(in, 1310, MB_ABORTRETRYIGNORE, {std::to_wstring(plat::Win32FromErrno(errno)), windowsPath});
        if (in.cancelled) return -1;
        if (answer == IDRETRY) continue;
        if (answer == IDIGNORE) {
          // The file stays out; the installation goes on.
          in.wanted.erase(it);
          f.done = true;
          Progress(in, std::max<int64_t>(f.size, 1));
          return 0;
        }
        in.copyError = ERROR_INSTALL_FAILURE;
        return -1;
      }
      std::string path = f.linuxPath;
      in.journal->Undo(step::Unlink(path));
      auto* h = new CabHandle;
      h->fd = fd;
      in.wanted.erase(it);
      in.current = &f;
      ActionData(in, {f.name, L"", L"", L"", L"", std::to_wstring(f.size), L"", L"", f.directory});
      return reinterpret_cast<INT_PTR>(h);
    }
    case fdintCLOSE_FILE_INFO: {
      // Data can still fail to reach the disk when the file is closed.
      if (CabClose(pfdin->hf) != 0) {
        g_writeError = plat::Win32FromErrno(errno);
        if (in.current)
          ErrorMessage(in, 1310, MB_OK, {std::to_wstring(g_writeError), in.current->directory + in.current->name});
        in.copyError = ERROR_INSTALL_FAILURE;
        in.current = nullptr;
        return FALSE;
      }
      // The file whose member was just written (COPY_FILE took it off the wanted list).
      if (in.current && !in.current->done) {
        in.current->done = true;
        Progress(in, std::max<int64_t>(in.current->size, 1));
      }
      in.current = nullptr;
      return in.cancelled ? FALSE : TRUE;
    }
    default:
      return 0;
  }
}

UINT InstallFiles(Installer& in) {
  in.files.clear();
  in.wanted.clear();
  for (auto& [key, entry] : FilesOf(in, in.installComponents)) {
    PlannedFile f;
    f.key = key;
    f.name = entry.longName;
    f.size = entry.size;
    f.directory = ComponentDirectory(*in.s, entry.component);
    if (f.directory.empty() || !SafeName(f.name)) return ERROR_INSTALL_FAILURE;
    std::wstring dir = f.directory.substr(0, f.directory.size() - 1);
    if (!plat::MapPath(dir, f.linuxDir) || !plat::MapPath(f.directory + f.name, f.linuxPath)) {
      // A target the machine can't hold (too long, malformed) says which.
      ErrorMessage(in, 1310, MB_OK, {std::to_wstring(GetLastError()), f.directory + f.name});
      return ERROR_INSTALL_FAILURE;
    }
    if (f.linuxPath.compare(0, f.linuxDir.size() + 1, f.linuxDir + "/") != 0) return ERROR_INSTALL_FAILURE;
    in.files.push_back(std::move(f));
  }
  int64_t skipped = 0;
  for (auto& f : in.files) {
    auto c = in.s->componentIndex.find(in.s->files[f.key].component);
    bool repairOnly = c != in.s->componentIndex.end() && in.s->components[c->second].action != INSTALLSTATE_LOCAL;
    if (repairOnly && LinuxExists(f.linuxPath) && !ReplaceExisting(in, f)) {
      f.done = true;
      skipped += std::max<int64_t>(f.size, 1);
      continue;
    }
  }
  for (auto& f : in.files)
    if (!f.done) in.wanted[f.key] = &f;
  Progress(in, skipped);
  if (in.wanted.empty()) return ERROR_SUCCESS;

  std::wstring source = in.s->Property(L"SourceDir");
  for (auto& r : ReadTable(*in.s->db, L"SELECT `DiskId`,`Cabinet` FROM `Media` ORDER BY `DiskId`")) {
    if (r.size() != 2 || in.wanted.empty()) continue;
    std::wstring cabinet = FieldString(r[1]);
    if (cabinet.empty()) continue;
    std::string path, name;
    if (cabinet[0] == L'#') {
      Field stream;
      stream.type = Field::Type::String;
      stream.text = cabinet.substr(1);
      std::vector<std::vector<Field>> rows;
      if (RunStatement(*in.s->db, L"SELECT `Data` FROM `_Streams` WHERE `Name`=?", {stream}, &rows) != ERROR_SUCCESS ||
          rows.empty() || rows[0].empty())
        return ERROR_INSTALL_FAILURE;
      path = "*stream*:";
      name = plat::ToUtf8(cabinet.substr(1));
      in.memoryCabinets[path + name] = std::move(rows[0][0].bytes);
    } else {
      if (!SafeName(cabinet)) return ERROR_INSTALL_FAILURE;
      std::string dir;
      if (source.empty() || !plat::MapPath(source, dir)) return ERROR_INSTALL_SOURCE_ABSENT;
      path = dir + "/";
      name = plat::ToUtf8(cabinet);
      // The source is gone: the handler may put it back and retry.
      while (!LinuxExists(path + name)) {
        int answer = Send(in, INSTALLMESSAGE_RESOLVESOURCE, MakeRecord({cabinet, source}), false);
        if (in.cancelled) return ERROR_INSTALL_USEREXIT;
        if (answer != IDRETRY) {
          ErrorMessage(in, 1311, MB_OK, {source + cabinet});
          return ERROR_INSTALL_SOURCE_ABSENT;
        }
      }
    }
    ERF erf{};
    HFDI fdi = FDICreate(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek, cpuUNKNOWN, &erf);
    if (!fdi) return ERROR_INSTALL_FAILURE;
    BOOL ok = FDICopy(fdi, name.data(), path.data(), 0, CabNotify, nullptr, nullptr);
    FDIDestroy(fdi);
    in.memoryCabinets.clear();
    if (in.cancelled) return ERROR_INSTALL_USEREXIT;
    if (in.refused || in.copyError) return ERROR_INSTALL_FAILURE;
    if (!ok) {
      // A member that can't be written is a write error; a cabinet that
      // can't be read to its end is corrupt.
      if (erf.erfOper == FDIERROR_TARGET_FILE && in.current)
        ErrorMessage(in, 1310, MB_OK, {std::to_wstring(g_writeError), in.current->directory + in.current->name});
      else if (erf.erfOper != FDIERROR_CABINET_NOT_FOUND)
        ErrorMessage(in, 1335, MB_OK, {cabinet[0] == L'#' ? cabinet.substr(1) : cabinet});
      in.current = nullptr;
      return erf.erfOper == FDIERROR_CABINET_NOT_FOUND ? ERROR_INSTALL_SOURCE_ABSENT : ERROR_INSTALL_FAILURE;
    }
  }
  // A file no cabinet held.
  return in.wanted.empty() ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

UINT RemoveFiles(Installer& in) {
  for (bool installing : {true, false})
    if (UINT r = RemoveFileRows(in, installing, false); r != ERROR_SUCCESS) return r;
  for (auto& [key, entry] : FilesOf(in, in.removeComponents)) {
    if (in.cancelled) return ERROR_INSTALL_USEREXIT;
    std::wstring path = FilePath(*in.s, key, false);
    std::string linux;
    if (!path.empty() && plat::MapPath(path, linux) && LinuxExists(linux) && !SetAside(in, linux))
      return ERROR_INSTALL_FAILURE;
    ActionData(in, {entry.longName, L"", L"", L"", L"", L"", L"", L"", ComponentDirectory(*in.s, entry.component)});
    Progress(in, 1);
  }
  for (bool installing : {true, false})
    if (UINT r = RemoveFileRows(in, installing, true); r != ERROR_SUCCESS) return r;
  for (size_t c : in.removeComponents) RemoveEmptyFolders(in, in.s->components[c].directory);
  return in.cancelled ? ERROR_INSTALL_USEREXIT : ERROR_SUCCESS;
}

std::wstring KeyFilePath(Installer& in, const std::wstring& component) {
  auto rows = RowsWhere(*in.s, L"SELECT `KeyPath`,`Attributes` FROM `Component` WHERE `Component`=?", component);
  if (!rows.empty() && rows[0].size() == 2 && !(IntOf(rows[0][1]) & 4) && !FieldString(rows[0][0]).empty()) {
    std::wstring path = FilePath(*in.s, FieldString(rows[0][0]), false);
    if (!path.empty()) return path;
  }
  return ComponentDirectory(*in.s, component);
}

}  // namespace plat::msi::exec
