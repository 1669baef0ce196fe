// Installing the parts and patches of a distribution: the command lines the
// platform's Windows Installer engine was given, in install order, the parts
// installed in the machine, 3rd party installers as child processes, core
// parts and their claims, patches, and the product cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/part.h"
#include "plat/pathmap.h"
#include "plat/registry.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a machine folder holding a copy of the fixture distribution. Run starts
// install-run as a separate process on it, and the test then checks three things: the printed
// output, the files left in the machine (msi-calls.log, children.log, the cache) and the installed
// state queried through the Msi functions.
class InstallTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // An empty file is enough to make the Installer folder exist.
    WriteMachineFile("drive_c/Windows/Installer/.keep", "");
    const fs::path from = INSTALL_FIXTURE_DIR;
    for (const auto& entry : fs::recursive_directory_iterator(from))
      if (entry.is_regular_file())
        WriteMachineFile("dist/" + fs::relative(entry.path(), from).string(), tests::ReadFile(entry.path().string()));
    // One child program stands in for all three installers; its arguments, not its name, decide
    // how it exits. The folder name contains a space, so an unquoted path would show up in the
    // logged command line.
    for (const char* program : {"setup.exe", "install.EXE", "fail.exe"}) {
      const std::string target = MachinePath(std::string("dist/parts/vendor kit/") + program);
      fs::copy_file(INSTALLER_CHILD, target, fs::copy_options::overwrite_existing);
    }
    // The environment passes from this process to install-run and on to the installers it starts,
    // which is how they find the log.
    setenv("INSTALLER_CHILD_LOG", MachinePath("children.log").c_str(), 1);
  }
  // The run's output; the test fails on a bad status.
  std::string Run(std::vector<std::string> arguments) {
    // The vector is a copy, so callers can reuse their arguments for a second run. The folder goes
    // last, after the options.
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
    // A missing log gives an empty list. A last line without a newline is still kept: end is then
    // npos, and substr clips the oversized length to the end of the text.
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
  // Searches from the start again after each replacement, so root must not be empty and must not
  // occur in "<root>", or the loop would not end.
  for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "<root>");
  return text;
}

