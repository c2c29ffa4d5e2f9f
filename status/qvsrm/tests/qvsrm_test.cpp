// The status manager as its clients use it: loaded by name, its functions
// bound by name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "stand_in_queue.h"
#include "qvsrm.h"

namespace {

class StatusManager : public qvtest::FreshMachine {
 protected:
  // The base fixture comes first, and the driver is added before the queue that names it. If the
  // library does not load, the ASSERT leaves SetUp at once, so no lookup is made with a null
  // module; the test body is then skipped, but TearDown still runs.
  void SetUp() override {
    FreshMachine::SetUp();
    qvtest::AddStandInDriver(u"srm driver");
    qvtest::AddClosedStandInQueue(u"P7410", u"LPT1:", u"srm driver");
    module = LoadLibraryW(u"QVSRM.DLL");
    ASSERT_NE(module, nullptr);
    open = Bind<PFN_OpenManagerExW>("OpenManagerExW");
    close = Bind<PFN_CloseManager>("CloseManager");
    get = Bind<PFN_GetPrinterStatusA>("GetPrinterStatusA");
    getW = Bind<PFN_GetPrinterStatusW>("GetPrinterStatusW");
    update = Bind<PFN_UpdatePrinterStatusA>("UpdatePrinterStatusA");
    notify = Bind<PFN_SetNotificationEventExA>("SetNotificationEventExA");
    notifyCall = Bind<PFN_SetNotificationCallbackExA>("SetNotificationCallbackExA");
    kill = Bind<PFN_KillNotificationEvent>("KillNotificationEvent");
    regSet = Bind<PFN_RegSetValueHKLM>("RegSetValueHKLM");
  }
  // Runs even after a failed SetUp, hence the check for a null module. The library is released
  // before the base fixture is torn down, and the bound pointers must not be called after that.
  void TearDown() override {
    if (module) FreeLibrary(module);
    FreshMachine::TearDown();
  }
  // A missing export is reported by name but does not stop SetUp, so one run lists all that are
  // missing. The null pointer is still returned and stored in its member.
  template <class T>
  T Bind(const char* name) {
    auto f = reinterpret_cast<T>(GetProcAddress(module, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  // Stays null until the load succeeds, which is how TearDown knows whether there is something to
  // free.
  HMODULE module = nullptr;
  PFN_OpenManagerExW open = nullptr;
  PFN_CloseManager close = nullptr;
  PFN_GetPrinterStatusA get = nullptr;
  PFN_GetPrinterStatusW getW = nullptr;
  PFN_UpdatePrinterStatusA update = nullptr;
  PFN_SetNotificationEventExA notify = nullptr;
  PFN_SetNotificationCallbackExA notifyCall = nullptr;
  PFN_KillNotificationEvent kill = nullptr;
  PFN_RegSetValueHKLM regSet = nullptr;
};

TEST_F(StatusManager, VariablesOfAPrinterAndTheValuesItSupplies) {
  QVSRM_HANDLE h = 0;
  // An unknown queue name is refused when the handle is opened, not at the first read.
  EXPECT_EQ(open(u"nobody", u"", QVSRM_CLIENT_STATUS_PROVIDER, &h), QVSRM_E_NOPRINTER);
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_STATUS_PROVIDER, &h), 0);
  ASSERT_NE(h, 0u);
  BYTE port[516] = {};
  DWORD size = 0;
  // Asking with no buffer is how a caller learns the size: the call fails with QVSRM_E_NOBUFFER
  // but still fills in size. The 516 bytes are a 4-byte word followed by 512 bytes, room for 256
  // UTF-16 units of port name.
  EXPECT_EQ(getW(h, u"Port", nullptr, 0, &size), QVSRM_E_NOBUFFER);
  EXPECT_EQ(size, 516u);
  ASSERT_EQ(getW(h, u"Port", port, sizeof port, &size), 0);
  uint32_t has = 0;
  // The word is copied out because a byte array promises no alignment for a uint32_t. The port
  // name starts right after it, at offset 4.
  std::memcpy(&has, port, 4);
  EXPECT_EQ(has, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(port + 4)), u"LPT1:");

