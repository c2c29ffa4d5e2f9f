#include "qvdrvinst/DriverInstall.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iterator>

#include <arpa/inet.h>
#include <unistd.h>
#include <stdexcept>
#include <system_error>

#include "qvdrvinst/Media.h"
#include "qvinst/DrvupdExports.h"
#include "qvinst/LinstExports.h"
#include "qvinst/Ports.h"
#include "qvinst/SystemKind.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/memory.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/text.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace qvdrvinst {
namespace {

[[noreturn]] void Fail(const std::string& step, DWORD error) {
  throw std::runtime_error(step + " failed: " + qvdrvinst::ErrorText(error));
}

std::string Text(const std::u16string& s) { return qvplat::ToUtf8(s); }

bool PortListed(const std::u16string& name) {
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!EnumPortsW(nullptr, 1, buffer.data(), needed, &needed, &count)) Fail("EnumPortsW", GetLastError());
  const auto* ports = reinterpret_cast<const PORT_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (qvplat::EqualNoCase(ports[i].pName, name)) return true;
  return false;
}

// A standard TCP/IP port as the port monitor's installer adds it while the
// spooler runs, through the monitor: raw protocol to TCP port 9100 of the
// address, its community protected.
void AddTcpPort(const std::u16string& name, const std::u16string& address) {
  qvinst::TcpIpPortSettings port;
  port.protocol = 1;
  port.portNumber = 9100;
  port.snmpEnabled = 1;
  port.ipAddress = Text(address);
  SetLastError(ERROR_SUCCESS);
  if (!qvinst::AddTcpIpPortByMonitor(Text(name), port)) {
    const DWORD error = GetLastError();
    Fail("writing the port " + Text(name), error ? error : static_cast<DWORD>(ERROR_CANTWRITE));
  }
}

void EnsurePort(const std::u16string& name) {
  if (name.empty()) throw std::runtime_error("no port named");
  if (PortListed(name)) return;
  if (name.size() > 3 && qvplat::ToUpper(name.substr(0, 3)) == u"IP_") {
    const std::string address = Text(name.substr(3));
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) != 1 && inet_pton(AF_INET6, address.c_str(), &v6) != 1)
      throw std::runtime_error("the port " + Text(name) + " names no IP address (IP_<address>, such as IP_10.0.0.5)");
    AddTcpPort(name, name.substr(3));
    return;
  }
  // Any other port must be one the machine has: a mistyped name would make
  // a queue that prints nowhere.
  throw std::runtime_error("unknown port " + Text(name) +
                           ": not a port of this machine (such as LPT1: or FILE:) nor IP_<address>");
}

bool QueueExists(const std::u16string& printerName) {
  std::u16string name = printerName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return false;
  ClosePrinter(printer);
  return true;
}

// An installed queue moves to the driver and port given.
void EnsurePrinter(const std::u16string& printerName, const std::u16string& driverName, const std::u16string& port) {
  std::u16string name = printerName;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &printer, &defaults)) Fail("opening the printer " + Text(name), GetLastError());
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  BOOL ok = GetPrinterW(printer, 2, buffer.data(), needed, &needed);
  DWORD error = ok ? 0 : GetLastError();
  if (ok) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    std::u16string driver = driverName, portName = port;
    info->pDriverName = driver.data();
    info->pPortName = portName.data();
    info->pSecurityDescriptor = nullptr;
    ok = SetPrinterW(printer, 2, buffer.data(), 0);
    if (!ok) error = GetLastError();
  }
  ClosePrinter(printer);
  if (!ok) Fail("updating the printer " + Text(name), error);
}

