#include "logging/summary_log.h"

#include "logging/output.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_primitives.h"
#include "toolbox/os_services.h"

using OstraToolbox::StrictPath;
using OstraToolbox::XmlFile;
using OstraToolbox::XmlFileItem;

namespace OstraToolbox::logfiles {

bool GetCommonAppDataFolder(std::wstring& folder) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return false;
  folder = buffer;
  if (folder.empty()) return false;
  if (folder.back() != L'\\') folder += L'\\';
  return true;
}

std::wstring CurrentTimeText() {
  const wchar_t* text = GetCurrentTimeString();
  return text ? std::wstring(text) : std::wstring();
}

}  // namespace OstraToolbox::logfiles

namespace lf = OstraToolbox::logfiles;

SystemWideLog::SystemWideLog() = default;

SystemWideLog::~SystemWideLog() { SavePendingDetails(); }

bool SystemWideLog::OpenSummaryLog() {
  static const wchar_t kFileName[] = L"InstallationSummaryLog.xml";
  try {
    m_summary = std::make_unique<XmlFile>();
    std::wstring folder;
    if (!lf::GetCommonAppDataFolder(folder)) {
      m_summary.reset();
      return false;
    }
    m_summaryPath.Assign(folder.c_str(), StrictPath::kFolder);
    m_summaryPath.Append(L"Tervain\\Installation Logs\\", StrictPath::kFolder);
    const StrictPath logFolder = m_summaryPath;
    if (!OstraToolbox::DirectoryExists(logFolder.GetPath())) OstraToolbox::CreateDirectoryRecurse(logFolder);
    m_summaryPath.Append(kFileName, StrictPath::kFileName);
    XmlFileItem& root = m_summary->GetRoot();
    if (OstraToolbox::FileExists(m_summaryPath.GetPath())) {
      bool loaded = true;
      try {
        m_summary->Load(m_summaryPath.GetPath());
      } catch (...) {
        OstraToolbox::HandleCurrentException();
        loaded = false;
      }
      if (!loaded) {
        // Kept for whoever wants to read it; a new log starts.
        StrictPath aside = logFolder;
        aside.Append((std::wstring(kFileName) + L"." + lf::CurrentTimeText()).c_str(), StrictPath::kRepair);
        if (!MoveFileW(m_summaryPath.GetPath(), aside.GetPath())) {
          // Never write over a history we could not set aside.
          OstraToolbox::AddMessageToDebugLog(L"%s: the unreadable file '%s' could not be moved aside (error %lu).",
                                             L"SystemWideLog::OpenSummaryLog", m_summaryPath.GetPath(),
                                             static_cast<unsigned long>(GetLastError()));
          m_summary.reset();
          return false;
        }
        root.SetName(L"summary");
      } else if (!root.HasThisName(L"summary")) {
        std::wstring name;
        root.GetName(name);
        OstraToolbox::RaiseErrorWithDetails(
            OstraToolbox::kErrorBadInput, OstraToolbox::FormatResourceString(9142),
            OstraToolbox::FormatResourceString(9311, kFileName),
            OstraToolbox::FormatString(L"Root item name '%s'; Expected name: '%s'.", name.c_str(), L"summary"));
      }
    } else {
      root.SetName(L"summary");
    }
    m_timeStamp = lf::CurrentTimeText();
    // A run that opened the log in the same second keeps its entry: ours is
    // added after it and told apart by its place among them.
    std::vector<XmlFileItem> sameSecond;
    m_sameSecondEntries = root.FindAllItems(L"installEvent", L"timeStamp", m_timeStamp.c_str(), sameSecond);
    XmlFileItem event(root, L"installEvent", 0);
    event.SetAttribute(L"timeStamp", m_timeStamp.c_str());
    event.SetAttribute(L"version", L"1.0");
    m_summary->Save(m_summaryPath.GetPath(), L"UTF-16");
    return true;
  } catch (...) {
    OstraToolbox::HandleCurrentException();
    m_summary.reset();
    return false;
  }
}

void SystemWideLog::FindInstallEvent(XmlFileItem& event) {
  XmlFileItem& root = m_summary->GetRoot();
  std::vector<XmlFileItem> entries;
  if (root.FindAllItems(L"installEvent", L"timeStamp", m_timeStamp.c_str(), entries) > m_sameSecondEntries) {
    event = entries[m_sameSecondEntries];
    return;
  }
  // Another program replaced the file meanwhile.
  std::wstring path;
  root.GetItemPath(path);
  OstraToolbox::ReportError(OstraToolbox::kErrorInternal,
                            L"%s failed because the item/attribute combo could not be found. Element='%s' "
                            L"ItemName='%ws' Attribute='%ws' AttributeVal='%s'",
                            L"OstraToolbox::XmlFileItem::GetItem", path.c_str(), L"installEvent", L"timeStamp",
                            m_timeStamp.c_str());
}

void SystemWideLog::SetInstallEventAttribute(const wchar_t* name, const wchar_t* value) {
  if (!m_summary) return;
  XmlFileItem event;
  FindInstallEvent(event);
  event.SetAttribute(name, value);
  m_summary->Save(m_summaryPath.GetPath(), L"UTF-16");
  if (name && std::wstring(name) == L"eventType") m_eventType = value ? value : L"";
}

void SystemWideLog::SetInstallEventItemValue(const wchar_t* name, const wchar_t* value) {
  if (!m_summary) return;
  XmlFileItem event;
  FindInstallEvent(event);
  event.SetItemValue(name, value);
  m_summary->Save(m_summaryPath.GetPath(), L"UTF-16");
  if (name && std::wstring(name) == L"distribution")
    m_distributionName = StrictPath(value ? value : L"", StrictPath::kFileName | StrictPath::kRepair);
}
