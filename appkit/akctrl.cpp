/*
 * Holds the control methods that need more than one message call: they fill or unpack Win32
 * structures, size text buffers, or draw. Owner-draw messages enter through each class's
 * OnChildNotify, which calls the matching virtual, sets *pResult and returns TRUE; anything else
 * goes to CWnd. CBitmapButton builds on that path: its bitmaps must be loaded before SizeToContent
 * or DrawItem has anything to work with. The tree and tab methods prepare a structure whose mask
 * says which fields count, then pass it to the thin wrappers in the header.
 */
#include "akctrl.h"

#include "akapp.h"

// The second argument is the direct base, so it must match the class declaration: CBitmapButton
// names CButton, not CWnd.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CBitmapButton, CButton)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

namespace {

// The owner-draw messages of a list or combo box, handed to its virtuals.
template <class T>
BOOL ItemNotify(T* self, UINT message, LPARAM lParam, LRESULT* pResult) {
  // A template because CListBox and CComboBox each declare these virtuals themselves. FALSE means
  // not one of these messages and leaves *pResult alone, so the caller can still pass the message
  // to CWnd.
  switch (message) {
    case WM_DRAWITEM:
      self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
      *pResult = TRUE;
      return TRUE;
    case WM_MEASUREITEM:
      self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
      *pResult = TRUE;
      return TRUE;
    // Unlike the other cases, the virtual's own value is the answer: Windows uses its sign to
    // order two items in a sorted box.
    case WM_COMPAREITEM:
      *pResult = self->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
      return TRUE;
    case WM_DELETEITEM:
      self->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam));
      *pResult = TRUE;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// A static asks its owner just to draw, so the item messages of list boxes have no case here.
BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  *pResult = TRUE;
  return TRUE;
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  *pResult = TRUE;
  return TRUE;
}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // The || stops once ItemNotify has handled the message, so CWnd sees just the rest.
  return ItemNotify(this, message, lParam, pResult) || CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return ItemNotify(this, message, lParam, pResult) || CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CTabCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  *pResult = TRUE;
  return TRUE;
}

// ---- CBitmapButton

BOOL CBitmapButton::LoadBitmaps(UINT nIDUp, UINT nIDDown, UINT nIDFocus, UINT nIDDisabled) {
  // An optional id of 0 becomes null, which the name overload reads as no such bitmap. nIDUp has
  // no such test, so it must be a real id.
  return LoadBitmaps(MAKEINTRESOURCEW(nIDUp), nIDDown ? MAKEINTRESOURCEW(nIDDown) : nullptr,
                     nIDFocus ? MAKEINTRESOURCEW(nIDFocus) : nullptr,
                     nIDDisabled ? MAKEINTRESOURCEW(nIDDisabled) : nullptr);
}

// The old bitmaps go first, so a failed reload doesn't bring them back. Without the up bitmap
// nothing else is loaded. A requested down bitmap that fails gives FALSE, yet focus and disabled
// are still tried; their failures aren't reported.
BOOL CBitmapButton::LoadBitmaps(LPCWSTR up, LPCWSTR down, LPCWSTR focus, LPCWSTR disabled) {
  HINSTANCE instance = AfxGetResourceHandle();
  m_bitmap.DeleteObject();
  m_bitmapSel.DeleteObject();
  m_bitmapFocus.DeleteObject();
  m_bitmapDisabled.DeleteObject();
  if (!m_bitmap.Attach(::LoadBitmapW(instance, up))) return FALSE;
  BOOL ok = TRUE;
  if (down && !m_bitmapSel.Attach(::LoadBitmapW(instance, down))) ok = FALSE;
  if (focus) m_bitmapFocus.Attach(::LoadBitmapW(instance, focus));
  if (disabled) m_bitmapDisabled.Attach(::LoadBitmapW(instance, disabled));
  return ok;
}

BOOL CBitmapButton::AutoLoad(UINT nID, CWnd* pParent) {
  // Binding comes first because the caption is read from the control's window. A caption of OK
  // leads to bitmaps named OKU, OKD, OKF and OKX.
  if (!SubclassDlgItem(nID, pParent)) return FALSE;
  CString name;
  GetWindowText(name);
  if (name.IsEmpty()) return FALSE;
  if (!LoadBitmaps(name + u"U", name + u"D", nullptr, nullptr)) return FALSE;
  // Loaded here rather than through LoadBitmaps, after the required pair has succeeded; a missing
  // one doesn't change the result.
  m_bitmapFocus.Attach(::LoadBitmapW(AfxGetResourceHandle(), name + u"F"));
  m_bitmapDisabled.Attach(::LoadBitmapW(AfxGetResourceHandle(), name + u"X"));
  SizeToContent();
  return TRUE;
}

void CBitmapButton::SizeToContent() {
  const CSize size = m_bitmap.GetBitmapDimension();
  // The flags keep position and stacking order, so the zeros aren't used. A width of 0 leaves the
  // button's size as it was.
  if (size.cx > 0) SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CBitmap* pick = &m_bitmap;
  const UINT state = lpDIS->itemState;
  // Pressed wins over focused, and focused over disabled. A state whose bitmap is missing falls
  // through to the next: pressed and focused without a down bitmap shows the focus one.
  if ((state & ODS_SELECTED) && m_bitmapSel.m_hObject) pick = &m_bitmapSel;
  else if ((state & ODS_FOCUS) && m_bitmapFocus.m_hObject) pick = &m_bitmapFocus;
  else if ((state & ODS_DISABLED) && m_bitmapDisabled.m_hObject) pick = &m_bitmapDisabled;
  if (!pick->m_hObject) return;
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  // The bitmap must be selected into a memory DC to be copied from, and back out again before that
  // DC goes, since a bitmap can be in one DC at a time.
  CBitmap* old = memory.SelectObject(pick);
  const CRect r(lpDIS->rcItem);
  // Copied at its own scale from the top left corner: a larger bitmap is clipped to the item
  // rectangle, not shrunk.
  dc->BitBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
}

