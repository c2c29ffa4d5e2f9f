// The status window on a machine with a P7410 queue, over the real status
// manager: the test plays the language monitor, writing what it publishes,
// and hosts the library as the status console does.
#include <gtest/gtest.h>

#include <thread>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Internal.h"
#include "browser_standin.h"
#include "stand_in_queue.h"
#include "PhoneList.h"
#include "StatusMonitorTree.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvsrm.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/shellapi.h"
#include "window_host.h"

namespace {

using qvstatwin_test::FindControl;

constexpr const char16_t* kDriver = u"Quorvel Printer P7410 PCL6";
constexpr const char16_t* kSupplies = u"C:\\Program Files\\Quorvel\\Reorder\\qvsupplies.exe";

void SetMachineText(const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (name)
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}

void SetMachineNumber(const std::u16string& path, const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
}

std::u16string ReadText(HKEY root, const std::u16string& path, const char16_t* name) {
  WCHAR text[2048] = {};
  DWORD size = sizeof(text) - 2;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return {};
  return text;
}

DWORD ReadUserDword(const std::u16string& path, const char16_t* name) {
  DWORD value = 0, size = 4;
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 0xDEADBEEF;
  return value;
}

// What the machine's browser was asked to open, one address per start.
std::vector<std::u16string> OpenedPages() { return qvtest::BrowserAddresses(); }

// An order address's query fields, decoded, joined by "&".
std::u16string OrderFields(const std::u16string& address) {
  const size_t q = address.find(u'?');
  if (q == std::u16string::npos) return {};
  std::string bytes;
  const std::u16string query = address.substr(q + 1);
  for (size_t i = 0; i < query.size(); ++i) {
    if (query[i] == u'%' && i + 2 < query.size()) {
      bytes += static_cast<char>(std::stoi(qvplat::ToUtf8(query.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      bytes += static_cast<char>(query[i]);
    }
  }
  return qvplat::FromUtf8(bytes);
}

// The supplies program's dialog of the other process, once it shows.
HWND ShownServiceTagDialog() {
  for (HWND w = FindWindowExW(nullptr, nullptr, u"QuorvelReorderServiceTagDialogClass", nullptr); w;
       w = FindWindowExW(nullptr, w, u"QuorvelReorderServiceTagDialogClass", nullptr))
    if (IsWindowVisible(w)) return w;
  return nullptr;
}

class StatusWindowMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    AddDriver();
    // A USB port (its device is never opened: the test is the monitor).
    SetMachineText(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor\\Ports\\USB001", u"Device",
                   u"@qv-statwin-none");
    AddQueue(u"P7410", u"USB001");
    ASSERT_TRUE(qvstatwin_test::InstallLibrary());
    manager_ = LoadLibraryW(u"QVSRM.DLL");
    ASSERT_NE(manager_, nullptr);
    open_ = reinterpret_cast<PFN_OpenManagerExW>(GetProcAddress(manager_, "OpenManagerExW"));
    close_ = reinterpret_cast<PFN_CloseManager>(GetProcAddress(manager_, "CloseManager"));
    update_ = reinterpret_cast<PFN_UpdatePrinterStatusW>(GetProcAddress(manager_, "UpdatePrinterStatusW"));
    ASSERT_EQ(open_(u"P7410", u"", QVSRM_CLIENT_LANGUAGE_MONITOR, &monitor_), 0);
    // The monitor has a reading: ready, on a port whose printer answers.
    Publish(u"PrinterStatus", std::vector<uint32_t>{0, 0, 1});
    Publish(u"PrinterExtStatus", 7);
    owner_ = qvtest::MakeWindow(u"QvTestOwner", u"owner");
    ASSERT_TRUE(host_.Load());
  }
  void TearDown() override {
    host_.End();
    if (owner_) DestroyWindow(owner_);
    if (monitor_) close_(monitor_);
    if (manager_) FreeLibrary(manager_);
    qvtest::CloseBrowser();
    FreshMachine::TearDown();
  }

  void AddDriver() {
    qvtest::AddStandInDriver(kDriver);
    SetMachineText(std::u16string(qvstatus::kPrintersKey) + u"\\" + kDriver + u"\\Status Variables", nullptr, u"");
  }
  void AddQueue(const std::u16string& name, const std::u16string& port) {
    qvtest::AddClosedStandInQueue(name, port, kDriver);
  }
  // The supplies program as its installation leaves it: its settings, its
  // resource library and the machine's browser.
  void InstallSupplies() {
    ASSERT_TRUE(qvplat::InstallProgram(kSupplies, "qvsupplies"));
    ASSERT_TRUE(qvtest::InstallBrowser());
    const std::u16string folder = u"C:\\Program Files\\Quorvel\\Reorder\\";
    bool ok = false;
    std::filesystem::path library = qvplat::ToHostPathForWriting(folder + u"qvsrres.dll", &ok);
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(qvplat::ModuleOutputDir() / "qvsrres.so", library,
                               std::filesystem::copy_options::overwrite_existing);
    const std::u16string root = qvstatus::kReorderKey;
    SetMachineText(root, u"EXE", kSupplies);
    SetMachineText(root, u"CommonDir", folder + u"Common\\");
    SetMachineText(root, u"SetupDir", folder);
    SetMachineText(root, u"ResourceDLLName", u"qvsrres.dll");
    SetMachineText(root, u"PhoneNumberXmlFileName", u"quorvel_printers_supplies_phonelist.xml");
    SetMachineText(root, u"URL01", u"http://127.0.0.1:1/order");
    SetMachineText(root, u"SelectedURL", u"URL01");
    SetMachineNumber(root, u"URL01param", 1);
    SetMachineNumber(root, u"WaitBrowserTime", 10000);
    SetMachineNumber(root, u"WaitBrowserTimeEndPage", 5000);
    std::vector<BYTE> block(260, 0);
    for (const char16_t* name : {u"XDATA0", u"XDATA1", u"XDATA2", u"XDATA3", u"XDATA4"}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr),
                ERROR_SUCCESS);
      RegSetValueExW(key, name, 0, REG_BINARY, block.data(), static_cast<DWORD>(block.size()));
      RegCloseKey(key);
    }
    SetMachineNumber(root + u"\\LC", u"default", 0x409);
    SetMachineNumber(root + u"\\UILanguage", u"default", 1033);
    SetMachineText(root + u"\\MD\\P7410", u"ModelNumber", u"7410");
    SetMachineText(root + u"\\MD\\P7410", u"ModelName", u"P7410");
    SetMachineText(root + u"\\MD\\P7410", u"DriverName01", kDriver);
    SetMachineText(root + u"\\MD\\P7410", u"ServiceTagBitmap", folder + u"tag.bmp");
  }
  void Publish(const char16_t* name, uint32_t value) { ASSERT_EQ(update_(monitor_, name, &value, 4), 0); }
  void Publish(const char16_t* name, const std::vector<uint32_t>& words) {
    ASSERT_EQ(update_(monitor_, name, words.data(), static_cast<DWORD>(words.size() * 4)), 0);
  }
  void PublishBytes(const char16_t* name, const std::string& bytes) {
    ASSERT_EQ(update_(monitor_, name, bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  }
  void Start() {
    ASSERT_EQ(host_.Start("P7410", owner_), 0u);
    ASSERT_EQ(host_.windows.size(), 2u);
  }
  HWND alert() const { return host_.windows[1]; }
  std::u16string PrinterSettings() const { return u"Software\\Quorvel\\Status Monitor\\P7410\\PSW"; }

  qvstatwin_test::WindowHost host_;
  HWND owner_ = nullptr;
  HMODULE manager_ = nullptr;
  PFN_OpenManagerExW open_ = nullptr;
  PFN_CloseManager close_ = nullptr;
  PFN_UpdatePrinterStatusW update_ = nullptr;
  QVSRM_HANDLE monitor_ = 0;
};

TEST_F(StatusWindowMachine, TheHostsFirstCallOnlyCountsAndAMissingOwnerIsRefused) {
  HWND main = nullptr;
  HACCEL accelerators = nullptr;
  DWORD count = 0;
  EXPECT_EQ(host_.init("P7410", "", owner_, &main, nullptr, &accelerators, &count), 0u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(main, nullptr);
  HWND slots[2] = {};
  EXPECT_EQ(host_.init("P7410", "", nullptr, &main, nullptr, &accelerators, &count), 1u);
  EXPECT_EQ(host_.init("P7410", "", nullptr, &main, slots, &accelerators, &count), 1u);
  EXPECT_EQ(host_.display(nullptr, 1), 1u);
  EXPECT_EQ(host_.close(nullptr, 1), 1u);
  EXPECT_EQ(host_.destroy(nullptr), 1u);
}

// The status manager is the system's: a QVSRM.DLL beside the library or in
// the current folder is not loaded in its place, and the host's current
// folder stays where it was.
TEST_F(StatusWindowMachine, TheStatusManagerIsTheSystemsAndTheCurrentFolderStays) {
  bool ok = false;
  std::filesystem::path beside =
      std::filesystem::path(qvplat::ToHostPathForWriting(qvstatwin_test::kLibraryPath, &ok)).parent_path();
  ASSERT_TRUE(ok);
  // A module without the manager's operations: binding it would fail.
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / "tcpmon.so", beside / "QVSRM.DLL");
  SetCurrentDirectoryW(u"C:\\Program Files\\Quorvel\\Status Monitor");
  WCHAR before[MAX_PATH] = {}, after[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  Start();
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_EQ(std::u16string(after), std::u16string(before));
}

TEST_F(StatusWindowMachine, ShownOnRequestItStaysUntilTheUserClosesIt) {
  Start();
  EXPECT_FALSE(IsWindowVisible(host_.main));
  EXPECT_EQ(host_.display(host_.main, 2), 0u);  // as 1
  EXPECT_TRUE(IsWindowVisible(host_.main));
  {
    // Shown the first time, in the middle of the work area (no place kept yet).
    RECT work{}, r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(host_.main, &r);
    EXPECT_EQ(r.left, work.left + (work.right - work.left - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, work.top + (work.bottom - work.top - (r.bottom - r.top)) / 2);
  }
  HWND status = FindControl(host_.main, 201);
  EXPECT_EQ(host_.Text(GetParent(status), 201), u"Ready to print.");
  // The Consumables tab: the toner, drum, paper and waste rows; no print queue.
  HWND tab = FindControl(host_.main, 159);
  ASSERT_NE(tab, nullptr);
  SendMessageW(tab, TCM_SETCURSEL, 1, 0);
  NMHDR change{tab, 159, static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(GetParent(tab), WM_NOTIFY, 159, reinterpret_cast<LPARAM>(&change));
  HWND view = FindControl(host_.main, 303);
  EXPECT_FALSE(IsWindowVisible(view));
  EXPECT_FALSE(IsWindowEnabled(view));
  EXPECT_TRUE(IsWindowVisible(GetParent(FindControl(host_.main, 135))));
  host_.Pump(200);
  qvtest::Screenshot(host_.main, "qvstatwin_1033_consumables.png");
  SendMessageW(tab, TCM_SETCURSEL, 0, 0);
  SendMessageW(GetParent(tab), WM_NOTIFY, 159, reinterpret_cast<LPARAM>(&change));
  EXPECT_TRUE(IsWindowVisible(view));
  // The user's close hides it.
  SendMessageW(host_.main, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(host_.main));
  // The printer's reading changes what it shows (a paper jam).
  host_.display(host_.main, 1);
  Publish(u"PrinterStatus", std::vector<uint32_t>{0, 0, 0x10000});
  EXPECT_TRUE(host_.PumpUntil([&] { return host_.Text(GetParent(status), 201) == u"Paper Jam has occurred."; }));
  qvtest::Screenshot(host_.main, "qvstatwin_1033_requested_jam.png");
  // F5 asks for a refresh; the window is made and ends on the host's thread.
  SendMessageW(host_.main, WM_KEYDOWN, VK_F5, 0);
  host_.End();
  EXPECT_FALSE(IsWindow(host_.main));
}

// What the window shows at first show and after each tab the user clicks is
// what drawing it afresh shows: no page is left half drawn or stale.
TEST_F(StatusWindowMachine, EachTabShowsWhatAFreshDrawingShows) {
  Start();
  host_.display(host_.main, 1);
  HWND status = FindControl(host_.main, 201);
  ASSERT_TRUE(host_.PumpUntil([&] { return host_.Text(GetParent(status), 201) == u"Ready to print."; }));
  host_.Pump(100);
  EXPECT_EQ(qvtest::ui::PixelsUnlikeRedrawn(host_.main), 0) << "at first show";
  // The reminder of low supplies came up over the window: the user closes it.
  if (IsWindowVisible(alert())) {
    SendMessageW(alert(), WM_CLOSE, 0, 0);
    host_.Pump(50);
    EXPECT_EQ(qvtest::ui::PixelsUnlikeRedrawn(host_.main), 0) << "after the reminder closed";
  }
  HWND tab = FindControl(host_.main, 159);
  HWND view = FindControl(host_.main, 303);
  const struct {
    int tab;
    bool queueShown;
    const char* shot;
  } steps[] = {{1, false, "qvstatwin_1033_tab_consumables.png"},
               {0, true, "qvstatwin_1033_tab_status.png"},
               {1, false, "qvstatwin_1033_tab_consumables_again.png"}};
  for (const auto& step : steps) {
    ASSERT_TRUE(qvtest::ui::PickTab(tab, step.tab)) << step.shot;
    ASSERT_TRUE(host_.PumpUntil([&] { return IsWindowVisible(view) == step.queueShown; })) << step.shot;
    host_.Pump(50);
    qvtest::Screenshot(host_.main, step.shot);
    EXPECT_EQ(qvtest::ui::PixelsUnlikeRedrawn(host_.main), 0) << step.shot;
  }
}

// A refresh the monitor never answers gives the polling mutex back within
// the window's limit: the console's polls and other windows' refreshes go on.
TEST_F(StatusWindowMachine, ARefreshLeftUnansweredGivesThePollingMutexBack) {
  Start();
  auto* c = reinterpret_cast<qvstatwin::Context*>(GetWindowLongPtrW(host_.main, GWLP_USERDATA));
  ASSERT_NE(c, nullptr);
  c->refreshLimitMs = 300;
  SendMessageW(host_.main, WM_COMMAND, MAKEWPARAM(IDC_REFRESH, BN_CLICKED), 0);
  ASSERT_TRUE(c->refreshPending) << "the refresh was asked for";
  auto free = [] {
    bool taken = false;
    std::thread([&] {
      HANDLE m = CreateMutexW(nullptr, FALSE, u"QVSTATPROV:PollingMutex");
      const DWORD w = WaitForSingleObject(m, 0);
      taken = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
      if (taken) ReleaseMutex(m);
      CloseHandle(m);
    }).join();
    return taken;
  };
  EXPECT_FALSE(free()) << "held while the refresh is pending";
  EXPECT_TRUE(host_.PumpUntil([&] { return !c->refreshPending; }, 3000));
  EXPECT_TRUE(free());
}

// The window in the language the machine's setting names: its title, its
// tabs and the status of the reading, as the user sees them.
TEST_F(StatusWindowMachine, TheWindowSpeaksTheMachinesLanguage) {
  const struct {
    DWORD lang;
    const char16_t *title, *tab, *ready, *jam;
  } cases[] = {
      {1031, u"Druckerstatus für P7410", u"Verbrauchsmaterial", u"Druckbereit.", u"Papierstau."},
      {1041, u"P7410 のプリンタ状態", u"消耗品", u"印刷できます。", u"紙づまりが発生しました。"},
      {2052, u"P7410 的打印机状态", u"耗材", u"可以打印。", u"发生卡纸。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    HKEY tree = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &tree,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(tree, u"LangID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.lang), 4);
    RegCloseKey(tree);
    Publish(u"PrinterStatus", std::vector<uint32_t>{0, 0, 1});
    Start();
    host_.display(host_.main, 2);
    HWND status = FindControl(host_.main, 201);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(host_.PumpUntil([&] { return host_.Text(GetParent(status), 201) == c.ready; }))
        << qvplat::ToUtf8(host_.Text(GetParent(status), 201));
    char16_t text[128] = {};
    GetWindowTextW(host_.main, text, 128);
    EXPECT_EQ(std::u16string(text), c.title);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(FindControl(host_.main, 159), TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), c.tab);
    Publish(u"PrinterStatus", std::vector<uint32_t>{0, 0, 0x10000});
    EXPECT_TRUE(host_.PumpUntil([&] { return host_.Text(GetParent(status), 201) == c.jam; }));
    host_.Pump(200);
    qvtest::Screenshot(host_.main, "qvstatwin_" + std::to_string(c.lang) + "_jam.png");
    host_.End();  // unloads the library: the next window loads it afresh
    ASSERT_TRUE(host_.Load());
  }
}

// A printer whose port does not answer cannot be shown: a request shows
// nothing, and a window that is open closes when its printer goes away.
TEST_F(StatusWindowMachine, APrinterThatCannotBeShownShowsNothing) {
  Publish(u"PrinterExtStatus", 3);
  Start();
  EXPECT_EQ(host_.display(host_.main, 1), 0u);
  EXPECT_FALSE(IsWindowVisible(host_.main));
  Publish(u"PrinterExtStatus", 7);
  ASSERT_TRUE(host_.PumpUntil([&] {
    host_.display(host_.main, 1);
    return IsWindowVisible(host_.main) != FALSE;
  }));
  Publish(u"PrinterExtStatus", 3);
  EXPECT_TRUE(host_.PumpUntil([&] { return !IsWindowVisible(host_.main); }));
}

TEST_F(StatusWindowMachine, LowTonerRaisesTheAlertOnceAndAlreadyOrderedStopsTheNext) {
  Start();
  host_.display(host_.main, 1);
  // Black (the fourth byte) at 10 percent: class 2, a new reminder; the
  // colours a monochrome printer does not have read full.
  Publish(u"TonerRemain", 0x0A646464);
  ASSERT_TRUE(host_.PumpUntil([&] { return IsWindowVisible(alert()) != FALSE; }));
  EXPECT_EQ(ReadUserDword(PrinterSettings(), u"CraRemainToner"), 0x02000000u);
  // "Already ordered", then Close.
  CheckDlgButton(alert(), 352, BST_CHECKED);
  SendMessageW(alert(), WM_COMMAND, 8, 0);
  EXPECT_FALSE(IsWindowVisible(alert()));
  EXPECT_EQ(ReadUserDword(PrinterSettings(), u"CraRemainToner"), 0x82000000u);
  // Emptier still: remembered, no alert for an ordered cartridge.
  Publish(u"TonerRemain", 0x03646464);
  EXPECT_TRUE(host_.PumpUntil([&] { return ReadUserDword(PrinterSettings(), u"CraRemainToner") == 0x84000000u; }));
  EXPECT_FALSE(IsWindowVisible(alert()));
  // A new cartridge forgets; the next low level reminds again.
  Publish(u"TonerRemain", 0x50646464);
  EXPECT_TRUE(host_.PumpUntil([&] { return ReadUserDword(PrinterSettings(), u"CraRemainToner") == 0u; }));
  Publish(u"TonerRemain", 0x0A646464);
  EXPECT_TRUE(host_.PumpUntil([&] { return IsWindowVisible(alert()) != FALSE; }));
}

// The pixels of the banner's title (its dark grey) in the banner of
// `window` (its client area's top 57 rows), or in the banner's right part.
constexpr uint32_t kTitleInk = 0x464646;
size_t TitleInkShown(HWND window) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!qvplat::WindowPixels(window, &pixels, &width, &height)) return 0;
  RECT outer{};
  GetWindowRect(window, &outer);
  POINT client{0, 0};
  ClientToScreen(window, &client);
  const int left = client.x - outer.left, top = client.y - outer.top;
  size_t ink = 0;
  for (int y = std::max(0, top); y < std::min(height, top + 57); ++y)
    for (int x = std::max(0, left); x < width; ++x) ink += (pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF) == kTitleInk;
  return ink;
}
size_t TitleInkOfThePicture() {
  HMODULE library = LoadLibraryW(qvstatwin_test::kLibraryPath);
  if (library == nullptr) return 0;
  HBITMAP picture = static_cast<HBITMAP>(LoadImageW(library, MAKEINTRESOURCEW(10017), IMAGE_BITMAP, 0, 0, 0));
  size_t ink = 0;
  BITMAP bm{};
  if (picture != nullptr && GetObjectW(picture, sizeof bm, &bm) != 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> bits(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight));
    HDC dc = GetDC(nullptr);
    if (GetDIBits(dc, picture, 0, static_cast<UINT>(bm.bmHeight), bits.data(), &info, DIB_RGB_COLORS) != 0)
      for (uint32_t p : bits) ink += (p & 0xFFFFFF) == kTitleInk;
    ReleaseDC(nullptr, dc);
  }
  if (picture != nullptr) DeleteObject(picture);
  FreeLibrary(library);
  return ink;
}

