// The common controls: the up-down control ("msctls_updown32") next to an
// edit, the tab control ("SysTabControl32") and the property sheets on it
// (win/prsht.h). They are registered by InitCommonControls[Ex]; a property
// sheet registers what it stands on itself.
#pragma once

#include "win/listview.h"
#include "win/pickers.h"
#include "win/prsht.h"
#include "win/nmhdr.h"
#include "win/user.h"

// Gives a program the vocabulary for driving the up-down, tab, tree view, progress bar, trackbar
// and tooltip controls. The program registers the classes, creates a window from a class name and
// style bits, and then works it by sending numbered messages, directly or through the
// SendMessageAs macros. Records such as TCITEMW and TVITEMW travel by pointer in lParam. The
// controls report back with notification codes and records that begin with an NMHDR. Numbers,
// field order and record sizes are a binary contract between the two sides, and static_asserts pin
// the size of several records.
#define UPDOWN_CLASSW u"msctls_updown32"


// Notifications every common control may send.
#define NM_FIRST (0U - 0U)
// Codes count down from zero in unsigned arithmetic, so this one is 0xFFFFFFFF and NM_CLICK is
// 0xFFFFFFFE. Each control family starts at its own base below these (tree view 400, tooltips 520,
// tab 550, up-down 721), which lets one WM_NOTIFY handler switch on the code without clashes.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_HOVER (NM_FIRST - 13)

// Style bits, combined with OR into the window style at creation. UDS_NOTHOUSANDS matters only
// together with UDS_SETBUDDYINT, since it shapes the number written into the buddy's text.
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080

// The plain range message packs both limits into lParam as 16-bit halves, upper limit in the low
// word and lower limit in the high word. Limits beyond 16 bits need UDM_SETRANGE32, which passes
// the lower in wParam and the upper in lParam.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)

#define UDN_FIRST (0U - 721U)
// Works out to 0U - 722U. It is sent before the position changes, so the parent can still alter or
// refuse the step.
#define UDN_DELTAPOS (UDN_FIRST - 1)

// Arrives through lParam of WM_NOTIFY. The NMHDR comes first, so a handler reads hdr.code and only
// then casts the pointer to this type. iPos is the position before the step and iDelta the
// proposed change; the parent may overwrite iDelta.
typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

// ---- Tab control
#define WC_TABCONTROLW u"SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLW

// Some names share a bit because their meaning depends on another style: 0x0002 is TCS_BOTTOM for
// horizontal tabs and TCS_RIGHT with TCS_VERTICAL. TCS_TABS, TCS_SINGLELINE and TCS_RIGHTJUSTIFY
// are zero, so they cannot be tested with a bitwise AND; test that the opposing bit is absent.
#define TCS_SCROLLOPPOSITE 0x0001
#define TCS_BOTTOM 0x0002
#define TCS_RIGHT 0x0002
#define TCS_MULTISELECT 0x0004
#define TCS_FLATBUTTONS 0x0008
#define TCS_FORCEICONLEFT 0x0010
#define TCS_FORCELABELLEFT 0x0020
#define TCS_HOTTRACK 0x0040
#define TCS_VERTICAL 0x0080
#define TCS_TABS 0x0000
#define TCS_BUTTONS 0x0100
#define TCS_SINGLELINE 0x0000
#define TCS_MULTILINE 0x0200
#define TCS_RIGHTJUSTIFY 0x0000
#define TCS_FIXEDWIDTH 0x0400
#define TCS_RAGGEDRIGHT 0x0800
#define TCS_FOCUSONBUTTONDOWN 0x1000
#define TCS_OWNERDRAWFIXED 0x2000
#define TCS_TOOLTIPS 0x4000
#define TCS_FOCUSNEVER 0x8000

// Tab messages are offsets from 0x1300, for example TCM_INSERTITEMW = 0x1300 + 62 = 0x133E. The
// tree view's start at 0x1100, so the two sets do not overlap.
#define TCM_FIRST 0x1300
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_SETITEMEXTRA (TCM_FIRST + 14)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_SETPADDING (TCM_FIRST + 43)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_SETMINTABWIDTH (TCM_FIRST + 49)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW

// Bits for TCITEMW.mask, naming the fields that take part in a get, set or insert. A field whose
// bit is missing is ignored, whatever it holds.
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCIS_BUTTONPRESSED 0x0001
#define TCIS_HIGHLIGHTED 0x0002

