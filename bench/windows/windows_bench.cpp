// Window system costs: creating and destroying windows with many others on
// the desktop, enumerating them, a message sent within a thread, to another
// thread and a message posted and taken on one thread, each beside its plain
// baseline (a call through a pointer, a condition-variable hand-off, a locked
// deque), and a message sent to a
// window of another process (this program started again with --serve).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/pathmap.h"
#include "plat/strconv.h"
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

LRESULT CALLBACK AnswerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return static_cast<LRESULT>(wParam + 1);
  return DefWindowProcW(window, message, wParam, lParam);
}

// A message sent to a window of the calling thread: its procedure runs at once.
void BM_SendWithinThread(benchmark::State& state) {
  TheMachine();
  HWND w = Make();
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AnswerProc));
  WPARAM i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(w, WM_USER, ++i, 0));
  DestroyWindow(w);
}
BENCHMARK(BM_SendWithinThread);

// The baseline: the same procedure called through a pointer the compiler can't see through.
void BM_PlainCall(benchmark::State& state) {
  WNDPROC proc = &AnswerProc;
  benchmark::DoNotOptimize(proc);
  WPARAM i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(proc(nullptr, WM_USER, ++i, 0));
}
BENCHMARK(BM_PlainCall);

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

// The baseline: one request and its answer between two threads over a mutex and condition variable.
void BM_HandOffAcrossThreads(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable cv;
  int request = 0, answer = 0;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      cv.wait(guard, [&] { return stop || request != answer; });
      if (stop) return;
      answer = request;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> guard(lock);
    ++request;
    cv.notify_all();
    cv.wait(guard, [&] { return answer == request; });
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  cv.notify_all();
  worker.join();
}
BENCHMARK(BM_HandOffAcrossThreads);

void BM_PostAndGetOneThread(benchmark::State& state) {
  TheMachine();
  HWND w = Make();
  MSG msg;
  for (auto _ : state) {
    PostMessageW(w, WM_USER, 0, 0);
    GetMessageW(&msg, nullptr, 0, 0);
    benchmark::DoNotOptimize(msg.message);
  }
  DestroyWindow(w);
}
BENCHMARK(BM_PostAndGetOneThread);

// The baseline: a message through a locked deque.
void BM_LockedDequeOneThread(benchmark::State& state) {
  std::mutex lock;
  std::deque<MSG> queue;
  MSG msg{};
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> guard(lock);
      queue.push_back(MSG{nullptr, WM_USER, 0, 0, 0, {0, 0}});
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      msg = queue.front();
      queue.pop_front();
    }
    benchmark::DoNotOptimize(msg.message);
  }
}
BENCHMARK(BM_LockedDequeOneThread);

// A window of another process of the machine, answering sends until told to stop.
void BM_SendToAnotherProcess(benchmark::State& state) {
  TheMachine();
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::wstring program = plat::WindowsPathFromLinux(self);
  std::wstring line = L"\"" + program + L"\" --serve";
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"bench-serve-ready");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) ||
      WaitForSingleObject(ready, 30000) != WAIT_OBJECT_0) {
    state.SkipWithError("no serving process");
    return;
  }
  HWND target = FindWindowW(L"BenchWindow", L"serve");
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(target, WM_USER, 0, 0));
  PostMessageW(target, WM_CLOSE, 0, 0);
  WaitForSingleObject(pi.hProcess, 30000);
  for (HANDLE h : {pi.hProcess, pi.hThread, ready}) CloseHandle(h);
}
BENCHMARK(BM_SendToAnotherProcess);

LRESULT CALLBACK ServeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

// The serving side: the machine folder comes with the environment.
int Serve() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &ServeProc;
  wc.lpszClassName = L"BenchWindow";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, L"BenchWindow", L"serve", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
  if (!w) return 1;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"bench-serve-ready");
  SetEvent(ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  CloseHandle(ready);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--serve") return Serve();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
