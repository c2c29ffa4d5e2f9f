// The system's folder browser as the set-up disk dialogs use it: the
// destination folder browser (the browser rearranged, with a field for the
// path and a button that makes a new folder) and the network printer
// browser (the network's computers and the printers they share).
#pragma once

#include <string>

#include "windows.h"

namespace qvezui {

// From `start` (taken when it is an existing folder of at most 245
// characters); 1 with *path the chosen or made folder for OK, 2 for Cancel.
int BrowseDestFolder(HWND owner, const std::string& start, std::string* path);

// A printer shared on the network; true with *result its network name
// ("\\PC-A\P7410"), false when none was chosen.
bool BrowseNetworkPrinter(HWND owner, std::string* result);

}  // namespace qvezui
