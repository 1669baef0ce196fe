// One patch of the distribution: a Windows Installer patch package (MSP)
// applied to an installed or just installed part, or a patch delivered as a
// package (patch MSI) installed with a reinstall of all its features.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/config_info.h"
#include "model/services.h"
#include "msi/msi_object.h"

class CPatch {
 public:
  enum Kind { kMajor = 0, kMinor = 1, kSmallUpdate = 2 };

  CPatch();
  virtual ~CPatch();
  CPatch(const CPatch&) = delete;
  CPatch& operator=(const CPatch&) = delete;

  // Fills the patch from its section and its ZQSummaryPatch row; every
  // fault of the distribution's data ends the loading (OperationAborted).
  bool Populate(const MsiSmartPtr<MsiDatabase>& database, model::IDistribution* distribution,
                CConfigInfo::PatchInfo* info);

  // Each decided once and kept.
  bool IsConditionTrue();
  bool IsApplicable();
  // The condition first, then the applicability.
  bool ShouldInstall() { return IsConditionTrue() && IsApplicable(); }

  // The command line Install passes to Windows Installer.
  std::wstring BuildCommandLine() const;
  // Installs the patch; a Windows Installer result code.
  int Install(model::IDistribution* distribution);

  // Claims the member patches; a patch claimed twice gets a conflict text
  // in the report.
  void ResolveCoreParts(model::IDistribution* distribution, std::vector<CStringW>& report);

  model::IDistribution* GetDistribution() const { return m_distribution; }
  CConfigInfo::PatchInfo* GetPatchInfo() const { return m_patchInfo; }
  const std::wstring& GetProductName() const { return m_productName; }
  const std::wstring& GetProductId() const { return m_productId; }
  const std::wstring& GetProductCode() const { return m_productCode; }
  const std::wstring& GetPatchCode() const { return m_patchCode; }
  Kind GetKind() const { return m_kind; }
  const std::wstring& GetPatchVersion() const { return m_patchVersion; }
  const std::wstring& GetBaseProductVersion() const { return m_baseProductVersion; }
  const std::wstring& GetCondition() const { return m_condition; }
  bool IsVisibleInSummary() const { return m_visibleInSummary; }
  CPatch* GetCorePatch() const { return m_corePatch; }
  const std::vector<CPatch*>& GetMemberPatches() const { return m_memberPatches; }
  bool IsMsp() const { return m_isMsp; }
  // Null once core patches are resolved.
  const std::vector<std::wstring>* GetMemberCodes() const { return m_memberCodes.get(); }
  // The licences the licence pages show for this product, in table order.
  std::vector<std::wstring>& GetLicenses() { return m_licenses; }

 private:
  std::vector<std::wstring> m_licenses;
  [[noreturn]] void Abort(const std::wstring& message) const;

  model::IDistribution* m_distribution = nullptr;
  CConfigInfo::PatchInfo* m_patchInfo = nullptr;
  std::wstring m_productName, m_productId, m_productCode, m_patchCode;
  Kind m_kind = kMajor;
  std::wstring m_patchVersion, m_baseProductVersion, m_condition;
  bool m_visibleInSummary = false;
  CPatch* m_corePatch = nullptr;
  std::vector<CPatch*> m_memberPatches;
  bool m_isMsp = false;
  int m_applicable = -1;
  int m_conditionResult = -1;
  std::unique_ptr<std::vector<std::wstring>> m_memberCodes;
};
