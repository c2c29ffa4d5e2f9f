/*
 * Answers questions about installed printer drivers, their ports and queues, and reads the
 * firmware versions from a device. The driver functions find a driver through the spooler and use
 * its registry row under kPrintersKey to learn which file holds its version or language.
 * GetPortConnection turns a port name into a connection kind and address, and AppendIpv6ScopeId
 * completes a link-local address. ReadDeviceVersions sends the version query over a CPortConnect
 * and hands the answer to ParseDeviceVersions. CChengeBidiPrinter collects queues when it is built
 * and changes them when Apply is called.
 */
#include "qvupd/Printers.h"

#include <cstring>
#include <memory>
#include <vector>

#include "qvupd/Pace.h"
#include "qvupd/PortConnect.h"
#include "qvupd/Programs.h"
#include "qvupd/Registry.h"
#include "win/iphlpapi.h"
#include "win/modules.h"
#include "win/resources.h"
#include "win/winsock2.h"
#include "win/winspool.h"
#include "win/winspool_print.h"
#include "win/ws2tcpip.h"

namespace qvupd {

namespace {

// Compares without regard to the user's locale. A null b equals nothing, so the spooler's optional
// strings can be passed unchecked.
bool EqualNoCase(const std::u16string& a, const char16_t* b) {
  return b && CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b, -1) == CSTR_EQUAL;
}

// The installed drivers of an environment (null: the default one).
std::vector<BYTE> DriverList(const char16_t* environment, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  EnumPrinterDriversW(nullptr, const_cast<char16_t*>(environment), 3, nullptr, 0, &needed, count);
  std::vector<BYTE> list(needed ? needed : 1);
  if (!EnumPrinterDriversW(nullptr, const_cast<char16_t*>(environment), 3, list.data(), needed, &needed, count))
    *count = 0;
  // The strings of the records lie in this same buffer, so a caller must keep the vector for as
  // long as it reads them.
  return list;
}

// The installed driver of that name for the environment; false when none.
bool FindDriver(const std::u16string& name, const char16_t* environment, std::u16string* configFile) {
  DWORD count = 0;
  std::vector<BYTE> list = DriverList(environment, &count);
  auto* drivers = reinterpret_cast<DRIVER_INFO_3W*>(list.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!EqualNoCase(name, drivers[i].pName)) continue;
    if (configFile) *configFile = drivers[i].pConfigFile ? drivers[i].pConfigFile : u"";
    return true;
  }
  return false;
}

// Keeps the last backslash so that a file name can be added directly: C:\drv\a.dll gives C:\drv\,
// and a path without a backslash gives empty text.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// An empty value counts as missing, which lets callers fall through to their next value name.
bool ReadRowString(const std::u16string& driver, const char16_t* name, std::u16string* text) {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, (std::u16string(kPrintersKey) + u"\\" + driver).c_str(), KEY_READ) !=
      ERROR_SUCCESS)
    return false;
  return key.QueryString(name, text) == ERROR_SUCCESS && !text->empty();
}

bool ReadRowDword(const std::u16string& driver, const char16_t* name, DWORD* value) {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, (std::u16string(kPrintersKey) + u"\\" + driver).c_str(), KEY_READ) !=
      ERROR_SUCCESS)
    return false;
  return key.QueryDWordValue(value, name) == ERROR_SUCCESS;
}

}  // namespace

int IsPrinterDriverInstalled(const std::u16string& driverName) { return FindDriver(driverName, nullptr, nullptr); }

int GetInstalledDriverVersion(const std::u16string& driverName, const std::u16string& environment, Version4* version) {
  std::u16string config;
  if (!FindDriver(driverName, environment.c_str(), &config)) return 0;
  std::u16string file;
  // DrvVerFile is the first choice for the file that carries the version and PSdrv the second;
  // with neither, the driver's config file is read.
  if (!ReadRowString(driverName, u"DrvVerFile", &file)) ReadRowString(driverName, u"PSdrv", &file);
  const std::u16string path = file.empty() ? config : FolderOf(config) + file;
  Version4 v;
  // When no file yields a version, v keeps its starting value and 1 is still returned: 1 says that
  // the driver was found, not that a version was read.
  if (!GetFileProductVersion(path, &v) && !file.empty()) GetFileProductVersion(config, &v);
  *version = v;
  return 1;
}

