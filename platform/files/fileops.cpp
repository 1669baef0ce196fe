// Deleting, moving, copying and replacing files; folders; attributes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/pending.h"
#include "plat/strconv.h"

using namespace plat;
using namespace plat::files;

namespace {

// Owns one descriptor and closes it on leaving the scope. A negative value, as a failed open
// returns, is held but not closed, so callers test get() first. Copying is deleted because two
// owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Works on the text alone and does not look at the disk: "/a/b" gives "/a", "/a" gives "/", and a
// bare "a" gives ".", so the result can be opened or joined in each of these cases.
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename changes the folder, not the file, so it is the folder that must be flushed for the new
// name to survive a crash. This is best effort: a folder that cannot be opened or synced is passed
// over, and the caller still reports success.
void SyncFolderOf(const std::string& path) {
  int fd = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Runs a change (unlink, rename) of a file while holding it open with
// DELETE access and full sharing, as Windows does: it fails with
// `shareError` when another open denies delete, and opens that would deny
// delete wait until it is done.
template <typename F>
bool WithDeleteShare(const std::string& path, DWORD shareError, F change) {
  // The descriptor and the ticket are locals, so both last until change() has returned. Only a
  // Conflict stops the change. If the file cannot be opened or read here, the change runs anyway
  // and its own error is the one the caller sees.
  Fd fd(OpenForShareCheck(path));
  FileStat st;
  ShareTicket ticket;
  if (fd.get() >= 0 && StatFd(fd.get(), st) &&
      AcquireShare(fd.get(), st, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, ticket) ==
          ShareResult::Conflict)
    return Fail(shareError, false);
  return change();
}

bool Lstat(const std::string& path, FileStat& st) { return StatEntry(AT_FDCWD, path.c_str(), st); }

// Maps the path and reads what is there without following a link; the last
// error is set when either fails.
bool MapAndStat(LPCWSTR path, std::string& linuxPath, FileStat& st) {
  // The last error is set inside the callback, straight after Lstat, while errno still belongs to
  // that call.
  return WithExistingPath(path, linuxPath, [&](const std::string& p) {
    if (Lstat(p, st)) return true;
    SetPathError(errno, p);
    return false;
  });
}

// The last element of a Windows path as written.
std::wstring LastElement(const std::wstring& full) {
  size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

// Renames but refuses an existing target, with errno telling the caller why. The kernel does check
// and rename in one step where it can. EINVAL (the file system lacks the flag) and ENOSYS (the
// kernel lacks the call) lead to a look followed by a plain rename; any other error is final.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  // lstat rather than stat, so that a link whose target is gone still counts as an existing name.
  // errno is set to EEXIST by hand to give callers the same answer as renameat2.
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

bool IsAdministrator() {
  const MachineConfig& m = Machine();
  return m.isAdmin && m.isElevated;
}

// Shared body of the three move calls. It tries a rename under the share checks first, and falls
// back to copy and delete only when the rename reports another device, the flags allow a copy and
// the source is not a folder.
BOOL MoveInternal(LPCWSTR existing, LPCWSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, DWORD flags) {
  constexpr DWORD kKnown = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_DELAY_UNTIL_REBOOT |
                           MOVEFILE_WRITE_THROUGH | MOVEFILE_CREATE_HARDLINK | MOVEFILE_FAIL_IF_NOT_TRACKABLE;
  if (flags & ~kKnown) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!existing) return Fail(ERROR_INVALID_PARAMETER, FALSE);

  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    // Recorded for the machine's next restart; nothing is touched now.
    if (flags & MOVEFILE_COPY_ALLOWED) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (!IsAdministrator()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    std::wstring from, to;
    if (!FullWindowsPath(existing, from)) return FALSE;
    // A null or empty new name is accepted for a delayed move and leaves `to` empty in the record.
    // That is why the check for a null newName comes after this block, where it applies to
    // immediate moves alone.
    if (newName && *newName && !FullWindowsPath(newName, to)) return FALSE;
    return RecordPendingMove(from, to) ? TRUE : FALSE;
  }
  if (!newName) return Fail(ERROR_INVALID_PARAMETER, FALSE);

  std::string from, to;
  std::wstring fullTo;
  if (!MapFilePath(existing, from)) return FALSE;
  if (!MapFilePathFull(newName, to, fullTo, PathLookup::ForCreate)) return FALSE;
  FileStat src;
  if (!Lstat(from, src)) {
    SetPathError(errno, from);
    return FALSE;
  }
  FileStat dst;
  // A failed look counts as "no target". If the parent folder is missing, the rename finds that
  // out and reports it as ERROR_PATH_NOT_FOUND.
  bool targetExists = Lstat(to, dst);
  // Device and inode together identify a file, so equal pairs mean that both paths reached the
  // same one. For example, moving a.txt to A.txt can map the new name onto the existing a.txt. The
  // target is then rebuilt from the name as the caller wrote it, giving A.txt.
  if (targetExists && dst.dev == src.dev && dst.ino == src.ino) {
    // The same entry: at most a change of case in its name.
    std::string renamed = ParentOf(to) + "/" + ToUtf8(LastElement(fullTo));
    if (renamed == from) return TRUE;
    to = renamed;
    // The entry found was the source itself, so there is nothing to replace. Clearing this skips
    // the ERROR_ALREADY_EXISTS test below and selects the rename that refuses to overwrite some
    // other file.
    targetExists = false;
  }
  if (targetExists) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS, FALSE);
    if (dst.isDir || src.isDir) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // Linux would let rename replace a write-protected file, since it looks at the folder's
    // permissions, so the read-only rule has to be applied here.
    if (IsReadOnly(dst, to.c_str())) return Fail(ERROR_ACCESS_DENIED, FALSE);
  }

