// A fresh machine per test with the engine's merged packages in a
// distribution folder; each test writes the setup.ini it needs. The
// application log's lines are collected.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "plat/msgbox.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "registry/system_info.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "toolbox/app_utils.h"
#include "tools/engine/host.h"

namespace tests {

class EngineFixture : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ZQSystemInfo::DestroyListsForTesting();
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    for (const char* file : {"merged.msi", "novalidate.msi", "custom1033.dll"})
      WriteMachineFile(std::string("dist/") + file, ReadFile(std::string(ENGINE_FIXTURE_DIR) + "/" + file));
    WriteMachineFile("dist/tools/ZQPie.exe", "");
    Lines().clear();
    ApplicationHooks hooks;
    hooks.writeLog = [](unsigned level, unsigned, const wchar_t* text) {
      std::lock_guard<std::mutex> guard(Lock());
      Lines().push_back(std::to_wstring(level) + L" " + text);
    };
    RegisterApplicationHooks(hooks);
    plat::TakeShownMessageBoxes();
  }
  void TearDown() override {
    RegisterApplicationHooks(ApplicationHooks());
    ZQSystemInfo::DestroyListsForTesting();
    MachineTest::TearDown();
  }

  // setup.ini: [Localization] and [Distribution], then `body`.
  void WriteIni(const std::string& body, const std::string& merged = "merged.msi") {
    WriteMachineFile("dist/setup.ini",
                     "[Localization]\nLanguages=1033\nCustomRes1033=custom1033.dll\n\n"
                     "[Utilities]\nUpgradeManagerPostProcessor=tools\\ZQPie.exe\n\n[Distribution]\nTitle=100\n"
                     "GUID={E0000000-0000-4000-8000-00000000D157}\nPackageGUID={E0000000-0000-4000-8000-00000000FACE}\n"
                     "Version=2.1.0.5\n\n[Merged]\nPath=" +
                         merged + "\n\n" + body);
  }
  // A package section named `name` for a ProductCode ending in `code`.
  static std::string Part(const std::string& name, const std::string& code, int volume = 1) {
    return "[" + name + "]\nPath=parts\\" + name + ".msi\nProductCode={E0000000-0000-4000-8000-0000000000" + code +
           "}\nVolume=" + std::to_string(volume) + "\n\n";
  }
  std::wstring Root() const { return plat::WindowsPathFromLinux(MachinePath("dist")); }

  // The collected log lines that contain `text`.
  static size_t LogCount(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(Lock());
    size_t n = 0;
    for (const auto& line : Lines()) n += line.find(text) != std::wstring::npos;
    return n;
  }
  static std::vector<std::wstring>& Lines() {
    static std::vector<std::wstring> lines;
    return lines;
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }

  // The runner's output on the distribution folder.
  std::string Runner(std::vector<std::string> arguments, int expectedStatus = 0) {
    arguments.insert(arguments.begin(), "--dump");
    arguments.push_back(MachinePath("dist"));
    ChildResult result = RunChild(SETUP_ENGINE_TOOL, arguments);
    EXPECT_EQ(result.status, expectedStatus) << result.output;
    return result.output;
  }
};

}  // namespace tests