int GetInstalledDriverLanguage(const std::u16string& driverName, LANGID* language) {
  std::u16string file;
  DWORD id = 24000;
  bool strings = true;
  DWORD rowId = 0;
  const bool hasId = ReadRowDword(driverName, u"DrvLangStrID", &rowId);
  // A DrvLangFile counts only together with a DrvLangStrID, while PSdrv can do without one and
  // then uses string 24000. DRVRSRCFILE is not read for a text at all but judged by the languages
  // its resources come in.
  if (ReadRowString(driverName, u"DrvLangFile", &file) && hasId) {
    id = rowId;
  } else if (ReadRowString(driverName, u"PSdrv", &file)) {
    if (hasId) id = rowId;
  } else if (ReadRowString(driverName, u"DRVRSRCFILE", &file)) {
    strings = false;
  } else {
    return 0;
  }
  std::u16string config;
  if (!FindDriver(driverName, nullptr, &config)) return 0;
  // A plain name of the driver's own folder only.
  if (file.find_first_of(u"\\/:") != std::u16string::npos) return 0;
  // Loaded as data, so none of the driver's code runs, while string and resource lookups still
  // work.
  HMODULE module = LoadLibraryExW((FolderOf(config) + file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 0;
  int found = 0;
  if (strings) {
    char16_t text[MAX_PATH] = {};
    if (LoadStringW(module, id, text, MAX_PATH) > 0) {
      for (const DriverLanguage& row : DriverLanguageTable) {
        // The whole text must match, case included. Rows with an empty text are skipped here and
        // serve only the resource search below.
        if (*row.text && std::u16string(text) == row.text) {
          *language = row.langId;
          found = 1;
          break;
        }
      }
    }
  } else {
    for (const DriverLanguage& row : DriverLanguageTable) {
      // String block 322 holds the strings from (322 - 1) * 16 = 5136 to 5151. The first row whose
      // language has this block wins, so the order of the table decides when a file holds several
      // languages.
      if (FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(322), row.langId)) {
        *language = row.langId;
        found = 1;
        break;
      }
    }
  }
  FreeLibrary(module);
  return found;
}

int PrinterHasPendingJob(const std::u16string& printerName) {
  HANDLE printer = nullptr;
  std::u16string name = printerName;
  // A printer that cannot be opened, or whose jobs cannot be listed, counts as having no pending
  // job.
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return 0;
  int busy = 0;
  DWORD needed = 0, count = 0;
  // Level 1 carries the job's status as level 2 does.
  EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
  if (needed) {
    std::vector<BYTE> list(needed);
    if (EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, list.data(), needed, &needed, &count)) {
      auto* jobs = reinterpret_cast<JOB_INFO_1W*>(list.data());
      // A job without the printed bit is pending, whatever else its status says, so paused and
      // failed jobs count too. The first one found ends the search.
      for (DWORD i = 0; i < count && !busy; ++i)
        if (!(jobs[i].Status & JOB_STATUS_PRINTED)) busy = 1;
    }
  }
  ClosePrinter(printer);
  return busy;
}

// Returns the connection kind: 1 for TCP/IP, 0 for USB, 3 for WSD, kSpoolerPrinter for LPT and -1
// when the port is unknown or its address cannot be read. option is written only for the first
// three, and otherwise keeps what it held.
int GetPortConnection(const std::u16string& portName, std::u16string* option) {
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return -1;
  std::vector<BYTE> list(needed);
  if (!EnumPortsW(nullptr, 2, list.data(), needed, &needed, &count)) return -1;
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(list.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!EqualNoCase(portName, ports[i].pPortName)) continue;
    // The spooler's own spelling is used from here on because the prefix tests below heed case: a
    // caller's usb001 still finds the port USB001.
    const std::u16string name = ports[i].pPortName;
    const std::u16string monitor = ports[i].pMonitorName ? ports[i].pMonitorName : u"";
    CPortConnect port;
    std::u16string address;
    // The monitor is tested before the name, so a TCP/IP port that someone named USB1 is still
    // treated as a network port.
    if (monitor == u"TCPMON.DLL")
      return port.GetPortAddress(name, kTcpIpPort, &address) && !address.empty() ? (*option = address, 1) : -1;
    if (name.rfind(u"USB", 0) == 0)
      return port.GetPortAddress(name, kUsbPort, &address) && !address.empty() ? (*option = address, 0) : -1;
    if (name.rfind(u"LPT", 0) == 0) return kSpoolerPrinter;
    if (monitor.find(u"WSD") != std::u16string::npos)
      return port.GetPortAddress(name, kWsdPort, &address) && !address.empty() ? (*option = address, 3) : -1;
    return -1;
  }
  return -1;
}

