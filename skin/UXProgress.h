// The library's progress bar: a flat gradient bar in a thin grey frame, with
// a centred percentage, position or window text when its style asks.
#pragma once

#include <vector>

#include "akctrl.h"
#include "UXState.h"

namespace UXStyle {

// Text styles of the bar.
inline constexpr DWORD kProgressPercent = 0x100;
inline constexpr DWORD kProgressPosition = 0x200;
inline constexpr DWORD kProgressWindowText = 0x300;
inline constexpr DWORD kProgressTiedText = 0x1000;
inline constexpr DWORD kProgressReversed = 0x2000;

class CUXProgressBar : public CProgressCtrl {
  DECLARE_DYNAMIC(CUXProgressBar)
  DECLARE_MESSAGE_MAP()
 public:
  CUXProgressBar();
  void PreSubclassWindow() override;

  struct DrawInfo {
    CDC* dc;
    DWORD style;
    CRect area;
    int position, lower, upper;
  };
  // A span runs along the bar, from its start (0) to its length.
  struct Span {
    int start, end;
  };
  virtual void PaintGradientBands(const DrawInfo& info, Span span, Span clip);
  virtual void PaintGradient(const DrawInfo& info, Span span, Span clip, COLORREF from, COLORREF to);
  virtual void PaintProgressText(const DrawInfo& info, Span whole, Span bar);
  virtual void PaintClippedText(const DrawInfo& info, Span span, const CString& text, CPoint origin);

  const std::vector<COLORREF>& GradientColours() const { return m_colours; }
  COLORREF BackColour() const { return m_background; }
  void SetTextColours(COLORREF onBar, COLORREF onBackground) { m_textOnBar = onBar, m_textOnBack = onBackground; }
  void SetBorders(const RECT& r) { m_borders = r; }

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnPaint();
  afx_msg LRESULT OnSetBarColor(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetBkColor(WPARAM wParam, LPARAM lParam);
  CRect SpanRect(const DrawInfo& info, Span span) const;

  std::vector<COLORREF> m_colours;
  COLORREF m_background;
  COLORREF m_textOnBar;
  COLORREF m_textOnBack;
  CRect m_borders;
};

}  // namespace UXStyle
