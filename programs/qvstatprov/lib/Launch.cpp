/*
 * Starts the console's companion programs and turns a printer's port into a web address for the
 * browser. PrinterWebPage asks PortHost for the host, which depends on the port's monitor, then
 * builds the address itself or through WebPageAddress, with ProbeScheme choosing the scheme where
 * the port number leaves it open. When no host is found, empty text travels up through these
 * steps. The registry, spooler, device and network calls all run on the caller's thread and hold
 * it until they return.
 */
#include "Launch.h"

#include <cstring>
#include <vector>

#include "StatusMonitorTree.h"
#include "UrlLauncher.h"
#include "win/setupapi.h"
#include "win/wininet.h"
#include "win/ws2tcpip.h"
#include "qvplat/host_names.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

#ifndef ERROR_INTERNET_OPERATION_CANCELLED
#define ERROR_INTERNET_OPERATION_CANCELLED 12017
#endif

namespace qvstatprov {

namespace {

// Empty text stands for a missing value, one of another type and one too long for `maxChars`
// alike.
std::u16string ReadMachineText(const char16_t* key, const char16_t* name, size_t maxChars) {
  std::vector<WCHAR> buffer(maxChars + 1, 0);
  DWORD size = static_cast<DWORD>(maxChars * sizeof(WCHAR));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
    return {};
  buffer[maxChars] = 0;
  return buffer.data();
}

bool FileExists(const std::u16string& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks the port's monitor for one configuration value over the spooler's Xcv channel. The channel
// is opened with administer access, so a user without that right gets empty text, just as for a
// port that has no such value.
std::u16string XcvText(const std::u16string& port, const char16_t* name) {
  std::u16string xcv = u",XcvPort " + port;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(xcv.data(), &h, &defaults)) return {};
  WCHAR buffer[261] = {};
  DWORD needed = 0, status = 0;
  // The return value tells only whether the call got through; the monitor's own result is in
  // `status`, so both must be good.
  bool ok = XcvDataW(h, name, nullptr, 0, reinterpret_cast<PBYTE>(buffer), sizeof(buffer) - sizeof(WCHAR), &needed,
                     &status) &&
            status == ERROR_SUCCESS;
  ClosePrinter(h);
  return ok ? std::u16string(buffer) : std::u16string();
}

std::u16string PortMonitor(const std::u16string& port) {
  DWORD needed = 0, count = 0;
  // Called without a buffer just to learn the size. If the port list grows before the second call,
  // that call fails and the monitor counts as unknown.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!needed || !EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return {};
  // The names point into `buffer`, so they are copied into the returned string before it goes.
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (ports[i].pPortName && port == ports[i].pPortName) return ports[i].pMonitorName ? ports[i].pMonitorName : u"";
  return {};
}

// Finds the present device interface whose path contains the port's "DeviceID" and cuts the host
// out of that device's location text. Both sides are lowered first, since the search is
// case-sensitive.
std::u16string WsdHost(const std::u16string& port) {
  std::u16string id = qvplat::ToLower(XcvText(port, u"DeviceID"));
  if (id.empty()) return {};
  const GUID wsdPrinters = {0xC30ECEA0, 0x11EF, 0x4EF9, {0xB0, 0x2E, 0x6A, 0xF8, 0x1E, 0x6E, 0x65, 0xC0}};
  HDEVINFO set = SetupDiGetClassDevsW(&wsdPrinters, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  std::u16string host;
  for (DWORD i = 0; host.empty(); ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &wsdPrinters, i, &iface)) break;
    BYTE detailBuffer[2048] = {};
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detailBuffer);
    // This must be the size of the fixed structure, not of the buffer, or the detail call refuses
    // it.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, sizeof detailBuffer - 2, nullptr, &device)) continue;
    // Only a device that does not match moves the search on. After a match each path leaves the
    // loop, with or without a host.
    if (qvplat::ToLower(detail->DevicePath).find(id) == std::u16string::npos) continue;
    WCHAR location[1025] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_INFORMATION, nullptr,
                                           reinterpret_cast<PBYTE>(location), sizeof(location) - 2, nullptr))
      break;
    std::u16string text = qvplat::ToLower(location);
    size_t at = text.find(u"http://");
    size_t skip = 7;
    if (at == std::u16string::npos) {
      at = text.find(u"https://");
      skip = 8;
    }
    if (at == std::u16string::npos) break;
    std::u16string rest = text.substr(at + skip);
    rest = rest.substr(0, rest.find(u'/'));
    // Brackets are handled before the colon, because an IPv6 literal has colons of its own:
    // "[x]:80/ws" gives "x", and "lab2:80/ws" gives "lab2".
    if (!rest.empty() && rest[0] == u'[') {
      size_t close = rest.find(u']');
      rest = close == std::u16string::npos ? std::u16string() : rest.substr(1, close - 1);
    } else {
      rest = rest.substr(0, rest.find(u':'));
    }
    host = rest;
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return host;
}

