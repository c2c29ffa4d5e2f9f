// The page store: a job that keeps its pages records each side's stream, as
// written, into the channel's scratch file, with the side's place in the
// file, and replays the sides at its end: every copy the renderer collates,
// in reverse order, or in the two passes of manual duplex. Booklets,
// posters and form files are not made yet: asking for them fails the job
// rather than printing it differently.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Forms.h"
#include "JobFrame.h"
#include "JobServices.h"
#include "PdevJob.h"
#include "PageState.h"
#include "PclXl.h"
#include "Support.h"

namespace kzr {
namespace {

constexpr uint32_t kRecordingBits = kPageModeRecordBlank | kPageModeRecordBegin | kPageModeRecordEnd |
                                    kPageModeRecordSideEnd | kPageModeRecordPlacement;

// Where a stored side lies in the store's scratch file.
struct StoredSide {
  uint32_t offset;
  uint32_t length;
  uint32_t bits;  // the recording bits of the side
};
static_assert(sizeof(StoredSide) == 12);

StoredSide* SideAt(OutputChannel* channel, uint16_t index) {
  return reinterpret_cast<StoredSide*>(channel->pageOffsets.records) + index;
}

// The pass of a manual-duplex replay (1 first, 2 second).
int Pass(const RendererContext* context) { return context->replayOrderState & 0x3; }

int ReplayStoredSide(RendererContext* context, uint16_t index);

int ReplayRange(RendererContext* context);

}  // namespace

int InitOutputChannel(RendererContext* context, HANDLE printer, const WCHAR* /*documentName*/) {
  OutputChannel* channel = context != nullptr ? context->channel : nullptr;
  if (channel == nullptr || printer == nullptr) return -1;
  channel->recordingState = 0;
  std::memset(channel->recordingPositions, 0, sizeof(channel->recordingPositions));
  TempSpoolFileInit(&channel->pageStore, 1, channel->messageModule);
  channel->printer = printer;
  channel->mode = kChannelPrinter;
  return 0;
}

int PageStoreReset(RendererContext* context) {
  if (context == nullptr || context->channel == nullptr) return -1;
  context->channel->firstPageIndex = 0;
  context->channel->recordedPageCount = 0;
  return 0;
}

int OpenPageStore(RendererContext* context, uint16_t firstPage, uint16_t growth) {
  PageRecorder* recorder = context->pageRecorder;
  OutputChannel* channel = context->channel;
  if (recorder == nullptr || channel == nullptr) return -1;
  if (!recorder->storeOpen) {
    if (TempSpoolFileCreate(&channel->pageStore) != 0) return -1;
    RecordTableFree(&channel->pageOffsets);
    if (RecordTableInit(&channel->pageOffsets, growth != 0 ? growth : 80, sizeof(StoredSide),
                        growth != 0 ? growth : 80) != 0)
      return -1;
    recorder->storeOpen = 1;
    recorder->storeFirstPage = firstPage;
    recorder->storeGrowth = growth;
    channel->firstPageIndex = firstPage;
    channel->recordedPageCount = 0;
    channel->recordingState |= 0x8000;
  }
  context->pageMode |= kPageModeRecording;
  return 0;
}

int BeginStoredPage(RendererContext* context, int32_t /*colourCode*/, uint32_t recordingBits) {
  OutputChannel* channel = context->channel;
  if (context->pageRecorder == nullptr || !context->pageRecorder->storeOpen || channel == nullptr) return -1;
  if (channel->recordedPageCount == channel->pageOffsets.capacity && RecordTableGrow(&channel->pageOffsets) != 0)
    return -1;
  if (ChannelSetMode(channel, kChannelStore) != 0) return -1;
  const int64_t start = TempSpoolFileSize(&channel->pageStore);
  if (start < 0 || start > 0xFFFFFFFFll) return -1;
  StoredSide* side = SideAt(channel, channel->recordedPageCount);
  *side = StoredSide{static_cast<uint32_t>(start), 0, recordingBits & kRecordingBits};
  context->pageMode |= kPageModeRecording | kPageModeRecordedPage | (recordingBits & kRecordingBits);
  ++context->counters.recordedPageCount;
  ++channel->recordedPageCount;
  return 0;
}

int RecordStoredPage(RendererContext* context) {
  if (context->pageRecorder == nullptr) return -1;
  if (!context->pageRecorder->storeOpen && OpenPageStore(context, context->counters.sideCounter, 80) != 0) return -1;
  return BeginStoredPage(context, context->pageColourCode, 0);
}

int RecordPage(RendererContext* context) { return RecordStoredPage(context); }

int EndStoredPage(RendererContext* context) {
  OutputChannel* channel = context->channel;
  if (channel == nullptr) return -1;
  const bool open = (context->pageMode & kPageModeRecordedPage) != 0 && channel->mode == kChannelStore;
  const uint16_t back = channel->file != INVALID_HANDLE_VALUE ? kChannelFile : kChannelPrinter;
  int result = ChannelSetMode(channel, back);
  if (open && channel->recordedPageCount != 0) {
    // The side's bytes are all in the file now.
    StoredSide* side = SideAt(channel, static_cast<uint16_t>(channel->recordedPageCount - 1));
    const int64_t end = TempSpoolFileSize(&channel->pageStore);
    if (end < side->offset || end > 0xFFFFFFFFll) result = -1;
    else side->length = static_cast<uint32_t>(end - side->offset);
  }
  context->pageMode &= ~(kPageModeRecordedPage | kRecordingBits);
  return result;
}

int ReplayStore(RendererContext* context) {
  OutputChannel* channel = context->channel;
  PageRecorder* recorder = context->pageRecorder;
  if (channel == nullptr || recorder == nullptr || !recorder->storeOpen) return -1;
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

int ManualDuplexPosition(RendererContext* context, uint16_t index, uint16_t last, uint16_t half) {
  if (index >= half) return 2 * (index - half);
  if (context->currentMediaSource == 4) {
    char type[16] = {};
    if (context->pdev != nullptr && Kzpf::PdevGetFeatureValue(context->pdev, "pfsst_BypassTrayType", sizeof(type), type) &&
        std::strcmp(type, "SSF") == 0)
      return 2 * index + 1;
  }
  return last - 2 * index;
}

int ReplayManualDuplex(RendererContext* context, uint16_t first, uint16_t last) {
  OutputChannel* channel = context->channel;
  const uint16_t count = channel->recordedPageCount;
  const uint16_t half = count / 2;
  if ((context->replayOrderState & 0x7) == 4) {
    context->manualDuplexPageTotal = static_cast<uint16_t>(context->manualDuplexPageTotal + count);
    return 0;
  }
  int result = 0;
  const uint16_t from = Pass(context) == 1 ? first : half;
  const uint32_t to = Pass(context) == 1 ? half : uint32_t{last} + 1;
  for (uint32_t index = from; index < to; ++index) {
    const int position = ManualDuplexPosition(context, static_cast<uint16_t>(index), last, half);
    if (position < 0 || position > last) {
      result = -1;
      continue;
    }
    result |= ReplayStoredSide(context, static_cast<uint16_t>(position));
  }
  return result;
}

namespace {

// Writes the side's bytes, as recorded, into the job.
int ReplayStoredSide(RendererContext* context, uint16_t index) {
  OutputChannel* channel = context->channel;
  if (index >= channel->recordedPageCount) return -1;
  const StoredSide side = *SideAt(channel, index);
  TempSpoolFile* store = &channel->pageStore;
  if (TempSpoolFileSeek(store, side.offset) != side.offset) return -1;
  std::vector<uint8_t> buffer(64 * 1024);
  for (uint32_t done = 0; done < side.length;) {
    const uint32_t piece = std::min<uint32_t>(static_cast<uint32_t>(buffer.size()), side.length - done);
    if (TempSpoolFileRead(store, buffer.data(), piece) != piece) return -1;
    if (PxlWriteBlock(channel, piece, buffer.data()) != piece) return -1;
    done += piece;
  }
  return 0;
}

int ReplayRange(RendererContext* context) {
  OutputChannel* channel = context->channel;
  const uint16_t count = channel->recordedPageCount;
  if (count == 0) return 0;
  const uint16_t first = 0, last = static_cast<uint16_t>(count - 1);
  const JobSettings& s = context->jobSettings;
  if (s.manualDuplex) return ReplayManualDuplex(context, first, last);
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t index = s.reverseOrder ? static_cast<uint16_t>(last - i) : static_cast<uint16_t>(first + i);
    result |= s.posterMode ? ReplayPosterPage(context) : ReplayStoredSide(context, index);
  }
  return result;
}

}  // namespace

int ReplayRecordedSide(RendererContext* context) {
  if (EndStoredPage(context) != 0) return -1;
  OutputChannel* channel = context->channel;
  int result = 0;
  for (uint16_t i = 0; i < channel->recordedPageCount; ++i) result |= ReplayStoredSide(context, i);
  // The side is out: the store starts afresh for the next one.
  if (TempSpoolFileCreate(&channel->pageStore) != 0) return -1;
  channel->recordedPageCount = 0;
  return result;
}

int DiscardPageStore(RendererContext* context) {
  if (context->channel == nullptr) return -1;
  int result = 0;
  if (context->channel->pageStore.name[0] != 0 && TempSpoolFileDelete(&context->channel->pageStore) != 0) result = -1;
  RecordTableFree(&context->channel->pageOffsets);
  context->channel->recordedPageCount = 0;
  context->channel->recordingState &= ~0x8000u;
  if (context->pageRecorder != nullptr) context->pageRecorder->storeOpen = 0;
  context->pageMode &= ~(kPageModeRecording | kPageModeRecordedPage | kRecordingBits);
  return result;
}

int32_t CountReplaySides(RendererContext* context) { return context->counters.recordedPageCount; }

int WriteRecordedPlacement(RendererContext* /*context*/) { return 0; }

int WriteBlankPage(RendererContext* context, int16_t source) {
  context->jobState |= kBlankSide;
  float custom[2] = {0, 0};
  const int16_t size = GetPagePaperSize(context, &context->layout.physicalRecord, &custom[0], &custom[1]);
  int result = EmitBeginPage(context, 1, QueryTrayMedia(context, source), size, custom);
  result |= EmitEndPage(context);
  context->jobState &= ~kBlankSide;
  return result;
}

// Not made yet: booklets, posters and form files.
int RecordPosterPage(RendererContext*) { return -1; }
int RecordBookletPage(RendererContext*) { return -1; }
int EndBookletPage(RendererContext*) { return -1; }
int ReplayPosterPage(RendererContext*) { return -1; }
int FlushBookletStore(RendererContext*) { return -1; }
// A form-creation job: its first stored page, with the form comments, into
// the form file (or into the job itself when form files are disabled).
int WriteFormFile(RendererContext* context) {
  OutputChannel* channel = context->channel;
  if (channel == nullptr) return -1;
  int result = EndStoredPage(context);
  const bool disabled = context->escapeStatus.disableFormFile != 0;
  if (!disabled) result |= OpenFormOutput(context);
  BeginJob(context);
  if (channel->recordedPageCount != 0) {
    int replay = WriteFormComments(context, static_cast<uint32_t>(context->pageColourCode));
    replay |= ReplayStoredSide(context, 0);
    result |= replay;
  }
  result |= EndJob(context);
  if (!disabled) {
    ChannelFlush(channel);
    ChannelSetMode(channel, kChannelPrinter);
    ChannelCloseFile(channel);
  }
  return result;
}

}  // namespace kzr