// The media's folder inside the machine, one per run (two runs at once lay
// out their own), gone when the install is done: the driver store and the
// INF folder keep what the install took from it.
class MediaFolder {
 public:
  MediaFolder() {
    static std::atomic<unsigned> counter{0};
    WCHAR windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) Fail("GetWindowsDirectoryW", GetLastError());
    windows_ = std::u16string(windows, n) + u"\\Temp\\qvdrvinst-" +
               qvplat::FromUtf8(std::to_string(getpid()) + "-" + std::to_string(counter++));
    bool ok = false;
    host_ = qvplat::ToHostPathForWriting(windows_, &ok);
    if (!ok) throw std::runtime_error(Text(windows_) + ": " + ErrorText(ERROR_ACCESS_DENIED));
  }
  ~MediaFolder() {
    std::error_code ec;
    fs::remove_all(host_, ec);
  }
  MediaFolder(const MediaFolder&) = delete;
  MediaFolder& operator=(const MediaFolder&) = delete;
  const std::u16string& Windows() const { return windows_; }
  const fs::path& Host() const { return host_; }

 private:
  std::u16string windows_;
  fs::path host_;
};

std::string HexCode(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// A library of the installation loaded by name, as the installation package
// loads it, its exports bound by name; gone with the object.
class Library {
 public:
  explicit Library(const char* name) : name_(name), module_(LoadLibraryA(name)) {
    if (!module_) Fail(std::string("loading the library ") + name, GetLastError());
  }
  ~Library() { FreeLibrary(module_); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <class Fn>
  Fn Bind(const char* name) const {
    FARPROC proc = GetProcAddress(module_, name);
    if (!proc) Fail(std::string(name_) + " has no " + name, GetLastError());
    return reinterpret_cast<Fn>(proc);
  }

 private:
  const char* name_;
  HMODULE module_;
};

// A driver installed before is brought up to date by the driver update
// library from the media's update INI, as the installation package updates
// it: the system's native variant, by the route the running Windows takes.
void UpdateThroughEngine(const std::u16string& updateIni, const std::u16string& driverName, int variant) {
  const Library drvupd(qvinst::kDrvupdLibrary);
  auto update = drvupd.Bind<qvinst::UpdatePrinterDriverFn>("UpdatePrinterDriver");
  const std::string ini = qvplat::ToAnsi(updateIni);
  int32_t done = 0;
  SetLastError(ERROR_SUCCESS);
  const int result = update(ini.c_str(), "PCL", variant, &done);
  if (result < 0 || !(done & variant)) {
    const DWORD error = GetLastError();
    throw std::runtime_error("updating the driver " + Text(driverName) + " failed (UpdatePrinterDriver " +
                             std::to_string(result) + (error ? ", " + ErrorText(error) : std::string()) + ")");
  }
}

// A new queue as the installation package makes it: the found printer (on
// the port made above, so one that exists) and its queue record, handed to
// the driver install library's exports in the package's order.
void InstallThroughEngine(const InstallOptions& options, const std::u16string& modelIni) {
  const Library linst(qvinst::kLinstLibrary);
  auto initialize = linst.Bind<qvinst::InitializePrinterInfoFn>("InitializePrinterInfo");
  auto count = linst.Bind<qvinst::GetInstallNumberFn>("GetInstallNumber");
  auto installDriver = linst.Bind<qvinst::InstallPrinterDriverFn>("InstallPrinterDriver");
  auto createPrinter = linst.Bind<qvinst::CreatePrinterFn>("CreatePrinter");

  auto ansi = [](const std::u16string& text, char* field, size_t size) {
    const std::string a = qvplat::ToAnsi(text);
    if (a.size() >= size || qvplat::FromAnsi(a) != text)
      throw std::runtime_error("\"" + Text(text) + "\" has no form in the system's ANSI code page or is too long");
    std::memcpy(field, a.c_str(), a.size() + 1);
  };
  qvinst::DiscoveredPrinterInfo found{};
  ansi(options.printerName, found.displayName, sizeof found.displayName);
  std::memcpy(found.modelName, kModelName, std::strlen(kModelName) + 1);
  ansi(options.portName, found.portName, sizeof found.portName);
  found.source = qvinst::kSourceExistingPort;
  if (qvplat::ToUpper(options.portName.substr(0, 3)) == u"IP_")
    ansi(options.portName.substr(3), found.ipAddress, sizeof found.ipAddress);
  found.hasPort = 1;
  found.selected = 1;
  qvinst::LogicalPrinterInfo queue{};
  queue.driverKind = qvinst::kDriverMain;
  ansi(options.printerName, queue.queueName, sizeof queue.queueName);
  queue.colourMode = qvinst::kColourAndMono;
  queue.foundIndex = 0;
  queue.install = 1;
  qvinst::RecordVector models{0, &found, &found + 1, &found + 1}, printers{0, &queue, &queue + 1, &queue + 1};
  const qvinst::RecordVector* modelsPtr = &models;
  const qvinst::RecordVector* printersPtr = &printers;
  const std::string ini = qvplat::ToAnsi(modelIni);
  if (!initialize(&modelsPtr, &printersPtr, ini.c_str(), 0))
    throw std::runtime_error("the driver install library refused the printer records");
  if (const int accepted = count(); accepted != 1)
    throw std::runtime_error("the driver install library accepted " + std::to_string(accepted) +
                             " queues of the media's model INI " + Text(modelIni) + ", not one");
  SetLastError(ERROR_SUCCESS);
  if (const int installed = installDriver(); installed < 0) {
    const DWORD error = GetLastError();
    throw std::runtime_error("installing the driver " + Text(options.driverName) + " failed (InstallPrinterDriver " +
                             HexCode(installed) + (error ? ", " + ErrorText(error) : std::string()) + ")");
  }
  SetLastError(ERROR_SUCCESS);
  if (const int created = createPrinter(0); created < 0) {
    const DWORD error = GetLastError();
    throw std::runtime_error("making the printer " + Text(options.printerName) + " failed (CreatePrinter " +
                             HexCode(created) + (error ? ", " + ErrorText(error) : std::string()) + ")");
  }
  if (!QueueExists(options.printerName))
    throw std::runtime_error("the driver install library made no printer named " + Text(options.printerName));
}

// The driver's files as the package it came from has them, as the main job
// promises: a file changed on the machine since (an administrator's edit of
// the customisation file, newer than the media's) is brought back, which the
// engines' installs leave, as they copy only files newer than the installed
// ones; a file installed as it is is not copied again. A driver installed
// without a package (the systems before Vista) has nothing to take them from.
void BringDriverFilesUpToDate(const std::u16string& driverName) {
  DWORD needed = 0, count = 0;
  EnumPrinterDriversW(nullptr, nullptr, 8, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!EnumPrinterDriversW(nullptr, nullptr, 8, buffer.data(), needed, &needed, &count))
    Fail("EnumPrinterDriversW", GetLastError());
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_8W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!drivers[i].pName || !qvplat::EqualNoCase(drivers[i].pName, driverName)) continue;
    if (!drivers[i].pszInfPath || !*drivers[i].pszInfPath) return;
    const HRESULT hr =
        InstallPrinterDriverFromPackageW(nullptr, drivers[i].pszInfPath, driverName.c_str(), nullptr, IPDFP_COPY_ALL_FILES);
    if (hr != S_OK)
      throw std::runtime_error("bringing the files of the driver " + Text(driverName) + " up to date from " +
                               Text(drivers[i].pszInfPath) + " failed (" +
                               ((hr & 0xFFFF0000) == 0x80070000 ? ErrorText(hr & 0xFFFF) : HexCode(hr)) + ")");
    return;
  }
}

