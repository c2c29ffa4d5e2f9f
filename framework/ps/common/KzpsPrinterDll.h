// The maker's printer library: a module "<base name>.fpl" in the printer
// library's folder, with the entry point "OupmFunction". Its base name is
// string 2 of the plug-in's resource module.
#pragma once

#include <string>

#include <windows.h>

namespace Kzps {

inline constexpr UINT kPrinterDllNameStringId = 2;
inline constexpr const char* kPrinterDllEntryName = "OupmFunction";

// The module-level settings (one copy per plug-in). A null resource module
// is the program. The folder must be a full path ("C:\..." or "\\server\...");
// a trailing backslash is added when missing; an empty folder unsets it. A
// relative folder is refused (false) and the setting kept.
void SetPrinterDllResourceModule(HMODULE module);
bool SetPrinterDllFolder(const std::u16string& folder);
std::u16string GetPrinterDllFolder();

// The folder, the base name and ".fpl", joined without separators. False
// when no full folder is set, or the base name is not a plain file name
// (empty, a path separator, a colon, "." or ".."), so that the library is
// always loaded by a full path inside its folder and never by a name that the
// module search could resolve elsewhere.
bool BuildPrinterDllPath(std::u16string* path, const std::u16string& baseName);

// Loads the printer library once and binds "OupmFunction": true when both are
// there. A library found without the entry point stays loaded (false), and
// is replaced by the next attempt. A library that cannot be loaded is logged
// at level 4. Safe to call from several threads.
bool LoadPrinterDll();
// The loaded library (null before LoadPrinterDll loaded one) and its entry
// point (null when not bound); the caller casts the entry to its type.
HMODULE GetPrinterDllModule();
FARPROC GetOupmFunction();
// Frees the library (plug-in exit).
void UnloadPrinterDll();

}  // namespace Kzps
