// The page store's file: pages recorded strictly in order with their tagged
// records chained by distance, and read back piece by piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JobAttrTable.h"
#include "JobServices.h"
#include "PageRecords.h"
#include "PageState.h"
#include "PclXl.h"
#include "Support.h"
#include "fakes.h"
#include "fresh_machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

class PageStoreTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    context_.WriteToFile(u"C:\\store.prn");
    channel_ = context_->channel;
    TempSpoolFileInit(&channel_->pageStore, 0, nullptr);
  }
  void TearDown() override {
    TempSpoolFileDelete(&channel_->pageStore);
    RecordTableFree(&channel_->pageRecords);
    RecordTableFree(&channel_->pageOffsets);
    qvtest::FreshMachine::TearDown();
  }
  void Body(size_t n, uint8_t value) {
    const std::vector<uint8_t> bytes(n, value);
    ASSERT_EQ(PxlWriteBlock(channel_, static_cast<uint32_t>(n), bytes.data()), static_cast<int64_t>(n));
  }
  // The page's bytes as the replay copies them, with each tagged record as "<tag>".
  std::string Replayed(uint16_t page) {
    EXPECT_EQ(PageStoreOpenPage(channel_, page), 0);
    const size_t before = context_.Written().size();
    std::string out;
    for (;;) {
      EXPECT_EQ(PageStoreCopyBody(channel_), 0);
      const std::vector<uint8_t> now = context_.Written();
      out += std::to_string(now.size() - before - copied_) + "b";
      copied_ = now.size() - before;
      ChunkHeader header{};
      const int read = PageStoreReadChunkHeader(channel_, &header);
      if (read == 3) break;
      EXPECT_EQ(read, 0);
      if (read != 0) break;
      std::vector<uint8_t> data(header.length);
      EXPECT_EQ(PageStoreReadChunkData(channel_, header.length, data.data()), 0);
      out += "<" + std::to_string(header.tag) + ">";
    }
    copied_ = 0;
    return out;
  }

  TestContext context_;
  OutputChannel* channel_ = nullptr;
  size_t copied_ = 0;
};

TEST_F(PageStoreTest, PagesAreRecordedInOrderAndTheTablesGrow) {
  ASSERT_EQ(PageStoreOpen(channel_, 3, 3), 0);
  for (uint16_t page : {3, 4}) {
    ASSERT_EQ(PageStoreBeginPage(channel_, page), 0);
    Body(10, 0x41);
    ASSERT_EQ(PageStoreEndPage(channel_), 0);
  }
  // Page 6 does not follow page 4: refused, nothing changed.
  EXPECT_EQ(PageStoreBeginPage(channel_, 6), -1);
  EXPECT_EQ(channel_->recordedPageCount, 2);
  EXPECT_EQ(channel_->mode, kChannelFile);
  // A chunk only while a page is recorded.
  EXPECT_EQ(PageStoreWriteChunk(channel_, kTagEndPage, 0, nullptr), -1);
  ASSERT_EQ(PageStoreBeginPage(channel_, 5), 0);
  ASSERT_EQ(PageStoreEndPage(channel_), 0);
  // The fourth page outgrows a capacity of 3: both tables grow by 3.
  ASSERT_EQ(PageStoreBeginPage(channel_, 6), 0);
  EXPECT_EQ(channel_->pageRecords.capacity, 6);
  EXPECT_EQ(channel_->pageOffsets.capacity, 6);
  ASSERT_EQ(PageStoreEndPage(channel_), 0);
  // Records within the first page to first + capacity - 1.
  StoredPageRecord record{};
  record.colourMode = 7;
  EXPECT_EQ(PageStorePutRecord(channel_, 8, &record), 0);
  EXPECT_EQ(PageStorePutRecord(channel_, 9, &record), -1);
  EXPECT_EQ(PageStoreGetRecord(channel_, 2, &record), -1);
  // Replay and recording exclude each other; a page not recorded cannot be opened.
  EXPECT_EQ(PageStoreOpenPage(channel_, 7), -1);
  ASSERT_EQ(PageStoreOpenPage(channel_, 3), 0);
  EXPECT_EQ(PageStoreBeginPage(channel_, 7), -1);
  EXPECT_EQ(PageStoreOpenPage(channel_, 4), -1);
  PageStoreStopReplay(channel_);
  EXPECT_EQ(PageStoreOpenPage(channel_, 4), 0);
}

