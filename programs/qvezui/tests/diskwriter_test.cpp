// A set-up disk of the P7410 queue written into a folder: the installer
// expanded, QVSETUP.INI naming the new printer, the driver files; a folder
// that already holds a disk refused; the floppy plan in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "AddPortDlg.h"
#include "BrowsePrinterDlg.h"
#include "NewFolderDlg.h"
#include "DiskDestDlg.h"
#include "DiskSettingDlg.h"
#include "MediaPrepDlg.h"
#include "test_window.h"
#include "DiskWriter.h"
#include "FolderBrowse.h"
#include "QvEzUiResources.h"
#include "akapp.h"
#include "qvplat/msgbox.h"
#include "ui_driver.h"
#include "compressed_media.h"
#include "ez_media.h"
#include "qvez/helpers.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "shellapi.h"
#include "win/shlobj.h"
#include "windows.h"

namespace {

constexpr const char* kModelName = qvez_test::kP7410Model;

class DiskWriting : public qvez_test::EzMedia {
 protected:
  void SetUp() override {
    EzMedia::SetUp();
    PutMedia();
    AddP7410Queue();
    for (int kind = 0; kind < 42; ++kind) {
      KZEzStringList* list = nullptr;
      if (model_.GetInfModelList(kind, &list) == 0 && list) inst_.SetSupportModelList(kind, list);
    }
    inst_.SetSilentMode(1);
    int used = 0;
    ASSERT_TRUE(inst_.SetDriverPathIn("C:\\Media", 1, &used));
    inst_.GetModelNameList();
    int modelNo = -1;
    ASSERT_EQ(model_.GetModelNoByInfModel(kModelName, &modelNo), 0);
    ASSERT_EQ(model_.SetModel(modelNo), 0);
    ASSERT_EQ(model_.SetDriverType(0), 0);
    ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
  }
  qvezui::DiskWriter Writer() {
    return qvezui::DiskWriter(inst_, ini_, model_, "C:\\Media", [this](int id, const std::string& argument) {
      messages_.push_back(id);
      arguments_.push_back(argument);
      return true;
    });
  }
  CKZEzInst inst_;
  CKZEzIni ini_;
  CKZEzModel model_;
  std::vector<int> messages_;
  std::vector<std::string> arguments_;
};

TEST_F(DiskWriting, TheQueuesDiskInAFolderAndNoSecondOneOverIt) {
  qvezui::DiskPrinter printer{"QV P7410", "Second floor", "For the visitors", "LPT1:", "Local Port", 1};
  auto writer = Writer();
  ASSERT_TRUE(writer.WriteDisk("C:\\Disk", printer)) << (messages_.empty() ? 0 : messages_.back());
  EXPECT_EQ(messages_, std::vector<int>{116});
  EXPECT_EQ(Get("C:\\Disk\\setup.exe"), std::string(5000, 's'));
  const std::string ini = Get("C:\\Disk\\QVSETUP.INI");
  EXPECT_NE(ini.find("Second floor"), std::string::npos);
  EXPECT_NE(ini.find("For the visitors"), std::string::npos);
  EXPECT_NE(ini.find(kModelName), std::string::npos);
  EXPECT_EQ(Get("C:\\Disk\\kzrender.dll"), std::string(1500, 'k'));

  // The folder holds a disk now: refused before anything is written.
  messages_.clear();
  EXPECT_FALSE(writer.WriteDisk("C:\\Disk", printer));
  EXPECT_EQ(messages_, std::vector<int>{131});
  EXPECT_EQ(arguments_.back(), "C:\\Disk");
}

TEST_F(DiskWriting, TheFloppyPlanKeepsTheOrderAndGivesABigFileItsOwnDisk) {
  qvezui::DiskPrinter printer{"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0};
  auto writer = Writer();
  ASSERT_TRUE(writer.WriteDisk("C:\\Disk", printer));
  Put("C:\\Disk\\setup.exe", std::string(3000 * 1024, 's'));  // bigger than a disk
  std::vector<qvezui::DiskWriter::Group> plan;
  ASSERT_TRUE(writer.PlanFloppyDisks("C:\\Disk", printer, 1423, &plan));
  ASSERT_GE(plan.size(), 2u);
  EXPECT_EQ(plan[0].files, "setup.exe");
  EXPECT_EQ(plan[0].kb, 3000u);
  EXPECT_EQ(plan[1].files.rfind("QVSETUP.INI,", 0), 0u);
  for (size_t i = 1; i < plan.size(); ++i) EXPECT_LE(plan[i].kb, 1423u);
  EXPECT_NE(plan.back().files.find("kzdrvui.dll"), std::string::npos);
}

TEST_F(DiskWriting, TheDestinationDialogWritesTheDiskAndSaysSo) {
  CWinApp app;
  KZEz_SetAppName("Creating Setup Disk");
  qvplat::ScriptedMessageBoxes boxes;
  qvezui::CDiskDestDlg* shown = nullptr;
  qvezui::DiskWriter writer(inst_, ini_, model_, "C:\\Media",
                            [&](int id, const std::string& argument) { return shown->Show(id, argument); });
  qvezui::CDiskDestDlg dialog(&writer, {"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0});
  shown = &dialog;
  ASSERT_TRUE(dialog.Create(IDD_DISK_DEST, nullptr));
  ::SetDlgItemTextW(dialog.GetSafeHwnd(), IDC_DEST_FOLDER, reinterpret_cast<LPCWSTR>(u"C:\\Disk"));
  dialog.SendMessage(WM_COMMAND, IDOK);
  qvtest::ui::Pump();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, u"已经成功地创建了安装磁盘。");
  EXPECT_EQ(boxes.Shown()[0].caption, u"Creating Setup Disk");
  EXPECT_EQ(boxes.Shown()[0].icon, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_FALSE(Get("C:\\Disk\\QVSETUP.INI").empty());
  // Again into the same folder: refused, and the dialog stays for another.
  dialog.SendMessage(WM_COMMAND, IDOK);
  qvtest::ui::Pump();
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[1].text, u"文件夹C:\\Disk中已有安装磁盘。\n请另外指定一个文件夹。");
  EXPECT_TRUE(::IsWindow(dialog.GetSafeHwnd()));
  if (::IsWindow(dialog.GetSafeHwnd())) dialog.DestroyWindow();
}

TEST_F(DiskWriting, TheMainDialogListsThePrinterAndHandsItOn) {
  CWinApp app;
  KZEz_SetAppName("Creating Setup Disk");
  qvplat::ScriptedMessageBoxes boxes;
  std::vector<qvezui::ChosenPrinter> chosen;
  qvezui::CMediaPrepDlg dialog(&inst_, &model_, [&](const qvezui::ChosenPrinter& c) { chosen.push_back(c); });
  ASSERT_TRUE(dialog.Create(IDD_MEDIAPREP, nullptr));
  dialog.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  const HWND list = ::GetDlgItem(dialog.GetSafeHwnd(), IDC_MP_PRINTERS);
  ASSERT_EQ(::SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog.GetSafeHwnd(), IDOK)));
  ::SendMessageW(list, LB_SETCURSEL, 0, 0);
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MP_PRINTERS, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  qvtest::ui::Pump();
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog.GetSafeHwnd(), IDOK)));
  qvtest::Screenshot(dialog.GetSafeHwnd(), "qvezui_mainwindow_2052.png");
  // Open folder: the system's Printers folder, where the settings change.
  qvplat::ClearRecordedShellCalls();
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MP_OPEN_FOLDER, BN_CLICKED));
  const auto calls = qvplat::RecordedShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, u"ShellExecuteExW");
  EXPECT_EQ(calls[0].args.at(1), u"::{2227A280-3AEA-1069-A2DE-08002B30309D}");
  EXPECT_EQ(calls[0].args.at(2), u"1");  // shown normally
  dialog.SendMessage(WM_COMMAND, IDOK);
  qvtest::ui::Pump();
  // The installed driver and the source's are alike: on to the settings.
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].name, "QV P7410");
  EXPECT_EQ(chosen[0].driverKind, 36);
  EXPECT_TRUE(boxes.Shown().empty());
  dialog.DestroyWindow();
}

