// The desktop's keyboard and mouse input held back while the access-point
// scan runs, so that nothing is clicked before its list is there. The
// machine the tool runs on has no input of its own to hold: the state is
// recorded, and the page that holds it always lets it go (its scan's end,
// or the page's end).
#pragma once

namespace qvactool {

void BlockDesktopInput(bool on);
bool DesktopInputBlocked();

}  // namespace qvactool
