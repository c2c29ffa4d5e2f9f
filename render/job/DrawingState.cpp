// The per-job state of the drawing code: the image output state, the
// colour state word and the caches of the graphics and text attributes.
// Drawing does not hold images back yet, so there is nothing to flush.
#include <cstdlib>
#include <cstring>

#include "JobServices.h"

namespace kzr {

struct ImageOutputState {
  int compression;
};

int CreateImageOutputState(RendererContext* context, int compression) {
  ReleaseImageOutputState(context);
  auto* state = static_cast<ImageOutputState*>(std::calloc(1, sizeof(ImageOutputState)));
  if (state == nullptr) return -1;
  state->compression = compression;
  context->imageOutput = state;
  return 0;
}

void ReleaseImageOutputState(RendererContext* context) {
  std::free(context->imageOutput);
  context->imageOutput = nullptr;
}

int FlushPendingImages(RendererContext* /*context*/, int /*flag*/) { return 0; }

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

void ResetGraphicsStateCache(RendererContext* context) {
  if (context == nullptr) return;
  std::memset(context->graphicsStateCache, 0, sizeof(context->graphicsStateCache));
  ResetTextAttributes(context);
}

void ResetTextAttributes(RendererContext* context) {
  TextAttributeCache& t = context->textAttributes;
  t = TextAttributeCache{};
  t.resendAll = 1;
  t.scale[0] = t.scale[1] = 1.0f;
  std::strcpy(t.fontName, "No Font");
}

// Pages are placed without a transform: nothing to write.
int SetPageTransform(RendererContext* /*context*/, const float* /*matrix*/) { return 0; }

}  // namespace kzr
