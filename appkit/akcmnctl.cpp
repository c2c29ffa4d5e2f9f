/*
 * Does the control work that takes more than one plain message: filling Win32 structures, growing
 * buffers and turning raw answers into objects. The data itself stays in the controls. The
 * convenience overloads of the list view build a structure and hand it to a sibling overload that
 * sends it. Image list handles answered by a control go through CImageList::FromHandle, which
 * wraps them in temporary objects that must let go of the handle before they are deleted.
 * WM_DRAWITEM reaches a control through OnChildNotify, which passes it to the virtual DrawItem.
 */
#include "akcmnctl.h"

#include <vector>

#include "akapp.h"

IMPLEMENT_DYNAMIC(CImageList, CObject)
IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CRichEditCtrl, CWnd)
IMPLEMENT_DYNAMIC(CIPAddressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)

// ---- CImageList

CImageList* CImageList::FromHandle(HIMAGELIST h) {
  // A control without an image list answers a null handle, which becomes a null pointer here and
  // not an empty wrapper.
  if (!h) return nullptr;
  return static_cast<CImageList*>(ak_detail::TempObject(
      h, RUNTIME_CLASS(CImageList),
      [](const void* handle) -> CObject* {
        auto* o = new CImageList;
        o->m_hImageList = static_cast<HIMAGELIST>(const_cast<void*>(handle));
        return o;
      },
      [](CObject* o) {
        // The list is borrowed. ~CImageList destroys whatever handle it still holds, so without
        // this line the cleanup of a temporary would destroy a list that is in use elsewhere.
        static_cast<CImageList*>(o)->m_hImageList = nullptr;
        delete o;
      }));
}

BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
  return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
  return Attach(ImageList_LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nBitmapID), cx, nGrow, crMask,
                                     IMAGE_BITMAP, LR_CREATEDIBSECTION));
}

BOOL CImageList::Attach(HIMAGELIST h) {
  // A null handle, as from a failed ImageList_Create, gives FALSE. So does an object that already
  // holds a list, whose handle is never overwritten; call Detach or DeleteImageList before reusing
  // the object.
  if (!h || m_hImageList) return FALSE;
  m_hImageList = h;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST h = m_hImageList;
  m_hImageList = nullptr;
  return h;
}

BOOL CImageList::DeleteImageList() {
  // Detaching first leaves the member null, so a second call, or the destructor after an explicit
  // call, finds nothing to destroy and gives FALSE.
  HIMAGELIST h = Detach();
  return h && ImageList_Destroy(h);
}

int CImageList::Add(CBitmap* pbmImage, CBitmap* pbmMask) {
  // The answer is the index of the first new image, or -1 on failure. Either bitmap pointer may be
  // null here and is passed on as a null handle; an unmasked list needs no mask.
  return ImageList_Add(m_hImageList, pbmImage ? static_cast<HBITMAP>(pbmImage->m_hObject) : nullptr,
                       pbmMask ? static_cast<HBITMAP>(pbmMask->m_hObject) : nullptr);
}

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask) {
  // Pixels of colour crMask become transparent. ImageList_AddMasked also turns those pixels black
  // in the source bitmap, so the bitmap can't be reused unchanged.
  return ImageList_AddMasked(m_hImageList, pbmImage ? static_cast<HBITMAP>(pbmImage->m_hObject) : nullptr, crMask);
}

BOOL CImageList::Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask) {
  return ImageList_Replace(m_hImageList, nImage, pbmImage ? static_cast<HBITMAP>(pbmImage->m_hObject) : nullptr,
                           pbmMask ? static_cast<HBITMAP>(pbmMask->m_hObject) : nullptr);
}

BOOL CImageList::Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) {
  return pDC && ImageList_Draw(m_hImageList, nImage, pDC->m_hDC, pt.x, pt.y, nStyle);
}

// ---- CHeaderCtrl