TEST_F(DiskWriting, TheNewPrintersSettingsAreCheckedBeforeTheDestination) {
  CWinApp app;
  KZEz_SetAppName("Creating Setup Disk");
  qvplat::ScriptedMessageBoxes boxes;
  auto writer = Writer();
  int modelNo = -1;
  ASSERT_EQ(model_.GetModelNoByInfModel(kModelName, &modelNo), 0);
  qvezui::CDiskSettingNTDlg dialog(&writer, &inst_, &model_, {"QV P7410", modelNo, 0, 36});
  ASSERT_TRUE(dialog.Create(IDD_DISK_SETTING_NT, nullptr));
  dialog.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  const HWND hwnd = dialog.GetSafeHwnd();
  qvtest::Screenshot(hwnd, "qvezui_settings_nt_2052.png");
  qvezui::DiskPrinter printer;
  EXPECT_FALSE(dialog.Take(&printer));  // the port is still to be chosen
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, u"未选择端口。");
  const HWND ports = ::GetDlgItem(hwnd, IDC_SET_PORTS);
  const LRESULT lpt = ::SendMessageW(ports, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(u"LPT1: (Local Port)"));
  ASSERT_NE(lpt, CB_ERR);
  ::SendMessageW(ports, CB_SETCURSEL, lpt, 0);
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SET_PORTS, CBN_SELCHANGE), reinterpret_cast<LPARAM>(ports));
  ::SetDlgItemTextW(hwnd, IDC_SET_NAME, reinterpret_cast<LPCWSTR>(u"Hall!"));
  EXPECT_FALSE(dialog.Take(&printer));
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[1].text, u"!、\\和，不能用作打印机名称。请指定新的名称。");
  ::SetDlgItemTextW(hwnd, IDC_SET_NAME, reinterpret_cast<LPCWSTR>(u"  Hall  "));
  ASSERT_TRUE(dialog.Take(&printer));
  EXPECT_EQ(printer.name, "Hall");
  EXPECT_EQ(printer.port, "LPT1:");
  EXPECT_EQ(printer.monitor, "Local Port");
  EXPECT_EQ(printer.source, "QV P7410");
  qvtest::Screenshot(hwnd, "qvezui_settings_nt_port_2052.png");
  dialog.DestroyWindow();
}

