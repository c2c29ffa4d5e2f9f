// The margins features' names (an entry's prefix and the side an edit
// writes in landscape), and the margins dialog of the test model with its
// "Margins" setting of no margins at all. The dialog as the P7410 offers it
// is shown on its own description (shipped_dialogs_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "MarginsDialog.h"
#include "joboptions_model.h"

namespace {

TEST(MarginNames, TheEntryPrefixAndTheTurnedSideAreMatchedWhole) {
  struct Case {
    const char* feature;
    const char* prefix;
  } prefixes[] = {{"MarginsEntry1_PaperSize", "MarginsEntry1"}, {"MarginsEntry6_PaperSize", "MarginsEntry6"},
                  // Entry 12 is none of the six: it must not reset entry 1.
                  {"MarginsEntry12_PaperSize", ""}, {"MarginsEntry1_Left", ""}, {"MarginsEntry7_PaperSize", ""}};
  for (const Case& c : prefixes) EXPECT_EQ(Kzpf::MarginsEntryPrefix(c.feature), c.prefix) << c.feature;
  struct Turn {
    const char* feature;
    const char* orientation;
    const char* written;
  } turns[] = {{"MarginsEntry3_Left", "Landscape", "MarginsEntry3_Bottom"},
               {"MarginsEntry3_Right", "Landscape", "MarginsEntry3_Top"},
               {"Margins_Top", "Landscape", "Margins_Left"},
               {"Margins_Bottom", "RotatedLandscape", "Margins_Right"},
               {"MarginsEntry3_Left", "Portrait", "MarginsEntry3_Left"}};
  for (const Turn& c : turns) {
    EXPECT_EQ(Kzpf::MarginFeatureForOrientation(c.feature, c.orientation), c.written) << c.feature;
  }
}

class MarginsDialog : public kzjobtest::JobOptionsSession {};

// With the user's margins off and no margins at all, every edit shows 0,
// greyed.
TEST_F(MarginsDialog, WithoutMarginsEveryEditShowsNoneGreyed) {
  Set("Units", "Millimeter");
  Set("MarginsEntryList", "MarginsEntry2_PaperSize");
  Set("MarginsEntry2_PaperSize", "A4");
  Set("SpecifyMargins", "Off");
  Set("Margins", "None");
  std::vector<std::u16string> shown;
  bool anyEnabled = false;
  WithUser(
      [&](HWND dialog) {
        qvtest::ui::Click(Item(dialog, "RBN_D071_Units_mm"));
        qvtest::ui::Pump();
        for (const char* side : {"Left", "Right", "Top", "Bottom"}) {
          const HWND edit = Item(dialog, std::string("SPN_D071_MarginsEntry_") + side);
          shown.push_back(qvtest::ui::TextOf(edit));
          anyEnabled = anyEnabled || IsWindowEnabled(edit);
        }
        qvtest::ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D071_Margins"); });
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"0.0", u"0.0", u"0.0", u"0.0"}));
  EXPECT_FALSE(anyEnabled);
}

}  // namespace
