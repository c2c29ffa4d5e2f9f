// The placement of a logical page from the job's evaluated layout and its
// two paper geometry records: the numbers of the placement built once per
// computation, the N-up placement matrix of a cell and its rectangle.
#pragma once

#include <cstdint>

#include "JobEvaluation.h"
#include "PaperGeometry.h"
#include "Placement.h"

namespace kzr {

// Tenths of a millimetre to dots.
float TenthsToDots(float length, uint16_t resolution);

PlacementParams BuildPlacementParams(const EvaluatedLayout& layout, const PaperGeometryRecord& logical,
                                     const PaperGeometryRecord& physical);

struct NupRequest {
  uint32_t cell;  // 0-31
  uint32_t side;  // 0 or 1
  int manualDuplex;
  int mirrored;   // manual duplex from the bypass tray
};
// 0, or -1 for a cell of 32 or more or a side other than 0 and 1.
int NupPlacementFrom(const EvaluatedLayout& layout, const PaperGeometryRecord& logical,
                     const PaperGeometryRecord& physical, const NupRequest& request, float matrix[6]);
// The cell as (left, top, right, bottom) device pixels.
int NupCellRectangleFrom(const EvaluatedLayout& layout, const PaperGeometryRecord& logical,
                         const PaperGeometryRecord& physical, uint32_t cell, uint32_t side, int32_t rect[4]);

}  // namespace kzr
