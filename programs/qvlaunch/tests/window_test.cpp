// The quick launch utility's window driven as a user drives it: each of the
// seven buttons starts its program with its exact command line (recorders
// stand for the tools), the status window's and the tool box's chooser
// offers only the printers the status manager reports available, Space on
// the disabled updater button starts nothing, a session that goes on ends
// nothing, a second start shows the hidden window (through the pipe too),
// and every window is written as a PNG when QV_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "LaunchWindows.h"
#include "stand_in_queue.h"
#include "tcpip_port.h"
#include "akapp.h"
#include "SingleInstance.h"
#include "Starters.h"
#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/recorded_calls.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "qvsrm.h"
#include "shellapi.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/winspool_print.h"

// Named: the unity build puts this file beside the core tests.
namespace quicklaunch_window_test {

using namespace qvlaunch;
namespace ui = qvtest::ui;

constexpr const char16_t* kDriver = u"QV P7410";
// These paths are used twice, as the registry's text and as the place where the programs are put,
// so the two cannot drift apart.
constexpr const char16_t* kStatusProgram = u"C:\\Program Files\\Quorvel\\Status Monitor\\qvstatprov.exe";
constexpr const char16_t* kToolBox = u"C:\\Program Files\\Quorvel\\Tool Box\\qvtoolbox.exe";
constexpr const char16_t* kAioProgram = u"C:\\Program Files (x86)\\Pellandor\\pellandor.exe";

// Writes to the machine's part of the registry alone, with the size in bytes including the ending
// null. A failed assertion leaves this helper and not the test that called it.
void SetText(const std::u16string& path, const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

// The window is shown and its messages are run even when no folder for pictures is named, so the
// tests behave the same with and without pictures.
void Shot(HWND window, const std::string& name) {
  ShowWindow(window, SW_SHOW);
  ui::Pump();
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
    qvplat::WriteWindowPng(window, std::string(out) + "/" + name + ".png");
}

// The windows live on the test's own thread, so waiting has to run that thread's messages between
// the checks; a plain sleep would hold up what is being waited for. The result is false after 20
// s.
template <class Done>
bool PumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The dialogs are created in the test's process and driven by messages. Started programs are
// separate processes that note their command lines, and shell calls are kept in a list, so a test
// reads back what a click led to.
class QuickLaunchWindow : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    // The base class comes first, because the registry and the files written below belong to the
    // machine it prepares.
    qvtest::FreshMachine::SetUp();
    // The pace scales the launcher's waits. 20 percent is 400 ms a printer, so the full wait is 2
    // s and 1 percent leaves about 20 ms.
    LauncherPace().SetPercent(1);
    SetText(std::u16string(kPrintersKey) + kDriver, u"PrinterModel", u"P7410");
    SetText(std::u16string(kPrintersKey) + kDriver, u"AIONAME", u"P7410 AIO");
    SetText(std::u16string(kStatusPrintersKey) + kDriver, u"PSW", u"1");
    SetText(std::u16string(kStatusPrintersKey) + kDriver, u"TOOLPATH", kToolBox);
    SetText(kStatusKey, u"QVSTATPROV", kStatusProgram);
    SetText(kStatusKey, u"DIRPATH", u"C:\\Program Files\\Quorvel\\Status Monitor\\");
    SetText(std::u16string(kUpdaterPrintersKey) + kDriver, u"MODEL", u"P7410");
    SetText(std::u16string(kGuideKey) + u"P7410", u"GUIDEPATH", u"C:\\Program Files\\Quorvel\\Guide\\p7410.chm");
    SetText(u"Software\\Wow6432Node\\Quorvel\\Pellandor\\P7410 AIO", u"VQANAME", kAioProgram);
    SetText(u"Software\\Wow6432Node\\ScanSoft\\PaperPort\\Directories", u"MaxProgram", u"C:\\PaperPort");
    // The guide gets a file in the same way as the programs, since a guide without its file does
    // not count as installed.
    for (const char16_t* program : {kStatusProgram, kToolBox, kAioProgram, u"C:\\PaperPort\\ppscandr.exe",
                                    u"C:\\Program Files\\Quorvel\\Guide\\p7410.chm"})
      Install(program);
    AddPrinters();
    // The list is emptied at the end of the set-up, so a test that finds an entry knows its own
    // actions made it.
    qvplat::ClearRecordedShellCalls();
  }
  // The order matters: the window goes first, then the printer's handle is closed through a
  // function inside the library, and only then is the library let go. The base class comes last.
  void TearDown() override {
    if (window_ && window_->m_hWnd) window_->DestroyWindow();
    window_.reset();
    // close_ points into the loaded library and would point nowhere after FreeLibrary.
    if (monitor_ && close_) close_(monitor_);
    if (manager_) FreeLibrary(manager_);
    // The pace is not a member of this fixture, so it has to be set back for the tests that
    // follow.
    LauncherPace().SetPercent(0);
    qvtest::FreshMachine::TearDown();
  }
  // Makes the parent folders one level at a time, starting behind the drive's root, and puts the
  // recorder in the tool's place. What it notes is read through Started.
  static void Install(const std::u16string& path) {
    std::u16string folder = path.substr(0, path.rfind(u'\\'));
    for (size_t at = folder.find(u'\\', 3); at != std::u16string::npos; at = folder.find(u'\\', at + 1))
      CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(qvplat::InstallProgram(path.c_str(), "qvcdfront_recorder"));
  }
  // Two queues of the driver; only "P7410 Office" is reported ready.
  void AddPrinters() {
    qvtest::AddStandInDriver(kDriver);
    // Both queues have the same driver and port, so the reported status is all that tells them
    // apart when the chooser filters.
    for (const char16_t* queue : {u"P7410 Office", u"P7410 Lab"}) qvtest::AddClosedStandInQueue(queue, u"LPT1:", kDriver);
    manager_ = LoadLibraryW(u"QVSRM.DLL");
    ASSERT_NE(manager_, nullptr);
    auto open = reinterpret_cast<PFN_OpenManagerExW>(GetProcAddress(manager_, "OpenManagerExW"));
    close_ = reinterpret_cast<PFN_CloseManager>(GetProcAddress(manager_, "CloseManager"));
    auto update = reinterpret_cast<PFN_UpdatePrinterStatusW>(GetProcAddress(manager_, "UpdatePrinterStatusW"));
    // Only this queue is opened and given a status. The handle stays open until TearDown, and a
    // later test reports more through it.
    ASSERT_EQ(open(u"P7410 Office", u"", QVSRM_CLIENT_LANGUAGE_MONITOR, &monitor_), 0);
    const uint32_t ready = 7;
    ASSERT_EQ(update(monitor_, u"PrinterExtStatus", &ready, 4), 0);
  }

