// What the configuration needs of the subsystems above it: the application
// object, its command line, the distribution and the wizard's page registry.
// The application fills them at start-up; a missing one fails with
// UninitializedObject where it is needed, never with an empty answer.
#pragma once

#include "afx/cstring.h"
#include "windows.h"

class CConfigInfo;

namespace config {

class IApplicationServices {
 public:
  virtual ~IApplicationServices() = default;
  // A new temporary folder of the application, removed at exit.
  virtual CStringW CreateTempDirectory() = 0;
  // A file removed at exit with the temporary folders.
  virtual void AddTempFile(const wchar_t* path) = 0;
  // Every file of a folder the program made, removed at exit.
  virtual void AddTempFilesInFolder(const wchar_t* folder) = 0;
  // A temporary copy of the file, removed at exit.
  virtual CStringW CreateTempCopy(const wchar_t* path) = 0;
  // The path itself, or a temporary copy when it is on removable, remote
  // or CD media.
  virtual CStringW CopyIfOnRemovableMedia(const wchar_t* path) = 0;
  // The thread and run-time library locale of the installer.
  virtual void SetInstallerLanguage(LANGID language) = 0;
  virtual void CreateDialogFont(LANGID language) = 0;
  // The class library's resource module: every later dialog and string of
  // the program comes from it.
  virtual void SetResourceModule(HMODULE module) = 0;
};

// The command-line values the configuration reads.
class ICommandLineValues {
 public:
  virtual ~ICommandLineValues() = default;
  virtual LANGID GetLanguage() const = 0;                // /lang; 0 when not given
  virtual const wchar_t* GetRoot() const = 0;            // /root; null when not given
  virtual const wchar_t* GetIniFile() const = 0;         // /ini; null when not given
  virtual LANGID GetEulaLanguage() const = 0;            // /eulaLang; 0 when not given
  virtual bool IsNotificationCheckDisabled() const = 0;  // /disableNotificationCheck
};

class IDistributionServices {
 public:
  virtual ~IDistributionServices() = default;
  // The root folder of the distribution volume in use.
  virtual CStringW GetCurrentRootPath() = 0;
  // Sets a property in the merged package's session.
  virtual void SetProperty(const wchar_t* name, const wchar_t* value) = 0;
  // The folder the graphics cabinet was extracted into; empty before.
  virtual CStringW GetGraphicsFolder() = 0;
  virtual void SetGraphicsFolder(const wchar_t* folder) = 0;
  // Set when setup.ini names no licence types: every licence is shown.
  virtual void SetLicenseTypesAbsent(bool absent) = 0;
  // The ZQPathsDefinition attributes of a directory property (0 when none).
  virtual int GetPathsDefinitionAttributes(const wchar_t* directory) = 0;
};

class IPageRegistry;  // config_info.h

struct Services {
  IApplicationServices* application = nullptr;
  const ICommandLineValues* commandLine = nullptr;
  IDistributionServices* distribution = nullptr;
  const IPageRegistry* pages = nullptr;
};

}  // namespace config