// Takes the first address the resolver gives. The lookup needs Winsock to be started in the
// process; when it fails for this or another reason, the host comes back unchanged.
std::u16string Numeric(const std::u16string& host) {
  std::string name = qvplat::ToUtf8(host);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return host;
  char text[NI_MAXHOST] = {};
  std::u16string out = host;
  if (getnameinfo(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), text, sizeof text, nullptr, 0,
                  NI_NUMERICHOST) == 0) {
    std::string numeric = text;
    // A link-local address may end in a zone such as "%12", which has a meaning only on this
    // machine, so it is dropped.
    if (found->ai_family == AF_INET6) numeric = numeric.substr(0, numeric.find('%'));
    out = qvplat::FromUtf8(numeric);
  }
  freeaddrinfo(found);
  return out;
}

// The bracketed form of an IPv6 literal, the others as they are.
std::u16string UrlHost(std::u16string_view host) {
  if (qvplat::IsIpv6Literal(host)) return u"[" + std::u16string(host) + u"]";
  return std::u16string(host);
}

}  // namespace

std::u16string QuoteArgument(std::u16string_view a) {
  // Empty text still goes on to be quoted, since without quotes the argument would disappear from
  // the command line.
  if (!a.empty() && a.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(a);
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : a) {
    if (c == u'\\') {
      // Backslashes are held back until the next character is known, because they need doubling
      // only in front of a quote.
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three: two stand for the backslash itself and the third
    // escapes the quote.
    if (c == u'"') out.append(backslashes * 2 + 1, u'\\');
    else out.append(backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Doubled so that the closing quote is not escaped: an argument ending in one backslash ends in
  // two and then the quote.
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

bool StartProgram(const std::u16string& program, const std::u16string& arguments) {
  // The program is repeated as the first word of the line, because programs expect their own name
  // as argument 0.
  std::u16string line = QuoteArgument(program);
  if (!arguments.empty()) line += u" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The application is named: the command line is never searched for it.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  // Closing the handles does not end the program; nothing here waits for it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

LaunchResult StartSelectionList() {
  std::u16string folder = ReadMachineText(qvstatus::kTreeKey, u"DIRPATH", 260);
  if (folder.empty()) return LaunchResult::kNotInstalled;
  // "DIRPATH" must end with a backslash, as the name is appended directly.
  std::u16string program = folder + u"QVPRNLIST.EXE";
  if (!FileExists(program)) return LaunchResult::kNotInstalled;
  return StartProgram(program, {}) ? LaunchResult::kStarted : LaunchResult::kStartFailed;
}

LaunchResult StartModelTool(const std::u16string& driver, const std::u16string& queue) {
  std::u16string psw = ReadMachineText((std::u16string(qvstatus::kPrintersKey) + u"\\" + driver).c_str(), u"PSW", 260);
  // Keeps the folder of the "PSW" path. A missing value is empty text, has no slash either, and
  // ends as not installed.
  size_t slash = psw.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return LaunchResult::kNotInstalled;
  std::u16string program = psw.substr(0, slash + 1) + u"qvmodeltool.exe";
  if (!FileExists(program)) return LaunchResult::kNotInstalled;
  // Switch and queue are quoted as one argument, so a queue named "Office 2" does not split in
  // two.
  return StartProgram(program, QuoteArgument(u"/p:" + queue)) ? LaunchResult::kStarted : LaunchResult::kStartFailed;
}

std::u16string WebPageAddress(std::u16string_view host, DWORD port) {
  if (!qvplat::IsHostAddress(host)) return {};
  std::u16string h = UrlHost(host);
  if (port == 80) return u"http://" + h + u"/";
  if (port == 443) return u"https://" + h + u"/";
  // The leading "//" marks an address without a scheme: port 8080 gives "//host:8080/", which
  // PrinterWebPage completes.
  return u"//" + h + qvplat::Format(u":%u/", static_cast<unsigned>(port));
}

std::u16string ProbeScheme(const std::u16string& address) {
  const qvlaunch::ProbeResult probe = qvlaunch::ProbeAddress(u"http:" + address, u"qvstatprov", 3000);
  // The probe is made over http. Status 200 or a redirect (300 to 399) keeps http, and another
  // answer, such as 400, selects https.
  if (probe.answered) return probe.status == 200 || (probe.status >= 300 && probe.status <= 399) ? u"http:" : u"https:";
  // With no answer, a failed connection, a cancelled request or no error code keeps http; other
  // errors select https.
  return probe.error == ERROR_INTERNET_CANNOT_CONNECT || probe.error == ERROR_INTERNET_OPERATION_CANCELLED ||
                 probe.error == 0
             ? u"http:"
             : u"https:";
}

// `resolve` does two things: it turns the host into its numeric form, and it lets WSD ports be
// looked up at all. Without it a WSD port gives empty text.
std::u16string PortHost(const std::u16string& port, bool resolve) {
  std::u16string monitor = PortMonitor(port);
  std::u16string host;
  if (qvplat::EqualNoCase(monitor, u"TCPMON.DLL")) {
    host = XcvText(port, u"HostAddress");
  } else if (qvplat::EqualNoCase(monitor, u"QV TCP/IP DPU Monitor")) {
    host = ReadMachineText(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port\\Ports",
                           port.c_str(), 130);
  } else if (resolve && qvplat::ToUpper(monitor).find(u"WSD") != std::u16string::npos) {
    host = WsdHost(port);
    if (host.empty()) return {};
  } else {
    return {};
  }
  return resolve && !host.empty() ? Numeric(host) : host;
}

std::u16string PrinterWebPage(const std::u16string& port, bool monitored) {
  std::u16string host = PortHost(port, !monitored);
  if (!qvplat::IsHostAddress(host)) return {};
  if (!monitored) return u"http://" + UrlHost(host) + u"/";
  // 80 stays in force when "PortNumber" is missing or is not a DWORD.
  DWORD portNumber = 80, size = 4;
  RegGetValueW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, u"PortNumber", RRF_RT_REG_DWORD, nullptr, &portNumber, &size);
  std::u16string address = WebPageAddress(host, portNumber);
  if (address.rfind(u"//", 0) == 0) address = ProbeScheme(address) + address;
  return address;
}

bool OpenInBrowser(const std::u16string& address, DWORD windowWait, DWORD titleWait) {
  // The user's choice of browser first, its command as read, only its first
  // "%1" the address.
  qvlaunch::LaunchOptions options;
  options.lookup = {true, false};
  options.everyPlaceholder = false;
  return qvlaunch::CUrlLauncher(address, windowWait, titleWait, options).Launch() == 1;
}

}  // namespace qvstatprov
