/*
 * Keeps a name-sorted record per printer queue and works out its model, network address and
 * live-status kind. Rebuild drops the old state, reads the supported models from the registry and
 * the queues from the spooler, then has AddPrinter fill, classify and insert a record for each.
 * Addresses come from the port map, which fills itself on the first question and holds one
 * resolver per port name. A resolver settles the address from its texts or looks the host up on
 * its own thread, then posts the port name to the notify window. UpdatePort carries such a late
 * address into the records.
 */
#include "PrinterList.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "PrinterStatusClass.h"
#include "PrnListResources.h"
#include "StatusMonitorTree.h"
#include "qvplat/host_names.h"
#include "qvplat/text.h"
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

namespace qvprnlist {

namespace {

constexpr const char16_t* kTcpPortsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";
constexpr const char16_t* kDpuPortsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port\\Ports";

// A registry text of at most `maxBytes` bytes, terminated; empty when it
// cannot be read.
std::u16string ReadBoundedText(HKEY root, const std::u16string& key, const char16_t* name, DWORD maxBytes) {
  // The extra element lies beyond what the registry call may fill, so writing the last zero cannot
  // cut a text of full length: 260 bytes allow 130 characters in a buffer of 131.
  std::vector<WCHAR> buffer(maxBytes / sizeof(WCHAR) + 1, 0);
  DWORD size = maxBytes;
  // A value longer than maxBytes makes the call fail and so reads as empty, not as a shortened
  // text.
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS) return {};
  buffer.back() = 0;
  return buffer.data();
}

std::vector<std::u16string> SubkeyNames(HKEY root, const char16_t* path) {
  std::vector<std::u16string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[261] = {};
    // Reset for every key, because the call replaces the buffer's size with the length of the name
    // it returned.
    DWORD chars = 261;
    LONG rc = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_SUCCESS) names.emplace_back(name, chars);
  }
  RegCloseKey(key);
  return names;
}

// substr stops at the end of a shorter text, so "LP" tested for "LPT" is simply unequal.
bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The configuration channel's text of a standard TCP/IP port, at most 260 bytes.
std::u16string XcvText(const std::u16string& port, const char16_t* name) {
  // A name of this form opens the port monitor's configuration channel for the port instead of a
  // printer.
  std::u16string object = u",XcvPort " + port;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ENUMERATE};
  if (!OpenPrinterW(object.data(), &h, &defaults)) return {};
  WCHAR buffer[131] = {};
  DWORD needed = 0, status = 0;
  std::u16string out;
  // Two results count here: the return value covers the transport to the monitor, status the
  // monitor's own answer. The 260 bytes offered leave the last of the 131 characters zero, which
  // ends the text.
  if (XcvDataW(h, name, nullptr, 0, reinterpret_cast<PBYTE>(buffer), 260, &needed, &status) && status == ERROR_SUCCESS)
    out = buffer;
  ClosePrinter(h);
  return out;
}

// A missing value, or one of another type, reads as 0, so the flag tests made on the result find
// no bit set.
DWORD ReadModelDword(const std::u16string& driver, const char16_t* name) {
  DWORD value = 0, size = sizeof value;
  const std::u16string key = std::u16string(qvstatus::kPrintersKey) + u"\\" + driver;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

}  // namespace

// ---- Addresses ---------------------------------------------------------------------------------
bool IsDottedIPv4(std::u16string_view text) { return qvplat::IsIpv4Literal(text); }

int AddressFamilyOf(std::u16string_view text) {
  if (text.empty()) return -1;
  ADDRINFOW hints{};
  // With this flag the call only parses the text. A host name fails at once instead of waiting for
  // a name server, which lets CAddressResolver::Start run on the caller's thread.
  hints.ai_flags = AI_NUMERICHOST;
  ADDRINFOW* result = nullptr;
  const std::u16string host(text);
  if (GetAddrInfoW(host.c_str(), nullptr, &hints, &result) != 0 || !result) return -1;
  const int family = result->ai_family == AF_INET ? 4 : result->ai_family == AF_INET6 ? 6 : -1;
  FreeAddrInfoW(result);
  return family;
}

