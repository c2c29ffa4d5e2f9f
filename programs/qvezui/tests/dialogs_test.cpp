// The set-up disk dialogs as a person sees them (2052).
#include <gtest/gtest.h>

#include "DiskDestDlg.h"
#include "EzAboutDlg.h"
#include "KZEzUI.h"
#include "QvEzUiResources.h"
#include "akapp.h"
#include "fresh_machine.h"
#include "test_window.h"
#include "ui_driver.h"

namespace {

class EzUiDialogs : public qvtest::FreshMachine {
 protected:
  CWinApp app_;
};

TEST_F(EzUiDialogs, TheDestinationTakesOKOnlyWithAFolder) {
  qvezui::CDiskDestDlg dialog(nullptr, {});
  ASSERT_TRUE(dialog.Create(IDD_DISK_DEST, nullptr));
  dialog.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  const HWND ok = ::GetDlgItem(dialog.GetSafeHwnd(), IDOK);
  EXPECT_FALSE(::IsWindowEnabled(ok));
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog.GetSafeHwnd(), IDC_DEST_VERUP)));
  qvtest::Screenshot(dialog.GetSafeHwnd(), "qvezui_destination_2052.png");
  ::SetDlgItemTextW(dialog.GetSafeHwnd(), IDC_DEST_FOLDER, reinterpret_cast<LPCWSTR>(u"C:\\Disk"));
  qvtest::ui::Pump();
  EXPECT_TRUE(::IsWindowEnabled(ok));
  EXPECT_EQ(dialog.Folder(), u"C:\\Disk");
  qvtest::Screenshot(dialog.GetSafeHwnd(), "qvezui_destination_folder_2052.png");
  dialog.DestroyWindow();
}

TEST_F(EzUiDialogs, TheMainDialogNeedsTheLentObjects) {
  CKZEzUI ui;
  EXPECT_EQ(ui.CreateMediaPrepDlg(), nullptr);
  EXPECT_EQ(ui.OpenMediaPrepDlg(), IDCANCEL);
  CKZEzInst inst;
  CKZEzIni ini;
  CKZEzModel model;
  ui.SetLibClasses(&inst, &ini, &model);
  ui.SetVersionInfo("Version 1.13.0", "Windows(R)7", "Copyright");
  EXPECT_NE(ui.CreateMediaPrepDlg(), nullptr);
  EXPECT_EQ(KZEzUIApp().version, "Version 1.13.0");
  ui.SetLibClasses(nullptr, nullptr, nullptr);
}

TEST_F(EzUiDialogs, TheAboutBoxShowsTheLentTexts) {
  CKZEzUI ui;
  ui.SetVersionInfo("Version 1.13.0", "Windows(R)7", "Copyright (C) Quorvel. All rights reserved.");
  qvezui::CEzAboutDlg about;
  ASSERT_TRUE(about.Create(IDD_ABOUT, nullptr));
  about.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  char16_t text[128] = {};
  ::GetDlgItemTextW(about.GetSafeHwnd(), IDC_AB_VERSION, reinterpret_cast<LPWSTR>(text), 128);
  EXPECT_EQ(std::u16string(text), u"Version 1.13.0");
  // The picture in its place, magenta made the place's background.
  EXPECT_NE(::SendDlgItemMessageW(about.GetSafeHwnd(), IDC_AB_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  qvtest::Screenshot(about.GetSafeHwnd(), "qvezui_about_2052.png");
  about.DestroyWindow();
}

}  // namespace
