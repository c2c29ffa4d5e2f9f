// Small system services of the installer: the Windows generation as a
// code, the single-instance mutex it shares with the CD front end, path
// operations and a printer name no local printer uses yet.
#pragma once

#include <string>

#include "windows.h"

namespace qvinst {

// 0 unknown; 1 Windows 95, 2 98, 3 98 SE or Me; 11 NT 3.51, 12 NT 4.0,
// 13 2000 Professional, 14 2000 Server, 15 XP Home, 16 XP Professional,
// 17 Server 2003, 18 Vista, 19 Server 2008, 20 Windows 7, 21 Server 2008 R2,
// 255 any later NT version.
BYTE GetOsCode();
DWORD GetOsMajorVersion();

// The mutex held by this program, or null when another holds it or the
// system is not known. Everybody may wait on it (to see that the set-up
// runs); only its creator has the other rights.
HANDLE CreateSingleInstanceMutex(BYTE osCode, const std::u16string& name);

std::u16string GetParentFolder(const std::u16string& path);
// False when the result would not fit a path.
bool AppendPath(std::u16string& path, const std::u16string& more);
bool FileExists(const std::u16string& path);

// `base`, or with renaming "<base> (<copy word><n>)", that no local printer
// has as its name or share name; false when none is free.
bool MakeUniquePrinterName(const std::u16string& base, std::u16string* out, const std::u16string& copyWord,
                           bool allowRenaming);

}  // namespace qvinst
