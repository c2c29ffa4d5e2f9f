// The search-retry page: three paragraphs, each a heading and a sentence
// holding one link (marked by semicolons) laid out on one or two lines of
// at most 600 pixels; a click on a link ends the page with its paragraph's
// code.
#include <functional>

#include "Dialogs.h"

namespace qvdlg {

namespace {

constexpr int kLineWidth = 600;

struct Paragraph {
  int heading;
  int line1, line2;
  int headingY, line1Y, line2Y;
  int code;
};
constexpr Paragraph kParagraphs[3] = {
    {3186, 3187, 3188, 245, 265, 285, 4},
    {3189, 3190, 3191, 318, 338, 358, 3},
    {3192, 3193, 3194, 405, 425, 445, 5},
};

// The pieces of `text` between separators: none when the text starts with
// the separator or has none; after the last separator found past the start,
// the rest (when not empty) is the last piece.
std::vector<CString> SplitAt(const CString& text, char16_t separator) {
  std::vector<CString> pieces;
  int at = text.Find(separator);
  if (at <= 0) return pieces;
  CString rest = text;
  while (at > 0) {
    pieces.push_back(rest.Left(at));
    rest = rest.Mid(at + 1);
    at = rest.Find(separator);
  }
  if (!rest.IsEmpty()) pieces.push_back(rest);
  return pieces;
}

CString Piece(const std::vector<CString>& pieces, size_t i) { return i < pieces.size() ? pieces[i] : CString(); }

// The two lines of a sentence, by the widths `width` measures.
void SplitSentence(const CString& sentence, const std::function<int(const CString&)>& width, CString* line1,
                   CString* line2) {
  *line1 = CString();
  *line2 = CString();
  if (width(sentence) <= kLineWidth) {
    *line1 = sentence;
    return;
  }
  const std::vector<CString> parts = SplitAt(sentence, u';');
  const CString before = Piece(parts, 0), link = Piece(parts, 1), after = Piece(parts, 2);
  const int wBefore = width(before), wLink = width(link);
  const CString marked = u";" + link + u";";
  auto spill = [&](const CString& word) { *line2 += word + (word == u"." ? u"" : u" "); };
  if (wBefore > kLineWidth) {
    int sum = 0;
    for (const CString& word : SplitAt(before, u' ')) {
      sum += width(word + u" ");
      if (sum <= kLineWidth) *line1 += word + u" ";
      else spill(word);
    }
    *line2 += marked + after;
  } else if (wBefore == kLineWidth || wBefore + wLink > kLineWidth) {
    *line1 = before;
    *line2 = marked + after;
  } else if (wBefore + wLink == kLineWidth) {
    *line1 = before + marked;
    *line2 = after;
  } else {
    *line1 = before + marked;
    int sum = wBefore + wLink;
    for (const CString& word : SplitAt(after, u' ')) {
      sum += width(word);
      if (sum <= kLineWidth) *line1 += u" " + word;
      else spill(word);
    }
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CSearchRetryDlg, CInstPage)
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

BOOL CSearchRetryDlg::OnInitDialog() {
  CInstPage::OnInitDialog();
  auto text = [this](int slot) { return Slot(m_info->text[slot]); };
  m_confirmLeaving = true;
  m_leave = LeaveQuestion{text(5), text(7), text(6)};
  SetWindowText(text(0));
  SetupBanner(m_banner, text(0));
  SetupFlow(m_flow, text(1));
  for (int i = 0; i < 3; ++i) LayOut(i, text(2 + i));
  CenterWindow();
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return TRUE;
}

void CSearchRetryDlg::LayOut(int index, const CString& text) {
  const Paragraph& p = kParagraphs[index];
  const std::vector<CString> parts = SplitAt(text, u'\n');
  const CString heading = Piece(parts, 0), sentence = Piece(parts, 1);
  SetupLabel(m_headings[index], p.heading, heading, CRect(120, p.headingY, 800, p.headingY + 20), 14);
  // Measured in the lines' own font (the heading's: 14 points in the
  // library's face). The page's DC as it comes has a narrower font, which
  // kept too many words on line 1 and pushed the link past line 2's end.
  CClientDC dc(this);
  CFont font;
  LOGFONTW face = m_headings[index].LogFont();
  face.lfHeight = UXStyle::UXPointsToHeight(14);
  CFont* old = font.CreateFontIndirect(&face) ? dc.SelectObject(&font) : nullptr;
  auto width = [&dc](const CString& s) { return static_cast<int>(dc.GetTextExtent(s).cx); };
  CString lines[2];
  SplitSentence(sentence, width, &lines[0], &lines[1]);
  if (old) dc.SelectObject(old);
  const int ids[2] = {p.line1, p.line2};
  const int ys[2] = {p.line1Y, p.line2Y};
  for (int l = 0; l < 2; ++l) {
    CString line = lines[l];
    int x = 120;
    if (line.Left(1) == u";") {
      line = u" " + line;
      x = 110;
    }
    UXStyle::CUXStaticText& control = m_lines[index * 2 + l];
    SetupLabel(control, ids[l], line, CRect(x, ys[l], x + 680, ys[l] + 20), 14);
    // The run after the first semicolon is the link, the next plain text.
    control.SetHyperLinks({CString(), CString()}, {2, 1});
    control.LayoutLinkRuns();
    PlaceWindow(control, x, ys[l], 680, 20);
  }
  const int holder = lines[0].Find(u';') >= 1 ? 0 : 1;
  m_lines[index * 2 + holder].ModifyStyle(0, WS_TABSTOP);
}

LRESULT CSearchRetryDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_NULL || message == UXStyle::kLinkBySpace) && wParam != 0) {
    for (const Paragraph& p : kParagraphs)
      if (static_cast<int>(wParam) == p.line1 || static_cast<int>(wParam) == p.line2) {
        chosen = p.code;
        EndDialog(kEndForward);
        return 0;
      }
  }
  return CInstPage::WindowProc(message, wParam, lParam);
}

BOOL CSearchRetryDlg::PreTranslateMessage(MSG* pMsg) {
  // Enter presses no button here.
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) return TRUE;
  return CInstPage::PreTranslateMessage(pMsg);
}

void CSearchRetryDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CInstPage::OnShowWindow(bShow, nStatus);
  if (bShow) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace qvdlg
