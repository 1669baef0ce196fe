// Fuzzes extraction through FDI: the input is a cabinet held in memory.
// Every cabinet name opens the same bytes, so continuation cabinets chain
// into the input again and the set code runs too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "win/fdi.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
std::map<INT_PTR, size_t> g_open;  // cabinet handles and their positions
INT_PTR g_next = 1;
int g_targets = 0;

FNALLOC(Alloc) { return std::malloc(cb); }
FNFREE(Free) { std::free(pv); }
FNOPEN(Open) {
  INT_PTR h = g_next++;
  g_open[h] = 0;
  return h;
}
FNREAD(Read) {
  auto it = g_open.find(hf);
  if (it == g_open.end()) return static_cast<UINT>(-1);
  size_t n = it->second >= g_size ? 0 : std::min<size_t>(cb, g_size - it->second);
  std::memcpy(pv, g_data + it->second, n);
  it->second += n;
  return static_cast<UINT>(n);
}
FNWRITE(Write) { return hf == -2 ? cb : static_cast<UINT>(-1); }
FNCLOSE(Close) {
  if (hf == -2) {
    --g_targets;
    return 0;
  }
  return g_open.erase(hf) ? 0 : -1;
}
FNSEEK(Seek) {
  auto it = g_open.find(hf);
  if (it == g_open.end()) return -1;
  long base = seektype == 0 ? 0 : seektype == 1 ? static_cast<long>(it->second) : static_cast<long>(g_size);
  long to = base + dist;
  if (to < 0) return -1;
  it->second = static_cast<size_t>(to);
  return to;
}
FNFDINOTIFY(Notify) {
  switch (fdint) {
    case fdintCOPY_FILE:
      ++g_targets;
      return -2;  // every member is written to the sink
    case fdintCLOSE_FILE_INFO:
      --g_targets;
      return TRUE;
    default:
      return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  ERF erf{};
  HFDI hfdi = FDICreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf);
  if (!hfdi) abort();
  INT_PTR h = Open(nullptr, 0, 0);
  FDICABINETINFO info;
  FDIIsCabinet(hfdi, h, &info);
  Close(h);
  FDICopy(hfdi, const_cast<char*>("in.cab"), const_cast<char*>(""), 0, Notify, nullptr, nullptr);
  if (!g_open.empty() || g_targets != 0) {
    fprintf(stderr, "open %zu targets %d\n", g_open.size(), g_targets);
    abort();  // a handle left open
  }
  FDIDestroy(hfdi);
  return 0;
}