// To read text, the caller sets TCIF_TEXT, points pszText at its own buffer and gives the size in
// cchTextMax before sending. dwStateMask limits which bits of dwState are meant.
typedef struct tagTCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMW, *LPTCITEMW;
typedef TCITEMW TCITEM;
// Three 4-byte fields, 4 bytes of padding, an 8-byte pointer, two ints and an 8-byte lParam give
// 12 + 4 + 8 + 8 + 8 = 40. Reordering or adding fields breaks this layout.
static_assert(sizeof(TCITEMW) == 40);

#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)
// The caller fills in pt, in client coordinates, and the control writes flags. Test for a hit with
// flags & TCHT_ONITEM, which is 0x0006 and covers both icon and label.
typedef struct tagTCHITTESTINFO {
  POINT pt;
  UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO;

#define TCN_FIRST (0U - 550U)
// The base itself is a real code here, so the offsets run from 0: key down is 0U - 550U, SELCHANGE
// 551 and SELCHANGING 552 below zero. SELCHANGING comes before the switch and can veto it;
// SELCHANGE comes after.
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

#define TabCtrl_GetItemCount(h) SendMessageAs<int>(h, TCM_GETITEMCOUNT, 0, 0)
#define TabCtrl_InsertItem(h, i, item) SendMessageAs<int>(h, TCM_INSERTITEMW, (WPARAM)(i), (LPARAM)(item))
#define TabCtrl_GetCurSel(h) SendMessageAs<int>(h, TCM_GETCURSEL, 0, 0)
#define TabCtrl_SetCurSel(h, i) SendMessageAs<int>(h, TCM_SETCURSEL, (WPARAM)(i), 0)
#define TabCtrl_GetItemRect(h, i, r) SendMessageAs<BOOL>(h, TCM_GETITEMRECT, (WPARAM)(i), (LPARAM)(r))
// A non-zero larger turns a display area into the window rectangle that surrounds it; zero goes
// the other way. The rectangle at r is both input and output.
#define TabCtrl_AdjustRect(h, larger, r) SendMessageAs<void>(h, TCM_ADJUSTRECT, (WPARAM)(larger), (LPARAM)(r))
#define TabCtrl_SetMinTabWidth(h, x) SendMessageAs<int>(h, TCM_SETMINTABWIDTH, 0, (LPARAM)(x))

// dwSize must hold sizeof(INITCOMMONCONTROLSEX), which is 8, before the call. dwICC takes ICC_
// bits joined with OR.
typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
#define ICC_ANIMATE_CLASS 0x00000080
// The union of the eight bits above, 0x01 to 0x80, not a class of its own.
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_DATE_CLASSES 0x00000100
#define ICC_USEREX_CLASSES 0x00000200
#define ICC_COOL_CLASSES 0x00000400
#define ICC_INTERNET_CLASSES 0x00000800
#define ICC_PAGESCROLLER_CLASS 0x00001000
#define ICC_NATIVEFNTCTL_CLASS 0x00002000
#define ICC_STANDARD_CLASSES 0x00004000
#define ICC_LINK_CLASS 0x00008000

extern "C" {
// Register the common control classes (all of them: the classes asked for
// are a floor, not a limit); InitCommonControlsEx refuses a record of
// another size.
void WINAPI InitCommonControls();
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
// An icon of exactly cx by cy: the module's nearest larger image scaled down
// (a smaller one only when none is larger). E_INVALIDARG for no out pointer.
HRESULT WINAPI LoadIconWithScaleDown(HINSTANCE hinst, LPCWSTR pszName, int cx, int cy, HICON* phico);
}

// ---- Tree view
#define WC_TREEVIEWW u"SysTreeView32"
#define WC_TREEVIEW WC_TREEVIEWW

// Declared but not defined here: HTREEITEM is an opaque handle with a pointer type of its own, so
// the compiler rejects mixing it with other handles.
struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;
// Reserved handle values, not addresses, so they must not be dereferenced. The minus applies
// before the cast: -0x10000 becomes 0xFFFFFFFFFFFF0000 in 64 bits, and FIRST, LAST and SORT follow
// as ...0001, ...0002 and ...0003. TVI_ROOT serves as a parent, the other three as hInsertAfter.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_CHECKBOXES 0x0100
#define TVS_TRACKSELECT 0x0200
#define TVS_SINGLEEXPAND 0x0400
#define TVS_FULLROWSELECT 0x1000
#define TVS_NOSCROLL 0x2000

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
// Two fields inside the state word hold image indexes instead of flags: bits 8 to 11 for the
// overlay and bits 12 to 15 for the state image. Put the matching mask in stateMask when changing
// them.
#define TVIS_OVERLAYMASK 0x0F00
#define TVIS_STATEIMAGEMASK 0xF000
// Shifts an index into the state image field: 2 becomes 0x2000. Only 0 to 15 fit, as 16 gives
// 0x10000, outside TVIS_STATEIMAGEMASK.
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)

