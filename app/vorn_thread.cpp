#include "app/vorn_thread.h"

#include "app/seh.h"
#include "toolbox/system_errors.h"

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
