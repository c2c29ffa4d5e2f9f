#include "Life.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "SimulatorLink.h"
#include "UsbPrinter.h"
#include "XScreen.h"
#include "machine_snapshot.h"
#include "pace_setting.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "windows.h"
#include "win/registry.h"
#include "win/winspool.h"
#include "win/winsvc.h"

namespace qvlife {

namespace fs = std::filesystem;

Snapshot TakeSnapshot(const fs::path& machine) { return qvtest::TakeMachineSnapshot(machine); }

bool WriteSnapshot(const Snapshot& s, const fs::path& file) {
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    for (const auto& [k, v] : s) out << k << '\t' << v << '\n';
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(part, file, ec);  // whole or not at all: a killed run leaves none
  return !ec;
}

bool ReadSnapshot(const fs::path& file, Snapshot* s) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos) return false;
    (*s)[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return true;
}

std::string SnapshotDifferences(const Snapshot& before, const Snapshot& after, int limit) {
  std::string out;
  int shown = 0;
  auto note = [&](const std::string& line) {
    if (shown++ < limit) out += line + "\n";
  };
  for (const auto& [k, v] : before) {
    auto it = after.find(k);
    if (it == after.end()) note("gone:    " + k);
    else if (it->second != v) note("changed: " + k);
  }
  for (const auto& [k, v] : after)
    if (!before.count(k)) note("new:     " + k);
  if (shown > limit) out += "... " + std::to_string(shown - limit) + " more\n";
  return out;
}

// The printers of one run: the link's, processes in namespaces of their
// own, and the one on USB.
struct Life::Printers {
  qvsimtest::SimulatorLink link;
  bool networkOn = false;
  UsbPrinter usb;
  ~Printers() { Off(); }
  void Off() {
    if (networkOn) link.Stop();
    networkOn = false;
    usb.Unplug();
  }
};

// What a step left running for the next: the installer's process and its
// display, which goes after it.
struct Life::Handed {
  HANDLE process = nullptr;
  DWORD pid = 0;
  std::unique_ptr<XScreen> screen;
  ~Handed() {
    if (!process) return;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
  }
};

Life::Life(LifePaths paths)
    : paths_(std::move(paths)), printers_(std::make_unique<Printers>()), handed_(std::make_unique<Handed>()) {}
Life::~Life() = default;

void Life::HandOverInstaller(void* process, unsigned long pid, std::unique_ptr<XScreen> screen) {
  handed_ = std::make_unique<Handed>();
  handed_->process = process;
  handed_->pid = pid;
  handed_->screen = std::move(screen);
}

std::unique_ptr<XScreen> Life::TakeInstallerScreen() { return std::move(handed_->screen); }

bool Life::TakeInstaller(void** process, unsigned long* pid) {
  if (!handed_->process) return false;
  *process = std::exchange(handed_->process, nullptr);
  *pid = handed_->pid;
  return true;
}

void Life::Say(const std::string& line) const { std::cout << line << std::endl; }

bool Life::Open(std::string* why) {
  std::error_code ec;
  fs::create_directories(paths_.pc(), ec);
  fs::create_directories(paths_.shots(), ec);
  if (ec) {
    *why = "cannot make " + paths_.pc().string() + ": " + ec.message();
    return false;
  }
  qvplat::UseMachine(paths_.pc());
  // The CD in the PC's drive D: is the media the build laid out.
  qvplat::SetMachineSetting("drive.d.path", paths_.media.string());
  const fs::path before = paths_.life / "before.snapshot";
  if (fs::exists(before)) return true;
  // A PC as its owner has it before the suite: the pace the life keeps
  // (the deliverables' own paced waits) is all that is set.
  qvtest::SetPacePercent(u"SOFTWARE\\Quorvel\\Discovery", 10);
  StartPc();
  if (!WriteSnapshot(TakeSnapshot(paths_.pc()), before)) {
    *why = "cannot write " + before.string();
    return false;
  }
  return true;
}

void Life::StartPc() {
  // The machine up as a PC is once it has started: its spooler running
  // (which writes its ports and its service on the first start).
  std::u16string monitor = u",XcvMonitor Standard TCP/IP Port";
  PRINTER_DEFAULTSW access{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (OpenPrinterW(monitor.data(), &xcv, &access)) ClosePrinter(xcv);
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
  if (SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)) CloseServiceHandle(manager);
}

bool Life::Done(int step) const {
  std::ifstream in(paths_.life / "steps.done");
  for (int n; in >> n;)
    if (n == step) return true;
  return false;
}

StepResult Life::Run(const Step& step) {
  BeginStep(step.number);
  Say("== step " + std::to_string(step.number) + " (" + step.name + "): " + step.what);
  StepResult result;
  const auto began = std::chrono::steady_clock::now();
  try {
    result = step.run(*this);
  } catch (const std::exception& e) {
    result = {Outcome::kFailed, std::string("the step stopped: ") + e.what()};
  }
  SwitchOffPrinters();
  const char* said = result.outcome == Outcome::kDone ? "done" : result.outcome == Outcome::kSkipped ? "skipped" : "FAILED";
  // The step's time, for whoever keeps the life within its budget.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
  Say("   step " + std::to_string(step.number) + " " + said + (result.message.empty() ? "" : ": " + result.message) +
      " (" + std::to_string(seconds.count()) + " s)");
  if (result.outcome == Outcome::kDone && !Done(step.number)) std::ofstream(paths_.life / "steps.done", std::ios::app) << step.number << "\n";
  return result;
}

bool Life::NetworkPrinters(std::string* why) {
  if (printers_->networkOn) return true;
  if (!qvsimtest::SimulatorLink::Open(why)) return false;
  qvsimtest::LinkPrinter p;
  p.host = kPrinterHost;
  p.objectId = "1.3.6.1.4.1.32473.2.10898.2.100.10.51.1345795074";
  p.mac = "00:80:92:74:10:02";
  p.ipv6 = false;
  // The driver install makes the network printer's port an LPR one.
  p.lpd = true;
  if (!printers_->link.StartPrinter(p, why)) return false;
  if (!printers_->link.StartForeignAgent(kOtherModelHost, "1.3.6.1.4.1.32473.2.10898.2.100.10.51.99", why)) return false;
  printers_->networkOn = true;
  return true;
}

std::string Life::AskNetworkPrinter(const std::string& lines, const std::string& until) {
  return printers_->link.Ask(kPrinterHost, lines, until);
}

bool Life::PlugUsbPrinter(std::string* why) { return printers_->usb.Plug(paths_.build / "printersim", paths_.pc(), why); }

std::string Life::AskUsbPrinter(const std::string& lines, const std::string& until) {
  return printers_->usb.Ask(lines, until);
}

void Life::UnplugUsbPrinter() { printers_->usb.Unplug(); }

void Life::SwitchOffPrinters() { printers_->Off(); }

std::string Life::Shot(void* hwnd, const std::string& name) {
  const std::string file = std::to_string(step_) + "-" + name + ".png";
  HWND w = static_cast<HWND>(hwnd);
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  if (!qvplat::WriteWindowPng(w, (paths_.shots() / file).string())) return {};
  Say("   picture " + file);
  return file;
}

}  // namespace qvlife