  // The registry is scanned at this point, so a test has to make its changes to the tools, the
  // language or the resolution before it calls Open.
  CLauncherDlg& Open() {
    tools_ = DefaultToolTable();
    ScanInstalledTools(tools_);
    // The tool table is a member of the fixture, so it lasts at least as long as the dialog built
    // from it.
    window_ = std::make_unique<CLauncherDlg>(tools_, GetModuleHandleW(nullptr));
    // The dialog keeps its handle in this variable. The tests read it to tell a hidden window,
    // where it still holds the handle, from an ended program, where it is null.
    window_->m_handleStore = &handle_;
    // The template names the launcher's own window class, which has to be registered before Create
    // can succeed.
    RegisterLauncherClassForTests();
    EXPECT_TRUE(window_->Create(kMainTemplate, nullptr)) << GetLastError();
    window_->ShowWindow(SW_SHOW);
    ui::Pump();
    return *window_;
  }
  // Copies the system's dialog class and registers it under the launcher's name. The class lasts
  // as long as the process, so a later test finds it already there and leaves at once.
  static void RegisterLauncherClassForTests() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClass, &info)) return;
    ASSERT_TRUE(GetClassInfoExW(nullptr, u"#32770", &info));
    // The copy describes the system's class, so its instance and name have to be replaced before
    // it can be registered as the program's own.
    info.cbSize = sizeof info;
    info.hInstance = GetModuleHandleW(nullptr);
    info.lpszClassName = kWindowClass;
    RegisterClassExW(&info);
  }
  HWND Item(int id) { return ui::FindById(window_->m_hWnd, id); }
  // The recorders' command lines come as UTF-8 in the order of the starts, so the newest one is
  // last.
  static std::vector<std::string> Started() { return qvplat::RecordedCalls("started"); }

  ToolTable tools_;
  std::unique_ptr<CLauncherDlg> window_;
  HWND handle_ = nullptr;
  HMODULE manager_ = nullptr;
  PFN_CloseManager close_ = nullptr;
  // 0 means that no handle is open, so TearDown has nothing to close when the set-up failed early.
  QVSRM_HANDLE monitor_ = 0;
};

TEST_F(QuickLaunchWindow, EachButtonStartsItsToolWithItsCommandLine) {
  // The scan-button tool is not part of the set-up. It is registered before Open so that the
  // second tab has its button.
  SetText(u"Software\\Wow6432Node\\Quorvel\\Pellandor\\P7410 AIO", u"ZHLNAME",
          u"C:\\Program Files (x86)\\Trelvik\\trelvik.exe");
  Install(u"C:\\Program Files (x86)\\Trelvik\\trelvik.exe");
  CLauncherDlg& window = Open();
  Shot(window.m_hWnd, "qvlaunch_tab_support");
  for (int id : {1026, 1028, 1030, 1032}) EXPECT_TRUE(IsWindowVisible(Item(id))) << id;
  EXPECT_FALSE(IsWindowVisible(Item(1034)));

  const struct {
    int command;
    const char* line;
  } starts[] = {
      {1026, "\"C:\\Program Files\\Quorvel\\Status Monitor\\qvstatprov.exe\" /P:P7410 Office"},
      {1028, "\"C:\\Program Files\\Quorvel\\Tool Box\\qvtoolbox.exe\" /P:P7410 Office"},
  };
  // This is both the number of starts seen so far and the index of the next one: the wait is for a
  // longer list, and the new entry is then read at this index.
  size_t expected = 0;
  for (const auto& s : starts) {
    // The test answers no chooser: with one printer ready out of the two queues, the tool is
    // expected to start for it directly.
    ui::Click(Item(s.command));
    ASSERT_TRUE(PumpUntil([&] { return Started().size() > expected; })) << s.command;
    EXPECT_EQ(Started()[expected], s.line) << "only the ready printer was offered";
    ++expected;
  }
  ui::Click(Item(1030));
  // The updater and the guide are opened through the shell, so they show up in the recorded shell
  // calls and not among the started programs.
  ASSERT_TRUE(PumpUntil([] { return !qvplat::RecordedShellCalls().empty(); }));
  auto calls = qvplat::RecordedShellCalls();
  EXPECT_EQ(calls.back().call, u"ShellExecuteW");
  EXPECT_EQ(calls.back().args.at(1), u"C:\\Program Files\\Quorvel\\Updater\\QVUPD.exe");
  // The updater's call is removed, or the next wait would be over before the guide's button had
  // done anything.
  qvplat::ClearRecordedShellCalls();
  ui::Click(Item(1032));
  ASSERT_TRUE(PumpUntil([] { return !qvplat::RecordedShellCalls().empty(); }));
  calls = qvplat::RecordedShellCalls();
  EXPECT_EQ(calls.back().call, u"HtmlHelpW");
  bool topic = false;
  for (const auto& a : calls.back().args)
    topic = topic || a == u"C:\\Program Files\\Quorvel\\Guide\\p7410.chm::/ug_trbl_bsc.htm";
  EXPECT_TRUE(topic) << "the guide's troubleshooting topic";

  // The second tab, by a click on its header.
  const RECT header = window.TabHeader(1);
  // A left edge of -1 would mean that the tab has no header, and the click below would then land
  // on no tab.
  ASSERT_NE(header.left, -1);
  ui::ClickAt(window.m_hWnd, POINT{(header.left + header.right) / 2, (header.top + header.bottom) / 2});
  ui::Pump();
  EXPECT_EQ(window.CurrentTab(), 1);
  EXPECT_TRUE(IsWindowVisible(Item(1034)));
  EXPECT_FALSE(IsWindowVisible(Item(1026)));
  Shot(window.m_hWnd, "qvlaunch_tab_aio");
  ui::Click(Item(1034));
  ASSERT_TRUE(PumpUntil([&] { return Started().size() > expected; }));
  EXPECT_EQ(Started()[expected++], "\"C:\\Program Files (x86)\\Pellandor\\pellandor.exe\"");
  ui::Click(Item(1035));
  ASSERT_TRUE(PumpUntil([&] { return Started().size() > expected; }));
  EXPECT_EQ(Started()[expected++], "\"C:\\Program Files (x86)\\Trelvik\\trelvik.exe\"");
  ui::Click(Item(1036));
  ASSERT_TRUE(PumpUntil([&] { return Started().size() > expected; }));
  EXPECT_EQ(Started()[expected++], "\"C:\\PaperPort\\ppscandr.exe\"");
}

TEST_F(QuickLaunchWindow, TheChooserOffersOnlyThePrintersReportedAvailable) {
  // The names stand for three cases: a queue reported ready, a local queue without a status, and a
  // name that is no local printer. The filter drops the second only, and the rows come back
  // sorted.
  const std::vector<std::u16string> names{u"P7410 Office", u"P7410 Lab", u"Elsewhere"};
  const std::vector<PrinterRow> filtered = BuildPrinterRows(names, true);
  ASSERT_EQ(filtered.size(), 2u) << "a name that is no local printer stays, unchosen";
  EXPECT_EQ(filtered[0].name, u"Elsewhere");
  EXPECT_FALSE(filtered[0].available);
  EXPECT_EQ(filtered[1].name, u"P7410 Office");
  EXPECT_TRUE(filtered[1].available);
  EXPECT_EQ(filtered[1].model, u"P7410");
  EXPECT_EQ(filtered[1].connection, u"LPT1:");
  // The order ignores case: A, b, P7410 Office. By character codes the capital P would come before
  // the small b.
  const std::vector<PrinterRow> all = BuildPrinterRows({u"b", u"P7410 Office", u"A"}, false);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, u"A");
  EXPECT_EQ(all[1].name, u"b");

  // The chooser itself, unfiltered so both queues show.
  CLauncherDlg& window = Open();
  CPrintersDlg chooser(&window, GetModuleHandleW(nullptr));
  chooser.m_caption = u"Status Window";
  chooser.m_names = {u"P7410 Office", u"P7410 Lab"};
  chooser.m_filter = FALSE;
  ASSERT_TRUE(chooser.Create(kPrinterTemplate, &window));
  // The chooser writes the names back in the order of its rows, so that a row's number can be used
  // to find its name.
  EXPECT_EQ(chooser.m_names, (std::vector<std::u16string>{u"P7410 Lab", u"P7410 Office"}));
  Shot(chooser.m_hWnd, "qvlaunch_printer_chooser");
  chooser.DestroyWindow();

  CPModelDlg models(&window, GetModuleHandleW(nullptr));
  models.m_caption = u"Troubleshooting";
  // P7420 is not registered anywhere; the model chooser shows the list it is given.
  models.m_models = {u"P7410", u"P7420"};
  ASSERT_TRUE(models.Create(kModelTemplate, &window));
  EXPECT_EQ(ui::TextOf(ui::FindById(models.m_hWnd, 57388)), u"Select printer model.");
  Shot(models.m_hWnd, "qvlaunch_model_chooser");
  models.DestroyWindow();
}

