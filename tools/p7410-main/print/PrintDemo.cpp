#include "PrintDemo.h"

#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "PageScript.h"
#include "PrintHost.h"
#include "PrinterSim.h"
#include "StatusTable.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "qvsrm.h"

namespace fs = std::filesystem;

namespace p7410main {

namespace {

constexpr const char16_t* kMonitor = u"Status Monitor Language Monitor for Quorvel Printer P7410 PCL6";
constexpr const char16_t* kQueue = u"P7410";

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

void CreateKey(const std::u16string& path, const char16_t* value = nullptr, const std::u16string& text = {}) {
  HKEY key = nullptr;
  Check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
            ERROR_SUCCESS,
        "writing the registry");
  if (value)
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}

constexpr const char* kMachinePrefix = "qv-p7410-print-";
constexpr const char* kOwnerFile = ".owner";

// The start time of a process (clock ticks since boot, field 22 of its
// stat line), to tell it from a later process of the same number; 0 when
// there is no such process.
unsigned long long StartTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const size_t name = line.rfind(')');
  if (name == std::string::npos) return 0;
  std::istringstream fields(line.substr(name + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

// Machines of earlier prints whose program was killed before it could
// remove them (its owner, named in the machine's owner file, no longer
// runs): removed before a new one is made. A machine without an owner file
// is one whose maker died at once; it is left a minute for a maker that is
// about to write it.
void SweepLeftMachines() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    struct stat st {};
    if (folder.filename().string().rfind(kMachinePrefix, 0) != 0 || lstat(folder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
      continue;
    std::ifstream owner(folder / kOwnerFile);
    long long pid = 0;
    unsigned long long start = 0;
    bool stale = false;
    if (owner >> pid >> start) {
      stale = pid <= 0 || StartTimeOf(static_cast<pid_t>(pid)) != start;
    } else {
      stale = std::time(nullptr) - st.st_mtime > 60;
    }
    std::error_code removed;
    if (stale) fs::remove_all(folder, removed);
  }
}

// A fresh machine for the print, removed when it ends, also when the
// program is interrupted or killed: a watcher process (a shell that ignores
// the terminal's signals) waits on a pipe that only this process holds and
// removes the machine when the pipe closes without the word that the print
// removed it itself.
class TemporaryMachine {
 public:
  TemporaryMachine() {
    SweepLeftMachines();
    // The watcher runs before the folder exists and learns its name through
    // the pipe, so no moment lies between the folder's making and its guard:
    // a kill before the name was sent leaves the watcher nothing to remove,
    // and the owner file, written last, says the guard is in place.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      const pid_t watcher = fork();
      if (watcher == 0) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_IGN);
        dup2(fds[0], STDIN_FILENO);
        execl("/bin/sh", "sh", "-c",
              "IFS= read -r root || exit 0; [ -n \"$root\" ] || exit 0; "
              "read word; [ \"$word\" = done ] || rm -rf -- \"$root\"",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[0]);
      if (watcher > 0) {
        watcher_ = watcher;
        pipe_ = fds[1];
      } else {
        close(fds[1]);
      }
    }
    root_ = qvplat::CreateFreshMachine("p7410-print");
    if (root_.empty()) {
      StopWatcher("");
      throw std::runtime_error("cannot create a machine folder in the temporary folder");
    }
    if (pipe_ >= 0) {
      const std::string line = root_.string() + "\n";
      if (write(pipe_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) StopWatcher("");
    }
    std::ofstream(root_ / kOwnerFile) << getpid() << " " << StartTimeOf(getpid()) << "\n";
  }
  ~TemporaryMachine() {
    qvplat::ShutdownSpoolerMonitors();
    std::error_code ec;
    fs::remove_all(root_, ec);
    StopWatcher("done\n");
  }
  TemporaryMachine(const TemporaryMachine&) = delete;
  TemporaryMachine& operator=(const TemporaryMachine&) = delete;

 private:
  // Tells the watcher its last word (none: it removes nothing it was not
  // told of) and waits for it.
  void StopWatcher(std::string_view word) {
    if (pipe_ < 0) return;
    if (!word.empty()) {
      const ssize_t told = write(pipe_, word.data(), word.size());
      (void)told;
    }
    close(pipe_);
    pipe_ = -1;
    waitpid(watcher_, nullptr, 0);
  }

  fs::path root_;
  int pipe_ = -1;
  pid_t watcher_ = -1;
};

// The status manager as a status program reads it.
class StatusReader {
 public:
  StatusReader() {
    module_ = LoadLibraryW(u"QVSRM.DLL");
    Check(module_ != nullptr, "loading the status manager");
    auto open = reinterpret_cast<PFN_OpenManagerExW>(GetProcAddress(module_, "OpenManagerExW"));
    get_ = reinterpret_cast<PFN_GetPrinterStatusA>(GetProcAddress(module_, "GetPrinterStatusA"));
    notify_ = reinterpret_cast<PFN_SetNotificationEventExA>(GetProcAddress(module_, "SetNotificationEventExA"));
    kill_ = reinterpret_cast<PFN_KillNotificationEvent>(GetProcAddress(module_, "KillNotificationEvent"));
    close_ = reinterpret_cast<PFN_CloseManager>(GetProcAddress(module_, "CloseManager"));
    Check(open && get_ && notify_ && kill_ && close_ && open(kQueue, u"", QVSRM_CLIENT_STATUS_PROVIDER, &handle_) == 0,
          "opening the status manager for the queue");
  }
  ~StatusReader() {
    close_(handle_);
    FreeLibrary(module_);
  }
  StatusReader(const StatusReader&) = delete;
  StatusReader& operator=(const StatusReader&) = delete;

  std::vector<BYTE> Read(const char* name) {
    DWORD size = 0;
    get_(handle_, name, nullptr, 0, &size);
    std::vector<BYTE> value(size);
    if (!size || get_(handle_, name, value.data(), size, &size) != 0) value.clear();
    return value;
  }

  // Waits (on the manager's notification) until the printer status' third word is `w2`.
  bool WaitForStatus(uint32_t w2, DWORD timeoutMs) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    QVSRM_HANDLE cookie = 0;
    notify_(handle_, 1, "PrinterStatus", &event, &cookie);
    const DWORD start = GetTickCount();
    bool ok = false;
    for (;;) {
      std::vector<BYTE> v = Read("PrinterStatus");
      uint32_t w[3] = {};
      if (v.size() >= 12) std::memcpy(w, v.data(), 12);
      if (v.size() >= 12 && w[0] == 0 && w[1] == 0 && w[2] == w2) {
        ok = true;
        break;
      }
      DWORD spent = GetTickCount() - start;
      if (spent >= timeoutMs) break;
      WaitForSingleObject(event, timeoutMs - spent);
    }
    kill_(handle_, cookie);
    CloseHandle(event);
    return ok;
  }

 private:
  HMODULE module_ = nullptr;
  QVSRM_HANDLE handle_ = 0;
  PFN_GetPrinterStatusA get_ = nullptr;
  PFN_SetNotificationEventExA notify_ = nullptr;
  PFN_KillNotificationEvent kill_ = nullptr;
  PFN_CloseManager close_ = nullptr;
};

std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// The states a "PrinterStatus" value holds, by the bits of its three words
// that the spooler's port status is made from; a bit that names no state
// there is told by its word and bit.
std::string StatusNames(const std::vector<BYTE>& v) {
  if (v.size() < 12) return "(none)";
  uint32_t w[3];
  std::memcpy(w, v.data(), 12);
  if (w[0] == 0 && w[1] == 0 && w[2] == 0) return "ready";
  struct Bit {
    int word;
    uint32_t mask;
    const char* name;
  };
  static constexpr Bit kBits[] = {
      {2, 0x40000000, "out of paper"},    {2, 0x800000, "out of paper"},      {2, 0x8000, "door open"},
      {2, 0x10000, "paper jam"},          {2, 0x4000, "no toner"},            {2, 0x20000, "toner low"},
      {2, 0x2, "toner low"},              {2, 0x40000, "paper problem"},      {2, 0x4000000, "paper not in tray"},
      {1, 0x8, "paper problem"},          {2, 0x100000, "out of memory"},     {2, 0x200000, "out of memory"},
      {2, 0x400000, "out of memory"},     {1, 0x40000000, "offline"},         {2, 0x1000, "offline"},
      {2, 0x10, "warming up"},            {1, 0x8000, "warming up"},          {2, 0x1, "ready"},
  };
  std::string names;
  auto add = [&](const std::string& name) {
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
  };
  uint32_t named[3] = {};
  for (const Bit& bit : kBits) {
    if (w[bit.word] & bit.mask) {
      add(bit.name);
      named[bit.word] |= bit.mask;
    }
  }
  for (int word = 0; word < 3; ++word) {
    for (uint32_t mask = 1; mask != 0; mask <<= 1) {
      if ((w[word] & mask) && !(named[word] & mask)) add("state " + std::to_string(word) + ":" + Hex(mask));
    }
  }
  return names;
}

std::string IconName(const std::vector<BYTE>& v) {
  if (v.size() != 4) return "(none)";
  uint32_t icon;
  std::memcpy(&icon, v.data(), 4);
  switch (icon) {
    case 0: return "normal";
    case 1: return "error";
    case 2: return "warning";
    case 0xFFFFFFFF: return "no reading";
    default: return "icon " + std::to_string(icon);
  }
}

std::string Text(const std::vector<BYTE>& v) {
  return v.empty() ? "(none)" : std::string(reinterpret_cast<const char*>(v.data()), strnlen(reinterpret_cast<const char*>(v.data()), v.size()));
}

std::string PortStatus() {
  DWORD status = 0, severity = 0;
  if (!qvplat::GetPortStatus(u"IP_127.0.0.1", &status, &severity) || status == 0) return "none";
  static const char* const kNames[] = {"",           "offline",          "paper jam",     "paper out",
                                       "output bin full", "paper problem", "no toner",      "door open",
                                       "user intervention", "out of memory", "toner low",  "warming up",
                                       "power save"};
  static const char* const kSeverities[] = {"", "error", "warning", "information"};
  return std::string(status < 13 ? kNames[status] : "?") + " (" + (severity < 4 ? kSeverities[severity] : "?") + ")";
}

// A text of the status window's string table, in English, as the window
// loads it (sixteen counted UTF-16 strings a block).
std::u16string WindowText(HMODULE window, UINT id) {
  HRSRC found = window ? FindResourceExW(window, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), 0x0409) : nullptr;
  HGLOBAL data = found ? LoadResource(window, found) : nullptr;
  const BYTE* p = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  if (!p) return {};
  const DWORD size = SizeofResource(window, found);
  size_t at = 0;
  for (UINT entry = 0; entry < 16; ++entry) {
    if (at + 2 > size) return {};
    const uint16_t length = qvstatwin::ReadLe16(p + at);
    at += 2;
    if (at + 2u * length > size) return {};
    if (entry == id % 16) {
      std::u16string text(length, u'\0');
      std::memcpy(text.data(), p + at, 2u * length);
      return text;
    }
    at += 2u * length;
  }
  return {};
}

