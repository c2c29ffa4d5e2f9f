// Printing on a printer DC (CreateDCW with "WINSPOOL"): the document and
// page brackets, escapes to the printer's driver, Bezier curves, and the
// print system's document events that the printer's driver receives
// around them.
#pragma once

#include "win/base.h"
#include "win/gdi.h"
#include "win/winddiui.h"

typedef struct _DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;  // a file the job goes to instead of the queue's port
  LPCWSTR lpszDatatype;
  DWORD fwType;
} DOCINFOW, *LPDOCINFOW;

// The answer of StartDocW, StartPage, EndPage, EndDoc and AbortDoc that
// failed (the last error says why).
#define SP_ERROR (-1)

// ExtEscape codes GDI itself answers or hands the driver.
#define QUERYESCSUPPORT 8
#define PASSTHROUGH 19

// Geometric pens' end caps and joins (ExtCreatePen).
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000

// A font's output precision: the printer's own faces first, or TrueType
// faces only.
#define OUT_DEVICE_PRECIS 5
#define OUT_TT_ONLY_PRECIS 7

// TEXTMETRICW's tmPitchAndFamily: what the realised font is.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

#ifdef __cplusplus
extern "C" {
#endif

// The job's spooler id (above 0), or SP_ERROR: also when the printer
// driver's document event or its DrvStartDoc refused the document
// (ERROR_PRINT_CANCELLED when the user cancelled a prompt).
int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi);
int WINAPI StartPage(HDC hdc);
int WINAPI EndPage(HDC hdc);
int WINAPI EndDoc(HDC hdc);
// Ends the document without its rest: the spooler job is deleted.
int WINAPI AbortDoc(HDC hdc);
// A new DEVMODE for a printer DC, outside a page (between pages of a
// document or before one): the driver's device is made anew with it and
// handed what the old one knew (DrvResetPDEV), the capabilities follow,
// the document events RESETDCPRE and RESETDCPOST go round it. The DC, or
// null with the last error (the DC keeps its old device).
HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm);
// The driver's answer to the escape (DrvEscape); 0 for an escape it does
// not know, below 0 on failure. QUERYESCSUPPORT asks the driver whether it
// knows the escape whose code is the DWORD of the input.
int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);

// Cubic Bezier curves: 3n+1 points from the first, 3n from the current
// position (which moves to the last point).
BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt);
BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt);

// The print system's call of the printer driver's document event for a
// printer DC: its UI module answers (DOCUMENTEVENT_SUCCESS, _UNSUPPORTED or
// _FAILURE). GDI calls it around the DC's calls; hPrinter is the one GDI
// opened for the DC.
int WINAPI DocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut);

#ifdef __cplusplus
}
#endif
