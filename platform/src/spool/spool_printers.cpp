// Printers and printer connections: opening, reading, enumerating, adding,
// changing and deleting them.
#include "internal/driver_events.h"
#include "internal/spool.h"
#include "internal/spool_remote.h"
#include "net/remote.h"
#include "qvplat/accounts.h"
#include "qvplat/text.h"

using namespace qvplat;
using namespace qvplat::spool;

namespace {

// Implements the Win32 printer calls over registry keys: queues live under HKEY_LOCAL_MACHINE,
// while connections and per-user DEVMODEs live under HKEY_CURRENT_USER. OpenPrinterW sorts a name
// into port monitor channel, server, connection, remote printer or local queue, and the other
// calls work on the handle it gives. Remote names and handles are passed on before any local work.
// Reads gather PrinterRecords first and then pack them into the caller's buffer. Adding, deleting
// and administrative changes run inside InOneTransaction, whose body may run more than once, so
// handle state has to follow what was committed.
constexpr DWORD kSettableAttributes = ~(PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK);

// Turns generic rights into printer or server rights and keeps the specific bits as given:
// GENERIC_READ | DELETE on a printer becomes PRINTER_READ | DELETE. Asking for nothing gives the
// smallest useful right, so a caller without defaults can still print or enumerate.
// MAXIMUM_ALLOWED is treated like GENERIC_ALL. The result is stored in the handle, and later calls
// test its bits, so no generic bit may remain in it.
ACCESS_MASK MapAccess(ACCESS_MASK wanted, bool server) {
  if (wanted == 0) return server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE;
  ACCESS_MASK out = wanted & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (wanted & GENERIC_READ) out |= server ? SERVER_READ : PRINTER_READ;
  if (wanted & GENERIC_WRITE) out |= server ? SERVER_WRITE : PRINTER_WRITE;
  if (wanted & GENERIC_EXECUTE) out |= server ? SERVER_EXECUTE : PRINTER_EXECUTE;
  if (wanted & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS;
  return out;
}

// Null becomes an empty string, so optional fields of a caller's structure can be stored without a
// test at each use.
std::u16string Str(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// Size of one fixed structure, without its strings; 0 marks a level that the callers refuse with
// ERROR_INVALID_LEVEL. A level added here needs its case in FillInfo too, otherwise its slots
// would be handed out unfilled.
size_t InfoSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 4: return sizeof(PRINTER_INFO_4W);
    case 5: return sizeof(PRINTER_INFO_5W);
    case 8: return sizeof(PRINTER_INFO_8W);
    case 9: return sizeof(PRINTER_INFO_9W);
    default: return 0;
  }
}

// Fills the fixed structure number index and lets the packer place the strings and DEVMODE it
// points to. Every pointer stored in the structure must come from the packer or be null, because
// the record is gone once the call returns to the application.
void FillInfo(Packer& p, DWORD level, size_t index, const PrinterRecord& r) {
  switch (level) {
    case 1: {
      auto* info = p.Slot<PRINTER_INFO_1W>(index);
      info->Flags = PRINTER_ENUM_ICON8;
      // Level 1 joins three fields into one description: name Laser, driver Generic and location
      // Hall give "Laser,Generic,Hall". An empty location leaves the trailing comma.
      info->pDescription = p.String(r.name + u"," + r.driver + u"," + r.location);
      info->pName = p.String(r.name);
      info->pComment = p.String(r.comment);
      break;
    }
    case 2: {
      auto* info = p.Slot<PRINTER_INFO_2W>(index);
      info->pDevMode = r.devmode.empty() ? nullptr
                                         : reinterpret_cast<LPDEVMODEW>(p.Block(r.devmode.data(), r.devmode.size(), 8));
      info->pServerName = p.OptString(r.serverName);
      info->pPrinterName = p.String(r.name);
      info->pShareName = p.String(r.shareName);
      info->pPortName = p.String(r.port);
      info->pDriverName = p.String(r.driver);
      info->pComment = p.String(r.comment);
      info->pLocation = p.String(r.location);
      info->pSepFile = p.String(r.sepFile);
      info->pPrintProcessor = p.String(r.printProcessor);
      info->pDatatype = p.String(r.datatype);
      info->pParameters = p.String(r.parameters);
      info->pSecurityDescriptor = nullptr;
      info->Attributes = r.attributes;
      info->Priority = r.priority;
      info->DefaultPriority = r.defaultPriority;
      info->StartTime = r.startTime;
      info->UntilTime = r.untilTime;
      info->Status = r.status;
      info->cJobs = r.jobs;
      info->AveragePPM = 0;
      break;
    }
    case 4: {
      auto* info = p.Slot<PRINTER_INFO_4W>(index);
      info->pPrinterName = p.String(r.name);
      info->pServerName = p.OptString(r.serverName);
      info->Attributes = r.attributes;
      break;
    }
    case 5: {
      auto* info = p.Slot<PRINTER_INFO_5W>(index);
      info->pPrinterName = p.String(r.name);
      info->pPortName = p.String(r.port);
      info->Attributes = r.attributes;
      info->DeviceNotSelectedTimeout = r.dnsTimeout;
      info->TransmissionRetryTimeout = r.txTimeout;
      break;
    }
    case 8:
    case 9: {
      // Both records have the one DEVMODE pointer; the record read says which.
      auto* info = p.Slot<PRINTER_INFO_9W>(index);
      info->pDevMode = r.devmode.empty() ? nullptr
                                         : reinterpret_cast<LPDEVMODEW>(p.Block(r.devmode.data(), r.devmode.size(), 8));
      break;
    }
  }
}

// The current user's own default DEVMODEs, one value per printer name.
constexpr const char16_t* kPerUserDevmodesKey = u"Printers\\DevModePerUser";

// The current user's own default DEVMODE of the printer; empty when none.
std::vector<BYTE> PerUserDevmode(const std::u16string& printerName) {
  Key key = Key::Open(HKEY_CURRENT_USER, kPerUserDevmodesKey);
  if (!key) return {};
  // A missing value and an empty one look the same to the caller, and both mean that the user has
  // no default of their own.
  return key.Binary(printerName.c_str()).value_or(std::vector<BYTE>{});
}

// A caller's DEVMODE as its bytes (dmSize + dmDriverExtra); false for one too
// short to be a DEVMODE at all.
bool DevmodeBytes(LPDEVMODEW devmode, std::vector<BYTE>* out) {
  const BYTE* base = reinterpret_cast<const BYTE*>(devmode);
  WORD size, extra;
  // 32 two-byte characters take 64 bytes and the two WORDs 4 more, which puts dmSize at 68 and
  // dmDriverExtra at 70. The smallest size accepted, 72, is the end of dmDriverExtra.
  std::memcpy(&size, base + 68, 2);  // dmSize follows the 32-character device name and two WORDs
  std::memcpy(&extra, base + 70, 2);
  if (size < 72) return false;
  out->assign(base, base + size + extra);
  return true;
}

bool IsKnownPrintProcessor(const WCHAR* name) { return name && EqualNoCase(name, u"winprint"); }

bool IsKnownDatatype(const WCHAR* name) {
  // No datatype is acceptable here because WriteInfo2 stores RAW in its place. The print processor
  // has no such default and must be named.
  if (!name || !*name) return true;
  for (const char16_t* known : {u"RAW", u"RAW [FF appended]", u"RAW [FF auto]", u"TEXT", u"NT EMF 1.003",
                                u"NT EMF 1.006", u"NT EMF 1.007", u"NT EMF 1.008", u"XPS2GDI"})
    if (EqualNoCase(name, known)) return true;
  return false;
}

// Every port of a (pooled, comma-separated) port list must exist.
bool PortsExist(const WCHAR* ports) {
  std::u16string list = Str(ports);
  if (list.empty()) return false;
  size_t start = 0;
  // The comparison includes the end of the list, so a trailing comma yields one last empty item,
  // which is skipped. For "LPT1:, LPT2:" the first item is characters 0 to 4, the second starts at
  // 6 and loses its leading blank, and start then becomes 13, past the length of 12, which ends
  // the loop.
  while (start <= list.size()) {
    size_t end = list.find(u',', start);
    if (end == std::u16string::npos) end = list.size();
    std::u16string port = list.substr(start, end - start);
    while (!port.empty() && port.front() == u' ') port.erase(0, 1);
    if (!port.empty() && !PortExists(port)) return false;
    start = end + 1;
  }
  return true;
}

bool DriverInstalled(std::u16string_view driver) {
  DriverRecord record;
  // Looks only among the drivers of the native environment, so a driver installed for another
  // environment alone does not count. The record read is thrown away; only the success matters.
  return ReadDriver(*NativeEnvironment(), driver, &record);
}

// The checks that AddPrinter and SetPrinter level 2 share.
DWORD CheckInfo2(const PRINTER_INFO_2W& info) {
  if (!info.pPrinterName || !IsValidPrinterName(info.pPrinterName)) return ERROR_INVALID_PRINTER_NAME;
  if (!PortsExist(info.pPortName)) return ERROR_UNKNOWN_PORT;
  if (!info.pDriverName || !DriverInstalled(info.pDriverName)) return ERROR_UNKNOWN_PRINTER_DRIVER;
  if (!IsKnownPrintProcessor(info.pPrintProcessor)) return ERROR_UNKNOWN_PRINTPROCESSOR;
  if (!IsKnownDatatype(info.pDatatype)) return ERROR_INVALID_DATATYPE;
  return ERROR_SUCCESS;
}

// Writes every setting of a level 2 record to an open queue key. A null devmode leaves the stored
// default as it is rather than clearing it. Status is not among the values, so changing a
// printer's settings does not resume a paused queue; AddPrinterW writes the first Status itself.
DWORD WriteInfo2(const Key& key, const PRINTER_INFO_2W& info, const std::vector<BYTE>* devmode) {
  LONG rc = ERROR_SUCCESS;
  // Remembers the first failure and lets the later writes run. The partly written key is no
  // concern here, because both callers work inside a transaction that is given the returned error.
  auto keep = [&rc](LONG r) {
    if (rc == ERROR_SUCCESS) rc = r;
  };
  keep(key.SetString(u"Name", info.pPrinterName));
  keep(key.SetString(u"Share Name", Str(info.pShareName)));
  keep(key.SetString(u"Port", Str(info.pPortName)));
  keep(key.SetString(u"Printer Driver", Str(info.pDriverName)));
  keep(key.SetString(u"Description", Str(info.pComment)));
  keep(key.SetString(u"Location", Str(info.pLocation)));
  keep(key.SetString(u"Separator File", Str(info.pSepFile)));
  keep(key.SetString(u"Print Processor", Str(info.pPrintProcessor)));
  keep(key.SetString(u"Datatype", info.pDatatype && *info.pDatatype ? std::u16string(info.pDatatype) : u"RAW"));
  keep(key.SetString(u"Parameters", Str(info.pParameters)));
  // LOCAL and NETWORK say what kind of printer this is, not how it is set up, so a caller's values
  // for these two bits are dropped before storing. SetPrinterW applies the same mask at levels 4
  // and 5.
  keep(key.SetDword(u"Attributes", info.Attributes & kSettableAttributes));
  // Zero is stored as 1, the lowest priority a printer can have.
  keep(key.SetDword(u"Priority", info.Priority ? info.Priority : 1));
  keep(key.SetDword(u"Default Priority", info.DefaultPriority));
  keep(key.SetDword(u"StartTime", info.StartTime));
  keep(key.SetDword(u"UntilTime", info.UntilTime));
  if (devmode) keep(key.SetBinary(u"Default DevMode", devmode->data(), devmode->size()));
  return static_cast<DWORD>(rc);
}

// Renames a queue's key with everything under it, and its jobs.
DWORD RenamePrinter(PrinterHandle& printer, const std::u16string& newName) {
  std::u16string oldName = printer.Name();
  // Key names ignore case, so going from "laser" to "Laser" would find the queue's own key and
  // report that the printer already exists. Returning early leaves the key alone, and WriteInfo2
  // then stores the new spelling.
  if (EqualNoCase(oldName, newName)) return ERROR_SUCCESS;  // only the spelling changes ("Name")
  bool created = false;
  Key target = Key::Create(HKEY_LOCAL_MACHINE, Join(kPrintersKey, newName), &created);
  if (!target) return ERROR_ACCESS_DENIED;
  // Create also opens a key that is there already; without this test the copy would be merged into
  // another printer's settings.
  if (!created) return ERROR_PRINTER_ALREADY_EXISTS;
  Key source = Key::Open(HKEY_LOCAL_MACHINE, Join(kPrintersKey, oldName));
  LONG rc = source ? RegCopyTreeW(source.get(), nullptr, target.get()) : ERROR_INVALID_PRINTER_NAME;
  if (rc != ERROR_SUCCESS) {
    // The handle is let go before the half-filled key is deleted, and the old queue is still
    // untouched at this point.
    target = Key();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, Join(kPrintersKey, newName).c_str());
    return static_cast<DWORD>(rc);
  }
  source = Key();
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, Join(kPrintersKey, oldName).c_str());
  RenameJobsOf(oldName, newName);
  // The handle has to carry the new name before SetInfo2 asks it for KeyPath, as the old key no
  // longer exists.
  printer.SetName(newName);
  return ERROR_SUCCESS;
}

