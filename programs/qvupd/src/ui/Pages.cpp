// The welcome, model, printer and result pages.
#include <cstdio>

#include "qvupd/IPAddress.h"
#include "qvupd/Registry.h"
#include "ui/Controls.h"
#include "ui/Wizard.h"

namespace qvupd {

using namespace ui;

void UpdateSelectionButtons(HWND frame, int item) {
  ::PostMessageW(frame, WM_WIZARD_BUTTON_STATE, IDC_NEXT, item < 0 ? kButtonDisabled : kButtonDefault);
  ::PostMessageW(frame, WM_WIZARD_BUTTON_STATE, IDC_BACK, item < 0 ? kButtonDefault : kButtonEnabled);
  ::PostMessageW(frame, WM_WIZARD_BUTTON_STATE, IDC_CANCEL, kButtonEnabled);
}

// ---- Welcome

BEGIN_MESSAGE_MAP(CWelcomeDlg, CTemplateDlg)
  ON_COMMAND(IDC_SETTING, OpenSettings)
END_MESSAGE_MAP()

BOOL CWelcomeDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  CUpdateInfoData& data = *m_pData;
  const int stored = ReadCheckSettings(&data);
  const int keyed = LoadModelChoices(&data);
  const int added = BuildProductLists(&data);
  if ((!stored || !keyed) && data.openReason == 0) data.openReason = 1;
  if (added && data.openReason == 0) data.openReason = 2;
  FrameText(IDC_NEXT, IDS_NEXT);
  FrameText(IDC_BACK, IDS_BACK);
  FrameButton(IDC_NEXT, kButtonFocused);
  FrameButton(IDC_BACK, kButtonHidden);
  FrameButton(IDC_CANCEL, kButtonEnabled);
  EnableClose(true);
  CReg user;
  if (user.Open(HKEY_CURRENT_USER, kUpdaterKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(now.dwHighDateTime),
                  static_cast<unsigned>(now.dwLowDateTime));
    const std::u16string stamp(text, text + std::strlen(text));
    user.SetStringValue(stamp.c_str(), u"UPDATETIME_RUN");
  }
  if (HWND checker = ::FindWindowW(kCheckerWindowClass, nullptr)) ::SendMessageW(checker, WM_UPDR_CANCEL_CHECK, 0, 0);
  return TRUE;
}

void CWelcomeDlg::OpenSettings() {
  LPCDLGTEMPLATE tmpl = CRsrcEx().LoadDialogTemplate(IDD_SETTING);
  if (!tmpl) return;
  CSettingDlg dialog(m_pData);
  if (m_pData->openReason == 1 || m_pData->openReason == 2) {
    dialog.m_prompt = m_pData->openReason;
    m_pData->openReason = 3;
  }
  if (!dialog.InitModalIndirect(tmpl, CWnd::FromHandle(Frame()))) return;
  if (dialog.DoModal() == IDCANCEL) LoadModelChoices(m_pData);
}

// ---- Model

BEGIN_MESSAGE_MAP(CModelSelectDlg, CTemplateDlg)
  ON_NOTIFY(NM_CLICK, IDC_MODEL_LIST, OnListClick)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_MODEL_LIST, OnListChanged)
END_MESSAGE_MAP()

BOOL CModelSelectDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  if (!m_pData->model.empty()) return FALSE;
  FillModelRows();
  FrameButton(IDC_NEXT, kButtonDisabled);
  FrameButton(IDC_BACK, kButtonFocused);
  FrameButton(IDC_CANCEL, kButtonEnabled);
  EnableClose(true);
  return TRUE;
}

void CModelSelectDlg::FillModelRows() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_MODEL_LIST);
  if (!list) return;
  std::vector<std::u16string> models;
  for (const ChoiceList* choices : {&m_pData->choicesFw, &m_pData->choicesDrv, &m_pData->choicesSsw,
                                    &m_pData->choicesVqa, &m_pData->choicesZhl})
    CollectSelectedModels(*choices, &models);
  AddColumn(list, 0, ClientWidth(list), u"");
  for (size_t i = 0; i < models.size(); ++i) AddRow(list, static_cast<int>(i), models[i]);
}

void CModelSelectDlg::OnListClick(NMHDR* header, LRESULT*) {
  UpdateSelectionButtons(Frame(), reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
}

void CModelSelectDlg::OnListChanged(NMHDR* header, LRESULT*) {
  UpdateSelectionButtons(Frame(), reinterpret_cast<NMLISTVIEW*>(header)->iItem);
}

// ---- Printer

BEGIN_MESSAGE_MAP(CPrinterSelectDlg, CTemplateDlg)
  ON_NOTIFY(NM_CLICK, IDC_PRINTER_LIST, OnListClick)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_PRINTER_LIST, OnListChanged)
