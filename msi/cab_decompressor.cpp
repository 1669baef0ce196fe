#include "msi/cab_decompressor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <vector>

namespace {

TlsMapClass<CabDecompressor*> g_decompressors;

// Default operations over the Win32 file functions.
INT_PTR DefaultOpen(LPCWSTR path, int oflag, int* err, INT_PTR) {
  DWORD access = GENERIC_READ;
  if ((oflag & 3) == _O_WRONLY) access = GENERIC_WRITE;
  if ((oflag & 3) == _O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, (oflag & _O_NOINHERIT) ? FALSE : TRUE};
  DWORD disposition = OPEN_EXISTING;
  if (oflag & _O_EXCL)
    disposition = CREATE_NEW;
  else if ((oflag & _O_TRUNC) && !(oflag & _O_CREAT))
    disposition = TRUNCATE_EXISTING;
  else if (oflag & _O_CREAT)
    disposition = CREATE_ALWAYS;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (oflag & _O_RANDOM) flags |= FILE_FLAG_RANDOM_ACCESS;
  if (oflag & _O_SEQUENTIAL) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (oflag & _O_SHORT_LIVED) flags |= FILE_ATTRIBUTE_TEMPORARY;
  HANDLE h = CreateFileW(path, access, FILE_SHARE_READ, &sa, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = static_cast<int>(GetLastError());
    return -1;
  }
  if ((oflag & _O_APPEND) && SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    *err = static_cast<int>(GetLastError());
    CloseHandle(h);
    return -1;
  }
  return reinterpret_cast<INT_PTR>(h);
}

UINT DefaultRead(INT_PTR handle, void* buffer, UINT cb, int* err, INT_PTR) {
  DWORD n = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, cb, &n, nullptr)) {
    *err = static_cast<int>(GetLastError());
    return static_cast<UINT>(-1);
  }
  return n;
}

UINT DefaultWrite(INT_PTR handle, const void* buffer, UINT cb, int* err, INT_PTR) {
  DWORD n = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle), buffer, cb, &n, nullptr)) {
    *err = static_cast<int>(GetLastError());
    return static_cast<UINT>(-1);
  }
  return n;
}

long DefaultSeek(INT_PTR handle, long distance, int seekType, int* err, INT_PTR) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER now;
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle), move, &now, static_cast<DWORD>(seekType))) {
    *err = static_cast<int>(GetLastError());
    return -1;
  }
  return static_cast<long>(now.QuadPart);
}

int DefaultClose(INT_PTR handle, int* err, INT_PTR) {
  if (!CloseHandle(reinterpret_cast<HANDLE>(handle))) {
    *err = static_cast<int>(GetLastError());
    return -1;
  }
  return 0;
}

int DefaultCloseInfo(INT_PTR handle, LPCWSTR path, const FILETIME* time, DWORD attributes, int* err, INT_PTR) {
  int result = 0;
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  if (time && !SetFileTime(h, nullptr, nullptr, time)) {
    *err = static_cast<int>(GetLastError());
    result = -1;
  }
  // Closed even when the time failed, so that no handle is left behind.
  if (!CloseHandle(h) && result == 0) {
    *err = static_cast<int>(GetLastError());
    result = -1;
  }
  if (result == 0 && attributes != INVALID_FILE_ATTRIBUTES && !SetFileAttributesW(path, attributes)) {
    *err = static_cast<int>(GetLastError());
    result = -1;
  }
  return result;
}

int DefaultDelete(LPCWSTR path, int* err, INT_PTR) {
  if (!DeleteFileW(path)) {
    *err = static_cast<int>(GetLastError());
    return -1;
  }
  return 0;
}

void* DefaultAlloc(ULONG cb) { return std::calloc(1, cb ? cb : 1); }
void DefaultFree(void* p) { std::free(p); }

// The DOS date and time of a cabinet member, as a file time in the same
// (local) time base; false for a date or time that does not exist.
bool DosToFileTime(USHORT date, USHORT time, FILETIME* out) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(1980 + (date >> 9));
  st.wMonth = static_cast<WORD>((date >> 5) & 0x0F);
  st.wDay = static_cast<WORD>(date & 0x1F);
  st.wHour = static_cast<WORD>(time >> 11);
  st.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
  st.wSecond = static_cast<WORD>((time & 0x1F) * 2);
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) return false;
  return SystemTimeToFileTime(&st, out) != FALSE;
}

// The UTC file time of a member, stored in local time.
bool MemberTime(USHORT date, USHORT time, FILETIME* out) {
  FILETIME local;
  return DosToFileTime(date, time, &local) && LocalFileTimeToFileTime(&local, out);
}

