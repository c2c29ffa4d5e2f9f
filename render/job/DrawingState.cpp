// The per-job state of the drawing code: the image output state, the
// downloaded fonts, the colour state word and the escape status. Drawing
// does not hold images back or download fonts yet, so there is nothing to
// flush or remove at a page end.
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

int ReleaseDownloadedFonts(RendererContext* context) {
  context->downloadedFonts.count = 0;
  return 0;
}

void ResetDownloadedFonts(RendererContext* context) {
  std::free(context->downloadedFonts.list);
  context->downloadedFonts = DownloadedFonts{};
}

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
  if (context != nullptr) std::memset(context->graphicsStateCache, 0, sizeof(context->graphicsStateCache));
}

// Pages are placed without a transform: nothing to write.
int SetPageTransform(RendererContext* /*context*/, const float* /*matrix*/) { return 0; }

}  // namespace kzr
