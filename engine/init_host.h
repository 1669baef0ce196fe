// What the initialisation asks of the application beside IEngineApplication:
// the command line's properties, licence and caching options, the spec file
// to generate, the fast-startup page and the detailed log.
#pragma once

#include <string>
#include <vector>

#include "afx/cstring.h"
#include "toolbox/app_utils.h"

namespace engine {

class IInitHost {
 public:
  // The /installCache option.
  enum InstallCache { kInstallCacheNone = 0, kInstallCacheEnable = 1, kInstallCacheDisable = 2, kInstallCacheOnce = 3 };

  virtual ~IInitHost() = default;
  // The /prop list, in key order.
  virtual const PropertyMap& GetCommandLineProperties() const = 0;
  // The /disableEULAs value of a licence; false when it names none.
  virtual bool GetDisabledEulaChecksum(const wchar_t* name, CStringW& value) const = 0;
  virtual int GetInstallCacheOption() const = 0;
  // /cacheProductInstallers: 1 yes, 0 no, -1 not given.
  virtual int GetCacheProductInstallers() const = 0;
  // /costlog.
  virtual bool IsCostLogGiven() const = 0;
  // The spec file /generatespecfile names; empty when none.
  virtual std::wstring GetSpecFileToGenerate() const = 0;
  virtual void CreateOutputSpecFile(const wchar_t* path) = 0;
  // Raises the faults collected while the spec file was read or written.
  virtual void ThrowSpecFileErrors() = 0;
  virtual bool IsFastStartupPageShown() const = 0;
  // The detailed log's items.
  virtual void SetDetailedLogPathItemValue() = 0;
  virtual void SetDetailedLogDistTypeItemValue(const wchar_t* value) = 0;
  virtual void SetDetailedLogLaunchedByItemValue(const wchar_t* value) = 0;
  virtual void SetDetailedLogFeatureItem(const wchar_t* key, const wchar_t* title, const wchar_t* currentState,
                                         const wchar_t* actionState) = 0;
  virtual void SetDetailedLogInitializationEndTime(const wchar_t* time) = 0;
};

// Plain values, for programs without the shell (tools, tests); the detailed
// log's items are kept as lines.
struct DefaultInitHost : IInitHost {
  const PropertyMap& GetCommandLineProperties() const override { return properties; }
  bool GetDisabledEulaChecksum(const wchar_t* name, CStringW& value) const override {
    const auto it = disabledEulas.find(name);
    if (it == disabledEulas.end() || it->second.IsEmpty()) return false;
    value = it->second;
    return true;
  }
  int GetInstallCacheOption() const override { return installCache; }
  int GetCacheProductInstallers() const override { return cacheProductInstallers; }
  bool IsCostLogGiven() const override { return costLog; }
  std::wstring GetSpecFileToGenerate() const override { return specFileToGenerate; }
  void CreateOutputSpecFile(const wchar_t* path) override { createdSpecFile = path; }
  // A tool has no spec file of its own, so nothing was collected.
  void ThrowSpecFileErrors() override {}
  bool IsFastStartupPageShown() const override { return fastStartupPage; }
  void SetDetailedLogPathItemValue() override { detailedLog.push_back(L"Path"); }
  void SetDetailedLogDistTypeItemValue(const wchar_t* value) override {
    detailedLog.push_back(std::wstring(L"DistType=") + value);
  }
  void SetDetailedLogLaunchedByItemValue(const wchar_t* value) override {
    detailedLog.push_back(std::wstring(L"LaunchedBy=") + value);
  }
  void SetDetailedLogFeatureItem(const wchar_t* key, const wchar_t* title, const wchar_t* currentState,
                                 const wchar_t* actionState) override {
    detailedLog.push_back(std::wstring(L"Feature=") + key + L"|" + title + L"|" + currentState + L"|" + actionState);
  }
  void SetDetailedLogInitializationEndTime(const wchar_t*) override { detailedLog.push_back(L"InitializationEnd"); }

  PropertyMap properties;
  PropertyMap disabledEulas;
  int installCache = kInstallCacheNone;
  int cacheProductInstallers = -1;
  bool costLog = false;
  std::wstring specFileToGenerate, createdSpecFile;
  bool fastStartupPage = false;
  std::vector<std::wstring> detailedLog;
};

}  // namespace engine