  uint32_t words[3] = {1, 2, 3};
  ASSERT_EQ(update(h, "PrinterStatus", words, 12), 0);
  BYTE small[4];
  // A buffer that is present but too short gives a different code from a missing one. Three 4-byte
  // words were written, so size reports 12 although only 4 bytes were offered.
  EXPECT_EQ(get(h, "PrinterStatus", small, 4, &size), QVSRM_E_MOREDATA);
  EXPECT_EQ(size, 12u);
  uint32_t back[3] = {};
  ASSERT_EQ(get(h, "PrinterStatus", back, 12, &size), 0);
  EXPECT_EQ(std::memcmp(back, words, 12), 0);
  EXPECT_EQ(get(h, "Missing", back, 12, &size), QVSRM_E_NOVALUE);
  // Another client of the same printer sees the value.
  QVSRM_HANDLE other = 0;
  // The second argument may be null as well as empty; both open the printer.
  ASSERT_EQ(open(u"P7410", nullptr, QVSRM_CLIENT_STATUS_WINDOW, &other), 0);
  ASSERT_EQ(get(other, "PrinterStatus", back, 12, &size), 0);
  EXPECT_EQ(close(other), 0);
  // A closed handle is refused with an error, so closing twice is reported and does not pass
  // silently.
  EXPECT_EQ(close(other), QVSRM_E_HANDLE);
  EXPECT_EQ(close(h), 0);
}

TEST_F(StatusManager, ChangesAreToldToOtherClientsOnEveryWrite) {
  QVSRM_HANDLE writer = 0, reader = 0;
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_LANGUAGE_MONITOR, &writer), 0);
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_STATUS_PROVIDER, &reader), 0);
  // The second argument FALSE makes these events auto-reset: a successful wait clears the signal.
  // Without that, the second wait on events[1] would succeed on the signal of the first write and
  // prove nothing.
  HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  HANDLE own = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  QVSRM_HANDLE cookie = 0, ownCookie = 0;
  // Names and events pair up by position in the semicolon-separated list: PrinterStatus signals
  // events[0] and IconState signals events[1].
  ASSERT_EQ(notify(reader, 2, "PrinterStatus;IconState", events, &cookie), 0);
  ASSERT_EQ(notify(writer, 1, "PrinterStatus", &own, &ownCookie), 0);
  // The count must match the list: 3 events for the two names A and B is refused. The same cookie
  // variable is passed in, and the kill below still needs the first registration's cookie in it.
  EXPECT_EQ(notify(reader, 3, "A;B", events, &cookie), QVSRM_E_INVALIDARG);
  uint32_t v = 7;
  ASSERT_EQ(update(writer, "IconState", &v, 4), 0);
  EXPECT_EQ(WaitForSingleObject(events[1], 2000), WAIT_OBJECT_0);
  // The wait on events[1] has already succeeded, so a zero timeout is enough to see that the other
  // name's event stayed quiet.
  EXPECT_EQ(WaitForSingleObject(events[0], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(update(writer, "IconState", &v, 4), 0);  // the same value again is told again
  EXPECT_EQ(WaitForSingleObject(events[1], 2000), WAIT_OBJECT_0);
  uint32_t w[3] = {};
  ASSERT_EQ(update(writer, "PrinterStatus", w, 12), 0);
  EXPECT_EQ(WaitForSingleObject(events[0], 2000), WAIT_OBJECT_0);
  // The writer watches PrinterStatus too, and this write signalled the reader's event, yet a
  // client is not told of what it wrote through its own handle.
  EXPECT_EQ(WaitForSingleObject(own, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // not its own write
  EXPECT_EQ(kill(reader, cookie), 0);
  ASSERT_EQ(update(writer, "PrinterStatus", w, 12), 0);
  // After the kill the same write must stay silent. Silence can only be observed for a limited
  // time, so this wait costs its full 200 ms on every passing run.
  EXPECT_EQ(WaitForSingleObject(events[0], 200), static_cast<DWORD>(WAIT_TIMEOUT));
  for (HANDLE e : {events[0], events[1], own}) CloseHandle(e);
  close(writer);
  close(reader);
}

// A client's callback runs inside the write that signals it: what it throws
// stops at the export, and the manager stays usable (no lock left held).
TEST_F(StatusManager, AnExceptionOfACallbackDoesNotLeaveTheWrite) {
  QVSRM_HANDLE writer = 0, reader = 0;
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_LANGUAGE_MONITOR, &writer), 0);
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_STATUS_PROVIDER, &reader), 0);
  QVSRM_CALLBACK throwing = [](QVSRM_HANDLE, LPCSTR, void*) { throw std::runtime_error("client failed"); };
  QVSRM_HANDLE cookie = 0;
  ASSERT_EQ(notifyCall(reader, 1, "IconState", throwing, nullptr, &cookie), 0);
  uint32_t v = 3;
  // The callback was registered by the reader, but its failure comes back to the writer, as the
  // result of the write that ran it.
  EXPECT_EQ(update(writer, "IconState", &v, 4), QVSRM_E_UNEXPECTED);
  uint32_t back = 0;
  DWORD size = 0;
  // Reading through the other handle shows that the manager still answers. A result of 0 and not
  // QVSRM_E_NOVALUE also shows that a value is there, although the write reported an error.
  EXPECT_EQ(get(reader, "IconState", &back, 4, &size), 0);
  EXPECT_EQ(kill(reader, cookie), 0);
  // With the registration gone the identical write succeeds, so the earlier error came from the
  // callback and not from the value or the handle.
  EXPECT_EQ(update(writer, "IconState", &v, 4), 0);
  EXPECT_EQ(close(writer), 0);
  EXPECT_EQ(close(reader), 0);
}

