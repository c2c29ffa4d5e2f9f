// LZ32: files compressed in the SZDD form (what COMPRESS.EXE and Debian's
// mscompress write; their name's last character replaced by '_') read as
// their expanded contents, and copied expanded. A file that is not
// compressed reads as it is. Over libmspack.
#pragma once

#include "win/base.h"

#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_CREATE 0x1000
#define OF_EXIST 0x4000

#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)

typedef struct _OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[128];
} OFSTRUCT, *LPOFSTRUCT, *POFSTRUCT;
static_assert(sizeof(OFSTRUCT) == 136);

extern "C" {

// OF_READ opens for reading (the expanded contents); OF_CREATE makes the file
// anew for writing. A handle of 0 or more, or an LZERROR_ value (nErrCode
// the Windows error).
INT WINAPI LZOpenFileA(LPSTR lpFileName, LPOFSTRUCT lpReOpenBuf, WORD wStyle);
INT WINAPI LZOpenFileW(LPWSTR lpFileName, LPOFSTRUCT lpReOpenBuf, WORD wStyle);
// Writes the source's expanded contents to the destination; the bytes
// written, or an LZERROR_ value.
LONG WINAPI LZCopy(INT hfSource, INT hfDest);
INT WINAPI LZRead(INT hFile, CHAR* lpBuffer, INT cbRead);
LONG WINAPI LZSeek(INT hFile, LONG lOffset, INT iOrigin);
VOID WINAPI LZClose(INT hFile);
// The name a compressed file had: its stored last character in place of
// the '_' (the name unchanged for a file that is not compressed); 1, or an
// LZERROR_ value.
INT WINAPI GetExpandedNameA(LPSTR lpszSource, LPSTR lpszBuffer);

}  // extern "C"
