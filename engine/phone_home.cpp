/*
 * Asks for notifications in two stages and sorts the answers into groups. A request is built from
 * the configuration and the parts; PhoneHome then resets the state and hands over to Run, which
 * uses the bootstrap library to find the folder of the core library and the core library to fetch
 * the notifications. Both stages poll, look at the cancel flag before each poll and tell the page,
 * if there is one, how they ended. Take files each notification once and sets the flags that
 * AllowsSilentInstall reads afterwards, so that call makes sense only after PhoneHome has
 * returned.
 */
#include "engine/phone_home.h"

#include <cwchar>
#include <utility>

#include "config/config_info.h"
#include "model/part.h"
#include "toolbox/app_utils.h"
#include "toolbox/digest.h"
#include "toolbox/os_services.h"
#include "toolbox/version_number.h"

using namespace OstraToolbox;

namespace {

constexpr wchar_t kProduct[] = L"Zeqif";
constexpr wchar_t kClientName[] = L"OSTRAINSTALLER";
constexpr int32_t kCoreOpenKind = 101;
constexpr uint32_t kPingTimeoutMs = 30000;
constexpr DWORD kPollMs = 100;
// Statuses of the libraries, and those the check uses of its own.
constexpr PhoneHomeStatus kRunning = 1;
// Sent when the bootstrap update ends with 0 but yields neither a path nor an error text.
constexpr PhoneHomeStatus kBootstrapFailed = 4;
// Sent when the core library can't be loaded, and also when an exception ends the check.
constexpr PhoneHomeStatus kNotLoaded = 5;
// The texts of a fetch that failed with 3, 4 or 5.
constexpr UINT kFetchErrorTexts[] = {309, 324, 325};

constexpr unsigned kLevelWarning = 4;

void Log(const std::wstring& line) { WriteApplicationLog(kLevelWarning, 0, (line + L"\n").c_str()); }
std::wstring Timed(const std::wstring& text) { return text + L"  " + GetCurrentTimeString(); }

// SendMessageW returns only after the page has handled the message, so the check waits for the
// page's thread at each report. Without a window the report is dropped.
void Send(HWND page, UINT message, LPARAM value = 0) {
  if (page) SendMessageW(page, message, 0, value);
}

// Tells the page how the check ended.
void Ended(HWND page, PhoneHomeStatus status) {
  Send(page, kPhoneHomeStatusMessage, status);
  Send(page, kPhoneHomeDoneMessage);
}

std::wstring Number(long value) { return std::to_wstring(value); }

// Closes a library session once: where the check says, or when it is left
// any other way (a failure or an exception).
template <typename Functions>
class SessionCloser {
 public:
  using CloseFn = PhoneHomeStatus (*)(Functions&, PhoneHomeSession);
  SessionCloser(Functions& f, PhoneHomeSession session, CloseFn close) : m_f(f), m_session(session), m_close(close) {}
  // An exception that left a destructor would end the program, so a failing close is swallowed
  // here. An explicit Close lets it through to the handler in PhoneHome.
  ~SessionCloser() {
    try {
      Close();
    } catch (...) {
    }
  }
  SessionCloser(const SessionCloser&) = delete;
  SessionCloser& operator=(const SessionCloser&) = delete;
  void Close() {
    // The pointer is cleared before the call, so the destructor does not close a second time, even
    // when the close itself throws.
    if (m_close) std::exchange(m_close, nullptr)(m_f, m_session);
  }

 private:
  Functions& m_f;
  PhoneHomeSession m_session;
  CloseFn m_close;
};

}  // namespace

