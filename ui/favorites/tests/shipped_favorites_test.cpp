// The favorites' selector and edit dialog over the shipped P7410's own
// description, in a program of its own (a program loads one description per
// driver).
#include <vector>

#include "selector_fixture.h"

namespace {

using namespace favtest;

// The Basic tab's selector; the dialog's list, name and comment boxes and its buttons.
constexpr int kSelector = 1116;
constexpr int kList = 2401, kNameEdit = 2403, kCommentEdit = 2405, kUp = 2407, kDelete = 2409, kExport = 2410;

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

}  // namespace
