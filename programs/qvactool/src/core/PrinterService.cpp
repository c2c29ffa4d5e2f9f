/*
 * Finds printers over USB and the network, keeps their records in `printers`, and turns the
 * selected one into a PJL job that is sent or written to a file. A search takes a device in after
 * a model check and, where wireless is asked for, a wireless check. Edits are made in `working`:
 * LoadWorkingSettings fills it from a record and StoreWorkingSettings writes it back. SendSettings
 * reads the selected record, not `working`, so edits must be stored first. LinkOf chooses the link
 * by connectKind, 1 for USB and 2 for the network.
 */
#include "PrinterService.h"

#include "NetConnect.h"
#include "ConnectNames.h"
#include "Queues.h"
#include "UsbConnect.h"
#include "StartOptions.h"
#include "ToolTables.h"

#include <algorithm>
#include <cctype>
#include <cwctype>

namespace qvactool {

bool NetPrinterLink::Query(const PrnInfoData& printer, const std::u16string& commands,
                           std::vector<std::u16string>* lines) {
  CNetConnect net;
  if (!net.Query(printer.Host(), commands)) return false;
  std::u16string line;
  // Lines are added behind what the vector already holds. A reply with an empty body still returns
  // true, so a caller that needs a line has to test for one.
  for (bool more = net.Job().GetFirstLine(&line); more; more = net.Job().GetNextLine(&line)) lines->push_back(line);
  return true;
}

bool NetPrinterLink::SendJob(const PrnInfoData& printer, const std::u16string& commands) {
  CNetConnect net;
  return net.SendJob(printer.Host(), commands);
}

// Works on a copy, so the text handed to the confirm callback is masked while the job itself keeps
// its values. One asterisk replaces one character, PASSPHRASE="abc" becoming PASSPHRASE="***", so
// the length stays the same and the search can go on from its old position.
std::u16string MaskSecrets(const std::u16string& job) {
  std::u16string out = job;
  for (const std::u16string key : {u"PASSPHRASE=\"", u"WEPKEY=\""}) {
    for (size_t at = out.find(key); at != std::u16string::npos; at = out.find(key, at + 1)) {
      const size_t begin = at + key.size();
      const size_t end = out.find(u'"', begin);
      if (end == std::u16string::npos) break;
      out.replace(begin, end - begin, end - begin, u'*');
    }
  }
  return out;
}

bool WritePjlJobToFile(const std::u16string& path, const std::u16string& job) {
  if (path.empty()) return false;
  PjlJob framed;
  framed.SetCommands(job);
  const std::u16string text = framed.Frame();
  // An existing file is replaced, and nobody else can open it while it is written.
  HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // UTF-16 with the low byte first and no byte order mark: "A" becomes the bytes 41 00.
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  // A short write is completed, not taken for the whole file.
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD wrote = 0;
    // A write that succeeds with no bytes counts as a failure; otherwise the loop would never end.
    ok = ::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr) && wrote > 0;
    done += wrote;
  }
  // CloseHandle stands first in the condition so that the handle is closed after a failed write
  // too; a failed close also fails the call.
  ok = ::CloseHandle(file) && ok;
  return ok;
}

namespace {

bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
  // casts.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Changes A to Z alone, whatever the locale, which is enough for the hexadecimal digits of a MAC
// address.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

}  // namespace

// Answers 0 for a printer to list, 1 for an unknown model and 2 for a known model without
// wireless. Null settings give an empty id list and so 1. The wireless question costs a connection
// of its own and is asked after the model is known.
int32_t PrinterInfoService::CheckNetPrinter(const NetSearchResult& result) const {
  bool known = false;
  for (const auto& id : settings ? settings->sysObjectIds : std::vector<std::u16string>()) {
    std::string ansi;
    if (WideToAnsi(id, &ansi) && SameTextNoCase(ansi, result.sysObjectId)) known = true;
  }
  if (!known) return 1;
  if ((Features() & kFeatureWireless) && checkWlan && *checkWlan == 1) {
    CNetConnect net;
    std::u16string host(result.address.begin(), result.address.end());
    if (!HasWlanTcp(net, host)) return 2;
  }
  return 0;
}

