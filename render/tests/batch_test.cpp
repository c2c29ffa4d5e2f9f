// Held-back images and the image-enhancement library: the batch decision,
// the library bound only from the driver's folder by bare names, the calls
// it gets for a batch, and a flush that fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "GraphicsState.h"
#include "ImageBatch.h"
#include "ImageOutput.h"
#include "PclXlReader.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

// The calls share one key, so their order matters: each answer is judged against what the earlier
// calls left in it. The first 100-wide image answers 6, and the next two answer 7 although their
// heights are 30 and 40 instead of 20; a width of 60 answers 6 again. A null key gives -1.
TEST(DecideBatchTest, BandsOfOnePictureFormOneBatch) {
  BatchKey key{};
  EXPECT_EQ(DecideBatch(&key, 100, 20, 24, 0xCC), 6);
  EXPECT_EQ(DecideBatch(&key, 100, 30, 24, 0xCC), 7);  // same width: on, the height no longer tracked
  EXPECT_EQ(DecideBatch(&key, 100, 40, 24, 0xCC), 7);
  EXPECT_EQ(DecideBatch(&key, 60, 40, 24, 0xCC), 6);   // another picture
  EXPECT_EQ(DecideBatch(&key, 60, 40, 8, 0xCC), 8);    // 8 bits end batching
  EXPECT_EQ(DecideBatch(&key, 60, 40, 24, 0x88), 8);   // so does another ROP
  EXPECT_EQ(DecideBatch(nullptr, 1, 1, 24, 0xCC), -1);
}

// Each test gets its own machine with the library in C:\drv and a context that writes to a file
// there. The fixture loads the library itself as well, so the counters behind calls_ belong to the
// module the renderer binds and can still be read after the renderer has released it.
class BatchTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // The driver folder with the interface library and the engine file.
    bool ok = false;
    const std::filesystem::path folder = std::filesystem::path(qvplat::ToHostPath(u"C:\\drv\\x", &ok)).parent_path();
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(std::getenv("QV_MODULE_PATH")) / "kznie_fixture.so",
                               folder / "KZNIEIF.DLL");
    std::ofstream(folder / "KZNIE.DAT") << "engine";
    module_ = LoadLibraryW(u"C:\\drv\\KZNIEIF.DLL");
    ASSERT_NE(module_, nullptr);
    calls_ = reinterpret_cast<int* (WINAPI*)()>(GetProcAddress(module_, "NieFixtureCalls"))();
    answers_ = reinterpret_cast<void(WINAPI*)(int, int)>(GetProcAddress(module_, "NieFixtureAnswers"));
    // Each test starts from the same answers and changes one where needed: a first value of 1
    // makes the flush fail, a second value of 1 leaves the images unconverted.
    answers_(0, 0);
    context_.WriteToFile(u"C:\\stream.bin");
    ResetGraphicsStateCache(context_.get());
    context_->clip.kind = 3;
    ASSERT_EQ(CreateImageOutputState(context_.get(), 0), 0);
    queue_ = static_cast<ImageQueue*>(context_->imageQueue);
    ASSERT_NE(queue_, nullptr);
  }
  // This also runs when an assertion in SetUp failed, hence the null check. The image state, which
  // may hold a binding to the library, goes before the module is freed.
  void TearDown() override {
    ReleaseImageOutputState(context_.get());
    if (module_ != nullptr) FreeLibrary(module_);
    qvtest::FreshMachine::TearDown();
  }
  // Kept out of SetUp so that a test can also try bindings of its own. A failed assertion here
  // leaves only this helper, not the calling test.
  void Bind() {
    queue_->library.setting = 1;
    ASSERT_EQ(BindEnhancementLibrary(&queue_->library, u"C:\\drv\\", u"KZNIEIF.DLL", u"KZNIE.DAT"), 0);
  }
  // Bands share width, depth and ROP, so they stay in one batch. A row is 16 * 3 = 48 bytes,
  // already a multiple of four, so it needs no padding. The pixels die on return, so a later flush
  // can draw them only from what the queue kept.
  void Band(uint32_t height, uint8_t value) {
    ASSERT_EQ(PrepareImageBatch(context_.get(), 16, height, 24, 0xCC), 0);
    ASSERT_TRUE(BatchingImages(context_.get()));
    std::vector<uint8_t> pixels(16 * height * 3, value);
    const RECTL at{0, 0, 16, static_cast<LONG>(height)};
    ASSERT_EQ(QueueImage(context_.get(), nullptr, at, 16, height, pixels.data()), 0);
  }
  PxlJob Stream() {
    return ReadPxlOperators(context_.Written());
  }
  TestContext context_;
  ImageQueue* queue_ = nullptr;
  HMODULE module_ = nullptr;
  int* calls_ = nullptr;
  void(WINAPI* answers_)(int, int) = nullptr;
};

