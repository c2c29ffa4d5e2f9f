// The network cable screen, the push-button set-up and its check, the
// printer's Wi-Fi status and the licence agreement.
#include "ProgramLaunch.h"
#include "ScreenParts.h"
#include "Screens.h"
#include "UiTexts.h"
#include "akfile.h"

namespace qvinst {

// ---- Connect to network

BEGIN_MESSAGE_MAP(CConnectToNetwork, CMinimisingScreen)
  ON_WM_SHOWWINDOW()
  ON_WM_LBUTTONDOWN()
  ON_COMMAND(IDC_BACK, OnBack)
  ON_COMMAND(IDC_NEXT, OnNext)
  ON_COMMAND(IDC_CANCEL_HIDDEN, OnCancelButton)
  ON_COMMAND(1107, OnAdvanced)
END_MESSAGE_MAP()

CConnectToNetwork::CConnectToNetwork() : CMinimisingScreen(IDD_CONNECT_TO_NETWORK, nullptr) {}

void CConnectToNetwork::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_NEXT, m_next);
  DDX_Control(pDX, 1107, m_advanced);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1050, m_subtitle);
  DDX_Control(pDX, 1049, m_hint);
  DDX_Control(pDX, IDC_BACK, m_back);
}

BOOL CConnectToNetwork::OnInitDialog() {
  CMinimisingScreen::OnInitDialog();
  SetWindowText(Text(u"IDS_TITLE_APP", 143).c_str());
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1050, u"IDS_STATIC_DLG_TLT_NETWORK", IDS_NETWORK_TITLE);
  SetItemText(1049, u"IDS_STATIC_CONNECT_TO_NETWORK_HINT", IDS_NETWORK_HINT);
  SetItemText(IDC_NEXT, u"IDS_BTN_NEXT", 169);
  SetItemText(IDC_CANCEL_HIDDEN, u"IDS_BTN_CANCEL", 161);
  for (int control : {IDC_BACK, IDC_NEXT, IDC_CANCEL_HIDDEN}) SetEnlargedFont(control);
  ShowItem(IDC_CANCEL_HIDDEN, false);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Style(m_hint, 14, 0xB1B1B1);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1050, 119, 156, 700, 35);
  Place(1049, 120, 200, 700, 20);
  Place(IDC_BACK, 55, 147, 47, 47);
  LoadBack(m_back);
  Place(1105, 331, 269, 360, 250);
  Place(IDC_NEXT, 740, 480, 160, 40);
  Place(1107, 120, 480, 160, 40);
  m_next.SetTextFont(14, FALSE);
  m_next.SetColorScheme(1);
  m_advanced.SetTextFont(14, FALSE);
  m_advanced.SetColorScheme(0);
  SetItemText(1107, u"IDS_BTN_ADVANCED", 308);
  Picture(this, m_pApp, 1105, IDB_NETWORK_CABLE);
  UpdateData(FALSE);
  return TRUE;
}

void CConnectToNetwork::OnShowWindow(BOOL show, UINT status) {
  CMinimisingScreen::OnShowWindow(show, status);
  if (show) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_next.m_hWnd), TRUE);
}

void CConnectToNetwork::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

void CConnectToNetwork::OnBack() {
  CTemplateDlg::OnOK();
  m_nNextScreen = SCR_SELECT_CONNECTION;
}

void CConnectToNetwork::OnNext() {
  CTemplateDlg::OnOK();
  m_nNextScreen = SCR_EXIT;
  if (g_pSetting) LaunchConfiguredProgram(g_pSetting->InstallEthernet, g_pSetting->InstallEthernet_Param);
}

void CConnectToNetwork::OnAdvanced() {
  if (!g_pSetting) return;
  SendMessage(WM_SHOW_CONNECT_TO_NETWORK, 0, 0);
  LaunchConfiguredProgram(g_pSetting->InstallEthernetAdvanced, g_pSetting->InstallEthernetAdvanced_Param);
}

// ---- Push-button set-up

BEGIN_MESSAGE_MAP(CConnectViaWPSDlg, CMinimisingScreen)
  ON_WM_SHOWWINDOW()
  ON_COMMAND(IDC_BACK, OnBack)
  ON_COMMAND(IDC_NEXT, OnNext)
  ON_COMMAND(IDC_CANCEL_HIDDEN, OnCancelButton)
  ON_COMMAND(1064, OnManual)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CConnectViaWPSDlg::CConnectViaWPSDlg() : CMinimisingScreen(IDD_CONNECT_VIA_WPS, nullptr) {}
