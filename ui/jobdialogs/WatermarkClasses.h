// Hands the control factory and the display creator the watermark screens'
// classes: the edit dialog and its controls, the preview, the tabs and the
// watermark tab's buttons. Part of RegisterJobDialogClasses.
#pragma once

namespace Kzpf {

void RegisterWatermarkClasses();

}  // namespace Kzpf
