// The base of every skinned dialog: a frameless 1024 x 600 window with a
// flat background, a blue bar along the bottom, owner-drawn caption buttons
// (close, minimise, maximise when the template asks), optional dragging by
// the client area, a dimming overlay for message boxes, and "&" underlines
// that show once Alt has been pressed.
#pragma once

#include "akdialog.h"
#include "UXButton.h"
#include "UXStatic.h"

namespace UXStyle {

// The caption buttons' child ids and the 16-bit command ids they send.
inline constexpr UINT kCloseButtonId = 100001;
inline constexpr UINT kMinimizeButtonId = 100002;
inline constexpr UINT kMaximizeButtonId = 100003;
inline constexpr UINT kOverlayId = 6000;
// Posted to a dialog when its overlay is shown (wParam 1) or hidden (0).
inline constexpr UINT kOverlayChanged = WM_USER + 302;

class CUXDialog : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CUXDialog();
  CUXDialog(UINT nIDTemplate, CWnd* pParentWnd);
  ~CUXDialog() override;

  void PreSubclassWindow() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnInitDialog() override;

  int SetDraggable(int on);
  int SetBkColor(COLORREF colour);
  COLORREF GetBkColor() const { return m_bkColor; }
  void ShowTransparency(int show);
  CWnd* GetMinimizeButton() const { return GetDlgItem(static_cast<int>(kMinimizeButtonId)); }
  BOOL ShowsAccelerators() const { return m_showAccelerators; }
  CUXStaticTransparency& Overlay() { return m_overlay; }
  int OverlayShown() const { return m_overlayShown; }
  // What the message box sets when it dims this dialog.
  void SetOverlayShown(int shown) { m_overlayShown = shown; }

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnCloseButton();
  afx_msg void OnMinimizeButton();
  afx_msg void OnMaximizeButton();
  afx_msg void OnActivate(UINT nState, CWnd* pOther, BOOL bMinimized);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnSetFocus(CWnd* pOldWnd);

  BOOL m_showAccelerators = FALSE;
  BOOL m_draggable = FALSE;
  COLORREF m_bkColor = RGB(255, 255, 255);
  BOOL m_maximised = FALSE;
  BOOL m_closeButtonWanted = TRUE;
  int m_overlayShown = 0;
  CUXButton* m_closeButton = nullptr;
  CUXButtonHelper* m_maximizeButton = nullptr;
  CUXButton* m_minimizeButton = nullptr;
  CUXStaticTransparency m_overlay;
  BOOL m_bottomBarOff = FALSE;
  CRect m_windowRect;
};

}  // namespace UXStyle
