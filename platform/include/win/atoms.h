// Atom tables: names (at most 255 characters, compared without regard to
// case, kept in their first spelling) given 16-bit numbers from 0xC000 up,
// counted per add and gone with their last delete. The global table is the
// machine's, seen by every process of it (a program passes a global atom in
// a message and the receiver reads and deletes it); the local table belongs
// to the process. Integer atoms (MAKEINTATOM(n) or "#n", 1 <= n < 0xC000)
// are their own number and are never stored.
#pragma once

#include "win/base.h"

#define MAXINTATOM 0xC000
#define MAKEINTATOM(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define INVALID_ATOM (static_cast<ATOM>(0))

extern "C" {

// 0 on failure: ERROR_INVALID_PARAMETER (no name, longer than 255
// characters, an integer atom out of range), ERROR_NOT_ENOUGH_MEMORY (the
// table is full).
ATOM WINAPI GlobalAddAtomW(LPCWSTR lpString);
ATOM WINAPI GlobalAddAtomA(LPCSTR lpString);
// 0 with ERROR_FILE_NOT_FOUND when the name has no atom.
ATOM WINAPI GlobalFindAtomW(LPCWSTR lpString);
ATOM WINAPI GlobalFindAtomA(LPCSTR lpString);
// 0 when done; the atom itself with ERROR_INVALID_HANDLE when there is none.
ATOM WINAPI GlobalDeleteAtom(ATOM nAtom);
// The name's length without the NUL; a name longer than the buffer is cut
// (ERROR_INSUFFICIENT_BUFFER); 0 with ERROR_INVALID_HANDLE for no such atom.
// An integer atom reads "#<number>".
UINT WINAPI GlobalGetAtomNameW(ATOM nAtom, LPWSTR lpBuffer, int nSize);
UINT WINAPI GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize);

// The same on the process's own table.
BOOL WINAPI InitAtomTable(DWORD nSize);
ATOM WINAPI AddAtomW(LPCWSTR lpString);
ATOM WINAPI AddAtomA(LPCSTR lpString);
ATOM WINAPI FindAtomW(LPCWSTR lpString);
ATOM WINAPI FindAtomA(LPCSTR lpString);
ATOM WINAPI DeleteAtom(ATOM nAtom);
UINT WINAPI GetAtomNameW(ATOM nAtom, LPWSTR lpBuffer, int nSize);
UINT WINAPI GetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize);

}  // extern "C"

#define GlobalAddAtom GlobalAddAtomW
#define GlobalFindAtom GlobalFindAtomW
#define GlobalGetAtomName GlobalGetAtomNameW
#define AddAtom AddAtomW
#define FindAtom FindAtomW
#define GetAtomName GetAtomNameW
