// The debug-log file and the line writer.
#include <atomic>
#include <cstdio>

#include "logging/format.h"
#include "logging/internal.h"
#include "toolbox/file_primitives.h"

namespace OstraToolbox {

namespace {
// Set when a failed write has been raised; cleared by the next good one.
std::atomic<bool> g_writeFailureReported{false};

// The line as UTF-16LE bytes, as the file holds it.
std::string Utf16LeBytes(const std::wstring& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  auto put = [&bytes](uint32_t unit) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  };
  for (wchar_t c : text) {
    uint32_t code = static_cast<uint32_t>(c);
    if (code > 0x10FFFF) code = 0xFFFD;
    if (code > 0xFFFF) {
      code -= 0x10000;
      put(0xD800 + (code >> 10));
      put(0xDC00 + (code & 0x3FF));
    } else {
      put(code);
    }
  }
  return bytes;
}

std::string ConsoleBytes(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

std::wstring ElapsedPrefix(OstraOutputData* engine) {
  wchar_t prefix[64];
  _snwprintf(prefix, 64, L"[%f] ", engine->GetElapsedSeconds());
  return prefix;
}
}  // namespace

double OstraOutputData::GetElapsedSeconds() {
  int64_t frequency = GetClockFrequency();
  if (frequency != 0) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - GetClockStart()) / static_cast<double>(frequency);
  }
  return static_cast<double>(static_cast<int64_t>(GetTickCount()) - GetClockStart()) / 1000.0;
}

void OstraOutputData::WriteToConsole(const wchar_t* format, va_list* args, bool isError) {
  std::wstring text;
  if (!detail::FormatPrintf(format, args, text)) text = format ? format : L"";
  std::wstring line;
  if (GetTimestampNextLine() || GetTimestampAllLines()) {
    SetTimestampNextLine(false);
    line = ElapsedPrefix(this);
  }
  if (isError) line += L"> ";
  line += text;
  std::string utf8 = ConsoleBytes(line);
  size_t written = std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::wstring given = format ? format : L"";
  if (written != 0 && (given.empty() || (given.back() != L'\r' && given.back() != L'\n'))) std::fputc('\n', stdout);
  std::fflush(stdout);
}

void OstraOutputData::WriteDebugLogLine(const wchar_t* format, va_list* args, bool isError) {
  if (!format) format = L"";
  if (isError) {
    if (!GetLastLineWasError()) WriteDebugLogLine(L"", nullptr, false);
    SetLastLineWasError(true);
  } else {
    SetLastLineWasError(false);
  }
  std::wstring text;
  bool formatted = detail::FormatPrintf(format, args, text);
  if (!formatted) {
    WriteToConsole(L"PrintfV failed while trying to write message to debug log:", nullptr, false);
    WriteToConsole(format, args, false);
    if (GetCurrentError().code == 0) {
      SetCurrentErrorCode(kErrorFormat);
      throw PrivateException();
    }
    return;
  }
  if (GetLoggingMode() == OutputToConsole) {
    WriteToConsole(text.c_str(), nullptr, isError);
  } else if (HANDLE handle = GetDebugLogHandle()) {
    std::wstring line = text;
    if (!line.empty() && line.back() == L'\r')
      line += L'\n';
    else if (!line.empty() && line.back() == L'\n' && (line.size() < 2 || line[line.size() - 2] != L'\r'))
      line.insert(line.size() - 1, 1, L'\r');
    else if (line.size() < 2 || line.compare(line.size() - 2, 2, L"\r\n") != 0)
      line += L"\r\n";
    std::wstring prefix;
    if (GetTimestampNextLine() || GetTimestampAllLines()) {
      SetTimestampNextLine(false);
      prefix = ElapsedPrefix(this);
    }
    if (isError) prefix += L"> ";
    line.insert(0, prefix);
    std::string bytes = Utf16LeBytes(line);
    DWORD written = 0;
    BOOL ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (ok && written == bytes.size()) {
      g_writeFailureReported = false;
    } else {
      DWORD error = ok ? ERROR_WRITE_FAULT : GetLastError();
      WriteToConsole(L"WriteFile failed while trying to write message to debug log:", nullptr, false);
      WriteToConsole(line.c_str(), nullptr, false);
      if (!detail::Unwinding() && !g_writeFailureReported.exchange(true)) {
        std::wstring message, detailText;
        LoadToolboxText(9015, message);
        detailText = FormatResourceString(9016, GetDebugLogFileName().c_str());
        ScopedErrorReport report(kKindError, kErrorWindows, message, detailText);
        SetLastError(error);
        ReportLastWindowsError(L"WriteFile");
      }
    }
  }
  // The report text gets the line as formatted, so that readers see what
  // the log shows.
  AppendToReportText(text.c_str());
}

