// What the layer offers beyond the Win32 calls for windows: screenshots of
// the headless display and the hook that answers message boxes in tests.
#pragma once

#include <functional>
#include <string>

#include "win/window.h"

namespace qvplat {

// Paints what is due (the window's tree, parents first) and writes the
// window with its children, non-client area included, as a PNG file at the
// host path `path`. False with the last error set: ERROR_INVALID_WINDOW_HANDLE
// (not a window of this process), ERROR_WRITE_FAULT (the file).
bool WriteWindowPng(HWND hwnd, const std::string& path);

// Answers every MessageBoxW of the process instead of a dialog while set:
// the hook gets the owner, text, caption and type and returns the button id.
// An empty function removes it.
using MessageBoxHook = std::function<int(HWND owner, const std::u16string& text, const std::u16string& caption,
                                         UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);

// Delivers the messages that are due to the calling thread's windows
// (sent, posted, input, paint, timers) without waiting; returns how many it
// dispatched. Tests and hosts use it to let a window settle.
int PumpMessages();

}  // namespace qvplat
