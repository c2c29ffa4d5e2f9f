// The page store's file and records, and the replay of one recorded page.
//
// A recorded page is its PCL XL bytes in the store's scratch file with small
// tagged records between them where the replaying code must act itself:
// begin the side, end the page body, end the side, set the placement, clip
// to the page. A tagged record is an 8-byte header {tag, data length,
// distance to the next tagged record of the page (0 in the last)} followed
// by its data, little-endian. Each page also has a 116-byte page record (its
// paper, orientation and colour list) and a 12-byte offset record {start,
// end, first tagged record or -1}.
#pragma once

#include <cstdint>

#include "Feed.h"
#include "PaperGeometry.h"
#include "PclXl.h"
#include "RendererContext.h"

namespace kzr {

// ---- The store (over the output channel) ---------------------------------------------------------
enum PageTag : uint16_t {
  kTagBeginPage = 0,
  kTagEndPage = 1,
  kTagSideEnd = 2,
  kTagPlacement = 3,
  kTagClipToPage = 4,
};

struct ChunkHeader {
  uint16_t tag;
  uint16_t length;
  uint32_t distance;
};
static_assert(sizeof(ChunkHeader) == 8);

struct PageOffsets {
  uint32_t start, end;
  int32_t firstChunk;  // -1 when the page has no tagged record
};
static_assert(sizeof(PageOffsets) == 12);

// The page record of each stored page.
struct StoredPageRecord {
  PaperGeometryRecord paper;  // the logical page when the page was opened
  uint32_t paperOrientation;  // 1 landscape
  uint32_t colourFlag;
  uint16_t zero;
  uint16_t colourCount;
  uint32_t colourValue;
  uint32_t colours[16];  // 0xFFFFFF unused
  uint32_t colourMode;
};
static_assert(sizeof(StoredPageRecord) == 116);

struct BeginPageData {
  uint8_t colourCode, mediaSource, mediaSize, zero;
  float customSize[2];
  PaperGeometryRecord physical;
  uint16_t value16, zero16;
  uint32_t value32;
};
static_assert(sizeof(BeginPageData) == 52);

struct PlacementData {
  float matrix[6];
  uint32_t option40, option80, option100;
  uint32_t computing;
  PaperGeometryRecord logical;
  uint32_t paperOrientation;
};
static_assert(sizeof(PlacementData) == 76);

int PageStoreOpen(OutputChannel* channel, uint16_t firstPage, uint16_t capacity);
int PageStorePutRecord(OutputChannel* channel, uint16_t page, const StoredPageRecord* record);
int PageStoreGetRecord(OutputChannel* channel, uint16_t page, StoredPageRecord* record);
int PageStoreBeginPage(OutputChannel* channel, uint16_t page);
int PageStoreEndPage(OutputChannel* channel);
int PageStoreWriteChunk(OutputChannel* channel, uint16_t tag, uint16_t length, const void* data);
int PageStoreOpenPage(OutputChannel* channel, uint16_t page);
// 0 for a header, 3 at the end of the page, -1 on failure.
int PageStoreReadChunkHeader(OutputChannel* channel, ChunkHeader* header);
int PageStoreReadChunkData(OutputChannel* channel, uint16_t length, void* buffer);
// Back to idle after a replay that stopped early.
void PageStoreStopReplay(OutputChannel* channel);
// The stream bytes from the read position up to the next tagged record, into the channel.
int PageStoreCopyBody(OutputChannel* channel);

// ---- Recording -----------------------------------------------------------------------------------
// The page kinds (recording bits within 0x3E).
inline constexpr uint32_t kKindBlankBack = 0x02;
inline constexpr uint32_t kKindColour = 0x04;
inline constexpr uint32_t kKindStored = 0x06;
inline constexpr uint32_t kKindPoster = 0x26;
inline constexpr uint32_t kKindBooklet = 0x3E;

int SavePagePaper(RendererContext* context, const PaperGeometryRecord* paper, uint32_t orientation, uint16_t page);
int LoadPagePaper(RendererContext* context, PaperGeometryRecord* paper, uint32_t* orientation, uint16_t page);
// The tagged records of the page machine's writers, while a page is recorded.
int RecordBeginPage(RendererContext* context, uint32_t colourCode, int16_t mediaSource, int16_t mediaSize,
                    const float customSize[2]);
int RecordEndPage(RendererContext* context);
int RecordSideEnd(RendererContext* context);
int RecordClipToPage(RendererContext* context);

// ---- Replay of one page --------------------------------------------------------------------------
// Replay flags: write the BeginPage, the EndPage, apply placements, write SetClipToPage.
inline constexpr uint32_t kReplayBegin = 0x01;
inline constexpr uint32_t kReplayEnd = 0x02;
inline constexpr uint32_t kReplayPlacements = 0x08;
inline constexpr uint32_t kReplayClip = 0x10;
// The sets the replays use: an ordinary page; a poster tile and the page of a
// booklet side that begins it; the page that ends it; a side of one page.
inline constexpr uint32_t kReplayOrdinary = 1, kReplayOpening = 9, kReplayClosing = 14, kReplayWhole = 31;
// Page numbers with this bit name no page.
inline constexpr int32_t kNoPage = -1;

// A placement the page stream can carry: finite, within the stream's reach.
bool UsableMatrix(const float matrix[6]);
int PageColour(RendererContext* context, uint32_t* code, int32_t page, int32_t otherPage, int pairFlag);
// What a replay wrote of the page frame: a page that fails on its way still
// leaves the stream balanced when its caller knows this.
struct ReplayMarks {
  int begun;  // the BeginPage went out
  int ended;  // the EndPage went out
};
// `matrices` is the caller's matrix (three of them in booklet N-up), or null.
int ReplayPage(RendererContext* context, int32_t page, uint32_t flags, const float (*matrices)[6],
               int32_t otherPage, int pairFlag, int16_t sourceOverride, ReplayMarks* marks = nullptr);
int ReplayRecords(RendererContext* context, uint16_t page, uint32_t flags, uint32_t colourCode,
                  const float (*matrices)[6], int16_t sourceOverride, ReplayMarks* marks = nullptr);

// ---- Booklets ------------------------------------------------------------------------------------
// One booklet half as the numbers its placement is made from, in dots.
struct BookletPlacementRecord {
  float extentX, extentY;
  float printLeft, printBottom, printRight, printTop;
  uint32_t paperOrientation;
  float sheetWidth, sheetHeight;
  float usableLeft, usableBottom, usableRight, usableTop;
  uint32_t documentLandscape;
  float areaLeft, areaRight, areaTop, areaBottom;
  uint32_t alignment;
  uint16_t resolutionAcross, resolutionDown;
  float param144, creepMargin, creepSize;
  uint32_t secondHalf;
  uint32_t mirror;
  uint8_t turn180;
  uint32_t creepMarginOn;
  uint32_t extraShift;
  float extraAcross, extraDown;
  uint16_t nup;
  uint16_t creepBase, sheetIndex;
};

// The layout values a booklet's placement reads beyond the evaluated layout.
struct BookletLayout {
  EvaluatedLayout layout;
  PaperGeometryRecord page;      // the logical page's paper block
  PaperGeometryRecord physical;  // the physical paper of the side
  uint32_t paperOrientation;
  float param144, creepMargin, creepSize;  // tenths of a millimetre
  uint32_t creepMarginOn;
  uint32_t extraShift;
  float extraAcross, extraDown;
  uint16_t jobNup;
};

int BuildBookletPlacement(BookletPlacementRecord* record, const BookletLayout& layout, int secondHalf, int mirror,
                          uint16_t page, uint16_t creepBase, uint16_t sheetIndex);
// Nonzero when the matrix cannot be made.
int BookletPlacement(float matrix[6], const BookletPlacementRecord& record);
// Booklet N-up: a half of the sheet as the page its logical pages are laid
// out on, in dots (all at the across resolution): the physical printable
// area's half, turned upright and scaled up by 1 / r to the printable
// height, inside the paper's image-area margins. The half's placement puts
// this page into its half as it puts a page of one booklet page.
struct BookletHalfPage {
  float extentX, extentY;
  float left, top, width, height;  // the printable box, measured from the top-left corner
};
BookletHalfPage BookletHalfPageOf(const EvaluatedLayout& layout, const PaperGeometryRecord& physical);
// The placement numbers of a logical page laid out on a booklet half (the
// half page as the sheet of its N-up cells).
PlacementParams BookletNupParams(const EvaluatedLayout& layout, const PaperGeometryRecord& logical,
                                 const PaperGeometryRecord& physical);
// Booklet N-up: the logical page's placement in its cell of the half page,
// in the placement's upward numbers (the replay composes it with the half's).
int BookletNupPlacement(RendererContext* context, float matrix[6]);
int ReplayBooklet(RendererContext* context);
int ReplayBookletRange(RendererContext* context, uint16_t first, uint16_t last, uint16_t creepBase);
int ReplayBookletSide(RendererContext* context, int secondHalf, int mirror, uint16_t page, uint32_t flags,
                      int32_t otherPage, int colourMode, int16_t media, uint16_t creepBase, uint16_t sheetIndex,
                      ReplayMarks* marks = nullptr);
// The booklet values of the job's layout and the page's paper block.
int BookletLayoutOf(RendererContext* context, uint16_t page, BookletLayout* layout);

// ---- Posters -------------------------------------------------------------------------------------
struct PosterTileLayout {
  float transform[6];          // the page enlarged over the tiles, onto the sheet
  float tileWidth, tileHeight;  // device pixels
  PosterOrder order;
};
// From the page's layout and paper block: -1 when the transform cannot be made or is not axis-aligned.
int PosterLayout(const EvaluatedLayout& layout, const PaperGeometryRecord& page, const PaperGeometryRecord& physical,
                 PosterTileLayout* tiles);
int ReplayPosterTile(RendererContext* context, const PosterTileLayout& tiles, uint16_t page, uint32_t n);

}  // namespace kzr
