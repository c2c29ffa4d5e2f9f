/*
 * Draws, sorts and tracks the mouse over the printer list. Rows hold cell texts only; the record
 * behind a row is found by looking up the queue name of column 0 in the model, whose pointer lies
 * in the window's user data. Setup must run before the first drawing, as it creates the icons,
 * cursors, colors and fonts used there. Columns 0 and 1 are painted here, the others by the
 * control. IsLinkRow decides both the blue underlined name and the hand cursor, so the two agree.
 */
#include "PrinterListCtrl.h"

#include <cstring>

#include "PrnListLanguage.h"
#include "PrnListResources.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "WindowsVersion.h"

namespace qvprnlist {

// One blank more than the whole quotient, so the blanks are wider than the icon: 16 pixels with
// blanks of 3 give 5 + 1 = 6 blanks, or 18 pixels. A width of 0 would divide by zero and gives 1.
int IconSpaces(int iconWidth, int blankWidth) {
  if (blankWidth <= 0) return 1;
  return iconWidth / blankWidth + 1;
}

BEGIN_MESSAGE_MAP(CPrinterListCtrl, CListCtrl)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
  ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChange)
  ON_MESSAGE(WM_WININICHANGE, OnWinIniChange)
END_MESSAGE_MAP()

CPrinterListCtrl::~CPrinterListCtrl() {
  // The icons were loaded unshared and belong to this object. The help module is held until now
  // because hand_ may be a cursor from it.
  for (HICON icon : icons_)
    if (icon) DestroyIcon(icon);
  if (helpModule_) FreeLibrary(helpModule_);
}

void CPrinterListCtrl::Setup(LANGID lang) {
  lang_ = lang;
  const int size = GetSystemMetrics(SM_CXSMICON);
  // The order matters: DrawCell takes a status icon from its id minus IDI_STATUS_READY plus 1, so
  // the three status ids must be consecutive and follow the list's own icon.
  const UINT ids[4] = {IDI_PRNLIST, IDI_STATUS_READY, IDI_STATUS_WARNING, IDI_STATUS_ERROR};
  for (int i = 0; i < 4; ++i)
    icons_[i] = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ids[i]), IMAGE_ICON, size, size, 0));
  arrow_ = LoadCursorW(nullptr, IDC_ARROW);
  hand_ = LoadCursorW(nullptr, IDC_HAND);
  if (!hand_) {
    // The help viewer's hand, read as pictures only: its code is never run.
    const std::u16string viewer = qvplat::WindowsDir() + u"\\winhlp32.exe";
    helpModule_ = LoadLibraryExW(viewer.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (helpModule_) hand_ = LoadCursorW(helpModule_, MAKEINTRESOURCEW(106));
    // With no hand to be had the arrow stands in, and links then show by their drawing alone.
    if (!hand_) hand_ = arrow_;
  }
  cursor_ = arrow_;
  window_ = GetSysColor(COLOR_WINDOW);
  windowText_ = GetSysColor(COLOR_WINDOWTEXT);
  MakeFonts();
  SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(window_));
}

void CPrinterListCtrl::MakeFonts() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) font = metrics.lfMessageFont;
  if (HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT)) {
    LOGFONTW guiFont{};
    GetObjectW(gui, sizeof guiFont, &guiFont);
    // The name is cleared in full first, so nothing of a longer earlier name remains behind the
    // new one.
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    std::memcpy(font.lfFaceName, u"MS Shell Dlg", sizeof(u"MS Shell Dlg"));
    // Only a height of exactly -11 is replaced by the stock font's height; any other message font
    // height is kept.
    if (font.lfHeight == -11 && guiFont.lfHeight) font.lfHeight = guiFont.lfHeight;
  }
  // OnWinIniChange calls this again, and a CFont must let go of its old font before it can take a
  // new one.
  listFont_.DeleteObject();
  headerFont_.DeleteObject();
  underlineFont_.DeleteObject();
  listFont_.CreateFontIndirect(&font);
  headerFont_.CreateFontIndirect(&font);
  font.lfUnderline = 1;
  underlineFont_.CreateFontIndirect(&font);
}

// The window must already exist. The control does not own the model, which has to live as long as
// it is set here.
void CPrinterListCtrl::SetModel(CPrinterList* model) {
  ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(model));
}

CPrinterList* CPrinterListCtrl::Model() const {
  return reinterpret_cast<CPrinterList*>(::GetWindowLongPtrW(m_hWnd, GWLP_USERDATA));
}

