// The screens the P7410's own layout lacks, on the test model of
// data/treetabs: the tree-view tabs (the items the layout gives, who may use
// them, the tabs in a real sheet of the common property-sheet UI worked by
// a scripted user), the finisher pictures and the select-paper menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "AdvancedTabs.h"
#include "DevmodeHandler.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "FinisherPictures.h"
#include "PaperMenus.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "installed_p7410.h"
#include "ui_session_fixture.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/compstui.h"
#include "win/prsht.h"

namespace ui = qvtest::ui;

namespace {

const kzfwtest::InstalledTemplate& TreeTabsTemplate() {
  // The shipped sheets have both tree-view tabs; the model's tabs (with
  // their finishing and offset-stacking nodes) replace the shipped ones.
  static const kzfwtest::InstalledTemplate made(
      {}, {std::filesystem::path(KZTREETEST_MODEL_DIR) / "P7410_TreeTabs.dxdt"},
      {qvplat::ModuleOutputDir() / "kztreetabl.so"});
  return made;
}

// The font table as the document events keep it, in memory: what the tab
// reads and what it hands back on apply.
class MemoryFontTable : public Kzpf::IFontSubstitutionTable {
 public:
  static inline std::map<std::u16string, std::u16string> table;
  static inline int saves = 0;
  static std::unique_ptr<Kzpf::IFontSubstitutionTable> Make(Kzpf::IDataMgr&, HANDLE) {
    return std::make_unique<MemoryFontTable>();
  }
  HRESULT GetDeviceFontChoices(std::vector<std::u16string>& choices) override {
    choices = {u"Do not substitute", u"Courier", u"Helvetica", u"Times"};
    return S_OK;
  }
  HRESULT GetTrueTypeFonts(std::vector<std::u16string>& fonts) override {
    fonts.insert(fonts.begin(), {u"Arial", u"Courier New", u"Times New Roman"});
    return S_OK;
  }
  HRESULT GetSubstitution(const std::u16string& trueType, std::u16string& device) override {
    const auto it = table.find(trueType);
    device = it != table.end() ? it->second : u"Do not substitute";
    return it != table.end() ? S_OK : S_FALSE;
  }
  HRESULT SetSubstitution(const std::u16string& trueType, const std::u16string& device) override {
    table[trueType] = device;
    return S_OK;
  }
  void SaveTable() override { ++saves; }
  void LoadTable() override {}
  void ResetToDefaults() override { table = {{u"Times New Roman", u"Times"}}; }
};

class TreeTabs : public kzuitest::UiSessionOn<> {
 protected:
  using UiSession = kzuitest::UiSessionOn<>;
  const kzfwtest::InstalledTemplate& Template() const override { return TreeTabsTemplate(); }

  void SetUp() override {
    UiSession::SetUp();
    if (HasFatalFailure()) return;
    MemoryFontTable::table = {{u"Arial", u"Helvetica"}, {u"Courier New", u"Letter Gothic"}};
    MemoryFontTable::saves = 0;
    Kzpf::RegisterFontSubstitutionTable(&MemoryFontTable::Make);
  }
  void TearDown() override {
    Kzpf::RegisterFontSubstitutionTable(nullptr);
    run_.reset();
    UiSession::TearDown();
  }


  // A tab and its session, as a printer sheet makes them.
  struct Run {
    std::unique_ptr<Kzpf::CSystemUIInfo> system;
    std::unique_ptr<Kzpf::CDspSession> session;
    std::unique_ptr<Kzpf::CDspBase> tab;
  };
  Run& Make(const std::string& tab, int kind, bool mayChange = true, HANDLE sheet = nullptr,
            PFNCOMPROPSHEET function = nullptr) {
    run_ = std::make_unique<Run>();
    run_->system = std::make_unique<Kzpf::CSystemUIInfo>(sheet, &param_, function, kind);
    run_->session = std::make_unique<Kzpf::CDspSession>(*run_->system);
    if (!mayChange) run_->session->WithdrawChangePermission();
    Kzpf::CDspCreator creator;
    run_->tab = creator.CreateSheetTab(*run_->session, data(), run_->session->HasChangePermission(), tab);
    return *run_;
  }
  Kzpf::CDspTreeTab* Tree() { return run_ ? dynamic_cast<Kzpf::CDspTreeTab*>(run_->tab.get()) : nullptr; }
  const OPTITEM* Item(const std::u16string& name) {
    for (const OPTITEM& item : Tree()->GetItems())
      if (item.pName != nullptr && name == reinterpret_cast<const char16_t*>(item.pName)) return &item;
    return nullptr;
  }

