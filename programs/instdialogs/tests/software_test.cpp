// The software selection as the package shows it: its list of components
// ticked as a user ticks them, the details dialog's sub-options, the room on
// the destination's drive, and the destination-folder dialog.
#include "dialogs_host.h"

#include "win/commctrl.h"

namespace qvdlgtest {
namespace {

using namespace qvinst;

// Every test starts from a fixed drive C with 1073741824 bytes (1 GiB) free, far more than the few
// thousand KB the catalogues add up to, so Install is not refused for lack of room by accident. A
// test about room overwrites drive.c.free in its own body, which runs after SetUp.
class Software : public DialogsMachine {
 protected:
  void SetUp() override {
    DialogsMachine::SetUp();
    qvplat::SetMachineSetting("drive.c", "fixed");
    qvplat::SetMachineSetting("drive.c.free", "1073741824");
  }
};

// The ids of controls on the selection page and its details dialog. kList and kSubList do double
// duty: the steps also use them to recognise which of the two dialogs is on the screen.
constexpr int kList = 3048, kInstall = 3126, kBack = 3006, kDetails = 3198, kSubList = 3199, kDescription = 3054,
              kDescription2 = 3202;

// Holds the dialog's input in one block: info.list points at the list beside it. A copied or moved
// Catalogue would still point into the old one, so it is made on the heap and handed round by its
// unique_ptr, which must stay alive until the dialog call returns.
struct Catalogue {
  SoftwareListInfo list{};
  SoftwareDialogInfo info{};
};

// Seven components of `sizes` KB (0: absent); component 4's two
// sub-options of 300 and 200 KB.
std::unique_ptr<Catalogue> MakeCatalogue(int language, std::array<int, 7> sizes, int secondChecked = 1) {
  auto c = std::make_unique<Catalogue>();
  const char16_t* names[] = {u"Printer driver", u"Status monitor", u"Tool box", u"Configuration tool",
                             u"Scan utilities", u"Supplies reorder", u"Manuals"};
  for (int k = 0; k < 7; ++k) {
    Put(c->list.components[k].name, names[k]);
    Put(c->list.components[k].description, std::u16string(u"What the ") + names[k] + u" does.");
    // Sizes go in as KB. An entry of 0 keeps its name and description here but gets no row in the
    // list, so rows and component numbers part company after an absent component.
    c->list.components[k].size = sizes[static_cast<size_t>(k)];
  }
  Put(c->list.subOptionA.name, u"Scan to e-mail");
  Put(c->list.subOptionA.description, u"Sends a scan as an e-mail attachment.");
  // The two sub-options add up to 500 KB, and the tests give component 4 either 500 or 0 to match.
  // Nothing here enforces that sum, so change the three figures together.
  c->list.subOptionA.size = 300;
  Put(c->list.subOptionB.name, u"Scan to folder");
  Put(c->list.subOptionB.description, u"Keeps a scan in a folder.");
  c->list.subOptionB.size = 200;
  SoftwareDialogInfo& i = c->info;
  // These texts follow the language under test, while the component names, the descriptions and
  // the destination path stay the same in every language.
  Put(i.text[kSwTitle], T(language, "title"));
  Put(i.text[kSwFlow], T(language, "software"));
  Put(i.text[kSwDialogText], T(language, "software_text"));
  Put(i.text[kSwInstall], T(language, "install"));
  Put(i.text[kSwDestinationHeading], T(language, "destination"));
  Put(i.text[kSwChangeLink], T(language, "change"));
  Put(i.text[kSwDestination], u"C:\\Program Files\\Quorvel");
  Put(i.text[kSwFolderHeadline], T(language, "folder_head"));
  Put(i.text[kSwFolderPathLabel], T(language, "folder_path"));
  Put(i.text[kSwFolderTreeLabel], T(language, "folder_tree"));
  Put(i.text[kSwFolderOk], T(language, "ok"));
  Put(i.text[kSwFolderCancel], T(language, "cancel"));
  Put(i.text[kSwNoSpace], T(language, "nospace"));
  Put(i.text[kSwFolderUnusable], T(language, "unusable"));
  Put(i.text[kSwFolderNotFixed], T(language, "notfixed"));
  Put(i.text[kSwExitQuestion], T(language, "exitq"));
  Put(i.text[kSwExit], T(language, "exit"));
  Put(i.text[kSwReturn], T(language, "return"));
  Put(i.text[kSwOk], T(language, "ok"));
  Put(i.text[kSwDetails], T(language, "details"));
  i.showLink = 1;
  i.pathLimit = 200;
  // Concerns the second component alone: with 0 its row starts unticked and its result is 0 unless
  // the user ticks it.
  i.secondChecked = secondChecked;
  i.list = &c->list;
  return c;
}

// A list view keeps the number of a row's check-box picture in bits 12 to 15 of its state, counted
// from 1. A ticked row reads 0x2000, and shifted right by 12 that is 2. An unticked row gives 1
// and a partly chosen one 3, so both answer false here.
bool RowChecked(HWND list, int row) {
  return ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >>
          12) == 2;
}
// Ticks or clears a row's check box as its click does.
void SetRowChecked(HWND list, int row, bool on) {
  LVITEMW item{};
  // Only the picture bits are in the mask, so the row's selection and focus stay as they were. The
  // list view tells its parent of the changed state, which is how the dialog hears of the tick.
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}
std::u16string CellText(HWND list, int row, int column) {
  // The zeroed buffer makes a cell that cannot be read come back as an empty string. Texts longer
  // than 127 characters are cut.
  char16_t text[128]{};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 128;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}
// The list view of a skinned list (its scroll bars' frame holds it).
HWND ListOf(HWND dialog, int id) {
  // Falls back to the control itself when it has no list view inside, so callers need not know
  // whether a list is skinned. A missing control gives null.
  HWND outer = GetDlgItem(dialog, id);
  HWND inner = outer ? ui::FindByClass(outer, u"SysListView32") : nullptr;
  return inner ? inner : outer;
}
int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

TEST_F(Software, TheListShowsThePresentComponentsTickedAndTheResultFollowsTheTicks) {
  const struct {
    const char* name;
    std::array<int, 7> sizes;
    int secondChecked;
    // The number of components with a size other than 0. The result array, by contrast, is indexed
    // by component and not by row: with the sixth absent there are 6 rows, and the seventh
    // component's answer is still at index 6.
    int rows;
    std::array<int, 7> result;
  } cases[] = {
      {"all seven, the second unticked by the package", {100, 200, 300, 400, 500, 600, 700}, 0, 7,
       {1, 0, 1, 1, 1, 1, 1}},
      {"the sixth absent", {100, 200, 300, 400, 500, 0, 700}, 1, 6, {1, 1, 1, 1, 1, 0, 1}},
      {"none present", {0, 0, 0, 0, 0, 0, 0}, 1, 0, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto catalogue = MakeCatalogue(1033, c.sizes, c.secondChecked);
    // The steps must be queued before the dialog function is called, because that call is modal
    // and returns only when the dialog has ended. They write to locals by reference, so those
    // locals have to outlive the call.
    ModalSteps steps;
    // Starts at a value no list can report. With 0, the case with no components would pass even if
    // the step had never run.
    int rows = -1;
    std::u16string secondSize;
    steps.OnPage(kList, [&](HWND page) {
      HWND list = ListOf(page, kList);
      rows = Rows(list);
      // The check-box pictures: unticked, ticked and partly chosen.
      auto states = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_STATE, 0));
      EXPECT_EQ(states ? ImageList_GetImageCount(states) : 0, 3);
      // Row 1 exists only with two or more components present; column 2 holds the size.
      if (rows > 1) secondSize = CellText(list, 1, 2);
      PostClick(GetDlgItem(page, kInstall));
    });
    SoftwareSelectionInfo result{};
    EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_EQ(rows, c.rows);
    if (c.rows > 1) {
      // The size column shows what the row adds to the installation and not what the component
      // weighs: the second component has 200 KB, yet its row reads 0Kb when it starts unticked.
      EXPECT_EQ(secondSize, c.secondChecked ? u"200Kb" : u"0Kb");
    }
    // Holds for the empty list too: Install is accepted with nothing to install.
    EXPECT_EQ(result.installPressed, 1);
    EXPECT_EQ(std::u16string(result.destination), u"C:\\Program Files\\Quorvel");
    for (int k = 0; k < 7; ++k) EXPECT_EQ(result.components[k], c.result[static_cast<size_t>(k)]) << k;
  }
}

