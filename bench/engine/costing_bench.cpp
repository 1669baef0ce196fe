// The costing walk of a generated merged package of 1,250 to 5,000 features
// with four components each (the costing fixture's sequence, with a
// ZQComponentCost row per component): loading, then CDistribution::
// RunCostingActions, against loading alone on the same package.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/bench_machine.h"
#include "tools/engine/host.h"

namespace {

// C:\dist with a merged package of `features` features under one root.
void MakeDistribution(const bench::BenchMachine& machine, int features) {
  const std::string dist = machine.Root() + "/drive_c/dist/";
  std::filesystem::create_directories(dist + "tools");
  std::filesystem::copy_file(std::string(ENGINE_FIXTURE_DIR) + "/custom1033.dll", dist + "custom1033.dll");
  std::filesystem::copy_file(std::string(ENGINE_FIXTURE_DIR) + "/costing/costing.msi", dist + "merged.msi");
  std::ofstream(dist + "tools/ZQPie.exe");
  const std::string tables = machine.Root() + "/tables/";
  std::filesystem::create_directories(tables);
  std::ofstream feature(tables + "Feature.idt"), component(tables + "Component.idt"),
      link(tables + "FeatureComponents.idt"), cost(tables + "ZQComponentCost.idt");
  feature << "Feature\tFeature_Parent\tTitle\tDescription\tDisplay\tLevel\tDirectory_\tAttributes\n"
             "s38\tS38\tL64\tL255\tI2\ti2\tS72\ti2\nFeature\tFeature\nMain\t\tMain\t\t1\t1\tINSTALLDIR\t0\n";
  component << "Component\tComponentId\tDirectory_\tAttributes\tCondition\tKeyPath\n"
               "s72\tS38\ts72\ti2\tS255\tS72\nComponent\tComponent\n";
  link << "Feature_\tComponent_\ns38\ts72\nFeatureComponents\tFeature_\tComponent_\n";
  cost << "Component_\tFileCostsIn4KB\tRegCosts\tNumFiles\ns72\tI4\tI4\tI4\nZQComponentCost\tComponent_\n";
  for (int f = 0; f < features; ++f) {
    const std::string key = "F" + std::to_string(f);
    feature << key << "\t" << (f < 50 ? "Main" : "F" + std::to_string(f % 50)) << "\t" << key << "\t\t2\t1\t\t0\n";
    for (int c = 0; c < 4; ++c) {
      const std::string name = "C" + std::to_string(f * 4 + c);
      char guid[40];
      std::snprintf(guid, sizeof guid, "{E0000000-0000-4000-8000-%012X}", f * 4 + c);
      component << name << "\t" << guid << "\tINSTALLDIR\t0\t\t\n";
      link << key << "\t" << name << "\n";
      cost << name << "\t" << (1 + c) << "\t1\t1\n";
    }
  }
  feature.close(), component.close(), link.close(), cost.close();
  if (!bench::Shell("cd " + bench::ShellQuote(tables) + " && msibuild " + bench::ShellQuote(dist + "merged.msi") +
                    " -i Feature.idt Component.idt FeatureComponents.idt ZQComponentCost.idt")) {
    std::fprintf(stderr, "msibuild failed\n");
    std::exit(1);
  }
  std::ofstream(dist + "setup.ini", std::ios::binary)
      << "[Localization]\nLanguages=1033\nCustomRes1033=custom1033.dll\n\n[Utilities]\n"
         "UpgradeManagerPostProcessor=tools\\ZQPie.exe\n\n[Distribution]\nTitle=100\n"
         "GUID={E0000000-0000-4000-8000-00000000D157}\nVersion=2.1.0.5\n\n[Merged]\nPath=merged.msi\n\n[Parts]\n";
}

bool NoConnection(const engine::ConnectionCheckSettings&) { return false; }

void Run(benchmark::State& state, bool costing) {
  bench::BenchMachine machine("costing-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)));
  size_t features = 0;
  for (auto _ : state) {
    auto host = std::make_unique<engine::EngineHost>();
    host->modelApplication.uiLevel = 0;
    host->Load(L"C:\\dist", nullptr);
    host->distribution.SetConnectionCheck(NoConnection);
    if (costing) host->distribution.RunCostingActions();
    state.PauseTiming();
    features = host->distribution.GetFeatureTree().GetFeatureCount();
    host.reset();
    state.ResumeTiming();
  }
  state.counters["features"] = static_cast<double>(features);
}

void BM_LoadAndCost(benchmark::State& state) { Run(state, true); }
void BM_BaselineLoadOnly(benchmark::State& state) { Run(state, false); }

}  // namespace

BENCHMARK(BM_LoadAndCost)->Arg(1250)->Arg(2500)->Arg(5000)->ArgName("features")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineLoadOnly)->Arg(1250)->Arg(2500)->Arg(5000)->ArgName("features")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
