// The status console in this process, on a machine with P7410 queues whose
// model the status-monitor tree knows, over the real status manager: the
// test plays the language monitor, writing what it publishes.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"
#include "stand_in_queue.h"
#include "console_driver.h"
#include "ConsoleResources.h"
#include "Poll.h"
#include "Program.h"
#include "StatusManager.h"
#include "StatusMonitorTree.h"
#include "Watch.h"
#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "test_window.h"
#include "win/shellapi.h"
#include "win/wtsapi32.h"

namespace {

// SetUp installs this driver, and its key in the status-monitor tree is built from this exact
// text. Tests that change a value of the default driver, such as "ADDFUNC" or "PSW", build the
// same path from this constant.
constexpr const char16_t* kDriver = u"Quorvel Printer P7410 PCL6";

// Creates the key path under HKEY_LOCAL_MACHINE if it is absent, then writes one value into it.
// With a null name it stops after creating the key, which is how AddDriver makes the empty "Status
// Variables" key.
void SetMachineValue(const std::u16string& path, const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (name) RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

void SetMachineText(const std::u16string& path, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and counts the terminating null: "P7410" gives (5 + 1) * 2 = 12.
  SetMachineValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

// Builds the machine a status console runs on and holds what a test needs to play the language
// monitor. SetUp makes the driver, the queue and the manager binding before any console exists, so
// a test can still change queues and registry values before StartConsole. After that the console
// runs on the test's thread and moves on while the test pumps messages. The two sides meet in the
// status manager: tests write with Publish and check with Read.
class ConsoleMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    SetMachineText(qvstatus::kTreeKey, u"DIRPATH", u"C:\\Program Files\\Quorvel\\Status Monitor\\");
    AddDriver(kDriver, 0);
    AddQueue(u"P7410", kDriver, u"LPT1:");
    // The printer-watch service is ready.
    ready_ = CreateEventW(nullptr, TRUE, TRUE, u"Global\\QVPWD:INITIALIZED");
    // Monitor, Publish and Read all go through this binding. If it fails, the test body is skipped
    // but TearDown still runs, which is why TearDown checks the library and the event handle
    // before it frees them.
    ASSERT_TRUE(qvstatprov::Manager().Bind());
    module_ = LoadLibraryW(u"QVSRM.DLL");
    ASSERT_NE(module_, nullptr);
  }
  // The order matters. The console goes first, because it and its printers' threads use the
  // manager; the test's own handles are closed while the manager is still bound; the library is
  // let go after Unbind.
  void TearDown() override {
    StopConsole();
    for (auto h : handles_) qvstatprov::Manager().close(h);
    qvstatprov::Manager().Unbind();
    if (module_) FreeLibrary(module_);
    // Held for the whole test, since a named event disappears with its last handle.
    if (ready_) CloseHandle(ready_);
    FreshMachine::TearDown();
  }

  // Installs a driver and its entry in the status-monitor tree. `addFunc` holds flags: with
  // kAddSharedPort the driver takes part in shared ports, with 0 it does not.
  void AddDriver(const std::u16string& name, DWORD addFunc, const std::u16string& device = u"P7410") {
    qvtest::AddStandInDriver(name);
    std::u16string key = std::u16string(qvstatus::kPrintersKey) + u"\\" + name;
    SetMachineValue(key + u"\\Status Variables", nullptr, 0, nullptr, 0);
    SetMachineValue(key, u"ADDFUNC", REG_DWORD, &addFunc, 4);
    SetMachineText(key, u"DeviceName", device);
  }
  void AddQueue(const std::u16string& name, const std::u16string& driver, const std::u16string& port) {
    // The helper takes the port before the driver, the reverse of this method's order. All three
    // are strings, so a swap would compile.
    qvtest::AddClosedStandInQueue(name, port, driver);
  }
  void DeleteQueue(const std::u16string& name) {
    // OpenPrinterW takes a pointer to writable text, hence the copy of the name.
    std::u16string n = name;
    HANDLE h = nullptr;
    // Deleting a queue needs a handle opened with administrative rights, which default access may
    // not give.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(n.data(), &h, &all));
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
  }

  // The monitor's side: a handle of the manager for the printer.
  QVSRM_HANDLE Monitor(const std::u16string& printer) {
    // Every call opens a further handle, even for a printer that already has one, and TearDown
    // closes them all. A failed open is reported without ending the test.
    QVSRM_HANDLE h = 0;
    EXPECT_EQ(qvstatprov::Manager().open(printer.c_str(), u"", QVSRM_CLIENT_LANGUAGE_MONITOR, &h), 0);
    handles_.push_back(h);
    return h;
  }
  // The monitor says a status window can be shown for "P7410", whose model
  // has none installed.
  void ShowablePrinter() {
    // The record is 264 bytes long. Here byte 4 alone is set; the shared-port test leaves that
    // byte zero and writes the port's name from byte 8 instead.
    std::vector<BYTE> portEx(264, 0);
    portEx[4] = 1;
    qvstatprov::Manager().update(Monitor(u"P7410"), u"PortEx", portEx.data(), 264);
  }
  // Writes a four-byte value, which Read returns as bytes with the lowest first: 1 comes back as
  // {1, 0, 0, 0}.
  void Publish(QVSRM_HANDLE h, const char16_t* name, DWORD value) {
    ASSERT_EQ(qvstatprov::Manager().update(h, name, &value, 4), 0);
  }
  // Asks for the size first, then fetches the value into a buffer of that size. A size of 0 or a
  // failing second call gives an empty vector, which the tests take as "nothing written yet". That
  // differs from a written zero, which gives four zero bytes.
  std::vector<BYTE> Read(QVSRM_HANDLE h, const char16_t* name) {
    DWORD size = 0;
    qvstatprov::Manager().get(h, name, nullptr, 0, &size);
    std::vector<BYTE> value(size);
    if (size && qvstatprov::Manager().get(h, name, value.data(), size, &size) != 0) value.clear();
    return value;
  }

  // The console's window belongs to the test's thread, so a test must wait here and not in a plain
  // sleep, or the console would get no messages. `ms` is an upper limit; the wait ends as soon as
  // `done` holds.
  bool PumpUntil(const std::function<bool()>& done, int ms = 20000) { return console_.PumpUntil(done, ms); }
  void Pump(int ms) { console_.Pump(ms); }
  void StartConsole(bool sounds = false) { ASSERT_TRUE(console_.Start(sounds)); }
  void StopConsole() { console_.Stop(); }
  // Needs a started console, as it goes through its state. Gives null for a queue that is not
  // monitored; the pointer must not be used once the queue has been removed.
  qvstatprov::MonitoredPrinter* Printer(const std::u16string& name) {
    return console_->state()->printers->ByName(name);
  }
  // The icon is loaded with LR_SHARED, so the same id gives the same handle each time. That is
  // what lets tests compare the tray's icon by handle.
  HICON StateIcon(UINT id) { return qvstatprov_test::ConsoleDriver::Icon(id); }
  std::vector<qvplat::TrayIcon> Tray() { return qvplat::TrayIcons(); }

  qvstatprov_test::ConsoleDriver console_;
  HANDLE ready_ = nullptr;
  HMODULE module_ = nullptr;
  // Handles opened by Monitor, closed in TearDown before the manager is unbound.
  std::vector<QVSRM_HANDLE> handles_;
};

TEST_F(ConsoleMachine, TheTrayIconShowsTheStatusOfThePolledPrinters) {
  StartConsole();
  ASSERT_EQ(Tray().size(), 1u);
  EXPECT_EQ(Tray()[0].icon, StateIcon(IDI_STATE_READY));
  EXPECT_EQ(Tray()[0].tip, u"Status Monitor Console");
  EXPECT_EQ(Tray()[0].callbackMessage, qvstatprov::kTrayMessage);

  QVSRM_HANDLE monitor = Monitor(u"P7410");
  // A printer the monitor does not poll does not count.
  Publish(monitor, u"IconState", 1);
  // That an icon stays unchanged sends no signal to wait for, so the test gives the console a
  // fixed time to react.
  Pump(300);
  EXPECT_EQ(Tray()[0].icon, StateIcon(IDI_STATE_READY));
  // With this status the printer counts as polled, and its "IconState" begins to reach the tray.
  Publish(monitor, u"SpoolerStatus", 8);
  struct Step {
    DWORD iconState;
    UINT icon;
  } steps[] = {{1, IDI_STATE_ERROR}, {2, IDI_STATE_WARNING}, {0xFFFFFFFF, IDI_STATE_READY}, {3, IDI_STATE_ERROR},
               {0, IDI_STATE_READY}};
  // The expected icon differs from the one before it at each step, beginning from the ready icon:
  // error, warning, ready, error, ready. A wait therefore cannot be met by an icon left over from
  // the previous step.
  for (const Step& s : steps) {
    Publish(monitor, u"IconState", s.iconState);
    EXPECT_TRUE(PumpUntil([&] { return !Tray().empty() && Tray()[0].icon == StateIcon(s.icon); }))
        << s.iconState;
  }
  // The shell restarts: the icon comes back with its state.
  Publish(monitor, u"IconState", 2);
  // The warning icon is neither the start-up icon nor the one the last step left, so finding it
  // after the restart shows that the state was kept and not set anew.
  ASSERT_TRUE(PumpUntil([&] { return !Tray().empty() && Tray()[0].icon == StateIcon(IDI_STATE_WARNING); }));
  qvplat::RestartTaskbar();
  ASSERT_TRUE(PumpUntil([&] { return !Tray().empty(); }));
  EXPECT_EQ(Tray()[0].icon, StateIcon(IDI_STATE_WARNING));
}

TEST_F(ConsoleMachine, WithoutAMonitoredPrinterThereIsNoIconUntilOneIsAdded) {
  // Deleted before the start, so that the console's first list of printers is empty.
  DeleteQueue(u"P7410");
  StartConsole();
  EXPECT_TRUE(Tray().empty());
  AddQueue(u"Office", kDriver, u"LPT2:");
  PostMessageW(console_->window(), qvstatprov::kPrintersChangedMessage, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !Tray().empty(); }));
  ASSERT_NE(Printer(u"Office"), nullptr);
  EXPECT_EQ(Printer(u"Office")->index, 0u);
}