namespace {

// The numeric text of the first address a lookup of `host` gives.
bool LookUp(const std::u16string& host, std::u16string* address) {
  ADDRINFOW* result = nullptr;
  // An empty name is refused first, because Windows takes an empty node name for the local
  // computer and would return its addresses. On every failure *address keeps its old text.
  if (host.empty() || GetAddrInfoW(host.c_str(), nullptr, nullptr, &result) != 0 || !result) return false;
  WCHAR text[1025] = {};
  const bool ok = GetNameInfoW(result->ai_addr, static_cast<socklen_t>(result->ai_addrlen), text, 1025, nullptr, 0,
                               NI_NUMERICHOST) == 0;
  FreeAddrInfoW(result);
  if (!ok) return false;
  *address = std::u16string(text).substr(0, 260);
  return true;
}

}  // namespace

bool ResolveNow(const std::u16string& host, std::u16string* address) { return LookUp(host, address); }

int CAddressResolver::Start(const std::u16string& port, const std::u16string& host, std::u16string* address,
                            bool wsdPort) {
  port_ = port;
  host_ = host;
  SetAddress(u"");
  if (IsDottedIPv4(host)) {
    *address = host;
    SetAddress(host);
  } else if (IsDottedIPv4(port)) {
    *address = port;
    SetAddress(port);
  } else if (IsDottedIPv4(*address)) {
    SetAddress(*address);
  } else if (int f = AddressFamilyOf(host); f == 4 || f == 6) {
    SetAddress(host);
  } else if (int g = AddressFamilyOf(port); g == 4 || g == 6) {
    SetAddress(port);
  } else if (int h = AddressFamilyOf(*address); h == 4 || h == 6) {
    SetAddress(*address);
  } else if (wsdPort) {
    // A WSD port has its own name stored as address. The text is not empty, so ClassifyPrinter
    // treats the port as a network one.
    SetAddress(port);
  } else {
    ready_ = true;
    return 0;
  }
  return 1;
}

// A finished thread stays joinable until it is joined, so a second Resume is refused even after
// the lookup has ended. The thread reads port_ and host_ without the lock; Start must not be
// called again while it runs.
bool CAddressResolver::Resume() {
  if (!ready_ || thread_.joinable()) return false;
  thread_ = std::thread([this] { Lookup(); });
  return true;
}

// The flag must be set before the join, or the wait could last for all remaining tries. A name
// lookup already in progress is not interrupted and is waited for. cancel_ is not reset, so a
// cancelled resolver makes no further lookups.
void CAddressResolver::Cancel() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

// Returns a copy made under the lock, since the lookup thread may replace the text at any moment.
std::u16string CAddressResolver::Address() const {
  std::lock_guard guard(lock_);
  return resolved_;
}

void CAddressResolver::SetAddress(const std::u16string& address) {
  std::lock_guard guard(lock_);
  resolved_ = address;
}

void CAddressResolver::Lookup() {
  // At most 120 tries, half a second apart, each ending early when asked to.
  for (int attempt = 0; attempt < 120 && !cancel_; ++attempt) {
    std::u16string address;
    if (LookUp(host_, &address)) {
      // Stored before the message is posted, so that whoever handles the message already finds the
      // new address.
      SetAddress(address);
      if (notify_) {
        // The atom carries the port name through the message's WPARAM. After a successful post it
        // stays alive for the receiver; after a failed one nobody else would release it, so it is
        // deleted here. A port name too long for an atom gives 0: no message is sent, but the
        // address is still stored.
        ATOM atom = AddAtomW(port_.c_str());
        if (atom && !PostMessageW(notify_, WM_PRNLIST_ADDRESS_RESOLVED, atom, 0)) DeleteAtom(atom);
      }
      return;
    }
    // The half second is slept in five parts, so a cancel during the pause is noticed after about
    // 100 ms.
    for (int slice = 0; slice < 5 && !cancel_; ++slice) Sleep(100);
  }
}

