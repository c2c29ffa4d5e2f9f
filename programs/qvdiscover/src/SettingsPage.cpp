// Page 2: each chosen printer's queue name, default mark, PostScript and fax
// queues, and under Advanced its share name and Huelock colour mode with
// its password, written into the queue records of the list model.
#include "Discovery.h"
#include "OsInfo.h"
#include "qvplat/text.h"

namespace qvdui {

namespace {


// The mode list: position, text, colour mode.
constexpr struct {
  // The order is the position in the combo box, and other code counts on it: LoadPrinter selects
  // 0, 1 or 2, while ApplyMode and ValidatePrinterSettings take 1 as the mode with a password. A
  // reordering must change them too.
  UINT text;
  uint32_t mode;
} kModes[] = {{210, qvinst::kColourAndMono}, {212, qvinst::kColourWithPassword}, {211, qvinst::kMonoOnly}};

}  // namespace

// The plain numbers are the IDC_SET_ ids of PageIds.h, for example 1034 for IDC_SET_MODE, and 12
// is IDC_PAGE_BACK. Messages not listed go on to the base page's map.
BEGIN_MESSAGE_MAP(CPrinterSettingsPage, CDiscoveryPage)
  ON_NOTIFY(NM_CLICK, 1001, OnListClick)
  ON_COMMAND(IDOK, OnNext)
  ON_WM_SHOWWINDOW()
  ON_COMMAND(12, OnBack)
  ON_COMMAND(1020, OnShare)
  ON_COMMAND(1027, OnApply)
  ON_CBN_SELCHANGE(1034, OnMode)
  ON_COMMAND(1142, OnAdvanced)
  ON_MESSAGE(kPageSelectOrPnp, OnSelectPrinter)
  ON_MESSAGE(kPageTextBox, OnTextBox)
END_MESSAGE_MAP()

void CPrinterSettingsPage::DoDataExchange(CDataExchange* pDX) {
  // The base attaches the shared controls if present; those below are attached without a test, so
  // the template must have them.
  CDiscoveryPage::DoDataExchange(pDX);
  DDX_Control(pDX, 1001, m_list);
  DDX_Control(pDX, 1034, m_mode);
  DDX_Control(pDX, 1025, m_default);
  DDX_Control(pDX, 1031, m_ps);
  DDX_Control(pDX, 1117, m_fax);
  DDX_Control(pDX, 1142, m_advanced);
  DDX_Control(pDX, 1020, m_share);
  DDX_Control(pDX, 1053, m_nameLabel);
  DDX_Control(pDX, 1029, m_shareLabel);
  DDX_Control(pDX, 1055, m_modeLabel);
  DDX_Control(pDX, 1033, m_passwordLabel);
  DDX_Control(pDX, 1152, m_printerLabel);
  DDX_Control(pDX, 1022, m_nameEdit);
  DDX_Control(pDX, 1024, m_shareEdit);
  DDX_Control(pDX, 1026, m_passwordEdit);
}

// The three strings are working copies of the edits. Validation and storing use the copies, so
// they must be read again before either; WriteTexts is the way back.
void CPrinterSettingsPage::ReadTexts() {
  GetDlgItemText(1022, m_printerName);
  GetDlgItemText(1024, m_shareName);
  GetDlgItemText(1026, m_password);
}

void CPrinterSettingsPage::WriteTexts() {
  SetDlgItemText(1022, m_printerName);
  SetDlgItemText(1024, m_shareName);
  SetDlgItemText(1026, m_password);
}

BOOL CPrinterSettingsPage::OnInitDialog() {
  CDiscoveryPage::OnInitDialog();
  const std::pair<int, UINT> texts[] = {
      {1030, 100}, {1135, 331}, {1136, 320}, {1045, 321}, {1053, 323}, {1025, 326}, {1142, 333}, {1020, 324},
      {1029, 325}, {1055, 327}, {1033, 328}, {1031, 329}, {1027, 330}, {1117, 332}, {1152, 322}, {1155, 322},
      {1156, 323}, {1157, 325}, {1158, 327}, {1159, 328}};
  for (const auto& [control, text] : texts) SetItemString(control, text);
  int longest = 0;
  for (const auto& m : kModes) {
    AddComboItem(m.text, m.mode, &m_mode);
    longest = std::max(longest, LoadPageString(m.text).GetLength());
  }
  // A text of 30 characters opens the list 30 * 10 - 60 = 240 pixels wide; up to 26 the list keeps
  // its normal width.
  if (longest > 26) m_mode.SendMessage(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(longest * 10 - 60));
  m_passwordEdit.SetMasked(TRUE);
  if (m_owner && m_owner->m_startPage == kPageSettings && m_owner->m_backAllowed == 0) ShowControl(12, FALSE);
  SetSideImage(m_owner ? m_owner->m_sideImage : CString());
  for (qvdctl::CUXCheckButton* box : {&m_ps, &m_fax, &m_advanced, &m_share, &m_default}) box->SetFontSize(14, true);
  m_list.SetFontSize(14, true);
  const bool webPack = Model().modelSettings().webPack();
  if (webPack) ShowControl(1031, FALSE);
  // The rectangles are left, top, right, bottom: the name edit comes out 200 by 26. When the
  // PostScript box is hidden for a web pack, the fax box moves up into its row at 380.
  const std::pair<CWnd*, CRect> places[] = {
      {&m_printerLabel, {120, 200, 540, 220}}, {&m_list, {120, 220, 540, 300}},
      {&m_nameLabel, {120, 320, 340, 340}},    {&m_nameEdit, {340, 310, 540, 336}},
      {&m_default, {120, 360, 540, 380}},      {&m_ps, {120, 380, 540, 400}},
      {&m_fax, {120, webPack ? 380 : 400, 540, webPack ? 400 : 420}},
      {&m_advanced, {600, 200, 960, 220}},     {&m_share, {600, 220, 960, 272}},
      {&m_shareLabel, {600, 280, 755, 306}},   {&m_shareEdit, {760, 280, 960, 306}},
      {&m_modeLabel, {600, 310, 755, 356}},    {&m_mode, {760, 320, 960, 346}},
      {&m_passwordLabel, {600, 360, 735, 386}}, {&m_passwordEdit, {760, 360, 960, 386}}};
  for (const auto& [control, r] : places) control->MoveWindow(r.left, r.top, r.Width(), r.Height());
  m_mode.FitItemTexts();
  // The colour mode's note, under the password.
  if (CWnd* note = GetDlgItem(1045)) note->MoveWindow(600, 400, 360, 50);
  m_list.InsertColumns(u",22; ,200;,175");
  m_list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  m_list.SetCheckBoxImages();
  if (HBITMAP skin = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2023))) qvdctl::AttachSkinScrollBars(&m_list, skin);
  m_list.SetListModel(&Model());
  m_list.SetOwnerWindow(this);
  m_attached = TRUE;
  // The limits for the two names match the lengths ValidatePrinterSettings accepts, 60 and 12; a
  // change belongs in both places.
  m_nameEdit.LimitText(60);
  m_shareEdit.LimitText(12);
  m_passwordEdit.LimitText(12);
  for (qvdctl::CUXEditField* edit : {&m_nameEdit, &m_shareEdit, &m_passwordEdit}) edit->SetClearButtonArea(TRUE);
  m_mono = qvdisc::LowerAnsi(Model().modelSettings().type()) == "monochrome";
  if (m_mono) {
    // On a monochrome model the PostScript box is ticked once and hidden. LoadPrinter and
    // ApplyMode leave it alone when m_mono is set, so the tick lasts and ApplyPrinterSettings
    // installs the PostScript queue wherever m_psShown allows it.
    m_ps.SetCheck(1);
    ShowControl(1031, FALSE);
    for (const int id : {1055, 1034, 1033, 1026}) ShowControl(id, FALSE);
  }
  return TRUE;
}

