// The common controls' classes: image lists, the list view and its header,
// the rich edit, the IP address control and the date-time picker. Thin
// wrappers over their messages, as the other control classes are.
#pragma once

#include "akcoll.h"
#include "akctrl.h"
#include "win/commctrl.h"
#include "win/pickers.h"
#include "win/richedit.h"

// An image list; the object owns the list it created or was given by
// Attach, and destroys it with itself (Detach hands it back first).
class CImageList : public CObject {
  DECLARE_DYNAMIC(CImageList)
 public:
  CImageList() = default;
  // Two objects holding one handle would both destroy it, so copying is ruled out; a list changes
  // owner through Detach and Attach.
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  ~CImageList() override { DeleteImageList(); }

  // A temporary object for a list the thread does not own (gone at idle).
  static CImageList* FromHandle(HIMAGELIST h);

  // cx and cy are the size of one image, nInitial the number of images to make room for and nGrow
  // how many to add when that room runs out. The object must hold no list yet.
  BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
  // A strip of images cx wide from bitmap resource nBitmapID; crMask is the
  // transparent colour (CLR_NONE: none).
  BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask);
  // On TRUE the object owns h and will destroy it. On FALSE ownership stays with the caller.
  BOOL Attach(HIMAGELIST h);
  // The caller becomes responsible for ImageList_Destroy, and the object is empty and can be
  // filled again.
  HIMAGELIST Detach();
  // FALSE on an empty object, which is harmless: the destructor relies on that.
  BOOL DeleteImageList();
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  // Lets the object be passed straight to ImageList_ functions. The handle stays owned by the
  // object, so the receiver must not destroy it.
  operator HIMAGELIST() const { return m_hImageList; }  // NOLINT

  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  // Images gained by raising the count have undefined content until Replace fills them.
  BOOL SetImageCount(UINT n) { return ImageList_SetImageCount(m_hImageList, n); }
  int Add(CBitmap* pbmImage, CBitmap* pbmMask);
  int Add(CBitmap* pbmImage, COLORREF crMask);
  // Index -1 makes ImageList_ReplaceIcon append, and the new index is returned. The icon is copied
  // into the list, so the caller still has to destroy hIcon.
  int Add(HICON hIcon) { return ImageList_ReplaceIcon(m_hImageList, -1, hIcon); }
  BOOL Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask);
  int Replace(int nImage, HICON hIcon) { return ImageList_ReplaceIcon(m_hImageList, nImage, hIcon); }
  // Images after the removed one move down by one, so indices stored in list items go stale. -1
  // removes them all.
  BOOL Remove(int nImage) { return ImageList_Remove(m_hImageList, nImage); }
  BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle);
  // Makes a new icon that the caller must free with DestroyIcon.
  HICON ExtractIcon(int nImage) { return ImageList_GetIcon(m_hImageList, nImage, ILD_NORMAL); }
  // With CLR_NONE images are drawn transparently through their mask. Answers the previous colour.
  COLORREF SetBkColor(COLORREF cr) { return ImageList_SetBkColor(m_hImageList, cr); }
  COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
  BOOL GetIconSize(int* cx, int* cy) const { return ImageList_GetIconSize(m_hImageList, cx, cy); }

  // Null means the object is empty. In a temporary made by FromHandle the handle is borrowed and
  // is cleared before the object is deleted.
  HIMAGELIST m_hImageList = nullptr;
};

