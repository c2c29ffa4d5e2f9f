// Every setting the printing preferences and the printer properties show,
// walked through the main job's --set as a user types it: the value the
// sheet shows (a favorite's or watermark's name, the header and footer
// items, a dialog's fields) is taken and moves what the sheet would move,
// and what only a dialog shows is refused naming what it is. A setting the
// sheets show that the table does not walk fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SettingsListing.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"

namespace {

using p7410main::SettingChange;

class SheetSet : public kzfwtest::InstalledP7410 {
 protected:
  // The changes made and stored as --set makes them: what they printed,
  // or "refused: " and the reason.
  std::string Set(const std::vector<SettingChange>& changes) {
    std::ostringstream out;
    try {
      p7410main::ChangeQueueSettings(printer(), description(), changes, out);
    } catch (const std::invalid_argument& e) {
      return out.str() + "refused: " + e.what();
    }
    return out.str();
  }
  std::string Listing() {
    std::ostringstream out;
    p7410main::ListQueueSettings(printer(), description(), {}, out, false);
    return out.str();
  }
};

struct Row {
  const char* feature;              // the setting the sheets show
  std::vector<SettingChange> set;   // what the user types (the setting, or its dialog's entry)
  const char* shows;                // what the run prints of it ("refused: " for a refusal)
  bool optional = false;            // a setting this description may not show
};

// In the order the queue takes them: each row starts from what the rows
// before it left (Letter paper and inches at the queue's first use).
const std::vector<Row>& Table() {
  static const std::vector<Row> kRows = {
      // Basic: the favorites selector applies a favorite by its name.
      {"SelectFavoriteName", {{"SelectFavoriteName", "Two-Sided"}}, "    Duplex: None -> DuplexLongEdge\n"},
      {"Duplex", {{"Duplex", "None"}}, "    Duplex: DuplexLongEdge -> None\n"},
      // The Advanced tab's predefined favorites: one applied by its option.
      {"FavoriteDefaultList", {{"FavoriteDefaultList", "TwoSided"}}, "    Duplex: None -> DuplexLongEdge\n"},
      {"PaperSize", {{"PaperSize", "A4"}}, "    PaperSize: Letter -> A4\n"},
      {"OutputPaperSize", {{"OutputPaperSize", "SameAsPaperSize"}}, "OutputPaperSize=SameAsPaperSize: changed\n"},
      {"Orientation", {{"Orientation", "Landscape"}}, "    Orientation: Portrait -> Landscape\n"},
      {"Copies", {{"Copies", "3"}}, "    Copies: 1 -> 3\n"},
      {"Collate", {{"Collate", "Off"}}, "    Collate: On -> Off\n"},
      {"JobType", {{"JobType", "SecurePrint"}}, "    JobType: NormalPrint -> SecurePrint\n"},
      {"SecurePrintUserID", {{"SecurePrintUserID", "alice"}}, "    SecurePrintUserID: \"\" -> alice\n"},
      {"SecurePrintPasscode", {{"SecurePrintPasscode", "2468"}}, "    SecurePrintPasscode: \"\" -> ********\n"},
      {"RetrieveDocName", {{"RetrieveDocName", "Report"}}, "    RetrieveDocName: Document -> Report\n"},
      // The Save Favorite dialog saves the settings the run leaves.
      {"FavoriteNameSelect",
       {{"FavoriteNameSelect", "Mine"}},
       "Save Favorite (FavoriteNameSelect=Mine): changed\n"},
      {"FavoriteCommentSave",
       {{"FavoriteNameSelect", "Yours"}, {"FavoriteCommentSave", "for the reports"}},
       "Save Favorite (FavoriteNameSelect=Yours, FavoriteCommentSave=for the reports): changed\n"},
      // The Edit Favorites dialog: the name and the comment of a user's favorite.
      {"FavoriteNameEdit", {{"FavoriteNameEdit", "Yours=Ours"}}, "Edit Favorites (FavoriteNameEdit=Yours=Ours): changed\n"},
      {"FavoriteCommentEdit",
       {{"FavoriteCommentEdit", "Ours=shared"}},
       "Edit Favorites (FavoriteCommentEdit=Ours=shared): changed\n"},
      {"AccountingSystem", {{"AccountingSystem", "None"}}, "    AccountingSystem: Standard -> None\n"},
      {"SpecifyJobOwnerName_User",
       {{"AccountingSystem", "Standard"}, {"SpecifyJobOwnerName_User", "EnterName"}},
       "    SpecifyJobOwnerName_User: LoginName -> EnterName\n"},
      {"JobOwnerName_User", {{"JobOwnerName_User", "bob"}}, "    JobOwnerName_User: \"\" -> bob\n"},
      {"JobOwnerNamePassword_User",
       {{"JobOwnerNamePassword_User", "1357"}},
       "    JobOwnerNamePassword_User: \"\" -> ********\n"},
      // Paper/Output.
      {"InputBin", {{"InputBin", "Tray2"}}, "    InputBin: Auto -> Tray2\n"},
      {"PaperType", {{"PaperType", "Thick1"}}, "    PaperType: None -> Thick1\n"},
      {"OutputBin", {{"OutputBin", "RearTray"}}, "    OutputBin: TopTray -> RearTray\n"},
      {"PaperColor", {{"PaperColor", "Blue"}}, "    PaperColor: None -> Blue\n", true},
      // The custom paper size dialog: a typed size, a form saved in the
      // list, a listed form picked; what it only shows is refused.
      {"CustomFormWidth",
       {{"CustomFormWidth", "1500"}, {"CustomFormLength", "2000"}},
       "    PaperSize: A4 -> SpecifySize\n"},
      {"CustomFormLength", {{"CustomFormLength", "2500"}}, "    CustomPageLength: 2000 -> 2500\n"},
      {"CustomFormName",
       {{"CustomFormName", "Label"}, {"CustomFormWidth", "1000"}, {"CustomFormLength", "1500"}},
       "    SelectedFormName: \"\" -> Label\n"},
      {"Units", {{"Units", "Millimeter"}}, "    Units: Inches -> Millimeter\n"},
      {"ShareCustomForm",
       {{"CustomFormName", "Tag"}, {"ShareCustomForm", "Off"}, {"CustomFormWidth", "800"}},
       "    SelectedFormName: Label -> Tag\n"},
      {"AddCustomForm",
       {{"AddCustomForm", "Off"}, {"CustomFormWidth", "900"}, {"CustomFormLength", "1400"}},
       "    PaperSize: KZ"},
      {"CustomFormListView", {{"CustomFormListView", "Label"}}, "    SelectedFormName: \"\" -> Label\n"},
      {"CustomFormSizeInfo", {{"CustomFormSizeInfo", "x"}}, "refused: CustomFormSizeInfo is the custom paper size"},
      {"CustomFormInfo", {{"CustomFormInfo", "x"}}, "refused: CustomFormInfo is the range of sizes"},
      {"ApplicationZoom", {{"ApplicationZoom", "On"}}, "    ApplicationZoom: Off -> On\n"},
      {"SpecifyZoomValue", {{"SpecifyZoomValue", "80"}}, "    SpecifyZoomValue: 100 -> 80\n"},
      // Special pages: each dialog's fields add an entry; the covers
      // dialog opens on the covers the list has.
      {"InsertOptions",
       {{"InsertOptions", "Before"}, {"SPPaperColor", "Yellow"}},
       "    SpecialPagesSummary: none -> 1 sheet before the document: Letter, Yellow, Plain\n"},
      {"CoverOptions",
       {{"CoverOptions", "Both"}, {"SPPaperType", "Thick1"}},
       "-> front cover: Letter, White, Thick1; back cover: Letter, White, Thick1\n"},
      {"SPPaperSize",
       {{"CoverOptions", "FrontOnly"}, {"SPPaperSize", "A4"}},
       "-> front cover: A4, White, Thick1\n"},
      {"SPPaperColor",
       {{"CoverOptions", "FrontOnly"}, {"SPPaperColor", "Blue"}},
       "-> front cover: A4, Blue, Thick1\n"},
      {"SPPaperType", {{"CoverOptions", "FrontOnly"}, {"SPPaperType", "Recycled"}}, "-> front cover: A4, Blue, Recycled\n"},
      {"SPPaperSize2nd", {{"CoverOptions", "BothDifferent"}, {"SPPaperSize2nd", "A4"}}, "-> front cover: A4, Blue, Recycled; back cover: A4, White, Plain\n"},
      {"SPPaperColor2nd",
       {{"CoverOptions", "BothDifferent"}, {"SPPaperColor2nd", "Yellow"}},
       "; back cover: A4, Yellow, Plain\n"},
      {"SPPaperType2nd",
       {{"CoverOptions", "BothDifferent"}, {"SPPaperType2nd", "Thick1"}},
       "; back cover: A4, Yellow, Thick1\n"},
      {"CoverPrintingOptions",
       {{"CoverOptions", "FrontOnly"}, {"CoverPrintingOptions", "Front"}},
       "front cover",
       true},
      {"BackCoverPrintingOptions",
       {{"CoverOptions", "BackOnly"}, {"BackCoverPrintingOptions", "Back"}},
       "back cover",
       true},
      {"InsertPages", {{"InsertPages", "3, 5"}}, "; 1 sheet after page 3: Letter, White, Plain; 1 sheet after page 5: "},
      {"InsertQuantity", {{"InsertPages", "7"}, {"InsertQuantity", "2"}}, "2 sheets after page 7"},
      {"ExceptionPages", {{"ExceptionPages", "9-11"}}, "pages 9-11, None: Letter, White, Plain"},
      {"ExceptionDuplex",
       {{"ExceptionPages", "13"}, {"ExceptionDuplex", "DuplexLongEdge"}},
       "page 13, DuplexLongEdge: Letter, White, Plain"},
      {"SpecialPagesSummary", {{"SpecialPagesSummary", "none"}}, " -> none\n"},
      {"FrontCoverPaper", {{"FrontCoverPaper", "A4"}}, "refused: FrontCoverPaper holds no value of its own"},
      {"BackCoverPaper", {{"BackCoverPaper", "A4"}}, "refused: BackCoverPaper holds no value of its own"},
      {"InsertPaper", {{"InsertPaper", "A4"}}, "refused: InsertPaper holds no value of its own"},
      {"ExceptionPaper", {{"ExceptionPaper", "A4"}}, "refused: ExceptionPaper holds no value of its own"},
      {"JobPaperReference", {{"JobPaperReference", "A4"}}, "refused: JobPaperReference holds no value of its own"},
      // Layout.
      {"MultipleUp", {{"MultipleUp", "4Up"}}, "    MultipleUp: None -> 4Up\n"},
      {"ImageOrder", {{"ImageOrder", "Regular_Vert"}}, "    ImageOrder: Regular_Horz -> Regular_Vert\n"},
      {"DrawOutlines", {{"DrawOutlines", "On"}}, "    DrawOutlines: Off -> On\n", true},
      {"PageLayout", {{"MultipleUp", "None"}, {"PageLayout", "Booklet"}}, "    PageLayout: None -> Booklet\n"},
      {"Divide", {{"Divide", "CustomSubsets"}}, "    Divide: NoSubsets -> CustomSubsets\n"},
      {"SheetsPerSubsets", {{"SheetsPerSubsets", "3"}}, "    SheetsPerSubsets: 5 -> 3\n"},
      {"PosterMode", {{"PageLayout", "Poster"}, {"PosterMode", "1x2"}}, "    PosterMode: 2x2 -> 1x2\n"},
      {"PosterCropMarks", {{"PosterCropMarks", "On"}}, "    PosterCropMarks: Off -> On\n", true},
      // The header and footer list: the items printed and where (on pages
      // again: a poster has none).
      {"HFPrintedItems",
       {{"PageLayout", "None"}, {"HFPrintedItems", "PageNumber:Bottom, Date:RightTop"}},
       "    HFDatePosition: Bottom -> RightTop\n    HFDateToPrint: Off -> On\n    HFPageNumberToPrint: Off -> On\n"},
      {"HFFont", {{"HFFont", "Courier New"}}, "    HFFont: Arial -> Courier New\n"},
      {"HFFontSize", {{"HFFontSize", "12"}}, "    HFFontSize: 10 -> 12\n"},
      {"HFFontBold", {{"HFFontBold", "On"}}, "    HFFontBold: Off -> On\n"},
      {"HFFontItalic", {{"HFFontItalic", "On"}}, "    HFFontItalic: Off -> On\n"},
      // The margins dialog: its row says which boxes it shows; each
      // entry's paper and margins are kept.
      {"SpecifyMargins", {{"SpecifyMargins", "On"}}, "    SpecifyMargins: Off -> On\n"},
      {"MarginsEntryList",
       {{"MarginsEntryList", "Entry 2"}},
       "the margins dialog shows \"Entry 2\", whose boxes are MarginsEntry2_PaperSize = NotDefined, "
       "MarginsEntry2_Left = 42"},
      {"MarginsEntry1_PaperSize", {{"MarginsEntry1_PaperSize", "A5"}}, "    MarginsEntry1_PaperSize: Letter -> A5\n"},
      {"MarginsEntry1_Left", {{"MarginsEntry1_Left", "100"}}, "    MarginsEntry1_Left: 42 -> 100\n"},
      {"MarginsEntry1_Right", {{"MarginsEntry1_Right", "110"}}, "    MarginsEntry1_Right: 42 -> 110\n"},
      {"MarginsEntry1_Top", {{"MarginsEntry1_Top", "120"}}, "    MarginsEntry1_Top: 42 -> 120\n"},
      {"MarginsEntry1_Bottom", {{"MarginsEntry1_Bottom", "130"}}, "    MarginsEntry1_Bottom: 42 -> 130\n"},
      // Watermark: the list's row by its name, and the editor's fields.
      {"Watermark", {{"Watermark", "Draft"}}, "    wmName: \"\" -> Draft\n"},
      {"wmName", {{"wmName", "Ours"}}, "    wmName: Draft -> Ours\n"},
      {"wmType", {{"wmType", "TimeStamp"}}, "    wmType: Text -> TimeStamp\n"},
      {"wmText", {{"wmType", "Text"}, {"wmText", "OURS"}}, "    wmText: DRAFT -> OURS\n"},
      {"wmPosition", {{"wmPosition", "LeftTop"}}, "    wmPosition: Center -> LeftTop\n"},
      {"wmHorizontal", {{"wmHorizontal", "-55"}}, "    wmHorizontal: 0 -> -55\n"},
      {"wmVertical", {{"wmVertical", "25"}}, "    wmVertical: 0 -> 25\n"},
      // Graphics and the Advanced tab.
      {"TonerSave", {{"TonerSave", "On"}}, "    TonerSave: Off -> On\n"},
      // The question's default answer (Yes) takes the toner save back.
      {"Resolution", {{"Resolution", "1200dpi"}}, "    TonerSave: On -> Off\n"},
      {"TrueTypeFont", {{"TrueTypeFont", "UsePrinterFont"}}, "    TrueTypeFont: UseTrueTypeFontReplacePrinterFont -> "},
      // The black toner's density: its three levels, typed as the spin
      // boxes show them, once it is adjusted.
      {"AdjustColorBalance", {{"AdjustColorBalance", "On"}}, "    AdjustColorBalance: Off -> On\n"},
      {"LowDensity_Black", {{"LowDensity_Black", "-2"}}, "    LowDensity_Black: 0 -> -2\n"},
      {"MiddleDensity_Black", {{"MiddleDensity_Black", "1"}}, "    MiddleDensity_Black: 0 -> 1\n"},
      {"HighDensity_Black", {{"HighDensity_Black", "3"}}, "    HighDensity_Black: 0 -> 3\n"},
      {"RotateBy180", {{"RotateBy180", "On"}}, "    RotateBy180: Off -> On\n"},
      {"PageOrder", {{"PageOrder", "BackToFront"}}, "    PageOrder: FrontToBack -> BackToFront\n"},
      {"OutputColor", {{"OutputColor", "Gray"}}, "OutputColor=Gray: changed\n  no setting moved\n"},
      {"WarningDisplaying", {{"WarningDisplaying", "NotShow"}}, "refused: WarningDisplaying is whether the open sheets show"},
      {"AboutText", {{"AboutText", "x"}}, "refused: AboutText holds no value of its own"},
      // Printer properties.
      {"TrayComposition", {{"TrayComposition", "3Tray"}}, "    TrayComposition: 2Tray -> 3Tray\n"},
      {"InstalledMemory", {{"InstalledMemory", "512MB"}}, "    InstalledMemory: 256MB -> 512MB\n"},
      {"ADCResult", {{"ADCResult", "x"}}, "refused: ADCResult is the printer's answer that Printer Information shows"},
  };
  return kRows;
}

TEST_F(SheetSet, EverySettingTheSheetsShowIsTakenAsAUserTypesIt) {
  std::set<std::string> shown;
  for (const p7410main::ShownFeature& s : p7410main::ShownFeatures(printer(), description())) shown.insert(s.feature);
  std::set<std::string> walked;
  for (const Row& row : Table()) {
    walked.insert(row.feature);
    if (shown.count(row.feature) == 0) {
      EXPECT_TRUE(row.optional) << row.feature << " is in the table but the sheets do not show it";
      continue;
    }
    std::string typed;
    for (const SettingChange& c : row.set) typed += " --set " + c.feature + "=" + c.option;
    SCOPED_TRACE(typed);
    const std::string said = Set(row.set);
    EXPECT_NE(said.find(row.shows), std::string::npos) << said;
    if (std::string(row.shows).rfind("refused: ", 0) != 0)
      EXPECT_EQ(said.find("refused"), std::string::npos) << said;
  }
  for (const std::string& feature : shown)
    EXPECT_EQ(walked.count(feature), 1u) << "the sheets show " << feature << ", which the table does not walk";

  // What the rows left is kept with the queue, where the sheets read it.
  const std::string listing = Listing();
  for (const char* part : {"      Special Pages: none\n", "    Paper Size: Letter\n", "      Printed Items: Page Number",
                           "      Left Margin: 10.0 mm\n", "    Watermark: \"Ours\"\n"})
    EXPECT_NE(listing.find(part), std::string::npos) << part << "\n" << listing;
}

// A value the sheet would not take is refused naming why, and nothing of
// the run is kept.
TEST_F(SheetSet, AValueTheSheetWouldNotTakeIsRefusedNamingWhy) {
  const struct {
    std::vector<SettingChange> set;
    const char* why;
  } cases[] = {
      {{{"SelectFavoriteName", "Nobody's"}}, "SelectFavoriteName takes the name of a favorite the selector lists (\"Standard\", \"Two-Sided\"); \"Nobody's\" is none"},
      {{{"FavoriteDefaultList", "Mine"}}, "FavoriteDefaultList takes a predefined favorite: Standard (\"Standard\"), TwoSided (\"Two-Sided\"); Mine is none"},
      {{{"Watermark", "User2"}}, "Watermark takes a watermark of the list (\"None\", \"Confidential\""},
      {{{"HFPrintedItems", "Pages"}}, "the items are UserName, UserID, DocName, PageNumber, Date, Time; Pages is none"},
      {{{"HFPrintedItems", "Date:Middle"}}, "Date stands at LeftTop, Top, RightTop, LeftBottom, Bottom, RightBottom; Middle is none"},
      {{{"HFPrintedItems", "Date, Date"}}, "HFPrintedItems names Date twice"},
      {{{"MarginsEntryList", "Entry 9"}}, "MarginsEntryList takes a row of the margins dialog: MarginsEntry1_PaperSize (\"Entry 1\")"},
      {{{"MarginsEntry1_PaperSize", "A5"}, {"MarginsEntry2_PaperSize", "A5"}}, "A5 has margins of its own in MarginsEntry1 already"},
      {{{"SPPaperType", "Thick1"}}, "SPPaperType is a field of the dialog Add Covers, Add Inserts, Add Exceptions: start its entry first with CoverOptions"},
      {{{"InsertQuantity", "2"}}, "InsertQuantity is a field of the dialog Add Inserts: start its entry first with InsertPages, InsertOptions"},
      {{{"InsertOptions", "After"}}, "Add Inserts needs its pages: InsertPages=PAGES"},
      {{{"CoverOptions", "FrontOnly"}, {"InsertOptions", "Before"}}, "an insert before the document goes where the front cover is"},
      {{{"InsertPages", "5-3"}}, "InsertPages=5-3 holds a range whose last page comes before its first"},
      {{{"ExceptionPages", "1,x"}}, "ExceptionPages=1,x holds a character other than a digit"},
      {{{"ExceptionPages", "10000"}}, "ExceptionPages=10000 holds a page below 1 or above 9999"},
      {{{"CoverOptions", "Both"}, {"SPPaperSize2nd", "A3"}}, "unknown option A3 of SPPaperSize2nd"},
      {{{"CustomFormWidth", "3000"}}, "CustomFormWidth takes 762 to 2159 tenths of a millimetre"},
      {{{"HighDensity_Black", "4"}}, "HighDensity_Black=4 is out of range: HighDensity_Black takes -3 to 3"},
      {{{"CustomFormName", ""}}, "CustomFormName: the form's name is empty"},
      {{{"CustomFormListView", "Nothing"}}, "\"Nothing\" is none"},
      {{{"FavoriteNameSelect", "Standard"}}, "a predefined favorite cannot be saved over"},
      {{{"FavoriteCommentSave", "alone"}}, "Save Favorite needs the favorite's name: FavoriteNameSelect=NAME"},
      {{{"FavoriteNameEdit", "Standard=Mine"}}, "\"Standard\" is a predefined favorite, which keeps its name"},
      {{{"FavoriteNameEdit", "Nobody"}}, "FavoriteNameEdit takes OLD=NEW"},
      {{{"FavoriteCommentEdit", "Nobody=text"}}, "there is no favorite \"Nobody\""},
      {{{"SPAddCovers", "x"}}, "SPAddCovers is a button (OpenDialog); set the settings it opens instead"},
      {{{"wmPreviewInColor", "Off"}}, "wmPreviewInColor is the colours of the watermark preview"},
  };
  for (const auto& c : cases) {
    std::string typed;
    for (const SettingChange& s : c.set) typed += " --set " + s.feature + "=" + s.option;
    SCOPED_TRACE(typed);
    // A change that is taken before the refused one is not kept either.
    std::vector<SettingChange> run{{"TonerSave", "On"}};
    run.insert(run.end(), c.set.begin(), c.set.end());
    const std::string said = Set(run);
    const size_t refused = said.find("refused: ");
    ASSERT_NE(refused, std::string::npos) << said;
    EXPECT_NE(said.find(c.why, refused), std::string::npos) << said;
  }
  const std::string listing = Listing();
  EXPECT_NE(listing.find("    Toner Save: Off\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("      Special Pages: none\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("\"Mine\""), std::string::npos) << "a favorite or form of a refused run was saved";
}

// One dialog given twice in a run makes two entries, each of its own fields:
// two forms saved in the list with their sizes (the paper the last), two
// favorites, two inserts.
TEST_F(SheetSet, ADialogGivenTwiceInARunMakesTwoEntries) {
  const std::string said = Set({{"CustomFormName", "Narrow"}, {"CustomFormWidth", "1000"}, {"CustomFormLength", "1500"},
                                {"CustomFormName", "Wide"}, {"CustomFormWidth", "2000"}, {"CustomFormLength", "2500"},
                                {"InsertPages", "2"}, {"InsertPages", "4"}, {"InsertQuantity", "3"},
                                {"FavoriteNameSelect", "First"}, {"FavoriteNameSelect", "Second"}});
  EXPECT_EQ(said.find("refused"), std::string::npos) << said;
  EXPECT_NE(said.find("SelectedFormName: Narrow -> Wide\n"), std::string::npos) << said;
  EXPECT_NE(said.find("-> 1 sheet after page 2: Letter, White, Plain; 3 sheets after page 4: "), std::string::npos)
      << said;
  const std::string listing = Listing();
  EXPECT_NE(listing.find("    Custom Paper Size (dialog)\n      Custom Forms: \""), std::string::npos) << listing;
  EXPECT_NE(listing.find("      Form Name: \"Wide\"\n      Width: 200.0 mm\n      Length: 250.0 mm\n"),
            std::string::npos)
      << listing;
  // Each form kept its own size in the list.
  const std::string narrow = Set({{"CustomFormListView", "Narrow"}});
  EXPECT_NE(narrow.find("    SelectedFormName: Wide -> Narrow\n"), std::string::npos) << narrow;
  EXPECT_NE(Listing().find("      Form Name: \"Narrow\"\n      Width: 100.0 mm\n      Length: 150.0 mm\n"),
            std::string::npos);
  for (const char* favorite : {"First", "Second"})
    EXPECT_EQ(Set({{"SelectFavoriteName", favorite}}).find("refused"), std::string::npos) << favorite;
}

// Each setting a tab or dialog shows has a label of its own, in English and
// German: never its keyword (a raw "BodyPaperSize"), never the label of
// another setting beside it (the watermark editor's name and kind boxes
// both read "Watermark" once).
TEST_F(SheetSet, EverySettingIsLabelledByANameOfItsOwn) {
  for (const char* locale : {"1033", "1031"}) {
    SCOPED_TRACE(locale);
    qvplat::SetMachineSetting("locale", locale);
    std::map<std::string, std::map<std::string, std::string>> labels;  // place -> label -> feature
    const std::vector<p7410main::ShownFeature> shown = p7410main::ShownFeatures(printer(), description());
    const auto paper = std::find_if(shown.begin(), shown.end(), [](const auto& s) { return s.feature == "PaperSize"; });
    ASSERT_NE(paper, shown.end());
    EXPECT_EQ(paper->name, std::string(locale) == "1031" ? "Papierformat" : "Paper Size");
    for (const p7410main::ShownFeature& s : shown) {
      const bool wordLike = std::none_of(s.feature.begin() + 1, s.feature.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      });
      EXPECT_FALSE(s.name == s.feature && !wordLike) << s.place << " labels " << s.feature << " by its keyword";
      auto [other, fresh] = labels[s.place].emplace(s.name, s.feature);
      EXPECT_TRUE(fresh || other->second == s.feature)
          << s.place << " labels both " << other->second << " and " << s.feature << " \"" << s.name << "\"";
    }
  }
  qvplat::SetMachineSetting("locale", "1033");
}

}  // namespace
