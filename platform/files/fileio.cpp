// CreateFileW and the functions on file handles.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "internal.h"
#include "plat/error.h"

namespace plat::files {
namespace {

DWORD MapGenericAccess(DWORD access) {
  if (access & GENERIC_READ) access |= FILE_GENERIC_READ;
  if (access & GENERIC_WRITE) access |= FILE_GENERIC_WRITE;
  if (access & GENERIC_EXECUTE) access |= FILE_GENERIC_EXECUTE;
  if (access & GENERIC_ALL) access |= FILE_ALL_ACCESS;
  if (access & MAXIMUM_ALLOWED) access |= FILE_GENERIC_READ;
  return access & ~static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
}

constexpr DWORD kWriteData = FILE_WRITE_DATA | FILE_APPEND_DATA;

int OpenRetry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool IsNulDevice(LPCWSTR name) {
  if (!name) return false;
  size_t n = wcsnlen(name, MAX_PATH);
  size_t start = n;
  while (start > 0 && name[start - 1] != L'\\' && name[start - 1] != L'/' && name[start - 1] != L':') --start;
  std::wstring_view element(name + start, n - start);
  while (!element.empty() && (element.back() == L' ' || element.back() == L'.')) element.remove_suffix(1);
  if (element.size() < 3) return false;
  if (UpperChar(element[0]) != L'N' || UpperChar(element[1]) != L'U' || UpperChar(element[2]) != L'L') return false;
  return element.size() == 3 || element[3] == L'.' || element[3] == L' ';
}

}  // namespace

FileObject::~FileObject() {
  share_.Release();
  if (fd_ < 0) return;
  if (deleteOnClose_) {
    struct stat st;
    if (lstat(deletePath_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
      if (S_ISDIR(st.st_mode))
        rmdir(deletePath_.c_str());
      else
        unlink(deletePath_.c_str());
    }
  }
  close(fd_);
}

void FileObject::SetDeleteOnClose(std::string path, dev_t dev, ino_t ino) {
  deleteOnClose_ = true;
  deletePath_ = std::move(path);
  dev_ = dev;
  ino_ = ino;
}

int FileObject::ReleaseFd() {
  share_.MakeLasting(fd_);
  int fd = fd_;
  fd_ = -1;
  return fd;
}

std::shared_ptr<FileObject> OpenFile(const std::string& linuxPath, const OpenRequest& request) {
  const DWORD flags = request.flagsAndAttributes;
  DWORD access = MapGenericAccess(request.access);
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) access |= DELETE;
  const DWORD disposition = request.disposition;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  if (disposition == TRUNCATE_EXISTING && !(access & FILE_WRITE_DATA)) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  if (request.share & ~static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return Fail(ERROR_INVALID_PARAMETER, nullptr);

  const bool writeData = (access & kWriteData) != 0;
  const bool backup = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  const bool anyData = (access & (FILE_READ_DATA | FILE_EXECUTE | kWriteData)) != 0;
  const char* path = linuxPath.c_str();

  int base = O_CLOEXEC | O_NOCTTY;
  if (flags & FILE_FLAG_WRITE_THROUGH) base |= O_DSYNC;
  if (request.append || ((access & FILE_APPEND_DATA) && !(access & FILE_WRITE_DATA))) base |= O_APPEND;
  // Writers open read-write so that they can hold the share locks.
  const int rw = writeData ? O_RDWR : O_RDONLY;
  const mode_t createMode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  UniqueFd fd;
  bool existed = false;
  bool created = false;
  auto openExisting = [&]() -> bool {
    int f = OpenRetry(path, base | rw);
    if (f < 0 && errno == EACCES && writeData) f = OpenRetry(path, base | O_WRONLY);
    if (f < 0 && errno == EACCES && !anyData) f = OpenRetry(path, O_PATH | O_CLOEXEC);
    if (f < 0 && errno == EISDIR) {
      // A folder: reachable only with backup semantics, never for writing data.
      if (!backup || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)
        return Fail(ERROR_ACCESS_DENIED, false);
      f = OpenRetry(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (f < 0) {
      SetPathError(errno, linuxPath);
      return false;
    }
    fd.reset(f);
    return true;
  };

  switch (disposition) {
    case CREATE_NEW: {
      int f = OpenRetry(path, base | rw | O_CREAT | O_EXCL, createMode);
      if (f < 0) {
        if (errno == EEXIST) return Fail(ERROR_FILE_EXISTS, nullptr);
        SetPathError(errno, linuxPath);
        return nullptr;
      }
      fd.reset(f);
      created = true;
      break;
    }
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      for (int attempt = 0; attempt < 8 && fd.get() < 0; ++attempt) {
        int f = OpenRetry(path, base | rw | O_CREAT | O_EXCL, createMode);
        if (f >= 0) {
          fd.reset(f);
          created = true;
          break;
        }
        if (errno != EEXIST) {
          SetPathError(errno, linuxPath);
          return nullptr;
        }
        existed = true;
        if (openExisting()) break;
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;  // gone meanwhile: try again
        existed = false;
      }
      if (fd.get() < 0) return Fail(ERROR_SHARING_VIOLATION, nullptr);
      break;
    }
    default:
      if (!openExisting()) return nullptr;
      existed = true;
      break;
  }

  FileStat st;
  if (!StatFd(fd.get(), st)) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  if (st.isDir && !backup) return Fail(ERROR_ACCESS_DENIED, nullptr);
  const bool truncate = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (existed && st.isFile) {
    // Read-only is the layer's to enforce: root would write anyway.
    if (!(st.mode & S_IWUSR) && (writeData || truncate || (access & DELETE))) return Fail(ERROR_ACCESS_DENIED, nullptr);
    if (disposition == CREATE_ALWAYS) {
      int64_t stored = StoredAttributesFd(st, fd.get());
      if (stored > 0 && (((stored & FILE_ATTRIBUTE_HIDDEN) && !(flags & FILE_ATTRIBUTE_HIDDEN)) ||
                         ((stored & FILE_ATTRIBUTE_SYSTEM) && !(flags & FILE_ATTRIBUTE_SYSTEM))))
        return Fail(ERROR_ACCESS_DENIED, nullptr);
    }
  }
  if (existed && st.isDir && (access & DELETE)) {
    if (IsReadOnly(st, path)) return Fail(ERROR_ACCESS_DENIED, nullptr);
  }

  ShareTicket share;
  if (st.isFile || st.isDir) {
    if (AcquireShare(fd.get(), st, access, request.share, request.lasting, share) == ShareResult::Conflict)
      return Fail(ERROR_SHARING_VIOLATION, nullptr);
  }

  if (truncate && ftruncate(fd.get(), 0) != 0) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  if (st.isFile && (created || disposition == CREATE_ALWAYS)) {
    DWORD bits = flags & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    // New files carry the archive bit by default; only other bits, or an
    // earlier record being replaced, need writing.
    if ((bits != 0 || (!created && StoredAttributesFd(st, fd.get()) >= 0)) &&
        WriteStoredAttributesFd(fd.get(), bits | FILE_ATTRIBUTE_ARCHIVE))
      st.mode |= kStoredMark;
    if (!created && (flags & FILE_ATTRIBUTE_READONLY) && fchmod(fd.get(), st.mode & 07555) == 0)
      st.mode &= ~static_cast<mode_t>(0222);
  }

  if (truncate) st.size = 0;
  auto object = std::make_shared<FileObject>(fd.release(), access, st.isDir);
  object->Share() = std::move(share);
  object->SetOpenedStat(st);
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) object->SetDeleteOnClose(linuxPath, st.dev, st.ino);
  ::SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return object;
}

}  // namespace plat::files

using namespace plat;
using namespace plat::files;

namespace {

std::shared_ptr<FdObject> LookupFd(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    SetInvalidHandleError();
    return nullptr;
  }
  return LookupHandleAs<FdObject>(h);
}

// Writing to a pipe whose reader is gone gives EPIPE and SIGPIPE; the
// signal is kept from ending the process.
ssize_t WriteNoSigpipe(int fd, const void* buf, size_t n) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t r;
  do {
    r = write(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  int saved = errno;
  if (r < 0 && saved == EPIPE && !wasPending) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return r;
}

uint64_t OverlappedOffset(const OVERLAPPED* o) {
  return (static_cast<uint64_t>(o->OffsetHigh) << 32) | o->Offset;
}

}  // namespace

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  (void)hTemplateFile;
  std::string path;
  OpenRequest request;
  request.access = dwDesiredAccess;
  request.share = dwShareMode;
  request.disposition = dwCreationDisposition;
  request.flagsAndAttributes = dwFlagsAndAttributes;
  std::shared_ptr<FileObject> object;
  if (IsNulDevice(lpFileName)) {
    object = OpenFile("/dev/null", request);
  } else {
    if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) {
      WithExistingPath(lpFileName, path, [&](const std::string& p) { return (object = OpenFile(p, request)) != nullptr; });
    } else {
      const bool creates = dwCreationDisposition == CREATE_NEW || dwCreationDisposition == CREATE_ALWAYS ||
                           dwCreationDisposition == OPEN_ALWAYS;
      if (!MapFilePath(lpFileName, path, creates ? PathLookup::ForCreate : PathLookup::Resolve))
        return INVALID_HANDLE_VALUE;
      object = OpenFile(path, request);
    }
  }
  if (!object) return INVALID_HANDLE_VALUE;
  DWORD code = GetLastError();
  HANDLE h = InsertHandle(object, lpSecurityAttributes && lpSecurityAttributes->bInheritHandle);
  ::SetLastError(code);
  return h;
}

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto object = LookupFd(hFile);
  if (!object) return FALSE;
  if (!lpBuffer && nNumberOfBytesToRead) return Fail(ERROR_NOACCESS, FALSE);
  auto* file = dynamic_cast<FileObject*>(object.get());
  if (file) {
    if (!(file->Access() & FILE_READ_DATA)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (file->IsDir()) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  }
  const int fd = object->Fd();
  const bool isPipe = object->Kind() == ObjectKind::Pipe;
  const bool whole = file != nullptr;  // disk files fill the buffer up to the end
  char* out = static_cast<char*>(lpBuffer);
  size_t total = 0;
  uint64_t offset = lpOverlapped ? OverlappedOffset(lpOverlapped) : 0;
  while (total < nNumberOfBytesToRead) {
    const size_t want = nNumberOfBytesToRead - total;
    ssize_t r = lpOverlapped ? pread(fd, out + total, want, static_cast<off_t>(offset + total)) : read(fd, out + total, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(total);
      if (total > 0) break;
      if (isPipe && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fail(ERROR_NO_DATA, FALSE);
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (r == 0) break;
    total += static_cast<size_t>(r);
    // A disk file gives less than asked only at its end.
    if (!whole || static_cast<size_t>(r) < want) break;
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(total);
  if (lpOverlapped) {
    lpOverlapped->Internal = 0;
    lpOverlapped->InternalHigh = total;
    // A synchronous handle's file pointer follows an offset read.
    if (file) lseek(fd, static_cast<off_t>(offset + total), SEEK_SET);
  }
  if (isPipe && total == 0 && nNumberOfBytesToRead > 0) return Fail(ERROR_BROKEN_PIPE, FALSE);
  // An offset read wholly past the end is an error, unlike a plain one.
  if (lpOverlapped && file && total == 0 && nNumberOfBytesToRead > 0) return Fail(ERROR_HANDLE_EOF, FALSE);
  return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto object = LookupFd(hFile);
  if (!object) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite) return Fail(ERROR_NOACCESS, FALSE);
  auto* file = dynamic_cast<FileObject*>(object.get());
  if (file) {
    if (!(file->Access() & kWriteData)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (file->IsDir()) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  }
  const int fd = object->Fd();
  const bool isPipe = object->Kind() == ObjectKind::Pipe;
  const char* in = static_cast<const char*>(lpBuffer);
  size_t total = 0;
  uint64_t offset = lpOverlapped ? OverlappedOffset(lpOverlapped) : 0;
  while (total < nNumberOfBytesToWrite) {
    ssize_t r;
    if (lpOverlapped)
      r = pwrite(fd, in + total, nNumberOfBytesToWrite - total, static_cast<off_t>(offset + total));
    else if (isPipe)
      r = WriteNoSigpipe(fd, in + total, nNumberOfBytesToWrite - total);
    else
      r = write(fd, in + total, nNumberOfBytesToWrite - total);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(total);
      if (isPipe && errno == EPIPE) return Fail(ERROR_NO_DATA, FALSE);
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    total += static_cast<size_t>(r);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(total);
  if (lpOverlapped) {
    lpOverlapped->Internal = 0;
    lpOverlapped->InternalHigh = total;
    if (file) lseek(fd, static_cast<off_t>(offset + total), SEEK_SET);
  }
  return TRUE;
}

static bool SeekTo(HANDLE h, int64_t distance, DWORD method, int64_t& result, bool fits32 = false) {
  auto object = LookupFd(h);
  if (!object) return false;
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return Fail(ERROR_INVALID_PARAMETER, false);
  }
  int fd = object->Fd();
  if (whence != SEEK_SET) {
    off_t here;
    if (whence == SEEK_CUR) {
      here = lseek(fd, 0, SEEK_CUR);
    } else {
      struct stat st;
      here = fstat(fd, &st) == 0 ? st.st_size : -1;
    }
    if (here < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    distance += here;
  }
  if (distance < 0) return Fail(ERROR_NEGATIVE_SEEK, false);
  // Without a high part the position must be told in 32 bits: Windows
  // refuses such a move and leaves the pointer.
  if (fits32 && distance > 0xFFFFFFFFLL) return Fail(ERROR_INVALID_PARAMETER, false);
  off_t r = lseek(fd, static_cast<off_t>(distance), SEEK_SET);
  if (r < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  result = r;
  return true;
}

extern "C" DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod) {
  int64_t distance = lpDistanceToMoveHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh))
                                                 << 32) |
                                                static_cast<uint32_t>(lDistanceToMove))
                         : static_cast<int64_t>(lDistanceToMove);
  int64_t result = 0;
  if (!SeekTo(hFile, distance, dwMoveMethod, result, lpDistanceToMoveHigh == nullptr)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(result) >> 32);
  DWORD low = static_cast<DWORD>(static_cast<uint64_t>(result) & 0xFFFFFFFFu);
  if (low == INVALID_SET_FILE_POINTER) ::SetLastError(NO_ERROR);
  return low;
}

