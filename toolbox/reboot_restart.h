// Starting the installer again after Windows restarts: a value under the
// machine's Run key (RunOnce on a 32-bit Windows 7) in the 32-bit view,
// holding the quoted program path and its arguments.
#pragma once

#include <string>

#include "windows.h"

class RebootRestartScheduler {
 public:
  // Writes the value; returns the Windows result and fills `message` for
  // the log. Property values (NAME=value) of the arguments are masked in the
  // message, since they may carry secrets.
  static DWORD SetRestartKey(const wchar_t* valueName, const wchar_t* arguments, std::wstring& message);
  // Deletes the value (ERROR_FILE_NOT_FOUND when it isn't there).
  static DWORD DeleteRestartKey(const wchar_t* valueName, std::wstring& message);

  // The arguments with the value of each property assignment masked.
  static std::wstring MaskPropertyValues(const std::wstring& commandLine);
};
