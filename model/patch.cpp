// A patch: its population, applicability and installation.
#include "model/patch.h"

#include "model/feature_query_cache.h"
#include "model/install_internal.h"
#include "model/internal.h"
#include "model/part.h"
#include "toolbox/app_errors.h"
#include "toolbox/version_number.h"

using namespace ZQInstallerError;
using model::Parameters;

namespace {

// Reads one patch from its setup.ini section and its ZQSummaryPatch row, decides whether it
// applies to this machine, and hands it to Windows Installer. Populate has to run first: it stores
// the distribution and section pointers that the later methods dereference, and sets the kind and
// the MSP flag that shape the command line. The condition and the applicability are each worked
// out on the first call and then kept. Install does not consult either decision, so its caller has
// to ask before calling it.
bool EqualsNoCase(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

}  // namespace

CPatch::CPatch() = default;
CPatch::~CPatch() = default;

// Ends in a throw on every path, after the user has seen the message and the application has been
// told to stop loading. Populate relies on this: it goes on after its checks without testing for
// failure again.
void CPatch::Abort(const std::wstring& message) const {
  model::ShowMessage(message, L"Distribution Error", MB_OK);
  model::Application().AbortLoading(ERROR_INSTALL_USEREXIT);
  throw OperationAborted(__FILE__, __LINE__, L"CPatch::Populate", message.c_str());
}

// Keeps both pointers without owning them, so the distribution and the section must outlive the
// patch. The only normal return is true; bad data leaves through Abort, with the members set up to
// that point still filled.
bool CPatch::Populate(const MsiSmartPtr<MsiDatabase>& database, model::IDistribution* distribution,
                      CConfigInfo::PatchInfo* info) {
  m_distribution = distribution;
  m_patchInfo = info;
  m_productId = info->productId;
  m_productCode = info->productCode;
  m_patchCode = info->patchCode;

  // Case is ignored, so "MAJOR" is accepted as major. An empty or unknown type is refused rather
  // than given a default kind.
  if (EqualsNoCase(info->type, L"major")) {
    m_kind = kMajor;
  } else if (EqualsNoCase(info->type, L"minor")) {
    m_kind = kMinor;
  } else if (EqualsNoCase(info->type, L"smallUpdate")) {
    m_kind = kSmallUpdate;
  } else {
    CStringW message;
    message.Format(
        L"Initialization aborted. Patch section [%s] in setup.ini file contains an invalid Type value (=%s).",
        info->name.c_str(), info->type.c_str());
    Abort(message.GetString());
  }

  // ProductId and ProductCode come from setup.ini: bound, never pasted.
  FeatureQueryCache& cache = distribution->GetQueryCache();
  // The table exists in two layouts, and this flag picks the matching query both here and for the
  // member list below. The bound values must follow the order of the question marks: ProductId
  // first, then ProductCode.
  const bool byProductId = cache.IsSummaryPatchKeyedByProductId(database);
  MsiSmartPtr<MsiRecord> row;
  if (database->TableExists(L"ZQSummaryPatch")) {
    MsiSmartPtr<MsiView> view = database->OpenView(
        byProductId ? L"SELECT ProductName, CoreProductCode, PatchVersion, BaseProductVersion, Condition, "
                      L"VisibleInSummary FROM ZQSummaryPatch WHERE ProductId = ? AND ProductCode = ?"
                    : L"SELECT ProductName, CoreProductCode, PatchVersion, BaseProductVersion, Condition, "
                      L"VisibleInSummary FROM ZQSummaryPatch WHERE ProductCode = ?");
    view->Execute(byProductId ? Parameters({m_productId, m_productCode}) : Parameters({m_productCode}));
    row = view->Fetch();
  }
  // A missing table and a row that was not found both leave the record null, so they end in the
  // same message.
  if (!row) {
    CStringW message;
    message.Format(
        L"Initialization aborted. Patch section [%s] in setup.ini file contains an invalid ProductId key value "
        L"(=%s) or invalid ProductCode key value (=%s).",
        info->name.c_str(), m_productId.c_str(), m_productCode.c_str());
    Abort(message.GetString());
  }
  // Columns count from 1 in the order of the SELECT list; a change to that list has to be made in
  // both query texts and here.
  m_productName = row->GetStringValue(1).c_str();
  const std::wstring coreProductCode = row->GetStringValue(2).c_str();
  m_patchVersion = row->GetStringValue(3).c_str();
  m_baseProductVersion = row->GetStringValue(4).c_str();
  m_condition = row->GetStringValue(5).c_str();
  // Only the exact text "0" hides the patch; an empty value leaves it visible.
  m_visibleInSummary = std::wstring(row->GetStringValue(6).c_str()) != L"0";
  row = MsiSmartPtr<MsiRecord>();
  model::ProgressLine(L"Entering", L"CPatch::Populate", m_productName);

  // A patch whose own code is also its core code leads a group and collects the codes of the
  // group. Its own row matches the query too, so its own code is in the list. For other patches
  // the list stays null.
  if (!m_productCode.empty() && m_productCode == coreProductCode) {
    MsiSmartPtr<MsiView> members =
        database->OpenView(byProductId ? L"SELECT ProductCode FROM ZQSummaryPatch WHERE ProductId = ?"
                                       : L"SELECT ProductCode FROM ZQSummaryPatch WHERE CoreProductCode = ?");
    members->Execute(model::Parameter(byProductId ? m_productId : m_productCode));
    m_memberCodes = std::make_unique<std::vector<std::wstring>>();
    while (MsiSmartPtr<MsiRecord> member = members->Fetch())
      m_memberCodes->emplace_back(member->GetStringValue(1).c_str());
  }

  // The type of package follows from the text after the last dot, whatever its case. "fix.MSP" is
  // an MSP; "a.b\fix" yields "b\fix" and is not, nor is a path without a dot.
  const size_t dot = info->path.rfind(L'.');
  m_isMsp = dot != std::wstring::npos && EqualsNoCase(info->path.substr(dot + 1), L"msp");
  CStringW message;
  if (m_isMsp && m_patchCode.empty())
    message.Format(
        L"Initialization aborted. Patch section [%s] in setup.ini file specifies an MSP but does not contain a "
        L"PatchCode item.",
        info->name.c_str());
  else if (!m_isMsp && !m_patchCode.empty())
    message.Format(
        L"Initialization aborted. Patch section [%s] in setup.ini file specifies an MSI but also contains a "
        L"PatchCode item, which should only be set for MSPs.",
        info->name.c_str());
  // The two checks exclude each other, so at most one message was formatted; an empty one means
  // that package type and PatchCode agree.
  if (!message.IsEmpty()) Abort(message.GetString());
  model::ProgressLine(L"Exiting", L"CPatch::Populate", m_productName);
  return true;
}

bool CPatch::IsConditionTrue() {
  // A negative value means not yet evaluated; later calls return the stored 0 or 1 without asking
  // the session again.
  if (m_conditionResult < 0) {
    m_conditionResult = 1;
    if (!m_condition.empty()) {
      try {
        MsiSmartPtr<MsiSession> session = m_distribution->GetConfiguration().m_merged->GetSession();
        const int result = session->EvaluateCondition(m_condition.c_str());
        // MSICONDITION_NONE, the result for an expression with no content, counts as true, just
        // like an empty condition string. False and error results become 0.
        m_conditionResult = result == MSICONDITION_TRUE || result == MSICONDITION_NONE ? 1 : 0;
      } catch (const MsiInstallerError&) {
        m_conditionResult = 0;  // a condition that cannot be evaluated is false
      }
    }
  }
  return m_conditionResult == 1;
}

// Decides in order: a patch already known to Windows Installer is out, then a part of this
// distribution with the same product code is judged, and last the product installed on the
// machine.
bool CPatch::IsApplicable() {
  if (m_applicable >= 0) return m_applicable == 1;
  auto decide = [this](bool applicable) {
    m_applicable = applicable ? 1 : 0;
    return applicable;
  };
  if (!m_patchCode.empty()) {
    wchar_t none[1] = {0};
    DWORD chars = 0;
    // The empty buffer only probes for the property. ERROR_MORE_DATA means that a value exists but
    // does not fit, which is as good as success here; other results let the decision go on.
    const UINT r = MsiGetPatchInfoW(m_patchCode.c_str(), L"LocalPackage", none, &chars);
    if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) return decide(false);  // already installed
  }
  const OstraToolbox::VersionNumber base(m_baseProductVersion.c_str());
  CPart* target = nullptr;
  for (size_t i = 0; i < m_distribution->GetPartCount() && !target; ++i)
    if (CPart* part = m_distribution->GetPart(i); part && part->GetProductCode() == m_productCode) target = part;
  // A part being installed is judged by the version it will bring, not by the one on the machine.
  // With base version 2.0, a part at 2.1 qualifies and one at 1.9 does not. A part neither removed
  // nor installed in this run falls through to the installed product.
  if (target) {
    const bool atBase = OstraToolbox::VersionNumber(target->GetProductVersion().c_str()).Compare(base) >= 0;
    if (target->IsRemovalOnly()) return decide(false);
    if (target->IsBeingInstalled()) return decide(atBase);
  }
  const std::wstring installed = model::ProductInfoText(m_productCode.c_str(), L"VersionString");
  return decide(!installed.empty() && OstraToolbox::VersionNumber(installed.c_str()).Compare(base) >= 0);
}

