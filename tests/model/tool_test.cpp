// setup-model on fixture machines: the products installed into each by the
// engine decide every part's relatives and modes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/part.h"
#include "model_fixture.h"

namespace {

// Sets up a machine, runs the tool on it and compares the printed text. Machine settings,
// installed packages and registry values have to be in place before Tool starts the child, since
// the child reads them during its run. Expect then cuts the output into one block per part and
// looks for whole line endings there. Tool also requires exit status 0 unless told otherwise, so
// the runs here that print an abort still have to end normally. The volume cache tests go one step
// further and read back the registry the child has written.
std::string Code(const char* suffix) { return std::string("{5A700000-0000-4000-8000-00000000") + suffix + "}"; }

using Expectations = std::vector<std::pair<const char*, std::vector<std::string>>>;

class ModelToolTest : public tests::ModelTest {
 protected:
  // Lines may stand in any order within the block, and each missing one is reported by itself. A
  // part without a block ends only this call, not the calling test, so checks after it still run.
  void Expect(const std::string& output, const Expectations& parts) {
    for (const auto& [part, lines] : parts) {
      const std::string block = Block(output, part);
      ASSERT_FALSE(block.empty()) << part << "\n" << output;
      // The added line break pins the end of the line: "  OS excluded: no" does not match "  OS
      // excluded: no, hidden from the summary". Without it, a value that merely begins as expected
      // would pass.
      for (const std::string& line : lines)
        EXPECT_NE(block.find(line + "\n"), std::string::npos) << line << "\n" << block;
    }
  }
};

TEST_F(ModelToolTest, FreshMachine) {
  // 2057 has no exact match in any list here, which separates the three outcomes: Lingo falls back
  // to its first entry, Neutral matches by 9, and Plain gets 0.
  SetMachineIni("[Locale]\nUserUILanguage=2057\n");
  const std::string out = Tool({});
  Expect(out, {
                  {"Alpha",
                   {"  Language: 1033", "  ARP visible: yes", "  3rd party: no", "  Volume labels: Disc1, Disc2",
                    "  Member codes: none", "  Same-product state: -1 (Unknown)", "  Lower-product state: -1 (Unknown)",
                    "  Language mode: 0 No other language", "  Version mode: 0 No other verison",
                    "  Upgrade mode: 0 Fresh Install", "  AllowsInstall: yes"}},
                  // Uniquifier ab: ZQARPVISIBLE.ab and ZQ3rdPartyInstaller.ab, not the plain names.
                  {"Uniq",
                   {"  ARP visible: no", "  3rd party: yes", "  Volume labels: Disc2",
                    "  Member codes: " + Code("0111") + ", " + Code("0112"),
                    "  Product cache: Uniq, climb ..\\..\\, attributes 110",
                    "  Part file: data\\uniq.cab, 8192 bytes, attributes 0",
                    "  Package path: Error 10010: Fatal Error. Volume Error."}},
                  // 1031,1033 for a 2057 user: no match, the first; 9 is English neutral.
                  {"Lingo", {"  Language: 1031"}},
                  {"Neutral", {"  Language: 9"}},
                  {"Plain", {"  Language: 0", "  Package path: \\\\server\\share\\plain.msi"}},
                  // Pasted into the query, this code would have matched Alpha's row.
                  {"Quote",
                   {"Part [Quote]: ProductCode " + Code("00A1") + "' OR ''='", "  Not in ZQSummaryProduct: dropped"}},
              });
  // The distribution's full path stands between this text and the next and depends on where the
  // machine lives, so only the two ends are compared. The folder counts as volume 1 here, while
  // Uniq needs volume 2.
  EXPECT_NE(out.find("While looking for \\parts\\uniq.msi, expected volume 2 to be at "), std::string::npos) << out;
  EXPECT_NE(out.find("dist\\.  Found volume 1\n"), std::string::npos) << out;

  // The same distribution for another user language: 1033 is second in Lingo's list, yet as an
  // exact match it beats the first entry, 1031.
  SetMachineIni("[Locale]\nUserUILanguage=1033\n");
  Expect(Tool({}), {{"Lingo", {"  Language: 1033"}}});
}

TEST_F(ModelToolTest, BaselineProviders) {
  const std::string out = Tool({});
  // A provider that can't be resolved puts the error into its own block. The other provider is
  // still printed and the tool still exits with 0.
  Expect(out, {
                  // The row of the section's version, of the two with its UpgradeCode.
                  {"Base",
                   {"Part [Base]: ProductCode " + Code("0B02"), "  Version: 2.0.0", "  Language: 1033",
                    "  ARP visible: no", "  3rd party: no", "  Volume labels: BaseTwo", "  Member codes: none",
                    "  Upgrade mode: 0 Fresh Install"}},
                  // Pasted into the query, this UpgradeCode would have matched them.
                  {"BaseQuote", {"  Error 10004: Fatal Error. Operation aborted."}},
              });
  // The message quotes the UpgradeCode as the INI file has it, apostrophes included, so the faulty
  // section can be found from the text.
  EXPECT_NE(out.find("Installation aborted. Baseline provider section in setup.ini file contains incorrect information "
                     "about provider with UpgradeCode " +
                     Code("0B0F") + "' OR ''='"),
            std::string::npos)
      << out;
}

TEST_F(ModelToolTest, InstalledRelatives) {
  // One machine serves all the parts below, since each part's relatives are looked up on their
  // own. The packages must be in the store before the tool runs.
  for (const char* package : {"Alpha", "BetaOld", "GammaTwin", "DeltaNew", "EpsilonNew", "ZetaOld", "Other"})
    Install(package);
  // Version mode and exclusivity together decide AllowsInstall. A higher version blocks only when
  // exclusive: Delta in mode 4 may install, Epsilon in mode 5 may not. A lower version does not
  // block even when exclusive, as Beta in mode 2 shows. Gamma is refused for another reason, its
  // package code, although its version mode 3 is the same as Alpha's.
  Expect(
      Tool({}),
      {
          // The very package installed.
          {"Alpha",
           {"  Related: " + Code("00A1") + " 1.1.0 1033 in distribution", "  Same-product state: 5 (Default)",
            "  Lower-product state: -1 (Unknown)", "  Language mode: 1 Same language installed",
            "  Version mode: 3 Same version installed", "  Upgrade mode: 2 Reinstall", "  AllowsInstall: yes"}},
          // An older product of the family, covered by the upgrade rule.
          {"Beta",
           {"  Related: " + Code("00B1") + " 1.0.0 1033 exclusive", "  Same-product state: -1 (Unknown)",
            "  Version mode: 2 Lower version installed (exclusive)", "  Upgrade mode: 1 Major Upgrade",
            "  AllowsInstall: yes"}},
          // Another product with the part's package code.
          {"Gamma",
           {"  Version mode: 3 Same version installed", "  Language mode: 1 Same language installed",
            "  Upgrade mode: 5 Differing parts have identical package codes!", "  AllowsInstall: no"}},
          // A detect-only rule that does not prevent the install is no rule.
          {"Delta",
           {"  Related: " + Code("00D3") + " 3.0.0 1033", "  Version mode: 4 Higher version installed (non-exclusive)",
            "  AllowsInstall: yes"}},
          // One that prevents it counts.
          {"Epsilon",
           {"  Related: " + Code("00E3") + " 3.0.0 1033 exclusive",
            "  Version mode: 5 Higher version installed (exclusive)", "  AllowsInstall: no"}},
          // "Remove=FeatureA" leaves the family's rule out; "all" removes the other family's product.
          {"Zeta",
           {"  Related: " + Code("00F1") + " 1.0.0 1033", "  Version mode: 1 Lower version installed (non-exclusive)",
            "  Upgrade mode: 1 Major Upgrade", "  Removing: " + Code("0E0C"), "  AllowsInstall: yes"}},
      });
}

TEST_F(ModelToolTest, UpgradesOfInstalledProducts) {
  // AlphaOld carries Alpha's own ProductCode, 00A1, and Windows Installer keeps one product per
  // code. It therefore can't share a machine with the Alpha package that InstalledRelatives
  // installs.
  Install("AlphaOld");
  Install("BetaNew");
  // Alpha's two states swap places compared with the reinstall case: the same code at 1.0.0 below
  // the part's 1.1.0 fills the lower-product state and leaves the same-product state unknown. For
  // Beta, Upgrade mode still says Major Upgrade although the install is refused, so that mode
  // alone doesn't tell whether a part can go in.
  Expect(Tool({}), {
                       // The same ProductCode in a lower version.
                       {"Alpha",
                        {"  Related: " + Code("00A1") + " 1.0.0 1033 exclusive", "  Same-product state: -1 (Unknown)",
                         "  Lower-product state: 5 (Default)", "  Language mode: 1 Same language installed",
                         "  Version mode: 2 Lower version installed (exclusive)", "  Upgrade mode: 3 Minor Upgrade",
                         "  AllowsInstall: yes"}},
                       // A higher version, without patches on the part's product.
                       {"Beta",
                        {"  Related: " + Code("00B3") + " 3.0.0 1033 exclusive",
                         "  Version mode: 5 Higher version installed (exclusive)", "  Upgrade mode: 1 Major Upgrade",
                         "  AllowsInstall: no"}},
                   });
}

TEST_F(ModelToolTest, OsExclusivityOfThisWindows) {
  struct Case {
    const char* architecture;
    const char *uniq, *lingo;
  } cases[] = {
      // Uniq runs on 64-bit Windows only and is hidden from the summary either
      // way; Lingo runs on 32-bit only (its 64-bit name has no value).
      {"x64", "  OS excluded: no, hidden from the summary", "  OS excluded: yes"},
      {"x86", "  OS excluded: yes, hidden from the summary", "  OS excluded: no"},
  };
  for (const auto& c : cases) {
    // Expect doesn't know the architecture, so this adds it to the failures reported from inside
    // it.
    SCOPED_TRACE(c.architecture);
    SetMachineIni(std::string("[Windows]\nArchitecture=") + c.architecture + "\n");
    // Alpha is the control: it has to stay available on both architectures while Uniq and Lingo
    // trade places.
    Expect(Tool({}), {{"Uniq", {c.uniq}}, {"Lingo", {c.lingo}}, {"Alpha", {"  OS excluded: no"}}});
  }
}

TEST_F(ModelToolTest, PackagePathOnTheVolumeInPlace) {
  // Naming volume 2 reverses the result of FreshMachine: Uniq now gets a path and Alpha, on volume
  // 1, gets the error. ModelTest copies no parts folder into the distribution, so the path depends
  // on the volume number and not on the package being there.
  const std::string out = Tool({"--volume", "2"});
  Expect(out, {{"Uniq",
                {"  Package path: " + plat::ToUtf8(plat::WindowsPathFromLinux(Distribution())) + "\\parts\\uniq.msi"}},
               {"Alpha", {"  Package path: Error 10010: Fatal Error. Volume Error."}}});
  EXPECT_NE(out.find("While looking for parts\\alpha.msi, expected volume 1 to be at "), std::string::npos) << out;
}

TEST_F(ModelToolTest, OldBuilderEndsTheLoading) {
  // The default status of 0 applies here too: the aborted loading is reported in the output, not
  // through the exit code.
  const std::string out = Tool({"--ini", "old.ini", "--log"});
  EXPECT_NE(out.find("  Error 10004: Fatal Error. Operation aborted.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Initialization aborted. The distribution was created with an old ZQUniquifier version, and is "
                     "not compatible with this version of OstraInstaller."),
            std::string::npos)
      << out;
}

// The media source list of the installed product, on the drive type given.
class VolumeCacheTest : public ModelToolTest {
 protected:
  // Per-machine products are registered below HKEY_CLASSES_ROOT and per-user ones below
  // HKEY_CURRENT_USER, so each base belongs with one root only.
  static constexpr const wchar_t* kMachine = L"Installer\\Products\\";
  static constexpr const wchar_t* kUser = L"Software\\Microsoft\\Installer\\Products\\";
  // Builds the key path below either base; the default suffix is Alpha's. Its code packs to
  // 000007A500000004080000000000001A, the name Windows Installer gives the product's key.
  static std::wstring Media(const wchar_t* base, const wchar_t* suffix = L"00A1") {
    std::wstring packed;
    EXPECT_TRUE(PackGuid((std::wstring(L"{5A700000-0000-4000-8000-00000000") + suffix + L"}").c_str(), packed));
    return base + packed + L"\\SourceList\\Media";
  }
  std::wstring Value(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t data[512] = {};
    // The registry call counts in bytes, not characters, so this is the size of the whole array.
    DWORD size = sizeof data;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return L"<none>";
    return data;
  }
  // Puts the distribution on D: with the given drive type. It has to come before Tool, whose child
  // finds the drive through these settings.
  void UseDrive(const char* type) {
    SetMachineIni(std::string("[Drives]\nD=") + Distribution() + "," + type + ",MODEL\n");
  }
};

TEST_F(VolumeCacheTest, BothLocationsOnACdRom) {
  UseDrive("CDROM");
  Install("Alpha");
  const std::wstring machine = Media(kMachine);
  const std::wstring user = Media(kUser);
  // Alpha is installed for the machine, so the per-user key has to be made by hand; otherwise the
  // tool would find nothing to update there. The value "old" shows that an existing entry is
  // replaced.
  ImportText(L"[HKEY_CURRENT_USER\\" + user + L"]\r\n\"1\"=\"old\"\r\n");
  const std::string out = Tool({"--volume-cache", "--log"});
  for (const std::wstring& line : std::vector<std::wstring>{
           L"log 16: Attempting to update volume location cache for Alpha\n",
           L"log 16: VolumeCache: Modified keys in HKEY_CLASSES_ROOT\\" + machine + L"\n",
           L"log 16: VolumeCache: Modified keys in HKEY_CURRENT_USER\\" + user + L"\n",
           // Nothing installed: neither key exists, and none is created.
           L"log 16: VolumeCache: Did not find keys in HKEY_CLASSES_ROOT\\" + Media(kMachine, L"00B2") + L"\n",
           L"log 16: VolumeCache: Did not find keys in HKEY_CURRENT_USER\\" + Media(kUser, L"00B2") + L"\n"})
    EXPECT_NE(out.find(plat::ToUtf8(line)), std::string::npos) << plat::ToUtf8(line) << "\n" << out;
  // Both places must end up with the same values. Each numbered entry joins the disc's label and
  // the product's name with a semicolon, as in "Disc1;Model Sample".
  for (auto [root, key] : {std::pair{HKEY_CLASSES_ROOT, machine}, std::pair{HKEY_CURRENT_USER, user}}) {
    EXPECT_EQ(Value(root, key, L"1"), L"Disc1;Model Sample");
    EXPECT_EQ(Value(root, key, L"2"), L"Disc2;Model Sample");
    EXPECT_EQ(Value(root, key, L"DiskPrompt"), L"Please insert the media labeled \"Model Sample\"");
    EXPECT_EQ(Value(root, key, L"MediaPackage"), L"\\parts\\");
  }
  // Opening the key confirms in the registry what the log says: looking for Beta's key has not
  // created it.
  HKEY created = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, Media(kMachine, L"00B2").c_str(), 0, KEY_READ, &created),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(VolumeCacheTest, PerUserProductOnAShare) {
  UseDrive("REMOTE");
  // An empty ALLUSERS makes this a per-user installation, so the installer itself creates the key
  // under HKEY_CURRENT_USER and no import is needed. The machine-wide key is then the missing one.
  Install("Alpha", L"ALLUSERS=\"\"");
  const std::wstring user = Media(kUser);
  const std::string out = Tool({"--volume-cache", "--log"});
  EXPECT_NE(out.find(plat::ToUtf8(L"log 16: VolumeCache: Did not find keys in HKEY_CLASSES_ROOT\\" + Media(kMachine) +
                                  L"\n")),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(plat::ToUtf8(L"log 16: VolumeCache: Modified keys in HKEY_CURRENT_USER\\" + user + L"\n")),
            std::string::npos)
      << out;
  EXPECT_EQ(Value(HKEY_CURRENT_USER, user, L"1"), L"Disc1;Model Sample");
  EXPECT_EQ(Value(HKEY_CURRENT_USER, user, L"MediaPackage"), L"<none>");
}

}  // namespace
