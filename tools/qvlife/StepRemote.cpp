// ---- 8: the remote installer
// The installation package's remote road, played through the deliverables'
// entries: the discovery's records of the printer to install, the remote-PC
// page of the installer dialog library (the user types the PC, its
// administrator and password and adds it; the package checks it with the
// remote installer), the progress page while the remote installer's master
// procedure and its remote-PC procedure run, step by step, on the life's
// remote PC, a PC of its own behind its smbd and the layer's agent.
#include "StepRemote.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "Package.h"
#include "StepTools.h"
#include "UninstallDialog.h"
#include "qvinst/DialogRecords.h"
#include "qvinst/discovery_records.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "remote_pcs.h"
#include "windows.h"
#include "win/winspool.h"
#include "ui_driver.h"

namespace qvlife {

namespace fs = std::filesystem;

namespace {

// The life's remote PC: Windows 7 x64, its administrator's account.
constexpr char kPcName[] = "OFFICE-PC";
constexpr char kPcAddress[] = "127.0.0.2";
constexpr char kAdministrator[] = "Administrator";
constexpr char kPassword[] = "Office-Pw8";
// What the package gives the remote installer: its set-up folder on the
// media with the remote installation's two INIs, the utilities' folder
// (no utilities: the driver and queue), its product code and language.
constexpr char kMediaSetupFolder[] = "D:\\Setup";
constexpr char kSetupIni[] = "qvrisetup.ini";
constexpr char kMonitorIni[] = "qvrimon.ini";
constexpr char kSetupIniPath[] = "D:\\Setup\\qvrisetup.ini";
constexpr char kDestination[] = "%ProgramFiles%\\Quorvel";
constexpr char kProduct[] = "{P7410}";
constexpr int kLanguage = 0x409;

fs::path RemoteRoot(const Life& life) { return life.paths().life / "remote"; }
fs::path RemoteBefore(const Life& life) { return life.paths().life / "remote-before.snapshot"; }

qvtest::PcDescription Description() {
  qvtest::PcDescription d;
  d.name = kPcName;
  d.address = kPcAddress;
  d.administratorPassword = kPassword;
  return d;
}

// Work done as the remote PC's own programs see their machine, then back
// on the life's PC.
template <class Work>
void OnRemotePc(const Life& life, Work work) {
  const fs::path before = qvplat::MachineRoot();
  qvplat::UseMachine(RemoteRoot(life));
  work();
  qvplat::UseMachine(before);
}

// A module loaded by the package, its exports bound by name.
class Module {
 public:
  explicit Module(const char* name) : name_(name), module_(LoadLibraryA(name)) {}
  ~Module() {
    if (module_) FreeLibrary(module_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool loaded() const { return module_ != nullptr; }
  template <class Fn>
  Fn Get(const char* name) const {
    auto fn = reinterpret_cast<Fn>(GetProcAddress(module_, name));
    if (!fn) throw std::runtime_error(std::string(name_) + " has no " + name);
    return fn;
  }

 private:
  const char* name_;
  HMODULE module_;
};

template <size_t N>
void Put(char16_t (&slot)[N], const std::u16string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(slot, text.data(), n * sizeof(char16_t));
  slot[n] = 0;
}

// A shown window of this process (the dialog library's thread) with the control `id`.
HWND OwnWindowWith(int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(w) || !GetDlgItem(w, s->id)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}


void ShotOnceDrawn(Life& life, HWND page, const std::string& name) {
  qvtest::ui::WaitUntilDrawn(page, 10000);
  life.Shot(page, name);
}

// Characters typed into a field, as the keyboard gives them.
void TypeInto(HWND field, const std::string& text) {
  for (char c : text) PostMessageW(field, WM_CHAR, static_cast<WPARAM>(c), 1);
}

// The text's bytes overwritten before it is let go (a password).
void Wipe(std::string* text) {
  volatile char* bytes = text->data();
  for (size_t i = 0; i < text->size(); ++i) bytes[i] = 0;
  text->clear();
}

// The remote-PC page's controls.
constexpr int kPcField = 3085, kUserField = 3027, kPasswordField = 3203, kPcList = 3086;
constexpr int kAddButton = 4, kNextButton = 3004;

// The package's texts of the remote-PC page and the progress page.
qvinst::RemotePCDialogInfo RemotePageTexts() {
  qvinst::RemotePCDialogInfo info{};
  Put(info.text[0], u"Add");
  Put(info.text[1], u"Remove");
  Put(info.text[2], u"Next >");
  Put(info.text[4], u"Remote Installation");
  Put(info.text[5], u"Add the computers to install on");
  Put(info.text[6], u"Computer name:");
  Put(info.text[7], u"User name:");
  Put(info.text[8], u"Password:");
  Put(info.text[9], u"Browse...");
  Put(info.text[10], u"Computers to install on:");
  Put(info.text[15], u"The computer name is too long.");
  Put(info.text[16], u"The user name is too long.");
  Put(info.text[17], u"The password is too long.");
  Put(info.text[21], u"OK");
  Put(info.text[22], u"Return");
  Put(info.text[23], u"Exit");
  Put(info.text[26], u"Do you want to exit the installation?");
  return info;
}

qvinst::ProgressDialogInfo ProgressTexts() {
  qvinst::ProgressDialogInfo info{};
  Put(info.text[0], u"Installing on Remote Computers");
  Put(info.text[1], u"Copying the files...");
  Put(info.text[2], u"Installing the printer driver...");
  return info;
}

struct Typed {
  std::string pc, resolved, user, password;
  ~Typed() { Wipe(&password); }
};

// The remote-PC page: the user types the PC, its administrator and
// password and adds it; the package checks it with the remote installer
// and lists it; the user goes on. False with the reason.
bool ChooseRemotePc(Life& life, const Module& dialogs, const Module& remote, Typed* typed, std::string* why) {
  using namespace qvinst;
  auto status = dialogs.Get<NoArgumentFn>("drvinstRemotePCDlg_Status");
  const RemotePCDialogInfo info = RemotePageTexts();
  if (dialogs.Get<RemotePCDlgFn>("drvinstRemotePCDlg")(&info, 0) != 0) {
    *why = "the dialog library's remote-PC page does not start";
    return false;
  }
  HWND page = nullptr;
  if (!WaitUntil([&] { return (page = OwnWindowWith(kPcList)) != nullptr; }, std::chrono::seconds(30))) {
    *why = "the remote-PC page does not show";
    return false;
  }
  TypeInto(GetDlgItem(page, kPcField), kPcName);
  TypeInto(GetDlgItem(page, kUserField), kAdministrator);
  TypeInto(GetDlgItem(page, kPasswordField), kPassword);
  HWND add = GetDlgItem(page, kAddButton);
  if (!WaitUntil([&] { return IsWindowEnabled(add) != FALSE; }, std::chrono::seconds(20))) {
    *why = "the page's Add stays disabled with the three fields typed";
    return false;
  }
  ShotOnceDrawn(life, page, "remote-pc-typed");
  MouseClick(add);
  if (!WaitUntil([&] { return status() == kStatusAdd; }, std::chrono::seconds(20))) {
    *why = "Add on the remote-PC page handed nothing over";
    return false;
  }
  RemotePCData data{};
  dialogs.Get<RemotePCGetDataFn>("drvinstRemotePC_GetData")(&data);
  dialogs.Get<NoArgumentFn>("drvinstRemotePCDlg_RefreshStatus")();
  typed->pc = qvplat::ToUtf8(data.text[1]);
  typed->user = qvplat::ToUtf8(data.text[2]);
  typed->password = qvplat::ToUtf8(data.text[3]);
  std::memset(data.text[3], 0, sizeof data.text[3]);
  char resolved[MAX_PATH] = {};
  const int checked = remote.Get<int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, LPCSTR)>("CheckRemotePc")(
      typed->pc.c_str(), typed->user.c_str(), typed->password.c_str(), resolved, kSetupIniPath);
  life.Say("   CheckRemotePc(" + typed->pc + ") = " + std::to_string(checked) + ", " + resolved);
  if (checked != 0) {
    *why = "the remote installer finds " + typed->pc + " not installable (" + std::to_string(checked) + ")";
    return false;
  }
  typed->resolved = resolved;
  RemotePCData entry{};
  Put(entry.text[1], qvplat::FromUtf8(typed->resolved));
  entry.action = 0;
  dialogs.Get<RemotePCSendDataFn>("drvinstRemotePC_SendData")(&entry);
  HWND next = GetDlgItem(page, kNextButton);
  if (!WaitUntil([&] { return SendMessageW(GetDlgItem(page, kPcList), LB_GETCOUNT, 0, 0) == 1 && IsWindowEnabled(next); },
                 std::chrono::seconds(20))) {
    *why = "the checked PC is not listed on the remote-PC page";
    return false;
  }
  ShotOnceDrawn(life, page, "remote-pc-listed");
  MouseClick(next);
  if (!WaitUntil([&] { return status() == kStatusForward; }, std::chrono::seconds(20))) {
    *why = "Next on the remote-PC page did not go on";
    return false;
  }
  dialogs.Get<NoArgumentFn>("drvinstDisableProgressDlg")();
  return true;
}

// The queues of the remote PC, read over its share as its administrator:
// "name|share|port|driver".
std::vector<std::string> RemoteQueues() {
  std::vector<std::string> names;
  const std::string server = std::string("\\\\") + kPcName;
  DWORD needed = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>(server.c_str()), 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>(server.c_str()), 2, buffer.data(), needed, &needed, &count))
    return names;
  for (DWORD i = 0; i < count; ++i) {
    const auto& p = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data())[i];
    names.push_back(std::string(p.pPrinterName) + "|" + (p.pShareName ? p.pShareName : "") + "|" +
                    (p.pPortName ? p.pPortName : "") + "|" + (p.pDriverName ? p.pDriverName : ""));
  }
  return names;
}

