// VirtualQuery over /proc/self/maps: enough to find the allocation base of
// an address and to walk the address space region by region.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "plat/error.h"
#include "win/core.h"
#include "win/module.h"

namespace {

struct Mapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  DWORD protect = PAGE_NOACCESS;
  bool file = false;
};

// The top of the user address space on x86-64.
constexpr uintptr_t kUserTop = uintptr_t{1} << 47;

DWORD ProtectFrom(const std::string& perms) {
  bool r = perms.size() > 0 && perms[0] == 'r';
  bool w = perms.size() > 1 && perms[1] == 'w';
  bool x = perms.size() > 2 && perms[2] == 'x';
  if (x) return w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
  if (w) return PAGE_READWRITE;
  return r ? PAGE_READONLY : PAGE_NOACCESS;
}

std::vector<Mapping> ReadMaps() {
  std::vector<Mapping> maps;
  std::ifstream in("/proc/self/maps");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    fields >> range >> perms >> offset >> dev >> inode;
    std::getline(fields >> std::ws, path);
    Mapping m;
    if (std::sscanf(range.c_str(), "%zx-%zx", &m.start, &m.end) != 2 || m.start >= kUserTop) continue;
    m.protect = ProtectFrom(perms);
    m.file = !path.empty() && path[0] == '/';
    maps.push_back(m);
  }
  return maps;
}

}  // namespace

extern "C" SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
  if (!buffer) return plat::Fail<SIZE_T>(ERROR_NOACCESS, 0);
  if (length < sizeof(MEMORY_BASIC_INFORMATION)) return plat::Fail<SIZE_T>(ERROR_BAD_LENGTH, 0);
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t addr = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  if (addr >= kUserTop) return plat::Fail<SIZE_T>(ERROR_INVALID_PARAMETER, 0);

  // Modules are one allocation each, whatever their segments.
  uintptr_t moduleBase = 0;
  size_t moduleSize = 0;
  for (const auto& obj : plat::mod::ListElfObjects()) {
    if (addr >= obj.base && addr < obj.base + obj.size) {
      moduleBase = obj.base;
      moduleSize = obj.size;
      break;
    }
  }
  std::vector<Mapping> maps = ReadMaps();
  MEMORY_BASIC_INFORMATION info{};
  info.BaseAddress = reinterpret_cast<PVOID>(addr);
  size_t i = 0;
  while (i < maps.size() && maps[i].end <= addr) ++i;
  if (i == maps.size() || maps[i].start > addr) {
    uintptr_t next = i == maps.size() ? kUserTop : maps[i].start;
    info.RegionSize = next - addr;
    info.State = MEM_FREE;
    info.Protect = PAGE_NOACCESS;
  } else {
    const Mapping& m = maps[i];
    uintptr_t end = m.end;
    // Adjacent mappings with the same attributes make one region.
    for (size_t j = i + 1; j < maps.size() && maps[j].start == end && maps[j].protect == m.protect &&
                           maps[j].file == m.file;
         ++j) {
      if (moduleBase && maps[j].start >= moduleBase + moduleSize) break;
      if (!moduleBase && maps[j].file) break;
      end = maps[j].end;
    }
    if (moduleBase) end = std::min<uintptr_t>(end, moduleBase + ((moduleSize + page - 1) & ~(page - 1)));
    info.AllocationBase = reinterpret_cast<PVOID>(moduleBase ? moduleBase : m.start);
    info.RegionSize = end - addr;
    if (m.protect == PAGE_NOACCESS && !m.file) {
      // Reserved address space, such as guard areas.
      info.State = MEM_RESERVE;
      info.Protect = 0;
    } else {
      info.State = MEM_COMMIT;
      info.Protect = m.protect;
    }
    info.AllocationProtect = moduleBase ? PAGE_EXECUTE_WRITECOPY : (m.protect == PAGE_NOACCESS ? PAGE_NOACCESS : m.protect);
    info.Type = moduleBase ? MEM_IMAGE : (m.file ? MEM_MAPPED : MEM_PRIVATE);
  }
  *buffer = info;
  return sizeof(MEMORY_BASIC_INFORMATION);
}
