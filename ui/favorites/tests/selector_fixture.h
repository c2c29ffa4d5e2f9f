// The favorites screens' test fixture: the installed P7410 of a template
// (the test model of data/favorites, or another), its UI session, and its
// dialogs opened with a user scripted over them. One program installs one
// driver: its description is loaded once per process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DevmodeHandler.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "FavoriteControls.h"
#include "FavoriteFile.h"
#include "FavoriteSelector.h"
#include "FavoriteStore.h"
#include "KzText.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "UserRegistry.h"
#include "installed_p7410.h"
#include "objbase.h"
#include "qvplat/machine.h"
#include "qvplat/commdlg.h"
#include "qvplat/msgbox.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/compstui.h"
#include "win/prsht.h"
#include "win/sddl.h"

namespace favtest {

namespace ui = qvtest::ui;

// The rows of a combo box.
inline std::vector<std::u16string> Rows(HWND combo) { return ui::ComboRows(combo); }

// ---- The save dialog with a comment -----------------------------------------------------

inline constexpr int kNameBox = 2301;
inline constexpr int kCommentBox = 2303;

// ---- The edit dialog --------------------------------------------------------------------

inline constexpr int kList = 2401, kNameEdit = 2403, kCommentEdit = 2405, kUp = 2407, kDelete = 2409;

// The favorites listed, in order, separated by commas.
inline std::string Listed(Kzpf::IDataMgr& data) {
  Kzpf::CUICmd_Favorite store(data);
  Kzpf::WideNames names;
  store.GetFavoriteList(names);
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + qvplat::ToUtf8(n);
  return out;
}

inline constexpr int kExport = 2410, kImport = 2411;

// The tree's lines below the item, depth first, with "+" for an expanded
// branch.
inline void TreeLines(HWND tree, HTREEITEM from, std::vector<std::u16string>& lines) {
  for (HTREEITEM at = from; at != nullptr; at = TreeView_GetNextSibling(tree, at)) {
    bool expanded = false;
    const std::u16string label = ui::TreeItemText(tree, at, &expanded);
    lines.push_back((expanded ? u"+" : u"") + label);
    if (HTREEITEM child = TreeView_GetChild(tree, at)) TreeLines(tree, child, lines);
  }
}

inline const kzfwtest::InstalledTemplate& FavoritesTemplate() {
  static const kzfwtest::InstalledTemplate made(
      {{"P7410_Layout.dxi", "*Tab: TAB_T003_PaperOutput\n{\n    *Resource: RESDLL.LAYRES.1003\n",
        "*Tab: TAB_T003_PaperOutput\n{\n    *Resource: RESDLL.FavRes.1003\n"
        "    *ComboBox: CMB_T003_SelectFavoriteName\n    {\n        *Feature: SelectFavoriteName\n"
        "        *Resource: RESDLL.FavRes.1301\n        *Title: RESDLL.FavRes.1302\n    }\n"},
       // The tree's typed lines on a tab of the document sheet.
       {"P7410_Layout.dxi", "    *Tab: TAB_T007_Advanced\n    {\n        *Dialog: DLG_D029_About\n    }\n}",
        "    *Tab: TAB_T007_Advanced\n    {\n        *Dialog: DLG_D029_About\n    }\n    *Tab: TAB_T099_FavoriteLines\n}"}},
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
    // The file dialogs are COM objects, as in the application's UI thread.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    Kzpf::RegisterFavoriteControlClasses();
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(printer(), description(), handler_, core_, session_));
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
    CoUninitialize();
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

  // Shows one tab (the paper/output tab unless named) alone in a sheet and
  // runs `user` on it.
  void Show(std::function<void(HWND sheet, HWND page)> user, const char* tab = "TAB_T003_PaperOutput") {
    user_ = std::move(user);
    tabName_ = tab;
    current_ = this;
    SetTimer(nullptr, 0, 10, &FavoriteSelector::Tick);
    DWORD result = 0;
    CommonPropertySheetUIW(nullptr, &FavoriteSelector::SheetProc, reinterpret_cast<LPARAM>(this), &result);
  }
  // The display session of a document sheet, for the dialogs.
  Kzpf::CDspSession& Display() {
    if (display_ == nullptr) {
      system_ = std::make_unique<Kzpf::CSystemUIInfo>(nullptr, &param_, nullptr, Kzpf::kSessionDocumentProperties);
      display_ = std::make_unique<Kzpf::CDspSession>(*system_);
    }
    return *display_;
  }
  // Runs `user` on the first dialog that shows while the named dialog runs.
  INT_PTR OpenWithUser(const std::string& dialog, std::function<void(HWND)> user) {
    dialogUser_ = std::move(user);
    current_ = this;
    SetTimer(nullptr, 0, 10, &FavoriteSelector::DialogTick);
    return Display().OpenDialog(data(), dialog, nullptr, nullptr);
  }
  // Replaces the text of an edit (or an edit combo box's field).
  static void TypeInto(HWND window, const std::u16string& text) {
    HWND edit = FindWindowExW(window, nullptr, reinterpret_cast<LPCWSTR>(u"Edit"), nullptr);
    if (edit == nullptr) edit = window;
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    if (text.empty()) {
      ui::Key(VK_DELETE);
    } else {
      ui::Type(text);
    }
    ui::Pump();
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
    self->tab_ = creator.CreateSheetTab(*self->display_, self->data(), true, self->tabName_);
    return self->tab_ != nullptr && self->tab_->CreatePage() != 0 ? 1 : -1;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) { ui::RunOnShownSheet(id, current_->user_); }

  static void CALLBACK DialogTick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = GetActiveWindow();
    if (dialog == nullptr || !IsWindowVisible(dialog)) return;
    KillTimer(nullptr, id);
    ui::Pump();
    auto user = std::move(current_->dialogUser_);
    if (user) user(dialog);
    ui::Pump();
    if (IsWindow(dialog) && IsWindowVisible(dialog)) {
      ADD_FAILURE() << "the dialog stayed open after its user was done";
      EndDialog(dialog, IDABORT);
    }
  }

  static inline FavoriteSelector* current_ = nullptr;
  std::function<void(HWND)> dialogUser_;
  std::unique_ptr<Kzpf::CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<Kzpf::CSettingsSession> session_;
  std::u16string name_;
  OEMUIPSPARAM param_{};
  std::unique_ptr<Kzpf::CSystemUIInfo> system_;
  std::unique_ptr<Kzpf::CDspSession> display_;
  std::unique_ptr<Kzpf::CDspBase> tab_;
  std::function<void(HWND, HWND)> user_;
  std::string tabName_ = "TAB_T003_PaperOutput";
};

}  // namespace favtest
