// The configuration's neighbours for a program without the application
// shell: temporary folders and copies removed when the host ends, the
// language and font choices recorded, the distribution read from the
// configuration's own root, and no wizard pages.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/config_info.h"
#include "config/page_registry.h"

namespace config {

class HostApplication : public IApplicationServices {
 public:
  HostApplication() = default;
  ~HostApplication() override;
  HostApplication(const HostApplication&) = delete;
  HostApplication& operator=(const HostApplication&) = delete;

  CStringW CreateTempDirectory() override;
  void AddTempFile(const wchar_t* path) override;
  void AddTempFilesInFolder(const wchar_t* folder) override;
  CStringW CreateTempCopy(const wchar_t* path) override;
  CStringW CopyIfOnRemovableMedia(const wchar_t* path) override;
  void SetInstallerLanguage(LANGID language) override { installerLanguage = language; }
  void CreateDialogFont(LANGID language) override { dialogFontLanguage = language; }
  void SetResourceModule(HMODULE module) override;

  // Removes every temporary file and folder made so far.
  void RemoveTemporaries();

  LANGID installerLanguage = 0;
  LANGID dialogFontLanguage = 0;
  HMODULE resourceModule = nullptr;
  std::vector<std::wstring> tempFiles, tempFolders;
};

struct HostCommandLine : ICommandLineValues {
  LANGID GetLanguage() const override { return language; }
  const wchar_t* GetRoot() const override { return root.empty() ? nullptr : root.c_str(); }
  const wchar_t* GetIniFile() const override { return ini.empty() ? nullptr : ini.c_str(); }
  LANGID GetEulaLanguage() const override { return eulaLanguage; }
  bool IsNotificationCheckDisabled() const override { return notificationCheckDisabled; }

  LANGID language = 0, eulaLanguage = 0;
  std::wstring root, ini;
  bool notificationCheckDisabled = false;
};

// The distribution on its first volume: the configuration's root folder;
// properties go to the merged package's session.
class HostDistribution : public IDistributionServices {
 public:
  void Attach(CConfigInfo* configuration) { m_config = configuration; }
  CStringW GetCurrentRootPath() override;
  void SetProperty(const wchar_t* name, const wchar_t* value) override;
  CStringW GetGraphicsFolder() override { return graphicsFolder.c_str(); }
  void SetGraphicsFolder(const wchar_t* folder) override { graphicsFolder = folder ? folder : L""; }
  void SetLicenseTypesAbsent(bool absent) override { licenseTypesAbsent = absent; }
  // No merged package's ZQPathsDefinition table is read here.
  int GetPathsDefinitionAttributes(const wchar_t*) override { return 0; }

  std::wstring graphicsFolder;
  bool licenseTypesAbsent = false;

 private:
  CConfigInfo* m_config = nullptr;
};

// A host without a wizard registers no page.
struct NoPages : IPageRegistry {
  int GetNextDialogState(int) const override { return 0; }
  CConfigInfo::DialogInfo* CreateDialogConfig(int, CConfigInfo*) const override { return nullptr; }
};

// Everything a host owns, wired to one configuration; with wizardPages,
// the configuration reads the pages of the page registry.
struct Host {
  explicit Host(bool wizardPages = false);
  HostApplication application;
  HostCommandLine commandLine;
  HostDistribution distribution;
  NoPages pages;
  RegisteredPages registeredPages;
  CConfigInfo configuration;
};

// Runs the configuration's stages in start-up order on setup.ini (or the
// file named) of the root folder.
void RunAllStages(CConfigInfo& configuration, const wchar_t* root, const wchar_t* ini);

}  // namespace config
