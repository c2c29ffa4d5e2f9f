/*
 * Draws static labels from a text they keep themselves and chains them into sentences with
 * clickable links. OnPaint picks the text and colours, then either lets CTextRotator render and
 * blit a bitmap or hands over to PaintText; the rotator needs a successful Render before Blit has
 * something to copy. Link runs hang on one another through m_next, each owned by the object before
 * it and a child of that object's window. Focus and Space go down this chain as mouse messages,
 * while reports of activated links climb up the window tree.
 */
#include "UXStatic.h"

#include <algorithm>

#include "akapp.h"
#include "UXButton.h"

namespace UXStyle {

namespace {

constexpr COLORREF kDisabledText = RGB(207, 207, 207);

BOOL KeyboardCuesOn() {
  BOOL on = FALSE;
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &on, 0);
  return on;
}

std::vector<CString> Lines(const CString& text) {
  std::vector<CString> lines;
  int start = 0;
  for (int at = text.Find(u'\n'); at >= 0; at = text.Find(u'\n', start)) {
    lines.push_back(text.Mid(start, at - start));
    start = at + 1;
  }
  lines.push_back(text.Mid(start));
  return lines;
}

// The negative height makes the rows run from the top down. At 32 bits a pixel the rows have no
// padding, which lets Render address pixel (x, y) as y * width + x.
BITMAPINFO Info32(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace

// Only a separator with text before it cuts. "a;b;c" gives three pieces, "a;b;" gives "a" and "b",
// and "a;;b" stops after the first cut and gives "a" and ";b".
std::vector<CString> UXSplitText(const CString& text) {
  std::vector<CString> pieces;
  CString rest = text;
  for (int at = rest.Find(u';'); at > 0; at = rest.Find(u';')) {
    pieces.push_back(rest.Left(at));
    rest = rest.Mid(at + 1);
  }
  // What follows the last cut is the last piece; a text that was never cut
  // gives none.
  if (!pieces.empty() && !rest.IsEmpty()) pieces.push_back(rest);
  return pieces;
}

CSize UXMeasureLines(const std::vector<CString>& lines, CDC* dc) {
  CSize most;
  for (const CString& line : lines) {
    const CSize s = dc->GetTextExtent(line.IsEmpty() ? CString(u" ") : line);
    most.cx = std::max(most.cx, line.IsEmpty() ? 0 : s.cx);
    most.cy = std::max(most.cy, s.cy);
  }
  return most;
}

int UXCountLines(const CString& text) {
  return 1 + static_cast<int>(std::count(text.str().begin(), text.str().end(), u'\n'));
}

// ---- CTextRotator

CTextRotator::CTextRotator(CDC* target, int horizontal, int vertical, const CString& text, COLORREF background,
                           COLORREF colour, BOOL embossed, BOOL etched)
    : m_target(target), m_horizontal(horizontal), m_vertical(vertical), m_embossed(embossed), m_etched(etched),
      m_text(text), m_background(background), m_colour(colour) {}

CTextRotator::~CTextRotator() { Free(); }

// The bitmap is selected out of its DC first, because GDI does not delete a bitmap that a DC still
// holds. Afterwards m_resultDC is empty, which is what Blit tests.
void CTextRotator::Free() {
  if (m_resultDC && m_oldBitmap) m_resultDC->SelectObject(m_oldBitmap);
  m_oldBitmap = nullptr;
  m_resultDC.reset();
  m_resultBitmap.DeleteObject();
  m_result.SetRectEmpty();
  m_angle = 0;
}

// Draws the lines unturned into one bitmap, then turns or copies them into a second one that stays
// with the object for Blit. Sizes and glyphs come from the font selected in the target DC at this
// moment, so the caller must select it before. On failure there is no result DC and Blit refuses.
BOOL CTextRotator::Render(int angle) {
  Free();
  m_angle = angle;
  const std::vector<CString> lines = Lines(m_text);
  const CSize line = UXMeasureLines(lines, m_target);
  const int blockW = std::max<int>(line.cx, 1);
  const int blockH = std::max<int>(line.cy * static_cast<int>(lines.size()), 1);
  // The text is drawn into a block of its own size and turned into one of
  // the turned size: a square of the longer side made a long one-line text
  // (a title of 200 characters, 5000 pixels wide) cost millions of pixels
  // to fill and copy at every paint.
  const bool across = angle == 90 || angle == 270;
  const int resultW = across ? blockH : blockW, resultH = across ? blockW : blockH;
  CDC drawing;
  CBitmap drawingBitmap;
  if (!drawing.CreateCompatibleDC(m_target) || !drawingBitmap.CreateCompatibleBitmap(m_target, blockW, blockH))
    return FALSE;
  auto result = std::make_unique<CDC>();
  if (!result->CreateCompatibleDC(m_target) || !m_resultBitmap.CreateCompatibleBitmap(m_target, resultW, resultH)) {
    m_resultBitmap.DeleteObject();
    return FALSE;
  }
  CBitmap* oldDrawing = drawing.SelectObject(&drawingBitmap);
  m_oldBitmap = result->SelectObject(&m_resultBitmap);
  CFont* oldFont = drawing.SelectObject(m_target->GetCurrentFont());
  drawing.FillSolidRect(0, 0, blockW, blockH, m_background);
  result->FillSolidRect(0, 0, resultW, resultH, m_background);
  drawing.SetBkMode(TRANSPARENT);
  const UINT format = DT_VCENTER | DT_SINGLELINE | (m_horizontal == 1 ? DT_CENTER : m_horizontal == 2 ? DT_RIGHT : 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    CRect r(0, static_cast<int>(i) * line.cy, blockW, static_cast<int>(i + 1) * line.cy);
    // The light copy goes one pixel right and down and is drawn first, so the shadow-coloured text
    // lies on top and only a bright rim remains.
    if (m_embossed) {
      CRect light = r;
      light.OffsetRect(1, 1);
      drawing.SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
      drawing.DrawText(lines[i], &light, format);
      drawing.SetTextColor(GetSysColor(COLOR_BTNSHADOW));
    } else {
      drawing.SetTextColor(m_colour);
    }
    drawing.DrawText(lines[i], &r, format);
  }
  drawing.SelectObject(oldFont);
  // The turn, pixel by pixel: each source pixel (x, y) of the w x h block
  // lands where the turned corners put it.
  if (angle == 90 || angle == 180 || angle == 270) {
    BITMAPINFO from = Info32(blockW, blockH), to = Info32(resultW, resultH);
    std::vector<uint32_t> src(static_cast<size_t>(blockW) * static_cast<size_t>(blockH));
    std::vector<uint32_t> dst(static_cast<size_t>(resultW) * static_cast<size_t>(resultH));
    GetDIBits(drawing.m_hDC, drawingBitmap, 0, static_cast<UINT>(blockH), src.data(), &from, DIB_RGB_COLORS);
    GetDIBits(result->m_hDC, m_resultBitmap, 0, static_cast<UINT>(resultH), dst.data(), &to, DIB_RGB_COLORS);
    drawing.SelectObject(oldDrawing);
    result->SelectObject(m_oldBitmap);
    for (int y = 0; y < blockH; ++y)
      for (int x = 0; x < blockW; ++x) {
        // For a block 3 wide and 2 high, the corner (0, 0) goes to (1, 0) at 90 degrees, the top
        // right of a 2 x 3 result, so the turn is clockwise. At 180 it goes to (2, 1) and at 270
        // to (0, 2), the bottom left.
        int dx = x, dy = y;
        if (angle == 90) dx = blockH - 1 - y, dy = x;
        else if (angle == 180) dx = blockW - 1 - x, dy = blockH - 1 - y;
        else dx = y, dy = blockW - 1 - x;
        dst[static_cast<size_t>(dy) * static_cast<size_t>(resultW) + static_cast<size_t>(dx)] =
            src[static_cast<size_t>(y) * static_cast<size_t>(blockW) + static_cast<size_t>(x)];
      }
    SetDIBits(result->m_hDC, m_resultBitmap, 0, static_cast<UINT>(resultH), dst.data(), &to, DIB_RGB_COLORS);
    m_oldBitmap = result->SelectObject(&m_resultBitmap);
  } else {
    result->BitBlt(0, 0, blockW, blockH, &drawing, 0, 0, SRCCOPY);
    drawing.SelectObject(oldDrawing);
  }
  m_resultDC = std::move(result);
  m_result = (angle == 90 || angle == 270) ? CRect(0, 0, blockH, blockW) : CRect(0, 0, blockW, blockH);
  return TRUE;
}

// Takes only the size of the target: x and y count from the origin of the DC, which suits a
// rectangle that starts at (0, 0). A 60 pixel text in a width of 200 lands at x 0, 70 or 140 for
// left, centre and right. A text larger than the target keeps its upper left part.
BOOL CTextRotator::Blit(const RECT& target) {
  if (!m_resultDC) return FALSE;
  const CRect t(target);
  const int w = std::min(m_result.Width(), t.Width());
  const int h = std::min(m_result.Height(), t.Height());
  const int x = m_horizontal == 1 ? (t.Width() - w) / 2 : m_horizontal == 2 ? t.Width() - w : 0;
  const int y = m_vertical == 1 ? (t.Height() - h) / 2 : m_vertical == 2 ? t.Height() - h : 0;
  const BOOL ok = m_target->BitBlt(x, y, w, h, m_resultDC.get(), 0, 0, SRCCOPY);
  if (m_etched) {
    const int tw = t.Width(), th = t.Height();
    auto line = [&](int l, int tp, int r, int b, UINT side) {
      RECT e{l, tp, r, b};
      if (r > l || b > tp) m_target->DrawEdge(&e, EDGE_ETCHED, side);
    };
    // The line runs level with the middle of the text and keeps 12 pixels away from it and from
    // the edges. With a width of 200 and a centred text of 60, the parts go from 12 to 58 and from
    // 142 to 188.
    if (m_angle == 0 || m_angle == 180) {
      const int ly = m_vertical == 1 ? th / 2 : m_vertical == 2 ? th - h / 2 : h / 2;
      if (m_horizontal == 0) line(w + 12, ly, tw - 12, ly + 2, BF_TOP);
      else if (m_horizontal == 1) line(12, ly, tw / 2 - w / 2 - 12, ly + 2, BF_TOP), line(tw / 2 + w / 2 + 12, ly, tw - 12, ly + 2, BF_TOP);
      else line(12, ly, tw - w - 12, ly + 2, BF_TOP);
    } else {
      const int lx = m_horizontal == 1 ? tw / 2 : m_horizontal == 2 ? tw - w / 2 : w / 2;
      if (m_vertical == 0) line(lx, h + 12, lx + 2, th - 12, BF_LEFT);
      else if (m_vertical == 1) line(lx, 12, lx + 2, th / 2 - h / 2 - 12, BF_LEFT), line(lx, th / 2 + h / 2 + 12, lx + 2, th - 12, BF_LEFT);
      else line(lx, 12, lx + 2, th - h - 12, BF_LEFT);
    }
  }
  return ok;
}

// ---- CUXStaticText

BEGIN_MESSAGE_MAP(CUXStaticText, CStatic)
  ON_WM_ENABLE()
  ON_WM_SETCURSOR()
  ON_WM_PAINT()
  ON_WM_LBUTTONUP()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_KEYUP()
END_MESSAGE_MAP()

CUXStaticText::CUXStaticText() {
  m_bkBrush.CreateSolidBrush(m_bkColor);
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof m_logFont, &m_logFont);
  m_font.CreateFontIndirect(&m_logFont);
}

CUXStaticText::~CUXStaticText() {
  // The runs go first (each takes the next with it), then the window.
  m_next.reset();
  // A window mapped to another object, or to none, is left alone. m_appended is a member and goes
  // after this body has run.
  if (m_hWnd && ::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) CWnd::DestroyWindow();
}

// SetWindowTextW sends WM_SETTEXT before it returns, so WindowProc sees the flag and lets the text
// pass to the control without storing it in m_text. The caption can thus differ from m_text, for
// instance when stacked.
void CUXStaticText::SetWindowTextInternally(LPCWSTR text) {
  m_internal = TRUE;
  ::SetWindowTextW(m_hWnd, text);
  m_internal = FALSE;
}

void CUXStaticText::PreSubclassWindow() {
  // A size given before the control was bound is the one it starts with.
  m_logFont.lfHeight = UXPointsToHeight(m_fontSize > 0 ? m_fontSize : 14);
  SetFontName(UXLibraryFace());
  const DWORD style = GetStyle();
  // The alignment holds a bit for each axis: 1, 2, 4 for left, centre, right and 8, 0x10, 0x20 for
  // top, middle, bottom. This finds the bit already set on one axis, so a style that fixes the
  // other axis does not lose it: 9 with SS_CENTER becomes 2 | 8, that is 10.
  auto firstOf = [this](std::initializer_list<int> bits) {
    for (int b : bits)
      if (m_alignment & b) return b;
    return 0;
  };
  if ((style & SS_TYPEMASK) == SS_CENTER) m_alignment = 2 | firstOf({8, 0x10, 0x20});
  else if ((style & SS_TYPEMASK) == SS_RIGHT) m_alignment = 4 | firstOf({8, 0x10, 0x20});
  // Runs after the horizontal styles because it keeps their bit: 10 becomes 0x12. With bit 8 gone,
  // OnPaint uses the rotator instead of PaintText.
  if (style & SS_CENTERIMAGE) m_alignment = 0x10 | firstOf({1, 2, 4});
  if (!m_visibleAtStart) ShowWindow(SW_HIDE);
  // A text given before binding wins over the caption. The flag makes WindowProc pass WM_GETTEXT
  // on to the control; otherwise it would answer from the still empty m_text.
  if (m_text.IsEmpty()) {
    m_internal = TRUE;
    CWnd::GetWindowText(m_text);
    m_internal = FALSE;
    m_fullText = m_text;
  }
}

LRESULT CUXStaticText::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A text set from outside is kept in m_text and also goes on to the control below. m_fullText,
  // which SetHyperLinks splits, stays as it was.
  if (message == WM_SETTEXT && !m_internal) {
    m_text = reinterpret_cast<LPCWSTR>(lParam);
  } else if (message == WM_GETTEXT && !m_internal) {
    // The label's own text, cut to the caller's buffer; a buffer of no
    // characters gets nothing (there is no room even for the zero).
    auto* out = reinterpret_cast<LPWSTR>(lParam);
    if (wParam == 0 || !out) return 0;
    // One place is left for the closing zero: a buffer of 5 gets "Sett" of "Settings" and 4 is
    // returned.
    const int n = std::min(m_text.GetLength(), static_cast<int>(wParam) - 1);
    std::copy_n(m_text.GetString(), n, out);
    out[n] = 0;
    return n;
  } else if (message == WM_GETTEXTLENGTH && !m_internal) {
    return m_text.GetLength();
  } else if (message == WM_NULL || message == kLinkBySpace) {
    ::PostMessageW(::GetParent(m_hWnd), message, wParam, lParam);
  }
  return CStatic::WindowProc(message, wParam, lParam);
}

