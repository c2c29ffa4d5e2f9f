// The found list: its settings, its sources and the refresh that puts them
// together; and the auto-IP printers' re-addressing.
#include <cstdio>

#include "OsInfo.h"
#include "PnpDevices.h"
#include "PrinterListModel.h"
#include "Settings.h"
#include "SnmpClient.h"
#include "qvplat/text.h"

namespace qvdisc {
namespace {

// The part of an INF value before its first comma; none without a comma.
std::string BeforeComma(const std::string& value) {
  const size_t comma = value.find(',');
  return comma == std::string::npos ? std::string() : value.substr(0, comma);
}

std::string ProfileText(const std::string& section, const char* key, const std::string& ini) {
  char buffer[260] = {};
  GetPrivateProfileStringA(section.c_str(), key, "", buffer, sizeof buffer, ini.c_str());
  return buffer;
}

}  // namespace

std::string CutOnCharacter(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // Whole characters of the ANSI code page only: a double-byte character
  // is never split.
  const std::u16string wide = qvplat::FromAnsi(text);
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    size_t units = (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size()) ? 2 : 1;
    const std::string next = qvplat::ToAnsi(std::u16string_view(wide).substr(i, units));
    if (out.size() + next.size() > maxBytes) break;
    out += next;
    i += units - 1;
  }
  return out;
}

bool EqualNoCaseAnsi(const std::string& a, const std::string& b) {
  return qvplat::EqualNoCase(qvplat::FromAnsi(a), qvplat::FromAnsi(b));
}

std::string LowerAnsi(const std::string& text) { return qvplat::ToAnsi(qvplat::ToLower(qvplat::FromAnsi(text))); }

std::string FormatText(const char* format, const std::string& text) {
  if (!IsOneConversionFormat(format, 's')) return {};
  char buffer[520] = {};
  std::snprintf(buffer, sizeof buffer, format, text.c_str());
  return buffer;
}

std::string FormatNumber(const char* format, int value) {
  if (!IsOneConversionFormat(format, 'd')) return {};
  char buffer[520] = {};
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

CPrinterListModel::CPrinterListModel() : osCode_(GetOsCode()) { ClearFoundList(); }

CPrinterListModel::~CPrinterListModel() {
  search_.RemoveRoute();
  WipePasswords();
}

void CPrinterListModel::LoadModelSettings(const std::string& iniPath) {
  const size_t slash = iniPath.find_last_of('\\');
  wsdDirectory_ = (slash == std::string::npos ? std::string() : iniPath.substr(0, slash + 1)) + "bin\\";
  mainDriver_.clear();
  psColorDriver_.clear();
  psMonoDriver_.clear();
  faxDriver_.clear();
  const std::string key = ProfileText("Setting", "Printer", iniPath);
  modelName_ = ProfileText("Setting", key.c_str(), iniPath);
  const std::string pdl = ProfileText(modelName_, "PDL", iniPath);
  if (pdl.find("PCL") != std::string::npos) mainDriver_ = ProfileText(modelName_, "PCL", iniPath);
  if (pdl.find("PS_COLOR") != std::string::npos) psColorDriver_ = ProfileText(modelName_, "PS_COLOR", iniPath);
  if (pdl.find("PS_MONO") != std::string::npos) psMonoDriver_ = ProfileText(modelName_, "PS_MONO", iniPath);
  if (pdl.find("FAX") != std::string::npos) faxDriver_ = ProfileText(modelName_, "FAX", iniPath);
  faxInf_.clear();
  const char* faxKey = osCode_ == 12                            ? "FAXx862INF"
                       : osCode_ >= 13 && osCode_ <= 19 && IsWow64() ? "FAXx643INF"
                       : osCode_ >= 13 && osCode_ <= 19              ? "FAXx863INF"
                                                                     : nullptr;
  if (faxKey) faxInf_ = BeforeComma(ProfileText(modelName_, faxKey, iniPath));
  psInf_ = BeforeComma(ProfileText(modelName_, "PS_COLORx862INF", iniPath));
  if (osCode_ == 13 || osCode_ == 14) {
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    if (GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)) && ex.wServicePackMajor <= 2) {
      psColorDriver_.clear();
      psMonoDriver_.clear();
    }
  }
  settings_.SetFile(iniPath);
  settings_.Read();
  search_.SetExpectedObjectId(settings_.model().oidPrinter);
  netFormat_ = settings_.model().nameNet;
  addFormat_ = settings_.model().nameAdd;
  shareFormat_ = settings_.model().nameShare;
}

