// The main menu and the connection choice.
#include "PeerWindows.h"
#include "ProgramLaunch.h"
#include "ScreenParts.h"
#include "Screens.h"
#include "UiTexts.h"

namespace qvinst {

namespace {

// The languages whose screens use the English templates.
constexpr LANGID kSameTemplateLanguages[] = {1033, 1036, 1040, 1031, 3082, 1030, 1043, 1044, 1053, 1041};

// OnLanguageChange asks this before and after a change. Only a differing answer makes it close the
// menu and have it opened again.
bool SameTemplate(LANGID language) {
  for (LANGID l : kSameTemplateLanguages)
    if (l == language) return true;
  return false;
}

// The image button's five pictures, given as normal, selected, focused,
// disabled and under the pointer, in the skinned button's order.
void LoadChoicePictures(UXStyle::CUXButtonImage& button, UINT normal, UINT selected, UINT focused, UINT disabled,
                        UINT hover) {
  // The hover picture is the last argument here but the third one for the button. The callers in
  // this file pass 0 for it and give the focus picture twice, so a disabled button looks like a
  // focused one.
  button.LoadBitmaps(normal, selected, hover, focused, disabled);
}

// Two of the button's text parts are used: part 1 for the caption at size 28 and part 3 for the
// description at size 14. SetTexts later replaces just the two strings, so the margins, parts and
// fonts set here have to last for the life of the screen.
void SetUpChoice(CImageButtonEx& button, const std::u16string& caption, const std::u16string& description) {
  const int keep = -1, bottom = 6;
  button.SetMargins(&keep, &keep, &bottom);
  button.SetTextParts(CImageButtonEx::kPart1 | CImageButtonEx::kPart3);
  button.SetTextFont(28, FALSE, CImageButtonEx::kPart1);
  button.SetTextFont(14, FALSE, CImageButtonEx::kPart3);
  button.SetText(caption, CImageButtonEx::kPart1);
  button.SetText(description, CImageButtonEx::kPart3);
}

}  // namespace

// ---- Main menu

BEGIN_MESSAGE_MAP(CSelectLanguageDlg, CMinimisingScreen)
  ON_COMMAND(1121, OnSetup)
  ON_COMMAND(1122, OnConnect)
  ON_COMMAND(1123, OnChange)
  ON_COMMAND_RANGE(1005, 1010, OnLink)
  ON_COMMAND_RANGE(1098, 1098, OnLink)
  ON_MESSAGE(WM_LINK_KEY, OnLinkKey)
  ON_MESSAGE(UXStyle::kStaticClicked, OnStaticClicked)
  ON_MESSAGE(UXStyle::kOverlayChanged, OnOverlay)
  ON_MESSAGE(WM_SHOW_TOP_SCREEN, OnShowTopScreenHere)
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDOWN()
  ON_CBN_SELCHANGE(IDC_LANGUAGES, OnLanguageChange)
  ON_WM_ACTIVATE()
END_MESSAGE_MAP()

CSelectLanguageDlg::CSelectLanguageDlg() : CMinimisingScreen(IDD_MAIN_MENU, nullptr) {}

// The attached members hold no window until this has run, so nothing may touch m_languages or the
// buttons before the base OnInitDialog has done its data exchange.
void CSelectLanguageDlg::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1020, m_newPrinter);
  DDX_Control(pDX, 1021, m_existing);
  DDX_Control(pDX, 1097, m_support);
  DDX_Control(pDX, 1005, m_guide);
  DDX_Control(pDX, 1007, m_trouble);
  DDX_Control(pDX, 1009, m_features);
  DDX_Control(pDX, 1010, m_video);
  DDX_Control(pDX, 1098, m_notice);
  DDX_Control(pDX, 1121, m_setup);
  DDX_Control(pDX, 1122, m_connect);
  DDX_Control(pDX, 1123, m_change);
  DDX_Control(pDX, IDC_LANGUAGES, m_languages);
}

