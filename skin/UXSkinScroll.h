// The frame that shows a window's scroll bars as skinned ones: the window
// moves into a clipping child of the frame (the "LIMIT" window) that hides
// its own bars, and two skinned bars beside it forward the user's actions to
// the window as ordinary scroll messages and follow the window's scroll
// state. The frame takes the window's place, id and border.
#pragma once

#include "UXScrollBar.h"

namespace UXStyle {

// The limit window: what the wrapped window tells its parent (notifications,
// commands, owner drawing) goes on to the window it was taken from, whose
// handlers and reflection see it as before.
class CUXScrollLimit : public CWnd {
 public:
  HWND m_reportTo = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CUXSkinScrollWnd : public CWnd {
  DECLARE_MESSAGE_MAP()
 public:
  using CWnd::Attach;
  // Wraps `window`; the skin stays the caller's. FALSE when the frame
  // cannot be made.
  BOOL Attach(CWnd* window, HBITMAP skin);
  CSkinScrollBar& HorizontalBar() { return m_hbar; }
  CSkinScrollBar& VerticalBar() { return m_vbar; }
  CWnd& LimitWindow() { return m_limit; }
  int CornerKind() const { return m_corner; }
  HWND Wrapped() const { return m_wrapped; }
  // The frame of a wrapped window, or null.
  static CUXSkinScrollWnd* FrameOf(HWND window);
  // Gives the window its place back and ends the frame (deleting it when
  // SkinWindowScrollBars made it).
  static int Unskin(HWND window);

 protected:
  friend CUXSkinScrollWnd* SkinWindowScrollBars(CWnd* window, HBITMAP skin);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnPaint();
  afx_msg LRESULT OnLayout(WPARAM, LPARAM);
  afx_msg LRESULT OnBarScroll(WPARAM, LPARAM);
  afx_msg LRESULT OnBarHScroll(WPARAM, LPARAM);
  static LRESULT CALLBACK SkinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Layout();
  void Forward(UINT message, WPARAM wParam);
  void Sync(CSkinScrollBar& bar, int which, bool redraw);

  int m_width = 17;
  CSkinScrollBar m_hbar;
  CSkinScrollBar m_vbar;
  CUXScrollLimit m_limit;
  int m_updating = 0;
  int m_corner = 0;
  HBITMAP m_skin = nullptr;
  WNDPROC m_previous = nullptr;
  HWND m_wrapped = nullptr;
  bool m_owned = false;
  bool m_popup = false;  // the wrapped window was a pop-up (the frame is one)
};

// Wraps `window` in a frame made on the heap; the frame goes with the window.
CUXSkinScrollWnd* SkinWindowScrollBars(CWnd* window, HBITMAP skin);
// 1 when the window had no frame.
int UnskinWindowScrollBars(CWnd* window);

}  // namespace UXStyle
