// Registry throughput: value writes and reads in one key and across keys.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bench_machine.h"
#include "windows.h"

namespace {

constexpr int kValues = 100000;
constexpr int kKeys = 10000;

bench::BenchMachine& TheMachine() {
  static bench::BenchMachine m("setup-regbench");
  return m;
}

std::vector<std::wstring> Names(const wchar_t* prefix, int n) {
  std::vector<std::wstring> v;
  v.reserve(n);
  for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_wstring(i));
  return v;
}

HKEY OneKey() {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Bench\\One", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

void BM_WriteOneKey(benchmark::State& state) {
  TheMachine();
  static const auto names = Names(L"value", kValues);
  HKEY key = OneKey();
  size_t i = 0;
  for (auto _ : state) {
    DWORD v = static_cast<DWORD>(i);
    LSTATUS r = RegSetValueExW(key, names[i++ % names.size()].c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    if (r != ERROR_SUCCESS) state.SkipWithError("write failed");
  }
  RegCloseKey(key);
}

void BM_ReadOneKey(benchmark::State& state) {
  TheMachine();
  static const auto names = Names(L"value", kValues);
  HKEY key = OneKey();
  size_t i = 0;
  for (auto _ : state) {
    DWORD v = 0, size = 4;
    LSTATUS r = RegQueryValueExW(key, names[i++ % names.size()].c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v),
                                 &size);
    if (r != ERROR_SUCCESS) state.SkipWithError("read failed");
  }
  RegCloseKey(key);
}

// Across keys each operation names its key by path, as the installer does.
void BM_WriteAcrossKeys(benchmark::State& state) {
  TheMachine();
  static const auto paths = Names(L"Software\\Bench\\Many\\Key", kKeys);
  size_t i = 0;
  for (auto _ : state) {
    HKEY key = nullptr;
    LSTATUS r = RegCreateKeyExW(HKEY_CURRENT_USER, paths[i % paths.size()].c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &key, nullptr);
    DWORD v = static_cast<DWORD>(i++);
    if (r == ERROR_SUCCESS) r = RegSetValueExW(key, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) state.SkipWithError("write failed");
  }
}

void BM_ReadAcrossKeys(benchmark::State& state) {
  TheMachine();
  static const auto paths = Names(L"Software\\Bench\\Many\\Key", kKeys);
  size_t i = 0;
  for (auto _ : state) {
    DWORD v = 0, size = 4;
    LSTATUS r = RegGetValueW(HKEY_CURRENT_USER, paths[i++ % paths.size()].c_str(), L"v", RRF_RT_DWORD, nullptr, &v,
                             &size);
    if (r != ERROR_SUCCESS) state.SkipWithError("read failed");
  }
}

void BM_EnumerateValues(benchmark::State& state) {
  TheMachine();
  HKEY key = OneKey();
  DWORD i = 0;
  for (auto _ : state) {
    wchar_t name[64];
    DWORD cch = 64;
    LSTATUS r = RegEnumValueW(key, i++ % 1000, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) state.SkipWithError("enumeration failed");
  }
  RegCloseKey(key);
}

BENCHMARK(BM_WriteOneKey)->Iterations(kValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadOneKey)->Iterations(kValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteAcrossKeys)->Iterations(kValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAcrossKeys)->Iterations(kValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumerateValues)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
