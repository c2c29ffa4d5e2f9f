// The replay of recorded pages: one page back into the job with the
// BeginPage, placements, EndPage and clip resets its replay flags ask for,
// and the order of the whole store: every copy the renderer collates,
// reverse order, the two passes of manual duplex (and their count for the
// job header), blank first and trailing sheets, form files.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DeviceParams.h"
#include "Forms.h"
#include "JobFrame.h"
#include "JobServices.h"
#include "PageRecords.h"
#include "PageState.h"
#include "PclXl.h"
#include "PdevJob.h"
#include "Placement.h"
#include "Support.h"

namespace kzr {
namespace {

constexpr uint16_t kParamResolution = 20;
constexpr uint32_t kOption40 = 0x40, kOption80 = 0x80, kOption100 = 0x100;

bool StoreOpen(const RendererContext* c) { return (c->pageMode & kPageModeRecording) != 0; }
// The low two bits of replayOrderState hold the pass, 1 or 2; the value 4 in the low three bits
// means counting, and Pass then reads 0.
int Pass(const RendererContext* c) { return c->replayOrderState & 0x3; }
bool Counting(const RendererContext* c) { return (c->replayOrderState & 0x7) == 4; }

// 254 tenths of a millimetre make an inch, so 254 at 600 dots per inch gives 600 dots.
float Dots(float tenths, float resolution) { return tenths * resolution / 254.0f; }

// (x, y) -> (x, h - y).
void Flip(float m[6], float h) {
  const float f[6] = {1, 0, 0, -1, 0, h};
  std::memcpy(m, f, sizeof(f));
}

int ReplayBeginPage(RendererContext* context, const ChunkHeader& header, int write, uint32_t colourCode,
                    int16_t sourceOverride) {
  if (header.length != sizeof(BeginPageData)) return -1;
  const JobSettings& s = context->jobSettings;
  int result = 0;
  if (s.formCreation) result |= WriteFormComments(context, colourCode);
  // The data must be taken off the channel even when write is 0, or the next header would be read
  // from the middle of it.
  BeginPageData data{};
  if (PageStoreReadChunkData(context->channel, sizeof(data), &data) != 0) return -1;
  if (!write) return result;
  auto& form = context->formOverlay;
  // A booklet defines its form once, before the first side that calls it.
  if (s.formOverlay && !(s.bookletMode && form.defined)) {
    uint32_t size = 0;
    uint16_t mode = 0;
    result |= DefineFormOverlay(context, s.bookletMode ? 1 : 0, &size, &mode);
  }
  // ReplayPlacement computes its booklet N-up flips from this physical record, so the BeginPage
  // chunk has to be replayed before the side's placements.
  context->layout.physicalRecord = data.physical;
  context->pageStoreValues[0] = data.value16;
  context->pageStoreValues[1] = static_cast<uint16_t>(data.value32);
  if (!s.formCreation) {
    // The low four bits are the kind and the rest carries the first colour, so just the kind is
    // swapped: code 1 becomes 2.
    uint32_t code = colourCode;
    // A monochrome page over a colour form prints as colour.
    if (s.formOverlay && form.colourMode == 2 && (code & 0x0F) == 1) code = (code & ~0x0Fu) | 2;
    const int16_t source = sourceOverride != -1 ? sourceOverride
                                                : (data.mediaSource == 0xFF ? int16_t{-1} : int16_t{data.mediaSource});
    result |= WriteBeginPageOperator(context, code, source, data.mediaSize, data.customSize);
  }
  // The form is called right after BeginPage, ahead of the page's own body, which the loop in
  // ReplayRecords copies afterwards.
  if (s.bookletMode && s.formOverlay && form.size != 0 && form.defined) result |= ExecuteFormOverlay(context);
  return result;
}

// Applies the recorded matrix first, then the caller's, and hands the product to SetPlacement.
// Outside booklet N-up matrices[0] is used; in booklet N-up a non-null matrices must hold three
// entries, of which the recorded option100 picks the third, option80 the second and neither the
// first.
int ReplayPlacement(RendererContext* context, const ChunkHeader& header, int apply, const float (*matrices)[6]) {
  if (header.length != sizeof(PlacementData)) return -1;
  PlacementData data{};
  if (PageStoreReadChunkData(context->channel, sizeof(data), &data) != 0) return -1;
  if (!apply) return 0;
  float result[6];
  std::memcpy(result, data.matrix, sizeof(result));
  const PageLayoutSettings& layout = context->layout;
  if (!layout.evaluated.bookletNup) {
    if (matrices != nullptr) MultiplyMatrix(result, matrices[0]);
  } else {
    if (matrices != nullptr) MultiplyMatrix(result, matrices[data.option100 ? 2 : data.option80 ? 1 : 0]);
    const float rho = static_cast<float>(GetParamUShort(context, kParamResolution));
    const PaperGeometryRecord& physical = layout.physicalRecord;
    const PaperGeometryRecord& recorded = data.logical;
    float p = 0, u = Dots(recorded.leftMargin, rho), v = Dots(recorded.topMargin, rho);
    if (data.option80) {
      const float w = physical.printWidth, h = physical.printHeight;
      // For a printable area of 2000 by 2800, w / h is 0.714 and 0.5 h / w is 0.7, so r is 0.7:
      // the first branch adds 2857 tenths to the areas, the second 2000. The fallback of 1 avoids
      // dividing by zero.
      const float r = w > 0 && h > 0 ? std::min(w / h, 0.5f * h / w) : 1.0f;
      if (data.computing || !layout.evaluated.sheetRotated)
        p = Dots(physical.areaBottom + physical.areaTop + w / r, rho);
      else
        p = Dots(physical.areaRight + physical.areaLeft + h * 0.5f / r, rho);
    } else if (!data.computing && data.paperOrientation) {
      // A page recorded on landscape paper is as high as the record is wide, so its two margins
      // change places as well.
      p = Dots(recorded.width, rho);
      std::swap(u, v);
    } else {
      p = Dots(recorded.height, rho);
    }
    const float q = Dots(physical.height, rho);
    // A point is moved by the margins, flipped to upward coordinates about p, placed, and flipped
    // back about the sheet height q. MultiplyMatrix adds each step after the earlier ones, so the
    // calls stand in the order they act and cannot be swapped.
    float m[6] = {1, 0, 0, 1, u, v}, f[6];
    Flip(f, p);
    MultiplyMatrix(m, f);
    MultiplyMatrix(m, result);
    Flip(f, q);
    MultiplyMatrix(m, f);
    std::memcpy(result, m, sizeof(result));
  }
  if (context->pageRecorder == nullptr || !UsableMatrix(result)) return -1;
  return SetPlacement(&context->pageRecorder->holder, result);
}

// The stored range in page numbers.
uint16_t FirstStored(const RendererContext* c) { return c->channel->firstPageIndex; }
uint16_t StoredCount(const RendererContext* c) { return c->channel->recordedPageCount; }

}  // namespace

// Requires all six entries to be finite and at most 1,000,000 in size. The limit alone would not
// do, as a comparison with NaN is false and would let it through.
bool UsableMatrix(const float m[6]) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i]) || std::fabs(m[i]) > 1.0e6f) return false;
  return true;
}

