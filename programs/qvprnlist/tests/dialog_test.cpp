// The selection list in real windows: its rows, sorted and in order across a
// change of the machine's printers, the settings dialog with its checks and
// what Apply stores, the message dialog, in each language (a PNG each when
// the run names QV_SCREENSHOT_DIR).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "MessageDialog.h"
#include "stand_in_queue.h"
#include "PrnListApp.h"
#include "PrnListLanguage.h"
#include "PrnListResources.h"
#include "SelectionDialog.h"
#include "akapp.h"
#include "StatusMonitorTree.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/winsock2.h"
#include "win/winspool_print.h"

namespace {

constexpr const char16_t* kDriver = u"QV P7410";

class SelectionMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    InitCommonControls();
    qvtest::AddStandInDriver(kDriver);
    const std::u16string key = std::u16string(qvstatus::kPrintersKey) + u"\\" + kDriver;
    SetText(key, u"DeviceName", u"P7410");
  }
  void TearDown() override {
    CloseDialog();
    WSACleanup();
    FreshMachine::TearDown();
  }
  static void SetText(const std::u16string& key, const char16_t* name, const std::u16string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(k);
  }
  static void SetLanguage(DWORD lang) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExW(k, u"LangID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lang), 4);
    RegCloseKey(k);
  }
  HANDLE AddQueue(const std::u16string& name, const std::u16string& port = u"LPT1:") {
    return qvtest::AddStandInQueue(name, port, kDriver);
  }
  static bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      qvtest::ui::Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // The selection list as the program shows it, but modeless, so the test
  // drives it.
  void OpenDialog(LANGID lang) {
    CMessageDialogList::Instance().SetLanguage(lang);
    dialog_ = std::make_unique<qvprnlist::CPrinterSelectionDialog>(lang);
    app_.m_pMainWnd = dialog_.get();  // the messages' owner, as in the program
    ASSERT_TRUE(dialog_->CreateIndirect(qvprnlist::LoadTemplate(lang, IDD_SELECTION), nullptr));
    dialog_->ShowWindow(SW_SHOW);
    qvtest::ui::Pump();
  }
  void CloseDialog() {
    if (!dialog_) return;
    app_.m_pMainWnd = nullptr;  // its end is no end of the test's thread
    if (dialog_->GetSafeHwnd()) {
      dialog_->SendMessage(WM_COMMAND, IDCANCEL);
      if (dialog_->GetSafeHwnd()) dialog_->DestroyWindow();
    }
    dialog_.reset();
    qvtest::ui::Pump();
  }
  using CMessageDialogList = qvprnlist::CMessageDialogList;
  CWinApp app_;
  std::unique_ptr<qvprnlist::CPrinterSelectionDialog> dialog_;
};

TEST_F(SelectionMachine, ThePrintersAreListedSortedAndANewQueueAppearsAfterTheWatchersRebuild) {
  // Queue names differ in more than case: the spooler takes "a" and "A" as one.
  for (const char16_t* name : {u"b", u"Ab", u"aa"}) ClosePrinter(AddQueue(name));
  OpenDialog(1033);
  // The locale's order: aa before Ab before b (a plain comparison puts Ab first).
  EXPECT_EQ(dialog_->RowNames(), (std::vector<std::u16string>{u"aa", u"Ab", u"b"}));
  EXPECT_EQ(dialog_->List().Cell(0, 2), u"P7410");
  EXPECT_EQ(dialog_->List().Cell(0, 3), u"LPT1:");
  EXPECT_EQ(dialog_->TimerState(), 1);
  qvtest::Screenshot(dialog_->GetSafeHwnd(), "qvprnlist_selection_1033.png");

  // A user sorts by name (the first click sorts descending), then a queue is
  // added: the watcher's one rebuild shows it at the end, the rest in place.
  dialog_->List().SortByColumn(0);
  EXPECT_EQ(dialog_->RowNames(), (std::vector<std::u16string>{u"b", u"Ab", u"aa"}));
  HANDLE added = AddQueue(u"P7410 Office");
  EXPECT_TRUE(PumpUntil([&] { return dialog_->RowNames().size() == 4; }));
  EXPECT_EQ(dialog_->RowNames(), (std::vector<std::u16string>{u"b", u"Ab", u"aa", u"P7410 Office"}));
  // Two removed and one added in one change: the new one is not lost.
  std::u16string a = u"aa", b = u"b";
  for (std::u16string* name : {&a, &b}) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name->data(), &h, &defaults));
    DeletePrinter(h);
    ClosePrinter(h);
  }
  ClosePrinter(AddQueue(u"c"));
  EXPECT_TRUE(PumpUntil([&] { return dialog_->RowNames().size() == 3; }));
  EXPECT_EQ(dialog_->RowNames(), (std::vector<std::u16string>{u"Ab", u"P7410 Office", u"c"}));
  ClosePrinter(added);
}

