// The library's single-line text box: a two-pixel frame whose colour tells
// the state (normal, hover, focus, disabled), its own colours and face, and
// an optional clear button at its right end.
#pragma once

#include "UXButton.h"

namespace UXStyle {

inline constexpr UINT kClearButtonId = 1024;

class CUXEditBox : public CEdit {
  DECLARE_MESSAGE_MAP()
 public:
  CUXEditBox();
  void PreSubclassWindow() override;

  void SetTextColor(COLORREF colour, bool alsoConfigured);
  void SetBkColor(COLORREF colour, bool alsoConfigured);
  void SetFontName(LPCWSTR face, BYTE charSet);
  // Keeps the right 24 pixels for the clear button.
  void ReserveButtonArea();
  // The frame's colours and the clear button's visibility for the state now.
  void DrawFrame();
  COLORREF FrameColour() const { return m_frame; }
  COLORREF CurrentBackground() const { return m_bk; }
  COLORREF CurrentText() const { return m_text; }
  CUXButtonHelper& ClearButton() { return m_clear; }
  // The caret picture blinks while the button area is on and the box has
  // the focus; its place in client coordinates while it is shown.
  bool CaretShown() const { return m_caretShown; }
  CRect CaretRect() const;

 protected:
  afx_msg BOOL OnKillFocusReflect();
  afx_msg BOOL OnSetFocusReflect();
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg LRESULT OnHover(WPARAM, LPARAM);
  afx_msg LRESULT OnLeave(WPARAM, LPARAM);
  afx_msg HBRUSH CtlColor(CDC* dc, UINT nCtlColor);
  afx_msg BOOL OnChangeReflect();
  afx_msg void OnClear();
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void ApplyFont();
  void MakeClearButton();
  void ShowClearButton();
  void RebuildBrush();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnPaint();
  void StartCaret();
  void StopCaret();
  void DrawCaret();

  int m_fontSize = 14;
  COLORREF m_text = RGB(0, 0, 0);
  COLORREF m_bk = RGB(255, 255, 255);
  COLORREF m_configuredBk = RGB(255, 255, 255);
  COLORREF m_configuredText = RGB(0, 0, 0);
  BOOL m_italic = FALSE, m_bold = FALSE, m_underline = FALSE;
  BOOL m_focus = FALSE;
  BOOL m_mouseOver = FALSE;
  CUXButtonHelper m_clear;
  CString m_face;
  BYTE m_charSet = 1;
  CBrush m_brush;
  BOOL m_buttonArea = FALSE;
  LOGFONTW m_logFont{};
  CUXFont m_font;
  COLORREF m_frame = RGB(186, 186, 186);
  CBitmap m_caret;  // picture 2025: the caret's shape while the button area is on
  bool m_caretRunning = false;
  bool m_clearing = false;        // the clear button empties the box
  bool m_clearNotified = false;  // and the edit told of that change
  bool m_caretShown = false;
};

}  // namespace UXStyle
