// Conditions over the tree's feature states, the checks before an
// installation, the dependency tables, their resolution with its report, and
// the installed products an upgrade would break: on merged packages with the
// maker's dependency tables and real products installed on a fresh machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <sstream>

#include "engine/errors.h"
#include "engine_fixture.h"
#include "plat/registry.h"

namespace {

// Ends in a slash, so a package's file name can be appended directly. The std::string wrapper is
// needed because the operands are otherwise two C strings, which + cannot join.
const std::string kDepsDir = std::string(ENGINE_FIXTURE_DIR) + "/deps/";
// The order of these lines is the parts-list order. The broken-dependency tests rely on it: record
// 0 has to belong to One and record 1 to Two.
const std::string kParts = "[Parts]\nOne=1\nTwo=1\nThree=1\n\n";
// A patch aimed at part One, whose product code ends in A1, and marked as required.
// APatchNotRequiredIsPassedOver cuts the "Required=1" line out by its exact text, so keep that
// spelling and its line break.
const std::string kRequiredFix =
    "[Patches]\nFix=1\n\n[Fix]\nProductId=FIX\nProductCode={E0000000-0000-4000-8000-0000000000A1}\n"
    "PatchCode={E0000000-0000-4000-8000-00000000F1C5}\nPath=patches\\fix.msp\nType=minor\nRequired=1\n"
    "PatchTargets=FixTargets\n\n[FixTargets]\n{E0000000-0000-4000-8000-0000000000A1}=1\n\n";

// The error writes its numbered argument to a stream; this collects argument n as a string, so
// tests can compare single arguments without the message around them.
std::wstring Argument(const ZQInstallerError::IInstallerError& error, int n) {
  std::wostringstream out;
  error.GetArgument(n, out);
  return out.str();
}

// Load builds the host on one of the merged packages and leaves a costed tree; Resolve then runs
// the dependency steps on it. D() and App() dereference the host, so neither may be called before
// Load. Products and registry data that stand for the machine's earlier state are put in place
// before Load as well.
class DependenciesTest : public tests::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // All three packages are copied for every test, and the name passed to Load decides which one
    // setup.ini refers to.
    for (const char* file : {"deps.msi", "report.msi", "subset.msi"})
      WriteMachineFile(std::string("dist/") + file, tests::ReadFile(kDepsDir + file));
  }
  void TearDown() override {
    // The host is destroyed first, while the registry hooks and the test machine it was working
    // with still exist. The base fixture's teardown therefore comes last.
    host_.reset();
    plat::ClearRegistryHooks();
    EngineFixture::TearDown();
  }
  // Loads the distribution on `merged` and populates and costs its tree.
  CDistribution& Load(const std::string& merged = "deps.msi", const std::string& extra = "") {
    // `extra` is appended after the parts' own sections, so it has to start with a section header
    // of its own; otherwise its keys would fall into the section of part Three.
    WriteIni(kParts + Part("One", "A1") + Part("Two", "B1") + Part("Three", "C1") + extra, merged);
    host_ = std::make_unique<engine::EngineHost>();
    host_->Load(Root().c_str(), nullptr);
    MsiSmartPtr<MsiSession> session = D().GetMergedSession();
    // The tree is filled from the session before costing starts. Windows Installer requires the
    // three costing actions in exactly this order, and feature states can be asked for or changed
    // only once CostFinalize has run.
    D().GetFeatureTree().Populate(session.get());
    for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session->DoAction(action);
    return D();
  }
  CDistribution& D() { return host_->distribution; }
  model::DefaultApplication& App() { return host_->modelApplication; }
  // The dependency steps in their order; the report of InvalidDependencies
  // or "" when resolution succeeds.
  std::wstring Resolve() {
    // Resolution works on rows already read and on a tree that already has its install level, so
    // both calls come first. A test that needs a certain level sets App().installLevel before
    // calling Resolve. Only InvalidDependencies is turned into text; another exception passes
    // through and fails the test.
    D().PopulateZqDependencyInfo();
    D().SetInitialInstallLevel();
    try {
      D().ResolveDependencies();
    } catch (const ZQInstallerError::InvalidDependencies& error) {
      return Argument(error, 1);
    }
    return L"";
  }
  // Puts the package in C:\pkg, outside the distribution's folder, and really installs it. The
  // function returns void because ASSERT_EQ needs that, and a failure leaves only this helper, not
  // the calling test.
  void Install(const char* package) {
    WriteMachineFile(std::string("drive_c/pkg/") + package + ".msi", tests::ReadFile(kDepsDir + package + ".msi"));
    const std::wstring path = L"C:\\pkg\\" + plat::FromUtf8(package) + L".msi";
    ASSERT_EQ(MsiInstallProductW(path.c_str(), L""), static_cast<UINT>(ERROR_SUCCESS)) << package;
  }
  // Supplies the header line and the blank line that a .reg text begins with, so callers pass only
  // key sections. Each section has to end in an empty line to stay apart from the next one.
  void ImportText(const std::wstring& text) {
    std::wstring error;
    ASSERT_TRUE(plat::ImportRegText(L"Windows Registry Editor Version 5.00\r\n\r\n" + text, &error))
        << plat::ToUtf8(error);
  }

  std::unique_ptr<engine::EngineHost> host_;
};

