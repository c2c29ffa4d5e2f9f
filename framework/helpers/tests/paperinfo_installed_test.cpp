// Paper measures and fit-to-paper scaling over the installed P7410 queue:
// what the paper-size feature answers for the shipped sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PaperInfo.h"
#include "featurestate_installed.h"

namespace Kzpf {
namespace {

class InstalledPaper : public helperstest::InstalledFacade {};

TEST_F(InstalledPaper, ShippedSizesMeasureAsTheirForms) {
  std::unique_ptr<CPaperInfo> a4 = CPaperInfo::Create(manager(), "A4");
  ASSERT_NE(a4, nullptr);
  // Within a tenth of a millimetre of 210 x 297 mm, whichever of the
  // description and the spooler form gives the size.
  EXPECT_LE(std::abs(a4->PaperWidth() - 210000), 100);
  EXPECT_LE(std::abs(a4->PaperLength() - 297000), 100);
  EXPECT_GT(a4->PrintableWidth(), 0);
  EXPECT_LE(a4->PrintableWidth(), a4->PaperWidth());

  // (200,200) of 1/1200 inch.
  DWORD x = 0, y = 0;
  ASSERT_TRUE(GetPrintableOrigin(manager(), "A4", &x, &y));
  EXPECT_EQ(x, 4233u);
  EXPECT_EQ(y, 4233u);
}

TEST_F(InstalledPaper, FitScaleBetweenShippedSizes) {
  EXPECT_EQ(ComputeFitScalePercent(manager(), "A4", "A4"), 100);
  // A4 onto A5 is about 70 per cent (the square root of one half), A5 onto
  // A4 about 141; the printer's margins move both a little.
  const int32_t down = ComputeFitScalePercent(manager(), "A4", "A5");
  EXPECT_GE(down, 69);
  EXPECT_LE(down, 71);
  const int32_t up = ComputeFitScalePercent(manager(), "A5", "A4");
  EXPECT_GE(up, 141);
  EXPECT_LE(up, 145);
}

}  // namespace
}  // namespace Kzpf