CConnectViaWPSDlg::~CConnectViaWPSDlg() = default;

void CConnectViaWPSDlg::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_NEXT, m_next);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1033, m_subtitle);
  DDX_Control(pDX, 1031, m_hintTitle1);
  DDX_Control(pDX, 1034, m_hintTitle2);
  DDX_Control(pDX, 1028, m_hint1);
  DDX_Control(pDX, 1067, m_hint2);
  DDX_Control(pDX, 1064, m_manual);
  DDX_Control(pDX, IDC_BACK, m_back);
}

std::u16string CConnectViaWPSDlg::SplitClickHere(std::u16string sentence, std::u16string label, bool* labelFirst) {
  if (label == u"Handmatige instelling") label += u"en";
  if (label.find(u'&') != std::u16string::npos) label.erase(0, 1);
  const size_t found = sentence.find(label);
  const long long pos = found == std::u16string::npos ? -1 : static_cast<long long>(found);
  const long long length = static_cast<long long>(sentence.size()), labelLength = static_cast<long long>(label.size());
  const std::u16string head = pos > 0 ? sentence.substr(0, static_cast<size_t>(pos)) : std::u16string();
  long long tailLength = length - pos - labelLength;
  if (tailLength < 0) tailLength = 0;
  if (tailLength > length) tailLength = length;
  const std::u16string tail = sentence.substr(static_cast<size_t>(length - tailLength));
  std::u16string result = head + u";" + label + u";" + tail;
  if (!result.empty() && result.front() == u';') result.erase(0, 1);
  if (labelFirst) *labelFirst = pos == 0;
  return result;
}

void CConnectViaWPSDlg::MakeClickHere() {
  const std::u16string sentence = Text(u"IDS_BTN_CLICK_HERE", 172);
  const std::u16string label = Text(u"IDS_BTN_MANUAL", IDS_MANUAL_LINK);
  bool labelFirst = false;
  const std::u16string text = SplitClickHere(sentence, label, &labelFirst);
  const std::vector<int> kinds = labelFirst ? std::vector<int>{1, 1} : std::vector<int>{2, 1};
  if (labelFirst) {
    auto link = std::make_unique<UXStyle::CUXHyperLink>();
    link->SetTextColor(0xE9AC2A, FALSE);
    m_pClickHere = std::move(link);
  } else {
    m_pClickHere = std::make_unique<UXStyle::CUXStaticText>();
    m_pClickHere->SetTextColor(0xB1B1B1, FALSE);
  }
  CDataExchange dx(this, FALSE);
  DDX_Control(&dx, 1066, *m_pClickHere);
  m_pClickHere->SetAlignment(kRunAlignment);
  m_pClickHere->SetText(TRUE, text.c_str());
  m_pClickHere->SetFontSize(14, TRUE);
  m_pClickHere->SetHyperLinks({CString(), CString()}, kinds);
  m_pClickHere->LayoutLinkRuns();
}

BOOL CConnectViaWPSDlg::OnInitDialog() {
  CMinimisingScreen::OnInitDialog();
  SetWindowText(Text(u"IDS_TITLE_APP", 143).c_str());
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1033, u"IDS_STATIC_DLG_TLT_WPS", 170);
  SetItemText(1031, u"IDS_STATIC_WPS_HINT_TITLE", IDS_WPS_STEP1_TITLE);
  SetItemText(1028, u"IDS_STATIC_WPS_HINT", 171);
  SetItemText(1034, u"IDS_STATIC_WPS_HINT1_TITLE", IDS_WPS_STEP2_TITLE);
  SetItemText(1067, u"IDS_STATIC_WPS_HINT1", 194);
  SetItemText(IDC_NEXT, u"IDS_BTN_NEXT", 169);
  SetItemText(IDC_CANCEL_HIDDEN, u"IDS_BTN_CANCEL", 161);
  Place(1066, 120, 450, 600, 20);
  MakeClickHere();
  for (int control : {1064, IDC_BACK, IDC_NEXT, IDC_CANCEL_HIDDEN}) SetEnlargedFont(control);
  ShowItem(IDC_CANCEL_HIDDEN, false);
  ShowItem(1064, false);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Style(m_hintTitle1, 13, 0xB1B1B1);
  Style(m_hint1, 12, 0xB1B1B1);
  Style(m_hintTitle2, 13, 0xB1B1B1);
  Style(m_hint2, 12, 0xB1B1B1);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1033, 119, 156, 900, 60);
  Place(1031, 120, 220, 350, 20);
  Place(1028, 120, 240, 310, 70);
  Place(1034, 500, 220, 350, 20);
  Place(1067, 500, 240, 310, 70);
  Place(IDC_BACK, 55, 147, 47, 47);
  LoadBack(m_back);
  Place(1043, 190, 330, 123, 105);
  Place(1045, 420, 343, 118, 64);
  Place(1044, 659, 315, 123, 115);
  Place(IDC_NEXT, 750, 480, 135, 35);
  m_next.SetTextFont(14, FALSE);
  m_next.SetColorScheme(1);
  Picture(this, m_pApp, 1043, IDB_WPS_PRINTER);
  Picture(this, m_pApp, 1045, IDB_WPS_ARROW);
  Picture(this, m_pApp, 1044, IDB_WPS_ROUTER);
  UpdateData(FALSE);
  return TRUE;
}