int CPrinterListModel::Refresh(uint32_t flags) {
  std::vector<DiscoveredPrinterInfo> found;
  if (!(flags & kRefreshClear)) found = FoundList();
  if (flags & kRefreshNetwork) SearchNetwork((flags & kRefreshCheckPorts) != 0, &found);
  if (flags & kRefreshWsd) {
    {
      std::lock_guard guard(lock_);
      found_ = found;
    }
    SearchWsdWithRetry();
    found = FoundList();
  }
  if (flags & kRefreshAdded) {
    std::lock_guard guard(lock_);
    found.insert(found.end(), added_.begin(), added_.end());
  }
  if (flags & kRefreshPnp) {
    RunPnpDetection();
    AddInstalledPrinterEntries(&found);
  }
  std::lock_guard guard(lock_);
  if (flags != 0) found_.swap(found);
  return static_cast<int>(found_.size());
}

void CPrinterListModel::SearchNetwork(bool checkPorts, std::vector<DiscoveredPrinterInfo>* found) {
  search_.Search(osCode_ == 18 || osCode_ == 19 ? 3 : 1);
  portCounter_ = 0;
  withoutPortName_ = 0;
  std::vector<std::string> seen;
  for (const SnmpSearchResult& answer : search_.results()) {
    DiscoveredPrinterInfo record{};
    switch (MakeNetworkEntry(&record, answer, checkPorts)) {
      case PortAssignment::kInstalled:
        continue;
      case PortAssignment::kNoName:
        ++withoutPortName_;
        continue;
      case PortAssignment::kAssigned:
        break;
    }
    const std::string mac = Field(record.macText);
    // A printer whose MAC could not be read is no copy of another.
    if (!mac.empty()) {
      if (std::find(seen.begin(), seen.end(), mac) != seen.end())
        record.selected = 0;
      else
        seen.push_back(mac);
    }
    found->push_back(record);
  }
}

CPrinterListModel::PortAssignment CPrinterListModel::MakeNetworkEntry(DiscoveredPrinterInfo* record,
                                                                      const SnmpSearchResult& answer,
                                                                      bool checkPorts) {
  SetField(record->ipAddress, answer.address);
  ApplyAutoIpTest(record, answer.kind == 1 ? answer.address : std::string());
  record->source = qvinst::kSourceTcpIp;
  record->selected = 1;
  if (const PortAssignment a = AssignNetworkPort(record, checkPorts); a != PortAssignment::kAssigned) return a;
  const std::string tail = answer.mac.size() > 6 ? answer.mac.substr(6) : std::string();
  const std::string name = FormatText(netFormat_.c_str(), tail);
  SetField(record->displayName, FormatText(answer.kind == 2 ? "%s-IPv6" : "%s-IPv4", name));
  SetField(record->modelName, modelName_);
  record->optionBits = answer.configBits;
  SetField(record->macText, answer.mac);
  return PortAssignment::kAssigned;
}

CPrinterListModel::PortAssignment CPrinterListModel::AssignNetworkPort(DiscoveredPrinterInfo* record, bool checkPorts) {
  char name[24];  // "NtwkPort" and any int, though the loop stops at 99
  if (!checkPorts) {
    std::snprintf(name, sizeof name, "NtwkPort%.2d", portCounter_++);
    SetField(record->portName, name);
    return PortAssignment::kAssigned;
  }
  MatchPortByAddress(record);
  if (record->hasPort) {
    const uint32_t bits = GetPortDrivers(Field(record->portName));
    const bool main = bits & kDriverBitMain;
    const bool ps = (bits & kDriverBitPostScript) || !HasPostScriptDriver();
    const bool fax = (bits & kDriverBitFax) || !HasFaxDriver() || !HasFaxInf();
    return main && ps && fax ? PortAssignment::kInstalled : PortAssignment::kAssigned;
  }
  // The first free name up to NtwkPort99; a port that exists is never
  // taken for a new printer, so with all hundred in use the printer is
  // left out.
  while (portCounter_ <= 99) {
    std::snprintf(name, sizeof name, "NtwkPort%.2d", portCounter_++);
    SetField(record->portName, name);
    if (!IsExistingPortName(*record)) return PortAssignment::kAssigned;
  }
  return PortAssignment::kNoName;
}