// ---- The port map ------------------------------------------------------------------------------------
bool CPortAddressMap::IsWsdPort(const std::u16string& port) {
  DWORD needed = 0, count = 0;
  // This first call is expected to fail and serves to learn the buffer size. The ports are
  // enumerated afresh on every call, once for each entry AddPortEntry makes.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!needed || !EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (ports[i].pPortName && port == ports[i].pPortName && ports[i].pMonitorName &&
        std::u16string_view(ports[i].pMonitorName).find(u"WSD") != std::u16string_view::npos)
      return true;
  return false;
}

void CPortAddressMap::AddPortEntry(std::u16string* address, const std::u16string& port, const std::u16string& host) {
  auto resolver = std::make_unique<CAddressResolver>(notify_);
  // The resolver is put into the map before its lookup starts. The last entry added for a port
  // name wins, and replacing one may block until the earlier entry's lookup has stopped. The raw
  // pointer is taken first because the move empties the unique_ptr.
  const bool decided = resolver->Start(port, host, address, IsWsdPort(port)) == 1;
  CAddressResolver* started = resolver.get();
  entries_[port] = std::move(resolver);  // an earlier entry is cancelled and freed
  if (!decided) started->Resume();
}

void CPortAddressMap::ScanMonitorPorts() {
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed, 0);
  if (!needed || !EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) {
    // Without a port list from the spooler, the standard TCP/IP ports are read from the registry
    // instead.
    ScanStandardTcpIpRegistry();
    return;
  }
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!ports[i].pMonitorName || !ports[i].pPortName) continue;
    const std::u16string port = ports[i].pPortName, monitor = ports[i].pMonitorName;
    if (monitor == u"TCPMON.DLL") {
      // Either text may come back empty. Start prefers a dotted host, then a dotted port name,
      // then this address.
      std::u16string ip = XcvText(port, u"IPAddress");
      AddPortEntry(&ip, port, XcvText(port, u"HostAddress"));
    } else if (monitor.find(u"WSD") != std::u16string::npos) {
      // The port name serves as address and host alike, as there is no separate host text for a
      // WSD port.
      std::u16string same = port;
      AddPortEntry(&same, port, port);
    }
  }
}

void CPortAddressMap::ScanStandardTcpIpRegistry() {
  for (const auto& port : SubkeyNames(HKEY_LOCAL_MACHINE, kTcpPortsKey)) {
    const std::u16string key = std::u16string(kTcpPortsKey) + u"\\" + port;
    const std::u16string host = ReadBoundedText(HKEY_LOCAL_MACHINE, key, u"HostName", 260);
    std::u16string empty;
    if (!host.empty()) AddPortEntry(&empty, port, host);
    std::u16string ip = ReadBoundedText(HKEY_LOCAL_MACHINE, key, u"IPAddress", 260);
    if (!ip.empty()) AddPortEntry(&ip, port, host);
  }
}

void CPortAddressMap::ScanDpuRegistry() {
  for (const auto& port : SubkeyNames(HKEY_LOCAL_MACHINE, kDpuPortsKey)) {
    // The host is read from a value of the Ports key itself that has the port's name, not from
    // inside the port's subkey.
    const std::u16string host = ReadBoundedText(HKEY_LOCAL_MACHINE, kDpuPortsKey, port.c_str(), 520);
    if (host.empty()) continue;
    std::u16string address;
    AddPortEntry(&address, port, host);
  }
}

void CPortAddressMap::Build() {
  // The DPU ports come second, so their entry replaces one of the same port name. built_ is set
  // even when nothing was found; the ports are then not scanned again until Clear.
  ScanMonitorPorts();
  ScanDpuRegistry();
  built_ = true;
}

bool CPortAddressMap::IsKnownPort(const std::u16string& port) {
  if (!built_) Build();
  if (entries_.count(port)) return true;
  // Local ports get no entry, so their names are tested by prefix, with case: "USB001" and "LPT1:"
  // are known, "lpt1:" is not.
  for (const char16_t* local : {u"COM", u"FILE", u"LPT", u"USB"})
    if (StartsWith(port, local)) return true;
  return false;
}

