// Fonts a process adds for itself from memory. Included separately (the
// programs that carry fonts in their resources include it).
#pragma once

#include "win/gdi.h"

extern "C" {

// The fonts of a font file in memory, private to the process: their families
// answer by face name from now on. The handle (null with ERROR_INVALID_DATA
// for bytes that are no font) goes back with RemoveFontMemResourceEx.
HANDLE WINAPI AddFontMemResourceEx(PVOID pFileView, DWORD cjSize, PVOID pvResrved, DWORD* pNumFonts);
BOOL WINAPI RemoveFontMemResourceEx(HANDLE h);

}  // extern "C"
