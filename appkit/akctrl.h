// The control classes: thin wrappers over each control's window messages.
// The owner-drawn forms get their WM_DRAWITEM / WM_MEASUREITEM /
// WM_COMPAREITEM / WM_DELETEITEM back from the parent as the virtual
// DrawItem, MeasureItem, CompareItem and DeleteItem.
#pragma once

#include "akwnd.h"

// Creates a control of window class `cls`: every control's Create.
#define AK_CONTROL_CREATE(cls)                                                       \
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {         \
    return CWnd::Create(cls, nullptr, dwStyle, rect, pParentWnd, nID);               \
  }

// Shows text, a bitmap or an icon. The image messages pass handles, so the caller stays
// responsible for the images it sets.
class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  // Written out instead of using AK_CONTROL_CREATE because a static has initial text, where the
  // macro passes null.
  BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF) {
    return CWnd::Create(u"Static", lpszText, dwStyle, rect, pParentWnd, nID);
  }
  // Returns the bitmap shown before, or null, so that the caller can free it.
  HBITMAP SetBitmap(HBITMAP h) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(h)));
  }
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
  // Returns the previous icon. STM_SETICON takes the handle in wParam, while STM_SETIMAGE has the
  // image type there and the handle in lParam.
  HICON SetIcon(HICON h) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(h))); }
  HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
  // Draws nothing by default. OnChildNotify still reports the message as handled, so an
  // owner-drawn static must override this to be seen.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Covers push buttons, check boxes and radio buttons alike: they share the "Button" window class,
// and the low bits of dwStyle choose the kind.
class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  BOOL Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(u"Button", lpszCaption, dwStyle, rect, pParentWnd, nID);
  }
  // BST_UNCHECKED is 0, BST_CHECKED 1 and BST_INDETERMINATE 2, so a three-state box shouldn't be
  // read as a plain yes or no.
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
  // Bit flags that combine the check state with pressed and focus, so test them with a mask.
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  // Changes just the pressed look; Click is the one that acts as a user's press.
  void SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, bHighlight); }
  // The low word holds the button's own style bits, the high word the general window styles:
  // WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0x50000003, gives 3.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { SendMessage(BM_SETSTYLE, nStyle, bRedraw); }
  // Returns the previous bitmap, as CStatic::SetBitmap does.
  HBITMAP SetBitmap(HBITMAP h) {
    return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(h)));
  }
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP)); }
  // Buttons use one message for both kinds of image, told apart by wParam.
  HICON SetIcon(HICON h) { return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(h))); }
  // Simulates press and release, so the parent gets its BN_CLICKED notification before this
  // returns.
  void Click() { SendMessage(BM_CLICK); }
  // The owner-drawn button's picture (BS_OWNERDRAW).
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// An owner-drawn button of up to four bitmaps: up, down (pressed), focused
// and disabled; the up one stands in for any that is missing.
class CBitmapButton : public CButton {
  // DrawItem reads just the four bitmaps below, so the button must have the BS_OWNERDRAW style to
  // be asked to draw at all.
  DECLARE_DYNAMIC(CBitmapButton)
 public:
  // An id of 0 means no bitmap for that state.
  BOOL LoadBitmaps(UINT nIDUp, UINT nIDDown = 0, UINT nIDFocus = 0, UINT nIDDisabled = 0);
  BOOL LoadBitmaps(LPCWSTR up, LPCWSTR down = nullptr, LPCWSTR focus = nullptr, LPCWSTR disabled = nullptr);
  // Binds control nID of pParent and loads the bitmaps named after its
  // caption with "U", "D", "F" and "X" appended.
  BOOL AutoLoad(UINT nID, CWnd* pParent);
  // Makes the button the size of its up bitmap.
  void SizeToContent();
  // Reached through CButton::OnChildNotify, so this class needs no message handler of its own.
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  // A null m_hObject in any of the four marks a missing picture. Without this one, a state that
  // has no bitmap of its own draws nothing.
  CBitmap m_bitmap;
  CBitmap m_bitmapSel;
  CBitmap m_bitmapFocus;
  CBitmap m_bitmapDisabled;
};

