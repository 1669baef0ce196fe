#include "logging/summary_log.h"

#include "logging/output.h"
#include "toolbox/file_primitives.h"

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

void CreateFolderTree(const std::wstring& folder) {
  if (DirectoryExists(folder.c_str())) return;
  // Each missing level from the top down; a level that appears meanwhile is
  // as good as one we made.
  for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
    std::wstring level = folder.substr(0, at);
    if (DirectoryExists(level.c_str())) continue;
    if (!CreateDirectoryW(level.c_str(), nullptr)) {
      DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS || !DirectoryExists(level.c_str()))
        RaiseWindowsError(error, L"CreateDirectoryW");
    }
  }
  if (!DirectoryExists(folder.c_str())) RaiseWindowsError(ERROR_PATH_NOT_FOUND, L"CreateDirectoryW");
}

std::wstring CurrentTimeText() {
  static const wchar_t* const kDays[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
  static const wchar_t* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                           L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  SYSTEMTIME now;
  GetLocalTime(&now);
  return FormatString(L"%s %s %02u %02u:%02u:%02u %04u", kDays[now.wDayOfWeek % 7], kMonths[(now.wMonth + 11) % 12],
                      static_cast<unsigned>(now.wDay), static_cast<unsigned>(now.wHour),
                      static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond),
                      static_cast<unsigned>(now.wYear));
}

std::wstring RepairFileName(const std::wstring& name) {
  std::wstring repaired = name;
  for (wchar_t& c : repaired) {
    if (c == L'\\' || c == L'/' || c == L':')
      c = L'-';
    else if (c < 32 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*')
      c = L'_';
  }
  return repaired;
}

}  // namespace OstraToolbox::logfiles

namespace lf = OstraToolbox::logfiles;

SystemWideLog::SystemWideLog() = default;

SystemWideLog::~SystemWideLog() = default;

bool SystemWideLog::OpenSummaryLog() {
  static const wchar_t kFileName[] = L"InstallationSummaryLog.xml";
  try {
    m_summary = std::make_unique<XmlFile>();
    std::wstring folder;
    if (!lf::GetCommonAppDataFolder(folder)) {
      m_summary.reset();
      return false;
    }
    folder += L"Tervain\\Installation Logs\\";
    lf::CreateFolderTree(folder);
    m_summaryPath = folder + kFileName;
    XmlFileItem& root = m_summary->GetRoot();
    if (OstraToolbox::FileExists(m_summaryPath.c_str())) {
      bool loaded = true;
      try {
        m_summary->Load(m_summaryPath.c_str());
      } catch (...) {
        OstraToolbox::HandleCurrentException();
        loaded = false;
      }
      if (!loaded) {
        // Kept for whoever wants to read it; a new log starts.
        std::wstring aside = folder + lf::RepairFileName(std::wstring(kFileName) + L"." + lf::CurrentTimeText());
        if (!MoveFileW(m_summaryPath.c_str(), aside.c_str())) {
          // Never write over a history we could not set aside.
          OstraToolbox::AddMessageToDebugLog(L"%s: the unreadable file '%s' could not be moved aside (error %lu).",
                                             L"SystemWideLog::OpenSummaryLog", m_summaryPath.c_str(),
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
    m_summary->Save(m_summaryPath.c_str(), L"UTF-16");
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
  m_summary->Save(m_summaryPath.c_str(), L"UTF-16");
  if (name && std::wstring(name) == L"eventType") m_eventType = value ? value : L"";
}

void SystemWideLog::SetInstallEventItemValue(const wchar_t* name, const wchar_t* value) {
  if (!m_summary) return;
  XmlFileItem event;
  FindInstallEvent(event);
  event.SetItemValue(name, value);
  m_summary->Save(m_summaryPath.c_str(), L"UTF-16");
  if (name && std::wstring(name) == L"distribution") m_distributionName = lf::RepairFileName(value ? value : L"");
}
