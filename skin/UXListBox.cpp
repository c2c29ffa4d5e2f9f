/*
 * Draws list box items from heap records holding a text and two colours, each reached through the
 * item's data pointer. A set shared by the boxes names the pointers that were attached here;
 * lookup, drawing and freeing check it first, so item data a program set itself is neither read as
 * a record nor deleted. Attaching fills both the item data and the set, measuring and drawing read
 * them, and the records are freed while the window still exists, because they are found through
 * its items.
 */
#include "UXListBox.h"

#include <algorithm>
#include <unordered_set>

namespace UXStyle {

namespace {
// The item data the boxes attached, so that a box never frees data it did
// not give (a plain list's item data is the program's own).
std::unordered_set<const UXListBoxItemInfo*>& Attached() {
  static std::unordered_set<const UXListBoxItemInfo*> attached;
  return attached;
}
}  // namespace

IMPLEMENT_DYNAMIC(CUXListBox, CListBox)

BEGIN_MESSAGE_MAP(CUXListBox, CListBox)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CUXListBox::CUXListBox() {
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof m_logFont, &m_logFont);
  m_logFont.lfHeight = UXPointsToHeight(14);
  m_logFont.lfCharSet = ANSI_CHARSET;
}

CUXListBox::~CUXListBox() {
  // After OnDestroy has run the records are gone, and without a window there are no items left to
  // walk.
  if (m_hWnd) FreeInfos();
}

void CUXListBox::MakeFont() {
  m_font.DeleteObject();
  m_font.CreateFontIndirect(&m_logFont);
}

void CUXListBox::SetFaceName(LPCWSTR face) {
  std::fill(std::begin(m_logFont.lfFaceName), std::end(m_logFont.lfFaceName), 0);
  lstrcpynW(m_logFont.lfFaceName, face ? face : u"", LF_FACESIZE);
  m_logFont.lfCharSet = ANSI_CHARSET;
  MakeFont();
  if (m_hWnd && m_font.m_hObject) {
    SetFont(&m_font, TRUE);
    RedrawWindow();
  }
}

void CUXListBox::PreSubclassWindow() {
  CListBox::PreSubclassWindow();
  m_logFont.lfHeight = UXPointsToHeight(14);
  SetFaceName(UXLibraryFace());
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  ModifyStyle(0, WS_BORDER, SWP_FRAMECHANGED);
}

const UXListBoxItemInfo* CUXListBox::InfoOf(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  const auto* info = reinterpret_cast<const UXListBoxItemInfo*>(GetItemData(index));
  return info && Attached().count(info) ? info : nullptr;
}

BOOL CUXListBox::AttachItemInfo(int index, std::unique_ptr<UXListBoxItemInfo> info) {
  if (!info || index < 0 || index >= GetCount()) return FALSE;
  if (const UXListBoxItemInfo* old = InfoOf(index)) {
    Attached().erase(old);
    delete old;
  }
  if (SetItemDataPtr(index, info.get()) == LB_ERR) return FALSE;
  // Ownership passes only once the list box has taken the pointer; on LB_ERR the unique_ptr still
  // frees the record.
  Attached().insert(info.release());
  return TRUE;
}

void CUXListBox::FreeInfos() {
  for (int i = 0; i < GetCount(); ++i)
    if (const UXListBoxItemInfo* info = InfoOf(i)) {
      Attached().erase(info);
      delete info;
      SetItemData(i, 0);
    }
}

void CUXListBox::OnDestroy() {
  // Must come before Default, while GetCount and GetItemData still answer.
  FreeInfos();
  Default();
}

void CUXListBox::MeasureItem(LPMEASUREITEMSTRUCT lpMIS) {
  const UXListBoxItemInfo* info = InfoOf(static_cast<int>(lpMIS->itemID));
  if (!info || !m_hWnd) return;
  CClientDC dc(this);
  CUXSelFont font(&dc, &m_font);
  CRect area;
  GetClientRect(&area);
  // The same 5 pixel inset as in DrawItem; if the two differ, the text wraps differently from the
  // height measured here.
  area.left += 5;
  // As high as the text wraps within the item's width.
  dc.DrawText(info->text, &area, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  lpMIS->itemHeight = static_cast<UINT>(std::max<LONG>(area.Height(), 1));
}

void CUXListBox::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  const auto* info = reinterpret_cast<const UXListBoxItemInfo*>(lpDIS->itemData);
  if (!info || !Attached().count(info)) return;
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  const bool selected = (lpDIS->itemState & ODS_SELECTED) != 0;
  CBrush fill(selected ? kSelection : info->background);
  CRect rect = lpDIS->rcItem;
  dc->FillRect(&rect, &fill);
  CUXSelFont font(dc, &m_font);
  CUXSelBkMode mode(dc, TRANSPARENT);
  CUXSelTextColor colour(dc, selected ? RGB(255, 255, 255) : info->textColour);
  rect.left += 5;
  dc->DrawText(info->text, &rect, DT_WORDBREAK | DT_NOPREFIX);
}

}  // namespace UXStyle
