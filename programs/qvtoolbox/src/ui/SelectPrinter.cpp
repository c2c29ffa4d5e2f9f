#include "ui/SelectPrinter.h"

#include "core/Connection.h"
#include "core/ConnectNames.h"
#include "core/Queues.h"
#include "ui/ToolPage.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "win/listview.h"
#include "win/winspool.h"

namespace qvtb {

namespace {

constexpr UINT WM_SEARCH_START = 1724;
constexpr UINT WM_SEARCH_END = 1725;

const std::pair<int, UINT> kTexts[] = {{800, 7868}, {802, 7869}, {805, 7873}, {803, 7874}, {801, 7875},
                                       {807, 7876}, {809, 7879}, {IDOK, 7000}, {IDCANCEL, 7880}, {812, 7881},
                                       {814, 7865}, {816, 7866}, {819, 7867}};

// The search runs on its own thread while the wait dialog is up; the
// thread fills only its own list and ends the wait by a posted message.
class CSearchWait : public CDialog {
 public:
  CSearchWait(int mode, std::vector<FoundNetworkPrinter>* found, std::vector<FoundUsbPrinter>* usb)
      : mode_(mode), found_(found), usb_(usb) {}
  int busy = 0;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    ::SetDlgItemTextW(m_hWnd, 900, LoadText(7882).c_str());
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    if (!thread_) EndDialog(IDCANCEL);
    return TRUE;
  }
  void OnOK() override {}
  void OnCancel() override {}
  BOOL OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) override {
    if (message == WM_SEARCH_END) {
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
      thread_ = nullptr;
      EndDialog(wp == 1 ? IDOK : IDCANCEL);
      return TRUE;
    }
    return CDialog::OnWndMsg(message, wp, lp, result);
  }

 private:
  static DWORD WINAPI Run(void* p) {
    auto* self = static_cast<CSearchWait*>(p);
    if (self->mode_ & 2) {
      std::vector<FoundNetworkPrinter> found;
      SearchNetworkPrinters(&found);
      NameFoundPrinters(&found);
      MergeSamePrinters(&found);
      *self->found_ = found;
    }
    if (self->mode_ & 1) *self->usb_ = SearchUsbPrinters(&self->busy);
    ::PostMessageW(self->m_hWnd, WM_SEARCH_END, 0, 0);
    return 0;
  }
  int mode_;
  std::vector<FoundNetworkPrinter>* found_;
  std::vector<FoundUsbPrinter>* usb_;
  HANDLE thread_ = nullptr;
};

void AddColumn(HWND list, int i, UINT text, int width) {
  std::u16string t = LoadText(text);
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  c.fmt = LVCFMT_LEFT;
  c.cx = width;
  c.pszText = t.data();
  ListView_InsertColumn(list, i, &c);
}

void AddRow(HWND list, int row, const std::vector<std::u16string>& cells) {
  std::u16string first = cells[0];
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = first.data();
  ListView_InsertItem(list, &item);
  for (size_t c = 1; c < cells.size(); ++c) {
    std::u16string text = cells[c];
    ListView_SetItemText(list, row, static_cast<int>(c), text.data());
  }
}

int Selected(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }
void ClearList(HWND list) { ListView_DeleteAllItems(list); }
void SelectFirst(HWND list) { ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }
std::u16string CellText(HWND list, int row, int column) {
  char16_t text[1024] = {};
  ListView_GetItemText(list, row, column, text, 1024);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSelectPrinterDialog, CDialog)
  ON_BN_CLICKED(800, OnChoice)
  ON_BN_CLICKED(801, OnChoice)
  ON_BN_CLICKED(802, OnChoice)
  ON_BN_CLICKED(803, OnChoice)
  ON_BN_CLICKED(805, OnRefresh)
  ON_BN_CLICKED(809, OnUsbSearch)
  ON_NOTIFY(LVN_ITEMCHANGED, 808, OnListChanged)
  ON_EN_CHANGE(806, OnAddressChanged)
  ON_NOTIFY(LVN_ITEMCHANGED, 804, OnListChanged)
  ON_MESSAGE(WM_SEARCH_START, OnStartSearch)
  ON_BN_CLICKED(812, OnHelpButton)
  ON_MESSAGE(WM_HELP, OnHelpKey)
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

