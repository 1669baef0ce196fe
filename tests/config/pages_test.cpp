// The wizard pages' configurations read from a distribution with every page
// configured: the page registry, each page's settings, the fault report of
// a faulty file, the end page's controls in a real window, and the
// pictures composed for two client sizes.
#include "tools/config/pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cab_writer.h"
#include "config/page_registry.h"
#include "config_fixture.h"
#include "plat/gdi.h"
#include "support/scenario.h"
#include "win/richedit.h"

namespace {

using tests::Faults;
using tests::Thrown;

const char* const kDistFiles[] = {"pages1033.dll", "graphics.cab", "merged.cab", "readme.rtf",
                                  "licence.txt",   "tools.txt",    "ZQPie.exe"};

class PagesTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    config::RegisterWizardPageConfigs();
    for (const char* name : kDistFiles) Dist(name, tests::Fixture(std::string("pages/") + name));
    ini_ = tests::Fixture("pages/pages.ini");
  }
  void TearDown() override {
    host_.reset();
    MachineTest::TearDown();
  }
  void Dist(const std::string& relative, const std::string& content) {
    WriteMachineFile("drive_c/dist/" + relative, content);
  }
  // Replaces "key=..." of the fixture's text (the first such line).
  void Set(const std::string& key, const std::string& value) {
    const std::regex line("(^|\n)" + key + "=[^\n]*");
    ini_ = std::regex_replace(ini_, line, "$1" + key + "=" + value, std::regex_constants::format_first_only);
  }
  void Append(const std::string& text) { ini_ += "\n" + text + "\n"; }
  CConfigInfo& Load() {
    Dist("setup.ini", ini_);
    host_ = std::make_unique<config::Host>(true);
    CConfigInfo& c = host_->configuration;
    c.OpenIniFile(L"C:\\dist", L"setup.ini");
    c.PrePopulateInfo();
    c.LoadLanguageResource();
    c.PopulateDotNetInfo();
    c.PopulateDialogInfo();
    return c;
  }
  template <typename T>
  T& Page(int state) {
    CConfigInfo::DialogInfo* info = nullptr;
    EXPECT_TRUE(host_->configuration.GetDialogInfo(state, info));
    T* page = dynamic_cast<T*>(info);
    if (!page) throw std::runtime_error("page " + std::to_string(state) + " is of another kind");
    return *page;
  }

  std::string ini_;
  std::unique_ptr<config::Host> host_;
};