  auto doRename = [&]() -> bool {
    // Plain rename replaces its target, so it is used only when a target was seen and passed the
    // checks above. Otherwise a file that appears in the meantime is kept, and the move fails with
    // ERROR_ALREADY_EXISTS.
    bool ok = targetExists ? rename(from.c_str(), to.c_str()) == 0 : RenameNoReplace(from, to);
    if (ok) {
      if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(to);
      return true;
    }
    int err = errno;
    if (err == EXDEV) return Fail(ERROR_NOT_SAME_DEVICE, false);
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS, false);
    if (err == ENOENT || err == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND, false);
    SetLastErrorFromErrno(err);
    return false;
  };
  // Nests the checks: the source is held outside and the target inside, so both are held during
  // the rename. The error tells which was in use: ERROR_SHARING_VIOLATION for the source,
  // ERROR_ACCESS_DENIED for the target.
  auto guarded = [&]() -> bool {
    if (targetExists && dst.isFile) return WithDeleteShare(to, ERROR_ACCESS_DENIED, doRename);
    return doRename();
  };
  bool moved = src.isLink ? guarded() : WithDeleteShare(from, ERROR_SHARING_VIOLATION, guarded);
  if (moved) return TRUE;
  // The last error carries the reason out of the nested callbacks, so nothing that changes it may
  // be put between the rename and this test. Folders are not copied across devices; their move
  // ends here with ERROR_NOT_SAME_DEVICE.
  if (GetLastError() != ERROR_NOT_SAME_DEVICE || !(flags & MOVEFILE_COPY_ALLOWED) || src.isDir) return FALSE;

  // Across devices: copy, then delete the source.
  if (!CopyFileInternal(from, to, progress, data, nullptr,
                        (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : COPY_FILE_FAIL_IF_EXISTS))
    return FALSE;
  if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(to);
  // The source is removed only after the copy has succeeded, so a failed or cancelled copy leaves
  // it in place.
  bool removed = WithDeleteShare(from, ERROR_SHARING_VIOLATION, [&]() -> bool {
    if (unlink(from.c_str()) == 0) return true;
    SetLastErrorFromErrno(errno);
    return false;
  });
  return removed ? TRUE : FALSE;
}

}  // namespace

