// The page store and the recording of pages into it. A job that needs its
// pages whole before it prints them (copies the renderer collates, reverse
// order, manual duplex, booklets, posters, automatic colour, form creation)
// records each side's stream into the channel's scratch file, with tagged
// records where the replay has to act (PageRecords.h), an offset record and
// a page record per page.
#include <algorithm>
#include <cstring>

#include "JobServices.h"
#include "PageRecords.h"
#include "PageState.h"
#include "PclXl.h"
#include "Support.h"

namespace kzr {
namespace {

// The channel's store positions.
enum Position { kFirst = 0, kLast = 1, kNext = 2, kEnd = 3, kRead = 4 };
// The store's own state in the low bits of the channel's recording state.
constexpr uint32_t kStoreStateMask = 0x3;
// A page can be recorded or replayed only from idle, so reading one page never overlaps with
// writing another.
constexpr uint32_t kIdle = 0, kReplaying = 1, kRecording = 2;
constexpr uint32_t kStoreOpenBit = 0x8000;
// Stands for "no offset". File sizes from this value up are refused, so a real offset cannot be
// mistaken for it.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Bits 1 to 5 of pageMode, which hold the kind of the page being recorded and are cleared when it
// ends.
constexpr uint32_t kKindBits = 0x3E;

uint32_t StoreState(const OutputChannel* c) { return c->recordingState & kStoreStateMask; }
// Replaces only the two state bits, so kStoreOpenBit in the same word survives a change of state.
void SetStoreState(OutputChannel* c, uint32_t state) {
  c->recordingState = (c->recordingState & ~kStoreStateMask) | state;
}
// kFirst and kLast serve recording, kRead and kNext serve replay, and kEnd serves both.
uint32_t& Pos(OutputChannel* c, Position p) { return c->recordingPositions[p]; }

// There is no range check here; callers compare the index with the table or the page count first.
PageOffsets* OffsetsAt(OutputChannel* c, uint16_t index) {
  return reinterpret_cast<PageOffsets*>(c->pageOffsets.records) + index;
}

bool Usable(TempSpoolFile* file) { return file->file != INVALID_HANDLE_VALUE && file->usable; }

int64_t StoreSize(OutputChannel* c) { return TempSpoolFileSize(&c->pageStore); }

// Where the channel writes when it is not recording.
uint16_t ModeAfterRecording(const OutputChannel* c) {
  return c->file != INVALID_HANDLE_VALUE ? kChannelFile : kChannelPrinter;
}

bool StoreOpen(const RendererContext* c) { return (c->pageMode & kPageModeRecording) != 0; }
bool PageRecorded(const RendererContext* c) { return (c->pageMode & kPageModeRecordedPage) != 0; }
// The page number the next stored page must have.
uint16_t NextStoredPage(const RendererContext* c) {
  // With first page 3 and two pages ended this is 5. A page still being recorded is not counted
  // yet, so until PageStoreEndPage succeeds this is also the number of the open page.
  return static_cast<uint16_t>(c->channel->firstPageIndex + c->channel->recordedPageCount);
}

int BeginKind(RendererContext* context, uint32_t kind) {
  return BeginStoredPage(context, context->pageColourCode, kind);
}

}  // namespace

// ---- The store -----------------------------------------------------------------------------------

int PageStoreOpen(OutputChannel* channel, uint16_t firstPage, uint16_t capacity) {
  if (channel == nullptr || capacity == 0) return -1;
  // Tables from an earlier store are freed first, so the same channel can open a store again. If a
  // step fails, both tables are freed, so no half-made store is left.
  RecordTableFree(&channel->pageRecords);
  RecordTableFree(&channel->pageOffsets);
  if (RecordTableInit(&channel->pageRecords, capacity, sizeof(StoredPageRecord), capacity) != 0 ||
      RecordTableInit(&channel->pageOffsets, capacity, sizeof(PageOffsets), capacity) != 0 ||
      TempSpoolFileCreate(&channel->pageStore) != 0) {
    RecordTableFree(&channel->pageRecords);
    RecordTableFree(&channel->pageOffsets);
    return -1;
  }
  channel->firstPageIndex = firstPage;
  channel->recordedPageCount = 0;
  SetStoreState(channel, kIdle);
  Pos(channel, kFirst) = Pos(channel, kLast) = kNone;
  return 0;
}

namespace {
// The range runs to the table's capacity, not to the pages already ended, because the record of
// the page being written is filled before it counts. The sum is made in 32 bits: 65500 + 80 is
// 65580, more than a 16-bit page number can hold.
bool RecordInRange(const OutputChannel* c, uint16_t page) {
  return c->pageRecords.records != nullptr && page >= c->firstPageIndex &&
         uint32_t{page} < uint32_t{c->firstPageIndex} + c->pageRecords.capacity;
}
}  // namespace

// Replaces the whole record. To change single fields, get the record, change it and put it back,
// as SavePagePaper does.
int PageStorePutRecord(OutputChannel* channel, uint16_t page, const StoredPageRecord* record) {
  if (channel == nullptr || record == nullptr || !RecordInRange(channel, page)) return -1;
  std::memcpy(channel->pageRecords.records + static_cast<size_t>(page - channel->firstPageIndex) * sizeof(StoredPageRecord), record,
              sizeof(StoredPageRecord));
  return 0;
}

int PageStoreGetRecord(OutputChannel* channel, uint16_t page, StoredPageRecord* record) {
  if (channel == nullptr || record == nullptr || !RecordInRange(channel, page)) return -1;
  std::memcpy(record, channel->pageRecords.records + static_cast<size_t>(page - channel->firstPageIndex) * sizeof(StoredPageRecord),
              sizeof(StoredPageRecord));
  return 0;
}

int PageStoreBeginPage(OutputChannel* channel, uint16_t page) {
  if (channel == nullptr || channel->pageOffsets.records == nullptr || channel->pageRecords.records == nullptr)
    return -1;
  // Pages are stored without gaps: only the number right after the last ended page is accepted.
  if (uint32_t{page} != uint32_t{channel->firstPageIndex} + channel->recordedPageCount) return -1;
  if (StoreState(channel) != kIdle || !Usable(&channel->pageStore)) return -1;
  // Bytes still in the buffer belong to what came before this page. They must leave while the old
  // mode is in force, or they would land in the store.
  const int flushed = ChannelFlush(channel);
  if (flushed != 0) return flushed;
  const uint16_t index = static_cast<uint16_t>(page - channel->firstPageIndex);
  // As pages come one by one, the index is at most one past the table: with 80 entries, index 80
  // is the first that makes it grow.
  if (channel->pageRecords.capacity <= index && RecordTableGrow(&channel->pageRecords) != 0) return -1;
  if (channel->pageOffsets.capacity <= index && RecordTableGrow(&channel->pageOffsets) != 0) return -1;
  std::memset(channel->pageRecords.records + size_t{index} * sizeof(StoredPageRecord), 0, sizeof(StoredPageRecord));
  // The page begins at the present end of the file. Until PageStoreEndPage fills in the real end,
  // start and end are equal, and -1 says that the page has no records.
  const int64_t size = StoreSize(channel);
  if (size < 0 || size >= 0xFFFFFFFFll) return -1;
  *OffsetsAt(channel, index) = PageOffsets{static_cast<uint32_t>(size), static_cast<uint32_t>(size), -1};
  SetStoreState(channel, kRecording);
  Pos(channel, kFirst) = Pos(channel, kLast) = kNone;
  Pos(channel, kEnd) = static_cast<uint32_t>(size);
  // If the channel cannot switch to the store, the state returns to idle, so that a later attempt
  // is not refused.
  if (ChannelSetMode(channel, kChannelStore) != 0) {
    SetStoreState(channel, kIdle);
    return -1;
  }
  return 0;
}

// Closes the page and puts the channel back to its normal output even if the flush or the size
// check failed. The page is counted only if all went well, so its number stays free after a
// failure.
int PageStoreEndPage(OutputChannel* channel) {
  if (channel == nullptr) return -1;
  const int flushed = ChannelFlush(channel);
  if (channel->mode != kChannelStore) return -1;
  const uint32_t first = Pos(channel, kFirst);
  if (StoreState(channel) == kRecording) SetStoreState(channel, kIdle);
  const int64_t size = StoreSize(channel);
  // The open page is not counted yet, so the count is also its index in the offset table.
  const uint16_t index = channel->recordedPageCount;
  int result = flushed != 0 || size < 0 || size >= 0xFFFFFFFFll || index >= channel->pageOffsets.capacity ? -1 : 0;
  if (result == 0) {
    PageOffsets* offsets = OffsetsAt(channel, index);
    offsets->end = static_cast<uint32_t>(size);
    offsets->firstChunk = first == kNone ? -1 : static_cast<int32_t>(first);
  }
  result |= ChannelSetMode(channel, ModeAfterRecording(channel));
  if (result == 0) ++channel->recordedPageCount;
  return result;
}

int PageStoreWriteChunk(OutputChannel* channel, uint16_t tag, uint16_t length, const void* data) {
  if (channel == nullptr) return -1;
  TempSpoolFile* file = &channel->pageStore;
  if (!Usable(file) || TempSpoolFileSeekEnd(file) < 0) return -1;
  // The stream bytes drawn so far come before the record.
  if (ChannelFlush(channel) != 0) return -1;
  if (StoreState(channel) != kRecording || (length != 0 && data == nullptr)) return -1;
  // The limit takes in the 8 header bytes and the data, so offsets after this record still fit in
  // 32 bits and stay below kNone.
  const int64_t size = StoreSize(channel);
  if (size < 0 || size + 8 + length >= 0xFFFFFFFFll) return -1;
  const uint32_t offset = static_cast<uint32_t>(size);
  // Records form a chain inside the page. A header is written with distance 0, and the real
  // distance is filled in when the next record arrives: with the last one at 1000 and the new one
  // at 1500, 500 is written at 1004, behind tag and length.
  if (Pos(channel, kFirst) == kNone) {
    Pos(channel, kFirst) = offset;
  } else {
    const uint32_t last = Pos(channel, kLast);
    const uint32_t distance = offset - last;
    if (TempSpoolFileSeek(file, int64_t{last} + 4) != int64_t{last} + 4 || TempSpoolFileWrite(file, &distance, 4) != 4)
      return -1;
  }
  Pos(channel, kLast) = offset;
  const ChunkHeader header{tag, length, 0};
  // Linking the previous record moved the file position back, so the new header needs its own seek
  // to the end.
  if (TempSpoolFileSeek(file, offset) != offset || TempSpoolFileWrite(file, &header, 8) != 8) return -1;
  if (length != 0 && TempSpoolFileWrite(file, data, length) != length) return -1;
  Pos(channel, kEnd) = offset + 8 + length;
  // The file must end exactly behind this record, or the offsets noted for the next one would be
  // wrong.
  return StoreSize(channel) == Pos(channel, kEnd) ? 0 : -1;
}

int PageStoreOpenPage(OutputChannel* channel, uint16_t page) {
  if (channel == nullptr || channel->pageOffsets.records == nullptr) return -1;
  if (page < channel->firstPageIndex || uint32_t{page} >= uint32_t{channel->firstPageIndex} + channel->recordedPageCount)
    return -1;
  // Only an idle store can start a replay, so the page before must have been read to its end or
  // given up with PageStoreStopReplay.
  if (StoreState(channel) != kIdle) return -1;
  const PageOffsets offsets = *OffsetsAt(channel, static_cast<uint16_t>(page - channel->firstPageIndex));
  SetStoreState(channel, kReplaying);
  Pos(channel, kRead) = offsets.start;
  Pos(channel, kEnd) = offsets.end;
  // A page without records has its next record at its end, so PageStoreCopyBody treats the whole
  // page as one stretch of stream bytes.
  Pos(channel, kNext) = offsets.firstChunk < 0 ? offsets.end : static_cast<uint32_t>(offsets.firstChunk);
  return 0;
}

// Returns 0 with a header, 3 at the end of the page and -1 on a damaged or misplaced read. The
// read position must stand exactly on the next record, so the stream bytes before it have to be
// copied first with PageStoreCopyBody.
int PageStoreReadChunkHeader(OutputChannel* channel, ChunkHeader* header) {
  if (channel == nullptr || header == nullptr) return -1;
  const uint32_t read = Pos(channel, kRead);
  if (read > Pos(channel, kEnd) || read != Pos(channel, kNext)) return -1;
  // Reaching the end also ends the replay: the state goes back to idle, and the next page can be
  // opened.
  if (read == Pos(channel, kEnd)) {
    if (StoreState(channel) != kReplaying) return -1;
    SetStoreState(channel, kIdle);
    return 3;
  }
  TempSpoolFile* file = &channel->pageStore;
  if (read + 8u > Pos(channel, kEnd) || TempSpoolFileSeek(file, read) != read || TempSpoolFileRead(file, header, 8) != 8)
    return -1;
  Pos(channel, kRead) = read + 8;
  // Distance 0 marks the last record, after which the page runs on to its end. The check below
  // refuses a link that leaves the page or points into the record itself: a header at 1000 with
  // length 20 needs its next record at 1028 or later.
  Pos(channel, kNext) = header->distance != 0 ? read + header->distance : Pos(channel, kEnd);
  if (Pos(channel, kNext) > Pos(channel, kEnd) || Pos(channel, kNext) < read + 8u + header->length) return -1;
  return 0;
}

// Reads from the current position and not past the next record. Data may be taken in several
// parts, but it must be taken completely, because PageStoreCopyBody would send the rest to the
// printer as page stream.
int PageStoreReadChunkData(OutputChannel* channel, uint16_t length, void* buffer) {
  if (channel == nullptr || (buffer == nullptr && length != 0)) return -1;
  const uint32_t read = Pos(channel, kRead);
  if (uint64_t{read} + length > Pos(channel, kNext)) return -1;
  TempSpoolFile* file = &channel->pageStore;
  if (TempSpoolFileSeek(file, read) != read || TempSpoolFileRead(file, buffer, length) != length) return -1;
  Pos(channel, kRead) = read + length;
  return 0;
}

// Gives up a replay before its end so that the store can be used again. In any other state it
// changes nothing, so a recording is not disturbed.
void PageStoreStopReplay(OutputChannel* channel) {
  if (channel != nullptr && StoreState(channel) == kReplaying) SetStoreState(channel, kIdle);
}

// Copies the stream bytes between two records to the channel and leaves the read position on the
// next record, where PageStoreReadChunkHeader expects it.
int PageStoreCopyBody(OutputChannel* channel) {
  if (channel == nullptr) return -1;
  uint8_t piece[1024];
  TempSpoolFile* file = &channel->pageStore;
  for (;;) {
    const uint32_t read = Pos(channel, kRead), next = Pos(channel, kNext);
    if (read > next) return -1;
    const uint32_t n = std::min<uint32_t>(sizeof(piece), next - read);
    if (n != 0) {
      if (TempSpoolFileSeek(file, read) != read || TempSpoolFileRead(file, piece, n) != n) return -1;
      if (PxlWriteBlock(channel, n, piece) != n) return -1;
      Pos(channel, kRead) = read + n;
    }
    // A short piece is the last one. A stretch of exactly 2048 bytes takes two full pieces and
    // then an empty round that ends the loop.
    if (n < sizeof(piece)) return 0;
  }
}

// ---- Recording -----------------------------------------------------------------------------------

int InitOutputChannel(RendererContext* context, HANDLE printer, const WCHAR* /*documentName*/) {
  OutputChannel* channel = context != nullptr ? context->channel : nullptr;
  if (channel == nullptr || printer == nullptr) return -1;
  // Only the recording bits are cleared; the other bits of pageMode stay as they are. The channel
  // must already hang on the context, and it starts out writing to the printer with an empty
  // buffer.
  context->pageMode &= ~(kPageModeRecording | kPageModeRecordedPage | kKindBits);
  std::memset(context->pageColourList, 0, sizeof(context->pageColourList));
  channel->recordingState = 0;
  std::memset(channel->recordingPositions, 0, sizeof(channel->recordingPositions));
  TempSpoolFileInit(&channel->pageStore, 1, channel->messageModule);
  channel->printer = printer;
  channel->mode = kChannelPrinter;
  channel->buffered = 0;
  return 0;
}

// Drops the tables and page numbers only. The scratch file and the recording bits stay, unlike in
// DiscardPageStore.
int PageStoreReset(RendererContext* context) {
  if (context == nullptr || context->channel == nullptr) return -1;
  OutputChannel* channel = context->channel;
  channel->firstPageIndex = 0;
  channel->recordedPageCount = 0;
  RecordTableFree(&channel->pageRecords);
  RecordTableFree(&channel->pageOffsets);
  return 0;
}

int OpenPageStore(RendererContext* context, uint16_t firstPage, uint16_t growth) {
  PageRecorder* recorder = context->pageRecorder;
  OutputChannel* channel = context->channel;
  // A second store is refused while one is open, so the earlier one has to be discarded first,
  // even if it held a single page.
  if (recorder == nullptr || channel == nullptr || !(context->jobState & kJobBegun) || StoreOpen(context)) return -1;
  context->counters.recordedPageCount = 0;
  context->counters.firstRecordedPage = firstPage;
  // The recording bit goes up together with the cleared page bits and is taken back if the store
  // cannot be opened.
  context->pageMode = (context->pageMode & ~(kPageModeRecordedPage | kKindBits)) | kPageModeRecording;
  if (PageStoreOpen(channel, firstPage, growth != 0 ? growth : 80) != 0) {
    context->pageMode &= ~kPageModeRecording;
    return -1;
  }
  // storeOpen repeats what the recording bit of pageMode says. StartPhysicalPage looks at this
  // field for booklets and StoreOpen at the bit, so both must change together.
  recorder->storeOpen = 1;
  recorder->storeFirstPage = firstPage;
  recorder->storeGrowth = growth;
  channel->recordingState |= kStoreOpenBit;
  return 0;
}

int BeginStoredPage(RendererContext* context, int32_t /*colourCode*/, uint32_t kind) {
  OutputChannel* channel = context->channel;
  // One masked comparison checks three things: the store is open, no page is being recorded in it
  // and no kind is left over. The kind itself may hold kind bits only, or it would alter other
  // parts of pageMode.
  if (channel == nullptr || (context->pageMode & (kPageModeRecording | kPageModeRecordedPage | kKindBits)) !=
                                kPageModeRecording)
    return -1;
  if ((kind & ~kKindBits) != 0) return -1;
  // The page's colour list starts from the job's (no colour used yet).
  std::memset(context->pageColourList, 0, sizeof(context->pageColourList));
  // Sixteen 32-bit entries start at byte 12, so the list ends at 12 + 64 = 76, the length
  // EndStoredPage copies into the page's record.
  uint32_t* colours = reinterpret_cast<uint32_t*>(context->pageColourList + 12);
  for (int i = 0; i < 16; ++i) colours[i] = 0xFFFFFF;
  const uint16_t page = NextStoredPage(context);
  if (PageStoreBeginPage(channel, page) != 0) return -1;
  // The page bits are set only after the store accepted the page, so a refused page leaves
  // pageMode as it was.
  context->pageMode |= kPageModeRecordedPage | kind;
  // The logical pages of a booklet N-up page are placed in the cells of a half.
  context->bookletHalfMark = kind == kKindBooklet && context->layout.bookletNup ? 1 : 0;
  // This must follow PageStoreBeginPage, which zeroes the page's record and would wipe the paper
  // saved here.
  return SavePagePaper(context, &context->layout.logicalRecord, context->layout.evaluated.paperOrientation, page);
}

int EndStoredPage(RendererContext* context) {
  if (context->channel == nullptr) return -1;
  // With no page being recorded there is nothing to end, and that is no error.
  if (!PageRecorded(context)) return 0;
  if ((context->pageMode & 0xFFFF) > 0x803F || !StoreOpen(context)) return -1;
  // The number has to be taken before PageStoreEndPage, which moves the count on to the next page.
  const uint16_t page = NextStoredPage(context);
  StoredPageRecord record{};
  int result = PageStoreGetRecord(context->channel, page, &record);
  if (result == 0) {
    // The colours used are known only now that the page is drawn, so they are added to the record
    // that has held the paper since BeginStoredPage.
    std::memcpy(&record.colourFlag, context->pageColourList, 76);
    record.colourMode = static_cast<uint32_t>(context->pageColourCode);
    result = PageStorePutRecord(context->channel, page, &record);
  }
  // The page is closed and its mode bits are cleared even if the record could not be saved, so the
  // next page is not blocked; only a page that succeeded is counted.
  result |= PageStoreEndPage(context->channel);
  context->pageMode &= ~(kPageModeRecordedPage | kKindBits);
  context->bookletHalfMark = 0;
  if (result == 0) ++context->counters.recordedPageCount;
  return result;
}

// Takes the store down completely. With no store open it returns 0, so it may be called twice, but
// a page still being recorded makes it fail: EndStoredPage has to come first.
int DiscardPageStore(RendererContext* context) {
  OutputChannel* channel = context->channel;
  if (channel == nullptr) return -1;
  if (!StoreOpen(context)) return 0;
  if (PageRecorded(context)) return -1;
  channel->firstPageIndex = 0;
  channel->recordedPageCount = 0;
  RecordTableFree(&channel->pageRecords);
  RecordTableFree(&channel->pageOffsets);
  int result = 0;
  // A file that cannot be deleted only changes the result; the state below is cleared all the
  // same, so a new store can be opened.
  if (channel->pageStore.name[0] != 0 && TempSpoolFileDelete(&channel->pageStore) != 0) result = -1;
  channel->recordingState = 0;
  context->pageMode &= ~kPageModeRecording;
  context->counters.recordedPageCount = 0;
  context->counters.firstRecordedPage = 0;
  if (context->pageRecorder != nullptr) context->pageRecorder->storeOpen = 0;
  return result;
}

int SavePagePaper(RendererContext* context, const PaperGeometryRecord* paper, uint32_t orientation, uint16_t page) {
  StoredPageRecord record{};
  if (paper == nullptr || PageStoreGetRecord(context->channel, page, &record) != 0) return -1;
  // Only the paper fields of the stored record change; the rest is written back as it was read.
  record.paper = *paper;
  record.paperOrientation = orientation;
  return PageStorePutRecord(context->channel, page, &record);
}

int LoadPagePaper(RendererContext* context, PaperGeometryRecord* paper, uint32_t* orientation, uint16_t page) {
  StoredPageRecord record{};
  // The outputs are written only when the record was found, so they keep their old values on
  // failure.
  if (paper == nullptr || orientation == nullptr || PageStoreGetRecord(context->channel, page, &record) != 0) return -1;
  *paper = record.paper;
  *orientation = record.paperOrientation;
  return 0;
}

int RecordBeginPage(RendererContext* context, uint32_t colourCode, int16_t mediaSource, int16_t mediaSize,
                    const float customSize[2]) {
  // Zeroed first, so that a missing custom size is recorded as 0 by 0.
  BeginPageData data{};
  data.colourCode = static_cast<uint8_t>(colourCode);
  data.mediaSource = static_cast<uint8_t>(mediaSource);
  data.mediaSize = static_cast<uint8_t>(mediaSize);
  if (customSize != nullptr) data.customSize[0] = customSize[0], data.customSize[1] = customSize[1];
  // The paper is copied into the record because the context's layout goes on to later pages and
  // may describe another paper by the time this page is replayed.
  data.physical = context->layout.physicalRecord;
  data.value16 = context->pageStoreValues[0];
  data.value32 = context->pageStoreValues[1];
  return PageStoreWriteChunk(context->channel, kTagBeginPage, sizeof(data), &data);
}

// Such a record carries no data; its place between the stream bytes is what tells the replay where
// to act.
int RecordEndPage(RendererContext* context) { return PageStoreWriteChunk(context->channel, kTagEndPage, 0, nullptr); }

int RecordSideEnd(RendererContext* context) { return PageStoreWriteChunk(context->channel, kTagSideEnd, 0, nullptr); }

int RecordClipToPage(RendererContext* context) {
  return PageStoreWriteChunk(context->channel, kTagClipToPage, 0, nullptr);
}

// The page machine's choices of how a side is recorded.

int OpenStoreForJob(RendererContext* context) {
  if (!context->jobSettings.storePages || PageRecorded(context)) return -1;
  // The store is numbered from the current side, so that stored page numbers and sideCounter run
  // side by side.
  return OpenPageStore(context, context->counters.sideCounter, 80);
}

int RecordPage(RendererContext* context) {
  if (PageRecorded(context)) return -1;
  if (context->jobSettings.storePages) {
    // The first side opens the store and later sides are added to it.
    if (!StoreOpen(context) && OpenStoreForJob(context) != 0) return -1;
    // The pages of a job that keeps them all carry their own BeginPage.
    return BeginKind(context, 0);
  }
  // One side held until its colour use is known.
  if (OpenPageStore(context, context->counters.sideCounter, 1) != 0) return -1;
  // The store for this side has room for one page, and opening it fails while another is open. The
  // side before must therefore have been replayed and its store discarded.
  return BeginKind(context, kKindColour);
}

int RecordStoredPage(RendererContext* context) {
  if (!context->jobSettings.storePages || context->jobSettings.bookletMode || context->jobSettings.posterMode ||
      PageRecorded(context))
    return -1;
  // An open store must expect exactly the current side: first page 0 with three pages ended fits
  // sideCounter 3 only. A mismatch fails here instead of filing the side under a wrong number.
  if (!StoreOpen(context)) {
    if (OpenStoreForJob(context) != 0) return -1;
  } else if (NextStoredPage(context) != context->counters.sideCounter) {
    return -1;
  }
  return BeginKind(context, 0);
}

int RecordPosterPage(RendererContext* context) {
  const JobSettings& s = context->jobSettings;
  if (s.bookletMode || s.pagesPerSide != 1 || PageRecorded(context)) return -1;
  // Without storePages the store holds this single page, which EndPhysicalPage replays and
  // discards before the next side starts.
  if (s.storePages) {
    if (!StoreOpen(context) && OpenStoreForJob(context) != 0) return -1;
  } else if (OpenPageStore(context, context->counters.sideCounter, 1) != 0) {
    return -1;
  }
  return BeginKind(context, kKindPoster);
}

int RecordBookletPage(RendererContext* context) {
  const JobSettings& s = context->jobSettings;
  // The store is not opened here: StartPhysicalPage has done that, and it must expect the current
  // side.
  if (!s.bookletMode || s.posterMode || !StoreOpen(context) || PageRecorded(context) ||
      NextStoredPage(context) != context->counters.sideCounter)
    return -1;
  return BeginKind(context, kKindBooklet);
}

int EndBookletPage(RendererContext* context) {
  const JobSettings& s = context->jobSettings;
  if (!PageRecorded(context) || !s.bookletMode || s.posterMode || s.storePages) return -1;
  int result = EndStoredPage(context);
  const EvaluatedJob& j = s.evaluated;
  const uint32_t size = j.bookletSubset;
  // Only booklet kind 2 with a subset size prints in parts; other booklets stay in the store until
  // they are flushed elsewhere.
  if (result == 0 && j.bookletKind == 2 && size != 0) {
    const uint32_t first = context->channel->firstPageIndex;
    const uint32_t last = first + context->channel->recordedPageCount - 1;
    // A subset of size 5 is full at 4 * 5 = 20 pages. If the first sheet is single and the store
    // starts at page 0, 18 pages are enough: the last page is then 17, and 17 + 1 reaches 20 - 2.
    const bool complete = s.firstSheetSingle && first == 0 ? last + 1 >= 4 * size - 2 : last - first + 1 >= 4 * size;
    if (complete) {
      // The replay reads from the store, so it must run before the store is discarded.
      // StartPhysicalPage then opens a new one for the next side.
      result |= FlushBookletStore(context);
      result |= DiscardPageStore(context);
    }
  }
  return result;
}

int FlushBookletStore(RendererContext* context) {
  const JobSettings& s = context->jobSettings;
  if (!(context->jobState & kJobBegun) || !s.bookletMode || s.posterMode) return -1;
  // No open store means that no pages are waiting, for instance because the last subset has just
  // been printed, and counts as success. The store is not discarded here; that is left to the
  // caller.
  return StoreOpen(context) ? ReplayBooklet(context) : 0;
}

}  // namespace kzr
