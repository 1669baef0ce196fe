// Error reports: raising, scoped reports, finishing, catch sites and the
// registry of exception translators.
#include "logging/format.h"
#include "logging/internal.h"
#include "logging/string_block.h"
#include "toolbox/module_handle.h"

namespace OstraToolbox {

namespace {

// Engine exceptions alive on this thread: the last one to die finishes the
// report this thread raised.
thread_local int t_liveExceptions = 0;

// The last named parameter is the id: va_start on a bool (promoted) is
// undefined.
void ResourceReportLine(OstraOutputData* engine, bool noDetailsAppend, UINT id, ...) {
  va_list args;
  va_start(args, id);
  engine->WriteResourceReportLine(id, &args, noDetailsAppend);
  va_end(args);
}

std::wstring Template(const wchar_t* tmpl, ...) {
  va_list args;
  va_start(args, tmpl);
  std::wstring text = detail::FormatTemplate(tmpl, &args);
  va_end(args);
  return text;
}

// "Additional error occurred while reporting an error!" in the report being
// built.
void AddReportingErrorLine(OstraOutputData* engine) {
  std::wstring text;
  engine->LoadToolboxText(9005, text);
  detail::PushAdditionalDetail(engine, text.c_str(), nullptr);
}

}  // namespace

namespace detail {

thread_local int t_raising = 0;

void ReleaseRaiseLock(OstraOutput* engine) {
  bool release = false;
  {
    LogLock lock(engine);
    if (engine->GetRaiseLockOwner() == GetCurrentThreadId() && engine->GetRaiseLockCount() > 0) {
      int count = engine->GetRaiseLockCount() - 1;
      engine->SetRaiseLockCount(count);
      if (count == 0) engine->SetRaiseLockOwner(0);
      release = true;
    }
  }
  if (release) LeaveCriticalSection(engine->GetReportLock());
}

}  // namespace detail

// ---- The exception ----

OstraOutput::PrivateException::PrivateException() {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  engine->SetExceptionCount(engine->GetExceptionCount() + 1);
  ++t_liveExceptions;
}

OstraOutput::PrivateException::PrivateException(const PrivateException&) : PrivateException() {}

OstraOutput::PrivateException::~PrivateException() {
  OstraOutputData* engine = GetSharedOutputData();
  bool release = false;
  try {
    detail::LogLock lock(engine);
    bool owner = engine->GetRaiseLockOwner() == GetCurrentThreadId() && engine->GetRaiseLockCount() > 0;
    // Another thread's open report is not ours to finish.
    bool finish = t_liveExceptions == 1 && !engine->GetReportDeferred() && (owner || engine->GetRaiseLockCount() == 0);
    if (finish) {
      engine->FinishReport();
      release = owner;
    }
  } catch (...) {
  }
  if (release) detail::ReleaseRaiseLock(engine);
  detail::LogLock lock(engine);
  engine->SetExceptionCount(engine->GetExceptionCount() - 1);
  --t_liveExceptions;
}

// ---- Raising ----

void RaiseError(int code) { RaiseError(code, nullptr); }

void RaiseError(int code, const ErrorDetails* details) {
  OstraOutputData* engine = GetSharedOutputData();
  CRITICAL_SECTION* reportLock = engine->GetReportLock();
  CRITICAL_SECTION* logLock = engine->GetLogLock();
  EnterCriticalSection(reportLock);
  EnterCriticalSection(logLock);
  auto leaveBoth = [&] {
    LeaveCriticalSection(logLock);
    LeaveCriticalSection(reportLock);
  };
  if (engine->GetCurrentError().code != 0 || detail::Unwinding()) {
    if (code != 0) {
      try {
        AddReportingErrorLine(engine);
      } catch (...) {
      }
    }
    leaveBoth();
    return;
  }
  if (code == 0) {
    try {
      engine->FinishReport();
    } catch (...) {
    }
    leaveBoth();
    return;
  }
  ++detail::t_raising;
  try {
    engine->FinishReport();
    ErrorDetails d;
    if (details) {
      d = *details;
    } else {
      std::wstring message;
      engine->LoadToolboxText(detail::MessageIdOfCode(code), message);
      d = ErrorDetails(kKindError, code, message);
    }
    engine->SetCurrentError(d);
    ResourceReportLine(engine, false, 0, L" ");
    engine->BeginReport(d);
    engine->WriteResourceLine(9000, nullptr);
  } catch (...) {
    try {
      AddReportingErrorLine(engine);
    } catch (...) {
    }
    if (engine->GetCurrentError().code == 0) {
      --detail::t_raising;
      leaveBoth();
      return;
    }
  }
  --detail::t_raising;
  // The report lock stays held until the error is handled.
  engine->SetRaiseLockOwner(GetCurrentThreadId());
  engine->SetRaiseLockCount(engine->GetRaiseLockCount() + 1);
  LeaveCriticalSection(logLock);
  throw OstraOutput::PrivateException();
}

ScopedErrorReport::~ScopedErrorReport() {
  if (!m_armed || std::uncaught_exceptions() <= m_uncaught) return;
  m_armed = false;
  // Only the engine's own exception carries a report: texts added for
  // another one (std::bad_alloc, say) would stay behind as a current error
  // once a plain catch took it, and every later raise would pass silently.
  if (t_liveExceptions == 0) return;
  try {
    OstraOutputData* engine = GetSharedOutputData();
    detail::ReportAndLogLock lock(engine);
    if (!m_details.debugText.empty()) engine->PushErrorDetailLineFirst(m_details.debugText.c_str(), nullptr);
    if (m_details.kind != 0) {
      ErrorDetails replaced = engine->GetCurrentError();
      if (!replaced.detail.empty()) engine->PushAdditionalDetailLineFirst(replaced.detail.c_str(), nullptr);
      if (!replaced.message.empty()) engine->PushAdditionalDetailLineFirst(replaced.message.c_str(), nullptr);
      engine->SetCurrentError(m_details);
      engine->SetReportEntryStale(true);
    } else if (!m_details.detail.empty()) {
      engine->PushAdditionalDetailLineFirst(m_details.detail.c_str(), nullptr);
    }
  } catch (...) {
  }
}

// ---- Report lines ----

void OstraOutputData::WriteReportLine(const wchar_t* text, va_list* args, bool noDetailsAppend) {
  std::wstring line = args ? detail::FormatTemplate(text, args) : std::wstring(text ? text : L"");
  WriteDebugLogLine(line.c_str(), nullptr, true);
  if (GetLoggingMode() == OutputUserLogMessages) {
    WriteToConsole(line.c_str(), nullptr, false);
    if (GetCurrentError().code == 0) return;
  }
  AddUserLogMessage(line.c_str(), noDetailsAppend);
}

void OstraOutputData::WriteResourceReportLine(UINT id, va_list* args, bool noDetailsAppend) {
  std::wstring text;
  LoadToolboxText(id, text);
  WriteReportLine(text.c_str(), args, noDetailsAppend);
}

void OstraOutputData::WriteResourceLine(UINT id, va_list* args) {
  std::wstring text;
  LoadToolboxText(id, text);
  std::wstring line = detail::FormatTemplate(text.c_str(), args);
  WriteDebugLogLine(line.c_str(), nullptr, false);
}

void OstraOutputData::WriteErrorHeadline() {
  if (m_entryStale) {
    if (m_currentEntry != m_errorDetails.end()) {
      *m_currentEntry = GetCurrentError();
      // The entry's detail text is the one report lines go to.
      if (m_currentDetailsText) m_currentDetailsText = &m_currentEntry->detail;
    }
    m_entryStale = false;
  }
  const ErrorDetails current = GetCurrentError();
  if (!current.message.empty()) {
    UINT id = current.kind == kKindError ? 9010 : 9013;
    std::wstring tmpl;
    bool found = false;
    try {
      LoadResourceString(GetCurrentModuleHandle(), id, tmpl, GetLanguageId(), true, &found);
    } catch (...) {
      found = false;
    }
    if (!found) tmpl = L"#" + std::to_wstring(id);
    std::wstring headline = Template(tmpl.c_str(), current.code, current.message.c_str());
    WriteReportLine(headline.c_str(), nullptr, true);
  }
  if (!current.detail.empty()) WriteReportLine(current.detail.c_str(), nullptr, true);
  if (!current.debugText.empty()) WriteDebugLogLine(current.debugText.c_str(), nullptr, false);
}

void OstraOutputData::PurgeTranslators() {
  for (int i = GetTranslatorCount() - 1; i >= 0; --i)
    if (GetTranslatorUseCount(i) == 0) RemoveTranslator(i);
}

int OstraOutputData::FinishReport() {
  detail::LogLock lock(this);
  const int code = GetCurrentError().code;
  const bool abort = code == kErrorAbort;
  if (code != 0) {
    WriteErrorHeadline();
    if (!IsAdditionalDetailLinesEmpty() && !GetCurrentError().detail.empty()) WriteResourceReportLine(9014, nullptr, false);
    while (!IsAdditionalDetailLinesEmpty()) {
      std::wstring line = GetFirstAdditionalDetailLine();
      PopAdditionalDetailLine();
      if (abort)
        WriteDebugLogLine(line.c_str(), nullptr, true);
      else
        WriteReportLine(line.c_str(), nullptr, false);
    }
    if (!IsErrorDetailLinesEmpty()) {
      WriteResourceLine(9011, nullptr);
      WriteResourceLine(9012, nullptr);
      while (!IsErrorDetailLinesEmpty()) {
        std::wstring line = GetFirstErrorDetailLine();
        PopErrorDetailLine();
        WriteDebugLogLine(line.c_str(), nullptr, true);
      }
    }
    if (abort) {
      WriteResourceLine(9003, nullptr);
    } else {
      WriteResourceLine(9002, nullptr);
      WriteResourceLine(9003, nullptr);
      EndReport();
    }
    ResourceReportLine(this, false, 0, L" ");
    ExposeNewestErrorDetails();
    ExposeNewestReportText();
  }
  PurgeTranslators();
  if (abort) SetAbortRequested(false);
  ClearCurrentError();
  return code;
}

// ---- Catch sites ----

int HandleCurrentException(const ErrorDetails* details) {
  OstraOutputData* engine = GetSharedOutputData();
  {
    detail::LogLock lock(engine);
    if (engine->GetCurrentError().code != 0) {
      int code = engine->FinishReport();
      detail::ReleaseRaiseLock(engine);
      return code;
    }
  }
  try {
    TranslateCurrentException(details);
  } catch (const OstraOutput::PrivateException&) {
    int code;
    {
      detail::LogLock lock(engine);
      code = engine->FinishReport();
    }
    detail::ReleaseRaiseLock(engine);
    return code;
  }
  return kErrorUnknown;
}

void TranslateCurrentException(const ErrorDetails* details) {
  OstraOutputData* engine = GetSharedOutputData();
  for (int i = 0;; ++i) {
    ExceptionTranslator translator;
    {
      detail::LogLock lock(engine);
      if (i >= engine->GetTranslatorCount()) break;
      translator = engine->GetTranslator(i);
    }
    try {
      translator();
    } catch (const OstraOutput::PrivateException&) {
      throw;
    } catch (...) {
    }
  }
  try {
    throw;
  } catch (const OstraOutput::PrivateException&) {
    throw;
  } catch (...) {
    if (details) {
      RaiseError(details->code, details);
    } else {
      std::wstring message, detailText;
      engine->LoadToolboxText(9008, message);
      engine->LoadToolboxText(9009, detailText);
      RaiseErrorWithMessage(kErrorUnknown, message, detailText);
    }
  }
  throw OstraOutput::PrivateException();
}

bool RegisterExceptionTranslator(ExceptionTranslator translator) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  for (int i = 0; i < engine->GetTranslatorCount(); ++i)
    if (engine->GetTranslator(i) == translator) {
      engine->IncrementTranslatorUseCount(i);
      return true;
    }
  engine->AddTranslator(translator);
  return true;
}

void UnregisterExceptionTranslator(ExceptionTranslator translator) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  for (int i = 0; i < engine->GetTranslatorCount(); ++i) {
    if (engine->GetTranslator(i) != translator) continue;
    if (engine->GetTranslatorUseCount(i) != 0) engine->DecrementTranslatorUseCount(i);
    if (!detail::Unwinding() && engine->GetTranslatorUseCount(i) == 0) engine->RemoveTranslator(i);
    return;
  }
}

int DeferCurrentException() {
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
      // Deferred before this exception dies, so that it finishes nothing.
      detail::LogLock lock(engine);
      engine->SetReportDeferred(true);
    }
  }
  detail::LogLock lock(engine);
  engine->SetReportDeferred(true);
  engine->PurgeTranslators();
  return engine->GetCurrentError().code;
}

void RethrowDeferredException() {
  OstraOutputData* engine = GetSharedOutputData();
  bool current;
  {
    detail::LogLock lock(engine);
    engine->SetReportDeferred(false);
    current = engine->GetCurrentError().code != 0;
  }
  if (current) throw OstraOutput::PrivateException();
}

}  // namespace OstraToolbox
