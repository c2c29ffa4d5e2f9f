// The favorites' screens over the shipped P7410's own description, in a
// program of its own (a program loads one description per driver), worked
// by a scripted user: the selector of the Basic tab in a real sheet of the
// common property-sheet UI (the default favorite standing in for an empty
// choice, a pick applying the favorite, the changed mark, a favorite
// another store saved, a stored value the model refuses), the save dialog
// with a comment (its checks, and a save the store refuses keeping the
// dialog open) and the edit dialog (order, names swapped, delete, a refused
// write, a favorite exported and imported again, a damaged file refused,
// the tree of the favorite's settings).
#include <vector>

#include "selector_fixture.h"

namespace {

using namespace favtest;

// The Basic tab's selector.
constexpr int kSelector = 1116;

// The shipped P7410's predefined favorites: "Standard" (the description's
// defaults) and "Two-Sided" (the duplex unit's long edge). Before the user
// saves any, the edit dialog lists those two, and with one of them picked
// offers nothing to rename, comment on, delete, move up or export.
class ShippedFavorites : public FavoriteSelector {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return kzfwtest::InstalledTemplate::Get(); }
};

TEST_F(ShippedFavorites, ThePredefinedFavoritesAreListedAndCannotBeRenamedOrDeleted) {
  Kzpf::CUICmd_Favorite store(data());
  Kzpf::WideNames names;
  store.GetFavoriteList(names);
  EXPECT_EQ(names, (Kzpf::WideNames{u"Standard", u"Two-Sided"}));
  EXPECT_TRUE(store.IsPredefinedFavorite(u"Standard"));
  EXPECT_FALSE(store.IsUserFavorite(u"Two-Sided"));
  std::u16string value;
  bool isDefault = true;
  ASSERT_TRUE(store.ReadFavoriteValue(u"Two-Sided", "Duplex", value, isDefault));
  EXPECT_EQ(value, u"DuplexLongEdge");
  EXPECT_FALSE(isDefault);
  std::vector<bool> enabled;
  LRESULT listed = 0;
  OpenWithUser("DLG_D048_EditSetting", [&](HWND dialog) {
    ui::Pump();
    listed = SendMessageW(GetDlgItem(dialog, kList), LB_GETCOUNT, 0, 0);
    ASSERT_TRUE(ui::PickItem(GetDlgItem(dialog, kList), u"Standard"));
    ui::Pump();
    for (int id : {kNameEdit, kCommentEdit, kDelete, kUp, kExport}) enabled.push_back(IsWindowEnabled(GetDlgItem(dialog, id)));
    qvtest::Screenshot(dialog, "edit-favorites-predefined.png");
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(enabled, std::vector<bool>(5, false)) << "name, comment, delete, up, export";
}

// Settings at the description's defaults show "Standard" in the selector
// without the changed mark (a default no setting ever takes, as the zoom
// percentage's was, marked every fresh queue as changed).
TEST_F(ShippedFavorites, TheDefaultsShowTheStandardFavoriteUnchanged) {
  // This machine's queue has A4; the description's default is Letter.
  Set("PaperSize", "Letter");
  std::u16string field;
  Show(
      [&](HWND sheet, HWND page) {
        HWND combo = GetDlgItem(page, kSelector);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(Value("FavoriteCurrentSelName"), "Standard");
        EXPECT_EQ(Value("IsFavoriteChanged"), "False");
        ASSERT_NE(Selector(), nullptr);
        field = Selector()->FieldText(u"Standard");
        qvtest::Screenshot(sheet, "basic-standard-fresh.png");
      },
      "TAB_T013_Basic");
  EXPECT_EQ(qvplat::ToUtf8(field), "Standard");
}

TEST_F(ShippedFavorites, APickAppliesTheFavoriteAndTheBoxMarksLaterChanges) {
  Set("Copies", "3");
  Set("Orientation", "Landscape");
  SaveAs(u"Office");
  Set("Copies", "1");
  Set("Orientation", "Portrait");
  Show([&](HWND sheet, HWND page) {
    HWND combo = GetDlgItem(page, kSelector);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(IsWindowVisible(combo));
    EXPECT_EQ(Rows(combo), (std::vector<std::u16string>{u"Standard", u"Two-Sided", u"Office"}));
    // Nothing picked yet: the default favorite stands in and is kept.
    EXPECT_EQ(ui::SelectedIndex(combo), 0);
    EXPECT_EQ(Value("FavoriteCurrentSelName"), "Standard");
    // "Standard" holds the description's defaults; the queue's paper (A4)
    // is not its default (Letter).
    ASSERT_EQ(Value("PaperSize"), "A4");
    EXPECT_EQ(Value("IsFavoriteChanged"), "True");

    ASSERT_TRUE(ui::PickItem(combo, u"Office"));
    ui::Pump();
    EXPECT_EQ(Value("Copies"), "3");
    EXPECT_EQ(Value("Orientation"), "Landscape");
    EXPECT_EQ(Value("FavoriteCurrentSelName"), "Office");
    EXPECT_EQ(Value("IsFavoriteChanged"), "False");
    EXPECT_EQ(ui::SelectedIndex(combo), 2);
    qvtest::Screenshot(sheet, "p7410-favorites-selector.png");

    // A change of the page's own afterwards: the field shows the mark.
    Set("Copies", "5");
    Refresh();
    EXPECT_EQ(Value("IsFavoriteChanged"), "True");
    EXPECT_EQ(Selector()->FieldText(u"Office"), u"* Office");
    qvtest::Screenshot(sheet, "p7410-favorites-selector-changed.png");

    // A predefined favorite's values come from the description.
    ASSERT_TRUE(ui::PickItem(combo, u"Two-Sided"));
    ui::Pump();
    EXPECT_EQ(Value("Duplex"), "DuplexLongEdge");
    EXPECT_EQ(Value("Copies"), "1");
  }, "TAB_T013_Basic");
}

TEST_F(ShippedFavorites, AFavoriteStoredMeanwhileIsListedAndAnUnknownValueIsRefusedWithAMessage) {
  SaveAs(u"Draft");
  // A value the model does not have, as a damaged or older store holds it.
  {
    Kzpf::CUICmd_Favorite store(data());
    ASSERT_TRUE(Kzpf::CCurrentUserRegAccess(store.KeyPath() + u"\\" + Kzpf::WideToHex(u"Draft"))
                    .WriteString(u"PaperSize", u"NoSuchPaper"));
  }
  Show([&](HWND, HWND page) {
    HWND combo = GetDlgItem(page, kSelector);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(Rows(combo).size(), 3u);
    Set("Copies", "4");
    SaveAs(u"Later");
    Refresh();
    EXPECT_EQ(Rows(combo).back(), u"Later");

    const std::string paper = Value("PaperSize");
    qvplat::ScriptedMessageBoxes boxes;
    ASSERT_TRUE(ui::PickItem(combo, u"Draft"));
    ui::Pump();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"Settings Reset");
    EXPECT_EQ(Value("PaperSize"), paper) << "the refused value leaves the setting as it was";
    EXPECT_EQ(Value("Copies"), "1") << "the favorite's other values are applied";
    EXPECT_EQ(Value("FavoriteCurrentSelName"), "Draft");
  }, "TAB_T013_Basic");
}

TEST_F(ShippedFavorites, TheSaveDialogStoresTheSettingsUnderANewNameWithItsComment) {
  Set("Copies", "2");
  Set("Duplex", "DuplexLongEdge");
  ASSERT_EQ(data().SetValue(std::string("FavoriteCurrentSelName"), std::u16string(u"Standard")), S_OK);
  qvplat::ScriptedMessageBoxes boxes;
  const INT_PTR result = OpenWithUser("DLG_D058_SaveSetting", [&](HWND dialog) {
    // A predefined favorite picked on the page: the name starts empty.
    EXPECT_EQ(ui::TextOf(GetDlgItem(dialog, kNameBox)), u"");
    TypeInto(GetDlgItem(dialog, kNameBox), u"Two copies");
    TypeInto(GetDlgItem(dialog, kCommentBox), u"Both sides, \u00e9t\u00e9");
    EXPECT_EQ(ui::TextOf(GetDlgItem(dialog, kNameBox)), u"Two copies");
    qvtest::Screenshot(dialog, "p7410-favorites-save-dialog.png");
    ui::Click(GetDlgItem(dialog, IDOK));
    for (const auto& box : boxes.Shown()) ADD_FAILURE() << qvplat::ToUtf8(box.caption) << ": " << qvplat::ToUtf8(box.text);
  });
  EXPECT_EQ(result, IDOK);
  Kzpf::CUICmd_Favorite store(data());
  ASSERT_TRUE(store.IsUserFavorite(u"Two copies"));
  std::u16string comment, value;
  ASSERT_TRUE(store.ReadFavoriteComment(u"Two copies", comment));
  EXPECT_EQ(comment, u"Both sides, \u00e9t\u00e9");
  bool isDefault = true;
  EXPECT_TRUE(store.ReadFavoriteValue(u"Two copies", "Copies", value, isDefault));
  EXPECT_EQ(value, u"2");
  EXPECT_EQ(Value("FavoriteCurrentSelName"), "Two copies");
}

TEST_F(ShippedFavorites, TheSaveDialogRefusesTakenNamesAndTooManyAndStaysOpenWhenTheStoreRefuses) {
  SaveAs(u"Office");
  qvplat::ScriptedMessageBoxes boxes;
  OpenWithUser("DLG_D058_SaveSetting", [&](HWND dialog) {
    HWND name = GetDlgItem(dialog, kNameBox);
    for (const char16_t* taken : {u"Office", u"Two-Sided"}) {
      TypeInto(name, taken);
      ui::Click(GetDlgItem(dialog, IDOK));
      EXPECT_TRUE(IsWindowVisible(dialog)) << "a name in use is refused";
    }
    EXPECT_EQ(boxes.Shown().size(), 2u);

    // A name the rules accept but the store cannot keep (its key name would
    // pass the registry's limit): the reason is shown, the dialog stays.
    const std::u16string longest(64, u'n');
    TypeInto(name, longest);
    ui::Click(GetDlgItem(dialog, IDOK));
    EXPECT_TRUE(IsWindowVisible(dialog)) << "a failed save keeps the dialog open";
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown().back().icon, static_cast<UINT>(MB_ICONERROR));
    EXPECT_NE(boxes.Shown().back().text.find(u"cannot"), std::u16string::npos)
        << qvplat::ToUtf8(boxes.Shown().back().text);
    EXPECT_EQ(ui::TextOf(name), longest) << "what was typed stays";
    Kzpf::CUICmd_Favorite store(data());
    EXPECT_FALSE(store.FavoriteExists(longest));

    TypeInto(name, u"Short");
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  Kzpf::CUICmd_Favorite store(data());
  EXPECT_TRUE(store.IsUserFavorite(u"Short"));

  // As many user favorites as "SelectFavoriteName" has options: no more.
  SaveAs(u"Third");
  SaveAs(u"Fourth");
  const size_t before = boxes.Shown().size();
  OpenWithUser("DLG_D058_SaveSetting", [&](HWND dialog) {
    TypeInto(GetDlgItem(dialog, kNameBox), u"Fifth");
    ui::Click(GetDlgItem(dialog, IDOK));
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(boxes.Shown().size(), before + 1);
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_FALSE(store.FavoriteExists(u"Fifth"));
}

TEST_F(ShippedFavorites, TheEditDialogReordersSwapsNamesAndDeletesAndKeepsAFailedWriteOpen) {
  for (const char16_t* name : {u"A", u"B", u"C"}) SaveAs(name);
  ASSERT_EQ(Listed(data()), "Standard,Two-Sided,A,B,C");
  Kzpf::CUICmd_Favorite store(data());
  ASSERT_TRUE(store.WriteFavoriteValue(u"A", "Copies", u"7"));
  qvplat::ScriptedMessageBoxes boxes;
  OpenWithUser("DLG_D048_EditSetting", [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kList), name = GetDlgItem(dialog, kNameEdit);
    // A predefined favorite takes no other name.
    ASSERT_TRUE(ui::PickItem(list, u"Standard"));
    ui::Pump();
    EXPECT_FALSE(IsWindowEnabled(name));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kDelete)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kUp))) << "the first entry goes no higher";

    // B one up; then A and B swap their names through a third one.
    ASSERT_TRUE(ui::PickItem(list, u"B"));
    ui::Click(GetDlgItem(dialog, kUp));
    ui::Pump();
    EXPECT_EQ(ui::SelectedIndex(list), 2);
    TypeInto(name, u"X");
    ASSERT_TRUE(ui::PickItem(list, u"A"));
    ui::Pump();
    TypeInto(name, u"C");
    ui::Click(list);  // leaving the box: "C" is another entry's name
    ui::Pump();
    ASSERT_EQ(boxes.Shown().size(), 1u) << "a name in use";
    EXPECT_EQ(ui::TextOf(name), u"A");
    TypeInto(name, u"B");
    ASSERT_TRUE(ui::PickItem(list, u"X"));
    ui::Pump();
    TypeInto(name, u"A");
    ASSERT_TRUE(ui::PickItem(list, u"B"));
    ui::Pump();
    EXPECT_EQ(ui::SelectedIndex(list), 3) << "the list follows the edits";
    TypeInto(GetDlgItem(dialog, kCommentEdit), u"was A");

    // C is deleted at once, whatever the dialog's end.
    ASSERT_TRUE(ui::PickItem(list, u"C"));
    ui::Pump();
    boxes.Press(IDOK);
    ui::Click(GetDlgItem(dialog, kDelete));
    ui::Pump();
    EXPECT_EQ(Listed(data()), "Standard,Two-Sided,A,B");

    // A name the registry cannot hold: the write fails, the dialog stays.
    ASSERT_TRUE(ui::PickItem(list, u"B"));
    ui::Pump();
    const size_t shown = boxes.Shown().size();
    TypeInto(name, std::u16string(64, u'n'));
    ui::Click(GetDlgItem(dialog, IDOK));
    ui::Pump();
    EXPECT_TRUE(IsWindowVisible(dialog)) << "a failed write keeps the dialog open";
    ASSERT_EQ(boxes.Shown().size(), shown + 1);
    EXPECT_EQ(boxes.Shown().back().icon, static_cast<UINT>(MB_ICONERROR));
    qvtest::Screenshot(dialog, "p7410-favorites-edit-dialog.png");
    TypeInto(name, u"B");
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Listed(data()), "Standard,Two-Sided,A,B") << "the order as the list has it";
  std::u16string value, comment;
  bool isDefault = true;
  EXPECT_TRUE(store.ReadFavoriteValue(u"B", "Copies", value, isDefault));
  EXPECT_EQ(value, u"7") << "the favorite that was A is B now, its values with it";
  EXPECT_TRUE(store.ReadFavoriteComment(u"B", comment));
  EXPECT_EQ(comment, u"was A");
  EXPECT_FALSE(store.ReadFavoriteValue(u"A", "Copies", value, isDefault));
}