// All checks, the DEVMODE's included, come before the rename, so bad input is refused without
// touching the registry. The key is opened only after the rename, for a handle opened earlier
// would refer to the deleted key.
DWORD SetInfo2(PrinterHandle& printer, const PRINTER_INFO_2W& info) {
  if (DWORD err = CheckInfo2(info)) return err;
  std::vector<BYTE> devmode;
  if (info.pDevMode && !DevmodeBytes(info.pDevMode, &devmode)) return ERROR_INVALID_PARAMETER;
  if (DWORD err = RenamePrinter(printer, info.pPrinterName)) return err;
  Key key = Key::Open(HKEY_LOCAL_MACHINE, printer.KeyPath(), KEY_ALL_ACCESS);
  if (!key) return ERROR_INVALID_PRINTER_NAME;
  return WriteInfo2(key, info, info.pDevMode ? &devmode : nullptr);
}

// Pause and resume change one bit and keep the rest of Status: 0x10 becomes 0x11 when paused and
// 0x10 again on resume. SET_STATUS replaces the whole value with the DWORD that data points to.
// Purge deletes the jobs and leaves Status as it was.
DWORD ApplyCommand(PrinterHandle& printer, DWORD command, LPBYTE data) {
  Key key = Key::Open(HKEY_LOCAL_MACHINE, printer.KeyPath(), KEY_ALL_ACCESS);
  if (!key) return ERROR_INVALID_PRINTER_NAME;
  DWORD status = key.DwordOr(u"Status", 0);
  switch (command) {
    case PRINTER_CONTROL_PAUSE: return static_cast<DWORD>(key.SetDword(u"Status", status | PRINTER_STATUS_PAUSED));
    case PRINTER_CONTROL_RESUME: return static_cast<DWORD>(key.SetDword(u"Status", status & ~PRINTER_STATUS_PAUSED));
    case PRINTER_CONTROL_PURGE: DeleteJobsOf(printer.Name()); return ERROR_SUCCESS;
    case PRINTER_CONTROL_SET_STATUS: {
      if (!data) return ERROR_INVALID_PARAMETER;
      DWORD value;
      std::memcpy(&value, data, 4);
      return static_cast<DWORD>(key.SetDword(u"Status", value));
    }
    default: return ERROR_INVALID_PRINTER_COMMAND;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// SetPrinter level 9: the user's own default needs no right beyond using the
// printer; a null DEVMODE removes it.
BOOL SetPerUserDevmode(const PrinterHandle& printer, const PRINTER_INFO_9W* info) {
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  PrinterRecord record;
  if (!ReadPrinter(printer, &record)) return Fail(ERROR_INVALID_PRINTER_NAME);
  std::vector<BYTE> devmode;
  if (info->pDevMode && !DevmodeBytes(info->pDevMode, &devmode)) return Fail(ERROR_INVALID_PARAMETER);
  if (!info->pDevMode) {
    Key key = Key::Open(HKEY_CURRENT_USER, kPerUserDevmodesKey, KEY_ALL_ACCESS);
    LONG rc = key ? RegDeleteValueW(key.get(), record.name.c_str()) : ERROR_FILE_NOT_FOUND;
    // Removing a default that was never set counts as success, since the state asked for is
    // already there.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? TRUE : Fail(static_cast<DWORD>(rc));
  }
  Key key = Key::Create(HKEY_CURRENT_USER, kPerUserDevmodesKey);
  if (!key) return Fail(ERROR_ACCESS_DENIED);
  LONG rc = key.SetBinary(record.name.c_str(), devmode.data(), devmode.size());
  return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc));
}

