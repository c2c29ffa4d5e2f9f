// The resource compiler: a resource script in, the module's resource
// directory out (its layout: platform/src/internal/resources_format.h).
//
// The script language is a subset of the Windows one:
//   LANGUAGE lang, sublang                        (for the resources after it)
//   STRINGTABLE [LANGUAGE ..] BEGIN id [,] "text" ... END
//   name BITMAP "file.bmp"                        (the DIB, file header left out)
//   name ICON "file.ico"                          (RT_ICON images + RT_GROUP_ICON)
//   name RCDATA "file" | BEGIN data END           (also any numbered or named type)
//   name DIALOGEX x, y, cx, cy [, helpid]  [STYLE, EXSTYLE, CAPTION, FONT, MENU,
//        CLASS, LANGUAGE]  BEGIN controls END     (DLGTEMPLATEEX)
//   name MENU BEGIN POPUP / MENUITEM ... END      (MENUITEMTEMPLATE)
//   name MENUEX BEGIN POPUP / MENUITEM ... END    (MENUEX_TEMPLATE)
//   name VERSIONINFO [FILEVERSION a,b,c,d, PRODUCTVERSION, FILEFLAGSMASK,
//        FILEFLAGS, FILEOS, FILETYPE, FILESUBTYPE]
//        BEGIN BLOCK "key" BEGIN ... END | VALUE "key", "text" | numbers END
//                                                 (RT_VERSION, VS_VERSIONINFO)
// Controls: CONTROL, LTEXT, RTEXT, CTEXT, PUSHBUTTON, DEFPUSHBUTTON, CHECKBOX,
// AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, STATE3, AUTO3STATE, GROUPBOX,
// PUSHBOX, EDITTEXT, COMBOBOX, LISTBOX, SCROLLBAR, ICON. BEGIN/END and { }
// are the same; keywords are matched without regard to case. Names that are
// no macro are string names, stored in upper case. Memory flags (PRELOAD,
// DISCARDABLE, ...) are accepted and ignored. Resources without a LANGUAGE
// are English (US).
//
// Texts: "..." or L"..." in UTF-8, "" for a quote, escapes \n \r \t \a \b
// \f \v \\ \" \' \0-\377 (octal) and \x (hex: up to 2 digits in "...", up to
// 4 in L"..."), each giving one UTF-16 code unit. In a file name only a
// doubled backslash and "" are escapes, and a backslash separates folders.
// Numbers: decimal or 0x hex, with U/L suffixes (L makes a DWORD in raw data).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common.h"
#include "preprocessor.h"

namespace qvrc {

struct CompileResult {
  std::vector<uint8_t> directory;
  std::vector<std::filesystem::path> dependencies;  // the script, its includes and the files it names
};

// Throws CompileError for a fault in the script.
CompileResult CompileScript(const std::filesystem::path& script, const Options& options);

// The C++ source that embeds a directory as the module's QvResourceDirectory.
std::string EmitSource(const std::vector<uint8_t>& directory, const std::string& scriptName);

}  // namespace qvrc
