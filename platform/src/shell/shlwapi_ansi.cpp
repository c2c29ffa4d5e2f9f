// The ANSI forms of the shell's path tests (win/shlwapi.h): the text in the
// system's code page, then the wide call.
#include "qvplat/text.h"
#include "win/shlwapi.h"

extern "C" {

BOOL WINAPI PathFileExistsA(LPCSTR path) {
  if (!path) return FALSE;
  const std::u16string wide = qvplat::FromAnsi(path);
  return PathFileExistsW(wide.c_str());
}

BOOL WINAPI PathIsDirectoryA(LPCSTR path) {
  if (!path) return FALSE;
  const std::u16string wide = qvplat::FromAnsi(path);
  return PathIsDirectoryW(wide.c_str());
}

}  // extern "C"
