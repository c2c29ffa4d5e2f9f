#include "Lists.h"

#include <algorithm>

#include "Wizard.h"

namespace qvactool {

// ---- Texts by string id

int CMyListCtrl::InsertColumnText(int column, UINT stringId, int width, int format) {
  const std::u16string heading = ToolText(m_language, stringId);
  const int index = InsertColumn(column, reinterpret_cast<LPCWSTR>(heading.c_str()), format, width);
  if (index >= 0) ++m_columns;
  return index;
}

void CMyListCtrl::SetItemTextId(int item, int subItem, UINT stringId) {
  const std::u16string text = ToolText(m_language, stringId);
  SetItemText(item, subItem, reinterpret_cast<LPCWSTR>(text.c_str()));
}

int CMyListCtrl::InsertEmptyItem(int index) { return InsertItem(index, u""); }

void CMyListCtrl::SelectItem(int index) {
  SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int CMyListCtrl::GetSelectedItem() const { return GetNextItem(-1, LVNI_SELECTED); }

// ---- Rows drawn with a picture column

void CMyImageListCtrl::InitStyles() {
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
}

void CMyImageListCtrl::SetItemImage(int item, int subItem, int image) {
  SetItem(item, subItem, LVIF_IMAGE, nullptr, image, 0, 0, 0);
}

void CMyImageListCtrl::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  const int item = static_cast<int>(lpDIS->itemID);
  if (item < 0) return;
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  const int saved = dc->SaveDC();
  dc->SelectObject(&m_font);
  const int margin = 2 * dc->GetTextExtent(u" ", 1).cx;
  const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

  CRect bounds, client;
  GetItemRect(item, &bounds, LVIR_BOUNDS);
  GetClientRect(&client);
  bounds.right = client.right;
  ::FillRect(dc->m_hDC, &bounds, ::GetSysColorBrush(COLOR_WINDOW));

  // The label: the selection's colours, dimmer while the list has not the focus.
  const UINT state = GetItemState(item, LVIS_SELECTED | LVIS_FOCUSED);
  const bool listFocused = ::GetFocus() == m_hWnd;
  const bool focused = listFocused && (state & LVIS_FOCUSED);
  int text = COLOR_WINDOWTEXT, back = COLOR_WINDOW;
  if ((state & LVIS_SELECTED) && focused) text = COLOR_HIGHLIGHTTEXT, back = COLOR_HIGHLIGHT;
  else if (state & LVIS_SELECTED) back = COLOR_3DLIGHT;
  dc->SetTextColor(::GetSysColor(text));
  dc->SetBkColor(::GetSysColor(back));
  CRect label;
  GetItemRect(item, &label, LVIR_LABEL);
  label.left = bounds.left;  // no icon before the name: the picture list is the signal column's
  label.DeflateRect(margin, 0);
  if (!label.IsRectEmpty()) {
    const CString name = GetItemText(item, 0);
    CRect highlight = label;
    highlight.left -= margin / 2;
    highlight.right = std::min<int>(label.right, label.left + dc->GetTextExtent(name).cx + margin);
    ::FillRect(dc->m_hDC, &highlight, ::GetSysColorBrush(back));
    dc->DrawText(name, &label, flags);
    if (!(state & LVIS_SELECTED) && focused) dc->DrawFocusRect(&highlight);
  }
  dc->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
  dc->SetBkColor(::GetSysColor(COLOR_WINDOW));

  // The text column, aligned as its column is.
  CRect cell;
  if (GetSubItemRect(item, 1, LVIR_LABEL, cell)) {
    cell.DeflateRect(margin, 0);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT;
    GetColumn(1, &column);
    const int justify = column.fmt & LVCFMT_JUSTIFYMASK;
    const UINT align = justify == LVCFMT_RIGHT ? DT_RIGHT : justify == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    if (!cell.IsRectEmpty()) dc->DrawText(GetItemText(item, 1), &cell, align | flags);
  }

  // The picture column: the cell's picture centred at the cell's top, none
  // for an index the picture list does not hold.
  CImageList* pictures = GetImageList(LVSIL_SMALL);
  LVITEMW picture{};
  picture.mask = LVIF_IMAGE;
  picture.iItem = item;
  picture.iSubItem = 2;
  if (pictures && GetItem(&picture) && picture.iImage >= 0 && picture.iImage < pictures->GetImageCount() &&
      GetSubItemRect(item, 2, LVIR_BOUNDS, cell)) {
    int width = 0, height = 0;
    if (!pictures->GetIconSize(&width, &height)) width = 24;
    const int left = cell.left + (cell.Width() - width) / 2;
    if (left >= cell.left) pictures->Draw(dc, picture.iImage, CPoint(left, cell.top), ILD_NORMAL);
  }
  dc->RestoreDC(saved);
}

// ---- The access points

int CSelectAPList::SignalImage(int32_t linkQuality) {
  return linkQuality >= 1 && linkQuality <= 3 ? linkQuality - 1 : -1;
}

UINT CSelectAPList::SecurityText(int32_t security) {
  static constexpr UINT kTexts[] = {634, 635, 637, 638};
  return security >= 1 && security <= 4 ? kTexts[security - 1] : 0;
}

void CSelectAPList::InitColumns() {
  InitStyles();
  m_imagesA.DeleteImageList();
  if (m_imagesA.Create(kPictureSize, kPictureSize, ILC_COLOR24, 0, 3)) {
    m_imagesA.SetBkColor(::GetSysColor(COLOR_WINDOW));
    for (UINT id : kSignalBitmaps) {
      CBitmap bitmap;
      if (bitmap.LoadBitmap(id)) m_imagesA.Add(&bitmap, static_cast<CBitmap*>(nullptr));
    }
    SetImageList(&m_imagesA, LVSIL_SMALL);
  }
  // Half, the rest and 15 % of the list's 730 pixels; the fixed widths
  // while the list has no size yet.
  int widths[3] = {370, 236, 110};
  CRect client;
  GetClientRect(&client);
  if (client.Width() > 0) {
    constexpr int kWidth = 730;
    widths[0] = kWidth / 2;
    widths[2] = kWidth * 15 / 100;
    if (kWidth - widths[0] - widths[2] - 34 > 0) widths[1] = kWidth - widths[0] - widths[2] - 34;
  }
  InsertColumnText(0, 612, widths[0], LVCFMT_LEFT);
  InsertColumnText(1, 613, widths[1], LVCFMT_LEFT);
  InsertColumnText(2, 615, widths[2], LVCFMT_CENTER);
}

int CSelectAPList::AddAp(const ApInfo& ap, int index) {
  const UINT security = SecurityText(ap.security);
  if (security == 0) return -1;
  const int row = InsertEmptyItem(GetItemCount());
  if (row < 0) return -1;
  SetItemText(row, 0, reinterpret_cast<LPCWSTR>(ap.ssid.c_str()));
  SetItemTextId(row, 1, security);
  SetItemImage(row, 2, SignalImage(ap.linkQuality));
  SetItemData(row, static_cast<DWORD_PTR>(index));
  return row;
}

void CSelectAPList::Fill(ApSearch& search) {
  DeleteAllItems();
  ApInfo ap;
  for (int i = search.GetFirstAp(&ap); i >= 0; i = search.GetNextAp(&ap)) AddAp(ap, i);
}

int CSelectAPList::FindSsid(const std::u16string& ssid) const {
  for (int i = 0; i < GetItemCount(); ++i)
    if (std::u16string(GetItemText(i, 0).GetString()) == ssid) return i;
  return -1;
}

bool CSelectAPList::GetSelectedAp(const ApSearch& search, ApInfo* ap) const {
  const int row = GetSelectedItem();
  return row >= 0 && search.GetAp(static_cast<int32_t>(GetItemData(row)), ap);
}

// ---- The printer list

BEGIN_MESSAGE_MAP(CSelectPrinterList, CMyListCtrl)
  ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGED, OnItemChanged)
END_MESSAGE_MAP()

BOOL CSelectPrinterList::OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
  *pResult = 0;
  if ((change->uChanged & LVIF_STATE) && (change->uNewState & (LVIS_FOCUSED | LVIS_SELECTED)) && rowChanged)
    rowChanged(change->iItem);
  return FALSE;
}

}  // namespace qvactool
