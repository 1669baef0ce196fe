/*
 * Answers the model's questions about a distribution from the merged session and database that the
 * configuration holds. Load turns the configuration's package sections into parts. LoadFeatures
 * then builds the feature tree from the session, runs the costing and resolves the subsets against
 * this same object. The suite and KVX answers are read from session properties once and kept.
 * Error reports become text here, so a part that fails can carry its own message.
 */
#include "tools/model/host.h"

#include <cstdio>

#include "logging/output.h"
#include "model/feature_rows.h"
#include "plat/strconv.h"

namespace model {

std::wstring DescribeError(ZQInstallerError::IInstallerError& error) {
  std::wstring text = L"Error " + std::to_wstring(error.GetErrorCode()) + L": " + error.GetDescription();
  // The placeholder text counts as no debug message, so it adds no second line, just as an empty
  // string adds none.
  if (const std::wstring debug = error.GetDebugMessage(); !debug.empty() && debug != L"<No Debug Message>")
    text += L"\n" + debug;
  return text;
}

void PrintLogLine(unsigned level, unsigned, const wchar_t* text) {
  std::wstring line = text ? text : L"";
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  std::printf("log %u: %s\n", level, plat::ToUtf8(line).c_str());
}

std::wstring DescribeToolboxError() {
  const wchar_t *message = nullptr, *detail = nullptr;
  int code = 0;
  std::wstring text = L"Error";
  if (OstraToolbox::GetLastErrorDetails(&message, &detail, nullptr, &code)) {
    text += L" " + std::to_wstring(code) + L": " + (message ? message : L"");
    if (detail && *detail) text += L"\n" + std::wstring(detail);
  }
  // Comes after the copying: text holds its own copy of message and detail by now. Without details
  // the result is the bare word "Error".
  OstraToolbox::ClearReports();
  return text;
}

HostDistribution::HostDistribution(CConfigInfo& configuration) : m_config(configuration), m_tree(this) {
  // Set before registering, so that code reaching the application through Application() finds its
  // distribution in place.
  m_application.distribution = this;
  RegisterApplication(&m_application);
}

HostDistribution::~HostDistribution() {
  // Another host may have registered its application since; only our own registration is
  // withdrawn.
  if (&Application() == &m_application) RegisterApplication(nullptr);
}

bool HostDistribution::IsRunningInSuite() {
  // -1 means not asked yet. A non-empty property value counts as yes, so even "0" gives 1.
  if (m_inSuite < 0)
    m_inSuite = m_config.m_merged->GetSession()->GetProperty(L"ZQRUNNINGINOSTRASUITE").c_str()[0] ? 1 : 0;
  return m_inSuite == 1;
}

void HostDistribution::LoadFeatures() {
  MsiSmartPtr<MsiSession> session = m_config.m_merged->GetSession();
  m_application.installLevel = m_config.m_distribution->defaultInstallLevel;
  m_tree.Populate(session.get());
  // The costing the tree is built for: the valid states need it.
  for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session->DoAction(action);
  m_subsets.Load(GetMergedDatabase(), *this);
  m_subsets.Resolve(*this, m_problems);
}

MsiSmartPtr<MsiDatabase> HostDistribution::GetMergedDatabase() {
  // The session first: it carries the language transform and merged properties.
  m_config.m_merged->GetSession();
  return m_config.m_merged->GetDatabase();
}

CStringW HostDistribution::GetCurrentRootPath() { return m_config.Distribution().GetCurrentRootPath(); }

bool HostDistribution::IsKvxBuilt() {
  if (m_kvxBuilt < 0) m_kvxBuilt = m_config.m_merged->GetSession()->GetProperty(L"ZQKVXBUILTDIST").c_str()[0] ? 1 : 0;
  return m_kvxBuilt == 1;
}

bool HostDistribution::IsFeatureDisplayed(const CFeature& feature, int* display) {
  return IsFeatureDisplayedByRows(GetMergedDatabase(), GetQueryCache(), feature, display);
}

bool HostDistribution::IsFeatureDisabledByKvx(const CFeature& feature) {
  if (!IsKvxBuilt()) return false;
  MsiSmartPtr<MsiSession> session = m_config.m_merged->GetSession();
  return IsFeatureDisabledByKvxRows(GetMergedDatabase(), GetQueryCache(), *session, feature);
}

// Call it once: entries and parts are appended, not replaced. Exceptions other than the two caught
// below leave Load and end it.
void HostDistribution::Load() {
  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  auto populate = [&](CConfigInfo::PartInfo* info, auto fill) {
    Entry entry;
    entry.info = info;
    auto part = std::make_unique<CPart>();
    try {
      if (fill(*part)) {
        // The raw pointer is taken before the move empties the unique_ptr. The entry then owns the
        // part, whose address stays the same when m_entries grows. While a part is being filled,
        // GetPart shows only the parts before it.
        m_parts.push_back(part.get());
        entry.part = std::move(part);
      } else {
        entry.dropped = true;
      }
    } catch (ZQInstallerError::IInstallerError& e) {
      entry.error = DescribeError(e);
    } catch (const OstraToolbox::OstraOutput::PrivateException&) {
      entry.error = DescribeToolboxError();
    }
    m_entries.push_back(std::move(entry));
  };
  for (size_t i = 0; CConfigInfo::PartInfo* info = m_config.GetPartInfo(i); ++i)
    populate(info, [&](CPart& part) { return part.Populate(database, this, info); });
  for (size_t i = 0; CConfigInfo::KwemBaselinePartInfo* info = m_config.GetKwemBaselinePart(i); ++i)
    populate(info, [&](CPart& part) { return part.PopulateKwemBaseProviderPart(database, this, info); });
}

}  // namespace model