// The window and its printer chooser in the other languages whose texts the
// program carries.
TEST_F(QuickLaunchWindow, TheWindowSpeaksTheChosenLanguage) {
  const struct {
    DWORD language;
    const char16_t* title;
    const char16_t* label;
  } languages[] = {{1041, u"クイック起動ユーティリティ", u"プリンターを選択してください。"},
                   {2052, u"快速启动实用程序", u"请选择打印机。"},
                   {1031, u"Schnellstartprogramm", u"Wählen Sie den Drucker."},
                   {1049, u"Быстрый запуск", u"Выберите принтер."},
                   {1036, u"Lanceur rapide", u"Sélectionnez l'imprimante."},
                   {1046, u"Início rápido", u"Selecione a impressora."},
                   {1040, u"Avvio rapido", u"Selezionare la stampante."},
                   {3082, u"Inicio rápido", u"Seleccione la impresora."},
                   {1030, u"Hurtigstartværktøj", u"Vælg printer."},
                   {1043, u"Snelstarter", u"Selecteer de printer."},
                   {1044, u"Hurtigstartverktøy", u"Velg skriver."},
                   {1053, u"Snabbstartsverktyg", u"Välj skrivare."}};
  for (const auto& l : languages) {
    // The language is set before each Open, so that the new window takes its texts from the right
    // table.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"LangID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&l.language), 4);
    RegCloseKey(key);
    const std::string suffix = "_" + std::to_string(l.language);
    CLauncherDlg& window = Open();
    EXPECT_EQ(ui::TextOf(window.m_hWnd), l.title);
    Shot(window.m_hWnd, "qvlaunch_tab_support" + suffix);
    CPrintersDlg chooser(&window, GetModuleHandleW(nullptr));
    chooser.m_caption = l.title;
    chooser.m_names = {u"P7410 Office", u"P7410 Lab"};
    chooser.m_filter = FALSE;
    ASSERT_TRUE(chooser.Create(kPrinterTemplate, &window));
    EXPECT_EQ(ui::TextOf(ui::FindById(chooser.m_hWnd, 1031)), l.label);
    Shot(chooser.m_hWnd, "qvlaunch_printer_chooser" + suffix);
    chooser.DestroyWindow();
    WindowFlags flags;
    // The settings box works on the table it is given, so it gets a copy here and the open window
    // keeps its own.
    ToolTable tools = window.Tools();
    CUnfSettingDlg settings(flags, tools, GetModuleHandleW(nullptr));
    ASSERT_TRUE(settings.Create(kSettingsTemplate, &window));
    Shot(settings.m_hWnd, "qvlaunch_settings" + suffix);
    settings.DestroyWindow();
    window.SendMessage(WM_COMMAND, 32789);
    // The about box's title is translated too, so the text to look for is loaded in the current
    // language.
    HWND about = nullptr;
    const std::u16string aboutTitle = LoadLanguageString(GetModuleHandleW(nullptr), 57420);
    ASSERT_TRUE(PumpUntil([&] { return (about = FindWindowW(nullptr, aboutTitle.c_str())) != nullptr; }));
    EXPECT_EQ(ui::TextOf(ui::FindById(about, 1047)), l.title);
    Shot(about, "qvlaunch_about" + suffix);
    {
      // The product's name stands on the one line its control has.
      HWND name = ui::FindById(about, 1047);
      HDC dc = GetDC(name);
      // A new device context has the system's default font. The control's own font has to be
      // selected, or the measured width would not be that of the text on the screen.
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(name, WM_GETFONT, 0, 0)));
      SIZE size{};
      GetTextExtentPoint32W(dc, l.title, static_cast<int>(std::u16string(l.title).size()), &size);
      // The former font is put back before the context is released, as the selected one belongs to
      // the control.
      SelectObject(dc, old);
      ReleaseDC(name, dc);
      RECT r{};
      GetClientRect(name, &r);
      // The text's width must not exceed the control's inner width; anything wider would be cut
      // off or wrapped.
      EXPECT_LE(size.cx, r.right) << l.language;
    }
    ui::Click(ui::FindById(about, IDOK));
    // The launcher has to be done with the box before its window is destroyed for the next
    // language.
    ASSERT_TRUE(PumpUntil([&] { return !window.Busy(); }));
    window_->DestroyWindow();
    window_.reset();
  }
}

// Whether the list shows pure blue (a link's colour) within a rectangle of
// its client area.
bool BlueWithin(HWND list, RECT area) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  // A list whose picture cannot be read counts as showing no blue.
  if (!qvplat::WindowPixels(list, &pixels, &width, &height)) return false;
  RECT window{}, client{};
  GetWindowRect(list, &window);
  client = area;
  // The picture starts at the window's corner and the area is given from the client area's corner.
  // Both go through screen coordinates: with the window at (100, 50) and a border of 2, the client
  // point (0, 0) becomes (102, 52) and then (2, 2) in the picture.
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -window.left, -window.top);
  // The area is cut to the picture's bounds, since a label may reach beyond the visible part of
  // the list.
  for (int y = std::max<int>(client.top, 0); y < std::min<int>(client.bottom, height); ++y)
    for (int x = std::max<int>(client.left, 0); x < std::min<int>(client.right, width); ++x)
      if ((pixels[static_cast<size_t>(y * width + x)] & 0xFFFFFF) == 0x0000FF) return true;
  return false;
}

