// A critical section and its scoped guard.
#pragma once

#include "windows.h"

namespace OstraToolbox {

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&m_section); }
  ~CriticalSection() { DeleteCriticalSection(&m_section); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { EnterCriticalSection(&m_section); }
  void Leave() { LeaveCriticalSection(&m_section); }
  CRITICAL_SECTION* Get() { return &m_section; }

 private:
  CRITICAL_SECTION m_section;
};

// Enters on construction, leaves on destruction (also while unwinding).
class ScopedCriticalSection {
 public:
  explicit ScopedCriticalSection(CriticalSection& section) : m_section(section.Get()) { EnterCriticalSection(m_section); }
  explicit ScopedCriticalSection(CRITICAL_SECTION* section) : m_section(section) { EnterCriticalSection(m_section); }
  ~ScopedCriticalSection() { LeaveCriticalSection(m_section); }
  ScopedCriticalSection(const ScopedCriticalSection&) = delete;
  ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

 private:
  CRITICAL_SECTION* m_section;
};

}  // namespace OstraToolbox
