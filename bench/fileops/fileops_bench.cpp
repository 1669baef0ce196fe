// The MD5 of a 256 MiB file against md5sum, and a tree copy of 10,000 small
// files against cp -r.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "support/bench_machine.h"
#include "toolbox/digest.h"
#include "toolbox/strict_path.h"
#include "toolbox/tree_copy.h"
#include "windows.h"

namespace {

constexpr size_t kBigFile = 256u << 20;
constexpr int kFolders = 100, kFilesPerFolder = 100;

struct Machine {
  std::string root, driveC;
  Machine() {
    root = bench::MakeTemporaryFolder("fileops-bench");
    setenv("SETUP_MACHINE", root.c_str(), 1);
    plat::ResetMachineState();
    driveC = plat::MachineRoot() + "/drive_c";
    std::filesystem::create_directories(driveC);

    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    int fd = open((driveC + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t done = 0; done < kBigFile; done += block.size())
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    close(fd);

    for (int d = 0; d < kFolders; ++d) {
      std::string folder = driveC + "/tree/dir" + std::to_string(d);
      std::filesystem::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        int out = open((folder + "/file" + std::to_string(f) + ".txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(out, "a small file of the tree\n", 25) != 25) std::abort();
        close(out);
      }
    }
  }
  ~Machine() { std::filesystem::remove_all(root); }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

void Shell(const std::string& command) {
  if (!bench::Shell(command)) std::abort();
}

void BM_Md5Toolbox(benchmark::State& state) {
  TheMachine();
  OstraToolbox::StrictPath file(L"C:\\big.bin");
  for (auto _ : state) {
    OstraToolbox::Md5Digest digest;
    OstraToolbox::ComputeFileMd5(file, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigFile));
}

void BM_Md5Sum(benchmark::State& state) {
  std::string command = "md5sum " + bench::ShellQuote(TheMachine().driveC + "/big.bin") + " > /dev/null";
  for (auto _ : state) Shell(command);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigFile));
}

void BM_TreeCopyToolbox(benchmark::State& state) {
  std::string target = TheMachine().driveC + "/copy";
  for (auto _ : state) {
    OstraToolbox::CopyFiles(L"C:\\tree\\*.*", L"C:\\copy", nullptr, OstraToolbox::kCopyRecurse);
    state.PauseTiming();
    std::filesystem::remove_all(target);
    state.ResumeTiming();
  }
}

void BM_TreeCopyCp(benchmark::State& state) {
  const Machine& m = TheMachine();
  std::string command = "cp -r " + bench::ShellQuote(m.driveC + "/tree") + " " + bench::ShellQuote(m.driveC + "/copy");
  for (auto _ : state) {
    Shell(command);
    state.PauseTiming();
    std::filesystem::remove_all(m.driveC + "/copy");
    state.ResumeTiming();
  }
}

// Wall time throughout: the baselines run in a child, whose time the
// process's CPU clock doesn't see.
BENCHMARK(BM_Md5Toolbox)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Md5Sum)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_TreeCopyToolbox)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_TreeCopyCp)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
