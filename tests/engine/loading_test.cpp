// Loading a distribution: volumes, the shared-products folder check, the
// progress steps, the costing choice, the registration record and the
// parts' indexes; through the engine in-process and through the runner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "engine/errors.h"
#include "engine_fixture.h"

namespace {

using LoadingTest = tests::EngineFixture;
namespace zq = ZQInstallerError;

// A patch that sits on volume 4, appended to setup.ini by the tests that need one. The codes it
// applies to are the keys of the section that PatchTargets names, so the single key under
// [FixTargets] becomes a list of one. Any setup.ini using it must also label volume 4 and every
// volume below it that no part labels.
const std::string kFixPatch =
    "[Patches]\nFix=1\n\n[Fix]\nProductId=FIX\nProductCode={E0000000-0000-4000-8000-0000000000A1}\n"
    "PatchCode={E0000000-0000-4000-8000-00000000F1C5}\nPath=patches\\fix.msp\nType=minor\nVolume=4\n"
    "PatchTargets=FixTargets\n\n[FixTargets]\n{E0000000-0000-4000-8000-0000000000A1}=1\n\n";

// The context must point to an int that outlives the Load call it is passed to. Notifications of a
// kind other than 1 are ignored, so the total is not the number of calls.
void CountStep(void* context, int kind) {
  if (kind == 1) ++*static_cast<int*>(context);
}

TEST_F(LoadingTest, VolumesFromThePartsAndTheirLabels) {
  // Volume 1 and 3 take their labels from the parts' media, 2 from setup.ini.
  WriteIni("[Volume Labels]\n2=DISC_TWO\n\n[Parts]\nOne=1\nThree=1\n\n" + Part("One", "A1") + Part("Three", "C1", 3));
  engine::EngineHost host;
  host.Load(Root().c_str(), nullptr);
  const auto& volumes = host.distribution.GetVolumes();
  ASSERT_EQ(volumes.size(), 3u);
  const wchar_t* labels[] = {L"DISC_ONE", L"DISC_TWO", L"DISC_THREE"};
  // Volumes lie in number order without gaps, so index i holds volume i + 1. Volume 2 gets its
  // record although no part lies on it.
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(volumes[i].GetNumber(), i + 1);
    EXPECT_EQ(volumes[i].GetLabel(), labels[i]);
  }
}

// Parts on 1 and 3 and a patch on 4: four volume records, the patch's too.
TEST_F(LoadingTest, APatchOnALaterVolumeAddsItsVolumes) {
  // Each number up to the highest one used needs a label: the parts' media give those of 1 and 3,
  // so setup.ini has to supply 2 and 4. Without the patch the list would end at 3.
  WriteIni("[Volume Labels]\n2=DISC_TWO\n4=DISC_FOUR\n\n[Parts]\nOne=1\nThree=1\n\n" + Part("One", "A1") +
           Part("Three", "C1", 3) + kFixPatch);
  engine::EngineHost host;
  host.Load(Root().c_str(), nullptr);
  CDistribution& d = host.distribution;
  ASSERT_EQ(d.GetVolumes().size(), 4u);
  EXPECT_EQ(d.GetVolumes()[3].GetLabel(), L"DISC_FOUR");
  ASSERT_EQ(d.GetPatchCount(), 1u);
  // Compares pointers: the lookup must return the very object that the list holds, not an equal
  // one.
  EXPECT_EQ(d.FindPatchByProductIdAndCode(L"FIX", L"{E0000000-0000-4000-8000-0000000000A1}"), d.GetPatch(0));
  // Only the letter case of the product id differs from the lookup above, so the failure shows
  // that ids are compared exactly. An exception of another type would escape this catch and fail
  // the test as well.
  try {
    d.FindPatchByProductIdAndCode(L"fix", L"{E0000000-0000-4000-8000-0000000000A1}");
    FAIL() << "found by another letter case";
  } catch (zq::ObjectNotFound& e) {
    EXPECT_EQ(std::wstring(e.GetDebugMessage()),
              L"CPatch object lookup by ProductId, ProductCode failed to find "
              L"object fix, {E0000000-0000-4000-8000-0000000000A1}");
  }
  const ZQDistributionInfo& record = *d.GetRegistration();
  ASSERT_EQ(record.GetPatchCount(), 1);
  const ZQDistPatchInfo& patch = record.GetPatch(0);
  EXPECT_STREQ(patch.GetKeyName(), L"Fix");
  EXPECT_STREQ(patch.GetProductId(), L"FIX");
  EXPECT_STREQ(patch.GetProductCode(), L"{E0000000-0000-4000-8000-0000000000A1}");
  // This version does not appear in the [Fix] section, unlike the other strings checked here, so a
  // change to kFixPatch alone will not move it.
  EXPECT_STREQ(patch.GetPatchVersion(), L"1.1.1");
  EXPECT_STREQ(patch.GetPatchCode(), L"{E0000000-0000-4000-8000-00000000F1C5}");
  EXPECT_STREQ(patch.GetType(), L"minor");
  EXPECT_STREQ(patch.GetPatchRelativePath(), L"patches\\fix.msp");
  EXPECT_EQ(patch.GetPatchTargets(), (std::vector<std::wstring>{L"{E0000000-0000-4000-8000-0000000000A1}"}));
  EXPECT_EQ(patch.GetVolume(), 4);
}

