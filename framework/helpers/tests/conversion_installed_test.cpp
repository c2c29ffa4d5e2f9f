// The conversions over the installed P7410 queue: its model number and code
// page, and the device-data codes of its paper sizes both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ValueConversions.h"
#include "featurestate_installed.h"

namespace Kzpf {
namespace {

class InstalledConversions : public helperstest::InstalledFacade {};

TEST_F(InstalledConversions, ModelAndCodePageOfTheShippedDescription) {
  EXPECT_EQ(GetDxdModelId(description()), 0x0A40);
  EXPECT_FALSE(UsesInvertedDdmFlags(GetDxdModelId(description())));
  // "pfsst_FeatureSet" "KZ" names code page 1252.
  EXPECT_EQ(GetDxdCodePage(manager()), 1252u);
}

TEST_F(InstalledConversions, PaperSizesOfTheDescriptionGoBothWays) {
  EXPECT_EQ(PaperSizeOptionToDdmValue(manager(), "A4"), "9");
  EXPECT_EQ(PaperSizeOptionToDdmValue(manager(), "Letter"), "1");
  EXPECT_EQ(PaperSizeOptionToDdmValue(manager(), "NotDefined"), "0");
  EXPECT_EQ(DdmValueToPaperSizeOption(manager(), "9"), "A4");
  EXPECT_EQ(DdmValueToPaperSizeOption(manager(), "5"), "Legal");
  EXPECT_EQ(DdmValueToPaperSizeOption(manager(), "12345"), "NotDefined");
  // The free size carries the device's user-size code.
  EXPECT_EQ(PaperSizeOptionToDdmValue(manager(), "SpecifySize"), "256");

  std::vector<std::string> fixed;
  ASSERT_EQ(manager()->GetOptionList(std::string("PaperSize"), fixed, kPaperListFixed), S_OK);
  ASSERT_FALSE(fixed.empty());
  for (const std::string& option : fixed) {
    const std::string code = PaperSizeOptionToDdmValue(manager(), option);
    EXPECT_EQ(DdmValueToPaperSizeOption(manager(), code), option) << option << " -> " << code;
  }
}

}  // namespace
}  // namespace Kzpf
