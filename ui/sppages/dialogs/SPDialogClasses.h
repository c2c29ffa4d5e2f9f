// Hands the control factory and the display creator the classes of the
// special-pages dialogs and of the controls inside them, by their names.
// The plug-in calls it once when it loads, before its first display;
// calling it again changes nothing.
#pragma once

namespace Kzpf {

void RegisterSpecialPagesClasses();

}  // namespace Kzpf
