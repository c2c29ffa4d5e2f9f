// A list view whose rows read as links: blue underlined text on the window
// colour, a hand pointer while the pointer is over a row's text, and a flag
// that tells the owner so (a click counts on the text only). The quick
// launch utility's model chooser uses it.
#pragma once

#include <windows.h>

#include "akcmnctl.h"

namespace qvlinklist {

class CListCtrlEx2 : public CListCtrl {
  DECLARE_DYNAMIC(CListCtrlEx2)
  DECLARE_MESSAGE_MAP()

 public:
  CListCtrlEx2();
  ~CListCtrlEx2() override;
  BOOL PreTranslateMessage(MSG *pMsg) override { return CListCtrl::PreTranslateMessage(pMsg); }

  // 1 while the pointer is over a row's text.
  int IsHot() const { return hot_; }
  HFONT LinkFont() const { return link_; }
  HCURSOR HandCursor() const { return hand_; }

  // Whether a client point lies on row text (the row's own text measured
  // with the link font, blanks included); the row, or -1.
  int HotRowAt(POINT point, bool *onText) const;

 private:
  void OnCustomDraw(NMHDR *header, LRESULT *result);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  void DrawRow(HDC dc, int row);

  HFONT link_ = nullptr;
  HFONT plain_ = nullptr;
  HCURSOR arrow_ = nullptr;
  HCURSOR hand_ = nullptr;
  HMODULE help_ = nullptr;
  int hot_ = 0;
};

}  // namespace qvlinklist
