// ---- 6: the resident checker and the updater
//
// The installation package lays out the updater beside the suite (its two
// programs, its machine values and the driver's row of its printer table)
// and starts "qvupd /R", which hands over to the resident checker. On the
// day of the installation the checker considers the day and asks nothing
// (the installation's own time is its base). The next day (the machine's
// clock moved on) the maker has published newer firmware and a newer
// driver on the test's HTTP and FTP servers (on the PC's loopback, in the
// life's own network); a second start of the checker makes it check at
// once: it finds the firmware and offers the update; Yes starts the
// updater, whose wizard the user goes through (its settings, where the
// user chooses the printer driver beside the firmware, the welcome page,
// the confirmation, the progress and the result). The updater installs the
// newer driver (the build's own, newer than the CD's) and sends the
// firmware (the printer reports the new versions); the queue keeps its
// port and settings.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "PrinterSim.h"
#include "StepTools.h"
#include "ui_driver.h"
#include "StepUpdate.h"
#include "XScreen.h"
#include "local_server.h"
#include "p7410_version.h"
#include "qvpkg/Package.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/Printers.h"
#include "qvconnect/PortAddress.h"
#include "qvupd/Versions.h"
#include "win/commctrl.h"
#include "win/listview.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/user.h"
#include "win/winspool.h"

