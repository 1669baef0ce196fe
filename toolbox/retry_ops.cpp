#include "toolbox/retry_ops.h"

#include <atomic>
#include <initializer_list>

#include "logging/errors.h"
#include "logging/output.h"
#include "toolbox/dynamic_lib.h"

namespace OstraToolbox {

namespace {

class SystemClock : public IRetryClock {
 public:
  time_t Now() override { return time(nullptr); }
  void Pause(DWORD milliseconds) override { Sleep(milliseconds); }
};

SystemClock g_systemClock;
std::atomic<IRetryClock*> g_clock{&g_systemClock};

}  // namespace

IRetryClock* SetRetryClock(IRetryClock* clock) {
  IRetryClock* previous = g_clock.exchange(clock ? clock : &g_systemClock);
  return previous;
}

int CopyProgressPercentage(ULONGLONG total, ULONGLONG transferred) {
  if (total == 0) return 100;
  // Large files divide first so that the product cannot overflow.
  if (total >= 0xFFFFFFFFull) return static_cast<int>(transferred / (total / 100));
  return static_cast<int>(transferred * 100 / total);
}

DWORD CALLBACK CopyProgressCallback(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred, LARGE_INTEGER,
                                    LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
  int percent = CopyProgressPercentage(static_cast<ULONGLONG>(totalFileSize.QuadPart),
                                       static_cast<ULONGLONG>(totalBytesTransferred.QuadPart));
  ReportProgress(percent, 100, 0, data);
  return IsAbortRequested() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

}  // namespace OstraToolbox

using OstraToolbox::AddMessageToDebugLog;

namespace {

constexpr int kMaxAttempt = 1000;
constexpr DWORD kPause = 50;

bool IsRetried(DWORD error, std::initializer_list<DWORD> codes) {
  for (DWORD code : codes)
    if (code == error) return true;
  return false;
}

OstraToolbox::IRetryClock& Clock() { return *OstraToolbox::g_clock.load(); }

}  // namespace

namespace {

enum class Attempt { Done, Retry, Stop };

// The loop of the retrying operations: every round after the first runs
// beforePause, pauses and ends at the time limit (onTimeout writes its line);
// attempt answers whether the operation is done, to be retried or stopped
// (keeping `error` as the last error); past kMaxAttempt retries onExhausted
// writes its line.
template <typename Try, typename BeforePause, typename OnTimeout, typename OnExhausted>
bool RetryLoop(double limit, Try attempt, BeforePause beforePause, OnTimeout onTimeout, OnExhausted onExhausted) {
  OstraToolbox::IRetryClock& clock = Clock();
  time_t start = clock.Now();
  DWORD error = 0;
  for (int n = 0;;) {
    if (n > 0) {
      beforePause();
      clock.Pause(kPause);
      double elapsed = difftime(clock.Now(), start);
      if (elapsed > limit) {
        onTimeout(n, elapsed, error);
        SetLastError(error);
        return false;
      }
    }
    switch (attempt(n, error)) {
      case Attempt::Done:
        return true;
      case Attempt::Stop:
        SetLastError(error);
        return false;
      case Attempt::Retry:
        break;
    }
    if (++n > kMaxAttempt) {
      onExhausted(n, error);
      SetLastError(error);
      return false;
    }
  }
}

void Nothing() {}

}  // namespace

bool OstraCreateDirectory(const wchar_t* path, LPSECURITY_ATTRIBUTES security) {
  const double limit = 30.0;
  AddMessageToDebugLog(L"OstraCreateDirectory is trying to create %s", path);
  return RetryLoop(
      limit,
      [&](int n, DWORD& error) {
        if (CreateDirectoryW(path, security)) return Attempt::Done;
        error = GetLastError();
        AddMessageToDebugLog(
            L"CREATE DIRECTORY ATTEMPT FAILED: \r\n\tTimeout value: %f seconds\r\n\tNumber of creation attempts: "
            L"%d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
            limit, n, path, error);
        if (error == ERROR_ALREADY_EXISTS) {
          // A folder made meanwhile by someone else is what was asked for; a
          // file in the way will not go away by waiting.
          DWORD attributes = GetFileAttributesW(path);
          if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Attempt::Done;
          if (attributes != INVALID_FILE_ATTRIBUTES) return Attempt::Stop;
        }
        return IsRetried(error, {ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS}) ? Attempt::Retry : Attempt::Stop;
      },
      Nothing,
      [&](int n, double, DWORD error) {
        AddMessageToDebugLog(
            L"CREATE DIRECTORY FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: %f seconds\r\n\tNumber of creation "
            L"attempts: %d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
            limit, n, path, error);
      },
      [&](int n, DWORD error) {
        AddMessageToDebugLog(
            L"CREATE DIRECTORY FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of creation attempts: "
            L"%d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
            n, path, error);
      });
}

bool OstraDeleteFile(const wchar_t* path) {
  const double limit = 60.0;
  return RetryLoop(
      limit,
      [&](int n, DWORD& error) {
        if (DeleteFileW(path)) return Attempt::Done;
        error = GetLastError();
        AddMessageToDebugLog(
            L"DELETE FILE ATTEMPT FAILED: \r\n\tTimeout value: %f seconds\r\n\tNumber of delete attempts: "
            L"%d\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
            limit, n, path, error);
        return error == ERROR_SHARING_VIOLATION ? Attempt::Retry : Attempt::Stop;
      },
      Nothing,
      [&](int n, double elapsed, DWORD error) {
        AddMessageToDebugLog(
            L"DELETE FILE FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: %f seconds\r\n\tElapsed time: %f "
            L"seconds\r\n\tNumber of delete attempts: %d\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
            limit, elapsed, n, path, error);
      },
      [&](int n, DWORD error) {
        AddMessageToDebugLog(
            L"DELETE FILE FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of delete attempts: "
            L"%d\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
            n, path, error);
      });
}

bool OstraRemoveDirectory(const wchar_t* path) {
  const double limit = 30.0;
  return RetryLoop(
      limit,
      [&](int n, DWORD& error) {
        if (RemoveDirectoryW(path)) return Attempt::Done;
        error = GetLastError();
        AddMessageToDebugLog(
            L"REMOVE DIRECTORY ATTEMPT FAILED: \r\n\tTimeout value: %f seconds\r\n\tNumber of removal attempts: "
            L"%d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
            limit, n, path, error);
        return error == ERROR_DIR_NOT_EMPTY ? Attempt::Retry : Attempt::Stop;
      },
      Nothing,
      [&](int n, double, DWORD error) {
        AddMessageToDebugLog(
            L"REMOVE DIRECTORY FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: %f seconds\r\n\tNumber of removal "
            L"attempts: %d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
            limit, n, path, error);
      },
      [&](int n, DWORD error) {
        AddMessageToDebugLog(
            L"REMOVE DIRECTORY FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of removal attempts: "
            L"%d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
            n, path, error);
      });
}

bool OstraCopyFileEx(const wchar_t* source, const wchar_t* target, LPPROGRESS_ROUTINE progress, LPVOID data,
                     LPBOOL cancel, DWORD copyFlags, bool move) {
  using namespace OstraToolbox;
  const double limit = 30.0;
  DWORD lastError = 0;
  bool done = RetryLoop(
      limit,
      [&](int n, DWORD& error) {
        BOOL copied = FALSE;
        if (move) {
          copied =
              Bindings::MoveFileWithProgress.As<BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID, DWORD)>()(
                  source, target, progress, data, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
        } else {
          copied =
              Bindings::CopyFileEx.As<BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID, LPBOOL, DWORD)>()(
                  source, target, progress, data, cancel, copyFlags);
        }
        lastError = error;
        if (copied) return Attempt::Done;
        error = GetLastError();
        AddMessageToDebugLog(
            L"OstraCopyFileEx COPY FAILED....\r\n\tTimeout value: %f seconds\r\n\tNumber of copy attempts: "
            L"%d\r\n\tSource file: %s\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
            limit, n, source, target, error);
        return IsRetried(error, {ERROR_ACCESS_DENIED, ERROR_NETNAME_DELETED}) ? Attempt::Retry : Attempt::Stop;
      },
      // A read-only target is made writable before each retry.
      [&] {
        UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
        SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        SetErrorMode(previous);
      },
      [&](int n, double, DWORD error) {
        AddMessageToDebugLog(
            L"COPY FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: %f seconds\r\n\tNumber of copy attempts: "
            L"%d\r\n\tSource file: %s\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
            limit, n, source, target, error);
      },
      [&](int n, DWORD error) {
        AddMessageToDebugLog(
            L"COPY FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of copy attempts: %d\r\n\tSource file: "
            L"%s\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
            n, source, target, error);
      });
  // A copy that succeeded after retries leaves the last failure's code.
  if (done) SetLastError(lastError);
  return done;
}

bool OstraCopyFile(const wchar_t* source, const wchar_t* target, bool failIfExists) {
  return OstraCopyFileEx(source, target, nullptr, nullptr, nullptr, failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0, false);
}
