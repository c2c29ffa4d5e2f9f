#include "qvdrvinst/DriverInstall.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <arpa/inet.h>
#include <stdexcept>
#include <system_error>

#include "qvcoredrv/UiHost.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/wincrypt.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/text.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace qvdrvinst {
namespace {

// The key of the standard TCP/IP port monitor's ports.
constexpr const char16_t* kTcpPortsKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

[[noreturn]] void Fail(const std::string& step, DWORD error) {
  throw std::runtime_error(step + " failed: " + qvdrvinst::ErrorText(error));
}

std::string Text(const std::u16string& s) { return qvplat::ToUtf8(s); }

// Extensions of the files that make the description, in the order they are
// listed among the dependent files after the main file.
int DescriptionRank(const fs::path& file) {
  std::u16string ext = qvplat::ToLower(qvplat::FromUtf8(file.extension().string()));
  if (ext == u".dxd" || ext == u".dxdb") return 0;
  if (ext == u".dxdt") return 1;
  if (ext == u".dxds") return 2;
  if (ext == u".dxi") return 3;
  if (ext == u".cfg") return 4;
  if (ext == u".ddd" || ext == u".cdd") return 5;  // the renderer's device data files
  if (ext == u".chm") return 6;                     // the help file the UI and its outside tools open
  return -1;
}

std::u16string DriverDirectory() {
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
  std::u16string dir(needed / 2 + 1, u'\0');
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir.data()),
                                  static_cast<DWORD>(dir.size() * 2), &needed))
    Fail("GetPrinterDriverDirectoryW", GetLastError());
  dir.resize(std::char_traits<char16_t>::length(dir.c_str()));
  return dir;
}

// Whether the driver's installed file (in the version folder below the
// driver directory) is the source as it is: same size, same time (files are
// installed with their source's time).
bool InstalledAsItIs(const fs::path& source, const std::u16string& installedName, const std::u16string& driverDir) {
  bool ok = false;
  const fs::path installed = qvplat::ToHostPath(driverDir + u"\\3\\" + installedName, &ok);
  std::error_code ec, ei;
  return ok && fs::is_regular_file(installed, ec) && fs::file_size(installed, ec) == fs::file_size(source, ei) &&
         !ec && !ei && fs::last_write_time(installed, ec) == fs::last_write_time(source, ei) && !ec && !ei;
}

// The installer's copies in the driver directory, where AddPrinterDriver
// picks them up and removes them once the driver is added; an install that
// fails before takes them away again, so no part-copied file (of a full disk)
// stays behind to be taken by a later install.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles() {
    std::error_code ec;
    for (const fs::path& file : files_) fs::remove(file, ec);
  }
  // The driver took them (and removed them).
  void Release() { files_.clear(); }

  // Copies one file into the driver directory and returns the name it has
  // there. A file installed already as it is is not copied again: the spooler
  // keeps the installed one.
  std::u16string Stage(const fs::path& source, const std::u16string& installedName, const std::u16string& driverDir) {
    if (InstalledAsItIs(source, installedName, driverDir)) return installedName;
    bool ok = false;
    const fs::path target = qvplat::ToHostPathForWriting(driverDir + u"\\" + installedName, &ok);
    if (!ok) throw std::runtime_error(Text(driverDir + u"\\" + installedName) + ": " + qvdrvinst::ErrorText(ERROR_ACCESS_DENIED));
    files_.push_back(target);
    // With the source's time, as installers copy: an unchanged file installed
    // again stays the same to the spooler's copy rules and the description
    // cache. A copy that fails (a full disk) leaves no part of the file.
    const std::u16string from = qvplat::FromUtf8(fs::absolute(source).string());
    const std::u16string to = qvplat::FromUtf8(target.string());
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
      throw std::runtime_error("cannot copy " + source.string() + " into the driver folder as " + target.string() +
                               ": " + qvdrvinst::ErrorText(GetLastError()));
    return installedName;
  }

 private:
  std::vector<fs::path> files_;
};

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

