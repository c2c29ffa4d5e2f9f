/*
 * Decides how a page's paper is fed and placed: duplex permission, tray media, poster tile order
 * and the turn for the feed direction. Tray and paper-type answers come from device data records
 * that SourceRecord looks up; the caller owns such a record and frees it after taking what it
 * needs. PosterTileOrder fills the order that PosterTilePosition turns into coordinates, and
 * FeedRotation compares the direction wanted by feed codes or tray with the page's own.
 */
#include "Feed.h"

#include <cstring>

#include "DeviceData.h"
#include "DeviceParams.h"
#include "JobServices.h"
#include "PdevJob.h"
#include "Placement.h"

namespace kzr {
namespace {

// The record of a kind-0x8002/0x8003 code; null when it cannot be had.
DeviceDataRecord* SourceRecord(RendererContext* context, uint16_t number, uint16_t code) {
  if (context == nullptr || context->definitionPart == nullptr) return nullptr;
  const uint32_t value = code;
  int kind = 0;
  DeviceDataRecord* record = nullptr;
  if (GetParamItem(context->definitionPart, context->companionPart, number, &value, &kind, &record) != kDataOk)
    return nullptr;
  return record;
}

// The direction a feed code decides: 0 for none.
int DirectionOfCode(uint16_t code, uint16_t paperSize) {
  if (code == 0x0101 || code == 0x0202) return 1;
  if (code == 0x0303 || code == 0x0404) return 2;
  // This code leaves the choice to the paper size: size 9 gives 2, size 8 gives 1, and a size in
  // neither list gives 0, which sends FeedRotation on to its next source.
  if (code == 0x0606) {
    for (uint16_t s : {9, 13, 258, 283, 1})
      if (s == paperSize) return 2;
    for (uint16_t s : {8, 12, 257, 282, 3})
      if (s == paperSize) return 1;
  }
  return 0;
}

}  // namespace

int RecordAllowsDuplex(RendererContext* context, uint16_t code, uint16_t kind) {
  DeviceDataRecord* record = SourceRecord(context, kind, code);
  if (record == nullptr) return 1;
  const bool recent = record->stream != nullptr && record->stream->formatLevel >= 512;
  // Worked out before the free below, since it reads the record. The permission is the last byte
  // of bytes8; an empty bytes8 refuses nothing.
  const bool refused = recent && (record->kind == 5 || record->kind == 6) && !record->bytes8.empty() &&
                       record->bytes8.back() == 0;
  FreeDeviceDataRecord(&record, -1);
  return refused ? 0 : 1;
}

int16_t QueryTrayMedia(RendererContext* context, int16_t source) {
  // A source the device data does not know goes as automatic selection:
  // the printer takes the paper from a tray that holds it.
  int16_t media = 1;
  DeviceDataRecord* record = SourceRecord(context, 0x8002, static_cast<uint16_t>(source));
  // The media is the low byte of the second value, so 0x0203 gives 3; a record of another kind or
  // with fewer values keeps 1.
  if (record != nullptr && record->kind == 5 && record->values16.size() > 1)
    media = static_cast<int16_t>(record->values16[1] & 0xFF);
  if (record != nullptr) FreeDeviceDataRecord(&record, -1);
  if (context != nullptr) context->currentMediaSource = source;
  return media;
}

int IsDuplexAllowed(RendererContext* context, int16_t source, const PaperGeometryRecord* /*paper*/) {
  // Sources 0 and 7 are not looked up; for the others a refusal here ends the check before the
  // later tests.
  if (source != 0 && source != 7 && !RecordAllowsDuplex(context, static_cast<uint16_t>(source), 0x8002)) return 0;
  if (source == 4) {
    char type[256] = {};
    if (context->pdev != nullptr && Kzpf::PdevGetFeatureValue(context->pdev, "BypassPaperType", sizeof(type), type) &&
        type[0] != 0 && !Kzpf::PdevPaperTypeAllowsDuplex(context->pdev, type))
      return 0;
  }
  const int16_t paperType = GetParamShort(context, 266);
  if (paperType == 0) return 1;
  return RecordAllowsDuplex(context, static_cast<uint16_t>(paperType), 0x8003);
}

int ComposePlacementMatrix(const float matrix[6], float out[6], float p, float q, float r, float s) {
  if (matrix == nullptr || out == nullptr) return -1;
  const float shift[6] = {1, 0, 0, 1, q, r};
  const float flipP[6] = {1, 0, 0, -1, 0, p};
  const float flipS[6] = {1, 0, 0, -1, 0, s};
  // The product is built in a local array, so out may be the same array as matrix. With an
  // identity matrix and p equal to s, the two flips cancel and the shift is left.
  float m[6];
  std::memcpy(m, shift, sizeof(m));
  MultiplyMatrix(m, flipP);
  MultiplyMatrix(m, matrix);
  MultiplyMatrix(m, flipS);
  std::memcpy(out, m, sizeof(m));
  return 0;
}

int PosterTileOrder(const float t[6], uint16_t columns, uint16_t rows, PosterOrder* order) {
  if (t == nullptr || order == nullptr || columns == 0 || rows == 0) return -1;
  if ((t[0] != 0) == (t[1] != 0) || (t[2] != 0) == (t[3] != 0)) return -1;
  *order = PosterOrder{columns, rows, 1, 0, static_cast<uint16_t>(columns - 1), 1, 0,
                       static_cast<int16_t>(rows - 1), 1};
  const bool sameSign = t[0] != 0 && t[3] != 0 && (t[0] > 0) == (t[3] > 0);
  const bool turned = t[1] != 0 && t[2] != 0 && (t[1] > 0) != (t[2] > 0);
  // A quarter turn, with t[1] and t[2] of opposite sign, goes column by column from the last row
  // to the first; mirrored transforms keep the row-by-row order set above.
  if (!sameSign && turned) {
    order->rowMajor = 0;
    order->rowStart = static_cast<int16_t>(rows - 1);
    order->rowEnd = 0;
    order->rowStep = -1;
  }
  return 0;
}

void PosterTilePosition(const PosterOrder& o, uint32_t n, int* column, int* row) {
  // With 3 columns and 2 rows, tile 4 in row order is column 1, row 1. In the turned order tile 3
  // gives d = 1 and e = 1, so column 1, row 1 - 1 = 0. Neither count may be 0, which
  // PosterTileOrder ensures.
  const int d = o.rowMajor ? static_cast<int>(n % o.columns) : static_cast<int>(n / o.rows);
  const int e = o.rowMajor ? static_cast<int>(n / o.columns) : static_cast<int>(n % o.rows);
  *column = o.columnStart + d * o.columnStep;
  *row = o.rowStart + e * o.rowStep;
}

int FeedDirectionOfRecord(const DeviceDataRecord* record, uint16_t paperSize) {
  if (record == nullptr || (record->kind != 5 && record->kind != 6) || record->lists.size() < 2) return 0;
  const std::vector<uint16_t>& sizes = record->lists[0];
  // The two lists run in parallel and the first match wins. A value of 3 is passed on unchanged
  // for FeedRotation to settle.
  const std::vector<uint16_t>& directions = record->lists[1];
  for (size_t i = 0; i < sizes.size(); ++i)
    if (sizes[i] == paperSize) return i < directions.size() ? directions[i] : 0;
  // A size the tray does not list decides nothing.
  return 0;
}

int TrayFeedDirection(RendererContext* context, uint16_t tray, uint16_t paperSize) {
  DeviceDataRecord* record = SourceRecord(context, 0x8002, tray);
  const int direction = FeedDirectionOfRecord(record, paperSize);
  if (record != nullptr) FreeDeviceDataRecord(&record, -1);
  return direction;
}

int FeedRotation(RendererContext* context, const FeedRequest& request) {
  // The first feed code that decides wins, then the second, then the tray's record; if none
  // decides, the page is not turned.
  int wanted = DirectionOfCode(request.feedCodes[0], request.paperSize);
  if (wanted == 0) wanted = DirectionOfCode(request.feedCodes[1], request.paperSize);
  if (wanted == 0) {
    switch (TrayFeedDirection(context, request.tray, request.paperSize)) {
      case 1: wanted = 1; break;
      case 2: wanted = 2; break;
      // Direction 3 leaves a choice: it becomes 2, except for tray 4, where it is 1 unless
      // furtherTray is 1.
      case 3: wanted = request.tray != 4 ? 2 : (request.furtherTray == 1 ? 2 : 1); break;
      default: return 0;
    }
  }
  int current = request.orientation == 1 ? 2 : 1;
  if (request.mode == 0 && (request.paperKind == 2 || request.paperKind == 8)) current = current == 1 ? 2 : 1;
  // Mode 1 replaces the direction worked out from the orientation, so feedDirection has to be 1 or
  // 2 there; another value cannot equal wanted.
  if (request.mode == 1) current = request.feedDirection;
  if (current == wanted) return 0;
  return wanted == 2 ? 90 : 270;
}

}  // namespace kzr
