// The application and its threads: a CWinThread runs a message loop that
// offers each message to PreTranslateMessage (the windows from the message's
// own up to its top-level window, then the thread) before it is dispatched,
// and idles between messages. The one CWinApp of a program is made as a
// global object; AfxWinMain runs it: InitInstance, then the loop (Run) when
// InitInstance answers TRUE, and ExitInstance, whose result is the exit code.
#pragma once

#include "akwnd.h"

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread();
  ~CWinThread() override;

  virtual BOOL InitInstance() { return FALSE; }
  // The exit code: the code of the WM_QUIT that ended the loop.
  virtual int ExitInstance() { return static_cast<int>(m_msgCur.wParam); }
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Work between messages; TRUE to be called again before waiting.
  virtual BOOL OnIdle(LONG lCount);
  // Takes and dispatches one message; FALSE on WM_QUIT.
  virtual BOOL PumpMessage();
  CWnd* GetMainWnd() const { return m_pMainWnd; }
  // The thread of one made by AfxBeginThread (akthread.h); for the others
  // these fail.
  DWORD ResumeThread();
  BOOL SetThreadPriority(int nPriority);
  // Deletes the object when its thread ends (m_bAutoDelete).
  virtual void Delete();

  CWnd* m_pMainWnd = nullptr;
  DWORD m_nThreadID;
  MSG m_msgCur{};
  // Set by AfxBeginThread; closed with the object.
  HANDLE m_hThread = nullptr;
  // Whether the object goes with its thread's end; a caller that waits for
  // the thread and reads its exit code clears it and deletes the object itself.
  BOOL m_bAutoDelete = TRUE;
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(LPCWSTR lpszAppName = nullptr);
  ~CWinApp() override;

  HCURSOR LoadStandardCursor(LPCWSTR lpszCursorName) const { return ::LoadCursorW(nullptr, lpszCursorName); }
  HCURSOR LoadCursor(UINT nID) const { return ::LoadCursorW(m_hInstance, MAKEINTRESOURCEW(nID)); }
  HICON LoadIcon(UINT nID) const { return ::LoadIconW(m_hInstance, MAKEINTRESOURCEW(nID)); }
  HICON LoadStandardIcon(LPCWSTR lpszIconName) const { return ::LoadIconW(nullptr, lpszIconName); }

  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  LPCWSTR m_pszAppName = nullptr;
  LPCWSTR m_pszExeName = nullptr;

 private:
  CString m_appName;
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Where dialog templates, strings and pictures are looked for.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
// The thread's message filter: its CWinThread's PreTranslateMessage, or the
// walk over the message's windows on a thread without one.
BOOL AfxPreTranslateMessage(MSG* pMsg);
// Runs the program's CWinApp; its result is the program's exit code.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = UINT(-1));
