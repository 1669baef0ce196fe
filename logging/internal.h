// What the engine's parts share among themselves.
#pragma once

#include "logging/output.h"

namespace OstraToolbox::detail {

// The string-table id of a toolbox error code's message.
UINT MessageIdOfCode(int code);
// The one-time check that the toolbox's texts are present.
void CheckToolboxResources();
bool ToolboxResourcesMissing();

// The report lock, then the log lock; left in reverse order.
class ReportAndLogLock {
 public:
  explicit ReportAndLogLock(OstraOutput* engine) : m_engine(engine) {
    EnterCriticalSection(engine->GetReportLock());
    EnterCriticalSection(engine->GetLogLock());
  }
  ~ReportAndLogLock() {
    LeaveCriticalSection(m_engine->GetLogLock());
    LeaveCriticalSection(m_engine->GetReportLock());
  }
  ReportAndLogLock(const ReportAndLogLock&) = delete;
  ReportAndLogLock& operator=(const ReportAndLogLock&) = delete;

 private:
  OstraOutput* m_engine;
};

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

}  // namespace OstraToolbox::detail
