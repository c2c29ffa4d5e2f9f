/*
 * Sets up a queue that prints to a simulated printer and gives tests the calls to drive and watch
 * it. SetUp prepares the machine and the network, Install builds the queue and opens the
 * status-manager client, and StartPrinter brings up the simulator. Install records the port in
 * port_, which StartPrinter and WaitForPortStatus read later, so it comes before them. Jobs and
 * commands go through the spooler on a printer handle opened and closed within the call, while
 * status variables go through the one manager handle that lives until TearDown.
 */
#include "PrintingMachine.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "qvdrvinst/DriverInstall.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace fs = std::filesystem;

namespace lmtest {

namespace {

// With a null name this only creates the key and ignores the text. The size passed is in bytes and
// counts the terminator: "USB001" is stored as (6 + 1) * 2 = 14 bytes.
void SetKey(const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (name)
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}

void SetDword(const std::u16string& path, const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

}  // namespace

// The condition is checked before the clock, so it is evaluated at least once even with a zero
// timeout, and once more after the last sleep.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void PrintingMachine::SetUp() {
  qvtest::FreshMachine::SetUp();
  std::string why;
  // The skip returns from this SetUp only. A derived fixture must check IsSkipped() before it goes
  // on to Install.
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  // Net-SNMP stays loaded for the life of the process, so that the table it
  // leaks at every start is still named (and so excused) when the leak
  // checker looks at the end.
  static HMODULE netSnmp = LoadLibraryW(u"qvsnmp.dll");
  ASSERT_NE(netSnmp, nullptr);
  // The process id keeps parallel test processes apart and the counter keeps tests within one
  // process apart: the third name made in process 1234 ends in "1234-3".
  static std::atomic<int> counter{0};
  usbDevice_ = "@qv-printersim-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void PrintingMachine::TearDown() {
  // The monitors and their threads go before the printer and the machine.
  qvplat::ShutdownSpoolerMonitors();
  // TearDown also runs after a skipped or half-finished set-up, hence the guards. The handle is
  // closed before the library is freed because close_ points into that library.
  if (manager_) {
    if (handle_ && close_) close_(handle_);
    FreeLibrary(manager_);
  }
  if (printer_) printer_->Stop();
  qvtest::FreshMachine::TearDown();
}

void PrintingMachine::StartPrinter(qvsim::SimulatorOptions options) {
  // rfind with position 0 is a prefix test. A device name chosen by the test wins; otherwise a USB
  // port gets the same name that Install wrote into the port's registry key.
  if (options.usbDevice.empty() && port_.rfind(u"USB", 0) == 0) options.usbDevice = usbDevice_;
  printer_ = std::make_unique<qvsim::PrinterSimulator>(options);
  std::string why;
  ASSERT_TRUE(printer_->Start(&why)) << why;
}

void PrintingMachine::Install(const std::u16string& port, bool bidi, bool driverModules) {
  port_ = port;
  const std::u16string print = u"SYSTEM\\CurrentControlSet\\Control\\Print";
  if (port.rfind(u"USB", 0) == 0)
    SetKey(print + u"\\Monitors\\USB Monitor\\Ports\\" + port, u"Device", qvplat::FromUtf8(usbDevice_));
  if (port.rfind(u"WSD", 0) == 0) {
    // The WSD port and the printer's device, as discovery leaves them.
    const std::u16string id = u"uuid:5a7e4100-0c1d-4f7a-9e10-0000c0a87410";
    SetKey(print + u"\\Monitors\\WSD Port\\Ports\\" + port, u"DeviceID", id);
    const GUID wsdPrinters = {0xC30ECEA0, 0x11EF, 0x4EF9, {0xB0, 0x2E, 0x6A, 0xF8, 0x1E, 0x6E, 0x65, 0xC0}};
    // substr(5) drops the "uuid:" prefix, so the location carries the bare id.
    ASSERT_TRUE(qvplat::AddDeviceInterface(wsdPrinters, u"SWD\\DAFWSDProvider\\" + id,
                                           u"http://127.0.0.1:5357/" + id.substr(5)));
  }
  MONITOR_INFO_2W monitor{const_cast<LPWSTR>(kMonitorName), nullptr, const_cast<LPWSTR>(u"qvlangmon.dll")};
  // Registered before the driver installation below, which refers to the monitor by the same name.
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor))) << GetLastError();
  // The language monitor runs at a tenth of its pace, and the port monitors
  // give a silent printer half a second: the same conversation, only faster.
  SetDword(print + u"\\Monitors\\" + kMonitorName, u"PacePercent", kPacePercent);
  SetDword(print + u"\\Monitors\\Standard TCP/IP Port", u"ConnectTimeout", 500);
  SetDword(print + u"\\Monitors\\Standard TCP/IP Port", u"WriteTimeout", 500);
  SetDword(print + u"\\Monitors\\USB Monitor", u"AnswerTimeout", 500);

  qvdrvinst::InstallOptions options;
  options.dataDir = qvdrvinst::FindShippedData(fs::path());
  options.portName = port;
  options.monitorName = kMonitorName;
  if (driverModules) options.modules = qvdrvinst::BuiltDriverModules();
  qvdrvinst::InstallP7410(options);

  // What the set-up puts beside the driver: the SNMP engine, and the model
  // key that marks the printer's model as one with status support.
  bool ok = false;
  // The spooler's Windows path is turned into a host path because the copy below uses the host's
  // file system. The built .so lands there under its .dll name.
  fs::path engine = qvplat::ToHostPath(qvplat::SpoolDriversDir() + u"\\qvsnmpeng64.dll", &ok);
  ASSERT_TRUE(ok);
  std::error_code ec;
  fs::copy_file(qvplat::ModuleOutputDir() / "qvsnmpeng64.so", engine, fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  // The null name makes this create the key alone, without a value.
  SetKey(u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\Quorvel Printer P7410 PCL6\\Status Variables", nullptr, u"");

  HANDLE h = nullptr;
  // Changing the queue's attributes through SetPrinterW takes more than the default access rights.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, &all));
  DWORD needed = 0;
  // This call is expected to fail; it only reports the size needed. The buffer then holds the
  // structure and the strings it points to, so it has to outlive SetPrinterW.
  GetPrinterW(h, 5, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(h, 5, info.data(), needed, &needed));
  auto* p5 = reinterpret_cast<PRINTER_INFO_5W*>(info.data());
  // The bit is only ever added. With bidi false the queue keeps the attributes the installation
  // gave it.
  if (bidi) p5->Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
  ASSERT_TRUE(SetPrinterW(h, 5, info.data(), 0));
  ClosePrinter(h);

  manager_ = LoadLibraryW(u"QVSRM.DLL");
  ASSERT_NE(manager_, nullptr);
  auto open = reinterpret_cast<PFN_OpenManagerExW>(GetProcAddress(manager_, "OpenManagerExW"));
  get_ = reinterpret_cast<PFN_GetPrinterStatusA>(GetProcAddress(manager_, "GetPrinterStatusA"));
  update_ = reinterpret_cast<PFN_UpdatePrinterStatusA>(GetProcAddress(manager_, "UpdatePrinterStatusA"));
  notify_ = reinterpret_cast<PFN_SetNotificationEventExA>(GetProcAddress(manager_, "SetNotificationEventExA"));
  kill_ = reinterpret_cast<PFN_KillNotificationEvent>(GetProcAddress(manager_, "KillNotificationEvent"));
  close_ = reinterpret_cast<PFN_CloseManager>(GetProcAddress(manager_, "CloseManager"));
  ASSERT_TRUE(open && get_ && notify_ && kill_ && close_);
  ASSERT_EQ(open(kPrinter, u"", QVSRM_CLIENT_STATUS_PROVIDER, &handle_), 0);
}

// Returns the spooler's job id, or 0 if the document could not be started. The EXPECT checks
// record a failure without returning, so the handle is still closed. A return means the job was
// handed to the spooler, not that it was printed; tests wait for that separately.
DWORD PrintingMachine::Print(const std::string& data, const char16_t* document) {
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  DOC_INFO_1W doc{const_cast<LPWSTR>(document), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  EXPECT_NE(id, 0u);
  DWORD written = 0;
  EXPECT_TRUE(WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(EndDocPrinter(h));
  ClosePrinter(h);
  return id;
}

// Lists at most the first 100 jobs. An empty result stands for an empty queue and also for a queue
// that could not be opened or read.
std::vector<DWORD> PrintingMachine::QueuedJobs() {
  HANDLE h = nullptr;
  std::vector<DWORD> ids;
  if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr)) return ids;
  DWORD needed = 0, count = 0;
  EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
  // The extra byte keeps the buffer non-empty when no space is needed.
  std::vector<BYTE> buffer(needed + 1);
  if (EnumJobsW(h, 0, 100, 1, buffer.data(), needed, &needed, &count))
    for (DWORD i = 0; i < count; ++i) ids.push_back(reinterpret_cast<JOB_INFO_1W*>(buffer.data())[i].JobId);
  ClosePrinter(h);
  return ids;
}

// Returns 0 for a job that has no status bits and also for one that can no longer be read, so a
// zero alone does not show that the job is still queued.
DWORD PrintingMachine::JobStatus(DWORD jobId, std::u16string* text) {
  if (text) text->clear();
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr)) return 0;
  DWORD needed = 0, status = 0;
  GetJobW(h, jobId, 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed + 1);
  if (needed && GetJobW(h, jobId, 1, buffer.data(), needed, &needed)) {
    const auto* job = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
    status = job->Status;
    // Copied here because pStatus points into the local buffer.
    if (text && job->pStatus) *text = job->pStatus;
  }
  ClosePrinter(h);
  return status;
}