// Without redraw, or before the window exists, only the two members change and the caption stays
// old. Null counts as empty. Existing link runs are not touched.
void CUXStaticText::SetText(BOOL redraw, LPCWSTR text) {
  m_text = text ? text : u"";
  m_fullText = m_text;
  if (!redraw || !m_hWnd) return;
  SetWindowTextInternally(m_vertical ? MakeVerticalText(m_text).GetString() : m_text.GetString());
  Redraw();
}

void CUXStaticText::SetBkColor(COLORREF colour) {
  m_bkColor = colour;
  m_bkBrush.DeleteObject();
  m_bkBrush.CreateSolidBrush(colour);
  Redraw();
}

void CUXStaticText::SetTextBkColor(COLORREF colour) {
  m_textBkColor = colour;
  Redraw();
}

void CUXStaticText::SetTextColor(COLORREF colour, BOOL redraw) {
  m_textColor = colour;
  if (redraw) Redraw();
}

void CUXStaticText::RebuildFont() {
  m_font.DeleteObject();
  if (m_font.CreateFontIndirect(&m_logFont)) Redraw();
}

void CUXStaticText::SetFontName(LPCWSTR face) {
  lstrcpynW(m_logFont.lfFaceName, face, LF_FACESIZE);
  m_logFont.lfCharSet = 0;
  RebuildFont();
}

