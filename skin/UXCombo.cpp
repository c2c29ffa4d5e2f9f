/*
 * Turns a standard combo box into a flat one that paints itself and keeps its drop-down list
 * inside a skinned scroll-bar frame. PreSubclassWindow finds the list and edit windows, wraps the
 * list, makes the font and sets the row heights through ApplyItemLayout. After that the painting
 * is split: OnPaint draws the closed control and DrawItem the rows. OnDropDown and OnCloseUp place
 * and hide the frame, looking it up from the list handle on each call. Row drawing, row heights
 * and the height of the dropped frame rest on the same item height and font.
 */
#include "UXCombo.h"

#include <algorithm>

#include "akapp.h"
#include "UXSkinScroll.h"

namespace UXStyle {

IMPLEMENT_DYNAMIC(CUXComboBox, CComboBox)

BEGIN_MESSAGE_MAP(CUXComboBox, CComboBox)
  ON_WM_PAINT()
  ON_CONTROL_REFLECT(CBN_DROPDOWN, OnDropDown)
  ON_CONTROL_REFLECT(CBN_CLOSEUP, OnCloseUp)
END_MESSAGE_MAP()

CUXComboBox::CUXComboBox() { lstrcpynW(m_logFont.lfFaceName, UXLibraryFace(), LF_FACESIZE); }

CUXComboBox::~CUXComboBox() {
  // The frame paints with the picture: it goes first when the list outlives us.
  if (m_list && ::IsWindow(m_list)) CUXSkinScrollWnd::Unskin(m_list);
  if (m_scrollSkin) ::DeleteObject(m_scrollSkin);
}

void CUXComboBox::PreSubclassWindow() {
  CComboBox::PreSubclassWindow();
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (GetComboBoxInfo(&info)) {
    m_list = info.hwndList;
    m_edit = info.hwndItem;
  }
  // The FrameOf test keeps a list that already has a frame from being wrapped twice; the picture
  // is loaded once and then kept for the destructor to free.
  if (m_list && !CUXSkinScrollWnd::FrameOf(m_list)) {
    if (!m_scrollSkin) m_scrollSkin = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2089));
    SkinWindowScrollBars(CWnd::FromHandle(m_list), m_scrollSkin);
  }
  m_logFont.lfHeight = UXPointsToHeight(14);
  m_logFont.lfCharSet = 0;
  m_font.DeleteObject();
  if (m_font.CreateFontIndirect(&m_logFont)) SetFont(&m_font, TRUE);
  ApplyItemLayout();
  // The two lowest style bits are one number, not flags: CBS_DROPDOWNLIST is 3 and contains the
  // bit of CBS_DROPDOWN, 2, so both bits must be compared.
  m_editable = (GetStyle() & 3) == CBS_DROPDOWN;
}

int CUXComboBox::ApplyItemLayout() {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (GetComboBoxInfo(&info)) {
    m_list = info.hwndList;
    m_edit = info.hwndItem;
  }
  // Sizes only ever grow here: the initial 0 x 0 becomes 200 x 20, while a height of 28 set
  // beforehand stays 28.
  m_itemWidth = std::max(m_itemWidth, 200);
  m_itemHeight = std::max(m_itemHeight, 20);
  // Index -1 addresses the selection field, which has a height apart from the rows.
  SetItemHeight(-1, static_cast<UINT>(m_itemHeight));
  // A list of one height takes it through its first index, also while it is
  // empty: the rows a page adds later are as high as the drop-down counts.
  const int rows = (GetStyle() & CBS_OWNERDRAWVARIABLE) ? GetCount() : std::max(1, GetCount());
  for (int i = 0; i < rows; ++i) SetItemHeight(i, static_cast<UINT>(m_itemHeight));
  SendMessage(CB_SETEXTENDEDUI, TRUE);
  return 1;
}

void CUXComboBox::MeasureItem(LPMEASUREITEMSTRUCT lpMIS) {
  lpMIS->itemWidth = static_cast<UINT>(m_itemWidth);
  lpMIS->itemHeight = static_cast<UINT>(m_itemHeight);
}

void CUXComboBox::DrawItem(LPDRAWITEMSTRUCT d) {
  CDC* dc = CDC::FromHandle(d->hDC);
  const bool enabled = IsWindowEnabled();
  const bool selected = (d->itemState & ODS_SELECTED) != 0;
  // A call for a focus change alone skips the fill and just draws the text again.
  const bool fill = (d->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) != 0;
  CRect r(d->rcItem);
  COLORREF back = GetSysColor(COLOR_WINDOW), text = RGB(78, 78, 78);
  if (enabled && selected) back = RGB(42, 172, 233), text = RGB(255, 255, 255);
  else if (!enabled) back = m_disabledBack;
  if (enabled && fill) {
    CBrush brush(back);
    CPen pen(PS_SOLID, 1, back);
    CBrush* oldBrush = dc->SelectObject(&brush);
    CPen* oldPen = dc->SelectObject(&pen);
    dc->Rectangle(r.left, r.top, r.right, r.bottom - 1);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
  }
  // An item id of -1 means there is no item to show; the background is done by now, and GetLBText
  // needs a real index.
  if (d->itemID == static_cast<UINT>(-1)) return;
  CString item;
  GetLBText(static_cast<int>(d->itemID), item);
  CUXSelBkMode mode(dc, TRANSPARENT);
  CUXSelTextColor colour(dc, text);
  CUXSelFont font(dc, &m_font);
  r.left += 2;
  dc->DrawText(item, &r, DT_SINGLELINE | DT_VCENTER);
}