TEST_F(DiskWriting, ANetworkPathBecomesTheNewPort) {
  CWinApp app;
  KZEz_SetAppName("Creating Setup Disk");
  qvplat::ScriptedMessageBoxes boxes;
  qvezui::CAddPortDlg dialog(&inst_, 9);
  ASSERT_TRUE(dialog.Create(IDD_ADD_PORT, nullptr));
  dialog.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  const HWND hwnd = dialog.GetSafeHwnd();
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hwnd, IDOK)));
  ::SetDlgItemTextW(hwnd, IDC_AP_PATH, reinterpret_cast<LPCWSTR>(u"\\\\pc1\\hall"));
  qvtest::ui::Pump();
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(hwnd, IDOK)));
  qvtest::Screenshot(hwnd, "qvezui_addport_2052.png");
  dialog.SendMessage(WM_COMMAND, IDOK);
  qvtest::ui::Pump();
  EXPECT_EQ(dialog.port, "\\\\pc1\\hall");
  EXPECT_TRUE(inst_.IsExistPort("\\\\pc1\\hall"));
  if (::IsWindow(dialog.GetSafeHwnd())) dialog.DestroyWindow();
  // The same path again: it is there already.
  qvezui::CAddPortDlg again(&inst_, 9);
  ASSERT_TRUE(again.Create(IDD_ADD_PORT, nullptr));
  ::SetDlgItemTextW(again.GetSafeHwnd(), IDC_AP_PATH, reinterpret_cast<LPCWSTR>(u"\\\\pc1\\hall"));
  again.SendMessage(WM_COMMAND, IDOK);
  qvtest::ui::Pump();
  ASSERT_FALSE(boxes.Shown().empty());
  EXPECT_EQ(boxes.Shown().back().text, u"端口\\\\pc1\\hall已存在。");
  again.DestroyWindow();
}

}  // namespace