TEST_F(PageStoreTest, TaggedRecordsAreChainedByDistanceAndReadBackInPlace) {
  ASSERT_EQ(PageStoreOpen(channel_, 0, 1), 0);
  ASSERT_EQ(PageStoreBeginPage(channel_, 0), 0);
  Body(5, 0x20);
  const uint32_t data[19] = {};
  ASSERT_EQ(PageStoreWriteChunk(channel_, kTagPlacement, sizeof(data), data), 0);
  Body(100, 0x21);
  ASSERT_EQ(PageStoreWriteChunk(channel_, kTagEndPage, 0, nullptr), 0);
  Body(1024, 0x22);  // exactly one piece, then an empty one
  ASSERT_EQ(PageStoreWriteChunk(channel_, kTagSideEnd, 0, nullptr), 0);
  ASSERT_EQ(PageStoreEndPage(channel_), 0);
  // A page without tagged records.
  ASSERT_EQ(PageStoreBeginPage(channel_, 1), 0);
  Body(2100, 0x23);
  ASSERT_EQ(PageStoreEndPage(channel_), 0);

  // The first header's distance: its 8 bytes, its data and the 100 bytes between.
  ChunkHeader first{};
  ASSERT_EQ(TempSpoolFileSeek(&channel_->pageStore, 5), 5);
  ASSERT_EQ(TempSpoolFileRead(&channel_->pageStore, &first, 8), 8);
  EXPECT_EQ(first.tag, kTagPlacement);
  EXPECT_EQ(first.length, sizeof(data));
  EXPECT_EQ(first.distance, 8 + sizeof(data) + 100);

  EXPECT_EQ(Replayed(0), "5b<3>100b<1>1024b<2>0b");
  EXPECT_EQ(Replayed(1), "2100b");
  // Once at the end, the header reader says so and the page can be opened again.
  EXPECT_EQ(Replayed(0), "5b<3>100b<1>1024b<2>0b");
}

TEST_F(PageStoreTest, AReadOutOfStepWithTheNextRecordFails) {
  ASSERT_EQ(PageStoreOpen(channel_, 0, 1), 0);
  ASSERT_EQ(PageStoreBeginPage(channel_, 0), 0);
  Body(40, 0x30);
  ASSERT_EQ(PageStoreWriteChunk(channel_, kTagClipToPage, 0, nullptr), 0);
  ASSERT_EQ(PageStoreEndPage(channel_), 0);
  ASSERT_EQ(PageStoreOpenPage(channel_, 0), 0);
  ChunkHeader header{};
  // The 40 stream bytes were not read: the header is not where the reader stands.
  EXPECT_EQ(PageStoreReadChunkHeader(channel_, &header), -1);
  ASSERT_EQ(PageStoreCopyBody(channel_), 0);
  EXPECT_EQ(PageStoreReadChunkHeader(channel_, &header), 0);
  EXPECT_EQ(header.tag, kTagClipToPage);
  // A read of data beyond the record's stretch fails.
  uint8_t spare[4];
  EXPECT_EQ(PageStoreReadChunkData(channel_, 4, spare), -1);
  EXPECT_EQ(PageStoreReadChunkHeader(channel_, &header), 3);
}

