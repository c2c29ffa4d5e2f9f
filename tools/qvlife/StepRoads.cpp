// ---- 2: the installer's USB and Ethernet roads
//
// The package starts the media's installer (D:\Setup\qvinstaller.exe) and
// its owner takes the one-click road of its top screen: Next, the firewall
// notice answered, the search screen. The installer's Ethernet stage starts
// the configuration tool beside it (D:\Setup\qvactool.exe /search_ethernet),
// whose broadcast looks for the P7410 and tells the installer's window what
// it found; the USB stage then counts the model's printers on the PC's USB
// ports. Each road ends as the installer starts the package's installation
// program (D:\Setup\Setup\install.exe, the package itself) with the road's
// switches, which the package writes down.
//   The USB road: a P7410 on the PC's USB (the simulator's USB device on
//   USB001), no network printer: "/usb /oneclick".
//   The Ethernet road: the P7410 of the printers' link at 10.78.0.2 (root
//   only): "/ethernet /oneclick".
// Then the owner sets the network printer's address: the installer's main
// menu, Change, which starts the tool's wizard; the IP function over the
// network, the printer its search lists, a fixed address; the tool sends it
// (the printer takes "@PJL IWASETTCPIP"), reads it back after the restart,
// and its Finish ends the tool and the installer behind it.
#include <algorithm>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "SimulatorLink.h"
#include "StepTools.h"
#include "XScreen.h"
#include "qvplat/text.h"
#include "win/processes.h"
#include "win/commctrl.h"
#include "win/user.h"

namespace qvlife {

namespace fs = std::filesystem;

namespace {

constexpr char kScreenTitle[] = "P7410 Printer Setting Utility";
constexpr int kNext = 1010;  // the top screen's Next (IDC_NEXT)

// Waits until a shown window of the process `pid` shows the control `id`:
// the window, or null at the limit.
HWND WaitForControl(DWORD pid, int id, std::chrono::seconds limit, HWND* control = nullptr) {
  HWND found = nullptr;
  const HWND top = WaitForWindow(
      [&](HWND w, const std::string&) {
        if (ProcessOf(w) != pid) return false;
        found = Control(w, id);
        return found != nullptr;
      },
      limit);
  if (control) *control = found;
  return top;
}

// A click on another process's button (posted, as the click's own
// messages are: a click that opens a modal box does not hold the life).

// The installer of one road, started from the media as the package starts
// it, on the life's display.
class Installer {
 public:
  Installer(Life& life, XScreen& screen, bool shown, std::string road)
      : life_(life), screen_(screen), shown_(shown), road_(std::move(road)) {}
  ~Installer() { End(); }

  bool Start(std::string* why) {
    std::error_code ec;
    fs::remove(Note(), ec);
    // The installer the CD's package started (step 1) is the first road's.
    void* handed = nullptr;
    unsigned long pid = 0;
    if (life_.TakeInstaller(&handed, &pid)) {
      process_.hProcess = handed;
      process_.dwProcessId = pid;
      return true;
    }
    const char* had = std::getenv("DISPLAY");
    const std::string before = had ? had : "";
    if (shown_) setenv("DISPLAY", screen_.name().c_str(), 1);
    std::u16string command = u"\"D:\\Setup\\qvinstaller.exe\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    const BOOL started = CreateProcessW(u"D:\\Setup\\qvinstaller.exe", command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, u"D:\\Setup\\", &start, &process_);
    if (had) setenv("DISPLAY", before.c_str(), 1);
    else unsetenv("DISPLAY");
    if (!started) *why = "the media's installer does not start (" + std::to_string(GetLastError()) + ")";
    return started;
  }
  // A shown window of the installer's: a screen (titled as the screens)
  // or, with `box`, a message box (any other title).
  HWND Wait(bool box, std::chrono::seconds limit, HWND other = nullptr) const {
    const DWORD pid = process_.dwProcessId;
    return WaitForWindow(
        [&](HWND w, const std::string& title) {
          return ProcessOf(w) == pid && w != other && (title == kScreenTitle) != box;
        },
        limit);
  }
  bool Gone(HWND w) const { return !IsWindow(w) || !IsWindowVisible(w); }
  DWORD Pid() const { return process_.dwProcessId; }
  void Picture(const std::string& name) {
    const std::string file = "2-" + road_ + "-" + name + ".png";
    if (shown_ && screen_.Write((life_.paths().shots() / file).string(), std::chrono::seconds(10)))
      life_.Say("   picture " + file);
  }
  // The top screen's Next, as a click posts it; again while the screen
  // stays (a click that came before the screen took input).
  bool Press(HWND w, int control, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      PostMessageW(w, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), 0);
      for (int i = 0; i < 40; ++i) {
        if (Gone(w)) return true;
        Sleep(50);
      }
    }
    return Gone(w);
  }
  // The command line the package was started with by the installer. The
  // installer starts it as it closes: the package may write its line after
  // the installer has ended, so an ended installer is given a while more.
  std::string Started(std::chrono::seconds limit) const {
    std::string said;
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    while (said.empty() && std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(Note());
      std::getline(in, said);
      if (!said.empty()) break;
      if (!ended && WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) {
        ended = true;
        deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(20));
      } else if (ended) {
        Sleep(50);
      }
    }
    return said;
  }
  // How the installer ended, for a road that ends without its program.
  std::string HowItEnded() const {
    DWORD code = 0;
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_.hProcess, &code))
      return "it still runs";
    std::string windows;
    for (const auto& [w, title] : OthersWindows()) windows += "; a window \"" + title + "\" stays";
    return "it ended with " + std::to_string(code) + windows;
  }
  bool Ends(std::chrono::seconds limit) const {
    return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count() * 1000)) == WAIT_OBJECT_0;
  }
  // Whatever still runs of the road's programs (the installer, the tool)
  // ends with the road.
  void End() {
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    EndOthersShowing();
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
  }

 private:
  fs::path Note() const { return life_.paths().life / "package-starts.log"; }
  Life& life_;
  XScreen& screen_;
  bool shown_;
  std::string road_;
  PROCESS_INFORMATION process_{};
};

