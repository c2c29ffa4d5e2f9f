// What the application private escapes asked of the job, applied when the
// job's settings are evaluated: the layout and duplex requests written to
// their device parameters (the values before them kept), the page colour
// mode as the dual-colour code; and the capability table those escapes
// answer from.
#pragma once

#include <cstdint>

#include "RendererContext.h"

namespace kzr {

// One row of the capability table.
struct DirectCapability {
  uint16_t feature;
  uint16_t escape;
  uint32_t lowestLevel;
  uint32_t values[3];
};
static_assert(sizeof(DirectCapability) == 20);

// 0 with the row copied out (when `row` is given), -1 when the feature is
// not available.
int QueryDirectCapability(RendererContext* context, uint16_t feature, DirectCapability* row);

// Whether a layout request may change the parameter (0x0127, 0x0108,
// 0x0126 follow their features' "*CustomizeFlag:"; any other may).
bool IsCustomizable(RendererContext* context, uint16_t parameter);

// The page colour mode code of the job's dual-colour selection (0 for none).
int DualColourCode(RendererContext* context);

// 0, or -1 without a context or status.
int ApplyEscapeRequests(RendererContext* context, EscapeStatus* status);

}  // namespace kzr