// The command travels as the name of a printer-data value and the answer comes back as that
// value's data. If the printer cannot be opened, the result is that error and `needed` is left
// untouched.
DWORD PrintingMachine::Command(const std::u16string& valueName, void* out, DWORD size, DWORD* needed) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr)) return GetLastError();
  // GetPrinterDataW takes a non-const name, so it is given a copy.
  std::u16string name = valueName;
  DWORD type = 0;
  DWORD rc = GetPrinterDataW(h, name.data(), &type, static_cast<LPBYTE>(out), size, needed);
  ClosePrinter(h);
  return rc;
}

int32_t PrintingMachine::CommandCode(const std::u16string& valueName) {
  // A call that writes nothing leaves this start value in place, so it cannot be mistaken for the
  // success code 0. The call's own result is ignored; the code is in the four bytes.
  int32_t code = 0x7FFFFFFF;
  DWORD needed = 0;
  Command(valueName, &code, 4, &needed);
  return code;
}

// Asks for the size first, then for the bytes. A variable of size 0 counts as absent and gives
// false.
bool PrintingMachine::Variable(const char* name, std::vector<BYTE>* value) {
  DWORD size = 0;
  get_(handle_, name, nullptr, 0, &size);
  value->assign(size, 0);
  return size && get_(handle_, name, value->data(), size, &size) == 0;
}