namespace {

// The host folder of a machine drive.
std::filesystem::path DriveFolder(char drive) { return qvplat::MachineRoot() / std::string(1, drive); }

// Whether the files of `folder` fit a real 1.44 MB disk: a FAT12 image made
// and filled with mtools; empty, or what failed.
std::string FitsFloppyImage(const std::filesystem::path& folder) {
  const std::filesystem::path image = folder.parent_path() / (folder.filename().string() + ".img");
  std::string command = "mformat -C -f 1440 -i " + qvtest::ShellQuoted(image.string()) + " :: >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "mformat failed";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    command = "MTOOLS_NO_VFAT=0 mcopy -i " + qvtest::ShellQuoted(image.string()) + " " +
              qvtest::ShellQuoted(entry.path().string()) + " :: >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return entry.path().filename().string() + " does not fit";
  }
  std::filesystem::remove(image);
  return {};
}

std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

}  // namespace

// A series of floppy disks in the machine's drive A:, each changed at its
// prompt: as many as planned, each fitting a real disk, together the folder
// disk's files, the first disk's INI listing what each holds.
TEST_F(DiskWriting, AFloppyDiskSeriesChangedAtEachPrompt) {
  qvplat::ScriptedMessageBoxes boxes;
  PutMedia(200 * 1024);  // the driver files take several disks
  qvplat::SetMachineSetting("drive.a", "removable");
  qvplat::SetMachineSetting("drive.a.size", "1457664");
  // No disk in the drive: not ready.
  EXPECT_FALSE(KZEz_IsDriveReady("A:\\"));
  DWORD sectors = 0, bytes = 0, freeClusters = 0, total = 0;
  EXPECT_FALSE(GetDiskFreeSpaceA("A:\\", &sectors, &bytes, &freeClusters, &total));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  std::filesystem::create_directories(DriveFolder('a'));
  EXPECT_EQ(KZEz_CheckMedia("A:\\"), 1);
  unsigned long kb = 0;
  ASSERT_TRUE(KZEz_GetDiskTotalSpace("A:\\", &kb));
  EXPECT_EQ(kb, 1423u);

  qvezui::DiskPrinter printer{"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0};
  const std::filesystem::path kept = root() / "floppies";
  int disks = 0;
  auto change = [&] {  // the user takes the disk out and puts an empty one in
    std::filesystem::create_directories(kept);
    std::filesystem::rename(DriveFolder('a'), kept / ("disk" + std::to_string(++disks)));
    std::filesystem::create_directories(DriveFolder('a'));
  };
  std::vector<std::pair<int, std::string>> asked;
  qvezui::DiskWriter writer(inst_, ini_, model_, "C:\\Media", [&](int id, const std::string& argument) {
    asked.emplace_back(id, argument);
    if (id == 154) change();
    return true;
  });
  ASSERT_TRUE(writer.WriteDisk("A:\\", printer)) << (boxes.Shown().empty() ? "" : qvplat::ToUtf8(boxes.Shown()[0].text));
  change();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked.front().first, 153);
  EXPECT_EQ(asked.front().second, std::to_string(disks));
  EXPECT_EQ(asked.back().first, 116);
  EXPECT_GE(disks, 3);
  for (int d = 2; d <= disks; ++d) EXPECT_EQ(asked[d - 1], std::make_pair(154, std::to_string(d)));

  std::map<std::string, std::string> together;
  for (int d = 1; d <= disks; ++d) {
    const std::filesystem::path disk = kept / ("disk" + std::to_string(d));
    EXPECT_EQ(FitsFloppyImage(disk), "") << "disk " << d;
    for (auto& [name, bytes] : FilesOf(disk)) EXPECT_TRUE(together.emplace(name, bytes).second) << name;
  }
  // The first disk's INI lists each disk's files.
  const std::string ini = together["QVSETUP.INI"];
  for (int d = 1; d <= disks; ++d) {
    const std::string line = "Disk" + std::to_string(d) + "=";
    const size_t at = ini.find(line);
    ASSERT_NE(at, std::string::npos) << ini;
    const std::string listed = ini.substr(at + line.size(), ini.find('\r', at) - at - line.size());
    std::string files;
    for (const auto& entry : FilesOf(kept / ("disk" + std::to_string(d)))) files += entry.first + ",";
    for (size_t from = 0; from < listed.size();) {
      const size_t comma = std::min(listed.find(',', from), listed.size());
      EXPECT_NE(files.find(listed.substr(from, comma - from) + ","), std::string::npos) << "disk " << d;
      from = comma + 1;
    }
  }

  // The same disk written into a folder holds the same files.
  ASSERT_TRUE(writer.WriteDisk("C:\\Disk", printer));
  std::map<std::string, std::string> folder = FilesOf(qvplat::ToHostPath(u"C:\\Disk"));
  together.erase("QVSETUP.INI");
  folder.erase("QVSETUP.INI");
  EXPECT_EQ(together, folder);
}

