// printersim: a simulated P7410 on a loopback address (see PrinterSim.h).
//
//   printersim [--address A] [--raw-port N] [--snmp-port N] [--usb @NAME]
//              [--machine DIR] [--community C] [--object-id OID] [--mac MAC]
//              [--private-network] [--snmp-any] [--ipv6 A] [--model M]
//              [--input3-type N] [--auto-ip [--refuse-address] [--readdress-device D]]
//              [--wsd UUID] [--soft-ap PIN] [--home-wifi SSID:KEY]
//     runs the printer until standard input ends; a line naming a state
//     (ready, printing, paperout, dooropen, tonerlow, offline, stopped)
//     changes it, "jobs" lists the jobs received, "pjl" every PJL line
//     taken, "join" what its soft access point was told.
//   printersim --snmp-handler STATE-FILE
//     serves the printer's changing values to its snmpd (pass_persist).
#include <cctype>
#include <cstdlib>
#include <charconv>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PrinterSim.h"
#include "wifi_environment.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"

namespace {

// What a simulator started by hand answers: the P7410's model identity, and
// a MAC of its maker's range.
constexpr char kModelObjectId[] = "1.3.6.1.4.1.32473.2.10898.2.100.10.51.1345795074";
constexpr char kDefaultMac[] = "00:80:92:74:10:01";
// The networks its wireless scan reports when started by hand (WPA2,
// mixed WPA/WPA2 and open, one of each signal strength), so that a wireless
// set-up has a network to choose.
const std::vector<qvsim::SimulatorOptions::AccessPoint> kHandAccessPoints = {
    {"\"QvHome\"", "3", "1"}, {"\"QvOffice\"", "6", "2"}, {"\"QvGuest\"", "0", "3"}};
constexpr char16_t kUsbInstance[] = u"USB\\VID_2A7B&PID_7410\\QV7410S0001";

// Six hexadecimal bytes, each pair optionally after ':' or '-'.
bool IsMac(const std::string& text) {
  int digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if ((c != ':' && c != '-') || digits % 2 != 0 || digits == 0) {
      return false;
    }
  }
  return digits == 12;
}

// The simulated USB printer's device node on the machine, removed again
// when the simulator ends. Its printer function is the P7410's, which the
// system installs from the driver store when it looks at its devices again.
class RegisteredUsbPrinter {
 public:
  bool Add(const std::string& device, std::string* why) {
    qvplat::UsbPrinterDevice printer{kUsbInstance,  1,           qvplat::FromUtf8(device), u"USB001",
                                     u"Printer P7410", u"usbprint", u"QuorvelP7410"};
    if (!qvplat::AddUsbPrinter(printer)) {
      *why = "cannot register the USB printer with the machine " + qvplat::MachineRoot().string();
      return false;
    }
    added_ = true;
    return true;
  }
  ~RegisteredUsbPrinter() {
    if (added_) qvplat::RemoveDevice(kUsbInstance);
  }

 private:
  bool added_ = false;
};

void Usage(std::ostream& out) {
  out << "usage: printersim [--address A] [--raw-port N] [--snmp-port N] [--usb @NAME] [--machine DIR]\n"
         "                  [--community C] [--object-id OID] [--mac MAC] [--model M] [--soft-ap PIN]\n"
         "                  [--home-wifi SSID:KEY] [--private-network] [--no-page-counter]\n"
         "       printersim --snmp-handler STATE-FILE\n"
         "\n"
         "Runs a simulated P7410 on a loopback address until standard input ends: TCP N\n"
         "(--raw-port, 9100 by default) takes jobs, its own snmpd answers SNMP on UDP\n"
         "--snmp-port, --usb @NAME adds a simulated USB device and makes it the machine's USB\n"
         "printer on port USB001 (the machine of --machine, else $QV_MACHINE, else\n"
         "~/.p7410-machine) until the simulator ends. The agent answers the P7410's sysObjectID\n"
         "and MAC " << kDefaultMac << " on ifPhysAddress.1 unless --object-id and --mac say\n"
         "otherwise; its wireless scan finds \"QvHome\" (WPA2), \"QvOffice\" (WPA/WPA2) and\n"
         "\"QvGuest\" (open). A line naming a state (ready,\n"
         "printing, paperout, dooropen, tonerlow, offline, stopped) changes it; \"jobs\" lists\n"
         "the jobs received (those with print data), \"pjl\" every PJL line it took, on any\n"
         "channel (the settings of a configuration job). --private-network enters a network of\n"
         "its own first (needs root).\n"
         "--snmp-handler serves the printer's values to its snmpd (pass_persist).\n"
         "--model names the model (\"Printer P7410\"). --soft-ap PIN starts\n"
         "the printer in its wireless set-up mode: its soft access point, listed in the machine's\n"
         "simulated Wi-Fi, joins a network given by Wi-Fi Protected Setup with that PIN; \"join\"\n"
         "shows what it was told. --home-wifi SSID:KEY gives the machine the Wi-Fi of a home PC\n"
         "first: its adapter connected to SSID, whose saved profile holds the WPA2 KEY (8 to 63\n"
         "characters), so that an installer there can hand the network on.\n"
         "For the discovery library: --snmp-any answers on every address, --ipv6 A also\n"
         "on IPv6, --input3-type gives input 3's type, --auto-ip\n"
         "runs with a link-local address that a SET moves (on --readdress-device D;\n"
         "--refuse-address refuses it), --wsd UUID answers WS-Discovery probes.\n";
  out << "--lpd-port N takes LPD jobs on TCP N (515 is LPD's own).\n";
  out << "--no-page-counter: the agent serves no life page counter (prtMarkerLifeCount), only\n"
         "what the language monitor reads; \"@PJL INFO PAGECOUNT\" answers the count all the same.\n";
}