// The characters are overwritten while the length is still known; ReleaseBuffer(0) then makes the
// string empty.
void CPrinterSettingsPage::WipePassword() {
  if (m_password.IsEmpty()) return;
  SecureZeroMemory(m_password.GetBuffer(), static_cast<size_t>(m_password.GetLength()) * sizeof(char16_t));
  m_password.ReleaseBuffer(0);
}

// Each showing starts again at the first record and row, with the driver flags read afresh. The
// list is filled before LoadPrinter, which reads the row's check mark. Hiding the page wipes the
// password copy.
void CPrinterSettingsPage::OnShowWindow(BOOL bShow, UINT) {
  Default();
  if (!bShow) {
    WipePassword();
    return;
  }
  CPrinterListModel& model = Model();
  m_record = 0;
  m_row = 0;
  const int kind = m_owner ? m_owner->m_kind : 0;
  m_psAvailable = model.HasPostScriptDriver();
  // m_psAvailable says that the PostScript records exist, m_psShown that the user is offered them.
  // With kind 2 they exist but are not offered, and ApplyPrinterSettings stores them as not
  // installed.
  m_psShown = m_psAvailable && kind != 2;
  // The fax records exist when the model has a fax driver; without an INF
  // for it here the fax queue is only not ticked from the start (the queue
  // list leaves its install mark off), the user may still tick it.
  m_faxAvailable = model.HasFaxDriver();
  m_faxShown = m_faxAvailable;
  m_list.Fill();
  if (m_list.GetItemCount() > 0) {
    m_list.SelectRow(0);
    m_list.EnsureVisible(0, FALSE);
  }
  LoadPrinter(0);
  ShowControl(1027, FALSE);
  GotoDlgCtrl(GetDlgItem(IDOK));
}

