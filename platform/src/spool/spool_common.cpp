/*
 * Turns what the registry holds about printers, connections, drivers and ports into plain records,
 * and supplies the name, handle and buffer helpers that go with them. A handle is first resolved
 * to a PrinterHandle, whose kind decides which key path is read; ReadPrinter then fills a
 * PrinterRecord from that key. Driver lookups start from an entry of the environment table, which
 * supplies the folder and key names. Ports are gathered from the local port key and from the keys
 * of the other monitors. Packer places variable-length data behind a fixed part, or just counts
 * the bytes when it has no buffer.
 */
#include <algorithm>

#include "internal/spool.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/wow64.h"

namespace qvplat::spool {

// ---- Names ------------------------------------------------------------------------------
bool IsValidPrinterName(std::u16string_view name) {
  // A backslash would split the registry path built from the name, and a comma stands for a
  // backslash in connection key names.
  return !name.empty() && name.size() <= 220 && name.find_first_of(u"\\,") == std::u16string_view::npos;
}

// Takes what follows the last backslash, slash or colon, so "C:\a\b.dll" and "C:b.dll" both give
// "b.dll". A path that ends in a separator gives an empty name.
std::u16string FileNameOf(std::u16string_view path) {
  size_t cut = path.find_last_of(u"\\/:");
  std::u16string name(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
  // These two name directories, not files, so they give the same empty result as a path without a
  // file name.
  if (name == u"." || name == u"..") return {};
  return name;
}

// A registry key name cannot hold a backslash, so \\srv\laser is stored as ",,srv,laser".
std::u16string ConnectionKeyName(std::u16string_view fullName) {
  std::u16string s(fullName);
  std::replace(s.begin(), s.end(), u'\\', u',');
  return s;
}

// Undoes ConnectionKeyName. The round trip is exact only for names that had no comma of their own,
// since each comma comes back as a backslash.
std::u16string ConnectionFullName(std::u16string_view keyName) {
  std::u16string s(keyName);
  std::replace(s.begin(), s.end(), u',', u'\\');
  return s;
}

bool IsLocalServerName(const char16_t* name) {
  std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
  if (n.empty()) return true;
  if (n.size() < 3 || n.substr(0, 2) != u"\\\\") return false;
  n.remove_prefix(2);
  if (!n.empty() && n.back() == u'\\') n.remove_suffix(1);
  return EqualNoCase(n, NetBiosComputerName()) || EqualNoCase(n, u"localhost") || n == u"127.0.0.1";
}

// ---- Handles ------------------------------------------------------------------------------
std::u16string PrinterHandle::KeyPath() const {
  // A connection's name contains backslashes and must be converted to its key form before it can
  // be one element of a path.
  if (kind == Kind::Connection) return Join(kConnectionsKey, ConnectionKeyName(Name()));
  return Join(kPrintersKey, Name());
}

// Sets *error on each path, success included, and leaves the thread's last error to the caller.
std::shared_ptr<PrinterHandle> ResolvePrinter(HANDLE handle, DWORD* error) {
  auto printer = ResolveHandleAs<PrinterHandle>(handle);
  if (!printer) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  // A server handle is accepted before the key check because it stands for no single printer.
  if (printer->kind == PrinterHandle::Kind::Server) {
    *error = ERROR_SUCCESS;
    return printer;
  }
  // The handle can outlive its printer, so the key is looked up again on each call. A printer that
  // has gone is reported as a bad name, not as a bad handle.
  if (printer->Deleted() || !Key::Open(printer->Root(), printer->KeyPath())) {
    *error = ERROR_INVALID_PRINTER_NAME;
    return nullptr;
  }
  *error = ERROR_SUCCESS;
  return printer;
}

// Wraps the overload above for callers that report through the last error, which is set here only
// on failure. A server handle counts as invalid unless allowServer is true.
std::shared_ptr<PrinterHandle> ResolvePrinter(HANDLE handle, bool allowServer) {
  DWORD error = 0;
  auto printer = ResolvePrinter(handle, &error);
  if (printer && printer->kind == PrinterHandle::Kind::Server && !allowServer) {
    error = ERROR_INVALID_HANDLE;
    printer = nullptr;
  }
  if (!printer) SetLastError(error);
  return printer;
}

// ---- Packer --------------------------------------------------------------------------------
Packer::Packer(BYTE* out, size_t fixedBytes) : out_(out), pos_(fixedBytes) {
  // Without an output buffer the fixed part gets zeroed memory of its own, while pos_ still starts
  // behind fixedBytes, so the counted size matches that of a real pass.
  if (!out_) scratch_.assign(fixedBytes + 8, 0);
}

// Rounds the position up to the alignment, then moves it past the block: at 13 with align 8 the
// block starts at (13 + 7) / 8 * 8 = 16. The position advances even when null is returned, which
// is how a pass without a buffer measures the space needed. Offsets are aligned relative to the
// start of the buffer, and align must not be zero.
BYTE* Packer::Reserve(size_t bytes, size_t align) {
  pos_ = (pos_ + align - 1) / align * align;
  BYTE* p = out_ ? out_ + pos_ : nullptr;
  pos_ += bytes;
  return p;
}

// Counts two bytes per character plus the terminator, so "LPT1:" takes 12 bytes. Null comes back
// when only measuring.
LPWSTR Packer::String(std::u16string_view s) {
  BYTE* p = Reserve((s.size() + 1) * 2, 2);
  if (!p) return nullptr;
  if (!s.empty()) std::memcpy(p, s.data(), s.size() * 2);
  p[s.size() * 2] = p[s.size() * 2 + 1] = 0;
  return reinterpret_cast<LPWSTR>(p);
}

LPWSTR Packer::MultiSz(const std::vector<std::u16string>& entries) {
  auto bytes = MultiSzBytes(entries);
  return reinterpret_cast<LPWSTR>(Block(bytes.data(), bytes.size(), 2));
}

BYTE* Packer::Block(const void* data, size_t size, size_t align) {
  BYTE* p = Reserve(size, align);
  if (p && size) std::memcpy(p, data, size);
  return p;
}

// A null buffer with size zero passes, as that is how a caller asks for the needed size; a null
// buffer with a nonzero size is refused.
bool CheckBufferArgs(LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!out && cbBuf) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return false;
  }
  return true;
}