void OstraOutputData::CreateDebugLog() {
  const std::wstring name = GetDebugLogFileName();
  if (!(GetAppendToDebugLog() && FileExists(name.c_str()))) {
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      ScopedErrorReport report(FormatResourceString(9301, name.c_str()));
      RaiseWindowsError(error, L"CreateFile");
      return;
    }
    ScopedHandle holder(handle);
    const unsigned char mark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    if (!WriteFile(handle, mark, 2, &written, nullptr) || written != 2) {
      DWORD error = GetLastError();
      ScopedErrorReport report(FormatResourceString(9301, name.c_str()));
      RaiseWindowsError(error, L"WriteFile");
      return;
    }
  }
  SetDebugLogCreated(true);
}

void OstraOutputData::OpenDebugLog() {
  if (!GetDebugLogCreated()) CreateDebugLog();
  if (!GetDebugLogCreated() || GetDebugLogHandle()) return;
  const std::wstring name = GetDebugLogFileName();
  // Not inheritable: child installers have no business with our log.
  HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    ScopedErrorReport report(FormatResourceString(9302, name.c_str()));
    RaiseWindowsError(error, L"CreateFile");
    return;
  }
  SetFilePointer(handle, 0, nullptr, FILE_END);
  SetDebugLogHandle(handle);
}

void OstraOutputData::CloseDebugLog() {
  if (HANDLE handle = GetDebugLogHandle()) {
    CloseHandle(handle);
    SetDebugLogHandle(nullptr);
  }
}

// ---- Front functions ----

void WriteDebugLogLineV(const wchar_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  GetSharedOutputData()->WriteDebugLogLine(format, &copy, false);
  va_end(copy);
}

void SetDebugLogFile(const wchar_t* path, bool append) {
  OstraOutputData* engine = GetSharedOutputData();
  if (engine->GetDebugLogHandle()) {
    RaiseErrorWithMessage(kErrorBadCall, L"Cannot change the debug log file while it is open!", L"");
    return;
  }
  engine->SetDebugLogFileName(path);
  engine->SetAppendToDebugLog(append);
}

std::wstring GetDebugLogFile() { return GetSharedOutputData()->GetDebugLogFileName(); }

void SetDebugLogOpen(bool open) {
  OstraOutputData* engine = GetSharedOutputData();
  detail::LogLock lock(engine);
  if (open)
    engine->OpenDebugLog();
  else
    engine->CloseDebugLog();
}

bool IsDebugLogOpen() { return GetSharedOutputData()->GetDebugLogHandle() != nullptr; }
bool IsDebugLogCreated() { return GetSharedOutputData()->GetDebugLogCreated(); }
void SetLoggingMode(int mode) { GetSharedOutputData()->SetLoggingMode(mode); }
void TimestampNextLine() { GetSharedOutputData()->SetTimestampNextLine(true); }
void SetTimestampAllLines(bool on) { GetSharedOutputData()->SetTimestampAllLines(on); }

}  // namespace OstraToolbox