// With nothing selected the mode counts as colour and mono, the same as position 0.
int CPrinterSettingsPage::ModeValue() const {
  const int at = m_mode.GetCurSel();
  return at < 0 ? static_cast<int>(qvinst::kColourAndMono) : static_cast<int>(m_mode.GetItemData(at));
}

// Takes the share box, label and edit away for a printer found by network path and for system
// codes 1 to 3. It works on m_record, and must run after any code that enables these controls,
// since hiding also disables them.
void CPrinterSettingsPage::HideShareForSource() {
  CPrinterListModel& model = Model();
  LogicalPrinterInfo main{};
  model.GetQueueEntry(m_record, &main);
  DiscoveredPrinterInfo found{};
  model.GetFoundEntry(main.foundIndex, &found);
  const int code = model.osCode();
  if (found.source == qvinst::kSourceNetworkPath || (code >= 1 && code <= 3))
    for (const int id : {1020, 1029, 1024}) ShowControl(id, FALSE);
}

// `index` is a record, not a list row: the main queue is at index, its PostScript queue at index +
// 1 and its fax queue at FaxIndex(). m_row must already be the matching row, because the check
// mark is read from it.
void CPrinterSettingsPage::LoadPrinter(int index) {
  CPrinterListModel& model = Model();
  m_record = index;
  LogicalPrinterInfo main{}, ps{}, fax{};
  if (!model.GetQueueEntry(index, &main)) return;
  if (m_psAvailable) model.GetQueueEntry(index + 1, &ps);
  if (m_faxAvailable) model.GetQueueEntry(FaxIndex(), &fax);
  const uint32_t rowChecked = m_list.IsRowChecked(m_row) ? 1 : 0;
  // The tick in the list wins over the stored install mark. With no such row the record is left as
  // it is.
  if (m_list.GetItemCount() > m_row && main.install != rowChecked) {
    main.install = rowChecked;
    model.SetQueueEntry(index, main);
  }
  m_printerName = FromAnsi(qvdisc::Field(main.queueName));
  m_shareName = FromAnsi(qvdisc::Field(main.shareName));
  for (const int id : {1020, 1029, 1024}) ShowControl(id, TRUE);
  HideShareForSource();
  m_share.SetCheck(main.share ? 1 : 0);
  m_default.SetCheck(main.isDefault ? 1 : 0);
  // ApplyShare and not OnShare: the handler starts with ReadTexts, which would replace the names
  // just loaded with those of the previous printer still in the edits.
  ApplyShare();
  m_mode.SetCurSel(main.colourMode == qvinst::kMonoOnly ? 2 : main.colourMode == qvinst::kColourWithPassword ? 1 : 0);
  ApplyMode();
  m_password = FromAnsi(qvdisc::Field(main.colourPassword));
  if (!Model().modelSettings().webPack()) {
    if (m_psShown && !m_mono) {
      ShowControl(1031, TRUE);
      // This tick is provisional. ApplyAdvanced below runs ApplyMode again, which clears and
      // disables the box unless the mode is at position 0.
      m_ps.SetCheck(ps.install ? 1 : 0);
    } else if (!m_mono) {
      ShowControl(1031, FALSE);
    }
    if (m_faxShown) {
      ShowControl(1117, TRUE);
      m_fax.SetCheck(fax.install ? 1 : 0);
    } else {
      ShowControl(1117, FALSE);
    }
  }
  // Ticked as soon as a stored value differs from the defaults, because ApplyAdvanced resets share
  // and mode when the box is clear and would drop them.
  m_advanced.SetCheck(main.share || main.colourMode != qvinst::kColourAndMono || m_mono ? 1 : 0);
  ApplyAdvanced();
  WriteTexts();
}