// The printer list: an available printer's name is a link, a name that is no
// local printer is plain text and cannot be chosen; Up and Down stop at the
// ends; a click on the link chooses it.
TEST_F(QuickLaunchWindow, ThePrinterListLinksTheAvailableRowsOnly) {
  CLauncherDlg& window = Open();
  CPrintersDlg chooser(&window, GetModuleHandleW(nullptr));
  chooser.m_caption = u"Status Window";
  chooser.m_names = {u"P7410 Office", u"Elsewhere"};
  ASSERT_TRUE(chooser.Create(kPrinterTemplate, &window));
  ASSERT_EQ(chooser.m_names, (std::vector<std::u16string>{u"Elsewhere", u"P7410 Office"}));
  HWND list = ui::FindById(chooser.m_hWnd, 1029);
  // The list has to be on the screen and painted before its pixels can be read.
  chooser.ShowWindow(SW_SHOW);
  ui::Pump();
  RECT rows[2]{};
  for (int row = 0; row < 2; ++row) {
    // LVM_GETITEMRECT reads the wanted part from the rectangle's left field and then overwrites it
    // with the answer, so the field is set anew for each row.
    rows[row].left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rows[row]));
  }
  EXPECT_FALSE(BlueWithin(list, rows[0])) << "a name that is no local printer is no link";
  EXPECT_TRUE(BlueWithin(list, rows[1])) << "the available printer's name is";

  // Each row gives a key and the row selected after it. The second Down stays on row 1 and does
  // not wrap to row 0.
  const struct {
    int key;
    int selected;
  } keys[] = {{VK_UP, 0}, {VK_DOWN, 1}, {VK_DOWN, 1}, {VK_UP, 0}};
  SetFocus(list);
  for (const auto& k : keys) {
    ui::Key(k.key);
    // A start of -1 searches from the first row on; the answer would be -1 if no row were
    // selected.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), k.selected) << k.key;
  }

  // The main window's filter, which the program's loop also offers the
  // chooser's messages, leaves the chooser's keys alone.
  for (int key : {VK_DOWN, VK_UP, VK_SPACE, VK_TAB, VK_RETURN, VK_ESCAPE}) {
    // The message is addressed to the chooser's list and given to the main window's filter. FALSE
    // means that it was not taken and goes on to the list.
    MSG message{list, WM_KEYDOWN, static_cast<WPARAM>(key), 0, 0, {}};
    EXPECT_FALSE(window.PreTranslateMessage(&message)) << key;
  }

  ui::ClickAt(list, POINT{rows[0].left + 4, (rows[0].top + rows[0].bottom) / 2});
  ui::Pump();
  EXPECT_TRUE(chooser.m_chosen.empty()) << "the plain row is not chosen";
  // The pointer is moved onto the link before the click, as a real mouse would do.
  ui::MoveTo(list, POINT{rows[1].left + 4, (rows[1].top + rows[1].bottom) / 2});
  ui::ClickAt(list, POINT{rows[1].left + 4, (rows[1].top + rows[1].bottom) / 2});
  ui::Pump();
  EXPECT_EQ(chooser.m_chosen, u"P7410 Office");
  // Choosing a printer may already have closed the box, so it is destroyed only if it still
  // exists.
  if (IsWindow(chooser.m_hWnd)) chooser.DestroyWindow();
}

// The chooser's wait for each printer's status runs off the window's thread:
// the thread's timers keep firing while the rows are built.
TEST_F(QuickLaunchWindow, TheChoosersWaitForEachPrinterLetsTheWindowWorkOn) {
  CLauncherDlg& window = Open();
  LauncherPace().SetPercent(20);  // 400 ms a printer
  // A timer callback without captures can only reach a static counter. It is set to 0 separately
  // because its initial value is given just once in a process.
  static int ticks = 0;
  ticks = 0;
  // A timer without a window runs its callback when the thread dispatches its messages, so the
  // ticks count how often the thread got to work during Create.
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
  CPrintersDlg chooser(&window, GetModuleHandleW(nullptr));
  chooser.m_caption = u"Status Window";
  chooser.m_names = {u"P7410 Office", u"P7410 Lab"};
  chooser.m_filter = TRUE;
  const auto start = std::chrono::steady_clock::now();
  // Two printers at 400 ms make about 800 ms, checked as at least 700. A tick every 20 ms would
  // give some 40 in that time, of which 10 are asked for.
  ASSERT_TRUE(chooser.Create(kPrinterTemplate, &window));
  const auto spent = std::chrono::steady_clock::now() - start;
  KillTimer(nullptr, timer);
  EXPECT_GE(spent, std::chrono::milliseconds(700)) << "each printer had its wait";
  EXPECT_GE(ticks, 10) << "the window's thread went on working meanwhile";
  // The queue without a reported status is dropped after its wait, so just the ready one is left.
  EXPECT_EQ(chooser.m_names, (std::vector<std::u16string>{u"P7410 Office"}));
  chooser.DestroyWindow();
}

// Printers on standard TCP/IP ports: the connection is the numeric address
// the port monitor holds; a port whose address is none is left out while the
// filter is on, and shows what the monitor answered without it.
TEST_F(QuickLaunchWindow, ANetworkPrintersConnectionIsItsPortsAddress) {
  const std::u16string ports = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  SetText(ports + u"IP_10.1.2.3", u"IPAddress", u"10.1.2.3");
  // This text is not an IP address, so it stands for a port whose address cannot be resolved.
  SetText(ports + u"IP_bad", u"IPAddress", u"not an address.invalid");
  // The driver install's port of a network printer: its address is the host name, no IP address.
  SetText(ports + u"NtwkPort00", u"IPAddress", u"");
  SetText(ports + u"NtwkPort00", u"HostName", u"10.1.2.4");
  qvtest::RestartSpooler();  // the monitor reads the keys at its start
  for (const auto& [queue, port] :
       {std::pair{u"Net", u"IP_10.1.2.3"}, std::pair{u"Broken", u"IP_bad"}, std::pair{u"Found", u"NtwkPort00"}}) {
    qvtest::AddClosedStandInQueue(queue, port, kDriver);
  }
  std::u16string address;
  ASSERT_TRUE(GetTcpPortAddress(u"IP_10.1.2.3", address));
  EXPECT_EQ(address, u"10.1.2.3");
  ASSERT_TRUE(GetTcpPortAddress(u"NtwkPort00", address));
  EXPECT_EQ(address, u"10.1.2.4");
  // The rows are sorted by name into Broken, Found, Net, so the addresses come in another order
  // than the names went in.
  const std::vector<PrinterRow> all = BuildPrinterRows({u"Net", u"Broken", u"Found"}, false);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, u"Broken");
  EXPECT_EQ(all[0].connection, u"not an address.invalid");
  EXPECT_EQ(all[1].connection, u"10.1.2.4");
  EXPECT_EQ(all[2].connection, u"10.1.2.3");
  // Net has no reported status, so the test does not ask whether its row is there, only that the
  // queue without a usable address is not.
  const std::vector<PrinterRow> filtered = BuildPrinterRows({u"Net", u"Broken"}, true);
  for (const auto& row : filtered) EXPECT_NE(row.name, u"Broken") << "no usable address";
  qvplat::ShutdownSpoolerMonitors();
}

// What the status window library in the status folder was asked to do, in
// order (the library notes each call).
std::vector<std::u16string> StatusWindowCalls() {
  std::vector<std::u16string> calls;
  // The calls are values named 1, 2, 3 and so on, without gaps, so the first missing number is the
  // end of the list.
  for (int i = 1;; ++i) {
    char16_t text[128] = {};
    // RegGetValueW replaces the size with the length it read, so it has to be set again for each
    // value. The two bytes held back keep room for an ending null.
    DWORD size = sizeof(text) - 2;
    if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvTest\\StatusWindow", qvplat::Format(u"%d", i).c_str(),
                     RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
      break;
    calls.push_back(text);
  }
  return calls;
}