// One change may remove one queue and add another: both are taken up, and
// the new queue takes the lowest free index.
TEST_F(ConsoleMachine, AChangeOfPrintersRemovesAndAddsInOnePass) {
  AddQueue(u"Annex", kDriver, u"LPT2:");
  AddQueue(u"Zeta", kDriver, u"LPT3:");
  AddDriver(u"Other Driver", 0);
  // Removing the tree's key leaves an installed driver with a working queue that the status
  // monitor does not know, which is the case of another make.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(qvstatus::kPrintersKey) + u"\\Other Driver").c_str());
  AddQueue(u"Other brand", u"Other Driver", u"LPT3:");
  StartConsole();
  // A reference to the console's own list, not a copy: the checks at the end see the changed list
  // through it.
  const auto& list = console_->state()->printers->list();
  ASSERT_EQ(list.size(), 3u);  // the queue of another make is not monitored
  EXPECT_EQ(list[0]->name, u"Annex");
  EXPECT_EQ(list[1]->name, u"P7410");
  EXPECT_EQ(list[2]->name, u"Zeta");
  // Copied now, because the printer it belongs to is about to go. If P7410 held 1 among the
  // indexes 0, 1 and 2, Basement must get 1 and not 3.
  uint32_t freed = Printer(u"P7410")->index;
  // Both changes are made before the single message is posted, so one pass has to find the removal
  // and the addition together.
  DeleteQueue(u"P7410");
  AddQueue(u"Basement", kDriver, u"COM1:");
  PostMessageW(console_->window(), qvstatprov::kPrintersChangedMessage, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return Printer(u"Basement") != nullptr; }));
  EXPECT_EQ(Printer(u"P7410"), nullptr);
  EXPECT_EQ(Printer(u"Basement")->index, freed);
  EXPECT_EQ(list[0]->name, u"Annex");
  EXPECT_EQ(list[1]->name, u"Basement");
  // Each printer's manager handle is open: it writes "RunningPSW" (no
  // status window here).
  EXPECT_EQ(Read(Monitor(u"Basement"), u"RunningPSW"), std::vector<BYTE>(4, 0));
}