// Positions are zero-based character indexes into the whole text, line breaks included. Line
// numbers are zero-based too and matter for multi-line edits.
class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  AK_CONTROL_CREATE(u"Edit")
  void SetSel(int nStart, int nEnd, BOOL bNoScroll = FALSE) {
    // 0 and -1 select the whole text; a start of -1 removes the selection. EM_SETSEL doesn't
    // scroll, so the second message brings the caret into view.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(nStart), nEnd);
    if (!bNoScroll) SendMessage(EM_SCROLLCARET);
  }
  void GetSel(int& nStart, int& nEnd) const;
  // Start in the low word, end in the high word. With 16 bits for each, long text needs the
  // two-argument form.
  DWORD GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL)); }
  // With no selection the text goes in at the caret. bCanUndo decides whether Undo can take it
  // back.
  void ReplaceSel(LPCWSTR text, BOOL bCanUndo = FALSE) { SendMessage(EM_REPLACESEL, bCanUndo, reinterpret_cast<LPARAM>(text)); }
  // Limits what the user can enter; text already there or set by the program isn't cut. 0 selects
  // the control's largest limit.
  void SetLimitText(UINT nMax) { SendMessage(EM_LIMITTEXT, nMax); }
  // Sends the same message as SetLimitText, so the later call of either wins.
  void LimitText(int nChars = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars)); }
  UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
  // The flag turns on when the user edits. Clear it with SetModify(FALSE) after saving or loading
  // to detect the next change.
  BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL bModified = TRUE) { SendMessage(EM_SETMODIFY, bModified); }
  BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly)); }
  // 0 turns masking off, so the real characters show.
  void SetPasswordChar(WCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
  WCHAR GetPasswordChar() const { return static_cast<WCHAR>(SendMessage(EM_GETPASSWORDCHAR)); }
  // An empty edit still counts as 1 line.
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  // Gives the index of a line's first character, or -1 if there is no such line. An nLine of -1
  // means the line with the caret.
  int LineIndex(int nLine = -1) const { return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(nLine))); }
  int LineLength(int nLine = -1) const { return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(nLine))); }
  // -1 asks for the line with the caret, or the one where the selection starts.
  int LineFromChar(int nIndex = -1) const { return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(nIndex))); }
  // The message takes columns in wParam and lines in lParam, the reverse of the parameter order
  // here. Both are relative, and negative values scroll back.
  void LineScroll(int nLines, int nChars = 0) { SendMessage(EM_LINESCROLL, static_cast<WPARAM>(nChars), nLines); }
  // On a single-line edit this is the first visible character instead.
  int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  // Sets the area where text is laid out, not the window's size. It works on multi-line edits, and
  // null restores the default.
  void SetRect(LPCRECT r) { SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(r)); }
  void GetRect(LPRECT r) const { SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(r)); }
  // Both flags are sent, so the two widths, in pixels, are replaced together; to change one, pass
  // the current value of the other.
  void SetMargins(UINT left, UINT right) { SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(left, right)); }
  // The reply packs x in the low word and y in the high word. The cast hands CPoint that packed
  // value to split.
  CPoint PosFromChar(UINT nChar) const { return CPoint(static_cast<LPARAM>(SendMessage(EM_POSFROMCHAR, nChar))); }
  int CharFromPos(CPoint pt) const { return static_cast<int>(SendMessage(EM_CHARFROMPOS, 0, MAKELPARAM(pt.x, pt.y))); }
  BOOL CanUndo() const { return static_cast<BOOL>(SendMessage(EM_CANUNDO)); }
  // An undo can itself be undone, so a second call brings the change back.
  BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
  // Deletes the selection without touching the clipboard, unlike Cut.
  void Clear() { SendMessage(WM_CLEAR); }
  void Copy() { SendMessage(WM_COPY); }
  void Cut() { SendMessage(WM_CUT); }
  void Paste() { SendMessage(WM_PASTE); }
};

