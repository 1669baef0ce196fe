// Share modes enforced across processes.
//
// The opens of this machine's processes are listed in a table mapped from
// <machine>/objects/shares, behind a process-shared robust mutex: an open
// with data access (read, write or delete) checks the entries of the same
// file for a conflict and adds its own, and its close removes it. That costs
// no system call, which matters to an installer that opens thousands of
// files. An entry of a process that has gone (told by its id and start
// time) is dropped when it is met.
//
// A descriptor that outlives its process's knowledge of it (passed to a
// child, handed to a C run-time stream) can't have its entry removed at the
// right moment, so such an open holds open-file-description locks instead:
// shared (read) locks on single bytes far past any real data, at kBase + n:
//
//   0  it reads        (FILE_READ_DATA, FILE_EXECUTE)
//   1  it denies write (no FILE_SHARE_WRITE)
//   2  it denies delete (no FILE_SHARE_DELETE)
//   3  it denies read  (no FILE_SHARE_READ)
//   4  it writes       (FILE_WRITE_DATA, FILE_APPEND_DATA)
//   5  it deletes      (DELETE)
//
// Such locks belong to the description, pass to children with it and go
// away when its last descriptor closes. The file then carries a marker
// entry in the table, and every open of a marked file also asks F_OFD_GETLK
// whether another description holds a byte that would conflict (a write
// lock conflicts with any read lock); a marker whose locks have all gone is
// dropped. When a file's bucket of the table is full, the open takes locks
// and the table notes that every open must ask from then on.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "internal.h"
#include "plat/machine.h"
#include "plat/shared_block.h"

