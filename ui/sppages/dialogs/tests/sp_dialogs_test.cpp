// The add-covers, add-inserts and add-exceptions dialogs of the test model,
// worked by a scripted user in real windows: what OK stores in the record
// the job-ticket writer reads, the page-list refusals, the OK button that
// waits for a needed page list, editing several entries at once with the
// no-change choice, the covers on one paper; a PNG of each dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "CstHandler.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "Menu.h"
#include "SPControls.h"
#include "SPDialogClasses.h"
#include "SPDialogs.h"
#include "SPListViewDisplayInfo.h"
#include "SPSummaryRecord.h"
#include "JclMaker.h"
#include "JobAttributeTable.h"
#include "BitmapControls.h"
#include "DspBase.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "test_window.h"
#include "xmllint.h"

namespace ui = qvtest::ui;

namespace {

using namespace Kzpf;

const kzfwtest::InstalledTemplate& SpecialPagesTemplate() {
  static const kzfwtest::InstalledTemplate made(
      {}, {std::filesystem::path(KZSPTEST_MODEL_DIR) / "P7410_SPDialogs.dxdt"},
      {qvplat::ModuleOutputDir() / "kzspdlgl.so"});
  return made;
}

class SPDialogs : public kzjobtest::JobOptionsSession {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return SpecialPagesTemplate(); }
  void SetUp() override {
    JobOptionsSession::SetUp();
    if (HasFatalFailure()) return;
    RegisterSpecialPagesClasses();
    list().Reset();
    list().LoadFromSettings(&data());
  }
  void TearDown() override {
    StopWaitingForMenu();
    ReleaseSPDisplayInfo(&data());
    JobOptionsSession::TearDown();
  }

  CSP_ListViewDisplayInfo& list() { return SpecialPagesListOf(data()); }

  // The stored record's items, the end item left out.
  std::vector<SpecialPageItem> StoredItems() {
    std::vector<BYTE> record(kSpecialPagesRecordSize);
    DWORD size = static_cast<DWORD>(record.size());
    EXPECT_EQ(data().GetValue(std::string("SpecialPagesSummary"), record.data(), &size), S_OK);
    std::string why;
    std::vector<SpecialPageItem> items = ParseSpecialPagesRecord(record.data(), size, &why);
    EXPECT_FALSE(items.empty()) << why;
    if (!items.empty()) items.pop_back();
    return items;
  }

  // Adds exceptions of one paper colour straight through the list, as an
  // earlier OK did.
  void AddException(const char* pages, const char* colour, const char* duplex) {
    Set("SPPaperColor", colour);
    Set("ExceptionDuplex", duplex);
    ASSERT_EQ(data().SetValue(std::string("ExceptionPages"), qvplat::FromUtf8(pages)), S_OK);
    ASSERT_EQ(list().AddExceptions(&data()), kSPDone) << pages;
  }
  void SelectAll(int kind) {
    for (auto& entry : list().MutableEntries()) entry->SetState(entry->GetKind() == kind ? kSPSelected : 0);
  }
  // Runs `user` on the next dialog that shows over `outer`.
  static void OnNextDialog(HWND outer, std::function<void(HWND)> user) {
    nestedOuter_ = outer;
    nestedUser_ = std::move(user);
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      const HWND active = GetActiveWindow();
      if (active == nullptr || active == nestedOuter_ || !IsWindowVisible(active)) return;
      KillTimer(nullptr, id);
      ui::Pump();
      auto user = std::move(nestedUser_);
      user(active);
    });
  }
  static inline HWND nestedOuter_ = nullptr;
  static inline std::function<void(HWND)> nestedUser_;

  // The Select Paper menu `menu` as it is built when opened, and one of its
  // entries by name.
  std::unique_ptr<CMenuEntry> PaperMenu(const char* menu) {
    CCtrCreator creator(session(), data());
    std::unique_ptr<CMenuEntry> made = creator.CreateMenuEntry(nullptr, kLayoutMenu, menu, 100);
    EXPECT_NE(made, nullptr) << creator.GetRefusal();
    return made;
  }
  static CMenuEntry* Entry(CMenuEntry* root, const std::string& name) {
    if (root == nullptr || root->GetName() == name) return root;
    if (auto* menu = dynamic_cast<CMenu*>(root)) {
      for (const auto& child : menu->GetChildren())
        if (CMenuEntry* found = Entry(child.get(), name)) return found;
    }
    return nullptr;
  }

  // The control of a layout entry in a shown dialog.
  static CCtrlBase* Control(HWND dialog, const std::string& name) {
    auto* display = reinterpret_cast<CDspBasic*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (display == nullptr) return nullptr;
    for (const auto& control : display->Controls())
      if (control->GetName() == name) return control.get();
    return nullptr;
  }

  // The pop-up menu shown next on this thread: where it showed, its
  // picture, and the keys typed into it.
  struct MenuUser {
    std::vector<UINT> keys;
    const char* picture = nullptr;
    bool shown = false;
    RECT at{};
  };
  // A user still waiting from an earlier call (a menu that never showed)
  // waits no longer: only the newest sees the next menu.
  static void OnNextMenu(MenuUser* user) {
    StopWaitingForMenu();
    menuUser_ = user;
    menuTimer_ = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      const HWND popup = FindWindowW(u"#32768", nullptr);
      if (popup == nullptr || !IsWindowVisible(popup)) return;
      KillTimer(nullptr, id);
      menuTimer_ = 0;
      MenuUser* user = menuUser_;
      user->shown = true;
      GetWindowRect(popup, &user->at);
      if (user->picture != nullptr) qvtest::Screenshot(popup, user->picture);
      for (UINT key : user->keys) PostMessageW(popup, WM_KEYDOWN, key, 0);
    });
  }
  static void StopWaitingForMenu() {
    if (menuTimer_ != 0) KillTimer(nullptr, menuTimer_);
    menuTimer_ = 0;
    menuUser_ = nullptr;
  }
  static inline MenuUser* menuUser_ = nullptr;
  static inline UINT_PTR menuTimer_ = 0;

  void Pick(HWND dialog, const char* entry, const char16_t* text) {
    ASSERT_TRUE(ui::PickItem(Item(dialog, entry), std::u16string(text))) << entry;
    ui::Pump();
  }
};