// ---- Conditions ----

TEST_F(DependenciesTest, FeatureReferencesBecomeTheTreesStates) {
  Load();
  // At level 3 Main becomes local, and INSTALLSTATE_LOCAL has the value 3. That is why each known
  // "&" reference below turns into the digit 3.
  D().SetInstallLevel(3, false, false);
  ASSERT_EQ(D().FindFeature(L"Main")->GetActionState(), INSTALLSTATE_LOCAL);
  // The installed state is read from the tree instead of being written as a number, so the "!Main"
  // case checks that the substitution uses the same state as the feature object.
  const int installed = D().FindFeature(L"Main")->GetCurrentState();
  const std::wstring current = std::to_wstring(installed);
  // Substitution works on plain text and does not parse the condition: "&Main=3 OR &Main=4"
  // changes only the two references and leaves the comparison values alone. In "&Main.x_1" the
  // whole of "Main.x_1" is taken as the name, no such feature exists, and so the text stays as it
  // was instead of becoming "3.x_1".
  const std::pair<const wchar_t*, std::wstring> cases[] = {
      {L"&Main&OneDocs", L"33"},                 // no separators added
      {L"&Main=3 OR &Main=4", L"3=3 OR 3=4"},    // every reference
      {L"!Main=2", current + L"=2"},             // the installed state
      {L"!X AND &Nope", L"!X AND &Nope"},        // unknown names stay for the session
      {L"Installed AND &", L"Installed AND &"},  // a marker at the end
      {L"& Main OR !=1", L"& Main OR !=1"},      // marker before a blank or an operator
      {L"PROP=\"x&Main\"", L"PROP=\"x3\""},      // inside a literal too
      {L"&Main.x_1", L"&Main.x_1"},              // the name runs on over "." and "_"
      {L"", L""},
  };
  for (const auto& [condition, expected] : cases)
    EXPECT_EQ(D().SubstituteFeatureStates(condition), expected) << plat::ToUtf8(condition);

  // After substitution the session sees "3=3 AND 3=3", and for the next line "3=2". An empty
  // condition gives MSICONDITION_NONE, not TRUE, so a caller that treats "no condition" as met has
  // to accept both values.
  EXPECT_EQ(D().EvaluateCondition(L"&Main=3 AND &OneDocs=3"), MSICONDITION_TRUE);
  EXPECT_EQ(D().EvaluateCondition(L"&Main=2"), MSICONDITION_FALSE);
  EXPECT_EQ(D().EvaluateCondition(L""), MSICONDITION_NONE);
  // The session judges an unknown feature itself: X is no feature of the package.
  EXPECT_EQ(D().EvaluateCondition(L"!X=3"), MSICONDITION_FALSE);
  // The reference is replaced, but the open bracket remains a syntax error in "3=3 AND (". That
  // surfaces as an exception, so callers can tell it from a condition that is merely false.
  EXPECT_THROW(D().EvaluateCondition(L"&Main=3 AND ("), MsiInstallerError);
}

// ---- Patch requirements and newer versions ----