// ---- One page --------------------------------------------------------------------------------------

int RecordPlacement(RendererContext* context, const float matrix[6]) {
  // While a side of a begun job is being recorded, the matrix goes into the store as a chunk, with
  // the option bits and paper that ReplayPlacement needs later. Otherwise it goes straight to
  // SetPlacement, and a null matrix then does nothing.
  PageRecorder* recorder = context->pageRecorder;
  if (recorder == nullptr) return -1;
  constexpr uint32_t kRecords = kPageModeRecording | kPageModeRecordedPage | kPageModeRecordPlacement;
  const bool open = (context->jobState & (kJobStarted | kJobBegun | kSideOpen)) == (kJobStarted | kJobBegun | kSideOpen);
  if (open && (context->pageMode & kRecords) == kRecords) {
    PlacementData data{};
    if (matrix != nullptr) std::memcpy(data.matrix, matrix, sizeof(data.matrix));
    data.option40 = (context->pageMode & kOption40) ? 1 : 0;
    data.option80 = (context->pageMode & kOption80) ? 1 : 0;
    data.option100 = (context->pageMode & kOption100) ? 1 : 0;
    data.computing = context->placementFlag ? 1 : 0;
    data.logical = context->layout.logicalRecord;
    data.paperOrientation = context->layout.evaluated.paperOrientation;
    if (PageStoreWriteChunk(context->channel, kTagPlacement, sizeof(data), &data) != 0) return -1;
    // Held, not written: the replay writes the placement it makes of it.
    if (matrix != nullptr && !(recorder->placement.set && std::memcmp(recorder->placement.matrix, matrix, 24) == 0)) {
      std::memcpy(recorder->placement.matrix, matrix, 24);
      recorder->placement.set = 1;
    }
    return 0;
  }
  return matrix != nullptr ? SetPlacement(&recorder->holder, matrix) : 0;
}