namespace plat::files {

// Leaving out FILE_SHARE_WRITE asks that no one else write to the source while it is copied, while
// renaming and deleting it stay allowed.
std::shared_ptr<FileObject> OpenCopySource(const std::string& from) {
  OpenRequest readRequest;
  readRequest.access = GENERIC_READ;
  readRequest.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  readRequest.disposition = OPEN_EXISTING;
  return OpenFile(from, readRequest);
}

BOOL CopyFileInternal(const std::string& from, const std::string& to, LPPROGRESS_ROUTINE progress, LPVOID data,
                      LPBOOL cancel, DWORD flags) {
  if (cancel && *cancel) return Fail(ERROR_REQUEST_ABORTED, FALSE);
  auto source = OpenCopySource(from);
  if (!source) return FALSE;
  return CopyOpenedFile(std::move(source), to, progress, data, cancel, flags);
}

// Copies from an already open source, so the data, attributes, mode and times all come from one
// file even if its name changes meanwhile. The target is created first, then filled in chunks with
// progress reports, and given its times and mode last. Each exit after the target is open goes
// through `finish`.
BOOL CopyOpenedFile(std::shared_ptr<FileObject> source, const std::string& to, LPPROGRESS_ROUTINE progress,
                    LPVOID data, LPBOOL cancel, DWORD flags) {
  if (cancel && *cancel) return Fail(ERROR_REQUEST_ABORTED, FALSE);
  const FileStat srcStat = source->OpenedStat();
  const DWORD srcAttrs = AttributesOfFd(srcStat, source->Fd());
  // Negative means that no attributes were recorded for the source; nothing is then written to the
  // target at the end.
  const int64_t srcStored = StoredAttributesFd(srcStat, source->Fd());

  OpenRequest writeRequest;
  writeRequest.access = GENERIC_WRITE;
  writeRequest.share = 0;
  writeRequest.disposition = (flags & COPY_FILE_FAIL_IF_EXISTS) ? CREATE_NEW : CREATE_ALWAYS;
  // Read-only is not passed on here. It reaches the target through the permission bits set after
  // the last write.
  writeRequest.flagsAndAttributes =
      srcAttrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  auto target = OpenFile(to, writeRequest);
  if (!target) return FALSE;

  HANDLE srcHandle = nullptr, dstHandle = nullptr;
  // Handles are made only for the progress routine, which receives them as arguments. `finish`
  // closes them, so the routine must leave them open.
  if (progress) {
    srcHandle = InsertHandle(source);
    dstHandle = InsertHandle(target);
  }
  // The last error is set at the very end, after the handles and files are closed, so that closing
  // cannot overwrite it. A failed copy removes the target unless keepTarget is set.
  auto finish = [&](bool ok, DWORD error, bool keepTarget) -> BOOL {
    if (srcHandle) CloseHandle(srcHandle);
    if (dstHandle) CloseHandle(dstHandle);
    if (!ok) {
      if (!keepTarget) unlink(to.c_str());
      source.reset();
      target.reset();
      return Fail(error, FALSE);
    }
    source.reset();
    target.reset();
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
  };

  const int in = source->Fd();
  const int out = target->Fd();
  const uint64_t total = srcStat.size;
  uint64_t done = 0;
  bool quiet = progress == nullptr;
  auto report = [&](DWORD reason) -> DWORD {
    // Once the routine has returned PROGRESS_QUIET it is not called again, and the copy goes on as
    // if it answered PROGRESS_CONTINUE. The cancel flag is still looked at after every chunk.
    if (quiet) return PROGRESS_CONTINUE;
    LARGE_INTEGER size, moved;
    size.QuadPart = static_cast<LONGLONG>(total);
    moved.QuadPart = static_cast<LONGLONG>(done);
    // The file is presented as a single stream, so the stream sizes repeat the file sizes and the
    // stream number is 1.
    DWORD r = progress(size, moved, size, moved, 1, reason, srcHandle, dstHandle, data);
    if (r == PROGRESS_QUIET) quiet = true;
    return r;
  };
  auto stopped = [&](DWORD r) -> int {  // 0 go on, 1 cancel, 2 stop
    if (cancel && *cancel) return 1;
    if (r == PROGRESS_CANCEL) return 1;
    if (r == PROGRESS_STOP) return 2;
    return 0;
  };

  int s = stopped(report(CALLBACK_STREAM_SWITCH));
  // Only a stop (2) together with COPY_FILE_RESTARTABLE keeps the partial target. A cancel (1),
  // from the flag or the routine, deletes it, and the flag wins when both apply.
  if (s) return finish(false, ERROR_REQUEST_ABORTED, s == 2 && (flags & COPY_FILE_RESTARTABLE));
  constexpr size_t kChunk = 1 << 20;
  std::string buffer;
  bool useRange = true;
  // The body runs at least once, so an empty file still gets one CALLBACK_CHUNK_FINISHED report,
  // with 0 of 0 bytes. A file of 2.5 MiB takes three rounds of 1 MiB, 1 MiB and 0.5 MiB.
  do {
    // The total was fixed when the source was opened, so data appended later is not copied. `got`
    // never passes `want`, hence `done` never passes `total` and the unsigned subtraction cannot
    // wrap.
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, total - done));
    size_t got = 0;
    while (got < want) {
      ssize_t r = -1;
      if (useRange) {
        // Both calls below also take explicit offsets, so the descriptors' own positions play no
        // part. When the kernel copy is refused midway, the read and write path resumes at exactly
        // done + got.
        loff_t inOff = static_cast<loff_t>(done + got), outOff = static_cast<loff_t>(done + got);
        r = copy_file_range(in, &inOff, out, &outOff, want - got, 0);
        // These errors mean that the kernel cannot copy between this pair of files, not that the
        // data is bad. The switch is made once and holds for the rest of the copy.
        if (r < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF)) {
          useRange = false;
          continue;
        }
      } else {
        if (buffer.empty()) buffer.resize(kChunk);
        r = pread(in, buffer.data(), want - got, static_cast<off_t>(done + got));
        if (r > 0) {
          ssize_t written = 0;
          // pwrite may take fewer bytes than offered, so the rest is offered again at the moved
          // offset. Otherwise the target would have a gap, since `got` advances by all that was
          // read.
          while (written < r) {
            ssize_t w = pwrite(out, buffer.data() + written, static_cast<size_t>(r - written),
                               static_cast<off_t>(done + got + static_cast<size_t>(written)));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
              // Passes the write failure to the common check below. errno is still the one from
              // pwrite, so nothing may be called in between.
              r = -1;
              break;
            }
            written += w;
          }
        }
      }
      if (r < 0) {
        if (errno == EINTR) continue;
        return finish(false, Win32FromErrno(errno), false);
      }
      if (r == 0) break;  // the source became shorter
      got += static_cast<size_t>(r);
    }
    done += got;
    s = stopped(report(CALLBACK_CHUNK_FINISHED));
    if (s) return finish(false, ERROR_REQUEST_ABORTED, s == 2 && (flags & COPY_FILE_RESTARTABLE));
    // A short chunk means that the source ended early. The copy then counts as a success with the
    // bytes that were there, and without this exit the loop would never reach `total`.
    if (got < want) break;
  } while (done < total);

  // The times are set after the last write, because writing would move the modification time on
  // again.
  struct timespec times[2] = {srcStat.atime, srcStat.mtime};
  futimens(out, times);
  // Follows the mode the target should have by now, counting the mark once attributes are written,
  // so that fchmod is skipped when it would change nothing. Source and target both at 0644 with
  // nothing stored need no call. The mode goes last, as it may take away write permission.
  mode_t outMode = target->OpenedStat().mode & 07777;
  if (srcStored >= 0 && WriteStoredAttributesFd(out, static_cast<DWORD>(srcStored))) outMode |= kStoredMark;
  if ((srcStat.mode & 07777) != outMode) fchmod(out, srcStat.mode & 07777);
  return finish(true, 0, true);
}

}  // namespace plat::files

