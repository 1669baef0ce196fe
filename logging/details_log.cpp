// The details log of one run, beside the summary log.
#include <cstdint>

#include "logging/output.h"
#include "logging/summary_log.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_primitives.h"

using OstraToolbox::StrictPath;
using OstraToolbox::XmlFile;
using OstraToolbox::XmlFileItem;

namespace lf = OstraToolbox::logfiles;

std::wstring SystemWideLog::BuildDetailsFileName(const SYSTEMTIME& localTime, const std::wstring& name) {
  static const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const unsigned year = localTime.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const unsigned month = localTime.wMonth >= 1 && localTime.wMonth <= 12 ? localTime.wMonth : 1;
  int dayOfYear = kDaysBefore[month - 1] + localTime.wDay - 1 + (leap && month > 2 ? 1 : 0);
  int64_t number = (static_cast<int64_t>(year) - 1900) * 1000000000LL + static_cast<int64_t>(dayOfYear) * 1000000LL +
                   localTime.wHour * 10000LL + localTime.wMinute * 100LL + localTime.wSecond;
  wchar_t buffer[30];
  _snwprintf(buffer, 30, L"%I64d", static_cast<long long>(number));
  buffer[29] = 0;
  return std::wstring(buffer) + L" - " + name + L".xml";
}

bool SystemWideLog::OpenDetailsLog() {
  // A run whose summary log is off logs nothing to either file.
  if (!m_summary) return false;
  try {
    m_details = std::make_unique<XmlFile>();
    std::wstring folder;
    if (!lf::GetCommonAppDataFolder(folder)) {
      m_details.reset();
      return false;
    }
    StrictPath detailsFolder(folder.c_str(), StrictPath::kFolder);
    detailsFolder.Append(L"Tervain\\Installation Logs\\", StrictPath::kFolder);
    detailsFolder.Append(L"Details\\", StrictPath::kFolder);
    if (!OstraToolbox::DirectoryExists(detailsFolder.GetPath())) OstraToolbox::CreateDirectoryRecurse(detailsFolder);
    SYSTEMTIME now;
    GetLocalTime(&now);
    const bool named = !m_distributionName.IsEmpty();
    const std::wstring base = named ? m_distributionName.GetPath() : m_eventType;
    std::wstring fileName = BuildDetailsFileName(now, base);
    // A run of the same second and distribution keeps its file.
    for (int n = 2; OstraToolbox::FileExists((std::wstring(detailsFolder.GetPath()) + fileName).c_str()); ++n)
      fileName = BuildDetailsFileName(now, base + OstraToolbox::FormatString(L" (%d)", n));
    StrictPath path = detailsFolder;
    path.Append(fileName.c_str(), StrictPath::kFileName);
    SetInstallEventItemValue(L"fileName", fileName.c_str());
    m_detailsPath = path;
    const wchar_t* rootName = L"installDetails";
    if (!named && m_eventType == L"repair") rootName = L"repairDetails";
    if (!named && m_eventType == L"uninstall") rootName = L"uninstallDetails";
    m_featureKeys.clear();
    m_featureKeysKnown = true;
    m_detailsPending = false;
    XmlFileItem& root = m_details->GetRoot();
    root.SetName(rootName);
    root.SetAttribute(L"version", L"1.0");
    SaveDetails();
    return true;
  } catch (...) {
    OstraToolbox::HandleCurrentException();
    // Later operations must not write this document to a path it never had.
    m_details.reset();
    m_detailsPath.Clear();
    return false;
  }
}

void SystemWideLog::SaveDetails() {
  m_details->Save(m_detailsPath.GetPath(), L"UTF-16");
  m_detailsPending = false;
  m_lastDetailsSave = GetTickCount64();
}

void SystemWideLog::SaveDetailsSoon() {
  m_detailsPending = true;
  if (GetTickCount64() - m_lastDetailsSave >= kDetailsSaveInterval) SaveDetails();
}

void SystemWideLog::FindOrAddDetailsChild(const wchar_t* name, XmlFileItem& item) {
  XmlFileItem& root = m_details->GetRoot();
  if (!root.FindItem(name, item)) root.AddOrReplaceItem(name, item);
}

void SystemWideLog::SetDetailsItemValue(const wchar_t* name, const wchar_t* value) {
  if (!m_details) return;
  m_details->GetRoot().SetItemValue(name, value);
  SaveDetails();
}

void SystemWideLog::SetDetailsTimeStamp(const wchar_t* name, const wchar_t* value) {
  if (!m_details) return;
  XmlFileItem stamps;
  FindOrAddDetailsChild(L"timeStamps", stamps);
  stamps.SetItemValue(name, value);
  SaveDetails();
}

