// The menu's link buttons, its language dialog and its licence dialog.
#include "FrontEndDialogs.h"
#include "LicenseText.h"
#include "Texts.h"

namespace qvcdfront {

// ---- The link buttons

BEGIN_MESSAGE_MAP(CLauncherBtn, CBitmapButton)
  ON_WM_NCHITTEST()
  ON_WM_TIMER()
  ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CLauncherBtn::CLauncherBtn(const MenuContext& context, const std::u16string& section)
    : m_entry(context.folder, context.mainIni, section) {}

CLauncherBtn::~CLauncherBtn() = default;

void CLauncherBtn::SetUnderlined() {
  LOGFONTW font{};
  HFONT current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  if (!current) current = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  ::GetObjectW(current, sizeof font, &font);
  font.lfUnderline = TRUE;
  m_underlined.DeleteObject();
  m_underlined.CreateFontIndirect(&font);
  SetFont(&m_underlined);
}

void CLauncherBtn::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  int state = 0;
  if (item->itemState & ODS_DISABLED) state = 3;
  else if (item->itemState & ODS_SELECTED) state = 1;
  else if (item->itemState & ODS_FOCUS) state = 2;
  m_lastState = state;
  CRect area(item->rcItem);
  area.DeflateRect(4, 4);
  CString text;
  GetWindowText(text);
  HGDIOBJ oldFont = dc->SelectObject(m_underlined.m_hObject ? static_cast<CGdiObject*>(&m_underlined) : GetFont());
  CRect measured = area;
  dc->DrawText(text, &measured, DT_WORDBREAK | DT_CALCRECT);
  const int top = area.top + (area.Height() - measured.Height()) / 2;
  CRect textRect(area.left, top, area.right, top + measured.Height());
  dc->FillSolidRect(&item->rcItem, state == 2 ? m_focusBackground : m_background);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(state == 3 ? m_disabledText : (m_hover ? m_hoverText : m_text));
  dc->DrawText(text, &textRect, DT_WORDBREAK);
  if (state == 1 || state == 2) {
    CRect focus = textRect;
    focus.InflateRect(3, 3);
    dc->DrawFocusRect(&focus);
  }
  if (oldFont) ::SelectObject(item->hDC, oldFont);
}

LRESULT CLauncherBtn::OnNcHitTest(CPoint point) {
  const LRESULT hit = CBitmapButton::OnNcHitTest(point);
  CPoint client = point;
  ScreenToClient(&client);
  CRect r;
  GetClientRect(&r);
  if (!m_hover && r.PtInRect(client)) {
    m_hover = TRUE;
    Invalidate();
    SetTimer(1, 1, nullptr);
  }
  return hit;
}

void CLauncherBtn::OnTimer(UINT_PTR) {
  POINT p{};
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  CRect r;
  GetClientRect(&r);
  if (!r.PtInRect(p)) PostMessage(WM_MOUSELEAVE);
}

void CLauncherBtn::OnMouseLeave() {
  KillTimer(1);
  m_hover = FALSE;
  Invalidate();
}

// ---- The language dialog

BEGIN_MESSAGE_MAP(CLanguageDlg, CDialog)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CLanguageDlg::CLanguageDlg(const MenuContext& context) : CDialog(kLanguageTemplate, nullptr), m_context(context) {
  m_languages.Open(context.folder, context.osCode, context.wow64, context.systemLanguage);
}

BOOL CLanguageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  auto text = [this](UINT id) { return LoadText(m_context.module, m_language, id); };
  SetWindowText(m_caption.c_str());
  SetDlgItemTextW(1013, text(3).c_str());
  SetDlgItemTextW(IDOK, text(14).c_str());
  SetDlgItemTextW(IDCANCEL, text(9).c_str());
  SetDlgItemTextW(1025, text(22).c_str());
  m_list.Attach(GetDlgItem(1015)->m_hWnd);
  FillLanguageList();
  return TRUE;
}

void CLanguageDlg::FillLanguageList() {
  m_list.ResetContent();
  for (LANGID offered : m_languages.OfferedLanguages(m_language)) {
    const std::u16string name = LoadText(m_context.module, m_language, m_languages.ResourceId(offered));
    const int at = m_list.AddString(name.c_str());
    if (at >= 0) m_list.SetItemData(at, offered);
  }
  m_list.SetCurSel(0);
}

void CLanguageDlg::OnOK() {
  const int at = m_list.GetCurSel();
  m_language = at < 0 ? 65535 : static_cast<LANGID>(m_list.GetItemData(at));
  CDialog::OnOK();
}

void CLanguageDlg::OnDestroy() {
  if (m_list.m_hWnd) m_list.Detach();
  CDialog::OnDestroy();
}

// ---- The licence dialog

CLicenseDlg::CLicenseDlg(const MenuContext& context, LANGID language)
    : CDialog(kLicenseTemplate, nullptr),
      m_context(context),
      m_language(language),
      m_entry(context.folder, context.mainIni, u"LICENSE AGREEMENT") {}

BOOL CLicenseDlg::FindLicenseFile() {
  if (m_context.folder.empty()) return FALSE;
  m_entry.SetLaunchContext(u"", m_language, u"");
  const std::u16string path = m_entry.GetPath();
  if (path.empty()) return FALSE;
  m_path = m_context.folder + path;
  return TRUE;
}

BOOL CLicenseDlg::LoadLicenseText() {
  m_text = qvcdfront::LoadLicenseText(m_path);
  return !m_text.empty();
}

BOOL CLicenseDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_caption.c_str());
  SetDlgItemTextW(IDOK, LoadText(m_context.module, m_language, 21).c_str());
  SetDlgItemTextW(1022, LoadText(m_context.module, m_language, 19).c_str());
  // The edit box shows the text's line ends as the platform's own pairs.
  std::u16string shown;
  for (size_t i = 0; i < m_text.size(); ++i) {
    if (m_text[i] == u'\n' && (i == 0 || m_text[i - 1] != u'\r')) shown.push_back(u'\r');
    shown.push_back(m_text[i]);
  }
  SetDlgItemTextW(1021, shown.c_str());
  // The reader starts at the top of the text, nothing selected.
  if (CWnd* close = GetDlgItem(IDOK)) GotoDlgCtrl(close);
  return FALSE;
}

}  // namespace qvcdfront