// A standard TCP/IP port as the port monitor's installer writes it: raw
// protocol to TCP port 9100 of the address.
void AddTcpPort(const std::u16string& name, const std::u16string& address) {
  HKEY key = nullptr;
  std::u16string path = std::u16string(kTcpPortsKey) + u"\\" + name;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) Fail("creating the port " + Text(name), static_cast<DWORD>(rc));
  auto setString = [&](const char16_t* value, const std::u16string& s) {
    return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                          static_cast<DWORD>((s.size() + 1) * 2));
  };
  auto setDword = [&](const char16_t* value, DWORD v) {
    return RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  };
  // The community is a secret: kept protected with the machine's key, never
  // in the clear (the port monitor reads either form).
  auto setSecret = [&](const char16_t* value, const std::u16string& s) -> LONG {
    DATA_BLOB in{static_cast<DWORD>(s.size() * 2), reinterpret_cast<BYTE*>(const_cast<char16_t*>(s.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, value, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out))
      return static_cast<LONG>(GetLastError());
    LONG rc = RegSetValueExW(key, value, 0, REG_BINARY, out.pbData, out.cbData);
    LocalFree(out.pbData);
    return rc;
  };
  LONG results[] = {setDword(u"Protocol", 1),          setDword(u"Version", 1),
                    setString(u"HostName", u""),        setString(u"IPAddress", address),
                    setDword(u"PortNumber", 9100),      setSecret(u"SNMP Community", u"public"),
                    setDword(u"SNMP Enabled", 1),       setDword(u"SNMP Index", 1),
                    setString(u"HWAddress", u"")};
  RegCloseKey(key);
  for (LONG r : results)
    if (r != ERROR_SUCCESS) Fail("writing the port " + Text(name), static_cast<DWORD>(r));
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

// Whether the queue was there before (an update) or made now.
bool EnsurePrinter(const std::u16string& printerName, const std::u16string& driverName, const std::u16string& port) {
  std::u16string name = printerName;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (OpenPrinterW(name.data(), &printer, &defaults)) {
    // Installed before: the queue moves to this driver and port.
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
      ok = SetPrinterW(printer, 2, buffer.data(), 0);
      if (!ok) error = GetLastError();
    }
    ClosePrinter(printer);
    if (!ok) Fail("updating the printer " + Text(name), error);
    return true;
  }
  std::u16string driver = driverName, portName = port, processor = u"winprint", datatype = u"RAW";
  PRINTER_INFO_2W info{};
  info.pPrinterName = name.data();
  info.pPortName = portName.data();
  info.pDriverName = driver.data();
  info.pPrintProcessor = processor.data();
  info.pDatatype = datatype.data();
  info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
  info.Priority = 1;
  printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!printer) Fail("AddPrinterW for " + Text(name), GetLastError());
  ClosePrinter(printer);
  return false;
}

