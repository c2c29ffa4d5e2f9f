// The library's flat push buttons: CUXButton paints a filled rectangle in
// the colours of its scheme for each state (normal, hover, pressed, disabled,
// focus), follows the mouse and clicks on Enter; CUXButtonHelper is one of
// three state pictures on white (the maximise caption button, the edit box's
// clear button).
#pragma once

#include <array>

#include "akctrl.h"
#include "UXState.h"

namespace UXStyle {

class CUXDialog;

// Bitmap helpers the buttons, radio buttons and check boxes share.
// A 1-bit mask of the pixels of `transparent`, which become black in the image.
HBITMAP UXMakeMaskBitmap(HBITMAP image, int width, int height, COLORREF transparent);
HBITMAP UXMakeGreyBitmap(HBITMAP image, int width, int height);
HBITMAP UXMakeDarkerBitmap(HBITMAP image, int width, int height);
COLORREF UXDarkenColor(COLORREF c, double f);

class CUXButton : public CButton {
  DECLARE_MESSAGE_MAP()
 public:
  CUXButton();
  ~CUXButton() override;

  void PreSubclassWindow() override;
  // Destroys the window and the object: only for buttons made with new.
  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  virtual void PaintIcon(CDC* dc, BOOL hasCaption, RECT* item, RECT* caption, BOOL hover, BOOL disabled);
  virtual void PaintBitmap(CDC* dc, BOOL hasCaption, RECT* item, RECT* caption, BOOL hover, BOOL disabled);
  virtual void PaintCaption(CDC* dc, LPCWSTR text, RECT* item, RECT* caption, BOOL hover, BOOL disabled);
  virtual int PaintBackground(CDC* dc, RECT* item);
  virtual int PaintBorder(CDC* dc, RECT* item);

  void SetTextFont(int points, BOOL bold);
  void SetColorScheme(int scheme);
  void SetCaptionKind(int kind);
  // Image slot `index` (slot 1 gets `alternate`, or with -2 / -3 a grey or
  // darker copy of the image); 0 on success, 1 after a failure (all images freed).
  int SetImage(int index, HBITMAP image, HBITMAP alternate);
  void SetLinkTarget(LPCWSTR target) { lstrcpynW(m_linkTarget, target ? target : u"", MAX_PATH); }

  COLORREF Colour(int entry) const { return m_colours[static_cast<size_t>(entry)]; }
  // One entry of the colour table (the edit box's clear button sets its own).
  void SetColour(int entry, COLORREF colour) {
    m_colours[static_cast<size_t>(entry)] = colour;
    if (m_hWnd) Invalidate();
  }
  int ColorScheme() const { return m_scheme; }
  BOOL IsHover() const { return m_hover; }
  BOOL IsPressed() const { return m_pressed; }

 protected:
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnSysColorChange();
  afx_msg BOOL OnClicked();
  afx_msg void OnActivate(UINT nState, CWnd* pOther, BOOL bMinimized);
  afx_msg void OnEnable(BOOL bEnable);
  afx_msg void OnCancelMode();
  afx_msg HBRUSH CtlColor(CDC* dc, UINT nCtlColor);
  afx_msg LRESULT OnSetStyle(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnMouseLeaveMsg(WPARAM, LPARAM);
  afx_msg LRESULT OnMouseHoverMsg(WPARAM, LPARAM);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnSetFocus(CWnd* pOldWnd);

  // Where an image of `width` x `height` goes, and what is left for the caption.
  CPoint PlaceImage(BOOL hasCaption, const RECT* item, RECT* caption, int width, int height) const;
  void ClearHoverAndPressed();
  void TrackHover(CPoint point);
  void FreeImages();

  struct Image {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
    HBITMAP mask = nullptr;
    COLORREF transparent = RGB(255, 255, 255);
  };
  struct Icon {
    HICON icon = nullptr;
    int width = 0;
    int height = 0;
  };

  BYTE m_showAccelerators = 0;
  int m_fontSize = 14;
  int m_greyDisabledImage = 1;
  int m_imageMarginX = 3;
  int m_imageMarginY = 3;
  BOOL m_hover = FALSE;
  BOOL m_pressed = FALSE;
  BOOL m_focused = FALSE;
  BOOL m_disabled = FALSE;
  BOOL m_borderOn = FALSE;
  std::array<COLORREF, 18> m_colours{};
  int m_captionKind = 0;
  int m_scheme = -1;
  int m_controlId = 0;
  WCHAR m_linkTarget[MAX_PATH] = {};
  CUXFont m_font;
  std::array<Icon, 20> m_icons{};
  std::array<Image, 20> m_images{};
};

class CUXButtonHelper : public CUXButton {
  DECLARE_MESSAGE_MAP()
 public:
  void PreSubclassWindow() override;
  void PaintBitmap(CDC* dc, BOOL hasCaption, RECT* item, RECT* caption, BOOL hover, BOOL disabled) override;
  int PaintBackground(CDC* dc, RECT* item) override;

 protected:
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg LRESULT OnMouseLeaveMsg(WPARAM, LPARAM);
};

// An image button of bitmap resources that shows hover and pressed states
// by loading other pictures (the pages' large image buttons).
class CUXButtonImage : public CBitmapButton {
  DECLARE_DYNAMIC(CUXButtonImage)
  DECLARE_MESSAGE_MAP()
 public:
  // The five pictures' ids; a zero id stands for the normal picture.
  BOOL LoadBitmaps(UINT normal, UINT selected, UINT hover, UINT focus, UINT disabled);
  BOOL PreTranslateMessage(MSG* pMsg) override;
  // The resource id of the picture shown now.
  UINT ShownId() const { return m_shown; }

 protected:
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg LRESULT OnMouseLeaveMsg(WPARAM, LPARAM);
  void Show(UINT normal);

  BOOL m_pressed = FALSE;
  BOOL m_tracking = FALSE;
  UINT m_normal = 0, m_selected = 0, m_hover = 0, m_focus = 0, m_disabled = 0;
  UINT m_givenSelected = 0, m_givenFocus = 0, m_givenDisabled = 0;
  UINT m_shown = 0;
};

// The parent's show-accelerators flag, false for a parent that is no CUXDialog.
BOOL UXParentShowsAccelerators(const CWnd* control);

}  // namespace UXStyle
