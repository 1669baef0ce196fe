// The installer's machine-wide settings between runs.
#pragma once

#include <memory>
#include <string>

#include "logging/xml_file.h"
#include "toolbox/strict_path.h"
#include "windows.h"

class OstraInstallerSettings {
 public:
  // folder: the public application-data folder. Only the system's own
  // common application-data folder is accepted: the folder comes from
  // distribution data, and an elevated process creates folders there.
  explicit OstraInstallerSettings(const wchar_t* folder);
  ~OstraInstallerSettings();
  OstraInstallerSettings(const OstraInstallerSettings&) = delete;
  OstraInstallerSettings& operator=(const OstraInstallerSettings&) = delete;

  // The stored number, or 3.
  int GetCacheProductsAtInstall();
  void SetCacheProductsAtInstall(DWORD value);
  // Raises on failure.
  void Save();
  // Empty while the settings are unavailable.
  const OstraToolbox::StrictPath& GetPath() const { return m_path; }

 private:
  OstraToolbox::StrictPath m_path;
  std::unique_ptr<OstraToolbox::XmlFile> m_xml;
};
