// Run-time binding of optional system functions: a library loaded on first
// use and one function of it looked up on first use and then cached.
#pragma once

#include <atomic>
#include <cstdint>

#include "toolbox/critical_section.h"
#include "windows.h"

namespace OstraToolbox {

class DynamicLib {
 public:
  explicit DynamicLib(const wchar_t* fileName = nullptr);
  ~DynamicLib();
  DynamicLib(const DynamicLib&) = delete;
  DynamicLib& operator=(const DynamicLib&) = delete;

  // Loads the library (once); raises -12 when it cannot be loaded.
  virtual HMODULE Load(const wchar_t* folder = nullptr);
  virtual HMODULE GetModule() const;
  virtual void SetModule(HMODULE module);

  const wchar_t* GetName() const { return m_name; }

 protected:
  wchar_t m_name[MAX_PATH];
  std::atomic<HMODULE> m_module{nullptr};
};

// The address of a function looked up and found missing.
inline constexpr uintptr_t kMissingFunction = ~uintptr_t(0);

// Looks `name` up in `library`; the missing mark when it lacks it (a debug-log
// line, or with `required` a raised -12).
uintptr_t GetDynamicProcAddress(DynamicLib& library, const char* name, bool required);

// The part of a binding that does not depend on its result type.
class DynamicFuncBase {
 public:
  DynamicFuncBase(DynamicLib* library, const char* name);
  virtual ~DynamicFuncBase() = default;
  DynamicFuncBase(const DynamicFuncBase&) = delete;
  DynamicFuncBase& operator=(const DynamicFuncBase&) = delete;

  // True when the function exists; a missing one is logged once.
  virtual bool IsAvailable();
  // The address; a missing function raises -12.
  virtual uintptr_t Get();

  const char* GetName() const { return m_name; }

 protected:
  void SetName(const char* name);

  DynamicLib* m_library;
  char m_name[MAX_PATH];
  std::atomic<uintptr_t> m_address{0};
  CriticalSection m_lock;
};

template <typename T>
class DynamicFunc : public DynamicFuncBase {
 public:
  DynamicFunc(DynamicLib* library, const char* name) : DynamicFuncBase(library, name) {}

  // Calls the bound function with the caller's arguments unchanged.
  template <typename... Args>
  T operator()(Args... args) {
    using Fn = T(WINAPI*)(Args...);
    return reinterpret_cast<Fn>(Get())(args...);
  }

  // The bound address as a typed function pointer.
  template <typename Fn>
  Fn As() {
    return reinterpret_cast<Fn>(Get());
  }
};

// A system function with an ANSI and a Unicode form: binds the W form.
template <typename T>
class DynamicSdkFunc : public DynamicFunc<T> {
 public:
  DynamicSdkFunc(DynamicLib* library, const char* name) : DynamicFunc<T>(library, nullptr) {
    char local[MAX_PATH];
    size_t n = 0;
    for (; name && name[n] && n + 2 < sizeof local; ++n) local[n] = name[n];
    local[n] = 'W';
    local[n + 1] = '\0';
    this->SetName(local);
  }
};

// The process-wide bindings.
namespace Bindings {
extern DynamicLib kernel32;
extern DynamicLib shlwapi;
extern DynamicLib psapi;
extern DynamicFunc<int> EnumProcessModules;
extern DynamicFunc<int> SetDefaultDllDirectories;
extern DynamicSdkFunc<int> CopyFileEx;
extern DynamicSdkFunc<int> MoveFileWithProgress;
extern DynamicSdkFunc<wchar_t*> PathAddBackslash;
extern DynamicSdkFunc<int> GetVolumePathName;
extern DynamicSdkFunc<int> PathIsRelative;
extern DynamicSdkFunc<wchar_t*> PathRemoveBackslash;
extern DynamicSdkFunc<long> UrlEscape;
extern DynamicSdkFunc<int> PathIsUNC;
extern DynamicSdkFunc<int> GetModuleHandleEx;
extern DynamicSdkFunc<unsigned int> PathGetCharType;
extern DynamicLib version;
extern DynamicSdkFunc<unsigned long> GetFileVersionInfoSize;
extern DynamicSdkFunc<int> GetFileVersionInfo;
extern DynamicSdkFunc<int> VerQueryValue;
}  // namespace Bindings

// Restricts the DLL search path; the first act of a program on the toolbox.
bool LockDownDefaultDllDirectories();

// Path primitives over the shlwapi bindings, with built-in fallbacks.
void PathAddBackslashInPlace(wchar_t* path);
bool IsUncPath(const wchar_t* path);
UINT GetPathCharType(const wchar_t* path);

}  // namespace OstraToolbox
