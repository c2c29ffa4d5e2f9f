// A simulated P7410 for the tests and the main job: a printer on a loopback
// address that takes jobs on raw TCP (port 9100), on a simulated USB device
// (qvplat/usbdevice.h) or both, answers PJL (INFO, USTATUS, ECHO, INQUIRE,
// the device ID with its binary status block), answers SNMP through
// Net-SNMP's snmpd (started here, with the values the language monitor
// reads, changed as the printer's state changes) and keeps every job it
// received.
//
// Ports below 1024 need a network of one's own: EnterPrivateNetwork moves
// the calling thread (and the processes and threads it starts later) into a
// new network namespace with only its own loopback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvsim {

enum class PrinterState { kReady, kPrinting, kPaperOut, kDoorOpen, kTonerLow, kOffline, kStopped };
const char* StateName(PrinterState state);

struct SimulatorOptions {
  std::string address = "127.0.0.1";
  uint16_t rawPort = 9100;  // 0: no TCP
  uint16_t snmpPort = 161;  // 0: no snmpd
  // Where the printer takes LPD jobs (515 is the protocol's own); 0: none.
  uint16_t lpdPort = 0;
  // "@name" (an abstract Unix socket) or a socket path; empty: no USB device.
  std::string usbDevice;
  // The SNMPv1 read community; empty: the agent answers SNMPv3 only.
  std::string community = "public";
  // The agent knows an SNMPv3 user (MD5 and DES, authPriv); false: it
  // answers SNMPv1 only. The firmware's own user unless told otherwise.
  bool v3User = true;
  std::string v3UserName = "Ndrivers";
  std::string v3AuthPassphrase = "7podLuWKIxaN52ocos9y";
  std::string v3PrivPassphrase = "KLOPA58vedIrnobmi3zu";
  // The printer's own program, which snmpd runs to serve the changing
  // values (printersim --snmp-handler); found beside the build's modules
  // when empty.
  std::filesystem::path handlerProgram;
  // How long a job takes to print once all of it arrived.
  std::chrono::milliseconds printTime{400};
  std::string serviceTag = "QV7410A";
  // What the tool box reads: the serial number, the model of the device ID,
  // and, when set, the MAC address of interface 1 (ifPhysAddress.1) and the
  // agent's sysObjectID (another model's to make a printer the tool box
  // must pass over); without them the agent answers as Net-SNMP does.
  std::string serialNumber = "QV7410S0001";
  std::string model = "Printer P7410";  // MDL: of the device ID
  std::string macAddress;
  std::string objectId;
  // The operator panel's lock: locked with this four-digit password when
  // not empty.
  std::string panelPassword;
  // Addresses the printer may be moved to (the tool box's TCP/IP page): its
  // SNMP agent answers there too from the start.
  std::vector<std::string> otherAddresses;
  // How long a restart ("@PJL REBOOT") keeps the printer away.
  std::chrono::milliseconds rebootTime{300};

  // What the configuration tool reads: whether the printer takes settings
  // now (IWASETUP), whether it has a wireless interface (the WLAN line of
  // IWAOPTIONS) and its MAC, the address a DHCP server gives it after a
  // restart (reported as 0 by the first read-back), its access-point scan,
  // and how its wireless pre-setting join ends (the connect and error
  // statuses reported once the join is done).
  bool setupEnabled = true;
  // The option lines of IWAOPTIONS (the WLAN line follows when wireless).
  std::string optionLines = "DUPLEX\r\nTRAY2\r\nMPC";
  bool wirelessInterface = false;
  std::string wlMacAddress = "0080921A2B3C";
  std::string dhcpAddress = "C0A8000A";
  struct AccessPoint {
    std::string ssid;        // as the printer sends it, quotes included when wanted
    std::string encryption;  // "0" none, "1" WEP, "3" WPA2-PSK-AES, "6" mixed
    std::string linkQuality = "1";
  };
  std::vector<AccessPoint> accessPoints;
  // The join's end as its status poll reports it: connect status 4 is
  // joined (0 idle, 1 scanning, 2 connecting on the way).
  int preWirelessConnect = 4, preWirelessError = 0;
  // The agent listens on every address and answers any sender (broadcast
  // searches); only for a network namespace the test made.
  bool snmpAnyAddress = false;
  // An IPv6 address the agent answers at as well ("::1"; "::" every one,
  // for a network namespace the test made); empty: IPv4 only.
  std::string snmpIpv6Address;
  // What "@PJL INFO CONFIG" reports after "DUPLEX" (there with the duplex unit): the installed options as
  // the printer writes them ("IN TRAYS [3 ENUMERATED]", "\tINTRAY1", ...,
  // "MEMORY=524288"); none unless told.
  std::vector<std::string> configLines;