// This PC's connection to the remote PC's administrative share, as its
// administrator, through which its spooler is reached by name.
std::string AdminShare() { return std::string("\\\\") + kPcName + "\\ADMIN$"; }
bool ConnectShare() {
  NETRESOURCEA share{};
  share.dwType = RESOURCETYPE_DISK;
  const std::string admin = AdminShare();
  share.lpRemoteName = const_cast<LPSTR>(admin.c_str());
  return WNetAddConnection2A(&share, kPassword, kAdministrator, 0) == NO_ERROR;
}
void DisconnectShare() { WNetCancelConnection2A(const_cast<LPSTR>(AdminShare().c_str()), 0, TRUE); }

// A document printed from this PC on the remote PC's queue, spooled there
// and sent by its spooler to the printer.
bool PrintOnRemoteQueue(const std::string& queue, std::string* why) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(const_cast<LPSTR>(queue.c_str()), &printer, nullptr)) {
    *why = "the remote queue " + queue + " does not open (" + std::to_string(GetLastError()) + ")";
    return false;
  }
  const std::string data = "\x1b%-12345X@PJL JOB NAME=\"remote\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n" +
                           std::string(2000, 'x') + "\x1b%-12345X";
  DOC_INFO_1A doc{const_cast<LPSTR>("remote"), nullptr, const_cast<LPSTR>("RAW")};
  DWORD written = 0;
  const bool ok = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&doc)) != 0 &&
                  WritePrinter(printer, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written) &&
                  written == data.size() && EndDocPrinter(printer);
  if (!ok) *why = "the document did not spool on " + queue + " (" + std::to_string(GetLastError()) + ")";
  ClosePrinter(printer);
  return ok;
}

