// The file-system writes that meet briefly locked objects, wrapped in retry
// loops: at most 1001 attempts, 50 ms apart, within a time limit per
// operation. They return false on failure and never raise; every failed
// attempt is one debug-log line.
#pragma once

#include <ctime>

#include "windows.h"

namespace OstraToolbox {

// The clock and the pause the retry loops run on. Tests put in a clock of
// their own so that the 30 and 60 second limits pass in no real time; the
// loops behave the same on either.
class IRetryClock {
 public:
  virtual ~IRetryClock() = default;
  // Seconds on a whole-second clock.
  virtual time_t Now() = 0;
  virtual void Pause(DWORD milliseconds) = 0;
};

// The process's clock (the C run-time's time and Sleep by default). Null
// puts the default back; returns the clock that was in use.
IRetryClock* SetRetryClock(IRetryClock* clock);

// Reports the copy's percentage to the logging engine's progress (the data
// is the target's text) and cancels it once an abort has been requested.
DWORD CALLBACK CopyProgressCallback(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred,
                                    LARGE_INTEGER streamSize, LARGE_INTEGER streamBytesTransferred,
                                    DWORD streamNumber, DWORD callbackReason, HANDLE sourceFile,
                                    HANDLE destinationFile, LPVOID data);

// The percentage the progress routine reports.
int CopyProgressPercentage(ULONGLONG total, ULONGLONG transferred);

}  // namespace OstraToolbox

bool OstraCreateDirectory(const wchar_t* path, LPSECURITY_ATTRIBUTES security);
bool OstraDeleteFile(const wchar_t* path);
bool OstraRemoveDirectory(const wchar_t* path);
bool OstraCopyFileEx(const wchar_t* source, const wchar_t* target, LPPROGRESS_ROUTINE progress, LPVOID data,
                     LPBOOL cancel, DWORD copyFlags, bool move);
bool OstraCopyFile(const wchar_t* source, const wchar_t* target, bool failIfExists);
