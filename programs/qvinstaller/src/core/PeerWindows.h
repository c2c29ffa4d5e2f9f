// The hand-over with the configuration tool: its windows are found by
// their titles, and only a window of the settings' tool program (its image
// checked) is told anything.
#pragma once

#include <string>

#include "windows.h"

namespace qvinst {

// The image path of the program that owns `window`; empty when unknown.
std::u16string ImageOfWindow(HWND window);
// The top-level window titled exactly `title` whose program's image is
// `image` (letter case and a closing ".exe" aside); null when there is none.
HWND FindProgramWindow(const std::u16string& title, const std::u16string& image);
// The configuration tool's window under `title`: a window of the
// settings' ConfigurePrint program; when the settings name none, a window
// of the program that started the installer; null without such window.
HWND FindToolWindow(const std::u16string& title);
// Sends `message` to the tool's window under `title` when there is one.
bool TellTool(const std::u16string& title, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qvinst
