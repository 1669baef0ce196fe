// The drive table and the disk check: each drive's free space and cluster
// size read once per pass, components' costs added (or, when removed,
// taken away) per drive, and a check that never opens a dialog where no
// one could answer it.
#include <algorithm>
#include <climits>
#include <vector>

#include "engine/distribution.h"
#include "engine/internal.h"
#include "toolbox/app_utils.h"
#include "toolbox/path_utils.h"

namespace {

using Drive = model::DriveCostTable::Drive;
using FreeSpaceEx = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// A drive name longer than this is no answer Windows Installer gives.
constexpr DWORD kMaxDriveBuffer = 32768;

// A cost above LLONG_MAX is held at LLONG_MAX. A plain cast would turn it negative, and adding it
// to a drive's signed total would then lower the requirement instead of raising it.
long long Signed(unsigned long long bytes) {
  return bytes > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(bytes);
}

}  // namespace

// Each root is read once. The entry is inserted and handed out before the disk is queried, so the
// caller gets a usable pointer even when the read fails. The error comes back only from the call
// that made the entry; later calls find it in the table and return 0.
int CDistribution::GetDriveEntry(model::DriveCostTable& table, const wchar_t* root, Drive** entry) {
  if (Drive* known = table.Find(root)) {
    if (entry) *entry = known;
    return 0;
  }
  Drive& made = table.Insert(root);
  if (entry) *entry = &made;
  DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
  const BOOL read = GetDiskFreeSpaceW(root, &sectors, &bytes, &freeClusters, &clusters);
  // The error is taken at once because the module and procedure lookups below may overwrite the
  // thread's last error before it is needed.
  const DWORD readError = read ? 0 : GetLastError();
  // 8 sectors of 512 bytes give a cluster size of 4096. The same 4096 stands in when the read
  // fails or yields zero, so later rounding never works with a cluster of 0 bytes.
  made.clusterSize = read && sectors * bytes != 0 ? sectors * bytes : 4096;
  made.required = 0;
  FreeSpaceEx freeSpaceEx = nullptr;
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
    freeSpaceEx = reinterpret_cast<FreeSpaceEx>(GetProcAddress(kernel, "GetDiskFreeSpaceExW"));
  if (freeSpaceEx) {
    ULARGE_INTEGER available{};
    // This call reports the bytes the current user may use, which a quota can hold below the
    // disk's total. When it exists its answer is final: on failure the entry gets the largest
    // possible value and the error is returned, without falling back to the cluster counts.
    if (freeSpaceEx(root, &available, nullptr, nullptr)) {
      made.available = available.QuadPart;
      return 0;
    }
    made.available = ~0ULL;
    return static_cast<int>(GetLastError());
  }
  if (!read) {
    made.available = ~0ULL;
    return static_cast<int>(readError);
  }
  // The cast comes first so the whole product is computed in 64 bits. 10,000,000 free clusters of
  // 8 sectors at 512 bytes make 40,960,000,000 bytes, far beyond a DWORD.
  made.available = static_cast<unsigned long long>(freeClusters) * sectors * bytes;
  return 0;
}

