// What the package model needs of the subsystems above it: the application
// object (its command line and the end of the loading) and the distribution
// that owns the parts. The application and the distribution engine fill
// them; until the shell registers its application, a default one serves
// the tools and tests.
#pragma once

#include <cstddef>

#include "afx/cstring.h"
#include "msi/msi_object.h"
#include "windows.h"

class CPart;
class FeatureQueryCache;

namespace model {

class IApplication {
 public:
  virtual ~IApplication() = default;
  // Ends the distribution's loading with the exit code (the load thread then
  // throws OperationAborted).
  virtual void AbortLoading(int exitCode) = 0;
  // The command line's reinstall option.
  virtual bool IsReinstallRequested() const = 0;
};

// The application until the shell registers its own: it keeps the exit code
// of an aborted loading and has no reinstall option.
class DefaultApplication : public IApplication {
 public:
  void AbortLoading(int code) override {
    aborted = true;
    exitCode = code;
  }
  bool IsReinstallRequested() const override { return reinstall; }

  bool aborted = false;
  int exitCode = 0;
  bool reinstall = false;
};

// The registered application, else the process's default one.
IApplication& Application();
// Null brings the default back.
void RegisterApplication(IApplication* application);

// The distribution as the parts see it.
class IDistribution {
 public:
  virtual ~IDistribution() = default;
  // The package-table cache of the distribution's feature tree.
  virtual FeatureQueryCache& GetQueryCache() = 0;
  // The merged package database.
  virtual MsiSmartPtr<MsiDatabase> GetMergedDatabase() = 0;
  // The number of the volume in place, from 1.
  virtual int GetCurrentVolume() const = 0;
  // The root folder of the volume in place.
  virtual CStringW GetCurrentRootPath() = 0;
  // The merged session's ZQKVXBUILTDIST is not empty.
  virtual bool IsKvxBuilt() = 0;
  // The parts in load order.
  virtual size_t GetPartCount() const = 0;
  virtual CPart* GetPart(size_t index) const = 0;
};

}  // namespace model