void SystemWideLog::AddDistributionIdentity(const wchar_t* distributionGuid, const wchar_t* distPackageGuid,
                                            const wchar_t* distributionVersion, const wchar_t* distributionType,
                                            const wchar_t* distributionLanguage, const wchar_t* volume,
                                            const wchar_t* exePath, const wchar_t* updateInfoFile) {
  if (!m_details) return;
  XmlFileItem idFile, volumeId;
  m_details->GetRoot().AddOrReplaceItem(L"zqdist.id", idFile);
  idFile.AddOrReplaceItem(L"VolumeId", volumeId);
  const std::pair<const wchar_t*, const wchar_t*> values[] = {
      {L"DistributionGUID", distributionGuid},   {L"DistPackageGUID", distPackageGuid},
      {L"DistributionVersion", distributionVersion}, {L"DistributionType", distributionType},
      {L"DistributionLanguage", distributionLanguage}, {L"Volume", volume},
      {L"ExePath", exePath},                     {L"UpdateInfoFile", updateInfoFile}};
  for (const auto& [name, value] : values) volumeId.SetItemValue(name, value);
  SaveDetails();
}

void SystemWideLog::AddDirectory(const wchar_t* name, const wchar_t* path) {
  if (!m_details) return;
  XmlFileItem directories, directory;
  FindOrAddDetailsChild(L"directories", directories);
  directories.AddOrReplaceItem(L"directory", L"name", name, directory);
  directory.SetValue(path);
  SaveDetails();
}

void SystemWideLog::AddDirectoryFeature(const wchar_t* featureKey, const wchar_t* directory, const wchar_t* path) {
  if (!m_details) return;
  XmlFileItem directories, feature;
  FindOrAddDetailsChild(L"directories", directories);
  directories.AddOrReplaceItem(L"feature", L"name", featureKey, feature);
  feature.SetAttribute(L"directory", directory);
  feature.SetValue(path);
  SaveDetails();
}

void SystemWideLog::AddFeature(const wchar_t* name, const wchar_t* key, const wchar_t* oldState,
                               const wchar_t* newState) {
  if (!m_details) return;
  XmlFileItem features, feature;
  FindOrAddDetailsChild(L"features", features);
  const std::wstring wanted = key ? key : L"";
  if (m_featureKeysKnown && !m_featureKeys.count(wanted)) {
    feature = XmlFileItem(features, L"feature", 0);
    feature.SetAttribute(L"key", key);
  } else {
    features.AddOrReplaceItem(L"feature", L"key", key, feature);
  }
  if (m_featureKeysKnown) m_featureKeys.insert(wanted);
  feature.SetAttribute(L"name", name);
  // The element is new either way (a replaced one too): its values are
  // appended without a search.
  XmlFileItem(feature, L"oldState", 0).SetValue(oldState);
  XmlFileItem(feature, L"newState", 0).SetValue(newState);
  SaveDetailsSoon();
}

void SystemWideLog::AddMsi(const wchar_t* name, const wchar_t* returnCode) {
  if (!m_details) return;
  XmlFileItem msis, msi;
  FindOrAddDetailsChild(L"MSIs", msis);
  msis.AddOrReplaceItem(L"MSI", L"name", name, msi);
  msi.SetItemValue(L"returnCode", returnCode);
  SaveDetailsSoon();
}

void SystemWideLog::AddHiddenValue(const wchar_t* value) {
  if (value && *value) m_hiddenValues.emplace_back(value);
}

void SystemWideLog::AddCustomExecute(const wchar_t* name, const wchar_t* commandLine, const wchar_t* returnCode) {
  if (!m_details) return;
  // The file is readable by every user of the machine: secrets stay out.
  std::wstring masked = commandLine ? commandLine : L"";
  for (const std::wstring& secret : m_hiddenValues) {
    for (size_t at = masked.find(secret); at != std::wstring::npos; at = masked.find(secret, at + 10))
      masked.replace(at, secret.size(), L"**********");
  }
  XmlFileItem executes, execute;
  FindOrAddDetailsChild(L"customExecute", executes);
  executes.AddOrReplaceItem(L"customExecute", L"name", name, execute);
  execute.SetItemValue(L"commandLine", masked.c_str());
  execute.SetItemValue(L"returnCode", returnCode);
  SaveDetails();
}

void SystemWideLog::Unload() {
  std::unique_ptr<XmlFile> details = std::move(m_details);
  m_summary.reset();
  m_featureKeysKnown = false;
  if (details && m_detailsPending) {
    m_detailsPending = false;
    details->Save(m_detailsPath.GetPath(), L"UTF-16");
  }
}

void SystemWideLog::SavePendingDetails() noexcept {
  if (!m_details || !m_detailsPending) return;
  try {
    SaveDetails();
  } catch (...) {
    OstraToolbox::HandleCurrentException();
  }
}

void SystemWideLog::Reload() {
  if (m_summary || m_details) return;
  m_summary = std::make_unique<XmlFile>();
  m_summary->Load(m_summaryPath.GetPath());
  // A details log that never opened stays closed.
  if (m_detailsPath.IsEmpty()) return;
  auto details = std::make_unique<XmlFile>();
  details->Load(m_detailsPath.GetPath());
  m_details = std::move(details);
}