extern "C" BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  std::string path;
  FileStat st;
  if (!MapAndStat(lpFileName, path, st)) return FALSE;
  // A link to a folder passes this test and is unlinked by itself; a real folder must go through
  // RemoveDirectoryW.
  if (st.isDir && !st.isLink) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // unlink asks for write permission on the folder, not on the file, so without this check a
  // read-only file would be deleted.
  if (IsReadOnly(st, path.c_str())) return Fail(ERROR_ACCESS_DENIED, FALSE);
  auto remove = [&]() -> bool {
    if (unlink(path.c_str()) == 0) return true;
    SetPathError(errno, path);
    return false;
  };
  bool ok = st.isFile ? WithDeleteShare(path, ERROR_SHARING_VIOLATION, remove) : remove();
  return ok ? TRUE : FALSE;
}

extern "C" BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  // No MOVEFILE_REPLACE_EXISTING here, so an existing target makes the move fail, on the same
  // device or across devices.
  return MoveInternal(lpExistingFileName, lpNewFileName, nullptr, nullptr, MOVEFILE_COPY_ALLOWED);
}

extern "C" BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  return MoveInternal(lpExistingFileName, lpNewFileName, nullptr, nullptr, dwFlags);
}

extern "C" BOOL WINAPI MoveFileWithProgressW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                                             LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData, DWORD dwFlags) {
  return MoveInternal(lpExistingFileName, lpNewFileName, lpProgressRoutine, lpData, dwFlags);
}

