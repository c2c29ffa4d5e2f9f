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

// Drawing is a stamp while stamp mode is on for a job that stamps headers or
// footers, or while the page decoration's header mode is on.
int IsStampActive(RendererContext* context) {
  if (context == nullptr) return 0;
  if (context->stampMode != 0)
    return context->jobSettings.headerStamping || context->jobSettings.footerStamping ? 1 : 0;
  return context->headerMode != 0 ? 1 : 0;
}

// The stamp value while stamp mode draws a job's headers or footers.
int GetStampPageValue(RendererContext* context) {
  if (context == nullptr || context->stampMode == 0) return 0;
  const JobSettings& s = context->jobSettings;
  return s.headerStamping || s.footerStamping ? static_cast<int>(s.stampValue) : 0;
}

int DrawNupFrames(RendererContext* /*context*/, uint16_t /*position*/) { return 0; }

}  // namespace kzr
