// The steps of the life, in the order a printer owner meets the suite.
#include <chrono>
#include <fstream>
#include <map>
#include <memory>

#include "Package.h"
#include "StepRemote.h"
#include "StepSetupDisk.h"
#include "StepStatus.h"
#include "StepTools.h"
#include "SimulatorLink.h"
#include "UninstallDialog.h"
#include "XScreen.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/processes.h"
#include "win/user.h"
#include "win/winspool.h"

namespace qvlife {

namespace fs = std::filesystem;

namespace {

StepResult FrontEnd(Life& life) {
  // As root the media's programs run on the printers' link (its own
  // network), as every later step's do: the installer the package starts
  // here searches there in step 2. Its display is made in that network too.
  qvsimtest::SimulatorLink::Open(nullptr);
  auto screen = std::make_unique<XScreen>();
  std::string why;
  const bool shown = screen->Start(&why);
  if (!shown) life.Say("   no pictures of the programs' windows: " + why);
  // The programs show on the life's display (they take it from the host's
  // environment they start with); the life's own windows stay headless.
  const char* had = std::getenv("DISPLAY");
  const std::string before = had ? had : "";
  if (shown) setenv("DISPLAY", screen->name().c_str(), 1);
  std::u16string command = u"\"D:\\qvcdfront.exe\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION front{};
  const BOOL started =
      CreateProcessW(u"D:\\qvcdfront.exe", command.data(), nullptr, nullptr, FALSE, 0, nullptr, u"D:\\", &start, &front);
  if (had) setenv("DISPLAY", before.c_str(), 1);
  else unsetenv("DISPLAY");
  if (!started)
    return Failed("the media's front end does not start (" + std::to_string(GetLastError()) + ")");
  auto picture = [&](const std::string& name) {
    const std::string file = "1-" + name + ".png";
    if (shown && screen->Write((life.paths().shots() / file).string(), std::chrono::seconds(10)))
      life.Say("   picture " + file);
  };
  auto end = [&](StepResult result) {
    // Whatever still runs of the media's programs ends with a step that
    // failed.
    if (result.outcome != Outcome::kDone)
      EndOthersShowing();
    if (WaitForSingleObject(front.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(front.hProcess, 1);
    CloseHandle(front.hProcess);
    CloseHandle(front.hThread);
    return result;
  };
  HWND menu = WaitForWindow([&](HWND w, const std::string&) { return ProcessOf(w) == front.dwProcessId; },
                            std::chrono::seconds(60));
  if (!menu) return end(Failed("the front end shows no menu"));
  WCHAR title[256] = {};
  GetWindowTextW(menu, title, 256);
  life.Say("   the menu shows: \"" + qvplat::ToUtf8(title) + "\"");
  picture("cd-menu");
  // The USB choice is the media's default; Next starts its package with
  // the entry's switch and the set-up language.
  const fs::path note = life.paths().life / "package-starts.log";
  std::error_code ec;
  fs::remove(note, ec);
  PostMessageW(menu, WM_COMMAND, MAKEWPARAM(4, BN_CLICKED), 0);
  std::string said;
  WaitUntil(
      [&] {
        std::ifstream in(note);
        std::getline(in, said);
        return !said.empty();
      },
      std::chrono::seconds(60));
  if (said.empty()) return end(Failed("Next on the front end's menu started no installation package"));
  life.Say("   the package started: " + said);
  if (said.rfind("\"D:\\Setup\\setup.exe\" /usb /l0x0409", 0) != 0)
    return end(Failed("the package was started as " + said + ", not with the USB entry's switch and language"));
  // The package asked the front end to close after it: the menu goes for
  // good, and the installer the package started shows its top screen.
  if (WaitForSingleObject(front.hProcess, 60000) != WAIT_OBJECT_0)
    return end(Failed("the front end did not close once the package ended"));
  constexpr int kInstallerNext = 1010;  // the installer's top screen's Next
  HWND top = WaitForWindow(
      [&](HWND w, const std::string& t) { return t == "P7410 Printer Setting Utility" && Control(w, kInstallerNext); },
      std::chrono::seconds(60));
  if (!top) return end(Failed("the package started no installer (no top screen of D:\\Setup\\qvinstaller.exe)"));
  picture("installer-top");
  const DWORD pid = ProcessOf(top);
  HANDLE installer = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!installer) return end(Failed("the installer's process cannot be opened"));
  // Step 2 goes on with it, on its display.
  life.HandOverInstaller(installer, pid, shown ? std::move(screen) : nullptr);
  return end(Done("the front end started the media's package with its USB entry, and the package the installer"));
}

// ---- 3: discovery, the driver install and the test page
StepResult InstallPrinters(Life& life) {
  if (InUsbRun()) return InstallUsbPrinter(life);
  std::string why;
  if (!life.NetworkPrinters(&why)) return Skipped("the network printers cannot be switched on here: " + why);
  Handed handed;
  if (!RunDiscovery(life, DiscoveryKind::kThisPc, &handed, &why)) return Failed(why);
  // A life started again: the network printer has its queue from the run
  // before, so the search lists it no more and nothing is installed again.
  if (handed.found.empty()) {
    for (const auto& [name, port] : SuiteQueues())
      if (port.rfind("NtwkPort", 0) == 0)
        return Done("the network P7410 has its queue " + name + " on " + port + " already: the discovery no longer "
                    "lists it, and the PC keeps its one queue");
    return Failed("the discovery listed no printer, and the PC has no queue of the network P7410");
  }
  bool network = false;
  for (const auto& f : handed.found) {
    if (Text(f.ipAddress) == "10.78.0.2" && f.selected) network = true;
    if (Text(f.ipAddress) == "10.78.0.4") return Failed("the other model's agent was listed as " + Text(f.displayName));
  }
  if (!network) return Failed("the discovery did not hand over the network P7410 at 10.78.0.2, ticked");
  std::vector<int> created;
  if (!RunDriverInstall(life, handed, true, &created, &why)) return Failed(why);
  const auto queues = SuiteQueues();
  std::string made;
  for (const auto& [name, port] : queues) made += (made.empty() ? "" : ", ") + name + " on " + port;
  if (queues.empty()) return Failed("the driver install made no queue of the P7410 driver");
  const std::string jobs = life.AskNetworkPrinter("jobs\npjl", "end of pjl");
  // The test page is sent through the spooler's port: the printer has it
  // once the spooler's thread has sent it.
  std::string received = jobs;
  for (int i = 0; i < 200 && received.find("bytes") == std::string::npos; ++i) {
    Sleep(50);
    received = life.AskNetworkPrinter("jobs\npjl", "end of pjl");
  }
  if (received.find("bytes") == std::string::npos)
    return Failed("queues " + made + " made, but the network printer received no test page:\n" + received);
  const StepResult usb = InstallUsbPrinter(life);
  if (usb.outcome != Outcome::kDone) return usb;
  return Done("queues " + made + "; the printer received " + received.substr(0, received.find('\n')) +
              "; the USB road: " + usb.message);
}

// ---- 9: the uninstaller
// A difference from the PC before the life that stays by design: what the
// system made at its first use of a part of itself (its driver store, spool
// folder, driver environment, job counter and tables), the default printer's
// line of win.ini. Null for the rest.
const char* ThatStays(const std::string& entry) {
  constexpr char kPrint[] = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print";
  static const std::map<std::string, const char*> kStays = {
      {"D Windows/System32/DriverStore", "the system's driver store"},
      {"D Windows/System32/DriverStore/FileRepository", "the system's driver store"},
      {"D Windows/System32/spool/PRINTERS", "the spooler's job folder"},
      {std::string("K ") + kPrint + "\\Environments", "the spooler's driver environments"},
      {std::string("K ") + kPrint + "\\Environments\\Windows x64", "the spooler's driver environments"},
      {std::string("V ") + kPrint + "\\Environments\\Windows x64 : Directory", "the spooler's driver environments"},
      {std::string("K ") + kPrint + "\\Environments\\Windows x64\\Drivers", "the spooler's driver environments"},
      {std::string("K ") + kPrint + "\\Environments\\Windows x64\\Drivers\\Version-3", "the spooler's driver environments"},
      {std::string("K ") + kPrint + "\\Jobs", "the spooler's job counter"},
      {std::string("V ") + kPrint + "\\Jobs : NextJobId", "the spooler's job counter"},
      {std::string("K ") + kPrint + "\\Printers", "the spooler's printer table"},
      {std::string("K ") + kPrint + "\\Monitors\\Standard TCP/IP Port\\Ports", "the port monitor's table"},
      {std::string("K ") + kPrint + "\\PortStatus", "the spooler's table of its ports' status"},
      {"K HKLM\\SOFTWARE\\Microsoft", "the system's own key"},
      {"K HKLM\\SOFTWARE\\Microsoft\\Windows NT", "the system's own key"},
      {"K HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "the system's own key"},
      {"K HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM", "the colour system's table"},
      {"K HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ProfileAssociations", "the colour system's table"},
      {"F Windows/win.ini", "the default printer's line"},
      {"K HKCU\\Software", "the user's own software key"},
      // Step 7's printing preferences: the user's own settings of the queue,
      // which the spooler keeps per user past the queue, and the driver's
      // record of its sheet's temporary file, which it clears at a later
      // sheet once the file is old.
      {"K HKCU\\Printers", "the user's printer settings"},
      {"K HKCU\\Printers\\DevModePerUser", "the user's printer settings"},
      {"K HKCU\\Software\\Quorvel", "the driver's record of its sheets' temporary files"},
      {"K HKCU\\Software\\Quorvel\\Quorvel Print Driver Data", "the driver's record of its sheets' temporary files"},
      {"K HKCU\\Software\\Quorvel\\Quorvel Print Driver Data\\TempFile",
       "the driver's record of its sheets' temporary files"},
  };
  const auto it = kStays.find(entry);
  if (it != kStays.end()) return it->second;
  for (const char* kept : {"V HKCU\\Printers\\DevModePerUser : ", "V HKCU\\Software\\Quorvel\\Quorvel Print Driver Data\\TempFile : "})
    if (entry.rfind(kept, 0) == 0) return kept[7] == 'P' ? "the user's printer settings" : "the driver's record of its sheets' temporary files";
  // The system's record of a USB device once attached (step 2's P7410 on
  // USB001): its node's keys and its USB printer interface, kept as Plug and
  // Play keeps a device that is not present.
  constexpr char kSet[] = "HKLM\\SYSTEM\\CurrentControlSet\\";
  constexpr char kUsbPrint[] = "Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  const std::string key = entry.size() > 2 ? entry.substr(2) : std::string();
  for (const std::string& kept : {std::string(kSet) + "Enum", std::string(kSet) + "Enum\\USB",
                                  std::string(kSet) + "Control\\DeviceClasses", std::string(kSet) + kUsbPrint})
    if (entry == "K " + kept) return "the system's record of a USB device once attached";
  for (const std::string& under : {std::string(kSet) + "Enum\\USB\\", std::string(kSet) + kUsbPrint + "\\##?#USB#"})
    if (key.rfind(under, 0) == 0) return "the system's record of a USB device once attached";
  // Its USB port (step 3's printer on USB001), which the system made for
  // it and keeps once the device has gone.
  if (key.rfind(std::string(kPrint) + "\\Monitors\\USB Monitor\\Ports", 0) == 0) return "the USB port the system made";
  return nullptr;
}

StepResult Uninstall(Life& life) {
  UninstallDialog dialog(life, "pc");
  dialog.Ask();
  std::string output;
  // The device console the package brings on its media removes the USB
  // printer's Plug and Play node.
  const int code = RunProgram(life, {"qvuninsthost", "--driver", "Quorvel Printer P7410 PCL6", "--model",
                                     "Quorvel Printer P7410 PCL6", "--devices", "USBPRINT\\QuorvelP7410", "--devcon",
                                     "D:\\Setup\\"},
                              &output);
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find('\n', at);
    life.Say("   " + output.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  dialog.Complete(code == 0);
  if (code != 0) return Failed("the uninstall script ended with " + std::to_string(code));
  TakeAwayUpdater(life);
  TakeAwayStatusStore();
  Snapshot before;
  if (!ReadSnapshot(life.paths().life / "before.snapshot", &before)) return Failed("no snapshot of the PC before the life");
  Snapshot after = TakeSnapshot(life.paths().pc());
  // What stays by design, said so that nothing is passed over in silence.
  for (auto it = after.begin(); it != after.end();) {
    const char* reason = nullptr;
    if (!before.count(it->first) || before.at(it->first) != it->second) reason = ThatStays(it->first);
    if (reason) {
      life.Say("   stays: " + it->first + " (" + reason + ")");
      before[it->first] = it->second;
    }
    ++it;
  }
  const std::string differences = SnapshotDifferences(before, after);
  if (!differences.empty()) return Failed("the PC is not as it was before the life:\n" + differences);
  const StepResult second = UninstallSecondPc(life, ThatStays);
  if (second.outcome != Outcome::kDone) return second;
  const StepResult remote = UninstallRemotePc(life, ThatStays);
  if (remote.outcome != Outcome::kDone) return remote;
  return Done("the PC's registry and drive C: are as before the life; " + second.message + "; " + remote.message);
}

}  // namespace

const std::vector<Step>& Life::Steps() {
  static const std::vector<Step> steps = {
      {1, "cd", "the CD front end starts the installation package, which starts the installer", FrontEnd},
      {2, "roads", "the installer's USB and Ethernet roads", Roads},
      {3, "install",
       "discovery finds the printers (the one on USB installed by Plug and Play from its page), the driver install "
       "takes their queues and prints the test pages",
       InstallPrinters},
      {4, "status",
       "the status console and window follow a job, paper out and toner low; the USB printer's order link starts "
       "the supplies program, which opens the order page",
       Status},
      {5, "toolbox", "the tool box changes a setting and reads it back; quick launch starts each tool", Toolbox},
      {6, "update", "the resident checker finds newer firmware and driver; the updater installs both", Update},
      {7, "setupdisk", "a set-up disk made with MediaPrep, carried to a second PC and installed there", SetupDisk},
      {8, "remote", "the remote installer installs onto a remote PC behind its own smbd", Remote},
      {9, "uninstall", "the uninstaller leaves each PC as it was before the life", Uninstall},
  };
  return steps;
}

}  // namespace qvlife