typedef struct tagTVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
} TVITEMW, *LPTVITEMW;
// Repeats the fields of TVITEMW in the same order and adds its own after lParam. Keep the two in
// step, because TVINSERTSTRUCTW overlays them in a union and mask must sit at the same place in
// both.
typedef struct tagTVITEMEXW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  int iIntegral;
  UINT uStateEx;
  HWND hwnd;
  int iExpandedImage;
  int iReserved;
} TVITEMEXW, *LPTVITEMEXW;
typedef struct tagTVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  union {
    TVITEMEXW itemex;
    TVITEMW item;
  };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW;
typedef TVITEMW TVITEM;
typedef TVINSERTSTRUCTW TVINSERTSTRUCT;
// On x64 TVITEMW is 56 bytes; the extended form adds 24 for 80; the insert record puts two 8-byte
// handles before the larger union member, 16 + 80 = 96.
static_assert(sizeof(TVITEMW) == 56 && sizeof(TVITEMEXW) == 80 && sizeof(TVINSERTSTRUCTW) == 96);

// Which of itemOld, itemNew and ptDrag carry meaning depends on hdr.code, so check the code before
// reading them.
typedef struct tagNMTREEVIEWW {
  NMHDR hdr;
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW;
typedef NMTREEVIEWW NMTREEVIEW;
static_assert(sizeof(NMTREEVIEWW) == 152);

// TVN_GETDISPINFOW: the parent fills in what the item left to it (I_IMAGECALLBACK).
typedef struct tagTVDISPINFOW {
  NMHDR hdr;
  TVITEMW item;
} NMTVDISPINFOW, *LPNMTVDISPINFOW;
typedef NMTVDISPINFOW NMTVDISPINFO;
static_assert(sizeof(NMTVDISPINFOW) == 80);

// TVM_SETIMAGELIST / TVM_GETIMAGELIST: which list.
#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

typedef struct tagTVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;
#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEMSTATEICON 0x0040
// Equals 0x0046. Indent, button and the space right of the label are left out, so a click on the
// expand button does not count as a hit on the item.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)

// Receives the lParam values of two items, not their handles, plus the lParam of TVSORTCB as
// context. A negative result puts the first item earlier, a positive one later.
typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
typedef struct tagTVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
} TVSORTCB, *LPTVSORTCB;

#define TVM_FIRST 0x1100
#define TVM_DELETEITEM (TVM_FIRST + 1)
#define TVM_EXPAND (TVM_FIRST + 2)
#define TVM_GETITEMRECT (TVM_FIRST + 4)
#define TVM_GETCOUNT (TVM_FIRST + 5)
#define TVM_GETINDENT (TVM_FIRST + 6)
#define TVM_SETINDENT (TVM_FIRST + 7)
#define TVM_GETIMAGELIST (TVM_FIRST + 8)
#define TVM_SETIMAGELIST (TVM_FIRST + 9)
#define TVM_GETNEXTITEM (TVM_FIRST + 10)
#define TVM_SELECTITEM (TVM_FIRST + 11)
#define TVM_GETVISIBLECOUNT (TVM_FIRST + 16)
#define TVM_HITTEST (TVM_FIRST + 17)
#define TVM_SORTCHILDREN (TVM_FIRST + 19)
#define TVM_ENSUREVISIBLE (TVM_FIRST + 20)
#define TVM_SORTCHILDRENCB (TVM_FIRST + 21)
#define TVM_SETBKCOLOR (TVM_FIRST + 29)
#define TVM_SETTEXTCOLOR (TVM_FIRST + 30)
#define TVM_GETITEMSTATE (TVM_FIRST + 39)
#define TVM_INSERTITEMW (TVM_FIRST + 50)
#define TVM_GETITEMW (TVM_FIRST + 62)
#define TVM_SETITEMW (TVM_FIRST + 63)
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Has the bits of both TVE_COLLAPSE and TVE_EXPAND (1 | 2 = 3), so compare for equality instead of
// testing single bits.
#define TVE_TOGGLE 0x0003

// One set of codes serves two messages: TVM_GETNEXTITEM asks for the item in that relation, while
// TVM_SELECTITEM makes an item the caret, drop target or first visible one.
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A

