// The C run-time's wide file functions over the Win32 ones.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "plat/error.h"
#include "plat/pathmap.h"
#include "win/core.h"

using namespace plat;
using namespace plat::files;

namespace {

// errno for a Win32 error, as the Microsoft run-time maps them.
int ErrnoFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_ALREADY_EXISTS:  // _wrename's target exists
      return EACCES;
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_DIRECTORY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EINVAL;
  }
}

int FailErrno(int err) {
  errno = err;
  return -1;
}

int FailLast() { return FailErrno(ErrnoFor(GetLastError())); }

bool ParseMode(const wchar_t* mode, OpenRequest& req, const char*& streamMode) {
  if (!mode) return false;
  wchar_t kind = *mode;
  bool plus = false, exclusive = false;
  for (const wchar_t* p = mode + 1; *p; ++p) {
    if (*p == L',') break;  // ",ccs=..." encodings are not applied: streams stay bytes
    switch (*p) {
      case L'+': plus = true; break;
      case L'x': exclusive = true; break;
      case L'b': case L't': case L'c': case L'n': case L'N': case L'S': case L'R': case L'T': case L'D': case L'e':
      case L' ':
        break;
      default: return false;
    }
  }
  req.access = plus ? (GENERIC_READ | GENERIC_WRITE) : kind == L'r' ? GENERIC_READ : GENERIC_WRITE;
  switch (kind) {
    case L'r':
      if (exclusive) return false;
      req.disposition = OPEN_EXISTING;
      streamMode = plus ? "r+" : "r";
      return true;
    case L'w':
      req.disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
      streamMode = plus ? "w+" : "w";
      return true;
    case L'a':
      if (exclusive) return false;
      req.disposition = OPEN_ALWAYS;
      req.append = true;
      streamMode = plus ? "a+" : "a";
      return true;
    default:
      return false;
  }
}

FILE* OpenStream(const wchar_t* filename, const wchar_t* mode, int shflag) {
  OpenRequest req;
  const char* streamMode = nullptr;
  if (!filename || !ParseMode(mode, req, streamMode)) {
    errno = EINVAL;
    return nullptr;
  }
  switch (shflag) {
    case _SH_DENYRW: req.share = 0; break;
    case _SH_DENYWR: req.share = FILE_SHARE_READ; break;
    case _SH_DENYRD: req.share = FILE_SHARE_WRITE; break;
    case _SH_DENYNO: req.share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    case _SH_SECURE: req.share = req.access == GENERIC_READ ? FILE_SHARE_READ : 0; break;
    default: errno = EINVAL; return nullptr;
  }
  std::string path;
  if (!MapFilePath(filename, path)) {
    errno = ErrnoFor(GetLastError());
    return nullptr;
  }
  // The stream closes the descriptor itself: its share holds by locks.
  req.lasting = true;
  auto object = OpenFile(path, req);
  if (!object) {
    errno = ErrnoFor(GetLastError());
    return nullptr;
  }
  if (object->IsDir()) {
    errno = EACCES;
    return nullptr;
  }
  int fd = object->ReleaseFd();
  FILE* f = fdopen(fd, streamMode);
  if (!f) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

bool HasExecutableExtension(const wchar_t* path) {
  size_t n = wcslen(path);
  if (n < 4 || path[n - 4] != L'.') return false;
  std::wstring ext;
  for (size_t i = n - 3; i < n; ++i) ext += UpperChar(path[i]);
  return ext == L"EXE" || ext == L"COM" || ext == L"BAT" || ext == L"CMD";
}

__time64_t UnixTime(const FILETIME& ft) { return static_cast<__time64_t>(FromFileTime(ft).tv_sec); }

}  // namespace

extern "C" FILE* _wfsopen(const wchar_t* filename, const wchar_t* mode, int shflag) {
  return OpenStream(filename, mode, shflag);
}

extern "C" FILE* _wfopen(const wchar_t* filename, const wchar_t* mode) {
  return OpenStream(filename, mode, _SH_DENYNO);
}

extern "C" errno_t _wfopen_s(FILE** stream, const wchar_t* filename, const wchar_t* mode) {
  if (!stream) return EINVAL;
  *stream = OpenStream(filename, mode, _SH_SECURE);
  return *stream ? 0 : errno;
}

extern "C" int _wremove(const wchar_t* path) { return DeleteFileW(path) ? 0 : FailLast(); }

extern "C" int _wunlink(const wchar_t* path) { return DeleteFileW(path) ? 0 : FailLast(); }

extern "C" int _wrename(const wchar_t* oldname, const wchar_t* newname) {
  return MoveFileExW(oldname, newname, MOVEFILE_COPY_ALLOWED) ? 0 : FailLast();
}

extern "C" int _wstat64(const wchar_t* path, struct _stat64* buffer) {
  if (!path || !buffer) return FailErrno(EINVAL);
  if (wcspbrk(path, L"*?")) return FailErrno(ENOENT);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return FailLast();
  std::wstring full;
  int drive = 0;
  if (FullWindowsPath(path, full) && full.size() >= 2 && full[1] == L':') drive = UpperChar(full[0]) - L'A';
  const bool dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  unsigned short perms = _S_IREAD;
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) perms |= _S_IWRITE;
  if (dir || HasExecutableExtension(path)) perms |= _S_IEXEC;
  perms = static_cast<unsigned short>(perms | (perms >> 3) | (perms >> 6));
  *buffer = {};
  buffer->st_mode = static_cast<unsigned short>((dir ? _S_IFDIR : _S_IFREG) | perms);
  buffer->st_dev = buffer->st_rdev = static_cast<unsigned int>(drive);
  buffer->st_nlink = 1;
  buffer->st_size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  buffer->st_atim.tv_sec = UnixTime(data.ftLastAccessTime);
  buffer->st_mtim.tv_sec = UnixTime(data.ftLastWriteTime);
  buffer->st_ctim.tv_sec = UnixTime(data.ftCreationTime);
  return 0;
}

extern "C" int _wstat(const wchar_t* path, struct _stat* buffer) { return _wstat64(path, buffer); }

extern "C" int _waccess(const wchar_t* path, int mode) {
  if (mode & ~6) return FailErrno(EINVAL);
  DWORD attrs = GetFileAttributesW(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return FailLast();
  if ((mode & 2) && (attrs & FILE_ATTRIBUTE_READONLY)) return FailErrno(EACCES);
  return 0;
}

extern "C" int _wmkdir(const wchar_t* dirname) {
  if (CreateDirectoryW(dirname, nullptr)) return 0;
  DWORD code = GetLastError();
  return FailErrno(code == ERROR_ALREADY_EXISTS ? EEXIST : ErrnoFor(code));
}

extern "C" int _wrmdir(const wchar_t* dirname) { return RemoveDirectoryW(dirname) ? 0 : FailLast(); }

extern "C" int _wchmod(const wchar_t* filename, int pmode) {
  DWORD attrs = GetFileAttributesW(filename);
  if (attrs == INVALID_FILE_ATTRIBUTES) return FailLast();
  attrs &= ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL);
  if (pmode & _S_IWRITE)
    attrs &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  else
    attrs |= FILE_ATTRIBUTE_READONLY;
  return SetFileAttributesW(filename, attrs ? attrs : FILE_ATTRIBUTE_NORMAL) ? 0 : FailLast();
}
