// A component's clients enumerated by index with each client's key path, as
// the costing reads them, against one plain read of the component's key.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/registry.h"
#include "support/bench_machine.h"
#include "win/msi.h"

namespace {

constexpr int kComponents = 20;
const wchar_t kComponentsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\";

// The registry form of a GUID: the first three groups reversed, then each
// byte's two digits swapped.
std::wstring Packed(const std::wstring& guid) {
  std::wstring hex;
  for (wchar_t c : guid)
    if (c != L'{' && c != L'}' && c != L'-') hex += c;
  std::wstring out;
  for (auto [from, n] : {std::pair<size_t, size_t>{0, 8}, {8, 4}, {12, 4}})
    for (size_t i = 0; i < n; ++i) out += hex[from + n - 1 - i];
  for (size_t i = 16; i < 32; i += 2) out += {hex[i + 1], hex[i]};
  return out;
}

std::wstring Code(const wchar_t* prefix, int n) {
  wchar_t text[64];
  std::swprintf(text, 64, L"{%ls-0000-4000-8000-%012d}", prefix, n);
  return text;
}

// The component c of those with `clients` clients.
std::wstring Component(int clients, int c) { return Code(L"5A7C0000", clients * 1000 + c); }

// kComponents components with 10 clients and as many with 50, each client
// recording a key path.
void Record() {
  static bench::BenchMachine machine("msi-clients-bench");
  static bool recorded = false;
  if (recorded) return;
  for (int clients : {10, 50})
    for (int c = 0; c < kComponents; ++c) {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kComponentsKey + Packed(Component(clients, c))).c_str(), 0, nullptr, 0,
                          KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        std::exit(1);
      for (int p = 0; p < clients; ++p) {
        const std::wstring path = L"C:\\Client" + std::to_wstring(p) + L"\\K" + std::to_wstring(c) + L".f";
        RegSetValueExW(key, Packed(Code(L"5A7D0000", p)).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
      }
      RegCloseKey(key);
    }
  recorded = true;
}

// Each round takes the next component, so that every enumeration starts on
// a key not read just before.
void BM_EnumClientsWithPaths(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Record();
  int c = 0, seen = 0;
  for (auto _ : state) {
    const std::wstring component = Component(clients, c++ % kComponents);
    wchar_t product[39];
    for (DWORD i = 0; MsiEnumClientsW(component.c_str(), i, product) == ERROR_SUCCESS; ++i, ++seen) {
      wchar_t path[MAX_PATH];
      DWORD chars = MAX_PATH;
      benchmark::DoNotOptimize(MsiGetComponentPathW(product, component.c_str(), path, &chars));
    }
  }
  if (seen != clients * static_cast<int>(state.iterations())) state.SkipWithError("clients missing");
  state.SetItemsProcessed(seen);
}

// The plain read: the component's key opened and its values enumerated.
void BM_BaselineEnumKey(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Record();
  int c = 0, seen = 0;
  for (auto _ : state) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kComponentsKey + Packed(Component(clients, c++ % kComponents))).c_str(), 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      continue;
    for (DWORD i = 0;; ++i, ++seen) {
      wchar_t name[64], data[MAX_PATH];
      DWORD n = 64, size = sizeof data;
      if (RegEnumValueW(key, i, name, &n, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        break;
    }
    RegCloseKey(key);
  }
  if (seen != clients * static_cast<int>(state.iterations())) state.SkipWithError("clients missing");
  state.SetItemsProcessed(seen);
}

// The same key read in one transaction.
void BM_BaselineReadValues(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Record();
  int c = 0;
  size_t seen = 0;
  for (auto _ : state) {
    std::vector<plat::RegValue> values;
    plat::ReadRegValues(HKEY_LOCAL_MACHINE, kComponentsKey + Packed(Component(clients, c++ % kComponents)),
                        KEY_WOW64_64KEY, &values);
    seen += values.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(seen));
}

BENCHMARK(BM_EnumClientsWithPaths)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineEnumKey)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineReadValues)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
