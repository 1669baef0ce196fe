#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "logging/output.h"
#include "logging/settings_file.h"
#include "logging/summary_log.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"

namespace fs = std::filesystem;
namespace lf = OstraToolbox::logfiles;

namespace {

const char kLogFolder[] = "drive_c/ProgramData/Tervain/Installation Logs/";

class SystemWideLogTest : public tests::MachineTest {
 protected:
  std::string LogFile(const std::string& name) const { return MachinePath(kLogFolder + name); }

  // The file's text, after checking the byte-order mark and that every line
  // ends in CR LF.
  std::string XmlText(const std::string& path) const {
    std::string bytes = tests::ReadFile(path);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << path;
    std::string text = plat::ToUtf8(plat::FromUtf16LeBytes(bytes.substr(2)));
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << path << " offset " << at;
    return text;
  }

  // Times and details-file numbers vary from run to run.
  static std::string Normalised(std::string text) {
    text = std::regex_replace(text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d[:-]\\d\\d[:-]\\d\\d \\d{4}"),
                              "TIME");
    return std::regex_replace(text, std::regex("\\b1\\d{11}\\b"), "NUMBER");
  }

  std::string Golden(const std::string& name) const {
    return tests::ReadFile(std::string(XML_GOLDEN_DIR) + "/" + name);
  }