// Without redraw only the number is noted: the font keeps its height until PreSubclassWindow or a
// later call with redraw applies it.
void CUXStaticText::SetFontSize(int points, BOOL redraw) {
  m_fontSize = points;
  if (!redraw) return;
  m_logFont.lfHeight = UXPointsToHeight(points);
  RebuildFont();
}

CString CUXStaticText::MakeVerticalText(LPCWSTR text) const {
  const CString source = text ? CString(text) : m_text;
  CString out;
  for (int i = 0; i < source.GetLength(); ++i) {
    if (i > 0) out += u'\n';
    out += source[i];
  }
  return out;
}

void CUXStaticText::PaintText(CDC* dc, LPCWSTR text, RECT rect, UINT flags) {
  UINT format = DT_WORDBREAK;
  if (flags & 2) format |= DT_CENTER;
  if (flags & 4) format |= DT_RIGHT;
  if (flags & 0x20) format |= DT_BOTTOM;
  CString shown(text);
  // DrawText would underline the letter after an "&". The signs are removed only when both the
  // parent and the system setting say that cues are hidden.
  if (!UXParentShowsAccelerators(this) && !KeyboardCuesOn()) shown.Remove(u'&');
  dc->DrawText(shown, -1, &rect, format);
}

void CUXStaticText::OnPaint() {
  CPaintDC dc(this);
  CString text = m_vertical ? MakeVerticalText() : m_text;
  if (m_upper) text.MakeUpper();
  if (m_lower) text.MakeLower();
  CRect rect;
  GetClientRect(&rect);
  CUXSelFont font(&dc, &m_font);
  if (!m_fillClient) {
    const CSize whole = dc.GetTextExtent(text);
    rect.right = rect.left + whole.cx;
    rect.bottom = rect.top + UXCountLines(text) * whole.cy;
  }
  const int horizontal = (m_alignment & 2) ? 1 : (m_alignment & 4) ? 2 : 0;
  const int vertical = (m_alignment & 0x10) ? 1 : (m_alignment & 0x20) ? 2 : 0;
  CUXSelBkMode mode(&dc, TRANSPARENT);
  const BOOL enabled = IsWindowEnabled();
  const COLORREF colour = enabled ? m_textColor : kDisabledText;
  CUXSelTextColor textColour(&dc, colour);
  CTextRotator rotator(&dc, horizontal, vertical, text, m_textBkColor, colour, !enabled, m_etched);
  CRect client;
  GetClientRect(&client);
  dc.FillRect(&client, &m_bkBrush);
  // Bit 8, part of the default alignment 9, means PaintText, so angle, embossing and etching show
  // only when that bit is clear. PaintText also steps in when the rotator could not make its
  // bitmaps.
  if (rotator.Render(m_angle) && !(m_alignment & 8)) rotator.Blit(rect);
  else PaintText(&dc, text, rect, static_cast<UINT>(m_alignment));
}

