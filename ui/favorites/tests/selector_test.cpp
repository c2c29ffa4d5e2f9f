// The favorites selector on the test model of data/favorites (the P7410's
// own layout has no favorites): the paper/output tab in a real sheet of the
// common property-sheet UI, worked by a scripted user: the default favorite
// standing in for an empty choice, a pick applying the favorite, the
// changed mark, a favorite another store saved, and a stored value the model
// refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

#include "DevmodeHandler.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "FavoriteControls.h"
#include "FavoriteSelector.h"
#include "FavoriteStore.h"
#include "KzText.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "UserRegistry.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/compstui.h"
#include "win/prsht.h"

namespace ui = qvtest::ui;

namespace {

constexpr int kSelectorId = 1301;

const kzfwtest::InstalledTemplate& FavoritesTemplate() {
  static const kzfwtest::InstalledTemplate made(
      {{"P7410_Layout.dxi", "*Tab: TAB_T003_PaperOutput\n{\n    *Resource: RESDLL.LAYRES.1003\n",
        "*Tab: TAB_T003_PaperOutput\n{\n    *Resource: RESDLL.FavRes.1003\n"
        "    *ComboBox: CMB_T003_SelectFavoriteName\n    {\n        *Feature: SelectFavoriteName\n"
        "        *Resource: RESDLL.FavRes.1301\n        *Title: RESDLL.FavRes.1302\n    }\n"}},
      {std::filesystem::path(KZFAVTEST_MODEL_DIR) / "P7410_Favorites.dxdt"},
      {qvplat::ModuleOutputDir() / "kzfavl.so"});
  return made;
}

class FavoriteSelector : public kzfwtest::InstalledP7410 {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return FavoritesTemplate(); }

  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    InitCommonControls();
    Kzpf::RegisterFavoriteControlClasses();
    handler_ = std::make_unique<Kzpf::CDevmodeHandler>(printer(), Kzpf::CDevmodeHandler::kUiPlugIn);
    bool fromQueue = false;
    core_ = kzfwtest::MakeSessionCore(printer(), kzfwtest::ShippedDataFile("P7410.gpd"), u"P7410", *handler_,
                                      &fromQueue);
    ASSERT_TRUE(core_->Ok()) << core_->Error();
    Kzpf::SettingsParts parts;
    parts.printer = printer();
    parts.description = description();
    parts.corePS = core_->PS();
    parts.coreUni = core_->Uni();
    parts.publicDevmode = core_->Devmode();
    session_ = std::make_unique<Kzpf::CSettingsSession>();
    ASSERT_EQ(session_->Wire(parts, core_->UI(), core_->UIObject()), S_OK);
    Kzpf::PrivateDevmodeBlock* block =
        fromQueue ? Kzpf::TakeHandedInBlock(*handler_, core_->Devmode(), core_->DevmodeSize(),
                                            static_cast<int>(core_->Data()->Kind()))
                  : Kzpf::AnswerDefaultRequest(*handler_, core_->Devmode(), &session_->Manager());
    ASSERT_NE(block, nullptr);
    parts.privateDevmode = block;
    std::string error;
    ASSERT_TRUE(session_->Open(parts, core_->UI(), core_->UIObject(), Kzpf::SettingsKind::kDefault, &error)) << error;
    name_ = u"P7410";
    param_.cbSize = sizeof(param_);
    param_.hPrinter = printer();
    param_.pPrinterName = name_.data();
  }
  void TearDown() override {
    tab_.reset();
    display_.reset();
    system_.reset();
    session_.reset();
    core_.reset();
    handler_.reset();
    kzfwtest::InstalledP7410::TearDown();
  }

  Kzpf::IDataMgr& data() { return session_->Data(); }
  std::string Value(const char* feature) {
    std::string value;
    if (FAILED(data().GetValue(std::string(feature), value))) return "<unreadable>";
    return value;
  }
  void Set(const char* feature, const char* option) {
    if (std::string(feature) == "Copies") {
      ASSERT_EQ(data().SetValue(std::string(feature), Kzpf::Utf8ToWide(option)), S_OK);
    } else {
      ASSERT_TRUE(data().ChangeOptionSilently(feature, option, data().GetCstHandler())) << feature << "=" << option;
    }
  }
  // Saves the settings as a user favorite, as another process's store does.
  void SaveAs(const std::u16string& name) {
    Kzpf::CUICmd_Favorite store(data());
    ASSERT_TRUE(store.SaveCurrentSettings(name, u"for the office")) << store.LastError();
  }

  // Shows the paper/output tab alone in a sheet and runs `user` on it.
  void Show(std::function<void(HWND sheet, HWND page)> user) {
    user_ = std::move(user);
    current_ = this;
    SetTimer(nullptr, 0, 10, &FavoriteSelector::Tick);
    DWORD result = 0;
    CommonPropertySheetUIW(nullptr, &FavoriteSelector::SheetProc, reinterpret_cast<LPARAM>(this), &result);
  }
  // Redisplays the tab's controls, as the page does after a change.
  void Refresh() {
    Kzpf::CMsgInfo msg(WM_NULL, 0, 0, nullptr);
    if (auto* tab = dynamic_cast<Kzpf::CDspBasic*>(tab_.get())) tab->UpdateControls(msg);
  }
  // The tab's selector control object.
  Kzpf::CComboBox_SelectFavoriteName* Selector() {
    auto* tab = dynamic_cast<Kzpf::CDspBasic*>(tab_.get());
    if (tab == nullptr) return nullptr;
    for (const auto& control : tab->Controls()) {
      if (auto* selector = dynamic_cast<Kzpf::CComboBox_SelectFavoriteName*>(control.get())) return selector;
    }
    return nullptr;
  }

 private:
  static LONG CALLBACK SheetProc(PPROPSHEETUI_INFO info, LPARAM) {
    auto* self = reinterpret_cast<FavoriteSelector*>(info->lParamInit);
    if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
    self->system_ = std::make_unique<Kzpf::CSystemUIInfo>(info->hComPropSheet, &self->param_, info->pfnComPropSheet,
                                                          Kzpf::kSessionDocumentProperties);
    self->display_ = std::make_unique<Kzpf::CDspSession>(*self->system_);
    Kzpf::CDspCreator creator;
    self->tab_ = creator.CreateSheetTab(*self->display_, self->data(), true, "TAB_T003_PaperOutput");
    return self->tab_ != nullptr && self->tab_->CreatePage() != 0 ? 1 : -1;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND sheet = nullptr;
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
      if (IsWindowVisible(w) && PropSheet_GetTabControl(w) != nullptr) sheet = w;
    if (sheet == nullptr) return;
    KillTimer(nullptr, id);
    ui::Pump();
    auto user = std::move(current_->user_);
    if (user) user(sheet, PropSheet_GetCurrentPageHwnd(sheet));
    ui::Pump();
    if (IsWindow(sheet)) ui::Click(GetDlgItem(sheet, IDCANCEL));
  }

  static inline FavoriteSelector* current_ = nullptr;
  std::unique_ptr<Kzpf::CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<Kzpf::CSettingsSession> session_;
  std::u16string name_;
  OEMUIPSPARAM param_{};
  std::unique_ptr<Kzpf::CSystemUIInfo> system_;
  std::unique_ptr<Kzpf::CDspSession> display_;
  std::unique_ptr<Kzpf::CDspBase> tab_;
  std::function<void(HWND, HWND)> user_;
};