LRESULT CConnectViaWPSDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NULL && wParam == 1066) OnManual();
  return CMinimisingScreen::WindowProc(message, wParam, lParam);
}

void CConnectViaWPSDlg::OnShowWindow(BOOL show, UINT status) {
  CMinimisingScreen::OnShowWindow(show, status);
  if (show) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_next.m_hWnd), TRUE);
}

void CConnectViaWPSDlg::OnBack() {
  CTemplateDlg::OnOK();
  m_nNextScreen = SCR_SELECT_CONNECTION;
}

void CConnectViaWPSDlg::OnNext() {
  CTemplateDlg::OnOK();
  m_nNextScreen = SCR_WIRELESS_CONNECTION;
}

void CConnectViaWPSDlg::OnManual() {
  m_nNextScreen = SCR_CONNECT;
  CTemplateDlg::OnOK();
}

void CConnectViaWPSDlg::OnPaint() {
  CPaintDC dc(this);
  CWnd* first = GetDlgItem(1068);
  if (!first) return;
  CRect r;
  first->GetWindowRect(&r);
  ScreenToClient(&r);
  const int radius = r.Width() / 12;
  dc.RoundRect(&r, CPoint(radius, radius));
  if (CWnd* second = GetDlgItem(1069)) {
    CRect s;
    second->GetWindowRect(&s);
    ScreenToClient(&s);
    dc.RoundRect(&s, CPoint(radius, radius));
  }
}

void CConnectViaWPSDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

// ---- Wireless connection check

BEGIN_MESSAGE_MAP(CWirelessConnectionDlg, CMinimisingScreen)
  ON_COMMAND(IDC_NEXT, OnNext)
  ON_COMMAND(1044, OnManual)
  ON_COMMAND(IDC_BACK, OnBack)
  ON_COMMAND(IDC_CANCEL_HIDDEN, OnCancelButton)
  ON_WM_LBUTTONDOWN()
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CWirelessConnectionDlg::CWirelessConnectionDlg() : CMinimisingScreen(IDD_WIRELESS_CONNECTION, nullptr) {}

void CWirelessConnectionDlg::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1034, m_subtitle);
  DDX_Control(pDX, 1035, m_text);
  DDX_Control(pDX, 1044, m_manual);
  DDX_Control(pDX, IDC_NEXT, m_next);
  DDX_Control(pDX, IDC_BACK, m_back);
}

BOOL CWirelessConnectionDlg::OnInitDialog() {
  CMinimisingScreen::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1034, u"IDS_STATIC_DLG_TLT_WIRELESS", 173);
  SetItemText(1044, u"IDS_BTN_MANUAL", 189);
  SetItemText(IDC_NEXT, u"IDS_BTN_NEXT", 169);
  SetItemText(IDC_CANCEL_HIDDEN, u"IDS_BTN_CANCEL", 161);
  const std::u16string text = Text(u"IDS_STATIC_WL_MSG1", 174) + u"\n" + Text(u"IDS_STATIC_WL_MSG2", 175) +
                              u"\n\n\n\n" + Text(u"IDS_STATIC_WL_MSG3", 176) + u"\n\n\n\n" +
                              Text(u"IDS_STATIC_WL_MSG4", 204) + u"\n" + Text(u"IDS_STATIC_WL_MSG5", 205);
  m_text.SetText(TRUE, text.c_str());
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Style(m_text, 13, 0xB1B1B1);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1034, 119, 156, 700, 30);
  Place(1035, 119, 243, m_wLangID == 1033 ? 690 : 800, 237);
  Place(1044, 120, 480, 160, 40);
  Place(IDC_NEXT, 740, 480, 160, 40);
  Place(IDC_BACK, 55, 147, 47, 47);
  for (int control : {1044, IDC_BACK, IDC_NEXT, IDC_CANCEL_HIDDEN}) SetEnlargedFont(control);
  m_manual.SetTextFont(14, FALSE);
  m_manual.SetColorScheme(0);
  m_next.SetTextFont(14, FALSE);
  m_next.SetColorScheme(1);
  LoadBack(m_back);
  return TRUE;
}

