/*
 * Takes a job from the application's logical pages to the sides of sheets. StartPhysicalPage opens
 * a side and StartLogicalPage a page on it; EndLogicalPage counts the page and, once nupPosition
 * reaches pagesPerSide, calls EndPhysicalPage, which ends the side and settles its recording. The
 * steps share the context: bits in jobState say whether a side or a logical page is open, pageMode
 * says whether output goes into the page store, and the counters hold the place on the sheet.
 * Results are mostly gathered with |=, so a failed step turns the result nonzero while later steps
 * still run.
 */
#include "PageState.h"
#include "PaperGeometry.h"

#include "Forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DeviceParams.h"
#include "JobAttrTable.h"
#include "JobControl.h"
#include "JobFrame.h"
#include "JobServices.h"
#include "PclXl.h"
#include "PageRecords.h"
#include "PdevJob.h"
#include "Support.h"

namespace kzr {
namespace {

constexpr uint16_t kParamOutputPaper = 262;
constexpr uint16_t kFollowsDocument = 267;
constexpr uint16_t kParamPosterOption = 1285;
constexpr uint16_t kParamReplayedPlacement = 1337;
constexpr uint32_t kCapBookletOrder = 1024;

bool Duplex(const RendererContext* c) { return c->jobSettings.sidesPerSheet == 2; }
// A mask of several bits asks for all of them at once, not for one of them.
bool Has(const RendererContext* c, uint32_t bits) { return (c->jobState & bits) == bits; }
bool ModeHas(const RendererContext* c, uint32_t bits) { return (c->pageMode & bits) == bits; }

// The counter stops at 0xFFFF instead of wrapping to 0. A wrapped sideCounter would make a long
// job look as if it were at its first side again.
void CountUp(uint16_t* counter) {
  if (*counter < 0xFFFF) ++*counter;
}

int Trace(RendererContext* context, const WCHAR* text) { return WriteTraceComment(context, text, kTraceElapsed); }

// Opens the page in the page store the way the job needs it.
int RecordSide(RendererContext* context) {
  // Colour mode 0 records the side whether or not the job keeps its pages, because its colour use
  // must be known before it goes out. With a fixed colour mode only a job that keeps its pages
  // records; any other side is written directly.
  if (context->jobSettings.colourMode == 0) return RecordPage(context);
  if (context->jobSettings.storePages) return RecordStoredPage(context);
  return 0;
}

}  // namespace

// calloc leaves storeOpen and placement.set at zero, so a new recorder has no open store and its
// first SetPlacement sends its matrix. holder.block points into the same allocation, so the
// recorder must not be copied byte by byte. The channel is taken from the context now and must
// already be set there.
PageRecorder* CreatePageRecorder(RendererContext* context) {
  auto* recorder = static_cast<PageRecorder*>(std::calloc(1, sizeof(PageRecorder)));
  if (recorder == nullptr) return nullptr;
  recorder->owner = context;
  recorder->counters[0] = 1;
  recorder->counters[1] = 1;
  recorder->channel = context->channel;
  recorder->holder.context = context;
  recorder->holder.block = &recorder->placement;
  recorder->holder.channel = context->channel;
  return recorder;
}

// Context and channel are only borrowed, so nothing but the recorder itself is freed here.
void DestroyPageRecorder(PageRecorder* recorder) { std::free(recorder); }

// Works only while kGeometryStale is set. The bit is cleared by EndLogicalPage, not here, so a
// second call before the page ends computes everything again.
int PrepareSheet(RendererContext* context) {
  if (Has(context, kLogicalPageOpen)) return -1;
  if (!Has(context, kGeometryStale)) return 0;
  // A new device context took the job over: the page and the sheet are
  // those of its papers (a sheet the job keeps is the old context's output
  // paper it took), not the records of the job's earlier pages.
  PageLayoutSettings& layout = context->layout;
  int landscape = 0, userSize = 0;
  int result = ComputeSideGeometry(context, &landscape, &userSize) != 0 ? -1 : 0;
  PaperInputs paper{};
  FillPaperInputs(context, &paper);
  layout.userSize = userSize ? 1 : 0;
  layout.evaluated.paperOrientation = landscape ? 1 : 0;
  // layout.userSize was set just above and is part of this test, so the order matters. When the
  // test fails, the physical paper keeps the geometry it had.
  if (GetParamUShort(context, kParamOutputPaper) == kFollowsDocument && context->jobSettings.pagesPerSide == 1 &&
      !context->jobSettings.bookletMode && (context->userSizeMark || layout.userSize)) {
    result |= ComputePaperGeometry(context, &context->layout.physical);
    ComputePaperGeometryRecord(paper, &layout.physicalRecord);
  }
  return result;
}

// Opens a side: it finds out whether a new sheet begins, fills the old sheet's back, writes the
// blank sheets due, starts recording and writes BeginPage last. Recording has to start before
// WriteBeginPage, because EmitBeginPage looks at pageMode to choose between a record in the store
// and the operator itself.
int StartPhysicalPage(RendererContext* context) {
  if (Has(context, kSideOpen) || Has(context, kLogicalPageOpen)) return -1;
  context->jobState |= kSideOpen;
  JobSettings& s = context->jobSettings;
  PageCounters& n = context->counters;
  int result = SetPageColourMode(context);
  int newSheet = 0;
  result |= CheckPageChanges(context, &newSheet);
  // The sheet being left may still lack its back. This must run before the counters below are
  // looked at: with one side used, SkipBackFace raises sidesOnSheet to 2, and the next block then
  // sets it back to 0 for the new sheet.
  if (newSheet && Duplex(context)) result |= SkipBackFace(context, NeedsBlankBack(context, 0) != 0);
  // The job's first side has no sheet before it, so nothing moves on. In a duplex job without
  // sheet changes, side two finds sidesOnSheet at 1 and stays on the sheet; side three finds 2,
  // adds one to sheetCounter and starts again at 0.
  if (n.sideCounter != 0) {
    if (newSheet) {
      ++n.sheetCounter;
      if (n.sidesOnSheet >= s.sidesPerSheet) n.sidesOnSheet = 0;
    } else if (n.sidesOnSheet >= s.sidesPerSheet) {
      ++n.sheetCounter;
      n.sidesOnSheet = 0;
    }
  }
  bool recorded = false;
  if (s.insertSheets && !s.formCreation) {
    // An entry names a sheet counted from 1: with sheetCounter at 4, entry 5 matches. A zero entry
    // is empty, and a used one is set to 0 below, otherwise the back side of the same sheet would
    // insert the blanks again.
    for (uint16_t& entry : s.insertList) {
      if (entry == 0 || entry != static_cast<uint32_t>(n.sheetCounter + 1)) continue;
      // The blanks must land in the same recording as the page, so it is opened before the first
      // of them. The flag then keeps RecordSide from running twice; RecordPage refuses a side
      // while a page is already being recorded.
      if (!recorded) {
        result |= RecordSide(context);
        recorded = true;
      }
      ResetPageGraphics(context, 0);
      result |= WriteBlankPage(context, s.insertSource);
      if (s.newSectionSupport)
        result |= PxlComment(context, "KZSN=00");
      else if (NeedsBlankBack(context, 2))
        result |= WriteBlankPage(context, s.insertSource);
      entry = 0;
      context->jobState |= kSideOpen;
    }
  }
  if (s.posterMode) {
    result |= RecordPosterPage(context);
  } else if (s.bookletMode) {
    // The booklet store stays open over many sides. EndBookletPage may drop it when a subset is
    // full, and then this opens the next one at the current sideCounter, the number
    // RecordBookletPage expects for its first page.
    PageRecorder* recorder = context->pageRecorder;
    if (recorder != nullptr && !recorder->storeOpen) {
      result |= OpenPageStore(context, n.sideCounter, 80);
      s.firstBookletOrder = TestDeviceFeature(context, kCapBookletOrder) ? 0 : 1;
    }
    result |= RecordBookletPage(context);
  } else if (!recorded) {
    result |= RecordSide(context);
  }
  result |= WriteBeginPage(context);
  return result;
}

// StartPhysicalPage refuses to run while a logical page is open, so the side has to be opened
// before this call.
int StartLogicalPage(RendererContext* context) {
  if (Has(context, kLogicalPageOpen)) return -1;
  context->jobState |= kLogicalPageOpen;
  int result = Trace(context, u"StartPage");
  result |= PlaceLogicalPage(context);
  result |= WriteSideRequestCode(context);
  // The paper enters the printer with its other edge first: the page's
  // large images go out turned a quarter.
  const int direction = RequestPaperDirection(context);
  // The first byte keeps the direction in quarter turns, so 270 degrees become 3; the companion
  // byte and pageTurn only say whether there is a turn at all.
  context->pageModeCompanion[0] = static_cast<BYTE>(direction / 90);
  context->pageModeCompanion[1] = direction != 0 ? 1 : 0;
  context->pageTurn = direction != 0 ? 1 : 0;
  return result;
}

int WriteSideRequestCode(RendererContext* context) {
  const int16_t first = context->jobSettings.sideRequest[0], second = context->jobSettings.sideRequest[1];
  if (first == -1 || second == -1) return 0;
  char text[16];
  // The first request adds 1 and the second adds 4: both at 1 give KZSR=05, only the second gives
  // KZSR=04. A request of -1 in either place suppresses the comment.
  std::snprintf(text, sizeof(text), "KZSR=%02d", (second == 1 ? 4 : 0) + (first == 1 ? 1 : 0));
  return PxlComment(context, text);
}

int EndLogicalPage(RendererContext* context) {
  int result = 0;
  // An end without a start is either dropped, if the job asks for that, or a page is begun now so
  // that it can be ended in the normal way.
  if (!Has(context, kLogicalPageOpen)) {
    if (context->jobSettings.ignoreEndPageWithoutStart) {
      context->counters.pendingPage = 0;
      return 0;
    }
    // A page begun only to be ended must not count as drawn on, so the drawing bit is cleared
    // again unless it was set before.
    const bool drawn = Has(context, kDrawingBegun);
    if (EnsurePageBegun(context) != 0) return -1;
    if (!drawn) context->jobState &= ~kDrawingBegun;
  }
  result |= Trace(context, u"EndPage of Logical");
  // The open bit has to go before EndPhysicalPage is called below, since that routine returns -1
  // while a logical page is open.
  context->jobState &= ~(kLogicalPageOpen | kGeometryStale);
  PageCounters& n = context->counters;
  if (!context->startPageCallMode) {
    // The counter sticks at 0xFFFF, where the true count can no longer be told. Stepping from
    // 0xFFFE to 0xFFFF therefore also marks the count as not valid.
    if (n.logicalPageCounter == 0xFFFF) n.logicalCountValid = 0;
    CountUp(&n.logicalPageCounter);
    if (n.logicalPageCounter == 0xFFFF) n.logicalCountValid = 0;
    ++n.nupPosition;
  }
  // With four pages per side the first three ends leave nupPosition at 1, 2 and 3; the fourth
  // makes it 4 and closes the side.
  if (n.nupPosition >= context->jobSettings.pagesPerSide) result |= EndPhysicalPage(context);
  n.pendingPage = 0;
  return result;
}

// Order matters here: poster marks and the replayed placement are page content and go before the
// end of the page, the recording is closed after it, and the counters move last.
int EndPhysicalPage(RendererContext* context) {
  if (Has(context, kLogicalPageOpen)) return -1;
  JobSettings& s = context->jobSettings;
  int result = 0;
  if (s.posterMode && GetParamFlag(context, kParamPosterOption)) result |= DrawPosterMarks(context);
  if (GetParamFlag(context, kParamReplayedPlacement) != 0) result |= PlaceReplayedPage(context);
  if (!s.formCreation) result |= EmitEndPage(context);
  result |= EmitSideEnd(context);
  result |= Trace(context, u"EndPage of Physical");
  // How the recording is settled depends on the job, and storePages is tested first. Such a job
  // only closes the page and keeps it; a booklet closes it and perhaps prints a full subset; a
  // poster is closed, replayed and dropped at once; the last case replays a side that was held for
  // its colour.
  if (context->pageMode & kPageModeRecordedPage) {
    if (s.storePages) {
      result |= EndStoredPage(context);
    } else if (s.bookletMode) {
      result |= EndBookletPage(context);
    } else if (s.posterMode) {
      result |= EndStoredPage(context);
      result |= ReplayPosterPage(context);
      result |= DiscardPageStore(context);
    } else if (s.colourMode != 0) {
      return -1;  // a page recorded for automatic colour in a job of fixed colour
    } else {
      result |= ReplayRecordedSide(context);
    }
  }
  PageCounters& n = context->counters;
  n.nupPosition = 0;
  CountUp(&n.sideCounter);
  ++n.sidesOnSheet;
  n.pendingSide = 0;
  ++n.sidesEnded;
  context->jobState &= ~(kSideOpen | kDrawingBegun);
  // sideCounter has just become 1, so this concerns the job's first side only. Kind 2 makes the
  // filler source decide whether a back is possible.
  if (!s.bookletMode && n.sideCounter == 1 && s.firstSheetSingle && Duplex(context) && NeedsBlankBack(context, 2))
    result |= SkipBackFaceFrom(context, s.firstSheetSource);
  return result;
}

// Passes over the back of a sheet with exactly one side used; with 0 or 2 sides used it changes
// nothing. The counters move even if no blank page is written: sideCounter 3 and sidesOnSheet 1
// become 4 and 2.
int SkipBackFace(RendererContext* context, int force) {
  PageCounters& n = context->counters;
  if (n.sidesOnSheet != 1) return 0;
  const JobSettings& s = context->jobSettings;
  int result = 0;
  // A skipped side needs a page in the store too. RecordStoredPage compares the store's next page
  // number with sideCounter, and without this page the two would differ by one and the next side
  // would be refused.
  if (s.storePages) {
    if (context->pageRecorder == nullptr || !context->pageRecorder->storeOpen) return -1;
    result |= BeginStoredPage(context, context->pageColourCode, kPageModeRecordBlank);
  }
  if (s.manualDuplex || s.blankBack || force)
    result |= WriteBlankPage(context, static_cast<int16_t>(context->currentMediaSource));
  result |= Trace(context, u"skip backface of duplex");
  if (s.storePages) result |= EndStoredPage(context);
  n.nupPosition = 0;
  CountUp(&n.sideCounter);
  ++n.sidesOnSheet;
  n.pendingSide = 0;
  return result;
}

// Unlike SkipBackFace, this writes the blank whatever the duplex settings say, and from the given
// source; the caller has to ask NeedsBlankBack first.
int SkipBackFaceFrom(RendererContext* context, int16_t source) {
  PageCounters& n = context->counters;
  if (n.sidesOnSheet != 1) return 0;
  const JobSettings& s = context->jobSettings;
  int result = 0;
  if (s.storePages) {
    if (context->pageRecorder == nullptr || !context->pageRecorder->storeOpen) return -1;
    result |= BeginStoredPage(context, context->pageColourCode, kPageModeRecordBlank);
  }
  result |= WriteBlankPage(context, source);
  if (s.storePages) result |= EndStoredPage(context);
  n.nupPosition = 0;
  CountUp(&n.sideCounter);
  ++n.sidesOnSheet;
  n.pendingSide = 0;
  return result;
}

int NeedsBlankBack(RendererContext* context, int kind) {
  if (!Duplex(context)) return 0;
  const JobSettings& s = context->jobSettings;
  const PaperGeometryRecord* paper = &context->layout.physicalRecord;
  // Kind 2 is settled right here by the filler source alone. The other kinds get 0 unless exactly
  // one side is used, the current source allows duplex and the job is no booklet.
  if (kind == 2 || context->counters.sidesOnSheet != 1 ||
      !IsDuplexAllowed(context, static_cast<int16_t>(context->currentMediaSource), paper) || s.bookletMode)
    return kind == 2 && IsDuplexAllowed(context, s.fillerSource, paper) ? 1 : 0;
  if (s.blankBack || s.manualDuplex) return 1;
  // Driver collation asks for a blank back only at the end of the job: with it alone set, kind 1
  // gives 1 and kind 0 gives 0.
  return kind == 1 && s.driverCollation ? 1 : 0;
}

// With newSectionSupport the comment KZSN=00 takes the place of a blank page, whatever the kind.
int InsertBlankSide(RendererContext* context, int16_t source, int kind) {
  if (context->jobSettings.newSectionSupport) return PxlComment(context, "KZSN=00");
  if (NeedsBlankBack(context, kind)) return WriteBlankPage(context, source);
  return 0;
}

int WriteBeginPage(RendererContext* context) {
  if (!Has(context, kJobBegun)) return -1;
  int result = 0;
  if (context->jobSettings.orientationNotices) result |= PxlComment(context, "InformOrientation");
  uint32_t colour = 0;
  // With a fixed colour mode, page codes 1 and 2 pass unchanged and other codes become 3. In
  // colour mode 0, code 0 counts as 1, and a code outside 0 to 2 fails before anything of
  // BeginPage is written.
  if (context->jobSettings.colourMode != 0) {
    colour = context->pageColourCode == 2 ? 2 : context->pageColourCode == 1 ? 1 : 3;
  } else if (context->pageColourCode == 0 || context->pageColourCode == 1) {
    colour = 1;
  } else if (context->pageColourCode == 2) {
    colour = 2;
  } else {
    return -1;
  }
  const int16_t source = QueryTrayMedia(context, static_cast<int16_t>(context->currentMediaSource));
  float custom[2] = {0, 0};
  const int16_t size = GetPagePaperSize(context, &context->layout.physicalRecord, &custom[0], &custom[1]);
  return result | EmitBeginPage(context, colour, source, size, custom);
}

int EmitBeginPage(RendererContext* context, uint32_t colourCode, int16_t mediaSource, int16_t mediaSize,
                  const float customSize[2]) {
  if (!Has(context, kJobBegun)) return -1;
  // With all three bits set the side gets a BeginPage record instead of the operator, which is
  // left to the replay. The PushGS has its partner in the PopGS of EmitEndPage.
  if (ModeHas(context, kPageModeRecording | kPageModeRecordedPage | kPageModeRecordBegin))
    return RecordBeginPage(context, colourCode, mediaSource, mediaSize, customSize) | PxlWriteByte(context, pxl::kPushGS);
  const JobSettings& s = context->jobSettings;
  int result = 0;
  auto& form = context->formOverlay;
  // measured goes up before the definition is tried, so the form is defined at most once even if
  // that fails. pending is set only for a page out of the store and a form with a size.
  if (s.formOverlay && !form.measured && !s.bookletMode) {
    // A job that keeps its pages defines the form once before they are
    // written back; any other job on its first side.
    form.measured = 1;
    const bool stored = s.storePages && (context->pageMode & kPageModeRecordedPage);
    result |= DefineFormOverlay(context, stored ? 0 : 1, nullptr, nullptr);
    form.pending = stored && form.size != 0 ? 1 : 0;
  }
  if (s.formCreation) return result;
  result |= WriteBeginPageOperator(context, colourCode, mediaSource, mediaSize, customSize);
  // The form is drawn after BeginPage, as drawing needs an open page. Blank sides and forms of
  // size 0 are left out.
  if (!s.bookletMode && s.formOverlay && !Has(context, kBlankSide) && form.size != 0)
    result |= ExecuteFormOverlay(context);
  return result;
}

int WriteBeginPageOperator(RendererContext* context, uint32_t colourCode, int16_t mediaSource, int16_t mediaSize,
                           const float customSize[2]) {
  int result = 0;
  // Only the low four bits count, so 0x12 is treated as 2 and gives KZPC=03. Code 3 writes no
  // colour comment.
  if ((colourCode & 0x0F) == 1) result |= PxlComment(context, "KZPC=01");
  else if ((colourCode & 0x0F) == 2) result |= PxlComment(context, "KZPC=03");
  char text[16];
  // A rotation code outside 1 to 4 is sent as KZDD=00, so the comment is written for each page.
  const int rotation = context->rotationCode >= 1 && context->rotationCode <= 4 ? context->rotationCode : 0;
  std::snprintf(text, sizeof(text), "KZDD=%02d", rotation);
  result |= PxlComment(context, text);
  // A custom size is passed as -1 together with its two measures; for a standard size the measures
  // are 0.
  const bool custom = mediaSize == kCustomMediaSize;
  result |= PxlBeginPage(context, mediaSource, custom ? static_cast<int16_t>(-1) : mediaSize,
                         custom ? customSize[0] : 0.0f, custom ? customSize[1] : 0.0f);
  if (JobAttrTableAddPage(context, custom ? 1 : 0) != 0) result |= -1;
  if (context->jobSettings.dualColourPrint) {
    // The buffers start zeroed, so a value that is not filled in matches no colour name and no
    // comment goes out.
    char output[64] = {}, mode[64] = {};
    Kzpf::PdevGetFeatureValue(context->pdev, "OutputColor", sizeof(output), output);
    Kzpf::PdevGetFeatureValue(context->pdev, "DualColorMode", sizeof(mode), mode);
    struct Colour {
      const char* name;
      uint8_t code;
    };
    static constexpr Colour kColours[] = {{"DualColorRed", 0x01},  {"DualColorGreen", 0x02},
                                          {"DualColorBlue", 0x04}, {"DualColorCyan", 0x08},
                                          {"DualColorMagenta", 0x10}, {"DualColorYellow", 0x20}};
    for (const Colour& c : kColours) {
      if (std::strcmp(output, c.name) != 0) continue;
      // The last byte joins the colour bit with 0x40 for saturation: DualColorCyan with Saturation
      // gives 0x08 | 0x40 = 0x48.
      const uint8_t data[4] = {'E', 'J', 0x02,
                               static_cast<uint8_t>(c.code | (std::strcmp(mode, "Saturation") == 0 ? 0x40 : 0))};
      result |= PxlCommentBytes(context, 4, data);
    }
  }
  return result;
}

int EmitEndPage(RendererContext* context) {
  if (!Has(context, kJobBegun)) return -1;
  // The PopGS balances the PushGS from EmitBeginPage, so the begin and end recording bits must be
  // set together, or pushes and pops no longer pair.
  if (ModeHas(context, kPageModeRecording | kPageModeRecordedPage | kPageModeRecordEnd))
    return PxlWriteByte(context, pxl::kPopGS) | RecordEndPage(context);
  return PxlWriteByte(context, pxl::kEndPage);
}

int EmitSideEnd(RendererContext* context) {
  if (ModeHas(context, kPageModeRecording | kPageModeRecordedPage | kPageModeRecordSideEnd)) return RecordSideEnd(context);
  return 0;
}

int PlaceLogicalPage(RendererContext* context) {
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  int result = 0;
  const bool recordsPlacements =
      ModeHas(context, kPageModeRecording | kPageModeRecordedPage | kPageModeRecordPlacement);
  // A recorded placement normally starts from the identity matrix, leaving the cell to the replay.
  // Booklet N-up is the exception: its cell is worked out now, even while recording.
  if (!(recordsPlacements && !context->layout.bookletNup)) result |= LogicalPagePlacement(context, matrix);
  return result | RecordPlacement(context, matrix);
}

// placementFlag is up only during this call and has to be lowered on both ways out.
int PlaceReplayedPage(RendererContext* context) {
  context->placementFlag = 1;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  int result = FirstCellPlacement(context, matrix);
  if (context->layout.bookletNup) {
    // The extra mode bit is meant for this one RecordPlacement call, so pageMode is put back right
    // after it.
    const uint32_t saved = context->pageMode;
    context->pageMode |= 0x80;
    result |= RecordPlacement(context, matrix);
    context->pageMode = saved;
  } else if (context->pageRecorder == nullptr || SetPlacement(&context->pageRecorder->holder, matrix) != 0) {
    context->placementFlag = 0;
    return -1;
  }
  result |= DrawNupFrames(context, context->counters.nupPosition);
  context->placementFlag = 0;
  return result;
}

// Zeroing the matrix is enough to make the next real matrix differ, so SetPlacement sends it again
// even if set is still 1.
void ResetPlacement(PlacementHolder* holder) {
  if (holder == nullptr) return;
  ResetGraphicsStateCache(holder->context);
  if (holder->flags[1] == 1) ResetGraphicsStateCache(holder->context);
  if (holder->block != nullptr) std::memset(holder->block->matrix, 0, sizeof(holder->block->matrix));
}

// A matrix already in force is not sent again. The block is updated only after SetPageTransform
// succeeds, so a failed matrix is tried again on the next call instead of being taken for the
// current one.
int SetPlacement(PlacementHolder* holder, const float matrix[6]) {
  if (holder == nullptr || holder->block == nullptr) return -1;
  PlacementBlock* block = holder->block;
  if (block->set && std::memcmp(block->matrix, matrix, 24) == 0) return 0;
  if (SetPageTransform(holder->context, matrix) != 0) return -1;
  std::memcpy(block->matrix, matrix, sizeof(block->matrix));
  block->set = 1;
  return 0;
}

// Makes the next page assume nothing about earlier graphics state. holder.flags are filled before
// ResetPlacement because it reads flags[1], and set is cleared so that the next SetPlacement sends
// its matrix.
void ResetPageGraphics(RendererContext* context, int full) {
  PageRecorder* recorder = context->pageRecorder;
  const JobSettings& s = context->jobSettings;
  if ((full || s.formOverlay) && recorder != nullptr) {
    ResetGraphicsStateCache(context);
    recorder->holder.flags[0] = 1;
    recorder->holder.flags[1] = (s.posterMode || s.bookletMode || s.blankBack || s.manualDuplex) ? 1 : 0;
  }
  if (recorder != nullptr) {
    recorder->placement.set = 0;
    ResetPlacement(&recorder->holder);
  }
}

// Goes on after a failure so that one stuck file does not keep the rest from being released; the
// result still turns to -1. The recorder and the temp file pointer are set to null, so a second
// call does not free them twice.
int ReleaseJobResources(RendererContext* context) {
  if (context == nullptr) return -1;
  int result = 0;
  ReleaseImageOutputState(context);
  ReleaseColourState(context);
  if (context->channel != nullptr && context->channel->pageStore.name[0] != 0)
    if (TempSpoolFileDelete(&context->channel->pageStore) != 0) result = -1;
  if (context->pageRecorder != nullptr) {
    DestroyPageRecorder(context->pageRecorder);
    context->pageRecorder = nullptr;
  }
  JobAttrTableFree(context);
  if (context->trustMarkingTempFile != nullptr) {
    // A file that is already gone counts as deleted. GetLastError has to be read straight after
    // DeleteFileW, before another call can change it. A file that cannot be deleted is booked
    // again and reported as a failure.
    if (DeleteFileW(context->trustMarkingTempFile) || GetLastError() == ERROR_FILE_NOT_FOUND) {
      UnregisterTempFile(context->trustMarkingTempFile);  // booked when it was made
    } else {
      RegisterTempFile(context->trustMarkingTempFile);
      result = -1;
    }
    GlobalFree(context->trustMarkingTempFile);
    context->trustMarkingTempFile = nullptr;
  }
  return result;
}

}  // namespace kzr