void CPrinterSettingsPage::OnShare() {
  ReadTexts();
  ApplyShare();
}

void CPrinterSettingsPage::ApplyShare() {
  // A ticked but disabled share box counts as off, so the share name is also closed while Advanced
  // is clear or sharing is hidden.
  const BOOL on = m_share.GetCheck() != 0 && m_share.IsWindowEnabled();
  for (const int id : {1029, 1024, 1157})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
  for (CWnd* label : {static_cast<CWnd*>(&m_shareLabel), static_cast<CWnd*>(&m_nameLabel)}) label->Invalidate();
}

void CPrinterSettingsPage::OnMode() {
  ReadTexts();
  ApplyMode();
}

void CPrinterSettingsPage::ApplyMode() {
  const int at = m_mode.GetCurSel();
  const BOOL password = at == 1 && m_mode.IsWindowEnabled();
  for (const int id : {1026, 1033, 1159})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(password);
  if (!Model().modelSettings().webPack() && m_psShown && !m_mono) {
    // Any mode but the first rules out the PostScript queue. Returning to the first enables the
    // box again but does not bring the tick back.
    if (at != 0) {
      m_ps.SetCheck(0);
      m_ps.EnableWindow(FALSE);
    } else {
      m_ps.EnableWindow(TRUE);
    }
    m_ps.Invalidate();
  }
  m_passwordLabel.Invalidate();
}

void CPrinterSettingsPage::OnAdvanced() {
  // The edits not yet applied stay as typed.
  ReadTexts();
  ApplyAdvanced();
  WriteTexts();
}

// Enables the whole group first, then lets ApplyShare and ApplyMode narrow it: the password edit,
// for instance, stays open only at mode position 1. HideShareForSource comes last because the loop
// has just enabled the share box again.
void CPrinterSettingsPage::ApplyAdvanced() {
  const BOOL on = m_advanced.GetCheck() != 0;
  for (const int id : {1020, 1034, 1158, 1026, 1159})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
  for (const int id : {1055, 1033})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on && !m_mono);
  if (!on) {
    m_share.SetCheck(0);
    m_mode.SetCurSel(0);
    if (m_psShown && !m_mono) m_ps.EnableWindow(!Model().modelSettings().webPack());
  }
  ApplyShare();
  ApplyMode();
  HideShareForSource();
}

