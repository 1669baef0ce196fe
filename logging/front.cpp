// The front functions: raising, context lines, debug-log lines, strings and
// the toolbox's texts.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "logging/format.h"
#include "logging/internal.h"
#include "logging/string_block.h"
#include "toolbox/module_handle.h"

namespace OstraToolbox {

namespace detail {

extern thread_local int t_raising;

UINT MessageIdOfCode(int code) {
  static const std::map<int, UINT> table = {
      {0, 9100},    {-1, 9140},  {-10, 9140}, {-11, 9111}, {-12, 9112}, {-13, 9140},
      {-20, 9140},  {-21, 9121}, {-30, 9140}, {-31, 9131}, {-32, 9132}, {-33, 9133},
      {-40, 9140},  {-41, 9140}, {-99, 9199}, {-100, 9200},
  };
  auto it = table.find(code);
  return it == table.end() ? table.at(-1) : it->second;
}

namespace {
// -1 not yet tested, 0 texts missing, 1 present.
std::atomic<int> g_resourceState{-1};
}  // namespace

bool ToolboxResourcesMissing() { return g_resourceState.load() == 0; }

void CheckToolboxResources() {
  int expected = -1;
  if (!g_resourceState.compare_exchange_strong(expected, 0)) return;
  HMODULE module = GetCurrentModuleHandle();
  try {
    UINT size = 0;
    LoadStringFromResource(module, 9000, nullptr, &size, 9, false, nullptr);
    g_resourceState = 1;
  } catch (...) {
    wchar_t path[262] = {};
    GetModuleFileNameW(module, path, 261);
    std::wstring text = FormatString(
        L"Error: '%s' missing OstraToolbox resources! Project for DLL needs OstraToolbox.rc in its resource "
        L"includes.\n",
        path);
    MessageBoxW(nullptr, text.c_str(), L"OstraToolbox", MB_OK | MB_ICONERROR);
    GetSharedOutputData()->WriteToConsole(text.c_str(), nullptr, false);
    HandleCurrentException(nullptr);
  }
}

}  // namespace detail

void OstraOutputData::LoadToolboxText(UINT id, std::wstring& text) {
  if (detail::ToolboxResourcesMissing()) {
    text = L"#" + std::to_wstring(id);
    static const wchar_t kMissing[] =
        L"Resource id could not be loaded because OstraToolbox resources are not available: %u";
    // Inside a raise the text may not raise again.
    if (GetCurrentError().code != 0 || detail::Unwinding() || detail::t_raising > 0)
      AddMessageToDebugLog(kMissing, id);
    else
      ReportError(kErrorInternal, kMissing, id);
    return;
  }
  if (id == 0) {
    text = L"%1";
    return;
  }
  try {
    LoadResourceString(GetCurrentModuleHandle(), id, text, GetLanguageId(), false, nullptr);
  } catch (...) {
    text = L"#" + std::to_wstring(id);
    AddMessageToDebugLog(L"Resource string ID, %u, not valid. The language resource DLL may be missing.", id);
    throw;
  }
}

// ---- Strings ----

std::wstring FormatStringV(const wchar_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  std::wstring text;
  detail::FormatPrintf(format, &copy, text);
  va_end(copy);
  return text;
}

std::wstring FormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatStringV(format, args);
  va_end(args);
  return text;
}

std::wstring FormatResourceString(UINT id, ...) {
  std::wstring tmpl;
  GetSharedOutputData()->LoadToolboxText(id, tmpl);
  va_list args;
  va_start(args, id);
  std::wstring text = detail::FormatTemplate(tmpl.c_str(), &args);
  va_end(args);
  return text;
}

// ---- Raising ----

int ReportError(int code, const wchar_t* format, ...) {
  OstraOutputData* engine = GetSharedOutputData();
  // The line belongs to this thread's report: wait for another thread's
  // report to end before adding it.
  detail::ReportLock reportLock(engine);
  {
    detail::LogLock lock(engine);
    va_list args;
    va_start(args, format);
    detail::PushErrorDetail(engine, format, &args);
    va_end(args);
  }
  RaiseError(code, nullptr);
  return code;
}

void RaiseErrorWithDetails(int code, const std::wstring& message, const std::wstring& detail,
                           const std::wstring& debugText) {
  ErrorDetails d(kKindError, code, message, detail, debugText);
  RaiseError(code, &d);
}

void RaiseErrorWithMessage(int code, const std::wstring& message, const std::wstring& detail) {
  ErrorDetails d(kKindError, code, message, detail);
  RaiseError(code, &d);
}

void RaiseErrorWithDetail(int code, const std::wstring& detail) {
  ErrorDetails d = ErrorDetails::WithDetail(kKindError, code, detail);
  RaiseError(code, &d);
}

void RaiseErrorWithDebugText(int code, const std::wstring& detail, const std::wstring& debugText) {
  ErrorDetails d = ErrorDetails::WithDetailAndDebugText(kKindError, code, detail, debugText);
  RaiseError(code, &d);
}

