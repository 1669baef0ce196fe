// Helpers for tests of the MSI access layer.
#pragma once

#include <string>

#include "toolbox/system_errors.h"

namespace tests {

inline std::wstring Str(const IZarithStringW& s) { return s.c_str(); }

// The Windows Installer code of the MsiInstallerError the call raises, 0
// when it raises none.
template <typename F>
int MsiCode(F&& f) {
  try {
    f();
  } catch (const MsiInstallerError& e) {
    return e.GetErrorCode();
  }
  return 0;
}

}  // namespace tests
