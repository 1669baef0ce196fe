// Cabinet extraction into a folder through FDI.
//
// FDI names files with 8-bit strings and calls plain functions without any
// pointer back to us. So FDI only ever sees short placeholder names ("cab",
// "f0") that the decompressor maps to wide paths, and the plain callbacks
// find the decompressor working on their thread in a thread map.
//
// Member names come from the cabinet and are not trusted: a name that is
// absolute, drive-qualified, starts with a separator, has a "." or ".."
// element (or one made only of dots and spaces), names a device, or holds a
// character Windows does not allow in names ends the extraction with
// ERROR_INVALID_NAME, and nothing is written for it. Subfolders in a name
// are created inside the destination folder once the whole name passed.
// Names flagged UTF-8 in the cabinet are decoded as UTF-8, others with the
// ANSI code page. File times are the cabinet's local DOS times, converted to
// UTC.
#pragma once

#include <map>
#include <string>

#include "toolbox/critical_section.h"
#include "win/fdi.h"
#include "windows.h"

// A slot per thread, created on the thread's first use. Lookups and
// insertions are serialised; slots live until the map is destroyed.
template <class T>
class TlsMapClass {
 public:
  TlsMapClass() = default;
  ~TlsMapClass() {
    for (auto& entry : m_slots) delete entry.second;
  }
  TlsMapClass(const TlsMapClass&) = delete;
  TlsMapClass& operator=(const TlsMapClass&) = delete;

  void Set(const T& value) {
    OstraToolbox::ScopedCriticalSection lock(m_lock);
    *Slot() = value;
  }
  T Get() {
    OstraToolbox::ScopedCriticalSection lock(m_lock);
    return *Slot();
  }

 private:
  T* Slot() {
    DWORD id = GetCurrentThreadId();
    auto it = m_slots.find(id);
    if (it == m_slots.end()) it = m_slots.emplace(id, new T()).first;
    return it->second;
  }

  OstraToolbox::CriticalSection m_lock;
  std::map<DWORD, T*> m_slots;
};

class CabDecompressor {
 public:
  // File operations: each reports a system error code through err and
  // answers -1 on failure. context is the decompressor's context value.
  typedef void* (*AllocFunc)(ULONG cb);
  typedef void (*FreeFunc)(void* p);
  typedef INT_PTR (*OpenOp)(LPCWSTR path, int oflag, int* err, INT_PTR context);
  typedef UINT (*ReadOp)(INT_PTR handle, void* buffer, UINT cb, int* err, INT_PTR context);
  typedef UINT (*WriteOp)(INT_PTR handle, const void* buffer, UINT cb, int* err, INT_PTR context);
  typedef long (*SeekOp)(INT_PTR handle, long distance, int seekType, int* err, INT_PTR context);
  typedef int (*CloseOp)(INT_PTR handle, int* err, INT_PTR context);
  // Sets the last-write time (unless time is null), closes, then sets the
  // attributes (unless INVALID_FILE_ATTRIBUTES).
  typedef int (*CloseInfoOp)(INT_PTR handle, LPCWSTR path, const FILETIME* time, DWORD attributes, int* err,
                             INT_PTR context);
  typedef int (*DeleteOp)(LPCWSTR path, int* err, INT_PTR context);

  // Enumeration: true goes on, false stops.
  typedef bool (*EnumerateCallback)(LPCWSTR name, const FILETIME* time, DWORD attributes, void* context);
  // Rename or skip: name holds the member's name (room for MAX_PATH
  // characters) and may be rewritten; false skips the member.
  typedef bool (*RenameCallback)(LPWSTR name, void* context);
  typedef void (*AfterCloseCallback)(LPCWSTR path, void* context);

  CabDecompressor();
  virtual bool Create();
  virtual bool Enumerate(LPCWSTR cabinet, EnumerateCallback callback, void* context);
  virtual bool ExtractFile(LPCWSTR cabinet, LPCWSTR folder, const char* name, LPCWSTR newName);
  virtual bool ExtractWithCallbacks(LPCWSTR cabinet, LPCWSTR folder, RenameCallback rename, void* renameContext,
                                    AfterCloseCallback afterClose, void* afterCloseContext);
  virtual bool Extract(LPCWSTR cabinet, LPCWSTR folder);
  virtual bool Destroy();
  virtual INT_PTR HandleNotification(FDINOTIFICATIONTYPE type, PFDINOTIFICATION notification);
  // Does not destroy the library context: call Destroy first.
  virtual ~CabDecompressor();

  CabDecompressor(const CabDecompressor&) = delete;
  CabDecompressor& operator=(const CabDecompressor&) = delete;

  // The library error record; erfType holds the first system error of a
  // file operation.
  const ERF& GetError() const { return m_erf; }

 protected:
  struct Handle {
    int set;  // 0 cabinet, 1 temporary, 2 destination
    INT_PTR handle;
  };

  // The cabinet attributes a file gets.
  static DWORD FileAttributesFromCabinet(USHORT attribs);

  INT_PTR m_context = 0;
  AllocFunc m_alloc;
  FreeFunc m_free;
  OpenOp m_cabOpen;
  ReadOp m_cabRead;
  SeekOp m_cabSeek;
  CloseOp m_cabClose;
  OpenOp m_tmpOpen;
  ReadOp m_tmpRead;
  WriteOp m_tmpWrite;
  SeekOp m_tmpSeek;
  CloseOp m_tmpClose;
  DeleteOp m_tmpDelete;
  OpenOp m_dstOpen;
  ReadOp m_dstRead;
  WriteOp m_dstWrite;
  SeekOp m_dstSeek;
  CloseInfoOp m_dstCloseInfo;
  EnumerateCallback m_enumerate = nullptr;
  RenameCallback m_rename = nullptr;
  AfterCloseCallback m_afterClose = nullptr;
  void* m_enumerateContext = nullptr;
  void* m_renameContext = nullptr;
  void* m_afterCloseContext = nullptr;
  HFDI m_hfdi = nullptr;
  ERF m_erf{};
  int m_firstError = 0;
  std::map<std::string, std::wstring> m_names;
  int m_fileCounter = 0;
  std::wstring m_folder;
  int m_mode = 3;
  std::wstring m_wantedName;
  std::wstring m_newName;

 private:
  friend struct CabCallbacks;
  void KeepError(int err) {
    if (m_firstError == 0) m_firstError = err;
  }
  bool Run(LPCWSTR cabinet, LPCWSTR folder, int mode);
  INT_PTR OpenDestination(const std::wstring& name);
  INT_PTR CloseDestination(PFDINOTIFICATION notification);
  static INT_PTR DIAMONDAPI Trampoline(FDINOTIFICATIONTYPE type, PFDINOTIFICATION notification);

  Handle* m_openDestination = nullptr;  // between copy-file and close-file
  bool m_found = false;                 // the single-file variant met its member
  bool m_stopped = false;               // the enumeration callback said stop
};

class CMsiDecompressor : public CabDecompressor {
 public:
  explicit CMsiDecompressor(void* owner = nullptr) : m_owner(owner) {}
  INT_PTR HandleNotification(FDINOTIFICATIONTYPE type, PFDINOTIFICATION notification) override;

 private:
  [[maybe_unused]] void* m_owner;
  [[maybe_unused]] std::map<std::string, std::wstring>* m_ownerNames = nullptr;
};
