// p7410-main: lists the settings of the installed P7410 queue, or the
// features and options of a description file, on stdout.
//
// By default it works on the simulated machine kept in one place
// ($QV_MACHINE, else ~/.p7410-machine): it installs (or updates) the P7410
// driver there (the shipped data/P7410 files and the resource libraries of
// the build) with its queue, as the installer does, and lists the queue's
// settings as the driver's dialogs show them. The machine stays, so what is
// changed on it lasts from run to run. --machine DIR works on an existing
// machine instead (one that qvdrvinst made), as it is. --set FEATURE=OPTION
// first changes the queue's default settings through the data manager and
// the printer's rules, printing what each change showed and moved, and
// stores them. --preferences opens the queue's printing preferences (on the
// X display when there is one, else it writes a picture of every tab of both
// sheets and of every dialog a tab opens) and
// stores what the user took there as --set does. Given a description
// file, it parses and compiles that file instead, on a fresh machine on which
// the file's folder is linked below the printer-driver folder, so the
// framework reads the files under Windows paths as it reads a driver's
// dependent files.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "DescriptionFiles.h"
#include "DeviceDataSet.h"
#include "DescriptionListing.h"
#include "qvdrvinst/DriverInstall.h"
#include "DxdImage.h"
#include "DxdSingleton.h"
#include "PrintDemo.h"
#include "PrintDocument.h"
#include "SettingsListing.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/engine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitLoadError = 1;
constexpr int kExitUsage = 2;

void PrintUsage(std::ostream& out) {
  out << "usage: p7410-main [--help] [--machine DIR] [--all] [--set FEATURE=OPTION]... [--print]\n"
         "                  [--preferences [--shots DIR]]\n"
         "                  [--print-document [--job-file FILE]] [DESCRIPTION-FILE]\n"
         "\n"
         "Lists the settings of the P7410 printer queue as the driver's dialogs show them.\n"
         "\n"
         "Without --machine, works on the simulated machine kept in $QV_MACHINE, else in\n"
         "~/.p7410-machine: installs or updates the P7410 driver and the queue \"P7410\"\n"
         "there (its port and settings stay) and lists the queue. The machine is reused\n"
         "by every run, so changes made to it last; remove the folder to start afresh.\n"
         "The description files come from P7410 in $QV_DATA_DIR, else from the source\n"
         "tree's data folder (<program folder>/../../data), else from the copy next to the\n"
         "build (<program folder>/../data); the resource libraries from the program's folder.\n"
         "\n"
         "  --machine DIR     work on the existing machine in DIR (one that qvdrvinst made,\n"
         "                    or a previous run's) as it is; the driver is installed there\n"
         "                    only when it has no P7410 queue.\n"
         "  --all             list every feature of the queue with its keyword and value,\n"
         "                    the internal ones that no dialog shows included.\n"
         "  --set FEATURE=OPTION\n"
         "                    change the queue's default settings through the driver's data\n"
         "                    manager and the printer's rules, as its dialogs do, and store\n"
         "                    them (the printer's data, the user's store, the queue's DEVMODE)\n"
         "                    before they are listed; may be given more than once. Each change\n"
         "                    prints the messages it showed (questions are answered Yes) and\n"
         "                    the settings that moved with it. An unknown feature or option,\n"
         "                    or a change the rules refuse, changes nothing. A list or dialog\n"
         "                    takes what it shows: SelectFavoriteName=Two-Sided,\n"
         "                    Watermark=Draft, HFPrintedItems=PageNumber:Bottom,Date; a\n"
         "                    dialog's fields in a row make one entry of it (CoverOptions=Both\n"
         "                    SPPaperType=Thick1, InsertPages=3 InsertQuantity=2,\n"
         "                    CustomFormName=Label CustomFormWidth=1000 CustomFormLength=1500).\n"
         "  DESCRIPTION-FILE  list the features and options of this main description file\n"
         "                    (text or compiled image) instead, parsed on a temporary\n"
         "                    machine; an included file is looked for beside the file\n"
         "                    that includes it.\n"
         "  --preferences     open the queue's printing preferences, as the printers folder\n"
         "                    does: on the X display (the machine setting xdisplay, else\n"
         "                    DISPLAY) for a person to use; what OK takes is stored as\n"
         "                    --set stores it and the settings are listed. Without a\n"
         "                    display a picture (PNG) is written of every tab of the\n"
         "                    printing preferences and the printer properties and of\n"
         "                    every dialog a tab opens, named by tab and dialog, and\n"
         "                    each is closed with Cancel.\n"
         "  --shots DIR       the folder of those pictures (default: preferences in the\n"
         "                    machine folder).\n"
         "  --print           print the demo document through the rendering plug-in, the\n"
         "                    spooler, the language monitor and the TCP/IP port to a\n"
         "                    simulated P7410\n"
         "                    (on a temporary machine, in a network of its own: needs\n"
         "                    root) and show the printer's status as the monitor\n"
         "                    published it.\n"
         "  --print-document  print the demo document (data/demo/p7410-demo.kzp) on the\n"
         "                    installed queue as an application prints it: the rendering\n"
         "                    plug-in writes the job (PJL and PCL XL) into the job file,\n"
         "                    which is read back and checked.\n"
         "  --job-file FILE   the job file of --print-document (default: C:\\p7410-demo.prn\n"
         "                    of the machine).\n"
         "  --help            shows this text.\n"
         "\n"
         "Exit status: 0 when the description was listed, 1 when it is missing or cannot\n"
         "be installed or parsed, 2 for wrong arguments.\n";
}

