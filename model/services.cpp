#include "model/services.h"

#include "model/part.h"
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

CPart* IDistribution::FindPartByUpgradeCode(const wchar_t* upgradeCode, size_t index) const {
  const std::wstring code = upgradeCode ? upgradeCode : L"";
  for (size_t i = 0; i < GetPartCount(); ++i)
    if (CPart* part = GetPart(i); part && part->GetUpgradeCode() == code && index-- == 0) return part;
  return nullptr;
}

}  // namespace model