BOOL CSelectLanguageDlg::OnInitDialog() {
  // Coming back to the main menu ends a one-click search. The search and printer-found screens
  // read this flag to choose their next step, so a value left over would send them down the
  // one-click path.
  if (m_pApp) m_pApp->m_bOneClickSearch = 0;
  CMinimisingScreen::OnInitDialog();
  // The order counts: the list must have a selection before ApplySelection can read it, and the
  // language must be set before SetTexts fetches its strings.
  FillLanguages();
  ApplySelection();
  SetTexts();
  // Without a configured video its link would have nothing to open. The user guide link is
  // likewise dropped when WebPack is set. With no settings loaded both links stay visible.
  if (g_pSetting && g_pSetting->InstallationVideo.empty()) m_video.ShowWindow(SW_HIDE);
  if (g_pSetting && g_pSetting->WebPack) m_guide.ShowWindow(SW_HIDE);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1020, 119, 152, 310, 40);
  Place(1021, 447, 152, 310, 40);
  Place(1097, 769, 152, 250, 40);
  Place(1005, 768, 224, 200, 40);
  Place(1007, 768, 264, 200, 40);
  Place(1009, 768, 304, 200, 40);
  Place(1010, 768, 344, 220, 40);
  Place(1098, 768, 344, 220, 40);
  Place(1121, 120, 220, 300, 310);
  Place(1122, 450, 220, 280, 150);
  Place(1123, 450, 380, 280, 150);
  LoadChoicePictures(m_setup, IDB_SETUP, IDB_SETUP_PRESSED, IDB_SETUP_FOCUS, IDB_SETUP_FOCUS, 0);
  LoadChoicePictures(m_connect, IDB_CONNECT, IDB_CONNECT_PRESSED, IDB_CONNECT_FOCUS, IDB_CONNECT_FOCUS, 0);
  LoadChoicePictures(m_change, IDB_CHANGE, IDB_CHANGE_PRESSED, IDB_CHANGE_FOCUS, IDB_CHANGE_FOCUS, 0);
  SetUpChoice(m_setup, Text(u"IDS_STATIC_SETUP", 184), Text(u"IDS_STATIC_WANT_SETUP_PRINTER", 217));
  SetUpChoice(m_connect, Text(u"IDS_STATIC_INSTALL_DRIVER", 185), Text(u"IDS_STATIC_WANT_INSTALL_PRINTER", 218));
  SetUpChoice(m_change, Text(u"IDS_STATIC_CHANGE_PRINTER", 213), Text(u"IDS_STATIC_WANT_CHANGE_PRINTER", 219));
  UpdateData(FALSE);
  return TRUE;
}

// Lists the configured languages that also have a row in g_LanguageNames; a code without a row is
// left out silently. The language code travels as the entry's item data, which is where
// ApplySelection reads it back. Without settings the list stays empty and the current language is
// kept.
void CSelectLanguageDlg::FillLanguages() {
  m_languages.ResetContent();
  if (!g_pSetting) return;
  for (int language : g_pSetting->Languages) {
    for (const LanguageName& row : g_LanguageNames) {
      // A row with language 0 is passed over, so a 0 among the configured languages cannot match
      // it.
      if (row.language == 0 || row.language != language) continue;
      const int at = m_languages.AddString(Text(row.key, row.id).c_str());
      m_languages.SetItemData(at, row.language);
      if (row.language == m_wLangID) m_languages.SetCurSel(at);
    }
  }
  // ResetContent has cleared the selection, so a negative index here means that the current
  // language is not among the entries. The first entry then takes its place.
  if (m_languages.GetCurSel() < 0 && m_languages.GetCount() > 0) m_languages.SetCurSel(0);
  // One language leaves nothing to choose. With 1033 alone the count is 1 and the box is hidden
  // and disabled; with 1033 and 1036 it is shown.
  const bool several = m_languages.GetCount() > 1;
  m_languages.EnableWindow(several);
  m_languages.ShowWindow(several ? SW_SHOW : SW_HIDE);
}

