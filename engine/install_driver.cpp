// The install driver: the fixed order of one installation, the part and
// patch loops with their media changes and the user's answers to failures,
// and the bookkeeping before and after.
#include "engine/install_driver.h"

#include <cwchar>
#include <functional>

#include "engine/distribution.h"
#include "engine/internal.h"
#include "logging/disable_rules.h"
#include "registry/cache_info.h"
#include "registry/distribution_info.h"
#include "toolbox/os_services.h"

namespace engine {

int GetResultCodeRank(int code) {
  static const int kRanked[] = {0, 3010, 1641, 1602};
  for (int rank = 0; rank < 4; ++rank)
    if (kRanked[rank] == code) return rank;
  return 4;
}

int MergeResultCode(int* accumulated, int code) {
  const int rank = GetResultCodeRank(code);
  if (rank > GetResultCodeRank(*accumulated)) *accumulated = code;
  return rank;
}

MsiUiLevelGuard::MsiUiLevelGuard(int mode, const InstallUiContext* context) {
  INSTALLUILEVEL level;
  switch (mode) {
    case 0:
      level = INSTALLUILEVEL_NONE;
      break;
    case 1:
      level = INSTALLUILEVEL_BASIC;
      m_window = context && context->page ? context->page->GetWindow() : nullptr;
      break;
    case 2:
      level = INSTALLUILEVEL_NONE;
      break;
    default:
      return;
  }
  m_active = true;
  m_previousLevel = MsiSetInternalUI(level, &m_window);
  if (mode == 2 && context) {
    m_previousHandler = MsiSetExternalUIW(context->handler, context->messageFilter, context->handlerContext);
    m_externalSet = true;
  }
}

void MsiUiLevelGuard::Restore() {
  if (!m_active) return;
  m_active = false;
  if (m_externalSet) MsiSetExternalUIW(m_previousHandler, 0, nullptr);
  MsiSetInternalUI(m_previousLevel, &m_window);
}

}  // namespace engine

namespace {

bool IsRestartCode(int code) { return code == 3010 || code == 1641; }

// What the loops do with an item's result: whether it is kept (merged) and
// whether the loop moves on to the next item (not after a retry).
struct ItemOutcome {
  bool keep = true;
  bool advance = true;
};

ItemOutcome HandleItemResult(CDistribution& distribution, int result, const std::wstring& name, bool exitCodeResult,
                             HWND window, bool& abort) {
  ItemOutcome outcome;
  if (result == 0) return outcome;
  if (IsRestartCode(result)) {
    distribution.InstallHost().SetRebootNeeded();
    return outcome;
  }
  if (result == 1602) {
    // Without a window there is no one to ask: stop as the progress page
    // always does, rather than installing the same item again.
    const bool stop =
        !window || SendMessageW(window, engine::kUserExitMessage, 0, reinterpret_cast<LPARAM>(name.c_str())) != 0;
    if (stop) {
      abort = true;
      distribution.GetCustomExecuteList().clear();
    }
    return outcome;
  }
  if (!window) return outcome;
  std::wstring copy = name;
  engine::InstallFailureInfo info{copy.data(), exitCodeResult};
  const LRESULT answer =
      SendMessageW(window, engine::kInstallFailedMessage, static_cast<WPARAM>(result), reinterpret_cast<LPARAM>(&info));
  if (answer == engine::kAnswerOk || answer == engine::kAnswerYes) return outcome;
  if (answer == engine::kAnswerRetry) {
    outcome.keep = false;
    outcome.advance = false;
    return outcome;
  }
  abort = true;
  return outcome;
}

// Runs the end of the install also when an error leaves the driver; the
// error itself goes on to the caller.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> action) : m_action(std::move(action)) {}
  ~ScopeExit() {
    if (!m_action) return;
    try {
      m_action();
    } catch (...) {
    }
  }
  void Release() { m_action = nullptr; }

 private:
  std::function<void()> m_action;
};

std::wstring FormatCode(int code) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%d", code);
  return text;
}

}  // namespace

int CDistribution::Install(engine::IInstallPage* page, INSTALLUI_HANDLERW handler, DWORD messageFilter,
                           void* handlerContext) {
  m_progressPage = page;
  engine::InstallUiContext context{handler, messageFilter, handlerContext, page};
  return DoInstall(2, &context);
}

int CDistribution::Install(engine::IInstallPage* page) {
  m_progressPage = page;
  engine::InstallUiContext context{nullptr, 0, nullptr, page};
  return DoInstall(1, &context);
}