TEST_F(DependenciesTest, ARequiredPatchThatDoesNotApplyStopsTheInstallation) {
  Load("deps.msi", kRequiredFix);
  // A try block instead of EXPECT_THROW, because the arguments carried by the exception are
  // checked too. FAIL catches the case where nothing is thrown.
  try {
    D().CheckPatchRequirements();
    FAIL() << "no error";
  } catch (const ZQInstallerError::MissingPatchReq& error) {
    EXPECT_EQ(Argument(error, 1), L"One Fix");
    EXPECT_EQ(Argument(error, 2), L"Unknown");  // Windows Installer doesn't know One
  }
  EXPECT_EQ(D().GetPatchesToInstall(), 0);
}

TEST_F(DependenciesTest, APatchNotRequiredIsPassedOver) {
  std::string fix = kRequiredFix;
  // "Required=1" and its line break are 11 characters, so the whole line goes and no blank line
  // splits the section. If the text were ever missing, find would return npos and replace would
  // throw, so the test cannot quietly run with the patch still required.
  fix.replace(fix.find("Required=1\n"), 11, "");
  Load("deps.msi", fix);
  // The 7 is a preset that cannot be right. It shows that the check itself sets the count to 0,
  // where a fresh host could have held 0 from the start.
  D().SetPatchesToInstall(7);
  D().CheckPatchRequirements();
  EXPECT_EQ(D().GetPatchesToInstall(), 0);
}

TEST_F(DependenciesTest, ANewerInstalledVersionWithBrokenDependentsIsLoggedOnce) {
  Install("old");    // One's family, older: no warning
  Install("newer");  // Three's family, newer
  // The newer product, whose code ends in C0, gets two recorded dependencies on upgrade codes that
  // no package installed here has. Only "Gone" carries an Infocode. The expected log holds a
  // single warning for both, and it names INFO-5.
  ImportText(
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Dependencies\\"
      L"{E0000000-0000-4000-8000-0000000000C0}]\r\n\"UpgradeCode\"=\"{E0000000-0000-4000-8000-0000000000CF}\"\r\n\r\n"
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Dependencies\\"
      L"{E0000000-0000-4000-8000-0000000000C0}\\Gone]\r\n\"UpgradeCode\"=\"{E0000000-0000-4000-8000-00000000096F}\"\r\n"
      L"\"Feature_\"=\"Main\"\r\n\"Attributes\"=dword:00000008\r\n\"Infocode\"=\"INFO-5\"\r\n\r\n"
      L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\Dependencies\\"
      L"{E0000000-0000-4000-8000-0000000000C0}\\Second]\r\n\"UpgradeCode\"=\"{E0000000-0000-4000-8000-00000000095F}"
      L"\"\r\n"
      L"\"Feature_\"=\"Main\"\r\n\"Attributes\"=dword:00000008\r\n\r\n");
  Load();
  // The address is set before the call because the warning puts it into its text together with the
  // info code.
  D().SetInfocodePageAddress(L"https://support.example.com/info");
  D().WarnNewerVersionInstalled();
  // The short text is counted over the whole log first. A count of 1 also proves that the older
  // product of One's family produced no warning, which the full message for Three below could not
  // show.
  ASSERT_EQ(LogCount(L"WARNING: "), 1u);
  EXPECT_EQ(LogCount(L"4 WARNING: Three cannot install because a newer version already exists on the system. The "
                     L"installed newer version has missing dependencies and may not function as expected. If any "
                     L"products depending on Three are installed from this installer, they also may not function "
                     L"as expected.  For more information, visit https://support.example.com/info and enter the "
                     L"info code INFO-5."),
            1u);
}

TEST_F(DependenciesTest, NoRelatedInstalledProductsLogNothing) {
  Load();
  D().WarnNewerVersionInstalled();
  EXPECT_EQ(LogCount(L"WARNING"), 0u);
}

// ---- The dependency tables ----

