// The catch layer of every thread of the program (TVornThread, over the
// class library's application and thread classes) and the worker thread
// that runs a plain function in it.
#pragma once

#include "afx/afxwin.h"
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

using WorkerFunction = DWORD(WINAPI*)(void* context);

class CVornWorkerThread : public TVornThread<CWinThread> {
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

// Starts `function(context)` on an auto-deleting worker with the caller's
// thread locale; resumed at once unless the flags hold CREATE_SUSPENDED (a
// caller that keeps the object switches auto-delete off before it resumes
// the thread). Throws WindowsError when the thread can't be created.
CVornWorkerThread* StartWorkerThread(WorkerFunction function, void* context, int priority, UINT stackSize, DWORD flags,
                                     LPSECURITY_ATTRIBUTES security);