extern "C" BOOL WINAPI CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                                   LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData, LPBOOL pbCancel,
                                   DWORD dwCopyFlags) {
  // The source is opened where it is found: no separate look first.
  std::string from, to;
  std::shared_ptr<FileObject> source;
  // Opening the file is itself the test of whether the path exists, and the callback keeps the
  // opened object in `source`. As this comes before the new name is mapped, a missing source is
  // reported ahead of a bad target path.
  if (!WithExistingPath(lpExistingFileName, from,
                        [&](const std::string& p) { return (source = OpenCopySource(p)) != nullptr; }))
    return FALSE;
  if (!MapFilePath(lpNewFileName, to, PathLookup::ForCreate)) return FALSE;
  return CopyOpenedFile(std::move(source), to, lpProgressRoutine, lpData, pbCancel, dwCopyFlags);
}

extern "C" BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  return CopyFileExW(lpExistingFileName, lpNewFileName, nullptr, nullptr, nullptr,
                     bFailIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}

// Puts one file in the place of another by renaming. Both must exist and neither may be a folder.
// The replaced file is either kept under the backup name or dropped by the rename that overwrites
// it.
extern "C" BOOL WINAPI ReplaceFileW(LPCWSTR lpReplacedFileName, LPCWSTR lpReplacementFileName,
                                    LPCWSTR lpBackupFileName, DWORD dwReplaceFlags, LPVOID lpExclude,
                                    LPVOID lpReserved) {
  if (lpExclude || lpReserved) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::string replaced, replacement, backup;
  if (!MapFilePath(lpReplacedFileName, replaced)) return FALSE;
  if (!MapFilePath(lpReplacementFileName, replacement)) return FALSE;
  const bool withBackup = lpBackupFileName && *lpBackupFileName;
  if (withBackup && !MapFilePath(lpBackupFileName, backup)) return FALSE;

  FileStat old, fresh;
  if (!Lstat(replaced, old)) {
    SetPathError(errno, replaced);
    return FALSE;
  }
  if (!Lstat(replacement, fresh)) {
    SetPathError(errno, replacement);
    return FALSE;
  }
  if (old.isDir || fresh.isDir) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (IsReadOnly(old, replaced.c_str())) return Fail(ERROR_ACCESS_DENIED, FALSE);

  // The replacement takes over the replaced file's attributes and permissions.
  int64_t stored = StoredAttributes(old, replaced.c_str());
  if (stored >= 0) WriteStoredAttributes(replacement.c_str(), static_cast<DWORD>(stored));
  // Done before the swap, so that the replaced name never shows the new content with the wrong
  // permissions.
  chmod(replacement.c_str(), old.mode & 07777);

  // Both files are held during the renames, and each has its own error, so the caller can tell
  // which of them was in use.
  bool ok = WithDeleteShare(replaced, ERROR_UNABLE_TO_REMOVE_REPLACED, [&]() -> bool {
    return WithDeleteShare(replacement, ERROR_UNABLE_TO_MOVE_REPLACEMENT, [&]() -> bool {
      // With a backup there are two renames, and for a moment the replaced name does not exist.
      // Without one, the second rename replaces the file in a single step. An existing file under
      // the backup name is overwritten.
      if (withBackup && rename(replaced.c_str(), backup.c_str()) != 0)
        return Fail(ERROR_UNABLE_TO_REMOVE_REPLACED, false);
      if (rename(replacement.c_str(), replaced.c_str()) != 0)
        return Fail(withBackup ? ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 : ERROR_UNABLE_TO_MOVE_REPLACEMENT, false);
      if (dwReplaceFlags & REPLACEFILE_WRITE_THROUGH) SyncFolderOf(replaced);
      return true;
    });
  });
  return ok ? TRUE : FALSE;
}

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  (void)lpSecurityAttributes;
  std::string path;
  if (!MapFilePath(lpPathName, path, PathLookup::ForCreate)) return FALSE;
  // The process's umask takes bits away from 0777. mkdir makes one level only, so a missing parent
  // gives ENOENT and is reported as ERROR_PATH_NOT_FOUND.
  if (mkdir(path.c_str(), 0777) == 0) return TRUE;
  int err = errno;
  if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS, FALSE);
  if (err == ENOENT || err == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  SetLastErrorFromErrno(err);
  return FALSE;
}

