/*
 * Turns the document's and the printer's paper sizes into records of margins and printable size,
 * and picks the paper source of a side. FillPaperInputs reads the context into a plain struct,
 * with help from SheetPaper, PaperResourceFactsOf and UserMarginsInForce, and the two Compute
 * functions then work from that struct alone. CheckCustomPaper takes a finished record, so it
 * comes after them. SelectSheetSourceFrom stands apart: it carries state from one side to the
 * next, so it has to be called in side order, beginning with side counter 0.
 */
#include "PaperGeometry.h"

#include <cstring>
#include <utility>

#include "DeviceData.h"
#include "DeviceParams.h"

namespace kzr {
namespace {

// Equal or reversed bounds give 0 instead of wrapping round. Subtracting in the fine units means
// the result is rounded once.
uint16_t Difference(uint32_t high, uint32_t low) { return ToTenthsMm(high > low ? high - low : 0); }

// The right and bottom margins are what remains, not copies of the left and top: a width of 2101
// with 2000 printable and a left margin of 51 has 50 on the right.
void SetImageArea(PaperGeometryRecord* g) {
  g->areaLeft = g->leftMargin;
  g->areaTop = g->topMargin;
  g->areaRight = static_cast<uint16_t>(g->width - g->leftMargin - g->printWidth);
  g->areaBottom = static_cast<uint16_t>(g->height - g->topMargin - g->printHeight);
}

void ToEdges(PaperGeometryRecord* g) {
  g->leftMargin = g->topMargin = 0;
  g->printWidth = g->width;
  g->printHeight = g->height;
}

}  // namespace

uint16_t ToTenthsMm(uint32_t units) {
  // Adding half the divisor rounds to nearest: 18432 units give 254, 37 give 1 and 36 give 0. The
  // product is formed in 64 bits because a large size times 254 would overflow 32.
  return static_cast<uint16_t>((static_cast<uint64_t>(units) * 254 + 9216) / 18432);
}

int ComputePageGeometryRecord(const PaperInputs& in, PaperGeometryRecord* g, int* landscape, int* userSize) {
  if (g == nullptr || landscape == nullptr || userSize == nullptr) return -1;
  const uint32_t fits = g->fits;
  *g = {};
  g->fits = fits;
  g->paperCode = in.paperCode;
  g->width = ToTenthsMm(in.width);
  g->height = ToTenthsMm(in.height);
  g->printWidth = Difference(in.right, in.left);
  g->printHeight = Difference(in.bottom, in.top);
  *landscape = 0;
  // The swap has to precede the margins, which are derived from the turned sizes.
  if (in.landscape) {
    std::swap(g->width, g->height);
    std::swap(g->printWidth, g->printHeight);
    *landscape = 1;
  }
  // The unprintable part is split evenly with the odd tenth going to the left, so the paper's own
  // left and top offsets count only through the printable size.
  g->leftMargin = static_cast<uint16_t>((g->width - g->printWidth + 1) / 2);
  g->topMargin = static_cast<uint16_t>((g->height - g->printHeight + 1) / 2);
  g->fits = 1;
  *userSize = in.resource.present && in.resource.mediaSize == 0xFF && in.resource.mediaSizeHigh == 0xFF ? 1 : 0;
  int result = 0;
  // The device orientation decides the flag but leaves the sizes as the document's setting turned
  // them. For another value the flag keeps the document's setting.
  if (in.orientation == 1) *landscape = 0;
  else if (in.orientation == 2) *landscape = 1;
  else result = -1;
  // A user-defined paper (code 256) keeps its margins even when printing to the edges.
  if (in.paperCode != 256 && in.edgeToEdge) ToEdges(g);
  // Has to follow ToEdges, whose full printable size then makes the four area margins 0.
  SetImageArea(g);
  if (in.deviceAreaMargins) {
    const uint16_t* m = in.areaMargins;
    // Margins that would leave no width or height are dropped as a set, and the computed area
    // stays.
    if (m[0] + m[1] < g->width && m[2] + m[3] < g->height) {
      g->areaLeft = m[0];
      g->areaRight = m[1];
      g->areaTop = m[2];
      g->areaBottom = m[3];
    }
  }
  return result;
}

int ComputePaperGeometryRecord(const PaperInputs& in, PaperGeometryRecord* g) {
  if (g == nullptr) return -1;
  // The record is input as well as output here, so the caller must have set fits beforehand and it
  // has to be saved before the reset.
  const uint32_t fits = g->fits;
  *g = {};
  g->fits = fits;
  g->paperCode = in.devicePaperCode == 267 && in.hasDocumentPaper ? in.paperCode : in.devicePaperCode;
  g->width = ToTenthsMm(in.deviceWidth);
  g->height = ToTenthsMm(in.deviceHeight);
  g->printWidth = Difference(in.deviceRight, in.deviceLeft);
  g->printHeight = Difference(in.deviceBottom, in.deviceTop);
  g->leftMargin = static_cast<uint16_t>((g->width - g->printWidth + 1) / 2);
  g->topMargin = static_cast<uint16_t>((g->height - g->printHeight + 1) / 2);
  const PaperResourceFacts& r = in.resource;
  // The limits are inclusive and are compared with the full paper size, not the printable part.
  if (in.hasDocumentPaper && r.present && in.formatVersion >= 512) {
    if (r.limit == 0) g->fits = 0;
    else if (r.limit == 2)
      g->fits = g->width >= r.minWidth && g->width <= r.maxWidth && g->height >= r.minHeight &&
                        g->height <= r.maxHeight
                    ? 1
                    : 0;
    else g->fits = 1;
  }
  if (in.edgeToEdge) ToEdges(g);
  // Opposite sides share one rounded-up margin here, unlike in SetImageArea: 101 tenths
  // unprintable give 51 and 51.
  g->areaLeft = g->areaRight = g->leftMargin;
  g->areaTop = g->areaBottom = g->topMargin;
  return 0;
}

int CheckCustomPaper(const PaperGeometryRecord* g, const PaperResourceFacts* r, uint8_t* mediaSize,
                     uint16_t extent[2]) {
  if (g == nullptr || r == nullptr || mediaSize == nullptr || extent == nullptr || !r->present) return -1;
  *mediaSize = r->mediaSize;
  extent[0] = g->width;
  extent[1] = g->height;
  const bool pairsDiffer = std::memcmp(r->sizePairs[0], r->sizePairs[1], sizeof(r->sizePairs[0])) != 0;
  if (pairsDiffer) {
    // The outputs are already written when this fails, so a caller has to go by the return value.
    if (r->mediaSize != 'Q') return -1;
    // A custom size that is exactly A4 goes as A4.
    if (g->width == 2100 && g->height == 2970) {
      *mediaSize = 2;
      // A nonzero extent goes only with 'Q'; a named media size carries 0 by 0.
      extent[0] = extent[1] = 0;
    }
  } else if (r->mediaSize != 'Q') {
    extent[0] = extent[1] = 0;
  }
  return 0;
}

int16_t SelectSheetSourceFrom(const SheetSourceInputs& in, SheetSourceState* s) {
  const auto cancel = [s] {
    if (s->firstSheetMode == 1 || s->firstSheetMode == 3) s->firstSheetMode = 0;
  };
  int16_t source;
  // The values 15 and 258 hand the choice to the other parameter: 15 in source gives
  // alternateSource, 258 in alternateSource gives source. Where in.source ends up being used,
  // first-sheet modes 1 and 3 are cancelled.
  if (in.sourceMode != 2) {
    source = in.source;
    if (source == 15) source = in.alternateSource;
    else cancel();
  } else {
    source = in.alternateSource;
    if (source == 258) {
      source = in.source;
      cancel();
    }
  }
  // Runs after the cancelling, so a cancelled mode leaves firstSheetSingle at 0.
  if (in.sideCounter == 0) {
    s->storedSource = source;
    s->firstSheetSingle = (s->firstSheetMode == 1 && !in.firstSourceDuplexAllowed) || s->firstSheetMode == 3;
  }
  // Booklets and several pages per side stay with the source chosen at side 0 and bypass the
  // first-sheet source.
  if (in.booklet || in.pagesPerSide > 1) return s->storedSource;
  if (s->firstSheetMode == 1 || s->firstSheetMode == 3) {
    // In mode 1 with duplex allowed for the first source, sides 0 and 1 of a duplex job use
    // firstSheetSource and side 2 clears the mode. In mode 3 side 1 already clears it.
    const bool firstSheet = in.sideCounter == 0 || (in.duplex && in.sideCounter == 1 && !s->firstSheetSingle);
    if (firstSheet) return s->firstSheetSource;
    s->firstSheetMode = 0;
  }
  return source;
}

PaperResourceFacts PaperResourceFactsOf(const DeviceDataRecord* r) {
  PaperResourceFacts f{};
  if (r == nullptr || r->kind != 10) return f;
  f.present = 1;
  if (r->values16.size() > 3) {
    f.mediaSize = static_cast<uint8_t>(r->values16[3] & 0xFF);
    f.mediaSizeHigh = static_cast<uint8_t>(r->values16[3] >> 8);
  }
  // Without a second byte the limit reads as 1, so the paper counts as fitting.
  f.limit = r->bytes8.size() > 1 ? r->bytes8[1] : 1;
  RangePairs pairs;
  // If there are no pairs to copy, both stay zero and compare as equal in CheckCustomPaper.
  if (GetRangeRefs(r, &pairs)) {
    std::memcpy(f.sizePairs[0], pairs.first, sizeof(pairs.first));
    std::memcpy(f.sizePairs[1], pairs.second, sizeof(pairs.second));
  }
  if (r->ranges.size() > 1) {
    f.minWidth = r->ranges[1].first[0], f.minHeight = r->ranges[1].first[1];
    f.maxWidth = r->ranges[1].second[0], f.maxHeight = r->ranges[1].second[1];
  }
  return f;
}

int FillPaperInputs(RendererContext* context, PaperInputs* in) {
  if (context == nullptr || in == nullptr) return -1;
  *in = {};
  const PaperRecord& doc = context->documentPaper;
  in->width = doc.width, in->height = doc.height;
  in->left = doc.left, in->top = doc.top, in->right = doc.right, in->bottom = doc.bottom;
  in->landscape = doc.landscape;
  in->hasDocumentPaper = doc.width != 0 || doc.resource != nullptr;
  if (const DeviceDataRecord* r = doc.resource; r != nullptr && r->kind == 10) {
    in->paperCode = r->id;
    in->resource = PaperResourceFactsOf(r);
  }
  const PaperRecord out = SheetPaper(context);
  in->deviceWidth = out.width, in->deviceHeight = out.height;
  in->deviceLeft = out.left, in->deviceTop = out.top, in->deviceRight = out.right, in->deviceBottom = out.bottom;
  in->orientation = static_cast<int16_t>(GetDeviceParamValue(context, 7, kParamShort));
  in->devicePaperCode = static_cast<uint16_t>(GetDeviceParamValue(context, 262, kParamUShort));
  in->edgeToEdge = GetDeviceParamValue(context, 383, kParamUShort) == 1;
  // The user's own margins ("Use My Margins") stand in for the image area's,
  // as they stand in for the printable area GDI was told of: the drawing's
  // origin is then where the margins put it.
  in->deviceAreaMargins = UserMarginsInForce(context, in->areaMargins) ? 1 : 0;
  in->formatVersion = LastDeviceDataFormatLevel();
  return 0;
}

PaperRecord SheetPaper(const RendererContext* context) {
  const PaperRecord& out = context->outputPaper;
  if (out.width != 0 || out.height != 0 || !context->userSizeMark) return out;
  PaperRecord sheet = context->documentPaper;
  sheet.resource = out.resource;
  if (sheet.landscape) {
    // The turn of the set-up undone: the landscape page's width is the
    // sheet's height.
    const PaperRecord& turned = context->documentPaper;
    // The values are read from the context's paper because sheet is overwritten along the way. A
    // 300 by 200 page with left 10, top 20, right 280 and bottom 190 becomes a 200 by 300 sheet
    // with left 10, top 10, right 180 and bottom 280.
    sheet.width = turned.height, sheet.height = turned.width;
    sheet.left = turned.height - turned.bottom;
    sheet.top = turned.left;
    sheet.right = turned.height - turned.top;
    sheet.bottom = turned.right;
    sheet.landscape = 0;
  }
  return sheet;
}

bool UserMarginsInForce(RendererContext* context, uint16_t margins[4]) {
  if (context == nullptr || !context->hasPaperMargins || GetDeviceParamValue(context, 387, kParamUShort) != 1)
    return false;
  const PaperMargins& m = context->paperMargins;
  const int16_t sides[4] = {m.left, m.right, m.top, m.bottom};
  // Clamping comes before the cast, which would turn -1 into 65535. On a false return the margins
  // are left untouched.
  for (int i = 0; i < 4; ++i) margins[i] = static_cast<uint16_t>(sides[i] > 0 ? sides[i] : 0);
  return true;
}

}  // namespace kzr
