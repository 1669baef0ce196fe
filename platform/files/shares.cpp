// Share modes enforced across processes.
//
// The opens of this machine's processes are listed in a table mapped from
// <machine>/objects/shares, behind a lock word: an open with data access
// (read, write or delete) checks the entries of the same file for a
// conflict and adds its own, and its close removes it. That costs no system
// call, which matters to an installer that opens thousands of files. An
// entry of a process that has gone (told by its id and start time) is
// dropped when it is met, and so is the table's lock when a process died
// holding it.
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
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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
  uint32_t bits;  // 0: a free slot
};

namespace {

constexpr off_t kBase = static_cast<off_t>(1) << 62;
enum Byte { kRead = 0, kDenyWrite = 1, kDenyDelete = 2, kDenyRead = 3, kWrite = 4, kDelete = 5, kCount = 6 };
constexpr Byte kOpposite[kCount] = {kDenyRead, kWrite, kDelete, kRead, kDenyWrite, kDenyDelete};
// An entry's bits are those bytes; a marker stands for locks on the file.
constexpr uint32_t kMarker = 1u << 8;

constexpr uint32_t kMagic = 0x32524853;  // "SHR2"
// Small enough that the tags of a busy machine stay in the cache.
constexpr size_t kBuckets = 1024, kSlots = 16;

static_assert(std::atomic<int32_t>::is_always_lock_free, "the lock word is shared between processes");

struct Table {
  uint32_t magic;
  uint32_t overflowed;         // some open found its bucket full: everyone asks for locks
  std::atomic<int32_t> guard;  // the process id of its holder, 0 when free
  // A bucket's tags (a hash of each entry's file, 0 where free) fill one
  // cache line, so that an open reads only the entries of its own file.
  alignas(64) uint32_t tags[kBuckets][kSlots];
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

std::atomic<int32_t> g_pid{0};
Self g_self;  // read and written under the table's lock

void ForgetPid() { g_pid.store(0, std::memory_order_relaxed); }

// getpid is a system call: asked once a process (a forked child asks again).
int32_t CachedPid() {
  static const bool once = [] { return pthread_atfork(nullptr, nullptr, ForgetPid) == 0; }();
  (void)once;
  int32_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

const Self& CurrentProcess() {
  const int32_t pid = CachedPid();
  if (g_self.pid != pid) g_self = {pid, StartTimeOf(pid)};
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
      t->guard.store(0);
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

// The table's lock: held for a few loads and stores, so a taker spins,
// yielding while the holder runs, and takes it from a holder that died.
class TableLock {
 public:
  explicit TableLock(Table* t) : t_(t) {
    const int32_t self = CachedPid();
    for (unsigned spins = 0;; ++spins) {
      int32_t holder = 0;
      if (t_->guard.compare_exchange_weak(holder, self, std::memory_order_acquire, std::memory_order_relaxed)) return;
      if (spins < 64) continue;
      if (spins % 256 == 0 && holder != 0 && holder != self && !ProcessAlive(holder))
        t_->guard.compare_exchange_strong(holder, 0, std::memory_order_relaxed);
      sched_yield();
    }
  }
  ~TableLock() { t_->guard.store(0, std::memory_order_release); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  Table* t_;
};

uint64_t HashOf(uint64_t dev, uint64_t ino) { return ino * 0x9E3779B97F4A7C15ull ^ dev * 0xC2B2AE3D27D4EB4Full; }

// A file's place in the table: its bucket and the tag of its entries.
struct Place {
  size_t bucket;
  uint32_t tag;
};

Place PlaceOf(uint64_t dev, uint64_t ino) {
  const uint64_t h = HashOf(dev, ino);
  return {static_cast<size_t>(h >> 52) % kBuckets, static_cast<uint32_t>(h) | 1u};
}

void Put(Table* t, const Place& p, size_t s, const ShareEntry& e) {
  t->entries[p.bucket][s] = e;
  t->tags[p.bucket][s] = p.tag;
}

void Clear(Table* t, size_t bucket, size_t s) {
  t->tags[bucket][s] = 0;
  t->entries[bucket][s] = ShareEntry{};
}

void Clear(Table* t, ShareEntry* e) {
  const size_t index = static_cast<size_t>(e - &t->entries[0][0]);
  Clear(t, index / kSlots, index % kSlots);
}

std::atomic<uint64_t> g_nextId{1};

// Checks one file's entries under the table lock; drops those of processes
// that have gone. `marker` is the file's marker entry, if any.
bool TableConflicts(Table* t, const Place& p, uint64_t dev, uint64_t ino, const bool mine[kCount],
                    ShareEntry*& marker) {
  marker = nullptr;
  for (size_t s = 0; s < kSlots; ++s) {
    if (t->tags[p.bucket][s] != p.tag) continue;
    ShareEntry& e = t->entries[p.bucket][s];
    if (e.dev != dev || e.ino != ino) continue;
    if (e.bits & kMarker) {
      marker = &e;
      continue;
    }
    if (!Conflict(mine, e.bits)) continue;
    if (EntryLive(e)) return true;
    Clear(t, p.bucket, s);
  }
  return false;
}

// A free slot of the bucket, or kSlots.
size_t FreeSlot(Table* t, size_t bucket) {
  for (size_t s = 0; s < kSlots; ++s)
    if (!t->tags[bucket][s]) return s;
  // Full: make room from processes that have gone.
  size_t free = kSlots;
  for (size_t s = 0; s < kSlots; ++s) {
    const ShareEntry& e = t->entries[bucket][s];
    if (!(e.bits & kMarker) && !EntryLive(e)) {
      Clear(t, bucket, s);
      if (free == kSlots) free = s;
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
    if (slot_->id == id_ && slot_->pid == CurrentProcess().pid) Clear(t, slot_);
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
  const uint64_t dev = st.dev, ino = st.ino;
  const Place place = PlaceOf(dev, ino);
  ShareEntry* marker;
  if (TableConflicts(t, place, dev, ino, mine, marker)) return ShareResult::Conflict;
  if (marker || t->overflowed) {
    bool anyHeld;
    if (LocksConflict(fd, mine, anyHeld)) return ShareResult::Conflict;
    if (!anyHeld && marker) {  // its locks have all gone
      Clear(t, marker);
      marker = nullptr;
    }
  }
  const size_t slot = lasting ? kSlots : FreeSlot(t, place.bucket);
  if (slot < kSlots) {
    const Self& self = CurrentProcess();
    Put(t, place, slot, ShareEntry{dev, ino, g_nextId.fetch_add(1), self.started, self.pid, bits});
    ticket.table_ = std::move(table);
    ticket.slot_ = &t->entries[place.bucket][slot];
    ticket.id_ = ticket.slot_->id;
    return ShareResult::Ok;
  }
  // Locks, with a marker that makes every later open of the file ask.
  if (!marker) {
    const size_t m = FreeSlot(t, place.bucket);
    if (m < kSlots)
      Put(t, place, m, ShareEntry{dev, ino, 0, 0, 0, kMarker});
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
      const uint64_t dev = slot_->dev, ino = slot_->ino;
      // The locks first: the entry goes only once they stand for it.
      SetLocks(fd, mine);
      ShareEntry* marker = nullptr;
      const bool none[kCount] = {};
      TableConflicts(t, PlaceOf(dev, ino), dev, ino, none, marker);
      if (marker) {
        Clear(t, slot_);  // one marker a file
      } else {
        *slot_ = ShareEntry{dev, ino, 0, 0, 0, kMarker};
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