// The one-click road from the top screen to the package's installation
// program: the command line it was started with, or empty with the reason.
std::string OneClick(Life& life, XScreen& screen, bool shown, const std::string& road, std::string* why) {
  Installer installer(life, screen, shown, road);
  if (!installer.Start(why)) return {};
  HWND top = installer.Wait(false, std::chrono::seconds(60));
  if (!top) {
    installer.Picture("no-top-screen");
    *why = "the installer shows no top screen";
    for (const auto& [w, title] : OthersWindows()) *why += "; a window \"" + title + "\" of " + std::to_string(ProcessOf(w));
    return {};
  }
  // The splash goes before the top screen: the screen that stays.
  Sleep(500);
  if (installer.Gone(top)) top = installer.Wait(false, std::chrono::seconds(60));
  if (!top) {
    *why = "the installer's top screen did not stay";
    return {};
  }
  installer.Picture("top");
  if (!installer.Press(top, kNext, std::chrono::seconds(20))) {
    *why = "Next on the installer's top screen did not take it on";
    return {};
  }
  HWND notice = installer.Wait(true, std::chrono::seconds(60));
  if (!notice) {
    *why = "the search screen showed no firewall notice";
    return {};
  }
  installer.Picture("firewall-notice");
  if (!installer.Press(notice, IDOK, std::chrono::seconds(20))) {
    *why = "OK on the firewall notice did not close it";
    return {};
  }
  // The search screen once the notice's place is painted again.
  if (installer.Wait(false, std::chrono::seconds(10))) {
    Sleep(1000);
    installer.Picture("searching");
  }
  const std::string started = installer.Started(std::chrono::seconds(180));
  if (started.empty()) {
    installer.Picture("no-installation");
    *why = "the installer started no installation program (" + installer.HowItEnded() + ")";
    return {};
  }
  if (!installer.Ends(std::chrono::seconds(30))) {
    *why = "the installer did not end once it started the installation (" + started + ")";
    return {};
  }
  return started;
}

