// Page 1: a printer the search did not find, added by its port and address
// (TCP/IP), its network path (UNC) or, in dialog kind 3, a parallel port.
#include "Discovery.h"
#include "OsInfo.h"
#include "qvplat/text.h"
#include "win/ws2tcpip.h"

namespace qvdui {

namespace {

// The values are the item data of the port type list and, plus one, the source of the record
// OnNext makes: kUnc gives source 2. Renumbering them changes both.
enum PortType : int { kTcpIp = 0, kUnc = 1, kParallel = 2 };


// True when the shorter text begins the longer one, whichever comes first: "ip_1" clashes with
// "ip_10", but not with "ip_2". An empty text clashes with everything; ValidatePortInput refuses
// an empty entry before it asks.
bool OnePrefixOfOther(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  return a.compare(0, n, b, 0, n) == 0;
}

bool IsHostNameText(const CString& text) {
  std::string lower = qvdisc::LowerAnsi(Ansi(text));
  if (lower.empty()) return false;
  static const std::string kMarks = "!#$@%&'()-.^_{}~";
  bool onlyDigitsAndDots = true;
  for (const char c : lower) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && c != '.') onlyDigitsAndDots = false;
    if (!digit && !(c >= 'a' && c <= 'z') && kMarks.find(c) == std::string::npos) return false;
  }
  // Digits and dots alone are an address, and a malformed one.
  return !onlyDigitsAndDots;
}

}  // namespace

BEGIN_MESSAGE_MAP(CAddPrinterPortPage, CDiscoveryPage)
  ON_COMMAND(IDC_PAGE_BACK, OnBack)
  ON_COMMAND(IDC_ADD_BROWSE, OnBrowse)
  ON_COMMAND(IDOK, OnNext)
  ON_CBN_SELCHANGE(IDC_ADD_PORT_TYPE, OnPortType)
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

void CAddPrinterPortPage::DoDataExchange(CDataExchange* pDX) {
  // Only the two texts travel through UpdateData. The port type, the parallel port and the tray
  // check are read from their controls when needed.
  CDiscoveryPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_ADD_PORT_TYPE_LABEL, m_portTypeLabel);
  DDX_Control(pDX, IDC_ADD_PORT_TYPE, m_portType);
  DDX_Control(pDX, IDC_ADD_PARALLEL, m_parallel);
  DDX_Control(pDX, IDC_ADD_PORT_NAME_LABEL, m_portNameLabel);
  DDX_Control(pDX, IDC_ADD_PORT_NAME, m_portNameEdit);
  DDX_Control(pDX, IDC_ADD_BROWSE, m_browse);
  DDX_Control(pDX, IDC_ADD_ADDRESS_LABEL, m_addressLabel);
  DDX_Control(pDX, IDC_ADD_ADDRESS, m_addressEdit);
  DDX_Control(pDX, IDC_ADD_CONFIG_LABEL, m_configLabel);
  DDX_Control(pDX, IDC_ADD_FEEDER, m_tray);
  DDX_Text(pDX, IDC_ADD_ADDRESS, m_address);
  DDX_Text(pDX, IDC_ADD_PORT_NAME, m_portName);
}

LRESULT CAddPrinterPortPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Space on the Browse link, and its click.
  if ((message == UXStyle::kLinkBySpace || message == WM_NULL) && wParam == IDC_ADD_BROWSE) {
    OnBrowse();
    return 0;
  }
  return CDiscoveryPage::WindowProc(message, wParam, lParam);
}

BOOL CAddPrinterPortPage::OnInitDialog() {
  CDiscoveryPage::OnInitDialog();
  SetItemString(IDC_PAGE_TITLE, 100);
  SetItemString(IDC_PAGE_FLOW, 103);
  SetItemString(IDC_PAGE_DIALOG_TEXT, 280);
  SetItemString(IDC_PAGE_BOLD, 299);
  SetItemString(IDC_ADD_PORT_TYPE_LABEL, 281);
  SetItemString(IDC_ADD_ADDRESS_LABEL, 282);
  SetItemString(IDC_ADD_BROWSE_BUTTON, 289);
  SetItemString(IDC_ADD_BROWSE, 289);
  SetItemString(IDC_ADD_CONFIG_TEXT, 283);
  SetItemString(IDC_ADD_PORT_TYPE_TEXT, 281);
  SetItemString(IDC_ADD_ADDRESS_TEXT, 282);
  ResetInputs();
  SetSideImage(m_owner ? m_owner->m_sideImage : CString());
  // The rectangles hold left, top, right and bottom, while MoveWindow takes a size: {120, 200,
  // 330, 220} becomes 210 by 20.
  const std::pair<CWnd*, CRect> places[] = {
      {&m_portTypeLabel, {120, 200, 330, 220}}, {&m_portType, {340, 200, 540, 226}},
      {&m_parallel, {340, 200, 540, 226}},      {&m_portNameLabel, {120, 240, 340, 260}},
      {&m_portNameEdit, {340, 240, 540, 266}},  {&m_browse, {560, 242, 660, 262}},
      {&m_addressLabel, {120, 280, 340, 300}},  {&m_addressEdit, {340, 280, 540, 306}},
      {&m_configLabel, {120, 340, 520, 360}},   {&m_tray, {120, 360, 520, 386}}};
  for (const auto& [control, r] : places) control->MoveWindow(r.left, r.top, r.Width(), r.Height());
  // The same limit as in ValidatePortInput; change both together.
  m_addressEdit.LimitText(128);
  m_attached = TRUE;
  return TRUE;
}

