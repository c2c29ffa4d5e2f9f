// Hands the control factory and the display creator the classes of this
// library by their names (RegisterControlClass, RegisterDialogClass). The
// plug-in calls it once before its first display; calling it again changes
// nothing.
#pragma once

namespace Kzpf {

void RegisterFeatureControlClasses();

}  // namespace Kzpf
