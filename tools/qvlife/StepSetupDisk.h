// Step 7's second PC: a machine of its own in the life's folder (pc2/), on
// which the set-up disk's installer installs the queue, and which step 9
// uninstalls on that PC itself.
#pragma once

#include "Life.h"

namespace qvlife {

// The second PC's own uninstallation, run on it as its user runs it, and
// its snapshot compared with the one step 7 took before the disk's
// installation; `thatStays` names what stays by design (null for the
// rest). Done without a second PC (step 7 not run), saying so.
StepResult UninstallSecondPc(Life& life, const char* (*thatStays)(const std::string& entry));

}  // namespace qvlife
