// Booklets: the stored pages go two to a side of a sheet that is folded in
// the middle, in booklet order, optionally in subsets of sheets and with
// creep. Each half of a side is one stored page replayed with the placement
// of its half; a side with two pages writes one BeginPage (with the higher
// page) and one EndPage (with the other).
#include <algorithm>
#include <cstring>
#include <vector>

#include "DeviceParams.h"
#include "Feed.h"
#include "JobServices.h"
#include "LayoutPlacement.h"
#include "PageRecords.h"
#include "PageState.h"
#include "PclXl.h"
#include "Placement.h"
#include "Support.h"

namespace kzr {
namespace {

constexpr int16_t kBypassTray = 4;

bool Begun(const RendererContext* c) { return (c->jobState & kJobBegun) != 0; }
bool Counting(const RendererContext* c) { return (c->replayOrderState & 0x7) == 4; }
int Pass(const RendererContext* c) { return c->replayOrderState & 0x3; }

// Reverse order, forced on in the first manual-duplex pass unless the paper comes from the bypass tray.
bool BookletReverse(const RendererContext* c) {
  const JobSettings& s = c->jobSettings;
  if (s.reverseOrder) return true;
  return s.manualDuplex && Pass(c) == 1 && c->currentMediaSource != kBypassTray;
}

}  // namespace

int BookletLayoutOf(RendererContext* context, uint16_t page, BookletLayout* out) {
  if (context == nullptr || out == nullptr) return -1;
  *out = BookletLayout{};
  out->layout = context->layout.evaluated;
  out->physical = context->layout.physicalRecord;
  out->page = context->layout.logicalRecord;
  out->paperOrientation = context->layout.evaluated.paperOrientation;
  int result = LoadPagePaper(context, &out->page, &out->paperOrientation, page);
  // Creep and the extra shift as the job's layout evaluated them.
  const EvaluatedLayout& l = context->layout.evaluated;
  out->param144 = l.value0144;
  out->creepMarginOn = l.creepMarginOn;
  out->creepSize = l.creepSize;
  out->creepMargin = l.creepMargin;
  out->extraShift = l.extraShift;
  out->extraAcross = l.extraAcross, out->extraDown = l.extraDown;
  out->jobNup = context->jobSettings.evaluated.nup;
  return result;
}

int BuildBookletPlacement(BookletPlacementRecord* b, const BookletLayout& in, int secondHalf, int mirror,
                          uint16_t page, uint16_t creepBase, uint16_t sheetIndex) {
  if (b == nullptr) return -1;
  *b = BookletPlacementRecord{};
  const EvaluatedLayout& l = in.layout;
  const uint16_t across = l.resolutionAcross != 0 ? l.resolutionAcross : 600;
  const uint16_t down = l.resolutionDown != 0 ? l.resolutionDown : 600;
  const auto x = [across](float v) { return TenthsToDots(v, across); };
  const auto y = [down](float v) { return TenthsToDots(v, down); };
  const PaperGeometryRecord& g = in.page;
  const PaperGeometryRecord& s = in.physical;
  if (!l.bookletNup) {
    b->extentX = x(g.width), b->extentY = y(g.height);
    b->printLeft = x(g.leftMargin), b->printTop = y(g.topMargin);
    b->printRight = x(g.leftMargin + g.printWidth), b->printBottom = y(g.topMargin + g.printHeight);
    b->paperOrientation = in.paperOrientation;
  } else {
    // The half page the logical pages were laid out on: upright, whatever
    // the document's orientation (its pages stand in it as they do).
    const BookletHalfPage half = BookletHalfPageOf(l, s);
    b->printLeft = half.left, b->printTop = half.top;
    b->printRight = half.left + half.width, b->printBottom = half.top + half.height;
    b->extentX = half.extentX, b->extentY = half.extentY;
    b->paperOrientation = 0;
  }
  b->sheetWidth = x(s.width), b->sheetHeight = y(s.height);
  b->usableLeft = x(s.leftMargin), b->usableTop = y(s.topMargin);
  b->usableRight = x(s.leftMargin + s.printWidth), b->usableBottom = y(s.topMargin + s.printHeight);
  b->documentLandscape = l.bookletNup ? 0 : l.landscape;
  if (l.bookletNup) {
    b->areaLeft = x(s.areaLeft), b->areaRight = x(s.areaRight);
    b->areaTop = x(s.areaTop), b->areaBottom = x(s.areaBottom);
  } else {
    const bool landscapePaper = in.paperOrientation == 1;
    const uint16_t horizontal = landscapePaper ? down : across, vertical = landscapePaper ? across : down;
    b->areaLeft = TenthsToDots(g.areaLeft, horizontal), b->areaRight = TenthsToDots(g.areaRight, horizontal);
    b->areaTop = TenthsToDots(g.areaTop, vertical), b->areaBottom = TenthsToDots(g.areaBottom, vertical);
  }
  b->alignment = l.bookletNup ? LandscapeAlignment(page, 0, l.bookletBinding == 1 ? 0 : 2)
                              : LandscapeAlignment(page, l.landscape, l.alignment);
  b->resolutionAcross = across, b->resolutionDown = down;
  b->param144 = TenthsToDots(in.param144, across);
  b->creepMargin = TenthsToDots(in.creepMargin, across);
  b->creepSize = TenthsToDots(in.creepSize, across);
  b->secondHalf = secondHalf ? 1 : 0;
  b->mirror = mirror ? 1 : 0;
  b->turn180 = l.turn180;
  b->creepMarginOn = in.creepMarginOn;
  b->extraShift = in.extraShift;
  b->extraAcross = TenthsToDots(in.extraAcross, across), b->extraDown = TenthsToDots(in.extraDown, across);
  b->nup = in.jobNup;
  b->creepBase = creepBase, b->sheetIndex = sheetIndex;
  return 0;
}

int BookletPlacement(float matrix[6], const BookletPlacementRecord& b) {
  if (matrix == nullptr) return -1;
  PlacementParams p{};
  p.extentX = b.extentX, p.extentY = b.extentY;
  p.printLeft = b.printLeft, p.printBottom = b.printBottom, p.printRight = b.printRight, p.printTop = b.printTop;
  if (b.paperOrientation) {
    std::swap(p.extentX, p.extentY);
    std::swap(p.printLeft, p.printTop);
    std::swap(p.printBottom, p.printRight);
  }
  // The record's printable box is measured down from the page's top edge; the
  // placement's numbers are measured up from its bottom edge.
  const float topMargin = p.printTop;
  p.printTop = p.extentY - topMargin;
  p.printBottom = p.extentY - p.printBottom;
  const float uw = b.usableRight - b.usableLeft, uh = b.usableBottom - b.usableTop;
  if (b.nup > 1 && b.creepMarginOn && uw > 0 && uh > 0) {
    const float r = std::min(uw / uh, 0.5f * uh / uw);
    p.extentX -= (b.param144 + b.creepMargin) / r;
    p.printRight -= (b.param144 + b.creepMargin) / r;
  }
  // Half of the sheet along its height, axes exchanged: the half is turned by a quarter afterwards.
  const float middle = (b.usableTop + b.usableBottom) / 2;
  // The shift edges that move the half's sides along the fold: a landscape
  // page's edges are named turned (ImageShiftAdjust), so it takes the edges
  // whose turn lands on the same sides.
  const bool landscapePage = b.paperOrientation != 0;
  if (b.secondHalf) {
    p.usableLeft = middle, p.usableRight = b.usableBottom, p.shiftEdge = landscapePage ? 4 : 1;
  } else {
    p.usableLeft = b.usableTop, p.usableRight = middle, p.shiftEdge = landscapePage ? 3 : 2;
  }
  p.usableY1 = b.usableRight, p.usableY0 = b.usableLeft;
  p.sheetX = b.sheetHeight, p.sheetY = b.sheetWidth;
  p.columns = p.rows = 1, p.nup = 1;
  p.zoomOn = 0, p.zoomPercent = 100;
  p.scaleAcross = p.scaleDown = 10000;
  p.turn180 = b.turn180;
  p.keepOppositeEdge = b.creepMarginOn;
  p.alignment = b.alignment;
  p.documentLandscape = b.documentLandscape;
  // A landscape page is turned a quarter into its upright half (the sheet
  // is rotated as the page is, with no N-up turn): the half's fit measures
  // it so, and the page would otherwise stand across the fold.
  p.sheetRotated = b.documentLandscape;
  p.paperLandscape = b.paperOrientation;
  p.areaLeft = b.areaLeft, p.areaRight = b.areaRight, p.areaTop = b.areaTop, p.areaBottom = b.areaBottom;
  p.extraShift = b.extraShift, p.extraAcross = b.extraAcross, p.extraDown = b.extraDown;
  const float shift = b.sheetHeight * 0.5f + b.param144 +
                      (static_cast<float>(b.creepBase) - static_cast<float>(b.sheetIndex)) * b.creepSize / 10;
  p.shiftFirst = p.shiftSecond = shift;
  p.gutter = b.sheetIndex * b.creepSize / 10 + b.creepMargin;
  if (b.nup > 1) {
    p.turn180 = 0;
    if (b.creepSize == 0) p.extraShift = 0, p.extraAcross = p.extraDown = 0, p.keepOppositeEdge = 0;
  }
  float m[6];
  if (PlaceCell(m, p, 1, 1, nullptr) != 0) return -1;
  if (b.mirror) {
    const float turn[6] = {-1, 0, 0, -1, b.sheetHeight, b.sheetWidth};
    MultiplyMatrix(m, turn);
  }
  const float quarter[6] = {0, 1, -1, 0, b.sheetWidth, 0};
  MultiplyMatrix(m, quarter);
  if (b.nup < 2) {
    if (ComposePlacementMatrix(m, matrix, p.extentY, p.printLeft, topMargin, p.sheetX) != 0) return -1;
  } else {
    std::memcpy(matrix, m, sizeof(m));
  }
  return UsableMatrix(matrix) ? 0 : -1;
}

BookletHalfPage BookletHalfPageOf(const EvaluatedLayout& l, const PaperGeometryRecord& s) {
  const uint16_t across = l.resolutionAcross != 0 ? l.resolutionAcross : 600;
  const auto x = [across](float v) { return TenthsToDots(v, across); };
  const float w = x(s.printWidth), h = x(s.printHeight);
  const float r = w > 0 && h > 0 ? std::min(w / h, (h / 2) / w) : 1.0f;
  BookletHalfPage half{};
  half.left = x(s.leftMargin), half.top = x(s.topMargin);
  half.width = (h / 2) / r, half.height = w / r;
  half.extentX = x(s.areaLeft) + half.width + x(s.areaRight);
  half.extentY = x(s.areaTop) + half.height + x(s.areaBottom);
  return half;
}

PlacementParams BookletNupParams(const EvaluatedLayout& l, const PaperGeometryRecord& logical,
                                 const PaperGeometryRecord& physical) {
  // The logical page as it is, its N-up cells on the half page: the pages
  // stand in the half as they stand on a sheet of their own, and the half's
  // placement turns the whole half onto the paper.
  PlacementParams p = BuildPlacementParams(l, logical, physical);
  const BookletHalfPage half = BookletHalfPageOf(l, physical);
  p.sheetX = half.extentX, p.sheetY = half.extentY;
  p.usableLeft = half.left, p.usableRight = half.left + half.width;
  p.usableY1 = half.extentY - half.top, p.usableY0 = half.extentY - half.top - half.height;
  return p;
}

int BookletNupPlacement(RendererContext* c, float m[6]) {
  if (c == nullptr || m == nullptr) return -1;
  const EvaluatedLayout& l = c->layout.evaluated;
  const PaperGeometryRecord& s = c->layout.physicalRecord;
  if (s.printWidth == 0 || s.printHeight == 0) return -1;
  PlacementParams p = BookletNupParams(l, c->layout.logicalRecord, s);
  if (l.nup != 0) p.alignment = LandscapeAlignment(c->counters.logicalPageCounter / l.nup, l.sheetRotated, l.alignment);
  const uint32_t cell = c->counters.nupPosition % 32, side = c->counters.sidesOnSheet % 2;
  if (PlaceCell(m, p, cell + 1, side + 1, nullptr) != 0) return -1;
  return UsableMatrix(m) ? 0 : -1;
}

int ReplayBookletSide(RendererContext* context, int secondHalf, int mirror, uint16_t page, uint32_t flags,
                      int32_t otherPage, int colourMode, int16_t media, uint16_t creepBase, uint16_t sheetIndex,
                      ReplayMarks* marks) {
  if (marks != nullptr) *marks = ReplayMarks{};
  BookletLayout layout{};
  int result = BookletLayoutOf(context, page, &layout);
  BookletPlacementRecord record{};
  result |= BuildBookletPlacement(&record, layout, secondHalf, mirror, page, creepBase, sheetIndex);
  float matrices[3][6] = {};
  result |= BookletPlacement(matrices[0], record);
  if (layout.layout.bookletNup) {
    BookletPlacementRecord second = record;
    if (second.secondHalf != 1) second.param144 = 0;
    result |= BookletPlacement(matrices[1], second);
    BookletPlacementRecord third = record;
    third.param144 = third.creepMargin = third.creepSize = 0;
    result |= BookletPlacement(matrices[2], third);
  }
  if (result != 0) return -1;
  return ReplayPage(context, page, flags, matrices, otherPage, colourMode, media, marks);
}

int ReplayBookletRange(RendererContext* context, uint16_t first, uint16_t last, uint16_t creepBase) {
  if (!Begun(context) || last < first) return -1;
  const JobSettings& s = context->jobSettings;
  const EvaluatedLayout& l = context->layout.evaluated;
  int result = 0;
  if (context->channel->recordedPageCount != 0) {
    const uint16_t sides = BookletSides(first, last, s.firstSheetSingle);
    if (sides < 1) return -1;
    // The creep step of the range.
    uint16_t base = static_cast<uint16_t>((sides - 1) / 2), offset = 0;
    if (base < creepBase && first != 0 && l.creepMarginOn) {
      offset = static_cast<uint16_t>(creepBase - base);
      base = creepBase;
    }
    if (s.manualDuplex) {
      context->manualDuplexPageTotal = static_cast<uint16_t>(context->manualDuplexPageTotal + sides);
      if (Counting(context)) return 0;
    }
    // The job's own reverse order: the reverse order forced on in the first
    // manual-duplex pass orders the subsets, not the sides within them (else
    // the two passes would print the same halves twice).
    const bool faceDown = (s.firstBookletOrder != 0) != (s.reverseOrder != 0);
    for (uint16_t o = 0; o < sides; ++o) {
      uint16_t position = o;
      if (s.manualDuplex) {
        const int side = ManualDuplexPosition(context, o, static_cast<uint16_t>(sides - 1), sides / 2);
        if (side < 0) {
          result = -1;
          continue;
        }
        position = static_cast<uint16_t>(side);
        if ((Pass(context) == 1 && position % 2 == 0) || (Pass(context) == 2 && position % 2 == 1)) continue;
      }
      if (s.firstSheetMode == 3 && position == 1 && s.firstSheetSource == context->currentMediaSource)
        result |= WriteBlankPage(context, s.firstSheetSource);
      uint16_t slot[2];
      for (int half = 0; half < 2; ++half)
        slot[half] = BookletSlot(first, last, position, static_cast<int>(l.bookletBinding), half, faceDown ? 1 : 0,
                                 s.firstSheetSingle);
      if (slot[0] == 0xFFFF || slot[1] == 0xFFFF) return -1;
      const bool filled[2] = {slot[0] != kBlankSlot, slot[1] != kBlankSlot};
      int16_t media = -1;
      if (s.firstSheetMode == 1 || s.firstSheetMode == 3) {
        for (int half = 0; half < 2; ++half)
          if (filled[half] && (slot[half] == 0 || (slot[half] == 1 && !s.firstSheetSingle)))
            media = QueryTrayMedia(context, s.firstSheetSource);
      }
      const int mirror = l.bookletBinding == 2 ? 1 : 0;
      const uint16_t sheetIndex = static_cast<uint16_t>(offset + position / 2);
      if (filled[0] && filled[1]) {
        const int high = slot[1] > slot[0] ? 1 : 0, low = 1 - high;
        ReplayMarks marks{};
        result |= ReplayBookletSide(context, high, mirror, slot[high], kReplayOpening, slot[low], s.colourMode, media,
                                    base, sheetIndex, &marks);
        // When the first page could not begin the side, the other opens it itself.
        const uint32_t flags = marks.begun ? kReplayClosing : kReplayWhole;
        ReplayMarks other{};
        result |= ReplayBookletSide(context, low, mirror, slot[low], flags, slot[high], s.colourMode, media, base,
                                    sheetIndex, &other);
        if (marks.begun && !other.ended) result |= PxlWriteByte(context, pxl::kEndPage);
      } else if (filled[0] || filled[1]) {
        const int half = filled[1] ? 1 : 0;
        result |= ReplayBookletSide(context, half, mirror, slot[half], kReplayWhole, kNoPage, s.colourMode, media, base,
                                    sheetIndex);
      } else if (!faceDown) {
        // A side with no page: from the tray the side would have been fed from.
        result |= WriteBlankPage(context, media != -1 ? s.firstSheetSource
                                                      : static_cast<int16_t>(context->currentMediaSource));
      }
    }
  }
  if (first == last && s.driverCollation && !s.newSectionSupport)
    result |= WriteBlankPage(context, static_cast<int16_t>(context->currentMediaSource));
  if (context->pageRecorder != nullptr) ResetPlacement(&context->pageRecorder->holder);
  return result;
}

int ReplayBooklet(RendererContext* context) {
  if (!Begun(context)) return -1;
  const JobSettings& s = context->jobSettings;
  const uint16_t count = context->channel->recordedPageCount;
  if (count == 0) return 0;
  const uint16_t first = context->channel->firstPageIndex;
  const uint32_t size = s.evaluated.bookletSubset;
  const uint16_t creep = static_cast<uint16_t>(size != 0 ? size - 1 : 0);
  const bool reverse = BookletReverse(context);
  const bool single = s.firstSheetSingle != 0;
  int result = 0;
  if (s.storePages && s.evaluated.bookletKind == 2 && size != 0) {
    // Subsets of b pages, the first two short when the first sheet is single-sided.
    const int32_t b = static_cast<int32_t>(4 * size);
    const int32_t n = single ? (count + 2 + b - 1) / b : (count + b - 1) / b;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t i = reverse ? n - 1 - k : k;
      int32_t start = first + i * b;
      if (i != 0 && single) start -= 2;
      int32_t end = start + b - 1;
      if (i == n - 1) end = first + count - 1;
      else if (i == 0 && single) end = first + b - 3;
      if (end < start) return -1;
      result |= ReplayBookletRange(context, static_cast<uint16_t>(start), static_cast<uint16_t>(end), creep);
    }
    return result;
  }
  if (s.evaluated.bookletKind == 1 && size != 0) {
    const int n = BookletSubsets(count, reverse ? 1 : 0, size, nullptr);
    if (n <= 0) return -1;
    std::vector<BookletSubset> subsets(static_cast<size_t>(n));
    if (BookletSubsets(count, reverse ? 1 : 0, size, subsets.data()) != 0) return -1;
    const uint16_t base = static_cast<uint16_t>((subsets[0].last - subsets[0].first) / 4);
    for (const BookletSubset& e : subsets)
      result |= ReplayBookletRange(context, static_cast<uint16_t>(first + e.first),
                                   static_cast<uint16_t>(first + e.last), base);
    return result;
  }
  const uint32_t last = uint32_t{first} + count - 1;
  if (last > 0xFFFF) return -1;
  return ReplayBookletRange(context, first, static_cast<uint16_t>(last), creep);
}

}  // namespace kzr
