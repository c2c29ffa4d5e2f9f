// The types that windows and GDI share: handles, points, sizes, rectangles,
// colours and the message parameters.
#pragma once

#include "win/base.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

// Each use defines a struct of its own, so an HPEN passed where an HBRUSH is expected does not
// compile. The last typedef has no semicolon; the use supplies it.
#define QV_DECLARE_HANDLE(name) \
  struct name##__ {             \
    int unused;                 \
  };                            \
  typedef name##__* name

#ifndef QV_HDC_DECLARED
#define QV_HDC_DECLARED
// This struct has a body, so a second definition in one translation unit would be an error; the
// guard prevents that.
struct HDC__ {
  int unused;
};
typedef HDC__* HDC;
#endif

QV_DECLARE_HANDLE(HPEN);
QV_DECLARE_HANDLE(HBRUSH);
QV_DECLARE_HANDLE(HFONT);
QV_DECLARE_HANDLE(HRGN);
QV_DECLARE_HANDLE(HPALETTE);
QV_DECLARE_HANDLE(HMENU);
QV_DECLARE_HANDLE(HACCEL);

typedef int* LPINT;
typedef DWORD_PTR* PDWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;
// Holds only with a 4-byte LONG; an 8-byte one would give 16.
static_assert(sizeof(POINT) == 8);

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
static_assert(sizeof(RECT) == 16);

typedef struct tagPOINTS {
  SHORT x;
  SHORT y;
} POINTS;

// The DWORD step keeps the upper 32 bits zero: words 0 and 0x8000 give 0x80000000, without sign
// extension.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
// The short cast restores the sign: a low word of 0xFFFB gives -5, not 65531.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