TEST_F(SPDialogs, TheFactoryMakesTheSpecialPagesClassesByName) {
  CCtrCreator creator(session(), data());
  for (const char* name :
       {"CMB_D035_CoverOptions", "EDT_D035_CoverPaperSummary", "BTN_D035_Defaults", "CMB_D036_InsertOptions",
        "EDT_D036_InsertPages", "BTN_D036_OK", "CMB_D037_ExceptionDuplex", "BTN_D037_ExceptionSelectPaper",
        "CMB_D039_SPPaperSize2nd"}) {
    EXPECT_NE(creator.CreateControl(name, nullptr, "DLG_D036_AddInserts", nullptr), nullptr)
        << name << ": " << creator.GetRefusal();
  }
  CDspCreator displays;
  for (const char* name : {"DLG_D035_AddCovers", "DLG_D036_AddInserts", "DLG_D037_AddExceptions"})
    EXPECT_NE(displays.CreateDlg(session(), data(), true, name), nullptr) << name;
}

// Inserts typed as a page list reach the list and the stored record, in
// page order, on the paper chosen in the paper dialog.
TEST_F(SPDialogs, InsertsAddedThroughTheDialogReachTheStoredRecord) {
  list().SetOpenDialogKind(kSPOpAddInserts);
  std::string openWhileShown;
  std::u16string summary;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        openWhileShown = Value("IsOpenAddInsertsDialog");
        TypeInto(Item(dialog, "EDT_D036_InsertPages"), u"7, 3");
        // The paper comes from its own dialog, opened by the button.
        OnNextDialog(dialog, [](HWND paper) {
          ui::PickItem(GetDlgItem(paper, 2253), u"Blue");
          ui::Pump();
          ui::Click(GetDlgItem(paper, IDOK));
        });
        ui::Click(Item(dialog, "BTN_D036_AdvancedPaper"));
        ui::Pump();
        summary = ui::TextOf(Item(dialog, "EDT_D036_InsertPaperSummary"));
        qvtest::Screenshot(dialog, "sp-add-inserts.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D036_AddInserts"); });
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(openWhileShown, "True");
  EXPECT_EQ(Value("IsOpenAddInsertsDialog"), "False");
  EXPECT_NE(summary.find(u"Paper Color: Blue"), std::u16string::npos) << qvplat::ToUtf8(summary);
  const std::vector<SpecialPageItem> items = StoredItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, kSpecialPageInsert);
  EXPECT_EQ(items[0].firstPage, 3);
  EXPECT_EQ(items[1].firstPage, 7);
  EXPECT_EQ(items[0].paperColor, 2) << "Blue's stored number";
}

// A page list the dialog cannot take is told by its own message, never
// reaches the setting, and keeps the dialog open; one the list refuses
// (every page from 8 on) is told by the list's message. OK comes as the
// default button sends it while the box has the focus, so OK checks it.
TEST_F(SPDialogs, APageListThatCannotBeTakenIsToldAndKeepsTheDialogOpen) {
  struct Case {
    const char16_t* typed;
    const char16_t* caption;  // empty: taken
  } cases[] = {
      {u"2, 4-6", u""},          {u"3a", u"Page List"},   {u", ,", u"Page List"},
      {u"0", u"Page List"},      {u"10000", u"Page List"}, {u"7-3", u"Page Range"},
      {u"-3 8-", u"Page Range"}, {u"-3, 8-", u"Too Many Special Pages"},
  };
  for (const Case& c : cases) {
    list().Reset();
    list().SetOpenDialogKind(kSPOpAddInserts);
    Set("InsertOptions", "After");
    ASSERT_EQ(data().SetValue(std::string("InsertPages"), std::u16string()), S_OK);
    qvplat::ScriptedMessageBoxes boxes;
    bool stayedOpen = false;
    std::string flagWhileOpen;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          TypeInto(Item(dialog, "EDT_D036_InsertPages"), c.typed);
          SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          ui::Pump();
          if (IsWindow(dialog) && IsWindowVisible(dialog)) {
            stayedOpen = true;
            flagWhileOpen = Value("IsOpenAddInsertsDialog");
            ui::Click(GetDlgItem(dialog, IDCANCEL));
          }
        },
        [&] { return Open("DLG_D036_AddInserts"); });
    const std::string typed = qvplat::ToUtf8(c.typed);
    const bool taken = std::u16string(c.caption).empty();
    EXPECT_EQ(result, taken ? IDOK : IDCANCEL) << typed;
    EXPECT_EQ(stayedOpen, !taken) << typed;
    ASSERT_EQ(boxes.Shown().size(), taken ? 0u : 1u) << typed;
    if (!taken) {
      EXPECT_EQ(boxes.Shown()[0].caption, c.caption) << typed;
      EXPECT_NE(boxes.Shown()[0].text.find(u"Insert after Pages"), std::u16string::npos) << typed;
      EXPECT_TRUE(list().Entries().empty()) << typed;
      // The list's own refusal comes after the dialog wrote its flag off;
      // the dialog is still open, so the flag reads "True" again.
      EXPECT_EQ(flagWhileOpen, "True") << typed;
    }
  }
}

