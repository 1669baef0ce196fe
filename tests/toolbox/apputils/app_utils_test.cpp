#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plat/registry.h"
#include "plat/window.h"
#include "support/machine_test.h"
#include "toolbox/app_utils.h"
#include "toolbox/reboot_restart.h"
#include "windows.h"

namespace {

PropertyMap g_commandLine;
PropertyMap g_merged;
std::vector<std::pair<unsigned, std::wstring>> g_logLines;

class AppUtilsTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_commandLine.clear();
    g_merged.clear();
    g_logLines.clear();
    ApplicationHooks hooks;
    hooks.commandLineProperties = [] { return static_cast<const PropertyMap*>(&g_commandLine); };
    hooks.mergedProperties = [] { return static_cast<const PropertyMap*>(&g_merged); };
    hooks.writeLog = [](unsigned level, unsigned width, const wchar_t* text) {
      EXPECT_EQ(0u, width);
      g_logLines.emplace_back(level, text);
    };
    RegisterApplicationHooks(hooks);
  }
  void TearDown() override {
    RegisterApplicationHooks(ApplicationHooks());
    for (HWND w : windows_) DestroyWindow(w);
    MachineTest::TearDown();
  }
  // A top-level window of a plain class, hidden unless `style` says so.
  HWND Make(DWORD style, int x, int y, int width, int height, DWORD exStyle = 0) {
    static const ATOM cls = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &DefWindowProcW;
      wc.lpszClassName = L"AppUtilsTestWindow";
      return RegisterClassExW(&wc);
    }();
    HWND w = CreateWindowExW(exStyle, MAKEINTATOM(cls), L"", style, x, y, width, height, nullptr, nullptr, nullptr,
                             nullptr);
    EXPECT_NE(nullptr, w);
    windows_.push_back(w);
    return w;
  }
  std::vector<HWND> windows_;
};

RECT NormalRect(HWND w) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(w, &wp);
  return wp.rcNormalPosition;
}

TEST_F(AppUtilsTest, PlacementSaverPutsTheTargetInTheRecordedWindowsPlace) {
  struct Case {
    const char* name;
    bool masterInFront;
    bool hiddenAbove;         // a hidden window right above the master
    bool hiddenTopmostAbove;  // a hidden topmost window right above the master
    int masterShow;
    bool show;
  };
  const Case cases[] = {
      {"in front, visible neighbour", true, false, false, SW_SHOWNORMAL, true},
      {"behind, visible neighbour", false, false, false, SW_SHOWNORMAL, true},
      {"behind, hidden neighbour skipped", false, true, false, SW_SHOWNORMAL, true},
      {"hidden topmost neighbour taken", false, false, true, SW_SHOWNORMAL, true},
      {"minimised master", true, false, false, SW_SHOWMINIMIZED, true},
      {"restored hidden", true, false, false, SW_SHOWNORMAL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bottom to top: below, master, the window above it, frame.
    HWND below = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND master = Make(WS_OVERLAPPEDWINDOW, 50, 60, 500, 400);
    ShowWindow(master, c.masterShow);
    HWND neighbour =
        c.hiddenAbove || c.hiddenTopmostAbove
            ? Make(WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, c.hiddenTopmostAbove ? WS_EX_TOPMOST : 0)
            : Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 700, 300, 200);
    SetForegroundWindow(c.masterInFront ? master : below);
    for (HWND w : {below, master, neighbour, frame})
      SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    WindowPlacementSaver saver;
    saver.Save(master, frame);
    saver.Restore(c.show);

    RECT r = NormalRect(frame);
    EXPECT_EQ(50, r.left);
    EXPECT_EQ(60, r.top);
    EXPECT_EQ(300, r.right - r.left);  // its own size
    EXPECT_EQ(200, r.bottom - r.top);
    EXPECT_EQ(c.show, IsWindowVisible(frame) != FALSE);
    EXPECT_EQ(c.show && c.masterShow == SW_SHOWMINIMIZED, IsIconic(frame) != FALSE);
    EXPECT_EQ(c.masterInFront, GetForegroundWindow() == frame);
    // Brought to the front, or after the recorded window; nothing usable
    // above the master puts the frame at the top.
    EXPECT_EQ(c.masterInFront || c.hiddenAbove ? nullptr : neighbour, GetWindow(frame, GW_HWNDPREV));
    for (HWND w : windows_) DestroyWindow(w);
    windows_.clear();
  }
}

