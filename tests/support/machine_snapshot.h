// A machine's state for comparisons: every file of the machine folder with
// its content, and registry exports of the keys a test names.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "plat/strconv.h"
#include "support/machine_test.h"
#include "windows.h"

namespace tests {

using MachineState = std::map<std::string, std::string>;

// Every file of a folder with its content, by relative path.
inline void ListFiles(const std::string& root, const std::string& rel, MachineState& out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (stat((root + "/" + path).c_str(), &st) != 0) continue;
    // The registry is compared through an export; named kernel objects are
    // the running system's, not the machine's; the engine's record of calls
    // is the tests' view of it.
    if (path == "registry" || path == "objects" || path == "msi-calls.log") continue;
    if (S_ISDIR(st.st_mode)) {
      out[path + "/"] = "";
      ListFiles(root, path, out);
    } else {
      out[path] = ReadFile(root + "/" + path);
    }
  }
  closedir(d);
}

// A registry export: every key and value below a root, in one view.
inline void ExportKeys(HKEY root, const std::wstring& path, REGSAM view, MachineState& out) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &k) != 0) return;
  std::string prefix = "reg:" + std::to_string(reinterpret_cast<uintptr_t>(root) & 0xff) + ":" + plat::ToUtf8(path);
  out[prefix] = "";
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    BYTE data[4096];
    DWORD n = 256, size = sizeof data, type = 0;
    if (RegEnumValueW(k, i, name, &n, nullptr, &type, data, &size) != 0) break;
    out[prefix + "|" + plat::ToUtf8(name)] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size);
  }
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD n = 256;
    if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != 0) break;
    subkeys.push_back(name);
  }
  RegCloseKey(k);
  for (auto& sub : subkeys) ExportKeys(root, path.empty() ? sub : path + L"\\" + sub, view, out);
}

// The machine folder's files and the software keys (both views of the
// machine's, the user's), with any other keys named.
inline MachineState MachineSnapshot(const std::string& root,
                                    const std::vector<std::pair<HKEY, std::wstring>>& more = {}) {
  RegFlushKey(HKEY_LOCAL_MACHINE);
  MachineState out;
  ListFiles(root, "", out);
  ExportKeys(HKEY_LOCAL_MACHINE, L"Software", KEY_WOW64_64KEY, out);
  ExportKeys(HKEY_LOCAL_MACHINE, L"Software", KEY_WOW64_32KEY, out);
  ExportKeys(HKEY_CURRENT_USER, L"Software", 0, out);
  for (auto& [key, path] : more) ExportKeys(key, path, 0, out);
  return out;
}

// Every difference between two snapshots, one failure each.
inline void ExpectSameMachine(const MachineState& before, const MachineState& after, const std::string& what) {
  for (auto& [k, v] : after) {
    auto it = before.find(k);
    if (it == before.end() || it->second != v) ADD_FAILURE() << what << " changed " << k;
  }
  for (auto& [k, v] : before)
    if (!after.count(k)) ADD_FAILURE() << what << " took away " << k;
}

}  // namespace tests
