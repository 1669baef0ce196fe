// Helpers the engine's sources share.
#pragma once

#include <string>

#include "afx/cstring.h"
#include "msi/msi_object.h"
#include "windows.h"

namespace engine {

// One line of the application log, at a level (config::kLogInfo, kLogError).
void LogLine(unsigned level, const std::wstring& text);
// "***Progress Info*** <text> <time>" at information level.
void ProgressLine(const wchar_t* text);
// A string of the application's resource module.
CStringW LoadText(UINT id);
// A one-field record that binds a value to a query's `?`.
MsiSmartPtr<MsiRecord> Parameter(const wchar_t* value);
// The system's text of a Win32 error.
std::wstring SystemMessage(DWORD error);

// A service manager or service handle, closed with its owner.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
  ~ServiceHandle() {
    if (m_handle) CloseServiceHandle(m_handle);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE Get() const { return m_handle; }

 private:
  SC_HANDLE m_handle;
};

}  // namespace engine