// Stops at the first bad field, shows its message and puts the focus there. The trimmed names stay
// in the members, and ApplyPrinterSettings stores those.
BOOL CPrinterSettingsPage::ValidatePrinterSettings() {
  auto refuse = [this](UINT text, int edit) {
    ShowPageMessage(text);
    FocusEdit(edit);
    return FALSE;
  };
  ReadTexts();
  m_printerName.TrimRight();
  // Blanks at the end are cut but one in front is refused: "Front " passes as "Front", " Front"
  // does not. 60 characters pass, 61 do not.
  if (m_printerName.IsEmpty() || m_printerName[0] == u' ' || m_printerName.FindOneOf(u"=\\;,!") >= 0 ||
      m_printerName.GetLength() > 60)
    return refuse(1, 1022);
  // With Advanced clear, share name and password are not used, so they are not checked.
  if (!m_advanced.GetCheck()) return TRUE;
  m_shareName.TrimRight();
  if (m_share.GetCheck() &&
      (m_shareName.IsEmpty() || m_shareName.GetLength() > 12 || m_shareName.FindOneOf(u"\"=\\|[];+:*,<>/? ") >= 0))
    return refuse(7, 1024);
  if (m_mode.GetCurSel() == 1) {
    bool printable = !m_password.IsEmpty();
    // Only the codes 32 to 126 are accepted; a letter such as ü, code 252, is refused.
    for (int i = 0; i < m_password.GetLength(); ++i)
      if (m_password[i] < 32 || m_password[i] > 126) printable = false;
    if (!printable) return refuse(15, 1026);
  }
  return TRUE;
}

// Writes the page into the main record and, where they exist, its PostScript and fax records.
// FALSE means the input was refused or there is no record; nothing has been stored then and the
// callers stay where they are.
BOOL CPrinterSettingsPage::ApplyPrinterSettings() {
  if (!ValidatePrinterSettings()) return FALSE;
  CPrinterListModel& model = Model();
  LogicalPrinterInfo main{};
  if (!model.GetQueueEntry(m_record, &main)) return FALSE;
  const std::string name = Ansi(m_printerName), share = Ansi(m_shareName);
  std::string password = Ansi(m_password);
  // Clears the local password on every way out. It is declared after the string, so it is
  // destroyed before it, while the characters still exist.
  struct Wipe {
    std::string& text;
    ~Wipe() { SecureZeroMemory(text.data(), text.size()); }
  } wipe{password};
  main.install = m_list.IsRowChecked(m_row) ? 1 : 0;
  qvdisc::SetField(main.queueName, name);
  qvdisc::SetField(main.shareName, share);
  ::Sleep(qvdisc::Paced(200));
  main.share = m_share.GetCheck() ? 1 : 0;
  main.colourMode = static_cast<uint32_t>(ModeValue());
  if (main.colourMode == qvinst::kColourWithPassword) {
    qvdisc::SetField(main.colourPassword, password);
    qvdisc::EncodeColourPassword(password, model.osCode(), main.complementedPassword);
  } else {
    // In the other modes both forms of an earlier password are removed from the record.
    SecureZeroMemory(main.colourPassword, sizeof main.colourPassword);
    SecureZeroMemory(main.complementedPassword, sizeof main.complementedPassword);
  }
  if (m_default.GetCheck()) {
    main.isDefault = 1;
    model.SetQueueEntry(m_record, main);
    model.SetDefaultQueue(m_record);
  } else {
    main.isDefault = 0;
  }
  // Has to come before the store and before the blocks below, which copy share and colour mode
  // from `main`.
  if (!m_advanced.GetCheck()) {
    main.share = 0;
    main.colourMode = qvinst::kColourAndMono;
  }
  model.SetQueueEntry(m_record, main);
  const bool webPack = model.modelSettings().webPack();
  if (m_psAvailable) {
    LogicalPrinterInfo ps{};
    model.GetQueueEntry(m_record + 1, &ps);
    if (!webPack && m_psShown && m_ps.GetCheck()) {
      ps.install = 1;
      ps.share = main.share;
      qvdisc::SetField(ps.queueName, model.MakePostScriptQueueName(name));
      // Ten characters of the share name and the ending keep within twelve: "Accounting12" gives
      // "AccountingPS", and "AccountingF" for the fax queue.
      qvdisc::SetField(ps.shareName, qvdisc::FormatText("%.10sPS", share));
    } else {
      // Only the install mark is cleared; the rest of the record stays as it was read.
      ps.install = 0;
    }
    model.SetQueueEntry(m_record + 1, ps);
  }
  if (m_faxAvailable) {
    LogicalPrinterInfo fax{};
    model.GetQueueEntry(FaxIndex(), &fax);
    if (m_faxShown && m_fax.GetCheck()) {
      fax.install = 1;
      fax.share = main.share;
      fax.colourMode = main.colourMode;
      std::memcpy(fax.colourPassword, main.colourPassword, sizeof fax.colourPassword);
      std::memcpy(fax.complementedPassword, main.complementedPassword, sizeof fax.complementedPassword);
      qvdisc::SetField(fax.queueName, model.MakeFaxQueueName(name));
      qvdisc::SetField(fax.shareName, qvdisc::FormatText("%.10sF", share));
    } else {
      fax.install = 0;
    }
    model.SetQueueEntry(FaxIndex(), fax);
  }
  // Only now, since the fax record copies the password from `main`.
  SecureZeroMemory(main.colourPassword, sizeof main.colourPassword);
  // Makes OnBack ask before leaving.
  if (m_owner) m_owner->m_settingsApplied = TRUE;
  return TRUE;
}