// Makes the selected entry the language of both the application and this screen. With no
// selection, or an entry whose data is 0, the old language stays in force.
void CSelectLanguageDlg::ApplySelection() {
  const int at = m_languages.GetCurSel();
  if (at < 0) return;
  const LANGID language = static_cast<LANGID>(m_languages.GetItemData(at));
  if (language < 1) return;
  if (m_pApp) m_pApp->SetUILanguage(language);
  m_wLangID = language;
  UpdateData(FALSE);
}

// Runs when the screen opens and again after a language change that keeps the same template.
// Whatever is set here must therefore bear being set twice.
void CSelectLanguageDlg::SetTexts() {
  SetWindowText(Text(u"IDS_TITLE_APP", 143).c_str());
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1020, u"IDS_STATIC_NEW_PRINTER", 144);
  SetItemText(1021, u"IDS_STATIC_EXISTING_PRINTER", 145);
  SetItemText(1097, u"IDS_STATIC_SUPPORT_PRINTER", 215);
  SetItemText(1005, u"IDS_LINK_USER_GUIDE", 147);
  SetItemText(1007, u"IDS_LINK_TROUBLE_SHOOTING_GUIDE", 148);
  SetItemText(1009, u"IDS_LINK_PRODUCT_FEATURES", 149);
  SetItemText(1010, u"IDS_LINK_INSTRALLATION_VIDEO", 212);
  m_strNotice = Text(u"IDS_LINK_ENVIRONMENTAL_INFOMATION_NOTICE", 216);
  m_notice.SetText(TRUE, m_strNotice.c_str());
  m_notice.SetFontSize(15);
  // The notice link gets its text but is disabled and hidden. OnInitDialog gives it the same place
  // as the video link, 768 by 344, so showing both would lay one over the other.
  m_notice.EnableWindow(FALSE);
  m_notice.ShowWindow(SW_HIDE);
  m_title.SetFontSize(50, TRUE);
  m_title.SetTextColor(0xE9AC2A, TRUE);
  for (UXStyle::CUXStaticText* heading : {&m_newPrinter, &m_existing, &m_support}) {
    heading->SetFontSize(26, TRUE);
    heading->SetTextColor(0x878787, TRUE);
  }
  for (UXStyle::CUXHyperLink* link : {&m_guide, &m_trouble, &m_features, &m_video}) link->SetFontSize(15);
  m_setup.SetText(Text(u"IDS_STATIC_SETUP", 184), CImageButtonEx::kPart1);
  m_setup.SetText(Text(u"IDS_STATIC_WANT_SETUP_PRINTER", 217), CImageButtonEx::kPart3);
  m_connect.SetText(Text(u"IDS_STATIC_INSTALL_DRIVER", 185), CImageButtonEx::kPart1);
  m_connect.SetText(Text(u"IDS_STATIC_WANT_INSTALL_PRINTER", 218), CImageButtonEx::kPart3);
  m_change.SetText(Text(u"IDS_STATIC_CHANGE_PRINTER", 213), CImageButtonEx::kPart1);
  m_change.SetText(Text(u"IDS_STATIC_WANT_CHANGE_PRINTER", 219), CImageButtonEx::kPart3);
  for (CImageButtonEx* button : {&m_setup, &m_connect, &m_change}) button->Invalidate();
}

// Runs the menu out of sight until the tool asks for it. The window is created modeless, which
// already runs OnInitDialog, and is then driven by a modal loop of its own. The result is false
// just when the window could not be created; true means that the loop has ended, whatever the user
// chose.
bool CSelectLanguageDlg::RunHidden() {
  if (!Create(IDD_MAIN_MENU, nullptr)) return false;
  ShowWindow(SW_HIDE);
  m_bHiddenStart = true;
  // Under the hidden title at once, so that the tool finds it however it
  // was activated.
  SendMessage(WM_SHOW_TOP_SCREEN, 0, 0);
  // Set after the message above, so that this title stands whatever the handler has put in the
  // member.
  m_strSavedTitle = Text(u"IDS_TITLE_APP", 143).c_str();
  TellTool(kToolHiddenTitle, WM_SHOW_WELCOME, 1, 0);
  m_bModal = TRUE;
  m_bContinueModal = TRUE;
  RunModalLoop();
  m_bModal = FALSE;
  // The window may already be gone when the loop ends, hence the test of the handle.
  if (m_hWnd) DestroyWindow();
  return true;
}

