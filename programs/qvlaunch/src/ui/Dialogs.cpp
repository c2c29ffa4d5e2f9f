// The choosers, the settings dialog and the about box.
#include <cstdio>

#include "LaunchWindows.h"
#include "qvplat/text.h"
#include "win/version.h"

namespace qvlaunch {

// ---- The printer chooser

BEGIN_MESSAGE_MAP(CPrintersDlg, CDialog)
  ON_MESSAGE(WM_PRINTER_LIST_CLICK, OnListClick)
  ON_NOTIFY(NM_DBLCLK, 1029, OnListDoubleClick)
END_MESSAGE_MAP()

CPrintersDlg::CPrintersDlg(CWnd* owner, HMODULE module) : CDialog(kPrinterTemplate, owner), m_module(module) {}

BOOL CPrintersDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_caption.c_str());
  SetDlgItemTextW(1031, LoadLanguageString(m_module, 57439).c_str());
  SetDlgItemTextW(IDCANCEL, LoadLanguageString(m_module, 57442).c_str());
  m_list.SubclassDlgItem(1029, this);
  CRect r;
  m_list.GetClientRect(&r);
  const int c = (r.Width() - GetSystemMetrics(SM_CXVSCROLL)) / 10;
  m_list.InsertColumn(0, LoadLanguageString(m_module, 57401).c_str(), LVCFMT_LEFT, 5 * c - 2);
  m_list.InsertColumn(1, LoadLanguageString(m_module, 57402).c_str(), LVCFMT_LEFT, 3 * c);
  m_list.InsertColumn(2, LoadLanguageString(m_module, 57403).c_str(), LVCFMT_LEFT, 2 * c);
  // Each printer's test may wait for the status console; the window keeps
  // answering meanwhile.
  const std::vector<std::u16string> names = m_names;
  const BOOL filter = m_filter;
  RunOffWindowThread([&] { m_rows = BuildPrinterRows(names, filter != FALSE); });
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const int at = m_list.InsertItem(static_cast<int>(i), m_rows[i].name.c_str());
    m_list.SetItemText(at, 1, m_rows[i].model.c_str());
    m_list.SetItemText(at, 2, m_rows[i].connection.c_str());
    m_list.SetItemData(at, m_rows[i].available ? 1 : 0);
  }
  m_list.UseNormalFont();
  if (!m_rows.empty()) {
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SetFocus();
  }
  m_names.clear();
  for (const auto& row : m_rows) m_names.push_back(row.name);
  if (m_rows.size() <= 1) EndDialog(0);
  return FALSE;
}

BOOL CPrintersDlg::ChooseSelectedPrinter() {
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return FALSE;
  if (!m_rows[static_cast<size_t>(row)].available || m_rows[static_cast<size_t>(row)].connection.empty()) return FALSE;
  m_chosen = m_rows[static_cast<size_t>(row)].name;
  EndDialog(IDOK);
  return TRUE;
}

void CPrintersDlg::OnOK() { ChooseSelectedPrinter(); }

LRESULT CPrintersDlg::OnListClick(WPARAM, LPARAM) { return ChooseSelectedPrinter(); }

void CPrintersDlg::OnListDoubleClick(NMHDR*, LRESULT* result) {
  ChooseSelectedPrinter();
  *result = 0;
}

// ---- The model chooser

BEGIN_MESSAGE_MAP(CPModelDlg, CDialog)
  ON_NOTIFY(NM_CLICK, 1027, OnListClick)
END_MESSAGE_MAP()

CPModelDlg::CPModelDlg(CWnd* owner, HMODULE module) : CDialog(kModelTemplate, owner), m_module(module) {}

BOOL CPModelDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_caption.c_str());
  SetDlgItemTextW(57388, LoadLanguageString(m_module, 57438).c_str());
  SetDlgItemTextW(IDCANCEL, LoadLanguageString(m_module, 57442).c_str());
  m_list.SubclassDlgItem(1027, this);
  CRect r;
  m_list.GetClientRect(&r);
  m_list.InsertColumn(0, u"", LVCFMT_LEFT, r.Width());
  if (GetParent())
    for (size_t i = 0; i < m_models.size(); ++i) m_list.InsertItem(static_cast<int>(i), m_models[i].c_str());
  m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.SetFocus();
  return FALSE;
}

void CPModelDlg::OnListClick(NMHDR*, LRESULT* result) {
  *result = 0;
  if (!m_list.IsHot()) return;
  POINT at{};
  GetCursorPos(&at);
  m_list.ScreenToClient(&at);
  LVHITTESTINFO hit{};
  hit.pt = at;
  const int row = m_list.HitTest(&hit);
  if (row < 0) return;
  m_chosen = row;
  EndDialog(IDOK);
}

void CPModelDlg::OnOK() {
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  m_chosen = row;
  EndDialog(IDOK);
}

// ---- The settings dialog

BEGIN_MESSAGE_MAP(CUnfSettingDlg, CDialog)
  ON_MESSAGE(WM_LAUNCHER_CLOSE_CHILD, OnCloseChild)
END_MESSAGE_MAP()

CUnfSettingDlg::CUnfSettingDlg(WindowFlags& flags, ToolTable& tools, HMODULE module)
    : CDialog(kSettingsTemplate, nullptr), m_flags(flags), m_tools(tools), m_module(module) {}

