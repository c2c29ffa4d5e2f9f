// The one owner of the printers the tool found and of what it sends them:
// the printer records, the working record the pages edit, the check that a
// printer takes settings now, the setting job in its order (wireless,
// TCP/IP, fax, panel language, restart) and its sending, or, in file mode,
// the job shown (keys masked) and written where the user chooses.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConnectNames.h"
#include "SetCommands.h"
#include "SnmpSearch.h"
#include "StartOptions.h"
#include "ToolSettings.h"

namespace qvactool {

struct PrnInfoData {
  int32_t selected = 0;
  int32_t connectKind = -1;  // 1 USB, 2 network
  int32_t netType = -1;      // -1 not asked, 0 MPC, 1 other
  std::u16string macAddress;
  int16_t ipv6Addressed = 0;
  std::u16string ipv4Address, ipv6Address;
  std::u16string usbPath;
  uint32_t usbPort = 0;
  std::u16string usbLocation;  // where the system says the USB device sits
  WirelessSettingData wireless;
  IpSettingData ip;
  FaxSettingData fax;
  uint16_t panelLanguage = 1033;

  const std::u16string& Host() const { return ipv6Addressed ? ipv6Address : ipv4Address; }
};

// How a printer record is reached: each call one whole exchange.
class PrinterLink {
 public:
  virtual ~PrinterLink() = default;
  // The reply lines of `commands` (each ends with CR LF).
  virtual bool Query(const PrnInfoData& printer, const std::u16string& commands, std::vector<std::u16string>* lines) = 0;
  virtual bool SendJob(const PrnInfoData& printer, const std::u16string& commands) = 0;
  // As Query, for a job of several commands whose reply starts with
  // `expected` (the echo of its last one).
  virtual bool QueryExpecting(const PrnInfoData& printer, const std::u16string& commands,
                              const std::u16string& expected, std::vector<std::u16string>* lines) {
    (void)expected;
    return Query(printer, commands, lines);
  }
  // Several queries in one job, each reply sorted to its query line; true
  // when something came (the caller reads what the map got).
  virtual bool QueryMap(const PrnInfoData& printer, const std::u16string& commands, PjlReplyMap* replies) = 0;
};

// TCP 9100 to the record's address.
class NetPrinterLink : public PrinterLink {
 public:
  bool Query(const PrnInfoData& printer, const std::u16string& commands, std::vector<std::u16string>* lines) override;
  bool SendJob(const PrnInfoData& printer, const std::u16string& commands) override;
  bool QueryMap(const PrnInfoData& printer, const std::u16string& commands, PjlReplyMap* replies) override;
};

// The USB printer class driver's devices (UsbConnect.h).
std::shared_ptr<PrinterLink> MakeUsbPrinterLink();

// The user's side of file mode: whether the shown job is to be written, and
// the file it goes to (false: none chosen).
struct JobFileChoice {
  std::function<bool(const std::u16string& shownJob)> confirm;
  std::function<bool(std::u16string* path)> choosePath;
};

// The job as file mode shows it: the WEP keys and passphrases replaced by
// as many '*' as they have characters.
std::u16string MaskSecrets(const std::u16string& job);
// The framed job as UTF-16 little-endian without a byte-order mark; an
// existing file is replaced.
bool WritePjlJobToFile(const std::u16string& path, const std::u16string& job);

class CBidiQueues;

class PrinterInfoService {
 public:
  // The application's shared values the service reads.
  unsigned* features = nullptr;
  int* fileMode = nullptr;
  const ToolSettings* settings = nullptr;
  JobFileChoice fileChoice;
  // The links by connection kind; the network one exists from the start.
  std::shared_ptr<PrinterLink> netLink = std::make_shared<NetPrinterLink>();
  std::shared_ptr<PrinterLink> usbLink = MakeUsbPrinterLink();

  const int* checkWlan = nullptr;
  // Where the network search asks and on which port (a test's own network
  // instead of the whole link).
  std::string searchTarget = "255.255.255.255";
  std::string searchTarget6 = "ff02::1";
  uint16_t snmpPort = 161;

  std::vector<PrnInfoData> printers;
  int selected = -1;
  PrnInfoData working;

  void ClearPrinters() {
    printers.clear();
    selected = -1;
  }
  bool GetPrinter(int index, PrnInfoData* out) const;
  bool SetPrinter(int index, const PrnInfoData& record);
  int AddNetworkPrinter(const std::u16string& address, const std::u16string& mac, int32_t netType);
  // Nothing for an index outside the list.
  void ErasePrinter(int index);
  // Every record of that MAC address, its case ignored.
  void RemovePrintersByMac(const std::u16string& mac);
  void SelectPrinter(int index, int store);
  void LoadWorkingSettings(int index);
  void StoreWorkingSettings(int index);
  // The selected printer's record, or null.
  const PrnInfoData* Selected() const;