TEST_F(LoadingTest, AVolumeWithoutALabelFailsTheLoading) {
  // The highest volume is 3, so volume 2 is needed too, yet neither a part on it nor [Volume
  // Labels] names it.
  WriteIni("[Volume Labels]\n1=FIRST\n3=THIRD\n\n[Parts]\nOne=1\nThree=1\n\n" + Part("One", "A1") +
           Part("Three", "C1", 3));
  engine::EngineHost host;
  try {
    host.Load(Root().c_str(), nullptr);
    FAIL() << "loaded";
  } catch (zq::ValueOutOfRange& e) {
    // The exception writes its arguments into a stream by index: 1 is the name of the value that
    // was out of range, 2 the value itself.
    std::wostringstream name, value;
    e.GetArgument(1, name);
    e.GetArgument(2, value);
    EXPECT_EQ(name.str(), L"Volume Number");
    EXPECT_EQ(value.str(), L"2");
  }
  // Exactly one line: the failure is logged under the function that was loading and not a second
  // time on its way out to the caller.
  EXPECT_EQ(LogCount(L"Error: Exception in function CDistribution::PopulateFromIniInfo"), 1u);
}

TEST_F(LoadingTest, AMissingSharedProductsFolderAbortsBeforeAnyPart) {
  for (int uiLevel : {4, 0}) {
    SCOPED_TRACE(uiLevel);
    // Both rounds run inside one test, so lines captured at level 4 must not count in the LogCount
    // check at level 0.
    Lines().clear();
    WriteIni("[Deduping]\nCommonProductsDir=shared\\products\n\n[Parts]\nOne=1\n\n" + Part("One", "A1"));
    engine::EngineHost host;
    // Has to be set before Load, which decides during the call whether to show a box.
    host.modelApplication.uiLevel = uiLevel;
    // The relative folder from setup.ini is joined to the root and closed with a backslash: a root
    // of C:\x gives C:\x\shared\products\. The checks below compare only the start of the text, so
    // more may follow it.
    const std::wstring expected = L"The installer seems to be copied from a larger installer, and is missing the \"" +
                                  Root() + L"\\shared\\products\\\" directory.";
    try {
      host.Load(Root().c_str(), nullptr);
      FAIL() << "loaded";
    } catch (zq::OperationAborted& e) {
      EXPECT_EQ(std::wstring(e.GetDebugMessage()), L"Initialization aborted.");
      std::wostringstream reason;
      e.GetArgument(1, reason);
      EXPECT_EQ(reason.str().rfind(expected, 0), 0u) << plat::ToUtf8(reason.str());
    }
    EXPECT_TRUE(host.distribution.IsAborted());
    // The folder check comes before the registration record is made, so an abort here leaves none.
    // Cancelling at a part is different: the record exists by then.
    EXPECT_EQ(host.distribution.GetRegistration(), nullptr);
    EXPECT_EQ(host.distribution.GetPartCount(), 0u);
    const auto boxes = plat::TakeShownMessageBoxes();
    // An unattended run shows nothing and waits for no one; the log has it.
    if (uiLevel == 0) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(LogCount(expected), 1u);
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, L"Initialization aborted.");
      EXPECT_EQ(boxes[0].text.rfind(expected, 0), 0u);
      EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR | MB_OK));
    }
  }
  // A folder that is there lets the loading go on.
  WriteMachineFile("dist/shared/products/.keep", "");
  // The setup.ini of the last round is still in place, so the folder is the only thing that
  // changed. A new host is used because the one in the loop stays aborted.
  engine::EngineHost host;
  host.Load(Root().c_str(), nullptr);
  EXPECT_EQ(host.distribution.GetPartCount(), 1u);
}

