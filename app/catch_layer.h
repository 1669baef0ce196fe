// The exception-translation layer of every thread body and window procedure:
// whatever escapes is reported once through ReportFatalError and becomes an
// exit code.
#pragma once

#include <functional>

#include "afx/cstring.h"
#include "win/seh.h"
#include "windows.h"

// What the guards made of an escaping exception.
struct CaughtError {
  CStringW message = L"Unknown Error";
  CStringW details = L"No details available";
  int exitCode = 0;
};

// Runs `body` inside the two guards (inner: errors caused by the user or
// the machine's state; outer: every other kind). Returns true when the body
// finished. Otherwise the error is reported and `caught` holds the message,
// the details and the mapped exit code; an exception of no known kind maps
// to `unknownExitCode`.
bool RunInCatchLayer(const std::function<void()>& body, CaughtError& caught, int unknownExitCode);

// The start of a thread (TVornThread's InitInstance): runs `body` in the
// catch layer; a non-zero mapped exit code is stored in `exitCode` and gives
// FALSE, else the body's result (FALSE when it did not finish).
BOOL RunThreadStart(const std::function<BOOL()>& body, int& exitCode, int unknownExitCode);

// The unhandled-exception filter of the program (SetUnhandledExceptionFilter):
// a real processor fault can't be thrown as a C++ exception, so the fault
// signal's record is reported here, as the catch layer would report it, and
// the process then ends with the exception code.
LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* pointers);

// The exit codes of the error classes: minus the error code for installer
// errors, the code of system and Windows Installer errors, 126 and 127 for
// failed late bindings, the exception code of a structured exception, 8 for
// exhausted memory, -1 for any other standard exception.
