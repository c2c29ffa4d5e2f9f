// Starting the programs and opening the documents the settings name: the
// parameter templates' placeholders are filled from g_InstallState, each
// value arriving as it is (quoted by the command line's rules where it
// needs it), and every relative path is taken in the installer's folder.
#pragma once

#include <string>

namespace qvinst {

// The template with "%LangID%", "%Mode%", "%CvnLangID%", "%SSID%" (the
// SSID as "#"-hex groups; left as it is without an SSID), "%PrinterName%"
// and "%MacAddress%" (twelve hexadecimal digits, or nothing) filled in.
std::u16string FillPlaceholders(const std::u16string& parameters);
// Starts `program` (relative to the installer's folder) with the filled
// template; returns at once. Nothing for an empty path.
void LaunchConfiguredProgram(const std::u16string& program, const std::u16string& parameters);
// Opens a document (relative to the installer's folder) in the system's
// browser; nothing when it is not there.
void OpenDocument(const std::u16string& path);

// The folder of the running program with its trailing backslash.
std::u16string GetModuleFolder();
// "#" and the code unit in lower-case hexadecimal, for each unit.
std::u16string EncodeSsid(const std::u16string& text);
// The converted language id of "%CvnLangID%" (9 for a language not listed).
int ConvertedLangID(int language);
// A path of the settings in the installer's folder; an absolute one as it is.
std::u16string InInstallerFolder(const std::u16string& path);

}  // namespace qvinst
