// Bitmaps: the device-independent bitmap formats of resources and .bmp files,
// and the small bitmap object that LoadBitmapW and LoadImageW hand out.
//
// A bitmap object holds its pixels as 32-bit values (blue, green, red and a
// fourth byte in memory order), top row first. GetObjectW reports it as a
// 32-bit bitmap of one plane without bits (bmBits null, also for
// LR_CREATEDIBSECTION). DeleteObject frees it.
#pragma once

#include "win/base.h"

typedef void* HGDIOBJ;
struct HBITMAP__ {
  int unused;
};
typedef HBITMAP__* HBITMAP;

typedef DWORD COLORREF;
#ifndef RGB
#define RGB(r, g, b)                                                                             \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#endif

#pragma pack(push, 2)
// The 14 bytes in front of a DIB in a .bmp file; a bitmap resource leaves
// them out.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;  // "BM"
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;  // from the start of the file to the pixels
} BITMAPFILEHEADER, *PBITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom row first; negative: top row first
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;
static_assert(sizeof(RGBQUAD) == 4);

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;
static_assert(sizeof(BITMAPINFO) == 44);

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define BI_JPEG 4L
#define BI_PNG 5L

// What GetObjectW reports of a bitmap.
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;
static_assert(sizeof(BITMAP) == 32);

extern "C" {

// Frees a GDI object (a bitmap); FALSE for a handle that names none.
BOOL WINAPI DeleteObject(HGDIOBJ ho);
// Fills pv with the object's description (a BITMAP for a bitmap) and returns
// its size; with pv null, only the size. 0 when c is too small or the handle
// names no GDI object.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);

}  // extern "C"

#define GetObject GetObjectW
