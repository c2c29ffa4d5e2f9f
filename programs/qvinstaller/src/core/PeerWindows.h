// The hand-over with the configuration tool: its windows are found by
// their titles, and only a window of the settings' tool program (its image
// checked) is told anything; only that program's messages are obeyed.
#pragma once

#include <string>

#include "windows.h"

namespace qvinst {

// The image path of the program that owns `window`, of process `pid`;
// empty when unknown.
std::u16string ImageOfWindow(HWND window);
std::u16string ImageOfProcess(DWORD pid);
// The top-level window titled exactly `title` whose program's image is
// `image` (letter case and a closing ".exe" aside); null when there is none.
HWND FindProgramWindow(const std::u16string& title, const std::u16string& image);
// The configuration tool's window under `title`: a window of the
// settings' ConfigurePrint program; when the settings name none, a window
// of the program that started the installer; null without such window.
HWND FindToolWindow(const std::u16string& title);
// Whether process `pid` is the configuration tool the installer works
// with: a process of the settings' ConfigurePrint program; when the
// settings name none, the program that started the installer.
bool IsToolProcess(DWORD pid);
// Whether the message a screen is handling came from the installer itself
// or from the tool (the hand-over's messages are obeyed from no one else).
bool FromInstallerOrTool();
// Sends `message` to the tool's window under `title` when there is one.
bool TellTool(const std::u16string& title, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qvinst