// Works out the colour code of a side made of one or two pages, a negative number meaning no page.
// pairFlag forces 3; otherwise the code is 1 when neither page has colourMode 2, else 2 plus 16
// times the first recorded colour: colour 5 gives 82. pageColourCode receives just the kind, 1 or
// 2.
int PageColour(RendererContext* context, uint32_t* code, int32_t page, int32_t otherPage, int pairFlag) {
  if (code == nullptr) return -1;
  if (page < 0 && otherPage < 0) {
    *code = pairFlag ? 3 : 1;
    context->pageColourCode = 1;
    return 0;
  }
  uint32_t kind = 1, first = 0, count = 0;
  for (const int32_t p : {page, otherPage}) {
    if (p < 0) continue;
    StoredPageRecord record{};
    if (PageStoreGetRecord(context->channel, static_cast<uint16_t>(p), &record) != 0) return -1;
    if (record.colourMode == 2) kind = 2;
    if (count == 0 && record.colourCount != 0) first = record.colours[0], count = record.colourCount;
  }
  if (pairFlag) *code = 3;
  else if (kind == 1) *code = 1;
  else *code = 2 + (count != 0 ? 16 * first : 0);
  context->pageColourList[6] = static_cast<BYTE>(count);
  context->pageColourCode = static_cast<int32_t>(kind);
  return 0;
}

// Checks the request and works out the colour, then leaves the rest to ReplayRecords. otherPage
// affects the colour alone; its own records need a separate call. A store that is not open is no
// error: the answer is 0 and nothing is written.
int ReplayPage(RendererContext* context, int32_t page, uint32_t flags, const float (*matrices)[6], int32_t otherPage,
               int pairFlag, int16_t sourceOverride, ReplayMarks* marks) {
  if (marks != nullptr) *marks = ReplayMarks{};
  if (!(context->jobState & kJobBegun)) return -1;
  if (!StoreOpen(context)) return 0;
  if (page < 0 || (otherPage >= 0 && page == otherPage)) return -1;
  uint32_t code = 0;
  if (PageColour(context, &code, page, otherPage, pairFlag) != 0) return -1;
  return ReplayRecords(context, static_cast<uint16_t>(page), flags, code, matrices, sourceOverride, marks);
}

