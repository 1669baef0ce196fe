// Linked distributions, run for real: a master program installs the linked
// distributions of a fixture distribution; the children are the setup
// program or small programs copied in as a child distribution's setup.exe,
// found by their ID files in folders beside the master's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/utf16_file.h"
#include "engine_fixture.h"

namespace {

constexpr const char* kChildGuid = "{C41D0000-0000-4000-8000-0000000000C1}";

class LinkedTest : public tests::EngineFixture {
 protected:
  // [Linked Distributions] with one section per entry, in key order.
  struct Entry {
    std::string key;
    std::string body;  // the rest of its section
  };
  void Master(const std::vector<Entry>& entries, const std::string& extra = "") {
    std::string list = "[Linked Distributions]\n", sections;
    for (const Entry& e : entries) {
      list += e.key + "=" + e.key + "\n";
      // Titles are string ids: 300 + n is "Child En", 310 "Child A".
      const std::string title = e.key == "A" ? "310" : std::to_string(300 + std::stoi(e.key.substr(1)));
      sections += "[" + e.key + "]\nTitle=" + title + "\nGUID=" + kChildGuid + "\n" + e.body + "\n";
    }
    WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1") + list + "\n" + sections + extra);
    WriteMachineFile("dist/custom1033.dll", tests::ReadFile(ENGINE_FIXTURE_DIR "/linked/custom1033.dll"));
  }
  // A child distribution folder under the machine: its program and ID file.
  void Child(const std::string& folder, const std::string& program, const std::string& script = "",
             const std::string& guid = kChildGuid, const std::string& exePath = "setup.exe") {
    Place(program, folder + "/setup.exe");
    WriteIdFile(folder, guid, exePath);
    if (!script.empty()) WriteMachineFile(folder + "/script.txt", script + "\n");
  }
  // A built program at a path of the machine: a hard link where it can be
  // (the programs are large), else a copy.
  void Place(const std::string& program, const std::string& relative) const {
    const std::string path = MachinePath(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Never write through an earlier link: that would change the program.
    unlink(path.c_str());
    if (link(program.c_str(), path.c_str()) != 0) WriteMachineFile(relative, tests::ReadFile(program));
    chmod(path.c_str(), 0755);
  }
  std::string Run(std::vector<std::string> options, const std::string& root = "") {
    options.insert(options.begin(), {"master", root.empty() ? plat::ToUtf8(Root()) : root});
    return tests::RunChild(tests::ChildPath("engine_linked_master"), options).output;
  }
  static std::string Result(const std::string& output) {
    const size_t at = output.rfind("result=");
    if (at == std::string::npos) return "(no result) " + output;
    return output.substr(at, output.find('\n', at) - at);
  }
  // The logged command line of each launch.
  static std::vector<std::string> Launches(const std::string& output) {
    std::vector<std::string> lines;
    const std::string marker = "***Launching slave distribution with the following commandline: ";
    for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1))
      lines.push_back(output.substr(at + marker.size(), output.find('\r', at) - at - marker.size()));
    return lines;
  }
  std::string Program(const std::string& folder) const {
    return plat::ToUtf8(plat::WindowsPathFromLinux(MachinePath(folder + "/setup.exe")));
  }
  // An ID file of the child distribution, with every key.
  void WriteIdFile(const std::string& folder, const std::string& guid = kChildGuid,
                   const std::string& exePath = "setup.exe") const {
    WriteMachineFile(folder + "/zqdist.id", "[Volume Id]\nExePath=" + exePath + "\nDistributionGUID=" + guid +
                                                "\nDistributionVersion=1.0.0.0\nVolume=1\n");
  }
};