namespace {

// Whether the printer's port accepts a connection through the interface.
bool Reaches(const std::u16string& address, ULONG index, uint16_t port) {
  std::string narrow(address.begin(), address.end());
  ADDRINFOA hints{};
  hints.ai_family = AF_INET6;
  hints.ai_flags = AI_NUMERICHOST;
  ADDRINFOA* found = nullptr;
  if (getaddrinfo(narrow.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  sockaddr_in6 to{};
  // The IPv6 hint above ensures that the address found has this structure and size.
  std::memcpy(&to, found->ai_addr, sizeof to);
  freeaddrinfo(found);
  to.sin6_port = htons(port);
  // The same fe80 address can exist on several links; the interface index makes this attempt go
  // out on just one of them.
  to.sin6_scope_id = index;
  SOCKET s = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  // A blocking connect could hold the caller far longer than the two seconds allowed below.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  bool reached = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  if (!reached && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed non-blocking connect in the exception set and not as writable, so
    // both sets are watched.
    FD_SET(s, &failed);
    timeval wait{2, 0};
    reached = select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
    // A writable socket may still carry a connect error, which only SO_ERROR shows.
    int error = 0;
    int length = sizeof error;
    if (reached && getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error)
      reached = false;
  }
  closesocket(s);
  return reached;
}

}  // namespace

// Adds the zone to a link-local IPv6 address: fe80::1 becomes fe80::1%12 when the printer answers
// through interface 12. Returns 1 also when there is nothing to add, that is for another address,
// one that has a zone already or a version other than 6. With 0 no interface was found and option
// is unchanged.
int AppendIpv6ScopeId(std::u16string* option, int ipVersion, uint16_t probePort) {
  if (option->size() < 4 || !EqualNoCase(option->substr(0, 4), u"fe80")) return 1;
  if (option->find(u'%') != std::u16string::npos || ipVersion != 6) return 1;
  HMODULE library = LoadLibraryW(u"iphlpapi.dll");
  if (!library) return 0;
  using GetAdapters = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);
  auto get = reinterpret_cast<GetAdapters>(GetProcAddress(library, "GetAdaptersAddresses"));
  int result = 0;
  WSADATA data;
  // Reaches opens sockets and looks up addresses without starting Winsock itself, so it relies on
  // this start.
  if (get && WSAStartup(MAKEWORD(2, 2), &data) == 0) {
    ULONG size = 0;
    get(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, nullptr, &size);
    std::vector<BYTE> list(size ? size : 1);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data());
    if (size && get(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, adapters, &size) == ERROR_SUCCESS) {
      // A link-local address means something on every link: the zone is the
      // interface the printer is on, not merely the first with IPv6.
      for (auto* a = adapters; a; a = a->Next) {
        if (!(a->Flags & IP_ADAPTER_IPV6_ENABLED) || !a->Ipv6IfIndex) continue;
        // Each silent interface can cost the full two seconds, so the waits add up on a computer
        // with many adapters.
        if (Reaches(*option, a->Ipv6IfIndex, probePort)) {
          const std::string index = std::to_string(a->Ipv6IfIndex);
          *option += u"%" + std::u16string(index.begin(), index.end());
          result = 1;
          break;
        }
      }
    }
    WSACleanup();
  }
  FreeLibrary(library);
  return result;
}

// ---- Bidirectional support

CChengeBidiPrinter::CChengeBidiPrinter(const std::u16string& portName) : port_(portName) { Collect(); }

// Keeps only the queues on port_ whose bidirectional support is on at this moment. Apply works
// from this list, so Apply(false) and then Apply(true) brings these queues back and leaves alone
// those that were off from the start. Collecting again between the two would lose them.
int CChengeBidiPrinter::Collect() {
  printers_.clear();
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  // No printers at all is a plain 0 with an empty list; -1 is kept for a list that could not be
  // read.
  if (!needed) return 0;
  std::vector<BYTE> list(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, list.data(), needed, &needed, &count)) return -1;
  auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(list.data());
  for (DWORD i = 0; i < count; ++i)
    if (printers[i].pPortName && EqualNoCase(port_, printers[i].pPortName) &&
        (printers[i].Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI))
      printers_.push_back(printers[i].pPrinterName);
  return 0;
}

void CChengeBidiPrinter::Apply(bool on) {
  for (const std::u16string& name : printers_) {
    std::u16string n = name;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    // A queue that cannot be opened for full access is passed over without a report, and the
    // others are still changed.
    if (!OpenPrinterW(n.data(), &printer, &defaults)) continue;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    if (needed && GetPrinterW(printer, 2, info.data(), needed, &needed)) {
      auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
      if (on) p2->Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
      else p2->Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_ENABLE_BIDI);
      // A null descriptor tells SetPrinterW to leave the queue's permissions as they are; only the
      // attribute is meant to change.
      p2->pSecurityDescriptor = nullptr;
      SetPrinterW(printer, 2, info.data(), 0);
    }
    ClosePrinter(printer);
  }
}

