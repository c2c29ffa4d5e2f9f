// The library's drop-down list: a flat frame, a drawn arrow, the selection
// field in the library's colours, owner-drawn items at least 20 pixels high
// and a drop-down list in the skinned scroll-bar frame.
#pragma once

#include "akctrl.h"
#include "UXState.h"

namespace UXStyle {

class CUXComboBox : public CComboBox {
  DECLARE_DYNAMIC(CUXComboBox)
  DECLARE_MESSAGE_MAP()
 public:
  CUXComboBox();
  ~CUXComboBox() override;
  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;
  void MeasureItem(LPMEASUREITEMSTRUCT lpMIS) override;
  // Items at least 200 x 20, the same height for the selection field; the
  // extended keyboard interface on. 1.
  virtual int ApplyItemLayout();
  int ItemHeight() const { return m_itemHeight; }

 protected:
  afx_msg void OnPaint();
  afx_msg void OnDropDown();
  afx_msg void OnCloseUp();
  HWND m_list = nullptr;
  HWND m_edit = nullptr;
  int m_itemWidth = 0;
  int m_itemHeight = 0;
  COLORREF m_disabledBack = RGB(240, 240, 240);
  BOOL m_editable = FALSE;
  HBITMAP m_scrollSkin = nullptr;  // the list's scroll-bar picture, owned
  LOGFONTW m_logFont{};
  CUXFont m_font;
};

}  // namespace UXStyle
