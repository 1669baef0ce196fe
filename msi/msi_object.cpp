#include "msi/msi_object.h"

#include <string>

#include "logging/errors.h"
#include "msi/msi_api.h"
#include "toolbox/system_errors.h"

MsiDatabase::MsiDatabase(MSIHANDLE handle, const wchar_t* path, bool closeHandle)
    : m_handle(handle), m_path(path ? path : L""), m_closeHandle(closeHandle) {}

MsiDatabase::~MsiDatabase() {
  if (m_handle && m_closeHandle) MsiApi::CloseHandle(m_handle);
}

IZarithStringW& MsiDatabase::Describe(IZarithStringW& out) const {
  if (!m_handle) {
    out.assign(L"<Null MSI Database Handle>");
    return out;
  }
  out.assign(
      OstraToolbox::FormatString(L"MSI Database Handle: %d (%s)", static_cast<int>(m_handle), m_path.c_str()).c_str());
  return out;
}

MsiView::MsiView(MSIHANDLE handle, const MsiSmartPtr<MsiDatabase>& database, const wchar_t* query)
    : m_handle(handle), m_database(database), m_query(query ? query : L"") {}

MsiView::~MsiView() {
  if (m_handle) {
    MsiApi::ViewClose(m_handle);
    MsiApi::CloseHandle(m_handle);
  }
}

IZarithStringW& MsiView::Describe(IZarithStringW& out) const {
  if (!m_handle) {
    out.assign(L"<Null MSI View Handle>");
    return out;
  }
  CharPtrZarithString database;
  if (m_database)
    m_database->Describe(database);
  else
    database.assign(L"<Null MSI Database Handle>");
  CStringW text(OstraToolbox::FormatString(L"MSI View Handle: %u", static_cast<unsigned>(m_handle)).c_str());
  text += L" (Queried \"";
  text += m_query.c_str();
  text += L"\" on ";
  text += database.c_str();
  text += L")";
  out.assign(text.GetString());
  return out;
}

MsiRecord::MsiRecord(MSIHANDLE handle, const MsiSmartPtr<MsiView>& view, int kind)
    : m_handle(handle), m_view(view), m_kind(kind) {}

MsiRecord::~MsiRecord() {
  if (m_handle) MsiApi::CloseHandle(m_handle);
}

MsiSmartPtr<MsiRecord> MsiRecord::GetLastErrorRecord() {
  return MsiSmartPtr<MsiRecord>(new MsiRecord(MsiApi::GetLastErrorRecord(), MsiSmartPtr<MsiView>(), LastError));
}

MsiSmartPtr<MsiRecord> MsiRecord::Create(unsigned int fieldCount) {
  // A record that cannot be made is reported here, not at its first use.
  MSIHANDLE handle = MsiApi::CreateRecord(fieldCount);
  if (!handle) ThrowMsiError(ERROR_INVALID_PARAMETER, nullptr);
  return MsiSmartPtr<MsiRecord>(new MsiRecord(handle, MsiSmartPtr<MsiView>(), Plain));
}

IZarithStringW& MsiRecord::Describe(IZarithStringW& out) const {
  if (!m_handle) {
    out.assign(L"<Null Msi Record Handle>");
    return out;
  }
  // Rows and column information are described field by field, through a
  // copy: the caller's template stays as it was.
  MSIHANDLE formatHandle = m_handle;
  MSIHANDLE copy = 0;
  if (m_kind == ViewRow || m_kind == ColumnInfo) {
    UINT count = MsiApi::RecordGetFieldCount(m_handle);
    if (count == static_cast<UINT>(-1)) count = 0;
    copy = MsiApi::CreateRecord(count);
    std::wstring tmpl;
    for (UINT i = 1; i <= count && copy; ++i) {
      tmpl += OstraToolbox::FormatString(L"'[%d]' ", static_cast<int>(i)).c_str();
      DWORD n = 0;
      wchar_t none[1] = {0};
      MsiApi::RecordGetString(m_handle, i, none, &n);
      std::wstring value(n + 1, L'\0');
      DWORD room = n + 1;
      if (MsiApi::RecordGetString(m_handle, i, value.data(), &room) == ERROR_SUCCESS) {
        value.resize(room);
        MsiApi::RecordSetString(copy, i, value.c_str());
      }
    }
    if (copy) MsiApi::RecordSetString(copy, 0, tmpl.c_str());
    formatHandle = copy;
  }
  CStringW formatted;
  wchar_t empty[1] = {0};
  DWORD length = 0;
  UINT r = formatHandle ? MsiApi::FormatRecord(0, formatHandle, empty, &length) : ERROR_INVALID_HANDLE;
  if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
    DWORD room = length + 1;
    wchar_t* p = formatted.GetBuffer(static_cast<int>(room));
    r = MsiApi::FormatRecord(0, formatHandle, p, &room);
    formatted.ReleaseBuffer(r == ERROR_SUCCESS ? static_cast<int>(room) : 0);
  }
  if (copy) MsiApi::CloseHandle(copy);
  if (r != ERROR_SUCCESS) formatted = L"<Unable to read record>";
  static const wchar_t* const kPrefix[] = {L"MSI Record Handle: ", L"MSI View Record Handle: ",
                                           L"MSI ViewInfo Record Handle: ", L"MSI Error Record Handle: "};
  CStringW text = (m_kind >= 0 && m_kind <= 3) ? kPrefix[m_kind] : kPrefix[0];
  text += OstraToolbox::FormatString(L"%d (%s)", static_cast<int>(m_handle), formatted.GetString()).c_str();
  if (m_view) {
    CharPtrZarithString view;
    m_view->Describe(view);
    text += L" from ";
    text += view.c_str();
  }
  out.assign(text.GetString());
  return out;
}

MsiSession::MsiSession(MSIHANDLE handle, const wchar_t* description, bool closeHandle)
    : m_handle(handle), m_description(description ? description : L""), m_closeHandle(closeHandle) {}

MsiSession::~MsiSession() {
  if (m_handle && m_closeHandle) MsiApi::CloseHandle(m_handle);
}

IZarithStringW& MsiSession::Describe(IZarithStringW& out) const {
  if (m_description.empty()) {
    out.assign(L"MsiSession Object");
    return out;
  }
  out.assign(OstraToolbox::FormatString(L"MsiSession Object opened on %s", m_description.c_str()).c_str());
  return out;
}

SmartPtr<MsiInstaller> MsiInstaller::GetInstance() {
  // Created on first use, released at exit by the static holder.
  static SmartPtr<MsiInstaller> instance(new MsiInstaller);
  return instance;
}

IZarithStringW& MsiInstaller::Describe(IZarithStringW& out) const {
  out.assign(L"Global MsiInstaller Object");
  return out;
}

void ThrowMsiError(UINT result, const IMsiObject* object) {
  MsiInstallerError error(static_cast<int>(result), object);
  throw MsiInstallerError(error);
}