// True does not promise an address. While a lookup runs the text is empty, and for a local port
// such as "USB001" *address is not written at all, so a caller that reuses a string must clear it
// first.
bool CPortAddressMap::GetAddress(const std::u16string& port, std::u16string* address) {
  if (!built_) Build();
  auto it = entries_.find(port);
  if (it == entries_.end()) return IsKnownPort(port);
  *address = it->second->Address();
  return true;
}

void CPortAddressMap::Clear() {
  entries_.clear();  // each resolver cancels its lookup and waits for it
  // The window handle is kept, so resolvers made by the next Build post to the same window.
  built_ = false;
}

// ---- The list ---------------------------------------------------------------------------------------------
void CPrinterList::FreeRecords() {
  for (auto& record : records_) {
    // The notification must end while the status manager still exists; clearing records_ destroys
    // it. A cookie of 0 means that none was registered.
    if (record->status && record->notifyCookie) record->status->KillNotification(record->notifyCookie);
    Sleep(0);
  }
  records_.clear();
}

// DeviceName has precedence; PrinterModel is read when it is missing, empty or longer than 510
// bytes. On false *model is left empty, and Rebuild falls back to the driver name.
bool CPrinterList::LookupModelName(const std::u16string& driver, std::u16string* model) {
  model->clear();
  const std::u16string key = std::u16string(qvstatus::kPrintersKey) + u"\\" + driver;
  for (const char16_t* name : {u"DeviceName", u"PrinterModel"}) {
    *model = ReadBoundedText(HKEY_LOCAL_MACHINE, key, name, 255 * sizeof(WCHAR));
    if (!model->empty()) return true;
  }
  return false;
}

int CPrinterList::Rebuild(HWND notify) {
  // Clearing the map first waits for running lookups, so none of them outlives the change of
  // window.
  ports_.Clear();
  models_.clear();
  FreeRecords();
  notify_ = notify;
  // The window must be known before the first port question below, because every resolver copies
  // the handle when it is made.
  ports_.SetNotifyWindow(notify);
  // AddPrinter checks drivers against this list, so it must be filled before the printers are
  // added. When it is empty, the printer list stays empty too.
  models_ = SubkeyNames(HKEY_LOCAL_MACHINE, qvstatus::kPrintersKey);
  if (models_.empty()) return -1;

  DWORD needed = 0, count = 0;
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed, 0);
  // A queue added between the two calls can make the buffer too small; that also ends as -3.
  if (!needed || !EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &count)) return -3;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    auto text = [](const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); };
    const std::u16string name = text(printers[i].pPrinterName), port = text(printers[i].pPortName),
                         driver = text(printers[i].pDriverName);
    // Called for its effect, not its answer: the first call fills the port map.
    ports_.IsKnownPort(port);
    std::u16string model;
    if (!LookupModelName(driver, &model)) model = driver.substr(0, 260);
    AddPrinter(name, port, driver, model);
  }
  return records_.empty() ? -3 : 0;
}

