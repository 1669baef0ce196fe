#include "logging/settings_file.h"

#include "logging/output.h"
#include "logging/summary_log.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_primitives.h"

using OstraToolbox::StrictPath;
using OstraToolbox::XmlFileItem;

namespace {

constexpr int kDefaultCacheProducts = 3;

// The full form of a folder without its trailing backslashes; empty when it
// has none.
std::wstring FullFolder(const std::wstring& folder) {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetFullPathNameW(folder.c_str(), MAX_PATH, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring full(buffer, n);
  while (!full.empty() && full.back() == L'\\') full.pop_back();
  return full;
}

bool IsCommonAppDataFolder(const wchar_t* folder) {
  std::wstring common;
  if (!OstraToolbox::logfiles::GetCommonAppDataFolder(common)) return false;
  std::wstring given = FullFolder(folder), expected = FullFolder(common);
  return !given.empty() && _wcsicmp(given.c_str(), expected.c_str()) == 0;
}

}  // namespace

OstraInstallerSettings::OstraInstallerSettings(const wchar_t* folder) {
  try {
    m_xml = std::make_unique<OstraToolbox::XmlFile>();
    if (!folder || !*folder) return;
    if (!IsCommonAppDataFolder(folder)) {
      OstraToolbox::AddMessageToDebugLog(L"%s: '%s' is not the common application-data folder; settings unavailable.",
                                         L"OstraInstallerSettings::OstraInstallerSettings", folder);
      return;
    }
    m_path.Assign(folder, StrictPath::kFolder);
    m_path.Append(L"Zeqif\\OstraInstaller\\settings.xml", 0);
    if (OstraToolbox::FileExists(m_path.GetPath()))
      m_xml->Load(m_path.GetPath());
    else
      m_xml->GetRoot().SetName(L"OstraInstallerSettings");
  } catch (...) {
    OstraToolbox::HandleCurrentException();
    m_path.Clear();
  }
}

OstraInstallerSettings::~OstraInstallerSettings() = default;

int OstraInstallerSettings::GetCacheProductsAtInstall() {
  if (m_path.IsEmpty()) return kDefaultCacheProducts;
  try {
    XmlFileItem item;
    if (m_xml->GetRoot().FindItem(L"cacheProductsAtInstall", item)) {
      DWORD value = 0;
      item.GetValue(value);
      return static_cast<int>(value);
    }
    return kDefaultCacheProducts;
  } catch (...) {
    OstraToolbox::HandleCurrentException();
    m_path.Clear();
    return kDefaultCacheProducts;
  }
}

void OstraInstallerSettings::SetCacheProductsAtInstall(DWORD value) {
  if (m_path.IsEmpty()) return;
  try {
    XmlFileItem item(m_xml->GetRoot(), L"cacheProductsAtInstall", XmlFileItem::kUseExisting);
    item.SetValue(value);
    Save();
  } catch (...) {
    OstraToolbox::HandleCurrentException();
    m_path.Clear();
  }
}

void OstraInstallerSettings::Save() {
  if (m_path.IsEmpty()) return;
  if (!OstraToolbox::FileExists(m_path.GetPath())) {
    StrictPath folder = m_path;
    folder.GetParentDirectory();
    OstraToolbox::CreateDirectoryRecurse(folder);
  }
  m_xml->Save(m_path.GetPath(), L"UTF-16");
}