void CUXComboBox::OnDropDown() {
  CUXSkinScrollWnd* frame = CUXSkinScrollWnd::FrameOf(m_list);
  if (!frame) return;
  CRect box, dropped;
  GetWindowRect(&box);
  GetDroppedControlRect(&dropped);
  // As high as the items when they fit, else the dropped rectangle.
  const int items = m_itemHeight * GetCount() + 2;
  // With rows of 20 and a dropped rectangle 150 high, 5 items give 102 and the frame shrinks to
  // that; 10 items give 202, so it stays at 150.
  const int height = items < dropped.Height() - 2 ? items : dropped.Height();
  // Without SWP_NOACTIVATE the frame would take the activation away from the combo box, and losing
  // the focus closes the list.
  frame->SetWindowPos(&CWnd::wndTopMost, box.left, box.bottom, dropped.Width(), height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CUXComboBox::OnCloseUp() {
  if (CUXSkinScrollWnd* frame = CUXSkinScrollWnd::FrameOf(m_list)) frame->ShowWindow(SW_HIDE);
  Invalidate(FALSE);
}

void CUXComboBox::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const bool enabled = IsWindowEnabled();
  {
    CPen pen(PS_SOLID, 2, enabled ? RGB(186, 186, 186) : RGB(217, 217, 217));
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(client.left - 1, client.top - 1);
    dc.LineTo(client.right, client.top);
    dc.LineTo(client.right, client.bottom - 1);
    dc.LineTo(client.left, client.bottom - 1);
    dc.LineTo(client.left, client.top);
    dc.SelectObject(old);
  }
  // In a client area of 200 x 24 the arrow box is (182, 2)-(198, 21) with its centre at (190, 11),
  // and the text area below ends at x = 179, clear of the arrow.
  const CRect arrow(client.right - 18, client.top + 2, client.right - 2, client.bottom - 3);
  const CPoint c = arrow.CenterPoint();
  const COLORREF ink = enabled ? RGB(0, 0, 0) : RGB(178, 178, 178);
  {
    CPen pen(PS_SOLID, 2, ink);
    CPen* old = dc.SelectObject(&pen);
    const POINT v[] = {{c.x - 7, c.y - 1}, {c.x - 2, c.y + 4}, {c.x + 3, c.y - 1}};
    dc.Polyline(v, 3);
    CPen thin(PS_SOLID, 1, ink);
    dc.SelectObject(&thin);
    dc.MoveTo(c.x - 2, c.y + 4);
    dc.LineTo(c.x - 2, c.y + 6);
    // Restores the pen from before both selections, so neither local pen is still selected when it
    // is destroyed.
    dc.SelectObject(old);
  }
  CRect area(3, 3, arrow.left - 3, client.bottom - 1 - 3);
  // Done at every paint, so the edit window follows the text area after a change of size.
  if (m_editable && m_edit) ::MoveWindow(m_edit, area.left, area.top, area.Width(), area.Height(), TRUE);
  CString text;
  GetWindowText(text);
  CUXSelFont font(&dc, &m_font);
  CUXSelBkMode mode(&dc, TRANSPARENT);
  COLORREF textColour;
  // In an editable combo box the edit child holds the focus, so this branch is for focus on the
  // combo box itself.
  if (enabled && ::GetFocus() == m_hWnd) {
    dc.FillSolidRect(&area, RGB(42, 172, 233));
    textColour = RGB(255, 255, 255);
    // DrawFocusRect inverts pixels, and a second call would wipe the first; the fresh fill just
    // before it prevents that.
    dc.DrawFocusRect(&area);
    area.DeflateRect(1, 1);
  } else if (enabled) {
    dc.FillSolidRect(&area, GetSysColor(COLOR_WINDOW));
    textColour = RGB(78, 78, 78);
  } else {
    dc.FillSolidRect(&area, GetSysColor(COLOR_BTNFACE));
    textColour = GetSysColor(COLOR_GRAYTEXT);
  }
  CUXSelTextColor colour(&dc, textColour);
  dc.DrawText(text, &area, DT_SINGLELINE | DT_VCENTER);
}

}  // namespace UXStyle
