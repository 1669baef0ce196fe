/*
 * Binds one library function at first use and keeps its module and address in a DelayLoadInfo
 * record. The constructors only note what to look for; Get loads the library, looks the function
 * up and raises the exception on failure, and As casts its result.
 */
#include "app/delay_load.h"

#include "win/seh.h"

CDelayLoadedProc::CDelayLoadedProc(const char* library, const char* name) {
  m_info.cb = sizeof m_info;
  m_info.szDll = library;
  m_info.dlp.fImportByName = TRUE;
  m_info.dlp.szProcName = name;
}

CDelayLoadedProc::CDelayLoadedProc(const char* library, DWORD ordinal) {
  m_info.cb = sizeof m_info;
  m_info.szDll = library;
  m_info.dlp.fImportByName = FALSE;
  m_info.dlp.dwOrdinal = ordinal;
}

FARPROC CDelayLoadedProc::Get() {
  // Only success is kept: after a failed lookup the next call tries again, with the module still
  // loaded.
  if (m_info.pfnCur) return m_info.pfnCur;
  if (!m_info.hmodCur) m_info.hmodCur = LoadLibraryA(m_info.szDll);
  if (!m_info.hmodCur) {
    m_info.dwLastError = GetLastError();
    const ULONG_PTR record = reinterpret_cast<ULONG_PTR>(&m_info);
    // Flags of 0 let a handler resume execution here, and Get then returns null.
    RaiseException(kDelayLoadModuleNotFound, 0, 1, &record);
    return nullptr;
  }
  // GetProcAddress takes an ordinal as a pointer whose value is the number.
  const char* proc = m_info.dlp.fImportByName
                         ? m_info.dlp.szProcName
                         : reinterpret_cast<const char*>(static_cast<uintptr_t>(m_info.dlp.dwOrdinal));
  m_info.pfnCur = GetProcAddress(m_info.hmodCur, proc);
  if (!m_info.pfnCur) {
    m_info.dwLastError = GetLastError();
    const ULONG_PTR record = reinterpret_cast<ULONG_PTR>(&m_info);
    RaiseException(kDelayLoadProcNotFound, 0, 1, &record);
  }
  return m_info.pfnCur;
}