LRESULT CSelectLanguageDlg::OnShowTopScreenHere(WPARAM show, LPARAM back) {
  // Shown by the tool, the screen is no longer waiting for it.
  if (show && FromInstallerOrTool()) m_bHiddenStart = false;
  // The flag is cleared before the screen is shown, because showing can activate the window, and
  // OnActivate would send it straight back into hiding while the flag is set.
  return OnShowTopScreen(show, back);
}

// While the screen waits hidden, an activation by anything but the tool must not bring it up: it
// is put back under the hidden title and the tool is told to show its welcome page instead. The
// message carries 0, so it does not clear m_bHiddenStart and the next activation is treated alike.
void CSelectLanguageDlg::OnActivate(UINT state, CWnd* other, BOOL minimised) {
  if (m_bHiddenStart && state != WA_INACTIVE) {
    SendMessage(WM_SHOW_TOP_SCREEN, 0, 0);
    TellTool(kToolHiddenTitle, WM_SHOW_WELCOME, 1, 0);
  }
  CMinimisingScreen::OnActivate(state, other, minimised);
}

void CSelectLanguageDlg::OnSetup() {
  m_nNextScreen = SCR_SELECT_CONNECTION;
  CTemplateDlg::OnOK();
}

// Ends the menu with SCR_EXIT and then starts the configured driver installation. Without settings
// the screen still closes, but nothing is started.
void CSelectLanguageDlg::OnConnect() {
  m_nNextScreen = SCR_EXIT;
  CTemplateDlg::OnOK();
  if (g_pSetting) LaunchConfiguredProgram(g_pSetting->InstallSoftware, g_pSetting->InstallSoftware_Param);
}

// Unlike OnConnect this does not end the dialog. The menu goes out of the way, its loop keeps
// running, and m_nNextScreen is left alone.
void CSelectLanguageDlg::OnChange() {
  SendMessage(WM_SHOW_TOP_SCREEN, 0, 0);
  if (g_pSetting) LaunchConfiguredProgram(g_pSetting->ConfigurePrint, g_pSetting->ConfigurePrint_Param);
}

// Picks the document in two passes: first the entry for the current language, then the entry for
// language 0 as the general one. With entries for 1036 and 0 and the menu in 1031, the first pass
// finds nothing and the second takes the entry for 0.
void CSelectLanguageDlg::OpenGuide(UINT id) {
  if (!g_pSetting) return;
  const DocumentPaths& list = id == 1005   ? g_pSetting->UsersGuide
                              : id == 1007 ? g_pSetting->TroubleShootingGuide
                                           : g_pSetting->ProductFeaturesGuide;
  if (list.empty()) return;
  std::u16string path;
  for (const auto& [language, value] : list)
    if (language == m_wLangID) {
      path = Trimmed(value);
      break;
    }
  // An entry for the current language that is blank after trimming also ends up here, so a blank
  // value counts as no value.
  if (path.empty())
    for (const auto& [language, value] : list)
      if (language == 0) {
        path = Trimmed(value);
        break;
      }
  OpenDocument(path);
}

void CSelectLanguageDlg::OnLink(UINT id) {
  switch (id) {
    case 1005:
    case 1007:
    case 1009:
      OpenGuide(id);
      break;
    case 1010:
      if (g_pSetting) OpenDocument(g_pSetting->InstallationVideo);
      break;
    case 1098: {
      CLot4Setting dialog(this);
      dialog.DoModal();
      break;
    }
    // The message map sends the whole range 1005 to 1010 here, so 1006 and 1008 arrive too and are
    // ignored.
    default:
      break;
  }
}

