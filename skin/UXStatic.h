// The library's text labels: CUXStaticText keeps its own text and draws it
// in the library face and its colours, upper- or lower-cased, stacked,
// rotated by quarter turns or embossed, with "&" underlines hidden until Alt,
// and splits itself into plain and link runs. CUXHyperLink is such a run
// that looks and acts as a link; CUXStaticTransparency dims what lies under it.
#pragma once

#include <memory>
#include <vector>

#include "akctrl.h"
#include "UXState.h"

namespace UXStyle {

// Posted to the parent: a click on a label (wParam 2, lParam the screen point).
inline constexpr UINT kStaticClicked = WM_USER + 301;
// A link activated by the Space key.
inline constexpr UINT kLinkBySpace = WM_USER + 210;

// The pieces of `text` between ";" separators (see the label's hyperlinks).
std::vector<CString> UXSplitText(const CString& text);
// The widest and the tallest of the lines in the DC's font.
CSize UXMeasureLines(const std::vector<CString>& lines, CDC* dc);
int UXCountLines(const CString& text);

// Draws lines of text into a bitmap and turns it by 0, 90, 180 or 270 degrees.
class CTextRotator {
 public:
  CTextRotator(CDC* target, int horizontal, int vertical, const CString& text, COLORREF background, COLORREF colour,
               BOOL embossed, BOOL etched);
  virtual ~CTextRotator();
  CTextRotator(const CTextRotator&) = delete;
  CTextRotator& operator=(const CTextRotator&) = delete;
  BOOL Render(int angle);
  BOOL Blit(const RECT& target);
  const CRect& Result() const { return m_result; }

 private:
  void Free();
  CDC* m_target;
  std::unique_ptr<CDC> m_resultDC;
  CBitmap m_resultBitmap;
  CBitmap* m_oldBitmap = nullptr;
  CRect m_result;
  int m_horizontal, m_vertical;
  int m_angle = 0;
  BOOL m_embossed, m_etched;
  CString m_text;
  COLORREF m_background, m_colour;
};

class CUXStaticText : public CStatic {
  DECLARE_MESSAGE_MAP()
 public:
  CUXStaticText();
  ~CUXStaticText() override;

  void PreSubclassWindow() override;
  BOOL DestroyWindow() override { return CWnd::DestroyWindow(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void PaintText(CDC* dc, LPCWSTR text, RECT rect, UINT flags);

  void SetText(BOOL redraw, LPCWSTR text);
  const CString& GetText() const { return m_text; }
  void SetBkColor(COLORREF colour);
  void SetTextBkColor(COLORREF colour);
  void SetTextColor(COLORREF colour, BOOL redraw);
  void SetFontName(LPCWSTR face);
  void SetFontSize(int points, BOOL redraw);
  // Takes effect with the next font change (SetFontSize with redraw).
  void SetFontWeight(int weight) { m_logFont.lfWeight = weight; }
  const LOGFONTW& LogFont() const { return m_logFont; }
  void SetVertical(BOOL on) { m_vertical = on; }
  void SetAngle(int degrees) { m_angle = degrees; }
  void SetCase(BOOL upper, BOOL lower) { m_upper = upper, m_lower = lower; }
  void SetEtched(BOOL on) { m_etched = on; }
  void SetVisibleAtStart(BOOL on) { m_visibleAtStart = on; }
  void SetFillClient(BOOL on) { m_fillClient = on; }
  void SetAlignment(int flags) { m_alignment = flags; }
  int GetAlignment() const { return m_alignment; }
  CString MakeVerticalText(LPCWSTR text = nullptr) const;
  // Splits the full text at ";" into runs after the first: a link for each
  // kind 2 (with the next target), plain texts for the rest. FALSE.
  BOOL SetHyperLinks(const std::vector<CString>& targets, const std::vector<int>& kinds);
  // Fits the runs to their texts: each run (a child of the one before it)
  // starts 6 pixels after the text before it and is as wide as its own text
  // and 6 pixels, with the runs after it; the label takes the same width for
  // its own text, so no part of the line reaches past the sentence.
  void LayoutLinkRuns();
  CUXStaticText* NextRun() const { return m_next.get(); }
  // A plain label with `text` as a sibling `gap` pixels right of this
  // label's client area, as high as this one, in its font size, colours
  // and alignment; it goes with this label. Null when it cannot be made.
  CUXStaticText* AppendLabel(const CString& text, int gap);
  CUXStaticText* AppendedLabel() const { return m_appended.get(); }
  int FontSize() const { return m_fontSize; }
  COLORREF TextColour() const { return m_textColor; }

 protected:
  afx_msg void OnEnable(BOOL bEnable);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg void OnPaint();
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  void RebuildFont();
  void Redraw() {
    if (m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  void SendToRuns(UINT message, WPARAM wParam, LPARAM lParam);
  void SetWindowTextInternally(LPCWSTR text);

  friend class CUXHyperLink;
  COLORREF m_bkColor = RGB(255, 255, 255);
  COLORREF m_textBkColor = RGB(255, 255, 255);
  COLORREF m_textColor = RGB(177, 177, 177);
  COLORREF m_secondColor = RGB(177, 177, 177);
  CBrush m_bkBrush;
  BOOL m_etched = FALSE;
  BOOL m_vertical = FALSE;
  BOOL m_internal = FALSE;
  BOOL m_upper = FALSE;
  BOOL m_lower = FALSE;
  LOGFONTW m_logFont{};
  CUXFont m_font;
  HCURSOR m_cursor = nullptr;
  int m_alignment = 9;
  int m_angle = 0;
  CString m_text;
  CString m_fullText;
  int m_fontSize = 14;
  BOOL m_visibleAtStart = TRUE;
  BOOL m_fillClient = TRUE;
  std::unique_ptr<CUXStaticText> m_next;
  std::unique_ptr<CUXStaticText> m_appended;
};

class CUXHyperLink : public CUXStaticText {
  DECLARE_MESSAGE_MAP()
 public:
  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void SetFontSize(int points);
  void SetTarget(const CString& target) { m_target = target; }
  const CString& GetTarget() const { return m_target; }
  BOOL IsUnderlined() const { return m_logFont.lfUnderline != 0; }

 protected:
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg LRESULT OnHover(WPARAM, LPARAM);
  afx_msg LRESULT OnLeave(WPARAM, LPARAM);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  void Underline(BOOL on);
  // The window the link's messages go to: up from its parent while the
  // parent has a parent of its own that is no dialog.
  HWND Receiver() const;
  // The number the receiver hears: the link's own, or that of the label
  // directly under the receiver that the link is a run of.
  int ReportedId(HWND to) const;

  CString m_target;
  HCURSOR m_hand = nullptr;
};

class CUXStaticTransparency : public CStatic {
  DECLARE_MESSAGE_MAP()
 public:
  void SetColor(COLORREF colour) { m_colour = colour; }

 protected:
  afx_msg HBRUSH CtlColor(CDC* dc, UINT nCtlColor);
  afx_msg void OnPaint();
  COLORREF m_colour = RGB(0, 0, 0);
};

}  // namespace UXStyle