CImageList* CHeaderCtrl::SetImageList(CImageList* pImageList) {
  // The message answers the list that was set before, so the result is a temporary wrapper for the
  // old list, or null if there was none. A null pImageList removes the current one.
  return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
      SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
}

BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  // For WM_DRAWITEM lParam points to the DRAWITEMSTRUCT, and TRUE in *pResult is that message's
  // answer for a drawn item.
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  *pResult = TRUE;
  return TRUE;
}

// ---- CListCtrl

int CListCtrl::InsertColumn(int nCol, LPCWSTR lpszHeading, int nFormat, int nWidth, int nSubItem) {
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT | LVCF_FMT;
  c.pszText = const_cast<LPWSTR>(lpszHeading);
  c.fmt = nFormat;
  // -1 stands for "not given": the field's mask bit stays clear and the control ignores the field.
  // A width of 80 sets LVCF_WIDTH and cx; a width of -1 leaves both alone.
  if (nWidth != -1) {
    c.mask |= LVCF_WIDTH;
    c.cx = nWidth;
  }
  if (nSubItem != -1) {
    c.mask |= LVCF_SUBITEM;
    c.iSubItem = nSubItem;
  }
  return InsertColumn(nCol, &c);
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
  HWND h = ListView_GetHeader(m_hWnd);
  if (!h) return nullptr;
  // A header already bound to a CHeaderCtrl, or a class derived from it, must come back as that
  // very object so that its overrides and members are reached. The temporary wrapper is for the
  // other cases, including a window bound to an unrelated class.
  if (auto* bound = dynamic_cast<CHeaderCtrl*>(CWnd::FromHandlePermanent(h))) return bound;
  return static_cast<CHeaderCtrl*>(ak_detail::TempObject(
      h, RUNTIME_CLASS(CHeaderCtrl),
      [](const void* handle) -> CObject* {
        auto* o = new CHeaderCtrl;
        o->m_hWnd = static_cast<HWND>(const_cast<void*>(handle));
        return o;
      },
      [](CObject* o) {
        // The header window belongs to the list view, so the wrapper gives up the handle before it
        // is deleted.
        static_cast<CHeaderCtrl*>(o)->m_hWnd = nullptr;
        delete o;
      }));
}

// With LVIF_TEXT alone in the mask, the control ignores the zeros passed for state, image and
// data.
int CListCtrl::InsertItem(int nItem, LPCWSTR lpszItem) { return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0); }

int CListCtrl::InsertItem(int nItem, LPCWSTR lpszItem, int nImage) {
  return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0);
}

int CListCtrl::InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, UINT nState, UINT nStateMask, int nImage,
                          LPARAM lParam) {
  LVITEMW item{};
  // The mask decides which of the fields below are read. iSubItem stays 0, as LVM_INSERTITEM
  // requires; the other columns are filled afterwards with SetItemText.
  item.mask = nMask;
  item.iItem = nItem;
  item.pszText = const_cast<LPWSTR>(lpszItem);
  item.state = nState;
  item.stateMask = nStateMask;
  item.iImage = nImage;
  item.lParam = lParam;
  return InsertItem(&item);
}