// A fresh machine for this run, removed when the run ends.
class ScopedMachine {
 public:
  ScopedMachine() : root_(qvplat::CreateFreshMachine("p7410-main")) {
    if (root_.empty()) throw std::runtime_error("cannot create a machine folder in the temporary folder");
  }
  ~ScopedMachine() {
    std::error_code ec;
    fs::remove_all(root_, ec);  // removes the link to the description folder, never what it points to
  }
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

 private:
  fs::path root_;
};

// A description whose layout shows features it does not define has lost
// them (an included file of features empty or cut short): listed as it is,
// it would pass for a description with fewer settings.
std::string LostFeatures(const p7410main::DescriptionInfo& info) {
  std::string names;
  const size_t shown = std::min<size_t>(info.unknownBoundFeatures.size(), 8);
  for (size_t i = 0; i < shown; ++i) names += (i ? ", " : "") + info.unknownBoundFeatures[i];
  if (shown < info.unknownBoundFeatures.size())
    names += " and " + std::to_string(info.unknownBoundFeatures.size() - shown) + " more";
  return "the layout shows " + std::to_string(info.unknownBoundFeatures.size()) +
         " features the description does not define (" + names + "): a file of its features is missing them";
}

// The parser names files by their Windows paths; show the user's folder.
std::string ToUserPaths(std::string message, const std::string& windowsFolder, const std::string& hostFolder) {
  for (size_t at = message.find(windowsFolder); at != std::string::npos;
       at = message.find(windowsFolder, at + hostFolder.size())) {
    message.replace(at, windowsFolder.size(), hostFolder);
  }
  return message;
}

// Closes a printer handle when it goes.
class PrinterHandle {
 public:
  explicit PrinterHandle(std::u16string name) {
    // As the administrator who installed it: the printer's identity and the
    // per-user settings keyed by it need printer-data writes.
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.data(), &handle_, &access)) {
      throw std::runtime_error("cannot open the printer " + qvplat::ToUtf8(name) + ": " +
                               qvdrvinst::ErrorText(GetLastError()));
    }
  }
  ~PrinterHandle() { ClosePrinter(handle_); }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

std::string DescribeLoad(const Kzpf::DescriptionLoadInfo& load) {
  const std::string cache = qvplat::ToUtf8(load.cacheFile);
  if (load.origin == Kzpf::DescriptionOrigin::kCache) return "the driver's loader, from the cache file " + cache;
  if (cache.empty()) return "the driver's loader, parsed (no cache file could be written)";
  return "the driver's loader, parsed; cache file written to " + cache;
}

// The queue of the P7410 driver on the current machine: "P7410", else the
// first local queue of the driver; empty when there is none.
std::u16string FindQueue() {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return {};
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  std::u16string first;
  for (DWORD i = 0; i < count; ++i) {
    if (printers[i].pDriverName == nullptr || std::u16string(printers[i].pDriverName) != qvdrvinst::kDriverName) continue;
    if (std::u16string(printers[i].pPrinterName) == u"P7410") return u"P7410";
    if (first.empty()) first = printers[i].pPrinterName;
  }
  return first;
}