TEST_F(AppUtilsTest, TopLevelParentAndFlashing) {
  HWND top = Make(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  HWND child = CreateWindowExW(0, L"AppUtilsTestWindow", L"", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
  HWND grandchild =
      CreateWindowExW(0, L"AppUtilsTestWindow", L"", WS_CHILD, 0, 0, 5, 5, child, nullptr, nullptr, nullptr);
  EXPECT_EQ(top, GetTopLevelParent(grandchild));
  EXPECT_EQ(top, GetTopLevelParent(top));
  EXPECT_EQ(nullptr, GetTopLevelParent(nullptr));

  FlashTaskbarWindow(top, 5);
  UINT count = 0;
  DWORD flags = 0;
  ASSERT_TRUE(plat::GetFlashState(top, &count, &flags));
  EXPECT_EQ(5u, count);
  EXPECT_EQ(static_cast<DWORD>(FLASHW_ALL), flags);
}

TEST_F(AppUtilsTest, CommandLinePropertiesComeFirstAndNamesMatchExactly) {
  g_commandLine[L"INSTALLDIR"] = L"C:\\from command line";
  g_merged[L"INSTALLDIR"] = L"C:\\merged";
  g_merged[L"ZQONLYMERGED"] = L"merged value";

  CStringW value(L"stale");
  EXPECT_TRUE(GetCommandLineProperty(L"INSTALLDIR", value));
  EXPECT_STREQ(L"C:\\from command line", value.GetString());
  EXPECT_TRUE(GetCommandLineProperty(L"ZQONLYMERGED", value));
  EXPECT_STREQ(L"merged value", value.GetString());
  for (const wchar_t* name : {L"installdir", L"ZQOnlyMerged", L"", static_cast<const wchar_t*>(nullptr)}) {
    value = L"stale";
    EXPECT_FALSE(GetCommandLineProperty(name, value));
    EXPECT_TRUE(value.IsEmpty());
  }

  // Before the shell registers anything there is nothing to find.
  RegisterApplicationHooks(ApplicationHooks());
  EXPECT_FALSE(GetCommandLineProperty(L"INSTALLDIR", value));
}

// A log hook alone takes every line; with the open-test, only while it says so.
TEST_F(AppUtilsTest, TheLogIsOpenWhileItsHookSaysSo) {
  EXPECT_TRUE(IsApplicationLogOpen());
  static bool s_open = false;
  ApplicationHooks hooks;
  hooks.writeLog = [](unsigned, unsigned, const wchar_t*) {};
  hooks.logOpen = [] { return s_open; };
  RegisterApplicationHooks(hooks);
  EXPECT_FALSE(IsApplicationLogOpen());
  s_open = true;
  EXPECT_TRUE(IsApplicationLogOpen());
  hooks.writeLog = nullptr;
  RegisterApplicationHooks(hooks);
  EXPECT_FALSE(IsApplicationLogOpen());
}

TEST_F(AppUtilsTest, CabinetIsExtractedIntoTheFolder) {
  WriteMachineFile("drive_c/media/data.cab", tests::ReadFile(std::string(CAB_FIXTURE_DIR) + "/gcab_mszip.cab"));
  ASSERT_TRUE(CreateDirectoryW(L"C:\\out", nullptr));
  ASSERT_TRUE(ExtractFromCabinet(L"C:\\media\\data.cab", L"C:\\out"));
  EXPECT_EQ(tests::ReadFile(std::string(CAB_FIXTURE_SOURCE_DIR) + "/readme.txt"), ReadMachineFile("drive_c/out/readme.txt"));
  EXPECT_EQ(tests::ReadFile(std::string(CAB_FIXTURE_SOURCE_DIR) + "/docs/notes.txt"),
            ReadMachineFile("drive_c/out/docs/notes.txt"));
  EXPECT_FALSE(ExtractFromCabinet(L"C:\\media\\missing.cab", L"C:\\out"));
}

TEST_F(AppUtilsTest, FolderTestsLeaveTheCurrentDirectoryAlone) {
  WriteMachineFile("drive_c/base/sub/file.txt", "x");
  WriteMachineFile("drive_c/here/keep.txt", "x");
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\here"));

  EXPECT_TRUE(IsDirectoryAccessible(L"C:\\base\\sub"));
  EXPECT_TRUE(IsDirectoryAccessible(L"C:\\base\\sub\\"));
  EXPECT_FALSE(IsDirectoryAccessible(L"C:\\base\\sub\\file.txt"));
  EXPECT_FALSE(IsDirectoryAccessible(L"C:\\base\\missing"));
  EXPECT_TRUE(FileExists(L"C:\\base\\sub\\*.txt"));
  EXPECT_FALSE(FileExists(L"C:\\base\\sub\\*.doc"));

  struct Case {
    const wchar_t* relative;
    const wchar_t* expected;
  } cases[] = {
      {L"sub\\file.txt", L"C:\\base\\sub\\file.txt"},
      {L"..\\other\\.\\x", L"C:\\other\\x"},
      {L"\\rooted", L"C:\\rooted"},
      {L"D:\\abs", L"D:\\abs"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.expected, MakeAbsolutePath(L"C:\\base", c.relative).GetString()) << c.relative;
  EXPECT_TRUE(MakeAbsolutePath(L"C:\\base", std::wstring(300, L'a').c_str()).IsEmpty());

  wchar_t current[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, current));
  EXPECT_STREQ(L"C:\\here", current);
}

TEST_F(AppUtilsTest, ResumeValueRemovalLogsTheSchedulersMessage) {
  std::wstring message;
  ASSERT_EQ(ERROR_SUCCESS, RebootRestartScheduler::SetRestartKey(
                               L"ZQDistributionInstaller-60B6187A-C64A-461F-8F09-E52C45027818", L"/q", message));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), RemoveResumeAfterRebootValue());
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), RemoveResumeAfterRebootValue());
  EXPECT_TRUE(g_logLines.empty());

  plat::DenyRegistryKey(HKEY_LOCAL_MACHINE, L"Software");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), RemoveResumeAfterRebootValue());
  plat::ClearRegistryHooks();
  ASSERT_EQ(1u, g_logLines.size());
  EXPECT_EQ(2u, g_logLines[0].first);
  EXPECT_NE(std::wstring::npos, g_logLines[0].second.find(L"to delete Run value after reboot"));
}

