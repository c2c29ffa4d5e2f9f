// The header and footer, special pages, device option, address and zoom
// controls of the test model, worked by a scripted user in real windows,
// and what they set read back from the printed job.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <windows.h>
#include <win/version.h>

#include "CstHandler.h"
#include "AboutBox.h"
#include "BitmapControls.h"
#include "BookletFolding.h"
#include "ActionControls.h"
#include "CtrCreator.h"
#include "DensityIndicator.h"
#include "DeviceOptionControls.h"
#include "DspBase.h"
#include "AdvancedTabs.h"
#include "FavoriteStore.h"
#include "FavoriteTree.h"
#include "FontSubstitute.h"
#include "HeaderFooterControls.h"
#include "ImageSettingsPreview.h"
#include "MailboxControls.h"
#include "TrayPaperCombo.h"
#include "MixedSizeControls.h"
#include "NamedDisplays.h"
#include "PageFeatureControls.h"
#include "PaperZoomControls.h"
#include "PerfectBindingControls.h"
#include "PclXlReader.h"
#include "PosterBookletDialog.h"
#include "PrintHost.h"
#include "PrinterSim.h"
#include "SeparatorDialogs.h"
#include "SPDialogClasses.h"
#include "ShiftCreepControls.h"
#include "SPListViewDisplayInfo.h"
#include "SpPagesSummaryControls.h"
#include "controls_model.h"
#include "joboptions_model.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"

namespace ui = qvtest::ui;

namespace {

using kzctltest::ControlsTemplate;

// Base of the fixtures here. Settings go in with Set and come back with Value as option names;
// WithUser takes the scripted user and the call that opens the dialog, and returns what that call
// returned. An ASSERT inside a user lambda leaves only that lambda, so the clicks after it, the
// closing one included, are not made and the test goes on behind WithUser. That is why results are
// gathered in locals and checked afterwards.
class JobControls : public kzjobtest::JobOptionsSession {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return ControlsTemplate(); }

  // A double click on row `row` of a list box, as the mouse makes it.
  static void DoubleClickRow(HWND list, int row) {
    // LB_GETITEMRECT answers in the list's client coordinates, and the middle of that rectangle
    // keeps the click off the neighbouring rows. Its result is not tested, so `row` has to be the
    // zero-based index of a row that exists.
    RECT rect{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    ui::DoubleClickAt(list, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
  }
  // The PCL XL job a document with `settings` (feature and option pairs, as
  // the sheet hands them to the application) and `pages` prints.
  kzrtest::PxlJob Print(const std::vector<std::string>& features, const std::string& pages,
                        const std::string& document = "Memo") {
    // The script is one document line, one set line per feature, then `pages` as given. Only
    // feature names are passed in: the option is whatever Value holds at the time of the call, so
    // settings must be made before Print. With HFFontBold at On the script begins: document
    // "Memo", then set HFFontBold On. The document name is put between the quotes without any
    // escaping.
    std::string script = "document \"" + document + "\"\n";
    for (const std::string& feature : features) script += "set " + feature + " " + Value(feature.c_str()) + "\n";
    kzprint::PrintOptions options;
    options.printerName = installed().printerName;
    // Each call prints to this one path, so the job is read back in full before Print returns and
    // the next call can write there again.
    options.outputFile = u"C:\\controls.prn";
    kzprint::PrintDocument(kzprint::ParseScript(script + pages, "controls.kzp", "."), options);
    // Opened as binary because a PCL XL job is a byte stream in which no line end may be
    // translated. If nothing was printed, the vector is simply empty, which is why callers test
    // job.ok before they look at the operators.
    std::ifstream in(qvplat::ToHostPath(options.outputFile), std::ios::binary);
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function named bytes instead of a vector.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return kzrtest::ReadPxlJob(bytes);
  }
};

// Guards the link between the names the model's layout uses and the classes built for them. A name
// the creator cannot make gives a null pointer, and the reason is then in GetRefusal. EXPECT is
// used rather than ASSERT so that one missing class does not hide the others in the list.
TEST_F(JobControls, TheFactoryMakesTheClassesByName) {
  Kzpf::CCtrCreator creator(session(), data());
  for (const char* name : {"LST_D056_HFPrintedItems", "CMB_D056_HFFont", "CHK_D056_HFFontBold",
                           "CHK_D056_HFFontItalic", "CMB_D056_HFFontColor", "CMB_D056_HFFontSize",
                           "CMB_D054_FontSetupNotAppFontSize", "LST_D032_InstallableOptionList",
                           "ST_D032_ProductName", "CMB_D032_SettingsToChange", "BTN_D032_OptionsDefault",
                           "BTN_D038_GetPrinterInfomation", "RBN_D038_BiDirectionalCommunication",
                           "EDT_D038_ADCResult", "LST_D045_SpecialPagesSummary", "BTN_D045_SpecialPagesEdit",
                           "BTN_D045_IncreasePageOrder", "BTN_D045_SpecialPagesUndo", "BMP_T010_AddInserts"}) {
    std::unique_ptr<Kzpf::CCtrlBase> made = creator.CreateControl(name, nullptr, "", nullptr);
    EXPECT_NE(made, nullptr) << name << ": " << creator.GetRefusal();
  }
}

// The printed items show each item's print setting and place; a double
// click steps the print setting on (and round again), and what the dialog
// set is printed at the foot of every page.
TEST_F(JobControls, TheHeaderAndFooterSetInTheDialogArePrintedOnThePage) {
  // Only the positions are set for the document name and the page number, not whether they print;
  // the rows read before the clicks rely on the session starting with them off. The user name
  // starts on, so its double click shows the step from the last setting back to the first.
  Set("HFDocNamePosition", "Bottom");
  Set("HFPageNumberPosition", "Bottom");
  Set("HFUserNameToPrint", "On");
  // Stored empty so that the dialog has to supply a font itself; the value is read while the
  // dialog is still open.
  Set("HFFont", "");
  std::vector<std::vector<std::u16string>> before, after;
  std::string font;
  std::vector<std::u16string> fonts;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        auto* list = ControlOf<Kzpf::CListBox_HFPrintedItems>(dialog, "LST_D056_HFPrintedItems");
        ASSERT_NE(list, nullptr);
        // Read before any click. Each RowTexts answer has three parts: the item's name, its print
        // setting and its place.
        for (const char* item : {"UserName", "DocName", "PageNumber"}) before.push_back(list->RowTexts(item));
        font = Value("HFFont");
        const HWND fontBox = Item(dialog, "CMB_D056_HFFont");
        for (int i = 0; i < static_cast<int>(SendMessageW(fontBox, CB_GETCOUNT, 0, 0)); ++i) {
          // CB_GETLBTEXT is given no buffer length, so the buffer must be at least as long as the
          // longest entry: a full font name of LF_FULLFACESIZE characters and its terminating
          // null. It is declared inside the loop and so starts as zeros for each row.
          WCHAR row[LF_FULLFACESIZE + 1] = {};
          SendMessageW(fontBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(row));
          fonts.emplace_back(reinterpret_cast<const char16_t*>(row));
        }
        // The row numbers below depend on the order of the items in the list: 0 is the user name,
        // 2 the document name, 3 the page number. An item added above them in the model moves
        // these indexes, and the double clicks would then step other settings.
        const HWND rows = Item(dialog, "LST_D056_HFPrintedItems");
        DoubleClickRow(rows, 2);  // the document name
        DoubleClickRow(rows, 3);  // the page number
        DoubleClickRow(rows, 0);  // the user name: round to "Off" again
        for (const char* item : {"UserName", "DocName", "PageNumber"}) after.push_back(list->RowTexts(item));
        ui::Click(Item(dialog, "CHK_D056_HFFontBold"));
        // Picked by index, and the check for "Blue" after the dialog closes ties index 5 to that
        // option. A new colour in front of it would make that check fail.
        ui::PickItem(Item(dialog, "CMB_D056_HFFontColor"), 5);
        ui::Pump();
        qvtest::Screenshot(dialog, "header-footer.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D056_HeaderFooter"); });
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(font, "Arial") << "an empty font takes the default name";
  // The printer's device fonts (the P7410 has none), then the system's
  // TrueType fonts, as the font substitution table offers them; never its
  // "do not substitute".
  std::vector<std::u16string> offered, trueType;
  {
    // Builds the expected font list from the substitution table: device choices first, then the
    // TrueType fonts. The later comparison is of whole vectors, so a different order, a font
    // listed twice or one left out all fail.
    auto table = Kzpf::CFontSubstitute::Create(data(), data().GetPrinterHandle());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetDeviceFontChoices(offered), S_OK);
    ASSERT_FALSE(offered.empty());
    std::u16string none;
    data().GetFeatureDisplayName(std::string("DontSubstiture"), none);
    EXPECT_EQ(offered.front(), none);
    // The first choice is the entry that means no substitution, not a font. The checks above make
    // sure that the list is not empty and that this entry is really the one in front before it is
    // removed.
    offered.erase(offered.begin());
    ASSERT_EQ(table->GetTrueTypeFonts(trueType), S_OK);
    offered.insert(offered.end(), trueType.begin(), trueType.end());
  }
  EXPECT_EQ(fonts, offered);
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), u"Arial"), fonts.end());
  ASSERT_EQ(before.size(), 3u);
  // The place is given only for an item that prints: the document name has the position Bottom
  // from the start, yet its third text is empty until the double click turns it on.
  EXPECT_EQ(before[0], (std::vector<std::u16string>{u"User Name", u"On", u"Bottom Centre"}));
  EXPECT_EQ(before[1], (std::vector<std::u16string>{u"Document Name", u"Off", u""})) << "not printed: no place";
  ASSERT_EQ(after.size(), 3u);
  // Only the print setting of the user name is compared here; the place is left to the check on
  // the document name, which shows that an item that is off has none.
  EXPECT_EQ(after[0][1], u"Off");
  EXPECT_EQ(after[1], (std::vector<std::u16string>{u"Document Name", u"On", u"Bottom Centre"}));
  EXPECT_EQ(after[2], (std::vector<std::u16string>{u"Page Number", u"On", u"Bottom Centre"}));
  EXPECT_EQ(Value("HFFontBold"), "On");
  EXPECT_EQ(Value("HFFontColor"), "Blue");

  std::string pages;
  for (int page = 0; page < 3; ++page) pages += "page\ntext 20 20 \"a\"\n";
  const kzrtest::PxlJob job = Print({"HFUserNameToPrint", "HFDocNameToPrint", "HFDocNamePosition",
                                     "HFPageNumberToPrint", "HFPageNumberPosition", "HFFontBold", "HFFontColor"},
                                    pages);
  ASSERT_TRUE(job.ok) << job.error;
  // One entry per page, each holding the lengths of that page's texts in print order. A text met
  // before the first BeginPage is left out, since there is no page to count it to. The text
  // attribute is used without a null test, so each Text operator must carry it.
  std::vector<std::vector<size_t>> texts;
  for (const kzrtest::PxlOperator& op : job.operators) {
    if (op.code == 0x43) texts.emplace_back();  // BeginPage
    if (op.code == 0xA8 && !texts.empty()) texts.back().push_back(op.Attribute(0xAB)->count);  // Text
  }
  ASSERT_EQ(texts.size(), 3u);
  for (size_t page = 0; page < texts.size(); ++page) {
    // "Memo : Page 1" has 4 + 3 + 6 = 13 characters, so page one must give the lengths 1 and 13:
    // the body's "a", then a single footer text. One text and not two shows that the two items at
    // the same place are joined with " : ", and that the user name, now off, adds nothing.
    const std::string footer = "Memo : Page " + std::to_string(page + 1);
    EXPECT_EQ(texts[page], (std::vector<size_t>{1, footer.size()})) << "page " << page + 1;
  }
}

