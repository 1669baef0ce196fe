// Strict paths built from 100,000 texts, and 100,000 appends to a folder.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "toolbox/strict_path.h"

using OstraToolbox::StrictPath;

namespace {

constexpr size_t kPaths = 100000;

// Installer-like paths of varied depth and length, some with "." and ".."
// elements and doubled separators to normalise.
const std::vector<std::wstring>& Relative() {
  static const std::vector<std::wstring> paths = [] {
    std::vector<std::wstring> out;
    out.reserve(kPaths);
    static const wchar_t* const kFolders[] = {L"Common Files", L"Vendor Inc.", L"bin", L"x64", L"resources\\en-US",
                                              L"Shared\\.\\Tools", L"lib\\..\\lib64", L"data\\\\cache"};
    for (size_t i = 0; i < kPaths; ++i) {
      std::wstring p;
      for (size_t d = 0; d < 1 + i % 5; ++d) {
        p += kFolders[(i + d * 3) % 8];
        p += L'\\';
      }
      p += L"file" + std::to_wstring(i) + (i % 3 ? L".dll" : L".txt");
      out.push_back(std::move(p));
    }
    return out;
  }();
  return paths;
}

const std::vector<std::wstring>& Absolute() {
  static const std::vector<std::wstring> paths = [] {
    std::vector<std::wstring> out;
    out.reserve(kPaths);
    for (const std::wstring& p : Relative()) out.push_back(L"C:\\Program Files (x86)\\Product 2026\\" + p);
    return out;
  }();
  return paths;
}

void BM_Construct(benchmark::State& state) {
  const auto& paths = Absolute();
  for (auto _ : state) {
    for (const std::wstring& p : paths) {
      StrictPath path(p.c_str(), 0);
      benchmark::DoNotOptimize(path.GetPath());
    }
  }
  state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_Construct)->Unit(benchmark::kMillisecond);

void BM_Append(benchmark::State& state) {
  const auto& paths = Relative();
  const StrictPath base(L"C:\\Program Files (x86)\\Product 2026\\", StrictPath::kFolder);
  for (auto _ : state) {
    for (const std::wstring& p : paths) {
      StrictPath path(base);
      path.Append(p.c_str(), 0);
      benchmark::DoNotOptimize(path.GetPath());
    }
  }
  state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
