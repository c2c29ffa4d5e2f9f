// User-interface threads made by their run-time class, and the application
// object of a module (a DLL with its own resources).
//
// AfxBeginThread(RUNTIME_CLASS(CMyThread)) makes the thread's CWinThread
// object on the calling thread, then a thread that runs it: InitInstance,
// the message loop when that answers TRUE, ExitInstance, whose result is the
// thread's exit code. With CREATE_SUSPENDED the caller may set the object up
// before ResumeThread. The object goes with its thread unless m_bAutoDelete
// is cleared; then the caller waits on m_hThread and deletes it.
#pragma once

#include "akapp.h"

CWinThread* AfxBeginThread(const CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// A module's own CWinApp (one global object in the module, as a program
// has): its DllMain calls this on DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH.
// The module's handle becomes the application's instance, so
// AfxGetInstanceHandle and AfxGetResourceHandle of the module's code give the
// module's own resources; InitInstance runs at attach (FALSE refuses the
// load) and ExitInstance at detach. The loading thread does not become the
// application's thread.
BOOL AfxDllMain(HINSTANCE hInstance, DWORD dwReason);