void CUXStaticText::OnEnable(BOOL) {
  SetRedraw(FALSE);
  Default();
  SetRedraw(TRUE);
  Invalidate(TRUE);
}

BOOL CUXStaticText::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }

void CUXStaticText::OnLButtonUp(UINT, CPoint) {
  POINT p{};
  ::GetCursorPos(&p);
  ::PostMessageW(::GetParent(m_hWnd), kStaticClicked, 2, MAKELPARAM(p.x, p.y));
  Default();
}

void CUXStaticText::SendToRuns(UINT message, WPARAM wParam, LPARAM lParam) {
  for (CUXStaticText* run = m_next.get(); run; run = run->m_next.get())
    if (run->m_hWnd) run->SendMessage(message, wParam, lParam);
}

// Focus on the label acts like the mouse over its runs: the links answer these messages in OnHover
// and OnLeave and change their underline.
void CUXStaticText::OnSetFocus(CWnd*) {
  Default();
  SendToRuns(WM_MOUSEHOVER, 0, 0);
}

void CUXStaticText::OnKillFocus(CWnd*) {
  Default();
  SendToRuns(WM_MOUSELEAVE, 0, 0);
}

void CUXStaticText::OnKeyUp(UINT nChar, UINT, UINT) {
  if (nChar == VK_SPACE) SendToRuns(WM_LBUTTONDOWN, VK_SPACE, 0);
  Default();
}