TEST_F(AppUtilsTest, ArithmeticAndDialogUnits) {
  EXPECT_EQ(10ull * 4096, AdjustCostForClusterSize(10, 4096, 40000));
  EXPECT_EQ(10ull * 4096, AdjustCostForClusterSize(10, 512, 40000));
  EXPECT_EQ(10ull * 4096 + 2457600000ull, AdjustCostForClusterSize(10, 65536, 40000));

  RECT rect{0, 0, 350, 325};
  EXPECT_FALSE(PixelsToDialogUnits(nullptr, &rect));
  HWND plain = Make(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  EXPECT_FALSE(PixelsToDialogUnits(plain, &rect));
  HWND dialog = CreateWindowExW(0, WC_DIALOG, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  windows_.push_back(dialog);
  // A dialog whose font makes 1000 by 1000 units 1750 by 1625 pixels.
  ASSERT_TRUE(plat::SetDialogBaseUnits(dialog, 7, 13));
  ASSERT_TRUE(PixelsToDialogUnits(dialog, &rect));
  EXPECT_EQ(200, rect.right);
  EXPECT_EQ(200, rect.bottom);
}

TEST_F(AppUtilsTest, LocaleNameInTheRuntimeForm) {
  EXPECT_STREQ(L"English_United States.1252", GetCrtLocaleName(0x0409).GetString());
}

}  // namespace
