// ---- 4: the status console and window
// The package lays out the status monitor and starts its console the way it
// registers it for log-on ("/RegStartUp"); the user prints on the network
// P7410's queue that step 3 made while the printer runs out of paper (the
// status window pops up by itself), loads paper (it goes), the toner runs
// low; the user opens the printer's status window through the console's
// command line (as the quick launch utility does). A network printer's
// window offers no ordering (its availability is the limited one): at low
// toner it shows neither the order link nor the consumables page's order
// button. The printer on USB001 then: a letter printed on its queue, its
// status window opened, the toner low; its window offers the order link,
// whose click starts the supplies program with the printer's options
// (`qvsupplies /LP:"<queue>" /ST:...`), which opens the order address in
// the owner's browser.
#include <chrono>
#include <cstdlib>
#include <functional>

#include "StatusMonitorTree.h"
#include "StepStatus.h"
#include "StepTools.h"
#include "XScreen.h"
#include "browser_standin.h"
#include "qvplat/text.h"
#include "win/gdi.h"
#include "win/processes.h"
#include "win/user.h"
#include "win/winspool.h"

namespace qvlife {

namespace {

using namespace std::chrono_literals;

constexpr char16_t kConsoleClass[] = u"QVSTATPROVWndClass";
constexpr char16_t kConsoleTitle[] = u"Status Monitor Console";
constexpr UINT kRefresh = 1036;  // WM_STATPROV_REFRESH: the selection list's Refresh

// The driver's language monitor, which publishes what the printer says to
// the status programs: empty when the installed driver names none.
std::u16string DriverMonitor() {
  DWORD needed = 0, count = 0;
  EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed + 16);
  if (!EnumPrinterDriversW(nullptr, nullptr, 3, buffer.data(), needed, &needed, &count)) return {};
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pName && std::u16string(info[i].pName) == kDriver && info[i].pMonitorName) return info[i].pMonitorName;
  return {};
}

class StatusStep {
 public:
  explicit StatusStep(Life& life) : life_(life) {}
  ~StatusStep() { End(); }

