// Finds, among the modules loaded in the process, the next one exporting a
// given function. Nothing is loaded or unloaded.
#pragma once

#include <set>

#include "toolbox/dynamic_lib.h"

namespace OstraToolbox {

class ModuleSearch : public DynamicLib {
 public:
  ModuleSearch() : DynamicLib(nullptr) {}
  ~ModuleSearch();

  // Builds this search's module map (once); returns null.
  HMODULE Load(const wchar_t* folder = nullptr) override;
  // Selects the next module after the selected one that exports `name`.
  bool FindNextModuleExporting(const char* name);

 private:
  // Each search keeps its own map, so overlapping searches never share one.
  std::set<HMODULE> m_modules;
  bool m_built = false;
};

}  // namespace OstraToolbox