TEST_F(ConsoleMachine, APollRefreshesEachPortOnceAndCopiesTheDeviceToItsOtherQueues) {
  // Two drivers for one device on one port, both taking part in shared ports.
  DeleteQueue(u"P7410");
  AddDriver(u"Quorvel P7410 PS", qvstatprov::kAddSharedPort);
  DWORD shared = qvstatprov::kAddSharedPort;
  // SetUp installed the default driver with "ADDFUNC" 0, so the flag is written over it here. Both
  // drivers on COM1: need it for their queues to count as sharing the port.
  SetMachineValue(std::u16string(qvstatus::kPrintersKey) + u"\\" + kDriver, u"ADDFUNC", REG_DWORD, &shared, 4);
  AddQueue(u"P7410 PCL", kDriver, u"COM1:");
  AddQueue(u"P7410 PS", u"Quorvel P7410 PS", u"COM1:");
  AddQueue(u"P7410 other port", kDriver, u"LPT2:");
  QVSRM_HANDLE pcl = Monitor(u"P7410 PCL"), ps = Monitor(u"P7410 PS"), other = Monitor(u"P7410 other port");
  for (QVSRM_HANDLE h : {pcl, ps, other}) Publish(h, u"SpoolerStatus", 8);
  // The port is the same for both queues.
  std::vector<BYTE> portEx(264, 0);
  // Five characters are copied and the zero that follows them in the buffer ends the name.
  std::memcpy(portEx.data() + 8, "COM1:", 5);
  for (QVSRM_HANDLE h : {pcl, ps}) qvstatprov::Manager().update(h, u"PortEx", portEx.data(), 264);
  // The PCL queue's monitor reports the device; its values reach the PS queue.
  qvstatprov::Manager().update(pcl, u"PrinterModel", "P7410", 6);
  // Two raw bytes with an explicit length. The PS queue's monitor never writes this value, so
  // finding it there shows that it was copied.
  qvstatprov::Manager().update(pcl, u"PrinterBinConfig", "\x03\x01", 2);
  StartConsole();
  auto refreshed = [&](QVSRM_HANDLE h) { return !Read(h, u"RefreshStatus").empty(); };
  // Waiting for both ports to be refreshed, and then a little longer, gives a second refresh of
  // COM1: time to show itself before the next check rules it out.
  ASSERT_TRUE(PumpUntil([&] { return refreshed(pcl) && refreshed(other); }));
  Pump(200);
  EXPECT_FALSE(refreshed(ps));  // one refresh for the port
  ASSERT_TRUE(PumpUntil([&] { return !Read(ps, u"PrinterBinConfig").empty(); }));
  std::vector<BYTE> names = Read(pcl, u"RefreshStatus");
  // The length is given so that the terminating null is compared too: the names and separators
  // make 13 + 1 + 14 + 1 + 10 + 1 + 11 = 51 characters, and the null makes 52.
  EXPECT_EQ(std::string(names.begin(), names.end()), std::string("PrinterStatus;PrinterDisplay;ServiceTag;DisplayLang", 52));
  EXPECT_EQ(Read(ps, u"PrinterBinConfig"), (std::vector<BYTE>{3, 1}));
  EXPECT_EQ(Read(ps, u"PrinterModel"), Read(pcl, u"PrinterModel"));
  // Both queues of the shared port say so; the queue alone on its port does not.
  EXPECT_EQ(Read(pcl, u"DualLM"), (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(Read(ps, u"DualLM"), (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(Read(other, u"DualLM"), (std::vector<BYTE>{0, 0, 0, 0}));
}

TEST_F(ConsoleMachine, TimedPollsFollowTheSettingsAndARequestPollsAnyway) {
  QVSRM_HANDLE monitor = Monitor(u"P7410");
  Publish(monitor, u"SpoolerStatus", 8);
  HKEY psp = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, qvstatus::kPspKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &psp,
                            nullptr),
            ERROR_SUCCESS);
  DWORD off = 0;
  // Written before the start, so the console runs with timed polling off from its first moment.
  // Its start-up poll comes all the same.
  RegSetValueExW(psp, u"Polling", 0, REG_DWORD, reinterpret_cast<BYTE*>(&off), 4);
  StartConsole();
  // The start-up's own poll.
  ASSERT_TRUE(PumpUntil([&] { return !Read(monitor, u"RefreshStatus").empty(); }));
  // The start-up poll must be over before the value is cleared. One still under way could write
  // "RefreshStatus" again and pass for a poll caused by the signal.
  ASSERT_TRUE(PumpUntil([&] { return !qvstatprov::Polling().busy && qvstatprov::Polling().running == 0; }));
  // An update with no data and size 0 empties the value, so that the next poll is visible as a new
  // write.
  auto clear = [&] { qvstatprov::Manager().update(monitor, u"RefreshStatus", nullptr, 0); };
  clear();
  // "Polling" 0: the settings' change signal polls nothing ...
  HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, qvstatus::kSettingUpdateEvent);
  // A manual-reset event stays set until something resets it, so the time-out found below means
  // that the console noticed the signal even though it polled nothing.
  SetEvent(changed);
  Pump(500);
  EXPECT_TRUE(Read(monitor, u"RefreshStatus").empty());
  EXPECT_EQ(WaitForSingleObject(changed, 0), WAIT_TIMEOUT);  // taken and reset
  // ... but the selection list's request does.
  PostMessageW(console_->window(), qvstatprov::kRefreshMessage, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !Read(monitor, u"RefreshStatus").empty(); }));
  CloseHandle(changed);
  RegCloseKey(psp);
}