// OK waits for a page list while inserts go after pages; inserts before
// the document empty the list and need none.
TEST_F(SPDialogs, OkWaitsForThePagesThatInsertsAfterPagesNeed) {
  list().SetOpenDialogKind(kSPOpAddInserts);
  Set("InsertOptions", "After");
  bool enabledEmpty = true, enabledTyped = false, enabledBefore = false;
  std::u16string pagesBefore = u"?";
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        const HWND ok = GetDlgItem(dialog, IDOK);
        enabledEmpty = IsWindowEnabled(ok) != FALSE;
        TypeInto(Item(dialog, "EDT_D036_InsertPages"), u"5");
        enabledTyped = IsWindowEnabled(ok) != FALSE;
        Pick(dialog, "CMB_D036_InsertOptions", u"Before the Document");
        ui::Pump();
        pagesBefore = ui::TextOf(Item(dialog, "EDT_D036_InsertPages"));
        enabledBefore = IsWindowEnabled(ok) != FALSE;
        ui::Click(ok);
      },
      [&] { return Open("DLG_D036_AddInserts"); });
  EXPECT_FALSE(enabledEmpty);
  EXPECT_TRUE(enabledTyped);
  EXPECT_TRUE(enabledBefore);
  EXPECT_EQ(pagesBefore, u"");
  EXPECT_EQ(WideValue("InsertPages"), u"");
  ASSERT_EQ(result, IDOK);
  const std::vector<SpecialPageItem> items = StoredItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].firstPage, 0) << "before the document";
}

// Two exceptions edited together: their ranges joined, what they do not
// share shown as no change; choosing a real duplex option ends it.
TEST_F(SPDialogs, EditingTwoExceptionsJoinsTheirPagesAndKeepsWhatTheyDoNotShare) {
  AddException("3-5", "Blue", "DuplexLongEdge");
  AddException("9", "Yellow", "None");
  SelectAll(kSPException);
  list().SetOpenDialogKind(kSPOpEdit);
  std::u16string title, pages, duplexShown, summary;
  bool pagesEnabled = true;
  std::string noChangeAfterPick;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        title = ui::TextOf(dialog);
        pages = ui::TextOf(Item(dialog, "EDT_D037_ExceptionPages"));
        pagesEnabled = IsWindowEnabled(Item(dialog, "EDT_D037_ExceptionPages")) != FALSE;
        duplexShown = ui::TextOf(Item(dialog, "CMB_D037_ExceptionDuplex"));
        summary = ui::TextOf(Item(dialog, "EDT_D037_ExceptionPaperSummary"));
        qvtest::Screenshot(dialog, "sp-edit-exceptions.png");
        Pick(dialog, "CMB_D037_ExceptionDuplex", u"2-Sided, Short Edge");
        noChangeAfterPick = Value("ExceptionDuplexNoChange");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D037_AddExceptions"); });
  EXPECT_EQ(title, u"Edit Exceptions");
  EXPECT_EQ(pages, u"3-5, 9");
  EXPECT_FALSE(pagesEnabled) << "pages are not edited for several entries";
  EXPECT_EQ(duplexShown, u"(No Change)");
  EXPECT_EQ(summary.find(u"Paper Color"), std::u16string::npos) << qvplat::ToUtf8(summary);
  EXPECT_NE(summary.find(u"Paper Size: "), std::u16string::npos) << qvplat::ToUtf8(summary);
  EXPECT_EQ(noChangeAfterPick, "Off");
  ASSERT_EQ(result, IDOK);
  const std::vector<SpecialPageItem> items = StoredItems();
  ASSERT_EQ(items.size(), 2u);
  for (const SpecialPageItem& item : items) EXPECT_EQ(item.duplex, 2) << "short edge for both";
  EXPECT_NE(items[0].paperColor, items[1].paperColor) << "each kept its own colour";
}

