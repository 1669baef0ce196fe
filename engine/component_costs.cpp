// The disk costing of one pass: every component a feature installs counted
// on its drive, then each part's package on the system drive and its cached
// copy on the shared folder's drive. Required space stays signed, so that
// what removed parts free can never wrap into a false shortage.
#include <climits>
#include <string>

#include "engine/distribution.h"
#include "engine/internal.h"
#include "toolbox/path_utils.h"
#include "toolbox/strict_path.h"
#include "toolbox/temp_files.h"

namespace {

constexpr long long kUnknownSpace = -1;

// What the drive table needs of a volume beside its required space.
struct VolumeFacts {
  std::wstring root;  // with a trailing backslash
  long long available = kUnknownSpace;
  DWORD clusterSize = 4096;
};

// The volume holding `path`; false when there is none.
bool ReadVolume(const wchar_t* path, VolumeFacts& facts) {
  CStringW volume;
  if (!path || !*path || !GetVolumePath(path, volume)) return false;
  AddTrailingBackslash(volume);
  facts.root = volume.GetString();
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExW(facts.root.c_str(), &available, nullptr, nullptr))
    facts.available = available.QuadPart > static_cast<ULONGLONG>(LLONG_MAX) ? LLONG_MAX
                                                                            : static_cast<long long>(available.QuadPart);
  DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
  if (GetDiskFreeSpaceW(facts.root.c_str(), &sectors, &bytes, &freeClusters, &clusters) && sectors && bytes)
    facts.clusterSize = sectors * bytes;
  return true;
}

// Installed, advertised, or installed for another user.
bool IsRegistered(int productState) {
  return productState == INSTALLSTATE_DEFAULT || productState == INSTALLSTATE_ADVERTISED ||
         productState == INSTALLSTATE_ABSENT;
}

}  // namespace

int CDistribution::ComputeComponentCosts(model::DriveCostTable& drives) {
  if (model::Application().IsSpecFileGenerationMode()) return 0;
  model::EnumComponentCostsFunction function = nullptr;
  if (HMODULE msi = GetModuleHandleW(L"msi.dll"))
    function = reinterpret_cast<model::EnumComponentCostsFunction>(GetProcAddress(msi, "MsiEnumComponentCostsW"));
  ResetCostEntryFlags();

  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  MsiSmartPtr<MsiView> view =
      database->OpenView(L"SELECT Component, Condition, Attributes FROM Component WHERE ComponentId<>'Temporary Id'");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring component = row->GetStringValue(1).c_str();
    const std::wstring condition = row->GetStringValue(2).c_str();
    int installed = INSTALLSTATE_ABSENT, requested = -1;
    CFeature* feature = nullptr;
    m_featureTree.ComputeFeatureCosts(database, component.c_str(), condition.c_str(), row->GetIntegerOrDefault(3, 0),
                                      installed, requested, &feature, false);
    if (feature)
      AddComponentCostsToDrives(drives, component.c_str(), requested, installed, feature, 0, function);
  }

  VolumeFacts system;
  const bool haveSystem = ReadVolume(GetSystemVolumePath(), system);
  if (haveSystem) drives.Add(system.root.c_str(), 0);  // the system drive is always listed

  CStringW sharedPath;
  GetProperty(L"ZQSHAREDDIR", sharedPath);
  if (sharedPath.IsEmpty()) {
    try {
      OstraToolbox::StrictPath recorded;
      OstraToolbox::GetZQSharedDir(recorded, false);
      sharedPath = recorded.GetPath();
    } catch (...) {
      // No shared folder recorded: no cache copies are counted.
    }
  }
  VolumeFacts shared;
  const bool haveShared = ReadVolume(sharedPath, shared);
  if (haveShared) drives.Add(shared.root.c_str(), 0);

  SmartPtr<MsiInstaller> installer = MsiInstaller::GetInstance();
  for (size_t i = 0; haveSystem && system.clusterSize != 0 && i < m_parts.size(); ++i) {
    CPart& part = *m_parts[i];
    const long long cluster = system.clusterSize;
    const long long bytes = (static_cast<long long>(part.GetMSISize()) - 1) / cluster * cluster + cluster;
    const bool registered = IsRegistered(installer->QueryProductState(part.GetProductCode().c_str()));
    const bool installing = part.IsBeingInstalled() && !registered;
    const bool removing = !installing && part.IsRemovalOnly() && registered;
    if (installing) drives.Add(system.root.c_str(), bytes);
    if (removing) drives.Add(system.root.c_str(), -bytes);
    if (part.NeedsCaching() && haveShared && shared.clusterSize != 0 && (installing || removing)) {
      const long long cache = static_cast<long long>(part.GetCacheSize(shared.clusterSize));
      drives.Add(shared.root.c_str(), installing ? cache : -cache);
    }
  }

  // Short on any drive the components use, or on the system drive.
  for (const auto& drive : drives.GetDrives()) {
    VolumeFacts facts;
    if (drive.required > 0 && ReadVolume(drive.name.c_str(), facts) && facts.available != kUnknownSpace &&
        drive.required > facts.available)
      return ERROR_DISK_FULL;
  }
  return 0;
}