TEST_F(LoadingTest, TwentyFivePackageSectionsGiveFourProgressSteps) {
  std::string parts = "[Parts]\n", sections;
  for (int i = 0; i < 25; ++i) {
    // Starting at 10 keeps every name at two digits, P10 to P34, so that name order, in which
    // sections load, equals numeric order and P10 is part 0.
    const std::string name = "P" + std::to_string(10 + i);
    parts += name + "=1\n";
    // All sections carry the same product code on purpose: duplicates must neither fail the
    // loading nor be left out of the list.
    sections += Part(name, "A1");
  }
  WriteIni(parts + "\n" + sections);
  engine::EngineHost host;
  int steps = 0;
  host.Load(Root().c_str(), nullptr, CountStep, &steps);
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(host.distribution.GetPartCount(), 25u);
  // Every section is listed; the first keeps the index entry.
  EXPECT_EQ(host.distribution.FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000A1}"),
            host.distribution.GetPart(0));
}

TEST_F(LoadingTest, CancellingStopsAtTheNextPart) {
  WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"));
  engine::EngineHost host;
  // Abort before Load stands for a user cancelling during it. Load does not clear the request,
  // which takes effect once the parts are reached.
  host.distribution.Abort();
  try {
    host.Load(Root().c_str(), nullptr);
    FAIL() << "loaded";
  } catch (zq::OperationAborted& e) {
    std::wostringstream reason;
    e.GetArgument(1, reason);
    // When the abort comes from a cancel, the reason is the name of the function that noticed it,
    // not a text for the user.
    EXPECT_EQ(reason.str(), L"CDistribution::PopulateFromIniInfo");
  }
  EXPECT_EQ(host.distribution.GetPartCount(), 0u);
  EXPECT_NE(host.distribution.GetRegistration(), nullptr);
}

