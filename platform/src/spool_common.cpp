/*
 * Wraps registry access and turns stored keys into printer, driver and port records for the
 * spooler. Key works on one open handle, while ValueSet takes a snapshot of a key, and both decode
 * values by the same rules. ReadPrinter and ReadDriver read through ValueSet; the name and port
 * listings walk subkeys or values through Key. Handles pass through ResolvePrinter, which also
 * checks that the printer's key still opens. Packer lays out variable-length data behind fixed
 * structures, and with a null buffer only measures.
 */
#include <algorithm>

#include "internal/registry_store.h"
#include "internal/spool.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat::spool {

// ---- Key --------------------------------------------------------------------------------
Key Key::Open(HKEY root, std::u16string_view path, REGSAM access, LONG* rc) {
  // The registry call needs a terminated string, which a string_view does not promise, hence the
  // copy.
  std::u16string p(path);
  HKEY key = nullptr;
  LONG r = RegOpenKeyExW(root, p.c_str(), 0, access, &key);
  if (rc) *rc = r;
  // A failed open yields an empty Key, not an error. The readers below treat that as a missing
  // value or an empty list, so callers may chain Open and a read without testing in between.
  return Key(r == ERROR_SUCCESS ? key : nullptr);
}

Key Key::Create(HKEY root, std::u16string_view path, bool* created, LONG* rc) {
  std::u16string p(path);
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG r = RegCreateKeyExW(root, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                           &disposition);
  if (rc) *rc = r;
  // True only if this very call made the key; an existing key that was merely opened reports
  // false. LocalPortsKey relies on this to seed its defaults once.
  if (created) *created = r == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
  return Key(r == ERROR_SUCCESS ? key : nullptr);
}

void Key::Reset() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

// Decodes the raw bytes whatever the value's registry type. Stored strings may lack a terminator
// or carry several, so the text is cut at the first NUL. An odd trailing byte is dropped: 7 bytes
// give 3 units.
std::optional<std::u16string> Key::String(const char16_t* name) const {
  auto data = Binary(name);
  if (!data) return std::nullopt;
  std::u16string s(data->size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data->data(), s.size() * 2);
  if (auto nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
  return s;
}

std::u16string Key::StringOr(const char16_t* name, std::u16string_view fallback) const {
  auto s = String(name);
  return s ? *s : std::u16string(fallback);
}

// The stored type is not looked at; what counts is a length of exactly 4 bytes. Anything else
// reads as missing, so DwordOr then gives its fallback.
std::optional<DWORD> Key::Dword(const char16_t* name) const {
  auto data = Binary(name);
  if (!data || data->size() != 4) return std::nullopt;
  DWORD v;
  std::memcpy(&v, data->data(), 4);
  return v;
}

DWORD Key::DwordOr(const char16_t* name, DWORD fallback) const { return Dword(name).value_or(fallback); }

// Asks for the size first, then for the data. The value can change between the two calls, so a
// value that has outgrown the buffer is measured again, at most four times in all before it counts
// as unreadable.
std::optional<std::vector<BYTE>> Key::Binary(const char16_t* name) const {
  if (!key_) return std::nullopt;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> data(size);
    LONG rc = RegQueryValueExW(key_, name, nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // another process grew it meanwhile
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The second call reports the size really read, so a value that shrank meanwhile leaves no
    // stale tail.
    data.resize(size);
    return data;
  }
  return std::nullopt;
}

std::vector<std::u16string> Key::MultiSz(const char16_t* name) const {
  auto data = Binary(name);
  if (!data) return {};
  return SplitMultiSz(reinterpret_cast<const char16_t*>(data->data()), data->size() / 2);
}

LONG Key::SetString(const char16_t* name, std::u16string_view value) const {
  std::u16string s(value);
  // The byte count includes the terminator, as REG_SZ expects: "abc" is stored as (3 + 1) * 2 = 8
  // bytes.
  return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                        static_cast<DWORD>((s.size() + 1) * 2));
}