  std::string DetailsFile(const std::string& suffix) const {
    for (const auto& entry : fs::directory_iterator(LogFile("Details")))
      if (entry.path().filename().string().ends_with(suffix)) return entry.path().string();
    return std::string();
  }
};

TEST_F(SystemWideLogTest, SimulatedInstallationWritesBothLogsAndKeepsAnotherInstallersEntry) {
  SystemWideLog log;
  ASSERT_TRUE(log.OpenSummaryLog());
  log.SetInstallEventAttribute(L"eventType", L"install");
  log.SetInstallEventAttribute(L"returnCode", L"-1");
  log.SetInstallEventItemValue(L"distribution", L"My: Dist/2026");
  ASSERT_TRUE(log.OpenDetailsLog());
  log.AddDistributionIdentity(L"{D1}", L"{P1}", L"26.1", L"ZQ", L"1033", L"1", L"setup.exe", L"updates.xml");
  log.SetDetailsTimeStamp(L"start", lf::CurrentTimeText().c_str());
  log.SetDetailsItemValue(L"path", L"D:\\");
  log.SetDetailsItemValue(L"distributionType", L"ZQ");
  log.SetDetailsItemValue(L"launchedBy", L"User");
  log.AddDirectory(L"INSTALLDIR", L"C:\\Program Files\\Tervain\\");
  log.AddDirectoryFeature(L"Core", L"INSTALLDIR", L"C:\\Program Files\\Tervain\\Core\\");
  // Behind the feature entry, and in another case: still the same entry.
  log.AddDirectory(L"installdir", L"C:\\Tervain\\");
  log.AddDirectoryFeature(L"Core", L"INSTALLDIR", L"C:\\Tervain\\Core\\");
  log.SetDetailsTimeStamp(L"initializationEnd", lf::CurrentTimeText().c_str());
  log.AddFeature(L"Core files", L"Core", L"absent", L"local");
  log.AddFeature(L"Examples", L"Examples", L"absent", L"local");
  log.AddFeature(L"Help", L"Help", L"local", L"absent");
  log.AddFeature(L"Core files", L"Core", L"absent", L"source");
  log.AddMsi(L"core.msi", L"0");
  log.AddMsi(L"help.msi", L"3010");
  log.AddHiddenValue(L"S3CR3T-1234");
  log.AddCustomExecute(L"Register", L"register.exe /serial=S3CR3T-1234 /quiet", L"0");

  log.Unload();
  log.AddMsi(L"while-unloaded.msi", L"1603");
  log.SetInstallEventAttribute(L"returnCode", L"1603");
  auto child = tests::RunChild(tests::ChildPath("xml_log_child"), {});
  ASSERT_EQ(child.status, 0) << child.output;
  log.Reload();

  log.SetDetailsTimeStamp(L"end", lf::CurrentTimeText().c_str());
  log.SetDetailsItemValue(L"returnCode", L"3010");
  log.SetInstallEventAttribute(L"returnCode", L"3010");

  const std::wstring detailsPath = log.GetDetailsPath().GetPath();
  std::wstring detailsName = detailsPath.substr(detailsPath.rfind(L'\\') + 1);
  EXPECT_TRUE(std::regex_match(plat::ToUtf8(detailsName), std::regex("1\\d{11} - My- Dist-2026\\.xml")))
      << plat::ToUtf8(detailsName);
  EXPECT_EQ(Normalised(XmlText(LogFile("InstallationSummaryLog.xml"))), Golden("simulated_summary.xml"));
  EXPECT_EQ(Normalised(XmlText(DetailsFile(" - My- Dist-2026.xml"))), Golden("simulated_details.xml"));
  EXPECT_NE(XmlText(DetailsFile(" - Child Dist.xml")).find("child.msi"), std::string::npos);
}

// Thousands of features and one result per part don't each rewrite the
// file: they reach it with the next other change, when the log is let go
// around a child installer, and when it ends.
TEST_F(SystemWideLogTest, FeaturesAndPartResultsReachTheFileWhenTheLogIsLetGo) {
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  std::string path;
  {
    SystemWideLog log;
    ASSERT_TRUE(log.OpenSummaryLog());
    log.SetInstallEventItemValue(L"distribution", L"Many");
    ASSERT_TRUE(log.OpenDetailsLog());
    path = DetailsFile(" - Many.xml");
    for (int i = 0; i < 2000; ++i) log.AddFeature(L"Title", (L"F" + std::to_wstring(i)).c_str(), L"absent", L"local");
    // A listed key in another case is the same entry.
    log.AddFeature(L"Title", L"f7", L"local", L"absent");
    log.AddMsi(L"a.msi", L"0");
    log.Unload();
    std::string text = XmlText(path);
    EXPECT_EQ(count(text, "<feature "), 2000u);
    EXPECT_EQ(count(text, "key=\"f7\""), 1u);
    EXPECT_EQ(count(text, "key=\"F7\""), 0u);
    EXPECT_EQ(count(text, "a.msi"), 1u);
    // A reloaded file's features are found again.
    log.Reload();
    log.AddFeature(L"Title", L"F8", L"local", L"source");
  }
  const std::string text = XmlText(path);
  EXPECT_EQ(count(text, "<feature "), 2000u);
  const size_t f8 = text.find("key=\"F8\"");
  ASSERT_NE(f8, std::string::npos);
  EXPECT_EQ(text.find("<newState>source</newState>"), text.find("<newState>", f8));
}

TEST_F(SystemWideLogTest, DetailsFileNumberComesFromTheLocalTime) {
  SYSTEMTIME time{};
  time.wYear = 2026, time.wMonth = 12, time.wDay = 15, time.wHour = 13, time.wMinute = 58, time.wSecond = 24;
  EXPECT_EQ(SystemWideLog::BuildDetailsFileName(time, L"My Dist"), L"126348135824 - My Dist.xml");
  time.wYear = 2024, time.wMonth = 3, time.wDay = 1, time.wHour = 0, time.wMinute = 0, time.wSecond = 5;
  EXPECT_EQ(SystemWideLog::BuildDetailsFileName(time, L"x"), L"124060000005 - x.xml");
}

TEST_F(SystemWideLogTest, CorruptLogIsSetAsideAndAWrongRootTurnsLoggingOff) {
  WriteMachineFile(std::string(kLogFolder) + "InstallationSummaryLog.xml", "<summary><installEvent>");
  {
    SystemWideLog log;
    ASSERT_TRUE(log.OpenSummaryLog());
  }
  int asideCount = 0;
  for (const auto& entry : fs::directory_iterator(LogFile(""))) {
    std::string name = entry.path().filename().string();
    if (name == "InstallationSummaryLog.xml" || name == "Details") continue;
    EXPECT_TRUE(std::regex_match(name, std::regex("InstallationSummaryLog\\.xml\\.[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d "
                                                  "\\d\\d-\\d\\d-\\d\\d \\d{4}")))
        << name;
    EXPECT_EQ(tests::ReadFile(entry.path().string()), "<summary><installEvent>");
    ++asideCount;
  }
  EXPECT_EQ(asideCount, 1);
  EXPECT_EQ(Normalised(XmlText(LogFile("InstallationSummaryLog.xml"))),
            "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\" ?>\r\n<summary>\r\n"
            "  <installEvent timeStamp=\"TIME\" version=\"1.0\"/>\r\n</summary>\r\n");

  const std::string other = "<?xml version=\"1.0\"?><history><entry/></history>";
  WriteMachineFile(std::string(kLogFolder) + "InstallationSummaryLog.xml", other);
  SystemWideLog log;
  EXPECT_FALSE(log.OpenSummaryLog());
  log.SetInstallEventAttribute(L"eventType", L"install");
  EXPECT_FALSE(log.OpenDetailsLog());
  EXPECT_EQ(tests::ReadFile(LogFile("InstallationSummaryLog.xml")), other);
}

TEST_F(SystemWideLogTest, RunsOfTheSameSecondKeepTheirOwnEntriesAndFiles) {
  // Retried until both runs open within one second; nothing else depends on
  // the clock.
  for (int attempt = 0; attempt < 10; ++attempt) {
    fs::remove_all(LogFile(""));
    SystemWideLog first, second;
    ASSERT_TRUE(first.OpenSummaryLog());
    first.SetInstallEventItemValue(L"distribution", L"Same");
    ASSERT_TRUE(second.OpenSummaryLog());
    second.SetInstallEventItemValue(L"distribution", L"Same");
    ASSERT_TRUE(first.OpenDetailsLog());
    ASSERT_TRUE(second.OpenDetailsLog());
    // The details files are named by the second each was opened in.
    auto secondOf = [](const SystemWideLog& log) {
      std::wstring p = log.GetDetailsPath().GetPath();
      std::wstring name = p.substr(p.find_last_of(L'\\') + 1);
      return name.substr(0, name.find(L' '));
    };
    if (first.GetTimeStamp() != second.GetTimeStamp() || secondOf(first) != secondOf(second)) continue;
    first.SetInstallEventAttribute(L"returnCode", L"1");
    second.SetInstallEventAttribute(L"returnCode", L"2");
    // Two documents of one file: the second save holds both entries.
    std::string summary = Normalised(XmlText(LogFile("InstallationSummaryLog.xml")));
    EXPECT_NE(summary.find("returnCode=\"2\""), std::string::npos) << summary;
    size_t entries = 0;
    for (size_t at = summary.find("<installEvent "); at != std::string::npos;
         at = summary.find("<installEvent ", at + 1))
      ++entries;
    EXPECT_EQ(entries, 2u) << summary;
    EXPECT_NE(std::wstring(first.GetDetailsPath().GetPath()), second.GetDetailsPath().GetPath());
    EXPECT_FALSE(DetailsFile(" - Same.xml").empty());
    EXPECT_FALSE(DetailsFile(" - Same (2).xml").empty());
    return;
  }
  GTEST_SKIP() << "no two opens fell in the same second";
}

TEST_F(SystemWideLogTest, FailedDetailsOpenWritesNothingLater) {
  // A file where the details folder belongs.
  WriteMachineFile(std::string(kLogFolder) + "Details", "not a folder");
  SystemWideLog log;
  ASSERT_TRUE(log.OpenSummaryLog());
  log.SetInstallEventAttribute(L"eventType", L"modify");
  EXPECT_FALSE(log.OpenDetailsLog());
  log.AddMsi(L"core.msi", L"0");
  log.SetDetailsItemValue(L"returnCode", L"0");
  EXPECT_TRUE(log.GetDetailsPath().IsEmpty());
  EXPECT_EQ(tests::ReadFile(LogFile("Details")), "not a folder");
  EXPECT_EQ(Normalised(XmlText(LogFile("InstallationSummaryLog.xml"))).find("fileName"), std::string::npos);
}

// ---- Settings ----

class SettingsTest : public tests::MachineTest {};

TEST_F(SettingsTest, ReadsAndWritesTheNumberInTheCommonApplicationDataFolder) {
  const std::string file = "drive_c/ProgramData/Zeqif/OstraInstaller/settings.xml";
  {
    OstraInstallerSettings settings(L"C:\\ProgramData");
    EXPECT_EQ(settings.GetCacheProductsAtInstall(), 3);
    settings.SetCacheProductsAtInstall(2);
    settings.SetCacheProductsAtInstall(2);
    EXPECT_EQ(settings.GetCacheProductsAtInstall(), 2);
  }
  std::string bytes = ReadMachineFile(file);
  EXPECT_EQ(plat::ToUtf8(plat::FromUtf16LeBytes(bytes.substr(2))),
            "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\" ?>\r\n<OstraInstallerSettings>\r\n"
            "  <cacheProductsAtInstall>2</cacheProductsAtInstall>\r\n</OstraInstallerSettings>\r\n");

  // Another root stays; blanks around the number are skipped.
  WriteMachineFile(file, "<mine><cacheProductsAtInstall> 7 </cacheProductsAtInstall></mine>");
  {
    OstraInstallerSettings settings(L"c:\\programdata\\");
    EXPECT_EQ(settings.GetCacheProductsAtInstall(), 7);
    settings.SetCacheProductsAtInstall(3);
  }
  EXPECT_NE(plat::FromUtf16LeBytes(ReadMachineFile(file).substr(2)).find(L"<mine>"), std::wstring::npos);

  // A value that is not a number: the default, and the object writes nothing.
  WriteMachineFile(file, "<x><cacheProductsAtInstall>many</cacheProductsAtInstall></x>");
  OstraInstallerSettings settings(L"C:\\ProgramData");
  EXPECT_EQ(settings.GetCacheProductsAtInstall(), 3);
  settings.SetCacheProductsAtInstall(2);
  EXPECT_EQ(ReadMachineFile(file), "<x><cacheProductsAtInstall>many</cacheProductsAtInstall></x>");
}

TEST_F(SettingsTest, AFolderOtherThanTheSystemsIsNeverWritten) {
  for (const wchar_t* folder : {L"", L"C:\\Users\\Public\\Evil", L"C:\\ProgramData\\..\\Windows"}) {
    OstraInstallerSettings settings(folder);
    EXPECT_EQ(settings.GetCacheProductsAtInstall(), 3);
    settings.SetCacheProductsAtInstall(2);
    EXPECT_TRUE(settings.GetPath().IsEmpty());
  }
  EXPECT_FALSE(MachineFileExists("drive_c/Users/Public/Evil"));
  EXPECT_FALSE(MachineFileExists("drive_c/Windows/Zeqif"));
}

}  // namespace
