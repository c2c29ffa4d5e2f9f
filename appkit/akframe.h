// A minimal frame window: a top-level window made by Create with the
// frame's default place and style, shown by ActivateFrame, and gone with its
// object (frames live on the heap: PostNcDestroy deletes them). Closing it
// destroys it; a thread's main window ends the thread's message loop then.
#pragma once

#include "akwnd.h"

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
  DECLARE_MESSAGE_MAP()
 public:
  // Where Windows chooses (CW_USEDEFAULT) for the rectangle.
  static const CRect rectDefault;

  BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCWSTR lpszMenuName = nullptr,
              DWORD dwExStyle = 0, void* pContext = nullptr);
  // Shows the frame (-1: as it is, restored when minimised) and brings a
  // visible one to the top.
  virtual void ActivateFrame(int nCmdShow = -1);
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  void PostNcDestroy() override { delete this; }

 protected:
  afx_msg void OnClose();
};