bool CSelectPrinterDialog::Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

BOOL CSelectPrinterDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const auto& [id, text] : kTexts) ::SetDlgItemTextW(m_hWnd, id, LoadText(text).c_str());
  ::SetWindowTextW(m_hWnd, (LoadText(IDS_TOOL_BOX) + u" - " + kProductTitle).c_str());
  HWND network = ::GetDlgItem(m_hWnd, 804), usb = ::GetDlgItem(m_hWnd, 808);
  RECT r;
  ::GetClientRect(network, &r);
  const int w = r.right - r.left, bar = GetSystemMetrics(SM_CXVSCROLL);
  AddColumn(network, 0, 7870, w / 3 - bar);
  AddColumn(network, 1, 7871, w / 3);
  AddColumn(network, 2, 7872, w / 3);
  ::GetClientRect(usb, &r);
  AddColumn(usb, 0, 7877, (r.right - r.left) / 2 - bar);
  AddColumn(usb, 1, 7878, (r.right - r.left) / 2);
  // The banner as wide as the dialog and as high as its pictures.
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  ::SetWindowPos(::GetDlgItem(m_hWnd, 821), nullptr, 0, 0, client.right, BitmapSize(IDB_BANNER_LEFT).cy, SWP_NOZORDER);
  ::CheckDlgButton(m_hWnd, 800, BST_CHECKED);
  ::CheckDlgButton(m_hWnd, 802, BST_CHECKED);
  OnChoice();
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
  ::PostMessageW(m_hWnd, WM_SEARCH_START, 0, 0);
  return TRUE;
}

void CSelectPrinterDialog::OnChoice() {
  const bool network = Checked(800), listed = Checked(802);
  for (int id : {802, 803, 804, 805, 806}) ::EnableWindow(::GetDlgItem(m_hWnd, id), network);
  for (int id : {807, 808, 809}) ::EnableWindow(::GetDlgItem(m_hWnd, id), !network);
  if (network) {
    for (int id : {804, 805}) ::EnableWindow(::GetDlgItem(m_hWnd, id), listed);
    ::EnableWindow(::GetDlgItem(m_hWnd, 806), !listed);
  }
  UpdateOk();
}

void CSelectPrinterDialog::UpdateOk() {
  bool ok = false;
  if (Checked(801))
    ok = Selected(::GetDlgItem(m_hWnd, 808)) >= 0;
  else if (Checked(802))
    ok = Selected(::GetDlgItem(m_hWnd, 804)) >= 0;
  else
    ok = ::GetWindowTextLengthW(::GetDlgItem(m_hWnd, 806)) > 0;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), ok);
}

void CSelectPrinterDialog::OnListChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  UpdateOk();
}

void CSelectPrinterDialog::OnAddressChanged() { UpdateOk(); }

void CSelectPrinterDialog::OnHelpButton() { OpenHelp(m_hWnd); }

LRESULT CSelectPrinterDialog::OnHelpKey(WPARAM, LPARAM) {
  OpenHelp(m_hWnd);
  return TRUE;
}

void CSelectPrinterDialog::OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
  if (id != 821) return;
  RECT window;
  ::GetWindowRect(m_hWnd, &window);
  DrawBanner(item->hDC, item->rcItem.right - item->rcItem.left, window.right - window.left);
}

void CSelectPrinterDialog::OnRefresh() {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
  Search(2);
}

void CSelectPrinterDialog::OnUsbSearch() {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
  Search(1);
}

LRESULT CSelectPrinterDialog::OnStartSearch(WPARAM, LPARAM) {
  Search(3);
  return 0;
}

