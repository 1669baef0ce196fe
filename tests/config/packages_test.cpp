// Packages and patches of real distributions: their sections, files, the
// merged package's session and the 64-bit copy.
#include <gtest/gtest.h>

#include <cstdio>

#include "config_fixture.h"
#include "msi/summary_info.h"
#include "plat/pathmap.h"
#include "toolbox/app_utils.h"

namespace {

using tests::ConfigTest;
using tests::Faults;
using tests::Thrown;

std::wstring g_log;

void Capture(unsigned level, unsigned, const wchar_t* text) { g_log += std::to_wstring(level) + L" " + text; }

// The summary lines msiinfo prints for a file of the machine.
std::string MsiInfo(const std::wstring& windowsPath) {
  std::string linux;
  EXPECT_TRUE(plat::MapPath(windowsPath, linux));
  std::string out;
  if (FILE* pipe = popen(("msiinfo suminfo '" + linux + "'").c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

TEST_F(ConfigTest, PartSectionsPathsAndLanguages) {
  struct Case {
    const char* body;
    bool wow64;
    const wchar_t* path;
  } cases[] = {
      {"Path64=x64\\s.msi\nPath=x86\\s.msi\n", true, L"x64\\s.msi"},
      {"Path=x86\\s.msi\nPath64=x64\\s.msi\n", true, L"x64\\s.msi"},
      {"Path=x86\\s.msi\nPath64=x64\\s.msi\n", false, L"x86\\s.msi"},
      {"Path=x86\\s.msi\nLangDb1031=de\\s.msi\nLangDb1033=en\\s.msi\n", false, L"de\\s.msi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    TearDown();
    SetUp();
    Machine(1031, c.wow64);
    Section("Studio", (std::string(c.body) + "volume=2\nProductCode=\nProductCode1031={DE}\n").c_str());
    All();
    CConfigInfo::PartInfo* part = Config().FindPartInfo(L"Studio");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetPath(), c.path);
    EXPECT_EQ(part->GetVolume(), 1);  // only "Volume" written so counts
    EXPECT_EQ(part->GetProductCode(), L"{DE}");
    EXPECT_EQ(part->GetFullPath(), std::wstring(L"C:\\dist\\") + c.path);
    EXPECT_FALSE(part->IsBaselinePart());
  }
  EXPECT_EQ(Config().FindPartInfo(L"studio"), nullptr);
  EXPECT_EQ(Config().GetPartInfo(1), nullptr);
}

TEST_F(ConfigTest, PartPropertiesFilesAndTransforms) {
  Section("Parts", "Studio=1\nExtra=1\n");
  Section("Extra", "Path=\\far\\extra.msi\nVolume=2\nLangXfm1033=none.mst\n");
  All();
  CConfigInfo::PartInfo* studio = Config().FindPartInfo(L"Studio");
  EXPECT_EQ(studio->GetProperties(), (IniKeyValueMap{{L"INSTALLDIR", L"C:\\Studio"}, {L"ZQMODE", L"full"}}));
  std::wstring missing;
  EXPECT_TRUE(studio->VerifyFilesExist(missing));
  CConfigInfo::PartInfo* extra = Config().FindPartInfo(L"Extra");
  EXPECT_TRUE(extra->VerifyFilesExist(missing));  // volume 2 is not checked here
  EXPECT_EQ(Config().GetPartInfo(0), extra);      // ordinal key order
  EXPECT_EQ(extra->GetFullPath(), L"C:\\dist\\far\\extra.msi");

  struct Case {
    std::vector<LANGID> entries;
    LANGID wanted;
    const wchar_t* file;  // null: none
  } cases[] = {
      {{9, 1033}, 2057, L"9"}, {{1033, 3081}, 2057, L"3081"},       {{1033, 3081}, 3081, L"3081"},
      {{1031}, 1033, nullptr}, {{2057, 4105, 1033}, 3081, L"4105"},
  };
  for (const auto& c : cases) {
    CConfigInfo::PatchInfo patch(&Config(), L"P");
    for (LANGID l : c.entries) patch.langXfm.Insert(l, std::to_wstring(l));
    std::wstring file;
    EXPECT_EQ(patch.GetLangTransform(c.wanted, file), c.file != nullptr);
    if (c.file) {
      EXPECT_EQ(file, c.file);
    }
  }
}

TEST_F(ConfigTest, PatchesAndBaselineProviders) {
  Section("Patches", "Fix=1\n");
  Section("Fix",
          "Path=patches\\fix.msp\nType=MSP\nProductCode={P}\nRequired=1\nPatchTargets=FixTargets\nVolume=3\n"
          "LangXfm1031=fix_de.mst\n");
  Section("FixTargets", "Studio=1\nMerged=1\n");
  Section("UpgradeCodes", "KWEMCORE={CORE}\n");
  Section("KwemBaseProviders", "Base=1\n");
  Section("Base",
          "Path=base.msi\nUpgradeCode={C0F16000-0000-4000-8000-0000000000FF}\nProductVersion=1.0.0\n"
          "VersionMin=1.0\nDriverProperty=ZQBASE\n");
  Dist("base.msi", "");
  All();
  CConfigInfo::PatchInfo* fix = Config().GetPatchInfo(0);
  ASSERT_NE(fix, nullptr);
  EXPECT_EQ(fix->patchTargets, (std::vector<std::wstring>{L"Merged", L"Studio"}));
  EXPECT_TRUE(fix->required);
  EXPECT_EQ(fix->volume, 3);
  std::wstring missing;
  EXPECT_TRUE(fix->VerifyFilesExist(missing));
  EXPECT_EQ(Config().m_kwemCoreUpgradeCode, L"{CORE}");
  ASSERT_EQ(Config().GetKwemBaselinePartCount(), 1u);
  CConfigInfo::KwemBaselinePartInfo* base = Config().GetKwemBaselinePart(0);
  EXPECT_TRUE(base->IsBaselinePart());
  EXPECT_EQ(base->versionMin, 0x0001000000000000ULL);
  EXPECT_EQ(base->m_highestInstalled, 0u);  // nothing of it installed
  EXPECT_FALSE(base->IsNewerVersionInstalled());

  TearDown();
  SetUp();
  Section("KwemBaseProviders", "Base=1\n");
  Section("Base", "Path=base.msi\n");
  Section("Patches", "Fix=1\n");
  Section("Fix", "Path=p.msp\nType=MSP\nProductCode={P}\nPatchTargets=None\nRequired=2\n");
  Early();
  EXPECT_EQ(Faults([&] { Config().Populate(); }),
            L"1. Missing Key: [Base] UpgradeCode\r\n2. Missing Key: [Base] ProductVersion\r\n"
            L"3. Missing Section: [None]\r\n4. Bad Value: [Fix] Required = 2\r\n");
}

// Records the property copy and hands it on to the merged session.
struct RecordingDistribution : config::HostDistribution {
  void SetProperty(const wchar_t* name, const wchar_t* value) override {
    copied.emplace_back(name, value);
    HostDistribution::SetProperty(name, value);
  }
  std::vector<std::pair<std::wstring, std::wstring>> copied;
};

// The distribution on its second volume, in another folder.
struct SecondVolume : config::HostDistribution {
  CStringW GetCurrentRootPath() override { return L"C:\\vol2"; }
};

TEST_F(ConfigTest, FullPathsFollowTheVolumeInUse) {
  config::HostApplication application;
  config::HostCommandLine commandLine;
  SecondVolume distribution;
  config::NoPages pages;
  Section("Studio", "Path=\\parts\\studio.msi\nVolume=2\n");
  Section("Patches", "Fix=1\n");
  Section("Fix", "Path=fix.msp\nType=MSP\nProductCode={P}\nPatchTargets=Parts\n");
  Dist("fix.msp", "");
  CConfigInfo config(config::Services{&application, &commandLine, &distribution, &pages});
  distribution.Attach(&config);
  WriteIni();
  config.OpenIniFile(L"C:\\dist", L"setup.ini");
  config.PrePopulateInfo();
  config.LoadLanguageResource();
  config.PopulateDotNetInfo();
  config.Populate();
  EXPECT_EQ(config.FindPartInfo(L"Studio")->GetFullPath(), L"C:\\vol2\\parts\\studio.msi");
  EXPECT_EQ(config.GetPatchInfo(0)->GetFullPath(), L"C:\\vol2\\fix.msp");
  EXPECT_EQ(config.m_merged->GetFullPath(), L"C:\\vol2\\merged.msi");
  // The files of volume 1 are checked under the root folder.
  std::wstring missing;
  EXPECT_TRUE(config.m_merged->VerifyFilesExist(missing));
  EXPECT_TRUE(config.GetPatchInfo(0)->VerifyFilesExist(missing));
}

TEST_F(ConfigTest, MergedSessionFromAPackageAndFromACabinet) {
  Dist("merged.cab", tests::Fixture("merged.cab"));
  for (const char* path : {"merged.msi", "merged.cab"}) {
    SCOPED_TRACE(path);
    Section("Merged", (std::string("Path=") + path + "\n").c_str());
    WriteIni();
    config::HostApplication application;
    config::HostCommandLine commandLine;
    RecordingDistribution distribution;
    config::NoPages pages;
    {
      CConfigInfo config(config::Services{&application, &commandLine, &distribution, &pages});
      distribution.Attach(&config);
      config::RunAllStages(config, L"C:\\dist", L"setup.ini");
      MsiSmartPtr<MsiSession> session = config.m_merged->GetSession();
      EXPECT_EQ(config.m_merged->GetSession().get(), session.get());  // opened once
      EXPECT_EQ(std::wstring(session->GetProperty(L"ZQSAMPLE").c_str()), L"original");
      EXPECT_NE(std::find(distribution.copied.begin(), distribution.copied.end(),
                          std::pair<std::wstring, std::wstring>(L"ZQKEPT", L"kept")),
                distribution.copied.end());
      const std::wstring& extracted = config.m_merged->GetExtractedPath();
      if (std::string(path) == "merged.cab") {
        ASSERT_EQ(application.tempFolders.size(), 1u);
        EXPECT_EQ(extracted, application.tempFolders[0] + L"merged.bin");  // the folder ends with "\\"
        EXPECT_EQ(application.tempFiles, (std::vector<std::wstring>{extracted}));
      } else {
        EXPECT_EQ(extracted, L"");
      }
      EXPECT_EQ(std::wstring(config.m_merged->GetDatabase()->GetPropertyValue(L"ZQKEPT").c_str()), L"kept");
      config.ReleaseResources();
    }
    application.RemoveTemporaries();
  }
}

TEST_F(ConfigTest, MergedSessionTransformIsAppliedFromTheRoot) {
  // No tool here writes a transform; a named one that is missing fails the
  // opening, which shows it is applied to the session's database.
  Machine(1033);
  Section("Merged", "Path=merged.msi\nLangXfm1033=\\xfm\\en.mst\n");
  Dist("xfm/en.mst", "not a transform");
  All();
  auto [code, text] = Thrown([&] { Config().m_merged->GetSession(); });
  EXPECT_EQ(code, 11002);
  EXPECT_EQ(text, L"Fatal Error.  Failed to open handle for C:\\dist\\merged.msi.");
}

TEST_F(ConfigTest, ConvertTo64bitMSIRewritesATemporaryCopyOnly) {
  struct Case {
    const wchar_t* before;
    int pages;
    const char* after;
    int pagesAfter;
  } cases[] = {
      {L"Intel;1033", 100, "x64;1033", 200},
      {L";1033", 300, "x64;1033", 300},
      {L"1033", 200, "x64;1033", 200},
      {L"Intel64;1033", 100, "Intel64;1033", 200},  // another platform, not "x6464"
      {L"Intel,Alpha;1031,1033", 110, "x64,Alpha;1031,1033", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.before));
    TearDown();
    SetUp();
    {
      MsiSmartPtr<MsiDatabaseSummaryInfo> summary = MsiDatabaseSummaryInfo::Open(L"C:\\dist\\merged.msi", 2);
      summary->SetStringProperty(PID_TEMPLATE, c.before);
      summary->SetIntegerProperty(PID_PAGECOUNT, c.pages);
      summary->Persist();
    }
    SetFileAttributesW(L"C:\\dist\\merged.msi", FILE_ATTRIBUTE_READONLY);
    const std::string original = MsiInfo(L"C:\\dist\\merged.msi");
    All();
    CConfigInfo::PartInfo& merged = *Config().m_merged;
    ASSERT_TRUE(merged.ConvertTo64bitMSI());
    const std::wstring copy = merged.GetExtractedPath();
    EXPECT_NE(copy, L"C:\\dist\\merged.msi");
    EXPECT_EQ(merged.GetFullPath(), copy);
    const std::string converted = MsiInfo(copy);
    EXPECT_NE(converted.find(std::string("Template: ") + c.after + "\n"), std::string::npos) << converted;
    EXPECT_NE(converted.find("Version: " + std::to_string(c.pagesAfter) + " "), std::string::npos) << converted;
    EXPECT_EQ(MsiInfo(L"C:\\dist\\merged.msi"), original);
    EXPECT_NE(original.find("Template: " + plat::ToUtf8(c.before) + "\n"), std::string::npos);
  }
  // What the log says of the last conversion, at the information level.
  ApplicationHooks hooks;
  hooks.writeLog = &Capture;
  RegisterApplicationHooks(hooks);
  g_log.clear();
  Config().m_merged->ConvertTo64bitMSI();
  RegisterApplicationHooks(ApplicationHooks{});
  const std::wstring copy = Config().m_merged->GetExtractedPath();
  EXPECT_EQ(g_log.find(L"16 ***Progress Info*** Entering CConfigInfo::PartInfo::ConvertTo64bitMSI. "), 0u) << g_log;
  EXPECT_NE(
      g_log.find(L"16 Reset summary info stream of \"Platform\" value of " + copy + L"\" to x64,Alpha;1031,1033\r\n"),
      std::wstring::npos)
      << g_log;
  EXPECT_EQ(g_log.find(L"Schema"), std::wstring::npos);  // already 200
}

}  // namespace
