// Page 3: a printer connected by USB. The page ends the dialog by itself once
// the model finds a plug-and-play printer and has its queue records.
#include "Discovery.h"

namespace qvdui {

BEGIN_MESSAGE_MAP(CUsbInstallPage, CDiscoveryPage)
  ON_WM_SHOWWINDOW()
  ON_COMMAND(IDC_PAGE_BACK, OnBack)
  ON_COMMAND(IDOK, OnNext)
  ON_COMMAND(IDC_USB_INSTALL, OnInstall)
  ON_MESSAGE(kPageSelectOrPnp, OnPnpChange)
  ON_MESSAGE(kPagePnpBox, OnPnpBox)
END_MESSAGE_MAP()

void CUsbInstallPage::DoDataExchange(CDataExchange* pDX) {
  CDiscoveryPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_USB_INSTRUCTIONS, m_instructions);
  DDX_Control(pDX, IDC_USB_INSTALL, m_install);
}

BOOL CUsbInstallPage::OnInitDialog() {
  CDiscoveryPage::OnInitDialog();
  SetItemString(IDC_PAGE_TITLE, 100);
  SetItemString(IDC_PAGE_FLOW, 260);
  SetItemString(IDC_PAGE_DIALOG_TEXT, 260);
  SetItemString(IDC_USB_INSTRUCTIONS, 262);
  SetItemString(IDC_USB_INSTALL, 263);
  ShowControl(IDOK, FALSE);
  if (m_owner && m_owner->m_backAllowed == 0) ShowControl(IDC_PAGE_BACK, FALSE);
  SetSideImage(m_owner ? m_owner->m_sideImage : CString());
  m_install.SetColorScheme(1);
  m_title.MoveWindow(120, 46, 680, 70);
  m_flow.MoveWindow(120, 134, 680, 30);
  m_back.MoveWindow(56, 123, 47, 47);
  m_install.MoveWindow(740, 390, 160, 40);
  m_instructions.MoveWindow(120, 200, 680, 180);
  return TRUE;
}

void CUsbInstallPage::OnShowWindow(BOOL bShow, UINT) {
  Default();
  if (bShow) GotoDlgCtrl(&m_install);
}

void CUsbInstallPage::OnInstall() { Model().RunPnpDetection(); }

LRESULT CUsbInstallPage::OnPnpChange(WPARAM, LPARAM) {
  CPrinterListModel& model = Model();
  if (model.Refresh(qvdisc::kRefreshPnp) > 0 && model.BuildQueueList(7, 0, 1, true, true) > 0) PostToThread(kThreadNext);
  return 0;
}

void CUsbInstallPage::OnNext() { PostToThread(kThreadNext); }

void CUsbInstallPage::OnBack() { GoBackOrPost(); }

LRESULT CUsbInstallPage::OnPnpBox(WPARAM, LPARAM) {
  ShowPageMessage(CString(u"PnP"));
  return 0;
}

}  // namespace qvdui
