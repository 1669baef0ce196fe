// A fresh machine per test with fresh installation-registry lists, the
// model distribution copied into it and packages installed into its Windows
// Installer store; the setup-model tool run on it as a child.
#pragma once

#include <string>
#include <vector>

#include "plat/pathmap.h"
#include "plat/registry.h"
#include "plat/strconv.h"
#include "registry/system_info.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace tests {

class ModelTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ZQSystemInfo::DestroyListsForTesting();
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    for (const char* file : {"setup.ini", "old.ini", "merged.msi", "old.msi", "fake.msi", "variant.msi", "nomenu.msi", "requests.msi",
                             "custom1033.dll", "tools/ZQPie.exe"})
      WriteMachineFile(std::string("dist/") + file, ReadFile(std::string(MODEL_FIXTURE_DIR) + "/dist/" + file));
  }
  void TearDown() override {
    ZQSystemInfo::DestroyListsForTesting();
    plat::ClearRegistryHooks();
    MachineTest::TearDown();
  }
  // The distribution folder (Linux path), on drive D: when machine.ini says so.
  std::string Distribution() const { return MachinePath("dist"); }
  // Installs a fixture package into the machine's Windows Installer store.
  void Install(const std::string& package, const wchar_t* commandLine = L"") {
    WriteMachineFile("drive_c/pkg/" + package + ".msi",
                     ReadFile(std::string(MODEL_FIXTURE_DIR) + "/" + package + ".msi"));
    std::wstring path = L"C:\\pkg\\" + plat::FromUtf8(package) + L".msi";
    ASSERT_EQ(MsiInstallProductW(path.c_str(), commandLine), static_cast<UINT>(ERROR_SUCCESS)) << package;
  }
  void ImportText(const std::wstring& text) {
    std::wstring error;
    ASSERT_TRUE(plat::ImportRegText(L"Windows Registry Editor Version 5.00\r\n\r\n" + text, &error))
        << plat::ToUtf8(error);
  }
  // An INI file like setup.ini whose merged package is another one.
  void WriteIniFor(const std::string& ini, const std::string& merged) {
    std::string text = ReadMachineFile("dist/setup.ini");
    text.replace(text.find("Path=merged.msi"), 15, "Path=" + merged);
    WriteMachineFile("dist/" + ini, text);
  }
  // The tool's output on the distribution; the test fails on a bad status.
  std::string Tool(std::vector<std::string> arguments, int expectedStatus = 0) {
    arguments.push_back(Distribution());
    ChildResult result = RunChild(SETUP_MODEL_TOOL, arguments);
    EXPECT_EQ(result.status, expectedStatus) << result.output;
    return result.output;
  }
  // The lines the tool printed for one part, its heading included.
  static std::string Block(const std::string& output, const std::string& part) {
    const size_t start = output.find("Part [" + part + "]");
    if (start == std::string::npos) return "";
    const size_t end = output.find("\nPart [", start);
    return output.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  }
};

}  // namespace tests