// The Windows 95/98/Me settings: ";" and "=" refused where the NT dialog
// takes them, the port picked from the machine's ports; the about entry of
// the system menu.
TEST_F(DiskWriting, TheOlderSystemsSettingsTakeALocalPortFromTheBrowser) {
  CWinApp app;
  KZEz_SetAppName("Creating Setup Disk");
  qvplat::ScriptedMessageBoxes boxes;
  auto writer = Writer();
  int modelNo = -1;
  ASSERT_EQ(model_.GetModelNoByInfModel(kModelName, &modelNo), 0);
  qvezui::CDiskSetting95Dlg dialog(&writer, &inst_, &model_, {"QV P7410", modelNo, 0, 36});
  ASSERT_TRUE(dialog.Create(IDD_DISK_SETTING_95, nullptr));
  dialog.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  const HWND hwnd = dialog.GetSafeHwnd();
  // The machine browses the network's print shares: the network choice is
  // offered and chosen first.
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(hwnd, IDC_SET_NETWORK)));
  EXPECT_TRUE(qvtest::ui::IsChecked(::GetDlgItem(hwnd, IDC_SET_NETWORK)));
  EXPECT_FALSE(qvtest::ui::IsChecked(::GetDlgItem(hwnd, IDC_SET_OTHER)));
  EXPECT_NE(::SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
  // The system menu's last entry opens the about box.
  const HMENU menu = ::GetSystemMenu(hwnd, FALSE);
  ASSERT_NE(menu, nullptr);
  const int last = ::GetMenuItemCount(menu) - 1;
  EXPECT_EQ(::GetMenuItemID(menu, last), 16u);
  char16_t entry[64] = {};
  ::GetMenuStringW(menu, last, reinterpret_cast<LPWSTR>(entry), 64, MF_BYPOSITION);
  EXPECT_EQ(std::u16string(entry), u"关于此工具(&A)...");
  qvtest::Screenshot(hwnd, "qvezui_settings_95_2052.png");

  qvezui::DiskPrinter printer;
  const struct {
    const char16_t* name;
    const char16_t* message;  // null: taken
  } names[] = {{u"Hall;2", u"=、\\、；和，不能用作打印机名称。请指定新的名称。"},
               {u"A=B", u"=、\\、；和，不能用作打印机名称。请指定新的名称。"},
               {u"Hall!", u"未选择端口。"}};  // "!" passes here; no port yet
  for (const auto& c : names) {
    ::SetDlgItemTextW(hwnd, IDC_SET_NAME, reinterpret_cast<LPCWSTR>(c.name));
    EXPECT_FALSE(dialog.Take(&printer));
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().text, c.message);
  }
  qvezui::CBrowsePrinterDlg browse(1, &inst_);
  ASSERT_TRUE(browse.Create(IDD_BROWSE_PRINTER, nullptr));
  browse.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  const HWND list = ::GetDlgItem(browse.GetSafeHwnd(), IDC_BP_PORTS);
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(browse.GetSafeHwnd(), IDOK)));
  ASSERT_TRUE(qvtest::ui::PickItem(list, u"LPT1: (Local Port)"));
  qvtest::ui::Pump();
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(browse.GetSafeHwnd(), IDOK)));
  EXPECT_EQ(browse.port, "LPT1:");
  qvtest::Screenshot(browse.GetSafeHwnd(), "qvezui_browse_printer_2052.png");
  browse.DestroyWindow();
  ::SetDlgItemTextW(hwnd, IDC_SET_PORT, reinterpret_cast<LPCWSTR>(u"LPT1:"));
  ASSERT_TRUE(dialog.Take(&printer));
  EXPECT_EQ(printer.name, "Hall!");
  EXPECT_EQ(printer.port, "LPT1:");
  dialog.DestroyWindow();
}

