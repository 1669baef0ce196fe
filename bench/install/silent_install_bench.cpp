// The full silent install of a generated distribution of 50 parts and 5,000
// features: setup (/qn /acceptlicenses yes) in a fresh machine each
// iteration, against the baseline of installing the same 50 packages with
// the platform's installer engine directly (MsiInstallProductW per package,
// with the command lines setup gave the engine, read from the engine's call
// record of a first run). Each part is a real package: four files, eight
// registry values, 100 features in a tree four deep. Both installs run as
// child processes of the benchmark, so their peak resident sizes compare
// (getrusage of the child): setup_rss_kB against engine_rss_kB.
// own_share is the part of setup's time spent outside the engine:
// (setup - engine) / setup, in wall time and in processor time (the second
// is steadier on a machine that others share).
//
// `silent_install_bench --lay-out FOLDER` makes FOLDER a machine with the
// distribution in C:\media\Vol1 and prints the setup command, for profiling.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/strconv.h"
#include "support/bench_machine.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

constexpr int kParts = 50;
constexpr int kFeaturesPerPart = 100;
constexpr int kComponentsPerPart = 4;
constexpr const char* kDistributionGuid = "{E1000000-0000-4000-8000-00000000D157}";

std::string Code(char kind, int number) {
  char code[40];
  std::snprintf(code, sizeof code, "{E1000000-0000-4000-8000-%c%011X}", kind, number);
  return code;
}

std::string PartName(int part) {
  char name[8];
  std::snprintf(name, sizeof name, "P%02d", part);
  return name;
}