TEST_F(DependenciesTest, TablesAreReadInQueryOrder) {
  Load();
  D().PopulateZqDependencyInfo();
  D().PopulateZqMissingSoftDependencyInfo();
  const auto& rows = D().GetDependencyRows();
  ASSERT_EQ(rows.size(), 2u);
  // The rows are told apart by feature name, so the test does not depend on which of the two comes
  // first.
  const CZqDependencyRow& docs = rows[0].GetFeature() == L"Main" ? rows[0] : rows[1];
  EXPECT_EQ(docs.GetUpgradeCode(), L"{E0000000-0000-4000-8000-0000000000CF}");
  EXPECT_EQ(docs.GetFeatureSubset(), L"Docs");
  EXPECT_EQ(docs.GetVersionMin(), L"1.0");
  EXPECT_EQ(docs.GetVersionMax(), L"4.0");
  EXPECT_EQ(docs.GetLanguages(), L"1031");
  // 260 is 0x104, that is 0x100 + 0x4. The 0x4 bit is the one that appears as flag 8 on the
  // resolved dependency in ResolvedRowsGiveTheFeaturesTheirSubsets.
  EXPECT_EQ(docs.GetAttributes(), 260u);
  EXPECT_EQ(docs.GetPart(), D().FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000A1}"));
  EXPECT_EQ(docs.GetCondition(), L"");

  ASSERT_EQ(D().GetThirdPartyDependencyRows().size(), 1u);
  const Zq3rdPartyDependencyRow& viewer = D().GetThirdPartyDependencyRows()[0];
  // This row is already linked to the feature object, whereas the row above gives its feature as a
  // name. Keeping the name lets resolution report a feature that the Feature table lacks, as with
  // Ghost in the report test.
  EXPECT_EQ(viewer.GetFeature(), D().FindFeature(L"TwoCore"));
  EXPECT_EQ(viewer.GetSatisfiedCondition(), L"VIEWERFOUND");
  EXPECT_EQ(viewer.GetAttributes(), 4);
  EXPECT_EQ(viewer.GetName(), L"Viewer");
  EXPECT_EQ(viewer.GetVersionMin(), L"2.0");
  EXPECT_EQ(viewer.GetInfo(), L"Install the viewer first.");
  EXPECT_EQ(viewer.GetPart(), D().FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000B1}"));

  ASSERT_EQ(D().GetMissingSoftDependencyRows().size(), 1u);
  const CZqMissingSoftDependencyRow& helper = D().GetMissingSoftDependencyRows()[0];
  EXPECT_EQ(helper.GetProductCode(), L"{E0000000-0000-4000-8000-0000000000A1}");
  EXPECT_EQ(helper.GetDependencyUpgradeCode(), L"{E0000000-0000-4000-8000-0000000000EF}");
  EXPECT_EQ(helper.GetDependencyProductCode(), L"{E0000000-0000-4000-8000-0000000000E1}");
  EXPECT_EQ(helper.GetDependencyName(), L"Helper");
  EXPECT_EQ(helper.GetDependencyVersionMin(), L"1.0");
  EXPECT_EQ(helper.GetDependencyversionMax(), L"2.0");
  EXPECT_EQ(helper.GetInfocode(), L"INFO-9");
  EXPECT_EQ(helper.GetAttributes(), 3);
}

TEST_F(DependenciesTest, WithoutDependencyTablesOnlySubsetsAreLoaded) {
  Load();
  MsiSmartPtr<MsiDatabase> database = D().GetMergedSession()->GetActiveDatabase();
  // The table is dropped after Load and before the rows are read, so reading meets a database
  // without it. Both row lists then stay empty, since both kinds of row need ZQDependency, while
  // the subsets and the missing soft dependencies are still read.
  database->OpenView(L"DROP TABLE `ZQDependency`")->Execute();
  D().PopulateZqDependencyInfo();
  D().PopulateZqMissingSoftDependencyInfo();
  EXPECT_TRUE(D().GetDependencyRows().empty());
  EXPECT_TRUE(D().GetThirdPartyDependencyRows().empty());
  EXPECT_EQ(D().GetFeatureSubsets().GetCount(), 2u);
  EXPECT_EQ(D().GetMissingSoftDependencyRows().size(), 1u);
}

