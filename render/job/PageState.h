// The page state machine between the application's logical pages (StartPage
// ... SendPage) and the printer's physical pages (sides of sheets, each with
// one or more logical pages, sometimes preceded by inserted blank sheets or
// followed by a blank back side): it opens and closes logical pages and
// sides, keeps the counters, writes BeginPage and EndPage with the per-page
// codes the firmware reads from comments, and decides when a side stays
// blank. All routines take the context and return 0 or -1 (nonzero).
#pragma once

#include <cstdint>

#include "RendererContext.h"

namespace kzr {

// The current placement of the page stream: a "set" flag and the matrix.
struct PlacementBlock {
  int32_t set;
  float matrix[6];
};
static_assert(sizeof(PlacementBlock) == 28);

struct PlacementHolder {
  RendererContext* context;
  int32_t flags[2];
  PlacementBlock* block;
  OutputChannel* channel;
};

// The page-recording object of a job, with its placement holder.
struct PageRecorder {
  RendererContext* owner;
  uint16_t counters[2];
  OutputChannel* channel;
  uint8_t firstRecord[32];
  PlacementHolder holder;
  PlacementBlock placement;
  int32_t storeOpen;
  uint16_t storeFirstPage;
  uint16_t storeGrowth;
};

PageRecorder* CreatePageRecorder(RendererContext* context);
void DestroyPageRecorder(PageRecorder* recorder);

int PrepareSheet(RendererContext* context);
int StartPhysicalPage(RendererContext* context);
int StartLogicalPage(RendererContext* context);
int EndLogicalPage(RendererContext* context);
int EndPhysicalPage(RendererContext* context);
int SkipBackFace(RendererContext* context, int force);
int SkipBackFaceFrom(RendererContext* context, int16_t source);
// kind 0 before a new sheet, 1 at the end of the job, 2 for filler pages.
int NeedsBlankBack(RendererContext* context, int kind);
int InsertBlankSide(RendererContext* context, int16_t source, int kind);
int WriteBeginPage(RendererContext* context);
int EmitBeginPage(RendererContext* context, uint32_t colourCode, int16_t mediaSource, int16_t mediaSize,
                  const float customSize[2]);
int EmitEndPage(RendererContext* context);
int EmitSideEnd(RendererContext* context);
int WriteBeginPageOperator(RendererContext* context, uint32_t colourCode, int16_t mediaSource, int16_t mediaSize,
                           const float customSize[2]);
int WriteSideRequestCode(RendererContext* context);
int PlaceLogicalPage(RendererContext* context);
int PlaceReplayedPage(RendererContext* context);
void ResetPlacement(PlacementHolder* holder);
int SetPlacement(PlacementHolder* holder, const float matrix[6]);
void ResetPageGraphics(RendererContext* context, int full);
int ReleaseJobResources(RendererContext* context);

}  // namespace kzr
