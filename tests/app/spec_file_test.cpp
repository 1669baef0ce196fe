// The spec file read into a real configuration of a distribution, applied
// to a feature tree of a few features, and generated into a new file.
#include "app/spec_file.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/page_config.h"
#include "dist_fixture.h"
#include "plat/strconv.h"
#include "toolbox/app_errors.h"
#include "tools/config/host.h"
#include "tools/config/pages.h"
#include "utf16_file.h"
#include "windows.h"

namespace {

// Writes the byte order mark, then each character as two bytes, low byte first: "A" becomes 41 00.
// Only the low 16 bits of a character are kept, so the text must not need more.
std::string Utf16(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : plat::FromUtf8(text)) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

// The feature tree and the distribution's directory check: features with
// their directory properties; a folder on drive Q: is refused.
class TreeHost : public ISpecFileHost {
 public:
  // Keeps only a reference, so the configuration has to outlive this object; TearDown destroys the
  // two in that order.
  explicit TreeHost(CConfigInfo& config) : m_config(config) {}
  CConfigInfo& GetConfiguration() override { return m_config; }
  // Finds names by exact case. A feature can be found and still give an empty directory property,
  // as Docs does.
  bool FindFeature(const std::wstring& name, std::wstring& directory) override {
    auto it = features.find(name);
    if (it == features.end()) return false;
    directory = it->second;
    return true;
  }
  // Like the two setters below, only notes the call in applied, so a test can compare what was set
  // and in which order.
  void SetFeatureDirectory(const std::wstring& name, const std::wstring& path) override {
    applied.push_back(L"feature " + name + L"=" + path);
  }
  // Refuses paths that begin with "Q:" and fills the message only then; every other path passes,
  // whatever the property.
  bool ValidateDirectory(const std::wstring& property, const std::wstring& path, std::wstring& message) override {
    if (path.rfind(L"Q:", 0) != 0) return true;
    message = L"The folder " + path + L" is not on a usable drive.";
    return false;
  }
  void SetTargetPath(const std::wstring& property, const std::wstring& path) override {
    applied.push_back(L"target " + property + L"=" + path);
  }
  void RecordDirectory(const std::wstring& property, const std::wstring& path) override {
    applied.push_back(L"recorded " + property + L"=" + path);
  }

  // Each feature with its directory property. Docs has none on purpose, so that a directory given
  // for it is a fault.
  std::map<std::wstring, std::wstring> features = {
      {L"Studio", L"INSTALLDIR"}, {L"Tools", L"TOOLSDIR"}, {L"Docs", L""}, {L"Samples", L"SAMPLESDIR"}};
  std::vector<std::wstring> applied;

 private:
  CConfigInfo& m_config;
};

// Builds a configuration from a distribution's setup.ini, as far as its dialog pages, and puts a
// TreeHost on top. Tests load a spec file into that configuration, apply it through the host, and
// then look at the pages and at the host's list of calls.
class SpecFileTest : public tests::DistributionTest {
 protected:
  void SetUp() override {
    DistributionTest::SetUp();
    config::RegisterWizardPageConfigs();
    host_ = std::make_unique<config::Host>(true);
    CConfigInfo& c = host_->configuration;
    // The spec file changes settings that setup.ini has already given, so the configuration is
    // opened and filled before any test loads one.
    c.OpenIniFile(L"C:\\dist", L"setup.ini");
    c.PrePopulateInfo();
    c.LoadLanguageResource();
    c.PopulateDotNetInfo();
    c.PopulateDialogInfo();
    tree_ = std::make_unique<TreeHost>(c);
  }
  void TearDown() override {
    // The tree goes first, because it refers to the configuration that host_ owns.
    tree_.reset();
    host_.reset();
    DistributionTest::TearDown();
  }
  CConfigInfo& Config() { return host_->configuration; }
  template <typename T>
  T& Page(int state) {
    CConfigInfo::DialogInfo* info = nullptr;
    EXPECT_TRUE(Config().GetDialogInfo(state, info));
    // The cast to a reference throws std::bad_cast if the page has another type, so a wrong state
    // number can't pass unnoticed.
    return dynamic_cast<T&>(*info);
  }
  // The numbered report of the SpecFileErrors that applying throws; empty
  // when it throws nothing.
  std::wstring ApplyFaults(CSpecFileProcessor& spec) {
    // Catches only SpecFileErrors; any other exception leaves the helper and fails the test.
    try {
      spec.ApplySpecFile(tree_.get());
    } catch (ZQInstallerError::SpecFileErrors& e) {
      EXPECT_EQ(e.GetErrorCode(), 12002);
      std::wostringstream out;
      // Argument 1 of the error is the whole numbered list, one fault to a line.
      e.GetArgument(1, out);
      return out.str();
    }
    return L"";
  }