// A member's name from the cabinet: UTF-8 when the cabinet says so, else
// the ANSI code page. Empty on a name that does not convert.
std::wstring MemberName(const char* name, USHORT attribs) {
  if (!name || !*name) return std::wstring();
  UINT codePage = (attribs & _A_NAME_IS_UTF) ? CP_UTF8 : CP_ACP;
  DWORD flags = (attribs & _A_NAME_IS_UTF) ? MB_ERR_INVALID_CHARS : 0;
  int n = MultiByteToWideChar(codePage, flags, name, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(codePage, flags, name, -1, out.data(), n) != n) return std::wstring();
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

bool IsDeviceName(const std::wstring& element) {
  std::wstring base = element.substr(0, element.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
  static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* d : devices)
    if (base == d) return true;
  return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
         base[3] >= L'1' && base[3] <= L'9';
}

// Splits a member name into its elements; false when the name could
// reach outside the destination folder or is no valid relative file name.
bool SplitMemberName(const std::wstring& name, std::vector<std::wstring>& elements) {
  elements.clear();
  if (name.empty() || name[0] == L'\\' || name[0] == L'/') return false;
  std::wstring element;
  for (size_t i = 0; i <= name.size(); ++i) {
    wchar_t c = i < name.size() ? name[i] : L'\\';
    if (c == L'\\' || c == L'/') {
      if (element.empty()) return false;
      if (element.find_first_not_of(L". ") == std::wstring::npos) return false;
      if (IsDeviceName(element)) return false;
      elements.push_back(element);
      element.clear();
      continue;
    }
    if (c < 0x20 || c == L':' || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*')
      return false;
    element.push_back(c);
  }
  return true;
}

}  // namespace

// The plain functions FDI calls; each finds the decompressor of its thread.
struct CabCallbacks {
  static FNALLOC(Alloc) {
    CabDecompressor* d = g_decompressors.Get();
    return d ? d->m_alloc(cb) : DefaultAlloc(cb);
  }
  static FNFREE(Free) {
    CabDecompressor* d = g_decompressors.Get();
    if (d)
      d->m_free(pv);
    else
      DefaultFree(pv);
  }
  static FNOPEN(Open) {
    CabDecompressor* d = g_decompressors.Get();
    if (!d || !pszFile) return -1;
    auto it = d->m_names.find(pszFile);
    if (it == d->m_names.end() || it->second.empty()) return -1;
    CabDecompressor::OpenOp op;
    int set;
    switch (pszFile[0]) {
      case 'c':
        op = d->m_cabOpen, set = 0;
        break;
      case 't':
        op = d->m_tmpOpen, set = 1;
        break;
      case 'f':
        op = d->m_dstOpen, set = 2;
        break;
      default:
        return -1;
    }
    int err = 0;
    INT_PTR h = op(it->second.c_str(), oflag, &err, d->m_context);
    if (h == -1) {
      d->KeepError(err);
      return -1;
    }
    auto* obj = static_cast<CabDecompressor::Handle*>(d->m_alloc(sizeof(CabDecompressor::Handle)));
    if (!obj) {
      if (set == 0) d->m_cabClose(h, &err, d->m_context);
      if (set == 1) d->m_tmpClose(h, &err, d->m_context);
      if (set == 2) d->m_dstCloseInfo(h, it->second.c_str(), nullptr, INVALID_FILE_ATTRIBUTES, &err, d->m_context);
      d->KeepError(ERROR_NOT_ENOUGH_MEMORY);
      return -1;
    }
    obj->set = set;
    obj->handle = h;
    return reinterpret_cast<INT_PTR>(obj);
  }
  static FNREAD(Read) {
    CabDecompressor* d = g_decompressors.Get();
    auto* obj = reinterpret_cast<CabDecompressor::Handle*>(hf);
    if (!d || !obj) return static_cast<UINT>(-1);
    CabDecompressor::ReadOp op = obj->set == 0 ? d->m_cabRead : obj->set == 1 ? d->m_tmpRead : d->m_dstRead;
    int err = 0;
    UINT n = op(obj->handle, pv, cb, &err, d->m_context);
    if (n == static_cast<UINT>(-1)) d->KeepError(err);
    return n;
  }
  static FNWRITE(Write) {
    CabDecompressor* d = g_decompressors.Get();
    auto* obj = reinterpret_cast<CabDecompressor::Handle*>(hf);
    if (!d || !obj || obj->set == 0) return static_cast<UINT>(-1);
    CabDecompressor::WriteOp op = obj->set == 1 ? d->m_tmpWrite : d->m_dstWrite;
    int err = 0;
    UINT n = op(obj->handle, pv, cb, &err, d->m_context);
    if (n == static_cast<UINT>(-1)) d->KeepError(err);
    return n;
  }
  static FNSEEK(Seek) {
    CabDecompressor* d = g_decompressors.Get();
    auto* obj = reinterpret_cast<CabDecompressor::Handle*>(hf);
    if (!d || !obj) return -1;
    CabDecompressor::SeekOp op = obj->set == 0 ? d->m_cabSeek : obj->set == 1 ? d->m_tmpSeek : d->m_dstSeek;
    int err = 0;
    long r = op(obj->handle, dist, seektype, &err, d->m_context);
    if (r == -1) d->KeepError(err);
    return r;
  }
  static FNCLOSE(Close) {
    CabDecompressor* d = g_decompressors.Get();
    auto* obj = reinterpret_cast<CabDecompressor::Handle*>(hf);
    if (!d || !obj || obj->set == 2) return -1;  // destination files: the notification handler closes them
    int err = 0;
    int r = (obj->set == 0 ? d->m_cabClose : d->m_tmpClose)(obj->handle, &err, d->m_context);
    if (r == -1) d->KeepError(err);
    d->m_free(obj);
    return r;
  }
};

CabDecompressor::CabDecompressor()
    : m_alloc(DefaultAlloc),
      m_free(DefaultFree),
      m_cabOpen(DefaultOpen),
      m_cabRead(DefaultRead),
      m_cabSeek(DefaultSeek),
      m_cabClose(DefaultClose),
      m_tmpOpen(DefaultOpen),
      m_tmpRead(DefaultRead),
      m_tmpWrite(DefaultWrite),
      m_tmpSeek(DefaultSeek),
      m_tmpClose(DefaultClose),
      m_tmpDelete(DefaultDelete),
      m_dstOpen(DefaultOpen),
      m_dstRead(DefaultRead),
      m_dstWrite(DefaultWrite),
      m_dstSeek(DefaultSeek),
      m_dstCloseInfo(DefaultCloseInfo) {}

CabDecompressor::~CabDecompressor() = default;

bool CabDecompressor::Create() {
  m_names.clear();
  g_decompressors.Set(this);
  // A second Create would lose the first context.
  if (m_hfdi) FDIDestroy(m_hfdi);
  m_firstError = 0;
  m_hfdi = FDICreate(CabCallbacks::Alloc, CabCallbacks::Free, CabCallbacks::Open, CabCallbacks::Read,
                     CabCallbacks::Write, CabCallbacks::Close, CabCallbacks::Seek, cpu80386, &m_erf);
  m_erf.erfType = m_firstError;
  m_fileCounter = 0;
  return m_hfdi != nullptr;
}

bool CabDecompressor::Destroy() {
  if (!m_hfdi) return false;
  // FDI frees its memory through the callbacks, which look for us here.
  g_decompressors.Set(this);
  FDIDestroy(m_hfdi);
  m_hfdi = nullptr;
  return true;
}

INT_PTR DIAMONDAPI CabDecompressor::Trampoline(FDINOTIFICATIONTYPE type, PFDINOTIFICATION notification) {
  auto* self = static_cast<CabDecompressor*>(notification->pv);
  return self->HandleNotification(type, notification);
}

bool CabDecompressor::Run(LPCWSTR cabinet, LPCWSTR folder, int mode) {
  if (!m_hfdi) return false;
  g_decompressors.Set(this);
  m_folder = folder ? folder : L"";
  // The trailing backslash, as the toolbox's AppendLastSlash adds it.
  if (!m_folder.empty() && m_folder.back() != L'\\') m_folder += L'\\';
  m_names["cab"] = cabinet ? cabinet : L"";
  m_mode = mode;
  m_firstError = 0;
  m_found = false;
  m_stopped = false;
  BOOL ok = FDICopy(m_hfdi, const_cast<char*>("cab"), const_cast<char*>(""), 0, Trampoline, nullptr, this);
  if (m_openDestination) {
    // The copy failed inside a member: close it and remove what was
    // written, so that no handle and no truncated file are left.
    Handle* obj = m_openDestination;
    m_openDestination = nullptr;
    int err = 0;
    const std::wstring& path = m_names["f0"];
    m_dstCloseInfo(obj->handle, path.c_str(), nullptr, INVALID_FILE_ATTRIBUTES, &err, m_context);
    m_tmpDelete(path.c_str(), &err, m_context);
    m_free(obj);
  }
  m_erf.erfType = m_firstError;
  return ok != FALSE;
}

bool CabDecompressor::Extract(LPCWSTR cabinet, LPCWSTR folder) { return Run(cabinet, folder, 3); }

bool CabDecompressor::Enumerate(LPCWSTR cabinet, EnumerateCallback callback, void* context) {
  if (!callback) return false;
  m_enumerate = callback;
  m_enumerateContext = context;
  bool ok = Run(cabinet, nullptr, 0);
  return ok || (m_stopped && m_firstError == 0);
}

bool CabDecompressor::ExtractFile(LPCWSTR cabinet, LPCWSTR folder, const char* name, LPCWSTR newName) {
  if (!name) return false;
  m_wantedName = MemberName(name, 0);
  m_newName = newName ? newName : L"";
  bool ok = Run(cabinet, folder, 1);
  if (ok && !m_found) {
    m_erf.erfType = ERROR_FILE_NOT_FOUND;
    return false;
  }
  return ok;
}

bool CabDecompressor::ExtractWithCallbacks(LPCWSTR cabinet, LPCWSTR folder, RenameCallback rename,
                                           void* renameContext, AfterCloseCallback afterClose,
                                           void* afterCloseContext) {
  m_rename = rename;
  m_renameContext = renameContext;
  m_afterClose = afterClose;
  m_afterCloseContext = afterCloseContext;
  return Run(cabinet, folder, 2);
}

DWORD CabDecompressor::FileAttributesFromCabinet(USHORT attribs) {
  if (attribs == 0) return FILE_ATTRIBUTE_NORMAL;
  return attribs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
}

INT_PTR CabDecompressor::OpenDestination(const std::wstring& name) {
  std::vector<std::wstring> elements;
  if (!SplitMemberName(name, elements)) {
    KeepError(ERROR_INVALID_NAME);
    return -1;
  }
  std::wstring path = m_folder;
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    path += elements[i];
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      KeepError(static_cast<int>(GetLastError()));
      return -1;
    }
    path += L'\\';
  }
  path += elements.back();
  char key[16];
  std::snprintf(key, sizeof(key), "f%d", m_fileCounter);
  m_names[key] = path;
  int err = 0;
  INT_PTR h = m_dstOpen(path.c_str(), _O_RDWR | _O_CREAT, &err, m_context);
  if (h == -1) {
    KeepError(err);
    return -1;
  }
  auto* obj = static_cast<Handle*>(m_alloc(sizeof(Handle)));
  if (!obj) {
    m_dstCloseInfo(h, path.c_str(), nullptr, INVALID_FILE_ATTRIBUTES, &err, m_context);
    KeepError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  obj->set = 2;
  obj->handle = h;
  m_openDestination = obj;
  return reinterpret_cast<INT_PTR>(obj);
}

