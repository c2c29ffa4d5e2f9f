// The system's folder browser as the set-up disk's dialogs use it: the
// destination's browser rearranged, and the network printer browser, which
// takes a printer of another PC by its network name and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FolderBrowse.h"
#include "akapp.h"
#include "disk_writing.h"
#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "remote_pcs.h"
#include "test_window.h"
#include "win/shlobj.h"
#include "windows.h"

using qvezui_test::DiskDialogs;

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
TEST_F(DiskDialogs, TheDestinationsBrowserIsRearrangedAndMakesTheTypedFolder) {
  auto& boxes = *boxes_;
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
TEST_F(DiskDialogs, TheNetworkPrinterBrowserTakesOnlyAPrinter) {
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

namespace {

// Another PC of the network, sharing a printer.
class NetworkPrinterBrowsing : public qvtest::RemotePcTest {
 protected:
  void SetUp() override {
    RemotePcTest::SetUp();
    if (IsSkipped()) return;
    app_.emplace();
    KZEz_SetAppName("Creating Setup Disk");
  }
  void TearDown() override {
    app_.reset();
    RemotePcTest::TearDown();
  }
  std::optional<CWinApp> app_;
};

}  // namespace

// The printer another PC shares is chosen in the network place: the
// browser gives its network name, which the settings take as the port.
TEST_F(NetworkPrinterBrowsing, APrinterOfAnotherPcIsTakenByItsNetworkName) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  pc->OnMachine([] {
    qvez_test::EzMachine::InstallDriver(qvez_test::kP7410Model);
    qvez_test::EzMachine::AddQueue("QV P7410", qvez_test::kP7410Model, "first floor");
    HANDLE h = nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>("QV P7410"), &h, &all));
    DWORD needed = 0;
    GetPrinterA(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    ASSERT_TRUE(GetPrinterA(h, 2, info.data(), needed, &needed));
    auto* printer = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
    printer->Attributes |= PRINTER_ATTRIBUTE_SHARED;
    printer->pShareName = const_cast<char*>("P7410");
    EXPECT_TRUE(SetPrinterA(h, 2, info.data(), 0));
    ClosePrinter(h);
  });
  // This PC's user has an account there, as on the office's network.
  NETRESOURCEA share{};
  share.dwType = RESOURCETYPE_DISK;
  std::string admin = "\\\\PC-A\\ADMIN$";
  share.lpRemoteName = admin.data();
  ASSERT_EQ(WNetAddConnection2A(&share, "Admin-A1", "Administrator", 0), static_cast<DWORD>(NO_ERROR));
  bool okOnPrinter = false;
  DriveBrowser(u"Browse For Folder", [&](HWND browser) {
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"\\\\PC-A\\P7410"));
    okOnPrinter = IsWindowEnabled(GetDlgItem(browser, IDOK));
    qvtest::Screenshot(browser, "qvezui_network_printer_chosen_2052.png");
    PostMessageW(browser, WM_COMMAND, IDOK, 0);
    PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);  // left there when OK is refused
    return true;
  });
  std::string printer;
  EXPECT_TRUE(qvezui::BrowseNetworkPrinter(nullptr, &printer));
  EXPECT_TRUE(okOnPrinter);
  EXPECT_EQ(printer, "\\\\PC-A\\P7410");
}
