// A set-up disk of the P7410 queue written into a folder: the installer
// expanded, QVSETUP.INI naming the new printer, the driver files; a folder
// that already holds a disk refused; the floppy plan in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AddPortDlg.h"
#include "DiskDestDlg.h"
#include "DiskSettingDlg.h"
#include "MediaPrepDlg.h"
#include "test_window.h"
#include "DiskWriter.h"
#include "QvEzUiResources.h"
#include "akapp.h"
#include "qvplat/msgbox.h"
#include "ui_driver.h"
#include "compressed_media.h"
#include "fresh_machine.h"
#include "qvez/helpers.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

constexpr char kModelName[] = "Quorvel Printer P7410 PCL6";

class DiskWriting : public qvtest::FreshMachine {
 protected:
  static void Put(const std::string& winPath, const std::string& text) {
    bool ok = false;
    const fs::path host = qvplat::ToHostPathForWriting(qvplat::FromAnsi(winPath), &ok);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
  static std::string Get(const std::string& winPath) {
    std::ifstream in(qvplat::ToHostPath(qvplat::FromAnsi(winPath)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void SetUp() override {
    FreshMachine::SetUp();
    std::ifstream in(fs::path(std::getenv("QV_DATA_DIR")) / "P7410" / "p7410.inf", std::ios::binary);
    Put("C:\\Media\\p7410.inf", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    for (const char* f : {"P7410.dxd", "P7410_Constraints.dxi", "P7410_Dialogs.dxi", "P7410_Features.dxi",
                          "P7410_Layout.dxi", "P7410_Model.dxi", "P7410_Options.dxi", "P7410_Paper.dxi",
                          "P7410_Watermark.dxi", "P7410.cfg", "P7410.cdd", "P7410.ddd", "kzp7410s.dll",
                          "kzp7410l.dll", "kzp7410b.dll", "kzjobdlgl.dll", "kzfavl.dll", "kzspdlgl.dll",
                          "kztreetabl.dll", "kzrender.dll", "kzdrvui.dll", "P7410.gpd", "P7410.icm"})
      Put(std::string("C:\\Media\\") + f, std::string(1500, 'f'));
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\setup.exe", std::string(5000, 's')), "");
    AddQueue();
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
  static void AddQueue() {
    char folder[MAX_PATH] = {};
    DWORD size = 0;
    GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &size);
    for (const char* file : {"kzrender.dll", "kzdrvui.dll", "P7410.gpd"}) Put(std::string(folder) + "\\" + file, "");
    std::string driver = kModelName, env = "Windows x64", render = "kzrender.dll", ui = "kzdrvui.dll",
                data = "P7410.gpd";
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = driver.data();
    info.pEnvironment = env.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info)));
    std::string queue = "QV P7410", port = "LPT1:", processor = "winprint";
    PRINTER_INFO_2A p{};
    p.pPrinterName = queue.data();
    p.pPortName = port.data();
    p.pDriverName = driver.data();
    p.pPrintProcessor = processor.data();
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&p));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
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
  ASSERT_TRUE(writer.WriteFolderDisk("C:\\Disk", printer)) << (messages_.empty() ? 0 : messages_.back());
  EXPECT_EQ(messages_, std::vector<int>{116});
  EXPECT_EQ(Get("C:\\Disk\\setup.exe"), std::string(5000, 's'));
  const std::string ini = Get("C:\\Disk\\QVSETUP.INI");
  EXPECT_NE(ini.find("Second floor"), std::string::npos);
  EXPECT_NE(ini.find("For the visitors"), std::string::npos);
  EXPECT_NE(ini.find(kModelName), std::string::npos);
  EXPECT_EQ(Get("C:\\Disk\\kzrender.dll"), std::string(1500, 'f'));

  // The folder holds a disk now: refused before anything is written.
  messages_.clear();
  EXPECT_FALSE(writer.WriteFolderDisk("C:\\Disk", printer));
  EXPECT_EQ(messages_, std::vector<int>{131});
  EXPECT_EQ(arguments_.back(), "C:\\Disk");
}

TEST_F(DiskWriting, TheFloppyPlanKeepsTheOrderAndGivesABigFileItsOwnDisk) {
  qvezui::DiskPrinter printer{"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0};
  auto writer = Writer();
  ASSERT_TRUE(writer.WriteFolderDisk("C:\\Disk", printer));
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