TEST_F(ShippedFavorites, AFavoriteExportedFromTheEditDialogComesBackUnderANewNameAndADamagedFileAddsNothing) {
  SaveAs(u"Office");
  Kzpf::CUICmd_Favorite store(data());
  ASSERT_TRUE(store.WriteFavoriteValue(u"Office", "Copies", u"4"));
  ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<LPCWSTR>(u"C:\\Exports"), nullptr));
  {
    HANDLE bad = CreateFileW(reinterpret_cast<LPCWSTR>(u"C:\\Exports\\bad.mrw"), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(bad, INVALID_HANDLE_VALUE);
    const char text[] = "[Header]\r\nModel Name=Other Printer\r\nSel Name=Bad\r\n";
    DWORD written = 0;
    WriteFile(bad, text, sizeof text - 1, &written, nullptr);
    CloseHandle(bad);
  }
  qvplat::ScriptedMessageBoxes boxes;
  qvplat::ScriptedCommonDialogs files;
  OpenWithUser("DLG_D048_EditSetting", [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kList);
    ASSERT_TRUE(ui::PickItem(list, u"Office"));
    ui::Pump();
    files.Choose(u"C:\\Exports\\office.mrw");
    ui::Click(GetDlgItem(dialog, kExport));
    ui::Pump();
    ASSERT_EQ(files.Shown().size(), 1u);
    EXPECT_EQ(files.Shown()[0].title, u"Export Favorite");
    EXPECT_TRUE(boxes.Shown().empty());

    // A damaged or foreign file is refused with its reason; the dialog asks
    // again, and a cancel adds nothing.
    files.Choose(u"C:\\Exports\\bad.mrw");
    files.Cancel();
    ui::Click(GetDlgItem(dialog, kImport));
    ui::Pump();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(qvplat::ToUtf8(boxes.Shown()[0].text).find("Other Printer"), std::string::npos)
        << qvplat::ToUtf8(boxes.Shown()[0].text);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);

    // The export again: its name is taken, so it joins the list to be renamed.
    files.Choose(u"C:\\Exports\\office.mrw");
    ui::Click(GetDlgItem(dialog, kImport));
    ui::Pump();
    ASSERT_EQ(boxes.Shown().size(), 2u) << "message 57: the name is in use";
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(ui::SelectedIndex(list), 3);
    TypeInto(GetDlgItem(dialog, kNameEdit), u"Office copy");
    qvtest::Screenshot(dialog, "p7410-favorites-edit-imported.png");
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Listed(data()), "Standard,Two-Sided,Office,Office copy");
  std::u16string value, comment;
  bool isDefault = true;
  EXPECT_TRUE(store.ReadFavoriteValue(u"Office copy", "Copies", value, isDefault));
  EXPECT_EQ(value, u"4");
  EXPECT_TRUE(store.ReadFavoriteComment(u"Office copy", comment));
  EXPECT_EQ(comment, u"for the office");
}