BOOL CAddPrinterPage::OnInitDialog() {
  CAddPrinterPortPage::OnInitDialog();
  SetItemString(IDC_ADD_CONFIG_LABEL, 343);
  SetItemString(IDC_ADD_FEEDER, 294);
  ResetInputs();
  return TRUE;
}

// Each showing starts afresh: the type list is rebuilt and the inputs are emptied. The items must
// be in the list before ResetInputs, which looks for the one to select by its item data.
void CAddPrinterPortPage::OnShowWindow(BOOL bShow, UINT) {
  Default();
  if (!bShow) return;
  m_portType.ResetContent();
  AddComboItem(200, kTcpIp, &m_portType);
  AddComboItem(201, kUnc, &m_portType);
  ResetInputs();
  GotoDlgCtrl(GetDlgItem(IDOK));
}

// Gives the PortType stored with the selected item, not its position, or -1 with no selection.
// ValidatePortInput then refuses without a message.
int CAddPrinterPortPage::SelectedPortType() const {
  const int at = m_portType.GetCurSel();
  return at < 0 ? -1 : static_cast<int>(m_portType.GetItemData(at));
}

// Selects the type the dialog kind calls for and clears what was typed. Kind 3 fixes the type to
// the parallel port and disables the list; other kinds start with TCP/IP.
void CAddPrinterPortPage::ResetInputs() {
  if (m_owner && m_owner->m_kind == 3) {
    // Dialog kind 3 installs on a parallel port: the list offers it and the PC's LPT ports.
    if (m_portType.FindStringExact(-1, LoadPageString(202)) < 0) AddComboItem(202, kParallel, &m_portType);
    m_parallel.ResetContent();
    for (const std::string& port : qvdisc::LocalPortNames(1))
      if (CPrinterListModel::GetPortKind(port) == qvdisc::kPortLpt) m_parallel.AddString(qvplat::FromAnsi(port).c_str());
    for (int i = 0; i < m_portType.GetCount(); ++i)
      if (m_portType.GetItemData(i) == kParallel) m_portType.SetCurSel(i);
    // Called directly because SetCurSel sends no CBN_SELCHANGE, so OnPortType would not run.
    ApplyPortType();
    m_portType.EnableWindow(FALSE);
  } else {
    for (int i = 0; i < m_portType.GetCount(); ++i)
      if (m_portType.GetItemData(i) == kTcpIp) m_portType.SetCurSel(i);
    ApplyPortType();
  }
  // Stays 0 until ValidatePortInput finds a host name (1) or a numeric address (2).
  m_addressKind = 0;
  m_parallel.SetCurSel(0);
}

// The tray option starts unticked as well as hidden, so a tick from an earlier entry does not
// reach the next record.
void CAddPrinterPage::ResetInputs() {
  CAddPrinterPortPage::ResetInputs();
  m_tray.SetCheck(0);
  ShowControl(IDC_ADD_FEEDER, FALSE);
  ShowControl(IDC_ADD_CONFIG_LABEL, FALSE);
}

void CAddPrinterPage::GetOptionFlags(uint32_t* flags) {
  CAddPrinterPortPage::GetOptionFlags(flags);
  // Added with OR, so the bits set by the base page stay.
  if (m_tray.GetCheck()) *flags |= 0x10;
}

void CAddPrinterPortPage::OnPortType() { ApplyPortType(); }

