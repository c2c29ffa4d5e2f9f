// The library's radio button and check box: owner-drawn, a drawn circle
// (or one of eight state pictures) beside the text, a hover look, and the
// group kept by the radio button itself.
#pragma once

#include <array>

#include "akctrl.h"
#include "UXState.h"

namespace UXStyle {

class CUXRadioButton : public CButton {
  DECLARE_DYNAMIC(CUXRadioButton)
  DECLARE_MESSAGE_MAP()
 public:
  // Whether the state pictures are drawn (all of them were found).
  BOOL UsesImages() const { return m_useImages; }
  CUXRadioButton();
  ~CUXRadioButton() override;

  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;
  virtual void PaintCaption(CDC* dc, const RECT& item);
  virtual void PaintBitmap(CDC* dc, const RECT& item);
  virtual void PaintBorder(CDC*, const RECT&) {}
  virtual void PaintBackground(CDC*, const RECT&) {}
  virtual void LoadStateBitmaps(bool use);

  int SetStateBitmap(int index, HBITMAP bitmap);
  void SetImageWidth(int width) { m_imageWidth = width; }
  void SetCheck(int state) { m_check = state; }
  int GetCheck() const { return m_check; }
  int SetColor(BYTE index, COLORREF colour, bool redraw);
  COLORREF Color(int index) const { return m_colours[static_cast<size_t>(index)]; }
  void SetFontSize(int points, bool redraw);
  // Fits the window to its text: the picture's width, half the gap, the
  // widest line; as many lines high as it has, and 2 pixels more.
  void FitToText();
  BOOL IsMouseOver() const { return m_mouseOver; }
  // The dark style of the blue questions: white state colours on 0xC38500
  // (and the pictures of that style when pictures are drawn); off, white
  // with grey states.
  void SetBlueTheme(BOOL on);
  BOOL BlueTheme() const { return m_blueTheme; }

 protected:
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg BOOL OnClicked();
  afx_msg UINT OnGetDlgCode();
  afx_msg HBRUSH CtlColor(CDC* dc, UINT nCtlColor);
  afx_msg LRESULT OnMouseLeaveMsg(WPARAM, LPARAM);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  // Turns this button on and the other radio controls of its group off.
  void SelectInGroup();
  void ApplyTheme();
  void FreeImages();

  struct Image {
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
    HBITMAP mask = nullptr;
  };
  int m_imageWidth = 30;
  int m_gap = 22;
  BOOL m_fillBackground = TRUE;
  BOOL m_on = FALSE;
  BOOL m_disabled = FALSE;
  BOOL m_mouseOver = FALSE;
  BOOL m_focused = FALSE;
  BOOL m_radioCode = TRUE;
  BOOL m_trackInactive = FALSE;
  int m_check = 0;
  BOOL m_useImages = FALSE;
  std::array<Image, 8> m_images{};
  int m_marginX = 0, m_marginY = 0;
  std::array<COLORREF, 6> m_colours{};
  BYTE m_showMnemonics = 0;
  LOGFONTW m_logFont{};
  CUXFont m_font;
  BOOL m_blueTheme = FALSE;
};

class CUXCheckBox : public CUXRadioButton {
  DECLARE_MESSAGE_MAP()
 public:
  void PreSubclassWindow() override;
  void LoadStateBitmaps(bool use) override;

 protected:
  afx_msg BOOL OnClicked();
  afx_msg void OnSetFocus(CWnd* pOldWnd);
};

}  // namespace UXStyle