extern "C" BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                        DWORD dwMoveMethod) {
  int64_t result = 0;
  if (!SeekTo(hFile, liDistanceToMove.QuadPart, dwMoveMethod, result)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = result;
  return TRUE;
}

extern "C" BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto object = LookupFd(hFile);
  if (!object) return FALSE;
  auto* file = dynamic_cast<FileObject*>(object.get());
  if (file && !(file->Access() & FILE_WRITE_DATA)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  off_t here = lseek(object->Fd(), 0, SEEK_CUR);
  if (here < 0 || ftruncate(object->Fd(), here) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto object = LookupFd(hFile);
  if (!object) return FALSE;
  auto* file = dynamic_cast<FileObject*>(object.get());
  if (file && !(file->Access() & kWriteData)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (fsync(object->Fd()) != 0) {
    // Pipes and terminals have nothing to flush.
    if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return TRUE;
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

static bool FileSize(HANDLE h, int64_t& size) {
  auto object = LookupFd(h);
  if (!object) return false;
  struct stat st;
  if (fstat(object->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  size = S_ISREG(st.st_mode) ? st.st_size : 0;
  return true;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  int64_t size = 0;
  if (!FileSize(hFile, size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  DWORD low = static_cast<DWORD>(static_cast<uint64_t>(size) & 0xFFFFFFFFu);
  if (low == INVALID_FILE_SIZE) ::SetLastError(NO_ERROR);
  return low;
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  int64_t size = 0;
  if (!FileSize(hFile, size)) return FALSE;
  if (!lpFileSize) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  lpFileSize->QuadPart = size;
  return TRUE;
}

extern "C" DWORD WINAPI GetFileType(HANDLE hFile) {
  auto object = LookupFd(hFile);
  if (!object) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (fstat(object->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FILE_TYPE_UNKNOWN;
  }
  ::SetLastError(NO_ERROR);
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

extern "C" BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION info) {
  auto object = LookupFd(hFile);
  if (!object) return FALSE;
  if (!info) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  FileStat st;
  if (!StatFd(object->Fd(), st)) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  info->dwFileAttributes = AttributesOfFd(st, object->Fd());
  info->ftCreationTime = ToFileTime(st.btime);
  info->ftLastAccessTime = ToFileTime(st.atime);
  info->ftLastWriteTime = ToFileTime(st.mtime);
  info->dwVolumeSerialNumber = static_cast<DWORD>(st.dev);
  info->nFileSizeHigh = static_cast<DWORD>(st.size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(st.size & 0xFFFFFFFFu);
  info->nNumberOfLinks = static_cast<DWORD>(st.nlink);
  info->nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.ino) >> 32);
  info->nFileIndexLow = static_cast<DWORD>(static_cast<uint64_t>(st.ino) & 0xFFFFFFFFu);
  return TRUE;
}

extern "C" BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                                   LPFILETIME lpLastWriteTime) {
  auto object = LookupFd(hFile);
  if (!object) return FALSE;
  FileStat st;
  if (!StatFd(object->Fd(), st)) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (lpCreationTime) *lpCreationTime = ToFileTime(st.btime);
  if (lpLastAccessTime) *lpLastAccessTime = ToFileTime(st.atime);
  if (lpLastWriteTime) *lpLastWriteTime = ToFileTime(st.mtime);
  return TRUE;
}

static bool LeavesTime(const FILETIME* ft) {
  // Null, zero and all ones leave a time as it is.
  return !ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
         (ft->dwLowDateTime == 0xFFFFFFFFu && ft->dwHighDateTime == 0xFFFFFFFFu);
}

// Linux keeps no settable creation time; a creation time given is ignored.
extern "C" BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                                   const FILETIME* lpLastWriteTime) {
  (void)lpCreationTime;
  auto object = LookupFd(hFile);
  if (!object) return FALSE;
  auto* file = dynamic_cast<FileObject*>(object.get());
  if (file && !(file->Access() & FILE_WRITE_ATTRIBUTES)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  struct timespec times[2];
  times[0] = LeavesTime(lpLastAccessTime) ? timespec{0, UTIME_OMIT} : FromFileTime(*lpLastAccessTime);
  times[1] = LeavesTime(lpLastWriteTime) ? timespec{0, UTIME_OMIT} : FromFileTime(*lpLastWriteTime);
  if (futimens(object->Fd(), times) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