// The banner's title shows whole, on the status window and on the narrower
// toner alert, in each language's window.
TEST_F(StatusWindowMachine, TheBannerShowsItsWholeTitleOnEveryWindow) {
  const size_t title = TitleInkOfThePicture();
  ASSERT_GT(title, 100u) << "the banner's right part holds its title";
  for (const DWORD lang : {1033u, 1031u, 1041u, 2052u}) {
    SCOPED_TRACE(lang);
    HKEY tree = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &tree,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(tree, u"LangID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lang), 4);
    RegCloseKey(tree);
    // A new cartridge (the last language's alert forgotten), then a low one.
    Publish(u"TonerRemain", 0x64646464);
    Start();
    host_.display(host_.main, 1);
    ASSERT_TRUE(host_.PumpUntil([&] { return ReadUserDword(PrinterSettings(), u"CraRemainToner") == 0u; }));
    Publish(u"TonerRemain", 0x0A646464);
    ASSERT_TRUE(host_.PumpUntil([&] { return IsWindowVisible(alert()) != FALSE; }));
    host_.Pump(200);
    EXPECT_EQ(TitleInkShown(host_.main), title) << "the status window";
    EXPECT_EQ(TitleInkShown(alert()), title) << "the toner alert";
    qvtest::Screenshot(alert(), "qvstatwin_" + std::to_string(lang) + "_toner_alert.png");
    host_.End();
    ASSERT_TRUE(host_.Load());
  }
}

TEST_F(StatusWindowMachine, TheOrderLinkStartsTheSuppliesProgramWithThePrintersOptions) {
  InstallSupplies();
  // The monitor publishes the tag as 32 bytes of single-byte text.
  PublishBytes(u"ServiceTag", std::string("QV7410A") + std::string(25, '\0'));
  Publish(u"DisplayLang", 2);
  Publish(u"TonerRemain", 0x28000000);  // black at 40
  Start();
  HWND consumables = GetParent(FindControl(host_.main, 135));
  ASSERT_NE(consumables, nullptr);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(consumables, 135)));
  PostMessageW(host_.main, WM_COMMAND, 135, 0);
  ASSERT_TRUE(host_.PumpUntil([] { return OpenedPages().size() == 1; }, 15000));
  const std::u16string fields =
      u"MD=7410&ST=QV7410A&LS=Unknown&DL=1&LC=00000409&KCMY=00&KTS=3000&KTL=40&KCMY2=10&KTS2=3000&KTL2=0&"
      u"KCMY3=20&KTS3=3000&KTL3=0&KCMY4=30&KTS4=3000&KTL4=0";
  EXPECT_EQ(OpenedPages()[0].substr(0, 25), u"http://127.0.0.1:1/order?");
  EXPECT_EQ(OrderFields(OpenedPages()[0]), fields);
  // The browser's window shows the page and is brought to the front.
  ASSERT_TRUE(host_.PumpUntil([] {
    char16_t title[64] = {};
    GetWindowTextW(qvtest::BrowserWindow(), title, 64);
    return std::u16string(title) == u"order - Browser";
  }, 15000));
  EXPECT_TRUE(host_.PumpUntil([] { return qvtest::BrowserFronted() >= 1; }, 15000));
  // The program finds the options again by the printer's tag.
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Reorder\\ServiceTag", u"QV7410A").substr(0, 20),
            u"/LP:\"P7410\" /ST:\"QV7");
  // The toner alert's order link: a press dragged off and released
  // elsewhere follows nothing; Space on the focused link follows it.
  HWND link = FindWindowExW(alert(), nullptr, nullptr, u"LinkBtn");
  ASSERT_NE(link, nullptr);
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(5000, 5000));
  host_.Pump(300);
  EXPECT_EQ(OpenedPages().size(), 1u);
  SetFocus(link);
  SendMessageW(link, WM_KEYDOWN, VK_SPACE, 0);
  ASSERT_TRUE(host_.PumpUntil([] { return OpenedPages().size() == 2; }, 15000));
  EXPECT_EQ(OpenedPages()[1], OpenedPages()[0]);
  // A tag with a quote in it could add options of its own: it is not used,
  // so the program asks for the tag (confirmed empty: "000").
  PublishBytes(u"ServiceTag", std::string("QV\" /MD:1") + std::string(23, '\0'));
  host_.Pump(300);
  PostMessageW(host_.main, WM_COMMAND, 135, 0);
  HWND tag = nullptr;
  ASSERT_TRUE(host_.PumpUntil([&] { return (tag = ShownServiceTagDialog()) != nullptr; }, 15000));
  PostMessageW(tag, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(host_.PumpUntil([] { return OpenedPages().size() == 3; }, 15000));
  EXPECT_EQ(OrderFields(OpenedPages()[2]).substr(0, 34), u"MD=7410&ST=000&LS=Unknown&DL=1&LC=");
}