std::wstring CPatch::BuildCommandLine() const {
  std::wstring command;
  // Minor and small updates reinstall existing features, while a major one gets no REINSTALL. The
  // extra "v" for a package makes Windows Installer run from the source and cache the new package
  // again. Each piece ends with a space so that the next can follow.
  if (m_kind != kMajor)
    command = m_isMsp ? L"REINSTALL=ALL REINSTALLMODE=omus " : L"REINSTALL=ALL REINSTALLMODE=vomus ";
  command += L"REBOOT=Suppress ";
  if (m_isMsp) return command;
  std::wstring transforms;
  CConfigInfo& config = m_distribution->GetConfiguration();
  const LANGID language = config.m_distribution ? config.m_distribution->chosenLanguage : 0;
  // The language transform comes first and the standard ones after it, as Windows Installer
  // applies them in the order listed. With "de.mst" and "std.mst" the value before quoting is
  // "de.mst;std.mst"; the semicolon is added only when both are present.
  if (std::wstring file; m_patchInfo->GetLangTransform(language, file))
    transforms = model::BehindCurrentRoot(*m_distribution, file);
  if (config.m_distribution && !config.m_distribution->standardTransforms.empty()) {
    if (!transforms.empty()) transforms += L';';
    transforms += config.m_distribution->standardTransforms;
  }
  if (!transforms.empty()) command += L"TRANSFORMS=" + model::QuotedValue(transforms) + L" ";
  return command;
}

int CPatch::Install(model::IDistribution* distribution) {
  // Files are checked before Windows Installer starts. The failure code shares the int result with
  // the installer's own codes, so callers treat it like any other error.
  if (std::wstring missing; !m_patchInfo->VerifyFilesExist(missing)) {
    model::ReportMissingFiles(*distribution, missing);
    return ERROR_FILE_NOT_FOUND;
  }
  const std::wstring command = BuildCommandLine();
  const std::wstring path = m_patchInfo->GetFullPath();
  if (m_isMsp) return static_cast<int>(MsiApplyPatchW(path.c_str(), nullptr, INSTALLTYPE_DEFAULT, command.c_str()));
  return static_cast<int>(MsiInstallProductW(path.c_str(), command.c_str()));
}