std::string FeatureKey(int part, int row) {
  char key[16];
  std::snprintf(key, sizeof key, "P%02dF%03d", part, row);
  return key;
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Row `row` of a part's features with its subtree: the children of row r are
// rows 4r+1 to 4r+4. `inner` gives what a feature holds besides its children.
template <typename Inner>
void WriteFeatureTree(std::ostringstream& out, int part, int row, const Inner& inner) {
  out << "<Feature Id=\"" << FeatureKey(part, row) << "\" Title=\"Feature " << row << " of part " << part
      << "\" Level=\"1\">" << inner(row);
  for (int child = 4 * row + 1; child <= 4 * row + 4 && child < kFeaturesPerPart; ++child)
    WriteFeatureTree(out, part, child, inner);
  out << "</Feature>\n";
}

const char* kWixHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n";

std::string PartSource(int part) {
  std::ostringstream out;
  const std::string name = PartName(part);
  out << kWixHead << "<Product Id=\"" << Code('A', part) << "\" Name=\"Bench Part " << name
      << "\" Language=\"1033\" Version=\"1.0.0\" Manufacturer=\"Tervain\" UpgradeCode=\"" << Code('D', part) << "\">\n"
      << "<Package InstallerVersion=\"200\" Compressed=\"yes\" InstallScope=\"perMachine\" />\n"
      << "<Media Id=\"1\" Cabinet=\"part.cab\" EmbedCab=\"yes\" />\n"
      << "<Directory Id=\"TARGETDIR\" Name=\"SourceDir\"><Directory Id=\"ProgramFilesFolder\">"
      << "<Directory Id=\"PARTDIR\" Name=\"Install Bench " << name << "\">\n";
  for (int c = 0; c < kComponentsPerPart; ++c) {
    out << "<Component Id=\"C" << c << "\" Guid=\"" << Code('C', part * kComponentsPerPart + c) << "\">"
        << "<File Id=\"f" << c << "\" Name=\"file" << c << ".txt\" Source=\"file" << c << ".txt\" KeyPath=\"yes\" />";
    for (const char* value : {"a", "b"})
      out << "<RegistryValue Root=\"HKLM\" Key=\"Software\\Tervain\\InstallBench\\" << name << "\" Name=\"Value" << c
          << value << "\" Type=\"string\" Value=\"" << name << "-" << c << value << "\" />";
    out << "</Component>\n";
  }
  out << "</Directory></Directory></Directory>\n";
  WriteFeatureTree(out, part, 0,
                   [](int row) { return "<ComponentRef Id=\"C" + std::to_string(row % kComponentsPerPart) + "\" />"; });
  out << "</Product>\n</Wix>\n";
  return out.str();
}

// The merged package: every part's features, in the same trees, over one
// component that carries the distribution-wide costs (ZQComponentCost);
// the maker's tables are added from IDT files.
std::string MergedSource() {
  std::ostringstream out;
  out << kWixHead << "<Product Id=\"" << Code('M', 1) << "\" Name=\"Install Bench Merged\" Language=\"1033\" "
      << "Version=\"1.0.0\" Manufacturer=\"Tervain\" UpgradeCode=\"" << Code('M', 2) << "\">\n"
      << "<Package InstallerVersion=\"200\" Compressed=\"yes\" />\n"
      << "<Property Id=\"VornBuilderVersion\" Value=\"9.1\" />\n"
      << "<Directory Id=\"TARGETDIR\" Name=\"SourceDir\"><Directory Id=\"ProgramFilesFolder\">"
      << "<Directory Id=\"TERVAIN\" Name=\"Tervain\"><Component Id=\"Costs\" Guid=\"" << Code('M', 3) << "\">"
      << "<RegistryValue Root=\"HKLM\" Key=\"Software\\Tervain\\InstallBench\\Merged\" Name=\"Costs\" Type=\"string\" "
         "Value=\"1\" KeyPath=\"yes\" /></Component></Directory></Directory></Directory>\n";
  for (int part = 0; part < kParts; ++part)
    WriteFeatureTree(out, part, 0, [](int) { return std::string("<ComponentRef Id=\"Costs\" />"); });
  out << "</Product>\n</Wix>\n";
  return out.str();
}

std::string MergedTables(const fs::path& tables) {
  std::ostringstream summary, features;
  summary << "ProductCode\tPackageCode\tProductLanguage\tProductVersion\tProductName\tUpgradeCode\tUniquifier\t"
             "MSISize\tRollBackCostIn4KB\tNumberFiles\n"
             "s38\ts38\tS255\tS72\tS255\tS38\tS72\tI4\tI4\tI4\nZQSummaryProduct\tProductCode\n";
  features << "Feature_\tProductCode\ns38\ts38\nZQFeatureProduct\tFeature_\n";
  for (int part = 0; part < kParts; ++part) {
    summary << Code('A', part) << "\t" << Code('B', part) << "\tIntel;1033\t1.0.0\tBench Part " << PartName(part)
            << "\t" << Code('D', part) << "\t1\t100\t1\t" << kComponentsPerPart << "\n";
    for (int row = 0; row < kFeaturesPerPart; ++row)
      features << FeatureKey(part, row) << "\t" << Code('A', part) << "\n";
  }
  WriteText(tables / "ZQSummaryProduct.idt", summary.str());
  WriteText(tables / "ZQFeatureProduct.idt", features.str());
  WriteText(tables / "ZQComponentCost.idt",
            "Component_\tFileCostsIn4KB\tRegCosts\tNumFiles\ns72\tI4\tI4\tI4\nZQComponentCost\tComponent_\n"
            "Costs\t100\t0\t1\n");
  return " -i ZQSummaryProduct.idt ZQFeatureProduct.idt ZQComponentCost.idt";
}

std::string SetupIni() {
  std::ostringstream ini;
  ini << "[Localization]\nLanguages=1033\nCustomRes1033=custom1033.dll\n\n"
         "[Utilities]\nUpgradeManagerPostProcessor=tools\\ZQPie.exe\n\n"
         "[Distribution]\nTitle=100\nGUID="
      << kDistributionGuid
      << "\nPackageGUID={E1000000-0000-4000-8000-00000000FACE}\nVersion=1.0.0.0\n\n"
         "[Volume Labels]\n1=BENCH_ONE\n\n[Merged]\nPath=merged.msi\n\n[Parts]\n";
  for (int part = 0; part < kParts; ++part) ini << PartName(part) << "=1\n";
  for (int part = 0; part < kParts; ++part)
    ini << "\n[" << PartName(part) << "]\nPath=parts\\" << PartName(part) << ".msi\nProductCode=" << Code('A', part)
        << "\n";
  ini << "\n[Files]\nLicenseTextFile=licence.txt\nLicense2TextFile=licence.txt\n";
  ini << "\n[Installation Types]\nTypical=\n\n[Typical]\nLabel=100\nText=100\nLevel=100\n";
  return ini.str();
}

// A text file's content, or empty.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The MsiInstallProductW lines of an engine call record (function, package,
// command line, result; tab, CR and LF escaped).
struct EngineCall {
  std::string package, commandLine, result;
};

std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size() && std::strchr("tnr", field[i + 1])) {
      out += field[i + 1] == 't' ? '\t' : field[i + 1] == 'n' ? '\n' : '\r';
      ++i;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<EngineCall> InstallCalls(const fs::path& record) {
  std::vector<EngineCall> calls;
  std::istringstream lines(ReadText(record));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() == 4 && fields[0] == "MsiInstallProductW")
      calls.push_back({Unescape(fields[1]), Unescape(fields[2]), fields[3]});
  }
  return calls;
}