// ---- Printers --------------------------------------------------------------------------------
bool ReadPrinter(const PrinterHandle& printer, PrinterRecord* r) {
  ValueSet key;
  // On failure *r is left as it was.
  if (!key.Read(printer.Root(), printer.KeyPath())) return false;
  bool connection = printer.kind == PrinterHandle::Kind::Connection;
  *r = PrinterRecord{};
  std::u16string name = printer.Name();
  if (connection) {
    r->name = name;
    // The search starts at index 2 to skip the leading backslashes: in \\srv\laser it stops at 5,
    // which leaves \\srv.
    r->serverName = name.substr(0, name.find(u'\\', 2));
  } else {
    r->name = key.StringOr(u"Name", name);
  }
  r->shareName = key.StringOr(u"Share Name");
  r->port = key.StringOr(u"Port");
  r->driver = key.StringOr(u"Printer Driver");
  r->comment = key.StringOr(u"Description");
  r->location = key.StringOr(u"Location");
  r->sepFile = key.StringOr(u"Separator File");
  r->printProcessor = key.StringOr(u"Print Processor", u"winprint");
  r->datatype = key.StringOr(u"Datatype", u"RAW");
  r->parameters = key.StringOr(u"Parameters");
  r->devmode = key.Binary(u"Default DevMode").value_or(std::vector<BYTE>{});
  r->attributes = key.DwordOr(u"Attributes", 0);
  // Where a printer is is not the caller's to choose: a queue of this machine
  // is local, a connection is on the network.
  if (connection)
    r->attributes = (r->attributes & ~PRINTER_ATTRIBUTE_LOCAL) | PRINTER_ATTRIBUTE_NETWORK;
  else
    r->attributes = (r->attributes & ~PRINTER_ATTRIBUTE_NETWORK) | PRINTER_ATTRIBUTE_LOCAL;
  r->priority = key.DwordOr(u"Priority", 1);
  r->defaultPriority = key.DwordOr(u"Default Priority", 0);
  r->startTime = key.DwordOr(u"StartTime", 0);
  r->untilTime = key.DwordOr(u"UntilTime", 0);
  r->status = key.DwordOr(u"Status", 0);
  r->dnsTimeout = key.DwordOr(u"dnsTimeout", 15000);
  r->txTimeout = key.DwordOr(u"txTimeout", 45000);
  // Jobs are looked up by the record's name, so this must come after the name is set.
  r->jobs = static_cast<DWORD>(JobIdsOf(r->name).size());
  // The port's state is added to the stored status bits for local queues only, and needs r->port
  // to be read already.
  if (!connection) r->status |= PrinterStatusFromPort(r->port);
  return true;
}