namespace qvlife {

namespace update_step {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char16_t kUpdaterFolder[] = u"C:\\Program Files\\Quorvel\\Updater\\";
constexpr char16_t kUpdaterKey[] = u"Software\\Quorvel\\Updater";
constexpr char16_t kLogPath[] = u"C:\\Program Files\\Quorvel\\Updater\\Update.log";
constexpr char16_t kModel[] = u"Quorvel P7410";
constexpr char16_t kCheckerClass[] = u"QVUPDRWndClass";
constexpr char16_t kStopEvent[] = u"Global\\QVSTATPROV_STOP";
constexpr char kOfferCaption[] = "Quorvel Printer - Update Confirmation";
constexpr char kWizardCaption[] = "Quorvel Printer Software Updater";
constexpr char kSettingCaption[] = "Update Setting";
constexpr char kConfirmCaption[] = "Update Confirmation";
constexpr int kNextButton = 1000;  // the wizard frame's Next (IDC_NEXT)
constexpr int kProductTabs = 2228, kProductList = 2227;  // the settings' products (IDC_PRODUCT_TABS, _LIST)
// The maker's newest driver: the build's own, newer than the CD's.
constexpr char kNewestDriver[] = P7410_VERSION_TEXT;
constexpr char kNewFirmware[] = "201405010000";
constexpr char kNewEngine[] = "1.0.6";
constexpr uint64_t kFileTimeDay = 864000000000ull;
constexpr const char* kPrinterAddress = "10.78.0.2";

bool SetText(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return false;
  const LONG set = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

bool SetBytes(HKEY root, const std::u16string& path, const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return false;
  const LONG set = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

bool SetDword(HKEY root, const std::u16string& path, const char16_t* name, DWORD value) {
  return SetBytes(root, path, name, REG_DWORD, &value, sizeof value);
}

bool ReadValue(HKEY root, const std::u16string& path, const char16_t* name, void* data, DWORD size) {
  DWORD got = size;
  return RegGetValueW(root, path.c_str(), name, RRF_RT_ANY, nullptr, data, &got) == ERROR_SUCCESS && got == size;
}

uint64_t UtcNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

std::u16string Utf16(const std::string& text) { return qvplat::FromUtf8(text); }

// One of the updater's built-in server locations as the package writes it
// (0 the index file, 1 its HTTP folder, 2-5 the FTP server, folder, user and
// password), scrambled by its kind.
bool SetLocation(int kind, const std::string& text) {
  static const char16_t* const kNames[6] = {u"XDATA5", u"XDATA0", u"XDATA1", u"XDATA2", u"XDATA3", u"XDATA4"};
  const std::string bytes = qvpkg::ScrambleValue(text + '\0', kind);
  return SetBytes(HKEY_LOCAL_MACHINE, kUpdaterKey, kNames[kind], REG_BINARY, bytes.data(),
                  static_cast<DWORD>(bytes.size()));
}

// A program started on the PC by its Windows command line; its process.
bool Start(const std::u16string& line, PROCESS_INFORMATION* process) {
  std::u16string command = line;
  STARTUPINFOW start{};
  start.cb = sizeof start;
  return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, process);
}

int RunToEnd(const std::u16string& line) {
  PROCESS_INFORMATION p{};
  if (!Start(line, &p)) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(p.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(p.hProcess, &code);
  CloseHandle(p.hThread);
  CloseHandle(p.hProcess);
  return static_cast<int>(code);
}

// The shown list view of a page inside the updater's frame.
HWND ShownList(HWND frame) {
  for (int i = 0; HWND list = qvtest::ui::FindByClass(frame, u"SysListView32", i); ++i)
    if (IsWindowVisible(list)) return list;
  return nullptr;
}

// The shown window of another process with that exact title.
HWND Titled(const std::string& title) {
  for (const auto& [w, t] : OthersWindows())
    if (t == title) return w;
  return nullptr;
}

// The update log's text (UTF-16LE after its mark); empty without one.
std::string LogText() {
  bool ok = false;
  const std::string host = qvplat::ToHostPath(kLogPath, &ok);
  std::ifstream in(host, std::ios::binary);
  if (!ok || !in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return qvplat::ToUtf8(text);
}

// What the user may set on a queue and the update must keep: its port,
// attributes, its default settings and what the P7410's driver keeps of the
// queue (its printer data below "PrinterDriverData").
struct QueueSettings {
  std::string port, driver;
  DWORD attributes = 0;
  std::string devmode;
  std::map<std::u16string, std::string> driverSettings;
  bool operator==(const QueueSettings& o) const {
    return port == o.port && driver == o.driver && attributes == o.attributes && devmode == o.devmode &&
           driverSettings == o.driverSettings;
  }
};

// A queue's printer data at and below `key`, as a program reads it through
// the spooler: each value's type and bytes by its key and name.
void PrinterData(HANDLE printer, const std::u16string& key, std::map<std::u16string, std::string>* values) {
  DWORD needed = 0, count = 0;
  EnumPrinterDataExW(printer, key.c_str(), nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (needed && EnumPrinterDataExW(printer, key.c_str(), buffer.data(), needed, &needed, &count) == ERROR_SUCCESS) {
    const auto* v = reinterpret_cast<const PRINTER_ENUM_VALUESW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      (*values)[key + u" : " + (v[i].pValueName ? v[i].pValueName : u"")] =
          std::to_string(v[i].dwType) + ":" + std::string(reinterpret_cast<const char*>(v[i].pData), v[i].cbData);
  }
  // Its subkeys: a list of names, each ended by a NUL, the list by another.
  needed = 0;
  EnumPrinterKeyW(printer, key.c_str(), nullptr, 0, &needed);
  std::vector<char16_t> names(needed / sizeof(char16_t) + 2, 0);
  if (!needed || EnumPrinterKeyW(printer, key.c_str(), names.data(), needed, &needed) != ERROR_SUCCESS) return;
  for (const char16_t* name = names.data(); *name; name += std::char_traits<char16_t>::length(name) + 1)
    PrinterData(printer, key + u"\\" + name, values);
}

bool ReadQueue(const std::string& name, QueueSettings* s) {
  std::u16string n = Utf16(name);
  HANDLE h = nullptr;
  if (!OpenPrinterW(n.data(), &h, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  const bool ok = needed && GetPrinterW(h, 2, info.data(), needed, &needed);
  if (ok) {
    s->driverSettings.clear();
    PrinterData(h, u"PrinterDriverData", &s->driverSettings);
  }
  ClosePrinter(h);
  if (!ok) return false;
  const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  s->port = qvplat::ToUtf8(p->pPortName ? p->pPortName : u"");
  s->driver = qvplat::ToUtf8(p->pDriverName ? p->pDriverName : u"");
  s->attributes = p->Attributes;
  s->devmode.clear();
  if (p->pDevMode) {
    // The settings the user chose, not the driver's version stamp.
    DEVMODEW d = *p->pDevMode;
    d.dmDriverVersion = 0;
    s->devmode.assign(reinterpret_cast<const char*>(&d), sizeof d);
    s->devmode.append(reinterpret_cast<const char*>(p->pDevMode) + p->pDevMode->dmSize, p->pDevMode->dmDriverExtra);
  }
  return true;
}

std::string VersionText(const qvupd::Version4& v) {
  return std::to_string(v.part[0]) + "." + std::to_string(v.part[1]) + "." + std::to_string(v.part[2]) + "." +
         std::to_string(v.part[3]);
}

// The test's update server: Python's http.server and pyftpdlib on the PC's
// loopback (the life's own network), serving one folder.
struct UpdateServers {
  fs::path root;
  fs::path httpLog;
  std::unique_ptr<qvtest::LocalServer> http, ftp;
  std::string base;  // "http://127.0.0.1:<port>/"
  bool Start(std::string* why) {
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root / "d", ec);
    fs::create_directories(root / "p", ec);
    fs::remove(httpLog, ec);
    http = std::make_unique<qvtest::LocalServer>(
        "python3", "http_server.py", std::vector<std::string>{"--root", root.string(), "--log", httpLog.string()});
    if (!http->port()) {
      *why = "the test's HTTP server did not start";
      return false;
    }
    base = "http://127.0.0.1:" + std::to_string(http->port()) + "/";
    ftp = std::make_unique<qvtest::LocalServer>(qvtest::SystemPython(), "ftp_server.py",
                                                std::vector<std::string>{"--root", root.string(), "--port", "21"});
    if (ftp->port() != 21) {
      *why = "the test's FTP server did not start on port 21 (pyftpdlib for the system's Python?)";
      return false;
    }
    return true;
  }
  int Requests() const {
    std::ifstream in(httpLog);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
};

// The printer's versions as it reports them to a PJL query.
bool DeviceVersions(std::string* firmware, std::string* engine) {
  const std::string answer = AskPrinterPjl(kPrinterAddress, "@PJL INFO IWADEVICE");
  *firmware = PjlValue(answer, "FWVER");
  *engine = PjlValue(answer, "MCUVER");
  return !firmware->empty() && !engine->empty();
}

class UpdateStep {
 public:
  explicit UpdateStep(Life& life) : life_(life) {}
  ~UpdateStep() { End(); }

  StepResult Run();

 private:
  // A picture of the screen once it has stopped changing (a window just
  // shown or changed paints in its own time).
  void Picture(const std::string& name) {
    if (!shown_) return;
    const std::string file = "6-" + name + ".png";
    const fs::path path = life_.paths().shots() / file;
    auto read = [&] {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string previous;
    const auto limit = Clock::now() + std::chrono::seconds(15);
    do {
      if (!screen_.Write(path.string(), std::chrono::seconds(10))) return;
      std::string now = read();
      if (now == previous) break;
      previous = std::move(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < limit);
    life_.Say("   picture " + file);
  }
  bool PlayPackage(std::string* why);
  bool Publish(std::string* why);
  void End();

  Life& life_;
  XScreen screen_;
  bool shown_ = false;
  std::string display_;
  bool hadDisplay_ = false;
  UpdateServers servers_;
  qvpkg::Signer signer_;
  std::string offeredDriver_;
};

// The installation package's part for the updater: the updater laid out
// (LayOutUpdater), its check switches with the installation's time and its
// built-in server locations.
bool UpdateStep::PlayPackage(std::string* why) {
  if (!LayOutUpdater(why)) return false;
  char stamp[32];
  const uint64_t now = UtcNow();
  std::snprintf(stamp, sizeof stamp, "%08x%08x", static_cast<unsigned>(now >> 32), static_cast<unsigned>(now));
  const bool ok = SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"UPDATE", 1) &&
                  SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"DAY", 0) &&
                  SetText(HKEY_LOCAL_MACHINE, kUpdaterKey, u"UPDATETIME", Utf16(stamp)) &&
                  // The life's pace: the programs' fixed waits at a hundredth.
                  SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"PacePercent", 1) &&
                  SetLocation(0, "FWUpdater.xml") && SetLocation(1, servers_.base + "d");
  if (!ok) *why = "the updater's machine values cannot be written";
  return ok;
}

// The maker's newer packages and the description that offers them: the
// index and the model's document on HTTP, the firmware package on HTTP, the
// driver package on FTP.
bool UpdateStep::Publish(std::string* why) {
  try {
    signer_ = qvpkg::MakeSigner(life_.paths().life / "update" / "keys", "publisher");
    // The publisher the PC trusts (its certificate store).
    qvplat::SetMachineSetting("trustedpublishers", signer_.certificate.string());
    const std::string driver = qvpkg::DriverPackage({}, signer_);
    qvpkg::FirmwarePackageOptions f;
    f.firmware = qvsim::FirmwareJob(std::string(60000, 'F'), kNewFirmware, kNewEngine);
    const std::string firmware = qvpkg::FirmwarePackage(f, signer_, life_.paths().build / "qvfwsend");
    qvpkg::WriteFile(servers_.root / "p" / "P7410_DRV.exe", driver);
    qvpkg::WriteFile(servers_.root / "p" / "P7410_FW.exe", firmware);
    offeredDriver_ = kNewestDriver;
    qvpkg::DescribedModule d;
    d.kind = "drv";
    d.file = "P7410_DRV.exe";
    // Both servers hold it; the updater fetches a package from the kind of
    // server its description came from (HTTP here).
    d.http = servers_.base + "p";
    d.ftpServer = "127.0.0.1";
    d.ftpDir = "p";
    d.ftpUser = "qv";
    d.ftpPassword = "secret";
    d.size = driver.size();
    d.sha256 = qvpkg::Sha256Hex(driver);
    d.driverName = qvplat::ToUtf8(kDriver);
    d.ver64 = offeredDriver_;
    qvpkg::DescribedModule w;
    w.kind = "fw";
    w.file = "P7410_FW.exe";
    w.http = servers_.base + "p";
    w.size = firmware.size();
    w.sha256 = qvpkg::Sha256Hex(firmware);
    w.essver = kNewFirmware;
    w.mcuver = kNewEngine;
    qvpkg::DescribedModel m;
    m.key = "Quorvel_P7410";
    m.file = "P7410.xml";
    m.http = servers_.base + "d/";
    const std::string index = qvpkg::IndexDocument({m});
    const std::string document = qvpkg::ModelDocument(qvplat::ToUtf8(kModel), {d, w});
    std::string error;
    if (!qvpkg::ValidateDescription(index, qvpkg::IndexSchema(), &error) ||
        !qvpkg::ValidateDescription(document, qvpkg::ModelSchema(), &error)) {
      *why = "the update description is not the schemas': " + error;
      return false;
    }
    qvpkg::WriteFile(servers_.root / "d" / "FWUpdater.xml", qvpkg::ScrambleDescription(index));
    qvpkg::WriteFile(servers_.root / "d" / "P7410.xml", qvpkg::ScrambleDescription(document));
  } catch (const std::exception& e) {
    *why = std::string("the update server's contents cannot be made: ") + e.what();
    return false;
  }
  return true;
}

void UpdateStep::End() {
  // The status provider's stop event ends the checker (and the way the
  // suite ends it); whatever else of the updater runs ends with the step.
  if (HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopEvent)) {
    SetEvent(stop);
    WaitUntil([] { return !FindWindowW(kCheckerClass, nullptr); }, std::chrono::seconds(20));
    ResetEvent(stop);
    CloseHandle(stop);
  }
  EndOthersShowing();
  servers_.http.reset();
  servers_.ftp.reset();
  if (!display_.empty()) {
    if (hadDisplay_) setenv("DISPLAY", display_.c_str(), 1);
    else unsetenv("DISPLAY");
    display_.clear();
  }
}

StepResult UpdateStep::Run() {
  std::string why;
  if (!life_.NetworkPrinters(&why)) return Skipped("the network printer cannot be switched on here: " + why);
  // The queue of the network printer step 3 made, as the user left it.
  std::string queue;
  for (const auto& [name, port] : SuiteQueues())
    if (port.rfind("USB", 0) != 0 && queue.empty()) queue = name;
  if (queue.empty()) return Failed("no queue of the P7410 on the network printer (step 3 makes it)");
  QueueSettings before;
  if (!ReadQueue(queue, &before)) return Failed("the queue " + queue + " cannot be read");
  // The checker and the updater reach a standard TCP/IP port's printer at
  // the address its monitor gives them (XcvData "IPAddress").
  std::u16string address;
  if (!qvconnect::StandardPortAddress(Utf16(before.port), &address) || address.empty())
    return Skipped("the port " + before.port + " of " + queue +
                   " gives the checker and the updater no printer address: the standard TCP/IP port monitor's XcvData "
                   "\"IPAddress\" (platform/modules/tcpmon) answers the empty \"IPAddress\" value of a port the "
                   "driver install made with its address in \"HostName\", where its own printing takes \"HostName\"; "
                   "neither program can ask the printer its firmware");
  qvupd::Version4 installed;
  if (!qvupd::GetInstalledDriverVersion(kDriver, qvupd::kEnvironmentX64, &installed) || installed.IsZero())
    return Failed("the P7410 driver step 3 installed has no version");
  std::string firmware, engine;
  if (!DeviceVersions(&firmware, &engine)) return Failed("the network printer does not answer the firmware query");
  life_.Say("   before: driver " + VersionText(installed) + ", printer firmware " + firmware + " engine " + engine +
            ", queue " + queue + " on " + before.port);
  if (firmware >= kNewFirmware) return Failed("the printer's firmware " + firmware + " is not older than the maker's");
  // The updater refuses to update while a P7410 queue still prints, so the
  // owner lets the last document leave the queue first.
  if (!WaitUntil([] { return JobsLeft().empty(); }, std::chrono::seconds(90)))
    return Failed("the queues still hold jobs after 90 s, so the updater would refuse: " + JobsLeft());

  // The programs show on the life's display.
  shown_ = screen_.Start(&why);
  if (!shown_) life_.Say("   no pictures of the programs' windows: " + why);
  if (const char* had = std::getenv("DISPLAY")) hadDisplay_ = true, display_ = had;
  else display_ = ":none";
  if (shown_) setenv("DISPLAY", screen_.name().c_str(), 1);
  if (!std::getenv("QV_SOURCE_DIR")) setenv("QV_SOURCE_DIR", QVLIFE_SOURCE_DIR, 1);

  servers_.root = life_.paths().life / "update" / "served";
  servers_.httpLog = life_.paths().life / "update" / "http.log";
  if (!servers_.Start(&why)) return Failed(why);
  if (!PlayPackage(&why)) return Failed(why);

  // The installation's last act: "qvupd /R" hands over to the checker.
  const int handed = RunToEnd(std::u16string(u"\"") + kUpdaterFolder + u"qvupd.exe\" /R");
  if (handed != 0) return Failed("\"qvupd.exe /R\" ended with " + std::to_string(handed));
  if (!WaitUntil([] { return FindWindowW(kCheckerClass, nullptr) != nullptr; }, std::chrono::seconds(60)))
    return Failed("\"qvupd.exe /R\" left no resident checker running");
  // The day of the installation: the checker's first timer considers the
  // day (its CheckTime) and asks the server nothing.
  const uint64_t now = UtcNow();
  const uint64_t today = now - now % kFileTimeDay;
  uint64_t checked = 0;
  if (!WaitUntil([&] { return ReadValue(HKEY_CURRENT_USER, kUpdaterKey, u"CheckTime", &checked, sizeof checked) &&
                              checked == today; },
                 std::chrono::seconds(90)))
    return Failed("the checker did not consider the day of the installation (CheckTime " + std::to_string(checked) +
                  ", today " + std::to_string(today) + (FindWindowW(kCheckerClass, nullptr) ? ", running)" : ", ended)"));
  if (servers_.Requests() != 0) return Failed("the checker asked the server on the day of the installation");
  life_.Say("   the installation's day: the checker considered it and asked the server nothing");

  // The next day: the maker's newer packages on the servers, the PC's clock
  // a day on (a life started again: past the interval the user chose).
  if (!Publish(&why)) return Failed(why);
  DWORD interval = 0;
  ReadValue(HKEY_CURRENT_USER, kUpdaterKey, u"DAY", &interval, sizeof interval);
  const long long shift = std::atoll(qvplat::MachineSetting("clockshift", "0").c_str()) + 86400LL * (interval + 1);
  qvplat::SetMachineSetting("clockshift", std::to_string(shift));
  life_.Say("   the next day: the clock " + std::to_string(interval + 1) + " day(s) on; the server offers firmware " +
            kNewFirmware + " engine " + kNewEngine + " and driver " + offeredDriver_);
  // The running checker sees another process's change of the machine's
  // settings within half a second (the platform's bound); asked to check
  // before that, it would still be the installation's day for it.
  Sleep(1000);
  // A second start of the checker makes the running one check at once.
  if (RunToEnd(std::u16string(u"\"") + kUpdaterFolder + u"qvupdr.exe\" /I") != 0)
    return Failed("\"qvupdr.exe /I\" did not end well");
  HWND offer = nullptr;
  if (!WaitUntil([&] { return (offer = Titled(kOfferCaption)) != nullptr; }, std::chrono::seconds(120)))
    return Failed("the checker offered no update the next day (" + std::to_string(servers_.Requests()) +
                  " requests to the server)\n" + LogText());
  life_.Say("   the checker asked the server " + std::to_string(servers_.Requests()) + " time(s) and offers the update");
  Picture("offer");
  // The updater's settings show by themselves at its first start for the
  // user (no check values and no choices of the model stored for the
  // user); after that the user opens them from the welcome page.
  DWORD stored = 0;
  const bool firstStart =
      !ReadValue(HKEY_CURRENT_USER, kUpdaterKey, u"UPDATE", &stored, sizeof stored) ||
      !ReadValue(HKEY_CURRENT_USER, kUpdaterKey, u"DAY", &stored, sizeof stored) ||
      !ReadValue(HKEY_CURRENT_USER, std::u16string(kUpdaterKey) + u"\\PrinterModel\\" + kModel, u"FW", &stored,
                 sizeof stored);
  PostMessageW(offer, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);

  // The updater's wizard: its settings, the welcome page, the
  // confirmation, the progress and the result.
  HWND frame = nullptr;
  if (!WaitUntil([&] { return (frame = Titled(kWizardCaption)) != nullptr; }, std::chrono::seconds(60)))
    return Failed("Yes on the offer started no updater");
  if (!firstStart) {
    constexpr int kSettingButton = 1007;  // the welcome page's Setting...
    HWND setting = nullptr;
    if (!WaitUntil([&] { return (setting = Control(frame, kSettingButton)) != nullptr && IsWindowEnabled(setting); },
                   std::chrono::seconds(60)))
      return Failed("the updater's welcome page shows no Setting...");
    Picture("welcome-first");
    PostClick(setting);
  }
  if (HWND settings = WaitForWindow([](HWND, const std::string& t) { return t == kSettingCaption; },
                                    std::chrono::seconds(60))) {
    Picture("settings");
    // The user chooses the printer driver beside the firmware the settings
    // show: its tab (the keyboard's Left from the Firmware tab), the
    // model's row ticked (Home, Space).
    HWND tabs = GetDlgItem(settings, kProductTabs), list = GetDlgItem(settings, kProductList);
    auto key = [](HWND w, UINT vk) {
      SendMessageTimeoutW(w, WM_KEYDOWN, vk, 1, SMTO_NORMAL, 20000, nullptr);
      SendMessageTimeoutW(w, WM_KEYUP, vk, 0xC0000001, SMTO_NORMAL, 20000, nullptr);
    };
    auto ticked = [&] {
      DWORD_PTR state = 0;
      SendMessageTimeoutW(list, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK, SMTO_NORMAL, 20000, &state);
      return (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
    };
    DWORD_PTR rows = 0;
    key(tabs, VK_LEFT);
    SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 20000, &rows);
    if (rows != 1) return Failed("the settings' Printer Driver tab lists " + std::to_string(rows) + " models, not the P7410");
    if (!ticked()) {
      key(list, VK_HOME);
      key(list, VK_SPACE);
    }
    if (!ticked()) return Failed("the P7410's row on the settings' Printer Driver tab does not take the tick");
    Picture("settings-driver");
    PostMessageW(settings, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    WaitUntil([] { return Titled(kSettingCaption) == nullptr; }, std::chrono::seconds(20));
    life_.Say("   the settings: the printer driver chosen beside the firmware");
  } else {
    return Failed(std::string("the updater's settings did not show") + (firstStart ? " at its first start" : ""));
  }
  Picture("welcome");
  PostMessageW(frame, WM_COMMAND, MAKEWPARAM(kNextButton, BN_CLICKED), 0);
  HWND confirm = nullptr;
  HWND list = nullptr;
  WaitUntil([&] { return (confirm = Titled(kConfirmCaption)) != nullptr || (list = ShownList(frame)) != nullptr; },
            std::chrono::seconds(30));
  if (!confirm && list) {
    // More than one queue of the model: the updater asks which printer's
    // firmware; the user picks the queue the step follows and goes on.
    Picture("printers");
    DWORD_PTR count = 0;
    SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 20000, &count);
    auto selected = [&] {
      DWORD_PTR row = static_cast<DWORD_PTR>(-1);
      SendMessageTimeoutW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED, SMTO_NORMAL, 20000, &row);
      return static_cast<int>(row);
    };
    // The first row by the keyboard, then down to the step's queue (its
    // text read as the list's owner reads a row is not at hand across
    // processes: the queues are listed as the spooler lists them).
    std::vector<std::string> names;
    for (const auto& [name, port] : SuiteQueues()) names.push_back(name);
    const auto at = std::find(names.begin(), names.end(), queue);
    const int wanted = at == names.end() ? 0 : static_cast<int>(at - names.begin());
    SendMessageTimeoutW(list, WM_KEYDOWN, VK_HOME, 1, SMTO_NORMAL, 20000, nullptr);
    for (int i = 0; i < wanted; ++i) SendMessageTimeoutW(list, WM_KEYDOWN, VK_DOWN, 1, SMTO_NORMAL, 20000, nullptr);
    if (!WaitUntil([&] { return selected() == wanted; }, std::chrono::seconds(20)))
      return Failed("the updater's printer list (" + std::to_string(count) + " rows) does not take the choice of row " +
                    std::to_string(wanted));
    Picture("printer-picked");
    PostMessageW(frame, WM_COMMAND, MAKEWPARAM(kNextButton, BN_CLICKED), 0);
    confirm = WaitForWindow([](HWND, const std::string& t) { return t == kConfirmCaption; }, std::chrono::seconds(30));
  }
  if (!confirm) {
    Picture("no-confirmation");
    std::string shown;
    for (const auto& [w, title] : OthersWindows()) shown += " \"" + title + "\"";
    return Failed("Next on the welcome page asked no confirmation; the windows shown:" + shown);
  }
  Picture("confirm");
  PostMessageW(confirm, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
  if (WaitUntil([] { return Titled(kConfirmCaption) == nullptr; }, std::chrono::seconds(20))) Picture("progress");
  if (!WaitUntil([] { return LogText().find(" End Update") != std::string::npos; }, std::chrono::seconds(300)))
    return Failed("the update did not end (no \"End Update\" in the log)\n" + LogText());
  // The result page once the run has told the frame (its Next says Finish).
  WaitUntil([&] { return TextOf(GetDlgItem(frame, kNextButton)).find(u"Finish") != std::u16string::npos; },
            std::chrono::seconds(60));
  Picture("result");
  const std::string log = LogText();
  PostMessageW(frame, WM_COMMAND, MAKEWPARAM(kNextButton, BN_CLICKED), 0);
  WaitUntil([] { return Titled(kWizardCaption) == nullptr; }, std::chrono::seconds(30));

  // What the user finds afterwards.
  std::string entry = log.substr(0, log.find(" End Update"));
  for (size_t at = 0; at < entry.size();) {
    const size_t end = entry.find('\n', at);
    std::string line = entry.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    life_.Say("   log: " + line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  qvupd::Version4 after;
  qvupd::GetInstalledDriverVersion(kDriver, qvupd::kEnvironmentX64, &after);
  std::string newFirmware, newEngine;
  DeviceVersions(&newFirmware, &newEngine);
  QueueSettings kept;
  const bool read = ReadQueue(queue, &kept);
  life_.Say("   after: driver " + VersionText(after) + ", printer firmware " + newFirmware + " engine " + newEngine);
  if (newFirmware != kNewFirmware || newEngine != kNewEngine)
    return Failed("the printer reports firmware " + newFirmware + " engine " + newEngine + ", not the new ones");
  if (VersionText(after) != kNewestDriver)
    return Failed("the installed driver is " + VersionText(after) + ", not the maker's newer " + kNewestDriver +
                  " (it was " + VersionText(installed) + ")\n" + log);
  // A life started again after the update has the newer driver already:
  // the updater leaves it as it is.
  const bool driverWasCurrent = VersionText(installed) == kNewestDriver;
  if (!driverWasCurrent && log.find("Printer Driver:") == std::string::npos)
    return Failed("the update log names no driver update:\n" + log);
  if (!read) return Failed("the queue " + queue + " cannot be read after the update");
  if (!(kept == before)) {
    std::string what = kept.port != before.port ? "its port (" + kept.port + ")"
                       : kept.driver != before.driver ? "its driver (" + kept.driver + ")"
                       : kept.attributes != before.attributes ? "its attributes"
                       : kept.devmode != before.devmode ? "its default settings"
                                                        : "what the P7410's driver keeps of it";
    return Failed("the queue " + queue + " did not keep " + what + " across the update");
  }
  return Done("the checker found the newer firmware the next day; the updater sent firmware " + std::string(kNewFirmware) +
              " engine " + kNewEngine + " (the printer reports them) and " +
              (driverWasCurrent ? std::string("found the driver ") + kNewestDriver + " current"
                                : "installed the driver " + VersionText(installed) + " -> " + kNewestDriver) +
              "; " + queue + " kept its port and settings (and the " + std::to_string(before.driverSettings.size()) +
              " values the driver keeps of it)");
}

}  // namespace update_step

bool LayOutUpdater(std::string* why) {
  using namespace update_step;
  const std::u16string folder = kUpdaterFolder;
  if (!qvplat::InstallProgram((folder + u"qvupd.exe").c_str(), "qvupd") ||
      !qvplat::InstallProgram((folder + u"qvupdr.exe").c_str(), "qvupdr")) {
    *why = "the updater's programs cannot be laid out in " + qvplat::ToUtf8(folder);
    return false;
  }
  const std::u16string row = std::u16string(kUpdaterKey) + u"\\Printers\\" + kDriver;
  const bool ok = SetText(HKEY_LOCAL_MACHINE, kUpdaterKey, u"DRVFILE", u"setup.exe") &&
                  SetText(HKEY_LOCAL_MACHINE, kUpdaterKey, u"FWFILE", u"FWTOOL.EXE") &&
                  SetText(HKEY_LOCAL_MACHINE, kUpdaterKey, u"UpdaterLogPath", kLogPath) &&
                  SetText(HKEY_LOCAL_MACHINE, row, u"PrinterModel", kModel) &&
                  SetText(HKEY_LOCAL_MACHINE, row, u"ModelNumber", u"P7410") &&
                  // The driver's library whose string names the language it
                  // was installed in (its string library's 24000, "1033").
                  SetText(HKEY_LOCAL_MACHINE, row, u"DrvLangFile", u"kzp7410s.dll") &&
                  SetDword(HKEY_LOCAL_MACHINE, row, u"DrvLangStrID", 24000);
  if (!ok) *why = "the updater's machine values cannot be written";
  return ok;
}

// The package's uninstallation of the updater: the folder it laid out (with
// the log the updater kept in it), its machine values and the user's
// settings the updater wrote, each parent key or folder only when nothing
// else is left in it.
void TakeAwayUpdater(Life& life) {
  using update_step::kUpdaterKey;
  const bool laidOut = RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUpdaterKey) == ERROR_SUCCESS;
  RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Quorvel");
  RegDeleteKeyW(HKEY_CURRENT_USER, u"Software");
  std::error_code error;
  std::filesystem::remove_all(qvplat::ToHostPath(u"C:\\Program Files\\Quorvel\\Updater"), error);
  std::filesystem::remove(qvplat::ToHostPath(u"C:\\Program Files\\Quorvel"), error);  // when nothing else is in it
  if (laidOut) life.Say("   package: the updater's folder, its machine values and the user's settings taken away");
}

StepResult Update(Life& life) {
  update_step::UpdateStep step(life);
  return step.Run();
}

}  // namespace qvlife
