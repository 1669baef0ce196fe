// The example distribution end to end: each test a fresh machine, the real
// setup run from the laid-out distribution as a user or a script would run
// it. The fixture and the helpers every scenario file shares.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/utf16_file.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_snapshot.h"
#include "support/machine_test.h"
#include "support/windows_child.h"
#include "windows.h"

namespace e2e {

inline constexpr wchar_t kCore[] = L"{5E1A0000-2027-4000-8000-000000000C01}";
inline constexpr wchar_t kEngine[] = L"{5E1A0000-2027-4000-8000-000000000E01}";
inline constexpr wchar_t kTerrain[] = L"{5E1A0000-2027-4000-8000-000000000D01}";
inline constexpr wchar_t kAtlas[] = L"{5E1A0000-2027-4000-8000-000000000A01}";
inline constexpr wchar_t kCoreUpdate[] = L"{5E1A0000-2027-4000-8000-000000000C99}";

inline std::string Volume(int number) { return std::string(EXAMPLE_DIST_DIR) + "/Vol" + std::to_string(number); }

// A spec file of the first volume, as setup takes it.
inline std::wstring SpecFile(const char* name) { return plat::WindowsPathFromLinux(Volume(1) + "/specs/" + name); }

// Every line of `text` that holds `part`, in order.
inline std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Every file of the laid-out distribution with its size and time, to show
// that a run wrote nothing there.
inline std::string DistributionListing() {
  std::string listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(EXAMPLE_DIST_DIR)) {
    struct stat info {};
    if (stat(entry.path().c_str(), &info) != 0) continue;
    listing += entry.path().string() + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtime) + "\n";
  }
  return listing;
}

class ExampleTest : public tests::MachineTest {
 protected:
  struct SetupRun {
    DWORD exitCode = 0;
    std::string output;
    std::string log;
  };

  // The first volume's setup.exe with the arguments, logging to C:\setup.log.
  SetupRun RunSetup(const std::wstring& arguments) const {
    return RunDistribution(Volume(1) + "/setup.exe", "setup.log", arguments);
  }
  // A laid-out distribution's setup.exe, logging to C:\<log>.
  SetupRun RunDistribution(const std::string& setupExe, const std::string& log, const std::wstring& arguments) const {
    const std::wstring program = plat::WindowsPathFromLinux(setupExe);
    tests::WindowsChildResult child =
        tests::RunWindowsChild(L"\"" + program + L"\" /log C:\\" + plat::FromUtf8(log) + L" " + arguments, nullptr,
                               nullptr, 0, program.c_str(), 240000);
    EXPECT_TRUE(child.started);
    SetupRun run{child.exitCode, child.output, ""};
    if (MachineFileExists("drive_c/" + log)) run.log = tests::ReadUtf16File(MachinePath("drive_c/" + log));
    return run;
  }

  // A volume in a folder of the machine ("drive_c/dist"), the first one
  // without its program; programs are linked rather than copied.
  void CopyVolume(int number, const std::string& folder) const {
    const std::filesystem::path from = Volume(number), to = MachinePath(folder);
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
      const std::filesystem::path target = to / std::filesystem::relative(entry.path(), from);
      if (entry.is_directory()) {
        std::filesystem::create_directories(target);
      } else if (entry.path().filename() != "setup.exe") {
        std::error_code linked;
        if (entry.path().extension() == ".exe") std::filesystem::create_hard_link(entry.path(), target, linked);
        if (entry.path().extension() != ".exe" || linked) std::filesystem::copy_file(entry.path(), target);
      }
    }
  }

  // A machine value in the view RRF_SUBKEY_WOW6432KEY or RRF_SUBKEY_WOW6464KEY.
  static std::wstring RegText(DWORD view, const wchar_t* key, const wchar_t* name) {
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | view, nullptr, value, &size) != ERROR_SUCCESS)
      return L"(none)";
    return value;
  }
};

}  // namespace e2e
