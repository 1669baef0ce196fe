// Starting the .NET installer programs: the program is named apart from its
// command line, so that a path with blanks can never start another program.
#pragma once

#include <string>

#include "windows.h"

namespace engine {

// Runs the program with the command line (whose first item names it) and
// waits for it without time-out. False when it could not be started (the
// Windows error is then GetLastError's); else its exit code.
bool RunProgram(const std::wstring& program, const std::wstring& commandLine, bool hidden, DWORD& exitCode);

}  // namespace engine