// A new folder: made below the parent, refused when it is there already.
TEST_F(DiskWriting, ANewFolderIsMadeOnceOnly) {
  CWinApp app;
  KZEz_SetAppName("Creating Setup Disk");
  qvplat::ScriptedMessageBoxes boxes;
  qvezui::CNewFolderDlg dialog("C:\\Disk");
  ASSERT_TRUE(dialog.Create(IDD_NEW_FOLDER, nullptr));
  dialog.ShowWindow(SW_SHOW);
  qvtest::ui::Pump();
  const HWND hwnd = dialog.GetSafeHwnd();
  EXPECT_EQ(qvtest::ui::TextOf(::GetDlgItem(hwnd, IDC_NF_PATH)), u"C:\\Disk");
  dialog.SendMessage(WM_COMMAND, IDOK);  // the parent itself: there already
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, u"文件夹C:\\Disk已存在。");
  ::SetDlgItemTextW(hwnd, IDC_NF_PATH, reinterpret_cast<LPCWSTR>(u"C:\\Disk\\Second floor"));
  qvtest::ui::Pump();
  qvtest::Screenshot(hwnd, "qvezui_new_folder_2052.png");
  dialog.SendMessage(WM_COMMAND, IDOK);
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(KZEz_IsExistDir("C:\\Disk\\Second floor"), 1);
  EXPECT_EQ(dialog.folder, "C:\\Disk\\Second floor");
  if (::IsWindow(hwnd)) dialog.DestroyWindow();
}

namespace {

// Drives the system's browser from a timer in its modal loop.
std::function<bool(HWND)> g_onBrowser;
std::u16string g_browserCaption;
std::chrono::steady_clock::time_point g_browserDeadline;

void CALLBACK BrowserStep(HWND, UINT, UINT_PTR timer, DWORD) {
  const HWND browser = FindWindowW(u"#32770", reinterpret_cast<LPCWSTR>(g_browserCaption.c_str()));
  if (browser && IsWindowEnabled(browser) && g_onBrowser && g_onBrowser(browser)) {
    g_onBrowser = nullptr;
    KillTimer(nullptr, timer);
  } else if (std::chrono::steady_clock::now() > g_browserDeadline) {
    KillTimer(nullptr, timer);
    if (browser) PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
  }
}

void DriveBrowser(std::u16string caption, std::function<bool(HWND)> act) {
  g_browserCaption = std::move(caption);
  g_onBrowser = std::move(act);
  g_browserDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  SetTimer(nullptr, 0, 50, &BrowserStep);
}

std::u16string TextOfWindow(HWND w) {
  char16_t text[260] = {};
  GetWindowTextW(w, reinterpret_cast<LPWSTR>(text), 260);
  return text;
}

}  // namespace

