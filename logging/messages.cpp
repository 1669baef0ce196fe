// User messages, progress, abort and language.
#include "logging/internal.h"

namespace OstraToolbox {

const wchar_t* GetNextUserLogMessage() {
  OstraOutputData* engine = GetSharedOutputData();
  if (engine->GetLoggingMode() == OutputUserLogMessages) return engine->OstraOutput::GetNextUserLogMessage();
  detail::LogLock lock(engine);
  return engine->OstraOutput::GetNextUserLogMessage();
}

const wchar_t* GetNextReportText() {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  return engine->GetNextReportText();
}

namespace {
bool HandOut(const ErrorDetails* entry, const wchar_t** message, const wchar_t** detail, int* kind, int* code) {
  if (!entry) return false;
  if (message) *message = entry->message.c_str();
  if (detail) *detail = entry->detail.c_str();
  if (kind) *kind = entry->kind;
  if (code) *code = entry->code;
  return true;
}
}  // namespace

bool GetNextErrorDetails(const wchar_t** message, const wchar_t** detail, int* kind, int* code) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::ReportAndLogLock lock(engine);
  return HandOut(engine->GetNextErrorDetails(), message, detail, kind, code);
}

bool GetLastErrorDetails(const wchar_t** message, const wchar_t** detail, int* kind, int* code) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::ReportAndLogLock lock(engine);
  return HandOut(engine->GetLastErrorDetails(), message, detail, kind, code);
}

void ClearReports() {
  OstraOutputData* engine = GetSharedOutputData();
  detail::ReportAndLogLock lock(engine);
  engine->ClearUserLogMessages();
  engine->ResetReportLists();
}

void ReportProgressV(int value, int range, UINT id, va_list args) {
  OstraOutputData* engine = GetSharedOutputData();
  ProgressCallback callback;
  std::wstring message;
  {
    detail::LogLock lock(engine);
    std::wstring tmpl;
    engine->LoadToolboxText(id, tmpl);
    engine->SetProgressValue(value);
    engine->SetProgressRange(range);
    va_list copy;
    va_copy(copy, args);
    engine->SetProgressMessage(tmpl.c_str(), &copy);
    va_end(copy);
    callback = engine->GetProgressCallback();
    message = engine->GetProgressMessage();
  }
  if (callback) callback(message.c_str(), value, range);
}

void ReportProgress(int value, int range, UINT id, ...) {
  va_list args;
  va_start(args, id);
  ReportProgressV(value, range, id, args);
  va_end(args);
}

std::wstring GetProgress(int* value, int* range) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  if (value) *value = engine->GetProgressValue();
  if (range) *range = engine->GetProgressRange();
  return engine->GetProgressMessage();
}

void SetProgressCallback(ProgressCallback callback) { GetSharedOutputData()->SetProgressCallback(callback); }

void RequestAbort() {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  engine->SetAbortRequested(true);
}

bool IsAbortRequested() {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  return engine->GetAbortRequested();
}

void ClearAbortRequest() {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  engine->SetAbortRequested(false);
}

void ThrowIfAbortRequested() {
  OstraOutputData* engine = GetSharedOutputData();
  bool rethrow = false, raise = false;
  {
    detail::LogLock lock(engine);
    if (engine->GetReportDeferred()) return;
    if (std::current_exception() && engine->GetCurrentError().code == kErrorAbort)
      rethrow = true;
    else
      raise = engine->GetAbortRequested();
  }
  // The raise takes the report lock: not while the log lock is held.
  if (rethrow) throw;
  if (raise) RaiseError(kErrorAbort);
}

WORD GetLanguageId() { return GetSharedOutputData()->GetLanguageId(); }
void SetLanguageId(WORD language) { GetSharedOutputData()->SetLanguageId(language); }

void DiscardCurrentError() {
  OstraOutputData* engine = GetSharedOutputData();
  {
    detail::LogLock lock(engine);
    engine->DiscardReportDetails();
    engine->DiscardReportText();
    while (!engine->IsAdditionalDetailLinesEmpty()) engine->PopAdditionalDetailLine();
    while (!engine->IsErrorDetailLinesEmpty()) engine->PopErrorDetailLine();
    engine->PurgeTranslators();
    if (engine->GetCurrentError().code == kErrorAbort) engine->SetAbortRequested(false);
    engine->ClearCurrentError();
  }
  detail::ReleaseRaiseLock(engine);
}

}  // namespace OstraToolbox