PhoneHomeRequest MakePhoneHomeRequest(CConfigInfo& configuration, const std::vector<CPart*>& parts,
                                      DWORD userInterfaceLevel, bool announceDistribution) {
  PhoneHomeRequest request;
  // Without a phone-home section the folder stays empty.
  if (configuration.m_phoneHome) request.libraryFolder = configuration.m_phoneHome->GetLibPath();
  request.installerVersion = GetModuleVersionString(GetModuleHandleW(nullptr));
  for (CPart* part : parts) {
    if (!part || !part->IsBeingInstalled()) continue;
    PhoneHomeProduct product;
    // Code and version fall back separately: a part with an update code but no update version is
    // announced with that code and its own ProductVersion.
    product.code = part->GetZQUpdateProductCode().empty() ? part->GetUpgradeCode() : part->GetZQUpdateProductCode();
    product.version =
        part->GetZQUpdateProductVersion().empty() ? part->GetProductVersion() : part->GetZQUpdateProductVersion();
    request.products.push_back(product);
  }
  if (const CConfigInfo::DistributionInfo* distribution = configuration.m_distribution.get()) {
    request.language = distribution->chosenLanguage;
    if (announceDistribution) {
      request.distributionGuid = distribution->guid;
      request.distributionVersion = FormatVersionNumber(distribution->version, false);
      // Joined by commas without spaces: 1033 and 1031 give "1033,1031".
      for (size_t i = 0; i < distribution->languages.size(); ++i)
        request.languages += (i ? L"," : L"") + std::to_wstring(distribution->languages[i]);
    }
  }
  request.options = userInterfaceLevel == 0 ? 4 : 0;
  return request;
}

NoticeGroups CPhoneHomeCheck::PhoneHome(const PhoneHomeRequest& request, HWND page) {
  // Cleared before Run, or a cancel left from an earlier check would stop this one at its first
  // poll. The result flags are cleared too, so that they speak of this check alone.
  m_cancelRequested = false;
  m_notificationsFound = m_criticalPresent = m_fatalPresent = false;
  NoticeGroups groups;
  try {
    Send(page, kPhoneHomeStartedMessage);
    // The groups are filled by reference, so notifications filed before an exception are still
    // returned.
    Run(request, page, groups);
  } catch (...) {
    Log(L"Unknown exception occured in PhoneHome function.");
    Send(page, kPhoneHomeDoneMessage);
    Send(page, kPhoneHomeStatusMessage, kNotLoaded);
  }
  return groups;
}