bool CPrinterListModel::AddPrinterByPort(const DiscoveredPrinterInfo& given, bool checkNames) {
  const std::vector<InstalledPrinter> installed = LoadInstalledPrinters();
  DiscoveredPrinterInfo record = given;
  std::string name;
  // Each counter value gives another name, so one that no installed printer
  // has is found within one try more than there are printers; a format that
  // keeps clashing (its number past what the record holds, say) gives up
  // rather than counting on. Names are compared as the record keeps them.
  bool clash = true;
  for (size_t tries = 0; clash && tries <= installed.size() + 1; ++tries) {
    name = CutOnCharacter(FormatNumber(addFormat_.c_str(), addedCounter_), sizeof record.displayName - 1);
    ++addedCounter_;
    clash = false;
    if (checkNames)
      for (const InstalledPrinter& p : installed) clash = clash || EqualNoCaseAnsi(p.name, name);
  }
  if (clash) return false;
  SetField(record.displayName, name);
  SetField(record.modelName, modelName_);
  char mac[16];
  std::snprintf(mac, sizeof mac, "-%.5d", addedCounter_ - 1);
  SetField(record.macText, mac);
  std::lock_guard guard(lock_);
  found_.push_back(record);
  added_.push_back(record);
  return true;
}

void CPrinterListModel::ClearFoundList() {
  std::lock_guard guard(lock_);
  found_.clear();
}

void CPrinterListModel::ClearAddedPrinters() {
  std::lock_guard guard(lock_);
  added_.clear();
  addedCounter_ = 0;
}

bool CPrinterListModel::GetFoundEntry(int index, DiscoveredPrinterInfo* out) const {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= found_.size()) return false;
  *out = found_[static_cast<size_t>(index)];
  return true;
}

bool CPrinterListModel::SetFoundEntry(int index, const DiscoveredPrinterInfo& record) {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= found_.size()) return false;
  found_[static_cast<size_t>(index)] = record;
  return true;
}

int CPrinterListModel::GetFoundCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(found_.size());
}

std::vector<DiscoveredPrinterInfo> CPrinterListModel::FoundList() const {
  std::lock_guard guard(lock_);
  return found_;
}

int CPrinterListModel::QueryFoundEntry(int index, int question) const {
  DiscoveredPrinterInfo r{};
  if (!GetFoundEntry(index, &r)) return 0;
  if (question == 0) return r.autoIpAddress != 0 ? 1 : 0;
  if (question == 1) return r.source == qvinst::kSourceTcpIp && !r.addedByUser && !r.hasPort ? 1 : 0;
  return 1;
}

bool CPrinterListModel::GetSingleSelectedAddress(std::string* out) const {
  out->clear();
  int count = 0;
  std::string address;
  for (const DiscoveredPrinterInfo& r : FoundList()) {
    if (!r.selected || r.ipAddress[0] == '\0') continue;
    ++count;
    address = Field(r.ipAddress);
  }
  if (count != 1) return false;
  // The one selected printer that has an address.
  *out = address;
  return true;
}

void CPrinterListModel::RunPnpDetection() {
  CPrinterWatcher watcher;
  const ModelRecord& m = settings_.model();
  watcher.SetDeviceTexts(m.pnpKey, m.pnpName, m.printerVidPid, m.scannerVidPid);
  watcher.ScanNodes();
}