TEST(PageRegistry, WalksRegistersOnceAndRefusesUnknownPages) {
  config::RegisterWizardPageConfigs();
  EXPECT_EQ(PageRegistry::GetNextDialogState(0), 1);
  EXPECT_EQ(PageRegistry::GetNextDialogState(2), 4);
  EXPECT_EQ(PageRegistry::GetNextDialogState(18), 0);
  std::vector<int> walk;
  for (int s = PageRegistry::GetNextDialogState(0); s; s = PageRegistry::GetNextDialogState(s)) walk.push_back(s);
  EXPECT_EQ(walk, std::vector<int>({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_TRUE(PageRegistry::IsShownAtUILevel(16, kLevelBasicNoCancel));
  EXPECT_FALSE(PageRegistry::IsShownAtUILevel(17, kLevelBasicNoCancel));

  // A second registration of a number keeps the first.
  CConfigInfo::DialogInfoFactory other;
  PageRegistry::RegisterDialog(1, nullptr, 0, L"Other", &other);
  EXPECT_STREQ(PageRegistry::GetDialogName(1), L"Welcome");
  EXPECT_TRUE(PageRegistry::IsShownAtUILevel(1, kLevelFull));

  auto [code, text] = Thrown([] { PageRegistry::GetNextDialogState(3); });
  EXPECT_EQ(code, 10011);
  try {
    PageRegistry::GetNextDialogState(3);
  } catch (ZQInstallerError::ValueOutOfRange& e) {
    std::wostringstream argument;
    e.GetArgument(1, argument);
    EXPECT_EQ(argument.str(), L"current");
  }
  EXPECT_EQ(Thrown([] { PageRegistry::IsShownAtUILevel(3, 4); }).first, 10011);
  EXPECT_EQ(Thrown([] { PageRegistry::CreateDialog(3, nullptr); }).first, 10002);
  // Pages here have configuration factories only.
  EXPECT_EQ(Thrown([] { PageRegistry::CreateDialog(1, nullptr); }).first, 10002);
}

TEST_F(PagesTest, TheFaultReportOfAFaultyFileListsEachFaultOnce) {
  ini_ = tests::Fixture("pages/faulty.ini");
  std::wstring faults;
  faults = Faults([&] { Load(); });
  EXPECT_EQ(faults,
            L"1. Specified resource not found: [Graphics] TopBar\r\n"
            L"2. Bad Key: [SingleDirectoryDialog] Dir7 = D7\r\n"
            L"3. Bad Value: [Installation Types] Icon = Weird\r\n"
            L"4. Missing Key: [Files] LicenseTextFile\r\n");
}

TEST_F(PagesTest, PagesReadTheirOwnSettings) {
  Load();
  auto& welcome = Page<CConfigInfo::WelcomeDialogInfo>(1);
  EXPECT_TRUE(welcome.autoAdvance);
  EXPECT_EQ(welcome.progressColour, RGB(0, 128, 0));
  EXPECT_EQ(welcome.progressTextColour, RGB(0, 0, 255));
  ASSERT_EQ(welcome.GetTextCount(), 3u);
  LOGFONTW base{};
  base.lfHeight = -11;
  base.lfWeight = FW_NORMAL;
  std::wcscpy(base.lfFaceName, L"MS Shell Dlg");
  std::wstring text;
  RECT rect{};
  LOGFONTW font{};
  UINT format = 0;
  COLORREF colour = 0;
  ASSERT_TRUE(welcome.GetText(0, base, text, rect, font, format, colour));
  EXPECT_EQ(text, L"Welcome to Sample Studio");
  EXPECT_EQ(font.lfHeight, -16);  // 12 points at 96 dots per inch
  EXPECT_EQ(font.lfWeight, 800);
  EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg");
  EXPECT_EQ(format, 0x40850u);
  ASSERT_TRUE(welcome.GetText(1, base, text, rect, font, format, colour));
  EXPECT_EQ(colour, RGB(10, 20, 30));
  EXPECT_EQ(rect.bottom, 200);
  EXPECT_FALSE(welcome.GetText(3, base, text, rect, font, format, colour));

  // A disabled page keeps its pictures.
  CConfigInfo::DialogInfo* certificate = nullptr;
  ASSERT_TRUE(host_->configuration.GetDialogInfo(13, certificate));
  EXPECT_FALSE(certificate->IsEnabled());
  EXPECT_EQ(certificate->GetImageCount(), 1u);

  auto& folders = Page<CConfigInfo::SingleDirectoryDialogInfo>(5);
  ASSERT_EQ(folders.GetDirectoryCount(), 3u);  // Dir5 is never read
  std::wstring property, label;
  folders.GetDirectory(0, property, label);
  EXPECT_EQ(property + L"|" + label, L"INSTALLDIR|Install folder");
  folders.GetDirectory(2, property, label);
  EXPECT_EQ(property + L"|" + label, L"DATADIR|Destination Directory");
  folders.GetDirectory(9, property, label);  // out of range: untouched
  EXPECT_EQ(property, L"DATADIR");
  EXPECT_EQ(folders.GetTextRect().top, 120);

  auto& types = Page<CConfigInfo::InstallTypeDialogInfo>(6);
  ASSERT_EQ(types.GetInstallationTypeCount(), 2u);
  EXPECT_EQ(types.GetInstallationType(0).name, L"Typical");  // file order
  EXPECT_EQ(types.GetInstallationType(0).icon.GetId(), 237);
  EXPECT_EQ(types.GetInstallationType(1).icon.GetId(), 236);
  EXPECT_TRUE(types.GetInstallationType(1).custom);
  EXPECT_EQ(types.GetInstallationType(1).label, L"Complete");
  EXPECT_EQ(Thrown([&] { types.GetInstallationType(2); }).first, 10002);
  EXPECT_FALSE(types.SetDefaultType(L"complete"));
  EXPECT_TRUE(types.SetDefaultType(L"Complete"));
  EXPECT_EQ(types.GetDefaultIndex(), 1);

  auto& licence = Page<CConfigInfo::LicenseDialogInfo>(10);
  EXPECT_TRUE(licence.IsSingleLicense());
  ASSERT_EQ(licence.GetLicenses().size(), 1u);
  EXPECT_EQ(licence.GetLicenses()[0]->name, L"StudioLicence");
  EXPECT_FALSE(licence.GetLicenses()[0]->IsThirdParty());
  EXPECT_EQ(licence.GetLicenses()[0]->GetLocalizedText(), L"Sample licence");
  auto& more = Page<CConfigInfo::LicenseDialogInfo>(11);
  EXPECT_FALSE(more.IsSingleLicense());
  ASSERT_EQ(more.GetLicenses().size(), 1u);
  EXPECT_EQ(more.GetLicenses()[0]->displayTexts.at(1033), L"Tools licence");
  EXPECT_EQ(more.GetLicenses()[0]->textFiles.at(1033), L"C:\\dist\\tools.txt");
  ASSERT_EQ(more.GetStandaloneLicenses().size(), 1u);
  EXPECT_EQ(more.FindLicenseFile(L"ToolsLicence"), L"C:\\dist\\tools.txt");
  EXPECT_EQ(more.FindLicenseFile(L"toolslicence"), L"");

  auto& user = Page<CConfigInfo::UserInfoDialogInfo>(2);
  EXPECT_EQ(user.userProperty, L"ZQUSER");
  EXPECT_EQ(user.companyProperty, L"COMPANYNAME");
  EXPECT_EQ(user.userText, L"Sam");
}

TEST_F(PagesTest, EndPageButtonsCheckboxesAndCommands) {
  Load();
  auto& end = Page<CConfigInfo::EndDialogInfo>(18);
  ASSERT_EQ(end.GetButtonCount(), 2u);  // the third names LaunchURL without a target
  ButtonInfo button;
  ASSERT_TRUE(end.GetButton(0, button));
  EXPECT_EQ(button.text, L"Visit our site");
  EXPECT_EQ(button.action, ButtonInfo::kLaunchUrl);
  EXPECT_EQ(button.target, L"https://example.com/studio");
  EXPECT_TRUE(button.defaultLayout);
  EXPECT_EQ(button.rect.left, 31);
  ASSERT_TRUE(end.GetButton(1, button));
  EXPECT_EQ(button.action, ButtonInfo::kLaunchExe);
  EXPECT_FALSE(button.defaultLayout);
  EXPECT_EQ(button.rect.right, 120);
  EXPECT_FALSE(end.GetButton(2, button));

  // Program commands of controls go in front, the later control first.
  EXPECT_EQ(std::vector<std::wstring>(end.GetEndExecute().begin(), end.GetEndExecute().end()),
            std::vector<std::wstring>({L"studio.exe", L"studio.exe /first", L"first.exe", L"second.exe"}));

  ASSERT_EQ(end.GetCheckboxes().size(), 2u);
  CheckboxInfo box;
  ASSERT_TRUE(end.GetCheckboxInfo(box));
  EXPECT_EQ(box.text, L"Launch Sample Studio now");  // the run's language, 1033
  EXPECT_FALSE(box.defaultState);
  EXPECT_EQ(box.stateProperty, L"ZQLAUNCH");
  EXPECT_EQ(end.GetCheckboxes().at(1031).text, L"Studio schnell starten");
  EXPECT_EQ(end.GetCheckboxes().at(1031).stateProperty, L"ZQLAUNCH");
  end.SetCheckboxDefaultState(true);
  EXPECT_TRUE(end.GetCheckboxes().at(1031).defaultState);
  EXPECT_EQ(end.GetErrorExitText(), L"The installation has failed.  Please correct the problem and try again.");
}

TEST_F(PagesTest, NoPlainCheckboxKeyMeansNoCheckbox) {
  Set("CheckboxText", "");
  Load();
  CheckboxInfo box;
  EXPECT_FALSE(Page<CConfigInfo::EndDialogInfo>(18).GetCheckboxInfo(box));
}

// A readme's text as a person saved it: the byte-order marks decide, else
// the code page of the run's language.
TEST_F(PagesTest, PlainReadmesAreDecodedByTheirMarksOrTheCodePage) {
  struct Case {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"Caf\xE9 au lait", L"Caf\u00E9 au lait"},
      {"\xEF\xBB\xBF"
       "Caf\xC3\xA9",
       L"Caf\u00E9"},
      {std::string("\xFF\xFE"
                   "C\0a\0f\0\xE9\0",
                   10),
       L"Caf\u00E9"},
      {std::string("before\0after", 12), L"before"},
  };
  for (const Case& c : cases) {
    Dist("readme.txt", c.bytes);
    Set("Readme", "readme.txt;static");
    Load();
    TextCtrlInfo* readme = Page<CConfigInfo::EndDialogInfo>(18).GetReadme();
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(dynamic_cast<RTFTextCtrlInfo*>(readme), nullptr);
    EXPECT_TRUE(readme->loaded);
    EXPECT_EQ(readme->text, c.text);
    EXPECT_EQ(readme->styleRemove, static_cast<DWORD>(WS_BORDER | WS_VSCROLL | WS_TABSTOP));
    EXPECT_EQ(readme->exStyleRemove, static_cast<DWORD>(WS_EX_CLIENTEDGE));
    EXPECT_EQ(readme->rect.right, 377);
  }
}

// The end page's readme in a window: a static plain text has no border or
// scroll bar and is read-only.
TEST_F(PagesTest, StaticReadmeInAWindowIsReadOnlyWithoutFrame) {
  Dist("readme.txt", "Thanks for installing.");
  Set("Readme", "readme.txt;10,20,200,80;STATIC");
  Load();
  TextCtrlInfo* readme = Page<CConfigInfo::EndDialogInfo>(18).GetReadme();
  EXPECT_FALSE(readme->defaultLayout);
  EXPECT_EQ(readme->rect.right, 200);
  HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  const DWORD style = ((WS_VISIBLE | ES_MULTILINE | ES_READONLY | readme->styleAdd) & ~readme->styleRemove);
  HWND edit = readme->Create(RECT{10, 20, 200, 80}, parent, style);
  ASSERT_NE(edit, nullptr);
  wchar_t shown[64] = {};
  GetWindowTextW(edit, shown, 64);
  EXPECT_STREQ(shown, L"Thanks for installing.");
  const LONG actual = GetWindowLongW(edit, GWL_STYLE);
  EXPECT_EQ(actual & (WS_BORDER | WS_VSCROLL), 0);
  EXPECT_NE(actual & ES_READONLY, 0);
  DestroyWindow(parent);
}

// The RTF readme streams its temporary copy into a read-only rich edit
// that refuses typing.
TEST_F(PagesTest, RtfReadmeInAWindowShowsItsTextReadOnly) {
  Load();
  TextCtrlInfo* readme = Page<CConfigInfo::EndDialogInfo>(18).GetReadme();
  ASSERT_NE(dynamic_cast<RTFTextCtrlInfo*>(readme), nullptr);
  EXPECT_TRUE(readme->loaded);
  EXPECT_NE(readme->filePath.find(L"zqi"), std::wstring::npos);  // the temporary copy
  HWND parent =
      CreateWindowExW(0, L"#32770", L"End", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  const DWORD style = (WS_VISIBLE | ES_MULTILINE | ES_READONLY | readme->styleAdd) & ~readme->styleRemove;
  HWND rich = readme->Create(RECT{10, 10, 380, 120}, parent, style);
  ASSERT_NE(rich, nullptr);
  wchar_t shown[128] = {};
  GetWindowTextW(rich, shown, 128);
  EXPECT_STREQ(shown, L"Read me\r\nSample Studio is ready.");
  const LONG actual = GetWindowLongW(rich, GWL_STYLE);
  EXPECT_NE(actual & WS_VSCROLL, 0);
  EXPECT_NE(actual & ES_READONLY, 0);
  EXPECT_EQ(SendMessageW(rich, EM_GETAUTOURLDETECT, 0, 0), 0);
  SetFocus(rich);
  tests::Type(L"x");
  tests::PumpUntilIdle();
  GetWindowTextW(rich, shown, 128);
  EXPECT_STREQ(shown, L"Read me\r\nSample Studio is ready.");
  DestroyWindow(parent);
}

// The pictures are chosen per client size: the bitmap whose size is
// nearest the band wins, from the module or the graphics cabinet.
TEST_F(PagesTest, ComposedPicturesFollowTheClientSize) {
  Load();
  struct Case {
    SIZE client;
    COLORREF band;  // the chosen top bar's colour
  } cases[] = {{{600, 200}, RGB(0, 0, 255)}, {{400, 150}, RGB(0, 255, 0)}, {{520, 150}, RGB(255, 255, 0)}};
  const std::string folder = MachinePath("snapshots");
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    std::unique_ptr<CConfigInfo::DialogInfo> page(PageRegistry::CreateDialogConfig(2, &host_->configuration));
    IniErrorList ignored;
    page->Load(ignored);
    HBITMAP composed = config::ComposePage(*page, c.client);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, composed);
    EXPECT_EQ(GetPixel(dc, 5, 5), c.band);
    EXPECT_EQ(GetPixel(dc, c.client.cx - 5, 57), c.band);  // 36 dialog units of MS Shell Dlg 8: 59 pixels
    EXPECT_EQ(GetPixel(dc, c.client.cx - 5, 61), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetPixel(dc, 5, 80), GetSysColor(COLOR_BTNFACE));
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(plat::WriteBitmapPng(composed, folder + "/topbar-" + std::to_string(c.client.cx) + ".png"));
    DeleteObject(composed);
  }
}

// The graphics cabinet is extracted once, whichever page names it first,
// and a member that climbs out of its folder stops the reading.
TEST_F(PagesTest, GraphicsCabinetOnceAndContained) {
  Load();
  EXPECT_EQ(host_->application.tempFolders.size(), 1u);
  const std::wstring folder = host_->distribution.graphicsFolder;
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(
      std::count(host_->application.tempFiles.begin(), host_->application.tempFiles.end(), folder + L"banner.bmp"), 1);

  Dist("graphics.cab", cabfix::Single({{"..\\banner.bmp", tests::Fixture("pages/banner.bmp")}}));
  auto [code, text] = Thrown([&] { Load(); });
  EXPECT_EQ(code, 10004);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
    EXPECT_NE(entry.path().filename(), "banner.bmp") << entry.path();
}

// A picture placed by its aspect ratio with nothing to load keeps its
// placement: no division by a zero picture size.
TEST_F(PagesTest, AspectAnchorsWithoutAPictureLeaveThePlacement) {
  Load();
  CConfigInfo::DialogInfo page(&host_->configuration, L"Extra");
  const int anchors[4] = {kAnchorAspect, kAnchorClientRight, kAnchorClientTop, kAnchorAbsolute};
  page.AddImage({ResourceIdOrName(299)}, nullptr, {}, RECT{0, 0, 0, 36}, anchors);
  HWND window = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
  RECT placement{}, picture{};
  EXPECT_TRUE(page.GetImage(0, window, bitmap, placement, picture));
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(placement.right, 300);
  EXPECT_FALSE(page.GetImage(1, window, bitmap, placement, picture));
  EXPECT_EQ(MulDiv(5, 10, 0), -1);
  DestroyWindow(window);
}

}  // namespace