  StepResult Run() {
    std::string why;
    if (!life_.NetworkPrinters(&why)) return Skipped("the network printer cannot be switched on here: " + why);
    for (const auto& [name, port] : SuiteQueues()) {
      std::u16string& slot = port.rfind("USB", 0) == 0 ? usbQueue_ : queue_;
      if (slot.empty()) slot = qvplat::FromUtf8(name);
    }
    if (queue_.empty()) return Failed("no queue of the P7410 driver on the PC: step 3 (install) made none");
    if (usbQueue_.empty()) return Failed("no queue of the P7410 on USB001: step 3 (install) made none");
    if (!life_.PlugUsbPrinter(&why)) return Failed(why);
    const std::u16string monitor = DriverMonitor();
    if (monitor.empty())
      return Failed("the installed P7410 driver names no language monitor, so nothing publishes the printer's status");
    life_.Say("   queue " + qvplat::ToUtf8(queue_) + ", its driver's language monitor \"" + qvplat::ToUtf8(monitor) + "\"");
    if (!screen_.Start(&why)) life_.Say("   no pictures of the programs' windows: " + why);
    if (!LayOutStatusMonitor(life_, &why)) return Failed(why);
    laidOut_ = true;
    life_.AskNetworkPrinter("ready", "state:");

    // The package starts the console with its log-on registration.
    console_ = Start(std::u16string(u"\"") + kStatusFolder + u"QVSTATPROV.EXE\" /RegStartUp");
    if (!console_.hProcess) return Failed("the status console does not start");
    HWND consoleWindow = nullptr;
    if (!WaitUntil([&] { return (consoleWindow = FindWindowW(kConsoleClass, kConsoleTitle)) != nullptr; }, 60s))
      return Failed("the status console shows no console window \"Status Monitor Console\"");
    life_.Say("   the console runs, its start at log-on " +
              std::string(ReadNumber(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Status Monitor\\PSP", u"PSPAutoRun") == 1
                              ? "on" : "not on"));

    // The console has made its printers' status windows (hidden till they
    // pop up) once it has started; a command before that finds no printers.
    if (!WaitUntil([&] { return HasWindowFor(queue_); }, 60s))
      return Failed("the status console made no status window for " + qvplat::ToUtf8(queue_) + "; its windows: " +
                    ConsoleWindows());

    // A letter printed: the spooler sends it through the driver's language
    // monitor, which from then on reads the printer's status back.
    const int job = PrintDocument(queue_, u"Letter to the printer's owner", u"A letter printed while the status console watches the printer.");
    if (!job) return Failed("the letter does not print on " + qvplat::ToUtf8(queue_));
    if (!WaitUntil([&] { return life_.AskNetworkPrinter("jobs\npjl", "end of pjl").find("DNAME=Letter") != std::string::npos; },
                 60s))
      return Failed("the letter never reached the printer");
    life_.Say("   printed job " + std::to_string(job) + "; the printer has it");
    // The user opens the printer's status window through the console's
    // command line, as the quick launch utility does (again, as a person
    // would, while the console has no reading of the printer yet).
    HWND window = nullptr;
    for (int attempt = 0; attempt < 6 && !window; ++attempt) {
      PROCESS_INFORMATION open = Start(std::u16string(u"\"") + kStatusFolder + u"QVSTATPROV.EXE\" /P:" + queue_);
      if (open.hProcess) WaitForSingleObject(open.hProcess, 20000);
      Close(open);
      window = WaitForStatusWindow(10s);
    }
    if (!window) {
      Picture("no-status-window");
      return Failed("QVSTATPROV.EXE /P:" + qvplat::ToUtf8(queue_) + " showed no status window; the console's windows: " +
                    ConsoleWindows());
    }
    life_.Say("   the status window shows: \"" + Title(window) + "\"");
    if (!WaitForStatus(window, "Ready to print.", 60s)) {
      Picture("not-ready");
      return Failed("the status window read \"" + StatusText(window) + "\", never \"Ready to print.\"");
    }
    Picture("ready");

    const struct {
      const char* state;
      const char* shows;
      const char* picture;
    } states[] = {{"paperout", "Specified paper is not in Tray.", "paper-out"},
                  {"ready", "Ready to print.", ""},
                  {"tonerlow", "The consumables need to be replaced soon.", "toner-low"}};
    for (const auto& s : states) {
      life_.AskNetworkPrinter(s.state, "state:");
      PostMessageW(consoleWindow, kRefresh, 0, 0);
      if (!WaitForStatus(window, s.shows, 90s)) {
        Picture(std::string(s.state) + "-not-shown");
        return Failed(std::string("the status window read \"") + StatusText(window) + "\" once the printer was " +
                      s.state + ", not \"" + s.shows + "\"");
      }
      life_.Say(std::string("   ") + s.state + ": the status window reads \"" + s.shows + "\"");
      if (*s.picture) Picture(s.picture);
    }
    // A network printer's window offers no ordering: neither the order link
    // (on the window or a toner alert) nor the consumables page's button.
    Sleep(3000);
    if (OrderLink(window, queue_)) return Failed("the network printer's status window shows an order link at low toner");
    if (HWND order = Control(window, 135, false); order && (IsWindowVisible(order) || IsWindowEnabled(order)))
      return Failed("the network printer's consumables page offers \"Order Supplies Online...\"");
    const StepResult usb = OrderOnUsb(consoleWindow);
    if (usb.outcome != Outcome::kDone) return usb;
    return Done("the status window followed the job, paper out and toner low, and offered no ordering for the "
                "network printer; " + usb.message);
  }

 private:
  // The printer on USB001 at low toner: its status window's order link
  // starts the supplies program with the printer's options, which opens
  // the order address in the owner's browser.
  StepResult OrderOnUsb(HWND consoleWindow) {
    const std::string queue = qvplat::ToUtf8(usbQueue_);
    // A letter first: the spooler opens the port through the language
    // monitor, which then reads the printer's status back over USB.
    if (!PrintDocument(usbQueue_, u"Letter on USB", u"A letter printed on the printer on USB."))
      return Failed("the letter does not print on " + queue);
    if (!WaitUntil([&] { return life_.AskUsbPrinter("jobs\npjl", "end of pjl").find("Letter on USB") != std::string::npos; },
                   60s))
      return Failed("the letter never reached the printer on USB");
    HWND window = nullptr;
    for (int attempt = 0; attempt < 6 && !window; ++attempt) {
      PROCESS_INFORMATION open = Start(std::u16string(u"\"") + kStatusFolder + u"QVSTATPROV.EXE\" /P:" + usbQueue_);
      if (open.hProcess) WaitForSingleObject(open.hProcess, 20000);
      Close(open);
      window = WaitForStatusWindow(usbQueue_, 10s);
    }
    if (!window) return Failed("QVSTATPROV.EXE /P:" + queue + " showed no status window");
    life_.AskUsbPrinter("tonerlow", "state:");
    PostMessageW(consoleWindow, kRefresh, 0, 0);
    constexpr char kTonerLow[] = "The consumables need to be replaced soon.";
    if (!WaitForStatus(window, kTonerLow, 90s)) {
      Picture("usb-toner-low-not-shown");
      return Failed("the USB printer's status window read \"" + StatusText(window) + "\" at low toner");
    }
    HWND link = nullptr;
    if (!WaitUntil([&] { return (link = OrderLink(window, usbQueue_)) != nullptr; }, 30s)) {
      Picture("usb-no-order-link");
      return Failed("the USB printer's status window offers no order link at low toner");
    }
    Picture("usb-toner-low");
    // The owner clicks the link, as a hand on the mouse does (again when
    // nothing came of it: a click the window took before it was ready).
    const size_t before = qvtest::BrowserAddresses().size();  // a run killed here before left its pages
    std::vector<std::u16string> opened;
    for (int click = 0; click < 3 && opened.size() <= before; ++click) {
      RECT r{};
      GetWindowRect(link, &r);
      if (screen_.name().empty() || !ClickScreen(screen_.name(), (r.left + r.right) / 2, (r.top + r.bottom) / 2)) {
        PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
      }
      WaitUntil([&] { return (opened = qvtest::BrowserAddresses()).size() > before; }, 20s);
    }
    if (opened.size() <= before) {
      Picture("no-order-page");
      return Failed("the order link opened no page in the browser");
    }
    const std::string address = qvplat::ToUtf8(opened[before]);
    life_.Say("   the browser opened " + address);
    // The options the window started the supplies program with, kept by
    // the printer's service tag; the address is the one the supplies
    // program makes of them (the model from the queue's driver, the tag).
    const std::string options = ServiceTagOptions();
    life_.Say("   the supplies program's options: " + options);
    if (options.rfind("/LP:\"" + queue + "\"", 0) != 0)
      return Failed("the status window started the supplies program with " + options + ", not /LP:\"" + queue + "\"");
    if (address.rfind(qvplat::ToUtf8(kOrderSite), 0) != 0 || address.find("MD=7410") == std::string::npos ||
        address.find("ST=QV7410A") == std::string::npos)
      return Failed("the browser was given " + address + ", not the P7410's order address");
    if (WaitUntil([] { return TextOf(qvtest::BrowserWindow()) == u"order - Browser"; }, 20s)) Picture("order-page");
    return Done("at low toner the USB printer's order link started qvsupplies " + options.substr(0, options.find(" /DL")) +
                ", which opened " + address);
  }

  // The options the status window keeps for the printer's service tag.
  static std::string ServiceTagOptions() {
    char16_t text[1024] = {};
    DWORD size = sizeof text - 2;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, (std::u16string(qvstatus::kReorderKey) + u"\\ServiceTag").c_str(), u"QV7410A",
                     RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
      return {};
    return qvplat::ToUtf8(text);
  }
  // The console's top-level windows, shown or not, with their titles.
  std::string ConsoleWindows() const {
    struct Seen {
      DWORD process;
      std::string list;
    } seen{console_.dwProcessId, {}};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Seen*>(p);
          if (ProcessOf(w) != s->process) return TRUE;
          WCHAR title[256] = {}, name[128] = {};
          GetWindowTextW(w, title, 256);
          GetClassNameW(w, name, 128);
          s->list += std::string(s->list.empty() ? "" : "; ") + qvplat::ToUtf8(name) + " \"" + qvplat::ToUtf8(title) +
                     "\"" + (IsWindowVisible(w) ? " shown" : "");
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    return seen.list;
  }
  // Whether the console has a window, shown or not, titled for `queue`.
  bool HasWindowFor(const std::u16string& queue) const { return HasStatusWindowFor(console_.dwProcessId, queue); }
  static DWORD ReadNumber(HKEY root, const char16_t* key, const char16_t* name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return 0xFFFFFFFF;
    return value;
  }
  static std::string Title(HWND w) {
    WCHAR title[256] = {};
    GetWindowTextW(w, title, 256);
    return qvplat::ToUtf8(title);
  }
  // A program of the PC started on the life's display.
  PROCESS_INFORMATION Start(const std::u16string& commandLine) {
    const char* had = std::getenv("DISPLAY");
    const std::string before = had ? had : "";
    if (!screen_.name().empty()) setenv("DISPLAY", screen_.name().c_str(), 1);
    std::u16string line = commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) pi = {};
    if (had) setenv("DISPLAY", before.c_str(), 1);
    else unsetenv("DISPLAY");
    return pi;
  }
  static void Close(PROCESS_INFORMATION& pi) {
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    pi = {};
  }
  // The printer's status window of the console's, once it shows.
  HWND WaitForStatusWindow(std::chrono::seconds limit) { return WaitForStatusWindow(queue_, limit); }
  HWND WaitForStatusWindow(const std::u16string& queue, std::chrono::seconds limit) {
    const std::string printer = qvplat::ToUtf8(queue);
    return WaitForWindow(
        [&](HWND w, const std::string& title) {
          return ProcessOf(w) == console_.dwProcessId && title.find(printer) != std::string::npos;
        },
        limit);
  }
  // The status text of the status window's page (control 201), as shown.
  static std::string StatusText(HWND window) {
    std::string text;
    EnumChildWindows(
        window,
        [](HWND w, LPARAM p) -> BOOL {
          if (GetDlgCtrlID(w) != 201 || !IsWindowVisible(w)) return TRUE;
          WCHAR t[512] = {};
          GetWindowTextW(w, t, 512);
          *reinterpret_cast<std::string*>(p) = qvplat::ToUtf8(t);
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
  }
  bool WaitForStatus(HWND window, const std::string& shows, std::chrono::seconds limit) {
    return WaitUntil([&] { return StatusText(window).find(shows) != std::string::npos; }, limit);
  }
  // The shown, enabled order link (the placeholder 141's link, id 1141) of
  // the status window or of a toner alert of the console's for the printer.
  HWND OrderLink(HWND window, const std::u16string& printer) {
    struct Found {
      HWND link = nullptr;
    } found;
    auto search = [&](HWND top) {
      EnumChildWindows(
          top,
          [](HWND w, LPARAM p) -> BOOL {
            if (GetDlgCtrlID(w) != 1141 || !IsWindowVisible(w) || !IsWindowEnabled(w)) return TRUE;
            reinterpret_cast<Found*>(p)->link = w;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&found));
    };
    search(window);
    const std::string name = qvplat::ToUtf8(printer);
    for (const auto& [w, title] : OthersWindows())
      if (!found.link && w != window && ProcessOf(w) == console_.dwProcessId && title.find(name) != std::string::npos)
        search(w);
    return found.link;
  }
  void Picture(const std::string& name) {
    // The window's new text is read before the display has it painted.
    Sleep(1000);
    const std::string file = "4-" + name + ".png";
    if (!screen_.name().empty() && screen_.Write((life_.paths().shots() / file).string(), 10s))
      life_.Say("   picture " + file);
  }
  void End() {
    if (console_.hProcess) {
      // The console's own stop event, as the set-up stops it.
      HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, u"Global\\QVSTATPROV_STOP");
      if (stop) SetEvent(stop);
      if (WaitForSingleObject(console_.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(console_.hProcess, 1);
      if (stop) CloseHandle(stop);
      Close(console_);
    }
    // Whatever else of the step still shows (the supplies program, a message).
    EndOthersShowing();
    if (laidOut_) TakeAwayStatusMonitor(life_);
    laidOut_ = false;
  }

  Life& life_;
  XScreen screen_;
  std::u16string queue_, usbQueue_;
  PROCESS_INFORMATION console_{};
  bool laidOut_ = false;
};

}  // namespace

StepResult Status(Life& life) {
  StatusStep step(life);
  return step.Run();
}

}  // namespace qvlife
