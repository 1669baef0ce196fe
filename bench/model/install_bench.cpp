// The command lines of many parts: CollectInstallSettings and
// BuildMsiCommandLine for every part of a distribution (300 parts over a
// 5,000-feature tree, and half and twice that), against the plain baseline
// of one walk of the tree that lists each feature's key.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "model/feature.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/bench_machine.h"
#include "support/replace_tables.h"
#include "tools/model/host.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Code(int part) {
  char text[64];
  std::snprintf(text, sizeof text, "{5A7B0000-0000-4000-8000-%012X}", part);
  return text;
}

// The install distribution in C:\dist with `parts` parts sharing `features`
// features, four to a part in chains of four levels.
void MakeDistribution(const bench::BenchMachine& machine, int parts, int features) {
  const std::string fixtures = std::string(INSTALL_FIXTURE_DIR) + "/";
  const std::string dist = machine.Root() + "/drive_c/dist/";
  for (const char* file : {"merged.msi", "custom1033.dll", "tools/ZQPie.exe"})
    Write(dist + file, ReadAll(fixtures + file));
  std::string ini =
      "[Localization]\r\nLanguages=1033\r\nCustomRes1033=custom1033.dll\r\n[Utilities]\r\n"
      "UpgradeManagerPostProcessor=tools\\ZQPie.exe\r\n[Distribution]\r\nTitle=100\r\n"
      "GUID={5A7B0000-0000-4000-8000-00000000D157}\r\nVersion=1.0.0.0\r\n[Merged]\r\nPath=merged.msi\r\n[Parts]\r\n";
  std::string sections;
  std::string summary =
      "ProductCode\tPackageCode\tProductLanguage\tProductVersion\tProductName\tUpgradeCode\tUniquifier\tMSISize\r\n"
      "s38\ts38\tS255\tS72\tS255\tS38\tS72\tI4\r\nZQSummaryProduct\tProductCode\r\n";
  std::string directories = "ProductCode\tDirectory_\r\ns38\ts72\r\nZQDirectoryProduct\tProductCode\tDirectory_\r\n";
  for (int p = 0; p < parts; ++p) {
    const std::string name = "P" + std::to_string(p);
    ini += name + "=1\r\n";
    sections += "[" + name + "]\r\nPath=parts\\" + name + ".msi\r\nProductCode=" + Code(p) + "\r\n";
    summary +=
        Code(p) + "\t" + Code(100000 + p) + "\tIntel;1033\t1.0.0\t" + name + "\t" + Code(200000 + p) + "\t1\t1\r\n";
    directories += Code(p) + "\tCOREDIR\r\n";
  }
  Write(dist + "setup.ini", ini + sections);
  std::string feature =
      "Feature\tFeature_Parent\tTitle\tDescription\tDisplay\tLevel\tDirectory_\tAttributes\r\n"
      "s38\tS38\tL64\tL255\tI2\ti2\tS72\ti2\r\nFeature\tFeature\r\n";
  std::string product = "Feature_\tProductCode\r\ns38\ts38\r\nZQFeatureProduct\tFeature_\r\n";
  for (int i = 0; i < features; ++i) {
    const std::string key = "F" + std::to_string(i);
    const std::string parent = i % 4 == 0 ? "" : "F" + std::to_string(i - 1);
    feature += key + "\t" + parent + "\t" + key + "\t\t" + std::to_string(i % 7) + "\t1\t\t0\r\n";
    product += key + "\t" + Code((i / 4) % parts) + "\r\n";
  }
  const std::string tables = machine.Root() + "/tables/";
  Write(tables + "Feature.idt", feature);
  Write(tables + "ZQFeatureProduct.idt", product);
  Write(tables + "ZQSummaryProduct.idt", summary);
  Write(tables + "ZQDirectoryProduct.idt", directories);
  // The fixture's own parts leave with their tables.
  bench::ReplaceTables(L"C:\\dist\\merged.msi", tables,
                       {L"ZQFeatureProduct", L"ZQSummaryProduct", L"ZQDirectoryProduct", L"ZQFakeFeature",
                        L"ZQProductPartProduct", L"ZQPartCacheInfo", L"ZQPartFile", L"Feature"});
}

// The configuration, its parts and the feature tree, made outside the timing.
struct Loaded {
  config::Host host;
  std::unique_ptr<model::HostDistribution> parts;
  Loaded() {
    CConfigInfo& config = host.configuration;
    config::RunAllStages(config, L"C:\\dist", L"setup.ini");
    parts = std::make_unique<model::HostDistribution>(config);
    parts->Load();
    parts->LoadFeatures();
  }
  ~Loaded() {
    parts.reset();
    host.configuration.ReleaseResources();
  }
};

void BM_PartCommandLines(benchmark::State& state) {
  bench::BenchMachine machine("install-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  size_t characters = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto loaded = std::make_unique<Loaded>();
    MsiSmartPtr<MsiSession> session = loaded->host.configuration.m_merged->GetSession();
    const CPart::ValueMaps values;
    state.ResumeTiming();
    characters = 0;
    for (size_t i = 0; i < loaded->parts->GetPartCount(); ++i) {
      CPart* part = loaded->parts->GetPart(i);
      part->CollectInstallSettings(*session, values);
      characters += part->BuildMsiCommandLine(false).Text().size();
    }
    state.PauseTiming();
    loaded.reset();
    state.ResumeTiming();
  }
  state.counters["characters"] = static_cast<double>(characters);
}

void BM_BaselineOneTreeWalk(benchmark::State& state) {
  bench::BenchMachine machine("install-bench");
  MakeDistribution(machine, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Loaded loaded;
  CFeatureTree& tree = loaded.parts->GetFeatureTree();
  for (auto _ : state) {
    std::wstring keys;
    for (CFeature* f = tree.GetNextFeature(nullptr); f; f = tree.GetNextFeature(f)) keys += f->GetKey() + L",";
    benchmark::DoNotOptimize(keys);
  }
}

}  // namespace

BENCHMARK(BM_PartCommandLines)
    ->Args({150, 2500})
    ->Args({300, 5000})
    ->Args({600, 10000})
    ->ArgNames({"parts", "features"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BaselineOneTreeWalk)->Args({300, 5000})->ArgNames({"parts", "features"})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
