// ---- 7: a set-up disk for a second PC
// The owner runs the set-up disk tool from the CD, makes a disk of the queue
// the install made (a new name, comment, the queue's port, default) into
// C:\Disk, carries the disk away on a stick (the life's folder stick/) to
// a second PC (a machine in the life's folder, pc2/, fresh the first time,
// its snapshot taken then) and runs the disk's installer from the stick
// there (E:\Disk\setup.exe). The second PC's queue then has the first one's
// settings, favourites and user settings. Step 9 uninstalls the second PC
// and compares it with its snapshot.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <map>

#include "StepSetupDisk.h"
#include "StepSetupDiskSheets.h"
#include "UninstallDialog.h"
#include "StepTools.h"
#include "XScreen.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/processes.h"
#include "win/user.h"
#include "win/winspool.h"
#include "win/winsvc.h"

namespace qvlife {

namespace fs = std::filesystem;

namespace {

constexpr char16_t kTool[] = u"D:\\Driver\\x643\\MediaPrep.exe";
constexpr char16_t kMainCaption[] = u"安装磁盘创建工具";
constexpr char16_t kSettingsCaption[] = u"安装磁盘设定";
constexpr char16_t kDestinationCaption[] = u"指定安装磁盘目录";
constexpr char16_t kBoxCaption[] = u"Creating Setup Disk";
constexpr char16_t kNewName[] = u"Second floor";
constexpr char16_t kNewComment[] = u"From the first PC's disk";
constexpr char16_t kFavourite[] = u"Office";

// What a window says: its children's texts, the message of a box.
std::string Saying(HWND w) {
  std::string said;
  EnumChildWindows(
      w,
      [](HWND child, LPARAM into) -> BOOL {
        const std::u16string text = TextOf(child);
        if (!text.empty()) *reinterpret_cast<std::string*>(into) += " [" + qvplat::ToUtf8(text) + "]";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&said));
  return said;
}

// The tool's dialog of `caption`, shown and enabled (not under a modal one).
HWND ToolWindow(DWORD process, const char16_t* caption, std::chrono::seconds limit) {
  return WaitForWindow(
      [&](HWND w, const std::string&) {
        return ProcessOf(w) == process && TextOf(w) == caption && IsWindowEnabled(w);
      },
      limit);
}

void Command(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Every value below a registry key of the current machine, by its path
// below the key and name, leaving out `excluded` names (values and keys).
void ReadTree(HKEY root, const std::u16string& path, const std::u16string& below,
              const std::vector<std::u16string>& excluded, std::map<std::u16string, std::string>* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256] = {};
    DWORD nameLength = 256, type = 0, size = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::string bytes(size, '\0');
    nameLength = 256;
    RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    bool skip = false;
    for (const auto& e : excluded) skip = skip || qvplat::EqualNoCase(e, name);
    if (!skip) (*out)[below + u"\\" + name] = std::to_string(type) + ":" + bytes;
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[256] = {};
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    bool skip = false;
    for (const auto& e : excluded) skip = skip || qvplat::EqualNoCase(e, name);
    if (!skip) ReadTree(root, path + u"\\" + name, below + u"\\" + name, excluded, out);
  }
  RegCloseKey(key);
}

std::u16string UserEntry(const std::u16string& printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printer.c_str()), &h, nullptr)) return {};
  WCHAR text[MAX_PATH] = {};
  DWORD type = 0, needed = 0;
  const DWORD rc = GetPrinterDataExW(h, u"PrinterDriverData", u"UserEntrySubPath", &type,
                                     reinterpret_cast<BYTE*>(text), sizeof text, &needed);
  ClosePrinter(h);
  return rc == ERROR_SUCCESS ? std::u16string(text) : std::u16string();
}

// What the disk carries of a queue: its printer settings, its per-user
// settings and favourites (a favourite's retrieval and mailbox values stay
// behind, as the disk's files leave them out).
struct Carried {
  std::map<std::u16string, std::string> printer, user, favourites;
};