void CSelectPrinterDialog::Search(int mode) {
  LPCDLGTEMPLATE tmpl = CUiResources().FindDialogTemplate(IDD_SEARCH_WAIT);
  if (mode & 2) found.clear();
  if (mode & 1) foundUsb.clear();
  int busy = 0;
  if (tmpl) {
    CSearchWait wait(mode, &found, &foundUsb);
    if (wait.InitModalIndirect(tmpl, this)) wait.DoModal();
    busy = wait.busy;
  }
  if (busy) ToolBoxMessage(m_hWnd, IDS_USB_BUSY);
  if (mode & 1) {
    // Only a printer that gave its serial number can be told apart.
    HWND usb = ::GetDlgItem(m_hWnd, 808);
    ClearList(usb);
    int row = 0;
    for (const FoundUsbPrinter& p : foundUsb)
      if (!p.serial.empty()) AddRow(usb, row++, {p.serial, p.model});
    if (row) SelectFirst(usb);
  }
  if (!(mode & 2)) {
    UpdateOk();
    return;
  }
  // The local ports that reach each printer.
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) {
    auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      std::u16string monitor = ports[i].pMonitorName ? ports[i].pMonitorName : u"", text, numeric;
      const std::u16string name = ports[i].pPortName ? ports[i].pPortName : u"";
      if (monitor.rfind(u"TCPMON.DLL", 0) == 0) {
        if (LookUpPortAddress(name, &text) != 1 || !ResolveToNumeric(text, &numeric)) continue;
      } else if (monitor.find(u"WSD") != std::u16string::npos) {
        if (!WsdDeviceHost(name, &numeric)) continue;
      } else {
        continue;
      }
      for (FoundNetworkPrinter& p : found)
        if (p.address == numeric) p.ports = p.ports.empty() ? name : p.ports + u"/" + name;
    }
  }
  HWND list = ::GetDlgItem(m_hWnd, 804);
  ClearList(list);
  int row = 0;
  for (const FoundNetworkPrinter& p : found) AddRow(list, row++, {p.displayName, p.ports, p.address});
  if (row) SelectFirst(list);
  // Nothing on the network but a printer on USB: that is the choice.
  if (mode == 3 && found.empty() && ListView_GetItemCount(::GetDlgItem(m_hWnd, 808)) > 0) {
    ::CheckDlgButton(m_hWnd, 800, BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, 801, BST_CHECKED);
    OnChoice();
    return;
  }
  UpdateOk();
}

void CSelectPrinterDialog::OnOK() {
  if (Checked(801)) {
    HWND list = ::GetDlgItem(m_hWnd, 808);
    const int row = Selected(list);
    if (row < 0) return;
    const std::u16string serial = CellText(list, row, 0);
    for (const FoundUsbPrinter& p : foundUsb) {
      if (!EqualsNoCase(p.serial, serial)) continue;
      address = p.port;
      kind = kUsb;
      EndDialog(IDOK);
      return;
    }
    return;
  }
  if (Checked(800) && Checked(802)) {
    HWND list = ::GetDlgItem(m_hWnd, 804);
    const int row = Selected(list);
    if (row < 0) return;
    std::u16string text = CellText(list, row, 2);
    address = text.substr(0, text.find(u'/'));
    kind = 2;
    EndDialog(IDOK);
    return;
  }
  if (Checked(800) && Checked(803)) {
    char16_t typed[1024] = {};
    ::GetDlgItemTextW(m_hWnd, 806, typed, 1024);
    std::u16string numeric;
    HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const bool ok = ProbeTypedAddress(typed, &numeric);
    SetCursor(before);
    if (!ok) {
      ToolBoxMessage(m_hWnd, 7886);
      ::SetFocus(::GetDlgItem(m_hWnd, 806));
      return;
    }
    address = numeric;
    kind = 2;
    EndDialog(IDOK);
  }
}

}  // namespace qvtb
