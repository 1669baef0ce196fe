#include "logging/notification_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>

#include "logging/bstr_variant.h"
#include "logging/errors.h"
#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "toolbox/critical_section.h"

namespace OstraToolbox {

AlertcoreFunctions::AlertcoreFunctions(DynamicLib* library)
    : WsPhoneHomeOpen(library, "WsPhoneHomeOpen"),
      WsPhoneHomeOpen2(library, "WsPhoneHomeOpen2"),
      WsPhoneHomeClose(library, "WsPhoneHomeClose"),
      PingServer(library, "PingServer"),
      SetInstallingProduct(library, "SetInstallingProduct"),
      SetInstallingDistribution(library, "SetInstallingDistribution"),
      SetInstallingSuite(library, "SetInstallingSuite"),
      StartGetNotifications(library, "StartGetNotifications"),
      CheckGetNotifications(library, "CheckGetNotifications"),
      CancelGetNotifications(library, "CancelGetNotifications"),
      GetProductMessageCount(library, "GetProductMessageCount"),
      GetProductMessageId(library, "GetProductMessageId"),
      GetDistributionMessageCount(library, "GetDistributionMessageCount"),
      GetDistributionMessageId(library, "GetDistributionMessageId"),
      GetSuiteMessageCount(library, "GetSuiteMessageCount"),
      GetSuiteMessageId(library, "GetSuiteMessageId"),
      GetMessageTitle(library, "GetMessageTitle"),
      GetMessageBody(library, "GetMessageBody"),
      GetMessageUrl(library, "GetMessageUrl"),
      GetMessageSeverity(library, "GetMessageSeverity") {}

AlertupdatesFunctions::AlertupdatesFunctions(DynamicLib* library)
    : WsOpen(library, "WsOpen"),
      WsOpen2(library, "WsOpen2"),
      WsClose(library, "WsClose"),
      PingServer(library, "PingServer"),
      WsGetPathToDll(library, "WsGetPathToDll"),
      WsGetErrorMessage(library, "WsGetErrorMessage"),
      WsStartPhoneHomeUpdate(library, "WsStartPhoneHomeUpdate"),
      WsCheckPhoneHomeUpdate(library, "WsCheckPhoneHomeUpdate"),
      WsCancelPhoneHomeUpdate(library, "WsCancelPhoneHomeUpdate") {}

namespace {

// DynamicLib has virtual members but no virtual destructor: the objects are
// made and deleted as this exact type.
struct NotificationLibrary final : DynamicLib {
  using DynamicLib::DynamicLib;
};

// One library's records: where it was loaded from, the module and its table.
template <typename Table>
struct LoadedLibrary {
  const wchar_t* fileName;
  std::wstring folder;
  NotificationLibrary* library = nullptr;
  Table* table = nullptr;
};

CriticalSection& RecordsLock() {
  static CriticalSection lock;
  return lock;
}

LoadedLibrary<AlertcoreFunctions> g_alertcore{L"alertcore.dll"};
LoadedLibrary<AlertupdatesFunctions> g_alertupdates{L"alertupdates.dll"};

bool SameFolder(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// Owner an administrator, nobody else may write.
bool OnlyAdministratorsWrite(const struct stat& st) {
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  if (st.st_uid == 0) return true;
  return st.st_uid == geteuid() && plat::Machine().isAdmin;
}

bool FullPath(const wchar_t* path, std::wstring& full) {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetFullPathNameW(path, MAX_PATH, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH) return false;
  full.assign(buffer, n);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return true;
}

bool IsWithin(const std::wstring& path, const std::wstring& root) {
  if (path.size() < root.size() || _wcsnicmp(path.c_str(), root.c_str(), root.size()) != 0) return false;
  return path.size() == root.size() || path[root.size()] == L'\\' || root.back() == L'\\';
}

template <typename Table>
Table* Load(LoadedLibrary<Table>& record, const std::wstring& folder, bool& ok) {
  ok = true;
  ScopedCriticalSection guard(RecordsLock());
  if (record.table && SameFolder(folder, record.folder)) return record.table;
  NotificationLibrary* library = nullptr;
  Table* table = nullptr;
  try {
    // A bare name would go through the search path (current folder, PATH):
    // without a folder the feature is off.
    if (folder.empty()) {
      AddMessageToDebugLog(L"OstraToolbox: No folder for %s; the notification feature is skipped.", record.fileName);
      ok = false;
      return nullptr;
    }
    std::wstring fullPath;
    if (!IsAdministratorOnlyFolder(folder, record.fileName, fullPath))
      ReportError(kErrorBadInput, L"OstraToolbox: Folder %s of %s is not one that only administrators can write.",
                  folder.c_str(), record.fileName);
    library = new NotificationLibrary(record.fileName);
    library->Load(fullPath.c_str());
    table = new Table(library);
  } catch (...) {
    delete table;
    delete library;
    ok = false;
    HandleCurrentException();
    return nullptr;
  }
  // Replaced only once the new library is in: a failed load leaves the old
  // records, folder included, as they were.
  delete record.table;
  delete record.library;
  record.folder = folder;
  record.library = library;
  record.table = table;
  return table;
}

template <typename Table>
Table* GetLoaded(LoadedLibrary<Table>& record, bool& loaded) {
  ScopedCriticalSection guard(RecordsLock());
  loaded = record.table != nullptr;
  return record.table;
}

template <typename Table>
void Unload(LoadedLibrary<Table>& record) {
  ScopedCriticalSection guard(RecordsLock());
  if (!record.table) return;
  delete record.table;
  delete record.library;
  record.table = nullptr;
  record.library = nullptr;
  record.folder.clear();
}

// The open calls convert narrow text in the language's ANSI code page.
void SetCodePageOfLanguage(int32_t language) {
  DWORD codePage = 0;
  if (!GetLocaleInfoW(MAKELCID(static_cast<WORD>(language), SORT_DEFAULT),
                      LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<wchar_t*>(&codePage),
                      sizeof codePage / sizeof(wchar_t)))
    codePage = 0;
  SetBstrConversionCodePage(codePage);
}

// Calls an export with a text result: the VARIANT's text when it holds a
// BSTR, else empty; the status either way.
template <typename Call>
PhoneHomeStatus WithTextResult(std::wstring& text, Call call) {
  VARIANT result;
  InitVariant(&result);
  PhoneHomeStatus status = call(&result);
  StringFromVariant(&result, text);
  VariantClear(&result);
  return status;
}

}  // namespace

bool IsAdministratorOnlyFolder(const std::wstring& folder, const wchar_t* fileName, std::wstring& fullPath) {
  fullPath.clear();
  std::wstring full;
  if (folder.empty() || !FullPath(folder.c_str(), full)) return false;
  const KNOWNFOLDERID* const roots[] = {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64,
                                        &FOLDERID_ProgramData};
  for (const KNOWNFOLDERID* id : roots) {
    wchar_t* rootText = nullptr;
    std::wstring root;
    bool found = SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &rootText)) &&
                 FullPath(rootText, root);
    CoTaskMemFree(rootText);
    if (!found) continue;
    if (!IsWithin(full, root)) continue;
    std::string linuxRoot, linuxFull;
    if (!plat::MapPath(root, linuxRoot) || !plat::MapPath(full, linuxFull)) return false;
    if (linuxFull.compare(0, linuxRoot.size(), linuxRoot) != 0) return false;
    // The root, then every folder below it down to the folder itself.
    for (size_t end = linuxRoot.size();; end = linuxFull.find('/', end + 1)) {
      struct stat st;
      std::string step = linuxFull.substr(0, end);
      if (lstat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !OnlyAdministratorsWrite(st)) return false;
      if (end == std::string::npos || end >= linuxFull.size()) break;
    }
    if (fileName && *fileName) {
      std::string linuxFile;
      struct stat st;
      if (!plat::MapPath(full + L"\\" + fileName, linuxFile)) return false;
      // A missing file is the load's to report.
      if (lstat(linuxFile.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !OnlyAdministratorsWrite(st))) return false;
    }
    fullPath = full;
    return true;
  }
  return false;
}