std::u16string CPrinterListCtrl::Cell(int row, int column) const {
  std::vector<WCHAR> text(256);
  for (;;) {
    text.assign(text.size(), 0);
    const int got = GetItemText(row, column, text.data(), static_cast<int>(text.size()));
    // A text that fills the buffer up to its terminator may have been cut, so it is read again
    // with 256 more characters: 255 characters in the first buffer of 256 lead to a second read
    // with 512.
    if (got < static_cast<int>(text.size()) - 1) return text.data();
    text.resize(text.size() + 256);
  }
}

void CPrinterListCtrl::SetStatusText(int row, unsigned textId) {
  // A negative count means not yet measured. The blank is measured in the control's own font,
  // because the control lays out the text with it.
  if (iconSpaces_ < 0) {
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    SIZE blank{};
    ::GetTextExtentPoint32W(dc, u" ", 1, &blank);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    iconSpaces_ = IconSpaces(GetSystemMetrics(SM_CXSMICON), blank.cx);
  }
  std::u16string text(static_cast<size_t>(iconSpaces_), u' ');
  text += LoadText(lang_, textId);
  if (text.size() > 255) text.resize(255);
  SetItemText(row, 1, text.c_str());
}

bool CPrinterListCtrl::IsLinkRow(int row) const {
  const std::u16string name = Cell(row, 0);
  // Called with position 0, rfind tests the beginning of the name only. Connections to another
  // computer's queue are no links, nor are rows with an empty column 3.
  if (Cell(row, 3).empty() || name.rfind(u"\\\\", 0) == 0) return false;
  const CPrinterList* model = Model();
  const PrinterRecord* record = model ? model->FindByName(name) : nullptr;
  if (!record || record->kind == kKindNone) return false;
  // An address-only printer whose model needs its own network support is no link; with live status
  // the same ADDFUNC bit does not matter.
  return !(record->kind == kKindAddress && (record->addFunc & kAddFuncNetworkNeedsSupport));
}

void CPrinterListCtrl::DrawCell(HDC dc, int row, int column, COLORREF color) {
  std::u16string text = Cell(row, column) + u" ";
  RECT cell{};
  if (column == 0) {
    ListView_GetItemRect(m_hWnd, row, &cell, LVIR_BOUNDS);
    // For column 0 the bounds cover the whole row, so the right edge is taken from the column's
    // width.
    cell.right = cell.left + GetColumnWidth(0);
  } else {
    // The message reads its input from the rectangle: the column number in top and the wanted part
    // in left.
    cell.top = column;
    cell.left = LVIR_BOUNDS;
    SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
  }
  cell.left += 2;
  // The control's own painting of this cell is skipped, so old pixels must be covered here.
  HBRUSH back = ::CreateSolidBrush(window_);
  ::FillRect(dc, &cell, back);
  ::DeleteObject(back);
  if (column == 1) {
    const CPrinterList* model = Model();
    const PrinterRecord* record = model ? model->FindByName(Cell(row, 0)) : nullptr;
    const unsigned icon = record ? record->statusIcon : 0;
    // The range test guards the index into icons_. Any other nonzero icon draws nothing but still
    // moves the text to the right.
    if (icon >= IDI_STATUS_READY && icon <= IDI_STATUS_ERROR)
      ::DrawIconEx(dc, cell.left, cell.top, icons_[icon - IDI_STATUS_READY + 1], GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), 0, nullptr, DI_NORMAL);
    if (icon) cell.left += GetSystemMetrics(SM_CXSMICON);
    // The blanks that kept the icon's room in the text are the icon now.
    text.erase(0, std::min(text.find_first_not_of(u' '), text.size()));
  }
  ::SetTextColor(dc, color);
  ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
              DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS);
  // The list itself draws the focus around the selected row's name; a second
  // rectangle here would cancel it where the two meet.
}

void CPrinterListCtrl::OnCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  *result = CDRF_DODEFAULT;
  // Controls before 4.71 draw the list themselves.
  if (!qvlaunch::ComCtlVersion().HasNewControls()) return;
  const DWORD stage = draw->nmcd.dwDrawStage;
  // The first answer asks for a message per row, the second for one per cell; both requests have
  // the same value.
  if (stage == CDDS_PREPAINT || stage == CDDS_ITEMPREPAINT) {
    *result = CDRF_NOTIFYSUBITEMDRAW;
    return;
  }
  if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return;
  const int row = static_cast<int>(draw->nmcd.dwItemSpec);
  HDC dc = draw->nmcd.hdc;
  if (draw->iSubItem == 0) {
    if (IsLinkRow(row)) {
      // The device context belongs to the control, so its font is put back after drawing.
      HGDIOBJ previous = ::SelectObject(dc, underlineFont_.GetSafeHandle());
      DrawCell(dc, row, 0, RGB(0, 0, 255));
      ::SelectObject(dc, previous);
    } else {
      DrawCell(dc, row, 0, windowText_);
    }
    *result = CDRF_SKIPDEFAULT;
  } else if (draw->iSubItem == 1) {
    DrawCell(dc, row, 1, windowText_);
    *result = CDRF_SKIPDEFAULT;
  }
}