LONG Key::SetDword(const char16_t* name, DWORD value) const {
  return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

LONG Key::SetBinary(const char16_t* name, const void* data, size_t size, DWORD type) const {
  return RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

LONG Key::SetMultiSz(const char16_t* name, const std::vector<std::u16string>& entries) const {
  auto bytes = MultiSzBytes(entries);
  return SetBinary(name, bytes.data(), bytes.size(), REG_MULTI_SZ);
}

std::vector<std::u16string> Key::SubkeyNames() const {
  std::vector<std::u16string> names;
  if (!key_) return names;
  // Indexes run from 0 until the first error, which normally means no more items. Adding or
  // deleting subkeys inside such a loop would shift the indexes, so names are collected first and
  // used afterwards.
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    // On input the length counts the terminator, on output it does not, so it must be set again
    // for each name. Registry key names are limited to 255 characters, well within 512.
    DWORD len = 512;
    if (RegEnumKeyExW(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  return names;
}

std::vector<std::u16string> Key::ValueNames() const {
  std::vector<std::u16string> names;
  if (!key_) return names;
  for (DWORD i = 0;; ++i) {
    // Value names may have up to 16383 characters, so this size holds the longest one with its
    // terminator.
    WCHAR name[16384];
    DWORD len = 16384;
    if (RegEnumValueW(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  return names;
}

// ---- ValueSet ------------------------------------------------------------------------------
bool ValueSet::Read(HKEY root, std::u16string_view path, const char16_t* onlyValue) {
  reg::KeySnapshot snapshot;
  if (reg::ReadKeySnapshot(root, path, &snapshot, onlyValue) != ERROR_SUCCESS) return false;
  name_ = std::move(snapshot.name);
  values_.clear();
  for (auto& v : snapshot.values) values_.emplace_back(std::move(v.name), std::move(v.data));
  return true;
}

// A null name means the key's default value, whose name is empty. The pointer leads into values_
// and is good only until the next successful Read.
const std::vector<BYTE>* ValueSet::Find(const char16_t* name) const {
  std::u16string_view wanted = name ? std::u16string_view(name) : std::u16string_view();
  for (auto& [n, data] : values_)
    if (EqualNoCase(n, wanted)) return &data;
  return nullptr;
}

std::optional<std::u16string> ValueSet::String(const char16_t* name) const {
  const auto* data = Find(name);
  if (!data) return std::nullopt;
  std::u16string s(data->size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data->data(), s.size() * 2);
  if (auto nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
  return s;
}

std::u16string ValueSet::StringOr(const char16_t* name, std::u16string_view fallback) const {
  auto s = String(name);
  return s ? *s : std::u16string(fallback);
}

std::optional<DWORD> ValueSet::Dword(const char16_t* name) const {
  const auto* data = Find(name);
  if (!data || data->size() != 4) return std::nullopt;
  DWORD v;
  std::memcpy(&v, data->data(), 4);
  return v;
}

std::optional<std::vector<BYTE>> ValueSet::Binary(const char16_t* name) const {
  const auto* data = Find(name);
  if (!data) return std::nullopt;
  return *data;
}

std::vector<std::u16string> ValueSet::MultiSz(const char16_t* name) const {
  const auto* data = Find(name);
  if (!data) return {};
  return SplitMultiSz(reinterpret_cast<const char16_t*>(data->data()), data->size() / 2);
}

// The body returns a Win32 error code. A failure is passed to the registry layer as
// ERROR_CANCELLED while the real code waits in failure: if the body returns ERROR_ACCESS_DENIED,
// the caller sees FALSE with that as last error. Errors of the transaction itself are reported
// unchanged.
BOOL InOneTransaction(const std::function<DWORD()>& body) {
  DWORD failure = ERROR_SUCCESS;
  LONG rc = reg::InOneTransaction([&]() -> LONG {
    failure = body();
    return failure == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_CANCELLED;
  });
  if (rc == ERROR_SUCCESS) return TRUE;
  SetLastError(rc == ERROR_CANCELLED && failure ? failure : static_cast<DWORD>(rc));
  return FALSE;
}

BOOL ReadTogether(const std::function<BOOL()>& body) {
  BOOL result = FALSE;
  DWORD error = ERROR_SUCCESS;
  LONG rc = reg::InOneReadTransaction([&]() -> LONG {
    result = body();
    // Taken at once, because ending the transaction may overwrite the last error. A FALSE from the
    // body is still a completed read, so the callback reports success and the body's result and
    // error are handed on together.
    error = GetLastError();
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return FALSE;
  }
  SetLastError(error);
  return result;
}

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string s(a);
  s += u'\\';
  s += b;
  return s;
}

// Each entry gets a NUL and the list one more: {"a", "bc"} becomes 6 units, 12 bytes. An empty
// list is a single NUL. Entries must not be empty, since SplitMultiSz takes an empty string as the
// end.
std::vector<BYTE> MultiSzBytes(const std::vector<std::u16string>& entries) {
  std::u16string all;
  for (auto& e : entries) {
    all += e;
    all += u'\0';
  }
  all += u'\0';
  std::vector<BYTE> bytes(all.size() * 2);
  std::memcpy(bytes.data(), all.data(), bytes.size());
  return bytes;
}

// Stops at an empty string or after units characters, whichever comes first, so data without its
// closing NULs is still read within bounds.
std::vector<std::u16string> SplitMultiSz(const char16_t* p, size_t units) {
  std::vector<std::u16string> entries;
  size_t i = 0;
  while (p && i < units && p[i]) {
    size_t start = i;
    while (i < units && p[i]) ++i;
    entries.emplace_back(p + start, i - start);
    ++i;
  }
  return entries;
}

// ---- Names ------------------------------------------------------------------------------
bool IsValidPrinterName(std::u16string_view name) {
  // A backslash would split the name into several registry levels, and a comma stands for a
  // backslash in connection key names.
  return !name.empty() && name.size() <= 220 && name.find_first_of(u"\\,") == std::u16string_view::npos;
}

std::u16string FileNameOf(std::u16string_view path) {
  // Cuts after the last separator or drive colon: "C:\x\a.dll" gives "a.dll". A path that ends in
  // a separator gives an empty string, as do "." and "..", so callers must expect an empty result.
  size_t cut = path.find_last_of(u"\\/:");
  std::u16string name(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
  if (name == u"." || name == u"..") return {};
  return name;
}

// A registry key name cannot contain a backslash, so \\srv\HP is stored as ,,srv,HP.
// ConnectionFullName reverses this, which is exact only for names without commas of their own.
std::u16string ConnectionKeyName(std::u16string_view fullName) {
  std::u16string s(fullName);
  std::replace(s.begin(), s.end(), u'\\', u',');
  return s;
}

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
  if (kind == Kind::Connection) return Join(kConnectionsKey, ConnectionKeyName(Name()));
  return Join(kPrintersKey, Name());
}

// Always sets *error, also on success, and leaves the thread's last error to the overload below.
// The key is opened anew on each call, so a handle that outlives its printer is refused with
// ERROR_INVALID_PRINTER_NAME.
std::shared_ptr<PrinterHandle> ResolvePrinter(HANDLE handle, DWORD* error) {
  auto printer = ResolveHandleAs<PrinterHandle>(handle);
  if (!printer) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  // Must come before the key check: a server handle names no printer, so there is no printer key
  // to look for.
  if (printer->kind == PrinterHandle::Kind::Server) {
    *error = ERROR_SUCCESS;
    return printer;
  }
  if (printer->Deleted() || !Key::Open(printer->Root(), printer->KeyPath())) {
    *error = ERROR_INVALID_PRINTER_NAME;
    return nullptr;
  }
  *error = ERROR_SUCCESS;
  return printer;
}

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
  if (!out_) scratch_.assign(fixedBytes + 8, 0);
}

BYTE* Packer::Reserve(size_t bytes, size_t align) {
  // Rounds the offset up to a multiple of align: 13 with align 4 becomes 16. Only the offset is
  // aligned, so out itself must be suitably aligned, and it must be large enough, as no limit is
  // checked here.
  pos_ = (pos_ + align - 1) / align * align;
  BYTE* p = out_ ? out_ + pos_ : nullptr;
  pos_ += bytes;
  return p;
}

// Returns null while measuring, yet still counts the text and its terminator, so both passes
// arrive at the same layout.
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

bool CheckBufferArgs(LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A null buffer with size 0 is the usual way to ask for the needed size and passes; a null
  // buffer with a claimed size does not.
  if (!out && cbBuf) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return false;
  }
  return true;
}

// ---- Printers --------------------------------------------------------------------------------
bool ReadPrinter(const PrinterHandle& printer, PrinterRecord* r) {
  ValueSet key;
  // All fields below come from this one snapshot. If it cannot be read, *r is left untouched.
  if (!key.Read(printer.Root(), printer.KeyPath())) return false;
  bool connection = printer.kind == PrinterHandle::Kind::Connection;
  *r = PrinterRecord{};
  std::u16string name = printer.Name();
  if (connection) {
    r->name = name;
    // The search starts behind the two leading backslashes: in \\srv\HP it finds index 5, giving
    // \\srv. Without a further backslash the whole name is taken.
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
  // Needs r->name, so it has to follow the name branch above.
  r->jobs = static_cast<DWORD>(JobIdsOf(r->name).size());
  // Port conditions are added to the stored status bits, for queues of this machine only.
  if (!connection) r->status |= PrinterStatusFromPort(r->port);
  return true;
}

std::vector<std::u16string> LocalPrinterNames() {
  Key key = Key::Open(HKEY_LOCAL_MACHINE, kPrintersKey);
  std::vector<std::u16string> names;
  for (auto& sub : key.SubkeyNames()) {
    Key printer = Key::Open(key.get(), sub);
    // The subkey's name serves when there is no Name value, or when the printer's key can no
    // longer be opened.
    names.push_back(printer.StringOr(u"Name", sub));
  }
  return names;
}

std::vector<std::u16string> ConnectionNames() {
  Key key = Key::Open(HKEY_CURRENT_USER, kConnectionsKey);
  std::vector<std::u16string> names;
  for (auto& sub : key.SubkeyNames()) names.push_back(ConnectionFullName(sub));
  return names;
}

// ---- Environments ------------------------------------------------------------------------------
const std::vector<Environment>& Environments() {
  // The order matters: FindEnvironment returns the first entry for a null or empty name. The list
  // is static, so pointers to entries, such as the one kept in DriverRecord, stay valid.
  static const std::vector<Environment> all = {{u"Windows x64", u"x64"}, {u"Windows NT x86", u"W32X86"}};
  return all;
}

const Environment* FindEnvironment(const char16_t* name) {
  if (!name || !*name) return &Environments()[0];
  for (auto& env : Environments())
    if (EqualNoCase(name, env.name)) return &env;
  SetLastError(ERROR_INVALID_ENVIRONMENT);
  return nullptr;
}

std::u16string DriverFolder(const Environment& env) { return SystemDir() + u"\\spool\\drivers\\" + env.folder; }
std::u16string VersionFolder(const Environment& env) { return DriverFolder(env) + u"\\3"; }
std::u16string DriversKeyPath(const Environment& env) {
  return Join(kEnvironmentsKey, env.name) + u"\\Drivers\\Version-3";
}
std::u16string DriverKeyPath(const Environment& env, std::u16string_view driverName) {
  return Join(DriversKeyPath(env), driverName);
}

bool ReadDriver(const Environment& env, std::u16string_view name, DriverRecord* r) {
  // An empty name would make the path point at the parent key of all drivers instead of at one
  // driver.
  if (name.empty()) return false;
  ValueSet key;
  if (!key.Read(HKEY_LOCAL_MACHINE, DriverKeyPath(env, name))) return false;
  *r = DriverRecord{};
  r->env = &env;
  // The key's own spelling of the name, whatever case the caller used.
  r->name = key.KeyName();
  r->version = key.DwordOr(u"Version", 3);
  r->driverFile = key.StringOr(u"Driver");
  r->dataFile = key.StringOr(u"Data File");
  r->configFile = key.StringOr(u"Configuration File");
  r->helpFile = key.StringOr(u"Help File");
  r->monitor = key.StringOr(u"Monitor");
  r->datatype = key.StringOr(u"Datatype");
  r->dependentFiles = key.MultiSz(u"Dependent Files");
  return true;
}

// ---- Ports ------------------------------------------------------------------------------------
namespace {

// The local ports of a new machine.
constexpr const char16_t* kDefaultLocalPorts[] = {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:",
                                                  u"COM3:", u"COM4:", u"FILE:"};

// Defaults are written only when the key is new, so a default port that was removed later does not
// come back.
Key LocalPortsKey() {
  bool created = false;
  Key key = Key::Create(HKEY_LOCAL_MACHINE, kLocalPortsKey, &created);
  if (key && created)
    for (auto* port : kDefaultLocalPorts) key.SetString(port, u"");
  return key;
}

}  // namespace

// Local ports are value names under one key; those of other monitors are subkeys of the monitor's
// Ports key. Listing can write to the registry, as LocalPortsKey creates and fills a missing key.
std::vector<PortRecord> ListPorts() {
  std::vector<PortRecord> ports;
  Key local = LocalPortsKey();
  for (auto& name : local.ValueNames()) {
    // The key's unnamed default value is not a port.
    if (name.empty()) continue;
    ports.push_back({name, kLocalPortMonitor, u"Local Port", PORT_TYPE_WRITE | PORT_TYPE_READ, kLocalPortMonitor});
  }
  Key monitors = Key::Open(HKEY_LOCAL_MACHINE, kMonitorsKey);
  for (auto& monitor : monitors.SubkeyNames()) {
    if (EqualNoCase(monitor, kLocalPortMonitor)) continue;
    // A monitor without a Ports key gives an empty Key here and so adds nothing.
    Key table = Key::Open(monitors.get(), Join(monitor, u"Ports"));
    // The standard TCP/IP port monitor names itself by its module, as Windows
    // lists its ports; the key's name is the ports' description.
    std::u16string reported = EqualNoCase(monitor, u"Standard TCP/IP Port") ? u"TCPMON.DLL" : monitor;
    for (auto& name : table.SubkeyNames())
      ports.push_back({name, reported, monitor, PORT_TYPE_WRITE | PORT_TYPE_READ | PORT_TYPE_NET_ATTACHED, monitor});
  }
  return ports;
}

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
  // A port of any monitor counts, in any letter case, and nothing is written then. This check must
  // also precede Create: it goes through LocalPortsKey, which seeds a new key. Were the key
  // created here first, the defaults would never be added.
  if (spool::PortExists(name)) return true;
  spool::Key key = spool::Key::Create(HKEY_LOCAL_MACHINE, spool::kLocalPortsKey);
  if (!key) return false;
  return key.SetString(std::u16string(name).c_str(), u"") == ERROR_SUCCESS;
}

}  // namespace qvplat
