// The feature tree of a large merged package: CFeatureTree::Populate over
// 1,000 to 10,000 features (flat, or in chains 8 levels deep) with every
// optional table the tree reads, against the plain fetch of the same Feature
// rows. heap_held is what the built tree keeps on the heap.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "plat/pathmap.h"
#include "support/bench_machine.h"
#include "support/replace_tables.h"
#include "tools/model/host.h"

namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Key(int i) { return "F" + std::to_string(i); }

// The model distribution in C:\dist whose Feature table holds Main and
// `count` features of Alpha, each a chain of `depth` levels.
void MakeDistribution(const bench::BenchMachine& machine, int count, int depth) {
  const std::string fixtures = std::string(MODEL_FIXTURE_DIR) + "/dist/";
  const std::string dist = machine.Root() + "/drive_c/dist/";
  for (const char* file : {"setup.ini", "merged.msi", "custom1033.dll", "tools/ZQPie.exe"})
    Write(dist + file, ReadAll(fixtures + file));
  const std::string alpha = "{5A700000-0000-4000-8000-0000000000A1}";
  std::string feature =
      "Feature\tFeature_Parent\tTitle\tDescription\tDisplay\tLevel\tDirectory_\tAttributes\r\n"
      "s38\tS38\tL64\tL255\tI2\ti2\tS72\ti2\r\nFeature\tFeature\r\nMain\t\tMain\t\t1\t1\tTARGETDIR\t0\r\n";
  std::string product = "Feature_\tProductCode\r\ns38\ts38\r\nZQFeatureProduct\tFeature_\r\nMain\t" + alpha + "\r\n";
  std::string transitive = "Feature_\tAttributes\tCondition\r\ns38\tI4\tS255\r\nZQFeatureTransitive\tFeature_\r\n";
  std::string attributes = "Feature_\tAttributes\r\ns38\tI4\r\nZQFeatureTransitiveAttributes\tFeature_\r\n";
  std::string browse = "Feature_\tCondition\r\ns38\tS255\r\nZQDisableDirectoryBrowse\tFeature_\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string parent = i % depth == 0 ? "" : Key(i - 1);
    feature +=
        Key(i) + "\t" + parent + "\tFeature " + std::to_string(i) + "\t\t" + std::to_string(i % 7) + "\t1\t\t0\r\n";
    product += Key(i) + "\t" + alpha + "\r\n";
    if (i % 10 == 0) transitive += Key(i) + "\t1\tVersionNT\r\n";
    if (i % 20 == 0) attributes += Key(i) + "\t3\r\n";
    if (i % 10 == 5) browse += Key(i) + "\t1\r\n";
  }
  const std::string tables = machine.Root() + "/tables/";
  Write(tables + "Feature.idt", feature);
  Write(tables + "ZQFeatureProduct.idt", product);
  Write(tables + "ZQFeatureTransitive.idt", transitive);
  Write(tables + "ZQFeatureTransitiveAttributes.idt", attributes);
  Write(tables + "ZQDisableDirectoryBrowse.idt", browse);
  bench::ReplaceTables(L"C:\\dist\\merged.msi", tables,
                       {L"ZQFeatureProduct", L"ZQFeatureTransitive", L"ZQFeatureTransitiveAttributes",
                        L"ZQDisableDirectoryBrowse", L"Feature"});
}

// The configuration and its parts, made outside the timing.
struct Loaded {
  config::Host host;
  std::unique_ptr<model::HostDistribution> parts;
  Loaded() {
    CConfigInfo& config = host.configuration;
    config::RunAllStages(config, L"C:\\dist", L"setup.ini");
    parts = std::make_unique<model::HostDistribution>(config);
    parts->Load();
  }
  ~Loaded() {
    parts.reset();
    host.configuration.ReleaseResources();
  }
};

void BM_TreePopulate(benchmark::State& state) {
  bench::BenchMachine machine("model-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  size_t held = 0, features = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto loaded = std::make_unique<Loaded>();
    MsiSmartPtr<MsiSession> session = loaded->host.configuration.m_merged->GetSession();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    CFeatureTree tree(loaded->parts.get());
    tree.Populate(session.get());
    state.PauseTiming();
    held = HeapInUse() - before;
    features = tree.GetFeatureCount();
    state.ResumeTiming();
  }
  state.counters["features"] = static_cast<double>(features);
  state.counters["heap_held"] = static_cast<double>(held);
}

void BM_BaselineFetchFeatureRows(benchmark::State& state) {
  bench::BenchMachine machine("model-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Loaded loaded;
  MsiSmartPtr<MsiSession> session = loaded.host.configuration.m_merged->GetSession();
  for (auto _ : state) {
    MsiSmartPtr<MsiView> view = session->GetActiveDatabase()->OpenView(
        L"SELECT Feature, Feature_Parent, Title, Description, Display, Level, Directory_, Attributes FROM Feature");
    view->Execute();
    size_t rows = 0;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch()) rows += row->GetStringValue(1).length() > 0;
    benchmark::DoNotOptimize(rows);
  }
}

}  // namespace

BENCHMARK(BM_TreePopulate)
    ->ArgsProduct({{1000, 5000, 10000}, {1, 8}})
    ->ArgNames({"features", "depth"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineFetchFeatureRows)
    ->ArgsProduct({{1000, 5000, 10000}, {1, 8}})
    ->ArgNames({"features", "depth"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
