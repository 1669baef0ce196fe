// The update-notification check: asks the maker's notification service,
// through its two libraries, for the notifications about the products being
// installed and the distribution, and sorts them into four groups by
// severity. The distribution holds one CPhoneHomeCheck; its state is what
// the pages and the application act on after a check.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "logging/notification_client.h"
#include "windows.h"

class CConfigInfo;
class CPart;

// One notification.
struct NoticeRecord {
  std::wstring title, body, link;
};

// 0 fatal conditions (severity 3), 1 critical warnings (2), 2 warnings (1),
// 3 alerts (0).
using NoticeGroups = std::array<std::vector<NoticeRecord>, 4>;

// Messages sent to the notification page while a check runs.
constexpr UINT kPhoneHomeStatusMessage = WM_USER + 30;   // lParam: the status
constexpr UINT kPhoneHomeDoneMessage = WM_USER + 31;     // the check has ended
constexpr UINT kPhoneHomeStartedMessage = WM_USER + 32;  // the check has begun
// lParam: the bootstrap library's error text as a BSTR, which the page
// takes and frees (SysFreeString).
constexpr UINT kPhoneHomeErrorTextMessage = WM_USER + 33;

struct PhoneHomeProduct {
  std::wstring code, version;
};

// What one check tells the service.
struct PhoneHomeRequest {
  // The notification libraries' folder ([PhoneHome] LibPath resolved).
  std::wstring libraryFolder;
  // The file version of setup itself.
  std::wstring installerVersion;
  // The parts being installed, in the distribution's order.
  std::vector<PhoneHomeProduct> products;
  // Empty when the distribution runs inside a suite (and is no suite's
  // linked distribution): then the distribution is not announced.
  std::wstring distributionGuid, distributionVersion, languages;
  LANGID language = 0;
  // 4 in a run without user interface, else 0.
  int options = 0;
};

// The request of a distribution: the folder and languages of the
// configuration, the parts of the list that are being installed (their
// ZQUpdateProductCode and ZQUpdateProductVersion, else their UpgradeCode and
// ProductVersion), the distribution unless `announceDistribution` is false.
PhoneHomeRequest MakePhoneHomeRequest(CConfigInfo& configuration, const std::vector<CPart*>& parts,
                                      DWORD userInterfaceLevel, bool announceDistribution);

// How a piece of rich text is written: the control's default format with
// these changes.
struct RichTextFormat {
  bool bold = false;
  COLORREF colour = CLR_INVALID;  // CLR_INVALID: the automatic colour
  int points = 0;                 // 0: the default size
};
// Appends the text at the end of the control in the format.
void AppendRichText(HWND control, const std::wstring& text, const RichTextFormat& format = {});

class CPhoneHomeCheck {
 public:
  // Runs one check on the calling thread and returns the groups; never
  // throws. With a page window, the check reports to it with SendMessage.
  NoticeGroups PhoneHome(const PhoneHomeRequest& request, HWND page);
  // Safe from any thread while a check runs: the check stops at its next
  // poll, cancelling the library's running operation.
  void CancelPhoneHomeCheck();
  // The result in the application log; written after every check.
  static void LogPhoneHomeResults(const NoticeGroups& groups);
  // The result as rich text in a rich-edit control (its old text goes):
  // a summary of the counts when there is more than one notification, then
  // each group under its heading.
  static void ShowPhoneHomeResults(const NoticeGroups& groups, HWND control);
  // Whether a run without wizard pages may go on after the check: not
  // after a fatal condition, nor after a critical warning unless the
  // command line confirms critical warnings. Each refusal is logged.
  bool AllowsSilentInstall(bool confirmCriticalWarnings) const;

  int GetStatus() const { return m_status; }
  bool AreNotificationsFound() const { return m_notificationsFound; }
  bool IsCriticalPresent() const { return m_criticalPresent; }
  bool IsFatalPresent() const { return m_fatalPresent; }
  // False once a fetch has completed: the page does not check again.
  bool IsCheckAllowed() const { return m_checkAllowed; }

  // Set by the feature-information page when the user leaves it.
  bool m_requestedNow = false;
  bool m_optedIn = false;

 private:
  void Run(const PhoneHomeRequest& request, HWND page, NoticeGroups& groups);
  // Looks the notification up and files it, unless its id or title was
  // seen already in this fetch.
  void Take(OstraToolbox::AlertcoreFunctions& core, OstraToolbox::PhoneHomeSession session, const std::wstring& id,
            NoticeGroups& groups);

  int m_status = 0;
  bool m_notificationsFound = false;
  bool m_criticalPresent = false;
  bool m_fatalPresent = false;
  bool m_checkAllowed = true;
  // Written by the user-interface thread, read by the check between polls.
  std::atomic<bool> m_cancelRequested{false};
  std::vector<int> m_seenIds;
  std::vector<std::wstring> m_seenTitles;
};