#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

#define TVN_FIRST (0U - 400U)
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_GETDISPINFOW (TVN_FIRST - 52)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_KEYDOWN (TVN_FIRST - 12)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_DELETEITEM TVN_DELETEITEMW

#define TreeView_InsertItem(h, is) SendMessageAs<HTREEITEM>(h, TVM_INSERTITEMW, 0, (LPARAM)(is))
#define TreeView_GetNextItem(h, item, code) SendMessageAs<HTREEITEM>(h, TVM_GETNEXTITEM, (WPARAM)(code), (LPARAM)(item))
#define TreeView_GetChild(h, item) TreeView_GetNextItem(h, item, TVGN_CHILD)
#define TreeView_GetNextSibling(h, item) TreeView_GetNextItem(h, item, TVGN_NEXT)
#define TreeView_GetParent(h, item) TreeView_GetNextItem(h, item, TVGN_PARENT)
#define TreeView_GetRoot(h) TreeView_GetNextItem(h, NULL, TVGN_ROOT)
#define TreeView_GetSelection(h) TreeView_GetNextItem(h, NULL, TVGN_CARET)
#define TreeView_Select(h, item, code) SendMessageAs<BOOL>(h, TVM_SELECTITEM, (WPARAM)(code), (LPARAM)(item))
#define TreeView_SelectItem(h, item) TreeView_Select(h, item, TVGN_CARET)
#define TreeView_Expand(h, item, code) SendMessageAs<BOOL>(h, TVM_EXPAND, (WPARAM)(code), (LPARAM)(item))
#define TreeView_DeleteItem(h, item) SendMessageAs<BOOL>(h, TVM_DELETEITEM, 0, (LPARAM)(item))
// Shares the message of TreeView_DeleteItem; the reserved root handle in place of an item empties
// the whole tree.
#define TreeView_DeleteAllItems(h) SendMessageAs<BOOL>(h, TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT)
#define TreeView_GetCount(h) SendMessageAs<UINT>(h, TVM_GETCOUNT, 0, 0)
#define TreeView_GetItem(h, item) SendMessageAs<BOOL>(h, TVM_GETITEMW, 0, (LPARAM)(item))
#define TreeView_SetItem(h, item) SendMessageAs<BOOL>(h, TVM_SETITEMW, 0, (LPARAM)(item))
// The message takes its item handle from the start of the rectangle that later receives the
// result, so the handle is stored there first; at 8 bytes it covers left and top. r must point to
// a writable RECT, and it is evaluated twice, so pass no expression with side effects.
#define TreeView_GetItemRect(h, item, r, textOnly) \
  (*(HTREEITEM*)(r) = (item), SendMessageAs<BOOL>(h, TVM_GETITEMRECT, (WPARAM)(textOnly), (LPARAM)(r)))
#define TreeView_HitTest(h, info) SendMessageAs<HTREEITEM>(h, TVM_HITTEST, 0, (LPARAM)(info))
#define TreeView_GetItemState(h, item, mask) SendMessageAs<UINT>(h, TVM_GETITEMSTATE, (WPARAM)(item), (LPARAM)(mask))
#define TreeView_SetImageList(h, list, which) \
  SendMessageAs<HIMAGELIST>(h, TVM_SETIMAGELIST, (WPARAM)(which), (LPARAM)(list))
#define TreeView_GetImageList(h, which) SendMessageAs<HIMAGELIST>(h, TVM_GETIMAGELIST, (WPARAM)(which), 0)

// ---- Messages every common control takes
#define CCM_FIRST 0x2000
#define CCM_SETBKCOLOR (CCM_FIRST + 1)
// Both special values have 0xFF in the top byte, which an ordinary RGB colour leaves zero, so
// neither can be mistaken for a real colour.
#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

// ---- Progress bar
#define PROGRESS_CLASSW u"msctls_progress32"
#define PROGRESS_CLASS PROGRESS_CLASSW
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBS_MARQUEE 0x08
// These WM_USER offsets are private to the class: WM_USER + 1 is also TBM_GETRANGEMIN and
// TTM_ACTIVATE, so a message sent to the wrong control is misread instead of rejected. The packed
// limits here have the minimum in the low word, the reverse of UDM_SETRANGE.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETMARQUEE (WM_USER + 10)
#define PBM_GETSTEP (WM_USER + 13)
#define PBM_GETBKCOLOR (WM_USER + 14)
#define PBM_GETBARCOLOR (WM_USER + 15)
// Taken from the shared CCM_ range, 0x2001, unlike the other progress messages, which are WM_USER
// offsets.
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
// Filled in by PBM_GETRANGE when its lParam points here; the message's return value carries just
// one of the limits.
typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

