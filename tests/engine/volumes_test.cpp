// Volume changes: the second volume found by probing its usual folders
// without a prompt, the registry's root of that volume updated; the page
// asked only when no folder holds it, and a run without a page failing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "engine_fixture.h"
#include "registry/system_info.h"

namespace {

constexpr const char* kGuid = "{E0000000-0000-4000-8000-00000000D157}";

class VolumesTest : public tests::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    WriteIni("[Volume Labels]\n2=DISC_TWO\n\n[Parts]\nOne=1\nTwo=1\n\n" + Part("One", "A1") + Part("Two", "B1", 2));
    Reload();
  }
  void TearDown() override {
    host.reset();
    EngineFixture::TearDown();
  }
  void Reload() {
    host.reset();
    host = std::make_unique<engine::EngineHost>();
    host->Load(Root().c_str(), nullptr);
    host->distribution.SetMediaOptions(&options);
  }
  CDistribution& Distribution() { return host->distribution; }
  // The ID file of volume `volume` in a folder of the machine.
  void WriteIdFile(const std::string& folder, int volume, const char* version = "2.1.0.5") {
    WriteMachineFile(folder + "/zqdist.id", std::string("[Volume Id]\nDistributionGUID=") + kGuid +
                                                "\nDistributionVersion=" + version +
                                                "\nVolume=" + std::to_string(volume) + "\n");
  }
  std::wstring Folder(const std::string& relative) const {
    return plat::WindowsPathFromLinux(MachinePath(relative)) + L"\\";
  }
  // The root of volume 2 as the registry holds it now.
  std::wstring RegisteredRoot() {
    ZQSystemInfo::DestroyListsForTesting();
    const ZQDistributionInfo* record =
        ZQSystemInfo::GetDistributionInfoList()->FindByPackageGUID(L"{E0000000-0000-4000-8000-00000000FACE}");
    if (!record) return L"(not registered)";
    auto it = record->GetDistRoots().find(2);
    return it == record->GetDistRoots().end() ? L"(none)" : it->second;
  }

  struct Options : engine::IMediaOptions {
    bool GetVolumePath(unsigned number, CStringW& path) const override {
      auto it = paths.find(number);
      if (it == paths.end()) return false;
      path = it->second.c_str();
      return true;
    }
    CStringW GetDiskPromptDir() const override { return promptDir.c_str(); }
    std::map<unsigned, std::wstring> paths;
    std::wstring promptDir;
  };

  Options options;
  std::unique_ptr<engine::EngineHost> host;
};

TEST_F(VolumesTest, FoundWithoutAPromptAndRecordedAsTheVolumesRoot) {
  struct Case {
    const char* folder;  // where volume 2 lies, under the machine folder
    const char* option;  // /VolumePath2, against the root
    bool promptDir;      // /diskPromptDir names the folder
  } cases[] = {
      {"Vol2", nullptr, false},          {"DISC_TWO", nullptr, false},
      {"dist/DISC_TWO", nullptr, false}, {"dist/media", nullptr, false},  // a subfolder of the root
      {"prompted/two", nullptr, true},   {"elsewhere/two", "..\\elsewhere\\two", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    options = Options();
    if (c.option) options.paths[2] = plat::FromUtf8(c.option);
    if (c.promptDir) options.promptDir = Folder(c.folder);
    WriteIdFile(c.folder, 2);
    Reload();
    bool abort = false;
    EXPECT_EQ(Distribution().ChangeVolume(2, &abort, nullptr), 0);
    EXPECT_FALSE(abort);
    EXPECT_EQ(Distribution().GetCurrentVolume(), 2);
    EXPECT_EQ(std::wstring(Distribution().GetCurrentRootPath()), Folder(c.folder));
    EXPECT_EQ(RegisteredRoot(), Folder(c.folder));
    std::filesystem::remove_all(MachinePath(c.folder));
  }
}

// The usual places yield to the command line's folder, and an ID file of
// another version or volume is no match.
TEST_F(VolumesTest, OnlyTheRightIdFileMatches) {
  WriteIdFile("Vol2", 2, "2.1.0.4");
  WriteIdFile("DISC_TWO", 3);
  WriteIdFile("dist/DISC_TWO", 2);
  options.paths[2] = L"nowhere";
  Distribution().SetMediaOptions(&options);
  bool abort = false;
  EXPECT_EQ(Distribution().ChangeVolume(2, &abort, nullptr), 1603);
  options.paths.clear();
  EXPECT_EQ(Distribution().ChangeVolume(2, &abort, nullptr), 0);
  EXPECT_EQ(std::wstring(Distribution().GetCurrentRootPath()), Folder("dist/DISC_TWO"));
}

TEST_F(VolumesTest, MissingWithoutAPageFailsAndAborts) {
  const std::wstring root = std::wstring(Distribution().GetCurrentRootPath());
  bool abort = false;
  EXPECT_EQ(Distribution().ChangeVolume(2, &abort, nullptr), 1603);
  EXPECT_TRUE(abort);
  EXPECT_EQ(Distribution().GetCurrentVolume(), 1);
  EXPECT_EQ(std::wstring(Distribution().GetCurrentRootPath()), root);
  EXPECT_EQ(RegisteredRoot(), L"(not registered)");
}

// The page's answers: a folder accepted, a cancel, and a page that goes
// away without answering, which must not leave the install waiting.
struct PageBehaviour {
  int answer = 0;  // 0: destroy the window without answering
  std::wstring folder;
  int asked = 0;
};
PageBehaviour g_page;

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != engine::kMediaPromptMessage) return DefWindowProcW(window, message, wparam, lparam);
  ++g_page.asked;
  auto* prompt = reinterpret_cast<engine::IVolumePrompt*>(wparam);
  auto* request = reinterpret_cast<engine::MediaRequest*>(lparam);
  if (g_page.answer == 0) {
    DestroyWindow(window);
    return 0;
  }
  prompt->SetCandidatePath(g_page.folder.c_str());
  request->answer = g_page.answer;
  SetEvent(request->replyEvent);
  return 0;
}

TEST_F(VolumesTest, ThePageIsAskedWhenNoFolderHoldsTheVolume) {
  WNDCLASSW type{};
  type.lpfnWndProc = PageProc;
  type.lpszClassName = L"VolumesTestPage";
  RegisterClassW(&type);
  struct Case {
    int answer;
    int result;
    bool abort;
  } cases[] = {{engine::kMediaAccepted, 0, false}, {engine::kMediaCancelled, 1602, false}, {0, 1603, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Reload();
    g_page = PageBehaviour();
    g_page.answer = c.answer;
    g_page.folder = Folder("chosen");
    HWND page = CreateWindowExW(0, L"VolumesTestPage", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(page, nullptr);
    bool abort = false;
    EXPECT_EQ(Distribution().ChangeVolume(2, &abort, page), c.result);
    EXPECT_EQ(g_page.asked, 1);
    EXPECT_EQ(abort, c.abort);
    EXPECT_EQ(Distribution().GetCurrentVolume(), c.result == 0 ? 2 : 1);
    if (c.result == 0) {
      EXPECT_EQ(RegisteredRoot(), Folder("chosen"));
    }
    if (IsWindow(page)) DestroyWindow(page);
  }
}

}  // namespace
