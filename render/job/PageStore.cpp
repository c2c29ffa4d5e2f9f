// The page store in its plain form: a job that keeps its pages records each
// side's stream, as written, into the channel's scratch file, and replays
// the sides in the order they were drawn. Booklets, posters and form files
// are not made yet: asking for them fails the job rather than printing it
// differently.
#include <cstring>
#include <vector>

#include "JobServices.h"
#include "PageState.h"
#include "PclXl.h"
#include "Support.h"

namespace kzr {
namespace {

constexpr uint32_t kRecordingBits = kPageModeRecordBlank | kPageModeRecordBegin | kPageModeRecordEnd |
                                    kPageModeRecordSideEnd | kPageModeRecordPlacement;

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
    recorder->storeOpen = 1;
    recorder->storeFirstPage = firstPage;
    recorder->storeGrowth = growth;
    channel->firstPageIndex = firstPage;
  }
  context->pageMode |= kPageModeRecording;
  return 0;
}

int BeginStoredPage(RendererContext* context, int32_t /*colourCode*/, uint32_t recordingBits) {
  if (context->pageRecorder == nullptr || !context->pageRecorder->storeOpen) return -1;
  if (ChannelSetMode(context->channel, kChannelStore) != 0) return -1;
  context->pageMode |= kPageModeRecording | kPageModeRecordedPage | (recordingBits & kRecordingBits);
  ++context->counters.recordedPageCount;
  ++context->channel->recordedPageCount;
  return 0;
}

int RecordStoredPage(RendererContext* context) {
  if (context->pageRecorder == nullptr) return -1;
  if (!context->pageRecorder->storeOpen && OpenPageStore(context, context->counters.sideCounter, 80) != 0) return -1;
  return BeginStoredPage(context, context->pageColourCode, 0);
}

int RecordPage(RendererContext* context) { return RecordStoredPage(context); }

int EndStoredPage(RendererContext* context) {
  if (context->channel == nullptr) return -1;
  const uint16_t back = context->channel->file != INVALID_HANDLE_VALUE ? kChannelFile : kChannelPrinter;
  const int result = ChannelSetMode(context->channel, back);
  context->pageMode &= ~(kPageModeRecordedPage | kRecordingBits);
  return result;
}

int ReplayStore(RendererContext* context) {
  OutputChannel* channel = context->channel;
  if (channel == nullptr) return -1;
  if (ChannelFlush(channel) != 0) return -1;
  TempSpoolFile* store = &channel->pageStore;
  const int64_t size = TempSpoolFileSize(store);
  if (size < 0 || TempSpoolFileSeek(store, 0) != 0) return -1;
  std::vector<uint8_t> buffer(64 * 1024);
  for (int64_t done = 0; done < size;) {
    const uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - done));
    if (TempSpoolFileRead(store, buffer.data(), piece) != piece) return -1;
    if (PxlWriteBlock(channel, piece, buffer.data()) != piece) return -1;
    done += piece;
  }
  return 0;
}

int ReplayRecordedSide(RendererContext* context) {
  if (EndStoredPage(context) != 0 || ReplayStore(context) != 0) return -1;
  // The side is out: the store starts afresh for the next one.
  if (TempSpoolFileCreate(&context->channel->pageStore) != 0) return -1;
  return 0;
}

int DiscardPageStore(RendererContext* context) {
  if (context->channel == nullptr) return -1;
  int result = 0;
  if (context->channel->pageStore.name[0] != 0 && TempSpoolFileDelete(&context->channel->pageStore) != 0) result = -1;
  if (context->pageRecorder != nullptr) context->pageRecorder->storeOpen = 0;
  context->pageMode &= ~(kPageModeRecording | kPageModeRecordedPage | kRecordingBits);
  return result;
}

int32_t CountReplaySides(RendererContext* context) { return context->counters.recordedPageCount; }

int WriteRecordedPlacement(RendererContext* /*context*/) { return 0; }

int WriteBlankPage(RendererContext* context, int16_t source) {
  context->jobState |= kBlankSide;
  float custom[2] = {0, 0};
  const int16_t size = GetPagePaperSize(context, &context->layout.physical, &custom[0], &custom[1]);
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
int WriteFormFile(RendererContext*) { return -1; }
int DrawPosterMarks(RendererContext*) { return 0; }

}  // namespace kzr
