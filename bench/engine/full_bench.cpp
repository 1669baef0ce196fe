// A distribution of the field's size: 300 parts, 5,000 features and 20,000
// components (and a quarter and a half of it), loaded and initialised as
// setup does: the configuration's stages, CDistribution::PopulateFromIniInfo,
// then CDistribution::Initialize to the end of its thirteen steps. The
// baseline opens the same merged package with the platform's installer
// engine and costs it (CostInitialize, FileCost, CostFinalize).
// heap_held is what stays allocated at the end (the loaded distribution, or
// the open session of the baseline). wow64=0 runs on a 32-bit system, where
// the merged package is not converted to 64 bits.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "support/bench_machine.h"
#include "tools/engine/host.h"
#include "windows.h"

namespace {

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A part's code: one number in the last group, with `kind` in front of it.
std::string Code(char kind, int number) {
  char code[40];
  std::snprintf(code, sizeof code, "{E0000000-0000-4000-8000-%c%011X}", kind, number);
  return code;
}

// Writes a table file: its header lines, then what `rows` adds.
template <typename Rows>
void WriteTable(const std::string& folder, const char* name, const char* header, Rows rows) {
  std::ofstream out(folder + name + ".idt", std::ios::binary);
  out << header;
  rows(out);
}

// The merged package and setup.ini of a distribution of `parts` parts, each
// with 50/3 features in a tree three deep and four components a feature;
// the top feature of every part but the first needs the part before it.
// Made once per size and kept for the whole run.
class Generated {
 public:
  static const std::string& Folder(int parts) {
    static std::map<int, std::unique_ptr<Generated>> made;
    auto& entry = made[parts];
    if (!entry) entry.reset(new Generated(parts));
    return entry->folder_;
  }
  ~Generated() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

 private:
  explicit Generated(int parts) : folder_(bench::MakeTemporaryFolder("full-bench") + "/") {
    const int features = parts * 50 / 3;
    const std::string tables = folder_ + "tables/";
    std::filesystem::create_directories(tables);
    auto partOf = [parts](int feature) { return feature % parts; };
    auto key = [](int feature) { return "F" + std::to_string(feature); };
    WriteTable(tables, "Feature",
               "Feature\tFeature_Parent\tTitle\tDescription\tDisplay\tLevel\tDirectory_\tAttributes\n"
               "s38\tS38\tL64\tL255\tI2\ti2\tS72\ti2\nFeature\tFeature\n",
               [&](std::ofstream& out) {
                 for (int f = 0; f < features; ++f) {
                   // Row j of a part's features hangs under row (j-1)/4.
                   const int row = f / parts;
                   const std::string parent = row == 0 ? "" : key(((row - 1) / 4) * parts + partOf(f));
                   out << key(f) << "\t" << parent << "\tFeature " << f << "\t\t" << 2 * f + 1 << "\t1\t"
                       << (row == 0 ? "INSTALLDIR" : "") << "\t0\n";
                 }
               });
    WriteTable(tables, "Component",
               "Component\tComponentId\tDirectory_\tAttributes\tCondition\tKeyPath\n"
               "s72\tS38\ts72\ti2\tS255\tS72\nComponent\tComponent\n",
               [&](std::ofstream& out) {
                 for (int c = 0; c < features * 4; ++c)
                   out << "C" << c << "\t" << Code('C', c) << "\tINSTALLDIR\t0\t\t\n";
               });
    WriteTable(tables, "FeatureComponents", "Feature_\tComponent_\ns38\ts72\nFeatureComponents\tFeature_\tComponent_\n",
               [&](std::ofstream& out) {
                 for (int c = 0; c < features * 4; ++c) out << key(c / 4) << "\tC" << c << "\n";
               });
    WriteTable(tables, "ZQComponentCost",
               "Component_\tFileCostsIn4KB\tRegCosts\tNumFiles\ns72\tI4\tI4\tI4\nZQComponentCost\tComponent_\n",
               [&](std::ofstream& out) {
                 for (int c = 0; c < features * 4; ++c)
                   out << "C" << c << "\t" << 1 + c % 7 << "\t1\t" << 1 + c % 3 << "\n";
               });
    WriteTable(
        tables, "ZQSummaryProduct",
        "ProductCode\tPackageCode\tProductLanguage\tProductVersion\tProductName\tUpgradeCode\tUniquifier\tMSISize\t"
        "RollBackCostIn4KB\tNumberFiles\n"
        "s38\ts38\tS255\tS72\tS255\tS38\tS72\tI4\tI4\tI4\nZQSummaryProduct\tProductCode\n",
        [&](std::ofstream& out) {
          for (int p = 0; p < parts; ++p)
            out << Code('A', p) << "\t" << Code('B', p) << "\tIntel;1033\t1.0." << p << "\tPart " << p << "\t"
                << Code('D', p) << "\t1\t" << 4096 * (1 + p % 50) << "\t" << 10 + p % 20 << "\t" << 60 + p % 30 << "\n";
        });
    WriteTable(tables, "ZQFeatureProduct", "Feature_\tProductCode\ns38\ts38\nZQFeatureProduct\tFeature_\n",
               [&](std::ofstream& out) {
                 for (int f = 0; f < features; ++f) out << key(f) << "\t" << Code('A', partOf(f)) << "\n";
               });
    WriteTable(tables, "ZQDependency",
               "Feature_\tDependency_\tCondition\ns38\ts72\tS255\nZQDependency\tFeature_\tDependency_\n",
               [&](std::ofstream& out) {
                 for (int p = 1; p < parts; ++p) out << key(p) << "\tNeeds" << p - 1 << "\t\n";
               });
    WriteTable(tables, "ZQPartDependency",
               "Dependency\tUpgradeCode\tZQFeatureSubset\tVersionMin\tVersionMax\tLanguages\tAttributes\n"
               "s72\ts38\tS72\tS72\tS72\tS255\tI4\nZQPartDependency\tDependency\tUpgradeCode\n",
               [&](std::ofstream& out) {
                 for (int p = 0; p + 1 < parts; ++p) out << "Needs" << p << "\t" << Code('D', p) << "\t\t\t\t\t0\n";
               });
    std::filesystem::copy_file(std::string(ENGINE_FIXTURE_DIR) + "/costing/costing.msi", folder_ + "merged.msi");
    if (!bench::Shell("cd " + bench::ShellQuote(tables) + " && msibuild " + bench::ShellQuote(folder_ + "merged.msi") +
                      " -i Feature.idt Component.idt FeatureComponents.idt ZQComponentCost.idt ZQSummaryProduct.idt"
                      " ZQFeatureProduct.idt ZQDependency.idt ZQPartDependency.idt -q \"INSERT INTO Property "
                      "(Property, Value) VALUES ('VornBuilderVersion', '9.1')\"")) {
      std::fprintf(stderr, "msibuild failed\n");
      std::exit(1);
    }
    std::ofstream ini(folder_ + "setup.ini", std::ios::binary);
    ini << "[Localization]\nLanguages=1033\nCustomRes1033=custom1033.dll\n\n[Utilities]\n"
           "UpgradeManagerPostProcessor=tools\\ZQPie.exe\n\n[Distribution]\nTitle=100\n"
           "GUID={E0000000-0000-4000-8000-00000000D157}\nVersion=2.1.0.5\n\n[Volume Labels]\n1=ONE\n\n"
           "[Merged]\nPath=merged.msi\n\n[Parts]\n";
    for (int p = 0; p < parts; ++p) ini << "P" << p << "=1\n";
    for (int p = 0; p < parts; ++p)
      ini << "\n[P" << p << "]\nPath=parts\\P" << p << ".msi\nProductCode=" << Code('A', p) << "\nVolume=1\n";
  }