bool PrintingMachine::SetVariable(const char* name, const std::string& bytes) {
  // Sends exactly the string's bytes, with no terminator added.
  return update_(handle_, name, bytes.data(), static_cast<DWORD>(bytes.size())) == 0;
}

std::vector<uint32_t> PrintingMachine::Words(const char* name) {
  std::vector<BYTE> value;
  std::vector<uint32_t> words;
  if (!Variable(name, &value)) return words;
  // Whole words only: 12 bytes give 3 words, and 14 would also give 3. memcpy avoids reading the
  // byte buffer through a differently typed pointer.
  words.resize(value.size() / 4);
  std::memcpy(words.data(), value.data(), words.size() * 4);
  return words;
}

bool PrintingMachine::WaitForVariable(const char* name, const std::function<bool(const std::vector<BYTE>&)>& done,
                                      std::chrono::milliseconds timeout) {
  // Auto-reset, so each wake-up consumes its signal and the next wait blocks until a new one.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  QVSRM_HANDLE cookie = 0;
  // Registered before the first read: a change that comes between a read and the wait leaves the
  // event signalled, and the wait returns at once.
  notify_(handle_, 1, name, &event, &cookie);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ok = false;
  for (;;) {
    std::vector<BYTE> value;
    if (Variable(name, &value) && done(value)) {
      ok = true;
      break;
    }
    // The value was read before this check, so a zero timeout still looks once, and a wait that
    // runs out is followed by a last read. An early wake-up just reads again with the time that
    // remains.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    WaitForSingleObject(event, static_cast<DWORD>(left.count()));
  }
  // The registration ends before the event is closed, so the manager is not left with a closed
  // handle to signal.
  kill_(handle_, cookie);
  CloseHandle(event);
  return ok;
}

bool PrintingMachine::WaitForPortStatus(DWORD wanted, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD status = 0, severity = 0;
    // A status that cannot be read counts as 0, so waiting for 0 also succeeds then.
    if (!qvplat::GetPortStatus(port_.c_str(), &status, &severity)) status = 0;
    if (status == wanted) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace lmtest
