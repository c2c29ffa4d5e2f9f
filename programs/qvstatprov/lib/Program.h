// The status console's program: its start sequence, the single instance
// per session and the hand-over of a second instance's command.
#pragma once

#include <windows.h>

#include <string>

namespace qvstatprov {

// Runs the program with its arguments (the command line after the
// program's name); its exit code.
int RunProgram(HINSTANCE instance, const std::u16string& arguments);

// A second instance: hands `command` to the running console (found by its
// class and title within `findWait` ms): a posted message, or the command
// pipe when the post is refused. False when nothing was handed over.
bool HandOver(const std::u16string& command, DWORD findWait = 10000);

}  // namespace qvstatprov
