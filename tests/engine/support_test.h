// A distribution at C:\dist on the test's machine folder, and the engine's
// steps run on it by the child program.
#pragma once

#include <string>
#include <vector>

#include "support/child.h"
#include "support/machine_test.h"

namespace tests {

class EngineSupportTest : public MachineTest {
 protected:
  // setup.ini of C:\dist: a one-language distribution with `sections`
  // appended, and the files it names.
  void Distribution(const std::string& sections) const {
    WriteMachineFile("drive_c/dist/custom1033.dll", ReadFile(CONFIG_FIXTURE_DIR "/custom1033.dll"));
    WriteMachineFile("drive_c/dist/tools/ZQPie.exe", "");
    WriteMachineFile("drive_c/dist/setup.ini",
                     "[Localization]\nLanguages=1033\nCustomRes1033=custom1033.dll\n"
                     "[Distribution]\nTitle=100\nGUID={D15C0000-0000-4000-8000-000000000001}\nVersion=2.1.0.5\n"
                     "[Utilities]\nUpgradeManagerPostProcessor=tools\\ZQPie.exe\n" +
                         sections);
  }
  // The child's output for the step on C:\dist.
  std::string Run(const std::string& mode, std::vector<std::string> args = {}) const {
    if (mode != "release") args.insert(args.begin(), "C:\\dist");
    args.insert(args.begin(), mode);
    return RunChild(ChildPath("engine_support_child"), args).output;
  }
  // What the child's last "result=" says, to the end of its output.
  static std::string Result(const std::string& output) {
    const size_t at = output.rfind("result=");
    if (at == std::string::npos) return "(no result) " + output;
    std::string result = output.substr(at + 7);
    while (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
  }
  // A built program or library copied into the machine, executable.
  void Install(const char* built, const std::string& relative) const;
};

}  // namespace tests
