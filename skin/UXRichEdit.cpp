/*
 * Sets a default font when the control is created, then lets callers append formatted pieces,
 * change that default or stream in RTF. The methods share no fields of their own: text, selection
 * and default format live in the control, so its window must exist first. Format calls change just
 * the attributes named in dwMask.
 */
#include "UXRichEdit.h"

#include <algorithm>

namespace UXStyle {

IMPLEMENT_DYNAMIC(CUXRichEdit, CRichEditCtrl)

BEGIN_MESSAGE_MAP(CUXRichEdit, CRichEditCtrl)
  ON_WM_CREATE()
END_MESSAGE_MAP()

int CUXRichEdit::OnCreate(LPCREATESTRUCTW cs) {
  if (CRichEditCtrl::OnCreate(cs) == -1) return -1;
  CHARFORMATW cf{};
  cf.dwMask = CFM_FACE | CFM_SIZE;
  cf.yHeight = 180;  // 9 points in twips
  lstrcpynW(cf.szFaceName, u"Quorvel Display", LF_FACESIZE);
  SetDefaultCharFormat(cf);
  return 0;
}

void CUXRichEdit::AppendText(const CString& text, COLORREF colour, BOOL underline, BOOL bold, BOOL italic) {
  const LONG start = GetTextLength();
  SetSel(start, start);
  ReplaceSel(text, FALSE);
  // The insertion leaves a caret behind it, so the new piece is selected again from its old start:
  // 5 characters added to 10 select 10 to 15, and earlier text keeps its format.
  SetSel(start, GetTextLength());
  CHARFORMATW cf{};
  cf.dwMask = CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
  cf.crTextColor = colour;
  cf.dwEffects = (underline ? CFE_UNDERLINE : 0) | (bold ? CFE_BOLD : 0) | (italic ? CFE_ITALIC : 0);
  SetSelectionCharFormat(cf);
  HideSelection(TRUE, FALSE);
  SendMessage(EM_LINESCROLL, 0, 1);
}

void CUXRichEdit::SetFontName(const CString& face) {
  CHARFORMATW cf{};
  GetDefaultCharFormat(cf);
  std::fill(std::begin(cf.szFaceName), std::end(cf.szFaceName), 0);
  lstrcpynW(cf.szFaceName, face, 32);
  cf.dwMask = CFM_FACE;
  SetDefaultCharFormat(cf);
}

void CUXRichEdit::SetFontSize(int points) {
  CHARFORMATW cf{};
  GetDefaultCharFormat(cf);
  // Heights are in twips, 20 to a point, so 12 points give 240.
  cf.yHeight = points * 20;
  cf.dwMask = CFM_SIZE;
  SetDefaultCharFormat(cf);
}

void CUXRichEdit::LoadRTFFile(LPCWSTR path) {
  CFile file(path, CFile::modeRead | CFile::shareDenyWrite);
  EDITSTREAM es{};
  // The cookie carries the file to the callback; a local object is enough because StreamIn returns
  // after the last read.
  es.dwCookie = reinterpret_cast<DWORD_PTR>(&file);
  es.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) -> DWORD {
    // No exception crosses the control's callback: a failed read ends the stream.
    try {
      *got = static_cast<LONG>(reinterpret_cast<CFile*>(cookie)->Read(buffer, static_cast<UINT>(wanted)));
      return 0;
    } catch (CFileException* e) {
      e->Delete();
      *got = 0;
      return 1;
    }
  };
  StreamIn(SF_RTF, es);
  SendMessage(EM_LINESCROLL, 0, 1);
}

}  // namespace UXStyle
