// The list view ("SysListView32") with its header control ("SysHeader32"),
// the image lists both draw from, and the custom-draw records the list and
// tree views send with NM_CUSTOMDRAW. Included by win/commctrl.h.
#pragma once

#include "win/gdi.h"
#include "win/nmhdr.h"
#include "win/resources.h"
#include "win/user.h"

// The message macros below answer through a function, so that a caller
// that drops the answer is not warned of an unused cast.
template <class T>
inline T SendMessageAs(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return (T)SendMessageW(h, msg, wp, lp);
}

// ---- Image lists
struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_BLEND25 0x00000002
#define ILD_BLEND50 0x00000004
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020
#define ILD_FOCUS ILD_BLEND25
#define ILD_SELECTED ILD_BLEND50
#define INDEXTOOVERLAYMASK(i) ((i) << 8)

extern "C" {
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount);
// A bitmap as wide as several images adds them all, left to right.
int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask);
BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                             COLORREF rgbFg, UINT fStyle);
HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
BOOL WINAPI ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy);
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl);
HIMAGELIST WINAPI ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask, UINT uType,
                                       UINT uFlags);
}
#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon(himl, -1, hicon)
#define ImageList_RemoveAll(himl) ImageList_Remove(himl, -1)
#define ImageList_LoadBitmap(hi, lpbmp, cx, cGrow, crMask) \
  ImageList_LoadImageW(hi, lpbmp, cx, cGrow, crMask, IMAGE_BITMAP, 0)
#define ImageList_LoadImage ImageList_LoadImageW

// ---- Custom draw (NM_CUSTOMDRAW)
#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
#define CDDS_PREERASE 0x00000003
#define CDDS_POSTERASE 0x00000004
#define CDDS_ITEM 0x00010000
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_SUBITEM 0x00020000

#define CDRF_DODEFAULT 0x00000000
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_DOERASE 0x00000008
#define CDRF_NOTIFYPOSTPAINT 0x00000010
#define CDRF_NOTIFYITEMDRAW 0x00000020
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDRF_NOTIFYPOSTERASE 0x00000040
#define CDRF_SKIPPOSTPAINT 0x00000100

#define CDIS_SELECTED 0x0001
#define CDIS_GRAYED 0x0002
#define CDIS_DISABLED 0x0004
#define CDIS_CHECKED 0x0008
#define CDIS_FOCUS 0x0010
#define CDIS_DEFAULT 0x0020
#define CDIS_HOT 0x0040

typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;
static_assert(sizeof(NMCUSTOMDRAW) == 80);

typedef struct tagNMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
  DWORD dwItemType;
  COLORREF clrFace;
  int iIconEffect;
  int iIconPhase;
  int iPartId;
  int iStateId;
  RECT rcText;
  UINT uAlign;
} NMLVCUSTOMDRAW, *LPNMLVCUSTOMDRAW;
static_assert(sizeof(NMLVCUSTOMDRAW) == 136);

typedef struct tagNMTVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iLevel;
} NMTVCUSTOMDRAW, *LPNMTVCUSTOMDRAW;
static_assert(sizeof(NMTVCUSTOMDRAW) == 96);

// ---- Header control
#define WC_HEADERW u"SysHeader32"
#define WC_HEADER WC_HEADERW

#define HDS_HORZ 0x0000
#define HDS_BUTTONS 0x0002
#define HDS_HOTTRACK 0x0004
#define HDS_HIDDEN 0x0008
#define HDS_DRAGDROP 0x0040
#define HDS_FULLDRAG 0x0080

#define HDI_WIDTH 0x0001
#define HDI_HEIGHT HDI_WIDTH
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_BITMAP 0x0010
#define HDI_IMAGE 0x0020
#define HDI_ORDER 0x0080

#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
#define HDF_JUSTIFYMASK 0x0003
#define HDF_SORTDOWN 0x0200
#define HDF_SORTUP 0x0400
#define HDF_IMAGE 0x0800
#define HDF_BITMAP 0x2000
#define HDF_STRING 0x4000
#define HDF_OWNERDRAW 0x8000

typedef struct _HD_ITEMW {
  UINT mask;
  int cxy;
  LPWSTR pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
  UINT type;
  void* pvFilter;
  UINT state;
} HDITEMW, *LPHDITEMW;
typedef HDITEMW HDITEM;
static_assert(sizeof(HDITEMW) == 72);