// "\\server\printer" split in its two parts; false for any other form.
bool SplitRemoteName(std::u16string_view name, std::u16string* server, std::u16string* printer) {
  if (name.size() < 5 || name.substr(0, 2) != u"\\\\") return false;
  size_t cut = name.find(u'\\', 2);
  if (cut == std::u16string_view::npos || cut == 2) return false;
  *server = std::u16string(name.substr(2, cut - 2));
  *printer = std::u16string(name.substr(cut + 1));
  return IsValidPrinterName(*printer);
}

// The key's own spelling of a connection's name.
std::u16string ConnectionSpelling(std::u16string_view fullName) {
  for (auto& name : ConnectionNames())
    if (EqualNoCase(name, fullName)) return name;
  return std::u16string(fullName);
}

}  // namespace

extern "C" {

// The order of the tests matters: channel and server names are recognised first, then
// "\\server\printer" forms, and what remains is taken as a local queue. The output handle is
// cleared before anything can fail, so a failed call never leaves a stale one with the caller.
BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
  *phPrinter = nullptr;
  if (!SpoolerRunning()) return FALSE;
  ACCESS_MASK wanted = pDefault ? pDefault->DesiredAccess : 0;
  std::u16string name = Str(pPrinterName);
  if (IsXcvName(name)) {  // a port monitor's configuration channel
    DWORD error = 0;
    *phPrinter = OpenXcv(name, wanted, &error);
    return *phPrinter ? TRUE : Fail(error);
  }
  if (IsLocalServerName(pPrinterName)) {
    *phPrinter = RegisterHandle(
        std::make_shared<PrinterHandle>(PrinterHandle::Kind::Server, std::u16string(), MapAccess(wanted, true)));
    return TRUE;
  }
  std::u16string server, printer;
  if (SplitRemoteName(name, &server, &printer)) {
    // This computer's own name in front of a printer is dropped, so "\\thispc\Laser" continues
    // below as the local queue "Laser" and gets the same rights check.
    if (IsLocalServerName((u"\\\\" + server).c_str())) {
      name = printer;
    } else {
      std::u16string full = ConnectionSpelling(name);
      if (!Key::Open(HKEY_CURRENT_USER, Join(kConnectionsKey, ConnectionKeyName(full)))) {
        // Not a connection of this user: the printer itself on the other
        // computer, when this process is logged on there (a share of it
        // connected), as its spooler admits no one else.
        const std::u16string host = u"\\\\" + server;
        net::Credentials logon;
        if (!IsRemoteServer(host.c_str()) || !net::CredentialsFor(host, &logon))
          return Fail(ERROR_INVALID_PRINTER_NAME);
        *phPrinter = RemoteOpenPrinter(host.c_str(), printer.c_str(), wanted);
        // No error is set here, so the one left by RemoteOpenPrinter is not overwritten.
        return *phPrinter ? TRUE : FALSE;
      }
      *phPrinter = RegisterHandle(
          std::make_shared<PrinterHandle>(PrinterHandle::Kind::Connection, full, MapAccess(wanted, false)));
      return TRUE;
    }
  }
  if (!IsValidPrinterName(name)) return Fail(ERROR_INVALID_PRINTER_NAME);
  Key key = Key::Open(HKEY_LOCAL_MACHINE, Join(kPrintersKey, name));
  if (!key) return Fail(ERROR_INVALID_PRINTER_NAME);
  // Administering a printer (its printer-wide settings and data) is an
  // administrator's right; anyone may use it.
  const ACCESS_MASK granted = MapAccess(wanted, false);
  // Checked on the mapped rights, so GENERIC_ALL is caught as well as an explicit
  // PRINTER_ACCESS_ADMINISTER. SetPrinterW later relies on the bit in the handle and does not ask
  // about the account again.
  if ((granted & PRINTER_ACCESS_ADMINISTER) != 0 && !qvplat::IsAdministrator(qvplat::CurrentAccount()))
    return Fail(ERROR_ACCESS_DENIED);
  *phPrinter = RegisterHandle(
      std::make_shared<PrinterHandle>(PrinterHandle::Kind::Printer, key.StringOr(u"Name", name), granted));
  return TRUE;
}