TEST_F(DependenciesTest, WithoutPartDependenciesOnlyOtherVendorsAreRead) {
  Load();
  // Here ZQDependency remains and only the table describing parts is gone. The other vendors' row
  // does not need that table, so it survives, unlike in the test before.
  D().GetMergedSession()->GetActiveDatabase()->OpenView(L"DROP TABLE `ZQPartDependency`")->Execute();
  D().PopulateZqDependencyInfo();
  EXPECT_TRUE(D().GetDependencyRows().empty());
  EXPECT_EQ(D().GetThirdPartyDependencyRows().size(), 1u);
}

TEST_F(DependenciesTest, HideConditionsByPageFirstRowWinsAndOnlyWithPages) {
  Load();
  // The levels without pages come first, while the list is still empty; the same host then reads
  // the conditions at level 4. This shows that the level is looked at on each call and not fixed
  // at Load.
  for (int level : {0, 1, 32}) {
    App().uiLevel = level;
    D().ReadHideDialogConditions();
    EXPECT_TRUE(D().GetHideConditions().empty()) << level;
  }
  App().uiLevel = 4;
  D().ReadHideDialogConditions();
  CStringW text;
  D().GetHideDialogCondition(10, text);
  EXPECT_EQ(text, L"FIRST");
  D().GetHideDialogCondition(15, text);
  EXPECT_EQ(text, L"NOT Installed");
  // `text` still holds "NOT Installed" from the call before, so an empty result proves that a page
  // without a condition clears the string instead of leaving it untouched.
  D().GetHideDialogCondition(7, text);
  EXPECT_TRUE(text.IsEmpty());  // "featuretree" is no page name
  EXPECT_EQ(D().GetHideConditions().count(0), 1u);
}

// ---- Resolution ----

TEST_F(DependenciesTest, ResolvedRowsGiveTheFeaturesTheirSubsets) {
  Load();
  // Has to be set before Resolve, which applies the level to the tree. Main's local state further
  // down is the visible effect.
  App().installLevel = 3;
  ASSERT_EQ(Resolve(), L"");
  CFeature* main = D().FindFeature(L"Main");
  // The result is nested: a feature holds a list of dependencies, each of these holds subsets, and
  // each subset maps feature objects. Traced here, Main's row asks for subset Docs of the family
  // ending in CF, which is part Three, and ends at ThreeCore.
  ASSERT_EQ(main->GetDependencies().size(), 1u);
  const auto& subsets = main->GetDependencies()[0].GetDependencies();
  ASSERT_EQ(subsets.size(), 1u);
  EXPECT_EQ(subsets[0].flags, 8u);  // Attributes 0x4, no installed product
  ASSERT_EQ(subsets[0].features.size(), 1u);
  EXPECT_EQ(subsets[0].features.begin()->first, D().FindFeature(L"ThreeCore"));
  // The false condition's row added nothing.
  EXPECT_TRUE(D().FindFeature(L"OneDocs")->GetDependencies().empty());
  // The level now holds in the tree, and the other vendor's condition was evaluated.
  EXPECT_EQ(main->GetActionState(), INSTALLSTATE_LOCAL);
  // 0 means evaluated and false. Before resolution has applied its results the value is -1, as the
  // report test checks.
  EXPECT_EQ(D().GetThirdPartyDependencyRows()[0].GetConditionResult(), 0);
}

// A product of the needed family already installed beside the distribution
// marks the dependency (flag 4), once for each part of that family.
TEST_F(DependenciesTest, AnInstalledRelatedProductMarksTheDependency) {
  // Installed before Load, so the product is on the machine by the time the host looks at it.
  Install("old");
  Load();
  MsiSmartPtr<MsiDatabase> database = D().GetMergedSession()->GetActiveDatabase();
  // Two linked rows are added before Resolve reads the tables: ThreeCore needs NeedsOne, and
  // NeedsOne stands for the upgrade code ending in AF. Its attributes are 0, so the 0x4 bit is not
  // set and flag 8 must not appear beside flag 4.
  database->OpenView(L"INSERT INTO `ZQDependency` (`Feature_`, `Dependency_`) VALUES ('ThreeCore', 'NeedsOne')")
      ->Execute();
  database
      ->OpenView(
          L"INSERT INTO `ZQPartDependency` (`Dependency`, `UpgradeCode`, `Attributes`) VALUES ('NeedsOne', "
          L"'{E0000000-0000-4000-8000-0000000000AF}', 0)")
      ->Execute();
  App().installLevel = 3;
  ASSERT_EQ(Resolve(), L"");
  const auto& dependencies = D().FindFeature(L"ThreeCore")->GetDependencies();
  // One and Two both belong to the AF family, so the single inserted row gives two dependencies,
  // each with one subset.
  ASSERT_EQ(dependencies.size(), 2u);
  for (const CFeatureSubsetOr& dependency : dependencies) {
    ASSERT_EQ(dependency.GetDependencies().size(), 1u);
    EXPECT_EQ(dependency.GetDependencies()[0].flags, 4u);
  }
}