// The driver's printer events, as the spooler sends them through the core
// driver's UI to its plug-in: a new queue gets the initialise event (the
// printer's plug-in data, and the stored default when the driver ships its
// devmode image); an updated one the driver-upgrade call, which keeps the
// settings it has.
void SendPrinterEvents(const std::u16string& printerName, bool updated) {
  std::u16string name = printerName;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &printer, &defaults)) Fail("OpenPrinterW for the printer events", GetLastError());
  std::string error;
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed ? needed : 1);
  std::u16string dataFile;
  if (GetPrinterDriverW(printer, nullptr, 2, driver.data(), needed, &needed) &&
      reinterpret_cast<DRIVER_INFO_2W*>(driver.data())->pDataFile != nullptr)
    dataFile = reinterpret_cast<DRIVER_INFO_2W*>(driver.data())->pDataFile;
  if (dataFile.empty()) {
    error = "the driver names no data file";
  } else {
    qvcoredrv::CoreDriverInstance core(dataFile, printerName);
    std::unique_ptr<qvcoredrv::UiPlugin> ui = qvcoredrv::UiPlugin::Load(printer, core, &error);
    if (ui != nullptr) {
      if (updated) {
        ui->UpgradePrinter(printerName);
      } else {
        ui->PrinterEvent(printerName, PRINTER_EVENT_INITIALIZE, 0);
      }
    }
  }
  ClosePrinter(printer);
  if (!error.empty()) throw std::runtime_error("the printer events of " + Text(printerName) + ": " + error);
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

  // The description files: the main file first, then the others by kind and name.
  std::vector<fs::path> description;
  for (fs::directory_iterator it(options.dataDir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && DescriptionRank(it->path()) >= 0 && it->path().filename() != kMainDescription)
      description.push_back(it->path());
  if (ec) throw std::runtime_error(options.dataDir.string() + ": " + ec.message());
  std::sort(description.begin(), description.end(), [](const fs::path& a, const fs::path& b) {
    int ra = DescriptionRank(a), rb = DescriptionRank(b);
    return ra != rb ? ra < rb : a.filename() < b.filename();
  });
  description.insert(description.begin(), main);

  InstallResult result;
  result.driverName = options.driverName;
  result.printerName = options.printerName;
  result.portName = options.portName;

  // The port first: a queue on a port that cannot be made is refused before
  // anything is installed.
  EnsurePort(options.portName);
  const std::u16string driverDir = DriverDirectory();
  StagedFiles staged;
  std::vector<std::u16string> dependents;
  for (auto& file : description)
    dependents.push_back(staged.Stage(file, qvplat::FromUtf8(file.filename().string()), driverDir));

  std::u16string renderPlugin = kRenderPlugin, uiPlugin = kUiPlugin;
  bool uiPluginInstalled = false;
  for (auto& module : options.modules) {
    if (!fs::is_regular_file(module, ec)) {
      result.skippedModules.push_back(module);
      continue;
    }
    std::u16string installed = qvplat::FromUtf8(module.stem().string()) + u".dll";
    // A module named twice (the built set and a caller's own list) is one
    // dependent file.
    if (std::any_of(dependents.begin(), dependents.end(),
                    [&](const std::u16string& d) { return qvplat::EqualNoCase(d, installed); }))
      continue;
    staged.Stage(module, installed, driverDir);
    if (qvplat::EqualNoCase(installed, uiPlugin)) uiPluginInstalled = true;
    if (!qvplat::EqualNoCase(installed, renderPlugin) && !qvplat::EqualNoCase(installed, uiPlugin))
      dependents.push_back(installed);
  }

  // The driver: its data file is the core driver's feature data (else the
  // main description); the dependent files name every description file,
  // which is where the plug-ins look for them, and the other modules.
  std::u16string dataFile = dependents.front(), environment = u"Windows x64", datatype = u"RAW";
  if (const fs::path core = options.dataDir / kCoreDataFile; fs::is_regular_file(core, ec))
    dataFile = staged.Stage(core, qvplat::FromUtf8(kCoreDataFile), driverDir);
  std::u16string driverName = options.driverName, monitor = options.monitorName;
  std::u16string multiSz;
  for (auto& d : dependents) multiSz += d + u'\0';
  multiSz += u'\0';
  DRIVER_INFO_3W driver{};
  driver.cVersion = 3;
  driver.pName = driverName.data();
  driver.pEnvironment = environment.data();
  driver.pDriverPath = renderPlugin.data();
  driver.pDataFile = dataFile.data();
  driver.pConfigFile = uiPlugin.data();
  driver.pDependentFiles = multiSz.data();
  driver.pMonitorName = monitor.empty() ? nullptr : monitor.data();
  driver.pDefaultDataType = datatype.data();
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver), APD_COPY_ALL_FILES))
    Fail("AddPrinterDriverExW for " + Text(driverName), GetLastError());
  staged.Release();

  const bool updated = EnsurePrinter(options.printerName, options.driverName, options.portName);
  // The events need the UI plug-in and the core driver's data.
  if (uiPluginInstalled && fs::is_regular_file(options.dataDir / kCoreDataFile, ec))
    SendPrinterEvents(options.printerName, updated);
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
  // The plug-ins, then the resource libraries.
  std::vector<const char*> names = {"kzrender.so", "kzdrvui.so"};
  names.insert(names.end(), std::begin(kResourceModules), std::end(kResourceModules));
  for (const char* module : names) {
    fs::path file = qvplat::ModuleOutputDir() / module;
    if (fs::is_regular_file(file, ec)) modules.push_back(std::move(file));
  }
  return modules;
}

}  // namespace qvdrvinst