// The header and footer name the document without the application's name
// in front of it (the model's "ExePrefixInfo" names Word and Notepad), and
// the page in the user's language.
TEST_F(JobControls, TheFooterNamesTheDocumentWithoutItsApplication) {
  // Builds the feature names from each item: HFDocName gives HFDocNameToPrint and
  // HFDocNamePosition, HFPageNumber the same pair. Both items share a place, so they come out as
  // one joined line.
  for (const char* item : {"HFDocName", "HFPageNumber"}) {
    Set((std::string(item) + "ToPrint").c_str(), "On");
    Set((std::string(item) + "Position").c_str(), "Bottom");
  }
  // The language decides the word for the page: 0x0409 is US English, 0x0407 German. In the second
  // case the application's name stands in the middle of the title, so the whole title has to stay
  // as it is.
  const struct {
    LANGID language;
    const char* document;
    const char* footer;
  } cases[] = {
      {0x0409, "Microsoft Word - Memo", "Memo : Page 1"},
      {0x0409, "Memo - Microsoft Word - Notes", "Memo - Microsoft Word - Notes : Page 1"},  // not in front
      {0x0407, "Notepad - Memo", "Memo : Seite 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    SetThreadUILanguage(c.language);
    const kzrtest::PxlJob job = Print({"HFDocNameToPrint", "HFDocNamePosition", "HFPageNumberToPrint",
                                       "HFPageNumberPosition"},
                                      "page\ntext 20 20 \"a\"\n", c.document);
    // The language belongs to the thread and would outlast this test. It is put back before the
    // first ASSERT, because a failing ASSERT leaves the function at once and would carry German
    // into later tests.
    SetThreadUILanguage(0);
    ASSERT_TRUE(job.ok) << job.error;
    std::vector<std::string> lines;
    for (const kzrtest::PxlOperator& op : job.operators) {
      if (op.code != 0xA8) continue;  // Text
      const kzrtest::PxlValue* text = op.Attribute(0xAB);
      std::string line;
      // Each character code is cut down to a char, which is enough here because all the expected
      // lines are plain ASCII.
      for (uint32_t i = 0; i < text->count; ++i) line += static_cast<char>(text->Number(i));
      lines.push_back(line);
    }
    // The whole vector is compared, so the page must hold exactly two texts, with the body's text
    // ahead of the footer.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", c.footer}));
  }
}

// Without the right to change settings a double click changes nothing; the
// swatches of the colours the list does not know are black.
TEST_F(JobControls, TheHeaderAndFooterItemsNeedTheRightToChange) {
  EXPECT_EQ(Kzpf::HeaderFooterSwatch("Silver"), RGB(0, 0, 0));
  EXPECT_EQ(Kzpf::HeaderFooterSwatch("Red"), RGB(255, 51, 0));
  // Starts at Off so that a double click that got through would be seen: it would step the setting
  // on.
  Set("HFDocNameToPrint", "Off");
  WithUser(
      [&](HWND dialog) {
        auto* list = ControlOf<Kzpf::CListBox_HFPrintedItems>(dialog, "LST_D056_HFPrintedItems");
        ASSERT_NE(list, nullptr);
        // The right is taken from this one control and given back straight after the double click,
        // so that closing the dialog runs under the usual conditions and only the double click is
        // made without the right.
        list->GetUIInfo().SetChangePermission(false);
        DoubleClickRow(Item(dialog, "LST_D056_HFPrintedItems"), 2);
        list->GetUIInfo().SetChangePermission(true);
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D056_HeaderFooter"); });
  EXPECT_EQ(Value("HFDocNameToPrint"), "Off");
}

// Adds an empty special pages list around each test, because the tests compare whole lists and
// counts. Nested dialogs are worked through OnNextDialog; Rows and ClickRow read and select
// entries of the summary with list view messages.
class SpecialPagesSummary : public JobControls {
 protected:
  void SetUp() override {
    JobControls::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for here; otherwise the lines below would use session data that may never have been set up.
    if (HasFatalFailure()) return;
    Kzpf::RegisterSpecialPagesClasses();
    Kzpf::SpecialPagesList(data()).Reset();
  }
  void TearDown() override {
    // Comes before the base's TearDown because resetting the list goes through the session's data.
    Kzpf::SpecialPagesList(data()).Reset();
    JobControls::TearDown();
  }
  // Runs `user` on the next dialog that shows over `outer`.
  static void OnNextDialog(HWND outer, std::function<void(HWND)> user) {
    // The user is kept in static members because a timer callback is a plain function pointer and
    // its lambda can capture nothing. There is room for one waiting user: a second call before the
    // first has run replaces it. Call this before the click that opens the dialog, since that
    // click does not return until a modal dialog has closed.
    nestedOuter_ = outer;
    nestedUser_ = std::move(user);
    // A timer without a window is delivered by whichever message loop the thread is running, so it
    // still ticks inside the nested dialog's own modal loop, where the code that made the click is
    // blocked.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      const HWND active = GetActiveWindow();
      // While the outer dialog is still the active window, or the new one is not yet visible, the
      // tick does nothing and the timer tries again 10 ms later.
      if (active == nullptr || active == nestedOuter_ || !IsWindowVisible(active)) return;
      // Stopped before anything that handles messages. Pump and the user's clicks dispatch further
      // timer messages, and a timer still running would enter this callback a second time.
      KillTimer(nullptr, id);
      ui::Pump();
      // Moved into a local before it runs, so that a user who calls OnNextDialog again for a
      // deeper dialog does not overwrite the function being executed.
      auto user = std::move(nestedUser_);
      user(active);
    });
  }
  static inline HWND nestedOuter_ = nullptr;
  static inline std::function<void(HWND)> nestedUser_;

  // Returns one string per row with its three columns joined, in the form "a | b | c". Tests
  // compare these strings as a whole, so the separator matters to those that rewrite it.
  static std::vector<std::u16string> Rows(HWND list) {
    std::vector<std::u16string> rows;
    const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
      std::u16string text;
      for (int column = 0; column < 3; ++column) {
        WCHAR buffer[128] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        // The buffer takes 127 characters and the null; a longer cell text would arrive cut off.
        item.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        text += (column == 0 ? u"" : u" | ") + std::u16string(buffer);
      }
      rows.push_back(text);
    }
    return rows;
  }
  static void ClickRow(HWND list, int row) {
    RECT rect{};
    // LVM_GETITEMRECT reads its request from rect.left before it writes the answer there:
    // LVIR_BOUNDS asks for the whole row, icon and all columns. The value must therefore be set
    // before the message is sent.
    rect.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    ui::ClickAt(list, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
    ui::Pump();
  }
};

// The summary lists the entries its add buttons make, edits, deletes and
// undoes them, and every change reaches the stored list.
// The move buttons show pictures: the feature's own while the selection
// can move that way, the grey ones otherwise.
TEST_F(SpecialPagesSummary, TheMoveButtonsShowWhetherTheSelectionCanMove) {
  // Holds the picture numbers of the up and down buttons as pairs, taken three times: with an
  // empty list, with the second row selected and with the first row selected.
  std::vector<std::pair<int32_t, int32_t>> pictures;
  std::vector<std::u16string> rows;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        auto* up = ControlOf<Kzpf::CButton_SP_Move>(dialog, "BTN_D045_IncreasePageOrder");
        auto* down = ControlOf<Kzpf::CButton_SP_Move>(dialog, "BTN_D045_DecreasePageOrder");
        ASSERT_NE(up, nullptr);
        ASSERT_NE(down, nullptr);
        const HWND list = Item(dialog, "LST_D045_SpecialPagesSummary");
        pictures.emplace_back(up->Picture(), down->Picture());
        for (int i = 0; i < 2; ++i) {  // two inserts after page 3
          // Set up before the click on the add button, because that click stays inside the inserts
          // dialog until it closes. It is registered anew in each pass, as a waiting user runs
          // only once.
          OnNextDialog(dialog, [&](HWND inserts) {
            TypeInto(Item(inserts, "EDT_D036_InsertPages"), u"3");
            ui::Click(GetDlgItem(inserts, IDOK));
          });
          ui::Click(Item(dialog, "BTN_D045_AddInserts"));
          ui::Pump();
        }
        rows = Rows(list);
        ClickRow(list, 1);
        ui::Pump();
        pictures.emplace_back(up->Picture(), down->Picture());
        qvtest::Screenshot(dialog, "special-pages-move.png");
        ClickRow(list, 0);
        ui::Pump();
        pictures.emplace_back(up->Picture(), down->Picture());
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D045_SpecialPages"); });
  ASSERT_EQ(result, IDOK);
  ASSERT_EQ(rows.size(), 2u);
  // 54446 and 54447 are the up and down pictures for a possible move, 54448 and 54449 the grey
  // ones. With the list empty both are grey; on the second of two inserts only up is possible,
  // giving 54446 and 54449; on the first only down, giving 54448 and 54447.
  EXPECT_EQ(pictures, (std::vector<std::pair<int32_t, int32_t>>{{54448, 54449}, {54446, 54449}, {54448, 54447}}))
      << "empty; the second insert of the page selected; the first";

  // A favorite of these special pages shows them in the favorites' tree,
  // one line per entry below the dialog's branch, which is marked.
  Kzpf::CUICmd_Favorite store(data());
  // Saved after the dialog was closed with OK, so the favorite takes in the two inserts. The cache
  // below is loaded after this, or it would not find the new entry by its name.
  ASSERT_TRUE(store.SaveCurrentSettings(u"Pages", u"")) << store.LastError();
  Kzpf::CControlUIState ui;
  Kzpf::CFavoriteDataCache cache(data());
  cache.LoadEntries();
  cache.SetIndex(cache.IndexOfName(u"Pages"));
  Kzpf::CFavNodeCreator creator(ui, data(), cache);
  // The layout entry carries only the dialog's name; its other texts are empty, and the node is
  // made without a parent. Init has to run before the children and the changed mark are read.
  auto node = creator.CreateNode(nullptr, Kzpf::FavoriteLayoutEntry{0, "", "", "DLG_D045_SpecialPages"}, nullptr);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->Init(nullptr));
  EXPECT_TRUE(node->IsChanged());
  std::vector<std::u16string> lines;
  for (const auto& child : node->GetChildren()) lines.push_back(child->GetText());
  std::vector<std::u16string> shown;
  for (const std::u16string& row : rows) {
    std::u16string line = row;
    // Turns "a | b | c" into "a : b : c", the form of the tree's lines. Both separators are three
    // characters long, and the new one does not contain the old, so the search runs out and the
    // loop ends.
    for (size_t at; (at = line.find(u" | ")) != std::u16string::npos;) line.replace(at, 3, u" : ");
    shown.push_back(line);
  }
  EXPECT_EQ(lines, shown) << "the summary's three columns";
}