std::vector<std::u16string> Rows(HWND combo) {
  std::vector<std::u16string> rows;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    WCHAR text[128] = {};
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    rows.emplace_back(reinterpret_cast<const char16_t*>(text));
  }
  return rows;
}

TEST_F(FavoriteSelector, APickAppliesTheFavoriteAndTheBoxMarksLaterChanges) {
  Set("Copies", "3");
  Set("Orientation", "Landscape");
  SaveAs(u"Office");
  Set("Copies", "1");
  Set("Orientation", "Portrait");
  Show([&](HWND sheet, HWND page) {
    HWND combo = GetDlgItem(page, kSelectorId);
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
  });
}

TEST_F(FavoriteSelector, AFavoriteStoredMeanwhileIsListedAndAnUnknownValueIsRefusedWithAMessage) {
  SaveAs(u"Draft");
  // A value the model does not have, as a damaged or older store holds it.
  {
    Kzpf::CUICmd_Favorite store(data());
    ASSERT_TRUE(Kzpf::CCurrentUserRegAccess(store.KeyPath() + u"\\" + Kzpf::WideToHex(u"Draft"))
                    .WriteString(u"PaperSize", u"NoSuchPaper"));
  }
  Show([&](HWND, HWND page) {
    HWND combo = GetDlgItem(page, kSelectorId);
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
  });
}

}  // namespace
