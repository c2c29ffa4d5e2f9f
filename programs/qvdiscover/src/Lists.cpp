// The pages' check lists, their in-place cell editors and the subnet and
// gateway dialog.
#include "Discovery.h"
#include "OsInfo.h"
#include "qvplat/text.h"

namespace qvdui {

// ---- CCheckListCtrl

void CCheckListCtrl::HandleClick() {
  // The click position comes from the message being handled, in screen coordinates, and is
  // converted to the list's own before rows are tested.
  const MSG* current = GetCurrentMessage();
  CPoint point(static_cast<int>(current->pt.x), static_cast<int>(current->pt.y));
  ScreenToClient(&point);
  const int top = GetTopIndex();
  // Covers the rows in view plus one that may be cut off at the bottom. With top row 3, five full
  // rows to a page and 20 items, last is 9 and rows 3 to 8 are tested.
  const int last = std::min(GetItemCount(), top + GetCountPerPage() + 1);
  for (int row = top; row < last; ++row) {
    CRect bounds;
    if (!GetItemRect(row, &bounds, LVIR_BOUNDS) || !bounds.PtInRect(point)) continue;
    SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The row's left edge is subtracted so that the hit test counts from the first column even
    // when the list is scrolled sideways.
    OnCellClick(row, ColumnHitTest(point.x - bounds.left));
    return;
  }
}

// Walks the column widths from the left; x is measured from the row's left edge. With widths 22,
// 300 and 255, x = 100 lies in column 1 and x = 322 is the first point of column 2. Past the last
// column the result is -1.
int CCheckListCtrl::ColumnHitTest(int x) const {
  CHeaderCtrl* header = const_cast<CCheckListCtrl*>(this)->GetHeaderCtrl();
  const int columns = header ? header->GetItemCount() : ColumnCount();
  int left = 0;
  for (int c = 0; c < columns; ++c) {
    const int width = GetColumnWidth(c);
    if (x >= left && x < left + width) return c;
    left += width;
  }
  return -1;
}

// Takes top and bottom from the row's label and the sides from the summed column widths. With
// widths 22, 300 and 255, column 2 runs from 322 to 577 from the row's left edge. The result is
// cut to the client area so an editor placed on it stays inside the list.
CRect CCheckListCtrl::CellRect(int row, int column) const {
  CRect label;
  GetItemRect(row, &label, LVIR_LABEL);
  CRect bounds;
  GetItemRect(row, &bounds, LVIR_BOUNDS);
  int left = 0;
  for (int c = 0; c < column; ++c) left += GetColumnWidth(c);
  CRect cell(bounds.left + left, label.top, bounds.left + left + GetColumnWidth(column), label.bottom);
  CRect client;
  GetClientRect(&client);
  cell.IntersectRect(&cell, &client);
  return cell;
}

BOOL CCheckListCtrl::SetRowCheck(int row, BOOL on) {
  // The state image number sits in bits 12 to 15 of the item state: 1 is unticked and 2 ticked. A
  // row in state 3 is left alone and reported as a success.
  const UINT state = GetItemState(row, LVIS_STATEIMAGEMASK) >> 12;
  if (state == 3) return TRUE;
  return SetItemState(row, INDEXTOSTATEIMAGEMASK(on ? 2 : 1), LVIS_STATEIMAGEMASK);
}

BOOL CCheckListCtrl::IsRowChecked(int row) const {
  // Only image 1 counts as unticked, so a row that SetRowCheck refuses to change, state 3, reads
  // as ticked.
  return (GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) != 1;
}

// ---- CCellEdit

BEGIN_MESSAGE_MAP(CCellEdit, CEdit)
  ON_WM_KILLFOCUS()
  ON_WM_CHAR()
END_MESSAGE_MAP()

CCellEdit::CCellEdit(int row, int column, const CString& text, LANGID language)
    : m_text(text), m_initial(text), m_row(row), m_column(column), m_language(language) {}

// Opens the editor over a cell, grown by 2 pixels above and below. FALSE means no window was made,
// and the caller must then delete the object itself. The limit holds for typing and does not
// shorten the initial text.
BOOL CCellEdit::CreateOver(CListCtrl* list, const CRect& cell, int limit) {
  CRect r = cell;
  r.InflateRect(0, 2);
  if (!Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r, list, 1)) return FALSE;
  SetFont(list->GetFont());
  SetWindowText(m_initial);
  LimitText(limit);
  SetFocus();
  SetSel(0, -1);
  SendMessage(EM_SCROLLCARET);
  return TRUE;
}

