// The three finish pages: with the test-page link and picture, with the
// restart choice, and the plug-and-play one. None asks before leaving.
#include <algorithm>

#include "Dialogs.h"
#include "qvinst/LinstExports.h"

namespace qvdlg {

namespace {
constexpr int kFinishId = 3058;
constexpr int kLinkId = 3150;
constexpr int kPictureId = 3152;
constexpr UINT kFinishPicture = 3201;
}  // namespace

// ---- The finish page with the test-page link

BEGIN_MESSAGE_MAP(CSdFinishDlg, CInstPage)
  ON_BN_CLICKED(kFinishId, OnFinish)
END_MESSAGE_MAP()

// The link's box: 125 pixels, wider where its text needs more (the Japanese
// text does), up to the page's text column at 800.
int CSdFinishDlg::LinkWidth(const CString& text) {
  CFont font;
  LOGFONTW face{};
  face.lfHeight = UXStyle::UXPointsToHeight(14);
  face.lfWeight = FW_NORMAL;
  face.lfUnderline = 1;
  lstrcpynW(face.lfFaceName, UXStyle::UXLibraryFace(), LF_FACESIZE);
  if (!font.CreateFontIndirect(&face)) return 125;
  CClientDC dc(&m_link);
  CFont* old = dc.SelectObject(&font);
  const int width = dc.GetTextExtent(text).cx + 2;
  dc.SelectObject(old);
  return std::clamp(width, 125, 800 - 475);
}

BOOL CSdFinishDlg::OnInitDialog() {
  CInstPage::OnInitDialog();
  SetWindowText(Slot(m_info->text[0]));
  SetupButton(m_finish, kFinishId, Slot(m_info->text[2]), 740, 480);
  SetupBanner(m_banner, Slot(m_info->text[0]));
  SetupFlow(m_flow, Slot(m_info->text[1]));
  SetupLabel(m_second, 3139, Slot(m_info->text[5]), CRect(120, 279, 800, 299), 14);
  SetupLabel(m_message, 3138, Slot(m_info->text[4]), CRect(120, 200, 800, 220), 14);
  if (m_link.SubclassDlgItem(kLinkId, this)) {
    m_link.SetText(TRUE, Slot(m_info->text[3]));
    m_link.SetFontSize(14);
    PlaceWindow(m_link, 475, 200, LinkWidth(Slot(m_info->text[3])), 20);
  }
  m_picture.SubclassDlgItem(kPictureId, this);
  if (m_picture.m_hWnd) PlaceWindow(m_picture, 434, 312, 150, 150);
  if (m_info->picture == 1) {
    if (HBITMAP picture = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kFinishPicture)))
      if (HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
              m_picture.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture))))
        ::DeleteObject(old);
    if (m_info->pictureVisible == 0) m_picture.ShowWindow(SW_HIDE);
  } else {
    PlaceWindow(m_finish, 740, 410, 160, 40);
    if (m_picture.m_hWnd) PlaceWindow(m_picture, 440, 330, 0, 0);
  }
  if (m_info->testPage == 1) {
    m_link.ShowWindow(SW_SHOW);
    m_link.EnableWindow(TRUE);
    PlaceWindow(m_message, 120, 200, 353, 20);
  } else {
    m_link.ShowWindow(SW_HIDE);
    m_link.EnableWindow(FALSE);
    PlaceWindow(m_link, 0, 0, 0, 0);
    PlaceWindow(m_message, 120, 200, 680, 80);
  }
  // The template's two check boxes are not this page's.
  for (int id : {3062, 3065})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  Present();
  return TRUE;
}

LRESULT CSdFinishDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The link's activation (a click or Space) names the link.
  if ((message == WM_NULL || message == UXStyle::kLinkBySpace) && wParam == kLinkId) {
    if (m_info->testPage == 1) PrintTestPage();
    return 0;
  }
  return CInstPage::WindowProc(message, wParam, lParam);
}

void CSdFinishDlg::PrintTestPage() {
  // The driver install library the package loaded in this process, the one
  // whose printers the test page goes to; none loaded, nothing to print (a
  // library of that name is never looked for on the search path here).
  HMODULE linst = nullptr;
  if (!::GetModuleHandleExW(0, u"qvlinst.dll", &linst) || !linst) return;
  if (auto print = reinterpret_cast<qvinst::PrintTestPageFn>(::GetProcAddress(linst, "PrintTestPage"))) print();
  ::FreeLibrary(linst);
}

void CSdFinishDlg::OnFinish() { EndDialog(kEndForward); }

// ---- The finish page with the restart choice

BEGIN_MESSAGE_MAP(CSdFinishRebootDlg, CInstPage)
  ON_BN_CLICKED(kFinishId, OnFinish)
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

BOOL CSdFinishRebootDlg::OnInitDialog() {
  CInstPage::OnInitDialog();
  m_tabCycling = true;
  m_tabForward = kFinishId;
  SetWindowText(Slot(m_info.text[0]));
  SetupBanner(m_banner, Slot(m_info.text[0]));
  SetupFlow(m_flow, Slot(m_info.text[1]));
  SetupLabel(m_result, 3070, Slot(m_info.text[4]), CRect(120, 200, 800, 220), 14);
  SetupLabel(m_description, 3054, Slot(m_info.text[5]), CRect(120, 370, 800, 390), 14);
  SetupButton(m_finish, kFinishId, Slot(m_info.text[6]), 740, 410);
  for (auto [choice, id, slot, y] : {std::tuple{&m_now, 3074, 2, 255}, std::tuple{&m_later, 3075, 3, 315}}) {
    if (!choice->SubclassDlgItem(static_cast<UINT>(id), this)) continue;
    choice->SetWindowText(Slot(m_info.text[slot]));
    PlaceWindow(*choice, 120, y, 400, 22);
    choice->SetFontSize(14, true);
  }
  if (CWnd* w = GetDlgItem(3072)) w->ShowWindow(SW_HIDE);
  Present();
  return TRUE;
}

void CSdFinishRebootDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CInstPage::OnShowWindow(bShow, nStatus);
  // The focus checks the choice it goes to.
  if (bShow) GotoDlgCtrl(m_info.choice == 1 ? &m_now : &m_later);
}

void CSdFinishRebootDlg::OnFinish() {
  restartNow = m_now.GetCheck() == 1 ? 1 : 0;
  EndDialog(kEndForward);
}

// ---- The plug-and-play finish page

BEGIN_MESSAGE_MAP(CFinishPnPDlg, CInstPage)
  ON_BN_CLICKED(kFinishId, OnFinish)
END_MESSAGE_MAP()

BOOL CFinishPnPDlg::OnInitDialog() {
  CInstPage::OnInitDialog();
  SetWindowText(Slot(m_info->text[0]));
  SetupButton(m_finish, kFinishId, Slot(m_info->text[3]), 740, 480);
  SetupBanner(m_banner, Slot(m_info->text[0]));
  SetupFlow(m_flow, Slot(m_info->text[1]));
  SetupLabel(m_message, 3084, Slot(m_info->text[2]), CRect(120, 200, 800, 260), 14);
  Place(3076, 330, 250, 360, 250);
  Present();
  return TRUE;
}

void CFinishPnPDlg::OnFinish() { EndDialog(kEndForward); }

}  // namespace qvdlg