// A booklet page recorded by hand: BeginPage record, PushGS, body, placement,
// PopGS, end-of-page record, clip record, side end.
TEST_F(PageStoreTest, ReplayFlagsChooseWhatTheRecordsWrite) {
  RendererContext* c = context_.get();
  c->pageRecorder = CreatePageRecorder(c);
  ASSERT_EQ(JobAttrTableStart(c), 0);
  c->jobState = kJobStarted | kJobBegun | kSideOpen;
  ASSERT_EQ(OpenPageStore(c, 0, 1), 0);
  ASSERT_EQ(BeginStoredPage(c, 1, kKindBooklet), 0);
  const float size[2] = {0, 0};
  ASSERT_EQ(RecordBeginPage(c, 1, 1, 2, size), 0);
  ASSERT_EQ(PxlWriteByte(c, pxl::kPushGS), 0);
  Body(30, 0x20);
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  ASSERT_EQ(RecordPlacement(c, identity), 0);
  ASSERT_EQ(PxlWriteByte(c, pxl::kPopGS), 0);
  ASSERT_EQ(RecordEndPage(c), 0);
  ASSERT_EQ(RecordClipToPage(c), 0);
  ASSERT_EQ(RecordSideEnd(c), 0);
  ASSERT_EQ(EndStoredPage(c), 0);
  EXPECT_EQ(c->pageMode, kPageModeRecording);
  EXPECT_EQ(channel_->recordedPageCount, 1);

  const auto replay = [&](uint32_t flags) {
    const size_t before = context_.Written().size();
    EXPECT_EQ(ReplayRecords(c, 0, flags, 1, nullptr, -1), 0) << flags;
    const std::vector<uint8_t> all = context_.Written();
    return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };
  // Flags 0: the page body alone.
  std::vector<uint8_t> body{pxl::kPushGS};
  body.insert(body.end(), 30, 0x20);
  body.push_back(pxl::kPopGS);
  EXPECT_EQ(replay(0), body);
  // Everything: the BeginPage first, the placement inside, EndPage and SetClipToPage last.
  const std::vector<uint8_t> all = replay(kReplayBegin | kReplayEnd | kReplayPlacements | kReplayClip);
  ASSERT_GT(all.size(), body.size() + 3);
  const auto push = std::find(all.begin(), all.end(), pxl::kPushGS);
  ASSERT_NE(push, all.end());
  EXPECT_EQ(*(push - 1), pxl::kBeginPage);
  EXPECT_EQ(std::vector<uint8_t>(all.end() - 3, all.end()), (std::vector<uint8_t>{pxl::kPopGS, pxl::kEndPage, 0x69}));
  EXPECT_GT(all.end() - push, static_cast<std::ptrdiff_t>(body.size() + 2));  // the placement's operators
  // A stored page can be replayed again and again; the store is kept until discarded.
  EXPECT_EQ(replay(0), body);
  EXPECT_EQ(DiscardPageStore(c), 0);
  EXPECT_EQ(c->pageMode, 0u);
}

TEST_F(PageStoreTest, RecordingRefusesWhatItsStateDoesNotAllow) {
  RendererContext* c = context_.get();
  c->pageRecorder = CreatePageRecorder(c);
  // Not before the job has begun.
  EXPECT_EQ(OpenPageStore(c, 0, 80), -1);
  c->jobState = kJobStarted | kJobBegun;
  c->jobSettings.storePages = 1;
  ASSERT_EQ(RecordStoredPage(c), 0);
  // A second page while one is recorded; a discard while one is recorded keeps the store.
  EXPECT_EQ(BeginStoredPage(c, 1, 0), -1);
  EXPECT_EQ(DiscardPageStore(c), -1);
  EXPECT_NE(c->pageMode & kPageModeRecording, 0u);
  ASSERT_EQ(EndStoredPage(c), 0);
  // Page 1 must follow: the side counter still says 0.
  EXPECT_EQ(RecordStoredPage(c), -1);
  EXPECT_EQ(channel_->recordedPageCount, 1);
  c->counters.sideCounter = 1;
  ASSERT_EQ(RecordStoredPage(c), 0);
  ASSERT_EQ(EndStoredPage(c), 0);
  EXPECT_EQ(c->counters.recordedPageCount, 2);
  // Kinds beyond the recording bits are refused.
  EXPECT_EQ(BeginStoredPage(c, 1, 0x40), -1);
  EXPECT_EQ(DiscardPageStore(c), 0);
  EXPECT_EQ(c->pageRecorder->storeOpen, 0);
  EXPECT_EQ(DiscardPageStore(c), 0);  // nothing open: nothing to do
}

}  // namespace
}  // namespace kzrtest
