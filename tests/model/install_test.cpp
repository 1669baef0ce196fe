// Installing the parts and patches of a distribution: the command lines the
// platform's Windows Installer engine was given, in install order, the parts
// installed in the machine, 3rd party installers as child processes, core
// parts and their claims, patches, and the product cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

class InstallTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    const fs::path from = INSTALL_FIXTURE_DIR;
    for (const auto& entry : fs::recursive_directory_iterator(from))
      if (entry.is_regular_file())
        WriteMachineFile("dist/" + fs::relative(entry.path(), from).string(), tests::ReadFile(entry.path().string()));
    for (const char* program : {"setup.exe", "install.EXE", "fail.exe"}) {
      const std::string target = MachinePath(std::string("dist/parts/vendor kit/") + program);
      fs::copy_file(INSTALLER_CHILD, target, fs::copy_options::overwrite_existing);
    }
    setenv("INSTALLER_CHILD_LOG", MachinePath("children.log").c_str(), 1);
  }
  // The run's output; the test fails on a bad status.
  std::string Run(std::vector<std::string> arguments) {
    arguments.push_back(MachinePath("dist"));
    tests::ChildResult result = tests::RunChild(INSTALL_RUN, arguments);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
  }
  std::string Windows(const std::string& relative) const {
    return plat::ToUtf8(plat::WindowsPathFromLinux(MachinePath(relative)));
  }
  // The engine's calls, one line each: function, target, command line, result.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    const std::string text = MachineFileExists("msi-calls.log") ? ReadMachineFile("msi-calls.log") : "";
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  static int ProductState(const wchar_t* code) { return MsiQueryProductStateW(code); }
};

// Every text of the root folder replaced by <root>.
std::string Rooted(std::string text, const std::string& root) {
  for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "<root>");
  return text;
}

TEST_F(InstallTest, SilentRunInstallsThePartsInOrder) {
  // An older Core with CoreMain and CoreOld: the new one is a minor upgrade.
  WriteMachineFile("drive_c/pkg/core.msi", tests::ReadFile(std::string(INSTALL_FIXTURE_DIR) + "/old/core.msi"));
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\core.msi", L"ADDLOCAL=CoreMain,CoreOld"), 0u);
  const std::string out = Run({"--absent", "CoreOld", "--dir", "BASICDIR=C:\\Basic \" INJECTED=\"1"});
  const std::string root = Windows("dist");
  EXPECT_NE(out.find("Order: Engine(3), Addon(4), Core(4), Vendor(6), Basic(7)\n"), std::string::npos) << out;
  const std::string standard =
      "PROMPTROLLBACKCOST=\"D\" REBOOT=\"Suppress\" REINSTALLMODE=\"vemus\" ZQOSTRADISTROOT=\"<root>\\\" "
      "ZQOSTRADISTTITLE=\"Model Sample\" ZQOSTRAINSTALLERVERSIONNUMERIC=\"\" ZQOSTRALANGID=\"1033\" "
      "ZQOSTRALAUNCHED=\"1\" ";
  // The distribution's directory value goes to every part; its quote is
  // doubled, so it adds no property.
  const std::string dir = "BASICDIR=\"C:\\Basic \"\" INJECTED=\"\"1\" ";
  const std::vector<std::string> expected = {
      "MsiInstallProductW\tC:\\pkg\\core.msi\tADDLOCAL=CoreMain,CoreOld\t0",
      "MsiInstallProductW\t<root>\\parts\\engine.msi\tADDLOCAL=\"EngineMain\"     " + dir + standard + "\t0",
      "MsiInstallProductW\t<root>\\parts\\addon.msi\tADDLOCAL=\"AddonMain\"     " + dir + standard + "\t0",
      // REINSTALL from the older version's state under the minor upgrade; the
      // part's own REBOOT; quotes doubled; the transforms merged; the engine
      // takes the last REINSTALLMODE.
      "MsiInstallProductW\t<root>\\parts\\core.msi\tADDLOCAL=\"CoreDocs\"   REMOVE=\"CoreOld\" REINSTALL=\"CoreMain\" " + dir +
      "COREDIR=\"C:\\Program Files (x86)\\Tervain\\Core\\\" CORENOTE=\"say \"\"hi\"\"\" CORESECRET=\"hunter2\" "
      "PROMPTROLLBACKCOST=\"D\" REBOOT=\"ReallySuppress\" REINSTALLMODE=\"vemus\" ZQOSTRADISTROOT=\"<root>\\\" "
      "ZQOSTRADISTTITLE=\"Model Sample\" ZQOSTRAINSTALLERVERSIONNUMERIC=\"\" ZQOSTRALANGID=\"1033\" "
      "ZQOSTRALAUNCHED=\"1\" TRANSFORMS=\"C:\\xfm\\own.mst;<root>\\xfm\\core1033.mst\" REINSTALLMODE=vomus\t0",
      "MsiInstallProductW\t<root>\\parts\\basic.msi\tADDLOCAL=\"BasicMain\"     " + dir + standard + "ZQPRODUCTORDERCATEGORY=\"LegacyFavorLast\" \t0",
      "MsiInstallProductW\t<root>\\patches\\addonfix.msi\tREBOOT=Suppress \t1620",
      "MsiApplyPatchW\t<root>\\patches\\corefix.msp\tREINSTALL=ALL REINSTALLMODE=omus REBOOT=Suppress \t1636"};
  std::vector<std::string> calls;
  for (const std::string& call : Calls()) calls.push_back(Rooted(call, root));
  EXPECT_EQ(calls, expected) << out;
  // The parts are in the machine; the 3rd party installer ran quoted.
  for (const wchar_t* code :
       {L"{5A790000-0000-4000-8000-000000000C01}", L"{5A790000-0000-4000-8000-000000000A01}",
        L"{5A790000-0000-4000-8000-000000000B01}", L"{5A790000-0000-4000-8000-000000000D01}"})
    EXPECT_EQ(ProductState(code), INSTALLSTATE_DEFAULT) << plat::ToUtf8(code);
  EXPECT_EQ(Rooted(ReadMachineFile("children.log"), root),
            "<root>\\parts\\vendor kit\\setup.exe | \"<root>\\parts\\vendor kit\\setup.exe\" /s\n");
}

}  // namespace
