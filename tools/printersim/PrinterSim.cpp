#include "PrinterSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <openssl/evp.h>

#include "private_network.h"
#include "qvplat/usbdevice.h"
#include "qvplat/wifi.h"
#include "snmpd_process.h"

namespace qvsim {

namespace {

constexpr char kUel[] = "\x1b%-12345X";
constexpr size_t kUelLength = 9;
// A KTIF job ticket, which a job may carry ahead of its first universal exit.
constexpr char kTicketStart[] = "<?xml";
constexpr size_t kTicketStartLength = 5;
constexpr char kDeviceIdOid[] = ".1.3.6.1.4.1.32473.1.8.64.4.2.1.7.2.28110202";
constexpr char kJobNameColumn[] = ".1.3.6.1.4.1.32473.1.8.59.6.1.1.3";
constexpr char kJobStateColumn[] = ".1.3.6.1.4.1.32473.1.8.59.6.1.1.9";
constexpr char kConsoleLanguageOid[] = ".1.3.6.1.2.1.43.5.1.1.10.1";
constexpr char kMacAddressOid[] = ".1.3.6.1.2.1.2.2.1.6.1";
constexpr char kInputNameColumn[] = ".1.3.6.1.2.1.43.8.2.1.13.1";  // prtInputName, device 1

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// SHA-256 in lower-case hexadecimal, as a firmware job names its image's.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* const kDigits = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The value of KEY="value" (or KEY=value) in a PJL line.
std::string Quoted(const std::string& line, const std::string& key) {
  size_t at = Upper(line).find(key + "=");
  if (at == std::string::npos) return {};
  size_t start = at + key.size() + 1;
  if (start < line.size() && line[start] == '"') {
    size_t end = line.find('"', start + 1);
    return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  size_t end = line.find_first_of(" \r\n", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool SendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

const char* StateName(PrinterState state) {
  switch (state) {
    case PrinterState::kReady: return "ready";
    case PrinterState::kPrinting: return "printing";
    case PrinterState::kPaperOut: return "paper out";
    case PrinterState::kDoorOpen: return "door open";
    case PrinterState::kTonerLow: return "toner low";
    case PrinterState::kOffline: return "offline";
    case PrinterState::kStopped: return "not answering";
  }
  return "?";
}

std::vector<uint8_t> StatusBlock(PrinterState state) {
  std::vector<uint8_t> b(77, 0);
  uint32_t code = 281;  // idle and ready
  switch (state) {
    case PrinterState::kPrinting: code = 93; break;
    // The paper asked for is not in the tray (244), whose level reads empty
    // below: 242 would be the tray itself missing.
    case PrinterState::kPaperOut: code = 244; break;
    case PrinterState::kDoorOpen: code = 238; break;
    case PrinterState::kTonerLow: code = 318; break;
    case PrinterState::kOffline: code = 111; break;
    default: break;
  }
  Put32(b, 0, code);
  b[12] = 8;                                               // the block's format
  b[13] = state == PrinterState::kPrinting ? 1 : 2;        // 2: idle
  b[14] = 2;                                               // 64 MB
  Put16(b, 15, state == PrinterState::kDoorOpen ? 0x0000 : 0x0103);  // cover closed: all three bits
  // Supply words: the percent left in bits 8-14, the toner option in bits
  // 5-6, and the state in bits 0-2 as the monitor reads them: 3 in bits 0-1
  // is a cartridge in place and fine (0 there reads as "Check Cartridge"),
  // bit 2 a toner running low.
  uint16_t tonerPercent = state == PrinterState::kTonerLow ? 5 : 80;
  Put16(b, 17, static_cast<uint16_t>((tonerPercent << 8) | (1 << 5) | (state == PrinterState::kTonerLow ? 0x4 : 0) | 0x3));
  Put16(b, 19, static_cast<uint16_t>((90 << 8) | 0x3));
  uint16_t level = state == PrinterState::kPaperOut ? 2 : 3;
  Put16(b, 30, static_cast<uint16_t>((1 << 14) | (3 << 12) | (1 << 7) | 2));  // multi-purpose tray, A4 plain
  Put16(b, 36, static_cast<uint16_t>((3 << 14) | (level << 12) | (1 << 7) | 2));  // tray 1, A4 plain
  Put16(b, 48, static_cast<uint16_t>((1 << 13) | (1 << 8) | 2));                 // feeding from tray 1
  Put16(b, 50, 0x0001);                                                         // duplex unit
  b[60] = 4;
  b[61] = 100;
  return b;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// ---- PCL XL ---------------------------------------------------------------------------
int CountPclXlPages(const std::string& s) {
  size_t i = 0;
  // The stream header: ") HP-PCL XL;...;...<LF>".
  if (!s.empty() && (s[0] == ')' || s[0] == '(')) {
    size_t lf = s.find('\n');
    i = lf == std::string::npos ? s.size() : lf + 1;
  }
  auto u8 = [&](size_t at) -> uint32_t { return at < s.size() ? static_cast<uint8_t>(s[at]) : 0; };
  auto elementSize = [](uint8_t tag) -> size_t {
    static constexpr size_t kSizes[] = {1, 2, 4, 2, 4, 4};
    return kSizes[(tag & 7) < 6 ? (tag & 7) : 0];
  };
  int pages = 0;
  while (i < s.size()) {
    uint8_t t = static_cast<uint8_t>(s[i]);
    if (t == 0x1B) break;  // the universal exit ends the stream
    if (t == 0x44) ++pages;
    if (t >= 0xC0 && t <= 0xC5) {
      i += 1 + elementSize(t);
    } else if (t >= 0xC8 && t <= 0xCD) {
      uint8_t lt = static_cast<uint8_t>(u8(i + 1));
      size_t count = lt == 0xC0 ? u8(i + 2) : lt == 0xC1 ? (u8(i + 2) | (u8(i + 3) << 8)) : 0;
      i += 2 + (lt == 0xC0 ? 1 : 2) + count * elementSize(t);
    } else if (t >= 0xD0 && t <= 0xD5) {
      i += 1 + 2 * elementSize(t);
    } else if (t >= 0xE0 && t <= 0xE5) {
      i += 1 + 4 * elementSize(t);
    } else if (t == 0xF8) {
      i += 2;
    } else if (t == 0xF9) {
      i += 3;
    } else if (t == 0xFA) {
      uint32_t n = u8(i + 1) | (u8(i + 2) << 8) | (u8(i + 3) << 16) | (u8(i + 4) << 24);
      i += 5 + n;
    } else if (t == 0xFB) {
      i += 2 + u8(i + 1);
    } else {
      ++i;
    }
  }
  return pages;
}

std::string SampleJob(int pages, const std::string& jobId, size_t padding) {
  std::string job = kUel;
  job += "@PJL JOB\r\n";
  if (!jobId.empty()) job += "@PJL SET JOBATTR=\"@JCID=" + jobId + "\"\r\n";
  job += "@PJL SET RESOLUTION=600\r\n@PJL SET DUPLEX=OFF\r\n@PJL ENTER LANGUAGE=PCLXL\r\n";
  job += ") HP-PCL XL;2;0;Comment P7410 sample job\n";
  auto ubyte = [&](uint8_t v, uint8_t attribute) {
    job += '\xC0';
    job += static_cast<char>(v);
    job += '\xF8';
    job += static_cast<char>(attribute);
  };
  auto uint16xy = [&](uint16_t x, uint16_t y, uint8_t attribute) {
    job += '\xD1';
    job += static_cast<char>(x & 0xFF);
    job += static_cast<char>(x >> 8);
    job += static_cast<char>(y & 0xFF);
    job += static_cast<char>(y >> 8);
    job += '\xF8';
    job += static_cast<char>(attribute);
  };
  uint16xy(600, 600, 0x89);  // UnitsPerMeasure
  ubyte(0, 0x86);            // Measure: inch
  ubyte(0, 0x8F);            // ErrorReport: none
  job += '\x41';             // BeginSession
  ubyte(0, 0x88);            // SourceType: default
  ubyte(1, 0x82);            // DataOrg: binary, low byte first
  job += '\x48';             // OpenDataSource
  for (int p = 0; p < pages; ++p) {
    ubyte(0, 0x28);   // Orientation: portrait
    ubyte(2, 0x25);   // MediaSize: A4
    job += '\x43';    // BeginPage
    uint16xy(300, 300, 0x4C);  // Point
    job += '\x6B';    // SetCursor
    if (padding) {
      // An image row's worth of data that carries no operators.
      job += '\xFA';
      uint32_t n = static_cast<uint32_t>(padding);
      for (int k = 0; k < 4; ++k) job += static_cast<char>((n >> (8 * k)) & 0xFF);
      job += std::string(padding, '\x44');
    }
    job += '\x44';    // EndPage
  }
  job += '\x49';  // CloseDataSource
  job += '\x42';  // EndSession
  job += kUel;
  job += "@PJL EOJ\r\n";
  job += kUel;
  return job;
}

// ---- The network namespace ----------------------------------------------------------------
bool EnterPrivateNetwork(std::string* why) { return qvtest::EnterPrivateNetwork(why); }

bool AddPrivateAddress(const std::string& dotted, std::string* why) {
  if (!EnterPrivateNetwork(why)) return false;
  static int aliases = 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) != 1) {
    if (why) *why = "not an IPv4 address: " + dotted;
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  const std::string name = "lo:" + std::to_string(++aliases);
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  std::memcpy(&request.ifr_addr, &address, sizeof address);
  // An address the loopback has already is there: nothing to add.
  static std::vector<std::string> added;
  if (std::find(added.begin(), added.end(), dotted) != added.end()) {
    if (fd >= 0) ::close(fd);
    return true;
  }
  bool ok = fd >= 0 && ::ioctl(fd, SIOCSIFADDR, &request) == 0;
  if (ok) {
    sockaddr_in mask{};
    mask.sin_family = AF_INET;
    mask.sin_addr.s_addr = htonl(0xFFFFFFFFu);
    std::memcpy(&request.ifr_netmask, &mask, sizeof mask);
    ok = ::ioctl(fd, SIOCSIFNETMASK, &request) == 0;
  }
  if (!ok && why) *why = "cannot add " + dotted + " to the private loopback: " + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  if (ok) added.push_back(dotted);
  return ok;
}

// ---- The SNMP handler ---------------------------------------------------------------------------
namespace {

std::vector<uint32_t> OidNumbers(const std::string& oid) {
  std::vector<uint32_t> out;
  std::stringstream in(oid[0] == '.' ? oid.substr(1) : oid);
  std::string part;
  while (std::getline(in, part, '.'))
    if (!part.empty()) out.push_back(static_cast<uint32_t>(std::stoul(part)));
  return out;
}

struct SnmpValue {
  std::string oid, type, value;
};

std::vector<SnmpValue> LoadState(const std::filesystem::path& file) {
  std::vector<SnmpValue> values;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) continue;
    values.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  std::sort(values.begin(), values.end(),
            [](const SnmpValue& x, const SnmpValue& y) { return OidNumbers(x.oid) < OidNumbers(y.oid); });
  return values;
}

}  // namespace

int RunSnmpHandler(const std::filesystem::path& stateFile) {
  std::string line;
  auto reply = [](const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  };
  while (std::getline(std::cin, line)) {
    if (line == "PING") {
      reply("PONG\n");
    } else if (line == "get" || line == "getnext") {
      std::string oid;
      if (!std::getline(std::cin, oid)) break;
      auto values = LoadState(stateFile);
      auto wanted = OidNumbers(oid);
      const SnmpValue* found = nullptr;
      for (const auto& v : values) {
        auto numbers = OidNumbers(v.oid);
        if (line == "get" ? numbers == wanted : numbers > wanted) {
          found = &v;
          break;
        }
      }
      if (found)
        reply(found->oid + "\n" + found->type + "\n" + found->value + "\n");
      else
        reply("NONE\n");
    } else if (line == "set") {
      std::string oid, value;
      std::getline(std::cin, oid);
      std::getline(std::cin, value);
      const std::string answer = HandleDiscoverySet(stateFile, oid, value);
      reply((answer.empty() ? std::string("not-writable") : answer) + "\n");
    } else if (line.empty()) {
      break;
    }
  }
  return 0;
}

// ---- The simulator ------------------------------------------------------------------------------------
struct PrinterSimulator::Impl {
  explicit Impl(SimulatorOptions o)
      : options(std::move(o)), firmwareVersion(options.firmwareVersion), engineVersion(options.engineVersion) {}

  SimulatorOptions options;
  mutable std::mutex lock;
  mutable std::condition_variable changed;
  PrinterState base = PrinterState::kReady;
  int printing = 0;
  bool stopping = false;
  std::vector<ReceivedJob> jobs;
  std::vector<int> jobRows;  // job table row of each job (1-based), 0 for jobs on USB
  std::map<int, std::pair<std::string, int>> jobTable;  // row: name, state
  std::map<std::string, std::string> received;
  uint32_t pageCount = 1234;
  std::vector<std::string> pjlLines;
  std::map<std::string, std::string> settings = DefaultSettings();
  int reboots = 0;
  bool rebooting = false;
  std::string firmwareVersion, engineVersion;
  int firmwareUpdates = 0, firmwareRefusals = 0;
  // The configuration tool's settings waiting for the restart, and the
  // state of its wireless pre-setting.
  std::map<std::string, std::string> pendingSettings;
  bool dhcpPending = false, preWirelessStarted = false;
  int preWirelessPolls = 0;
  bool panelUnlocked = false;  // per connection in the firmware; one tool box at a time here
  // Counts the restarts: a job waiting to print when one came is lost.
  uint64_t generation = 0;
  bool snmpSilent = false;  // the agent is stopped on its own
  // A hostile printer: every TCP connection is reset after its first
  // `cutAfter` bytes (0: as soon as it is taken), what came of its job lost.
  bool cutting = false;
  size_t cutAfter = 0;
  bool cutOnce = false;    // only the next connection is cut so
  int cutConnections = 0;  // connections dropped so
  // The next USB reply keeps only its first `usbReplyKeep` bytes.
  bool cutUsbReply = false;
  size_t usbReplyKeep = 0;
  // The printer restarts the moment its next job has printed, before its
  // job table shows it finished.
  bool restartAfterPrint = false;
  bool restartOnConnection = false;
  int deviceIdRequests = 0;
  // The USB device's reply queue and unsolicited-status switches.
  std::string usbOut;
  bool usbJobStatus = false, usbPageStatus = false, usbDeviceStatus = false;

  int tcpListen = -1, usbListen = -1, softApListen = -1, lpdListen = -1;
  // The wireless set-up mode's soft access point and what it was told.
  bool wirelessSetup = false;
  std::string softApEndpoint;
  WirelessJoin join;
  std::vector<std::thread> threads;
  std::vector<int> connections;
  std::vector<int> tcpConnections;  // those of them on TCP (a restart drops them)
  std::vector<int> usbConnections;  // those on the USB device (a REBOOT drops them)
  std::string rawAddress;  // where TCP is taken now
  qvtest::SnmpdProcess snmpd;
  std::filesystem::path stateFile;
  std::unique_ptr<WsdResponder> wsd;

  static bool CannotPrint(PrinterState state) {
    return state == PrinterState::kPaperOut || state == PrinterState::kDoorOpen || state == PrinterState::kOffline;
  }

  PrinterState Effective() const {
    if (base == PrinterState::kReady && printing > 0) return PrinterState::kPrinting;
    return base;
  }

  std::string DeviceIdLocked() const {
    return "MFG:Quorvel;MDL:" + options.model + ";CMD:PJL,PCLXL;CLS:PRINTER;DES:Quorvel Printer P7410;STS:" +
           Base64(StatusBlock(Effective())) + ";";
  }

  void WriteStateLocked() {
    if (stateFile.empty()) return;
    std::ostringstream out;
    out << kDeviceIdOid << " string " << DeviceIdLocked() << "\n";
    out << kConsoleLanguageOid << " integer 1\n";
    if (!options.macAddress.empty()) {
      std::string mac = options.macAddress;
      for (char& c : mac)
        if (c == ':') c = ' ';
      out << kMacAddressOid << " octet " << mac << "\n";
    }
    out << kInstalledOptionsOid << ".1.0 integer " << options.memoryMegabytes << "\n";
    out << kInstalledOptionsOid << ".2.0 integer " << (options.duplexUnit ? 1 : 0) << "\n";
    for (size_t i = 0; i < options.inputTrays.size(); ++i)
      out << kInputNameColumn << "." << (i + 1) << " string " << options.inputTrays[i] << "\n";
    WriteDiscoveryState(options, stateFile, out);
    // prtMarkerLifeCount of the first marker: the pages printed since the
    // printer was made (a restart keeps it).
    if (options.lifePageCounter) out << ".1.3.6.1.2.1.43.10.2.1.4.1.1 counter " << pageCount << "\n";
    for (auto& [row, entry] : jobTable) {
      out << kJobNameColumn << "." << row << " string " << entry.first << "\n";
      out << kJobStateColumn << "." << row << " integer " << entry.second << "\n";
    }
    std::filesystem::path temporary = stateFile;
    temporary += ".new";
    {
      std::ofstream file(temporary, std::ios::trunc);
      file << out.str();
    }
    std::error_code ec;
    std::filesystem::rename(temporary, stateFile, ec);
  }

  // Waits while the printer does not answer; false when the simulator ends.
  bool Answering(std::unique_lock<std::mutex>& guard) {
    changed.wait(guard, [&] { return stopping || base != PrinterState::kStopped; });
    return !stopping;
  }

  std::string StatusReply() {
    static const std::map<PrinterState, std::pair<int, const char*>> kCodes = {
        {PrinterState::kReady, {10001, "Ready"}},        {PrinterState::kPrinting, {10023, "Printing"}},
        {PrinterState::kPaperOut, {41000, "Load paper"}}, {PrinterState::kDoorOpen, {40021, "Close the cover"}},
        {PrinterState::kTonerLow, {10006, "Toner low"}},  {PrinterState::kOffline, {10002, "Offline"}},
        {PrinterState::kStopped, {10002, "Offline"}}};
    auto c = kCodes.at(Effective());
    return std::string("@PJL INFO STATUS\r\nCODE=") + std::to_string(c.first) + "\r\nDISPLAY=\"" + c.second +
           "\"\r\nONLINE=" + (Effective() == PrinterState::kOffline ? "FALSE" : "TRUE") + "\r\n\f";
  }

  // One PJL conversation: a TCP connection, or one opening of the USB device.
  struct Session {
    std::string channel;
    std::string buffer;
    std::string all;  // what the session carried since its last job ended
    size_t lastUel = 0;  // where in `all` the last universal exit began
    size_t jobStart = 0;
    // Where in `all` an XML job ticket began that came between jobs: the
    // job that follows it starts there (npos: none).
    size_t ticketStart = std::string::npos;
    int depth = 0;       // JOB lines not yet ended by their EOJ
    bool inPcl = false;
    std::string pcl;
    int job = -1;  // index into jobs
    uint64_t jobGeneration = 0;  // the restart count when its job began
    bool jobStatus = false, pageStatus = false, deviceStatus = false;
    // A firmware image on its way: the bytes still to come, what came, and
    // what its line said of it.
    size_t firmwareLeft = 0;
    std::string firmware, firmwareSha, newFirmwareVersion, newEngineVersion;
    bool cut = false;  // the printer dropped the connection before its end
    size_t connectionBytes = 0;  // what the TCP connection carried
  };

  // The USB device is one stream whatever openings of it carry the data.
  Session usbSession = [] {
    Session s;
    s.channel = "usb";
    return s;
  }();

  void Reply(Session& s, int fd, const std::string& text) {
    if (s.channel == "usb") {
      usbOut += cutUsbReply ? text.substr(0, usbReplyKeep) : text;
      cutUsbReply = false;
      changed.notify_all();
    } else if (fd >= 0) {
      SendAll(fd, text.data(), text.size());
    }
  }

  int NewJob(Session& s) {
    if (s.job < 0) {
      jobs.push_back(ReceivedJob{s.channel, {}, {}, 0, false, false, false});
      jobRows.push_back(0);
      s.job = static_cast<int>(jobs.size() - 1);
      s.jobGeneration = generation;
      // A job begins with the universal exit before its first line, or with
      // the ticket sent ahead of it.
      s.jobStart = std::min(s.lastUel, s.ticketStart);
      s.ticketStart = std::string::npos;
      // A job that is coming in keeps the printer busy until it is printed.
      ++printing;
      WriteStateLocked();
    }
    return s.job;
  }

  void HandleLine(Session& s, int fd, const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::string up = Upper(line);
    auto starts = [&](const char* p) { return up.compare(0, std::strlen(p), p) == 0; };
    pjlLines.push_back(line);
    // The installer's end of the wireless set-up mode (one way).
    if (starts("@PJL IWA3CWIMODECANCEL")) return EndWirelessSetupLocked();
    if (ConfigToolLine(s, fd, line, up)) return;
    if (ToolBoxLine(s, fd, line, up)) return;
    bool& jobOn = s.channel == "usb" ? usbJobStatus : s.jobStatus;
    bool& pageOn = s.channel == "usb" ? usbPageStatus : s.pageStatus;
    bool& deviceOn = s.channel == "usb" ? usbDeviceStatus : s.deviceStatus;
    if (starts("@PJL USTATUSOFF")) {
      jobOn = pageOn = deviceOn = false;
    } else if (starts("@PJL USTATUS ")) {
      bool on = up.find("=ON") != std::string::npos;
      if (up.find("JOB=") != std::string::npos) jobOn = on;
      if (up.find("PAGE=") != std::string::npos) pageOn = on;
      if (up.find("DEVICE=") != std::string::npos) deviceOn = on;
    } else if (starts("@PJL JOB")) {
      std::string name = Quoted(line, "NAME");
      int j = NewJob(s);
      ++s.depth;
      if (!name.empty() && jobs[j].name.empty()) {
        jobs[j].name = name;
        if (jobOn) Reply(s, fd, "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name + "\"\r\n\f");
      }
    } else if (starts("@PJL SET JOBATTR=\"@JCID=")) {
      int j = NewJob(s);
      if (jobs[j].name.empty()) jobs[j].name = line.substr(24, line.find('"', 24) - 24);
    } else if (starts("@PJL ENTER LANGUAGE=PCLXL")) {
      NewJob(s);
      s.inPcl = true;
    } else if (starts("@PJL EOJ")) {
      // The outermost job's end: the job is complete and prints.
      if (s.job >= 0 && s.depth > 0 && --s.depth == 0) Finish(s);
    } else if (starts("@PJL INFO STATUS")) {
      Reply(s, fd, StatusReply());
    } else if (starts("@PJL INFO ID")) {
      // The maker's name and the model, as the device ID's MDL names it:
      // another model's printer answers its own identity.
      Reply(s, fd, "@PJL INFO ID\r\n\"Quorvel " + options.model + "\"\r\n\f");
    } else if (starts("@PJL INFO SERVICETAG")) {
      Reply(s, fd, "@PJL INFO SERVICETAG\r\n" + options.serviceTag + "\r\n\f");
    } else if (starts("@PJL DINQUIRE LANG")) {
      Reply(s, fd, "@PJL DINQUIRE LANG\r\nENGLISH\r\n\f");
    } else if (starts("@PJL INFO PAGECOUNT")) {
      Reply(s, fd, "@PJL INFO PAGECOUNT\r\nPAGECOUNT=" + std::to_string(pageCount) + "\r\n\f");
    } else if (starts("@PJL INFO CONFIG")) {
      std::string config = std::string("@PJL INFO CONFIG\r\n") + (options.duplexUnit ? "DUPLEX\r\n" : "");
      for (const std::string& extra : options.configLines) config += extra + "\r\n";
      Reply(s, fd, config + "\f");
    } else if (starts("@PJL INFO VARIABLES")) {
      Reply(s, fd, "@PJL INFO VARIABLES\r\nOUTBIN=OUTTRAY1 [2 ENUMERATED]\r\n\tOUTTRAY1\r\n\tOUTTRAY2\r\n\f");
    } else if (starts("@PJL INQUIRE ")) {
      std::string what = line.substr(13);
      Reply(s, fd, "@PJL INQUIRE " + what + "\r\n" + (Upper(what) == "OUTBIN" ? "OUTTRAY1" : "?") + "\r\n\f");
    } else if (starts("@PJL ECHO")) {
      Reply(s, fd, line + "\r\n\f");
    }
  }

  // The configuration tool's vocabulary: the settings check, the network
  // options, the wireless MAC, the TCP/IP and wireless settings (kept until
  // the restart applies them), the wireless pre-setting and the access-point
  // scan, and the fax values. False for other lines (a restart then goes on
  // to the tool box's handling, which takes the printer away).
  bool ConfigToolLine(Session& s, int fd, const std::string& line, const std::string& up) {
    auto starts = [&](const char* p) { return up.compare(0, std::strlen(p), p) == 0; };
    auto block = [&](const std::string& body) { Reply(s, fd, line + "\r\n" + body + "\r\n\f"); };
    auto takeWords = [&](const std::string& prefix) {
      std::istringstream words(line.substr(up.find(' ', 5) + 1));
      std::string word;
      while (words >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) pendingSettings[prefix + Upper(word.substr(0, eq))] = word.substr(eq + 1);
      }
    };
    if (starts("@PJL INFO IWASETUP")) {
      block(options.setupEnabled ? "SETUP=ENABLE" : "SETUP=DISABLE");
    } else if (starts("@PJL INFO IWAOPTIONS")) {
      block(options.optionLines + (options.wirelessInterface ? "\r\nWLAN" : ""));
    } else if (starts("@PJL INFO WLMACADDRESS")) {
      block(options.wlMacAddress);
    } else if (starts("@PJL INFO IWATCPIP") && dhcpPending) {
      // The first read after a restart into DHCP finds no address yet.
      dhcpPending = false;
      std::string b;
      for (const char* k : {"VSSTACKMODE", "IPMODE", "IPADDRESS", "SNMADDRESS", "GTWADDRESS"})
        b += std::string(b.empty() ? "" : "\r\n") + k + "=" +
             (std::strcmp(k, "IPMODE") == 0 || std::strcmp(k, "VSSTACKMODE") == 0 ? Stored(k) : "00000000");
      block(b);
    } else if (starts("@PJL IWASETTCPIP ")) {
      if (Locked()) return true;
      takeWords("");
    } else if (starts("@PJL SETWLPARAMS ")) {
      if (Locked()) return true;
      // The wireless interface's own keys carry the "WL" prefix.
      takeWords("WL");
    } else if (starts("@PJL SETPREWLPARAMSSTART")) {
      preWirelessStarted = true;
      block("0");
    } else if (starts("@PJL SETPREWLPARAMS")) {
      takeWords("PRE");
    } else if (starts("@PJL PREWLPARAMSSTATUSGET")) {
      // The first poll finds the join under way; later ones its end.
      int connect = 0, error = 0;
      if (preWirelessStarted && preWirelessPolls++ > 0) {
        connect = options.preWirelessConnect;
        error = options.preWirelessError;
      }
      block("connectstatus=" + std::to_string(connect) + "\r\nerrorstatus=" + std::to_string(error));
    } else if (starts("@PJL PREWLPARAMSSTATUSCLEAR")) {
      preWirelessStarted = false;
      preWirelessPolls = 0;
      block("0");
    } else if (starts("@PJL IWAWLSERCHRESULTGET")) {
      std::string b = "DATASTATUS=1\r\nFINDDATANUM=" + std::to_string(options.accessPoints.size());
      for (size_t i = 0; i < options.accessPoints.size(); ++i) {
        const auto& ap = options.accessPoints[i];
        const std::string n = "DATA " + std::to_string(i) + " ";
        b += "\r\n" + n + "SSID=" + ap.ssid + "\r\n" + n + "Encryption Mode=" + ap.encryption + "\r\n" + n +
             "Link Quality=" + ap.linkQuality;
      }
      block(b);
    } else if (starts("@PJL DINQUIRE FAX_") || starts("@PJL DINQUIRE IWAFAXFUNC")) {
      std::string name = Upper(line.substr(14));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      static const std::map<std::string, std::string> kFax = {
          {"IWAFAXFUNC", "ON"},        {"FAX_SET_COUNTRY", "UNITEDKINGDOM"}, {"FAX_SET_LINE_TYPE", "PSTN"},
          {"FAX_SET_DIAL_TYPE", "PB"}, {"FAX_SET_RCV_MODE", "FAX"},          {"FAX_SET_DRPD", "PAT4"},
          {"FAX_SET_SD_HEAD_NAME", "\"Office\""}, {"FAX_SET_G3ID", "\"0123456789\""}};
      const auto it = kFax.find(name);
      block(Stored(name, it == kFax.end() ? "?" : it->second));
    } else if (starts("@PJL REBOOT")) {
      // The settings sent take effect with the restart.
      for (const auto& [key, value] : pendingSettings) settings[key] = value;
      if (pendingSettings.count("IPMODE") && Upper(pendingSettings["IPMODE"]) == "DHCP") {
        settings["IPADDRESS"] = options.dhcpAddress;
        dhcpPending = true;
      }
      pendingSettings.clear();
      return false;
    } else {
      return false;
    }
    return true;
  }

  // The tool box's vocabulary: its INFO blocks, the stored settings, the
  // panel lock, restarts, reports and memory resets. False for other lines.
  bool ToolBoxLine(Session& s, int fd, const std::string& line, const std::string& up) {
    auto starts = [&](const char* p) { return up.compare(0, std::strlen(p), p) == 0; };
    auto block = [&](const std::string& body) { Reply(s, fd, line + "\r\n" + body + "\r\n\f"); };
    if (starts("@PJL INFO IWADEVICE")) {
      block("SERVICETAG=" + options.serviceTag + "\r\nEXPCODE=12345678901\r\nSERIALNUM=" + options.serialNumber +
            "\r\nPRINTERTYPE=MONO\r\nASSETNUM=A-77\r\nTOTALMEMORY=128\r\nPROCESSER=600\r\nFWVER=" +
            firmwareVersion + "\r\nMCUVER=" + engineVersion + "\r\nMONOSPEED=40\r\nRAMDISKDEF=1");
    } else if (starts("@PJL INFO IWAOPTIONS")) {
      block(options.optionLines);
    } else if (starts("@PJL INFO IWADEFAULTCOUNTRY")) {
      block(Stored("IWADEFAULTCOUNTRY"));
    } else if (starts("@PJL INFO CLOCKSETTING")) {
      std::string b;
      for (const char* k : {"DATE_FORMAT", "TIME_FORMAT", "YEAR", "MON", "MDAY", "HOUR", "MIN", "SEC", "TZ_HOUR", "TZ_MIN"})
        b += std::string(b.empty() ? "" : "\r\n") + k + "=" + Stored(k);
      block(b);
    } else if (starts("@PJL INFO IWATCPIP")) {
      std::string b;
      // The wireless interface's keys come first, as the printer sends them.
      for (const char* k : {"WLVSSTACKMODE", "WLIPMODE", "WLIPADDRESS", "WLSNMADDRESS", "WLGTWADDRESS", "WLVSMANUAL",
                            "WLVSIPADDRESS", "WLVSAUTOLINKLOCAL", "VSSTACKMODE", "IPMODE", "IPADDRESS", "SNMADDRESS",
                            "GTWADDRESS", "VSMANUAL", "VSIPADDRESS", "VSAUTOLINKLOCAL"})
        b += std::string(b.empty() ? "" : "\r\n") + k + "=" + Stored(k);
      block(b);
    } else if (starts("@PJL INFO IWATRAYPRIORITY")) {
      block("PRIORITY1=" + Stored("PRIORITY1") + "\r\nPRIORITY2=" + Stored("PRIORITY2") + "\r\nPRIORITY3=" +
            Stored("PRIORITY3"));
    } else if (starts("@PJL INFO IWAENVIRONMENT")) {
      block("TEMP=23\r\nHUMIDITY=45\r\nABSHUMIDITY=9");
    } else if (starts("@PJL DINQUIRE IWAPANELLOCK")) {
      block(options.panelPassword.empty() ? "OFF" : "ON");
    } else if (starts("@PJL DINQUIRE ")) {
      std::string name = Upper(line.substr(14));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      block(name == "LANG" ? Stored("LANG", "ENGLISH") : Stored(name, "?"));
    } else if (starts("@PJL IWAPWD ")) {
      bool ok = !options.panelPassword.empty() && Quoted(line, "PNLENCRYPTPWD") == PanelPasswordForm(options.panelPassword);
      if (ok) panelUnlocked = true;
      block(ok ? "RESULT=OK" : "RESULT=NG");
    } else if (starts("@PJL DEFAULT ")) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) return true;
      std::string name = Upper(line.substr(up.find(' ', 5) + 1, eq - up.find(' ', 5) - 1));
      if (Locked()) return true;  // a locked panel takes no settings
      settings[name] = line.substr(eq + 1);
    } else if (starts("@PJL IWACLOCKSETTING") || starts("@PJL IWATCPIP") || starts("@PJL IWASETTCPIP") ||
               starts("@PJL IWASETTRAYPRIORITY")) {
      if (Locked()) return true;
      std::istringstream words(line.substr(up.find(' ', 5) + 1));
      std::string word;
      while (words >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) settings[Upper(word.substr(0, eq))] = word.substr(eq + 1);
      }
    } else if (starts("@PJL REBOOT")) {
      panelUnlocked = false;
      RebootLocked(true);
    } else if (starts("@PJL IWAFIRMWARE ")) {
      FirmwareLine(s, line);
    } else if (starts("@PJL REPORTPRINT") || starts("@PJL NVMINIT") || starts("@PJL IWA")) {
      // Kept in the lines received; nothing to answer.
    } else {
      return false;
    }
    return true;
  }

