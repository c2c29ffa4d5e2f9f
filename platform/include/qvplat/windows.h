// What the layer offers beyond the Win32 calls for windows: screenshots of
// the headless display and a way to let windows settle. (Tests and hosts
// answer message boxes through qvplat/msgbox.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/window.h"

namespace qvplat {

// Paints what is due (the window's tree, parents first) and writes the
// window with its children, non-client area included, as a PNG file at the
// host path `path`. False with the last error set: ERROR_INVALID_WINDOW_HANDLE
// (not a window of this process), ERROR_WRITE_FAULT (the file).
bool WriteWindowPng(HWND hwnd, const std::string& path);
// The same picture as pixels (0xAARRGGBB, rows top first), for a test that
// compares what shows with what a full redraw gives.
bool WindowPixels(HWND hwnd, std::vector<uint32_t>* pixels, int* width, int* height);

// The process that sent or posted the message the calling thread's window
// procedure is handling (the innermost one; outside a window procedure, the
// message the thread last took from its queue); the calling process for its
// own messages. Windows tells a window nothing of the kind; the layer knows
// it from the kernel, which names the sender of every message that crosses
// processes.
DWORD MessageSenderProcessId();

// Delivers the messages that are due to the calling thread's windows
// (sent, posted, input, paint, timers) without waiting; returns how many it
// dispatched. Tests and hosts use it to let a window settle.
int PumpMessages();

// Pointer input at a screen point delivered as a display delivers the
// person's (the window under the point found as hardware input finds it,
// activation by a press, WM_SETCURSOR, non-client hits, double clicks where
// the class asks for them), on the calling thread whether or not a display
// shows its windows. `button` 1 left, 2 middle, 3 right; 0 for a move.
// False when no window of the thread is under the point.
enum class PointerAction { kMove, kPress, kRelease };
bool SendPointerInput(POINT screen, PointerAction action, int button = 1);

// The X display the process's windows show on ("" while they stay headless),
// chosen and opened the first time it is asked, as the window system does
// at the first top-level window: the machine setting "xdisplay" ("none":
// headless), else the host's DISPLAY. `why` gets the reason a display named
// there cannot be used.
std::string DisplayInUse(std::string* why = nullptr);

// ---- The machine's foreground window
// The window that a process of this machine last brought to the front
// (made its thread's active window), whichever process it belongs to; null
// before any. GetForegroundWindow answers for the calling process only.
HWND MachineForegroundWindow();

}  // namespace qvplat
