#include "app/vorn_thread.h"

#include "app/seh.h"
#include "toolbox/system_errors.h"

CWorkerThreadBase::~CWorkerThreadBase() {
  if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWorkerThreadBase::CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
  m_hThread = ::CreateThread(security, stackSize, &ThreadMain, this, flags, &m_nThreadID);
  return m_hThread != nullptr;
}

DWORD WINAPI CWorkerThreadBase::ThreadMain(void* self) {
  auto* thread = static_cast<CWorkerThreadBase*>(self);
  const int code = thread->InitInstance() ? thread->Run() : thread->ExitInstance();
  if (thread->m_bAutoDelete) delete thread;
  return static_cast<DWORD>(code);
}

BOOL CVornWorkerThread::DoInitInstance() {
  _set_se_translator(&SEH_Exception::Translator);
  SetThreadLocale(m_locale);
  m_exitCode = static_cast<int>(m_function(m_context));
  return FALSE;
}

CVornWorkerThread* StartWorkerThread(WorkerFunction function, void* context, int priority, UINT stackSize, DWORD flags,
                                     LPSECURITY_ATTRIBUTES security) {
  auto* thread = new CVornWorkerThread(function, context);
  thread->m_bAutoDelete = TRUE;
  thread->SetStarterLocale(GetThreadLocale());
  if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, security)) {
    const DWORD error = GetLastError();
    delete thread;
    throw WindowsError(error, L"StartWorkerThread");
  }
  thread->SetThreadPriority(priority);
  if (!(flags & CREATE_SUSPENDED)) thread->ResumeThread();
  return thread;
}
