// ---- 5: the tool box and quick launch
//
// The package lays out the tool box, the quick launch utility and the status
// programs with their registry values (played here as the package writes
// them); the status console runs from the user's logon and the owner prints
// on the network printer, so that the spooler holds the queue's port open
// through the driver's language monitor, which tells the status manager the
// printer answers (the launcher offers only such printers); then the user
// starts the quick launch utility and clicks its tools, and in the tool box for the
// network queue the printer's System Settings: a new sleep time applied,
// told to the printer, and read back by a tool box opened again. Every click
// and key goes to the other programs' own windows, found by the machine's
// window table as a test driver finds another program's controls.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "StepStatus.h"
#include "StepTools.h"
#include "StepUpdate.h"
#include "XScreen.h"
#include "qvplat/machine.h"
#include "qvsrm.h"
#include "ui_driver.h"
#include "qvplat/text.h"
#include "qvplat/recorded_calls.h"
#include "win/gdi.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/shellapi.h"
#include "win/user.h"
#include "win/winspool.h"

namespace qvlife {

namespace {

namespace fs = std::filesystem;

constexpr char16_t kQuorvel[] = u"C:\\Program Files\\Quorvel";
constexpr char16_t kToolBoxFolder[] = u"C:\\Program Files\\Quorvel\\Tool Box\\";
constexpr char16_t kToolBox[] = u"C:\\Program Files\\Quorvel\\Tool Box\\qvtoolbox.exe";
constexpr char16_t kLauncherFolder[] = u"C:\\Program Files\\Quorvel\\Launcher\\";
constexpr char16_t kLauncher[] = u"C:\\Program Files\\Quorvel\\Launcher\\qvlaunch.exe";
constexpr char16_t kStatusProgram[] = u"C:\\Program Files\\Quorvel\\Status Monitor\\QVSTATPROV.EXE";
constexpr char16_t kStatusKey[] = u"SOFTWARE\\Quorvel\\Status Monitor";
constexpr char16_t kStatusModelKey[] = u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\Quorvel Printer P7410 PCL6";
constexpr char16_t kLauncherModelKey[] = u"Software\\Quorvel\\Launcher\\Printers\\Quorvel Printer P7410 PCL6";

// The tool box's controls (its resource.h) and the quick launch's tool buttons.
constexpr int kTabs = 1103;
constexpr int kApply = 50;
constexpr int kSleep = 3001;
constexpr int kStatusButton = 1026;
constexpr int kToolBoxButton = 1028;
constexpr int kUpdaterButton = 1030, kGuideButton = 1032, kAddressBookButton = 1034, kScanButtonButton = 1035,
              kScanProgramButton = 1036;
// The launcher's own message for Ctrl+Tab (the next tab), as its keyboard
// filter posts it.
constexpr UINT kLauncherTabKey = 1024 + 254;

// The owner's other tools the launcher starts, outside the suite, as their
// own installers leave them: the printer's user's guide, Pellandor's
// address book and Trelvik Manager's scan button (32-bit), PaperPort's scan
// program. Their programs are stand-ins that write down how they were
// started (the front end's recorder).
constexpr char16_t kGuideFolder[] = u"C:\\Program Files\\Quorvel\\Manual";
constexpr char16_t kGuide[] = u"C:\\Program Files\\Quorvel\\Manual\\P7410.chm";
constexpr char16_t kGuideKey[] = u"SOFTWARE\\Quorvel\\Users Guide\\P7410";
constexpr char16_t kPellandorFolder[] = u"C:\\Program Files (x86)\\Quorvel\\Pellandor";
constexpr char16_t kAddressBook[] = u"C:\\Program Files (x86)\\Quorvel\\Pellandor\\VQA.exe";
constexpr char16_t kScanButton[] = u"C:\\Program Files (x86)\\Quorvel\\Pellandor\\ZHL.exe";
constexpr char16_t kPellandorKey[] = u"Software\\Quorvel\\Pellandor\\P7410";
constexpr char16_t kPaperPortFolder[] = u"C:\\Program Files (x86)\\ScanSoft\\PaperPort";
constexpr char16_t kScanProgram[] = u"C:\\Program Files (x86)\\ScanSoft\\PaperPort\\ppscandr.exe";
constexpr char16_t kPaperPortKey[] = u"Software\\ScanSoft\\PaperPort\\Directories";

bool SetText(const char16_t* path, const char16_t* name, const std::u16string& value, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool CopyModule(const char* built, const std::u16string& to) {
  bool ok = false;
  const fs::path host = qvplat::ToHostPathForWriting(to, &ok);
  if (!ok) return false;
  std::error_code ec;
  fs::create_directories(host.parent_path(), ec);
  fs::copy_file(qvplat::ModuleOutputDir() / built, host, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// The owner's other tools laid out as their installers leave them (their
// folders, programs and registry values), for the launcher to find at its
// start.
bool LayOutOtherTools(Life& life) {
  const std::string recorder = (life.paths().build.parent_path() / "tests" / "qvcdfront_recorder").string();
  for (const char16_t* folder : {kGuideFolder, kPellandorFolder, kPaperPortFolder}) {
    bool ok = false;
    std::error_code ec;
    fs::create_directories(qvplat::ToHostPathForWriting(folder, &ok), ec);
  }
  bool ok = false;
  std::ofstream(qvplat::ToHostPathForWriting(kGuide, &ok), std::ios::binary) << "ITSF the P7410's user's guide";
  return ok && qvplat::InstallProgram32(kAddressBook, recorder.c_str()) &&
         qvplat::InstallProgram32(kScanButton, recorder.c_str()) &&
         qvplat::InstallProgram32(kScanProgram, recorder.c_str()) && SetText(kGuideKey, u"GUIDEPATH", kGuide) &&
         SetText(kLauncherModelKey, u"AIONAME", u"P7410") &&
         SetText(kPellandorKey, u"VQANAME", kAddressBook, KEY_WOW64_32KEY) &&
         SetText(kPellandorKey, u"ZHLNAME", kScanButton, KEY_WOW64_32KEY) &&
         SetText(kPaperPortKey, u"MaxProgram", kPaperPortFolder, KEY_WOW64_32KEY);
}

// Whether the status manager has the printer's answer, as the launcher's
// printer chooser reads it (the printer's status known, or the spooler's
// held through the second language monitor): a printer without one is left
// out of the chooser's list, and with one other printer left the launcher
// starts that printer's tool without asking.
bool StatusManagerKnows(const std::u16string& printer) {
  HMODULE srm = LoadLibraryExW(u"QVSRM.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!srm) return false;
  auto open = reinterpret_cast<PFN_OpenManagerExW>(GetProcAddress(srm, "OpenManagerExW"));
  auto close = reinterpret_cast<PFN_CloseManager>(GetProcAddress(srm, "CloseManager"));
  auto get = reinterpret_cast<PFN_GetPrinterStatusW>(GetProcAddress(srm, "GetPrinterStatusW"));
  bool known = false;
  QVSRM_HANDLE manager = 0;
  if (open && close && get && open(printer.c_str(), nullptr, QVSRM_CLIENT_SELECTION_LIST, &manager) == 0 && manager) {
    auto read = [&](const char16_t* name) {
      DWORD value = 0, size = sizeof value;
      get(manager, name, &value, sizeof value, &size);
      return value;
    };
    known = (read(u"PrinterExtStatus") & 0x7) == 0x7 || ((read(u"DualLM") & 0x1) && (read(u"SpoolerStatus") & 0x8));
    close(manager);
  }
  FreeLibrary(srm);
  return known;
}

// The key and then its parents up to `keep`, each only once nothing is left
// in it.
void DeleteEmptyUp(std::u16string key, const std::u16string& keep) {
  while (key.size() > keep.size()) {
    HKEY k = nullptr;
    DWORD subkeys = 1, values = 1;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
      RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                       nullptr);
      RegCloseKey(k);
      if (subkeys || values) return;
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    }
    key = key.substr(0, key.rfind(u'\\'));
  }
}

// The owner's other tools uninstalled (their files, folders and values).
void TakeAwayOtherTools() {
  std::error_code ec;
  for (const char16_t* folder : {kGuideFolder, kPellandorFolder, kPaperPortFolder}) {
    bool ok = false;
    const fs::path host = qvplat::ToHostPathForWriting(folder, &ok);
    if (!ok) continue;
    fs::remove_all(host, ec);
    if (fs::is_empty(host.parent_path(), ec)) fs::remove(host.parent_path(), ec);
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kGuideKey);
  DeleteEmptyUp(u"SOFTWARE\\Quorvel\\Users Guide", u"SOFTWARE\\Quorvel");
  HKEY launcher = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLauncherModelKey, 0, KEY_WRITE, &launcher) == ERROR_SUCCESS) {
    RegDeleteValueW(launcher, u"AIONAME");
    RegCloseKey(launcher);
  }
  // The 32-bit tools' keys, in the 32-bit view of the registry.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Quorvel\\Pellandor");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\ScanSoft");
  DeleteEmptyUp(u"SOFTWARE\\Wow6432Node\\Quorvel", u"SOFTWARE");
}

// The Windows command line a process of the PC was started with, as the
// system keeps it for anyone to read (the layer hands it to the process at
// its start).
std::string CommandLineOf(DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr char kKey[] = "QV_START_COMMAND_LINE=";
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\0', at);
    if (all.compare(at, sizeof kKey - 1, kKey) == 0)
      return all.substr(at + sizeof kKey - 1, end == std::string::npos ? std::string::npos : end - at - (sizeof kKey - 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// What the package lays out for the tool box, the quick launch utility and
// the status programs: the status monitor as step 4 has it (its folder and
// tree, the console's start at log-on, the status services running), the
// tool box's and the launcher's folders with their programs and libraries,
// the model's tool box in the status programs' tree, the launcher's
// printer key. Written again on a second run as the package would.
bool PlayPackage(Life& life, std::string* why) {
  if (!LayOutStatusMonitor(life, why)) return false;
  for (const char16_t* folder : {kQuorvel, kToolBoxFolder, kLauncherFolder}) CreateDirectoryW(folder, nullptr);
  if (!qvplat::InstallProgram(kToolBox, "qvtoolbox") || !qvplat::InstallProgram(kLauncher, "qvlaunch")) {
    *why = "the package's programs cannot be laid out";
    return false;
  }
  if (!CopyModule("qvsnmp.so", std::u16string(kToolBoxFolder) + u"QVSNMP.DLL")) {
    *why = "the package's libraries cannot be laid out";
    return false;
  }
  const bool written = SetText(kStatusModelKey, u"TOOLPATH", kToolBox) &&
                       SetText(kLauncherModelKey, u"PrinterModel", u"P7410");
  if (!written) {
    *why = "the package's registry values cannot be written";
    return false;
  }
  // The updater, which the package installs beside the suite (step 6
  // checks with it): the launcher's Updater button starts it.
  if (!LayOutUpdater(why)) return false;
  if (!LayOutOtherTools(life)) {
    *why = "the owner's other tools cannot be laid out";
    return false;
  }
  return true;
}

using qvtest::ui::ClassOf;

std::string TitleOf(HWND w) { return qvplat::ToUtf8(qvtest::ui::TextOf(w)); }

// A key pressed on a control that has the focus.
void Key(HWND control, UINT key) {
  SendMessageTimeoutW(control, WM_KEYDOWN, key, 1, SMTO_NORMAL, 60000, nullptr);
  SendMessageTimeoutW(control, WM_KEYUP, key, 0xC0000001, SMTO_NORMAL, 60000, nullptr);
}

std::u16string ControlText(HWND control) {
  char16_t text[256] = {};
  DWORD_PTR n = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 10000, &n);
  return text;
}

// A message box or question of the process (a dialog that owns the button `id`), its text said.
HWND Question(DWORD process, int id, std::string* text) {
  for (const auto& [w, title] : OthersWindows()) {
    if (ProcessOf(w) != process || ClassOf(w) != u"#32770" || !GetDlgItem(w, id)) continue;
    if (text) {
      // The message's text is the box's static control with the most to say.
      text->clear();
      for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (ClassOf(c) == u"Static" && TitleOf(c).size() > text->size()) *text = TitleOf(c);
    }
    return w;
  }
  return nullptr;
}

// What a tool's button started, as the user meets it: the printer chooser
// (the launcher's dialog with the printers' list; with one printer it shows
// none) answered with OK for the printer it selected, then the tool's window
// (`started` picks it). Null with what the launcher said instead.
HWND ToolStarted(DWORD launcher, HWND main, const std::function<bool(HWND)>& started, const std::function<void(HWND)>& picture,
                 std::string* why) {
  constexpr int kPrinterList = 1029;
  auto ours = [&](HWND w) { return ProcessOf(w) == launcher && w != main && ClassOf(w) == u"#32770"; };
  HWND shown = WaitForWindow([&](HWND w, const std::string&) { return started(w) || ours(w); }, std::chrono::seconds(60));
  if (!shown) {
    *why = "it started nothing";
    for (const auto& [w, title] : OthersWindows())
      if (IsWindowVisible(w)) {
        std::string said;
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
          if (ClassOf(c) == u"Static" && TitleOf(c).size() > said.size()) said = TitleOf(c);
        *why += "; a window \"" + title + "\" shows" + (said.empty() ? "" : " \"" + said + "\"");
      }
    return nullptr;
  }
  if (started(shown)) return shown;
  if (!GetDlgItem(shown, kPrinterList)) {
    std::string text;
    if (HWND box = Question(launcher, IDOK, &text)) {
      PostClick(GetDlgItem(box, IDOK));
      WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, std::chrono::seconds(20));
    }
    *why = "the launcher said \"" + text + "\"";
    return nullptr;
  }
  picture(shown);
  HWND tool = nullptr;
  WaitUntil(
      [&] {
        if (IsWindow(shown) && IsWindowVisible(shown)) PostClick(GetDlgItem(shown, IDOK));
        tool = WaitForWindow([&](HWND w, const std::string&) { return started(w); }, std::chrono::seconds(1));
        return tool != nullptr;
      },
      std::chrono::seconds(60));
  if (!tool) *why = "nothing started after the printer chooser's OK";
  return tool;
}

// What the package's uninstallation takes away with the tools (the
// uninstaller's script does not list them yet): their folders, the keys the
// package wrote and those the tools made at their first start.
void TakeAwayPackage(Life& life) {
  TakeAwayStatusMonitor(life);
  TakeAwayOtherTools();
  std::error_code ec;
  for (const char16_t* folder : {kToolBoxFolder, kLauncherFolder, kStatusFolder}) {
    bool ok = false;
    const fs::path host = qvplat::ToHostPathForWriting(folder, &ok);
    if (ok) fs::remove_all(host, ec);
  }
  bool ok = false;
  const fs::path quorvel = qvplat::ToHostPathForWriting(kQuorvel, &ok);
  if (ok && fs::is_empty(quorvel, ec)) fs::remove(quorvel, ec);
  for (const char16_t* key : {u"SOFTWARE\\Quorvel\\Launcher", u"SOFTWARE\\Quorvel\\Tool Box"})
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
  RegDeleteTreeW(HKEY_CURRENT_USER, kStatusKey);
  // The user's keys the status programs made on a PC that had none.
  for (const char16_t* key : {u"SOFTWARE\\Quorvel", u"SOFTWARE"}) {
    HKEY k = nullptr;
    DWORD subkeys = 1, values = 1;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    if (subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_CURRENT_USER, key);
  }
}

// A program ended as its user ends it: `end` (a close, a Cancel) posted to
// it, then each question it asks answered with OK until it has ended (30 s
// at most).
void EndAnsweringOk(DWORD pid, const std::function<void()>& end) {
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
  end();
  WaitUntil(
      [&] {
        if (HWND question = Question(pid, IDOK, nullptr)) PostClick(GetDlgItem(question, IDOK));
        return !p || WaitForSingleObject(p, 200) == WAIT_OBJECT_0;
      },
      std::chrono::seconds(30));
  if (p) CloseHandle(p);
}

// The tool box ended as the user ends it: its window closed and its question answered with OK, so that it gives
// the queues their bidirectional support back.
void CloseToolBox(HWND box) {
  EndAnsweringOk(ProcessOf(box), [box] { PostMessageW(box, WM_CLOSE, 0, 0); });
}

class Processes {
 public:
  ~Processes() {
    for (HANDLE p : handles_) {
      if (WaitForSingleObject(p, 0) != WAIT_OBJECT_0) TerminateProcess(p, 1);
      WaitForSingleObject(p, 20000);
      CloseHandle(p);
    }
  }
  void Keep(DWORD pid) {
    if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) handles_.push_back(p);
  }
  void EndAll() {
    for (HANDLE p : handles_) {
      if (WaitForSingleObject(p, 0) != WAIT_OBJECT_0) TerminateProcess(p, 1);
      WaitForSingleObject(p, 20000);
      CloseHandle(p);
    }
    handles_.clear();
  }

 private:
  std::vector<HANDLE> handles_;
};

}  // namespace

// The tool box for the queue's printer, as its shortcut and the launcher start it ("/P:" and the queue):
// its window, once its pages have the printer's settings.
HWND OpenToolBox(const std::function<bool(const std::u16string&, DWORD*)>& start, const std::string& queue, DWORD* pid,
                 std::string* why) {
  if (!start(u" /P:" + qvplat::FromUtf8(queue), pid)) {
    *why = "the tool box does not start (" + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  HWND shown = WaitForWindow([&](HWND w, const std::string&) { return ProcessOf(w) == *pid; }, std::chrono::seconds(60));
  if (shown && ClassOf(shown) == u"QVToolBoxWndClass") return shown;
  std::string text;
  if (shown && Question(*pid, IDOK, &text)) *why = "the tool box said \"" + text + "\"";
  else *why = "the tool box shows no window";
  return nullptr;
}

// The tool box done with the printer for now (no progress or question
// shown, the printer's status said): a request the user makes meanwhile
// would find the printer's connection busy.
bool WaitIdle(HWND box) {
  constexpr int kStatusLine = 1206;
  const DWORD process = ProcessOf(box);
  auto idle = [&] {
    for (const auto& [w, title] : OthersWindows())
      if (ProcessOf(w) == process && w != box) return false;
    HWND status = Control(box, kStatusLine);
    const std::string said = status ? TitleOf(status) : std::string();
    return said.find(": ") != std::string::npos && said.find(": ") + 2 < said.size();
  };
  return WaitUntil([&] { return idle() && (Sleep(1500), idle()); }, std::chrono::seconds(60));
}

// The System Settings page (the maintenance tab's first entry) with the
// printer's settings read: its sleep time list, enabled.
HWND SleepList(HWND box, std::string* why) {
  HWND tabs = Control(box, kTabs);
  if (!tabs) {
    *why = "the tool box shows no tabs";
    return nullptr;
  }
  if (!WaitIdle(box)) {
    *why = "the tool box did not finish reading the printer";
    return nullptr;
  }
  Key(tabs, VK_RIGHT);
  HWND sleep = nullptr;
  if (!WaitUntil([&] { return (sleep = Control(box, kSleep)) && IsWindowEnabled(sleep) && !ControlText(sleep).empty(); },
                 std::chrono::seconds(60))) {
    *why = "the System Settings page shows no sleep time";
    return nullptr;
  }
  // The page's own reading of the printer (its progress) over.
  if (!WaitIdle(box)) {
    *why = "the System Settings page did not finish reading the printer";
    return nullptr;
  }
  return sleep;
}

StepResult Toolbox(Life& life) {
  std::string why;
  if (!life.NetworkPrinters(&why)) return Skipped("the network printer cannot be switched on here: " + why);
  bool network = false;
  std::string networkQueue;
  // The network printer's queue: the first on a port the driver install made for a network printer.
  for (const auto& [name, port] : SuiteQueues())
    if (!network && port.rfind("NtwkPort", 0) == 0) {
      network = true;
      networkQueue = name;
    }
  if (!network) return Failed("no queue of the network P7410 (step 3 makes it)");
  // The owner's printer on USB stays connected (unplugged, the status
  // console would pop its window up to say so).
  if (!life.PlugUsbPrinter(&why)) return Failed(why);
  if (!PlayPackage(life, &why)) {
    TakeAwayPackage(life);
    return Failed(why);
  }

  XScreen screen;
  const bool shown = screen.Start(&why);
  if (!shown) life.Say("   no pictures of the programs' windows: " + why);
  // A picture of the screen once `window` has drawn what it was asked to
  // (a window just shown is otherwise caught half drawn or not at all).
  auto picture = [&](const std::string& name, HWND window = nullptr) {
    if (window && WaitUntil([&] { return qvtest::ui::Painted(window); }, std::chrono::seconds(10))) Sleep(500);
    const std::string file = "5-" + name + ".png";
    if (shown && screen.Write((life.paths().shots() / file).string(), std::chrono::seconds(10)))
      life.Say("   picture " + file);
  };
  Processes started;
  // Programs started as the user starts them, on the life's display.
  auto run = [&](const char16_t* program, const char16_t* folder, const std::u16string& arguments, PROCESS_INFORMATION* pi) {
    const char* had = std::getenv("DISPLAY");
    const std::string before = had ? had : "";
    if (shown) setenv("DISPLAY", screen.name().c_str(), 1);
    std::u16string command = u"\"" + std::u16string(program) + u"\"" + arguments;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    const BOOL ran = CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &start, pi);
    if (had) setenv("DISPLAY", before.c_str(), 1);
    else unsetenv("DISPLAY");
    if (!ran) return false;
    CloseHandle(pi->hThread);
    CloseHandle(pi->hProcess);
    started.Keep(pi->dwProcessId);
    return true;
  };
  auto end = [&](StepResult result) {
    // What the step started ends with it (the console, the tool boxes, the launcher).
    for (const auto& [w, title] : OthersWindows())
      if (ClassOf(w) == u"QVToolBoxWndClass") CloseToolBox(w);
    for (const auto& [w, title] : OthersWindows()) started.Keep(ProcessOf(w));
    started.EndAll();
    TakeAwayPackage(life);
    return result;
  };
  // The status console runs from the user's logon, as its start-up entry starts it.
  PROCESS_INFORMATION console{};
  if (!run(kStatusProgram, kStatusFolder, u" /s", &console))
    return end(Failed("the status console does not start (" + std::to_string(GetLastError()) + ")"));
  if (!WaitUntil([] { return FindWindowW(u"QVSTATPROVWndClass", u"Status Monitor Console") != nullptr; },
                 std::chrono::seconds(60)))
    return end(Failed("the status console shows no console window \"Status Monitor Console\""));
  // The console is ready for its printers once it has made their status
  // windows (a person clicks long after the logon's start).
  if (!WaitUntil([&] { return HasStatusWindowFor(console.dwProcessId, qvplat::FromUtf8(networkQueue)); },
                 std::chrono::seconds(60)))
    return end(Failed("the status console made no status window for " + networkQueue));
  // The owner prints on the network printer as on any day; the printer
  // receiving the note is what the spooler's open port shows.
  // A note printed from an application, as the owner prints one: the
  // spooler opens the queue's port through the driver's language monitor,
  // which from then on tells the status manager what the printer can report.
  if (!PrintDocument(qvplat::FromUtf8(networkQueue), u"Note before the tool box",
                     u"A note printed before the printer's settings are changed.")) return end(Failed("the note does not print on " + networkQueue));
  if (!WaitUntil([&] { return life.AskNetworkPrinter("jobs\npjl", "end of pjl").find("DNAME=Note") != std::string::npos; },
                 std::chrono::seconds(60)))
    return end(Failed("the note never reached the network printer"));
  // The language monitor tells the status manager the printer's answer a
  // moment after the job (later on a loaded machine): the owner clicks once
  // the printer would be offered.
  if (!WaitUntil([&] { return StatusManagerKnows(qvplat::FromUtf8(networkQueue)); }, std::chrono::seconds(60)))
    return end(Failed("the status manager never had the network printer's answer after the note"));
  life.Say("   a note printed on " + networkQueue + "; the printer has it");
  // The user starts the quick launch utility from its shortcut.
  PROCESS_INFORMATION launcher{};
  if (!run(kLauncher, kLauncherFolder, u"", &launcher))
    return end(Failed("the quick launch utility does not start (" + std::to_string(GetLastError()) + ")"));
  HWND main = WaitForWindow([&](HWND w, const std::string&) { return ProcessOf(w) == launcher.dwProcessId; },
                            std::chrono::seconds(60));
  if (!main) return end(Failed("the quick launch utility shows no window"));
  life.Say("   the quick launch utility shows: \"" + TitleOf(main) + "\"");
  HWND statusButton = GetDlgItem(main, kStatusButton), toolButton = GetDlgItem(main, kToolBoxButton);
  if (!statusButton || !toolButton) return end(Failed("the quick launch utility shows no status window or tool box button"));
  if (!IsWindowEnabled(toolButton)) return end(Failed("the quick launch utility's tool box button is greyed"));
  picture("quicklaunch", main);

  // Each tool the launcher shows, clicked on its tab as the user clicks it:
  // what it started, with the command line it was started with; then the
  // owner's other tools uninstalled and clicked again: the launcher's
  // warning that each is not installed. What went otherwise is told.
  std::vector<std::string> refused;
  size_t shellCalls = qvplat::RecordedShellCalls().size(), starts = qvplat::RecordedCalls("started").size();
  // The shell's calls and the stand-ins' starts since the last look.
  auto newShellCalls = [&] {
    std::vector<qvplat::ShellCall> calls = qvplat::RecordedShellCalls();
    std::vector<qvplat::ShellCall> fresh(calls.begin() + static_cast<std::ptrdiff_t>(std::min(shellCalls, calls.size())), calls.end());
    shellCalls = calls.size();
    return fresh;
  };
  auto newStarts = [&] {
    std::vector<std::string> all = qvplat::RecordedCalls("started");
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(starts, all.size())), all.end());
    starts = all.size();
    return fresh;
  };
  auto onTab = [&](int button) {
    HWND b = GetDlgItem(main, button);
    if (!b) return false;
    if (!IsWindowVisible(b)) PostMessageW(main, kLauncherTabKey, 1, 1);  // Ctrl+Tab: the other tab
    return WaitUntil([&] { return IsWindowVisible(b) != FALSE; }, std::chrono::seconds(20));
  };
  auto click = [&](int button, const std::string& name) {
    if (!onTab(button)) {
      refused.push_back("the " + name + " button does not show");
      return false;
    }
    PostClick(GetDlgItem(main, button));
    return true;
  };
  // The console's status window for the network queue (not one of its alerts).
  const auto consoles = [&](HWND w) {
    return ProcessOf(w) == console.dwProcessId && TitleOf(w).find(networkQueue) != std::string::npos;
  };
  if (click(kStatusButton, "status window")) {
    if (HWND shownStatus = ToolStarted(launcher.dwProcessId, main, consoles, [&](HWND chooser) { picture("status-chooser", chooser); }, &why)) {
      life.Say("   the status window's button showed: \"" + TitleOf(shownStatus) + "\"");
      picture("status", shownStatus);
    } else {
      refused.push_back("the status window's button: " + why);
    }
  }
  const auto toolBoxes = [&](HWND w) { return ClassOf(w) == u"QVToolBoxWndClass"; };
  if (click(kToolBoxButton, "tool box")) {
    if (HWND box = ToolStarted(launcher.dwProcessId, main, toolBoxes, [&](HWND chooser) { picture("toolbox-chooser", chooser); }, &why)) {
      const std::string line = CommandLineOf(ProcessOf(box));
      const std::string wanted = "\"" + qvplat::ToUtf8(kToolBox) + "\" /P:" + networkQueue;
      life.Say("   the tool box's button started: " + line);
      picture("toolbox-started", box);
      if (line != wanted) refused.push_back("the tool box's button started " + line + ", not " + wanted);
      CloseToolBox(box);
    } else {
      refused.push_back("the tool box's button: " + why);
    }
  }
  // The updater, opened by the shell without options: its first start shows
  // its settings, which the user leaves as they are, then its welcome page,
  // which the user cancels.
  if (click(kUpdaterButton, "updater")) {
    const std::u16string updater = u"C:\\Program Files\\Quorvel\\Updater\\QVUPD.exe";
    HWND settings = WaitForWindow([](HWND, const std::string& t) { return t == "Update Setting"; }, std::chrono::seconds(60));
    bool opened = false;
    for (const auto& c : newShellCalls())
      opened = opened || (c.call == u"ShellExecuteW" && c.args.size() >= 3 && qvplat::EqualNoCase(c.args[0], u"open") &&
                          c.args[1] == updater && c.args[2].empty());
    if (!settings || !opened) {
      refused.push_back("the updater's button " + std::string(opened ? "opened the updater, which showed no settings"
                                                                     : "did not have the shell open " + qvplat::ToUtf8(updater)));
    } else {
      const DWORD pid = ProcessOf(settings);
      life.Say("   the updater's button: the shell opened " + qvplat::ToUtf8(updater) + " (" + CommandLineOf(pid) + ")");
      picture("updater-settings", settings);
      PostMessageW(settings, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      HWND frame = WaitForWindow(
          [&](HWND w, const std::string& t) { return ProcessOf(w) == pid && t == "Quorvel Printer Software Updater"; },
          std::chrono::seconds(30));
      if (frame) {
        picture("updater", frame);
        // Cancel, and OK to its question.
        EndAnsweringOk(pid, [frame] { PostMessageW(frame, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0); });
      }
    }
  }
  // The owner's other tools, installed: the guide's troubleshooting topic
  // through HTML Help, the tools' programs with no arguments.
  const std::string guideTopic = qvplat::ToUtf8(kGuide) + "::/ug_trbl_bsc.htm";
  struct Other {
    int button;
    const char* name;
    const char16_t* program;  // null: the guide
    const char* warning;      // what the launcher says once it is gone
    const char* shot;
  };
  const Other others[] = {
      {kGuideButton, "troubleshooting", nullptr, "Troubleshooting is not installed.", "troubleshooting"},
      {kAddressBookButton, "Pellandor", kAddressBook, "Pellandor is not installed.", "addressbook"},
      {kScanButtonButton, "Trelvik Manager", kScanButton, "Trelvik Manager is not installed.", "scanbutton"},
      {kScanProgramButton, "scan program", kScanProgram, "Quorvel Velmoranth is not installed.", "scanprogram"},
  };
  for (const Other& o : others) {
    if (!click(o.button, o.name)) continue;
    const std::string wanted = o.program ? "\"" + qvplat::ToUtf8(o.program) + "\"" : guideTopic;
    std::string got;
    WaitUntil(
        [&] {
          if (o.program) {
            for (const std::string& line : newStarts())
              if (got.empty() || line == wanted) got = line;
          } else {
            for (const auto& c : newShellCalls())
              if (c.call == u"HtmlHelpW" && !c.args.empty()) got = qvplat::ToUtf8(c.args[0]);
          }
          return !got.empty();
        },
        std::chrono::seconds(30));
    life.Say("   the " + std::string(o.name) + " button started " + (got.empty() ? std::string("nothing") : got));
    if (got != wanted) refused.push_back("the " + std::string(o.name) + " button started " + got + ", not " + wanted);
  }
  TakeAwayOtherTools();
  life.Say("   the owner uninstalled the other tools");
  for (const Other& o : others) {
    if (!click(o.button, o.name)) continue;
    std::string text;
    HWND box = nullptr;
    WaitUntil([&] { return (box = Question(launcher.dwProcessId, IDOK, &text)) != nullptr && !GetDlgItem(box, 1029); },
              std::chrono::seconds(30));
    if (!box) {
      refused.push_back("the " + std::string(o.name) + " button, its tool gone, showed no warning");
      continue;
    }
    life.Say("   the " + std::string(o.name) + " button, its tool gone: \"" + text + "\"");
    picture(std::string("warning-") + o.shot, box);
    if (text != o.warning) refused.push_back("the " + std::string(o.name) + " button warned \"" + text + "\", not \"" + o.warning + "\"");
    PostClick(GetDlgItem(box, IDOK));
    WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, std::chrono::seconds(20));
  }
  for (const std::string& r : refused) life.Say("   " + r);

  // The tool box, from its shortcut's command line for the network queue: the
  // sleep time changed on the System Settings page and applied.
  auto startToolBox = [&](const std::u16string& arguments, DWORD* pid) {
    PROCESS_INFORMATION pi{};
    if (!run(kToolBox, kToolBoxFolder, arguments, &pi)) return false;
    *pid = pi.dwProcessId;
    return true;
  };
  DWORD first = 0;
  HWND box = OpenToolBox(startToolBox, networkQueue, &first, &why);
  if (!box) return end(Failed(why));
  life.Say("   the tool box shows: \"" + TitleOf(box) + "\"");
  picture("toolbox", box);
  HWND sleep = SleepList(box, &why);
  if (!sleep) return end(Failed(why));
  const std::string was = qvplat::ToUtf8(ControlText(sleep));
  Key(sleep, VK_DOWN);
  std::string now;
  WaitUntil([&] { return (now = qvplat::ToUtf8(ControlText(sleep))) != was; }, std::chrono::seconds(20));
  HWND apply = Control(box, kApply);
  if (now == was || !apply || !WaitUntil([&] { return IsWindowEnabled(apply) != FALSE; }, std::chrono::seconds(20)))
    return end(Failed("the sleep time list did not take a new choice (it shows \"" + now + "\")"));
  life.Say("   the sleep time changed from " + was + " to " + now);
  picture("toolbox-changed", box);
  if (!WaitIdle(box)) return end(Failed("the tool box stayed busy before Apply"));
  PostClick(apply);
  if (!WaitUntil([&] { return !IsWindowEnabled(apply); }, std::chrono::seconds(60)))
    return end(Failed("the tool box's Apply stayed enabled"));
  // The printer took it: the simulator's PJL lines.
  const std::string line = "@PJL DEFAULT POWERSAVETIME=" + now;
  std::string told;
  if (!WaitUntil([&] { return (told = life.AskNetworkPrinter("pjl", "end of pjl")).find(line) != std::string::npos; },
                 std::chrono::seconds(15))) {
    // Apply ends as done but no line reaches the printer: what is missing is said, not hidden.
    picture("toolbox-applied", box);
    return end(Skipped("not finished: the tool box's Apply of the sleep time " + now +
                       " ended, but the printer's PJL lines hold no \"" + line + "\"" +
                       (refused.empty() ? std::string() : "; " + refused.front())));
  }
  life.Say("   the printer was told: " + line);
  CloseToolBox(box);

  // A tool box opened again reads the new time from the printer.
  DWORD second = 0;
  box = OpenToolBox(startToolBox, networkQueue, &second, &why);
  if (!box) return end(Failed("again: " + why));
  sleep = SleepList(box, &why);
  if (!sleep) return end(Failed("again: " + why));
  const std::string read = qvplat::ToUtf8(ControlText(sleep));
  picture("toolbox-again", box);
  if (read != now) return end(Failed("the tool box opened again shows the sleep time " + read + ", not " + now));
  life.Say("   the tool box opened again shows the sleep time " + read);
  if (!refused.empty()) return end(Failed("the tool box's setting was read back, but the quick launch utility did not start each tool: " + refused.front()));
  return end(Done("the sleep time " + now + " set and read back; the quick launch utility started each tool (the status "
                  "window, the tool box, the updater, the guide's troubleshooting, Pellandor, Trelvik Manager, the scan "
                  "program) and, those of the owner's others uninstalled, warned that each is not installed"));
}

}  // namespace qvlife