void RaiseWindowsError(DWORD error, const wchar_t* functionName) {
  OstraOutputData* engine = GetSharedOutputData();
  wchar_t* buffer = nullptr;
  struct FreeBuffer {
    wchar_t*& buffer;
    ~FreeBuffer() {
      if (buffer) LocalFree(buffer);
    }
  } freeBuffer{buffer};
  std::wstring windowsMessage;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
                           MapLanguageId(engine->GetLanguageId()), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (n && buffer) {
    windowsMessage.assign(buffer, n);
    size_t cr = windowsMessage.find(L'\r');
    if (cr != std::wstring::npos) windowsMessage.resize(cr);
  } else {
    windowsMessage = L"Unable to retrieve or format Windows Error message.";
  }
  std::wstring debugText = FormatString(L"Windows function %s returned an error. Error code: %u",
                                        functionName ? functionName : L"", static_cast<unsigned>(error));
  std::wstring detail = FormatResourceString(9615, windowsMessage.c_str());
  std::wstring message = FormatResourceString(9614);
  RaiseErrorWithDetails(kErrorWindows, message, detail, debugText);
}

void ReportLastWindowsError(const wchar_t* functionName) { RaiseWindowsError(GetLastError(), functionName); }

void RaiseCRuntimeErrorCode(const wchar_t* functionName, int errorNumber) {
  const char* narrow = std::strerror(errorNumber);
  if (!narrow) {
    RaiseError(kErrorCRuntime);
    return;
  }
  std::wstring errorText(narrow, narrow + std::strlen(narrow));
  std::wstring debugText = FormatString(L"C Runtime function %s returned an error. Error code: %d",
                                        functionName ? functionName : L"", errorNumber);
  std::wstring detail = FormatResourceString(9615, errorText.c_str());
  std::wstring message = FormatResourceString(9614);
  RaiseErrorWithDetails(kErrorCRuntime, message, detail, debugText);
}

void RaiseCRuntimeError(const wchar_t* functionName) { RaiseCRuntimeErrorCode(functionName, errno); }

int ReportErrorById(int code, UINT id, ...) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::ReportLock reportLock(engine);
  {
    detail::LogLock lock(engine);
    std::wstring tmpl;
    engine->LoadToolboxText(id, tmpl);
    va_list args;
    va_start(args, id);
    detail::PushAdditionalDetail(engine, tmpl.c_str(), &args);
    va_end(args);
  }
  RaiseError(code, nullptr);
  return code;
}

void RaiseErrorCode(int code) { RaiseError(code, nullptr); }

// ---- Context and report lines ----

void AddErrorMessageToDebugLog(const wchar_t* format, ...) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::ReportAndLogLock lock(engine);
  va_list args;
  va_start(args, format);
  detail::PushErrorDetail(engine, format, &args);
  va_end(args);
}

void AddAdditionalDetailById(UINT id, ...) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::ReportAndLogLock lock(engine);
  std::wstring tmpl;
  engine->LoadToolboxText(id, tmpl);
  va_list args;
  va_start(args, id);
  detail::PushAdditionalDetail(engine, tmpl.c_str(), &args);
  va_end(args);
}

void ReportWarning(const ErrorDetails& details) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::ReportAndLogLock lock(engine);
  engine->AddErrorDetails(details);
  std::wstring text = details.message;
  if (!details.message.empty() && !details.detail.empty()) text += L"\n";
  text += details.detail;
  engine->AddUserLogMessage(text.c_str(), false);
  std::wstring line = text;
  if (!details.debugText.empty()) {
    if (!line.empty()) line += L"\n";
    line += details.debugText;
  }
  engine->WriteDebugLogLine(line.c_str(), nullptr, true);
}

void ReportWarningTexts(int code, const std::wstring& message, const std::wstring& detail,
                        const std::wstring& debugText) {
  ReportWarning(ErrorDetails(kKindWarning, code, message, detail, debugText));
}

void AddWarningById(UINT id, ...) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::ReportAndLogLock lock(engine);
  std::wstring tmpl;
  engine->LoadToolboxText(id, tmpl);
  va_list args;
  va_start(args, id);
  std::wstring text = detail::FormatTemplate(tmpl.c_str(), &args);
  va_end(args);
  engine->AddWarning(text.c_str());
  va_start(args, id);
  engine->WriteResourceReportLine(id, &args, true);
  va_end(args);
}

int ReportCurrentExceptionAsWarning(int code, const std::wstring& message, const std::wstring& detail,
                                    const std::wstring& debugText) {
  OstraOutputData* engine = GetSharedOutputData();
  bool current;
  {
    detail::LogLock lock(engine);
    current = engine->GetCurrentError().code != 0;
  }
  if (!current) {
    try {
      TranslateCurrentException(nullptr);
    } catch (const OstraOutput::PrivateException&) {
    }
  }
  {
    detail::LogLock lock(engine);
    ErrorDetails old = engine->GetCurrentError();
    if (!old.message.empty()) engine->PushAdditionalDetailLineLast(old.message.c_str(), nullptr);
    if (!old.detail.empty()) engine->PushAdditionalDetailLineLast(old.detail.c_str(), nullptr);
    if (!old.debugText.empty()) engine->PushErrorDetailLineLast(old.debugText.c_str(), nullptr);
    engine->SetCurrentError(ErrorDetails(kKindWarning, code, message, detail, debugText));
    engine->SetReportEntryStale(true);
    engine->FinishReport();
  }
  detail::ReleaseRaiseLock(engine);
  return code;
}

void WriteResourceLineLocked(UINT id, ...) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  va_list args;
  va_start(args, id);
  engine->WriteResourceLine(id, &args);
  va_end(args);
}

void WriteResourceReportLineLocked(UINT id, ...) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  va_list args;
  va_start(args, id);
  engine->WriteResourceReportLine(id, &args, false);
  va_end(args);
}

void AddMessageToDebugLog(const wchar_t* format, ...) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  va_list args;
  va_start(args, format);
  engine->WriteDebugLogLine(format, &args, false);
  va_end(args);
}

}  // namespace OstraToolbox
