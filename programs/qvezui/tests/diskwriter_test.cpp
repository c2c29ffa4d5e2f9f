// A set-up disk of the P7410 queue written into a folder: the installer
// expanded, QVSETUP.INI naming the new printer, the driver files, the DPU
// monitor's files of the system the disk is for; a folder that already
// holds a disk refused; a disk that cannot be made says why; the floppy
// plan in order; and the dialogs around the writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AddPortDlg.h"
#include "BrowsePrinterDlg.h"
#include "DiskDestDlg.h"
#include "DiskSettingDlg.h"
#include "DiskWriter.h"
#include "MediaPrepDlg.h"
#include "NewFolderDlg.h"
#include "QvEzUiResources.h"
#include "disk_writing.h"
#include "qvez/helpers.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "shellapi.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/shlobj.h"
#include "windows.h"

using qvezui_test::DiskDialogs;
using qvezui_test::DiskWriting;

namespace {

TEST_F(DiskWriting, TheQueuesDiskInAFolderAndNoSecondOneOverIt) {
  qvezui::DiskPrinter printer{"QV P7410", "Second floor", "For the visitors", "LPT1:", "Local Port", 1};
  auto writer = Writer();
  ASSERT_TRUE(writer.WriteDisk("C:\\Disk", printer)) << (messages_.empty() ? 0 : messages_.back());
  EXPECT_EQ(messages_, std::vector<int>{116});
  EXPECT_EQ(Get("C:\\Disk\\setup.exe"), std::string(5000, 's'));
  const std::string ini = Get("C:\\Disk\\QVSETUP.INI");
  EXPECT_NE(ini.find("Second floor"), std::string::npos);
  EXPECT_NE(ini.find("For the visitors"), std::string::npos);
  EXPECT_NE(ini.find(qvez_test::kP7410Model), std::string::npos);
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

// Each disk is planned at what its files take on it, the INI with the
// disks' lists it carries by then: files that just fit one disk take one.
TEST_F(DiskWriting, TheFloppyPlanCountsEachDiskAsItsFilesTakeIt) {
  qvezui::DiskPrinter printer{"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0};
  auto writer = Writer();
  ASSERT_TRUE(writer.WriteDisk("C:\\Disk", printer));
  std::vector<qvezui::DiskWriter::Group> plan;
  ASSERT_TRUE(writer.PlanFloppyDisks("C:\\Disk", printer, 100000, &plan));
  ASSERT_EQ(plan.size(), 1u);
  // The INI as the one disk carries it, and the disk's other files.
  ASSERT_TRUE(KZEz_MkDir("C:\\Lists"));
  ASSERT_TRUE(CopyFileA("C:\\Disk\\QVSETUP.INI", "C:\\Lists\\QVSETUP.INI", FALSE));
  CKZEzIni lists;
  ASSERT_TRUE(lists.SetDriverPath("C:\\Lists"));
  ASSERT_TRUE(lists.SetDiskInfo(1, plan[0].files.c_str()));
  unsigned long total = 0;
  for (size_t at = 0; at <= plan[0].files.size();) {
    const size_t comma = std::min(plan[0].files.find(',', at), plan[0].files.size());
    const std::string name = plan[0].files.substr(at, comma - at);
    unsigned long kb = 0;
    ASSERT_TRUE(KZEz_GetFileSize(((name == "QVSETUP.INI" ? "C:\\Lists\\" : "C:\\Disk\\") + name).c_str(), &kb)) << name;
    total += kb;
    at = comma + 1;
  }
  EXPECT_EQ(plan[0].kb, total);
  ASSERT_TRUE(writer.PlanFloppyDisks("C:\\Disk", printer, total, &plan));
  EXPECT_EQ(plan.size(), 1u);
  ASSERT_TRUE(writer.PlanFloppyDisks("C:\\Disk", printer, total - 1, &plan));
  EXPECT_EQ(plan.size(), 2u);
}

// A queue on a DPU port: the disk carries the DPU monitor's files of the
// system it is for (its INI's), counted in the space check and planned
// first after the installer, and the port's settings in the DPU form.
TEST_F(DiskWriting, ADpuPortsDiskCarriesTheMonitorOfTheSystemItIsFor) {
  // The media's monitor files compressed, as their names say.
  std::string dpuModule(600 * 1024, '\0');
  std::mt19937 bytes(7410);  // a module compresses little
  for (char& c : dpuModule) c = static_cast<char>(bytes());
  for (const char* family : {"NT", "9x"}) {
    const std::string stem = std::string(qvez_test::kMedia) + "\\QvDPUmon_" + family;
    ASSERT_EQ(qvtest::PutCompressed(qvplat::FromAnsi(stem + ".dll"), dpuModule + family), "");
    ASSERT_EQ(qvtest::PutCompressed(qvplat::FromAnsi(stem + ".hlp"), std::string("the monitor's help of ") + family),
              "");
  }
  _KZEZ_TCPIP_INFO dpu{};
  std::strcpy(dpu.IPAddress, "127.0.0.2");
  dpu.Protocol = 2;
  dpu.PortNumber = 515;
  std::strcpy(dpu.Queue, "hall");
  ASSERT_TRUE(inst_.AddPrinterDPUPort_NT("DPU_127.0.0.2", &dpu));
  const qvezui::DiskPrinter onDpu{"QV P7410", "Second floor", "", "DPU_127.0.0.2", "QV TCP/IP DPU Port", 0};
  auto writer = Writer();
  ASSERT_TRUE(writer.WriteDisk("C:\\Disk", onDpu)) << (messages_.empty() ? 0 : messages_.back());
  // Carried as the media hold them, for the disk's installer to expand.
  EXPECT_EQ(Get("C:\\Disk\\QvDPUmon_NT.dl_"), Get("C:\\Media\\QvDPUmon_NT.dl_"));
  EXPECT_EQ(qvtest::MsExpand(qvplat::ToHostPath(u"C:\\Disk\\QvDPUmon_NT.dl_")), dpuModule + "NT");
  EXPECT_EQ(qvtest::MsExpand(qvplat::ToHostPath(u"C:\\Disk\\QvDPUmon_NT.hl_")), "the monitor's help of NT");
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Disk\\QvDPUmon_9x.dl_"));
  const std::string ini = Get("C:\\Disk\\QVSETUP.INI");
  EXPECT_NE(ini.find("OS=8\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[TCP/IP]\r\nIPAddress=127.0.0.2\r\nProtocol=2\r\nSvrPort=515\r\nPrtQName=hall\r\n"),
            std::string::npos)
      << ini;
  std::vector<qvezui::DiskWriter::Group> plan;
  ASSERT_TRUE(writer.PlanFloppyDisks("C:\\Disk", onDpu, 1423, &plan));
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan[0].files.rfind("setup.exe,QvDPUmon_NT.dl_,QvDPUmon_NT.hl_,QVSETUP.INI,", 0), 0u) << plan[0].files;

  // Room for the disk but not for the monitor's files: the space check
  // counts them.
  qvplat::SetMachineSetting("drive.c.free", std::to_string(500 * 1024));
  const qvezui::DiskPrinter onLpt{"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0};
  messages_.clear();
  EXPECT_TRUE(writer.WriteDisk("C:\\Disk2", onLpt));
  EXPECT_FALSE(writer.WriteDisk("C:\\Disk3", onDpu));
  EXPECT_EQ(messages_, (std::vector<int>{120, 116, 120, 122}));
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Disk3\\QVSETUP.INI"));
  qvplat::SetMachineSetting("drive.c.free", "");

  // A disk for Windows 98 (made there) carries that system's pair.
  qvplat::SetMachineSetting("platform", "9x");
  qvplat::SetMachineSetting("winver", "4.10.67766446");
  EXPECT_EQ(writer.DpuFiles(), (std::vector<std::string>{"QvDPUmon_9x.dl_", "QvDPUmon_9x.hl_"}));
}

// A disk that cannot be made says why, and never that it was made.
TEST_F(DiskDialogs, ADiskThatCannotBeMadeSaysWhy) {
  // The queue's own settings, which the disk saves as a file.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                            "System\\CurrentControlSet\\Control\\Print\\Printers\\QV P7410\\PrinterDriverData\\DriverSettings",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD resolution = 1200;
  RegSetValueExA(key, "Resolution", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&resolution), 4);
  RegCloseKey(key);
  const qvezui::DiskPrinter printer{"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0};
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::vector<int> asked;
    const char16_t* box;  // the core's own report, if any
  } cases[] = {
      {"the media without the installer", [] { ASSERT_TRUE(KZEz_RmFile("C:\\Media\\setup.ex_")); }, {},
       u"The file setup.ex_ cannot be found."},
      {"a settings file that cannot be written",
       [] { ASSERT_TRUE(KZEz_MkDir("C:\\Disk\\DRIVERSETTINGS")); }, {123}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string media = Get("C:\\Media\\setup.ex_");
    c.spoil();
    const size_t before = boxes_->Shown().size();
    messages_.clear();
    inst_.SetSilentMode(0);
    auto writer = Writer();
    EXPECT_FALSE(writer.WriteDisk("C:\\Disk", printer));
    // The core's report of the step that failed, then the writer's own.
    EXPECT_EQ(messages_, c.asked);
    const auto shown = boxes_->Shown();
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().icon, static_cast<UINT>(MB_ICONERROR));
    if (c.box) {
      EXPECT_EQ(shown.back().text, c.box);
    }
    Put("C:\\Media\\setup.ex_", media);
    std::filesystem::remove_all(qvplat::ToHostPath(u"C:\\Disk"));
    ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
  }
}

TEST_F(DiskDialogs, TheDestinationDialogWritesTheDiskAndSaysSo) {
  auto& boxes = *boxes_;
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

TEST_F(DiskDialogs, TheMainDialogListsThePrinterAndHandsItOn) {
  auto& boxes = *boxes_;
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

// The new printer takes the source's comment: one longer than the system
// the disk is made on keeps is refused before any dialog opens, its whole
// length counted (the spooler itself keeps no name the checks would refuse).
TEST_F(DiskDialogs, ANameOrCommentTooLongForTheSystemIsRefused) {
  auto& boxes = *boxes_;
  const struct {
    const char* system;  // "winver"
    size_t name, comment;
    const char16_t* message;  // null: on to the settings
  } cases[] = {
      {"4.0.1381", 8, 260, u"打印机备注太长。请输入最多259个字符的备注。"},
      {"4.0.1381", 8, 259, nullptr},
      {"6.1.7601", 8, 256, u"打印机备注太长。请输入最多255个字符的备注。"},
      {"6.1.7601", 8, 255, nullptr},
      {"6.1.7601", 220, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.system) + ": name " + std::to_string(c.name) + ", comment " + std::to_string(c.comment));
    const std::string name = "QV " + std::string(c.name - 3, 'n');
    qvez_test::EzMachine::AddQueue(name, qvez_test::kP7410Model, std::string(c.comment, 'c').c_str());
    qvplat::SetMachineSetting("winver", c.system);
    std::vector<qvezui::ChosenPrinter> chosen;
    qvezui::CMediaPrepDlg dialog(&inst_, &model_, [&](const qvezui::ChosenPrinter& p) { chosen.push_back(p); });
    ASSERT_TRUE(dialog.Create(IDD_MEDIAPREP, nullptr));
    const HWND list = ::GetDlgItem(dialog.GetSafeHwnd(), IDC_MP_PRINTERS);
    const std::u16string entry = qvplat::FromAnsi(name);
    const LRESULT at = ::SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(entry.c_str()));
    ASSERT_NE(at, LB_ERR);
    ::SendMessageW(list, LB_SETCURSEL, at, 0);
    const size_t before = boxes.Shown().size();
    dialog.SendMessage(WM_COMMAND, IDOK);
    qvtest::ui::Pump();
    if (c.message) {
      ASSERT_EQ(boxes.Shown().size(), before + 1);
      EXPECT_EQ(boxes.Shown().back().text, c.message);
      EXPECT_TRUE(chosen.empty());
    } else {
      EXPECT_EQ(boxes.Shown().size(), before);
      ASSERT_EQ(chosen.size(), 1u);
      EXPECT_EQ(chosen[0].name, name);
    }
    dialog.DestroyWindow();
    HANDLE queue = nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>(name.c_str()), &queue, &all));
    EXPECT_TRUE(DeletePrinter(queue));
    ClosePrinter(queue);
    qvplat::SetMachineSetting("winver", "");
  }
}

TEST_F(DiskDialogs, TheNewPrintersSettingsAreCheckedBeforeTheDestination) {
  auto& boxes = *boxes_;
  auto writer = Writer();
  qvezui::CDiskSettingNTDlg dialog(&writer, &inst_, &model_, P7410Queue());
  Open(dialog, IDD_DISK_SETTING_NT);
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

TEST_F(DiskDialogs, ANetworkPathBecomesTheNewPort) {
  auto& boxes = *boxes_;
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

// The Windows 95/98/Me settings: ";" and "=" refused where the NT dialog
// takes them, the port picked from the machine's ports; the about entry of
// the system menu.
TEST_F(DiskDialogs, TheOlderSystemsSettingsTakeALocalPortFromTheBrowser) {
  auto& boxes = *boxes_;
  auto writer = Writer();
  qvezui::CDiskSetting95Dlg dialog(&writer, &inst_, &model_, P7410Queue());
  Open(dialog, IDD_DISK_SETTING_95);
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
TEST_F(DiskDialogs, ANewFolderIsMadeOnceOnly) {
  auto& boxes = *boxes_;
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


}  // namespace
