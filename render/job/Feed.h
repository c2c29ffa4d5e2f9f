// Small decisions of the page framing: whether a paper source and type may
// print on both sides, the placement matrix between the two vertical
// orientations, the order of a poster's tiles and the feed rotation of a
// page whose paper enters the printer with the other edge first.
#pragma once

#include <cstdint>

#include "RendererContext.h"

namespace kzr {

struct DeviceDataRecord;

// 0 only when the paper-source (0x8002) or paper-type (0x8003) record of
// `code` is found in device data of version 512 or later, is of type 5 or
// 6 and its duplex-permission byte is 0; 1 otherwise.
int RecordAllowsDuplex(RendererContext* context, uint16_t code, uint16_t kind);
// (x, y) -> (x, h - y) around the given matrix: T(q, r), F(p), matrix, F(s).
int ComposePlacementMatrix(const float matrix[6], float out[6], float p, float q, float r, float s);

// The order of a poster's tiles, from the enlargement transform.
struct PosterOrder {
  uint16_t columns, rows;
  int32_t rowMajor;
  uint16_t columnStart, columnEnd, columnStep;
  int16_t rowStart, rowEnd, rowStep;
};
// -1 when the transform is not axis-aligned.
int PosterTileOrder(const float transform[6], uint16_t columns, uint16_t rows, PosterOrder* order);
// The (column, row) of tile n.
void PosterTilePosition(const PosterOrder& order, uint32_t n, int* column, int* row);

// The feed direction (1 or 2) a tray's record gives for a paper size; 0
// when it gives none, also for a size it does not list.
int FeedDirectionOfRecord(const DeviceDataRecord* record, uint16_t paperSize);
int TrayFeedDirection(RendererContext* context, uint16_t tray, uint16_t paperSize);

struct FeedRequest {
  int32_t orientation;
  uint16_t paperSize;
  uint16_t tray;
  uint16_t furtherTray;
  int32_t mode;
  uint16_t paperKind;
  int32_t feedDirection;
  uint16_t feedCodes[2];
};
// 0, 90 or 270.
int FeedRotation(RendererContext* context, const FeedRequest& request);

}  // namespace kzr