LRESULT CSelectLanguageDlg::OnLinkKey(WPARAM id, LPARAM) {
  if (id == 1005 || id == 1007 || id == 1009 || id == 1010 || id == 1098) OnLink(static_cast<UINT>(id));
  return 0;
}

// Treats the three picture areas like the buttons beside them. The point must be in screen
// coordinates. The areas are tested in turn and the first hit wins; the result tells whether there
// was one.
bool CSelectLanguageDlg::PictureArea(CPoint screen) {
  if (IsPointOnControl(screen.x, screen.y, 1035)) OnSetup();
  else if (IsPointOnControl(screen.x, screen.y, 1036)) OnConnect();
  else if (IsPointOnControl(screen.x, screen.y, 1095)) OnChange();
  else return false;
  return true;
}

LRESULT CSelectLanguageDlg::OnStaticClicked(WPARAM, LPARAM point) {
  // The halves are widened as signed numbers, because a monitor left of or above the main one has
  // negative coordinates. An x of -200 is packed as 65336 and would miss the areas without the
  // cast.
  PictureArea(CPoint(static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))));
  return 0;
}

void CSelectLanguageDlg::OnLButtonUp(UINT, CPoint point) {
  ClientToScreen(&point);
  PictureArea(point);
}

// A press on a picture area is left alone, since the release in OnLButtonUp is what triggers it.
// Starting a drag there would take the click away. A press elsewhere moves the window.
void CSelectLanguageDlg::OnLButtonDown(UINT, CPoint point) {
  ClientToScreen(&point);
  for (int area : {1035, 1036, 1095})
    if (IsPointOnControl(point.x, point.y, area)) return;
  BeginDragMove(point.x, point.y);
}

void CSelectLanguageDlg::OnLanguageChange() {
  // Must be read before ApplySelection, which overwrites m_wLangID.
  const bool wasSame = SameTemplate(m_wLangID);
  ApplySelection();
  // From 1033 to 1036 both answers are true, so the texts are changed in place. From 1033 to a
  // language outside the list they differ, and the menu is closed to be opened anew.
  if (SameTemplate(m_wLangID) == wasSame) {
    SetTexts();
    UpdateData(FALSE);
    return;
  }
  // Another template: the loop opens the menu again in it.
  m_nNextScreen = SCR_MAIN_MENU;
  CTemplateDlg::OnOK();
  if (m_pApp) m_pApp->ReleaseBitmaps();
  HeaderPictures();
}

// ---- Connection choice

BEGIN_MESSAGE_MAP(CSelectConnectionDlg, CMinimisingScreen)
  ON_COMMAND(1118, OnEthernet)
  ON_COMMAND(1119, OnUsb)
  ON_COMMAND(1120, OnWireless)
  ON_COMMAND(IDC_BACK, OnBack)
  ON_COMMAND(IDC_CANCEL_HIDDEN, OnCancelButton)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CSelectConnectionDlg::CSelectConnectionDlg() : CMinimisingScreen(IDD_SELECT_CONNECTION, nullptr) {}

void CSelectConnectionDlg::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1022, m_subtitle);
  DDX_Control(pDX, 1062, m_hint1);
  DDX_Control(pDX, 1059, m_hint2);
  DDX_Control(pDX, 1118, m_ethernet);
  DDX_Control(pDX, 1119, m_usb);
  DDX_Control(pDX, 1120, m_wireless);
  DDX_Control(pDX, IDC_BACK, m_back);
}