// The port a queue is on, so that an update leaves it there.
std::u16string PortOf(const std::u16string& queue) {
  std::u16string name = queue;
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return {};
  DWORD needed = 0;
  GetPrinterW(h, 5, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  std::u16string port;
  if (needed && GetPrinterW(h, 5, buffer.data(), needed, &needed)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_5W*>(buffer.data());
    if (info->pPortName) port = info->pPortName;
  }
  ClosePrinter(h);
  return port;
}

std::string Printable(const std::string& text);

std::string AccountName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

// A machine this account cannot change (made by root, used by another
// account) is said as such up front: the first write would otherwise fail
// deep inside the install with an error that names a step, not the cause.
void CheckMachineIsOurs(const fs::path& root) {
  const fs::path registry = root / "c" / "Windows" / "System32" / "config" / "registry.db";
  std::error_code ec;
  if (!fs::is_directory(root, ec) && !fs::create_directories(root, ec))
    throw std::runtime_error("the machine folder " + root.string() + " cannot be made: " + ec.message());
  fs::path refused;
  if (access(root.c_str(), W_OK | X_OK) != 0) refused = root;
  else if (fs::exists(registry, ec) && access(registry.c_str(), R_OK | W_OK) != 0) refused = registry;
  if (refused.empty()) return;
  struct stat st {};
  const std::string owner = stat(refused.c_str(), &st) == 0 ? AccountName(st.st_uid) : "another account";
  throw std::runtime_error("the machine " + root.string() + " belongs to " + owner + ", and this account (" +
                           AccountName(geteuid()) + ") may not change " + refused.string() +
                           ": run as its owner, or use a machine of this account's own (--machine DIR or "
                           "QV_MACHINE)");
}

// Where the machine is kept without --machine: $QV_MACHINE, else the home
// folder; an account without either is told so rather than given a machine
// in a folder every account can write to.
void CheckDefaultMachinePlace() {
  if (const char* env = std::getenv("QV_MACHINE"); env && *env) return;
  if (const char* home = std::getenv("HOME"); home && *home) return;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return;
  throw std::runtime_error("no place for the machine: HOME is not set and this account has no home folder; "
                           "name one with QV_MACHINE or --machine DIR");
}

// One main job at a time on a machine: an install or update and a change of
// the queue's settings read, change and store what another run may be
// changing at the same moment, and the later store would drop the earlier
// change. The mutex is the machine's, so every process of it sees it; one
// whose holder died is taken over as it is (abandoned).
class MachineJobLock {
 public:
  MachineJobLock() {
    mutex_ = CreateMutexW(nullptr, FALSE, u"Global\\P7410 main job");
    if (mutex_ == nullptr)
      throw std::runtime_error("the machine's lock of the main job cannot be made: " +
                               qvdrvinst::ErrorText(GetLastError()));
    const DWORD waited = WaitForSingleObject(mutex_, kWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      CloseHandle(mutex_);
      throw std::runtime_error("another main job has held the machine for " + std::to_string(kWaitMs / 1000) +
                               " s; try again when it has ended");
    }
  }
  ~MachineJobLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  MachineJobLock(const MachineJobLock&) = delete;
  MachineJobLock& operator=(const MachineJobLock&) = delete;

 private:
  static constexpr DWORD kWaitMs = 120000;
  HANDLE mutex_ = nullptr;
};

// The default job: the driver's queue on the kept machine (or the one named),
// its description read through the driver's loader and its settings listed.
// With `printTo` given, the queue prints the demo document into that job
// file (empty: the machine's C:\p7410-demo.prn) instead of being listed.
struct PreferencesRun {
  bool open = false;
  fs::path shots;  // empty: the machine's preferences folder
};

// The pictures of a sheet when no display shows it: each tab chosen in turn
// and written, then every dialog that tab opens (its buttons whose text
// ends in "...", the mark of a button that opens a dialog) opened, written
// and cancelled, then the sheet closed with Cancel. The files are named by
// the sheet, the tab's place and title and the dialog's caption.
struct SheetShots {
  fs::path folder;
  std::string sheetName;  // "preferences" or "properties"
  std::vector<fs::path> written;
  std::vector<std::string> cut;  // the labels whose text does not fit, each with its picture
  std::string error;
  // While a tab's button is clicked: the file name's start and whether its
  // dialog was written.
  HWND sheet = nullptr;
  std::string dialogPrefix;
  std::string buttonText;  // the clicked button's text: it tells apart two buttons' dialogs of one caption
  bool dialogShot = false;
  std::vector<HWND> open;  // the dialogs being written, outermost first
  bool clicking = false;   // a button's dialog is awaited
  bool onlyNew = false;    // a dialog whose picture was written already is cancelled unwritten
  std::string choosing;    // the option chosen while a list's options are tried in turn
  std::string tabPrefix;   // the file name's start of the tab shown
  UINT_PTR pageTimer = 0;  // ShootPageDialog's, while a sheet is open
  // The texts of the buttons that open a dialog without the "..." mark
  // (About), from the description.
  std::vector<std::string> openers;
  int copiesControl = 0;   // the dialog item id of the Basic tab's copies box
  int favoritesControl = 0;  // the dialog item id of the Basic tab's favorites list
};
SheetShots* g_shots = nullptr;

std::string WindowText(HWND window) {
  WCHAR text[256] = {};
  GetWindowTextW(window, text, 255);
  return qvplat::ToUtf8(reinterpret_cast<const char16_t*>(text));
}

using p7410main::FilePart;

// The labels of a window (its own controls and those of the pages it
// holds) whose text does not fit where it stands, in the control's font:
// a static's words wrapped within its width and taller than it, a check
// box's or radio button's text beside its box wider than it, a push
// button's or group box's text wider than it.
std::vector<std::string> CutLabels(HWND window) {
  std::vector<std::string> cut;
  for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    WCHAR cls[32] = {};
    GetClassNameW(c, cls, 31);
    const std::u16string kind(reinterpret_cast<const char16_t*>(cls));
    if (kind == u"#32770") {
      for (std::string& inner : CutLabels(c)) cut.push_back(std::move(inner));
      continue;
    }
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    const bool isStatic = qvplat::EqualNoCase(kind, u"Static");
    const bool isButton = qvplat::EqualNoCase(kind, u"Button");
    if (!isStatic && !isButton) continue;
    const LONG type = style & (isStatic ? SS_TYPEMASK : 0x0F);
    if (isStatic && type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
        type != SS_SIMPLE)
      continue;  // pictures, frames and owner-drawn statics
    if (isStatic && (style & SS_WORDELLIPSIS) != 0) continue;  // cut with its ellipsis, as asked
    // A sample in a font of its own (the font dialog's), centred and cut
    // as it is meant to be; a button that shows a picture.
    if (isStatic && (style & SS_CENTERIMAGE) != 0) continue;
    if (isButton && (type == BS_OWNERDRAW || (style & (BS_ICON | BS_BITMAP)) != 0 ||
                     SendMessageW(c, BM_GETIMAGE, IMAGE_ICON, 0) != 0 || SendMessageW(c, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0))
      continue;
    WCHAR buffer[512] = {};
    GetWindowTextW(c, buffer, 511);
    const std::u16string text(reinterpret_cast<const char16_t*>(buffer));
    if (text.empty()) continue;
    RECT place{};
    GetClientRect(c, &place);
    HDC dc = GetDC(c);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
    const bool wraps = (isStatic && type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE) ||
                       (isButton && (style & BS_MULTILINE) != 0);
    const bool beside = isButton && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                                     type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
    // Beside a check box its box and gap, a group box's text its indent, a
    // push button's text its frame.
    const LONG room = place.right - (beside ? 16 : type == BS_GROUPBOX ? 12 : isButton ? 4 : 0);
    RECT needed{0, 0, wraps ? room : 0, 0};
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.c_str()), -1, &needed,
              DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE) | ((style & SS_NOPREFIX) && isStatic ? DT_NOPREFIX : 0));
    SelectObject(dc, old);
    ReleaseDC(c, dc);
    const bool fits = wraps ? needed.bottom <= place.bottom && needed.right <= room : needed.right <= room;
    if (!fits)
      cut.push_back("\"" + qvplat::ToUtf8(text) + "\" needs " + std::to_string(needed.right) + " x " +
                    std::to_string(needed.bottom) + " pixels and has " + std::to_string(room) + " x " +
                    std::to_string(place.bottom));
  }
  return cut;
}

