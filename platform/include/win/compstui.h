// The print system's common property-sheet UI: CommonPropertySheetUIW
// runs a sheet whose pages are added by callers through the sheet
// function (CPSFUNC_*), either as property pages of their own or as option
// items (OPTITEM) shown on the standard tree-view page, which calls the
// caller back (CPSUICBPARAM) as the user changes them.
#pragma once

#include <cstddef>

#include "win/modules.h"
#include "win/prsht.h"
#include "win/user.h"

// Declares the records and numbers by which a property-sheet host, a sheet function and an
// option-item callback talk to one another. The host calls a PFNPROPSHEETUI with a
// PROPSHEETUI_INFO whose Reason names the stage, and the same record carries the handle and the
// PFNCOMPROPSHEET through which that function sends CPSFUNC_* requests back. A COMPROPSHEETUI ties
// together the page array, the OPTITEM array and the callback; an item leads to its OPTTYPE, and
// that to its OPTPARAM records. CPSUICBPARAM then carries a user's change to the callback. The
// asserted sizes hold only with eight-byte pointers and this field order.
typedef LONG_PTR(CALLBACK* PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

typedef struct _PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  // UserData is the sheet function's own slot for state it needs again at a later Reason, while
  // lParamInit is what the caller of the sheet passed in.
  ULONG_PTR UserData;
  ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;
// Four WORDs fill the first 8 bytes and five pointer-sized fields follow, 8 + 5 * 8 = 48, so there
// is no padding inside.
static_assert(sizeof(PROPSHEETUI_INFO) == 48);
typedef LONG(CALLBACK* PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

#define PROPSHEETUI_INFO_VERSION 0x0100
#define PSUIINFO_UNICODE 0x0001

#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4
#define PROPSHEETUI_REASON_BEFORE_INIT 5

typedef struct _PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  // PSUIHDRF_USEHICON in Flags tells which member holds: set, hIcon is a loaded icon; clear,
  // IconID is a resource id.
  union {
    HICON hIcon;
    ULONG_PTR IconID;
  };
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;
// The two WORDs take 4 bytes and 4 bytes of padding align pTitle, then four 8-byte fields follow:
// 8 + 32 = 40.
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 40);
#define PSUIHDRF_OBSOLETE 0x0001
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

typedef struct _SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
} SETRESULT_INFO, *PSETRESULT_INFO;
static_assert(sizeof(SETRESULT_INFO) == 24);

// The sheet function's functions.
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PCOMPROPSHEETUIW 3
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5
#define CPSFUNC_DELETE_HCOMPROPSHEET 6
#define CPSFUNC_SET_HSTARTPAGE 7
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9
#define CPSFUNC_GET_HPSUIPAGES 10
#define CPSFUNC_LOAD_CPSUI_STRINGW 12
#define CPSFUNC_SET_PSUIPAGE_TITLEW 19
#define CPSFUNC_IGNORE_CPSUI_PSN_APPLY 24
#define CPSFUNC_DO_APPLY_CPSUI 25
#define CPSFUNC_SET_FUSION_CONTEXT 26

// The results run from 0 up and the ERR_CPSUI_* codes are all negative, so one LONG can carry
// either and its sign tells them apart.
#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3