namespace plat::files {

struct ShareEntry {
  uint64_t dev;
  uint64_t ino;
  uint64_t id;       // unique within its process
  uint64_t started;  // its process's start time, against reused ids
  int32_t pid;
  uint32_t bits;     // 0: a free slot
};

namespace {

constexpr off_t kBase = static_cast<off_t>(1) << 62;
enum Byte { kRead = 0, kDenyWrite = 1, kDenyDelete = 2, kDenyRead = 3, kWrite = 4, kDelete = 5, kCount = 6 };
constexpr Byte kOpposite[kCount] = {kDenyRead, kWrite, kDelete, kRead, kDenyWrite, kDenyDelete};
// An entry's bits are those bytes; a marker stands for locks on the file.
constexpr uint32_t kMarker = 1u << 8;

constexpr uint32_t kMagic = 0x31524853;  // "SHR1"
constexpr size_t kBuckets = 4096, kSlots = 16;


struct Table {
  uint32_t magic;
  uint32_t overflowed;  // some open found its bucket full: everyone asks for locks
  pthread_mutex_t guard;
  ShareEntry entries[kBuckets][kSlots];
};

uint64_t StartTimeOf(int32_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The 22nd field; the name in parentheses may hold spaces.
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  for (int field = 2; field < 22 && p; ++field) p = std::strchr(p + 1, ' ');
  return p ? std::strtoull(p + 1, nullptr, 10) : 0;
}

struct Self {
  int32_t pid = 0;
  uint64_t started = 0;
};

Self g_self;

void ResetSelf() { g_self = {}; }

const Self& CurrentProcess() {
  // Once a process (getpid is a system call); a forked child starts again.
  static const bool once = [] { return pthread_atfork(nullptr, nullptr, ResetSelf) == 0; }();
  (void)once;
  if (g_self.pid == 0) {
    const int32_t pid = getpid();
    g_self = {pid, StartTimeOf(pid)};
  }
  return g_self;
}

bool EntryLive(const ShareEntry& e) {
  const Self& self = CurrentProcess();
  if (e.pid == self.pid) return e.started == self.started;
  return ProcessAlive(e.pid) && StartTimeOf(e.pid) == e.started;
}

bool Conflict(const bool mine[kCount], uint32_t theirs) {
  for (int b = 0; b < kCount; ++b)
    if (mine[b] && (theirs & (1u << kOpposite[b]))) return true;
  return false;
}

bool HeldByOthers(int fd, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Another description's locks conflict; `anyHeld` tells whether it holds any.
bool LocksConflict(int fd, const bool mine[kCount], bool& anyHeld) {
  anyHeld = HeldByOthers(fd, 0, kCount);
  if (!anyHeld) return false;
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
      // only writable by us); such opens go unchecked by others.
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

void BitsOf(uint32_t bits, bool mine[kCount]) {
  for (int b = 0; b < kCount; ++b) mine[b] = (bits & (1u << b)) != 0;
}

}  // namespace

// The mapped table of one machine folder.
class ShareTable {
 public:
  ShareTable(Table* t, std::string root) : t_(t), root_(std::move(root)) {}
  ~ShareTable() { munmap(t_, sizeof(Table)); }
  ShareTable(const ShareTable&) = delete;
  ShareTable& operator=(const ShareTable&) = delete;
  Table* Get() const { return t_; }
  const std::string& Root() const { return root_; }

 private:
  Table* t_;
  std::string root_;
};

namespace {

std::shared_ptr<ShareTable> MapTable(const std::string& root) {
  const std::string dir = root + "/objects";
  mkdir(dir.c_str(), 0777);
  int fd = open((dir + "/shares").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return nullptr;
    }
  }
  struct stat st;
  void* mem = MAP_FAILED;
  if (fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(sizeof(Table)) || ftruncate(fd, sizeof(Table)) == 0))
    mem = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  std::shared_ptr<ShareTable> table;
  if (mem != MAP_FAILED) {
    auto* t = static_cast<Table*>(mem);
    // A new file is all zeros: the entries are free already.
    if (t->magic != kMagic) {
      InitRobustMutex(&t->guard);
      t->overflowed = 0;
      t->magic = kMagic;
    }
    table = std::make_shared<ShareTable>(t, root);
  }
  flock(fd, LOCK_UN);
  close(fd);
  return table;
}

// The table of the current machine folder (tests change it), or null where
// it can't be made: opens then take locks, as checked by every other open.
std::shared_ptr<ShareTable> CurrentTable() {
  static std::mutex lock;
  static std::shared_ptr<ShareTable> current;
  static std::string failedRoot;
  const std::string& root = MachineRoot();
  std::lock_guard<std::mutex> guard(lock);
  if (current && current->Root() == root) return current;
  if (!current && failedRoot == root) return nullptr;
  current = MapTable(root);
  failedRoot = current ? std::string() : root;
  return current;
}

class TableLock {
 public:
  explicit TableLock(Table* t) : t_(t) { LockRobustMutex(&t_->guard); }
  ~TableLock() { pthread_mutex_unlock(&t_->guard); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  Table* t_;
};

size_t BucketOf(dev_t dev, ino_t ino) {
  uint64_t h = static_cast<uint64_t>(ino) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(dev) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h >> 52) % kBuckets;
}

std::atomic<uint64_t> g_nextId{1};

// Checks one file's entries under the table lock; drops those of processes
// that have gone. `marked` tells whether the file carries a marker.
bool TableConflicts(ShareEntry* bucket, dev_t dev, ino_t ino, const bool mine[kCount], bool& marked, ShareEntry*& markerSlot) {
  marked = false;
  markerSlot = nullptr;
  for (size_t s = 0; s < kSlots; ++s) {
    ShareEntry& e = bucket[s];
    if (!e.bits || e.dev != dev || e.ino != ino) continue;
    if (e.bits & kMarker) {
      marked = true;
      markerSlot = &e;
      continue;
    }
    if (!Conflict(mine, e.bits)) continue;
    if (EntryLive(e)) return true;
    e = ShareEntry{};
  }
  return false;
}

ShareEntry* FreeSlot(ShareEntry* bucket) {
  for (size_t s = 0; s < kSlots; ++s)
    if (!bucket[s].bits) return &bucket[s];
  // Full: make room from processes that have gone.
  ShareEntry* free = nullptr;
  for (size_t s = 0; s < kSlots; ++s) {
    ShareEntry& e = bucket[s];
    if (!(e.bits & kMarker) && !EntryLive(e)) {
      e = ShareEntry{};
      if (!free) free = &e;
    }
  }
  return free;
}

}  // namespace

ShareTicket::~ShareTicket() { Release(); }

ShareTicket& ShareTicket::operator=(ShareTicket&& other) noexcept {
  if (this != &other) {
    Release();
    table_ = std::move(other.table_);
    slot_ = std::exchange(other.slot_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void ShareTicket::Release() {
  if (!table_) return;
  Table* t = table_->Get();
  {
    TableLock guard(t);
    if (slot_->id == id_ && slot_->pid == CurrentProcess().pid) *slot_ = ShareEntry{};
  }
  table_.reset();
  slot_ = nullptr;
}

ShareResult AcquireShare(int fd, const FileStat& st, DWORD access, DWORD share, bool lasting, ShareTicket& ticket) {
  bool mine[kCount] = {};
  mine[kRead] = (access & (FILE_READ_DATA | FILE_EXECUTE)) != 0;
  mine[kWrite] = (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  mine[kDelete] = (access & DELETE) != 0;
  // Opens for attributes only neither check nor restrict others, as on Windows.
  if (!mine[kRead] && !mine[kWrite] && !mine[kDelete]) return ShareResult::Ok;
  mine[kDenyRead] = !(share & FILE_SHARE_READ);
  mine[kDenyWrite] = !(share & FILE_SHARE_WRITE);
  mine[kDenyDelete] = !(share & FILE_SHARE_DELETE);
  uint32_t bits = 0;
  for (int b = 0; b < kCount; ++b)
    if (mine[b]) bits |= 1u << b;

  auto table = CurrentTable();
  if (!table) {
    // No table: locks only, checked against each other.
    if (SetLocks(fd, mine) == ShareResult::Conflict) return ShareResult::Conflict;
    bool any;
    if (LocksConflict(fd, mine, any)) {
      ClearLocks(fd);
      return ShareResult::Conflict;
    }
    return ShareResult::Ok;
  }
  Table* t = table->Get();
  TableLock guard(t);
  ShareEntry* bucket = t->entries[BucketOf(st.dev, st.ino)];
  bool marked;
  ShareEntry* marker;
  if (TableConflicts(bucket, st.dev, st.ino, mine, marked, marker)) return ShareResult::Conflict;
  if (marked || t->overflowed) {
    bool anyHeld;
    if (LocksConflict(fd, mine, anyHeld)) return ShareResult::Conflict;
    if (!anyHeld && marker) *marker = ShareEntry{};  // its locks have all gone
  }
  ShareEntry* slot = lasting ? nullptr : FreeSlot(bucket);
  if (slot) {
    *slot = ShareEntry{static_cast<uint64_t>(st.dev), static_cast<uint64_t>(st.ino), g_nextId.fetch_add(1),
                  CurrentProcess().started, CurrentProcess().pid, bits};
    ticket.table_ = std::move(table);
    ticket.slot_ = slot;
    ticket.id_ = slot->id;
    return ShareResult::Ok;
  }
  // Locks, with a marker that makes every later open of the file ask.
  if (!(marked && marker->bits)) {
    if (ShareEntry* m = FreeSlot(bucket))
      *m = ShareEntry{static_cast<uint64_t>(st.dev), static_cast<uint64_t>(st.ino), 0, 0, 0, kMarker};
    else
      t->overflowed = 1;
  }
  return SetLocks(fd, mine);
}

void ShareTicket::MakeLasting(int fd) {
  if (!table_) return;
  Table* t = table_->Get();
  {
    TableLock guard(t);
    if (slot_->id == id_ && slot_->pid == CurrentProcess().pid) {
      bool mine[kCount];
      BitsOf(slot_->bits, mine);
      const ShareEntry held = *slot_;
      // The locks first: the entry goes only once they stand for it.
      SetLocks(fd, mine);
      *slot_ = ShareEntry{held.dev, held.ino, 0, 0, 0, kMarker};
      ShareEntry* bucket = t->entries[BucketOf(held.dev, held.ino)];
      for (size_t s = 0; s < kSlots; ++s) {
        ShareEntry& e = bucket[s];
        if (&e != slot_ && (e.bits & kMarker) && e.dev == held.dev && e.ino == held.ino) {
          *slot_ = ShareEntry{};  // one marker a file
          break;
        }
      }
    }
  }
  table_.reset();
  slot_ = nullptr;
}

int OpenForShareCheck(const std::string& linuxPath) {
  return open(linuxPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace plat::files