// A standard TCP/IP port with a numeric host has its address at once; one
// with a host name gets it when the background lookup reports, and only then
// does the row show it.
TEST_F(SelectionMachine, NetworkPortsShowTheirAddressOnceKnown) {
  const std::u16string ports = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  SetText(ports + u"IP_10.1.2.3", u"HostName", u"10.1.2.3");
  SetText(ports + u"IP_named", u"HostName", u"localhost");
  ClosePrinter(AddQueue(u"Numeric", u"IP_10.1.2.3"));
  ClosePrinter(AddQueue(u"Named", u"IP_named"));
  OpenDialog(1033);
  auto connection = [&](const char16_t* name) {
    const auto rows = dialog_->RowNames();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] == name) return dialog_->List().Cell(static_cast<int>(i), 3);
    return std::u16string(u"(no row)");
  };
  EXPECT_EQ(connection(u"Numeric"), u"10.1.2.3");
  EXPECT_EQ(dialog_->Model().FindByName(u"Numeric")->kind, qvprnlist::kKindAddress);
  EXPECT_TRUE(PumpUntil([&] { return connection(u"Named") == u"127.0.0.1"; }));
  EXPECT_EQ(dialog_->Model().FindByName(u"Named")->address, u"127.0.0.1");
  // A printer of a model without status support has an address and no link
  // needs more than that: both rows are links.
  EXPECT_TRUE(dialog_->List().IsLinkRow(0));
  qvtest::Screenshot(dialog_->GetSafeHwnd(), "qvprnlist_selection_network.png");
  qvplat::ShutdownSpoolerMonitors();
}

// Opening a printer: the console's path and the name's length are checked
// before anything starts.
TEST_F(SelectionMachine, AStatusWindowNeedsTheConsolesPathAndAShortName) {
  ClosePrinter(AddQueue(u"P7410"));
  const std::u16string longName(61, u'x');
  ClosePrinter(AddQueue(longName));
  EXPECT_EQ(qvprnlist::StartStatusWindow(u"Nobody"), -7);
  EXPECT_EQ(qvprnlist::StartStatusWindow(u"P7410"), -5);
  SetText(qvstatus::kTreeKey, u"QVSTATPROV", u"C:\\Program Files\\Quorvel\\Status Monitor\\missing.exe");
  EXPECT_EQ(qvprnlist::StartStatusWindow(longName), -9);
  EXPECT_EQ(qvprnlist::StartStatusWindow(u"P7410"), -7);  // nothing there to start
}

// A second start finds the running list by its title and hands over; the
// atom it posts is released by the list.
TEST_F(SelectionMachine, ASecondStartBringsTheRunningListForward) {
  ClosePrinter(AddQueue(u"P7410"));
  HANDLE first = nullptr, second = nullptr;
  ASSERT_FALSE(qvprnlist::CheckSingleInstance(1033, u"", &first));
  OpenDialog(1033);
  EXPECT_TRUE(qvprnlist::CheckSingleInstance(1033, u"/x", &second));
  EXPECT_NE(GlobalFindAtomW(u"/x"), 0);
  PumpUntil([] { return GlobalFindAtomW(u"/x") == 0; }, 2000);
  EXPECT_EQ(GlobalFindAtomW(u"/x"), 0);
  CloseHandle(second);
  CloseHandle(first);
}

