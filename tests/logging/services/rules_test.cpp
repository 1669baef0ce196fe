#include <gtest/gtest.h>

#include <set>
#include <string>

#include "logging/disable_rules.h"
#include "logging/errors.h"
#include "logging/fast_startup.h"
#include "support/machine_test.h"
#include "windows.h"

using namespace OstraToolbox;

namespace {

template <typename Call>
int RaisedCode(Call call) {
  try {
    call();
  } catch (...) {
    return HandleCurrentException();
  }
  return 0;
}

bool SetValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return ok;
}

bool SetDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  return SetValue(key, name, REG_DWORD, &value, sizeof value);
}

// The value's DWORD; -1 when it is missing or of another type.
long long GetDword(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_ANY, &type, &value, &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return -1;
  return value;
}

bool KeyExists(const wchar_t* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

using DisableRulesTest = tests::MachineTest;

TEST_F(DisableRulesTest, TwentyRulesGoFromAPropertyToTheRegistryAndBack) {
  const std::vector<DisableRule>& rules = DisableRule::GetBuiltInRules();
  ASSERT_EQ(rules.size(), 23u);
  EXPECT_EQ(&rules, &DisableRule::GetBuiltInRules());
  // What the merged session would hold: each rule's property after the install.
  std::set<std::wstring> values;
  int withRegistry = 0;
  for (const DisableRule& rule : rules) {
    if (!rule.IsRegistryReadWriteEnabled()) {
      EXPECT_EQ(RaisedCode([&] { rule.ReadRegistryValue(); }), kErrorInternal);
      continue;
    }
    ++withRegistry;
    EXPECT_EQ(rule.GetRegistryRoot(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(rule.GetCondition(), L"NOT " + rule.GetPropertyName());
    std::wstring property = L"1 for " + rule.GetPropertyName();
    ASSERT_TRUE(rule.WriteRegistryValue(property.c_str())) << rule.GetProductName();
    EXPECT_EQ(rule.ReadRegistryValue(), property);
    values.insert(rule.GetRegistryKey() + L"|" + rule.GetRegistryValueName());
  }
  EXPECT_EQ(withRegistry, 20);
  EXPECT_EQ(values.size(), 9u);
  // The copy-forward rows: the 64-bit row keeps the 32-bit row's property,
  // the sending row starts afresh.
  EXPECT_EQ(rules[2].GetPropertyName(), rules[1].GetPropertyName());
  EXPECT_NE(rules[2].GetUpgradeCode(), rules[1].GetUpgradeCode());
  EXPECT_EQ(rules[3].GetUpgradeCode(), L"");
  EXPECT_EQ(rules[3].GetRegistryKey(), rules[1].GetRegistryKey());
  EXPECT_EQ(rules[0].GetSuiteEulaTypes().size(), 6u);
  EXPECT_TRUE(rules[22].AreIncomingDependenciesDisabled());
  EXPECT_EQ(rules[22].GetPropertyName(), rules[14].GetPropertyName());
}

TEST_F(DisableRulesTest, RefusalsAndRegistryEdges) {
  DisableRule rule;
  EXPECT_EQ(RaisedCode([&] { rule.SetProperty(L""); }), kErrorInternal);
  EXPECT_EQ(rule.GetPropertyName(), L"");
  EXPECT_EQ(RaisedCode([&] { rule.SetProductName(nullptr); }), kErrorInternal);
  rule.SetProperty(L"ZQTESTNOINSTALL");
  EXPECT_EQ(rule.GetCondition(), L"NOT ZQTESTNOINSTALL");
  EXPECT_EQ(RaisedCode([&] { rule.SetProperty(nullptr); }), kErrorInternal);
  EXPECT_EQ(rule.GetCondition(), L"NOT ZQTESTNOINSTALL");
  EXPECT_EQ(RaisedCode([&] { rule.Action_DisableIncomingDependencies(); }), kErrorInternal);  // no upgrade code
  EXPECT_FALSE(rule.AreIncomingDependenciesDisabled());

  const wchar_t kKey[] = L"SOFTWARE\\Tervain\\Common\\Services\\Test";
  rule.SetRegistryValue(nullptr, kKey, L"DoNotInstall");
  EXPECT_EQ(RaisedCode([&] { rule.Action_DoPropertyToRegistryKeyReadWrite(); }), kErrorInternal);
  EXPECT_FALSE(rule.IsRegistryReadWriteEnabled());
  EXPECT_EQ(RaisedCode([&] { rule.WriteRegistryValue(L"1"); }), kErrorInternal);

  rule.SetRegistryValue(HKEY_LOCAL_MACHINE, kKey, L"DoNotInstall");
  rule.Action_DoPropertyToRegistryKeyReadWrite();
  EXPECT_EQ(rule.ReadRegistryValue(), L"");  // missing key: empty, no raise
  EXPECT_FALSE(rule.WriteRegistryValue(L""));  // nothing to delete, nothing created
  EXPECT_FALSE(KeyExists(kKey));
  EXPECT_TRUE(rule.WriteRegistryValue(L"1"));  // creates the key
  EXPECT_EQ(rule.ReadRegistryValue(), L"1");
  EXPECT_TRUE(rule.WriteRegistryValue(nullptr));  // deletes the value
  EXPECT_EQ(rule.ReadRegistryValue(), L"");
  EXPECT_FALSE(rule.WriteRegistryValue(L""));
}

constexpr wchar_t kLocalKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";
constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Microsoft\\Windows\\System";

using FastStartupTest = tests::MachineTest;

TEST_F(FastStartupTest, DecisionOverVersionSettingsPolicyAndInterfaceLevel) {
  enum Local { kNone, kOff, kOn, kText };
  struct Case {
    const char* version;
    Local local;
    bool policy;
    bool suppressed;
    bool defaultState;
    bool quiet;     // a user-interface level that answers no page: the default stands
    int userChoice;  // 2: the page was never answered
    bool offered;
    bool disabled;
  } cases[] = {
      {"6.1.7601", kOn, false, false, true, true, 2, false, false},   // Windows 7
      {"6.2.9200", kOn, false, false, true, true, 2, true, true},     // Windows 8
      {"10.0.19045", kOn, true, false, true, true, 2, true, false},   // forced on by policy
      {"10.0.19045", kOff, true, false, true, true, 2, true, false},
      {"10.0.19045", kOn, false, false, true, true, 2, true, true},   // quiet, default on
      {"10.0.19045", kOn, false, false, false, true, 1, true, false},  // quiet, default off
      {"10.0.19045", kOn, false, false, true, false, 2, true, false},  // page skipped
      {"10.0.19045", kOn, false, false, false, false, 1, true, true},  // user chose to switch off
      {"10.0.19045", kOn, false, false, true, false, 0, true, false},  // user chose to leave it
      {"10.0.19045", kOn, false, true, true, true, 2, false, false},   // suppressed by configuration
      {"10.0.19045", kText, false, false, true, true, 2, false, false},  // REG_SZ counts as off
      {"10.0.19045", kNone, false, false, true, true, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " local " << c.local << " policy " << c.policy << " quiet "
                                    << c.quiet << " choice " << c.userChoice);
    SetMachineIni(std::string("[Windows]\nVersion = ") + c.version + "\n");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPolicyKey);
    if (c.local == kNone) {
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, kLocalKey);
    } else if (c.local == kText) {
      ASSERT_TRUE(SetValue(kLocalKey, L"HiberbootEnabled", REG_SZ, L"1", 4));
    } else {
      ASSERT_TRUE(SetDword(kLocalKey, L"HiberbootEnabled", c.local == kOn ? 1 : 0));
    }
    if (c.policy) {
      ASSERT_TRUE(SetDword(kPolicyKey, L"HiberbootEnabled", 1));
    }

    OstraWinFastStartup fastStartup;
    fastStartup.Initialize(true, c.defaultState, c.suppressed);
    if (c.userChoice != 2) fastStartup.SetUserDisabledViaDialog(c.userChoice == 1);
    EXPECT_EQ(fastStartup.ShouldOfferToDisable(), c.offered);
    std::wstring report = fastStartup.DoDisableIfNecessary(c.quiet);
    std::wstring expected = L"OstraWinFastStartup::IsEnabledByLocalSetting returned: " +
                            std::to_wstring(c.local == kOn) +
                            L"\r\nOstraWinFastStartup::IsForceEnabledByGroupPolicy returned: " +
                            std::to_wstring(c.policy) + L"\r\nOstraWinFastStartup::HasUserDisabledViaDialog returned: " +
                            std::to_wstring(c.userChoice) + L"\r\nOstraWinFastStartup::DoDisableIfNecessary returned: " +
                            std::to_wstring(c.disabled) + L"\r\n";
    EXPECT_EQ(report, expected);
    if (c.local == kOn || c.local == kOff) {
      EXPECT_EQ(GetDword(kLocalKey, L"HiberbootEnabled"), c.disabled ? 0 : (c.local == kOn ? 1 : 0));
    }
  }
}

}  // namespace