TEST_F(SpecialPagesSummary, TheSummaryListsAndEditsTheCoversAndInserts) {
  // The answers are used in the order they are queued: the first delete-all question gets No, the
  // second Yes. The object must exist before the dialog opens, and the count of boxes shown at the
  // end proves that no other question came up.
  qvplat::ScriptedMessageBoxes boxes;
  boxes.Press(IDNO);
  boxes.Press(IDYES);
  std::vector<std::u16string> empty, added, afterNo, afterAll, afterUndo;
  // The starting values are the opposite of what is expected further down, so a user lambda that
  // stops early makes the checks fail instead of letting them pass on untouched values.
  bool tabStopWhenEmpty = true, undoFocused = false, undoAgain = true;
  int lastAfterCancel = -1;
  std::u16string tip;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        const HWND list = Item(dialog, "LST_D045_SpecialPagesSummary");
        empty = Rows(list);
        tabStopWhenEmpty = (GetWindowLongW(list, GWL_STYLE) & WS_TABSTOP) != 0;
        // The insert is added first and the front cover second, while the checks expect the cover
        // in row 0 and the insert in row 1. This shows that the list is ordered by place in the
        // document and not by when an entry was made.
        OnNextDialog(dialog, [&](HWND inserts) {
          TypeInto(Item(inserts, "EDT_D036_InsertPages"), u"3");
          ui::Click(GetDlgItem(inserts, IDOK));
        });
        ui::Click(Item(dialog, "BTN_D045_AddInserts"));
        OnNextDialog(dialog, [&](HWND covers) {
          ASSERT_TRUE(ui::PickItem(Item(covers, "CMB_D035_CoverOptions"), std::u16string(u"Front Cover")));
          ui::Pump();
          ui::Click(GetDlgItem(covers, IDOK));
        });
        ui::Click(Item(dialog, "BTN_D045_AddCovers"));
        ui::Pump();
        added = Rows(list);
        auto* summary = ControlOf<Kzpf::CListView_SP_Summary>(dialog, "LST_D045_SpecialPagesSummary");
        ASSERT_NE(summary, nullptr);
        // Row 1 is the insert; its tool tip is only checked for its opening word.
        tip = summary->GetRowToolTip(1);
        // Editing the insert and cancelling leaves the last operation.
        ClickRow(list, 1);
        OnNextDialog(dialog, [](HWND edit) { ui::Click(GetDlgItem(edit, IDCANCEL)); });
        ui::Click(Item(dialog, "BTN_D045_SpecialPagesEdit"));
        ui::Pump();
        // The last real operation was adding the cover, after the insert. Had the cancelled edit
        // been recorded, the undo state would name the edit instead.
        lastAfterCancel = Kzpf::SpecialPagesList(data()).GetLastOperation();
        qvtest::Screenshot(dialog, "special-pages-summary.png");
        ui::Click(Item(dialog, "BTN_D045_SpecialPagesDeleteAll"));  // No
        afterNo = Rows(list);
        ui::Click(Item(dialog, "BTN_D045_SpecialPagesDeleteAll"));  // Yes
        ui::Pump();
        afterAll = Rows(list);
        // Read at once after the list has been emptied and before the click on Undo, since the
        // click itself would move the focus.
        undoFocused = GetFocus() == Item(dialog, "BTN_D045_SpecialPagesUndo");
        ui::Click(Item(dialog, "BTN_D045_SpecialPagesUndo"));
        ui::Pump();
        afterUndo = Rows(list);
        undoAgain = IsWindowEnabled(Item(dialog, "BTN_D045_SpecialPagesUndo")) != FALSE;
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D045_SpecialPages"); });
  ASSERT_EQ(result, IDOK);
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(tabStopWhenEmpty) << "an empty list is no tab stop";
  ASSERT_EQ(added.size(), 2u) << "the front cover and the insert";
  EXPECT_NE(added[1].find(u"3"), std::u16string::npos) << qvplat::ToUtf8(added[1]);
  EXPECT_EQ(tip.rfind(u"Position ", 0), 0u) << qvplat::ToUtf8(tip);
  EXPECT_EQ(lastAfterCancel, Kzpf::kSPOpAddCovers) << "a cancelled edit records nothing";
  EXPECT_EQ(afterNo, added) << "No deletes nothing";
  EXPECT_TRUE(afterAll.empty());
  EXPECT_TRUE(undoFocused) << "the focus moves to Undo once the list is empty";
  EXPECT_EQ(afterUndo, added);
  EXPECT_FALSE(undoAgain) << "an undo cannot be undone";
  EXPECT_EQ(boxes.Shown().size(), 2u);
  // GetValue takes the buffer's size in `size` and the parser is given that same variable
  // afterwards, so it has to hold the full record size before the call.
  std::vector<BYTE> record(Kzpf::kSPRecordSize);
  DWORD size = static_cast<DWORD>(record.size());
  ASSERT_EQ(data().GetValue(std::string("SpecialPagesSummary"), record.data(), &size), S_OK);
  std::string why;
  // The parser returns the closing entry as an item as well, so two stored entries give three
  // items. `why` is shown only if the count is wrong.
  const std::vector<Kzpf::SpecialPageItem> items = Kzpf::ParseSpecialPagesRecord(record.data(), size, &why);
  ASSERT_EQ(items.size(), 3u) << why << ": the two entries and the end";
  EXPECT_EQ(items[0].kind, Kzpf::kSpecialPageFrontCover);
  EXPECT_EQ(items[1].kind, Kzpf::kSpecialPageInsert);
  EXPECT_EQ(items[1].firstPage, 3);
}

// Sizes come in tenths of a millimetre and are cut, not rounded: 2105 gives 210. The first %s
// takes the width and the second the length; in the middle case there is one place only, so the
// length is not used, %% becomes a single percent sign, and %d and %n stay as plain text. A text
// without places comes back unchanged.
TEST(PaperSizeEntry, TheCustomSizeFillsTheTextsPlacesAndNothingElse) {
  struct Case {
    const char16_t* text;
    int32_t width, length;
    const char16_t* shown;
  } cases[] = {
      {u"Custom (%s x %s mm)", 2105, 2970, u"Custom (210 x 297 mm)"},
      {u"%d%n %s%%", 2105, 2970, u"%d%n 210%"},  // never a format
      {u"User Defined Size", 1000, 1000, u"User Defined Size"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::PaperSizeEntryText(c.text, c.width, c.length), c.shown) << qvplat::ToUtf8(c.text);
  }
}

// Runs the line's composition without a dialog or printer: the source is four small functions
// answering from the case's settings. In these cases PCL shows just a percentage, while KOVA names
// the papers too: A4 onto A5 gives "A4<13500>A5<13502:71>". Several pages on a sheet or a booklet
// put text 13501 in the percentage's place, and an application zoom of 150 takes the place of the
// fit.
TEST(ZoomInfo, TheLineFollowsLanguagePagesAndPapers) {
  struct Case {
    const char* language;
    std::vector<std::pair<const char*, const char*>> settings;
    const char16_t* shown;
  } cases[] = {
      {"PCL", {{"MultipleUp", "2Up"}, {"PaperSize", "A4"}}, u"<13501>"},
      {"KOVA", {{"PageLayout", "Booklet"}, {"PaperSize", "A4"}, {"OutputPaperSize", "SameAsPaperSize"}},
       u"A4<13501>"},
      {"PCL", {{"PaperSize", "A4"}, {"FitToNewPage", "Off"}, {"OutputPaperSize", "A5"}}, u"100%"},
      {"PCL", {{"PaperSize", "A4"}, {"FitToNewPage", "On"}, {"OutputPaperSize", "A5"}}, u"71%"},
      {"PCL", {{"FitToNewPage", "On"}}, u""},  // no paper: nothing
      {"KOVA", {{"PaperSize", "A4"}, {"OutputPaperSize", "SameAsPaperSize"}}, u"A4<13502:100>"},
      {"KOVA", {{"PaperSize", "A4"}, {"OutputPaperSize", "A5"}}, u"A4<13500>A5<13502:71>"},
      {"KOVA",
       {{"PaperSize", "A4"}, {"OutputPaperSize", "A5"}, {"ApplicationZoom", "On"}, {"SpecifyZoomValue", "150"}},
       u"A4<13500>A5<13502:150>"},
  };
  for (const Case& c : cases) {
    Kzpf::ZoomInfoSource source;
    // Returns false for a feature the case does not list and leaves `value` alone, which is how a
    // missing paper is played: with FitToNewPage alone, the line must come out empty.
    source.read = [&](const char* feature, std::string& value) {
      for (const auto& [name, option] : c.settings) {
        if (std::string(name) == feature) {
          value = option;
          return true;
        }
      }
      return false;
    };
    // Display names with their bracketed sizes, which the line leaves out.
    source.optionName = [](const char*, const std::string& option) {
      return qvplat::FromUtf8(option) + u" (210 x 297 mm)";
    };
    source.text = [](UINT id) {
      // Only text 13502 has a place for the number. The angle brackets show in the result which
      // text was used and what was filled in, whatever the wording in the real resources.
      return id == 13502 ? std::u16string(u"<13502:%s>") : u"<" + qvplat::FromUtf8(std::to_string(id)) + u">";
    };
    source.fitPercent = [](const std::string& paper, const std::string& target) {
      // A stand-alone rule in place of the real calculation: the same paper fits at 100, any other
      // pair at 71, which is about A5's length against A4's, 210 to 297.
      return paper == target || target == "SameAsPaperSize" ? 100 : 71;
    };
    EXPECT_EQ(Kzpf::ComposeZoomInfo(c.language, source), c.shown) << c.language << " " << qvplat::ToUtf8(c.shown);
  }
}

// The custom-size choice opens its dialog instead of changing the paper; the
// zoom line shows the fit; the zoom box sets 100 and hands the focus on.
TEST_F(JobControls, ThePaperSizeListAndTheZoomControls) {
  Set("PaperSize", "A4");
  Set("MultipleUp", "None");
  std::u16string zoomBefore, zoomNUp;
  int rows = 0;
  WithUser(
      [&](HWND dialog) {
        const HWND papers = Item(dialog, "CMB_D007_PaperSize");
        rows = static_cast<int>(SendMessageW(papers, CB_GETCOUNT, 0, 0));
        zoomBefore = ui::TextOf(Item(dialog, "TXT_D007_ZoomInfo"));
        ui::PickItem(papers, std::u16string(u"User Defined Size"));
        ui::Pump();
        // Set changes the stored data without telling the open dialog. The refresh message posted
        // next makes the controls read it again, and it is handled only when Pump runs, so the
        // text must not be read earlier.
        Set("MultipleUp", "2Up");
        PostMessageW(dialog, Kzpf::WM_APP_REFRESH, 0, 0);
        ui::Pump();
        zoomNUp = ui::TextOf(Item(dialog, "TXT_D007_ZoomInfo"));
        qvtest::Screenshot(dialog, "paper-size-zoom.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D007_AdvancedPaperSelection"); });
  EXPECT_GT(rows, 1);
  EXPECT_EQ(zoomBefore, u"100%") << "the paper onto itself";
  EXPECT_EQ(zoomNUp, u"Fitted to the page layout");
  EXPECT_EQ(Value("PaperSize"), "A4") << "the custom size is chosen in its own dialog";

  // Differs from 100 so that both halves can be seen: the dialog shows the stored 80 at first, and
  // the tick then replaces it with 100.
  Set("AppZoomValue", "80");
  bool focusOnEdit = false;
  std::u16string shown;
  WithUser(
      [&](HWND dialog) {
        shown = ui::TextOf(GetDlgItem(dialog, 28317));
        ui::Click(Item(dialog, "CHK_T020_ApplicationZoom"));
        ui::Pump();
        // The edit field is reached by its control number here; it must be the one that holds the
        // focus after the tick, ready for typing.
        focusOnEdit = GetFocus() == GetDlgItem(dialog, 28317);
        qvtest::Screenshot(dialog, "application-zoom.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D220_Zoom"); });
  EXPECT_EQ(shown, u"80") << "a PCL model shows the stored value";
  EXPECT_TRUE(focusOnEdit);
  EXPECT_EQ(Value("AppZoomValue"), "100");
}