int CDistribution::Install() {
  engine::InstallUiContext context;
  return DoInstall(0, &context);
}

int CDistribution::DoInstall(int mode, engine::InstallUiContext* context) {
  const HWND window = context && context->page ? context->page->GetWindow() : nullptr;
  std::vector<CPart*> list;
  int result = 0;

  DefineKVXKWEMImportProperties();
  if (m_installHost->IsRebootNeeded()) engine::MergeResultCode(&result, 3010);
  if (mode == 2 && m_diskCheck == 0 && CheckDiskSpace(nullptr) == 0) return 1603;

  // The end runs also when an error leaves the driver: the import is
  // cleaned up and the logs get a return code (a fatal one then).
  auto finish = [this](int code) {
    PreprocessKVXKWEMImport();
    const std::wstring text = FormatCode(code);
    m_installHost->SetInstallReturnCode(text.c_str());
    m_installHost->SetDetailedLogEndTime(OstraToolbox::GetCurrentTimeString());
  };
  ScopeExit onError([&finish] { finish(1603); });

  // Certificate: a package that includes one installs it, and its
  // publisher is trusted from then on.
  CStringW includedName, installName, included, install;
  GetCertificateString(kCertIncludedProperty, includedName);
  GetCertificateString(kCertInstallProperty, installName);
  if (!includedName.IsEmpty()) GetProperty(includedName, included);
  if (!installName.IsEmpty()) GetProperty(installName, install);
  if (!installName.IsEmpty() && EvaluateCondition(L"VersionNT >= 502") != 0 && !included.IsEmpty() &&
      install.IsEmpty()) {
    SetProperty(installName, L"1");
    install = L"1";
  }
  CStringW trust;
  AccessAlwaysTrustSetting(true, trust);
  if (install == L"1" && trust.IsEmpty()) {
    CStringW one = L"1";
    AccessAlwaysTrustSetting(false, one);
    engine::LogLine(config::kLogInfo, L"The publisher's certificate is trusted from now on (AlwaysTrust).");
  }

  const int uiLevel = model::Application().GetUILevel();
  const bool quiet = uiLevel == 0 || uiLevel == 1 || uiLevel == 32;
  engine::LogLine(config::kLogInfo, m_fastStartup.DoDisableIfNecessary(quiet));

  for (const OstraToolbox::DisableRule& rule : OstraToolbox::DisableRule::GetBuiltInRules()) {
    if (!rule.IsRegistryReadWriteEnabled()) continue;
    CStringW value;
    GetProperty(rule.GetPropertyName().c_str(), value);
    if (!value.IsEmpty()) rule.WriteRegistryValue(value);
  }

  PreparePartsForInstall(list);
  PopulateCustomExecuteList();

  CConfigInfo& configuration = GetConfiguration();
  if (configuration.m_linkedDistributions && configuration.m_linkedDistributions->GetCount() > 0) {
    for (const std::wstring& name : configuration.m_linkedDistributions->GetProperties()) {
      CStringW value;
      GetProperty(name.c_str(), value);
      m_linkedProperties.emplace(name.c_str(), value);
    }
  }

  // Registered before any part installs, so that a run that ends half way
  // can still be repaired or removed; a later run purges a stale record.
  if (IsKvxBuilt()) m_registration->SetBuiltByKVX(true);
  if (IsOemBuilt()) m_registration->SetBuiltByOEM(true);
  m_registration->WriteToRegistry();

  const DWORD registerFlags = m_installHost->GetRegisterDistributionFlags();
  if (registerFlags & 1) {
    // Removing the copy later deletes only folders inside the product-cache
    // root (ZQDistCacheInfo::DeleteFolder), never the folder itself when it
    // lies elsewhere.
    const std::wstring root = configuration.m_distribution->GetDistributionRoot(nullptr);
    ZQDistCacheInfo record(configuration.m_distribution->packageGuid.c_str(), root.c_str(), (registerFlags & 2) ? 1 : 0);
    ZQDistCacheInfoList::Instance()->Add(record);
  }

  model::SortInInstallOrder(list);
  if (!m_application.GetLogFileName().IsEmpty()) {
    engine::LogLine(config::kLogInfo, L"\nLogging final part install order:");
    for (CPart* part : list) {
      const CConfigInfo::PartInfo* info = part->GetPartInfo();
      engine::LogLine(config::kLogInfo, L"Vol: " + std::to_wstring(info ? info->GetVolume() : 1) +
                                            L" Path: " + (info ? info->GetPath() : std::wstring()));
    }
  }

  OstraToolbox::StrictPath cacheRoot;
  if (GetProductCacheRootDir(cacheRoot) < 0) {
    engine::LogLine(config::kLogError, L"Couldn't get the product caching root dir");
    cacheRoot = OstraToolbox::StrictPath();
  }
  engine::LogLine(config::kLogInfo, std::wstring(L"The Zeqi product caching root dir is: ") + cacheRoot.GetPath());

  if (configuration.m_merged) configuration.m_merged->CloseSession();
  UpdateSystemWideLoggingWithFeatures();

  const CStringW logFile = m_application.GetLogFileName();
  if (!logFile.IsEmpty())
    MsiEnableLogW(m_application.GetMsiLogMode(), logFile, m_application.GetLogFileOptions() | 1);
  else
    MsiEnableLogW(0, nullptr, 0);

  CustomExecute(0, context ? context->page : nullptr);

  m_itemIndex = 1;
  bool abort = false;
  m_currentVolume = 1;
  size_t index = 0;
  while (index < list.size() && !abort) {
    CPart* part = list[index];
    const CConfigInfo::PartInfo* info = part->GetPartInfo();
    const unsigned volume = static_cast<unsigned>(info ? info->GetVolume() : 1);
    int code = 0;
    if (volume != m_currentVolume) {
      code = ChangeVolume(volume, &abort, window);
      engine::MergeResultCode(&result, code);
      if (code == 1603) break;
    }
    bool exitCodeResult = false;
    if (code == 0) {
      RunZqPie(true, part);
      m_currentPart = part;
      engine::MsiUiLevelGuard guard(mode, context);
      code = part->Install(this, exitCodeResult);
      guard.Restore();
      if (code == 0) part->CacheFiles(cacheRoot.GetPath());
    }
    if (IsRestartCode(code))
      part->CacheFiles(cacheRoot.GetPath());
    else if (code != 0)
      RemoveCustomExecutesOfPart(part->GetProductCode().c_str());
    const ItemOutcome outcome = HandleItemResult(*this, code, part->GetProductName(), exitCodeResult, window, abort);
    if (outcome.keep) engine::MergeResultCode(&result, code);
    if (!abort) RunZqPie(false, part);
    if (outcome.advance) {
      ++index;
      ++m_itemIndex;
    }
  }
  m_currentPart = nullptr;

  engine::MergeResultCode(&result, InstallPatches(&abort, mode, context));

  if (!m_installHost->CheckVersionKeyLengths()) {
    engine::MergeResultCode(&result, 1223);
  } else {
    // A silent run installs its linked distributions too (as silent
    // children); runs that are themselves linked never do.
    if (!abort && (uiLevel == 4 || uiLevel == 0)) {
      const int linked = InstallLinkedDistributions(mode, context);
      if (IsRestartCode(linked)) m_installHost->SetRebootNeeded();
      if (linked != 1602) engine::MergeResultCode(&result, linked);
    }
    if (!abort) PurgeStaleRegistrations();
  }

  onError.Release();
  finish(result);
  return result;
}