INT_PTR CabDecompressor::CloseDestination(PFDINOTIFICATION n) {
  auto* obj = reinterpret_cast<Handle*>(n->hf);
  if (!obj) return -1;
  FILETIME time;
  bool haveTime = MemberTime(n->date, n->time, &time);
  char key[16];
  std::snprintf(key, sizeof(key), "f%d", m_fileCounter);
  const std::wstring path = m_names[key];
  int err = 0;
  int r = m_dstCloseInfo(obj->handle, path.c_str(), haveTime ? &time : nullptr, FileAttributesFromCabinet(n->attribs),
                         &err, m_context);
  if (obj == m_openDestination) m_openDestination = nullptr;
  m_free(obj);
  if (r < 0) {
    KeepError(err);
    return -1;
  }
  if (m_mode == 2 && m_afterClose) m_afterClose(path.c_str(), m_afterCloseContext);
  return 1;
}

INT_PTR CabDecompressor::HandleNotification(FDINOTIFICATIONTYPE type, PFDINOTIFICATION n) {
  if (type == fdintCLOSE_FILE_INFO) return CloseDestination(n);
  if (type != fdintCOPY_FILE) return 0;
  std::wstring name = MemberName(n->psz1, n->attribs);
  if (name.empty()) {
    KeepError(ERROR_NO_UNICODE_TRANSLATION);
    return -1;
  }
  switch (m_mode) {
    case 0: {
      FILETIME time{};
      MemberTime(n->date, n->time, &time);
      if (m_enumerate(name.c_str(), &time, FileAttributesFromCabinet(n->attribs), m_enumerateContext)) return 0;
      m_stopped = true;
      return -1;
    }
    case 1:
      if (m_found || _wcsicmp(name.c_str(), m_wantedName.c_str()) != 0) return 0;
      m_found = true;
      return OpenDestination(m_newName.empty() ? name : m_newName);
    case 2: {
      if (!m_rename) return OpenDestination(name);
      std::vector<wchar_t> buffer(MAX_PATH, L'\0');
      name.copy(buffer.data(), std::min<size_t>(name.size(), MAX_PATH - 1));
      if (!m_rename(buffer.data(), m_renameContext)) return 0;
      buffer[MAX_PATH - 1] = L'\0';
      return OpenDestination(buffer.data());
    }
    default:
      return OpenDestination(name);
  }
}

INT_PTR CMsiDecompressor::HandleNotification(FDINOTIFICATIONTYPE type, PFDINOTIFICATION notification) {
  if (type == fdintCOPY_FILE) m_context = notification->cb;
  return CabDecompressor::HandleNotification(type, notification);
}