  std::unique_ptr<config::Host> host_;
  std::unique_ptr<TreeHost> tree_;
};

// Valid answers with the awkward cases mixed in: an empty value, a dialog listed twice in
// different case, a root directory the page doesn't have, and user-info keys in unusual case. None
// of them may count as a fault.
const char kAnswers[] =
    "; answers for an unattended run\r\n"
    "[Features]\r\n"
    "Studio=local\r\n"
    "Tools=Source\r\n"
    "Docs=\r\n"
    "Samples=NoChange\r\n"
    "[DisableDialogs]\r\n"
    "License\r\n"
    "License2\r\n"
    "license2\r\n"
    "[FeatureDisallowAbsent]\r\n"
    "Tools\r\n"
    "[Settings]\r\n"
    "WelcomeAutoAdvance=0\r\n"
    "DisableLaunchWarnings=1\r\n"
    "[InstallationType]\r\n"
    "DefaultRadioButton=Complete\r\n"
    "HideDialog=1\r\n"
    "[Directories]\r\n"
    "<RootDirectory>=C:\\Studio\r\n"
    "<RootDirectory2>=C:\\Studio\\Tools\r\n"
    "<RootDirectory9>=C:\\Nowhere\r\n"
    "Samples=D:\\Samples\r\n"
    "[UserInfo]\r\n"
    "name=Sam Smith\r\n"
    "COMPANY=Smith & Sons\r\n";

TEST_F(SpecFileTest, ReadsTheSameInUtf16AndAnsi) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "UTF-16LE" : "ANSI");
    WriteMachineFile("drive_c/answers.ini", wide ? Utf16(kAnswers) : std::string(kAnswers));
    CSpecFileProcessor spec;
    spec.LoadSpecFileInfo(L"C:\\answers.ini", Config());

    int state = 0;
    // Starts as true so that the EXPECT_FALSE below proves the call writes the flag.
    bool disallowAbsent = true;
    spec.GetFeatureState(L"Studio", state, disallowAbsent);
    EXPECT_EQ(state, 3);
    EXPECT_FALSE(disallowAbsent);
    spec.GetFeatureState(L"Tools", state, disallowAbsent);  // Source, but may not be absent: Local
    EXPECT_EQ(state, 3);
    EXPECT_TRUE(disallowAbsent);
    spec.GetFeatureState(L"Docs", state, disallowAbsent);  // empty: not listed
    EXPECT_EQ(state, -1);
    spec.GetFeatureState(L"Samples", state, disallowAbsent);
    // NoChange has a value of its own, -7, distinct from the -1 of a feature that isn't listed.
    EXPECT_EQ(state, -7);
    spec.GetFeatureState(L"studio", state, disallowAbsent);  // names are exact
    EXPECT_EQ(state, -1);

    // License2 and license2 both stand in the section, yet ApplyFaults finds nothing below: the
    // pair isn't a duplicate key.
    EXPECT_TRUE(spec.IsDialogDisabled(10));
    EXPECT_TRUE(spec.IsDialogDisabled(11));
    EXPECT_TRUE(spec.IsDialogDisabled(12));
    EXPECT_FALSE(spec.IsDialogDisabled(2));
    EXPECT_FALSE(Page<CConfigInfo::WelcomeDialogInfo>(1).autoAdvance);  // setup.ini said 1
    EXPECT_TRUE(Page<CConfigInfo::WelcomeDialogInfo>(1).launchWarningsDisabled);
    auto& types = Page<CConfigInfo::InstallTypeDialogInfo>(6);
    EXPECT_EQ(types.GetDefaultIndex(), 1);
    EXPECT_TRUE(types.hide);

    // Each root directory leads to two calls, target and then recorded, a feature's folder to one.
    // In key order '2' (0x32) sorts before '>' (0x3E), which puts the second root first, and '<'
    // sorts before the S of Samples.
    EXPECT_EQ(ApplyFaults(spec), L"");
    // The file has "name" and "COMPANY": keys in this section match without regard to case, while
    // feature names don't.
    EXPECT_EQ(spec.m_userName, L"Sam Smith");
    EXPECT_EQ(spec.m_company, L"Smith & Sons");
    // The ninth root directory does not exist on the page: ignored.
    // Entries go in ordinal key order: "<RootDirectory2>" before "<RootDirectory>".
    EXPECT_EQ(tree_->applied,
              (std::vector<std::wstring>{L"target TOOLSDIR=C:\\Studio\\Tools", L"recorded TOOLSDIR=C:\\Studio\\Tools",
                                         L"target INSTALLDIR=C:\\Studio", L"recorded INSTALLDIR=C:\\Studio",
                                         L"feature Samples=D:\\Samples"}));
    // The host and the pages serve both passes of the loop. Clearing the calls and the hide flag
    // makes the second encoding prove itself instead of passing on what the first one left.
    tree_->applied.clear();
    types.hide = false;
  }
}