TEST_F(StatusManager, WritesMachineValuesForItsClients) {
  DWORD v = 443;
  ASSERT_EQ(regSet("SOFTWARE\\Quorvel\\Status Monitor", "PortNumber", REG_DWORD, &v, 4), 0);
  // RegGetValueW takes the buffer's size in the same variable it returns the size in, so size must
  // start at 4.
  DWORD back = 0, type = 0, size = 4;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Status Monitor", u"PortNumber", RRF_RT_REG_DWORD,
                         &type, &back, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(back, 443u);
  // An empty key is refused even though the type and data are the same as in the accepted write.
  EXPECT_EQ(regSet("", "x", REG_DWORD, &v, 4), QVSRM_E_INVALIDARG);
}

// The manager writes as SYSTEM for every caller: only the suite's own
// settings, by key, value name and type.
TEST_F(StatusManager, WritesNoMachineValueOutsideTheSuitesSettings) {
  DWORD v = 1;
  // Each refused row for a known key changes one thing. The first two rows differ only in letter
  // case and both pass, so key and value names are compared without regard to case; the next two
  // keep the key and change the type or the value name, and both fail.
  struct Case {
    const char* key;
    const char* name;
    DWORD type;
    int expected;
  } cases[] = {
      {"SOFTWARE\\Quorvel\\Status Monitor\\PSP", "PSPAutoRun", REG_DWORD, 0},
      {"software\\quorvel\\status monitor\\psp", "pspautorun", REG_DWORD, 0},
      {"SOFTWARE\\Quorvel\\Status Monitor\\PSP", "PSPAutoRun", REG_SZ, QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Quorvel\\Status Monitor\\PSP", "Other", REG_DWORD, QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "QVSTATPROV", REG_SZ, QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\P7410", "PSW", REG_SZ, QVSRM_E_INVALIDARG},
      // The updater's settings and its printer table are the installation's.
      {"Software\\Quorvel\\Updater", "UPDATE", REG_DWORD, QVSRM_E_INVALIDARG},
      {"Software\\Quorvel\\Updater\\Printers\\P7410", "PrinterModel", REG_SZ, QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Quorvel\\Reorder\\ServiceTag", "QV7410A", REG_SZ, 0},
  };
  for (const Case& c : cases) {
    const void* data = &v;
    DWORD size = 4;
    if (c.type == REG_SZ) {
      data = "x";
      size = 2;
    }
    // The rows share this one check, so the key and name are added to the message to tell which
    // row failed.
    EXPECT_EQ(regSet(c.key, c.name, c.type, data, size), c.expected) << c.key << " " << c.name;
  }
  // An error code alone would not show that nothing was stored, so the value is looked up
  // directly. RRF_RT_ANY accepts every type and the null buffers ask only whether the value
  // exists.
  EXPECT_NE(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", u"QVSTATPROV",
                        RRF_RT_ANY, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
}

// Of the order settings the manager writes only what the suite's programs
// write: the chosen site, naming one of the listed sites, and the options
// kept under a printer's service tag.
TEST_F(StatusManager, WritesOfTheOrderSettingsOnlyTheChosenSiteAndTheServiceTagOptions) {
  HKEY reorder = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Reorder", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &reorder, nullptr),
            ERROR_SUCCESS);
  // Sets up the key with direct registry calls, because the manager itself refuses to write URL01
  // or EXE. The size is in bytes and includes the terminator: "URL01" has 5 units, so (5 + 1) * 2
  // = 12.
  auto put = [&](const char16_t* name, const std::u16string& text) {
    RegSetValueExW(reorder, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
  };
  put(u"URL01", u"http://order.example/");
  put(u"URL02", u"https://shop.example/");
  put(u"EXE", u"C:\\Program Files\\Quorvel\\qvsupplies.exe");
  // Starts on a different site from the one expected at the end, so that reading URL02 later
  // proves a write through the manager took effect.
  put(u"SelectedURL", u"URL01");
  RegCloseKey(reorder);
  // The order of the rows matters for SelectedURL: it is emptied, then set to URL02, and the
  // refused URL07 and EXE come after it, so the final read also shows that they changed nothing.
  // Among the service tag names, letters and digits pass, while a hyphen or a backslash path is
  // refused.
  struct Case {
    const char* key;
    const char* name;
    std::u16string text;
    int expected;
  } cases[] = {
      {"SOFTWARE\\Quorvel\\Reorder", "SelectedURL", u"", 0},  // no site chosen, as with no sites listed
      {"SOFTWARE\\Quorvel\\Reorder", "SelectedURL", u"URL02", 0},
      {"SOFTWARE\\Quorvel\\Reorder", "SelectedURL", u"URL07", QVSRM_E_INVALIDARG},  // no such site
      {"SOFTWARE\\Quorvel\\Reorder", "SelectedURL", u"EXE", QVSRM_E_INVALIDARG},    // a value, no site
      {"SOFTWARE\\Quorvel\\Reorder", "EXE", u"C:\\evil.exe", QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Quorvel\\Reorder", "URL01", u"http://evil.example/", QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Quorvel\\Reorder\\MD\\P7410", "ModelName", u"x", QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Quorvel\\Reorder\\UILanguage", "1033", u"x", QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Quorvel\\Reorder\\ServiceTag", "ab12cd3", u"/MD:P7410 /ST:ab12cd3", 0},
      {"SOFTWARE\\Quorvel\\Reorder\\ServiceTag", "AB-12", u"/MD:P7410", QVSRM_E_INVALIDARG},
      {"SOFTWARE\\Quorvel\\Reorder\\ServiceTag", "..\\x", u"/MD:P7410", QVSRM_E_INVALIDARG},
  };
  // An empty text still passes 2 bytes, its terminator, so clearing the chosen site is a write of
  // an empty string and not of zero bytes.
  for (const Case& c : cases)
    EXPECT_EQ(regSet(c.key, c.name, REG_SZ, c.text.c_str(), static_cast<DWORD>((c.text.size() + 1) * 2)), c.expected)
        << c.key << " " << c.name;
  // The result of the registry call is not checked: the buffer starts zeroed, so a value that does
  // not exist reads as an empty string and fails the comparison.
  auto read = [](const char16_t* key, const char16_t* name) {
    char16_t text[128] = {};
    DWORD size = sizeof text;
    RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, text, &size);
    return std::u16string(text);
  };
  EXPECT_EQ(read(u"SOFTWARE\\Quorvel\\Reorder", u"SelectedURL"), u"URL02");
  EXPECT_EQ(read(u"SOFTWARE\\Quorvel\\Reorder", u"URL01"), u"http://order.example/");
  EXPECT_EQ(read(u"SOFTWARE\\Quorvel\\Reorder", u"EXE"), u"C:\\Program Files\\Quorvel\\qvsupplies.exe");
  EXPECT_EQ(read(u"SOFTWARE\\Quorvel\\Reorder\\ServiceTag", u"ab12cd3"), u"/MD:P7410 /ST:ab12cd3");
}

// The values the status programs read that no program of the suite writes
// come from the spooler; a written value is read back instead.
TEST_F(StatusManager, SuppliesTheSpoolersValuesUntilOneIsWritten) {
  QVSRM_HANDLE h = 0;
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_STATUS_PROVIDER, &h), 0);
  BYTE portEx[264] = {};
  DWORD size = 0;
  // PortEx is laid out differently from Port: the flags are at offset 4 and the port name starts
  // at offset 8 as narrow text, which leaves 256 of the 264 bytes for it.
  ASSERT_EQ(get(h, "PortEx", portEx, sizeof portEx, &size), 0);
  EXPECT_EQ(size, 264u);
  uint32_t flags = 0;
  std::memcpy(&flags, portEx + 4, 4);
  EXPECT_EQ(flags, 0u);  // LPT1: has no language monitor: no status window, no web page
  EXPECT_STREQ(reinterpret_cast<const char*>(portEx + 8), "LPT1:");
  // Starts at 99 so that the 0 read next must have been written by the call and is not left over
  // from initialisation.
  uint32_t word = 99;
  ASSERT_EQ(get(h, "SpoolerStatus", &word, 4, &size), 0);
  EXPECT_EQ(word, 0u);  // not polled
  ASSERT_EQ(get(h, "UserAuthority", &word, 4, &size), 0);
  EXPECT_EQ(word, 1u);
  uint32_t eight = 8;
  // From here the written value replaces the supplied 0, as the next read shows.
  ASSERT_EQ(update(h, "SpoolerStatus", &eight, 4), 0);
  ASSERT_EQ(get(h, "SpoolerStatus", &word, 4, &size), 0);
  EXPECT_EQ(word, 8u);
  // A name that is neither written nor supplied is an error, not a zero value.
  EXPECT_EQ(get(h, "NeverWritten", &word, 4, &size), QVSRM_E_NOVALUE);
  // The current status carries the monitor's status words.
  const uint32_t status[3] = {0, 0x800, 0x40000000};
  ASSERT_EQ(update(h, "PrinterStatus", status, sizeof status), 0);
  // Filled with nines so that the zeros expected at the end must come from the manager.
  // CurrentStatus is 24 bytes, six words: the first three repeat the 12 bytes just written to
  // PrinterStatus, and the last three are 0.
  uint32_t current[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_EQ(get(h, "CurrentStatus", current, sizeof current, &size), 0);
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(std::vector<uint32_t>(current, current + 6), (std::vector<uint32_t>{0, 0x800, 0x40000000, 0, 0, 0}));
  EXPECT_EQ(close(h), 0);
}

// What the status window counts: the queue's jobs with their owners, and
// word of a new status when the monitor publishes one.
TEST_F(StatusManager, TheSpoolerQueueListsItsJobsAndTheStatusIsToldWithTheMonitorsWords) {
  QVSRM_HANDLE reader = 0, monitor = 0;
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_STATUS_PROVIDER, &reader), 0);
  ASSERT_EQ(open(u"P7410", u"", QVSRM_CLIENT_LANGUAGE_MONITOR, &monitor), 0);
  HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  QVSRM_HANDLE cookie = 0;
  // CurrentStatus belongs to events[0] and SpoolerQueue to events[1]. Neither name is written in
  // this test; both events are expected to follow from writes of PrinterStatus.
  ASSERT_EQ(notify(reader, 2, "CurrentStatus;SpoolerQueue", events, &cookie), 0);
  const uint32_t status[3] = {0, 0, 0x1000};
  ASSERT_EQ(update(monitor, "PrinterStatus", status, sizeof status), 0);
  EXPECT_EQ(WaitForSingleObject(events[0], 5000), WAIT_OBJECT_0);
  // A job held in the paused queue.
  std::u16string name = u"P7410";
  HANDLE printer = nullptr;
  // Pausing a queue needs administrative access to the printer, which the default access of
  // OpenPrinterW need not include.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &all));
  // The pause must come before the job is started; otherwise the spooler could print and remove
  // the job before the queue is read.
  ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
  std::u16string document = u"report";
  DOC_INFO_1W doc{document.data(), nullptr, nullptr};
  ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  EndDocPrinter(printer);
  // Another write of the monitor wakes the queue's readers too.
  ASSERT_EQ(update(monitor, "PrinterStatus", status, sizeof status), 0);
  EXPECT_EQ(WaitForSingleObject(events[1], 5000), WAIT_OBJECT_0);
  // The value is a 4-byte head followed by 580 bytes for each job. The buffer has room for two
  // jobs, so the exact size of 4 + 580 below shows that one job was listed and not that the buffer
  // cut the list short.
  std::vector<BYTE> queue(4 + 580 * 2);
  DWORD size = 0;
  ASSERT_EQ(get(reader, "SpoolerQueue", queue.data(), static_cast<DWORD>(queue.size()), &size), 0);
  ASSERT_EQ(size, 4u + 580u);
  EXPECT_EQ(queue[0], 1);
  WCHAR user[64] = {};
  DWORD length = 64;
  // The job was started by this process, so its owner is the account the test runs under.
  GetUserNameW(user, &length);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(queue.data() + 4)), u"report");
  // Within a job's record the document name comes first and the owner's name starts 512 bytes in.
  // Both are UTF-16 and end with a terminator.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(queue.data() + 4 + 512)), std::u16string(user));
  ClosePrinter(printer);
  kill(reader, cookie);
  for (HANDLE e : events) CloseHandle(e);
  close(monitor);
  close(reader);
}