// Another program of the family holding the polling mutex, from its
// construction until Release.
class PollingMutexHolder {
 public:
  // A mutex belongs to a thread and can be taken again by its owner, so the holder needs a thread
  // of its own, which must also be the one to release it. The constructor returns only once that
  // thread owns the mutex, so a console started afterwards finds it taken.
  PollingMutexHolder() : thread_([this] {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, qvstatprov::kPollingMutex);
    WaitForSingleObject(mutex, INFINITE);
    SetEvent(held_);
    WaitForSingleObject(release_, INFINITE);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }) {
    WaitForSingleObject(held_, INFINITE);
  }
  ~PollingMutexHolder() {
    // The thread has to be joined before the events are closed, since it waits on one of them.
    Release();
    CloseHandle(held_);
    CloseHandle(release_);
  }
  // Returns after the mutex has been given back. It may be called twice, as happens when a test
  // releases early and the destructor follows: the second call finds nothing to join.
  void Release() {
    SetEvent(release_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  HANDLE held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Declared after the events because members are initialised in order of declaration: the thread
  // uses both events as soon as it starts.
  std::thread thread_;
};

// While another program of the family polls, the console's poll waits for
// the polling mutex.
TEST_F(ConsoleMachine, APollWaitsWhileAnotherProgramHoldsThePollingMutex) {
  QVSRM_HANDLE monitor = Monitor(u"P7410");
  Publish(monitor, u"SpoolerStatus", 8);
  // Taken before the start, so the console's start-up poll is the one that has to wait.
  PollingMutexHolder other;
  StartConsole();
  Pump(500);
  EXPECT_TRUE(Read(monitor, u"RefreshStatus").empty());
  // A poll waiting for the mutex already counts as running. That count is what keeps the three
  // requests below from queueing further polls.
  EXPECT_EQ(qvstatprov::Polling().running, 1);
  // Further requests meanwhile add no poll behind the waiting one.
  for (int i = 0; i < 3; ++i) PostMessageW(console_->window(), qvstatprov::kRefreshMessage, 0, 0);
  Pump(200);
  EXPECT_EQ(qvstatprov::Polling().running, 1);
  other.Release();
  EXPECT_TRUE(PumpUntil([&] { return !Read(monitor, u"RefreshStatus").empty(); }));
}

// A program that keeps the polling mutex past the console's wait (a status
// window whose refresh never ends) does not stop the console's polls.
TEST_F(ConsoleMachine, APollGoesOnWhenTheMutexIsHeldPastItsWait) {
  QVSRM_HANDLE monitor = Monitor(u"P7410");
  Publish(monitor, u"SpoolerStatus", 8);
  // Shortens the wait from 60000 ms so the test need not last a minute. The setting is shared by
  // the whole process, so it is put back at the end for the tests that follow.
  qvstatprov::Polling().mutexWaitMs = 300;
  PollingMutexHolder other;
  StartConsole();
  // The other thread still owns the mutex here, so this refresh can come only from a poll that
  // went on without it.
  EXPECT_TRUE(PumpUntil([&] { return !Read(monitor, u"RefreshStatus").empty(); }));
  other.Release();
  qvstatprov::Polling().mutexWaitMs = 60000;
}

// A program that ended while it held the polling mutex does not stop the
// console's polls.
TEST_F(ConsoleMachine, APollTakesAnAbandonedPollingMutex) {
  QVSRM_HANDLE monitor = Monitor(u"P7410");
  Publish(monitor, u"SpoolerStatus", 8);
  std::thread([] {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, qvstatprov::kPollingMutex);
    WaitForSingleObject(mutex, INFINITE);
    CloseHandle(mutex);  // the thread ends owning it
  }).join();
  HANDLE keep = CreateMutexW(nullptr, FALSE, qvstatprov::kPollingMutex);
  StartConsole();
  EXPECT_TRUE(PumpUntil([&] { return !Read(monitor, u"RefreshStatus").empty(); }));
  ASSERT_TRUE(PumpUntil([] { return qvstatprov::Polling().running == 0; }));
  // The poll gave it back whole: the next one takes it plainly.
  EXPECT_EQ(WaitForSingleObject(keep, 0), WAIT_OBJECT_0);
  ReleaseMutex(keep);
  CloseHandle(keep);
}