void CPrinterSettingsPage::SelectPrinter(int record, int row) {
  // The printer being left is stored first. If its input is refused, the selection returns to its
  // row and the new one is not loaded.
  if (!ApplyPrinterSettings()) {
    m_list.SelectRow(m_row);
    return;
  }
  // Between the two calls on purpose: ApplyPrinterSettings reads the tick of the old row,
  // LoadPrinter that of the new one.
  m_row = row;
  LoadPrinter(record);
  m_list.Fill();
  m_list.SelectRow(row);
  m_list.EnsureVisible(row, FALSE);
  m_list.Invalidate();
}

void CPrinterSettingsPage::OnListClick(NMHDR*, LRESULT*) { m_list.HandleClick(); }

LRESULT CPrinterSettingsPage::OnSelectPrinter(WPARAM wParam, LPARAM lParam) {
  SelectPrinter(static_cast<int>(wParam), static_cast<int>(lParam));
  return 0;
}

LRESULT CPrinterSettingsPage::OnTextBox(WPARAM wParam, LPARAM) {
  // A text of the library's own, by its id: no pointer is taken from the sender.
  const CString text = LoadPageString(static_cast<UINT>(wParam));
  if (!text.IsEmpty()) ShowPageMessage(text);
  return 0;
}

// Stores the current printer, then looks for clashes among the chosen queues and, except for kind
// 2, with installed ones. A clash keeps the user here. Otherwise the page returns to its first
// printer before the next step is posted.
void CPrinterSettingsPage::OnNext() {
  if (!ApplyPrinterSettings()) return;
  m_list.Fill();
  m_list.SelectRow(m_row);
  CPrinterListModel& model = Model();
  qvdisc::Clash clash;
  auto text = [](uint32_t flags) -> UINT {
    const bool name = flags & qvdisc::kClashQueueName, share = flags & qvdisc::kClashShare;
    // A clash of both names gives text 11, of the share alone 10, and anything else 9.
    return name && share ? 11 : share ? 10 : 9;
  };
  if (model.FindQueueNameClash(&clash)) {
    ShowPageMessage(text(clash.flags));
    return;
  }
  if (!(m_owner && m_owner->m_kind == 2) && model.FindInstalledNameClash(&clash)) {
    ShowPageMessage(text(clash.flags));
    return;
  }
  m_row = 0;
  LoadPrinter(0);
  m_list.SelectRow(0);
  PostToThread(kThreadNext);
}

// Asks only if settings have been stored since the flag was last cleared. IDCANCEL stays on the
// page with the flag kept; any other answer clears it and goes back.
void CPrinterSettingsPage::OnBack() {
  if (m_owner && m_owner->m_settingsApplied) {
    qvdctl::MessageBoxCaptions words;
    words.yes = LoadPageString(341);
    words.no = LoadPageString(342);
    words.ok = LoadPageString(112);
    if (ShowPageMessage(LoadPageString(12), 4, &words) == IDCANCEL) return;
  }
  if (m_owner) m_owner->m_settingsApplied = FALSE;
  GoBackOrPost();
}

// Stores without the clash checks, which are left to OnNext.
void CPrinterSettingsPage::OnApply() {
  if (ApplyPrinterSettings()) m_list.Fill();
}

}  // namespace qvdui