// Asks one address for its sysObjectID over SNMP and judges the first reply as a search result
// would be. It adds 3 to the answers of CheckNetPrinter: the text is too long or does not fit the
// code page, or nothing replied.
int32_t PrinterInfoService::CheckPrinterAddress(const std::u16string& address) const {
  std::string ansi;
  if (address.size() >= 256 || !WideToAnsi(address, &ansi)) return 3;
  SnmpSearchClient client;
  client.SetPort(snmpPort);
  if (settings) client.SetCommunity(settings->snmpCommunity);
  client.SetRequest(ansi, "1.3.6.1.2.1.1.2.0", 6);
  if (!client.Run() || client.Replies().empty()) return 3;
  NetSearchResult result;
  result.address = ansi;
  result.sysObjectId.assign(client.Replies()[0].value.begin(), client.Replies()[0].value.end());
  return CheckNetPrinter(result);
}

namespace {

// "route add 169.254.0.0 MASK 255.255.0.0 <local>" as a hidden process of
// the system folder's route program, waited for; its result does not
// matter. The program is named by its full path, never searched for.
void AddLinkLocalRoute() {
  std::string local;
  if (!LocalIpv4Address(&local)) return;
  char16_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  // GetSystemDirectoryW returns the size it needs when the buffer is too small, so a large n means
  // there is no usable path. The 12 leaves room for "\route.exe", ten characters, and its
  // terminator.
  if (n == 0 || n >= MAX_PATH - 12) return;
  const std::u16string program = std::u16string(folder) + u"\\route.exe";
  std::u16string line = u"route add 169.254.0.0 MASK 255.255.0.0 " + std::u16string(local.begin(), local.end());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so `line` has to be a modifiable string.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                      &start, &process))
    return;
  // Limited to 30 seconds, so a hanging process delays the search but cannot stop it. Closing the
  // handles afterwards does not end the process.
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

// Searches by IPv4 first and then, if searchTarget6 is set, by IPv6, and joins the two by MAC
// address. It returns a new list and leaves `printers` alone; SearchNetworkPrinters does the
// replacing.
std::vector<PrnInfoData> PrinterInfoService::FindNetworkPrinters() const {
  std::vector<PrnInfoData> out;
  const std::string community = settings ? settings->snmpCommunity : "public";
  // exchange returns the old value, so the route is tried by the first search alone, and not again
  // even if that attempt failed.
  if (!m_routeAdded.exchange(true)) AddLinkLocalRoute();
  for (const auto& result : SearchNetwork(searchTarget, community, snmpPort)) {
    if (result.macAddress.empty() || CheckNetPrinter(result) != 0) continue;
    PrnInfoData record;
    record.connectKind = 2;
    record.ipv4Address.assign(result.address.begin(), result.address.end());
    record.macAddress = result.macAddress;
    if (Features() & kFeatureIp) {
      CNetConnect net;
      // With the IP feature a printer whose network type cannot be read is left out, since
      // MakeIpCommand needs the type later.
      if (!GetNetTypeTcp(net, record.ipv4Address, &record.netType)) continue;
    }
    if (out.size() < SnmpSearchClient::kMaxReplies) out.push_back(std::move(record));
  }
  if (searchTarget6.empty()) return out;
  for (const auto& result : SearchNetwork(searchTarget6, community, snmpPort)) {
    if (result.macAddress.empty() || CheckNetPrinter(result) != 0) continue;
    const std::u16string address(result.address.begin(), result.address.end());
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const PrnInfoData& p) { return Lower(p.macAddress) == Lower(result.macAddress); });
    // A printer already found gets the IPv6 address added to its record, so it is listed once.
    // ipv6Addressed is set below for a printer that answered over IPv6 alone.
    if (same != out.end()) {
      same->ipv6Address = address;
      continue;
    }
    PrnInfoData record;
    record.connectKind = 2;
    record.ipv6Addressed = 1;
    record.ipv6Address = address;
    record.macAddress = result.macAddress;
    if (Features() & kFeatureIp) {
      CNetConnect net;
      if (!GetNetTypeTcp(net, address, &record.netType)) continue;
    }
    // One more than a full IPv4 pass at most, as the result table holds.
    if (out.size() <= SnmpSearchClient::kMaxReplies) out.push_back(std::move(record));
  }
  return out;
}

std::shared_ptr<PrinterLink> MakeUsbPrinterLink() { return std::make_shared<UsbPrinterLink>(); }

