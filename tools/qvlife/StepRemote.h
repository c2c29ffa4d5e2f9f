// Step 8's remote PC: another PC of the network (its own machine folder in
// the life's folder, `remote/`), on which the remote installer installs
// the driver and queue, and which the uninstallation of step 9 uninstalls
// on that PC itself.
#pragma once

#include "Life.h"

namespace qvlife {

// The remote PC's own uninstallation, run on it as its user runs it, and
// its snapshot compared with the one step 8 took before the remote
// installation; `thatStays` names what stays by design (null for the
// rest). Done without a remote PC (step 8 not run), saying so.
StepResult UninstallRemotePc(Life& life, const char* (*thatStays)(const std::string& entry));

}  // namespace qvlife