TEST_F(BatchTest, TheLibraryLoadsOnlyByBareNameFromTheDriverFolder) {
  NieBinding b{};
  EXPECT_EQ(BindEnhancementLibrary(&b, u"C:\\drv\\", u"..\\drv\\KZNIEIF.DLL", u"KZNIE.DAT"), -1);
  EXPECT_EQ(BindEnhancementLibrary(&b, u"C:\\drv\\", u"C:\\drv\\KZNIEIF.DLL", u"KZNIE.DAT"), -1);
  EXPECT_EQ(BindEnhancementLibrary(&b, u"C:\\drv\\", u"KZNIEIF.DLL", u"sub/KZNIE.DAT"), -1);
  EXPECT_EQ(BindEnhancementLibrary(&b, u"C:\\drv\\", u"KZNIEIF.DLL", u"MISSING.DAT"), -1);  // the engine refuses
  // The refused attempts must leave nothing bound, since the same binding is used again next.
  EXPECT_EQ(b.module, nullptr);
  EXPECT_EQ(BindEnhancementLibrary(&b, u"C:\\drv\\", u"KZNIEIF.DLL", u"KZNIE.DAT"), 0);
  EXPECT_NE(b.handle, nullptr);
  ReleaseEnhancementLibrary(&b);
  EXPECT_EQ(calls_[1], 1);  // freed
}

TEST_F(BatchTest, ABatchGoesThroughTheLibraryAndIsDrawnInOrder) {
  Bind();
  Band(4, 100);
  Band(6, 110);
  Band(8, 120);
  EXPECT_EQ(queue_->count, 3u);
  EXPECT_TRUE(Stream().operators.empty());  // nothing drawn yet
  ASSERT_EQ(FlushPendingImages(context_.get(), 1), 0);
  EXPECT_EQ(queue_->count, 0u);
  EXPECT_EQ(calls_[2], 1);  // begin
  EXPECT_EQ(calls_[3], 3);  // one analysis per image
  EXPECT_EQ(calls_[4], 1);  // end
  EXPECT_EQ(calls_[6], 3);  // one conversion per image
  const PxlJob read = Stream();
  ASSERT_TRUE(read.ok) << read.error;
  // Heights identify the bands and show their order; the first data byte stands for a whole band,
  // as each is filled with one value. The library lowers it by one, so 100 arrives as 99.
  std::vector<double> heights;
  std::vector<uint8_t> firstBytes;
  for (const auto& op : read.operators) {
    if (op.code == 0xB0) heights.push_back(op.Attribute(0x6B)->Number());
    if (op.code == 0xB1) firstBytes.push_back(op.embedded[0]);
  }
  EXPECT_EQ(heights, (std::vector<double>{4, 6, 8}));
  EXPECT_EQ(firstBytes, (std::vector<uint8_t>{99, 109, 119}));  // converted by the library
}

TEST_F(BatchTest, NothingToConvertDrawsTheBatchAsItIs) {
  Bind();
  // With this answer the images are drawn without a conversion call, so the byte stays 100 instead
  // of becoming 99.
  answers_(0, 1);
  Band(4, 100);
  ASSERT_EQ(FlushPendingImages(context_.get(), 1), 0);
  EXPECT_EQ(calls_[6], 0);
  for (const auto& op : Stream().operators) {
    if (op.code == 0xB1) {
      EXPECT_EQ(op.embedded[0], 100);
    }
  }
}

TEST_F(BatchTest, AFailedFlushDropsTheImagesAndFailsTheJob) {
  Bind();
  answers_(1, 0);
  Band(4, 100);
  Band(6, 100);
  EXPECT_EQ(FlushPendingImages(context_.get(), 1), -1);
  // The queue is emptied on failure too, so these images are not left for a later flush; the flag
  // carries the failure on to the job.
  EXPECT_EQ(queue_->count, 0u);
  EXPECT_TRUE(context_->flags & kFlagJobFailed);
}

}  // namespace
}  // namespace kzrtest
