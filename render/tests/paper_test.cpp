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

// A custom paper named after a form of the spooler takes that form's size,
// the name compared without regard to case the way Windows compares names.
TEST_F(PaperTest, ACustomPaperFindsItsFormWhateverTheCase) {
  kzr::RendererContext* context = ContextOf(Device());
  ASSERT_NE(context, nullptr);
  std::u16string name = u"B\u00FCro 200x300";
  FORM_INFO_1W form{};
  form.Flags = FORM_USER;
  form.pName = name.data();
  form.Size = {200000, 300000};
  form.ImageableArea = {0, 0, 200000, 300000};
  ASSERT_TRUE(AddFormW(printer(), 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
  for (const char16_t* asked : {u"B\u00FCro 200x300", u"b\u00DCRO 200X300"}) {
    kzr::PaperRecord paper{};
    ASSERT_EQ(kzr::SetupCustomPaper(context, 0, 0, asked, &paper), 1);
    EXPECT_EQ(paper.width, kzr::ThousandthsToUnits(200000));
    EXPECT_EQ(paper.height, kzr::ThousandthsToUnits(300000));
  }
  kzr::PaperRecord none{};
  EXPECT_EQ(kzr::SetupCustomPaper(context, 0, 0, u"Buro 200x300", &none), 0) << "no such form, no size given";
}

}  // namespace
}  // namespace kzrtest
