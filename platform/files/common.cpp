// Path mapping for the file functions, errors, attributes and times.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>

#include "internal.h"
#include "plat/error.h"
#include "plat/filetime.h"
#include "plat/machine.h"
#include "plat/pathmap.h"

namespace plat::files {
namespace {

constexpr const char* kAttrName = "user.setup.attributes";
constexpr size_t kMaxPathChars = 32767;

locale_t UpperLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

bool ContainsSysnative(std::wstring_view path) {
  static constexpr wchar_t kWord[] = L"SYSNATIVE";
  constexpr size_t n = 9;
  if (path.size() < n) return false;
  for (size_t i = 0; i + n <= path.size(); ++i) {
    // Most characters can't begin the word: no case mapping for them.
    if (path[i] < 0x80 && (path[i] | 0x20) != L's') continue;
    size_t k = 0;
    while (k < n && UpperChar(path[i + k]) == kWord[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

bool CheckInput(LPCWSTR path, size_t& length) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER, false);
  length = wcsnlen(path, kMaxPathChars + 1);
  if (length == 0) return Fail(ERROR_PATH_NOT_FOUND, false);
  if (length > kMaxPathChars) return Fail(ERROR_FILENAME_EXCED_RANGE, false);
  return true;
}

}  // namespace

wchar_t UpperChar(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  locale_t loc = UpperLocale();
  return loc ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
}

const std::wstring& WindowsDirectory() {
  static const std::wstring dir = L"C:\\Windows";
  return dir;
}

bool MapFilePath(LPCWSTR path, std::string& linuxPath, PathLookup lookup) {
  size_t length;
  if (!CheckInput(path, length)) return false;
  std::wstring_view view(path, length);
  auto map = lookup == PathLookup::AsWritten ? MapPathAsWritten
             : lookup == PathLookup::ForCreate ? MapPathForCreate
                                               : MapPath;
  if (ContainsSysnative(view) && Machine().is64Bit) {
    std::wstring full;
    if (!FullWindowsPath(view, full)) return false;
    RedirectSysnative(full);
    return map(full, linuxPath);
  }
  return map(view, linuxPath);
}

bool MapFilePathFull(LPCWSTR path, std::string& linuxPath, std::wstring& fullPath, PathLookup lookup) {
  size_t length;
  if (!CheckInput(path, length)) return false;
  std::wstring_view view(path, length);
  if (!FullWindowsPath(view, fullPath)) return false;
  RedirectSysnative(fullPath);
  return lookup == PathLookup::ForCreate ? MapPathForCreate(fullPath, linuxPath) : MapPath(fullPath, linuxPath);
}

bool WithExistingPath(LPCWSTR path, std::string& linuxPath, const std::function<bool(const std::string&)>& attempt) {
  if (!MapFilePath(path, linuxPath, PathLookup::AsWritten)) return false;
  if (attempt(linuxPath)) return true;
  const DWORD code = GetLastError();
  if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return false;
  std::string resolved;
  if (!MapFilePath(path, resolved)) return false;
  if (resolved == linuxPath) {
    ::SetLastError(code);
    return false;
  }
  linuxPath = std::move(resolved);
  return attempt(linuxPath);
}

DWORD SetNotFoundError(const std::string& linuxPath) {
  std::string_view path(linuxPath);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string parent = slash == std::string_view::npos ? std::string(".")
                                                       : std::string(path.substr(0, slash == 0 ? 1 : slash));
  struct stat st;
  DWORD code = (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  ::SetLastError(code);
  return code;
}

DWORD SetPathError(int err, const std::string& linuxPath) {
  if (err == ENOENT) return SetNotFoundError(linuxPath);
  if (err == ENOTDIR) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return ERROR_PATH_NOT_FOUND;
  }
  return SetLastErrorFromErrno(err);
}

static int64_t ParseStored(const char* buf, ssize_t n) {
  if (n <= 0 || n > 15) return -1;
  std::string text(buf, static_cast<size_t>(n));
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str()) return -1;
  return static_cast<int64_t>(v & kStoredAttributes);
}

int64_t ReadStoredAttributes(const char* path) {
  char buf[16];
  ssize_t n = lgetxattr(path, kAttrName, buf, sizeof buf);
  return ParseStored(buf, n);
}

int64_t ReadStoredAttributesFd(int fd) {
  char buf[16];
  ssize_t n = fgetxattr(fd, kAttrName, buf, sizeof buf);
  return ParseStored(buf, n);
}

bool WriteStoredAttributes(const char* path, DWORD bits) {
  std::string text = std::to_string(bits & kStoredAttributes);
  if (lsetxattr(path, kAttrName, text.data(), text.size(), 0) != 0) return false;
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISLNK(st.st_mode) && !(st.st_mode & kStoredMark))
    chmod(path, (st.st_mode & 07777) | kStoredMark);
  return true;
}

bool WriteStoredAttributesFd(int fd, DWORD bits) {
  std::string text = std::to_string(bits & kStoredAttributes);
  if (fsetxattr(fd, kAttrName, text.data(), text.size(), 0) != 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && !(st.st_mode & kStoredMark)) fchmod(fd, (st.st_mode & 07777) | kStoredMark);
  return true;
}

int64_t StoredAttributes(const FileStat& st, const char* path) {
  return st.isLink || !(st.mode & kStoredMark) ? -1 : ReadStoredAttributes(path);
}

int64_t StoredAttributesFd(const FileStat& st, int fd) {
  return st.mode & kStoredMark ? ReadStoredAttributesFd(fd) : -1;
}

static void FromStatx(const struct statx& sx, FileStat& out) {
  out.mode = sx.stx_mode;
  out.isDir = S_ISDIR(sx.stx_mode);
  out.isLink = S_ISLNK(sx.stx_mode);
  out.isFile = S_ISREG(sx.stx_mode);
  out.size = (out.isFile) ? sx.stx_size : 0;
  out.atime = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
  out.mtime = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  if (sx.stx_mask & STATX_BTIME)
    out.btime = {static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
  else
    out.btime = out.mtime;
  out.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out.ino = sx.stx_ino;
  out.nlink = sx.stx_nlink;
}

bool StatEntry(int dirFd, const char* name, FileStat& out) {
  struct statx sx;
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return false;
  FromStatx(sx, out);
  if (out.isLink) {
    struct stat target;
    out.isDir = fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
  }
  return true;
}

bool StatFd(int fd, FileStat& out) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  FromStatx(sx, out);
  return true;
}

static DWORD Combine(const FileStat& st, int64_t stored) {
  DWORD a = 0;
  if (st.isDir) {
    a |= FILE_ATTRIBUTE_DIRECTORY;
    if (stored >= 0) a |= static_cast<DWORD>(stored);
  } else {
    // A file nobody gave attributes to is as Windows makes new files: archive.
    a |= stored >= 0 ? static_cast<DWORD>(stored) & ~FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_ARCHIVE;
    if (!st.isLink && !(st.mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  }
  if (st.isLink) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return a;
}

DWORD AttributesOf(const FileStat& st, const char* path) { return Combine(st, StoredAttributes(st, path)); }

DWORD AttributesOfFd(const FileStat& st, int fd) { return Combine(st, StoredAttributesFd(st, fd)); }

bool IsReadOnly(const FileStat& st, const char* path) {
  if (st.isLink) return false;
  if (st.isDir) {
    int64_t stored = StoredAttributes(st, path);
    return stored >= 0 && (stored & FILE_ATTRIBUTE_READONLY);
  }
  return !(st.mode & S_IWUSR);
}

FILETIME ToFileTime(const struct timespec& ts) { return FileTimeFromTimespec(ts); }

struct timespec FromFileTime(const FILETIME& ft) { return TimespecFromFileTime(ft); }

}  // namespace plat::files
