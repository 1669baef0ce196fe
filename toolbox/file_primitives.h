// Buffer-based path and file tests, and small owning holders.
#pragma once

#include <cstdio>
#include <string>

#include "windows.h"


namespace OstraToolbox {

// Suppresses critical-error message boxes for the calling thread while it
// lives. The mode is per thread, so guards on two threads cannot restore
// each other's mode.
class CriticalErrorModeGuard {
 public:
  CriticalErrorModeGuard();
  ~CriticalErrorModeGuard();
  CriticalErrorModeGuard(const CriticalErrorModeGuard&) = delete;
  CriticalErrorModeGuard& operator=(const CriticalErrorModeGuard&) = delete;

  // The calling thread's current error mode.
  static UINT CurrentMode();

 private:
  UINT m_previous;
};

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  void Close() {
    if (m_handle && m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    m_handle = nullptr;
  }
  HANDLE Get() const { return m_handle; }
  void Reset(HANDLE handle) {
    Close();
    m_handle = handle;
  }

 private:
  HANDLE m_handle;
};

class ScopedFilePtr {
 public:
  ScopedFilePtr() = default;
  ~ScopedFilePtr() {
    if (m_file) fclose(m_file);
  }
  ScopedFilePtr(const ScopedFilePtr&) = delete;
  ScopedFilePtr& operator=(const ScopedFilePtr&) = delete;

  // Opens the file for reading, untranslated.
  bool Open(const wchar_t* path);
  bool IsEof() const { return m_file && feof(m_file) != 0; }
  FILE* Get() const { return m_file; }
  // The next line, converted from the ANSI code page; false at the end of
  // the stream (an empty line is still a line).
  bool ReadLine(std::wstring& line);

 private:
  FILE* m_file = nullptr;
};

bool FileExists(const wchar_t* path);
bool DirectoryExists(const wchar_t* path);
void AppendLastSlash(wchar_t* buffer);
wchar_t* RemoveLastSlash(wchar_t* buffer);
void GetParentDirectoryInPlace(wchar_t* buffer, size_t capacity);
// Bytes of the text as UTF-16 with its terminator; 0 for null.
DWORD GetWideStringByteSize(const wchar_t* text);
void MakeUpperInPlace(std::wstring& text);
// Fixes the length of a string whose buffer (its current size) was written
// directly: -1 cuts at the first NUL.
void ReleaseStringBuffer(std::string& text, int length);

}  // namespace OstraToolbox
