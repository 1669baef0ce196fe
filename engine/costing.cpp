// The costing walk of initialisation: the standard actions of the merged
// package's execute sequence up to the install validation, the feature tree
// built at CostInitialize, the properties set before costing, the
// ZQComponentCost table, and the disk costing of a pass.
#include "engine/costing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>

#include "app/installer_app.h"
#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"
#include "registry/distribution_info.h"
#include "toolbox/digest.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"
#include "toolbox/version_number.h"
#include "wininet.h"

namespace engine {

// Prepares the merged session for costing and supplies the distribution's own component costs.
// RunCostingActions sets the properties, then walks the execute sequence in order; LookUpAction
// says for an action whether the session runs it, which CDistribution method goes before or after
// it, and whether the walk ends there. The cost table is read after CostInitialize unless MSI
// costing is on, and its absence switches MSI costing on. Take then gives out an entry once and
// refuses unknown or already taken names until ResetFlags starts another pass.
bool ComponentCostTable::Take(const wchar_t* component, Entry& out) {
  auto found = m_entries.find(component ? component : L"");
  if (found == m_entries.end() || found->second.handedOut) return false;
  found->second.handedOut = true;
  out = found->second;
  return true;
}

// Makes the entries available for another pass without reading the table again; the loaded mark
// and the costs stay as they are.
void ComponentCostTable::ResetFlags() {
  for (auto& [name, entry] : m_entries) entry.handedOut = false;
}

namespace {

// The running setup program's answers.
class AppCostingHost : public ICostingHost {
 public:
  // Keeps a reference, so the application must outlive this host.
  explicit AppCostingHost(CVornInstallerApp& app) : m_app(app) {}
  bool IsDialogDisplayed(int page) const override { return m_app.IsDialogDisplayed(page, false, false); }
  HWND GetTopWindow() const override { return m_app.GetMainWindow(); }
  bool IsCacheFileRequested() const override { return !m_app.m_cmdLine.m_cacheFile.IsEmpty(); }
  void AddCacheFileFeatureInfo(const wchar_t* header, const wchar_t* source, const wchar_t* text) override {
    CCacheFile::Attributes attributes;
    attributes[L"header"] = header;
    attributes[L"source"] = source;
    m_app.AddCacheFileEntry(L"featureInfo", attributes, text);
    m_app.WriteCacheFile();
  }
  int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) override {
    return MessageBoxW(owner, text, caption, type);
  }

 private:
  CVornInstallerApp& m_app;
};

// Programs without the shell: no page, no cache file.
class PlainCostingHost : public ICostingHost {
 public:
  bool IsDialogDisplayed(int) const override { return false; }
  HWND GetTopWindow() const override { return nullptr; }
  bool IsCacheFileRequested() const override { return false; }
  void AddCacheFileFeatureInfo(const wchar_t*, const wchar_t*, const wchar_t*) override {}
  int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) override {
    return MessageBoxW(owner, text, caption, type);
  }
};

}  // namespace

// The first call that finds an application binds the static host to it for the rest of the
// process. A call made before the application exists gets the plain host and does not stop a later
// call from getting the other one.
ICostingHost& DefaultCostingHost() {
  if (CVornInstallerApp* app = CVornInstallerApp::Instance()) {
    static AppCostingHost host(*app);
    return host;
  }
  static PlainCostingHost plain;
  return plain;
}