// A step of a procedure, its result and how long it took said.
template <class Call>
int Timed(const Life& life, const char* name, int step, Call call) {
  const auto start = std::chrono::steady_clock::now();
  const int r = call();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  life.Say("   " + std::string(name) + "(" + std::to_string(step) + ") = " + std::to_string(r) + " (" +
           std::to_string(ms) + " ms)");
  return r;
}

// What stays on the remote PC beside what stays on every PC: what its
// system made at the first use of a part of itself after the snapshot was
// taken (the PC's spooler started by the remote installer's first call:
// its own ports; its driver folders of the other environments, made when
// asked for them).
const char* StaysOnRemotePc(const std::string& entry) {
  constexpr char kPorts[] = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
  if (entry == std::string("K ") + kPorts || entry.rfind(std::string("V ") + kPorts + " : ", 0) == 0)
    return "the spooler's own ports, written at its first start";
  if (entry == "D Windows/System32/spool/drivers/W32X86" || entry == "D Windows/System32/spool/drivers/WIN40")
    return "the spooler's driver folders of its other environments";
  return nullptr;
}

// The remote installation is a run of the package of its own (the user
// starts the set-up again and chooses the remote computers): the life's
// host started again for this step alone, its discovery module loaded
// afresh (a module initialises its dialog thread once per load).
constexpr char kOwnRun[] = "QVLIFE_REMOTE_RUN";