BOOL CCellEdit::PreTranslateMessage(MSG* pMsg) {
  // Enter and Escape are the editor's, not the dialog's.
  if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
    ::TranslateMessage(pMsg);
    ::DispatchMessageW(pMsg);
    // TranslateMessage has queued the matching WM_CHAR, on which OnChar ends the edit. TRUE keeps
    // the key from the dialog, which would otherwise take it as OK or Cancel.
    return TRUE;
  }
  return CEdit::PreTranslateMessage(pMsg);
}

// Both keys end the edit by giving the focus to the list; OnKillFocus then does the storing and
// closing.
void CCellEdit::OnChar(UINT nChar, UINT, UINT) {
  if (nChar == VK_ESCAPE) {
    // Must be set before the focus moves, because OnKillFocus runs inside that SetFocus call and
    // reads it.
    m_cancelled = TRUE;
    GetParent()->SetFocus();
    return;
  }
  if (nChar == VK_RETURN) {
    GetParent()->SetFocus();
    return;
  }
  Default();
}

// The single exit of the editor, for Enter, Escape and a click elsewhere alike. Valid text is
// written to the cell, invalid text brings a message and keeps the editor open, and a cancelled
// edit leaves the cell unchanged.
void CCellEdit::OnKillFocus(CWnd*) {
  Default();
  // Stops re-entry: destroying a window that has the focus, or showing the message box below, can
  // raise this message again.
  if (m_ending) return;
  if (!m_cancelled) {
    // IsValid works on m_text and may rewrite it, so the cell receives the cleaned text and not
    // exactly what was typed.
    GetWindowText(m_text);
    if (!IsValid()) {
      m_ending = TRUE;  // the message box takes the focus for a while
      qvdctl::MessageBoxCaptions words;
      words.ok = LangString(m_language, 112);
      qvdctl::ShowUXMessageBox(u"", m_invalidText, words, 0, 0, 18, 14, 40, 0);
      m_ending = FALSE;
      SetFocus();
      SetSel(0, -1);
      return;
    }
    if (auto* list = dynamic_cast<CListCtrl*>(GetParent())) list->SetItemText(m_row, m_column, m_text);
  }
  m_ending = TRUE;
  DestroyWindow();
}

BOOL CPortNameCellEdit::IsValid() {
  // Trailing blanks are dropped before the test, so "LPT1 " is stored as "LPT1" and a text of
  // blanks alone is refused as empty. A backslash anywhere also makes the name invalid.
  m_text.TrimRight();
  if (!m_text.IsEmpty() && m_text.Find(u'\\') < 0) return TRUE;
  m_invalidText = LangString(m_language, 2);
  return FALSE;
}

BOOL CIPAddressEdit::IsValid() {
  std::string text = Ansi(m_text);
  // On success the normalised form replaces the typed text and is what ends up in the cell.
  if (qvdisc::NormalizeIPAddressText(&text)) {
    m_text = FromAnsi(text);
    return TRUE;
  }
  m_invalidText = LangString(m_language, 4);
  return FALSE;
}

// ---- CFoundPrinterList

BEGIN_MESSAGE_MAP(CFoundPrinterList, CCheckListCtrl)
END_MESSAGE_MAP()

