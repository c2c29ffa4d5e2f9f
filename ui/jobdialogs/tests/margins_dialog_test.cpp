// The margins dialog of the test model in a real window: one paper size to
// one entry, a new paper size brings the entry's default margins, a pair of
// margins as wide as the paper is refused, the edits follow the orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <windows.h>

#include "MarginsDialog.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"

namespace ui = qvtest::ui;

namespace {

class MarginsDialog : public kzjobtest::JobOptionsSession {
 protected:
  // The texts of a combo box's list.
  static std::vector<std::u16string> ListOf(HWND combo) {
    std::vector<std::u16string> rows;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char16_t buffer[128] = {};
      SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer));
      rows.push_back(buffer);
    }
    return rows;
  }
};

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

// Entry 2 on a scripted user's dialog: the list leaves out the paper entry
// 1 has; a new paper resets entry 2's margins; on OK a pair that reaches the
// paper's width is refused with message 50, one a tenth less is kept.
TEST_F(MarginsDialog, AnEntryTakesAFreePaperAndMarginsWithinIt) {
  Set("MarginsEntry2_PaperSize", "A4");
  Set("MarginsEntryList", "MarginsEntry3_PaperSize");
  Set("MarginsEntry3_PaperSize", "A5");
  Set("MarginsEntry3_Left", "123");
  std::vector<std::u16string> offered;
  std::string leftAfterPaper, paperAfter;
  WithUser(
      [&](HWND dialog) {
        const HWND combo = Item(dialog, "CMB_D071_MarginsPaperSize");
        offered = ListOf(combo);
        ui::PickItem(combo, u"Letter");
        ui::Pump();
        leftAfterPaper = Value("MarginsEntry3_Left");
        paperAfter = Value("MarginsEntry3_PaperSize");
        qvtest::Screenshot(dialog, "margins.png");
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D071_Margins"); });
  EXPECT_EQ(std::count(offered.begin(), offered.end(), u"A4"), 0) << "entry 2 has it";
  EXPECT_EQ(std::count(offered.begin(), offered.end(), u"Letter"), 1);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), u"Not Defined"), 1);
  EXPECT_EQ(paperAfter, "Letter");
  EXPECT_EQ(leftAfterPaper, "11") << "the new paper brings the default margins";

  Set("MarginsEntry3_PaperSize", "A4");
  Set("MarginsEntry2_PaperSize", "NotDefined");
  struct Case {
    const char16_t* left;
    const char16_t* right;
    bool kept;
  } cases[] = {{u"100.0", u"110.0", false}, {u"100.0", u"109.9", true}};
  for (const Case& c : cases) {
    Set("Units", "Millimeter");
    qvplat::ScriptedMessageBoxes boxes;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          ui::Click(Item(dialog, "RBN_D071_Units_mm"));
          ui::Pump();
          TypeInto(Item(dialog, "SPN_D071_MarginsEntry_Right"), c.right);
          // The user moves to the left edit; the dialog redisplays; then they type.
          SetFocus(Item(dialog, "SPN_D071_MarginsEntry_Left"));
          ui::Pump();
          TypeInto(Item(dialog, "SPN_D071_MarginsEntry_Left"), c.left);
          ui::Click(GetDlgItem(dialog, IDOK));
          ui::Pump();
          if (IsWindow(dialog) && IsWindowVisible(dialog)) ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D071_Margins"); });
    EXPECT_EQ(result, c.kept ? IDOK : IDCANCEL) << qvplat::ToUtf8(c.right);
    ASSERT_FALSE(boxes.Shown().empty() && !c.kept);
    if (c.kept) {
      EXPECT_EQ(Value("MarginsEntry3_Right"), "1099");
    } else {
      EXPECT_EQ(boxes.Shown().back().caption, u"Margins Too Large");
    }
  }
}

// In landscape the top edit writes the entry's left margin; with the user's
// margins off and no margins at all every edit shows 0, greyed.
TEST_F(MarginsDialog, TheEditsFollowTheOrientationAndTheMarginsSetting) {
  Set("Units", "Millimeter");
  Set("MarginsEntryList", "MarginsEntry2_PaperSize");
  Set("MarginsEntry2_PaperSize", "A4");
  Set("Orientation", "Landscape");
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D071_Units_mm"));
        ui::Pump();
        TypeInto(Item(dialog, "SPN_D071_MarginsEntry_Top"), u"7.5");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D071_Margins"); });
  EXPECT_EQ(Value("MarginsEntry2_Left"), "75");
  EXPECT_EQ(Value("MarginsEntry2_Top"), "30");

  Set("Orientation", "Portrait");
  Set("SpecifyMargins", "Off");
  Set("Margins", "None");
  std::vector<std::u16string> shown;
  bool anyEnabled = false;
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D071_Units_mm"));
        ui::Pump();
        for (const char* side : {"Left", "Right", "Top", "Bottom"}) {
          const HWND edit = Item(dialog, std::string("SPN_D071_MarginsEntry_") + side);
          shown.push_back(ui::TextOf(edit));
          anyEnabled = anyEnabled || IsWindowEnabled(edit);
        }
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D071_Margins"); });
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"0.0", u"0.0", u"0.0", u"0.0"}));
  EXPECT_FALSE(anyEnabled);
}

}  // namespace