AlertupdatesFunctions* LoadAlertupdates(const std::wstring& folder, bool& ok) { return Load(g_alertupdates, folder, ok); }
AlertcoreFunctions* LoadAlertcore(const std::wstring& folder, bool& ok) { return Load(g_alertcore, folder, ok); }
AlertupdatesFunctions* GetAlertupdatesFunctions(bool& loaded) { return GetLoaded(g_alertupdates, loaded); }
AlertcoreFunctions* GetAlertcoreFunctions(bool& loaded) { return GetLoaded(g_alertcore, loaded); }
void UnloadAlertupdates() { Unload(g_alertupdates); }
void UnloadAlertcore() { Unload(g_alertcore); }

namespace E = PhoneHomeExports;

// ---- The bootstrapper ----

PhoneHomeStatus WsOpen(AlertupdatesFunctions& f, const wchar_t* product, const wchar_t* version,
                       const wchar_t* installerName, const wchar_t* installerVersion, int32_t language,
                       PhoneHomeSession* session) {
  auto fn = f.WsOpen.As<E::Open>();
  SetCodePageOfLanguage(language);
  return fn(product, version, installerName, installerVersion, language, session);
}

PhoneHomeStatus WsOpen2(AlertupdatesFunctions& f, const wchar_t* product, const wchar_t* version,
                        const wchar_t* installerName, const wchar_t* installerVersion, int32_t language,
                        int32_t options, PhoneHomeSession* session) {
  auto fn = f.WsOpen2.As<E::Open2>();
  SetCodePageOfLanguage(language);
  return fn(product, version, installerName, installerVersion, language, options, session);
}