  // What is installed in the printer, as its agent reports it: its input
  // trays (the Printer MIB's input table, prtInputName), the memory in
  // megabytes and the duplex unit (the maker's tree, kInstalledOptionsOid).
  std::vector<std::string> inputTrays = {"Tray 1", "Tray 2", "MP Tray"};
  int memoryMegabytes = 256;
  bool duplexUnit = true;
  // The agent serves the life page counter (the Printer MIB's
  // prtMarkerLifeCount); false: a printer whose agent serves only what the
  // language monitor itself reads (its PJL "INFO PAGECOUNT" answers all the same).
  bool lifePageCounter = true;

  // What the discovery library reads (PrinterSimDiscovery.cpp): the type of
  // input 3 (prtInputType; 3 a removable tray; 0 not served); the auto-IP
  // mode, in which the agent reports the link-local state (kAddressModeOid
  // 32) until a SET of kAddressBlockOid with the write community moves its
  // address on `readdressDevice` (or, with `refuseAddress`, the SET is
  // refused); and a WSD device uuid it announces to WS-Discovery probes
  // (empty: none).
  int input3Type = 3;
  bool autoIp = false;
  bool refuseAddress = false;
  std::string writeCommunity = "private";
  std::string readdressDevice;
  std::string wsdUuid;
  // The wireless set-up mode: the printer offers Wi-Fi Protected Setup on a
  // soft access point, which the machine's simulated Wi-Fi (qvplat/wifi.h)
  // lists from the start until a registrar with the right PIN joins the
  // printer to its network or "@PJL IWA3CWIMODECANCEL" ends the mode. Its
  // WPS attributes: the device name (also its entry's name, one per
  // printer), the model (`model`), serial number and wireless MAC
  // (`wlMacAddress`). A silent printer takes a registration and never
  // answers it.
  bool softAccessPoint = false;
  std::string wpsPin = "12345670";
  std::string softApName = "P7410-1A2B3C";
  bool softApSilent = false;
  // What "@PJL INFO IWADEVICE" reports of the firmware: FWVER (twelve
  // digits, its date and build, or the V form "V1.2.3") and MCUVER, the
  // engine's a.b.c. A firmware job of ours (FirmwareJob) replaces both:
  // the printer restarts and reports the new ones.
  std::string firmwareVersion = "201402010000";
  std::string engineVersion = "1.0.5";
};

// What the printer's soft access point was told: the registrations it
// took, and the network it joined with the PIN that was right.
struct WirelessJoin {
  int registrations = 0;
  bool joined = false;
  std::string ssid, key, pin;
};

// The maker's address objects: the address mode (32 auto-IP, 1 set) and the
// block "address mask gateway" that a SET moves the printer to.
inline constexpr char kAddressModeOid[] = ".1.3.6.1.4.1.32473.1.9.1.0";
inline constexpr char kAddressBlockOid[] = ".1.3.6.1.4.1.32473.1.9.2.0";
// WS-Discovery's group and port.
inline constexpr char kWsdGroup[] = "239.255.255.250";
inline constexpr uint16_t kWsdPort = 3702;

// A firmware job as the suite's sending tool writes it: its PJL job with
// the line "@PJL IWAFIRMWARE SIZE=<n> FWVER=<v> MCUVER=<v> SHA256=<hex>",
// then the n bytes of the image and the job's end. The printer takes it
// only when the image's SHA-256 is the one named.
std::string FirmwareJob(const std::string& image, const std::string& firmwareVersion,
                        const std::string& engineVersion);

// The maker's subtree of the installed options: .1 the memory in
// megabytes, .2 the duplex unit (1 installed, 0 not), each with index 0.
inline constexpr char kInstalledOptionsOid[] = ".1.3.6.1.4.1.32473.1.8.90";

// A job as the printer received it.
struct ReceivedJob {
  std::string channel;  // "tcp", "usb" or "lpd"
  std::string bytes;    // everything the connection (or USB document) carried
  std::string name;     // NAME of its PJL JOB line, or its "@JCID=" job id
  int pages = 0;        // PCL XL pages (EndPage operators)
  bool printed = false;
  bool complete = false;  // all of it arrived (its end of job, or its connection's end)
  bool lost = false;      // a restart came before it printed
};

class PrinterSimulator {
 public:
  explicit PrinterSimulator(SimulatorOptions options = SimulatorOptions());
  ~PrinterSimulator();
  PrinterSimulator(const PrinterSimulator&) = delete;
  PrinterSimulator& operator=(const PrinterSimulator&) = delete;

  bool Start(std::string* why);
  void Stop();

