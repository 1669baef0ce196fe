// Test hooks of the registry, checked by the Reg* functions.
#pragma once

#include <cstdint>
#include <string>

#include "win/types.h"

namespace plat::reg {

bool HooksActive();
// Changes whenever a hook that reads see is set or cleared.
uint64_t ReadHooksGeneration();
// ERROR_ACCESS_DENIED when the key at this full folded path ("HKEY_USERS\S-1-...\SOFTWARE")
// or one above it is denied, else ERROR_SUCCESS.
DWORD CheckDenied(const std::string& foldedPath);
// The code a write to the key at this path must fail with, or ERROR_SUCCESS.
// `counts` is false for the further keys one creation makes, so that a call
// uses up one of the failing writes however many keys it creates.
DWORD CheckWrite(const std::string& foldedPath, bool counts = true);

}  // namespace plat::reg
