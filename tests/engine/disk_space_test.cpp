// The disk check and the drive table over the costing fixture's package:
// a drive short of space, removals and unknown free space that never make
// a drive short, and Windows Installer's per-drive costs asked again with
// a larger buffer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_fixture.h"

namespace {

struct Page : engine::IDiskSpacePage {
  void SetWaitCursor(bool on) override { cursor.push_back(on); }
  int RunDiskUsageDialog() override {
    ++dialogs;
    return answer;
  }
  std::vector<bool> cursor;
  int dialogs = 0;
  int answer = ERROR_DISK_FULL;
};

class DiskSpaceTest : public tests::EngineFixture {
 protected:
  void TearDown() override {
    host_.reset();
    EngineFixture::TearDown();
  }
  // The costing package, costed, on a C: drive with `freeBytes` free.
  void Load(const std::string& freeBytes, int uiLevel = 0) {
    SetMachineIni("[Drives]\nC=,fixed,System,0BAD-F00D," + freeBytes + "\n");
    WriteMachineFile("dist/costing.msi", tests::ReadFile(std::string(ENGINE_FIXTURE_DIR) + "/costing/costing.msi"));
    WriteIni("[Parts]\n\n", "costing.msi");
    host_ = std::make_unique<engine::EngineHost>();
    host_->modelApplication.uiLevel = uiLevel;
    host_->modelApplication.installLevel = 7;
    host_->Load(Root().c_str(), nullptr);
    D().RunCostingActions();
    D().SetInstallLevel(7, false, false);
  }
  CDistribution& D() { return host_->distribution; }

  std::unique_ptr<engine::EngineHost> host_;
};

// With room enough the check passes at once: no dialog, with a page its
// wait cursor on and off around the costing.
TEST_F(DiskSpaceTest, RoomEnoughPassesWithoutADialog) {
  for (int uiLevel : {0, 5}) {
    SCOPED_TRACE(uiLevel);
    Load("5000000000", uiLevel);
    Page page;
    EXPECT_EQ(D().CheckDiskSpace(uiLevel ? &page : nullptr), 1);
    EXPECT_EQ(D().GetDiskCheckResult(), 1);
    EXPECT_EQ(page.dialogs, 0);
    EXPECT_EQ(page.cursor, uiLevel ? (std::vector<bool>{true, false}) : std::vector<bool>());
    EXPECT_EQ(LogCount(L"Disk space check failed"), 0u);
    EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());
    host_.reset();
  }
}

TEST_F(DiskSpaceTest, RemovalsAndUnknownSpaceNeverFallShort) {
  Load("1000");
  CFeature* feature = D().GetFeatureTree().GetRoot();
  ASSERT_NE(feature, nullptr);

  // The component being removed frees its files: the need goes below zero
  // and stays a need of nothing.
  model::DriveCostTable drives;
  EXPECT_EQ(
      D().AddComponentCostsToDrives(drives, L"Core", INSTALLSTATE_ABSENT, INSTALLSTATE_LOCAL, feature, false, nullptr),
      0);
  model::DriveCostTable::Drive* c = drives.Find(L"C:\\");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->required, -25 * 4096 - 3);
  EXPECT_EQ(c->available, 1000u);
  EXPECT_TRUE(c->HasEnoughSpace());
  // Handed out once per pass: the same component again adds nothing.
  EXPECT_EQ(
      D().AddComponentCostsToDrives(drives, L"Core", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT, feature, false, nullptr),
      0);
  EXPECT_EQ(c->required, -25 * 4096 - 3);
  D().ResetCostEntryFlags();
  model::DriveCostTable installing;
  EXPECT_EQ(D().AddComponentCostsToDrives(installing, L"Core", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT, feature, false,
                                          nullptr),
            ERROR_DISK_FULL);

  // A drive whose free space Windows can't tell.
  model::DriveCostTable::Drive* unknown = nullptr;
  EXPECT_NE(D().GetDriveEntry(drives, L"Q:\\", &unknown), 0);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->available, ~0ULL);
  EXPECT_EQ(unknown->clusterSize, 4096u);
  unknown->required = 1LL << 50;
  EXPECT_TRUE(unknown->HasEnoughSpace());
}

// Windows Installer's answers for the cost walk, recorded.
struct CostCall {
  DWORD index;
  DWORD buffer;
};
std::vector<CostCall> g_calls;

UINT WINAPI FakeCosts(MSIHANDLE, LPCWSTR, DWORD index, INSTALLSTATE, LPWSTR drive, LPDWORD length, LPINT cost,
                      LPINT temporary) {
  g_calls.push_back({index, *length});
  const wchar_t* names[] = {L"C:", L"C:\\Mounted\\A Rather Long Mount Point"};
  if (index >= 2) return ERROR_NO_MORE_ITEMS;
  const size_t needed = wcslen(names[index]);
  if (*length <= needed) {
    *length = static_cast<DWORD>(needed);
    return ERROR_MORE_DATA;
  }
  wcscpy(drive, names[index]);
  *cost = index == 0 ? 4 : 1;
  *temporary = 2;
  return ERROR_SUCCESS;
}

TEST_F(DiskSpaceTest, InstallerCostsAskTheSameDriveAgainWithMoreRoom) {
  Load("1000");
  D().UseMsiCosting(true);
  g_calls.clear();
  model::DriveCostTable drives;
  EXPECT_EQ(D().AddComponentCostsToDrives(drives, L"Core", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT,
                                          D().GetFeatureTree().GetRoot(), false, FakeCosts),
            ERROR_DISK_FULL);  // 2048 bytes on C:, which has 1000
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(g_calls[1].index, 1u);
  EXPECT_EQ(g_calls[1].buffer, 16u);
  EXPECT_EQ(g_calls[2].index, 1u);         // again, for the same drive
  EXPECT_EQ(g_calls[2].buffer, 2u * 36u);  // twice the length reported
  EXPECT_EQ(g_calls[3].index, 2u);
  ASSERT_EQ(drives.GetDrives().size(), 2u);
  EXPECT_EQ(drives.Find(L"C:\\")->required, 4 * 512);
  EXPECT_EQ(drives.Find(L"C:\\Mounted\\A Rather Long Mount Point\\")->required, 512);
}

}  // namespace