// Walks one stored page in rounds of body, chunk header and chunk handler until the header read
// answers 3. The flags choose which operators are written, but the known chunks have their length
// checked regardless. The first failure ends the walk, though the clean-up after the loop still
// runs.
int ReplayRecords(RendererContext* context, uint16_t page, uint32_t flags, uint32_t colourCode,
                  const float (*matrices)[6], int16_t sourceOverride, ReplayMarks* marks) {
  ReplayMarks local{};
  if (marks == nullptr) marks = &local;
  *marks = ReplayMarks{};
  OutputChannel* channel = context->channel;
  PageRecorder* recorder = context->pageRecorder;
  if (channel == nullptr || recorder == nullptr || PageStoreOpenPage(channel, page) != 0) return -1;
  // The page's first placement is written again.
  const int32_t wasSet = recorder->placement.set;
  recorder->placement.set = 0;
  int result = 0;
  for (;;) {
    if (PageStoreCopyBody(channel) != 0) {
      result = -1;
      break;
    }
    ChunkHeader header{};
    const int read = PageStoreReadChunkHeader(channel, &header);
    if (read == 3) break;
    if (read != 0) {
      result = -1;
      break;
    }
    int step = 0;
    switch (header.tag) {
      case kTagBeginPage:
        step = ReplayBeginPage(context, header, flags & kReplayBegin, colourCode, sourceOverride);
        // Set just after a BeginPage that succeeded, so the clean-up below does not write an
        // EndPage for a side that was not begun.
        if (step == 0 && (flags & kReplayBegin)) marks->begun = 1;
        break;
      case kTagEndPage:
        step = header.length != 0 ? -1 : (flags & kReplayEnd) ? PxlWriteByte(context, pxl::kEndPage) : 0;
        if (step == 0 && (flags & kReplayEnd)) marks->ended = 1;
        break;
      case kTagSideEnd:
        step = header.length != 0 ? -1 : 0;
        break;
      case kTagPlacement:
        step = ReplayPlacement(context, header, (flags & kReplayPlacements) != 0, matrices);
        break;
      case kTagClipToPage:
        step = header.length != 0 ? -1 : (flags & kReplayClip) ? PxlWriteByte(context, 0x69) : 0;
        break;
      default:
        step = -1;
        break;
    }
    if (step != 0) {
      result = -1;
      break;
    }
  }
  PageStoreStopReplay(channel);
  // A page that began its side and failed before its end still closes it.
  if (result != 0 && marks->begun && (flags & kReplayEnd) && !marks->ended &&
      PxlWriteByte(context, pxl::kEndPage) == 0)
    marks->ended = 1;
  recorder->placement.set = wasSet;
  return result;
}

// For a side still being recorded, with no finished page before it: the page is closed so that it
// can be read back, then replayed, and the store is dropped even if the replay failed.
int ReplayRecordedSide(RendererContext* context) {
  if (context->channel == nullptr || StoredCount(context) != 0) return -1;
  if (EndStoredPage(context) != 0) return -1;
  int result = ReplayPage(context, FirstStored(context), kReplayBegin, nullptr, kNoPage, 0, -1);
  result |= DiscardPageStore(context);
  return result;
}

// ---- The whole store -----------------------------------------------------------------------------