TEST_F(Software, UntickingARowZeroesItsSizeAndBackAnswersTheTicksWithoutInstall) {
  auto catalogue = MakeCatalogue(1033, {100, 200, 300, 400, 0, 0, 0});
  ModalSteps steps;
  std::u16string size, description;
  steps.OnPage(kList, [&](HWND page) {
    HWND list = ListOf(page, kList);
    // The first four components are present, so row 2 is component 2. No row is selected by hand,
    // and the description is still expected to move to the row whose tick changed.
    SetRowChecked(list, 2, false);
    size = CellText(list, 2, 2);
    description = TextOf(page, 3054);
    // Component 4 is the one with sub-options; with its size 0 the details button has no use and
    // must be hidden.
    EXPECT_FALSE(Shown(page, kDetails));
    PostClick(GetDlgItem(page, kBack));
  });
  SoftwareSelectionInfo result{};
  // Back and Install both return kPageForward. Only installPressed tells them apart, and the ticks
  // are filled in for both.
  EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
  EXPECT_EQ(size, u"0Kb");
  EXPECT_EQ(description, u"What the Tool box does.");
  EXPECT_EQ(result.installPressed, 0);
  EXPECT_EQ(result.components[2], 0);
  EXPECT_EQ(result.components[3], 1);
}

