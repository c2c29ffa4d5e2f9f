// MediaPrep's start-up: each refusal shows its message and opens no dialog,
// a second start ends at once, and a machine with a P7410 queue and the
// driver's source gets the set-up disk dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "MediaPrepApp.h"
#include "fresh_machine.h"
#include "compressed_media.h"
#include "ez_media.h"
#include "test_window.h"
#include "ui_driver.h"
#include "qvez/helpers.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

class MediaPrepStart : public qvez_test::EzMedia {
 protected:
  mediaprep::Outcome Run(const std::string& folder, int* message, bool* dialogs = nullptr) {
    mediaprep::Startup startup;
    startup.programFolder = folder;
    startup.openDialogs = [&](CKZEzInst&, CKZEzIni&, CKZEzModel&) {
      if (dialogs) *dialogs = true;
    };
    return mediaprep::Run(GetModuleHandleW(nullptr), startup, message);
  }
  qvplat::ScriptedMessageBoxes boxes_;
};

TEST_F(MediaPrepStart, APathLongerThan220CharactersIsRefusedByName) {
  int message = 0;
  EXPECT_EQ(Run("C:\\" + std::string(221, 'a'), &message), mediaprep::Outcome::kMessage);
  EXPECT_EQ(message, 10);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_NE(boxes_.Shown()[0].text.find(u"220"), std::u16string::npos);
  EXPECT_EQ(boxes_.Shown()[0].caption, u"Creating Setup Disk");
  EXPECT_EQ(boxes_.Shown()[0].icon, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(MediaPrepStart, NoAdministratorNoDisk) {
  qvplat::SetMachineSetting("administrators", "Admin");
  int message = 0;
  EXPECT_EQ(Run("C:\\Media", &message), mediaprep::Outcome::kMessage);
  EXPECT_EQ(message, 9);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text.rfind(u"You must have Administrator right", 0), 0u);
}

TEST_F(MediaPrepStart, AFolderWithoutTheDriversSourceIsNamed) {
  Put("C:\\Media\\other.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n[QUORVEL]\r\n\"Nobody\"=INSTALL\r\n");
  int message = 0;
  // SetDriverPath finds no INF of a supported model and says so itself.
  EXPECT_EQ(Run("C:\\Media", &message), mediaprep::Outcome::kReported);
  EXPECT_EQ(message, 0);
  EXPECT_EQ(boxes_.Shown().size(), 1u);
}

TEST_F(MediaPrepStart, NotFromAFloppyDisk) {
  qvplat::SetMachineSetting("drive.a", "removable");
  qvplat::SetMachineSetting("drive.a.size", "1457664");
  std::filesystem::create_directories(qvplat::MachineRoot() / "a");
  Put("A:\\p7410.inf", ShippedInf());
  int message = 0;
  EXPECT_EQ(Run("A:\\", &message), mediaprep::Outcome::kMessage);
  EXPECT_EQ(message, 7);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, u"The setup disk creating tool cannot be activated from FD.");
}

TEST_F(MediaPrepStart, TheSourceWithoutAP7410QueueAndThenWithOne) {
  Put("C:\\Media\\p7410.inf", ShippedInf());
  int message = 0;
  bool dialogs = false;
  EXPECT_EQ(Run("C:\\Media", &message, &dialogs), mediaprep::Outcome::kMessage);
  EXPECT_EQ(message, 5);
  EXPECT_FALSE(dialogs);
  AddP7410Queue();
  EXPECT_EQ(Run("C:\\Media", &message, &dialogs), mediaprep::Outcome::kDialogs);
  EXPECT_TRUE(dialogs);
  EXPECT_EQ(boxes_.Shown().size(), 1u);
}