// A header bar, either alone or as the top of a report-view list, where CListCtrl::GetHeaderCtrl
// delivers it. Calls go directly to the window and no item data is kept here.
class CHeaderCtrl : public CWnd {
  DECLARE_DYNAMIC(CHeaderCtrl)
 public:
  AK_CONTROL_CREATE(WC_HEADERW)
  int GetItemCount() const { return Header_GetItemCount(m_hWnd); }
  // Answers the new item's index, or -1 on failure. phdi->mask has to name the fields that are
  // filled in.
  int InsertItem(int nPos, HDITEMW* phdi) { return Header_InsertItem(m_hWnd, nPos, phdi); }
  BOOL DeleteItem(int nPos) { return Header_DeleteItem(m_hWnd, nPos); }
  // The caller sets phdi->mask to the wanted fields first, and for text also supplies a buffer and
  // its size.
  BOOL GetItem(int nPos, HDITEMW* phdi) const { return Header_GetItem(m_hWnd, nPos, phdi); }
  BOOL SetItem(int nPos, HDITEMW* phdi) { return Header_SetItem(m_hWnd, nPos, phdi); }
  BOOL GetItemRect(int nIndex, LPRECT r) const { return Header_GetItemRect(m_hWnd, nIndex, r); }
  // Moves nothing: it fills the WINDOWPOS that pLayout points to with the place the header should
  // take inside the given rectangle, and the caller then applies it.
  BOOL Layout(HDLAYOUT* pLayout) { return Header_Layout(m_hWnd, pLayout); }
  int HitTest(HDHITTESTINFO* pInfo) const {
    return static_cast<int>(SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(pInfo)));
  }
  // Turns a place on screen into an item index; the two differ once columns are dragged. If items
  // 0, 1, 2 are shown as 2, 0, 1, order 0 gives index 2.
  int OrderToIndex(int nOrder) const { return static_cast<int>(SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(nOrder))); }
  CImageList* SetImageList(CImageList* pImageList);
  CImageList* GetImageList() const {
    // The wrapper is temporary and goes at idle, so it must not be stored; fetch it again when
    // needed.
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(HDM_GETIMAGELIST)));
  }
  // Called from OnChildNotify for WM_DRAWITEM. An owner-drawn item stays undrawn unless a derived
  // class overrides this.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// A list view, where rows and columns are addressed by index from 0 and column 0 is the item
// itself. Objects answered by its getters may be temporary wrappers, so they are for immediate use
// and not for storing.
class CListCtrl : public CWnd {
  DECLARE_DYNAMIC(CListCtrl)
 public:
  AK_CONTROL_CREATE(WC_LISTVIEWW)

  // ---- Columns
  int InsertColumn(int nCol, const LVCOLUMNW* pColumn) {
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
  }
  int InsertColumn(int nCol, LPCWSTR lpszHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1);
  BOOL DeleteColumn(int nCol) { return ListView_DeleteColumn(m_hWnd, nCol); }
  // The caller fills pColumn->mask beforehand; for the heading it also sets pszText and
  // cchTextMax.
  BOOL GetColumn(int nCol, LVCOLUMNW* pColumn) const {
    return static_cast<BOOL>(SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
  }
  BOOL SetColumn(int nCol, const LVCOLUMNW* pColumn) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
  }
  int GetColumnWidth(int nCol) const { return ListView_GetColumnWidth(m_hWnd, nCol); }
  // In report view cx may also be LVSCW_AUTOSIZE, which fits the widest item, or
  // LVSCW_AUTOSIZE_USEHEADER, which fits the heading too.
  BOOL SetColumnWidth(int nCol, int cx) { return ListView_SetColumnWidth(m_hWnd, nCol, cx); }
  // Null when the list has no header window. The result is the program's own bound object if there
  // is one, otherwise a temporary.
  CHeaderCtrl* GetHeaderCtrl() const;