BOOL CListCtrl::SetItem(int nItem, int nSubItem, UINT nMask, LPCWSTR lpszItem, int nImage, UINT nState,
                        UINT nStateMask, LPARAM lParam) {
  LVITEMW item{};
  item.mask = nMask;
  item.iItem = nItem;
  item.iSubItem = nSubItem;
  item.pszText = const_cast<LPWSTR>(lpszItem);
  item.state = nState;
  item.stateMask = nStateMask;
  item.iImage = nImage;
  item.lParam = lParam;
  return SetItem(&item);
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
  // The control answers the characters it copied; a full buffer may mean
  // more are there, so the buffer grows until the text fits.
  for (int size = 256;; size *= 2) {
    std::vector<WCHAR> buffer(static_cast<size_t>(size), 0);
    const int n = GetItemText(nItem, nSubItem, buffer.data(), size);
    // A text of 300 characters gives 255 in the first pass, which is not below 255, so 512 is
    // tried and 300 < 511 ends the loop. A text of exactly 255 costs a second pass too. Growth
    // stops at 1 << 20, where a longer text is returned cut.
    if (n < size - 1 || size >= (1 << 20)) return CString(buffer.data(), n);
  }
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPWSTR lpszText, int nLen) const {
  if (!lpszText || nLen <= 0) return 0;
  LVITEMW item{};
  // The row travels in wParam, so iItem is left unset; the message needs the column, the buffer
  // and its size.
  item.iSubItem = nSubItem;
  item.pszText = lpszText;
  item.cchTextMax = nLen;
  // Leaves an empty string in the buffer if the control writes nothing, as for a row that doesn't
  // exist.
  lpszText[0] = 0;
  return static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR lpszText) {
  LVITEMW item{};
  item.iSubItem = nSubItem;
  item.pszText = const_cast<LPWSTR>(lpszText);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  // 0 also stands for failure, so a caller that stores 0 can't tell it from a missing row.
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
  // LVIF_PARAM alone keeps the null text and the zeros from changing the rest of the row.
  return SetItem(nItem, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(dwData));
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
  LVITEMW item{};
  item.state = nState;
  // Only bits named in the mask change. LVIS_SELECTED in both arguments selects the row; state 0
  // with the same mask deselects it.
  item.stateMask = nMask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  const int first = GetNextItem(-1, LVNI_SELECTED);
  // Row 0 becomes position 1, and GetNextItem's -1 for "none" becomes 0, the null position.
  return reinterpret_cast<POSITION>(static_cast<INT_PTR>(first + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
  const int item = static_cast<int>(reinterpret_cast<INT_PTR>(pos)) - 1;
  // With rows 2 and 5 selected, pos runs 3, 6, null while 2 and 5 are returned. The following row
  // is looked up before this one is handed out, so deleting the returned row inside the loop
  // leaves pos one too high. pos must not be null on entry.
  pos = reinterpret_cast<POSITION>(static_cast<INT_PTR>(GetNextItem(item, LVNI_SELECTED) + 1));
  return item;
}

int CListCtrl::HitTest(CPoint pt, UINT* pFlags) const {
  LVHITTESTINFO info{};
  // The point is in the list's client coordinates; the answer is -1 when it is on no item.
  info.pt = pt;
  const int item = HitTest(&info);
  if (pFlags) *pFlags = info.flags;
  return item;
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT r, UINT nCode) const {
  if (!r) return FALSE;
  // LVM_GETITEMRECT reads the wanted part (an LVIR_ code) from left and then overwrites the whole
  // rectangle with its answer.
  r->left = static_cast<LONG>(nCode);
  return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(r)));
}

BOOL CListCtrl::GetSubItemRect(int nItem, int nSubItem, int nArea, CRect& r) const {
  // The message takes its input in the rectangle too: the column in top and the LVIR_ part in
  // left. Both are replaced by the result.
  r.top = nSubItem;
  r.left = nArea;
  return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&r)));
}

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
  return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
      SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                  reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
}

BOOL CListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  *pResult = TRUE;
  return TRUE;
}

// ---- CRichEditCtrl

LONG CRichEditCtrl::GetTextLengthEx(DWORD dwFlags) const {
  GETTEXTLENGTHEX g{dwFlags, 1200};
  return static_cast<LONG>(SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&g)));
}

void CRichEditCtrl::SetSel(LONG nStartChar, LONG nEndChar) {
  // The other overload takes a reference to a CHARRANGE, so the two positions need a named local.
  CHARRANGE cr{nStartChar, nEndChar};
  SetSel(cr);
}

void CRichEditCtrl::GetSel(LONG& nStartChar, LONG& nEndChar) const {
  CHARRANGE cr{};
  GetSel(cr);
  nStartChar = cr.cpMin;
  nEndChar = cr.cpMax;
}