  // Shows the tab alone in a sheet of the common property-sheet UI and runs
  // `user` on it once it shows.
  LONG Show(const std::string& tab, int kind, std::function<void(HWND sheet, HWND page)> user, bool mayChange = true) {
    tabName_ = tab;
    kind_ = kind;
    mayChange_ = mayChange;
    user_ = std::move(user);
    current_ = this;
    SetTimer(nullptr, 0, 10, &TreeTabs::Tick);
    DWORD result = 0;
    return CommonPropertySheetUIW(nullptr, &TreeTabs::SheetProc, reinterpret_cast<LPARAM>(this), &result);
  }
  static LONG CALLBACK SheetProc(PPROPSHEETUI_INFO info, LPARAM) {
    auto* self = reinterpret_cast<TreeTabs*>(info->lParamInit);
    switch (info->Reason) {
      case PROPSHEETUI_REASON_INIT: {
        Run& run = self->Make(self->tabName_, self->kind_, self->mayChange_, info->hComPropSheet,
                              info->pfnComPropSheet);
        return run.tab != nullptr && run.tab->CreatePage() != 0 ? 1 : -1;
      }
      case PROPSHEETUI_REASON_SET_RESULT: ++self->results_; return 1;
      default: return 1;
    }
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) { ui::RunOnShownSheet(id, current_->user_); }

  // The tree item whose label begins with `text`.
  static HTREEITEM Find(HWND tree, const std::u16string& text, HTREEITEM from = nullptr) {
    for (HTREEITEM at = from ? from : TreeView_GetRoot(tree); at != nullptr; at = TreeView_GetNextSibling(tree, at)) {
      WCHAR label[256] = {};
      TVITEMW item{};
      item.mask = TVIF_TEXT;
      item.hItem = at;
      item.pszText = label;
      item.cchTextMax = 256;
      TreeView_GetItem(tree, &item);
      if (std::u16string(reinterpret_cast<const char16_t*>(label)).rfind(text, 0) == 0) return at;
      if (HTREEITEM child = TreeView_GetChild(tree, at))
        if (HTREEITEM found = Find(tree, text, child)) return found;
    }
    return nullptr;
  }
  static HWND TreeOf(HWND page) { return FindWindowExW(page, nullptr, WC_TREEVIEWW, nullptr); }
  static void Select(HWND tree, const std::u16string& text) {
    HTREEITEM item = Find(tree, text);
    ASSERT_NE(item, nullptr) << "no tree item " << std::string(text.begin(), text.end());
    TreeView_SelectItem(tree, item);
    ui::Pump();
  }
  static std::u16string Selected(HWND tree) {
    WCHAR label[256] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = TreeView_GetSelection(tree);
    item.pszText = label;
    item.cchTextMax = 256;
    TreeView_GetItem(tree, &item);
    return reinterpret_cast<const char16_t*>(label);
  }

