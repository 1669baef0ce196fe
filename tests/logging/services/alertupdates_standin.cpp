// Stand-in for the notification bootstrapper: after an update check it
// reports the fixed folder where the notification library lies. WsOpen is
// left out on purpose.
#include <cwchar>

#include "logging/notification_client.h"
#include "windows.h"

using OstraToolbox::PhoneHomeSession;
using OstraToolbox::PhoneHomeStatus;

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr PhoneHomeSession kSession = 7;
int g_polls = 0;
bool g_open = false;

void SetText(VARIANT* v, const wchar_t* text) {
  v->vt = VT_BSTR;
  v->bstrVal = SysAllocString(text);
}
}  // namespace

EXPORT PhoneHomeStatus WsOpen2(const wchar_t* product, const wchar_t* version, const wchar_t* name,
                               const wchar_t* installerVersion, int32_t language, int32_t options,
                               PhoneHomeSession* session) {
  if (!product || std::wcscmp(product, L"ZEQIF") != 0 || !session || *session != 0) return 5;
  g_open = true;
  g_polls = 0;
  *session = kSession;
  return 0;
}

EXPORT PhoneHomeStatus WsClose(PhoneHomeSession session) {
  if (session != kSession || !g_open) return 5;
  g_open = false;
  return 0;
}

EXPORT PhoneHomeStatus PingServer(PhoneHomeSession session, uint32_t timeoutMs) {
  return session == kSession && timeoutMs > 0 ? 0 : 3;
}

EXPORT PhoneHomeStatus WsStartPhoneHomeUpdate(PhoneHomeSession session) { return session == kSession ? 0 : 5; }

// Still running for two polls.
EXPORT PhoneHomeStatus WsCheckPhoneHomeUpdate(PhoneHomeSession session) {
  if (session != kSession) return 5;
  return ++g_polls < 3 ? 1 : 0;
}

EXPORT PhoneHomeStatus WsCancelPhoneHomeUpdate(PhoneHomeSession session) { return 0; }

EXPORT PhoneHomeStatus WsGetPathToDll(PhoneHomeSession session, VARIANT* folder) {
  if (session != kSession || g_polls < 3) return 5;
  SetText(folder, L"C:\\Program Files\\Tervain\\Notifications");
  return 0;
}

EXPORT PhoneHomeStatus WsGetErrorMessage(PhoneHomeSession session, int32_t language, VARIANT* message) {
  SetText(message, L"No notification library.");
  return 0;
}