TEST_F(SpecFileTest, FaultsOfEveryPhaseAreThrownTogetherWhenApplied) {
  // Ghost and Phantom aren't in the tree. Tools is Absent although it is listed as not allowed to
  // be, which gives fault 7. Docs exists but has no directory property. The x after
  // "<RootDirectory1>" makes that key bad, whereas a well-formed number the page lacks is passed
  // over silently.
  WriteMachineFile("drive_c/answers.ini",
                   "[Features]\n"
                   "Studio=Everywhere\n"
                   "Tools=Absent\n"
                   "Ghost=Local\n"
                   "Studio=Local\n"
                   "[FeatureDisallowAbsent]\n"
                   "Tools\n"
                   "Phantom\n"
                   "[Settings]\n"
                   "Colour=1\n"
                   "[InstallationType]\n"
                   "DefaultRadioButton=Minimal\n"
                   "[Directories]\n"
                   "<RootDirectory1>x=C:\\Bad\n"
                   "Docs=C:\\Docs\n"
                   "Ghost=C:\\Ghost\n"
                   "[UserInfo]\n"
                   "Phone=555\n");
  CSpecFileProcessor spec;
  // Faults met here are stored in the object, not thrown, so loading must be followed by applying
  // for anyone to see them.
  spec.LoadSpecFileInfo(L"C:\\answers.ini", Config());
  // Reading throws nothing; applying throws everything, reading's first
  // (a repeated key is seen while the section is read, before its values).
  EXPECT_EQ(ApplyFaults(spec),
            L"1. Duplicate Key: [Features] Studio\r\n"
            L"2. Bad Value: [Features] Studio = Everywhere\r\n"
            L"3. Bad Key: [Settings] Colour\r\n"
            L"4. Bad Key: [InstallationType] DefaultRadioButton\r\n"
            L"5. Bad Key: [Features] Ghost\r\n"
            L"6. Bad Key: [FeatureDisallowAbsent] Phantom\r\n"
            L"7. Bad Key: [Features] Tools\r\n"
            L"8. Bad Key: [Directories] <RootDirectory1>x\r\n"
            L"9. Bad Key: [Directories] Docs\r\n"
            L"10. Bad Key: [Directories] Ghost\r\n"
            L"11. Bad Key: [UserInfo] Phone\r\n");
}