  // ---- Items
  int GetItemCount() const { return ListView_GetItemCount(m_hWnd); }
  // Use the returned index for later calls: in a list with a sorting style the row may land
  // somewhere other than the iItem asked for. -1 means failure.
  int InsertItem(const LVITEMW* pItem) {
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
  }
  int InsertItem(int nItem, LPCWSTR lpszItem);
  int InsertItem(int nItem, LPCWSTR lpszItem, int nImage);
  int InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, UINT nState, UINT nStateMask, int nImage, LPARAM lParam);
  BOOL DeleteItem(int nItem) { return ListView_DeleteItem(m_hWnd, nItem); }
  BOOL DeleteAllItems() { return ListView_DeleteAllItems(m_hWnd); }
  // pItem must name the row, the column and, in mask, the fields wanted; LVIS_ bits are answered
  // only where stateMask asks for them.
  BOOL GetItem(LVITEMW* pItem) const { return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem))); }
  BOOL SetItem(const LVITEMW* pItem) { return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem))); }
  BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCWSTR lpszItem, int nImage, UINT nState, UINT nStateMask,
               LPARAM lParam);
  // The whole text of a cell, however LONG.
  CString GetItemText(int nItem, int nSubItem) const;
  // Copies at most nLen - 1 characters plus the terminator and answers the number copied; a null
  // buffer or a length below 1 gives 0.
  int GetItemText(int nItem, int nSubItem, LPWSTR lpszText, int nLen) const;
  BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText);
  DWORD_PTR GetItemData(int nItem) const;
  BOOL SetItemData(int nItem, DWORD_PTR dwData);
  UINT GetItemState(int nItem, UINT nMask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), static_cast<LPARAM>(nMask)));
  }
  // nItem -1 applies the change to all the rows at once.
  BOOL SetItemState(int nItem, UINT nState, UINT nMask);
  // The check box of a list with LVS_EX_CHECKBOXES: state image 2 is checked, 1 not.
  BOOL GetCheck(int nItem) const { return ((GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
  // The state image number sits in the bits from 12 up, so checked writes 0x2000 and unchecked
  // 0x1000, while the mask leaves selection and focus alone. GetCheck undoes this: 0x2000 >> 12 is
  // 2, less 1 is 1, hence TRUE. A row without a state image wraps around below zero and reads as
  // not checked.
  BOOL SetCheck(int nItem, BOOL bCheck = TRUE) {
    return SetItemState(nItem, static_cast<UINT>((bCheck ? 2 : 1) << 12), LVIS_STATEIMAGEMASK);
  }
  // The search begins after nItem, which is itself left out, so -1 starts at the first row; -1 is
  // also the answer when nothing matches.
  int GetNextItem(int nItem, int nFlags) const { return ListView_GetNextItem(m_hWnd, nItem, nFlags); }
  UINT GetSelectedCount() const { return ListView_GetSelectedCount(m_hWnd); }
  int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
  // Answers the previous mark, or -1 if there was none. Moving the mark does not select the row.
  int SetSelectionMark(int nIndex) { return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, nIndex)); }
  // The selected rows in order: a position is the row's index + 1, 0 the end.
  POSITION GetFirstSelectedItemPosition() const;
  // Returns the row pos stands for and moves pos on. Loop while pos is not null, starting from
  // GetFirstSelectedItemPosition.
  int GetNextSelectedItem(POSITION& pos) const;
  // The row nStart is itself left out of the search, so passing the last hit finds the next one.
  int FindItem(LVFINDINFOW* pFindInfo, int nStart = -1) const { return ListView_FindItem(m_hWnd, nStart, pFindInfo); }
  int HitTest(LVHITTESTINFO* pInfo) const { return ListView_HitTest(m_hWnd, pInfo); }
  int HitTest(CPoint pt, UINT* pFlags = nullptr) const;
  // Sets iSubItem in pInfo besides the row, so it can tell which column was hit. The caller fills
  // in pt first.
  int SubItemHitTest(LVHITTESTINFO* pInfo) {
    return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(pInfo)));
  }
  // The compare function receives the lParam values of two rows, so rows need useful item data
  // before the sort (InsertItem or SetItemData).
  BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) { return ListView_SortItems(m_hWnd, pfnCompare, dwData); }
  // Here the compare function receives the two rows' current indices, so it can read their texts
  // and needs no item data.
  BOOL SortItemsEx(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) { return ListView_SortItemsEx(m_hWnd, pfnCompare, dwData); }

  // ---- Geometry and view
  BOOL GetItemRect(int nItem, LPRECT r, UINT nCode) const;
  BOOL GetSubItemRect(int nItem, int nSubItem, int nArea, CRect& r) const;
  // With bPartialOK TRUE a row that is already partly in view is not scrolled any further.
  BOOL EnsureVisible(int nItem, BOOL bPartialOK) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
  }
  BOOL Scroll(CSize size) { return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy)); }
  // Only marks the rows for repainting; they are drawn with the next WM_PAINT, or at once after
  // UpdateWindow.
  BOOL RedrawItems(int nFirst, int nLast) {
    return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(nFirst), nLast));
  }
  BOOL Update(int nItem) { return static_cast<BOOL>(SendMessage(LVM_UPDATE, static_cast<WPARAM>(nItem))); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
  int GetStringWidth(LPCWSTR text) const {
    return static_cast<int>(SendMessage(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
  }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  // The zero wParam means no mask, so this replaces the whole set of extended styles. To add one,
  // combine it with GetExtendedStyle() first. Answers the previous set.
  DWORD SetExtendedStyle(DWORD dwNewStyle) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
  }
  DWORD GetView() const { return static_cast<DWORD>(SendMessage(LVM_GETVIEW)); }
  // The control answers 1 for success and -1 for failure, so the result must not be tested as a
  // BOOL.
  int SetView(DWORD iView) { return static_cast<int>(SendMessage(LVM_SETVIEW, iView)); }
  // Answers the previous list. Without LVS_SHAREIMAGELISTS the list view destroys its image lists
  // together with itself, so a list that a CImageList still owns calls for that style.
  CImageList* SetImageList(CImageList* pImageList, int nImageListType);
  CImageList* GetImageList(int nImageListType) const {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(nImageListType))));
  }
  COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
  BOOL SetBkColor(COLORREF cr) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(cr))); }
  COLORREF GetTextColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }
  BOOL SetTextColor(COLORREF cr) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(cr))); }
  COLORREF GetTextBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTBKCOLOR)); }
  // CLR_NONE lets the list's background show behind the text.
  BOOL SetTextBkColor(COLORREF cr) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(cr))); }

  // The owner-drawn report view's rows (LVS_OWNERDRAWFIXED).
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// A rich edit, addressed by character positions from 0. The char format calls write cbSize into
// the caller's structure themselves, so callers fill in only dwMask and the attributes it names.
class CRichEditCtrl : public CWnd {
  DECLARE_DYNAMIC(CRichEditCtrl)
 public:
  // The window class exists only once the rich edit library is loaded, which has to happen before
  // a control is created.
  AK_CONTROL_CREATE(RICHEDIT_CLASSW)
  LONG GetTextLength() const { return static_cast<LONG>(SendMessage(WM_GETTEXTLENGTH)); }
  LONG GetTextLengthEx(DWORD dwFlags) const;
  // 0 and -1 select the whole text; two equal positions place the caret without selecting.
  void SetSel(LONG nStartChar, LONG nEndChar);
  void SetSel(CHARRANGE& cr) { SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr)); }
  void GetSel(LONG& nStartChar, LONG& nEndChar) const;
  void GetSel(CHARRANGE& cr) const { SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr)); }
  // Replaces the selection, or inserts at the caret when it is empty. By default the user can't
  // undo the change.
  void ReplaceSel(LPCWSTR text, BOOL bCanUndo = FALSE) {
    SendMessage(EM_REPLACESEL, bCanUndo, reinterpret_cast<LPARAM>(text));
  }
  // The characters from nFirst up to nLast (-1: the end).
  CString GetTextRange(LONG nFirst, LONG nLast) const;
  // 0 stands for the control's default limit of 64K characters, not for "unlimited".
  void LimitText(LONG nChars = 0) { SendMessage(EM_EXLIMITTEXT, 0, nChars); }
  BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly)); }
  void HideSelection(BOOL bHide, BOOL bPerm) { SendMessage(EM_HIDESELECTION, bHide, bPerm); }
  DWORD GetEventMask() const { return static_cast<DWORD>(SendMessage(EM_GETEVENTMASK)); }
  // Replaces the whole mask and answers the old one. Notifications such as EN_CHANGE and
  // EN_SELCHANGE reach the parent only when their ENM_ bit is set.
  DWORD SetEventMask(DWORD dwEventMask) { return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(dwEventMask))); }
  // The colour behind the text; bSysColor takes the window colour instead.
  COLORREF SetBackgroundColor(BOOL bSysColor, COLORREF cr) {
    return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, bSysColor, static_cast<LPARAM>(cr)));
  }
  DWORD GetDefaultCharFormat(CHARFORMATW& cf) const;
  BOOL SetDefaultCharFormat(CHARFORMATW& cf);
  // Where the selection mixes several values of an attribute, its bit is missing from the returned
  // mask and the field in cf means nothing.
  DWORD GetSelectionCharFormat(CHARFORMATW& cf) const;
  BOOL SetSelectionCharFormat(CHARFORMATW& cf);
  BOOL SetSelectionCharFormat(CHARFORMAT2W& cf);
  BOOL SetWordCharFormat(CHARFORMATW& cf);
  // Runs es.pfnCallback repeatedly before it returns, so es and what its cookie refers to need to
  // live only for the call. Check es.dwError afterwards: the result is just the number of
  // characters read.
  LONG StreamIn(int nFormat, EDITSTREAM& es) {
    return static_cast<LONG>(SendMessage(EM_STREAMIN, static_cast<WPARAM>(nFormat), reinterpret_cast<LPARAM>(&es)));
  }
  LONG StreamOut(int nFormat, EDITSTREAM& es) {
    return static_cast<LONG>(SendMessage(EM_STREAMOUT, static_cast<WPARAM>(nFormat), reinterpret_cast<LPARAM>(&es)));
  }
  // EM_AUTOURLDETECT answers 0 for success, hence the negation. Clicks on the links found are
  // reported only if ENM_LINK is in the event mask.
  BOOL SetAutoURLDetect(BOOL bEnable = TRUE) { return !SendMessage(EM_AUTOURLDETECT, bEnable); }
  // A null rectangle restores the default formatting area.
  void SetRect(LPCRECT r) { SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(r)); }
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
};