void Shoot(HWND window, const fs::path& file) {
  for (const std::string& label : CutLabels(window))
    g_shots->cut.push_back(file.filename().string() + ": " + label);
  if (qvplat::WriteWindowPng(window, file.string())) {
    if (std::find(g_shots->written.begin(), g_shots->written.end(), file) == g_shots->written.end())
      g_shots->written.push_back(file);
  }
  else if (g_shots->error.empty()) g_shots->error = file.string() + " cannot be written (error " +
                                                     std::to_string(GetLastError()) + ")";
}

// The buttons of `window` (a tab page or a dialog) that open a dialog, each
// clicked in turn with ShootDialog waiting in the dialog's modal loop; the
// dialogs those open are written too, one level down.
void ShootDialogsOf(HWND window, const std::string& prefix);

// In the modal loop of the dialog a button opened: the dialog written, the
// dialogs it opens in turn, and the dialog cancelled. A menu the button
// opened instead is closed unwritten.
void CALLBACK ShootDialog(HWND, UINT, UINT_PTR id, DWORD) {
  if (g_shots == nullptr) return;
  HWND dialog = nullptr;
  for (HWND w = GetTopWindow(nullptr); w != nullptr && dialog == nullptr; w = GetWindow(w, GW_HWNDNEXT))
    if (w != g_shots->sheet && IsWindowVisible(w) && IsWindowEnabled(w) &&
        std::find(g_shots->open.begin(), g_shots->open.end(), w) == g_shots->open.end())
      dialog = w;
  if (dialog == nullptr) return;
  KillTimer(nullptr, id);
  g_shots->dialogShot = true;
  if ((GetWindowLongW(dialog, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) {
    EndMenu();
    return;
  }
  qvplat::PumpMessages();
  std::string name = g_shots->dialogPrefix + "-" + FilePart(WindowText(dialog));
  const auto taken = [](const std::string& n) {
    const fs::path file = g_shots->folder / (n + ".png");
    return std::find(g_shots->written.begin(), g_shots->written.end(), file) != g_shots->written.end();
  };
  if (g_shots->onlyNew && taken(name)) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return;
  }
  // Two buttons open the one dialog (New and Edit of the watermarks): the
  // second picture is named by its button too.
  if (taken(name)) name += "-" + FilePart(g_shots->buttonText);
  Shoot(dialog, g_shots->folder / (name + ".png"));
  if (g_shots->open.size() < 2) {
    g_shots->open.push_back(dialog);
    ShootDialogsOf(dialog, name);
    g_shots->open.pop_back();
  }
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// The push buttons of a tab page or dialog that open a dialog, in its
// order: those whose text ends in "...", and the description's buttons that
// open one without the mark (About).
std::vector<HWND> DialogButtons(HWND page) {
  std::vector<HWND> buttons;
  for (HWND c = GetWindow(page, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    WCHAR cls[32] = {};
    GetClassNameW(c, cls, 31);
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    std::string text = WindowText(c);
    const bool marked = text.size() > 3 && text.compare(text.size() - 3, 3, "...") == 0;
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    const bool opener = std::find(g_shots->openers.begin(), g_shots->openers.end(), text) != g_shots->openers.end();
    if (qvplat::EqualNoCase(std::u16string(reinterpret_cast<const char16_t*>(cls)), u"Button") &&
        (style & 0x0F) <= BS_DEFPUSHBUTTON && IsWindowVisible(c) && IsWindowEnabled(c) && (marked || opener))
      buttons.push_back(c);
  }
  return buttons;
}

// Clicks `button` and pictures the dialog it opens under `prefix`; with
// `onlyNew`, only a dialog that has no picture yet.
void ShootDialogBehind(HWND button, const std::string& prefix, bool onlyNew) {
  const std::string saved = g_shots->buttonText;
  g_shots->dialogPrefix = prefix;
  g_shots->buttonText = WindowText(button);
  g_shots->dialogShot = false;
  const bool wasClicking = std::exchange(g_shots->clicking, true);
  const bool wasOnlyNew = std::exchange(g_shots->onlyNew, g_shots->onlyNew || onlyNew);
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, ShootDialog);
  SendMessageW(button, BM_CLICK, 0, 0);
  qvplat::PumpMessages();
  if (!g_shots->dialogShot) KillTimer(nullptr, timer);
  g_shots->onlyNew = wasOnlyNew;
  g_shots->clicking = wasClicking;
  g_shots->buttonText = saved;
}

void ShootDialogsOf(HWND window, const std::string& prefix) {
  for (HWND button : DialogButtons(window)) ShootDialogBehind(button, prefix, false);
}

// A button that opens the dialog of the option chosen in the list before
// it (the job type's Settings...: the secure or the sample print's): each
// other option chosen in turn, the dialog it opens written when no picture
// of it is yet, and the option first shown chosen again.
void ShootOptionDialogsOf(HWND page, const std::string& prefix) {
  for (HWND c = GetWindow(page, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    WCHAR cls[32] = {};
    GetClassNameW(c, cls, 31);
    if (!qvplat::EqualNoCase(std::u16string(reinterpret_cast<const char16_t*>(cls)), u"ComboBox") ||
        (GetWindowLongW(c, GWL_STYLE) & 0x03) != CBS_DROPDOWNLIST || !IsWindowVisible(c) || !IsWindowEnabled(c))
      continue;
    // Choosing a favorite applies it, and choosing the one first shown
    // again applies that one too ("Standard" is shown for settings that are
    // no favorite's): the tabs pictured after it would show the favorite's
    // settings, not the queue's. Its Save Favorite dialog is one for all.
    if (g_shots->favoritesControl != 0 && GetDlgCtrlID(c) == g_shots->favoritesControl) continue;
    HWND button = GetWindow(c, GW_HWNDNEXT);
    const std::vector<HWND> buttons = DialogButtons(page);
    if (button == nullptr || std::find(buttons.begin(), buttons.end(), button) == buttons.end()) continue;
    const auto choose = [&](LRESULT option) {
      WCHAR text[128] = {};
      if (SendMessageW(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(option), 0) < 127)
        SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(option), reinterpret_cast<LPARAM>(text));
      g_shots->choosing = qvplat::ToUtf8(reinterpret_cast<const char16_t*>(text));
      SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(option), 0);
      SendMessageW(page, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), CBN_SELENDOK), reinterpret_cast<LPARAM>(c));
      qvplat::PumpMessages();
    };
    const LRESULT shown = SendMessageW(c, CB_GETCURSEL, 0, 0);
    const LRESULT count = SendMessageW(c, CB_GETCOUNT, 0, 0);
    const auto tryOptions = [&] {
    for (LRESULT option = 0; shown != CB_ERR && option < count; ++option) {
      if (option == shown) continue;
      choose(option);
      if (IsWindowVisible(button) && IsWindowEnabled(button)) ShootDialogBehind(button, prefix, true);
    }
    };
    tryOptions();
    // A sample print needs more than one copy: with one copy its job type
    // is refused (the message is pictured above) and its dialog cannot be
    // reached. As a user told so, the copies are raised to two and the
    // options tried again for the dialogs not pictured yet; the copies are
    // then put back (the sheet is cancelled in the end anyway).
    HWND copies = g_shots->copiesControl != 0 ? GetDlgItem(page, g_shots->copiesControl) : nullptr;
    if (copies != nullptr && WindowText(copies) == "1") {
      const auto type = [&](const char16_t* text) {
        SetWindowTextW(copies, text);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(g_shots->copiesControl, EN_CHANGE), reinterpret_cast<LPARAM>(copies));
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(g_shots->copiesControl, EN_KILLFOCUS), reinterpret_cast<LPARAM>(copies));
        qvplat::PumpMessages();
      };
      type(u"2");
      const bool wasOnlyNew = std::exchange(g_shots->onlyNew, true);
      tryOptions();
      g_shots->onlyNew = wasOnlyNew;
      if (shown != CB_ERR) choose(shown);
      type(u"1");
    }
    if (shown != CB_ERR) choose(shown);
    g_shots->choosing.clear();
  }
}

