// The setup-config tool run as a child on the fixture distribution.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct ToolRun {
  int status;
  std::string out;
};

ToolRun Tool(const std::string& arguments, const std::string& folder = CONFIG_DIST_DIR) {
  ToolRun run{-1, ""};
  const std::string command = std::string(SETUP_CONFIG_TOOL) + " " + arguments + " " + folder + " 2>&1";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
    run.status = pclose(pipe);
  }
  return run;
}

TEST(ConfigTool, PrintsTheConfigurationForTheMachinesAnswers) {
  struct Case {
    const char* arguments;
    std::vector<const char*> lines;
  } cases[] = {
      {"",
       {"Chosen language: 1033\n", "Title: Sample Studio\n", "Part [Studio]: volume 1, path parts\\studio.msi,",
        "Merged session: merged.bin, ProductName Merged Sample\n", "  property INSTALLDIR = C:\\Studio\n",
        "Patch [Fix]: type MSP, path patches\\fix.msp,", "Merged property ZQSUITE = Studio\n",
        "OS limits: minimum 6,1,7601,1,0, maximum none\n",
        "OS message: This installation requires Windows 7 Service Pack 1 or later.\n",
        "Prompt 2: Insert Second disc now.\n"}},
      {"--ui-lang 2055 --wow64",
       {"Chosen language: 1031\n", "custom1031.cab\n", "standard1031.dll\n", "Title: Beispiel-Studio\n",
        "path parts\\studio64.msi,", "OS message: Diese Installation erfordert Windows 7 mit Service Pack 1 oder h",
        "Prompt 1: Legen Sie jetzt Beispiel-Studio Datentr\xC3\xA4ger 1 ein.\n"}},
      {"--ui-lang 1033 --lang 1031", {"Chosen language: 1031 (forced)\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

TEST(ConfigTool, PrintsTheErrorReportOfAFaultyFile) {
  ToolRun run = Tool("--ini faulty.ini");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out,
            "Error 11006: Developer Error. The following errors were found in your ini file:\n"
            "1. Bad Key: [Settings] Reboot = Always\r\n2. Missing Key: [Distribution] Title\r\n"
            "3. Bad Key: [Disk Labels] First\r\n\nCorrect the ini file and try again.\n");
  run = Tool("--lang 1036 --no-admin");
  EXPECT_NE(run.out.find("1. Bad Value: [Localization] ForceLanguage = 1036\r\n"), std::string::npos) << run.out;
}

}  // namespace

namespace {

TEST(ConfigTool, PrintsThePagesWithTheirPicturesPerClientSize) {
  const std::string png = std::filesystem::temp_directory_path() / ("setup-config-pages-" + std::to_string(getpid()));
  std::filesystem::create_directories(png);
  ToolRun run = Tool("--ini pages.ini --pages 600x200,400x150 --png " + png, std::string(CONFIG_FIXTURE_DIR) + "/pages");
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char* line :
       {"Page 1 Welcome: enabled\n", "Page 13 ZQCertificate: disabled\n",
        "  text 0: \"Welcome to Sample Studio\" at (60,92,320,120), format 0x40850, colour RGB(0,0,0), font MS Shell "
        "Dlg -16 weight 800\n",
        "  600x200 picture 0: bitmap 600x60 placed at (0,0,600,59)\n",
        "  400x150 picture 0: bitmap 400x60 placed at (0,0,400,59)\n",
        "  type Complete: \"Complete\", \"Every feature.\", icon #236, level 1000, custom\n",
        "  button \"Start Sample Studio\" at (40,200,120,214): action 1 \"studio.exe\"\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  EXPECT_TRUE(std::filesystem::exists(png + "/2-UserInfo-600x200.png"));
  EXPECT_TRUE(std::filesystem::exists(png + "/1-Welcome-400x150.png"));
  std::filesystem::remove_all(png);
}

}  // namespace
