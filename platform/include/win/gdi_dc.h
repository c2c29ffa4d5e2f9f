// Device contexts, as far as the suite's code asks them about the device:
// the screen's DC (GetDC), a printer's DC (CreateDCW), memory DCs
// (CreateCompatibleDC) and GetDeviceCaps. There is no drawing behind them.
//
// The screen is the machine's display: 96 pixels per inch in both
// directions, its size in pixels the machine setting "display"
// ("<width>x<height>", default "1920x1080"). A printer's DC takes the
// resolution and paper of the DEVMODE it is made with (the one given, else
// the printer's default DEVMODE): dmPrintQuality when DM_PRINTQUALITY marks a
// positive value, dmYResolution likewise (else the horizontal resolution),
// 600 dpi when the DEVMODE gives none; the paper from dmPaperLength and
// dmPaperWidth, else the form of dmPaperSize or dmFormName, else Letter, turned
// by DMORIENT_LANDSCAPE. The stand-in printer prints the whole sheet, so its
// printable area is the paper and the physical offsets are 0. A memory DC has
// the capabilities of the DC it is compatible with (the screen for null).
//
// A handle that names no DC gets 0 or null with ERROR_INVALID_HANDLE.
#pragma once

#include "win/base.h"
#include "win/devmode.h"
#include "win/gdi_bitmap.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

#ifndef QV_HDC_DECLARED
#define QV_HDC_DECLARED
struct HDC__ {
  int unused;
};
typedef HDC__* HDC;
#endif

// GetDeviceCaps indices.
#define TECHNOLOGY 2
#define HORZSIZE 4  // width of the printable area in millimetres
#define VERTSIZE 6
#define HORZRES 8  // width of the printable area in pixels
#define VERTRES 10
#define LOGPIXELSX 88  // pixels per logical inch
#define LOGPIXELSY 90
#define PHYSICALWIDTH 110  // printers only: the paper in device units
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112  // printers only: the unprintable margin
#define PHYSICALOFFSETY 113
#define BITSPIXEL 12  // colour bits per pixel
#define PLANES 14
#define NUMCOLORS 24  // -1 for a device of more than 8 bits per pixel
#define RASTERCAPS 38
#define SIZEPALETTE 104  // 0 for a device without a palette
#define NUMRESERVED 106
#define COLORRES 108
#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// TECHNOLOGY values.
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

extern "C" {

// The DC of a window, or of the whole screen for null; ReleaseDC gives it
// back. Null with ERROR_INVALID_WINDOW_HANDLE for a handle that names no
// window.
HDC WINAPI GetDC(HWND hWnd);
// 1 when hDC came from GetDC and is now released, else 0.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
// The DC of the whole window, its non-client area included.
HDC WINAPI GetWindowDC(HWND hWnd);
// A printer's DC: pwszDriver null or "WINSPOOL", pwszDevice an installed
// printer's name, pszPort unused, pdm the DEVMODE to print with or null for
// the printer's default. Null with the last error of OpenPrinterW for an
// unknown printer, ERROR_INVALID_PARAMETER for another driver or no name.
HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
// An information context: the device's capabilities and fonts, for
// GetDeviceCaps, GetTextMetricsW and the like, without pixels (drawing into
// it succeeds and changes nothing). "DISPLAY" as driver or device names the
// screen; otherwise the arguments are CreateDCW's. DeleteDC frees it.
HDC WINAPI CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
// A memory DC with the capabilities of hdc, or of the screen for null.
HDC WINAPI CreateCompatibleDC(HDC hdc);
// Deletes a DC made by CreateDCW or CreateCompatibleDC; FALSE for any other
// handle (a DC from GetDC goes back with ReleaseDC).
BOOL WINAPI DeleteDC(HDC hdc);
// The capability `index` of the device; 0 for an index it does not have.
int WINAPI GetDeviceCaps(HDC hdc, int index);

}  // extern "C"

#define CreateDC CreateDCW
#define CreateIC CreateICW