// Trailing slashes are stripped first, down to a lone "/" at most, because with a slash at the end
// lstat would follow a link to a folder and the link could not be told from the folder itself.
extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  std::string path;
  if (!MapFilePath(lpPathName, path)) return FALSE;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  FileStat st;
  if (!Lstat(path, st)) {
    SetPathError(errno, path);
    return FALSE;
  }
  if (!st.isDir) return Fail(ERROR_DIRECTORY, FALSE);
  if (st.isLink) {
    // A link to a folder goes by itself; what it points to stays.
    if (unlink(path.c_str()) == 0) return TRUE;
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (IsReadOnly(st, path.c_str())) return Fail(ERROR_ACCESS_DENIED, FALSE);
  bool ok = WithDeleteShare(path, ERROR_SHARING_VIOLATION, [&]() -> bool {
    if (rmdir(path.c_str()) == 0) return true;
    int err = errno;
    // POSIX lets rmdir report a folder that still has entries with either of these codes.
    if (err == ENOTEMPTY || err == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY, false);
    SetPathError(err, path);
    return false;
  });
  return ok ? TRUE : FALSE;
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  std::string path;
  FileStat st;
  if (!MapAndStat(lpFileName, path, st)) return INVALID_FILE_ATTRIBUTES;
  return AttributesOf(st, path.c_str());
}

extern "C" BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                            LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::string path;
  FileStat st;
  if (!MapAndStat(lpFileName, path, st)) return FALSE;
  auto* info = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  info->dwFileAttributes = AttributesOf(st, path.c_str());
  info->ftCreationTime = ToFileTime(st.btime);
  info->ftLastAccessTime = ToFileTime(st.atime);
  info->ftLastWriteTime = ToFileTime(st.mtime);
  // The 64-bit size is split into two halves: 5 GiB is 0x140000000, so the high part is 1 and the
  // low part is 0x40000000.
  info->nFileSizeHigh = static_cast<DWORD>(st.size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(st.size & 0xFFFFFFFFu);
  return TRUE;
}

// Read-only lives in the permission bits of a file, and the other attributes in a separate record
// that kStoredMark in the mode announces. A call may therefore have to change the record, the mode
// or both.
extern "C" BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  std::string path;
  FileStat st;
  if (!MapAndStat(lpFileName, path, st)) return FALSE;
  if (st.isLink) return TRUE;  // links carry no attributes of their own here
  const char* p = path.c_str();
  // What nothing ever stored reads as (a plain folder; a file with the
  // archive bit) needs no record.
  const bool marked = (st.mode & kStoredMark) != 0;
  if (st.isDir) {
    const DWORD bits = dwFileAttributes & kStoredAttributes;
    // A folder without a mark and with no bits to store is left alone, but a marked one is written
    // even with zero bits, or its old attributes would stay. Read-only is not masked out for
    // folders, as this branch does not turn it into permission bits.
    if (bits != 0 || marked) WriteStoredAttributes(p, bits);
    return TRUE;
  }
  const bool readOnly = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  const DWORD bits = dwFileAttributes & kStoredAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  mode_t mode = st.mode & 07777;
  // Setting read-only removes write permission for everyone, so 0644 becomes 0444. Clearing it
  // gives write back to the owner alone, so 0444 becomes 0644 but 0666 does not return after a
  // round trip.
  mode_t wanted = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (bits != FILE_ATTRIBUTE_ARCHIVE || marked) {
    // A user may set extended attributes only while the file is writable.
    if (!(mode & S_IWUSR) && geteuid() != 0) chmod(p, mode | S_IWUSR);
    if (WriteStoredAttributes(p, bits)) wanted |= kStoredMark;
  } else if (wanted == mode) {
    return TRUE;
  }
  // Also ends the temporary write permission given above, so this call must follow the record. It
  // runs even when the record could not be written, and then adds no mark.
  if (chmod(p, wanted) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
