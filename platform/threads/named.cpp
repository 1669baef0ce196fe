// Named events, mutexes and semaphores, shared by the processes of one
// machine folder.
//
// Each name is a small file under <machine>/objects/, mapped shared. Its
// state sits behind a process-shared robust mutex (`guard`, held briefly). A
// named mutex is also a robust pthread mutex (`own`) that the owning thread
// holds for as long as it owns the Windows mutex, so a process that dies
// holding it leaves it EOWNERDEAD and the next taker sees WAIT_ABANDONED.
// The file lists the processes holding the object; when all of them have
// gone, the object is gone too and the next creation starts it afresh, as
// when the last handle to a Windows object closes. Waits in other processes
// poll; PulseEvent reaches only waiters of the pulsing process.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "internal.h"
#include "plat/error.h"
#include "plat/machine.h"
#include "plat/shared_block.h"
#include "win/core.h"

namespace plat::threads {
namespace {

constexpr uint32_t kMagic = 0x314A424F;  // "OBJ1"
constexpr int kMaxHolders = 128;
constexpr size_t kMaxNameLength = MAX_PATH;

struct SharedBlock {
  uint32_t magic;
  uint32_t kind;
  uint32_t nameLength;
  uint32_t name[kMaxNameLength + 8];  // the name with its namespace letter
  int32_t holders[kMaxHolders];       // process ids, 0 for a free entry
  pthread_mutex_t guard;
  pthread_mutex_t own;
  uint32_t manualReset;
  uint32_t signaled;
  int32_t count;
  int32_t maximum;
  uint32_t abandoned;
};

class Guard {
 public:
  explicit Guard(SharedBlock* b) : b_(b) { plat::LockRobustMutex(&b_->guard); }
  ~Guard() { pthread_mutex_unlock(&b_->guard); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  SharedBlock* b_;
};

// The mapped file of one named object.
class Mapping {
 public:
  Mapping(int fd, SharedBlock* block, int slot, dev_t dev, ino_t ino)
      : fd_(fd), block_(block), slot_(slot), dev_(dev), ino_(ino) {}
  ~Mapping() {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (block_->holders[slot_] == getpid()) block_->holders[slot_] = 0;
    flock(fd_, LOCK_UN);
    munmap(block_, sizeof(SharedBlock));
    close(fd_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  SharedBlock* Block() const { return block_; }
  bool SameFile(const struct stat& st) const { return st.st_dev == dev_ && st.st_ino == ino_; }

 private:
  int fd_;
  SharedBlock* block_;
  int slot_;  // our entry in the holder list
  dev_t dev_;
  ino_t ino_;
};

class Named {
 public:
  virtual ~Named() = default;
  virtual const Mapping& Map() const = 0;
};

class SharedEvent : public EventBase, public Named {
 public:
  explicit SharedEvent(std::unique_ptr<Mapping> m) : map_(std::move(m)), b_(map_->Block()) {}
  const Mapping& Map() const override { return *map_; }
  bool IsShared() const override { return true; }
  bool IsSignaledFor(DWORD) const override {
    Guard g(b_);
    return b_->signaled != 0;
  }
  Take TryTake(DWORD, uint64_t ticket) override {
    {
      Guard g(b_);
      if (b_->signaled) {
        if (!b_->manualReset) b_->signaled = 0;
        return Take::Yes;
      }
    }
    return TakePulse(ticket) ? Take::Yes : Take::No;
  }
  void Untake(DWORD, Take) override {
    Guard g(b_);
    if (!b_->manualReset) b_->signaled = 1;
  }
  void Set() override {
    {
      Guard g(b_);
      b_->signaled = 1;
    }
    NotifyWaiters();
  }
  void Reset() override {
    Guard g(b_);
    b_->signaled = 0;
  }
  void Pulse() override {
    bool manual;
    {
      Guard g(b_);
      b_->signaled = 0;
      manual = b_->manualReset != 0;
    }
    {
      std::lock_guard<std::mutex> lock(WaitLock());
      ArmPulse(manual);
    }
    NotifyWaiters();
  }

 private:
  std::unique_ptr<Mapping> map_;
  SharedBlock* b_;
};

class SharedMutex : public MutexBase, public Named {
 public:
  explicit SharedMutex(std::unique_ptr<Mapping> m) : map_(std::move(m)), b_(map_->Block()) {}
  const Mapping& Map() const override { return *map_; }
  bool IsShared() const override { return true; }
  bool IsSignaledFor(DWORD threadId) const override {
    if (owner_ == threadId) return true;
    if (owner_ != 0) return false;
    int r = pthread_mutex_trylock(&b_->own);
    if (r != 0 && r != EOWNERDEAD) return false;
    if (r == EOWNERDEAD) {
      // Keep the abandonment for whoever takes it.
      pthread_mutex_consistent(&b_->own);
      Guard g(b_);
      b_->abandoned = 1;
    }
    pthread_mutex_unlock(&b_->own);
    return true;
  }
  Take TryTake(DWORD threadId, uint64_t) override {
    if (owner_ == threadId) {
      ++count_;
      return Take::Yes;
    }
    if (owner_ != 0) return Take::No;
    int r = pthread_mutex_trylock(&b_->own);
    if (r != 0 && r != EOWNERDEAD) return Take::No;
    bool abandoned = r == EOWNERDEAD;
    if (abandoned) pthread_mutex_consistent(&b_->own);
    {
      Guard g(b_);
      abandoned = abandoned || b_->abandoned;
      b_->abandoned = 0;
    }
    owner_ = threadId;
    count_ = 1;
    NoteOwned(std::static_pointer_cast<MutexBase>(shared_from_this()));
    return abandoned ? Take::Abandoned : Take::Yes;
  }
  void Untake(DWORD threadId, Take how) override {
    if (owner_ != threadId) return;
    if (--count_ == 0) Unlock(how == Take::Abandoned);
  }
  void AbandonBy(DWORD threadId) override {
    if (owner_ != threadId) return;
    count_ = 0;
    owner_ = 0;
    {
      Guard g(b_);
      b_->abandoned = 1;
    }
    pthread_mutex_unlock(&b_->own);
  }
  bool Release(DWORD threadId) override {
    {
      std::lock_guard<std::mutex> lock(WaitLock());
      if (owner_ != threadId) return Fail(ERROR_NOT_OWNER, false);
      if (--count_ != 0) return true;
      Unlock(false);
    }
    NotifyWaiters();
    return true;
  }

 private:
  void Unlock(bool abandoned) {
    owner_ = 0;
    if (abandoned) {
      Guard g(b_);
      b_->abandoned = 1;
    }
    pthread_mutex_unlock(&b_->own);
    NoteReleased(this);
  }

  std::unique_ptr<Mapping> map_;
  SharedBlock* b_;
  // Under WaitLock(): which of our threads owns it, and how often.
  DWORD owner_ = 0;
  DWORD count_ = 0;
};

class SharedSemaphore : public SemaphoreBase, public Named {
 public:
  explicit SharedSemaphore(std::unique_ptr<Mapping> m) : map_(std::move(m)), b_(map_->Block()) {}
  const Mapping& Map() const override { return *map_; }
  bool IsShared() const override { return true; }
  bool IsSignaledFor(DWORD) const override {
    Guard g(b_);
    return b_->count > 0;
  }
  Take TryTake(DWORD, uint64_t) override {
    Guard g(b_);
    if (b_->count <= 0) return Take::No;
    --b_->count;
    return Take::Yes;
  }
  void Untake(DWORD, Take) override {
    Guard g(b_);
    ++b_->count;
  }
  bool Release(LONG count, LONG* previous) override {
    {
      Guard g(b_);
      if (count > b_->maximum - b_->count) return Fail(ERROR_TOO_MANY_POSTS, false);
      if (previous) *previous = b_->count;
      b_->count += count;
    }
    NotifyWaiters();
    return true;
  }

 private:
  std::unique_ptr<Mapping> map_;
  SharedBlock* b_;
};

// The live named objects of this process by file path, so that every handle
// of one name in this process reaches one object.
struct Cache {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<SyncObject>> objects;
};
Cache& TheCache() {
  static Cache* cache = new Cache;
  return *cache;
}

bool CachedFileStillThere(const std::string& path, const std::shared_ptr<SyncObject>& object) {
  auto* named = dynamic_cast<Named*>(object.get());
  struct stat st;
  return named && stat(path.c_str(), &st) == 0 && named->Map().SameFile(st);
}

// A new machine folder has files of its own: forget the old folder's.
void ForgetOldFolder() {
  auto& cache = TheCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (auto it = cache.objects.begin(); it != cache.objects.end();) {
    auto object = it->second.lock();
    if (!object || !CachedFileStillThere(it->first, object))
      it = cache.objects.erase(it);
    else
      ++it;
  }
}

bool IsPlain(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
         c == L'-';
}

// The file name for a name: plain characters as they are, others as hex,
// so that no name can reach outside the objects folder. Names are
// case-sensitive, as Windows object names are.
std::string FileName(wchar_t ns, const std::wstring& name) {
  std::string out(1, static_cast<char>(ns));
  out += '-';
  char hex[24];
  for (wchar_t c : name) {
    if (IsPlain(c)) {
      out += static_cast<char>(c);
    } else if (static_cast<uint32_t>(c) <= 0xFFFF) {
      std::snprintf(hex, sizeof hex, "%%%04X", static_cast<unsigned>(c));
      out += hex;
    } else {
      std::snprintf(hex, sizeof hex, "+%06X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  if (out.size() <= 200) return out;
  uint64_t h = 1469598103934665603ull;  // FNV-1a; the block holds the full name
  for (wchar_t c : name) {
    h ^= static_cast<uint32_t>(c);
    h *= 1099511628211ull;
  }
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string(1, static_cast<char>(ns)) + "#" + hex;
}

std::shared_ptr<SyncObject> Wrap(NamedKind kind, std::unique_ptr<Mapping> map) {
  switch (kind) {
    case NamedKind::Event: return std::make_shared<SharedEvent>(std::move(map));
    case NamedKind::Mutex: return std::make_shared<SharedMutex>(std::move(map));
    case NamedKind::Semaphore: return std::make_shared<SharedSemaphore>(std::move(map));
  }
  return nullptr;
}

ObjectKind KindOf(NamedKind kind) {
  switch (kind) {
    case NamedKind::Event: return ObjectKind::Event;
    case NamedKind::Mutex: return ObjectKind::Mutex;
    case NamedKind::Semaphore: return ObjectKind::Semaphore;
  }
  return ObjectKind::Other;
}

std::shared_ptr<SyncObject> OpenFile(NamedKind kind, const std::string& path, const std::u32string& fullName,
                                     bool create, const NamedInit& init, bool& existed) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) {
    if (errno == ENOENT) return Fail(ERROR_FILE_NOT_FOUND, std::shared_ptr<SyncObject>());
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  auto failWith = [&](DWORD code) {
    flock(fd, LOCK_UN);
    close(fd);
    return Fail(code, std::shared_ptr<SyncObject>());
  };
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return failWith(Win32FromErrno(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return failWith(Win32FromErrno(errno));
  bool fresh = st.st_size < static_cast<off_t>(sizeof(SharedBlock));
  if (fresh && !create) return failWith(ERROR_FILE_NOT_FOUND);
  if (fresh && ftruncate(fd, sizeof(SharedBlock)) != 0) return failWith(Win32FromErrno(errno));
  void* mem = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mem == MAP_FAILED) return failWith(Win32FromErrno(errno));
  auto* b = static_cast<SharedBlock*>(mem);
  auto unmapFail = [&](DWORD code) {
    munmap(mem, sizeof(SharedBlock));
    return failWith(code);
  };

  if (!fresh && b->magic != kMagic) fresh = true;
  if (!fresh) {
    // Holders that have gone closed their handles by going.
    bool anyone = false;
    int32_t self = getpid();
    for (auto& h : b->holders) {
      if (h != self && h != 0 && !plat::ProcessAlive(h)) h = 0;
      anyone = anyone || h != 0;
    }
    fresh = !anyone;
  }
  if (fresh) {
    if (!create) return unmapFail(ERROR_FILE_NOT_FOUND);
    std::memset(b, 0, sizeof(SharedBlock));
    b->kind = static_cast<uint32_t>(kind);
    b->nameLength = static_cast<uint32_t>(fullName.size());
    for (size_t i = 0; i < fullName.size(); ++i) b->name[i] = fullName[i];
    plat::InitRobustMutex(&b->guard);
    plat::InitRobustMutex(&b->own);
    b->manualReset = init.manualReset;
    b->signaled = init.initialState;
    b->count = init.initialCount;
    b->maximum = init.maximumCount;
    b->magic = kMagic;
  } else {
    bool sameName = b->nameLength == fullName.size();
    for (size_t i = 0; sameName && i < fullName.size(); ++i) sameName = b->name[i] == fullName[i];
    // The name is taken by an object of another kind.
    if (!sameName || b->kind != static_cast<uint32_t>(kind)) return unmapFail(ERROR_INVALID_HANDLE);
  }
  int slot = 0;
  while (slot < kMaxHolders && b->holders[slot] != 0) ++slot;
  if (slot == kMaxHolders) return unmapFail(ERROR_NOT_ENOUGH_QUOTA);
  b->holders[slot] = getpid();
  flock(fd, LOCK_UN);
  existed = !fresh;
  return Wrap(kind, std::make_unique<Mapping>(fd, b, slot, st.st_dev, st.st_ino));
}

}  // namespace

std::shared_ptr<SyncObject> OpenNamed(NamedKind kind, const wchar_t* name, bool create, const NamedInit& init,
                                      bool& existed) {
  static std::once_flag once;
  std::call_once(once, [] { OnMachineReset(&ForgetOldFolder); });
  existed = false;

  std::wstring rest = name;
  wchar_t ns = L'L';
  if (rest.rfind(L"Global\\", 0) == 0) {
    ns = L'G';
    rest.erase(0, 7);
  } else if (rest.rfind(L"Local\\", 0) == 0) {
    rest.erase(0, 6);
  }
  if (rest.size() > kMaxNameLength) return Fail(ERROR_FILENAME_EXCED_RANGE, std::shared_ptr<SyncObject>());
  // Other object directories don't exist here.
  if (rest.find(L'\\') != std::wstring::npos) return Fail(ERROR_PATH_NOT_FOUND, std::shared_ptr<SyncObject>());
  std::u32string fullName(1, static_cast<char32_t>(ns));
  for (wchar_t c : rest) fullName += static_cast<char32_t>(c);

  std::string dir = MachineRoot() + "/objects";
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  std::string path = dir + "/" + FileName(ns, rest);

  auto& cache = TheCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  if (auto it = cache.objects.find(path); it != cache.objects.end()) {
    if (auto object = it->second.lock(); object && CachedFileStillThere(path, object)) {
      if (object->Kind() != KindOf(kind)) return Fail(ERROR_INVALID_HANDLE, std::shared_ptr<SyncObject>());
      existed = true;
      return object;
    }
    cache.objects.erase(it);
  }
  auto object = OpenFile(kind, path, fullName, create, init, existed);
  if (object) cache.objects[path] = object;
  return object;
}

}  // namespace plat::threads

namespace plat {

void LockRobustMutex(pthread_mutex_t* m) {
  if (pthread_mutex_lock(m) == EOWNERDEAD) pthread_mutex_consistent(m);
}

void InitRobustMutex(pthread_mutex_t* m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}

bool ProcessAlive(int32_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has closed its handles.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return true;
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* close = std::strrchr(buf, ')');
  return !(close && close[1] == ' ' && close[2] == 'Z');
}

}  // namespace plat
