// The logging and error-report engine: the interface that every module of
// the process calls (its slot order is a contract between modules), and the
// one implementation.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "logging/errors.h"
#include "toolbox/critical_section.h"
#include "windows.h"

namespace OstraToolbox {

using ProgressCallback = void (*)(const wchar_t* text, int value, int range);
using ExceptionTranslator = void (*)();

// Logging modes.
enum : int { OutputToDebugLog = 0, OutputUserLogMessages = 1, OutputToConsole = 2 };

class OstraOutput {
 public:
  // Thrown for every toolbox error.
  class PrivateException {
   public:
    PrivateException();
    PrivateException(const PrivateException&);
    PrivateException& operator=(const PrivateException&) = default;
    ~PrivateException();
  };

  virtual CRITICAL_SECTION* GetLogLock() = 0;                       // 0
  virtual CRITICAL_SECTION* GetReportLock() = 0;                    // 1
  virtual const std::wstring& GetDebugLogFileName() = 0;            // 2
  virtual void SetDebugLogFileName(const wchar_t* name) = 0;        // 3
  virtual HANDLE GetDebugLogHandle() = 0;                           // 4
  virtual void SetDebugLogHandle(HANDLE handle) = 0;                // 5
  virtual bool GetDebugLogCreated() = 0;                            // 6
  virtual void SetDebugLogCreated(bool created) = 0;                // 7
  virtual bool GetAppendToDebugLog() = 0;                           // 8
  virtual void SetAppendToDebugLog(bool append) = 0;                // 9
  virtual const wchar_t* GetProgressMessage() = 0;                  // 10
  virtual void SetProgressMessage(const wchar_t* tmpl, va_list* args) = 0;  // 11
  virtual int GetProgressValue() = 0;                               // 12
  virtual void SetProgressValue(int value) = 0;                     // 13
  virtual int GetProgressRange() = 0;                               // 14
  virtual void SetProgressRange(int range) = 0;                     // 15
  virtual WORD GetLanguageId() = 0;                                 // 16
  virtual void SetLanguageId(WORD language) = 0;                    // 17
  virtual bool GetTimestampNextLine() = 0;                          // 18
  virtual void SetTimestampNextLine(bool on) = 0;                   // 19
  virtual bool GetTimestampAllLines() = 0;                          // 20
  virtual void SetTimestampAllLines(bool on) = 0;                   // 21
  virtual int64_t GetClockStart() = 0;                              // 22
  virtual int64_t GetClockFrequency() = 0;                          // 23
  virtual int GetLoggingMode() = 0;                                 // 24
  virtual void SetLoggingMode(int mode) = 0;                        // 25
  virtual ProgressCallback GetProgressCallback() = 0;               // 26
  virtual void SetProgressCallback(ProgressCallback callback) = 0;  // 27
  virtual ErrorDetails& GetCurrentError() = 0;                      // 28
  virtual void SetCurrentErrorCode(int code) = 0;                   // 29
  virtual void SetCurrentError(const ErrorDetails& details) = 0;    // 30
  virtual void ClearCurrentError() = 0;                             // 31
  virtual bool GetReportDeferred() = 0;                             // 32
  virtual void SetReportDeferred(bool deferred) = 0;                // 33
  virtual int GetExceptionCount() = 0;                              // 34
  virtual void SetExceptionCount(int count) = 0;                    // 35
  virtual bool GetLastLineWasError() = 0;                           // 36
  virtual void SetLastLineWasError(bool error) = 0;                 // 37
  virtual bool GetAbortRequested() = 0;                             // 38
  virtual void SetAbortRequested(bool requested) = 0;               // 39
  virtual void AddUserLogMessage(const wchar_t* text, bool noDetailsAppend) = 0;  // 40
  virtual void AddErrorDetails(const ErrorDetails& details) = 0;    // 41
  virtual void AddWarning(const wchar_t* text) = 0;                 // 42
  virtual const wchar_t* PeekUserLogMessage() = 0;                  // 43
  virtual void AdvanceUserLogMessage() = 0;                         // 44
  virtual void ClearUserLogMessages() = 0;                          // 45
  virtual const ErrorDetails* GetNextErrorDetails() = 0;            // 46
  virtual const ErrorDetails* GetLastErrorDetails() = 0;            // 47
  virtual void SetReportEntryStale(bool stale) = 0;                 // 48
  virtual void WriteErrorHeadline() = 0;                            // 49
  virtual void AppendToReportDetails(const wchar_t* text) = 0;      // 50
  virtual const wchar_t* PeekReportText() = 0;                      // 51
  virtual void AdvanceReportText() = 0;                             // 52
  virtual void AppendToReportText(const wchar_t* text) = 0;         // 53
  virtual void BeginReport(const ErrorDetails& details) = 0;        // 54
  virtual void DiscardReportDetails() = 0;                          // 55
  virtual void DiscardReportText() = 0;                             // 56
  virtual void EndReport() = 0;                                     // 57
  virtual void ResetReportLists() = 0;                              // 58
  virtual void PushErrorDetailLineFirst(const wchar_t* format, va_list* args) = 0;  // 59
  virtual void PushErrorDetailLineLast(const wchar_t* format, va_list* args) = 0;   // 60
  virtual bool IsErrorDetailLinesEmpty() = 0;                       // 61
  virtual const std::wstring& GetFirstErrorDetailLine() = 0;        // 62
  virtual void PopErrorDetailLine() = 0;                            // 63
  virtual void PushAdditionalDetailLineFirst(const wchar_t* tmpl, va_list* args) = 0;  // 64
  virtual void PushAdditionalDetailLineLast(const wchar_t* tmpl, va_list* args) = 0;   // 65
  virtual bool IsAdditionalDetailLinesEmpty() = 0;                  // 66
  virtual const std::wstring& GetFirstAdditionalDetailLine() = 0;   // 67
  virtual void PopAdditionalDetailLine() = 0;                       // 68
  virtual int GetTranslatorCount() = 0;                             // 69
  virtual ExceptionTranslator GetTranslator(int index) = 0;         // 70
  virtual int GetTranslatorUseCount(int index) = 0;                 // 71
  virtual void IncrementTranslatorUseCount(int index) = 0;          // 72
  virtual void DecrementTranslatorUseCount(int index) = 0;          // 73
  virtual void AddTranslator(ExceptionTranslator translator) = 0;   // 74
  virtual void RemoveTranslator(int index) = 0;                     // 75
  virtual void ExposeNewestErrorDetails() = 0;                      // 76
  virtual void ExposeNewestReportText() = 0;                        // 77
  virtual const wchar_t* GetNextUserLogMessage();                   // 78
  virtual const wchar_t* GetNextReportText();                       // 79
  virtual ~OstraOutput() = default;                                 // 80