// A dialog a page opens by itself (the entry a job type needs, asked for
// when its page is shown): written under the tab's name and cancelled, so
// that a run without a display never waits on it.
void CALLBACK ShootPageDialog(HWND, UINT, UINT_PTR, DWORD) {
  if (g_shots == nullptr || g_shots->sheet == nullptr || g_shots->clicking) return;
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == g_shots->sheet || !IsWindowVisible(w) || !IsWindowEnabled(w) ||
        (GetWindowLongW(w, GWL_STYLE) & WS_CAPTION) != WS_CAPTION)
      continue;
    qvplat::PumpMessages();
    // A message an option chosen in turn brings is named by that option.
    const std::string when = g_shots->choosing.empty() ? "" : "-when-" + FilePart(g_shots->choosing);
    const fs::path file = g_shots->folder / (g_shots->tabPrefix + when + "-" + FilePart(WindowText(w)) + ".png");
    if (!g_shots->onlyNew || !fs::exists(file)) Shoot(w, file);
    PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return;
  }
}

void CALLBACK ShootSheet(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = nullptr;
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
    if (IsWindowVisible(w) && PropSheet_GetTabControl(w) != nullptr) sheet = w;
  if (sheet == nullptr || g_shots == nullptr) return;
  KillTimer(nullptr, id);
  g_shots->sheet = sheet;
  if (g_shots->pageTimer == 0) g_shots->pageTimer = SetTimer(nullptr, 0, 50, ShootPageDialog);
  HWND tabs = PropSheet_GetTabControl(sheet);
  const int count = TabCtrl_GetItemCount(tabs);
  for (int i = 0; i < count; ++i) {
    WCHAR title[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = 127;
    SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    char place[16];
    std::snprintf(place, sizeof place, "%02d", i + 1);
    const std::string prefix = "p7410-" + g_shots->sheetName + "-" + place + "-" +
                               FilePart(qvplat::ToUtf8(reinterpret_cast<const char16_t*>(title)));
    g_shots->tabPrefix = prefix;
    PropSheet_SetCurSel(sheet, nullptr, i);
    qvplat::PumpMessages();
    Shoot(sheet, g_shots->folder / (prefix + ".png"));
    if (HWND page = PropSheet_GetCurrentPageHwnd(sheet); page != nullptr) {
      ShootDialogsOf(page, prefix);
      ShootOptionDialogsOf(page, prefix);
    }
  }
  // The sheet stays known until it closed: a dialog its Cancel opens is
  // cancelled too.
  PropSheet_PressButton(sheet, PSBTN_CANCEL);
}

// The queue's printing preferences over its DEVMODE: true when the user took
// settings (then in `devmode`).
bool OpenPreferences(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description, std::u16string queue,
                     const PreferencesRun& run, std::vector<BYTE>& devmode, std::ostream& out) {
  const LONG size = DocumentPropertiesW(nullptr, printer, queue.data(), nullptr, nullptr, 0);
  if (size <= 0) throw std::runtime_error("the driver does not size the queue's DEVMODE");
  std::vector<BYTE> in = qvcoredrv::QueueDevmode(printer);
  if (in.size() != static_cast<size_t>(size)) {
    in.assign(static_cast<size_t>(size), 0);
    if (DocumentPropertiesW(nullptr, printer, queue.data(), reinterpret_cast<DEVMODEW*>(in.data()), nullptr,
                            DM_OUT_BUFFER) != IDOK)
      throw std::runtime_error("the driver makes no DEVMODE for the queue");
  }
  devmode.assign(static_cast<size_t>(size), 0);
  std::string why;
  const bool shown = !qvplat::DisplayInUse(&why).empty();
  SheetShots shots;
  if (!shown) {
    shots.openers = p7410main::DialogButtonTexts(printer, description);
    shots.copiesControl = p7410main::LayoutControlId(printer, description, "Copies");
    shots.favoritesControl = p7410main::LayoutControlId(printer, description, "SelectFavoriteName");
    shots.folder = run.shots.empty() ? qvplat::MachineRoot() / "preferences" : run.shots;
    shots.sheetName = "preferences";
    std::error_code ec;
    fs::create_directories(shots.folder, ec);
    if (ec) throw std::runtime_error("the folder " + shots.folder.string() + " cannot be made: " + ec.message());
    g_shots = &shots;
    SetTimer(nullptr, 0, 20, ShootSheet);
  }
  const LONG answer = DocumentPropertiesW(nullptr, printer, queue.data(), reinterpret_cast<DEVMODEW*>(devmode.data()),
                                          reinterpret_cast<DEVMODEW*>(in.data()),
                                          DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  if (shots.pageTimer != 0) KillTimer(nullptr, std::exchange(shots.pageTimer, 0));
  shots.sheet = nullptr;
  g_shots = nullptr;
  if (answer < 0) throw std::runtime_error("the printing preferences cannot be opened (error " +
                                           std::to_string(GetLastError()) + ")");
  if (!shown) {
    if (!shots.error.empty()) throw std::runtime_error(shots.error);
    // The printer properties too, as the printers folder opens them.
    shots.sheetName = "properties";
    g_shots = &shots;
    SetTimer(nullptr, 0, 20, ShootSheet);
    PrinterProperties(nullptr, printer);
    if (shots.pageTimer != 0) KillTimer(nullptr, std::exchange(shots.pageTimer, 0));
    shots.sheet = nullptr;
    g_shots = nullptr;
    if (!shots.error.empty()) throw std::runtime_error(shots.error);
    out << "No X display (" << (why.empty() ? "neither the machine setting xdisplay nor DISPLAY names one" : why)
        << "): the printing preferences, the printer properties and their tabs' dialogs are pictured in "
        << shots.folder.string() << " (" << shots.written.size() << " pictures)\n";
    for (const fs::path& file : shots.written) out << "  " << file.filename().string() << "\n";
    // A label cut in a picture is said, as a person looking at it sees it.
    std::sort(shots.cut.begin(), shots.cut.end());
    shots.cut.erase(std::unique(shots.cut.begin(), shots.cut.end()), shots.cut.end());
    for (const std::string& label : shots.cut) out << "  label cut in " << label << "\n";
    return false;
  }
  out << (answer == IDOK ? "The printing preferences were closed with OK: their settings are stored.\n"
                         : "The printing preferences were cancelled: nothing changed.\n");
  return answer == IDOK;
}

// The driver's files as a print loads them, with the print's own checks:
// its two modules and the rendering plug-in's device data (the ".ddd" with
// its ".cdd" companion, every record's place checked against the files'
// ends). A damaged file is refused here, naming it, as the print refuses it.
void CheckDriverFiles(HANDLE printer) {
  const std::vector<BYTE> info = kzr::GetDriverInfo(printer, 3);
  if (info.empty()) throw std::runtime_error("the queue's driver cannot be read: " + qvdrvinst::ErrorText(GetLastError()));
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
  for (const WCHAR* module : {driver->pDriverPath, driver->pConfigFile}) {
    if (module == nullptr || *module == 0) continue;
    HMODULE loaded = LoadLibraryW(module);
    if (loaded == nullptr)
      throw std::runtime_error("the driver file " + qvplat::ToUtf8(module) + " cannot be loaded (error " +
                               std::to_string(GetLastError()) + ")");
    FreeLibrary(loaded);
  }
  (void)qvplat::engine::TakeDeviceFailure();
  kzr::DeviceDataSet* data = kzr::LoadDeviceData(printer);
  if (data == nullptr) {
    const std::string why = qvplat::engine::TakeDeviceFailure();
    throw std::runtime_error(why.empty() ? "the driver's device data cannot be loaded" : why);
  }
  kzr::FreeDeviceData(data);
}

int RunInstalled(const fs::path& machineDir, bool all, const std::vector<p7410main::SettingChange>& changes,
                 const std::optional<fs::path>& printTo = std::nullopt, const PreferencesRun& preferences = {}) {
  std::error_code ec;
  const bool named = !machineDir.empty();
  if (named) {
    if (!fs::is_directory(machineDir, ec))
      throw std::runtime_error(machineDir.string() + ": no such machine folder (qvdrvinst --machine DIR makes one)");
    qvplat::UseMachine(machineDir);
  }
  if (!named) CheckDefaultMachinePlace();
  const fs::path root = qvplat::MachineRoot();
  CheckMachineIsOurs(root);
  MachineJobLock lock;
  std::u16string queue = FindQueue();
  const bool install = queue.empty() || !named;
  std::string machineNote = root.string();
  if (install) {
    qvdrvinst::InstallOptions options;
    options.dataDir = p7410main::FindShippedDescription(p7410main::ProgramDir()).parent_path();
    options.modules = qvdrvinst::BuiltDriverModules();
    if (!queue.empty()) {
      options.printerName = queue;
      if (std::u16string port = PortOf(queue); !port.empty()) options.portName = port;
    }
    machineNote += queue.empty() ? " (driver and queue installed now)" : " (reused; driver updated)";
    queue = qvdrvinst::InstallP7410(options).printerName;
  } else {
    machineNote += " (reused as it is)";
  }

  if (printTo) {
    std::cout << "P7410 queue \"" << qvplat::ToUtf8(queue) << "\" on the machine " << machineNote << "\n";
    const fs::path demo = p7410main::FindDemoDocument(p7410main::ProgramDir());
    return p7410main::PrintDocumentToFile(queue, demo, *printTo, std::cout) == 0 ? kExitOk : kExitLoadError;
  }
  PrinterHandle printer(queue);
  Kzpf::CDXDSingleton* loader = Kzpf::CDXDSingleton::GetInstance();
  Kzpf::CDeviceDescription_PlugIn_bin* description = loader->GetDeviceDescription(printer.get());
  if (description == nullptr) throw std::runtime_error("the queue's description cannot be loaded");
  const p7410main::DescriptionInfo installed = p7410main::ReadDescription(*description);
  if (!installed.unknownBoundFeatures.empty())
    throw std::runtime_error("the installed description " + qvplat::ToUtf8(description->GetSourcePath()) + ": " +
                             LostFeatures(installed));
  CheckDriverFiles(printer.get());

  if (preferences.open) {
    std::vector<BYTE> taken;
    if (OpenPreferences(printer.get(), description, queue, preferences, taken, std::cout)) {
      if (const DWORD error = qvcoredrv::StoreQueueDevmode(printer.get(), reinterpret_cast<DEVMODEW*>(taken.data()));
          error != 0)
        throw std::runtime_error("the queue's DEVMODE cannot be stored (error " + std::to_string(error) + ")");
      // As --set stores them: the printer's and the document defaults'
      // settings from the DEVMODE taken.
      p7410main::ChangeQueueSettings(printer.get(), description, {}, std::cout);
    }
  }
  if (!changes.empty()) {
    try {
      p7410main::ChangeQueueSettings(printer.get(), description, changes, std::cout);
    } catch (const std::invalid_argument& e) {
      std::cerr << "p7410-main: --set: " << Printable(e.what()) << "; nothing was changed\n";
      return kExitUsage;
    }
  }

  p7410main::SettingsSource source;
  source.printer = qvplat::ToUtf8(queue);
  source.driver = qvplat::ToUtf8(qvdrvinst::kDriverName);
  source.machine = machineNote;
  source.description = DescribeLoad(loader->LastLoadInfo());
  p7410main::ListQueueSettings(printer.get(), description, source, std::cout, all);
  std::cout.flush();
  return std::cout ? kExitOk : kExitLoadError;
}

// Error texts can quote what a damaged file holds: control characters and
// bytes that are no UTF-8 are shown as \xNN, never sent to the terminal.
std::string Printable(const std::string& text) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid && c != 0x7F) {
      out.append(text, i, length);
      i += length;
    } else {
      escape(c);
      ++i;
    }
  }
  return out;
}