// Piece i pairs with entry i - 1 of both lists: "Read ", "terms" and " first" with kinds 2 and 0
// give a link to targets[0] and a plain run. Pieces beyond the lists become plain. The result is
// FALSE on success too, so NextRun is the way to see whether runs were made.
BOOL CUXStaticText::SetHyperLinks(const std::vector<CString>& targets, const std::vector<int>& kinds) {
  if (targets.size() != kinds.size()) return FALSE;
  const std::vector<CString> pieces = UXSplitText(m_fullText);
  if (pieces.size() < 2) return FALSE;
  m_text = pieces[0];
  SetWindowTextInternally(m_text);
  int x = 0;
  {
    CClientDC dc(this);
    CUXSelFont font(&dc, &m_font);
    x = dc.GetTextExtent(m_text).cx + 6;
  }
  m_next.reset();
  CUXStaticText* previous = this;
  std::unique_ptr<CUXStaticText>* slot = &m_next;
  for (size_t i = 1; i < pieces.size(); ++i) {
    const bool known = i - 1 < kinds.size();
    const bool link = known && kinds[i - 1] == 2;
    std::unique_ptr<CUXStaticText> run;
    if (link) {
      auto hyper = std::make_unique<CUXHyperLink>();
      hyper->SetTarget(targets[i - 1]);
      run = std::move(hyper);
    } else {
      run = std::make_unique<CUXStaticText>();
    }
    CRect area;
    previous->GetClientRect(&area);
    // Each run is a child of the one before it, so x counts from that one's client area. If the
    // area is 300 wide and its text takes 54, the run starts at 60 and is 240 wide; with no room
    // left its width is 0. The id is the same for all runs and cannot tell them apart.
    run->Create(u"", WS_CHILD | WS_VISIBLE, CRect(x, 0, std::max<int>(area.right, x), area.bottom), previous, 0xFFFF);
    run->SetAlignment(1);
    run->ModifyStyle(SS_CENTER | SS_RIGHT, 0);
    run->RedrawWindow();
    run->SetText(TRUE, pieces[i]);
    run->ShowWindow(SW_SHOW);
    {
      CClientDC dc(run.get());
      CUXSelFont font(&dc, &run->m_font);
      x = dc.GetTextExtent(pieces[i]).cx + 6;
    }
    // Taken before the move: the object keeps its address when ownership passes to the slot, so
    // this pointer and the next slot stay valid.
    previous = run.get();
    *slot = std::move(run);
    slot = &previous->m_next;
  }
  return FALSE;
}

