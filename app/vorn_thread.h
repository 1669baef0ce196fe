// The catch layer of every thread of the program (TVornThread, over the
// class library's application and thread classes) and the worker thread
// that runs a plain function in it.
#pragma once

#include "app/catch_layer.h"
#include "windows.h"

template <typename Base>
class TVornThread : public Base {
 public:
  using Base::Base;

  virtual BOOL DoInitInstance() { return TRUE; }
  virtual int DoRun() { return Base::Run(); }
  virtual int DoExitInstance() { return m_exitCode; }

  BOOL InitInstance() override {
    return RunThreadStart([this] { return DoInitInstance(); }, m_exitCode, UnknownExceptionExitCode());
  }
  int Run() override {
    int result = -1;
    try {
      result = DoRun();
    } catch (...) {
      result = -1;
    }
    m_exitCode = result;
    return result;
  }
  int ExitInstance() override { return DoExitInstance(); }

  void SetExitCode(int code) { m_exitCode = code; }
  int GetExitCode() const { return m_exitCode; }

 protected:
  // The exit code of an exception of no known kind: the one stored before.
  virtual int UnknownExceptionExitCode() const { return m_exitCode; }

  int m_exitCode = 0;
};

// The thread shape the worker needs of the class library: created suspended
// or not, auto-deleting, InitInstance, then ExitInstance when it returns
// FALSE (Run otherwise), the result as the thread's exit code.
class CWorkerThreadBase {
 public:
  CWorkerThreadBase() = default;
  virtual ~CWorkerThreadBase();
  CWorkerThreadBase(const CWorkerThreadBase&) = delete;
  CWorkerThreadBase& operator=(const CWorkerThreadBase&) = delete;

  BOOL CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES security);
  BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }

  virtual BOOL InitInstance() = 0;
  virtual int Run() { return 0; }
  virtual int ExitInstance() { return 0; }

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;

 private:
  static DWORD WINAPI ThreadMain(void* self);
};

using WorkerFunction = DWORD(WINAPI*)(void* context);

class CVornWorkerThread : public TVornThread<CWorkerThreadBase> {
 public:
  CVornWorkerThread(WorkerFunction function, void* context) : m_function(function), m_context(context) {}
  BOOL DoInitInstance() override;
  void SetStarterLocale(LCID locale) { m_locale = locale; }

 protected:
  // An exception of no known kind ends a worker with -1, never with 0: its
  // starter must not take the work for done.
  int UnknownExceptionExitCode() const override { return -1; }

 private:
  WorkerFunction m_function;
  void* m_context;
  LCID m_locale = 0;
};

// Starts `function(context)` on a worker with the caller's thread locale;
// resumed at once unless the flags hold CREATE_SUSPENDED. Throws WindowsError
// when the thread can't be created.
CVornWorkerThread* StartWorkerThread(WorkerFunction function, void* context, int priority, UINT stackSize, DWORD flags,
                                     LPSECURITY_ATTRIBUTES security);
