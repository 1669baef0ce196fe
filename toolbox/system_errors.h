// Errors that carry a system or Windows Installer code instead of a message
// resource.
#pragma once

#include <exception>
#include <ostream>

#include "msi/msi_object.h"
#include "windows.h"
#include "toolbox/zarith_string.h"

class InstallerError : public std::exception {
 public:
  InstallerError() = default;
  InstallerError(const InstallerError&) = default;
  ~InstallerError() override = default;
  const char* what() const noexcept override { return "InstallerError"; }
  // Writes the error's message into out and returns it.
  virtual IZarithStringW& GetMessageText(IZarithStringW& out) const = 0;
};

class WindowsError : public InstallerError {
 public:
  WindowsError(DWORD code, const wchar_t* context);
  WindowsError(const WindowsError& other);
  // The system's text for the code (or "Windows Error <code>"), a blank and
  // the context, appended to out.
  IZarithStringW& GetMessageText(IZarithStringW& out) const override;
  DWORD GetErrorCode() const { return m_code; }
  const CharPtrZarithString& GetContext() const { return m_context; }

 private:
  DWORD m_code;
  CharPtrZarithString m_context;
};

std::wostream& operator<<(std::wostream& out, const WindowsError& error);

class MsiInstallerError : public InstallerError {
 public:
  // Takes the calling thread's last error record; the object is not kept.
  MsiInstallerError(int code, const IMsiObject* object);
  MsiInstallerError(const MsiInstallerError& other);
  void SetErrorRecord(const MsiSmartPtr<MsiRecord>& record);
  const MsiSmartPtr<MsiRecord>& GetErrorRecord() const { return m_record; }
  // The error record formatted without a session (replacing out), or
  // "<Unable to format error record.>".
  IZarithStringW& GetMessageText(IZarithStringW& out) const override;
  int GetErrorCode() const { return m_code; }

 private:
  int m_code;
  MsiSmartPtr<MsiRecord> m_record;
};

std::wostream& operator<<(std::wostream& out, const MsiInstallerError& error);

// The system's message text for a Windows error code, without its line end;
// empty when the system has none.
CStringW GetSystemMessageText(DWORD code);
