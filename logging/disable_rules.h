// Disable rules: the built-in list of the maker's optional services, each
// tied to the Windows Installer property that suppresses it and to a policy
// value in the registry that keeps the choice for later installs.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace OstraToolbox {

// A plain value: copies carry every field. A refused setter or action raises
// the toolbox error -40 and leaves the rule as it was.
class DisableRule {
 public:
  void SetUpgradeCode(const wchar_t* upgradeCode);
  void SetProductName(const wchar_t* productName);
  // Also sets the condition "NOT <name>".
  void SetProperty(const wchar_t* propertyName);
  void SetRegistryValue(HKEY root, const wchar_t* key, const wchar_t* valueName);

  void Action_DisableIncomingDependencies();
  void Action_DisableKVXDependencyInclusion();
  // Enables reading and writing the policy value.
  void Action_DoPropertyToRegistryKeyReadWrite();
  void Action_DisableThisOstraSuiteEULAType(const wchar_t* eulaType);

  // The policy value's text; empty when the key or value can't be read.
  std::wstring ReadRegistryValue() const;
  // Writes the text as the policy value (creating the key), or deletes the
  // value for an empty or null text; false on a registry failure.
  bool WriteRegistryValue(const wchar_t* text) const;
  std::wstring GetPropertyName() const { return m_property; }

  const std::wstring& GetUpgradeCode() const { return m_upgradeCode; }
  const std::wstring& GetCondition() const { return m_condition; }
  const std::vector<std::wstring>& GetSuiteEulaTypes() const { return m_suiteEulaTypes; }
  HKEY GetRegistryRoot() const { return m_registryRoot; }
  const std::wstring& GetRegistryKey() const { return m_registryKey; }
  const std::wstring& GetRegistryValueName() const { return m_registryValueName; }
  const std::wstring& GetProductName() const { return m_productName; }
  bool IsSuiteEulaDisabled() const { return m_suiteEula; }
  bool AreIncomingDependenciesDisabled() const { return m_incomingDependencies; }
  bool IsKvxDependencyInclusionDisabled() const { return m_kvxInclusion; }
  bool IsRegistryReadWriteEnabled() const { return m_registry; }

  // The built-in rules in their fixed order, built on first use.
  static const std::vector<DisableRule>& GetBuiltInRules();
  static void BuildBuiltInRules(std::vector<DisableRule>& rules);

 private:
  void CheckRegistryEnabled() const;

  std::wstring m_upgradeCode;
  std::wstring m_property;
  std::wstring m_condition;
  std::vector<std::wstring> m_suiteEulaTypes;
  HKEY m_registryRoot = nullptr;
  std::wstring m_registryKey;
  std::wstring m_registryValueName;
  std::wstring m_productName;
  bool m_suiteEula = false;
  bool m_incomingDependencies = false;
  bool m_kvxInclusion = false;
  bool m_registry = false;
};

}  // namespace OstraToolbox