class CIPAddressCtrl : public CWnd {
  DECLARE_DYNAMIC(CIPAddressCtrl)
 public:
  AK_CONTROL_CREATE(WC_IPADDRESSW)
  BOOL IsBlank() const { return static_cast<BOOL>(SendMessage(IPM_ISBLANK)); }
  void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
  // The first field is the most significant byte.
  void SetAddress(DWORD dwAddress) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(dwAddress)); }
  // The fields 1, 2, 3, 4 are packed as 0x01020304.
  void SetAddress(BYTE b0, BYTE b1, BYTE b2, BYTE b3) { SetAddress(static_cast<DWORD>(MAKEIPADDRESS(b0, b1, b2, b3))); }
  // The number of fields that are not blank.
  int GetAddress(DWORD& dwAddress) const {
    return static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&dwAddress)));
  }
  // A blank field reads as 0, so only the returned count shows that something was left out.
  int GetAddress(BYTE& b0, BYTE& b1, BYTE& b2, BYTE& b3) const;
  void SetFieldFocus(WORD nField) { SendMessage(IPM_SETFOCUS, nField); }
  // Fields count from 0. The limits share one word, the lower in the low byte: 1 to 10 is sent as
  // 0x0A01.
  void SetFieldRange(int nField, BYTE nLower, BYTE nUpper) {
    SendMessage(IPM_SETRANGE, static_cast<WPARAM>(nField), MAKEIPRANGE(nLower, nUpper));
  }
};