// The configuration tool started from the installer's main menu (Change)
// setting the network printer's address: its wizard's IP function over the
// network, the printer the tool's search lists, a fixed address (the one
// the link gives it, 10.78.0.2/24 by 10.78.0.1) through the advanced page,
// confirmed and sent. What the printer was told, or empty with the reason.
std::string SetAddress(Life& life, XScreen& screen, bool shown, std::string* why) {
  Installer installer(life, screen, shown, "address");
  if (!installer.Start(why)) return {};
  HWND top = installer.Wait(false, std::chrono::seconds(60));
  Sleep(500);
  if (top && installer.Gone(top)) top = installer.Wait(false, std::chrono::seconds(60));
  if (!top) {
    installer.Picture("no-top-screen");
    *why = "the installer shows no top screen";
    for (const auto& [w, title] : OthersWindows()) *why += "; a window \"" + title + "\" of " + std::to_string(ProcessOf(w));
    return {};
  }
  if (!installer.Press(top, 1110, std::chrono::seconds(20))) {  // Main Menu
    *why = "Main Menu on the installer's top screen did not take it on";
    return {};
  }
  HWND change = nullptr;
  HWND menu = WaitForControl(installer.Pid(), 1123, std::chrono::seconds(60), &change);
  if (!menu) {
    *why = "the installer's main menu shows no Change";
    return {};
  }
  Sleep(500);
  installer.Picture("main-menu");
  if (!PostClick(change)) {
    *why = "Change on the main menu cannot be clicked";
    return {};
  }
  // The tool's wizard: a window of a process of its own.
  const DWORD self = GetCurrentProcessId();
  HWND tool = WaitForWindow(
      [&](HWND w, const std::string&) { return ProcessOf(w) != installer.Pid() && ProcessOf(w) != self && Control(w, 1036); },
      std::chrono::seconds(60));
  if (!tool) {
    *why = "Change started no configuration tool's wizard (its welcome page)";
    return {};
  }
  const DWORD pid = ProcessOf(tool);
  // One page after the other: its own control shown, a picture, what the
  // user does, Next.
  auto page = [&](int id, const std::string& name, const std::function<bool(HWND)>& act, int next = 2) {
    HWND control = nullptr;
    HWND frame = WaitForControl(pid, id, std::chrono::seconds(90), &control);
    if (!frame) {
      *why = "the tool's wizard never showed its page for " + name;
      return false;
    }
    Sleep(400);
    installer.Picture("tool-" + name);
    if (act && !act(frame)) return false;
    if (next && !PostClick(Control(frame, next))) {
      *why = "the tool's " + name + " page has no Next";
      return false;
    }
    // The page goes before the next one shows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Control(frame, id) && std::chrono::steady_clock::now() < deadline) Sleep(50);
    return true;
  };
  auto set = [&](HWND frame, int id, const char16_t* text) {
    HWND edit = Control(frame, id);
    if (!edit || !SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) {
      *why = "the tool's address page does not take its field " + std::to_string(id);
      return false;
    }
    return true;
  };
  if (!page(1036, "welcome", nullptr)) return {};  // the IP address function, ticked as it comes
  if (!page(1042, "method", nullptr)) return {};   // over the network, as it comes
  // The printers the tool's search lists: the search runs behind its wait
  // box (a window of the tool's own beside the wizard, its text control
  // 1103), and the list shows what it found with its first row chosen.
  // The list's rows are the tool's own records (a list view's items do not
  // cross processes): the address it was sent proves the printer chosen.
  if (!page(1048, "printers", [&](HWND frame) {
        auto box = [&] {
          for (const auto& [w, title] : OthersWindows())
            if (w != frame && ProcessOf(w) == pid && IsWindowVisible(w) && Control(w, 1103)) return true;
          return false;
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!box() && std::chrono::steady_clock::now() < deadline) Sleep(50);
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (box() && std::chrono::steady_clock::now() < deadline) Sleep(100);
        if (box()) {
          *why = "the tool's search did not end";
          return false;
        }
        Sleep(500);
        installer.Picture("tool-printers-found");
        return true;
      }))
    return {};
  if (!page(1167, "default-address", [&](HWND frame) { return PostClick(Control(frame, 1167)); }, 0)) return {};
  if (!page(1018, "address", [&](HWND frame) {
        HWND type = Control(frame, 1018);
        SendMessageW(type, CB_SETCURSEL, 1, 0);  // Fixed IP
        PostMessageW(GetParent(type), WM_COMMAND, MAKEWPARAM(1018, CBN_SELCHANGE), reinterpret_cast<LPARAM>(type));
        Sleep(300);
        if (!set(frame, 1020, u"10.78.0.2") || !set(frame, 1022, u"255.255.255.0") || !set(frame, 1024, u"10.78.0.1"))
          return false;
        Sleep(300);
        installer.Picture("tool-address-typed");
        return true;
      }))
    return {};
  if (!page(1100, "confirm", nullptr)) return {};
  // Sent, the printer restarts and is read back; the wizard ends on its
  // completion page, whose Finish ends the tool; the tool tells the
  // installer waiting behind it, which ends too.
  if (!page(1093, "complete", nullptr)) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto shows = [&] {
    for (const auto& [w, title] : OthersWindows())
      if (ProcessOf(w) == pid) return true;
    return false;
  };
  while (shows() && std::chrono::steady_clock::now() < deadline) Sleep(50);
  if (shows()) {
    *why = "Finish on the tool's completion page did not end the tool";
    return {};
  }
  if (!installer.Ends(std::chrono::seconds(30))) {
    installer.Picture("installer-stays");
    *why = "the installer did not end once the tool finished";
    return {};
  }
  return life.AskNetworkPrinter("pjl", "end of pjl");
}

}  // namespace