// Refresh asks the console for a poll only while nobody else polls.
TEST_F(SelectionMachine, RefreshAsksTheConsoleOnlyWhenThePollingMutexIsFree) {
  ClosePrinter(AddQueue(u"P7410"));
  HWND console = qvtest::MakeWindow(u"QVSTATPROVWndClass", u"Status Monitor Console");
  OpenDialog(1033);
  MSG m;
  while (PeekMessageW(&m, console, WM_STATPROV_REFRESH, WM_STATPROV_REFRESH, PM_REMOVE)) {
  }
  auto click = [&] {
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_REFRESH, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog_->GetSafeHwnd(), IDC_REFRESH)));
    return PeekMessageW(&m, console, WM_STATPROV_REFRESH, WM_STATPROV_REFRESH, PM_REMOVE) != 0;
  };
  EXPECT_TRUE(click());
  // Another program polls: it holds the mutex on a thread of its own.
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr), done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread poller([&] {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"QVSTATPROV:PollingMutex");
    SetEvent(held);
    WaitForSingleObject(done, 5000);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  WaitForSingleObject(held, 5000);
  EXPECT_FALSE(click());
  SetEvent(done);
  poller.join();
  EXPECT_TRUE(click());
  CloseHandle(held);
  CloseHandle(done);
  DestroyWindow(console);
}

// The hand shows over a link's name only.
TEST_F(SelectionMachine, TheHandShowsOverALinksNameAndTheArrowElsewhere) {
  const std::u16string ports = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  SetText(ports + u"IP_10.1.2.3", u"HostName", u"10.1.2.3");
  ClosePrinter(AddQueue(u"Networked", u"IP_10.1.2.3"));
  ClosePrinter(AddQueue(u"Local"));
  OpenDialog(1033);
  auto& list = dialog_->List();
  ASSERT_EQ(dialog_->RowNames(), (std::vector<std::u16string>{u"Local", u"Networked"}));
  RECT row{};
  ListView_GetItemRect(list.GetSafeHwnd(), 1, &row, LVIR_BOUNDS);
  qvtest::ui::MoveTo(list.GetSafeHwnd(), POINT{row.left + 8, (row.top + row.bottom) / 2});
  EXPECT_EQ(list.CurrentCursor(), list.HandCursor());
  qvtest::ui::MoveTo(list.GetSafeHwnd(), POINT{row.left + list.GetColumnWidth(0) + 20, (row.top + row.bottom) / 2});
  EXPECT_NE(list.CurrentCursor(), list.HandCursor());
  ListView_GetItemRect(list.GetSafeHwnd(), 0, &row, LVIR_BOUNDS);
  qvtest::ui::MoveTo(list.GetSafeHwnd(), POINT{row.left + 8, (row.top + row.bottom) / 2});
  EXPECT_NE(list.CurrentCursor(), list.HandCursor());  // a local port without live status is no link
  qvplat::ShutdownSpoolerMonitors();
}

// The status column sorts by severity, not by its text.
TEST_F(SelectionMachine, TheStatusColumnSortsBySeverity) {
  for (const char16_t* name : {u"p1", u"p2", u"p3"}) ClosePrinter(AddQueue(name));
  OpenDialog(1033);
  struct Key {
    const char16_t* name;
    unsigned key;
  };
  for (const Key& k : {Key{u"p1", 99}, Key{u"p2", 1}, Key{u"p3", 13}})
    dialog_->Model().FindByName(k.name)->statusSortKey = k.key;
  dialog_->List().SortByColumn(1);  // the first click: descending
  EXPECT_EQ(dialog_->RowNames(), (std::vector<std::u16string>{u"p1", u"p3", u"p2"}));
  dialog_->List().SortByColumn(1);
  EXPECT_EQ(dialog_->RowNames(), (std::vector<std::u16string>{u"p2", u"p3", u"p1"}));
}

// The console stands in as a program that records how it was started.
std::u16string RecordedStart(int n) {
  WCHAR line[512] = {};
  DWORD size = sizeof line - 2;
  const std::u16string name(1, static_cast<char16_t>(u'0' + n));
  if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvTest\\Started", name.c_str(), RRF_RT_REG_SZ, nullptr, line,
                   &size) != ERROR_SUCCESS)
    return {};
  return line;
}

