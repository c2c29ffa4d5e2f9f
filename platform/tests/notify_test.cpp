// Change notifications: registry keys and printers, changed in this process
// and in another one.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/winspool.h"
#include "windows.h"

namespace {

// The path holds a space, which is why RunChild puts it in quotes.
constexpr char16_t kChild[] = u"C:\\Program Files\\Quorvel\\child.exe";
constexpr DWORD kSoon = 3000;   // a change is seen well within this
constexpr DWORD kQuiet = 300;   // what passes without a change to show none came

// The registry tests use this fixture directly and the printer tests derive from it. RunChild
// makes a change from a second process, Create makes the key to watch, and each test then waits on
// an event or a change handle to learn whether the change was told.
class NotifyTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // child program.
    ASSERT_TRUE(qvplat::InstallProgram(kChild, "qvplat_process_child"));
  }

  // Runs the child to its end and gives its exit code. As the child has exited on return, its
  // change is already made when the caller starts to wait for the signal.
  DWORD RunChild(const std::u16string& args) {
    // With no application name given, CreateProcessW finds the program by splitting this line at
    // spaces; unquoted, it would try C:\Program first.
    std::u16string line = u"\"" + std::u16string(kChild) + u"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    // Starts as a failure: if the exit code can't be read, callers that expect 0 still fail.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  // Opens the key if it exists and creates it if not, so a test can call it again for the same
  // path with other rights. The caller closes the handle.
  HKEY Create(const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
  }
};

// ASSERT_EQ returns from the function it stands in, so a failed write ends this helper and marks
// the test failed, but the caller runs on.
void SetDword(HKEY key, const char16_t* name) {
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_SUCCESS);
}

