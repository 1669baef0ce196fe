// Windows fast startup: whether it is on, whether the installer offers to
// switch it off, and switching it off through the local power setting.
#pragma once

#include <string>

namespace OstraToolbox {

class OstraWinFastStartup {
 public:
  OstraWinFastStartup() = default;
  virtual ~OstraWinFastStartup() = default;

  void Initialize(bool pageEnabled, bool defaultState, bool suppressed);
  bool IsPageEnabled() const { return m_pageEnabled; }
  bool GetDefaultState() const { return m_defaultState; }
  bool IsSuppressed() const { return m_suppressed; }
  bool IsConfigured() const { return m_configured; }
  // 2 not answered, 1 the user chose to switch fast startup off, 0 to leave it.
  int HasUserDisabledViaDialog() const { return m_userChoice; }
  void SetUserDisabledViaDialog(bool disable) { m_userChoice = disable ? 1 : 0; }

  // "HiberbootEnabled" is the REG_DWORD 1 in the local setting, or in the
  // group policy.
  bool IsEnabledByLocalSetting() const;
  bool IsForceEnabledByGroupPolicy() const;
  // Windows 8 or later, the page allowed and not suppressed, and fast
  // startup on by either setting.
  bool ShouldOfferToDisable() const;
  // Switches fast startup off when offered, not forced on by policy, and
  // chosen (with `useDefault` the configured default stands for the user's
  // answer). Returns a four-line report for the log; never raises.
  std::wstring DoDisableIfNecessary(bool useDefault);

 private:
  bool m_configured = false;
  bool m_pageEnabled = true;
  bool m_defaultState = true;
  bool m_suppressed = false;
  int m_userChoice = 2;
};

}  // namespace OstraToolbox
