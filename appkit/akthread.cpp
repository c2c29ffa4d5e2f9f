/*
 * Starts framework threads and passes a DLL's loading and unloading on to its application object.
 * AfxBeginThread makes the CWinThread object on the calling thread; RunThread then enters it in
 * the new thread's own state, runs it and, with m_bAutoDelete set, deletes it.
 */
#include "akthread.h"

#include "akstate.h"

namespace {

DWORD WINAPI RunThread(LPVOID parameter) {
  auto* thread = static_cast<CWinThread*>(parameter);
  ak_detail::State().thread = thread;
  // Stays the exit code when an exception ends the run.
  int code = -1;
  try {
    code = thread->InitInstance() ? thread->Run() : thread->ExitInstance();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  // Temporary wrappers are kept per thread, so they are released here, before it ends.
  AfxDeleteTempObjects();
  ak_detail::State().thread = nullptr;
  if (thread->m_bAutoDelete) thread->Delete();
  return static_cast<DWORD>(code);
}

}  // namespace

DWORD CWinThread::ResumeThread() { return m_hThread ? ::ResumeThread(m_hThread) : static_cast<DWORD>(-1); }
BOOL CWinThread::SetThreadPriority(int nPriority) { return m_hThread && ::SetThreadPriority(m_hThread, nPriority); }
void CWinThread::Delete() { delete this; }

CWinThread* AfxBeginThread(const CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  if (!pThreadClass || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
  // The object's constructor takes the calling thread for its own; the
  // caller keeps the thread object it had.
  auto& state = ak_detail::State();
  CWinThread* previous = state.thread;
  auto* thread = static_cast<CWinThread*>(pThreadClass->CreateObject());
  state.thread = previous;
  if (!thread) return nullptr;
  DWORD id = 0;
  // Suspended, so the id and priority are set before RunThread can run and perhaps delete the
  // object.
  thread->m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, &RunThread, thread, CREATE_SUSPENDED, &id);
  if (!thread->m_hThread) {
    delete thread;
    return nullptr;
  }
  thread->m_nThreadID = id;
  ::SetThreadPriority(thread->m_hThread, nPriority);
  if (!(dwCreateFlags & CREATE_SUSPENDED)) ::ResumeThread(thread->m_hThread);
  return thread;
}

BOOL AfxDllMain(HINSTANCE hInstance, DWORD dwReason) {
  CWinApp* app = AfxGetApp();
  if (!app) return TRUE;
  if (dwReason == DLL_PROCESS_ATTACH) {
    app->m_hInstance = hInstance;
    auto& state = ak_detail::State();
    // The loading thread is the host's, so the DLL's application must not stay entered as its
    // thread object.
    if (state.thread == app) state.thread = nullptr;
    try {
      return app->InitInstance();
    } catch (CException* e) {
      e->Delete();
      return FALSE;
    }
  }
  if (dwReason == DLL_PROCESS_DETACH) {
    try {
      app->ExitInstance();
    } catch (CException* e) {
      e->Delete();
    }
  }
  return TRUE;
}
