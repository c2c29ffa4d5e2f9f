// The favorites' screens that only the test model of data/favorites has,
// worked by a scripted user: the save and load dialogs of the PostScript
// layouts, and the edit dialog's tree over the model's tab of colour, font,
// length and time settings. The selector and the save and edit dialogs the
// P7410 offers are shown on its own description
// (shipped_favorites_test.cpp).
#include "selector_fixture.h"

namespace {

using namespace favtest;

// ---- The save and load dialogs of the PostScript layouts --------------------------------

constexpr int kSettingBox = 2501, kSettingDelete = 2503;

TEST_F(FavoriteSelector, TheSettingDialogsSaveRecallAndDeleteFavoritesOfTheOneList) {
  SaveAs(u"Office");
  Set("Copies", "3");
  qvplat::ScriptedMessageBoxes boxes;
  OpenWithUser("DLG_D018_SaveSetting", [&](HWND dialog) {
    HWND box = GetDlgItem(dialog, kSettingBox);
    EXPECT_EQ(Rows(box), (std::vector<std::u16string>{u"Office", u"<New Setting>"}));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "no name yet";
    TypeInto(box, u"<New Setting>");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "the placeholder is no name";
    TypeInto(box, u"Draft");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    qvtest::Screenshot(dialog, "p7410-favorites-save-settings.png");
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(Listed(data()), "Standard,Two-Sided,Office,Draft");
  Kzpf::CUICmd_Favorite store(data());
  std::u16string value;
  bool isDefault = true;
  EXPECT_TRUE(store.ReadFavoriteValue(u"Draft", "Copies", value, isDefault));
  EXPECT_EQ(value, u"3");

  // A stored name asks before it is saved over; Cancel keeps the dialog.
  Set("Copies", "5");
  OpenWithUser("DLG_D018_SaveSetting", [&](HWND dialog) {
    TypeInto(GetDlgItem(dialog, kSettingBox), u"Draft");
    boxes.Press(IDCANCEL);
    ui::Click(GetDlgItem(dialog, IDOK));
    EXPECT_TRUE(IsWindowVisible(dialog));
    boxes.Press(IDOK);
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(store.ReadFavoriteValue(u"Draft", "Copies", value, isDefault));
  EXPECT_EQ(value, u"5");

  // Recalled: the favorite's settings; deleted: the others keep their places.
  SaveAs(u"Memo");
  Set("Copies", "1");
  OpenWithUser("DLG_D019_LoadSetting", [&](HWND dialog) {
    HWND box = GetDlgItem(dialog, kSettingBox);
    ASSERT_TRUE(ui::PickItem(box, u"Draft"));
    ui::Pump();
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Value("Copies"), "5");
  OpenWithUser("DLG_D019_LoadSetting", [&](HWND dialog) {
    HWND box = GetDlgItem(dialog, kSettingBox);
    ASSERT_TRUE(ui::PickItem(box, u"Office"));
    ui::Pump();
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kSettingDelete)));
    boxes.Press(IDOK);
    ui::Click(GetDlgItem(dialog, kSettingDelete));
    ui::Pump();
    EXPECT_EQ(Rows(box), (std::vector<std::u16string>{u"Draft", u"Memo", u"<New Setting>"}));
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(Listed(data()), "Standard,Two-Sided,Draft,Memo");
  Kzpf::CUICmd_Favorite again(data());
  EXPECT_TRUE(again.IsUserFavorite(u"Memo"));
}

// A recalled favorite that breaks a rule the sheet applies as it opens:
// the rule corrects it, and the user is asked whether the favorite keeps
// the correction.
TEST_F(FavoriteSelector, TheLoadDialogAsksWhetherTheFavoriteKeepsWhatTheRulesChanged) {
  for (const int answer : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(answer == IDOK ? "kept" : "not kept");
    SaveAs(u"Clash");
    {
      Kzpf::CUICmd_Favorite store(data());
      ASSERT_TRUE(store.WriteFavoriteValue(u"Clash", "TonerSave", u"On")) << store.LastError();
      ASSERT_TRUE(store.WriteFavoriteValue(u"Clash", "Resolution", u"1200dpi")) << store.LastError();
    }
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(answer);
    OpenWithUser("DLG_D019_LoadSetting", [&](HWND dialog) {
      ASSERT_TRUE(ui::PickItem(GetDlgItem(dialog, kSettingBox), u"Clash"));
      ui::Pump();
      ui::Click(GetDlgItem(dialog, IDOK));
    });
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find(u"Toner Save: Off"), std::u16string::npos)
        << qvplat::ToUtf8(boxes.Shown()[0].text);
    EXPECT_EQ(Value("Resolution"), "1200dpi");
    EXPECT_EQ(Value("TonerSave"), "Off");
    EXPECT_EQ(Value("SettingName"), "Clash");
    Kzpf::CUICmd_Favorite store(data());
    std::u16string value;
    bool isDefault = true;
    store.ReadFavoriteValue(u"Clash", "TonerSave", value, isDefault);
    EXPECT_EQ(value, answer == IDOK ? u"Off" : u"On");
  }
}

// The corrected set kept as the user asked, but the store refuses it (the
// favorite's key may only be read): the user is told, the recalled settings
// stay current and the favorite as it was.
TEST_F(FavoriteSelector, TheLoadDialogSaysWhenTheCorrectedFavoriteCannotBeStored) {
  SaveAs(u"Clash");
  Kzpf::CUICmd_Favorite store(data());
  ASSERT_TRUE(store.WriteFavoriteValue(u"Clash", "TonerSave", u"On")) << store.LastError();
  ASSERT_TRUE(store.WriteFavoriteValue(u"Clash", "Resolution", u"1200dpi")) << store.LastError();
  HKEY key = nullptr;
  const std::u16string path = store.KeyPath() + u"\\" + Kzpf::WideToHex(u"Clash");
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR readOnly = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                                   nullptr));
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, readOnly), ERROR_SUCCESS);
  LocalFree(readOnly);
  RegCloseKey(key);
  qvplat::ScriptedMessageBoxes boxes;
  boxes.Press(IDOK);
  boxes.Press(IDOK);
  OpenWithUser("DLG_D019_LoadSetting", [&](HWND dialog) {
    ASSERT_TRUE(ui::PickItem(GetDlgItem(dialog, kSettingBox), u"Clash"));
    ui::Pump();
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  ASSERT_EQ(boxes.Shown().size(), 2u) << "the question, then the refusal";
  EXPECT_NE(boxes.Shown()[1].text.find(u"cannot be saved as \"Clash\""), std::u16string::npos)
      << qvplat::ToUtf8(boxes.Shown()[1].text);
  EXPECT_EQ(Value("TonerSave"), "Off") << "the recalled settings stay, corrected";
  std::u16string value;
  bool isDefault = true;
  store.ReadFavoriteValue(u"Clash", "TonerSave", value, isDefault);
  EXPECT_EQ(value, u"On") << "the stored favorite is as it was";
}

// Settings of their own kinds in the tree: the colour's three parts, the
// font's face, style and size, a length in the user's unit without its
// range, a time of day.
TEST_F(FavoriteSelector, TheTreeShowsColoursFontsLengthsAndTimesInLinesOfTheirOwn) {
  Set("Units", "Millimeter");
  ASSERT_EQ(data().SetValue(std::string("wmColor"), 8421631), S_OK);  // grey but for red
  ASSERT_EQ(data().SetValue(std::string("LeftRightShift"), 125), S_OK);
  ASSERT_EQ(data().SetValue(std::string("DelayedPrintTime"), 0x0905), S_OK);
  SaveAs(u"Marked");
  std::vector<std::u16string> lines;
  OpenWithUser("DLG_D048_EditSetting", [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kList), tree = GetDlgItem(dialog, 2412);
    ASSERT_TRUE(ui::PickItem(list, u"Marked"));
    ui::Pump();
    TreeLines(tree, TreeView_GetRoot(tree), lines);
    // The branch in view, for the picture.
    for (HTREEITEM at = TreeView_GetRoot(tree); at != nullptr; at = TreeView_GetNextSibling(tree, at)) {
      if (TreeView_GetNextSibling(tree, at) == nullptr) SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(at));
    }
    ui::Pump();
    qvtest::Screenshot(dialog, "p7410-favorites-edit-tree-lines.png");
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  });
  const auto from = std::find(lines.begin(), lines.end(), u"+Favorite Lines");
  ASSERT_NE(from, lines.end());
  EXPECT_EQ(std::vector<std::u16string>(from, lines.end()),
            (std::vector<std::u16string>{u"+Favorite Lines", u"+Color", u"*R : 255", u"G : 128", u"B : 128", u"Font",
                                         u"Font name : Arial", u"Font style : Regular", u"Font size : 72",
                                         u"*Shift Left/Right  : 12.5", u"*Print At : 9:5"}));
}

}  // namespace