  bool Locked() const { return !options.panelPassword.empty() && !panelUnlocked; }

  // Takes TCP at `hex` (eight hexadecimal digits) from now on, when that is
  // another address than the one it listens on.
  void MoveRawListenerLocked(const std::string& hex) {
    if (tcpListen < 0 || hex.size() != 8) return;
    char* end = nullptr;
    const unsigned long value = std::strtoul(hex.c_str(), &end, 16);
    if (!end || *end) return;
    in_addr wanted{htonl(static_cast<uint32_t>(value))};
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &wanted, text, sizeof text) || rawAddress == text) return;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.rawPort);
    address.sin_addr = wanted;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
    // The old listener's thread ends; its socket closes with the others.
    ::shutdown(tcpListen, SHUT_RDWR);
    connections.push_back(tcpListen);
    tcpListen = fd;
    rawAddress = text;
    threads.emplace_back([this, fd] { Accept(fd, false); });
  }

  std::string Stored(const std::string& name, const std::string& otherwise = "") const {
    auto it = settings.find(name);
    return it == settings.end() ? otherwise : it->second;
  }

  // The printer's reading of an encoded panel password: the four digits and
  // two zeros, each byte combined with the firmware's key, in Base64.
  static std::string PanelPasswordForm(const std::string& digits) {
    static const uint8_t kKey[4] = {0x5A, 0xC3, 0x1E, 0x97};
    std::vector<uint8_t> bytes;
    std::string six = digits + "00";
    for (size_t i = 0; i < six.size(); ++i) bytes.push_back(static_cast<uint8_t>(six[i] ^ kKey[i % 4]));
    return Base64(bytes);
  }

  static std::map<std::string, std::string> DefaultSettings() {
    return {{"POWERSAVETIME", "10"},         {"IWADEEPSLEEPTIME", "10"},    {"IWAOFFMODESW", "AUTO"},
            {"OFFMODETIME", "180"},          {"SYS_SET_AT_RST", "T45SEC"},  {"IWAERRTIMEOUT", "60"},
            {"TIMEOUT", "30"},               {"DATE_FORMAT", "YMD"},        {"TIME_FORMAT", "24H"},
            {"YEAR", "2026"},                {"MON", "12"},                 {"MDAY", "16"},
            {"HOUR", "9"},                   {"MIN", "30"},                 {"SEC", "0"},
            {"TZ_HOUR", "-5"},               {"TZ_MIN", "0"},               {"SYS_SET_PNL_SLT_TONE", "OFF"},
            {"SYS_SET_PNL_ART_TONE", "OFF"}, {"SYS_SET_MCHN_RDY_TONE", "NORMAL"},
            {"SYS_SET_OTHER_JOB_TONE", "NORMAL"}, {"SYS_SET_FAULT_TONE", "NORMAL"},
            {"SYS_SET_ALT_TONE", "NORMAL"},  {"SYS_SET_OUT_PAPER_TONE", "NORMAL"},
            {"SYS_SET_LOW_TONER_TONE", "NORMAL"}, {"SYS_SET_AT_CLR_ART_TONE", "OFF"},
            {"IWALENGTHUNIT", "MILLIMETER"}, {"IWADEFAULTPAPER", "A4"},     {"A4LTOVERWRITE", "OFF"},
            {"A5STOVERWRITE", "OFF"},        {"IWAAUTOLOG", "OFF"},         {"TWOSIDEDREPORT", "OFF"},
            {"IWAIDPRINT", "IDPRNOFF"},      {"IWATEXTPRINT", "ON"},        {"IWACBANNER", "OFF"},
            {"IWABANNERTRAY", "TRAY1"},      {"IWAMEMFSSW", "OFF"},         {"IWAMEMFS_SIZE", "260"},
            {"IWASPSE", "NEAR2"},            {"IWALETTERHEADDM", "OFF"},    {"IWADISPLAYWARNING", "ON"},
            {"USEANOTHERTRAY", "OFF"},       {"ENVMODEMISMATCH", "ON"},     {"JAMRECOVERY", "ON"},
            {"IWADEFAULTCOUNTRY", "UNITEDKINGDOM"}, {"LANG", "ENGLISH"},
            // Addresses as eight hexadecimal digits.
            {"VSSTACKMODE", "DUAL"},         {"WLVSSTACKMODE", "DUAL"},
            {"IPMODE", "MANUAL"},            {"IPADDRESS", "7F000001"},     {"SNMADDRESS", "FF000000"},
            {"GTWADDRESS", "00000000"},      {"VSMANUAL", "OFF"},           {"VSIPADDRESS", "\"::\""},
            {"VSAUTOLINKLOCAL", "\"fe80::280:92ff:feab:cdef\""},
            {"WLIPMODE", "DHCP"},            {"WLIPADDRESS", "0A000009"},   {"WLSNMADDRESS", "FFFFFF00"},
            {"WLGTWADDRESS", "0A000001"},    {"WLVSMANUAL", "OFF"},         {"WLVSIPADDRESS", "\"::\""},
            {"WLVSAUTOLINKLOCAL", "\"\""},   {"IWAHTTP", "ON"},             {"IWAWIRELESSHTTP", "ON"},     {"DENSITY", "3"},              {"ALTITUDE", "0"},
            {"IWAALTITUDE", "0"},            {"IWANMPAPER_DSTY", "HEAVY"},  {"IWALBPAPER_DSTY", "HEAVY"},
            {"IWACUSTOMTONER", "OFF"},
            // The paper sources; custom sizes in 1/600 inch.
            {"IWAMODE_MPFPOP", "ON"},        {"IWAMODE_MPFFEED", "OFF"},    {"INSMHSIZE", "A4"},
            {"IWAINMPTRAYDIRECTION", "0"},   {"IWAINMPTRAYSIZE_HEIGHT", "7016"}, {"IWAINMPTRAYSIZE_WIDTH", "4960"},
            {"IWAINMPTRAYMEDIA", "NORMAL"},  {"IWATRAY1POP", "OFF"},        {"INTRAY1SIZE", "UNIVERSAL"},
            {"IWAINTRAY1DIRECTION", "0"},    {"IWAINTRAY1SIZE_HEIGHT", "6600"}, {"IWAINTRAY1SIZE_WIDTH", "1200"},
            {"IWAINTRAY1MEDIA", "RECYCLED"}, {"IWATRAY2POP", "ON"},         {"INTRAY2SIZE", "LETTER"},
            {"IWAINTRAY2DIRECTION", "0"},    {"IWAINTRAY2SIZE_HEIGHT", "6600"}, {"IWAINTRAY2SIZE_WIDTH", "5100"},
            {"IWAINTRAY2MEDIA", "NORMAL"},   {"PRIORITY1", "TRAY1"},        {"PRIORITY2", "TRAY2"},
            {"PRIORITY3", "SMH"}};
  }

  // "@PJL IWAFIRMWARE SIZE=... FWVER=... MCUVER=... SHA256=...": the image's
  // bytes follow the line.
  void FirmwareLine(Session& s, const std::string& line) {
    std::istringstream words(line.substr(17));
    std::string word;
    size_t size = 0;
    s.firmware.clear();
    s.firmwareSha.clear();
    s.newFirmwareVersion.clear();
    s.newEngineVersion.clear();
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = Upper(word.substr(0, eq)), value = word.substr(eq + 1);
      if (key == "SIZE") size = static_cast<size_t>(std::strtoull(value.c_str(), nullptr, 10));
      else if (key == "FWVER") s.newFirmwareVersion = value;
      else if (key == "MCUVER") s.newEngineVersion = value;
      else if (key == "SHA256") s.firmwareSha = Lower(value);
    }
    if (size == 0 || size > (64u << 20)) {
      ++firmwareRefusals;
      return;
    }
    s.firmwareLeft = size;
  }

  // Takes the image's bytes from the buffer; false when more must come.
  bool TakeFirmware(Session& s) {
    const size_t n = std::min(s.firmwareLeft, s.buffer.size());
    s.firmware.append(s.buffer, 0, n);
    s.buffer.erase(0, n);
    s.firmwareLeft -= n;
    if (s.firmwareLeft) return false;
    if (Sha256Hex(s.firmware) != s.firmwareSha || s.newFirmwareVersion.empty() || s.newEngineVersion.empty()) {
      ++firmwareRefusals;  // damaged: the printer keeps what it has
    } else {
      firmwareVersion = s.newFirmwareVersion;
      engineVersion = s.newEngineVersion;
      ++firmwareUpdates;
      // The new firmware starts: the printer restarts as for "@PJL REBOOT".
      RebootLocked(false);
    }
    s.firmware.clear();
    return true;
  }

  // The printer restarts a moment after the command: its jobs not printed
  // are lost, and it is off the bus while it restarts (its USB openings
  // break too; the host opens the device again once it is back). With
  // `manualAddress`, a manual address given before the restart is where it
  // takes its jobs once it is back.
  void RebootLocked(bool manualAddress) {
    ++reboots;
    rebooting = true;
    const uint64_t started = generation;
    threads.emplace_back([this, started, manualAddress] {
      std::unique_lock guard(lock);
      changed.wait_for(guard, std::chrono::milliseconds(20), [&] { return stopping; });
      if (stopping || generation != started) return;
      RestartLocked();
      if (manualAddress && Upper(Stored("IPMODE")) == "MANUAL") MoveRawListenerLocked(Stored("IPADDRESS"));
      for (int fd : usbConnections) ::shutdown(fd, SHUT_RDWR);
      usbConnections.clear();
      changed.wait_for(guard, options.rebootTime, [&] { return stopping; });
      rebooting = false;
    });
  }

  // A job of the restart count `since` no longer keeps the printer busy; a
  // restart has ended every earlier one's already.
  void EndPrintingLocked(uint64_t since) {
    if (since == generation && printing > 0) --printing;
  }

  void RestartLocked() {
    ++generation;
    printing = 0;  // a printer that restarted prints nothing it had
    for (ReceivedJob& job : jobs)
      if (!job.printed) job.lost = true;
    jobTable.clear();
    usbOut.clear();
    usbJobStatus = usbPageStatus = usbDeviceStatus = false;
    Session fresh;
    fresh.channel = "usb";
    usbSession = fresh;
    for (int fd : tcpConnections) ::shutdown(fd, SHUT_RDWR);
    WriteStateLocked();
    changed.notify_all();
  }

  // Takes what arrived; replies go out as the printer reads its commands.
  void Feed(Session& s, int fd, const char* data, size_t size) {
    received[s.channel].append(data, size);
    s.all.append(data, size);
    s.buffer.append(data, size);
    for (;;) {
      if (s.firmwareLeft) {
        if (!TakeFirmware(s)) return;
        continue;
      }
      if (s.inPcl) {
        size_t uel = s.buffer.find(kUel);
        if (uel == std::string::npos) {
          size_t keep = std::min(s.buffer.size(), kUelLength - 1);
          s.pcl += s.buffer.substr(0, s.buffer.size() - keep);
          s.buffer.erase(0, s.buffer.size() - keep);
          return;
        }
        s.pcl += s.buffer.substr(0, uel);
        s.buffer.erase(0, uel + kUelLength);
        s.inPcl = false;
        if (s.job >= 0) jobs[s.job].pages += CountPclXlPages(s.pcl);
        s.pcl.clear();
        continue;
      }
      if (s.buffer.compare(0, kUelLength, kUel) == 0) {
        s.lastUel = s.all.size() - s.buffer.size();
        if (s.job < 0) {
          // Between jobs nothing before the last universal exit is kept, but
          // a ticket for the next job.
          const size_t dropped = std::min(s.lastUel, s.ticketStart);
          s.all.erase(0, dropped);
          s.lastUel -= dropped;
          if (s.ticketStart != std::string::npos) s.ticketStart -= dropped;
        }
        s.buffer.erase(0, kUelLength);
        continue;
      }
      if (s.buffer.empty()) return;
      if (s.buffer[0] == '@') {
        size_t lf = s.buffer.find('\n');
        if (lf == std::string::npos) return;
        std::string line = s.buffer.substr(0, lf + 1);
        s.buffer.erase(0, lf + 1);
        HandleLine(s, fd, line);
        continue;
      }
      if (s.buffer[0] == '\x1b' && s.buffer.size() < kUelLength) return;
      if (s.job < 0 && s.ticketStart == std::string::npos && s.buffer[0] == '<') {
        if (s.buffer.size() < kTicketStartLength) return;
        if (s.buffer.compare(0, kTicketStartLength, kTicketStart) == 0) s.ticketStart = s.all.size() - s.buffer.size();
      }
      s.buffer.erase(0, 1);  // anything else between commands is passed over
    }
  }

  // The session ended: a job in it prints.
  void Finish(Session& s) {
    if (s.job < 0) return;
    int j = s.job;
    s.job = -1;
    s.depth = 0;
    size_t end = s.all.size() - s.buffer.size();
    jobs[j].bytes = s.all.substr(std::min(s.jobStart, end), end - std::min(s.jobStart, end));
    jobs[j].complete = s.jobGeneration == generation && !s.cut;
    if (!jobs[j].complete) {
      // Cut off by a restart or a dropped connection: what came of it is gone.
      jobs[j].lost = true;
      EndPrintingLocked(s.jobGeneration);
      WriteStateLocked();
      return;
    }
    s.all.erase(0, end);
    s.lastUel = s.jobStart = 0;
    if (jobs[j].pages == 0 && jobs[j].bytes.find("ENTER LANGUAGE") == std::string::npos) {
      EndPrintingLocked(s.jobGeneration);
      WriteStateLocked();
      return;
    }
    // The job table lists every job that came over the network, by the raw
    // port or by LPD alike; a job on USB is the host's own to follow.
    int row = 0;
    if (s.channel != "usb") {
      row = static_cast<int>(jobTable.size()) + 1;
      jobTable[row] = {jobs[j].name, 3};
      jobRows[j] = row;
    }
    WriteStateLocked();
    std::string channel = s.channel;
    const uint64_t started = generation;
    // A job that comes while the printer cannot print (no paper, a door
    // open, offline) waits until it can; one it began prints to its end.
    const bool waits = CannotPrint(base);
    threads.emplace_back([this, j, row, channel, started, waits] {
      std::unique_lock guard(lock);
      if (waits) changed.wait(guard, [&] { return stopping || generation != started || !CannotPrint(base); });
      changed.wait_for(guard, options.printTime, [&] { return stopping || generation != started; });
      if (stopping) return;
      if (!Answering(guard)) return;
      if (generation != started) {
        // Restarted before it printed: the job is gone without a word (the
        // restart ended its printing).
        WriteStateLocked();
        changed.notify_all();
        return;
      }
      for (int p = 1; channel == "usb" && usbPageStatus && p <= jobs[j].pages; ++p)
        usbOut += "@PJL USTATUS PAGE\r\n" + std::to_string(p) + "\r\n\f";
      if (channel == "usb" && usbJobStatus)
        usbOut += "@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + jobs[j].name + "\"\r\nPAGES=" +
                  std::to_string(jobs[j].pages) + "\r\n\f";
      jobs[j].printed = true;
      pageCount += static_cast<uint32_t>(jobs[j].pages);
      if (row) jobTable[row].second = 17;
      EndPrintingLocked(started);
      if (restartAfterPrint) {
        restartAfterPrint = false;
        RestartLocked();  // writes the state, the job table empty
      }
      WriteStateLocked();
      changed.notify_all();
    });
  }

  // The connection ends with a reset, not an orderly close: the other end's
  // next write fails at once.
  void ResetConnectionLocked(int fd) {
    ++cutConnections;
    if (cutOnce) cutting = cutOnce = false;
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    for (std::vector<int>* list : {&connections, &tcpConnections})
      list->erase(std::remove(list->begin(), list->end(), fd), list->end());
    ::close(fd);  // with no linger: a reset
  }

  void ServeTcp(int fd) {
    Session s;
    s.channel = "tcp";
    char buffer[16384];
    {
      std::lock_guard guard(lock);
      if (cutting && cutAfter == 0) {
        ResetConnectionLocked(fd);
        return;
      }
    }
    for (;;) {
      {
        std::unique_lock guard(lock);
        if (!Answering(guard)) break;
      }
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, 200);
      if (ready == 0) continue;
      if (ready < 0 && errno == EINTR) continue;
      {
        std::unique_lock guard(lock);
        if (!Answering(guard)) break;
      }
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      std::lock_guard guard(lock);
      size_t taken = static_cast<size_t>(n);
      if (cutting && s.connectionBytes + taken >= cutAfter) {
        // What lies beyond the cut never arrives.
        taken = cutAfter > s.connectionBytes ? cutAfter - s.connectionBytes : 0;
        Feed(s, fd, buffer, taken);
        s.cut = true;
        ResetConnectionLocked(fd);
        break;
      }
      s.connectionBytes += taken;
      Feed(s, fd, buffer, taken);
    }
    std::lock_guard guard(lock);
    Finish(s);
    changed.notify_all();
  }

  bool ReadExact(int fd, void* out, size_t size) {
    char* p = static_cast<char*>(out);
    while (size > 0) {
      pollfd pf{fd, POLLIN, 0};
      int ready = ::poll(&pf, 1, 200);
      {
        std::lock_guard guard(lock);
        if (stopping) return false;
      }
      if (ready == 0) continue;
      if (ready < 0 && errno == EINTR) continue;
      ssize_t n = ::recv(fd, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void ServeUsb(int fd) {
    Session& s = usbSession;
    for (;;) {
      uint8_t head[5];
      if (!ReadExact(fd, head, 5)) break;
      uint32_t length = head[1] | (head[2] << 8) | (head[3] << 16) | (static_cast<uint32_t>(head[4]) << 24);
      if (length > qvplat::usbdev::kMaxPayload) break;
      std::string payload(length, '\0');
      if (length && !ReadExact(fd, payload.data(), length)) break;
      std::string answer;
      {
        std::unique_lock guard(lock);
        // A host that gives up on a request shuts its sending side and waits
        // to hear what became of it: while the printer does not answer the
        // request is given back untaken (a write answers 0 bytes), so the
        // host sends it again later without the printer receiving it twice.
        bool gaveUp = false;
        for (;;) {
          pollfd gone{fd, POLLRDHUP, 0};
          gaveUp = ::poll(&gone, 1, 0) == 1 && (gone.revents & (POLLRDHUP | POLLHUP));
          if (stopping || gaveUp || base != PrinterState::kStopped) break;
          changed.wait_for(guard, std::chrono::milliseconds(50));
        }
        if (stopping) break;
        if (gaveUp) {
          if (head[0] == qvplat::usbdev::kWrite) answer.assign(4, '\0');
          uint8_t reply[5] = {0, static_cast<uint8_t>(answer.size()), 0, 0, 0};
          guard.unlock();
          if (SendAll(fd, reply, 5)) SendAll(fd, answer.data(), answer.size());
          break;
        }
        switch (head[0]) {
          case qvplat::usbdev::kWrite: {
            Feed(s, -1, payload.data(), payload.size());
            uint32_t taken = length;
            answer.assign(reinterpret_cast<char*>(&taken), 4);
            break;
          }
          case qvplat::usbdev::kRead: {
            uint32_t most = 0, wait = 0;
            if (length >= 8) {
              std::memcpy(&most, payload.data(), 4);
              std::memcpy(&wait, payload.data() + 4, 4);
            }
            if (usbOut.empty() && wait)
              changed.wait_for(guard, std::chrono::milliseconds(std::min<uint32_t>(wait, 2000)),
                               [&] { return stopping || !usbOut.empty(); });
            size_t n = std::min<size_t>(most, usbOut.size());
            answer = usbOut.substr(0, n);
            usbOut.erase(0, n);
            break;
          }
          case qvplat::usbdev::kDeviceId:
            answer = DeviceIdLocked();
            ++deviceIdRequests;
            break;
          case qvplat::usbdev::kSoftReset:
            s.buffer.clear();
            s.inPcl = false;
            break;
          default: break;
        }
      }
      uint8_t reply[5] = {0, static_cast<uint8_t>(answer.size()), static_cast<uint8_t>(answer.size() >> 8),
                          static_cast<uint8_t>(answer.size() >> 16), static_cast<uint8_t>(answer.size() >> 24)};
      if (!SendAll(fd, reply, 5) || (!answer.empty() && !SendAll(fd, answer.data(), answer.size()))) break;
    }
  }

  // ---- The soft access point of the wireless set-up mode

  static std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

  bool StartSoftAccessPoint(std::string* why) {
    static std::atomic<int> counter{0};
    const std::string name = "qvsim-softap-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    softApListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(softApListen, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(softApListen, 4) != 0) {
      *why = std::string("cannot open the soft access point: ") + std::strerror(errno);
      return false;
    }
    softApEndpoint = "@" + name;
    qvplat::wifi::SoftAccessPoint ap;
    ap.name = Wide(options.softApName);
    ap.deviceName = Wide(options.softApName);
    ap.manufacturer = u"Quorvel";
    ap.modelName = Wide(options.model);
    ap.modelNumber = u"7410";
    ap.serialNumber = Wide(options.serialNumber);
    for (size_t i = 0; i + 1 < options.wlMacAddress.size() && ap.macAddress.size() < 6; i += 2)
      ap.macAddress += static_cast<char>(std::stoi(options.wlMacAddress.substr(i, 2), nullptr, 16));
    ap.category = 3;         // printer
    ap.configMethods = 0x0108;  // label and keypad
    ap.endpoint = Wide(softApEndpoint);
    if (!qvplat::wifi::PublishSoftAccessPoint(ap)) {
      *why = "cannot list the soft access point in the machine's Wi-Fi";
      return false;
    }
    wirelessSetup = true;
    threads.emplace_back([this] { AcceptRegistrations(); });
    return true;
  }

  // Out of the set-up mode: the soft access point is no longer listed.
  void EndWirelessSetupLocked() {
    if (!wirelessSetup) return;
    wirelessSetup = false;
    qvplat::wifi::WithdrawSoftAccessPoint(Wide(options.softApName));
  }

  void AcceptRegistrations() {
    for (;;) {
      const int fd = ::accept4(softApListen, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard guard(lock);
      if (fd < 0 || stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      connections.push_back(fd);
      threads.emplace_back([this, fd] { ServeRegistration(fd); });
    }
  }

  static std::string Element(const std::string& xml, const std::string& name, size_t from = 0) {
    const size_t a = xml.find("<" + name + ">", from);
    if (a == std::string::npos) return {};
    const size_t b = xml.find("</" + name + ">", a);
    return b == std::string::npos ? std::string() : xml.substr(a + name.size() + 2, b - a - name.size() - 2);
  }

  // One registration: the PIN and the profile; the printer joins the
  // profile's network when the PIN is its own.
  void ServeRegistration(int fd) {
    auto receive = [fd](void* data, size_t size) {
      size_t got = 0;
      while (got < size) {
        const ssize_t n = ::recv(fd, static_cast<char*>(data) + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
      }
      return true;
    };
    auto u32 = [](const std::string& b, size_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                   static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
    };
    std::string head(5, '\0');
    if (!receive(head.data(), head.size()) || head[0] != static_cast<char>(qvplat::wifi::kRegister)) return;
    const uint32_t length = u32(head, 1);
    if (length > qvplat::wifi::kMaxPayload) return;
    std::string payload(length, '\0');
    if (!receive(payload.data(), payload.size()) || payload.size() < 4) return;
    const uint32_t pinLength = u32(payload, 0);
    if (pinLength > payload.size() - 4 || payload.size() - 4 - pinLength < 4) return;
    const std::string pin = payload.substr(4, pinLength);
    const uint32_t profileLength = u32(payload, 4 + pinLength);
    if (profileLength > payload.size() - 8 - pinLength) return;
    const std::string profile = payload.substr(8 + pinLength, profileLength);
    uint8_t status = qvplat::wifi::kWrongPin;
    {
      std::unique_lock guard(lock);
      ++join.registrations;
      if (options.softApSilent) {
        changed.wait(guard, [&] { return stopping; });
        return;
      }
      if (pin == options.wpsPin) {
        const std::string ssid = Element(Element(profile, "SSIDConfig"), "name");
        const std::string key = Element(profile, "keyMaterial");
        status = qvplat::wifi::kBadProfile;
        if (!ssid.empty() && !key.empty()) {
          status = qvplat::wifi::kJoined;
          join.joined = true;
          join.ssid = ssid;
          join.key = key;
          join.pin = pin;
          EndWirelessSetupLocked();
        }
      }
      changed.notify_all();
    }
    ::send(fd, &status, 1, MSG_NOSIGNAL);
  }

  // LPD (RFC 1179): one "receive a printer job" per connection, its
  // control and data files each acknowledged; every data file is a job as
  // the raw port takes it (the printer sends nothing back on this channel).
  bool ReadLpdLine(int fd, std::string* line) {
    line->clear();
    for (char c = 0; line->size() < 1024;) {
      if (!ReadExact(fd, &c, 1)) return false;
      if (c == '\n') return true;
      *line += c;
    }
    return false;  // no line end within a line's room
  }

  void ServeLpd(int fd) {
    auto answer = [fd](char code) { return SendAll(fd, &code, 1); };
    Session s;
    s.channel = "lpd";
    std::string line;
    if (ReadLpdLine(fd, &line) && line.size() > 1 && line[0] == 2 && answer(0)) {
      while (ReadLpdLine(fd, &line) && !line.empty()) {
        const char code = line[0];
        if (code == 1) {  // abort the job: what came so far stays
          if (!answer(0)) break;
          continue;
        }
        size_t count = 0;
        const char* first = line.data() + 1;
        const char* last = line.data() + line.size();
        auto [end, ec] = std::from_chars(first, last, count);
        const bool named = ec == std::errc() && end != first && end < last && *end == ' ' && end + 1 < last;
        if ((code != 2 && code != 3) || !named || count > (64u << 20)) {
          answer(1);
          break;
        }
        std::string file(count, '\0');
        char nul = 1;
        if (!answer(0) || !ReadExact(fd, file.data(), count) || !ReadExact(fd, &nul, 1) || nul != 0) break;
        if (code == 3) {
          std::lock_guard guard(lock);
          received["lpd"] += file;
          Feed(s, -1, file.data(), file.size());
          Finish(s);
          changed.notify_all();
        }
        if (!answer(0)) break;
      }
    } else {
      answer(1);
    }
    std::lock_guard guard(lock);
    Finish(s);
    changed.notify_all();
  }

  // The LPD port's listener, at the raw port's address.
  bool StartLpd(std::string* why) {
    lpdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(lpdListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.lpdPort);
    ::inet_pton(AF_INET, options.address.c_str(), &address.sin_addr);
    if (::bind(lpdListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(lpdListen, 16) != 0) {
      *why = "cannot listen on " + options.address + ":" + std::to_string(options.lpdPort) + ": " + std::strerror(errno);
      return false;
    }
    threads.emplace_back([this, fd = lpdListen] { AcceptLpd(fd); });
    return true;
  }

  void AcceptLpd(int listener) {
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard guard(lock);
      if (fd < 0 || stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (rebooting) {
        ::close(fd);
        continue;
      }
      connections.push_back(fd);
      threads.emplace_back([this, fd] { ServeLpd(fd); });
    }
  }

  // RestartOnNextConnection: the restart comes before the new connection
  // is one of the printer's, so that the restart does not drop it.
  void RestartForConnectionLocked() {
    if (!restartOnConnection) return;
    restartOnConnection = false;
    RestartLocked();
  }

  void Accept(int listener, bool usb) {
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard guard(lock);
      if (fd < 0 || stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (rebooting) {
        ::close(fd);  // a restarting printer takes no connection, nor is its USB device there
        continue;
      }
      if (!usb) RestartForConnectionLocked();
      connections.push_back(fd);
      (usb ? usbConnections : tcpConnections).push_back(fd);
      threads.emplace_back([this, fd, usb] { usb ? ServeUsb(fd) : ServeTcp(fd); });
    }
  }
};

PrinterSimulator::PrinterSimulator(SimulatorOptions options)
    : impl_(std::make_unique<Impl>(options)), options_(std::move(options)) {}

PrinterSimulator::~PrinterSimulator() { Stop(); }

bool PrinterSimulator::Start(std::string* why) {
  auto fail = [&](const std::string& message) {
    if (why) *why = message;
    Stop();
    return false;
  };
  Impl& d = *impl_;
  if (options_.rawPort) {
    d.tcpListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1, small = 16384;
    ::setsockopt(d.tcpListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A small window, so that a printer that stops reading stalls its sender soon.
    ::setsockopt(d.tcpListen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.rawPort);
    ::inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr);
    if (::bind(d.tcpListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(d.tcpListen, 16) != 0)
      return fail("cannot listen on " + options_.address + ":" + std::to_string(options_.rawPort) + ": " +
                  std::strerror(errno));
    d.rawAddress = options_.address;
    d.threads.emplace_back([&d, fd = d.tcpListen] { d.Accept(fd, false); });
  }
  if (std::string lpdWhy; options_.lpdPort && !d.StartLpd(&lpdWhy)) return fail(lpdWhy);
  if (!options_.usbDevice.empty()) {
    d.usbListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = sizeof address;
    const std::string& name = options_.usbDevice;
    if (name[0] == '@') {
      if (name.size() > sizeof(address.sun_path) - 1) return fail("USB device name too long");
      std::memcpy(address.sun_path + 1, name.data() + 1, name.size() - 1);
      length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    } else {
      if (name.size() >= sizeof(address.sun_path)) return fail("USB device path too long");
      std::memcpy(address.sun_path, name.data(), name.size());
    }
    if (::bind(d.usbListen, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(d.usbListen, 16) != 0)
      return fail("cannot open the USB device " + name + ": " + std::strerror(errno));
    d.threads.emplace_back([&d] { d.Accept(d.usbListen, true); });
  }
  if (options_.softAccessPoint) {
    std::string error;
    bool started = false;
    {
      std::lock_guard guard(d.lock);
      started = d.StartSoftAccessPoint(&error);
    }
    if (!started) return fail(error);
  }
  if (options_.snmpPort) {
    std::string program = qvtest::FindSnmpd();
    if (program.empty()) return fail("snmpd not found (Debian package snmpd)");
    std::string error;
    if (!d.snmpd.MakeFolder("qv-printersim-", &error)) return fail(error);
    d.stateFile = d.snmpd.folder() / "state";
    {
      std::lock_guard guard(d.lock);
      d.WriteStateLocked();
    }
    std::filesystem::path handler = options_.handlerProgram;
    if (handler.empty()) {
      const char* modules = std::getenv("QV_MODULE_PATH");
      handler = std::filesystem::path(modules ? modules : ".") / "printersim";
    }
    std::string serve = handler.string() + " --snmp-handler " + d.stateFile.string();
    std::vector<std::string> lines = {
        "sysDescr Quorvel P7410 Laser Printer",
        "sysName P7410",
        "pass_persist .1.3.6.1.4.1.32473 " + serve,
        "pass_persist .1.3.6.1.2.1.43 " + serve,
    };
    if (!options_.macAddress.empty()) lines.push_back("pass_persist .1.3.6.1.2.1.2.2.1.6 " + serve);
    AddDiscoverySnmpdLines(options_, d.stateFile, &lines);
    if (!options_.objectId.empty()) lines.push_back("sysObjectID " + options_.objectId);
    // A printer of a private network answers whoever asks on it, broadcasts
    // included.
    // A loopback printer answers the whole loopback: a request to
    // 127.x.y.z leaves from 127.0.0.1.
    const std::string source = options_.snmpAnyAddress              ? "default"
                               : options_.address.rfind("127.", 0) == 0 ? "127.0.0.0/8"
                                                                       : options_.address;
    if (!options_.community.empty()) lines.push_back("rocommunity " + options_.community + " " + source);
    if (!options_.community.empty() && !options_.snmpIpv6Address.empty())
      lines.push_back("rocommunity6 " + options_.community + " " +
                      (options_.snmpIpv6Address == "::" ? std::string("default") : options_.snmpIpv6Address + "/128"));
    if (options_.v3User) {
      lines.push_back("createUser " + options_.v3UserName + " MD5 \"" + options_.v3AuthPassphrase + "\" DES \"" +
                      options_.v3PrivPassphrase + "\"");
      lines.push_back("rouser " + options_.v3UserName + " priv");
    }
    if (!d.snmpd.WriteConfig(lines, &error)) return fail(error);
    std::string pidfile = (d.snmpd.folder() / "snmpd.pid").string();
    std::string listen =
        "udp:" + (options_.snmpAnyAddress ? std::string("0.0.0.0") : options_.address) + ":" + std::to_string(options_.snmpPort);
    // 0.0.0.0 already covers the other addresses.
    if (!options_.snmpAnyAddress)
      for (const std::string& other : options_.otherAddresses) listen += ",udp:" + other + ":" + std::to_string(options_.snmpPort);
    if (!options_.snmpIpv6Address.empty())
      listen += ",udp6:[" + options_.snmpIpv6Address + "]:" + std::to_string(options_.snmpPort);
    if (!d.snmpd.Spawn({program, "-f", "-Lo", "-C", "-c", d.snmpd.config_path().string(), "-p", pidfile, listen},
                       d.snmpd.log_path(), &error))
      return fail(error);
    bool ended = false;
    bool ready = !options_.community.empty()
                     ? d.snmpd.WaitAnswers(options_.address, options_.snmpPort, options_.community)
                     : d.snmpd.WaitForLog("NET-SNMP version", std::chrono::seconds(20), &ended);
    if (!ready) return fail("snmpd does not answer: " + d.snmpd.log());
    if (!options_.community.empty()) {
      // snmpd starts a pass_persist handler only at the first request of its
      // subtree; on a loaded machine that start outlasts a client's answer
      // time, so the printer is ready once both handlers have answered.
      const std::vector<uint8_t> privateTree = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x81, 0xfd, 0x59, 0x01};
      const std::vector<uint8_t> printerMib = {0x2b, 0x06, 0x01, 0x02, 0x01, 0x2b, 0x01};
      // The MAC's handler, when there is one, starts as late: a search
      // that reads the MAC right after the model would wait for it.
      const std::vector<uint8_t> macEntry = {0x2b, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x06, 0x01};
      std::vector<const std::vector<uint8_t>*> trees = {&privateTree, &printerMib};
      if (!options_.macAddress.empty()) trees.push_back(&macEntry);
      for (const auto* oid : trees)
        if (!d.snmpd.WaitAnswers(options_.address, options_.snmpPort, options_.community, *oid, 60, 500))
          return fail("the printer's SNMP handler does not answer: " + d.snmpd.log());
    }
  }
  if (!options_.wsdUuid.empty()) {
    d.wsd = std::make_unique<WsdResponder>(options_, options_.address);
    if (!d.wsd->Start(why)) {
      Stop();
      return false;
    }
  }
  return true;
}

void PrinterSimulator::Stop() {
  Impl& d = *impl_;
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(d.lock);
    if (d.stopping && d.threads.empty()) return;
    d.stopping = true;
    d.changed.notify_all();
    for (int fd : {d.tcpListen, d.usbListen, d.softApListen, d.lpdListen})
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    d.EndWirelessSetupLocked();
    for (int fd : d.connections) ::shutdown(fd, SHUT_RDWR);
  }
  if (d.snmpd.pid() > 0) ::kill(d.snmpd.pid(), SIGCONT);
  d.snmpd.Stop();
  d.wsd.reset();
  for (;;) {
    {
      std::lock_guard guard(d.lock);
      threads.swap(d.threads);
    }
    if (threads.empty()) break;
    for (auto& t : threads)
      if (t.joinable()) t.join();
    threads.clear();
  }
  std::lock_guard guard(d.lock);
  for (int fd : d.connections) ::close(fd);
  d.connections.clear();
  d.tcpConnections.clear();
  d.usbConnections.clear();
  for (int* fd : {&d.tcpListen, &d.usbListen, &d.softApListen, &d.lpdListen})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

bool PrinterSimulator::InWirelessSetup() const {
  std::lock_guard guard(impl_->lock);
  return impl_->wirelessSetup;
}

WirelessJoin PrinterSimulator::Join() const {
  std::lock_guard guard(impl_->lock);
  return impl_->join;
}

void PrinterSimulator::SetState(PrinterState state) {
  Impl& d = *impl_;
  PrinterState before;
  bool silent = false;
  {
    std::lock_guard guard(d.lock);
    before = d.base;
    silent = d.snmpSilent;
    d.base = state;
    d.WriteStateLocked();
    d.changed.notify_all();
  }
  // A printer that stops answering stops its agent too.
  if (d.snmpd.pid() > 0) {
    if (state == PrinterState::kStopped && before != PrinterState::kStopped) ::kill(d.snmpd.pid(), SIGSTOP);
    if (state != PrinterState::kStopped && before == PrinterState::kStopped && !silent)
      ::kill(d.snmpd.pid(), SIGCONT);
  }
}

void PrinterSimulator::Restart() {
  Impl& d = *impl_;
  std::lock_guard guard(d.lock);
  d.RestartLocked();
}

std::vector<std::string> PrinterSimulator::PjlLines() const {
  std::lock_guard guard(impl_->lock);
  return impl_->pjlLines;
}

std::string PrinterSimulator::Setting(const std::string& name) const {
  std::lock_guard guard(impl_->lock);
  return impl_->Stored(name);
}

void PrinterSimulator::SetSetting(const std::string& name, const std::string& value) {
  std::lock_guard guard(impl_->lock);
  impl_->settings[name] = value;
}

int PrinterSimulator::Reboots() const {
  std::lock_guard guard(impl_->lock);
  return impl_->reboots;
}

std::string PrinterSimulator::RawAddress() const {
  std::lock_guard guard(impl_->lock);
  return impl_->rawAddress;
}

void PrinterSimulator::RestartAfterNextPrint() {
  std::lock_guard guard(impl_->lock);
  impl_->restartAfterPrint = true;
}

void PrinterSimulator::RestartOnNextConnection() {
  std::lock_guard guard(impl_->lock);
  impl_->restartOnConnection = true;
}

void PrinterSimulator::CutTcpConnections(bool cut, size_t afterBytes) {
  std::lock_guard guard(impl_->lock);
  impl_->cutting = cut;
  impl_->cutAfter = afterBytes;
  impl_->cutOnce = false;
}

void PrinterSimulator::CutNextTcpConnection(size_t afterBytes) {
  std::lock_guard guard(impl_->lock);
  impl_->cutting = impl_->cutOnce = true;
  impl_->cutAfter = afterBytes;
}

void PrinterSimulator::CutNextUsbReply(size_t keep) {
  std::lock_guard guard(impl_->lock);
  impl_->cutUsbReply = true;
  impl_->usbReplyKeep = keep;
}

int PrinterSimulator::CutConnections() const {
  std::lock_guard guard(impl_->lock);
  return impl_->cutConnections;
}

void PrinterSimulator::SetSnmpAnswering(bool answering) {
  Impl& d = *impl_;
  PrinterState state;
  {
    std::lock_guard guard(d.lock);
    if (d.snmpSilent == !answering) return;
    d.snmpSilent = !answering;
    state = d.base;
  }
  // A stopped printer keeps its agent stopped whatever is asked here.
  if (d.snmpd.pid() > 0 && state != PrinterState::kStopped) ::kill(d.snmpd.pid(), answering ? SIGCONT : SIGSTOP);
}

PrinterState PrinterSimulator::State() const {
  std::lock_guard guard(impl_->lock);
  return impl_->Effective();
}

std::vector<ReceivedJob> PrinterSimulator::Jobs() const {
  std::lock_guard guard(impl_->lock);
  std::vector<ReceivedJob> out;
  for (const auto& j : impl_->jobs)
    if (j.bytes.find("ENTER LANGUAGE") != std::string::npos) out.push_back(j);
  return out;
}

bool PrinterSimulator::WaitForPrinted(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(impl_->lock);
  return impl_->changed.wait_for(guard, timeout, [&] {
    size_t printed = 0;
    for (const auto& j : impl_->jobs) printed += j.printed;
    return printed >= count;
  });
}

std::string PrinterSimulator::Received(const std::string& channel) const {
  std::lock_guard guard(impl_->lock);
  auto it = impl_->received.find(channel);
  return it == impl_->received.end() ? std::string() : it->second;
}

std::string PrinterSimulator::DeviceId() const {
  std::lock_guard guard(impl_->lock);
  return impl_->DeviceIdLocked();
}

int PrinterSimulator::DeviceIdRequests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->deviceIdRequests;
}

std::string PrinterSimulator::SnmpLog() const { return impl_->snmpd.log(); }

}  // namespace qvsim

namespace qvsim {

std::string FirmwareJob(const std::string& image, const std::string& firmwareVersion,
                        const std::string& engineVersion) {
  return std::string(kUel) + "@PJL JOB NAME=\"Firmware\"\r\n@PJL IWAFIRMWARE SIZE=" + std::to_string(image.size()) +
         " FWVER=" + firmwareVersion + " MCUVER=" + engineVersion + " SHA256=" + Sha256Hex(image) + "\r\n" + image +
         kUel + "@PJL EOJ\r\n" + kUel;
}

std::string PrinterSimulator::FirmwareVersion() const {
  std::lock_guard guard(impl_->lock);
  return impl_->firmwareVersion;
}

std::string PrinterSimulator::EngineVersion() const {
  std::lock_guard guard(impl_->lock);
  return impl_->engineVersion;
}

int PrinterSimulator::FirmwareUpdates() const {
  std::lock_guard guard(impl_->lock);
  return impl_->firmwareUpdates;
}

int PrinterSimulator::FirmwareRefusals() const {
  std::lock_guard guard(impl_->lock);
  return impl_->firmwareRefusals;
}

}  // namespace qvsim