TEST_F(Software, OneSubOptionInTheDetailsMarksTheRowPartialWithItsSize) {
  auto catalogue = MakeCatalogue(1033, {100, 200, 300, 400, 500, 0, 0});
  ModalSteps steps;
  std::u16string partialSize, clearedSize;
  // Both flags start at the value the test rejects, so a step that does not run cannot pass for a
  // good result.
  bool detailsEnabled = false, clearedChecked = true;
  steps.OnPage(kList, [&](HWND page) {
    HWND list = ListOf(page, kList);
    // The details row selected enables the button.
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    // Row 4 is component 4, since the first five are all present. The message is sent and not
    // posted, so the dialog has dealt with the selection before the button's state is read on the
    // next line.
    SendMessageW(list, LVM_SETITEMSTATE, 4, reinterpret_cast<LPARAM>(&item));
    detailsEnabled = IsWindowEnabled(GetDlgItem(page, kDetails)) != FALSE;
    PostClick(GetDlgItem(page, kDetails));
  });
  steps.OnPage(kSubList, [&](HWND details) {
    // Row 0 is sub-option B (200 KB): unticked, A alone stays.
    SetRowChecked(ListOf(details, kSubList), 0, false);
    PostClick(GetDlgItem(details, 3123));
  });
  steps.OnPage(kList, [&](HWND page) {
    HWND list = ListOf(page, kList);
    partialSize = CellText(list, 4, 2);
    // Its check box clicked: the row and both sub-options clear.
    SetRowChecked(list, 4, !RowChecked(list, 4));
    clearedSize = CellText(list, 4, 2);
    clearedChecked = RowChecked(list, 4);
    PostClick(GetDlgItem(page, kInstall));
  });
  SoftwareSelectionInfo result{};
  EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
  EXPECT_FALSE(steps.timedOut);
  EXPECT_TRUE(detailsEnabled);
  // 500 KB less the 200 KB of sub-option B leaves the 300 KB of sub-option A.
  EXPECT_EQ(partialSize, u"300Kb");
  EXPECT_EQ(clearedSize, u"0Kb");
  EXPECT_FALSE(clearedChecked);
  EXPECT_EQ(result.components[4], 0);
  EXPECT_EQ(result.subOptionA, 0);
  EXPECT_EQ(result.subOptionB, 0);
}