TEST_F(InstallTest, SilentRunInstallsThePartsInOrder) {
  // An older Core with CoreMain and CoreOld: the new one is a minor upgrade.
  WriteMachineFile("drive_c/pkg/core.msi", tests::ReadFile(std::string(INSTALL_FIXTURE_DIR) + "/old/core.msi"));
  // Made from the test process, yet it goes into the same call log, so it is the first entry
  // expected below.
  ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\core.msi", L"ADDLOCAL=CoreMain,CoreOld"), 0u);
  const std::string out = Run({"--log", "--absent", "CoreOld", "--dir", "BASICDIR=C:\\Basic \" INJECTED=\"1"});
  const std::string root = Windows("dist");
  EXPECT_NE(out.find("Order: Engine(3), Addon(4), Core(4), Vendor(6), Basic(7)\n"), std::string::npos) << out;
  // These properties appear in ascending order of name. Engine, Addon and Basic share them
  // unchanged; Core has its own REBOOT and properties in between, so its line is spelled out in
  // full.
  const std::string standard =
      "PROMPTROLLBACKCOST=\"D\" REBOOT=\"Suppress\" REINSTALLMODE=\"vemus\" ZQOSTRADISTROOT=\"<root>\\\" "
      "ZQOSTRADISTTITLE=\"Model Sample\" ZQOSTRAINSTALLERVERSIONNUMERIC=\"\" ZQOSTRALANGID=\"1033\" "
      "ZQOSTRALAUNCHED=\"1\" ";
  // The distribution's directory value goes to every part; its quote is
  // doubled, so it adds no property.
  const std::string dir = "BASICDIR=\"C:\\Basic \"\" INJECTED=\"\"1\" ";
  // Each entry ends with the engine's return code. Vendor is absent because it runs as a child
  // process rather than through the engine. The patch calls end in 1620 and 1636, the codes for an
  // invalid package and an invalid patch package, and the run still exits with 0. corefix.msp is
  // applied twice, for CoreFix and for CoreFixAgain.
  const std::vector<std::string> expected = {
      "MsiInstallProductW\tC:\\pkg\\core.msi\tADDLOCAL=CoreMain,CoreOld\t0",
      "MsiInstallProductW\t<root>\\parts\\engine.msi\tADDLOCAL=\"EngineMain\"     " + dir + standard + "\t0",
      "MsiInstallProductW\t<root>\\parts\\addon.msi\tADDLOCAL=\"AddonMain\"     " + dir + standard + "\t0",
      // REINSTALL from the older version's state under the minor upgrade; the
      // part's own REBOOT; quotes doubled; the transforms merged; the engine
      // takes the last REINSTALLMODE.
      "MsiInstallProductW\t<root>\\parts\\core.msi\tADDLOCAL=\"CoreDocs\"   REMOVE=\"CoreOld\" "
      "REINSTALL=\"CoreMain\" " +
          dir +
          "COREDIR=\"C:\\Program Files (x86)\\Tervain\\Core\\\" CORENOTE=\"say \"\"hi\"\"\" CORESECRET=\"hunter2\" "
          "PROMPTROLLBACKCOST=\"D\" REBOOT=\"ReallySuppress\" REINSTALLMODE=\"vemus\" ZQOSTRADISTROOT=\"<root>\\\" "
          "ZQOSTRADISTTITLE=\"Model Sample\" ZQOSTRAINSTALLERVERSIONNUMERIC=\"\" ZQOSTRALANGID=\"1033\" "
          "ZQOSTRALAUNCHED=\"1\" TRANSFORMS=\"C:\\xfm\\own.mst;<root>\\xfm\\core1033.mst\" REINSTALLMODE=vomus\t0",
      "MsiInstallProductW\t<root>\\parts\\basic.msi\tADDLOCAL=\"BasicMain\"     " + dir + standard +
          "ZQPRODUCTORDERCATEGORY=\"LegacyFavorLast\" \t0",
      "MsiInstallProductW\t<root>\\patches\\addonfix.msi\tREBOOT=Suppress \t1620",
      "MsiApplyPatchW\t<root>\\patches\\corefix.msp\tREINSTALL=ALL REINSTALLMODE=omus REBOOT=Suppress \t1636",
      "MsiApplyPatchW\t<root>\\patches\\corefix.msp\tREINSTALL=ALL REINSTALLMODE=omus REBOOT=Suppress \t1636"};
  std::vector<std::string> calls;
  for (const std::string& call : Calls()) calls.push_back(Rooted(call, root));
  // Comparing whole lists checks the order and also that no further call was made. The machine's
  // own path was replaced first, as it is not fixed.
  EXPECT_EQ(calls, expected) << out;
  // The parts are in the machine; the 3rd party installer ran quoted.
  for (const wchar_t* code : {L"{5A790000-0000-4000-8000-000000000C01}", L"{5A790000-0000-4000-8000-000000000A01}",
                              L"{5A790000-0000-4000-8000-000000000B01}", L"{5A790000-0000-4000-8000-000000000D01}"})
    EXPECT_EQ(ProductState(code), INSTALLSTATE_DEFAULT) << plat::ToUtf8(code);
  EXPECT_EQ(Rooted(ReadMachineFile("children.log"), root),
            "<root>\\parts\\vendor kit\\setup.exe | \"<root>\\parts\\vendor kit\\setup.exe\" /s\n");
  // Hidden values are masked in the log; the engine still got them.
  EXPECT_NE(out.find("CORESECRET=\"*****\""), std::string::npos) << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
}

// Completes the last group of the product code: eight zeros and a suffix of four digits, so "0A01"
// gives the code ending in 000000000A01.
std::string Code(const char* suffix) { return std::string("{5A790000-0000-4000-8000-00000000") + suffix + "}"; }