#define ERR_CPSUI_GETLASTERROR (-1)
#define ERR_CPSUI_ALLOCMEM_FAILED (-2)
#define ERR_CPSUI_INVALID_PDATA (-3)
#define ERR_CPSUI_INVALID_LPARAM (-4)
#define ERR_CPSUI_NULL_HINST (-5)
#define ERR_CPSUI_NULL_CALLERNAME (-6)
#define ERR_CPSUI_NULL_OPTITEMNAME (-7)
#define ERR_CPSUI_NO_PROPSHEETPAGE (-8)
#define ERR_CPSUI_TOO_MANY_PROPSHEETPAGES (-9)
#define ERR_CPSUI_CREATEPROPPAGE_FAILED (-10)
#define ERR_CPSUI_MORE_THAN_ONE_TVPAGE (-11)
#define ERR_CPSUI_MORE_THAN_ONE_STDPAGE (-12)
#define ERR_CPSUI_INVALID_PDLGPAGE (-13)
#define ERR_CPSUI_INVALID_DLGPAGE_CBSIZE (-14)
#define ERR_CPSUI_TOO_MANY_DLGPAGES (-15)
#define ERR_CPSUI_INVALID_DLGPAGEIDX (-16)
#define ERR_CPSUI_SUBITEM_DIFF_DLGPAGEIDX (-17)
#define ERR_CPSUI_NULL_POPTITEM (-18)
#define ERR_CPSUI_INVALID_OPTITEM_CBSIZE (-19)
#define ERR_CPSUI_INVALID_OPTTYPE_CBSIZE (-20)
#define ERR_CPSUI_INVALID_OPTTYPE_COUNT (-21)
#define ERR_CPSUI_NULL_POPTPARAM (-22)
#define ERR_CPSUI_INVALID_OPTPARAM_CBSIZE (-23)
#define ERR_CPSUI_INVALID_EDITBOX_PSEL (-24)
#define ERR_CPSUI_INVALID_EDITBOX_BUF_SIZE (-25)
#define ERR_CPSUI_INVALID_ECB_CBSIZE (-26)
#define ERR_CPSUI_NULL_ECB_PTITLE (-27)
#define ERR_CPSUI_NULL_ECB_PCHECKEDNAME (-28)
#define ERR_CPSUI_INVALID_DMPUBID (-29)
#define ERR_CPSUI_INVALID_DMPUB_TVOT (-30)
#define ERR_CPSUI_CREATE_TRACKBAR_FAILED (-31)
#define ERR_CPSUI_CREATE_UDARROW_FAILED (-32)
#define ERR_CPSUI_CREATE_IMAGELIST_FAILED (-33)
#define ERR_CPSUI_INVALID_TVOT_TYPE (-34)
#define ERR_CPSUI_INVALID_LBCB_TYPE (-35)
#define ERR_CPSUI_SUBITEM_DIFF_OPTIF_HIDE (-36)
// The codes step from -36 to -38, so a message table indexed by the negated code needs a hole at
// 37.
#define ERR_CPSUI_INVALID_PUSHBUTTON_TYPE (-38)
#define ERR_CPSUI_INVALID_EXTPUSH_CBSIZE (-39)
#define ERR_CPSUI_NULL_EXTPUSH_DLGPROC (-40)
#define ERR_CPSUI_NO_EXTPUSH_DLGTEMPLATEID (-41)
#define ERR_CPSUI_DLGPROC_FAILED (-42)
#define ERR_CPSUI_INTERNAL_ERROR (-10000)

// ---- Option items
typedef struct _OPTPARAM {
  WORD cbSize;
  BYTE Flags;
  BYTE Style;
  LPWSTR pData;
  ULONG_PTR IconID;
  LPARAM lParam;
  ULONG_PTR dwReserved[2];
} OPTPARAM, *POPTPARAM;
static_assert(sizeof(OPTPARAM) == 48);
// The OPTPF_* bits must fit the BYTE Flags of OPTPARAM; with 0x40 taken, 0x80 is the only bit
// left.
#define OPTPF_HIDE 0x01
#define OPTPF_DISABLED 0x02
#define OPTPF_ICONID_AS_HICON 0x04
#define OPTPF_OVERLAY_WARNING_ICON 0x08
#define OPTPF_OVERLAY_STOP_ICON 0x10
#define OPTPF_OVERLAY_NO_ICON 0x20
#define OPTPF_USE_HDLGTEMPLATE 0x40
// The button type goes in the Style byte of the item's OPTPARAM and tells whether pData is to be
// taken as a dialog procedure or a callback.
#define PUSHBUTTON_TYPE_DLGPROC 0
#define PUSHBUTTON_TYPE_CALLBACK 1
#define PUSHBUTTON_TYPE_HTCLRADJ 2
#define PUSHBUTTON_TYPE_HTSETUP 3

typedef struct _OPTTYPE {
  WORD cbSize;
  BYTE Type;
  BYTE Flags;
  WORD Count;
  WORD BegCtrlID;
  // Points to an array of Count records, not to a single one; for the state and list types, an
  // item's Sel is an index into it, so with Count 3 the valid choices are 0 to 2.
  POPTPARAM pOptParam;
  WORD Style;
  WORD wReserved[3];
  ULONG_PTR dwReserved[3];
} OPTTYPE, *POPTTYPE;
// Style and the three reserved WORDs make up one 8-byte slot: 8 + 8 + 8 + 24 = 48.
static_assert(sizeof(OPTTYPE) == 48);
#define TVOT_2STATES 0
#define TVOT_3STATES 1
#define TVOT_UDARROW 2
#define TVOT_TRACKBAR 3
#define TVOT_SCROLLBAR 4
#define TVOT_LISTBOX 5
#define TVOT_COMBOBOX 6
#define TVOT_EDITBOX 7
#define TVOT_PUSHBUTTON 8
#define TVOT_CHKBOX 9
#define TVOT_NSTATES_EX 10
#define OPTTF_TYPE_DISABLED 0x01
#define OPTTF_NOSPACE_BEFORE_POSTFIX 0x02

typedef struct _EXTCHKBOX {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  LPWSTR pSeparator;
  LPWSTR pCheckedName;
  ULONG_PTR IconID;
  WORD wReserved[4];
  ULONG_PTR dwReserved[2];
} EXTCHKBOX, *PEXTCHKBOX;
static_assert(sizeof(EXTCHKBOX) == 64);