void CPhoneHomeCheck::Run(const PhoneHomeRequest& request, HWND page, NoticeGroups& groups) {
  const wchar_t* version = request.installerVersion.c_str();
  const int32_t language = request.language;
  // The library that the bootstrap library names; without the bootstrap
  // library, the one in the configured folder. Never a bare-name search.
  std::wstring coreFolder = request.libraryFolder;

  bool ok = false;
  if (AlertupdatesFunctions* updates = LoadAlertupdates(request.libraryFolder, ok); updates && ok) {
    PhoneHomeSession session = 0;
    WsOpen2(*updates, kProduct, version, kClientName, version, language, request.options, &session);
    // Lives until the end of this block, so the bootstrap session is closed before the core
    // library is loaded.
    SessionCloser<AlertupdatesFunctions> closer(*updates, session, &WsClose);
    if (const PhoneHomeStatus e = PingServer(*updates, session, kPingTimeoutMs); e != 0) {
      Ended(page, e);
      Log(Timed(L"Notification Update feature (PhoneHome) BootStrapper error " + Number(e) +
                L" on PingServer. Notification check cancelled."));
      return;
    }
    PhoneHomeStatus status = WsStartPhoneHomeUpdate(*updates, session);
    while (status == kRunning) {
      // The flag is tested once per pass, so a cancel takes effect after the current library call
      // and the 100 ms sleep. The session is closed before the page hears that the check is done,
      // and no status is sent for a cancel.
      if (m_cancelRequested) {
        WsCancelPhoneHomeUpdate(*updates, session);
        closer.Close();
        Send(page, kPhoneHomeDoneMessage);
        return;
      }
      status = WsCheckPhoneHomeUpdate(*updates, session);
      Sleep(kPollMs);
    }
    if (status != 0) {
      Ended(page, status);
      Log(Timed(L"Notification Update feature (PhoneHome) BootStrapper error " + Number(status) +
                L". Notification check cancelled."));
      return;
    }
    WsGetPathToDll(*updates, session, coreFolder);
    // A status of 0 is not enough to go on: the path must be there as well. Otherwise the
    // library's own error text is fetched, which needs the session still open.
    if (coreFolder.empty()) {
      std::wstring text;
      WsGetErrorMessage(*updates, session, language, text);
      Log(L"Notification Update feature (PhoneHome) BootStrapper error message: " + text);
      Send(page, kPhoneHomeDoneMessage);
      // The page gets either the status or the text, not both. The string is allocated only when
      // there is a window, because the page is the one that frees it.
      if (text.empty())
        Send(page, kPhoneHomeStatusMessage, kBootstrapFailed);
      else if (page)
        Send(page, kPhoneHomeErrorTextMessage, reinterpret_cast<LPARAM>(SysAllocString(text.c_str())));
      return;
    }
  }

  AlertcoreFunctions* core = LoadAlertcore(coreFolder, ok);
  if (!core || !ok) {
    Ended(page, kNotLoaded);
    Log(
        Timed(L"Notification Update feature (PhoneHome) failed to load dll. Disabling feature and continuing with "
              L"install."));
    return;
  }
  PhoneHomeSession session = 0;
  WsPhoneHomeOpen2(*core, kProduct, version, request.distributionGuid.c_str(), kCoreOpenKind, kClientName, version,
                   language, request.options, &session);
  SessionCloser<AlertcoreFunctions> closer(*core, session, &WsPhoneHomeClose);
  // From here on the status is kept in m_status, which GetStatus returns; the bootstrap stage uses
  // local variables.
  m_status = PingServer(*core, session, kPingTimeoutMs);
  if (m_status != 0) {
    Ended(page, m_status);
    Log(Timed(L"PhoneHome error " + Number(m_status) + L" on PingServer. Notification check cancelled."));
    return;
  }
  // Announced before the fetch starts. The same pairs of code and version serve as keys when the
  // messages are read below.
  for (const PhoneHomeProduct& product : request.products)
    SetInstallingProduct(*core, session, product.code.c_str(), product.version.c_str());
  // No fetch is running yet, so closing the session is enough; the loop below has to cancel the
  // fetch first.
  if (m_cancelRequested) {
    closer.Close();
    Send(page, kPhoneHomeDoneMessage);
    return;
  }
  const wchar_t* guid = request.distributionGuid.c_str();
  const wchar_t* distributionVersion = request.distributionVersion.c_str();
  const wchar_t* languages = request.languages.c_str();
  if (!request.distributionGuid.empty())
    SetInstallingDistribution(*core, session, guid, distributionVersion, languages);
  Log(Timed(L"Starting Check for updated Notifications (phoneHome)."));
  m_status = StartGetNotifications(*core, session);
  while (m_status == kRunning) {
    if (m_cancelRequested) {
      CancelGetNotifications(*core, session);
      closer.Close();
      Send(page, kPhoneHomeDoneMessage);
      return;
    }
    m_status = CheckGetNotifications(*core, session);
    Sleep(kPollMs);
  }
  Log(Timed(L"Finished checking for updated Notifications. Status: " + Number(m_status)));
  if (m_status == 0) {
    // Reached only by a fetch that ended with 0, so after a failed or cancelled one the page may
    // check again.
    m_checkAllowed = false;
    // The seen lists are emptied once for the whole fetch, not per product, so a notification that
    // belongs to two products or also to the distribution is filed once.
    m_seenIds.clear();
    m_seenTitles.clear();
    std::wstring id;
    for (const PhoneHomeProduct& product : request.products) {
      int32_t count = 0;
      GetProductMessageCount(*core, session, product.code.c_str(), product.version.c_str(), &count);
      for (int32_t i = 0; i < count; ++i) {
        // Set before Take decides, so it stays true even if the notification is then dropped as a
        // duplicate or for an unknown severity.
        m_notificationsFound = true;
        GetProductMessageId(*core, session, product.code.c_str(), product.version.c_str(), i, id);
        Take(*core, session, id, groups);
      }
    }
    // Starts at 0, so that the loop is skipped if the call leaves the count alone.
    int32_t count = 0;
    GetDistributionMessageCount(*core, session, guid, distributionVersion, languages, &count);
    for (int32_t i = 0; i < count; ++i) {
      m_notificationsFound = true;
      GetDistributionMessageId(*core, session, guid, distributionVersion, languages, i, id);
      Take(*core, session, id, groups);
    }
  } else if (m_status >= 3 && m_status <= 5) {
    // The status picks the text by its distance from 3: status 4 gives index 1 and so text 324.
    // Nothing is logged if the string resource can't be loaded.
    CStringW text;
    if (text.LoadString(kFetchErrorTexts[m_status - 3])) Log(text.GetString());
  }
  // Closed before the page is told, so the session is over by the time the page acts on the end of
  // the check.
  closer.Close();
  Ended(page, m_status);
}

