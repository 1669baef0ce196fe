// The class layer's cost on the message path: a message sent to a window
// whose object answers it from a message map (its entry three maps up the
// chain, and a command in a range), beside the plain baseline of a window
// procedure's switch; and FromHandle's temporaries made and freed.
#include <benchmark/benchmark.h>

#include "afx/afxwin.h"
#include "support/bench_machine.h"

namespace {

bench::BenchMachine& TheMachine() {
  static bench::BenchMachine m("setup-afxbench");
  return m;
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_USER + 1:
      return static_cast<LRESULT>(wParam + 1);
    case WM_COMMAND:
      return LOWORD(wParam) >= 500 && LOWORD(wParam) <= 599 ? 1 : 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

class CLevel1 : public CWnd {
 protected:
  afx_msg LRESULT OnUser(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam + 1); }
  afx_msg void OnRange(UINT) {}
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CLevel1, CWnd)
  ON_MESSAGE(WM_USER + 1, &CLevel1::OnUser)
  ON_COMMAND_RANGE(500, 599, &CLevel1::OnRange)
END_MESSAGE_MAP()

class CLevel2 : public CLevel1 {
 protected:
  afx_msg void OnPaint() { CWnd::OnPaint(); }
  afx_msg void OnTimer(UINT_PTR) {}
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CLevel2, CLevel1)
  ON_WM_PAINT()
  ON_WM_TIMER()
END_MESSAGE_MAP()

class CLevel3 : public CLevel2 {
 protected:
  afx_msg void OnSize(UINT, int, int) {}
  afx_msg void OnClose() {}
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CLevel3, CLevel2)
  ON_WM_SIZE()
  ON_WM_CLOSE()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

HWND MakePlain() {
  static const ATOM cls = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = L"AfxBenchPlain";
    return RegisterClassExW(&wc);
  }();
  (void)cls;
  return CreateWindowExW(0, L"AfxBenchPlain", L"plain", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

void BM_SendPlain(benchmark::State& state) {
  TheMachine();
  HWND w = MakePlain();
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(w, WM_USER + 1, 1, 0));
  DestroyWindow(w);
}
BENCHMARK(BM_SendPlain);

void BM_SendMessageMap(benchmark::State& state) {
  TheMachine();
  CLevel3 window;
  window.CreateEx(0, nullptr, L"mapped", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(window.m_hWnd, WM_USER + 1, 1, 0));
  window.DestroyWindow();
}
BENCHMARK(BM_SendMessageMap);

void BM_CommandPlain(benchmark::State& state) {
  TheMachine();
  HWND w = MakePlain();
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(w, WM_COMMAND, 550, 0));
  DestroyWindow(w);
}
BENCHMARK(BM_CommandPlain);

void BM_CommandMessageMap(benchmark::State& state) {
  TheMachine();
  CLevel3 window;
  window.CreateEx(0, nullptr, L"mapped", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(window.m_hWnd, WM_COMMAND, 550, 0));
  window.DestroyWindow();
}
BENCHMARK(BM_CommandMessageMap);

// Temporaries for this many windows, then the idle time's clean-up.
void BM_FromHandleTemporaries(benchmark::State& state) {
  TheMachine();
  std::vector<HWND> windows;
  for (int64_t i = 0; i < state.range(0); ++i) windows.push_back(MakePlain());
  for (auto _ : state) {
    for (HWND w : windows) benchmark::DoNotOptimize(CWnd::FromHandle(w));
    CWnd::DeleteTempMap();
  }
  for (HWND w : windows) DestroyWindow(w);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FromHandleTemporaries)->Arg(100);

// The baseline: the same windows' handles checked directly.
void BM_HandlesDirect(benchmark::State& state) {
  TheMachine();
  std::vector<HWND> windows;
  for (int64_t i = 0; i < state.range(0); ++i) windows.push_back(MakePlain());
  for (auto _ : state)
    for (HWND w : windows) benchmark::DoNotOptimize(IsWindow(w));
  for (HWND w : windows) DestroyWindow(w);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HandlesDirect)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
