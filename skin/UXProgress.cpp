/*
 * Paints a progress bar by hand over the system control, which still keeps the range and the
 * position. OnPaint reads both, fills the background, turns the position into a length in pixels
 * and passes it as a span to the gradient bands and then to the text; the frame comes last. Spans
 * count along the bar whatever its direction, and SpanRect turns them into rectangles, so vertical
 * and reversed bars share the gradient code.
 */
#include "UXProgress.h"

#include <algorithm>
#include <cstdlib>

// Whether window captions are drawn as gradients.
#ifndef SPI_GETGRADIENTCAPTIONS
#define SPI_GETGRADIENTCAPTIONS 0x1008
#endif

namespace UXStyle {

IMPLEMENT_DYNAMIC(CUXProgressBar, CProgressCtrl)

BEGIN_MESSAGE_MAP(CUXProgressBar, CProgressCtrl)
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_MESSAGE(PBM_SETBARCOLOR, OnSetBarColor)
  ON_MESSAGE(PBM_SETBKCOLOR, OnSetBkColor)
END_MESSAGE_MAP()

CUXProgressBar::CUXProgressBar()
    : m_background(GetSysColor(COLOR_BTNFACE)),
      m_textOnBar(GetSysColor(COLOR_CAPTIONTEXT)),
      m_textOnBack(GetSysColor(COLOR_BTNTEXT)) {
  BOOL gradient = FALSE;
  SystemParametersInfoW(SPI_GETGRADIENTCAPTIONS, 0, &gradient, 0);
  const COLORREF active = GetSysColor(COLOR_ACTIVECAPTION);
  m_colours = {active, gradient ? GetSysColor(COLOR_GRADIENTACTIVECAPTION) : active};
}

void CUXProgressBar::PreSubclassWindow() {
  m_background = RGB(255, 255, 255);
  // Two equal colours make a plain bar, filled in a single step. The list must keep at least two
  // entries, because PaintGradientBands draws nothing with fewer.
  m_colours = {RGB(15, 178, 38), RGB(15, 178, 38)};
  SendMessage(PBM_SETSTEP, 1);
  CProgressCtrl::PreSubclassWindow();
}

// lParam is the colour at the bar's start and wParam the one at its end; a wParam of 0, which is
// also black, gives a plain bar in lParam's colour. Nothing is invalidated, so the change shows at
// the next paint.
LRESULT CUXProgressBar::OnSetBarColor(WPARAM wParam, LPARAM lParam) {
  const auto to = static_cast<COLORREF>(lParam);
  m_colours = {to, wParam ? static_cast<COLORREF>(wParam) : to};
  return static_cast<LRESULT>(CLR_DEFAULT);
}

LRESULT CUXProgressBar::OnSetBkColor(WPARAM, LPARAM lParam) {
  m_background = static_cast<COLORREF>(lParam);
  return static_cast<LRESULT>(CLR_DEFAULT);
}

// Unreversed, a horizontal bar grows from the left and a vertical one from the bottom; the
// reversed style swaps the ends. In a vertical area 100 high, the span 0 to 30 covers top + 70 to
// top + 100.
CRect CUXProgressBar::SpanRect(const DrawInfo& info, Span span) const {
  const CRect& a = info.area;
  const bool reversed = (info.style & kProgressReversed) != 0;
  if (info.style & PBS_VERTICAL) {
    const int top = reversed ? a.top + span.start : a.top + a.Height() - span.end;
    return {a.left, top, a.right, top + span.end - span.start};
  }
  const int left = reversed ? a.left + a.Width() - span.end : a.left + span.start;
  return {left, a.top, left + span.end - span.start, a.bottom};
}

void CUXProgressBar::OnPaint() {
  CPaintDC paint(this);
  CUXDC dc(&paint);
  int lower = 0, upper = 0;
  GetRange(lower, upper);
  DrawInfo info{&dc, GetStyle(), {}, GetPos(), lower, upper};
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, m_background);
  info.area = CRect(client.left + m_borders.left, client.top + m_borders.top, client.right - m_borders.right,
                    client.bottom - m_borders.bottom);
  // A position outside the range leaves the plain background, without even the frame.
  if (info.position < lower || info.position > upper) return;
  // The product below is taken in 64 bits, as a large range times the length can pass what an int
  // holds. Position 25 in 0 to 100 on 200 pixels gives 25 * 200 / 100 = 50.
  const int length = (info.style & PBS_VERTICAL) ? info.area.Height() : info.area.Width();
  // An empty range has no bar to fill: it shows the frame alone rather than
  // dividing by its width of nothing.
  const int bar = upper > lower
                      ? static_cast<int>(static_cast<long long>(info.position - lower) * length / (upper - lower))
                      : 0;
  if (bar > 0) PaintGradientBands(info, {0, bar}, {0, bar});
  if (upper > lower) PaintProgressText(info, {0, length}, {0, bar});
  CPen pen(PS_SOLID, 2, RGB(197, 197, 197));
  CPen* old = dc.SelectObject(&pen);
  dc.MoveTo(info.area.left, info.area.top);
  dc.LineTo(info.area.right, info.area.top);
  dc.LineTo(info.area.right, info.area.bottom);
  dc.LineTo(info.area.left, info.area.bottom);
  dc.LineTo(info.area.left, info.area.top);
  dc.SelectObject(old);
}