void CWirelessConnectionDlg::OnShowWindow(BOOL show, UINT status) {
  CMinimisingScreen::OnShowWindow(show, status);
  if (show) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_next.m_hWnd), TRUE);
}

void CWirelessConnectionDlg::OnNext() {
  m_nNextScreen = SCR_EXIT;
  CTemplateDlg::OnOK();
  if (g_pSetting) LaunchConfiguredProgram(g_pSetting->SearchPrinter, g_pSetting->SearchPrinter_Param);
}

void CWirelessConnectionDlg::OnManual() {
  m_nNextScreen = SCR_CONNECT;
  CTemplateDlg::OnOK();
}

void CWirelessConnectionDlg::OnBack() {
  m_nNextScreen = SCR_CONNECT_VIA_WPS;
  CTemplateDlg::OnOK();
}

void CWirelessConnectionDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

// ---- Wi-Fi status

BEGIN_MESSAGE_MAP(CConfirmWifiStatusDlg, CMinimisingScreen)
  ON_COMMAND(IDC_NEXT, OnNext)
  ON_COMMAND(IDC_BACK, OnBack)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CConfirmWifiStatusDlg::CConfirmWifiStatusDlg() : CMinimisingScreen(IDD_CONFIRM_WIFI_STATUS, nullptr) {}

void CConfirmWifiStatusDlg::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1092, m_subtitle);
  DDX_Control(pDX, 1093, m_hint);
  DDX_Control(pDX, IDC_NEXT, m_next);
  DDX_Control(pDX, IDC_BACK, m_back);
}

BOOL CConfirmWifiStatusDlg::OnInitDialog() {
  CMinimisingScreen::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1092, u"IDS_STATIC_DLG_WIFI_STATUS", 210);
  SetItemText(1093, u"IDS_STATIC_CONNFIRM_WIFI_STATUS_HINT", 211);
  SetItemText(IDC_NEXT, u"IDS_BTN_NEXT", 169);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Style(m_hint, 14, 0x878787);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1092, 119, 156, 800, 35);
  Place(1093, 119, 205, 370, 300);
  Place(IDC_NEXT, 740, 480, 160, 40);
  Place(IDC_BACK, 55, 147, 47, 47);
  Place(1039, 550, 140, 220, 320);
  // The sub-title's box reaches under the picture: the picture lies on top.
  if (CWnd* picture = GetDlgItem(1039)) picture->SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  m_next.SetTextFont(14, FALSE);
  m_next.SetColorScheme(1);
  LoadBack(m_back);
  if (CWnd* picture = GetDlgItem(1039))
    if (HBITMAP bitmap = m_pApp ? m_pApp->GetBitmap(IDB_WIFI_ICON, 220, 170) : nullptr)
      picture->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  UpdateData(FALSE);
  return TRUE;
}

void CConfirmWifiStatusDlg::OnNext() {
  m_nNextScreen = SCR_SEARCH_PRINTER;
  CTemplateDlg::OnOK();
}

void CConfirmWifiStatusDlg::OnBack() {
  m_nNextScreen = SCR_SELECT_CONNECTION;
  CTemplateDlg::OnOK();
}

void CConfirmWifiStatusDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

// ---- Licence agreement

BEGIN_MESSAGE_MAP(CConfirmEulaDlg, CTemplateDlg)
  ON_COMMAND(1072, OnAccept)
  ON_COMMAND(1073, OnDecline)
  ON_COMMAND(IDC_BACK, OnBack)
  ON_COMMAND(IDC_NEXT, OnNext)
END_MESSAGE_MAP()

CConfirmEulaDlg::CConfirmEulaDlg() : CTemplateDlg(IDD_CONFIRM_EULA, nullptr) {}