// Each row makes one change under one filter and says whether the event must be signalled. The
// rows come in contrasting pairs, such as the same deep subkey with and without the subtree flag.
TEST_F(NotifyTest, KeyChangesSignalWhatTheFilterAsksFor) {
  struct Case {
    const char* what;
    DWORD filter;
    BOOL subtree;
    // A plain function pointer is enough because the lambdas capture nothing; the watched key
    // reaches them as their argument.
    void (*change)(HKEY watched);
    bool signalled;
  } cases[] = {
      {"subkey added", REG_NOTIFY_CHANGE_NAME, FALSE,
       [](HKEY k) {
         HKEY s = nullptr;
         RegCreateKeyExW(k, u"Added", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr);
         RegCloseKey(s);
       },
       true},
      {"subkey deleted", REG_NOTIFY_CHANGE_NAME, FALSE, [](HKEY k) { RegDeleteKeyW(k, u"Old"); }, true},
      {"value set, names watched", REG_NOTIFY_CHANGE_NAME, FALSE, [](HKEY k) { SetDword(k, u"Polling"); }, false},
      {"value set", REG_NOTIFY_CHANGE_LAST_SET, FALSE, [](HKEY k) { SetDword(k, u"Polling"); }, true},
      {"value deleted", REG_NOTIFY_CHANGE_LAST_SET, FALSE, [](HKEY k) { RegDeleteValueW(k, u"Kept"); }, true},
      {"deep subkey, key only", REG_NOTIFY_CHANGE_NAME, FALSE,
       [](HKEY k) {
         // Deeper is a grandchild of the watched key. The names directly under the watched key
         // stay as they were, so without the subtree flag nothing is told.
         HKEY s = nullptr;
         RegCreateKeyExW(k, u"Old\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr);
         RegCloseKey(s);
       },
       false},
      {"deep subkey, subtree", REG_NOTIFY_CHANGE_NAME, TRUE,
       [](HKEY k) {
         HKEY s = nullptr;
         RegCreateKeyExW(k, u"Old\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr);
         RegCloseKey(s);
       },
       true},
      {"deep value, subtree", REG_NOTIFY_CHANGE_LAST_SET, TRUE,
       [](HKEY k) {
         HKEY s = nullptr;
         // The value is written through a second handle with set rights alone: what counts is
         // where the change happens, not which handle made it.
         RegOpenKeyExW(k, u"Old", 0, KEY_SET_VALUE, &s);
         SetDword(s, u"Deep");
         RegCloseKey(s);
       },
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row gets a fresh key, Watched0 to Watched7, so no row sees the leavings of an earlier
    // one.
    std::u16string path = u"Watched" + qvplat::FromUtf8(std::to_string(n++));
    HKEY key = Create(path.c_str());
    // Old and Kept are made before the watch begins. The deleting rows need something to delete,
    // and making these later would itself signal the event.
    HKEY old = Create((path + u"\\Old").c_str());
    RegCloseKey(old);
    SetDword(key, u"Kept");
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The last argument makes the call return at once and leave the signal to the event. It has to
    // come before the change, since it reports what happens from here on.
    ASSERT_EQ(RegNotifyChangeKeyValue(key, c.subtree, c.filter, event, TRUE), ERROR_SUCCESS);
    c.change(key);
    // The flag picks both the patience and the result. "value set" may take up to 3000 ms but
    // returns on the signal; "value set, names watched" must stay silent for the full 300 ms.
    EXPECT_EQ(WaitForSingleObject(event, c.signalled ? kSoon : kQuiet), c.signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    CloseHandle(event);
    // Closing a watched key is itself a signal, so the key stays open until the wait has been
    // judged.
    RegCloseKey(key);
  }
}

TEST_F(NotifyTest, AnotherProcesssWriteSignalsOnceUntilAskedAgain) {
  HKEY key = Create(u"Printers\\Settings");
  // Auto-reset: the first successful wait takes the signal away. A manual-reset event would stay
  // set and make the quiet wait below return at once.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), ERROR_SUCCESS);
  EXPECT_EQ(RunChild(u"reg-set Printers\\Settings Width"), 0u);
  EXPECT_EQ(WaitForSingleObject(event, kSoon), WAIT_OBJECT_0);
  // One change, one signal: the next wants a new request.
  EXPECT_EQ(RunChild(u"reg-set Printers\\Settings Height"), 0u);
  // The child had finished its second write before this wait began, so the silence means the write
  // was not told, not that it was late.
  EXPECT_EQ(WaitForSingleObject(event, kQuiet), WAIT_TIMEOUT);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), ERROR_SUCCESS);
  EXPECT_EQ(RunChild(u"reg-set Printers\\Settings Depth"), 0u);
  EXPECT_EQ(WaitForSingleObject(event, kSoon), WAIT_OBJECT_0);
  CloseHandle(event);
  RegCloseKey(key);
}

TEST_F(NotifyTest, ClosingTheKeyOrWaitingForTheChangeItself) {
  // The key's closing signals the event.
  HKEY key = Create(u"Closed");
  // The event is manual-reset and is used again further down, where the calls are refused and its
  // state does not matter.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // No subkey is added or removed after this, so the closing alone can set the event.
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME, event, TRUE), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(WaitForSingleObject(event, kSoon), WAIT_OBJECT_0);

  // Without fAsynchronous the call returns when the change came.
  key = Create(u"Waited");
  // The writer opens its own handle to the key. Its delay gives the main thread time to enter the
  // blocking call, which needs a change made after it began in order to return.
  std::thread writer([] {
    Sleep(100);
    HKEY k = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Waited", 0, KEY_SET_VALUE, &k);
    SetDword(k, u"Now");
    RegCloseKey(k);
  });
  EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE), ERROR_SUCCESS);
  // A std::thread must be joined before it is destroyed, or the program is terminated.
  writer.join();
  RegCloseKey(key);

  // Refusals.
  HKEY readOnly = Create(u"Waited", KEY_QUERY_VALUE);
  EXPECT_EQ(RegNotifyChangeKeyValue(readOnly, FALSE, REG_NOTIFY_CHANGE_NAME, event, TRUE), ERROR_ACCESS_DENIED);
  RegCloseKey(readOnly);
  key = Create(u"Waited");
  // Two bad requests on a key with full rights: a filter that asks for nothing, and an
  // asynchronous request with no event to signal.
  EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, 0, event, TRUE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME, nullptr, TRUE), ERROR_INVALID_HANDLE);
  RegCloseKey(key);
  CloseHandle(event);
}

// ---- Printers ---------------------------------------------------------------------

