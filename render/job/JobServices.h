// What the job and page machinery asks of the renderer's job settings, page
// geometry and placement, graphics state, page store and replay, images and
// downloaded fonts. Each routine keeps the convention of the renderer (0 or
// -1, unless said otherwise).
#pragma once

#include <cstdint>

#include <windows.h>

#include "RendererContext.h"

namespace kzr {

// ---- Job settings -------------------------------------------------------------------------------
int EvaluateJobSettings(RendererContext* context, uint32_t streamVersion, PageSettings* settings, BYTE* work);
// The job settings, page layout, counters and colour set-up of the page begin.
int PrepareJobStart(RendererContext* context, PageSettings* settings, BYTE* work);
// The page colour code of the side.
int SetPageColourMode(RendererContext* context);
// Whether the side needs a new sheet (the media source or the paper changed).
int CheckPageChanges(RendererContext* context, int* newSheet);
// The paper direction code of the page (0 none).
int RequestPaperDirection(RendererContext* context);

// ---- Page geometry and placement -------------------------------------------------------------------
int ComputePageGeometry(RendererContext* context, PageGeometry* geometry);
int ComputePaperGeometry(RendererContext* context, PageGeometry* geometry);
// The logical page and the physical paper of the context's two papers, in
// pixels and as the page geometry records; 0, or -1 for an invalid
// orientation parameter (the records are filled first).
int ComputeSideGeometry(RendererContext* context, int* landscape, int* userSize);
// 1 when the device has the capability.
int TestDeviceFeature(RendererContext* context, uint32_t capability);
// The placement matrix (a, b, c, d, tx, ty) of the logical page on its side.
int LogicalPagePlacement(RendererContext* context, float matrix[6]);
int FirstCellPlacement(RendererContext* context, float matrix[6]);
// Records the placement in the page store, or sets it in the placement holder.
int RecordPlacement(RendererContext* context, const float matrix[6]);
// Whether the source may print the back of the paper.
int IsDuplexAllowed(RendererContext* context, int16_t source, const PaperGeometryRecord* paper);
// The PCL XL media source of a paper source (bit 0x8000: none to write).
int16_t QueryTrayMedia(RendererContext* context, int16_t source);
// The PCL XL media size of the side's paper record, or 'Q' with the custom size in millimetres.
int16_t GetPagePaperSize(RendererContext* context, const PaperGeometryRecord* paper, float* width, float* height);
inline constexpr int16_t kCustomMediaSize = 'Q';

// ---- Graphics state ----------------------------------------------------------------------------------
// Also the text-attribute cache (ResetTextAttributes).
void ResetGraphicsStateCache(RendererContext* context);
// Every text attribute and the font written again with the next text.
void ResetTextAttributes(RendererContext* context);
int SetPageTransform(RendererContext* context, const float matrix[6]);
int DrawNupFrames(RendererContext* context, uint16_t position);

// ---- Page store, recording and replay ----------------------------------------------------------------
// Points the output channel at the job's printer and readies its page store.
int InitOutputChannel(RendererContext* context, HANDLE printer, const WCHAR* documentName);
int PageStoreReset(RendererContext* context);
int OpenPageStore(RendererContext* context, uint16_t firstPage, uint16_t growth);
int RecordPage(RendererContext* context);
int RecordStoredPage(RendererContext* context);
int RecordPosterPage(RendererContext* context);
int RecordBookletPage(RendererContext* context);
int BeginStoredPage(RendererContext* context, int32_t colourCode, uint32_t recordingBits);
int EndStoredPage(RendererContext* context);
int EndBookletPage(RendererContext* context);
// The poster tiles of a stored page (-1: the last one stored).
int ReplayPosterPage(RendererContext* context, int32_t page = -1);
int ReplayRecordedSide(RendererContext* context);
int DiscardPageStore(RendererContext* context);
int ReplayStore(RendererContext* context);
int FlushBookletStore(RendererContext* context);
// Manual duplex: the stored side at position `index` of a pass, and the
// pass over the range (the order state says which).
int ManualDuplexPosition(RendererContext* context, uint16_t index, uint16_t last, uint16_t half);
int ReplayManualDuplex(RendererContext* context, uint16_t first, uint16_t last);
// The sides a replay of the stored pages would print (manual duplex).
int32_t CountReplaySides(RendererContext* context);
int ReplayRange(RendererContext* context);
int OpenStoreForJob(RendererContext* context);
int WriteBlankPage(RendererContext* context, int16_t source);
int WriteFormFile(RendererContext* context);
int DrawPosterMarks(RendererContext* context);

// ---- Images, fonts, escapes ------------------------------------------------------------------------------
int CreateImageOutputState(RendererContext* context, int compression);
void ReleaseImageOutputState(RendererContext* context);
// Writes the images held back for batching.
int FlushPendingImages(RendererContext* context, int flag);
// Removes every downloaded font from the printer, least recently used first.
int ReleaseDownloadedFonts(RendererContext* context);
// Forgets the downloaded fonts without writing (a new job, or the context's end).
void ResetDownloadedFonts(RendererContext* context);
int CreateColourState(RendererContext* context);
void ReleaseColourState(RendererContext* context);
int IsStampActive(RendererContext* context);
// Not 0: stamps are drawn see-through, in two hatched passes.
int GetStampPageValue(RendererContext* context);
void InitEscapeStatus(RendererContext* context);

}  // namespace kzr
