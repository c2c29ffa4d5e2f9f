// Hands the control factory and the display creator the classes of the
// page dialogs and controls: separators, mixed sizes, the page layout and
// its picture. RegisterJobDialogClasses calls it.
#pragma once

namespace Kzpf {

void RegisterJobPageClasses();

}  // namespace Kzpf