void CUXStaticText::LayoutLinkRuns() {
  if (!m_hWnd) return;
  std::vector<CUXStaticText*> runs;
  for (CUXStaticText* run = this; run && run->m_hWnd; run = run->m_next.get()) runs.push_back(run);
  std::vector<int> own(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    CClientDC dc(runs[i]);
    CUXSelFont font(&dc, &runs[i]->m_font);
    own[i] = dc.GetTextExtent(runs[i]->m_text).cx + 6;
  }
  // From the last run back: each holds the runs after it.
  int width = 0;
  // Widths add up from the end. With own widths of 60, 40 and 50, the last run is 50 wide at x 40,
  // the middle one 90 wide at x 60, and the label itself 150 wide.
  for (size_t i = runs.size(); i-- > 0;) {
    width += own[i];
    CRect r;
    runs[i]->GetWindowRect(&r);
    if (i == 0) {
      runs[i]->SetWindowPos(nullptr, 0, 0, width, r.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      CRect area;
      runs[i - 1]->GetClientRect(&area);
      runs[i]->SetWindowPos(nullptr, own[i - 1], 0, width, area.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  for (CUXStaticText* run : runs) run->Redraw();
}

// The object keeps one appended label: a second successful call destroys the first, and pointers
// to it go dead. After a failed call the earlier one remains.
CUXStaticText* CUXStaticText::AppendLabel(const CString& text, int gap) {
  if (!m_hWnd || !GetParent()) return nullptr;
  CRect area;
  GetWindowRect(&area);
  GetParent()->ScreenToClient(&area);
  CString measured = text;
  int width = 0;
  {
    CClientDC dc(this);
    CUXSelFont font(&dc, &m_font);
    width = dc.GetTextExtent(measured).cx + 6;
  }
  auto label = std::make_unique<CUXStaticText>();
  const CRect place(area.right + gap, area.top, area.right + gap + width, area.bottom);
  if (!label->Create(u"", WS_CHILD | WS_VISIBLE, place, GetParent(), 0xFFFF)) return nullptr;
  label->SetAlignment(m_alignment);
  label->SetBkColor(m_bkColor);
  label->SetTextBkColor(m_textBkColor);
  label->SetTextColor(m_textColor, FALSE);
  // The width was measured in this label's font, so the new one needs the same size. It has to
  // follow Create, where PreSubclassWindow works with the size of a fresh label.
  label->SetFontSize(m_fontSize, TRUE);
  label->SetText(TRUE, text);
  m_appended = std::move(label);
  return m_appended.get();
}

// ---- CUXHyperLink

BEGIN_MESSAGE_MAP(CUXHyperLink, CUXStaticText)
  ON_WM_MOUSEMOVE()
  ON_MESSAGE(WM_MOUSEHOVER, OnHover)
  ON_MESSAGE(WM_MOUSELEAVE, OnLeave)
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_SETCURSOR()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void CUXHyperLink::PreSubclassWindow() {
  CUXStaticText::PreSubclassWindow();
  // Overrides a size given before binding; to change it, call SetFontSize afterwards.
  m_fontSize = 14;
  m_logFont.lfHeight = UXPointsToHeight(14);
  RebuildFont();
  SetFontName(UXLibraryFace());
  SetTextColor(RGB(42, 172, 233), TRUE);
  m_secondColor = RGB(42, 172, 233);
  Redraw();
  // The program's own hand, else the system's; pictures only, nothing is run.
  HCURSOR hand = ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2027));
  if (!hand) hand = ::LoadCursorW(nullptr, IDC_HAND);
  m_hand = hand;
  m_cursor = hand;
  // Without SS_NOTIFY a static control lets the mouse pass through to its parent, and neither
  // hover nor clicks would arrive here.
  ModifyStyle(0, SS_NOTIFY);
  RebuildFont();
}

void CUXHyperLink::SetFontSize(int points) {
  m_fontSize = points;
  m_logFont.lfHeight = UXPointsToHeight(points);
  RebuildFont();
}

void CUXHyperLink::Underline(BOOL on) {
  m_textColor = RGB(42, 172, 233);
  m_logFont.lfUnderline = on ? 1 : 0;
  RebuildFont();
}

void CUXHyperLink::OnMouseMove(UINT, CPoint) {
  TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, m_hWnd, 5};
  ::TrackMouseEvent(&tme);
  Default();
}

LRESULT CUXHyperLink::OnHover(WPARAM, LPARAM) {
  Underline(TRUE);
  return 0;
}

LRESULT CUXHyperLink::OnLeave(WPARAM, LPARAM) {
  Underline(FALSE);
  return 0;
}

void CUXHyperLink::OnSetFocus(CWnd* pOld) {
  CUXStaticText::OnSetFocus(pOld);
  Underline(TRUE);
}

void CUXHyperLink::OnKillFocus(CWnd* pNew) {
  CUXStaticText::OnKillFocus(pNew);
  Underline(FALSE);
}

BOOL CUXHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
  if (!m_hand) return FALSE;
  ::SetCursor(m_hand);
  return TRUE;
}

