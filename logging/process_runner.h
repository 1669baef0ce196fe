// Running a child process and waiting for it, optionally capturing its
// output through pipes or a temporary file.
#pragma once

#include <atomic>
#include <string>

#include "windows.h"

namespace OstraToolbox {

// The state of one run: the id of the child while it runs (0 otherwise).
class ProcessRunner {
 public:
  // See RunProcess.
  bool Run(const wchar_t* commandLine, DWORD& lastError, DWORD& exitCode, bool hidden, DWORD timeoutMs,
           std::wstring* output, const wchar_t* input, bool usePipes, bool pumpMessages);
  DWORD GetChildProcessId() const { return m_processId.load(); }
  // A top-level window of the running child (the first in z-order); null
  // when there is none or no child runs.
  HWND FindChildWindow() const;

 private:
  std::atomic<DWORD> m_processId{0};
};

// Runs the command line (no application name: a program path with blanks
// must be quoted by the caller) and waits for the child. True when it was
// started and has ended; `exitCode` is then its exit code. False when it
// could not be started (`lastError` the Windows error, or -1 for a null
// command line) and when it did not end within `timeoutMs`: `lastError` is
// WAIT_TIMEOUT then, `exitCode` STILL_ACTIVE, and the child is ended.
// With `output`, standard output is captured (standard error too in the
// file form): through pipes drained while the child runs, so that output or
// `input` of any size never blocks it, or else through a temporary file
// whose lines come back indented by six blanks and ending in CR LF. Only the
// handles made for the child are inherited by it.
bool RunProcess(const wchar_t* commandLine, DWORD& lastError, DWORD& exitCode, bool hidden = false,
                DWORD timeoutMs = INFINITE, std::wstring* output = nullptr, const wchar_t* input = nullptr,
                bool usePipes = false, bool pumpMessages = false);

}  // namespace OstraToolbox