// Each kind of handle has its own way of closing, so the kinds are tried in turn. For a local one
// PrinterHandleClosing comes before UnregisterHandle, while the handle value is still registered.
BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  if (CloseXcv(hPrinter)) return TRUE;
  if (IsRemotePrinter(hPrinter)) return RemoteClosePrinter(hPrinter);
  if (!ResolveHandleAs<PrinterHandle>(hPrinter)) return FALSE;
  PrinterHandleClosing(hPrinter);
  UnregisterHandle(hPrinter);
  return TRUE;
}

BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (IsRemotePrinter(hPrinter)) return RemoteGetPrinter(hPrinter, Level, pPrinter, cbBuf, pcbNeeded);
  auto printer = ResolvePrinter(hPrinter);
  if (!printer) return FALSE;
  if (!CheckBufferArgs(pPrinter, cbBuf, pcbNeeded)) return FALSE;
  size_t size = InfoSize(Level);
  if (!size) return Fail(ERROR_INVALID_LEVEL);
  PrinterRecord record;
  if (!ReadPrinter(*printer, &record)) return Fail(ERROR_INVALID_PRINTER_NAME);
  // Level 2 prefers the user's own DEVMODE and falls back to the printer's default. Level 9
  // reports only the user's own, so an empty one must replace the printer's and comes out as a
  // null pointer. Level 8 is left out because it reports the printer-wide default.
  if (Level == 2 || Level == 9) {
    std::vector<BYTE> own = PerUserDevmode(record.name);
    if (!own.empty() || Level == 9) record.devmode = std::move(own);
  }
  return PackRecords(size, pPrinter, cbBuf, pcbNeeded, [&](Packer& p) { FillInfo(p, Level, 0, record); });
}

