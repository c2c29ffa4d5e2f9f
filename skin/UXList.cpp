/*
 * Builds a multi-column list, draws its rows and keeps an extra string per cell for sorting and
 * cell pictures. InsertColumns must run before AddItem, which refuses rows that do not match the
 * column count. Each row's item data points to a heap RowData that is also entered in m_rowData,
 * and that set decides whether a pointer may be read or freed. Custom draw passes the rows of an
 * owner-drawn list to DrawItem, while a header click sorts on the stored strings. Rows whose first
 * text is a separator are drawn as lines, and the navigation keys pass over them.
 */
#include "UXList.h"

#include <algorithm>
#include <memory>

namespace UXStyle {

namespace {

#ifndef ODT_LISTVIEW
constexpr UINT ODT_LISTVIEW = 102;
#endif

// Decimal with an optional sign, as the texts of widths and image indexes are read.
int ToInt(const CString& s) {
  int i = 0;
  const int n = s.GetLength();
  while (i < n && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  long long v = 0;
  // Stops at the first character that is no digit, and once the value reaches the int limit, so a
  // long run of digits cannot overflow. " -12px" gives -12, "abc" gives 0 and "99999999999" gives
  // 2147483647.
  for (; i < n && s[i] >= u'0' && s[i] <= u'9' && v < 0x7FFFFFFF; ++i) v = v * 10 + (s[i] - u'0');
  v = std::min<long long>(v, 0x7FFFFFFF);
  return static_cast<int>(negative ? -v : v);
}

bool AllDigits(const CString& s) {
  // An empty text is no number, so Compare treats it as plain text.
  if (s.IsEmpty()) return false;
  for (int i = 0; i < s.GetLength(); ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

// "DD/MM/YYYY".
bool IsDate(const CString& s) {
  // Only the shape is checked, not the calendar: "99/99/2020" passes.
  if (s.GetLength() != 10 || s[2] != u'/' || s[5] != u'/') return false;
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

// The form of the first text picks the rule: number, date or plain text. As numbers "9" comes
// before "10", which a text comparison would reverse.
int Compare(const CString& a, const CString& b) {
  if (AllDigits(a)) {
    const int x = ToInt(a), y = ToInt(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (IsDate(a)) {
    // Year, then month, then day, given as offset and length. "31/12/2020" comes before
    // "01/02/2021" because the years already differ.
    for (auto [from, count] : {std::pair{6, 4}, std::pair{3, 2}, std::pair{0, 2}}) {
      const int x = ToInt(a.Mid(from, count)), y = ToInt(b.Mid(from, count));
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  return ::lstrcmpW(a, b);
}

}  // namespace

IMPLEMENT_DYNAMIC(CUXListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CUXListCtrl, CListCtrl)
  ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
  ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
  ON_NOTIFY_REFLECT_EX(LVN_DELETEITEM, OnDeleteItem)
  ON_WM_DESTROY()
  ON_WM_KILLFOCUS()
  ON_WM_SETFOCUS()
  ON_WM_KEYUP()
  ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CUXListCtrl::CUXListCtrl() {
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof m_logFont, &m_logFont);
  const std::u16string face = UXLibraryFace();
  std::fill(std::begin(m_logFont.lfFaceName), std::end(m_logFont.lfFaceName), 0);
  // At most LF_FACESIZE - 1 characters are copied, so the last zero from the fill stays as the
  // terminator.
  std::copy_n(face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1), m_logFont.lfFaceName);
  m_logFont.lfCharSet = ANSI_CHARSET;
  MakeFont();
}

CUXListCtrl::~CUXListCtrl() {
  // A window still there is taken down by the framework without this
  // class's handlers: its rows' data goes now.
  if (m_hWnd) FreeRows();
}

// The item data is looked up in m_rowData before anything reads through it. A value that AddItem
// did not put there gives null instead of being taken for a RowData.
const CUXListCtrl::RowData* CUXListCtrl::RowOf(int item) const {
  const auto* data = reinterpret_cast<const RowData*>(GetItemData(item));
  return data && m_rowData.count(data) ? data : nullptr;
}

void CUXListCtrl::FreeRow(int item) {
  if (const RowData* data = RowOf(item)) {
    m_rowData.erase(data);
    delete data;
    // With the item data cleared, a later FreeRow for the same row, such as from LVN_DELETEITEM
    // after FreeRows, finds nothing to free.
    SetItemData(item, 0);
  }
}

void CUXListCtrl::FreeRows() {
  for (int i = 0; i < GetItemCount(); ++i) FreeRow(i);
}

void CUXListCtrl::OnDestroy() {
  // Must come before the default handling, while the items and their data can still be read.
  FreeRows();
  Default();
}

void CUXListCtrl::MakeFont() {
  m_font.DeleteObject();
  m_font.CreateFontIndirect(&m_logFont);
}

// The text is a run of "title,width" pairs parted by semicolons: "Name,120;Size,60" adds Name at
// 120 and Size at 60. A part without a comma ends the reading. On failure the result is 0, but
// columns already added stay and are counted; a further call appends after them.
int CUXListCtrl::InsertColumns(const CString& spec) {
  int pos = 0;
  for (;;) {
    const int comma = spec.Find(u',', pos);
    if (comma < 0) break;
    const CString title = spec.Mid(pos, comma - pos);
    const int semi = spec.Find(u';', comma + 1);
    const int width = ToInt(semi < 0 ? spec.Mid(comma + 1) : spec.Mid(comma + 1, semi - comma - 1));
    if (InsertColumn(m_columns, title, LVCFMT_LEFT, width) < 0) return 0;
    ++m_columns;
    if (semi < 0) break;
    pos = semi + 1;
  }
  return 1;
}

// A cell is a pair. The first part is the text shown; the second is a picture index for column 0
// and the stored string for the others. {"Report", "3"}, {"Open", "1"} shows picture 3 beside
// Report and stores "Report" and "1". Returns the row's index, or -1.
int CUXListCtrl::AddItem(const UXListRow& cells) {
  if (m_columns == 0 || static_cast<int>(cells.size()) != m_columns) {
    CStringA line;
    line.Format("list: a row of %d cells for %d columns is refused\n", static_cast<int>(cells.size()), m_columns);
    ::OutputDebugStringA(line);
    return -1;
  }
  auto data = std::make_unique<RowData>();
  data->strings.push_back(cells[0].first);
  for (size_t i = 1; i < cells.size(); ++i) data->strings.push_back(cells[i].second);
  // The unique_ptr keeps ownership during the insertion, so a refused row frees its data on
  // return.
  const int row = InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), cells[0].first, 0, 0,
                             ToInt(cells[0].second), reinterpret_cast<LPARAM>(data.get()));
  if (row < 0) return -1;
  m_rowData.insert(data.release());  // the row owns it now; freed when the row goes
  for (size_t i = 1; i < cells.size(); ++i) SetItemText(row, static_cast<int>(i), cells[i].first);
  return row;
}

BOOL CUXListCtrl::DeleteAllItems() {
  // Freed here: a parent that answers LVN_DELETEALLITEMS hears of no single row.
  FreeRows();
  return CListCtrl::DeleteAllItems();
}

BOOL CUXListCtrl::OnDeleteItem(NMHDR* pNMHDR, LRESULT*) {
  // Covers rows deleted one at a time. FALSE lets the parent receive the notice as well.
  FreeRow(reinterpret_cast<NMLISTVIEW*>(pNMHDR)->iItem);
  return FALSE;
}

CString CUXListCtrl::RowText(int item, int column) const {
  const RowData* data = RowOf(item);
  if (!data || column < 0 || column >= static_cast<int>(data->strings.size())) return CString();
  return data->strings[static_cast<size_t>(column)];
}

void CUXListCtrl::SetFontSize(int points, bool redraw) {
  if (redraw) {
    // Points to pixels at 96 per inch: 9 points give 12. A positive height asks for a cell height,
    // not a character height.
    m_logFont.lfHeight = MulDiv(points, 96, 72);
    MakeFont();
    if (m_font.m_hObject) {
      SetFont(&m_font, TRUE);
      RedrawWindow();
    }
  }
  if (CHeaderCtrl* header = GetHeaderCtrl()) header->SetFont(&m_font, FALSE);
  SetFont(&m_font, FALSE);
}

BOOL CUXListCtrl::SetCheckBoxImages(UINT unchecked, UINT checked, UINT partial) {
  m_checkImages.DeleteImageList();
  if (!m_checkImages.Create(20, 20, ILC_COLOR24 | ILC_MASK, 3, 4)) return FALSE;
  BOOL all = TRUE;
  // The order fixes the indexes DrawItem uses: 0 unchecked, 1 checked, 2 partial. Magenta becomes
  // the transparent colour. A picture that fails makes the result FALSE, but the rest are still
  // added at the next free index.
  for (UINT id : {unchecked, checked, partial}) {
    CBitmap picture;
    if (!picture.LoadBitmap(id) || m_checkImages.Add(&picture, RGB(255, 0, 255)) < 0) all = FALSE;
  }
  SetImageList(&m_checkImages, LVSIL_STATE);
  return all;
}

void CUXListCtrl::SetFaceName(LPCWSTR face) {
  std::fill(std::begin(m_logFont.lfFaceName), std::end(m_logFont.lfFaceName), 0);
  lstrcpynW(m_logFont.lfFaceName, face ? face : u"", LF_FACESIZE);
  m_logFont.lfCharSet = ANSI_CHARSET;
  MakeFont();
  // Without a window only the font is made. PreSubclassWindow later gives it to the header, and
  // DrawItem selects it for each row.
  if (!m_hWnd || !m_font.m_hObject) return;
  SetFont(&m_font, TRUE);
  if (CHeaderCtrl* header = GetHeaderCtrl()) header->SetFont(&m_font, FALSE);
  RedrawWindow();
}

void CUXListCtrl::PreSubclassWindow() {
  CListCtrl::PreSubclassWindow();
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
  ModifyStyle(LVS_EDITLABELS, WS_BORDER);
  if (CHeaderCtrl* header = GetHeaderCtrl()) header->SetFont(&m_font, FALSE);
}

// ---- Drawing

void CUXListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
  auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
  const DWORD stage = cd->nmcd.dwDrawStage;
  *pResult = 0;
  // Asks for a notice per row; without this answer the list would send no item stages and nothing
  // below would run.
  if (stage == CDDS_PREPAINT) {
    *pResult = CDRF_NOTIFYITEMDRAW;
    return;
  }
  if (GetStyle() & LVS_OWNERDRAWFIXED) {
    // The platform's list asks its rows of the parent by custom draw only:
    // an owner-drawn list draws each row itself there.
    if (stage != CDDS_ITEMPREPAINT) return;
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTVIEW;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID());
    dis.itemID = static_cast<UINT>(cd->nmcd.dwItemSpec);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ((cd->nmcd.uItemState & CDIS_SELECTED) ? ODS_SELECTED : 0) |
                    ((cd->nmcd.uItemState & CDIS_FOCUS) ? ODS_FOCUS : 0);
    dis.hwndItem = m_hWnd;
    dis.hDC = cd->nmcd.hdc;
    dis.rcItem = cd->nmcd.rc;
    dis.itemData = static_cast<ULONG_PTR>(cd->nmcd.lItemlParam);
    DrawItem(&dis);
    *pResult = CDRF_SKIPDEFAULT;
    return;
  }
  if (stage == CDDS_ITEMPREPAINT || stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
    cd->clrText = RGB(177, 177, 177);
    *pResult = CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT;
  }
}

void CUXListCtrl::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  CFont* oldFont = dc->SelectObject(&m_font);
  const int saved = dc->SaveDC();
  const int item = static_cast<int>(lpDIS->itemID);
  LVITEMW lvi{};
  lvi.mask = LVIF_IMAGE | LVIF_STATE;
  lvi.iItem = item;
  lvi.stateMask = 0xFFFF;
  GetItem(&lvi);
  const bool hasFocus = ::GetFocus() == m_hWnd;
  // A drop target is highlighted in any case, a selected row only while the list has the focus or
  // its style keeps the selection visible.
  const bool highlighted = (lvi.state & LVIS_DROPHILITED) ||
                           ((lvi.state & LVIS_SELECTED) && (hasFocus || (GetStyle() & LVS_SHOWSELALWAYS)));
  CRect bounds, label, icon, client;
  GetItemRect(item, &bounds, LVIR_BOUNDS);
  GetItemRect(item, &label, LVIR_LABEL);
  GetItemRect(item, &icon, LVIR_ICON);
  GetClientRect(&client);
  const CString text = GetItemText(item, 0);
  const bool separator = IsSeparator(text);
  // The width of two spaces: half of it is the margin left of the first column's text.
  const int offset = 2 * dc->GetTextExtent(u" ", 1).cx;

  // Highlight mode 0 covers the text only, 1 runs from the label to the row's end and 2 to the
  // client edge; other values keep the whole label. In mode 0, a label from 20 to 120, an offset
  // of 8 and a text 50 wide end the highlight at 78.
  CRect hl = label;
  if (m_highlight == 0) {
    const int right = label.left + offset + dc->GetTextExtent(text).cx;
    if (right < hl.right) hl.right = right;
  } else if (m_highlight == 1 || m_highlight == 2) {
    hl = bounds;
    hl.left = label.left;
    if (m_highlight == 2) hl.right = client.right;
  }
  if (highlighted && !separator) {
    dc->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
    dc->SetBkColor(::GetSysColor(COLOR_HIGHLIGHT));
    ::FillRect(dc->m_hDC, &hl, ::GetSysColorBrush(COLOR_HIGHLIGHT));
  } else if (!highlighted) {
    ::FillRect(dc->m_hDC, &hl, ::GetSysColorBrush(COLOR_WINDOW));
    // Zero means no colour of its own: the DC's text colour stays.
    if (m_textColour != 0) dc->SetTextColor(m_textColour);
  }

  if (separator) {
    // Etched lines across the whole width: one pair for "---", two for "===".
    const int y0 = bounds.top + bounds.Height() / 2;
    CPen black(PS_SOLID, 1, RGB(0, 0, 0)), grey(PS_SOLID, 1, RGB(192, 192, 192));
    auto line = [&](CPen& pen, int y) {
      // The pen is taken out again after each line, because both pens are destroyed at the end of
      // this block and must not be selected then.
      CPen* old = dc->SelectObject(&pen);
      dc->MoveTo(client.left, y);
      dc->LineTo(client.right, y);
      dc->SelectObject(old);
    };
    // With bounds from 0 to 20, y0 is 10: "---" puts grey at 10 and black at 11, and the double
    // form adds up to grey at 8 and 11, black at 9 and 12.
    if (text == u"---") {
      line(black, y0 + 1);
      line(grey, y0);
    } else {
      line(black, y0 + 2);
      line(black, y0 - 1);
      line(grey, y0 + 1);
      line(grey, y0 - 2);
    }
  } else {
    // The text is drawn with DT_NOCLIP, so this clip is what keeps a long one out of the next
    // column.
    dc->IntersectClipRect(bounds.left, bounds.top, bounds.left + GetColumnWidth(0), bounds.bottom);
    // The state image sits in bits 12 to 15 and counts from one, with zero for none: 1 draws
    // picture 0, 2 draws picture 1. Bit 0x40 selects picture 2 instead.
    const UINT stateImage = (lvi.state & LVIS_STATEIMAGEMASK) >> 12;
    if (stateImage != 0)
      if (CImageList* states = GetImageList(LVSIL_STATE))
        states->Draw(dc, (lvi.state & 0x40) ? 2 : static_cast<int>(stateImage) - 1, bounds.TopLeft(), ILD_TRANSPARENT);
    CImageList* small = GetImageList(LVSIL_SMALL);
    // The overlay bits have the same position in the item state as in the image list's draw flags,
    // so they are passed on unshifted.
    const UINT overlay = lvi.state & LVIS_OVERLAYMASK;
    if (small)
      small->Draw(dc, lvi.iImage, icon.TopLeft(), ILD_TRANSPARENT | overlay | (highlighted ? ILD_BLEND50 : 0));
    CRect textRect = label;
    textRect.left += offset / 2;
    textRect.right -= offset;
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_NOCLIP;
    dc->DrawText(text, &textRect, format);
    if (m_highlight == 0) {
      dc->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
      dc->SetBkColor(::GetSysColor(COLOR_WINDOW));
    }
    CRect row = bounds;
    row.right = hl.right;
    // IntersectClipRect can only shrink a clip, so the first column's has to go before the row's
    // is set.
    dc->SelectClipRgn(nullptr);
    dc->IntersectClipRect(&row);
    CRect column(bounds.left, bounds.top, bounds.left + GetColumnWidth(0), bounds.bottom);
    // Each column starts where the one before ended, and the loop ends when GetColumn finds no
    // further column. With widths 100 and 60 from 0, column 1 spans 100 to 160.
    for (int c = 1;; ++c) {
      LVCOLUMNW col{};
      col.mask = LVCF_FMT | LVCF_WIDTH;
      if (!GetColumn(c, &col)) break;
      column.left = column.right;
      column.right += col.cx;
      if (m_highlight == 0) ::FillRect(dc->m_hDC, &column, ::GetSysColorBrush(COLOR_WINDOW));
      const CString cell = GetItemText(item, c);
      if (cell.IsEmpty()) continue;
      UINT align = DT_LEFT;
      if ((col.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) align = DT_RIGHT;
      else if ((col.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) align = DT_CENTER;
      const CString imageText = RowText(item, c);
      // A stored "-1" means no picture, as does a row without RowData. Text that is no number
      // reads as 0, the first picture.
      const int image = RowOf(item) ? ToInt(imageText) : -1;
      CRect cellText = column;
      if (small && image != -1) {
        // The picture sits as far into the cell as the row's own sits past
        // the check box; the text starts right of it.
        const int pictureLeft = column.left + (icon.left - bounds.left);
        small->Draw(dc, image, CPoint(pictureLeft, icon.top), ILD_TRANSPARENT | overlay | (highlighted ? ILD_BLEND50 : 0));
        cellText.left = pictureLeft + icon.Width() + offset;
        cellText.right -= icon.Height() + offset;
      } else {
        cellText.DeflateRect(offset, 0);
      }
      dc->DrawText(cell, &cellText, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    dc->SelectClipRgn(nullptr);
    if ((lvi.state & LVIS_FOCUSED) && hasFocus) dc->DrawFocusRect(&hl);
  }
  // The list's own side edges.
  CPen edge(PS_SOLID, 2, RGB(127, 127, 127));
  CPen* oldPen = dc->SelectObject(&edge);
  dc->MoveTo(client.left, bounds.top);
  dc->LineTo(client.left, bounds.bottom);
  dc->MoveTo(client.right, bounds.top);
  dc->LineTo(client.right, bounds.bottom);
  dc->SelectObject(oldPen);
  // Brings back the colours and clip from before drawing. The font was selected before SaveDC, so
  // it is still m_font after this and needs its own step.
  dc->RestoreDC(saved);
  dc->SelectObject(oldFont);
}

// ---- Sorting

int CALLBACK CUXListCtrl::CompareRows(LPARAM a, LPARAM b, LPARAM self) {
  const auto* list = reinterpret_cast<const CUXListCtrl*>(self);
  const auto text = [&](LPARAM row) {
    const auto* data = reinterpret_cast<const RowData*>(row);
    if (!list->m_rowData.count(data)) data = nullptr;
    const auto c = static_cast<size_t>(list->m_sortColumn);
    return data && c < data->strings.size() ? data->strings[c] : CString();
  };
  return list->m_sortAscending ? Compare(text(a), text(b)) : Compare(text(b), text(a));
}

void CUXListCtrl::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
  *pResult = 0;
  if (!m_sortable) return;
  const int column = reinterpret_cast<NMLISTVIEW*>(pNMHDR)->iSubItem;
  // A second click on the same column reverses the order; another column starts ascending.
  m_sortAscending = column == m_sortColumn ? !m_sortAscending : TRUE;
  m_sortColumn = column;
  SortItems(&CompareRows, reinterpret_cast<DWORD_PTR>(this));
}

// ---- Keyboard, clicks and focus

void CUXListCtrl::ToggleCheck(int item) {
  // GetNextItem gives -1 when nothing is selected, and that is ignored here.
  if (item >= 0) SetCheck(item, !GetCheck(item));
}

BOOL CUXListCtrl::OnClick(NMHDR* pNMHDR, LRESULT*) {
  const auto* nm = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR);
  LVHITTESTINFO hit{};
  hit.pt = nm->ptAction;
  const int item = SubItemHitTest(&hit);
  // A click anywhere in the first column toggles the check, not only one on the box.
  if (item >= 0 && hit.iSubItem == 0) ToggleCheck(item);
  return FALSE;  // the parent hears of the click too
}

BOOL CUXListCtrl::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_SPACE && pMsg->hwnd == m_hWnd) {
    ToggleCheck(GetNextItem(-1, LVNI_SELECTED));
    // The key is consumed, so the list's own handling of the space bar cannot act on the same
    // press. Only the first selected row is toggled.
    return TRUE;
  }
  return CListCtrl::PreTranslateMessage(pMsg);
}

void CUXListCtrl::OnKeyDown(UINT nChar, UINT, UINT) {
  // The separators' first characters do not move the selection.
  if (nChar == u'-' || nChar == u'=') return;
  Default();
}

void CUXListCtrl::OnKeyUp(UINT nChar, UINT, UINT) {
  // The default handling goes first, then the selection is read. If it rests on a separator, it
  // moves on in the key's direction, or back when no ordinary row lies there. With separators at 3
  // and 4, Down ends on 5; a list of separators only is left alone.
  Default();
  const int selected = GetNextItem(-1, LVNI_SELECTED);
  if (selected < 0 || !IsSeparator(GetItemText(selected, 0))) return;
  const bool upwards = nChar == VK_PRIOR || nChar == VK_HOME || nChar == VK_UP;
  const bool downwards = nChar == VK_NEXT || nChar == VK_END || nChar == VK_DOWN;
  if (!upwards && !downwards) return;
  auto nearest = [&](int step) {
    for (int i = selected + step; i >= 0 && i < GetItemCount(); i += step)
      if (!IsSeparator(GetItemText(i, 0))) return i;
    return -1;
  };
  int target = nearest(upwards ? -1 : 1);
  if (target < 0) target = nearest(upwards ? 1 : -1);
  if (target < 0) return;
  SetItemState(selected, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SetItemState(target, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EnsureVisible(target, FALSE);
}

// DrawItem's highlight and focus rectangle depend on who has the focus, so the affected rows are
// repainted on both gain and loss. Focus moving to or from a child of the list changes nothing.
// When the style keeps the selection visible, only the focused row needs it.
void CUXListCtrl::FollowFocus(CWnd* other) {
  if (other && ::IsChild(m_hWnd, other->m_hWnd)) return;
  if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT) return;
  auto invalidate = [&](int item) {
    CRect r;
    if (item >= 0 && GetItemRect(item, &r, LVIR_BOUNDS)) InvalidateRect(&r, FALSE);
  };
  invalidate(GetNextItem(-1, LVNI_FOCUSED));
  if (!(GetStyle() & LVS_SHOWSELALWAYS))
    for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED)) invalidate(i);
  UpdateWindow();
}

void CUXListCtrl::OnSetFocus(CWnd* pOldWnd) {
  Default();
  FollowFocus(pOldWnd);
}

void CUXListCtrl::OnKillFocus(CWnd* pNewWnd) {
  Default();
  FollowFocus(pNewWnd);
}

// ---- Thumb tracking for the skinned scroll bars

LRESULT CUXListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_VSCROLL || message == WM_HSCROLL) &&
      (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION)) {
    SCROLLINFO h{sizeof h, SIF_ALL, 0, 0, 0, 0, 0}, v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_hWnd, SB_HORZ, &h);
    ::GetScrollInfo(m_hWnd, SB_VERT, &v);
    CRect client;
    GetClientRect(&client);
    // Scroll takes pixels while the bar counts in its own units, so the full content size is
    // estimated from the visible page. With nMax 99, nPage 10 and a client height of 200 the
    // content is 2000 high; a thumb at 30 with nPos 10 scrolls 2000 * 20 / 100 = 400 pixels. The
    // zero tests guard the divisions.
    const int contentWidth = h.nPage ? (h.nMax + 1) * client.Width() / static_cast<int>(h.nPage) : client.Width();
    const int contentHeight = v.nPage ? (v.nMax + 1) * client.Height() / static_cast<int>(v.nPage) : client.Height();
    const int thumb = static_cast<short>(HIWORD(wParam));
    CSize by(0, 0);
    if (message == WM_HSCROLL) by.cx = h.nMax + 1 ? contentWidth * (thumb - h.nPos) / (h.nMax + 1) : 0;
    else by.cy = v.nMax + 1 ? contentHeight * (thumb - v.nPos) / (v.nMax + 1) : 0;
    Scroll(by);
    return 1;
  }
  return CListCtrl::WindowProc(message, wParam, lParam);
}

}  // namespace UXStyle