int CDistribution::AddComponentCostsToDrives(model::DriveCostTable& table, const wchar_t* component, int actionState,
                                             int installedState, CFeature* feature, bool includeTemporary,
                                             model::EnumComponentCostsFunction function) {
  if (!feature) return 0;
  const bool temporary = includeTemporary && feature->GetPart() && feature->GetPart()->HasAction();

  // Every path through this branch returns, so with Windows Installer costing on, the
  // distribution's own cost table further down is never added as well.
  if (m_msiCosting) {
    // Unbound, there is nothing to ask: an error costing remembers.
    if (!function) return ERROR_PROC_NOT_FOUND;
    const MSIHANDLE session = GetMergedSession()->GetHandle();
    std::vector<wchar_t> drive(16);
    bool isShort = false;
    // The index moves on only after a drive has been added; a retry with a larger buffer asks for
    // the same index again.
    for (DWORD index = 0;;) {
      DWORD length = static_cast<DWORD>(drive.size());
      INT cost = 0, temporaryCost = 0;
      const UINT result = function(session, component, index, static_cast<INSTALLSTATE>(actionState), drive.data(),
                                   &length, &cost, &temporaryCost);
      if (result == ERROR_MORE_DATA) {
        // The same drive again, with room for the length reported.
        const DWORD larger = std::max<DWORD>(length * 2, static_cast<DWORD>(drive.size()) + 1);
        if (larger > kMaxDriveBuffer) return ERROR_MORE_DATA;
        drive.assign(larger, L'\0');
        continue;
      }
      if (result == ERROR_NO_MORE_ITEMS) return isShort ? ERROR_DISK_FULL : 0;
      if (result != ERROR_SUCCESS) return static_cast<int>(result);
      CStringW root(drive.data());
      AddTrailingBackslash(root);
      Drive* entry = nullptr;
      // The result can be ignored because the entry is set whether or not the free space could be
      // read.
      GetDriveEntry(table, root, &entry);
      // Windows Installer counts costs in units of 512 bytes: a cost of 2048 is 1,048,576 bytes.
      entry->required += static_cast<long long>(cost) * 512;
      if (temporary) entry->required += static_cast<long long>(temporaryCost) * 512;
      // A shortage is only remembered here, so the remaining drives still get their costs and the
      // table is complete when ERROR_DISK_FULL is returned.
      if (!entry->HasEnoughSpace()) isShort = true;
      ++index;
    }
  }

  // The distribution's own costs: added for a component installed locally,
  // taken away for one removed from the machine.
  const bool adding = actionState == INSTALLSTATE_LOCAL;
  // Space is given back only for a component that is on the machine locally now. A component that
  // is absent and stays absent changes nothing.
  const bool removing = actionState == INSTALLSTATE_ABSENT && installedState == INSTALLSTATE_LOCAL;
  if (!adding && !removing) return 0;
  int64_t fileCosts = 0;
  int regCosts = 0, numFiles = 0;
  CStringW directory;
  if (!TakeComponentCostEntry(component, fileCosts, regCosts, numFiles, directory)) return 0;
  const long long sign = adding ? 1 : -1;
  int result = 0;
  CStringW target, volume;
  if (GetTargetPath(directory, target) && GetVolumePath(target, volume)) {
    AddTrailingBackslash(volume);
    Drive* entry = nullptr;
    GetDriveEntry(table, volume, &entry);
    // Negative table values count as zero. The size is adjusted to this drive's clusters, so the
    // same component can cost a different amount on another volume.
    entry->required += sign * Signed(AdjustCostForClusterSize(
                                  static_cast<unsigned long long>(std::max<int64_t>(fileCosts, 0)), entry->clusterSize,
                                  static_cast<unsigned long long>(std::max(numFiles, 0))));
    // Only an addition reports a shortage; a removal returns 0 even on a drive that is already
    // short.
    if (adding && !entry->HasEnoughSpace()) result = ERROR_DISK_FULL;
  }
  // The registry cost goes to the system volume wherever the files go, and is still counted when
  // the target directory could not be resolved.
  const CStringW system = GetSystemVolumePath();
  if (!system.IsEmpty()) {
    Drive* entry = nullptr;
    GetDriveEntry(table, system, &entry);
    entry->required += sign * regCosts;
    if (adding && !entry->HasEnoughSpace()) result = ERROR_DISK_FULL;
  }
  return result;
}

void CDistribution::AddComponentCostsToDrives(model::DriveCostTable& table, const wchar_t* component,
                                              int requestedState, int installedState, CFeature* feature,
                                              int includeTemporary, model::EnumComponentCostsFunction function) {
  // The comparison yields a bool and so selects the overload above. Passing the int unchanged
  // would make this function call itself without end.
  AddComponentCostsToDrives(table, component, requestedState, installedState, feature, includeTemporary != 0, function);
}

int CDistribution::CheckDiskSpace(engine::IDiskSpacePage* page) {
  model::DriveCostTable table;
  if (page) page->SetWaitCursor(true);
  int result = 0;
  try {
    result = ComputeComponentCosts(table);
  } catch (...) {
    // The wait cursor is taken back before the exception goes on. m_diskCheck then keeps the
    // result of the previous check.
    if (page) page->SetWaitCursor(false);
    throw;
  }
  if (page) page->SetWaitCursor(false);

  int passed = 1;
  if (result == ERROR_DISK_FULL) {
    // Only a page of a run with a user interface can ask whether to go on.
    if (page && model::Application().GetUILevel() != 0) {
      // Any answer except ERROR_DISK_FULL lets the install go on, including the user's choice to
      // continue despite the shortage.
      passed = page->RunDiskUsageDialog() != ERROR_DISK_FULL;
    } else {
      passed = 0;
      for (const Drive& drive : table.GetDrives()) {
        if (drive.HasEnoughSpace()) continue;
        CStringW line;
        line.Format(L"Not enough disk space on %s: %I64d bytes required, %I64u bytes available.", drive.name.c_str(),
                    drive.required, drive.available);
        engine::LogLine(config::kLogError, line.GetString());
      }
      engine::LogLine(config::kLogError, L"Disk space check failed: the selected features do not fit on their drives.");
    }
  }
  m_diskCheck = passed;
  return passed;
}
