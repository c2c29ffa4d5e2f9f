// What the window system tells the caret (caret.cpp): painting takes it off
// the window being painted and puts it back, a window that goes takes its
// caret with it, and the thread's message loop makes it blink: the blink
// is no message of its own, so a program's queue holds only what it is sent.
#pragma once

#include <chrono>

#include "win/window.h"

namespace qvplat::user::caret {

void BeforePaint(HWND hwnd);  // BeginPaint, before anything is erased
void AfterPaint(HWND hwnd);   // EndPaint
void WindowGoing(HWND hwnd);  // DestroyWindow of the owner
void Tick();                  // the thread takes its messages: blinks when due
std::chrono::steady_clock::time_point NextBlink();  // when Tick is next due; max() for never

}  // namespace qvplat::user::caret