std::vector<std::u16string> InstalledDependentFiles(const std::u16string& printerName) {
  std::u16string name = printerName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) Fail("OpenPrinterW", GetLastError());
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  BOOL ok = GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!ok) Fail("GetPrinterDriverW", error);
  std::vector<std::u16string> files;
  for (const WCHAR* p = reinterpret_cast<DRIVER_INFO_3W*>(buffer.data())->pDependentFiles; p && *p;
       p += std::char_traits<char16_t>::length(p) + 1)
    files.emplace_back(p);
  return files;
}

}  // namespace

std::string ErrorText(uint32_t error) {
  WCHAR text[512] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                static_cast<DWORD>(std::size(text)), nullptr);
  std::u16string message(text, length);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' '))
    message.pop_back();
  std::string out = "error " + std::to_string(error) + (message.empty() ? std::string() : ": " + Text(message));
  // A registry that cannot be used says which file and why.
  if (std::string problem = qvplat::RegistryProblem(); !problem.empty()) out += " (" + problem + ")";
  return out;
}

InstallResult InstallP7410(const InstallOptions& options) {
  std::error_code ec;
  const fs::path main = options.dataDir / kMainDescription;
  if (!fs::is_regular_file(main, ec)) throw std::runtime_error(main.string() + ": no such description file");
  for (const std::u16string* name : {&options.printerName, &options.driverName})
    if (name->empty() || name->find_first_of(u"\",\"") != std::u16string::npos || name->size() >= MAX_PATH)
      throw std::runtime_error("the name \"" + Text(*name) +
                               "\" cannot be a printer's or driver's (empty, over 259 characters, or with , \\ or \")");

  InstallResult result;
  result.driverName = options.driverName;
  result.printerName = options.printerName;
  result.portName = options.portName;

  // The port first: a queue on a port that cannot be made is refused before
  // anything is installed.
  EnsurePort(options.portName);

  // The media the installation package would hand the driver install
  // library, laid out inside the machine for this run.
  MediaFolder media;
  MediaOptions mediaOptions;
  mediaOptions.dataDir = options.dataDir;
  mediaOptions.modules = options.modules;
  mediaOptions.driverName = options.driverName;
  mediaOptions.monitorName = options.monitorName;
  // The system's native variant only: the one both libraries install here.
  const bool x86 = qvinst::GetEnvironmentKind(qvinst::GetOsCode()) == qvinst::kEnvX86;
  mediaOptions.variants = {x86 ? "x863" : "x643"};
  const Media laidOut = LayOutMedia(mediaOptions, media.Host());
  result.skippedModules = laidOut.skippedModules;

  if (QueueExists(options.printerName)) {
    // Installed before: the update library brings the driver up to date
    // from the media, and the queue moves to it and the port given, keeping
    // its settings.
    UpdateThroughEngine(media.Windows() + u"\\" + qvplat::FromUtf8(kUpdateIniName), options.driverName,
                        x86 ? qvinst::kUpdateVariantX863 : qvinst::kUpdateVariantX643);
    EnsurePrinter(options.printerName, options.driverName, options.portName);
  } else {
    InstallThroughEngine(options, media.Windows() + u"\\" + qvplat::FromUtf8(kModelIniName));
  }
  BringDriverFilesUpToDate(options.driverName);
  result.dependentFiles = InstalledDependentFiles(options.printerName);
  return result;
}

fs::path FindShippedData(const fs::path& programDir) {
  if (const char* dataDir = std::getenv("QV_DATA_DIR"); dataDir && *dataDir) return fs::path(dataDir) / "P7410";
  const fs::path sourceTree = (programDir / ".." / ".." / "data" / "P7410").lexically_normal();
  const fs::path buildCopy = (programDir / ".." / "data" / "P7410").lexically_normal();
  std::error_code ec;
  if (fs::is_regular_file(sourceTree / kMainDescription, ec)) return sourceTree;
  if (fs::is_regular_file(buildCopy / kMainDescription, ec)) return buildCopy;
  return sourceTree;
}

std::vector<fs::path> BuiltDriverModules() {
  std::vector<fs::path> modules;
  std::error_code ec;
  // The plug-ins, the resource libraries, then the language monitor.
  std::vector<const char*> names = {"kzrender.so", "kzdrvui.so"};
  names.insert(names.end(), std::begin(kResourceModules), std::end(kResourceModules));
  names.push_back("qvlangmon.so");
  for (const char* module : names) {
    fs::path file = qvplat::ModuleOutputDir() / module;
    if (fs::is_regular_file(file, ec)) modules.push_back(std::move(file));
  }
  return modules;
}

}  // namespace qvdrvinst
