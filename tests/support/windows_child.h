// Running a program through the platform's CreateProcessW, as a Windows
// parent would, with its output captured.
#pragma once

#include <string>

#include "windows.h"

namespace tests {

struct WindowsChildResult {
  BOOL started = FALSE;
  DWORD error = 0;              // CreateProcessW's error when it did not start
  DWORD exitCode = 0xDEADBEEF;  // the full 32-bit exit code
  std::string output;           // standard output and error together
};

// Starts the command line with its standard output and error in one pipe,
// reads that to the end and waits for the child (at most `timeout`
// milliseconds; the test fails when it runs longer).
WindowsChildResult RunWindowsChild(const std::wstring& commandLine, const wchar_t* directory = nullptr,
                                   void* environment = nullptr, DWORD flags = 0, const wchar_t* application = nullptr,
                                   DWORD timeout = 120000);

}  // namespace tests