// Items are addressed by zero-based index, and most failures come back as the negative LB_ERR. An
// index holds until an insertion, deletion or sorted add before it shifts the items.
class CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  AK_CONTROL_CREATE(u"ListBox")
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  // LB_ERR when nothing is selected. In a multiple-selection box this is the item with the focus,
  // so use GetSelItems there.
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  // For single-selection boxes. -1 clears the selection and returns LB_ERR even though it worked.
  // The parent gets no selection-change notification.
  int SetCurSel(int n) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(n))); }
  int GetSel(int n) const { return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(n))); }
  // For multiple-selection boxes. The index travels in lParam here, and -1 applies bSelect to
  // every item.
  int SetSel(int n, BOOL bSelect = TRUE) { return static_cast<int>(SendMessage(LB_SETSEL, bSelect, n)); }
  int GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
  // nMax is the room in items, counted in ints; the result is how many were filled in. GetSelCount
  // gives the size to allocate.
  int GetSelItems(int nMax, LPINT items) const {
    return static_cast<int>(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(nMax), reinterpret_cast<LPARAM>(items)));
  }
  // Returns where the string landed, which in a sorted box may be anywhere. Use that index for a
  // following SetItemData.
  int AddString(LPCWSTR s) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  // Puts the string exactly at n, even in a sorted box; -1 appends.
  int InsertString(int n, LPCWSTR s) {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(s)));
  }
  // Returns how many items remain. Later items move down by one, so delete several from the
  // highest index down.
  int DeleteString(UINT n) { return static_cast<int>(SendMessage(LB_DELETESTRING, n)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  // The buffer must hold GetTextLen(n) + 1 characters, since the message carries no size. The
  // CString form takes care of that.
  int GetText(int n, LPWSTR buffer) const {
    return static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buffer)));
  }
  void GetText(int n, CString& text) const;
  int GetTextLen(int n) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(n))); }
  // A stored value of -1 can't be told from LB_ERR.
  DWORD_PTR GetItemData(int n) const { return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(n))); }
  int SetItemData(int n, DWORD_PTR data) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(n), static_cast<LPARAM>(data)));
  }
  // Uses the same slot as GetItemData, so an item has one or the other. A bad index gives LB_ERR
  // cast to a pointer, not null.
  void* GetItemDataPtr(int n) const { return reinterpret_cast<void*>(GetItemData(n)); }
  // The box just stores the address; the object must outlive the item and be freed elsewhere, for
  // instance in DeleteItem.
  int SetItemDataPtr(int n, void* p) { return SetItemData(n, reinterpret_cast<DWORD_PTR>(p)); }
  int GetItemRect(int n, LPRECT r) const {
    return static_cast<int>(SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(r)));
  }
  int GetItemHeight(int n) const { return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(n))); }
  // n matters when items vary in height; with a fixed height, pass 0 to set it for the whole box.
  int SetItemHeight(int n, UINT h) { return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(n), h)); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
  int SetTopIndex(int n) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(n))); }
  // Matches items that begin with s, ignoring case. The search starts after item start and wraps
  // round, so -1 covers the list from the top.
  int FindString(int start, LPCWSTR s) const {
    return static_cast<int>(SendMessage(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  // Searches in the same order as FindString, but the whole item must match.
  int FindStringExact(int start, LPCWSTR s) const {
    return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  // Finds by prefix as FindString does, then selects the match; the selection stays as it was if
  // there is none.
  int SelectString(int start, LPCWSTR s) {
    return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  UINT ItemFromPoint(CPoint pt, BOOL& bOutside) const;
  // These four hooks run for owner-drawn boxes through OnChildNotify. The empty defaults leave
  // items undrawn and the measure structure as Windows filled it.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  // 0 calls any two items equal, so a sorted owner-drawn box without strings needs an override
  // that returns a negative, zero or positive order.
  virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
  virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Mirrors CListBox for the drop-down list, with CB_ERR as the failure value, and adds the
// drop-down and the edit field. The two share no base for this, so a change to the item methods of
// one usually belongs in the other.
class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  AK_CONTROL_CREATE(u"ComboBox")
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  // -1 clears the selection and the edit field. The parent isn't sent CBN_SELCHANGE, so the caller
  // must do any follow-up itself.
  int SetCurSel(int n) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(n))); }
  int AddString(LPCWSTR s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  int InsertString(int n, LPCWSTR s) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(s)));
  }
  int DeleteString(UINT n) { return static_cast<int>(SendMessage(CB_DELETESTRING, n)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  // The buffer needs GetLBTextLen(n) + 1 characters.
  int GetLBText(int n, LPWSTR buffer) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buffer)));
  }
  void GetLBText(int n, CString& text) const;
  int GetLBTextLen(int n) const { return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(n))); }
  DWORD_PTR GetItemData(int n) const { return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(n))); }
  // Attach the data with the index AddString returned, since sorting can put the item anywhere.
  int SetItemData(int n, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(n), static_cast<LPARAM>(data)));
  }
  void* GetItemDataPtr(int n) const { return reinterpret_cast<void*>(GetItemData(n)); }
  int SetItemDataPtr(int n, void* p) { return SetItemData(n, reinterpret_cast<DWORD_PTR>(p)); }
  int GetItemHeight(int n) const { return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(n))); }
  // An n of -1 sets the height of the selection field instead of the list items.
  int SetItemHeight(int n, UINT h) { return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(n), h)); }
  int FindString(int start, LPCWSTR s) const {
    return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  int FindStringExact(int start, LPCWSTR s) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  int SelectString(int start, LPCWSTR s) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  void ShowDropDown(BOOL bShow = TRUE) { SendMessage(CB_SHOWDROPDOWN, bShow); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
  // The rectangle is in screen coordinates and describes the dropped-down state, even while the
  // list is closed.
  void GetDroppedControlRect(LPRECT r) const { SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(r)); }
  // Sets a minimum: the list isn't made narrower than the box itself. Returns the new width.
  int SetDroppedWidth(UINT w) { return static_cast<int>(SendMessage(CB_SETDROPPEDWIDTH, w)); }
  int GetDroppedWidth() const { return static_cast<int>(SendMessage(CB_GETDROPPEDWIDTH)); }
  BOOL LimitText(int n) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(n))); }
  // Both ends share one lParam, 16 bits each. An end of -1 selects to the end of the text, and a
  // start of -1 removes the selection.
  BOOL SetEditSel(int start, int end) { return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end))); }
  // Calls the API directly, so the caller must set info->cbSize first.
  BOOL GetComboBoxInfo(PCOMBOBOXINFO info) const { return ::GetComboBoxInfo(m_hWnd, info); }
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
  virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// SB_CTL in these calls means m_hWnd is itself the scroll bar, rather than a window with bars
