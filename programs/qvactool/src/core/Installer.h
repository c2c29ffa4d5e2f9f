// The tool's side of the hand-over with the installer qvinstaller: its
// start, its windows found by their titles and the private messages sent
// to them. A window is written to only when the program behind it is the
// installer of the settings (or the tool itself): another program's window
// with the same title hears nothing.
#pragma once

#include <string>

#include "windows.h"

namespace qvactool {

// The messages shared with the installer.
enum : UINT {
  kWmTopScreenQuery = 1124,
  kWmShowTopScreen = 1125,
  kWmPeerExit = 1126,
  kWmShowWelcome = 1127,  // also WM_SEARCH_RESULT to the installer's product window
  kWmShowConnectToNetwork = 1128,
};

// The hidden windows' titles.
inline constexpr const char16_t* kHiddenTopScreenTitle = u"HIDE_3CLICK_TOP_SCREEN_TITLE";
inline constexpr const char16_t* kHiddenConnectTitle = u"HIDE_3CLICK_CONNECT_TO_NETWORK";
inline constexpr const char16_t* kHiddenWelcomeTitle = u"HIDE_WELCOME_TITLE";

// The image path of the program that owns `window`; empty when unknown.
std::u16string ImageOfWindow(HWND window);
// The top-level window titled exactly `title` whose program's image is
// `image` (compared without regard to case); null when there is none.
HWND FindProgramWindow(const std::u16string& title, const std::u16string& image);
// Gives the installer's window a message whose answer the tool does not
// use: posted, as the window system refuses a send to another process's
// window (its parameters could be pointers into the sender).
bool TellInstaller(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 1 when a running process has that image path.
bool IsProcessRunning(const std::u16string& image);

// The installer program of the settings exists.
bool IsInstallerAvailable(const std::u16string& installerPath);
// Opens the installer (the settings' path, never one relative to the
// current folder) with its arguments; false when the path is empty or it
// cannot be started.
bool RunInstaller(const std::u16string& installerPath, const char16_t* arguments = u"/search_printer /call_from_psu");
// Starts a command line in a new process with a new console and waits
// until it takes input; false when it could not start.
bool StartCommand(const std::u16string& commandLine);

}  // namespace qvactool