TEST_F(LinkedTest, CommandLineCarriesQuotedPiecesAndTheChildReadsThemBack) {
  WriteMachineFile("dist/child.ini", "[Features]\n");
  Master({{"A", "VolumeLabel=\\child one\\\nSpecFile=child.ini\nProperties=P1,P2"}});
  Child("child one", tests::ChildPath("engine_linked_master"), "exit 0");
  const std::string output = Run({"--log", "C:\\logs\\master log.txt", "--prop", "LIST=a,b", "--prop",
                                  "QUOTED=say \"hi\" \\", "--prop", "USERPASSWORD=hunter2", "--prop", "PLAIN=x"});
  EXPECT_EQ(Result(output), "result=0 unloads=1 reloads=1 fatal=") << output;
  const std::vector<std::string> launches = Launches(output);
  ASSERT_EQ(launches.size(), 1u) << output;
  // The spec file's temporary copy comes quoted between the log and the
  // properties.
  const std::string head =
      "\"\"" + Program("child one") + "\" /qn /acceptlicenses yes /l*v+ \"C:\\logs\\master log.txt\" \"";
  const std::string tail =
      "\" /prop LIST=\"a\\,b\",PLAIN=\"x\",QUOTED=\"say \\\"hi\\\" \\\\\\\\\",USERPASSWORD=\"*****\",\"";
  ASSERT_EQ(launches[0].rfind(head, 0), 0u) << launches[0];
  ASSERT_GT(launches[0].size(), head.size() + tail.size()) << launches[0];
  EXPECT_EQ(launches[0].substr(launches[0].size() - tail.size()), tail) << launches[0];
  const std::string specCopy = launches[0].substr(head.size(), launches[0].size() - head.size() - tail.size());
  EXPECT_EQ(specCopy.find('"'), std::string::npos) << specCopy;
  EXPECT_NE(specCopy.find("\\Temp\\"), std::string::npos) << specCopy;
  const std::string seen = ReadMachineFile("child one/seen.txt");
  EXPECT_NE(seen.find(" \"" + specCopy + "\" "), std::string::npos) << seen;
  // The child's own reader gets every value back whole.
  EXPECT_NE(seen.find("PROP LIST=a,b\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("PROP PLAIN=x\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("PROP QUOTED=say \"hi\" \\\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("PROP USERPASSWORD=hunter2\n"), std::string::npos) << seen;
  EXPECT_EQ(output.find("hunter2"), std::string::npos) << "a secret reached the log";
}

TEST_F(LinkedTest, LicencesOnlyForAChildOfVersion2610OrLater) {
  struct Case {
    const char* program;
    bool eulas;
  } cases[] = {{VERSION_2610_STANDIN, true}, {VERSION_2609_STANDIN, false}, {VERSIONLESS_STANDIN, false}};
  for (const Case& c : cases) {
    Master({{"A", "Path=..\\kid"}});
    Child("kid", c.program);
    const std::string output = Run({"--ui", "4", "--licence", "EULA1:abc123", "--licence", "Other:def"});
    const std::vector<std::string> launches = Launches(output);
    ASSERT_EQ(launches.size(), 1u) << output;
    EXPECT_EQ(launches[0], "\"\"" + Program("kid") + "\" /linkedcustom" +
                               (c.eulas ? " /disableEULAs \"EULA1:*****;Other:*****\"" : "") + "\"")
        << c.program;
    EXPECT_EQ(output.find("abc123"), std::string::npos);
  }
}

TEST_F(LinkedTest, ResultsMergeAndACancelledChildEndsTheLoop) {
  struct Case {
    std::vector<std::string> scripts;  // one child per entry, "" for a wrong GUID
    std::string result;
    size_t launches;
  } cases[] = {
      {{"exit 0", "exit 3010"}, "result=3010 unloads=1 reloads=1 fatal=", 2},
      {{"exit 1602", "exit 3010"}, "result=1602 unloads=1 reloads=1 fatal=", 1},
      {{"", "exit 3010"}, "result=12005 unloads=1 reloads=1 fatal=", 1},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries;
    for (size_t i = 0; i < c.scripts.size(); ++i) {
      const std::string folder = "kid" + std::to_string(i);
      entries.push_back({"E" + std::to_string(i), "Path=..\\" + folder});
      if (c.scripts[i].empty()) {
        // The medium is found by disc\zqdist.id, the launch reads the ID
        // file at the root, which names another distribution.
        entries.back().body += "\nIDFile=disc\\zqdist.id";
        Child(folder, tests::ChildPath("engine_linked_master"), "exit 0", "{C41D0000-0000-4000-8000-0000000000FF}");
        WriteIdFile(folder + "/disc");
      } else {
        Child(folder, tests::ChildPath("engine_linked_master"), c.scripts[i]);
      }
    }
    Master(entries);
    const std::string output = Run({});
    EXPECT_EQ(Result(output), c.result) << output;
    EXPECT_EQ(Launches(output).size(), c.launches) << output;
    if (c.scripts[0].empty()) {
      EXPECT_NE(output.find("The GUID {C41D0000-0000-4000-8000-0000000000FF} listed in "), std::string::npos) << output;
    }
  }
}

TEST_F(LinkedTest, MediaMissingOrUnsafeAndEntriesLeftOut) {
  // Entry 0 is not chosen, entry 1's medium is missing, entry 2's ID file
  // points outside its volume, entry 3's lacks ExePath: only the last two
  // fail, and the system-wide log is never let go (no child at index 0).
  Master({{"E0", "Path=..\\kid0"},
          {"E1", "Path=..\\nowhere"},
          {"E2", "Path=..\\kid2"},
          {"E3", "Path=..\\kid3\nIDFile=disc\\zqdist.id"}});
  Child("kid0", tests::ChildPath("engine_linked_master"), "exit 0");
  Child("kid2", tests::ChildPath("engine_linked_master"), "exit 0", kChildGuid, "..\\kid0\\setup.exe");
  Child("kid3", tests::ChildPath("engine_linked_master"), "exit 0");
  WriteIdFile("kid3/disc");
  WriteMachineFile("kid3/zqdist.id", std::string("[volume id]\ndistributionguid=") + kChildGuid + "\n");
  const std::string output = Run({"--skip", "0"});
  EXPECT_EQ(Result(output), "result=12005 unloads=0 reloads=1 fatal=") << output;
  EXPECT_TRUE(Launches(output).empty()) << output;
  EXPECT_NE(output.find("The medium of the linked distribution Child E1 was not found at "), std::string::npos);
  EXPECT_NE(output.find("leaves the volume"), std::string::npos) << output;
  EXPECT_NE(output.find("is not valid"), std::string::npos) << output;

  // Nothing chosen: no child, the log still reloaded.
  Master({{"E0", "Path=..\\kid0"}});
  EXPECT_EQ(Result(Run({"--skip", "0"})), "result=0 unloads=0 reloads=1 fatal=");
}

TEST_F(LinkedTest, WithAPageTheMediumIsAskedForAndTheChildReported) {
  // E1's program is missing: the page shows the fatal error; E2's medium
  // names another distribution, so the page refuses it.
  Master({{"E0", "Path=..\\kid0"}, {"E1", "Path=..\\kid1"}, {"E2", "Path=..\\kid2"}});
  Child("kid0", tests::ChildPath("engine_linked_master"), "exit 3010");
  Child("kid1", tests::ChildPath("engine_linked_master"), "exit 0", kChildGuid, "missing.exe");
  Child("kid2", tests::ChildPath("engine_linked_master"), "exit 0", "{C41D0000-0000-4000-8000-0000000000FF}");
  const std::string output = Run({"--mode", "2", "--ui", "4"});
  EXPECT_EQ(Result(output), "result=12005 unloads=1 reloads=1 fatal=12005,") << output;
  EXPECT_NE(output.find("PAGE 24 0 valid "), std::string::npos) << output;
  // Each launched entry is announced before and reported after its launch.
  const size_t begin0 = output.find("PAGE 20 0 Child E0\n"), begin1 = output.find("PAGE 20 1 Child E1\n");
  ASSERT_NE(begin0, std::string::npos) << output;
  ASSERT_NE(begin1, std::string::npos) << output;
  EXPECT_LT(begin0, output.find("***Launching slave"));
  EXPECT_LT(output.find("***Launching slave"), output.find("PAGE 21 0 \n"));
  EXPECT_LT(output.find("PAGE 21 0 \n"), begin1);
  EXPECT_LT(begin1, output.find("PAGE 21 1 \n"));
  EXPECT_NE(output.find("PAGE 24 0 refused "), std::string::npos) << output;
  // The refused medium leaves its entry out without a launch or a message.
  EXPECT_EQ(output.find("PAGE 20 2"), std::string::npos) << output;
  const std::vector<std::string> launches = Launches(output);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_NE(launches[0].find("\" /linkedcustom /masterHwnd "), std::string::npos) << launches[0];

  // A page that refuses every medium: nothing runs.
  EXPECT_EQ(Result(Run({"--mode", "2", "--ui", "4", "--refuse"})), "result=0 unloads=0 reloads=1 fatal=");
}

TEST_F(LinkedTest, CancelWhileTheChildRunsTellsThePageAndTheChild) {
  Master({{"E0", "Path=..\\kid0"}, {"E1", "Path=..\\kid1"}});
  Child("kid0", tests::ChildPath("engine_linked_master"), "cancel");
  Child("kid1", tests::ChildPath("engine_linked_master"), "exit 3010");
  const std::string output = Run({"--mode", "2", "--ui", "4", "--cancel"});
  EXPECT_EQ(Result(output), "result=1602 unloads=1 reloads=1 fatal=") << output;
  // The child ends with 1602 only on the master's cancel message.
  EXPECT_NE(output.find("PAGE 8 0"), std::string::npos) << output;
  EXPECT_EQ(Launches(output).size(), 1u) << output;
}

TEST_F(LinkedTest, ASuccessorIsFollowedAndAStrangerRefused) {
  Master({{"E0", "Path=..\\kid0"}});
  Child("kid0", tests::ChildPath("engine_linked_master"), "respawn");
  std::string output = Run({"--mode", "2", "--ui", "4"});
  EXPECT_EQ(Result(output), "result=3010 unloads=1 reloads=1 fatal=") << output;
  EXPECT_NE(output.find("SPAWN\n"), std::string::npos) << output;
  EXPECT_NE(output.find("PAGE 22 0 1\n"), std::string::npos) << output;

  // A process the child did not start, running another program, announces
  // itself before the child ends with 263211: refused like a missing one.
  Child("kid0", tests::ChildPath("engine_linked_master"), "exit 263211");
  Place(tests::ChildPath("engine_linked_master"), "stranger/other.exe");
  output = Run({"--mode", "2", "--ui", "4", "--stranger",
                plat::ToUtf8(plat::WindowsPathFromLinux(MachinePath("stranger/other.exe")))});
  EXPECT_EQ(Result(output), "result=10003 unloads=1 reloads=1 fatal=10003,") << output;
  EXPECT_NE(output.find("A process that is not the linked installer's successor announced itself"), std::string::npos)
      << output;

  // Without a page nobody keeps the announcement.
  Child("kid0", tests::ChildPath("engine_linked_master"), "exit 263211");
  EXPECT_EQ(Result(Run({})), "result=10003 unloads=1 reloads=1 fatal=");
}

}  // namespace

namespace {

TEST_F(LinkedTest, OnADiscWithoutAPathTheChildsDiscGoesIntoTheSameDrive) {
  SetMachineIni("[Drives]\nD=media,cdrom\n");
  Master({{"A", "VolumeLabel=DISC2"}});
  for (const char* file : {"setup.ini", "merged.msi", "custom1033.dll", "tools/ZQPie.exe"})
    WriteMachineFile(std::string("media/") + file, ReadMachineFile(std::string("dist/") + file));
  Child("media", tests::ChildPath("engine_linked_master"), "exit 3010");
  const std::string output = Run({}, "D:\\");
  EXPECT_EQ(Result(output), "result=3010 unloads=1 reloads=1 fatal=") << output;
  const std::vector<std::string> launches = Launches(output);
  ASSERT_EQ(launches.size(), 1u) << output;
  EXPECT_EQ(launches[0], "\"\"D:\\setup.exe\" /qn /acceptlicenses yes\"");
}

TEST_F(LinkedTest, TheSetupProgramAsChildSharesTheLogAndGivesItsResult) {
  // The child is a whole distribution of the engine's fixture.
  for (const char* file : {"merged.msi", "custom1033.dll"})
    WriteMachineFile(std::string("kid/") + file, tests::ReadFile(std::string(ENGINE_FIXTURE_DIR) + "/" + file));
  WriteMachineFile("kid/tools/ZQPie.exe", "");
  WriteMachineFile("kid/setup.ini",
                   "[Localization]\nLanguages=1033\nCustomRes1033=custom1033.dll\n\n"
                   "[Utilities]\nUpgradeManagerPostProcessor=tools\\ZQPie.exe\n\n[Distribution]\nTitle=100\n"
                   "GUID=" +
                       std::string(kChildGuid) +
                       "\nVersion=1.0.0.0\n\n[Merged]\nPath=merged.msi\n\n"
                       "[Parts]\nOne=1\n\n" +
                       Part("One", "A1"));
  Master({{"A", "Path=..\\kid"}});
  Child("kid", SETUP_PROGRAM);
  const std::string output = Run({"--log", "C:\\linked.log", "--prop", "LIST=a,b"});
  ASSERT_TRUE(MachineFileExists("drive_c/linked.log")) << output;
  const std::string log = tests::ReadUtf16File(MachinePath("drive_c/linked.log"));
  // The child appended to the master's log what it was given, and its
  // result is the linked installs' result.
  EXPECT_NE(log.find("Called with command-line: /qn /acceptlicenses yes /l*v+ C:\\linked.log /prop LIST=a\\,b, "),
            std::string::npos)
      << log;
  const size_t returning = log.rfind("Returning ");
  ASSERT_NE(returning, std::string::npos) << log;
  const int childResult = std::stoi(log.substr(returning + 10));
  EXPECT_EQ(Result(output), "result=" + std::to_string(childResult) + " unloads=1 reloads=1 fatal=") << output;
}

}  // namespace