class PrinterNotifyTest : public NotifyTest {
 protected:
  // Prepares what MakePrinter relies on: a printer names its driver, and the driver names files in
  // the driver directory. So the order is files, then driver, then printers.
  void SetUp() override {
    NotifyTest::SetUp();
    DWORD needed = 0;
    char16_t dir[MAX_PATH];
    // The buffer size is passed in bytes, not characters: 260 UTF-16 units are 520 bytes.
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
    for (const char16_t* file : {u"render.dll", u"ui.dll", u"main.dxd"})
      std::ofstream(qvplat::ToHostPath(std::u16string(dir) + u"\\" + file)) << "driver file";
    DRIVER_INFO_3W info{};
    // The structure takes non-const pointers, so the texts live in local strings that outlast the
    // call.
    std::u16string name = u"Test Driver", env = u"Windows x64", render = u"render.dll", ui = u"ui.dll",
                   data = u"main.dxd";
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = env.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES))
        << GetLastError();
  }

  // Gives the handle from AddPrinterW, or null on failure, without checking it here. The driver
  // name must match the one installed in SetUp, and the caller closes the handle.
  HANDLE MakePrinter(const char16_t* name) {
    std::u16string n = name, port = u"LPT1:", driver = u"Test Driver", processor = u"winprint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = n.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }

  // A null printer name opens the print server itself; a watch on this handle covers all its
  // printers.
  HANDLE OpenServer() {
    HANDLE server = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ENUMERATE};
    EXPECT_TRUE(OpenPrinterW(nullptr, &server, &defaults));
    return server;
  }
};