// Needs the dialog test because GetParent gives a popup's owner too: without it the climb would
// leave an owned dialog for the window behind it.
HWND CUXHyperLink::Receiver() const {
  HWND at = ::GetParent(m_hWnd);
  auto isDialog = [](HWND h) {
    WCHAR cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    return lstrcmpW(cls, u"#32770") == 0;
  };
  while (at && ::GetParent(at) && !isDialog(at)) at = ::GetParent(at);
  return at;
}

// Also reached through SendToRuns when Space is released on the label. The report is posted as
// WM_NULL with the id in wParam, so the receiver acts after this handler is done.
void CUXHyperLink::OnLButtonDown(UINT nFlags, CPoint) {
  Default();
  HWND to = Receiver();
  if (!to) {
    ::PostMessageW(m_hWnd, WM_NULL, nFlags, 0);
    return;
  }
  ::PostMessageW(to, WM_NULL, static_cast<WPARAM>(ReportedId(to)), 0);
}

// Climbs until the parent is the receiver. For a dialog holding label 1005, a plain run in it and
// the link in that run, this gives 1005. If the climb does not meet the receiver, the link's own
// id is used.
int CUXHyperLink::ReportedId(HWND to) const {
  HWND under = m_hWnd;
  while (::GetParent(under) && ::GetParent(under) != to) under = ::GetParent(under);
  return ::GetDlgCtrlID(::GetParent(under) == to ? under : m_hWnd);
}