  std::string folder_;
};

// C:\dist of a fresh machine with the generated distribution.
void LayOut(const bench::BenchMachine& machine, int parts) {
  const std::string& generated = Generated::Folder(parts);
  const std::string dist = machine.Root() + "/drive_c/dist/";
  std::filesystem::create_directories(dist + "tools");
  std::filesystem::create_directories(machine.Root() + "/drive_c/Windows/Installer");
  for (const char* file : {"merged.msi", "setup.ini"}) std::filesystem::copy_file(generated + file, dist + file);
  std::filesystem::copy_file(std::string(ENGINE_FIXTURE_DIR) + "/custom1033.dll", dist + "custom1033.dll");
  std::ofstream(dist + "tools/ZQPie.exe");
}

bool NoConnection(const engine::ConnectionCheckSettings&) { return false; }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LoadAndInitialize(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  bench::BenchMachine machine("full-bench");
  LayOut(machine, parts);
  // On a 32-bit system the merged package is not converted to 64 bits.
  if (state.range(1) == 0) {
    std::ofstream(machine.Root() + "/machine.ini") << "[Windows]\nArchitecture=x86\n";
    plat::ResetMachineState();
  }
  size_t held = 0, features = 0, loadedParts = 0;
  double loading = 0, initialising = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto host = std::make_unique<engine::EngineHost>();
    host->modelApplication.uiLevel = 0;
    host->Load(L"C:\\dist", nullptr);
    host->distribution.SetConnectionCheck(NoConnection);
    loading += Seconds(start);
    const auto loaded = std::chrono::steady_clock::now();
    host->distribution.Initialize(nullptr, nullptr);
    initialising += Seconds(loaded);
    state.PauseTiming();
    held = HeapInUse() - before;
    features = host->distribution.GetFeatureTree().GetFeatureCount();
    loadedParts = host->distribution.GetPartCount();
    host.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["parts"] = static_cast<double>(loadedParts);
  state.counters["features"] = static_cast<double>(features);
  state.counters["load_ms"] = loading * 1000 / n;
  state.counters["initialize_ms"] = initialising * 1000 / n;
  state.counters["heap_held"] = static_cast<double>(held);
}

void BM_BaselinePlatformCosting(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  bench::BenchMachine machine("full-bench");
  LayOut(machine, parts);
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  size_t held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    MSIHANDLE package = 0;
    if (MsiOpenPackageW(L"C:\\dist\\merged.msi", &package) != ERROR_SUCCESS) std::exit(1);
    for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"})
      if (MsiDoActionW(package, action) != ERROR_SUCCESS) {
        std::fprintf(stderr, "%ls failed\n", action);
        std::exit(1);
      }
    state.PauseTiming();
    held = HeapInUse() - before;
    MsiCloseHandle(package);
    state.ResumeTiming();
  }
  state.counters["heap_held"] = static_cast<double>(held);
}

}  // namespace

BENCHMARK(BM_LoadAndInitialize)
    ->Args({75, 1})
    ->Args({150, 1})
    ->Args({300, 1})
    ->Args({300, 0})
    ->ArgNames({"parts", "wow64"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BaselinePlatformCosting)
    ->Arg(75)
    ->Arg(150)
    ->Arg(300)
    ->ArgName("parts")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