TEST_F(Software, InstallNeedsMoreRoomThanTheComponentsTakeAndExitIsAsked) {
  // 1000 KB chosen; exactly that free is not enough.
  qvplat::SetMachineSetting("drive.c.free", "1024000");
  auto catalogue = MakeCatalogue(1033, {100, 200, 300, 400, 0, 0, 0});
  ModalSteps steps;
  std::u16string said;
  steps.OnPage(kList, [](HWND page) { PostClick(GetDlgItem(page, kInstall)); });
  steps.OnMessageBox([&](HWND box) {
    said = TextOf(box, 2002);
    PostClick(GetDlgItem(box, IDOK));
  });
  // The page is still visible beneath its message box. Answering null while a box is shown makes
  // the step wait, so that Escape reaches the page only after the refusal has been dismissed.
  steps.Then([] { return ShownMessageBox() ? nullptr : ShownWith(kList); },
             [](HWND page) { PostKey(GetDlgItem(page, kInstall), VK_ESCAPE); });
  // In the exit question IDCANCEL is the button that leaves: the call then returns kPageClosed.
  steps.OnMessageBox([](HWND box) { PostClick(GetDlgItem(box, IDCANCEL)); });
  SoftwareSelectionInfo result{};
  // A marker the dialog would not write itself. Finding 7 again afterwards shows that closing the
  // page leaves the caller's result untouched.
  result.installPressed = 7;
  EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageClosed);
  EXPECT_FALSE(steps.timedOut);
  EXPECT_EQ(said, T("nospace"));
  EXPECT_EQ(result.installPressed, 7);
}