// Covers: a back cover alone loads as "BackOnly"; changing one cover to
// both on one paper asks nothing and gives the back cover the front's paper.
TEST_F(SPDialogs, BothCoversOnOnePaperTakeTheFrontCoversPaperWithoutAQuestion) {
  Set("CoverOptions", "BackOnly");
  Set("SPPaperColor2nd", "Yellow");
  ASSERT_EQ(list().UpdateCovers(&data()), 0);
  list().SetOpenDialogKind(kSPOpAddCovers);
  std::string loaded;
  qvplat::ScriptedMessageBoxes boxes;
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        loaded = Value("CoverOptions");
        Pick(dialog, "CMB_D035_CoverOptions", u"Front Cover");
        Set("SPPaperColor", "Blue");
        Set("SPPaperType", "Thick1");
        Pick(dialog, "CMB_D035_CoverOptions", u"Front and Back Covers (Same Paper)");
        qvtest::Screenshot(dialog, "sp-add-covers.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] { return Open("DLG_D035_AddCovers"); });
  EXPECT_EQ(loaded, "BackOnly");
  EXPECT_TRUE(boxes.Shown().empty());
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(Value("SPPaperColor2nd"), "Blue");
  EXPECT_EQ(Value("SPPaperType2nd"), "Thick1");
  const std::vector<SpecialPageItem> items = StoredItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, kSpecialPageFrontCover);
  EXPECT_EQ(items[1].kind, kSpecialPageBackCover);
  EXPECT_EQ(items[1].paperColor, 2);
}

// Cancel leaves the list and its record alone and the dialog's flag off.
TEST_F(SPDialogs, CancelLeavesTheListAsItWas) {
  list().SetOpenDialogKind(kSPOpAddExceptions);
  const INT_PTR result = WithUser(
      [&](HWND dialog) {
        TypeInto(Item(dialog, "EDT_D037_ExceptionPages"), u"4");
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D037_AddExceptions"); });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(Value("IsOpenAddExceptionsDialog"), "False");
  EXPECT_TRUE(list().Entries().empty());
  EXPECT_TRUE(StoredItems().empty());
}

}  // namespace

namespace {

// A custom special-page size in landscape is told and stood upright; with
// both covers on one paper the other cover takes the same size.
TEST_F(SPDialogs, ACustomSizeInLandscapeIsToldAndStoodUpright) {
  struct Case {
    const char* dialog;
    int width, length;
    const char* covers;
    bool told;
    int front[2], back[2];  // width and length after OK
  } cases[] = {
      // Whole inches: the boxes show the unit of "Units", which may be inches.
      {"DLG_D040_SPSpecifyPaperSize", 2794, 2540, "None", true, {2540, 2794}, {0, 0}},
      {"DLG_D040_SPSpecifyPaperSize", 2540, 2794, "Both", false, {2540, 2794}, {2540, 2794}},
      {"DLG_D040_SPSpecifyPaperSize2nd", 2794, 2540, "Both", true, {2540, 2794}, {2540, 2794}},
  };
  for (const Case& c : cases) {
    const std::string suffix = std::string(c.dialog).ends_with("2nd") ? "2nd" : "";
    for (const char* side : {"", "2nd"}) {
      ASSERT_EQ(data().SetValue(std::string("SPCustomPageWidth") + side, 0), S_OK);
      ASSERT_EQ(data().SetValue(std::string("SPCustomPageLength") + side, 0), S_OK);
    }
    ASSERT_EQ(data().SetValue("SPCustomPageWidth" + suffix, c.width), S_OK);
    ASSERT_EQ(data().SetValue("SPCustomPageLength" + suffix, c.length), S_OK);
    Set("CoverOptions", c.covers);
    qvplat::ScriptedMessageBoxes boxes;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          if (c.told) qvtest::Screenshot(dialog, "sp-custom-size.png");
          SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        },
        [&] { return Open(c.dialog); });
    SCOPED_TRACE(std::string(c.dialog) + " " + c.covers);
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(boxes.Shown().size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(boxes.Shown()[0].caption, u"Paper Size");
    }
    auto number = [&](const std::string& feature) {
      int value = -1;
      data().GetValue(feature, value);
      return value;
    };
    EXPECT_EQ(number("SPCustomPageWidth"), c.front[0]);
    EXPECT_EQ(number("SPCustomPageLength"), c.front[1]);
    EXPECT_EQ(number("SPCustomPageWidth2nd"), c.back[0]);
    EXPECT_EQ(number("SPCustomPageLength2nd"), c.back[1]);
  }
}

// The job's own custom size: a landscape one is told and stood upright, and
// OK makes the custom size the job's paper size.
TEST_F(SPDialogs, TheJobsCustomSizeStandsUprightAndBecomesThePaperSize) {
  // Whole inches (the boxes may show inches), within both limits.
  const struct Case {
    int width, length;
    bool told;
    int after[2];
  } cases[] = {{2032, 1524, true, {1524, 2032}}, {1524, 2032, false, {1524, 2032}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.length);
    Set("PaperSize", "A4");
    ASSERT_EQ(data().SetValue(std::string("CustomPageWidth"), c.width), S_OK);
    ASSERT_EQ(data().SetValue(std::string("CustomPageLength"), c.length), S_OK);
    qvplat::ScriptedMessageBoxes boxes;
    const INT_PTR result = WithUser(
        [&](HWND dialog) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); },
        [&] { return Open("DLG_D034_SpecifyPaperSize"); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(boxes.Shown().size(), c.told ? 1u : 0u);
    int width = -1, length = -1;
    data().GetValue(std::string("CustomPageWidth"), width);
    data().GetValue(std::string("CustomPageLength"), length);
    EXPECT_EQ(width, c.after[0]);
    EXPECT_EQ(length, c.after[1]);
    EXPECT_EQ(Value("PaperSize"), "SpecifySize");
  }
}