int ReplayStore(RendererContext* context) {
  // Pages go out pass by pass and, inside a pass, copy by copy: with manual duplex and three
  // collated copies, pass 1 writes its half three times before pass 2 starts. Inside these loops a
  // failure is gathered in result and the remaining sheets still follow.
  OutputChannel* channel = context->channel;
  PageRecorder* recorder = context->pageRecorder;
  if (channel == nullptr || recorder == nullptr || !StoreOpen(context)) return -1;
  if (ChannelFlush(channel) != 0) return -1;
  const JobSettings& s = context->jobSettings;
  const int passes = s.manualDuplex ? 2 : 1;
  const uint16_t copies = s.driverCollation && s.copies > 1 ? s.copies : 1;
  if (context->formOverlay.pending) {
    // The stored sides call the form: it is defined before the first of them,
    // and a job whose form cannot be defined fails rather than call it.
    context->formOverlay.pending = 0;
    if (DefineFormOverlay(context, 1, nullptr, nullptr) != 0 || !context->formOverlay.defined) return -1;
  }
  // Every replayed placement is written again.
  const int32_t wasSet = recorder->placement.set;
  recorder->placement.set = 0;
  int result = 0;
  for (int pass = 1; pass <= passes; ++pass) {
    context->replayOrderState = (context->replayOrderState & ~0x7) | pass;
    for (uint16_t copy = 0; copy < copies; ++copy) {
      if (copy != 0) result |= InsertBlankSide(context, static_cast<int16_t>(context->currentMediaSource), 1);
      // The first sheet goes ahead of the pages in normal order and after them in reverse order;
      // the trailing sheet does the opposite.
      if (!s.reverseOrder && s.firstSheetMode == 2) {
        result |= WriteBlankPage(context, s.firstSheetSource);
        result |= InsertBlankSide(context, s.firstSheetSource, 2);
      }
      if (s.reverseOrder && s.trailingSheet) {
        ResetPageGraphics(context, 0);
        result |= WriteBlankPage(context, s.trailingSource);
        result |= InsertBlankSide(context, s.trailingSource, 2);
      }
      result |= s.bookletMode ? FlushBookletStore(context) : ReplayRange(context);
      if (!s.reverseOrder && s.trailingSheet) {
        ResetPageGraphics(context, 0);
        if (s.trailingSource == context->currentMediaSource) result |= InsertBlankSide(context, s.trailingSource, 2);
        result |= WriteBlankPage(context, s.trailingSource);
      }
      if (s.reverseOrder && s.firstSheetMode == 2) result |= WriteBlankPage(context, s.firstSheetSource);
    }
  }
  recorder->placement.set = wasSet;
  return result;
}

// Manual duplex is tested first, so in that mode reverseOrder and posterMode have no effect here.
// In reverse, pages 3 to 6 go out as 6, 5, 4, 3.
int ReplayRange(RendererContext* context) {
  const uint16_t count = StoredCount(context);
  if (count == 0) return 0;
  const uint16_t first = FirstStored(context), last = static_cast<uint16_t>(first + count - 1);
  const JobSettings& s = context->jobSettings;
  if (s.manualDuplex) return ReplayManualDuplex(context, first, last);
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t page = s.reverseOrder ? static_cast<uint16_t>(last - i) : static_cast<uint16_t>(first + i);
    result |= s.posterMode ? ReplayPosterPage(context, page)
                           : ReplayPage(context, page, kReplayBegin, nullptr, kNoPage, s.colourMode, -1);
  }
  return result;
}

// Maps a running index to a position in the range, last being the highest position. For six pages
// half is 3 and last is 5: indexes 0 to 2 give 5, 3, 1 and indexes 3 to 5 give 0, 2, 4.
int ManualDuplexPosition(RendererContext* context, uint16_t index, uint16_t last, uint16_t half) {
  if (index >= half) return 2 * (index - half);
  // With media source 4 and the tray type SSF the first pass runs upwards instead: 1, 3, 5 for six
  // pages.
  if (context->currentMediaSource == 4) {
    char type[16] = {};
    if (context->pdev != nullptr && Kzpf::PdevGetFeatureValue(context->pdev, "pfsst_BypassTrayType", sizeof(type), type) &&
        std::strcmp(type, "SSF") == 0)
      return 2 * index + 1;
  }
  return last - 2 * index;
}

// Writes the pages that belong to the current pass. While counting, it adds the whole stored count
// to manualDuplexPageTotal and returns before the pass is looked at, which gives CountReplaySides
// its number without output.
int ReplayManualDuplex(RendererContext* context, uint16_t first, uint16_t last) {
  const uint16_t count = StoredCount(context);
  const uint16_t half = count / 2;
  if (Counting(context)) {
    context->manualDuplexPageTotal = static_cast<uint16_t>(context->manualDuplexPageTotal + count);
    return 0;
  }
  if (last < first) return -1;
  // Positions within the range, numbered from its first page.
  const uint16_t end = static_cast<uint16_t>(last - first);
  int result = 0;
  const uint32_t from = Pass(context) == 1 ? 0 : half;
  const uint32_t to = Pass(context) == 1 ? half : uint32_t{end} + 1;
  for (uint32_t index = from; index < to; ++index) {
    const int position = ManualDuplexPosition(context, static_cast<uint16_t>(index), end, half);
    if (position < 0 || position > end) {
      result = -1;
      continue;
    }
    result |= ReplayPage(context, first + position, kReplayBegin, nullptr, kNoPage, context->jobSettings.colourMode, -1);
  }
  return result;
}