typedef struct _HD_LAYOUT {
  RECT* prc;
  WINDOWPOS* pwpos;
} HDLAYOUT, *LPHDLAYOUT;

#define HHT_NOWHERE 0x0001
#define HHT_ONHEADER 0x0002
#define HHT_ONDIVIDER 0x0004
#define HHT_ONDIVOPEN 0x0008
typedef struct _HD_HITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
} HDHITTESTINFO, *LPHDHITTESTINFO;

#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_DELETEITEM (HDM_FIRST + 2)
#define HDM_LAYOUT (HDM_FIRST + 5)
#define HDM_HITTEST (HDM_FIRST + 6)
#define HDM_GETITEMRECT (HDM_FIRST + 7)
#define HDM_SETIMAGELIST (HDM_FIRST + 8)
#define HDM_GETIMAGELIST (HDM_FIRST + 9)
#define HDM_INSERTITEMW (HDM_FIRST + 10)
#define HDM_GETITEMW (HDM_FIRST + 11)
#define HDM_SETITEMW (HDM_FIRST + 12)
#define HDM_ORDERTOINDEX (HDM_FIRST + 15)
#define HDM_GETORDERARRAY (HDM_FIRST + 17)
#define HDM_SETORDERARRAY (HDM_FIRST + 18)
#define HDM_INSERTITEM HDM_INSERTITEMW
#define HDM_GETITEM HDM_GETITEMW
#define HDM_SETITEM HDM_SETITEMW

#define HDN_FIRST (0U - 300U)
#define HDN_ITEMCHANGINGW (HDN_FIRST - 20)
#define HDN_ITEMCHANGEDW (HDN_FIRST - 21)
#define HDN_ITEMCLICKW (HDN_FIRST - 22)
#define HDN_ITEMDBLCLICKW (HDN_FIRST - 23)
#define HDN_DIVIDERDBLCLICKW (HDN_FIRST - 25)
#define HDN_BEGINTRACKW (HDN_FIRST - 26)
#define HDN_ENDTRACKW (HDN_FIRST - 27)
#define HDN_TRACKW (HDN_FIRST - 28)
#define HDN_ITEMCHANGING HDN_ITEMCHANGINGW
#define HDN_ITEMCHANGED HDN_ITEMCHANGEDW
#define HDN_ITEMCLICK HDN_ITEMCLICKW
#define HDN_DIVIDERDBLCLICK HDN_DIVIDERDBLCLICKW
#define HDN_BEGINTRACK HDN_BEGINTRACKW
#define HDN_ENDTRACK HDN_ENDTRACKW
#define HDN_TRACK HDN_TRACKW

typedef struct tagNMHEADERW {
  NMHDR hdr;
  int iItem;
  int iButton;
  HDITEMW* pitem;
} NMHEADERW, *LPNMHEADERW;
typedef NMHEADERW NMHEADER;
static_assert(sizeof(NMHEADERW) == 40);

#define Header_GetItemCount(h) SendMessageAs<int>(h, HDM_GETITEMCOUNT, 0, 0)
#define Header_InsertItem(h, i, item) SendMessageAs<int>(h, HDM_INSERTITEMW, (WPARAM)(i), (LPARAM)(item))
#define Header_DeleteItem(h, i) SendMessageAs<BOOL>(h, HDM_DELETEITEM, (WPARAM)(i), 0)
#define Header_GetItem(h, i, item) SendMessageAs<BOOL>(h, HDM_GETITEMW, (WPARAM)(i), (LPARAM)(item))
#define Header_SetItem(h, i, item) SendMessageAs<BOOL>(h, HDM_SETITEMW, (WPARAM)(i), (LPARAM)(item))
#define Header_GetItemRect(h, i, r) SendMessageAs<BOOL>(h, HDM_GETITEMRECT, (WPARAM)(i), (LPARAM)(r))
#define Header_Layout(h, layout) SendMessageAs<BOOL>(h, HDM_LAYOUT, 0, (LPARAM)(layout))

// ---- List view
#define WC_LISTVIEWW u"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW

#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_OWNERDRAWFIXED 0x0400
#define LVS_ALIGNLEFT 0x0800
#define LVS_OWNERDATA 0x1000
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000

#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_SUBITEMIMAGES 0x00000002
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_TWOCLICKACTIVATE 0x00000080
#define LVS_EX_LABELTIP 0x00004000
#define LVS_EX_DOUBLEBUFFER 0x00010000

