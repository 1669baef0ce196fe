// The wrappers over Windows Installer handles. Each owns its handle and
// closes it when the last pointer to it goes.
#pragma once

#include "msi/smart_ptr.h"
#include "toolbox/zarith_string.h"
#include "win/msi.h"

class IMsiObject : public RefCount {
 public:
  ~IMsiObject() override = default;
  // The wrapped handle, 0 when there is none.
  virtual MSIHANDLE GetHandle() const = 0;
  // A one-line description for the log, written into out.
  virtual IZarithStringW& Describe(IZarithStringW& out) const = 0;
};

class MsiDatabase : public IMsiObject {
 public:
  MsiDatabase(MSIHANDLE handle, const wchar_t* path, bool closeHandle = true);
  ~MsiDatabase() override;
  MSIHANDLE GetHandle() const override { return m_handle; }
  IZarithStringW& Describe(IZarithStringW& out) const override;
  const CharPtrZarithString& GetPath() const { return m_path; }

 protected:
  MSIHANDLE m_handle;
  CharPtrZarithString m_path;
  bool m_closeHandle;
};

class MsiView : public IMsiObject {
 public:
  MsiView(MSIHANDLE handle, const MsiSmartPtr<MsiDatabase>& database, const wchar_t* query);
  ~MsiView() override;
  MSIHANDLE GetHandle() const override { return m_handle; }
  IZarithStringW& Describe(IZarithStringW& out) const override;
  const MsiSmartPtr<MsiDatabase>& GetDatabase() const { return m_database; }
  const CharPtrZarithString& GetQuery() const { return m_query; }

 protected:
  MSIHANDLE m_handle;
  MsiSmartPtr<MsiDatabase> m_database;
  CharPtrZarithString m_query;
};

class MsiRecord : public IMsiObject {
 public:
  enum Kind { Plain = 0, ViewRow = 1, ColumnInfo = 2, LastError = 3 };

  MsiRecord(MSIHANDLE handle, const MsiSmartPtr<MsiView>& view = MsiSmartPtr<MsiView>(), int kind = Plain);
  ~MsiRecord() override;
  MSIHANDLE GetHandle() const override { return m_handle; }
  IZarithStringW& Describe(IZarithStringW& out) const override;
  int GetKind() const { return m_kind; }
  const MsiSmartPtr<MsiView>& GetView() const { return m_view; }

  // The calling thread's last Windows Installer error record; the object
  // always exists, its handle is 0 when none was kept.
  static MsiSmartPtr<MsiRecord> GetLastErrorRecord();
  // A new record with the given number of fields.
  static MsiSmartPtr<MsiRecord> Create(unsigned int fieldCount);

 protected:
  MSIHANDLE m_handle;
  MsiSmartPtr<MsiView> m_view;
  int m_kind;
};

class MsiSession : public IMsiObject {
 public:
  MsiSession(MSIHANDLE handle, const wchar_t* description, bool closeHandle = true);
  ~MsiSession() override;
  MSIHANDLE GetHandle() const override { return m_handle; }
  IZarithStringW& Describe(IZarithStringW& out) const override;

 protected:
  MSIHANDLE m_handle;
  CharPtrZarithString m_description;
  bool m_closeHandle;
};

// Machine-wide queries; one instance per process.
class MsiInstaller : public IMsiObject {
 public:
  static SmartPtr<MsiInstaller> GetInstance();
  MSIHANDLE GetHandle() const override { return 0; }
  IZarithStringW& Describe(IZarithStringW& out) const override;

 private:
  MsiInstaller() = default;
};

// Raises MsiInstallerError for a failed result (the error takes the thread's
// last error record, so this must come before any further call).
[[noreturn]] void ThrowMsiError(UINT result, const IMsiObject* object);
// 0 is success; anything else raises.
inline void CheckMsiResult(UINT result, const IMsiObject* object) {
  if (result != ERROR_SUCCESS) ThrowMsiError(result, object);
}