// A disconnected session polls nothing and says so to the status manager;
// a system about to sleep starts no poll until it is back.
TEST_F(ConsoleMachine, NoPollRunsWhileTheSessionIsAwayOrTheSystemSleeps) {
  QVSRM_HANDLE monitor = Monitor(u"P7410");
  Publish(monitor, u"SpoolerStatus", 8);
  StartConsole();
  ASSERT_TRUE(PumpUntil([&] { return !Read(monitor, u"RefreshStatus").empty(); }));
  ASSERT_TRUE(PumpUntil([] { return qvstatprov::Polling().running == 0; }));
  auto clear = [&] { qvstatprov::Manager().update(monitor, u"RefreshStatus", nullptr, 0); };
  // Clears the value, asks for a poll and tells whether one wrote it within 600 ms. It then waits
  // for a running poll to end, so that a late write cannot land after the next call's clear.
  auto polledAfterRequest = [&] {
    clear();
    PostMessageW(console_->window(), qvstatprov::kRefreshMessage, 0, 0);
    bool polled = PumpUntil([&] { return !Read(monitor, u"RefreshStatus").empty(); }, 600);
    PumpUntil([] { return qvstatprov::Polling().running == 0; });
    return polled;
  };
  HWND w = console_->window();
  // SendMessageW returns after the console has handled the change, so "FUS_SWITCH" can be read at
  // once without pumping.
  SendMessageW(w, WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 0);
  EXPECT_EQ(Read(monitor, u"FUS_SWITCH"), (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_FALSE(polledAfterRequest());
  // The session left through a console disconnect and returns through a remote connect: either
  // kind of connection ends the pause.
  SendMessageW(w, WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, 0);
  EXPECT_EQ(Read(monitor, u"FUS_SWITCH"), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_TRUE(polledAfterRequest());
  // TRUE agrees to the suspend. Polls already stop at this query, before the system sleeps.
  EXPECT_EQ(SendMessageW(w, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
  EXPECT_FALSE(polledAfterRequest());
  SendMessageW(w, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
  EXPECT_TRUE(polledAfterRequest());
}

TEST_F(ConsoleMachine, CommandsShowPrintersOrSayWhyNot) {
  qvplat::ScriptedMessageBoxes boxes;
  // Published before the start and needed for the message: it makes P7410 a printer whose window
  // could be shown, which leads to the "not installed" text.
  ShowablePrinter();
  StartConsole();
  console_->ProcessCommand(u"/p:p7410");  // queue names ignore case
  ASSERT_TRUE(PumpUntil([&] { return boxes.Shown().size() == 1; }));
  EXPECT_EQ(boxes.Shown()[0].caption, u"Status Monitor Console ");
  EXPECT_EQ(boxes.Shown()[0].text,
            u"The Status Monitor for printer P7410 is not installed. Please install the Status Monitor Console for "
            u"P7410.");
  EXPECT_EQ(boxes.Shown()[0].icon, static_cast<UINT>(MB_ICONWARNING));
  // The selection list is not installed in this machine's folder.
  console_->ProcessCommand(u"/l:");
  ASSERT_TRUE(PumpUntil([&] { return boxes.Shown().size() == 2; }));
  EXPECT_EQ(boxes.Shown()[1].text, u"Printer Selection is not installed.");
  // Not commands: nothing more is shown.
  for (const char16_t* text : {u"/p :P7410", u"/s", u"/x", u"p:P7410", u"/l:Unknown queue"})
    console_->ProcessCommand(text);
  Pump(300);
  EXPECT_EQ(boxes.Shown().size(), 2u);
}

std::vector<std::u16string> StatusWindowCalls() {
  std::vector<std::u16string> calls;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QvTest\\StatusWindow", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return calls;
  for (int i = 1;; ++i) {
    WCHAR text[128] = {};
    // Leaves room for a terminating null in the zeroed buffer: 128 characters are 256 bytes, of
    // which 254 are offered.
    DWORD size = sizeof(text) - 2;
    if (RegGetValueW(key, nullptr, qvplat::Format(u"%d", i).c_str(), RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
      break;
    calls.push_back(text);
  }
  RegCloseKey(key);
  return calls;
}

// The status window belongs to its printer's thread: the console's
// requests run there, and its library goes once the printer goes.
TEST_F(ConsoleMachine, TheStatusWindowLivesOnItsPrintersThreadAndGoesWithThePrinter) {
  const std::u16string library = u"C:\\Program Files\\Quorvel\\Status Monitor\\qvstatwin.dll";
  bool ok = false;
  std::filesystem::path host = qvplat::ToHostPath(library, &ok);
  ASSERT_TRUE(ok);
  std::filesystem::create_directories(host.parent_path());
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / "qvstatwinfix.so", host);
  SetMachineText(std::u16string(qvstatus::kPrintersKey) + u"\\" + kDriver, u"PSW", library);
  ShowablePrinter();
  StartConsole();
  qvstatprov::MonitoredPrinter* p = Printer(u"P7410");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->statusWindow, nullptr);
  QVSRM_HANDLE monitor = Monitor(u"P7410");
  EXPECT_EQ(Read(monitor, u"RunningPSW"), (std::vector<BYTE>{1, 0, 0, 0}));
  HANDLE thread = nullptr;
  // The printer's own thread handle goes with the printer. The duplicate stays valid, so the
  // thread's end can still be checked after the removal.
  DuplicateHandle(GetCurrentProcess(), p->thread, GetCurrentProcess(), &thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  ASSERT_NE(thread, nullptr);
  // The tray menu's entry and "/p:" show it (modes 2 and 1).
  SendMessageW(console_->window(), WM_COMMAND, qvstatprov::kPrinterMenuBase + p->index, 0);
  console_->ProcessCommand(u"/p:P7410");
  // Three entries are the initialisation and the two displays. The queue is deleted only after
  // they are logged, so the requests cannot be overtaken by the removal and the final order is
  // fixed.
  ASSERT_TRUE(PumpUntil([&] { return StatusWindowCalls().size() >= 3; }));
  DeleteQueue(u"P7410");
  PostMessageW(console_->window(), qvstatprov::kPrintersChangedMessage, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return Printer(u"P7410") == nullptr; }));
  // A wait of 0 ms succeeds only if the thread has already ended by the time the printer has left
  // the list.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // joined
  CloseHandle(thread);
  std::vector<std::u16string> expected = {u"initialize",          u"display 2 on its thread",
                                          u"display 1 on its thread", u"close on its thread",
                                          u"destroy on its thread",   u"unloaded"};
  EXPECT_EQ(StatusWindowCalls(), expected);
}

TEST_F(ConsoleMachine, TheTrayMenuListsThePrintersWithTheirAccelerators) {
  const char16_t* ports[] = {u"LPT2:", u"LPT3:", u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"FILE:"};
  // Ten queues share seven ports: Q01 gets LPT3:, and Q07 wraps round to LPT2:. The two-digit
  // names keep Q10 after Q09 in name order.
  for (int i = 1; i <= 10; ++i) AddQueue(qvplat::Format(u"Q%02d", i), kDriver, ports[i % 7]);
  StartConsole();
  HMENU menu = console_->BuildTrayMenu(false);
  ASSERT_NE(menu, nullptr);
  std::vector<std::u16string> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    WCHAR text[128] = {};
    GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
    // A separator has the command id 0 and is noted as "-", so that its position is compared along
    // with the entries.
    items.push_back(GetMenuItemID(menu, i) == 0 ? u"-" : std::u16string(text));
  }
  DestroyMenu(menu);
  // A separator follows each full group of five. The digits run from 1 to 9, the tenth entry takes
  // 0, and the eleventh, Q10, takes 0 again.
  std::vector<std::u16string> expected = {u"&1 P7410", u"&2 Q01", u"&3 Q02", u"&4 Q03", u"&5 Q04", u"-",
                                          u"&6 Q05",   u"&7 Q06", u"&8 Q07", u"&9 Q08", u"&0 Q09", u"-",
                                          u"&0 Q10"};
  EXPECT_EQ(items, expected);
  HMENU full = console_->BuildTrayMenu(true);
  ASSERT_NE(full, nullptr);
  // No help file: Help is grayed.
  EXPECT_TRUE(GetMenuState(full, IDM_HELP, MF_BYCOMMAND) & MF_GRAYED);
  DestroyMenu(full);
}

TEST_F(ConsoleMachine, TheStopEventEndsTheConsoleAndOnlyItsUserMaySetIt) {
  StartConsole();
  Pump(200);
  {
    // Another account may wait on the event, never set it.
    qvplat::RunAs other(u"visitor");
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\QVSTATPROV_STOP"), nullptr);
    // Read straight after the failed open, before another call can replace the error code.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE wait = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\QVSTATPROV_STOP");
    EXPECT_NE(wait, nullptr);
    if (wait) CloseHandle(wait);
  }
  // The other account's identity ended with the block above, so this open is made as the console's
  // own user, who may set the event.
  HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\QVSTATPROV_STOP");
  ASSERT_NE(stop, nullptr);
  HWND window = console_->window();
  SetEvent(stop);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
  EXPECT_TRUE(Tray().empty());
  // Left unset, so that a console started while the event still exists does not find it set and
  // stop at once.
  ResetEvent(stop);
  CloseHandle(stop);
}

TEST_F(ConsoleMachine, TheNetworkPortPipeAnswersWithTheRedirectedName) {
  HKEY network = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Network\\LPT2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &network,
                            nullptr),
            ERROR_SUCCESS);
  std::u16string remote = u"\\\\server\\laser";
  RegSetValueExW(network, u"RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(remote.c_str()),
                 static_cast<DWORD>((remote.size() + 1) * 2));
  RegCloseKey(network);
  StartConsole();
  // Asks the pipe for one port number, sent in the first of four bytes. The call blocks the test's
  // thread without pumping, so the pipe has to be served from another thread. Each failed step
  // returns its own text, which shows up in the failed comparison.
  auto ask = [](char16_t digit) {
    std::string answer;
    if (!WaitNamedPipeW(u"\\\\.\\pipe\\DNET", 10000)) return std::string("(no pipe)");
    HANDLE pipe = CreateFileW(u"\\\\.\\pipe\\DNET", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return std::string("(not opened)");
    BYTE request[4] = {static_cast<BYTE>(digit), 0, 0, 0};
    DWORD n = 0;
    WriteFile(pipe, request, 4, &n, nullptr);
    // The answer is one write of at most 31 bytes.
    char buffer[64];
    if (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) answer.assign(buffer, n);
    CloseHandle(pipe);
    return answer;
  };
  EXPECT_EQ(ask(u'2'), "\\\\server\\laser");
  // LPT3 has no entry under "Network", and a port without one is answered with "NO".
  EXPECT_EQ(ask(u'3'), "NO");
  // A client that sends nothing is dropped after a while; the next is served.
  ASSERT_TRUE(WaitNamedPipeW(u"\\\\.\\pipe\\DNET", 10000));
  HANDLE silent = CreateFileW(u"\\\\.\\pipe\\DNET", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  // The silent client is still connected here. ask() waits at most 10 seconds for a free pipe, so
  // that client must not hold up the server longer than that.
  EXPECT_EQ(ask(u'2'), "\\\\server\\laser");
  CloseHandle(silent);
}

TEST_F(ConsoleMachine, TheCommandPipeHandsOverAnAtomFromThisProgramOnly) {
  qvplat::ScriptedMessageBoxes boxes;
  ShowablePrinter();
  StartConsole();
  qvstatprov::StartCommandPipeClient(console_->window());
  HWND window = console_->window();
  ATOM atom = GlobalAddAtomW(u"/p:P7410");
  bool handed = false;
  // The offer blocks until it is taken or gives up, while the message box needs the test's thread
  // to pump, so the offer runs on a thread of its own. `handed` is read after the join.
  std::thread server([&] { handed = qvstatprov::OfferCommand(window, atom); });
  bool shown = PumpUntil([&] { return boxes.Shown().size() == 1; });
  server.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(handed);
  EXPECT_EQ(GlobalFindAtomW(u"/p:P7410"), 0);  // the receiver deleted it
  // Nobody connects: the offer gives up.
  ATOM lost = GlobalAddAtomW(u"/v");
  EXPECT_FALSE(qvstatprov::OfferCommand(reinterpret_cast<HWND>(0x1234), lost, 300));
  // An atom that was not handed over still belongs to the side that offered it, which has to
  // delete it.
  GlobalDeleteAtom(lost);
}

TEST_F(ConsoleMachine, ASecondInstanceHandsItsCommandToTheRunningConsole) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Program Files\\Quorvel\\Status Monitor\\QVSTATPROV.EXE", "qvstatprov"));
  qvplat::ScriptedMessageBoxes boxes;
  HANDLE instance = CreateMutexW(nullptr, FALSE, u"QVSTATPROVMutex");  // this process is the first
  ShowablePrinter();
  StartConsole();
  // Not const, because CreateProcessW may write into the command line it is given.
  std::u16string line = u"\"C:\\Program Files\\Quorvel\\Status Monitor\\QVSTATPROV.EXE\" /p:P7410";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_TRUE(PumpUntil([&] { return boxes.Shown().size() == 1; }, 15000));
  EXPECT_NE(boxes.Shown()[0].text.find(u"P7410 is not installed"), std::u16string::npos);
  // The second instance must end by itself after the handover; the exit code checked next is
  // meaningful once it has.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(instance);
}

}  // namespace

namespace {

// The console's own dialogs, as each language shows them (a PNG each when
// the run names QV_SCREENSHOT_DIR).
class ConsoleDialogs : public ConsoleMachine {
 protected:
  // Posts a menu command and waits for a dialog with the given caption, so finding it also checks
  // the caption's language. Gives null if none appears in time; the extra pumping lets the dialog
  // draw before a screenshot.
  HWND Open(UINT command, const char16_t* caption) {
    PostMessageW(console_->window(), qvstatprov::kMenuCommandMessage, command, 0);
    HWND found = nullptr;
    PumpUntil([&] { return (found = FindWindowW(u"#32770", caption)) != nullptr; });
    Pump(100);
    return found;
  }
  // Call it before StartConsole. The machine's value decides the language of the dialogs, although
  // the test driver passes 1033 to every console it makes.
  void SetLanguage(DWORD lang) {
    SetMachineValue(qvstatus::kTreeKey, u"LangID", REG_DWORD, &lang, 4);
  }
};

TEST_F(ConsoleDialogs, EachLanguageShowsItsSettingsAndAboutDialogs) {
  struct Case {
    DWORD lang;
    const char16_t* settings;
    const char16_t* about;
  } cases[] = {
      {1033, u"Printing Status Window Properties", u"About Status Monitor Console"},
      {1031, u"Eigenschaften des Druckstatusfensters", u"Info über die Statusmonitor-Konsole"},
      {1041, u"印刷状態ウィンドウのプロパティ", u"ステータスモニタコンソールのバージョン情報"},
      {1049, u"Свойства окна состояния печати", u"О консоли монитора состояния"},
      {2052, u"打印状态窗口属性", u"关于状态监视器控制台"},
  };
  for (const Case& c : cases) {
    SetLanguage(c.lang);
    StartConsole(true);
    HWND settings = Open(IDM_SETTINGS, c.settings);
    ASSERT_NE(settings, nullptr) << c.lang;
    qvtest::Screenshot(settings, "qvstatprov_settings_" + std::to_string(c.lang) + ".png");
    // A second request brings the open one forward instead of a second one.
    PostMessageW(console_->window(), qvstatprov::kMenuCommandMessage, IDM_SETTINGS, 0);
    Pump(100);
    // The search starts behind the open dialog in the window order. As that one was brought to the
    // front, a second dialog with the same caption would be found there.
    EXPECT_EQ(FindWindowExW(nullptr, settings, u"#32770", c.settings), nullptr);
    HWND about = Open(IDM_ABOUT, c.about);
    ASSERT_NE(about, nullptr) << c.lang;
    WCHAR rights[128] = {};
    GetDlgItemTextW(about, IDC_ABOUT_RIGHTS, rights, 128);
    EXPECT_NE(std::u16string(rights).find(u"2004-2026"), std::u16string::npos);
    qvtest::Screenshot(about, "qvstatprov_about_" + std::to_string(c.lang) + ".png");
    // The closing dialog lives only during the shut-down: its template as
    // the shut-down shows it.
    const void* closing = qvstatprov::LoadTemplate(static_cast<LANGID>(c.lang), RT_DIALOG, IDD_CLOSING);
    ASSERT_NE(closing, nullptr);
    // Modeless, with a procedure that leaves every message to the default handling: enough to show
    // the template, and the reason it is destroyed by hand below.
    HWND shown = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(closing), nullptr,
                                            [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(shown, nullptr);
    ShowWindow(shown, SW_SHOW);
    Pump(50);
    qvtest::Screenshot(shown, "qvstatprov_closing_" + std::to_string(c.lang) + ".png");
    DestroyWindow(shown);
    StopConsole();
  }
}

TEST_F(ConsoleDialogs, TheSettingsDialogChangesThePopUpChoiceAndKeepsTheOtherBits) {
  HKEY psw = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, qvstatus::kPswKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &psw,
                            nullptr),
            ERROR_SUCCESS);
  // The low bits of "PopUpCondition" hold the choice and 0x10000 is an unrelated bit. Choosing
  // "error" turns 0x10001 into 0x10004, with the high bit kept. For sounds, 2 is the error bit and
  // 1 the completion bit, so ticking completion gives 2 + 1 = 3.
  DWORD popUp = 0x10001, ex = 6, sound = 2;
  RegSetValueExW(psw, u"PopUpCondition", 0, REG_DWORD, reinterpret_cast<BYTE*>(&popUp), 4);
  RegSetValueExW(psw, u"PopUpConditionEx", 0, REG_DWORD, reinterpret_cast<BYTE*>(&ex), 4);
  RegSetValueExW(psw, u"SoundSetting", 0, REG_DWORD, reinterpret_cast<BYTE*>(&sound), 4);
  StartConsole(true);
  HWND dialog = Open(IDM_SETTINGS, u"Printing Status Window Properties");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_POPUP_PRINTING), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SOUND_ERROR), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SOUND_COMPLETE), static_cast<UINT>(BST_UNCHECKED));
  CheckRadioButton(dialog, IDC_POPUP_PRINTING, IDC_POPUP_NEVER, IDC_POPUP_ERROR);
  CheckDlgButton(dialog, IDC_SOUND_COMPLETE, BST_CHECKED);
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  Pump(100);
  EXPECT_FALSE(IsWindow(dialog));
  DWORD size = 4;
  RegQueryValueExW(psw, u"PopUpCondition", nullptr, nullptr, reinterpret_cast<BYTE*>(&popUp), &size);
  RegQueryValueExW(psw, u"PopUpConditionEx", nullptr, nullptr, reinterpret_cast<BYTE*>(&ex), &size);
  RegQueryValueExW(psw, u"SoundSetting", nullptr, nullptr, reinterpret_cast<BYTE*>(&sound), &size);
  EXPECT_EQ(popUp, 0x10004u);
  EXPECT_EQ(ex, 6u);
  EXPECT_EQ(sound, 3u);
  RegCloseKey(psw);
}

