#include "toolbox/system_errors.h"

#include <string>

WindowsError::WindowsError(DWORD code, const wchar_t* context) : m_code(code), m_context(context ? context : L"") {}

WindowsError::WindowsError(const WindowsError& other)
    : InstallerError(other), m_code(other.m_code), m_context(other.m_context) {}

CStringW GetSystemMessageText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  CStringW result;
  if (n && text) {
    result = text;
    // The system's texts end in a line break; the message is the sentence.
    result.TrimRight(L"\r\n");
  }
  if (text) LocalFree(text);
  return result;
}

IZarithStringW& WindowsError::GetMessageText(IZarithStringW& out) const {
  CStringW text = GetSystemMessageText(m_code);
  if (text.IsEmpty()) text.Format(L"Windows Error %u", m_code);
  out.append(text.GetString());
  out.append(L" ");
  out.append(m_context);
  return out;
}

std::wostream& operator<<(std::wostream& out, const WindowsError& error) {
  CharPtrZarithString text;
  error.GetMessageText(text);
  return out << L"Windows Error " << static_cast<unsigned long>(error.GetErrorCode()) << L": " << text.c_str();
}

MsiInstallerError::MsiInstallerError(int code, const IMsiObject*)
    : m_code(code), m_record(MsiRecord::GetLastErrorRecord()) {}

MsiInstallerError::MsiInstallerError(const MsiInstallerError& other)
    : InstallerError(other), m_code(other.m_code), m_record(other.m_record) {}

void MsiInstallerError::SetErrorRecord(const MsiSmartPtr<MsiRecord>& record) { m_record = record; }

IZarithStringW& MsiInstallerError::GetMessageText(IZarithStringW& out) const {
  MSIHANDLE handle = m_record ? m_record->GetHandle() : 0;
  wchar_t empty[1] = {0};
  DWORD length = 0;
  UINT r = MsiFormatRecordW(0, handle, empty, &length);
  if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
    DWORD room = length + 1;
    wchar_t* p = out.GetBuffer(static_cast<int>(room));
    r = MsiFormatRecordW(0, handle, p, &room);
    if (r == ERROR_SUCCESS) {
      out.ReleaseBuffer(-1);
      return out;
    }
    p[0] = 0;
    out.ReleaseBuffer(-1);
  }
  out.assign(L"<Unable to format error record.>");
  return out;
}

std::wostream& operator<<(std::wostream& out, const MsiInstallerError& error) {
  CharPtrZarithString text;
  error.GetMessageText(text);
  return out << L"Msi Error: " << static_cast<unsigned int>(error.GetErrorCode()) << L"\r\nError Record: "
             << text.c_str();
}
