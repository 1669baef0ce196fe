// Window system costs: creating and destroying windows with many others on
// the desktop, enumerating them, and a message sent to another thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_machine.h"
#include "windows.h"

namespace {

bench::BenchMachine& TheMachine() {
  static bench::BenchMachine m("setup-winbench");
  static const ATOM cls = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = L"BenchWindow";
    return RegisterClassExW(&wc);
  }();
  (void)cls;
  return m;
}

HWND Make() {
  return CreateWindowExW(0, L"BenchWindow", L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                         nullptr);
}

// Windows already on the desktop: state.range(0).
void BM_CreateDestroy(benchmark::State& state) {
  TheMachine();
  std::vector<HWND> others;
  for (int64_t i = 0; i < state.range(0); ++i) others.push_back(Make());
  for (auto _ : state) {
    HWND w = Make();
    DestroyWindow(w);
  }
  for (HWND w : others) DestroyWindow(w);
}
BENCHMARK(BM_CreateDestroy)->Arg(0)->Arg(1000);

void BM_EnumWindows(benchmark::State& state) {
  TheMachine();
  std::vector<HWND> windows;
  for (int64_t i = 0; i < state.range(0); ++i) windows.push_back(Make());
  for (auto _ : state) {
    int n = 0;
    EnumWindows(
        [](HWND, LPARAM p) {
          ++*reinterpret_cast<int*>(p);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&n));
    benchmark::DoNotOptimize(n);
  }
  for (HWND w : windows) DestroyWindow(w);
}
BENCHMARK(BM_EnumWindows)->Arg(1000);

void BM_SendAcrossThreads(benchmark::State& state) {
  TheMachine();
  HWND target = nullptr;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    target = Make();
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(target);
  });
  WaitForSingleObject(ready, INFINITE);
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(target, WM_USER, 0, 0));
  PostThreadMessageW(GetWindowThreadProcessId(target, nullptr), WM_QUIT, 0, 0);
  worker.join();
  CloseHandle(ready);
}
BENCHMARK(BM_SendAcrossThreads);

}  // namespace

BENCHMARK_MAIN();
