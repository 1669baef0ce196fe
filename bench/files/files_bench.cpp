// CreateFileW, ReadFile and CloseHandle of many small files against
// open/read/close, and a listing through FindFirstFileW/FindNextFileW
// against readdir.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/pathmap.h"
#include "support/bench_machine.h"
#include "windows.h"

namespace {

constexpr int kFiles = 10000;

struct Fixture {
  std::string root, folder;
  std::vector<std::wstring> windowsNames;
  std::vector<std::string> linuxNames;

  Fixture() {
    root = bench::MakeTemporaryFolder("files-bench");
    setenv("SETUP_MACHINE", root.c_str(), 1);
    plat::ResetMachineState();
    folder = plat::MachineRoot() + "/drive_c/bench";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file%05d.txt", i);
      linuxNames.push_back(folder + "/" + name);
      windowsNames.push_back(L"C:\\bench\\" + std::wstring(name, name + std::char_traits<char>::length(name)));
      int fd = open(linuxNames.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (write(fd, "small file contents\n", 20) != 20) std::abort();
      close(fd);
    }
  }
  ~Fixture() { std::filesystem::remove_all(root); }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BM_CreateFileReadClose(benchmark::State& state) {
  auto& f = Files();
  char buf[64];
  for (auto _ : state) {
    for (const auto& name : f.windowsNames) {
      HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) std::abort();
      DWORD n = 0;
      ReadFile(h, buf, sizeof buf, &n, nullptr);
      benchmark::DoNotOptimize(n);
      CloseHandle(h);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_OpenReadClose(benchmark::State& state) {
  auto& f = Files();
  char buf[64];
  for (auto _ : state) {
    for (const auto& name : f.linuxNames) {
      int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      benchmark::DoNotOptimize(read(fd, buf, sizeof buf));
      close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The system calls CreateFileW can't do without: the open, a stat of what
// it opened (its identity for share modes, its kind, its read-only bit),
// the read and the close. The floor of the layer's open on this kernel.
void BM_OpenStatReadClose(benchmark::State& state) {
  auto& f = Files();
  char buf[64];
  for (auto _ : state) {
    for (const auto& name : f.linuxNames) {
      int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) std::abort();
      struct statx sx;
      if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) std::abort();
      benchmark::DoNotOptimize(read(fd, buf, sizeof buf));
      close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The share of the path mapping in CreateFileW.
void BM_MapPathOnly(benchmark::State& state) {
  auto& f = Files();
  std::string linux;
  for (auto _ : state) {
    for (const auto& name : f.windowsNames) {
      if (!plat::MapPath(name, linux)) std::abort();
      benchmark::DoNotOptimize(linux.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_FindFirstNext(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(L"C:\\bench\\*", &data);
    if (h == INVALID_HANDLE_VALUE) std::abort();
    int count = 1;
    while (FindNextFileW(h, &data)) ++count;
    FindClose(h);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Readdir(benchmark::State& state) {
  auto& f = Files();
  for (auto _ : state) {
    DIR* d = opendir(f.folder.c_str());
    int count = 0;
    while (readdir(d)) ++count;
    closedir(d);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// What a listing with sizes and times costs on Linux: readdir and a stat
// of each entry.
void BM_ReaddirStat(benchmark::State& state) {
  auto& f = Files();
  for (auto _ : state) {
    DIR* d = opendir(f.folder.c_str());
    int count = 0;
    struct stat st;
    while (dirent* e = readdir(d)) count += fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    closedir(d);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Creating N new files in one folder: each new name is looked up without
// regard to case first, which must not list the growing folder.
void BM_CreateNewFiles(benchmark::State& state) {
  auto& f = Files();
  const int count = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    const std::wstring folder = L"C:\\new" + std::to_wstring(round++);
    if (!CreateDirectoryW(folder.c_str(), nullptr)) std::abort();
    for (int i = 0; i < count; ++i) {
      const std::wstring name = folder + L"\\New File " + std::to_wstring(i) + L".txt";
      HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) std::abort();
      CloseHandle(h);
    }
    state.PauseTiming();
    std::string linux;
    if (!plat::MapPath(folder, linux)) std::abort();
    std::filesystem::remove_all(linux);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(f.root.size());
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_CreatNewFiles(benchmark::State& state) {
  auto& f = Files();
  const int count = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    const std::string folder = plat::MachineRoot() + "/drive_c/creat" + std::to_string(round++);
    if (mkdir(folder.c_str(), 0777) != 0) std::abort();
    for (int i = 0; i < count; ++i) {
      const std::string name = folder + "/New File " + std::to_string(i) + ".txt";
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) std::abort();
      close(fd);
    }
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(f.root.size());
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_CreateFileReadClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReadClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStatReadClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapPathOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFirstNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateNewFiles)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatNewFiles)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
