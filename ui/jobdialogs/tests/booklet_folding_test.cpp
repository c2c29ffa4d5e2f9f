// Booklet creation, folding and the trimmer on the test model in real
// windows: a fold-and-staple booklet of more sheets than the model's
// maximum comes down to the maximum (silently in this page language), more
// sheets typed switch the folding off, the units are usable only for a
// booklet, and the trim width is shown as its complement.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "BookletFolding.h"
#include "JclMaker.h"
#include "JobAttributeTable.h"
#include "UnitTrimControls.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"

namespace ui = qvtest::ui;

namespace {

class BookletFolding : public kzjobtest::JobOptionsSession {
 protected:
  // The folding dialog as the user opens it: the tray and output tab's
  // folding button.
  void OpenFolding(std::function<void(HWND)> user) {
    OpenFromTab("TAB_T016_TrayOutput", "BTN_T016_Folding", std::move(user));
  }
};

TEST_F(BookletFolding, TheMostSheetsAreTheLeadingDigitsAfterTheLastUnderscore) {
  struct Case {
    const char* text;
    int32_t most;
  } cases[] = {{"MAXBKLT_15", 15}, {"15", 15}, {"A_B_12x", 12}, {"MAX_", 0}, {"MAX_x3", 0}, {"MAX_9999999999", 0}};
  for (const Case& c : cases) {
    Set("MaxBookletNumber", c.text);
    EXPECT_EQ(Kzpf::GetMaxBookletNumber(data()), c.most) << c.text;
  }
}

// The scripted user asks for a fold-and-staple booklet in subsets of 20
// sheets; the model's maximum is 15.
TEST_F(BookletFolding, AFoldAndStapleBookletIsCappedAtTheModelsMaximum) {
  struct Case {
    const char* what;
    const char16_t* typed;  // sheets typed after choosing subsets, null: none
    std::string sheets;
    std::string finishing;
    int answer = 0;  // a "KOVA" driver asks; the user's answer
    std::string divide = "CustomSubsets";
  } cases[] = {
      {"choosing subsets brings 20 sheets down to 15, without a message", nullptr, "15", "FoldAndStaple"},
      {"16 sheets typed switch fold-and-staple off", u"16", "16", "Off"},
      {"15 sheets typed keep it", u"15", "15", "FoldAndStaple"},
      {"a KOVA driver asks first: accepted, 15 sheets", nullptr, "15", "FoldAndStaple", IDOK},
      {"a KOVA driver asks first: refused, no subsets", nullptr, "20", "FoldAndStaple", IDCANCEL, "NoSubsets"},
  };
  for (const Case& c : cases) {
    Set("PDLKind", c.answer != 0 ? "KOVA" : "PCL");
    Set("PageLayout", "Booklet");
    Set("BookletFinishing", "FoldAndStaple");
    Set("FoldingType", "BiFoldAndStapleMultiple");
    Set("Divide", "NoSubsets");
    Set("SheetsPerSubsets", "20");
    qvplat::ScriptedMessageBoxes boxes;
    if (c.answer != 0) {
      boxes.SetAnswerer([&](const qvplat::MessageBoxShown& box) {
        const bool offered = std::find(box.buttons.begin(), box.buttons.end(), c.answer) != box.buttons.end();
        return qvplat::MessageBoxPress{offered ? c.answer : (c.answer == IDOK ? IDYES : IDNO)};
      });
    }
    std::string sheets, finishing, open;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          open = Value("IsOpenBookletCreationDialog");
          ui::Click(Item(dialog, "RBN_D016_Divide_1"));
          ui::Pump();
          if (c.typed != nullptr) {
            TypeInto(Item(dialog, "EDT_D016_SheetsPerSubsets"), c.typed);
            SetFocus(Item(dialog, "SPN_D016_CenterMarginWidth"));
            ui::Pump();
          } else if (c.answer == 0) {
            qvtest::Screenshot(dialog, "booklet.png");
          }
          sheets = Value("SheetsPerSubsets");
          finishing = Value("BookletFinishing");
          ui::Click(GetDlgItem(dialog, IDOK));
        },
        [&] { return Open("DLG_D016_BookletCreation"); });
    EXPECT_EQ(result, IDOK) << c.what;
    EXPECT_EQ(open, "True") << c.what;
    EXPECT_EQ(Value("IsOpenBookletCreationDialog"), "False") << c.what;
    EXPECT_EQ(sheets, c.sheets) << c.what;
    EXPECT_EQ(finishing, c.finishing) << c.what;
    EXPECT_EQ(Value("SheetsPerSubsets"), c.sheets) << c.what;
    EXPECT_EQ(Value("Divide"), c.divide) << c.what;
    if (c.answer == 0) {
      EXPECT_TRUE(boxes.Shown().empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.Shown().size(), 1u) << c.what;
      // The four settings that make the rule are listed.
      for (const char* feature : {"SheetsPerSubsets", "PageLayout", "Divide", "BookletFinishing"}) {
        std::u16string name;
        data().GetFeatureDisplayName(feature, name);
        EXPECT_NE(boxes.Shown()[0].text.find(name), std::u16string::npos) << c.what << ": " << feature;
      }
    }
    if (c.typed == nullptr && c.answer != IDCANCEL) {
      // The job the settings make asks the printer for subsets of 15.
      Kzpf::JobAttributeTable table;
      table.SetDataSource(data().GetDeviceModelMgr());
      Kzpf::JobAttributeTableCollect(&table, 1);
      Kzpf::CJclMaker maker(data().GetDeviceModelMgr(), &table, nullptr);
      std::string header;
      ASSERT_TRUE(maker.MakeJobStart(header));
      EXPECT_NE(header.find("BKDN=15"), std::string::npos) << header;
    }
  }
}