int CALLBACK CPrinterListCtrl::CompareRows(LPARAM a, LPARAM b, LPARAM selfParam) {
  auto* self = reinterpret_cast<CPrinterListCtrl*>(selfParam);
  const int column = self->sortColumn_;
  const bool ascending = self->ascending_[column];
  int order = 0;
  // The status column sorts by the record's key, not by its text. A row without a record compares
  // equal to every other.
  if (column == 1) {
    const CPrinterList* model = self->Model();
    const PrinterRecord* ra = model ? model->FindByName(self->Cell(static_cast<int>(a), 0)) : nullptr;
    const PrinterRecord* rb = model ? model->FindByName(self->Cell(static_cast<int>(b), 0)) : nullptr;
    if (!ra || !rb) return 0;
    order = ra->statusSortKey < rb->statusSortKey ? -1 : ra->statusSortKey > rb->statusSortKey ? 1 : 0;
  } else {
    order = lstrcmpiW(self->Cell(static_cast<int>(a), column).c_str(), self->Cell(static_cast<int>(b), column).c_str());
  }
  return ascending ? order : -order;
}

void CPrinterListCtrl::SortByColumn(int column) {
  if (column < 0 || column > 3) return;
  // Each column keeps its own direction, which flips on every sort by it. Both fields must be set
  // before the message, because CompareRows reads them while the control sorts.
  ascending_[column] = !ascending_[column];
  sortColumn_ = column;
  // Row indices are compared, so the rows' cells can be read.
  SendMessage(LVM_SORTITEMSEX, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&CompareRows));
}

void CPrinterListCtrl::OnColumnClick(NMHDR* header, LRESULT* result) {
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
  *result = 0;
}

void CPrinterListCtrl::OnLButtonDown(UINT, CPoint) {
  // The control handles the click first, so the selection is up to date when the parent gets the
  // posted message.
  Default();
  ::PostMessageW(::GetParent(m_hWnd), WM_PRNLIST_OPEN_SELECTED, 0, 0);
}

void CPrinterListCtrl::OnMouseMove(UINT, CPoint point) {
  cursor_ = arrow_;
  if (GetItemCount() > 0) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    const int row = ListView_HitTest(m_hWnd, &hit);
    if (row >= 0) {
      HDC dc = ::GetDC(m_hWnd);
      // The name is measured in the underlined font that links are drawn with, so the hand appears
      // over the visible text.
      HGDIOBJ old = ::SelectObject(dc, underlineFont_.GetSafeHandle());
      const std::u16string name = Cell(row, 0);
      SIZE extent{};
      ::GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &extent);
      ::SelectObject(dc, old);
      ::ReleaseDC(m_hWnd, dc);
      RECT first{};
      ListView_GetItemRect(m_hWnd, 0, &first, LVIR_BOUNDS);
      // A name wider than its column counts up to the column's edge: text 120 in a column of 100
      // gives 100, text 60 gives 60.
      const int width = GetColumnWidth(0) < extent.cx + 2 ? GetColumnWidth(0) : extent.cx;
      if (point.x <= first.left + width && IsLinkRow(row)) cursor_ = hand_;
    }
  }
  ::SetCursor(cursor_);
}

LRESULT CPrinterListCtrl::OnSysColorChange(WPARAM, LPARAM) {
  SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
  return Default();
}

LRESULT CPrinterListCtrl::OnWinIniChange(WPARAM, LPARAM) {
  // Font and icon size may have changed, so the next SetStatusText measures the blanks again.
  iconSpaces_ = -1;
  window_ = GetSysColor(COLOR_WINDOW);
  windowText_ = GetSysColor(COLOR_WINDOWTEXT);
  MakeFonts();
  // This must follow MakeFonts, which deletes the earlier list font and creates the one handed
  // over here.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(listFont_.GetSafeHandle()), TRUE);
  SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(window_));
  return 0;
}

}  // namespace qvprnlist
