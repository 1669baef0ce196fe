// The distribution engine for programs without the application shell (the
// setup-engine tool, the tests): a configuration wired to a CDistribution,
// and the distribution's state written out as text.
#pragma once

#include <string>

#include "engine/distribution.h"
#include "tools/config/host.h"

namespace engine {

struct EngineHost {
  EngineHost();
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // The configuration's stages on setup.ini (or the file named) of the root,
  // then the distribution's loading.
  void Load(const wchar_t* root, const wchar_t* ini, ProgressCallback callback = nullptr, void* context = nullptr);

  DefaultEngineApplication engineApplication;
  model::DefaultApplication modelApplication;
  config::HostApplication application;
  config::HostCommandLine commandLine;
  config::NoPages pages;
  CDistribution distribution;
  CConfigInfo configuration;
};

// Parts, indexes, patches, volumes, the root and the costing flag, one
// line each; then, when the distribution has a registration record, that
// record as written to the machine's registry (.reg text).
std::wstring DumpDistribution(CDistribution& distribution, bool writeRegistration);

}  // namespace engine
