// Client of the maker's notification service: the bootstrapper
// alertupdates.dll and the notification library alertcore.dll, each loaded
// by full path from a folder that only administrators can write, its
// exports bound by name at their first call, one typed call per export.
#pragma once

#include <cstdint>
#include <string>

#include "toolbox/dynamic_lib.h"
#include "windows.h"

namespace OstraToolbox {

// The result of every export: 0 success, 1 still running, else failure.
using PhoneHomeStatus = int32_t;
// Written by an open call, passed by value to the other calls.
using PhoneHomeSession = int32_t;

// The exports' shapes, shared with any library that implements them. Texts
// are zero-terminated wide strings; text results come back in a VARIANT.
namespace PhoneHomeExports {
using Open = PhoneHomeStatus (*)(const wchar_t* product, const wchar_t* version, const wchar_t* installerName,
                                 const wchar_t* installerVersion, int32_t language, PhoneHomeSession* session);
using Open2 = PhoneHomeStatus (*)(const wchar_t* product, const wchar_t* version, const wchar_t* installerName,
                                  const wchar_t* installerVersion, int32_t language, int32_t options,
                                  PhoneHomeSession* session);
using PhoneHomeOpen2 = PhoneHomeStatus (*)(const wchar_t* product, const wchar_t* version,
                                           const wchar_t* distribution, int32_t number, const wchar_t* installerName,
                                           const wchar_t* installerVersion, int32_t language, int32_t options,
                                           PhoneHomeSession* session);
using Session = PhoneHomeStatus (*)(PhoneHomeSession session);
using Ping = PhoneHomeStatus (*)(PhoneHomeSession session, uint32_t timeoutMs);
using TextOut = PhoneHomeStatus (*)(PhoneHomeSession session, VARIANT* text);
using LanguageTextOut = PhoneHomeStatus (*)(PhoneHomeSession session, int32_t language, VARIANT* text);
using Texts2 = PhoneHomeStatus (*)(PhoneHomeSession session, const wchar_t* a, const wchar_t* b);
using Texts3 = PhoneHomeStatus (*)(PhoneHomeSession session, const wchar_t* a, const wchar_t* b, const wchar_t* c);
using Count2 = PhoneHomeStatus (*)(PhoneHomeSession session, const wchar_t* a, const wchar_t* b, int32_t* count);
using Count3 = PhoneHomeStatus (*)(PhoneHomeSession session, const wchar_t* a, const wchar_t* b, const wchar_t* c,
                                   int32_t* count);
using Id2 = PhoneHomeStatus (*)(PhoneHomeSession session, const wchar_t* a, const wchar_t* b, int32_t index,
                                VARIANT* id);
using Id3 = PhoneHomeStatus (*)(PhoneHomeSession session, const wchar_t* a, const wchar_t* b, const wchar_t* c,
                                int32_t index, VARIANT* id);
using MessageText = PhoneHomeStatus (*)(PhoneHomeSession session, const wchar_t* messageId, VARIANT* text);
using MessageNumber = PhoneHomeStatus (*)(PhoneHomeSession session, const wchar_t* messageId, int32_t* value);
}  // namespace PhoneHomeExports

struct AlertcoreFunctions {
  explicit AlertcoreFunctions(DynamicLib* library);

  DynamicFunc<PhoneHomeStatus> WsPhoneHomeOpen, WsPhoneHomeOpen2, WsPhoneHomeClose, PingServer, SetInstallingProduct,
      SetInstallingDistribution, SetInstallingSuite, StartGetNotifications, CheckGetNotifications,
      CancelGetNotifications, GetProductMessageCount, GetProductMessageId, GetDistributionMessageCount,
      GetDistributionMessageId, GetSuiteMessageCount, GetSuiteMessageId, GetMessageTitle, GetMessageBody,
      GetMessageUrl, GetMessageSeverity;
};

struct AlertupdatesFunctions {
  explicit AlertupdatesFunctions(DynamicLib* library);

