// qvstatsetup: lays out on a simulated machine what the suite's set-up gives
// the status programs, so that a person can run them by hand: the P7410
// queue on a port with its language monitor, the SNMP engine beside the
// driver, the status monitor's folder with the console, the selection list,
// the tool box and the status window's library, the status-monitor tree that
// names them (DIRPATH, QVSTATPROV, the model key with "PSW" and its
// "Status Variables") and the two outside services' stand-ins (qvstandin),
// started.

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "StatusMonitorTree.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char16_t* kMonitor = u"Status Monitor Language Monitor for Quorvel Printer P7410 PCL6";
constexpr const char16_t* kFolder = u"C:\\Program Files\\Quorvel\\Status Monitor\\";
constexpr const char16_t* kModel = u"Quorvel Printer P7410 PCL6";

fs::path ProgramDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : self.parent_path();
}

// A failed step, with the Windows error and its text.
void Check(bool ok, const std::string& what) {
  if (ok) return;
  const DWORD code = GetLastError();
  char16_t text[512] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
  std::string why = qvplat::ToUtf8(text);
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
  throw std::runtime_error(what + " (error " + std::to_string(code) + (why.empty() ? "" : ": " + why) + ")");
}

void SetText(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  HKEY k = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (rc == ERROR_SUCCESS && name)
    rc = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  if (k) RegCloseKey(k);
  SetLastError(static_cast<DWORD>(rc));
  Check(rc == ERROR_SUCCESS, "writing HKLM\\" + qvplat::ToUtf8(key));
}

// A built module copied to a place of the machine, under its Windows name.
// A program may hold the module loaded from there (a set-up run again over
// itself), so the new copy is written beside it and renamed over it: writing
// into the loaded file would truncate it under the program, and the kernel
// then drops the program's own pages of it (its relocations, its
// initialised tables), which it reads back as raw file bytes.
void CopyModule(const char* built, const std::u16string& to) {
  bool ok = false;
  fs::path host = qvplat::ToHostPathForWriting(to, &ok);
  std::error_code ec;
  if (ok) fs::create_directories(host.parent_path(), ec);
  fs::path fresh = host;
  fresh += ".new";
  if (ok && !ec) fs::copy_file(qvplat::ModuleOutputDir() / built, fresh, fs::copy_options::overwrite_existing, ec);
  if (ok && !ec) fs::rename(fresh, host, ec);
  std::error_code ignored;
  if (ok && ec) fs::remove(fresh, ignored);
  if (!ok || ec) throw std::runtime_error("cannot install " + std::string(built) + ": " + ec.message());
}

void Program(const std::u16string& to, const char* built) {
  Check(qvplat::InstallProgram(to.c_str(), built), "installing " + std::string(built));
}

// Runs a program of the machine to its end; its exit code.
DWORD Run(const std::u16string& commandLine) {
  std::u16string line = commandLine;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Check(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi),
        "starting " + qvplat::ToUtf8(commandLine));
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