void CFoundPrinterList::FillRows() {
  DeleteAllItems();
  if (!m_model) return;
  // Rows follow the order of this list. Store and OnCellClick use the row number as the model's
  // entry index, so sorting or skipping rows here would write edits to the wrong printer.
  const std::vector<DiscoveredPrinterInfo> found = m_model->FoundList();
  for (const DiscoveredPrinterInfo& r : found) {
    CString address;
    // A TCP/IP printer shows its IP address, or its host name when the address is empty and it is
    // not an auto-IP one. Existing ports and WSD devices show only the IP address; other sources
    // leave the cell blank.
    if (r.source == qvinst::kSourceTcpIp) {
      address = FromAnsi(qvdisc::Field(r.ipAddress));
      if (!r.autoIpAddress && address.IsEmpty()) address = FromAnsi(qvdisc::Field(r.hostName));
    } else if (r.source == qvinst::kSourceExistingPort || r.source == qvinst::kSourceWsdDevice) {
      address = FromAnsi(qvdisc::Field(r.ipAddress));
    }
    const int row = AddItem({{u"", u"0"},
                             {FromAnsi(qvdisc::Field(r.displayName)), u"0"},
                             {address, u"-1"},
                             {FromAnsi(qvdisc::Field(r.portName)), u"-1"}});
    if (row >= 0) SetRowCheck(row, r.selected != 0);
  }
}

// Counts the model's selection, not the ticks on the screen, so Store has to run first, as it does
// in OnNext.
int CFoundPrinterList::CountSelected() const {
  if (!m_model) return 0;
  int count = 0;
  for (const DiscoveredPrinterInfo& r : m_model->FoundList()) count += r.selected ? 1 : 0;
  return count;
}

void CFoundPrinterList::Store() {
  if (!m_model) return;
  const int rows = GetItemCount();
  for (int i = 0; i < rows; ++i) {
    DiscoveredPrinterInfo r{};
    // Stops at the first row the model no longer has an entry for.
    if (!m_model->GetFoundEntry(i, &r)) break;
    r.selected = IsRowChecked(i) ? 1 : 0;
    // Only auto-IP entries take the address from the cell. For others the cell may hold a host
    // name, which must not end up in the IP address field.
    if (r.autoIpAddress) qvdisc::SetField(r.ipAddress, Ansi(GetItemText(i, 2)));
    qvdisc::SetField(r.portName, Ansi(GetItemText(i, 3)));
    m_model->SetFoundEntry(i, r);
  }
}

// Opens an in-place editor when the row is ticked and the model allows that field to be edited:
// query 0 stands for the address and 1 for the port name. Other cells ignore the click.
void CFoundPrinterList::OnCellClick(int row, int column) {
  if (!m_model || row < 0) return;
  CCellEdit* editor = nullptr;
  int limit = 0;
  if (column == 2 && m_model->QueryFoundEntry(row, 0) && IsRowChecked(row)) {
    editor = new CIPAddressEdit(row, 2, GetItemText(row, 2), m_language);
    // The length of the longest dotted address, 255.255.255.255.
    limit = 15;
  } else if (column == 3 && m_model->QueryFoundEntry(row, 1) && IsRowChecked(row)) {
    editor = new CPortNameCellEdit(row, 3, GetItemText(row, 3), m_language);
    limit = 40;
  }
  // Deleted here only when no window could be made; once open, the editor ends through its own
  // focus handling.
  if (editor && !editor->CreateOver(this, CellRect(row, column), limit)) delete editor;
}

// ---- CQueueListCtrl

BEGIN_MESSAGE_MAP(CQueueListCtrl, CCheckListCtrl)
  ON_WM_KEYUP()
END_MESSAGE_MAP()

int CQueueListCtrl::Fill() {
  DeleteAllItems();
  // Cleared together with the rows, since old entries would lead clicks to queues that have moved.
  m_rowQueues.clear();
  if (!m_model) return 1;
  const std::vector<LogicalPrinterInfo> queues = m_model->QueueList();
  for (size_t j = 0; j < queues.size(); ++j) {
    const LogicalPrinterInfo& q = queues[j];
    // Only main-driver queues get a row, so row and queue numbers drift apart. If queues 0 and 2
    // are main and 1 is not, rows 0 and 1 map to queues 0 and 2.
    if (q.driverKind != qvinst::kDriverMain) continue;
    // Zeroed first, so that a failed lookup shows an empty port name.
    DiscoveredPrinterInfo found{};
    m_model->GetFoundEntry(q.foundIndex, &found);
    const int row = AddItem({{u"", u"0"}, {FromAnsi(qvdisc::Field(q.queueName)), u"0"},
                             {FromAnsi(qvdisc::Field(found.portName)), u"-1"}});
    if (row < 0) continue;
    // The rows' own data is the skinned list's: the queue index is kept here.
    if (m_rowQueues.size() <= static_cast<size_t>(row)) m_rowQueues.resize(static_cast<size_t>(row) + 1);
    m_rowQueues[static_cast<size_t>(row)] = j;
    SetRowCheck(row, q.install != 0);
  }
  return 1;
}