  DynamicFunc<PhoneHomeStatus> WsOpen, WsOpen2, WsClose, PingServer, WsGetPathToDll, WsGetErrorMessage,
      WsStartPhoneHomeUpdate, WsCheckPhoneHomeUpdate, WsCancelPhoneHomeUpdate;
};

// Loads the library from the folder, or reuses the loaded one when the folder
// is the same (compared without regard to case). The folder must be a full
// path that only administrators can write; an empty folder skips the
// feature. Null with `ok` cleared on any failure; the table loaded before
// stays then.
AlertupdatesFunctions* LoadAlertupdates(const std::wstring& folder, bool& ok);
AlertcoreFunctions* LoadAlertcore(const std::wstring& folder, bool& ok);
AlertupdatesFunctions* GetAlertupdatesFunctions(bool& loaded);
AlertcoreFunctions* GetAlertcoreFunctions(bool& loaded);
void UnloadAlertupdates();
void UnloadAlertcore();

// Whether only administrators can write the folder: it lies in the
// machine's Program Files (either view) or ProgramData folder, and
// neither it nor a folder between it and that root, nor `fileName` in it,
// is a link or writable by anyone but an administrator.
bool IsAdministratorOnlyFolder(const std::wstring& folder, const wchar_t* fileName, std::wstring& fullPath);

// ---- Typed calls: the arguments go to the export unchanged ----

// The bootstrapper.
PhoneHomeStatus WsOpen(AlertupdatesFunctions& f, const wchar_t* product, const wchar_t* version,
                       const wchar_t* installerName, const wchar_t* installerVersion, int32_t language,
                       PhoneHomeSession* session);
PhoneHomeStatus WsOpen2(AlertupdatesFunctions& f, const wchar_t* product, const wchar_t* version,
                        const wchar_t* installerName, const wchar_t* installerVersion, int32_t language,
                        int32_t options, PhoneHomeSession* session);
PhoneHomeStatus WsClose(AlertupdatesFunctions& f, PhoneHomeSession session);
PhoneHomeStatus PingServer(AlertupdatesFunctions& f, PhoneHomeSession session, uint32_t timeoutMs);
PhoneHomeStatus WsGetPathToDll(AlertupdatesFunctions& f, PhoneHomeSession session, std::wstring& folder);
PhoneHomeStatus WsGetErrorMessage(AlertupdatesFunctions& f, PhoneHomeSession session, int32_t language,
                                  std::wstring& message);
PhoneHomeStatus WsStartPhoneHomeUpdate(AlertupdatesFunctions& f, PhoneHomeSession session);
PhoneHomeStatus WsCheckPhoneHomeUpdate(AlertupdatesFunctions& f, PhoneHomeSession session);
PhoneHomeStatus WsCancelPhoneHomeUpdate(AlertupdatesFunctions& f, PhoneHomeSession session);

// The notification library.
PhoneHomeStatus WsPhoneHomeOpen(AlertcoreFunctions& f, const wchar_t* product, const wchar_t* version,
                                const wchar_t* installerName, const wchar_t* installerVersion, int32_t language,
                                PhoneHomeSession* session);
PhoneHomeStatus WsPhoneHomeOpen2(AlertcoreFunctions& f, const wchar_t* product, const wchar_t* version,
                                 const wchar_t* distribution, int32_t number, const wchar_t* installerName,
                                 const wchar_t* installerVersion, int32_t language, int32_t options,
                                 PhoneHomeSession* session);
PhoneHomeStatus WsPhoneHomeClose(AlertcoreFunctions& f, PhoneHomeSession session);
PhoneHomeStatus PingServer(AlertcoreFunctions& f, PhoneHomeSession session, uint32_t timeoutMs);
PhoneHomeStatus SetInstallingProduct(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* product,
                                     const wchar_t* version);
PhoneHomeStatus SetInstallingDistribution(AlertcoreFunctions& f, PhoneHomeSession session,
                                          const wchar_t* distribution, const wchar_t* version,
                                          const wchar_t* languages);
PhoneHomeStatus SetInstallingSuite(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* suite,
                                   const wchar_t* version, const wchar_t* languages);
PhoneHomeStatus StartGetNotifications(AlertcoreFunctions& f, PhoneHomeSession session);
PhoneHomeStatus CheckGetNotifications(AlertcoreFunctions& f, PhoneHomeSession session);
PhoneHomeStatus CancelGetNotifications(AlertcoreFunctions& f, PhoneHomeSession session);
PhoneHomeStatus GetProductMessageCount(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* product,
                                       const wchar_t* version, int32_t* count);
PhoneHomeStatus GetProductMessageId(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* product,
                                    const wchar_t* version, int32_t index, std::wstring& messageId);
PhoneHomeStatus GetDistributionMessageCount(AlertcoreFunctions& f, PhoneHomeSession session,
                                            const wchar_t* distribution, const wchar_t* version,
                                            const wchar_t* languages, int32_t* count);
PhoneHomeStatus GetDistributionMessageId(AlertcoreFunctions& f, PhoneHomeSession session,
                                         const wchar_t* distribution, const wchar_t* version,
                                         const wchar_t* languages, int32_t index, std::wstring& messageId);
PhoneHomeStatus GetSuiteMessageCount(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* suite,
                                     const wchar_t* version, const wchar_t* languages, int32_t* count);
PhoneHomeStatus GetSuiteMessageId(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* suite,
                                  const wchar_t* version, const wchar_t* languages, int32_t index,
                                  std::wstring& messageId);
PhoneHomeStatus GetMessageTitle(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* messageId,
                                std::wstring& title);
PhoneHomeStatus GetMessageBody(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* messageId,
                               std::wstring& body);
PhoneHomeStatus GetMessageUrl(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* messageId,
                              std::wstring& url);
PhoneHomeStatus GetMessageSeverity(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* messageId,
                                   int32_t* severity);

}  // namespace OstraToolbox
