// The per-job state of the drawing code: the downloaded fonts, the colour
// state word and the escape status. Drawing does not hold images back or
// download fonts yet, so there is nothing to flush or remove at a page end.
#include <cstdlib>
#include <cstring>

#include "JobServices.h"

namespace kzr {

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

int IsStampActive(RendererContext* /*context*/) { return 0; }

void InitEscapeStatus(RendererContext* context) { context->escapeStatus = EscapeStatus{}; }

int DrawNupFrames(RendererContext* /*context*/, uint16_t /*position*/) { return 0; }

}  // namespace kzr