// The room Install asks for counts every chosen component, the last three
// too (2,800 KB here, the details row with both sub-options); a drive whose
// free space cannot be read (a removable drive without its disk) has none.
TEST_F(Software, InstallCountsEveryChosenComponentAndADriveThatCannotBeReadHasNoRoom) {
  // This test gives E no figure for free space. Its case leaves 1 GiB free on C, so a dialog that
  // measured C instead of the destination's own drive would wrongly accept it.
  qvplat::SetMachineSetting("drive.e", "removable");
  const struct {
    const char* name;
    const char16_t* destination;
    const char* free;
    bool refused;
  } cases[] = {
      {"exactly the room of all seven", u"C:\\Program Files\\Quorvel", "2867200", true},
      {"a byte more", u"C:\\Program Files\\Quorvel", "2867201", false},
      {"the drive's free space unreadable", u"E:\\Quorvel", "1073741824", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvplat::SetMachineSetting("drive.c.free", c.free);
    auto catalogue = MakeCatalogue(1033, {100, 200, 300, 400, 500, 600, 700});
    Put(catalogue->info.text[kSwDestination], c.destination);
    ModalSteps steps;
    bool boxShown = false;
    steps.OnPage(kList, [](HWND page) { PostClick(GetDlgItem(page, kInstall)); });
    // The extra steps are queued only for a refusal. When there is room, Install ends the page,
    // and a step waiting for a message box would never be served.
    if (c.refused) {
      steps.OnMessageBox([&](HWND box) {
        boxShown = TextOf(box, 2002) == T("nospace");
        PostClick(GetDlgItem(box, IDOK));
      });
      steps.Then([] { return ShownMessageBox() ? nullptr : ShownWith(kList); },
                 [](HWND page) { PostClick(GetDlgItem(page, kBack)); });
    }
    SoftwareSelectionInfo result{};
    EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_EQ(boxShown, c.refused);
    EXPECT_EQ(result.installPressed, c.refused ? 0 : 1) << "Install ends the page only with room";
  }
}

TEST_F(Software, TheDestinationFolderIsCheckedOnOkCreatedAndRemovedAgainOnBack) {
  bool ok = false;
  // Drive D gets a real directory behind it, so that its refusal comes from the drive being
  // removable and not from a missing root.
  std::filesystem::create_directories(qvplat::ToHostPathForWriting(u"D:\\", &ok));
  qvplat::SetMachineSetting("drive.d", "removable");
  // Three characters of root and 253 of name make 256.
  const std::u16string longPath = u"C:\\" + std::u16string(253, u'p');
  const struct {
    const char* name;
    std::u16string typed;
    const char* refusal;  // the message's text key; null: accepted
  } cases[] = {
      {"inside the Windows folder, spelt in other case", u"c:\\WINDOWS\\Temp\\Quorvel", "unusable"},
      {"256 characters", longPath, "unusable"},
      {"a removable disk", u"D:\\Quorvel", "notfixed"},
      {"a folder beside Windows that starts like it", u"C:\\Windowsfoo\\Quorvel", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto catalogue = MakeCatalogue(1033, {100, 200, 300, 400, 0, 0, 0});
    ModalSteps steps;
    std::u16string said, shown;
    bool existed = false;
    // 3151 opens the destination-folder dialog. There 3200 is the path box, and its presence also
    // marks that dialog as shown.
    steps.OnPage(kList, [](HWND page) { PostClick(GetDlgItem(page, 3151)); });
    steps.OnPage(3200, [&](HWND folder) {
      SetWindowTextW(GetDlgItem(folder, 3200), c.typed.c_str());
      PostClick(GetDlgItem(folder, IDOK));
    });
    if (c.refusal) {
      steps.OnMessageBox([&](HWND box) {
        said = TextOf(box, 2002);
        PostClick(GetDlgItem(box, IDOK));
      });
      // A refused path leaves the folder dialog open, so it has to be cancelled before the page
      // can be used again.
      steps.Then([] { return ShownMessageBox() ? nullptr : ShownWith(3200); },
                 [](HWND folder) { PostClick(GetDlgItem(folder, IDCANCEL)); });
    }
    steps.Then([] { return ShownWith(3200) ? nullptr : ShownWith(kList); },
               [&](HWND page) {
                 shown = TextOf(page, 3091);
                 // Looked at while the page is still up, because the folder is made on OK and gone
                 // again after Back. For a refused path this must be false: nothing may be created
                 // before the checks have passed.
                 existed = GetFileAttributesW(c.typed.c_str()) != INVALID_FILE_ATTRIBUTES;
                 PostClick(GetDlgItem(page, kBack));
               });
    SoftwareSelectionInfo result{};
    EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_EQ(said, c.refusal ? T(c.refusal) : u"");
    // After a refusal and Cancel the earlier destination stands. After an accepted path the result
    // still names it, although Back has removed the folder itself.
    const std::u16string chosen = c.refusal ? u"C:\\Program Files\\Quorvel" : c.typed;
    EXPECT_EQ(std::u16string(result.destination), chosen);
    EXPECT_EQ(shown, chosen);
    EXPECT_EQ(existed, c.refusal == nullptr);
    // Back takes away what the dialog made.
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windowsfoo"), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(Software, ALongDescriptionAndALongDestinationShowWholeWithinTheirLines) {
  const std::u16string destination =
      u"C:\\Program Files\\Quorvel Printer Software\\Printer Easy Install Utilities\\Version 6.7 for Windows\\Tools";
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    SetLanguage(language.id);
    auto catalogue = MakeCatalogue(language.id, {100, 200, 300, 400, 500, 0, 0});
    Put(catalogue->list.components[0].description,
        u"Installs the printer driver with its settings pages, its language monitor and its colour profile, so "
        u"that every program can print.");
    Put(catalogue->info.text[kSwDestination], destination);
    ModalSteps steps;
    std::vector<int> cut;
    std::u16string first, second, shown;
    steps.OnPage(kList, [&](HWND page) {
      first = TextOf(page, kDescription);
      second = TextOf(page, kDescription2);
      shown = TextOf(page, 3091);
      // Ids that do not fit are collected and asserted after the call, so one failure names every
      // cut control of that language.
      for (int id : {kDescription, kDescription2, 3091})
        if (!TextFits(GetDlgItem(page, id), 14, language.id)) cut.push_back(id);
      qvtest::Screenshot(page, std::string("instdialogs_software_long_") + language.tag + ".png");
      PostClick(GetDlgItem(page, kInstall));
    });
    SoftwareSelectionInfo result{};
    EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_TRUE(cut.empty()) << testing::PrintToString(cut);
    // Split at a word, nothing lost; the path as its drive, "\.." and its last folders.
    EXPECT_FALSE(second.empty());
    // The halves are joined with nothing between them, so the space at the split must survive in
    // one of them. Only trailing spaces are dropped before comparing.
    std::u16string joined = first + second;
    while (!joined.empty() && joined.back() == u' ') joined.pop_back();
    EXPECT_EQ(joined, std::u16string(catalogue->list.components[0].description));
    EXPECT_EQ(shown.rfind(u"C:\\..\\", 0), 0u) << testing::PrintToString(shown);
    EXPECT_TRUE(shown.ends_with(u"\\Tools"));
    // Shortening is for display only; the caller gets the full path.
    EXPECT_EQ(std::u16string(result.destination), destination);
  }
}

// The buffer starts zeroed, so a null or unknown item gives an empty string. The folder-tree test
// relies on this to notice that there is no next folder.
std::u16string ItemText(HWND tree, HTREEITEM item) {
  char16_t text[MAX_PATH]{};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}
// `from` matters for relations such as the parent or next sibling; for the selected item
// (TVGN_CARET) it is left null.
HTREEITEM TreeItem(HWND tree, UINT which, HTREEITEM from = nullptr) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(from)));
}

