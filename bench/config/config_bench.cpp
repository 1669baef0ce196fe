// The configuration of a large distribution: Populate over a setup.ini of
// 500 parts, 200 patches and 50 licences (times the argument), against the
// plain parse and walk of the same file; and the merged session with 5,000
// Property rows (times the argument) copied into it, against opening the
// package and reading the rows without the copy. heap_held is what the
// configuration, or the open session, keeps on the heap. The wizard pages'
// configurations of the same file against the same plain parse; a page
// picture chosen among 40 candidate files against loading them plainly.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/bench_machine.h"
#include "tools/config/host.h"
#include "tools/config/pages.h"

namespace {

// Heap bytes in use now.
size_t HeapInUse() { return mallinfo2().uordblks; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A distribution in C:\dist of the bench machine; the merged package has
// `rows` Property rows (0: the plain one).
void MakeDistribution(const bench::BenchMachine& machine, int scale, int rows) {
  const std::string dist = machine.Root() + "/drive_c/dist/";
  std::string ini =
      "[Localization]\nLanguages=1033\nCustomRes1033=custom1033.dll\n[Distribution]\nTitle=100\nGUID={G}\n"
      "Version=1.0\n[Utilities]\nUpgradeManagerPostProcessor=ZQPie.exe\n[Merged]\nPath=merged.msi\n[Parts]\n";
  const int parts = 500 * scale, patches = 200 * scale, licences = 50 * scale;
  for (int i = 0; i < parts; ++i) ini += "Part" + std::to_string(i) + "=1\n";
  for (int i = 0; i < parts; ++i)
    ini += "[Part" + std::to_string(i) + "]\nPath=parts\\p" + std::to_string(i) + ".msi\nProductCode={P" +
           std::to_string(i) + "}\nLangXfm1031=de\\p" + std::to_string(i) + ".mst\nProperties=Props" +
           std::to_string(i) + "\n[Props" + std::to_string(i) + "]\nINSTALLDIR=C:\\P" + std::to_string(i) + "\n";
  ini += "[Patches]\n";
  for (int i = 0; i < patches; ++i) ini += "Fix" + std::to_string(i) + "=1\n";
  for (int i = 0; i < patches; ++i)
    ini += "[Fix" + std::to_string(i) + "]\nPath=patches\\f" + std::to_string(i) + ".msp\nType=MSP\nProductCode={P" +
           std::to_string(i) + "}\nPatchTargets=Targets\n";
  ini += "[Targets]\nPart0=1\n[LicenseTypes]\n";
  for (int i = 0; i < licences; ++i) ini += "Licence" + std::to_string(i) + "=1\n";
  ini += "[Files]\n";
  for (int i = 0; i < licences; ++i)
    ini += "License" + std::to_string(i + 2) + "TextFile1033=eula" + std::to_string(i) + ".rtf\n";
  Write(dist + "setup.ini", ini);
  Write(dist + "ZQPie.exe", "");
  Write(dist + "custom1033.dll", ReadAll(std::string(CONFIG_BENCH_DIR) + "/custom1033.dll"));
  Write(dist + "merged.msi",
        ReadAll(std::string(CONFIG_BENCH_DIR) + (rows ? "/merged" + std::to_string(rows) + ".msi" : "/merged.msi")));
}

void Early(CConfigInfo& config) {
  config.OpenIniFile(L"C:\\dist", L"setup.ini");
  config.PrePopulateInfo();
  config.LoadLanguageResource();
  config.PopulateDotNetInfo();
}

void BM_Populate(benchmark::State& state) {
  bench::BenchMachine machine("config-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)), 0);
  size_t held = 0;  // what the configuration holds
  for (auto _ : state) {
    const size_t before = HeapInUse();
    config::Host host;
    Early(host.configuration);
    host.configuration.Populate();
    benchmark::DoNotOptimize(host.configuration.GetPartInfo(0));
    held = HeapInUse() - before;
  }
  state.counters["heap_held"] = static_cast<double>(held);
}

void BM_BaselineParseAndWalk(benchmark::State& state) {
  bench::BenchMachine machine("config-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)), 0);
  for (auto _ : state) {
    OstraToolbox::IniTextFile file(L"C:\\dist\\setup.ini");
    size_t length = 0;
    for (const auto& section : file.GetSections())
      for (const auto& [key, value] : section.GetItems()) length += key.size() + value.size();
    benchmark::DoNotOptimize(length);
  }
}

void BM_GetSession(benchmark::State& state) {
  bench::BenchMachine machine("config-bench");
  MakeDistribution(machine, 1, 5000 * static_cast<int>(state.range(0)));
  size_t held = 0;  // what the open session holds
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<config::Host>();
    Early(host->configuration);
    host->configuration.Populate();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    benchmark::DoNotOptimize(host->configuration.m_merged->GetSession());
    state.PauseTiming();
    held = HeapInUse() - before;
    host.reset();
    state.ResumeTiming();
  }
  state.counters["heap_held"] = static_cast<double>(held);
}

void BM_BaselineOpenAndReadRows(benchmark::State& state) {
  bench::BenchMachine machine("config-bench");
  MakeDistribution(machine, 1, 5000 * static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MsiSmartPtr<MsiSession> session = MsiSession::OpenPackage(L"C:\\dist\\merged.msi");
    MsiSmartPtr<MsiView> view = session->GetActiveDatabase()->OpenView(L"SELECT `Property`, `Value` FROM `Property`");
    view->Execute();
    size_t rows = 0;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch()) rows += row->GetStringValue(2).length() > 0;
    benchmark::DoNotOptimize(rows);
  }
}

void BM_PopulateDialogInfo(benchmark::State& state) {
  bench::BenchMachine machine("config-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)), 0);
  Write(machine.Root() + "/drive_c/dist/eula0.rtf", "{\\rtf1 x}");
  config::RegisterWizardPageConfigs();
  for (auto _ : state) {
    config::Host host(true);
    Early(host.configuration);
    try {
      host.configuration.PopulateDialogInfo();
    } catch (ZQInstallerError::IniFileErrors&) {
      // The licence files but the first are missing: reported, not fatal.
    }
    CConfigInfo::DialogInfo* page = nullptr;
    host.configuration.GetDialogInfo(11, page);
    benchmark::DoNotOptimize(page);
  }
}

// A 24-bit bitmap file of the size.
std::string Bitmap(int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  const uint32_t pixels = static_cast<uint32_t>(stride * height);
  std::string b = "BM";
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(54 + pixels, 4), put(0, 4), put(54, 4), put(40, 4), put(static_cast<uint32_t>(width), 4);
  put(static_cast<uint32_t>(height), 4), put(1, 2), put(24, 2), put(0, 4), put(pixels, 4), put(2835, 4);
  put(2835, 4), put(0, 4), put(0, 4);
  b.append(pixels, '\x40');
  return b;
}

// 40 top-bar candidates from 420 to 810 pixels wide.
std::string MakeCandidates(const bench::BenchMachine& machine) {
  std::string list;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "pic" + std::to_string(i) + ".bmp";
    Write(machine.Root() + "/drive_c/dist/" + name, Bitmap(420 + 10 * i, 50 + i % 7));
    list += (i ? "," : "") + name;
  }
  return list;
}

void BM_PictureChoice(benchmark::State& state) {
  bench::BenchMachine machine("config-bench");
  MakeDistribution(machine, 1, 0);
  const std::string list = MakeCandidates(machine);
  std::string ini = ReadAll(machine.Root() + "/drive_c/dist/setup.ini");
  Write(machine.Root() + "/drive_c/dist/setup.ini", ini + "[Graphics]\nTopBar=" + list + "\n");
  SetCurrentDirectoryW(L"C:\\dist");
  config::Host host;
  Early(host.configuration);
  HWND window = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    CConfigInfo::DialogInfo page(&host.configuration, L"UserInfo");
    IniErrorList errors;
    page.Load(errors);
    HBITMAP bitmap = nullptr;
    RECT placement{};
    page.GetImage(0, window, bitmap, placement);
    if (!bitmap) state.SkipWithError("no picture chosen");
    benchmark::DoNotOptimize(bitmap);
  }
  DestroyWindow(window);
}

void BM_BaselineLoadCandidates(benchmark::State& state) {
  bench::BenchMachine machine("config-bench");
  MakeCandidates(machine);
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      const std::wstring path = L"C:\\dist\\pic" + std::to_wstring(i) + L".bmp";
      HANDLE image = LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
      if (image) DeleteObject(image);
    }
  }
}

}  // namespace

BENCHMARK(BM_Populate)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineParseAndWalk)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSession)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineOpenAndReadRows)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopulateDialogInfo)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureChoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineLoadCandidates)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
