// Loading a distribution of 25 to 1,000 package sections (the configuration's
// stages, then CDistribution::PopulateFromIniInfo: parts, indexes,
// registration entries, volumes), against the configuration's stages alone
// on the same setup.ini. heap_held is what the loaded distribution keeps.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "plat/pathmap.h"
#include "support/bench_machine.h"
#include "tools/engine/host.h"

namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

void Copy(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// C:\dist with `count` package sections on two volumes, all of one product.
void MakeDistribution(const bench::BenchMachine& machine, int count) {
  const std::string dist = machine.Root() + "/drive_c/dist/";
  for (const char* file : {"merged.msi", "custom1033.dll"})
    Copy(std::string(ENGINE_FIXTURE_DIR) + "/" + file, dist + file);
  std::filesystem::create_directories(dist + "tools");
  std::ofstream(dist + "tools/ZQPie.exe");
  std::string parts = "[Parts]\n", sections;
  for (int i = 0; i < count; ++i) {
    const std::string name = "P" + std::to_string(1000 + i);
    parts += name + "=1\n";
    sections += "[" + name + "]\nPath=parts\\" + name +
                ".msi\nProductCode={E0000000-0000-4000-8000-0000000000A1}\nVolume=" + std::to_string(1 + i % 2) +
                "\n\n";
  }
  std::ofstream(dist + "setup.ini", std::ios::binary)
      << "[Localization]\nLanguages=1033\nCustomRes1033=custom1033.dll\n\n[Utilities]\n"
         "UpgradeManagerPostProcessor=tools\\ZQPie.exe\n\n[Distribution]\nTitle=100\n"
         "GUID={E0000000-0000-4000-8000-00000000D157}\nVersion=2.1.0.5\n\n[Volume Labels]\n1=ONE\n2=TWO\n\n"
         "[Merged]\nPath=merged.msi\n\n"
      << parts << "\n"
      << sections;
}

void BM_LoadDistribution(benchmark::State& state) {
  bench::BenchMachine machine("engine-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)));
  size_t held = 0, parts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    auto host = std::make_unique<engine::EngineHost>();
    host->Load(L"C:\\dist", nullptr);
    state.PauseTiming();
    held = HeapInUse() - before;
    parts = host->distribution.GetPartCount();
    host.reset();
    state.ResumeTiming();
  }
  state.counters["parts"] = static_cast<double>(parts);
  state.counters["heap_held"] = static_cast<double>(held);
}

void BM_BaselineConfigurationOnly(benchmark::State& state) {
  bench::BenchMachine machine("engine-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto host = std::make_unique<config::Host>();
    config::RunAllStages(host->configuration, L"C:\\dist", L"setup.ini");
    // The merged session, which loading opens too.
    benchmark::DoNotOptimize(host->configuration.m_merged->GetSession().get());
    state.PauseTiming();
    host->configuration.ReleaseResources();
    host.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_LoadDistribution)->Arg(25)->Arg(250)->Arg(1000)->ArgName("sections")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineConfigurationOnly)
    ->Arg(25)
    ->Arg(250)
    ->Arg(1000)
    ->ArgName("sections")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