bool CheckInternetConnection(const ConnectionCheckSettings& settings) {
  // With no address there is nothing to ask, and the answer is no without starting a thread.
  if (settings.url.empty()) return false;
  // The check can hang on a network that drops packets: it runs aside and
  // is given up after the time; the thread finishes on its own.
  struct Shared {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false, connected = false;
    std::wstring url;
  };
  // The thread holds its own reference to this state. After a timeout this function returns while
  // the thread may still be running, and locals captured by reference would be gone by then.
  auto shared = std::make_shared<Shared>();
  shared->url = settings.url;
  std::thread([shared] {
    // The slow call is made before the lock is taken. The waiter must regain the lock to return
    // from wait_for, so holding it here would defeat the time limit.
    const bool connected = InternetCheckConnectionW(shared->url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->connected = connected;
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> guard(shared->lock);
  // The predicate covers a thread that finished before the wait began, as well as wake-ups without
  // a notification.
  shared->done.wait_for(guard, std::chrono::milliseconds(settings.timeoutMs), [&] { return shared->finished; });
  // Still under the lock, so both flags are read as a pair; a check that ran out of time counts as
  // not connected.
  return shared->finished && shared->connected;
}

}  // namespace engine

namespace {

constexpr const char* kSource = "Costing";

// The standard actions' treatment in the costing walk.
struct CostingAction {
  // The defaults suit an action that LookUpAction does not name: the session runs it, nothing is
  // added around it and the walk goes on.
  bool run = true, stopAfter = false;
  void (CDistribution::*before)() = nullptr;
  void (CDistribution::*after)() = nullptr;
};

// Gives the treatment of one action by its exact, case-sensitive name. The walk calls the before
// and after methods whatever the action's condition says, while run just permits the session's
// DoAction.
CostingAction LookUpAction(const std::wstring& action, bool msiCosting) {
  CostingAction row;
  if (action == L"LaunchConditions") {
    // The session's own launch-condition action is replaced by the distribution's evaluation,
    // called as the before step.
    row.run = false;
    row.before = &CDistribution::EvaluateDistributionLaunchConditions;
  } else if (action == L"CostInitialize") {
    row.before = &CDistribution::FeatureTreePopulate;
    row.after = &CDistribution::LoadComponentCostTableIfNeeded;
  } else if (action == L"CostFinalize") {
    row.after = &CDistribution::RefreshFeatureValidStates;
  } else if (action == L"InstallValidate") {
    // The walk ends at this action in either case; it is executed first when the session does the
    // costing itself.
    row.run = msiCosting;
    row.stopAfter = true;
  } else if (action == L"RemoveExistingProducts" || action == L"WiseStartup" || action == L"WiseAltStartup" ||
             action == L"WiseSingleFileCheck" || action == L"WiseUpgradeCheck" || action == L"WiseUpgradeCheckEx") {
    // These actions are passed over during costing, with no step put in their place.
    row.run = false;
  }
  return row;
}

// The maker's own actions whose failures are not shown even in beta runs.
bool IsQuietFailureAction(const std::wstring& action) {
  return action == L"ZQPaths.91D5760B_F9E8_4332_BFB1_38A4CB799A3E" ||
         action == L"SetZQPieSequence.91D5760B_F9E8_4332_BFB1_38A4CB799A3E";
}

void LogException(const wchar_t* function) {
  engine::LogLine(config::kLogError, std::wstring(L"Error: Exception in function ") + function);
}

std::wstring Text(const MfcZarithString& value) { return value.c_str(); }

// "[Settings] <key>" of the configuration; empty without one.
std::wstring SettingsValue(CConfigInfo& configuration, const wchar_t* key) {
  // Keys are compared without regard to case and the first match wins. A missing section, a
  // missing key and an empty value look the same to the caller.
  const OstraToolbox::IniTextSection* section = configuration.FindSection(L"Settings");
  if (section)
    for (const auto& [name, value] : section->GetItems())
      if (_wcsicmp(name.c_str(), key) == 0) return value;
  return L"";
}

}  // namespace

engine::ICostingHost& CDistribution::CostingHost() const {
  return m_costingHost ? *m_costingHost : engine::DefaultCostingHost();
}

// Runs the sequence up to InstallValidate. The properties must be set first, because the
// conditions and actions of the walk may read them. An abort, or an exception from a before or
// after method, leaves at once and skips the closing steps; an MSI error from the condition or the
// action itself is reported and the walk goes on.
void CDistribution::RunCostingActions() {
  SetPreCostingProperties();
  model::IApplication& application = model::Application();
  const bool generating = application.IsSpecFileGenerationMode();
  // The flag as it stands now: CostInitialize may switch MSI costing on, the
  // walk keeps its table.
  const bool msiCosting = m_msiCosting;
  MsiSmartPtr<MsiSession> session = GetMergedSession();
  MsiSmartPtr<MsiView> view =
      GetMergedDatabase()->OpenView(L"SELECT Action, Condition, Sequence FROM InstallExecuteSequence ORDER BY Sequence");
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    // Checked between rows, so an abort takes effect once the action in progress has returned.
    if (IsAborted())
      throw engine::OperationAborted(kSource, __LINE__, L"RunCostingActions", L"Costing aborted.");
    // An action without a sequence number is not scheduled, so neither it nor its extra steps run.
    if (row->GetIntegerOrDefault(3, MSI_NULL_INTEGER) == MSI_NULL_INTEGER) continue;
    const std::wstring action = Text(row->GetStringValue(1));
    const std::wstring condition = Text(row->GetStringValue(2));
    const CostingAction entry = LookUpAction(action, msiCosting);
    // Outside the try block on purpose of flow: an error raised here ends the walk instead of
    // being reported as a failed action.
    if (entry.before) (this->*entry.before)();
    try {
      const int result = session->EvaluateCondition(condition.c_str());
      // 1 means the condition is true and 2 that there is none, so an action with an empty
      // condition runs. 0 is false and 3 is an unreadable condition. Spec-file generation executes
      // no action but still gets the before and after steps.
      if (entry.run && (result == 1 || result == 2) && !generating) {
        engine::ProgressLine((L"Start: Calling action " + action + L".").c_str());
        session->DoAction(action.c_str());
        engine::ProgressLine((L"End: Calling action " + action + L".").c_str());
      }
    } catch (const MsiInstallerError& error) {
      ReportActionError(action, error.GetErrorCode());
    }
    // Reached even when the action was skipped or failed, so the cost table is considered after
    // CostInitialize in a generating run too.
    if (entry.after) (this->*entry.after)();
    if (entry.stopAfter) break;
  }
  // Replaces the 32767 that SetPreCostingProperties put in for the walk with the level the
  // application asks for.
  session->SetProperty(L"INSTALLLEVEL", application.GetInstallLevel());
  // A null file name turns Windows Installer logging off for this process.
  MsiEnableLogW(0, nullptr, 0);
}

// Reports a failed action in up to three places: the program's log in every case, the session's
// log when cost logging is on, and a message box for a beta distribution with a user interface. It
// returns normally, which lets the walk continue.
void CDistribution::ReportActionError(const std::wstring& action, int code) {
  CStringW text;
  text.Format(L"Action %s failed with error code %d.\n\nThe installer will continue normally by clicking the OK "
              L"button, but contact the owner of the action to fix the error.",
              action.c_str(), code);
  engine::LogLine(config::kLogError, text.GetString());
  if (m_application.IsCostLogEnabled()) {
    try {
      // The text goes in as an argument to "%s", so a percent sign in an action's name is not read
      // as a format.
      GetMergedSession()->ProcessMessage(MsiSession::ErrorMessage, L"%s", text.GetString());
    } catch (const MsiInstallerError&) {
      // The session's log is a courtesy; costing goes on.
    }
  }
  if (IsQuietFailureAction(action) || model::Application().GetUILevel() == 0 ||
      !GetConfiguration().m_distribution->isBeta)
    return;
  CostingHost().ShowMessage(nullptr, text, L"Action Error", MB_OK);
}

// Runs after CostFinalize. The try block lies inside the loop so that one feature's failure does
// not keep the following ones from being refreshed.
void CDistribution::RefreshFeatureValidStates() {
  for (CFeature* f = m_featureTree.GetNextFeature(nullptr); f; f = m_featureTree.GetNextFeature(f)) {
    try {
      f->UpdateValidStates();
    } catch (const MsiInstallerError&) {
      // A session that has not costed (a spec-file generation run) can't
      // tell; the feature keeps the states it has.
    }
  }
}

// Publishes to the session what the package's conditions may ask about: earlier installations,
// paths, run mode, installer version and the network. It also stores the built-by values and the
// version code in members, and logs the main facts at the end.
void CDistribution::SetPreCostingProperties() {
  model::IApplication& application = model::Application();
  CConfigInfo& configuration = GetConfiguration();
  CConfigInfo::DistributionInfo& distribution = *configuration.m_distribution;
  MsiSmartPtr<MsiSession> session = GetMergedSession();

  // Installed versions of this distribution: the highest counts, the first
  // of equal ones.
  const ZQDistributionInfo* installed = nullptr;
  ULONGLONG installedVersion = 0;
  bool sameVersion = false;
  const std::wstring guid = m_registration ? m_registration->GetDistributionGUID() : L"";
  const std::wstring version = m_registration ? m_registration->GetDistributionVersion() : L"";
  if (ZQDistributionInfoList* list = ZQDistributionInfoList::Instance()) {
    for (int i = 0; i < list->GetCount(); ++i) {
      const ZQDistributionInfo* record = list->At(i);
      if (!record || _wcsicmp(record->GetDistributionGUID(), guid.c_str()) != 0) continue;
      const ULONGLONG recordVersion = ParseVersionString(record->GetDistributionVersion());
      // The null test lets the first matching record in even if its version parses to 0. Of
      // records 1.0, 2.0 and 2.0, the second is kept.
      if (!installed || recordVersion > installedVersion) {
        installed = record;
        installedVersion = recordVersion;
      }
      // Compares the version texts, not the parsed numbers, and looks at each matching record
      // rather than just the highest one.
      if (_wcsicmp(record->GetDistributionVersion(), version.c_str()) == 0) sameVersion = true;
    }
  }
  session->SetProperty(L"ZQTHISDISTRIBUTIONDETECTED", installed ? L"YES" : L"NO");
  if (installed) {
    session->SetProperty(L"ZQTHISDISTRIBUTIONINSTALLEDVERSION", installed->GetDistributionVersion());
    session->SetProperty(L"ZQTHISDISTRIBUTIONINSTALLEDTITLE", installed->GetTitle());
  }
  session->SetProperty(L"ZQTHISDISTRIBUTIONSAMEVERSIONDETECTED", sameVersion ? L"YES" : L"NO");
  if (application.StartsAtFeatureTree()) session->SetProperty(L"ZQRUNNINGINMAINTENANCEMODE", L"1");
  // 32767 is the highest install level, so during the walk no feature with a valid level is left
  // out for its level. RunCostingActions sets the real level afterwards.
  session->SetProperty(L"INSTALLLEVEL", 32767);
  session->SetProperty(L"ZQOSTRALANGID", static_cast<int>(distribution.chosenLanguage));
  session->SetProperty(L"ZQRUNNINGINMERGED", L"1");
  if (application.GetUILevel() == 0 || application.GetUILevel() == 1)
    session->SetProperty(L"ZQRUNNINGINSILENTMODE", L"1");
  GetProperty(L"ZQKVXBUILTDIST", m_kvxValue);
  GetProperty(L"ZQOEMBUILTDIST", m_oemValue);
  session->SetProperty(L"ZQOSTRADISTTITLE", distribution.title.c_str());
  CStringW root = configuration.m_rootFolder.GetPath();
  // With the separator in place, a file name can be appended to the property directly.
  AddTrailingBackslash(root);
  session->SetProperty(L"ZQOSTRADISTROOT", root);
  session->SetProperty(L"ZQOSTRAINIPATH", configuration.m_iniFile.GetFileName().c_str());
  if (application.IsPathsValidateRequested()) session->SetProperty(L"ZQPATHSVALIDATEDIRTABLE", L"1");

  int major = 0, minor = 0, fix = 0, build = 0;
  const std::wstring fileVersion = OstraToolbox::GetModuleVersionString(nullptr);
  // Parts that the version text lacks keep their zeros.
  swscanf(fileVersion.c_str(), L"%d.%d.%d.%d", &major, &minor, &fix, &build);
  m_installerVersion.Format(L"%d", OstraToolbox::MakeVersionCode(major, minor, fix));
  session->SetProperty(L"ZQOSTRAINSTALLERVERSIONNUMERIC", m_installerVersion);

  engine::ConnectionCheckSettings check;
  const std::wstring url = SettingsValue(configuration, L"ConnectionCheckURL");
  // An absent or empty setting leaves the default address in the structure, and the timeout below
  // is treated alike.
  if (!url.empty()) check.url = url;
  const std::wstring timeout = SettingsValue(configuration, L"ConnectionCheckTimeout");
  // The time is capped at one minute: 90000 becomes 60000, while 8000 stays. Text that does not
  // start with a number gives 0, which means no waiting at all.
  if (!timeout.empty()) check.timeoutMs = static_cast<DWORD>(std::min(wcstoul(timeout.c_str(), nullptr, 10), 60000UL));
  // A check set in m_connectionCheck takes the place of the network call.
  const bool connected = (m_connectionCheck ? m_connectionCheck : engine::CheckInternetConnection)(check);
  session->SetProperty(L"ZQINTERNETCONNECTEDTOMICROSOFT", connected ? L"YES" : L"NO");

  IsRunningInSuite();

  const auto info = [](const std::wstring& text) { engine::LogLine(config::kLogInfo, text); };
  // Without a registration these lines are left out, and the property lines below are still
  // written.
  if (m_registration) {
    info(std::wstring(L"zqdist.id: Version = ") + m_registration->GetDistributionVersion());
    info(std::wstring(L"zqdist.id: Language = ") + m_registration->GetDistributionLanguage());
    info(std::wstring(L"zqdist.id: DistributionGUID = ") + m_registration->GetDistributionGUID());
    info(std::wstring(L"zqdist.id: DistPackageGUID = ") + m_registration->GetDistPackageGUID());
    info(std::wstring(L"zqdist.id: BuiltByKVX = ") + (m_registration->GetBuiltByKVX() ? L"1" : L"0"));
    info(std::wstring(L"zqdist.id: BuiltByOEM = ") + (m_registration->GetBuiltByOEM() ? L"1" : L"0"));
  }
  info(L"ZQ Property: ZQOSTRADISTTITLE = " + distribution.title);
  info(L"ZQ Property: ZQOSTRALANGID = " + std::to_wstring(distribution.chosenLanguage));
  for (const wchar_t* name :
       {L"VersionNT", L"VersionNT64", L"WindowsBuild", L"ServicePackLevel", L"ServicePackLevelMinor", L"VersionMsi",
        L"SystemLanguageID", L"MsiNTProductType", L"RemoteAdminTS", L"Intel", L"AdminUser", L"MsiNetAssemblySupport",
        L"MsiWin32AssemblySupport", L"RedirectedDllSupport", L"Privileged", L"TerminalServer"})
    info(std::wstring(L"MSI Property: ") + name + L" = " + Text(session->GetProperty(name)));
}

// Builds the tree before the session runs CostInitialize, then marks the registered parts that the
// user will be able to see in it. An error is logged and passed on, which ends the costing walk.
void CDistribution::FeatureTreePopulate() {
  try {
    engine::ProgressLine(L"At the beginning of the CDistribution::FeatureTreePopulate.");
    m_featureTree.Populate(GetMergedSession().get());
    const bool treeShown = CostingHost().IsDialogDisplayed(7);
    // Without a registration the loop does not start, and the tree has been built all the same.
    for (int i = 0; m_registration && i < m_registration->GetPartCount(); ++i) {
      // The record hands out its entries read-only; the flag is the entry's own.
      ZQDistPartInfo& entry = const_cast<ZQDistPartInfo&>(m_registration->GetPart(i));
      CPart* part = nullptr;
      try {
        part = FindPartByProductCode(entry.GetKeyName());
      } catch (const engine::ObjectNotFound&) {
        // A registered part that this distribution does not contain keeps its flag as it was.
        continue;
      }
      // Both must hold: the tree page will be shown, and the part has a feature visible in it.
      entry.SetPartOfVisibleProduct(treeShown && part->HasVisibleFeature());
    }
    engine::ProgressLine(L"End: CDistribution::FeatureTreePopulate.");
  } catch (...) {
    LogException(L"CDistribution::FeatureTreePopulate");
    throw;
  }
}

// The walk calls this after CostInitialize; with MSI costing on, the table is not needed.
void CDistribution::LoadComponentCostTableIfNeeded() {
  if (!m_msiCosting) LoadComponentCostTable();
}

void CDistribution::LoadComponentCostTable() {
  engine::ProgressLine(L"Start: CDistribution::ZQComponentCostTable::LoadTable.");
  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  if (database->TableExists(L"ZQComponentCost")) {
    // The rows are read once, and later calls keep the entries together with their handed-out
    // flags.
    if (!m_componentCosts.IsLoaded()) {
      // The join yields just those components that have a row in both tables.
      MsiSmartPtr<MsiView> view = database->OpenView(
          L"SELECT Component.Component, Component.Directory_, ZQComponentCost.FileCostsIn4KB, "
          L"ZQComponentCost.RegCosts, ZQComponentCost.NumFiles FROM Component, ZQComponentCost WHERE "
          L"ZQComponentCost.Component_=Component.Component");
      view->Execute();
      while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
        engine::ComponentCostTable::Entry entry;
        entry.directory = Text(row->GetStringValue(2));
        // An empty cost column counts as 0.
        entry.fileCostsIn4KB = row->GetIntegerOrDefault(3, 0);
        entry.regCosts = row->GetIntegerOrDefault(4, 0);
        entry.numFiles = row->GetIntegerOrDefault(5, 0);
        m_componentCosts.Insert(Text(row->GetStringValue(1)), entry);
      }
      // Marked after the last row, so a read broken off by an exception is tried again. Insert
      // ignores the names that are already there.
      m_componentCosts.SetLoaded();
    }
  } else {
    engine::LogLine(config::kLogInfo, L"ZQComponentCost Table does not exist.  Will run MSI costing instead. ");
    // The walk in progress copied the flag before this change, so InstallValidate is still treated
    // as it was when the walk began.
    UseMsiCosting(true);
  }
  engine::ProgressLine(L"End: CDistribution::ZQComponentCostTable::LoadTable.");
}

// Copies the costs out and uses the entry up for this pass. On false the output arguments are left
// untouched, so the caller must look at the result first.
bool CDistribution::TakeComponentCostEntry(const wchar_t* component, int64_t& fileCostsIn4KB, int& regCosts,
                                           int& numFiles, CStringW& directory) {
  engine::ComponentCostTable::Entry entry;
  if (!m_componentCosts.Take(component, entry)) return false;
  fileCostsIn4KB = entry.fileCostsIn4KB;
  regCosts = entry.regCosts;
  numFiles = entry.numFiles;
  directory = entry.directory.c_str();
  return true;
}
