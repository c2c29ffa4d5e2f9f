/*
 * Starts the program and keeps its messages moving. A CWinApp enters itself in g_app as it is
 * constructed, so it must exist before AfxWinMain runs; without one AfxWinMain returns -1.
 * AfxWinMain ties that object to the calling thread and lets InitInstance choose between Run and
 * ExitInstance. Run alternates OnIdle with PumpMessage, which offers a message to
 * PreTranslateMessage and dispatches it only if nobody took it. g_app and g_resources are
 * process-wide, while ak_detail::State() holds the running thread's CWinThread.
 */
#include "akapp.h"

#include "akstate.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
CWinApp* g_app = nullptr;
HINSTANCE g_resources = nullptr;
}  // namespace

CWinThread::CWinThread() : m_nThreadID(GetCurrentThreadId()) { ak_detail::State().thread = this; }

CWinThread::~CWinThread() {
  if (m_hThread) ::CloseHandle(m_hThread);
  // A global CWinApp is destroyed during program exit, so the state is asked whether it still
  // exists before it is touched.
  if (!ak_detail::StateAlive()) return;
  auto& state = ak_detail::State();
  if (state.thread == this) state.thread = nullptr;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  if (!pMsg->hwnd) {
    // A thread message: the thread's own map takes it.
    const AkMsg m{pMsg->message, pMsg->wParam, pMsg->lParam, 0, 0};
    return DispatchMapped(m, nullptr);
  }
  if (CWnd::WalkPreTranslateTree(nullptr, pMsg)) return TRUE;
  // A message to another top-level window of the thread (a modeless dialog
  // beside the main window) reaches the main window's filter too.
  HWND main = CWnd::HwndOf(m_pMainWnd);
  // The walk above has already covered the message's own top-level window; comparing roots keeps
  // the main window from being offered the same message twice.
  if (main && ::GetAncestor(pMsg->hwnd, GA_ROOT) != main) {
    if (CWnd* w = CWnd::FromHandlePermanent(main); w && w->PreTranslateMessage(pMsg)) return TRUE;
  }
  return FALSE;
}

BOOL CWinThread::OnIdle(LONG) {
  AfxDeleteTempObjects();
  return FALSE;
}

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

int CWinThread::Run() {
  LONG idle = 0;
  for (;;) {
    MSG peek;
    // Peeking leaves the message queued for PumpMessage. While the queue is empty OnIdle gets 0,
    // 1, 2 and so on, until it answers FALSE and the thread waits.
    while (!::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idle++)) {
        ::WaitMessage();
        break;
      }
    }
    idle = 0;
    if (!PumpMessage()) return ExitInstance();
  }
}

BOOL AfxPreTranslateMessage(MSG* pMsg) {
  if (CWinThread* t = ak_detail::State().thread) return t->PreTranslateMessage(pMsg);
  return CWnd::WalkPreTranslateTree(nullptr, pMsg);
}

CWinApp::CWinApp(LPCWSTR lpszAppName) {
  if (lpszAppName) m_appName = lpszAppName;
  // Points into m_appName's buffer, so it is valid only while that string is left unchanged.
  m_pszAppName = m_appName.IsEmpty() ? nullptr : m_appName.GetString();
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWinThread* AfxGetThread() { return ak_detail::State().thread; }

CWnd* AfxGetMainWnd() {
  CWinThread* t = AfxGetThread();
  if (!t) t = g_app;
  return t ? t->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() { return g_app && g_app->m_hInstance ? g_app->m_hInstance : GetModuleHandleW(nullptr); }
HINSTANCE AfxGetResourceHandle() { return g_resources ? g_resources : AfxGetInstanceHandle(); }
void AfxSetResourceHandle(HINSTANCE hInstResource) { g_resources = hInstResource; }

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow) {
  CWinApp* app = g_app;
  if (!app) return -1;
  app->m_hInstance = hInstance ? hInstance : GetModuleHandleW(nullptr);
  app->m_lpCmdLine = lpCmdLine;
  app->m_nCmdShow = nCmdShow;
  // The application runs on the thread that calls this, whichever made it.
  ak_detail::State().thread = app;
  app->m_nThreadID = GetCurrentThreadId();
  int code = 0;
  try {
    code = app->InitInstance() ? app->Run() : app->ExitInstance();
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
    code = -1;
  }
  AfxDeleteTempObjects();
  return code;
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT) {
  CWnd* main = AfxGetMainWnd();
  HWND owner = CWnd::HwndOf(main);
  // A hidden main window is passed over as owner; the thread's active window takes its place.
  if (owner && !::IsWindowVisible(owner)) owner = nullptr;
  const LPCWSTR caption = g_app && g_app->m_pszAppName ? g_app->m_pszAppName : nullptr;
  return ::MessageBoxW(owner ? owner : ::GetActiveWindow(), lpszText, caption, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  text.LoadString(AfxGetResourceHandle(), nIDPrompt);
  return AfxMessageBox(text, nType, nIDHelp);
}