// Collects all records before packing, so the count used for the buffer size is the count that
// gets filled even if a printer disappears meanwhile. With no matching flag or printer the call
// succeeds with zero records.
BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned) {
  // Another computer's printers, by its name.
  if ((Flags & PRINTER_ENUM_NAME) && IsRemoteServer(Name))
    return RemoteEnum(kRemotePrinters, Name, Flags, nullptr, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!SpoolerRunning()) return FALSE;
  if (!CheckBufferArgs(pPrinterEnum, cbBuf, pcbNeeded)) return FALSE;
  size_t size = InfoSize(Level);
  if (!size) return Fail(ERROR_INVALID_LEVEL);
  if (!IsLocalServerName(Name)) return Fail(ERROR_INVALID_NAME);

  std::vector<PrinterRecord> records;
  auto add = [&](PrinterHandle::Kind kind, const std::u16string& name) {
    PrinterRecord record;
    // The temporary handle is never registered and carries no rights; it serves only to tell
    // ReadPrinter which printer to read.
    if (!ReadPrinter(PrinterHandle(kind, name, 0), &record)) return;  // removed meanwhile
    if ((Flags & PRINTER_ENUM_SHARED) && !(record.attributes & PRINTER_ATTRIBUTE_SHARED)) return;
    records.push_back(std::move(record));
  };
  // PRINTER_ENUM_NAME with this computer's name means the same as PRINTER_ENUM_LOCAL. One shared
  // test keeps the printers from being listed twice when both flags are set.
  if (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME))
    for (auto& name : LocalPrinterNames()) add(PrinterHandle::Kind::Printer, name);
  if (Flags & PRINTER_ENUM_CONNECTIONS)
    for (auto& name : ConnectionNames()) add(PrinterHandle::Kind::Connection, name);

  // The fixed structures stand together at the front, as callers index them like an array. Three
  // level 1 records in a 64-bit process take 3 * 32 = 96 bytes before any string.
  BOOL ok = PackRecords(size * records.size(), pPrinterEnum, cbBuf, pcbNeeded, [&](Packer& p) {
    for (size_t i = 0; i < records.size(); ++i) FillInfo(p, Level, i, records[i]);
  });
  if (ok) *pcReturned = static_cast<DWORD>(records.size());
  return ok;
}

