// The paper set-up: user sizes and the rounding of the device units.
#include <gtest/gtest.h>

#include "DeviceData.h"
#include "Plugin.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

class PaperTest : public RenderTest {};

TEST(DeviceUnits, RoundingDivisionRoundsHalvesUp) {
  EXPECT_EQ(kzr::RoundDiv(600ull * 2100, 254), 4961u);  // 4960.6
  EXPECT_EQ(kzr::RoundDiv(14, 10), 1u);
  EXPECT_EQ(kzr::RoundDiv(15, 10), 2u);
  EXPECT_EQ(kzr::RoundDiv(7, 0), 0u);
  EXPECT_EQ(kzr::TenthsToUnits(254), 18432u);
  EXPECT_EQ(kzr::UnitsToTenths(18432), 254u);
}

TEST_F(PaperTest, AUserSizeBeyondThePrintableAreaIsCentred) {
  kzr::RendererContext* context = ContextOf(Device());
  ASSERT_NE(context, nullptr);
  // The P7410's user size prints at most 207.5 x 347.2 mm with 4.2 mm
  // margins.
  kzr::PaperRecord paper{};
  ASSERT_EQ(kzr::SetupUserPaper(context, 2000, 3000, &paper), 1);
  EXPECT_EQ(paper.left, kzr::TenthsToUnits(42));
  EXPECT_EQ(paper.right, kzr::TenthsToUnits(2000 - 42));
  ASSERT_EQ(kzr::SetupUserPaper(context, 2300, 3600, &paper), 1);
  EXPECT_EQ(paper.left, kzr::TenthsToUnits(113));   // (2300 - 2075 + 1) / 2
  EXPECT_EQ(paper.right, kzr::TenthsToUnits(2300 - 112));
  EXPECT_EQ(paper.top, kzr::TenthsToUnits(64));     // (3600 - 3472 + 1) / 2
  EXPECT_EQ(paper.bottom, kzr::TenthsToUnits(3600 - 64));
}

}  // namespace
}  // namespace kzrtest