  // The printers that answer the search, supported ones only, sorted by
  // MAC; the number listed.
  int SearchNetworkPrinters();
  // The search itself, changing nothing but the link-local route: what a
  // worker runs. The IPv4 pass, then the IPv6 pass, whose printers already
  // found by their MAC only gain the IPv6 address (and stay reached by
  // IPv4).
  std::vector<PrnInfoData> FindNetworkPrinters() const;
  // Before the first IPv4 search of the run: the route to the link-local
  // network through the machine's own address ("route add" of the system
  // folder, its result ignored). Whether it was tried.
  bool RouteAdded() const { return m_routeAdded; }
  // The supported printers among the USB printer interfaces, in place of
  // the list; the number listed. Only a printer that answered as one of
  // the settings' models has its port's queues lose their bidirectional
  // support (`bidi`, when given): another maker's printer keeps its own.
  // `noWireless` counts the printers of the model left out because a
  // wireless set-up needs an interface they lack.
  int SearchUsbPrinters(CBidiQueues* bidi, int* noWireless = nullptr);
  // The search itself, changing nothing: what a worker runs. The found
  // printers then go into the list with TakeUsbPrinters.
  std::vector<PrnInfoData> FindUsbPrinters(int* noWireless) const;
  int TakeUsbPrinters(std::vector<PrnInfoData> found, CBidiQueues* bidi);
  // 0 supported, 1 another model or no answer (or, on a system before
  // major version 6, a device whose location is none of the settings'),
  // 2 supported but without the wireless interface a wireless set-up needs.
  int32_t CheckUsbPrinter(const PrnInfoData& device) const;
  // The system's major version the location check asks for (tests give
  // their own).
  std::function<int()> osMajorVersion = [] { return GetOsMajorVersion(); };
  // The printer's wireless MAC (INFO WLMACADDRESS): twelve hex digits, or
  // false with `mac` untouched.
  bool ReadWlMacAddress(const PrnInfoData& device, std::u16string* mac) const;
  // The MAC of a printer at an address (ifPhysAddress.1), empty when none.
  std::u16string ReadMacAddress(const std::string& address) const;
  // 0 supported, 1 another model, 2 supported but without the wireless
  // interface a wireless set-up needs.
  int32_t CheckNetPrinter(const NetSearchResult& result) const;
  // A typed address asked for its model: as CheckNetPrinter, or 3 when it
  // gives no answer or is no usable address.
  int32_t CheckPrinterAddress(const std::u16string& address) const;
  void SortPrintersByMac();

  // 0 and true: the selected printer takes settings; 5: it answered
  // SETUP=DISABLE; 4: the exchange failed; 3: no selected printer answered.
  bool CheckSetupEnabled(int32_t* state);

  bool MakeSettingJob(std::u16string* job, const PrnInfoData& record) const;
  static bool MakePanelLanguageCommand(std::u16string* job, LANGID language);
  // The settings reports the printer prints: the panel's when the fax is
  // configured and on, the printer's when IP or wireless is; an empty job is
  // possible. False only without a job.
  bool MakeReportCommand(std::u16string* job, const PrnInfoData& record) const;
  bool SetPanelLanguage(LANGID language);
  // The printer's fax settings read into its record (the queries of a flow
  // run ask whether the fax function is on too), starting from the
  // settings file's defaults; `userGeoId` is the user's own country (-1
  // unknown). False when the printer gave not every value.
  bool ReadFaxSettings(PrnInfoData* record, bool flow, int userGeoId);
  bool IsPanelLanguageSupported(LANGID language) const;

  // The setting job to the selected printer (or, in file mode, to the file
  // the user chooses). False with nothing sent when no printer is selected,
  // its job cannot be built, the send fails, or the chosen file cannot be
  // written; file mode declined by the user is true with nothing written.
  bool SendSettings();
  bool SendPanelLanguage();
  // The report job to the selected printer, never to a file; true with
  // nothing sent when no printer is selected or the job is empty.
  bool SendReportPrint();
  // Why the last send failed, for the pages' messages.
  enum class SendFailure { kNone, kNoPrinter, kBuild, kSend, kFile };
  SendFailure LastFailure() const { return m_failure; }

 private:
  bool Deliver(const std::u16string& job);
  PrinterLink* LinkOf(const PrnInfoData& printer) const;
  unsigned Features() const { return features ? *features : 0; }
  SendFailure m_failure = SendFailure::kNone;
  mutable std::atomic<bool> m_routeAdded{false};
};

}  // namespace qvactool