int CDistribution::InstallPatches(bool* abort, int mode, engine::InstallUiContext* context) {
  const HWND window = context && context->page ? context->page->GetWindow() : nullptr;
  int result = 0;
  m_itemIndex = 1;
  size_t counter = 0;
  while (counter < m_patches.size() && !*abort) {
    CPatch* patch = m_patches[counter].get();
    m_currentPatch = patch;
    if (!patch->ShouldInstall()) {
      ++counter;
      continue;
    }
    const CConfigInfo::PatchInfo* info = patch->GetPatchInfo();
    const unsigned volume = static_cast<unsigned>(info ? info->volume : 1);
    int code = 0;
    if (volume != m_currentVolume) {
      code = ChangeVolume(volume, abort, window);
      engine::MergeResultCode(&result, code);
    }
    // A patch whose volume was not found is not attempted: its result is
    // the volume change's.
    if (code == 0) {
      engine::MsiUiLevelGuard guard(mode, context);
      code = patch->Install(this);
    }
    const ItemOutcome outcome = HandleItemResult(*this, code, patch->GetProductName(), false, window, *abort);
    if (outcome.keep) engine::MergeResultCode(&result, code);
    if (outcome.advance) {
      ++counter;
      ++m_itemIndex;
    }
  }
  m_currentPatch = nullptr;
  return result;
}