  // kStopped: the printer takes nothing more and answers nothing (its TCP
  // connections stall, its USB device and snmpd stop answering) until
  // another state is set.
  void SetState(PrinterState state);
  PrinterState State() const;
  // The printer restarts: every job it received and has not printed yet is
  // lost (it never prints and is never reported), its job table and its
  // unsolicited-status switches start empty, and its TCP connections drop.
  void Restart();
  // The printer restarts the moment its next job has printed: that job is
  // printed, but its job table (and any end-of-job reply not yet read) is
  // gone before anyone saw it finished.
  void RestartAfterNextPrint();
  // The printer restarts as its next TCP connection comes in, before it
  // reads anything of it: the jobs it had and not printed are lost, and the
  // new connection's job is the first it takes after the restart.
  void RestartOnNextConnection();
  // The SNMP agent stops answering (or answers again) while the rest of the
  // printer goes on.
  void SetSnmpAnswering(bool answering);
  // A printer that resets every TCP connection after its first `afterBytes`
  // bytes (counted from the connection's start; 0: as soon as it takes
  // it), while `cut` is set: a job cut so is lost. How many connections it
  // reset so far.
  void CutTcpConnections(bool cut, size_t afterBytes = 0);
  // Only the next connection is reset so (a restart in the middle of one
  // job): the printer takes the later ones whole.
  void CutNextTcpConnection(size_t afterBytes);
  int CutConnections() const;
  // The next reply over USB stops after its first `keep` bytes and the
  // printer says nothing more of it (a cable pulled in the middle).
  void CutNextUsbReply(size_t keep);

  // The jobs received so far (those that carried print data), and a wait
  // for at least `count` of them printed.
  std::vector<ReceivedJob> Jobs() const;
  bool WaitForPrinted(size_t count, std::chrono::milliseconds timeout) const;
  // Every byte that came in on a channel, jobs or not.
  std::string Received(const std::string& channel) const;

  std::string DeviceId() const;
  // Every PJL line the printer took, in order (without its line end).
  std::vector<std::string> PjlLines() const;
  // The printer's stored settings ("@PJL DEFAULT" and the tool box's
  // setting commands change them; "@PJL DINQUIRE" reads them).
  std::string Setting(const std::string& name) const;
  void SetSetting(const std::string& name, const std::string& value);
  // The restarts asked for with "@PJL REBOOT".
  int Reboots() const;
  // Where the printer takes TCP now: a manual IPv4 address set with the
  // tool box's "@PJL IWASETTCPIP" moves it there at the next restart (its
  // SNMP agent answers at `otherAddresses` as well).
  std::string RawAddress() const;
  // The firmware as the printer reports it now, and the firmware jobs it
  // took and refused (a damaged image).
  std::string FirmwareVersion() const;
  std::string EngineVersion() const;
  int FirmwareUpdates() const;
  int FirmwareRefusals() const;
  // How often the USB device was asked for its device ID.
  int DeviceIdRequests() const;
  // Whether the printer is in its wireless set-up mode (its soft access
  // point listed), and what registrars told it.
  bool InWirelessSetup() const;
  WirelessJoin Join() const;
  const SimulatorOptions& options() const { return options_; }
  std::string SnmpLog() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  SimulatorOptions options_;
};

// The status block of a state, as the printer puts it Base64-encoded behind
// "STS:" in its device ID (77 bytes, big-endian fields).
std::vector<uint8_t> StatusBlock(PrinterState state);
std::string Base64(const std::vector<uint8_t>& bytes);

// A P7410 job as the printer driver writes it: its PJL job header, a PCL XL
// stream of `pages` pages and its PJL end of job. `jobId` non-empty puts the
// driver's own job id line ("@PJL SET JOBATTR=\"@JCID=...\"") in the header;
// `padding` adds that many bytes of image data to each page.
std::string SampleJob(int pages, const std::string& jobId = {}, size_t padding = 0);
// The EndPage operators of a PCL XL stream.
int CountPclXlPages(const std::string& stream);

// Moves the calling thread into a network namespace of its own with its
// loopback up (once per process); false with the reason when not possible.
bool EnterPrivateNetwork(std::string* why);
// Gives the private network's loopback one more IPv4 address (a printer
// may move to it); false with the reason when not possible.
bool AddPrivateAddress(const std::string& dotted, std::string* why);

// The snmpd pass_persist handler: serves the values of `stateFile` on
// standard input and output until snmpd closes them.
int RunSnmpHandler(const std::filesystem::path& stateFile);

// The discovery library's parts of the printer (PrinterSimDiscovery.cpp):
// its state lines, its agent's configuration, the SETs its handler takes,
// and the WS-Discovery responder.
void WriteDiscoveryState(const SimulatorOptions& options, const std::filesystem::path& stateFile, std::ostream& out);
void AddDiscoverySnmpdLines(const SimulatorOptions& options, const std::filesystem::path& stateFile,
                            std::vector<std::string>* lines);
// The reply to a SET of `oid` to `value` ("<type> <text>"); empty when the
// object is none of the discovery's.
std::string HandleDiscoverySet(const std::filesystem::path& stateFile, const std::string& oid,
                               const std::string& value);
class WsdResponder {
 public:
  // Answers probes on `address` (an IPv4 address of this namespace).
  WsdResponder(const SimulatorOptions& options, std::string address);
  ~WsdResponder();
  bool Start(std::string* why);

 private:
  void Serve();
  SimulatorOptions options_;
  std::string address_;
  int socket_ = -1;
  std::thread thread_;
};

}  // namespace qvsim
