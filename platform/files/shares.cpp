// Share modes enforced across processes with open-file-description locks.
//
// Every open of a file that has data access (read, write or delete) holds
// shared (read) locks on single bytes far past any real data, at kBase + n:
//
//   0  it reads        (FILE_READ_DATA, FILE_EXECUTE)
//   1  it denies write (no FILE_SHARE_WRITE)
//   2  it denies delete (no FILE_SHARE_DELETE)
//   3  it denies read  (no FILE_SHARE_READ)
//   4  it writes       (FILE_WRITE_DATA, FILE_APPEND_DATA)
//   5  it deletes      (DELETE)
//
// The order makes the common combinations one contiguous range. A new open
// asks F_OFD_GETLK whether another description holds the byte that would
// conflict (a write lock conflicts with any read lock): for each access it
// wants, the matching "denies" byte; for each access it denies, the matching
// "has" byte. Locks belong to the open file description, so they conflict
// between two opens in one process too, pass to children with an inherited
// handle, and go away when the last descriptor closes. Deleting or renaming
// a file opens it with DELETE access and full sharing for the moment, as
// Windows does.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"

namespace plat::files {
namespace {

constexpr off_t kBase = static_cast<off_t>(1) << 62;
enum Byte { kRead = 0, kDenyWrite = 1, kDenyDelete = 2, kDenyRead = 3, kWrite = 4, kDelete = 5, kCount = 6 };

bool HeldByOthers(int fd, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool Conflicts(int fd, const bool mine[kCount]) {
  static constexpr Byte kOpposite[kCount] = {kDenyRead, kWrite, kDelete, kRead, kDenyWrite, kDenyDelete};
  for (int b = 0; b < kCount; ++b)
    if (mine[b] && HeldByOthers(fd, kOpposite[b], 1)) return true;
  return false;
}

ShareResult SetLocks(int fd, const bool mine[kCount]) {
  for (int b = 0; b < kCount;) {
    if (!mine[b]) {
      ++b;
      continue;
    }
    int e = b;
    while (e < kCount && mine[e]) ++e;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kBase + b;
    fl.l_len = e - b;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      // A descriptor not open for reading can't hold read locks (a file
      // only writable by us); such opens go unchecked.
      if (errno == EBADF || errno == EINVAL || errno == ENOLCK) return ShareResult::Unsupported;
      return ShareResult::Conflict;
    }
    b = e;
  }
  return ShareResult::Ok;
}

void ClearLocks(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase;
  fl.l_len = kCount;
  fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

ShareGate::ShareGate(int fd) : fd_(fd), locked_(false) {
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  locked_ = true;
}

ShareGate::~ShareGate() {
  if (locked_) flock(fd_, LOCK_UN);
}

ShareResult AcquireShare(int fd, DWORD access, DWORD share) {
  bool mine[kCount] = {};
  mine[kRead] = (access & (FILE_READ_DATA | FILE_EXECUTE)) != 0;
  mine[kWrite] = (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  mine[kDelete] = (access & DELETE) != 0;
  // Opens for attributes only neither check nor restrict others, as on Windows.
  if (!mine[kRead] && !mine[kWrite] && !mine[kDelete]) return ShareResult::Ok;
  mine[kDenyRead] = !(share & FILE_SHARE_READ);
  mine[kDenyWrite] = !(share & FILE_SHARE_WRITE);
  mine[kDenyDelete] = !(share & FILE_SHARE_DELETE);

  // Every open takes its locks first and looks for conflicts after, so of
  // two racing opens the later one always sees the earlier one's locks and
  // two conflicting opens can't both pass. Fast path: nobody else holds
  // any byte of the file.
  switch (SetLocks(fd, mine)) {
    case ShareResult::Ok: break;
    case ShareResult::Unsupported: return ShareResult::Unsupported;
    case ShareResult::Conflict: return ShareResult::Conflict;
  }
  if (!HeldByOthers(fd, 0, kCount)) return ShareResult::Ok;
  // Others hold it: decide byte by byte, under the gate so that such opens
  // don't see each other's passing locks. A fast-path opener's passing lock
  // can still show, so a conflict is looked at again after a moment.
  for (int attempt = 0;; ++attempt) {
    {
      ShareGate gate(fd);
      if (attempt > 0 && SetLocks(fd, mine) != ShareResult::Ok) return ShareResult::Conflict;
      if (!Conflicts(fd, mine)) return ShareResult::Ok;
      ClearLocks(fd);
    }
    if (attempt == 2) return ShareResult::Conflict;
    usleep(1000);
  }
}

int OpenForShareCheck(const std::string& linuxPath) {
  return open(linuxPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace plat::files
