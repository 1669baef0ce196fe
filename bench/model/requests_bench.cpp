// The request engine and the costs on a large merged package: one user
// request and ApplyInstallLevel on 5,000 features (chains 5 deep) with 1,000
// dependency rows, against a plain depth-first walk of the same tree;
// GetSubtreeCost of a top-level feature whose subtree has 10,000 components,
// every twentieth used by 50 installed products, against one fetch of their
// FeatureComponents rows; the worst OR cases.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "model/part.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/bench_machine.h"
#include "support/replace_tables.h"
#include "tools/model/host.h"

namespace {

constexpr int kFeatures = 5000;
constexpr int kDepth = 5;
constexpr int kComponents = 10000;
constexpr int kDependencies = 1000;
const std::string kAlpha = "{5A700000-0000-4000-8000-0000000000A1}";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Key(int i) { return "F" + std::to_string(i); }

// The request fixture's distribution in C:\dist with its tables replaced:
// every feature is Alpha's, the first chain holds all the components.
void MakeDistribution(const bench::BenchMachine& machine) {
  const std::string fixtures = std::string(MODEL_FIXTURE_DIR) + "/dist/";
  const std::string dist = machine.Root() + "/drive_c/dist/";
  for (const char* file : {"setup.ini", "requests.msi", "custom1033.dll", "tools/ZQPie.exe"})
    Write(dist + file, ReadAll(fixtures + file));
  std::string ini = ReadAll(fixtures + "setup.ini");
  ini.replace(ini.find("Path=merged.msi"), 15, "Path=requests.msi");
  Write(dist + "setup.ini", ini);
  std::string feature =
      "Feature\tFeature_Parent\tTitle\tDescription\tDisplay\tLevel\tDirectory_\tAttributes\r\n"
      "s38\tS38\tL64\tL255\tI2\ti2\tS72\ti2\r\nFeature\tFeature\r\n";
  std::string product = "Feature_\tProductCode\r\ns38\ts38\r\nZQFeatureProduct\tFeature_\r\n";
  std::string links = "Feature_\tComponent_\r\ns38\ts72\r\nFeatureComponents\tFeature_\tComponent_\r\n";
  std::string components =
      "Component\tComponentId\tDirectory_\tAttributes\tCondition\tKeyPath\r\ns72\tS38\ts72\ti2\tS255\tS72\r\n"
      "Component\tComponent\r\n";
  std::string files =
      "File\tComponent_\tFileName\tFileSize\tVersion\tLanguage\tAttributes\tSequence\r\n"
      "s72\ts72\tl255\ti4\tS72\tS20\tI2\ti2\r\nFile\tFile\r\n";
  for (int i = 0; i < kFeatures; ++i) {
    const std::string parent = i % kDepth == 0 ? "" : Key(i - 1);
    feature += Key(i) + "\t" + parent + "\tFeature " + std::to_string(i) + "\t\t" + std::to_string(1 + i % 7) + "\t" +
               (i % 3 ? "1" : "4") + "\t\t0\r\n";
    product += Key(i) + "\t" + kAlpha + "\r\n";
  }
  for (int c = 0; c < kComponents; ++c) {
    char id[64];
    std::snprintf(id, sizeof id, "{5A7C0000-0000-4000-8000-%012d}", c);
    const std::string name = "K" + std::to_string(c);
    links += Key(c % kDepth) + "\t" + name + "\r\n";
    components += name + "\t" + id + "\t" + (c % 2 ? "DDATA" : "CDATA") + "\t0\t\t" + name + ".f\r\n";
    files += name + ".f\t" + name + "\t" + name + ".f\t" + std::to_string(512 * (1 + c % 9)) + "\t\t\t\t" +
             std::to_string(c + 1) + "\r\n";
  }
  const std::string tables = machine.Root() + "/tables/";
  Write(tables + "Feature.idt", feature);
  Write(tables + "ZQFeatureProduct.idt", product);
  Write(tables + "FeatureComponents.idt", links);
  Write(tables + "Component.idt", components);
  Write(tables + "File.idt", files);
  bench::ReplaceTables(L"C:\\dist\\requests.msi", tables,
                       {L"ZQFeatureProduct", L"FeatureComponents", L"File", L"Component", L"Feature"});
}

constexpr int kClients = 50;
constexpr int kClientEvery = 20;

// Fifty installed products that use every twentieth component from a folder
// of their own, as Windows Installer records a component's clients.
void RecordClients() {
  const std::wstring components =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\";
  for (int c = 0; c < kComponents; c += kClientEvery) {
    wchar_t id[64];
    std::swprintf(id, 64, L"{5A7C0000-0000-4000-8000-%012d}", c);
    std::wstring packed;
    PackGuid(id, packed);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (components + packed).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
      std::exit(1);
    for (int p = 0; p < kClients; ++p) {
      wchar_t product[64];
      std::swprintf(product, 64, L"{5A7D0000-0000-4000-8000-%012d}", p);
      std::wstring client;
      PackGuid(product, client);
      const std::wstring path = L"C:\\Client" + std::to_wstring(p) + L"\\K" + std::to_wstring(c) + L".f";
      RegSetValueExW(key, client.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                     static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }
}

// The distribution with its tree, costed and levelled, and 1,000
// dependencies: every fifth top-level chain's head needs one of two others.
struct Loaded {
  config::Host host;
  std::unique_ptr<model::HostDistribution> parts;
  MsiSmartPtr<MsiSession> session;
  Loaded() {
    CConfigInfo& config = host.configuration;
    config::RunAllStages(config, L"C:\\dist", L"setup.ini");
    parts = std::make_unique<model::HostDistribution>(config);
    parts->Load();
    parts->SetMsiCosting(true);
    parts->LoadFeatures();
    session = config.m_merged->GetSession();
    for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session->DoAction(action);
    CFeatureTree& tree = parts->GetFeatureTree();
    for (int d = 0; d < kDependencies; ++d) {
      auto at = [&](int i) { return tree.FindFeature(plat::FromUtf8(Key(i % kFeatures)).c_str()); };
      CFeatureSubsetDependency first, second;
      first.features[at(d * 5 + 7)] = 0;
      second.features[at(d * 5 + 1003)] = 0;
      at(d * 5 + 2)->AddSubsetDependency({first, second});
    }
    parts->GetApplication().installLevel = 3;
    tree.GetRoot()->ApplyInstallLevel(3);
  }
  ~Loaded() {
    session = MsiSmartPtr<MsiSession>();
    parts.reset();
    host.configuration.ReleaseResources();
  }
  CFeature* Feature(int i) { return parts->GetFeatureTree().FindFeature(plat::FromUtf8(Key(i)).c_str()); }
};

Loaded& Shared() {
  static bench::BenchMachine machine("model-requests-bench");
  static bool made = (MakeDistribution(machine), RecordClients(), true);
  static Loaded loaded;
  (void)made;
  return loaded;
}

void BM_UserRequest(benchmark::State& state) {
  Loaded& loaded = Shared();
  CFeature* feature = loaded.Feature(2502);
  int type = INSTALLSTATE_ABSENT;
  for (auto _ : state) {
    benchmark::DoNotOptimize(feature->RequestState(type, state.range(0) != 0));
    type = type == INSTALLSTATE_ABSENT ? INSTALLSTATE_LOCAL : INSTALLSTATE_ABSENT;
  }
}

void BM_ApplyInstallLevel(benchmark::State& state) {
  Loaded& loaded = Shared();
  for (auto _ : state) loaded.parts->GetFeatureTree().GetRoot()->ApplyInstallLevel(3);
}

void BM_BaselineWalkTree(benchmark::State& state) {
  Loaded& loaded = Shared();
  CFeatureTree& tree = loaded.parts->GetFeatureTree();
  for (auto _ : state) {
    int sum = 0;
    for (CFeature* f = tree.GetNextFeature(nullptr); f; f = tree.GetNextFeature(f)) sum += f->GetRequestState();
    benchmark::DoNotOptimize(sum);
  }
}

void BM_SubtreeCost(benchmark::State& state) {
  Loaded& loaded = Shared();
  // The chain that holds every component, chosen whole.
  CFeature* root = loaded.Feature(0);
  root->RequestState(INSTALLSTATE_LOCAL, true);
  int cost = 0;
  for (auto _ : state) cost = root->GetSubtreeCost();
  state.counters["units"] = cost;
  wchar_t product[39];
  int clients = 0;
  while (MsiEnumClientsW(L"{5A7C0000-0000-4000-8000-000000000000}", clients, product) == ERROR_SUCCESS) ++clients;
  state.counters["clients"] = clients;
}

void BM_BaselineFetchComponents(benchmark::State& state) {
  Loaded& loaded = Shared();
  for (auto _ : state) {
    MsiSmartPtr<MsiView> view =
        loaded.session->GetActiveDatabase()->OpenView(L"SELECT `Feature_`, `Component_` FROM `FeatureComponents`");
    view->Execute();
    size_t rows = 0;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch()) rows += row->GetStringValue(2).length() > 0;
    benchmark::DoNotOptimize(rows);
  }
}

// k dependencies of k subsets each, where only the last subset of each can
// come in (the others need a feature that level 0 keeps absent): the search
// goes through the odometer until its bound.
void BM_WorstOr(benchmark::State& state) {
  Loaded& loaded = Shared();
  const int k = static_cast<int>(state.range(0));
  const bool chained = state.range(1) != 0;
  // The part keeps pointers to its features: these live on to the end.
  static std::vector<std::unique_ptr<CFeature>> features;
  auto make = [&](const std::wstring& key, int level, CFeature* after) {
    features.push_back(std::make_unique<CFeature>());
    features.back()->Populate(key.c_str(), key.c_str(), key.c_str(), L"", 1, level, nullptr, 0, false, 0, nullptr,
                              loaded.parts->GetPart(0), loaded.session.get(), -1, false,
                              &loaded.parts->GetFeatureTree().GetQueryCache());
    if (after) after->InsertAfter(features.back().get());
    return features.back().get();
  };
  CFeature* top = make(L"OrTop", 1, nullptr);
  CFeature* off = make(L"OrOff", 0, top);
  CFeature* last = off;
  for (int d = 0; d < (chained ? k : 1); ++d) {
    CFeatureSubsetOr any;
    for (int i = 0; i < k; ++i) {
      last = make(L"Or" + std::to_wstring(d) + L"_" + std::to_wstring(i), 1, last);
      if (i + 1 < k) {
        CFeatureSubsetDependency needsOff;
        needsOff.flags = 8;
        needsOff.features[off] = 0;
        last->AddSubsetDependency({needsOff});
      }
      CFeatureSubsetDependency subset;
      subset.features[last] = 0;
      any.Append(subset);
    }
    top->AddDependency(any);
  }
  bool settled = false;
  for (auto _ : state) settled = top->RequestStateInternal(INSTALLSTATE_LOCAL, false);
  state.counters["settled"] = settled;
}

}  // namespace

BENCHMARK(BM_UserRequest)->Arg(0)->Arg(1)->ArgName("subtree")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyInstallLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineWalkTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubtreeCost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineFetchComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstOr)->ArgsProduct({{5, 8, 12}, {0, 1}})->ArgNames({"k", "chained"})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
