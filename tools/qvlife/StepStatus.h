// Step 4's own helpers: what the installation package lays out for the
// status programs and the supplies program (and takes away again), and the
// user's hand on the life's display (a click).
#pragma once

#include <string>

#include "Life.h"
#include "windows.h"

namespace qvlife {

inline constexpr char16_t kStatusFolder[] = u"C:\\Program Files\\Quorvel\\Status Monitor\\";
inline constexpr char16_t kReorderFolder[] = u"C:\\Program Files\\Quorvel\\Reorder\\";
inline constexpr char16_t kOrderSite[] = u"https://www.quorvel.example/order";

// The package's status monitor: the folder with the console, the
// selection list and the status window's library, the status-monitor tree
// that names them (the set-up's values), the two outside services'
// stand-ins registered and started; the supplies program's folder and its
// Reorder tree (its installation values); the PC owner's web
// browser. False with the reason.
bool LayOutStatusMonitor(Life& life, std::string* why);

// What the package's uninstall of the status monitor takes away again
// (the folders, both trees in HKLM, the console's Run value, the services,
// and the per-user settings the programs wrote), and the owner's browser:
// the PC as the step found it.
void TakeAwayStatusMonitor(Life& life);

// What the status manager keeps of the printers' status, which the driver's
// language monitor writes as long as a queue of the driver lives: taken
// away with the package's uninstall once the queues are gone.
void TakeAwayStatusStore();

// A click of the person's mouse at a place of the screen (the X server's
// own input, as a hand on the mouse gives it). False when it cannot.
bool ClickScreen(const std::string& display, int x, int y);

}  // namespace qvlife