// Fits labels, help text and visible controls to the selected type. Changing the type discards
// both typed texts.
void CAddPrinterPortPage::ApplyPortType() {
  m_portName.Empty();
  m_address.Empty();
  m_parallel.SetCurSel(0);
  // These are the TCP/IP texts, which is why that case sets none; they also serve when no type is
  // selected.
  UINT label = 240, first = 243, second = 244;
  switch (SelectedPortType()) {
    case kTcpIp:
      ShowControl(IDC_ADD_PORT_NAME, TRUE);
      for (const int id : {IDC_ADD_BROWSE_BUTTON, IDC_ADD_BROWSE, IDC_ADD_PARALLEL}) ShowControl(id, FALSE);
      ShowControl(IDC_ADD_ADDRESS_LABEL, TRUE);
      ShowControl(IDC_ADD_ADDRESS, TRUE);
      break;
    case kUnc: {
      label = 241, first = 245, second = 246;
      ShowControl(IDC_ADD_PORT_NAME, TRUE);
      for (const int id : {IDC_ADD_BROWSE_BUTTON, IDC_ADD_PARALLEL, IDC_ADD_ADDRESS_LABEL, IDC_ADD_ADDRESS})
        ShowControl(id, FALSE);
      const int code = qvdisc::GetOsCodeExtended();
      ShowControl(IDC_ADD_BROWSE, code != 22 && code != 23);
      break;
    }
    case kParallel:
      // A zero second id stands for no second paragraph, and the message ends after the blank
      // line.
      label = 242, first = 247, second = 0;
      for (const int id :
           {IDC_ADD_PORT_NAME, IDC_ADD_BROWSE_BUTTON, IDC_ADD_ADDRESS_LABEL, IDC_ADD_ADDRESS, IDC_ADD_BROWSE})
        ShowControl(id, FALSE);
      ShowControl(IDC_ADD_PARALLEL, TRUE);
      break;
    default:
      break;
  }
  SetItemString(IDC_ADD_PORT_NAME_LABEL, label);
  SetItemString(IDC_ADD_PORT_NAME_TEXT, label);
  CString message;
  message.Format(u"%s\n\n%s", LoadPageString(first).GetString(), second ? LoadPageString(second).GetString() : u"");
  if (CWnd* text = GetDlgItem(IDC_PAGE_MESSAGE)) {
    // FromHandlePermanent gives null for a control without a lasting C++ object. The cast then
    // fails as well, and the text is set the plain way.
    if (auto* l = dynamic_cast<UXStyle::CUXStaticText*>(CWnd::FromHandlePermanent(text->m_hWnd))) l->SetText(TRUE, message);
    else text->SetWindowText(message);
  }
  // Writes the emptied members to the edit fields; without it the old text would stay visible and
  // return with the next UpdateData(TRUE).
  UpdateData(FALSE);
}

void CAddPrinterPortPage::OnBrowse() {
  m_browse.SetFocus();
  CString path = m_portName;
  // Any result but 1 leaves the path as it was.
  if (qvdctl::SelectNetworkDestination(&path, LoadPageString(205), LoadPageString(109), LoadPageString(108)) == 1) {
    SetDlgItemText(IDC_ADD_PORT_NAME, path);
    // Brings the chosen path from the control into m_portName.
    UpdateData(TRUE);
  }
}

// Tells a numeric address from a name. An IPv4 text is replaced by its normalised form, while an
// IPv6 text stays as typed.
bool CAddPrinterPortPage::IsAddressLiteral(CString* text) const {
  const int code = Model().osCode();
  // The search for a colon starts at the second character, so "::1" is found at 1 and "fe80::1" at
  // 4. With other system codes such a text goes to the normalising below.
  if ((code == 18 || code == 19) && text->Find(u':', 1) > 0) {
    ADDRINFOA hints{};
    hints.ai_family = AF_INET6;
    // Keeps getaddrinfo from asking a name server: a text that is not numeric fails at once.
    // Winsock must have been started, or the call fails for valid addresses too.
    hints.ai_flags = AI_NUMERICHOST;
    ADDRINFOA* found = nullptr;
    const std::string ansi = Ansi(*text);
    const bool ok = getaddrinfo(ansi.c_str(), nullptr, &hints, &found) == 0;
    if (found) freeaddrinfo(found);
    return ok;
  }
  std::string ansi = Ansi(*text);
  if (!qvdisc::NormalizeIPAddressText(&ansi)) return false;
  *text = CString(qvplat::FromAnsi(ansi).c_str());
  return true;
}