TEST_F(PrinterNotifyTest, ServerSeesPrintersAddedChangedAndDeleted) {
  HANDLE server = OpenServer();
  HANDLE change = FindFirstPrinterChangeNotification(server, PRINTER_CHANGE_ADD_PRINTER | PRINTER_CHANGE_SET_PRINTER |
                                                                 PRINTER_CHANGE_DELETE_PRINTER,
                                                     0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  // A new watch starts unsignalled: nothing that happened before it is told.
  EXPECT_EQ(WaitForSingleObject(change, kQuiet), WAIT_TIMEOUT);

  HANDLE printer = MakePrinter(u"P7410");
  ASSERT_NE(printer, nullptr) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(change, kSoon), WAIT_OBJECT_0);
  DWORD what = 0;
  // Starts as a non-null pointer, so the check for null below proves that the call wrote to it.
  void* info = &what;
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, &info));
  // Only the expected bit is tested, as adding a printer may also be told as a change of it, which
  // this watch asks for too.
  EXPECT_EQ(what & PRINTER_CHANGE_ADD_PRINTER, static_cast<DWORD>(PRINTER_CHANGE_ADD_PRINTER));
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_TIMEOUT);  // re-armed

  // Another process changes the printer's data.
  EXPECT_EQ(RunChild(u"printer-data P7410 TonerLow"), 0u);
  ASSERT_EQ(WaitForSingleObject(change, kSoon), WAIT_OBJECT_0);
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
  EXPECT_EQ(what, static_cast<DWORD>(PRINTER_CHANGE_SET_PRINTER));

  ASSERT_TRUE(DeletePrinter(printer));
  // Deleting the printer does not close its handle, so that is still done here.
  ClosePrinter(printer);
  ASSERT_EQ(WaitForSingleObject(change, kSoon), WAIT_OBJECT_0);
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
  EXPECT_EQ(what & PRINTER_CHANGE_DELETE_PRINTER, static_cast<DWORD>(PRINTER_CHANGE_DELETE_PRINTER));

  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  EXPECT_FALSE(FindNextPrinterChangeNotification(change, &what, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ClosePrinter(server);
}

TEST_F(PrinterNotifyTest, PrinterHandleSeesOnlyItsPrinterAndFiltersApply) {
  HANDLE mine = MakePrinter(u"Mine");
  ASSERT_NE(mine, nullptr);
  // A watch through a printer handle covers that printer, and here only its settings.
  HANDLE change = FindFirstPrinterChangeNotification(mine, PRINTER_CHANGE_SET_PRINTER, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  // Other is made after the watch began, so both its creation and its new data must pass
  // unnoticed.
  HANDLE other = MakePrinter(u"Other");
  EXPECT_EQ(RunChild(u"printer-data Other Ready"), 0u);
  EXPECT_EQ(WaitForSingleObject(change, kQuiet), WAIT_TIMEOUT);
  EXPECT_EQ(RunChild(u"printer-data Mine Ready"), 0u);
  EXPECT_EQ(WaitForSingleObject(change, kSoon), WAIT_OBJECT_0);
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));

  // PRINTER_CHANGE_TIMEOUT is not a change that can be asked for, and the second call passes a
  // value that is no printer handle. The two refusals differ in their error codes.
  EXPECT_EQ(FindFirstPrinterChangeNotification(mine, PRINTER_CHANGE_TIMEOUT, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FindFirstPrinterChangeNotification(reinterpret_cast<HANDLE>(0x5678), PRINTER_CHANGE_PRINTER, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ClosePrinter(other);
  ClosePrinter(mine);
}

TEST_F(PrinterNotifyTest, JobsAddedChangedAndDeletedAreToldForTheirPrinter) {
  HANDLE mine = MakePrinter(u"Mine");
  HANDLE other = MakePrinter(u"Other");
  HANDLE server = OpenServer();
  ASSERT_TRUE(mine && other && server);
  // Two watches with different reach: one printer with all job changes, and the whole server with
  // added jobs alone.
  HANDLE ofMine = FindFirstPrinterChangeNotification(mine, PRINTER_CHANGE_JOB, 0, nullptr);
  HANDLE ofAll = FindFirstPrinterChangeNotification(server, PRINTER_CHANGE_ADD_JOB, 0, nullptr);
  ASSERT_NE(ofMine, INVALID_HANDLE_VALUE);
  ASSERT_NE(ofAll, INVALID_HANDLE_VALUE);

  // A job of another printer reaches only the server's watch.
  const DWORD foreign = qvplat::SubmitJob(other, u"elsewhere");
  ASSERT_NE(foreign, 0u);
  // The server's watch is waited for first. Once it has told of the job, the silence of the other
  // watch means something.
  EXPECT_EQ(WaitForSingleObject(ofAll, kSoon), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ofMine, kQuiet), WAIT_TIMEOUT);
  DWORD what = 0;
  ASSERT_TRUE(FindNextPrinterChangeNotification(ofAll, &what, nullptr, nullptr));
  EXPECT_EQ(what, static_cast<DWORD>(PRINTER_CHANGE_ADD_JOB));

  struct Step {
    const char* what;
    // These lambdas capture the printer handle, so a plain function pointer would not do. The job
    // number goes through the pointer: "added" stores it, "paused" and "deleted" use it, so the
    // steps depend on their order.
    std::function<void(DWORD*)> act;
    DWORD told;
  };
  DWORD job = 0;
  const Step steps[] = {
      {"added", [&](DWORD* id) { *id = qvplat::SubmitJob(mine, u"letter"); }, PRINTER_CHANGE_ADD_JOB},
      {"paused", [&](DWORD* id) { SetJobW(mine, *id, 0, nullptr, JOB_CONTROL_PAUSE); }, PRINTER_CHANGE_SET_JOB},
      {"deleted", [&](DWORD* id) { qvplat::RemoveJob(mine, *id); }, PRINTER_CHANGE_DELETE_JOB},
  };
  for (const Step& step : steps) {
    step.act(&job);
    ASSERT_EQ(WaitForSingleObject(ofMine, kSoon), WAIT_OBJECT_0) << step.what;
    Sleep(kQuiet);  // the rest of the change's writes (a new job's values may come as a change of it)
    ASSERT_TRUE(FindNextPrinterChangeNotification(ofMine, &what, nullptr, nullptr));
    // A step may bring several job bits together, so its own bit must be there, and the next line
    // allows no bit outside the job group.
    EXPECT_EQ(what & step.told, step.told) << step.what;
    EXPECT_EQ(what & ~PRINTER_CHANGE_JOB, 0u) << step.what;
  }
  EXPECT_TRUE(FindClosePrinterChangeNotification(ofMine));
  EXPECT_TRUE(FindClosePrinterChangeNotification(ofAll));
  for (HANDLE h : {mine, other, server}) ClosePrinter(h);
}

}  // namespace
