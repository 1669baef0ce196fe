// Late binding in the shape of the linker's delay-load helper: a library and
// one function of it are bound on the first call, and a failure raises the
// delay-load exception codes (0xC06D007E: no library, 0xC06D007F: no such
// function) with the binding's record as the first parameter, so that the
// thread's translator turns it into a DelayLoadException.
#pragma once

#include "windows.h"

inline constexpr DWORD kDelayLoadModuleNotFound = 0xC06D007E;
inline constexpr DWORD kDelayLoadProcNotFound = 0xC06D007F;

struct DelayLoadProc {
  BOOL fImportByName;
  union {
    LPCSTR szProcName;
    DWORD dwOrdinal;
  };
};

struct DelayLoadInfo {
  DWORD cb;
  LPCSTR szDll;
  DelayLoadProc dlp;
  HMODULE hmodCur;
  FARPROC pfnCur;
  DWORD dwLastError;
};

// One late-bound function: `library` and `name` (or an ordinal) live as long
// as the binding.
class CDelayLoadedProc {
 public:
  CDelayLoadedProc(const char* library, const char* name);
  CDelayLoadedProc(const char* library, DWORD ordinal);
  // The address; raises 0xC06D007E or 0xC06D007F when the binding fails.
  FARPROC Get();

  template <typename Fn>
  Fn As() {
    return reinterpret_cast<Fn>(Get());
  }

 private:
  DelayLoadInfo m_info{};
};
