// What the quick launch utility knows before it shows its window: its tool
// table, which tools are installed, the user's settings, its command line,
// its language and its string table, and whether the user is an
// administrator.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "qvplat/pace.h"
#include "windows.h"
#include "qvplat/administrator.h"

namespace qvlaunch {

struct LauncherTool {
  int command;        // the tool button's id
  UINT menuLabel;     // the settings dialog's check box text
  UINT caption;       // drawn under the button
  UINT title;         // the choosers' and warnings' caption
  UINT labelControl;  // the hidden caption control's id
  int state;          // 1 shown, 0 hidden by the user, -1 not installed
  int tab;            // 0 support tools, 1 AIO utility
  UINT bitmaps[4];    // up, down, focus, disabled
};
inline constexpr int kToolCount = 7;
using ToolTable = std::array<LauncherTool, kToolCount>;
// The table as the program starts with it (every tool shown).
ToolTable DefaultToolTable();
int ToolRowOf(const ToolTable& tools, int command);
inline constexpr UINT kTabCaptions[2] = {57396, 57397};

inline constexpr const char16_t* kUserKey = u"Software\\Quorvel\\Launcher\\";
inline constexpr const char16_t* kPrintersKey = u"Software\\Quorvel\\Launcher\\Printers\\";
inline constexpr const char16_t* kStatusKey = u"SOFTWARE\\Quorvel\\Status Monitor";
inline constexpr const char16_t* kStatusPrintersKey = u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\";
inline constexpr const char16_t* kUpdaterPrintersKey = u"SOFTWARE\\Quorvel\\Updater\\Printers\\";
inline constexpr const char16_t* kGuideKey = u"SOFTWARE\\Quorvel\\Users Guide\\";
// The 32-bit tools' keys, read in the registry's 32-bit view.
inline constexpr const char16_t* kAioKey = u"Software\\Quorvel\\Pellandor\\";
inline constexpr const char16_t* kPaperPortKey = u"Software\\ScanSoft\\PaperPort\\Directories\\";

// The launcher's fixed waits (HKLM Software\Quorvel\Launcher "PacePercent").
qvplat::Pace& LauncherPace();

// ---- Registry reading
std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& path, REGSAM view = 0);
// A value as text (any type), at most `maxBytes`; false when it cannot be read.
bool ReadText(HKEY root, const std::u16string& path, const std::u16string& name, std::u16string& value,
              DWORD maxBytes = 520, REGSAM view = 0);
bool HasValue(HKEY root, const std::u16string& path, const std::u16string& name);
bool FileExists(const std::u16string& path);
bool Contains(const std::vector<std::u16string>& list, const std::u16string& text);
// `folder` and `name` joined by one backslash.
std::u16string AppendPath(const std::u16string& folder, const std::u16string& name);

// Sets state -1 in every row whose tool is missing; true when any is there.
bool ScanInstalledTools(ToolTable& tools);
// Rows that are installed get state 1 or 0 from the mask's bits.
void ApplyToolMask(ToolTable& tools, DWORD mask);
// The mask saved at exit: a tool that is not installed is saved as shown.
DWORD ToolMaskToSave(const ToolTable& tools);

// ---- The user's settings
struct UserSettings {
  DWORD windowFlags = 1;  // 1 start with Windows, 2 do not show at start, 4 hide on close
  DWORD toolMask = 0xFFFFFFFF;
  bool hasPosition = false;
  LONG x = 0, y = 0;
};
UserSettings ReadUserSettings();
// Negative coordinates are written as 0.
bool SaveWindowSettings(const RECT& window, DWORD windowFlags, DWORD toolMask);

// ---- Start
enum class StartMode { Normal, StartUp, Installer, Tray };
// Only the line's first two characters count.
StartMode ParseLauncherCommandLine(std::u16string_view commandLine);
inline constexpr LANGID kResourceLanguages[] = {1033, 1036, 1040, 1031, 3082, 1041, 1030,
                                                1043, 1044, 1053, 1046, 1049, 2052};
LANGID GetLauncherLanguage();
// The string in the UI language, at most 260 characters; empty when missing.
std::u16string LoadLanguageString(HMODULE module, UINT id);
DWORD ReadCopyrightYear();

// The token is a member of the Administrators group now (a group present
// only for deny checks does not count).
inline bool IsUserAdmin() { return qvplat::IsAdministrator(); }

}  // namespace qvlaunch