END_MESSAGE_MAP()

BOOL CPrinterSelectDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  if (!m_pData->printer.empty()) return FALSE;
  FillPrinterRows();
  FrameButton(IDC_NEXT, kButtonDisabled);
  FrameButton(IDC_BACK, kButtonFocused);
  FrameButton(IDC_CANCEL, kButtonEnabled);
  EnableClose(true);
  return TRUE;
}

void CPrinterSelectDlg::FillPrinterRows() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_PRINTER_LIST);
  if (!list) return;
  const int third = ClientWidth(list) / 3;
  AddColumn(list, 0, third, Text(IDS_COLUMN_PRINTER));
  AddColumn(list, 1, third, Text(IDS_COLUMN_PORT));
  AddColumn(list, 2, third - ::GetSystemMetrics(SM_CXVSCROLL), Text(IDS_COLUMN_ADDRESS));
  std::vector<std::u16string> drivers;
  size_t cursor = 0;
  while (cursor < m_pData->support.Rows().size()) {
    CSupportObject query;
    query.printerModel = m_pData->model;
    if (!m_pData->support.FindNextSupport(&query, &cursor)) break;
    drivers.push_back(query.driverName);
  }
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  int row = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!info[i].pDriverName || !info[i].pPrinterName) continue;
    bool ours = false;
    for (const std::u16string& d : drivers) ours = ours || d == info[i].pDriverName;
    if (!ours) continue;
    const std::u16string port = info[i].pPortName ? info[i].pPortName : u"";
    const int at = AddRow(list, row++, info[i].pPrinterName);
    SetCell(list, at, 1, port);
    CIPAddress ip;
    std::u16string address;
    const int family = ip.GetAddressFamily(port, &address);
    if (family == 4 || family == 6) SetCell(list, at, 2, address);
    else if (family == -1) SetCell(list, at, 2, port);
  }
}

void CPrinterSelectDlg::OnListClick(NMHDR* header, LRESULT*) {
  UpdateSelectionButtons(Frame(), reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
}

void CPrinterSelectDlg::OnListChanged(NMHDR* header, LRESULT*) {
  UpdateSelectionButtons(Frame(), reinterpret_cast<NMLISTVIEW*>(header)->iItem);
}

// ---- Result

BOOL CFinishDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  FrameText(IDC_NEXT, IDS_FINISH);
  FrameText(IDC_BACK, IDS_UPDATE_AGAIN);
  FrameButton(IDC_BACK, kButtonEnabled);
  FrameButton(IDC_CANCEL, kButtonHidden);
  FrameButton(IDC_NEXT, kButtonFocused);
  EnableClose(false);
  const CUpdateInfoData& data = *m_pData;
  const bool restart = RestartNeeded(data);
  const bool later = HasLaterVersion();
  auto show = [&](int id, bool shown) {
    if (HWND c = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(c, shown ? SW_SHOW : SW_HIDE);
  };
  if (!restart) {
    SetDlgItemText(IDC_REBOOT_TEXT, Text(later ? IDS_LATER_AVAILABLE : IDS_FINISH_TEXT).c_str());
    show(IDC_REBOOT_TEXT, true);
    show(IDC_REBOOT_NOW, false);
    show(IDC_REBOOT_LATER, false);
    show(IDC_REBOOT_NOTE, false);
    if (later) FrameButton(IDC_BACK, kButtonFocused);
  } else {
    if (later) SetDlgItemText(IDC_REBOOT_NOTE, Text(IDS_LATER_AFTER_RESTART).c_str());
    CheckDlgButton(IDC_REBOOT_NOW, BST_UNCHECKED);
    CheckDlgButton(IDC_REBOOT_LATER, BST_CHECKED);
    FrameButton(IDC_BACK, kButtonDisabled);
  }
  SetDlgItemText(IDC_RESULT, FormatFinishText(data).c_str());
  // Shown from its first line, also once the dialog has selected it all
  // as it gave it the focus.
  if (HWND result = ::GetDlgItem(m_hWnd, IDC_RESULT)) ::PostMessageW(result, EM_SETSEL, 0, 0);
  return TRUE;
}

bool CFinishDlg::HasLaterVersion() const { return LaterModuleRemains(*m_pData); }

}  // namespace qvupd