// A port number 1 to 65535, the whole text.
std::optional<uint16_t> Port(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

// --lpd-port N: the printer takes LPD jobs on TCP N (515 is LPD's own).
// 1 when argument `*i` was it (and its value taken), 0 when it was another,
// -1 when its value is wrong.
int LpdArgument(int argc, char** argv, int* i, qvsim::SimulatorOptions* options) {
  if (std::string(argv[*i]) != "--lpd-port") return 0;
  const std::optional<uint16_t> port = *i + 1 < argc ? Port(argv[*i + 1]) : std::nullopt;
  if (!port) {
    std::cerr << "printersim: --lpd-port takes a port number from 1 to 65535\n";
    return -1;
  }
  options->lpdPort = *port;
  ++*i;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qvsim::SimulatorOptions options;
  options.objectId = kModelObjectId;
  options.macAddress = kDefaultMac;
  options.accessPoints = kHandAccessPoints;
  std::string machine;
  std::string homeSsid, homeKey;
  bool privateNetwork = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(std::cout);
      return 0;
    }
    if (a == "--private-network") {
      privateNetwork = true;
      continue;
    }
    if (a == "--no-page-counter") {
      options.lifePageCounter = false;
      continue;
    }
    // The discovery library's printers (a network namespace of their own).
    if (a == "--snmp-any" || a == "--auto-ip" || a == "--refuse-address") {
      (a == "--snmp-any" ? options.snmpAnyAddress : a == "--auto-ip" ? options.autoIp : options.refuseAddress) = true;
      continue;
    }
    if (const int lpd = LpdArgument(argc, argv, &i, &options)) {
      if (lpd < 0) return 2;
      continue;
    }
    const bool takesValue = a == "--snmp-handler" || a == "--address" || a == "--raw-port" || a == "--snmp-port" ||
                            a == "--usb" || a == "--community" || a == "--machine" || a == "--object-id" ||
                            a == "--mac" || a == "--ipv6" || a == "--model" || a == "--input3-type" ||
                            a == "--readdress-device" || a == "--wsd" || a == "--soft-ap" || a == "--home-wifi";
    if (!takesValue) {
      std::cerr << "printersim: unknown argument " << a << " (--help shows the arguments)\n";
      return 2;
    }
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      std::cerr << "printersim: " << a << " needs a value\n";
      return 2;
    }
    const std::string value = argv[++i];
    if (a == "--snmp-handler") return qvsim::RunSnmpHandler(value);
    if (a == "--raw-port" || a == "--snmp-port") {
      const std::optional<uint16_t> port = Port(value);
      if (!port) {
        std::cerr << "printersim: " << a << " takes a port number from 1 to 65535, not " << value << "\n";
        return 2;
      }
      (a == "--raw-port" ? options.rawPort : options.snmpPort) = *port;
    } else if (a == "--address") {
      options.address = value;
    } else if (a == "--usb") {
      options.usbDevice = value;
    } else if (a == "--machine") {
      machine = value;
    } else if (a == "--ipv6") {
      options.snmpIpv6Address = value;
    } else if (a == "--model") {
      options.model = value;
    } else if (a == "--input3-type") {
      options.input3Type = std::atoi(value.c_str());
    } else if (a == "--readdress-device") {
      options.readdressDevice = value;
    } else if (a == "--wsd") {
      options.wsdUuid = value;
    } else if (a == "--soft-ap") {
      options.softAccessPoint = true;
      options.wpsPin = value;
    } else if (a == "--home-wifi") {
      const size_t colon = value.find(':');
      homeSsid = value.substr(0, colon);
      homeKey = colon == std::string::npos ? std::string() : value.substr(colon + 1);
      const auto printable = [](const std::string& t) {
        for (unsigned char c : t)
          if (c < 0x20 || c > 0x7e) return false;
        return true;
      };
      if (homeSsid.empty() || homeSsid.size() > 32 || homeKey.size() < 8 || homeKey.size() > 63 ||
          !printable(homeSsid) || !printable(homeKey)) {
        std::cerr << "printersim: --home-wifi takes SSID:KEY, a network name of 1 to 32 and a key of 8 to 63"
                     " printable ASCII characters\n";
        return 2;
      }
    } else if (a == "--object-id") {
      options.objectId = value;
    } else if (a == "--mac") {
      if (!IsMac(value)) {
        std::cerr << "printersim: --mac takes six hexadecimal bytes (00:80:92:74:10:01), not " << value << "\n";
        return 2;
      }
      options.macAddress = value;
    } else {
      options.community = value;
    }
  }
  std::string why;
  if (privateNetwork && !qvsim::EnterPrivateNetwork(&why)) {
    std::cerr << "printersim: " << why << "\n";
    return 1;
  }
  if (options.handlerProgram.empty()) options.handlerProgram = std::filesystem::canonical("/proc/self/exe");
  // The machine first: the soft access point is listed in its Wi-Fi.
  if (!machine.empty()) qvplat::UseMachine(machine);
  if (!homeSsid.empty()) {
    std::u16string ssid(homeSsid.begin(), homeSsid.end()), key(homeKey.begin(), homeKey.end());
    qvtest::wifi::ConnectedHome(ssid, key);
    std::cout << "printersim: the machine's Wi-Fi is connected to \"" << homeSsid << "\"" << std::endl;
  }
  qvsim::PrinterSimulator printer(options);
  if (!printer.Start(&why)) {
    std::cerr << "printersim: " << why << "\n";
    return 1;
  }
  const std::map<std::string, qvsim::PrinterState> states = {
      {"ready", qvsim::PrinterState::kReady},       {"printing", qvsim::PrinterState::kPrinting},
      {"paperout", qvsim::PrinterState::kPaperOut}, {"dooropen", qvsim::PrinterState::kDoorOpen},
      {"tonerlow", qvsim::PrinterState::kTonerLow}, {"offline", qvsim::PrinterState::kOffline},
      {"stopped", qvsim::PrinterState::kStopped}};
  RegisteredUsbPrinter usb;
  if (!options.usbDevice.empty()) {
    if (!usb.Add(options.usbDevice, &why)) {
      std::cerr << "printersim: " << why << "\n";
      return 1;
    }
    std::cout << "printersim: USB printer on USB001 of the machine " << qvplat::MachineRoot().string() << std::endl;
  }
  std::cout << "printersim: ready on " << options.address << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (auto it = states.find(line); it != states.end()) {
      printer.SetState(it->second);
      std::cout << "state: " << qvsim::StateName(printer.State()) << std::endl;
    } else if (line == "jobs") {
      for (const auto& job : printer.Jobs())
        std::cout << job.channel << " " << job.name << " " << job.pages << " pages " << job.bytes.size()
                  << " bytes" << (job.printed ? " printed" : "") << std::endl;
    } else if (line == "pjl") {
      // The setting jobs carry no print data: their lines are what shows
      // what the printer was told.
      for (const std::string& pjl : printer.PjlLines()) std::cout << pjl << "\n";
      std::cout << "end of pjl" << std::endl;
    } else if (line == "join") {
      const qvsim::WirelessJoin join = printer.Join();
      std::cout << join.registrations << " registrations; "
                << (join.joined ? "joined \"" + join.ssid + "\"" : std::string("not joined"))
                << (printer.InWirelessSetup() ? ", in set-up mode" : "") << std::endl;
    }
  }
  return 0;
}