// Tells the owner window which queue was chosen, with the queue index first and the row second.
// The range test guards against rows that have no entry in the map.
void CQueueListCtrl::OnCellClick(int row, int column) {
  if ((column == 0 || column == 1) && m_ownerWindow && row >= 0 && static_cast<size_t>(row) < m_rowQueues.size())
    m_ownerWindow->SendMessage(kPageSelectOrPnp, static_cast<WPARAM>(m_rowQueues[static_cast<size_t>(row)]), row);
}

void CQueueListCtrl::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
  UXStyle::CUXListCtrl::OnKeyUp(nChar, nRepCnt, nFlags);
  // The arrow keys have already moved the selection when they are released, so the newly selected
  // row is reported as if its first column had been clicked.
  if (nChar != VK_UP && nChar != VK_DOWN) return;
  const int row = GetNextItem(-1, LVNI_SELECTED);
  if (row >= 0) OnCellClick(row, 0);
}

// ---- CSubnetGatewayDialog

CSubnetGatewayDialog::CSubnetGatewayDialog(CWnd* parent, LANGID language)
    : CDialog(IDD_SUBNET_GATEWAY, parent), m_language(language) {
  SetTemplateLanguage(language);
}

// The base OnOK copies the edits into these two strings, where the caller reads them once DoModal
// has returned IDOK.
void CSubnetGatewayDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_SUBNET_GATEWAY, m_gateway);
  DDX_Text(pDX, IDC_SUBNET_MASK, m_subnet);
}

BOOL CSubnetGatewayDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(LangString(m_language, 100));
  const std::pair<int, UINT> texts[] = {{IDC_SUBNET_TEXT, 300},
                                        {IDC_SUBNET_MASK_LABEL, 301},
                                        {IDC_SUBNET_GATEWAY_LABEL, 302},
                                        {IDOK, 112},
                                        {IDCANCEL, 108}};
  for (const auto& [control, text] : texts)
    if (CWnd* w = GetDlgItem(control)) w->SetWindowText(LangString(m_language, text));
  for (const int edit : {IDC_SUBNET_MASK, IDC_SUBNET_GATEWAY}) SendDlgItemMessage(edit, EM_LIMITTEXT, 15, 0);
  return TRUE;
}

// Checks the mask first, then the form of the gateway, then the gateway against every address the
// caller supplied. The dialog closes only if all pass; with no addresses the last test is passed
// over.
void CSubnetGatewayDialog::OnOK() {
  CString subnet, gateway;
  GetDlgItemText(IDC_SUBNET_MASK, subnet);
  GetDlgItemText(IDC_SUBNET_GATEWAY, gateway);
  std::string s = Ansi(subnet), g = Ansi(gateway);
  // Holds the control id of the field at fault, with 0 for none, and so chooses both the message
  // and the edit that gets the focus.
  int wrong = 0;
  if (!qvdisc::NormalizeIPAddressText(&s) || !qvdisc::IsSubnetMask(Ansi(subnet))) wrong = IDC_SUBNET_MASK;
  else if (!qvdisc::NormalizeIPAddressText(&g)) wrong = IDC_SUBNET_GATEWAY;
  else
    for (const std::string& address : m_addresses)
      if (!qvdisc::IsGatewayInSubnet(g, address, s)) wrong = IDC_SUBNET_GATEWAY;
  if (wrong) {
    ::MessageBoxExW(m_hWnd, LangString(m_language, wrong == IDC_SUBNET_MASK ? 17 : 18), LangString(m_language, 101),
                    MB_OK | MB_ICONEXCLAMATION, m_language);
    CWnd* edit = GetDlgItem(wrong);
    // The dialog stays open with the faulty text selected, so typing replaces it.
    GotoDlgCtrl(edit);
    edit->SendMessage(EM_SETSEL, 0, -1);
    edit->SendMessage(EM_SCROLLCARET);
    return;
  }
  CDialog::OnOK();
}

}  // namespace qvdui