// Gives the same answers as CheckNetPrinter: 0, 1 or 2. A missing link, a failed query and an
// empty reply all count as an unknown model.
int32_t PrinterInfoService::CheckUsbPrinter(const PrnInfoData& device) const {
  std::vector<std::u16string> lines;
  if (!usbLink || !usbLink->Query(device, u"@PJL INFO ID\r\n", &lines) || lines.empty()) return 1;
  // The model as the printer sends it, its double quotes included.
  bool known = false;
  // The comparison covers the whole line without regard to case, so an entry of usbIds has to
  // carry the quotes as well.
  for (const auto& id : settings ? settings->usbIds : std::vector<std::u16string>())
    if (id.size() == lines[0].size() &&
        std::equal(id.begin(), id.end(), lines[0].begin(),
                   [](char16_t a, char16_t b) { return std::towupper(a) == std::towupper(b); }))
      known = true;
  if (!known) return 1;
  if ((Features() & kFeatureWireless) && checkWlan && *checkWlan == 1) {
    std::vector<std::u16string> options;
    bool wlan = false;
    // A failed query leaves wlan false, so a printer that does not answer is treated as one
    // without wireless.
    if (usbLink->Query(device, u"@PJL INFO IWAOPTIONS\r\n", &options))
      for (const auto& line : options) wlan = wlan || line.find(u"WLAN") != std::u16string::npos;
    if (!wlan) return 2;
  }
  return 0;
}

bool PrinterInfoService::ReadWlMacAddress(const PrnInfoData& device, std::u16string* mac) const {
  std::vector<std::u16string> lines;
  if (!mac || !usbLink || !usbLink->Query(device, u"@PJL INFO WLMACADDRESS\r\n", &lines) || lines.empty())
    return false;
  const std::u16string& line = lines[0];
  // Twelve hexadecimal digits without separators: 001A2B3C4D5E passes, 00:1A:2B:3C:4D:5E does not.
  // On failure *mac keeps its old value.
  if (line.size() != 12 || line.find_first_not_of(u"0123456789abcdefABCDEF") != std::u16string::npos) return false;
  *mac = line;
  return true;
}

int PrinterInfoService::SearchUsbPrinters(CBidiQueues* bidi, int* noWireless) {
  // Finding leaves the printer list alone and taking replaces it, so the slow device queries can
  // run apart from the change to the list.
  return TakeUsbPrinters(FindUsbPrinters(noWireless), bidi);
}

std::vector<PrnInfoData> PrinterInfoService::FindUsbPrinters(int* noWireless) const {
  std::vector<PrnInfoData> found;
  if (noWireless) *noWireless = 0;
  for (const qvconnect::UsbPrinterInterface& device : qvconnect::EnumUsbPrinters()) {
    PrnInfoData record;
    record.connectKind = 1;
    record.usbPath = device.devicePath;
    record.usbPort = device.portNumber;
    const int32_t check = CheckUsbPrinter(record);
    // Counts known models refused for lack of wireless; unknown devices are not counted.
    if (check == 2 && noWireless) ++*noWireless;
    if (check != 0) continue;
    if (Features() & kFeatureIp) {
      std::vector<std::u16string> lines;
      // usbLink needs no test here: without it CheckUsbPrinter has answered 1 and the device was
      // skipped.
      if (!usbLink->Query(record, u"@PJL INFO IWAOPTIONS\r\n", &lines) || lines.empty()) continue;
      record.netType = 1;
      for (const auto& line : lines)
        if (line.find(u"MPC") != std::u16string::npos) record.netType = 0;
    }
    // The result is not checked: a printer whose MAC address cannot be read stays in the list with
    // that field empty.
    if (settings && settings->connectTest != 0 && (Features() & kFeatureWireless))
      ReadWlMacAddress(record, &record.macAddress);
    found.push_back(std::move(record));
  }
  return found;
}

int PrinterInfoService::TakeUsbPrinters(std::vector<PrnInfoData> found, CBidiQueues* bidi) {
  ClearPrinters();
  for (auto& record : found) {
    // Only a printer that answered as one of the models: another maker's
    // printer keeps its status support.
    if (bidi && record.usbPort > 0 && record.usbPort < 1000) {
      char16_t port[8] = u"USB";
      for (int i = 0, n = static_cast<int>(record.usbPort), d = 100; i < 3; ++i, d /= 10) port[3 + i] = u'0' + (n / d) % 10;
      bidi->SuspendForPort(port);
    }
    printers.push_back(std::move(record));
  }
  return static_cast<int>(printers.size());
}

// Reads the physical address of the interface with index 1. No reply gives an empty text.
std::u16string PrinterInfoService::ReadMacAddress(const std::string& address) const {
  SnmpSearchClient client;
  client.SetPort(snmpPort);
  if (settings) client.SetCommunity(settings->snmpCommunity);
  client.SetRequest(address, "1.3.6.1.2.1.2.2.1.6.1", 4);
  if (!client.Run() || client.Replies().empty()) return {};
  return MacText(client.Replies()[0].value);
}