void CUXProgressBar::PaintGradientBands(const DrawInfo& info, Span span, Span clip) {
  const size_t n = m_colours.size();
  if (n < 2) return;
  // n colours make n - 1 bands, cut to whole pixels. The last one ends at span.end itself, so
  // rounding leaves no gap: three colours over 101 pixels give 0 to 50 and 50 to 101.
  const double w = static_cast<double>(span.end - span.start) / static_cast<double>(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    Span band{span.start + static_cast<int>(static_cast<double>(i) * w),
              i + 2 == n ? span.end : span.start + static_cast<int>(static_cast<double>(i + 1) * w)};
    if (band.end <= clip.start) continue;
    band.start = std::max(band.start, clip.start);
    band.end = std::min(band.end, clip.end);
    PaintGradient(info, band, clip, m_colours[i], m_colours[i + 1]);
    if (band.end >= clip.end) break;
  }
}

void CUXProgressBar::PaintGradient(const DrawInfo& info, Span span, Span clip, COLORREF from, COLORREF to) {
  const int dr = GetRValue(to) - GetRValue(from), dg = GetGValue(to) - GetGValue(from), db = GetBValue(to) - GetBValue(from);
  const int width = span.end - span.start;
  // One step for each unit of the largest channel difference, but at least 1 and at most one per
  // pixel. From RGB(0, 0, 0) to RGB(10, 0, 0) over 200 pixels that is 10 steps of 20 pixels.
  int steps = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
  steps = std::clamp(steps, 1, std::max(width, 1));
  const double stepWidth = static_cast<double>(width) / steps;
  for (int i = 0; i < steps; ++i) {
    Span step{span.start + static_cast<int>(i * stepWidth),
              i + 1 == steps ? span.end : span.start + static_cast<int>((i + 1) * stepWidth)};
    if (step.end <= clip.start) continue;
    step.start = std::max(step.start, clip.start);
    step.end = std::min(step.end, clip.end);
    const COLORREF c = RGB((GetRValue(from) + i * dr / steps) & 0xFF, (GetGValue(from) + i * dg / steps) & 0xFF,
                           (GetBValue(from) + i * db / steps) & 0xFF);
    const CRect r = SpanRect(info, step);
    info.dc->FillSolidRect(&r, c);
    if (step.end >= clip.end) break;
  }
}

void CUXProgressBar::PaintProgressText(const DrawInfo& info, Span whole, Span bar) {
  const DWORD kind = info.style & kProgressWindowText;
  if (!kind) return;
  CString format;
  GetWindowText(format);
  int value = 0;
  if (kind == kProgressPercent && format.IsEmpty()) {
    format = u"%d%%";
    value = static_cast<int>(static_cast<long long>(info.position - info.lower) * 100 / (info.upper - info.lower));
  } else if (kind == kProgressPosition && format.IsEmpty()) {
    format = u"%d";
    value = info.position;
  }
  CString text;
  text.Format(format, value);
  if (text.IsEmpty()) return;
  CDC* dc = info.dc;
  CUXSelFont font(dc, GetFont());
  CUXSelTextColor colour(dc, m_textOnBar);
  CUXSelBkMode mode(dc, TRANSPARENT);
  CUXSelTextAlign align(dc, TA_BOTTOM | TA_CENTER);
  const CSize size = dc->GetTextExtent(text);
  const CRect area = SpanRect(info, whole);
  // The text is drawn at (0, 0) by its bottom centre, so the origin goes to the middle of the area
  // and half the text's height below it: in an area 20 high, text 12 high has its bottom at 16.
  const CPoint old = dc->SetViewportOrg(area.left + area.Width() / 2, area.top + (area.Height() + size.cy) / 2);
  const CPoint origin = dc->GetViewportOrg();
  const int along = (info.style & PBS_VERTICAL) ? size.cy : size.cx;
  if (info.style & kProgressTiedText) {
    if (bar.end - bar.start >= along) PaintClippedText(info, bar, text, origin);
  } else if (m_textOnBar == m_textOnBack) {
    PaintClippedText(info, whole, text, origin);
  } else {
    // The same text is drawn once per part, in one colour for the bar and in the other for the
    // rest.
    if (bar.end > bar.start) PaintClippedText(info, bar, text, origin);
    dc->SetTextColor(m_textOnBack);
    if (bar.end < whole.end) PaintClippedText(info, {bar.end, whole.end}, text, origin);
    if (bar.start > whole.start) PaintClippedText(info, {whole.start, bar.start}, text, origin);
  }
  dc->SetViewportOrg(old);
}

void CUXProgressBar::PaintClippedText(const DrawInfo& info, Span span, const CString& text, CPoint origin) {
  CRect r = SpanRect(info, span);
  r.OffsetRect(-origin.x, -origin.y);
  CRgn clip;
  clip.CreateRectRgnIndirect(&r);
  info.dc->SelectClipRgn(&clip);
  info.dc->TextOut(0, 0, text);
  info.dc->SelectClipRgn(nullptr);
}

}  // namespace UXStyle