LogicalPrinterInfo CPrinterListModel::ReadyMadeRecord(const InstalledPrinter& printer, int index, uint32_t install,
                                                      uint32_t existing) const {
  LogicalPrinterInfo q{};
  SetField(q.queueName, printer.name);
  q.driverKind = qvinst::kDriverMain;
  q.install = install;
  q.isDefault = 0;
  q.colourMode = qvinst::kColourAndMono;
  q.foundIndex = index;
  q.existingQueue = existing;
  if (!(osCode_ >= 1 && osCode_ <= 3) && (printer.attributes & PRINTER_ATTRIBUTE_SHARED)) {
    q.share = 1;
    SetField(q.shareName, MakeShareSafeName(printer.name));
  }
  return q;
}

void CPrinterListModel::AddInstalledPrinterEntries(std::vector<DiscoveredPrinterInfo>* found) {
  {
    std::lock_guard guard(lock_);
    readyMade_.clear();
  }
  for (size_t i = found->size(); i-- > 0;)
    if ((*found)[i].readyMade) found->erase(found->begin() + static_cast<std::ptrdiff_t>(i));
  const std::vector<InstalledPrinter> installed = LoadInstalledPrinters();
  std::vector<WsdPortMapEntry> map = WsdPortMap();
  bool made = false;
  for (const InstalledPrinter& p : installed) {
    if (p.driver != mainDriver_) continue;
    if (wsdModeValue_ == 6 || wsdInUse_) {
      auto it = std::find_if(map.begin(), map.end(), [&](const WsdPortMapEntry& e) { return e.port == p.port; });
      if (it != map.end()) {
        pendingSelection_ = it->selected;
        pendingAddress_ = it->address;
      } else if (!map.empty()) {
        continue;
      }
    }
    if ((GetInstalledDrivers(p) & kDriverBitMain) && !wsdMode_) continue;
    const int index = AddInstalledPortEntry(p, found);
    if (index < 0 || pendingSelection_ == 0) continue;
    LogicalPrinterInfo q = ReadyMadeRecord(p, index, pendingSelection_, 1);
    std::lock_guard guard(lock_);
    readyMade_.push_back(q);
    pendingSelection_ = 1;
    made = true;
  }
  if (made) return;
  const std::vector<PrinterWorkEntry> work = WorkList();
  for (const InstalledPrinter& p : installed) {
    if (p.driver != "Quorvel Color PCL Printer Driver") continue;
    const bool inWork = std::any_of(work.begin(), work.end(), [&](const PrinterWorkEntry& w) {
      return w.driver == mainDriver_ && w.printer == p.name && w.port == p.port;
    });
    if (inWork) continue;
    const int index = AddInstalledPortEntry(p, found);
    if (index < 0) continue;
    LogicalPrinterInfo q = ReadyMadeRecord(p, index, 1, 0);
    std::lock_guard guard(lock_);
    readyMade_.push_back(q);
    return;
  }
}

int CPrinterListModel::AddInstalledPortEntry(const InstalledPrinter& printer,
                                             std::vector<DiscoveredPrinterInfo>* found) {
  const int kind = GetPortKind(printer.port);
  const bool accepted = wsdMode_ ? kind == kPortWsd : (kind == kPortUsb || kind == kPortLpt);
  if (!accepted) return -1;
  DiscoveredPrinterInfo r{};
  SetField(r.displayName, printer.name);
  SetField(r.portName, printer.port);
  SetField(r.modelName, modelName_);
  SetField(r.ipAddress, pendingAddress_);
  pendingAddress_.clear();
  r.source = qvinst::kSourceExistingPort;
  r.hasPort = 1;
  r.selected = pendingSelection_;
  r.readyMade = 1;
  found->push_back(r);
  return static_cast<int>(found->size()) - 1;
}

bool CPrinterListModel::AddVendorPrinter(const std::string& printerName) {
  const std::vector<InstalledPrinter> installed = LoadInstalledPrinters();
  auto it = std::find_if(installed.begin(), installed.end(),
                         [&](const InstalledPrinter& p) { return p.name == printerName; });
  if (it == installed.end()) return false;
  std::vector<DiscoveredPrinterInfo> found = FoundList();
  const int index = AddInstalledPortEntry(*it, &found);
  std::lock_guard guard(lock_);
  found_.swap(found);
  readyMade_.push_back(ReadyMadeRecord(*it, index, 1, 1));
  return true;
}