// The real status console, started by its button, shows the status window
// of the chosen queue (display mode 1, the one a "/P:" start asks for).
TEST_F(QuickLaunchWindow, TheRealStatusConsoleShowsTheChosenPrintersWindow) {
  // The real program takes the place of the recorder put there in the set-up, so the button's path
  // and command line stay the same.
  ASSERT_TRUE(qvplat::InstallProgram(kStatusProgram, "qvstatprov"));
  const std::u16string library = u"C:\\Program Files\\Quorvel\\Status Monitor\\qvstatwin.dll";
  bool ok = false;
  // The library is copied with the host's own file functions, which need the host's path for the
  // Windows path.
  const std::filesystem::path host = qvplat::ToHostPathForWriting(library, &ok);
  ASSERT_TRUE(ok);
  std::error_code ec;
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / "qvstatwinfix.so", host, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::u16string model = std::u16string(kStatusPrintersKey) + kDriver;
  // The set-up's PSW value of 1 is enough to count as installed; the real console needs the path
  // of a library it can load.
  SetText(model, u"PSW", library);
  SetText(model, u"DeviceName", u"P7410");
  SetText(model + u"\\Status Variables", u"", u"");
  // The event is created already set and stays so until reset. Its handle is kept to the end of
  // the test, because a named event disappears with its last handle.
  HANDLE ready = CreateEventW(nullptr, TRUE, TRUE, u"Global\\QVPWD:INITIALIZED");  // the watch service runs
  auto update = reinterpret_cast<PFN_UpdatePrinterStatusW>(GetProcAddress(manager_, "UpdatePrinterStatusW"));
  std::vector<BYTE> portEx(264, 0);
  portEx[4] = 1;  // a status window can be shown for it
  // The report goes through the handle opened in the set-up, so it belongs to "P7410 Office", the
  // queue the button is expected to choose.
  ASSERT_EQ(update(monitor_, u"PortEx", portEx.data(), 264), 0);

  Open();
  ui::Click(Item(1026));
  // The library may note other calls first, so the whole list is searched at each check.
  EXPECT_TRUE(PumpUntil([] {
    for (const auto& call : StatusWindowCalls())
      if (call.starts_with(u"display 1")) return true;
    return false;
  })) << "calls: " << StatusWindowCalls().size();
  // The console goes on running after it has shown the window. Its process is found through its
  // window, ended by force and waited for, so that it does not reach into the next test.
  if (HWND console = FindWindowW(u"QVSTATPROVWndClass", nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(console, &pid);
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
      TerminateProcess(process, 9);
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
  }
  CloseHandle(ready);
}

// The real tool box, started by its button, opens for the chosen printer:
// the printer's queue on a network port names the machine it talks to.
TEST_F(QuickLaunchWindow, TheRealToolBoxOpensForTheChosenPrinter) {
  ASSERT_TRUE(qvplat::InstallProgram(kToolBox, "qvtoolbox"));
  {  // its network library beside it
    bool ok = false;
    const std::filesystem::path host =
        qvplat::ToHostPathForWriting(u"C:\\Program Files\\Quorvel\\Tool Box\\QVSNMP.DLL", &ok);
    ASSERT_TRUE(ok);
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::path(QV_MODULE_PATH_VALUE) / "qvsnmp.so", host, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  const std::u16string ports = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  // The port has to exist and be known to the restarted monitor before the queue is moved onto it.
  SetText(ports + u"IP_192.0.2.10", u"IPAddress", u"192.0.2.10");
  qvtest::RestartSpooler();  // the monitor reads the key at its start
  {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"P7410 Office", port = u"IP_192.0.2.10";
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, &all));
    DWORD needed = 0;
    // The first call fails on purpose and tells the size needed; the second fills a buffer of that
    // size.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    // SetPrinterW takes the complete record, so it is read first and only the port is changed. The
    // new name is a local string that has to live until the call returns, while the other fields
    // still point into the buffer.
    info->pPortName = port.data();
    ASSERT_TRUE(SetPrinterW(h, 2, buffer.data(), 0)) << GetLastError();
    ClosePrinter(h);
  }
  Open();
  ui::Click(Item(1028));
  HWND toolBox = nullptr;
  // The handle is stored even while the window is not visible yet, so the clean-up below also ends
  // a tool box that never showed itself.
  EXPECT_TRUE(PumpUntil([&] { return (toolBox = FindWindowW(u"QVToolBoxWndClass", nullptr)) && IsWindowVisible(toolBox); }));
  if (toolBox) {
    char16_t title[261] = {};
    GetWindowTextW(toolBox, title, 261);
    // The address is known only from the port's settings, so finding it in the title shows that
    // the tool box went from the queue to its port.
    EXPECT_NE(std::u16string(title).find(u"192.0.2.10"), std::u16string::npos) << qvplat::ToUtf8(title);
    DWORD pid = 0;
    GetWindowThreadProcessId(toolBox, &pid);
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
      TerminateProcess(process, 9);
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
  }
  qvplat::ShutdownSpoolerMonitors();
}

// The keyboard's focus areas: Tab walks tab strip, buttons and link; the
// arrows pick among the shown tools, wrapping; Space starts the picked one.
TEST_F(QuickLaunchWindow, TheKeysWalkTheAreasPickAToolAndStartIt) {
  CLauncherDlg& window = Open();
  // The buttons area picks the button under the pointer first: the pointer
  // is kept off them.
  SetCursorPos(0, 0);
  // -1 means that no area has the focus yet. The first Tab reaches the tab strip, area 0, and the
  // second the buttons, area 1.
  EXPECT_EQ(window.FocusArea(), -1);
  window.SendMessage(WM_LAUNCHER_TABKEY, 0, 0);
  EXPECT_EQ(window.FocusArea(), 0);
  window.SendMessage(WM_LAUNCHER_TABKEY, 0, 0);
  EXPECT_EQ(window.FocusArea(), 1);
  EXPECT_EQ(window.CurrentTool(), 1026) << "the first shown tool";
  // The shown tools are 1026, 1028, 1030 and 1032. One step back from the first wraps to 1032, and
  // two steps forward lead by way of 1026 to 1028.
  window.SendMessage(WM_LAUNCHER_PREV);
  EXPECT_EQ(window.CurrentTool(), 1032) << "wrapping round";
  window.SendMessage(WM_LAUNCHER_NEXT);
  window.SendMessage(WM_LAUNCHER_NEXT);
  EXPECT_EQ(window.CurrentTool(), 1028);
  window.SendMessage(WM_LAUNCHER_PRESS);
  ASSERT_TRUE(PumpUntil([] { return !Started().empty(); }));
  EXPECT_EQ(Started()[0], "\"C:\\Program Files\\Quorvel\\Tool Box\\qvtoolbox.exe\" /P:P7410 Office");
  // A start clears the choice, so 0 here means that no tool is picked any more.
  EXPECT_EQ(window.CurrentTool(), 0);
  window.SendMessage(WM_LAUNCHER_TABKEY, 2, 1);
  EXPECT_EQ(window.FocusArea(), 0) << "Shift+Tab from the buttons goes back to the tab strip";
  window.SendMessage(WM_LAUNCHER_NEXT);
  ui::Pump();
  EXPECT_EQ(window.CurrentTab(), 1) << "an arrow on the tab strip changes the tab";
}

// The pointer selects the button it moves onto; a move reported again at the
// point the pointer already was (the pointer did not move while the keys
// chose another tool) only highlights the button under it.
TEST_F(QuickLaunchWindow, APointerThatDidNotMoveLeavesTheKeysChoice) {
  CLauncherDlg& window = Open();
  SetCursorPos(0, 0);
  window.SendMessage(WM_LAUNCHER_TABKEY, 0, 0);
  window.SendMessage(WM_LAUNCHER_TABKEY, 0, 0);
  ASSERT_EQ(window.CurrentTool(), 1026);
  // The same point is reported twice on this button, and that is what the window goes by to tell
  // that the pointer did not move.
  const LPARAM at = MAKELPARAM(10, 12);
  ::SendMessageW(Item(1028), WM_MOUSEMOVE, 0, at);
  EXPECT_EQ(window.CurrentTool(), 1028) << "a move onto a button selects it";
  // The keys move the choice back to 1026 while the last reported pointer position stays on 1028.
  window.SendMessage(WM_LAUNCHER_PREV);
  ASSERT_EQ(window.CurrentTool(), 1026);
  ::SendMessageW(Item(1028), WM_MOUSEMOVE, 0, at);
  EXPECT_EQ(window.CurrentTool(), 1026) << "the same point again: the keys' choice stays";
  // m_keyboard is the flag by which a button draws its highlight, so a button can be highlighted
  // without being the chosen tool.
  EXPECT_TRUE(window.Button(1).m_keyboard) << "the button under the pointer is highlighted";
  ::SendMessageW(Item(1030), WM_MOUSEMOVE, 0, MAKELPARAM(11, 12));
  // The x coordinate is 11 and not 10, so this counts as a real move.
  EXPECT_EQ(window.CurrentTool(), 1030) << "a move to another point selects again";
}

