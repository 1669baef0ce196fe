// The distribution's own launch conditions (ZQDistributionLaunchCondition),
// checked in place of Windows Installer's during costing: error rows end the
// load, warning rows warn.
#include <string>

#include "config/page_config.h"
#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"
#include "toolbox/text_conversion.h"

namespace {

// Tests the rows of one table in the merged database against the merged session. Error rows come
// first, and the first one that fails ends loading with an exception, so warnings are reached only
// when no error row failed. Failing warning rows go one by one to ShowLaunchConditionWarning,
// which logs each and then, depending on the UI level and the welcome page's setting, asks the
// user, notes it for the cache file or does nothing more.
constexpr const char* kSource = "LaunchConditions";
constexpr unsigned kLogWarning = 4;
constexpr int kWelcomePage = 1;
constexpr const wchar_t* kMsi45Required = L"[StringMSIEngine45Required]";

std::wstring Text(const MfcZarithString& value) { return value.c_str(); }

}  // namespace

void CDistribution::EvaluateDistributionLaunchConditions() {
  model::IApplication& application = model::Application();
  if (application.IsSpecFileGenerationMode()) return;
  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  if (!database->TableExists(L"ZQDistributionLaunchCondition")) return;

  MsiSmartPtr<MsiView> all = database->OpenView(L"SELECT * FROM ZQDistributionLaunchCondition");
  all->Execute();
  // Judged by the column count alone: a table with just Condition and Description gives 2 and
  // counts as untyped.
  const bool typed = all->GetColumnNames()->GetFieldCount() >= 3;
  // Without a Type column every row is an error row.
  const wchar_t* errorQuery =
      typed ? L"SELECT Condition, Description FROM ZQDistributionLaunchCondition WHERE Type IS NULL OR Type=0 OR "
              L"Type=256"
            : L"SELECT Condition, Description FROM ZQDistributionLaunchCondition";
  MsiSmartPtr<MsiSession> session = GetMergedSession();

  MsiSmartPtr<MsiView> errors = database->OpenView(L"%s", errorQuery);
  errors->Execute();
  while (MsiSmartPtr<MsiRecord> row = errors->Fetch()) {
    const std::wstring condition = Text(row->GetStringValue(1));
    const std::wstring description = Text(row->GetStringValue(2));
    // Only a result of 0 is a failure; every other value lets the row pass.
    if (session->EvaluateCondition(condition.c_str()) != 0) continue;
    CConfigInfo::DistributionInfo& distribution = *GetConfiguration().m_distribution;
    const std::wstring msi45Root = distribution.msiEngine45Root.GetPath();
    // The description is compared as the raw placeholder. Only that exact text, together with a
    // configured engine folder, leads to the message naming the package to install; every other
    // failing row throws with its own description.
    if (description != kMsi45Required || msi45Root.empty())
      throw engine::LaunchConditionFailed(kSource, __LINE__, condition.c_str(), description.c_str(), nullptr);

    std::wstring package;
    OstraToolbox::GetWindowsInstaller45PackageName(package);
    OstraToolbox::StrictPath path(msi45Root.c_str(), 16);
    path.Append(package.c_str(), 16);
    CStringW text;
    text.Format(engine::LoadText(35), path.GetPath());
    if (application.GetUILevel() != 0) {
      CostingHost().ShowMessage(nullptr, text, distribution.title.c_str(), MB_OK);
      engine::LogLine(config::kLogError, text.GetString());
      // 1602 is ERROR_INSTALL_USEREXIT, so after the box the load ends like a user's cancellation.
      // The silent branch below reports a failed condition instead.
      application.AbortLoading(1602);
      throw engine::OperationAborted(kSource, __LINE__, L"", nullptr);
    }
    Abort();
    throw engine::LaunchConditionFailed(kSource, __LINE__, condition.c_str(), text.GetString(), nullptr);
  }

  if (!typed) return;
  // The two queries split the types: null, 0 and 256 are errors, 1 and 257 warnings. A row with
  // another value, such as 2, is in neither and is never evaluated.
  MsiSmartPtr<MsiView> warnings = database->OpenView(
      L"SELECT Condition, Description FROM ZQDistributionLaunchCondition WHERE Type IS NOT NULL AND (Type=1 OR "
      L"Type=257)");
  warnings->Execute();
  while (MsiSmartPtr<MsiRecord> row = warnings->Fetch()) {
    const std::wstring condition = Text(row->GetStringValue(1));
    if (session->EvaluateCondition(condition.c_str()) == 0)
      ShowLaunchConditionWarning(Text(row->GetStringValue(2)).c_str());
  }
}

void CDistribution::ShowLaunchConditionWarning(const wchar_t* text) {
  const std::wstring warning = text ? text : L"";
  // Logged before the UI level is looked at, so a silent run still leaves a trace of the warning.
  engine::LogLine(kLogWarning, L"WARNING! " + warning);
  model::IApplication& application = model::Application();
  if (application.GetUILevel() == 0) return;

  // Stays false when the welcome page is missing or is of another type, so warnings are shown
  // unless that page turns them off.
  bool disabled = false;
  CConfigInfo::DialogInfo* info = nullptr;
  if (GetConfiguration().GetDialogInfo(kWelcomePage, info))
    if (auto* welcome = dynamic_cast<CConfigInfo::WelcomeDialogInfo*>(info))
      disabled = welcome->launchWarningsDisabled;
  engine::ICostingHost& host = CostingHost();
  const CStringW header = engine::LoadText(192);
  if (!disabled) {
    // Any answer but IDOK, including a closed box, cancels the load, and later warning rows are
    // not reached.
    if (host.ShowMessage(host.GetTopWindow(), warning.c_str(), header, MB_ICONEXCLAMATION | MB_OKCANCEL) != IDOK) {
      application.AbortLoading(1602);
      throw engine::OperationAborted(kSource, __LINE__, L"User canceled after launch condition warning",
                                     L"Initialization aborted.");
    }
    return;
  }
  if (host.IsCacheFileRequested())
    host.AddCacheFileFeatureInfo(header, L"ZQDistributionLaunchCondition", warning.c_str());
}