StepResult RemoteRoad(Life& life);

}  // namespace

StepResult Remote(Life& life) {
  return std::getenv(kOwnRun) ? RemoteRoad(life) : RunOnItsOwn(life, kOwnRun, "remote", 8);
}

namespace {

StepResult RemoteRoad(Life& life) {
  std::string why;
  // The printers' link first (the discovery searches it), the remote PC's
  // address on its loopback beside it.
  if (!life.NetworkPrinters(&why)) return Skipped("the network printers cannot be switched on here: " + why);
  why = qvtest::EnterPcNetwork(true);
  if (!why.empty()) return Skipped("no remote PC here: " + why);

  // The remote PC as its owner has it before the installation, made afresh
  // the first time; a life started again goes on with the PC the run before
  // left (its snapshot from then kept).
  std::error_code ec;
  const bool known = fs::exists(RemoteBefore(life), ec);
  if (!known) {
    fs::remove_all(RemoteRoot(life), ec);
    fs::create_directories(RemoteRoot(life), ec);
  }
  qvtest::RemotePc pc(Description(), RemoteRoot(life), life.paths().pc());
  if (std::string error = pc.Start(); !error.empty()) return Failed("the remote PC does not start: " + error);
  // Its programs folder, as its system has it.
  OnRemotePc(life, [] {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Program Files"), 17);
      RegCloseKey(key);
    }
  });
  // The PC up as a PC is once it has started: its spooler running, which
  // writes its ports and port monitors at its first use; asked for both
  // over its share by its administrator, until it answers.
  if (!ConnectShare()) return Failed("the remote PC's share does not connect as its administrator");
  const std::string server = std::string("\\\\") + kPcName;
  DWORD error = 0;
  auto answers = [&](auto enumerate) {
    DWORD needed = 0, count = 0;
    if (enumerate(const_cast<LPSTR>(server.c_str()), 1, nullptr, 0, &needed, &count) ||
        GetLastError() == ERROR_INSUFFICIENT_BUFFER)
      return true;
    error = GetLastError();
    return false;
  };
  const bool up = WaitUntil([&] { return answers(EnumPortsA) && answers(EnumMonitorsA); }, std::chrono::seconds(60));
  DisconnectShare();
  if (!up) return Failed("the remote PC's spooler does not answer over its share: " + std::to_string(error));
  if (!known) {
    Snapshot before;
    OnRemotePc(life, [&] { before = TakeSnapshot(RemoteRoot(life)); });
    if (!WriteSnapshot(before, RemoteBefore(life))) return Failed("cannot write the remote PC's snapshot");
  } else {
    life.Say("   the remote PC as the run before left it");
  }