Carried CarriedOf(const std::u16string& queue) {
  Carried c;
  ReadTree(HKEY_LOCAL_MACHINE,
           u"System\\CurrentControlSet\\Control\\Print\\Printers\\" + queue + u"\\PrinterDriverData\\DriverSettings", u"",
           {u"AccountID_Admin", u"AccountIDSelection", u"AccountingSystem", u"AccountMode", u"BillingID_Admin",
            u"BillingIDPassword_Admin", u"JobOwnerName_Admin", u"JobOwnerNamePassword_Admin", u"AccountPopup_Admin",
            u"DisplayPreviousAccountSettings_Admin", u"HideAccountID_Admin", u"HideJobOwnerName_Admin",
            u"SpecifyJobOwnerName_Admin"},
           &c.printer);
  const std::u16string entry = UserEntry(queue);
  if (!entry.empty()) {
    // The driver's cache of the device's capabilities is the PC's own,
    // made afresh where its forms or driver files differ.
    ReadTree(HKEY_CURRENT_USER, entry + u"\\DriverSettings", u"", {u"Capabilities"}, &c.user);
    ReadTree(HKEY_CURRENT_USER, entry + u"\\Favorite", u"",
             {u"RetrieveDocName", u"RetrieveDocType", u"MailboxNumber", u"MailboxPassword"}, &c.favourites);
  }
  return c;
}

// The values of `first` that `second` lacks or holds otherwise.
int Missing(const std::map<std::u16string, std::string>& first, const std::map<std::u16string, std::string>& second,
            std::string* which) {
  int n = 0;
  for (const auto& [name, value] : first) {
    auto it = second.find(name);
    if (it == second.end() || it->second != value) {
      if (n++ == 0) *which = qvplat::ToUtf8(name);
    }
  }
  return n;
}

// The favourites the user saved (a comment marks one), not the predefined.
size_t UserFavourites(const std::map<std::u16string, std::string>& values) {
  size_t n = 0;
  for (const auto& [path, value] : values) {
    const size_t cut = path.rfind(u'\\');
    n += cut != std::u16string::npos && qvplat::EqualNoCase(path.substr(cut + 1), u"Comment");
  }
  return n;
}

size_t Favourites(const std::map<std::u16string, std::string>& values) {
  std::map<std::u16string, int> names;
  // A favourite is a key below the store; the store's own values are none.
  for (const auto& [path, value] : values) {
    const size_t cut = path.find(u'\\', 1);
    if (cut != std::u16string::npos) names[path.substr(1, cut - 1)] = 1;
  }
  return names.size();
}

constexpr char kSecondPcRun[] = "QVLIFE_SECOND_PC_RUN";

fs::path SecondPc(const Life& life) { return life.paths().life / "pc2"; }
fs::path SecondPcBefore(const Life& life) { return life.paths().life / "pc2-before.snapshot"; }

// The second PC the current machine: fresh, up (its spooler started) and its
// snapshot taken the first time; as the steps before left it afterwards (a
// life started again goes on with it). False with the reason.
bool UseSecondPc(Life& life, std::string* why) {
  std::error_code ec;
  const bool known = fs::exists(SecondPcBefore(life), ec);
  if (!known) {
    fs::remove_all(SecondPc(life), ec);
    fs::create_directories(SecondPc(life), ec);
  }
  qvplat::UseMachine(SecondPc(life));
  if (known) return true;
  // The second PC up as a PC is once it has started (as Life::Open has the
  // first), in a process of its own: this one's spooler has the first PC's
  // port monitors loaded.
  std::string output;
  if (RunProgram(life, {"qvlife", "--start-pc"}, &output) != 0) {
    *why = "the second PC does not start up:\n" + output;
    return false;
  }
  if (!WriteSnapshot(TakeSnapshot(SecondPc(life)), SecondPcBefore(life))) {
    *why = "cannot write the second PC's snapshot";
    return false;
  }
  life.Say("   the second PC, fresh: its snapshot taken");
  return true;
}

}  // namespace

