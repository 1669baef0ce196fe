// The wrappers over Windows Installer handles. Each owns its handle and
// closes it when the last pointer to it goes.
#pragma once

#include <cstdarg>

#include "msi/smart_ptr.h"
#include "toolbox/zarith_string.h"
#include "windows.h"

class MsiView;
class MsiRecord;
class MsiSession;
class MsiDatabaseSummaryInfo;

// One column of MsiDatabase::CreateTable; a list with count -1 ends at the
// first descriptor whose name is null.
struct MsiColumnDescriptor {
  const wchar_t* name;
  const wchar_t* type;  // "s72", "j4", ... as in exported table files
  bool isKey;
};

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

  // Opens a database file; every caller passes 0, read-only.
  static MsiSmartPtr<MsiDatabase> Open(const wchar_t* path, int persistMode = 0);
  // A view on the query the format and its arguments give.
  MsiSmartPtr<MsiView> OpenView(const wchar_t* format, ...);
  MsiSmartPtr<MsiView> OpenViewV(const wchar_t* format, va_list args);

  bool TableExists(const wchar_t* table);
  bool IsTableEmpty(const wchar_t* table);
  // The Property table's value; empty when there is no such row.
  IZarithStringW& GetPropertyValue(const wchar_t* name, IZarithStringW& value);
  MfcZarithString GetPropertyValue(const wchar_t* name);
  IZarithStringW& FormatErrorRecord(const MsiSmartPtr<MsiRecord>& record, IZarithStringW& text);
  MfcZarithString FormatErrorRecord(const MsiSmartPtr<MsiRecord>& record);
  void CreateTable(const wchar_t* table, const MsiColumnDescriptor* columns, int count, bool hold);
  // The statement CreateTable runs.
  static CStringW BuildCreateTableQuery(const wchar_t* table, const MsiColumnDescriptor* columns, int count, bool hold,
                                        bool quoteColumns = false);
  void ApplyTransform(const wchar_t* path, int errorConditions);
  void Commit();
  void ExportTable(const wchar_t* table, const wchar_t* filePath);
  void ImportTable(const wchar_t* filePath);
  int GetCodepage();
  void SetCodepage(int codepage);
  MsiSmartPtr<MsiDatabaseSummaryInfo> GetSummaryInformation(UINT updateCount = 0);

  // Sets a Property row (insert or update).
  void SetProperty(const wchar_t* name, const wchar_t* value);
  void SetProperty(const wchar_t* name, int value);
  // The stream of a named row of _Streams or Binary into a file; false when
  // there is no such row.
  bool ReadStream(const wchar_t* table, const wchar_t* name, const wchar_t* filePath);
  // A file as the stream of a named row.
  void WriteStream(const wchar_t* table, const wchar_t* name, const wchar_t* filePath);
  // The key columns, each in back-quotes, joined by ", "; returns their count.
  int GetPrimaryKeys(const wchar_t* table, IZarithStringW& keys);
  // Copies a table, creating it first when this database lacks it.
  void CopyTable(const MsiSmartPtr<MsiDatabase>& source, const wchar_t* table);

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

  void Execute(const MsiSmartPtr<MsiRecord>& parameters = MsiSmartPtr<MsiRecord>());
  // The next row; empty when there is none.
  MsiSmartPtr<MsiRecord> Fetch();
  // With ignoreUpdateFailure, a failure whose error record carries 2259 is
  // dropped.
  void Modify(int mode, const MsiSmartPtr<MsiRecord>& record, bool ignoreUpdateFailure = false);
  MsiSmartPtr<MsiRecord> GetColumnNames();
  MsiSmartPtr<MsiRecord> GetColumnTypes();

 protected:
  MsiSmartPtr<MsiRecord> ColumnInfo(int kind);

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
  // A new record with the given number of fields; raises when none can be
  // made.
  static MsiSmartPtr<MsiRecord> Create(unsigned int fieldCount);

  unsigned int GetFieldCount() const;
  // A null field raises code 87.
  int GetInteger(unsigned int field) const;
  int GetIntegerOrDefault(unsigned int field, int defaultValue) const;
  void SetInteger(unsigned int field, int value);
  IZarithStringW& GetString(unsigned int field, IZarithStringW& value) const;
  MfcZarithString GetStringValue(unsigned int field) const;
  // A null text stores the empty string.
  void SetString(unsigned int field, const wchar_t* value);
  // Formats with the session's properties, or without a session.
  IZarithStringW& Format(IZarithStringW& text, const MsiSession* session = nullptr) const;
  MfcZarithString Format(const MsiSession* session = nullptr) const;
  DWORD GetStreamSize(unsigned int field) const;
  // Reads the next chunk; bytes in is the room, out what came. True for the
  // last chunk (fewer bytes than asked).
  bool ReadStreamChunk(unsigned int field, char* buffer, DWORD& bytes) const;
  void SetStream(unsigned int field, const wchar_t* filePath);

 protected:
  MSIHANDLE m_handle;
  MsiSmartPtr<MsiView> m_view;
  int m_kind;
};

class MsiSession : public IMsiObject {
 public:
  // Message types the callers send.
  enum { ErrorMessage = 0x01000000, InfoMessage = 0x04000000 };

  MsiSession(MSIHANDLE handle, const wchar_t* description, bool closeHandle = true);
  ~MsiSession() override;
  MSIHANDLE GetHandle() const override { return m_handle; }
  IZarithStringW& Describe(IZarithStringW& out) const override;

  static MsiSmartPtr<MsiSession> OpenPackage(const wchar_t* path);
  // A new database object on the session's database; it owns its handle.
  MsiSmartPtr<MsiDatabase> GetActiveDatabase() const;
  // An empty value clears the caller's string.
  IZarithStringW& GetProperty(const wchar_t* name, IZarithStringW& value) const;
  MfcZarithString GetProperty(const wchar_t* name) const;
  void SetProperty(const wchar_t* name, const wchar_t* value);
  void SetProperty(const wchar_t* name, int value);
  IZarithStringW& GetTargetPath(const wchar_t* directory, IZarithStringW& path) const;
  MfcZarithString GetTargetPath(const wchar_t* directory) const;
  void SetTargetPath(const wchar_t* directory, const wchar_t* path);
  void SetInstallLevel(int level);
  void SetFeatureState(const wchar_t* feature, int state);
  DWORD GetFeatureValidStates(const wchar_t* feature) const;
  void DoAction(const wchar_t* action);
  // 0 false, 1 true, 2 no condition; a malformed one raises 87.
  int EvaluateCondition(const wchar_t* condition) const;
  // The text with its references resolved in this session.
  IZarithStringW& FormatText(const wchar_t* text, IZarithStringW& out) const;
  MfcZarithString FormatText(const wchar_t* text) const;
  // Sends printf-formatted text, as it is, to the session's handler and log.
  void ProcessMessage(int type, const wchar_t* format, ...);
  void ProcessInfoMessage(const wchar_t* format, ...);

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

  // The product's install state; -1 for an unknown product.
  int QueryProductState(const wchar_t* product) const;
  IZarithStringW& GetProductInfo(const wchar_t* product, const wchar_t* property, IZarithStringW& value) const;
  // False past the last one.
  bool EnumRelatedProducts(const wchar_t* upgradeCode, int index, IZarithStringW& product) const;
  bool EnumPatches(const wchar_t* product, int index, IZarithStringW& patch) const;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
  static MfcZarithString CreateGuid();
  // The GUID without braces, "-" replaced by "_".
  static MfcZarithString CreateIdentifier();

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