PhoneHomeStatus WsClose(AlertupdatesFunctions& f, PhoneHomeSession session) {
  return f.WsClose.As<E::Session>()(session);
}

PhoneHomeStatus PingServer(AlertupdatesFunctions& f, PhoneHomeSession session, uint32_t timeoutMs) {
  return f.PingServer.As<E::Ping>()(session, timeoutMs);
}

PhoneHomeStatus WsGetPathToDll(AlertupdatesFunctions& f, PhoneHomeSession session, std::wstring& folder) {
  auto fn = f.WsGetPathToDll.As<E::TextOut>();
  return WithTextResult(folder, [&](VARIANT* v) { return fn(session, v); });
}

PhoneHomeStatus WsGetErrorMessage(AlertupdatesFunctions& f, PhoneHomeSession session, int32_t language,
                                  std::wstring& message) {
  auto fn = f.WsGetErrorMessage.As<E::LanguageTextOut>();
  return WithTextResult(message, [&](VARIANT* v) { return fn(session, language, v); });
}

PhoneHomeStatus WsStartPhoneHomeUpdate(AlertupdatesFunctions& f, PhoneHomeSession session) {
  return f.WsStartPhoneHomeUpdate.As<E::Session>()(session);
}

PhoneHomeStatus WsCheckPhoneHomeUpdate(AlertupdatesFunctions& f, PhoneHomeSession session) {
  return f.WsCheckPhoneHomeUpdate.As<E::Session>()(session);
}

PhoneHomeStatus WsCancelPhoneHomeUpdate(AlertupdatesFunctions& f, PhoneHomeSession session) {
  return f.WsCancelPhoneHomeUpdate.As<E::Session>()(session);
}

// ---- The notification library ----

PhoneHomeStatus WsPhoneHomeOpen(AlertcoreFunctions& f, const wchar_t* product, const wchar_t* version,
                                const wchar_t* installerName, const wchar_t* installerVersion, int32_t language,
                                PhoneHomeSession* session) {
  auto fn = f.WsPhoneHomeOpen.As<E::Open>();
  SetCodePageOfLanguage(language);
  return fn(product, version, installerName, installerVersion, language, session);
}

PhoneHomeStatus WsPhoneHomeOpen2(AlertcoreFunctions& f, const wchar_t* product, const wchar_t* version,
                                 const wchar_t* distribution, int32_t number, const wchar_t* installerName,
                                 const wchar_t* installerVersion, int32_t language, int32_t options,
                                 PhoneHomeSession* session) {
  auto fn = f.WsPhoneHomeOpen2.As<E::PhoneHomeOpen2>();
  SetCodePageOfLanguage(language);
  return fn(product, version, distribution, number, installerName, installerVersion, language, options, session);
}

PhoneHomeStatus WsPhoneHomeClose(AlertcoreFunctions& f, PhoneHomeSession session) {
  return f.WsPhoneHomeClose.As<E::Session>()(session);
}

PhoneHomeStatus PingServer(AlertcoreFunctions& f, PhoneHomeSession session, uint32_t timeoutMs) {
  return f.PingServer.As<E::Ping>()(session, timeoutMs);
}