// ---- The rest

void CEdit::GetSel(int& nStart, int& nEnd) const {
  // The pointer form of EM_GETSEL gives full 32-bit positions, where the packed return value has
  // 16 bits for each. Equal values mean a caret with no selection.
  DWORD start = 0, end = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  nStart = static_cast<int>(start);
  nEnd = static_cast<int>(end);
}

void CListBox::GetText(int n, CString& text) const {
  // LB_ERR is negative, so a bad index yields empty text. The extra character in the buffer is for
  // the terminating null.
  const int len = GetTextLen(n);
  if (len < 0) {
    text.Empty();
    return;
  }
  GetText(n, text.GetBuffer(len + 1));
  text.ReleaseBuffer();
}

UINT CListBox::ItemFromPoint(CPoint pt, BOOL& bOutside) const {
  // The reply packs the nearest item's index in the low word and a flag in the high word, nonzero
  // when the point is outside the client area.
  const DWORD r = static_cast<DWORD>(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
  bOutside = HIWORD(r) != 0;
  return LOWORD(r);
}

void CComboBox::GetLBText(int n, CString& text) const {
  // Same steps as CListBox::GetText, with CB_ERR as the negative failure value.
  const int len = GetLBTextLen(n);
  if (len < 0) {
    text.Empty();
    return;
  }
  GetLBText(n, text.GetBuffer(len + 1));
  text.ReleaseBuffer();
}

int CScrollBar::GetScrollLimit() {
  SCROLLINFO info{};
  if (!GetScrollInfo(&info, SIF_RANGE | SIF_PAGE)) return 0;
  // The thumb covers nPage units, so its top can't reach nMax: a maximum of 100 with a page of 10
  // gives 100 - 9 = 91. A page of 0 gives nMax itself.
  const int page = info.nPage > 0 ? static_cast<int>(info.nPage) - 1 : 0;
  return info.nMax - page;
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
  PBRANGE range{};
  // FALSE just picks which limit the message returns, a value ignored here; both limits come back
  // in range.
  SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  nLower = range.iLow;
  nUpper = range.iHigh;
}

LONG CTabCtrl::InsertItem(int nItem, LPCWSTR lpszItem) {
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  // TCITEMW has no const text pointer, but inserting just reads the string.
  item.pszText = const_cast<LPWSTR>(lpszItem);
  return InsertItem(nItem, &item);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter) {
  // With TVIF_TEXT as the mask, the zeros for images, state and data are ignored.
  return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                                UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = hParent;
  insert.hInsertAfter = hInsertAfter;
  // Fields not named in nMask are ignored by the control, so callers can pass zeros for them.
  insert.item.mask = nMask;
  insert.item.pszText = const_cast<LPWSTR>(lpszItem);
  insert.item.iImage = nImage;
  insert.item.iSelectedImage = nSelectedImage;
  insert.item.state = nState;
  insert.item.stateMask = nStateMask;
  insert.item.lParam = lParam;
  return InsertItem(&insert);
}

CString CTreeCtrl::GetItemText(HTREEITEM h) const {
  WCHAR buffer[1024] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT | TVIF_HANDLE;
  item.hItem = h;
  item.pszText = buffer;
  // The size includes the terminating null, so text longer than 1023 characters is cut.
  item.cchTextMax = 1024;
  if (!GetItem(&item)) return {};
  // Read through item.pszText, not buffer, because the control may point it at its own text
  // instead of filling the buffer.
  return CString(item.pszText ? item.pszText : u"");
}

BOOL CTreeCtrl::SetItemText(HTREEITEM h, LPCWSTR text) {
  TVITEMW item{};
  item.mask = TVIF_TEXT | TVIF_HANDLE;
  item.hItem = h;
  item.pszText = const_cast<LPWSTR>(text);
  return SetItem(&item);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM h) const {
  TVITEMW item{};
  item.mask = TVIF_PARAM | TVIF_HANDLE;
  item.hItem = h;
  // 0 can mean either a failed call or a stored 0.
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM h, DWORD_PTR data) {
  TVITEMW item{};
  item.mask = TVIF_PARAM | TVIF_HANDLE;
  item.hItem = h;
  item.lParam = static_cast<LPARAM>(data);
  return SetItem(&item);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM h, UINT nState, UINT nStateMask) {
  TVITEMW item{};
  item.mask = TVIF_STATE | TVIF_HANDLE;
  item.hItem = h;
  item.state = nState;
  // Bits outside nStateMask keep their value, so clearing a state takes its bit in the mask and 0
  // in nState.
  item.stateMask = nStateMask;
  return SetItem(&item);
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM h, LPRECT r, BOOL bTextOnly) const {
  // The item goes in where the rectangle comes out.
  *reinterpret_cast<HTREEITEM*>(r) = h;
  return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, bTextOnly, reinterpret_cast<LPARAM>(r)));
}

HTREEITEM CTreeCtrl::HitTest(CPoint pt, UINT* pFlags) const {
  TVHITTESTINFO info{};
  info.pt = pt;
  // pt is in client coordinates. The result is null when no item is there, and the flags still say
  // where the point fell.
  auto h = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  if (pFlags) *pFlags = info.flags;
  return h;
}
