/*
 * Creates, shows and closes a frame window: Create loads the menu and calls CreateEx,
 * PreCreateWindow supplies a window class when none is named, and OnClose destroys the window,
 * after which PostNcDestroy deletes the object.
 */
#include "akframe.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BOOL CFrameWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, LPCWSTR lpszMenuName, DWORD dwExStyle, void*) {
  HMENU menu = lpszMenuName ? ::LoadMenuW(AfxGetResourceHandle(), lpszMenuName) : nullptr;
  // With rectDefault the width would be 0 - CW_USEDEFAULT, which overflows an int, so the marker
  // itself is passed as the size.
  const bool byDefault = rect.left == CW_USEDEFAULT;
  const BOOL made =
      CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
               byDefault ? CW_USEDEFAULT : rect.right - rect.left, byDefault ? CW_USEDEFAULT : rect.bottom - rect.top,
               HwndOf(pParentWnd), menu, nullptr);
  // A window destroys its own menu; when none was made, the loaded menu is freed here.
  if (!made && menu) ::DestroyMenu(menu);
  return made;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!cs.lpszClass)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                       reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
  return TRUE;
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
  if (nCmdShow == -1) nCmdShow = ::IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW;
  ::ShowWindow(m_hWnd, nCmdShow);
  // A frame that nCmdShow has just hidden keeps its place in the window order.
  if (::IsWindowVisible(m_hWnd)) ::BringWindowToTop(m_hWnd);
}

void CFrameWnd::OnClose() { DestroyWindow(); }