// The paper menus: no "no change" for one entry; for two, the no-change
// entry and a first "no change" option behind which a separator takes a
// command id, so the n-th size item still selects the n-th size; the
// no-change entry leaves every attribute unchanged.
TEST_F(SPDialogs, ThePaperMenusOfferNoChangeOnlyForSeveralEntries) {
  {
    const std::unique_ptr<CMenuEntry> menu = PaperMenu("MN_ExceptionSelectPaper");
    CMenuEntry* sizes = Entry(menu.get(), "MI_ExceptionPaperSize");
    ASSERT_NE(sizes, nullptr);
    for (const MENUITEMINFOW& item : sizes->Items()) EXPECT_NE(item.fType, static_cast<UINT>(MFT_SEPARATOR));
    EXPECT_NE(sizes->GetDspInfo()->GetOptionName(0), "NoChange");
    ASSERT_NE(Entry(menu.get(), "MI_SPNoChange"), nullptr);
    EXPECT_FALSE(Entry(menu.get(), "MI_SPNoChange")->HasItems());
  }
  AddException("3-5", "Blue", "DuplexLongEdge");
  AddException("9", "Yellow", "None");
  SelectAll(kSPException);
  list().SetOpenDialogKind(kSPOpEdit);
  Set("SPPaperSizeNoChange", "On");
  const std::unique_ptr<CMenuEntry> menu = PaperMenu("MN_ExceptionSelectPaper");
  CMenuEntry* sizes = Entry(menu.get(), "MI_ExceptionPaperSize");
  ASSERT_NE(sizes, nullptr);
  ASSERT_GE(sizes->Items().size(), 4u);
  EXPECT_EQ(sizes->GetDspInfo()->GetOptionName(0), "NoChange");
  EXPECT_EQ(sizes->Items()[1].fType, static_cast<UINT>(MFT_SEPARATOR));
  const std::string second = sizes->GetDspInfo()->GetOptionName(2);
  ASSERT_TRUE(sizes->OnMenuCommand(static_cast<WORD>(sizes->GetFirstCommandID() + 3)));
  EXPECT_EQ(Value("SPPaperSize"), second);
  EXPECT_EQ(Value("SPPaperSizeNoChange"), "Off");
  CMenuEntry* noChange = Entry(menu.get(), "MI_SPNoChange");
  ASSERT_NE(noChange, nullptr);
  ASSERT_TRUE(noChange->HasItems());
  EXPECT_EQ(noChange->Items()[0].fState & MFS_CHECKED, 0u);
  ASSERT_TRUE(noChange->OnMenuCommand(noChange->GetFirstCommandID()));
  for (const char* feature : {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"})
    EXPECT_EQ(Value(feature), "On") << feature;
}

// The inserter entry switches the inserter on, and only on; choosing a
// paper switches it off. With both covers on one paper, a paper chosen for
// the back cover is the front cover's too.
TEST_F(SPDialogs, TheInserterEntryAndTheCoversOnOnePaper) {
  const std::unique_ptr<CMenuEntry> menu = PaperMenu("MN_CoverSelectPaper");
  CMenuEntry* inserter = Entry(menu.get(), "MI_SPTray8Inserter");
  CMenuEntry* colours = Entry(menu.get(), "MI_CoverPaperColor");
  ASSERT_NE(inserter, nullptr);
  ASSERT_NE(colours, nullptr);
  Set("SPTray8Inserter", "Off");
  ASSERT_TRUE(inserter->OnMenuCommand(inserter->GetFirstCommandID()));
  EXPECT_EQ(Value("SPTray8Inserter"), "On");
  ASSERT_TRUE(inserter->OnMenuCommand(inserter->GetFirstCommandID()));
  EXPECT_EQ(Value("SPTray8Inserter"), "On") << "choosing it again changes nothing";
  ASSERT_TRUE(colours->OnMenuCommand(static_cast<WORD>(colours->GetFirstCommandID() + 1)));
  EXPECT_EQ(Value("SPTray8Inserter"), "Off");
  EXPECT_FALSE(inserter->OnMenuCommand(static_cast<WORD>(inserter->GetEndCommandId())));

  Set("CoverOptions", "Both");
  const std::unique_ptr<CMenuEntry> back = PaperMenu("MN_BackCoverSelectPaper");
  CMenuEntry* backSizes = Entry(back.get(), "MI_BackCoverPaperSize");
  ASSERT_NE(backSizes, nullptr);
  const std::string chosen = backSizes->GetDspInfo()->GetOptionName(1);
  ASSERT_TRUE(backSizes->OnMenuCommand(static_cast<WORD>(backSizes->GetFirstCommandID() + 1)));
  EXPECT_EQ(Value("SPPaperSize2nd"), chosen);
  EXPECT_EQ(Value("SPPaperSize"), chosen);
}

// The Select Paper button opens its special page's menu at the paper
// summary; a colour chosen there is the exception's paper. While the button
// is disabled the summary opens no menu when it takes the focus.
TEST_F(SPDialogs, TheSelectPaperButtonOpensThePaperMenuAtTheSummary) {
  list().SetOpenDialogKind(kSPOpAddExceptions);
  MenuUser menu;
  // Size, colour; into the colours: White, Blue; take it.
  menu.keys = {VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN};
  menu.picture = "sp-select-paper-menu.png";
  RECT summaryRect{};
  std::u16string summary;
  MenuUser disabled;
  disabled.keys = {VK_ESCAPE};
  WithUser(
      [&](HWND dialog) {
        const HWND button = Item(dialog, "BTN_D037_ExceptionSelectPaper");
        const HWND box = Item(dialog, "EDT_D037_ExceptionPaperSummary");
        ASSERT_NE(button, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_NE(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0), 0) << "the summary button's icon";
        GetWindowRect(box, &summaryRect);
        OnNextMenu(&menu);
        ui::Click(button);
        ui::Pump();
        summary = ui::TextOf(box);
        qvtest::Screenshot(dialog, "sp-add-exceptions.png");
        EnableWindow(button, FALSE);
        OnNextMenu(&disabled);
        SetFocus(box);
        ui::Pump();
        KillTimer(nullptr, 0);
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D037_AddExceptions"); });
  ASSERT_TRUE(menu.shown) << "the button opened a menu";
  EXPECT_EQ(menu.at.left, summaryRect.left) << "at the summary, not the button";
  EXPECT_EQ(menu.at.top, summaryRect.bottom);
  EXPECT_NE(summary.find(u"Paper Color: Blue"), std::u16string::npos) << qvplat::ToUtf8(summary);
  EXPECT_FALSE(disabled.shown) << "no menu while the button is disabled";
}

// The duplex picture of the exception: the current option's, stepped by a
// click; while two exceptions are edited and each keeps its own setting,
// the no-change picture from the same library.
TEST_F(SPDialogs, TheDuplexPictureShowsTheOptionOrNoChange) {
  struct Seen {
    int32_t id = -1;
    SIZE size{};
  };
  auto picture = [](HWND dialog) {
    Seen seen;
    auto* bitmap = dynamic_cast<CSelectOptionBitmap_NoChange*>(Control(dialog, "BMP_D037_ExceptionDuplex"));
    if (bitmap == nullptr) return seen;
    RedrawWindow(bitmap->GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ui::Pump();
    seen.id = bitmap->GetBitmapID();
    seen.size = bitmap->LastPictureSize();
    return seen;
  };
  list().SetOpenDialogKind(kSPOpAddExceptions);
  Seen first, clicked;
  std::string afterClick;
  WithUser(
      [&](HWND dialog) {
        first = picture(dialog);
        const HWND window = Item(dialog, "BMP_D037_ExceptionDuplex");
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        ui::Pump();
        afterClick = Value("ExceptionDuplex");
        clicked = picture(dialog);
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D037_AddExceptions"); });
  EXPECT_EQ(first.id, 2296) << "1-sided";
  EXPECT_EQ(first.size.cx, 48) << "drawn from the layout library";
  EXPECT_EQ(afterClick, "DuplexLongEdge");
  EXPECT_EQ(clicked.id, 2297);

  AddException("3-5", "Blue", "DuplexLongEdge");
  AddException("9", "Yellow", "None");
  SelectAll(kSPException);
  list().SetOpenDialogKind(kSPOpEdit);
  Set("ExceptionDuplexNoChange", "On");
  Seen several;
  WithUser(
      [&](HWND dialog) {
        several = picture(dialog);
        qvtest::Screenshot(dialog, "sp-edit-exceptions-duplex.png");
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Open("DLG_D037_AddExceptions"); });
  EXPECT_EQ(several.id, kSPNoChangePicture);
  EXPECT_EQ(several.size.cx, 48) << "the no-change picture loads";
}

// A paper from the trays: never the current paper while an attribute is
// left unchanged; choosing it ends every no-change choice and the
// inserter's use, and with both covers on one paper both covers take it.
TEST_F(SPDialogs, ATrayPaperEndsNoChangeAndWithBothCoversGoesToBoth) {
  const TrayPaperEntry paper{"Letter", "Blue", "Thick1", u"Letter, Blue, Thick 1"};
  const struct Case {
    const char* entry;
    const char* covers;
    bool front, back;  // which cover takes the paper
  } cases[] = {{"MI_SPPaperInDevice", "FrontOnly", true, false},
               {"MI_SPPaperInDevice2nd", "BothDifferent", false, true},
               {"MI_SPPaperInDevice2nd", "Both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.covers);
    for (const char* side : {"", "2nd"}) {
      Set((std::string("SPPaperSize") + side).c_str(), "A4");
      Set((std::string("SPPaperColor") + side).c_str(), "White");
      Set((std::string("SPPaperType") + side).c_str(), "Plain");
      Set((std::string("SPTray8Inserter") + side).c_str(), "On");
    }
    Set("CoverOptions", c.covers);
    Set("SPPaperSizeNoChange", "On");
    const std::unique_ptr<CMenuEntry> menu = PaperMenu(c.entry == std::string("MI_SPPaperInDevice")
                                                           ? "MN_CoverSelectPaper"
                                                           : "MN_BackCoverSelectPaper");
    auto* trays = dynamic_cast<CMenuItems_SPPaperInDevice*>(Entry(menu.get(), c.entry));
    ASSERT_NE(trays, nullptr);
    EXPECT_FALSE(trays->IsCurrentPaper(paper)) << "an attribute left unchanged";
    ASSERT_TRUE(trays->ApplyPaper(paper));
    for (const char* noChange : {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"})
      EXPECT_EQ(Value(noChange), "Off") << noChange;
    EXPECT_EQ(Value("SPPaperSize"), c.front ? "Letter" : "A4");
    EXPECT_EQ(Value("SPPaperColor"), c.front ? "Blue" : "White");
    EXPECT_EQ(Value("SPPaperType2nd"), c.back ? "Thick1" : "Plain");
    EXPECT_EQ(Value("SPPaperSize2nd"), c.back ? "Letter" : "A4");
    EXPECT_EQ(Value(c.front ? "SPTray8Inserter" : "SPTray8Inserter2nd"), "Off");
    EXPECT_TRUE(trays->IsCurrentPaper(paper));
  }
}

// The paper summaries: nothing but the no-change text while every
// attribute is left unchanged; only the inserter while it feeds a cover; the
// inserter ignored for an exception; the job's own paper for reference.
TEST_F(SPDialogs, ThePaperSummariesTellWhatThePaperIs) {
  const struct Case {
    const char* dialog;
    const char* box;
    int kind;  // the list's open dialog
    bool allNoChange, inserter;
    const char16_t* text;  // exactly; null: the paper lines
  } cases[] = {
      // Both exceptions edited together, each keeping its own paper.
      {"DLG_D037_AddExceptions", "EDT_D037_ExceptionPaperSummary", kSPOpEdit, true, false, u"(No Change)"},
      {"DLG_D035_AddCovers", "EDT_D035_CoverPaperSummary", kSPOpAddCovers, false, true, u"Inserter Tray"},
      {"DLG_D037_AddExceptions", "EDT_D037_ExceptionPaperSummary", kSPOpAddExceptions, false, true, nullptr},
      {"DLG_D037_AddExceptions", "EDT_D037_JobSettingReferenceSummary", kSPOpAddExceptions, false, false, nullptr},
  };
  // Two exceptions that share no paper attribute.
  Set("SPPaperSize", "A4");
  Set("SPPaperType", "Plain");
  AddException("3-5", "Blue", "DuplexLongEdge");
  Set("SPPaperSize", "Letter");
  Set("SPPaperType", "Thick1");
  AddException("9", "Yellow", "None");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    SelectAll(c.kind == kSPOpEdit ? kSPException : 0);
    list().SetOpenDialogKind(c.kind);
    for (const char* noChange : {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"})
      Set(noChange, c.allNoChange ? "On" : "Off");
    Set("SPTray8Inserter", c.inserter ? "On" : "Off");
    std::u16string text;
    WithUser(
        [&](HWND dialog) {
          text = ui::TextOf(Item(dialog, c.box));
          ui::Click(GetDlgItem(dialog, IDCANCEL));
        },
        [&] { return Open(c.dialog); });
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text) << qvplat::ToUtf8(text);
    } else {
      EXPECT_EQ(text.rfind(u"Paper Size: ", 0), 0u) << qvplat::ToUtf8(text);
      EXPECT_EQ(text.find(u"Inserter"), std::u16string::npos) << qvplat::ToUtf8(text);
    }
  }
}

// The special-pages tab: becoming active it reloads the list from the
// stored record (here written by an earlier session), leaving it runs the
// rules over the list.
TEST_F(SPDialogs, TheSpecialPagesTabReloadsTheListAndLeavingItRunsTheRules) {
  ASSERT_EQ(data().SetValue(std::string("InsertPages"), std::u16string(u"5")), S_OK);
  ASSERT_EQ(list().AddInserts(&data()), kSPDone);
  ASSERT_TRUE(list().Save(&data()));
  list().Reset();
  Set("SP_CNST_7031", "False");
  CDspCreator displays;
  std::unique_ptr<CDspTab> tab = displays.CreateTab(session(), data(), true, "TAB_T010_SpecialPages");
  ASSERT_NE(dynamic_cast<CTabSepcialPage*>(tab.get()), nullptr);
  CMsgInfo msg(WM_NOTIFY, 0, 0, nullptr);
  tab->OnSetActive(msg);
  ASSERT_EQ(list().Entries().size(), 1u) << "reloaded from the stored record";
  EXPECT_EQ(list().Entries().front()->GetKind(), kSPInsert);
  EXPECT_EQ(Value("SP_CNST_7031"), "False") << "no rules on the way in";
  EXPECT_EQ(tab->OnKillActive(msg), 0);
  EXPECT_EQ(Value("SP_CNST_7031"), "True") << "the rules ran over the list";
}

// The paper tab's Select Paper button, on the special-pages tab of the test
// model: the factory makes it by its layout name, a click opens the job's
// paper menu at the paper summary, and the size chosen there is the job's
// and the summary's.
TEST_F(SPDialogs, TheJobsSelectPaperButtonOpensThePaperMenuAtTheSummary) {
  CCtrCreator creator(session(), data());
  std::unique_ptr<CCtrlBase> made = creator.CreateControl("BTN_T003_SelectPaper", nullptr, "TAB_T003_PaperOutput", nullptr);
  ASSERT_NE(dynamic_cast<CButton_SelectPaper*>(made.get()), nullptr) << creator.GetRefusal();
  made.reset();

  Set("PaperSize", "A4");
  CDspCreator displays;
  std::unique_ptr<CDspTab> tab = displays.CreateTab(session(), data(), true, "TAB_T010_SpecialPages");
  ASSERT_NE(tab, nullptr);
  const HMODULE module = data().LoadModule(u"kzspdlgl.dll", tab->GetResourceID(), RT_DIALOG, 0);
  ASSERT_NE(module, nullptr);
  const HWND frame = qvtest::MakeWindow(u"SelectPaperFrame", u"Special Pages");
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.lParam = reinterpret_cast<LPARAM>(tab.get());
  const HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(tab->GetResourceID()), frame, DspPageProc,
                                         reinterpret_cast<LPARAM>(&page));
  ASSERT_NE(window, nullptr);
  RECT pageRect{};
  GetWindowRect(window, &pageRect);
  MoveWindow(frame, 0, 0, pageRect.right - pageRect.left + 40, pageRect.bottom - pageRect.top + 60, TRUE);
  ShowWindow(frame, SW_SHOW);
  ShowWindow(window, SW_SHOW);
  // The sheet makes the page active, which sets its controls up.
  NMHDR active{frame, 0, static_cast<UINT>(PSN_SETACTIVE)};
  SendMessageW(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  ui::Pump();
  const HWND button = Item(window, "BTN_T003_SelectPaper");
  const HWND box = Item(window, "EDT_T003_PaperSummary");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_NE(dynamic_cast<CButton_SelectPaper*>(Control(window, "BTN_T003_SelectPaper")), nullptr);
  EXPECT_NE(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0), 0) << "the summary button's icon";
  RECT summaryRect{};
  GetWindowRect(box, &summaryRect);
  MenuUser menu;
  // The sizes come first: A4, then Letter; take it.
  menu.keys = {VK_DOWN, VK_DOWN, VK_RETURN};
  menu.picture = "sp-job-select-paper-menu.png";
  OnNextMenu(&menu);
  ui::Click(button);
  ui::Pump();
  const std::u16string summary = ui::TextOf(box);
  qvtest::Screenshot(window, "sp-job-select-paper.png");
  DestroyWindow(window);
  DestroyWindow(frame);
  ASSERT_TRUE(menu.shown) << "the button opened a menu";
  EXPECT_EQ(menu.at.left, summaryRect.left) << "at the summary, not the button";
  EXPECT_EQ(menu.at.top, summaryRect.bottom);
  EXPECT_EQ(Value("PaperSize"), "Letter");
  EXPECT_NE(summary.find(u"Letter"), std::u16string::npos) << qvplat::ToUtf8(summary);
}

using sptest::XmllintStatus;

// A cover, inserts and an exception added through their dialogs reach the
// special-pages ticket that the session's settings make for the job's
// start, in page order, as entered.
TEST_F(SPDialogs, WhatTheDialogsAddReachesTheJobsTicket) {
  struct Step {
    int kind;
    const char* dialog;
    std::function<void(HWND)> user;
  } steps[] = {
      {kSPOpAddCovers, "DLG_D035_AddCovers",
       [this](HWND dialog) { Pick(dialog, "CMB_D035_CoverOptions", u"Front Cover"); }},
      {kSPOpAddInserts, "DLG_D036_AddInserts",
       [this](HWND dialog) { TypeInto(Item(dialog, "EDT_D036_InsertPages"), u"7, 3"); }},
      {kSPOpAddExceptions, "DLG_D037_AddExceptions",
       [this](HWND dialog) { TypeInto(Item(dialog, "EDT_D037_ExceptionPages"), u"4-5"); }},
  };
  for (Step& step : steps) {
    SCOPED_TRACE(step.dialog);
    list().SetOpenDialogKind(step.kind);
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          step.user(dialog);
          ui::Click(GetDlgItem(dialog, IDOK));
        },
        [&] { return Open(step.dialog); });
    ASSERT_EQ(result, IDOK);
  }
  ASSERT_EQ(StoredItems().size(), 4u);

  JobAttributeTable table;
  CKTIFMaker ticket(data().GetDeviceModelMgr(), &table);
  ASSERT_TRUE(ticket.IsSpecialPagesOn()) << "the model takes the ticket";
  std::string job;
  ASSERT_TRUE(ticket.MakeJobStart(job));
  EXPECT_EQ(XmllintStatus(job), 0) << job;
  // The front cover left blank, the inserts and the exception pages
  // between them in page order.
  const size_t cover = job.find("<cover-front ");
  const size_t third = job.find(">3</insert-after-page-number>");
  const size_t exception = job.find("<page-overrides ");
  const size_t seventh = job.find(">7</insert-after-page-number>");
  ASSERT_NE(cover, std::string::npos) << job;
  EXPECT_NE(job.find("<cover-type syntax=\"keyword\">none</cover-type>", cover), std::string::npos) << job;
  ASSERT_NE(third, std::string::npos) << job;
  ASSERT_NE(exception, std::string::npos) << job;
  ASSERT_NE(seventh, std::string::npos) << job;
  EXPECT_LT(cover, third);
  EXPECT_LT(third, exception);
  EXPECT_LT(exception, seventh);
  const size_t pages = job.find("<pages ", exception);
  ASSERT_NE(pages, std::string::npos) << job;
  EXPECT_NE(job.find("<lower-bound syntax=\"integer\">4</lower-bound>", pages), std::string::npos) << job;
  EXPECT_NE(job.find("<upper-bound syntax=\"integer\">5</upper-bound>", pages), std::string::npos) << job;
}

}  // namespace
