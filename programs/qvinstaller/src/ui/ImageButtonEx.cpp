#include "ImageButtonEx.h"

#include "UXState.h"

namespace qvinst {

// The hover and pressed pictures are the skinned image button's.
BEGIN_MESSAGE_MAP(CImageButtonEx, UXStyle::CUXButtonImage)
END_MESSAGE_MAP()

void CImageButtonEx::SetTextParts(int parts) {
  m_nParts = parts;
  RecalcLayout();
}

void CImageButtonEx::SetTextFont(int points, BOOL bold, int parts) {
  LOGFONTW lf{};
  lf.lfHeight = MulDiv(points, 96, 72);
  lstrcpynW(lf.lfFaceName, UXStyle::UXLibraryFace(), LF_FACESIZE);
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  for (int i = 0; i < 3; ++i) {
    if (!(parts & (1 << i))) continue;
    m_font[i].DeleteObject();
    m_font[i].CreateFontIndirect(&lf);
  }
}

void CImageButtonEx::SetText(const std::u16string& text, int parts) {
  for (int i = 0; i < 3; ++i)
    if (parts & (1 << i)) m_text[i] = text;
}

void CImageButtonEx::SetMargins(const int* top, const int* side, const int* bottom) {
  if (top && *top != -1) m_nTopMargin = *top;
  if (side && *side != -1) m_nSideMargin = *side;
  if (bottom && *bottom != -1) m_nBottomMargin = *bottom;
}

void CImageButtonEx::RecalcLayout() {
  for (CRect& r : m_rect) r.SetRectEmpty();
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  const int w = client.Width(), h = client.Height();
  if (m_nParts & kPart1) m_rect[0] = CRect(m_nSideMargin, m_nTopMargin, w, m_nTopMargin + 40);
  if (m_nParts & kPart2) m_rect[1] = CRect(m_nSideMargin, h - m_nBottomMargin - 22, w - m_nSideMargin, h - m_nBottomMargin);
  if (m_nParts & kPart3) m_rect[2] = CRect(m_nSideMargin, h - m_nBottomMargin - 22, w, h - m_nBottomMargin);
}

void CImageButtonEx::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CUXButtonImage::DrawItem(lpDIS);
  CString caption;
  GetWindowText(caption);
  for (std::u16string& text : m_text)
    if (text.empty()) text = caption.GetString();
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc->SetTextColor(m_crText);
  UINT format = DT_SINGLELINE;
  auto draw = [&](int index, UINT more) {
    CFont* old = m_font[index].m_hObject ? dc->SelectObject(&m_font[index]) : nullptr;
    format |= more;
    const std::u16string& text = m_text[index];
    CRect r = m_rect[index];
    const size_t at = index == 2 ? text.find(kBreak) : std::u16string::npos;
    if (at == std::u16string::npos) {
      dc->DrawText(text.c_str(), static_cast<int>(text.size()), &r, format);
    } else {
      CRect above = r;
      above.OffsetRect(0, -22);
      const std::u16string first = text.substr(0, at), rest = text.substr(at + 4);
      dc->DrawText(first.c_str(), static_cast<int>(first.size()), &above, format);
      dc->DrawText(rest.c_str(), static_cast<int>(rest.size()), &r, format);
    }
    if (old) dc->SelectObject(old);
  };
  if (m_nParts & kPart1) draw(0, DT_VCENTER);
  if (m_nParts & kPart2) draw(1, DT_VCENTER | DT_CENTER);
  if (m_nParts & kPart3) draw(2, DT_VCENTER);
  dc->SetTextColor(oldColour);
  dc->SetBkMode(oldMode);
}

}  // namespace qvinst