// Every part's packages installed with result 0, recorded in the machine.
bool AllPartsInstalled(const fs::path& machine) {
  const std::vector<EngineCall> calls = InstallCalls(machine / "msi-calls.log");
  if (calls.size() != kParts) return false;
  for (const EngineCall& call : calls)
    if (call.result != "0") return false;
  for (int part = 0; part < kParts; ++part) {
    const std::string file = "Install Bench " + PartName(part) + "/file0.txt";
    if (!fs::exists(machine / "drive_c/Program Files (x86)" / file) &&
        !fs::exists(machine / "drive_c/Program Files" / file))
      return false;
  }
  return true;
}

// The generated distribution (Vol1 of the folder), made once per run.
class Distribution {
 public:
  static const Distribution& Get() {
    static Distribution made;
    return made;
  }
  ~Distribution() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  bool Ok() const { return ok_; }
  const fs::path& Volume() const { return volume_; }
  const fs::path& EngineCalls() const { return engineCalls_; }
  const std::string& Error() const { return error_; }

 private:
  Distribution() : folder_(bench::MakeTemporaryFolder("install-bench")) {
    const fs::path src = folder_ / "src";
    volume_ = folder_ / "Vol1";
    engineCalls_ = folder_ / "engine.calls";
    fs::create_directories(volume_ / "parts");
    // Text-like payloads of 16 kB, so the cabinets compress as programs do.
    uint32_t seed = 2718;
    for (int c = 0; c < kComponentsPerPart; ++c) {
      std::string data(16 * 1024, ' ');
      for (char& ch : data) {
        seed = seed * 1103515245u + 12345u;
        ch = static_cast<char>('a' + (seed >> 16) % 26);
      }
      WriteText(src / ("file" + std::to_string(c) + ".txt"), data);
    }
    std::string names;
    for (int part = 0; part < kParts; ++part) {
      WriteText(src / (PartName(part) + ".wxs"), PartSource(part));
      names += " " + PartName(part);
    }
    WriteText(src / "merged.wxs", MergedSource());
    const std::string tableList = MergedTables(src / "tables");
    using bench::ShellQuote;
    const std::string parts = ShellQuote((volume_ / "parts").string());
    const std::string merged = ShellQuote((volume_ / "merged.msi").string());
    if (!bench::Shell("cd " + ShellQuote(src.string()) + " && printf '%s\\n'" + names + " | xargs -P 4 -I{} wixl -o " +
                      parts + "/{}.msi {}.wxs && wixl -o " + merged + " merged.wxs && cd tables && msibuild " + merged +
                      tableList)) {
      error_ = "could not build the packages (wixl, msibuild)";
      return;
    }
    WriteText(volume_ / "setup.ini", SetupIni());
    WriteText(volume_ / "zqdist.id", std::string("[Volume Id]\nExePath=\\setup.exe\nDistributionGUID=") +
                                         kDistributionGuid +
                                         "\nDistributionVersion=1.0.0.0\nDistributionType=Full\n"
                                         "DistributionLanguage=1033\nVolume=1\n");
    WriteText(volume_ / "tools/ZQPie.exe", "");
    WriteText(volume_ / "licence.txt", "The benchmark distribution's licence.\n");
    fs::copy_file(std::string(ENGINE_FIXTURE_DIR) + "/custom1033.dll", volume_ / "custom1033.dll");
    fs::remove_all(src);
    ok_ = true;
  }

  fs::path folder_, volume_, engineCalls_;
  std::string error_;
  bool ok_ = false;
};

// A fresh machine folder with the distribution in C:\media\Vol1, removed at
// the end.
class Machine {
 public:
  explicit Machine(const Distribution& distribution) : root_(bench::MakeTemporaryFolder("install-bench-machine")) {
    LayOut(root_, distribution);
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  const fs::path& Root() const { return root_; }

  static void LayOut(const fs::path& root, const Distribution& distribution) {
    WriteText(root / "drive_c/Windows/Installer/.keep", "");
    fs::create_directories(root / "drive_c/media");
    fs::copy(distribution.Volume(), root / "drive_c/media/Vol1", fs::copy_options::recursive);
  }

 private:
  fs::path root_;
};

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time: less swayed by other load on the machine
  long peakKb = 0;        // the child's peak resident size
};