// Prefers the stored Name value and falls back on the key's name, as ReadPrinter does for local
// queues.
std::vector<std::u16string> LocalPrinterNames() {
  Key key = Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey);
  std::vector<std::u16string> names;
  for (auto& sub : key.SubkeyNames()) {
    Key printer = Key::Open(key.get(), sub);
    names.push_back(printer.StringOr(u"Name", sub));
  }
  return names;
}

// Connections sit under the current user's root, so the list differs from user to user.
std::vector<std::u16string> ConnectionNames() {
  Key key = Key::Open(HKEY_CURRENT_USER, kConnectionsKey);
  std::vector<std::u16string> names;
  for (auto& sub : key.SubkeyNames()) names.push_back(ConnectionFullName(sub));
  return names;
}

// ---- Environments ------------------------------------------------------------------------------
const std::vector<Environment>& Environments() {
  // The Windows 9x drivers' environment comes last: a spooler keeps its
  // folder and drivers for the 9x clients of its shared printers.
  static const std::vector<Environment> all = {
      {u"Windows x64", u"x64", u"3"}, {u"Windows NT x86", u"W32X86", u"3"}, {u"Windows 4.0", u"WIN40", u"0"}};
  // Windows NT 4.0's spooler keeps its NT drivers at version 2 ("W32X86\2",
  // "Version-2"), the kernel-mode drivers of that system.
  static const std::vector<Environment> nt4 = {
      {u"Windows x64", u"x64", u"3"}, {u"Windows NT x86", u"W32X86", u"2"}, {u"Windows 4.0", u"WIN40", u"0"}};
  const std::string winver = qvplat::MachineSetting("winver", "6.2.9200");
  // The platform check is needed because Windows 98 also has a version that starts with "4.",
  // namely 4.10.
  const bool isNt4 = winver.rfind("4.", 0) == 0 && qvplat::MachineSetting("platform", "nt") != "9x";
  // Both tables must keep x64 at index 0 and x86 at index 1, since the lookups below use those
  // positions. They are static, so pointers to their entries stay valid.
  return isNt4 ? nt4 : all;
}

const Environment* FindEnvironment(const char16_t* name) {
  // None named: the caller's own, the 32-bit one for an x86 machine or a
  // 32-bit program under WOW64.
  if (!name || !*name) return &Environments()[IsX86Machine() || IsWow64Self() ? 1 : 0];
  for (auto& env : Environments())
    if (EqualNoCase(name, env.name)) return &env;
  SetLastError(ERROR_INVALID_ENVIRONMENT);
  return nullptr;
}

// Goes by the machine alone: a 32-bit program under WOW64 gets the x64 entry here, but the x86 one
// from FindEnvironment with no name.
const Environment* NativeEnvironment() { return &Environments()[IsX86Machine() ? 1 : 0]; }

std::u16string DriverFolder(const Environment& env) { return SystemDir() + u"\\spool\\drivers\\" + env.folder; }
std::u16string VersionFolder(const Environment& env) { return DriverFolder(env) + u"\\" + env.version; }
std::u16string DriversKeyPath(const Environment& env) {
  return Join(kEnvironmentsKey, env.name) + u"\\Drivers\\Version-" + env.version;
}
std::u16string DriverKeyPath(const Environment& env, std::u16string_view driverName) {
  return Join(DriversKeyPath(env), driverName);
}