void CConfirmEulaDlg::DoDataExchange(CDataExchange* pDX) {
  CTemplateDlg::DoDataExchange(pDX);
  DDX_Control(pDX, 1071, m_ctlLicense);
}

int CConfirmEulaDlg::LicenceFormat(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  const std::u16string ending = dot == std::u16string::npos ? name : name.substr(dot + 1);
  if (lstrcmpiW(ending.c_str(), u"txt") == 0) return SF_TEXT | SF_UNICODE;
  if (lstrcmpiW(ending.c_str(), u"rtf") == 0) return SF_RTF;
  return 0;
}

namespace {

DWORD CALLBACK EulaStreamCallback(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
  auto* file = reinterpret_cast<CFile*>(cookie);
  *got = 0;
  try {
    *got = static_cast<LONG>(file->Read(buffer, static_cast<UINT>(wanted)));
  } catch (CException* e) {
    e->Delete();
    return 1;
  }
  return 0;
}

}  // namespace

bool CConfirmEulaDlg::LoadLicence() {
  if (!g_pSetting) return false;
  const std::u16string name = DocumentFor(g_pSetting->StartupLicense, m_wLangID);
  if (name.empty()) return false;
  m_strLicensePath = InInstallerFolder(name);
  const int format = LicenceFormat(name);
  if (format == 0 || !FileExists(m_strLicensePath)) return false;
  CFile file;
  if (!file.Open(m_strLicensePath.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return false;
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&file);
  stream.pfnCallback = &EulaStreamCallback;
  m_ctlLicense.StreamIn(format, stream);
  return m_ctlLicense.GetTextLength() > 0;
}

BOOL CConfirmEulaDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1074, u"IDS_STATIC_LICENSE_AGREEMENT", 198);
  SetItemText(1072, u"IDS_RADIO_ACCEPT", 199);
  SetItemText(1073, u"IDS_RADIO_NOT_ACCEPT", 201);
  SetItemText(IDC_BACK, u"IDS_BTN_BACK", 160);
  SetItemText(IDC_NEXT, u"IDS_BTN_NEXT", 169);
  SetTripleFont(IDC_TITLE);
  SetDoubleBoldFont(1074);
  for (int control : {1072, 1073, IDC_BACK, IDC_NEXT}) SetEnlargedFont(control);
  CheckDlgButton(1073, BST_CHECKED);
  GetDlgItem(IDC_NEXT)->EnableWindow(FALSE);
  SwitchDefault(IDC_NEXT, IDC_BACK);
  // Without a licence to read there is nothing to accept: Next stays off.
  m_bLicenceShown = LoadLicence();
  CHARFORMATW format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_SIZE | CFM_COLOR;
  format.yHeight = 200;
  format.dwEffects = CFE_AUTOCOLOR;
  m_ctlLicense.SetDefaultCharFormat(format);
  UpdateData(FALSE);
  // The licence takes the focus without the whole of it selected.
  m_ctlLicense.SetFocus();
  m_ctlLicense.SetSel(0, 0);
  return FALSE;
}

void CConfirmEulaDlg::SwitchDefault(int from, int to) {
  if (CWnd* a = GetDlgItem(from)) a->SendMessage(BM_SETSTYLE, a->GetStyle() & ~BS_DEFPUSHBUTTON, TRUE);
  SendMessage(DM_SETDEFID, static_cast<WPARAM>(to));
  if (CWnd* b = GetDlgItem(to)) b->SendMessage(BM_SETSTYLE, b->GetStyle() | BS_DEFPUSHBUTTON, TRUE);
}

void CConfirmEulaDlg::OnAccept() {
  GetDlgItem(IDC_NEXT)->EnableWindow(m_bLicenceShown);
  if (m_bLicenceShown) SwitchDefault(IDC_BACK, IDC_NEXT);
}

void CConfirmEulaDlg::OnDecline() {
  GetDlgItem(IDC_NEXT)->EnableWindow(FALSE);
  SwitchDefault(IDC_NEXT, IDC_BACK);
}

void CConfirmEulaDlg::OnBack() {
  m_nNextScreen = SCR_MAIN_MENU;
  CTemplateDlg::OnOK();
}

void CConfirmEulaDlg::OnNext() {
  m_nNextScreen = m_nNextEula;
  CTemplateDlg::OnOK();
  if (m_nNextEula == 0 && g_pSetting) LaunchConfiguredProgram(g_pSetting->InstallSoftware, g_pSetting->InstallSoftware_Param);
}

}  // namespace qvinst