PhoneHomeStatus SetInstallingProduct(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* product,
                                     const wchar_t* version) {
  return f.SetInstallingProduct.As<E::Texts2>()(session, product, version);
}

PhoneHomeStatus SetInstallingDistribution(AlertcoreFunctions& f, PhoneHomeSession session,
                                          const wchar_t* distribution, const wchar_t* version,
                                          const wchar_t* languages) {
  return f.SetInstallingDistribution.As<E::Texts3>()(session, distribution, version, languages);
}

PhoneHomeStatus SetInstallingSuite(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* suite,
                                   const wchar_t* version, const wchar_t* languages) {
  return f.SetInstallingSuite.As<E::Texts3>()(session, suite, version, languages);
}

PhoneHomeStatus StartGetNotifications(AlertcoreFunctions& f, PhoneHomeSession session) {
  return f.StartGetNotifications.As<E::Session>()(session);
}

PhoneHomeStatus CheckGetNotifications(AlertcoreFunctions& f, PhoneHomeSession session) {
  return f.CheckGetNotifications.As<E::Session>()(session);
}

PhoneHomeStatus CancelGetNotifications(AlertcoreFunctions& f, PhoneHomeSession session) {
  return f.CancelGetNotifications.As<E::Session>()(session);
}

PhoneHomeStatus GetProductMessageCount(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* product,
                                       const wchar_t* version, int32_t* count) {
  return f.GetProductMessageCount.As<E::Count2>()(session, product, version, count);
}

PhoneHomeStatus GetProductMessageId(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* product,
                                    const wchar_t* version, int32_t index, std::wstring& messageId) {
  auto fn = f.GetProductMessageId.As<E::Id2>();
  return WithTextResult(messageId, [&](VARIANT* v) { return fn(session, product, version, index, v); });
}

PhoneHomeStatus GetDistributionMessageCount(AlertcoreFunctions& f, PhoneHomeSession session,
                                            const wchar_t* distribution, const wchar_t* version,
                                            const wchar_t* languages, int32_t* count) {
  return f.GetDistributionMessageCount.As<E::Count3>()(session, distribution, version, languages, count);
}

PhoneHomeStatus GetDistributionMessageId(AlertcoreFunctions& f, PhoneHomeSession session,
                                         const wchar_t* distribution, const wchar_t* version,
                                         const wchar_t* languages, int32_t index, std::wstring& messageId) {
  auto fn = f.GetDistributionMessageId.As<E::Id3>();
  return WithTextResult(messageId,
                        [&](VARIANT* v) { return fn(session, distribution, version, languages, index, v); });
}

PhoneHomeStatus GetSuiteMessageCount(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* suite,
                                     const wchar_t* version, const wchar_t* languages, int32_t* count) {
  return f.GetSuiteMessageCount.As<E::Count3>()(session, suite, version, languages, count);
}

PhoneHomeStatus GetSuiteMessageId(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* suite,
                                  const wchar_t* version, const wchar_t* languages, int32_t index,
                                  std::wstring& messageId) {
  auto fn = f.GetSuiteMessageId.As<E::Id3>();
  return WithTextResult(messageId, [&](VARIANT* v) { return fn(session, suite, version, languages, index, v); });
}

PhoneHomeStatus GetMessageTitle(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* messageId,
                                std::wstring& title) {
  auto fn = f.GetMessageTitle.As<E::MessageText>();
  return WithTextResult(title, [&](VARIANT* v) { return fn(session, messageId, v); });
}

PhoneHomeStatus GetMessageBody(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* messageId,
                               std::wstring& body) {
  auto fn = f.GetMessageBody.As<E::MessageText>();
  return WithTextResult(body, [&](VARIANT* v) { return fn(session, messageId, v); });
}

PhoneHomeStatus GetMessageUrl(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* messageId,
                              std::wstring& url) {
  auto fn = f.GetMessageUrl.As<E::MessageText>();
  return WithTextResult(url, [&](VARIANT* v) { return fn(session, messageId, v); });
}

PhoneHomeStatus GetMessageSeverity(AlertcoreFunctions& f, PhoneHomeSession session, const wchar_t* messageId,
                                   int32_t* severity) {
  return f.GetMessageSeverity.As<E::MessageNumber>()(session, messageId, severity);
}

}  // namespace OstraToolbox