TEST_F(SpecFileTest, EveryDirectoryPassesTheDistributionsCheck) {
  // Two folders lie on the refused drive Q:, one for a root directory and one for a feature.
  // "<RootDirectory0>" matches no root, as the numbers start at 1.
  WriteMachineFile("drive_c/answers.ini",
                   "[Directories]\n"
                   "<RootDirectory1>=Q:\\Studio\n"
                   "<RootDirectory3>=C:\\Data\n"
                   "<RootDirectory0>=C:\\Zero\n"
                   "Samples=Q:\\Samples\n"
                   "Tools=C:\\Tools\n");
  CSpecFileProcessor spec;
  spec.LoadSpecFileInfo(L"C:\\answers.ini", Config());
  // A refused folder isn't a fault of the spec file: the report stays empty though two entries
  // were skipped.
  EXPECT_EQ(ApplyFaults(spec), L"");
  // A refused folder is skipped, for a feature as for a root directory.
  EXPECT_EQ(tree_->applied, (std::vector<std::wstring>{L"target DATADIR=C:\\Data", L"recorded DATADIR=C:\\Data",
                                                       L"feature Tools=C:\\Tools"}));
}

TEST_F(SpecFileTest, NoFileMeansNothingIsSet) {
  CSpecFileProcessor spec;
  // An empty name is a valid call that leaves the processor with no answers. Every query must then
  // give its "not listed" result, and applying must change nothing.
  spec.LoadSpecFileInfo(L"", Config());
  int state = 0;
  bool flag = true;
  spec.GetFeatureState(L"Studio", state, flag);
  EXPECT_EQ(state, -1);
  EXPECT_FALSE(flag);
  EXPECT_FALSE(spec.IsDialogDisabled(10));
  EXPECT_EQ(ApplyFaults(spec), L"");
  EXPECT_TRUE(tree_->applied.empty());
  EXPECT_EQ(spec.GetPhoneHomeSetting(), L"");
}

TEST_F(SpecFileTest, ALongSectionIsReadWhole) {
  std::string text = "[Features]\n";
  // About 55,900 characters in all, more than the 32,767 that Windows documents as the limit for
  // reading a section with GetPrivateProfileSectionW.
  for (int i = 0; i < 3000; ++i) text += "Feature" + std::to_string(i) + "=Absent\n";
  WriteMachineFile("drive_c/answers.ini", Utf16(text));
  CSpecFileProcessor spec;
  IniKeyValueMap map;
  spec.LoadSpecFileInfo(L"C:\\answers.ini", Config());
  // Reads the section directly and never applies it, so it doesn't matter that the tree has none
  // of these features.
  ASSERT_TRUE(spec.ReadSection(L"Features", map));
  EXPECT_EQ(map.size(), 3000u);
  // The last entry shows that the end of the section wasn't cut off.
  EXPECT_EQ(map[L"Feature2999"], L"Absent");
  EXPECT_FALSE(spec.ReadSection(L"Nothing", map));
}

// The sections of an INI text (comments and blank lines left out), in order.
std::vector<std::string> Sections(const std::string& text) {
  std::vector<std::string> sections;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    // Each header opens a new entry, and the lines after it are added to that entry. Lines before
    // the first header are dropped. The order of sections and of the keys within them still counts
    // in a comparison.
    if (line[0] == '[') sections.emplace_back();
    if (!sections.empty()) sections.back() += line + "\n";
  }
  return sections;
}

