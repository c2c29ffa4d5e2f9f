// The date-time picker ("SysDateTimePick32") and the IP address control
// ("SysIPAddress32"). Included by win/commctrl.h.
#pragma once

#include "win/listview.h"
#include "win/nmhdr.h"
#include "win/time.h"
#include "win/user.h"

// ---- Date-time picker
#define DATETIMEPICK_CLASSW u"SysDateTimePick32"
#define DATETIMEPICK_CLASS DATETIMEPICK_CLASSW

#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_LONGDATEFORMAT 0x0004
// Includes the DTS_UPDOWN bit (0x0008 + 0x0001), so testing that bit alone also matches a
// time-format picker.
#define DTS_TIMEFORMAT 0x0009
// Contains the DTS_LONGDATEFORMAT bit (0x0008 + 0x0004); compare the whole format value to tell
// the two apart.
#define DTS_SHORTDATECENTURYFORMAT 0x000C
#define DTS_APPCANPARSE 0x0010
#define DTS_RIGHTALIGN 0x0020

#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_GETRANGE (DTM_FIRST + 3)
#define DTM_SETRANGE (DTM_FIRST + 4)
#define DTM_SETFORMATW (DTM_FIRST + 50)
#define DTM_SETFORMAT DTM_SETFORMATW

// DateTime_GetSystemtime yields a DWORD, where this value compares equal as 0xFFFFFFFF but a test
// for less than zero never holds.
#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
#define GDTR_MIN 0x0001
#define GDTR_MAX 0x0002

// Unsigned wraparound gives codes that match NMHDR's UINT code field: 0U - 753U is 0xFFFFFD0F, and
// DTN_DATETIMECHANGE is the wrapped form of -759.
#define DTN_FIRST2 (0U - 753U)
#define DTN_CLOSEUP (DTN_FIRST2)
#define DTN_DROPDOWN (DTN_FIRST2 - 1)
#define DTN_DATETIMECHANGE (DTN_FIRST2 - 6)

typedef struct tagNMDATETIMECHANGE {
  NMHDR nmhdr;
  DWORD dwFlags;  // GDT_VALID or GDT_NONE
  SYSTEMTIME st;
} NMDATETIMECHANGE, *LPNMDATETIMECHANGE;
// 24 bytes of header, 4 of flags and 16 of SYSTEMTIME make 44; the header's 8-byte alignment pads
// that to 48.
static_assert(sizeof(NMDATETIMECHANGE) == 48);

#define DateTime_GetSystemtime(h, pst) SendMessageAs<DWORD>(h, DTM_GETSYSTEMTIME, 0, (LPARAM)(pst))
#define DateTime_SetSystemtime(h, flag, pst) SendMessageAs<BOOL>(h, DTM_SETSYSTEMTIME, (WPARAM)(flag), (LPARAM)(pst))
#define DateTime_SetFormat(h, fmt) SendMessageAs<BOOL>(h, DTM_SETFORMATW, 0, (LPARAM)(fmt))
#define DateTime_SetRange(h, flags, pst) SendMessageAs<BOOL>(h, DTM_SETRANGE, (WPARAM)(flags), (LPARAM)(pst))
#define DateTime_GetRange(h, pst) SendMessageAs<DWORD>(h, DTM_GETRANGE, 0, (LPARAM)(pst))

// ---- IP address control
#define WC_IPADDRESSW u"SysIPAddress32"
#define WC_IPADDRESS WC_IPADDRESSW

#define IPM_CLEARADDRESS (WM_USER + 100)
#define IPM_SETADDRESS (WM_USER + 101)
#define IPM_GETADDRESS (WM_USER + 102)
#define IPM_SETRANGE (WM_USER + 103)
#define IPM_SETFOCUS (WM_USER + 104)
#define IPM_ISBLANK (WM_USER + 105)

#define IPN_FIRST (0U - 860U)
#define IPN_FIELDCHANGED (IPN_FIRST - 0)

typedef struct tagNMIPADDRESS {
  NMHDR hdr;
  int iField;
  int iValue;
} NMIPADDRESS, *LPNMIPADDRESS;
static_assert(sizeof(NMIPADDRESS) == 32);

// The low bound sits in the low byte: (10, 200) gives 0xC80A. The BYTE casts drop higher bits of
// either bound.
#define MAKEIPRANGE(low, high) ((LPARAM)(WORD)(((BYTE)(high) << 8) + (BYTE)(low)))
// The first field goes in the top byte: (1, 2, 3, 4) gives 0x01020304. Fields are not masked, so
// each must be 0 to 255 or it spills into its neighbour.
#define MAKEIPADDRESS(b1, b2, b3, b4) \
  ((LPARAM)(((DWORD)(b1) << 24) + ((DWORD)(b2) << 16) + ((DWORD)(b3) << 8) + ((DWORD)(b4))))
#define FIRST_IPADDRESS(x) (((x) >> 24) & 0xff)
#define SECOND_IPADDRESS(x) (((x) >> 16) & 0xff)
#define THIRD_IPADDRESS(x) (((x) >> 8) & 0xff)
#define FOURTH_IPADDRESS(x) ((x)&0xff)