int PrinterInfoService::SearchNetworkPrinters() {
  ClearPrinters();
  for (auto& record : FindNetworkPrinters()) printers.push_back(std::move(record));
  if (!printers.empty()) SortPrintersByMac();
  return static_cast<int>(printers.size());
}

// Records with equal MAC addresses keep the order they were found in. Sorting moves records, so an
// index taken before it may name another printer afterwards.
void PrinterInfoService::SortPrintersByMac() {
  std::stable_sort(printers.begin(), printers.end(), [](const PrnInfoData& a, const PrnInfoData& b) {
    return Lower(a.macAddress) < Lower(b.macAddress);
  });
}

bool PrinterInfoService::GetPrinter(int index, PrnInfoData* out) const {
  if (index < 0 || index >= static_cast<int>(printers.size())) return false;
  *out = printers[static_cast<size_t>(index)];
  return true;
}

void PrinterInfoService::ErasePrinter(int index) {
  if (index < 0 || index >= static_cast<int>(printers.size())) return;
  printers.erase(printers.begin() + index);
}

void PrinterInfoService::RemovePrintersByMac(const std::u16string& mac) {
  const std::u16string wanted = Lower(mac);
  // An empty `mac` removes the records that have no MAC address.
  std::erase_if(printers, [&](const PrnInfoData& p) { return Lower(p.macAddress) == wanted; });
}

bool PrinterInfoService::SetPrinter(int index, const PrnInfoData& record) {
  if (index < 0 || index >= static_cast<int>(printers.size())) return false;
  printers[static_cast<size_t>(index)] = record;
  return true;
}

int PrinterInfoService::AddNetworkPrinter(const std::u16string& address, const std::u16string& mac, int32_t netType) {
  PrnInfoData record;
  record.connectKind = 2;
  record.macAddress = mac;
  record.netType = netType;
  // A colon marks the text as IPv6; anything else is stored as the IPv4 address without a check.
  // The index returned holds until records are erased or sorted.
  if (address.find(u':') != std::u16string::npos) {
    record.ipv6Addressed = 1;
    record.ipv6Address = address;
  } else {
    record.ipv4Address = address;
  }
  printers.push_back(record);
  return static_cast<int>(printers.size()) - 1;
}

// Sets the flag on one record and clears it on the others, so an index outside the list, such as
// -1, selects none. With store 1 the working settings then go into that record.
void PrinterInfoService::SelectPrinter(int index, int store) {
  selected = index;
  for (size_t i = 0; i < printers.size(); ++i) printers[i].selected = static_cast<int>(i) == index ? 1 : 0;
  if (store == 1) StoreWorkingSettings(index);
}

void PrinterInfoService::LoadWorkingSettings(int index) {
  PrnInfoData entry;
  // An index outside the list loads the defaults instead of leaving the previous printer's values.
  if (!GetPrinter(index, &entry)) entry = PrnInfoData();
  working.wireless = entry.wireless;
  working.ip = entry.ip;
  working.panelLanguage = entry.panelLanguage;
  // The addresses are emptied after the copy, so they do not come along with the other IP
  // settings.
  working.ip.address = 0;
  working.ip.ipv6Address.clear();
}

void PrinterInfoService::StoreWorkingSettings(int index) {
  PrnInfoData entry;
  if (!GetPrinter(index, &entry)) return;
  entry.wireless = working.wireless;
  entry.ip = working.ip;
  entry.fax = working.fax;
  entry.panelLanguage = working.panelLanguage;
  SetPrinter(index, entry);
}

// The pointer leads into `printers` and is void once that list grows, shrinks or is sorted; null
// means nothing is selected.
const PrnInfoData* PrinterInfoService::Selected() const {
  for (const auto& p : printers)
    if (p.selected) return &p;
  return nullptr;
}

// The service keeps the link; the caller gets a plain pointer. It is null for another connectKind
// or a link that was not set.
PrinterLink* PrinterInfoService::LinkOf(const PrnInfoData& printer) const {
  if (printer.connectKind == 1) return usbLink.get();
  if (printer.connectKind == 2) return netLink.get();
  return nullptr;
}