  static inline TreeTabs* current_ = nullptr;
  std::unique_ptr<Run> run_;
  std::string tabName_;
  int kind_ = 0;
  bool mayChange_ = true;
  int results_ = 0;
  std::function<void(HWND, HWND)> user_;
};

TEST_F(TreeTabs, TheAdvancedTabShowsTheLayoutsTreeWithTheUnplacedFeaturesAndNothingTheModelLacks) {
  Run& run = Make("TAB_T007_Advanced", Kzpf::kSessionDocumentProperties);
  ASSERT_NE(Tree(), nullptr) << "the creator makes the tree-view tab of the name";
  EXPECT_NE(dynamic_cast<Kzpf::CDspAdvanced*>(run.tab.get()), nullptr);
  EXPECT_EQ(Tree()->TabName(), u"Advanced");
  EXPECT_EQ(Tree()->ItemsTitle(), u"P7410 Advanced Document Settings");
  // Without the common property-sheet function no page is added.
  EXPECT_EQ(run.tab->CreatePage(), 0);

  // A node whose feature the model lacks goes with the node below it.
  EXPECT_EQ(Item(u"Staple Without Finisher"), nullptr);
  int collates = 0;
  for (const OPTITEM& item : Tree()->GetItems())
    collates += item.pName != nullptr && std::u16string(reinterpret_cast<const char16_t*>(item.pName)) == u"Collate";
  EXPECT_EQ(collates, 1);

  const OPTITEM* copies = Item(u"Copies");
  ASSERT_NE(copies, nullptr);
  ASSERT_NE(copies->pOptType, nullptr);
  EXPECT_EQ(copies->pOptType->Type, TVOT_UDARROW);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(copies->pOptType->pOptParam[0].pData)), u"of each page");
  EXPECT_EQ(copies->pOptType->pOptParam[1].IconID, 1u);
  EXPECT_EQ(copies->pOptType->pOptParam[1].lParam, 999);

  // An extension without an action is a check box whose mark follows the
  // value; one with an action is a push button.
  const OPTITEM* orientation = Item(u"Orientation");
  ASSERT_NE(orientation, nullptr);
  EXPECT_NE(orientation->pExtChkBox, nullptr);
  EXPECT_FALSE(orientation->Flags & OPTIF_EXT_IS_EXTPUSH);
  EXPECT_FALSE(orientation->Flags & OPTIF_ECB_CHECKED);
  ASSERT_EQ(data().SetValue(std::string("RotateBy180"), std::string("On")), S_OK);
  EXPECT_TRUE(Tree()->RefreshItems());
  EXPECT_TRUE(orientation->Flags & OPTIF_ECB_CHECKED);
  const OPTITEM* offset = Item(u"Offset Stacking");
  ASSERT_NE(offset, nullptr);
  EXPECT_TRUE(offset->Flags & OPTIF_EXT_IS_EXTPUSH);

  // The headings: the document options' own icon, the others the heading's.
  const OPTITEM* options = Item(u"Document Options");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->Sel, static_cast<LONG>(Kzpf::kTreeIconDocumentOptions));
  EXPECT_EQ(Item(u"Paper/Output")->Sel, static_cast<LONG>(Kzpf::kTreeIconHeading));

  // The detail branch lists what no tab places, the resource-library
  // feature and the document monitor's switch (no monitor here) hidden.
  const OPTITEM* detail = Item(u"Printer Features");
  ASSERT_NE(detail, nullptr);
  const OPTITEM* toner = Item(u"Toner Save");
  EXPECT_EQ(toner, nullptr) << "placed on the graphics tab";
  bool sawHiddenResources = false;
  for (const OPTITEM* at = detail + 1; at < Tree()->GetItems().data() + Tree()->GetItems().size(); ++at) {
    EXPECT_EQ(at->Level, detail->Level + 1);
    const auto* record = Kzpf::CDspTreeTab::RecordOf(*at);
    if (record != nullptr && record->feature == "RESDLL") sawHiddenResources = (at->Flags & OPTIF_HIDE) != 0;
  }
  EXPECT_TRUE(sawHiddenResources);
  EXPECT_TRUE(Item(u"Document Monitor")->Flags & OPTIF_HIDE);
}

// Without the right to change settings only help and the buttons that open
// a dialog stay usable.
TEST_F(TreeTabs, ASessionWithoutPermissionKeepsOnlyHelpAndDialogButtonsEnabled) {
  Make("TAB_T007_Advanced", Kzpf::kSessionDocumentProperties, false);
  ASSERT_NE(Tree(), nullptr);
  const struct {
    const char16_t* item;
    bool enabled;
  } rows[] = {{u"Help", true}, {u"Settings", true}, {u"Restore Defaults", false}, {u"Copies", false},
              {u"Offset Stacking", false}};
  for (const auto& row : rows) {
    const OPTITEM* item = Item(row.item);
    ASSERT_NE(item, nullptr) << std::string(row.item, row.item + std::char_traits<char16_t>::length(row.item));
    EXPECT_EQ((item->Flags & OPTIF_DISABLED) == 0, row.enabled)
        << std::string(row.item, row.item + std::char_traits<char16_t>::length(row.item));
  }
}