void WriteFile(const std::u16string& path, const std::string& text) {
  bool ok = false;
  std::filesystem::path host = qvplat::ToHostPathForWriting(path, &ok);
  std::filesystem::create_directories(host.parent_path());
  FILE* f = std::fopen(host.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string PhoneList(const std::string& product, bool english = true) {
  return "<?xml version=\"1.0\"?><Support><PhoneList>"
         "<Phone><ID>United Kingdom</ID><Number>0800 123</Number><Locale><LocaleID>0809</LocaleID></Locale></Phone>"
         "<Phone><ID>Atlantis</ID><Number>Please contact your local distributor</Number>"
         "<Locale><LocaleID>" + std::string(english ? "0409" : "0407") + "</LocaleID></Locale></Phone>"
         "</PhoneList><ProductList><Product><Name>" + product + "</Name><ID>United Kingdom</ID><ID>Atlantis</ID>"
         "</Product></ProductList></Support>";
}

std::vector<std::u16string> ComboLines(HWND combo) {
  std::vector<std::u16string> lines;
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    WCHAR text[256] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    lines.push_back(text);
  }
  return lines;
}

// The newest phone list of the supplies program's folder fills both phone
// boxes: the number, then the country in the window's language.
TEST_F(StatusWindowMachine, ThePhoneListsShowTheModelsNumbersByCountry) {
  InstallSupplies();
  SetMachineText(std::u16string(qvstatus::kPrintersKey) + u"\\" + kDriver, u"PrinterModel", u"P7410");
  const std::u16string folder = u"C:\\Program Files\\Quorvel\\Reorder\\Common\\";
  WriteFile(folder + u"quorvel_printers_supplies_phonelist_new.xml", PhoneList("P7410"));
  WriteFile(folder + u"quorvel_printers_supplies_phonelist_old.xml", PhoneList("P5000"));
  // The older list was written an hour before the newer one.
  bool ok = false;
  std::filesystem::path old = qvplat::ToHostPathForWriting(folder + u"quorvel_printers_supplies_phonelist_old.xml", &ok);
  std::filesystem::last_write_time(old, std::filesystem::last_write_time(old) - std::chrono::hours(1));
  Start();
  HWND alertPhones = GetDlgItem(alert(), 132);
  EXPECT_TRUE(IsWindowEnabled(alertPhones));
  const std::vector<std::u16string> expected = {u"0800 123 - United Kingdom", u"Quorvel distributor - Atlantis"};
  EXPECT_EQ(ComboLines(alertPhones), expected);
  // No number for the user's own locale: the English one is chosen.
  EXPECT_EQ(SendMessageW(alertPhones, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(ComboLines(GetDlgItem(GetParent(FindControl(host_.main, 133)), 132)), expected);  // the ordering panel
  // A list without the English locale, or whose phone has no locale, is no list.
  CoInitialize(nullptr);
  std::vector<qvstatwin::PhoneRecord> records;
  WriteFile(u"C:\\lists\\german.xml", PhoneList("P7410", false));
  EXPECT_FALSE(qvstatwin::ReadPhoneList(true, u"C:\\lists\\german.xml", u"0409", u"P7410", &records));
  EXPECT_TRUE(qvstatwin::ReadPhoneList(true, u"C:\\Program Files\\Quorvel\\Reorder\\Common\\quorvel_printers_supplies_phonelist_new.xml",
                                       u"0809", u"P7410", &records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].selected);
  EXPECT_FALSE(qvstatwin::ReadPhoneList(true, u"C:\\lists\\german.xml", u"0409", u"P9999", &records));
  CoUninitialize();
}

TEST_F(StatusWindowMachine, HelpTheUsersGuideAndTroubleshootingOpenTheirFiles) {
  const std::u16string help = u"C:\\Program Files\\Quorvel\\Status Monitor\\Help\\";
  const std::u16string model = std::u16string(qvstatus::kPrintersKey) + u"\\" + kDriver;
  SetMachineText(model, u"HELPPATH", help);
  SetMachineText(model, u"PrinterModel", u"P7410");
  SetMachineText(u"Software\\Quorvel\\Users Guide\\P7410", u"GUIDE_PATH", help + u"guide.pdf");
  auto write = WriteFile;
  write(help + u"QVSTATHLPE.CHM", "help");
  write(help + u"guide.pdf", "guide");
  write(help + u"QVSTATWIN.INI", "[Troubleshooting]\r\n016-316=fuser.htm\r\n");
  write(help + u"htm_en\\fuser.htm", "<html></html>");
  ASSERT_TRUE(qvtest::InstallBrowser());
  // A printer error whose code has a troubleshooting page.
  Publish(u"ErrHWError", (16u << 16) | 316);
  Publish(u"PrinterStatus", std::vector<uint32_t>{0, 0x80, 0});
  Start();
  host_.display(host_.main, 1);
  HWND recovery = GetParent(FindControl(host_.main, 212));
  ASSERT_TRUE(host_.PumpUntil([&] { return IsWindowEnabled(GetDlgItem(recovery, 212)) != FALSE; }));
  host_.Pump(200);
  qvtest::Screenshot(host_.main, "qvstatwin_1033_printer_error.png");
  qvplat::ClearRecordedShellCalls();
  SendMessageW(host_.main, WM_COMMAND, 213, 0);
  SendMessageW(host_.main, WM_COMMAND, 302, 0);
  SendMessageW(host_.main, WM_COMMAND, 303, 0);  // the print queue, its name quoted
  // Pressed twice in quick succession: one launch.
  SendMessageW(host_.main, WM_COMMAND, 212, 0);
  SendMessageW(host_.main, WM_COMMAND, 212, 0);
  host_.Pump(200);
  // The help viewer gets the language's help file, the shell the guide.
  std::vector<std::u16string> opened;
  for (const qvplat::ShellCall& call : qvplat::RecordedShellCalls())
    opened.push_back(call.call + u" " + (call.call == u"HtmlHelpW" ? call.args.at(0) : call.args.at(1) + u" " + call.args.at(2)));
  EXPECT_EQ(opened, (std::vector<std::u16string>{u"ShellExecuteW " + help + u"guide.pdf ",
                                                 u"ShellExecuteW rundll32.exe printui.dll,PrintUIEntry /o /n\"P7410\"",
                                                 u"HtmlHelpW " + help + u"QVSTATHLPE.CHM"}));
  ASSERT_TRUE(host_.PumpUntil([] { return !OpenedPages().empty(); }, 15000));
  host_.Pump(500);
  EXPECT_EQ(OpenedPages(), std::vector<std::u16string>{help + u"htm_en\\fuser.htm"});
}

}  // namespace
