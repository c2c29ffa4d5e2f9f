// The head of every WM_NOTIFY record, shared by the common controls and
// the property sheets.
#pragma once

#include "win/windef.h"

typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;
static_assert(sizeof(NMHDR) == 24);