BOOL CUnfSettingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  auto text = [this](UINT id) { return LoadLanguageString(m_module, id); };
  SetWindowText(text(57437).c_str());
  SetDlgItemTextW(IDOK, text(57440).c_str());
  SetDlgItemTextW(IDCANCEL, text(57441).c_str());
  SetDlgItemTextW(1054, text(57435).c_str());
  SetDlgItemTextW(1055, text(57436).c_str());
  const struct {
    int id;
    UINT label;
    BOOL on;
  } flags[] = {{1037, 57432, m_flags.startWithWindows}, {1038, 57433, m_flags.hiddenAtStart},
               {1039, 57434, m_flags.hideOnClose}};
  for (const auto& f : flags) {
    SetDlgItemTextW(f.id, text(f.label).c_str());
    CheckDlgButton(f.id, f.on ? BST_CHECKED : BST_UNCHECKED);
  }
  int box = 1040;
  for (const auto& t : m_tools) {
    if (t.state == -1) continue;
    SetDlgItemTextW(box, text(t.menuLabel).c_str());
    CheckDlgButton(box, t.state == 1 ? BST_CHECKED : BST_UNCHECKED);
    ++box;
  }
  for (; box <= 1046; ++box)
    if (CWnd* unused = GetDlgItem(box)) unused->ShowWindow(SW_HIDE);
  if (m_centre) CenterWindow();
  return TRUE;
}

void CUnfSettingDlg::OnOK() {
  m_flags.startWithWindows = IsDlgButtonChecked(1037) == BST_CHECKED;
  m_flags.hiddenAtStart = IsDlgButtonChecked(1038) == BST_CHECKED;
  m_flags.hideOnClose = IsDlgButtonChecked(1039) == BST_CHECKED;
  int box = 1040;
  for (auto& t : m_tools) {
    if (t.state == -1) continue;
    t.state = IsDlgButtonChecked(box++) == BST_CHECKED ? 1 : 0;
  }
  CDialog::OnOK();
}

LRESULT CUnfSettingDlg::OnCloseChild(WPARAM, LPARAM) {
  OnCancel();
  return 0;
}

// ---- The about box

BEGIN_MESSAGE_MAP(CUnfAboutDlg, CDialog)
  ON_WM_PAINT()
  ON_MESSAGE(WM_LAUNCHER_CLOSE_CHILD, OnCloseChild)
END_MESSAGE_MAP()

std::u16string CopyrightYears(DWORD year) {
  return year <= 2008 ? std::u16string(u"2008") : qvplat::Format(u"%d-%d", 2008, static_cast<int>(year));
}

CUnfAboutDlg::CUnfAboutDlg(CWnd* owner, HMODULE module, DWORD copyrightYear)
    : CDialog(kAboutTemplate, nullptr), m_owner(owner), m_module(module), m_year(copyrightYear) {}

CUnfAboutDlg::~CUnfAboutDlg() {
  if (m_nameFont) DeleteObject(m_nameFont);
  if (m_picture) DeleteObject(m_picture);
}

BOOL CUnfAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  auto text = [this](UINT id) { return LoadLanguageString(m_module, id); };
  SetWindowText(text(57420).c_str());
  LOGFONTW font{};
  HDC dc = ::GetDC(m_hWnd);
  font.lfHeight = -MulDiv(18, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ::ReleaseDC(m_hWnd, dc);
  font.lfWeight = FW_BOLD;
  font.lfCharSet = ANSI_CHARSET;
  lstrcpynW(font.lfFaceName, GetLauncherLanguage() == 1041 ? u"ＭＳ Ｐゴシック" : u"Arial", LF_FACESIZE);
  m_nameFont = CreateFontIndirectW(&font);
  ::SendDlgItemMessageW(m_hWnd, 1047, WM_SETFONT, reinterpret_cast<WPARAM>(m_nameFont), TRUE);
  SetDlgItemTextW(1047, text(57416).c_str());
  int major = 0, minor = 0;
  char16_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
  if (size) {
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoW(self, 0, size, data.data()) &&
        VerQueryValueW(data.data(), u"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
      major = HIWORD(fixed->dwFileVersionMS);
      minor = LOWORD(fixed->dwFileVersionMS);
    }
  }
  SetDlgItemTextW(1048, (text(57418) + u" " + qvplat::Format(u"%d.%d", major, minor)).c_str());
  const std::u16string notice =
      m_year == 0 ? text(57419) : qvplat::Format(text(57503).c_str(), CopyrightYears(m_year).c_str());
  SetDlgItemTextW(1049, notice.c_str());
  SetDlgItemTextW(IDOK, text(57440).c_str());
  m_picture = static_cast<HBITMAP>(LoadImageW(m_module, MAKEINTRESOURCEW(215), IMAGE_BITMAP, 0, 0, 0));
  if (m_owner) CenterWindow(m_owner);
  return TRUE;
}

void CUnfAboutDlg::OnPaint() {
  CPaintDC dc(this);
  CWnd* line = GetDlgItem(1050);
  BITMAP info{};
  if (!line || !m_picture || !GetObjectW(m_picture, sizeof info, &info)) return;
  CRect r;
  line->GetWindowRect(&r);
  ScreenToClient(&r);
  HDC memory = CreateCompatibleDC(dc.m_hDC);
  HGDIOBJ old = SelectObject(memory, m_picture);
  TransparentBlt(dc.m_hDC, r.left, r.top - 82, info.bmWidth, info.bmHeight, memory, 0, 0, info.bmWidth, info.bmHeight,
                 RGB(255, 0, 255));
  SelectObject(memory, old);
  DeleteDC(memory);
}

void CUnfAboutDlg::Close() {
  if (m_owner && m_owner->m_hWnd) m_owner->PostMessage(WM_LAUNCHER_ABOUT_CLOSED);
  DestroyWindow();
}

void CUnfAboutDlg::OnOK() { Close(); }
void CUnfAboutDlg::OnCancel() { Close(); }
void CUnfAboutDlg::PostNcDestroy() { delete this; }

LRESULT CUnfAboutDlg::OnCloseChild(WPARAM, LPARAM) {
  ShowWindow(SW_HIDE);
  return 0;
}

}  // namespace qvlaunch
