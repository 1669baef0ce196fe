// Shared parts of the files area: path mapping, attributes, times and
// the cross-process share locks.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "plat/handles.h"
#include "win/core.h"
#include "win/file.h"

namespace plat::files {

// Maps a Windows path for a file function; sets the last error on failure
// (null: ERROR_INVALID_PARAMETER, empty: ERROR_PATH_NOT_FOUND). Under
// 64-bit Windows, <windows>\Sysnative is the real System32.
// How the names of a path are looked up (see plat/pathmap.h).
enum class PathLookup { Resolve, AsWritten, ForCreate };
bool MapFilePath(LPCWSTR path, std::string& linuxPath, PathLookup lookup = PathLookup::Resolve);
// Like MapFilePath, and also gives the full Windows form.
bool MapFilePathFull(LPCWSTR path, std::string& linuxPath, std::wstring& fullPath,
                     PathLookup lookup = PathLookup::Resolve);
// For what must exist: attempt on the path as written, which is where it
// usually is, and only when that finds nothing again on the path looked up
// without regard to case. attempt sets the last error when it fails.
bool WithExistingPath(LPCWSTR path, std::string& linuxPath, const std::function<bool(const std::string&)>& attempt);

// The last error for a path that was not there: ERROR_FILE_NOT_FOUND when
// its folder exists, else ERROR_PATH_NOT_FOUND. Returns the code.
DWORD SetNotFoundError(const std::string& linuxPath);
// The last error for a failed call on a path, from errno (ENOENT and
// ENOTDIR become 2 or 3 as above).
DWORD SetPathError(int err, const std::string& linuxPath);

// Attributes. READONLY is the absence of the owner write bit on files; on
// folders (whose write bit would stop a non-root user from creating files
// in them) it lives in the extended attribute with HIDDEN, SYSTEM, ARCHIVE
// and NOT_CONTENT_INDEXED.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY;
// An entry whose attributes were ever stored carries this mode bit (which
// means nothing on files, and on folders only limits deletion by other
// users), so that a plain stat tells which entries need the extended
// attribute read: most never do.
constexpr mode_t kStoredMark = S_ISVTX;
// The stored bits of a path (no symlink following), or -1 when none are stored.
int64_t ReadStoredAttributes(const char* path);
int64_t ReadStoredAttributesFd(int fd);
// Stores the bits and sets the mark; false (and nothing done) where the file
// system has no extended attributes, which callers ignore.
bool WriteStoredAttributes(const char* path, DWORD bits);
bool WriteStoredAttributesFd(int fd, DWORD bits);

struct FileStat {
  bool isDir = false;
  bool isLink = false;  // the entry itself is a symbolic link
  bool isFile = false;
  mode_t mode = 0;
  uint64_t size = 0;
  struct timespec btime {};
  struct timespec atime {};
  struct timespec mtime {};
  dev_t dev = 0;
  ino_t ino = 0;
  nlink_t nlink = 0;
};
// Reads an entry without following a final symlink (but notes whether it
// points to a folder). Returns false with errno set.
bool StatEntry(int dirFd, const char* name, FileStat& out);
bool StatFd(int fd, FileStat& out);
// The stored bits of an entry already stat'ed: read only where it is marked.
int64_t StoredAttributes(const FileStat& st, const char* path);
int64_t StoredAttributesFd(const FileStat& st, int fd);
// Windows attributes of an entry; path is where its extended attribute is read.
DWORD AttributesOf(const FileStat& st, const char* path);
DWORD AttributesOfFd(const FileStat& st, int fd);

bool IsReadOnly(const FileStat& st, const char* path);

FILETIME ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(const FILETIME& ft);

// Share modes across processes (see shares.cpp for the table and locks).
enum class ShareResult { Ok, Conflict, Unsupported };
class ShareTable;
struct ShareEntry;
// A handle's entry in the machine's table of opens, removed when it goes.
class ShareTicket {
 public:
  ShareTicket() = default;
  ~ShareTicket();
  ShareTicket(const ShareTicket&) = delete;
  ShareTicket& operator=(const ShareTicket&) = delete;
  ShareTicket& operator=(ShareTicket&& other) noexcept;
  void Release();
  // Turns the entry into locks on the descriptor, for one that leaves the
  // process's keeping (passed to a child, handed to a C run-time stream).
  void MakeLasting(int fd);

