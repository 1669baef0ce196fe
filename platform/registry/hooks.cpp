#include "hooks.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "plat/registry.h"
#include "store.h"

namespace plat::reg {
namespace {

struct Hooks {
  std::vector<std::string> denied;
  std::vector<std::pair<std::string, DWORD>> failUnder;
  DWORD failCount = 0;
  DWORD failCode = ERROR_WRITE_FAULT;
};

std::mutex g_hookLock;
Hooks g_hooks;
std::atomic<bool> g_active{false};
// Changes whenever what reads may see changes (a key denied, the hooks cleared).
std::atomic<uint64_t> g_readHooks{0};

bool Under(const std::string& path, const std::string& prefix) {
  if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '\\';
}

// Real folded paths a root and subkey name (HKEY_CLASSES_ROOT: both sides).
std::vector<std::string> RealPaths(HKEY root, const std::wstring& subkey) {
  std::wstring tail = subkey;
  while (!tail.empty() && tail.back() == L'\\') tail.pop_back();
  while (!tail.empty() && tail.front() == L'\\') tail.erase(0, 1);
  std::vector<std::wstring> bases;
  if (root == HKEY_LOCAL_MACHINE) bases = {L"HKEY_LOCAL_MACHINE"};
  else if (root == HKEY_USERS) bases = {L"HKEY_USERS"};
  else if (root == HKEY_CURRENT_USER) bases = {L"HKEY_USERS\\" + CurrentUserSid()};
  else if (root == HKEY_CLASSES_ROOT)
    bases = {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes", L"HKEY_USERS\\" + CurrentUserSid() + L"\\Software\\Classes"};
  else if (root == HKEY_CURRENT_CONFIG)
    bases = {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current"};
  std::vector<std::string> out;
  for (auto& b : bases) out.push_back(Fold(tail.empty() ? b : b + L"\\" + tail));
  return out;
}

}  // namespace

bool HooksActive() { return g_active.load(std::memory_order_acquire); }

uint64_t ReadHooksGeneration() { return g_readHooks.load(std::memory_order_acquire); }

DWORD CheckDenied(const std::string& foldedPath) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  for (auto& d : g_hooks.denied)
    if (Under(foldedPath, d)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

DWORD CheckWrite(const std::string& foldedPath, bool counts) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  if (counts && g_hooks.failCount > 0) {
    g_hooks.failCount--;
    return g_hooks.failCode;
  }
  for (auto& [p, code] : g_hooks.failUnder)
    if (Under(foldedPath, p)) return code;
  for (auto& d : g_hooks.denied)
    if (Under(foldedPath, d)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace plat::reg

namespace plat {

void DenyRegistryKey(HKEY root, const std::wstring& subkey) {
  std::lock_guard<std::mutex> guard(reg::g_hookLock);
  for (auto& p : reg::RealPaths(root, subkey)) reg::g_hooks.denied.push_back(p);
  reg::g_active = true;
  reg::g_readHooks++;
}

void FailRegistryWrites(DWORD count, DWORD code) {
  std::lock_guard<std::mutex> guard(reg::g_hookLock);
  reg::g_hooks.failCount = count;
  reg::g_hooks.failCode = code;
  reg::g_active = true;
}

void FailRegistryWritesUnder(HKEY root, const std::wstring& subkey, DWORD code) {
  std::lock_guard<std::mutex> guard(reg::g_hookLock);
  for (auto& p : reg::RealPaths(root, subkey)) reg::g_hooks.failUnder.emplace_back(p, code);
  reg::g_active = true;
}

void ClearRegistryHooks() {
  std::lock_guard<std::mutex> guard(reg::g_hookLock);
  reg::g_hooks = {};
  reg::g_active = false;
  reg::g_readHooks++;
}

const std::wstring& CurrentUserSid() {
  static const std::wstring sid = L"S-1-5-21-1004336348-1177238915-682003330-1001";
  return sid;
}

}  // namespace plat