StepResult Roads(Life& life) {
  // With root, the roads run on the printers' link (its own network): the
  // tool's broadcast reaches the link's printers and no other. The display
  // is made in that network too, so that its programs reach it by its
  // abstract socket whatever another display did to its socket file.
  std::string linkWhy;
  const bool link = qvsimtest::SimulatorLink::Open(&linkWhy);
  // The display of the installer the CD's package started, else one of the step's own.
  const std::unique_ptr<XScreen> handed = life.TakeInstallerScreen();
  XScreen own;
  XScreen& screen = handed ? *handed : own;
  std::string why;
  const bool shown = handed || screen.Start(&why);
  if (!shown) life.Say("   no pictures of the programs' windows: " + why);
  // The server starts over whenever its last client leaves, and a program
  // that comes then (the next road's installer) finds no server and stays
  // headless: the step stays a client of its own until it ends.
  struct Held {
    xcb_connection_t* c = nullptr;
    ~Held() {
      if (c) xcb_disconnect(c);
    }
  } held;
  if (shown) held.c = xcb_connect(screen.name().c_str(), nullptr);

  // The USB road: the cable in, no printer on the network; the cable out
  // again for the Ethernet road.
  if (!life.PlugUsbPrinter(&why)) return Failed(why);
  life.Say("   a P7410 on the PC's USB port USB001");
  const std::string usbStarted = OneClick(life, screen, shown, "usb", &why);
  const std::string usbPjl = life.AskUsbPrinter("pjl", "end of pjl");
  life.UnplugUsbPrinter();
  if (usbStarted.empty()) return Failed("the USB road: " + why);
  life.Say("   the USB road started: " + usbStarted);
  if (usbStarted.rfind("\"D:\\Setup\\Setup\\install.exe\" /usb /oneclick /lang:1033", 0) != 0)
    return Failed("the USB road started " + usbStarted + ", not the installation with the one-click USB switches");
  if (usbPjl.find("@PJL INFO ID") == std::string::npos)
    return Failed("the installer's USB stage never asked the USB printer who it is:\n" + usbPjl);

  // The Ethernet road: the configuration tool finds the network printer.
  if (!link) return Done("the USB road ended in " + usbStarted + "; the Ethernet road skipped: " + linkWhy);
  if (!life.NetworkPrinters(&why)) return Failed("the network printers do not switch on: " + why);
  life.Say("   the P7410 on the network at 10.78.0.2, another model's agent at 10.78.0.4");
  const std::string netStarted = OneClick(life, screen, shown, "ethernet", &why);
  if (netStarted.empty()) return Failed("the Ethernet road: " + why);
  life.Say("   the Ethernet road started: " + netStarted);
  if (netStarted.rfind("\"D:\\Setup\\Setup\\install.exe\" /ethernet /oneclick /lang:1033", 0) != 0)
    return Failed("the Ethernet road started " + netStarted +
                  ", not the installation with the one-click Ethernet switches");
  // The tool sets the network printer's address.
  const std::string told = SetAddress(life, screen, shown, &why);
  if (told.empty()) return Failed("the tool's address setting: " + why);
  if (told.find("@PJL IWASETTCPIP IPMODE=MANUAL") == std::string::npos ||
      told.find("@PJL IWASETTCPIP IPADDRESS=0A4E0002") == std::string::npos)
    return Failed("the tool did not send the printer its fixed address:\n" + told);
  life.Say("   the printer was told IPMODE=MANUAL IPADDRESS=0A4E0002 (10.78.0.2)");
  return Done("the USB road ended in " + usbStarted + ", the Ethernet road (the tool's search) in " + netStarted +
              "; the tool set the network printer's address");
}

}  // namespace qvlife
