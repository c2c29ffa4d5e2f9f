// The per-job state of the drawing code: the colour state word and the
// stamp test of the page decoration.
#include <cstdlib>
#include <cstring>

#include "DeviceParams.h"
#include "JobServices.h"
#include "LayoutPlacement.h"
#include "Marks.h"
#include "PageRecords.h"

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

// A frame around each of the first `position` cells of the side.
int DrawNupFrames(RendererContext* context, uint16_t position) {
  if (context == nullptr) return -1;
  const PageLayoutSettings& layout = context->layout;
  PlacementParams params = BuildPlacementParams(layout.evaluated, layout.logicalRecord, layout.physicalRecord);
  if (layout.evaluated.bookletNup && context->bookletHalfMark) {
    // The cells of the booklet half the pages were placed in, drawn from the
    // logical page's printable corner: the replay puts the frames, as it puts
    // the pages, through the half's placement.
    params = BookletNupParams(layout.evaluated, layout.logicalRecord, layout.physicalRecord);
    const uint16_t across = layout.evaluated.resolutionAcross != 0 ? layout.evaluated.resolutionAcross : 600;
    const float left = TenthsToDots(layout.logicalRecord.leftMargin, across);
    const float top = TenthsToDots(layout.logicalRecord.topMargin, across);
    params.usableLeft -= left, params.usableRight -= left;
    params.usableY0 += top, params.usableY1 += top;
  }
  const uint16_t x = static_cast<uint16_t>(GetDeviceParamValue(context, 0x0014, kParamUShort));
  const uint16_t y = static_cast<uint16_t>(GetDeviceParamValue(context, 0x0015, kParamUShort));
  return DrawNupFramesFor(context, params, position, context->counters.sidesOnSheet % 2u, x, y);
}

}  // namespace kzr
