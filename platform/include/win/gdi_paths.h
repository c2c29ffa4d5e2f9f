// GDI's path bracket and world transforms: shapes and text drawn between
// BeginPath and EndPath become the DC's path (text through the glyph
// outlines of its font), which GetPath hands out and StrokePath, FillPath
// and StrokeAndFillPath paint; a DC in the advanced graphics mode carries a
// world transform that LPtoDP and DPtoLP apply and the path bracket records
// with.
#pragma once

#include "win/base.h"
#include "win/gdi_dc.h"

typedef struct tagXFORM {
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
} XFORM, *PXFORM, *LPXFORM;

#define MWT_IDENTITY 1
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3

// Path point types.
#define PT_CLOSEFIGURE 0x01
#define PT_LINETO 0x02
#define PT_BEZIERTO 0x04
#define PT_MOVETO 0x06

extern "C" {

int WINAPI GetGraphicsMode(HDC hdc);
// Fails (ERROR_INVALID_PARAMETER) outside GM_ADVANCED, as Windows does.
BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* xf);
BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM xf);
BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode);
// out = first followed by second (a point is mapped by `first`, then by
// `second`); `out` may be one of the inputs.
BOOL WINAPI CombineTransform(LPXFORM out, const XFORM* first, const XFORM* second);

BOOL WINAPI BeginPath(HDC hdc);
BOOL WINAPI EndPath(HDC hdc);
BOOL WINAPI AbortPath(HDC hdc);
BOOL WINAPI CloseFigure(HDC hdc);
BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* pts, DWORD count);
// The closed path's points in logical units with their PT_* types; with a
// size of 0 the number of points. -1 without a closed path or for a buffer
// too small (ERROR_INVALID_PARAMETER / ERROR_BUFFER_OVERFLOW).
int WINAPI GetPath(HDC hdc, LPPOINT pts, LPBYTE types, int size);
// Paint the closed path (with the selected pen, the selected brush and the
// DC's fill mode) and empty it.
BOOL WINAPI StrokePath(HDC hdc);
BOOL WINAPI FillPath(HDC hdc);
BOOL WINAPI StrokeAndFillPath(HDC hdc);

}  // extern "C"
