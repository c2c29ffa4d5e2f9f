// The per-job state of the drawing code: the colour state word and the
// stamp test of the page decoration.
#include <cstdlib>
#include <cstring>

#include "JobServices.h"

namespace kzr {

int CreateColourState(RendererContext* context) {
  ReleaseColourState(context);
  context->jobColourState = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
  context->colourStateRecord.colourStateWord = 0;
  return context->jobColourState != nullptr ? 0 : -1;
}

void ReleaseColourState(RendererContext* context) {
  std::free(context->jobColourState);
  context->jobColourState = nullptr;
}

// No header or footer stamping is asked of a job's settings here: only the
// header mode of the page decoration makes drawing a stamp.
int IsStampActive(RendererContext* context) {
  return context != nullptr && context->stampMode == 0 && context->headerMode != 0 ? 1 : 0;
}

int DrawNupFrames(RendererContext* /*context*/, uint16_t /*position*/) { return 0; }

}  // namespace kzr
