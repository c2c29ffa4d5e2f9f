// Hands the control factory and the display creator the classes of the
// job-option dialogs, and those of the per-feature controls beneath them,
// by their names. The plug-in calls it once when it loads, before its first
// display; calling it again changes nothing.
#pragma once

namespace Kzpf {

void RegisterJobDialogClasses();

}  // namespace Kzpf
