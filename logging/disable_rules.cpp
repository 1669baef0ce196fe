#include "logging/disable_rules.h"

#include "logging/errors.h"
#include "toolbox/registry_wrappers.h"

namespace OstraToolbox {

namespace {

bool IsEmpty(const wchar_t* text) { return !text || !*text; }

void Refuse(const wchar_t* text) { ReportError(kErrorInternal, L"%s", text); }

// Closes a key on every path.
struct KeyCloser {
  HKEY key = nullptr;
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

}  // namespace

void DisableRule::SetUpgradeCode(const wchar_t* upgradeCode) { m_upgradeCode = upgradeCode ? upgradeCode : L""; }

void DisableRule::SetProductName(const wchar_t* productName) {
  if (IsEmpty(productName)) Refuse(L"DisableRule: Product name shouldn't be empty if you specify it!");
  m_productName = productName;
}

void DisableRule::SetProperty(const wchar_t* propertyName) {
  if (IsEmpty(propertyName)) Refuse(L"DisableRule: Property name can't be empty!");
  std::wstring condition = FormatString(L"NOT %s", propertyName);
  m_property = propertyName;
  m_condition = std::move(condition);
}

void DisableRule::SetRegistryValue(HKEY root, const wchar_t* key, const wchar_t* valueName) {
  m_registryRoot = root;
  m_registryKey = key ? key : L"";
  m_registryValueName = valueName ? valueName : L"";
}

void DisableRule::Action_DisableIncomingDependencies() {
  if (m_upgradeCode.empty() || m_condition.empty())
    Refuse(L"DisableRule: Action_DisableIncomingDependencies is missing data - cannot set rule!");
  m_incomingDependencies = true;
}

void DisableRule::Action_DisableKVXDependencyInclusion() {
  if (m_upgradeCode.empty())
    Refuse(L"DisableRule: Action_DisableKVXDependencyInclusion is missing data - cannot set rule!");
  m_kvxInclusion = true;
}

void DisableRule::Action_DoPropertyToRegistryKeyReadWrite() {
  if (m_property.empty() || !m_registryRoot || m_registryKey.empty() || m_registryValueName.empty())
    Refuse(L"DisableRule: Action_DoPropertyToRegistryKeyReadWrite is missing data - cannot set rule!");
  m_registry = true;
}

void DisableRule::Action_DisableThisOstraSuiteEULAType(const wchar_t* eulaType) {
  if (IsEmpty(eulaType) || m_property.empty() || !m_registryRoot || m_registryKey.empty() ||
      m_registryValueName.empty())
    Refuse(L"DisableRule: Action_DisableThisOstraSuiteEULAType is missing data - cannot set rule!");
  m_suiteEulaTypes.push_back(eulaType);
  m_suiteEula = true;
}

void DisableRule::CheckRegistryEnabled() const {
  if (!m_registry) Refuse(L"DisableRule: Error: Rule not enabled for registry reading/writing!");
}

std::wstring DisableRule::ReadRegistryValue() const {
  CheckRegistryEnabled();
  KeyCloser key;
  std::wstring text;
  if (OstraRegOpenKeyEx(m_registryRoot, m_registryKey.c_str(), KEY_READ, &key.key) != ERROR_SUCCESS) return text;
  if (OstraRegQueryValueEx(key.key, m_registryValueName.c_str(), text) != ERROR_SUCCESS) text.clear();
  return text;
}

bool DisableRule::WriteRegistryValue(const wchar_t* text) const {
  CheckRegistryEnabled();
  KeyCloser key;
  if (!IsEmpty(text)) {
    return OstraRegCreateKeyEx(m_registryRoot, m_registryKey.c_str(), 0, KEY_WRITE, nullptr, &key.key) ==
               ERROR_SUCCESS &&
           OstraRegSetValueEx(key.key, m_registryValueName.c_str(), text) == ERROR_SUCCESS;
  }
  return OstraRegOpenKeyEx(m_registryRoot, m_registryKey.c_str(), KEY_WRITE, &key.key) == ERROR_SUCCESS &&
         OstraRegDeleteValue(key.key, m_registryValueName.c_str()) == ERROR_SUCCESS;
}

const std::vector<DisableRule>& DisableRule::GetBuiltInRules() {
  // Built on first use rather than during static initialisation: building
  // goes through the logging engine, which must not run before the program.
  static const std::vector<DisableRule> rules = [] {
    std::vector<DisableRule> built;
    BuildBuiltInRules(built);
    return built;
  }();
  return rules;
}

void DisableRule::BuildBuiltInRules(std::vector<DisableRule>& rules) {
  const HKEY hklm = HKEY_LOCAL_MACHINE;
  const wchar_t* const services = L"SOFTWARE\\Tervain\\Common\\Services\\";
  auto key = [&](const wchar_t* name) { return std::wstring(services) + name; };
  DisableRule rule;
  auto append = [&](bool reset) {
    rules.push_back(rule);
    if (reset) rule = DisableRule();
  };

  // 1: the web plug-in runtime wrapper.
  rule.SetProductName(L"Tervain Web Plug-in Runtime Wrapper");
  rule.SetProperty(L"ZQWEBPLUGINNOINSTALL");
  rule.SetRegistryValue(hklm, key(L"WebPlugin").c_str(), L"DoNotInstall");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2101}");
  for (const wchar_t* type : {L"Silverlight_4.0.51204.0", L"SilverlightPrivacy_4.0.51204.0", L"Silverlight_5.0",
                              L"SilverlightPrivacy_5.0", L"SilverlightPrivacy_5.1", L"SilverlightPrivacy_201706"})
    rule.Action_DisableThisOstraSuiteEULAType(type);
  rule.Action_DisableIncomingDependencies();
  rule.Action_DisableKVXDependencyInclusion();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(true);