// ---- auto-IP printers -------------------------------------------------------------------

void CPrinterListModel::SetNetAddrBinding(NetAddrBinding binding) {
  netAddr_ = std::move(binding);
  netAddrBound_ = true;
}

const NetAddrBinding& CPrinterListModel::NetAddr() {
  if (!netAddrBound_) {
    netAddr_ = LoadNetAddrLib();
    netAddrBound_ = true;
  }
  return netAddr_;
}

void CPrinterListModel::ApplyAutoIpTest(DiscoveredPrinterInfo* record, const std::string& address) {
  record->autoIpAddress = 0;
  uint32_t value = 0;
  // Only an IPv4 answer can be a link-local IPv4 printer.
  if (address.empty() || !ParseIPv4(address, &value)) return;
  const NetAddrBinding& lib = NetAddr();
  if (!lib.getIpInfo) return;
  const auto* b = reinterpret_cast<const uint8_t*>(&value);
  if (lib.getIpInfo(address, ReadCommunity()) == 32 && b[0] == 169 && b[1] == 254) {
    SetField(record->ipAddress, "0.0.0.0");
    record->autoIpAddress = value;
  }
}

bool CPrinterListModel::ReaddressAutoIpPrinters(const NetworkSettingsAsker& ask) {
  bool result = true;
  std::string ip, mask, gateway;
  bool known = GetLocalNetwork(&ip, &mask, &gateway);
  const NetAddrBinding& lib = NetAddr();
  const int count = GetFoundCount();
  for (int i = 0; i < count; ++i) {
    DiscoveredPrinterInfo r{};
    if (!GetFoundEntry(i, &r) || !r.selected || r.autoIpAddress == 0) continue;
    if (!known) {
      if (!ask || !ask(&mask, &gateway)) return false;
      known = true;
    }
    const std::string current = DottedIPv4(r.autoIpAddress);
    // The address goes only to the printer that was ticked: the one at the
    // link-local address must still have the ticked printer's MAC (one
    // that gives none cannot be told from another).
    CSnmpClient check;
    check.SetRequest(current, "1.3.6.1.2.1.2.2.1.6.1", kTagOctets);
    const std::string mac = check.Run() ? MacText(check.replies().front().value) : std::string();
    if (mac.empty() || mac != Field(r.macText) || !lib.setIp) {
      result = false;
      continue;
    }
    char block[60] = {};
    std::snprintf(block, 20, "%s", Field(r.ipAddress).c_str());
    std::snprintf(block + 20, 20, "%s", mask.c_str());
    std::snprintf(block + 40, 20, "%s", gateway.c_str());
    if (lib.setIp(current, WriteCommunity(), block) == 0) {
      r.autoIpAddress = 0;
      SetFoundEntry(i, r);
    } else {
      result = false;
    }
  }
  return result;
}

NetAddrBinding LoadNetAddrLib() {
  // Beside the discovery library itself: the set-up's own copy, never one
  // found on the path.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LoadNetAddrLib), &self);
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  std::u16string dir(path, n < MAX_PATH ? n : 0);
  const size_t slash = dir.find_last_of(u"\\/");
  dir = slash == std::u16string::npos ? std::u16string() : dir.substr(0, slash + 1);
  return BindNetAddrLib(LoadLibraryW((dir + u"netaddrlib.dll").c_str()));
}

NetAddrBinding BindNetAddrLib(HMODULE lib) {
  NetAddrBinding b;
  if (!lib) return b;
  using GetFn = int(WINAPI*)(const char*, const char*);
  using SetFn = int(WINAPI*)(const char*, const char*, const char*, int);
  auto get = reinterpret_cast<GetFn>(GetProcAddress(lib, "NetAddr_GetIPInfo"));
  auto set = reinterpret_cast<SetFn>(GetProcAddress(lib, "NetAddr_SetIP"));
  if (get) b.getIpInfo = [get](const std::string& a, const std::string& c) { return get(a.c_str(), c.c_str()); };
  if (set)
    b.setIp = [set](const std::string& a, const std::string& c, const char* block) {
      return set(a.c_str(), c.c_str(), block, 0);
    };
  return b;
}

}  // namespace qvdisc
