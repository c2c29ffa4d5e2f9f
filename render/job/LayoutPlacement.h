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

// ---- Over the context: the job's layout and the side's two geometry records -------------------------
// Each maps the drawing's device pixels (origin at the printable area's
// top-left corner) onto the sheet's (origin at the paper's top-left corner)
// and answers 0, or -1 without a context or matrix. They place for the
// manual-duplex back from the bypass tray in its mirrored form. Declared in
// JobServices.h as well: LogicalPagePlacement and FirstCellPlacement.
//
// The logical page at the side's N-up position, on the side of the sheet.
int LogicalPagePlacement(RendererContext* context, float matrix[6]);
// The physical paper as the page, one page per side, no zoom, shift or
// half turn, at the N-up position; `landscape` is the paper's orientation.
int ShiftedPlacement(RendererContext* context, float matrix[6], int landscape);
// The physical paper as the page, upright, with no margins: a drawing made
// for the whole sheet (a replayed page) lands where it was drawn.
int FirstCellPlacement(RendererContext* context, float matrix[6]);
// A decoration's placement: the physical paper upright in the first cell,
// the drawing's origin at the paper's printable corner, moved by (shiftX,
// shiftY) device pixels (down
// the sheet for a positive shiftY, across for shiftX; exchanged for a
// landscape drawing), with the half turns of booklets and of the turn-180
// setting.
int ShiftedCellPlacement(RendererContext* context, float matrix[6], float shiftX, float shiftY, int landscape);
// 1 when the side's drawing stands in landscape on the sheet.
int PlacementLandscape(RendererContext* context);
// ShiftedCellPlacement and PlacementLandscape treat the page as a booklet
// half while the context's bookletHalfMark is set.

}  // namespace kzr