// along its edges. The methods change the bar alone; scrolling the content is the owner's task.
class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
 public:
  AK_CONTROL_CREATE(u"ScrollBar")
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  // Returns the previous position. Values outside the range are brought to its nearest end.
  int SetScrollPos(int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw); }
  void GetScrollRange(LPINT lpMin, LPINT lpMax) const { ::GetScrollRange(m_hWnd, SB_CTL, lpMin, lpMax); }
  void SetScrollRange(int nMin, int nMax, BOOL bRedraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, nMin, nMax, bRedraw); }
  BOOL SetScrollInfo(LPSCROLLINFO info, BOOL bRedraw = TRUE) { return ::SetScrollInfo(m_hWnd, SB_CTL, info, bRedraw) != 0; }
  // Fills in cbSize and fMask, so the caller can pass a fresh structure. Just the fields named in
  // nMask come back; SetScrollInfo, by contrast, expects the caller to set both.
  BOOL GetScrollInfo(LPSCROLLINFO info, UINT nMask = SIF_ALL) {
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = nMask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, info);
  }
  int GetScrollLimit();
  void ShowScrollBar(BOOL bShow = TRUE) { ::ShowScrollBar(m_hWnd, SB_CTL, bShow); }
  // The flags say which arrows to disable, so the default leaves both working.
  BOOL EnableScrollBar(UINT nArrowFlags = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, SB_CTL, nArrowFlags); }
};

// Position, range and step are kept by the control, and the setters return the previous value
// where they return one.
class CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)
 public:
  AK_CONTROL_CREATE(PROGRESS_CLASSW)
  void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
  // Takes full int limits, where SetRange packs two 16-bit values into one lParam. Use it for
  // ranges beyond a short, such as byte counts.
  void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
  void GetRange(int& nLower, int& nUpper) const;
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
  // Moves by nPos from the current position and returns the position before the move.
  int OffsetPos(int nPos) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos))); }
  int SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
  // Advances by the SetStep amount. Passing the maximum starts the bar over from the beginning.
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
  // Returns the previous color. CLR_DEFAULT restores the default one.
  COLORREF SetBarColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(c))); }
  COLORREF SetBkColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
  // Needs the PBS_MARQUEE style. nInterval is the time between animation steps in milliseconds.
  BOOL SetMarquee(BOOL bOn, UINT nInterval) { return static_cast<BOOL>(SendMessage(PBM_SETMARQUEE, bOn, nInterval)); }
};