TEST_F(Software, TheFolderTreeOpensAtTheDestinationAndAFolderClickedThereBecomesThePath) {
  bool ok = false;
  std::filesystem::create_directories(qvplat::ToHostPathForWriting(u"C:\\Program Files\\Quorvel", &ok));
  auto catalogue = MakeCatalogue(1033, {100, 200, 300, 400, 0, 0, 0});
  ModalSteps steps;
  std::u16string selected, above, beside, boxAtStart, boxAfterClick;
  steps.OnPage(kList, [](HWND page) { PostClick(GetDlgItem(page, 3151)); });
  // Once the dialog has looked the destination up in its tree.
  steps.Then(
      [] {
        // The dialog can be visible before its tree has a selection, so the step waits for both.
        HWND folder = ShownWith(3200);
        HWND tree = folder ? ui::FindByClass(folder, u"SysTreeView32") : nullptr;
        return tree && TreeItem(tree, TVGN_CARET) ? folder : nullptr;
      },
      [&](HWND folder) {
        HWND tree = ui::FindByClass(folder, u"SysTreeView32");
        HTREEITEM item = TreeItem(tree, TVGN_CARET);
        selected = ItemText(tree, item);
        HTREEITEM parent = TreeItem(tree, TVGN_PARENT, item);
        above = ItemText(tree, parent);
        boxAtStart = TextOf(folder, 3200);
        qvtest::Screenshot(folder, "instdialogs_destination_selected.png");
        // The user clicks the folder shown below its own folder.
        beside = ItemText(tree, TreeItem(tree, TVGN_NEXT, parent));
        // TVM_GETITEMRECT takes the item's handle in the first bytes of the very RECT it fills, so
        // the handle is written there first. TRUE asks for the rectangle of the text alone, which
        // puts the click on the label and not on the empty part of the row.
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = TreeItem(tree, TVGN_NEXT, parent);
        SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        ui::ClickAt(tree, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      });
  // The path box is read in a step of its own, after the click has been handled.
  steps.Then([] { return ShownWith(3200); },
             [&](HWND folder) {
               boxAfterClick = TextOf(folder, 3200);
               PostClick(GetDlgItem(folder, IDOK));
             });
  std::u16string shown;
  steps.Then([] { return ShownWith(3200) ? nullptr : ShownWith(kList); },
             [&](HWND page) {
               shown = TextOf(page, 3091);
               PostClick(GetDlgItem(page, kInstall));
             });
  SoftwareSelectionInfo result{};
  EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
  EXPECT_FALSE(steps.timedOut);
  EXPECT_EQ(selected, u"Quorvel");
  EXPECT_EQ(above, u"Program Files");
  EXPECT_EQ(boxAtStart, u"C:\\Program Files\\Quorvel");
  // Stops the test here, since with an empty name the comparisons below would expect the bare root
  // "C:\".
  ASSERT_FALSE(beside.empty());
  EXPECT_EQ(boxAfterClick, u"C:\\" + beside);
  EXPECT_EQ(shown, u"C:\\" + beside);
  EXPECT_EQ(std::u16string(result.destination), u"C:\\" + beside);
}

TEST_F(Software, EverySelectionDialogRendersInEachLanguage) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    SetLanguage(language.id);
    auto catalogue = MakeCatalogue(language.id, {100, 200, 300, 400, 500, 600, 700});
    ModalSteps steps;
    std::vector<int> cut;
    steps.OnPage(kList, [&](HWND page) {
      // Each pair is a control's id and the point size its text is measured at.
      for (auto [id, points] : {std::pair{3018, 23}, {3016, 14}, {3148, 14}})
        if (!TextFits(GetDlgItem(page, id), points, language.id)) cut.push_back(id);
      qvtest::Screenshot(page, std::string("instdialogs_software_") + language.tag + ".png");
      if (InkAtEdge(page, 3121)) cut.push_back(3121);
      PostClick(GetDlgItem(page, kDetails));
    });
    steps.OnPage(kSubList, [&](HWND details) {
      qvtest::Screenshot(details, std::string("instdialogs_software_details_") + language.tag + ".png");
      PostClick(GetDlgItem(details, 3123));
    });
    steps.OnPage(kList, [&](HWND page) { PostClick(GetDlgItem(page, 3151)); });
    // The destination-folder dialog: its path box and folder tree.
    steps.Then([] { return ShownWith(3200); },
               [&](HWND folder) {
                 qvtest::Screenshot(folder, std::string("instdialogs_destination_") + language.tag + ".png");
                 // Leaves the folder dialog without accepting a path, so the page comes back for
                 // the last step.
                 PostKey(folder, VK_ESCAPE);
               });
    steps.OnPage(kList, [&](HWND page) { PostClick(GetDlgItem(page, kBack)); });
    SoftwareSelectionInfo result{};
    EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
    EXPECT_FALSE(steps.timedOut);
    EXPECT_TRUE(cut.empty()) << testing::PrintToString(cut);
  }
}

