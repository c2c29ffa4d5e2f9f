// The printer chooser's list control: link rows, the hand pointer over a
// link's text, clicks reported to the dialog, Up and Down.
#include <algorithm>
#include <string>

#include "LaunchWindows.h"

namespace qvlaunch {

BEGIN_MESSAGE_MAP(CListCtrlEx, qvlinklist::CListCtrlEx2)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYDOWN()
END_MESSAGE_MAP()

namespace {

// The row's rectangle limited to the column (the whole row in a list of one
// column).
RECT CellRect(const CListCtrl& list, int row, int column) {
  RECT cell{};
  cell.left = LVIR_BOUNDS;
  list.SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
  HWND header = reinterpret_cast<HWND>(list.SendMessage(LVM_GETHEADER, 0, 0));
  const int columns = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
  if (columns <= 1) return cell;
  int left = cell.left;
  for (int c = 0; c < column; ++c) left += list.GetColumnWidth(c);
  cell.left = left;
  cell.right = left + list.GetColumnWidth(column);
  return cell;
}

std::u16string CellText(const CListCtrl& list, int row, int column) {
  CString stored = list.GetItemText(row, column);
  std::u16string text(static_cast<LPCWSTR>(stored));
  const size_t first = text.find_first_not_of(u' ');
  text.erase(0, first == std::u16string::npos ? text.size() : first);
  return text;
}

}  // namespace

CListCtrlEx::~CListCtrlEx() {
  if (m_normal) DeleteObject(m_normal);
}

void CListCtrlEx::UseNormalFont() {
  LOGFONTW font{};
  if (!m_normal && GetObjectW(LinkFont(), sizeof font, &font)) {
    font.lfUnderline = FALSE;
    m_normal = CreateFontIndirectW(&font);
  }
  if (!m_normal) return;
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_normal), TRUE);
  if (HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER, 0, 0)))
    ::SendMessageW(header, WM_SETFONT, reinterpret_cast<WPARAM>(m_normal), TRUE);
}

void CListCtrlEx::DrawCell(HDC dc, int row, int column) {
  const std::u16string text = CellText(*this, row, column);
  RECT cell = CellRect(*this, row, column);
  const int columnLeft = cell.left;
  cell.left += 2;
  ::FillRect(dc, &cell, GetSysColorBrush(COLOR_WINDOW));
  ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextW(dc, text.c_str(), -1, &cell,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS);
  if (column == 0 && (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    const int width = GetColumnWidth(0);
    RECT focus{columnLeft + 1, cell.top, columnLeft + 1 + std::min<int>(size.cx + 3, width), cell.bottom};
    ::DrawFocusRect(dc, &focus);
  }
}

void CListCtrlEx::OnCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  const DWORD stage = draw->nmcd.dwDrawStage;
  const int row = static_cast<int>(draw->nmcd.dwItemSpec);
  HDC dc = draw->nmcd.hdc;
  if (stage == CDDS_PREPAINT || stage == CDDS_ITEMPREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYSUBITEMDRAW;
  } else if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
    const int column = draw->iSubItem;
    if (column == 0 && IsLinkRow(row)) {
      HGDIOBJ old = ::SelectObject(dc, LinkFont());
      ::SetTextColor(dc, RGB(0, 0, 255));
      DrawCell(dc, row, 0);
      ::SelectObject(dc, old);
      draw->clrText = GetSysColor(COLOR_WINDOWTEXT);
      draw->clrTextBk = GetSysColor(COLOR_WINDOW);
      *result = CDRF_SKIPDEFAULT | CDRF_NOTIFYPOSTPAINT;
    } else if (column <= 1) {
      ::SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      DrawCell(dc, row, column);
      *result = CDRF_SKIPDEFAULT;
    } else {
      *result = CDRF_DODEFAULT;
    }
  } else {
    *result = CDRF_DODEFAULT;
  }
}

void CListCtrlEx::OnMouseMove(UINT, CPoint point) {
  m_hot = 0;
  if (GetItemCount() > 0) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    const int row = HitTest(&hit);
    if (row >= 0 && IsLinkRow(row)) {
      const std::u16string text = CellText(*this, row, 0);
      HDC dc = ::GetDC(m_hWnd);
      HGDIOBJ old = ::SelectObject(dc, LinkFont());
      SIZE size{};
      ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      ::SelectObject(dc, old);
      ::ReleaseDC(m_hWnd, dc);
      const RECT cell = CellRect(*this, row, 0);
      const int width = GetColumnWidth(0);
      const int reach = width < size.cx + 2 ? width : size.cx;
      m_hot = point.x >= cell.left && point.x <= cell.left + reach ? 1 : 0;
    }
  }
  ::SetCursor(m_hot ? HandCursor() : ::LoadCursorW(nullptr, IDC_ARROW));
}

void CListCtrlEx::OnLButtonDown(UINT, CPoint) {
  if (m_hot) ::SetCursor(HandCursor());
  Default();
  const int selected = GetNextItem(-1, LVNI_SELECTED);
  if (selected >= 0) m_last = selected;
  GetParent()->PostMessage(WM_PRINTER_LIST_CLICK, 0, 0);
}

void CListCtrlEx::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_DOWN || key == VK_UP) {
    const int count = GetItemCount();
    const int selected = GetNextItem(-1, LVNI_SELECTED);
    const int from = selected >= 0 ? selected : m_last;
    int to = -1;
    if (key == VK_DOWN && from + 1 < count) to = from + 1;
    if (key == VK_UP) to = from > 0 ? from - 1 : (selected < 0 && from == 0 ? 0 : -1);
    if (to >= 0) {
      SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
      SetItemState(to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      EnsureVisible(to, FALSE);
      m_last = to;
    }
    return;
  }
  Default();
}

}  // namespace qvlaunch
