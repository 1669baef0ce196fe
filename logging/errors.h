// The toolbox error interface: the error record, scoped reports, the engine's
// exception and the front operations that raise errors and write lines.
//
// Every printf-style entry point takes a format that must be a constant of
// the caller's; outside text goes in through "%s", never as the format.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

#include "windows.h"

namespace OstraToolbox {

// Toolbox error codes.
enum : int {
  kErrorNone = 0,
  kErrorUnknown = -1,
  kErrorFormat = -10,
  kErrorMemory = -11,
  kErrorWindows = -12,
  kErrorCRuntime = -13,
  kErrorTool = -20,
  kErrorToolLibrary = -21,
  kErrorBadCall = -30,
  kErrorCallOrder = -31,
  kErrorNotFound = -32,
  kErrorBadInput = -33,
  kErrorInternal = -40,
  kErrorInvalidPath = -41,
  kErrorWarning = -60,
  kErrorWhileReporting = -99,
  kErrorAbort = -100,
};

// Kinds of an error record.
enum : int { kKindNone = 0, kKindWarning = 10, kKindError = 20 };

struct ErrorDetails {
  int kind = 0;
  int code = 0;
  std::wstring message;
  std::wstring detail;
  std::wstring debugText;

  ErrorDetails() = default;
  ErrorDetails(int kind_, int code_, std::wstring text) : kind(kind_), code(code_), message(std::move(text)) {}
  ErrorDetails(int kind_, int code_, std::wstring message_, std::wstring detail_)
      : kind(kind_), code(code_), message(std::move(message_)), detail(std::move(detail_)) {}
  ErrorDetails(int kind_, int code_, std::wstring message_, std::wstring detail_, std::wstring debugText_)
      : kind(kind_), code(code_), message(std::move(message_)), detail(std::move(detail_)),
        debugText(std::move(debugText_)) {}

  // The constructors whose texts are not positional: name the fields.
  static ErrorDetails WithDetail(int kind, int code, std::wstring detail) {
    ErrorDetails d;
    d.kind = kind, d.code = code, d.detail = std::move(detail);
    return d;
  }
  static ErrorDetails WithDetailAndDebugText(int kind, int code, std::wstring detail, std::wstring debugText) {
    ErrorDetails d = WithDetail(kind, code, std::move(detail));
    d.debugText = std::move(debugText);
    return d;
  }
  static ErrorDetails WithDebugText(int kind, int code, std::wstring debugText) {
    ErrorDetails d;
    d.kind = kind, d.code = code, d.debugText = std::move(debugText);
    return d;
  }
};

// Adds its texts to the error report when it is destroyed while an
// exception unwinds; does nothing otherwise.
class ScopedErrorReport {
 public:
  ScopedErrorReport(int kind, int code, std::wstring message, std::wstring detail, std::wstring debugText)
      : m_details(kind, code, std::move(message), std::move(detail), std::move(debugText)) {}
  ScopedErrorReport(int kind, int code, std::wstring message, std::wstring detail)
      : m_details(kind, code, std::move(message), std::move(detail)) {}
  ScopedErrorReport(std::wstring detail, std::wstring debugText)
      : m_details(ErrorDetails::WithDetailAndDebugText(0, 0, std::move(detail), std::move(debugText))) {}
  explicit ScopedErrorReport(std::wstring detail) : m_details(ErrorDetails::WithDetail(0, 0, std::move(detail))) {}
  // The debug-text-only form.
  struct DebugText {
    std::wstring text;
  };
  explicit ScopedErrorReport(DebugText debugText)
      : m_details(ErrorDetails::WithDebugText(0, 0, std::move(debugText.text))) {}
  ~ScopedErrorReport();
  ScopedErrorReport(const ScopedErrorReport&) = delete;
  ScopedErrorReport& operator=(const ScopedErrorReport&) = delete;

  const ErrorDetails& Details() const { return m_details; }

 private:
  bool m_armed = true;
  int m_uncaught = std::uncaught_exceptions();
  ErrorDetails m_details;
};

class OstraOutput;

// ---- Raising ----
int ReportError(int code, const wchar_t* format, ...);
void RaiseErrorWithDetails(int code, const std::wstring& message, const std::wstring& detail,
                           const std::wstring& debugText);
void RaiseErrorWithMessage(int code, const std::wstring& message, const std::wstring& detail);
void RaiseErrorWithDetail(int code, const std::wstring& detail);
void RaiseErrorWithDebugText(int code, const std::wstring& detail, const std::wstring& debugText);
void RaiseWindowsError(DWORD error, const wchar_t* functionName);
void ReportLastWindowsError(const wchar_t* functionName);
void RaiseCRuntimeError(const wchar_t* functionName);
void RaiseCRuntimeErrorCode(const wchar_t* functionName, int errorNumber);
int ReportErrorById(int code, UINT id, ...);
void RaiseErrorCode(int code);
void RaiseError(int code, const ErrorDetails* details);
void RaiseError(int code);

// ---- Context and report lines ----
void AddErrorMessageToDebugLog(const wchar_t* format, ...);
void AddAdditionalDetailById(UINT id, ...);
void ReportWarning(const ErrorDetails& details);
void ReportWarningTexts(int code, const std::wstring& message, const std::wstring& detail,
                        const std::wstring& debugText = std::wstring());
void AddWarningById(UINT id, ...);
int ReportCurrentExceptionAsWarning(int code, const std::wstring& message, const std::wstring& detail,
                                    const std::wstring& debugText = std::wstring());
void WriteResourceLineLocked(UINT id, ...);
void WriteResourceReportLineLocked(UINT id, ...);

// ---- Plain debug-log lines ----
void AddMessageToDebugLog(const wchar_t* format, ...);

// ---- Catch sites and translators ----
int HandleCurrentException(const ErrorDetails* details = nullptr);
[[noreturn]] void TranslateCurrentException(const ErrorDetails* details = nullptr);
bool RegisterExceptionTranslator(void (*translator)());
void UnregisterExceptionTranslator(void (*translator)());
int DeferCurrentException();
void RethrowDeferredException();

// ---- Strings ----
std::wstring FormatString(const wchar_t* format, ...);
std::wstring FormatStringV(const wchar_t* format, va_list args);
std::wstring FormatResourceString(UINT id, ...);

}  // namespace OstraToolbox
