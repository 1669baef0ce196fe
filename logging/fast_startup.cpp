#include "logging/fast_startup.h"

#include "logging/errors.h"
#include "toolbox/os_services.h"
#include "toolbox/registry_wrappers.h"
#include "windows.h"

namespace OstraToolbox {

namespace {

constexpr wchar_t kLocalKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";
constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Microsoft\\Windows\\System";
constexpr wchar_t kValueName[] = L"HiberbootEnabled";

bool IsHiberbootEnabled(const wchar_t* key) {
  HKEY handle = nullptr;
  if (OstraRegOpenKeyEx(HKEY_LOCAL_MACHINE, key, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD value = 0;
  bool enabled = OstraRegQueryValueEx(handle, kValueName, &value) == ERROR_SUCCESS && value == 1;
  RegCloseKey(handle);
  return enabled;
}

}  // namespace

void OstraWinFastStartup::Initialize(bool pageEnabled, bool defaultState, bool suppressed) {
  m_pageEnabled = pageEnabled;
  m_defaultState = defaultState;
  m_suppressed = suppressed;
  m_configured = true;
}

bool OstraWinFastStartup::IsEnabledByLocalSetting() const { return IsHiberbootEnabled(kLocalKey); }

bool OstraWinFastStartup::IsForceEnabledByGroupPolicy() const { return IsHiberbootEnabled(kPolicyKey); }

bool OstraWinFastStartup::ShouldOfferToDisable() const {
  return m_pageEnabled && !m_suppressed && GetWindowsVersion() > 601 &&
         (IsEnabledByLocalSetting() || IsForceEnabledByGroupPolicy());
}

std::wstring OstraWinFastStartup::DoDisableIfNecessary(bool useDefault) {
  std::wstring report;
  try {
    bool local = IsEnabledByLocalSetting();
    bool policy = IsForceEnabledByGroupPolicy();
    report += FormatString(L"OstraWinFastStartup::IsEnabledByLocalSetting returned: %d\r\n", local ? 1 : 0);
    report += FormatString(L"OstraWinFastStartup::IsForceEnabledByGroupPolicy returned: %d\r\n", policy ? 1 : 0);
    report += FormatString(L"OstraWinFastStartup::HasUserDisabledViaDialog returned: %d\r\n", m_userChoice);
    bool disabled = false;
    bool chosen = useDefault ? m_defaultState : m_userChoice == 1;
    // Nothing to do against a policy that forces it on.
    if (ShouldOfferToDisable() && !policy && chosen) {
      HKEY handle = nullptr;
      if (OstraRegOpenKeyEx(HKEY_LOCAL_MACHINE, kLocalKey, KEY_SET_VALUE, &handle) == ERROR_SUCCESS) {
        disabled = OstraRegSetValueEx(handle, kValueName, DWORD{0}) == ERROR_SUCCESS;
        RegCloseKey(handle);
      }
    }
    report += FormatString(L"OstraWinFastStartup::DoDisableIfNecessary returned: %d\r\n", disabled ? 1 : 0);
  } catch (...) {
    HandleCurrentException();
  }
  return report;
}

}  // namespace OstraToolbox
