// The machine-wide summary and details logs of this run: thin wrappers that
// never let a failing log disturb the installation.
#include <exception>

#include "app/installer_app.h"
#include "engine/id_file.h"
#include "logging/summary_log.h"
#include "toolbox/os_services.h"

namespace {

constexpr unsigned kLogInfo = 16;

}  // namespace

template <typename F>
void CVornInstallerApp::Guarded(const wchar_t* name, F&& body) {
  try {
    body();
  } catch (...) {
    try {
      GetLog(kLogInfo, 0) << L"Error: System Wide Logging Exception in " << name;
    } catch (...) {
    }
  }
}

void CVornInstallerApp::InitializeSystemWideLogging() {
  Guarded(L"CVornInstallerApp::InitializeSystemWideLogging", [&] {
    if (m_cmdLine.IsSpecFileGenerationMode()) return;
    GetLog(kLogInfo, 0) << L"***Progress Info*** Start: InitializeSystemWideLog. "
                        << OstraToolbox::GetCurrentTimeString();
    m_systemWideLog = std::make_unique<SystemWideLog>();
    if (!m_systemWideLog->OpenSummaryLog()) {
      m_systemWideLog.reset();
      return;
    }
    m_systemWideLog->SetInstallEventAttribute(L"eventType", m_cmdLine.m_startAtTree ? L"modify" : L"install");
    m_systemWideLog->SetInstallEventAttribute(L"returnCode", L"-1");
    CConfigInfo& config = GetConfiguration();
    m_systemWideLog->SetInstallEventItemValue(L"distribution", config.m_distribution->title.c_str());
    m_systemWideLog->OpenDetailsLog();
    CIdFile id(false);
    id.Read(CStringW(config.m_distribution->GetIdFilePath().c_str()));
    m_systemWideLog->AddDistributionIdentity(id.m_distributionGuid, id.m_distPackageGuid, id.m_distributionVersion,
                                             id.m_distributionType, id.m_distributionLanguage, id.m_volume,
                                             id.m_exePath, id.m_updateInfoFile);
    GetLog(kLogInfo, 0) << L"***Progress Info*** End: InitializeSystemWideLog. "
                        << OstraToolbox::GetCurrentTimeString();
  });
}

// Each wrapper: nothing in generation mode or without the log.
#define SYSTEM_WIDE_LOG(name, call)                                       \
  Guarded(L"CVornInstallerApp::" name, [&] {                              \
    if (m_cmdLine.IsSpecFileGenerationMode() || !m_systemWideLog) return; \
    m_systemWideLog->call;                                                \
  })

void CVornInstallerApp::SetSummaryLogInstallEventAttrReturnValue(const wchar_t* value) {
  SYSTEM_WIDE_LOG("SetSummaryLogInstallEventAttrReturnValue", SetInstallEventAttribute(L"returnCode", value));
}
void CVornInstallerApp::SetDetailedLogPathItemValue() {
  SYSTEM_WIDE_LOG("SetDetailedLogPathItemValue", SetDetailsItemValue(L"path", GetDistribution().GetCurrentRootPath()));
}
void CVornInstallerApp::SetDetailedLogDistTypeItemValue(const wchar_t* value) {
  SYSTEM_WIDE_LOG("SetDetailedLogDistTypeItemValue", SetDetailsItemValue(L"distributionType", value));
}
void CVornInstallerApp::SetDetailedLogLaunchedByItemValue(const wchar_t* value) {
  SYSTEM_WIDE_LOG("SetDetailedLogLaunchedByItemValue", SetDetailsItemValue(L"launchedBy", value));
}
void CVornInstallerApp::SetDetailedLogReturnCodeItemValue(const wchar_t* value) {
  SYSTEM_WIDE_LOG("SetDetailedLogReturnCodeItemValue", SetDetailsItemValue(L"returnCode", value));
}
void CVornInstallerApp::SetDetailedLogDirectoryDirItem(const wchar_t* name, const wchar_t* path) {
  SYSTEM_WIDE_LOG("SetDetailedLogDirectoryDirItem", AddDirectory(name, path));
}
void CVornInstallerApp::SetDetailedLogDirectoryFeatureItem(const wchar_t* featureKey, const wchar_t* directory,
                                                           const wchar_t* path) {
  SYSTEM_WIDE_LOG("SetDetailedLogDirectoryFeatureItem", AddDirectoryFeature(featureKey, directory, path));
}
void CVornInstallerApp::SetDetailedLogFeatureItem(const wchar_t* key, const wchar_t* name, const wchar_t* oldState,
                                                  const wchar_t* newState) {
  // The log's operation takes the name first.
  SYSTEM_WIDE_LOG("SetDetailedLogFeatureItem", AddFeature(name, key, oldState, newState));
}
void CVornInstallerApp::SetDetailedLogMSIItem(const wchar_t* name, const wchar_t* result) {
  SYSTEM_WIDE_LOG("SetDetailedLogMSIItem", AddMsi(name, result));
}
void CVornInstallerApp::SetDetailedLogCustomExecuteItem(const wchar_t* name, const wchar_t* commandLine,
                                                        const wchar_t* result) {
  SYSTEM_WIDE_LOG("SetDetailedLogCustomExecuteItem", AddCustomExecute(name, commandLine, result));
}
void CVornInstallerApp::SetDetailedLogStartTime(const wchar_t* time) {
  SYSTEM_WIDE_LOG("SetDetailedLogStartTime", SetDetailsTimeStamp(L"start", time));
}
void CVornInstallerApp::SetDetailedLogInitializationEndTime(const wchar_t* time) {
  SYSTEM_WIDE_LOG("SetDetailedLogInitializationEndTime", SetDetailsTimeStamp(L"initializationEnd", time));
}
void CVornInstallerApp::SetDetailedLogEndTime(const wchar_t* time) {
  SYSTEM_WIDE_LOG("SetDetailedLogEndTime", SetDetailsTimeStamp(L"end", time));
}
void CVornInstallerApp::UnloadSystemWideLogging() { SYSTEM_WIDE_LOG("UnloadSystemWideLogging", Unload()); }
void CVornInstallerApp::ReloadSystemWideLogging() { SYSTEM_WIDE_LOG("ReloadSystemWideLogging", Reload()); }

#undef SYSTEM_WIDE_LOG