TEST_F(DependenciesTest, TheReportNumbersEveryProblemOfTheRun) {
  Load("report.msi");
  const std::wstring report = Resolve();
  // The expected entries start at the full stop and omit the number, because the test does not fix
  // the order in which the problems are found. The brackets matter: "(1.0,2.0)" excludes both
  // bounds and "[1.0,2.0]" includes them.
  const wchar_t* entries[] = {
      L". Product Three ({E0000000-0000-4000-8000-0000000000C1}) depends on\n    product with upgrade code "
      L"{E0000000-0000-4000-8000-00000000098F},\n    version (1.0,2.0), any language\n    which is not in the "
      L"distribution.\n\n",
      L". Product Two ({E0000000-0000-4000-8000-0000000000B1}) depends on\n    product with upgrade code "
      L"{E0000000-0000-4000-8000-00000000097F},\n    version [1.0,2.0], language not in {1031}\n    which is not in "
      L"the distribution.\n\n",
      L". Feature Ghost listed in ZQDependency table,\n    but not in Feature table of One\n"
      L"({E0000000-0000-4000-8000-0000000000A1})\n\n",
      L". FeatureSubset Nope in One ({E0000000-0000-4000-8000-0000000000A1})\n    requested by One "
      L"({E0000000-0000-4000-8000-0000000000A1}) but is not defined.\n\n",
  };
  std::vector<size_t> positions;
  for (const wchar_t* entry : entries) {
    const size_t at = report.find(entry);
    ASSERT_NE(at, std::wstring::npos) << plat::ToUtf8(report) << "\nlacks\n" << plat::ToUtf8(entry);
    positions.push_back(at);
  }
  // Numbered 1 to 4 in report order, one after the other with nothing else.
  std::sort(positions.begin(), positions.end());
  // Adds up the length of each entry plus one character for its digit. If the sum equals the
  // report's size, no further text can be hidden between or after the four entries.
  size_t length = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    // Each position points at the full stop, so the character before it is the number. Looking at
    // one character is enough only while the report has fewer than ten entries.
    EXPECT_EQ(report.substr(positions[i] - 1, 1), std::to_wstring(i + 1));
    for (const wchar_t* entry : entries)
      if (report.compare(positions[i], wcslen(entry), entry) == 0) length += wcslen(entry) + 1;
  }
  EXPECT_EQ(report.size(), length);
  // Nothing was applied before the error.
  EXPECT_EQ(D().GetThirdPartyDependencyRows()[0].GetConditionResult(), -1);
}

TEST_F(DependenciesTest, AnUndefinedSubsetFeatureIsReportedAlone) {
  // Subset Core of part Two names a feature that does not exist. The comparison is with the
  // complete report, so this problem has to end resolution by itself, and Main must not have
  // received dependencies by then.
  Load("subset.msi");
  EXPECT_EQ(Resolve(),
            L"1. In product \"Two\" feature \"Missing\" is referenced in subset \"Core\"\n    but is not "
            L"defined in the feature table.\n\n");
  EXPECT_TRUE(D().FindFeature(L"Main")->GetDependencies().empty());
}