#define LV_VIEW_ICON 0x0000
#define LV_VIEW_DETAILS 0x0001
#define LV_VIEW_SMALLICON 0x0002
#define LV_VIEW_LIST 0x0003

#define LVIF_TEXT 0x00000001
#define LVIF_IMAGE 0x00000002
#define LVIF_PARAM 0x00000004
#define LVIF_STATE 0x00000008
#define LVIF_INDENT 0x00000010
#define LVIF_NORECOMPUTE 0x00000800

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000

#define LPSTR_TEXTCALLBACKW ((LPWSTR)(LONG_PTR)-1)
#define I_IMAGECALLBACK (-1)

typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  UINT* puColumns;
  int* piColFmt;
  int iGroup;
} LVITEMW, *LPLVITEMW;
typedef LVITEMW LVITEM;
static_assert(sizeof(LVITEMW) == 88);

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020

#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003
#define LVCFMT_IMAGE 0x0800
#define LVCFMT_BITMAP_ON_RIGHT 0x1000
#define LVCFMT_COL_HAS_IMAGES 0x8000

typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
} LVCOLUMNW, *LPLVCOLUMNW;
typedef LVCOLUMNW LVCOLUMN;
static_assert(sizeof(LVCOLUMNW) == 56);

#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_CUT 0x0004
#define LVNI_DROPHILITED 0x0008
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVNI_TOLEFT 0x0400
#define LVNI_TORIGHT 0x0800

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_SUBSTRING 0x0004
#define LVFI_PARTIAL 0x0008
#define LVFI_WRAP 0x0020
#define LVFI_NEARESTXY 0x0040

typedef struct tagLVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOW, *LPLVFINDINFOW;
typedef LVFINDINFOW LVFINDINFO;
static_assert(sizeof(LVFINDINFOW) == 40);

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVHT_TORIGHT 0x0020
#define LVHT_TOLEFT 0x0040

typedef struct tagLVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
  int iGroup;
} LVHITTESTINFO, *LPLVHITTESTINFO;
static_assert(sizeof(LVHITTESTINFO) == 24);

#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_APPROXIMATEVIEWRECT (LVM_FIRST + 64)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_SORTITEMSEX (LVM_FIRST + 81)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETSTRINGWIDTHW (LVM_FIRST + 87)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_SETVIEW (LVM_FIRST + 142)
#define LVM_GETVIEW (LVM_FIRST + 143)
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_FINDITEM LVM_FINDITEMW
#define LVM_GETSTRINGWIDTH LVM_GETSTRINGWIDTHW
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW

#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_BEGINDRAG (LVN_FIRST - 9)
#define LVN_ODCACHEHINT (LVN_FIRST - 13)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_BEGINLABELEDITW (LVN_FIRST - 75)
#define LVN_ENDLABELEDITW (LVN_FIRST - 76)
#define LVN_GETDISPINFOW (LVN_FIRST - 77)
#define LVN_BEGINLABELEDIT LVN_BEGINLABELEDITW
#define LVN_ENDLABELEDIT LVN_ENDLABELEDITW
#define LVN_GETDISPINFO LVN_GETDISPINFOW

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;
static_assert(sizeof(NMLISTVIEW) == 64);

typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;
static_assert(sizeof(NMITEMACTIVATE) == 72);

// The key records of the list view (and of the tab and tree views) are
// byte-packed, as Windows lays them out.
#pragma pack(push, 1)
typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;
typedef struct tagTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMTVKEYDOWN, *LPNMTVKEYDOWN;
typedef struct tagTCKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMTCKEYDOWN;
#pragma pack(pop)
static_assert(sizeof(NMLVKEYDOWN) == 30 && sizeof(NMTVKEYDOWN) == 30 && sizeof(NMTCKEYDOWN) == 30);

typedef struct tagLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
} NMLVDISPINFOW, *LPNMLVDISPINFOW;
typedef NMLVDISPINFOW NMLVDISPINFO;
static_assert(sizeof(NMLVDISPINFOW) == 112);

// LVN_ODCACHEHINT: an owner-data list is about to ask for items iFrom to iTo.
typedef struct tagNMLVCACHEHINT {
  NMHDR hdr;
  int iFrom;
  int iTo;
} NMLVCACHEHINT, *LPNMLVCACHEHINT;
static_assert(sizeof(NMLVCACHEHINT) == 32);