// Draws and tracks the tabs alone: the pages are separate windows that the owner shows, hides and
// places, using AdjustRect for the area.
class CTabCtrl : public CWnd {
  DECLARE_DYNAMIC(CTabCtrl)
 public:
  AK_CONTROL_CREATE(WC_TABCONTROLW)
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  LONG InsertItem(int nItem, LPCWSTR lpszItem);
  // Returns the new tab's index or -1. An nItem at or past the count appends.
  LONG InsertItem(int nItem, TCITEMW* pItem) {
    return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pItem)));
  }
  // Set pItem->mask first to choose what comes back. For text, also supply a buffer in pszText and
  // its size in cchTextMax.
  BOOL GetItem(int nItem, TCITEMW* pItem) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pItem)));
  }
  BOOL SetItem(int nItem, TCITEMW* pItem) {
    return static_cast<BOOL>(SendMessage(TCM_SETITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pItem)));
  }
  BOOL DeleteItem(int nItem) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(nItem))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  // Returns the previously selected index, or -1. TCN_SELCHANGE isn't sent for this call, so the
  // caller must switch the page itself.
  int SetCurSel(int nItem) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(nItem))); }
  BOOL GetItemRect(int nItem, LPRECT r) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(r)));
  }
  // With bLarger FALSE, r goes in as the whole control and comes out as the page area below the
  // tabs. TRUE does the reverse, giving the control size a page needs.
  void AdjustRect(BOOL bLarger, LPRECT r) { SendMessage(TCM_ADJUSTRECT, bLarger, reinterpret_cast<LPARAM>(r)); }
  // The caller sets info->pt in client coordinates. The result is a tab index or -1, and
  // info->flags is filled in as well.
  int HitTest(TCHITTESTINFO* info) const { return static_cast<int>(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Items are known by HTREEITEM handles, which stay valid until the item is deleted. The short
// InsertItem fills in for the long one, which builds the structure the first form sends; null
// means failure.
class CTreeCtrl : public CWnd {
  DECLARE_DYNAMIC(CTreeCtrl)
 public:
  AK_CONTROL_CREATE(WC_TREEVIEWW)
  HTREEITEM InsertItem(LPTVINSERTSTRUCTW lpInsert) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(lpInsert)));
  }
  // By default the item becomes the last one at top level. Pass TVI_SORT as hInsertAfter to place
  // it alphabetically among its siblings.
  HTREEITEM InsertItem(LPCWSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
  HTREEITEM InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                       LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
  // Takes the item's whole subtree with it, so handles to its descendants become stale too.
  BOOL DeleteItem(HTREEITEM h) { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(h))); }
  // TVI_ROOT isn't a real item; passing it to the delete message empties the tree.
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  BOOL Expand(HTREEITEM h, UINT nCode) { return static_cast<BOOL>(SendMessage(TVM_EXPAND, nCode, reinterpret_cast<LPARAM>(h))); }
  // The walking methods below all go through here. Null means no such item, so a loop over
  // siblings ends on it.
  HTREEITEM GetNextItem(HTREEITEM h, UINT nCode) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, nCode, reinterpret_cast<LPARAM>(h)));
  }
  // The first top-level item; reach the others with GetNextSiblingItem.
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM h) const { return GetNextItem(h, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM h) const { return GetNextItem(h, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM h) const { return GetNextItem(h, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM h) const { return GetNextItem(h, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  // Looks for an actual child, so an item that shows an expand button before its children are
  // added gives FALSE.
  BOOL ItemHasChildren(HTREEITEM h) const { return GetChildItem(h) != nullptr; }
  // Null clears the selection. Unlike a tab's SetCurSel, this sends the parent the usual
  // selection-change notifications.
  BOOL SelectItem(HTREEITEM h) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(h))); }
  // Expands collapsed parents and scrolls as needed to show the item.
  BOOL EnsureVisible(HTREEITEM h) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(h))); }
  // pItem->mask picks the fields and hItem the item, so both must be set first, as the item
  // helpers in the .cpp do.
  BOOL GetItem(TVITEMW* pItem) const { return static_cast<BOOL>(SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem))); }
  BOOL SetItem(TVITEMW* pItem) { return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem))); }
  CString GetItemText(HTREEITEM h) const;
  BOOL SetItemText(HTREEITEM h, LPCWSTR text);
  DWORD_PTR GetItemData(HTREEITEM h) const;
  BOOL SetItemData(HTREEITEM h, DWORD_PTR data);
  // Pass the bits of interest in nStateMask, for example TVIS_EXPANDED to see whether an item is
  // open.
  UINT GetItemState(HTREEITEM h, UINT nStateMask) const {
    return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(h), nStateMask));
  }
  BOOL SetItemState(HTREEITEM h, UINT nState, UINT nStateMask);
  // FALSE when the item isn't visible, for example under a collapsed parent; r then holds no
  // rectangle. bTextOnly limits the result to the label instead of the whole line.
  BOOL GetItemRect(HTREEITEM h, LPRECT r, BOOL bTextOnly) const;
  UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
  HTREEITEM HitTest(CPoint pt, UINT* pFlags = nullptr) const;
  // Returns the previous color; passing -1 goes back to the system color.
  COLORREF SetBkColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
  COLORREF SetTextColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c))); }
};