// "/P" as the set-up runs it: the console is started by its registered path,
// named as the program however many blanks the path has, and the list ends
// without a window; a status window is asked of the console with the name
// after "/l:".
TEST_F(SelectionMachine, TheConsoleIsStartedByItsPathForSlashPAndForAStatusWindow) {
  const std::u16string console = u"C:\\Program Files\\Quorvel\\Status Monitor\\QVSTATPROV.EXE";
  ASSERT_TRUE(qvplat::InstallProgram(console.c_str(), "qvstatprov_recorder"));
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Program Files\\Quorvel\\Status Monitor\\QVPRNLIST.EXE", "qvprnlist"));
  SetText(qvstatus::kTreeKey, u"QVSTATPROV", console);
  std::u16string line = u"\"C:\\Program Files\\Quorvel\\Status Monitor\\QVPRNLIST.EXE\" /p";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(PumpUntil([] { return !RecordedStart(1).empty(); }, 10000));
  EXPECT_EQ(RecordedStart(1), u"\"" + console + u"\"");

  ClosePrinter(AddQueue(u"P7410 Office"));
  EXPECT_EQ(qvprnlist::StartStatusWindow(u"P7410 Office"), 0);
  EXPECT_TRUE(PumpUntil([] { return !RecordedStart(2).empty(); }, 10000));
  EXPECT_EQ(RecordedStart(2), u"\"" + console + u"\" /l:P7410 Office");
}

// A message runs its own modal loop: a timer of the test's thread looks at it
// from inside that loop and answers it.
struct ShownMessage {
  std::u16string text;
  bool refreshEnabled = true;
  HWND list = nullptr;
};
ShownMessage g_shown;

void CALLBACK AnswerMessage(HWND, UINT, UINT_PTR id, DWORD) {
  HWND message = FindWindowW(u"#32770", u"Status Monitor");
  if (!message || !IsWindowVisible(message)) return;
  KillTimer(nullptr, id);
  WCHAR text[128] = {};
  GetDlgItemTextW(message, IDC_MESSAGE_TEXT, text, 128);
  g_shown.text = text;
  g_shown.refreshEnabled = IsWindowEnabled(GetDlgItem(g_shown.list, IDC_REFRESH));
  qvtest::Screenshot(message, "qvprnlist_message_1033.png");
  PostMessageW(message, WM_COMMAND, IDOK, 0);
}

TEST_F(SelectionMachine, WithoutPrintersTheListSaysSoAndCloses) {
  g_shown = {};
  SetTimer(nullptr, 0, 50, AnswerMessage);
  OpenDialog(1033);
  g_shown.list = dialog_->GetSafeHwnd();
  // The list ends (here, modeless, it is hidden) once the message is answered.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(g_shown.list); }));
  EXPECT_EQ(g_shown.text, u"Printers are not installed in the system.");
  EXPECT_FALSE(g_shown.refreshEnabled);
  EXPECT_EQ(CMessageDialogList::Instance().Count(), 0u);  // taken off the list once answered
}

// A message the settings dialog shows over itself (a port it does not take)
// gives the activation and the keys back to the settings dialog when the
// user answers it: the user mends the field and Escape leaves the settings.
struct SettingsOverMessage {
  HWND settings = nullptr;
  HWND active = nullptr;
  bool focusInSettings = false;
  std::u16string message, portAfter;
  bool done = false;
};
SettingsOverMessage g_over;