// Sets *state to 0 for enabled, 5 for disabled, 4 when the printer has no link or its query fails,
// and 3 when no printer is selected or no line gives an answer. Only 0 goes with true.
bool PrinterInfoService::CheckSetupEnabled(int32_t* state) {
  for (const auto& printer : printers) {
    if (!printer.selected) continue;
    std::vector<std::u16string> lines;
    PrinterLink* link = LinkOf(printer);
    if (!link || !link->Query(printer, u"@PJL INFO IWASETUP\r\n", &lines)) {
      *state = 4;
      return false;
    }
    for (const auto& line : lines) {
      if (line.rfind(u"SETUP=ENABLE", 0) == 0) {
        *state = 0;
        return true;
      }
      if (line.rfind(u"SETUP=DISABLE", 0) == 0) {
        *state = 5;
        return false;
      }
    }
  }
  *state = 3;
  return false;
}

// Appends to the job, so it can follow other commands. A language without a row in the table
// leaves the job as it was.
bool PrinterInfoService::MakePanelLanguageCommand(std::u16string* job, LANGID language) {
  if (!job) return false;
  const PanelLanguageRow* row = FindPanelLanguage(language);
  if (!row) return false;
  *job += u"@PJL DEFAULT LANG=";
  for (const char* c = row->word; *c; ++c) *job += static_cast<char16_t>(*c);
  *job += u"\r\n";
  return true;
}

bool PrinterInfoService::IsPanelLanguageSupported(LANGID language) const {
  if (!settings) return false;
  for (LANGID l : settings->panelLanguages)
    if (l == language) return true;
  return false;
}

// Changes `working` alone; StoreWorkingSettings has to follow before SendPanelLanguage sees the
// new language in the record.
bool PrinterInfoService::SetPanelLanguage(LANGID language) {
  if (!IsPanelLanguageSupported(language)) return false;
  working.panelLanguage = language;
  return true;
}

// Appends a block of commands for each feature that is on, then one reboot behind them all. A part
// that cannot be built stops the job and leaves the earlier parts in *job, so the text must not be
// used after false. With none of the features on, the job is the reboot alone.
bool PrinterInfoService::MakeSettingJob(std::u16string* job, const PrnInfoData& record) const {
  if (!job) return false;
  job->clear();
  const unsigned f = Features();
  if ((f & kFeatureWireless) && !MakeWirelessCommand(job, record.wireless, record.ip)) return false;
  if ((f & kFeatureIp) && !MakeIpCommand(job, record.ip, record.netType)) return false;
  if ((f & kFeatureFax) && !MakeFaxCommand(job, record.fax, settings ? settings->faxDefaults.drpdPattern : 4))
    return false;
  if ((f & kFeaturePanel) && !MakePanelLanguageCommand(job, record.panelLanguage)) return false;
  *job += u"@PJL REBOOT\r\n";
  return true;
}

// In file mode the user confirms the masked text and picks a path, and the file gets the unmasked
// job; no printer is contacted. Declining either step returns true with m_failure unchanged, so
// true does not prove that a file was written. Otherwise the job goes to the selected printer's
// link.
bool PrinterInfoService::Deliver(const std::u16string& job) {
  const PrnInfoData* printer = Selected();
  if (fileMode && *fileMode == 1) {
    if (!fileChoice.confirm || !fileChoice.confirm(MaskSecrets(job))) return true;
    std::u16string path;
    if (!fileChoice.choosePath || !fileChoice.choosePath(&path)) return true;
    if (!WritePjlJobToFile(path, job)) {
      m_failure = SendFailure::kFile;
      return false;
    }
    return true;
  }
  PrinterLink* link = printer ? LinkOf(*printer) : nullptr;
  if (!link || !link->SendJob(*printer, job)) {
    m_failure = SendFailure::kSend;
    return false;
  }
  return true;
}

bool PrinterInfoService::SendSettings() {
  // Cleared first, so a failure left by an earlier send is not taken for this one's.
  m_failure = SendFailure::kNone;
  const PrnInfoData* printer = Selected();
  // Nothing sent is no success: the pages would report a setting that
  // never reached a printer.
  if (!printer) {
    m_failure = SendFailure::kNoPrinter;
    return false;
  }
  std::u16string job;
  if (!MakeSettingJob(&job, *printer)) {
    m_failure = SendFailure::kBuild;
    return false;
  }
  return Deliver(job);
}

// Sends the language command alone, without the reboot that MakeSettingJob adds. The language
// comes from the selected record, not from `working`.
bool PrinterInfoService::SendPanelLanguage() {
  m_failure = SendFailure::kNone;
  const PrnInfoData* printer = Selected();
  if (!printer) {
    m_failure = SendFailure::kNoPrinter;
    return false;
  }
  std::u16string job;
  if (!MakePanelLanguageCommand(&job, printer->panelLanguage)) {
    m_failure = SendFailure::kBuild;
    return false;
  }
  return Deliver(job);
}

}  // namespace qvactool