// ---- Trackbar
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#define TRACKBAR_CLASS TRACKBAR_CLASSW
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_HORZ 0x0000
// TBS_TOP and TBS_LEFT are the same bit, read according to TBS_VERT. TBS_HORZ, TBS_BOTTOM and
// TBS_RIGHT are zero defaults and cannot be tested as bits.
#define TBS_TOP 0x0004
#define TBS_BOTTOM 0x0000
#define TBS_LEFT 0x0004
#define TBS_RIGHT 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_FIXEDLENGTH 0x0040
#define TBS_NOTHUMB 0x0080
#define TBS_TOOLTIPS 0x0100
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_GETTIC (WM_USER + 3)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
// A trackbar reports movement through WM_HSCROLL or WM_VSCROLL, with one of these in the low word
// of wParam. The high word holds the position only for the two thumb codes; for the others, ask
// with TBM_GETPOS.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// ---- Tool tips
#define TOOLTIPS_CLASSW u"tooltips_class32"
#define TOOLTIPS_CLASS TOOLTIPS_CLASSW
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTS_NOANIMATE 0x10
#define TTS_NOFADE 0x20
#define TTS_BALLOON 0x40
#define TTS_CLOSE 0x80
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
#define TTF_PARSELINKS 0x1000
#define TTF_DI_SETITEM 0x8000
// An all-ones marker, not a string: it tells the control to ask for the text through
// TTN_GETDISPINFOW each time. Compare against it before reading a text pointer.
#define LPSTR_TEXTCALLBACKW ((LPWSTR)(LONG_PTR)-1)
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKW

// hwnd and uId together identify a tool. With TTF_IDISHWND, uId holds a window handle, which is
// why it is pointer-sized; otherwise it is a number and rect gives the tool's area.
typedef struct tagTOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
} TTTOOLINFOW, *LPTTTOOLINFOW, TOOLINFOW, *LPTOOLINFOW;
typedef TTTOOLINFOW TOOLINFO;
// Values for cbSize that tell how much of the record the caller has: 56 ends before lParam, 64
// before lpReserved, and 72 is the full record.
#define TTTOOLINFOW_V1_SIZE 56
#define TTTOOLINFOW_V2_SIZE 64
#define TTTOOLINFOW_V3_SIZE 72
static_assert(sizeof(TTTOOLINFOW) == TTTOOLINFOW_V3_SIZE);

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_TRACKACTIVATE (WM_USER + 17)
#define TTM_TRACKPOSITION (WM_USER + 18)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_UPDATE (WM_USER + 29)
#define TTM_POPUP (WM_USER + 34)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_HITTESTW (WM_USER + 55)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
#define TTM_GETCURRENTTOOLW (WM_USER + 59)
#define TTM_SETTITLEW (WM_USER + 33)
#define TTM_ADDTOOL TTM_ADDTOOLW
#define TTM_DELTOOL TTM_DELTOOLW
#define TTM_NEWTOOLRECT TTM_NEWTOOLRECTW
#define TTM_GETTOOLINFO TTM_GETTOOLINFOW
#define TTM_SETTOOLINFO TTM_SETTOOLINFOW
#define TTM_GETTEXT TTM_GETTEXTW
#define TTM_UPDATETIPTEXT TTM_UPDATETIPTEXTW
// Selects the delay that TTM_SETDELAYTIME changes, passed in wParam.
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3

#define TTN_FIRST (0U - 520U)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)
#define TTN_GETDISPINFO TTN_GETDISPINFOW
// The same value as TTN_GETDISPINFOW, 0U - 530U, so a switch cannot have a case for both names.
#define TTN_NEEDTEXTW TTN_GETDISPINFOW

// The handler answers by copying up to 79 characters and a NUL into szText, or by pointing
// lpszText at a longer string. Such a string must outlive the handler's return, because the
// control reads it afterwards.
typedef struct tagNMTTDISPINFOW {
  NMHDR hdr;
  LPWSTR lpszText;
  WCHAR szText[80];
  HINSTANCE hinst;
  int uFlags;
  LPARAM lParam;
} NMTTDISPINFOW, *LPNMTTDISPINFOW;
typedef NMTTDISPINFOW NMTTDISPINFO;
static_assert(sizeof(NMTTDISPINFOW) == 216);