// Above 96 pixels per inch the window is wider and taller and spreads its
// buttons further apart; at 96 and below it keeps the normal sizes.
TEST_F(QuickLaunchWindow, TheWindowTakesItsHighDpiSizesAbove96PixelsPerInch) {
  // The sizes do not grow with the resolution; there are two sets, and 120 and 144 share the
  // larger. The third button stands at 28 + 2 * 122 = 272 in the normal window and at 38 + 2 * 141
  // = 320 in the other.
  const struct {
    const char* dpi;
    bool high;
    int width, height, firstX, step, baseline;
    const char* shot;
  } cases[] = {
      {"96", false, 595, 177, 28, 122, 76, "qvlaunch_tab_support_96dpi"},
      {"120", true, 730, 187, 38, 141, 79, "qvlaunch_tab_support_120dpi"},
      {"144", true, 730, 187, 38, 141, 79, "qvlaunch_tab_support_144dpi"},
  };
  for (const auto& c : cases) {
    // The resolution is set before Open, because the window is laid out when it is created.
    qvplat::SetMachineSetting("display_dpi", c.dpi);
    CLauncherDlg& window = Open();
    EXPECT_EQ(window.HighDpi(), c.high) << c.dpi;
    CRect client;
    window.GetClientRect(&client);
    EXPECT_EQ(client.Width(), c.width) << c.dpi;
    EXPECT_EQ(client.Height(), c.height) << c.dpi;
    int k = 0;
    for (int id : {1026, 1028, 1030, 1032}) {
      CRect button;
      GetWindowRect(Item(id), &button);
      // GetWindowRect answers in screen coordinates; they are turned into the window's own, so
      // that the window's place on the screen does not matter.
      window.ScreenToClient(&button);
      EXPECT_EQ(button.TopLeft(), CPoint(c.firstX + c.step * k, 80)) << c.dpi << " button " << id;
      EXPECT_EQ(button.Size(), CSize(70, 48)) << c.dpi;
      ++k;
    }
    Shot(window.m_hWnd, c.shot);
    EXPECT_EQ(window.TabHeader(0).bottom, c.baseline) << c.dpi;
    window_->DestroyWindow();
    window_.reset();
  }
}

// A tool button that is not highlighted draws its picture from the image
// list, its background left to the window; highlighted, pressed or disabled
// it draws the matching state picture.
TEST_F(QuickLaunchWindow, AToolButtonDrawsItsImageUnlessHighlightedOrDisabled) {
  // The test's account is made no administrator, which leaves the updater button disabled and
  // gives the table its disabled case.
  qvplat::SetMachineSetting("administrators", "someone-else");
  CLauncherDlg& window = Open();
  const COLORREF red = RGB(255, 0, 0), white = RGB(255, 255, 255), tile = RGB(42, 172, 233),
                 focusBorder = RGB(0, 40, 84), updaterTile = RGB(46, 160, 67), grey = RGB(190, 190, 190);
  CPictureButton& status = window.Button(ToolRowOf(window.Tools(), 1026));
  ASSERT_NE(status.Images(), nullptr);
  EXPECT_EQ(ImageList_GetImageCount(status.Images()), 1);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(status.Images(), &cx, &cy);
  EXPECT_EQ(cx, 70);
  EXPECT_EQ(cy, 48);

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // The bitmap is made to match the screen and not the memory context, which starts out with a
  // single monochrome pixel and would give a canvas without colours.
  HBITMAP canvas = CreateCompatibleBitmap(screen, 70, 48);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(memory, canvas);
  const RECT whole{0, 0, 70, 48};
  // Red occurs in none of the expected colours, so a red pixel after drawing is one that was not
  // painted.
  auto fillRed = [&] {
    HBRUSH b = CreateSolidBrush(red);
    FillRect(memory, &whole, b);
    DeleteObject(b);
  };
  fillRed();
  // Drawn alone, the image leaves the corner red because its background is masked, while the point
  // (14, 40) lies inside the tile.
  ImageList_Draw(status.Images(), 0, memory, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(GetPixel(memory, 0, 0), red) << "the picture's background is masked";
  EXPECT_EQ(GetPixel(memory, 14, 40), tile);

  CPictureButton& updater = window.Button(ToolRowOf(window.Tools(), 1030));
  const struct {
    const char* what;
    CPictureButton* button;
    BOOL keyboard;
    UINT state;
    POINT at;
    COLORREF expected;
  } draws[] = {
      {"plain: the image over the window's white", &status, FALSE, 0, {10, 24}, white},
      {"plain: the image's tile", &status, FALSE, 0, {14, 40}, tile},
      {"highlighted: the focus picture", &status, TRUE, ODS_FOCUS, {10, 24}, focusBorder},
      {"disabled: the disabled picture", &updater, FALSE, ODS_DISABLED, {14, 40}, grey},
  };
  for (const auto& d : draws) {
    fillRed();
    d.button->m_keyboard = d.keyboard;
    // The record stands for what Windows sends to an owner-drawn button. It points at the test's
    // canvas, so the result can be read back pixel by pixel.
    DRAWITEMSTRUCT item{ODT_BUTTON, 0, 0, ODA_DRAWENTIRE, d.state, d.button->m_hWnd, memory, whole, 0};
    d.button->DrawItem(&item);
    EXPECT_EQ(GetPixel(memory, d.at.x, d.at.y), d.expected) << d.what;
    // The button fills its own ground before it draws the image, so here the corner may not stay
    // red as it did with the image alone.
    EXPECT_NE(GetPixel(memory, 0, 0), red) << d.what << ": the whole button is painted";
    // The same button is used in several rows, so the flag must not carry over to the next one.
    d.button->m_keyboard = FALSE;
  }
  // The canvas still holds the last row's drawing, that of the disabled updater.
  EXPECT_NE(GetPixel(memory, 14, 40), updaterTile) << "the disabled updater never shows its image";
  // A bitmap cannot be deleted while it is selected, so the former one is put back first.
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
}

// The printer choosers' warning: a launcher printers key without printers
// says none are installed; without the key at all nothing is said.
TEST_F(QuickLaunchWindow, NoLauncherPrinterIsToldOnlyWhenTheirKeyExists) {
  CLauncherDlg& window = Open();
  // The window is opened before the key goes, so its tools were found. Only the driver's subkey is
  // deleted, which leaves the printers key in place but empty.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::u16string(kPrintersKey) + kDriver).c_str()), ERROR_SUCCESS);
  for (int command : {1026, 1028}) {
    // A new recorder in each pass makes the count start at zero for each command.
    qvplat::ScriptedMessageBoxes boxes;
    window.RunTool(command);
    ASSERT_EQ(boxes.Shown().size(), 1u) << command;
    EXPECT_EQ(boxes.Shown()[0].text, u"Printers are not installed in the system.");
    EXPECT_EQ(boxes.Shown()[0].icon, static_cast<UINT>(MB_ICONWARNING));
  }
  std::u16string key = kPrintersKey;
  // The constant ends in a backslash so that names can be appended; the key itself is deleted by
  // its name without it.
  key.pop_back();
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str()), ERROR_SUCCESS);
  qvplat::ScriptedMessageBoxes boxes;
  window.RunTool(1026);
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_TRUE(Started().empty());
}