typedef struct _EXTPUSH {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  // Both members are code pointers in the same slot, so the button must be known to be a dialog or
  // a callback button before either is called.
  union {
    DLGPROC DlgProc;
    FARPROC pfnCallBack;
  };
  ULONG_PTR IconID;
  // A WORD template id fills only the low 2 bytes of this 8-byte slot. Zero the record first, or
  // hDlgTemplate would read stale upper bytes.
  union {
    WORD DlgTemplateID;
    HANDLE hDlgTemplate;
  };
  ULONG_PTR dwReserved[3];
} EXTPUSH, *PEXTPUSH;
static_assert(sizeof(EXTPUSH) == 64);

typedef struct _OPTITEM {
  WORD cbSize;
  // Level is the depth in the tree. The array is flat, so an item's children are the items right
  // after it with a greater Level: levels 0, 1, 1, 0 make two roots, the first with two children.
  BYTE Level;
  // A BYTE index into the pages, so an item can name only pages 0 to 255 even though cDlgPage is a
  // WORD.
  BYTE DlgPageIdx;
  DWORD Flags;
  ULONG_PTR UserData;
  LPWSTR pName;
  // The item's type decides which member holds: an edit box keeps its text in pSel, a choice type
  // its index in Sel. Writing Sel changes only the low 4 of the 8 bytes, so pSel must not be read
  // afterwards.
  union {
    LONG Sel;
    LPWSTR pSel;
  };
  // OPTIF_EXT_IS_EXTPUSH in Flags selects pExtPush; without it a non-null pointer is taken as a
  // PEXTCHKBOX. The two records are both 64 bytes, so cbSize can't reveal a mix-up.
  union {
    PEXTCHKBOX pExtChkBox;
    PEXTPUSH pExtPush;
  };
  POPTTYPE pOptType;
  DWORD HelpIndex;
  BYTE DMPubID;
  BYTE UserItemID;
  WORD wReserved;
  void* pOIExt;
  ULONG_PTR dwReserved[3];
} OPTITEM, *POPTITEM;
static_assert(sizeof(OPTITEM) == 88);
// Pins the selection union and the type pointer, since a swap of two pointer-sized fields would
// leave the total of 88 unchanged.
static_assert(offsetof(OPTITEM, Sel) == 24 && offsetof(OPTITEM, pOptType) == 40);
#define OPTIF_COLLAPSE 0x00000001
#define OPTIF_HIDE 0x00000002
#define OPTIF_CALLBACK 0x00000004
#define OPTIF_CHANGED 0x00000008
#define OPTIF_CHANGEONCE 0x00000010
#define OPTIF_DISABLED 0x00000020
#define OPTIF_ECB_CHECKED 0x00000040
#define OPTIF_EXT_HIDE 0x00000080
#define OPTIF_EXT_DISABLED 0x00000100
#define OPTIF_SEL_AS_HICON 0x00000200
#define OPTIF_EXT_IS_EXTPUSH 0x00000400
#define OPTIF_NO_GROUPBOX_NAME 0x00000800
#define OPTIF_OVERLAY_WARNING_ICON 0x00001000
#define OPTIF_OVERLAY_STOP_ICON 0x00002000
#define OPTIF_OVERLAY_NO_ICON 0x00004000
#define OPTIF_INITIAL_TVITEM 0x00008000
// The first flag above 16 bits, so a copy of Flags kept in a WORD would lose it.
#define OPTIF_HAS_POIEXT 0x00010000

// ---- The caller's callback
typedef struct _CPSUICBPARAM {
  WORD cbSize;
  WORD Reason;
  HWND hDlg;
  POPTITEM pOptItem;
  WORD cOptItem;
  WORD Flags;
  POPTITEM pCurItem;
  // Holds the selection from before the change and is read by the same rule as the union in
  // OPTITEM; the new value is already in pCurItem.
  union {
    LONG OldSel;
    LPWSTR pOldSel;
  };
  ULONG_PTR UserData;
  ULONG_PTR Result;
} CPSUICBPARAM, *PCPSUICBPARAM;
static_assert(sizeof(CPSUICBPARAM) == 64);
typedef LONG(CALLBACK* _CPSUICALLBACK)(PCPSUICBPARAM pCPSUICBParam);

// Goes in the Reason field of CPSUICBPARAM and tells the callback why it runs, whereas the
// CPSUICB_ACTION_* values are what it returns.
#define CPSUICB_REASON_SEL_CHANGED 0
#define CPSUICB_REASON_PUSHBUTTON 1
#define CPSUICB_REASON_ECB_CHANGED 2
#define CPSUICB_REASON_DLGPROC 3
#define CPSUICB_REASON_UNDO_CHANGES 4
#define CPSUICB_REASON_EXTPUSH 5
#define CPSUICB_REASON_APPLYNOW 6
#define CPSUICB_REASON_OPTITEM_SETFOCUS 7
#define CPSUICB_REASON_ITEMS_REVERTED 8
#define CPSUICB_REASON_ABOUT 9
#define CPSUICB_REASON_SETACTIVE 10
#define CPSUICB_REASON_KILLACTIVE 11