// Validates the level 2 record, creates the queue and returns an open handle with full access,
// which the caller must close with ClosePrinter. Failures give a null handle with the reason in
// the last error, so Fail, which returns a BOOL, is not used here.
HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  if (IsRemoteServer(pName)) return RemoteAddPrinter(pName, Level, pPrinter);
  if (!SpoolerRunning()) return nullptr;
  if (!IsLocalServerName(pName)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  if (!pPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto& info = *reinterpret_cast<const PRINTER_INFO_2W*>(pPrinter);
  DWORD err = CheckInfo2(info);
  std::vector<BYTE> devmode;
  if (!err && info.pDevMode && !DevmodeBytes(info.pDevMode, &devmode)) err = ERROR_INVALID_PARAMETER;
  if (err) {
    SetLastError(err);
    return nullptr;
  }
  std::u16string name = info.pPrinterName;
  // The queue comes whole or not at all, also when the process is killed.
  BOOL ok = InOneTransaction([&]() -> DWORD {
    bool created = false;
    LONG rc = ERROR_SUCCESS;
    Key key = Key::Create(HKEY_LOCAL_MACHINE, Join(kPrintersKey, name), &created, &rc);
    if (!key) return static_cast<DWORD>(rc);
    // An existing queue is refused before any value is written. The flag is declared inside the
    // body, so each attempt of the transaction starts with a fresh one.
    if (!created) return ERROR_PRINTER_ALREADY_EXISTS;
    DWORD err = WriteInfo2(key, info, info.pDevMode ? &devmode : nullptr);
    if (!err) err = static_cast<DWORD>(key.SetDword(u"Status", 0));
    if (!err) err = static_cast<DWORD>(key.SetDword(u"dnsTimeout", 15000));
    if (!err) err = static_cast<DWORD>(key.SetDword(u"txTimeout", 45000));
    if (!err && !Key::Create(key.get(), u"PrinterDriverData")) err = ERROR_CANTWRITE;
    return err;
  });
  if (!ok) return nullptr;
  // The driver is told only after the transaction has succeeded, when the queue it may want to
  // read is complete.
  TellDriverOfNewPrinter(name);
  return RegisterHandle(std::make_shared<PrinterHandle>(PrinterHandle::Kind::Printer, name, PRINTER_ALL_ACCESS));
}

// Needs the DELETE right given at opening. The handle is marked only once the transaction has
// succeeded, so a failed delete leaves it usable. It is not unregistered here, and the caller
// still has to close it.
BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
  if (IsRemotePrinter(hPrinter)) return RemoteDeletePrinter(hPrinter);
  auto printer = ResolvePrinter(hPrinter);
  if (!printer) return FALSE;
  if (printer->kind != PrinterHandle::Kind::Printer) return Fail(ERROR_NOT_SUPPORTED);
  if (!(printer->access & DELETE)) return Fail(ERROR_ACCESS_DENIED);
  std::u16string name = printer->Name();
  BOOL ok = InOneTransaction([&]() -> DWORD {
    LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, printer->KeyPath().c_str());
    if (rc != ERROR_SUCCESS) return rc == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME : static_cast<DWORD>(rc);
    DeleteJobsOf(name);
    return ERROR_SUCCESS;
  });
  if (!ok) return FALSE;
  printer->MarkDeleted();
  return TRUE;
}

