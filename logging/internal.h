// What the engine's parts share among themselves.
#pragma once

#include "logging/output.h"

namespace OstraToolbox::detail {

// The string-table id of a toolbox error code's message.
UINT MessageIdOfCode(int code);
// The one-time check that the toolbox's texts are present.
void CheckToolboxResources();
bool ToolboxResourcesMissing();

// Holds one of the engine's locks for a scope.
class EngineLock {
 public:
  explicit EngineLock(CRITICAL_SECTION* lock) : m_lock(lock) { EnterCriticalSection(m_lock); }
  ~EngineLock() { LeaveCriticalSection(m_lock); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

 private:
  CRITICAL_SECTION* m_lock;
};

class LogLock : public EngineLock {
 public:
  explicit LogLock(OstraOutput* engine) : EngineLock(engine->GetLogLock()) {}
};

// Taken before the log lock (always in that order).
class ReportLock : public EngineLock {
 public:
  explicit ReportLock(OstraOutput* engine) : EngineLock(engine->GetReportLock()) {}
};

// Leaves the report lock once when this thread holds it for a raise.
void ReleaseRaiseLock(OstraOutput* engine);

inline bool Unwinding() { return std::uncaught_exceptions() > 0; }

// The report lock, then the log lock; left in reverse order.
class ReportAndLogLock {
 public:
  explicit ReportAndLogLock(OstraOutput* engine) : m_report(engine), m_log(engine) {}

 private:
  ReportLock m_report;
  LogLock m_log;
};

// A line of the current report: first while an exception unwinds (the
// lines of the guards it passes come before the line of the throw), else
// last.
inline void PushErrorDetail(OstraOutput* engine, const wchar_t* format, va_list* args) {
  if (Unwinding())
    engine->PushErrorDetailLineFirst(format, args);
  else
    engine->PushErrorDetailLineLast(format, args);
}
inline void PushAdditionalDetail(OstraOutput* engine, const wchar_t* format, va_list* args) {
  if (Unwinding())
    engine->PushAdditionalDetailLineFirst(format, args);
  else
    engine->PushAdditionalDetailLineLast(format, args);
}

}  // namespace OstraToolbox::detail
