// A spec file with 1,000 to 10,000 [Features] entries (UTF-16LE, as the
// program writes them) read by the spec file's loader, against the plain
// baseline of reading the same file and splitting its lines once. Both grow
// linearly; the loader reads the section through the profile functions with
// a buffer that doubles.
#include <benchmark/benchmark.h>

#include <string>

#include "app/spec_file.h"
#include "support/bench_machine.h"
#include "tools/config/host.h"
#include "windows.h"

namespace {

constexpr const wchar_t* kFile = L"C:\\answers.ini";

bool WriteSpecFile(int features) {
  std::u16string text = u"\xFEFF[Features]\r\n";
  for (int i = 0; i < features; ++i) {
    const std::string line = "Feature" + std::to_string(i) + "=" + (i % 2 ? "Local" : "Absent") + "\r\n";
    text.append(line.begin(), line.end());
  }
  text += u"[UserInfo]\r\nName=Sam\r\n";
  HANDLE h = CreateFileW(kFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
  const bool ok = WriteFile(h, text.data(), bytes, &wrote, nullptr) && wrote == bytes;
  CloseHandle(h);
  return ok;
}

// The baseline: the file read whole and its lines cut at '=' once.
size_t PlainRead() {
  HANDLE h = CreateFileW(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  std::u16string text(GetFileSize(h, nullptr) / sizeof(char16_t), u'\0');
  DWORD read = 0;
  ReadFile(h, text.data(), static_cast<DWORD>(text.size() * sizeof(char16_t)), &read, nullptr);
  CloseHandle(h);
  size_t entries = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    if (text.find(u'=', start) < end) ++entries;
    start = end + 2;
  }
  return entries;
}

void BM_PlainRead(benchmark::State& state) {
  bench::BenchMachine machine("spec-file-bench");
  if (!WriteSpecFile(static_cast<int>(state.range(0)))) state.SkipWithError("writing the spec file failed");
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead());
  state.SetComplexityN(state.range(0));
}

void BM_LoadSpecFileInfo(benchmark::State& state) {
  bench::BenchMachine machine("spec-file-bench");
  if (!WriteSpecFile(static_cast<int>(state.range(0)))) state.SkipWithError("writing the spec file failed");
  config::Host host;
  for (auto _ : state) {
    CSpecFileProcessor spec;
    spec.LoadSpecFileInfo(kFile, host.configuration);
    int featureState = 0;
    bool disallowAbsent = false;
    spec.GetFeatureState(L"Feature1", featureState, disallowAbsent);
    if (featureState != 3) state.SkipWithError("the features were not read");
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_PlainRead)
    ->RangeMultiplier(10)
    ->Range(1000, 10000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_LoadSpecFileInfo)
    ->RangeMultiplier(10)
    ->Range(1000, 10000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_MAIN();