// The centre margin's unit is for a booklet only: shown disabled otherwise.
TEST_F(BookletFolding, TheUnitsAreUsableOnlyForABooklet) {
  for (const char* layout : {"Booklet", "None"}) {
    Set("PageLayout", layout);
    bool enabled = false;
    WithUser(
        [&](HWND dialog) {
          enabled = IsWindowEnabled(Item(dialog, "RBN_D016_Units_0"));
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open("DLG_D016_BookletCreation"); });
    EXPECT_EQ(enabled, std::string(layout) == "Booklet") << layout;
  }
}

// The folding dialog's group title is shown disabled only while the rules
// dim both of its folds: labels dim both C-folds, an envelope one of them,
// and extra thick paper hides both (hidden is not dimmed).
TEST_F(BookletFolding, AFoldTitleIsGreyedWhileBothItsFoldsAreDimmed) {
  struct Case {
    const char* paper;
    bool cFoldTitleEnabled;
  } cases[] = {{"Label", false}, {"Envelope", true}, {"Thick2", true}, {"Plain", true}};
  for (const Case& c : cases) {
    Set("PaperType", c.paper);
    bool cFold = false, biFold = false, zFold = false;
    OpenFolding([&](HWND dialog) {
      cFold = IsWindowEnabled(Item(dialog, "TXT_D014_CTRIFOLDSINGLETITLE")) != FALSE;
      biFold = IsWindowEnabled(Item(dialog, "TXT_D014_BIFOLDSINGLETITLE")) != FALSE;
      zFold = IsWindowEnabled(Item(dialog, "TXT_D014_ZTRIFOLDSINGLETITLE")) != FALSE;
      if (!c.cFoldTitleEnabled) qvtest::Screenshot(dialog, "folding-c-fold-dimmed.png");
      ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(cFold, c.cFoldTitleEnabled) << c.paper;
    EXPECT_TRUE(biFold) << c.paper;
    EXPECT_TRUE(zFold) << c.paper;
  }
}

// Choosing the stapled bi-fold in the folding dialog caps a booklet of
// custom subsets at the model's maximum (15) without a message, whatever
// the booklet's own finishing; only a PostScript driver has the rule.
TEST_F(BookletFolding, TheStapledBiFoldCapsTheSubsetsOfAPostScriptBooklet) {
  struct Case {
    const char* pdl;
    const char* finishing;
    std::string sheets;
  } cases[] = {{"PS", "Off", "15"}, {"PS", "FoldAndStaple", "15"}, {"PCL", "Off", "20"}, {"KOVA", "Off", "20"}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.pdl) + " " + c.finishing;
    Set("PDLKind", c.pdl);
    Set("PageLayout", "Booklet");
    Set("Divide", "CustomSubsets");
    Set("BookletFinishing", c.finishing);
    Set("SheetsPerSubsets", "20");
    Set("FoldingType", "Off");
    qvplat::ScriptedMessageBoxes boxes;
    bool found = false;
    OpenFolding([&](HWND dialog) {
      std::u16string stapled;
      data().GetOptionDisplayName("FoldingType", "BiFoldAndStapleMultiple", stapled);
      for (HWND item = GetWindow(dialog, GW_CHILD); item != nullptr; item = GetWindow(item, GW_HWNDNEXT)) {
        if (ui::TextOf(item) != stapled) continue;
        found = true;
        ui::Click(item);
        ui::Pump();
      }
      ui::Click(GetDlgItem(dialog, IDOK));
    });
    ASSERT_TRUE(found) << what;
    EXPECT_EQ(Value("FoldingType"), "BiFoldAndStapleMultiple") << what;
    EXPECT_EQ(Value("SheetsPerSubsets"), c.sheets) << what;
    EXPECT_TRUE(boxes.Shown().empty()) << what;
  }
}

// Every option of the booklet's finishing and of the folds has a button of
// its own, named as the option is, and its click chooses it: a button short
// moved every name after it onto the wrong button and left the last option
// out of reach.
TEST_F(BookletFolding, EveryFinishingAndFoldOptionHasItsOwnButton) {
  struct Case {
    const char* dialog;
    const char* group;
    const char* feature;
    std::vector<const char*> options;
  } cases[] = {
      {"DLG_D016_BookletCreation", "RBN_D016_BookletFinishing", "BookletFinishing", {"Off", "Fold", "FoldAndStaple"}},
      {"DLG_D014_Folding", "RBN_D014_FoldingType", "FoldingType",
       {"Off", "BiFoldSingle", "BiFoldSingleInside", "BiFoldSingleOutside", "BiFoldMutiple",
        "BiFoldAndStapleMultiple", "CTriFoldSingleInside", "CTriFoldSingleOutside", "ZTriFoldSingleInside",
        "ZTriFoldSingleOutside"}},
  };
  for (const Case& c : cases) {
    Set("PDLKind", "PCL");
    Set("PaperType", "Plain");
    Set("PageLayout", "Booklet");
    for (size_t i = 0; i < c.options.size(); ++i) {
      const std::string button = std::string(c.group) + "_" + std::to_string(i);
      std::u16string name, shown;
      data().GetOptionDisplayName(c.feature, c.options[i], name);
      std::string chosen;
      const auto user = [&](HWND dialog) {
        HWND item = Item(dialog, button);
        ASSERT_NE(item, nullptr) << button;
        shown = ui::TextOf(item);
        ui::Click(item);
        ui::Pump();
        chosen = Value(c.feature);
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      };
      if (std::string(c.dialog) == "DLG_D014_Folding") {
        OpenFolding(user);
      } else {
        WithUser(user, [&] { return Open(c.dialog); });
      }
      EXPECT_EQ(qvplat::ToUtf8(shown), qvplat::ToUtf8(name)) << button;
      EXPECT_EQ(chosen, c.options[i]) << button;
    }
  }
}

// A4 as the standard paper: half its long edge is 1485 tenths of a
// millimetre; a stored trim of 20 shows as 146.5, entering 140.0 stores 85,
// and the range text mirrors 0 to 300 as 118.5 to 148.5.
TEST_F(BookletFolding, TheTrimWidthIsShownAsItsComplement) {
  Set("Units", "Millimeter");
  Set("PaperSize", "A4");
  Set("BookletTrim", "On");
  Set("TrimWidth", "20");
  qvplat::ScriptedMessageBoxes boxes;
  std::u16string shown, range;
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D059_Units_mm"));
        ui::Pump();
        shown = ui::TextOf(Item(dialog, "SPN_D059_TrimWidth"));
        range = ui::TextOf(Item(dialog, "TXT_D059_DisplayTrimWidth"));
        qvtest::Screenshot(dialog, "trimmer.png");
        TypeInto(Item(dialog, "SPN_D059_TrimWidth"), u"140.0");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D059_TrimmerSquareFold"); });
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(shown, u"146.5");
  EXPECT_EQ(range, u"(118.5 to 148.5 mm)");
  EXPECT_EQ(Value("TrimWidth"), "85");
  EXPECT_EQ(Value("TrimWidthLongEdgeSize"), "2970");
  EXPECT_EQ(Kzpf::GetBookletTrimWidth(Kzpf::GetBookletTrimWidth(85, data()), data()), 85) << "its own inverse";

  // The folding dialog shows both under their own names, in the unit the
  // tab takes from the user's locale (inches here): the width kept (146.5 mm)
  // and the trim (2 mm), which add up to half the long edge (5.85").
  Set("TrimWidth", "20");
  std::u16string label, width, trimming;
  OpenFolding([&](HWND dialog) {
    label = ui::TextOf(Item(dialog, "SPN_D014_TrimWidth", "Title"));
    width = ui::TextOf(Item(dialog, "SPN_D014_TrimWidth"));
    trimming = ui::TextOf(Item(dialog, "TXT_D014_TrimmingSize"));
    qvtest::Screenshot(dialog, "folding-trim.png");
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(label, u"Trimmed width:");
  EXPECT_EQ(width, u"5.77");
  EXPECT_EQ(trimming, u"Trimming: 0.08 \"");

  Set("BookletTrim", "Off");
  Set("TrimWidthLongEdgeSize", "4200");
  EXPECT_EQ(Kzpf::GetBookletTrimWidth(100, data()), 2000);
}

}  // namespace
