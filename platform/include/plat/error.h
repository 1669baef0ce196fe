// Win32 error codes from errno, in one table.
#pragma once

#include "win/types.h"

namespace plat {

// The Win32 code for an errno value (ERROR_GEN_FAILURE for unknown ones).
DWORD Win32FromErrno(int err);
// Sets the thread's last error from errno and returns the code.
DWORD SetLastErrorFromErrno(int err);
// Sets the last error and returns the value given, for one-line failures:
//   return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
template <typename T>
T Fail(DWORD code, T result);

}  // namespace plat

extern "C" void WINAPI SetLastError(DWORD code);

template <typename T>
T plat::Fail(DWORD code, T result) {
  ::SetLastError(code);
  return result;
}