  // Extensions after the contract's slots. The report lock a raise keeps:
  // the thread holding it and how many raises it holds it for, so that it is
  // released when the error is finished even by a catch site that never
  // calls the engine.
  virtual DWORD GetRaiseLockOwner() = 0;                  // 81
  virtual void SetRaiseLockOwner(DWORD threadId) = 0;     // 82
  virtual int GetRaiseLockCount() = 0;                    // 83
  virtual void SetRaiseLockCount(int count) = 0;          // 84
};

class OstraOutputData : public OstraOutput {
 public:
  OstraOutputData();
  ~OstraOutputData() override;

  CRITICAL_SECTION* GetLogLock() override { return m_logLock.Get(); }
  CRITICAL_SECTION* GetReportLock() override { return m_reportLock.Get(); }
  const std::wstring& GetDebugLogFileName() override { return m_fileName; }
  void SetDebugLogFileName(const wchar_t* name) override { m_fileName = name ? name : L""; }
  HANDLE GetDebugLogHandle() override { return m_handle; }
  void SetDebugLogHandle(HANDLE handle) override { m_handle = handle; }
  bool GetDebugLogCreated() override { return m_created; }
  void SetDebugLogCreated(bool created) override { m_created = created; }
  bool GetAppendToDebugLog() override { return m_append; }
  void SetAppendToDebugLog(bool append) override { m_append = append; }
  const wchar_t* GetProgressMessage() override;
  void SetProgressMessage(const wchar_t* tmpl, va_list* args) override;
  int GetProgressValue() override { return m_progressValue; }
  void SetProgressValue(int value) override { m_progressValue = value; }
  int GetProgressRange() override { return m_progressRange; }
  void SetProgressRange(int range) override { m_progressRange = range; }
  WORD GetLanguageId() override { return m_language; }
  void SetLanguageId(WORD language) override { m_language = language; }
  bool GetTimestampNextLine() override { return m_timestampNext; }
  void SetTimestampNextLine(bool on) override { m_timestampNext = on; }
  bool GetTimestampAllLines() override { return m_timestampAll; }
  void SetTimestampAllLines(bool on) override { m_timestampAll = on; }
  int64_t GetClockStart() override { return m_clockStart; }
  int64_t GetClockFrequency() override { return m_clockFrequency; }
  int GetLoggingMode() override { return m_loggingMode; }
  void SetLoggingMode(int mode) override { m_loggingMode = mode; }
  ProgressCallback GetProgressCallback() override { return m_progressCallback; }
  void SetProgressCallback(ProgressCallback callback) override { m_progressCallback = callback; }
  ErrorDetails& GetCurrentError() override { return m_currentError; }
  void SetCurrentErrorCode(int code) override;
  void SetCurrentError(const ErrorDetails& details) override { m_currentError = details; }
  void ClearCurrentError() override { m_currentError = ErrorDetails(); }
  bool GetReportDeferred() override { return m_reportDeferred; }
  void SetReportDeferred(bool deferred) override { m_reportDeferred = deferred; }
  int GetExceptionCount() override { return m_exceptionCount; }
  void SetExceptionCount(int count) override { m_exceptionCount = count; }
  bool GetLastLineWasError() override { return m_lastLineWasError; }
  void SetLastLineWasError(bool error) override { m_lastLineWasError = error; }
  bool GetAbortRequested() override { return m_abortRequested; }
  void SetAbortRequested(bool requested) override { m_abortRequested = requested; }
  void AddUserLogMessage(const wchar_t* text, bool noDetailsAppend) override;
  void AddErrorDetails(const ErrorDetails& details) override;
  void AddWarning(const wchar_t* text) override;
  const wchar_t* PeekUserLogMessage() override;
  void AdvanceUserLogMessage() override;
  void ClearUserLogMessages() override;
  const ErrorDetails* GetNextErrorDetails() override;
  const ErrorDetails* GetLastErrorDetails() override;
  void SetReportEntryStale(bool stale) override { m_entryStale = stale; }
  void WriteErrorHeadline() override;
  void AppendToReportDetails(const wchar_t* text) override;
  const wchar_t* PeekReportText() override;
  void AdvanceReportText() override;
  void AppendToReportText(const wchar_t* text) override;
  void BeginReport(const ErrorDetails& details) override;
  void DiscardReportDetails() override;
  void DiscardReportText() override;
  void EndReport() override;
  void ResetReportLists() override;
  void PushErrorDetailLineFirst(const wchar_t* format, va_list* args) override;
  void PushErrorDetailLineLast(const wchar_t* format, va_list* args) override;
  bool IsErrorDetailLinesEmpty() override { return m_errorDetailLines.empty(); }
  const std::wstring& GetFirstErrorDetailLine() override { return m_errorDetailLines.front(); }
  void PopErrorDetailLine() override;
  void PushAdditionalDetailLineFirst(const wchar_t* tmpl, va_list* args) override;
  void PushAdditionalDetailLineLast(const wchar_t* tmpl, va_list* args) override;
  bool IsAdditionalDetailLinesEmpty() override { return m_additionalDetailLines.empty(); }
  const std::wstring& GetFirstAdditionalDetailLine() override { return m_additionalDetailLines.front(); }
  void PopAdditionalDetailLine() override;
  int GetTranslatorCount() override { return static_cast<int>(m_translators.size()); }
  ExceptionTranslator GetTranslator(int index) override { return m_translators[index]; }
  int GetTranslatorUseCount(int index) override { return m_translatorUseCounts[index]; }
  void IncrementTranslatorUseCount(int index) override { ++m_translatorUseCounts[index]; }
  void DecrementTranslatorUseCount(int index) override { --m_translatorUseCounts[index]; }
  void AddTranslator(ExceptionTranslator translator) override;
  void RemoveTranslator(int index) override;
  void ExposeNewestErrorDetails() override;
  void ExposeNewestReportText() override;
  DWORD GetRaiseLockOwner() override { return m_raiseLockOwner; }
  void SetRaiseLockOwner(DWORD threadId) override { m_raiseLockOwner = threadId; }
  int GetRaiseLockCount() override { return m_raiseLockCount; }
  void SetRaiseLockCount(int count) override { m_raiseLockCount = count; }

