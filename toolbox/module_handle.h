// The module that holds the toolbox code.
#pragma once

#include "windows.h"

namespace OstraToolbox {

// The module handle of the module containing the toolbox (not reference
// counted; nothing frees it).
HMODULE GetCurrentModuleHandle();

}  // namespace OstraToolbox