// Label editing: LVM_EDITLABELW starts it (LVN_BEGINLABELEDITW, which the
// parent may refuse with TRUE) and answers the edit control; Enter or the
// edit losing the focus ends it, Esc cancels it (LVN_ENDLABELEDITW with a
// null pszText); the parent's TRUE keeps the new text.
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_EDITLABELW (LVM_FIRST + 118)
#define LVM_CANCELEDITLABEL (LVM_FIRST + 179)
#define LVM_EDITLABEL LVM_EDITLABELW
// LVM_SETITEMCOUNT's flags.
#define LVSICF_NOINVALIDATEALL 0x00000001
#define LVSICF_NOSCROLL 0x00000002

#define ListView_GetItemCount(h) SendMessageAs<int>(h, LVM_GETITEMCOUNT, 0, 0)
#define ListView_InsertItem(h, item) SendMessageAs<int>(h, LVM_INSERTITEMW, 0, (LPARAM)(item))
#define ListView_SetItem(h, item) SendMessageAs<BOOL>(h, LVM_SETITEMW, 0, (LPARAM)(item))
#define ListView_GetItem(h, item) SendMessageAs<BOOL>(h, LVM_GETITEMW, 0, (LPARAM)(item))
#define ListView_DeleteItem(h, i) SendMessageAs<BOOL>(h, LVM_DELETEITEM, (WPARAM)(i), 0)
#define ListView_DeleteAllItems(h) SendMessageAs<BOOL>(h, LVM_DELETEALLITEMS, 0, 0)
#define ListView_InsertColumn(h, i, col) SendMessageAs<int>(h, LVM_INSERTCOLUMNW, (WPARAM)(i), (LPARAM)(col))
#define ListView_DeleteColumn(h, i) SendMessageAs<BOOL>(h, LVM_DELETECOLUMN, (WPARAM)(i), 0)
#define ListView_GetColumnWidth(h, i) SendMessageAs<int>(h, LVM_GETCOLUMNWIDTH, (WPARAM)(i), 0)
#define ListView_SetColumnWidth(h, i, cx) SendMessageAs<BOOL>(h, LVM_SETCOLUMNWIDTH, (WPARAM)(i), MAKELPARAM((cx), 0))
#define ListView_GetHeader(h) SendMessageAs<HWND>(h, LVM_GETHEADER, 0, 0)
#define ListView_GetNextItem(h, i, flags) SendMessageAs<int>(h, LVM_GETNEXTITEM, (WPARAM)(i), MAKELPARAM((flags), 0))
#define ListView_GetSelectedCount(h) SendMessageAs<UINT>(h, LVM_GETSELECTEDCOUNT, 0, 0)
#define ListView_SortItems(h, fn, param) SendMessageAs<BOOL>(h, LVM_SORTITEMS, (WPARAM)(param), (LPARAM)(fn))
#define ListView_SortItemsEx(h, fn, param) SendMessageAs<BOOL>(h, LVM_SORTITEMSEX, (WPARAM)(param), (LPARAM)(fn))
#define ListView_FindItem(h, start, info) SendMessageAs<int>(h, LVM_FINDITEMW, (WPARAM)(start), (LPARAM)(info))
#define ListView_HitTest(h, info) SendMessageAs<int>(h, LVM_HITTEST, 0, (LPARAM)(info))
#define ListView_EnsureVisible(h, i, partial) SendMessageAs<BOOL>(h, LVM_ENSUREVISIBLE, (WPARAM)(i), (LPARAM)(partial))
#define ListView_Scroll(h, dx, dy) SendMessageAs<BOOL>(h, LVM_SCROLL, (WPARAM)(dx), (LPARAM)(dy))
#define ListView_SetImageList(h, himl, which) \
  SendMessageAs<HIMAGELIST>(h, LVM_SETIMAGELIST, (WPARAM)(which), (LPARAM)(himl))
#define ListView_GetImageList(h, which) SendMessageAs<HIMAGELIST>(h, LVM_GETIMAGELIST, (WPARAM)(which), 0)
#define ListView_SetBkColor(h, c) SendMessageAs<BOOL>(h, LVM_SETBKCOLOR, 0, (LPARAM)(c))
#define ListView_SetTextColor(h, c) SendMessageAs<BOOL>(h, LVM_SETTEXTCOLOR, 0, (LPARAM)(c))
#define ListView_SetTextBkColor(h, c) SendMessageAs<BOOL>(h, LVM_SETTEXTBKCOLOR, 0, (LPARAM)(c))
#define ListView_SetExtendedListViewStyle(h, ex) \
  SendMessageAs<DWORD>(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)(ex))