bool CPrinterList::AddPrinter(const std::u16string& printer, const std::u16string& port,
                              const std::u16string& driver, const std::u16string& model) {
  auto record = std::make_unique<PrinterRecord>();
  // A name that begins with two backslashes is a connection to another computer's queue. Its port
  // belongs to that computer, so the local map is not asked and the address stays empty.
  if (!StartsWith(printer, u"\\\\")) GetPortAddress(port, &record->address);
  record->queueName = printer;
  record->driverName = driver;
  record->modelName = model;
  record->portName = port;
  record->addFunc = ReadModelDword(driver, u"ADDFUNC");
  // Only a model with status support gets a handle of the manager.
  record->status = IsSupportedDriver(driver) ? std::make_unique<CPrinterStatusManager>(printer)
                                             : std::make_unique<CPrinterStatusManager>();
  // ClassifyPrinter reads status, portName and addFunc, so these must be set by now.
  record->kind = ClassifyPrinter(*record) ? kKindLive : !record->address.empty() ? kKindAddress : kKindNone;
  static const UINT kMessages[] = {WM_PRNLIST_RELOAD_ADDRESSES, WM_PRNLIST_REFRESH_SOON, WM_PRNLIST_RELOAD_PORTS,
                                   WM_PRNLIST_RELOAD_PORTS};
  // The count, the list of value names and the message table belong together and must be changed
  // together. The cookie is kept in the record because FreeRecords needs it.
  record->status->SetNotification(4, u"Port;CurrentStatus;SpoolerStatus;PrinterExtStatus", notify_, kMessages,
                                  &record->notifyCookie);
  // Inserting before the first greater name keeps the records sorted in the user's locale; a name
  // that compares equal goes after the existing one.
  auto at = std::find_if(records_.begin(), records_.end(), [&](const std::unique_ptr<PrinterRecord>& r) {
    return CompareStringW(LOCALE_USER_DEFAULT, 0, r->queueName.c_str(), -1, printer.c_str(), -1) == CSTR_GREATER_THAN;
  });
  records_.insert(at, std::move(record));
  return true;
}

bool CPrinterList::ClassifyPrinter(const PrinterRecord& record) {
  const CPrinterStatusManager* status = record.status.get();
  if (!status) return false;
  std::u16string address;
  // The map is asked directly, because record.address stays empty for a connection even when the
  // map knows its port name.
  ports_.GetAddress(record.portName, &address);
  auto readDword = [&](const char16_t* name, DWORD* value, DWORD* got) {
    *value = 0;
    *got = 0;
    // Read gives 0 on success. Both outputs were zeroed before, so a failed read looks like a
    // value with no bits set.
    return status->Read(name, value, sizeof(DWORD), got) == 0;
  };
  DWORD spooler = 0, got = 0;
  // Bit 8 of SpoolerStatus is required on both paths below; an unreadable or empty value means no
  // live status.
  if (!readDword(u"SpoolerStatus", &spooler, &got) || !got || !(spooler & 8)) return false;
  std::array<uint32_t, 6> current{};
  DWORD currentSize = 0;
  DWORD dual = 0, ext = 0, extSize = 0;
  // Without an address, bit 0x400 in the second word rules live status out. After that either bit
  // 1 of DualLM or all three low bits of PrinterExtStatus are enough: 7 passes, 6 does not.
  if (address.empty()) {
    status->Read(u"CurrentStatus", current.data(), sizeof current, &currentSize);
    if (current[1] & 0x400) return false;
    if (readDword(u"DualLM", &dual, &got) && (dual & 1)) return true;
    return readDword(u"PrinterExtStatus", &ext, &extSize) && extSize >= 4 && (ext & 7) == 7;
  }
  if (readDword(u"DualLM", &dual, &got) && (dual & 1)) return true;
  if (status->Read(u"CurrentStatus", current.data(), sizeof current, &currentSize) != 0 || !currentSize) return false;
  // Three empty leading words count as no status, and 0x400 alone in the second is still empty:
  // {0, 0x400, 0} is refused, {0, 0x401, 0} goes on.
  if (current[0] == 0 && (current[1] == 0 || current[1] == 0x400) && current[2] == 0) return false;
  readDword(u"PrinterExtStatus", &ext, &extSize);
  // Both bits are needed to refuse: addFunc 2 with ext 0x10000 gives false, while addFunc 1 with
  // the same ext gives true. If PrinterExtStatus cannot be read, ext is 0 and the printer counts
  // as live.
  return !((record.addFunc & kAddFuncNetworkNeedsSupport) && (ext & 0x10000));
}

int CPrinterList::UpdateStatusKeys() {
  for (auto& record : records_) {
    // The stored kind goes into the result, so records must be classified before their keys are
    // updated.
    const qvstatus::StatusClass c = qvstatus::ReadPrinterStatusClass(record->queueName, record->kind == kKindLive);
    record->statusIcon = c.icon;
    record->statusSortKey = c.key;
  }
  return 1;
}