// A process that ends with the manager still loaded and a registration
// watching (a language monitor's host, a status program that never unloads
// it) ends normally, and its listener's mark goes with it.
TEST_F(StatusManager, AProcessThatEndsWithTheManagerLoadedEndsNormally) {
  // The threadsafe style starts the test program again for the child and does not just fork it, so
  // the child goes through SetUp and loads the manager itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves from inside the statement, so neither TearDown nor kill or close runs for it.
  // std::exit runs the normal exit handlers with the registration still active, which is the case
  // under test; the setup failures use std::_Exit with 3 and 4, so the exit code tells which step
  // failed.
  EXPECT_EXIT(
      {
        QVSRM_HANDLE reader = 0;
        if (open(u"P7410", u"", QVSRM_CLIENT_STATUS_PROVIDER, &reader) != 0) std::_Exit(3);
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        QVSRM_HANDLE cookie = 0;
        if (notify(reader, 1, "PrinterStatus", &event, &cookie) != 0) std::_Exit(4);
        std::exit(0);  // the library stays loaded
      },
      ::testing::ExitedWithCode(0), "");
  HKEY listeners = nullptr;
  // Starts at 0 because a missing Listeners key also means that no mark is left. This process
  // registers nothing in this test, so a remaining value would point to the child.
  DWORD values = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\QVSRM\\Listeners", 0, KEY_READ, &listeners) == ERROR_SUCCESS) {
    RegQueryInfoKeyW(listeners, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(listeners);
  }
  EXPECT_EQ(values, 0u);
}

}  // namespace