  // 2-4: error reporting, 32-bit, 64-bit and sending.
  rule.SetProductName(L"Tervain Error Reporting (32-bit)");
  rule.SetProperty(L"ZQERRORREPORTINGNOINSTALL");
  rule.SetRegistryValue(hklm, key(L"ErrorReporting").c_str(), L"DoNotInstall");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2102}");
  rule.Action_DisableIncomingDependencies();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(false);
  rule.SetProductName(L"Tervain Error Reporting (64-bit)");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2103}");
  rule.Action_DisableIncomingDependencies();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(true);
  rule.SetProductName(L"Tervain Error Reporting");
  rule.SetProperty(L"ZQERRORREPORTINGNOSEND");
  rule.SetRegistryValue(hklm, key(L"ErrorReporting").c_str(), L"DoNotSend");
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(true);

  // 5: the hardware registration wizard.
  rule.SetProductName(L"Tervain Hardware Registration Wizard");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2105}");
  rule.Action_DisableKVXDependencyInclusion();
  append(true);

  // 6-7: the update service, its key directly under the maker's.
  rule.SetProductName(L"Tervain Update Service Core");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2106}");
  rule.SetProperty(L"ZQUPDATESERVICENOINSTALL");
  rule.SetRegistryValue(hklm, L"SOFTWARE\\Tervain\\UpdateService", L"DoNotInstall");
  rule.Action_DisableIncomingDependencies();
  rule.Action_DisableKVXDependencyInclusion();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(true);
  rule.SetProductName(L"Tervain Update Service");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2107}");
  rule.Action_DisableKVXDependencyInclusion();
  append(true);

  // 8-10: the usage-data programme, 32-bit, 64-bit and sending.
  rule.SetProductName(L"Tervain Usage Data Programme (32-bit)");
  rule.SetProperty(L"ZQUSAGEDATANOINSTALL");
  rule.SetRegistryValue(hklm, key(L"UsageData").c_str(), L"DoNotInstall");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2108}");
  rule.Action_DisableIncomingDependencies();
  rule.Action_DisableKVXDependencyInclusion();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(false);
  rule.SetProductName(L"Tervain Usage Data Programme (64-bit)");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2109}");
  rule.Action_DisableIncomingDependencies();
  rule.Action_DisableKVXDependencyInclusion();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(true);
  rule.SetProductName(L"Tervain Usage Data Programme");
  rule.SetProperty(L"ZQUSAGEDATANOSEND");
  rule.SetRegistryValue(hklm, key(L"UsageData").c_str(), L"DoNotSend");
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(true);

  // 11-13: the data-collection service.
  rule.SetProductName(L"TUVO 32-bit");
  rule.SetProperty(L"ZQTUVONOINSTALL");
  rule.SetRegistryValue(hklm, L"SOFTWARE\\Tervain\\Common\\Services\\TUVO", L"DoNotInstall");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2111}");
  rule.Action_DisableIncomingDependencies();
  rule.Action_DisableKVXDependencyInclusion();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(false);
  rule.SetProductName(L"TUVO 64-bit");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2112}");
  rule.Action_DisableIncomingDependencies();
  rule.Action_DisableKVXDependencyInclusion();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(true);
  rule.SetProductName(L"TUVO");
  rule.SetProperty(L"ZQTUVONOSEND");
  rule.SetRegistryValue(hklm, L"SOFTWARE\\Tervain\\Common\\Services\\TUVO", L"DoNotSendTUVOData");
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(true);

  // 14: the launcher.
  rule.SetProductName(L"Tervain Launcher");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2114}");
  rule.Action_DisableKVXDependencyInclusion();
  append(true);

  // 15-23: the system web server and its components.
  rule.SetProductName(L"Tervain System Web Server");
  rule.SetProperty(L"ZQWEBSERVERNOINSTALL");
  rule.SetRegistryValue(hklm, key(L"WebServer").c_str(), L"DoNotInstall");
  rule.SetUpgradeCode(L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2115}");
  rule.Action_DisableIncomingDependencies();
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  append(false);
  struct Component {
    const wchar_t* name;
    const wchar_t* upgradeCode;
  };
  static const Component components[] = {
      {L"Tervain Web Server Base Core (32-bit)", L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2116}"},
      {L"Tervain Web Server Base Child (64-bit)", L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2117}"},
      {L"Tervain Application Server Core (32-bit)", L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2118}"},
      {L"Tervain Application Server Child (64-bit)", L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2119}"},
      {L"Tervain Development Web Server 2017 Run-Time (32-bit)", L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2120}"},
      {L"Tervain Development Web Server 2017 Run-Time (64-bit)", L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2121}"},
      {L"Tervain Development Web Server 2017 (32-bit)", L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2122}"},
      {L"Tervain Development Web Server 2017 (64-bit)", L"{5D2C8F10-3A41-4E7B-9C01-7B6A0E4F2123}"},
  };
  for (const Component& component : components) {
    rule.SetProductName(component.name);
    rule.SetUpgradeCode(component.upgradeCode);
    rule.Action_DisableIncomingDependencies();
    rule.Action_DoPropertyToRegistryKeyReadWrite();
    append(false);
  }
}

}  // namespace OstraToolbox