// A scripted user on the Advanced tab in a real sheet: the offset-stacking
// dialog cancelled takes the choice back, "Off" opens nothing, a right click
// selects nothing, the tab's own buttons sit below the tree.
TEST_F(TreeTabs, TheAdvancedPageTakesBackACancelledOffsetDialogAndShowsItsOwnButtons) {
  qvplat::ScriptedMessageBoxes boxes;
  std::vector<std::u16string> buttons;
  std::u16string selectedBefore, selectedAfter, dialogCaption;
  const LONG answer = Show("TAB_T007_Advanced", Kzpf::kSessionDocumentProperties, [&](HWND sheet, HWND page) {
    HWND tree = TreeOf(page);
    ASSERT_NE(tree, nullptr);
    auto* own = dynamic_cast<const Kzpf::CAdvancedTabSubClass*>(Tree()->GetPageSubClass());
    ASSERT_NE(own, nullptr) << "the page subclass is made on the first activation";
    for (const auto& [window, button] : own->Buttons()) buttons.push_back(ui::TextOf(window));
    RECT treeRect{}, buttonRect{};
    GetWindowRect(tree, &treeRect);
    GetWindowRect(own->Buttons().begin()->first, &buttonRect);
    EXPECT_LE(treeRect.bottom, buttonRect.top) << "the tree leaves the strip of the buttons free";

    Select(tree, u"Offset Stacking");
    qvtest::Screenshot(sheet, "p7410-advanced-tab.png");
    // The dialog of "Every Page Count" opens; the user cancels it.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      HWND dialog = GetActiveWindow();
      if (dialog == nullptr || PropSheet_GetTabControl(dialog) != nullptr) return;
      KillTimer(nullptr, id);
      ui::Pump();
      ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    ASSERT_TRUE(ui::PickItem(GetDlgItem(page, IDD_TV_COMBO), u"Every Page Count"));
    ui::Pump();
    EXPECT_EQ(Value("OffsetStacking"), "Off");
    EXPECT_EQ(ui::TextOf(GetDlgItem(page, IDD_TV_COMBO)), u"Off");

    // A right click on another item leaves the selection where it was.
    selectedBefore = Selected(tree);
    RECT copies{};
    *reinterpret_cast<HTREEITEM*>(&copies) = Find(tree, u"Copies");
    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&copies));
    SendMessageW(tree, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(copies.left + 2, copies.top + 2));
    ui::Pump();
    selectedAfter = Selected(tree);

    Select(tree, u"Copies");
    HWND edit = GetDlgItem(page, IDD_TV_EDIT);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    ui::Type(u"4");
    ui::Pump();
    EXPECT_EQ(Value("Copies"), "4");
    ui::Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ(answer, CPSUI_OK);
  EXPECT_EQ(results_, 1) << "the page reported its result once";
  EXPECT_EQ(buttons, (std::vector<std::u16string>{u"About", u"Restore Defaults", u"Help"}))
      << "no web-page button on this platform";
  EXPECT_EQ(selectedAfter, selectedBefore);
  EXPECT_EQ(boxes.Shown().size(), 0u);
}

