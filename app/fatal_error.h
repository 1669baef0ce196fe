// The one sink of every error that escapes a thread body or a window
// procedure: the fatal-error dialog (unless the run is silent) and the
// application log.
#pragma once

#include "afx/cstring.h"
#include "toolbox/installer_error.h"
#include "windows.h"

class VornExceptionStackTrace;

// What the report needs of the application; the application registers it
// at construction. Without one the run counts as silent and nothing is
// logged.
class IFatalErrorHost {
 public:
  virtual ~IFatalErrorHost() = default;
  virtual DWORD GetUserInterfaceLevel() const = 0;
  virtual CStringW GetTitle() const = 0;
  virtual HWND GetMainWindow() const = 0;
  virtual void WriteLog(unsigned level, const CStringW& text) = 0;
};
void SetFatalErrorHost(IFatalErrorHost* host);

// Shows the report (details button when `detailsButton`), logs "ERROR! " and
// the message at level 2 and, with `logDetails`, the details at level 4098.
// A stack-trace report, when given, is appended to the details. Nothing
// escapes: a failure falls back to a system message box.
void ReportFatalError(const wchar_t* message, const wchar_t* details, bool detailsButton, bool logDetails,
                      VornExceptionStackTrace* trace = nullptr);

// The dialog of one error the run goes on after (a linked distribution that
// failed): the error's description as its message and its report as its
// details, modal over `owner`.
void ShowErrorDialog(HWND owner, const CStringW& title, ZQInstallerError::IInstallerError& error);