int32_t CountReplaySides(RendererContext* context) {
  if (context == nullptr || context->channel == nullptr || !StoreOpen(context)) return 0;
  // The order-state-4 pass: the replay counts what it would print and writes nothing.
  const int32_t saved = context->replayOrderState;
  context->replayOrderState = (saved & ~0x7) | 4;
  // The total must be zero first because ReplayManualDuplex adds to it.
  context->manualDuplexPageTotal = 0;
  if (context->jobSettings.bookletMode) {
    ReplayBooklet(context);
  } else if (StoredCount(context) != 0) {
    const uint16_t first = FirstStored(context);
    ReplayManualDuplex(context, first, static_cast<uint16_t>(first + StoredCount(context) - 1));
  }
  context->replayOrderState = saved;
  return context->manualDuplexPageTotal;
}

// Writes an empty side with an identity placement and its own EndPage and side end. kSideOpen is
// raised for the length of the call, since RecordPlacement tests it, and goes back to its former
// value at the end.
int WriteBlankPage(RendererContext* context, int16_t source) {
  const uint32_t sideWasOpen = context->jobState & kSideOpen;
  context->jobState |= kSideOpen;
  int result = 0;
  if (context->jobState & kJobBegun) {
    context->jobState |= kBlankSide;
    const uint32_t savedMode = context->pageMode;
    context->pageMode |= kPageModeBlankSide;
    float custom[2] = {0, 0};
    const int16_t media = QueryTrayMedia(context, source);
    const int16_t size = GetPagePaperSize(context, &context->layout.physicalRecord, &custom[0], &custom[1]);
    result |= EmitBeginPage(context, context->jobSettings.colourMode != 0 ? 3 : 1, media, size, custom);
    context->pageMode = savedMode;
    context->jobState &= ~kBlankSide;
  }
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  result |= RecordPlacement(context, identity);
  result |= PxlComment(context, "KZCC=00");
  result |= PxlWriteByte(context, pxl::kEndPage);
  result |= EmitSideEnd(context);
  context->jobState = (context->jobState & ~kSideOpen) | sideWasOpen;
  return result;
}

// A form-creation job: its first stored page, with the form comments, into
// the form file (or into the job itself when form files are disabled).
int WriteFormFile(RendererContext* context) {
  OutputChannel* channel = context->channel;
  if (channel == nullptr) return -1;
  // The open page is ended first so that it can count as stored, and the form output is opened
  // before BeginJob so that the job's start goes there as well.
  int result = EndStoredPage(context);
  const bool disabled = context->escapeStatus.disableFormFile != 0;
  if (!disabled) result |= OpenFormOutput(context);
  BeginJob(context);
  if (StoredCount(context) != 0) {
    int replay = WriteFormComments(context, static_cast<uint32_t>(context->pageColourCode));
    replay |= ReplayPage(context, FirstStored(context), kReplayBegin, nullptr, kNoPage, context->jobSettings.colourMode,
                         -1);
    result |= replay;
  }
  result |= EndJob(context);
  if (!disabled) {
    // Flushed while the channel is still on the file, so that buffered bytes do not end up with
    // the printer. This also runs after a failed replay.
    ChannelFlush(channel);
    ChannelSetMode(channel, kChannelPrinter);
    ChannelCloseFile(channel);
  }
  return result;
}

}  // namespace kzr