TEST_F(SpecFileTest, GenerationWritesTheAnswersTheGoldenFileHolds) {
  CSpecFileProcessor spec;
  // The folder chain does not exist yet.
  spec.CreateOutputSpecFile(L"C:\\out\\answers\\spec.ini");
  const std::string path = MachinePath("drive_c/out/answers/spec.ini");
  ASSERT_TRUE(MachineFileExists("drive_c/out/answers/spec.ini"));
  EXPECT_EQ(tests::ReadFile(path).substr(0, 2), "\xFF\xFE");

  // The pages, as the user leaves them with Next; the tree page twice.
  spec.ClearSection(L"UserInfo");
  spec.WriteValue(L"UserInfo", L"Name", L"Sam Smith");
  spec.WriteValue(L"UserInfo", L"Company", L"Smith & Sons");
  // Directories is never cleared, because more than one page writes to it: the root directories
  // here and the folder of Samples after the tree page.
  spec.WriteValue(L"Directories", L"<RootDirectory1>", L"C:\\Studio");
  spec.WriteValue(L"Directories", L"<RootDirectory2>", L"C:\\Studio\\Tools");
  spec.ClearSection(L"InstallationType");
  spec.WriteValue(L"InstallationType", L"DefaultRadioButton", L"Complete");
  // The second pass stands for the user coming back and changing Tools, so Absent is the value
  // that has to remain.
  for (const wchar_t* tools : {L"Local", L"Absent"}) {
    spec.ClearSection(L"Features");
    spec.WriteValue(L"Features", L"Studio", L"Local");
    spec.WriteValue(L"Features", L"Tools", tools);
    // An empty value is written as well; when the file is read back it counts as not listed.
    spec.WriteValue(L"Features", L"Docs", L"");
  }
  spec.WriteValue(L"Directories", L"Samples", L"D:\\Samples");
  spec.ClearSection(L"PhoneHome");
  spec.WriteValue(L"PhoneHome", L"DefaultState", L"1");
  spec.WriteValue(L"PhoneHome", L"Visible", L"0");
  spec.WriteValue(L"Settings", L"EndDialogCheckboxDefaultState", L"0");
  // WriteValue doesn't throw, so this is where a failed write of any line above would come out.
  EXPECT_NO_THROW(spec.ThrowIfErrors());

  const std::vector<std::string> golden = Sections(tests::ReadFile(std::string(APP_FIXTURE_DIR) + "/spec_golden.ini"));
  const std::vector<std::string> made = Sections(tests::ReadUtf16File(path));
  // Stops on a different number of sections, as the loop below indexes both lists with one
  // counter.
  ASSERT_EQ(made.size(), golden.size()) << tests::ReadUtf16File(path);
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(made[i], golden[i]);
}

TEST_F(SpecFileTest, AFailedWriteIsReportedWhenGenerationEnds) {
  CSpecFileProcessor spec;
  spec.CreateOutputSpecFile(L"C:\\out\\spec.ini");
  spec.WriteValue(L"UserInfo", L"Name", L"Sam");
  // Shows that the first write succeeded, so the single fault reported later belongs to the second
  // one.
  EXPECT_NO_THROW(spec.ThrowIfErrors());
  // With the file read-only the next write fails, though the processor has already used the file
  // without trouble.
  ASSERT_TRUE(SetFileAttributesW(L"C:\\out\\spec.ini", FILE_ATTRIBUTE_READONLY));
  spec.WriteValue(L"UserInfo", L"Company", L"Smith & Sons");
  try {
    spec.ThrowIfErrors();
    // Reached only when nothing was thrown; without it the test would pass in silence.
    ADD_FAILURE() << "a lost answer was not reported";
  } catch (ZQInstallerError::SpecFileErrors& e) {
    std::wostringstream out;
    e.GetArgument(1, out);
    // The report names the section and the file, not the key whose value was lost.
    EXPECT_EQ(out.str(), L"1. Write Error: [UserInfo] C:\\out\\spec.ini\r\n");
  }

  // A file that can't be made at all.
  CSpecFileProcessor blocked;
  WriteMachineFile("drive_c/taken", "a file where the folder should be");
  // C:\taken is a file, so the folder for spec.ini can't be made. The failure is stored at once
  // and can be read through GetErrors without a throw.
  blocked.CreateOutputSpecFile(L"C:\\taken\\spec.ini");
  ASSERT_FALSE(blocked.GetErrors().empty());
  EXPECT_EQ(blocked.GetErrors()[0].GetCode(), 4);
}

}  // namespace