TEST_F(DependenciesTest, GenerationModeTakesOnlyRowsWithoutCondition) {
  Load("report.msi");
  // Set after Load, since App() belongs to the host, and before Resolve, where the rows are
  // chosen.
  App().generatingSpecFile = true;
  // Every row with a condition is skipped, true or not; the rest still report.
  D().GetMergedSession()
      ->GetActiveDatabase()
      ->OpenView(L"UPDATE `ZQDependency` SET `Condition` = '1' WHERE `Feature_` <> 'Main'")
      ->Execute();
  const std::wstring report = Resolve();
  // The same package gives four problems in the report test. Their rows are skipped here because
  // they carry a condition, so the report is empty and Main still gets its one dependency.
  EXPECT_EQ(report, L"");
  EXPECT_EQ(D().FindFeature(L"Main")->GetDependencies().size(), 1u);
}

// ---- Broken dependencies ----

class BrokenDependenciesTest : public DependenciesTest {
 protected:
  // Prepares a machine on which the dependent is satisfied: the old One has version 1.0.0, inside
  // the range 0.1 to 1.0.5. Products and registry data come before Load and Resolve, so the tests
  // start from a resolved tree and call FindBrokenDependencies themselves.
  void SetUp() override {
    DependenciesTest::SetUp();
    Install("old");
    Install("dependent");
    const std::wstring key = L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\";
    // The dependent needs the old One up to 1.0.5 (Main, installed) and for
    // its Docs (not installed) any One.
    ImportText(key +
               L"Parts\\{E0000000-0000-4000-8000-0000000000A0}]\r\n\"ProductName\"=\"Old One\"\r\n"
               L"\"ProductLanguage\"=\"1033\"\r\n\"ProductVersion\"=\"1.0.0\"\r\n"
               L"\"UpgradeCode\"=\"{E0000000-0000-4000-8000-0000000000AF}\"\r\n\r\n" +
               key +
               L"Parts\\{E0000000-0000-4000-8000-0000000000E1}]\r\n\"ProductName\"=\"Dependent\"\r\n"
               L"\"ProductLanguage\"=\"1033\"\r\n\"ProductVersion\"=\"1.0.0\"\r\n"
               L"\"UpgradeCode\"=\"{E0000000-0000-4000-8000-0000000000EF}\"\r\n\r\n" +
               key +
               L"Dependencies\\{E0000000-0000-4000-8000-0000000000E1}]\r\n"
               L"\"UpgradeCode\"=\"{E0000000-0000-4000-8000-0000000000EF}\"\r\n\"Version\"=\"1.0.0\"\r\n"
               L"\"ProductLanguage\"=\"1033\"\r\n\r\n" +
               key +
               L"Dependencies\\{E0000000-0000-4000-8000-0000000000E1}\\OldOne]\r\n"
               L"\"UpgradeCode\"=\"{E0000000-0000-4000-8000-0000000000AF}\"\r\n\"VersionMin\"=\"0.1\"\r\n"
               L"\"VersionMax\"=\"1.0.5\"\r\n\"Feature_\"=\"Main\"\r\n\r\n" +
               key +
               L"Dependencies\\{E0000000-0000-4000-8000-0000000000E1}\\Docs]\r\n"
               L"\"UpgradeCode\"=\"{E0000000-0000-4000-8000-0000000000AF}\"\r\n\"VersionMin\"=\"0.1\"\r\n"
               L"\"VersionMax\"=\"1.0.5\"\r\n\"Feature_\"=\"Docs\"\r\n\r\n");
    Load();
    App().installLevel = 3;
    ASSERT_EQ(Resolve(), L"");
  }
};