// Applies a settings record, a command, or both in one transaction. Level 9 is handled before the
// rights check because it touches only the user's own key, and it ignores Command.
BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  if (IsRemotePrinter(hPrinter)) return RemoteSetPrinter(hPrinter, Level, pPrinter, Command);
  auto printer = ResolvePrinter(hPrinter);
  if (!printer) return FALSE;
  // A connection's printer belongs to its server, which is not there to ask.
  if (printer->kind != PrinterHandle::Kind::Printer) return Fail(ERROR_NOT_SUPPORTED);
  if (Level == 9) return SetPerUserDevmode(*printer, reinterpret_cast<const PRINTER_INFO_9W*>(pPrinter));
  if (!(printer->access & PRINTER_ACCESS_ADMINISTER)) return Fail(ERROR_ACCESS_DENIED);
  if (Level != 0 && !pPrinter) return Fail(ERROR_INVALID_PARAMETER);
  // The record changes whole (a rename with it) or not at all.
  std::u16string nameBefore = printer->Name();
  BOOL ok = InOneTransaction([&]() -> DWORD {
    printer->SetName(nameBefore);  // a retried transaction starts again from the old name
    DWORD err = ERROR_SUCCESS;
    switch (Level) {
      case 0:
        break;
      case 2:
        err = SetInfo2(*printer, *reinterpret_cast<const PRINTER_INFO_2W*>(pPrinter));
        break;
      case 8: {
        const LPDEVMODEW given = reinterpret_cast<const PRINTER_INFO_8W*>(pPrinter)->pDevMode;
        std::vector<BYTE> devmode;
        if (!given || !DevmodeBytes(given, &devmode)) return ERROR_INVALID_PARAMETER;
        Key key = Key::Open(HKEY_LOCAL_MACHINE, printer->KeyPath(), KEY_ALL_ACCESS);
        if (!key) return ERROR_INVALID_PRINTER_NAME;
        err = static_cast<DWORD>(key.SetBinary(u"Default DevMode", devmode.data(), devmode.size()));
        break;
      }
      case 4:
      case 5: {
        Key key = Key::Open(HKEY_LOCAL_MACHINE, printer->KeyPath(), KEY_ALL_ACCESS);
        if (!key) return ERROR_INVALID_PRINTER_NAME;
        if (Level == 4) {
          err = static_cast<DWORD>(
              key.SetDword(u"Attributes", reinterpret_cast<const PRINTER_INFO_4W*>(pPrinter)->Attributes & kSettableAttributes));
          break;
        }
        const auto& info = *reinterpret_cast<const PRINTER_INFO_5W*>(pPrinter);
        // A null port name leaves the port as it is, while the attributes and both timeouts are
        // always replaced by the caller's values.
        if (info.pPortName && !PortsExist(info.pPortName)) return ERROR_UNKNOWN_PORT;
        if (info.pPortName) err = static_cast<DWORD>(key.SetString(u"Port", info.pPortName));
        if (!err) err = static_cast<DWORD>(key.SetDword(u"Attributes", info.Attributes & kSettableAttributes));
        if (!err) err = static_cast<DWORD>(key.SetDword(u"dnsTimeout", info.DeviceNotSelectedTimeout));
        if (!err) err = static_cast<DWORD>(key.SetDword(u"txTimeout", info.TransmissionRetryTimeout));
        break;
      }
      default:
        return ERROR_INVALID_LEVEL;
    }
    // Only level 0 hands pPrinter on as command data; at other levels it is a settings record, so
    // SET_STATUS there fails with ERROR_INVALID_PARAMETER. Level 0 without a command asks for
    // nothing and is refused.
    if (!err && Command) err = ApplyCommand(*printer, Command, Level == 0 ? pPrinter : nullptr);
    else if (!err && Level == 0) err = ERROR_INVALID_PRINTER_COMMAND;
    return err;
  });
  // A rename may have changed the handle's name before a later step failed. The registry is back
  // at the old name then, so the handle must be too.
  if (!ok) printer->SetName(nameBefore);
  return ok;
}

