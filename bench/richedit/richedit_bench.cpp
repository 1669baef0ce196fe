// Streaming a 10 MB RTF licence into a rich-edit document through a
// callback that hands out 4 KB chunks, against the plain baseline of
// pulling the same bytes through the same callback into a string. Peak heap
// memory of one stream-in is reported per character of the document.
//
// Laying a 100 KB RTF licence out in a rich-edit control 500 pixels wide
// (every run in its own font, wrapped to the width), against the plain
// baseline of measuring the same text, paragraph by paragraph, in one font;
// and the 10 MB licence streamed into a control and laid out, with its peak
// memory.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plat/richedit.h"
#include "support/bench_machine.h"
#include "windows.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void Count(void* p) {
  if (!p) return;
  size_t now = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}
// The replaced operator new takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

// A licence of numbered clauses: headings, bold and coloured words, bullets,
// accented letters as \'hh and \u escapes, a Japanese line now and then.
std::string MakeLicence(size_t bytes) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 Arial;}"
      "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\froman\\fprq1\\fcharset128 MS Mincho;}}"
      "{\\colortbl ;\\red0\\green0\\blue255;\\red128\\green0\\blue0;}\r\n\\viewkind4\\uc1";
  for (int i = 0; rtf.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    rtf += "\\pard\\sb120\\sa60\\b\\fs24 " + n + ". Clause " + n + "\\b0\\fs20\\par\r\n";
    rtf +=
        "\\pard\\li360\\qj The licensee may install the software on any number of machines that it owns; "
        "{\\b the caf\\'e9 clause} applies and {\\cf1\\ul this part is underlined} while \\u8364? fees stay "
        "due. Nothing here limits rights the law gives in the licensee's country.\\par\r\n";
    rtf +=
        "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent360{\\pntxtb\\'b7}}\\li720\\fi-360 "
        "Copies must keep this notice.\\par\r\n";
    if (i % 10 == 0) rtf += "\\pard\\f2\\'93\\'fa\\'96\\'7b\\'8c\\'ea\\f0\\par\r\n";
  }
  return rtf + "}";
}

struct Source {
  const std::string* bytes;
  size_t pos = 0;
};

DWORD CALLBACK Read(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb) {
  auto* s = reinterpret_cast<Source*>(cookie);
  const size_t n = std::min({static_cast<size_t>(cb), size_t{4096}, s->bytes->size() - s->pos});
  std::memcpy(buffer, s->bytes->data() + s->pos, n);
  s->pos += n;
  *pcb = static_cast<LONG>(n);
  return 0;
}

bench::BenchMachine& Machine() {
  static bench::BenchMachine machine("richedit-bench");
  return machine;
}

const std::string& Licence() {
  Machine();
  static const std::string rtf = MakeLicence(10u << 20);
  return rtf;
}

const std::string& SmallLicence() {
  Machine();
  static const std::string rtf = MakeLicence(100u << 10);
  return rtf;
}

// A control whose formatting rectangle is 500 pixels wide (a margin of one
// pixel each side), holding an RTF text.
HWND Control(const std::string& rtf) {
  HWND w = CreateWindowExW(0, RICHEDIT_CLASSW, L"", WS_POPUP | ES_MULTILINE | ES_READONLY, 0, 0, 502, 400, nullptr,
                           nullptr, nullptr, nullptr);
  SendMessageW(w, EM_EXLIMITTEXT, 0, 30000000);
  Source source{&rtf};
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&source), 0, Read};
  SendMessageW(w, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
  return w;
}

void BM_ReadBytes(benchmark::State& state) {
  const std::string& rtf = Licence();
  size_t peak = 0;
  for (auto _ : state) {
    const size_t before = g_live;
    g_peak = before;
    std::string copy;
    Source source{&rtf};
    EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&source), 0, nullptr};
    unsigned char buffer[4096];
    LONG got = 0;
    while (Read(es.dwCookie, buffer, sizeof buffer, &got) == 0 && got > 0)
      copy.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    benchmark::DoNotOptimize(copy.data());
    peak = g_peak - before;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}

void BM_StreamInRtf(benchmark::State& state) {
  const std::string& rtf = Licence();
  size_t peak = 0;
  LONG chars = 0;
  for (auto _ : state) {
    const size_t before = g_live;
    g_peak = before;
    auto* editor = new plat::richedit::Editor;
    editor->SetLimit(30000000);
    Source source{&rtf};
    EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&source), 0, Read};
    chars = plat::richedit::StreamIn(*editor, SF_RTF, es);
    if (es.dwError != 0 || chars <= 0) state.SkipWithError("stream-in failed");
    peak = g_peak - before;
    state.PauseTiming();  // freeing the document is not loading it
    delete editor;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
  state.counters["chars"] = static_cast<double>(chars);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["bytes_per_char"] = chars > 0 ? static_cast<double>(peak) / chars : 0;
}

void BM_LayOutRtf100K(benchmark::State& state) {
  HWND w = Control(SmallLicence());
  LRESULT lines = 0;
  for (auto _ : state) {
    SendMessageW(w, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));  // the layout is made anew
    lines = SendMessageW(w, EM_GETLINECOUNT, 0, 0);
  }
  state.counters["chars"] = static_cast<double>(SendMessageW(w, EM_GETTEXTLENGTHEX, 0, 0));
  state.counters["lines"] = static_cast<double>(lines);
  DestroyWindow(w);
}

// The baseline: the same text measured in one font, a paragraph at a time.
void BM_MeasurePlainText100K(benchmark::State& state) {
  HWND w = Control(SmallLicence());
  std::wstring text(static_cast<size_t>(SendMessageW(w, EM_GETTEXTLENGTHEX, 0, 0)) + 1, L'\0');
  GETTEXTEX get{static_cast<DWORD>(text.size() * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr, nullptr};
  text.resize(static_cast<size_t>(
      SendMessageW(w, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(text.data()))));
  DestroyWindow(w);
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
  HGDIOBJ old = SelectObject(dc, font);
  std::vector<int> dx(text.size());
  for (auto _ : state) {
    long total = 0;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find(L'\r', at);
      if (end == std::wstring::npos) end = text.size();
      SIZE size{};
      GetTextExtentExPointW(dc, text.data() + at, static_cast<int>(end - at), 500, nullptr, dx.data(), &size);
      total += size.cx;
      at = end + 1;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["chars"] = static_cast<double>(text.size());
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
}

void BM_StreamInAndLayOut10M(benchmark::State& state) {
  const std::string& rtf = Licence();
  size_t peak = 0;
  LRESULT chars = 0, lines = 0;
  for (auto _ : state) {
    const size_t before = g_live;
    g_peak = before;
    HWND w = Control(rtf);
    lines = SendMessageW(w, EM_GETLINECOUNT, 0, 0);
    chars = SendMessageW(w, EM_GETTEXTLENGTHEX, 0, 0);
    peak = g_peak - before;
    state.PauseTiming();
    DestroyWindow(w);
    state.ResumeTiming();
  }
  state.counters["chars"] = static_cast<double>(chars);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["bytes_per_char"] = chars > 0 ? static_cast<double>(peak) / static_cast<double>(chars) : 0;
}

}  // namespace

BENCHMARK(BM_LayOutRtf100K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurePlainText100K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamInAndLayOut10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamInRtf)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
