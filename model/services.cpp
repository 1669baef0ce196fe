#include "model/services.h"

#include "config/config_info.h"
#include "model/feature_query_cache.h"
#include "model/internal.h"
#include "model/part.h"
#include "model/patch.h"
#include "toolbox/app_errors.h"

namespace model {

namespace {

IApplication* g_application = nullptr;

}  // namespace

IApplication& Application() {
  static DefaultApplication fallback;
  return g_application ? *g_application : fallback;
}

void RegisterApplication(IApplication* application) { g_application = application; }

CPart* IDistribution::FindPartByProductCode(const wchar_t* productCode) const {
  const std::wstring code = productCode ? productCode : L"";
  for (size_t i = 0; i < GetPartCount(); ++i)
    if (CPart* part = GetPart(i); part && part->GetProductCode() == code) return part;
  throw ZQInstallerError::ObjectNotFound(__FILE__, __LINE__, typeid(CPart), L"ProductCode", code.c_str(),
                                         L"%1 object lookup by %2 failed to find object %3");
}

IDistribution::InstallValues IDistribution::GetInstallValues() {
  InstallValues values;
  CConfigInfo& config = GetConfiguration();
  if (config.m_distribution) {
    values.title = config.m_distribution->title;
    values.language = config.m_distribution->chosenLanguage;
  }
  values.rootFolder = config.m_rootFolder.GetPathString();
  if (values.rootFolder.empty() || values.rootFolder.back() != L'\\') values.rootFolder += L'\\';
  return values;
}

CPatch* IDistribution::FindPartByProductIdAndCode(const wchar_t* productId, const wchar_t* productCode) const {
  const std::wstring id = productId ? productId : L"", code = productCode ? productCode : L"";
  CPatch* withoutId = nullptr;
  for (size_t i = 0; i < GetPatchCount(); ++i) {
    CPatch* patch = GetPatch(i);
    if (!patch || patch->GetProductCode() != code) continue;
    if (patch->GetProductId() == id) return patch;
    if (patch->GetProductId().empty() && !withoutId) withoutId = patch;
  }
  if (withoutId) return withoutId;
  throw ZQInstallerError::ObjectNotFound(__FILE__, __LINE__, typeid(CPatch), L"ProductId and ProductCode",
                                         (id + L", " + code).c_str(),
                                         L"%1 object lookup by %2 failed to find object %3");
}

bool IDistribution::FindProductPropertyValue(const CPart& part, bool useCorePart, const wchar_t* prefix,
                                             std::wstring& value) {
  const CPart* subject = useCorePart ? part.GetCorePart() : &part;
  if (!subject) return false;
  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  if (!database->TableExists(L"ZQPropertyProduct")) return false;
  // The ProductCode comes from setup.ini: bound, never pasted.
  MsiSmartPtr<MsiView> view = database->OpenView(L"SELECT `Property_` FROM `ZQPropertyProduct` WHERE `ProductCode`=?");
  view->Execute(Parameter(subject->GetProductCode()));
  const std::wstring wanted = std::wstring(prefix) + L".";
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring name = row->GetStringValue(1).c_str();
    if (name.size() <= wanted.size() || name.compare(0, wanted.size(), wanted) != 0) continue;
    std::wstring found = GetQueryCache().GetProperty(database, name.c_str());
    if (found.empty()) continue;
    value = std::move(found);
    return true;
  }
  return false;
}

CPart* IDistribution::FindPartByUpgradeCode(const wchar_t* upgradeCode, size_t index) const {
  const std::wstring code = upgradeCode ? upgradeCode : L"";
  for (size_t i = 0; i < GetPartCount(); ++i)
    if (CPart* part = GetPart(i); part && part->GetUpgradeCode() == code && index-- == 0) return part;
  return nullptr;
}

}  // namespace model
