// Local and global memory blocks. Every block is fixed: the handle is the
// pointer, and locking returns it. Live blocks are tracked so that a bad
// handle fails with ERROR_INVALID_HANDLE instead of corrupting the heap.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "plat/error.h"
#include "win/core.h"
#include "win/resource.h"

namespace {

struct Block {
  size_t size;
  unsigned locks;
};

std::mutex g_lock;
std::unordered_map<void*, Block>& Blocks() {
  static auto* m = new std::unordered_map<void*, Block>;
  return *m;
}

void* Allocate(UINT flags, SIZE_T bytes) {
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) return plat::Fail<void*>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  std::lock_guard<std::mutex> guard(g_lock);
  Blocks()[p] = Block{bytes, 0};
  return p;
}

void* Reallocate(void* mem, SIZE_T bytes, UINT flags) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(mem);
  if (it == Blocks().end()) return plat::Fail<void*>(ERROR_INVALID_HANDLE, nullptr);
  size_t old = it->second.size;
  void* p = std::realloc(mem, bytes ? bytes : 1);
  if (!p) return plat::Fail<void*>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  Blocks().erase(it);
  if ((flags & LMEM_ZEROINIT) && bytes > old) std::memset(static_cast<char*>(p) + old, 0, bytes - old);
  Blocks()[p] = Block{bytes, 0};
  return p;
}

// Null on success, the handle on failure (the Win32 convention).
void* Release(void* mem) {
  if (!mem) return nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Blocks().find(mem);
    if (it == Blocks().end()) return plat::Fail<void*>(ERROR_INVALID_HANDLE, mem);
    Blocks().erase(it);
  }
  std::free(mem);
  return nullptr;
}

void* Lock(void* mem) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(mem);
  if (it == Blocks().end()) return plat::Fail<void*>(ERROR_INVALID_HANDLE, nullptr);
  ++it->second.locks;
  return mem;
}

BOOL Unlock(void* mem) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(mem);
  if (it == Blocks().end()) return plat::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (it->second.locks == 0) return plat::Fail(ERROR_NOT_LOCKED, FALSE);
  --it->second.locks;
  if (it->second.locks == 0) return plat::Fail(NO_ERROR, FALSE);
  return TRUE;
}

SIZE_T Size(void* mem) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Blocks().find(mem);
  if (it == Blocks().end()) return plat::Fail<SIZE_T>(ERROR_INVALID_HANDLE, 0);
  return it->second.size;
}

}  // namespace

extern "C" {
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) { return Allocate(flags, bytes); }
HLOCAL WINAPI LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return Reallocate(mem, bytes, flags); }
HLOCAL WINAPI LocalFree(HLOCAL mem) { return Release(mem); }
LPVOID WINAPI LocalLock(HLOCAL mem) { return Lock(mem); }
BOOL WINAPI LocalUnlock(HLOCAL mem) { return Unlock(mem); }
SIZE_T WINAPI LocalSize(HLOCAL mem) { return Size(mem); }
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) { return Allocate(flags, bytes); }
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) { return Reallocate(mem, bytes, flags); }
HGLOBAL WINAPI GlobalFree(HGLOBAL mem) { return Release(mem); }
LPVOID WINAPI GlobalLock(HGLOBAL mem) { return Lock(mem); }
BOOL WINAPI GlobalUnlock(HGLOBAL mem) { return Unlock(mem); }
SIZE_T WINAPI GlobalSize(HGLOBAL mem) { return Size(mem); }
}