void CALLBACK MendThePortAndLeave(HWND, UINT, UINT_PTR id, DWORD) {
  HWND settings = FindWindowW(u"#32770", u"Settings");
  if (!settings || !IsWindowVisible(settings) || !IsWindowEnabled(settings)) return;
  KillTimer(nullptr, id);
  g_over.settings = settings;
  HWND port = GetDlgItem(settings, IDC_PORT);
  SetFocus(port);
  SendMessageW(port, EM_SETSEL, 0, -1);
  qvtest::ui::Type(u"5");
  SetTimer(nullptr, 0, 50, AnswerMessage);
  qvtest::ui::Click(GetDlgItem(settings, IDOK));  // the message's own loop runs in here
  g_over.message = g_shown.text;
  g_over.active = GetActiveWindow();
  g_over.focusInSettings = IsChild(settings, GetFocus()) || GetFocus() == settings;
  SetFocus(port);
  qvtest::ui::Type(u"0");
  g_over.portAfter = qvtest::ui::TextOf(port);
  qvtest::ui::Key(VK_ESCAPE);
  g_over.done = true;
}

TEST_F(SelectionMachine, AMessageOverTheSettingsGivesThemTheKeysBack) {
  ClosePrinter(AddQueue(u"P7410"));
  OpenDialog(1033);
  g_shown = {};
  g_over = {};
  SetTimer(nullptr, 0, 50, MendThePortAndLeave);
  qvtest::ui::Click(GetDlgItem(dialog_->GetSafeHwnd(), IDC_SETTINGS_BUTTON));  // the settings' loop runs in here
  ASSERT_TRUE(g_over.done) << "the settings dialog never showed";
  EXPECT_EQ(g_over.message, u"The port number that can be entered is 80 and 443 and 8000 to 9999.");
  EXPECT_EQ(g_over.active, g_over.settings) << "the window under the message is not the active one";
  EXPECT_TRUE(g_over.focusInSettings) << "the keys go elsewhere";
  EXPECT_EQ(g_over.portAfter, u"50");
  EXPECT_FALSE(IsWindow(g_over.settings)) << "Escape did not close the settings";
  EXPECT_EQ(CMessageDialogList::Instance().Count(), 0u);
}

TEST_F(SelectionMachine, EachLanguageShowsItsListAndSettings) {
  struct Case {
    DWORD lang;
    const char16_t *title, *settings;
  } cases[] = {
      {1033, u"Printer Selection", u"Settings"},
      {1031, u"Druckerauswahl", u"Einstellungen"},
      {1041, u"プリンタの選択", u"設定"},
      {1049, u"Выбор принтера", u"Параметры"},
      {2052, u"打印机选择", u"设置"},
  };
  ClosePrinter(AddQueue(u"P7410"));
  for (const Case& c : cases) {
    SetLanguage(c.lang);
    const LANGID lang = qvprnlist::ChooseLanguage();
    EXPECT_EQ(lang, c.lang);
    OpenDialog(lang);
    WCHAR title[64] = {};
    GetWindowTextW(dialog_->GetSafeHwnd(), title, 64);
    EXPECT_EQ(std::u16string(title), c.title);
    qvtest::Screenshot(dialog_->GetSafeHwnd(), "qvprnlist_selection_" + std::to_string(c.lang) + ".png");
    // The settings dialog as the Settings button shows it, made modeless here.
    auto& settings = dialog_->SettingsDialog();
    settings.pollingTime = 30;
    settings.port = 80;
    settings.community = u"public";
    settings.orderPages = {{u"URL01", u"https://order.example/p7410", 1}, {u"URL02", u"https://shop.example/", 0}};
    ASSERT_TRUE(settings.CreateIndirect(qvprnlist::LoadTemplate(lang, IDD_SETTINGS), dialog_.get()));
    settings.ShowWindow(SW_SHOW);
    qvtest::ui::Pump();
    HWND shown = settings.GetSafeHwnd();
    GetWindowTextW(shown, title, 64);
    EXPECT_EQ(std::u16string(title), c.settings);
    EXPECT_EQ(qvtest::ui::TextOf(GetDlgItem(shown, IDC_INTERVAL)), u"30");
    EXPECT_EQ(qvtest::ui::TextOf(GetDlgItem(shown, IDC_PORT)), u"80");
    EXPECT_EQ(qvtest::ui::SelectedIndex(GetDlgItem(shown, IDC_ORDER_URL)), 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(shown, IDC_APPLY)));
    // Nothing is pasted into the community; typing enables Apply.
    SetFocus(GetDlgItem(shown, IDC_COMMUNITY));
    SendMessageW(GetDlgItem(shown, IDC_COMMUNITY), WM_PASTE, 0, 0);
    EXPECT_EQ(qvtest::ui::TextOf(GetDlgItem(shown, IDC_COMMUNITY)), u"public");
    qvtest::ui::Type(u"2");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(shown, IDC_APPLY)));
    qvtest::Screenshot(shown, "qvprnlist_settings_" + std::to_string(c.lang) + ".png");
    settings.DestroyWindow();
    CloseDialog();
  }
}