// Without a compiled guide the troubleshooting document opens through the
// shell, and one the shell has no program for goes to "Open with".
TEST_F(QuickLaunchWindow, TheTroubleshootingDocumentOpensOrAsksForItsProgram) {
  const std::u16string guideKey = std::u16string(kGuideKey) + u"P7410";
  HKEY guide = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, guideKey.c_str(), 0, KEY_SET_VALUE, &guide), ERROR_SUCCESS);
  // With GUIDEPATH gone the guide's topic can no longer win over the document.
  ASSERT_EQ(RegDeleteValueW(guide, u"GUIDEPATH"), ERROR_SUCCESS);
  RegCloseKey(guide);
  // The calls are compared in order. The .pdf opens with the first one. TROUBLE has no extension
  // by which the shell could find a program, so the first call is followed by "Open with".
  const struct {
    const char16_t* document;
    std::vector<std::u16string> calls;
  } cases[] = {
      {u"C:\\Program Files\\Quorvel\\Guide\\trouble.pdf", {u"ShellExecuteW"}},
      {u"C:\\Program Files\\Quorvel\\Guide\\TROUBLE", {u"ShellExecuteW", u"OpenAs_RunDLLW"}},
  };
  for (const auto& c : cases) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the tool looks for it.
    std::ofstream(qvplat::ToHostPath(c.document)) << "guide";
    SetText(guideKey, u"TROUBLESHOOTING_PATH", c.document);
    CLauncherDlg& window = Open();
    // The list is cleared after the window is opened, so it holds just the calls of this start.
    qvplat::ClearRecordedShellCalls();
    window.RunTool(1032);
    std::vector<std::u16string> names;
    for (const auto& call : qvplat::RecordedShellCalls()) {
      names.push_back(call.call);
      // ShellExecuteW's record has the verb first and the file second, while the "Open with"
      // record has the file first.
      EXPECT_EQ(call.args.at(call.call == u"ShellExecuteW" ? 1 : 0), c.document);
    }
    EXPECT_EQ(names, c.calls) << qvplat::ToUtf8(c.document);
    window_->DestroyWindow();
  }
}

TEST_F(QuickLaunchWindow, SpaceOnTheDisabledUpdaterButtonStartsNothing) {
  qvplat::SetMachineSetting("administrators", "someone-else");
  CLauncherDlg& window = Open();
  EXPECT_FALSE(IsWindowEnabled(Item(1030))) << "not an administrator";
  // Choosing the tool and pressing it does not pass through a mouse click, so the disabled state
  // has to be checked on this way as well.
  window.SelectTool(1030);
  window.SendMessage(WM_LAUNCHER_PRESS);
  ui::Pump();
  EXPECT_TRUE(qvplat::RecordedShellCalls().empty());
  // The refused press does not leave the selection stuck: another tool can be chosen afterwards.
  window.SelectTool(1028);
  EXPECT_EQ(window.CurrentTool(), 1028);
}

