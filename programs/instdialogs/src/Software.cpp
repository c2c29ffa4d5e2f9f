// The software selection: up to seven components with check boxes and
// sizes, the fifth with two sub-options chosen in the details dialog, the
// destination (changed through the destination-folder dialog) and the check
// of the destination drive's free space on Install.
#include "Software.h"

#include "Dialogs.h"
#include "UXSkinScroll.h"
#include "win/listview.h"

namespace qvdlg {

namespace {

// These ids are shared where both dialogs have the control: the details dialog also uses
// kDescription and kBack, so changing either value affects both templates.
constexpr int kList = 3048, kDescription = 3054, kDescription2 = 3202, kDetails = 3198, kHeading = 3148,
              kFolder = 3091, kLink = 3151, kInstall = 3126, kBack = 3006;
// Counted from 0, so 4 is the fifth component. DetailsRow() in the header has the same 4 written
// out, and the two must change together.
constexpr int kDetailsComponent = 4;

// The check box is a state image whose 1-based index sits in bits 12 to 15: 1 is unchecked, 2 is
// checked. A checked row gives 0x2000, and 0x2000 >> 12 is 2.
bool Checked(const CListCtrl& list, int row) {
  return ((list.GetItemState(row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

// The list sends LVN_ITEMCHANGED before this returns if the state really changes, so the owner's
// OnItemChanged runs inside the call. That is why the callers guard it with m_ignore, m_listReady
// or m_ignoreNext.
void SetChecked(CListCtrl& list, int row, bool on) {
  list.SetItemState(row, INDEXTOSTATEIMAGEMASK(on ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// The mask limits the change to the partial mark, so the check image and the selection of the row
// stay as they are.
void SetPartial(CListCtrl& list, int row, bool on) {
  list.SetItemState(row, on ? UXStyle::CUXListCtrl::kPartialMark : 0, UXStyle::CUXListCtrl::kPartialMark);
}

CString KbText(int size) {
  CString text;
  text.Format(u"%dKb", size);
  return text;
}

// The common setting of the selection's lists: the library's check boxes,
// a component picture per row, three columns, 14 points in the face of the
// page's labels and skinned bars.
void SetupList(UXStyle::CUXListCtrl& list, CImageList* images, const CString& columns, const CString& face) {
  list.SetTextColour(RGB(0xB1, 0xB1, 0xB1));
  // The details dialog passes no image list and its rows get no picture. Magenta is the mask
  // colour, so those pixels of the bitmap are drawn transparent.
  if (images && images->Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 4)) {
    CBitmap picture;
    if (picture.LoadBitmap(10307)) images->Add(&picture, RGB(255, 0, 255));
    list.SetImageList(images, LVSIL_SMALL);
  }
  // Turning on the check-box style makes the control install its own state images, so the
  // library's pictures have to be set after it.
  list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  list.SetCheckBoxImages();
  list.InsertColumns(columns);
  list.SetFontSize(14, true);
  list.SetFaceName(face);
  UXStyle::SkinWindowScrollBars(&list, ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2089)));
}

// The cell order is relied on elsewhere: the handlers read the description back from column 0 and
// rewrite the size in column 2.
UXStyle::UXListRow RowCells(const SoftwareItemInfo& item, const CString& size, const CString& image) {
  return {{Slot(item.description), u"-1"}, {Slot(item.name), image}, {size, u"-1"}};
}

}  // namespace

// ---- The details dialog

BEGIN_MESSAGE_MAP(CSoftwareExDlg, CInstPage)
  ON_NOTIFY(LVN_ITEMCHANGED, 3199, OnItemChanged)
  ON_BN_CLICKED(3123, OnOkButton)
  ON_BN_CLICKED(kBack, OnBackButton)
END_MESSAGE_MAP()

CSoftwareExDlg::CSoftwareExDlg(const SoftwareDetailInfo* record, CWnd* parent)
    : CInstPage(3099), m_record(record), m_parentDialog(parent) {}

BOOL CSoftwareExDlg::OnInitDialog() {
  CInstPage::OnInitDialog();
  // Without a record nothing is set up and m_ready stays false, so OnItemChanged ignores whatever
  // the list reports.
  if (!m_record) return TRUE;
  if (CWnd* minimise = GetDlgItem(static_cast<int>(UXStyle::kMinimizeButtonId))) minimise->ShowWindow(SW_HIDE);
  SetWindowText(Slot(m_record->title));
  SetupBanner(m_banner, Slot(m_record->title));
  SetupFlow(m_flow, Slot(m_record->flow));
  SetupLabel(m_text, 3016, Slot(m_record->dialogText), CRect(125, 200, 805, 220), 14);
  SetupLabel(m_description, kDescription, CString(), CRect(125, 345, 635, 365), 14);
  SetupButton(m_ok, 3123, Slot(m_record->ok), 740, 480);
  SetupBack(m_back, kBack, true);
  if (m_list.SubclassDlgItem(3199, this)) {
    PlaceWindow(m_list, 120, 221, 592, 120);
    SetupList(m_list, nullptr, u",22; ,430; ,120", m_text.LogFont().lfFaceName);
    // Adding and checking rows raises change notifications before the row tables are complete; the
    // flag keeps OnItemChanged out until they are.
    m_ignore = true;
    // A state of 0 means both sub-options are off. Any other value lets chosenA and chosenB decide
    // row by row, so A on and B off arrives as state 1 and checks only A's row.
    const bool shared = m_record->state != 0;
    const struct {
      int option;
      const char16_t* name;
      const char16_t* description;
      int32_t size;
      bool chosen;
    } options[] = {{'B', m_record->nameB, m_record->descriptionB, m_record->sizeB, m_record->chosenB != 0},
                   {'A', m_record->nameA, m_record->descriptionA, m_record->sizeA, m_record->chosenA != 0}};
    for (const auto& o : options) {
      // An option without a size gets no row, so a row number does not tell the option;
      // m_rowOption does. With only A listed, row 0 is 'A'.
      if (o.size <= 0) continue;
      // RowCells takes a component record, so the option's texts are copied into a temporary one,
      // each as its whole 256-character field.
      SoftwareItemInfo item{};
      std::copy_n(o.name, 256, item.name);
      std::copy_n(o.description, 256, item.description);
      const bool on = shared && o.chosen;
      // An unchecked row shows 0Kb, while its real size goes to m_sizeTexts, from where
      // OnItemChanged restores it when the row is checked again.
      const int row = m_list.AddItem(RowCells(item, on ? KbText(o.size) : CString(u"0Kb"), u"0"));
      // The two tables grow only for rows that were really added, which keeps their indexes equal
      // to the row numbers.
      if (row < 0) continue;
      SetChecked(m_list, row, on);
      m_rowOption.push_back(o.option);
      m_sizeTexts.push_back(KbText(o.size));
    }
    // Set for both options, listed or not, because each message to the selection carries both
    // states.
    m_chosenA = shared && m_record->chosenA != 0;
    m_chosenB = shared && m_record->chosenB != 0;
    m_ignore = false;
    m_ready = true;
    // Selecting the first row after m_ready is set runs OnItemChanged, which fills in the
    // description. The check has not changed, so nothing is sent to the selection.
    if (m_list.GetItemCount() > 0) m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  Present();
  return TRUE;
}

// Handles selection and check changes alike: both refresh the size and the description, but only a
// check that differs from the stored choice is passed on to the selection.
void CSoftwareExDlg::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
  *pResult = 0;
  const auto* change = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
  const int row = change->iItem;
  if (m_ignore || !m_ready || !(change->uChanged & LVIF_STATE) || row < 0 ||
      row >= static_cast<int>(m_rowOption.size()))
    return;
  const bool checked = Checked(m_list, row);
  m_list.SetItemText(row, 2, checked ? m_sizeTexts[static_cast<size_t>(row)] : CString(u"0Kb"));
  m_description.SetText(TRUE, m_list.RowText(row, 0));
  bool& stored = m_rowOption[static_cast<size_t>(row)] == 'A' ? m_chosenA : m_chosenB;
  if (stored != checked) {
    stored = checked;
    // The array lives on the stack, which is enough because SendMessage returns only after
    // OnSubOptions has read it. A posted message would arrive with a dangling pointer.
    int32_t states[2] = {m_chosenA ? 1 : 0, m_chosenB ? 1 : 0};
    if (m_parentDialog && m_parentDialog->m_hWnd)
      m_parentDialog->SendMessage(kSubOptions, 0, reinterpret_cast<LPARAM>(states));
  }
}

// OK and Back differ only in the end code, which OnDetails does not read: each click has already
// been applied to the selection through kSubOptions.
void CSoftwareExDlg::OnOkButton() { EndDialog(kEndForward); }
void CSoftwareExDlg::OnBackButton() { EndDialog(kEndCancel); }

// ---- The selection

BEGIN_MESSAGE_MAP(CSoftwareDlg, CInstPage)
  ON_NOTIFY(LVN_ITEMCHANGED, kList, OnItemChanged)
  ON_BN_CLICKED(kDetails, OnDetails)
  ON_BN_CLICKED(kInstall, OnInstall)
  ON_BN_CLICKED(kBack, OnBackButton)
  ON_MESSAGE(kSubOptions, OnSubOptions)
END_MESSAGE_MAP()

CSoftwareDlg::CSoftwareDlg(const SoftwareDialogInfo* info, int webPack)
    : CInstPage(3000), m_info(info), m_webPack(webPack), m_destination(Slot(info->text[kSwDestination])) {}

// Null when there is no list or k is outside 0 to 6. A component with size 0 is still returned, so
// callers that need a listed one test the size too.
const SoftwareItemInfo* CSoftwareDlg::Component(int k) const {
  return m_info->list && k >= 0 && k < 7 ? &m_info->list->components[k] : nullptr;
}

// Rows close up over components left out. With components 0, 2 and 4 listed, the table is {0, 2,
// 4} and RowOf(4) is 2; a component without a row gives -1.
int CSoftwareDlg::RowOf(int component) const {
  for (size_t row = 0; row < m_rowComponent.size(); ++row)
    if (m_rowComponent[row] == component) return static_cast<int>(row);
  return -1;
}

BOOL CSoftwareDlg::OnInitDialog() {
  CInstPage::OnInitDialog();
  m_confirmLeaving = true;
  m_leave = LeaveQuestion{Text(kSwExitQuestion), Text(kSwReturn), Text(kSwExit)};
  const SoftwareItemInfo* details = Component(kDetailsComponent);
  const bool hasDetails = details && details->size > 0;
  SetWindowText(Text(kSwTitle));
  SetupBanner(m_banner, Text(kSwTitle));
  SetupFlow(m_flow, Text(kSwFlow));
  SetupLabel(m_text, 3016, Text(kSwDialogText), CRect(125, 200, 805, 220), 14);
  // With sub-options to offer, the description has one line here and a second label under it,
  // beside the Details button. Without them this label takes the whole height of 84 and wraps by
  // itself.
  SetupLabel(m_description, kDescription, CString(), hasDetails ? CRect(125, 345, 695, 365) : CRect(125, 345, 695, 429),
             14);
  SetupLabel(m_description2, kDescription2, CString(), hasDetails ? CRect(125, 365, 525, 405) : CRect(125, 365, 125, 365),
             14);
  SetupButton(m_details, kDetails, Text(kSwDetails), 560, 380);
  // Disabled until the details row is the current one; OnItemChanged switches it with the row.
  m_details.EnableWindow(FALSE);
  if (!hasDetails) {
    PlaceWindow(m_details, 560, 380, 0, 0);
    m_details.ShowWindow(SW_HIDE);
    m_description2.ShowWindow(SW_HIDE);
  }
  SetupLabel(m_heading, kHeading, Text(kSwDestinationHeading), CRect(125, 440, 805, 460), 14);
  SetupLabel(m_folder, kFolder, m_destination, CRect(125, 460, 725, 480), 14);
  // The caller's destination as a chosen one shows: shortened when too wide.
  ShowDestination();
  if (m_link.SubclassDlgItem(kLink, this)) {
    m_link.SetText(TRUE, Text(kSwChangeLink));
    m_link.SetFontSize(14);
    PlaceWindow(m_link, 125, 480, 500, 20);
    m_link.ShowWindow(m_info->showLink ? SW_SHOW : SW_HIDE);
  }
  SetupButton(m_install, kInstall, Text(kSwInstall), 740, 480);
  SetupBack(m_back, kBack, true);
  if (m_list.SubclassDlgItem(kList, this)) {
    PlaceWindow(m_list, 120, 221, 592, 120);
    // The face is taken from m_folder, so that label has to be set up before the list.
    SetupList(m_list, &m_images, u",22; ,430*96/144; ,120", m_folder.LogFont().lfFaceName);
    for (int k = 0; k < 7; ++k) {
      const SoftwareItemInfo* item = Component(k);
      // Components without a size are not offered, and the second one is left out when m_webPack
      // is set.
      if (!item || item->size <= 0 || (k == 1 && m_webPack)) continue;
      const int row = m_list.AddItem(RowCells(*item, KbText(item->size), u"0"));
      if (row < 0) continue;
      m_rowComponent.push_back(k);
      m_sizeTexts.push_back(KbText(item->size));
    }
    // m_listReady is still false, so OnItemChanged does nothing here. Nothing is lost: the rows
    // already show their full sizes, and m_rowChecked, m_subA and m_subB start as true to match.
    for (int row = 0; row < m_list.GetItemCount(); ++row) SetChecked(m_list, row, true);
    // The second component may start unchecked; found by its own row.
    if (!m_webPack && m_info->secondChecked == 0)
      if (const int row = RowOf(1); row >= 0) {
        SetChecked(m_list, row, false);
        // Written by hand because the handler that normally changes the size is not active yet.
        m_list.SetItemText(row, 2, u"0Kb");
      }
    m_listReady = true;
    if (m_list.GetItemCount() > 0) {
      // With m_listReady set, this selection runs OnItemChanged, which shows the first row's
      // description and sets the state of the Details button.
      m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      m_list.SetFocus();
    }
  }
  Present();
  GotoDlgCtrl(&m_install);
  // FALSE tells the dialog manager that the focus has been placed; TRUE would let it move the
  // focus from Install to the first tab stop.
  return FALSE;
}

CString CSoftwareDlg::SizeText(int size) const { return KbText(size); }

void CSoftwareDlg::ShowDescription(const CString& text) {
  const SoftwareItemInfo* details = Component(kDetailsComponent);
  if (!details || details->size <= 0) {
    m_description.SetText(TRUE, text);
    return;
  }
  // Measured in the lines' own font against line 1's own width: the page's
  // DC as it comes has a narrower font, and 800 and 1130 of its pixels put
  // more words on line 1 than its 570 show, so the middle of a long
  // description was lost between the lines.
  CClientDC dc(this);
  CFont font;
  LOGFONTW face = m_description.LogFont();
  face.lfHeight = UXStyle::UXPointsToHeight(14);
  CFont* old = font.CreateFontIndirect(&face) ? dc.SelectObject(&font) : nullptr;
  auto width = [&dc](const CString& s) { return static_cast<int>(dc.GetTextExtent(s).cx); };
  CRect line1;
  m_description.GetClientRect(&line1);
  const int room = line1.Width();
  CString first, second;
  if (width(text) <= room) {
    first = text;
  } else {
    int sum = 0;
    bool spilled = false;
    // The bound includes the text's length so that the last word, which has no blank after it, is
    // handled too. For "ab cd" the starts are 0 and 3; the next, 6, is past the length 5 and ends
    // the loop.
    for (int start = 0; start <= text.GetLength();) {
      int at = text.Find(u' ', start);
      if (at < 0) at = text.GetLength();
      const CString word = text.Mid(start, at - start);
      // Each word is counted with its blank. With a room of 570 and a blank of 5, a sum of 572
      // still fits, since the visible part is 567.
      sum += width(word + u" ");
      // The trailing blank of line 1's last word needs no room.
      if (!spilled && sum - width(u" ") <= room) {
        first += word + u" ";
      } else {
        spilled = true;
        second += word + u" ";
      }
      start = at + 1;
    }
  }
  // The old font goes back before `font` is destroyed, because GDI does not delete a font that is
  // selected into a DC.
  if (old) dc.SelectObject(old);
  m_description.SetText(TRUE, first);
  // Also set when empty, which clears the second line left by the row shown before.
  m_description2.SetText(TRUE, second);
}

void CSoftwareDlg::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
  *pResult = 0;
  // A one-shot skip: the next notification uses up the flag, whichever row it is for.
  if (m_ignoreNext) {
    m_ignoreNext = false;
    return;
  }
  const auto* change = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
  const int row = change->iItem;
  if (!m_listReady || !(change->uChanged & LVIF_STATE) || row < 0 || row >= static_cast<int>(m_rowComponent.size()))
    return;
  const bool checked = Checked(m_list, row);
  const CString ownSize = m_sizeTexts[static_cast<size_t>(row)];
  if (row == DetailsRow()) {
    // Notifications also come for mere selection changes. Comparing with the remembered check
    // tells a real flip from those, so selecting the row leaves the sub-options alone.
    if (m_rowChecked != checked) {
      if (m_rowPartial) {
        // A click on a partly chosen row clears it and both sub-options.
        m_list.SetItemText(row, 2, u"0Kb");
        SetPartial(m_list, row, false);
        m_ignoreNext = true;
        SetChecked(m_list, row, false);
        m_rowPartial = m_rowChecked = m_subA = m_subB = false;
      } else {
        m_rowChecked = checked;
        m_list.SetItemText(row, 2, checked ? ownSize : CString(u"0Kb"));
        // A full check or uncheck applies to both sub-options, which OnInstall adds up and
        // BuildResult reports.
        m_subA = m_subB = checked;
      }
    }
  } else {
    m_list.SetItemText(row, 2, checked ? ownSize : CString(u"0Kb"));
  }
  ShowDescription(m_list.RowText(row, 0));
  const SoftwareItemInfo* details = Component(kDetailsComponent);
  if (details && details->size > 0) {
    m_details.EnableWindow(row == DetailsRow());
    m_details.SetColorScheme(row == DetailsRow() ? 1 : 2);
    m_list.SetFocus();
  }
}

// Hands the details dialog a snapshot of texts, sizes and current choices. The dialog keeps only a
// pointer to it, so the record must live until DoModal returns; the choices come back meanwhile
// through OnSubOptions.
void CSoftwareDlg::OnDetails() {
  const SoftwareListInfo* list = m_info->list;
  if (!list) return;
  auto record = std::make_unique<SoftwareDetailInfo>();
  std::memset(record.get(), 0, sizeof *record);
  std::copy_n(m_info->text[kSwTitle], 256, record->title);
  std::copy_n(m_info->text[kSwFlow], 256, record->flow);
  std::copy_n(m_info->text[kSwDialogText], 256, record->dialogText);
  std::copy_n(m_info->text[kSwOk], 256, record->ok);
  // 1 when at least one sub-option is on, 0 when both are off.
  record->state = m_subA != m_subB ? 1 : (m_subA ? 1 : 0);
  std::copy_n(list->subOptionA.name, 256, record->nameA);
  std::copy_n(list->subOptionA.description, 256, record->descriptionA);
  record->sizeA = list->subOptionA.size;
  std::copy_n(list->subOptionB.name, 256, record->nameB);
  std::copy_n(list->subOptionB.description, 256, record->descriptionB);
  record->sizeB = list->subOptionB.size;
  record->chosenA = m_subA ? 1 : 0;
  record->chosenB = m_subB ? 1 : 0;
  auto details = std::make_unique<CSoftwareExDlg>(record.get(), this);
  details->DoModal();
  m_ignoreNext = false;
  m_list.SetFocus();
}

// Runs while the details dialog is still open, once for each check the user flips there, so the
// row behind it follows at once.
LRESULT CSoftwareDlg::OnSubOptions(WPARAM, LPARAM lParam) {
  const auto* states = reinterpret_cast<const int32_t*>(lParam);
  const int row = DetailsRow();
  if (!states || row < 0 || !m_info->list) return 0;
  m_ignoreNext = true;
  m_subA = states[0] != 0;
  m_subB = states[1] != 0;
  if (m_subA == m_subB) {
    m_rowChecked = m_subA;
  } else {
    m_rowChecked = Checked(m_list, row);
    m_rowPartial = true;
  }
  const int sizeA = m_info->list->subOptionA.size, sizeB = m_info->list->subOptionB.size;
  // With A at 300 and B at 200, both give 500 and a plain check, B alone gives 200 and the partial
  // mark, and neither gives 0Kb and no check.
  const int sum = (m_subB ? sizeB : 0) + (m_subA ? sizeA : 0);
  if (sum == 0) {
    m_list.SetItemText(row, 2, u"0Kb");
    SetPartial(m_list, row, false);
    m_rowPartial = false;
    SetChecked(m_list, row, false);
  } else if (sum == sizeA + sizeB) {
    m_list.SetItemText(row, 2, KbText(sum));
    SetPartial(m_list, row, false);
    m_rowPartial = false;
    SetChecked(m_list, row, true);
  } else {
    m_list.SetItemText(row, 2, KbText(sum));
    SetPartial(m_list, row, true);
  }
  // Whatever of the changes above was not told to the list's page as a
  // change is now; the next one is the list's own.
  m_ignoreNext = false;
  return 0;
}

LRESULT CSoftwareDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The link reports a click as WM_NULL with its control id in wParam. The id has to be tested,
  // since WM_NULL is also used as a message that does nothing; others go on to the base class.
  if ((message == WM_NULL || message == UXStyle::kLinkBySpace) && wParam == kLink) {
    ChangeDestination();
    return 0;
  }
  return CInstPage::WindowProc(message, wParam, lParam);
}

void CSoftwareDlg::ChangeDestination() {
  CDestinationFolderEx folder(m_info, m_destination);
  if (folder.DoModal() == IDOK) {
    // Folders are appended, so those made in several visits to the dialog are all remembered for
    // RemoveCreatedFolders. Cancelling leaves the destination as it was.
    for (const CString& made : folder.CreatedFolders()) m_created.push_back(made);
    m_destination = folder.ChosenPath();
  }
  ShowDestination();
  m_link.SetFocus();
}

// Only the label is shortened; m_destination keeps the full path for the result and the space
// check.
void CSoftwareDlg::ShowDestination() {
  // Measured in the label's own font (the page's DC as it comes has a
  // narrower one, which let a path through that the label cut).
  CClientDC dc(this);
  CFont font;
  LOGFONTW face = m_folder.LogFont();
  face.lfHeight = UXStyle::UXPointsToHeight(14);
  CFont* old = font.CreateFontIndirect(&face) ? dc.SelectObject(&font) : nullptr;
  // Puts the old font back on the early return as well as at the end. Declared after `font` and
  // `dc`, it is destroyed before them, while both are still valid.
  struct Restore {
    CClientDC& dc;
    CFont* old;
    ~Restore() {
      if (old) dc.SelectObject(old);
    }
  } restore{dc, old};
  auto width = [&dc](const CString& s) { return static_cast<int>(dc.GetTextExtent(s).cx); };
  constexpr int kRoom = 570;
  if (width(m_destination) <= kRoom) {
    m_folder.SetText(TRUE, m_destination);
    return;
  }
  std::vector<CString> parts;
  // Splits at backslashes: "C:\Apps\Tool" gives "C:", "Apps" and "Tool".
  for (int start = 0;;) {
    const int at = m_destination.Find(u'\\', start);
    parts.push_back(at < 0 ? m_destination.Mid(start) : m_destination.Mid(start, at - start));
    if (at < 0) break;
    start = at + 1;
  }
  const CString head = parts[0] + u"\\..";
  CString tail;
  // Folders are added from the end while they fit, down to index 1, as the head already holds part
  // 0. "C:\Programs\Suite\Tool" may become "C:\..\Suite\Tool"; if not even the last folder fits,
  // "C:\.." is left.
  for (size_t i = parts.size(); i-- > 1;) {
    const CString longer = u"\\" + parts[i] + tail;
    if (width(head) + width(longer) > kRoom) break;
    tail = longer;
  }
  m_folder.SetText(TRUE, head + tail);
}

void CSoftwareDlg::BuildResult(bool install) {
  // Starting from an empty record makes every component without a row report 0.
  m_result = SoftwareSelectionInfo{};
  ToSlot(m_result.destination, m_destination);
  m_result.installPressed = install ? 1 : 0;
  for (int k = 0; k < 7; ++k)
    if (const int row = RowOf(k); row >= 0) m_result.components[k] = Checked(m_list, row) ? 1 : 0;
  m_result.subOptionA = m_subA ? 1 : 0;
  m_result.subOptionB = m_subB ? 1 : 0;
}

void CSoftwareDlg::RemoveCreatedFolders() {
  // The newest goes first, so a folder made inside another is gone before its parent's turn.
  // RemoveDirectoryW removes only empty folders, so one that has been filled stays.
  for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) ::RemoveDirectoryW(*it);
  m_created.clear();
}

// Ends the page only when the chosen components fit; otherwise a message is shown and the page
// stays open for another choice. The result is built anew at each press.
void CSoftwareDlg::OnInstall() {
  BuildResult(true);
  // Every chosen component takes its room; the details row as much as its
  // chosen sub-options do.
  long long required = 0;
  for (int k = 0; k < 7; ++k) {
    const int row = RowOf(k);
    if (row < 0 || !Checked(m_list, row)) continue;
    if (k == kDetailsComponent && m_info->list)
      required += (m_subA ? m_info->list->subOptionA.size : 0) + (m_subB ? m_info->list->subOptionB.size : 0);
    else required += Component(k)->size;
  }
  CString drive = m_destination;
  // "D:\Apps\Tool" is cut to "D:", and the query adds the backslash to name the root.
  if (const int at = drive.Find(u'\\'); at >= 0) drive = drive.Left(at);
  ULARGE_INTEGER available{}, total{}, free{};
  // A drive whose free space cannot be read takes nothing.
  const bool known = ::GetDiskFreeSpaceExW(drive + u"\\", &available, &total, &free) != FALSE;
  // Sizes are in units of 1,024 bytes and the product is taken in 64 bits: 5,000,000 becomes
  // 5,120,000,000, more than 32 bits hold. Free space exactly equal to the need is not enough.
  if (known && static_cast<unsigned long long>(required) * 1024ULL < free.QuadPart) {
    EndDialog(kEndForward);
    return;
  }
  ShowOneButtonBox(CString(), Text(kSwNoSpace), Text(kSwOk));
}

// Ends with the same code as Install, so the caller tells the two apart by installPressed. The
// folders made for the destination are removed, as they are on leaving.
void CSoftwareDlg::OnBackButton() {
  BuildResult(false);
  RemoveCreatedFolders();
  EndDialog(kEndForward);
}

}  // namespace qvdlg
