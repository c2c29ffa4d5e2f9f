// A bitmap's way to the page on its own: the source window, trimming to a
// rectangle clip and reduction to the resolution limit.
#include <gtest/gtest.h>

#include <cstring>

#include "Drawing.h"
#include "GraphicsState.h"
#include "ImageOutput.h"
#include "PclXlReader.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/engine.h"

namespace kzrtest {
namespace {

using namespace kzr;
namespace engine = qvplat::engine;

class BlitTest : public qvtest::FreshMachine {
 protected:
  BlitTest() : pdev_(&manager_), context_(&pdev_, 1) {}
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    context_.WriteToFile(u"C:\\stream.bin");
    ResetGraphicsStateCache(context_.get());
    context_->clip.kind = 3;
    manager_.values = {{0x0014, 600}, {0x0015, 600}};
    bitmap_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{100, 40}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
    source_ = EngLockSurface(bitmap_);
    std::memset(source_->pvScan0, 0x40, static_cast<size_t>(source_->lDelta) * 40);
  }
  void TearDown() override {
    EngUnlockSurface(source_);
    EngDeleteSurface(bitmap_);
    qvtest::FreshMachine::TearDown();
  }
  // The BeginImage of what was written.
  PxlOperator Image() {
    const std::string header = ") HP-PCL XL;2;1;Comment\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const std::vector<uint8_t> written = context_.Written();
    bytes.insert(bytes.end(), written.begin(), written.end());
    const PxlJob read = ReadPxlStream(bytes);
    EXPECT_TRUE(read.ok) << read.error;
    for (const auto& op : read.operators)
      if (op.code == 0xB0) return op;
    ADD_FAILURE() << "no image";
    return PxlOperator{};
  }
  DdmManager manager_;
  FakePdev pdev_;
  TestContext context_;
  HSURF bitmap_ = nullptr;
  SURFOBJ* source_ = nullptr;
};

TEST_F(BlitTest, AWindowFromANegativeOriginStartsAtColumnZero) {
  const RECTL target{10, 10, 110, 50};
  ASSERT_TRUE(BlitBitmapToImage(context_.get(), nullptr, source_, SIZEL{100, 40}, POINTL{-10, 0}, target, nullptr,
                                nullptr, nullptr, 0xCC));
  EXPECT_EQ(Image().Attribute(0x6C)->Number(), 90);
}

TEST_F(BlitTest, ImagesAreTrimmedToARectangleClipWhenTheJobAsks) {
  manager_.values[0x7245] = 1;
  const RECTL box{30, 0, 80, 30};
  CLIPOBJ* clip = engine::CreateClip(&box, 1);
  const RECTL target{10, 10, 110, 50};
  ASSERT_TRUE(BlitBitmapToImage(context_.get(), clip, source_, SIZEL{100, 40}, POINTL{0, 0}, target, nullptr, nullptr,
                                nullptr, 0xCC));
  EngDeleteClip(clip);
  const PxlOperator image = Image();
  EXPECT_EQ(image.Attribute(0x6C)->Number(), 50);  // columns 20 to 70 of the source
  EXPECT_EQ(image.Attribute(0x6B)->Number(), 20);  // rows 0 to 20
  EXPECT_EQ(image.Attribute(0x67)->Number(0), 50);
  EXPECT_EQ(image.Attribute(0x67)->Number(1), 20);
}

TEST_F(BlitTest, LargeSourcesAreReducedToTheResolutionLimit) {
  manager_.values[0x0516] = 1;
  manager_.values[0x015E] = 150;
  const RECTL target{0, 0, 20, 8};  // 20 x 8 device pixels at 600 dpi: 5 x 2 at 150
  ASSERT_TRUE(BlitBitmapToImage(context_.get(), nullptr, source_, SIZEL{100, 40}, POINTL{0, 0}, target, nullptr,
                                nullptr, nullptr, 0xCC));
  const PxlOperator image = Image();
  EXPECT_EQ(image.Attribute(0x6C)->Number(), 8);  // 100 / 14 + 1: never more than 14 to 1
  EXPECT_EQ(image.Attribute(0x6B)->Number(), 3);
}

}  // namespace
}  // namespace kzrtest