// The printer's state as the status window names it: the row its words
// choose in the window's status table, with the window's text.
std::string WindowStatus(StatusReader& status) {
  std::vector<BYTE> words = status.Read("CurrentStatus");
  if (words.empty()) words = status.Read("PrinterStatus");
  if (words.size() < 4) return "(none)";
  static HMODULE window = LoadLibraryExW(u"qvstatwin.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  qvstatwin::StatusInputs in;
  in.row = qvstatwin::SelectStatusRow(qvstatwin::WordsOf(words.data(), words.size()), false);
  const std::vector<BYTE> error = status.Read("ErrHWError"), detail = status.Read("ErrHWErrorDetail");
  if (error.size() == 4) in.error = qvstatwin::ReadLe32(error.data());
  if (detail.size() == 4) in.detail = qvstatwin::ReadLe32(detail.data());
  const qvstatwin::StatusTexts texts =
      qvstatwin::ComposeStatusTexts(in, [](UINT id) { return WindowText(window, id); });
  std::string text = qvplat::ToUtf8(texts.status);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text.empty() ? "row " + std::to_string(in.row) : text;
}

// What "PrinterExtStatus" tells of the port: the bits the monitor sets.
std::string ExtStatusNames(const std::vector<BYTE>& v) {
  if (v.size() != 4) return "(none)";
  uint32_t bits = 0;
  std::memcpy(&bits, v.data(), 4);
  std::string names;
  auto add = [&](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
  if (bits & 0x1) add("the monitor works on the port");
  if ((bits & 0x6) == 0x6) add("bidirectional");
  if (bits & 0x10) add("polling");
  const uint32_t named = 0x1u | 0x10u | ((bits & 0x6) == 0x6 ? 0x6u : 0u);
  if (bits & ~named) add("other " + Hex(bits & ~named));
  return names.empty() ? "none" : names;
}

void ShowStatus(StatusReader& status, std::ostream& out) {
  out << "  status            " << WindowStatus(status) << "\n"
      << "  PrinterStatus     " << StatusNames(status.Read("PrinterStatus")) << "\n"
      << "  IconState         " << IconName(status.Read("IconState")) << "\n"
      << "  PrinterModel      " << Text(status.Read("PrinterModel")) << "\n"
      << "  TonerRemain       ";
  std::vector<BYTE> toner = status.Read("TonerRemain");
  out << (toner.size() == 4 ? std::to_string(toner[3]) + " %" : std::string("(none)")) << "\n"
      << "  PrinterExtStatus  " << ExtStatusNames(status.Read("PrinterExtStatus")) << "\n"
      << "  spooler port      " << PortStatus() << "\n";
}

}  // namespace

int RunPrintDemo(const fs::path& document, std::ostream& out,
                 const std::function<void(qvsim::PrinterSimulator&)>& beforeJob) {
  const kzprint::Document pages = kzprint::LoadScript(document);
  std::string why;
  if (!qvsim::EnterPrivateNetwork(&why))
    throw std::runtime_error("printing to the simulated printer needs a network of its own: " + why);
  TemporaryMachine machine;
  // Net-SNMP stays loaded until the program ends: the table it allocates at
  // its start is then still reachable when a leak checker looks at the end.
  static HMODULE netSnmp = LoadLibraryW(u"qvsnmp.dll");
  (void)netSnmp;

  // The set-up: the language monitor, the driver and its queue on a
  // standard TCP/IP port, the SNMP engine beside the driver and the model's
  // status-monitor key.
  MONITOR_INFO_2W monitor{const_cast<LPWSTR>(kMonitor), nullptr, const_cast<LPWSTR>(u"qvlangmon.dll")};
  Check(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)), "installing the language monitor");
  qvdrvinst::InstallOptions options;
  options.dataDir = qvdrvinst::FindShippedData(fs::canonical("/proc/self/exe").parent_path());
  options.modules = qvdrvinst::BuiltDriverModules();
  options.portName = u"IP_127.0.0.1";
  options.monitorName = kMonitor;
  qvdrvinst::InstallP7410(options);
  bool ok = false;
  fs::path engine = qvplat::ToHostPath(qvplat::SpoolDriversDir() + u"\\qvsnmpeng64.dll", &ok);
  std::error_code ec;
  fs::copy_file(qvplat::ModuleOutputDir() / "qvsnmpeng64.so", engine, fs::copy_options::overwrite_existing, ec);
  if (!ok || ec) throw std::runtime_error("cannot install the SNMP engine: " + ec.message());
  CreateKey(u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\Quorvel Printer P7410 PCL6\\Status Variables");
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  Check(OpenPrinterW(const_cast<LPWSTR>(kQueue), &h, &all), "opening the queue");
  DWORD needed = 0;
  GetPrinterW(h, 5, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  Check(GetPrinterW(h, 5, info.data(), needed, &needed), "reading the queue");
  reinterpret_cast<PRINTER_INFO_5W*>(info.data())->Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
  Check(SetPrinterW(h, 5, info.data(), 0), "switching on the queue's bidirectional support");

  qvsim::SimulatorOptions printerOptions;
  printerOptions.handlerProgram = qvplat::ModuleOutputDir() / "printersim";
  qvsim::PrinterSimulator printer(printerOptions);
  if (!printer.Start(&why)) throw std::runtime_error("the printer simulator does not start: " + why);
  StatusReader status;
  if (beforeJob) beforeJob(printer);

  // The job: the document as an application prints it, rendered by the
  // driver into the queue's spooler job, which the spooler then sends
  // through the language monitor and the port.
  ClosePrinter(h);
  kzprint::PrintOptions print;
  print.printerName = kQueue;
  const kzprint::PrintResult result = kzprint::PrintDocument(pages, print);
  out << "Printed \"" << qvplat::ToUtf8(pages.name) << "\" (" << document.filename().string() << ", " << result.pages
      << (result.pages == 1 ? " page" : " pages") << ") as job " << result.jobId
      << " to the queue \"P7410\" on the port IP_127.0.0.1,\nthrough the rendering plug-in, the language monitor "
      << qvplat::ToUtf8(kMonitor) << "\nand the standard TCP/IP port monitor to the printer simulator (TCP 9100, SNMP "
         "through snmpd).\n\n";
  bool ended = qvplat::WaitForEmptyQueue(kQueue, 60000);
  bool printed = printer.WaitForPrinted(1, std::chrono::seconds(10));
  auto jobs = printer.Jobs();
  if (jobs.empty()) throw std::runtime_error("the printer received no job");
  // The job as it printed: a try the printer lost (its connection reset
  // part way) comes before it.
  auto whole = std::find_if(jobs.rbegin(), jobs.rend(), [](const qvsim::ReceivedJob& j) { return j.printed; });
  const qvsim::ReceivedJob& received = whole != jobs.rend() ? *whole : jobs.back();
  const auto timesPrinted = std::count_if(jobs.begin(), jobs.end(), [](const qvsim::ReceivedJob& j) { return j.printed; });
  out << "The printer received " << received.bytes.size() << " bytes: " << received.pages << " pages, job id "
      << received.name << ";\n"
      << "the monitor's job header: "
      << received.bytes.substr(9, received.bytes.find('\n') == std::string::npos ? 0 : received.bytes.find('\n') - 10)
      << "\n"
      << (printer.CutConnections() > 0 ? "The printer reset " + std::to_string(printer.CutConnections()) +
                                              " of its connections under the job, which was sent again.\n"
                                        : std::string())
      << "The job " << (!printed ? std::string("did not print") : timesPrinted == 1 ? std::string("printed")
                                     : "printed " + std::to_string(timesPrinted) + " times")
      << "; the spooler was "
      << (ended ? "told that its last page is out (the queue is empty)" : "not told that it ended") << ".\n\n";

  out << "Status as the language monitor published it to the status manager:\n";
  ShowStatus(status, out);

  // A state change of the printer reaches the status programs.
  int32_t code = 0;
  needed = 0;
  HANDLE q = nullptr;
  Check(OpenPrinterW(const_cast<LPWSTR>(kQueue), &q, nullptr), "opening the queue");
  DWORD type = 0;
  GetPrinterDataW(q, const_cast<LPWSTR>(u"Wake Up"), &type, reinterpret_cast<LPBYTE>(&code), 4, &needed);
  ClosePrinter(q);
  // Its tray empties: for a printer without a job the monitor reads "the
  // paper asked for is not in the tray", and the spooler's port paper out.
  printer.SetState(qvsim::PrinterState::kPaperOut);
  bool seen = status.WaitForStatus(0x4000000, 20000);
  // The spooler's port status follows the variables (it has no event: looked at now and then).
  for (int i = 0; seen && i < 150 && PortStatus() == "none"; ++i) Sleep(20);
  out << "\nThe printer ran out of paper; the monitor " << (seen ? "published" : "did not publish") << ":\n";
  ShowStatus(status, out);
  printer.Stop();
  out.flush();
  return ended && printed && seen ? 0 : 1;
}

}  // namespace p7410main