TEST_F(MediaPrepStart, ASecondStartEndsAtOnce) {
  Put("C:\\Media\\p7410.inf", ShippedInf());
  AddP7410Queue();
  mediaprep::Startup startup;
  startup.programFolder = "C:\\Media";
  mediaprep::Outcome second = mediaprep::Outcome::kDialogs;
  HWND main = nullptr, foreground = nullptr;
  startup.openDialogs = [&](CKZEzInst&, CKZEzIni&, CKZEzModel&) {
    // The first instance's main dialog, with its caption as the dialogs
    // show it, behind another window.
    main = CreateWindowExW(0, u"#32770", u"安装磁盘创建工具", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
    const HWND other = CreateWindowExW(0, u"#32770", u"Another program", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                       nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    int m = 0;
    mediaprep::Startup again;
    again.programFolder = std::string(300, 'x');  // would be refused, were it not the second
    second = mediaprep::Run(GetModuleHandleW(nullptr), again, &m);
    foreground = GetForegroundWindow();
    DestroyWindow(other);
    DestroyWindow(main);
  };
  int message = 0;
  EXPECT_EQ(mediaprep::Run(GetModuleHandleW(nullptr), startup, &message), mediaprep::Outcome::kDialogs);
  EXPECT_EQ(second, mediaprep::Outcome::kAlreadyRunning);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(foreground, main) << "the running tool's dialog brought forward";
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace

namespace {

// Drives the tool's modal dialogs from a timer inside their loops: each step
// waits for the dialog of its caption to show enabled (not under a modal
// one), then acts on it by posted commands, as clicks would.
struct Step {
  std::u16string caption;
  std::function<void(HWND)> act;
  // What the dialog must show before the step acts (a click's outcome may
  // reach it after the dialog is enabled again); none: at once.
  std::function<bool(HWND)> ready = nullptr;
};
std::vector<Step> g_steps;
std::chrono::steady_clock::time_point g_deadline;
// The dialogs whose steps are acting: a click pumps messages, and the next
// step on the same dialog waits until the click's step is done (a step on a
// dialog the click opened runs inside it).
std::vector<HWND> g_acting;

void Post(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A periodic timer: a wait that takes messages without dispatching them (the
// copies' child programs) loses a tick, not the drive.
void CALLBACK NextStep(HWND, UINT, UINT_PTR timer, DWORD) {
  if (g_steps.empty()) {
    KillTimer(nullptr, timer);
    return;
  }
  const HWND dialog = FindWindowW(u"#32770", g_steps.front().caption.c_str());
  if (dialog && std::find(g_acting.begin(), g_acting.end(), dialog) != g_acting.end()) return;
  if (dialog && IsWindowVisible(dialog) && IsWindowEnabled(dialog) &&
      (!g_steps.front().ready || g_steps.front().ready(dialog))) {
    auto act = std::move(g_steps.front().act);
    g_steps.erase(g_steps.begin());
    g_acting.push_back(dialog);
    act(dialog);
    g_acting.pop_back();
  } else if (std::chrono::steady_clock::now() > g_deadline) {
    // Stuck: every dialog of the tool is left so that the test can fail.
    g_steps.clear();
    for (const char16_t* caption : {u"关于", u"添加端口", u"指定安装磁盘目录", u"安装磁盘设定", u"安装磁盘创建工具"})
      if (HWND open = FindWindowW(u"#32770", caption)) Post(open, IDCANCEL);
  }
}

void Drive(std::vector<Step> steps) {
  g_steps = std::move(steps);
  g_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  SetTimer(nullptr, 0, 50, &NextStep);
}

void SetText(HWND dialog, int id, const char16_t* text) {
  SetDlgItemTextW(dialog, id, reinterpret_cast<LPCWSTR>(text));
}


// The tool driven as a user drives it: the queue chosen, the new name
// "Second floor", comment, the port (its list entry) and the default flag,
// the disk into C:\Disk.
void DriveToolToDisk(std::u16string port = u"LPT1: (Local Port)") {
  Drive({
      {u"安装磁盘创建工具",
       [](HWND main) {
         const HWND list = GetDlgItem(main, 1059);
         EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
         SendMessageW(list, LB_SETCURSEL, 0, 0);
         PostMessageW(main, WM_COMMAND, MAKEWPARAM(1059, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
         qvtest::Screenshot(main, "mediaprep_main_2052.png");
         Post(main, IDOK);
       }},
      {u"安装磁盘设定",
       [port](HWND settings) {
         SetText(settings, 1042, u"  Second floor ");
         SetText(settings, 1067, u"For the visitors");
         const HWND ports = GetDlgItem(settings, 1046);
         const LRESULT chosen = SendMessageW(ports, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(port.c_str()));
         EXPECT_NE(chosen, CB_ERR) << qvplat::ToUtf8(port);
         SendMessageW(ports, CB_SETCURSEL, chosen, 0);
         SendMessageW(settings, WM_COMMAND, MAKEWPARAM(1046, CBN_SELCHANGE), reinterpret_cast<LPARAM>(ports));
         SendDlgItemMessageW(settings, 1043, BM_SETCHECK, BST_CHECKED, 0);
         qvtest::Screenshot(settings, "mediaprep_settings_2052.png");
         Post(settings, IDOK);
       }},
      {u"指定安装磁盘目录",
       [](HWND destination) {
         SetText(destination, 1028, u"C:\\Disk");
         qvtest::Screenshot(destination, "mediaprep_destination_2052.png");
         Post(destination, IDOK);
       }},
      // The disk is written; the main dialog stays for the next one.
      {u"安装磁盘创建工具", [](HWND main) { Post(main, IDCANCEL); }},
  });
}

class MediaPrepDisk : public qvez_test::EzMedia {
 protected:
  // The tool started from the media, its dialogs driven by the steps given
  // before; every step done.
  static void RunTool() {
    int message = 0;
    mediaprep::Startup startup;
    startup.programFolder = qvez_test::kMedia;
    ASSERT_EQ(mediaprep::Run(GetModuleHandleW(nullptr), startup, &message), mediaprep::Outcome::kDialogs) << message;
    EXPECT_TRUE(g_steps.empty()) << "left at " << qvplat::ToUtf8(g_steps.front().caption);
  }
  // A QVSETUP.INI as a disk must carry it, from the tests' folder.
  static std::string Golden(const char* name) {
    std::ifstream in(std::filesystem::path(std::getenv("QV_SOURCE_DIR")) / "programs/MediaPrep/tests" / name,
                     std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void SetUp() override {
    EzMedia::SetUp();
    PutMedia();
    AddP7410Queue();
    // The user interface module comes compressed on the media, as the
    // installed one: the disk carries it compressed.
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\kzdrvui.dll", kUiBytes), "");
    DeleteFileA("C:\\Media\\kzdrvui.dll");
    char folder[MAX_PATH] = {};
    DWORD size = 0;
    GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &size);
    installedUi_ = std::string(folder) + "\\kzdrvui.dll";
    Put(installedUi_, kUiBytes);
  }
  static inline const std::string kUiBytes = std::string(3000, 'u') + "the user interface module";
  std::string installedUi_;
};

}  // namespace

TEST_F(MediaPrepDisk, TheToolListsTheQueueAndWritesItsDiskIntoAFolder) {
  qvplat::ScriptedMessageBoxes boxes;
  DriveToolToDisk();
  boxes.Press(IDYES);  // "C:\Disk" does not exist: made
  RunTool();
  std::vector<std::u16string> shown;
  for (const auto& box : boxes.Shown()) shown.push_back(box.text);
  ASSERT_EQ(shown.size(), 2u) << qvplat::ToUtf8(shown.back());
  EXPECT_EQ(shown[0], u"文件夹C:\\Disk不存在。\n您是否要创建文件夹？");
  EXPECT_EQ(shown[1], u"已经成功地创建了安装磁盘。");
  EXPECT_EQ(Get("C:\\Disk\\setup.exe"), std::string(5000, 's'));
  for (const char* file : qvez_test::kMediaDriverFiles) {
    if (std::string(file) == "kzdrvui.dll") continue;  // on the media compressed only
    EXPECT_EQ(Get(std::string("C:\\Disk\\") + file), Get(std::string("C:\\Media\\") + file)) << file;
  }
  EXPECT_EQ(qvtest::MsExpand(qvplat::ToHostPath(u"C:\\Disk\\kzdrvui.dl_")), Get(installedUi_));
  EXPECT_EQ(Get("C:\\Disk\\QVSETUP.INI"), Golden("QVSETUP.INI"));
}

namespace {

using qvtest::ui::Click;

// The queue picked in the main dialog's list and OK, by clicks.
void ClickQueueAndOK(HWND main) {
  const HWND list = GetDlgItem(main, 1059);
  RECT item{};
  SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  qvtest::ui::ClickAt(list, {item.left + 4, (item.top + item.bottom) / 2});
  Click(GetDlgItem(main, IDOK));
}

}  // namespace

// A new user's way through the settings, each step a click: the about box
// and back, then a port of the user's own, which the port list then shows
// chosen.
TEST_F(MediaPrepDisk, AClickedAddPortIsTheChosenPortAndTheAboutBoxGoesBack) {
  qvplat::ScriptedMessageBoxes boxes;
  std::u16string version, chosen;
  Drive({
      {u"安装磁盘创建工具", ClickQueueAndOK},
      {u"安装磁盘设定", [](HWND settings) { Click(GetDlgItem(settings, 1044)); }},
      {u"关于",
       [&](HWND about) {
         version = qvtest::ui::TextOf(GetDlgItem(about, 1007));
         qvtest::Screenshot(about, "mediaprep_about_2052.png");
         Click(GetDlgItem(about, IDOK));
       }},
      {u"安装磁盘设定", [](HWND settings) { Click(GetDlgItem(settings, 1047)); }},
      {u"添加端口",
       [](HWND add) {
         Click(GetDlgItem(add, 1070));
         qvtest::ui::Type(u"\\\\pc1\\hall");
         qvtest::Screenshot(add, "mediaprep_addport_2052.png");
         Click(GetDlgItem(add, IDOK));
       }},
      {u"安装磁盘设定",
       [&](HWND settings) {
         chosen = qvtest::ui::TextOf(GetDlgItem(settings, 1046));
         qvtest::Screenshot(settings, "mediaprep_settings_added_port_2052.png");
         Click(GetDlgItem(settings, IDCANCEL));
       },
       [](HWND settings) {
         return SendDlgItemMessageW(settings, 1046, CB_GETCURSEL, 0, 0) != CB_ERR &&
                qvtest::ui::TextOf(GetDlgItem(settings, 1046)).find(u"hall") != std::u16string::npos;
       }},
      {u"安装磁盘创建工具", [](HWND main) { Click(GetDlgItem(main, IDCANCEL)); }},
  });
  RunTool();
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(chosen, u"\\\\pc1\\hall (Local Port)");
  EXPECT_TRUE(boxes.Shown().empty()) << qvplat::ToUtf8(boxes.Shown().front().text);
  EXPECT_TRUE(CKZEzInst().IsExistPort("\\\\pc1\\hall"));
}

// The disk onto floppies from the destination dialog: an empty drive is
// said in a box the dialog owns, a folder on the disk is refused by name,
// the drive's root takes the series, each disk changed at its prompt, the
// series together the folder disk's files.
TEST_F(MediaPrepDisk, AFloppySeriesFromTheDestinationDialog) {
  PutMedia(300 * 1024);  // the driver files take several disks
  qvplat::SetMachineSetting("drive.a", "removable");
  qvplat::SetMachineSetting("drive.a.size", "1457664");
  const std::filesystem::path drive = qvplat::MachineRoot() / "a", kept = root() / "floppies";
  int disks = 0;
  HWND notReadyOwner = nullptr, destinationDialog = nullptr;
  qvplat::ScriptedMessageBoxes boxes;
  boxes.SetAnswerer([&](const qvplat::MessageBoxShown& box) {
    if (!std::filesystem::exists(drive)) {
      // No disk in the drive yet: the user reads why and puts one in.
      notReadyOwner = box.owner;
      std::filesystem::create_directories(drive);
      return qvplat::MessageBoxPress{IDOK};
    }
    if (box.text.find(u"插入磁盘驱动器") != std::u16string::npos || box.text == u"已经成功地创建了安装磁盘。") {
      // The user takes the written disk out and puts an empty one in.
      std::filesystem::create_directories(kept);
      std::filesystem::rename(drive, kept / std::to_string(++disks));
      std::filesystem::create_directories(drive);
    }
    return qvplat::MessageBoxPress{box.buttons.size() > 1 ? IDYES : IDOK};
  });
  Drive({
      {u"安装磁盘创建工具", ClickQueueAndOK},
      {u"安装磁盘设定",
       [](HWND settings) {
         const HWND ports = GetDlgItem(settings, 1046);
         EXPECT_TRUE(qvtest::ui::PickItem(ports, u"LPT1: (Local Port)"));
         Click(GetDlgItem(settings, IDOK));
       }},
      {u"指定安装磁盘目录",
       [&](HWND destination) {
         destinationDialog = destination;
         Click(GetDlgItem(destination, 1028));
         qvtest::ui::Type(u"A:\\");
         Click(GetDlgItem(destination, IDOK));  // no disk in the drive: said, the dialog stays
       }},
      {u"指定安装磁盘目录",
       [](HWND destination) {
         SetDlgItemTextW(destination, 1028, u"");
         Click(GetDlgItem(destination, 1028));
         qvtest::ui::Type(u"A:\\Disk");
         Click(GetDlgItem(destination, IDOK));  // not the drive's root: refused, the dialog stays
       }},
      {u"指定安装磁盘目录",
       [](HWND destination) {
         SetDlgItemTextW(destination, 1028, u"");
         Click(GetDlgItem(destination, 1028));
         qvtest::ui::Type(u"A:\\");
         qvtest::Screenshot(destination, "mediaprep_destination_floppy_2052.png");
         Click(GetDlgItem(destination, IDOK));
       }},
      {u"安装磁盘创建工具", [](HWND main) { Click(GetDlgItem(main, IDCANCEL)); }},
  });
  RunTool();
  // The refusals first (each told by its text), then the series' boxes in
  // their order.
  std::vector<std::u16string> shown;
  for (const auto& box : boxes.Shown()) shown.push_back(box.text);
  const auto refusal = std::find(shown.begin(), shown.end(), u"已经为安装磁盘目的地目录选择了软盘。请指定磁盘驱动器的根文件夹。");
  std::string said;
  for (const auto& text : shown) said += qvplat::ToUtf8(text) + "\n";
  ASSERT_NE(refusal, shown.end()) << "A:\\Disk taken for a series\n" << said;
  shown.erase(refusal);
  ASSERT_NE(notReadyOwner, nullptr) << "the empty drive's box has no owner";
  EXPECT_EQ(notReadyOwner, destinationDialog);
  shown.erase(std::find_if(shown.begin(), shown.end(), [](const std::u16string& text) {
    return text.find(u"已经为安装磁盘") == std::u16string::npos && text.find(u"插入磁盘驱动器") == std::u16string::npos &&
           text != u"已经成功地创建了安装磁盘。";
  }));
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], u"已经为安装磁盘目的地目录选择了软盘。请准备" + qvplat::FromAnsi(std::to_string(disks)) +
                          u"个格式化软盘。");
  EXPECT_GE(disks, 2);
  for (int d = 2; d <= disks; ++d)
    EXPECT_EQ(shown[static_cast<size_t>(d - 1)], u"请把安装软盘#" + qvplat::FromAnsi(std::to_string(d)) + u"插入磁盘驱动器中。");
  EXPECT_EQ(shown.back(), u"已经成功地创建了安装磁盘。");
  // Each driver file on exactly one disk, with the media's bytes; the
  // installer and the INI on the first.
  std::map<std::string, std::string> together;
  for (int d = 1; d <= disks; ++d)
    for (const auto& e : std::filesystem::directory_iterator(kept / std::to_string(d))) {
      std::ifstream in(e.path(), std::ios::binary);
      EXPECT_TRUE(together.emplace(e.path().filename().string(),
                                   std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()))
                      .second)
          << e.path();
    }
  EXPECT_TRUE(std::filesystem::exists(kept / "1" / "setup.exe"));
  EXPECT_TRUE(std::filesystem::exists(kept / "1" / "QVSETUP.INI"));
  for (const char* file : qvez_test::kMediaDriverFiles) {
    if (std::string(file) == "kzdrvui.dll") continue;  // on the media compressed only
    EXPECT_EQ(together[file], Get(std::string("C:\\Media\\") + file)) << file;
  }
}

namespace {

// A value of the machine's registry, its type and bytes; false when absent.
bool ReadValue(HKEY root, const std::string& key, const char* name, DWORD* type, std::string* bytes) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  LONG rc = RegQueryValueExA(k, name, nullptr, type, nullptr, &size);
  bytes->assign(size, '\0');
  if (rc == ERROR_SUCCESS && size) rc = RegQueryValueExA(k, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

void SetValue(HKEY root, const std::string& key, const char* name, DWORD type, const std::string& bytes) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

constexpr char kPrinters[] = "System\\CurrentControlSet\\Control\\Print\\Printers\\";
constexpr char kDriverData[] = "Software\\Quorvel\\Quorvel Print Driver Data\\";

// The P7410's queue with what its user changed: a printer setting and one
// that is no device setting, two favourites, a setting and the printing
// preferences of the user's own and a watermark of the user's; and a
// Standard TCP/IP port for the new printer.
class MediaPrepSecondPc : public MediaPrepDisk {
 protected:
  void SetUp() override {
    MediaPrepDisk::SetUp();
    // The media's installer: the disk's installer the test stands in.
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\setup.exe", "#qvprogram qvez_setup_standin\n"), "");
    const std::string entry = std::string(kDriverData) + "first-id";
    HANDLE h = nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>("QV P7410"), &h, &all));
    ASSERT_EQ(SetPrinterDataExA(h, "PrinterDriverData", "UserEntrySubPath", REG_SZ,
                                reinterpret_cast<BYTE*>(const_cast<char*>(entry.c_str())),
                                static_cast<DWORD>(entry.size() + 1)),
              0u);
    ClosePrinter(h);
    SetValue(HKEY_LOCAL_MACHINE, std::string(kPrinters) + "QV P7410\\PrinterDriverData\\DriverSettings", "Resolution",
             REG_DWORD, Dword(1200));
    SetValue(HKEY_CURRENT_USER, entry + "\\Favorite\\Draft", "Duplex", REG_DWORD, Dword(1));
    SetValue(HKEY_CURRENT_USER, entry + "\\Favorite\\Draft", "MailboxPassword", REG_SZ, Sz("1234"));
    SetValue(HKEY_CURRENT_USER, entry + "\\Favorite\\Booklet", "Layout", REG_SZ, Sz("Booklet"));
    SetValue(HKEY_CURRENT_USER, entry + "\\DriverSettings", "TonerSave", REG_DWORD, Dword(1));
    SetValue(HKEY_CURRENT_USER, std::string(kDriverData) + "WaterMark\\Mark1", "Text", REG_SZ, Sz("DRAFT"));
    // The user's own printing preferences (three copies) and a setting of
    // the queue's that is no device setting.
    DEVMODEW devmode{};
    std::memcpy(devmode.dmDeviceName, u"QV P7410", sizeof u"QV P7410");
    devmode.dmSpecVersion = 0x401;
    devmode.dmSize = sizeof devmode;
    devmode.dmFields = DM_COPIES;
    devmode.dmCopies = 3;
    SetValue(HKEY_CURRENT_USER, "Printers\\DevModePerUser", "QV P7410", REG_BINARY,
             std::string(reinterpret_cast<const char*>(&devmode), sizeof devmode));
    SetValue(HKEY_LOCAL_MACHINE, std::string(kPrinters) + "QV P7410\\PrinterDriverData\\NonDev", "JobLog", REG_DWORD,
             Dword(1));
    // The new printer's port: a Standard TCP/IP port of this PC, printing
    // by LPR to the queue "hall".
    _KZEZ_TCPIP_INFO port = qvez_test::TcpipRecord("127.0.0.5", 2, 515, "hall");
    port.DoubleSpool = 0;
    port.SnmpEnabled = 0;
    CKZEzInst inst;
    inst.SetSilentMode(1);
    ASSERT_TRUE(inst.AddPrinterTCPIPPort_2000("IP_127.0.0.5", &port));
  }
};

// Every file of a host folder, by name.
std::map<std::string, std::string> HostFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

}  // namespace

// The disk made on this PC, carried to a second fresh PC and installed there
// by the disk's installer: its queue has the first one's printer setting,
// favourites, user setting and watermark (a favourite's password stays
// behind).
TEST_F(MediaPrepSecondPc, TheDiskGivesASecondPcTheQueueWithItsSettingsAndFavourites) {
  qvplat::ScriptedMessageBoxes boxes;
  DriveToolToDisk(u"IP_127.0.0.5 (Standard TCP/IP Port)");
  boxes.Press(IDYES);
  RunTool();
  ASSERT_FALSE(HasFatalFailure());
  // The INI names the network port with its settings and every file saved.
  EXPECT_EQ(Get("C:\\Disk\\QVSETUP.INI"), Golden("QVSETUP_CHANGED.INI"));
  const std::map<std::string, std::string> disk = HostFiles(qvplat::ToHostPath(u"C:\\Disk"));
  for (const char* file : {"NONDEV", "DEVMODE_USER", "STAMPS", "FAVORITE", "DRIVERSETTINGS", "DRIVERSETTINGS_USER"})
    EXPECT_EQ(disk.count(file), 1u) << file;

  const std::filesystem::path first = qvplat::MachineRoot();
  const std::filesystem::path second = qvplat::CreateFreshMachine("second");
  qvplat::UseMachine(second);
  for (const auto& [name, bytes] : disk) Put("C:\\Disk\\" + name, bytes);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  char line[] = "\"C:\\Disk\\setup.exe\" --driver-entry";
  DWORD code = 99;
  if (CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, "C:\\Disk", &si, &pi)) {
    WaitForSingleObject(pi.hProcess, 120000);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  EXPECT_EQ(code, 0u);
  CKZEzInst inst;
  char comment[MAX_PATH] = {}, entry[MAX_PATH] = {}, defaultPrinter[MAX_PATH] = {};
  EXPECT_TRUE(inst.IsExistPrinter("Second floor"));
  EXPECT_TRUE(inst.GetPrinterComment("Second floor", comment));
  EXPECT_STREQ(comment, "For the visitors");
  inst.GetDefaultPrinterKZ(defaultPrinter);
  EXPECT_STREQ(defaultPrinter, "Second floor");
  ASSERT_TRUE(KZEz_GetPrnIDReg("Second floor", entry));
  ASSERT_NE(entry[0], '\0');
  DWORD type = 0;
  std::string bytes;
  EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, std::string(kPrinters) + "Second floor\\PrinterDriverData\\DriverSettings",
                        "Resolution", &type, &bytes));
  EXPECT_EQ(bytes, Dword(1200));
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, std::string(entry) + "\\Favorite\\Draft", "Duplex", &type, &bytes));
  EXPECT_EQ(bytes, Dword(1));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, std::string(entry) + "\\Favorite\\Draft", "MailboxPassword", &type, &bytes));
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, std::string(entry) + "\\Favorite\\Booklet", "Layout", &type, &bytes));
  EXPECT_EQ(bytes, Sz("Booklet"));
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, std::string(entry) + "\\DriverSettings", "TonerSave", &type, &bytes));
  EXPECT_EQ(bytes, Dword(1));
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, std::string(kDriverData) + "WaterMark\\Mark1", "Text", &type, &bytes));
  EXPECT_EQ(bytes, Sz("DRAFT"));
  EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, std::string(kPrinters) + "Second floor\\PrinterDriverData\\NonDev", "JobLog",
                        &type, &bytes));
  EXPECT_EQ(bytes, Dword(1));
  // The user's preferences, made the new printer's.
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, "Printers\\DevModePerUser", "Second floor", &type, &bytes));
  ASSERT_EQ(bytes.size(), sizeof(DEVMODEW));
  const auto* preferences = reinterpret_cast<const DEVMODEW*>(bytes.data());
  EXPECT_EQ(preferences->dmCopies, 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(preferences->dmDeviceName)), u"Second floor");
  // Its port: the first PC's, made on this one with the same settings.
  _KZEZ_TCPIP_INFO port{};
  ASSERT_TRUE(inst.GetTcpipInfo("IP_127.0.0.5", &port, false));
  EXPECT_STREQ(port.IPAddress, "127.0.0.5");
  EXPECT_EQ(port.Protocol, 2);
  EXPECT_STREQ(port.Queue, "hall");
  EXPECT_EQ(port.SnmpEnabled, 0);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<char*>("Second floor"), &h, nullptr));
  DWORD needed = 0;
  GetPrinterA(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  ASSERT_TRUE(GetPrinterA(h, 2, info.data(), needed, &needed));
  ClosePrinter(h);
  EXPECT_STREQ(reinterpret_cast<const PRINTER_INFO_2A*>(info.data())->pPortName, "IP_127.0.0.5");
  qvplat::UseMachine(first);
  std::error_code ec;
  std::filesystem::remove_all(second, ec);
}
