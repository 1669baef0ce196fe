// Drawing costs, each beside its plain baseline: filling and blitting a
// 1024x768 surface (against std::fill and memcpy of the same pixels),
// 10,000 short text runs (against copying their boxes), and loading 1,000
// icons from the program's resources (against finding and copying the
// resource bytes); SetPixel on an 8-bit DIB section, whose bits follow
// every call, against a 32-bit one; and a window DC among 50 children,
// clipped to them or not, against a memory DC.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "support/bench_machine.h"
#include "windows.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

bench::BenchMachine& TheMachine() {
  static bench::BenchMachine m("setup-gdibench");
  return m;
}

struct Surface {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
  Surface() {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

void BM_FillBaseline(benchmark::State& state) {
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  uint32_t v = 0;
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), ++v);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillBaseline);

void BM_FillRect(benchmark::State& state) {
  TheMachine();
  Surface s;
  HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  RECT all{0, 0, kWidth, kHeight};
  for (auto _ : state) FillRect(s.dc, &all, brush);
  DeleteObject(brush);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillRect);

void BM_BlitBaseline(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kWidth) * kHeight, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlitBaseline);

// ROP code: SRCCOPY takes the row-copy path, SRCINVERT the bitwise one.
void BM_BitBlt(benchmark::State& state) {
  TheMachine();
  Surface a, b;
  DWORD rop = DWORD(state.range(0));
  for (auto _ : state) BitBlt(b.dc, 0, 0, kWidth, kHeight, a.dc, 0, 0, rop);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BitBlt)->Arg(SRCCOPY)->Arg(SRCINVERT);

void BM_StretchHalve(benchmark::State& state) {
  TheMachine();
  Surface a, b;
  for (auto _ : state) StretchBlt(b.dc, 0, 0, kWidth / 2, kHeight / 2, a.dc, 0, 0, kWidth, kHeight, SRCCOPY);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StretchHalve);

const wchar_t* const kRuns[] = {L"Next >", L"< Back", L"Cancel", L"Install", L"Finish", L"Browse..."};

void BM_TextBaseline(benchmark::State& state) {
  // Copying each run's box (about 50x13 pixels) within the surface.
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      int x = (i * 53) % (kWidth - 60), y = (i * 17) % (kHeight - 20);
      for (int r = 0; r < 13; ++r)
        std::memcpy(&pixels[size_t(y + r) * kWidth + x], &pixels[size_t(y + r + 1) * kWidth + x + 1], 50 * 4);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TextBaseline);

void BM_TextRuns(benchmark::State& state) {
  TheMachine();
  Surface s;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SelectObject(s.dc, font);
  SetBkMode(s.dc, TRANSPARENT);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      const wchar_t* t = kRuns[i % 6];
      TextOutW(s.dc, (i * 53) % (kWidth - 60), (i * 17) % (kHeight - 20), t, int(wcslen(t)));
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TextRuns)->Unit(benchmark::kMillisecond);

void BM_IconBaseline(benchmark::State& state) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  std::vector<uint8_t> copy(8192);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(1), RT_ICON);
      auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(self, r)));
      std::memcpy(copy.data(), data, std::min<size_t>(SizeofResource(self, r), copy.size()));
      benchmark::DoNotOptimize(copy.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IconBaseline)->Unit(benchmark::kMillisecond);

void BM_LoadIcons(benchmark::State& state) {
  TheMachine();
  HINSTANCE self = GetModuleHandleW(nullptr);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0);
      if (!icon) state.SkipWithError("no icon");
      DestroyIcon(static_cast<HICON>(icon));
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LoadIcons)->Unit(benchmark::kMillisecond);

// Bit depth: 32 shares the caller's bits, 8 keeps them apart and brings
// both up to date around each call.
void BM_SectionSetPixel(benchmark::State& state) {
  TheMachine();
  const int bits = int(state.range(0)), side = 256;
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  info.h = {sizeof(BITMAPINFOHEADER), side, side, 1, WORD(bits), BI_RGB, 0, 0, 0, 0, 0};
  for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  HDC dc = CreateCompatibleDC(nullptr);
  void* pixels = nullptr;
  HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, dib);
  int n = 0;
  for (auto _ : state) {
    SetPixel(dc, n % side, (n / side) % side, RGB(n & 0xFF, n & 0xFF, n & 0xFF));
    ++n;
  }
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SectionSetPixel)->Arg(32)->Arg(8);

void BM_MemoryDcBaseline(benchmark::State& state) {
  TheMachine();
  for (auto _ : state) DeleteDC(CreateCompatibleDC(nullptr));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryDcBaseline);

// 1: the parent clips its 50 children (WS_CLIPCHILDREN); 0: it doesn't.
void BM_WindowDc(benchmark::State& state) {
  TheMachine();
  const DWORD clip = state.range(0) ? WS_CLIPCHILDREN : 0;
  HWND top = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | clip, 0, 0, 800, 600, nullptr, nullptr,
                             nullptr, nullptr);
  for (int i = 0; i < 50; ++i)
    CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, (i % 10) * 80, (i / 10) * 60, 70, 50, top, nullptr,
                    nullptr, nullptr);
  for (auto _ : state) ReleaseDC(top, GetDC(top));
  DestroyWindow(top);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowDc)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