void PrintUsage(std::ostream& out) {
  out << "usage: qvstatsetup [--help] [--machine DIR] [--port PORT] [--printer NAME]\n"
         "Lays out what the status programs need on a simulated machine: the P7410 queue with its\n"
         "language monitor, the status monitor's folder and registry tree, and the stand-ins of the\n"
         "services they wait on. Then run qvtoolbox /P:<queue>, qvstatprov, qvprnlist.\n"
         "  --machine DIR   the machine's folder (default: $QV_MACHINE, else ~/.p7410-machine)\n"
         "  --port PORT     IP_<address> for the printer at <address>:9100 (default: IP_127.0.0.77),\n"
         "                  or a port the machine has\n"
         "  --printer NAME  the queue's name (default: P7410)\n"
         "Exit status: 0 when everything was laid out, 1 when a step failed (printed with its\n"
         "cause), 2 for wrong arguments.\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  fs::path machine;
  qvdrvinst::InstallOptions options;
  options.portName = u"IP_127.0.0.77";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return kExitOk;
    }
    if (arg != "--machine" && arg != "--port" && arg != "--printer") {
      std::cerr << "qvstatsetup: unknown argument " << arg << "\n";
      PrintUsage(std::cerr);
      return kExitUsage;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      std::cerr << "qvstatsetup: " << arg << " needs a value\n";
      return kExitUsage;
    }
    const std::string value(args[++i]);
    if (arg == "--machine") machine = value;
    else if (arg == "--port") options.portName = qvplat::FromUtf8(value);
    else options.printerName = qvplat::FromUtf8(value);
  }
  if (!machine.empty()) qvplat::UseMachine(machine);
  try {
    // The queue, its language monitor and the SNMP engine beside the driver.
    MONITOR_INFO_2W monitor{const_cast<LPWSTR>(kMonitor), nullptr, const_cast<LPWSTR>(u"qvlangmon.dll")};
    if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)))
      Check(GetLastError() == ERROR_PRINT_MONITOR_ALREADY_INSTALLED, "installing the language monitor");
    options.dataDir = qvdrvinst::FindShippedData(ProgramDir());
    options.modules = qvdrvinst::BuiltDriverModules();
    options.monitorName = kMonitor;
    const qvdrvinst::InstallResult queue = qvdrvinst::InstallP7410(options);
    CopyModule("qvsnmpeng64.so", qvplat::SpoolDriversDir() + u"\\qvsnmpeng64.dll");
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = queue.printerName;
    Check(OpenPrinterW(name.data(), &h, &all), "opening the queue");
    DWORD needed = 0;
    GetPrinterW(h, 5, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    Check(GetPrinterW(h, 5, info.data(), needed, &needed), "reading the queue");
    reinterpret_cast<PRINTER_INFO_5W*>(info.data())->Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
    const bool set = SetPrinterW(h, 5, info.data(), 0);
    ClosePrinter(h);
    Check(set, "switching on the queue's bidirectional support");

    // The status monitor's folder and the tree that names what is in it.
    const std::u16string folder = kFolder;
    Program(folder + u"QVSTATPROV.EXE", "qvstatprov");
    Program(folder + u"QVPRNLIST.EXE", "qvprnlist");
    Program(folder + u"QVTOOLBOX.EXE", "qvtoolbox");
    CopyModule("qvstatwin.so", folder + u"qvstatwin.dll");
    SetText(qvstatus::kTreeKey, u"DIRPATH", folder);
    SetText(qvstatus::kTreeKey, u"QVSTATPROV", folder + u"QVSTATPROV.EXE");
    const std::u16string model = std::u16string(qvstatus::kPrintersKey) + u"\\" + kModel;
    SetText(model, u"PSW", folder + u"qvstatwin.dll");
    SetText(model + u"\\" + qvstatus::kStatusVariablesKey, nullptr, u"");

    // The services the console waits on.
    Program(folder + u"qvstandin.exe", "qvstandin");
    const DWORD standIn = Run(u"\"" + folder + u"qvstandin.exe\" install");
    SetLastError(standIn);
    Check(standIn == 0, "registering the status services' stand-ins");
    // Started now, as the system starts them at boot: the console waits for them.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    Check(manager != nullptr, "opening the service manager");
    for (const char16_t* name : {u"QVSDB", u"QVPWD"}) {
      SC_HANDLE service = OpenServiceW(manager, name, SERVICE_START | SERVICE_QUERY_STATUS);
      SERVICE_STATUS status{};
      const bool running = service && QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
      const bool started = running || (service && StartServiceW(service, 0, nullptr)) ||
                           GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
      const DWORD error = GetLastError();
      if (service) CloseServiceHandle(service);
      SetLastError(error);
      if (!started) CloseServiceHandle(manager);
      Check(started, "starting the service " + qvplat::ToUtf8(name));
    }
    CloseServiceHandle(manager);

    std::cout << "machine: " << qvplat::MachineRoot().string() << "\n"
              << "printer: " << qvplat::ToUtf8(queue.printerName) << " on " << qvplat::ToUtf8(queue.portName) << "\n"
              << "status programs: " << qvplat::ToUtf8(folder) << "\n";
    return kExitOk;
  } catch (const std::exception& e) {
    std::cerr << "qvstatsetup: " << e.what() << "\n";
    return kExitFailed;
  }
}