// Each push-button item's button says what it does as soon as the item is
// selected, whichever item was selected before; an item whose extension is a
// push button shows that button's own title. The copy count's item reads as
// the count it is.
TEST_F(TreeTabs, APushButtonsCaptionIsTheSelectedItemsOwn) {
  struct Seen {
    const char16_t* item;
    std::u16string push, extension;
  };
  std::vector<Seen> seen = {{u"Settings", {}, {}}, {u"Help", {}, {}}, {u"Offset Stacking", {}, {}}, {u"Settings", {}, {}}};
  std::u16string copies;
  const LONG answer = Show("TAB_T007_Advanced", Kzpf::kSessionDocumentProperties, [&](HWND sheet, HWND page) {
    HWND tree = TreeOf(page);
    ASSERT_NE(tree, nullptr);
    for (Seen& s : seen) {
      Select(tree, s.item);
      HWND push = GetDlgItem(page, IDD_TV_PUSH), extension = GetDlgItem(page, IDD_TV_EXTPUSH);
      if (IsWindowVisible(push)) s.push = ui::TextOf(push);
      if (IsWindowVisible(extension)) s.extension = ui::TextOf(extension);
      if (s.item == std::u16string(u"Help")) qvtest::Screenshot(sheet, "p7410-advanced-tab-help.png");
    }
    // The copy count reads as a count of copies, one or more.
    if (HTREEITEM count = Find(tree, u"Copies: ")) {
      WCHAR label[256] = {};
      TVITEMW item{};
      item.mask = TVIF_TEXT;
      item.hItem = count;
      item.pszText = label;
      item.cchTextMax = 256;
      TreeView_GetItem(tree, &item);
      copies = reinterpret_cast<const char16_t*>(label);
    }
    ui::Click(GetDlgItem(sheet, IDCANCEL));
  });
  EXPECT_EQ(answer, CPSUI_CANCEL);
  EXPECT_EQ(qvplat::ToUtf8(copies), "Copies: 1 of each page");
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"Settings...", u""}, {u"Help", u""}, {u"", u"Offset Settings..."}, {u"Settings...", u""}};
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(qvplat::ToUtf8(seen[i].item));
    EXPECT_EQ(qvplat::ToUtf8(seen[i].push), qvplat::ToUtf8(expected[i].first));
    EXPECT_EQ(qvplat::ToUtf8(seen[i].extension), qvplat::ToUtf8(expected[i].second));
  }
}

// The offset dialog that shows over the sheet, worked by `offsetUser`.
std::function<void(HWND)> offsetUser;

// Each offset-stacking choice opens its own dialog; a count typed there and
// accepted is kept with the choice.
TEST_F(TreeTabs, EachOffsetChoiceOpensItsDialogAndKeepsTheCountAccepted) {
  const struct Case {
    const char16_t* choice;
    const char* option;
    const char* box;
    const char* count;
    const char16_t* caption;
    const char* picture;
  } cases[] = {
      {u"Every Page Count", "OffsetPerPage", "EDT_D043_OffsetPages", "OffsetPages", u"Offset Every Page Count",
       "p7410-offset-every-page-count.png"},
      {u"Every Set", "OffsetPerCollate", "EDT_D044_OffsetSets", "OffsetSets", u"Offset Every Set",
       "p7410-offset-every-set.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    qvplat::ScriptedMessageBoxes boxes;
    std::u16string caption;
    bool shown = false;
    Show("TAB_T007_Advanced", Kzpf::kSessionDocumentProperties, [&](HWND sheet, HWND page) {
      HWND tree = TreeOf(page);
      ASSERT_NE(tree, nullptr);
      Select(tree, u"Offset Stacking");
      offsetUser = [&](HWND dialog) {
        shown = IsWindowVisible(dialog);
        caption = ui::TextOf(dialog);
        for (HWND item = GetWindow(dialog, GW_CHILD); item != nullptr; item = GetWindow(item, GW_HWNDNEXT)) {
          const std::u16string text = ui::TextOf(item);
          EXPECT_TRUE(text.find(u"%1") == std::u16string::npos && text.find(u"%s") == std::u16string::npos)
              << qvplat::ToUtf8(text);
        }
        std::u16string library;
        DWORD id = 0;
        ASSERT_TRUE(data().GetLayoutResource(c.box, "Resource", library, id));
        const HWND edit = GetDlgItem(dialog, static_cast<int>(id));
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        ui::Type(u"7");
        ui::Pump();
        qvtest::Screenshot(dialog, c.picture);
        ui::Click(GetDlgItem(dialog, IDOK));
      };
      SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND dialog = GetActiveWindow();
        if (dialog == nullptr || PropSheet_GetTabControl(dialog) != nullptr || !IsWindowVisible(dialog)) return;
        KillTimer(nullptr, id);
        ui::Pump();
        auto user = std::move(offsetUser);
        if (user) user(dialog);
      });
      ASSERT_TRUE(ui::PickItem(GetDlgItem(page, IDD_TV_COMBO), std::u16string(c.choice)));
      ui::Pump();
      EXPECT_EQ(Value("OffsetStacking"), c.option);
      EXPECT_EQ(Value(c.count), "7");
      ui::Click(GetDlgItem(sheet, IDOK));
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(caption, c.caption);
    EXPECT_TRUE(boxes.Shown().empty());
  }
}

TEST_F(TreeTabs, TheAdvancedConfigurationNamesThePrinterAndKeepsFontsUntilApply) {
  Run& run = Make("TAB_T008_AdvancedConfiguration", Kzpf::kSessionDeviceProperties);
  ASSERT_NE(dynamic_cast<Kzpf::CDspAdvancedConfiguration*>(run.tab.get()), nullptr);
  EXPECT_EQ(Tree()->ItemsTitle(), u"P7410 Advanced Configuration Settings");
  // The shipped customisation file has the emulation section.
  EXPECT_EQ(Value("DevmodeEmulationDisplaySwitch"), "True");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Item(u"Job Time-out")->pOptType->pOptParam[0].pData)),
            u"seconds");
  const OPTITEM* table = Item(u"Font Substitution Table");
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->Flags & OPTIF_COLLAPSE);
  // A substitute the printer does not have shows the first choice.
  const struct {
    const char16_t* font;
    LONG selection;
  } fonts[] = {{u"Arial", 2}, {u"Courier New", 0}, {u"Times New Roman", 0}};
  for (const auto& row : fonts) {
    const OPTITEM* item = Item(row.font);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->UserItemID, Kzpf::kFontItemId);
    EXPECT_EQ(item->Level, table->Level + 1);
    EXPECT_EQ(item->Sel, row.selection);
  }

  // A reset spares the CAC settings and takes the table's defaults.
  ASSERT_EQ(data().SetValue(std::string("CACMode"), std::string("On")), S_OK);
  ASSERT_EQ(data().SetValue(std::string("JobTimeOut"), 120), S_OK);
  EXPECT_TRUE(Tree()->RestoreDefaults());
  EXPECT_EQ(Value("CACMode"), "On");
  EXPECT_EQ(Value("JobTimeOut"), "60");
  EXPECT_EQ(Item(u"Times New Roman")->Sel, 3);
  EXPECT_EQ(Item(u"Arial")->Sel, 0);
}

