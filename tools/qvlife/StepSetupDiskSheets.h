// Step 7's first part: the owner sets up the first PC's queue before the
// disk is made, through the driver's own sheets as Windows opens them
// (`rundll32 printui.dll,PrintUIEntry /e` and `/p`).
#pragma once

#include <functional>
#include <string>

#include "Life.h"

namespace qvlife {

// Opens the queue's printing preferences on `display` (empty: none), picks
// another paper size and two-sided printing, saves them as the favourite
// `favourite` and presses OK; then its printer properties, installs the
// optional tray and more memory, OK. `picture` is called with a name once
// each sheet or dialog shows. Empty when done, else what went wrong.
std::string ChangeQueueSettings(Life& life, const std::u16string& queue, const std::u16string& favourite,
                                const std::string& display, const std::function<void(const std::string&)>& picture);

}  // namespace qvlife