CString CRichEditCtrl::GetTextRange(LONG nFirst, LONG nLast) const {
  if (nLast < 0) nLast = GetTextLength();
  // Runs after -1 has been replaced by the text length, so an empty control ends here as well. A
  // range from 5 to 8 goes on with a buffer of 4: three characters and the terminator.
  if (nFirst < 0 || nLast <= nFirst) return CString();
  std::vector<WCHAR> buffer(static_cast<size_t>(nLast - nFirst) + 1, 0);
  TEXTRANGEW tr{{nFirst, nLast}, buffer.data()};
  const auto n = static_cast<int>(SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)));
  // The count the control reports sets the string's length, because fewer characters than asked
  // for may exist.
  return CString(buffer.data(), n);
}

DWORD CRichEditCtrl::GetDefaultCharFormat(CHARFORMATW& cf) const {
  // The control reads cbSize to learn which structure it was given, so it must be set before the
  // message. The result is the mask of the attributes that were filled in.
  cf.cbSize = sizeof cf;
  return static_cast<DWORD>(SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf)));
}

BOOL CRichEditCtrl::SetDefaultCharFormat(CHARFORMATW& cf) {
  cf.cbSize = sizeof cf;
  return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf)));
}

DWORD CRichEditCtrl::GetSelectionCharFormat(CHARFORMATW& cf) const {
  cf.cbSize = sizeof cf;
  return static_cast<DWORD>(SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
}

BOOL CRichEditCtrl::SetSelectionCharFormat(CHARFORMATW& cf) {
  // Beyond the size, the caller has to fill dwMask: attributes not named there keep their present
  // value.
  cf.cbSize = sizeof cf;
  return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
}

BOOL CRichEditCtrl::SetSelectionCharFormat(CHARFORMAT2W& cf) {
  // The larger size is what tells the control that the CHARFORMAT2 fields are present.
  cf.cbSize = sizeof cf;
  return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
}

BOOL CRichEditCtrl::SetWordCharFormat(CHARFORMATW& cf) {
  cf.cbSize = sizeof cf;
  // SCF_WORD widens the change to the whole word at the selection; it is only valid together with
  // SCF_SELECTION.
  return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION | SCF_WORD, reinterpret_cast<LPARAM>(&cf)));
}

// ---- CIPAddressCtrl

int CIPAddressCtrl::GetAddress(BYTE& b0, BYTE& b1, BYTE& b2, BYTE& b3) const {
  DWORD a = 0;
  const int n = GetAddress(a);
  // The first field is the top byte: an address value of 0x01020304 gives 1, 2, 3, 4.
  b0 = static_cast<BYTE>(FIRST_IPADDRESS(a));
  b1 = static_cast<BYTE>(SECOND_IPADDRESS(a));
  b2 = static_cast<BYTE>(THIRD_IPADDRESS(a));
  b3 = static_cast<BYTE>(FOURTH_IPADDRESS(a));
  return n;
}

// ---- CDateTimeCtrl

BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* pMin, const SYSTEMTIME* pMax) {
  SYSTEMTIME both[2] = {};
  // The flags tell the control which array entries count; the zeroed entry of a null end is not
  // read as a time.
  DWORD flags = 0;
  if (pMin) {
    both[0] = *pMin;
    flags |= GDTR_MIN;
  }
  if (pMax) {
    both[1] = *pMax;
    flags |= GDTR_MAX;
  }
  return DateTime_SetRange(m_hWnd, flags, both);
}

DWORD CDateTimeCtrl::GetRange(SYSTEMTIME* pMin, SYSTEMTIME* pMax) const {
  SYSTEMTIME both[2] = {};
  const DWORD flags = DateTime_GetRange(m_hWnd, both);
  // An end without its flag in the result carries no date, so callers check the flags before they
  // use either time.
  if (pMin) *pMin = both[0];
  if (pMax) *pMax = both[1];
  return flags;
}