// Returns 1 for usable input, and 0 after showing a message and moving the focus to the field at
// fault. It works on the members, so UpdateData(TRUE) must come first. It also trims them and sets
// m_addressKind, which OnNext relies on.
int CAddPrinterPortPage::ValidatePortInput() {
  auto refuse = [this](UINT textId, int edit) {
    ShowPageMessage(textId);
    FocusEdit(edit);
    return 0;
  };
  switch (SelectedPortType()) {
    case kTcpIp: {
      m_portName.TrimRight();
      if (m_portName.IsEmpty() || m_portName.Find(u'\\') >= 0 || m_portName.GetLength() > 40)
        return refuse(2, IDC_ADD_PORT_NAME);
      // Compared in lower case and by prefix, so a new "IP_1" is refused while "ip_10" is in use.
      const std::string mine = qvdisc::LowerAnsi(Ansi(m_portName));
      for (const DiscoveredPrinterInfo& r : Model().FoundList())
        if (r.source == qvinst::kSourceTcpIp && r.selected &&
            OnePrefixOfOther(qvdisc::LowerAnsi(qvdisc::Field(r.portName)), mine))
          return refuse(5, IDC_ADD_PORT_NAME);
      // Dialog kind 2 leaves out the comparison with the ports of this computer; the one with the
      // found list above applies to each kind.
      if (!(m_owner && m_owner->m_kind == 2))
        for (const std::string& port : qvdisc::LocalPortNames(2))
          if (OnePrefixOfOther(qvdisc::LowerAnsi(port), mine)) return refuse(5, IDC_ADD_PORT_NAME);
      m_address.TrimRight();
      if (m_address.IsEmpty() || m_address == u"0.0.0.0" || m_address == u"255.255.255.255" ||
          m_address.GetLength() > 128)
        return refuse(4, IDC_ADD_ADDRESS);
      // The kind decides which field OnNext fills: 2 the ipAddress, 1 the hostName.
      if (IsAddressLiteral(&m_address)) m_addressKind = 2;
      else if (IsHostNameText(m_address)) m_addressKind = 1;
      else return refuse(4, IDC_ADD_ADDRESS);
      return 1;
    }
    case kUnc: {
      m_portName.TrimRight();
      const int length = m_portName.GetLength();
      // Looks for the backslash between server and share. "\\srv\lj" has length 8 and the
      // backslash at 5, so it passes. "\\srv\" fails because nothing follows, and "\\\lj" because
      // the server part is empty.
      const int slash = length > 2 ? m_portName.Find(u'\\', 2) : -1;
      const bool ok = length >= 1 && length <= 240 && m_portName.Left(2) == u"\\\\" && slash >= 3 && slash < length - 1;
      return ok ? 1 : refuse(3, IDC_ADD_PORT_NAME);
    }
    case kParallel:
      return 1;
    default:
      return 0;
  }
}

// Turns the validated input into a record and adds it to the model. A refusal at either step keeps
// the page open with its text.
void CAddPrinterPortPage::OnNext() {
  UpdateData(TRUE);
  if (!ValidatePortInput()) return;
  CPrinterListModel& model = Model();
  const int kind = m_owner ? m_owner->m_kind : 0;
  // Emptied first, so that the printer added here is the one entry kind 3 goes on with.
  if (kind == 3) {
    model.ClearFoundList();
    model.ClearAddedPrinters();
  }
  DiscoveredPrinterInfo record{};
  const int type = SelectedPortType();
  if (type == kTcpIp) {
    qvdisc::SetField(record.portName, Ansi(m_portName));
    if (m_addressKind == 2) qvdisc::SetField(record.ipAddress, Ansi(m_address));
    else qvdisc::SetField(record.hostName, Ansi(m_address));
  } else if (type == kUnc) {
    qvdisc::SetField(record.portName, Ansi(m_portName));
  } else {
    CString port;
    // With no LPT port in the list there is no selection, and the port name stays empty.
    if (m_parallel.GetCurSel() >= 0) m_parallel.GetLBText(m_parallel.GetCurSel(), port);
    qvdisc::SetField(record.portName, Ansi(port));
    // Marks a port that already exists, as the name comes from the list of local ports.
    record.hasPort = 1;
  }
  GetOptionFlags(&record.optionBits);
  record.source = static_cast<uint32_t>(type + 1);
  record.addedByUser = 1;
  record.selected = 1;
  if (!model.AddPrinterByPort(record, kind != 2)) {
    // The name format gives no name that is free: the user is told, and
    // the page stays with what was typed.
    ShowPageMessage(25);
    return;
  }
  if (kind == 3) {
    // Kind 3 moves on to the next step, so it builds the queue list here; the other kinds leave
    // through GoBackOrPost.
    model.BuildQueueList(7, 0, 1, true, true);
    PostToThread(kThreadNext);
    return;
  }
  GoBackOrPost();
}

void CAddPrinterPortPage::OnBack() { GoBackOrPost(); }

}  // namespace qvdui