 private:
  friend ShareResult AcquireShare(int, const FileStat&, DWORD, DWORD, bool, ShareTicket&);
  std::shared_ptr<ShareTable> table_;
  ShareEntry* slot_ = nullptr;
  uint64_t id_ = 0;
};
// Checks the handle's access and share mode against every other open of the
// file (st: its device and inode) and, when they agree, records it: in the
// ticket, or with locks on fd where `lasting`. access holds the "data" bits
// (FILE_READ_DATA / FILE_EXECUTE, FILE_WRITE_DATA / FILE_APPEND_DATA,
// DELETE); share is FILE_SHARE_*.
ShareResult AcquireShare(int fd, const FileStat& st, DWORD access, DWORD share, bool lasting, ShareTicket& ticket);
// Opens a path to take DELETE access before deleting or renaming it: -1
// when it can't be opened (sharing is then not checked).
int OpenForShareCheck(const std::string& linuxPath);

// A file or folder opened by CreateFileW.
class FileObject : public FdObject {
 public:
  FileObject(int fd, DWORD access, bool isDir) : fd_(fd), access_(access), isDir_(isDir) {}
  ~FileObject() override;
  ObjectKind Kind() const override { return ObjectKind::File; }
  int Fd() const override { return fd_; }
  DWORD Access() const { return access_; }
  bool IsDir() const { return isDir_; }
  void SetDeleteOnClose(std::string path, dev_t dev, ino_t ino);
  // The entry as it was when opened (with the mode bits the open set).
  const FileStat& OpenedStat() const { return opened_; }
  void SetOpenedStat(const FileStat& st) { opened_ = st; }
  // Hands the descriptor to a C run-time stream, which closes it.
  int ReleaseFd();
  ShareTicket& Share() { return share_; }
  void BeforeSharing() override { share_.MakeLasting(fd_); }

 private:
  int fd_;
  DWORD access_;
  bool isDir_;
  FileStat opened_;
  bool deleteOnClose_ = false;
  std::string deletePath_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  ShareTicket share_;
};

struct OpenRequest {
  DWORD access = 0;  // as given (generic rights are mapped inside)
  DWORD share = 0;
  DWORD disposition = 0;
  DWORD flagsAndAttributes = 0;
  bool append = false;  // the C run-time's "a" modes
  bool lasting = false;  // share locks on the descriptor (see AcquireShare)
};
// The body of CreateFileW on a mapped path; sets the last error as
// CreateFileW does (0 or ERROR_ALREADY_EXISTS on success).
std::shared_ptr<FileObject> OpenFile(const std::string& linuxPath, const OpenRequest& request);

// The copy engine of CopyFileExW, also used by moves across devices.
BOOL CopyFileInternal(const std::string& from, const std::string& to, LPPROGRESS_ROUTINE progress, LPVOID data,
                      LPBOOL cancel, DWORD flags);
// The copy of a source already open (as OpenCopySource opens it).
std::shared_ptr<FileObject> OpenCopySource(const std::string& from);
BOOL CopyOpenedFile(std::shared_ptr<FileObject> source, const std::string& to, LPPROGRESS_ROUTINE progress,
                    LPVOID data, LPBOOL cancel, DWORD flags);

// The Windows folder, "C:\Windows".
const std::wstring& WindowsDirectory();
// Upper-casing for case-insensitive comparisons.
wchar_t UpperChar(wchar_t c);

}  // namespace plat::files