// When several core parts claim the same part, the first one resolved keeps it and the conflict is
// only reported. The '|' characters in the expected texts are the line breaks install-run escapes.
// "Core Fix CORE" is listed twice because CoreFix and CoreFixAgain print the same name and
// ProductId.
TEST_F(InstallTest, CorePartsAndPatchesKeepTheirFirstClaimant) {
  const std::string out = Run({});
  // Core is resolved before Engine: Addon keeps Core, and one text lists both.
  EXPECT_NE(out.find("|Addon " + Code("0A01") + "|is claimed by the following core parts:|   Core " + Code("0C01") +
                     "|   Engine " + Code("0D01") + "|"),
            std::string::npos)
      << out;
  // Patches name their ProductId; the member without one took its core's.
  EXPECT_NE(out.find("|Addon Fix CORE|is claimed by the following core parts:|   Core Fix CORE|   Core Fix CORE|"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("The following parts are listed as belonging to more than one product"), std::string::npos);
  // A core part is its own core, and a part nobody claims prints "none". The newline at the end of
  // each text pins the whole value, so BasicFix must have an empty ProductId.
  for (const char* line :
       {"Core of Addon: Core\n", "Core of Basic: none\n", "Core of Core: Core\n", "Core of Engine: Engine\n",
        "Core of AddonFix: CoreFix, ProductId CORE\n", "Core of CoreFix: CoreFix, ProductId CORE\n",
        "Core of CoreFixAgain: CoreFixAgain, ProductId CORE\n", "Core of BasicFix: none, ProductId \n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST_F(InstallTest, PatchesApplyByTheirParts) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // The starting state of the machine: whether Core is already installed, and whether CoreFix
    // already has a registry record.
    bool installCore, coreFixInstalled;
    // Each text only has to occur somewhere in the output. Those that stop after "applicable"
    // accept any command line.
    std::vector<std::string> lines;
  } cases[] = {
      {"Core and Addon being installed at or above the base version; Basic below it",
       {},
       false,
       false,
       {"Patch [AddonFix]: condition yes, applicable yes, command REBOOT=Suppress \n",
        "Patch [BasicFix]: condition yes, applicable no, command REINSTALL=ALL REINSTALLMODE=vomus REBOOT=Suppress \n",
        "Patch [CoreFix]: condition yes, applicable yes, command REINSTALL=ALL REINSTALLMODE=omus REBOOT=Suppress \n"}},
      {"CoreFix has a local package already",
       {},
       false,
       true,
       {"Patch [CoreFix]: condition yes, applicable no", "Patch [CoreFixAgain]: condition yes, applicable yes"}},
      {"Core only removes features",
       {"--absent", "CoreMain", "--absent", "CoreDocs", "--absent", "CoreOld"},
       true,
       false,
       {"Part [Core]: 0\n", "Patch [CoreFix]: condition yes, applicable no",
        "Patch [CoreFixAgain]: condition yes, applicable no", "Patch [AddonFix]: condition yes, applicable yes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already set up the fixture for the first case and will tear it down after
    // the last, so each case tears down first and sets up again. This keeps the calls paired and
    // gives every case a fresh machine.
    TearDown();
    SetUp();
    if (c.installCore) {
      // Installs the same package the distribution carries, with both features present, so that
      // asking for them as absent makes the run a removal. Core still returns 0, but its own
      // patches are then not applicable, while AddonFix is, since Addon is being installed.
      WriteMachineFile("drive_c/pkg/core.msi", tests::ReadFile(std::string(INSTALL_FIXTURE_DIR) + "/parts/core.msi"));
      ASSERT_EQ(MsiInstallProductW(L"C:\\pkg\\core.msi", L"ADDLOCAL=CoreMain,CoreDocs"), 0u);
    }
    if (c.coreFixInstalled) {
      std::wstring packed;
      // The installer's registry keys name a patch by its packed GUID, not by the braced form.
      ASSERT_TRUE(PackGuid(L"{5A790000-0000-4000-8000-000000000C99}", packed));
      std::wstring error;
      // Imports a LocalPackage value for this one patch code; the .msp it names is not created
      // here. CoreFixAgain has no such record and must stay applicable. Backslashes are doubled
      // once for the registry text and again for C++, so the stored value is
      // C:\Windows\Installer\fix.msp.
      ASSERT_TRUE(
          plat::ImportRegText(L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\"
                              L"Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Patches\\" +
                                  packed + L"]\r\n\"LocalPackage\"=\"C:\\\\Windows\\\\Installer\\\\fix.msp\"\r\n",
                              &error))
          << plat::ToUtf8(error);
    }
    const std::string out = Run(c.arguments);
    for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

// Shows how exit codes become the part's result. -125071 turns into 3010 only with attribute 1024;
// without it the code passes through, and with it a plain 5 stays 5. Attribute 2 turns a 5 into 0.
// With two commands, the failure of the first outlives the success of the second. A program that
// cannot start gives 1603, the installer's general failure code.
TEST_F(InstallTest, ThirdPartyInstallersRunQuotedAndKeepTheirFailure) {
  struct Case {
    const char* what;
    std::vector<std::string> commands;
    int result;
    // The expected child log, one line per start with program path and command line. Empty means
    // the log is not checked, so the case with two commands doesn't show whether the second one
    // ran.
    std::string children;
  } cases[] = {
      {"a command with arguments and one without, both quoted",
       {"0:setup.exe /s", "0:install.EXE"},
       0,
       "<root>\\parts\\vendor kit\\setup.exe | \"<root>\\parts\\vendor kit\\setup.exe\" /s\n"
       "<root>\\parts\\vendor kit\\install.EXE | \"<root>\\parts\\vendor kit\\install.EXE\"\n"},
      {"the restart exit code with the restart flag", {"1024:fail.exe /exit -125071"}, 3010, ""},
      {"another exit code with the restart flag", {"1024:fail.exe /exit 5"}, 5, ""},
      {"the restart exit code without the flag", {"0:fail.exe /exit -125071"}, -125071, ""},
      {"an ignored exit code", {"2:fail.exe /exit 5"}, 0, ""},
      {"a failing first command and a succeeding second", {"0:fail.exe /exit 5", "0:setup.exe /s"}, 5, ""},
      {"a program that cannot start", {"0:absent.exe /s"}, 1603, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The child appends to its log, so without a new machine the lines of earlier cases would
    // remain in it.
    TearDown();
    SetUp();
    std::vector<std::string> arguments;
    // Each command gets its own --third-party option, and install-run keeps them in the order
    // given.
    for (const std::string& command : c.commands) arguments.insert(arguments.end(), {"--third-party", command});
    const std::string out = Run(arguments);
    EXPECT_NE(out.find("Part [Vendor]: " + std::to_string(c.result) + " (ran an executable)\n"), std::string::npos)
        << out;
    if (!c.children.empty()) {
      EXPECT_EQ(Rooted(ReadMachineFile("children.log"), Windows("dist")), c.children);
    }
  }
}

TEST_F(InstallTest, AHungInstallerIsStoppedAtTheTimeLimit) {
  // The child never exits after "/sleep", so this run can finish only if the 300 ms limit stops
  // it. The part then reports 1603, as it does for a program that fails to start.
  const std::string out = Run({"--time-limit", "300", "--third-party", "0:fail.exe /sleep"});
  EXPECT_NE(out.find("Part [Vendor]: 1603 (ran an executable)\n"), std::string::npos) << out;
}

TEST_F(InstallTest, TheProductCacheHoldsTheCorePartsFiles) {
  // --log is needed because the refused path and the missing source are checked through logged
  // messages.
  const std::vector<std::string> arguments = {"--log", "--cache-mode", "2", "--cache-root", "C:\\Cache"};
  // The expected size is 4 * 4096 + 3 * 1073741824 = 16384 + 3221225472 = 3221241856, with the
  // cluster size install-run passes.
  std::string out = Run(arguments);
  // Four small files of attributes 0, one cluster each, and one of 3 GiB.
  EXPECT_NE(out.find("Cache [Core]: incomplete, 3221241856 bytes\n"), std::string::npos) << out;
  EXPECT_EQ(ReadMachineFile("drive_c/Cache/Core/data/core.txt"), "core");
  EXPECT_TRUE(MachineFileExists("drive_c/Cache/Core/core.msi"));
  EXPECT_FALSE(MachineFileExists("drive_c/Cache/Core/data/skip.txt"));
  EXPECT_FALSE(MachineFileExists("drive_c/escape.txt"));
  EXPECT_FALSE(MachineFileExists("drive_c/Cache/escape.txt"));
  EXPECT_NE(out.find("ProductCache: refused the file path ..\\..\\escape.txt of Core"), std::string::npos) << out;
  EXPECT_NE(out.find("ProductCache: the source " + Windows("dist") + "\\parts\\data\\missing.txt of Core is missing"),
            std::string::npos)
      << out;
  // The file is looked up by name anywhere in the machine, so the test doesn't depend on its
  // folder. It is read as bytes and decoded as UTF-16LE before the checks.
  std::string ini;
  for (const auto& entry : fs::recursive_directory_iterator(Root()))
    if (entry.path().filename() == "KVXProductCache.ini") ini = tests::ReadFile(entry.path().string());
  const std::wstring text = plat::FromUtf16LeBytes(ini);
  EXPECT_NE(text.find(L"[ProductCache]\r\nCORE="), std::wstring::npos) << plat::ToUtf8(text);
  EXPECT_NE(text.find(L"FullProductPath=C:\\Cache\\Core"), std::wstring::npos) << plat::ToUtf8(text);
  // A second run finds the record and adds none.
  out = Run(arguments);
  for (const auto& entry : fs::recursive_directory_iterator(Root()))
    if (entry.path().filename() == "KVXProductCache.ini") ini = tests::ReadFile(entry.path().string());
  const std::wstring again = plat::FromUtf16LeBytes(ini);
  // Searches from one past the first "CORE=", so npos means there is exactly one record. The
  // comparison after it is stricter: the second run must leave the whole text unchanged.
  EXPECT_EQ(again.find(L"CORE=", again.find(L"CORE=") + 1), std::wstring::npos) << plat::ToUtf8(again);
  EXPECT_EQ(again, text);
}

}  // namespace