// OK waits for an address; a web address must be absolute http or https;
// cancelling without a stored address stops the browser after printing.
TEST_F(JobControls, TheAddressDialogsWaitForAnAddressAndTakeOnlyWebAddresses) {
  // Each row gives the stored address, the browser setting expected after Cancel, and the way the
  // dialog is opened. Both ways must behave the same: with no stored address the setting goes Off,
  // with one it stays On.
  struct Cancel {
    const char* stored;
    const char* browserAfter;
    bool fromTree;  // opened by an item of a tree tab, not by a control
  } cancels[] = {{"", "Off", false}, {"https://example.com/", "On", false}, {"", "Off", true},
                 {"https://example.com/", "On", true}};
  for (const Cancel& c : cancels) {
    Set("SpecifyURL", c.stored);
    // Set to On again in each pass, because the passes with an empty address turn it off.
    Set("LaunchWebBrowser", "On");
    Kzpf::CDspAdvanced tree(&session(), &data(), "TAB_T007_Advanced", true);
    WithUser([&](HWND dialog) { ui::Click(GetDlgItem(dialog, IDCANCEL)); },
             [&] { return c.fromTree ? tree.OpenDialog("DLG_D075_EnterURL", nullptr) : Open("DLG_D075_EnterURL"); });
    EXPECT_EQ(Value("LaunchWebBrowser"), c.browserAfter) << "stored \"" << c.stored << "\", tree " << c.fromTree;
  }

  Set("SpecifyURL", "");
  Set("LaunchWebBrowser", "On");
  qvplat::ScriptedMessageBoxes boxes;
  // The starting values are chosen against the expected ones: OK must be disabled with an empty
  // field, enabled after one character and disabled again once the text is deleted.
  bool okAtStart = true, okTyped = false, okDeleted = true, openAfterRefusal = false;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        const HWND ok = GetDlgItem(dialog, IDOK);
        const HWND edit = Item(dialog, "EDT_D075_SpecifyURL");
        okAtStart = IsWindowEnabled(ok) != FALSE;
        TypeInto(edit, u"h");
        okTyped = IsWindowEnabled(ok) != FALSE;
        TypeInto(edit, u"");
        okDeleted = IsWindowEnabled(ok) != FALSE;
        // OK is enabled for any text, so the kind of address is judged only when OK is clicked.
        // The refusal shows one message box and leaves the dialog open, and the next address can
        // be typed into the same field.
        TypeInto(edit, u"file:///C:/Windows/calc.exe");
        ui::Click(ok);
        openAfterRefusal = IsWindowVisible(dialog) != FALSE;
        TypeInto(edit, u"https://example.com/done");
        qvtest::Screenshot(dialog, "enter-url.png");
        ui::Click(ok);
      },
      [&] { return Open("DLG_D075_EnterURL"); });
  EXPECT_FALSE(okAtStart);
  EXPECT_TRUE(okTyped);
  EXPECT_FALSE(okDeleted);
  EXPECT_TRUE(openAfterRefusal) << "a file address is refused";
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Value("SpecifyURL"), "https://example.com/done");
  EXPECT_EQ(Value("LaunchWebBrowser"), "On") << "OK leaves the browser setting alone";

  // The e-mail dialog gets the address and is then cancelled, so the test looks only at whether OK
  // becomes available.
  bool emailOk = false;
  WithUser(
      [&](HWND dialog) {
        TypeInto(Item(dialog, "EDT_D027_EMailAddress"), u"a@example.com");
        emailOk = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
        qvtest::Screenshot(dialog, "email-address.png");
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D027_EMailJobConfirmation"); });
  EXPECT_TRUE(emailOk);
}

TEST(WebAddress, OnlyAbsoluteHttpAddressesAreOpened) {
  struct Case {
    const char16_t* address;
    bool web;
  } cases[] = {
      {u"https://example.com/", true}, {u"HTTP://example.com", true},   {u"http://", false},
      {u"http:///x", false},           {u"file:///C:/x", false},        {u"calc.exe", false},
      {u"https://a b/", false},        {u"javascript:alert(1)", false}, {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Kzpf::IsWebAddress(c.address), c.web) << qvplat::ToUtf8(c.address);
}

TEST(ImageSettings, ThePaletteRangeIsRecolouredAndNothingElse) {
  // RGBQUAD stores blue first, so this is red 10, green 20, blue 30. Lightness 100 adds 50 to red
  // and blue, and 50 x 0.991 = 49.55 to green: 69.55, cut to 69. With contrast 100 even the
  // largest value falls below zero, 30 x 1.3 - 77 = -38, and stops at 0.
  const RGBQUAD sample{30, 20, 10, 0};  // blue, green, red
  struct Case {
    Kzpf::ImageAdjustment adjustment;
    bool grey;
    BYTE red, green, blue;
  } cases[] = {
      {{0, 0, 0}, false, 10, 20, 30},
      {{100, 0, 0}, false, 60, 69, 80},   // green weighs 0.991 with the rest at 1
      {{500, 0, 0}, false, 60, 69, 80},   // beyond 100 acts as 100
      {{0, 100, 0}, false, 0, 0, 0},      // g 1.3, offset -76.5 taken as -77
      {{0, 0, 0}, true, 20, 20, 20},      // grey: ((30 + 10) x 85 + 20 x 86) / 256
      {{0, 0, -100}, false, 14, 19, 24},  // s = 0.5: halfway to the grey
  };
  for (const Case& c : cases) {
    std::array<RGBQUAD, 256> table{};
    table.fill(sample);
    // The table is filled with one colour throughout, so any entry that differs afterwards was
    // recoloured. Entry 50 stands for the inside of the range; 1 and 128 lie directly beside its
    // two ends, and 0 and 255 are the ends of the table.
    Kzpf::RecolourPaletteRange(table, 2, 127, c.adjustment, c.grey);
    const RGBQUAD& got = table[50];
    EXPECT_EQ((std::vector<int>{got.rgbRed, got.rgbGreen, got.rgbBlue}), (std::vector<int>{c.red, c.green, c.blue}))
        << c.adjustment.lightness << " " << c.adjustment.contrast << " " << c.adjustment.saturation << " " << c.grey;
    for (size_t outside : {size_t{0}, size_t{1}, size_t{128}, size_t{255}}) {
      EXPECT_EQ(table[outside].rgbRed, 10) << outside << " is outside the range";
    }
  }
}

// A bitmap resource whose header or colour table would reach past its end
// is not copied.
TEST(ImageSettings, ABitmapResourceIsReadOnlyWithinItsSize) {
  // A picture of 4 by 2 pixels at 8 bits: each row is 4 bytes, already a multiple of four, so the
  // pixels take 8 bytes. The 256 colours take 256 x 4 = 1024 bytes. After the 40-byte header a
  // complete resource therefore needs exactly 1024 + 8 more, and the cases go from there.
  const BITMAPINFOHEADER good{sizeof(BITMAPINFOHEADER), 4, 2, 1, 8, BI_RGB, 8, 0, 0, 256, 0};
  auto resource = [](BITMAPINFOHEADER header, size_t extra) {
    std::vector<BYTE> bytes(sizeof header + extra);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
  };
  BITMAPINFOHEADER longHeader = good;
  // Claims a header that would reach far beyond the 1072 bytes there are, so the colour table
  // could not be found where the header says.
  longHeader.biSize = 5000;
  BITMAPINFOHEADER shortHeader = good;
  shortHeader.biSize = 12;
  BITMAPINFOHEADER trueColour = good;
  // With 24 bits a pixel holds its own colour and has no need of a palette; a palette reader has
  // to turn it down even though the bytes are all there.
  trueColour.biBitCount = 24;
  struct Case {
    std::vector<BYTE> bytes;
    bool read;
  } cases[] = {
      {resource(good, 1024 + 8), true},
      {resource(good, 1024 + 7), false},  // the pixels end past the resource
      {resource(good, 1000), false},      // so does the colour table
      {resource(longHeader, 1024 + 8), false},
      {resource(shortHeader, 1024 + 8), false},
      {resource(trueColour, 1024 + 8), false},
      {std::vector<BYTE>(20), false},
  };
  int index = 0;
  for (Case& c : cases) {
    Kzpf::PaletteBitmap bitmap;
    EXPECT_EQ(Kzpf::ReadPaletteBitmap(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &bitmap), c.read) << index;
    ++index;
  }
  // Leading spaces, the ampersand of the access key and all that follows the line break are
  // dropped. In the second text everything from the %s on goes, while the space in front of it
  // stays.
  EXPECT_EQ(Kzpf::DensityRangeName(u"  &Low Density\r\nsecond line"), u"Low Density");
  EXPECT_EQ(Kzpf::DensityRangeName(u"Contrast %s [-100~100]"), u"Contrast ");
}

// The sample picture shows the settings typed beside it, in grey on the
// monochrome P7410.
TEST_F(JobControls, TheImageSampleFollowsTheSettings) {
  // Chooses the mode in which one set of values applies to everything, so the lightness typed
  // below is stored as LightnessAll.
  Set("ElementSettingsMode", "All");
  COLORREF before = 0, after = 0;
  WithUser(
      [&](HWND dialog) {
        auto* preview = ControlOf<Kzpf::CBitmapCtrl_ImageSettingsPreview>(dialog, "BMP_D049_ImageSettingsPreview");
        ASSERT_NE(preview, nullptr);
        // Loads the picture through the control again on each call, so it shows the settings of
        // that moment, and reads the top left pixel. The two calls around the typing can therefore
        // be compared.
        auto pixel = [&] {
          HMODULE module = preview->GetBitmapModule(4875);
          HBITMAP bitmap = preview->LoadBitmapResource(module, 4875);
          HDC memory = CreateCompatibleDC(nullptr);
          HGDIOBJ old = SelectObject(memory, bitmap);
          const COLORREF colour = GetPixel(memory, 0, 0);
          // The bitmap has to be selected out of the memory context first, because a bitmap still
          // selected into a context cannot be deleted.
          SelectObject(memory, old);
          DeleteDC(memory);
          DeleteObject(bitmap);
          return colour;
        };
        before = pixel();
        TypeInto(Item(dialog, "SPN_D049_Lightness"), u"100");
        // Takes the focus off the spin box, as a user who has finished typing would, and lets the
        // messages run before the picture is looked at again.
        SetFocus(GetDlgItem(dialog, IDOK));
        ui::Pump();
        after = pixel();
        qvtest::Screenshot(dialog, "image-settings.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D049_ImageSettings"); });
  EXPECT_EQ(Value("LightnessAll"), "100");
  // By the weights 85, 86 and 85 over 256: ((200 + 40) x 85 + 90 x 86) / 256 = 109.9, cut to 109.
  // After the change ((250 + 90) x 85 + 139 x 86) / 256 = 159.6, cut to 159.
  EXPECT_EQ(before, RGB(109, 109, 109)) << "the grey of the sample's first image colour (200, 90, 40)";
  EXPECT_EQ(after, RGB(159, 159, 159)) << "the grey of (250, 139, 90): fifty brighter, green by its own weight";
}

// Rules for the texts: a model name of more than 32 characters gives nothing, and " PS Office" is
// taken off only for the PS language. The ampersand in a comment is doubled because a static
// control would otherwise take a single one as the mark of an access key.
TEST(AboutBox, TheTextsAreBuiltFromTheDescriptionsValues) {
  EXPECT_EQ(Kzpf::AboutModelName(u"Quorvel Printer P7410 PCL6", "PCL"), u"Quorvel Printer P7410 PCL6");
  EXPECT_EQ(Kzpf::AboutModelName(std::u16string(33, u'x'), "PCL"), u"") << "longer than 32";
  EXPECT_EQ(Kzpf::AboutModelName(u"Quorvel P7410 PS Office", "PS"), u"Quorvel P7410");
  EXPECT_EQ(Kzpf::AboutModelName(u"Quorvel P7410 PS Office", "PCL"), u"Quorvel P7410 PS Office");
  EXPECT_EQ(Kzpf::AboutComment(u"Customised: ", "", u"Sales & Marketing"), u"") << "no product id, no comment";
  EXPECT_EQ(Kzpf::AboutComment(u"Customised: ", "ID1", u"Sales & Marketing"), u"Customised: Sales && Marketing");

  // The smallest block the reader accepts: the fixed part starts at byte 40 and is 52 bytes long.
  // The signature stands at its start and the product version 16 and 20 bytes into it, hence 56
  // and 60. Each DWORD holds two numbers, the higher word first: 0x00020001 is 2.1 and 0x00040003
  // is 4.3.
  std::vector<BYTE> block(92);
  const DWORD signature = 0xFEEF04BD, ms = 0x00020001, ls = 0x00040003;
  std::memcpy(block.data() + 40, &signature, 4);
  std::memcpy(block.data() + 56, &ms, 4);
  std::memcpy(block.data() + 60, &ls, 4);
  WORD parts[4];
  ASSERT_TRUE(Kzpf::ReadProductVersion(block.data(), static_cast<DWORD>(block.size()), parts));
  EXPECT_EQ((std::vector<WORD>(parts, parts + 4)), (std::vector<WORD>{2, 1, 4, 3}));
  EXPECT_FALSE(Kzpf::ReadProductVersion(block.data(), 80, parts)) << "too short for the fixed part";
  // Spoils the first byte of the signature. Besides the refusal, the check on parts[0] shows that
  // the numbers are cleared on failure: it held 2 from the successful read.
  block[40] = 0;
  EXPECT_FALSE(Kzpf::ReadProductVersion(block.data(), static_cast<DWORD>(block.size()), parts));
  EXPECT_EQ(parts[0], 0);
}

// The plug-in's version resource as it is built in (read from the module's
// file); a text is found by its name in any case, and a resource cut
// anywhere is read within what is left.
TEST(AboutBox, TheVersionResourcesTextsAreReadWithinTheResource) {
  const std::u16string module = qvplat::FromUtf8((qvplat::ModuleOutputDir() / "kzdrvui.so").string());
  // A size of 0, the answer for a file without a version resource or a missing file, gives an
  // empty vector; the ASSERT below stops the test before the first bytes are used.
  std::vector<BYTE> resource(GetFileVersionInfoSizeW(module.c_str(), nullptr));
  ASSERT_GT(resource.size(), 92u) << GetLastError();
  ASSERT_TRUE(GetFileVersionInfoW(module.c_str(), 0, static_cast<DWORD>(resource.size()), resource.data()));
  // The block begins with its own length as a 16-bit number, low byte first, and the shift is done
  // before the or: bytes 0x34 and 0x03 would give 0x0334. Without this step the cuts below would
  // partly fall in the spare room behind the block.
  resource.resize(resource[0] | resource[1] << 8);  // the block alone, without the room after it
  const struct {
    const char16_t* name;
    bool found;
    const char16_t* text;
  } cases[] = {
      {u"LegalCopyright", true, u"Copyright (C) 2026 Quorvel"},
      {u"LegalCopyRight", true, u"Copyright (C) 2026 Quorvel"},
      {u"ProductVersion", true, u"6.7.2.2"},
      {u"Comments", false, u""},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that a name that is not found is seen to empty the text and not leave
    // the old one in place.
    std::u16string text = u"left over";
    EXPECT_EQ(Kzpf::ReadVersionString(resource.data(), static_cast<DWORD>(resource.size()), c.name, text), c.found)
        << qvplat::ToUtf8(c.name);
    EXPECT_EQ(text, c.text);
  }
  WORD parts[4];
  ASSERT_TRUE(Kzpf::ReadProductVersion(resource.data(), static_cast<DWORD>(resource.size()), parts));
  EXPECT_EQ((std::vector<WORD>(parts, parts + 4)), (std::vector<WORD>{6, 7, 2, 2}));
  // A PostScript driver's line, from its configuration file's resource.
  EXPECT_EQ(Kzpf::AboutDriverVersionLine(u"Driver ", resource.data(), static_cast<DWORD>(resource.size())),
            u"Driver 6.7.2.2\nCopyright (C) 2026 Quorvel");
  EXPECT_EQ(Kzpf::AboutDriverVersionLine(u"Driver ", nullptr, 0), u"Driver \n") << "a file without a version";
  // Each cut in a buffer of its own size, so that a read past it is seen.
  for (size_t size = 0; size < resource.size(); ++size) {
    std::vector<BYTE> cut(resource.begin(), resource.begin() + static_cast<std::ptrdiff_t>(size));
    std::u16string text;
    // A cut resource may well give no text, and that is accepted. What must not happen is success
    // with part of the text, so the comparison is made only when the reader says it found it.
    if (Kzpf::ReadVersionString(cut.data(), static_cast<DWORD>(cut.size()), u"LegalCopyright", text)) {
      EXPECT_EQ(text, u"Copyright (C) 2026 Quorvel") << size;
    }
  }
}

// The about box shows the model, the version line and no comment for a
// driver that is not customised.
TEST_F(JobControls, TheAboutBoxShowsTheModelAndTheVersion) {
  // The plug-in module, whose version the box shows.
  const HMODULE plugIn = LoadLibraryW(u"kzdrvui.dll");
  // Loaded by the test and kept until its end, so that the module is in the process while the box
  // looks for its version.
  ASSERT_NE(plugIn, nullptr);
  std::u16string model, version, comment, legal;
  WithUser(
      [&](HWND dialog) {
        model = ui::TextOf(GetDlgItem(dialog, 3802));
        version = ui::TextOf(GetDlgItem(dialog, 3805));
        comment = ui::TextOf(GetDlgItem(dialog, 3807));
        legal = ui::TextOf(GetDlgItem(dialog, 3803));
        qvtest::Screenshot(dialog, "about-box.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D029_About"); });
  EXPECT_FALSE(model.empty());
  // Compared only up to the opening bracket, because the build number that follows is not this
  // test's concern.
  EXPECT_NE(version.find(u"P7410 Printer Driver\r\nVersion 6.7.2.2 (Build "), std::u16string::npos)
      << qvplat::ToUtf8(version);
  EXPECT_EQ(version.find(u"(customised)"), std::u16string::npos);
  EXPECT_EQ(comment, u"");
  EXPECT_EQ(legal, u"\r\n\r\nCopyright (C) 2026 Quorvel") << "below two empty lines";
  FreeLibrary(plugIn);
}

// The end is moved away from zero by half a step of the last digit shown. Scale 10 without
// decimals has a step of 10, so 105 becomes 110 and -105 becomes -110; scale 1000 with one decimal
// has a step of 100, so 1234 becomes 1284. With scale 10 and one decimal the step is 1, whose half
// is 0 in whole numbers, and 105 stays. Zero stays zero.
TEST(CreepMargin, ARangeEndsOnAValueTheBoxCanShow) {
  struct Case {
    int32_t value, scale;
    int digits;
    int32_t end;
  } cases[] = {{105, 10, 0, 110}, {-105, 10, 0, -110}, {0, 10, 0, 0}, {105, 10, 1, 105}, {1234, 1000, 1, 1284}};
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::RoundRangeEnd(c.value, c.scale, c.digits), c.end) << c.value << " " << c.scale << " " << c.digits;
  }
}