bool ReadDriver(const Environment& env, std::u16string_view name, DriverRecord* r) {
  if (name.empty()) return false;
  ValueSet key;
  if (!key.Read(HKEY_LOCAL_MACHINE, DriverKeyPath(env, name))) return false;
  *r = DriverRecord{};
  // Only the pointer is kept, so env must outlive the record; entries of the static tables do.
  r->env = &env;
  // The key's own spelling of the name, whatever case the caller used.
  r->name = key.KeyName();
  // Without a stored version, the fallback is 2 when the environment's version starts with "2",
  // and 3 otherwise.
  r->version = key.DwordOr(u"Version", env.version[0] == u'2' ? 2 : 3);
  r->driverFile = key.StringOr(u"Driver");
  r->dataFile = key.StringOr(u"Data File");
  r->configFile = key.StringOr(u"Configuration File");
  r->helpFile = key.StringOr(u"Help File");
  r->monitor = key.StringOr(u"Monitor");
  r->datatype = key.StringOr(u"Datatype");
  r->dependentFiles = key.MultiSz(u"Dependent Files");
  ReadDriverExtras(key, r);
  return true;
}

// ---- Ports ------------------------------------------------------------------------------------
namespace {

// The local ports of a new machine.
constexpr const char16_t* kDefaultLocalPorts[] = {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:",
                                                  u"COM3:", u"COM4:", u"FILE:"};

// The default ports are written only when the key is first created, so one that is deleted later
// does not return. Each port is a value whose name is the port name and whose data is empty.
Key LocalPortsKey() {
  bool created = false;
  Key key = Key::Create(HKEY_LOCAL_MACHINE, kLocalPortsKey, &created);
  if (key && created)
    for (auto* port : kDefaultLocalPorts) key.SetString(port, u"");
  return key;
}

}  // namespace

PortRecord MakePortRecord(const std::u16string& monitorKey, const std::u16string& name) {
  if (EqualNoCase(monitorKey, kLocalPortMonitor))
    return {name, kLocalPortMonitor, u"Local Port", PORT_TYPE_WRITE | PORT_TYPE_READ, kLocalPortMonitor};
  // The standard TCP/IP port monitor names itself by its module, as Windows
  // lists its ports; the key's name is the ports' description.
  std::u16string reported = EqualNoCase(monitorKey, u"Standard TCP/IP Port") ? u"TCPMON.DLL" : monitorKey;
  return {name, reported, monitorKey, PORT_TYPE_WRITE | PORT_TYPE_READ | PORT_TYPE_NET_ATTACHED, monitorKey};
}

// Local ports are values of one key, while other monitors keep each port as a subkey of their
// "Ports" key, hence the two loops.
std::vector<PortRecord> PortsInKeys() {
  std::vector<PortRecord> ports;
  Key local = LocalPortsKey();
  for (auto& name : local.ValueNames()) {
    // An empty value name is the key's default value, not a port.
    if (name.empty()) continue;
    ports.push_back(MakePortRecord(kLocalPortMonitor, name));
  }
  Key monitors = Key::Open(HKEY_LOCAL_MACHINE, kMonitorsKey);
  for (auto& monitor : monitors.SubkeyNames()) {
    // Its ports were already added by the first loop.
    if (EqualNoCase(monitor, kLocalPortMonitor)) continue;
    Key table = Key::Open(monitors.get(), Join(monitor, u"Ports"));
    for (auto& name : table.SubkeyNames()) ports.push_back(MakePortRecord(monitor, name));
  }
  return ports;
}

// Compares without regard to case, so "lpt1:" finds "LPT1:".
bool PortExists(std::u16string_view name) {
  if (name.empty()) return false;
  for (auto& port : ListPorts())
    if (EqualNoCase(port.name, name)) return true;
  return false;
}

}  // namespace qvplat::spool

namespace qvplat {

bool AddLocalPort(const char16_t* portName) {
  std::u16string_view name = portName ? std::u16string_view(portName) : std::u16string_view();
  if (name.empty() || name.find(u',') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A port that is already listed, under whichever monitor, counts as success and nothing is
  // written.
  if (spool::PortExists(name)) return true;
  spool::Key key = spool::Key::Create(HKEY_LOCAL_MACHINE, spool::kLocalPortsKey);
  if (!key) return false;
  if (key.SetString(std::u16string(name).c_str(), u"") != ERROR_SUCCESS) return false;
  // The local port monitor adds it as it writes it, as its configuration
  // channel's AddPort does.
  spool::NotePortAdded(spool::kLocalPortMonitor, std::u16string(name));
  return true;
}

}  // namespace qvplat