TEST_F(TreeTabs, FontChoicesOnTheConfigurationPageReachTheTableOnlyOnApply) {
  const LONG answer = Show("TAB_T008_AdvancedConfiguration", Kzpf::kSessionDeviceProperties, [&](HWND sheet, HWND page) {
    HWND tree = TreeOf(page);
    ASSERT_NE(tree, nullptr);
    // The table starts collapsed: its fonts are found after opening it.
    HTREEITEM table = Find(tree, u"Font Substitution Table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(TreeView_GetItemState(tree, table, TVIS_EXPANDED) & TVIS_EXPANDED, 0u);
    TreeView_Expand(tree, table, TVE_EXPAND);
    Select(tree, u"Courier New");
    ASSERT_TRUE(ui::PickItem(GetDlgItem(page, IDD_TV_COMBO), u"Courier"));
    ui::Pump();
    EXPECT_EQ(MemoryFontTable::table[u"Courier New"], u"Letter Gothic") << "not before apply";
    qvtest::Screenshot(sheet, "p7410-advanced-configuration-tab.png");
    ui::Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ(answer, CPSUI_OK);
  EXPECT_EQ(MemoryFontTable::table[u"Courier New"], u"Courier");
  EXPECT_EQ(MemoryFontTable::table[u"Arial"], u"Helvetica") << "an untouched font is not rewritten";
  EXPECT_GE(MemoryFontTable::saves, 1);
}

// The finisher pictures beside the finishing summary: which bitmap each
// combination of finishing settings shows.
using FinisherPictures = TreeTabs;

TEST_F(FinisherPictures, EachFinishingChoiceShowsItsPicture) {
  const struct {
    std::vector<std::pair<const char*, const char*>> settings;
    int32_t a, b;
  } rows[] = {
      {{}, 10022, 0},  // nothing but collation
      {{{"Collate", "Off"}}, 10023, 0},
      {{{"PunchHoleInMenu", "Punch"}}, 0, 0},  // a punch, but no holes set
      // Folding decides picture A even with a staple or booklet chosen; a
      // folding the table lacks shows nothing.
      {{{"FoldingType", "BiFoldSingleInside"}, {"StapleInMenu", "Staple2"}, {"BookletFinishing", "Fold"}}, 55678, 0},
      {{{"FoldingType", "SaddleFold"}}, 0, 0},
      {{{"BookletFinishing", "FoldAndStaple"}}, 55681, 0},
      {{{"StapleInMenu", "Staple1"}, {"1Staple", "P_TR_L_BR"}}, 55123, 0},
      {{{"StapleInMenu", "Staple4"}, {"2Staple", "P_B_L_L"}}, 58004, 0},
      // Z-folds by their binding side; mixed sizes fitted to the orientation
      // take the left side whatever the binding says; no side, no picture.
      {{{"ZFoldHalfSheet", "On"}}, 55252, 0},
      {{{"ZFoldHalfSheet", "On"}, {"ZFoldHalfSheetOrientation", "RightBind"}}, 55239, 0},
      {{{"ZFoldHalfSheet", "On"}, {"ZFoldHalfSheetOrientation", "None"}}, 0, 0},
      {{{"ZFoldHalfSheet", "On"},
        {"ZFoldHalfSheetOrientation", "RightBind"},
        {"pfsst_MixSizeSettingPattern", "Second"},
        {"FitToOrientation", "On"},
        {"EnableMixSizePrint", "True"},
        {"StapleInMenu", "Staple2"}},
       55244, 0},
      {{{"ZFoldHalfSheet", "On"}, {"StapleInMenu", "Staple1"}, {"1Staple", "P_BR_L_BL"}}, 55243, 0},
      {{{"ZFoldHalfSheet", "On"}, {"PunchHoleInMenu", "Punch"}, {"HolePunchingSettings", "2_4_Holes"}}, 0, 55250},
      // Punching: two holes, and on the "KZ" feature set four holes for
      // "2_4_Holes" and nothing for a coil punch without holes.
      {{{"PunchHoleInMenu", "Punch"}, {"HolePunchingSettings", "2_Holes"}, {"2Staple", "P_T_L_R"}}, 0, 55190},
      {{{"PunchHoleInMenu", "CoilPunch"}, {"HolePunchingSettings", "2_4_Holes"}, {"2Staple", "P_R_L_B"}}, 0, 55196},
      {{{"PunchHoleInMenu", "CoilPunch"}, {"HolePunchingSettings", "None"}, {"CoilPunch", "True"}}, 0, 0},
  };
  ASSERT_EQ(Value("pfsst_FeatureSet"), "KZ");
  const auto defaults = data().GetAllSettings();
  ASSERT_NE(defaults, nullptr);
  for (const auto& row : rows) {
    data().ApplySettings(*defaults);
    std::string named;
    for (const auto& [feature, option] : row.settings) {
      ASSERT_EQ(data().SetValue(std::string(feature), std::string(option)), S_OK) << feature << "=" << option;
      named += std::string(feature) + "=" + option + " ";
    }
    EXPECT_EQ(Kzpf::FinisherPictureA(data()), row.a) << named;
    EXPECT_EQ(Kzpf::FinisherPictureB(data()), row.b) << named;
  }
}

// The select-paper menu's own entries, built as the menu builds them.
using PaperMenus = TreeTabs;

std::vector<std::u16string> MenuTexts(const Kzpf::CMenuEntry& entry) {
  std::vector<std::u16string> texts;
  for (const MENUITEMINFOW& item : entry.Items()) {
    texts.push_back(item.fType & MFT_SEPARATOR ? u"--" : std::u16string(reinterpret_cast<const char16_t*>(item.dwTypeData)));
  }
  return texts;
}

// A menu built from its layout holds the items of its entries: the tree
// tabs' context menu its two actions.
TEST_F(PaperMenus, AContextMenuHoldsTheItemsOfItsEntries) {
  Make("TAB_T007_Advanced", Kzpf::kSessionDocumentProperties);
  Kzpf::CContextMenu menu(*run_->session, data(), nullptr, "MN_AdvancedContextMenu", 1, "advanced.htm");
  menu.Build();
  std::vector<std::u16string> texts;
  for (const auto& child : menu.GetChildren()) {
    const std::vector<std::u16string> more = MenuTexts(*child);
    texts.insert(texts.end(), more.begin(), more.end());
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Restore Defaults", u"Help"}));
}

TEST_F(PaperMenus, TheSizesEndWithTheCustomSizeAfterASeparatorAndEachCommandPicksItsEntry) {
  Make("TAB_T007_Advanced", Kzpf::kSessionDocumentProperties);
  auto sizes = Kzpf::MakePaperMenuEntry(*run_->session, data(), nullptr, "MI_PaperSize", 100);
  ASSERT_NE(dynamic_cast<Kzpf::CMenuItems_PaperSize*>(sizes.get()), nullptr);
  sizes->Build();
  const std::vector<std::u16string> texts = MenuTexts(*sizes);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[texts.size() - 2], u"--") << "one separator, before the custom size";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), u"--"), 1);
  EXPECT_EQ(texts.back(), u"User Defined Size");
  // The custom size's command, one past its position, opens its dialog and
  // chooses nothing; a size before the separator is chosen.
  const WORD custom = static_cast<WORD>(100 + texts.size() - 1);
  EXPECT_EQ(static_cast<Kzpf::CMenuItems_PaperSize*>(sizes.get())->IndexOfCommand(custom), static_cast<int>(texts.size()) - 2);
  EXPECT_TRUE(sizes->OnMenuCommand(custom));
  EXPECT_EQ(Value("PaperSize"), "A4");
  const auto a5 = std::find(texts.begin(), texts.end(), u"A5");
  ASSERT_NE(a5, texts.end());
  EXPECT_TRUE(sizes->OnMenuCommand(static_cast<WORD>(100 + (a5 - texts.begin()))));
  EXPECT_EQ(Value("PaperSize"), "A5");
  EXPECT_FALSE(sizes->OnMenuCommand(static_cast<WORD>(100 + texts.size()))) << "past the menu's range";
}