#define CPSUICB_ACTION_NONE 0
#define CPSUICB_ACTION_OPTIF_CHANGED 1
#define CPSUICB_ACTION_REINIT_ITEMS 2
#define CPSUICB_ACTION_NO_APPLY_EXIT 3
#define CPSUICB_ACTION_ITEMS_APPLIED 4

// ---- Pages of a COMPROPSHEETUI
typedef struct _DLGPAGE {
  WORD cbSize;
  WORD Flags;
  DLGPROC DlgProc;
  LPWSTR pTabName;
  ULONG_PTR IconID;
  // DPF_USE_HDLGTEMPLATE selects hDlgTemplate; otherwise the WORD is a template id or one of the
  // DP_STD_* values for a built-in page.
  union {
    WORD DlgTemplateID;
    HANDLE hDlgTemplate;
  };
} DLGPAGE, *PDLGPAGE;
static_assert(sizeof(DLGPAGE) == 40);
// The standard pages count down from the top of the WORD range, so a caller's own dialog templates
// must not use ids 0xFFFD to 0xFFFF.
#define DP_STD_TREEVIEWPAGE 0xFFFF
#define DP_STD_DOCPROPPAGE2 0xFFFE
#define DP_STD_DOCPROPPAGE1 0xFFFD
#define DPF_ICONID_AS_HICON 0x0001
#define DPF_USE_HDLGTEMPLATE 0x0002

typedef struct _COMPROPSHEETUI {
  WORD cbSize;
  WORD Flags;
  HINSTANCE hInstCaller;
  LPWSTR pCallerName;
  ULONG_PTR UserData;
  LPWSTR pHelpFile;
  _CPSUICALLBACK pfnCallBack;
  POPTITEM pOptItem;
  PDLGPAGE pDlgPage;
  // The item count is a WORD, so pOptItem can describe at most 65535 items.
  WORD cOptItem;
  WORD cDlgPage;
  ULONG_PTR IconID;
  LPWSTR pOptItemName;
  WORD CallerVersion;
  WORD OptItemVersion;
  ULONG_PTR dwReserved[4];
} COMPROPSHEETUI, *PCOMPROPSHEETUI;
static_assert(sizeof(COMPROPSHEETUI) == 128);
// The two counts end at byte 68 and 4 bytes of padding bring IconID to 72, which puts pOptItemName
// at 80.
static_assert(offsetof(COMPROPSHEETUI, cOptItem) == 64 && offsetof(COMPROPSHEETUI, pOptItemName) == 80);
#define CPSUIF_UPDATE_PERMISSION 0x0001
#define CPSUIF_ICONID_AS_HICON 0x0002
#define CPSUIF_ABOUT_CALLBACK 0x0004

// Standard strings of the common UI (a pName, pData or pSeparator below
// 0x10000 in this range names one; other small values are string ids of
// the caller's module).
#define IDS_CPSUI_STRID_FIRST 64700
// The named ids lie inside 64700 to 64999, so a range check against FIRST and LAST finds them
// before the caller's module is asked.
#define IDS_CPSUI_SETTING 64700
#define IDS_CPSUI_OPTIONS 64702
#define IDS_CPSUI_SLASH_SEP 64710
#define IDS_CPSUI_ABOUT 64728
#define IDS_CPSUI_STRID_LAST 64999
// Standard icons of the common UI.
#define IDI_CPSUI_ICONID_FIRST 64000
#define IDI_CPSUI_ICONID_LAST 64099

// The tree-view page's controls.
#define IDD_TV_PAGE 0x7000
#define IDD_TV_TREE 0x7001
#define IDD_TV_NAME 0x7002
#define IDD_TV_COMBO 0x7003
#define IDD_TV_EDIT 0x7004
#define IDD_TV_UPDOWN 0x7005
#define IDD_TV_PUSH 0x7006
#define IDD_TV_EXTCHK 0x7007
#define IDD_TV_EXTPUSH 0x7008

extern "C" {
// Runs the sheet of `pfnPropSheetUI`: INIT (it adds pages), GET_INFO_HEADER,
// the sheet, SET_RESULT as pages report through CPSFUNC_SET_RESULT, and
// DESTROY. *pResult: CPSUI_OK when a page took its settings, else
// CPSUI_CANCEL (or the restart asked for). Answers that result, or an
// ERR_CPSUI_* code.
LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult);
}
#define CommonPropertySheetUI CommonPropertySheetUIW