// One and Two both replace the old One, and neither is within the
// dependent's bounds: each part gets its record, in parts-list order.
TEST_F(BrokenDependenciesTest, AnUpgradeBreaksAnInstalledDependentOnce) {
  CPart* one = D().FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000A1}");
  CPart* two = D().FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000B1}");
  // The second run must replace the records of the first. If it appended to them, the count would
  // grow to 4 and the features would carry two links each.
  for (int run = 0; run < 2; ++run) {
    D().FindBrokenDependencies();
    ASSERT_EQ(D().GetBrokenDependencyCount(), 2u) << run;
    for (size_t i = 0; i < 2; ++i) {
      CBrokenDependency& record = D().GetBrokenDependency(i);
      // Main only: the dependent's Docs is not installed, so that pair doesn't count.
      ASSERT_EQ(record.GetEntryCount(), 1u);
      EXPECT_STREQ(record.GetEntryProduct(0)->GetProductCode(), L"{E0000000-0000-4000-8000-0000000000E1}");
    }
    // Fetched anew in each run, because a reference kept from the first run need not refer to the
    // records built by the second.
    CBrokenDependency& first = D().GetBrokenDependency(0);
    CBrokenDependency& second = D().GetBrokenDependency(1);
    EXPECT_EQ(first.GetPart(), one);
    EXPECT_EQ(second.GetPart(), two);
    // Every feature of a part points to its one record, also after the second run.
    const std::pair<const wchar_t*, CBrokenDependency*> links[] = {
        {L"Main", &first}, {L"OneDocs", &first}, {L"TwoCore", &second}};
    // Compares addresses, not contents: Main and OneDocs must share the very record of part One,
    // and a link left over from an earlier run would not match.
    for (const auto& [key, record] : links) {
      CFeature* feature = D().FindFeature(key);
      ASSERT_EQ(feature->GetBrokenDependencyCount(), 1u) << plat::ToUtf8(key);
      EXPECT_EQ(feature->GetBrokenDependency(0), record);
    }
    // Three belongs to another family and does not replace the old One, so its feature gets no
    // record.
    EXPECT_EQ(D().FindFeature(L"ThreeCore")->GetBrokenDependencyCount(), 0u);
    EXPECT_EQ(D().FindFeature(L"Main")->CountUnsatisfiedBrokenDependencies(), 1);
  }
}

// Bounds up to Two's version: exclusive, Two still breaks the dependent;
// inclusive, the dependency stays satisfied by both parts.
TEST_F(BrokenDependenciesTest, ATargetThePartsMeetBreaksNothing) {
  CPart* two = D().FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000B1}");
  // The 0x200 bit makes the upper bound inclusive. With a maximum of 2.0.0 and Two at version
  // 2.0.0, attributes 0 leave Two just outside the range, giving one record; with 0x200 it is
  // inside, giving none.
  for (const auto& [attributes, broken] : {std::pair{L"00000000", true}, std::pair{L"00000200", false}}) {
    // The lists of installed products are kept between calls, so they are dropped here; otherwise
    // the bounds imported next would not be seen. The import changes only the values it names, so
    // VersionMin and Feature_ remain as SetUp wrote them.
    ZQSystemInfo::DestroyListsForTesting();
    ImportText(std::wstring(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tervain\\Common\\Installer\\"
                            L"Dependencies\\{E0000000-0000-4000-8000-0000000000E1}\\OldOne]\r\n"
                            L"\"VersionMax\"=\"2.0.0\"\r\n\"Attributes\"=dword:") +
               attributes + L"\r\n\r\n");
    D().FindBrokenDependencies();
    ASSERT_EQ(D().GetBrokenDependencyCount(), broken ? 1u : 0u) << plat::ToUtf8(attributes);
    if (broken) {
      EXPECT_EQ(D().GetBrokenDependency(0).GetPart(), two);
    }
    // Main belongs to One, which lies below 2.0.0 and so meets the target under both settings.
    EXPECT_EQ(D().FindFeature(L"Main")->GetBrokenDependencyCount(), 0u);
  }
}

TEST_F(BrokenDependenciesTest, ADependentTheDistributionReplacesIsNotBroken) {
  const CPart& one = *D().FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000A1}");
  ZQPartInfo* old = ZQSystemInfo::GetPartInfoList()->FindByProductCode(L"{E0000000-0000-4000-8000-0000000000A0}");
  ZQPartInfo* dependent = ZQSystemInfo::GetPartInfoList()->FindByProductCode(L"{E0000000-0000-4000-8000-0000000000E1}");
  ASSERT_TRUE(old && dependent);
  // One is related to exactly one installed product, the old One.
  ASSERT_EQ(one.GetRelatedParts().GetCount(), 1u);
  // The old One shares the upgrade code ending in AF with parts of the distribution and is
  // therefore replaced. The dependent's code ends in EF, which none of the three parts has, so it
  // stays installed and its dependencies still count.
  EXPECT_TRUE(D().IsUpgradedByDistribution(*old));
  EXPECT_FALSE(D().IsUpgradedByDistribution(*dependent));
}

}  // namespace
