// MsiView and MsiRecord operations.
#include "msi/msi_api.h"
#include "msi/msi_object.h"
#include "toolbox/system_errors.h"

void MsiView::Execute(const MsiSmartPtr<MsiRecord>& parameters) {
  CheckMsiResult(MsiApi::ViewExecute(m_handle, parameters ? parameters->GetHandle() : 0), this);
}

MsiSmartPtr<MsiRecord> MsiView::Fetch() {
  MSIHANDLE handle = 0;
  UINT r = MsiApi::ViewFetch(m_handle, &handle);
  if (r == ERROR_NO_MORE_ITEMS) return MsiSmartPtr<MsiRecord>();
  CheckMsiResult(r, this);
  return MsiSmartPtr<MsiRecord>(new MsiRecord(handle, MsiSmartPtr<MsiView>(this), MsiRecord::ViewRow));
}

void MsiView::Modify(int mode, const MsiSmartPtr<MsiRecord>& record, bool ignoreUpdateFailure) {
  UINT r = MsiApi::ViewModify(m_handle, mode, record ? record->GetHandle() : 0);
  if (r == ERROR_SUCCESS) return;
  MsiInstallerError error(static_cast<int>(r), this);
  if (ignoreUpdateFailure) {
    const MsiSmartPtr<MsiRecord>& details = error.GetErrorRecord();
    if (details && details->GetHandle() && details->GetIntegerOrDefault(1, 0) == 2259) return;
  }
  throw MsiInstallerError(error);
}

MsiSmartPtr<MsiRecord> MsiView::ColumnInfo(int kind) {
  MSIHANDLE handle = 0;
  CheckMsiResult(MsiApi::ViewGetColumnInfo(m_handle, kind, &handle), this);
  return MsiSmartPtr<MsiRecord>(new MsiRecord(handle, MsiSmartPtr<MsiView>(this), MsiRecord::ColumnInfo));
}

MsiSmartPtr<MsiRecord> MsiView::GetColumnNames() { return ColumnInfo(MSICOLINFO_NAMES); }
MsiSmartPtr<MsiRecord> MsiView::GetColumnTypes() { return ColumnInfo(MSICOLINFO_TYPES); }

unsigned int MsiRecord::GetFieldCount() const {
  UINT n = MsiApi::RecordGetFieldCount(m_handle);
  if (n == static_cast<UINT>(-1)) ThrowMsiError(ERROR_INVALID_HANDLE, this);
  return n;
}

int MsiRecord::GetInteger(unsigned int field) const {
  if (!m_handle) ThrowMsiError(ERROR_INVALID_HANDLE, this);
  int v = MsiApi::RecordGetInteger(m_handle, field);
  if (v == MSI_NULL_INTEGER) ThrowMsiError(ERROR_INVALID_PARAMETER, this);
  return v;
}

int MsiRecord::GetIntegerOrDefault(unsigned int field, int defaultValue) const {
  int v = MsiApi::RecordGetInteger(m_handle, field);
  return v == MSI_NULL_INTEGER ? defaultValue : v;
}

void MsiRecord::SetInteger(unsigned int field, int value) {
  CheckMsiResult(MsiApi::RecordSetInteger(m_handle, field, value), this);
}

IZarithStringW& MsiRecord::GetString(unsigned int field, IZarithStringW& value) const {
  wchar_t empty[1] = {0};
  DWORD length = 0;
  UINT r = MsiApi::RecordGetString(m_handle, field, empty, &length);
  if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) ThrowMsiError(r, this);
  DWORD room = length + 1;
  wchar_t* p = value.GetBuffer(static_cast<int>(room));
  r = MsiApi::RecordGetString(m_handle, field, p, &room);
  if (r != ERROR_SUCCESS) {
    p[0] = 0;
    value.ReleaseBuffer(0);
    ThrowMsiError(r, this);
  }
  value.ReleaseBuffer(static_cast<int>(room));
  return value;
}

MfcZarithString MsiRecord::GetStringValue(unsigned int field) const {
  MfcZarithString value;
  GetString(field, value);
  return value;
}

void MsiRecord::SetString(unsigned int field, const wchar_t* value) {
  CheckMsiResult(MsiApi::RecordSetString(m_handle, field, value ? value : L""), this);
}

IZarithStringW& MsiRecord::Format(IZarithStringW& text, const MsiSession* session) const {
  MSIHANDLE install = session ? session->GetHandle() : 0;
  wchar_t empty[1] = {0};
  DWORD length = 0;
  UINT r = MsiApi::FormatRecord(install, m_handle, empty, &length);
  if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) ThrowMsiError(r, this);
  DWORD room = length + 1;
  wchar_t* p = text.GetBuffer(static_cast<int>(room));
  r = MsiApi::FormatRecord(install, m_handle, p, &room);
  if (r != ERROR_SUCCESS) {
    p[0] = 0;
    text.ReleaseBuffer(0);
    ThrowMsiError(r, this);
  }
  text.ReleaseBuffer(static_cast<int>(room));
  return text;
}

MfcZarithString MsiRecord::Format(const MsiSession* session) const {
  MfcZarithString text;
  Format(text, session);
  return text;
}

DWORD MsiRecord::GetStreamSize(unsigned int field) const {
  DWORD size = 0;
  CheckMsiResult(MsiApi::RecordReadStream(m_handle, field, nullptr, &size), this);
  return size;
}

bool MsiRecord::ReadStreamChunk(unsigned int field, char* buffer, DWORD& bytes) const {
  DWORD asked = bytes;
  CheckMsiResult(MsiApi::RecordReadStream(m_handle, field, buffer, &bytes), this);
  return bytes < asked;
}

void MsiRecord::SetStream(unsigned int field, const wchar_t* filePath) {
  CheckMsiResult(MsiApi::RecordSetStream(m_handle, field, filePath), this);
}