// Runs a program in `machine` with its output dropped; its exit status 0 is
// success.
ChildRun RunChild(const fs::path& machine, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("SETUP_MACHINE", machine.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ChildRun run;
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKb = usage.ru_maxrss;
  for (const timeval& time : {usage.ru_utime, usage.ru_stime})
    run.cpuSeconds += static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  return run;
}

std::vector<std::string> SetupCommand() {
  return {SETUP_PROGRAM, "/root", "C:\\media\\Vol1", "/qn", "/acceptlicenses", "yes"};
}

std::string SelfPath() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

// The first setup run: it shows the distribution installs, and its engine
// call record gives the baseline its command lines.
class FirstRun {
 public:
  static const std::string& Error() {
    static FirstRun run;
    return run.error_;
  }

 private:
  FirstRun() {
    const Distribution& distribution = Distribution::Get();
    if (!distribution.Ok()) {
      error_ = distribution.Error();
      return;
    }
    Machine machine(distribution);
    if (!RunChild(machine.Root(), SetupCommand()).ok || !AllPartsInstalled(machine.Root())) {
      error_ = "setup did not install every part";
      return;
    }
    fs::copy_file(machine.Root() / "msi-calls.log", distribution.EngineCalls());
  }
  std::string error_;
};

// The baseline child: the recorded installs, one MsiInstallProductW each.
int InstallDirectly(const char* record) {
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  for (const EngineCall& call : InstallCalls(record)) {
    const UINT result =
        MsiInstallProductW(plat::FromUtf8(call.package).c_str(), plat::FromUtf8(call.commandLine).c_str());
    if (result != ERROR_SUCCESS) {
      std::fprintf(stderr, "%s: %u\n", call.package.c_str(), result);
      return 1;
    }
  }
  return 0;
}

void BM_SilentInstall(benchmark::State& state) {
  if (const std::string& error = FirstRun::Error(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const Distribution& distribution = Distribution::Get();
  double setupSeconds = 0, engineSeconds = 0, setupCpu = 0, engineCpu = 0;
  long setupPeak = 0, enginePeak = 0;
  for (auto _ : state) {
    // The same machine layout for both, made outside the measured times.
    Machine setupMachine(distribution), engineMachine(distribution);
    const ChildRun setup = RunChild(setupMachine.Root(), SetupCommand());
    const ChildRun engine =
        RunChild(engineMachine.Root(), {SelfPath(), "--install-directly", distribution.EngineCalls().string()});
    if (!setup.ok || !engine.ok || !AllPartsInstalled(setupMachine.Root()) ||
        !AllPartsInstalled(engineMachine.Root())) {
      state.SkipWithError(setup.ok ? "the direct install failed" : "setup failed");
      return;
    }
    state.SetIterationTime(setup.seconds);
    setupSeconds += setup.seconds;
    engineSeconds += engine.seconds;
    setupCpu += setup.cpuSeconds;
    engineCpu += engine.cpuSeconds;
    setupPeak = std::max(setupPeak, setup.peakKb);
    enginePeak = std::max(enginePeak, engine.peakKb);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["parts"] = kParts;
  state.counters["features"] = kParts * kFeaturesPerPart;
  state.counters["setup_ms"] = setupSeconds * 1000 / n;
  state.counters["engine_ms"] = engineSeconds * 1000 / n;
  state.counters["ratio"] = setupSeconds / engineSeconds;
  state.counters["own_share_pct"] = 100 * (setupSeconds - engineSeconds) / setupSeconds;
  state.counters["setup_cpu_ms"] = setupCpu * 1000 / n;
  state.counters["engine_cpu_ms"] = engineCpu * 1000 / n;
  state.counters["own_cpu_share_pct"] = 100 * (setupCpu - engineCpu) / setupCpu;
  state.counters["setup_rss_kB"] = static_cast<double>(setupPeak);
  state.counters["engine_rss_kB"] = static_cast<double>(enginePeak);
}
BENCHMARK(BM_SilentInstall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--install-directly") == 0) return InstallDirectly(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--lay-out") == 0) {
    const Distribution& distribution = Distribution::Get();
    if (!distribution.Ok()) {
      std::fprintf(stderr, "%s\n", distribution.Error().c_str());
      return 1;
    }
    Machine::LayOut(argv[2], distribution);
    std::printf("SETUP_MACHINE=%s %s /root C:\\\\media\\\\Vol1 /qn /acceptlicenses yes\n", argv[2], SETUP_PROGRAM);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