  // ---- Engine operations (written over the slots only, so that any module
  // may run them on a shared engine) ----
  void WriteDebugLogLine(const wchar_t* format, va_list* args, bool isError);
  void WriteToConsole(const wchar_t* format, va_list* args, bool isError);
  double GetElapsedSeconds();
  void CreateDebugLog();
  void OpenDebugLog();
  void CloseDebugLog();
  int FinishReport();
  void WriteReportLine(const wchar_t* text, va_list* args, bool noDetailsAppend);
  void WriteResourceReportLine(UINT id, va_list* args, bool noDetailsAppend);
  void WriteResourceLine(UINT id, va_list* args);
  void LoadToolboxText(UINT id, std::wstring& text);
  void PurgeTranslators();

 private:
  CriticalSection m_logLock;
  CriticalSection m_reportLock;
  std::wstring m_fileName;
  HANDLE m_handle = nullptr;
  bool m_created = false;
  bool m_append = false;
  std::wstring m_progressMessage;
  std::wstring m_progressMessageCopy;
  int m_progressValue = 0;
  int m_progressRange = 0;
  std::deque<std::wstring> m_userMessages;
  size_t m_nextUnread = 0;
  bool m_hasUnread = false;
  std::list<ErrorDetails> m_errorDetails;
  std::list<ErrorDetails>::iterator m_errorDetailsReader;
  std::list<ErrorDetails>::iterator m_currentEntry;
  std::wstring* m_currentDetailsText = nullptr;
  bool m_entryStale = false;
  std::list<std::wstring> m_reportTexts;
  std::list<std::wstring>::iterator m_reportTextReader;
  std::list<std::wstring>::iterator m_currentReportTextPosition;
  std::wstring* m_currentReportText = nullptr;
  ErrorDetails m_currentError;
  bool m_reportDeferred = false;
  std::deque<std::wstring> m_errorDetailLines;
  std::deque<std::wstring> m_additionalDetailLines;
  WORD m_language = 9;
  bool m_timestampNext = false;
  bool m_timestampAll = false;
  int64_t m_clockStart = 0;
  int64_t m_clockFrequency = 0;
  int m_loggingMode = 0;
  ProgressCallback m_progressCallback = nullptr;
  std::vector<ExceptionTranslator> m_translators;
  std::vector<int> m_translatorUseCounts;
  int m_exceptionCount = 0;
  bool m_lastLineWasError = false;
  bool m_abortRequested = false;
  DWORD m_raiseLockOwner = 0;
  int m_raiseLockCount = 0;
};

// The process's one engine (never null).
OstraOutputData* GetSharedOutputData();

// ---- Front functions of the debug log ----
void WriteDebugLogLineV(const wchar_t* format, va_list args);
void SetDebugLogFile(const wchar_t* path, bool append);
std::wstring GetDebugLogFile();
void SetDebugLogOpen(bool open);
bool IsDebugLogOpen();
bool IsDebugLogCreated();
void SetLoggingMode(int mode);
void TimestampNextLine();
void SetTimestampAllLines(bool on);

// ---- User messages, progress, abort and language ----
const wchar_t* GetNextUserLogMessage();
const wchar_t* GetNextReportText();
bool GetNextErrorDetails(const wchar_t** message, const wchar_t** detail, int* kind = nullptr, int* code = nullptr);
bool GetLastErrorDetails(const wchar_t** message, const wchar_t** detail, int* kind = nullptr, int* code = nullptr);
void ClearReports();
void ReportProgress(int value, int range, UINT id, ...);
void ReportProgressV(int value, int range, UINT id, va_list args);
std::wstring GetProgress(int* value, int* range);
void SetProgressCallback(ProgressCallback callback);
void RequestAbort();
bool IsAbortRequested();
void ClearAbortRequest();
void ThrowIfAbortRequested();
WORD GetLanguageId();
void SetLanguageId(WORD language);
void DiscardCurrentError();

}  // namespace OstraToolbox

extern "C" int ZQ_OstraToolbox_OstraOutput_GetSharedGlobalData(OstraToolbox::OstraOutputData** instance);