// The selection's own messages in each language: the drive without room,
// and the destination-folder dialog's two refusals.
TEST_F(Software, ItsMessagesRenderInEachLanguage) {
  bool ok = false;
  std::filesystem::create_directories(qvplat::ToHostPathForWriting(u"D:\\", &ok));
  qvplat::SetMachineSetting("drive.d", "removable");
  // 1024 bytes is 1 KB, against the 1000 KB chosen below, so Install is refused in every language.
  qvplat::SetMachineSetting("drive.c.free", "1024");
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    SetLanguage(language.id);
    auto catalogue = MakeCatalogue(language.id, {100, 200, 300, 400, 0, 0, 0});
    ModalSteps steps;
    std::vector<int> cut;
    std::vector<std::u16string> said;
    // Builds the handler for one message box. `name` is captured by value because it is a
    // parameter of this outer lambda and is gone when the handler runs; the collections and the
    // language are captured by reference and live through the dialog call.
    auto picture = [&](const char* name) {
      return [&, name](HWND box) {
        said.push_back(TextOf(box, 2002));
        for (int id : PictureBox(box, std::string("instdialogs_box_") + name + "_" + language.tag + ".png"))
          cut.push_back(id);
        PostClick(GetDlgItem(box, IDOK));
      };
    };
    steps.OnPage(kList, [](HWND page) { PostClick(GetDlgItem(page, kInstall)); });
    steps.OnMessageBox(picture("no_room"));
    steps.Then([] { return ShownMessageBox() ? nullptr : ShownWith(kList); },
               [](HWND page) { PostClick(GetDlgItem(page, 3151)); });
    // Both paths go into the same folder dialog, which stays open after a refusal. Each round
    // waits for the previous box to close before typing.
    for (const auto& refusal : {std::pair{u"C:\\Windows\\Quorvel", "folder_unusable"},
                                std::pair{u"D:\\Quorvel", "folder_not_fixed"}}) {
      // Taken out of the loop variable so that the step can hold the pointer by value: the pair no
      // longer exists when the step runs, but the string literal does.
      const char16_t* typed = refusal.first;
      const char* name = refusal.second;
      steps.Then([] { return ShownMessageBox() ? nullptr : ShownWith(3200); },
                 [typed](HWND folder) {
                   SetWindowTextW(GetDlgItem(folder, 3200), typed);
                   PostClick(GetDlgItem(folder, IDOK));
                 });
      steps.OnMessageBox(picture(name));
    }
    steps.Then([] { return ShownMessageBox() ? nullptr : ShownWith(3200); },
               [](HWND folder) { PostClick(GetDlgItem(folder, IDCANCEL)); });
    steps.Then([] { return ShownWith(3200) ? nullptr : ShownWith(kList); },
               [](HWND page) { PostClick(GetDlgItem(page, kBack)); });
    SoftwareSelectionInfo result{};
    EXPECT_EQ(Bind<SoftwareDlgFn>("drvinstSoftwareDlg")(&catalogue->info, &result), kPageForward);
    EXPECT_FALSE(steps.timedOut);
    // Compares the order as well as the words: one message from Install, then the two refusals in
    // the order their paths were typed.
    EXPECT_EQ(said, (std::vector<std::u16string>{T(language.id, "nospace"), T(language.id, "unusable"),
                                                 T(language.id, "notfixed")}));
    EXPECT_TRUE(cut.empty()) << "cut: " << testing::PrintToString(cut);
  }
}

}  // namespace
}  // namespace qvdlgtest
