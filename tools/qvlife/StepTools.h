// What the steps of the life share: the step's results, the build's
// programs run on the PC, the suite's queues, and other processes' windows
// found and waited for.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Life.h"
#include "ui_driver.h"
#include "windows.h"

namespace qvlife {

inline constexpr char16_t kDriver[] = u"Quorvel Printer P7410 PCL6";

inline StepResult Done(std::string message = {}) { return {Outcome::kDone, std::move(message)}; }
inline StepResult Skipped(std::string message) { return {Outcome::kSkipped, std::move(message)}; }
inline StepResult Failed(std::string message) { return {Outcome::kFailed, std::move(message)}; }

// A program of the build run on the PC (its QV_MACHINE), its output said.
int RunProgram(Life& life, const std::vector<std::string>& args, std::string* output);

// A step (or a part of it) run by the life's host started again for it
// alone, with the environment variable `own` set: a run of the package of
// its own, whose modules are loaded afresh (a module starts its dialog
// thread once per load). Its lines go into the life's log; its result is
// the part's.
StepResult RunOnItsOwn(Life& life, const char* own, const char* step, int number);

// The queues of the P7410 driver on the PC, with their ports.
std::vector<std::pair<std::string, std::string>> SuiteQueues();

// The jobs the P7410 queues still hold that are not printed, as
// "queue: document (status)" lines; empty once every queue is idle.
std::string JobsLeft();

// The shown top-level windows of the PC that belong to other processes than
// this one, with their titles.
std::vector<std::pair<HWND, std::string>> OthersWindows();
// Ends every other process that shows a window: what a step leaves running.
void EndOthersShowing();

// Whether the status console (its process) has made the status window of
// `queue`, shown or not: once it has, the console is ready for its printers.
bool HasStatusWindowFor(DWORD console, const std::u16string& queue);

// Waits until `found` picks a window of the others'; null at the limit.
HWND WaitForWindow(const std::function<bool(HWND, const std::string&)>& found, std::chrono::seconds limit);

DWORD ProcessOf(HWND w);

// A shown control of the window `top` (another process's too), at any
// depth, by its id; null when none shows. With `shownOnly` false, one of
// its pages' controls whether shown or not.
HWND Control(HWND top, int id, bool shownOnly = true);

// Polls `ready` until it holds; false at the limit.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::seconds limit);
// A document of one page with `line` on it, printed as an application
// prints it (drawn on the queue's device context): the spooler's job id, 0
// when it did not print.
int PrintDocument(const std::u16string& queue, const std::u16string& name, const std::u16string& line);

// A window's text (empty for no window).
using qvtest::ui::TextOf;

// A click on a button, posted (BM_CLICK): what the click starts (a modal
// chooser, a question) does not hold this process up. False for no button.
bool PostClick(HWND button);

// A user's click on the middle of a control: the mouse input the window
// manager posts (to the window under that point), for the program's own
// loops to take.
void MouseClick(HWND target);

// The steps a file of their own drives (Steps.cpp has the table).
StepResult Roads(Life& life);      // 2
StepResult InstallUsbPrinter(Life& life);  // 3: the package's USB road, a run of its own
bool InUsbRun();  // this host is that run
StepResult Status(Life& life);     // 4
StepResult Toolbox(Life& life);    // 5
StepResult Update(Life& life);     // 6
void TakeAwayUpdater(Life& life);  // 9: the package takes away what it laid out for step 6
StepResult SetupDisk(Life& life);  // 7
StepResult Remote(Life& life);     // 8

}  // namespace qvlife