TEST_F(PaperMenus, EachTrayEntryNamesThePaperThePrinterReportsInIt) {
  Make("TAB_T007_Advanced", Kzpf::kSessionDocumentProperties);
  for (const auto& [feature, value] : std::vector<std::pair<const char*, const char*>>{
           {"PaperSize_Tray1", "A4"}, {"PaperDirection_Tray1", "LEF"}, {"PaperType_Tray1", "Plain"},
           {"PaperSize_Tray2", "*Size:215900,279400"}, {"PaperDirection_Tray2", "Diagonal"}}) {
    ASSERT_EQ(data().SetValue(std::string(feature), std::string(value)), S_OK) << feature;
  }
  auto trays = Kzpf::MakePaperMenuEntry(*run_->session, data(), nullptr, "MI_InputBin", 200);
  ASSERT_NE(trays, nullptr);
  trays->Build();
  const std::vector<std::u16string> texts = MenuTexts(*trays);
  std::u16string tray1, tray2;
  for (const std::u16string& text : texts) {
    if (text.rfind(u"Tray 1", 0) == 0) tray1 = text;
    if (text.rfind(u"Tray 2", 0) == 0) tray2 = text;
  }
  EXPECT_EQ(tray1, u"Tray 1 - A4, Long edge first, Plain");
  // A custom size in the units the model defaults to on this machine
  // (inches); a direction the printer may not report adds nothing.
  EXPECT_EQ(tray2, u"Tray 2 - 8.5x11.0\"");
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Auto Select"), texts.end()) << "the automatic entry stays plain";

  auto mixed = Kzpf::MakePaperMenuEntry(*run_->session, data(), nullptr, "MI_MixedSizeSettings", 300);
  ASSERT_NE(mixed, nullptr);
  mixed->Build();
  ASSERT_EQ(mixed->Items().size(), 1u);
  EXPECT_FALSE(mixed->Items()[0].fState & MFS_CHECKED);
  ASSERT_EQ(data().SetValue(std::string("EnableMixSizePrint"), std::string("True")), S_OK);
  auto checked = Kzpf::MakePaperMenuEntry(*run_->session, data(), nullptr, "MI_MixedSizeSettings", 300);
  checked->Build();
  EXPECT_TRUE(checked->Items()[0].fState & MFS_CHECKED);
  EXPECT_EQ(Kzpf::MakePaperMenuEntry(*run_->session, data(), nullptr, "MI_Nothing", 400), nullptr);
}

}  // namespace