TEST_F(SelectionMachine, ApplyStoresThePollingAndTellsTheConsoleOnlyWhenItChanged) {
  ClosePrinter(AddQueue(u"P7410"));
  OpenDialog(1033);
  HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, qvstatus::kSettingUpdateEvent);
  auto& settings = dialog_->SettingsDialog();
  // The settings dialog's Apply hands these back.
  settings.port = 8080;
  settings.polling = 1;
  settings.pollingTime = dialog_->Settings().pollingTime;
  settings.community = u"public";
  dialog_->SendMessage(WM_PRNLIST_SETTINGS_APPLIED);
  EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // the port alone: no signal
  settings.pollingTime = 120;
  dialog_->SendMessage(WM_PRNLIST_SETTINGS_APPLIED);
  EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD stored = 0, size = 4;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, qvstatus::kPspKey, u"PollingTime", RRF_RT_REG_DWORD, nullptr, &stored,
                         &size),
            ERROR_SUCCESS);
  EXPECT_EQ(stored, 120u);
  EXPECT_EQ(dialog_->TimerState(), 1);
  CloseHandle(changed);
}

TEST_F(SelectionMachine, AStatusChangeGivesSixFastRefreshesAndAnotherThreeMore) {
  ClosePrinter(AddQueue(u"P7410"));
  OpenDialog(1033);
  dialog_->SendMessage(WM_PRNLIST_REFRESH_SOON);
  EXPECT_EQ(dialog_->TimerState(), 2);
  EXPECT_EQ(dialog_->FastCountdown(), 6);
  dialog_->SendMessage(WM_PRNLIST_REFRESH_SOON);
  EXPECT_EQ(dialog_->FastCountdown(), 9);
  for (int i = 0; i < 9; ++i) dialog_->SendMessage(WM_TIMER, 2);
  EXPECT_EQ(dialog_->TimerState(), 1);
  EXPECT_EQ(dialog_->FastCountdown(), 0);
}

TEST_F(SelectionMachine, OnlySlashPStartsTheConsoleAndEveryOtherOptionEnds) {
  EXPECT_EQ(qvprnlist::ArgumentsOf(u"\"C:\\Program Files\\qvprnlist.exe\"  /p "), u"/p");
  EXPECT_EQ(qvprnlist::ArgumentsOf(u"qvprnlist.exe"), u"");
  // Without the console's path nothing is started, and the program ends.
  EXPECT_TRUE(qvprnlist::StartProviderOutsideJob(u"/x"));
  EXPECT_TRUE(qvprnlist::StartProviderOutsideJob(u"/p"));
}

// The system's job of Add or Remove Programs is another program's: starting
// the console leaves its limits as they were.
TEST_F(SelectionMachine, StartingTheConsoleLeavesTheSystemsSetUpJobAlone) {
  HANDLE job = CreateJobObjectW(nullptr, u"ARP Job");
  ASSERT_NE(job, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION before{};
  before.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &before, sizeof before));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char16_t console[] = u"C:\\Program Files\\Quorvel\\Status Monitor\\missing.exe";
  RegSetValueExW(key, u"QVSTATPROV", 0, REG_SZ, reinterpret_cast<const BYTE*>(console), sizeof console);
  RegCloseKey(key);
  EXPECT_TRUE(qvprnlist::StartProviderOutsideJob(u"/P"));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION after{};
  ASSERT_TRUE(QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &after, sizeof after, nullptr));
  EXPECT_EQ(after.BasicLimitInformation.LimitFlags, before.BasicLimitInformation.LimitFlags);
  CloseHandle(job);
}

}  // namespace
