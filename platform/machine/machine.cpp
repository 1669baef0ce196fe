// Minimal machine folder; machine.ini and the layout come with the machine area.
#include "plat/machine.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace plat {
namespace {
std::mutex g_lock;
std::string* g_root = nullptr;
MachineConfig* g_config = nullptr;
std::vector<void (*)()>& Callbacks() {
  static std::vector<void (*)()> c;
  return c;
}
}  // namespace

const std::string& MachineRoot() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_root) {
    std::string root;
    if (const char* m = std::getenv("SETUP_MACHINE"); m && *m) {
      root = m;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
      root = std::string(x) + "/setup-machine";
    } else {
      const char* home = std::getenv("HOME");
      root = std::string(home ? home : "/tmp") + "/.local/share/setup-machine";
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(root + "/drive_c", ec);
    g_root = new std::string(root);
  }
  return *g_root;
}

const MachineConfig& Machine() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_config) g_config = new MachineConfig;
  return *g_config;
}

std::wstring MachineValue(const std::wstring&, const std::wstring&, const std::wstring& fallback) { return fallback; }

void ResetMachineState() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    delete g_root;
    g_root = nullptr;
    delete g_config;
    g_config = nullptr;
  }
  for (auto cb : Callbacks()) cb();
}

void OnMachineReset(void (*callback)()) { Callbacks().push_back(callback); }

}  // namespace plat