// Records the connection for the current user without contacting the server, so success does not
// show that the printer exists. Adding the same connection again, in any case, reuses its key.
BOOL WINAPI AddPrinterConnectionW(LPWSTR pName) {
  std::u16string server, printer;
  if (!pName || !SplitRemoteName(pName, &server, &printer) || IsLocalServerName((u"\\\\" + server).c_str()))
    return Fail(ERROR_INVALID_PRINTER_NAME);
  std::u16string full = ConnectionSpelling(pName);
  Key key = Key::Create(HKEY_CURRENT_USER, Join(kConnectionsKey, ConnectionKeyName(full)));
  if (!key) return Fail(ERROR_ACCESS_DENIED);
  if (key.SetString(u"Server", u"\\\\" + server) != ERROR_SUCCESS ||
      key.SetString(u"Provider", u"win32spl.dll") != ERROR_SUCCESS || !Key::Create(key.get(), u"PrinterDriverData"))
    return Fail(ERROR_CANTWRITE);
  return TRUE;
}

BOOL WINAPI DeletePrinterConnectionW(LPWSTR pName) {
  std::u16string server, printer;
  if (!pName || !SplitRemoteName(pName, &server, &printer)) return Fail(ERROR_INVALID_PRINTER_NAME);
  // The spelling is looked up before the key is deleted, because afterwards the connection is no
  // longer listed and the jobs would be searched under the caller's spelling.
  std::u16string full = ConnectionSpelling(pName);
  LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, Join(kConnectionsKey, ConnectionKeyName(full)).c_str());
  if (rc != ERROR_SUCCESS) return Fail(ERROR_INVALID_PRINTER_NAME);
  DeleteJobsOf(full);
  return TRUE;
}

}  // extern "C"

namespace qvplat {

// Adds a connection and records which driver it uses. The driver is checked first, so an unknown
// one leaves no connection behind. The name is checked by AddPrinterConnectionW, which also
// refuses null, and the key is then found again through the same spelling lookup.
bool AddPrinterConnectionForDriver(const char16_t* name, const char16_t* driverName) {
  if (!driverName || !DriverInstalled(driverName)) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return false;
  }
  if (!AddPrinterConnectionW(const_cast<LPWSTR>(name))) return false;
  Key key = Key::Open(HKEY_CURRENT_USER, Join(kConnectionsKey, ConnectionKeyName(ConnectionSpelling(name))),
                      KEY_ALL_ACCESS);
  return key && key.SetString(u"Printer Driver", driverName) == ERROR_SUCCESS;
}

}  // namespace qvplat