// A date-time picker. Times cross as SYSTEMTIME, and flags rather than special dates say whether a
// time or a limit is present.
class CDateTimeCtrl : public CWnd {
  DECLARE_DYNAMIC(CDateTimeCtrl)
 public:
  AK_CONTROL_CREATE(DATETIMEPICK_CLASSW)
  // GDT_VALID with the time, GDT_NONE when a DTS_SHOWNONE picker holds none.
  DWORD GetTime(SYSTEMTIME* pTime) const { return DateTime_GetSystemtime(m_hWnd, pTime); }
  // A null time clears a DTS_SHOWNONE picker.
  BOOL SetTime(const SYSTEMTIME* pTime) {
    // The const_cast only satisfies the macro's parameter type; the control reads the time and
    // doesn't write it.
    return DateTime_SetSystemtime(m_hWnd, pTime ? GDT_VALID : GDT_NONE, const_cast<SYSTEMTIME*>(pTime));
  }
  // A null format goes back to the control's default for its style.
  BOOL SetFormat(LPCWSTR pstrFormat) { return DateTime_SetFormat(m_hWnd, pstrFormat); }
  // Either end may be null: no limit on that side.
  BOOL SetRange(const SYSTEMTIME* pMin, const SYSTEMTIME* pMax);
  // GDTR_MIN and GDTR_MAX for the ends that are set.
  DWORD GetRange(SYSTEMTIME* pMin, SYSTEMTIME* pMax) const;
};
