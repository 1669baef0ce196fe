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

}  // namespace engine