BOOL CSelectConnectionDlg::OnInitDialog() {
  CMinimisingScreen::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1022, u"IDS_STATIC_DLG_TLT_CONNECTION", 159);
  SetItemText(1118, u"IDS_STATIC_ETHERNET", 188);
  SetItemText(1119, u"IDS_STATIC_USB", 187);
  SetItemText(1120, u"IDS_STATIC_WIRELESS", 186);
  SetItemText(1062, u"IDS_STATIC_SELCONNECTION_HINT1", 209);
  SetItemText(1059, u"IDS_STATIC_SELCONNECTION_HINT2", 214);
  SetItemText(IDC_CANCEL_HIDDEN, u"IDS_BTN_CANCEL", 161);
  SetEnlargedFont(IDC_CANCEL_HIDDEN);
  m_title.SetFontSize(50, TRUE);
  m_title.SetTextColor(0xE7E7E7, TRUE);
  m_subtitle.SetFontSize(23, TRUE);
  m_subtitle.SetTextColor(0x878787, TRUE);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1022, 119, 156, 700, 30);
  Place(IDC_BACK, 55, 147, 47, 47);
  LoadBack(m_back);
  LoadChoicePictures(m_ethernet, IDB_ETHERNET, IDB_ETHERNET_PRESSED, IDB_ETHERNET_FOCUS, IDB_ETHERNET_FOCUS, 0);
  LoadChoicePictures(m_usb, IDB_USB, IDB_USB_PRESSED, IDB_USB_FOCUS, IDB_USB_FOCUS, 0);
  LoadChoicePictures(m_wireless, IDB_WIRELESS, IDB_WIRELESS_PRESSED, IDB_WIRELESS_FOCUS, IDB_WIRELESS_FOCUS, 0);

  // Without settings all three kinds are offered.
  const bool wireless = !g_pSetting || g_pSetting->SupportWireless;
  const bool usb = !g_pSetting || g_pSetting->SupportUSB;
  const bool ethernet = !g_pSetting || g_pSetting->SupportEthernet;
  // The offered kinds from the left: Ethernet, USB, Wireless.
  int x = 119;
  // Stays -1 unless the wireless button is shown; the hints below belong to that button and are
  // moved only then.
  int wirelessX = -1;
  // Hidden kinds take up no room, since x advances only for a shown button. With all three on they
  // stand at 119, 399 and 679. With USB off, wireless moves up to 399 and its hints start at 398.
  for (auto [button, on] : {std::pair<CImageButtonEx*, bool>{&m_ethernet, ethernet}, {&m_usb, usb}, {&m_wireless, wireless}}) {
    if (!on) {
      // Disabled as well as hidden, so that the keyboard cannot trigger a kind that is not
      // offered.
      button->EnableWindow(FALSE);
      button->ShowWindow(SW_HIDE);
      continue;
    }
    if (button == &m_wireless) wirelessX = x;
    button->MoveWindow(x, 219, 240, 220, TRUE);
    x += 280;
  }
  if (wirelessX >= 0) {
    m_hint1.MoveWindow(wirelessX - 1, 458, 340, 20, TRUE);
    m_hint2.MoveWindow(wirelessX - 1, 478, 340, 40, TRUE);
  }
  for (CImageButtonEx* button : {&m_ethernet, &m_usb, &m_wireless}) {
    button->SetTextParts(CImageButtonEx::kPart2);
    button->SetTextFont(16, FALSE, CImageButtonEx::kPart2);
  }
  UpdateData(FALSE);
  return TRUE;
}

void CSelectConnectionDlg::OnEthernet() {
  m_nNextScreen = SCR_CONNECT_TO_NETWORK;
  CTemplateDlg::OnOK();
}

// USB needs no further screen here: the installer is told to exit and the configured USB
// installation takes over. The other two choices lead on to another screen.
void CSelectConnectionDlg::OnUsb() {
  m_nNextScreen = SCR_EXIT;
  CTemplateDlg::OnOK();
  if (g_pSetting) LaunchConfiguredProgram(g_pSetting->InstallUSB, g_pSetting->InstallUSB_Param);
}

void CSelectConnectionDlg::OnWireless() {
  m_nNextScreen = SCR_CONFIRM_WIFI_STATUS;
  CTemplateDlg::OnOK();
}

void CSelectConnectionDlg::OnBack() {
  m_nNextScreen = SCR_MAIN_MENU;
  CTemplateDlg::OnOK();
}

void CSelectConnectionDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

}  // namespace qvinst