TEST_F(LoadingTest, PartsIndexesAndTheRegistrationRecord) {
  // Gone has no ZQSummaryProduct row; Lower's code differs from Three's in case.
  WriteIni("[Parts]\nOne=1\nTwo=1\nThree=1\nLower=1\nGone=1\n\n" + Part("One", "A1") + Part("Two", "B1") +
           Part("Three", "C1") +
           "[Lower]\nPath=parts\\lower.msi\nProductCode={e0000000-0000-4000-8000-0000000000c1}\n\n" +
           Part("Gone", "F1", 2) + "[Volume Labels]\n2=DISC_TWO\n");
  engine::EngineHost host;
  host.Load(Root().c_str(), nullptr);
  CDistribution& d = host.distribution;
  // Five sections are read, but Gone is dropped, which leaves four parts.
  ASSERT_EQ(d.GetPartCount(), 4u);
  // The index is case-sensitive: the codes of Three and Lower differ only in letter case and still
  // lead to two separate parts.
  EXPECT_EQ(d.FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000C1}")->GetProductName(), L"Three");
  EXPECT_EQ(d.FindPartByProductCode(L"{e0000000-0000-4000-8000-0000000000c1}")->GetProductName(), L"Three Lower");
  try {
    d.FindPartByProductCode(L"{E0000000-0000-4000-8000-0000000000F1}");
    FAIL() << "found the dropped part";
  } catch (zq::ObjectNotFound& e) {
    EXPECT_EQ(std::wstring(e.GetDebugMessage()),
              L"CPart object lookup by ProductCode failed to find object {E0000000-0000-4000-8000-0000000000F1}");
    std::wostringstream type, key;
    e.GetArgument(1, type);
    e.GetArgument(2, key);
    EXPECT_EQ(type.str(), L"CPart");
    EXPECT_EQ(key.str(), L"ProductCode");
  }
  // Sections load in name order: Gone (dropped), Lower, One, Three, Two.
  EXPECT_EQ(d.GetPart(0)->GetProductName(), L"Three Lower");
  // The property is addressed by product code. B1 belongs to Two, the last in name order, hence
  // part 3 once Gone is dropped.
  d.SetPartProperty(L"{E0000000-0000-4000-8000-0000000000B1}", L"COMPANY", L"Acme");
  EXPECT_EQ(d.GetPart(3)->GetPropertyValues().at(L"COMPANY"), L"Acme");
  EXPECT_THROW(d.SetPartProperty(L"{E0000000-0000-4000-8000-0000000000F1}", L"COMPANY", L"Acme"), zq::ObjectNotFound);
  // One and Two share an upgrade code, in creation order; then nothing.
  const wchar_t* upgrade = L"{E0000000-0000-4000-8000-0000000000AF}";
  // The second argument counts through the parts that share the code. Running past the last one,
  // or giving an unknown code, returns null, whereas the lookup by product code throws.
  EXPECT_EQ(d.FindPartByUpgradeCode(upgrade, 0), d.GetPart(1));
  EXPECT_EQ(d.FindPartByUpgradeCode(upgrade, 1), d.GetPart(3));
  EXPECT_EQ(d.FindPartByUpgradeCode(upgrade, 2), nullptr);
  EXPECT_EQ(d.FindPartByUpgradeCode(L"{E0000000-0000-4000-8000-0000000000AF}x", 0), nullptr);

  const ZQDistributionInfo& record = *d.GetRegistration();
  EXPECT_STREQ(record.GetDistributionGUID(), L"{E0000000-0000-4000-8000-00000000D157}");
  EXPECT_STREQ(record.GetDistPackageGUID(), L"{E0000000-0000-4000-8000-00000000FACE}");
  EXPECT_STREQ(record.GetDistributionLanguage(), L"1033");
  EXPECT_STREQ(record.GetDistributionVersion(), L"2.1.0.5");
  EXPECT_STREQ(record.GetTitle(), L"Engine Sample");
  EXPECT_EQ(record.GetDistRoots().at(1), Root() + L"\\");
  // This test program lies outside the root: its full path is recorded.
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  EXPECT_STREQ(record.GetExePath(), program);
  // Every section gets its entry, the dropped one too, in call order.
  ASSERT_EQ(record.GetPartCount(), 5);
  // Record indexes differ from part indexes because the dropped Gone keeps entry 0 here: Three is
  // part 2 in the distribution but entry 3 in the record.
  const ZQDistPartInfo& three = record.GetPart(3);
  // A part's entry is keyed by its product code, while a patch's entry is keyed by its section
  // name.
  EXPECT_STREQ(three.GetKeyName(), L"{E0000000-0000-4000-8000-0000000000C1}");
  EXPECT_STREQ(three.GetPackageCode(), L"{E0000000-0000-4000-8000-0000000000CC}");
  EXPECT_STREQ(three.GetPartRelativePath(), L"parts\\Three.msi");
  EXPECT_STREQ(three.GetProductLanguage(), L"1031");
  EXPECT_STREQ(three.GetProductVersion(), L"3.0.0");
  EXPECT_EQ(three.GetPartOfVisibleProduct(), 0);
  EXPECT_STREQ(record.GetPart(0).GetKeyName(), L"{E0000000-0000-4000-8000-0000000000F1}");
  EXPECT_EQ(record.GetPart(0).GetVolume(), 2);
}

// Windows Installer shows nothing of its own after loading, and with the
// cost log on appends its log to the application's log file.
TEST_F(LoadingTest, WindowsInstallerLogAndInterface) {
  WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"));
  WriteMachineFile("drive_c/logs/setup.log", "earlier lines\n");
  // Starts from the full interface, so that the level of none found after loading can only come
  // from Load.
  MsiSetInternalUI(INSTALLUILEVEL_FULL, nullptr);
  engine::EngineHost host;
  host.engineApplication.costLog = true;
  host.engineApplication.logFile = L"C:\\logs\\setup.log";
  host.engineApplication.msiLogMode = INSTALLLOGMODE_ERROR;
  host.Load(Root().c_str(), nullptr);
  // INSTALLUILEVEL_NOCHANGE only queries: the call returns the current level and leaves it as it
  // is.
  EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr), INSTALLUILEVEL_NONE);
  // Opened to append: what the file held is kept.
  EXPECT_EQ(ReadMachineFile("drive_c/logs/setup.log"), "earlier lines\n");
  // A null file name turns Windows Installer logging off again. The setting belongs to the whole
  // process and would otherwise reach into later tests.
  MsiEnableLogW(0, nullptr, 0);
}

TEST_F(LoadingTest, TheRootIsNeededBeforeAnythingAsksForIt) {
  engine::EngineHost host;
  try {
    // Nothing has been loaded into this host, so the getter must throw rather than return an empty
    // path.
    host.distribution.GetCurrentRootPath();
    FAIL() << "no error";
  } catch (zq::PriorOperationRequired& e) {
    EXPECT_EQ(std::wstring(e.GetDebugMessage()),
              L"CDistribution::PopulateFromIniFile must be called before calling CDistribution::GetCurrentRootPath");
  }
}