// The destination's folder browser: the system's browser rearranged (the
// path field above the tree, the new-folder button under Cancel), starting
// at the typed folder; a typed folder that does not exist is made at its
// question and becomes the destination.
TEST_F(DiskWriting, TheDestinationsBrowserIsRearrangedAndMakesTheTypedFolder) {
  CWinApp app;
  KZEz_SetAppName("Creating Setup Disk");
  qvplat::ScriptedMessageBoxes boxes;
  boxes.Press(IDYES);
  ASSERT_TRUE(KZEz_MkDir("C:\\Disk\\Old"));
  std::vector<std::u16string> order;
  std::u16string startShown;
  RECT tree{}, ok{}, made{}, edit{};
  DriveBrowser(u"选择文件夹", [&](HWND browser) {
    for (HWND c = GetWindow(browser, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char16_t cls[32] = {};
      GetClassNameW(c, reinterpret_cast<LPWSTR>(cls), 32);
      order.push_back(std::u16string(cls) + u":" + TextOfWindow(c));
    }
    const HWND field = GetDlgItem(browser, 100);
    startShown = TextOfWindow(field);
    GetWindowRect(GetDlgItem(browser, 0x3741), &tree);
    GetWindowRect(GetDlgItem(browser, IDOK), &ok);
    GetWindowRect(GetDlgItem(browser, 101), &made);
    GetWindowRect(field, &edit);
    qvtest::Screenshot(browser, "qvezui_folder_browser_2052.png");
    SetWindowTextW(field, reinterpret_cast<LPCWSTR>(u"C:\\Disk\\Second floor"));
    PostMessageW(browser, WM_COMMAND, IDOK, 0);
    return true;
  });
  std::string path;
  EXPECT_EQ(qvezui::BrowseDestFolder(nullptr, "C:\\Disk\\Old", &path), 1);
  EXPECT_EQ(path, "C:\\Disk\\Second floor");
  EXPECT_EQ(KZEz_IsExistDir("C:\\Disk\\Second floor"), 1);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, u"文件夹C:\\Disk\\Second floor不存在。\n您是否要创建文件夹？");
  EXPECT_EQ(startShown, u"C:\\Disk\\Old");
  // The tab order: tree, OK, Cancel, new folder, title, path field.
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(order[0].rfind(u"Static:", 0), 0u);  // the status line, left in place
  EXPECT_EQ(order[1], u"SysTreeView32:");
  EXPECT_EQ(order[2].rfind(u"Button:", 0), 0u);
  EXPECT_EQ(order[3], u"Button:取消");
  EXPECT_EQ(order[4], u"Button:创建新文件夹(&C)...");
  EXPECT_EQ(order[5], u"Static:文件夹(&O):");
  EXPECT_EQ(order[6], u"Edit:C:\\Disk\\Old");
  // The buttons to the tree's right, the path field above it.
  EXPECT_GT(ok.left, tree.right);
  EXPECT_GT(made.top, ok.bottom);
  EXPECT_LT(edit.bottom, tree.top);

  // Cancel leaves the destination as it was.
  DriveBrowser(u"选择文件夹", [](HWND browser) {
    PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  EXPECT_EQ(qvezui::BrowseDestFolder(nullptr, "", &path), 2);
  EXPECT_TRUE(path.empty());
}

// The network printer browser offers the network's computers and their
// printers; a computer is not taken, so leaving it gives no printer.
TEST_F(DiskWriting, TheNetworkPrinterBrowserTakesOnlyAPrinter) {
  CWinApp app;
  KZEz_SetAppName("Creating Setup Disk");
  bool ok = false;
  std::filesystem::create_directories(qvplat::ToHostPathForWriting(u"\\\\PRINTHOST\\Public", &ok));
  ASSERT_TRUE(ok);
  bool okOnComputer = true, help = true;
  std::u16string title;
  DriveBrowser(u"Browse For Folder", [&](HWND browser) {
    title = TextOfWindow(GetWindow(browser, GW_CHILD));
    help = (GetWindowLongPtrW(browser, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0;
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"\\\\PRINTHOST"));
    okOnComputer = IsWindowEnabled(GetDlgItem(browser, IDOK));
    qvtest::Screenshot(browser, "qvezui_network_printer_2052.png");
    PostMessageW(browser, WM_COMMAND, IDOK, 0);  // refused: nothing chosen
    PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  std::string printer = "stale";
  EXPECT_FALSE(qvezui::BrowseNetworkPrinter(nullptr, &printer));
  EXPECT_TRUE(printer.empty());
  EXPECT_EQ(title, u"请选择网络打印机。");
  EXPECT_FALSE(help);
  EXPECT_FALSE(okOnComputer);
}