// Global because a window procedure has no access to the test's own variables; the test clears it
// before use.
std::vector<UINT> g_toolBoxMessages;

LRESULT CALLBACK ToolBoxProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Leaves out the system's own messages, such as those sent while the window is made, so the
  // exact comparison in the test sees private and registered messages alone.
  if (message >= WM_USER) g_toolBoxMessages.push_back(message);
  return DefWindowProcW(w, message, wParam, lParam);
}

TEST_F(ConsoleDialogs, ExitTellsTheToolBoxAndTakesTheIconAway) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ToolBoxProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  // The console looks for the tool box by this class name, so it must match exactly.
  wc.lpszClassName = u"QVToolBoxWndClass";
  RegisterClassExW(&wc);
  HWND toolBox = CreateWindowExW(0, u"QVToolBoxWndClass", u"Tool Box", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(toolBox, nullptr);
  g_toolBoxMessages.clear();
  StartConsole();
  ASSERT_FALSE(Tray().empty());
  HWND window = console_->window();
  SendMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  Pump(100);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(Tray().empty());
  // Compares the whole list, so a second notice or a different message would fail as well as a
  // missing one.
  EXPECT_EQ(g_toolBoxMessages, std::vector<UINT>{qvstatprov::kToolBoxConsoleExit});
  // The window goes before its class, since a class cannot be unregistered while a window of it
  // exists.
  DestroyWindow(toolBox);
  UnregisterClassW(u"QVToolBoxWndClass", GetModuleHandleW(nullptr));
}

}  // namespace