// The runner prints the costing choice: DOINSTALLVALIDATE against the switches.
TEST_F(LoadingTest, RunnerShowsTheCostingChoice) {
  struct Case {
    const char* merged;
    const char* option;
    const char* costing;
  } cases[] = {
      {"merged.msi", nullptr, "MSI costing: on"},          {"merged.msi", "--cost:ostra", "MSI costing: off"},
      {"merged.msi", "--cost:msi", "MSI costing: on"},     {"novalidate.msi", nullptr, "MSI costing: off"},
      {"novalidate.msi", "--cost:msi", "MSI costing: on"}, {"novalidate.msi", "--cost:ostra", "MSI costing: off"},
  };
  // With no switch the package decides: merged.msi turns costing on, novalidate.msi turns it off.
  // A switch wins over either, so --cost:msi gives on even for novalidate.msi.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.merged) + " " + (c.option ? c.option : ""));
    WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"), c.merged);
    std::vector<std::string> arguments;
    if (c.option) arguments.push_back(c.option);
    EXPECT_NE(Runner(arguments).find(c.costing), std::string::npos);
  }
}

TEST_F(LoadingTest, RunnerDumpsTheLoadedDistribution) {
  WriteIni("[Volume Labels]\n2=DISC_TWO\n4=DISC_FOUR\n\n[Parts]\nOne=1\nTwo=1\nThree=1\n\n" + Part("One", "A1") +
           Part("Two", "B1", 2) + Part("Three", "C1", 3) + kFixPatch);
  // Run as the distribution's own program: its ExePath is relative to the root.
  WriteMachineFile("dist/setup.exe", tests::ReadFile(SETUP_ENGINE_TOOL));
  // The program was written as an ordinary file and needs the execute permission before it can be
  // started.
  chmod(MachinePath("dist/setup.exe").c_str(), 0755);
  tests::ChildResult result = tests::RunChild(MachinePath("dist/setup.exe"), {"--dump", MachinePath("dist")});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string& out = result.output;
  const std::string root = plat::ToUtf8(Root());
  // Each line is looked for on its own, so their order is not checked. Sections load by name as
  // One, Three, Two, which is why C1 is part 1 and the shared upgrade code lists parts 0 and 2.
  // Backslashes in the quoted record values are doubled in the output itself, hence four in the
  // source.
  for (const std::string& line : std::vector<std::string>{
           "Progress steps: 2",
           "Root: " + root + "\\",
           "MSI costing: on",
           "Part 0: One {E0000000-0000-4000-8000-0000000000A1} volume 1",
           "Part 2: Two {E0000000-0000-4000-8000-0000000000B1} volume 2",
           "ProductCode index: {E0000000-0000-4000-8000-0000000000C1} -> part 1",
           "UpgradeCode index: {E0000000-0000-4000-8000-0000000000AF} -> part 0 part 2",
           "Volume 1: DISC_ONE",
           "Volume 2: DISC_TWO",
           "Volume 3: DISC_THREE",
           "Volume 4: DISC_FOUR",
           "Patch 0: Fix FIX, {E0000000-0000-4000-8000-0000000000A1} volume 4",
           "\"PatchRelativePath\"=\"patches\\\\fix.msp\"",
           "\"ExePath\"=\"setup.exe\"",
           "\"DistributionVersion\"=\"2.1.0.5\"",
           "\"PartRelativePath\"=\"parts\\\\Two.msi\"",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST_F(LoadingTest, RunnerAtQnAbortsWithoutABox) {
  WriteIni("[Deduping]\nCommonProductsDir=shared\n\n[Parts]\nOne=1\n\n" + Part("One", "A1"));
  for (bool quiet : {false, true}) {
    std::vector<std::string> arguments;
    if (quiet) arguments.push_back("--qn");
    const std::string out = Runner(arguments, 1);
    EXPECT_NE(out.find("Error 10004: Fatal Error. Operation aborted."), std::string::npos) << out;
    // Compares two truth values: the box must appear in the output without --qn and must be absent
    // with it. The error and the missing registration are the same either way.
    EXPECT_EQ(out.find("Message box \"Initialization aborted.\"") != std::string::npos, !quiet) << out;
    EXPECT_NE(out.find("Registration: none"), std::string::npos) << out;
  }
}

}  // namespace