#define ListView_SetExtendedListViewStyleEx(h, mask, ex) \
  SendMessageAs<DWORD>(h, LVM_SETEXTENDEDLISTVIEWSTYLE, (WPARAM)(mask), (LPARAM)(ex))
#define ListView_GetExtendedListViewStyle(h) SendMessageAs<DWORD>(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)
#define ListView_ApproximateViewRect(h, cx, cy, n) \
  SendMessageAs<DWORD>(h, LVM_APPROXIMATEVIEWRECT, (WPARAM)(n), MAKELPARAM((cx), (cy)))
#define ListView_GetItemRect(h, i, r, code) \
  ((r) ? ((RECT*)(r))->left = (code) : 0, SendMessageAs<BOOL>(h, LVM_GETITEMRECT, (WPARAM)(i), (LPARAM)(r)))
#define ListView_GetTopIndex(h) SendMessageAs<int>(h, LVM_GETTOPINDEX, 0, 0)
#define ListView_GetCountPerPage(h) SendMessageAs<int>(h, LVM_GETCOUNTPERPAGE, 0, 0)
#define ListView_RedrawItems(h, first, last) SendMessageAs<BOOL>(h, LVM_REDRAWITEMS, (WPARAM)(first), (LPARAM)(last))
#define ListView_Update(h, i) SendMessageAs<BOOL>(h, LVM_UPDATE, (WPARAM)(i), 0)
#define ListView_GetSelectionMark(h) SendMessageAs<int>(h, LVM_GETSELECTIONMARK, 0, 0)
#define ListView_SetSelectionMark(h, i) SendMessageAs<int>(h, LVM_SETSELECTIONMARK, 0, (LPARAM)(i))
#define ListView_GetStringWidth(h, s) SendMessageAs<int>(h, LVM_GETSTRINGWIDTHW, 0, (LPARAM)(s))
#define ListView_GetItemState(h, i, mask) SendMessageAs<UINT>(h, LVM_GETITEMSTATE, (WPARAM)(i), (LPARAM)(mask))
#define ListView_SetItemState(h, i, data, mask)                  \
  do {                                                          \
    LVITEMW lvi_{};                                             \
    lvi_.stateMask = (mask);                                    \
    lvi_.state = (data);                                        \
    SendMessageW(h, LVM_SETITEMSTATE, (WPARAM)(i), (LPARAM)&lvi_); \
  } while (0)
#define ListView_SetItemText(h, i, sub, text)                     \
  do {                                                           \
    LVITEMW lvi_{};                                              \
    lvi_.iSubItem = (sub);                                       \
    lvi_.pszText = (text);                                       \
    SendMessageW(h, LVM_SETITEMTEXTW, (WPARAM)(i), (LPARAM)&lvi_); \
  } while (0)
#define ListView_GetItemText(h, i, sub, text, max)                \
  do {                                                           \
    LVITEMW lvi_{};                                              \
    lvi_.iSubItem = (sub);                                       \
    lvi_.cchTextMax = (max);                                     \
    lvi_.pszText = (text);                                       \
    SendMessageW(h, LVM_GETITEMTEXTW, (WPARAM)(i), (LPARAM)&lvi_); \
  } while (0)
#define ListView_GetCheckState(h, i) \
  ((((UINT)SendMessageW(h, LVM_GETITEMSTATE, (WPARAM)(i), LVIS_STATEIMAGEMASK)) >> 12) - 1)
#define ListView_SetCheckState(h, i, check) \
  ListView_SetItemState(h, i, INDEXTOSTATEIMAGEMASK((check) ? 2 : 1), LVIS_STATEIMAGEMASK)
#define ListView_EditLabel(h, i) SendMessageAs<HWND>(h, LVM_EDITLABELW, (WPARAM)(i), 0)
#define ListView_GetEditControl(h) SendMessageAs<HWND>(h, LVM_GETEDITCONTROL, 0, 0)
#define ListView_SetItemCountEx(h, n, flags) SendMessageAs<BOOL>(h, LVM_SETITEMCOUNT, (WPARAM)(n), (LPARAM)(flags))