StepResult UninstallSecondPc(Life& life, const char* (*thatStays)(const std::string& entry)) {
  Snapshot before;
  if (!ReadSnapshot(SecondPcBefore(life), &before)) return Done("no second PC (step 7 not run): nothing to uninstall there");
  const fs::path first = qvplat::MachineRoot();
  qvplat::UseMachine(SecondPc(life));
  std::string output;
  int code = -1;
  {
    UninstallDialog dialog(life, "pc2");
    dialog.Ask();
    code = RunProgram(life, {"qvuninsthost", "--driver", "Quorvel Printer P7410 PCL6", "--model",
                             "Quorvel Printer P7410 PCL6"},
                      &output);
    dialog.Complete(code == 0);
  }
  const Snapshot after = TakeSnapshot(SecondPc(life));
  qvplat::UseMachine(first);
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find('\n', at);
    life.Say("   pc2: " + output.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (code != 0) return Failed("the uninstall script on the second PC ended with " + std::to_string(code));
  // The disk's installer here is a stand-in (the real one is outside the
  // suite) that makes the disk's network port as a local port, which the
  // package's uninstallation, removing the network ports of its queues,
  // leaves.
  const std::string localPort = "V HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports : NtwkPort";
  for (const auto& [entry, value] : after) {
    if (before.count(entry) && before.at(entry) == value) continue;
    const char* reason = thatStays(entry);
    if (!reason && entry.rfind(localPort, 0) == 0) reason = "the disk's installer's stand-in made its network port a local one";
    if (reason) {
      life.Say("   stays on pc2: " + entry + " (" + reason + ")");
      before[entry] = value;
    }
  }
  const std::string differences = SnapshotDifferences(before, after);
  if (!differences.empty()) return Failed("the second PC is not as it was before the disk's installation:\n" + differences);
  return Done("the second PC's registry and drive C: are as before the disk's installation");
}

StepResult OnSecondPc(Life& life);

StepResult SetupDisk(Life& life) {
  if (std::getenv(kSecondPcRun)) return OnSecondPc(life);
  const auto queues = SuiteQueues();
  if (queues.empty()) return Skipped("no P7410 queue on the PC: the install (step 3) comes first");
  const std::u16string queue = qvplat::FromUtf8(queues.front().first);
  const std::u16string port = qvplat::FromUtf8(queues.front().second);
  if (GetFileAttributesW(kTool) == INVALID_FILE_ATTRIBUTES)
    return Skipped("the CD carries no set-up disk tool (D:\\Driver\\x643\\MediaPrep.exe)");
  // A disk made afresh: what a run killed before left goes first.
  std::error_code ec;
  fs::remove_all(qvplat::ToHostPath(u"C:\\Disk"), ec);

  XScreen screen;
  std::string why;
  const bool shown = screen.Start(&why);
  if (!shown) life.Say("   no pictures of the tool's windows: " + why);
  // The tool paints in its own time: a picture is the screen once it shows
  // something other than the last picture and has stopped changing.
  std::string last;
  auto picture = [&](const std::string& name) {
    if (!shown) return;
    const std::string file = "7-" + name + ".png";
    const fs::path path = life.paths().shots() / file;
    std::string previous;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    do {
      if (!screen.Write(path.string(), std::chrono::seconds(10))) return;
      std::ifstream in(path, std::ios::binary);
      std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (now != last && now == previous) break;
      previous = std::move(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } while (std::chrono::steady_clock::now() < limit);
    last = previous;
    life.Say("   picture " + file);
  };
  // The owner's settings first, through the driver's sheets; a life started
  // again finds the owner's favourite stored, and the settings made.
  if (!UserFavourites(CarriedOf(queue).favourites)) {
    const std::string why = ChangeQueueSettings(life, queue, kFavourite, shown ? screen.name() : "", picture);
    if (!why.empty()) return Failed(why);
  } else {
    life.Say("   the queue has the owner's favourite already: its settings were made");
  }
  const Carried before = CarriedOf(queue);
  life.Say("   the queue \"" + qvplat::ToUtf8(queue) + "\" on " + qvplat::ToUtf8(port) + ": " +
           std::to_string(before.printer.size()) + " printer settings, " + std::to_string(before.user.size()) +
           " user settings, " + std::to_string(Favourites(before.favourites)) + " favourites");

  if (before.printer.empty() || Favourites(before.favourites) == 0)
    return Failed("the owner's settings left no printer setting or favourite to carry");
  const char* had = std::getenv("DISPLAY");
  const std::string display = had ? had : "";
  if (shown) setenv("DISPLAY", screen.name().c_str(), 1);
  std::u16string command = std::u16string(u"\"") + kTool + u"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION tool{};
  const BOOL started =
      CreateProcessW(kTool, command.data(), nullptr, nullptr, FALSE, 0, nullptr, u"D:\\Driver\\x643", &start, &tool);
  if (had) setenv("DISPLAY", display.c_str(), 1);
  else unsetenv("DISPLAY");
  if (!started) return Failed("the set-up disk tool does not start (" + std::to_string(GetLastError()) + ")");
  auto end = [&](StepResult result) {
    if (WaitForSingleObject(tool.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(tool.hProcess, 1);
    CloseHandle(tool.hProcess);
    CloseHandle(tool.hThread);
    return result;
  };
  auto fail = [&](const std::string& what) {
    for (const auto& [w, title] : OthersWindows())
      if (ProcessOf(w) == tool.dwProcessId) life.Say("   open: \"" + title + "\"" + Saying(w));
    TerminateProcess(tool.hProcess, 1);
    return end(Failed(what));
  };

  const HWND main = ToolWindow(tool.dwProcessId, kMainCaption, std::chrono::seconds(90));
  if (!main) return fail("the tool shows no main dialog");
  const HWND list = GetDlgItem(main, 1059);
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  const LRESULT at = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(queue.c_str()));
  life.Say("   the tool lists " + std::to_string(count) + " printer(s)");
  if (at < 0) return fail("the tool does not list the queue");
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
  PostMessageW(main, WM_COMMAND, MAKEWPARAM(1059, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  picture("main");
  Command(main, IDOK);

  const HWND settings = ToolWindow(tool.dwProcessId, kSettingsCaption, std::chrono::seconds(60));
  if (!settings) return fail("the tool shows no settings for the new printer");
  SendMessageW(GetDlgItem(settings, 1042), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kNewName));
  SendMessageW(GetDlgItem(settings, 1067), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kNewComment));
  const HWND ports = GetDlgItem(settings, 1046);
  const std::u16string entry = port + u" (";
  const LRESULT portAt =
      SendMessageW(ports, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(entry.c_str()));
  if (portAt < 0) return fail("the settings do not offer the queue's port " + qvplat::ToUtf8(port));
  SendMessageW(ports, CB_SETCURSEL, static_cast<WPARAM>(portAt), 0);
  PostMessageW(settings, WM_COMMAND, MAKEWPARAM(1046, CBN_SELCHANGE), reinterpret_cast<LPARAM>(ports));
  SendMessageW(GetDlgItem(settings, 1043), BM_SETCHECK, BST_CHECKED, 0);
  picture("settings");
  Command(settings, IDOK);

  const HWND destination = ToolWindow(tool.dwProcessId, kDestinationCaption, std::chrono::seconds(60));
  if (!destination) return fail("the tool asks for no destination");
  SendMessageW(GetDlgItem(destination, 1028), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"C:\\Disk"));
  picture("destination");
  Command(destination, IDOK);
  // "C:\Disk" does not exist: made at the tool's question; then its word
  // that the disk is written.
  const HWND ask = ToolWindow(tool.dwProcessId, kBoxCaption, std::chrono::seconds(60));
  if (!ask) return fail("the tool does not ask to make C:\\Disk");
  Command(ask, IDYES);
  const HWND written = WaitForWindow(
      [&](HWND w, const std::string&) {
        return ProcessOf(w) == tool.dwProcessId && w != ask && TextOf(w) == kBoxCaption && IsWindowEnabled(w);
      },
      std::chrono::seconds(180));
  if (!written) return fail("the tool says nothing of the disk");
  picture("written");
  Command(written, IDOK);
  const HWND again = ToolWindow(tool.dwProcessId, kMainCaption, std::chrono::seconds(60));
  if (!again) return fail("the main dialog does not come back");
  Command(again, IDCANCEL);
  end(Done());
  if (GetFileAttributesW(u"C:\\Disk\\QVSETUP.INI") == INVALID_FILE_ATTRIBUTES)
    return Failed("the disk in C:\\Disk has no QVSETUP.INI");

  // The disk carried away on a stick: the first PC keeps nothing of it.
  const fs::path disk = qvplat::ToHostPath(u"C:\\Disk");
  const fs::path stick = life.paths().life / "stick";
  fs::remove_all(stick, ec);
  fs::create_directories(stick, ec);
  fs::rename(disk, stick / "Disk", ec);
  if (ec) return Failed("the disk cannot be carried away from C:\\Disk: " + ec.message());
  // The second PC's part, a run of the host of its own: this one's spooler
  // keeps the first PC's language monitor loaded, which writes the
  // printer's status into whichever PC the process is on.
  return RunOnItsOwn(life, kSecondPcRun, "setupdisk", 7);
}

// The second PC's part of step 7: the disk on the stick installed there
// and its queue compared with the first PC's.
StepResult OnSecondPc(Life& life) {
  const auto queues = SuiteQueues();
  if (queues.empty()) return Failed("no P7410 queue on the first PC");
  const std::u16string queue = qvplat::FromUtf8(queues.front().first);
  const Carried before = CarriedOf(queue);
  const fs::path stick = life.paths().life / "stick";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  std::string why;
  const fs::path first = qvplat::MachineRoot();
  auto back = [&](StepResult result) {
    qvplat::UseMachine(first);
    return result;
  };
  if (!UseSecondPc(life, &why)) return back(Failed(why));
  // The stick in the second PC, its drive E:.
  qvplat::SetMachineSetting("drive.e.path", stick.string());
  auto hasQueue = [] {
    for (const auto& [name, p] : SuiteQueues())
      if (qvplat::FromUtf8(name) == kNewName) return true;
    return false;
  };
  // A life started again finds the disk installed on the second PC by the
  // run before: its user does not install it twice.
  if (hasQueue()) {
    life.Say("   the second PC has the disk's queue from the run before");
  } else {
    std::u16string setup = u"\"E:\\Disk\\setup.exe\"";
    PROCESS_INFORMATION installer{};
    if (!CreateProcessW(u"E:\\Disk\\setup.exe", setup.data(), nullptr, nullptr, FALSE, 0, nullptr, u"E:\\Disk",
                        &start, &installer))
      return back(Failed("the disk's installer does not start on the second PC (" + std::to_string(GetLastError()) + ")"));
    DWORD code = 1;
    if (WaitForSingleObject(installer.hProcess, 300000) != WAIT_OBJECT_0) TerminateProcess(installer.hProcess, 1);
    GetExitCodeProcess(installer.hProcess, &code);
    CloseHandle(installer.hProcess);
    CloseHandle(installer.hThread);
    if (code != 0) return back(Failed("the disk's installer ended with " + std::to_string(code)));
    if (!hasQueue()) return back(Failed("the second PC has no queue \"Second floor\""));
  }
  HANDLE printer = nullptr;
  std::u16string comment;
  if (OpenPrinterW(const_cast<LPWSTR>(kNewName), &printer, nullptr)) {
    DWORD size = 0;
    GetPrinterW(printer, 2, nullptr, 0, &size);
    std::vector<BYTE> info(size ? size : 1);
    if (GetPrinterW(printer, 2, info.data(), size, &size)) {
      const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
      if (p2->pComment) comment = p2->pComment;
    }
    ClosePrinter(printer);
  }
  if (comment != kNewComment)
    return back(Failed("the second PC's queue has the comment \"" + qvplat::ToUtf8(comment) + "\""));
  WCHAR standard[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  if (!GetDefaultPrinterW(standard, &length) || std::u16string(standard) != kNewName)
    return back(Failed("the second PC's default printer is \"" + qvplat::ToUtf8(standard) + "\", not the disk's queue"));
  const Carried after = CarriedOf(kNewName);
  std::string which;
  if (Missing(before.printer, after.printer, &which))
    return back(Failed("the second PC's queue lacks the printer setting " + which));
  if (Missing(before.user, after.user, &which))
    return back(Failed("the second PC's queue lacks the user setting " + which));
  if (Missing(before.favourites, after.favourites, &which))
    return back(Failed("the second PC's queue lacks the favourite value " + which));
  return back(Done("the second PC's queue \"Second floor\" has the first one's " + std::to_string(before.printer.size()) +
                   " printer settings, " + std::to_string(before.user.size()) + " user settings and " +
                   std::to_string(Favourites(before.favourites)) + " favourites"));
}

}  // namespace qvlife