BOOL CUXHyperLink::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_SPACE) {
    HWND to = Receiver();
    if (to) ::PostMessageW(to, kLinkBySpace, static_cast<WPARAM>(ReportedId(to)), pMsg->lParam);
    return TRUE;
  }
  return CWnd::PreTranslateMessage(pMsg);
}

// ---- CUXStaticTransparency

BEGIN_MESSAGE_MAP(CUXStaticTransparency, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_PAINT()
END_MESSAGE_MAP()

HBRUSH CUXStaticTransparency::CtlColor(CDC*, UINT) { return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)); }

// Lays black over what is already there at an opacity of 191 of 255, about three quarters: a
// channel of 200 comes out near 50.
void CUXStaticTransparency::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  if (r.IsRectEmpty()) return;
  BITMAPINFO info = Info32(r.Width(), r.Height());
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(dc.m_hDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) return;
  // AC_SRC_ALPHA makes the blend read each pixel's alpha byte, so it must be full for the constant
  // 191 alone to decide.
  std::fill_n(static_cast<uint32_t*>(bits), static_cast<size_t>(r.Width()) * static_cast<size_t>(r.Height()), 0xFF000000u);
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap* old = memory.SelectObject(CBitmap::FromHandle(dib));
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 191, AC_SRC_ALPHA};
  dc.AlphaBlend(0, 0, r.Width(), r.Height(), &memory, 0, 0, r.Width(), r.Height(), blend);
  memory.SelectObject(old);
  ::DeleteObject(dib);
}

}  // namespace UXStyle