// Files dropped on the scan tool's button go to its program, each quoted
// after a blank (so two blanks follow the program), a name cut at 260
// characters; a button without a program takes no files; a program that
// cannot start is told in a box.
TEST_F(QuickLaunchWindow, FilesDroppedOnAToolButtonGoToItsProgram) {
  CLauncherDlg& window = Open();
  auto showTab = [&](int tab) {
    const RECT header = window.TabHeader(tab);
    ui::ClickAt(window.m_hWnd, POINT{(header.left + header.right) / 2, (header.top + header.bottom) / 2});
    ui::Pump();
  };
  // The drop takes a point on the screen, so the rectangle is left in screen coordinates.
  auto centre = [&](int id) {
    RECT r{};
    GetWindowRect(Item(id), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  showTab(1);
  ASSERT_TRUE(IsWindowVisible(Item(1036)));
  // The name is 3 + 300 = 303 characters long; cut at 260 it keeps "C:\" and 257 of the letters.
  const std::u16string longName = u"C:\\" + std::u16string(300, u'n');
  // The result is the window that took the files; a null below means that none did.
  EXPECT_EQ(qvplat::DropFiles(centre(1036), {u"C:\\Users\\Public\\scan one.pdf", u"C:\\two.tif", longName}),
            Item(1036));
  ASSERT_TRUE(PumpUntil([] { return !Started().empty(); }));
  EXPECT_EQ(Started()[0], "\"C:\\PaperPort\\ppscandr.exe\"  \"C:\\Users\\Public\\scan one.pdf\" \"C:\\two.tif\" \"" +
                              qvplat::ToUtf8(longName.substr(0, 260)) + "\"");
  // The program is followed by one blank, and each file brings another before its quote, which is
  // where the two blanks come from.
  EXPECT_EQ(CPictureButton::DropCommandLine(u"C:\\T\\t.exe", {u"C:\\a", u"C:\\b"}),
            u"\"C:\\T\\t.exe\"  \"C:\\a\" \"C:\\b\"");

  // The other buttons' programs depend on the printer or model chosen.
  showTab(0);
  EXPECT_EQ(qvplat::DropFiles(centre(1026), {u"C:\\two.tif"}), nullptr);

  // The program is deleted after the window was opened, so the button still knows its path and
  // takes the files, and the failure comes only at the start.
  ASSERT_TRUE(DeleteFileW(u"C:\\PaperPort\\ppscandr.exe"));
  showTab(1);
  qvplat::ScriptedMessageBoxes boxes;
  EXPECT_EQ(qvplat::DropFiles(centre(1036), {u"C:\\two.tif"}), Item(1036));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, u"The program could not be started.");
  EXPECT_EQ(boxes.Shown()[0].buttons, std::vector<int>{IDOK});
  ui::Pump();
  // The one start is that of the first drop; the failed one added nothing.
  EXPECT_EQ(Started().size(), 1u);
}

// Enter and Escape never close the window; Alt+F4 hides it while it hides on
// close, and ends the program otherwise. The keys go through the framework's
// filter as the program's own loop hands them on.
TEST_F(QuickLaunchWindow, EnterAndEscapeCloseNothingAndAltF4HidesOrEnds) {
  CLauncherDlg& window = Open();
  const auto press = [&](int key, bool alt) {
    SetForegroundWindow(window.m_hWnd);
    ::SetFocus(window.m_hWnd);
    HWND focus = GetFocus() ? GetFocus() : window.m_hWnd;
    // An Alt key combination comes as WM_SYSKEYDOWN with bit 29 of lParam set, which says that Alt
    // is held; the 1 is the repeat count.
    PostMessageW(focus, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(key), alt ? (1 | (1 << 29)) : 1);
    MSG m;
    // The filter sees each message first, and only what it does not take is translated and
    // dispatched. Without it the window's handling of Enter, Escape and Alt+F4 would not be
    // tested.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      if (!AfxPreTranslateMessage(&m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    ui::Pump();
  };
  window.m_flags.hideOnClose = TRUE;
  for (int key : {VK_RETURN, VK_ESCAPE}) {
    press(key, false);
    EXPECT_TRUE(IsWindowVisible(window.m_hWnd)) << key;
    // The handle is still stored, so the program neither hid nor ended.
    EXPECT_EQ(handle_, window.m_hWnd) << key;
  }
  press(VK_F4, true);
  EXPECT_FALSE(IsWindowVisible(window.m_hWnd)) << "hidden in the notification area";
  EXPECT_FALSE(window.m_visible);
  EXPECT_EQ(handle_, window.m_hWnd) << "still running";
  bool icon = false;
  // The icon is the user's way back to the hidden window, so it has to be there as soon as the
  // window is hidden.
  for (const auto& t : qvplat::TrayIcons()) icon = icon || t.window == window.m_hWnd;
  EXPECT_TRUE(icon);

  // The same message that hides a visible window shows it again, which is needed before the second
  // Alt+F4.
  window.SendMessage(WM_LAUNCHER_SHOWHIDE);
  ui::Pump();
  ASSERT_TRUE(IsWindowVisible(window.m_hWnd));
  window.m_flags.hideOnClose = FALSE;
  press(VK_F4, true);
  EXPECT_EQ(handle_, nullptr) << "the program ends";
}

TEST_F(QuickLaunchWindow, ASessionThatGoesOnEndsNothingAndTheEndSavesTheSettings) {
  CLauncherDlg& window = Open();
  // FALSE says that the session's end was called off, so the window has to stay and keep its
  // stored handle.
  window.SendMessage(WM_ENDSESSION, FALSE, 0);
  ui::Pump();
  EXPECT_TRUE(IsWindowVisible(window.m_hWnd));
  EXPECT_EQ(handle_, window.m_hWnd);
  window.SendMessage(WM_ENDSESSION, TRUE, 0);
  ui::Pump();
  EXPECT_EQ(handle_, nullptr) << "the program ends";
  const UserSettings saved = ReadUserSettings();
  EXPECT_TRUE(saved.hasPosition);
  // Seven tools give seven bits, 0x7F: the shown ones are saved as 1 and the one not installed as
  // if it were shown.
  EXPECT_EQ(saved.toolMask, 0x7Fu) << "the scan-button tool, not installed, is saved as shown";
}

// A second start while the window hides in the notification area: by the
// window message, and through the pipe as a copy of lower rights does.
TEST_F(QuickLaunchWindow, ASecondStartShowsTheHiddenWindowAlsoThroughThePipe) {
  CLauncherDlg& window = Open();
  window.SendMessage(WM_LAUNCHER_SHOWHIDE);
  EXPECT_FALSE(IsWindowVisible(window.m_hWnd));
  // A plain ShowWindow is expected to leave the window hidden, so showing it needs the launcher's
  // own message.
  window.ShowWindow(SW_SHOW);
  EXPECT_FALSE(IsWindowVisible(window.m_hWnd)) << "nothing else shows the hidden window";
  bool handed = false;
  // The handing over runs on a second thread, because this one has to keep running messages for
  // the window to answer. Its result is read after the join, when the thread can no longer be
  // writing it.
  std::thread second([&] { handed = HandToFirstInstance(u"Quick Launch Utility", 100, 1); });
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window.m_hWnd) != FALSE; }));
  second.join();
  EXPECT_TRUE(handed);

  window.SendMessage(WM_LAUNCHER_SHOWHIDE);
  ASSERT_FALSE(IsWindowVisible(window.m_hWnd));
  ForegroundPipe pipe;
  // The pipe gets the address of the variable in which the dialog keeps its handle, so it reaches
  // the window that is open at the time of the request.
  ASSERT_TRUE(pipe.Start(&handle_));
  ASSERT_TRUE(PumpUntil([] { return WaitNamedPipeW(kPipeName, 0) != FALSE; }));
  ASSERT_TRUE(SendForegroundRequest());
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window.m_hWnd) != FALSE; }));
  pipe.Stop();
}

TEST_F(QuickLaunchWindow, TheSettingsAndAboutBoxShowWhatTheyEdit) {
  CLauncherDlg& window = Open();
  WindowFlags flags;
  flags.hideOnClose = TRUE;
  ToolTable tools = window.Tools();
  CUnfSettingDlg settings(flags, tools, GetModuleHandleW(nullptr));
  ASSERT_TRUE(settings.Create(kSettingsTemplate, &window));
  EXPECT_EQ(ui::TextOf(ui::FindById(settings.m_hWnd, 1040)), u"Status &Window");
  // The style bit is read and not IsWindowVisible, which would also be false for a control whose
  // dialog is not on the screen yet.
  const auto shown = [&](int id) { return (GetWindowLongW(ui::FindById(settings.m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0; };
  EXPECT_TRUE(shown(1045));
  EXPECT_FALSE(shown(1046)) << "the scan-button tool is not installed";
  // This box stands for hiding on close, which was switched on in the flags given to the dialog.
  EXPECT_TRUE(ui::IsChecked(ui::FindById(settings.m_hWnd, 1039)));
  Shot(settings.m_hWnd, "qvlaunch_settings");
  ui::Click(ui::FindById(settings.m_hWnd, 1041));
  // The dialog was made without a message loop of its own, so its confirmation is called directly;
  // that is when the ticks are written back to the caller's table.
  settings.OnOK();
  EXPECT_EQ(tools[1].state, 0) << "the tool box is hidden now";
  // A tool that is not installed keeps -1 and does not become 0, so the settings cannot turn it
  // into one that is merely hidden.
  EXPECT_EQ(tools[5].state, -1);

  // A later year makes a range from 2008; a year before it gives 2008 alone and no backward range.
  EXPECT_EQ(CopyrightYears(2015), u"2008-2015");
  EXPECT_EQ(CopyrightYears(2005), u"2008");
  // The year is fixed so that the text checked below does not depend on the machine's clock.
  window.m_copyrightYear = 2015;
  // The about box from the notification menu's item and from the system menu's.
  char16_t item[64] = {};
  GetMenuStringW(GetSystemMenu(window.m_hWnd, FALSE), 32791, item, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(item), u"&About...");
  for (const UINT message : {static_cast<UINT>(WM_COMMAND), static_cast<UINT>(WM_SYSCOMMAND)}) {
    SCOPED_TRACE(message);
    // The two menus have their own ids for the same box, 32789 for the command and 32791 for the
    // system menu, and both have to lead to it.
    window.SendMessage(message, message == WM_COMMAND ? 32789 : 32791);
    HWND about = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (about = FindWindowW(nullptr, u"About")) != nullptr; }));
    EXPECT_EQ(ui::TextOf(ui::FindById(about, 1047)), u"Quick Launch Utility");
    EXPECT_EQ(ui::TextOf(ui::FindById(about, 1049)), u"Copyright (C) 2008-2015 Quorvel Corporation");
    EXPECT_EQ(ui::TextOf(ui::FindById(about, 1048)), u"Quick Launch Utility Version 1.0");
    EXPECT_TRUE(window.Busy());
    Shot(about, "qvlaunch_about");
    ui::Click(ui::FindById(about, IDOK));
    // Both conditions are needed before the next pass: the launcher must be free to open the box
    // again, and the search by title must not find the old one.
    ASSERT_TRUE(PumpUntil([&] { return !window.Busy() && !FindWindowW(nullptr, u"About"); }));
  }
}

}  // namespace quicklaunch_window_test