// The print position's dialog opens from the graphics tab's button. Its
// unit buttons and unit texts show only while the position is adjusted; the
// tab's summary shows the shift chosen; the dialog's defaults button puts
// the position back and leaves the position picture as it is.
TEST_F(JobControls, ThePrintPositionUnitsShowWhileAdjustedAndDefaultsKeepThePicture) {
  constexpr const char* kTab = "TAB_T005_Graphics_PrintPosition";
  for (const char* position : {"NotAdjust", "Adjust"}) {
    // Set before the dialog opens. The four entries are expected to agree, so a vector of four
    // equal values, true only for "Adjust", is compared at once.
    Set("PrintPosition", position);
    std::vector<bool> shown;
    OpenFromTab(kTab, "BTN_T005_PrintPosition", [&](HWND dialog) {
      for (const char* entry : {"RBN_D024_Millimeter", "RBN_D024_Inches", "TXT_D024_LeftRightShift",
                                "TXT_D024_UpDownShift"}) {
        shown.push_back(IsWindowVisible(Item(dialog, entry)) != FALSE);
      }
      ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(shown, std::vector<bool>(4, std::string(position) == "Adjust")) << position;
  }

  Set("PrintPosition", "Adjust");
  Set("LeftRightShift", "50");
  // Stored as a number and not through Set. Shifts are in tenths of a millimetre, so this is 3.0
  // mm the other way and the 50 above is 5.0 mm.
  ASSERT_EQ(data().SetValue(std::string("UpDownShift"), -30), S_OK);
  // Given a value of its own so that it can be seen to survive the defaults button, which resets
  // the settings around it.
  Set("PrintPositionBitmap", "Moved");
  qvplat::ScriptedMessageBoxes boxes;
  std::u16string leftRight, button, summary;
  OpenFromTab(
      kTab, "BTN_T005_PrintPosition",
      [&](HWND dialog) {
        ui::Click(Item(dialog, "RBN_D024_Millimeter"));
        ui::Pump();
        leftRight = ui::TextOf(Item(dialog, "SPN_D024_LeftRightShift"));
        qvtest::Screenshot(dialog, "print-position.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&](HWND tab) {
        // The second lambda works on the tab once the dialog has gone, so the summary already
        // includes what OK took over.
        button = ui::TextOf(Item(tab, "BTN_T005_PrintPosition"));
        summary = ui::TextOf(Item(tab, "EDT_T005_ImageShiftSummary"));
        qvtest::Screenshot(GetParent(tab), "graphics-print-position-tab.png");
      });
  EXPECT_EQ(leftRight, u"5.0") << "tenths of a millimetre shown with one digit";
  EXPECT_EQ(button, u"Print Position...");
  // The summary speaks the unit the user's locale measures in (inches on
  // this machine), whatever the dialog showed.
  EXPECT_EQ(summary, u"Shift: X:0.20\", Y:-0.12\"");
  // Starts as true because the units are expected to be gone: the dialog opens with the position
  // still adjusted, and the defaults button has to hide them while it is open.
  bool unitsAfter = true;
  OpenFromTab(kTab, "BTN_T005_PrintPosition", [&](HWND dialog) {
    ui::Click(Item(dialog, "BTN_D024_Defaults"));
    ui::Pump();
    unitsAfter = IsWindowVisible(Item(dialog, "RBN_D024_Millimeter")) != FALSE;
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Value("PrintPosition"), "NotAdjust");
  EXPECT_EQ(Value("LeftRightShift"), "0");
  EXPECT_EQ(Value("UpDownShift"), "0");
  EXPECT_EQ(Value("PrintPositionBitmap"), "Moved");
  EXPECT_FALSE(unitsAfter) << "back to no adjustment, the units go";
  EXPECT_TRUE(boxes.Shown().empty());
}

// The print position's picture is a picture of its option, not the
// option's name as text.
TEST_F(JobControls, ThePrintPositionPictureShowsItsOption) {
  const struct {
    const char* option;
    int32_t bitmap;
  } cases[] = {{"Centred", 24990}, {"Moved", 24991}};
  for (const auto& c : cases) {
    Set("PrintPositionBitmap", c.option);
    int32_t shown = 0;
    // Starts with a mark and not empty, so that the empty text expected at the end can only come
    // from having been read off the control.
    std::u16string text = u"?";
    OpenFromTab("TAB_T005_Graphics_PrintPosition", "BTN_T005_PrintPosition", [&](HWND dialog) {
      auto* picture = ControlOf<Kzpf::CBitmapCtrl>(dialog, "BMP_D024_PrintPositionBitmap");
      ASSERT_NE(picture, nullptr);
      shown = picture->GetBitmapID();
      text = ui::TextOf(Item(dialog, "BMP_D024_PrintPositionBitmap"));
      qvtest::Screenshot(dialog, std::string("print-position-") + c.option + ".png");
      ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(shown, c.bitmap) << c.option;
    EXPECT_EQ(text, u"") << c.option;
  }
}

// The templates fix the shift and its unit and leave the amount disabled; a
// custom shift keeps the amount typed last.
TEST_F(JobControls, TheTabMarginShiftTemplatesFixAmountAndUnit) {
  // The steps build on each other within one open dialog. No Shift sets the amount to 0 but keeps
  // the inches of the template before it; Custom keeps both amount and unit of the last template
  // and is the only choice that enables the amount field.
  struct Step {
    const char16_t* pick;
    const char* value;
    const char* units;
    bool amountEnabled;
  } steps[] = {{u"Letter Tab Template", "127", "Inches", false},
               {u"No Shift", "0", "Inches", false},
               {u"A4 Tab Template", "127", "Millimeter", false},
               {u"A4 Tab Template", "127", "Millimeter", false},
               {u"Custom", "127", "Millimeter", true}};
  Set("TabMarginShift", "NoShift");
  Set("Units", "Millimeter");
  std::vector<std::string> values, units;
  std::vector<bool> enabled;
  WithUser(
      [&](HWND dialog) {
        for (const Step& step : steps) {
          // Puts a wrong amount in place before both A4 steps. In the second one the template is
          // already the chosen entry, so this checks that picking it again still brings back 127
          // and does not leave the 40.
          if (std::u16string(step.pick) == u"A4 Tab Template") Set("TabMarginShiftValue", "40");
          ASSERT_TRUE(ui::PickItem(Item(dialog, "CMB_D046_TabMarginShift"), std::u16string(step.pick)));
          ui::Pump();
          values.push_back(Value("TabMarginShiftValue"));
          units.push_back(Value("Units"));
          enabled.push_back(IsWindowEnabled(Item(dialog, "SPN_D046_TabMarginShiftValue")) != FALSE);
        }
        qvtest::Screenshot(dialog, "tab-margin-shift.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D046_TabMarginShift"); });
  // If the user lambda stopped early there would be fewer values than steps, and the loop below
  // would quietly check less; the sizes are therefore compared first.
  ASSERT_EQ(values.size(), std::size(steps));
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string pick = qvplat::ToUtf8(steps[i].pick);
    EXPECT_EQ(values[i], steps[i].value) << i << " " << pick;
    EXPECT_EQ(units[i], steps[i].units) << i << " " << pick;
    EXPECT_EQ(enabled[i], steps[i].amountEnabled) << i << " " << pick;
  }
}

// The paper type sets the creep from the printer's amount for it; the unit
// buttons follow creep correction.
TEST_F(JobControls, TheCreepPaperTypeSetsTheCreep) {
  // Creep is off at first, so the unit buttons are disabled when the dialog opens and come alive
  // with the tick. The size starts at 0 so that the 5 checked later can only come from choosing
  // the paper type.
  Set("Creep", "Off");
  Set("CreepSize", "0");
  bool unitsWhileOff = true, unitsWhileOn = false;
  int32_t maximum = 0, minimum = 0;
  WithUser(
      [&](HWND dialog) {
        unitsWhileOff = IsWindowEnabled(GetDlgItem(dialog, 4908)) != FALSE;
        ui::Click(Item(dialog, "CHK_D078_Creep"));
        ui::Pump();
        unitsWhileOn = IsWindowEnabled(GetDlgItem(dialog, 4908)) != FALSE;
        ASSERT_TRUE(ui::PickItem(Item(dialog, "CMB_D078_CreepPaperType"), std::u16string(u"Thick Paper")));
        ui::Pump();
        ui::Click(GetDlgItem(dialog, 4908));  // millimetres
        ui::Pump();
        // GetValueRange fills the maximum first and the minimum second. It is asked after the
        // click on millimetres, because the range depends on the unit shown.
        ControlOf<Kzpf::CSpinEditBox_CreepMarginSize>(dialog, "SPN_D078_CreepMarginSize")->GetValueRange(maximum, minimum);
        qvtest::Screenshot(dialog, "creep.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D078_Creep"); });
  EXPECT_FALSE(unitsWhileOff);
  EXPECT_TRUE(unitsWhileOn);
  EXPECT_EQ(Value("CreepSize"), "5") << "the printer's creep for thick paper";
  EXPECT_EQ(maximum, 110) << "10.5 mm (105 tenths) ends at 110, shown as 11";
}

// Sizes from 6 to 72 are accepted. A fraction of one digit is taken down to the half below it:
// 10.7 becomes 10.5 and 10.3 becomes 10.0. The fraction sign must be the one passed in, so "10.7"
// is refused where a comma is in use. With an empty separator the whole sizes listed here go
// through, and the leading zero is dropped.
TEST(FontSize, TypedSizesAreCheckedAndNormalised) {
  struct Case {
    const char16_t* typed;
    const char16_t* separator;
    std::optional<std::u16string> shown;
  } cases[] = {
      {u"012", u"", u"12"},      {u"72", u"", u"72"},       {u"73", u"", std::nullopt},
      {u"-5", u"", std::nullopt}, {u"1 2", u"", std::nullopt}, {u"", u"", std::nullopt},
      {u"10.7", u".", u"10.5"},  {u"10.3", u".", u"10.0"},  {u"10.5", u".", u"10.5"},
      {u"10,7", u",", u"10,5"},  {u"10.7", u",", std::nullopt}, {u"10.55", u".", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::NormaliseFontSize(c.typed, c.separator, 6, 72, 0, 4), c.shown) << qvplat::ToUtf8(c.typed);
  }
}

// The header and footer size: a leading zero is dropped when the box loses
// the focus; a size out of range is told and the size before comes back.
TEST_F(JobControls, TheHeaderAndFooterSizeIsCheckedWhenTheBoxIsLeft) {
  Set("HFFontSize", "10");
  qvplat::ScriptedMessageBoxes boxes;
  std::u16string normalised, afterRefusal;
  std::string stored;
  WithUser(
      [&](HWND dialog) {
        const HWND size = Item(dialog, "CMB_D056_HFFontSize");
        // Plays one visit to the box: focus in, text replaced, focus on to the colour box. The
        // check runs when the focus leaves, so the text is read only after Pump has let the
        // messages through.
        auto leave = [&](const char16_t* typed) {
          SetFocus(size);
          SetWindowTextW(size, typed);
          SetFocus(Item(dialog, "CMB_D056_HFFontColor"));
          ui::Pump();
          return ui::TextOf(size);
        };
        normalised = leave(u"012");
        // Read while the dialog is still open: the size is stored on leaving the box and not only
        // with OK. The dialog is cancelled at the end for that reason without harm to the check.
        stored = Value("HFFontSize");
        afterRefusal = leave(u"99");
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D056_HeaderFooter"); });
  EXPECT_EQ(normalised, u"12");
  EXPECT_EQ(stored, "12");
  EXPECT_EQ(afterRefusal, u"12") << "the size before comes back";
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

// 21 cells are three bands of seven, low, middle and high, stored one band after another. A shift
// of 0 colours four cells and each step adds or takes one: -3 leaves 4 - 3 = 1, 3 gives 7 and 1
// gives 5. If the indicator is not shown, the whole set stays white.
TEST(DensityIndicator, TheBarsFollowTheDensityShifts) {
  const COLORREF white = RGB(255, 255, 255);
  struct Case {
    const char* target;
    std::array<int32_t, 3> values;
    bool shown;
    int colouredLow, colouredMiddle, colouredHigh;
    COLORREF middle;
  } cases[] = {
      {"Black", {0, 0, 0}, true, 4, 4, 4, RGB(70, 70, 70)},
      {"Cyan", {-3, 3, 1}, true, 1, 7, 5, RGB(0, 255, 255)},
      {"Orange", {0, 0, 0}, true, 4, 4, 4, RGB(255, 255, 0)},  // any other: yellow
      {"Magenta", {3, 3, 3}, false, 0, 0, 0, RGB(255, 0, 255)},
  };
  for (const Case& c : cases) {
    const std::array<COLORREF, 21> cells =
        Kzpf::IndicatorCellColours(Kzpf::IndicatorColourIndex(c.target), c.values, c.shown);
    const int coloured[3] = {c.colouredLow, c.colouredMiddle, c.colouredHigh};
    for (int band = 0; band < 3; ++band) {
      for (int column = 0; column < 7; ++column) {
        // The cells are filled from the left without gaps, so a cell has to differ from white
        // exactly when its column is below the band's count.
        const COLORREF cell = cells[static_cast<size_t>(band * 7 + column)];
        EXPECT_EQ(cell != white, column < coloured[band]) << c.target << " band " << band << " column " << column;
      }
    }
    if (c.shown) {
      // Cell 7 is the first of the middle band. It is coloured in each shown case, as a band never
      // has fewer than one coloured cell here; when hidden it is white and has no colour to
      // compare.
      EXPECT_EQ(cells[7], c.middle) << c.target;
    }
  }
}

// The indicator takes its cells from the placeholders once and paints them.
TEST_F(JobControls, TheDensityIndicatorPaintsThePlaceholdersCells) {
  Set("TargetColor", "Black");
  // The low and high densities go to the two ends of the range, -3 and 3, so the first band must
  // show one cell and the last all seven. Both are stored as numbers before the dialog opens.
  ASSERT_EQ(data().SetValue(std::string("LowDensity_Black"), -3), S_OK);
  ASSERT_EQ(data().SetValue(std::string("HighDensity_Black"), 3), S_OK);
  std::array<COLORREF, 21> cells{};
  RECT first{}, last{};
  WithUser(
      [&](HWND dialog) {
        auto* indicator = ControlOf<Kzpf::CBitmapCtrl_Indicator>(dialog, "BMP_D023_INDICATOR");
        ASSERT_NE(indicator, nullptr);
        cells = indicator->Cells();
        // Cell 0 is the first of the low band and cell 20 the last of the high band, so their
        // rectangles show that the placeholders were found and lie in the right order from left to
        // right.
        first = indicator->CellRects()[0];
        last = indicator->CellRects()[20];
        qvtest::Screenshot(dialog, "density-indicator.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D023_ColorBalance"); });
  EXPECT_GT(first.right, first.left) << "the first placeholder gives the first cell";
  EXPECT_GT(last.left, first.left);
  EXPECT_EQ(cells[0], RGB(120, 120, 120));
  EXPECT_EQ(cells[1], RGB(255, 255, 255)) << "low -3: the first cell only";
  EXPECT_EQ(cells[20], RGB(0, 0, 0)) << "high +3: all seven";
}

// The picture is looked up by a binding number and a cut index that CutIndexOf gets from the
// option's name. A binding or cut index outside the table does not fail: binding 3 gives 28469 and
// a cut index of -1 gives 28566.
TEST(PerfectBinding, ThePicturesFollowBindingAndCut) {
  EXPECT_EQ(Kzpf::CutPictureId(1, Kzpf::CutIndexOf("FULLBLEED")), 28484);
  EXPECT_EQ(Kzpf::FinishingShiftPictureId(1, Kzpf::CutIndexOf("CutMinThreeEdges")), 28571);
  EXPECT_EQ(Kzpf::CutPictureId(0, Kzpf::CutIndexOf("CutMinForeEdge")), 28480);
  EXPECT_EQ(Kzpf::CutPictureId(2, Kzpf::CutIndexOf("Auto")), 28485) << "an unknown cut counts as none";
  EXPECT_EQ(Kzpf::CutPictureId(3, 1), 28469) << "outside the table: its first picture";
  EXPECT_EQ(Kzpf::FinishingShiftPictureId(0, -1), 28566);
}

// A new cut method takes every shift back to its default in the same
// change; the cut method chosen again changes nothing.
TEST_F(JobControls, ACutMethodChangeResetsTheShifts) {
  // The setting starts at FACE, so the first step picks the cut already chosen and must leave the
  // shift at 40 and its switch at On. The second step is a real change and must bring back 0 and
  // Off.
  struct Step {
    const char16_t* pick;
    const char* cut;
    const char* shift;
  } steps[] = {{u"Fore Edge", "FACE", "40"}, {u"Three Edges", "FULLBLEED", "0"}};
  Set("CutMethod", "FACE");
  std::vector<std::string> cuts, shifts, enabled;
  std::string centre;
  int32_t picture = 0;
  WithUser(
      [&](HWND dialog) {
        for (const Step& step : steps) {
          // Written again ahead of each pick so that both steps start from the same shifted state,
          // whatever the step before has done.
          ASSERT_EQ(data().SetValue(std::string("TrimAngleShift_Head"), 40), S_OK);
          Set("EnableTrimAngleShift_HeadTail", "On");
          ASSERT_TRUE(ui::PickItem(Item(dialog, "CMB_C008_CutMethod"), std::u16string(step.pick)));
          ui::Pump();
          cuts.push_back(Value("CutMethod"));
          shifts.push_back(Value("TrimAngleShift_Head"));
          enabled.push_back(Value("EnableTrimAngleShift_HeadTail"));
        }
        // Picking the body paper makes it the paper worked on last, which CenterPaperSize records;
        // the cut method stays at three edges and so decides the picture.
        ui::PickItem(Item(dialog, "CMB_C008_BodyPaperSize"), std::u16string(u"A5"));
        ui::Pump();
        centre = Value("CenterPaperSize");
        picture = ControlOf<Kzpf::CBitmapCtrl_CutMethod>(dialog, "BMP_C008_CutMethodBitmap")->GetBitmapID();
        qvtest::Screenshot(dialog, "perfect-binding.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_C008_PerfectBinding"); });
  ASSERT_EQ(cuts.size(), 2u);
  for (size_t i = 0; i < cuts.size(); ++i) {
    EXPECT_EQ(cuts[i], steps[i].cut) << i;
    EXPECT_EQ(shifts[i], steps[i].shift) << i;
    EXPECT_EQ(enabled[i], i == 0 ? "On" : "Off") << i;
  }
  EXPECT_EQ(centre, "BodyPaperSize") << "the paper worked on last";
  EXPECT_EQ(picture, 28481) << "left binding, three edges";
}

// A chosen finishing size shows its dimensions; typing the value shown keeps
// it, typing another makes the size the user's own.
TEST_F(JobControls, TheFinishingSizeBecomesTheUsersOwnWhenTyped) {
  Set("FinishingSize", "A5");
  Set("PerfectBindingUnits", "Millimeter");
  Kzpf::StringVector dimension;
  ASSERT_EQ(data().GetOptionAttribute("FinishingSize", "A5", "PaperDimension", dimension), S_OK);
  ASSERT_GE(dimension.size(), 2u);
  // The attribute is in thousandths of a millimetre and the stored width in tenths, hence the
  // division by 100: a width of 148000 becomes 1480.
  const int widthTenths = std::atoi(dimension[0].c_str()) / 100;
  std::string widthShown;
  std::string storedWidth, afterSame, afterOther, centre;
  WithUser(
      [&](HWND dialog) {
        const HWND box = Item(dialog, "SPN_C008_FinishingSizeWidth");
        // Taken from the box itself and later typed back as it is, so the test does not depend on
        // how many digits are shown.
        widthShown = qvplat::ToUtf8(ui::TextOf(box));
        storedWidth = Value("FinishingSizeWidth");
        // The typed width counts once the box is left, so the focus moves to another control and
        // the messages are run before the settings are read.
        auto leave = [&](const std::u16string& typed) {
          TypeInto(box, typed);
          SetFocus(Item(dialog, "CMB_C008_CutMethod"));
          ui::Pump();
        };
        leave(qvplat::FromUtf8(widthShown));
        afterSame = Value("FinishingSize");
        // 150 millimetres are stored as 1500 tenths. Because that is not the width of A5, the size
        // changes to SpecifySize and the finishing size becomes the one worked on last.
        leave(u"150");
        afterOther = Value("FinishingSize");
        centre = Value("CenterPaperSize");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_C008_PerfectBinding"); });
  EXPECT_EQ(storedWidth, std::to_string(widthTenths)) << "the chosen size's width";
  EXPECT_EQ(afterSame, "A5") << "the value shown typed again: " << widthShown;
  EXPECT_EQ(afterOther, "SpecifySize");
  EXPECT_EQ(centre, "FinishingSize");
  EXPECT_EQ(Value("FinishingSizeWidth"), "1500");
}

// Values are texts in tenths of a millimetre and may be written in hexadecimal: 0x19 is 25 and
// shows as 2.5 mm. 254 tenths are 25.4 mm, which is 1.00 inch with two decimals. Without a unit
// only a single space is shown.
TEST(PerfectBinding, LengthsAreShownWithTheirUnit) {
  struct Case {
    const char* value;
    const char* units;
    const char16_t* shown;
  } cases[] = {{"25", "Millimeter", u"2.5 mm"},  {"-25", "Millimeter", u"-2.5 mm"}, {"0x19", "Millimeter", u"2.5 mm"},
               {"254", "Inches", u"1.00 inch"}, {"25", "", u" "}};
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::FormatPBLength(c.value, 1, c.units, u"mm", u"inch"), c.shown) << c.value << " " << c.units;
  }
}

// The summary shows every setting as "name: value", its lengths in the
// perfect binding unit, and changes nothing when clicked.
TEST_F(JobControls, ThePerfectBindingSummaryListsTheSettings) {
  // Chosen to cover three kinds of row: an option shown by its display name, a length of 2100
  // tenths shown as 210.0 mm and a negative length of -15 shown as -1.5 mm.
  Set("CutMethod", "FACE");
  Set("PerfectBindingUnits", "Millimeter");
  ASSERT_EQ(data().SetValue(std::string("FinishingSizeWidth"), 2100), S_OK);
  ASSERT_EQ(data().SetValue(std::string("TrimAngleShift_Head"), -15), S_OK);
  std::vector<std::u16string> rows;
  int indentOne = -1, indentTwo = -1;
  WithUser(
      [&](HWND dialog) {
        auto* list = ControlOf<Kzpf::CListBox_PB_Summary>(dialog, "LST_C010_PerfectBindingSettingSummary");
        ASSERT_NE(list, nullptr);
        for (const char* option : {"CutMethod", "FinishingSizeWidth", "TrimAngleShift_Head"}) {
          rows.push_back(list->RowText(option));
        }
        indentOne = list->IndentOf("FinishingSizeWidth");
        indentTwo = list->IndentOf("TrimAngleShift_Head");
        // In the header and footer list a double click steps a setting on; here the same gesture
        // must have no effect, which the value of CutMethod checks at the end.
        DoubleClickRow(Item(dialog, "LST_C010_PerfectBindingSettingSummary"), 1);
        qvtest::Screenshot(dialog, "perfect-binding-summary.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_C010_PerfectBindingSummary"); });
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"Cut Method: Fore Edge", u"Finishing Width: 210.0 mm",
                                               u"Head Angle: -1.5 mm"}));
  const int icon = GetSystemMetrics(SM_CXSMICON);
  // The indent grows by one small icon's width for each level, plus one pixel: with icons of 16
  // pixels the two rows stand at 17 and 33.
  EXPECT_EQ(indentOne, icon + 1);
  EXPECT_EQ(indentTwo, 2 * icon + 1);
  EXPECT_EQ(Value("CutMethod"), "FACE") << "the summary changes nothing";
}

// The tray and output tab's paper source box numbers the trays in the
// device's order: a tray the rules hide (tray 3 of a two-tray printer) is no
// installed tray and has no columns; each installed tray shows the paper the
// printer reports in it.
TEST_F(JobControls, ThePaperSourceBoxShowsThePaperOfEachInstalledTray) {
  Set("TrayComposition", "2Tray");
  Set("InputBin", "Tray1");
  // Tray 3 is reported as well although the printer is set to two trays. Its paper is there to be
  // left out: a box that went by the reports alone would show three trays.
  const std::pair<const char*, const char*> reported[] = {
      {"PaperSize_Tray1", "A4"},      {"PaperDirection_Tray1", "SEF"}, {"PaperType_Tray1", "Plain"},
      {"PaperSize_Tray2", "Letter"},  {"PaperDirection_Tray2", "LEF"}, {"PaperType_Tray2", "Thick1"},
      {"PaperSize_Tray3", "A5"},      {"PaperDirection_Tray3", "SEF"}, {"PaperType_Tray3", "Plain"}};
  for (const auto& [feature, value] : reported) Set(feature, value);
  std::vector<std::string> valid;
  std::map<std::string, Kzpf::CComboBox_InputBinAndPaperInfo::TrayTexts> columns;
  std::vector<int> numbers;
  {
    Kzpf::CDspCreator creator;
    std::unique_ptr<Kzpf::CDspTab> tab = creator.CreateTab(session(), data(), true, "TAB_T016_TrayOutput");
    ASSERT_NE(tab, nullptr);
    HWND frame = nullptr;
    const HWND window = ShowTab(*tab, u"Paper/Output", 440, 420, &frame);
    ASSERT_NE(window, nullptr);
    Activate(window, frame);
    auto* box = ControlOf<Kzpf::CComboBox_InputBinAndPaperInfo>(window, "CMB_T016_InputBin");
    ASSERT_NE(box, nullptr);
    valid = box->ValidTrays();
    columns = box->Columns();
    const int rows = static_cast<int>(SendMessageW(box->GetControlWindow(), CB_GETCOUNT, 0, 0));
    // Gives the tray number behind each row, or -1 for a row that is not a numbered tray. Rows and
    // trays are therefore not counted alike: tray 1 is in row 1 only because Auto stands above it.
    for (int row = 0; row < rows; ++row) numbers.push_back(box->GetTrayNumber(row));
    // Opened only so that the picture shows the columns, and closed again before the windows go.
    SendMessageW(box->GetControlWindow(), CB_SHOWDROPDOWN, TRUE, 0);
    ui::Pump();
    qvtest::Screenshot(frame, "paper-source-trays.png");
    SendMessageW(box->GetControlWindow(), CB_SHOWDROPDOWN, FALSE, 0);
    // The windows are destroyed inside this block, before the tab object they work with is
    // released at its end. What the checks need has been copied out of the box by then.
    DestroyWindow(window);
    DestroyWindow(frame);
    ui::Pump();
  }
  EXPECT_EQ(valid, (std::vector<std::string>{"Tray1", "Tray2"}));
  // The installed trays are stored as one text in which each name is followed by a #, the last one
  // too.
  EXPECT_EQ(Value("ValidTray"), "Tray1#Tray2#");
  EXPECT_EQ(numbers, (std::vector<int>{-1, 1, 2, -1})) << "Auto, the two trays, Bypass";
  ASSERT_EQ(columns.count("Tray1"), 1u);
  EXPECT_EQ(columns.count("Tray3"), 0u);
  std::u16string plain, thick;
  // The names of the paper types are looked up and not written out, so the comparison holds
  // whatever the model calls them. Thick1 belongs to tray 2 only, which shows that the columns are
  // not mixed up.
  data().GetOptionDisplayName("PaperType", "Plain", plain);
  data().GetOptionDisplayName("PaperType", "Thick1", thick);
  EXPECT_EQ(columns["Tray1"].size.rfind(u"A4", 0), 0u) << qvplat::ToUtf8(columns["Tray1"].size);
  EXPECT_EQ(columns["Tray1"].type, plain);
  EXPECT_EQ(columns["Tray2"].type, thick);
}

// The tray dialog is marked open while it exists; the body finishing page
// never stores a finishing length shorter than its width.
TEST_F(JobControls, TheTraySelectionAndBodyFinishingRules) {
  std::string whileOpen;
  // The mark is read twice, once by the user while the dialog is open and once after it has
  // closed, so both turning it on and clearing it are covered.
  WithUser(
      [&](HWND dialog) {
        whileOpen = Value("IsOpenAdvancedTraySelection");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D066_AdvancedTraySelection"); });
  EXPECT_EQ(whileOpen, "True");
  EXPECT_EQ(Value("IsOpenAdvancedTraySelection"), "False");

  Kzpf::CDspCreator displays;
  std::unique_ptr<Kzpf::CDspPropPage> page =
      displays.CreateChildTab(session(), data(), true, "CTAB_C008_BodyFinishingSettings");
  // Only a view of the page, which `page` goes on owning. The rules are run without a window:
  // PrepareSettings and FinishSettings stand for opening and leaving the page.
  auto* body = dynamic_cast<Kzpf::CDlgBodyFinishingSettings*>(page.get());
  ASSERT_NE(body, nullptr);
  struct Case {
    // The first case has the length below the width, so the two change places: 2100 by 2970 is
    // stored as 2970 by 2100. Equal values and a pair already in order stay as they are.
    int length, width, storedLength, storedWidth;
  } cases[] = {{2100, 2970, 2970, 2100}, {2500, 2500, 2500, 2500}, {2970, 2100, 2970, 2100}};
  for (const Case& c : cases) {
    ASSERT_EQ(data().SetValue(std::string("FinishingSizeLength"), c.length), S_OK);
    ASSERT_EQ(data().SetValue(std::string("FinishingSizeWidth"), c.width), S_OK);
    body->PrepareSettings();
    EXPECT_TRUE(body->FinishSettings(nullptr));
    EXPECT_EQ(Value("FinishingSizeLength"), std::to_string(c.storedLength));
    EXPECT_EQ(Value("FinishingSizeWidth"), std::to_string(c.storedWidth));
  }
  EXPECT_EQ(Value("CenterPaperSize"), "BodyPaperSize");
}

// The zoom percentage is given only while the zoom is on: without the tick
// its field is dimmed (the value stays); the tick brings it with 100.
TEST_F(JobControls, TheZoomPercentageIsGivenOnlyWithTheZoomOn) {
  Set("ApplicationZoom", "Off");
  // Not 100, so that the 100 found at the end must have come from the tick and cannot be the value
  // left from before.
  Set("AppZoomValue", "120");
  bool enabledOff = true, enabledOn = false;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        enabledOff = IsWindowEnabled(Item(dialog, "EDT_T020_SpecifyZoomValue"));
        ui::Click(Item(dialog, "CHK_T020_ApplicationZoom"));
        ui::Pump();
        enabledOn = IsWindowEnabled(Item(dialog, "EDT_T020_SpecifyZoomValue"));
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D220_Zoom"); });
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(enabledOff) << "no percentage without the zoom";
  EXPECT_TRUE(enabledOn);
  EXPECT_EQ(Value("ApplicationZoom"), "On");
  EXPECT_EQ(Value("AppZoomValue"), "100");
}

// The bidirectional-communication dialog reads the installable options from
// the printer (its SNMP agent, asked through the device library at the
// address of the printer's port); the installable-options list shows them
// and steps one on a double click; a printer that does not answer is told in
// the result.
TEST_F(JobControls, InstallableOptionsComeFromThePrinter) {
  std::string why;
  // The simulated printer needs a network of its own. Where the machine does not allow one the
  // test is skipped with the reason, which leaves the function here before anything is started.
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  qvsim::SimulatorOptions options;
  options.rawPort = 0;
  options.v3User = false;
  // The printer has three numbered trays and the MP tray, and the setting expected from it is
  // "3Tray": the MP tray is not counted. Memory and trays both differ from the settings made
  // below, so a value that did not come from the printer is noticed.
  options.inputTrays = {"Tray 1", "Tray 2", "Tray 3", "MP Tray"};
  options.memoryMegabytes = 512;
  qvsim::PrinterSimulator printer(options);
  ASSERT_TRUE(printer.Start(&why)) << why;

  Set("TrayComposition", "2Tray");
  Set("InstalledMemory", "256MB");
  // A result from an earlier query, which must not be shown when the dialog opens; the text read
  // first has to be empty.
  Set("ADCResult", "left from before");
  std::u16string resultAtStart, resultShown;
  WithUser(
      [&](HWND dialog) {
        resultAtStart = ui::TextOf(Item(dialog, "EDT_D038_ADCResult"));
        ui::Click(GetDlgItem(dialog, 30096));
        ui::Pump();
        resultShown = ui::TextOf(Item(dialog, "EDT_D038_ADCResult"));
        qvtest::Screenshot(dialog, "bidi-communication.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D038_BiDirectionalCommunication"); });
  EXPECT_EQ(resultAtStart, u"");
  EXPECT_EQ(resultShown, u"The printer's configuration was read.");
  EXPECT_EQ(Value("TrayComposition"), "3Tray");
  EXPECT_EQ(Value("InstalledMemory"), "512MB");
  EXPECT_EQ(Value("BiDirectionalCommunication"), "On");
  EXPECT_EQ(Value("CapsInputBinsChanged"), "On");
  // The query must not reach the printer as a print job.
  ASSERT_EQ(printer.Jobs().size(), 0u) << "a question is no job";

  std::vector<std::u16string> trays;
  std::string memoryAfterOne, memoryAfterTwo, addressAfterStep, addressAfterDefaults, creepAfterDefaults;
  std::u16string product;
  // Stands for an address remembered from the printer. It is put there so that stepping an option
  // by hand can be seen to clear it.
  Set("NetworkAddress", "127.0.0.1");
  WithUser(
      [&](HWND dialog) {
        auto* list = ControlOf<Kzpf::CListBox_OptionList>(dialog, "LST_D032_InstallableOptionList");
        ASSERT_NE(list, nullptr);
        trays = list->RowTexts("TrayComposition");
        product = ui::TextOf(Item(dialog, "ST_D032_ProductName"));
        const HWND rows = Item(dialog, "LST_D032_InstallableOptionList");
        // Row 1 is the memory. It stands at the 512MB read from the printer, so the first double
        // click goes to 1024MB and the second, beyond the last choice, to 256MB.
        DoubleClickRow(rows, 1);
        memoryAfterOne = Value("InstalledMemory");
        addressAfterStep = Value("NetworkAddress");
        DoubleClickRow(rows, 1);  // past the last: round to the first
        memoryAfterTwo = Value("InstalledMemory");
        // The double click has already cleared the address, so it is set again; otherwise the
        // check on the defaults button would pass without the button doing anything. The creep
        // size gets a value other than its default for the same reason.
        Set("NetworkAddress", "127.0.0.1");
        Set("NormalPaperCreepSize", "9");
        ui::Click(Item(dialog, "BTN_D032_OptionsDefault"));
        addressAfterDefaults = Value("NetworkAddress");
        creepAfterDefaults = Value("NormalPaperCreepSize");
        qvtest::Screenshot(dialog, "installable-options.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D032_InstallableOptions"); });
  EXPECT_EQ(trays, (std::vector<std::u16string>{u"Paper Trays", u"Tray 1, Tray 2 and Tray 3"}));
  EXPECT_FALSE(product.empty());
  EXPECT_EQ(memoryAfterOne, "1024MB");
  EXPECT_EQ(memoryAfterTwo, "256MB");
  EXPECT_EQ(addressAfterStep, "") << "a change by hand forgets the printer's address";
  EXPECT_EQ(addressAfterDefaults, "");
  EXPECT_EQ(creepAfterDefaults, "2") << "the creep sizes go back to their defaults too";

  // The printer does not answer: the result says so.
  printer.SetSnmpAnswering(false);
  std::u16string failed;
  WithUser(
      [&](HWND dialog) {
        ui::Click(Item(dialog, "BTN_D038_GetPrinterInfomation"));
        ui::Pump();
        failed = ui::TextOf(Item(dialog, "EDT_D038_ADCResult"));
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D038_BiDirectionalCommunication"); });
  EXPECT_EQ(failed, u"The printer's configuration could not be read.");
  // The retrieval's status goes to the feature set's own retrieval feature
  // ("GetTrayInfomation" for the P7410's), not to the user's choice here.
  EXPECT_EQ(Value("BiDirectionalCommunication"), "On");
}

// Lets a table row carry the class it expects: each instance is a plain function that fits the
// pointer in Screen. It also accepts classes derived from T, and a null display gives false, so a
// screen that could not be made fails the check without a crash.
template <class T>
bool MadeAs(Kzpf::CDspBase* display) {
  return dynamic_cast<T*>(display) != nullptr;
}

// The screens of the test model the shipped layout does not reach: each
// name is made by its own class and shows, a dialog opened by its name as
// a control opens it, a sheet with its pages, a tab in a window as the
// sheet makes it (the General page, which no name makes, made directly).
TEST_F(JobControls, EveryScreenTheShippedLayoutLacksOpensAndShows) {
  // One row of the tables below: the name to make, the test for its class and the picture's file
  // name. A null name is allowed among the tabs and means that the page is made directly.
  struct Screen {
    const char* name;
    bool (*made)(Kzpf::CDspBase*);
    const char* picture;
  };
  const Screen dialogs[] = {
      {"DLG_D025_BookletFinishing", MadeAs<Kzpf::CDlgBookletCreation>, "booklet-finishing.png"},
      {"DLG_D060_TransparencySeparators", MadeAs<Kzpf::CDlgTransparencySeparators>, "transparency-separators-2.png"},
      {"DLG_D010_MixedSizeSettings_Second", MadeAs<Kzpf::CDlgMixedSizeSettings>, "mixed-sizes-second.png"},
      {"DLG_D061_PosterBookletWithTrimmer", MadeAs<Kzpf::CDlgPosterBooklet>, "poster-booklet-trimmer.png"},
      {"DLG_D061_PosterBooklet_Creep", MadeAs<Kzpf::CDlgPosterBooklet>, "poster-booklet-creep.png"},
      {"DLG_D061_PosterBookletWithTrimmer_Creep", MadeAs<Kzpf::CDlgPosterBooklet>,
       "poster-booklet-trimmer-creep.png"},
      {"DLG_D066_AdvancedTraySelection", MadeAs<Kzpf::CDlgAdvancedTraySelection>, "advanced-tray-selection.png"},
      {"DLG_D093_PublicMailBox", MadeAs<Kzpf::CDlgPublicMailbox>, "public-mailbox.png"},
  };
  ASSERT_EQ(data().SetValue(std::string("SecurePrintUserID"), std::u16string(u"mia")), S_OK);
  Kzpf::CDspCreator creator;
  for (const Screen& screen : dialogs) {
    SCOPED_TRACE(screen.name);
    // This object is only asked for its class. The dialog shown to the user below is opened
    // separately by its name, the way a control does it.
    std::unique_ptr<Kzpf::CDspDlg> made = creator.CreateDlg(session(), data(), true, screen.name);
    EXPECT_TRUE(screen.made(made.get()));
    qvplat::ScriptedMessageBoxes boxes;
    bool shown = false;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          shown = IsWindowVisible(dialog);
          // A model text with placeholders is a template: shown as a label
          // it would show them.
          for (HWND item = GetWindow(dialog, GW_CHILD); item != nullptr; item = GetWindow(item, GW_HWNDNEXT)) {
            const std::u16string text = ui::TextOf(item);
            EXPECT_TRUE(text.find(u"%1") == std::u16string::npos && text.find(u"%s") == std::u16string::npos)
                << qvplat::ToUtf8(text);
          }
          if (std::string(screen.name) == "DLG_D093_PublicMailBox") {
            EXPECT_EQ(ui::TextOf(Item(dialog, "EDT_D093_SecurePrintUserID")), u"mia");
            EXPECT_EQ(ui::TextOf(dialog), u"Public Mailbox");
          }
          qvtest::Screenshot(dialog, screen.picture);
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open(screen.name); });
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(boxes.Shown().empty()) << "opening it told the user something";
  }

  // The tray and output tab's folding button opens the folding dialog, the
  // one with the trimmer's settings while the booklet is trimmed.
  const struct {
    const char* trim;
    const char* name;
    const char* picture;
  } foldings[] = {{"Off", "DLG_D014_Folding", "folding.png"},
                  {"On", "DLG_D014_FoldingWithTrimmer", "folding-with-trimmer.png"}};
  for (const auto& f : foldings) {
    SCOPED_TRACE(f.name);
    // Set before the tab is opened, as the button decides by this setting which of the two dialogs
    // to open. It is put back to Off after the loop for the screens that follow.
    Set("BookletTrim", f.trim);
    std::string opened;
    bool folding = false;
    OpenFromTab("TAB_T016_TrayOutput", "BTN_T016_Folding", [&](HWND dialog) {
      // The dialog keeps its display object in the DWLP_USER slot. The slot holds a bare number,
      // so it has to be cast to the pointer type used here, and it may be null: the name is then
      // taken as empty and the class test gives false.
      auto* display = reinterpret_cast<Kzpf::CDspBasic*>(GetWindowLongPtrW(dialog, DWLP_USER));
      folding = MadeAs<Kzpf::CDlgFolding>(display);
      opened = display != nullptr ? display->GetName() : "";
      qvtest::Screenshot(dialog, f.picture);
      ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(opened, f.name);
    EXPECT_TRUE(folding);
  }
  Set("BookletTrim", "Off");

  // The edge-erase and body-finishing pages, on their sheet.
  std::unique_ptr<Kzpf::CDspDlg> sheet = creator.CreateDlg(session(), data(), true, "DLG_C011_FinishingPages");
  // A sheet comes from the same creator as the dialogs and is returned as a dialog; the cast gives
  // access to its pages while `sheet` remains the owner.
  auto* pages = dynamic_cast<Kzpf::CDspPropSheet*>(sheet.get());
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->Pages().size(), 2u);
  EXPECT_TRUE(MadeAs<Kzpf::CPropPageEdgeErase>(pages->Pages()[0].get()));
  EXPECT_TRUE(MadeAs<Kzpf::CDlgBodyFinishingSettings>(pages->Pages()[1].get()));
  int shownPages = 0;
  WithUser(
      [&](HWND window) {
        for (int page = 0; page < 2; ++page) {
          // Each page is brought to the front by its index and the messages are run before the
          // sheet is asked for its current page. Counting the visible ones shows that both really
          // opened, and not the first one twice unseen.
          SendMessageW(window, PSM_SETCURSEL, page, 0);
          ui::Pump();
          if (IsWindowVisible(reinterpret_cast<HWND>(SendMessageW(window, PSM_GETCURRENTPAGEHWND, 0, 0)))) ++shownPages;
          qvtest::Screenshot(window, page == 0 ? "edge-erase-page.png" : "body-finishing-page.png");
        }
        ui::Click(ui::FindById(window, IDCANCEL));
      },
      [&] { return Open("DLG_C011_FinishingPages"); });
  EXPECT_EQ(shownPages, 2);

  // The last row has no name: TAB_T019_General gives a CTabPaperOutput when made by name, so the
  // General page class is built directly with the same layout name and must show in that layout as
  // well.
  const Screen tabs[] = {
      {"TAB_T019_General", MadeAs<Kzpf::CTabPaperOutput>, "general-tab.png"},
      {"TAB_T013_Basic_Marlo", MadeAs<Kzpf::CTabBasic>, "basic-marlo-tab.png"},
      {"TAB_T016_TrayOutput", MadeAs<Kzpf::CTabWithToolTips>, "tray-output-tab.png"},
      {"TAB_T016_TrayOutput_Marlo", MadeAs<Kzpf::CTabWithToolTips>, "tray-output-marlo-tab.png"},
      {nullptr, MadeAs<Kzpf::CTabGeneral>, "general-page-made-directly.png"},
  };
  for (const Screen& screen : tabs) {
    const char* name = screen.name != nullptr ? screen.name : "TAB_T019_General";
    SCOPED_TRACE(screen.picture);
    // Both branches have to give one type: the pointer to the General page converts to a pointer
    // to its base tab.
    std::unique_ptr<Kzpf::CDspTab> tab = screen.name != nullptr
                                             ? creator.CreateTab(session(), data(), true, name)
                                             : std::make_unique<Kzpf::CTabGeneral>(&session(), &data(), name, true);
    ASSERT_TRUE(screen.made(tab.get()));
    std::u16string library;
    DWORD id = 0;
    // The layout names the module and the number of the tab's dialog template; both are needed to
    // make its window without a property sheet.
    ASSERT_TRUE(data().GetLayoutResource(name, "Resource", library, id));
    const HMODULE module = data().LoadModule(library, id, RT_DIALOG, 0);
    ASSERT_NE(module, nullptr);
    const HWND frame = qvtest::MakeWindow(u"ModelTabFrame", tab->GetTitle().c_str());
    SetWindowPos(frame, nullptr, 0, 0, 440, 420, SWP_NOMOVE | SWP_NOZORDER);
    // A property sheet hands its page procedure a PROPSHEETPAGE when the page is created, with the
    // page's own data in lParam. There is no sheet here, so the structure is filled in by hand
    // with the tab object, and it must stay valid while the window is created.
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(tab.get());
    const HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(id), frame, Kzpf::DspPageProc,
                                           reinterpret_cast<LPARAM>(&page));
    ASSERT_NE(window, nullptr);
    ShowWindow(frame, SW_SHOW);
    ShowWindow(window, SW_SHOW);
    // The sheet would send this notification when the page comes to the front. It is sent by hand
    // after the windows are shown, so that the page goes through the same activation as in a real
    // sheet.
    NMHDR activate{};
    activate.hwndFrom = frame;
    activate.code = PSN_SETACTIVE;
    SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
    ui::Pump();
    EXPECT_TRUE(IsWindowVisible(window));
    qvtest::Screenshot(frame, screen.picture);
    // The page goes before its frame, and both before the tab object, which is released at the end
    // of each pass and is still in use by the window until then.
    DestroyWindow(window);
    DestroyWindow(frame);
  }
}

}  // namespace