// A favorite whose values break a rule of this printer is corrected as it
// is imported, the user told; the page's settings stay as they were.
TEST_F(ShippedFavorites, AnImportedFavoriteThatBreaksARuleIsCorrectedAfterTellingTheUser) {
  ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<LPCWSTR>(u"C:\\Exports"), nullptr));
  {
    Kzpf::CUICmd_Favorite store(data());
    Kzpf::CFavoriteINIFileInfo file(u"C:\\Exports\\clash.mrw", data(), store);
    ASSERT_TRUE(file.WriteFavorite(Kzpf::FavoriteEntry{u"Clash", u"", {{"Duplex", u"DuplexLongEdge"}, {"PaperType", u"OHP"}}}))
        << file.LastError();
  }
  const std::string duplex = Value("Duplex"), paperType = Value("PaperType");
  qvplat::ScriptedMessageBoxes boxes;
  qvplat::ScriptedCommonDialogs files;
  OpenWithUser("DLG_D048_EditSetting", [&](HWND dialog) {
    files.Choose(u"C:\\Exports\\clash.mrw");
    ui::Click(GetDlgItem(dialog, kImport));
    ui::Pump();
    EXPECT_EQ(boxes.Shown().size(), 1u) << "what the rules change is shown";
    EXPECT_EQ(Value("Duplex"), duplex);
    EXPECT_EQ(Value("PaperType"), paperType);
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  Kzpf::CUICmd_Favorite store(data());
  std::u16string value;
  bool isDefault = true;
  ASSERT_TRUE(store.IsUserFavorite(u"Clash"));
  EXPECT_TRUE(store.ReadFavoriteValue(u"Clash", "PaperType", value, isDefault));
  EXPECT_EQ(value, u"OHP");
  store.ReadFavoriteValue(u"Clash", "Duplex", value, isDefault);
  EXPECT_EQ(value, u"None") << "two-sided printing is not for transparencies";
}

// The favorites' icons come from the layout library: a predefined
// favorite's own, the user favorites' shared one; a name without an icon
// of its own gets the given one, and none when there is none.
TEST_F(ShippedFavorites, EachFavoriteHasTheIconOfItsKind) {
  SaveAs(u"Office");
  Kzpf::CUICmd_Favorite store(data());
  const struct {
    const char16_t* name;
    const char* key;
    DWORD userIcon;
    bool icon;
  } cases[] = {
      {u"Standard", "*Bitmap:", 0, true},   {u"Two-Sided", "*Bitmap:", 0, true},
      {u"Office", "*Bitmap:", 0, true},     // the list's own
      {u"Office", "*Bitmap2:", 0, false},   // the model names no second set
      {u"Office", "*Bitmap2:", 20642, true},
      {u"Office", "*Bitmap:", 4711, false},  // no such icon
  };
  for (const auto& c : cases) {
    HICON icon = Kzpf::LoadFavoriteIcon(data(), store, c.name, c.key, c.userIcon);
    EXPECT_EQ(icon != nullptr, c.icon) << qvplat::ToUtf8(c.name) << " " << c.key << " " << c.userIcon;
    if (icon != nullptr) DestroyIcon(icon);
  }
}

TEST_F(ShippedFavorites, TheEditDialogsTreeShowsTheFavoritesSettingsWithItsOwnValuesMarked) {
  Set("Copies", "4");
  Set("Orientation", "Landscape");
  SaveAs(u"Office");
  Set("Copies", "1");
  Set("Orientation", "Portrait");
  OpenWithUser("DLG_D048_EditSetting", [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kList), tree = GetDlgItem(dialog, 2412);
    ASSERT_TRUE(ui::PickItem(list, u"Office"));
    ui::Pump();
    std::vector<std::u16string> lines;
    TreeLines(tree, TreeView_GetRoot(tree), lines);
    auto has = [&](const std::u16string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(has(u"*Copies : 4")) << qvplat::ToUtf8(lines.front());
    EXPECT_TRUE(has(u"*Orientation : Landscape"));
    EXPECT_TRUE(has(u"+Basic")) << "a branch with a value of the favorite's own is open";
    EXPECT_EQ(Value("Copies"), "1") << "the settings are put back after the tree is built";
    qvtest::Screenshot(dialog, "p7410-favorites-edit-tree.png");

    ASSERT_TRUE(ui::PickItem(list, u"Standard"));
    ui::Pump();
    lines.clear();
    TreeLines(tree, TreeView_GetRoot(tree), lines);
    EXPECT_TRUE(has(u"Copies : 1")) << "the predefined favorite's value is the default";
    EXPECT_FALSE(has(u"*Copies : 4"));
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  });
}

}  // namespace