void CPhoneHomeCheck::Take(AlertcoreFunctions& core, PhoneHomeSession session, const std::wstring& id,
                           NoticeGroups& groups) {
  // Ids are compared as numbers, so "7" and "007" are the same notification; the library is still
  // asked with the text as it came.
  const int number = static_cast<int>(wcstol(id.c_str(), nullptr, 10));
  for (int seen : m_seenIds)
    if (seen == number) return;
  NoticeRecord record;
  GetMessageTitle(core, session, id.c_str(), record.title);
  // The same title under another id counts as a repeat, whatever its case. The title has to be
  // fetched before this test, while body, link and severity are fetched only for a notification
  // that passes it.
  for (const std::wstring& seen : m_seenTitles)
    if (_wcsicmp(seen.c_str(), record.title.c_str()) == 0) return;
  m_seenIds.push_back(number);
  m_seenTitles.push_back(record.title);
  GetMessageBody(core, session, id.c_str(), record.body);
  GetMessageUrl(core, session, id.c_str(), record.link);
  // Starts outside the known range, so a severity that the library does not set falls to the
  // default case and is not taken for an alert.
  int32_t severity = -1;
  GetMessageSeverity(core, session, id.c_str(), &severity);
  switch (severity) {
    case 3:
      groups[0].push_back(record);
      m_fatalPresent = true;
      break;
    case 2:
      groups[1].push_back(record);
      m_criticalPresent = true;
      break;
    case 1:
      groups[2].push_back(record);
      break;
    case 0:
      groups[3].push_back(record);
      break;
    default:
      break;  // shown nowhere; its id and title stay seen
  }
}

// Only sets the flag and logs; the library calls that cancel are made by Run, on the thread that
// owns the session.
void CPhoneHomeCheck::CancelPhoneHomeCheck() {
  m_cancelRequested = true;
  Log(std::wstring(L"Notification Update check cancelled. ") + GetCurrentTimeString());
}

void CPhoneHomeCheck::LogPhoneHomeResults(const NoticeGroups& groups) {
  // Indexed by group, so the order must match NoticeGroups: group 0 holds the fatal conditions and
  // takes the first prefix.
  static const wchar_t* const kPrefixes[] = {L"FATAL CONDITION - INSTALLATION CANNOT CONTINUE: ", L"CRITICAL WARNING: ",
                                             L"Warning: ", L"Alert: "};
  size_t count = 0;
  for (const auto& group : groups) count += group.size();
  std::wstring text = L"Notification Update feature (PhoneHome) check completed successfully. ";
  if (count == 0) {
    Log(text + L"No new notifications found. " + GetCurrentTimeString());
    return;
  }
  Log(text + std::to_wstring(count) + L" notifications found. " + GetCurrentTimeString());
  // The text is started afresh, and all notifications go into the log as one entry, in order of
  // falling severity.
  text = L"\n";
  for (size_t g = 0; g < groups.size(); ++g)
    for (const NoticeRecord& record : groups[g]) {
      text += kPrefixes[g] + record.title + L"\n" + record.body + L"\n";
      if (!record.link.empty()) text += L"For more information, visit: " + record.link + L"\n";
      text += L"\n";
    }
  WriteApplicationLog(kLevelWarning, 0, text.c_str());
}

// Reads the flags that Take set. The fatal test comes first because the confirmation covers
// critical warnings only. A check that ended before it filed a notification leaves both flags
// false, and the installation goes on.
bool CPhoneHomeCheck::AllowsSilentInstall(bool confirmCriticalWarnings) const {
  if (m_fatalPresent) {
    Log(L"A notification reports a fatal condition: the installation cannot continue.");
    return false;
  }
  if (m_criticalPresent && !confirmCriticalWarnings) {
    Log(L"A notification reports a critical warning and /confirmCriticalWarnings was not given: the installation "
        L"stops.");
    return false;
  }
  if (m_criticalPresent) Log(L"A notification reports a critical warning, confirmed by /confirmCriticalWarnings.");
  return true;
}