int CPrinterList::UpdatePort(const std::u16string& port) {
  // Several queues can share one port, so the loop runs to the end. The kind is worked out again
  // because ClassifyPrinter applies other tests once an address exists.
  for (auto& record : records_) {
    if (record->portName != port) continue;
    GetPortAddress(port, &record->address);
    record->kind = ClassifyPrinter(*record) ? kKindLive : !record->address.empty() ? kKindAddress : kKindNone;
  }
  return 1;
}

int CPrinterList::RereadPorts(bool forgetAddresses) {
  // The emptied map fills again at the next port question and starts its lookups anew; addresses
  // that depend on a lookup are empty until it succeeds.
  if (forgetAddresses) ports_.Clear();
  DWORD needed = 0, count = 0;
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed, 0);
  if (!needed || !EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &count)) return -3;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    PrinterRecord* record = printers[i].pPrinterName ? FindByName(printers[i].pPrinterName) : nullptr;
    // Queues that have no record yet are skipped, and records of deleted queues stay; picking up
    // such changes takes a Rebuild.
    if (!record) continue;
    record->portName = printers[i].pPortName ? printers[i].pPortName : u"";
    // GetPortAddress leaves the text alone for a local port. Without this, a queue moved from a
    // network port to "USB001" would keep its old address.
    record->address.clear();
    if (!StartsWith(record->queueName, u"\\\\")) GetPortAddress(record->portName, &record->address);
    record->kind = ClassifyPrinter(*record) ? kKindLive : !record->address.empty() ? kKindAddress : kKindNone;
  }
  return 0;
}

// The comparison is exact, including case. The record belongs to the list, so the pointer must not
// be used after the next Rebuild.
PrinterRecord* CPrinterList::FindByName(std::u16string_view name) const {
  for (auto& record : records_)
    if (record->queueName == name) return record.get();
  return nullptr;
}

int CPrinterList::GetKindByName(std::u16string_view name) const {
  const PrinterRecord* r = FindByName(name);
  return r ? r->kind : kKindNone;
}

DWORD CPrinterList::GetAddFuncByName(std::u16string_view name) const {
  const PrinterRecord* r = FindByName(name);
  return r ? r->addFunc : 0;
}

bool CPrinterList::IsSupportedDriver(const std::u16string& driver) const {
  return std::find(models_.begin(), models_.end(), driver) != models_.end();
}

void RequestStatusRefresh() {
  if (HWND console = FindWindowW(u"QVSTATPROVWndClass", nullptr)) PostMessageW(console, WM_STATPROV_REFRESH, 0, 0);
}

std::vector<std::u16string> RowOrder(const std::vector<std::u16string>& shown,
                                     const std::vector<std::u16string>& model) {
  auto has = [](const std::vector<std::u16string>& list, const std::u16string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  std::vector<std::u16string> rows;
  size_t removedRow = 0, removed = 0;
  for (const auto& name : shown) {
    if (has(model, name)) {
      rows.push_back(name);
    } else {
      ++removed;
      // Counted in rows kept so far, not in rows shown: for shown A, B, C and model A, C, X the
      // removed B gives 1, and the result is A, X, C. With two names removed this holds the last
      // one only, and new names go to the end.
      removedRow = rows.size();
    }
  }
  std::vector<std::u16string> added;
  for (const auto& name : model)
    if (!has(shown, name)) added.push_back(name);
  // A printer that came as one went (a rename) takes its row; every other
  // new printer is added at the end, whatever was removed at the same time.
  const size_t at = (removed == 1 && added.size() == 1) ? removedRow : rows.size();
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  return rows;
}

std::u16string ConnectionText(const std::u16string& port, const std::u16string& address) {
  if (address.empty()) return port;
  const int family = AddressFamilyOf(address);
  if (family == 4) return address;
  if (family == 6) return port;
  // Reached when the address is not numeric, as with a WSD port, whose entry holds the port name.
  return CPortAddressMap::IsWsdPort(port) ? port : std::u16string();
}

}  // namespace qvprnlist
