// The notification page's view of a check's result, in a real rich-edit
// control.
#include <gtest/gtest.h>

#include <string>

#include "engine/phone_home.h"
#include "plat/gdi.h"
#include "support/machine_test.h"
#include "win/richedit.h"
#include "windows.h"

namespace tests {
namespace {

// Feeds hand-made notice groups to CPhoneHomeCheck::ShowPhoneHomeResults and reads the outcome
// back from the control, with no check or notification library involved. Each test gets a new
// window that already holds "old text", so an exact comparison of Text() also proves that earlier
// content is replaced. FormatOf looks up its position in Text() and moves the control's selection
// there to ask for the format.
class PhoneHomeViewTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Loading the library registers the RichEdit20W class; without it the window below cannot be
    // created.
    ASSERT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
    edit_ = CreateWindowExW(0, L"RichEdit20W", L"old text", WS_POPUP | WS_BORDER | ES_MULTILINE | ES_READONLY, 0, 0,
                            520, 420, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(edit_);
    MachineTest::TearDown();
  }
  // The control's text with its line ends as line feeds.
  std::wstring Text() const {
    // One more character for the terminating null; the count GetWindowTextW returns then trims it
    // off.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit_)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == L'\r') {
        out += L'\n';
        // A carriage return and line feed count as one line end, so "a\r\nb" and "a\rb" both
        // become "a\nb".
        if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  // The format of the first character of `piece`.
  CHARFORMAT2W FormatOf(const std::wstring& piece) const {
    const std::wstring text = Text();
    // Offsets fit because the control also counts a line end as one character. The first match is
    // used, and `piece` must occur in the text.
    const LONG at = static_cast<LONG>(text.find(piece));
    CHARRANGE range{at, at + 1};
    SendMessageW(edit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    SendMessageW(edit_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    return cf;
  }
  HWND edit_ = nullptr;
};

TEST_F(PhoneHomeViewTest, GroupsUnderTheirHeadingsAfterASummary) {
  NoticeGroups groups;
  groups[0].push_back({L"Disk format unsupported", L"The target volume cannot hold the product.", L""});
  groups[1].push_back({L"Update 2 required", L"Install update 2 first.", L"https://example.com/u2"});
  groups[3].push_back({L"New samples", L"Samples are online.", L"https://example.com/s"});
  groups[3].push_back({L"Forum", L"Ask questions there.", L""});
  CPhoneHomeCheck::ShowPhoneHomeResults(groups, edit_);
  // No message loop runs here, so the window is shown and painted at once before its picture is
  // taken.
  ShowWindow(edit_, SW_SHOW);
  RedrawWindow(edit_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(plat::WriteWindowPng(edit_, std::string(SETUP_SNAPSHOT_DIR) + "/phone_home_results.png"));
  // Group 2 is empty and appears neither in the summary nor as a heading. One blank line follows a
  // notice, two end a group, and an empty link gives no "Link:" line.
  EXPECT_EQ(
      Text(),
      L"\nNotification Summary   Fatal Warnings: 1   Critical Warnings: 1   Alerts: 2\n\n"
      L"Fatal Condition - Installation Cannot Continue\nDisk format unsupported\n"
      L"The target volume cannot hold the product.\n\n\n"
      L"Critical Warning\nUpdate 2 required\nInstall update 2 first.\nLink: https://example.com/u2\n\n\n"
      L"Alert\nNew samples\nSamples are online.\nLink: https://example.com/s\n\nForum\nAsk questions there.\n\n\n");
  // The line feed keeps the search from stopping at "Critical Warnings: 1" in the summary;
  // "Alert\n" below avoids "Alerts: 2" likewise.
  const CHARFORMAT2W heading = FormatOf(L"Critical Warning\n");
  EXPECT_TRUE(heading.dwEffects & CFE_BOLD);
  // With CFE_AUTOCOLOR set, the control would ignore crTextColor and the red would not show.
  EXPECT_FALSE(heading.dwEffects & CFE_AUTOCOLOR);
  EXPECT_EQ(heading.crTextColor, RGB(255, 0, 0));
  // In twips, twentieths of a point: 240 is 12 points.
  EXPECT_EQ(heading.yHeight, 240);
  const CHARFORMAT2W alert = FormatOf(L"Alert\n");
  EXPECT_TRUE(alert.dwEffects & CFE_BOLD);
  EXPECT_TRUE(alert.dwEffects & CFE_AUTOCOLOR);
  EXPECT_TRUE(FormatOf(L"Update 2 required").dwEffects & CFE_BOLD);
  EXPECT_FALSE(FormatOf(L"Install update 2").dwEffects & CFE_BOLD);
  EXPECT_NE(FormatOf(L"Install update 2").yHeight, 240);
  EXPECT_TRUE(SendMessageW(edit_, EM_SETREADONLY, TRUE, 0));
  EXPECT_TRUE(GetWindowLongW(edit_, GWL_STYLE) & ES_READONLY);
}

TEST_F(PhoneHomeViewTest, ASingleNotificationHasNoSummary) {
  NoticeGroups groups;
  groups[2].push_back({L"Old driver", L"Update the driver.", L""});
  CPhoneHomeCheck::ShowPhoneHomeResults(groups, edit_);
  EXPECT_EQ(Text(), L"\nWarning\nOld driver\nUpdate the driver.\n\n\n");
}

}  // namespace
}  // namespace tests