// ---- Device versions

namespace {

// Three "."-separated decimal parts (a fourth 0); false without two dots.
bool ReadThreeParts(std::u16string_view text, Version4* v) {
  const size_t first = text.find(u'.');
  if (first == std::u16string_view::npos) return false;
  const size_t second = text.find(u'.', first + 1);
  if (second == std::u16string_view::npos) return false;
  *v = Version4{{static_cast<uint32_t>(ParseDecimal(text.substr(0, first))),
                 static_cast<uint32_t>(ParseDecimal(text.substr(first + 1, second - first - 1))),
                 static_cast<uint32_t>(ParseDecimal(text.substr(second + 1))), 0}};
  return true;
}

}  // namespace

// Needs both FWVER= and MCUVER= in the answer. out is written only after every part has been read,
// so on false it keeps its earlier content.
bool ParseDeviceVersions(const std::u16string& answer, bool classify, DeviceVersions* out) {
  const std::u16string main = CPjlProcess::ExtractValue(answer, u"FWVER=", u"\r\n");
  const std::u16string mcu = CPjlProcess::ExtractValue(answer, u"MCUVER=", u"\r\n");
  if (main.empty() || mcu.empty()) return false;
  DeviceVersions v;
  // Without classify only the twelve-digit form is accepted, and a V-form text then fails the
  // length and digit test below.
  v.form = classify ? ClassifyFirmwareVersion(main) : kFirmwareTwelveDigits;
  if (v.form == kFirmwareTwelveDigits) {
    if (main.size() != 12 || main.find_first_not_of(u"0123456789") != std::u16string::npos) return false;
    SplitTwelveDigits(main, &v.high, &v.low);
  } else if (v.form == kFirmwareVForm) {
    std::u16string_view text = main;
    while (!text.empty() && text.front() == u'V') text.remove_prefix(1);
    // Every leading V is gone by now, so V2.10.3 is read as 2.10.3; a text of nothing but Vs is
    // refused.
    if (text.empty() || !ReadThreeParts(text, &v.vform)) return false;
  } else {
    return false;
  }
  if (!ReadThreeParts(mcu, &v.mcu)) return false;
  *out = v;
  return true;
}

// Sends the query up to five times and polls up to five times after each send. A poll without a
// usable reply waits a paced second, so a printer that stays silent can cost up to 25 such waits
// besides the read time-outs. The stop flag is read before each poll, so a stop during a read
// takes effect only after it.
bool ReadDeviceVersions(const RunFlags* flags, const std::u16string& printerName, const std::u16string& portName,
                        int kind, int ipVersion, bool classify, DeviceVersions* out, qvconnect::UsbService usb) {
  // Shared by all connects: a family found by the first one, when ipVersion is 0, is reused for
  // later ones.
  int version = ipVersion;
  // A connection the printer closed stays closed: a send after it goes on
  // a connection made anew.
  std::unique_ptr<CPortConnect> port;
  auto connect = [&] {
    port = std::make_unique<CPortConnect>();
    port->m_printerName = printerName;
    port->m_usbService = usb;
    return port->Connect(portName, kind, &version) != 0;
  };
  if (!connect()) return false;
  const std::u16string request = kDeviceVersionQuery;
  // One budget of sends for the whole query: a cycle the printer ends by
  // closing the connection and one whose polls ran out each take one send
  // of the five.
  constexpr int kSends = 5;
  for (int sends = 1;; ++sends) {
    if (!port->Send(request)) return false;
    bool closed = false;
    for (int poll = 0; poll < 5; ++poll) {
      if (flags && flags->stop.load()) return false;
      // A spooler printer has had its reply since Send, and a Receive would clear it.
      if (kind != kSpoolerPrinter && !port->Receive()) {
        if ((kind == kTcpIpPort || kind == kWsdPort) && port->m_endOfData) {
          closed = true;
          break;
        }
        UpdaterPace().PacedSleep(1000);
        continue;
      }
      const qvconnect::PjlReplies* reply = port->ParseReply() ? port->GetReply() : nullptr;
      if (!reply || reply->empty()) {
        UpdaterPace().PacedSleep(1000);
        continue;
      }
      // The answer is the item whose key is the query itself. The first such item settles the
      // result even if its value cannot be parsed; when no item matches, the next poll follows
      // without a wait.
      for (const CPjlData& item : *reply)
        if (EqualNoCase(item.key, request.c_str())) return ParseDeviceVersions(item.value, classify, out);
    }
    // Tested before the reconnect, so no new connection is made after the fifth send.
    if (sends >= kSends) return false;
    if (closed && !connect()) return false;
  }
}

}  // namespace qvupd
