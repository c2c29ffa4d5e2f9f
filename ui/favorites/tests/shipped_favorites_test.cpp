// The favorites' edit dialog over the shipped P7410's own description, in
// a program of its own (a program loads one description per driver).
#include <vector>

#include "selector_fixture.h"

namespace {

using namespace favtest;

// The dialog's list, name and comment boxes and its buttons.
constexpr int kList = 2401, kNameEdit = 2403, kCommentEdit = 2405, kUp = 2407, kDelete = 2409, kExport = 2410;

// The shipped P7410 has no predefined favorites: before the first is saved
// the edit dialog lists none, and offers nothing to name, delete or export.
class ShippedFavorites : public FavoriteSelector {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return kzfwtest::InstalledTemplate::Get(); }
};

TEST_F(ShippedFavorites, TheEditDialogWithoutFavoritesOffersNothingToChange) {
  Kzpf::WideNames names;
  Kzpf::CUICmd_Favorite(data()).GetFavoriteList(names);
  ASSERT_TRUE(names.empty());
  std::vector<bool> enabled;
  OpenWithUser("DLG_D048_EditSetting", [&](HWND dialog) {
    ui::Pump();
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kList), LB_GETCOUNT, 0, 0), 0);
    for (int id : {kNameEdit, kCommentEdit, kDelete, kUp, kExport}) enabled.push_back(IsWindowEnabled(GetDlgItem(dialog, id)));
    qvtest::Screenshot(dialog, "edit-favorites-none.png");
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(enabled, std::vector<bool>(5, false)) << "name, comment, delete, up, export";
}

}  // namespace