int Run(const fs::path& descriptionFile) {
  ScopedMachine machine;
  const std::u16string loadedAs = p7410main::MountDescriptionFolder(descriptionFile);
  const std::string loadedAsText = qvplat::ToUtf8(loadedAs);
  const std::string windowsFolder = loadedAsText.substr(0, loadedAsText.rfind('\\') + 1);
  const std::string hostFolder = fs::canonical(descriptionFile).parent_path().string() + "/";

  std::unique_ptr<Kzpf::DxdBinaryImage> image;
  try {
    image = Kzpf::CompileDescriptionFiles({loadedAs});
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(ToUserPaths(e.what(), windowsFolder, hostFolder));
  }

  p7410main::ListingSource source;
  source.file = descriptionFile.string();
  source.loadedAs = loadedAsText;
  source.imageEntries = image->EntryCount();
  source.imageTexts = image->StringCount() > 0 ? image->StringCount() - 1 : 0;
  source.imageBytes = image->TotalSize();

  Kzpf::CDeviceDescription_PlugIn_bin description(std::move(image));
  description.SetSourcePath(loadedAs);
  const p7410main::DescriptionInfo info = p7410main::ReadDescription(description);
  if (info.features.empty()) throw std::runtime_error(descriptionFile.string() + ": the description holds no features");
  if (!info.unknownBoundFeatures.empty())
    throw std::runtime_error(descriptionFile.string() + ": " + LostFeatures(info));

  p7410main::PrintDescription(info, source, std::cout);
  std::cout.flush();
  return std::cout ? kExitOk : kExitLoadError;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  fs::path descriptionFile, machineDir;
  bool all = false;
  bool printDocument = false;
  bool print = false;
  fs::path jobFile;
  std::vector<p7410main::SettingChange> changes;
  PreferencesRun preferences;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return kExitOk;
    }
    if (arg == "--all") {
      all = true;
      continue;
    }
    if (arg == "--print") {
      print = true;
      continue;
    }
    if (arg == "--preferences") {
      preferences.open = true;
      continue;
    }
    if (arg == "--shots") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        std::cerr << "p7410-main: --shots needs a folder\n";
        return kExitUsage;
      }
      preferences.shots = fs::path(args[++i]);
      continue;
    }
    if (arg == "--print-document") {
      printDocument = true;
      continue;
    }
    if (arg == "--job-file") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        std::cerr << "p7410-main: --job-file needs a file\n";
        return kExitUsage;
      }
      jobFile = fs::path(args[++i]);
      continue;
    }
    if (arg == "--machine") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        std::cerr << "p7410-main: --machine needs a folder\n";
        return kExitUsage;
      }
      machineDir = fs::path(args[++i]);
      continue;
    }
    if (arg == "--set") {
      const std::string_view value = i + 1 < args.size() ? args[++i] : std::string_view();
      const size_t equal = value.find('=');
      // "FEATURE=" empties a text setting (the feature's own rules refuse
      // it elsewhere).
      if (equal == 0 || equal == std::string_view::npos) {
        std::cerr << "p7410-main: --set takes FEATURE=OPTION\n";
        return kExitUsage;
      }
      changes.push_back({std::string(value.substr(0, equal)), std::string(value.substr(equal + 1))});
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "p7410-main: unknown option " << arg << "\n";
      PrintUsage(std::cerr);
      return kExitUsage;
    }
    if (!descriptionFile.empty()) {
      std::cerr << "p7410-main: only one description file may be named\n";
      PrintUsage(std::cerr);
      return kExitUsage;
    }
    descriptionFile = fs::path(arg);
  }
  if (print) {
    // It prints on a temporary machine of its own: nothing else of the
    // command line would be used, and silently dropping it misleads.
    if (args.size() != 1) {
      std::cerr << "p7410-main: --print takes no other argument (it prints on a temporary machine of its own)\n";
      return kExitUsage;
    }
    try {
      return p7410main::RunPrintDemo(p7410main::FindDemoDocument(p7410main::ProgramDir()), std::cout);
    } catch (const std::exception& e) {
      std::cerr << "p7410-main: " << Printable(e.what()) << "\n";
      return kExitLoadError;
    }
  }
  if (!descriptionFile.empty() && (!machineDir.empty() || all || !changes.empty())) {
    std::cerr << "p7410-main: a description file is listed on a machine of its own; --machine, --all and "
                 "--set are for the installed queue\n";
    return kExitUsage;
  }
  if (!preferences.shots.empty() && !preferences.open) {
    std::cerr << "p7410-main: --shots names the pictures' folder of --preferences\n";
    return kExitUsage;
  }
  if (preferences.open && (!descriptionFile.empty() || printDocument)) {
    std::cerr << "p7410-main: --preferences opens the installed queue's sheet; it takes no description file or "
                 "--print-document\n";
    return kExitUsage;
  }
  if (!jobFile.empty() && !printDocument) {
    std::cerr << "p7410-main: --job-file names the job file of --print-document\n";
    return kExitUsage;
  }
  try {
    if (printDocument) {
      if (!descriptionFile.empty() || all || !changes.empty()) {
        std::cerr << "p7410-main: --print-document prints on the installed queue; it takes no description file, "
                     "--all or --set\n";
        return kExitUsage;
      }
      return RunInstalled(machineDir, false, {}, jobFile);
    }
    return descriptionFile.empty() ? RunInstalled(machineDir, all, changes, std::nullopt, preferences)
                                   : Run(descriptionFile);
  } catch (const std::exception& e) {
    std::cerr << "p7410-main: " << Printable(e.what()) << "\n";
    return kExitLoadError;
  }
}
