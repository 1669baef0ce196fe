// Stand-in for the notification library: each announced product has two
// messages, the distribution one. The second message of a product has no
// title. WsPhoneHomeOpen and the suite calls are left out on purpose.
#include <cwchar>
#include <set>
#include <string>

#include "logging/notification_client.h"
#include "windows.h"

using OstraToolbox::PhoneHomeSession;
using OstraToolbox::PhoneHomeStatus;

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr PhoneHomeSession kSession = 42;
std::set<std::wstring> g_products;
std::wstring g_distribution;
int g_polls = -1;

void SetText(VARIANT* v, const std::wstring& text) {
  v->vt = VT_BSTR;
  v->bstrVal = SysAllocString(text.c_str());
}
bool Ready(PhoneHomeSession session) { return session == kSession && g_polls >= 2; }
}  // namespace

EXPORT PhoneHomeStatus WsPhoneHomeOpen2(const wchar_t* product, const wchar_t* version, const wchar_t* distribution,
                                        int32_t number, const wchar_t* name, const wchar_t* installerVersion,
                                        int32_t language, int32_t options, PhoneHomeSession* session) {
  if (!product || std::wcscmp(product, L"ZEQIF") != 0 || number != 101 || !session) return 5;
  g_products.clear();
  g_polls = -1;
  *session = kSession;
  return 0;
}

EXPORT PhoneHomeStatus WsPhoneHomeClose(PhoneHomeSession session) { return session == kSession ? 0 : 5; }

EXPORT PhoneHomeStatus PingServer(PhoneHomeSession session, uint32_t timeoutMs) { return session == kSession ? 0 : 3; }

EXPORT PhoneHomeStatus SetInstallingProduct(PhoneHomeSession session, const wchar_t* product, const wchar_t* version) {
  g_products.insert(std::wstring(product) + L"/" + version);
  return 0;
}

EXPORT PhoneHomeStatus SetInstallingDistribution(PhoneHomeSession session, const wchar_t* distribution,
                                                 const wchar_t* version, const wchar_t* languages) {
  g_distribution = std::wstring(distribution) + L"/" + version + L"/" + languages;
  return 0;
}

EXPORT PhoneHomeStatus StartGetNotifications(PhoneHomeSession session) {
  g_polls = 0;
  return 0;
}

EXPORT PhoneHomeStatus CheckGetNotifications(PhoneHomeSession session) {
  if (g_polls < 0) return 5;
  return ++g_polls < 2 ? 1 : 0;
}

EXPORT PhoneHomeStatus CancelGetNotifications(PhoneHomeSession session) { return 0; }

EXPORT PhoneHomeStatus GetProductMessageCount(PhoneHomeSession session, const wchar_t* product, const wchar_t* version,
                                              int32_t* count) {
  if (!Ready(session)) return 5;
  *count = g_products.count(std::wstring(product) + L"/" + version) ? 2 : 0;
  return 0;
}

EXPORT PhoneHomeStatus GetProductMessageId(PhoneHomeSession session, const wchar_t* product, const wchar_t* version,
                                           int32_t index, VARIANT* id) {
  if (!Ready(session) || index < 0 || index > 1) return 4;
  SetText(id, std::wstring(product) + L"-" + std::to_wstring(index));
  return 0;
}

EXPORT PhoneHomeStatus GetDistributionMessageCount(PhoneHomeSession session, const wchar_t* distribution,
                                                   const wchar_t* version, const wchar_t* languages, int32_t* count) {
  if (!Ready(session)) return 5;
  *count = g_distribution == std::wstring(distribution) + L"/" + version + L"/" + languages ? 1 : 0;
  return 0;
}

EXPORT PhoneHomeStatus GetDistributionMessageId(PhoneHomeSession session, const wchar_t* distribution,
                                                const wchar_t* version, const wchar_t* languages, int32_t index,
                                                VARIANT* id) {
  if (!Ready(session) || index != 0) return 4;
  SetText(id, L"DIST-0");
  return 0;
}

// Ids ending in "-1" have no title: the VARIANT comes back empty.
EXPORT PhoneHomeStatus GetMessageTitle(PhoneHomeSession session, const wchar_t* id, VARIANT* title) {
  std::wstring text(id);
  if (text.size() < 2 || text.compare(text.size() - 2, 2, L"-1") != 0) SetText(title, L"Title " + text);
  return 0;
}

EXPORT PhoneHomeStatus GetMessageBody(PhoneHomeSession session, const wchar_t* id, VARIANT* body) {
  SetText(body, L"Body " + std::wstring(id));
  return 0;
}

EXPORT PhoneHomeStatus GetMessageUrl(PhoneHomeSession session, const wchar_t* id, VARIANT* url) {
  SetText(url, L"https://example.com/" + std::wstring(id));
  return 0;
}

EXPORT PhoneHomeStatus GetMessageSeverity(PhoneHomeSession session, const wchar_t* id, int32_t* severity) {
  *severity = 2;
  return 0;
}