  // A life started again finds the queue the run before installed on the
  // remote PC: its user does not install it twice.
  bool installed = false;
  if (known && ConnectShare()) {
    for (const std::string& q : RemoteQueues()) installed = installed || q.find(qvplat::ToUtf8(kDriver)) != std::string::npos;
    DisconnectShare();
  }
  if (installed) life.Say("   the remote PC has the P7410's queue from the run before");
  if (!installed) {
    // The printer to install, as the package's discovery page hands it over
    // for other PCs (this PC's ports and queue names are none of theirs).
    Handed handed;
    if (!RunDiscovery(life, DiscoveryKind::kOtherPcs, &handed, &why)) return Failed(why);
    if (handed.found.empty()) return Failed("the discovery listed no printer to install on the remote PC");
    for (const auto& f : handed.found) life.Say("   model " + Text(f.modelName));

    Module remote("qvrinst.dll");
    Module dialogs(qvinst::kDialogsLibrary);
    if (!remote.loaded()) return Failed("the remote installer qvrinst.dll does not load");
    if (!dialogs.loaded()) return Failed("the installer dialog library does not load");
    remote.Get<int(WINAPI*)()>("InitializeAllInfo")();
    remote.Get<int(WINAPI*)(int)>("SetSetupMode")(1);
    remote.Get<int(WINAPI*)(int)>("SetDefaultDuplexMode")(1);
    auto vectorOf = [](auto& records) {
      auto* first = records.empty() ? nullptr : records.data();
      return qvinst::RecordVector{0, first, first + records.size(), first + records.size()};
    };
    const qvinst::RecordVector models = vectorOf(handed.found), printers = vectorOf(handed.queues);
    const qvinst::RecordVector* m = &models;
    const qvinst::RecordVector* p = &printers;
    using StartMaster = int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, int, const qvinst::RecordVector* const*,
                                     const qvinst::RecordVector* const*);
    const int started = remote.Get<StartMaster>("StartMasterProc")(kMediaSetupFolder, kSetupIni, kMonitorIni, kDestination,
                                                                   0, &m, &p);
    if (started != 0) return Failed("StartMasterProc answered " + std::to_string(started));
    auto endMaster = remote.Get<int(WINAPI*)()>("EndMasterProc");
    auto master = remote.Get<int(WINAPI*)(int)>("RunningMasterProc");
    for (int step = 1; step <= 6; ++step)
      if (const int r = Timed(life, "RunningMasterProc", step, [&] { return master(step); }); r != 0) {
        endMaster();
        return Failed("the master procedure's step " + std::to_string(step) + " answered " + std::to_string(r));
      }

    Typed typed;
    if (!ChooseRemotePc(life, dialogs, remote, &typed, &why)) {
      dialogs.Get<qvinst::NoArgumentFn>("drvinstDisableProgressDlg")();
      endMaster();
      return Failed(why);
    }
    // The remote steps under the progress page, as the package runs them.
    const qvinst::ProgressDialogInfo progressTexts = ProgressTexts();
    dialogs.Get<qvinst::EnableProgressDlgFn>("drvinstEnableProgressDlg")(&progressTexts);
    HWND progress = nullptr;
    WaitUntil([&] { return (progress = OwnWindowWith(3020)) != nullptr; }, std::chrono::seconds(20));
    auto position = dialogs.Get<qvinst::ProgressSetPositionFn>("drvinstProgressSetPosition");
    remote.Get<int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, int)>("StartRemotePCProc")(
        typed.resolved.c_str(), typed.password.c_str(), typed.user.c_str(), kProduct, kLanguage);
    Wipe(&typed.password);
    auto run = remote.Get<int(WINAPI*)(int)>("RunningRemotePCProc");
    bool restart = false;
    std::string failed;
    for (int step = 1; step <= 24 && failed.empty(); ++step) {
      const int r = Timed(life, "RunningRemotePCProc", step, [&] { return run(step); });
      if (r < 0) failed = "the remote-PC procedure's step " + std::to_string(step) + " answered " + std::to_string(r);
      restart = restart || (step == 19 && r == 1) || (step == 24 && r == 2);
      const int32_t at = step * 100 / 24;
      position(&at);
      if (step == 13 && progress) ShotOnceDrawn(life, progress, "remote-progress");
    }
    const int ended = remote.Get<int(WINAPI*)()>("EndRemotePCProc")();
    dialogs.Get<qvinst::NoArgumentFn>("drvinstDisableProgressDlg")();
    const int masterEnded = endMaster();
    if (!failed.empty()) return Failed(failed + "\n" + pc.Logs().substr(0, 2000));
    if (ended != 0 || masterEnded != 0)
      return Failed("EndRemotePCProc answered " + std::to_string(ended) + ", EndMasterProc " + std::to_string(masterEnded));
    if (restart) life.Say("   the remote PC asks for a restart (not needed for a driver and queue)");
  }

  // The PC's queue, read and printed on over its share, as its administrator.
  if (!ConnectShare()) return Failed("the remote PC's share does not connect again");
  const std::vector<std::string> queues = RemoteQueues();
  std::string made, queue;
  for (const std::string& q : queues) {
    made += (made.empty() ? "" : ", ") + q;
    if (q.find(qvplat::ToUtf8(kDriver)) != std::string::npos && queue.empty()) queue = q.substr(0, q.find('|'));
  }
  life.Say("   the remote PC's queues: " + (made.empty() ? std::string("none") : made));
  StepResult result = Done();
  if (queue.empty()) {
    result = Failed("the remote installer made no queue of the P7410 driver on " + std::string(kPcName));
  } else if (!PrintOnRemoteQueue(queue, &why)) {
    result = Failed(why);
  } else {
    std::string received;
    WaitUntil(
        [&] {
          received = life.AskNetworkPrinter("jobs\npjl", "end of pjl");
          return received.find("remote") != std::string::npos;
        },
        std::chrono::seconds(60));
    if (received.find("remote") == std::string::npos)
      result = Failed("the document printed on " + queue + " did not reach the printer:\n" + received);
    else
      result = Done("the driver and queue on " + std::string(kPcName) + ": " + made + "; a document printed there reached the printer");
  }
  DisconnectShare();
  return result;
}

}  // namespace

StepResult UninstallRemotePc(Life& life, const char* (*thatStays)(const std::string& entry)) {
  Snapshot before;
  if (!ReadSnapshot(RemoteBefore(life), &before)) return Done("no remote PC (step 8 not run): nothing to uninstall there");
  std::string output;
  int code = -1;
  Snapshot after;
  // The PC's user runs the uninstaller on that PC.
  OnRemotePc(life, [&] {
    UninstallDialog dialog(life, "remote");
    dialog.Ask();
    code = RunProgram(life, {"qvuninsthost", "--driver", "Quorvel Printer P7410 PCL6", "--model",
                             "Quorvel Printer P7410 PCL6", "--devices", "USBPRINT\\QuorvelP7410"},
                      &output);
    dialog.Complete(code == 0);
    after = TakeSnapshot(RemoteRoot(life));
  });
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find('\n', at);
    life.Say("   " + std::string(kPcName) + ": " + output.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (code != 0) return Failed(std::string("the uninstall script on ") + kPcName + " ended with " + std::to_string(code));
  for (const auto& [entry, value] : after) {
    if (before.count(entry) && before.at(entry) == value) continue;
    if (const char* reason = thatStays(entry) ? thatStays(entry) : StaysOnRemotePc(entry)) {
      life.Say("   stays on " + std::string(kPcName) + ": " + entry + " (" + reason + ")");
      before[entry] = value;
    }
  }
  const std::string differences = SnapshotDifferences(before, after);
  if (!differences.empty())
    return Failed(std::string("the remote PC ") + kPcName + " is not as it was before the remote installation:\n" +
                  differences);
  return Done(std::string("the remote PC ") + kPcName + "'s registry and drive C: are as before its installation");
}

}  // namespace qvlife
